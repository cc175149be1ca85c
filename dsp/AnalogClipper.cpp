/*
 * Clips a signal against a positive ceiling normalised to 1, with its own threshold and ceiling
 * for the negative half, and glides between settings. computeTargets turns knob values into gains
 * and curve points, setTargets aims the ramps at them, and advanceRamps copies one step of each
 * ramp into the plain values that shape reads. shape applies the pre-gain, then evaluates the
 * curve directly or divides the change in its antiderivative by the change in input, with the last
 * input remembered per position and channel. A curve counter tells it whether a remembered
 * antiderivative still fits.
 */
#include "dsp/AnalogClipper.h"

#include "dsp/RampTime.h"
#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace
{
// Must equal the threshold defaults of Shape, which setIdle copies into shapeNow. Character 0
// gives nearly the same value, 10^-0.3 = 0.50119.
constexpr double restingThreshold = 0.501;
constexpr double knee = 1e-10;
// With F near 0.5, rounding of about 1e-16 divided by a step of 1e-5 already grows to about 1e-11;
// smaller steps would amplify it further.
constexpr double adaaMinStep = 1e-5;

// Below both knees the curve is y = x and its antiderivative x * x / 2.
inline bool linear (double x, const AnalogClipper::Shape& s) noexcept
{
    // The bounds must match the branches in transfer and antiderivative, because shape uses this
    // test to skip the antiderivative call.
    return x >= 0.0 ? x <= s.positiveThreshold : -x <= s.negativeThreshold;
}

double lncosh (double z) noexcept
{
    // cosh overflows a double a little above 710. Past 20 the dropped term ln(1 + e^-2a) is below
    // 1e-17, so a - ln 2 loses nothing to rounding.
    const double a = std::abs (z);
    return a > 20.0 ? a - 0.6931471805599453 : std::log (std::cosh (z));
}

} // namespace

AnalogClipper::Targets AnalogClipper::computeTargets (float ceilingParam, float driveDb, float character, float symmetry, bool biasMode) noexcept
{
    const double ceilingDb = 0.12 * (double) ceilingParam - 12.0;
    const double ceilingGain = ceilingDb <= -100.0 ? 0.0 : std::pow (10.0, ceilingDb / 20.0);
    const double driveGain = std::pow (10.0, (double) driveDb / 20.0);
    const double depthDb = (1.0 - (double) character / 10.0) * 6.0;
    // Character 5 gives a depth of 3 dB and a threshold of 0.708; character 10 gives 1.0, where
    // the knee has no width left.
    const double threshold = depthDb < 0.01 ? 1.0 : std::pow (10.0, -depthDb * 0.05);
    // 1.1f - 1.0f: the asymmetry range as the single-precision knob law has it.
    const double asymmetry = 1.0 + ((double) symmetry / 100.0) * 0.100000024;

    Targets t;
    // Dividing by the ceiling maps it to 1 for the curve, and the output gain maps it back.
    // Ceiling 50 is -6 dB (0.501), so 6 dB of drive (1.995) gives a pre-gain of 3.98.
    t.preGain = ceilingGain > 0.0 ? driveGain / ceilingGain : driveGain;
    t.positiveOutputGain = ceilingGain;
    t.positiveThreshold = threshold;

    if (biasMode)
    {
        t.negativeOutputGain = ceilingGain / asymmetry;
        t.negativeCeiling = 1.0;
        t.negativeThreshold = threshold;
    }
    else
    {
        t.negativeOutputGain = ceilingGain;
        t.negativeCeiling = 1.0 / asymmetry;
        // At symmetry 100 the negative ceiling is about 0.909. Without the clamp a threshold of
        // 1.0 would lie beyond it and the knee width would be negative.
        t.negativeThreshold = std::min (threshold, 1.0 / asymmetry);
    }
    return t;
}

