#pragma once
// What kind of failure a result carries. Every result that can fail (a file command, a
// picture load) carries one beside its message, and a program chooses what to do
// (an exit code, which message to give) from it, never from the message's text. Each
// library words its own failures in one table; the wording of running out of memory is
// shared and lives here.

#include "texts/TextMark.h"

namespace lumivex {

enum class Failure {
    None,
    Cancelled,          // stopped on request; no message
    OutOfMemory,        // memory ran out
    File,               // a file could not be read or written (the system's reason)
    NotSettingsFile,    // the file holds no settings ("Bilddaten")
    NotStorable,        // the record holds what a settings file cannot hold
    PictureUnusable,    // the background picture cannot be used (missing, damaged, too large)
    PictureTooLarge,    // the picture asked for cannot be made at that size
};

// The reason line of every message about running out of memory.
inline constexpr const char* kOutOfMemoryReason = LUMIVEX_TEXT("Nicht gen\u00FCgend Arbeitsspeicher.");

} // namespace lumivex
