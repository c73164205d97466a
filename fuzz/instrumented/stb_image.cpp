// stb_image compiled into the fuzz targets from the same header as Debian's libstb, so
// that its BMP reader runs with the sanitizers and the fuzzer's coverage: these
// definitions take the place of the shared library's in the fuzz executables.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
