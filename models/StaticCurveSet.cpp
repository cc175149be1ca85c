/*
 * Shapes samples with measured curves, interpolating along a table that spans x from -1 to 1 and
 * then between the two tables around drive g. bracket() picks the tables and position() the place
 * in them; lookup() combines both. Where all entries carry an antiderivative, adaa() and apply()
 * use its difference quotient, the curve's mean between two successive samples, to reduce
 * aliasing. apply() keeps the previous sample and the bracket in the caller's AdaaMemory, so the
 * set itself stays unchanged while processing. load() comes first, then buildLevelCompensation().
 */
#include "models/StaticCurveSet.h"

#include "dsp/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace
{
// A table position from a raw one, limited to 0..last. NaN fails every comparison, so it is
// sent to 0 here: a plain clamp would pass it on to the cast to an index.
template <typename T>
T tablePosition (T raw, T last) noexcept
{
    return raw > T (0) ? (raw < last ? raw : last) : T (0);
}

// Values are gathered in a local table and moved out only at the end, so `out` is untouched when
// the length is wrong or an element is not a number.
bool readTable (const modeldoc::Json& value, int size, std::vector<float>& out)
{
    if (! value.is_array() || value.size() != static_cast<size_t> (size))
        return false;
    std::vector<float> table;
    table.reserve (static_cast<size_t> (size));
    for (const auto& v : value)
    {
        if (! v.is_number())
            return false;
        table.push_back (v.get<float>());
    }
    out = std::move (table);
    return true;
}

// A missing key is fine and yields the fallback; a key of the wrong type returns false, which
// makes load() refuse the document.
bool readNumber (const modeldoc::Json& entry, const char* key, float fallback, float& out)
{
    const auto it = entry.find (key);
    if (it == entry.end())
    {
        out = fallback;
        return true;
    }
    if (! it->is_number())
        return false;
    out = it->get<float>();
    return true;
}

// Interpolated value of one table at a position.
inline float at (const std::vector<float>& table, int k, int k1, float f) noexcept
{
    const float a = table[static_cast<size_t> (k)];
    return a + f * (table[static_cast<size_t> (k1)] - a);
}
} // namespace

bool StaticCurveSet::load (const modeldoc::Json& doc)
{
    entries.clear();
    loaded = false;
    hasAntiderivative = false;
    if (! doc.is_object())
        return false;
    const auto curves = doc.find ("curves");
    if (curves == doc.end())
        return false;

    // Without this key tableSize keeps its present value. A table needs two points at least to
    // span -1 to 1.
    if (const auto size = doc.find ("table_size"); size != doc.end())
    {
        if (! size->is_number_integer() || size->get<int>() < 2)
            return false;
        tableSize = size->get<int>();
    }
    if (! curves->is_array())
        return false;

    // Blending needs the antiderivative of both bracketing entries, so a single entry without one
    // turns the method off for the whole set.
    bool allHaveF1 = true;
    for (const auto& item : *curves)
    {
        if (! item.is_object())
            return false;
        const auto curve = item.find ("curve");
        // An item without a curve is skipped and does not affect allHaveF1, whereas a malformed
        // curve fails the load.
        if (curve == item.end())
            continue;

        CurveEntry e;
        if (! readNumber (item, "gain_db", 0.0f, e.gainDb) || ! readNumber (item, "gain_norm", 0.5f, e.gainNorm)
            || ! readTable (*curve, tableSize, e.curve))
            return false;
        if (const auto f1 = item.find ("curve_f1"); f1 != item.end())
        {
            if (! readTable (*f1, tableSize, e.curveF1))
                return false;
        }
        else
        {
            allHaveF1 = false;
        }
        entries.push_back (std::move (e));
    }

    loaded = ! entries.empty();
    hasAntiderivative = loaded && allHaveF1;
    return loaded;
}

