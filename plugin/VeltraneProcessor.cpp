#include "plugin/VeltraneProcessor.h"

#include "dsp/DryWet.h"
#include "dsp/RampTime.h"
#include "editor/VeltraneEditor.h"
#include "plugin/LegacyState.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/TopologyBits.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
bool isOn (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed) > 0.5f; }
float value (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }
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

struct VeltraneProcessor::BlockParams
{
    float inputTrim, outputTrim, tubeDrive, transTolerance, dryWet, analogExpansion;
    float hysteresis, hysteresisBloom, clipCeil, clipChar, clipTone, clipSymmetry;
    float lowShelfGain, highShelfGain, amplitudeLfo, lpfResonance, hpfResonance;
    int hystSubLPF, lpfScale, modelMode;
    bool invertPolarity, deltaMonitor, unityMode, lpfBypass, hpfBypass, hpfTight, clipperPos, transPattern;
    bool standardMode, tubeBypass, transBypass, clipBypass, hysteresisBypass, lowShelfBypass, highShelfBypass;
    bool clipPostOutput, lowShelfPreTrans, highShelfPreTrans, analogExpansionMS;
};

VeltraneProcessor::VeltraneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout()),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    handModelsToStages();

    auto cache = [this] (const char* id)
    {
        auto* p = parameters.getRawParameterValue (id);
        jassert (p != nullptr);
        return p;
    };
    namespace P = ParamIds;
    raw.inputTrim = cache (P::inputTrim);
    raw.invertPolarity = cache (P::invertPolarity);
    raw.tubeDrive = cache (P::tubeDrive);
    raw.transTolerance = cache (P::transTolerance);
    raw.analogExpansion = cache (P::analogExpansion);
    raw.analogExpansionMS = cache (P::analogExpansionMS);
    raw.hysteresis = cache (P::hysteresis);
    raw.lpfResonance = cache (P::lpfResonance);
    raw.hpfResonance = cache (P::hpfResonance);
    raw.dryWet = cache (P::dryWet);
    raw.hysteresisBloom = cache (P::hysteresisBloom);
    raw.hystSubLPF = cache (P::hystSubLPF);
    raw.deltaMonitor = cache (P::deltaMonitor);
    raw.outputTrim = cache (P::outputTrim);
    raw.unityMode = cache (P::unityMode);
    raw.lpfBypass = cache (P::lpfBypass);
    raw.hpfBypass = cache (P::hpfBypass);
    raw.hpfTight = cache (P::hpfTight);
    raw.clipperPos = cache (P::clipperPos);
    raw.transPattern = cache (P::transPattern);
    raw.loudnessMatch = cache (P::loudnessMatch);
    raw.compensateGain = cache (P::compensateGain);
    raw.standardMode = cache (P::standardMode);
    raw.analogClipCeil = cache (P::analogClipCeil);
    raw.tubeBypass = cache (P::tubeBypass);
    raw.transBypass = cache (P::transBypass);
    raw.clipBypass = cache (P::clipBypass);
    raw.hysteresisBypass = cache (P::hysteresisBypass);
    raw.lowShelfBypass = cache (P::lowShelfBypass);
    raw.highShelfBypass = cache (P::highShelfBypass);
    raw.bypass = cache (P::bypass);
    raw.analogClipChar = cache (P::analogClipChar);
    raw.oversample = cache (P::oversample);
    raw.analogClipTone = cache (P::analogClipTone);
    raw.clipSymmetry = cache (P::clipSymmetry);
    raw.clipPostOutput = cache (P::clipPostOutput);
    raw.lpfScale = cache (P::lpfScale);
    raw.amplitudeLfo = cache (P::amplitudeLfo);
    raw.lowShelfGain = cache (P::lowShelfGain);
    raw.highShelfGain = cache (P::highShelfGain);
    raw.lowShelfPreTrans = cache (P::lowShelfPreTrans);
    raw.highShelfPreTrans = cache (P::highShelfPreTrans);
    raw.modelMode = cache (P::modelMode);
    raw.expansionBypass = cache (P::expansionBypass);

    for (const auto& id : LinkRules::watchedIds())
        parameters.addParameterListener (id, this);

    presets.loadUserDefaultAtStartup();
    presets.installStarterPreset();
    gainResultTimer.startTimer (gainResultPollMs);
}

