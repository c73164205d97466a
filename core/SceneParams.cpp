/*
 * Two records are equal when the shared field list finds no field that differs.
 */
#include "SceneParams.h"

#include "core/RecordFields.h"

namespace lumivex {

bool SceneParams::operator==(const SceneParams& other) const
{
    return firstDifferentField<SceneParams>(*this, other, kSettingsFields) == nullptr;
}

} // namespace lumivex
