/*
 * Runs the oversampled audio through a tube stage, shelves, a transformer stage with a hysteresis
 * core, and a clipper whose place in the order can change. Each block is cut into chunks of
 * bounded size; a chunk first sets ramp targets and picks the engines, then passes through the
 * sections in place. Preparation makes one filter design per oversampling factor, and adopting a
 * design sets the rate and the delays that the ramps, filters and engines depend on. Preparation
 * must therefore come before audio, and within it the design comes before whatever reads the rate.
 * Ramps, delays and filter histories carry over from chunk to chunk unless a reset clears them.
 */
#include "dsp/StageChain.h"

#include "dsp/RampTime.h"

#include <cmath>

namespace
{
// Compared with a strict greater-than, so an amount of exactly 0.001 counts as out. The tube
// amount, transformer amount and expansion ramps share this limit.
constexpr float activeThreshold = 0.001f;
} // namespace

StageChain::StageChain()
{
    // A linear SmoothedValue starts at 0, which would leave the output gain silent; this puts that
    // ramp at 1 before any preparation has run.
    resetRampsToPrepared();
}

// Fills only the stored design for this index. The running filters, delays and rate stay as they
// are until adoptDesign copies the design in, so asking for the latency of another factor doesn't
// disturb the sound. An index outside 0 to 2 is clamped.
int StageChain::pathLatency (int index, int maxBlockSize)
{
    index = juce::jlimit (0, 2, index);
    designs[static_cast<size_t> (index)] = AdaaCompensationFir::design (index, maxBlockSize);
    designed[static_cast<size_t> (index)] = true;
    return designs[static_cast<size_t> (index)].latency;
}

// Sets the factor and rate that the rest of the chain reads, so callers run it before they re-time
// ramps or prepare filters and engines. The rate is the host rate shifted up by the index: 48000
// Hz at index 2 gives 48000 * 4 = 192000 Hz.
void StageChain::adoptDesign (int index, int maxBlockSize)
{
    factorIndex = juce::jlimit (0, 2, index);
    oversampledRate = hostSampleRate * static_cast<double> (1 << factorIndex);

    // A design made earlier is reused. The copy below needs a filled entry, so this check has to
    // come first.
    if (! designed[static_cast<size_t> (factorIndex)])
        pathLatency (factorIndex, maxBlockSize);
    design = designs[static_cast<size_t> (factorIndex)];

    for (auto* fir : { &tubeFir, &transFir, &clipFir, &clipPostOutputFir })
        fir->setDesign (design);
    // Signals that skip a compensation filter wait halfLength samples here, the delay the filter
    // would have given them.
    for (auto* d : { &tubeDelay, &transDelay, &clipBypassDelay })
        d->setDelay (design.halfLength);
    // The pad sits after all stages, so its delay applies to every route alike and doesn't depend
    // on which stages are in.
    outputPad.setDelay (design.pad);
}

// Full preparation, which may do design work and so doesn't belong on the audio thread. Unlike
// changeFactor it also puts the ramps back to their starting values and prepares the engines' work
// buffers.
void StageChain::prepareStages (double hostRate, int index, int maxBlockSize)
{
    hostSampleRate = hostRate;
    for (int i = 0; i < static_cast<int> (designs.size()); ++i)
        if (! designed[static_cast<size_t> (i)])
            pathLatency (i, maxBlockSize);
    adoptDesign (index, maxBlockSize);

    // Values first, then timing: retimeRamps keeps the current and target values it finds, so the
    // starting values survive it.
    resetRampsToPrepared();
    retimeRamps();
    clipper.prepare (oversampledRate);
    filters.prepare (hostSampleRate, oversampledRate);
    hysteresis.prepare (oversampledRate, 2);
    // prepareEngines sizes the work buffers from this value, and processOversampledBlock later
    // derives its chunk limit from it, so it must be set before the engines are prepared.
    preparedHostBlock = maxBlockSize;
    prepareEngines();
    resetStageState();
    // Relaxed order is enough because the meter value stands alone: no other data is published
    // through it.
    for (auto& g : clipGainReduction)
        g.store (0.0f, std::memory_order_relaxed);
}

