#pragma once

#include "dsp/AdaaCompensationFir.h"
#include "dsp/AnalogClipper.h"
#include "dsp/ChainBlockValues.h"
#include "dsp/FilterBank.h"
#include "dsp/HysteresisCore.h"
#include "dsp/MatchingDelay.h"
#include "dsp/NonBlocking.h"
#include "dsp/TransformerStage.h"
#include "dsp/TubeStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The oversampled part of the wet path. The processor up-samples, hands each block to
// processOversampledBlock and down-samples again; everything between lives here.
//
// Every path through a stage takes the same halfLength oversampled samples: an antialiased
// waveshaper through its compensation filter, anything else through a matching delay. So
// switching a stage or an engine never moves the output in time.
class StageChain
{
public:
    StageChain();

    // Latency in host samples of the oversampled path at a factor index (0 at 1x). Also
    // designs that index's compensation filter, which the chain adopts when it runs there.
    int pathLatency (int factorIndex, int maxBlockSize);

    // Latency of a factor index from the design prepareStages made (no design work, so the
    // audio thread may ask at a factor change).
    int designedLatency (int index) const noexcept { return designs[static_cast<size_t> (juce::jlimit (0, 2, index))].latency; }

    // Also designs the compensation filter of every factor index not designed yet, so that a
    // later factor change only switches between designs.
    void prepareStages (double hostRate, int factorIndex, int maxBlockSize);

    // Run-time factor change: adopt the new index's design, re-time the ramps and clear
    // everything that a stale rate would make wrong.
    void changeFactor (double hostRate, int factorIndex, int maxBlockSize);

    template <typename Sample>
    void processOversampledBlock (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& values) noexcept VELTRANE_NONBLOCKING;

    void resetStageState() noexcept;

    // Everything back to where prepareStages leaves it, at the current rate and factor: all
    // engine states, filters, hysteresis, clipper, compensation histories, matching delays,
    // output pad and ramps. For a restart after input that could have left any of them broken.
    void restart() noexcept;

    // The model sets of the tube and transformer stages (owned by the processor). Without
    // them both stages pass audio through unchanged.
    void setModels (ModelAssets* assets) noexcept;

    // With no stage active the frame skips the chain; the ramps jump to where they would rest,
    // and the next block the chain runs starts every stage from rest.
    void setIdle (float tubeAmount, float transAmount, float outputGain) noexcept;

    // Clipper memories and its bypass matching delay, cleared when the clipper moves in or out.
    void zeroClipperState() noexcept;

    // The engines the last block's stages ran on (what the mode, loaded documents and
    // render settings resolved to).
    StageEngine tubeEngineInUse() const noexcept { return tube.engine(); }
    StageEngine transformerEngineInUse() const noexcept { return transformer.engine(); }

