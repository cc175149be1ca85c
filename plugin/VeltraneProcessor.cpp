#include "plugin/VeltraneProcessor.h"

#include "dsp/DryWet.h"
#include "dsp/RampTime.h"
#include "editor/VeltraneEditor.h"
#include "plugin/LegacyState.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateReader.h"
#include "plugin/TopologyBits.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db, -100.0f); }

// One pass, no branch per sample: NaN fails the comparison, and so does either infinity.
template <typename Sample>
bool allFinite (const juce::AudioBuffer<Sample>& buffer, int channels) noexcept
{
    const int n = buffer.getNumSamples();
    bool finite = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* d = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            finite &= std::abs (d[i]) <= std::numeric_limits<Sample>::max();
    }
    return finite;
}

template <typename Sample>
void applyFade (juce::AudioBuffer<Sample>& buffer, int channels, FrameTransitions::Fade fade, int offset, int total) noexcept
{
    const int n = buffer.getNumSamples();
    if (fade == FrameTransitions::Fade::silent)
        buffer.clear();
    else if (fade == FrameTransitions::Fade::fadeIn)
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* d = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                d[i] *= static_cast<Sample> (static_cast<float> (offset + i + 1) / static_cast<float> (total));
        }
}
} // namespace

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
    const auto monoOrStereo = [] (const juce::AudioChannelSet& s)
    { return s == juce::AudioChannelSet::mono() || s == juce::AudioChannelSet::stereo(); };
    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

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

int VeltraneProcessor::wantedFactorIndex (const BlockParameters& p) const noexcept
{
    if (isNonRealtime() && settings.bounceAutoOS.load())
        return numFactors - 1;
    return juce::jlimit (0, numFactors - 1, p.oversample);
}

void VeltraneProcessor::createOversamplers (size_t capacity)
{
    auto build = [capacity] (auto& path)
    {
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
    auto select = [this] (auto& path)
    {
        path.oversampler = path.oversamplers[static_cast<size_t> (factorIndex)].get();
        if (path.oversampler != nullptr)
            path.oversampler->reset();
    };
    select (floatPath);
    select (doublePath);
}

void VeltraneProcessor::restartSignal() noexcept
{
    auto resetPath = [] (auto& path)
    {
        if (path.oversampler != nullptr)
            path.oversampler->reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->reset();
    };
    resetPath (floatPath);
    resetPath (doublePath);
    chain.getFilters().resetHostRateState();
    wow.reset();
}

void VeltraneProcessor::restartAfterNonFiniteInput() noexcept
{
    chain.restart();
    restartSignal();
    inputMeter.reset();
    outputMeter.reset();

    gainMatcher.restartMeasurements();

    transitions.inputDropped();
}

void VeltraneProcessor::applyLatency (int latencyOfCurrentIndex)
{
    const int newReported = factorIndex >= 1 ? maxPathLatency : 0;
    alignmentDelay = factorIndex >= 1 ? maxPathLatency - latencyOfCurrentIndex : 0;
    if (newReported != reportedLatency || getLatencySamples() != newReported)
    {
        reportedLatency = newReported;
        setLatencySamples (newReported);
    }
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

    chain.prepareStages (sampleRate, factorIndex, preparedBlockSize);
    prepareFramePaths();
    transitions.prepared();

    const int rampSteps = RampTime::steps (sampleRate);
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
    path.alignDelay.setDelay (static_cast<float> (alignmentDelay));
    for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay })
        d->setDelay (static_cast<float> (reportedLatency));
}

void VeltraneProcessor::prepareFramePaths()
{
    const auto outChannels = static_cast<juce::uint32> (juce::jmax (1, getTotalNumOutputChannels()));
    const juce::dsp::ProcessSpec spec { hostRate, static_cast<juce::uint32> (preparedBlockSize), outChannels };
    auto prepare = [&] (auto& path)
    {
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->prepare (spec);
        setPathDelays (path);
        path.dry.setSize (2, preparedBlockSize, false, false, true);
        path.oversampler->reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->reset();
    };
    prepare (floatPath);
    prepare (doublePath);
}

