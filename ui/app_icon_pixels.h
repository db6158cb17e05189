#pragma once

#include <cstddef>
#include <cstdint>

// The icon's sizes as decoding the installed PNGs gives them, generated at
// build time (tools/render_icon): square, rows top to bottom, one 0xAARRGGBB
// value a pixel, not premultiplied (QImage::Format_ARGB32), in the order the window
// publishes them (data/CMakeLists.txt).
struct IconPixels
{
    int size;
    const std::uint32_t *argb;
};

extern const IconPixels kIconPixels[];
extern const std::size_t kIconPixelsCount;
