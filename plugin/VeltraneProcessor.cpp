#include "plugin/VeltraneProcessor.h"

#include "editor/VeltraneEditor.h"
#include "plugin/LegacyState.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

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
    // The model documents were loaded with the members; hand them to the stages.
    chain.setModels (&models);
    tubeModelLoaded = models.tubeEnabled();
    transModelLoaded = models.transformerEnabled();
    {
        FilterCoefficientValues f;
        f.lowPassFrequency = models.filters.tubeLpfFc;
        f.lowPassQ = models.filters.tubeLpfQ;
        f.transformerHighPassFrequency = models.filters.xfmrHpfFc;
        f.transformerHighPassQ = models.filters.xfmrHpfQ;
        f.tubeHighPassFrequency = models.filters.tubeHpfFc;
        f.tubeHighPassQ = models.filters.tubeHpfQ;
        chain.getFilters().setDocumentValues (f);
    }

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

    inputMeanSquare = {};
    outputMeanSquare = {};
    for (auto* pair : { &meters.inputRms, &meters.outputRms })
        for (auto& v : *pair)
            v.store (0.0f, std::memory_order_relaxed);

    // A measurement that has begun starts again from its arming on the next block; its switch
    // is still on.
    if (gainMatcher.compensateGainState == 1)
        gainMatcher.compensateGainState = 0;
    if (gainMatcher.loudnessMatchState == 1)
        gainMatcher.loudnessMatchState = 0;

    fadeCounter = 1;
    previousMask = -1;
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

    const auto outChannels = static_cast<juce::uint32> (juce::jmax (1, getTotalNumOutputChannels()));
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (preparedBlockSize), outChannels };
    auto prepareDelays = [&] (auto& path)
    {
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->prepare (spec);
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay })
            d->setDelay (static_cast<float> (reportedLatency));
        path.alignDelay.setDelay (static_cast<float> (alignmentDelay));
        path.dry.setSize (2, preparedBlockSize, false, false, true);
    };
    prepareDelays (floatPath);
    prepareDelays (doublePath);

    fadeCounter = 3;
    previousMask = -1;

    const int rampSteps = static_cast<int> (0.005 * sampleRate);
    inputGainSmoother.reset (rampSteps);
    inputGainSmoother.setCurrentAndTargetValue (1.0);
    dryWetSmoother.reset (rampSteps);
    dryWetSmoother.setCurrentAndTargetValue (1.0f);
    outputGainSmoother.reset (rampSteps);
    outputGainSmoother.setCurrentAndTargetValue (1.0f);

    gainMatcher.prepare (sampleRate);
    rmsCoefficient = 1.0 - std::exp (-3.3333333 / sampleRate);
    inputMeanSquare = {};
    outputMeanSquare = {};
    deltaFade = 1.0f;
    deltaTopology = 0;

    auto resetPath = [] (auto& path)
    {
        path.oversampler->reset();
        for (auto* d : { &path.bypassDelay, &path.idleDelay, &path.dryDelay, &path.alignDelay })
            d->reset();
    };
    resetPath (floatPath);
    resetPath (doublePath);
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

int VeltraneProcessor::computeTopologyMask() const noexcept
{
    int mask = 0;
    const auto bit = [&mask] (bool on, int v) { if (on) mask |= v; };
    bit (isOn (raw.tubeBypass), 1);
    bit (isOn (raw.transBypass), 2);
    bit (isOn (raw.clipBypass), 4);
    bit (isOn (raw.hysteresisBypass), 8);
    bit (isOn (raw.lowShelfBypass), 16);
    bit (isOn (raw.highShelfBypass), 32);
    bit (! isOn (raw.lpfBypass), 64);
    bit (! isOn (raw.hpfBypass), 128);
    bit (isOn (raw.hpfTight), 256);
    bit (isOn (raw.clipperPos), 512);
    bit (isOn (raw.transPattern), 1024);
    bit (isOn (raw.standardMode), 2048);
    bit (isOn (raw.analogExpansionMS), 4096);
    bit (isOn (raw.clipPostOutput), 16384);
    bit (isOn (raw.invertPolarity), 32768);
    bit (isOn (raw.deltaMonitor), 65536);
    mask |= (static_cast<int> (value (raw.modelMode) + 0.5f) & 7) << 17;
    bit (isOn (raw.lowShelfPreTrans), 1048576);
    bit (isOn (raw.highShelfPreTrans), 2097152);
    return mask;
}

