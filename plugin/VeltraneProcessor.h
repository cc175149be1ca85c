#pragma once

#include "dsp/StageChain.h"
#include "models/ModelAssets.h"
#include "dsp/WowModulator.h"
#include "plugin/GainMatcher.h"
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

    // Written by the audio thread, read (and peaks taken with exchange (0)) by the editor's timer.
    // Relaxed atomics: no ordering is needed, only whole values.
    using MeterPair = std::array<std::atomic<float>, 2>;
    struct Meters
    {
        MeterPair inputRms {}, outputRms {}, inputPeak {}, outputPeak {};
    } meters;

    // Which stages have the models they need; filled by the model loading.
    bool tubeModelLoaded = false;
    bool transModelLoaded = false;

    // Bit set of the switches whose change needs a muted block; exposed for tests.
    int computeTopologyMask() const noexcept;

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

    // What the fade counter does to the block being processed.
    enum class FadeStep { none, silent, fadeIn };

    template <typename Sample>
    void processFrame (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path);
    // The audio work of the frame on a stretch of the block no longer than the announced size;
    // `offset` and `total` place it in the host's block (for the fade-in).
    template <typename Sample>
    void processStretch (juce::AudioBuffer<Sample>& buffer, FramePath<Sample>& path, const BlockParams& p, int nCh,
                         FadeStep fade, int offset, int total, GainMatcher::Events& gainEvents) noexcept;
    template <typename Sample>
    void passThroughDelay (juce::AudioBuffer<Sample>& buffer, int channels, typename FramePath<Sample>::Delay& delay);
    template <typename Sample>
    void updateMeters (const juce::AudioBuffer<Sample>& buffer, int nCh, MeterPair& rms, MeterPair& peak, std::array<double, 2>& meanSquare) noexcept;
    template <typename Sample>
    void mixDryWet (juce::AudioBuffer<Sample>& buffer, const juce::AudioBuffer<Sample>& dry, int nCh, const BlockParams& p) noexcept;

    // Host-rate filters and wow: the frame decides when they run, the stages what they do.
    void updateHostRateFilters (const BlockParams& p) noexcept;
    template <typename Sample>
    void runHostRateFilters (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p, bool anyStageActive) noexcept;
    template <typename Sample>
    void runWow (juce::AudioBuffer<Sample>& buffer, int nCh, const BlockParams& p) noexcept;

    // Audio thread: hands finished gain measurements over through atomics.
    void publishGainResults (const GainMatcher::Events& events) noexcept;
    // Message thread (gainResultTimer): applies them to the parameters, as an undoable,
    // host-notified change.
    void applyGainResults();
    void setParameterReal (const char* id, float realValue);

    int wantedFactorIndex() const noexcept;
    void createOversamplers (size_t capacity);
    // Makes the oversamplers of the current factor index current, with cleared filter memory.
    void selectOversamplers() noexcept;
    // Where the frame starts the signal again (main bypass released, factor change, bad
    // input): oversamplers, frame delay lines, host-rate filters and wow carry nothing over.
    void restartSignal() noexcept;
    // After a block with NaN or infinite input: every state back to where preparation leaves
    // it, measurements in progress started again, the next block fading in.
    void restartAfterNonFiniteInput() noexcept;
    void applyLatency (int newReportedLatency);
    void readBlockParams (BlockParams& p) const noexcept;
    ChainBlockValues chainValues (const BlockParams& p, float outputGain, float tubeAmount, float transAmount) const noexcept;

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
    juce::SmoothedValue<float> dryWetSmoother { 1.0f }, outputGainSmoother { 1.0f };

    bool previousBypass = true;
    int previousMask = -1;
    int fadeCounter = 0;

    double rmsCoefficient = 0.0;
    std::array<double, 2> inputMeanSquare {}, outputMeanSquare {};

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

    float deltaFade = 1.0f;
    int deltaTopology = -1;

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
