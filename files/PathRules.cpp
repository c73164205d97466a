/*
 * Implements the one extension rule. extensionPart takes what follows the last dot, but only when
 * that dot lies after the last slash or backslash. The other functions compare that part either
 * byte for byte or with ASCII letters folded.
 */
#include "files/PathRules.h"

#include <algorithm>

namespace lumivex {

namespace {

// Only A to Z are folded; bytes of non-ASCII letters are compared as they are.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string extensionPart(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // "a.dir/file" has no extension because its dot is in a folder name. "file." gives an empty
    // extension, and "x.tar.gz" gives "gz".
    if (dot == std::string::npos || dot < nameStart)
        return {};
    return path.substr(dot + 1);
}

bool hasExtension(const std::string& path, std::string_view extension, LetterCase letterCase)
{
    const std::string part = extensionPart(path);
    if (letterCase == LetterCase::Exact)
        return part == extension;
    // The two-range std::equal also demands equal lengths, so "jpeg" never matches "jpg".
    return std::equal(part.begin(), part.end(), extension.begin(), extension.end(),
        [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

std::string ensureExtension(const std::string& path, const std::string& extension)
{
    if (hasExtension(path, extension, LetterCase::Exact))
        return path;
    return path + "." + extension;
}

// Any case here, while the save's ensureExtension compares exactly.
bool isSettingsFileName(const std::string& path)
{
    return hasExtension(path, kSettingsExtension, LetterCase::Any);
}

bool isPictureFileName(const std::string& path)
{
    return std::any_of(kPictureExtensions.begin(), kPictureExtensions.end(),
        [&](const char* extension) { return hasExtension(path, extension, LetterCase::Any); });
}

} // namespace lumivex