// Keeps the ramps at their current values so that a change of factor doesn't make gains jump. Work
// buffers aren't prepared again, since prepareEngines already asked for the largest factor. The
// design for the index must exist beforehand, or adoptDesign will make it here.
void StageChain::changeFactor (double hostRate, int index, int maxBlockSize)
{
    hostSampleRate = hostRate;
    // The frame has just run pathLatency for the new index; reuse that design. Adopting it
    // also clears the clipper-bypass delay and the output pad.
    adoptDesign (index, maxBlockSize);

    // Needs the new oversampledRate, so it follows adoptDesign. It re-times the clipper's own
    // ramps as well.
    retimeRamps();
    if (models != nullptr)
        models->setStageRate (oversampledRate);
    filters.setOversampledRate (oversampledRate);
    hysteresis.prepare (oversampledRate, 2);
    resetStageState();
}

// Clears signal history but leaves the ramps, the clipper-bypass delay and the output pad alone.
// Callers that need those cleared do it themselves: adoptDesign when the factor changes,
// processChunk after an idle spell.
void StageChain::resetStageState() noexcept
{
    resetEngineState();
    hysteresis.rest();
    filters.resetChainState();
    clipper.resetMemories();
    for (auto* fir : { &tubeFir, &transFir, &clipFir, &clipPostOutputFir })
        fir->reset();
    tubeDelay.reset();
    transDelay.reset();
}

void StageChain::restart() noexcept
{
    resetRampsToPrepared();
    if (models != nullptr)
        models->resetAllState();
    // Forgetting the last runs makes the next block with an active FiLM engine differ from the
    // record, so startIdleFilmFromRest restarts that network.
    tubeFilmRan = transformerFilmRan = {};
    tube.reset();
    transformer.reset();
    filters.resetChainState();
    filters.resetHostRateState();
    hysteresis.prepare (oversampledRate, 2);
    // Also covers both clipper compensation filters and the bypass delay, which is why the loops
    // below name only the tube and transformer ones.
    zeroClipperState();
    for (auto* fir : { &tubeFir, &transFir })
        fir->reset();
    for (auto* d : { &tubeDelay, &transDelay })
        d->reset();
    outputPad.reset();
}

// Only hands the pointer on. Buffer sizes and the stage rate are given to the assets in
// prepareEngines, so assets set after prepareStages don't get them from this call. Null is
// accepted, and this class checks for it before each use.
void StageChain::setModels (ModelAssets* assets) noexcept
{
    models = assets;
    tube.setModels (assets);
    transformer.setModels (assets);
}

// Reads preparedHostBlock, hostSampleRate and oversampledRate, so all three must be current when
// it runs.
void StageChain::prepareEngines() noexcept
{
    // FiLM work buffers for the largest oversampled block and stage rate any factor can bring.
    if (models != nullptr)
    {
        // A host block of 512 at 48000 Hz asks for 4 * 512 = 2048 samples and 192000 Hz, whatever
        // factor is running now. The stage rate is then set to the actual one.
        constexpr int largestFactor = 4;
        models->prepare (largestFactor * juce::jmax (1, preparedHostBlock), largestFactor * hostSampleRate);
        models->setStageRate (oversampledRate);
    }
    tube.reset();
    transformer.reset();
}

void StageChain::resetEngineState() noexcept
{
    if (models != nullptr)
        models->resetStageState();
    tubeFilmRan = transformerFilmRan = {};
    tube.reset();
    transformer.reset();
}

