// The program's language: German when the user's first language is German, English
// otherwise, decided from Qt's list of the user's languages exactly as lumivex-render
// decides from the environment; every text the program shows has its English, and
// German stays as it is.

#include "AppTestSupport.h"

#include "app/ControlLayout.h"
#include "app/ControlWindow.h"
#include "app/Dialogs.h"
#include "app/ExportDialog.h"
#include "app/Language.h"
#include "app/PictureSizeDialog.h"
#include "app/RecentFiles.h"
#include "files/FileCommands.h"
#include "texts/Language.h"

#include <QtTest>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace lumivex;

namespace {

// Set in the environment of this test's own binary when it runs as the probe.
constexpr const char* kProbeVariable = "LUMIVEX_LANGUAGE_PROBE";

const char* languageWord(Language language)
{
    return language == Language::English ? "en" : "de";
}

// The probe: the language Qt's list gives, the one lumivex-render's reading of the
// environment gives, and Qt's list itself.
int printLanguages()
{
    const QStringList uiLanguages = QLocale::system().uiLanguages();
    const Language program = languageOfUiLanguages(uiLanguages);
    const Language render = languageOfPreferences(languagePreferences([](const char* name) { return std::getenv(name); }));
    std::printf("%s %s %s\n", languageWord(program), languageWord(render), uiLanguages.join(QLatin1Char(',')).toUtf8().constData());
    return 0;
}

// This test's own binary as the probe, in `environment`: what it prints. Started with
// fork and execve, not QProcess, whose vfork-like start confuses ThreadSanitizer about
// the threads this process makes later.
QString runProbe(std::vector<std::string> environment)
{
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = QCoreApplication::applicationFilePath().toStdString();
    char* argv[] = { program.data(), nullptr };
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray bytes;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return QString::fromUtf8(bytes);
}

// Records what the program asks and says instead of showing dialogs.
class RecordingDialogs : public QtDialogs {
public:
    QStringList errors;
    QStringList offeredNames;
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart& start) override
    {
        offeredNames << start.name;
        return {};
    }
    void showError(QWidget*, const QString& message) override { errors << message; }
};

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void uiLanguagesDecideAsTheEnvironmentDoes_data();
    void uiLanguagesDecideAsTheEnvironmentDoes();
    void everyShownTextHasItsEnglish();
    void menuMnemonicsTranslateWithTheirCaptions();
    void theProgramSpeaksEnglishThroughout();
    void germanStaysAsItIs();
    void exportEntriesMapBackInEitherLanguage_data();
    void exportEntriesMapBackInEitherLanguage();
};

void LanguageTest::uiLanguagesDecideAsTheEnvironmentDoes_data()
{
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG (empty: unset) and the language they give.
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, QStringList variables, const char* expected) {
        QTest::newRow(name) << variables << QString::fromLatin1(expected);
    };
    row("LANG German", { "", "", "", "de_DE.UTF-8" }, "de");
    row("LANG Austrian", { "", "", "", "de_AT.UTF-8" }, "de");
    row("LANG Swiss with a modifier", { "", "", "", "de_CH@euro" }, "de");
    row("LANG C.UTF-8", { "", "", "", "C.UTF-8" }, "en");
    row("nothing set", { "", "", "", "" }, "en");
    row("LANG Japanese", { "", "", "", "ja_JP.UTF-8" }, "en");
    row("Low German is not German", { "", "", "", "nds_DE.UTF-8" }, "en");
    row("French before German", { "fr:de", "", "", "de_DE.UTF-8" }, "en");
    row("German before English", { "de:en", "", "", "en_US.UTF-8" }, "de");
    row("English before German", { "en_US:de", "", "", "de_DE.UTF-8" }, "en");
    row("empty LANGUAGE entries", { ":", "", "", "de_DE.UTF-8" }, "de");
    row("LANGUAGE C", { "C", "", "", "de_DE.UTF-8" }, "en");
    row("LANGUAGE over LC_ALL=C", { "de", "C", "", "" }, "de");
    row("LC_ALL over LC_MESSAGES", { "", "en_US.UTF-8", "de_DE.UTF-8", "" }, "en");
    row("LC_MESSAGES over LANG", { "", "", "de_CH.UTF-8", "en_GB.UTF-8" }, "de");
    row("LC_MESSAGES English over LANG", { "", "", "en_GB.UTF-8", "de_DE.UTF-8" }, "en");
}

