#include "TextMask.h"

#include "Limits.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

namespace lumivex {

bool TextMask::create(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxTextMaskSide || height > kMaxTextMaskSide) {
        release();
        return false;
    }
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Storage of more than twice the need goes back to the system; fresh storage is all
    // zero, so no row is left to clear.
    if (m_bytes.capacity() / 2 > count) {
        std::vector<std::uint8_t>().swap(m_bytes);
        m_painted = {};
    }
    try {
        // Exactly the need: a growing resize alone may double the storage.
        if (m_bytes.capacity() < count)
            m_bytes.reserve(count);
        m_bytes.resize(count);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    } catch (const std::length_error&) {
        release();
        return false;
    }
    // Only the rows an earlier use marked can hold anything but zero; a grown tail is
    // zero already.
    const std::size_t oldPitch = static_cast<std::size_t>(m_width);
    if (!m_painted.empty() && oldPitch == static_cast<std::size_t>(width)) {
        const std::size_t begin = static_cast<std::size_t>(m_painted.begin) * oldPitch;
        const std::size_t end = std::min(static_cast<std::size_t>(m_painted.end) * oldPitch, count);
        if (begin < end)
            std::memset(m_bytes.data() + begin, 0, end - begin);
    } else if (!m_painted.empty()) {
        std::memset(m_bytes.data(), 0, count);
    }
    m_width = width;
    m_height = height;
    m_painted = {};
    return true;
}

void TextMask::release()
{
    std::vector<std::uint8_t>().swap(m_bytes);
    m_width = 0;
    m_height = 0;
    m_painted = {};
}

const std::uint8_t* TextMask::row(int y) const
{
    assert(y >= 0 && y < m_height && "TextMask::row out of range");
    return m_bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
}

void TextMask::widenPainted(int y)
{
    if (m_painted.empty())
        m_painted = { y, y + 1 };
    else
        m_painted = { std::min(m_painted.begin, y), std::max(m_painted.end, y + 1) };
}

// The columns [first, last) of a run on row y that lie in the mask; empty (first >= last)
// when the row or the run lies outside.
TextMask::Run TextMask::clip(int y, std::int64_t x, std::int64_t n) const
{
    if (y < 0 || y >= m_height || n <= 0)
        return { 0, 0 };
    return { std::max<std::int64_t>(x, 0), std::min<std::int64_t>(x + n, m_width) };
}

std::uint8_t* TextMask::writableRow(int y)
{
    return m_bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
}

void TextMask::markRun(int y, std::int64_t x, std::int64_t n)
{
    const Run run = clip(y, x, n);
    if (run.first >= run.last)
        return;
    std::memset(writableRow(y) + run.first, 1, static_cast<std::size_t>(run.last - run.first));
    widenPainted(y);
}

void TextMask::markCoverage(int y, std::int64_t x, const std::uint8_t* coverage, std::int64_t n)
{
    const Run run = clip(y, x, n);
    if (run.first >= run.last)
        return;
    std::uint8_t* out = writableRow(y) + run.first;
    const std::uint8_t* in = coverage + (run.first - x);
    const auto count = static_cast<std::size_t>(run.last - run.first);
    for (std::size_t i = 0; i < count; ++i)
        out[i] |= static_cast<std::uint8_t>(in[i] != 0);
    widenPainted(y);
}

} // namespace lumivex
