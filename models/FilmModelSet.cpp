/*
 * Holds the weights of three FiLM network documents, fits them to the stage rate and the
 * conditioning value, and hands each chunk of a block to a compiled kernel. Data passes through
 * three forms: the loaded weights, which sets may share; the tap plan, which places each layer's
 * taps for the current rate; and this set's own scaled copy, which folds plan and conditioning
 * into the weights. A new document or rate marks the scaled copies stale, and condition() rebuilds
 * them before forward() reads them. prepare() must size the buffers before a block can produce
 * output. Histories belong to one network each and are filled on first use after a reset or
 * restart.
 */
#include "models/FilmModelSet.h"

#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
// Work buffers hold at most this many samples; longer blocks run in chunks, which gives the
// same result (the network is causal) and keeps the buffers of the 24-channel engine small.
constexpr int maxChunk = 1024;

// Rows start on a cache line and every layer's chunk at the same column, just after the room
// for the longest history.
constexpr size_t rowAlignment = 64 / sizeof (float);

// A tap this close to a whole sample is taken as that sample: at the training rate and its
// whole multiples the layers then run the document's three taps unchanged.
constexpr double wholeSampleTolerance = 1.0e-6;
// Stage rates below this fraction of the training rate are run as this fraction.
constexpr double smallestRateRatio = 1.0 / 16.0;

size_t sz (int n) noexcept { return static_cast<size_t> (n); }
} // namespace

// Documents, scaled copies, histories and plans all get a valid shape here, so conditioning works
// before anything is loaded. Until prepare() runs, the prepared block length is 0 and runBlock()
// computes no samples.
FilmModelSet::FilmModelSet (int numChannels, int numLayers)
    : channels (numChannels), layers (numLayers), kernel (FilmKernels::get (numChannels, LstmKernels::best()))
{
    const int C = channels;
    // Every document starts as an all-zero network of this size.
    auto zero = std::make_shared<Weights>();
    for (int l = 0; l < layers; ++l)
    {
        // The first layer has two input channels, the audio and the conditioning value; each later
        // layer reads the C channels of the one before.
        const int cin = l == 0 ? 2 : C;
        zero->taps.emplace_back (sz (3 * cin * C), 0.0f);
        zero->bias.emplace_back (sz (C), 0.0f);
    }
    zero->resProj.assign (sz (2 * C), 0.0f);
    zero->resBias.assign (sz (C), 0.0f);
    zero->filmWeight.assign (sz (2 * layers * C), 0.0f);
    zero->filmBias.assign (sz (2 * layers * C), 0.0f);
    zero->head.assign (sz (C), 0.0f);
    for (auto& d : documents)
    {
        d.weights = zero;
        for (int l = 0; l < layers; ++l)
        {
            const int cin = l == 0 ? 2 : C;
            // Room for the largest number of taps a plan can have, so a change of rate refills
            // this array in place and never allocates.
            d.scaledTaps.emplace_back (sz (maxFilmTaps * cin * C), 0.0f);
            d.scaledBias.emplace_back (sz (C), 0.0f);
        }
    }
    for (auto& h : histories)
        for (int l = 0; l < layers; ++l)
            h.emplace_back (sz (largestSpan (dilation (l), 1.0) * (l == 0 ? 2 : C)), 0.0f);
    for (int l = 0; l < layers; ++l)
        plans.push_back (planTaps (dilation (l), 1.0));
    layerData.resize (sz (layers));
    // At least two entries, because the first layer's audio and conditioning are written here
    // whatever C is.
    silentInput.assign (sz (std::max (2, C)), 0.0f);
    silentActivation.assign (sz (C), 0.0f);
}

