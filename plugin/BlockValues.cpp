/*
 * Translates one block's parameters and settings into the plain values the processing takes.
 * stages() has to run before chain(), which copies its amounts and output gain, while mix() takes
 * its dry gain from the caller. topology() packs the switches into one int that can be compared
 * between blocks, and mix() calls it again to pick out the bits it needs.
 */
#include "plugin/BlockValues.h"

#include "dsp/AnalogClipper.h"
#include "dsp/DryWet.h"
#include "plugin/TopologyBits.h"

#include <utility>

namespace BlockValues
{
namespace
{
// A level of -100 dB or less becomes a gain of exactly 0.
float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db, -100.0f); }
} // namespace

int topology (const BlockParameters& p) noexcept
{
    using namespace TopologyBits;
    // The two pass filters are negated: their bits are set while the filter runs, whereas the
    // other bypass bits are set while the stage is out.
    const std::pair<bool, int> switches[] = {
        { p.tubeBypass, tubeOut }, { p.transBypass, transformerOut }, { p.clipBypass, clipperOut },
        { p.hysteresisBypass, hysteresisOut }, { p.lowShelfBypass, lowShelfOut }, { p.highShelfBypass, highShelfOut },
        { ! p.lpfBypass, lowPassIn }, { ! p.hpfBypass, highPassIn }, { p.hpfTight, highPassTight },
        { p.clipperPos, clipperAfterHighPass }, { p.transPattern, transformerPatternB }, { p.standardMode, standardMode },
        { p.analogExpansionMS, expansionMidSide }, { p.clipPostOutput, clipperPostOutput }, { p.invertPolarity, polarityInverted },
        { p.deltaMonitor, deltaMonitor }, { p.lowShelfPreTrans, lowShelfPreTransformer }, { p.highShelfPreTrans, highShelfPreTransformer },
    };
    // The model mode is a number, not a switch, so it gets a field of its own. Masking before the
    // shift keeps a larger value from spilling into neighbouring bits.
    int bits = (p.modelMode & modelModeBits) << modelModeShift;
    for (const auto& [on, bit] : switches)
        if (on)
            bits |= bit;
    return bits;
}

StageSetup stages (const BlockParameters& p, bool tubeModelLoaded, bool transModelLoaded) noexcept
{
    const bool tubeActive = tubeModelLoaded && ! p.tubeBypass;
    const bool transActive = transModelLoaded && ! p.transBypass;
    // How much of a stage's colour the knob asks for: never quite none while the stage is in.
    const auto amount = [] (float knob) { const float d = knob / 100.0f; return 0.99f * d * d + 0.01f; };
    StageSetup s;
    // The tube and transformer count only when their model is loaded as well. Expansion,
    // hysteresis and the pass filters have no say here.
    s.anyActive = tubeActive || transActive || ! p.clipBypass || ! p.lowShelfBypass || ! p.highShelfBypass;
    // A knob at 0 gives 0.01, at 50 gives 0.99 * 0.25 + 0.01 = 0.2575 and at 100 gives 1, so an
    // amount of exactly 0 marks a stage that is bypassed or has no model.
    s.tubeAmount = tubeActive ? amount (p.tubeDrive) : 0.0f;
    s.transAmount = transActive ? amount (p.transTolerance) : 0.0f;
    // Unity mode takes the input trim back at the output: an input trim of +6 dB and an output
    // trim of +2 dB give 2 - 6 = -4 dB.
    s.outputGain = dbToGain (p.unityMode ? p.outputTrim - p.inputTrim : p.outputTrim);
    return s;
}

ChainBlockValues chain (const BlockParameters& p, const StageSetup& s, const ProcessorSettings& settings, bool offline) noexcept
{
    ChainBlockValues v;
    v.outputGain = s.outputGain;
    v.tubeAmount = s.tubeAmount;
    v.transAmount = s.transAmount;
    v.tubeDrive = p.tubeDrive / 100.0f;
    v.transTolerance = p.transTolerance / 100.0f;
    v.transPatternB = p.transPattern;
    v.expansionTarget = settings.muteExpansion.load() || p.expansionBypass ? 0.0f : p.analogExpansion / 100.0f;
    v.midSide = p.analogExpansionMS;
    v.standardMode = p.standardMode;
    v.referenceGain = settings.referenceLevelGain();
    v.uncompensable = DryWet::hasDry (p.dryWet) || p.deltaMonitor;
    v.hysteresis = p.hysteresis;
    v.muteHysteresis = settings.muteHyst.load();
    v.hysteresisBloom = p.hysteresisBloom;
    v.muteBloom = settings.muteBloom.load();
    v.hystSubLpfOrder = p.hystSubLPF;
    v.hysteresisOn = ! p.hysteresisBypass;
    v.transBypass = p.transBypass;
    v.clipCeiling = p.analogClipCeil;
    // This mute is settled here by zeroing the value. The mutes for hysteresis, bloom and clip
    // symmetry travel as flags beside their untouched values, so the receiver has to apply those.
    v.clipCharacter = settings.muteClipCh.load() ? 0.0f : p.analogClipChar;
    v.clipDriveDb = p.analogClipTone;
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
    v.offline = offline;
    v.bounceModel = settings.bounceModel.load();
    return v;
}

DryWetMixer::BlockValues mix (const BlockParameters& p, float outputGain) noexcept
{
    DryWetMixer::BlockValues v;
    v.wet = p.dryWet / 100.0f;
    // hasDry() takes the knob value itself, not the fraction stored in wet; chain() passes it the
    // same way.
    v.dryInMix = DryWet::hasDry (p.dryWet);
    v.dryGain = outputGain;
    v.deltaMonitor = p.deltaMonitor;
    // The delta shows only what the processing adds: the clipper's drive would swamp it.
    v.deltaWetGain = p.clipBypass ? 1.0f : AnalogClipper::driveCompensation (p.analogClipTone);
    // Only the bits inside the mask are handed on, so a change of any other switch leaves this
    // value as it was.
    v.deltaTopology = topology (p) & TopologyBits::deltaMonitorFade;
    return v;
}
} // namespace BlockValues