ChainBlockValues VeltraneProcessor::chainValues (const BlockParams& p, float outputGain, float tubeAmount, float transAmount) const noexcept
{
    ChainBlockValues v;
    v.outputGain = outputGain;
    v.tubeAmount = tubeAmount;
    v.transAmount = transAmount;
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

template <typename Sample>
void VeltraneProcessor::updateMeters (const juce::AudioBuffer<Sample>& buffer, int nCh, MeterPair& rms,
                                      MeterPair& peak, std::array<double, 2>& meanSquare) noexcept
{
    const int n = buffer.getNumSamples();
    const double a = rmsCoefficient;
    for (int ch = 0; ch < juce::jmin (nCh, 2); ++ch)
    {
        const auto* d = buffer.getReadPointer (ch);
        double s = meanSquare[static_cast<size_t> (ch)];
        float blockPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const double x = static_cast<double> (d[i]);
            blockPeak = juce::jmax (blockPeak, static_cast<float> (std::abs (x)));
            s = x * x * a + (1.0 - a) * s;
        }
        meanSquare[static_cast<size_t> (ch)] = s;
        auto& p = peak[static_cast<size_t> (ch)];
        p.store (juce::jmax (p.load (std::memory_order_relaxed), blockPeak), std::memory_order_relaxed);
        rms[static_cast<size_t> (ch)].store (static_cast<float> (std::sqrt (s) * std::sqrt (2.0)), std::memory_order_relaxed);
    }
}

