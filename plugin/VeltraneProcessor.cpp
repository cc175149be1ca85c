#include "plugin/VeltraneProcessor.h"

#include "dsp/DryWet.h"
#include "dsp/ExactlyEqual.h"
#include "dsp/RampTime.h"
#include "editor/VeltraneEditor.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateReader.h"
#include "plugin/TopologyBits.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
// At -100 dB and below the gain is exactly zero.
float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db, -100.0f); }

// The first sample index at which any channel holds a NaN or an infinity, or the block length.
// One pass without a branch per sample for the common case: NaN fails the comparison, and so
// does either infinity.
template <typename Sample>
int firstNonFinite (const juce::AudioBuffer<Sample>& buffer, int channels) noexcept
{
    const int n = buffer.getNumSamples();
    bool finite = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* d = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            finite &= std::abs (d[i]) <= std::numeric_limits<Sample>::max();
    }
    if (finite)
        return n;
    int first = n;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* d = buffer.getReadPointer (ch);
        for (int i = 0; i < first; ++i)
            if (! (std::abs (d[i]) <= std::numeric_limits<Sample>::max()))
                first = i;
    }
    return first;
}
} // namespace

// The models reach the chain first. The listeners are registered before the user default is
// loaded, so changes that it makes to watched parameters are passed on to the link rules.
VeltraneProcessor::VeltraneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, stateType, createParameterLayout()),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    handModelsToStages();

    for (const auto& id : LinkRules::watchedIds())
        parameters.addParameterListener (id, this);

    presets.loadUserDefaultAtStartup();
    presets.installStarterPreset();
}

void VeltraneProcessor::handModelsToStages()
{
    // The model documents were loaded with the members; hand them to the stages.
    chain.setModels (&models);
    // Kept as plain flags because each stretch needs them to decide which stages are active.
    tubeModelLoaded = models.tubeEnabled();
    transModelLoaded = models.transformerEnabled();
    FilterCoefficientValues f;
    f.lowPassQ = models.filters.tubeLpfQ;
    f.transformerHighPassFrequency = models.filters.xfmrHpfFc;
    f.transformerHighPassQ = models.filters.xfmrHpfQ;
    f.tubeHighPassFrequency = models.filters.tubeHpfFc;
    f.tubeHighPassQ = models.filters.tubeHpfQ;
    chain.getFilters().setDocumentValues (f);
}

VeltraneProcessor::~VeltraneProcessor()
{
    // A host may destroy us off the message thread while it fires the state's timers.
    teardownPause.engage();
    alive->store (false);
    for (const auto& id : LinkRules::watchedIds())
        parameters.removeParameterListener (id, this);
}

const juce::String VeltraneProcessor::getName() const { return "KRM-717 Veltrane"; }

juce::AudioProcessorParameter* VeltraneProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamIds::bypass);
}

juce::AudioProcessorEditor* VeltraneProcessor::createEditor() { return new VeltraneEditor (*this); }

bool VeltraneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& s) { return s == juce::AudioChannelSet::mono() || s == juce::AudioChannelSet::stereo(); };
    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

// The oversampler's delay plus one gain ramp. The float path can answer for both precisions, since
// their oversamplers are built alike and selected by the same index. Before a sample rate is known
// a small fixed value is returned.
double VeltraneProcessor::getTailLengthSeconds() const
{
    const double fs = getSampleRate();
    if (fs <= 0.0)
        return 0.01;
    if (floatPath.oversampler != nullptr)
        return static_cast<double> (floatPath.oversampler->getLatencyInSamples()) / fs + RampTime::seconds;
    return RampTime::seconds;
}

void VeltraneProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    links.parameterChanged (parameterID, newValue);
}

// The index is an exponent: 0, 1 and 2 stand for 1x, 2x and 4x. An offline render with the bounce
// setting on takes the highest index whatever the parameter says; otherwise the parameter is
// clamped to the available ones.
int VeltraneProcessor::wantedFactorIndex (const BlockParameters& p) const noexcept
{
    if (isNonRealtime() && settings.bounceAutoOS.load())
        return numFactors - 1;
    return juce::jlimit (0, numFactors - 1, p.oversample);
}