// Gathers the block's settings, lets the shared rule choose, then hands each stage its engine. It
// must run before anything in the block asks whether a stage runs FiLM or which engine it has.
void StageChain::resolveEngines (const ChainBlockValues& v, bool tubeActive, bool transActive) noexcept
{
    EngineInputs in;
    in.mode = modelModeFromIndex (v.modelMode);
    in.standard = v.standardMode;
    in.offline = v.offline;
    in.bounce = v.bounceModel;
    in.tubeActive = tubeActive;
    in.transActive = transActive;
    // Without models, in.loaded keeps its default value.
    if (models != nullptr)
        in.loaded = models->loadedEngines();
    // The leading colons pick the free function; without them the member of the same name would
    // hide it.
    const EngineChoice choice = ::resolveEngines (in);

    // The same test as matchDelay in processChunk. The two have to agree, or a stage's compensated
    // curve and its matching delay would no longer line up in time.
    const bool compensate = factorIndex != 0 && design.halfLength >= 1;
    TubeStage::Block tb;
    tb.engine = tubeEngine (choice, in.loaded);
    tb.tubeDrive = v.tubeDrive;
    tb.referenceGain = v.referenceGain;
    tb.factorIndex = factorIndex;
    tb.compensate = compensate;
    tb.stageRate = oversampledRate;
    tube.beginBlock (tb);

    TransformerStage::Block xb;
    xb.engine = transformerEngine (choice, in.loaded);
    xb.transTolerance = v.transTolerance;
    xb.transPattern = v.transPattern;
    xb.referenceGain = v.referenceGain;
    xb.factorIndex = factorIndex;
    xb.compensate = compensate;
    transformer.beginBlock (xb);
}

// Compares the network each stage is about to run with the one it ran in the last block. It relies
// on the engines chosen by resolveEngines and must finish before the FiLM passes start.
void StageChain::startIdleFilmFromRest (const ChainBlockValues& v, bool tubeActive, bool transActive) noexcept
{
    if (models == nullptr)
        return;
    auto start = [this] (FilmRun& ran, FilmModelSet::Stage stage, StageEngine engine, bool active, int pattern) {
        FilmRun now;
        // An inactive stage, or an engine without a FiLM set, leaves the record empty.
        if (auto* set = active ? models->filmFor (engine) : nullptr)
        {
            now = { set, pattern };
            // Either difference triggers a restart: going from pattern 0 to pattern 1 on the same
            // set counts, as does a return after one block away.
            if (now != ran)
                set->restart (stage, pattern);
        }
        // Stored even when empty, so a single block without FiLM is enough to make the next FiLM
        // block start afresh.
        ran = now;
    };
    // The tube has no pattern choice and passes 0, so only a change of set can restart it.
    start (tubeFilmRan, FilmModelSet::tube, tube.engine(), tubeActive, 0);
    start (transformerFilmRan, FilmModelSet::transformer, transformer.engine(), transActive, v.transPattern ? 1 : 0);
}

// Clears the filters of both clipper positions, before and after the output gain, so neither holds
// old samples when the clipper comes back there.
void StageChain::zeroClipperState() noexcept
{
    clipper.resetMemories();
    clipFir.reset();
    clipPostOutputFir.reset();
    clipBypassDelay.reset();
}

// The stage amounts start at 0, so the first block glides the stages in from dry, while the output
// gain starts at unity.
void StageChain::resetRampsToPrepared() noexcept
{
    for (auto* r : { &tubeAmountRamp, &transAmountRamp, &expansionRamp, &hysteresisRamp })
        r->setCurrentAndTargetValue (0.0f);
    outputGainRamp.setCurrentAndTargetValue (1.0f);
    clipper.setIdle();
}

