#pragma once

#include "dsp/DryWetMixer.h"
#include "dsp/StageChain.h"
#include "dsp/WowModulator.h"
#include "models/ModelAssets.h"
#include "plugin/FrameTransitions.h"
#include "plugin/GainMatcher.h"
#include "plugin/LevelMeter.h"
#include "plugin/LinkRules.h"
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
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    StageChain& getStageChain() noexcept { return chain; }
    // Loaded flags per engine for the editor's mode choices; constant after construction.
    const ModelAssets& getModels() const noexcept { return models; }
    PresetManager& getPresetManager() noexcept { return presets; }
    const GainMatcher& getGainMatcher() const noexcept { return gainMatcher; }
    // Instances seed the wow randomly; a fixed seed makes renders repeat sample for sample.
    void setWowSeed (juce::int64 seed) noexcept { wow.setSeed (seed); }
    bool isLoadingState() const noexcept { return loadingState.load(); }
    int getFactorIndex() const noexcept { return factorIndex; }
    int getSampleRateClass() const noexcept { return sampleRateClass; }

    ProcessorSettings settings;

    // What the editor's meters show (see LevelMeter).
    struct Meters
    {
        LevelMeter::Pair inputRms {}, outputRms {}, inputPeak {}, outputPeak {};
    } meters;

    // Which stages have the models they need; filled by the model loading.
    bool tubeModelLoaded = false;
    bool transModelLoaded = false;

