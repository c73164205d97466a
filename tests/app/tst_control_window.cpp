// The control window as built: menu, tab row, every control's kind, page, geometry,
// caption and range, input rules of the edit fields, swatches and the tab order.

#include "AppTestSupport.h"

#include "app/ControlBindings.h"
#include "app/ControlValues.h"
#include "app/ControlWindow.h"
#include "app/Language.h"
#include "app/SwatchLabel.h"
#include "app/TextEditor.h"

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QStyleOptionGroupBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextBlock>
#include <QTabWidget>
#include <QToolTip>

#include <cmath>
#include <optional>

using namespace lumivex;
using lumivex::testing::controlNumberOf;
using lumivex::testing::focusWalk;

namespace {

// The caption as it reads: a mnemonic's "&" is not part of it.
QString captionOf(const QWidget* widget)
{
    // "&(.)" with "\1" keeps the character after each '&', so "&Datei" reads "Datei" and "&&"
    // reads "&". Group box titles are returned unchanged.
    static const QRegularExpression mnemonic(QStringLiteral("&(.)"));
    if (auto* frame = qobject_cast<const QGroupBox*>(widget))
        return frame->title();
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text().replace(mnemonic, QStringLiteral("\\1"));
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().replace(mnemonic, QStringLiteral("\\1"));
    if (auto* check = qobject_cast<const QCheckBox*>(widget))
        return check->text().replace(mnemonic, QStringLiteral("\\1"));
    return {};
}

// Types text as key presses, one per character, non-ASCII ones included.
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is sent as one key event carrying both code units, so the widget gets a
        // whole character and never a lone surrogate.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Qt::Key_unknown carries only the text, so no key code can trigger a shortcut or a
        // navigation key.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
        i += length;
    }
}

// The editor's document as it shows the text: blocks joined by LF.
QString shownInDocument(const TextEditor* editor)
{
    QString raw = editor->document()->toRawText();
    // toRawText separates blocks with U+2029; replacing it with LF gives the line breaks the
    // editor's text uses.
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

// Checks what the editor shows against `model`, the text it should hold: the same
// characters with more breaks (the soft ones), none at a place where the text has none
// but at a mapped position; no block longer than twice the piece length.
QString softBreakFault(const TextEditor* editor, const QString& model)
{
    if (editor->text() != model)
        return QStringLiteral("text() differs from the model");
    const QString shown = shownInDocument(editor);
    QString withoutBreaks = model;
    withoutBreaks.remove(u'\n');
    // With every LF removed on both sides, the document and the model must hold the same
    // characters in the same order.
    if (QString(shown).remove(u'\n') != withoutBreaks)
        return QStringLiteral("the document holds other characters");
    // The document may add breaks but never have fewer than the model.
    if (shown.count(u'\n') < model.count(u'\n'))
        return QStringLiteral("the document lost a line break");
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        if (block.length() - 1 > 2 * TextEditor::kSoftBlockLength)
            return QStringLiteral("a block of %1 characters").arg(block.length() - 1);
    // Each character of the document is the next of the text, each break of the
    // document the text's line break or a soft break (no character of the text), and
    // each text position maps back.
    int previous = 0;
    // textPosition(p) is the text position after document character p−1. If it does not advance,
    // that character is a soft break and must be LF. If it advances, it must advance by exactly
    // one and show the model's character there. Example: model "ab" shown as "a\nb" maps 1→1, 2→1
    // (soft break), 3→2.
    for (int position = 1; position <= shown.size(); ++position) {
        const QChar character = shown.at(position - 1);
        const int inText = editor->textPosition(position);
        if (inText == previous) {
            if (character != u'\n')
                return QStringLiteral("the character at document position %1 is no text").arg(position - 1);
        } else if (inText != previous + 1 || previous >= model.size() || model.at(previous) != character) {
            return QStringLiteral("document position %1 maps to text position %2").arg(position).arg(inText);
        }
        // documentPosition and textPosition must undo each other for every text position reached.
        if (editor->textPosition(editor->documentPosition(inText)) != inText)
            return QStringLiteral("text position %1 does not map back").arg(inText);
        previous = inText;
    }
    // The walk must end exactly at the model's end, with no text left unshown.
    if (previous != model.size())
        return QStringLiteral("the document ends at text position %1").arg(previous);
    return {};
}

} // namespace

class ControlWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void menu();
    void tabRow();
    void eachTabShowsItsPage();
    void controls_data();
    void controls();
    void noOtherNumberedControls();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void tabTitlesFitAndPagesHoldTheirControls_data();
    void tabTitlesFitAndPagesHoldTheirControls();
    void editFieldsStartEmptyAndSlidersAtZero();
    void hexFieldsTurnLettersToUpperCase_data();
    void hexFieldsTurnLettersToUpperCase();
    void textFieldKeepsOnlyWhatASettingsFileHolds_data();
    void textFieldKeepsOnlyWhatASettingsFileHolds();
    void textFieldNamesWhatItDrops_data();
    void textFieldNamesWhatItDrops();
    void editorKeepsEveryCharacterButControls_data();
    void editorKeepsEveryCharacterButControls();
    void editorStartsALineOnReturnAndLeavesOnTab();
    void editorShowsThreeLines();
    void editorHoldsTheTextToItsLimit();
    void editorTextFollowsEveryEdit();
    void editorShowsALongLineInPieces();
    void editorKeepsTheTextAcrossSoftBreaks();
    void pictureReasonBelowTheBrowseButton();
    void hexFieldsNameTheirDigitOrder();
    void slidersShowTheirValue_data();
    void slidersShowTheirValue();
    void sliderValuesTellNeighbouringPositionsApart();
    void swatchReportsClicks_data();
    void swatchReportsClicks();
    void controlsReportEvents_data();
    void controlsReportEvents();
    void tabOrderFollowsCreationOnTheVisiblePage_data();
    void tabOrderFollowsCreationOnTheVisiblePage();
    void closeIsReportedAndTheWindowStays();

private:
    // The window built for the row's language: the German one of init(), or one built in
    // English for this row.
    ControlWindow* windowInLanguage(bool english);

    // The German window, built and shown in init for every test function.
    std::unique_ptr<ControlWindow> m_window;
    // Held only for rows that ask for English, and reset in cleanup after the English window is
    // destroyed.
    std::optional<ProgramLanguage> m_english;
    std::unique_ptr<ControlWindow> m_englishWindow;
};

ControlWindow* ControlWindowTest::windowInLanguage(bool english)
{
    // The German window needs nothing more: init has already built it.
    if (!english)
        return m_window.get();
    // Emplaced before the English window is built, so build() runs while it exists.
    m_english.emplace(Language::English);
    m_englishWindow = std::make_unique<ControlWindow>();
    m_englishWindow->build();
    m_englishWindow->show();
    // Returns nullptr if the window never comes on screen; every caller QVERIFYs the result.
    if (!QTest::qWaitForWindowExposed(m_englishWindow.get()))
        return nullptr;
    return m_englishWindow.get();
}

