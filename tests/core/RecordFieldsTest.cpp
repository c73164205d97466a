// The record's field list is the one place every comparison of records walks: a field
// left out of it would be lost by the settings file, the undo history and the caches at
// once.

#include "core/RecordFields.h"
#include "tests/support/FieldChange.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace lumivex {
namespace {

// The number of members of an aggregate, counted by how many values it can be built from.
struct AnyValue {
    template <class T>
    operator T() const;
};

template <class T, class... Values>
constexpr std::size_t memberCount()
{
    if constexpr (requires { T { Values {}..., AnyValue {} }; })
        return memberCount<T, Values..., AnyValue>();
    else
        return sizeof...(Values);
}

// A text kept whole in UTF-8 is a second form of a member listed before it.
constexpr std::size_t distinctMembers()
{
    std::size_t count = 0;
    for (const SettingsField& field : kSettingsFields)
        count += field.utf8 ? 0 : 1;
    return count;
}

static_assert(memberCount<SceneParams>() == distinctMembers(),
    "every member of SceneParams must be in kSettingsFields, with the tags of what it changes");

TEST(RecordFieldsTest, AUtf8FieldIsASecondFormOfAnEarlierTextWithItsTags)
{
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
        const SettingsField& field = kSettingsFields[i];
        if (!field.utf8)
            continue;
        SCOPED_TRACE(field.name);
        bool found = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kSettingsFields[j].member == field.member && !kSettingsFields[j].utf8) {
                found = true;
                EXPECT_EQ(kSettingsFields[j].tags, field.tags);
                EXPECT_LT(kSettingsFields[j].since, field.since);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(RecordFieldsTest, EveryFieldTellsRecordsApartAndOnlyItsTagsIgnoreIt)
{
    const SceneParams defaults;
    for (const SettingsField& field : kSettingsFields) {
        if (field.utf8)
            continue; // the same member as the text before it
        SCOPED_TRACE(field.name);
        SceneParams changed;
        changeField(changed, field);
        EXPECT_FALSE(changed == defaults);
        EXPECT_EQ(firstDifferentField<SceneParams>(changed, defaults, kSettingsFields), std::string(field.name));
        for (const FieldTag tag : { FieldTag::Size, FieldTag::Glyphs, FieldTag::Shadow, FieldTag::Reflection }) {
            EXPECT_EQ(sameFieldsUntagged<SceneParams>(changed, defaults, kSettingsFields, tag), hasTag(field.tags, tag));
            EXPECT_EQ(sameFieldsTagged<SceneParams>(changed, defaults, kSettingsFields, tag), !hasTag(field.tags, tag));
        }
    }
}

TEST(RecordFieldsTest, FloatsCompareByTheirBits)
{
    SceneParams a;
    SceneParams b;
    a.brightnessUp = std::numeric_limits<float>::quiet_NaN();
    b.brightnessUp = a.brightnessUp;
    EXPECT_TRUE(a == b) << "a NaN a file brought equals itself";
    a.textElevation = 0.0f;
    b.textElevation = -0.0f;
    EXPECT_FALSE(a == b);
}

} // namespace
} // namespace lumivex
