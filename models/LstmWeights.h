#pragma once

#include <cstdint>

// Plain data of one LSTM network, laid out for the step kernels: one matrix whose rows are
// the inputs of a step (1 for the bias, the audio sample, the conditioning value, then the
// previous hidden units) and whose columns are the 4H gate pre-activations, output unit
// fastest, gates in the order i, f, g, o. A group of 8 (or 16) output units is one vector.
// The columns are stored in panels of 128, each panel all rows deep, so that a kernel pass
// over one group of outputs reads the weights as one sequential stream.
// Kept free of member functions: the instruction-set specific kernels include it.
template <int H>
struct LstmWeights
{
    static_assert (H % 32 == 0, "kernels work on whole panels of gate units");
    static constexpr int hidden = H;
    static constexpr int gates = 4 * H;
    static constexpr int rows = H + 3;
    static constexpr int biasRow = 0, audioRow = 1, conditionRow = 2, recurrentRow = 3;

    static constexpr int panelWidth = 128;
    static constexpr int panels = gates / panelWidth;

    alignas (64) float matrix[panels][rows][panelWidth];
    alignas (64) float head[H];
    float headBias;

    // The recurrent rows again as 16-bit integers with one scale per gate column, for the AVX-512
    // kernels that stream them from the second-level cache: half the bytes per step, at 15 bits
    // of the column's largest weight (half-precision floats keep 11 and miss the engines'
    // tolerance). The first three rows are kept divided by the column's scale, so a kernel sums
    // in integer units and multiplies by the scale once. Panels as in `matrix`, H rows deep.
    // (With AVX2's 8 lanes the widening cost more than the stream it saved.)
    alignas (64) std::int16_t recurrentQ[panels][H][panelWidth];
    alignas (64) float inputsQ[3][gates];
    alignas (64) float columnScale[gates];
};

// Address of column q of row r.
template <int H>
inline constexpr int lstmWeightIndex (int r, int q) noexcept
{
    return ((q / LstmWeights<H>::panelWidth) * LstmWeights<H>::rows + r) * LstmWeights<H>::panelWidth + q % LstmWeights<H>::panelWidth;
}

// Address of column q of recurrent row k in `recurrentQ`.
template <int H>
inline constexpr int lstmQuantisedIndex (int k, int q) noexcept
{
    return ((q / LstmWeights<H>::panelWidth) * H + k) * LstmWeights<H>::panelWidth + q % LstmWeights<H>::panelWidth;
}

template <int H>
struct LstmState
{
    alignas (64) float h[H];
    alignas (64) float c[H];
    // Whether the next step reads the weights from their end. Steps alternate, so that each
    // starts on the rows the previous one read last, which are still in the first-level cache
    // (at 64 and 96 units the matrix is larger than that cache and would otherwise all come
    // from the second level every step). A pair step goes by its first state's flag; the AVX2
    // single step at 32 units, whose matrix fits that cache, always runs forwards.
    bool backwards;
};

template <int H>
using LstmStepFunction = float (*) (const LstmWeights<H>&, LstmState<H>&, float u, float cond) noexcept;

// Both networks of a stereo pair (same weights, two states) in one pass; y receives two outputs.
template <int H>
using LstmPairStepFunction = void (*) (const LstmWeights<H>&, LstmState<H>&, LstmState<H>&, float u0, float u1, float cond, float* y) noexcept;