void ControlWindowTest::init()
{
    m_window = std::make_unique<ControlWindow>();
    m_window->build();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void ControlWindowTest::cleanup()
{
    // The English window goes before the language object it was built under, then the German
    // window.
    m_englishWindow.reset();
    m_english.reset();
    m_window.reset();
}

void ControlWindowTest::menu()
{
    const QList<QAction*> menus = m_window->menuBar()->actions();
    // Exactly three menus, in this order.
    QCOMPARE(menus.size(), 3);
    // Captions as they always were, each with its mnemonic; "Vorlagen" after them.
    QCOMPARE(menus[0]->text(), QStringLiteral("&Datei"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Bearbeiten"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&Vorlagen"));
    QMenu* menu = menus[0]->menu();
    QVERIFY(menu);
    const QList<QAction*> items = menu->actions();
    struct Item {
        int number;
        QString caption;
        QKeySequence shortcut;
    };
    // The three file commands as they always were, now with shortcuts for the first two,
    // then the export with its shortcut.
    const QList<Item> expected {
        { 2, "Bilddaten &laden", QKeySequence(Qt::CTRL | Qt::Key_O) },
        { 3, "Bilddaten &speichern", QKeySequence(Qt::CTRL | Qt::Key_S) },
        { 4, "B&ild speichern", {} },
        { 5, QString::fromUtf8("Bild &exportieren \u2026"), QKeySequence(Qt::CTRL | Qt::Key_E) },
    };
    // The four commands plus a separator and "Beenden".
    QCOMPARE(items.size(), expected.size() + 2);
    // Records each menuCommand with its number, to check that each item reports its own number.
    QSignalSpy commands(m_window.get(), &ControlWindow::menuCommand);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(items[i]->text(), expected[i].caption);
        QVERIFY(!items[i]->isSeparator());
        QCOMPARE(items[i]->shortcut(), expected[i].shortcut);
        // menuItem looks an item up by its command number and must give the same action the menu
        // shows.
        QCOMPARE(m_window->menuItem(expected[i].number), items[i]);
        items[i]->trigger();
        // Each trigger adds exactly one report.
        QCOMPARE(commands.size(), i + 1);
        QCOMPARE(commands.last().at(0).toInt(), expected[i].number);
    }
    // "Beenden" last, after a separator; the program connects it and reports no number.
    QVERIFY(items[expected.size()]->isSeparator());
    QAction* quit = items.last();
    QCOMPARE(quit, m_window->quitItem());
    QCOMPARE(quit->text(), QStringLiteral("&Beenden"));
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Triggering "Beenden" adds no menuCommand, as the unchanged count shows.
    quit->trigger();
    QCOMPARE(commands.size(), expected.size());

    const QList<QAction*> editItems = menus[1]->menu()->actions();
    QCOMPARE(editItems.size(), 4);
    QCOMPARE(editItems[0], m_window->undoItem());
    QCOMPARE(editItems[0]->text(), QString::fromUtf8("&R\u00FCckg\u00E4ngig"));
    QCOMPARE(editItems[0]->shortcuts(), QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_Z) });
    QCOMPARE(editItems[1], m_window->redoItem());
    QCOMPARE(editItems[1]->text(), QStringLiteral("&Wiederholen"));
    QCOMPARE(editItems[1]->shortcuts(),
        (QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) }));
    // Nothing to undo or redo before the program has a history.
    QVERIFY(!editItems[0]->isEnabled());
    QVERIFY(!editItems[1]->isEnabled());
    // After the history, a separator and the picture's size, which the program connects.
    QVERIFY(editItems[2]->isSeparator());
    QCOMPARE(editItems[3], m_window->pictureSizeItem());
    QCOMPARE(editItems[3]->text(), QString::fromUtf8("Bild&gr\u00F6\u00DFe \u2026"));
    QVERIFY(editItems[3]->isEnabled());
    QVERIFY(editItems[3]->shortcuts().isEmpty());
    // The picture size item reports no menuCommand either.
    editItems[3]->trigger();
    QCOMPARE(commands.size(), expected.size());
    // The looks: the gallery, then the current look stored; the program connects both.
    const QList<QAction*> lookItems = menus[2]->menu()->actions();
    QCOMPARE(lookItems.size(), 2);
    QCOMPARE(lookItems[0], m_window->chooseLookItem());
    QCOMPARE(lookItems[0]->text(), QString::fromUtf8("Vorlage &w\u00E4hlen \u2026"));
    QCOMPARE(lookItems[1], m_window->saveLookItem());
    QCOMPARE(lookItems[1]->text(), QString::fromUtf8("Als Vorlage &speichern \u2026"));
    for (QAction* item : lookItems) {
        // Neither look item reports a menuCommand.
        item->trigger();
        QCOMPARE(commands.size(), expected.size());
    }
    // The shortcuts work in either program window.
    for (QAction* action : { items[0], items[1], quit, editItems[0], editItems[1] })
        QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
}

void ControlWindowTest::tabRow()
{
    QTabWidget* tabs = m_window->tabControl();
    // The tab control is control number 1 and carries the same objectName and controlNumber scheme
    // as the controls on its pages.
    QCOMPARE(tabs->objectName(), QStringLiteral("control1"));
    QCOMPARE(tabs->property("controlNumber").toInt(), 1);
    // Fixed geometry in the central widget. The controls' own geometries below are relative to its
    // pages.
    QCOMPARE(tabs->geometry(), QRect(5, 5, 790, 170));
    QCOMPARE(tabs->parentWidget(), m_window->centralWidget());
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Hintergrund"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Spiegelung"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Text"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Effekte"));
    QCOMPARE(tabs->widget(3), m_window->page(Page::Effects));
    QCOMPARE(tabs->currentIndex(), 0);
}

void ControlWindowTest::eachTabShowsItsPage()
{
    QTabWidget* tabs = m_window->tabControl();
    // One control per page in page order: 3 Hintergrund, 56 Spiegelung, 33 Text, 67 Effekte.
    const int probes[] = { 3, 56, 33, 67 }; // one control of each page, in tab order
    for (int index = 0; index < 4; ++index) {
        tabs->setCurrentIndex(index);
        for (int other = 0; other < 4; ++other) {
            QWidget* control = m_window->control(probes[other]);
            // Only the control on the current page is visible, and each stays a direct child of
            // its own page.
            QCOMPARE(control->isVisible(), other == index);
            QCOMPARE(control->parentWidget(), tabs->widget(other));
        }
    }
}

// One row per numbered control. minimum and maximum matter only for sliders, choices and spin
// boxes.
void ControlWindowTest::controls_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    // Class names as metaObject reports them, namespace included for the program's own widgets.
    const QString frame = "QGroupBox", edit = "QLineEdit", swatch = "lumivex::SwatchLabel", button = "QPushButton",
                  label = "QLabel", slider = "QSlider", editor = "lumivex::TextEditor", choice = "QComboBox",
                  spin = "QSpinBox", decimalSpin = "QDoubleSpinBox", check = "QCheckBox";
    const int background = 0, reflection = 1, text = 2, effects = 3;
    // Controls without a range leave minimum and maximum at 0.
    const auto row = [](int number, const QString& cls, int page, QRect rect, const char* caption, int min = 0,
                         int max = 0) {
        QTest::addRow("%d", number) << number << cls << page << rect << QString::fromUtf8(caption) << min << max;
    };
    row(2, frame, background, { 5, 5, 210, 60 }, " Hintergrund (oben) ");
    row(3, edit, background, { 15, 30, 60, 20 }, "");
    row(4, swatch, background, { 85, 25, 30, 30 }, "");
    row(5, button, background, { 125, 30, 80, 20 }, "Farbe ändern");
    row(12, frame, background, { 5, 75, 210, 60 }, " Hintergrund (unten) ");
    row(13, edit, background, { 15, 100, 60, 20 }, "");
    row(14, swatch, background, { 85, 95, 30, 30 }, "");
    row(15, button, background, { 125, 100, 80, 20 }, "Farbe ändern");
    row(22, frame, background, { 225, 5, 210, 130 }, " Hintergrundbild ");
    row(23, edit, background, { 235, 30, 190, 20 }, "");
    row(24, button, background, { 235, 60, 100, 20 }, "Durchsuchen");
    row(32, frame, text, { 5, 5, 300, 130 }, " Text ");
    row(33, editor, text, { 15, 25, 280, 58 }, "");
    row(34, button, text, { 195, 105, 100, 20 }, "Fontstyle ändern");
    row(35, label, text, { 15, 89, 190, 16 }, "Höhe des Textes über dem Boden");
    row(36, slider, text, { 15, 105, 170, 20 }, "", 0, 400);
    row(42, frame, text, { 315, 5, 210, 130 }, " Textfarbe ");
    row(43, edit, text, { 325, 30, 60, 20 }, "");
    row(44, swatch, text, { 395, 25, 30, 30 }, "");
    row(45, button, text, { 435, 30, 80, 20 }, "Farbe ändern");
    row(46, label, text, { 325, 64, 190, 16 }, "Helligkeit nach oben bzw unten");
    row(47, slider, text, { 325, 80, 190, 20 }, "", 0, 100);
    row(48, slider, text, { 325, 105, 190, 20 }, "", 0, 100);
    row(102, frame, text, { 535, 5, 246, 130 }, " Typografie ");
    row(103, label, text, { 545, 30, 100, 20 }, "Ausrichtung");
    row(104, choice, text, { 655, 30, 116, 20 }, "", 0, 2);
    row(105, label, text, { 545, 55, 100, 20 }, "Zeilenabstand");
    // The double spin box shows tenths: 5 to 30 becomes 0.5 to 3.0.
    row(106, decimalSpin, text, { 655, 55, 116, 20 }, "", 5, 30); // tenths
    row(107, label, text, { 545, 80, 100, 20 }, "Zeichenabstand");
    row(108, spin, text, { 655, 80, 116, 20 }, "", -100, 500);
    row(109, check, text, { 545, 105, 226, 20 }, "Unterschneidung und Ligaturen");
    row(52, frame, reflection, { 5, 5, 210, 130 }, " Spiegelung ");
    row(55, label, reflection, { 15, 89, 190, 16 }, "Spiegelungstiefe");
    row(56, slider, reflection, { 15, 105, 190, 20 }, "", 0, 150);
    row(62, frame, effects, { 5, 5, 210, 130 }, " Kontur ");
    row(63, edit, effects, { 15, 30, 60, 20 }, "");
    row(64, swatch, effects, { 85, 25, 30, 30 }, "");
    row(65, button, effects, { 125, 30, 80, 20 }, "Farbe ändern");
    row(66, label, effects, { 15, 89, 190, 16 }, "Breite");
    row(67, slider, effects, { 15, 105, 190, 20 }, "", 0, 20);
    row(72, frame, effects, { 225, 5, 210, 130 }, " Schlagschatten ");
    row(73, edit, effects, { 235, 30, 60, 20 }, "");
    row(74, swatch, effects, { 305, 25, 30, 30 }, "");
    row(75, button, effects, { 345, 30, 80, 20 }, "Farbe ändern");
    row(76, label, effects, { 235, 89, 190, 16 }, "Deckkraft");
    row(77, slider, effects, { 235, 105, 190, 20 }, "", 0, 100);
    row(82, frame, effects, { 445, 5, 190, 130 }, " Schattenwurf ");
    row(83, label, effects, { 455, 30, 80, 16 }, "Versatz X");
    row(84, slider, effects, { 455, 46, 80, 20 }, "", -50, 50);
    row(85, label, effects, { 545, 30, 80, 16 }, "Versatz Y");
    row(86, slider, effects, { 545, 46, 80, 20 }, "", -50, 50);
    row(87, label, effects, { 455, 89, 170, 16 }, "Weichheit");
    row(88, slider, effects, { 455, 105, 170, 20 }, "", 0, 30);
    row(92, frame, effects, { 645, 5, 136, 130 }, " Spiegelung weich ");
    row(95, label, effects, { 655, 89, 116, 16 }, "Radius");
    row(96, slider, effects, { 655, 105, 116, 20 }, "", 0, 30);
}

