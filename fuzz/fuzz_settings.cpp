// libFuzzer target for the settings reader: any bytes up to the size a load accepts
// are either refused (their first line does not begin with "Bilddaten für Lumivex"),
// and then a load of them is refused too and leaves the record alone, or they decode to
// a record without a fault; the record encodes and decodes to itself, the file path
// (load, save, load again) gives the same record as the bytes, and the render pass draws
// it with a box font and two real FreeType fonts. The box font's frame is drawn once
// more at a picture's scale and supersampling, whole and in strips of rows (which must
// give the same pixels), transparent, and over a small picture through the cover
// scaling, the record's effects on. The record's own file, read by a program that knows
// only the versions before the text was kept in UTF-8, gives that program's fields as
// they are and the text's first line with "?" for what Windows-1252 lacks. Refused bytes
// go through the same round trip once more behind the newest version's identification
// line, so every input reaches all the fields, the effects, the typography and the text's
// UTF-8 form (its length and bytes) too, whether or not it happens to begin like a
// settings file.
//
// The frame is kept small for speed (1..64 pixels a side) and so are the fonts' em
// heights, but every other field stays as the file brought it: NaN and infinite
// factors, huge elevations, negative fades, any colour, any text of any length, any font
// name and style. Those are what the render pass must survive.
//
// Records are compared field by field through the settings file's own field list,
// floats by their bits.

#include "files/AtomicFile.h"
#include "files/Cp1252.h"
#include "files/FileCommands.h"
#include "files/SettingsFields.h"
#include "files/SettingsFile.h"
#include "pictures/BackgroundPicture.h"
#include "pictures/PictureFile.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "tests/support/BoxFont.h"
#include "text/FreeTypeFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define LUMIVEX_HAS_LSAN 1
#endif

namespace {

using namespace lumivex;

[[noreturn]] void fault(const char* what, const char* field = nullptr)
{
    std::fprintf(stderr, "fuzz_settings: %s%s%s\n", what, field ? ", field " : "", field ? field : "");
    std::abort();
}

void expectSame(const SceneParams& a, const SceneParams& b, const char* what)
{
    if (const char* field = firstDifferentField<SceneParams>(a, b, kSettingsFields))
        fault(what, field);
}

std::int32_t smallSide(std::int32_t v)
{
    // Any int32, INT32_MIN included, maps into 1..64.
    const std::int64_t wide = v;
    return static_cast<std::int32_t>(1 + (wide < 0 ? -(wide + 1) : wide) % 64);
}

// A file of this process's own for the load and save path, removed at exit.
struct ScratchFile {
    std::string path;
    ScratchFile()
    {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/lumivex-fuzz-" + std::to_string(::getpid()) + ".lvx";
    }
    ~ScratchFile() { ::unlink(path.c_str()); }