// Gives each ramp a step count for the current rate: 192000 Hz * 0.005 s = 960 steps. A glide
// caught halfway starts a full-length glide from where it stands.
void StageChain::retimeRamps() noexcept
{
    const int steps = RampTime::steps (oversampledRate);
    // reset() jumps to the target; keep each ramp's current value where it was.
    for (auto* ramp : { &tubeAmountRamp, &transAmountRamp, &expansionRamp, &hysteresisRamp, &outputGainRamp })
    {
        // Both values are read before reset overwrites them. With current 0.3 and target 0.8,
        // reset jumps to 0.8, the next call returns to 0.3, and setting the target starts the way
        // to 0.8 again. Without that return, the target would equal the value already held and no
        // glide would begin.
        const auto current = ramp->getCurrentValue();
        const auto target = ramp->getTargetValue();
        ramp->reset (steps);
        ramp->setCurrentAndTargetValue (current);
        ramp->setTargetValue (target);
    }
    clipper.retime (oversampledRate);
}

// Nothing steps the ramps while the chain is skipped, so they are placed at their values at once.
// Expansion and hysteresis go to 0 and glide in again when the chain next runs.
void StageChain::setIdle (float tubeAmount, float transAmount, float outputGain) noexcept
{
    tubeAmountRamp.setCurrentAndTargetValue (tubeAmount);
    transAmountRamp.setCurrentAndTargetValue (transAmount);
    expansionRamp.setCurrentAndTargetValue (0.0f);
    hysteresisRamp.setCurrentAndTargetValue (0.0f);
    outputGainRamp.setCurrentAndTargetValue (outputGain);
    clipper.setIdle();
    // Nothing runs while every stage is out, so every state would hold what was playing when
    // they went out and replay it when one comes back. The chain starts from rest instead.
    restAfterIdle = true;
}

// Works in place. The caller steps the clipper's ramps, so count may exceed 1 only while they are
// at rest; during a glide it is 1.
void StageChain::clip (int channel, AnalogClipper::Memory memory, AdaaCompensationFir& fir, double* x, int count) noexcept
{
    const bool antialiased = factorIndex != 0;
    for (int j = 0; j < count; ++j)
        x[j] = clipper.shape (channel, memory, x[j], antialiased);
    // At 1x the curve runs without antialiasing and adds no delay, so there is nothing to
    // compensate and the filter is skipped.
    if (antialiased && design.halfLength >= 1)
        fir.processBlock (channel, x, count);
    for (int j = 0; j < count; ++j)
        x[j] = clipper.applyOutputGains (x[j]);
}

template <typename Sample>
void StageChain::processOversampledBlock (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& v) noexcept
{
    // A host that overruns its announced block size gets the chain in pieces the engines'
    // work buffers were prepared for, instead of a block they would only half compute.
    const auto limit = static_cast<size_t> (4 * juce::jmax (1, preparedHostBlock));
    // With a prepared block of 512 the limit is 2048, so 5000 samples run as 2048, 2048 and 904.
    // Ramps and histories continue across the pieces, while engine choice and active flags are
    // decided again for each one. An empty block runs no piece.
    const auto total = block.getNumSamples();
    for (size_t start = 0; start < total; start += limit)
    {
        auto part = block.getSubBlock (start, juce::jmin (limit, total - start));
        processChunk (part, v);
    }
}