void ControlWindowTest::controls()
{
    QFETCH(int, number);
    QFETCH(QString, className);
    QFETCH(int, page);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    QWidget* control = m_window->control(number);
    QVERIFY(control);
    // The exact class name, so a subclass in place of the expected class fails.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    // Every numbered control is found by both its objectName and its controlNumber property.
    QCOMPARE(control->objectName(), QStringLiteral("control%1").arg(number));
    QCOMPARE(control->property("controlNumber").toInt(), number);
    QCOMPARE(control->parentWidget(), m_window->tabControl()->widget(page));
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(captionOf(control), caption);
    if (auto* slider = qobject_cast<QSlider*>(control)) {
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
    }
    // SwatchLabel is excluded here; it gets its own frame checks in swatchReportsClicks.
    if (auto* label = qobject_cast<QLabel*>(control); label && !qobject_cast<SwatchLabel*>(control)) {
        QVERIFY(label->alignment() & Qt::AlignLeft);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    }
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        // The five colour fields centre their text; the picture path field (23) aligns it to the
        // left.
        const bool hex = number == 3 || number == 13 || number == 43 || number == 63 || number == 73;
        QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, hex ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    if (auto* choice = qobject_cast<QComboBox*>(control)) {
        // One item per value of the range: 0 to 2 gives 3 items.
        QCOMPARE(choice->count(), maximum + 1);
        QVERIFY(!choice->isEditable());
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        QCOMPARE(spin->minimum(), minimum);
        QCOMPARE(spin->maximum(), maximum);
        QCOMPARE(spin->singleStep(), 1);
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
        QCOMPARE(spin->decimals(), 1);
        // The table keeps the bounds in tenths; the box shows them divided by 10.
        QCOMPARE(spin->minimum(), minimum / 10.0);
        QCOMPARE(spin->maximum(), maximum / 10.0);
        QCOMPARE(spin->singleStep(), 0.1);
    }
}

void ControlWindowTest::noOtherNumberedControls()
{
    // Exactly the 56 controls of the pages and the tab control carry a number.
    QSet<int> numbers;
    // findChildren searches the whole tree, so a numbered widget at any depth would be counted.
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        const QVariant number = widget->property("controlNumber");
        if (number.isValid())
            numbers.insert(number.toInt());
    }
    const QSet<int> expected { 1, 2, 3, 4, 5, 12, 13, 14, 15, 22, 23, 24, 32, 33, 34, 35, 36, 42, 43, 44, 45,
        46, 47, 48, 52, 55, 56, 62, 63, 64, 65, 66, 67, 72, 73, 74, 75, 76, 77, 82, 83, 84, 85, 86, 87, 88, 92, 95,
        96, 102, 103, 104, 105, 106, 107, 108, 109 };
    QCOMPARE(numbers, expected);
}

void ControlWindowTest::captionsFitTheirControls_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("english");
    // Rows for each control with a caption, plus the colour fields, choices and spin boxes, whose
    // content must fit as well, in German and English.
    for (const bool english : { false, true })
        for (const ControlEntry& entry : kControls)
            if (entry.caption || entry.kind == ControlKind::HexField || entry.kind == ControlKind::Choice
                || entry.kind == ControlKind::SpinBox)
                QTest::addRow("%s %d", english ? "en" : "de", static_cast<int>(entry.number))
                    << static_cast<int>(entry.number) << english;
}

void ControlWindowTest::captionsFitTheirControls()
{
    // Measured with the font each control really has and the margins its style draws.
    QFETCH(int, number);
    QFETCH(bool, english);
    ControlWindow* window = windowInLanguage(english);
    QVERIFY(window);
    QWidget* control = window->control(number);
    QVERIFY(control);
    const QFontMetrics metrics(control->font());
    const QStyle* style = control->style();
    const QString caption = captionOf(control);
    const auto report = [&](int needed, int room) {
        return qPrintable(QStringLiteral("\"%1\" in %2 %3: needs %4 px, has %5 px")
                              .arg(caption, control->font().family())
                              .arg(control->font().pixelSize())
                              .arg(needed)
                              .arg(room));
    };

    // A push button: the caption plus the style's margin on both sides must fit the button's
    // contents rect.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        const int needed = metrics.horizontalAdvance(caption) + 2 * margin;
        QVERIFY2(needed <= contents.width(), report(needed, contents.width()));
        QVERIFY2(metrics.height() <= contents.height(), report(metrics.height(), contents.height()));
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // A label has no style margin; its contents rect is all the room there is.
        const QRect contents = label->contentsRect();
        const int needed = metrics.horizontalAdvance(caption);
        QVERIFY2(needed <= contents.width(), report(needed, contents.width()));
        QVERIFY2(metrics.height() <= contents.height(), report(metrics.height(), contents.height()));
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        option.textAlignment = frame->alignment();
        const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        const QRect border = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, frame);
        // The caption with its blanks, from where the style puts it, ends inside the border.
        const int needed = title.left() + metrics.horizontalAdvance(caption);
        QVERIFY2(title.left() >= border.left() && needed < border.right(), report(needed, border.right()));
        // Without the blanks, the caption must fit the title rect the style gives it.
        QVERIFY2(metrics.horizontalAdvance(caption.trimmed()) <= title.width(), report(needed, title.width()));
        // The title stands above the first controls inside (they start 25 px down).
        QVERIFY2(title.bottom() < 20, report(title.bottom(), 20));
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, field)
                                   .marginsRemoved(field->textMargins());
        // The line edit keeps two pixels on each side of its text and one above and below.
        const int room = contents.width() - 2 * 2;
        // Six copies of each hex digit, so the widest digit decides whether a six-digit colour
        // fits.
        for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
            const QString digits(6, digit);
            const int needed = metrics.horizontalAdvance(digits);
            QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: needs %2 px, has %3 px").arg(digits).arg(needed).arg(room)));
        }
        // Less the one pixel above and one below the text.
        QVERIFY2(metrics.height() <= contents.height() - 2, report(metrics.height(), contents.height() - 2));
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        const int needed = metrics.horizontalAdvance(caption);
        QVERIFY2(needed <= contents.width(), report(needed, contents.width()));
        QVERIFY2(metrics.height() <= contents.height(), report(metrics.height(), contents.height()));
    } else if (auto* choice = qobject_cast<QComboBox*>(control)) {
        // Every item, at the width the box leaves it beside its arrow.
        QStyleOptionComboBox option;
        option.initFrom(choice);
        // The room the combo box leaves for its text beside the arrow.
        const QRect contents = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice);
        for (int i = 0; i < choice->count(); ++i) {
            const int needed = metrics.horizontalAdvance(choice->itemText(i));
            QVERIFY2(needed <= contents.width(), qPrintable(QStringLiteral("%1: needs %2 px, has %3 px")
                                                                .arg(choice->itemText(i)).arg(needed).arg(contents.width())));
        }
        QVERIFY2(metrics.height() <= contents.height(), report(metrics.height(), contents.height()));
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        // The widest number with its unit fits the box's field beside its buttons.
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.frame = spin->hasFrame();
        const QRect contents = style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
        QString widest;
        // For the whole-number box the minimum is measured, e.g. "-100" with its minus sign. For
        // the decimal box it is the maximum with one decimal, e.g. "3,0" or "3.0" depending on the
        // locale, each with its suffix.
        if (auto* whole = qobject_cast<QSpinBox*>(spin))
            widest = whole->locale().toString(whole->minimum()) + whole->suffix();
        else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(spin))
            widest = decimal->locale().toString(decimal->maximum(), 'f', decimal->decimals()) + decimal->suffix();
        // The line edit inside keeps two pixels on each side of its text.
        const int needed = metrics.horizontalAdvance(widest) + 2 * 2;
        QVERIFY2(needed <= contents.width(), qPrintable(QStringLiteral("%1: needs %2 px, has %3 px")
                                                            .arg(widest).arg(needed).arg(contents.width())));
        QVERIFY2(metrics.height() <= contents.height(), report(metrics.height(), contents.height()));
    } else {
        QFAIL("a control with a caption that is no button, label, frame or check box");
    }
}

