#include "ControlValues.h"

#include "texts/UserText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace lumivex {

namespace {

// The value of a hex digit of either case; -1 for any other character.
int webDigit(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    return -1;
}

// "#RRGGBB" or "#RGB" (each digit twice), as web pages and the colour chooser write a
// colour; nothing for any other text.
std::optional<PackedColor> webColor(std::u32string_view text)
{
    if (text.empty() || text.front() != U'#' || (text.size() != 7 && text.size() != 4))
        return std::nullopt;
    const std::u32string_view digits = text.substr(1);
    std::array<int, 3> channels {};
    const std::size_t perChannel = digits.size() / 3;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        int value = 0;
        for (std::size_t k = 0; k < perChannel; ++k) {
            const int digit = webDigit(digits[channel * perChannel + k]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        channels[channel] = perChannel == 1 ? value * 17 : value;
    }
    return packColor(channels[0], channels[1], channels[2]);
}

} // namespace

PackedColor parseHexColor(std::u32string_view text)
{
    if (const std::optional<PackedColor> web = webColor(text))
        return *web;
    std::uint32_t value = 0;
    for (const char32_t c : text) {
        value <<= 4;
        if (c >= U'0' && c <= U'9')
            value += static_cast<std::uint32_t>(c - U'0');
        else if (c >= U'A' && c <= U'F')
            value += static_cast<std::uint32_t>(c - U'A' + 10);
    }
    return value;
}

std::string formatHexDigits(PackedColor value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string reversed;
    do {
        reversed.push_back(kDigits[value & 0xFu]);
        value >>= 4;
    } while (value != 0);
    return { reversed.rbegin(), reversed.rend() };
}

std::string formatHexColor(PackedColor value)
{
    std::string digits = formatHexDigits(value);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    else
        digits.resize(6);
    return digits;
}

std::string formatSliderValue(float value, int decimals)
{
    // The reader's decimal mark, "0,80" in German and "0.80" in English, whatever locale
    // the toolkit took from the environment.
    return readerDecimal(static_cast<double>(value), decimals);
}

float textElevationFromPosition(int position)
{
    return static_cast<float>(position / 200.0);
}

std::int32_t positionFromTextElevation(float elevation)
{
    return roundHalfEven(static_cast<double>(elevation) * 200.0);
}

float brightnessFromPosition(int position)
{
    return static_cast<float>(position / 100.0);
}

std::int32_t positionFromBrightness(float brightness)
{
    return roundHalfEven(static_cast<double>(brightness) * 100.0);
}

float fadeStepFromPosition(int position)
{
    const float exponent = static_cast<float>(position / 100.0 - 3.0);
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

std::int32_t positionFromFadeStep(float fadeStep)
{
    // log10 of zero or a negative step is -inf or NaN; roundHalfEven turns both into
    // INT32_MIN, so the slider shows its minimum.
    const float logarithm = static_cast<float>(std::log10(static_cast<double>(fadeStep)));
    return roundHalfEven(static_cast<double>(logarithm) * 100.0 + 300.0);
}

} // namespace lumivex