template <typename Sample>
void VeltraneProcessor::mixDryWet (juce::AudioBuffer<Sample>& buffer, const juce::AudioBuffer<Sample>& dry, int nCh, const BlockParams& p) noexcept
{
    const int n = buffer.getNumSamples();
    const Sample r = static_cast<Sample> (dbToGain (p.unityMode ? p.outputTrim - p.inputTrim : p.outputTrim));

    if (p.deltaMonitor)
    {
        // Only what the processing adds: the clipper's drive would swamp it, so take it out.
        const Sample k = p.clipBypass ? Sample (1) : static_cast<Sample> (1.0f / dbToGain (p.clipTone));
        int topology = 0;
        topology |= p.tubeBypass ? 1 : 0;
        topology |= p.transBypass ? 2 : 0;
        topology |= p.clipBypass ? 4 : 0;
        topology |= p.hysteresisBypass ? 8 : 0;
        topology |= p.lowShelfBypass ? 16 : 0;
        topology |= p.highShelfBypass ? 32 : 0;
        topology |= ! p.hpfBypass ? 64 : 0;
        topology |= ! p.lpfBypass ? 128 : 0;
        if (topology != deltaTopology)
        {
            deltaTopology = topology;
            deltaFade = 0.0f;
        }
        const float step = n > 1 ? (1.0f - deltaFade) / static_cast<float> (n - 1) : 0.0f;
        for (int ch = 0; ch < nCh; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            const auto* d = dry.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const auto w = static_cast<Sample> (deltaFade + static_cast<float> (i) * step);
                out[i] = (k * out[i] - r * d[i]) * w;
            }
        }
        deltaFade = 1.0f;
        dryWetSmoother.skip (n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto w = static_cast<Sample> (dryWetSmoother.getNextValue());
        for (int ch = 0; ch < nCh; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            out[i] = r * dry.getReadPointer (ch)[i] * (Sample (1) - w) + w * out[i];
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
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    const int nIn = getTotalNumInputChannels();
    const int nOut = getTotalNumOutputChannels();
    const int nCh = juce::jmin (nOut, 2, buffer.getNumChannels());

    if (nIn == 1 && nOut == 2 && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    for (int ch = juce::jmax (nIn, nCh); ch < juce::jmin (nOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);

    // Main bypass: a silent block at each toggle, then the input delayed by the reported latency.
    const bool bypassed = isOn (raw.bypass);
    if (bypassed != previousBypass)
    {
        previousBypass = bypassed;
        previousMask = -1;
        if (bypassed)
        {
            floatPath.bypassDelay.reset();
            doublePath.bypassDelay.reset();
        }
        else
        {
            chain.resetStageState();
            restartSignal();
            fadeCounter = 1;
        }
        buffer.clear();
        return;
    }
    if (bypassed)
    {
        if (factorIndex > 0)
            passThroughDelay (buffer, juce::jmin (nOut, buffer.getNumChannels()), path.bypassDelay);
        for (auto* pair : { &meters.inputRms, &meters.outputRms })
            for (auto& v : *pair)
                v.store (0.0f, std::memory_order_relaxed);
        return;
    }

    // Oversampling change: the new index's prepared oversamplers and design, constant reported
    // latency, four silent blocks.
    const int wanted = wantedFactorIndex();
    if (wanted != factorIndex)
    {
        factorIndex = wanted;
        selectOversamplers();
        const int latencyNow = factorIndex >= 1 ? chain.designedLatency (factorIndex) : 0;
        applyLatency (latencyNow);
        auto retimeDelays = [this] (auto& framePath)
        {
            framePath.alignDelay.setDelay (static_cast<float> (alignmentDelay));
            for (auto* d : { &framePath.bypassDelay, &framePath.idleDelay, &framePath.dryDelay })
                d->setDelay (static_cast<float> (reportedLatency));
        };
        retimeDelays (floatPath);
        retimeDelays (doublePath);
        chain.changeFactor (hostRate, factorIndex, preparedBlockSize);
        restartSignal();
        fadeCounter = 4;
        previousMask = -1;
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

    const int mask = computeTopologyMask();
    if (previousMask != -1 && mask != previousMask && fadeCounter == 0)
    {
        fadeCounter = 2;
        if (((mask ^ previousMask) & (4 | 16384)) != 0)
            chain.zeroClipperState();
    }
    previousMask = mask;

    updateHostRateFilters (p);

    // Fade counter: silent blocks, then one linear fade-in; counted in host blocks.
    FadeStep fade = FadeStep::none;
    if (fadeCounter > 0)
    {
        --fadeCounter;
        fade = fadeCounter > 0 ? FadeStep::silent : FadeStep::fadeIn;
    }

    // A host that overruns its announced block size still gets processed, in stretches of the
    // announced size that the oversamplers and the dry buffer were prepared for.
    GainMatcher::Events gainEvents;
    const int stretch = preparedBlockSize > 0 ? preparedBlockSize : n;
    if (n <= stretch)
        processStretch (buffer, path, p, nCh, fade, 0, n, gainEvents);
    else
        for (int start = 0; start < n; start += stretch)
        {
            juce::AudioBuffer<Sample> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin (stretch, n - start));
            processStretch (part, path, p, nCh, fade, start, n, gainEvents);
        }

    publishGainResults (gainEvents);
}

template <typename Sample>
void VeltraneProcessor::processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                                        FadeStep fade, int offset, int total, GainMatcher::Events& gainEvents) noexcept
{
    const int n = buffer.getNumSamples();

    // Input section: gain-matching measurements on the raw input, trim and polarity, input meters, dry capture.
    gainMatcher.measureInput (buffer, nCh, isOn (raw.loudnessMatch), isOn (raw.compensateGain), settings.referenceLevelDb(), gainEvents);
    inputGainSmoother.setTargetValue (static_cast<double> (dbToGain (p.inputTrim)));
    const double polarity = p.invertPolarity ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i)
    {
        const auto g = static_cast<Sample> (static_cast<float> (inputGainSmoother.getNextValue() * polarity));
        for (int ch = 0; ch < nCh; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }
    updateMeters (buffer, nCh, meters.inputRms, meters.inputPeak, inputMeanSquare);

    const bool captureDry = p.dryWet / 100.0f < 1.0f || p.deltaMonitor;
    if (captureDry)
    {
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

    // Stage section.
    const bool tubeActive = tubeModelLoaded && ! p.tubeBypass;
    const bool transActive = transModelLoaded && ! p.transBypass;
    const bool anyStageActive = tubeActive || transActive || ! p.clipBypass || ! p.lowShelfBypass || ! p.highShelfBypass;
    const auto amount = [] (float knob) { const float d = knob / 100.0f; return 0.99f * d * d + 0.01f; };
    const float tubeAmount = tubeActive ? amount (p.tubeDrive) : 0.0f;
    const float transAmount = transActive ? amount (p.transTolerance) : 0.0f;
    const float outputGain = dbToGain (p.unityMode ? p.outputTrim - p.inputTrim : p.outputTrim);
    dryWetSmoother.setTargetValue (p.dryWet / 100.0f);
    outputGainSmoother.setTargetValue (outputGain);

    if (anyStageActive)
    {
        outputGainSmoother.setCurrentAndTargetValue (outputGain);
        if (path.oversampler != nullptr)
        {
            juce::dsp::AudioBlock<Sample> hostBlock (buffer.getArrayOfWritePointers(), static_cast<size_t> (nCh), static_cast<size_t> (n));
            auto up = path.oversampler->processSamplesUp (hostBlock);
            const auto values = chainValues (p, outputGain, tubeAmount, transAmount);
            chain.processOversampledBlock (up, values);
            path.oversampler->processSamplesDown (hostBlock);
        }
        if (alignmentDelay > 0)
            passThroughDelay (buffer, nCh, path.alignDelay);
    }
    else
    {
        chain.setIdle (tubeAmount, transAmount, outputGain);
        for (int i = 0; i < n; ++i)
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

    if (fade == FadeStep::silent)
        buffer.clear();
    else if (fade == FadeStep::fadeIn)
        for (int ch = 0; ch < nCh; ++ch)
        {
            auto* d = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                d[i] *= static_cast<Sample> (static_cast<float> (offset + i + 1) / static_cast<float> (total));
        }

    runHostRateFilters (buffer, nCh, p, anyStageActive);
    runWow (buffer, nCh, p);

    if (captureDry)
        mixDryWet (buffer, path.dry, nCh, p);

    gainMatcher.measureOutput (buffer, nCh, gainEvents);

    updateMeters (buffer, nCh, meters.outputRms, meters.outputPeak, outputMeanSquare);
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