void ControlWindowTest::tabTitlesFitAndPagesHoldTheirControls_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("de") << false;
    QTest::newRow("en") << true;
}

void ControlWindowTest::tabTitlesFitAndPagesHoldTheirControls()
{
    QFETCH(bool, english);
    ControlWindow* window = windowInLanguage(english);
    QVERIFY(window);
    QTabWidget* tabs = window->tabControl();
    QTabBar* bar = tabs->tabBar();
    const QFontMetrics metrics(bar->font());
    int rowWidth = 0;
    // Each tab's title must fit its own tab, and all tabs together the tab control's width, so
    // none is hidden behind scroll buttons.
    for (int index = 0; index < tabs->count(); ++index) {
        const QRect tab = bar->tabRect(index);
        const int needed = metrics.horizontalAdvance(bar->tabText(index));
        QVERIFY2(needed <= tab.width(), qPrintable(bar->tabText(index)));
        QVERIFY(metrics.height() <= tab.height());
        rowWidth += tab.width();
    }
    QVERIFY(rowWidth <= tabs->width());
    // The tab row leaves each page room for every control at its place. A page has its
    // size once it is shown; until then it keeps the toolkit's default.
    for (const ControlEntry& entry : kControls) {
        QWidget* page = window->page(entry.page);
        // Showing a page gives it its real size before it is measured.
        tabs->setCurrentWidget(page);
        // Every page must come out the size of the background page, so one page cannot be
        // shortened by the tab row.
        QCOMPARE(page->size(), window->page(Page::Background)->size());
        // The control's rectangle from the layout table must lie within its page.
        QVERIFY2(page->rect().contains(QRect(entry.x, entry.y, entry.w, entry.h)),
            qPrintable(QStringLiteral("control %1 on a page of %2 x %3")
                           .arg(static_cast<int>(entry.number))
                           .arg(page->width())
                           .arg(page->height())));
    }
}

void ControlWindowTest::editFieldsStartEmptyAndSlidersAtZero()
{
    // The colour fields and the picture path start empty; only the program fills them.
    for (int number : { 3, 13, 23, 43, 63, 73 })
        QVERIFY(m_window->editField(number)->text().isEmpty());
    QVERIFY(m_window->textEditor(33)->text().isEmpty());
    // Every slider starts at position 0, whatever its range.
    for (int number : { 36, 47, 48, 56, 67, 77, 84, 86, 88, 96 })
        QCOMPARE(m_window->slider(number)->value(), 0);
}

void ControlWindowTest::hexFieldsTurnLettersToUpperCase_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("pastedShown");
    // Only letters change case; digits and other characters stay.
    QTest::newRow("3 letters") << 3 << "ff00aa" << "FF00AA" << "cd" << "CD";
    // '#', blank and '-' pass through; only the letters a, b and z become upper case.
    QTest::newRow("13 other characters stay") << 13 << "#a b-z" << "#A B-Z" << "x#" << "X#";
    // "ä" becomes "Ä", while "ß" stays as it is.
    QTest::newRow("43 umlaut") << 43 << "1e" << "1E" << QString::fromUtf8("äß") << QString::fromUtf8("Äß");
}

void ControlWindowTest::hexFieldsTurnLettersToUpperCase()
{
    QFETCH(int, number);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, pasted);
    QFETCH(QString, pastedShown);
    QLineEdit* field = m_window->editField(number);
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), shown);
    // Upper-casing does not move the cursor away from the end of what was typed.
    QCOMPARE(field->cursorPosition(), static_cast<int>(shown.size()));

    // Pasting into the middle keeps the cursor behind the pasted text.
    field->setCursorPosition(1);
    // Pasting at position 1 upper-cases the pasted text and keeps the cursor directly after it.
    field->insert(pasted);
    QCOMPARE(field->text(), shown.left(1) + pastedShown + shown.mid(1));
    QCOMPARE(field->cursorPosition(), 1 + static_cast<int>(pastedShown.size()));
}

void ControlWindowTest::textFieldKeepsOnlyWhatASettingsFileHolds_data()
{
    // The picture path goes into settings files as a Windows-1252 line. (The scene's text
    // has an editor that keeps every character: editorKeepsEveryCharacterButControls.)
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    for (const int number : { 23 }) {
        const auto row
            = [number](const char* name) -> QTestData& { return QTest::addRow("%d %s", number, name) << number; };
        row("Windows-1252 letters stay") << QString::fromUtf8("Glas äöü € „x“")
                                         << QString::fromUtf8("Glas äöü € „x“");
        row("case is kept") << "aBc" << "aBc";
        row("a path") << "/home/anna/Bilder/Gl\u00E4ser 1.png" << "/home/anna/Bilder/Gl\u00E4ser 1.png";
        // The line breaks are removed, not replaced by blanks.
        row("line breaks go") << "eins\r\nzwei\nd" << "einszweid";
        row("zero character goes") << QString(QStringLiteral("a") + QChar(0) + "b") << "ab";
        // U+0100, the CJK character and the emoji (both code units of its surrogate pair) go; the
        // ASCII letters between them stay.
        row("characters outside Windows-1252 go") << QString::fromUtf8("a\u0100b\u4E2Dc\U0001F600d") << "abcd";
    }
}

void ControlWindowTest::textFieldKeepsOnlyWhatASettingsFileHolds()
{
    QFETCH(int, number);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QLineEdit* field = m_window->editField(number);
    QSignalSpy edits(field, &QLineEdit::textEdited);
    // Brackets around the insertion point, so the check shows the filtered paste landing between
    // them with nothing on either side lost.
    field->insert(QStringLiteral("[]"));
    field->setCursorPosition(1);
    field->insert(pasted);
    QCOMPARE(field->text(), "[" + kept + "]");
    QCOMPARE(field->cursorPosition(), 1 + static_cast<int>(kept.size()));
    // At least two textEdited signals came, one for the brackets and one for the paste, and the
    // last carries the filtered text.
    QVERIFY(edits.size() >= 2);
    QCOMPARE(edits.last().at(0).toString(), field->text());
}

void ControlWindowTest::textFieldNamesWhatItDrops_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("told");
    // The picture path field drops the CJK character and names it in a tool tip.
    QTest::newRow("23 a CJK character in a path")
        << 23 << QString::fromUtf8("/b\u4E2D") << "" << "/b"
        << QString::fromUtf8("\u201E\u4E2D\u201C kann in Bilddaten nicht gespeichert werden");
    // An umlaut is in Windows-1252, so it stays and no tool tip shows.
    QTest::newRow("23 an umlaut stays") << 23 << QString::fromUtf8("/\u00FC.png") << ""
                                        << QString::fromUtf8("/\u00FC.png") << "";
    // The scene's text keeps them, and says nothing.
    const int text = 33;
    QTest::newRow("33 a check mark typed") << text << QString::fromUtf8("\u2713") << "" << QString::fromUtf8("\u2713")
                                           << "";
    QTest::newRow("33 omega typed after letters") << text << QString::fromUtf8("Glas\u03A9") << ""
                                                  << QString::fromUtf8("Glas\u03A9") << "";
    QTest::newRow("33 several pasted") << text << "" << QString::fromUtf8("a\u03A9b\u2713\u03A9\U0001F600c")
                                       << QString::fromUtf8("a\u03A9b\u2713\u03A9\U0001F600c") << "";
    QTest::newRow("33 outside Windows-1252 typed") << text << QString::fromUtf8("\u0141\u00F3d\u017A \u4E2D\u6587 \U0001F600")
                                                   << "" << QString::fromUtf8("\u0141\u00F3d\u017A \u4E2D\u6587 \U0001F600")
                                                   << "";
}

void ControlWindowTest::textFieldNamesWhatItDrops()
{
    QFETCH(int, number);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(QString, told);
    // An earlier tool tip is hidden and awaited first, so any tool tip seen later comes from this
    // edit.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // In these rows textEditor gives an editor only for 33; the picture path field is a line edit.
    if (TextEditor* editor = m_window->textEditor(number)) {
        editor->setFocus();
        typeText(editor, typed);
        if (!pasted.isEmpty())
            editor->insertText(pasted);
        QCOMPARE(editor->text(), kept);
    } else {
        QLineEdit* field = m_window->editField(number);
        field->setFocus();
        typeText(field, typed);
        if (!pasted.isEmpty())
            field->insert(pasted);
        QCOMPARE(field->text(), kept);
    }
    // An empty expected message means no tool tip may show.
    if (told.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), told);
    }
    // No box opens for it.
    QVERIFY(!QApplication::activeModalWidget());
}

