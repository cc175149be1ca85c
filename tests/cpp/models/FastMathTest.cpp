#include "models/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// Maximum error of the single-precision approximations against the standard library, in
// units of the float spacing at the exact value, over the arguments the engines meet.
namespace
{
template <typename Approx, typename Exact>
double maxUlpError (Approx approx, Exact exact, double lo, double hi, int steps, double& worstAt)
{
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const auto x = static_cast<float> (lo + (hi - lo) * i / steps);
        const double e = exact (static_cast<double> (x));
        const double ulp = std::nextafter (static_cast<float> (std::abs (e)), 1.0e30f) - static_cast<float> (std::abs (e));
        const double err = std::abs (static_cast<double> (approx (x)) - e) / ulp;
        if (err > worst)
        {
            worst = err;
            worstAt = x;
        }
    }
    return worst;
}
} // namespace

TEST (FastMath, ExpAndTanhStayWithinAFewUnitsInTheLastPlace)
{
    double at = 0.0;
    const double expUlp = maxUlpError ([] (float x) { return fastmath::exp (x); }, [] (double x) { return std::exp (x); }, -87.0, 88.0, 2000000, at);
    std::printf ("exp: max %.2f ulp (at %g)\n", expUlp, at);
    const double tanhUlp = maxUlpError ([] (float x) { return fastmath::tanh (x); }, [] (double x) { return std::tanh (x); }, -9.0, 9.0, 2000000, at);
    std::printf ("tanh: max %.2f ulp (at %g)\n", tanhUlp, at);
    const double sigmoidUlp = maxUlpError ([] (float x) { return fastmath::sigmoid (x); }, [] (double x) { return 1.0 / (1.0 + std::exp (-x)); }, -20.0, 20.0, 2000000, at);
    std::printf ("sigmoid: max %.2f ulp (at %g)\n", sigmoidUlp, at);
    EXPECT_LT (expUlp, 4.0);
    EXPECT_LT (tanhUlp, 4.0);
    EXPECT_LT (sigmoidUlp, 4.0);

    // The clamps: 0 and infinity outside the float range, saturation of tanh and sigmoid.
    EXPECT_EQ (fastmath::exp (-100.0f), 0.0f);
    EXPECT_TRUE (std::isinf (fastmath::exp (100.0f)));
    EXPECT_EQ (fastmath::tanh (50.0f), 1.0f);
    EXPECT_EQ (fastmath::tanh (-50.0f), -1.0f);
    EXPECT_EQ (fastmath::sigmoid (-200.0f), 0.0f);
    EXPECT_EQ (fastmath::sigmoid (200.0f), 1.0f);
}
