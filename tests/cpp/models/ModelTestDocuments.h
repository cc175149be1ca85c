/*
 * Builds small model documents as JSON in memory, from a seed or from curve functions, and
 * evaluates LSTM and FiLM networks from such a document's tensors with plain loops in double. The
 * network builders pass one seeded generator through their tensors, so the order of the draws is
 * part of what a seed means. The LSTM reference carries its state from one step to the next, while
 * the FiLM reference takes a whole signal and keeps nothing between calls. Neither reference reads
 * the norm factor or the residual flag, so a caller has to account for both itself.
 */
#pragma once

// Small model documents made in the test, in the same format as the embedded ones, and plain
// double-precision references written from the network equations.
#include "dsp/ExactlyEqual.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace testdocs
{
using Json = nlohmann::json;

// Each draw advances the one engine, so adding, removing or moving a draw changes the tensors
// after it for the same seed.
struct Random
{
    explicit Random (unsigned seed) : engine (seed) {}
    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (engine); }
    // Rounded to float so the engine and the reference start from the same numbers.
    double weight (double scale) { return static_cast<double> (static_cast<float> (uniform (-scale, scale))); }
    std::mt19937 engine;
};

// Recurses one dimension per level and draws in row-major order: shape { 2, 3 } gives two rows of
// three weights, first row first. The shape needs at least one dimension, and r is passed by
// reference so that nested calls continue the same sequence.
inline Json randomTensor (Random& r, const std::vector<int>& shape, double scale, size_t level = 0)
{
    Json a = Json::array();
    for (int i = 0; i < shape[level]; ++i)
        a.push_back (level + 1 == shape.size() ? Json (r.weight (scale)) : randomTensor (r, shape, scale, level + 1));
    return a;
}

// A static-curve document: per (gain_norm, shape) a table of n points over [-1, 1] (rounded
// to float, as the loader keeps them) and, unless withF1 is false, its antiderivative table.
inline Json curveDocument (int n, const std::vector<std::pair<double, std::function<double (double)>>>& curves, bool withF1 = true)
{
    // The table needs at least two points, because the spacing divides by n - 1.
    Json doc = { { "table_size", n }, { "norm_factor", 1.0 }, { "amp_min", -1.0 }, { "amp_max", 1.0 } };
    doc["curves"] = Json::array();
    for (const auto& [gainNorm, f] : curves)
    {
        Json curve = Json::array(), f1 = Json::array();
        double integral = 0.0, previous = 0.0;
        for (int k = 0; k < n; ++k)
        {
            // Both ends are included: n = 5 samples f at -1, -0.5, 0, 0.5 and 1. Rounding comes
            // before the summing, so the antiderivative belongs to the stored points and not to
            // the exact f.
            const double y = static_cast<double> (static_cast<float> (f (-1.0 + 2.0 * k / (n - 1))));
            if (k > 0)
                integral += (y + previous) / (2.0 * (n - 1));
            previous = y;
            curve.push_back (y);
            f1.push_back (integral);
        }
        // Maps gain_norm 0, 0.5 and 1 to -20, 0 and +20 dB.
        Json entry = { { "gain_db", gainNorm * 40.0 - 20.0 }, { "gain_norm", gainNorm }, { "curve", curve } };
        if (withF1)
            entry["curve_f1"] = f1;
        doc["curves"].push_back (entry);
    }
    return doc;
}

inline Json lstmDocument (int hidden, int inputs, unsigned seed, double normFactor = 1.0, bool residual = false)
{
    Random r (seed);
    // Shrinks with the layer width so that a sum over all hidden units keeps a similar spread; 32
    // units give weights within about 0.27.
    const double scale = 1.5 / std::sqrt (static_cast<double> (hidden));
    Json doc = Json::object();
    doc["lstm.weight_ih_l0"] = randomTensor (r, { 4 * hidden, inputs }, 1.0);
    doc["lstm.weight_hh_l0"] = randomTensor (r, { 4 * hidden, hidden }, scale);
    doc["lstm.bias_ih_l0"] = randomTensor (r, { 4 * hidden }, 0.3);
    doc["lstm.bias_hh_l0"] = randomTensor (r, { 4 * hidden }, 0.3);
    doc["linear.weight"] = randomTensor (r, { 1, hidden }, scale);
    doc["linear.bias"] = randomTensor (r, { 1 }, 0.1);
    // These values only go into the metadata: the same seed and sizes give the same tensors
    // whatever the norm factor or residual flag.
    doc["__metadata__"] = { { "norm_factor", normFactor }, { "residual", residual }, { "hidden_size", hidden }, { "input_size", inputs }, { "architecture", "LSTM" } };
    return doc;
}