// Handles one piece that fits the work buffers. Targets and engine choice come first because the
// sections below step the ramps and read the engines.
template <typename Sample>
void StageChain::processChunk (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& v) noexcept
{
    // Channels beyond the second are left untouched.
    const int nch = static_cast<int> (juce::jmin<size_t> (block.getNumChannels(), 2));
    const int n = static_cast<int> (block.getNumSamples());
    // Returns before restAfterIdle is used up, so an empty block doesn't spend the pending fresh
    // start.
    if (nch == 0 || n == 0)
        return;

    // The ramps aren't touched here: setIdle has already placed them, and they glide on from
    // there.
    if (restAfterIdle)
    {
        restAfterIdle = false;
        resetStageState();
        zeroClipperState();
        outputPad.reset();
        hysteresis.rest();
    }

    Sample* data[2] = { block.getChannelPointer (0), nch > 1 ? block.getChannelPointer (1) : nullptr };
    const bool matchDelay = factorIndex != 0 && design.halfLength >= 1;

    // Per-block values and ramp targets.
    const bool tubeActive = v.tubeAmount > activeThreshold || tubeAmountRamp.getCurrentValue() > activeThreshold;
    // A stage stays active while its ramp is still audible, even if the knob is already at 0. With
    // a target of 0 and the ramp at 0.5 it keeps running, and drops out at the first block that
    // starts with the ramp at or below 0.001.
    const bool transActive = v.transAmount > activeThreshold || transAmountRamp.getCurrentValue() > activeThreshold;

    tubeAmountRamp.setTargetValue (v.tubeAmount);
    transAmountRamp.setTargetValue (v.transAmount);
    outputGainRamp.setTargetValue (v.outputGain);
    // Muting or bypassing the expansion glides it to 0 instead of cutting it.
    expansionRamp.setTargetValue (v.muteExpansion || v.expansionBypass ? 0.0f : v.analogExpansion);

    // The core sits in the transformer: it glides out with it (and comes back from 0 with
    // it) instead of stopping at the first block edge after the transformer's glide ended.
    const bool transformerStays = v.transAmount > activeThreshold;
    const float hysteresisTarget = transformerStays ? HysteresisCore::targetAmount (v.hysteresis, v.muteHyst, v.uncompensable) : 0.0f;
    hysteresisRamp.setTargetValue (hysteresisTarget);

    const float character = v.muteClipCh ? 0.0f : v.analogClipChar;
    const float symmetry = v.muteClipSym ? 0.0f : v.clipSymmetry;
    clipper.setTargets (AnalogClipper::computeTargets (v.analogClipCeil, v.analogClipTone, character, symmetry, v.clipBiasMode));

    filters.updateShelves (v.lowShelfGain, v.highShelfGain);

    const float bloom = HysteresisCore::bloomAmount (v.hysteresisBloom, v.muteBloom, v.uncompensable, v.hysteresisBypass, v.transBypass);
    hysteresis.setBloom (bloom);
    if (bloom <= 0.0f)
        hysteresis.resetBloom();
    hysteresis.setSubFilterOrder (v.hystSubLPF);
    // The same condition as hysteresisEnabled in processTransformerSection, so a block that skips
    // the core also puts it to rest.
    if (! v.hysteresisBypass && transActive)
        hysteresis.retune (hysteresisTarget);
    else
        hysteresis.rest();

    // Engines before FiLM restarts, and both before the sections, which act on the result.
    resolveEngines (v, tubeActive, transActive);
    startIdleFilmFromRest (v, tubeActive, transActive);

    processTubeSection (data, nch, n, v, tubeActive, matchDelay);
    processPreTransformerShelves (data, nch, n, ! v.lowShelfBypass && v.lowShelfPreTrans, ! v.highShelfBypass && v.highShelfPreTrans);
    // A FiLM pass needs its whole input at once, so it waits until the tube section and the early
    // shelves have finished the block.
    if (transformerRunsFilm())
        runTransformerFilm (data, nch, n);
    processTransformerSection (data, nch, n, v, transActive, matchDelay);

    for (int ch = 0; ch < nch; ++ch)
    {
        // Keeps the larger of the stored value and this block's, so a peak survives until it is
        // taken. With mono input only the first slot is updated.
        auto& stored = clipGainReduction[static_cast<size_t> (ch)];
        stored.store (juce::jmax (stored.load (std::memory_order_relaxed), clipper.takeBlockReduction (ch)), std::memory_order_relaxed);
    }
}

