/*
 * Turns parsed documents into weights laid out for the kernels and manages the recurrent state of
 * up to four networks. Loading builds a new weight object and swaps its pointer in only once every
 * tensor has been read, so sets sharing the old one are unaffected. setStateDelay turns a rate
 * ratio into substeps, a stretch or a ring of past states. With a delay, enterStep and leaveStep
 * bracket each kernel call and rotate the ring; without one, the ring position stays put.
 */
#include "models/LstmModelSet.h"

#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

template <int H>
LstmModelSet<H>::LstmModelSet()
    : stepFunction (LstmKernels::step<H> (LstmKernels::best())),
      pairStepFunction (LstmKernels::pairStep<H> (LstmKernels::best()))
{
    // Both patterns start as one all-zero network (the value-initialised weights).
    const auto zero = std::make_shared<const LstmWeights<H>>();
    // Both pointers are valid from here on, so a step that runs before any load still has weights
    // to read.
    weights.fill (zero);
    reset();
}

namespace
{
// Fills the integer copy of the recurrent rows from `matrix` (see LstmWeights::recurrentQ).
template <int H>
void quantiseRecurrentRows (LstmWeights<H>& w)
{
    // Each gate column has its own scale, which maps its largest recurrent weight to 32767. If
    // that is 0.5, a weight of 0.1 becomes 6553.4 and is stored as 6553.
    constexpr float largestCode = 32767.0f;
    const float* m = &w.matrix[0][0][0];
    std::int16_t* q16 = &w.recurrentQ[0][0][0];
    for (int q = 0; q < LstmWeights<H>::gates; ++q)
    {
        float largest = 0.0f;
        for (int k = 0; k < H; ++k)
            largest = std::max (largest, std::abs (m[lstmWeightIndex<H> (LstmWeights<H>::recurrentRow + k, q)]));
        // An all-zero column takes scale 1, which avoids dividing zero by zero.
        const float scale = largest > 0.0f ? largest / largestCode : 1.0f;
        w.columnScale[q] = scale;
        // Bias and input weights stay floats but are divided by the same scale, so one factor
        // restores a column's whole sum.
        for (int r = 0; r < LstmWeights<H>::recurrentRow; ++r)
            w.inputsQ[r][q] = m[lstmWeightIndex<H> (r, q)] / scale;
        for (int k = 0; k < H; ++k)
        {
            const float code = std::round (m[lstmWeightIndex<H> (LstmWeights<H>::recurrentRow + k, q)] / scale);
            // Clamped before the cast, which is undefined for values outside the 16-bit range.
            q16[lstmQuantisedIndex<H> (k, q)] = static_cast<std::int16_t> (std::clamp (code, -largestCode, largestCode));
        }
    }
}
} // namespace

template <int H>
bool LstmModelSet<H>::loadDocument (int pattern, const modeldoc::Json& doc)
{
    constexpr int G = 4 * H;
    std::vector<float> wih, whh, bih, bhh, head, headBias;
    int inputs = 2;
    // The two-column shape is tried first; inputs then records the row stride used to index wih.
    if (! modeldoc::readTensor (doc, "lstm.weight_ih_l0", { G, 2 }, wih))
    {
        inputs = 1;
        if (! modeldoc::readTensor (doc, "lstm.weight_ih_l0", { G, 1 }, wih))
            return false;
    }
    if (! modeldoc::readTensor (doc, "lstm.weight_hh_l0", { G, H }, whh)
        || ! modeldoc::readTensor (doc, "lstm.bias_ih_l0", { G }, bih)
        || ! modeldoc::readTensor (doc, "lstm.bias_hh_l0", { G }, bhh)
        || ! modeldoc::readTensor (doc, "linear.weight", { 1, H }, head)
        || ! modeldoc::readTensor (doc, "linear.bias", { 1 }, headBias))
        return false;

    // Rows of the document are gate units; the kernels want them as columns.
    auto filled = std::make_shared<LstmWeights<H>>();
    auto& w = *filled;
    float* m = &w.matrix[0][0][0];
    auto at = [m] (int r, int q) -> float& { return m[lstmWeightIndex<H> (r, q)]; };
    for (int q = 0; q < G; ++q)
    {
        // The two bias vectors are both plain addends to the same gate sum, so one row can hold
        // their total.
        at (LstmWeights<H>::biasRow, q) = bih[static_cast<size_t> (q)] + bhh[static_cast<size_t> (q)];
        // With two inputs, unit 5 has its audio weight at 10 and its conditioning weight at 11;
        // with one, audio is at 5.
        at (LstmWeights<H>::audioRow, q) = wih[static_cast<size_t> (q * inputs)];
        at (LstmWeights<H>::conditionRow, q) = inputs == 2 ? wih[static_cast<size_t> (q * 2 + 1)] : 0.0f;
        for (int k = 0; k < H; ++k)
            at (LstmWeights<H>::recurrentRow + k, q) = whh[static_cast<size_t> (q * H + k)];
    }
    // Has to follow the loop above, as it reads the finished matrix, input rows included.
    quantiseRecurrentRows (w);
    for (int j = 0; j < H; ++j)
        w.head[j] = head[static_cast<size_t> (j)];
    w.headBias = headBias[0];
    weights[static_cast<size_t> (pattern)] = std::move (filled);
    return true;
}

template <int H>
bool LstmModelSet<H>::loadSingle (const modeldoc::Json& doc)
{
    // Cleared first, so a failed load leaves the set marked unloaded even if an earlier one
    // succeeded.
    loaded = false;
    if (loadDocument (0, doc))
    {
        normFactor[0] = modeldoc::metadataNumber (doc, "norm_factor");
        residual = modeldoc::metadataFlag (doc, "residual", false);
        loaded = true;
    }
    return loaded;
}

