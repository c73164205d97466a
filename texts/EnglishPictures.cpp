// The English of the German texts in pictures/.
#include "texts/EnglishTexts.h"

#include <array>

namespace lumivex {

namespace {

constexpr std::array<TextPair, 0> kTable {};

} // namespace

const std::span<const TextPair> kEnglishPictures { kTable };

} // namespace lumivex
