// The English of the German texts in cli/.
#include "texts/EnglishTexts.h"

#include <array>

namespace lumivex {

namespace {

constexpr std::array<TextPair, 0> kTable {};

} // namespace

const std::span<const TextPair> kEnglishCli { kTable };

} // namespace lumivex
