// The English of the German texts in jobs/.
#include "texts/EnglishTexts.h"

#include <array>

namespace lumivex {

namespace {

constexpr std::array<TextPair, 0> kTable {};

} // namespace

const std::span<const TextPair> kEnglishJobs { kTable };

} // namespace lumivex