double AnalogClipper::transfer (double x, const Shape& s) noexcept
{
    if (x >= 0.0)
    {
        const double tp = s.positiveThreshold;
        if (x <= tp)
            return x;
        const double e = 1.0 - tp;
        // Scaling tanh by e both inside and outside gives slope 1 at the threshold, so the knee
        // joins the line without a corner and levels off at tp + e = 1.
        return e < knee ? 1.0 : tp + e * std::tanh ((x - tp) / e);
    }

    const double tn = s.negativeThreshold;
    if (-x <= tn)
        return x;
    const double d = s.negativeCeiling - tn;
    return d < knee ? -s.negativeCeiling : -(tn + d * std::tanh ((-x - tn) / d));
}

double AnalogClipper::antiderivative (double x, const Shape& s) noexcept
{
    if (x >= 0.0)
    {
        const double tp = s.positiveThreshold;
        if (x <= tp)
            return 0.5 * x * x;
        const double e = 1.0 - tp;
        if (e < knee)
            return 0.5 * tp * tp + x - tp;
        // The constant makes the pieces meet: at x = tp the log term is 0 and tp * tp - 0.5 * tp *
        // tp equals the linear branch. A jump here would show up in shape's difference quotient.
        return e * e * lncosh ((x - tp) / e) + x * tp - 0.5 * tp * tp;
    }

    const double tn = s.negativeThreshold;
    const double cn = s.negativeCeiling;
    if (-x <= tn)
        return 0.5 * x * x;
    const double d = cn - tn;
    if (d < knee)
        return -x * cn + 0.5 * tn * tn - tn * cn;
    return d * d * lncosh ((-x - tn) / d) - x * tn - 0.5 * tn * tn;
}

void AnalogClipper::resetRamps (int steps) noexcept
{
    rampsResting = false;
    for (auto* r : { &preGainRamp, &positiveGainRamp, &negativeGainRamp,
                     &negativeCeilingRamp, &positiveThresholdRamp, &negativeThresholdRamp })
        r->reset (steps);
}

void AnalogClipper::prepare (double oversampledRate) noexcept
{
    resetRamps (RampTime::steps (oversampledRate));
    setIdle();
    resetMemories();
    std::fill (std::begin (blockReduction), std::end (blockReduction), 0.0f);
}

void AnalogClipper::retime (double oversampledRate) noexcept
{
    // reset() would jump to the target; carry on from the current values instead.
    rampsResting = false;
    const int steps = RampTime::steps (oversampledRate);
    for (auto* r : { &preGainRamp, &positiveGainRamp, &negativeGainRamp,
                     &negativeCeilingRamp, &positiveThresholdRamp, &negativeThresholdRamp })
    {
        // Both values are read before reset overwrites them. A glide that was half done then takes
        // the full new step count for its remaining distance.
        const double current = r->getCurrentValue();
        const double target = r->getTargetValue();
        r->reset (steps);
        r->setCurrentAndTargetValue (current);
        r->setTargetValue (target);
    }
}

void AnalogClipper::setIdle() noexcept
{
    preGainRamp.setCurrentAndTargetValue (1.0);
    positiveGainRamp.setCurrentAndTargetValue (1.0);
    negativeGainRamp.setCurrentAndTargetValue (1.0);
    negativeCeilingRamp.setCurrentAndTargetValue (1.0);
    positiveThresholdRamp.setCurrentAndTargetValue (restingThreshold);
    negativeThresholdRamp.setCurrentAndTargetValue (restingThreshold);

    preGain = positiveOutputGain = negativeOutputGain = 1.0;
    // These defaults match the ramps set above, so the next advanceRamps copies the same shape
    // without having to move the counter.
    shapeNow = Shape {};
    ++curve;
    rampsResting = false;
}

void AnalogClipper::setTargets (const Targets& t) noexcept
{
    // The same targets again (every block of a steady setting) leave the ramps as they are.
    const bool same = exactlyEqual (t.preGain, preGainRamp.getTargetValue()) && exactlyEqual (t.positiveOutputGain, positiveGainRamp.getTargetValue())
                      && exactlyEqual (t.negativeOutputGain, negativeGainRamp.getTargetValue()) && exactlyEqual (t.negativeCeiling, negativeCeilingRamp.getTargetValue())
                      && exactlyEqual (t.positiveThreshold, positiveThresholdRamp.getTargetValue()) && exactlyEqual (t.negativeThreshold, negativeThresholdRamp.getTargetValue());
    preGainRamp.setTargetValue (t.preGain);
    positiveGainRamp.setTargetValue (t.positiveOutputGain);
    negativeGainRamp.setTargetValue (t.negativeOutputGain);
    negativeCeilingRamp.setTargetValue (t.negativeCeiling);
    positiveThresholdRamp.setTargetValue (t.positiveThreshold);
    negativeThresholdRamp.setTargetValue (t.negativeThreshold);
    ++curve; // a ramp without steps jumps to its target
    // Only advanceRamps may declare rest, since it is what copies the final ramp values into the
    // members.
    rampsResting = rampsResting && same;
}

