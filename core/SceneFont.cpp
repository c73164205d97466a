#include "SceneFont.h"

#include <atomic>

namespace lumivex {

namespace {
std::atomic<std::uint64_t> fontSerials { 0 };
} // namespace

SceneFont::SceneFont()
    : m_serial(++fontSerials)
{
}

std::int64_t fontEmHeight(std::int32_t fontSize, int dpiY)
{
    const std::int64_t size4 = static_cast<std::int64_t>(fontSize) * 4;
    std::int64_t num = 0;
    if (__builtin_mul_overflow(size4, static_cast<std::int64_t>(dpiY), &num))
        return ((size4 < 0) != (dpiY < 0)) ? INT64_MIN / 72 : INT64_MAX / 72;
    std::int64_t q = num / 72;
    const std::int64_t r = num % 72;
    if (2 * (r < 0 ? -r : r) >= 72)
        q += (num < 0) ? -1 : 1;
    return q;
}

} // namespace lumivex