private:
    static constexpr int numFactors = 3;

    template <typename Sample>
    struct FramePath
    {
        using Delay = juce::dsp::DelayLine<Sample, juce::dsp::DelayLineInterpolationTypes::Linear>;
        // One oversampler per factor index, built at preparation for the announced block size;
        // a factor change only selects another one, so the audio thread never builds one.
        std::array<std::unique_ptr<juce::dsp::Oversampling<Sample>>, numFactors> oversamplers;
        juce::dsp::Oversampling<Sample>* oversampler = nullptr;
        Delay bypassDelay { 8192 }, idleDelay { 8192 }, dryDelay { 8192 }, alignDelay { 64 };
        juce::AudioBuffer<Sample> dry;
    };

    struct BlockParams;
    // What the stage section does with one stretch.
    struct StageSetup
    {
        bool anyActive = false;
        float tubeAmount = 0.0f, transAmount = 0.0f; // 0 while a stage is out
        float outputGain = 1.0f;
    };
    // Where a stretch lies in its host block, for the fade-in.
    struct FadeSpan
    {
        FrameTransitions::Fade fade = FrameTransitions::Fade::none;
        int offset = 0, total = 0;
    };

    // The frame, in the order it runs.
    template <typename Sample>
    void processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path);
    template <typename Sample>
    int routeChannels (juce::AudioBuffer<Sample>& buffer) noexcept;
    // True when the bypass takes the block (a muted toggle, or the delayed input).
    template <typename Sample>
    bool runMainBypass (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path);
    // True when the block saw a factor change (it is muted then).
    bool changeFactorIfWanted();
    // A host that overruns its announced block size still gets processed, in stretches of the
    // announced size that the oversamplers and the dry buffer were prepared for.
    template <typename Sample>
    void processInStretches (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                             FrameTransitions::Fade fade, GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                         const FadeSpan& fade, GainMatcher::Events& gainEvents) noexcept;

    // Input section: measurements on the raw input, trim and polarity, meters, dry copy.
    template <typename Sample>
    void runInputSection (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                          GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void applyInputTrim (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p) noexcept;
    template <typename Sample>
    void captureDry (const juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh) noexcept;

    // Stage section: the oversampled chain, or with every stage out only the output gain.
    StageSetup stageSetup (const BlockParams& p) const noexcept;
    template <typename Sample>
    void runStages (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh, const StageSetup& s) noexcept;
    template <typename Sample>
    void runIdle (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, int nCh, const StageSetup& s) noexcept;

    template <typename Sample>
    void passThroughDelay (juce::AudioBuffer<Sample>& buffer, int channels, typename FramePath<Sample>::Delay& delay);

    // Host-rate filters and wow: the frame decides when they run, the stages what they do.
    void updateHostRateFilters (const BlockParams& p) noexcept;
    template <typename Sample>
    void runHostRateFilters (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p, bool anyStageActive) noexcept;
    template <typename Sample>
    void runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p) noexcept;
    DryWetMixer::BlockValues mixValues (const BlockParams& p, float outputGain) const noexcept;

    // Audio thread: hands finished gain measurements over through atomics.
    void publishGainResults (const GainMatcher::Events& events) noexcept;
    // Message thread (gainResultTimer): applies them to the parameters, as an undoable,
    // host-notified change.
    void applyGainResults();
    void setParameterReal (const char* id, float realValue);

    void handModelsToStages();
    int wantedFactorIndex() const noexcept;
    void createOversamplers (size_t capacity);
    // Makes the oversamplers of the current factor index current, with cleared filter memory.
    void selectOversamplers() noexcept;
    // Delay lines prepared for the block size, set to the latencies, cleared.
    void prepareFramePaths();
    template <typename Sample>
    void setPathDelays (FramePath<Sample>& path) noexcept;
    // Where the frame starts the signal again (main bypass released, factor change, bad
    // input): oversamplers, frame delay lines, host-rate filters and wow carry nothing over.
    void restartSignal() noexcept;
    // After a block with NaN or infinite input: every state back to where preparation leaves
    // it, measurements in progress started again, the next block fading in.
    void restartAfterNonFiniteInput() noexcept;
    void applyLatency (int newReportedLatency);
    void readBlockParams (BlockParams& p) const noexcept;
    static int topologyOf (const BlockParams& p) noexcept;
    ChainBlockValues chainValues (const BlockParams& p, const StageSetup& s) const noexcept;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> loadingState { false };
    juce::SpinLock stateLock;
    LinkRules links { parameters, loadingState };

    StageChain chain;
    // Every model document, loaded once at construction; the chain runs the stages on them.
    ModelAssets models;
    WowModulator wow;
    FramePath<float> floatPath;
    FramePath<double> doublePath;

    double hostRate = 0.0;
    int preparedBlockSize = 0;
    int factorIndex = 1;
    int sampleRateClass = 0;
    int maxPathLatency = 0;
    int reportedLatency = 0;
    int alignmentDelay = 0;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoother { 1.0 };
    juce::SmoothedValue<float> outputGainSmoother { 1.0f };

    FrameTransitions transitions;
    LevelMeter inputMeter { meters.inputRms, meters.inputPeak };
    LevelMeter outputMeter { meters.outputRms, meters.outputPeak };
    DryWetMixer mixer;

    GainMatcher gainMatcher;

    // Finished gain measurements on their way to the message thread (written by the audio
    // thread, taken by gainResultTimer). A flag is set after its value. A failed measurement
    // (below the floor) only switches itself off.
    struct PendingGainResults
    {
        std::atomic<bool> compensateReady { false }, loudnessReady { false };
        std::atomic<bool> compensateFailed { false }, loudnessFailed { false };
        std::atomic<float> compensateTargetDb { 0.0f }, loudnessDb { 0.0f };
    } pendingGain;

    class GainResultTimer : public juce::Timer
    {
    public:
        explicit GainResultTimer (VeltraneProcessor& p) : owner (p) {}
        void timerCallback() override { owner.applyGainResults(); }

    private:
        VeltraneProcessor& owner;
    };
    static constexpr int gainResultPollMs = 20;
    GainResultTimer gainResultTimer { *this };
    PresetManager presets { parameters, settings, loadingState, links, alive };

    // Cached raw values (real units), read without locks on the audio thread.
    struct Raw
    {
        std::atomic<float>* inputTrim; std::atomic<float>* invertPolarity; std::atomic<float>* tubeDrive;
        std::atomic<float>* transTolerance; std::atomic<float>* analogExpansion; std::atomic<float>* analogExpansionMS;
        std::atomic<float>* hysteresis; std::atomic<float>* lpfResonance; std::atomic<float>* hpfResonance;
        std::atomic<float>* dryWet; std::atomic<float>* hysteresisBloom; std::atomic<float>* hystSubLPF;
        std::atomic<float>* deltaMonitor; std::atomic<float>* outputTrim; std::atomic<float>* unityMode;
        std::atomic<float>* lpfBypass; std::atomic<float>* hpfBypass; std::atomic<float>* hpfTight;
        std::atomic<float>* clipperPos; std::atomic<float>* transPattern; std::atomic<float>* loudnessMatch;
        std::atomic<float>* compensateGain; std::atomic<float>* standardMode; std::atomic<float>* analogClipCeil;
        std::atomic<float>* tubeBypass; std::atomic<float>* transBypass; std::atomic<float>* clipBypass;
        std::atomic<float>* hysteresisBypass; std::atomic<float>* lowShelfBypass; std::atomic<float>* highShelfBypass;
        std::atomic<float>* bypass; std::atomic<float>* analogClipChar; std::atomic<float>* oversample;
        std::atomic<float>* analogClipTone; std::atomic<float>* clipSymmetry; std::atomic<float>* clipPostOutput;
        std::atomic<float>* lpfScale; std::atomic<float>* amplitudeLfo; std::atomic<float>* lowShelfGain;
        std::atomic<float>* highShelfGain; std::atomic<float>* lowShelfPreTrans; std::atomic<float>* highShelfPreTrans;
        std::atomic<float>* modelMode; std::atomic<float>* expansionBypass;
    } raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneProcessor)
};