    int getFactorIndex() const noexcept { return factorIndex; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    const AdaaCompensationFir::Design& getDesign() const noexcept { return design; }

    // The frame runs the host-rate low-pass and fallback high-pass from the same bank.
    FilterBank& getFilters() noexcept { return filters; }
    const FilterBank& getFilters() const noexcept { return filters; }

    // Largest clipper gain reduction per channel since the editor last read it (linear); the
    // editor takes it with exchange (0), the audio thread only raises it.
    std::array<std::atomic<float>, 2> clipGainReduction {};

private:
    void retimeRamps() noexcept;
    void resetRampsToPrepared() noexcept;
    // Takes the design of an index (designing it if pathLatency has not) into the four
    // compensation filters, the three matching delays and the output pad, all cleared.
    void adoptDesign (int index, int maxBlockSize);
    template <typename Sample>
    void processChunk (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& v) noexcept;

    template <typename Sample>
    void processTubeSection (Sample* const* data, int nch, int n, const ChainBlockValues& v, bool tubeActive, bool matchDelay) noexcept;
    template <typename Sample>
    void processPreTransformerShelves (Sample* const* data, int nch, int n, bool lowShelf, bool highShelf) noexcept;
    template <typename Sample>
    void processTransformerSection (Sample* const* data, int nch, int n, const ChainBlockValues& v, bool transActive, bool matchDelay) noexcept;

    // Clipper in one of its positions over `count` samples of a channel, its curve and gains
    // holding still over them: shape, compensation filter when antialiased, output gains.
    void clip (int channel, AnalogClipper::Memory memory, AdaaCompensationFir& fir, double* x, int count) noexcept;

    //==============================================================================
    // Model engines of the tube and transformer stages.

    // Chooses each stage's engine for this block.
    void resolveEngines (const ChainBlockValues& v, bool tubeActive, bool transActive) noexcept;
    bool tubeRunsFilm() const noexcept { return tube.runsFilm(); }
    bool transformerRunsFilm() const noexcept { return transformer.runsFilm(); }
    // Block-wise engines run over the whole block before their stage's per-sample loop.
    template <typename Sample>
    void runTubeFilm (Sample* const* data, int nch, int n) noexcept
    {
        tube.runFilm (data, nch, n);
    }
    template <typename Sample>
    void runTransformerFilm (Sample* const* data, int nch, int n) noexcept
    {
        transformer.runFilm (data, nch, n);
    }
    // One sample of a stage, mixed by its amount ramp value. Sets `curvePath` when the stage
    // took the antialiased static-curve path, whose compensation filter already gives it
    // the matching delay (the stage then delays its dry part through the stage's own delay).
    double tubeStage (int ch, double x, float amount, float expansion, const ChainBlockValues& v, bool& curvePath) noexcept
    {
        const bool expansionChannel = v.analogExpansionMS ? ch == 1 : ch == 0;
        return tube.process (ch, x, amount, expansion, expansionChannel, tubeFir, tubeDelay, curvePath);
    }
    double transformerStage (int ch, double x, float amount, bool& curvePath) noexcept
    {
        return transformer.process (ch, x, amount, transFir, transDelay, curvePath);
    }
    // A FiLM network that did not run in the last block starts again from its input as it
    // stands: its history is from whenever it last ran (before its stage went out, another
    // pattern or mode took over, or the chain was cleared), and would replay that sound into
    // the new one.
    void startIdleFilmFromRest (const ChainBlockValues& v, bool tubeActive, bool transActive) noexcept;
    // The engine states resetStageState clears, and those only preparation clears.
    void resetEngineState() noexcept;
    void prepareEngines() noexcept;

    ModelAssets* models = nullptr;
    // The FiLM network each stage ran in the last block (no set: another engine, or out).
    struct FilmRun
    {
        const FilmModelSet* set = nullptr;
        int pattern = 0;
        bool operator!= (const FilmRun& o) const noexcept { return set != o.set || pattern != o.pattern; }
    };
    FilmRun tubeFilmRan, transformerFilmRan;
    TubeStage tube;
    TransformerStage transformer;
    int preparedHostBlock = 0;

    //==============================================================================
    int factorIndex = 0;
    double hostSampleRate = 44100.0;
    double oversampledRate = 44100.0;
    std::array<AdaaCompensationFir::Design, 3> designs {};
    std::array<bool, 3> designed { false, false, false };
    AdaaCompensationFir::Design design;

    // The four users of the compensation filter: tube curve, transformer curve,
    // clipper before the output gain, clipper after it.
    AdaaCompensationFir tubeFir, transFir, clipFir, clipPostOutputFir;

    MatchingDelay<32> tubeDelay, transDelay, clipBypassDelay;
    bool restAfterIdle = false;
    MatchingDelay<7> outputPad;

    juce::SmoothedValue<float> tubeAmountRamp, transAmountRamp, expansionRamp, hysteresisRamp, outputGainRamp;

    FilterBank filters;
    HysteresisCore hysteresis;
    AnalogClipper clipper; // owns the six clipper ramps
};