void LanguageTest::uiLanguagesDecideAsTheEnvironmentDoes()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);
    static const char* const kNames[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::string> childEnvironment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const bool ours = std::any_of(std::begin(kNames), std::end(kNames),
            [&](const char* name) { return variable.rfind(std::string(name) + "=", 0) == 0; });
        if (!ours)
            childEnvironment.push_back(variable);
    }
    for (int i = 0; i < 4; ++i)
        if (!variables[i].isEmpty())
            childEnvironment.push_back(std::string(kNames[i]) + "=" + variables[i].toStdString());
    childEnvironment.push_back(std::string(kProbeVariable) + "=1");
    const QString printed = runProbe(childEnvironment);
    const QStringList said = printed.trimmed().split(QLatin1Char(' '));
    QCOMPARE(said.size(), 3);
    const QString list = said[2];
    QVERIFY2(said[0] == expected, qPrintable(QStringLiteral("program: %1 from %2").arg(said[0], list)));
    QVERIFY2(said[1] == expected, qPrintable(QStringLiteral("lumivex-render: %1 from %2").arg(said[1], list)));
}

void LanguageTest::everyShownTextHasItsEnglish()
{
    // The compiled translation itself: an entry missing from it is an empty answer (the
    // program would show the German).
    QTranslator english;
    QVERIFY(loadProgramEnglish(english));
    QStringList missing;
    const auto expect = [&](const char* context, const char* german) {
        if (german && english.translate(context, german).isEmpty())
            missing << QStringLiteral("%1: \"%2\"").arg(QString::fromLatin1(context), QString::fromUtf8(german));
    };
    const char* window = "lumivex::ControlWindow";
    for (const ControlEntry& entry : kControls) {
        expect(window, entry.caption);
        expect(window, entry.tooltip);
        for (const char* choice : entry.choices)
            expect(window, choice);
    }
    for (const PageSpec& page : kPages)
        expect(window, page.caption);
    for (const MenuMnemonic& mnemonic : kMenuMnemonics) {
        expect(window, mnemonic.caption);
        expect(window, mnemonic.shown);
    }
    for (const FileCommandSpec& command : kFileCommands)
        expect(window, command.title);
    expect(window, kRecentFilesCaption);
    for (const ExportTypeEntry& entry : kExportTypes)
        expect("lumivex::ExportDialog", entry.filter);
    expect("lumivex::ExportDialog", kExportTitle);
    expect("lumivex::ExportDialog", kExportOfferedStem);
    for (const CommonPictureSize& size : kCommonPictureSizes)
        expect("lumivex::PictureSizeDialog", size.use);
    expect("lumivex::Dialogs", kPictureChooserTitle);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void LanguageTest::menuMnemonicsTranslateWithTheirCaptions()
{
    // Chooser titles and messages quote a menu's caption: in English too it is the shown
    // text without its mnemonic, which stands before a letter of it.
    QTranslator english;
    QVERIFY(loadProgramEnglish(english));
    for (const MenuMnemonic& mnemonic : kMenuMnemonics) {
        const QString caption = english.translate("lumivex::ControlWindow", mnemonic.caption);
        const QString shown = english.translate("lumivex::ControlWindow", mnemonic.shown);
        QCOMPARE(withoutMnemonic(shown), caption);
        QCOMPARE(shown.count(QLatin1Char('&')), 1);
        QVERIFY2(!QKeySequence::mnemonic(shown).isEmpty(), qPrintable(shown));
    }
}

void LanguageTest::theProgramSpeaksEnglishThroughout()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    {
        const ProgramLanguage language(Language::English);
        QCOMPARE(textLanguage(), Language::English);
        RecordingDialogs dialogs;
        LumivexApp app(testing::answeredBy(dialogs));
        ControlWindow* window = app.controlWindow();

        QStringList menus;
        for (const QAction* action : window->menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, QStringList({ "&File", "&Edit", "&Looks" }));
        QStringList tabs;
        for (int i = 0; i < window->tabControl()->count(); ++i)
            tabs << window->tabControl()->tabText(i);
        QCOMPARE(tabs, QStringList({ "Background", "Reflection", "Text", "Effects" }));
        QCOMPARE(withoutMnemonic(qobject_cast<QLabel*>(window->control(ControlElevationLabel))->text()),
            QStringLiteral("Height of the text above the floor"));
        QCOMPARE(qobject_cast<QGroupBox*>(window->control(ControlOutlineFrame))->title(), QStringLiteral(" Outline "));
        QVERIFY(window->control(ControlBackgroundTopHex)->toolTip().startsWith(QStringLiteral("Six digits")));
        // Numbers as an English reader writes them.
        QCOMPARE(sliderValueText(ControlBrightnessUpSlider, 80), QStringLiteral("0.80"));
        // Qt's own dialogs in English too.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(withoutMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Cancel"));

        // A file the program cannot load: the program's sentence and the library's reason,
        // both English.
        QVERIFY(!app.openSettingsFile(folder.filePath(QStringLiteral("missing.lvx"))));
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0].startsWith(QStringLiteral("The file “")), qPrintable(dialogs.errors[0]));
        QVERIFY2(!dialogs.errors[0].contains(QStringLiteral("Datei")), qPrintable(dialogs.errors[0]));
        // An unnamed document offers the untitled name in English.
        app.runFileCommand(kMenuSaveSettings);
        QCOMPARE(dialogs.offeredNames, QStringList({ "Untitled.lvx" }));
    }
    // Gone with it: the libraries and a new window speak German again.
    QCOMPARE(textLanguage(), Language::German);
    ControlWindow window;
    window.build();
    QCOMPARE(window.tabControl()->tabText(0), QStringLiteral("Hintergrund"));
}

