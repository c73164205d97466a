// Every menu key from every control: whatever has the keyboard focus in either window,
// the menus' shortcuts fire, although a line edit or the text's editor would take Ctrl+E
// and Ctrl+Z for itself; in a field Ctrl+Z is the program's undo. Alt with a letter opens
// its menu, and no two items of a menu share a mnemonic.
//
// The offscreen platform has the toolkit's Windows key bindings, under which a line edit
// claims Ctrl+Z but not Ctrl+E; the test runs once more under X11 (tests/e2e, Xvfb),
// where a line edit claims Ctrl+E too.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/Language.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/RecentFiles.h"
#include "app/TextEditor.h"
#include "app/UndoSteps.h"

#include <QtTest>

#include <QAbstractSpinBox>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>
#include <optional>

using namespace lumivex;

namespace {

// Cancels whatever the program asks, so that a fired item opens nothing that stays.
class CancellingDialogs : public QtDialogs {
public:
    QString askForPath(QWidget*, const FileCommandSpec&, const ChooserStart&) override { return {}; }
    UnsavedChangesAnswer askAboutUnsavedChanges(QWidget*, const QString&) override
    {
        return UnsavedChangesAnswer::Cancel;
    }
    std::optional<PictureOptions> askForExportOptions(QWidget*, const PictureOptions&, QSize) override
    {
        return std::nullopt;
    }
    std::optional<QSize> askForPictureSize(QWidget*, QSize, QSize) override { return std::nullopt; }
    void showError(QWidget*, const QString& message) override { errors << message; }

    QStringList errors;
};

// The control that stands for the preview window in the tables.
constexpr int kPreview = 0;

} // namespace

class MenuKeysTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void menuKeyFiresFromTheFocusedControl_data();
    void menuKeyFiresFromTheFocusedControl();
    void undoKeysInAControlAreTheProgramsHistory_data();
    void undoKeysInAControlAreTheProgramsHistory();
    void keyOfADisabledItemLeavesTheFieldAlone_data();
    void keyOfADisabledItemLeavesTheFieldAlone();
    void altLetterOpensItsMenu_data();
    void altLetterOpensItsMenu();
    void mnemonicsDoNotClash_data();
    void mnemonicsDoNotClash();

private:
    ControlWindow* control() const { return m_app->controlWindow(); }
    // Shows the page of control `number`, activates its window and gives the control the
    // focus; the widget the keys then go to (the window itself for the preview).
    QWidget* focusOn(int number);
    // Two steps in the history, the newer one undone: undo and redo are both enabled.
    void makeUndoAndRedoPossible();
    // The program anew, in English.
    void speakEnglish();

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previousCurrent;
    std::unique_ptr<CancellingDialogs> m_dialogs;
    std::unique_ptr<LumivexApp> m_app;
    std::optional<ProgramLanguage> m_english;
};

void MenuKeysTest::speakEnglish()
{
    m_app.reset();
    m_english.emplace(Language::English);
    m_app = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(*m_dialogs));
}

void MenuKeysTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_previousCurrent = QDir::currentPath();
    QDir::setCurrent(m_folder->path());
    // The list of recent files goes to a folder of this test, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder->filePath(QStringLiteral("config"))));
    m_dialogs = std::make_unique<CancellingDialogs>();
    m_app = std::make_unique<LumivexApp>(lumivex::testing::answeredBy(*m_dialogs));
}

void MenuKeysTest::cleanup()
{
    m_app.reset();
    m_english.reset();
    m_dialogs.reset();
    QDir::setCurrent(m_previousCurrent);
    m_folder.reset();
}

QWidget* MenuKeysTest::focusOn(int number)
{
    QWidget* window = number == kPreview ? static_cast<QWidget*>(m_app->previewWindow()) : control();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    if (number == kPreview)
        return window;
    QWidget* widget = control()->control(number);
    if (number == ControlTabs) {
        widget = control()->tabControl()->tabBar();
    } else {
        control()->tabControl()->setCurrentWidget(widget->parentWidget());
    }
    widget->setFocus(Qt::TabFocusReason);
    // A spin box gives the focus to the line edit inside it.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != widget && !widget->isAncestorOf(focused) && focused != widget->focusProxy()))
        return nullptr;
    return focused;
}

void MenuKeysTest::makeUndoAndRedoPossible()
{
    QSlider* slider = control()->slider(ControlBrightnessUpSlider);
    slider->setValue(10);
    m_app->document().closeEdit();
    slider->setValue(20);
    m_app->document().closeEdit();
    m_app->document().undoStack().undo();
    QVERIFY(control()->undoItem()->isEnabled());
    QVERIFY(control()->redoItem()->isEnabled());
}