bool FilmModelSet::loadDocument (int index, const modeldoc::Json& json)
{
    if (! json.is_object() || json.find ("__metadata__") == json.end() || ! json["__metadata__"].is_object())
        return false;

    // The engine's layer count is fixed; a document that does not state it, or states
    // another, is refused (the channel count alone does not tell the layer count).
    const auto& meta = json["__metadata__"];
    const auto declared = meta.find ("num_layers");
    if (declared == meta.end() || ! declared->is_number_integer() || declared->get<int>() != layers)
        return false;

    // Everything is read into a fresh Weights object, so a return on a bad tensor leaves the
    // document's current weights untouched.
    const int C = channels, L = layers;
    auto loadedWeights = std::make_shared<Weights>();
    auto& d = *loadedWeights;
    d.taps.resize (sz (L));
    d.bias.resize (sz (L));
    std::vector<float> w, b;
    for (int l = 0; l < L; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        const std::string name = "conv" + std::to_string (l);
        if (! modeldoc::readTensor (json, (name + ".weight").c_str(), { C, cin, 3 }, w)
            || ! modeldoc::readTensor (json, (name + ".bias").c_str(), { C }, b))
            return false;
        // Document tap 2 multiplies the current sample, tap 0 the one 2d back.
        d.taps[sz (l)].assign (sz (3 * cin * C), 0.0f);
        // Turns the document's [C][cin][3] order into rows of C weights per tap and input, and
        // reverses the taps so that j counts back in time. With C = cin = 16, j = 0, k = 1, c = 2
        // goes from index (2 * 16 + 1) * 3 + 2 = 101 to (0 * 16 + 1) * 16 + 2 = 18.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < cin; ++k)
                for (int c = 0; c < C; ++c)
                    d.taps[sz (l)][sz ((j * cin + k) * C + c)] = w[sz ((c * cin + k) * 3 + (2 - j))];
        d.bias[sz (l)] = b;
    }

    if (! modeldoc::readTensor (json, "res_proj.weight", { C, 2, 1 }, w) || ! modeldoc::readTensor (json, "res_proj.bias", { C }, b))
        return false;
    d.resProj.assign (sz (2 * C), 0.0f);
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < 2; ++k)
            d.resProj[sz (k * C + c)] = w[sz (c * 2 + k)];
    d.resBias = b;

    if (! modeldoc::readTensor (json, "film.weight", { 2 * L * C, 1 }, d.filmWeight)
        || ! modeldoc::readTensor (json, "film.bias", { 2 * L * C }, d.filmBias))
        return false;
    if (! modeldoc::readTensor (json, "linear.weight", { 1, C }, d.head) || ! modeldoc::readTensor (json, "linear.bias", { 1 }, b))
        return false;
    d.headBias = b[0];
    d.normFactor = modeldoc::metadataNumber (json, "norm_factor");

    // Reached only when every tensor has been read. Other sets that hold the old weights keep them
    // through their own pointer; clearing the flag makes condition() rebuild this set's scaled
    // copy.
    auto& document = documents[sz (index)];
    document.weights = std::move (loadedWeights);
    document.conditioned = false;
    return true;
}

// A set of another size is ignored and this one stays as it was. Only pointers are copied, while
// the scaled taps are rebuilt here on the next block, since each set has its own rate and
// conditioning.
void FilmModelSet::shareWeightsFrom (const FilmModelSet& other)
{
    if (other.channels != channels || other.layers != layers)
        return;
    for (size_t i = 0; i < documents.size(); ++i)
    {
        documents[i].weights = other.documents[i].weights;
        documents[i].conditioned = false;
    }
    tubeLoaded = other.tubeLoaded;
    transformerLoaded = other.transformerLoaded;
    reset();
}

bool FilmModelSet::loadTube (const modeldoc::Json& doc)
{
    tubeLoaded = ! modeldoc::isEmptyDocument (doc) && loadDocument (0, doc);
    return tubeLoaded;
}

