// The control window and the preview as assistive technology sees them: every control's
// name and description through the toolkit's accessibility interface, in German and in
// English, the swatches' and
// the preview's descriptions following the record (undo included), the focus chain of
// each page against the layout's geometry, mnemonics that do not clash, and Ctrl+Tab
// from every control.

#include "AppTestSupport.h"

#include "app/Accessibility.h"
#include "app/ControlSpeech.h"
#include "app/ControlWindow.h"
#include "app/Language.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/SwatchLabel.h"
#include "app/TextEditor.h"

#include <QtTest>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>

using namespace lumivex;
using lumivex::testing::controlNumberOf;
using lumivex::testing::focusWalk;

namespace {

// Looks up a speech-table text in the "lumivex::ControlSpeech" context, so it comes back in
// whatever language the installed translator gives; with no translation for it, Qt returns the
// source text unchanged.
QString speech(const char* text)
{
    return QCoreApplication::translate("lumivex::ControlSpeech", text);
}

// An empty string when the widget has no accessible interface, so a comparison fails instead of
// dereferencing null.
QString accessibleText(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(which) : QString();
}

// A caption as it reads: without the "&" of a mnemonic, "&&" as one "&".
QString withoutMnemonic(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An "&" skips itself and keeps the next character: "&Save" reads "Save", and "A&&B" skips
        // the first "&" and keeps the second, giving "A&B". A trailing "&" has no next character
        // and is kept.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        plain += text.at(i);
    }
    return plain;
}

// The caption a control shows itself: a button's, a check box's, a label's, a frame's.
QString ownCaption(QWidget* widget)
{
    // A SwatchLabel is a QLabel too but is left out, so a swatch counts as having no caption of
    // its own. A frame's title is trimmed but keeps any "&".
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return frame->title().trimmed();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return withoutMnemonic(button->text());
    if (auto* label = qobject_cast<QLabel*>(widget); label && !qobject_cast<SwatchLabel*>(widget))
        return withoutMnemonic(label->text());
    return {};
}

bool isPlainLabel(QWidget* widget)
{
    // The same test as ownCaption's label branch: labels that are not swatches, which speak for
    // their buddy rather than for themselves.
    return qobject_cast<QLabel*>(widget) && !qobject_cast<SwatchLabel*>(widget);
}

// The label of `window` whose buddy is `control`; nullptr when none names it.
QLabel* labelOf(ControlWindow& window, QWidget* control)
{
    // A linear scan over every entry of kControls; the first label whose buddy is the control
    // wins.
    for (const ControlEntry& entry : kControls)
        if (auto* label = qobject_cast<QLabel*>(window.control(entry.number)); label && label->buddy() == control)
            return label;
    return nullptr;
}

// The languages the program speaks, as the tests' rows name them.
constexpr const char* kLanguages[] = { "de", "en" };

// A row of a table in `language`: "en 36".
QTestData& languageRow(const char* language, const QByteArray& what)
{
    // Names the row, e.g. "en 36", and fills the language column; callers append the further
    // columns with <<.
    return QTest::newRow(QByteArray(language).append(' ').append(what).constData()) << QString::fromLatin1(language);
}

bool takesFocus(ControlKind kind)
{
    // Frames, labels and swatches are passed over by Tab, so they never appear in a focus walk.
    return kind != ControlKind::Frame && kind != ControlKind::Label && kind != ControlKind::Swatch;
}

