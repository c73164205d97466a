// lumivex-render: renders the picture into a PNG, BMP, SVG or PDF file, without a window.
//
// The record starts from the defaults, then takes the settings file, then each --set
// (any field by its name in the field table, in the order given), then --text (or
// --text-file), --size and the typography's options (--align, --line-spacing,
// --letter-spacing, --kerning). The format follows the output's extension (.png, .bmp,
// .svg or .pdf, any case); --supersample does not apply to SVG and PDF and is ignored there. --list-fields prints every field with its type, range and default.
//
// --batch renders the jobs of a file (or of standard input) instead of one picture: the
// command line's record and options are every job's defaults (jobs/BatchRun.h). Each
// picture is written by the same code as a single call's (jobs/PictureJob.h), so it is
// byte for byte the picture a single call with the same settings writes.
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
// Messages, the help and the words of --list-fields come in the user's language, chosen
// once at start (texts/Language.h): German when the first language is German, English
// otherwise. What programs read never changes with it: option names and their words,
// field names and defaults, decimal points, the settings file and the batch's JSON keys.
//
// A background picture named by the settings file is resolved against that file's folder
// and read before anything is written; one that cannot be used (missing, damaged, too
// large) ends the run with its reason. A transparent picture leaves it out.
//
// Exit codes: 0 done (every job of a batch), 1 a file (the text file too) could not be
// read or written, a job of a batch failed, the settings file is none
// (its first line does not begin with "Bilddaten für Lumivex"), the background picture
// cannot be used, or memory ran out;
// 2 bad arguments (among them an output name that ends in none of .png, .bmp, .svg, .pdf,
// --transparent with a BMP, a picture side above kMaxPictureSide, even when the size comes
// from the settings file, a text that is not UTF-8 or longer than kMaxTextBytes, a bad
// --set, and a job file that cannot be opened); 130 after an interrupt of a batch.

#include "Allocator.h"

#include "core/Failure.h"
#include "jobs/BatchRun.h"
#include "jobs/FieldText.h"
#include "jobs/JobReader.h"
#include "jobs/PictureJob.h"
#include "looks/Looks.h"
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
#include "texts/Language.h"
#include "texts/UserText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <new>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// "1, 2, 4 oder 8": the supersampling factors as the help and the messages name them.
std::string supersampleChoices()
{
    std::vector<std::string> choices;
    for (const int supersample : kPictureSupersamples)
        choices.push_back(std::to_string(supersample));
    return listText(choices, Conjunction::Or);
}

// A line spacing as the help and the messages write it: "0.5", "3.0", in any locale.
std::string decimal(float value)
{
    std::array<char, 32> digits {};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1);
    return ec == std::errc {} ? std::string(digits.data(), end) : std::string();
}

// A job file's descriptor that closes with the source (the second reading that counts).
class OwnedFdJobSource final : public JobSource {
public:
    explicit OwnedFdJobSource(int fd) : m_fd(fd), m_source(fd) { }
    ~OwnedFdJobSource() override { ::close(m_fd); }
    OwnedFdJobSource(const OwnedFdJobSource&) = delete;
    OwnedFdJobSource& operator=(const OwnedFdJobSource&) = delete;
    std::ptrdiff_t read(char* buffer, std::size_t size) override { return m_source.read(buffer, size); }
    std::string error() const override { return m_source.error(); }

private:
    int m_fd;
    FdJobSource m_source;
};

// The alignments --align takes, as the record stores them.
constexpr std::pair<std::string_view, std::int32_t> kAlignments[] = {
    { "left", static_cast<std::int32_t>(TextAlignment::Left) },
    { "center", static_cast<std::int32_t>(TextAlignment::Centre) },
    { "right", static_cast<std::int32_t>(TextAlignment::Right) },
};

