#include "models/FilmModelSet.h"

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
int rowOrigin() noexcept { return 2 * FilmModelSet::dilation (9); }

size_t sz (int n) noexcept { return static_cast<size_t> (n); }
} // namespace

FilmModelSet::FilmModelSet (int numChannels, int numLayers)
    : channels (numChannels), layers (numLayers), kernel (FilmKernels::get (numChannels, LstmKernels::best()))
{
    const int C = channels;
    // Every document starts as an all-zero network of this size.
    auto zero = std::make_shared<Weights>();
    for (int l = 0; l < layers; ++l)
    {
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
            d.scaledTaps.emplace_back (sz (3 * cin * C), 0.0f);
            d.scaledBias.emplace_back (sz (C), 0.0f);
        }
    }
    for (auto& h : histories)
        for (int l = 0; l < layers; ++l)
            h.emplace_back (sz (2 * dilation (l) * (l == 0 ? 2 : C)), 0.0f);
    layerData.resize (sz (layers));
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

    auto& document = documents[sz (index)];
    document.weights = std::move (loadedWeights);
    document.conditioned = false;
    return true;
}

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
    transformerLoaded = false;
    if (modeldoc::isEmptyDocument (a) || modeldoc::isEmptyDocument (b))
        return false;
    const bool loadedA = loadDocument (1, a);
    const bool loadedB = loadDocument (2, b);
    transformerLoaded = loadedA && loadedB;
    return transformerLoaded;
}

void FilmModelSet::prepare (int maxBlock)
{
    preparedBlock = std::max (1, maxBlock);
    chunkCapacity = std::min (preparedBlock, maxChunk);
    chunkInput.assign (sz (chunkCapacity), 0.0f);
    rowStride = rowOrigin() + filmKernelColumns (chunkCapacity);
    for (size_t i = 0; i < layerInput.size(); ++i)
    {
        auto& m = layerInput[i];
        m.assign (sz (rowStride * channels) + rowAlignment, 0.0f);
        const auto misalignment = reinterpret_cast<std::uintptr_t> (m.data()) / sizeof (float) % rowAlignment;
        layerRows[i] = m.data() + (rowAlignment - misalignment) % rowAlignment;
    }
    headSum.assign (sz (filmKernelColumns (chunkCapacity)), 0.0f);
    for (auto& o : outputs)
        o.assign (sz (preparedBlock), 0.0f);
    reset();
}

void FilmModelSet::reset() noexcept
{
    for (auto& h : histories)
        for (auto& m : h)
            std::fill (m.begin(), m.end(), 0.0f);
    primed.fill (false);
}

void FilmModelSet::primeFromSilence (int index, int network) noexcept
{
    const auto& d = documents[sz (index)];
    const auto& wt = *d.weights;
    auto& history = histories[sz (network)];
    const int C = channels;
    float* u = silentInput.data();
    float* z = silentActivation.data();
    u[0] = 0.0f;
    u[1] = d.condition;
    for (int l = 0; l < layers; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        auto& h = history[sz (l)];
        const auto span = static_cast<std::ptrdiff_t> (2 * dilation (l));
        for (int k = 0; k < cin; ++k)
            std::fill (h.begin() + k * span, h.begin() + (k + 1) * span, u[k]);

        const auto& taps = d.scaledTaps[sz (l)];
        for (int c = 0; c < C; ++c)
        {
            float acc = d.scaledBias[sz (l)][sz (c)];
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < cin; ++k)
                    acc += u[k] * taps[sz ((j * cin + k) * C + c)];
            z[c] = std::tanh (acc);
        }
        // The next layer's input: the activation plus the residual path.
        for (int c = 0; c < C; ++c)
            z[c] += l == 0 ? wt.resBias[sz (c)] + u[0] * wt.resProj[sz (c)] + u[1] * wt.resProj[sz (C + c)] : u[c];
        std::copy (z, z + C, u);
    }
    primed[sz (network)] = true;
}

void FilmModelSet::condition (int index, float cond) noexcept
{
    auto& d = documents[sz (index)];
    if (d.conditioned && d.condition == cond)
        return;
    d.condition = cond;
    d.conditioned = true;

    const auto& wt = *d.weights;
    const int C = channels;
    for (int l = 0; l < layers; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        const float* film = wt.filmWeight.data() + 2 * C * l;
        const float* filmB = wt.filmBias.data() + 2 * C * l;
        const auto& taps = wt.taps[sz (l)];
        auto& scaled = d.scaledTaps[sz (l)];
        for (int c = 0; c < C; ++c)
        {
            const float gamma = film[c] * cond + filmB[c];
            const float beta = film[C + c] * cond + filmB[C + c];
            for (int r = 0; r < 3 * cin; ++r)
                scaled[sz (r * C + c)] = taps[sz (r * C + c)] * gamma;
            d.scaledBias[sz (l)][sz (c)] = gamma * wt.bias[sz (l)][sz (c)] + beta;
        }
    }
}

void FilmModelSet::forward (int index, int network, int n, float* y) noexcept
{
    if (! primed[sz (network)])
        primeFromSilence (index, network);
    const auto& d = documents[sz (index)];
    auto& history = histories[sz (network)];
    for (int l = 0; l < layers; ++l)
        layerData[sz (l)] = { d.scaledTaps[sz (l)].data(), d.scaledBias[sz (l)].data(), history[sz (l)].data(), dilation (l) };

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
    args.origin = rowOrigin();
    args.headSum = headSum.data();
    if (kernel != nullptr)
        kernel (args);
}
