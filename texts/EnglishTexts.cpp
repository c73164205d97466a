/*
 * Joins every folder's table into one list on first use and hands out a view of that list, which
 * lives until the program ends.
 */
#include "texts/EnglishTexts.h"

#include <vector>

namespace lumivex {

std::span<const TextPair> englishTexts()
{
    static const std::vector<TextPair> all = [] {
        std::vector<TextPair> joined;
        // The joined order decides which entry a duplicated German key resolves to, because the
        // lookup's stable sort keeps that order.
        for (std::span<const TextPair> table : { kEnglishCore, kEnglishFiles, kEnglishPictures, kEnglishVector, kEnglishLooks, kEnglishJobs, kEnglishCli })
            joined.insert(joined.end(), table.begin(), table.end());
        return joined;
    }();
    return all;
}

} // namespace lumivex
