// libFuzzer target for the job files: any bytes, read as JSON Lines, as CSV and with the
// format found by content, give the same records whether the reader gets them whole or
// cut into chunks of a size the input's first byte picks; the count for the progress line
// agrees with the records; every record's line numbers rise; a bad record has a message
// and no values, a good one has UTF-8 keys and values, no key twice; and each good
// record's values, set as fields by name on a default record, either take or are refused
// with a message that names the field, and a field that took reads back as it was set.

#include "core/SceneParams.h"
#include "core/Utf8.h"
#include "jobs/FieldText.h"
#include "jobs/JobReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lumivex;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isUtf8(const std::string& text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (nextCodePoint(text, pos) == kReplacementCharacter && pos - start != 3)
            return false;
    }
    return true;
}

std::vector<JobRecord> readAll(const std::string& bytes, std::optional<JobFormat> format, std::size_t chunk)
{
    StringJobSource source(bytes, chunk);
    JobReader reader(source, format);
    std::vector<JobRecord> records;
    JobRecord record;
    while (reader.next(record)) {
        check(reader.heldBytes() <= kMaxJobBytes + kJobChunkBytes + (64u << 10));
        records.push_back(std::move(record));
    }
    check(reader.sourceError().empty());
    return records;
}

void checkFormat(const std::string& bytes, std::optional<JobFormat> format, std::size_t chunk)
{
    const std::vector<JobRecord> whole = readAll(bytes, format, 1u << 16);
    const std::vector<JobRecord> cut = readAll(bytes, format, chunk);
    check(whole.size() == cut.size());
    StringJobSource counted(bytes, chunk);
    check(countJobs(counted, format) == static_cast<std::int64_t>(whole.size()));
    std::int64_t lastLine = 0;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        const JobRecord& record = whole[k];
        check(record.line == cut[k].line && record.values == cut[k].values && record.error == cut[k].error);
        check(record.line > lastLine);
        lastLine = record.line;
        if (!record.error.empty()) {
            check(record.values.empty() && isUtf8(record.error));
            continue;
        }
        std::set<std::string> keys;
        SceneParams params;
        for (const JobValue& value : record.values) {
            check(isUtf8(value.key) && isUtf8(value.value));
            check(keys.insert(value.key).second);
            const SettingsField* field = fieldNamed(value.key);
            const std::string message = setFieldFromText(params, value.key, value.value);
            if (!field) {
                check(!message.empty());
                continue;
            }
            if (message.empty()) {
                // What took reads back to what the field holds now, and sets it again unchanged.
                const std::string text = fieldText(params, *field);
                SceneParams again = params;
                check(setFieldFromText(again, value.key, text).empty());
                check(fieldText(again, *field) == text);
            } else {
                check(message.compare(0, value.key.size(), value.key) == 0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 17;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkFormat(bytes, JobFormat::JsonLines, chunk);
    checkFormat(bytes, JobFormat::Csv, chunk);
    checkFormat(bytes, std::nullopt, chunk);
    return 0;
}
