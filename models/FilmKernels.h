#pragma once

#include "models/LstmKernels.h" // KernelPath

// One chunk through a FiLM network, in plain arrays so that builds for different instruction
// sets share nothing but this interface. All matrices are row-major and time-major: one row
// per sample, the channels of that sample contiguous.
struct FilmLayerData
{
    const float* taps;  // [3 Cin][C], conditioning folded in; rows j Cin + k multiply input k, j d samples back
    const float* bias;  // [C], conditioning folded in
    float* history;     // [2 d][Cin], the layer's last 2 d inputs
    int dilation;
};

struct FilmForwardArgs
{
    int layers;
    const FilmLayerData* layer;
    const float* resProj; // [2][C]
    const float* resBias; // [C]
    const float* head;    // [C]
    float headBias;
    float condition;
    const float* input;   // numSamples normalised audio samples
    int numSamples;       // at most the chunk the buffers were sized for
    float* output;        // numSamples head outputs
    float* buffers[2];    // [2 dmax + chunk][C] each: a layer's history rows, then its input
    float* firstInput;    // [2 + chunk][2]
    float* skip;          // [chunk][C]
};

using FilmForwardFunction = void (*) (const FilmForwardArgs&) noexcept;

class FilmKernels
{
public:
    // The forward pass for 8, 16 or 24 channels on a path (portable when the CPU lacks it,
    // and for AVX-512, which gains nothing over AVX2 at these widths); nullptr for another width.
    static FilmForwardFunction get (int channels, KernelPath path) noexcept;
};