void ControlWindowTest::editorKeepsEveryCharacterButControls_data()
{
    // What arrives, how (typed key by key, pasted, or pasted as rich text whose plain
    // text is `arriving`), and what the editor keeps of it.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("arriving");
    QTest::addColumn<QString>("kept");
    // Polish letters, CJK characters and emoji made of several code points, all kept whole.
    const QString outside = QString::fromUtf8("\u0141\u00F3d\u017A \u4E2D\u6587 \U0001F600\U0001F1E9\U0001F1EA");
    QTest::newRow("outside Windows-1252 typed") << "type" << outside << outside;
    QTest::newRow("outside Windows-1252 pasted") << "paste" << outside << outside;
    QTest::newRow("Windows-1252 letters") << "paste" << QString::fromUtf8("Glas \u00E4\u00F6\u00FC \u20AC \u201Ex\u201C")
                                          << QString::fromUtf8("Glas \u00E4\u00F6\u00FC \u20AC \u201Ex\u201C");
    // CRLF, CR, U+2028, U+2029 and LF each become one LF, so "eins\r\nzwei" gains a single line
    // break, not two.
    QTest::newRow("every line break becomes LF")
        << "paste" << QString::fromUtf8("eins\r\nzwei\rdrei\u2028vier\u2029f\u00FCnf\nsechs")
        << QString::fromUtf8("eins\nzwei\ndrei\nvier\nf\u00FCnf\nsechs");
    // Tab, NUL, BEL, ESC, DEL and the C1 controls U+0085 and U+009F are removed without
    // replacement. U+0085 does not become a line break.
    QTest::newRow("control characters go")
        << "paste" << QString(QStringLiteral("a\tb") + QChar(0) + "c\u0007d\u001Be\u007Ff\u0085g\u009Fh") << "abcdefgh";
    // Format characters such as the no-break space, the soft hyphen, the zero-width joiner and the
    // direction mark are no controls and stay.
    QTest::newRow("no-break space, soft hyphen and joiners stay")
        << "paste" << QString::fromUtf8("a\u00A0b\u00ADc\u200Dd\u200Fe") << QString::fromUtf8("a\u00A0b\u00ADc\u200Dd\u200Fe");
    // A high surrogate followed by a letter, and a low surrogate preceded by one, are unpaired and
    // dropped; the letters stay.
    QTest::newRow("unpaired surrogates go")
        << "paste" << QString(QStringLiteral("a") + QChar(0xD83D) + "b" + QChar(0xDE00) + "c") << "abc";
    // U+FDD0 and U+FDD1 are what QTextDocument uses to mark the start and end of a frame, so they
    // cannot stay in the text.
    QTest::newRow("the document's frame marks go") << "paste" << QString::fromUtf8("a\uFDD0b\uFDD1c") << "abc";
    QTest::newRow("rich text pastes as plain text") << "rich" << QString::fromUtf8("fett und \u00E4") << QString::fromUtf8("fett und \u00E4");
    // The HTML keeps the tab, which is removed like any control character.
    QTest::newRow("rich text's control characters go") << "rich" << "a\tb" << "ab";
}

void ControlWindowTest::editorKeepsEveryCharacterButControls()
{
    QFETCH(QString, how);
    QFETCH(QString, arriving);
    QFETCH(QString, kept);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // Keys and pastes need the window active and the editor focused.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    editor->setFocus();
    // After "[]" and Left the cursor stands between the brackets, so the arriving text goes into
    // the middle of existing text.
    QTest::keyClicks(editor, QStringLiteral("[]"));
    QTest::keyClick(editor, Qt::Key_Left);
    QSignalSpy edits(editor, &TextEditor::edited);

    if (how == "type") {
        typeText(editor, arriving);
    } else {
        auto* data = new QMimeData;
        data->setText(arriving);
        // Bold text and a table. Only the plain text may arrive, so the table's "x" must not show
        // up.
        if (how == "rich")
            data->setHtml(QStringLiteral("<b>") + arriving.toHtmlEscaped() + QStringLiteral("</b><table><tr><td>x</td></tr></table>"));
        QApplication::clipboard()->setMimeData(data);
        editor->paste();
    }
    QCOMPARE(editor->text(), "[" + kept + "]");
    // The cursor stands right after the kept text, before "]".
    QCOMPARE(editor->textCursor().position(), 1 + static_cast<int>(kept.size()));
    // At least one edited signal came for the insertion.
    QVERIFY(!edits.isEmpty());
    // Nothing is told: every character kept can be saved.
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

void ControlWindowTest::editorStartsALineOnReturnAndLeavesOnTab()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("SUMMER"));
    // Return, keypad Enter and Shift+Return each start a new line, giving four blocks.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("SALE"));
    QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(editor, QStringLiteral("50"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("%"));
    QCOMPARE(editor->text(), QStringLiteral("SUMMER\nSALE\n50\n%"));
    QCOMPARE(editor->document()->blockCount(), 4);

    // Tab and Ctrl+Return move on to the elevation's slider, Shift+Tab back; no tab
    // character and no line break go into the text.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_window->control(36));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), editor);
    // Ctrl+Return leaves the editor as Tab does, instead of adding a line.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), m_window->control(36));
    QCOMPARE(editor->text(), QStringLiteral("SUMMER\nSALE\n50\n%"));
}

void ControlWindowTest::editorShowsThreeLines()
{
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    editor->setText(QStringLiteral("eins\nzwei\ndrei\nvier"));
    // Three whole lines fit the viewport, below the document's margin.
    const int lineHeight = QFontMetrics(editor->font()).lineSpacing();
    // The document margin is a qreal. It is rounded up and counted above and below the three
    // lines.
    const int margin = static_cast<int>(std::ceil(editor->document()->documentMargin()));
    QVERIFY2(editor->viewport()->height() >= 2 * margin + 3 * lineHeight,
        qPrintable(QStringLiteral("viewport %1 px, line %2 px").arg(editor->viewport()->height()).arg(lineHeight)));
    // The editor uses the window's font, so line height and fit are measured in that font.
    QCOMPARE(editor->font(), m_window->font());
    // The editor stays inside its frame, clear of the elevation's label below it.
    const QRect label = m_window->control(35)->geometry();
    // The editor ends above the elevation's label (35) and stays within the text frame (32).
    QVERIFY(editor->geometry().bottom() < label.top());
    QVERIFY(m_window->control(32)->geometry().contains(editor->geometry()));
}

void ControlWindowTest::editorHoldsTheTextToItsLimit()
{
    // A text two bytes short of the limit, in lines of a thousand characters.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    // Each line is 999 'a's and an LF, 1000 ASCII characters and so 1000 bytes. Whole lines are
    // added while they fit within the limit − 2, then 'b's fill to exactly limit − 2 bytes.
    const QString line = QString(999, u'a') + u'\n';
    QString full;
    while (static_cast<std::size_t>(full.size()) + line.size() <= kMaxTextBytes - 2)
        full += line;
    full += QString(static_cast<qsizetype>(kMaxTextBytes - 2) - full.size(), u'b');
    QCOMPARE(utf8Length(full), kMaxTextBytes - 2);
    editor->setText(full);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);

    // Of a paste, the beginning that fits; no character is split.
    editor->insertText(QString::fromUtf8("x\u20ACy"));
    QCOMPARE(editor->text(), full + "x");
    // Four bytes with one byte of room: the emoji is refused whole, never split into code units.
    editor->insertText(QString::fromUtf8("\U0001F600")); // four bytes in one byte's room
    QCOMPARE(editor->text(), full + "x");
    // A typed 'y' takes the last byte, and the text is now exactly at the limit.
    QTest::keyClicks(editor, QStringLiteral("y"));
    QCOMPARE(editor->text(), full + "xy");
    // At the limit, a key or a Return does nothing.
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("z"));
    QCOMPARE(editor->text(), full + "xy");

    // Deleting makes room again, a line break's byte included; typing over a selection
    // counts what it replaces.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace); // a "b"
    editor->insertText(QString::fromUtf8("\u20AC"));
    QCOMPARE(editor->text(), full.chopped(1) + QString::fromUtf8("\u20AC"));
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // Selecting from the start down one line takes the first 999 'a's and their LF, 1000 bytes,
    // all freed by typing over them.
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor); // the first line and its break
    editor->setTextCursor(cursor);
    // 1001 bytes in the room of 1000: the euro sign does not fit.
    editor->insertText(QString(998, u'c') + QString::fromUtf8("\u20AC"));
    // 998 'c's take 998 of those 1000 bytes and two remain, too few for the euro sign, so it is
    // dropped. The rest of the text is unchanged.
    QCOMPARE(editor->text(), QString(998, u'c') + full.mid(1000).chopped(1) + QString::fromUtf8("\u20AC"));
}