// The help text with the limits filled in ("@NAME@" stands for each).
std::string usageText()
{
    // One text per paragraph, each translated whole; the paragraphs are joined by a
    // blank line.
    const std::string paragraphs[] = {
        userText(
            "Aufruf: lumivex-render [--settings DATEI.lvx] [--look NAME] [--set NAME=WERT ...]\n"
            "                       [--text TEXT | --text-file DATEI]\n"
            "                       [--size BxH] [--align left|center|right] [--line-spacing F]\n"
            "                       [--letter-spacing N] [--kerning] [--dpi N] [--scale K]\n"
            "                       [--supersample S] [--transparent]\n"
            "                       [--write-settings DATEI.lvx] --output DATEI.png|.bmp|.svg|.pdf\n"
            "       lumivex-render [dieselben Einstellungen] --batch AUFTR\u00C4GE|- [-j N]\n"
            "                       [--progress auto|always|never] [--check]\n"
            "       lumivex-render --list-fields\n"
            "       lumivex-render --list-looks\n"),
        userText(
            "Rendert das Bild ohne Fenster und speichert es als PNG, 24-Bit-BMP, SVG oder PDF;\n"
            "das Format folgt der Endung der Zieldatei (.png, .bmp, .svg oder .pdf). SVG und\n"
            "PDF sind Vektorgrafiken: Verl\u00E4ufe und Umrisse der Zeichen, in jeder Gr\u00F6\u00DFe scharf.\n"),
        userText(
            "  --settings DATEI.lvx        Einstellungen aus dieser Datei laden\n"
            "  --set NAME=WERT             ein Feld der Einstellungen setzen, nach --settings\n"
            "                              und vor --text und --size; mehrfach m\u00F6glich.\n"
            "                              Farben als sechs Hexadezimalziffern in der Reihenfolge\n"
            "                              Blau, Gr\u00FCn, Rot, Dezimalzahlen mit Punkt, Text in UTF-8\n"
            "  --list-fields               alle Felder mit Typ, Bereich und Vorgabe zeigen\n"
            "  --look NAME                 eine Vorlage anwenden: ihre Farben, Helligkeit,\n"
            "                              Spiegelung und Effekte, nach --settings und vor --set\n"
            "  --list-looks                alle Vorlagen mit Namen und Titel zeigen\n"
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
            "                              (Vorgabe 2, wie die Vorschau); f\u00FCr SVG und PDF\n"
            "                              ohne Bedeutung und \u00FCbergangen\n"
            "  --transparent               ohne Hintergrund, mit Alphakanal (nicht f\u00FCr BMP)\n"
            "  --write-settings DATEI.lvx  die wirksamen Einstellungen in diese Datei schreiben\n"
            "  --output DATEI              Zieldatei des Bildes: .png, .bmp, .svg oder .pdf\n"
            "                              (erforderlich)\n"
            "  --help                      diese Hilfe zeigen\n"),
        userText(
            "Stapelbetrieb:\n"
            "  --batch DATEI|-             Auftr\u00E4ge aus einer Datei oder der Standardeingabe\n"
            "                              rendern: JSON Lines (ein Objekt je Zeile) oder CSV mit\n"
            "                              Kopfzeile, nach der Endung (.jsonl, .ndjson, .json,\n"
            "                              .csv) oder dem Inhalt\n"
            "  -j N                        N Auftr\u00E4ge zugleich, 1 bis @THREADS@ (Vorgabe: so viele\n"
            "                              wie Prozessorkerne)\n"
            "  --progress auto|always|never  Fortschrittszeile auf der Standardfehlerausgabe\n"
            "                              (auto: nur auf einem Terminal)\n"
            "  --check                     alle Auftr\u00E4ge pr\u00FCfen, keinen rendern\n"),
        userText(
            "Die Schl\u00FCssel eines Auftrags sind die Namen der Felder (--list-fields) und\n"
            "output (erforderlich), settings, scale, supersample, transparent, format (png,\n"
            "bmp, svg oder pdf) und dpi. --settings, --set und die \u00FCbrigen Optionen geben jedem\n"
            "Auftrag die Vorgaben; seine eigenen Schl\u00FCssel gelten danach. In CSV l\u00E4sst eine\n"
            "leere Zelle das Feld, wie es ist; \"\" setzt es leer. Beispiele:\n"
            "  {\"output\": \"a.png\", \"text\": \"Sommer\\nSale\", \"textColor\": \"2020C0\"}\n"
            "  output,text,textColor\n"
            "  a.png,\"Sommer, Sonne\",2020C0\n"
            "Jeder fertige Auftrag gibt eine JSON-Zeile auf der Standardausgabe aus:\n"
            "  {\"line\": 17, \"output\": \"a.png\", \"ok\": true}\n"
            "oder mit \"ok\": false und \"error\"; Fehler auch als DATEI:17: Meldung auf der\n"
            "Standardfehlerausgabe. Ein fehlerhafter Auftrag scheitert allein.\n"),
        userText(
            "Die Optionen für Text, Größe und Schrift gelten nach den Einstellungen aus\n"
            "--settings; ohne sie bleiben deren Werte. Ein Text ist höchstens @TEXTMIB@ MiB lang;\n"
            "CR LF und CR allein gelten als Zeilenumbruch, andere Steuerzeichen entfallen.\n"),
        userText(
            "Pfade werden genau so verwendet, wie sie angegeben sind (keine Endung wird ergänzt).\n"
            "Ein BMP mit --scale 1 und --supersample 2 (den Vorgaben) ist Byte für Byte das Bild\n"
            "der Vorschau, wie \"Bild speichern\" es schreibt (ohne vermerkte Auflösung).\n"),
        userText(
            "Beispiele:\n"
            "  lumivex-render --settings logo.lvx --set textColor=2020C0 --set textElevation=1.5 \\\n"
            "      --text \"Sommer\" --output rot.png\n"
            "  lumivex-render --settings logo.lvx --batch etiketten.csv -j 4 > ergebnis.jsonl\n"
            "  erzeuge-auftraege | lumivex-render --batch - --progress always\n"),
        userText(
            "Rückgabewert: 0 erfolgreich, 1 Datei nicht lesbar, keine Lumivex-Bilddaten,\n"
            "nicht schreibbar oder nicht genügend Arbeitsspeicher (im Stapelbetrieb: ein\n"
            "Auftrag ist gescheitert), 2 ungültige Argumente oder Auftragsdatei nicht lesbar,\n"
            "130 nach Strg+C (halb geschriebene Dateien werden entfernt).\n"),
    };
    std::string text;
    for (const std::string& paragraph : paragraphs) {
        if (!text.empty())
            text += '\n';
        text += paragraph;
    }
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
        { "@THREADS@", std::to_string(kMaxBatchThreads) },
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
    bool listFields = false;
    bool listLooks = false;
    std::optional<std::string> look; // --look, as given
    ImageFormat format = ImageFormat::Bmp;
    std::vector<FieldSetting> sets; // --set, in order
    std::optional<std::string> batch; // the job file, "-": standard input
    std::optional<int> threads;
    std::optional<ProgressMode> progress;
    bool check = false;

    PictureOptions picture() const
    {
        PictureOptions p;
        p.scale = scale.value_or(p.scale);
        p.supersample = supersample.value_or(p.supersample);
        p.transparent = transparent;
        return p;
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
        throw UsageError{ userText("%1 ist mehrfach angegeben.", { option }) };
    slot = std::move(value);
}

// The message about a text above kMaxTextBytes; `what` names the text.
std::string textTooLong(const std::string& option, const std::string& what)
{
    return userText("%1 erwartet h\u00F6chstens %2 MiB Text; %3 ist l\u00E4nger.",
        { option, std::to_string(kMaxTextBytes >> 20), what });
}

// A text from --text or --text-file (`what` names it in the messages) as the record
// holds it; a bad argument when it is no UTF-8 or longer than kMaxTextBytes.
std::string textOfArgument(std::string_view bytes, const std::string& option, const std::string& what)
{
    if (!isValidUtf8(bytes))
        throw UsageError { userText("%1 erwartet Text in UTF-8; %2 enth\u00E4lt Bytes, die kein UTF-8 sind.", { option, what }) };
    std::string text = cleanText(bytes);
    if (text.size() > kMaxTextBytes)
        throw UsageError { textTooLong(option, what) };
    return text;
}

// The picture's sides, width x height times the scale, may not pass kMaxPictureSide
// (both sides are in 1..kMaxSide already, and the scale and supersampling in range).
void checkOutputSize(std::int64_t width, std::int64_t height, const PictureOptions& picture)
{
    const std::int64_t scale = picture.scale;
    if (!pictureOptionsValid(picture, static_cast<int>(width), static_cast<int>(height)))
        throw UsageError{ userText("Das Bild w\u00E4re %1x%2 Pixel gro\u00DF; erlaubt sind h\u00F6chstens %3 Pixel je Seite "
                                   "(--size mal --scale).",
            { std::to_string(width * scale), std::to_string(height * scale), std::to_string(kMaxPictureSide) }) };
}

// The modes of --progress.
constexpr std::pair<std::string_view, ProgressMode> kProgressModes[] = {
    { "auto", ProgressMode::Auto },
    { "always", ProgressMode::Always },
    { "never", ProgressMode::Never },
};

// -j N: 1 to kMaxBatchThreads threads.
int threadCount(std::string_view value)
{
    const std::optional<int> threads = parseInt(value);
    if (!threads || *threads < 1 || *threads > kMaxBatchThreads)
        throw UsageError{ userText("%1 erwartet eine ganze Zahl von %2 bis %3, nicht \"%4\".",
            { "-j", "1", std::to_string(kMaxBatchThreads), value }) };
    return *threads;
}

// --set NAME=VALUE, checked on a record of its own: an unknown name or a bad value is a
// bad argument that names the field and the form it takes.
FieldSetting fieldSettingOf(std::string_view argument)
{
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos)
        throw UsageError{ userText("--set erwartet NAME=WERT, z. B. textColor=902020, nicht \"%1\".", { argument }) };
    FieldSetting setting { std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1)) };
    SceneParams scratch;
    if (const std::string message = setFieldFromText(scratch, setting.name, setting.value); !message.empty())
        throw UsageError{ "--set " + message };
    return setting;
}

