#pragma once

#include "models/LstmKernels.h" // KernelPath

// One chunk through a FiLM network, in plain arrays so that builds for different instruction
// sets share nothing but this interface. Signals are channel-major: each channel's samples
// are contiguous, so one vector holds consecutive samples of one channel and the weights are
// broadcast scalars.
// A layer of dilation d looks j d samples back at the training rate (taps j = 0, 1, 2); at
// another stage rate it looks back the same time, j d R / r samples, taken linearly between
// two samples. So a layer has up to five integer taps, the document's three at the training
// rate.
constexpr int maxFilmTaps = 5;

struct FilmLayerData
{
    const float* taps; // [numTaps Cin][C], conditioning folded in; rows j Cin + k multiply input k, offset[j] samples back
    const float* bias; // [C], conditioning folded in
    float* history;    // [Cin][span]: each input channel's last span samples, oldest first
    int numTaps;
    int offset[maxFilmTaps];
    int span; // the largest offset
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
    const float* input; // numSamples normalised audio samples
    int numSamples;     // at most the chunk the buffers were sized for
    float* output;      // numSamples head outputs
    // Two buffers of C rows, rowStride floats apart. Sample t of a layer's input channel k is
    // at row k, column origin + t; its history sits just in front, at origin - span.
    float* buffers[2];
    int rowStride, origin;
    float* headSum; // [filmKernelColumns (chunk)]: the head output as the layers add to it
};

// Columns a buffer row needs past its origin for a chunk: the kernels compute whole vectors
// of samples, so a chunk's last vector may reach past its end (those columns are never read back).
constexpr int filmKernelColumns (int chunk) noexcept
{
    constexpr int widestVector = 16;
    return (chunk + widestVector - 1) / widestVector * widestVector;
}

using FilmForwardFunction = void (*) (const FilmForwardArgs&) noexcept;

class FilmKernels
{
public:
    // The forward pass for 8, 16 or 24 channels on a path (the next narrower one the CPU
    // runs when it lacks that path); nullptr for another width.
    static FilmForwardFunction get (int channels, KernelPath path) noexcept;
};
