#include "models/FilmModelSet.h"

#include <algorithm>
#include <string>

namespace
{
// Work buffers hold at most this many samples; longer blocks run in chunks, which gives the
// same result (the network is causal) and keeps the buffers of the 24-channel engine small.
constexpr int maxChunk = 1024;
} // namespace

FilmModelSet::FilmModelSet (int numChannels, int numLayers)
    : channels (numChannels), layers (numLayers)
{
    for (auto& d : documents)
    {
        d.taps.resize (static_cast<size_t> (layers));
        d.scaledTaps.resize (static_cast<size_t> (layers));
        for (int l = 0; l < layers; ++l)
            for (int j = 0; j < 3; ++j)
            {
                const int cin = l == 0 ? 2 : channels;
                d.taps[static_cast<size_t> (l)][static_cast<size_t> (j)] = Matrix::Zero (cin, channels);
                d.scaledTaps[static_cast<size_t> (l)][static_cast<size_t> (j)] = Matrix::Zero (cin, channels);
            }
        d.bias.assign (static_cast<size_t> (layers), RowVector::Zero (channels));
        d.scaledBias.assign (static_cast<size_t> (layers), RowVector::Zero (channels));
        d.resProj = Matrix::Zero (2, channels);
        d.resBias = RowVector::Zero (channels);
        d.filmWeight.assign (static_cast<size_t> (2 * layers * channels), 0.0f);
        d.filmBias.assign (static_cast<size_t> (2 * layers * channels), 0.0f);
        d.head = RowVector::Zero (channels);
    }
    for (auto& h : histories)
        for (int l = 0; l < layers; ++l)
            h.push_back (Matrix::Zero (2 * dilation (l), l == 0 ? 2 : channels));
}

bool FilmModelSet::loadDocument (int index, const modeldoc::Json& json)
{
    if (! json.is_object() || json.find ("__metadata__") == json.end() || ! json["__metadata__"].is_object())
        return false;

    // The engine's layer count is fixed; a document built for another count is refused.
    const auto& meta = json["__metadata__"];
    int declaredLayers = channels == 8 ? 10 : 20;
    if (const auto n = meta.find ("num_layers"); n != meta.end())
    {
        if (! n->is_number_integer())
            return false;
        declaredLayers = n->get<int>();
    }
    if (declaredLayers != layers)
        return false;

    auto& d = documents[static_cast<size_t> (index)];
    d.conditioned = false;
    const int C = channels, L = layers;
    std::vector<float> w, b;
    for (int l = 0; l < L; ++l)
    {
        const int cin = l == 0 ? 2 : C;
        const std::string name = "conv" + std::to_string (l);
        if (! modeldoc::readTensor (json, (name + ".weight").c_str(), { C, cin, 3 }, w)
            || ! modeldoc::readTensor (json, (name + ".bias").c_str(), { C }, b))
            return false;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < cin; ++k)
                for (int c = 0; c < C; ++c)
                    d.taps[static_cast<size_t> (l)][static_cast<size_t> (j)] (k, c) = w[static_cast<size_t> ((c * cin + k) * 3 + (2 - j))];
        for (int c = 0; c < C; ++c)
            d.bias[static_cast<size_t> (l)] (c) = b[static_cast<size_t> (c)];
    }

    if (! modeldoc::readTensor (json, "res_proj.weight", { C, 2, 1 }, w) || ! modeldoc::readTensor (json, "res_proj.bias", { C }, b))
        return false;
    for (int c = 0; c < C; ++c)
    {
        d.resProj (0, c) = w[static_cast<size_t> (c * 2)];
        d.resProj (1, c) = w[static_cast<size_t> (c * 2 + 1)];
        d.resBias (c) = b[static_cast<size_t> (c)];
    }

    if (! modeldoc::readTensor (json, "film.weight", { 2 * L * C, 1 }, d.filmWeight)
        || ! modeldoc::readTensor (json, "film.bias", { 2 * L * C }, d.filmBias))
        return false;
    if (! modeldoc::readTensor (json, "linear.weight", { 1, C }, w) || ! modeldoc::readTensor (json, "linear.bias", { 1 }, b))
        return false;
    for (int c = 0; c < C; ++c)
        d.head (c) = w[static_cast<size_t> (c)];
    d.headBias = b[0];
    d.normFactor = modeldoc::metadataNumber (json, "norm_factor");
    return true;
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
    chunkInput.assign (static_cast<size_t> (chunkCapacity), 0.0f);
    const int maxHistory = 2 * dilation (9);
    for (auto& m : layerInput)
        m = Matrix::Zero (maxHistory + chunkCapacity, channels);
    firstInput = Matrix::Zero (2 + chunkCapacity, 2);
    activation = Matrix::Zero (chunkCapacity, channels);
    skipSum = Matrix::Zero (chunkCapacity, channels);
    for (auto& o : outputs)
        o.assign (static_cast<size_t> (preparedBlock), 0.0f);
    reset();
}

