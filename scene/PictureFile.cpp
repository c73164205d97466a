#include "PictureFile.h"

namespace lumivex {

// Until the decoders are in, every picture is refused with a reason.
PictureLoad readPictureFile(const std::string&)
{
    return { nullptr, "Bilder k\u00F6nnen noch nicht gelesen werden." };
}

PictureLoad decodePicture(std::span<const std::uint8_t>)
{
    return { nullptr, "Bilder k\u00F6nnen noch nicht gelesen werden." };
}

} // namespace lumivex