template <int H>
bool LstmModelSet<H>::loadPair (const modeldoc::Json& a, const modeldoc::Json& b)
{
    loaded = false;
    const bool loadedA = loadDocument (0, a);
    if (loadedA)
    {
        normFactor[0] = modeldoc::metadataNumber (a, "norm_factor");
        residual = modeldoc::metadataFlag (a, "residual", false);
    }
    // B is read even when A failed, so pattern 1 can hold new weights while loaded is false.
    const bool loadedB = loadDocument (1, b);
    if (loadedB)
        normFactor[1] = modeldoc::metadataNumber (b, "norm_factor");
    loaded = loadedA && loadedB;
    return loaded;
}

// Only the pointers are copied. The delay, stretch and substep settings also remain this set's
// own.
template <int H>
void LstmModelSet<H>::shareWeightsFrom (const LstmModelSet& other)
{
    weights = other.weights;
    loaded = other.loaded;
    residual = other.residual;
    normFactor = other.normFactor;
    reset();
}

template <int H>
void LstmModelSet<H>::reset() noexcept
{
    for (auto& r : rings)
    {
        // Clears every slot, not just those in use, which requires LstmState to stay trivially
        // copyable.
        std::memset (r.slots.data(), 0, sizeof (r.slots));
        r.step = 0;
        r.nextBackwards = false;
        r.lastInput = 0.0f;
    }
}

template <int H>
void LstmModelSet<H>::setStateDelay (double steps) noexcept
{
    // Within a hair of one step, the plain step.
    constexpr double plainStepTolerance = 1.0e-6;
    const double perSample = std::isfinite (steps) ? steps : 1.0;
    int newSubsteps = 1;
    // Finds the fewest substeps that reach 0.9: steps = 0.4 gives 3 and a delay of 1.2 per
    // substep. At 0.2 even four reach only 0.8, so the plain step is used.
    while (newSubsteps < maxSubsteps && perSample * newSubsteps < shortestStretchedStep)
        ++newSubsteps;
    if (perSample * newSubsteps < shortestStretchedStep)
        newSubsteps = 1;
    const double wanted = perSample * newSubsteps;
    // Only a single step is stretched: 0.95 gives a stretch of about 1.053, while 0.46 gives two
    // plain substeps, its 0.92 being raised to 1 below.
    const bool stretched = newSubsteps == 1 && wanted >= shortestStretchedStep && wanted < 1.0 - plainStepTolerance;
    const float newStretch = stretched ? static_cast<float> (1.0 / wanted) : 1.0f;
    const double d = std::clamp (wanted, 1.0, static_cast<double> (maxStateDelay));
    // An unchanged setting returns here, so repeated calls do not refill the rings.
    if (std::abs (d - getStateDelay()) < plainStepTolerance && exactlyEqual (newStretch, stepStretch) && newSubsteps == substeps)
        return;
    stepStretch = newStretch;
    substeps = newSubsteps;
    delayWhole = static_cast<int> (std::floor (d));
    delayFraction = delayWhole == maxStateDelay ? 0.0f : static_cast<float> (d - delayWhole);
    delayed = d > 1.0 + plainStepTolerance;
    if (! delayed)
    {
        delayWhole = 1;
        delayFraction = 0.0f;
    }
    const int oldSize = ringSize;
    // A delay of 2.5 needs three slots, a delay of 2 needs two.
    ringSize = delayWhole + (delayFraction > 0.0f ? 1 : 0);

    // Every slot of the new ring starts as the newest state (as a signal held there would have
    // left them), so the network carries on where it was.
    for (auto& r : rings)
    {
        // step names the next slot to use, so the newest state is the one before it; adding
        // oldSize keeps the index from going negative. It is copied because the loop overwrites
        // its slot.
        const auto newest = r.slots[static_cast<size_t> ((r.step + oldSize - 1) % oldSize)];
        for (int i = 0; i < ringSize; ++i)
            r.slots[static_cast<size_t> (i)] = newest;
        r.step = 0;
        // Undelayed steps never update nextBackwards, so the direction comes from the state
        // itself.
        r.nextBackwards = newest.backwards;
    }
}

template <int H>
LstmState<H>& LstmModelSet<H>::enterStep (int network) noexcept
{
    auto& r = rings[static_cast<size_t> (network)];
    auto& s = r.slots[static_cast<size_t> (r.step)];
    if (delayFraction > 0.0f)
    {
        // s holds state n - i - 1; state n - i is in the next slot.
        const auto& later = r.slots[static_cast<size_t> ((r.step + 1) % ringSize)];
        // The fraction weights the older state: at 0.25 the result is a quarter older and three
        // quarters later state.
        const float f = delayFraction;
        for (int j = 0; j < H; ++j)
        {
            s.h[j] = later.h[j] + f * (s.h[j] - later.h[j]);
            s.c[j] = later.c[j] + f * (s.c[j] - later.c[j]);
        }
    }
    // The slot's own direction dates from an earlier step, so the ring's current one replaces it.
    s.backwards = r.nextBackwards;
    return s;
}

// Called once after each kernel step begun with enterStep; a ring of three goes through slots 0,
// 1, 2 and back to 0.
template <int H>
void LstmModelSet<H>::leaveStep (int network) noexcept
{
    auto& r = rings[static_cast<size_t> (network)];
    r.nextBackwards = ! r.nextBackwards;
    r.step = (r.step + 1) % ringSize;
}

// The header declares these instantiations extern, so the member definitions here are emitted for
// these sizes only.
template class LstmModelSet<32>;
template class LstmModelSet<64>;
template class LstmModelSet<96>;