void AnalogClipper::advanceRamps() noexcept
{
    if (rampsResting)
        return;
    // Read before the ramps step: the last step changes the value but leaves isSmoothing false,
    // and that change must still move the counter. Rest then follows one call later.
    const bool shapeMoves = negativeCeilingRamp.isSmoothing() || positiveThresholdRamp.isSmoothing() || negativeThresholdRamp.isSmoothing();
    if (shapeMoves)
        ++curve;
    preGain = preGainRamp.getNextValue();
    positiveOutputGain = positiveGainRamp.getNextValue();
    negativeOutputGain = negativeGainRamp.getNextValue();
    shapeNow.negativeCeiling = negativeCeilingRamp.getNextValue();
    shapeNow.positiveThreshold = positiveThresholdRamp.getNextValue();
    shapeNow.negativeThreshold = negativeThresholdRamp.getNextValue();
    rampsResting = ! shapeMoves && ! preGainRamp.isSmoothing() && ! positiveGainRamp.isSmoothing() && ! negativeGainRamp.isSmoothing();
}

void AnalogClipper::resetMemories() noexcept
{
    for (auto& memory : previous)
        std::fill (std::begin (memory), std::end (memory), 0.0);
    // The counter starts at 1 and only rises, so noCurve never matches and the next F(x1) is
    // computed afresh.
    for (auto& memory : lastAntiderivative)
        for (auto& a : memory)
            a.curve = noCurve;
}

double AnalogClipper::shape (int channel, Memory memory, double input, bool antialiased) noexcept
{
    const double x = input * preGain;
    const double plain = transfer (x, shapeNow);
    double& x1 = previous[(int) memory][channel];
    Antiderivative& last = lastAntiderivative[(int) memory][channel];

    double y = plain;
    if (antialiased)
    {
        // Near-equal successive inputs would divide rounding noise; the midpoint of the
        // plain curve is the limit of the difference quotient there.
        const double dx = x - x1;
        if (std::abs (dx) > adaaMinStep)
        {
            // F(x1) is the last sample's F(x) unless the curve has moved since.
            const double f1 = last.curve == curve ? last.value : antiderivative (x1, shapeNow);
            const double f = linear (x, shapeNow) ? 0.5 * x * x : antiderivative (x, shapeNow);
            y = (f - f1) / dx;
            last = { f, curve };
        }
        else
        {
            y = transfer (0.5 * (x + x1), shapeNow);
            // F(x) was not computed here, so the stored value belongs to an older input and must
            // not be reused.
            last.curve = noCurve;
        }
    }
    else
        last.curve = noCurve;

    // Where the curve is linear the reduction is 0 and leaves the maximum as it is.
    const double magnitude = std::abs (x);
    if (magnitude > 1e-6 && ! exactlyEqual (std::abs (plain), magnitude))
    {
        // Measured on the plain curve, as y lags half a sample. With threshold 0.501, x = 1 gives
        // 0.881 and a reduction of 0.119. Both memory positions feed the same channel maximum.
        const auto r = (float) ((magnitude - std::abs (plain)) / magnitude);
        blockReduction[channel] = std::max (blockReduction[channel], r);
    }

    // Stored after the pre-gain and in plain mode too, so antialiasing can switch on with a valid
    // previous input.
    x1 = x;
    return y;
}

float AnalogClipper::takeBlockReduction (int channel) noexcept
{
    const float r = blockReduction[channel];
    blockReduction[channel] = 0.0f;
    return r;
}