void VeltraneProcessor::createOversamplers (size_t capacity)
{
    auto build = [capacity] (auto& path) {
        using Oversampling = std::remove_reference_t<decltype (*path.oversamplers[0])>;
        for (size_t idx = 0; idx < path.oversamplers.size(); ++idx)
        {
            path.oversamplers[idx] = std::make_unique<Oversampling> (2, idx);
            path.oversamplers[idx]->initProcessing (capacity);
        }
    };
    build (floatPath);
    build (doublePath);
    selectOversamplers();
}

void VeltraneProcessor::selectOversamplers() noexcept
{
    auto select = [this] (auto& path) {
        path.oversampler = path.oversamplers[static_cast<size_t> (factorIndex)].get();
        if (path.oversampler != nullptr)
            path.oversampler->reset();
    };
    select (floatPath);
    select (doublePath);
}

void VeltraneProcessor::restartWetSignal() noexcept
{
    auto resetPath = [] (auto& path) {
        if (path.oversampler != nullptr)
            path.oversampler->reset();
        for (auto* d : { &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->reset();
    };
    resetPath (floatPath);
    resetPath (doublePath);
    chain.getFilters().resetHostRateState();
    wow.reset();
}

void VeltraneProcessor::restartSignal() noexcept
{
    restartWetSignal();
    floatPath.bypassDelay.reset();
    doublePath.bypassDelay.reset();
}

void VeltraneProcessor::restartAfterNonFiniteInput() noexcept
{
    chain.restart();
    restartSignal();
    inputMeter.reset();
    outputMeter.reset();

    gainMatcher.restartMeasurements();

    // Silent from here on anyway: a factor change that was fading out is made now.
    if (transitions.factorPendingNow())
        changeFactor();
    transitions.restarted();
}

void VeltraneProcessor::applyLatency (int latencyOfCurrentIndex) noexcept
{
    reportedLatency = factorIndex >= 1 ? maxPathLatency : 0;
    alignmentDelay = factorIndex >= 1 ? maxPathLatency - latencyOfCurrentIndex : 0;
    latencyHandOff.publish (reportedLatency);
}

void VeltraneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostRate = sampleRate;
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    BlockParameters p;
    blockSource.read (p);
    factorIndex = wantedFactorIndex (p);
    publishedFactorIndex.store (factorIndex, std::memory_order_relaxed);

    wow.prepare (sampleRate);
    createOversamplers (static_cast<size_t> (preparedBlockSize));

    const int l1 = chain.pathLatency (1, preparedBlockSize);
    const int l2 = chain.pathLatency (2, preparedBlockSize);
    maxPathLatency = juce::jmax (l1, l2);
    applyLatency (factorIndex == 1 ? l1 : (factorIndex == 2 ? l2 : 0));
    // Off the audio thread, so the host hears of it at once.
    setLatencySamples (reportedLatency);

    chain.prepareStages (sampleRate, factorIndex, preparedBlockSize);
    prepareFramePaths();
    transitions.prepared (sampleRate, reportedLatency);

    const int rampSteps = RampTime::steps (sampleRate);
    polarityFrom = polarityTo = p.invertPolarity ? -1.0 : 1.0;
    polarityTurn.setOpen();
    inputGainSmoother.reset (rampSteps);
    inputGainSmoother.setCurrentAndTargetValue (1.0);
    outputGainSmoother.reset (rampSteps);
    outputGainSmoother.setCurrentAndTargetValue (1.0f);
    mixer.prepare (sampleRate);

    gainMatcher.prepare (sampleRate);
    inputMeter.prepare (sampleRate);
    outputMeter.prepare (sampleRate);
}

template <typename Sample>
void VeltraneProcessor::setPathDelays (FramePath<Sample>& path) noexcept
{
    path.alignDelay.setDelay (alignmentDelay);
    for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay })
        d->setDelay (reportedLatency);
}

void VeltraneProcessor::prepareFramePaths()
{
    const auto outChannels = static_cast<juce::uint32> (juce::jmax (1, getTotalNumOutputChannels()));
    const juce::dsp::ProcessSpec spec { hostRate, static_cast<juce::uint32> (preparedBlockSize), outChannels };
    auto prepare = [&] (auto& path) {
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->prepare (spec);
        setPathDelays (path);
        path.dry.setSize (2, preparedBlockSize, false, false, true);
        path.bypassed.setSize (2, preparedBlockSize, false, false, true);
        path.oversampler->reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->reset();
    };
    prepare (floatPath);
    prepare (doublePath);
}

