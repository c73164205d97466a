// The English of the German texts in files/.
#include "texts/EnglishTexts.h"

#include <array>

namespace lumivex {

namespace {

constexpr std::array<TextPair, 0> kTable {};

} // namespace

const std::span<const TextPair> kEnglishFiles { kTable };

} // namespace lumivex
