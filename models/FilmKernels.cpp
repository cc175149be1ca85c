#include "models/FilmKernels.h"

#include <Eigen/Core>

namespace film_portable
{
#include "models/FilmKernelBody.h"
} // namespace film_portable

// Exported by FilmKernelsAvx2.cpp.
void filmForwardAvx2_8 (const FilmForwardArgs&) noexcept;
void filmForwardAvx2_16 (const FilmForwardArgs&) noexcept;
void filmForwardAvx2_24 (const FilmForwardArgs&) noexcept;

namespace
{
void portable8 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<8> (a); }
void portable16 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<16> (a); }
void portable24 (const FilmForwardArgs& a) noexcept { film_portable::filmForward<24> (a); }
} // namespace

FilmForwardFunction FilmKernels::get (int channels, KernelPath path) noexcept
{
    const bool vector = path != KernelPath::portable && LstmKernels::isSupported (KernelPath::avx2);
    switch (channels)
    {
        case 8: return vector ? &filmForwardAvx2_8 : &portable8;
        case 16: return vector ? &filmForwardAvx2_16 : &portable16;
        case 24: return vector ? &filmForwardAvx2_24 : &portable24;
        default: return nullptr;
    }
}