void VeltraneProcessor::releaseResources()
{
    auto resetDelays = [] (auto& path) {
        path.oversampler = nullptr;
        for (auto& o : path.oversamplers)
            o.reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.alignDelay })
            d->reset();
    };
    resetDelays (floatPath);
    resetDelays (doublePath);
}

// The two overloads differ only in the path they pass on. MIDI is ignored.
void VeltraneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processFrame (buffer, floatPath);
}

void VeltraneProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processFrame (buffer, doublePath);
}

template <typename Sample>
void VeltraneProcessor::passThroughDelay (juce::AudioBuffer<Sample>& buffer, int channels, typename FramePath<Sample>::Delay& delay)
{
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        delay.process (ch, d, d, n);
    }
}

void VeltraneProcessor::updateHostRateFilters (const BlockParameters& p) noexcept
{
    // Both redesign only when their values moved; the high-pass update also sets the chain's set.
    auto& filters = chain.getFilters();
    filters.updateLowPass (p.lpfResonance, p.lpfScale);
    filters.updateHighPass (p.hpfResonance, p.hpfTight);
}

template <typename Sample>
void VeltraneProcessor::runHostRateFilters (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p, bool anyStageActive) noexcept
{
    // With a stage active the high-pass runs inside the chain, so the signal is high-passed once;
    // otherwise the fallback set runs here. The low-pass always runs here when switched in.
    const bool fallbackHighPass = ! p.hpfBypass && ! anyStageActive;
    const bool lowPass = ! p.lpfBypass;
    if (! fallbackHighPass && ! lowPass)
        return;

    auto& filters = chain.getFilters();
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (nCh, 2);
    // One filter: both channels in one pass. Both: each sample stays in double between them.
    if (! fallbackHighPass || ! lowPass)
    {
        if (lowPass)
            filters.lowPassBlock (buffer.getArrayOfWritePointers(), channels, n);
        else
            filters.fallbackHighPassBlock (buffer.getArrayOfWritePointers(), channels, n);
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const double x = filters.processFallbackHighPass (ch, static_cast<double> (d[i]));
            d[i] = static_cast<Sample> (filters.processLowPass (ch, x));
        }
    }
}

template <typename Sample>
void VeltraneProcessor::runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p) noexcept
{
    // Every block, so the wow glides in and out instead of starting on stale audio.
    const bool active = WowModulator::shouldRun (settings.muteLfo.load(), p.deltaMonitor, p.dryWet, p.amplitudeLfo, p.tubeBypass);
    // The call is made even when the wow is inactive; the flag only tells it which way to glide.
    wow.process (buffer.getArrayOfWritePointers(), juce::jmin (nCh, 2), buffer.getNumSamples(), p.amplitudeLfo, active);
}

template <typename Sample>
void VeltraneProcessor::processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;
    const int nCh = routeChannels (buffer);
    blockSource.read (asked);

    // A NaN or an infinity would stay in every recurrent, convolution and filter state (or
    // index a table out of range): from the first one on the block's input counts as silence,
    // the sound before it fades out before the bad samples would reach the output, and the
    // whole path starts again after the block.
    const int bad = firstNonFinite (buffer, nCh);
    for (int ch = 0; ch < nCh && bad < n; ++ch)
        buffer.clear (ch, bad, n - bad);

    if (transitions.bypass (asked.bypass))
    {
        chain.resetStageState();
        restartWetSignal();
    }
    transitions.factorWanted (wantedFactorIndex (asked) != factorIndex);
    if (! transitions.bypassHeld() && transitions.topology (BlockValues::topology (asked)))
        takeParameters (transitions.changedAtOnce());

    GainMatcher::Events gainEvents;
    if (bad < n)
    {
        const int reachesOutput = juce::jmin (n, bad + reportedLatency);
        const int fadeStart = juce::jmax (0, reachesOutput - transitions.fadeSamples());
        processRange (buffer, path, nCh, 0, fadeStart, gainEvents);
        transitions.inputDropping (reachesOutput - fadeStart);
        processRange (buffer, path, nCh, fadeStart, n, gainEvents);
        restartAfterNonFiniteInput();
    }
    else
        processRange (buffer, path, nCh, 0, n, gainEvents);
    gainResults.publish (gainEvents);
}

