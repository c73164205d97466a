#pragma once
// Cairo's handles as owned values, and a scene's images as Cairo image surfaces. Only the
// vector library's own sources include this header: Cairo is its private dependency.

#include "vector/VectorScene.h"

#include <cairo.h>

#include <memory>

namespace lumivex {

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoContextRelease {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CairoPatternRelease {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternRelease>;

// The image as an RGB24 surface when opaque, else ARGB32 (both premultiplied, as the
// scene keeps it); nullptr when Cairo cannot make it.
CairoSurface cairoSurfaceOf(const SceneImage& image);

// The coverage as an A8 surface; nullptr when Cairo cannot make it.
CairoSurface cairoSurfaceOf(const CoverageImage& image);

} // namespace lumivex
