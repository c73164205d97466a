// libFuzzer target for the recovery copy's reader: any bytes are either refused or decode
// to a record that encodes to exactly the same bytes again, so the reader takes nothing
// the writer does not make and never crashes on what it refuses. Each input is tried as
// it is and once more framed as a copy with a right checksum around it as the settings
// bytes (and the first byte's parity as the marker), so that the check behind the frame,
// that the settings bytes are what the writer makes of their record, is reached too.

#include "files/RecoveryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace lumivex;

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_recovery: %s\n", what);
    std::abort();
}

void appendNumber(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void check(std::string_view bytes)
{
    const std::optional<RecoveryRecord> record = decodeRecovery(bytes);
    if (!record)
        return;
    std::string again;
    if (!encodeRecovery(*record, again))
        fault("a decoded record cannot be written again");
    if (again != bytes)
        fault("a decoded record is written as other bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);

    std::string framed = "Lumivex recovery 1\n";
    const std::string_view path = "/tmp/szene.lvx";
    appendNumber(framed, static_cast<std::uint32_t>(path.size()));
    framed.append(path);
    framed.push_back(size > 0 && (data[0] & 1) ? '\1' : '\0');
    appendNumber(framed, static_cast<std::uint32_t>(size));
    framed.append(bytes);
    appendNumber(framed, crc32Of(framed));
    check(framed);
    return 0;
}