void MenuKeysTest::menuKeyFiresFromTheFocusedControl_data()
{
    QTest::addColumn<int>("number"); // the focused control; kPreview: the preview window
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("item"); // the menu item's object name
    struct Focused {
        const char* name;
        int number;
    };
    const Focused controls[] = {
        { "hex field", ControlBackgroundTopHex },
        { "picture path field", ControlImagePath },
        { "text editor", ControlText },
        { "slider", ControlElevationSlider },
        { "button", ControlFontButton },
        { "choice", ControlAlignmentChoice },
        { "decimal spin box", ControlLineSpacingSpin },
        { "whole spin box", ControlLetterSpacingSpin },
        { "check box", ControlKerningCheck },
        { "effect hex field", ControlShadowHex },
        { "tab row", ControlTabs },
        { "preview window", kPreview },
    };
    struct Key {
        const char* name;
        QKeySequence keys;
        const char* item;
    };
    const Key keys[] = {
        { "Ctrl+E", QKeySequence(Qt::CTRL | Qt::Key_E), "menuItem5" },
        { "Ctrl+S", QKeySequence(Qt::CTRL | Qt::Key_S), "menuItem3" },
        { "Ctrl+O", QKeySequence(Qt::CTRL | Qt::Key_O), "menuItem2" },
        { "Ctrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z), "menuItemUndo" },
        { "Ctrl+Shift+Z", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "menuItemRedo" },
        { "Ctrl+Y", QKeySequence(Qt::CTRL | Qt::Key_Y), "menuItemRedo" },
        { "Ctrl+Q", QKeySequence(Qt::CTRL | Qt::Key_Q), "menuItemQuit" },
    };
    for (const Focused& focused : controls)
        for (const Key& key : keys)
            QTest::addRow("%s, %s", focused.name, key.name) << focused.number << key.keys << QString::fromLatin1(key.item);
}

void MenuKeysTest::menuKeyFiresFromTheFocusedControl()
{
    QFETCH(int, number);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, item);
    makeUndoAndRedoPossible();
    auto* action = control()->findChild<QAction*>(item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QWidget* target = focusOn(number);
    QVERIFY(target);

    QSignalSpy fired(action, &QAction::triggered);
    QTest::keySequence(target, keys);
    QCOMPARE(fired.size(), 1);
    // Every question was answered with "Abbrechen": nothing failed, nothing stays open.
    QCOMPARE(m_dialogs->errors, QStringList());
    QVERIFY(!QApplication::activeModalWidget());
}

void MenuKeysTest::undoKeysInAControlAreTheProgramsHistory_data()
{
    // How the control is changed: typed into, or stepped with the arrow key.
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("typed");
    QTest::newRow("hex field") << int(ControlTextColorHex) << true;
    QTest::newRow("picture path field") << int(ControlImagePath) << true;
    QTest::newRow("text editor") << int(ControlText) << true;
    QTest::newRow("whole spin box") << int(ControlLetterSpacingSpin) << false;
    QTest::newRow("decimal spin box") << int(ControlLineSpacingSpin) << false;
}

void MenuKeysTest::undoKeysInAControlAreTheProgramsHistory()
{
    // The typing is one step of the program's history: Ctrl+Z takes the whole record back
    // and leaves a step to redo (a field's own undo would change its text as a new step,
    // with nothing to redo); Ctrl+Shift+Z brings the change back.
    QFETCH(int, number);
    QFETCH(bool, typed);
    QWidget* target = focusOn(number);
    QVERIFY(target);
    const QUndoStack& history = m_app->document().undoStack();
    const SceneParams before = m_app->params();
    const int steps = history.count();
    if (typed)
        QTest::keyClicks(target, QStringLiteral("1"));
    else
        QTest::keyClick(target, Qt::Key_Up);
    const SceneParams changed = m_app->params();
    QVERIFY(!sameRecord(changed, before, SizeFields::Ignored));
    QCOMPARE(history.count(), steps + 1);

    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(sameRecord(m_app->params(), before, SizeFields::Ignored));
    QCOMPARE(history.index(), steps);
    QCOMPARE(history.count(), steps + 1);
    QVERIFY(control()->redoItem()->isEnabled());

    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QVERIFY(sameRecord(m_app->params(), changed, SizeFields::Ignored));
    QCOMPARE(history.index(), steps + 1);
}

void MenuKeysTest::keyOfADisabledItemLeavesTheFieldAlone_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("item");
    QTest::newRow("Ctrl+Z, nothing to undo") << QKeySequence(Qt::CTRL | Qt::Key_Z) << "menuItemUndo";
    QTest::newRow("Ctrl+E while an export runs") << QKeySequence(Qt::CTRL | Qt::Key_E) << "menuItem5";
}

