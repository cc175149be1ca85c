/*
 * Picks the forward pass for a channel count and an instruction set. The shared kernel body is
 * compiled here for the baseline in a namespace of its own, while the AVX2 and AVX-512 entry
 * points are only declared. A lookup gathers the three builds of one width, then takes the widest
 * that both the requested path and the CPU allow.
 */
#include "models/FilmKernels.h"

#include <Eigen/Core>

namespace film_portable
{
// Baseline x86-64 has sixteen 4-lane registers: 4 channels x 2 vectors of accumulators.
constexpr int tileChannels (int) noexcept { return 4; }
constexpr int tileVectors = 2;
#include "models/FilmKernelBody.h"
} // namespace film_portable

// Exported by FilmKernelsAvx2.cpp and FilmKernelsAvx512.cpp.
void filmForwardAvx2_8 (const FilmForwardArgs&) noexcept;
void filmForwardAvx2_16 (const FilmForwardArgs&) noexcept;
void filmForwardAvx2_24 (const FilmForwardArgs&) noexcept;
void filmForwardAvx512_8 (const FilmForwardArgs&) noexcept;
void filmForwardAvx512_16 (const FilmForwardArgs&) noexcept;
void filmForwardAvx512_24 (const FilmForwardArgs&) noexcept;

namespace
{
void portable8 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<8> (a); }
void portable16 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<16> (a); }
void portable24 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<24> (a); }

struct Builds
{
    FilmForwardFunction portable, avx2, avx512;
};

FilmForwardFunction choose (const Builds& b, KernelPath path) noexcept
{
    // Requests step down: avx512 on a CPU with only AVX2 fails here, passes the next test because
    // it is not portable, and gets the AVX2 build.
    if (path == KernelPath::avx512 && LstmKernels::isSupported (KernelPath::avx512))
        return b.avx512;
    if (path != KernelPath::portable && LstmKernels::isSupported (KernelPath::avx2))
        return b.avx2;
    return b.portable;
}
} // namespace

FilmForwardFunction FilmKernels::get (int channels, KernelPath path) noexcept
{
    switch (channels)
    {
        case 8: return choose ({ &portable8, &filmForwardAvx2_8, &filmForwardAvx512_8 }, path);
        case 16: return choose ({ &portable16, &filmForwardAvx2_16, &filmForwardAvx512_16 }, path);
        case 24: return choose ({ &portable24, &filmForwardAvx2_24, &filmForwardAvx512_24 }, path);
        default: return nullptr;
    }
}