void VeltraneProcessor::releaseResources()
{
    auto resetDelays = [] (auto& path)
    {
        path.oversampler = nullptr;
        for (auto& o : path.oversamplers)
            o.reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.alignDelay })
            d->reset();
    };
    resetDelays (floatPath);
    resetDelays (doublePath);
}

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
        for (int i = 0; i < n; ++i)
        {
            delay.pushSample (ch, d[i]);
            d[i] = delay.popSample (ch);
        }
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
    for (int ch = 0; ch < juce::jmin (nCh, 2); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            double x = static_cast<double> (d[i]);
            if (fallbackHighPass)
                x = filters.processFallbackHighPass (ch, x);
            if (lowPass)
                x = filters.processLowPass (ch, x);
            d[i] = static_cast<Sample> (x);
        }
    }
}

template <typename Sample>
void VeltraneProcessor::runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p) noexcept
{
    // Every block, so the wow glides in and out instead of starting on stale audio.
    const bool active = WowModulator::shouldRun (settings.muteLfo.load(), p.deltaMonitor, p.dryWet, p.amplitudeLfo, p.tubeBypass);
    wow.process (buffer.getArrayOfWritePointers(), juce::jmin (nCh, 2), buffer.getNumSamples(), p.amplitudeLfo, active);
}

template <typename Sample>
void VeltraneProcessor::processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path)
{
    juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumSamples() == 0)
        return;
    const int nCh = routeChannels (buffer);
    BlockParameters p;
    blockSource.read (p);

    if (runMainBypass (buffer, path, p.bypass))
        return;
    if (changeFactorIfWanted (p))
    {
        buffer.clear();
        return;
    }
    // A NaN or an infinity would stay in every recurrent, convolution and filter state (or
    // index a table out of range): the block is dropped, everything starts again, the next
    // block fades in.
    if (! allFinite (buffer, nCh))
    {
        restartAfterNonFiniteInput();
        buffer.clear();
        return;
    }

    const auto step = transitions.nextBlock (BlockValues::topology (p));
    if ((step.changedTopology & TopologyBits::clipperMemory) != 0)
        chain.zeroClipperState();
    updateHostRateFilters (p);

    GainMatcher::Events gainEvents;
    processInStretches (buffer, path, p, nCh, step.fade, gainEvents);
    gainResults.publish (gainEvents);
}

