// lumivex-render: renders the picture into a PNG or BMP file, without a window.
//
// The record starts from the defaults, then takes the settings file, then --text (or
// --text-file), --size and the typography's options (--align, --line-spacing,
// --letter-spacing, --kerning). The format follows the output's extension (.png or .bmp,
// any case).
//
// A text, from --text or from --text-file (a file, or standard input for "-"), is UTF-8
// of at most kMaxTextBytes and may hold several lines; anything else is a bad argument.
// It is kept as a settings file keeps it (cleanText): CR LF and CR alone are line
// breaks, other control characters are left out. A text file's one final line end, which
// editors add, is dropped; every other character stays as the file has it.
//
// A BMP at the preview's own options (--scale 1, --supersample 2, opaque) is what the
// preview would show and what the menu's "Bild speichern" writes, byte for byte: the
// frame is rendered at twice the size and reduced by half exactly as the preview
// presents it, its rows reduced straight into the file's rows. Every other picture
// (a PNG, another scale or supersampling, a transparent background) is the export's:
// rendered in strips of output rows that are encoded as they come, so that memory is
// bounded by the picture's width, and the file records --dpi as its resolution.
//
// Paths are used exactly as given (no extension is appended, unlike the menu's
// commands). Both output folders are checked before the render, so that a typing error
// costs no render; the settings file (--write-settings) is written only once the picture
// is in place, so that a run that fails leaves neither. Files are written atomically but
// without waiting for the disk; a signal, even SIGKILL, or a file size limit leaves no
// temporary file behind.
//
// Every message goes to standard error through printMessage, which shows control
// characters from paths, settings files and arguments escaped ("\x1b").
//
// A background picture named by the settings file is resolved against that file's folder
// and read before anything is written; one that cannot be used (missing, damaged, too
// large) ends the run with its reason. A transparent picture leaves it out.
//
// Exit codes: 0 done, 1 a file (the text file too) could not be read or written, the settings file is none
// (its first line does not begin with "Bilddaten für Lumivex"), the background picture
// cannot be used, or memory ran out;
// 2 bad arguments (among them an output name that ends in neither .png nor .bmp,
// --transparent with a BMP, a picture side above kMaxPictureSide, even when the size comes
// from the settings file, and a text that is not UTF-8 or longer than kMaxTextBytes).

#include "Allocator.h"

#include "core/Failure.h"
#include "files/AtomicFile.h"
#include "files/Export.h"
#include "files/FileCommands.h"
#include "files/MessageText.h"
#include "files/SettingsFile.h"
#include "files/TextInput.h"
#include "preview/Presentation.h"
#include "pictures/BackgroundPicture.h"
#include "core/Limits.h"
#include "render/Picture.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "text/FreeTypeFont.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <new>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

using namespace lumivex;

constexpr int kExitOk = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// The exit code of each kind of failure a command reports; the bad arguments (kExitUsage)
// are found before any of them.
constexpr std::pair<Failure, int> kExitCodes[] = {
    { Failure::None, kExitOk },
    { Failure::Cancelled, kExitFile },
    { Failure::OutOfMemory, kExitFile },
    { Failure::File, kExitFile },
    { Failure::NotSettingsFile, kExitFile },
    { Failure::NotStorable, kExitFile },
    { Failure::PictureUnusable, kExitFile },
    { Failure::PictureTooLarge, kExitFile },
};

int exitCodeOf(Failure failure)
{
    for (const auto& [kind, code] : kExitCodes)
        if (kind == failure)
            return code;
    return kExitFile;
}

constexpr int kMaxSide = kMaxPreviewSide;
constexpr int kMaxDpi = 9600;
constexpr int kDefaultDpi = 96;

// "1, 2, 4 oder 8": the supersampling factors as the help and the messages name them.
std::string supersampleChoices()
{
    std::string text;
    for (std::size_t k = 0; k < kPictureSupersamples.size(); ++k) {
        if (k > 0)
            text += k + 1 == kPictureSupersamples.size() ? " oder " : ", ";
        text += std::to_string(kPictureSupersamples[k]);
    }
    return text;
}

// A line spacing as the help and the messages write it: "0.5", "3.0", in any locale.
std::string decimal(float value)
{
    std::array<char, 32> digits {};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1);
    return ec == std::errc {} ? std::string(digits.data(), end) : std::string();
}