bool FilmModelSet::loadPair (const modeldoc::Json& a, const modeldoc::Json& b)
{
    // Cleared first so that the early return for an empty document also leaves the pair marked as
    // not loaded.
    transformerLoaded = false;
    if (modeldoc::isEmptyDocument (a) || modeldoc::isEmptyDocument (b))
        return false;
    const bool loadedA = loadDocument (1, a);
    const bool loadedB = loadDocument (2, b);
    transformerLoaded = loadedA && loadedB;
    return transformerLoaded;
}

// Places the three taps j * dilation * ratio samples back and splits a fractional position between
// its two neighbours. Dilation 1 at ratio 0.75 gives positions 0, 0.75 and 1.5: offset 0 carries
// all of tap 0 and 0.25 of tap 1, offset 1 carries 0.75 of tap 1 and 0.5 of tap 2, offset 2 the
// other 0.5 of tap 2.
FilmModelSet::TapPlan FilmModelSet::planTaps (int dilation, double ratio) noexcept
{
    TapPlan plan;
    auto add = [&plan] (int offset, int tap, float share) {
        // Neighbouring taps can land on the same sample; their shares then join in one entry. Tap
        // 0 is always whole and the others give at most two offsets each, so the count stays
        // within maxFilmTaps.
        for (int i = 0; i < plan.count; ++i)
            if (plan.offset[sz (i)] == offset)
            {
                plan.share[sz (i)][sz (tap)] += share;
                return;
            }
        plan.offset[sz (plan.count)] = offset;
        plan.share[sz (plan.count)] = {};
        plan.share[sz (plan.count)][sz (tap)] = share;
        ++plan.count;
    };
    // Positions rise with j, so new offsets are appended in ascending order. TapPlan::span()
    // depends on this, as it takes the last offset as the largest.
    for (int j = 0; j < 3; ++j)
    {
        const double back = j * dilation * ratio;
        const double whole = std::round (back);
        if (std::abs (back - whole) < wholeSampleTolerance)
        {
            add (static_cast<int> (whole), j, 1.0f);
            continue;
        }
        const int below = static_cast<int> (std::floor (back));
        const auto fraction = static_cast<float> (back - below);
        add (below, j, 1.0f - fraction);
        add (below + 1, j, fraction);
    }
    return plan;
}

int FilmModelSet::largestSpan (int dilation, double ratio) noexcept
{
    return static_cast<int> (std::floor (2 * dilation * ratio)) + 1;
}

void FilmModelSet::prepare (int maxBlock, double maxRateRatio)
{
    preparedBlock = std::max (1, maxBlock);
    chunkCapacity = std::min (preparedBlock, maxChunk);
    chunkInput.assign (sz (chunkCapacity), 0.0f);
    // Never below 1, which also keeps the clamp range in setRateRatio() valid.
    preparedRatio = std::max (1.0, std::isfinite (maxRateRatio) ? maxRateRatio : 1.0);
    for (auto& h : histories)
        for (int l = 0; l < layers; ++l)
            h[sz (l)].assign (sz (largestSpan (dilation (l), preparedRatio) * (l == 0 ? 2 : channels)), 0.0f);
    int longest = 0;
    for (int l = 0; l < layers; ++l)
        longest = std::max (longest, largestSpan (dilation (l), preparedRatio));
    // Rounds up to whole cache lines: a longest span of 1025 gives an origin of 1040. As
    // filmKernelColumns() is also a multiple of 16, every row and every row's origin column stay
    // aligned once the first row is.
    origin = (longest + static_cast<int> (rowAlignment) - 1) / static_cast<int> (rowAlignment) * static_cast<int> (rowAlignment);
    rowStride = origin + filmKernelColumns (chunkCapacity);
    for (size_t i = 0; i < layerInput.size(); ++i)
    {
        auto& m = layerInput[i];
        // The extra rowAlignment floats leave room to move the first row up to a cache line. Data
        // starting 4 floats past a line is shifted by 12; the outer remainder makes the shift 0
        // when it is already aligned.
        m.assign (sz (rowStride * channels) + rowAlignment, 0.0f);
        const auto misalignment = reinterpret_cast<std::uintptr_t> (m.data()) / sizeof (float) % rowAlignment;
        layerRows[i] = m.data() + (rowAlignment - misalignment) % rowAlignment;
    }
    headSum.assign (sz (filmKernelColumns (chunkCapacity)), 0.0f);
    for (auto& o : outputs)
        o.assign (sz (preparedBlock), 0.0f);
    // The rate in force is kept and clamped to the new limit. Zero lies below the smallest ratio,
    // so setRateRatio() cannot take its early return.
    const double ratio = rateRatio;
    rateRatio = 0.0; // plan again for the new limit
    setRateRatio (ratio);
    reset();
}