void LanguageTest::germanStaysAsItIs()
{
    const ProgramLanguage language(Language::German);
    ControlWindow window;
    window.build();
    // Every caption exactly as the table has it, blanks included.
    for (const ControlEntry& entry : kControls) {
        if (!entry.caption)
            continue;
        QWidget* control = window.control(entry.number);
        QString shown;
        if (auto* frame = qobject_cast<QGroupBox*>(control))
            shown = frame->title();
        else if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        QCOMPARE(withoutMnemonic(shown), QString::fromUtf8(entry.caption));
    }
    QStringList menus;
    for (const QAction* action : window.menuBar()->actions())
        menus << action->text();
    QCOMPARE(menus, QStringList({ "&Datei", "&Bearbeiten", "&Vorlagen" }));
    QCOMPARE(sliderValueText(ControlBrightnessUpSlider, 80), QStringLiteral("0,80"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(withoutMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Abbrechen"));
}

void LanguageTest::exportEntriesMapBackInEitherLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("German") << false;
    QTest::newRow("English") << true;
}

void LanguageTest::exportEntriesMapBackInEitherLanguage()
{
    // The chooser reports the entry by its shown text; each one gives its own format back.
    QFETCH(bool, english);
    const ProgramLanguage language(english ? Language::English : Language::German);
    QStringList shown;
    for (const ExportTypeEntry& entry : kExportTypes) {
        const QString text = exportFilterText(entry);
        QVERIFY(!shown.contains(text));
        shown << text;
        const ExportTypeEntry* back = exportTypeEntry(text);
        QVERIFY2(back && back->format == entry.format, qPrintable(text));
    }
    QCOMPARE(shown.first(), english ? QStringLiteral("PNG picture (*.png)") : QStringLiteral("PNG-Bild (*.png)"));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kProbeVariable))
        return printLanguages();
    QApplication application(argc, argv);
    LanguageTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_language.moc"
