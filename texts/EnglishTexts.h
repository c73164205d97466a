#pragma once
// The English of the libraries' German texts: one table per source folder
// (EnglishCore.cpp, EnglishFiles.cpp, ...), each entry the German text exactly as its
// call site writes it (same escapes, same placeholders) and its English. The catalogue
// check keeps the tables and the call sites in step.

#include <span>
#include <string_view>

namespace lumivex {

struct TextPair {
    std::string_view german;
    std::string_view english;
};

// The tables of every folder, joined, in no particular order.
std::span<const TextPair> englishTexts();

// The tables one by one, for the tests.
extern const std::span<const TextPair> kEnglishCore;
extern const std::span<const TextPair> kEnglishFiles;
extern const std::span<const TextPair> kEnglishPictures;
extern const std::span<const TextPair> kEnglishJobs;
extern const std::span<const TextPair> kEnglishCli;
extern const std::span<const TextPair> kEnglishVector;
extern const std::span<const TextPair> kEnglishLooks;

} // namespace lumivex