void VeltraneProcessor::handModelsToStages()
{
    // The model documents were loaded with the members; hand them to the stages.
    chain.setModels (&models);
    tubeModelLoaded = models.tubeEnabled();
    transModelLoaded = models.transformerEnabled();
    FilterCoefficientValues f;
    f.lowPassFrequency = models.filters.tubeLpfFc;
    f.lowPassQ = models.filters.tubeLpfQ;
    f.transformerHighPassFrequency = models.filters.xfmrHpfFc;
    f.transformerHighPassQ = models.filters.xfmrHpfQ;
    f.tubeHighPassFrequency = models.filters.tubeHpfFc;
    f.tubeHighPassQ = models.filters.tubeHpfQ;
    chain.getFilters().setDocumentValues (f);
}


VeltraneProcessor::~VeltraneProcessor()
{
    alive->store (false);
    gainResultTimer.stopTimer();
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
        return static_cast<double> (floatPath.oversampler->getLatencyInSamples()) / fs + 0.005;
    return 0.005;
}

void VeltraneProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    links.parameterChanged (parameterID, newValue);
}

void VeltraneProcessor::setParameterReal (const char* id, float realValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (realValue)));
        p->endChangeGesture();
    }
}

void VeltraneProcessor::publishGainResults (const GainMatcher::Events& events) noexcept
{
    if (events.compensateReady)
    {
        pendingGain.compensateTargetDb.store (events.compensateTargetDb, std::memory_order_relaxed);
        pendingGain.compensateReady.store (true, std::memory_order_release);
    }
    if (events.loudnessReady)
    {
        pendingGain.loudnessDb.store (events.loudnessDb, std::memory_order_relaxed);
        pendingGain.loudnessReady.store (true, std::memory_order_release);
    }
    if (events.compensateFailed)
        pendingGain.compensateFailed.store (true, std::memory_order_release);
    if (events.loudnessFailed)
        pendingGain.loudnessFailed.store (true, std::memory_order_release);
}

void VeltraneProcessor::applyGainResults()
{
    // Parameters change on the message thread only; the timer dies with this instance.
    if (pendingGain.compensateReady.exchange (false, std::memory_order_acquire))
    {
        const float target = pendingGain.compensateTargetDb.load (std::memory_order_relaxed);
        setParameterReal (ParamIds::inputTrim, juce::jlimit (-24.0f, 24.0f, target));
        setParameterReal (ParamIds::compensateGain, 0.0f);
        if (! isOn (raw.clipPostOutput))
            setParameterReal (ParamIds::loudnessMatch, 1.0f);
    }
    if (pendingGain.loudnessReady.exchange (false, std::memory_order_acquire))
    {
        const float change = pendingGain.loudnessDb.load (std::memory_order_relaxed);
        setParameterReal (ParamIds::outputTrim, juce::jlimit (-24.0f, 24.0f, value (raw.outputTrim) + change));
        setParameterReal (ParamIds::loudnessMatch, 0.0f);
    }
    if (pendingGain.compensateFailed.exchange (false, std::memory_order_acquire))
        setParameterReal (ParamIds::compensateGain, 0.0f);
    if (pendingGain.loudnessFailed.exchange (false, std::memory_order_acquire))
        setParameterReal (ParamIds::loudnessMatch, 0.0f);
}

int VeltraneProcessor::wantedFactorIndex() const noexcept
{
    if (isNonRealtime() && settings.bounceAutoOS.load())
        return 2;
    const int index = static_cast<int> (std::nearbyint (value (raw.oversample)));
    return juce::jlimit (0, 2, index);
}