void FilmModelSet::setRateRatio (double ratio) noexcept
{
    // An unchanged rate returns before anything is cleared, so this may be called repeatedly
    // without losing the histories.
    const double r = std::clamp (std::isfinite (ratio) ? ratio : 1.0, smallestRateRatio, preparedRatio);
    if (exactlyEqual (r, rateRatio))
        return;
    rateRatio = r;
    for (int l = 0; l < layers; ++l)
        plans[sz (l)] = planTaps (dilation (l), r);
    // The scaled taps contain the plan's shares, so they are stale even if the conditioning value
    // stays the same. The histories are laid out by the old span and must be primed again too.
    for (auto& d : documents)
        d.conditioned = false;
    reset();
}

// No history is cleared here: an unprimed network is primed before its next block, and priming
// writes all of its histories the forward pass reads (cin rows of the current span per layer).
// Clearing the buffers, which are sized for the largest rate, cost the audio thread megabytes of
// stores at every bypass release and factor change.
void FilmModelSet::reset() noexcept
{
    // Dropping primeHeld as well cancels an earlier restart(): the next priming uses an audio
    // input of 0.
    primed.fill (false);
    primeHeld.fill (false);
}

void FilmModelSet::restart (Stage stage, int pattern) noexcept
{
    // Each document owns two consecutive networks, one per channel: transformer pattern 1 is
    // document 2 and so networks 4 and 5.
    const int doc = documentIndex (stage, pattern);
    for (int network = doc * 2; network < doc * 2 + 2; ++network)
    {
        primed[sz (network)] = false; // priming rewrites the histories, as after reset()
        primeHeld[sz (network)] = true;
    }
}

void FilmModelSet::primeFromSilence (int index, int network) noexcept
{
    const auto& d = documents[sz (index)];
    const auto& wt = *d.weights;
    auto& history = histories[sz (network)];
    const int C = channels;
    float* u = silentInput.data();
    float* z = silentActivation.data();
    // The held sample is already normalised, because runBlock() fills chunkInput before it calls
    // forward(). The conditioning must likewise be set by then.
    u[0] = primeHeld[sz (network)] ? chunkInput[0] : 0.0f;
    u[1] = d.condition;
    for (int l = 0; l < layers; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        auto& h = history[sz (l)];
        const auto& plan = plans[sz (l)];
        const auto span = static_cast<std::ptrdiff_t> (plan.span());
        // Rows are packed by the current span, not by the larger one the buffer was sized for, to
        // match the layout forward() describes to the kernel.
        for (int k = 0; k < cin; ++k)
            std::fill (h.begin() + k * span, h.begin() + (k + 1) * span, u[k]);

        const auto& taps = d.scaledTaps[sz (l)];
        for (int c = 0; c < C; ++c)
        {
            // With a constant input every tap reads the same value u[k], so the offsets do not
            // matter and one sum per channel is enough.
            float acc = d.scaledBias[sz (l)][sz (c)];
            for (int j = 0; j < plan.count; ++j)
                for (int k = 0; k < cin; ++k)
                    acc += u[k] * taps[sz ((j * cin + k) * C + c)];
            z[c] = std::tanh (acc);
        }
        // The next layer's input: the activation plus the residual path.
        for (int c = 0; c < C; ++c)
            z[c] += l == 0 ? wt.resBias[sz (c)] + u[0] * wt.resProj[sz (c)] + u[1] * wt.resProj[sz (C + c)] : u[c];
        // Copied only after the whole residual sum, which still needs this layer's input in u.
        std::copy (z, z + C, u);
    }
    primed[sz (network)] = true;
    primeHeld[sz (network)] = false;
}