void VeltraneProcessor::takeParameters (int changedBits) noexcept
{
    const auto hostRateFiltersRun = [this] (const BlockParameters& p) {
        const bool anyStage = BlockValues::stages (p, tubeModelLoaded, transModelLoaded).anyActive;
        return std::make_pair (! p.lpfBypass, ! p.hpfBypass && ! anyStage);
    };
    const auto before = hostRateFiltersRun (heard);
    heard = asked;
    if (changedBits == 0)
        return;
    if ((changedBits & TopologyBits::clipperMemory) != 0)
        chain.zeroClipperState();
    // A host-rate filter that starts running again would start from whatever it held when it
    // last ran.
    const auto after = hostRateFiltersRun (heard);
    if ((after.first && ! before.first) || (after.second && ! before.second))
        chain.getFilters().resetHostRateState();
}

template <typename Sample>
int VeltraneProcessor::routeChannels (juce::AudioBuffer<Sample>& buffer) noexcept
{
    // A mono input feeds both sides; output channels past the processed ones are silent.
    const int n = buffer.getNumSamples();
    const int nIn = getTotalNumInputChannels();
    const int nOut = getTotalNumOutputChannels();
    // Never more than two channels, and never more than the buffer really holds.
    const int nCh = juce::jmin (nOut, 2, buffer.getNumChannels());
    if (nIn == 1 && nOut == 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    // Starts past both the inputs and the processed channels. Mono to stereo gives max(1, 2) = 2,
    // already the output count, so nothing is cleared.
    for (int ch = juce::jmax (nIn, nCh); ch < juce::jmin (nOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);
    return nCh;
}

void VeltraneProcessor::changeFactor()
{
    // The new index's prepared oversamplers and design, a constant reported latency.
    factorIndex = wantedFactorIndex (asked);
    publishedFactorIndex.store (factorIndex, std::memory_order_relaxed);
    selectOversamplers();
    applyLatency (factorIndex >= 1 ? chain.designedLatency (factorIndex) : 0);
    setPathDelays (floatPath);
    setPathDelays (doublePath);
    chain.changeFactor (hostRate, factorIndex, preparedBlockSize);
    restartSignal();
    transitions.factorChanged (reportedLatency);
}

template <typename Sample>
void VeltraneProcessor::processRange (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, int from, int to,
                                      GainMatcher::Events& gainEvents) noexcept
{
    const int longest = preparedBlockSize > 0 ? preparedBlockSize : to - from;
    for (int start = from; start < to;)
    {
        if (transitions.factorDue())
            changeFactor();
        if (transitions.topologyDue())
            takeParameters (transitions.adoptTopology());
        const int length = transitions.beginStretch (juce::jmin (longest, to - start));
        if (start == 0 && length == buffer.getNumSamples())
            processStretch (buffer, path, nCh, gainEvents);
        else
        {
            juce::AudioBuffer<Sample> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processStretch (part, path, nCh, gainEvents);
        }
        transitions.ran (length);
        start += length;
    }
}

template <typename Sample>
void VeltraneProcessor::delayForBypass (const juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh) noexcept
{
    // Always kept going, so that a crossfade finds the delayed input there.
    const int n = buffer.getNumSamples();
    path.bypassed.setSize (nCh, n, false, false, true);
    for (int ch = 0; ch < nCh; ++ch)
    {
        const auto* src = buffer.getReadPointer (ch);
        auto* dst = path.bypassed.getWritePointer (ch);
        if (factorIndex > 0)
            path.bypassDelay.process (ch, src, dst, n);
        else
            juce::FloatVectorOperations::copy (dst, src, n);
    }
}

template <typename Sample>
void VeltraneProcessor::processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, GainMatcher::Events& gainEvents) noexcept
{
    const int n = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    delayForBypass (buffer, path, nCh);
    if (transitions.bypassHeld())
    {
        for (int ch = 0; ch < nCh; ++ch)
            buffer.copyFrom (ch, 0, path.bypassed, ch, 0, n);
        transitions.output.apply (channels, nCh, n);
        inputMeter.showSilence();
        outputMeter.showSilence();
        return;
    }

    const auto& p = heard;
    updateHostRateFilters (p);
    runInputSection (buffer, path, p, nCh, gainEvents);
    transitions.applyToChainInput (channels, nCh, n);

    const auto stages = BlockValues::stages (p, tubeModelLoaded, transModelLoaded);
    if (stages.anyActive)
        runStages (buffer, path, p, nCh, stages);
    else
        runIdle (buffer, path, nCh, stages);

    runHostRateFilters (buffer, nCh, p, stages.anyActive);
    runWow (buffer, nCh, p);

    // Output section. The topology fade acts on what the processing gives: the wet signal,
    // or with the delta monitor the difference it shows.
    if (! p.deltaMonitor)
        transitions.wet.apply (channels, nCh, n);
    mixer.process (buffer, path.dry, nCh, BlockValues::mix (p, stages.outputGain));
    if (p.deltaMonitor)
        transitions.wet.apply (channels, nCh, n);
    gainMatcher.measureOutput (buffer, nCh, gainEvents);
    if (! transitions.wetMix.isOpen())
        transitions.wetMix.crossfade (channels, path.bypassed.getArrayOfReadPointers(), nCh, n);
    transitions.output.apply (channels, nCh, n);
    outputMeter.measure (buffer, nCh);
}

// The gain matcher measures before the trim and so sees the level as the host sent it. The meter
// and the dry copy come after the trim and include gain and polarity.
template <typename Sample>
void VeltraneProcessor::runInputSection (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh,
                                         GainMatcher::Events& gainEvents) noexcept
{
    gainMatcher.measureInput (buffer, nCh, p.loudnessMatch, p.compensateGain, settings.referenceLevelDb(), gainEvents);
    applyInputTrim (buffer, nCh, p);
    inputMeter.measure (buffer, nCh);
    if (DryWet::hasDry (p.dryWet) || p.deltaMonitor)
        captureDry (buffer, path, nCh);
}

template <typename Sample>
void VeltraneProcessor::applyInputTrim (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p) noexcept
{
    inputGainSmoother.setTargetValue (static_cast<double> (dbToGain (p.inputTrim)));
    // The polarity turns over the fade time: the dry signal in a mix, which no topology fade
    // covers, passes through zero instead of jumping.
    const double polarity = p.invertPolarity ? -1.0 : 1.0;
    if (! exactlyEqual (polarity, polarityTo))
    {
        polarityFrom = polarityFrom + (polarityTo - polarityFrom) * polarityTurn.gain();
        polarityTo = polarity;
        polarityTurn.setShut();
        polarityTurn.open (0, transitions.fadeSamples());
    }
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double turned = polarityFrom + (polarityTo - polarityFrom) * polarityTurn.gain();
        polarityTurn.advance();
        const auto g = static_cast<Sample> (static_cast<float> (inputGainSmoother.getNextValue() * turned));
        for (int ch = 0; ch < nCh; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }
}

template <typename Sample>
void VeltraneProcessor::captureDry (const juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh) noexcept
{
    // Delayed like the wet path, so the two meet in time at the mix.
    const int n = buffer.getNumSamples();
    path.dry.setSize (nCh, n, false, false, true);
    for (int ch = 0; ch < nCh; ++ch)
    {
        const auto* src = buffer.getReadPointer (ch);
        auto* dst = path.dry.getWritePointer (ch);
        if (factorIndex > 0)
            path.dryDelay.process (ch, src, dst, n);
        else
            juce::FloatVectorOperations::copy (dst, src, n);
    }
}

template <typename Sample>
void VeltraneProcessor::runStages (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh, const BlockValues::StageSetup& s) noexcept
{
    // The chain ramps the output gain itself; the idle path starts from where it ends.
    outputGainSmoother.setCurrentAndTargetValue (s.outputGain);
    if (path.oversampler != nullptr)
    {
        // A view of the processed channels only; upsampling reads from it and downsampling writes
        // the result back to the same samples.
        juce::dsp::AudioBlock<Sample> hostBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (nCh), static_cast<size_t> (buffer.getNumSamples()));
        auto up = path.oversampler->processSamplesUp (hostBlock);
        chain.processOversampledBlock (up, BlockValues::chain (p, s, settings, isNonRealtime()));
        path.oversampler->processSamplesDown (hostBlock);
    }
    // Brings the shorter oversampled path up to the reported latency, so the wet signal meets the
    // dry copy in time.
    if (alignmentDelay > 0)
        passThroughDelay (buffer, nCh, path.alignDelay);
}

