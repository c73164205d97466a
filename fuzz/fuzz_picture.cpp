// libFuzzer target for the picture decoders: any bytes are either refused with a reason
// and no picture, or decode to a picture within the size limits whose pixel count is its
// width times its height and whose hasAlpha tells truly whether some pixel is not
// opaque. Whatever the bytes claim, a decode stays within 300 MiB and about a second
// (scripts/fuzz.sh runs this target with those limits) and nothing crashes, leaks or
// hangs.

#include "pictures/PictureFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_picture: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace lumivex;
    const PictureLoad load = decodePicture({ data, size });
    if (!load.picture) {
        if (load.reason.empty() || load.reason.back() != '.')
            fault("a refusal without a reason");
        return 0;
    }
    if (!load.reason.empty())
        fault("a picture with a reason");
    const DecodedPicture& p = *load.picture;
    if (p.width < 1 || p.height < 1 || p.width > kMaxBackgroundPictureSide || p.height > kMaxBackgroundPictureSide)
        fault("a picture outside the side limit");
    const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    if (count * 4 > kMaxBackgroundPictureBytes)
        fault("a picture over the byte limit");
    if (p.pixels.size() != count)
        fault("the pixel count differs from the size");
    const bool translucent = std::any_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t w) { return w >> 24 != 0xFF; });
    if (translucent != p.hasAlpha)
        fault("hasAlpha does not match the pixels");
    return 0;
}
