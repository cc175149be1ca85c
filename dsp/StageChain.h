#pragma once

#include "dsp/AdaaCompensationFir.h"
#include "dsp/ChainBlockValues.h"
#include "dsp/MatchingDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

// The oversampled part of the wet path. The processor up-samples, hands each block to
// processOversampledBlock and down-samples again; everything between lives here.
class StageChain
{
public:
    StageChain();

    // Latency in host samples of the oversampled path at a factor index (0 at 1x). Also
    // designs that index's compensation filter, which the chain adopts when it runs there.
    int pathLatency (int factorIndex, int maxBlockSize);

    void prepareStages (double hostRate, int factorIndex, int maxBlockSize);

    // Run-time factor change: adopt the new index's design, re-time the ramps and clear
    // everything that a stale rate would make wrong.
    void changeFactor (double hostRate, int factorIndex, int maxBlockSize);

    template <typename Sample>
    void processOversampledBlock (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& values) noexcept;

    void resetStageState() noexcept;

    // With no stage active the frame skips the chain; the ramps jump to where they would rest.
    void setIdle (float tubeAmount, float transAmount, float outputGain) noexcept;

    // Clipper memories and its bypass matching delay, cleared when the clipper moves in or out.
    void zeroClipperState() noexcept;

    int getFactorIndex() const noexcept { return factorIndex; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    const AdaaCompensationFir::Design& getDesign() const noexcept { return design; }

    // Largest clipper gain reduction per channel since the editor last read it (linear).
    std::array<float, 2> clipGainReduction { 0.0f, 0.0f };

private:
    void retimeRamps() noexcept;
    void resetRampsToPrepared() noexcept;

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
    MatchingDelay<7> outputPad;

    juce::SmoothedValue<float> tubeAmountRamp, transAmountRamp, expansionRamp, hysteresisRamp, outputGainRamp;
    juce::SmoothedValue<double> clipPreGainRamp, clipPosGainRamp, clipNegGainRamp, clipNegCeilingRamp,
        clipPosThresholdRamp, clipNegThresholdRamp;
};
