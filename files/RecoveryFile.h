#pragma once
// The recovery copy of a running program's document: what it takes to show the record
// again after a crash, with the open file's name and whether the record differed from it.
//
// Layout, all numbers 32-bit little-endian:
//   "Lumivex recovery 1\n"        the identification line, ASCII
//   path length, path bytes       the open file, absolute, in the local encoding (any
//                                 bytes but zero; length 0: no file)
//   one byte                      the modified marker: 0 or 1
//   settings length, bytes        the record exactly as encodeSettings makes it
//   CRC-32                        of every byte before it (the polynomial of zlib and PNG)
// and nothing after. Decoding takes nothing else: another identification line, a length
// past the end, a marker other than 0 or 1, bytes after the checksum, a wrong checksum,
// or settings bytes that encodeSettings would not make from the record they decode to
// (a settings file of another writer, one cut short) are a damaged or foreign file.
//
// Pure functions over bytes; any thread.

#include "core/SceneParams.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

struct RecoveryRecord {
    std::string openFile; // empty: the record belongs to no file
    bool modified = false;
    SceneParams params;
};

// The largest path a recovery file holds; paths of the system are far shorter.
inline constexpr std::size_t kMaxRecoveryPathBytes = 64 * 1024;

// Refused when a recovery file is larger than this: the largest settings file, the
// largest path and the framing.
std::size_t maxRecoveryFileSize();

// The whole file as bytes. False (bytes cleared), with encodeSettings's reason, when the
// record cannot be a settings file, or when the path is longer than kMaxRecoveryPathBytes
// or holds a zero byte.
bool encodeRecovery(const RecoveryRecord& record, std::string& bytes, std::string* reason = nullptr);

// The record of a recovery file; nothing for anything encodeRecovery does not make.
std::optional<RecoveryRecord> decodeRecovery(std::string_view bytes);

// The CRC-32 of `bytes` (as zlib's crc32 from 0).
std::uint32_t crc32Of(std::string_view bytes);

} // namespace lumivex
