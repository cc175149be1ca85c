/*
 * Turns one block's parameters into the packed switch bits, the stage amounts and gain, and the
 * value sets for the chain and the dry/wet mixer. The functions keep no state between calls. The
 * stage setup has to be worked out first, because the chain's values copy its gain and amounts;
 * the mix works out the switch bits again for itself.
 */
#include "plugin/BlockValues.h"

#include "dsp/AnalogClipper.h"
#include "dsp/DryWet.h"
#include "plugin/TopologyBits.h"

#include <type_traits>
#include <utility>

namespace BlockValues
{
namespace
{
// At or below -100 dB the gain is exactly 0, not merely very small.
float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db, -100.0f); }

// Each parameter's range, from the parameter table.
struct Range
{
    float low, high;
};
namespace range
{
// Only the chain's parameters read theirs.
#define VELTRANE_PARAMETER_RANGE(id, name, kind, low, high, ...) [[maybe_unused]] constexpr Range id { static_cast<float> (low), static_cast<float> (high) };
VELTRANE_PARAMETERS (VELTRANE_PARAMETER_RANGE)
#undef VELTRANE_PARAMETER_RANGE
} // namespace range

// The units a stage takes a parameter in (VELTRANE_CHAIN_PARAMETERS).
template <typename Value>
constexpr Value asIs (Value value, Range) noexcept
{
    return value;
}
// Maps low..high to 0..1 without clamping: in a range of -10 to 10, a value of 5 gives 0.75. The
// two ends must differ, or this divides by zero.
constexpr float fraction (float value, Range r) noexcept { return (value - r.low) / (r.high - r.low); }
} // namespace

int topology (const BlockParameters& p) noexcept
{
    using namespace TopologyBits;
    // A set bit doesn't always mean bypassed: the low-pass and high-pass switches are inverted, so
    // theirs are set while the filter is in.
    const std::pair<bool, int> switches[] = {
        { p.tubeBypass, tubeOut },
        { p.transBypass, transformerOut },
        { p.clipBypass, clipperOut },
        { p.hysteresisBypass, hysteresisOut },
        { p.lowShelfBypass, lowShelfOut },
        { p.highShelfBypass, highShelfOut },
        { ! p.lpfBypass, lowPassIn },
        { ! p.hpfBypass, highPassIn },
        { p.hpfTight, highPassTight },
        { p.clipperPos, clipperAfterHighPass },
        { p.transPattern, transformerPatternB },
        { p.standardMode, standardMode },
        { p.analogExpansionMS, expansionMidSide },
        { p.clipPostOutput, clipperPostOutput },
        { p.invertPolarity, polarityInverted },
        { p.deltaMonitor, deltaMonitor },
        { p.lowShelfPreTrans, lowShelfPreTransformer },
        { p.highShelfPreTrans, highShelfPreTransformer },
    };
    // Masked before the shift, so no model index can reach bits outside its own field.
    int bits = (p.modelMode & modelModeBits) << modelModeShift;
    for (const auto& [on, bit] : switches)
        if (on)
            bits |= bit;
    return bits;
}

StageSetup stages (const BlockParameters& p, bool tubeModelLoaded, bool transModelLoaded) noexcept
{
    // A stage without a loaded model counts as out even when its bypass is off, so its amount
    // below is 0.
    const bool tubeActive = tubeModelLoaded && ! p.tubeBypass;
    const bool transActive = transModelLoaded && ! p.transBypass;
    // How much of a stage's colour the knob asks for: never quite none while the stage is in.
    const auto amount = [] (float travel) { return 0.99f * travel * travel + 0.01f; };
    StageSetup s;
    s.anyActive = tubeActive || transActive || ! p.clipBypass || ! p.lowShelfBypass || ! p.highShelfBypass;
    // Half travel gives 0.99 * 0.25 + 0.01 = 0.2575, and zero travel still gives 0.01; exactly 0
    // is left to mean that the stage is out.
    s.tubeAmount = tubeActive ? amount (fraction (p.tubeDrive, range::tubeDrive)) : 0.0f;
    s.transAmount = transActive ? amount (fraction (p.transTolerance, range::transTolerance)) : 0.0f;
    // Unity mode takes the input trim back out: +6 dB in with 0 dB out gives -6 dB, a gain of
    // about 0.5.
    s.outputGain = dbToGain (p.unityMode ? p.outputTrim - p.inputTrim : p.outputTrim);
    return s;
}

ChainBlockValues chain (const BlockParameters& p, const StageSetup& s, const ProcessorSettings& settings, bool offline) noexcept
{
    ChainBlockValues v;
// The assertion demands the exact type, so a float can't silently become an int or a bool on its
// way into the chain.
#define VELTRANE_CHAIN_PARAMETER(type, id, unit)                                                                   \
    static_assert (std::is_same_v<type, decltype (unit (p.id, range::id))>, #id ": the chain takes another type"); \
    v.id = unit (p.id, range::id);
    VELTRANE_CHAIN_PARAMETERS (VELTRANE_CHAIN_PARAMETER)
#undef VELTRANE_CHAIN_PARAMETER
#define VELTRANE_CHAIN_SETTING(type, key)                                                                        \
    static_assert (std::is_same_v<type, decltype (settings.key.load())>, #key ": the chain takes another type"); \
    v.key = settings.key.load();
    VELTRANE_CHAIN_SETTINGS (VELTRANE_CHAIN_SETTING)
#undef VELTRANE_CHAIN_SETTING

    v.outputGain = s.outputGain;
    v.tubeAmount = s.tubeAmount;
    v.transAmount = s.transAmount;
    v.referenceGain = settings.referenceLevelGain();
    v.uncompensable = DryWet::hasDry (p.dryWet) || p.deltaMonitor;
    v.offline = offline;
    return v;
}

DryWetMixer::BlockValues mix (const BlockParameters& p, float outputGain) noexcept
{
    DryWetMixer::BlockValues v;
    v.dryWet = fraction (p.dryWet, range::dryWet);
    // Tested on the knob's own value, not on the fraction above.
    v.dryInMix = DryWet::hasDry (p.dryWet);
    v.dryGain = outputGain;
    v.deltaMonitor = p.deltaMonitor;
    // The delta shows only what the processing adds: the clipper's drive would swamp it.
    v.deltaWetGain = p.clipBypass ? 1.0f : AnalogClipper::driveCompensation (p.analogClipTone);
    // Switches outside this mask leave the value unchanged when they flip.
    v.deltaTopology = topology (p) & TopologyBits::deltaMonitorFade;
    return v;
}
} // namespace BlockValues