inline Json filmDocument (int channels, int layers, unsigned seed, double normFactor = 1.0)
{
    Random r (seed);
    // A convolution output sums 3 taps of each channel, hence 3 * channels; 8 channels give about
    // 0.2. Layer 0 sees just the signal and the conditioning, so it uses a fixed 0.6 instead.
    const double scale = 1.0 / std::sqrt (3.0 * channels);
    Json doc = Json::object();
    for (int l = 0; l < layers; ++l)
    {
        doc["conv" + std::to_string (l) + ".weight"] = randomTensor (r, { channels, l == 0 ? 2 : channels, 3 }, l == 0 ? 0.6 : scale);
        doc["conv" + std::to_string (l) + ".bias"] = randomTensor (r, { channels }, 0.1);
    }
    doc["res_proj.weight"] = randomTensor (r, { channels, 2, 1 }, 0.5);
    doc["res_proj.bias"] = randomTensor (r, { channels }, 0.1);
    // Each layer owns 2 * channels entries, scales first and then offsets. The loop below adds 1
    // to the scales, which puts them between 0.8 and 1.2 at zero conditioning; with 8 channels,
    // layer 1 has its scales at 16 to 23 and its offsets at 24 to 31.
    Json filmBias = randomTensor (r, { 2 * layers * channels }, 0.2);
    for (int l = 0; l < layers; ++l)
        for (int c = 0; c < channels; ++c)
            filmBias[static_cast<size_t> (2 * channels * l + c)] = filmBias[static_cast<size_t> (2 * channels * l + c)].get<double>() + 1.0;
    doc["film.weight"] = randomTensor (r, { 2 * layers * channels, 1 }, 0.5);
    doc["film.bias"] = filmBias;
    doc["linear.weight"] = randomTensor (r, { 1, channels }, 0.3);
    doc["linear.bias"] = randomTensor (r, { 1 }, 0.05);
    doc["__metadata__"] = { { "norm_factor", normFactor }, { "num_layers", layers }, { "architecture", "FiLMHybrid" } };
    return doc;
}

inline double sigmoid (double x) { return 1.0 / (1.0 + std::exp (-x)); }

// One LSTM network straight from the document's tensors, in double.
struct ReferenceLstm
{
    // Members initialise in declaration order, so head must stay declared before hidden, and
    // hidden before h and c, which take their sizes from it.
    explicit ReferenceLstm (const Json& doc)
        : wih (doc["lstm.weight_ih_l0"].get<std::vector<std::vector<double>>>()),
          whh (doc["lstm.weight_hh_l0"].get<std::vector<std::vector<double>>>()),
          bih (doc["lstm.bias_ih_l0"].get<std::vector<double>>()),
          bhh (doc["lstm.bias_hh_l0"].get<std::vector<double>>()),
          head (doc["linear.weight"][0].get<std::vector<double>>()),
          headBias (doc["linear.bias"][0].get<double>()),
          hidden (head.size()), h (hidden, 0.0), c (hidden, 0.0)
    {
    }

    double step (double u, double cond)
    {
        // All gate sums are finished before the loop below overwrites h; merging the two loops
        // would mix this step's h into the later sums.
        std::vector<double> a (4 * hidden);
        for (size_t q = 0; q < 4 * hidden; ++q)
        {
            double sum = bih[q] + bhh[q] + wih[q][0] * u + (wih[q].size() > 1 ? wih[q][1] * cond : 0.0);
            for (size_t k = 0; k < hidden; ++k)
                sum += whh[q][k] * h[k];
            a[q] = sum;
        }
        double y = headBias;
        for (size_t j = 0; j < hidden; ++j)
        {
            // The rows are stacked as input gate, forget gate, candidate and output gate: with 32
            // units, j = 0 reads rows 0, 32, 64 and 96.
            const double i = sigmoid (a[j]), f = sigmoid (a[hidden + j]), g = std::tanh (a[2 * hidden + j]),
                         o = sigmoid (a[3 * hidden + j]);
            c[j] = f * c[j] + i * g;
            h[j] = o * std::tanh (c[j]);
            y += head[j] * h[j];
        }
        return y;
    }

    std::vector<std::vector<double>> wih, whh;
    std::vector<double> bih, bhh, head;
    double headBias;
    size_t hidden;
    // State between steps, zero at construction. A new object is the way to start again from
    // silence.
    std::vector<double> h, c;
};

// One FiLM network straight from the document, in double, over a whole signal at once. The
// conditioning may change from sample to sample (the engine changes it between blocks).
inline std::vector<double> referenceFilmPadded (const Json& doc, const std::vector<double>& u, const std::vector<double>& cond,
                                                double rateRatio = 1.0);