void MenuKeysTest::keyOfADisabledItemLeavesTheFieldAlone()
{
    // The field has typing of its own to undo and the cursor away from the end, so its own
    // keys would change what it shows: its undo would take the "1" back, the end of the
    // line would move the cursor.
    QFETCH(QKeySequence, keys);
    QFETCH(QString, item);
    QWidget* target = focusOn(ControlImagePath);
    QVERIFY(target);
    auto* field = control()->editField(ControlImagePath);
    QTest::keyClicks(field, QStringLiteral("1"));
    QTest::keyClick(field, Qt::Key_Home);
    QCOMPARE(field->text(), QStringLiteral("1"));
    QVERIFY(field->isUndoAvailable());
    m_app->document().undoStack().clear();
    auto* action = control()->findChild<QAction*>(item);
    QVERIFY(action);
    action->setEnabled(false);
    const SceneParams before = m_app->params();

    QSignalSpy fired(action, &QAction::triggered);
    QTest::keySequence(field, keys);
    QCOMPARE(fired.size(), 0);
    QCOMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(field->cursorPosition(), 0);
    QVERIFY(sameRecord(m_app->params(), before, SizeFields::Compared));
    QCOMPARE(m_app->document().undoStack().count(), 0);
}

void MenuKeysTest::altLetterOpensItsMenu_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("english");
    QTest::newRow("Alt+D from a hex field") << int(ControlBackgroundTopHex) << QKeySequence(Qt::ALT | Qt::Key_D)
                                            << "menuDatei" << false;
    QTest::newRow("Alt+D from the text editor") << int(ControlText) << QKeySequence(Qt::ALT | Qt::Key_D)
                                                << "menuDatei" << false;
    QTest::newRow("Alt+B from a spin box") << int(ControlLetterSpacingSpin) << QKeySequence(Qt::ALT | Qt::Key_B)
                                           << "menuBearbeiten" << false;
    QTest::newRow("Alt+B from a slider") << int(ControlElevationSlider) << QKeySequence(Qt::ALT | Qt::Key_B)
                                         << "menuBearbeiten" << false;
    QTest::newRow("English: Alt+F from the text editor") << int(ControlText) << QKeySequence(Qt::ALT | Qt::Key_F)
                                                         << "menuDatei" << true;
    QTest::newRow("English: Alt+E from a hex field") << int(ControlBackgroundTopHex)
                                                     << QKeySequence(Qt::ALT | Qt::Key_E) << "menuBearbeiten" << true;
}

void MenuKeysTest::altLetterOpensItsMenu()
{
    QFETCH(int, number);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, menu);
    QFETCH(bool, english);
    if (english)
        speakEnglish();
    auto* opened = control()->menuBar()->findChild<QMenu*>(menu);
    QVERIFY(opened);
    QWidget* target = focusOn(number);
    QVERIFY(target);
    QVERIFY(!opened->isVisible());
    QTest::keySequence(target, keys);
    QTRY_VERIFY(opened->isVisible());
    opened->hide();
}

void MenuKeysTest::mnemonicsDoNotClash_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("de") << false;
    QTest::newRow("en") << true;
}

void MenuKeysTest::mnemonicsDoNotClash()
{
    QFETCH(bool, english);
    if (english)
        speakEnglish();
    // The menu bar and each menu, submenus included: every item has one mnemonic, and no
    // two in one menu share it.
    const auto check = [](const QList<QAction*>& actions, const QString& where, auto& self) -> void {
        QStringList letters;
        for (const QAction* action : actions) {
            if (action->isSeparator())
                continue;
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(where + ": no mnemonic in " + action->text()));
            const QString letter = mnemonic.toString();
            QVERIFY2(!letters.contains(letter), qPrintable(where + ": " + letter + " twice, at " + action->text()));
            letters << letter;
            if (const QMenu* menu = action->menu())
                self(menu->actions(), action->text(), self);
        }
    };
    // A file in "Zuletzt geöffnet" gives that submenu an entry too.
    m_app->recentFiles().add(m_folder->filePath(QStringLiteral("a.lvx")));
    m_app->recentFilesMenu()->refresh();
    QVERIFY(!m_app->recentFilesMenu()->menu()->actions().isEmpty());
    check(control()->menuBar()->actions(), QStringLiteral("menu bar"), check);
}

QTEST_MAIN(MenuKeysTest)
#include "tst_menu_keys.moc"