// The alignments --align takes, as the record stores them.
constexpr std::pair<std::string_view, std::int32_t> kAlignments[] = {
    { "left", static_cast<std::int32_t>(TextAlignment::Left) },
    { "center", static_cast<std::int32_t>(TextAlignment::Centre) },
    { "right", static_cast<std::int32_t>(TextAlignment::Right) },
};

// The help text with the limits filled in ("@NAME@" stands for each).
std::string usageText()
{
    std::string text =
    "Aufruf: lumivex-render [--settings DATEI.lvx] [--text TEXT | --text-file DATEI]\n"
    "                       [--size BxH] [--align left|center|right] [--line-spacing F]\n"
    "                       [--letter-spacing N] [--kerning] [--dpi N] [--scale K]\n"
    "                       [--supersample S] [--transparent]\n"
    "                       [--write-settings DATEI.lvx] --output DATEI.png|DATEI.bmp\n"
    "\n"
    "Rendert das Bild ohne Fenster und speichert es als PNG oder 24-Bit-BMP;\n"
    "das Format folgt der Endung der Zieldatei (.png oder .bmp).\n"
    "\n"
    "  --settings DATEI.lvx        Einstellungen aus dieser Datei laden\n"
    "  --text TEXT                 Text des Bildes in UTF-8, auch mit Zeilenumbrüchen\n"
    "                              (ersetzt den aus den Einstellungen)\n"
    "  --text-file DATEI           Text des Bildes aus einer UTF-8-Datei, \"-\" liest die\n"
    "                              Standardeingabe; ein Zeilenende am Schluss entfällt\n"
    "  --size BxH                  Bildgröße in Pixeln, z. B. @DEFAULT@ (1 bis @SIDE@);\n"
    "                              sonst aus den Einstellungen, ohne sie @DEFAULT@\n"
    "  --align left|center|right   Ausrichtung der Zeilen (Vorgabe center)\n"
    "  --line-spacing F            Zeilenabstand in Texthöhen, @MINLINE@ bis @MAXLINE@ mit\n"
    "                              Dezimalpunkt (Vorgabe 1.0)\n"
    "  --letter-spacing N          Zeichenabstand in Tausendsteln der Schriftgröße,\n"
    "                              @MINLETTER@ bis @MAXLETTER@ (Vorgabe 0)\n"
    "  --kerning                   Unterschneidung und Ligaturen der Schrift verwenden\n"
    "  --dpi N                     Auflösung für die Schriftgröße, 1 bis @DPI@ (Vorgabe @DEFAULTDPI@);\n"
    "                              wird im exportierten Bild als Auflösung vermerkt\n"
    "  --scale K                   Ausgabe K-mal so groß wie die Bildgröße, 1 bis @SCALE@\n"
    "                              (Vorgabe 1); höchstens @PICTURESIDE@ Pixel je Seite\n"
    "  --supersample S             S x S Abtastwerte je Ausgabepixel: @SUPERSAMPLES@\n"
    "                              (Vorgabe 2, wie die Vorschau)\n"
    "  --transparent               ohne Hintergrund, mit Alphakanal (nur PNG)\n"
    "  --write-settings DATEI.lvx  die wirksamen Einstellungen in diese Datei schreiben\n"
    "  --output DATEI.png|.bmp     Zieldatei des Bildes (erforderlich)\n"
    "  --help                      diese Hilfe zeigen\n"
    "\n"
    "Die Optionen für Text, Größe und Schrift gelten nach den Einstellungen aus\n"
    "--settings; ohne sie bleiben deren Werte. Ein Text ist höchstens @TEXTMIB@ MiB lang;\n"
    "CR LF und CR allein gelten als Zeilenumbruch, andere Steuerzeichen entfallen.\n"
    "\n"
    "Pfade werden genau so verwendet, wie sie angegeben sind (keine Endung wird ergänzt).\n"
    "Ein BMP mit --scale 1 und --supersample 2 (den Vorgaben) ist Byte für Byte das Bild\n"
    "der Vorschau, wie \"Bild speichern\" es schreibt (ohne vermerkte Auflösung).\n"
    "\n"
    "Rückgabewert: 0 erfolgreich, 1 Datei nicht lesbar, keine Lumivex-Bilddaten,\n"
    "nicht schreibbar oder nicht genügend Arbeitsspeicher, 2 ungültige Argumente.\n";
    const std::pair<const char*, std::string> fills[] = {
        { "@DEFAULT@", std::to_string(kDefaultWidth) + "x" + std::to_string(kDefaultHeight) },
        { "@SIDE@", std::to_string(kMaxSide) },
        { "@DPI@", std::to_string(kMaxDpi) },
        { "@DEFAULTDPI@", std::to_string(kDefaultDpi) },
        { "@SCALE@", std::to_string(kMaxPictureScale) },
        { "@PICTURESIDE@", std::to_string(kMaxPictureSide) },
        { "@SUPERSAMPLES@", supersampleChoices() },
        { "@MINLINE@", decimal(kMinLineSpacing) },
        { "@MAXLINE@", decimal(kMaxLineSpacing) },
        { "@MINLETTER@", std::to_string(kMinLetterSpacing) },
        { "@MAXLETTER@", std::to_string(kMaxLetterSpacing) },
        { "@TEXTMIB@", std::to_string(kMaxTextBytes >> 20) },
    };
    for (const auto& [name, value] : fills)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, std::string_view(name).size(), value);
    return text;
}

