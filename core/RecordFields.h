#pragma once
// The fields of the record, in the settings file's order: the one list that the file's
// writer and reader, the record's equality, the undo history's comparison and the keys
// of every cache walk. Adding a field to the record is one line here.
//
// Each field names the version of the settings file that introduced it (the file's own
// rules are in files/SettingsFields.h) and carries tags for what depends on it: the
// caches compare just the fields whose tags they name, so a new field with the right
// tags reaches every cache that needs it, and a field without tags reaches none but the
// record's equality. Records are the same when every field is, floats by their bit
// patterns (a NaN a file brought equals itself; 0 and -0 differ).

#include "core/Color.h"
#include "core/SceneParams.h"

#include <array>
#include <span>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

namespace lumivex {

struct SettingsVersion {
    int major = 0;
    int minor = 0;
    auto operator<=>(const SettingsVersion&) const = default;
};

// What a field changes, for the caches that compare only some fields.
enum class FieldTag : unsigned {
    None = 0,
    Size = 1u << 0,       // the preview's size in pixels
    Glyphs = 1u << 1,     // the glyphs, their place or the outline round them
    Shadow = 1u << 2,     // the shadow's layer (besides the glyphs)
    Reflection = 1u << 3, // the softened reflection's layer (besides the glyphs)
};

constexpr FieldTag operator|(FieldTag a, FieldTag b)
{
    return static_cast<FieldTag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasTag(FieldTag set, FieldTag tag) { return (static_cast<unsigned>(set) & static_cast<unsigned>(tag)) != 0; }

// How a field is stored; the order is that of the member types in SettingsFieldOf.
// Utf8Text: a text stored whole, a 32-bit length and then its UTF-8 bytes.
enum class FieldEncoding { Int32, Colour, FloatBits, TextLine, Utf8Text };

template <class Record>
struct SettingsFieldOf {
    using Member = std::variant<std::int32_t Record::*, PackedColor Record::*, float Record::*, std::string Record::*>;

    const char* name;
    Member member;
    SettingsVersion since;
    FieldTag tags = FieldTag::None;
    // A text kept whole in UTF-8 rather than as a Windows-1252 line (Utf8Text).
    bool utf8 = false;

    FieldEncoding encoding() const
    {
        return utf8 ? FieldEncoding::Utf8Text : static_cast<FieldEncoding>(member.index());
    }
};

using SettingsField = SettingsFieldOf<SceneParams>;

inline constexpr SettingsVersion kSettingsVersion02 { 0, 2 };
inline constexpr SettingsVersion kSettingsVersion03 { 0, 3 };
inline constexpr SettingsVersion kSettingsVersion04 { 0, 4 };

// Adding a field: one line at the end, with the version that brings it and the tags of
// what it changes.
inline constexpr auto kSettingsFields = std::to_array<SettingsField>({
    { "width", &SceneParams::width, kSettingsVersion02, FieldTag::Size },
    { "height", &SceneParams::height, kSettingsVersion02, FieldTag::Size },
    { "backgroundTop", &SceneParams::backgroundTop, kSettingsVersion02, FieldTag::Reflection },
    { "backgroundBottom", &SceneParams::backgroundBottom, kSettingsVersion02, FieldTag::Reflection },
    { "backgroundImagePath", &SceneParams::backgroundImagePath, kSettingsVersion02 },
    { "text", &SceneParams::text, kSettingsVersion02, FieldTag::Glyphs },
    { "fontName", &SceneParams::fontName, kSettingsVersion02, FieldTag::Glyphs },
    { "fontSize", &SceneParams::fontSize, kSettingsVersion02, FieldTag::Glyphs },
    { "fontStyle", &SceneParams::fontStyle, kSettingsVersion02, FieldTag::Glyphs },
    { "textColor", &SceneParams::textColor, kSettingsVersion02, FieldTag::Reflection },
    { "textElevation", &SceneParams::textElevation, kSettingsVersion02, FieldTag::Glyphs },
    { "reflectionFadeStep", &SceneParams::reflectionFadeStep, kSettingsVersion02, FieldTag::Reflection },
    { "brightnessUp", &SceneParams::brightnessUp, kSettingsVersion02, FieldTag::Reflection },
    { "brightnessDown", &SceneParams::brightnessDown, kSettingsVersion02, FieldTag::Reflection },
    { "outlineWidth", &SceneParams::outlineWidth, kSettingsVersion03, FieldTag::Glyphs },
    { "outlineColor", &SceneParams::outlineColor, kSettingsVersion03, FieldTag::Reflection },
    { "shadowOffsetX", &SceneParams::shadowOffsetX, kSettingsVersion03 },
    { "shadowOffsetY", &SceneParams::shadowOffsetY, kSettingsVersion03 },
    { "shadowBlur", &SceneParams::shadowBlur, kSettingsVersion03, FieldTag::Shadow },
    { "shadowColor", &SceneParams::shadowColor, kSettingsVersion03 },
    { "shadowOpacity", &SceneParams::shadowOpacity, kSettingsVersion03 },
    { "reflectionSoftening", &SceneParams::reflectionSoftening, kSettingsVersion03, FieldTag::Reflection },
    { "textAlignment", &SceneParams::textAlignment, kSettingsVersion04, FieldTag::Glyphs },
    { "lineSpacing", &SceneParams::lineSpacing, kSettingsVersion04, FieldTag::Glyphs },
    { "letterSpacing", &SceneParams::letterSpacing, kSettingsVersion04, FieldTag::Glyphs },
    { "kerning", &SceneParams::kerning, kSettingsVersion04, FieldTag::Glyphs },
    // The whole text again, for what the Windows-1252 line above cannot hold.
    { "unicodeText", &SceneParams::text, kSettingsVersion04, FieldTag::Glyphs, true },
});

namespace record_detail {

inline std::uint32_t bitsOf(float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline float floatOfBits(std::uint32_t bits)
{
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace record_detail

// Whether a and b hold the same value in one field, floats by their bit patterns.
template <class Record>
bool sameField(const Record& a, const Record& b, const SettingsFieldOf<Record>& field)
{
    using namespace record_detail;
    return std::visit(Overloaded {
                          [&](float Record::*m) { return bitsOf(a.*m) == bitsOf(b.*m); },
                          [&](auto m) { return a.*m == b.*m; },
                      },
        field.member);
}

template <class Record>
const char* firstDifferentField(const Record& a, const Record& b, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields)
{
    for (const auto& field : fields) {
        if (!sameField(a, b, field))
            return field.name;
    }
    return nullptr;
}

// Whether a and b are the same in every field that has one of `tags`.
template <class Record>
bool sameFieldsTagged(const Record& a, const Record& b, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields,
    FieldTag tags)
{
    for (const auto& field : fields)
        if (hasTag(field.tags, tags) && !sameField(a, b, field))
            return false;
    return true;
}

// Whether a and b are the same in every field that has none of `tags`.
template <class Record>
bool sameFieldsUntagged(const Record& a, const Record& b, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields,
    FieldTag tags)
{
    for (const auto& field : fields)
        if (!hasTag(field.tags, tags) && !sameField(a, b, field))
            return false;
    return true;
}

} // namespace lumivex
