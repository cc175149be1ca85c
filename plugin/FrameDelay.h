#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <vector>

// A whole-sample delay of up to two channels for the frame's paths (bypass, idle, dry and
// alignment): the framework's delay line at an integer delay gives the same samples, but
// pays for an interpolation and two modulo steps on every sample. Storage is taken in
// prepare, never on the audio thread.
template <typename Sample>
class FrameDelay
{
public:
    static constexpr int maxChannels = 2;

    // The ring holds exactly maximumDelay + 1 samples (no power-of-two rounding: the frame's
    // lines are long, and wrapping costs a predictable branch).
    explicit FrameDelay (int maximumDelay) : maxDelay (juce::jmax (0, maximumDelay)), size (maxDelay + 1) {}

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        channels = juce::jlimit (1, maxChannels, static_cast<int> (spec.numChannels));
        buffer.assign (static_cast<size_t> (channels * size), Sample (0));
        reset();
    }

    // Samples, 0..maximumDelay; the history is kept, so the new delay reads at once what came
    // in that long ago.
    void setDelay (int samples) noexcept { delay = juce::jlimit (0, maxDelay, samples); }
    int getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), Sample (0));
        positions.fill (0);
    }

    Sample process (int channel, Sample x) noexcept
    {
        Sample* line = buffer.data() + channel * size;
        int& pos = positions[static_cast<size_t> (channel)];
        line[pos] = x;
        const int read = pos - delay;
        const Sample y = line[read < 0 ? read + size : read];
        if (++pos == size)
            pos = 0;
        return y;
    }

    // n samples of a channel from `in` to `out` (which may be the same array).
    void process (int channel, const Sample* in, Sample* out, int n) noexcept
    {
        Sample* line = buffer.data() + channel * size;
        int pos = positions[static_cast<size_t> (channel)];
        const int d = delay;
        for (int i = 0; i < n; ++i)
        {
            line[pos] = in[i];
            const int read = pos - d;
            out[i] = line[read < 0 ? read + size : read];
            if (++pos == size)
                pos = 0;
        }
        positions[static_cast<size_t> (channel)] = pos;
    }

private:
    int maxDelay = 0, size = 1, delay = 0, channels = 0;
    std::vector<Sample> buffer;
    std::array<int, maxChannels> positions {};
};
