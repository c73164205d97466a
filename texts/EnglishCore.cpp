// The English of the German texts in core/.
#include "texts/EnglishTexts.h"

namespace lumivex {

namespace {

constexpr TextPair kTable[] = {
    { "Nicht genügend Arbeitsspeicher.",
        "Not enough memory." },
};

} // namespace

const std::span<const TextPair> kEnglishCore { kTable };

} // namespace lumivex