// Expects entries in ascending gainNorm; load() keeps document order and does not sort. With norms
// 0, 0.5 and 1, g = 0.75 gives lower 1, upper 2 and t = 0.5. A g above the last norm uses the last
// entry alone, while one below the first gives a negative t and so extrapolates.
StaticCurveSet::Bracket StaticCurveSet::bracket (float g) const noexcept
{
    Bracket b;
    const int m = static_cast<int> (entries.size());
    if (m > 1)
    {
        for (int i = 0; i + 1 < m; ++i)
        {
            const float n0 = entries[static_cast<size_t> (i)].gainNorm, n1 = entries[static_cast<size_t> (i + 1)].gainNorm;
            if (g <= n1)
            {
                b.lower = i;
                b.upper = i + 1;
                // Two entries with practically equal norms would divide by about zero; t = 0 picks
                // the lower one.
                b.t = n1 - n0 > 1.0e-6f ? (g - n0) / (n1 - n0) : 0.0f;
                return b;
            }
        }
        b.lower = b.upper = m - 1;
    }
    return b;
}

// Maps x from -1..1 onto 0..tableSize - 1. With 5 points, x = 0.25 gives p = 2.5, hence k = 2, k1
// = 3, f = 0.5. At x = 1, k is the last index already, so k1 is limited to it and f is 0.
StaticCurveSet::Position StaticCurveSet::position (float x) const noexcept
{
    const float last = static_cast<float> (tableSize - 1);
    const float raw = (0.5f * x + 0.5f) * last;
    const float p = tablePosition (raw, last);
    Position pos;
    pos.k = static_cast<int> (p);
    pos.f = p - static_cast<float> (pos.k);
    pos.k1 = std::min (pos.k + 1, tableSize - 1);
    return pos;
}

float StaticCurveSet::lookup (float x, const Bracket& b) const noexcept
{
    // With no curves the signal passes through unshaped.
    if (entries.empty())
        return x;
    const auto p = position (x);
    const float a = at (entries[static_cast<size_t> (b.lower)].curve, p.k, p.k1, p.f);
    const float c = at (entries[static_cast<size_t> (b.upper)].curve, p.k, p.k1, p.f);
    return a + b.t * (c - a);
}

// The table is an antiderivative over the 0..1 table coordinate, which moves half as fast as x.
// Its slope in x is therefore half the curve, which is why the callers multiply the quotient by 2
// and the extension below uses 0.5.
double StaticCurveSet::lookupF1 (double x, const Bracket& b) const noexcept
{
    if (entries.empty())
        return 0.0;
    const auto& lo = entries[static_cast<size_t> (b.lower)];
    const auto& hi = entries[static_cast<size_t> (b.upper)];
    if (lo.curveF1.empty() || hi.curveF1.empty())
        return 0.0;

    // In double: the difference quotient of two nearby samples cancels most of the digits.
    const double last = static_cast<double> (tableSize - 1);
    const double p = tablePosition ((0.5 * x + 0.5) * last, last);
    const int k = static_cast<int> (p);
    const double f = p - static_cast<double> (k);
    const int k1 = std::min (k + 1, tableSize - 1);
    // Beyond the table ends the antiderivative continues with the end value of the curve as
    // its slope, so an overdriven input keeps the end value instead of dropping to 0.
    const double excess = x > 1.0 ? x - 1.0 : (x < -1.0 ? x + 1.0 : 0.0);
    const int end = x > 0.0 ? tableSize - 1 : 0;

    auto value = [&] (const CurveEntry& e) {
        const double a = static_cast<double> (e.curveF1[static_cast<size_t> (k)]);
        const double c = static_cast<double> (e.curveF1[static_cast<size_t> (k1)]);
        const double inside = a + f * (c - a);
        return exactlyEqual (excess, 0.0) ? inside : inside + 0.5 * excess * static_cast<double> (e.curve[static_cast<size_t> (end)]);
    };
    const double a = value (lo), c = value (hi);
    return a + static_cast<double> (b.t) * (c - a);
}