template <typename Sample>
int VeltraneProcessor::routeChannels (juce::AudioBuffer<Sample>& buffer) noexcept
{
    // A mono input feeds both sides; output channels past the processed ones are silent.
    const int n = buffer.getNumSamples();
    const int nIn = getTotalNumInputChannels();
    const int nOut = getTotalNumOutputChannels();
    const int nCh = juce::jmin (nOut, 2, buffer.getNumChannels());
    if (nIn == 1 && nOut == 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    for (int ch = juce::jmax (nIn, nCh); ch < juce::jmin (nOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);
    return nCh;
}

template <typename Sample>
bool VeltraneProcessor::runMainBypass (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, bool bypassOn)
{
    // A silent block at each toggle, then the input delayed by the reported latency.
    switch (transitions.bypass (bypassOn))
    {
        case FrameTransitions::Bypass::off:
            return false;
        case FrameTransitions::Bypass::engaged:
            floatPath.bypassDelay.reset();
            doublePath.bypassDelay.reset();
            break;
        case FrameTransitions::Bypass::released:
            chain.resetStageState();
            restartSignal();
            break;
        case FrameTransitions::Bypass::held:
            if (factorIndex > 0)
                passThroughDelay (buffer, juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()), path.bypassDelay);
            inputMeter.showSilence();
            outputMeter.showSilence();
            return true;
    }
    buffer.clear();
    return true;
}

bool VeltraneProcessor::changeFactorIfWanted (const BlockParameters& p)
{
    // The new index's prepared oversamplers and design, a constant reported latency, muted blocks.
    const int wanted = wantedFactorIndex (p);
    if (wanted == factorIndex)
        return false;
    factorIndex = wanted;
    publishedFactorIndex.store (factorIndex, std::memory_order_relaxed);
    selectOversamplers();
    applyLatency (factorIndex >= 1 ? chain.designedLatency (factorIndex) : 0);
    setPathDelays (floatPath);
    setPathDelays (doublePath);
    chain.changeFactor (hostRate, factorIndex, preparedBlockSize);
    restartSignal();
    transitions.factorChanged();
    return true;
}

template <typename Sample>
void VeltraneProcessor::processInStretches (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh,
                                            FrameTransitions::Fade fade, GainMatcher::Events& gainEvents) noexcept
{
    const int n = buffer.getNumSamples();
    const int stretch = preparedBlockSize > 0 ? preparedBlockSize : n;
    if (n <= stretch)
    {
        processStretch (buffer, path, p, nCh, { fade, 0, n }, gainEvents);
        return;
    }
    for (int start = 0; start < n; start += stretch)
    {
        juce::AudioBuffer<Sample> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin (stretch, n - start));
        processStretch (part, path, p, nCh, { fade, start, n }, gainEvents);
    }
}

template <typename Sample>
void VeltraneProcessor::processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh,
                                        const FadeSpan& fade, GainMatcher::Events& gainEvents) noexcept
{
    runInputSection (buffer, path, p, nCh, gainEvents);

    const auto stages = BlockValues::stages (p, tubeModelLoaded, transModelLoaded);
    if (stages.anyActive)
        runStages (buffer, path, p, nCh, stages);
    else
        runIdle (buffer, path, nCh, stages);

    applyFade (buffer, nCh, fade.fade, fade.offset, fade.total);
    runHostRateFilters (buffer, nCh, p, stages.anyActive);
    runWow (buffer, nCh, p);

    // Output section.
    mixer.process (buffer, path.dry, nCh, BlockValues::mix (p, stages.outputGain));
    gainMatcher.measureOutput (buffer, nCh, gainEvents);
    outputMeter.measure (buffer, nCh);
}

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
    const double polarity = p.invertPolarity ? -1.0 : 1.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto g = static_cast<Sample> (static_cast<float> (inputGainSmoother.getNextValue() * polarity));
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
        {
            for (int i = 0; i < n; ++i)
            {
                path.dryDelay.pushSample (ch, src[i]);
                dst[i] = path.dryDelay.popSample (ch);
            }
        }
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
        juce::dsp::AudioBlock<Sample> hostBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (nCh), static_cast<size_t> (buffer.getNumSamples()));
        auto up = path.oversampler->processSamplesUp (hostBlock);
        chain.processOversampledBlock (up, BlockValues::chain (p, s, settings, isNonRealtime()));
        path.oversampler->processSamplesDown (hostBlock);
    }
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
            {
                path.idleDelay.pushSample (ch, x);
                x = path.idleDelay.popSample (ch);
            }
            x *= g;
        }
    }
}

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

void VeltraneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    // The parameter tree belongs to the message thread (undo, presets and A/B write it there);
    // a host saving from another thread gets the same state built from the parameters' values.
    auto state = juce::MessageManager::existsAndIsCurrentThread() ? parameters.copyState() : stateFromParameterValues();
    settings.writeAll (state);
    StateVersion::stamp (state);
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
    StateVersion::upgrade (tree);
    StateReader::legaliseValues (tree, parameters);
    settings.readAll (tree);

    loadingState = true;
    parameters.replaceState (tree); // clears the undo history too
    loadingState = false;
    links.applyAfterLoad();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltraneProcessor();
}