void ControlWindowTest::editorTextFollowsEveryEdit()
{
    // The editor keeps its text beside the document and mends it by each change; after
    // every edit of a long random run it is what the document holds.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    editor->setFocus();
    // The document's view of the text, built as in shownInDocument; these texts stay short enough
    // that no soft breaks are expected.
    const auto documentText = [editor] {
        QString raw = editor->document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, u'\n');
        return raw;
    };
    const QStringList pieces { "a", "Z", " ", QString::fromUtf8("\u00E4"), QString::fromUtf8("\u20AC"),
        QString::fromUtf8("\u4E2D"), QString::fromUtf8("\U0001F600"), "\n", "zwei\nZeilen", "\r\n" };
    // A fixed seed, so every run performs the same 600 steps and a failing step can be reproduced.
    QRandomGenerator random(19);
    for (int step = 0; step < 600; ++step) {
        // The text's length as of this step, used for random cursor positions. The document is
        // never shorter than the text, so these positions exist in the document.
        const int length = static_cast<int>(editor->text().size());
        // Nine kinds of step; typing has two of them, so it comes about twice as often as each
        // other kind.
        switch (random.bounded(9)) {
        case 0:
        case 1:
            // Pieces such as "\r\n" are typed as key text, not as Return, and must be normalised
            // like a paste.
            typeText(editor, pieces[random.bounded(static_cast<int>(pieces.size()))]);
            break;
        case 2:
            QTest::keyClick(editor, Qt::Key_Return);
            break;
        case 3:
            QTest::keyClick(editor, Qt::Key_Backspace);
            break;
        case 4:
            QTest::keyClick(editor, Qt::Key_Delete);
            break;
        case 5:
            // Ctrl+Backspace deletes a word, a larger removal than a single character.
            QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
            break;
        case 6: {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(random.bounded(length + 1));
            if (random.bounded(2))
                cursor.setPosition(random.bounded(length + 1), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            break;
        }
        case 7:
            editor->insertText(pieces[random.bounded(static_cast<int>(pieces.size()))]);
            break;
        case 8:
            // One time in twenty the whole text is replaced; otherwise the selection, if any, is
            // cut.
            if (random.bounded(20) == 0)
                editor->setText(QStringLiteral("neu\nund\u00A0anders"));
            else
                QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier); // cut
            break;
        }
        // After every single step, not only at the end, the kept text must equal what the document
        // shows.
        QVERIFY2(editor->text() == documentText(), qPrintable(QStringLiteral("after step %1").arg(step)));
    }
}

void ControlWindowTest::editorShowsALongLineInPieces()
{
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    // The length at which the editor cuts a long line into blocks.
    const int piece = TextEditor::kSoftBlockLength;
    // A long line of letters, one of surrogate pairs and accents (no cut may split a
    // character or a letter from its mark), a short line, and a line of exactly twice the
    // piece length (still one block).
    QString emoji;
    while (emoji.size() < 5 * piece)
        emoji += QString::fromUtf8("😀é");
    // Line one is 3 × piece + 17 'W's, line two the characters with surrogate pairs and accents,
    // line three "kurz", and the last line exactly 2 × piece 'Z's.
    const QString text = QString(3 * piece + 17, u'W') + u'\n' + emoji + u'\n' + QStringLiteral("kurz") + u'\n'
        + QString(2 * piece, u'Z');
    editor->setText(text);
    QCOMPARE(editor->text(), text);
    // More than the four lines' worth of blocks, so the long lines were cut.
    QVERIFY(editor->document()->blockCount() > 4);
    // A line of exactly twice the piece length is not cut.
    QCOMPARE(editor->document()->lastBlock().text(), QString(2 * piece, u'Z'));
    // The first line's first block is exactly one piece long.
    QCOMPARE(editor->document()->findBlockByNumber(0).length() - 1, piece);
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        const QString shown = block.text();
        // No block may be empty or start with the second half of a surrogate pair or with the
        // combining accent U+0301.
        QVERIFY2(!shown.isEmpty() && !shown.front().isLowSurrogate() && shown.front() != QChar(0x0301),
            qPrintable(QStringLiteral("block %1 starts inside a character").arg(block.blockNumber())));
    }
    const QString fault = softBreakFault(editor, text);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Copied whole or in part across soft breaks: the text, without them.
    editor->selectAll();
    editor->copy();
    // Copying everything gives the text as it is, with no soft breaks in it.
    QCOMPARE(QApplication::clipboard()->text(), text);
    QTextCursor cursor = editor->textCursor();
    // From text position piece − 5 to 4 × piece, a range crossing soft breaks. It is 3 × piece + 5
    // characters long, which is what the clipboard must hold.
    cursor.setPosition(editor->documentPosition(piece - 5));
    cursor.setPosition(editor->documentPosition(4 * piece), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->copy();
    QCOMPARE(QApplication::clipboard()->text(), text.mid(piece - 5, 3 * piece + 5));
}