template <typename Sample>
void VeltraneProcessor::runIdle (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, const BlockValues::StageSetup& s) noexcept
{
    // Delayed by the reported latency like the chain, with the output gain ramped.
    chain.setIdle (s.tubeAmount, s.transAmount, s.outputGain);
    outputGainSmoother.setTargetValue (s.outputGain);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto g = static_cast<Sample> (outputGainSmoother.getNextValue());
        for (int ch = 0; ch < nCh; ++ch)
        {
            auto& x = buffer.getWritePointer (ch)[i];
            if (factorIndex > 0)
                x = path.idleDelay.process (ch, x);
            x *= g;
        }
    }
}

// Reads the parameters themselves and never the tree. Parameters without a range are left out.
juce::ValueTree VeltraneProcessor::stateFromParameterValues() const
{
    // The form copyState() gives: one PARAM child per parameter with its plain value.
    juce::ValueTree state (stateType);
    for (auto* p : AudioProcessor::getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            state.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID },
                                                           { "value", ranged->convertFrom0to1 (ranged->getValue()) } }),
                               nullptr);
    return state;
}

int VeltraneProcessor::getNumPrograms() { return PresetManager::getNumPrograms(); }

int VeltraneProcessor::getCurrentProgram() { return presets.getCurrentProgram(); }

