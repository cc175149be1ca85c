/*
 * Computes a stereo backing track sample by sample: pad, bass and drums are each derived from the
 * elapsed time, summed, and faded at both ends. Only the noise generator carries state from one
 * sample to the next, and its seed is fixed, so equal arguments give equal audio.
 */
#include "cli/DemoSignal.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Note 69 is 440 Hz and twelve notes double the frequency, so 57 gives 220 Hz.
double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Band-limited sawtooth made of its first harmonics below Nyquist.
double saw (double phase, double hz, double fs)
{
    double s = 0.0;
    // Stops after 15 harmonics or at 0.45 fs, whichever comes first. At 48 kHz the limit is 21600
    // Hz, so a 220 Hz note gets all 15 and a 3000 Hz note would get 7.
    for (int k = 1; k < 16 && k * hz < 0.45 * fs; ++k)
        s += std::sin (twoPi * k * phase) / k;
    // The full series peaks at pi/2, so this factor brings the wave to roughly -1 to 1.
    return s * (2.0 / 3.14159265358979);
}
} // namespace

juce::AudioBuffer<float> DemoSignal::generate (double fs, double seconds)
{
    const int n = static_cast<int> (seconds * fs);
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    auto* left = out.getWritePointer (0);
    auto* right = out.getWritePointer (1);

    const double bpm = 110.0;
    const double beat = 60.0 / bpm;
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } }; // Am F C G
    const int bass[4] = { 33, 29, 36, 31 };
    juce::Random noise (717);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        // A bar lasts about 2.18 s, so t = 5 s falls in bar 2, the C chord. The remainder repeats
        // the progression after four bars.
        const int bar = static_cast<int> (t / (4.0 * beat)) % 4;
        const double inBar = std::fmod (t, 4.0 * beat);
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = static_cast<int> (inBar / beat);

        // Pad chord, slow attack, spread across the image.
        double padL = 0.0, padR = 0.0;
        // The attack restarts with each bar, so the chord changes while the pad is silent. The
        // slow cosine moves the level between 0.6 and 1.0.
        const double padEnv = std::min (1.0, inBar / 0.15) * (0.8 + 0.2 * std::cos (twoPi * 0.5 * t));
        for (int v = 0; v < 3; ++v)
        {
            const double hz = midiToHz (chords[bar][v]);
            // The outer voices are detuned by 0.15 % down and up, which makes the chord beat
            // gently.
            const double s = saw (std::fmod (t * hz * (1.0 + 0.0015 * (v - 1)), 1.0), hz, fs);
            padL += s * (v == 0 ? 0.7 : (v == 1 ? 0.5 : 0.3));
            padR += s * (v == 0 ? 0.3 : (v == 1 ? 0.5 : 0.7));
        }
        padL *= 0.07 * padEnv;
        padR *= 0.07 * padEnv;

        // Bass on eighth notes with a plucked envelope.
        const double eighth = std::fmod (t, beat / 2.0);
        // The last of every four eighth notes jumps up an octave.
        const double bassHz = midiToHz (bass[bar] + ((static_cast<int> (t / (beat / 2.0)) % 4 == 3) ? 12 : 0));
        const double bassSig = (std::sin (twoPi * bassHz * t) + 0.3 * std::sin (twoPi * 2.0 * bassHz * t)) * std::exp (-eighth * 6.0) * 0.22;

        // Kick on 1 and 3, snare on 2 and 4, hats on eighths.
        double drums = 0.0;
        if (beatIndex % 2 == 0)
        {
            // f starts at 140 Hz and decays towards 50 Hz. Using the time since the beat starts
            // each kick at zero phase.
            const double f = 50.0 + 90.0 * std::exp (-inBeat * 30.0);
            drums += std::sin (twoPi * f * inBeat) * std::exp (-inBeat * 9.0) * 0.45;
        }
        else
            drums += (noise.nextDouble() * 2.0 - 1.0) * std::exp (-inBeat * 18.0) * 0.18
                     + std::sin (twoPi * 185.0 * inBeat) * std::exp (-inBeat * 25.0) * 0.12;
        // Drawn on every beat, after the snare's own draw, so reordering the two changes the noise
        // in both.
        const double hat = (noise.nextDouble() * 2.0 - 1.0) * std::exp (-eighth * 60.0) * 0.05;

        left[i] = static_cast<float> (padL + bassSig + drums + hat * 0.6);
        right[i] = static_cast<float> (padR + bassSig + drums + hat * 1.0);
    }

    // Short fades so the material starts and ends without a click.
    const int fade = static_cast<int> (0.01 * fs);
    for (int i = 0; i < juce::jmin (fade, n); ++i)
    {
        // The gain is 0 at i = 0, so the first and last samples are exactly zero.
        const float g = static_cast<float> (i) / static_cast<float> (fade);
        left[i] *= g;
        right[i] *= g;
        left[n - 1 - i] *= g;
        right[n - 1 - i] *= g;
    }
    return out;
}
