/*
 * Runs every network listed in the table through its inference engine and compares the output,
 * sample by sample, with a stored reference. A table row supplies the document name, and
 * `loadFixture` pairs the reference JSON with the embedded document and accepts it only if the
 * digests agree. The parameterized test then picks the LSTM or FiLM helper, which repeats the run
 * on each listed kernel path that `isSupported` accepts. Both helpers end in the same
 * peak-relative comparison. The last test checks the digest routine by itself, since every fixture
 * depends on it.
 */
#include "models/FilmModelSet.h"
#include "models/LstmModelSet.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The training framework's own forward pass of an embedded document, exported next to it:
// the engines must reproduce it within 1e-4 of the output scale.
namespace
{
// SHA-256 of a byte range, to tie a fixture to the exact document it was made from.
std::string sha256 (const unsigned char* data, size_t size)
{
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be,
        0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
        0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
        0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
        0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
        0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    };
    std::array<std::uint32_t, 8> h { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    // `n` must stay within 1 to 31, because shifting a 32-bit value by 32 is undefined; the calls
    // below use 2 to 25.
    auto rot = [] (std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    std::vector<unsigned char> m (data, data + size);
    m.push_back (0x80);
    // Stops 8 bytes short of a block boundary to leave room for the length. A 100-byte input
    // becomes 101 with the marker, is zero-filled to 120 and ends at 128, so two blocks.
    while (m.size() % 64 != 56)
        m.push_back (0);
    // The length is in bits, most significant byte first, and comes from `size` because `m` has
    // already grown by the padding.
    for (int i = 7; i >= 0; --i)
        m.push_back (static_cast<unsigned char> ((static_cast<std::uint64_t> (size) * 8) >> (8 * i)));

    for (size_t chunk = 0; chunk < m.size(); chunk += 64)
    {
        std::uint32_t w[64];
        for (size_t i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t> (m[chunk + 4 * i] << 24 | m[chunk + 4 * i + 1] << 16 | m[chunk + 4 * i + 2] << 8 | m[chunk + 4 * i + 3]);
        // Each new word depends on earlier ones, so the order is fixed: `w[16]` is built from
        // `w[0]`, `w[1]`, `w[9]` and `w[14]`. Sums wrap modulo 2^32, which unsigned arithmetic
        // guarantees.
        for (int i = 16; i < 64; ++i)
            w[i] = w[i - 16] + (rot (w[i - 15], 7) ^ rot (w[i - 15], 18) ^ (w[i - 15] >> 3)) + w[i - 7]
                   + (rot (w[i - 2], 17) ^ rot (w[i - 2], 19) ^ (w[i - 2] >> 10));
        // The rounds work on a copy because the state from before the chunk is added back
        // afterwards, which chains one chunk to the next.
        auto v = h;
        for (int i = 0; i < 64; ++i)
        {
            const std::uint32_t t1 = v[7] + (rot (v[4], 6) ^ rot (v[4], 11) ^ rot (v[4], 25)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
            const std::uint32_t t2 = (rot (v[0], 2) ^ rot (v[0], 13) ^ rot (v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // The braced list is evaluated in full before the assignment, so every element reads
            // the old `v`.
            v = { t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6] };
        }
        for (size_t i = 0; i < 8; ++i)
            h[i] += v[i];
    }
    std::string hex;
    for (const auto word : h)
    {
        // Eight hex digits plus the terminator. The zero padding in the format matters: a word
        // 0x09ecb6eb must print as "09ecb6eb", or the string would come out short and never match.
        char part[9];
        std::snprintf (part, sizeof part, "%08x", word);
        hex += part;
    }
    return hex;
}

struct Fixture
{
    modeldoc::Json json;
    modeldoc::Json document;
    // Stays false on every early return, so a caller must check it before reading the other two
    // members.
    bool usable = false;
};

Fixture loadFixture (const std::string& name)
{
    Fixture f;
    std::ifstream file (std::string (VELTRANE_SOURCE_DIR) + "/tests/fixtures/models/" + name + ".reference.json");
    if (! file)
        return f;
    // With exceptions turned off, malformed JSON yields a discarded value instead of a throw; it
    // is tested below before any key is read.
    f.json = modeldoc::Json::parse (file, nullptr, false);
    int size = 0;
    const char* bytes = VeltraneBinary::getNamedResource ((name + "_json").c_str(), size);
    if (f.json.is_discarded() || bytes == nullptr)
        return f;
    // A fixture made from another version of the document than the embedded one proves nothing.
    f.usable = sha256 (reinterpret_cast<const unsigned char*> (bytes), static_cast<size_t> (size)) == f.json["document_sha256"].get<std::string>();
    f.document = modeldoc::loadDocument ((name + "_json").c_str());
    return f;
}

// The tolerance follows the largest absolute expected value, not each sample: a peak of 0.5 allows
// an error of 0.00005 everywhere, even where the expected sample is near zero.
void expectWithinOutputScale (const std::vector<double>& got, const modeldoc::Json& expected)
{
    // Must come first, since the loop indexes `expected` by the length of `got`.
    ASSERT_EQ (got.size(), expected.size());
    double scale = 0.0, maxError = 0.0;
    for (size_t i = 0; i < got.size(); ++i)
    {
        const double e = expected[i].get<double>();
        scale = std::max (scale, std::abs (e));
        maxError = std::max (maxError, std::abs (got[i] - e));
    }
    EXPECT_LE (maxError, 1.0e-4 * scale) << "output scale " << scale;
}

struct Network
{
    // Serves as fixture file stem, resource name (with "_json" appended) and test name, so it must
    // be unique and hold only characters valid in an identifier.
    const char* name;
    bool film;
    int size; // LSTM units or FiLM channels
    // Read for FiLM rows only; LSTM rows carry 0.
    int layers;
    bool tube;
};

// Every network document the plug-in embeds.
constexpr Network networks[] = {
    { "default_model", false, 32, 0, true },
    { "model_tube_R_lstm_sd", false, 32, 0, true },
    { "model_trans_A_lstm_sd", false, 32, 0, false },
    { "model_trans_B_lstm_sd", false, 32, 0, false },
    { "model_tube_R_lstm_sd_64", false, 64, 0, true },
    { "model_trans_A_lstm_sd_64", false, 64, 0, false },
    { "model_trans_B_lstm_sd_64", false, 64, 0, false },
    { "model_tube_R_lstm_sd_96", false, 96, 0, true },
    { "model_trans_A_lstm_sd_96", false, 96, 0, false },
    { "model_trans_B_lstm_sd_96", false, 96, 0, false },
    { "film_tube_R_10L8ch", true, 8, 10, true },
    { "film_trans_A_10L8ch", true, 8, 10, false },
    { "film_trans_B_10L8ch", true, 8, 10, false },
    { "film_tube_R", true, 16, 10, true },
    { "film_trans_A", true, 16, 10, false },
    { "film_trans_B", true, 16, 10, false },
    { "film_tube_R_plus", true, 24, 20, true },
    { "film_trans_A_plus", true, 24, 20, false },
    { "film_trans_B_plus", true, 24, 20, false },
};

// GoogleTest finds this by argument-dependent lookup, so it has to share a namespace with
// `Network`.
void PrintTo (const Network& n, std::ostream* os) { *os << n.name; }

template <int H>
void expectLstmMatches (const Fixture& f)
{
    const auto input = f.json["input"].get<std::vector<double>>();
    const auto cond = f.json["cond"].get<float>();
    for (const auto path : { KernelPath::portable, KernelPath::avx2, KernelPath::avx512 })
    {
        if (! LstmKernels::isSupported (path))
            continue;
        SCOPED_TRACE (LstmKernels::name (path));
        // A fresh set for each path keeps recurrent state left by one kernel out of the next run.
        auto set = std::make_unique<LstmModelSet<H>>();
        ASSERT_TRUE (set->loadSingle (f.document));
        set->setKernel (path);
        ASSERT_EQ (set->residual, f.json["residual"].get<bool>());
        std::vector<double> stage;
        // An LSTM output depends on the samples before it, so the input has to be fed once, in
        // order.
        for (const double x : input)
            stage.push_back (set->apply (0, 0, x, cond, 1.0f));
        expectWithinOutputScale (stage, f.json["stage"]);
    }
}

void expectFilmMatches (const Fixture& f, const Network& n)
{
    const auto input = f.json["input"].get<std::vector<double>>();
    const auto cond = f.json["cond"].get<float>();
    const auto stageKind = n.tube ? FilmModelSet::tube : FilmModelSet::transformer;
    for (const auto path : { KernelPath::portable, KernelPath::avx2 })
    {
        if (! LstmKernels::isSupported (path))
            continue;
        SCOPED_TRACE (LstmKernels::name (path));
        FilmModelSet set (n.size, n.layers);
        // the transformer loads as a pair; pattern A's slot runs the document
        ASSERT_TRUE (n.tube ? set.loadTube (f.document) : set.loadPair (f.document, f.document));
        set.setKernel (path);
        // Sized to the whole input, which `runBlock` then takes as a single block.
        set.prepare (static_cast<int> (input.size()));
        const double* channels[1] = { input.data() };
        set.runBlock (stageKind, 0, channels, 1, static_cast<int> (input.size()), cond, 1.0f);
        std::vector<double> stage;
        // Collects the stage output by position `t` within the block just run, so this loop has to
        // follow `runBlock`.
        for (size_t t = 0; t < input.size(); ++t)
            stage.push_back (set.apply (stageKind, 0, 0, static_cast<int> (t), input[t], 1.0f));
        expectWithinOutputScale (stage, f.json["stage"]);
    }
}

class NetworkFixtures : public ::testing::TestWithParam<Network>
{
};
} // namespace

TEST_P (NetworkFixtures, EngineMatchesTheTrainingFrameworkForward)
{
    const auto& n = GetParam();
    const auto f = loadFixture (n.name);
    ASSERT_TRUE (f.usable) << "the fixture is missing or was made from another version of the embedded document";
    // The LSTM size is a template argument, so the runtime value has to be mapped to an
    // instantiation. Any size other than 32 or 64 falls through to 96; a row with a new size needs
    // its own branch.
    if (n.film)
        expectFilmMatches (f, n);
    else if (n.size == 32)
        expectLstmMatches<32> (f);
    else if (n.size == 64)
        expectLstmMatches<64> (f);
    else
        expectLstmMatches<96> (f);
}

INSTANTIATE_TEST_SUITE_P (EveryNetwork, NetworkFixtures, ::testing::ValuesIn (networks),
                          [] (const ::testing::TestParamInfo<Network>& network) { return std::string (network.param.name); });

// A wrong digest would fail the comparisons above for good; check it on known values.
TEST (ReferenceFixtures, DocumentDigestIsSha256)
{
    const std::string abc = "abc";
    EXPECT_EQ (sha256 (reinterpret_cast<const unsigned char*> (abc.data()), abc.size()),
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 100 bytes pad to two chunks, which exercises the carry-over of state that "abc" does not
    // reach, and the digest's leading zero checks the hex padding.
    const std::string twoBlocks (100, 'x');
    EXPECT_EQ (sha256 (reinterpret_cast<const unsigned char*> (twoBlocks.data()), twoBlocks.size()),
               "09ecb6ebc8bcefc733f6f2ec44f791abeed6a99edf0cc31519637898aebd52d8");
}
