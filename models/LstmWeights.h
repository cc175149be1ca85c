#pragma once

// Plain data of one LSTM network, laid out for the step kernels: one matrix whose rows are
// the inputs of a step (1 for the bias, the audio sample, the conditioning value, then the
// previous hidden units) and whose columns are the 4H gate pre-activations, output unit
// fastest, gates in the order i, f, g, o. A group of 8 (or 16) output units is one vector.
// Kept free of member functions: the instruction-set specific kernels include it.
template <int H>
struct LstmWeights
{
    static_assert (H % 16 == 0, "kernels work on whole vectors of hidden units");
    static constexpr int hidden = H;
    static constexpr int gates = 4 * H;
    static constexpr int rows = H + 3;
    static constexpr int biasRow = 0, audioRow = 1, conditionRow = 2, recurrentRow = 3;

    alignas (64) float matrix[rows][gates];
    alignas (64) float head[H];
    float headBias;
};

template <int H>
struct LstmState
{
    alignas (64) float h[H];
    alignas (64) float c[H];
};

template <int H>
using LstmStepFunction = float (*) (const LstmWeights<H>&, LstmState<H>&, float u, float cond) noexcept;