// Has two routes: a FiLM engine computes its block first and is then mixed in slices, while other
// engines go sample by sample. Both step the ramps once per sample and give the signal the same
// delay.
template <typename Sample>
void StageChain::processTubeSection (Sample* const* data, int nch, int n, const ChainBlockValues& v, bool tubeActive, bool matchDelay) noexcept
{
    // The tube runs on mid/side while the expansion works on the stereo image.
    const bool midSidePossible = v.analogExpansionMS && tubeActive && nch == 2;
    // Halving happens only on the way in, so the round trip has unity gain: 0.8 and 0.2 become mid
    // 0.5 and side 0.3, and come back as 0.8 and 0.2.
    auto toMidSide = [] (double& a, double& b) { const double m = 0.5 * (a + b), s = 0.5 * (a - b); a = m; b = s; };
    auto toLeftRight = [] (double& a, double& b) { const double l = a + b, r = a - b; a = l; b = r; };

    // A block-wise engine needs one decision for the whole block, taken at its start and
    // used for both conversions. The ramp's target counts too: an expansion on its way in is
    // mid/side from the first sample, wherever the host's block edges fall.
    const bool film = tubeActive && tubeRunsFilm();
    // An expansion on its way out also holds mid/side to the end of the block, even if its ramp
    // reaches 0 partway through.
    const bool blockMidSide = film && midSidePossible
                              && (expansionRamp.getCurrentValue() > activeThreshold || expansionRamp.getTargetValue() > activeThreshold);
    if (film)
    {
        // The conversion is written back to the block because the FiLM pass reads its input from
        // there.
        if (blockMidSide)
        {
            for (int i = 0; i < n; ++i)
            {
                double a = static_cast<double> (data[0][i]), b = static_cast<double> (data[1][i]);
                toMidSide (a, b);
                data[0][i] = static_cast<Sample> (a);
                data[1][i] = static_cast<Sample> (b);
            }
        }
        runTubeFilm (data, nch, n);

        // The stage over slices through a double scratch, both channels at once; each sample
        // takes the same steps as in the loop below.
        constexpr int slice = 64;
        double work[2][slice];
        float amounts[slice], expansions[slice];
        double* w[2] = { work[0], work[1] };
        // In mid/side mode the expansion acts on the side channel, otherwise on the first one;
        // tubeStage makes the same choice.
        const int expansionChannel = v.analogExpansionMS ? 1 : 0;
        for (int start = 0; start < n; start += slice)
        {
            // The last slice may be short: 150 samples run as 64, 64 and 22.
            const int m = juce::jmin (slice, n - start);
            for (int j = 0; j < m; ++j)
            {
                // Stepped ahead of the channel loops so that both channels get the same values and
                // the ramps don't run at double speed in stereo.
                amounts[j] = tubeAmountRamp.getNextValue();
                expansions[j] = expansionRamp.getNextValue();
            }
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < m; ++j)
                    work[ch][j] = static_cast<double> (data[ch][start + j]);
            tube.processFilm (w, nch, start, m, amounts, expansions, expansionChannel);
            // This route doesn't pass through tubeFir, so the matching delay is applied whenever
            // compensation is in use.
            if (matchDelay)
                for (int ch = 0; ch < nch; ++ch)
                    for (int j = 0; j < m; ++j)
                        work[ch][j] = tubeDelay.process (ch, work[ch][j]);
            if (blockMidSide)
                for (int j = 0; j < m; ++j)
                    toLeftRight (work[0][j], work[1][j]);
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < m; ++j)
                    data[ch][start + j] = static_cast<Sample> (work[ch][j]);
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // The ramps step even while the tube is out, so they still reach their targets on time.
        const float amount = tubeAmountRamp.getNextValue();
        const float expansion = expansionRamp.getNextValue();
        // Decided per sample here, since these engines don't need the whole block in one format.
        const bool midSide = film ? blockMidSide : (midSidePossible && expansion > activeThreshold);

        double x[2] = { static_cast<double> (data[0][i]), nch > 1 ? static_cast<double> (data[1][i]) : 0.0 };
        if (midSide && ! film)
            toMidSide (x[0], x[1]);
        // Passes both channels in together, after any mid/side conversion and before either one is
        // processed.
        if (tubeActive)
            tube.beginSample (i, x, nch);

        for (int ch = 0; ch < nch; ++ch)
        {
            bool curvePath = false;
            if (tubeActive)
                x[ch] = tubeStage (ch, x[ch], amount, expansion, v, curvePath);
            // A sample from the curve path already got its delay in tubeFir; a second one would
            // make it late. A sample that skips the stage still takes the delay, so the timing
            // holds.
            if (matchDelay && ! curvePath)
                x[ch] = tubeDelay.process (ch, x[ch]);
        }

        if (midSide)
            toLeftRight (x[0], x[1]);
        for (int ch = 0; ch < nch; ++ch)
            data[ch][i] = static_cast<Sample> (x[ch]);
    }
}

