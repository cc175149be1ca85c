#pragma once

#include "dsp/DryWetMixer.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/NonBlocking.h"
#include "dsp/StageChain.h"
#include "dsp/WowModulator.h"
#include "models/ModelAssets.h"
#include "plugin/FrameDelay.h"
#include "plugin/FrameTransitions.h"
#include "plugin/BlockParameters.h"
#include "plugin/BlockValues.h"
#include "plugin/GainMatcher.h"
#include "plugin/GainResultHandOff.h"
#include "plugin/LatencyHandOff.h"
#include "plugin/LevelMeter.h"
#include "plugin/LinkRules.h"
#include "plugin/MessageThreadPause.h"
#include "plugin/PresetManager.h"
#include "plugin/ProcessorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

class VeltraneProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener
{
public:
    VeltraneProcessor();
    ~VeltraneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) VELTRANE_NONBLOCKING override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) VELTRANE_NONBLOCKING override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // The host's programs are "Factory Default" and the factory presets (see PresetManager).
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    StageChain& getStageChain() noexcept { return chain; }
    // Every model document; the editor asks which engines loaded for its mode choices.
    const ModelAssets& getModels() const noexcept { return models; }
    PresetManager& getPresetManager() noexcept { return presets; }
    const GainMatcher& getGainMatcher() const noexcept { return gainMatcher; }
    // Instances seed the wow randomly; a fixed seed makes renders repeat sample for sample.
    void setWowSeed (juce::int64 seed) noexcept { wow.setSeed (seed); }
    // The oversampling the audio thread runs (the editor reads it while audio runs).
    int getFactorIndex() const noexcept { return publishedFactorIndex.load (std::memory_order_relaxed); }

private:
    // The first member, so the last to go: the destructor engages it and every other member
    // is destroyed with the message thread parked.
    MessageThreadPause teardownPause;

public:
    ProcessorSettings settings;

    // What the editor's meters show (see LevelMeter).
    struct Meters
    {
        LevelMeter::Pair inputRms {}, outputRms {}, inputPeak {}, outputPeak {};
    } meters;

    // Which stages have the models they need: set at construction from the loaded models
    // (tests clear them to run a stage without its colour).
    bool tubeModelLoaded = false;
    bool transModelLoaded = false;