// The order Tab walks a page in, from the layout's geometry: the frames left to right
// (top to bottom where they share a column), within a frame the controls top to bottom
// (left to right on a row); only controls that take the focus; the tab control first and last.
QList<int> geometryOrder(Page page)
{
    // Only focusable controls of this page are gathered, in kControls order, which stable_sort
    // keeps for equal keys.
    std::vector<const ControlEntry*> controls;
    for (const ControlEntry& entry : kControls)
        if (entry.page == page && takesFocus(entry.kind))
            controls.push_back(&entry);
    // The frame a control sits in is numbered from its tens with a 2 in the units: control 43
    // belongs to frame 42, control 45 as well.
    const auto frameOf = [](const ControlEntry* entry) { return controlEntry(entry->number / 10 * 10 + 2); };
    // Frames compare by (x, y), so columns go left to right and frames sharing an x go top to
    // bottom; inside one frame controls compare by (y, x), rows first.
    std::stable_sort(controls.begin(), controls.end(), [&](const ControlEntry* a, const ControlEntry* b) {
        const ControlEntry* fa = frameOf(a);
        const ControlEntry* fb = frameOf(b);
        if (fa != fb)
            return std::pair(fa->x, fa->y) < std::pair(fb->x, fb->y);
        return std::pair(a->y, a->x) < std::pair(b->y, b->x);
    });
    // The walk starts on the tab bar and wraps back to it after the last control, hence the tab
    // control at both ends.
    QList<int> order { ControlTabs };
    for (const ControlEntry* entry : controls)
        order << entry->number;
    order << ControlTabs;
    return order;
}

// Records the preview is described from, each a change of the defaults.
struct PreviewCase {
    // The row's name in the test table.
    const char* name;
    // Applied to a default SceneParams before it is described.
    std::function<void(SceneParams&)> change;
    // Every part must occur in the description, and no part of saysNot may occur.
    QStringList says;
    QStringList saysNot;
};

const std::vector<PreviewCase>& previewCases()
{
    // Built once on first use; the expected words are German because this test never switches the
    // language.
    static const std::vector<PreviewCase> cases {
        { "defaults", [](SceneParams&) {},
            { QStringLiteral("„Lumivex“ in Arial Black 30 pt"), QStringLiteral("Textfarbe #902020"),
                QStringLiteral("Hintergrund von #F0F0F0 oben nach #707070 unten"), QStringLiteral("800 × 200 Pixel") },
            { QStringLiteral("fett"), QStringLiteral("Kontur"), QStringLiteral("Schlagschatten"),
                QStringLiteral("Hintergrundbild"), QStringLiteral("weiche") } },
        { "two lines, bold, outline",
            [](SceneParams& p) {
                // A line break is expected to read " / ", and "\n" must not reach the description.
                p.text = "Glas\nTür";
                p.fontName = "Lato";
                p.fontSize = 48;
                p.fontStyle = FontStyleBold;
                p.outlineWidth = 2;
                p.outlineColor = 0xFFFFFF;
            },
            { QStringLiteral("„Glas / Tür“ in Lato 48 pt fett"), QStringLiteral("Kontur 2 px #FFFFFF") },
            { QStringLiteral("kursiv"), QStringLiteral("Schlagschatten"), QStringLiteral("\n") } },
        { "italic underlined, shadow in blue-green-red order",
            [](SceneParams& p) {
                p.fontStyle = FontStyleItalic | FontStyleUnderline;
                p.shadowOpacity = 40;
                // The stored colour is in blue-green-red order, so 0x0000FF is described as the
                // web colour #FF0000.
                p.shadowColor = 0x0000FF;
                // A colour without a width must not make the description mention an outline.
                p.outlineColor = 0x00FF00; // no width: no outline
            },
            { QStringLiteral("30 pt kursiv unterstrichen"), QStringLiteral("Schlagschatten #FF0000, Deckkraft 40 %") },
            { QStringLiteral("fett"), QStringLiteral("Kontur") } },
        { "long text cut", [](SceneParams& p) { p.text = std::string(100, 'x'); },
            { QStringLiteral("„") + QString(80, u'x') + QStringLiteral("…“") }, { QString(81, u'x') } },
        { "picture by its file name, soft reflection",
            [](SceneParams& p) {
                // Only the file name is spoken; the saysNot entry checks the directory stays out.
                p.backgroundImagePath = "/bilder/wald.png";
                p.reflectionSoftening = 5;
            },
            { QStringLiteral("Hintergrundbild wald.png"), QStringLiteral("weiche Spiegelung") },
            { QStringLiteral("/bilder") } },
        { "no text", [](SceneParams& p) { p.text.clear(); }, { QStringLiteral("Ohne Text, Schrift Arial Black 30 pt") },
            { QStringLiteral("„") } },
        { "placeholders in the text stay text",
            [](SceneParams& p) {
                // The "%2 %1" in the text must come out literally, not replaced by the width or
                // height.
                p.text = "50 %2 %1";
                p.width = 1920;
                p.height = 1080;
            },
            { QStringLiteral("„50 %2 %1“ in Arial Black 30 pt"), QStringLiteral("; 1920 × 1080 Pixel") }, {} },
    };
    return cases;
}

} // namespace

