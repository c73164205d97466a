/*
 * Turns a RecoveryRecord into the framed bytes of a recovery file and back. encodeRecovery first
 * checks the path and has encodeSettings produce the settings bytes. It then appends the fixed
 * line, the length-prefixed path, the marker byte, the length-prefixed settings and a CRC-32 of
 * everything before it. decodeRecovery walks the same layout with Reader, which takes
 * little-endian numbers and byte slices from the front and refuses any take past the end. A record
 * is accepted only when its settings re-encode to exactly the stored bytes. The CRC table is built
 * at compile time.
 */
#include "files/RecoveryFile.h"

#include "files/SettingsFile.h"
#include "texts/UserText.h"

#include <array>

namespace lumivex {

namespace {

constexpr std::string_view kIdentificationLine = "Lumivex recovery 1\n";
constexpr std::size_t kNumberBytes = 4;

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Writes the low byte first, so 0x1234 becomes the bytes 34 12 00 00.
void appendNumber(std::string& bytes, std::uint32_t value)
{
    for (std::size_t i = 0; i < kNumberBytes; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads the bytes of a recovery file front to back; every take fails past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_rest(bytes)
    {
    }

    std::optional<std::uint32_t> number()
    {
        if (m_rest.size() < kNumberBytes)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < kNumberBytes; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_rest[i])) << (8 * i);
        m_rest.remove_prefix(kNumberBytes);
        return value;
    }

    std::optional<std::string_view> bytes(std::size_t size)
    {
        if (m_rest.size() < size)
            return std::nullopt;
        // The view points into the caller's bytes and is only valid while they live, which is why
        // decodeRecovery copies the path into a std::string.
        const std::string_view taken = m_rest.substr(0, size);
        m_rest.remove_prefix(size);
        return taken;
    }

    bool atEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

} // namespace

std::uint32_t crc32Of(std::string_view bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = kCrcTable[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::size_t maxRecoveryFileSize()
{
    // With the 19-byte identification line this is 19 + 12 + 65536 + 1 + kMaxSettingsFileSize. The
    // three numbers are the two lengths and the checksum, and the 1 is the marker byte.
    return kIdentificationLine.size() + 3 * kNumberBytes + kMaxRecoveryPathBytes + 1 + kMaxSettingsFileSize;
}

bool encodeRecovery(const RecoveryRecord& record, std::string& bytes, std::string* reason)
{
    bytes.clear();
    if (record.openFile.size() > kMaxRecoveryPathBytes || record.openFile.find('\0') != std::string::npos) {
        if (reason)
            *reason = userText("Der Pfad der geöffneten Datei ist zu lang oder ungültig.");
        return false;
    }
    std::string settings;
    if (!encodeSettings(record.params, settings, reason))
        return false;
    // The exact final size, so the appends below never reallocate.
    bytes.reserve(kIdentificationLine.size() + 3 * kNumberBytes + record.openFile.size() + 1 + settings.size());
    bytes.append(kIdentificationLine);
    // The cast cannot truncate because the size was checked against kMaxRecoveryPathBytes above.
    appendNumber(bytes, static_cast<std::uint32_t>(record.openFile.size()));
    bytes.append(record.openFile);
    bytes.push_back(record.modified ? '\1' : '\0');
    appendNumber(bytes, static_cast<std::uint32_t>(settings.size()));
    bytes.append(settings);
    // The checksum covers every byte appended so far, so it must be the last thing written.
    appendNumber(bytes, crc32Of(bytes));
    return true;
}

std::optional<RecoveryRecord> decodeRecovery(std::string_view bytes)
{
    // The size cap bounds all later work before any parsing starts.
    if (bytes.size() > maxRecoveryFileSize() || !bytes.starts_with(kIdentificationLine))
        return std::nullopt;
    Reader reader(bytes.substr(kIdentificationLine.size()));
    RecoveryRecord record;

    const std::optional<std::uint32_t> pathSize = reader.number();
    // Refusing oversized lengths before taking the bytes keeps the path as bounded as the
    // writer's.
    if (!pathSize || *pathSize > kMaxRecoveryPathBytes)
        return std::nullopt;
    const std::optional<std::string_view> path = reader.bytes(*pathSize);
    if (!path || path->find('\0') != std::string_view::npos)
        return std::nullopt;
    record.openFile = std::string(*path);

    const std::optional<std::string_view> marker = reader.bytes(1);
    if (!marker || ((*marker)[0] != '\0' && (*marker)[0] != '\1'))
        return std::nullopt;
    record.modified = (*marker)[0] == '\1';

    const std::optional<std::uint32_t> settingsSize = reader.number();
    // A length over kMaxSettingsFileSize is refused even when that many bytes would follow.
    if (!settingsSize || *settingsSize > kMaxSettingsFileSize)
        return std::nullopt;
    const std::optional<std::string_view> settings = reader.bytes(*settingsSize);
    if (!settings)
        return std::nullopt;

    // Past the checksum the file must end; the checksum covers everything before it.
    const std::optional<std::uint32_t> checksum = reader.number();
    // The subtraction cannot underflow: reaching here means at least the line, three numbers and
    // the marker were read.
    if (!checksum || !reader.atEnd() || *checksum != crc32Of(bytes.substr(0, bytes.size() - kNumberBytes)))
        return std::nullopt;

    // The settings reader is lenient; a recovery file holds only what the writer makes.
    std::optional<SceneParams> params = decodeSettings(*settings);
    if (!params)
        return std::nullopt;
    std::string again;
    // Passing no reason pointer means a refusal here only rejects the file. The comparison
    // rejects, for example, a settings part cut short that decodeSettings would have filled with
    // zeros.
    if (!encodeSettings(*params, again) || again != *settings)
        return std::nullopt;
    record.params = std::move(*params);
    return record;
}

} // namespace lumivex
