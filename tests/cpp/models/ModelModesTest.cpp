/*
 * Renders the same two-tone signal through a complete VeltraneProcessor once per row of a mode
 * table. Each row gets a new processor, set up before prepareToPlay, and is checked for the engine
 * both stages report, for finite samples and for level. The outputs are kept, because a final pass
 * compares them pairwise across rows.
 */
#include "TestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

// With the embedded documents, every model mode runs the engines it names in both stages,
// and each engine makes sound of its own at a sensible level.
namespace
{
using testsupport::set;

struct ModeRow
{
    const char* name;
    int mode;
    // Wins over mode: mode 2 alone gives lstm32, but staticCurve with this on.
    bool standard;
    // Wins over both fields above. Setting 5 picks the engine of mode 4, as 0 is taken for no
    // bounce model.
    int bounce; // rendered offline with this bounce setting when > 0
    StageEngine engine;
};

bool loaded (StageEngine e, const LoadedEngines& l)
{
    // Without a default label a compiler can warn about an enumerator that has no case; a value
    // matching none falls through to false.
    switch (e)
    {
        case StageEngine::staticCurve: return true;
        case StageEngine::lstm32: return l.tubeLstm32 && l.transLstm32;
        case StageEngine::lstm64: return l.tubeLstm64 && l.transLstm64;
        case StageEngine::lstm96: return l.tubeLstm96 && l.transLstm96;
        case StageEngine::film16: return l.tubeFilm16 && l.transFilm16;
        case StageEngine::film24: return l.tubeFilm24 && l.transFilm24;
        case StageEngine::film8: return l.tubeFilm8 && l.transFilm8;
    }
    return false;
}

// Needs at least one sample, as an empty vector would divide zero by zero.
double rms (const std::vector<float>& v)
{
    double sum = 0.0;
    for (float s : v)
        sum += static_cast<double> (s) * s;
    return std::sqrt (sum / static_cast<double> (v.size()));
}
} // namespace

TEST (ModelModes, EachModeRunsItsEnginesWithTheEmbeddedDocuments)
{
    // Declared first, so it outlives every processor made below.
    testsupport::ScopedHome home;
    const ModeRow rows[] = {
        { "Standard Mode switch", 2, true, 0, StageEngine::staticCurve },
        { "Standard", 0, false, 0, StageEngine::lstm32 },
        { "Hybrid", 1, false, 0, StageEngine::film16 },
        { "Professional", 2, false, 0, StageEngine::lstm32 },
        { "Professional+", 3, false, 0, StageEngine::lstm64 },
        { "Extreme", 4, false, 0, StageEngine::lstm96 },
        { "Hybrid+", 5, false, 0, StageEngine::film24 },
        { "Hybrid-", 6, false, 0, StageEngine::film8 },
        { "bounce Extreme over Standard Mode", 2, true, 5, StageEngine::lstm96 },
    };

    constexpr double rate = 48000.0;
    // The first 16 blocks, 8192 samples or about 171 ms, let filters and network state settle;
    // only the last 8 blocks, 4096 samples, are measured.
    constexpr int block = 512, blocks = 24, measured = 8;
    std::vector<std::vector<float>> outputs;
    std::vector<StageEngine> engines;
    // The signal is the same in every row, so the value left by the last row also serves the
    // comparison after the loop.
    double inputRms = 0.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = std::make_unique<VeltraneProcessor>();
        ASSERT_TRUE (loaded (row.engine, p->getModels().loadedEngines())) << "every model document ships";
        set (*p, "modelMode", static_cast<float> (row.mode));
        set (*p, "standardMode", row.standard ? 1.0f : 0.0f);
        set (*p, "tubeBypass", 0.0f); // on by default
        set (*p, "tubeDrive", 80.0f);
        set (*p, "clipBypass", 1.0f);
        p->settings.bounceModel = row.bounce;
        p->setNonRealtime (row.bounce > 0);
        p->prepareToPlay (rate, block);

        std::vector<float> in, out;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int i = 0; i < block; ++i)
            {
                // Time runs on across blocks, which keeps the phase continuous; restarting it per
                // block would add a click at each edge.
                const double t = static_cast<double> (b * block + i) / rate;
                const float x = static_cast<float> (0.35 * std::sin (2.0 * M_PI * 110.0 * t) + 0.15 * std::sin (2.0 * M_PI * 1870.0 * t));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, 0.8f * x);
                // The input is stored before processBlock overwrites the buffer in place.
                if (b >= blocks - measured)
                    in.push_back (x);
            }
            juce::MidiBuffer midi;
            p->processBlock (buffer, midi);
            if (b >= blocks - measured)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        const auto& chain = p->getStageChain();
        EXPECT_EQ (chain.tubeEngineInUse(), row.engine);
        EXPECT_EQ (chain.transformerEngineInUse(), row.engine);
        for (float s : out)
            ASSERT_TRUE (std::isfinite (s));
        // The two windows are not aligned for latency, which hardly matters for the RMS of a
        // steady signal.
        inputRms = rms (in);
        // The stages are level matched: a driven stage changes the level by a few dB, not more.
        EXPECT_NEAR (20.0 * std::log10 (rms (out) / inputRms), 0.0, 6.0);
        outputs.push_back (out);
        engines.push_back (row.engine);
    }

    // Different engines are different networks: their outputs must differ audibly (a mode
    // wired to the wrong set would duplicate another row).
    for (size_t a = 0; a < outputs.size(); ++a)
        for (size_t b = a + 1; b < outputs.size(); ++b)
        {
            // Skips two pairs: Standard with Professional, both lstm32, and Extreme with the
            // bounce row, both lstm96.
            if (engines[a] == engines[b])
                continue;
            double largest = 0.0;
            for (size_t i = 0; i < outputs[a].size(); ++i)
                largest = std::max (largest, static_cast<double> (std::abs (outputs[a][i] - outputs[b][i])));
            // The threshold is 60 dB below the input's RMS. The numbers printed on failure are row
            // indices.
            EXPECT_GT (largest, 1.0e-3 * inputRms) << a << " vs " << b;
        }
}