// Before each row, init builds the German control window; a row that needs English rebuilds it
// through speak.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void names_data();
    void names();
    void descriptions_data();
    void descriptions();
    void previewSaysTextAndLook_data();
    void previewSaysTextAndLook();
    void swatchesAndPreviewFollowTheRecord_data();
    void swatchesAndPreviewFollowTheRecord();
    void focusChain_data();
    void focusChain();
    void mnemonicsDoNotClashAndWork_data();
    void mnemonicsDoNotClashAndWork();
    void menuItemsHaveDistinctMnemonics_data();
    void menuItemsHaveDistinctMnemonics();
    void ctrlTabReachesEveryPage_data();
    void ctrlTabReachesEveryPage();

private:
    // The page value doubles as the tab index.
    void showPage(int index)
    {
        m_window->tabControl()->setCurrentIndex(index);
    }
    // The window anew, in English for "en"; German ("de") is how init builds it.
    void speak(const QString& language);
    void buildWindow();

    // Null in German rows; holds the English language for the rest of an English row.
    std::unique_ptr<ProgramLanguage> m_language;
    std::unique_ptr<ControlWindow> m_window;
};

void AccessibilityTest::init()
{
    buildWindow();
}

// Waits until the window is exposed and active, so the focus changes and key clicks of the tests
// reach it.
void AccessibilityTest::buildWindow()
{
    m_window = std::make_unique<ControlWindow>();
    m_window->build();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// The window goes before the language, so it never outlives the language it was built in.
void AccessibilityTest::cleanup()
{
    m_window.reset();
    m_language.reset();
}

void AccessibilityTest::speak(const QString& language)
{
    if (language == QStringLiteral("de"))
        return;
    // The window is dropped first and built again after the English language exists, so its
    // captions and accessible texts are made in English.
    m_window.reset();
    m_language = std::make_unique<ProgramLanguage>(Language::English);
    buildWindow();
}


// Each language gets a "tabs" row and one row per control, e.g. "de tabs" and "en 36".
void AccessibilityTest::names_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("number");
    for (const char* language : kLanguages) {
        languageRow(language, "tabs") << static_cast<int>(ControlTabs);
        for (const ControlEntry& entry : kControls)
            languageRow(language, QByteArray::number(entry.number)) << static_cast<int>(entry.number);
    }
}