// --look: the look's fields as settings, applied before every --set.
std::vector<FieldSetting> lookSettings(const std::string& name)
{
    const LookShelf shelf = readLooks(defaultLookFolders());
    const Look* look = findLook(shelf, name);
    if (!look)
        throw UsageError{ userText("Eine Vorlage %1 gibt es nicht; lumivex-render --list-looks nennt alle.",
            { quotedText(name) }) };
    std::vector<FieldSetting> settings;
    for (const SettingsField& field : kSettingsFields)
        if (isLookField(field.name))
            settings.push_back({ field.name, fieldText(look->params, field) });
    return settings;
}

void printMessage(std::string_view message);

// --list-looks: one look a line, its name for --look, then its title; own looks marked.
// Files that could not be read are named on standard error.
int listLooks()
{
    const LookShelf shelf = readLooks(defaultLookFolders());
    for (const std::string& problem : shelf.problems)
        printMessage(problem);
    std::size_t width = 0;
    for (const Look& look : shelf.looks)
        width = std::max(width, look.id.size());
    std::string text;
    for (const Look& look : shelf.looks) {
        text += look.id;
        text.append(width + 2 - look.id.size(), ' ');
        text += look.own ? userText("%1 (eigene Vorlage)", { look.title }) : look.title;
        text += '\n';
    }
    std::fputs(text.c_str(), stdout);
    return kExitOk;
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
        if (arg == "--list-fields") {
            options.listFields = true;
            continue;
        }
        if (arg == "--list-looks") {
            options.listLooks = true;
            continue;
        }
        if (arg == "--transparent" || arg == "--kerning" || arg == "--check") {
            bool& flag = arg == "--transparent" ? options.transparent : arg == "--kerning" ? options.kerning : options.check;
            if (flag)
                throw UsageError{ userText("%1 ist mehrfach angegeben.", { arg }) };
            flag = true;
            continue;
        }
        // "-j4" as "-j 4".
        if (arg.starts_with("-j") && arg.size() > 2) {
            setOnce(options.threads, threadCount(arg.substr(2)), "-j");
            continue;
        }
        const bool takesValue = arg == "--settings" || arg == "--text" || arg == "--text-file" || arg == "--size"
            || arg == "--dpi" || arg == "--write-settings" || arg == "--output" || arg == "--scale"
            || arg == "--supersample" || arg == "--align" || arg == "--line-spacing" || arg == "--letter-spacing"
            || arg == "--set" || arg == "--batch" || arg == "-j" || arg == "--jobs" || arg == "--progress"
            || arg == "--look";
        if (!takesValue) {
            if (arg.starts_with("-"))
                throw UsageError{ userText("Unbekannte Option: %1", { arg }) };
            throw UsageError{ userText("Unerwartetes Argument: %1", { arg }) };
        }
        if (k + 1 >= argc)
            throw UsageError{ userText("%1 braucht einen Wert.", { arg }) };
        const std::string value = argv[++k];

        if (arg == "--settings") {
            setOnce(options.settingsPath, value, arg);
        } else if (arg == "--set") {
            options.sets.push_back(fieldSettingOf(value));
        } else if (arg == "--look") {
            setOnce(options.look, value, arg);
        } else if (arg == "--batch") {
            setOnce(options.batch, value, arg);
        } else if (arg == "-j" || arg == "--jobs") {
            setOnce(options.threads, threadCount(value), "-j");
        } else if (arg == "--progress") {
            const auto* mode = std::find_if(std::begin(kProgressModes), std::end(kProgressModes),
                [&](const auto& named) { return named.first == value; });
            if (mode == std::end(kProgressModes))
                throw UsageError{ userText("--progress erwartet auto, always oder never, nicht \"%1\".", { value }) };
            setOnce(options.progress, mode->second, arg);
        } else if (arg == "--text") {
            setOnce(options.text, textOfArgument(value, "--text", userText("der Text")), arg);
        } else if (arg == "--text-file") {
            setOnce(options.textFile, value, arg);
        } else if (arg == "--align") {
            const auto* alignment = std::find_if(std::begin(kAlignments), std::end(kAlignments),
                [&](const auto& named) { return named.first == value; });
            if (alignment == std::end(kAlignments))
                throw UsageError{ userText("--align erwartet left, center oder right, nicht \"%1\".", { value }) };
            setOnce(options.alignment, alignment->second, arg);
        } else if (arg == "--line-spacing") {
            const auto spacing = parseDecimal(value);
            if (!spacing || !(*spacing >= kMinLineSpacing && *spacing <= kMaxLineSpacing))
                throw UsageError{ userText("--line-spacing erwartet eine Zahl von %1 bis %2 mit Dezimalpunkt, nicht \"%3\".",
                    { decimal(kMinLineSpacing), decimal(kMaxLineSpacing), value }) };
            setOnce(options.lineSpacing, *spacing, arg);
        } else if (arg == "--letter-spacing") {
            const auto spacing = parseSignedInt(value);
            if (!spacing || *spacing < kMinLetterSpacing || *spacing > kMaxLetterSpacing)
                throw UsageError{ userText("%1 erwartet eine ganze Zahl von %2 bis %3, nicht \"%4\".",
                    { "--letter-spacing", std::to_string(kMinLetterSpacing), std::to_string(kMaxLetterSpacing), value }) };
            setOnce(options.letterSpacing, *spacing, arg);
        } else if (arg == "--size") {
            const auto size = parseSize(value);
            if (!size)
                throw UsageError{ userText("--size erwartet BxH, z. B. 800x200, nicht \"%1\".", { value }) };
            if (size->first < 1 || size->first > kMaxSide || size->second < 1 || size->second > kMaxSide)
                throw UsageError{ userText("--size: Breite und H\u00F6he m\u00FCssen zwischen 1 und %1 liegen, nicht \"%2\".",
                    { std::to_string(kMaxSide), value }) };
            setOnce(options.size, *size, arg);
        } else if (arg == "--dpi") {
            const auto dpi = parseInt(value);
            if (!dpi || *dpi < 1 || *dpi > kMaxDpi)
                throw UsageError{ userText("%1 erwartet eine ganze Zahl von %2 bis %3, nicht \"%4\".",
                    { "--dpi", "1", std::to_string(kMaxDpi), value }) };
            setOnce(options.dpi, *dpi, arg);
        } else if (arg == "--scale") {
            const auto scale = parseInt(value);
            if (!scale || *scale < 1 || *scale > kMaxPictureScale)
                throw UsageError{ userText("%1 erwartet eine ganze Zahl von %2 bis %3, nicht \"%4\".",
                    { "--scale", "1", std::to_string(kMaxPictureScale), value }) };
            setOnce(options.scale, *scale, arg);
        } else if (arg == "--supersample") {
            const auto s = parseInt(value);
            if (!s || !isPictureSupersample(*s))
                throw UsageError{ userText("--supersample erwartet %1, nicht \"%2\".", { supersampleChoices(), value }) };
            setOnce(options.supersample, *s, arg);
        } else if (arg == "--write-settings") {
            setOnce(options.writeSettingsPath, value, arg);
        } else {
            setOnce(options.outputPath, value, arg);
        }
    }
    if (options.help || options.listFields || options.listLooks)
        return options;
    if (options.look)
    {
        std::vector<FieldSetting> sets = lookSettings(*options.look);
        sets.insert(sets.end(), options.sets.begin(), options.sets.end());
        options.sets = std::move(sets);
    }
    if (options.text && options.textFile)
        throw UsageError{ userText("--text und --text-file schlie\u00DFen einander aus.") };
    if (options.batch) {
        if (options.outputPath)
            throw UsageError{ userText("--output gilt nicht mit --batch: jeder Auftrag nennt seine Zieldatei (output).") };
        if (options.writeSettingsPath)
            throw UsageError{ userText("--write-settings gilt nicht mit --batch.") };
        return options; // each job checks its own picture's size

    }
    for (const char* batchOnly : { "-j", "--progress", "--check" }) {
        const bool given = std::string_view(batchOnly) == "-j" ? options.threads.has_value()
            : std::string_view(batchOnly) == "--progress"      ? options.progress.has_value()
                                                                : options.check;
        if (given)
            throw UsageError{ userText("%1 gilt nur mit --batch.", { batchOnly }) };
    }
    if (!options.outputPath)
        throw UsageError{ userText("--output DATEI fehlt (.png, .bmp, .svg oder .pdf).") };
    const std::optional<ImageFormat> format = imageFormatOf(*options.outputPath);
    if (!format)
        throw UsageError{ userText("--output: \"%1\" endet nicht auf .png, .bmp, .svg oder .pdf; das Format folgt der Endung.",
            { *options.outputPath }) };
    options.format = *format;
    if (options.transparent && options.format == ImageFormat::Bmp)
        throw UsageError{ userText("--transparent geht nur mit einer PNG-Datei; eine BMP-Datei hat keinen Alphakanal.") };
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
    std::fputs((userText("Hilfe: lumivex-render --help") + "\n").c_str(), stderr);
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
    printMessage(outOfMemoryMessage(width, height));
    return exitCodeOf(Failure::OutOfMemory);
}