void ControlWindowTest::editorKeepsTheTextAcrossSoftBreaks()
{
    // A long random run of edits in a text of long lines: typing, pasting (long lines
    // too), Return, Backspace and Delete, also right at soft breaks, cutting, copying and
    // pasting back, selections across soft breaks. After each, the text is the model's,
    // the document shows it in pieces, and edited() came exactly when the text changed.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->tabControl()->setCurrentIndex(2);
    TextEditor* editor = m_window->textEditor(33);
    editor->setFocus();
    const int piece = TextEditor::kSoftBlockLength;
    // Each repetition adds letters, an umlaut, an emoji and a blank, until the piece is at least
    // three pieces long, so that pasting it creates soft breaks.
    QString longPiece;
    while (longPiece.size() < 3 * piece)
        longPiece += QString::fromUtf8("abä😀 ");
    const QStringList pieces { "a", " ", QString::fromUtf8("€"), QString::fromUtf8("😀"), "\n",
        longPiece, "zwei\n" + longPiece + "\nZeilen", QString(5 * piece, u'q') };
    // Two long lines to start with, 4 × piece 'x's and 3 × piece 'y's, so soft breaks exist from
    // the first step.
    QString model = QString(4 * piece, u'x') + u'\n' + QString(3 * piece, u'y');
    editor->setText(model);
    QSignalSpy edits(editor, &TextEditor::edited);

    // A fixed seed for a reproducible run of 500 steps.
    QRandomGenerator random(1919);
    // Backspace and Delete presses that met a soft break and so must leave the text unchanged.
    int softBreaksDeleted = 0;
    // Maps the selection's document ends to text positions and removes that range from the model.
    // Without a selection the range is empty and nothing goes.
    const auto removeSelection = [&](const QTextCursor& cursor) {
        const int start = editor->textPosition(cursor.selectionStart());
        model.remove(start, editor->textPosition(cursor.selectionEnd()) - start);
    };
    // Characters before and after text position `at` (a surrogate pair is one).
    const auto charBefore = [&](int at) { return at >= 2 && model.at(at - 1).isLowSurrogate() ? 2 : 1; };
    const auto charAfter = [&](int at) { return model.at(at).isHighSurrogate() ? 2 : 1; };
    // A random document position, not within a surrogate pair.
    const auto anywhere = [&] {
        int at = random.bounded(static_cast<int>(model.size()) + 1);
        if (at < model.size() && model.at(at).isLowSurrogate())
            --at;
        return editor->documentPosition(at);
    };
    for (int step = 0; step < 500; ++step) {
        // Cleared each step, so the signals seen belong to this step alone.
        edits.clear();
        const QString before = model;
        QTextCursor cursor = editor->textCursor();
        // The cursor's text position, used below to tell whether Backspace or Delete meets a
        // character or a soft break.
        const int at = editor->textPosition(cursor.position());
        const int kind = random.bounded(10);
        QString what;
        switch (kind) {
        case 0: { // typed
            // Only the first five pieces are typed: short text, an emoji and LF.
            const QString typed = pieces[random.bounded(5)];
            what = "type";
            removeSelection(cursor);
            // After the selection is removed, its start's text position is where the typed text
            // goes in the model.
            model.insert(editor->textPosition(cursor.selectionStart()), typed);
            // LF is typed as the Return key, not as key text.
            if (typed == "\n")
                QTest::keyClick(editor, Qt::Key_Return);
            else
                typeText(editor, typed);
            break;
        }
        case 1: { // pasted
            const QString pasted = pieces[random.bounded(static_cast<int>(pieces.size()))];
            what = "paste";
            removeSelection(cursor);
            model.insert(editor->textPosition(cursor.selectionStart()), pasted);
            editor->insertText(pasted);
            break;
        }
        case 2: // Backspace: a soft break before the cursor goes, the text stays
            what = "Backspace";
            if (cursor.hasSelection())
                removeSelection(cursor);
            else if (at > 0 && editor->textPosition(cursor.position() - 1) != at)
                model.remove(at - charBefore(at), charBefore(at));
            else if (at > 0)
                ++softBreaksDeleted;
            QTest::keyClick(editor, Qt::Key_Backspace);
            break;
        case 3: // Delete, likewise
            what = "Delete";
            if (cursor.hasSelection())
                removeSelection(cursor);
            else if (at < model.size() && editor->textPosition(cursor.position() + 1) != at)
                model.remove(at, charAfter(at));
            else if (at < model.size())
                ++softBreaksDeleted;
            QTest::keyClick(editor, Qt::Key_Delete);
            break;
        case 4:
        case 5: { // the cursor to a soft break, at a piece's end or the next one's start
            what = "to a soft break";
            QList<int> softBreaks;
            // A document position whose text position equals the previous one's holds a soft
            // break. The soft break's own position, position − 1, is collected.
            for (int position = 1; position < editor->document()->characterCount(); ++position)
                if (editor->textPosition(position) == editor->textPosition(position - 1))
                    softBreaks << position - 1;
            if (softBreaks.isEmpty())
                break;
            const int softBreak = softBreaks[random.bounded(static_cast<int>(softBreaks.size()))];
            // The cursor lands either just before the soft break or just after it.
            cursor.setPosition(softBreak + static_cast<int>(random.bounded(2)));
            // One time in three a selection is made from there to a random position, crossing soft
            // breaks.
            if (random.bounded(3) == 0)
                cursor.setPosition(anywhere(), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            break;
        }
        case 6: { // anywhere, with a selection at times
            what = "move";
            cursor.setPosition(anywhere());
            if (random.bounded(2))
                cursor.setPosition(anywhere(), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
            break;
        }
        case 7: { // cut: the clipboard has the selected text
            what = "cut";
            const int start = editor->textPosition(cursor.selectionStart());
            const QString selected = model.mid(start, editor->textPosition(cursor.selectionEnd()) - start);
            removeSelection(cursor);
            QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
            // Without a selection Ctrl+X leaves the clipboard as it was, so the clipboard is
            // checked only when text was selected.
            if (!selected.isEmpty())
                QVERIFY2(QApplication::clipboard()->text() == selected, qPrintable(QStringLiteral("cut at step %1").arg(step)));
            break;
        }
        // Pasting exactly what was selected changes nothing, so the check below demands that no
        // edited signal came either.
        case 8: // copied and pasted over itself: nothing changes
            what = "copy and paste back";
            QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
            if (cursor.hasSelection())
                QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
            break;
        case 9: // Return
            what = "Return";
            removeSelection(cursor);
            model.insert(editor->textPosition(cursor.selectionStart()), u'\n');
            QTest::keyClick(editor, Qt::Key_Return);
            break;
        }
        const QString context = QStringLiteral("step %1 (%2)").arg(step).arg(what);
        const QString fault = softBreakFault(editor, model);
        QVERIFY2(fault.isEmpty(), qPrintable(context + ": " + fault));
        // edited() must come exactly when the text changed: not for moves or copies, and never
        // missing after a real change.
        QVERIFY2(edits.isEmpty() == (model == before), qPrintable(context + ": edited() when the text changed"));
    }
    // Makes sure the random run really pressed Backspace or Delete on soft breaks at least ten
    // times.
    QVERIFY(softBreaksDeleted >= 10); // the run hit soft breaks with the keys
}

void ControlWindowTest::hexFieldsNameTheirDigitOrder()
{
    // Both forms the field reads: the colour word's own order, and web notation with "#".
    const QString hint = QString::fromUtf8("Sechs Ziffern: Blau, Gr\u00FCn, Rot \u2013 0000FF ist Rot.\n"
                                           "Mit # wie im Web: Rot, Gr\u00FCn, Blau \u2013 #FF0000 oder #F00 ist Rot.");
    // All five colour fields share one tool tip.
    for (int number : { 3, 13, 43, 63, 73 })
        QCOMPARE(m_window->editField(number)->toolTip(), hint);
    // The examples are what the field really reads.
    for (const char32_t* example : { U"0000FF", U"#FF0000", U"#F00" })
        QCOMPARE(parseHexColor(example), packColor(255, 0, 0));
}

void ControlWindowTest::slidersShowTheirValue_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    // German decimal comma. The elevation is position / 200 with three decimals, so 161 shows
    // "0,805".
    QTest::newRow("elevation 0") << 36 << 0 << "0,000";
    QTest::newRow("elevation default") << 36 << 160 << "0,800";
    QTest::newRow("elevation one step on") << 36 << 161 << "0,805";
    QTest::newRow("elevation top") << 36 << 400 << "2,000";
    // Brightness is position / 100 with two decimals.
    QTest::newRow("brightness up default") << 47 << 60 << "0,60";
    QTest::newRow("brightness up top") << 47 << 100 << "1,00";
    QTest::newRow("brightness down default") << 48 << 80 << "0,80";
    QTest::newRow("brightness down one step") << 48 << 1 << "0,01";
    QTest::newRow("reflection 0") << 56 << 0 << "0,00100";
    // The reflection depth is 10^(position/100 − 3) with five decimals: 1 gives 10^-2.99 ≈
    // 0.0010233, shown as "0,00102".
    QTest::newRow("reflection 1") << 56 << 1 << "0,00102";
    QTest::newRow("reflection default") << 56 << 85 << "0,00708";
    QTest::newRow("reflection top") << 56 << 150 << "0,03162";
    // The effects' sliders show their whole numbers.
    QTest::newRow("outline width top") << 67 << 20 << "20";
    QTest::newRow("shadow opacity") << 77 << 35 << "35";
    QTest::newRow("shadow offset x left end") << 84 << -50 << "-50";
    QTest::newRow("shadow offset y") << 86 << 7 << "7";
    QTest::newRow("shadow blur") << 88 << 30 << "30";
    QTest::newRow("reflection softening") << 96 << 1 << "1";
}

void ControlWindowTest::slidersShowTheirValue()
{
    QFETCH(int, number);
    QFETCH(int, position);
    QFETCH(QString, shown);
    QSlider* slider = m_window->slider(number);
    m_window->tabControl()->setCurrentWidget(slider->parentWidget());
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // Dragged: the value at each step of the thumb.
    slider->setValue(position == slider->minimum() ? slider->maximum() : slider->minimum());
    // With the slider held down, setSliderPosition acts as a drag, and the tool tip must show the
    // value at that step.
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), shown);
    slider->setSliderDown(false);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // Hovered: the value of the position it shows.
    slider->setValue(position);
    const QPoint centre = slider->rect().center();
    // A ToolTip help event at the slider's centre stands in for hovering; it must show the value
    // of the current position.
    QHelpEvent hover(QEvent::ToolTip, centre, slider->mapToGlobal(centre));
    QApplication::sendEvent(slider, &hover);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), shown);
}

void ControlWindowTest::sliderValuesTellNeighbouringPositionsApart()
{
    // The decimals of every slider show each step.
    for (const ControlBinding& binding : kControlBindings) {
        // Both slider kinds, decimal and whole numbers, are checked.
        if (binding.kind != BindingKind::Slider && binding.kind != BindingKind::WholeSlider)
            continue;
        const ControlEntry* entry = controlEntry(binding.control);
        // Each position is compared with the next up to the maximum, so no two neighbouring
        // positions show the same text.
        for (int position = entry->minimum; position < entry->maximum; ++position) {
            const QString here = sliderValueText(binding.control, position);
            const QString next = sliderValueText(binding.control, position + 1);
            QVERIFY2(!here.isEmpty() && here != next,
                qPrintable(QStringLiteral("slider %1 shows %2 at %3 and %4")
                               .arg(static_cast<int>(binding.control))
                               .arg(here)
                               .arg(position)
                               .arg(next)));
        }
    }
}