void AccessibilityTest::names()
{
    QFETCH(QString, language);
    QFETCH(int, number);
    speak(language);
    QWidget* control = m_window->control(number);
    QVERIFY(control);
    // For most controls the name is the accessible Name; a combo box gets its name replaced below.
    QString name = accessibleText(control, QAccessible::Name);
    // Here a choice box speaks its current item as its name; the reader takes what it is
    // from the label it is labelled by, and other platforms take the name set on it.
    if (auto* choice = qobject_cast<QComboBox*>(control)) {
        QCOMPARE(name, choice->currentText());
        name = choice->accessibleName();
    }
    QVERIFY2(!name.isEmpty(), "no name");
    QVERIFY2(name == name.trimmed() && !name.contains(u'&'), qPrintable(name));
    // Controls without a speech-table row skip only this exact comparison; the checks below still
    // apply.
    if (const ControlSpeech* row = controlSpeech(number))
        QCOMPARE(name, speech(row->name));
    // A control named by a label is labelled by it for the reader too.
    if (QLabel* label = labelOf(*m_window, control)) {
        // Each Label relation's partner contributes its name; the mnemonic-free label text must be
        // among them.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QStringList labelledBy;
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
            labelledBy << other->text(QAccessible::Name);
        QVERIFY2(labelledBy.contains(withoutMnemonic(label->text())), qPrintable(labelledBy.join(u'|')));
    }

    // The name holds what the user sees: the control's own caption, else its label's;
    // a control with neither the caption of its frame, or the first word of the label
    // that names it with its neighbours.
    QString seen = ownCaption(control);
    // The control's own caption comes first; only without one is the label naming it used.
    if (seen.isEmpty())
        if (QLabel* label = labelOf(*m_window, control))
            seen = withoutMnemonic(label->text());
    if (!seen.isEmpty()) {
        QVERIFY2(name.contains(seen), qPrintable(QStringLiteral("'%1' lacks '%2'").arg(name, seen)));
    } else if (number != ControlTabs) {
        // With nothing seen, the name must hold the title of the frame the control sits in, e.g.
        // frame 42 for control 45.
        auto* frame = qobject_cast<QGroupBox*>(m_window->control(number / 10 * 10 + 2));
        QVERIFY(frame);
        bool named = name.contains(frame->title().trimmed());
        for (const ControlEntry& entry : kControls) {
            auto* label = qobject_cast<QLabel*>(m_window->control(entry.number));
            // Or it must start with the first word, plus a space, of a buddy-less label in the
            // same tens group, a label that names several controls at once.
            if (entry.kind == ControlKind::Label && entry.number / 10 == number / 10 && !label->buddy())
                named = named || name.startsWith(label->text().section(u' ', 0, 0) + u' ');
        }
        QVERIFY2(named, qPrintable(QStringLiteral("'%1' names neither its frame nor its label").arg(name)));
    }

    // Unique among the page's frames and controls (a label speaks for its control).
    if (number == ControlTabs || isPlainLabel(control))
        return;
    // Only controls with the same parent widget are compared, and plain labels are skipped on both
    // sides since they carry their control's name.
    for (const ControlEntry& entry : kControls) {
        QWidget* other = m_window->control(entry.number);
        if (entry.number == number || other->parentWidget() != control->parentWidget() || isPlainLabel(other))
            continue;
        QVERIFY2(accessibleText(other, QAccessible::Name) != name,
            qPrintable(QStringLiteral("%1 has the name of %2: '%3'").arg(number).arg(entry.number).arg(name)));
    }
}

void AccessibilityTest::descriptions_data()
{
    QTest::addColumn<QString>("language");
    // Number 0 is not a control; it selects the picture-reason label.
    QTest::addColumn<int>("number"); // 0: the label that tells why the picture is not shown
    for (const char* language : kLanguages) {
        for (const ControlSpeech& row : kControlSpeech)
            languageRow(language, QByteArray::number(row.number)) << static_cast<int>(row.number);
        languageRow(language, "picture reason") << 0;
    }
}

void AccessibilityTest::descriptions()
{
    QFETCH(QString, language);
    QFETCH(int, number);
    speak(language);
    // The picture-reason label is checked for its description only, then the row ends.
    if (number == 0) {
        QCOMPARE(accessibleText(m_window->pictureReasonLabel(), QAccessible::Description),
            speech(kPictureReasonDescription));
        return;
    }
    QWidget* control = m_window->control(number);
    const ControlSpeech* row = controlSpeech(number);
    QVERIFY(control && row);
    // A swatch's description begins with its colour once there is a record (describeScene).
    const QString description = accessibleText(control, QAccessible::Description);
    // The swatch's colour is not yet prefixed here, since a bare ControlWindow has no record.
    QCOMPARE(description, speech(row->description));
    // speech falls back to the source text without a translation, so in English the description
    // must differ from the German source to prove a translation was found.
    if (language != QStringLiteral("de"))
        QVERIFY2(description != QString::fromUtf8(row->description), "not translated");
}

void AccessibilityTest::previewSaysTextAndLook_data()
{
    QTest::addColumn<int>("index");
    // One row per preview case, named after it; the index selects the case.
    for (std::size_t i = 0; i < previewCases().size(); ++i)
        QTest::addRow("%s", previewCases()[i].name) << static_cast<int>(i);
}