// Filters in place before the transformer. The caller passes both flags false when the shelves are
// bypassed or placed after the transformer, so a shelf runs in at most one of its two places.
template <typename Sample>
void StageChain::processPreTransformerShelves (Sample* const* data, int nch, int n, bool lowShelf, bool highShelf) noexcept
{
    if (! lowShelf && ! highShelf)
        return;

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < nch; ++ch)
        {
            double x = static_cast<double> (data[ch][i]);
            if (lowShelf)
                x = filters.processLowShelf (ch, x);
            if (highShelf)
                x = filters.processHighShelf (ch, x);
            data[ch][i] = static_cast<Sample> (x);
        }
    }
}

// Takes the block from the transformer to the output. Each ramp steps once per sample whether or
// not its stage is in, so bypassed stages don't hold up a glide.
template <typename Sample>
void StageChain::processTransformerSection (Sample* const* data, int nch, int n, const ChainBlockValues& v, bool transActive, bool matchDelay) noexcept
{
    const bool stereo = nch == 2;
    const bool hysteresisEnabled = ! v.hysteresisBypass && transActive;
    const bool lowShelfPost = ! v.lowShelfBypass && ! v.lowShelfPreTrans;
    const bool highShelfPost = ! v.highShelfBypass && ! v.highShelfPreTrans;
    // Needed only with the clipper out; in any of its positions the clipper's own filter supplies
    // this delay.
    const bool clipBypassDelayed = v.clipBypass && matchDelay;
    // At most one of these three flags is true. clipPostOutput wins over clipperPos, which
    // otherwise chooses between before and after the high-pass.
    const bool clipPre = ! v.clipBypass && ! v.clipperPos && ! v.clipPostOutput;
    const bool clipPost = ! v.clipBypass && v.clipperPos && ! v.clipPostOutput;
    const bool clipAfterGain = ! v.clipBypass && v.clipPostOutput;
    using Memory = AnalogClipper::Memory;

    // In slices through a double scratch: the transformer, then the hysteresis core over the
    // slice (both channels at once), then the rest. Each ramp still steps once per sample and
    // each sample stays in double from the transformer to the output pad.
    constexpr int slice = 64;
    double work[2][slice];
    float hystAmounts[slice];

    for (int start = 0; start < n; start += slice)
    {
        const int m = juce::jmin (slice, n - start);

        for (int j = 0; j < m; ++j)
        {
            const int i = start + j;
            const float transAmount = transAmountRamp.getNextValue();
            if (transActive)
            {
                // Neural engines step both channels together, before the channel loop.
                const double in[2] = { static_cast<double> (data[0][i]), stereo ? static_cast<double> (data[1][i]) : 0.0 };
                transformer.beginSample (i, in, nch);
            }
            for (int ch = 0; ch < nch; ++ch)
            {
                double x = static_cast<double> (data[ch][i]);
                bool curvePath = false;
                if (transActive)
                    x = transformerStage (ch, x, transAmount, curvePath);
                // As in the tube section: the curve path has its delay from transFir, anything
                // else takes it here, including a transformer that is out.
                if (matchDelay && ! curvePath)
                    x = transDelay.process (ch, x);
                work[ch][j] = x;
            }
        }

        for (int j = 0; j < m; ++j)
            hystAmounts[j] = hysteresisRamp.getNextValue();
        if (hysteresisEnabled)
        {
            if (stereo)
                hysteresis.processStereo (work[0], work[1], hystAmounts, m);
            else
                for (int j = 0; j < m; ++j)
                    work[0][j] = hysteresis.processSample (0, false, work[0][j], hystAmounts[j]);
        }

        // The rest stage by stage over the slice, both channels in each stage. The clipper's
        // ramps step once per sample in its stage (its shape and gains are read nowhere else),
        // and once per sample where it is out; at rest, it runs the slice at once.
        double* w[2] = { work[0], work[1] };
        // Computed once per slice and used for both channels, so left and right get the same gain
        // at each sample.
        double gains[slice];
        for (int j = 0; j < m; ++j)
            gains[j] = static_cast<double> (outputGainRamp.getNextValue());
        // Tells the end of the slice whether a clipper stage has already dealt with the ramps, so
        // they aren't stepped twice.
        bool rampsStepped = false;
        auto clipStage = [&] (Memory memory, AdaaCompensationFir& fir) {
            rampsStepped = true;
            // With nothing gliding, the curve is the same for the whole slice, so each channel can
            // run through in one call.
            if (clipper.rampsAtRest())
            {
                for (int ch = 0; ch < nch; ++ch)
                    clip (ch, memory, fir, w[ch], m);
                return;
            }
            // During a glide both channels must see the same curve, so the ramps advance once and
            // then each channel handles a single sample.
            for (int j = 0; j < m; ++j)
            {
                clipper.advanceRamps();
                for (int ch = 0; ch < nch; ++ch)
                    clip (ch, memory, fir, w[ch] + j, 1);
            }
        };
        auto applyGains = [&] {
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < m; ++j)
                    w[ch][j] *= gains[j];
        };

        if (lowShelfPost)
            filters.lowShelfBlock (w, nch, m);
        if (highShelfPost)
            filters.highShelfBlock (w, nch, m);
        // Stands in for the clipper's filter. With a halfLength of 8, tube, transformer and
        // clipper each take 8 samples, 24 plus the pad in total, with the clipper in or out.
        if (clipBypassDelayed)
            for (int ch = 0; ch < nch; ++ch)
                for (int j = 0; j < m; ++j)
                    w[ch][j] = clipBypassDelay.process (ch, w[ch][j]);
        // This position and the one after the high-pass share one memory and one filter, which
        // works because only one of them can run in a block.
        if (clipPre)
            clipStage (Memory::preOrPost, clipFir);
        if (! v.hpfBypass)
            filters.chainHighPassBlock (w, nch, m);
        if (clipPost)
            clipStage (Memory::preOrPost, clipFir);
        applyGains();
        // Clips what the output gain has already scaled, with its own memory and filter.
        if (clipAfterGain)
            clipStage (Memory::postOutput, clipPostOutputFir);
        // With the clipper bypassed its ramps still move on, so it comes back with settled values
        // instead of an old glide.
        if (! rampsStepped)
            for (int j = 0; j < m; ++j)
                clipper.advanceRamps();

        for (int ch = 0; ch < nch; ++ch)
            for (int j = 0; j < m; ++j)
                data[ch][start + j] = static_cast<Sample> (outputPad.process (ch, w[ch][j]));
    }
}

// The template's body lives in this source file, so the two sample types are instantiated here;
// callers elsewhere would otherwise fail to link.
template void StageChain::processOversampledBlock<float> (juce::dsp::AudioBlock<float>&, const ChainBlockValues&) noexcept;
template void StageChain::processOversampledBlock<double> (juce::dsp::AudioBlock<double>&, const ChainBlockValues&) noexcept;