void ControlWindowTest::pictureReasonBelowTheBrowseButton()
{
    QLabel* reason = m_window->pictureReasonLabel();
    QVERIFY(reason);
    QCOMPARE(reason->objectName(), QStringLiteral("pictureReason"));
    QCOMPARE(reason->parentWidget(), m_window->page(Page::Background));
    // 235,86 and 190 × 44: below "Durchsuchen", which ends at 79, and within the frame 22, which
    // spans 225 to 434 across and 5 to 134 down.
    QCOMPARE(reason->geometry(), QRect(235, 86, 190, 44));
    QVERIFY(reason->text().isEmpty());
    QVERIFY(reason->wordWrap());
    QCOMPARE(reason->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(reason->font(), controlWindowFont());
    QCOMPARE(reason->frameShape(), QFrame::NoFrame);
    QCOMPARE(reason->focusPolicy(), Qt::NoFocus);
    // Inside the background picture's frame below "Durchsuchen", over no other control of its page.
    const QRect frame = m_window->control(22)->geometry();
    QVERIFY(frame.contains(reason->geometry()));
    QVERIFY(reason->geometry().top() > m_window->control(24)->geometry().bottom());
    // Every control of the background page except its own frame 22 must lie clear of the label.
    for (const ControlEntry& entry : kControls)
        if (entry.page == Page::Background && entry.number != 22)
            QVERIFY2(!QRect(entry.x, entry.y, entry.w, entry.h).intersects(reason->geometry()),
                qPrintable(QStringLiteral("covers control %1").arg(static_cast<int>(entry.number))));

    // A reason of three lines fits; it breaks at word boundaries, never beyond the label.
    const QString told = QString::fromUtf8(
        "Die Datei \u201E/home/anna/Bilder/urlaub.png\u201C ist kein PNG-, JPEG- oder BMP-Bild.");
    // The reason goes into both the text and the tool tip.
    m_window->showPictureReason(told);
    QCOMPARE(reason->text(), told);
    QCOMPARE(reason->toolTip(), told);
    const QFontMetrics metrics(reason->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, reason->width(), 1000), Qt::TextWordWrap, told);
    // The three-line reason, word-wrapped at the label's width, must fit the label's 44 pixels of
    // height.
    QVERIFY2(needed.height() <= reason->height(), qPrintable(QStringLiteral("needs %1 px").arg(needed.height())));
    // An empty reason clears the label.
    m_window->showPictureReason(QString());
    QVERIFY(reason->text().isEmpty());
    // The label is no control: nothing reports it.
    QSignalSpy events(m_window.get(), &ControlWindow::controlEvent);
    // A click on the label reports no controlEvent.
    QTest::mouseClick(reason, Qt::LeftButton);
    QCOMPARE(events.size(), 0);
}

void ControlWindowTest::swatchReportsClicks_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("doubleClick");
    // Each colour swatch with both buttons, pressed once and double-clicked.
    for (int number : { 4, 14, 44, 64, 74 }) {
        QTest::addRow("%d left", number) << number << int(Qt::LeftButton) << false;
        QTest::addRow("%d right", number) << number << int(Qt::RightButton) << false;
        QTest::addRow("%d left double", number) << number << int(Qt::LeftButton) << true;
        QTest::addRow("%d right double", number) << number << int(Qt::RightButton) << true;
    }
}

void ControlWindowTest::swatchReportsClicks()
{
    QFETCH(int, number);
    QFETCH(int, button);
    QFETCH(bool, doubleClick);
    SwatchLabel* swatch = m_window->swatch(number);
    m_window->tabControl()->setCurrentWidget(swatch->parentWidget());
    QCOMPARE(swatch->size(), QSize(30, 30));
    // A sunken two-pixel frame leaves 26 × 26 of the 30 × 30 swatch for the colour.
    QCOMPARE(swatch->frameWidth(), 2);
    QCOMPARE(swatch->frameShadow(), QFrame::Sunken);
    QCOMPARE(swatch->contentsRect().size(), QSize(26, 26));
    // A swatch never takes focus, so it is left out of the tab order.
    QCOMPARE(swatch->focusPolicy(), Qt::NoFocus);

    QSignalSpy events(m_window.get(), &ControlWindow::controlEvent);
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    // A double click may report more than once; each report must carry the swatch's number.
    if (doubleClick)
        QTest::mouseDClick(swatch, mouseButton);
    else
        QTest::mousePress(swatch, mouseButton);
    QVERIFY(!events.isEmpty());
    for (const QList<QVariant>& event : events)
        QCOMPARE(event.at(0).toInt(), number);
}

void ControlWindowTest::controlsReportEvents_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("action");
    QTest::newRow("tab change") << 1 << "tab";
    QTest::newRow("hex field typing") << 3 << "type";
    QTest::newRow("hex field focus") << 13 << "focus";
    QTest::newRow("background image typing") << 23 << "type";
    QTest::newRow("text field focus") << 33 << "focus";
    QTest::newRow("colour button") << 5 << "click";
    QTest::newRow("browse button") << 24 << "click";
    QTest::newRow("font button") << 34 << "click";
    QTest::newRow("slider key") << 36 << "key";
    QTest::newRow("slider step") << 56 << "step";
    QTest::newRow("effect hex field typing") << 73 << "type";
    QTest::newRow("effect hex field focus") << 63 << "focus";
    QTest::newRow("effect colour button") << 65 << "click";
    QTest::newRow("effect slider key") << 84 << "key";
    QTest::newRow("effect slider step") << 96 << "step";
    QTest::newRow("text typing") << 33 << "type";
    QTest::newRow("text line break") << 33 << "return";
    QTest::newRow("alignment key") << 104 << "down";
    QTest::newRow("line spacing key") << 106 << "up";
    QTest::newRow("letter spacing typed") << 108 << "digit";
    QTest::newRow("kerning click") << 109 << "click";
}

void ControlWindowTest::controlsReportEvents()
{
    QFETCH(int, number);
    QFETCH(QString, action);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QWidget* control = m_window->control(number);
    QTabWidget* tabs = m_window->tabControl();
    // The tab control is not on a page. For every other control, its page is shown first.
    if (number != 1)
        tabs->setCurrentWidget(control->parentWidget());
    QSignalSpy events(m_window.get(), &ControlWindow::controlEvent);

    if (action == "tab") {
        // Changing from the first tab to the third reports control 1.
        tabs->setCurrentIndex(2);
    } else if (action == "type") {
        QTest::keyClicks(control, "A");
    } else if (action == "focus") {
        control->setFocus();
        QVERIFY(control->hasFocus());
        // Gaining focus reports once.
        QCOMPARE(events.size(), 1);
        // Focus leaves the field for a button of its page.
        m_window->control(number == 33 ? 34 : (number == 63 ? 65 : 15))->setFocus();
        QCOMPARE(events.size(), 2);
    } else if (action == "click") {
        QTest::mouseClick(control, Qt::LeftButton);
    } else if (action == "key") {
        QTest::keyClick(control, Qt::Key_End);
        // End moves a slider to its maximum, and that move reports.
        QCOMPARE(static_cast<QSlider*>(control)->value(), controlEntry(number)->maximum);
    } else if (action == "step") {
        // One single step up, as a click in the groove would make.
        static_cast<QSlider*>(control)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (action == "digit") {
        // Typing a digit into the letter spacing box reports as well.
        QTest::keyClicks(control, "5");
    } else if (action == "return") {
        QTest::keyClick(control, Qt::Key_Return);
    } else if (action == "down") {
        QTest::keyClick(control, Qt::Key_Down);
    } else if (action == "up") {
        QTest::keyClick(control, Qt::Key_Up);
    }
    QVERIFY(!events.isEmpty());
    for (const QList<QVariant>& event : events)
        QCOMPARE(event.at(0).toInt(), number);
}

void ControlWindowTest::tabOrderFollowsCreationOnTheVisiblePage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<int>>("order");
    // Each walk starts at the tab bar (1), visits only the current page's controls in creation
    // order, and wraps back to the tab bar. Swatches and labels are missing.
    QTest::newRow("Hintergrund") << 0 << QList<int> { 1, 3, 5, 13, 15, 23, 24, 1 };
    QTest::newRow("Spiegelung") << 1 << QList<int> { 1, 56, 1 };
    // On the text page the elevation slider (36) comes between the editor and the font button.
    QTest::newRow("Text") << 2 << QList<int> { 1, 33, 36, 34, 43, 45, 47, 48, 104, 106, 108, 109, 1 };
    QTest::newRow("Effekte") << 3 << QList<int> { 1, 63, 65, 67, 73, 75, 77, 84, 86, 88, 96, 1 };
}

void ControlWindowTest::tabOrderFollowsCreationOnTheVisiblePage()
{
    QFETCH(int, page);
    QFETCH(QList<int>, order);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTabWidget* tabs = m_window->tabControl();
    tabs->setCurrentIndex(page);
    // TabFocusReason puts focus on the tab bar as Tab would, which is where the walk starts.
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QVERIFY(tabs->tabBar()->hasFocus());

    QCOMPARE(focusWalk(order.size()), order);
    // The same list reversed is what walking backwards must meet.
    std::reverse(order.begin(), order.end());
    QCOMPARE(focusWalk(order.size(), true), order);
}

void ControlWindowTest::closeIsReportedAndTheWindowStays()
{
    QSignalSpy closes(m_window.get(), &ControlWindow::closeRequested);
    // close() returns false: the window ignores the close and only reports it.
    QVERIFY(!m_window->close());
    QCOMPARE(closes.size(), 1);
    // The window stays open; closing the program is left to whoever receives closeRequested.
    QVERIFY(m_window->isVisible());
}

// Widgets are tested, so QTEST_MAIN creates a full QApplication.
QTEST_MAIN(ControlWindowTest)
#include "tst_control_window.moc"