void AccessibilityTest::previewSaysTextAndLook()
{
    QFETCH(int, index);
    const PreviewCase& test = previewCases()[static_cast<std::size_t>(index)];
    SceneParams params;
    test.change(params);
    // Built straight from the record, with no window involved.
    const QString description = previewDescription(params);
    for (const QString& part : test.says)
        QVERIFY2(description.contains(part), qPrintable(QStringLiteral("'%1' lacks '%2'").arg(description, part)));
    for (const QString& part : test.saysNot)
        QVERIFY2(!description.contains(part), qPrintable(QStringLiteral("'%1' has '%2'").arg(description, part)));
}

void AccessibilityTest::swatchesAndPreviewFollowTheRecord_data()
{
    QTest::addColumn<int>("hexField");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("colour");
    // The field holds the colour in blue-green-red order: "0080FF" means blue 00, green 80, red
    // FF, described as #FF8000; the web form "#FF8000" typed into the bottom field gives the same.
    QTest::addRow("top, field digits") << 3 << "0080FF" << QStringLiteral("#FF8000 (Blau, Grün, Rot: 0080FF)");
    QTest::addRow("bottom, web") << 13 << "#FF8000" << QStringLiteral("#FF8000 (Blau, Grün, Rot: 0080FF)");
    // A three-digit web colour is widened, so "#0F0" becomes #00FF00.
    QTest::addRow("text, short web") << 43 << "#0F0" << QStringLiteral("#00FF00 (Blau, Grün, Rot: 00FF00)");
    QTest::addRow("outline") << 63 << "123456" << QStringLiteral("#563412 (Blau, Grün, Rot: 123456)");
    QTest::addRow("shadow") << 73 << "#ABCDEF" << QStringLiteral("#ABCDEF (Blau, Grün, Rot: EFCDAB)");
}

void AccessibilityTest::swatchesAndPreviewFollowTheRecord()
{
    QFETCH(int, hexField);
    QFETCH(QString, typed);
    QFETCH(QString, colour);
    // The test's own window is dropped so that only the program's windows are on screen.
    m_window.reset();
    LumivexApp app;
    ControlWindow& window = *app.controlWindow();
    PreviewWindow& preview = *app.previewWindow();
    // Each swatch is numbered one past its edit field, e.g. field 3 and swatch 4.
    QWidget* swatch = window.control(hexField + 1);
    QVERIFY(qobject_cast<SwatchLabel*>(swatch));
    const QString what = speech(controlSpeech(hexField + 1)->description);

    QCOMPARE(accessibleText(&preview, QAccessible::Name), QStringLiteral("Vorschau"));
    const QString swatchBefore = accessibleText(swatch, QAccessible::Description);
    const QString previewBefore = accessibleText(&preview, QAccessible::Description);
    QVERIFY2(swatchBefore.endsWith(what), qPrintable(swatchBefore));
    QVERIFY2(previewBefore.contains(QStringLiteral("„Lumivex“")), qPrintable(previewBefore));

    window.editField(hexField)->setText(typed);
    // The edit reaches the record only through the program's control event, as it would after
    // typing.
    app.controlEvent(hexField);
    const QString swatchAfter = accessibleText(swatch, QAccessible::Description);
    QVERIFY2(swatchAfter.startsWith(colour) && swatchAfter.endsWith(what), qPrintable(swatchAfter));
    const QString previewAfter = accessibleText(&preview, QAccessible::Description);
    // After the edit, the preview's description is exactly what the new record describes.
    QCOMPARE(previewAfter, previewDescription(app.params()));
    // The text's colour and the background's are in the preview's description; the
    // effects' colours only once their effect is on.
    if (hexField == 3 || hexField == 13 || hexField == 43)
        QVERIFY(previewAfter != previewBefore);

    // Only this swatch tells another colour.
    for (const int other : { 4, 14, 44, 64, 74 })
        if (other != hexField + 1)
            QVERIFY(!accessibleText(window.control(other), QAccessible::Description).startsWith(colour));

    // Undo brings back both descriptions as they were before the edit, and redo brings the
    // swatch's back to the edited one.
    app.document().undoStack().undo();
    QCOMPARE(accessibleText(swatch, QAccessible::Description), swatchBefore);
    QCOMPARE(accessibleText(&preview, QAccessible::Description), previewBefore);
    app.document().undoStack().redo();
    QCOMPARE(accessibleText(swatch, QAccessible::Description), swatchAfter);
}

