#pragma once
// A record with one field of the record's list changed to another value of its kind, for
// tests that walk every field.

#include "core/RecordFields.h"

#include <variant>

namespace lumivex {

inline void changeField(SceneParams& record, const SettingsField& field)
{
    std::visit(record_detail::Overloaded {
                   [&](std::int32_t SceneParams::*m) { record.*m += 1; },
                   [&](PackedColor SceneParams::*m) { record.*m ^= 0x404040u; },
                   [&](float SceneParams::*m) { record.*m += 0.125f; },
                   [&](std::string SceneParams::*m) { record.*m += "x"; },
               },
        field.member);
}

} // namespace lumivex
