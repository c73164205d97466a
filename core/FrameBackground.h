#pragma once
// The interface a background picture offers the render pass.

#include "core/Color.h"

#include <cstddef>
#include <cstdint>

namespace lumivex {

// A background picture that covers the frame and takes the gradient's place. Its rows
// are premultiplied colours (red in bits 0-7, green 8-15, blue 16-23) with the alpha in
// the top byte, 255 throughout when hasAlpha() is false. It is the frame's size divided
// by the layout's pictureScale (each of its pixels covers that many frame pixels across
// and down).
// Where a pixel is not opaque the gradient shows through it. A transparent frame leaves
// the background out, picture and gradient alike.
class FrameBackground {
public:
    FrameBackground();
    virtual ~FrameBackground() = default;
    FrameBackground(const FrameBackground&) = delete;
    FrameBackground& operator=(const FrameBackground&) = delete;
    // Unique to this object for the whole run (a render may keep what it worked out from
    // the picture's rows under it).
    std::uint64_t serial() const { return m_serial; }
    virtual bool hasAlpha() const = 0;
    // Rows [first, last) of the picture: a pointer to row `first`, the rows `pitch`
    // pixels apart, valid until the next call. nullptr when memory ran out.
    virtual const PackedColor* rows(int first, int last, std::size_t& pitch) = 0;

private:
    std::uint64_t m_serial;
};

} // namespace lumivex