void FilmModelSet::condition (int index, float cond) noexcept
{
    auto& d = documents[sz (index)];
    // The work below is done only when the value, the weights or the rate has changed, so a steady
    // conditioning costs one comparison per block.
    if (d.conditioned && exactlyEqual (d.condition, cond))
        return;
    d.condition = cond;
    d.conditioned = true;

    const auto& wt = *d.weights;
    const int C = channels;
    for (int l = 0; l < layers; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        // Each layer owns 2 C film values, C for the scale gamma followed by C for the shift beta.
        const float* film = wt.filmWeight.data() + 2 * C * l;
        const float* filmB = wt.filmBias.data() + 2 * C * l;
        const auto& taps = wt.taps[sz (l)];
        const auto& plan = plans[sz (l)];
        auto& scaled = d.scaledTaps[sz (l)];
        for (int c = 0; c < C; ++c)
        {
            const float gamma = film[c] * cond + filmB[c];
            const float beta = film[C + c] * cond + filmB[C + c];
            for (int t = 0; t < plan.count; ++t)
                for (int k = 0; k < cin; ++k)
                {
                    const auto& share = plan.share[sz (t)];
                    float w = 0.0f;
                    // Blends the document's taps into the one at this offset; a plan entry with
                    // shares 1 and 0.25 gives tap 0 plus a quarter of tap 1.
                    for (int j = 0; j < 3; ++j)
                        w += share[sz (j)] * taps[sz ((j * cin + k) * C + c)];
                    scaled[sz ((t * cin + k) * C + c)] = w * gamma;
                }
            // Gamma scales the bias as it does the taps, while beta is added unscaled, so the
            // kernel needs no conditioning step per layer.
            d.scaledBias[sz (l)][sz (c)] = gamma * wt.bias[sz (l)][sz (c)] + beta;
        }
    }
}

void FilmModelSet::forward (int index, int network, int n, float* y) noexcept
{
    // Runs at the first chunk after a reset or restart; later chunks continue from the histories.
    if (! primed[sz (network)])
        primeFromSilence (index, network);
    const auto& d = documents[sz (index)];
    auto& history = histories[sz (network)];
    for (int l = 0; l < layers; ++l)
    {
        // Pointers and offsets are set anew on each call, since the two channels share layerData
        // but not their histories.
        const auto& plan = plans[sz (l)];
        auto& data = layerData[sz (l)];
        data.taps = d.scaledTaps[sz (l)].data();
        data.bias = d.scaledBias[sz (l)].data();
        data.history = history[sz (l)].data();
        data.numTaps = plan.count;
        for (int j = 0; j < plan.count; ++j)
            data.offset[j] = plan.offset[sz (j)];
        data.span = plan.span();
    }

    FilmForwardArgs args {};
    args.layers = layers;
    args.layer = layerData.data();
    args.resProj = d.weights->resProj.data();
    args.resBias = d.weights->resBias.data();
    args.head = d.weights->head.data();
    args.headBias = d.weights->headBias;
    args.condition = d.condition;
    args.input = chunkInput.data();
    args.numSamples = n;
    args.output = y;
    args.buffers[0] = layerRows[0];
    args.buffers[1] = layerRows[1];
    args.rowStride = rowStride;
    args.origin = origin;
    args.headSum = headSum.data();
    // A width without a compiled kernel leaves y as it was.
    if (kernel != nullptr)
        kernel (args);
}