void VeltraneProcessor::createOversamplers (size_t capacity)
{
    auto build = [capacity] (auto& path)
    {
        using Oversampling = std::remove_reference_t<decltype (*path.oversamplers[0])>;
        for (size_t idx = 0; idx < path.oversamplers.size(); ++idx)
        {
            path.oversamplers[idx] = std::make_unique<Oversampling> (2, idx, Oversampling::filterHalfBandFIREquiripple, true, false);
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

    // A measurement that has begun starts again from its arming on the next block; its switch
    // is still on.
    if (gainMatcher.compensateGainState == 1)
        gainMatcher.compensateGainState = 0;
    if (gainMatcher.loudnessMatchState == 1)
        gainMatcher.loudnessMatchState = 0;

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
    factorIndex = wantedFactorIndex();

    wow.prepare (sampleRate);
    sampleRateClass = sampleRate >= 176400.0 ? 2 : (sampleRate >= 88200.0 ? 1 : 0);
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

void VeltraneProcessor::readBlockParams (BlockParams& p) const noexcept
{
    p.inputTrim = value (raw.inputTrim);
    p.outputTrim = value (raw.outputTrim);
    p.tubeDrive = value (raw.tubeDrive);
    p.transTolerance = value (raw.transTolerance);
    p.dryWet = value (raw.dryWet);
    p.analogExpansion = value (raw.analogExpansion);
    p.hysteresis = value (raw.hysteresis);
    p.hysteresisBloom = value (raw.hysteresisBloom);
    p.clipCeil = value (raw.analogClipCeil);
    p.clipChar = value (raw.analogClipChar);
    p.clipTone = value (raw.analogClipTone);
    p.clipSymmetry = value (raw.clipSymmetry);
    p.lowShelfGain = value (raw.lowShelfGain);
    p.highShelfGain = value (raw.highShelfGain);
    p.amplitudeLfo = value (raw.amplitudeLfo);
    p.lpfResonance = value (raw.lpfResonance);
    p.hpfResonance = value (raw.hpfResonance);
    p.hystSubLPF = static_cast<int> (value (raw.hystSubLPF) + 0.5f);
    p.lpfScale = static_cast<int> (value (raw.lpfScale));
    p.modelMode = static_cast<int> (value (raw.modelMode) + 0.5f);
    p.invertPolarity = isOn (raw.invertPolarity);
    p.deltaMonitor = isOn (raw.deltaMonitor);
    p.unityMode = isOn (raw.unityMode);
    p.lpfBypass = isOn (raw.lpfBypass);
    p.hpfBypass = isOn (raw.hpfBypass);
    p.hpfTight = isOn (raw.hpfTight);
    p.clipperPos = isOn (raw.clipperPos);
    p.transPattern = isOn (raw.transPattern);
    p.standardMode = isOn (raw.standardMode);
    p.tubeBypass = isOn (raw.tubeBypass);
    p.transBypass = isOn (raw.transBypass);
    p.clipBypass = isOn (raw.clipBypass);
    p.hysteresisBypass = isOn (raw.hysteresisBypass);
    p.lowShelfBypass = isOn (raw.lowShelfBypass);
    p.highShelfBypass = isOn (raw.highShelfBypass);
    p.clipPostOutput = isOn (raw.clipPostOutput);
    p.lowShelfPreTrans = isOn (raw.lowShelfPreTrans);
    p.highShelfPreTrans = isOn (raw.highShelfPreTrans);
    p.analogExpansionMS = isOn (raw.analogExpansionMS);
}

int VeltraneProcessor::topologyOf (const BlockParams& p) noexcept
{
    using namespace TopologyBits;
    const std::pair<bool, int> switches[] = {
        { p.tubeBypass, tubeOut }, { p.transBypass, transformerOut }, { p.clipBypass, clipperOut },
        { p.hysteresisBypass, hysteresisOut }, { p.lowShelfBypass, lowShelfOut }, { p.highShelfBypass, highShelfOut },
        { ! p.lpfBypass, lowPassIn }, { ! p.hpfBypass, highPassIn }, { p.hpfTight, highPassTight },
        { p.clipperPos, clipperAfterHighPass }, { p.transPattern, transformerPatternB }, { p.standardMode, standardMode },
        { p.analogExpansionMS, expansionMidSide }, { p.clipPostOutput, clipperPostOutput }, { p.invertPolarity, polarityInverted },
        { p.deltaMonitor, deltaMonitor }, { p.lowShelfPreTrans, lowShelfPreTransformer }, { p.highShelfPreTrans, highShelfPreTransformer },
    };
    int topology = (p.modelMode & modelModeBits) << modelModeShift;
    for (const auto& [on, bit] : switches)
        if (on)
            topology |= bit;
    return topology;
}


ChainBlockValues VeltraneProcessor::chainValues (const BlockParams& p, const StageSetup& s) const noexcept
{
    ChainBlockValues v;
    v.outputGain = s.outputGain;
    v.tubeAmount = s.tubeAmount;
    v.transAmount = s.transAmount;
    v.tubeDrive = p.tubeDrive / 100.0f;
    v.transTolerance = p.transTolerance / 100.0f;
    v.transPatternB = p.transPattern;
    v.expansionTarget = settings.muteExpansion.load() || isOn (raw.expansionBypass) ? 0.0f : p.analogExpansion / 100.0f;
    v.midSide = p.analogExpansionMS;
    v.standardMode = p.standardMode;
    v.referenceGain = settings.referenceLevelGain();
    v.uncompensable = p.dryWet < 99.5f || p.deltaMonitor;
    v.hysteresis = settings.muteHyst.load() ? 0.0f : p.hysteresis;
    v.hysteresisBloom = settings.muteBloom.load() ? 0.0f : p.hysteresisBloom;
    v.hystSubLpfOrder = p.hystSubLPF;
    v.hysteresisOn = ! p.hysteresisBypass;
    v.transBypass = p.transBypass;
    v.clipCeiling = p.clipCeil;
    v.clipCharacter = settings.muteClipCh.load() ? 0.0f : p.clipChar;
    v.clipDriveDb = p.clipTone;
    v.clipSymmetry = p.clipSymmetry;
    v.muteClipSymmetry = settings.muteClipSym.load();
    v.clipBiasMode = settings.clipBiasMode.load();
    v.clipOn = ! p.clipBypass;
    v.clipPost = p.clipperPos;
    v.clipPostOutput = p.clipPostOutput;
    v.lowShelfGainDb = p.lowShelfGain;
    v.highShelfGainDb = p.highShelfGain;
    v.lowShelfOn = ! p.lowShelfBypass;
    v.highShelfOn = ! p.highShelfBypass;
    v.lowShelfPreTrans = p.lowShelfPreTrans;
    v.highShelfPreTrans = p.highShelfPreTrans;
    v.hpfOn = ! p.hpfBypass;
    v.modelMode = p.modelMode;
    v.offline = isNonRealtime();
    v.bounceModel = settings.bounceModel.load();
    return v;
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

void VeltraneProcessor::updateHostRateFilters (const BlockParams& p) noexcept
{
    // Both redesign only when their values moved; the high-pass update also sets the chain's set.
    auto& filters = chain.getFilters();
    filters.updateLowPass (p.lpfResonance, p.lpfScale);
    filters.updateHighPass (p.hpfResonance, p.hpfTight);
}

template <typename Sample>
void VeltraneProcessor::runHostRateFilters (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p, bool anyStageActive) noexcept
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
void VeltraneProcessor::runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p) noexcept
{
    if (! WowModulator::shouldRun (settings.muteLfo.load(), p.deltaMonitor, p.dryWet, p.amplitudeLfo, p.tubeBypass))
        return;
    wow.process (buffer.getArrayOfWritePointers(), juce::jmin (nCh, 2), buffer.getNumSamples(), p.amplitudeLfo);
}

template <typename Sample>
void VeltraneProcessor::processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path)
{
    juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumSamples() == 0)
        return;
    const int nCh = routeChannels (buffer);

    if (runMainBypass (buffer, path))
        return;
    if (changeFactorIfWanted())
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

    BlockParams p {};
    readBlockParams (p);
    const auto step = transitions.nextBlock (topologyOf (p));
    if ((step.changedTopology & TopologyBits::clipperMemory) != 0)
        chain.zeroClipperState();
    updateHostRateFilters (p);

    GainMatcher::Events gainEvents;
    processInStretches (buffer, path, p, nCh, step.fade, gainEvents);
    publishGainResults (gainEvents);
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
bool VeltraneProcessor::runMainBypass (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path)
{
    // A silent block at each toggle, then the input delayed by the reported latency.
    switch (transitions.bypass (isOn (raw.bypass)))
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

bool VeltraneProcessor::changeFactorIfWanted()
{
    // The new index's prepared oversamplers and design, a constant reported latency, muted blocks.
    const int wanted = wantedFactorIndex();
    if (wanted == factorIndex)
        return false;
    factorIndex = wanted;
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
void VeltraneProcessor::processInStretches (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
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
void VeltraneProcessor::processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                                        const FadeSpan& fade, GainMatcher::Events& gainEvents) noexcept
{
    runInputSection (buffer, path, p, nCh, gainEvents);

    const auto stages = stageSetup (p);
    if (stages.anyActive)
        runStages (buffer, path, p, nCh, stages);
    else
        runIdle (buffer, path, nCh, stages);

    applyFade (buffer, nCh, fade.fade, fade.offset, fade.total);
    runHostRateFilters (buffer, nCh, p, stages.anyActive);
    runWow (buffer, nCh, p);

    // Output section.
    mixer.process (buffer, path.dry, nCh, mixValues (p, stages.outputGain));
    gainMatcher.measureOutput (buffer, nCh, gainEvents);
    outputMeter.measure (buffer, nCh);
}

template <typename Sample>
void VeltraneProcessor::runInputSection (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                                         GainMatcher::Events& gainEvents) noexcept
{
    gainMatcher.measureInput (buffer, nCh, isOn (raw.loudnessMatch), isOn (raw.compensateGain), settings.referenceLevelDb(), gainEvents);
    applyInputTrim (buffer, nCh, p);
    inputMeter.measure (buffer, nCh);
    if (DryWet::hasDry (p.dryWet) || p.deltaMonitor)
        captureDry (buffer, path, nCh);
}

template <typename Sample>
void VeltraneProcessor::applyInputTrim (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p) noexcept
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

VeltraneProcessor::StageSetup VeltraneProcessor::stageSetup (const BlockParams& p) const noexcept
{
    const bool tubeActive = tubeModelLoaded && ! p.tubeBypass;
    const bool transActive = transModelLoaded && ! p.transBypass;
    // How much of a stage's colour the knob asks for: never quite none while the stage is in.
    const auto amount = [] (float knob) { const float d = knob / 100.0f; return 0.99f * d * d + 0.01f; };
    StageSetup s;
    s.anyActive = tubeActive || transActive || ! p.clipBypass || ! p.lowShelfBypass || ! p.highShelfBypass;
    s.tubeAmount = tubeActive ? amount (p.tubeDrive) : 0.0f;
    s.transAmount = transActive ? amount (p.transTolerance) : 0.0f;
    s.outputGain = dbToGain (p.unityMode ? p.outputTrim - p.inputTrim : p.outputTrim);
    return s;
}

template <typename Sample>
void VeltraneProcessor::runStages (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh, const StageSetup& s) noexcept
{
    // The chain ramps the output gain itself; the idle path starts from where it ends.
    outputGainSmoother.setCurrentAndTargetValue (s.outputGain);
    if (path.oversampler != nullptr)
    {
        juce::dsp::AudioBlock<Sample> hostBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (nCh), static_cast<size_t> (buffer.getNumSamples()));
        auto up = path.oversampler->processSamplesUp (hostBlock);
        chain.processOversampledBlock (up, chainValues (p, s));
        path.oversampler->processSamplesDown (hostBlock);
    }
    if (alignmentDelay > 0)
        passThroughDelay (buffer, nCh, path.alignDelay);
}

template <typename Sample>
void VeltraneProcessor::runIdle (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, const StageSetup& s) noexcept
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

DryWetMixer::BlockValues VeltraneProcessor::mixValues (const BlockParams& p, float outputGain) const noexcept
{
    DryWetMixer::BlockValues v;
    v.wet = p.dryWet / 100.0f;
    v.dryInMix = DryWet::hasDry (p.dryWet);
    v.dryGain = outputGain;
    v.deltaMonitor = p.deltaMonitor;
    // The delta shows only what the processing adds: the clipper's drive would swamp it.
    v.deltaWetGain = p.clipBypass ? 1.0f : AnalogClipper::driveCompensation (p.clipTone);
    v.deltaTopology = topologyOf (p) & TopologyBits::deltaMonitorFade;
    return v;
}


void VeltraneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    auto state = parameters.copyState();
    settings.writeAll (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// The framework's reader parses whatever text a cut-off chunk still holds, which would load
// half a state and reset the rest to defaults. A chunk whose text is shorter than its header
// says, or that does not parse cleanly, is damaged and read as nothing.
std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto declared = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declared <= 0 || declared > static_cast<juce::int64> (sizeInBytes) - 8)
        return {};
    if (juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes) == nullptr)
        return {};
    juce::XmlDocument document (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, static_cast<int> (declared)));
    auto xml = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return {};
    return xml;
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
    removeLegacyItems (tree);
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