#include "Color.h"

#include <limits>

namespace lumivex {

namespace {

constexpr std::int32_t kUndefinedInt = std::numeric_limits<std::int32_t>::min();

// Beyond +-2^40 a value lies far outside int32; inside, its integer part fits an int64
// and the conversion below is exact.
bool withinReach(double x)
{
    return x > -0x1p40 && x < 0x1p40; // false for NaN
}

std::int32_t int32OrUndefined(std::int64_t r)
{
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
        return kUndefinedInt;
    return static_cast<std::int32_t>(r);
}

} // namespace

std::int32_t roundHalfEven(double x)
{
    // Worked out by hand rather than with rint/nearbyint so that the result never
    // depends on the floating-point environment's current rounding mode, and with integer
    // conversions rather than floor, which the baseline instruction set has no
    // instruction for.
    if (!withinReach(x))
        return kUndefinedInt;
    auto r = static_cast<std::int64_t>(x); // toward zero
    if (static_cast<double>(r) > x)
        --r; // the integer below
    // Exact, except for x just below 0, where x + 1 may round up to 0.5 or 1.0; both
    // still send x to 0, the integer nearest to it.
    const double fraction = x - static_cast<double>(r);
    if (fraction > 0.5 || (fraction == 0.5 && (r & 1) != 0))
        ++r;
    return int32OrUndefined(r);
}

std::int32_t truncateToInt(double x)
{
    if (!withinReach(x))
        return kUndefinedInt;
    return int32OrUndefined(static_cast<std::int64_t>(x));
}

PackedColor lightenVector(PackedColor c, float k)
{
    const double factor = k;
    return packColor(roundHalfEven((255 - redOf(c)) * factor), roundHalfEven((255 - greenOf(c)) * factor),
        roundHalfEven((255 - blueOf(c)) * factor));
}

PackedColor darkenVector(PackedColor c, float k)
{
    const double factor = k;
    return packColor(roundHalfEven(redOf(c) * factor), roundHalfEven(greenOf(c) * factor),
        roundHalfEven(blueOf(c) * factor));
}

} // namespace lumivex