void AccessibilityTest::focusChain_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<int>>("order");
    // The expected order is derived from kControls geometry, not from the widgets, so a focus
    // chain that drifts from the layout fails.
    for (const PageSpec& pageEntry : kPages)
        QTest::addRow("%s", pageEntry.caption) << static_cast<int>(pageEntry.page) << geometryOrder(pageEntry.page);
}

void AccessibilityTest::focusChain()
{
    QFETCH(int, page);
    QFETCH(QList<int>, order);
    showPage(page);
    QTabBar* bar = m_window->tabControl()->tabBar();
    // The walk starts on the tab bar, matching the ControlTabs at the head of the expected order.
    bar->setFocus(Qt::TabFocusReason);
    QVERIFY(bar->hasFocus());

    QCOMPARE(focusWalk(order.size()), order);
    // The order starts and ends on the tab bar, so reversed it is the Shift+Tab walk from the same
    // starting point.
    std::reverse(order.begin(), order.end());
    QCOMPARE(focusWalk(order.size(), true), order);
}

void AccessibilityTest::mnemonicsDoNotClashAndWork_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("page");
    for (const char* language : kLanguages)
        for (const PageSpec& pageEntry : kPages)
            languageRow(language, pageEntry.caption) << static_cast<int>(pageEntry.page);
}

void AccessibilityTest::mnemonicsDoNotClashAndWork()
{
    QFETCH(QString, language);
    QFETCH(int, page);
    speak(language);
    showPage(page);
    QWidget* pageWidget = m_window->tabControl()->widget(page);
    // Menu bar keys and page keys share one map, so a page key may not repeat a menu key either.
    QMap<QString, QString> owners; // the key, as text, and whose it is
    // Text without a mnemonic claims nothing and passes; keys are compared upper-cased, so "Alt+a"
    // and "Alt+A" clash.
    const auto claim = [&](const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            return true;
        const QString keyText = key.toString().toUpper();
        if (owners.contains(keyText)) {
            qWarning("%s: '%s' and '%s'", qPrintable(keyText), qPrintable(owners[keyText]), qPrintable(text));
            return false;
        }
        owners.insert(keyText, text);
        return true;
    };
    for (QAction* menu : m_window->menuBar()->actions()) {
        QVERIFY2(!QKeySequence::mnemonic(menu->text()).isEmpty(), qPrintable(menu->text()));
        QVERIFY(claim(menu->text()));
    }
    // The count of menu-bar keys, so that the check further on can tell whether the page added any
    // of its own.
    const int menuKeys = static_cast<int>(owners.size());

    struct Mnemonic {
        QWidget* owner;
        QKeySequence key;
    };
    QList<Mnemonic> onPage;
    for (const ControlEntry& entry : kControls) {
        QWidget* control = m_window->control(entry.number);
        // Only direct children of the page widget are checked.
        if (control->parentWidget() != pageWidget)
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(control); label && !qobject_cast<SwatchLabel*>(control)) {
            text = label->text();
            // A label shows its mnemonic only with a buddy on its page that takes the focus.
            if (!QKeySequence::mnemonic(text).isEmpty())
                QVERIFY2(label->buddy() && label->buddy()->parentWidget() == pageWidget
                        && label->buddy()->focusPolicy() != Qt::NoFocus,
                    qPrintable(text));
        }
        QVERIFY(claim(text));
        if (!QKeySequence::mnemonic(text).isEmpty())
            onPage << Mnemonic { control, QKeySequence::mnemonic(text) };
    }
    // Every page has mnemonics of its own, and each does what it says.
    QVERIFY(owners.size() > menuKeys);
    // A fresh spy per key, so only that key's events are seen; the tab bar takes the focus first,
    // so a label's jump to its buddy is a real change.
    for (const Mnemonic& mnemonic : onPage) {
        QSignalSpy events(m_window.get(), &ControlWindow::controlEvent);
        m_window->tabControl()->tabBar()->setFocus();
        QTest::keySequence(m_window.get(), mnemonic.key);
        if (auto* label = qobject_cast<QLabel*>(mnemonic.owner)) {
            QVERIFY2(QApplication::focusWidget() == label->buddy()
                    || QApplication::focusWidget() == label->buddy()->focusProxy(),
                qPrintable(label->text()));
        } else {
            // A button's mnemonic clicks it as a short press the user sees.
            const int number = controlNumberOf(mnemonic.owner);
            // Polled, since the click arrives only after the short press the user sees.
            QTRY_VERIFY2(!events.isEmpty() && events.last().at(0).toInt() == number,
                qPrintable(static_cast<QAbstractButton*>(mnemonic.owner)->text()));
        }
    }
}

