/*
 * Hands results across threads with one flag per outcome. The release store of a ready flag pairs
 * with the acquiring exchange in applyPending(), which makes the relaxed value visible and clears
 * the flag in one step, so a result is not applied twice. A second result published before the
 * timer runs replaces the first.
 */
#include "plugin/GainResultHandOff.h"

#include "plugin/ParameterIds.h"

namespace
{
// The range of both trims in dB.
constexpr float trimLimitDb = 24.0f;
} // namespace

GainResultHandOff::GainResultHandOff (juce::AudioProcessorValueTreeState& p) : parameters (p)
{
    startTimer (pollMs);
}

GainResultHandOff::~GainResultHandOff() { stopTimer(); }

void GainResultHandOff::publish (const GainMatcher::Events& events) noexcept
{
    if (events.compensateReady)
    {
        compensateTargetDb.store (events.compensateTargetDb, std::memory_order_relaxed);
        compensateReady.store (true, std::memory_order_release);
    }
    if (events.loudnessReady)
    {
        loudnessDb.store (events.loudnessDb, std::memory_order_relaxed);
        loudnessReady.store (true, std::memory_order_release);
    }
    if (events.compensateFailed)
        compensateFailed.store (true, std::memory_order_release);
    if (events.loudnessFailed)
        loudnessFailed.store (true, std::memory_order_release);
}

void GainResultHandOff::applyPending()
{
    namespace P = ParamIds;
    // Compensate Gain hands over to Loudness Match, unless the clipper sits after the output trim.
    if (compensateReady.exchange (false, std::memory_order_acquire))
    {
        // The target replaces the old input trim instead of adding to it, since it was measured on
        // the input before any trim.
        setReal (P::inputTrim, juce::jlimit (-trimLimitDb, trimLimitDb, compensateTargetDb.load (std::memory_order_relaxed)));
        setReal (P::compensateGain, 0.0f);
        // Loudness Match is switched on only after the new input trim is set, so that it is armed
        // with that trim requested.
        if (current (P::clipPostOutput) <= 0.5f)
            setReal (P::loudnessMatch, 1.0f);
    }
    if (loudnessReady.exchange (false, std::memory_order_acquire))
    {
        const float change = loudnessDb.load (std::memory_order_relaxed);
        // This result is a correction, so it adds to the present trim: 20 dB with a change of +10
        // dB stops at the limit of 24 dB.
        setReal (P::outputTrim, juce::jlimit (-trimLimitDb, trimLimitDb, current (P::outputTrim) + change));
        setReal (P::loudnessMatch, 0.0f);
    }
    if (compensateFailed.exchange (false, std::memory_order_acquire))
        setReal (P::compensateGain, 0.0f);
    if (loudnessFailed.exchange (false, std::memory_order_acquire))
        setReal (P::loudnessMatch, 0.0f);
}

float GainResultHandOff::current (const char* id) const
{
    // The id has to name an existing parameter, because the pointer is used unchecked.
    return parameters.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

void GainResultHandOff::setReal (const char* id, float realValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        // The gesture brackets the change so that the host can take it as one complete edit.
        p->beginChangeGesture();
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (realValue)));
        p->endChangeGesture();
    }
}