void VeltraneProcessor::setCurrentProgram (int index) { presets.applyProgram (index); }

const juce::String VeltraneProcessor::getProgramName (int index) { return PresetManager::getProgramName (index); }

void VeltraneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    // The parameter tree belongs to the message thread (undo, presets and A/B write it there);
    // a host saving from another thread gets the same state built from the parameters' values.
    auto state = juce::MessageManager::existsAndIsCurrentThread() ? parameters.copyState() : stateFromParameterValues();
    StateReader::prepareForSaving (state, SavedTree::hostState, settings);
    state.setProperty (PresetManager::programProperty, presets.getCurrentProgram(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// The chunk the framework's copyXmlToBinary writes: a magic number, the text's length, the
// text. The framework's own reader parses whatever a cut-off chunk still holds, which would
// load half a state and reset the rest to defaults. A chunk whose text is shorter than its
// header says, or that does not read cleanly, is damaged and read as nothing.
constexpr juce::uint32 xmlChunkMagic = 0x21324356;

// A chunk may be longer than its text but not shorter: in 108 bytes a declared length of 100
// passes and 101 is refused. The length is widened to 64 bits, so a huge value stays positive and
// fails the comparison instead of wrapping.
std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlChunkMagic)
        return {};
    const auto declared = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declared <= 0 || declared > static_cast<juce::int64> (sizeInBytes) - 8)
        return {};
    return StateReader::parse (juce::addBytesToPointer (data, 8), static_cast<std::size_t> (declared));
}
} // namespace

void VeltraneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    const auto xml = readStateChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return; // foreign or damaged data: keep everything as it is
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    // Like the version, the program belongs to the saved state, not to the parameters.
    const int program = tree.getProperty (PresetManager::programProperty, 0);
    tree.removeProperty (PresetManager::programProperty, nullptr);
    StateReader::readSaved (tree, SavedTree::hostState, parameters, settings);

    loadingState = true;
    parameters.replaceState (tree); // clears the undo history too
    loadingState = false;
    links.applyAfterLoad();
    presets.restoreCurrentProgram (program);
    tellLv2HostEveryValue();
}

void VeltraneProcessor::tellLv2HostEveryValue()
{
    // VST3 hosts read every value back after a restore on their own.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* p : AudioProcessor::getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
}

// The framework's entry point for a new instance; the caller takes ownership of the raw pointer.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltraneProcessor();
}