#include "models/ModelAssets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Head outputs of the 8-channel tube network over one block of a 200 Hz sine at `cond`.
std::vector<float> filmBlock (ModelAssets& assets, float cond)
{
    constexpr int n = 256;
    std::array<double, n> left {}, right {};
    for (int t = 0; t < n; ++t)
        left[static_cast<size_t> (t)] = right[static_cast<size_t> (t)] = 0.3 * std::sin (2.0 * M_PI * 200.0 * t / 96000.0);
    const double* channels[] = { left.data(), right.data() };
    assets.film8.runBlock (FilmModelSet::tube, 0, channels, 2, n, cond, 1.0f);
    std::vector<float> y;
    for (int t = 0; t < n; ++t)
        y.push_back (assets.film8.output (FilmModelSet::tube, 0, t));
    return y;
}

std::vector<float> lstmSteps (ModelAssets& assets, float cond)
{
    std::vector<float> y;
    for (int t = 0; t < 64; ++t)
        y.push_back (assets.tubeLstm32->process (0, 0, 0.2f * std::sin (0.05f * static_cast<float> (t)), cond));
    return y;
}
} // namespace

// Instances in one process parse the embedded documents once and share what they read; the
// engines' state stays each instance's own, and the data goes with the last instance.
TEST (ModelSharing, InstancesShareParsedDataButNotEngineState)
{
    std::weak_ptr<const ModelAssets> parsed;
    {
        ModelAssets a, b, fresh;
        parsed = ModelAssets::embedded();
        EXPECT_EQ (ModelAssets::embedded().get(), parsed.lock().get());
        EXPECT_EQ (a.tubeCurves.get(), b.tubeCurves.get());
        EXPECT_EQ (a.transCurvesB.get(), parsed.lock()->transCurvesB.get());
        ASSERT_TRUE (a.tubeLstm32->loaded && b.tubeLstm32->loaded && a.film8.tubeLoaded && b.film8.tubeLoaded);

        for (auto* assets : { &a, &b, &fresh })
            assets->prepare (256);

        // a runs at another conditioning first; b and a fresh instance must not notice.
        const auto aOut = filmBlock (a, 0.9f);
        const auto bOut = filmBlock (b, 0.1f);
        const auto freshOut = filmBlock (fresh, 0.1f);
        EXPECT_EQ (bOut, freshOut);
        EXPECT_NE (aOut, bOut);

        lstmSteps (a, 0.9f);
        fresh.resetAllState();
        EXPECT_EQ (lstmSteps (b, 0.5f), lstmSteps (fresh, 0.5f));
    }
    EXPECT_TRUE (parsed.expired());
}

// A document loaded into one instance later replaces only that instance's weights.
TEST (ModelSharing, LoadingIntoOneInstanceLeavesTheSharedWeightsAlone)
{
    ModelAssets a, b;
    a.prepare (64);
    b.prepare (64);
    const auto before = lstmSteps (b, 0.5f);

    auto doc = modeldoc::loadDocument ("model_tube_R_lstm_sd_json");
    ASSERT_FALSE (modeldoc::isEmptyDocument (doc));
    for (auto& row : doc["linear.weight"])
        for (auto& v : row)
            v = 0.0;
    doc["linear.bias"] = modeldoc::Json::array ({ 0.0 });
    ASSERT_TRUE (a.tubeLstm32->loadSingle (doc));

    a.resetAllState();
    b.resetAllState();
    EXPECT_EQ (lstmSteps (a, 0.5f), std::vector<float> (64, 0.0f));
    EXPECT_EQ (lstmSteps (b, 0.5f), before);
}