// The engine after a reset: a silent past (input 0 at the first conditioning value) longer
// than the receptive field comes before u. rateRatio: the stage rate over the training rate,
// at which a layer of dilation d looks j d rateRatio samples back (linear between samples).
inline std::vector<double> referenceFilm (const Json& doc, const std::vector<double>& u, const std::vector<double>& cond,
                                          double rateRatio = 1.0)
{
    const int layers = doc["__metadata__"]["num_layers"].get<int>();
    // Adds up each layer's longest look-back, rounded up, plus one sample: ten layers at ratio 1
    // give 2046 + 10 = 2056. With less, deeper layers would still see padding zeros at u's start
    // instead of the network's answer to silence.
    size_t past = 0;
    for (int l = 0; l < layers; ++l)
        past += static_cast<size_t> (std::ceil ((2u << (l % 10)) * std::max (1.0, rateRatio))) + 1;
    std::vector<double> u2 (past, 0.0), c2 (past, cond.front());
    u2.insert (u2.end(), u.begin(), u.end());
    c2.insert (c2.end(), cond.begin(), cond.end());
    auto y = referenceFilmPadded (doc, u2, c2, rateRatio);
    return { y.begin() + static_cast<long> (past), y.end() };
}

// The network with zero padding before u's start.
inline std::vector<double> referenceFilmPadded (const Json& doc, const std::vector<double>& u, const std::vector<double>& cond,
                                                double rateRatio)
{
    const int layers = doc["__metadata__"]["num_layers"].get<int>();
    const size_t channels = doc["conv0.bias"].size();
    // Signed, because looking back from an early t gives negative positions, which the padding
    // test must recognise.
    const auto T = static_cast<long> (u.size());
    const auto filmW = doc["film.weight"];
    const auto filmB = doc["film.bias"].get<std::vector<double>>();

    // Layer 0 has two inputs rather than one per channel, so its residual path needs this
    // projection; later layers add their input directly.
    auto project = [&] (long t, size_t c) {
        const auto& w = doc["res_proj.weight"][c];
        return doc["res_proj.bias"][c].get<double>() + w[0][0].get<double>() * u[static_cast<size_t> (t)] + w[1][0].get<double>() * cond[static_cast<size_t> (t)];
    };

    std::vector<std::vector<double>> input (static_cast<size_t> (T)), out (static_cast<size_t> (T), std::vector<double> (channels, 0.0));
    for (long t = 0; t < T; ++t)
        input[static_cast<size_t> (t)] = { u[static_cast<size_t> (t)], cond[static_cast<size_t> (t)] };

    for (int l = 0; l < layers; ++l)
    {
        // The dilation runs from 1 to 512 and starts again at layer 10.
        const long d = 1L << (l % 10);
        const auto w = doc["conv" + std::to_string (l) + ".weight"].get<std::vector<std::vector<std::vector<double>>>>();
        const auto b = doc["conv" + std::to_string (l) + ".bias"].get<std::vector<double>>();
        // Kept apart from input, since later samples still look back at this layer's unmodified
        // input.
        std::vector<std::vector<double>> act (static_cast<size_t> (T), std::vector<double> (channels));
        for (long t = 0; t < T; ++t)
        {
            for (size_t c = 0; c < channels; ++c)
            {
                double z = b[c];
                for (size_t k = 0; k < w[c].size(); ++k)
                    for (int tap = 0; tap < 3; ++tap)
                    {
                        // The last tap is the current sample and the first the oldest. With d = 1
                        // and ratio 1.5 the taps look back 3, 1.5 and 0 samples, and 1.5 averages
                        // the samples 1 and 2 back.
                        const double back = static_cast<double> ((2 - tap) * d) * rateRatio;
                        const long whole = static_cast<long> (std::floor (back));
                        const double fraction = back - static_cast<double> (whole);
                        // zero padding before the start
                        auto at = [&] (long src) { return src >= 0 ? input[static_cast<size_t> (src)][k] : 0.0; };
                        const double x = exactlyEqual (fraction, 0.0) ? at (t - whole) : (1.0 - fraction) * at (t - whole) + fraction * at (t - whole - 1);
                        z += w[c][k][static_cast<size_t> (tap)] * x;
                    }
                const size_t gi = static_cast<size_t> (2 * static_cast<long> (channels) * l) + c;
                const double k = cond[static_cast<size_t> (t)];
                const double gamma = filmW[gi][0].get<double>() * k + filmB[gi];
                const double beta = filmW[gi + channels][0].get<double>() * k + filmB[gi + channels];
                const double a = std::tanh (gamma * z + beta);
                // The head gets the sum of the layers' tanh outputs without the residual, which
                // only feeds the next layer.
                out[static_cast<size_t> (t)][c] += a;
                act[static_cast<size_t> (t)][c] = a + (l == 0 ? project (t, c) : input[static_cast<size_t> (t)][c]);
            }
        }
        input = std::move (act);
    }

    std::vector<double> y (static_cast<size_t> (T));
    for (long t = 0; t < T; ++t)
    {
        double sum = doc["linear.bias"][0].get<double>();
        for (size_t c = 0; c < channels; ++c)
            sum += doc["linear.weight"][0][c].get<double>() * out[static_cast<size_t> (t)][c];
        y[static_cast<size_t> (t)] = sum;
    }
    return y;
}
} // namespace testdocs