private:
    static constexpr int numFactors = 3;

    template <typename Sample>
    struct FramePath
    {
        using Delay = FrameDelay<Sample>;
        // One oversampler per factor index, built at preparation for the announced block size;
        // a factor change only selects another one, so the audio thread never builds one.
        std::array<std::unique_ptr<HalfBandOversampler<Sample>>, numFactors> oversamplers;
        HalfBandOversampler<Sample>* oversampler = nullptr;
        Delay bypassDelay { 8192 }, idleDelay { 8192 }, dryDelay { 8192 }, alignDelay { 64 };
        juce::AudioBuffer<Sample> dry;
        // The input delayed by the reported latency: what the bypass lets through.
        juce::AudioBuffer<Sample> bypassed;
    };

    // The frame, in the order it runs.
    template <typename Sample>
    void processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path);
    template <typename Sample>
    int routeChannels (juce::AudioBuffer<Sample>& buffer) noexcept;
    // Samples [from, to) of the block, in stretches no longer than the announced block size
    // (what the oversamplers and buffers were prepared for) that end where a transition falls
    // due, so a switch lands on the same sample whatever the host's blocks.
    template <typename Sample>
    void processRange (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, int from, int to,
                       GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void delayForBypass (const juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh) noexcept;
    // The parameters asked for run from here; `changedBits` of the topology changed with them.
    void takeParameters (int changedBits) noexcept;
    // The oversampling factor the parameters ask for becomes current (the output is shut).
    void changeFactor();

    // Input section: measurements on the raw input, trim and polarity, meters, dry copy.
    template <typename Sample>
    void runInputSection (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh,
                          GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void applyInputTrim (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p) noexcept;
    template <typename Sample>
    void captureDry (const juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh) noexcept;

    // Stage section: the oversampled chain, or with every stage out only the output gain.
    template <typename Sample>
    void runStages (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParameters& p, int nCh, const BlockValues::StageSetup& s) noexcept;
    template <typename Sample>
    void runIdle (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, const BlockValues::StageSetup& s) noexcept;

    template <typename Sample>
    void passThroughDelay (juce::AudioBuffer<Sample>& buffer, int channels, typename FramePath<Sample>::Delay& delay);

    // Host-rate filters and wow: the frame decides when they run, the stages what they do.
    void updateHostRateFilters (const BlockParameters& p) noexcept;
    template <typename Sample>
    void runHostRateFilters (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p, bool anyStageActive) noexcept;
    template <typename Sample>
    void runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParameters& p) noexcept;

    void handModelsToStages();
    int wantedFactorIndex (const BlockParameters& p) const noexcept;
    void createOversamplers (size_t capacity);
    // Makes the oversamplers of the current factor index current, with cleared filter memory.
    void selectOversamplers() noexcept;
    // Delay lines prepared for the block size, set to the latencies, cleared.
    void prepareFramePaths();
    template <typename Sample>
    void setPathDelays (FramePath<Sample>& path) noexcept;
    // Where the frame starts the signal again (factor change, bad input): oversamplers, frame
    // delay lines, host-rate filters and wow carry nothing over.
    void restartSignal() noexcept;
    // The same but for the bypass delay, which sounds while the chain starts again after a
    // bypass.
    void restartWetSignal() noexcept;
    // After a block with NaN or infinite input: every state back to where preparation leaves
    // it, measurements in progress started again, the output opening as after preparation.
    void restartAfterNonFiniteInput() noexcept;
    // The latency the frame runs at, for the factor index; the host hears of it through
    // latencyHandOff.
    void applyLatency (int latencyOfCurrentIndex) noexcept;

    juce::UndoManager undoManager;
    // The host state's root element.
    inline static const juce::Identifier stateType { "Parameters" };
    juce::ValueTree stateFromParameterValues() const;
    // The LV2 wrapper tells its host only of values that change; after a restore every value
    // is sent, so the host does not go on showing its own idea of one the restore left as it was.
    void tellLv2HostEveryValue();

    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> loadingState { false };
    juce::SpinLock stateLock;
    LinkRules links { parameters, loadingState };
    BlockParameters::Source blockSource { parameters };
    GainResultHandOff gainResults { parameters };
    LatencyHandOff latencyHandOff { *this };

    StageChain chain;
    // Every model document, loaded once at construction; the chain runs the stages on them.
    ModelAssets models;
    WowModulator wow;
    FramePath<float> floatPath;
    FramePath<double> doublePath;

    double hostRate = 0.0;
    int preparedBlockSize = 0;
    int factorIndex = 1; // the audio thread's own; published for the editor below
    std::atomic<int> publishedFactorIndex { 1 };
    int maxPathLatency = 0;
    int reportedLatency = 0;
    int alignmentDelay = 0;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoother { 1.0 };
    // The input polarity, turning from one sign to the other.
    FadeEnvelope polarityTurn;
    double polarityFrom = 1.0, polarityTo = 1.0;
    juce::SmoothedValue<float> outputGainSmoother { 1.0f };

    FrameTransitions transitions;
    // The parameters of the block (`asked`) and those the frame runs (`heard`): they differ
    // while an old topology fades out.
    BlockParameters asked, heard;
    LevelMeter inputMeter { meters.inputRms, meters.inputPeak };
    LevelMeter outputMeter { meters.outputRms, meters.outputPeak };
    DryWetMixer mixer;

    GainMatcher gainMatcher;

    PresetManager presets { parameters, settings, loadingState, links, alive };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneProcessor)
};