struct Options {
    std::optional<std::string> settingsPath;
    std::optional<std::string> text;      // as given, checked and cleaned
    std::optional<std::string> textFile;  // "-": standard input
    std::optional<std::int32_t> alignment;
    std::optional<float> lineSpacing;
    std::optional<std::int32_t> letterSpacing;
    bool kerning = false;
    std::optional<std::pair<int, int>> size;
    std::optional<int> dpi;
    std::optional<std::string> writeSettingsPath;
    std::optional<std::string> outputPath;
    std::optional<int> scale;
    std::optional<int> supersample;
    bool transparent = false;
    bool help = false;
    ImageFormat format = ImageFormat::Bmp;

    PictureOptions picture() const
    {
        PictureOptions p;
        p.scale = scale.value_or(p.scale);
        p.supersample = supersample.value_or(p.supersample);
        p.transparent = transparent;
        return p;
    }
    // The preview's own picture as a BMP: written as the menu's "Bild speichern" does.
    bool isPreviewBitmap() const
    {
        const PictureOptions p = picture();
        return format == ImageFormat::Bmp && p.scale == 1 && p.supersample == 2 && !p.transparent;
    }
};

struct UsageError {
    std::string message;
};

std::optional<int> parseInt(std::string_view s)
{
    int value = 0;
    if (s.empty() || s.front() == '+' || s.front() == '-')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// A whole number with an optional leading minus.
std::optional<int> parseSignedInt(std::string_view s)
{
    const bool negative = s.starts_with('-');
    const std::optional<int> magnitude = parseInt(negative ? s.substr(1) : s);
    if (!magnitude)
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

// Digits with at most one decimal point among them ("1", "1.5", ".5", "2."): no sign, no
// exponent, no decimal comma, whatever the locale.
std::optional<float> parseDecimal(std::string_view s)
{
    const bool digitsAndOnePoint = std::count(s.begin(), s.end(), '.') <= 1
        && std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    if (!digitsAndOnePoint || s.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (ec != std::errc {} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> parseSize(std::string_view s)
{
    const std::size_t x = s.find_first_of("xX");
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto w = parseInt(s.substr(0, x));
    const auto h = parseInt(s.substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return std::pair{ *w, *h };
}

template <typename T>
void setOnce(std::optional<T>& slot, T value, std::string_view option)
{
    if (slot)
        throw UsageError{ std::string(option) + " ist mehrfach angegeben." };
    slot = std::move(value);
}

// A text from --text or --text-file (`what` names it in the messages) as the record
// holds it; a bad argument when it is no UTF-8 or longer than kMaxTextBytes.
std::string textOfArgument(std::string_view bytes, const std::string& option, const std::string& what)
{
    if (!isValidUtf8(bytes))
        throw UsageError { option + " erwartet Text in UTF-8; " + what + " enth\u00E4lt Bytes, die kein UTF-8 sind." };
    std::string text = cleanText(bytes);
    if (text.size() > kMaxTextBytes)
        throw UsageError { option + " erwartet h\u00F6chstens " + std::to_string(kMaxTextBytes >> 20) + " MiB Text; " + what
            + " ist l\u00E4nger." };
    return text;
}

// The picture's sides, width x height times the scale, may not pass kMaxPictureSide
// (both sides are in 1..kMaxSide already, and the scale and supersampling in range).
void checkOutputSize(std::int64_t width, std::int64_t height, const PictureOptions& picture)
{
    const std::int64_t scale = picture.scale;
    if (!pictureOptionsValid(picture, static_cast<int>(width), static_cast<int>(height)))
        throw UsageError{ "Das Bild wäre " + std::to_string(width * scale) + "x" + std::to_string(height * scale)
            + " Pixel groß; erlaubt sind höchstens " + std::to_string(kMaxPictureSide)
            + " Pixel je Seite (--size mal --scale)." };
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--transparent" || arg == "--kerning") {
            bool& flag = arg == "--transparent" ? options.transparent : options.kerning;
            if (flag)
                throw UsageError{ std::string(arg) + " ist mehrfach angegeben." };
            flag = true;
            continue;
        }
        const bool takesValue = arg == "--settings" || arg == "--text" || arg == "--text-file" || arg == "--size"
            || arg == "--dpi" || arg == "--write-settings" || arg == "--output" || arg == "--scale"
            || arg == "--supersample" || arg == "--align" || arg == "--line-spacing" || arg == "--letter-spacing";
        if (!takesValue) {
            if (arg.starts_with("-"))
                throw UsageError{ "Unbekannte Option: " + std::string(arg) };
            throw UsageError{ "Unerwartetes Argument: " + std::string(arg) };
        }
        if (k + 1 >= argc)
            throw UsageError{ std::string(arg) + " braucht einen Wert." };
        const std::string value = argv[++k];

        if (arg == "--settings") {
            setOnce(options.settingsPath, value, arg);
        } else if (arg == "--text") {
            setOnce(options.text, textOfArgument(value, "--text", "der Text"), arg);
        } else if (arg == "--text-file") {
            setOnce(options.textFile, value, arg);
        } else if (arg == "--align") {
            const auto* alignment = std::find_if(std::begin(kAlignments), std::end(kAlignments),
                [&](const auto& named) { return named.first == value; });
            if (alignment == std::end(kAlignments))
                throw UsageError{ "--align erwartet left, center oder right, nicht \"" + value + "\"." };
            setOnce(options.alignment, alignment->second, arg);
        } else if (arg == "--line-spacing") {
            const auto spacing = parseDecimal(value);
            if (!spacing || !(*spacing >= kMinLineSpacing && *spacing <= kMaxLineSpacing))
                throw UsageError{ "--line-spacing erwartet eine Zahl von " + decimal(kMinLineSpacing) + " bis "
                    + decimal(kMaxLineSpacing) + " mit Dezimalpunkt, nicht \"" + value + "\"." };
            setOnce(options.lineSpacing, *spacing, arg);
        } else if (arg == "--letter-spacing") {
            const auto spacing = parseSignedInt(value);
            if (!spacing || *spacing < kMinLetterSpacing || *spacing > kMaxLetterSpacing)
                throw UsageError{ "--letter-spacing erwartet eine ganze Zahl von " + std::to_string(kMinLetterSpacing)
                    + " bis " + std::to_string(kMaxLetterSpacing) + ", nicht \"" + value + "\"." };
            setOnce(options.letterSpacing, *spacing, arg);
        } else if (arg == "--size") {
            const auto size = parseSize(value);
            if (!size)
                throw UsageError{ "--size erwartet BxH, z. B. 800x200, nicht \"" + value + "\"." };
            if (size->first < 1 || size->first > kMaxSide || size->second < 1 || size->second > kMaxSide)
                throw UsageError{ "--size: Breite und Höhe müssen zwischen 1 und " + std::to_string(kMaxSide)
                    + " liegen, nicht \"" + value + "\"." };
            setOnce(options.size, *size, arg);
        } else if (arg == "--dpi") {
            const auto dpi = parseInt(value);
            if (!dpi || *dpi < 1 || *dpi > kMaxDpi)
                throw UsageError{ "--dpi erwartet eine ganze Zahl von 1 bis " + std::to_string(kMaxDpi)
                    + ", nicht \"" + value + "\"." };
            setOnce(options.dpi, *dpi, arg);
        } else if (arg == "--scale") {
            const auto scale = parseInt(value);
            if (!scale || *scale < 1 || *scale > kMaxPictureScale)
                throw UsageError{ "--scale erwartet eine ganze Zahl von 1 bis " + std::to_string(kMaxPictureScale)
                    + ", nicht \"" + value + "\"." };
            setOnce(options.scale, *scale, arg);
        } else if (arg == "--supersample") {
            const auto s = parseInt(value);
            if (!s || !isPictureSupersample(*s))
                throw UsageError{ "--supersample erwartet " + supersampleChoices() + ", nicht \"" + value + "\"." };
            setOnce(options.supersample, *s, arg);
        } else if (arg == "--write-settings") {
            setOnce(options.writeSettingsPath, value, arg);
        } else {
            setOnce(options.outputPath, value, arg);
        }
    }
    if (options.help)
        return options;
    if (options.text && options.textFile)
        throw UsageError{ "--text und --text-file schlie\u00DFen einander aus." };
    if (!options.outputPath)
        throw UsageError{ "--output DATEI.png oder --output DATEI.bmp fehlt." };
    const std::optional<ImageFormat> format = imageFormatOf(*options.outputPath);
    if (!format)
        throw UsageError{ "--output: \"" + *options.outputPath
            + "\" endet weder auf .png noch auf .bmp; das Format folgt der Endung." };
    options.format = *format;
    if (options.transparent && options.format == ImageFormat::Bmp)
        throw UsageError{ "--transparent geht nur mit einer PNG-Datei; eine BMP-Datei hat keinen Alphakanal." };
    if (options.size)
        checkOutputSize(options.size->first, options.size->second, options.picture());
    return options;
}

// The one way a message reaches the terminal: one line on standard error, with every
// control character in it (from a path, a settings file, an argument) shown escaped.
void printMessage(std::string_view message)
{
    const std::string line = "lumivex-render: " + escapeControlCharacters(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

int usageError(const std::string& message)
{
    printMessage(message);
    std::fputs("Hilfe: lumivex-render --help\n", stderr);
    return kExitUsage;
}

// A command's message (its sentence, a line break, its reason) on one line; a line
// break within the sentence (in a path) stays visible as an escape. `more` follows it.
// The exit code follows the failure's kind.
int commandFailed(const FileCommandResult& result, const std::string& more = {})
{
    std::string line = result.message;
    if (const std::size_t reason = line.rfind('\n'); reason != std::string::npos)
        line[reason] = ' ';
    printMessage(more.empty() ? line : line + " " + more);
    return exitCodeOf(result.failure);
}

// Memory ran out for the picture: the render's, the file's or the encoder's.
int outOfMemory(std::int64_t width, std::int64_t height)
{
    printMessage("Das Bild von " + std::to_string(width) + "x" + std::to_string(height)
        + " Pixeln konnte nicht berechnet werden. " + kOutOfMemoryReason);
    return exitCodeOf(Failure::OutOfMemory);
}

int outOfMemory(const SceneParams& params) { return outOfMemory(params.width, params.height); }

bool sizeInRange(std::int32_t w, std::int32_t h)
{
    return w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide;
}

// The export's picture, strip by strip. A failed allocation anywhere cancels it before
// the file is in place: no picture is written that was made with less than it needed.
int exportPicture(const Options& options, const SceneParams& params, std::shared_ptr<const DecodedPicture> background)
{
    ExportOptions exportOptions;
    exportOptions.background = std::move(background);
    exportOptions.picture = options.picture();
    exportOptions.format = options.format;
    exportOptions.dpiY = options.dpi.value_or(kDefaultDpi);
    const FileCommandResult written = lumivex::exportPicture(*options.outputPath, params, exportOptions,
        [](double) { return !anyAllocationFailed(); });
    if (!written.ok && (anyAllocationFailed() || written.failure == Failure::OutOfMemory)) {
        const std::int64_t scale = exportOptions.picture.scale;
        return outOfMemory(params.width * scale, params.height * scale);
    }
    if (!written.ok)
        return commandFailed(written);
    return kExitOk;
}

int writePicture(const Options& options, const SceneParams& params, std::shared_ptr<const DecodedPicture> background);

// Standard input up to `maxSize` bytes and one more, so that a longer input shows.
bool readStandardInput(std::size_t maxSize, std::string& bytes)
{
    bytes.clear();
    std::array<char, 65536> chunk {};
    while (bytes.size() <= maxSize) {
        const std::size_t wanted = std::min(chunk.size(), maxSize + 1 - bytes.size());
        const std::size_t got = std::fread(chunk.data(), 1, wanted, stdin);
        bytes.append(chunk.data(), got);
        if (got < wanted)
            return !std::ferror(stdin);
    }
    return true;
}

// The text of --text-file: a file error as the commands word it (exit 1), a text that is
// no UTF-8 or too long as a bad argument (exit 2).
int readTextFile(const std::string& path, std::string& text)
{
    const bool standardInput = path == "-";
    const std::string what = standardInput ? "die Standardeingabe" : "die Datei \u201E" + path + "\u201C";
    // Room for a final CR LF besides the longest text.
    const std::size_t maxSize = kMaxTextBytes + 2;
    std::string bytes;
    std::string reason;
    bool tooLarge = false;
    if (standardInput) {
        if (!readStandardInput(maxSize, bytes)) {
            printMessage("Die Standardeingabe konnte nicht gelesen werden.");
            return kExitFile;
        }
        tooLarge = bytes.size() > maxSize;
    } else {
        switch (readSmallFile(path, maxSize, bytes, &reason)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::TooLarge:
            tooLarge = true;
            break;
        case ReadStatus::Failed:
            printMessage("Die Textdatei \u201E" + path + "\u201C konnte nicht gelesen werden. " + reason);
            return kExitFile;
        }
    }
    try {
        if (tooLarge)
            throw UsageError { "--text-file erwartet h\u00F6chstens " + std::to_string(kMaxTextBytes >> 20) + " MiB Text; "
                + what + " ist l\u00E4nger." };
        bytes = textOfArgument(bytes, "--text-file", what);
        // The line end editors put after the last line (CR LF is LF by now).
        if (bytes.ends_with('\n'))
            bytes.pop_back();
    } catch (const UsageError& e) {
        return usageError(e.message);
    }
    text = std::move(bytes);
    return kExitOk;
}

// Loads, checks, renders and writes; `params` holds the record as far as it got.
int render(const Options& options, SceneParams& params)
{
    std::optional<std::string> text = options.text;
    if (options.textFile) {
        text.emplace();
        if (const int read = readTextFile(*options.textFile, *text); read != kExitOk)
            return read;
    }
    if (options.settingsPath) {
        const FileCommandResult loaded = loadSettingsCommand(*options.settingsPath, params);
        if (!loaded.ok)
            return commandFailed(loaded);
        if (!options.size && !sizeInRange(params.width, params.height)) {
            printMessage("Die Bildgröße " + std::to_string(params.width) + "x" + std::to_string(params.height) + " aus \""
                + *options.settingsPath + "\" ist unbrauchbar; es wird " + std::to_string(kDefaultWidth) + "x"
                + std::to_string(kDefaultHeight) + " verwendet.");
            params.width = kDefaultWidth;
            params.height = kDefaultHeight;
        }
    }
    if (text)
        params.text = std::move(*text);
    if (options.alignment)
        params.textAlignment = *options.alignment;
    if (options.lineSpacing)
        params.lineSpacing = *options.lineSpacing;
    if (options.letterSpacing)
        params.letterSpacing = *options.letterSpacing;
    if (options.kerning)
        params.kerning = 1;
    if (options.size) {
        params.width = options.size->first;
        params.height = options.size->second;
    } else {
        // A size from the settings file meets the scale only now.
        try {
            checkOutputSize(params.width, params.height, options.picture());
        } catch (const UsageError& e) {
            return usageError(e.message);
        }
    }

    // The background picture, resolved against the settings file's folder, is read
    // before anything is written; one that cannot be used ends the run with its reason.
    // A transparent picture leaves it out.
    std::shared_ptr<const DecodedPicture> background;
    if (!params.backgroundImagePath.empty() && !options.transparent) {
        const std::string folder
            = options.settingsPath ? std::filesystem::path(*options.settingsPath).parent_path().string() : std::string();
        PictureLoad load = readPictureFile(resolvePicturePath(params.backgroundImagePath, folder));
        if (!load.picture) {
            printMessage("Hintergrundbild \u201E" + params.backgroundImagePath + "\u201C: " + load.reason);
            return exitCodeOf(load.failure);
        }
        background = std::move(load.picture);
    }

    // Before any work: both files must have a place to go, and the record must be one a
    // settings file can hold (one that cannot, such as a file that would pass
    // kMaxSettingsFileSize, fails the save before it writes anything).
    const FileCommandResult imageTarget = checkSaveTarget(kMenuSaveImage, *options.outputPath, ExtensionRule::AsGiven);
    if (!imageTarget.ok)
        return commandFailed(imageTarget);
    if (options.writeSettingsPath) {
        const FileCommandResult settingsTarget
            = checkSaveTarget(kMenuSaveSettings, *options.writeSettingsPath, ExtensionRule::AsGiven);
        if (!settingsTarget.ok)
            return commandFailed(settingsTarget);
        std::string bytes;
        if (!encodeSettings(params, bytes))
            return commandFailed(saveSettingsCommand(*options.writeSettingsPath, params, ExtensionRule::AsGiven));
    }

    const int pictureWritten = writePicture(options, params, std::move(background));
    if (pictureWritten != kExitOk || !options.writeSettingsPath)
        return pictureWritten;
    // The settings last, so that a failed picture leaves no settings file either.
    const FileCommandResult saved = saveSettingsCommand(*options.writeSettingsPath, params, ExtensionRule::AsGiven);
    if (!saved.ok)
        return commandFailed(saved, "Das Bild wurde in der Datei \u201E" + *options.outputPath + "\u201C gespeichert.");
    return kExitOk;
}

// The picture in the output file, as the export or as the preview's own BMP.
int writePicture(const Options& options, const SceneParams& params, std::shared_ptr<const DecodedPicture> background)
{
    if (!options.isPreviewBitmap())
        return exportPicture(options, params, std::move(background));

    Layer frame;
    {
        const std::unique_ptr<SceneFont> font = buildSceneFont(
            params.fontName, params.fontStyle, fontEmHeight(params.fontSize, options.dpi.value_or(kDefaultDpi)));
        RenderScratch scratch;
        std::unique_ptr<CoverPicture> cover;
        if (background)
            cover = std::make_unique<CoverPicture>(std::move(background), params.width, params.height);
        // The size is in range, so a frame that cannot be made means memory ran out;
        // so does any allocation that failed on the way, even one the render survived.
        if (!renderFrame(frame, scratch, params, font.get(), cover.get()) || anyAllocationFailed())
            return outOfMemory(params);
    } // the scratch layers and the picture go before the file is encoded

    const int width = params.width;
    const FileCommandResult written = saveImageCommand(*options.outputPath, params.width, params.height,
        [&](int y, PackedColor* row) {
            reduceFrameRow(frame, y, row, width);
            return static_cast<const PackedColor*>(row);
        },
        ExtensionRule::AsGiven);
    if (!written.ok && (anyAllocationFailed() || written.failure == Failure::OutOfMemory))
        return outOfMemory(params);
    if (!written.ok)
        return commandFailed(written);
    return kExitOk;
}

int run(const Options& options)
{
    SceneParams params;
    params.width = kDefaultWidth;
    params.height = kDefaultHeight;
    try {
        return render(options, params);
    } catch (const std::bad_alloc&) {
        return outOfMemory(params);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit makes the write fail with a message instead of killing the
    // process; an interrupt during a write removes its temporary file.
    ignoreFileSizeSignal();
    installTemporaryFileCleanup();
    // Like cp: the files are whole or absent, but the disk is not waited for.
    setWriteDurability(Durability::Unflushed);
    // Memory a step frees (the render's scratch layers) is taken again by the next (the
    // file's bytes) instead of going back to the system and coming fresh, zeroed page by
    // page: the heap keeps it, up to the largest block it may hold.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    Options options;
    try {
        options = parseArguments(argc, argv);
    } catch (const UsageError& e) {
        return usageError(e.message);
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    return run(options);
}
