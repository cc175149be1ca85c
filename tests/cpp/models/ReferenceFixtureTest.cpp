#include "models/FilmModelSet.h"
#include "models/LstmModelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The training framework's own forward pass of an embedded document, exported next to it:
// the engines must reproduce it within 1e-4 of the output scale.
namespace
{
struct Fixture
{
    modeldoc::Json json;
    modeldoc::Json document;
    bool usable = false;
};

Fixture loadFixture (const std::string& name)
{
    Fixture f;
    std::ifstream file (std::string (VELTRANE_SOURCE_DIR) + "/tests/fixtures/models/" + name + ".reference.json");
    if (! file)
        return f;
    f.json = modeldoc::Json::parse (file, nullptr, false);
    f.document = modeldoc::loadDocument ((name + "_json").c_str());
    f.usable = ! f.json.is_discarded() && ! modeldoc::isEmptyDocument (f.document)
               && modeldoc::metadataNumber (f.document, "norm_factor") == f.json["norm_factor"].get<float>();
    return f;
}

void expectWithinOutputScale (const std::vector<double>& got, const modeldoc::Json& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    double scale = 0.0, maxError = 0.0;
    for (size_t i = 0; i < got.size(); ++i)
    {
        const double e = expected[i].get<double>();
        scale = std::max (scale, std::abs (e));
        maxError = std::max (maxError, std::abs (got[i] - e));
    }
    EXPECT_LE (maxError, 1.0e-4 * scale) << "output scale " << scale;
}
} // namespace

TEST (ReferenceFixtures, LstmMatchesTheTrainingFrameworkForward)
{
    const auto f = loadFixture ("model_tube_R_lstm_sd");
    if (! f.usable)
        GTEST_SKIP() << "no fixture for the embedded 32-unit tube document";

    const auto input = f.json["input"].get<std::vector<double>>();
    const auto cond = f.json["cond"].get<float>();
    for (const auto path : { KernelPath::portable, KernelPath::avx2, KernelPath::avx512 })
    {
        if (! LstmKernels::isSupported (path))
            continue;
        SCOPED_TRACE (LstmKernels::name (path));
        auto set = std::make_unique<LstmModelSet<32>>();
        ASSERT_TRUE (set->loadSingle (f.document));
        set->setKernel (path);
        ASSERT_EQ (set->residual, f.json["residual"].get<bool>());
        std::vector<double> stage;
        for (const double x : input)
            stage.push_back (set->apply (0, 0, x, cond, 1.0f));
        expectWithinOutputScale (stage, f.json["stage"]);
    }
}

TEST (ReferenceFixtures, FilmMatchesTheTrainingFrameworkForward)
{
    const auto f = loadFixture ("film_tube_R_10L8ch");
    if (! f.usable)
        GTEST_SKIP() << "no fixture for the embedded 8-channel tube document";

    const auto input = f.json["input"].get<std::vector<double>>();
    const auto cond = f.json["cond"].get<float>();
    for (const auto path : { KernelPath::portable, KernelPath::avx2 })
    {
        if (! LstmKernels::isSupported (path))
            continue;
        SCOPED_TRACE (LstmKernels::name (path));
        FilmModelSet set (8, 10);
        ASSERT_TRUE (set.loadTube (f.document));
        set.setKernel (path);
        set.prepare (static_cast<int> (input.size()));
        const double* channels[1] = { input.data() };
        set.runBlock (FilmModelSet::tube, 0, channels, 1, static_cast<int> (input.size()), cond, 1.0f);
        std::vector<double> stage;
        for (size_t t = 0; t < input.size(); ++t)
            stage.push_back (set.apply (FilmModelSet::tube, 0, 0, static_cast<int> (t), input[t], 1.0f));
        expectWithinOutputScale (stage, f.json["stage"]);
    }
}