float StaticCurveSet::adaa (float x, float xPrev, float g) const noexcept
{
    const auto b = bracket (g);
    if (! hasAntiderivative)
        return lookup (x, b);
    const double d = static_cast<double> (x) - static_cast<double> (xPrev);
    // For nearly equal samples the quotient would be rounding noise over a tiny d, so the curve is
    // read at their midpoint instead.
    if (std::abs (d) >= 1.0e-5)
        return static_cast<float> ((lookupF1 (x, b) - lookupF1 (xPrev, b)) * 2.0 / d);
    return lookup (0.5f * x + 0.5f * xPrev, b);
}

// The curve sees x in units of referenceGain, and the result is scaled back by it, so
// referenceGain must not be 0. One AdaaMemory follows one signal, with samples passed in order.
double StaticCurveSet::apply (AdaaMemory& memory, double x, float g, float referenceGain, int factorIndex) const noexcept
{
    const float xs = static_cast<float> (x / static_cast<double> (referenceGain));
    // The drive is constant through a block; the search runs once per new value.
    if (memory.bracketSet != this || ! exactlyEqual (memory.bracketDrive, g))
    {
        memory.bracket = bracket (g);
        memory.bracketDrive = g;
        memory.bracketSet = this;
    }
    const auto& b = memory.bracket;
    float y;
    if (factorIndex == 0)
    {
        // Factor index 0 uses the plain curve and neither reads nor updates the sample history.
        y = lookup (xs, b);
    }
    else if (! hasAntiderivative)
    {
        y = lookup (xs, b);
        memory.x = xs;
        // No antiderivative was computed for this sample, so a stored f1 no longer belongs to
        // memory.x.
        memory.hasF1 = false;
    }
    else
    {
        // The same steps as adaa(), with the previous sample's antiderivative reused.
        const double f1 = lookupF1 (xs, b);
        // f1 depends on the drive through the blend of two entries. After a drive change the
        // previous sample is evaluated again with the new bracket; otherwise the difference would
        // include the jump between two curves.
        const double f1Prev = memory.hasF1 && exactlyEqual (memory.drive, g) ? memory.f1 : lookupF1 (memory.x, b);
        const double d = static_cast<double> (xs) - static_cast<double> (memory.x);
        y = std::abs (d) >= 1.0e-5 ? static_cast<float> ((f1 - f1Prev) * 2.0 / d) : lookup (0.5f * xs + 0.5f * memory.x, b);
        memory.x = xs;
        memory.f1 = f1;
        memory.drive = g;
        memory.hasF1 = true;
    }
    return static_cast<double> (referenceGain * y);
}

// Stores the reciprocal of each curve's average gain at plus and minus `level`. A curve that
// doubles gives 0.25178 on both sides, so s = 2 and the compensation is 0.5.
void StaticCurveSet::buildLevelCompensation()
{
    compensation.clear();
    constexpr float level = 0.12589f;           // -18 dBFS
    constexpr float toAverageGain = 3.9717214f; // 1 / (2 * level)
    for (const auto& e : entries)
    {
        const auto p = position (level), n = position (-level);
        const float s = (std::abs (at (e.curve, p.k, p.k1, p.f)) + std::abs (at (e.curve, n.k, n.k1, n.f))) * toAverageGain;
        // A curve with almost no output at that level gets 1 instead of a huge factor.
        compensation.push_back (s > 1.0e-6f ? 1.0f / s : 1.0f);
    }
}

float StaticCurveSet::levelCompensation (float g) const noexcept
{
    // Equal sizes guarantee that the indices from bracket(), which refer to entries, are valid for
    // compensation too; otherwise the gain is neutral.
    if (compensation.empty() || entries.empty() || compensation.size() != entries.size())
        return 1.0f;
    if (compensation.size() == 1)
        return compensation[0];
    const auto b = bracket (g);
    const float a = compensation[static_cast<size_t> (b.lower)], c = compensation[static_cast<size_t> (b.upper)];
    // Interpolates the stored reciprocals with the same t that lookup() uses for the curves.
    return a + b.t * (c - a);
}