void AccessibilityTest::menuItemsHaveDistinctMnemonics_data()
{
    QTest::addColumn<QString>("language");
    for (const char* language : kLanguages)
        QTest::newRow(language) << QString::fromLatin1(language);
}

void AccessibilityTest::menuItemsHaveDistinctMnemonics()
{
    QFETCH(QString, language);
    speak(language);
    // Each menu bar action must open a menu.
    for (QAction* menuAction : m_window->menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        QVERIFY(menu);
        QSet<QString> keys;
        // Every item needs a mnemonic, distinct within its menu; separators are skipped and
        // different menus may reuse a key.
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QKeySequence key = QKeySequence::mnemonic(item->text());
            QVERIFY2(!key.isEmpty(), qPrintable(item->text()));
            const QString keyText = key.toString().toUpper();
            QVERIFY2(!keys.contains(keyText), qPrintable(item->text()));
            keys.insert(keyText);
        }
    }
}

void AccessibilityTest::ctrlTabReachesEveryPage_data()
{
    QTest::addColumn<int>("number");
    // A row for the tab bar and one for each control that takes the focus.
    QTest::addRow("tabs") << static_cast<int>(ControlTabs);
    for (const ControlEntry& entry : kControls)
        if (takesFocus(entry.kind))
            QTest::addRow("%d", static_cast<int>(entry.number)) << static_cast<int>(entry.number);
}

void AccessibilityTest::ctrlTabReachesEveryPage()
{
    QFETCH(int, number);
    QTabWidget* tabs = m_window->tabControl();
    const int count = tabs->count();
    const ControlEntry* entry = controlEntry(number);
    // The tab bar has no entry and starts from page 0.
    const int page = entry ? static_cast<int>(entry->page) : 0;
    QWidget* control = number == ControlTabs ? tabs->tabBar() : m_window->control(number);
    // Shows the control's page first so the control is visible; focus on its focus proxy counts as
    // focus on it.
    const auto focusOnControl = [&] {
        showPage(page);
        control->setFocus(Qt::TabFocusReason);
        return control->hasFocus() || (control->focusProxy() && control->focusProxy()->hasFocus());
    };

    QVERIFY(focusOnControl());
    QList<int> forward;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        forward << tabs->currentIndex();
    }
    QList<int> expected;
    // count presses of Ctrl+Tab must visit each following page and end on the starting one: with 3
    // pages from page 1, the sequence 2, 0, 1.
    for (int i = 1; i <= count; ++i)
        expected << (page + i) % count;
    QCOMPARE(forward, expected);

    QVERIFY(focusOnControl());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // One Ctrl+Shift+Tab goes to the previous page, wrapping: from page 0 of 3 to page 2.
    QCOMPARE(tabs->currentIndex(), (page + count - 1) % count);
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
    // The text's editor and the fields keep what they held.
    if (auto* field = qobject_cast<QLineEdit*>(control))
        QVERIFY(!field->text().contains(u'\t'));
    if (auto* editor = m_window->textEditor(number))
        QVERIFY(!editor->text().contains(u'\t'));
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