void FilmModelSet::reset() noexcept
{
    for (auto& h : histories)
        for (auto& m : h)
            m.setZero();
}

void FilmModelSet::condition (int index, float cond) noexcept
{
    auto& d = documents[static_cast<size_t> (index)];
    if (d.conditioned && d.condition == cond)
        return;
    d.condition = cond;
    d.conditioned = true;

    const int C = channels;
    for (int l = 0; l < layers; ++l)
    {
        const auto L = static_cast<size_t> (l);
        const float* film = d.filmWeight.data() + 2 * C * l;
        const float* filmB = d.filmBias.data() + 2 * C * l;
        for (int c = 0; c < C; ++c)
        {
            const float gamma = film[c] * cond + filmB[c];
            const float beta = film[C + c] * cond + filmB[C + c];
            for (int j = 0; j < 3; ++j)
                d.scaledTaps[L][static_cast<size_t> (j)].col (c) = d.taps[L][static_cast<size_t> (j)].col (c) * gamma;
            d.scaledBias[L] (c) = gamma * d.bias[L] (c) + beta;
        }
    }
}

void FilmModelSet::forward (int index, int network, int n, float* y) noexcept
{
    const auto& d = documents[static_cast<size_t> (index)];
    auto& history = histories[static_cast<size_t> (network)];

    // Layer 0 reads the audio and the conditioning value, behind its own history.
    firstInput.topRows (2) = history[0];
    for (int t = 0; t < n; ++t)
    {
        firstInput (2 + t, 0) = chunkInput[static_cast<size_t> (t)];
        firstInput (2 + t, 1) = d.condition;
    }

    auto z = activation.topRows (n);
    auto out = skipSum.topRows (n);
    for (int l = 0; l < layers; ++l)
    {
        const auto L = static_cast<size_t> (l);
        const int dl = dilation (l);
        Matrix& in = l == 0 ? firstInput : layerInput[l % 2];
        if (l > 0)
            in.topRows (2 * dl) = history[L];

        // Tap j multiplies the input j * d samples back: rows 2d + t - j d of the buffer.
        z.noalias() = in.middleRows (2 * dl, n) * d.scaledTaps[L][0];
        z.noalias() += in.middleRows (dl, n) * d.scaledTaps[L][1];
        z.noalias() += in.topRows (n) * d.scaledTaps[L][2];
        z = (z.rowwise() + d.scaledBias[L]).array().tanh().matrix();

        if (l == 0)
            out = z;
        else
            out += z;

        if (l + 1 < layers)
        {
            // The next layer's input goes straight behind that layer's history rows.
            const int dn = dilation (l + 1);
            auto next = layerInput[(l + 1) % 2].middleRows (2 * dn, n);
            if (l == 0)
            {
                next.noalias() = in.middleRows (2, n) * d.resProj;
                next.rowwise() += d.resBias;
                next += z;
            }
            else
            {
                next = z + in.middleRows (2 * dl, n);
            }
        }

        history[L] = in.middleRows (n, 2 * dl);
    }

    Eigen::Map<Eigen::VectorXf> head (y, n);
    head.noalias() = out * d.head.transpose();
    head.array() += d.headBias;
}
