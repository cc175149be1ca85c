#pragma once

#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A gain between 0 and 1 that glides shut and open along a curve with no corner in any of its
// derivatives (a 5 ms glide of a 1 kHz tone puts its band above 5 kHz near -160 dBFS; a raised
// cosine would put it at -116 dBFS, a straight line at -85 dBFS), and may stay shut for a
// number of samples before it opens again. Counted in samples, so it runs the same whatever the blocks.
class FadeEnvelope
{
public:
    static constexpr int never = std::numeric_limits<int>::max();

    void setOpen() noexcept { settle (1.0); }
    void setShut() noexcept { settle (0.0); }

    // Glides shut from where it stands, at the pace that takes `fullTravel` samples from open;
    // any opening that was planned is dropped.
    void shut (int fullTravel) noexcept { shutWithin (stepsFor (position, fullTravel)); }

    // Glides shut within `samples` samples (0: shut at once).
    void shutWithin (int samples) noexcept
    {
        opensAfter = -1;
        glide (0.0, samples);
    }

    // Shut (or shutting): stays shut for `silence` samples from the moment it is shut, then
    // glides open over `fullTravel`. Part way open: glides open from there at once.
    void open (int silence, int fullTravel) noexcept
    {
        travel = std::max (1, fullTravel);
        if (isShut())
        {
            opensAfter = std::max (0, silence);
            return;
        }
        opensAfter = -1;
        glide (1.0, stepsFor (1.0 - position, travel));
    }

    bool isOpen() const noexcept { return exactlyEqual (position, 1.0) && left == 0 && opensAfter < 0; }
    bool isShut() const noexcept { return exactlyEqual (position, 0.0) && left == 0; }
    // Shut and not planned to open.
    bool staysShut() const noexcept { return isShut() && opensAfter < 0; }
    bool isShutting() const noexcept { return left > 0 && exactlyEqual (target, 0.0); }
    // Samples until it is shut while it glides shut; `never` otherwise.
    int samplesUntilShut() const noexcept { return isShutting() ? left : (isShut() ? 0 : never); }

    double gain() const noexcept
    {
        if (position <= 0.0 || position >= 1.0)
            return position <= 0.0 ? 0.0 : 1.0;
        const double a = std::exp (-1.0 / position), b = std::exp (-1.0 / (1.0 - position));
        return a / (a + b);
    }

    // One sample further.
    void advance() noexcept
    {
        if (opensAfter >= 0 && isShut())
        {
            if (opensAfter > 1)
            {
                --opensAfter;
                return;
            }
            opensAfter = -1;
            glide (1.0, travel);
        }
        if (left > 0)
        {
            if (--left == 0)
                position = target;
            else
                position += step;
        }
    }

    // Scales the channels by the gain, sample by sample, moving on as it goes.
    template <typename Sample>
    void apply (Sample* const* channels, int numChannels, int numSamples) noexcept
    {
        if (isOpen())
            return;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = static_cast<Sample> (gain());
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= g;
            advance();
        }
    }

    // `a` becomes gain * a + (1 - gain) * b, sample by sample, moving on as it goes.
    template <typename Sample>
    void crossfade (Sample* const* a, const Sample* const* b, int numChannels, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = static_cast<Sample> (gain());
            for (int ch = 0; ch < numChannels; ++ch)
                a[ch][i] = g * a[ch][i] + (Sample (1) - g) * b[ch][i];
            advance();
        }
    }

private:
    static int stepsFor (double distance, int fullTravel) noexcept
    {
        return static_cast<int> (std::ceil (distance * static_cast<double> (std::max (1, fullTravel)) - 1.0e-9));
    }

    void settle (double where) noexcept
    {
        position = target = where;
        left = 0;
        opensAfter = -1;
    }

    void glide (double to, int samples) noexcept
    {
        target = to;
        if (samples <= 0 || exactlyEqual (position, to))
        {
            position = to;
            left = 0;
            return;
        }
        left = samples;
        step = (to - position) / static_cast<double> (samples);
    }

    double position = 1.0, target = 1.0, step = 0.0;
    int left = 0;        // samples of the glide under way
    int opensAfter = -1; // while shut: samples of silence before it opens, -1 when it stays shut
    int travel = 1;
};