int outOfMemory(const SceneParams& params) { return outOfMemory(params.width, params.height); }

bool sizeInRange(std::int32_t w, std::int32_t h)
{
    return w >= 1 && w <= kMaxSide && h >= 1 && h <= kMaxSide;
}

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
    const std::string what
        = standardInput ? userText("die Standardeingabe") : userText("die Datei %1", { quotedText(path) });
    // Room for a final CR LF besides the longest text.
    const std::size_t maxSize = kMaxTextBytes + 2;
    std::string bytes;
    std::string reason;
    bool tooLarge = false;
    if (standardInput) {
        if (!readStandardInput(maxSize, bytes)) {
            printMessage(userText("Die Standardeingabe konnte nicht gelesen werden."));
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
            printMessage(userText("Die Textdatei %1 konnte nicht gelesen werden. %2", { quotedText(path), reason }));
            return kExitFile;
        }
    }
    try {
        if (tooLarge)
            throw UsageError { textTooLong("--text-file", what) };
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

// The record's changes that the command line makes after the settings file, in the
// order they apply: --set, then the text, the typography's options and the size.
std::vector<FieldSetting> fieldSettings(const Options& options, const std::optional<std::string>& text)
{
    std::vector<FieldSetting> fields = options.sets;
    if (text)
        fields.push_back({ "text", *text });
    if (options.alignment)
        fields.push_back({ "textAlignment", std::to_string(*options.alignment) });
    if (options.lineSpacing)
        fields.push_back({ "lineSpacing", decimalText(*options.lineSpacing) });
    if (options.letterSpacing)
        fields.push_back({ "letterSpacing", std::to_string(*options.letterSpacing) });
    if (options.kerning)
        fields.push_back({ "kerning", "1" });
    if (options.size) {
        fields.push_back({ "width", std::to_string(options.size->first) });
        fields.push_back({ "height", std::to_string(options.size->second) });
    }
    return fields;
}

// Applies the command line's changes; each was checked when the arguments were read.
void applyFields(SceneParams& params, const std::vector<FieldSetting>& fields)
{
    for (const FieldSetting& field : fields)
        if (const std::string message = setFieldFromText(params, field.name, field.value); !message.empty())
            throw UsageError{ message };
}

// The text of --text or --text-file; kExitOk or the exit code of a failed read.
int commandLineText(const Options& options, std::optional<std::string>& text)
{
    text = options.text;
    if (!options.textFile)
        return kExitOk;
    text.emplace();
    return readTextFile(*options.textFile, *text);
}

// Loads, checks, renders and writes; `params` holds the record as far as it got.
int render(const Options& options, SceneParams& params)
{
    std::optional<std::string> text;
    if (const int read = commandLineText(options, text); read != kExitOk)
        return read;
    if (options.settingsPath) {
        std::vector<std::string> missing;
        const FileCommandResult loaded = loadSettingsCommand(*options.settingsPath, params, &missing);
        if (!loaded.ok)
            return commandFailed(loaded);
        // A file cut short still renders, with a warning naming what it lacked.
        if (!missing.empty())
            printMessage(cutFileNote(loaded.path, missing));
    }
    try {
        applyFields(params, fieldSettings(options, text));
    } catch (const UsageError& e) {
        return usageError(e.message);
    }
    if (options.settingsPath && !sizeInRange(params.width, params.height)) {
        // Only the settings file brings a size out of range: every other is checked.
        printMessage(userText("Die Bildgr\u00F6\u00DFe %1x%2 aus \"%3\" ist unbrauchbar; es wird %4x%5 verwendet.",
            { std::to_string(params.width), std::to_string(params.height), *options.settingsPath,
                std::to_string(kDefaultWidth), std::to_string(kDefaultHeight) }));
        params.width = kDefaultWidth;
        params.height = kDefaultHeight;
    }
    if (!options.size) {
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
            printMessage(userText("Hintergrundbild %1: %2", { quotedText(params.backgroundImagePath), load.reason }));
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

    PictureJob job;
    job.params = params;
    job.picture = options.picture();
    job.format = options.format;
    job.dpi = options.dpi.value_or(kDefaultDpi);
    job.output = *options.outputPath;
    JobOutcome written;
    {
        JobWorkshop workshop(allocationFailuresOnThisThread);
        written = workshop.write(job, std::move(background));
    }
    if (!written.ok()) {
        printMessage(written.message);
        return exitCodeOf(written.failure);
    }
    if (!options.writeSettingsPath)
        return kExitOk;
    // The settings last, so that a failed picture leaves no settings file either.
    const FileCommandResult saved = saveSettingsCommand(*options.writeSettingsPath, params, ExtensionRule::AsGiven);
    if (!saved.ok)
        return commandFailed(
            saved, userText("Das Bild wurde in der Datei %1 gespeichert.", { quotedText(*options.outputPath) }));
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

// --batch: the jobs of a file or of standard input.
int runJobs(const Options& options)
{
    JobDefaults defaults;
    std::optional<std::string> text;
    if (const int read = commandLineText(options, text); read != kExitOk)
        return read;
    if (options.settingsPath) {
        std::vector<std::string> missing;
        const FileCommandResult loaded = loadSettingsCommand(*options.settingsPath, defaults.record, &missing);
        if (!loaded.ok)
            return commandFailed(loaded);
        if (!missing.empty())
            printMessage(cutFileNote(loaded.path, missing));
        defaults.settingsPath = *options.settingsPath;
    }
    defaults.fields = fieldSettings(options, text);
    defaults.picture = options.picture();
    defaults.dpi = options.dpi.value_or(kDefaultDpi);

    const std::string& name = *options.batch;
    const bool standardInput = name == "-";
    int fd = 0;
    if (!standardInput) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const std::string reason = describeFileError(errno, FileAction::Read);
            printMessage(userText("Die Auftragsdatei %1 konnte nicht ge\u00F6ffnet werden. %2", { quotedText(name), reason }));
            return kExitUsage;
        }
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        printMessage(userText("%1 ist ein Ordner, keine Auftragsdatei.", { quotedText(name) }));
        return kExitUsage;
    }

    BatchOptions batch;
    batch.threads = options.threads.value_or(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxBatchThreads));
    batch.checkOnly = options.check;
    batch.progress = options.progress.value_or(ProgressMode::Auto);
    batch.jobsName = name;
    batch.allocationFailures = allocationFailuresOnThisThread;
    if (regular) {
        // A second reading of the same file, with its own offset, counts the jobs.
        const std::string again = standardInput ? std::string("/proc/self/fd/0") : name;
        batch.countingSource = [again]() -> std::unique_ptr<JobSource> {
            const int countFd = ::open(again.c_str(), O_RDONLY | O_CLOEXEC);
            if (countFd < 0)
                return nullptr;
            return std::make_unique<OwnedFdJobSource>(countFd);
        };
    }
    const std::optional<JobFormat> format = standardInput ? std::nullopt : jobFormatOfName(name);

    // An interrupt removes the files being written and ends the batch with 130.
    setInterruptExitStatus(130);
    keepBigBlocksInTheHeap();
    FdJobSource source(fd);
    const BatchResult result = runBatch(source, format, defaults, batch);
    if (!standardInput)
        ::close(fd);
    return result.exitCode();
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

    // The language of every text from here on, before any thread: German when the user's
    // first language is German, English otherwise (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    setTextLanguage(languageOfPreferences(languagePreferences(::getenv)));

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
    if (options.listFields) {
        std::fputs(fieldListText().c_str(), stdout);
        return kExitOk;
    }
    if (options.listLooks)
        return listLooks();
    if (options.batch) {
        try {
            return runJobs(options);
        } catch (const std::bad_alloc&) {
            printMessage(userText(kOutOfMemoryReason));
            return kExitFile;
        }
    }
    return run(options);
}