    void write(std::string_view bytes) const
    {
        const char* data = bytes.data();
        const std::size_t size = bytes.size();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            fault("cannot create the scratch file");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                fault("cannot write the scratch file");
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
};

const ScratchFile& scratchFile()
{
    static const ScratchFile file;
    return file;
}

const SceneFont* dejaVu()
{
    static const std::unique_ptr<SceneFont> font = buildSceneFont("DejaVu Sans", 0, 11);
    if (!font)
        fault("DejaVu Sans cannot be built");
    return font.get();
}

// A value of the record folded into 0..count - 1 (any int32, INT32_MIN included).
int foldInto(std::int32_t v, int count)
{
    const std::int64_t wide = v;
    return static_cast<int>((wide < 0 ? -(wide + 1) : wide) % count);
}

// A picture of a few pixels whose colours and alpha come from the record's colours.
std::shared_ptr<const DecodedPicture> smallPicture(const SceneParams& params)
{
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = 1 + foldInto(params.shadowOffsetX, 5);
    picture->height = 1 + foldInto(params.shadowOffsetY, 4);
    const PackedColor colours[] = { params.backgroundTop, params.backgroundBottom, params.textColor,
        params.outlineColor, params.shadowColor };
    for (int k = 0; k < picture->width * picture->height; ++k) {
        const std::uint32_t pixel = colours[static_cast<std::size_t>(k) % std::size(colours)];
        picture->pixels.push_back(pixel);
        picture->hasAlpha = picture->hasAlpha || (pixel >> 24) != 0xFF;
    }
    return picture;
}

// The box font's frame at a picture's scale: whole, in strips of rows (the same pixels),
// transparent, and over a small picture scaled to cover the frame, whole and in strips.
void renderScaled(SceneParams params, const SceneFont& font)
{
    params.width = 1 + foldInto(params.width, 16);
    params.height = 1 + foldInto(params.height, 16);
    const int scale = 1 + foldInto(params.fontSize, 2);
    const int supersample = 1 << foldInto(params.fontStyle, 3);
    const int strip = 1 + foldInto(params.shadowBlur, 7);
    const std::shared_ptr<const DecodedPicture> decoded = smallPicture(params);
    for (const bool transparent : { false, true }) {
        const FrameLayout layout = scaledLayout(params, scale, supersample, transparent);
        if (layout.width < 1)
            fault("a small picture has no layout");
        CoverPicture cover(decoded, layout.width / supersample, layout.height / supersample);
        for (CoverPicture* background : { static_cast<CoverPicture*>(nullptr), &cover }) {
            Layer whole;
            RenderScratch scratch;
            if (!renderFrameOf(whole, scratch, params, &font, layout, background))
                fault("a small picture's frame was not rendered");
            Layer strips;
            RenderScratch stripScratch;
            if (!strips.create(layout.width, layout.height) || !prepareFrame(stripScratch, params, &font, layout))
                fault("a small picture's strips were not prepared");
            for (int y = 0; y < layout.height; y += strip)
                if (!composeFrameRows(stripScratch, params, &font, y, y + strip, strips.row(y),
                        static_cast<std::size_t>(layout.width), false, nullptr, background))
                    fault("a strip of a small picture was not rendered");
            if (std::memcmp(whole.row(0), strips.row(0), whole.pitchBytes() * static_cast<std::size_t>(layout.height))
                != 0)
                fault(transparent ? "strips differ from the whole transparent frame"
                                  : "strips differ from the whole frame");
        }
    }
}

// The list of a program that knows the versions before 0.4 only.
const std::vector<SettingsField>& fieldsOf03()
{
    static const std::vector<SettingsField> fields = [] {
        std::vector<SettingsField> older;
        for (const SettingsField& field : kSettingsFields)
            if (field.since <= kSettingsVersion03)
                older.push_back(field);
        return older;
    }();
    return fields;
}

// What a 0.3 reader makes of the record's file: its own fields, the text's first line.
void expectOlderReaderSeesTheFallback(const SceneParams& params, std::string_view encoded)
{
    const std::optional<SceneParams> old = decodeFields<SceneParams>(encoded, fieldsOf03());
    if (!old)
        fault("a 0.3 reader refuses the writer's bytes");
    SceneParams expected = params;
    expected.text = decodeCp1252(settings_detail::fallbackLine(params.text));
    if (const char* field = firstDifferentField<SceneParams>(*old, expected, fieldsOf03()))
        fault("a 0.3 reader reads another record", field);
}

// A record that no file holds by accident: a failed load must leave it.
SceneParams sentinel()
{
    SceneParams p;
    p.text = "unber\u00FChrt";
    p.width = -12345;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The save in every run need not wait for the disk.
    setWriteDurability(Durability::Unflushed);
    // The first font starts fontconfig, whose parse of its configuration files drops a
    // few blocks without a pointer to them, once per process. Those are not ours to
    // find; a pattern this program forgets later is still reported.
#ifdef LUMIVEX_HAS_LSAN
    __lsan_disable();
#endif
    dejaVu();
#ifdef LUMIVEX_HAS_LSAN
    __lsan_enable();
#endif
    return 0;
}

namespace {

// The round trip and the render of bytes that decode.
void decodeSaveLoadRender(std::string_view bytes)
{
    const std::optional<SceneParams> decoded = decodeSettings(bytes);
    if (!decoded)
        fault("bytes behind an identification line were refused");
    SceneParams params = *decoded;

    // Whatever was read can be written again and reads back bit for bit: the reader
    // never yields a character or a line end the writer could not store, and the writer
    // always begins with the line the reader looks for.
    std::string encoded;
    std::string character;
    if (!encodeSettings(params, encoded, &character))
        fault("a decoded record cannot be encoded");
    const std::optional<SceneParams> again = decodeSettings(encoded);
    if (!again)
        fault("the writer's own bytes were refused");
    expectSame(*again, params, "encode and decode differ");
    expectOlderReaderSeesTheFallback(params, encoded);

    // The same through files: the load reads what the bytes say, and a save of it
    // loads back unchanged.
    const ScratchFile& file = scratchFile();
    file.write(bytes);
    SceneParams loaded = sentinel();
    FileCommandResult result = loadSettingsCommand(file.path, loaded);
    if (!result.ok)
        fault(("the load failed: " + result.message).c_str());
    expectSame(loaded, params, "load and decode differ");
    result = saveSettingsCommand(file.path, loaded, ExtensionRule::AsGiven);
    if (!result.ok)
        fault(("the save failed: " + result.message).c_str());
    SceneParams reloaded = sentinel();
    if (!loadSettingsCommand(file.path, reloaded).ok)
        fault("the saved file cannot be loaded");
    expectSame(reloaded, params, "save and load differ");

    params.width = smallSide(params.width);
    params.height = smallSide(params.height);
    static const BoxFont box(6, 10, 1, 9);
    // The font the record names, at a small em height from its size.
    const std::unique_ptr<SceneFont> named
        = buildSceneFont(params.fontName, params.fontStyle, 1 + smallSide(params.fontSize) / 2);
    const SceneFont* fonts[] = { &box, dejaVu(), named.get() };
    Layer frame;
    RenderScratch scratch;
    for (const SceneFont* font : fonts) {
        if (!renderFrame(frame, scratch, params, font))
            fault("a small frame was not rendered");
        if (frame.width() != 2 * params.width || frame.height() != 2 * params.height)
            fault("the frame has the wrong size");
    }
    renderScaled(params, box);
}

// Bytes that are no settings file: the load says so and changes nothing.
void expectRefused(std::string_view bytes)
{
    const ScratchFile& file = scratchFile();
    file.write(bytes);
    SceneParams loaded = sentinel();
    const FileCommandResult result = loadSettingsCommand(file.path, loaded);
    if (result.ok)
        fault("bytes the decoder refuses were loaded");
    if (result.message.find("keine Lumivex-Bilddaten") == std::string::npos)
        fault(("a refused load gives another reason: " + result.message).c_str());
    expectSame(loaded, sentinel(), "a refused load changed the record");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxSettingsFileSize)
        return -1; // loadSettings refuses such files before decoding

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (decodeSettings(bytes)) {
        decodeSaveLoadRender(bytes);
        return 0;
    }
    expectRefused(bytes);
    // The same bytes as the fields of a file of the newest version, so that they reach
    // every field, within the size a load takes.
    std::string prefixed = settings_detail::identificationLine(newestVersion<SceneParams>(kSettingsFields)) + "\r\n";
    prefixed.append(bytes.substr(0, kMaxSettingsFileSize - prefixed.size()));
    decodeSaveLoadRender(prefixed);
    return 0;
}
