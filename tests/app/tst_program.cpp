// The program as started: windows, start-up values, the bindings of every control, the
// colour and font choosers, the presentation of finished frames and the close of either
// window.

#include "AppTestSupport.h"

#include "app/ControlBindings.h"
#include "app/ControlValues.h"
#include "app/ControlWindow.h"
#include "app/FontChooser.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/SwatchLabel.h"
#include "app/TextEditor.h"
#include "files/SettingsFile.h"
#include "text/FreeTypeFont.h"

#include <QtTest>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using namespace lumivex;
using lumivex::testing::whenModal;

namespace {

QRgb swatchCentre(const ControlWindow* window, int number)
{
    return window->swatch(number)->pixmap().toImage().pixel(13, 13) & 0xFFFFFFu;
}

// The record with the fields that renders write set aside, to see that nothing else moved.
SceneParams withoutSize(SceneParams params)
{
    // Renders write the preview's real size into width and height, so zeroing both lets two
    // records compare equal on every other field.
    params.width = 0;
    params.height = 0;
    return params;
}

// Select-all and Backspace empty the field through key events, so the field reacts as to a user
// edit; the text then arrives one key at a time, and each key can store a prefix first: typing
// "FF" stores 0xF and then 0xFF.
void clearAndType(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Same as for a line edit, for the multi-line text editor, which is a different widget type.
void clearAndType(TextEditor* editor, const QString& text)
{
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
}

// The text a field or the text's editor shows.
QString shownText(const ControlWindow* window, int number)
{
    // The text editor is looked up first because the text control is a TextEditor while the other
    // text controls are QLineEdit fields.
    if (const TextEditor* editor = window->textEditor(number))
        return editor->text();
    return window->editField(number)->text();
}

// The number a choice, spin box or check box shows: the item's index, the spin box's
// number in steps of its last decimal, 1 for checked.
int shownValue(const ControlWindow* window, int number)
{
    // The lookups are tried in a fixed order, and the first widget type that exists for the number
    // decides how its value is read.
    if (const QComboBox* choice = window->choice(number))
        return choice->currentIndex();
    if (const QSpinBox* spin = window->spinBox(number))
        return spin->value();
    if (const QDoubleSpinBox* spin = window->decimalSpinBox(number))
        return static_cast<int>(std::lround(spin->value() * 10));
    if (const QCheckBox* check = window->checkBox(number))
        return check->isChecked() ? 1 : 0;
    // qFatal aborts the test run, so the return that follows only satisfies the compiler.
    qFatal("control %d shows no number", number);
    return 0;
}

// Sets such a control to `value` (as shownValue counts) as the user would.
void setValue(ControlWindow* window, int number, int value)
{
    // The widgets' own setters are used, so each emits its change signal as a user edit would;
    // setting the value a widget already holds emits nothing, which is why callers first move it
    // elsewhere.
    if (QComboBox* choice = window->choice(number))
        choice->setCurrentIndex(value);
    else if (QSpinBox* spin = window->spinBox(number))
        spin->setValue(value);
    else if (QDoubleSpinBox* decimal = window->decimalSpinBox(number))
        decimal->setValue(value / 10.0);
    else if (QCheckBox* check = window->checkBox(number))
        check->setChecked(value != 0);
    else
        qFatal("control %d takes no number", number);
}

// What each bound control does, written down here apart from the binding table: the
// change an event of the control makes to the record, and for the fields what
// refreshControls shows for a record.
struct BindingCase {
    // The control number this case describes; bindingCase looks cases up by it.
    int control;
    // nullptr for controls that are not typed into.
    const char* input;                          // typed into the field
    // Applied to an expected record; `position` is a slider position, choice index, tenths or
    // check state, and typed fields and buttons ignore it.
    void (*change)(SceneParams&, int position); // what the control's event does to the record
    // nullptr for every control that is not a field.
    void (*prepare)(SceneParams&);              // a record for refreshControls (fields)
    // For a prepared record, the exact text the field must show, padding or cutting included.
    const char* shown;                          // what the field shows then
    // 0 except for buttons, whose result the test reads from the field named here.
    int shownIn;                                // buttons: the field they write
};

// Maps a slider position logarithmically: position/100 - 3 is the power of ten, so 0 gives 0.001,
// 300 gives 1, and the default 85 gives 10^-2.15, about 0.00708.
float fadeStepAt(int position)
{
    const float exponent = static_cast<float>(position / 100.0 - 3.0);
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

// The colour the colour choosers answer with, and how it shows.
const QColor kChosenColor(0x12, 0x34, 0x56);
// The record keeps red in the lowest byte, so the colour (0x12, 0x34, 0x56) packs to 0x563412 and
// its hex field shows "563412".
constexpr PackedColor kChosenPacked = 0x563412;

// One case per bound control, 28 in all, the same numbers the binding-table test lists. The
// prepared records show that fields pad differently: 0xFF reads "FF" in field 3 but "0000FF" in
// fields 43 and 63, 0x0A0B reads "A0B", and 0x1234567 is cut to "123456".
constexpr BindingCase kBindingCases[] = {
    { 3, "1a2b3c", [](SceneParams& p, int) { p.backgroundTop = 0x1A2B3C; },
        [](SceneParams& p) { p.backgroundTop = 0xFF; }, "FF", 0 },
    { 5, nullptr, [](SceneParams& p, int) { p.backgroundTop = kChosenPacked; }, nullptr, nullptr, 3 },
    { 13, "C0FFEE", [](SceneParams& p, int) { p.backgroundBottom = 0xC0FFEE; },
        [](SceneParams& p) { p.backgroundBottom = 0x0A0B; }, "A0B", 0 },
    { 15, nullptr, [](SceneParams& p, int) { p.backgroundBottom = kChosenPacked; }, nullptr, nullptr, 13 },
    { 23, "Bilder/glas 1.png", [](SceneParams& p, int) { p.backgroundImagePath = "Bilder/glas 1.png"; },
        [](SceneParams& p) { p.backgroundImagePath = "/srv/b\u00FChne.jpg"; }, "/srv/b\u00FChne.jpg", 0 },
    // The picture chooser's path is the test's temporary file; the test sets it.
    { 24, nullptr, nullptr, nullptr, nullptr, 23 },
    { 33, "Glas 1", [](SceneParams& p, int) { p.text = "Glas 1"; },
        [](SceneParams& p) { p.text = "Spiegel \u20AC"; }, "Spiegel \u20AC", 0 },
    { 34, nullptr,
        [](SceneParams& p, int) {
            // What the round-trip test's font dialog answers with: Lato in its Bold style at 30
            // points, which the record stores as style 0x100.
            p.fontName = "Lato";
            p.fontSize = 30;
            p.fontStyle = 0x100;
        },
        nullptr, nullptr, 0 },
    { 36, nullptr, [](SceneParams& p, int position) { p.textElevation = static_cast<float>(position / 200.0); },
        nullptr, nullptr, 0 },
    { 43, "abc", [](SceneParams& p, int) { p.textColor = 0xABC; },
        [](SceneParams& p) { p.textColor = 0xFF; }, "0000FF", 0 },
    { 45, nullptr, [](SceneParams& p, int) { p.textColor = kChosenPacked; }, nullptr, nullptr, 43 },
    { 47, nullptr, [](SceneParams& p, int position) { p.brightnessUp = static_cast<float>(position / 100.0); },
        nullptr, nullptr, 0 },
    { 48, nullptr, [](SceneParams& p, int position) { p.brightnessDown = static_cast<float>(position / 100.0); },
        nullptr, nullptr, 0 },
    { 56, nullptr, [](SceneParams& p, int position) { p.reflectionFadeStep = fadeStepAt(position); }, nullptr,
        nullptr, 0 },
    // The effects: colours as the text colour's, sliders holding their whole numbers.
    { 63, "00ff80", [](SceneParams& p, int) { p.outlineColor = 0x00FF80; },
        [](SceneParams& p) { p.outlineColor = 0xFF; }, "0000FF", 0 },
    { 65, nullptr, [](SceneParams& p, int) { p.outlineColor = kChosenPacked; }, nullptr, nullptr, 63 },
    { 67, nullptr, [](SceneParams& p, int position) { p.outlineWidth = position; }, nullptr, nullptr, 0 },
    { 73, "1234567", [](SceneParams& p, int) { p.shadowColor = 0x1234567; },
        [](SceneParams& p) { p.shadowColor = 0x1234567; }, "123456", 0 },
    { 75, nullptr, [](SceneParams& p, int) { p.shadowColor = kChosenPacked; }, nullptr, nullptr, 73 },
    { 77, nullptr, [](SceneParams& p, int position) { p.shadowOpacity = position; }, nullptr, nullptr, 0 },
    { 84, nullptr, [](SceneParams& p, int position) { p.shadowOffsetX = position; }, nullptr, nullptr, 0 },
    { 86, nullptr, [](SceneParams& p, int position) { p.shadowOffsetY = position; }, nullptr, nullptr, 0 },
    { 88, nullptr, [](SceneParams& p, int position) { p.shadowBlur = position; }, nullptr, nullptr, 0 },
    { 96, nullptr, [](SceneParams& p, int position) { p.reflectionSoftening = position; }, nullptr, nullptr, 0 },
    // Typography: the choice's index, the spin boxes' numbers (line spacing in tenths), checked.
    { 104, nullptr, [](SceneParams& p, int index) { p.textAlignment = index; }, nullptr, nullptr, 0 },
    { 106, nullptr, [](SceneParams& p, int tenths) { p.lineSpacing = static_cast<float>(tenths / 10.0); }, nullptr,
        nullptr, 0 },
    { 108, nullptr, [](SceneParams& p, int value) { p.letterSpacing = value; }, nullptr, nullptr, 0 },
    { 109, nullptr, [](SceneParams& p, int checked) { p.kerning = checked; }, nullptr, nullptr, 0 },
};

// The colour field a hex field binds, written down apart from the binding table.
PackedColor colourOfField(const SceneParams& p, int field)
{
    // Each hex field's number maps to the record field it writes, so tests can read back the
    // colour a field stored.
    switch (field) {
    case 3:
        return p.backgroundTop;
    case 13:
        return p.backgroundBottom;
    case 43:
        return p.textColor;
    case 63:
        return p.outlineColor;
    case 73:
        return p.shadowColor;
    }
    // Reached only for a number with no colour field; qFatal ends the run.
    qFatal("no colour field for control %d", field);
    return 0;
}

// Linear search over the table; returns nullptr when no case exists. Only the round-trip test
// checks for nullptr, and the other callers pass numbers that have a case.
const BindingCase* bindingCase(int control)
{
    for (const BindingCase& c : kBindingCases)
        if (c.control == control)
            return &c;
    return nullptr;
}

// Records the messages the program would show in a box.
class ErrorRecordingDialogs : public QtDialogs {
public:
    // Each message the program asked to show, in arrival order.
    QStringList errors;

    // Replaces the message box with a record of the message; the parent widget is not used.
    void showError(QWidget*, const QString& message) override { errors << message; }
};

} // namespace

// QtTest runs each private slot as a test, with the matching _data slot supplying its rows. init
// and cleanup wrap every test and every row, so each one gets a fresh program with default values
// and new windows.
class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    // Builds a program with default seams before each test or row.
    void init();
    // Drops unanswered dialog handlers, then destroys the program, and only afterwards checks the
    // count.
    void cleanup();

    void windowsAtStart();
    void swatchesAreBlackUntilTheFirstRenderPaintsThem();
    void defaultsFillTheControls();
    void refreshControlsShowsTheRecord();
    void refreshControlsShowsALongTextWhole();
    void effectSlidersHoldFileValuesToTheirRange_data();
    void effectSlidersHoldFileValuesToTheirRange();
    void loadedEffectsShowInTheControls();
    void typographyControlsHoldFileValuesToTheirRange_data();
    void typographyControlsHoldFileValuesToTheirRange();
    void loadedTypographyShowsInTheControls();
    void linesTypedShowAsLinesInThePreview();
    void refreshControlsSizesThePreview_data();
    void refreshControlsSizesThePreview();
    void hexFieldsSetTheirColour_data();
    void hexFieldsSetTheirColour();
    void textFieldSetsTheText();
    void bindingTableNamesTheBoundControlsInRefreshOrder();
    void everyBindingRoundTripsThroughItsControl_data();
    void everyBindingRoundTripsThroughItsControl();
    void everyControlEventRequestsARender_data();
    void everyControlEventRequestsARender();
    void colourChooserAccepted_data();
    void colourChooserAccepted();
    void colourChooserCancelledChangesNothing();
    void colourChooserOpensBlackForMinusOne();
    void customColoursStayForTheRun();
    void fontChooserAccepted_data();
    void fontChooserAccepted();
    void fontChooserCancelledChangesNothing();
    void chosenFontMapsToTheRecord_data();
    void chosenFontMapsToTheRecord();
    void fontChooserPresetsNoSizeForZero();
    void fontChooserOpensOnTheRenderedFace_data();
    void fontChooserOpensOnTheRenderedFace();
    void finishedFrameIsPresented();
    void resizeRendersAtTheNewSize();
    void framesArePresentedWhileInputGoesOn();
    void renderOutOfMemoryKeepsTheLastFrameAndIsToldOnce();
    void closingEitherWindowEndsTheLoop_data();
    void closingEitherWindowEndsTheLoop();

private:
    // Declared before m_app, so it is destroyed after it; the program built with these dialogs
    // never outlives them.
    ErrorRecordingDialogs m_recordingDialogs; // for a test that records the messages; outlives the program
    // Replaced by the out-of-memory test with a program built with its own seams.
    std::unique_ptr<LumivexApp> m_app;
    // The program's control window, where every control is looked up by number.
    ControlWindow* control() const { return m_app->controlWindow(); }
};

void ProgramTest::init()
{
    m_app = std::make_unique<LumivexApp>();
}

void ProgramTest::cleanup()
{
    // Counts whenModal handlers whose dialog never opened and removes them, so none of them is
    // left to answer a dialog in the next test.
    const int pending = lumivex::testing::dropPendingModalWatchers();
    m_app.reset();
    // Checked after the reset, because a failing QCOMPARE returns at once and the program must be
    // gone first.
    QCOMPARE(pending, 0); // every expected dialog came
}

void ProgramTest::windowsAtStart()
{
    // Window positions below are computed from this size, so the test holds on any screen.
    const QSize screen = m_app->screenSize();
    QVERIFY(screen.width() > 0 && screen.height() > 0);
    const int w = screen.width(), h = screen.height();

    // Both windows carry a title bar, a system menu and a close button.
    const Qt::WindowFlags required = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    // Neither window offers minimise or maximise buttons.
    const Qt::WindowFlags forbidden = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

    PreviewWindow* preview = m_app->previewWindow();
    QVERIFY(preview->isVisible());
    // The title the window shows: no file, nothing changed.
    QCOMPARE(preview->windowHandle()->title(), QStringLiteral("Lumivex"));
    QCOMPARE(preview->windowFlags() & required, required);
    QCOMPARE(preview->windowFlags() & forbidden, Qt::WindowFlags());
    QCOMPARE(preview->size(), QSize(800, 200));
    // The preview is centred horizontally and starts 30 pixels below the screen's middle. On a
    // 1920x1080 screen it lands at (560, 570), and the control window at (560, 340) ends exactly
    // at the middle.
    QCOMPARE(preview->pos(), QPoint(w / 2 - 400, h / 2 + 30));
    // Differing minimum and maximum sizes are what let the user resize the preview.
    QVERIFY(preview->minimumSize() != preview->maximumSize()); // sizable

    ControlWindow* window = control();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowHandle()->title(), QStringLiteral("Lumivex"));
    QCOMPARE(window->windowFlags() & required, required);
    QCOMPARE(window->windowFlags() & forbidden, Qt::WindowFlags());
    QCOMPARE(window->pos(), QPoint(w / 2 - 400, h / 2 - 200));
    QCOMPARE(window->size(), QSize(800, 200));
    // Equal limits keep the control window at one size.
    QCOMPARE(window->minimumSize(), window->maximumSize()); // fixed
    // The menu bar takes its height out of the client area.
    QVERIFY(window->menuBar()->height() > 0);
    QCOMPARE(window->centralWidget()->size(), QSize(800, 200 - window->menuBar()->height()));

    QCOMPARE(m_app->params().width, 800);
    QCOMPARE(m_app->params().height, 200);
    // The drawing surface is as large as the screen, not the preview, so the preview can grow
    // without a new surface.
    QCOMPARE(m_app->surface().width(), w);
    QCOMPARE(m_app->surface().height(), h);
}

void ProgramTest::swatchesAreBlackUntilTheFirstRenderPaintsThem()
{
    // Set before any event has been handled; the first render paints swatch 74 in this colour.
    m_app->params().shadowColor = 0x123456;
    // No event has been handled yet, so no painted swatch has arrived.
    for (int number : { 4, 14, 44, 64, 74 }) {
        QCOMPARE(control()->swatch(number)->pixmap().size(), QSize(26, 26));
        QCOMPARE(swatchCentre(control(), number), 0u);
    }
    // QTRY_COMPARE spins the event loop until the first render paints swatch 4; the remaining
    // swatches are compared at once because the same render has painted them.
    QTRY_COMPARE(swatchCentre(control(), 4), qRgb(0xF0, 0xF0, 0xF0) & 0xFFFFFFu);
    QCOMPARE(swatchCentre(control(), 14), qRgb(0x70, 0x70, 0x70) & 0xFFFFFFu);
    QCOMPARE(swatchCentre(control(), 44), qRgb(0x90, 0x20, 0x20) & 0xFFFFFFu); // 0x202090 is red 0x90
    QCOMPARE(swatchCentre(control(), 64), qRgb(0xFF, 0xFF, 0xFF) & 0xFFFFFFu);
    // 0x123456 keeps red in its low byte 0x56, so the pixel reads red 0x56, green 0x34, blue 0x12.
    QCOMPARE(swatchCentre(control(), 74), qRgb(0x56, 0x34, 0x12) & 0xFFFFFFu);
    // A colour typed in is shown by the render it requests.
    control()->tabControl()->setCurrentIndex(3);
    clearAndType(control()->editField(63), "0000FF");
    // Six plain digits keep the record's order, so "0000FF" is 0x0000FF, pure red in the swatch.
    QTRY_COMPARE(swatchCentre(control(), 64), qRgb(0xFF, 0, 0) & 0xFFFFFFu);
}

void ProgramTest::defaultsFillTheControls()
{
    // No settings were loaded, so the record matches a default-built one in every field but the
    // size.
    QCOMPARE(withoutSize(m_app->params()), withoutSize(SceneParams {}));
    QCOMPARE(control()->textEditor(33)->text(), QStringLiteral("Lumivex"));
    QCOMPARE(control()->editField(3)->text(), QStringLiteral("F0F0F0"));
    QCOMPARE(control()->editField(13)->text(), QStringLiteral("707070"));
    QCOMPARE(control()->editField(43)->text(), QStringLiteral("202090"));
    QCOMPARE(control()->editField(23)->text(), QString());
    // These slider positions are the defaults seen through the table: 160/200 is a text elevation
    // of 0.8, 60 a brightness of 0.6, and 85 a fade step of 10^-2.15.
    QCOMPARE(control()->slider(36)->value(), 160);
    QCOMPARE(control()->slider(47)->value(), 60);
    QCOMPARE(control()->slider(48)->value(), 80);
    QCOMPARE(control()->slider(56)->value(), 85);
    QCOMPARE(control()->editField(63)->text(), QStringLiteral("FFFFFF"));
    QCOMPARE(control()->editField(73)->text(), QStringLiteral("000000"));
    QCOMPARE(control()->slider(67)->value(), 0);
    QCOMPARE(control()->slider(77)->value(), 0);
    QCOMPARE(control()->slider(84)->value(), 6);
    QCOMPARE(control()->slider(86)->value(), 6);
    QCOMPARE(control()->slider(88)->value(), 8);
    QCOMPARE(control()->slider(96)->value(), 0);
    // "zentriert" is choice index 1, the index the typography rows expect for centred.
    QCOMPARE(control()->choice(104)->currentText(), QStringLiteral("zentriert"));
    // The spin boxes show a decimal comma and a suffix, so their shown text carries both.
    QCOMPARE(control()->decimalSpinBox(106)->text(), QString::fromUtf8("1,0\u00D7"));
    QCOMPARE(control()->spinBox(108)->text(), QString::fromUtf8("0 \u2030"));
    QVERIFY(!control()->checkBox(109)->isChecked());
}

void ProgramTest::refreshControlsShowsTheRecord()
{
    // Values at and beyond the controls' ends are chosen, including a NaN and a zero that has no
    // logarithm.
    SceneParams& params = m_app->params();
    params.backgroundTop = 0x0000FF;
    params.backgroundBottom = 0;
    params.textColor = 0x1234567;
    params.text = "Glas €\nzweite Zeile\n";
    params.backgroundImagePath = "Bilder\\Glas €.png";
    params.textElevation = 3.0f;
    params.brightnessUp = 0.0f;
    params.brightnessDown = std::numeric_limits<float>::quiet_NaN();
    params.reflectionFadeStep = 0.0f;
    // A copy to prove that showing the values wrote nothing back.
    const SceneParams before = params;
    m_app->refreshControls();

    QCOMPARE(control()->editField(3)->text(), QStringLiteral("FF")); // no padding
    QCOMPARE(control()->editField(13)->text(), QStringLiteral("0"));
    // Seven hex digits show as their first six.
    QCOMPARE(control()->editField(43)->text(), QStringLiteral("123456")); // six digits, cut
    QCOMPARE(control()->textEditor(33)->text(), QString::fromUtf8("Glas €\nzweite Zeile\n"));
    // The trailing newline leaves an empty third line.
    QCOMPARE(control()->textEditor(33)->document()->blockCount(), 3);
    QCOMPARE(control()->editField(23)->text(), QString::fromUtf8("Bilder\\Glas €.png")); // as stored
    QCOMPARE(control()->slider(36)->value(), 400); // 600 shows the end of the range
    QCOMPARE(control()->slider(47)->value(), 0);
    QCOMPARE(control()->slider(48)->value(), 0); // not finite: the minimum
    QCOMPARE(control()->slider(56)->value(), 0); // log10(0): the minimum

    // Showing values is no control event: the record keeps what it holds.
    QCOMPARE(params.textColor, before.textColor);
    QCOMPARE(params.textElevation, 3.0f);
    QVERIFY(std::isnan(params.brightnessDown));
    QCOMPARE(params.reflectionFadeStep, 0.0f);
}

void ProgramTest::refreshControlsShowsALongTextWhole()
{
    // A settings file may bring a text longer than the editor lets the user type. The
    // editor shows all of it, so that its next event stores it back whole.
    TextEditor* field = control()->textEditor(33);
    // Lines of 1000 'W' and a newline are added until the text passes kMaxTextBytes, so it is at
    // most 1001 bytes over before "Ende" is appended.
    std::string longText;
    while (longText.size() <= kMaxTextBytes)
        longText += std::string(1000, 'W') + '\n';
    longText += "Ende";
    m_app->params().text = longText;
    m_app->refreshControls();
    // The text is ASCII, so its QString length equals its byte count.
    QCOMPARE(field->text().size(), qsizetype(longText.size()));

    // The window must be active for focus changes to reach the editor.
    control()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(control()));
    control()->tabControl()->setCurrentIndex(2);
    field->setFocus();
    QVERIFY(field->hasFocus());
    // Focus moves from the editor to control 34, giving the editor's focus-loss handling its
    // chance to store the text; the record must still hold every byte, not a text cut to
    // kMaxTextBytes.
    control()->control(34)->setFocus();
    QCOMPARE(m_app->params().text.size(), longText.size());
    QCOMPARE(m_app->params().text, longText);
}

void ProgramTest::effectSlidersHoldFileValuesToTheirRange_data()
{
    // A value a settings file brings, what the slider shows, and what a movement of the
    // slider one step back from that end stores.
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    // The int32 extremes check that values far outside a range are held at its end without
    // overflowing.
    const int lowest = std::numeric_limits<std::int32_t>::min();
    const int highest = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("outline width above") << 67 << 25 << 20;
    QTest::newRow("outline width negative") << 67 << -3 << 0;
    QTest::newRow("opacity above") << 77 << 150 << 100;
    QTest::newRow("offset x below") << 84 << -80 << -50;
    QTest::newRow("offset x lowest") << 84 << lowest << -50;
    QTest::newRow("offset y above") << 86 << 51 << 50;
    QTest::newRow("offset y highest") << 86 << highest << 50;
    QTest::newRow("blur above") << 88 << 31 << 30;
    // A value of 1000 is held at the softening slider's maximum of 30.
    QTest::newRow("softening above") << 96 << 1000 << 30;
    QTest::newRow("softening in range") << 96 << 12 << 12;
}

void ProgramTest::effectSlidersHoldFileValuesToTheirRange()
{
    QFETCH(int, slider);
    QFETCH(int, stored);
    QFETCH(int, shown);
    // The table's change writes the stored value, both into the expected record and into the
    // program's.
    const BindingCase& expectation = *bindingCase(slider);
    SceneParams record = withoutSize(m_app->params());
    expectation.change(record, stored);
    expectation.change(m_app->params(), stored);
    m_app->refreshControls();
    QSlider* control = this->control()->slider(slider);
    QCOMPARE(control->value(), shown);
    // Showing it is no change: the record keeps the stored value, also through events of
    // other controls.
    QCOMPARE(withoutSize(m_app->params()), record);
    // Events of the text and brightness controls store their own unchanged values; they must not
    // write the held slider position over the stored value.
    m_app->controlEvent(33);
    m_app->controlEvent(47);
    QCOMPARE(withoutSize(m_app->params()), record);
    // Moved, the slider's position replaces it.
    const int moved = shown == control->maximum() ? shown - 1 : shown + 1;
    // setValue emits valueChanged, so the binding stores the new position as a user drag would.
    control->setValue(moved);
    expectation.change(record, moved);
    QCOMPARE(withoutSize(m_app->params()), record);
}

void ProgramTest::loadedEffectsShowInTheControls()
{
    SceneParams record;
    record.outlineWidth = 7;
    record.outlineColor = 0x00FF00;
    record.shadowOffsetX = -12;
    record.shadowOffsetY = 60; // beyond the range: shown at its end, kept in the record
    record.shadowBlur = 3;
    record.shadowColor = 0x0000FF;
    record.shadowOpacity = 45;
    record.reflectionSoftening = 9;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("effekte.lvx"));
    // The file is read back directly before the program opens it, so a failure here points at the
    // file and not at the display.
    QVERIFY(saveSettings(path.toStdString(), record));
    SceneParams readBack;
    QVERIFY(loadSettings(path.toStdString(), readBack));
    QCOMPARE(readBack.outlineWidth, record.outlineWidth);
    QCOMPARE(readBack.shadowOffsetY, record.shadowOffsetY);

    QVERIFY(m_app->openSettingsFile(path));
    // The record keeps 60, while the slider shows its end of 50.
    QCOMPARE(m_app->params().shadowOffsetY, 60);
    QCOMPARE(control()->editField(63)->text(), QStringLiteral("00FF00"));
    QCOMPARE(control()->editField(73)->text(), QStringLiteral("0000FF"));
    QCOMPARE(control()->slider(67)->value(), 7);
    QCOMPARE(control()->slider(77)->value(), 45);
    QCOMPARE(control()->slider(84)->value(), -12);
    QCOMPARE(control()->slider(86)->value(), 50);
    QCOMPARE(control()->slider(88)->value(), 3);
    QCOMPARE(control()->slider(96)->value(), 9);
}

void ProgramTest::typographyControlsHoldFileValuesToTheirRange_data()
{
    // A value a settings file brings (a cut file too), what the control shows (as
    // shownValue counts: an index, tenths, a number, checked), until the control moves.
    QTest::addColumn<int>("number");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("shown");
    // Indices outside the choice's items show as 1, centred.
    QTest::newRow("alignment beyond the items: centred") << 104 << 7.0 << 1;
    QTest::newRow("alignment negative: centred") << 104 << -1.0 << 1;
    QTest::newRow("alignment right") << 104 << 2.0 << 2;
    // Line spacing is held to its range in tenths: 0 and -infinity show 5 (0.5), 4.5 shows 30, and
    // NaN shows 10 (1.0).
    QTest::newRow("line spacing 0") << 106 << 0.0 << 5;
    QTest::newRow("line spacing above") << 106 << 4.5 << 30;
    QTest::newRow("line spacing not a number: 1") << 106 << std::numeric_limits<double>::quiet_NaN() << 10;
    QTest::newRow("line spacing infinite") << 106 << -std::numeric_limits<double>::infinity() << 5;
    QTest::newRow("line spacing in range") << 106 << 1.5 << 15;
    // Letter spacing is held between -100 and 500.
    QTest::newRow("letter spacing above") << 108 << 9999.0 << 500;
    QTest::newRow("letter spacing lowest") << 108 << double(std::numeric_limits<std::int32_t>::min()) << -100;
    QTest::newRow("letter spacing in range") << 108 << -25.0 << -25;
    // Any non-zero kerning shows checked.
    QTest::newRow("kerning 5: on") << 109 << 5.0 << 1;
    QTest::newRow("kerning off") << 109 << 0.0 << 0;
}

void ProgramTest::typographyControlsHoldFileValuesToTheirRange()
{
    QFETCH(int, number);
    QFETCH(double, stored);
    QFETCH(int, shown);
    // Writes the row's double into the record field the control binds, cast to that field's type;
    // only line spacing takes the NaN and infinite rows.
    const auto store = [number, stored](SceneParams& p) {
        switch (number) {
        case 104:
            p.textAlignment = static_cast<std::int32_t>(stored);
            break;
        case 106:
            p.lineSpacing = static_cast<float>(stored);
            break;
        case 108:
            p.letterSpacing = static_cast<std::int32_t>(stored);
            break;
        case 109:
            p.kerning = static_cast<std::int32_t>(stored);
            break;
        }
    };
    SceneParams record = withoutSize(m_app->params());
    store(record);
    store(m_app->params());
    m_app->refreshControls();
    QCOMPARE(shownValue(control(), number), shown);
    // Showing it is no change: the record keeps the stored value, also through events of
    // other controls.
    QCOMPARE(withoutSize(m_app->params()), record);
    m_app->controlEvent(33);
    m_app->controlEvent(47);
    QCOMPARE(withoutSize(m_app->params()), record);
    // Moved, the control's value replaces it.
    const ControlEntry& entry = *controlEntry(number);
    // The choice's last index is 2 and a check box's is 1; spin boxes take their maximum from the
    // control table.
    const int highest = number == 104 ? 2 : number == 109 ? 1 : entry.maximum;
    // For line spacing shown at its top of 30, the move goes to 29, which the table stores as 2.9.
    const int moved = shown == highest ? shown - 1 : shown + 1;
    setValue(control(), number, moved);
    bindingCase(number)->change(record, moved);
    QCOMPARE(withoutSize(m_app->params()), record);
}

void ProgramTest::loadedTypographyShowsInTheControls()
{
    SceneParams record;
    record.textAlignment = 0;
    record.lineSpacing = 0.2f; // below the range: shown at its end, kept in the record
    record.letterSpacing = 120;
    record.kerning = 1;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("typografie.lvx"));
    QVERIFY(saveSettings(path.toStdString(), record));

    // The four typography controls' texts, with the check state as "0" or "1".
    const auto shown = [this] {
        return QStringList { control()->choice(104)->currentText(), control()->decimalSpinBox(106)->text(),
            control()->spinBox(108)->text(), QString::number(control()->checkBox(109)->isChecked()) };
    };
    const QStringList atStart = shown();
    QCOMPARE(atStart, (QStringList { "zentriert", QString::fromUtf8("1,0\u00D7"), QString::fromUtf8("0 \u2030"), "0" }));
    QVERIFY(m_app->openSettingsFile(path));
    QCOMPARE(m_app->params().lineSpacing, 0.2f);
    // Line spacing 0.2 shows at the lowest end, "0,5×".
    const QStringList loaded { "links", QString::fromUtf8("0,5\u00D7"), QString::fromUtf8("120 \u2030"), "1" };
    QCOMPARE(shown(), loaded);
    // Undo and redo of the load show either record.
    control()->undoItem()->trigger();
    QCOMPARE(shown(), atStart);
    control()->redoItem()->trigger();
    QCOMPARE(shown(), loaded);
    // After redo the record holds 0.2 again, not the 0.5 that was shown.
    QCOMPARE(m_app->params().lineSpacing, 0.2f);
}

void ProgramTest::linesTypedShowAsLinesInThePreview()
{
    // Bands of rows with ink (a pixel unlike the background of its row, which the gradient
    // paints in one colour) in the frame the preview presents for `text`.
    m_app->previewWindow()->resize(800, 400);
    QTRY_COMPARE(m_app->params().height, 400);
    const auto inkBands = [this](const std::string& text) {
        // Waits up to 20 s until the presented frame is this exact text at height 400, no
        // presentation is waiting, and every finished frame's report has been taken; otherwise -1
        // makes the caller's check fail.
        const bool presented = QTest::qWaitFor([&] {
            return m_app->presentedParams().text == text && m_app->presentedParams().height == 400
                && !m_app->presentationWaiting() && m_app->reportTaken() == m_app->worker().finishedFrameCount();
        }, 20000);
        if (!presented)
            return -1;
        const Layer& surface = m_app->surface().raster();
        // A pixel counts as ink when any channel differs by more than 24 from the row's first
        // pixel; each row's background is one colour, so column 0 serves as the reference.
        const auto differs = [](PackedColor a, PackedColor b) {
            return std::abs(redOf(a) - redOf(b)) > 24 || std::abs(greenOf(a) - greenOf(b)) > 24
                || std::abs(blueOf(a) - blueOf(b)) > 24;
        };
        // A band starts at each inked row that follows a row without ink.
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < 400; ++y) {
            bool ink = false;
            for (int x = 0; x < 800 && !ink; ++x)
                ink = differs(surface.pixel(x, y), surface.pixel(0, y));
            if (ink && !inBand)
                ++bands;
            inBand = ink;
        }
        return bands;
    };

    control()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(control()));
    control()->tabControl()->setCurrentIndex(2);
    TextEditor* editor = control()->textEditor(33);
    clearAndType(editor, QStringLiteral("SUMMERSALE"));
    QCOMPARE(m_app->params().text, std::string("SUMMERSALE"));
    const int oneLine = inkBands("SUMMERSALE");
    QVERIFY(oneLine >= 1);

    clearAndType(editor, QStringLiteral("SUMMER"));
    // Return puts a line break into the editor, so the record gets "SUMMER\nSALE".
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("SALE"));
    QCOMPARE(m_app->params().text, std::string("SUMMER\nSALE"));
    // The first line stands apart above the second, which stands where the one line stood.
    QCOMPARE(inkBands("SUMMER\nSALE"), oneLine + 1);
}

void ProgramTest::refreshControlsSizesThePreview_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Two cases are resolved against the screen at run time, because screens differ.
    QTest::addColumn<QSize>("expected"); // -1: the screen's side
    QTest::newRow("plain") << 640 << 300 << QSize(640, 300);
    QTest::newRow("small") << 1 << 1 << QSize(1, 1);
    // A side of zero or below leaves that side of the window as it was: 800 wide and 200 high at
    // start.
    QTest::newRow("zero width keeps the width") << 0 << 300 << QSize(800, 300);
    QTest::newRow("negative sides keep the size") << -5 << -1 << QSize(800, 200);
    // Sides larger than the screen are held to the screen's side.
    QTest::newRow("too wide for the screen") << 100000 << 150 << QSize(-1, 150);
    QTest::newRow("too high for the screen") << 300 << std::numeric_limits<int>::max() << QSize(300, -1);
}

void ProgramTest::refreshControlsSizesThePreview()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    const QSize screen = m_app->screenSize();
    if (expected.width() < 0)
        expected.setWidth(screen.width());
    if (expected.height() < 0)
        expected.setHeight(screen.height());

    m_app->params().width = width;
    m_app->params().height = height;
    // Resizing must not move the window.
    const QPoint position = m_app->previewWindow()->pos();
    m_app->refreshControls();
    QCOMPARE(m_app->previewWindow()->size(), expected);
    QCOMPARE(m_app->previewWindow()->pos(), position);
    // The next render reads the size the window really has.
    m_app->requestRender();
    QCOMPARE(QSize(m_app->params().width, m_app->params().height), expected);
}

void ProgramTest::hexFieldsSetTheirColour_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint32>("expected");
    // Red is the record's lowest byte. Blanks and letters outside hex are skipped ("1 2" gives
    // 0x102, "G1" gives 1), an empty field gives 0, and beyond eight digits only the last eight
    // count, so "123456789" gives 0x23456789.
    QTest::newRow("FF is pure red") << 3 << "FF" << 0x0000FFu;
    QTest::newRow("FF0000 is pure blue") << 3 << "FF0000" << 0xFF0000u;
    QTest::newRow("typed lower case reads as upper case") << 3 << "ff" << 0x0000FFu;
    QTest::newRow("blank") << 3 << "1 2" << 0x102u;
    QTest::newRow("number sign") << 3 << "#FF" << 0xFFu;
    QTest::newRow("G1") << 13 << "G1" << 0x1u;
    QTest::newRow("empty") << 13 << "" << 0x0u;
    QTest::newRow("seven digits") << 13 << "1000000" << 0x1000000u;
    QTest::newRow("nine digits") << 43 << "123456789" << 0x23456789u;
    QTest::newRow("eight F") << 43 << "FFFFFFFF" << 0xFFFFFFFFu;
    QTest::newRow("outline FF is pure red") << 63 << "FF" << 0x0000FFu;
    QTest::newRow("shadow number sign") << 73 << "#80" << 0x80u;
    // Six plain digits keep the colour word's order; with "#" they are web notation.
    QTest::newRow("0000FF is pure red") << 13 << "0000FF" << 0x0000FFu;
    // "#" with six or three digits reads as web RGB and is turned round: "#f80" widens to ff8800
    // and is stored as 0x0088FF. "#" with other counts, such as "#FF" or "#FF00", reads as plain
    // hex.
    QTest::newRow("#FF0000 is pure red") << 3 << "#FF0000" << 0x0000FFu;
    QTest::newRow("#f80 is orange") << 43 << "#f80" << 0x0088FFu;
    QTest::newRow("#ff8000 as the colour chooser writes it") << 73 << "#ff8000" << 0x0080FFu;
    QTest::newRow("#FF00 is no web colour") << 63 << "#FF00" << 0xFF00u;
}

void ProgramTest::hexFieldsSetTheirColour()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(quint32, expected);
    // Typing goes through key events, so the field's own binding does the storing.
    clearAndType(control()->editField(field), typed);
    QCOMPARE(colourOfField(m_app->params(), field), expected);
}

void ProgramTest::textFieldSetsTheText()
{
    TextEditor* field = control()->textEditor(33);
    clearAndType(field, "Glas");
    QCOMPARE(m_app->params().text, std::string("Glas"));
    // Inserted in one step, the euro sign and the CJK character reach the record as UTF-8 bytes.
    field->insertText(QString::fromUtf8("  \u20AC\u4E2D"));
    QCOMPARE(m_app->params().text, std::string("Glas  \u20AC\u4E2D")); // blanks and every character kept
    // An empty editor stores an empty text.
    clearAndType(field, "");
    QCOMPARE(m_app->params().text, std::string());
}

void ProgramTest::bindingTableNamesTheBoundControlsInRefreshOrder()
{
    QList<int> bound;
    QList<int> refreshed;
    // Colour, font and picture buttons are left out of the second list because refreshControls
    // writes fields, sliders and typography controls only; a button's result shows in its field.
    for (const ControlBinding& binding : kControlBindings) {
        bound << binding.control;
        if (binding.kind != BindingKind::ColorButton && binding.kind != BindingKind::FontButton
            && binding.kind != BindingKind::PictureButton)
            refreshed << binding.control;
    }
    // Only the set of numbers is compared here; the table's order is checked by the second
    // comparison.
    std::sort(bound.begin(), bound.end());
    QCOMPARE(bound,
        (QList<int> { 3, 5, 13, 15, 23, 24, 33, 34, 36, 43, 45, 47, 48, 56, 63, 65, 67, 73, 75, 77, 84, 86, 88, 96,
            104, 106, 108, 109 }));
    // After sizing the preview, refreshControls writes the controls in this order.
    QCOMPARE(refreshed,
        (QList<int> { 33, 3, 13, 23, 36, 43, 56, 47, 48, 63, 67, 73, 77, 84, 86, 88, 96, 104, 106, 108, 109 }));
}

void ProgramTest::everyBindingRoundTripsThroughItsControl_data()
{
    QTest::addColumn<int>("number");
    // One row per binding, named by its control number.
    for (const ControlBinding& binding : kControlBindings)
        QTest::addRow("%d", int(binding.control)) << int(binding.control);
}

void ProgramTest::everyBindingRoundTripsThroughItsControl()
{
    QFETCH(int, number);
    // Every row comes from kControlBindings, so the binding exists.
    const ControlBinding& binding = *controlBinding(number);
    const BindingCase* expectation = bindingCase(number);
    QVERIFY2(expectation, "no expectation written down for this control");
    QWidget* widget = control()->control(number);
    QVERIFY(widget);
    // The page that holds the control becomes the current tab, so the control is shown.
    control()->tabControl()->setCurrentWidget(widget->parentWidget());
    SceneParams& params = m_app->params();
    // The whole record is compared: the control changes its own field and no other.
    SceneParams expected = withoutSize(params);
    // Every branch ends by checking this count grew.
    const std::uint64_t requestsBefore = m_app->renderRequestCount();

    switch (binding.kind) {
    case BindingKind::HexColor:
    case BindingKind::Text: {
        if (TextEditor* editor = control()->textEditor(number)) {
            clearAndType(editor, QString::fromUtf8(expectation->input));
        } else {
            QLineEdit* field = control()->editField(number);
            QVERIFY(field);
            clearAndType(field, QString::fromUtf8(expectation->input));
        }
        // Typed fields ignore the position argument, so 0 stands for it.
        expectation->change(expected, 0);
        QCOMPARE(withoutSize(params), expected);
        // A prepared record, shown by refreshControls, checks the field's formatting on its own.
        expectation->prepare(params);
        m_app->refreshControls();
        QCOMPARE(shownText(control(), number), QString::fromUtf8(expectation->shown));
        break;
    }
    case BindingKind::Choice:
    case BindingKind::WholeSpin:
    case BindingKind::DecimalSpin:
    case BindingKind::Check: {
        // Every value: a change stores it, refreshControls shows it again.
        const ControlEntry& entry = *controlEntry(number);
        const bool spin = binding.kind == BindingKind::WholeSpin || binding.kind == BindingKind::DecimalSpin;
        const int lowest = spin ? entry.minimum : 0;
        int highest = spin ? entry.maximum : 1;
        if (binding.kind == BindingKind::Choice)
            highest = static_cast<int>(entry.choices.size()) - 1;
        for (int value = lowest; value <= highest; ++value) {
            // The widget first moves to a different value, so setting `value` is a real change and
            // emits its signal; setting the value already held would emit nothing.
            setValue(control(), number, value == lowest ? lowest + 1 : lowest);
            setValue(control(), number, value);
            SceneParams atValue = expected;
            expectation->change(atValue, value);
            QVERIFY2(withoutSize(params) == atValue,
                qPrintable(QStringLiteral("value %1 stored another record").arg(value)));
            {
                const QSignalBlocker quiet(widget);
                setValue(control(), number, value == lowest ? lowest + 1 : lowest);
            }
            m_app->refreshControls();
            QVERIFY2(shownValue(control(), number) == value,
                qPrintable(QStringLiteral("value %1 came back as %2").arg(value).arg(shownValue(control(), number))));
        }
        break;
    }
    // The dialog answers with kChosenColor; the record gets 0x563412 and the field shows "563412".
    case BindingKind::ColorButton: {
        whenModal<QColorDialog>([](QColorDialog* dialog) {
            dialog->setCurrentColor(kChosenColor);
            dialog->accept();
        });
        QTest::mouseClick(widget, Qt::LeftButton);
        expectation->change(expected, 0);
        QCOMPARE(withoutSize(params), expected);
        QCOMPARE(control()->editField(expectation->shownIn)->text(), QStringLiteral("563412"));
        break;
    }
    case BindingKind::PictureButton: {
        // Through Qt's own chooser: the file is picked by name in its folder.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString picture = folder.filePath(QStringLiteral("glas.png"));
        // The file holds no image; the chooser only needs the file to exist.
        QVERIFY(lumivex::testing::writeAll(picture, "kein Bild")); // the chooser wants a file that exists
        const std::uint64_t requests = m_app->renderRequestCount();
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDirectory(folder.path());
            // Qt's widget-based file dialog names its file-name line edit "fileNameEdit"; the name
            // is entered there as a user would type it.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("glas.png"));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(widget, Qt::LeftButton);
        expected.backgroundImagePath = picture.toStdString();
        QCOMPARE(withoutSize(params), expected);
        QCOMPARE(control()->editField(expectation->shownIn)->text(), picture);
        // One accepted choice leads to exactly one render request.
        QCOMPARE(m_app->renderRequestCount(), requests + 1); // one change, one render
        break;
    }
    case BindingKind::FontButton: {
        whenModal<QFontDialog>([](QFontDialog* dialog) {
            // Lato Bold at 30 points, the font the table's case for control 34 stores.
            QFont font(QStringLiteral("Lato"), 30);
            font.setStyleName(QStringLiteral("Bold"));
            dialog->setCurrentFont(font);
            dialog->accept();
        });
        QTest::mouseClick(widget, Qt::LeftButton);
        expectation->change(expected, 0);
        QCOMPARE(withoutSize(params), expected);
        break;
    }
    case BindingKind::Slider:
    case BindingKind::WholeSlider: {
        // Every position: a movement stores the value, refreshControls shows the position.
        QSlider* slider = control()->slider(number);
        QVERIFY(slider);
        for (int position = slider->minimum(); position <= slider->maximum(); ++position) {
            // The slider first moves to another position, so the next setValue emits valueChanged.
            slider->setValue(position == 0 ? 1 : 0);
            slider->setValue(position); // a movement: the binding stores the value
            SceneParams atPosition = expected;
            expectation->change(atPosition, position);
            QVERIFY2(withoutSize(params) == atPosition,
                qPrintable(QStringLiteral("position %1 stored another record").arg(position)));
            {
                // The slider moves away silently, so refreshControls must restore the position
                // from the record.
                const QSignalBlocker quiet(slider);
                slider->setValue(position == 0 ? 7 : 0);
            }
            m_app->refreshControls();
            QVERIFY2(slider->value() == position,
                qPrintable(QStringLiteral("position %1 came back as %2").arg(position).arg(slider->value())));
        }
        break;
    }
    }
    // Every change asked for a render of it.
    QVERIFY(m_app->renderRequestCount() > requestsBefore);
}

void ProgramTest::everyControlEventRequestsARender_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changesRecord");
    // Events that change nothing in the record (tab changes, swatch clicks, focus, cancelled
    // choosers) still ask for a render.
    QTest::newRow("tab change") << 1 << "tab" << false;
    QTest::newRow("tab row click") << 1 << "tabclick" << false;
    QTest::newRow("swatch 4 click") << 4 << "click" << false;
    QTest::newRow("swatch 14 right click") << 14 << "rightclick" << false;
    QTest::newRow("swatch 44 double click") << 44 << "doubleclick" << false;
    QTest::newRow("background image field") << 23 << "type" << true;
    QTest::newRow("cancelled picture chooser") << 24 << "cancel" << false;
    QTest::newRow("hex field focus") << 3 << "focus" << false;
    QTest::newRow("hex field typing") << 13 << "type" << true;
    QTest::newRow("text field typing") << 33 << "type" << true;
    QTest::newRow("slider key") << 47 << "key" << true;
    QTest::newRow("cancelled colour chooser") << 45 << "cancel" << false;
    QTest::newRow("cancelled font chooser") << 34 << "cancel" << false;
    QTest::newRow("effect swatch click") << 74 << "click" << false;
    QTest::newRow("effect hex field typing") << 63 << "type" << true;
    QTest::newRow("effect slider key") << 84 << "key" << true;
    QTest::newRow("cancelled effect colour chooser") << 75 << "cancel" << false;
    QTest::newRow("alignment key") << 104 << "down" << true;
    QTest::newRow("line spacing key") << 106 << "up" << true;
    QTest::newRow("letter spacing key") << 108 << "up" << true;
    QTest::newRow("kerning click") << 109 << "click" << true;
}

void ProgramTest::everyControlEventRequestsARender()
{
    QFETCH(int, number);
    QFETCH(QString, action);
    QFETCH(bool, changesRecord);
    control()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(control()));
    QWidget* widget = control()->control(number);
    // Control 1 is the tab widget itself, which lives on no page.
    if (number != 1)
        control()->tabControl()->setCurrentWidget(widget->parentWidget());
    const SceneParams before = withoutSize(m_app->params());
    const std::uint64_t requests = m_app->renderRequestCount();

    if (action == "tab") {
        control()->tabControl()->setCurrentIndex(1);
    } else if (action == "tabclick") {
        // The signal is emitted directly, as a click on the tab row would emit it.
        emit control()->tabControl()->tabBarClicked(0);
    } else if (action == "click") {
        QTest::mouseClick(widget, Qt::LeftButton);
    } else if (action == "rightclick") {
        QTest::mouseClick(widget, Qt::RightButton);
    } else if (action == "doubleclick") {
        QTest::mouseDClick(widget, Qt::LeftButton);
    } else if (action == "type") {
        // An "A" typed after the field's text changes what it stores.
        QTest::keyClicks(widget, "A");
    } else if (action == "focus") {
        widget->setFocus();
    } else if (action == "key") {
        // Home moves a slider to its minimum, so brightness goes from 60 to 0 and offset x from 6
        // to -50.
        QTest::keyClick(widget, Qt::Key_Home);
    } else if (action == "down") {
        // Down moves the alignment choice from index 1 to 2; Up steps a spin box by one.
        QTest::keyClick(widget, Qt::Key_Down);
    } else if (action == "up") {
        QTest::keyClick(widget, Qt::Key_Up);
    } else if (action == "cancel") {
        // Each chooser type is rejected by its own handler; a colour button is the default.
        if (number == 34)
            whenModal<QFontDialog>([](QFontDialog* dialog) { dialog->reject(); });
        else if (number == 24)
            whenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
        else
            whenModal<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
        // The handler is registered before the click, because the click opens the modal dialog and
        // only returns once it has closed.
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    QVERIFY(m_app->renderRequestCount() > requests);
    // Whether the record changed must match the row.
    QCOMPARE(withoutSize(m_app->params()) != before, changesRecord);
}

void ProgramTest::colourChooserAccepted_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("field");
    // The field's colour before the choice; the chooser must open on it.
    QTest::addColumn<QColor>("initial");
    QTest::addColumn<QColor>("chosen");
    QTest::addColumn<QString>("shown");
    // Chosen red (255, 0, 0) packs to 0x0000FF and shows "0000FF".
    QTest::newRow("5 red") << 5 << 3 << QColor(0xF0, 0xF0, 0xF0) << QColor(255, 0, 0) << "0000FF";
    QTest::newRow("15 blue") << 15 << 13 << QColor(0x70, 0x70, 0x70) << QColor(0, 0, 255) << "FF0000";
    QTest::newRow("45 mixed") << 45 << 43 << QColor(0x90, 0x20, 0x20) << QColor(0x12, 0x34, 0x56) << "563412";
    QTest::newRow("65 outline") << 65 << 63 << QColor(0xFF, 0xFF, 0xFF) << QColor(0x12, 0x34, 0x56) << "563412";
    QTest::newRow("75 shadow") << 75 << 73 << QColor(0, 0, 0) << QColor(255, 0, 0) << "0000FF";
}

void ProgramTest::colourChooserAccepted()
{
    QFETCH(int, button);
    QFETCH(int, field);
    QFETCH(QColor, initial);
    QFETCH(QColor, chosen);
    QFETCH(QString, shown);
    control()->tabControl()->setCurrentWidget(control()->control(button)->parentWidget());

    // Without this flag a dialog that never opened would pass every check made inside the handler.
    bool seen = false;
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        seen = true;
        QCOMPARE(dialog->currentColor(), initial);
        // The first custom colour slot also holds the opening colour.
        QCOMPARE(QColorDialog::customColor(0), initial);
        // The widget-based dialog is needed, because whenModal reaches the dialog as a Qt widget.
        QVERIFY(dialog->testOption(QColorDialog::DontUseNativeDialog));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        dialog->setCurrentColor(chosen);
        dialog->accept();
    });
    QTest::mouseClick(control()->control(button), Qt::LeftButton);
    QVERIFY(seen);
    // After a choice every field shows six digits, while the same value typed into a background
    // field shows unpadded.
    QCOMPARE(control()->editField(field)->text(), shown); // six digits, also for the background
    QCOMPARE(colourOfField(m_app->params(), field), packColor(chosen.red(), chosen.green(), chosen.blue()));
}

void ProgramTest::colourChooserCancelledChangesNothing()
{
    control()->tabControl()->setCurrentIndex(0);
    const SceneParams before = withoutSize(m_app->params());
    whenModal<QColorDialog>([](QColorDialog* dialog) {
        dialog->setCurrentColor(Qt::red);
        dialog->reject();
    });
    // Bottom background's button; the field and record must keep 0x707070.
    QTest::mouseClick(control()->control(15), Qt::LeftButton);
    QCOMPARE(withoutSize(m_app->params()), before);
    QCOMPARE(control()->editField(13)->text(), QStringLiteral("707070"));
}

void ProgramTest::colourChooserOpensBlackForMinusOne()
{
    control()->tabControl()->setCurrentIndex(2);
    // Eight F's store 0xFFFFFFFF, which is -1 when read as a signed 32-bit number.
    clearAndType(control()->editField(43), "FFFFFFFF");
    QCOMPARE(m_app->params().textColor, 0xFFFFFFFFu);
    QColor opened;
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        opened = dialog->currentColor();
        dialog->reject();
    });
    QTest::mouseClick(control()->control(45), Qt::LeftButton);
    // A colour beyond 24 bits opens the chooser on black.
    QCOMPARE(opened, QColor(Qt::black));
    QCOMPARE(m_app->params().textColor, 0xFFFFFFFFu);
    // Rejecting leaves both the record and the field's eight digits untouched.
    QCOMPARE(control()->editField(43)->text(), QStringLiteral("FFFFFFFF"));
}

void ProgramTest::customColoursStayForTheRun()
{
    const QColor defined(0x11, 0xAA, 0x33);
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        // Set while the dialog is open, as a user defining a custom colour would.
        QColorDialog::setCustomColor(3, defined); // the user defines a custom colour
        dialog->reject();
    });
    QTest::mouseClick(control()->control(5), Qt::LeftButton);
    // The program keeps the custom colours after the dialog closes.
    QCOMPARE(m_app->customColors()[3], defined);

    QColor third, first;
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        third = QColorDialog::customColor(3);
        first = QColorDialog::customColor(0);
        dialog->accept();
    });
    QTest::mouseClick(control()->control(15), Qt::LeftButton);
    QCOMPARE(third, defined);
    // Slot 0 is overwritten with the opening colour each time a chooser opens; slot 3 survives.
    QCOMPARE(first, QColor(0x70, 0x70, 0x70)); // the first is this chooser's initial colour
    QCOMPARE(m_app->customColors()[0], QColor(0x70, 0x70, 0x70));
    // Slots that were never defined stay black.
    for (int i : { 1, 2, 4, 15 })
        QCOMPARE(m_app->customColors()[static_cast<std::size_t>(i)], QColor(Qt::black));
}

void ProgramTest::fontChooserAccepted_data()
{
    QTest::addColumn<QString>("styleName");
    QTest::addColumn<QString>("faceName");
    QTest::addColumn<int>("style");
    // Style bits in the record: 0x100 bold, 0x200 italic, 0x300 both.
    QTest::newRow("regular") << "Regular" << "Lato" << 0;
    QTest::newRow("bold") << "Bold" << "Lato" << 0x100;
    QTest::newRow("italic") << "Italic" << "Lato" << 0x200;
    QTest::newRow("bold italic") << "Bold Italic" << "Lato" << 0x300;
    // A cut of its own keeps its name, or the render would take Lato Bold.
    QTest::newRow("semibold counts as bold") << "Semibold" << "Lato Semibold" << 0x100;
    QTest::newRow("black italic") << "Black Italic" << "Lato Black" << 0x300;
}

void ProgramTest::fontChooserAccepted()
{
    QFETCH(QString, styleName);
    QFETCH(QString, faceName);
    QFETCH(int, style);
    control()->tabControl()->setCurrentIndex(2);
    // The chooser opens on the face the record renders with, here bold oblique.
    m_app->params().fontName = "DejaVu Sans";
    m_app->params().fontSize = 12;
    m_app->params().fontStyle = 0x300;

    QFont opened;
    whenModal<QFontDialog>([&](QFontDialog* dialog) {
        opened = dialog->currentFont();
        QVERIFY(dialog->testOption(QFontDialog::DontUseNativeDialog));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        // The user picks Lato in a style at 30 points.
        QFont font(QStringLiteral("Lato"), 30);
        font.setStyleName(styleName);
        dialog->setCurrentFont(font);
        dialog->accept();
    });
    QTest::mouseClick(control()->control(34), Qt::LeftButton);
    QCOMPARE(opened.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(opened.pointSize(), 12);
    // Style 0x300 opens the chooser with bold and italic set.
    QVERIFY(opened.bold());
    QVERIFY(opened.italic());
    QCOMPARE(m_app->params().fontName, faceName.toStdString());
    QCOMPARE(m_app->params().fontSize, 30);
    QCOMPARE(m_app->params().fontStyle, style);
}

void ProgramTest::fontChooserCancelledChangesNothing()
{
    control()->tabControl()->setCurrentIndex(2);
    const SceneParams before = withoutSize(m_app->params());
    whenModal<QFontDialog>([](QFontDialog* dialog) {
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 50, QFont::Bold));
        dialog->reject();
    });
    QTest::mouseClick(control()->control(34), Qt::LeftButton);
    QCOMPARE(withoutSize(m_app->params()), before);
}

void ProgramTest::chosenFontMapsToTheRecord_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("style");
    // Builds a Lato font with only the attributes a row varies.
    const auto make = [](double points, QFont::Weight weight, bool italic, bool underline, bool strikeOut) {
        QFont font(QStringLiteral("Lato"));
        font.setPointSizeF(points);
        font.setWeight(weight);
        font.setItalic(italic);
        font.setUnderline(underline);
        font.setStrikeOut(strikeOut);
        return font;
    };
    // Fractional points are cut toward zero: 10.5 stores 10.
    QTest::newRow("half points are cut") << make(10.5, QFont::Normal, false, false, false) << 10 << 0;
    // DemiBold and heavier set the bold bit; Medium does not.
    QTest::newRow("demi bold counts as bold") << make(30, QFont::DemiBold, false, false, false) << 30 << 0x100;
    QTest::newRow("medium is not bold") << make(30, QFont::Medium, false, false, false) << 30 << 0;
    QTest::newRow("black italic") << make(8, QFont::Black, true, false, false) << 8 << 0x300;
    // Underline and strike-out together give 0xC.
    QTest::newRow("underline and strike-out") << make(12, QFont::Normal, false, true, true) << 12 << 0xC;
}

void ProgramTest::chosenFontMapsToTheRecord()
{
    QFETCH(QFont, font);
    QFETCH(int, size);
    QFETCH(int, style);
    SceneParams params;
    applyChosenFont(font, params);
    QCOMPARE(params.fontName, std::string("Lato"));
    QCOMPARE(params.fontSize, size);
    QCOMPARE(params.fontStyle, style);
}

void ProgramTest::fontChooserPresetsNoSizeForZero()
{
    SceneParams params;
    params.fontName = "Lato";
    params.fontSize = 0;
    params.fontStyle = 0x100;
    const QFont font = fontForChooser(params);
    QCOMPARE(font.family(), QStringLiteral("Lato"));
    // With size 0 the font's point size is left unresolved, so the chooser keeps its own default
    // size.
    QVERIFY(!(font.resolveMask() & QFont::SizeResolved));
    QVERIFY(font.bold()); // the face the record renders with
    params.fontSize = 30;
    // A real size is passed through as the point size.
    QCOMPARE(fontForChooser(params).pointSize(), 30);
}

void ProgramTest::fontChooserOpensOnTheRenderedFace_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("fontStyle");
    // A positive value changes only the point size before accepting.
    QTest::addColumn<int>("newSize"); // 0: the user changes nothing
    QTest::addColumn<bool>("heavy");  // the chooser opens bold
    QTest::addColumn<bool>("italic");
    QTest::newRow("default, unchanged") << "Arial Black" << 0 << 0 << true << false;
    QTest::newRow("default, only the size") << "Arial Black" << 0 << 72 << true << false;
    QTest::newRow("installed family") << "Lato" << 0 << 0 << false << false;
    QTest::newRow("installed family, bold") << "Lato" << 0x100 << 48 << true << false;
    QTest::newRow("installed family, italic") << "DejaVu Serif" << 0x200 << 0 << false << true;
    QTest::newRow("oblique first in its list, regular") << "DejaVu Sans" << 0 << 0 << false << false;
    QTest::newRow("oblique first in its list, bold italic") << "DejaVu Sans" << 0x300 << 0 << true << true;
    QTest::newRow("a cut of its own") << "Lato Black" << 0 << 12 << true << false;
    QTest::newRow("a light cut, italic") << "Lato Light" << 0x200 << 0 << false << true;
    QTest::newRow("a condensed cut, bold") << "DejaVu Sans Condensed" << 0x100 << 0 << true << false;
    QTest::newRow("a condensed cut, oblique") << "DejaVu Sans Condensed" << 0x200 << 0 << false << true;
    QTest::newRow("a condensed cut, oblique, sized") << "DejaVu Sans Condensed" << 0x200 << 20 << false << true;
    QTest::newRow("family not installed, bold") << "Nirgendwo Grotesk" << 0x100 << 0 << true << false;
}

void ProgramTest::fontChooserOpensOnTheRenderedFace()
{
    QFETCH(QString, fontName);
    QFETCH(int, fontStyle);
    QFETCH(int, newSize);
    QFETCH(bool, heavy);
    QFETCH(bool, italic);
    SceneParams& params = m_app->params();
    params.fontName = fontName.toStdString();
    params.fontSize = 30;
    params.fontStyle = fontStyle;
    // The file, face index and synthetic emboldening or slant the renderer would use before the
    // choice.
    const std::optional<FontFaceChoice> before = resolveFontFace(params.fontName, params.fontStyle);
    QVERIFY(before);

    QFont opened;
    whenModal<QFontDialog>([&](QFontDialog* dialog) {
        opened = dialog->currentFont();
        // The user changes only the point size of the font the chooser opened on.
        if (newSize > 0) {
            QFont font = opened;
            font.setPointSize(newSize);
            dialog->setCurrentFont(font);
        }
        dialog->accept();
    });
    control()->tabControl()->setCurrentIndex(2);
    QTest::mouseClick(control()->control(34), Qt::LeftButton);

    // The chooser opens on the family the renderer resolved, not on the stored name.
    QCOMPARE(opened.family(), QString::fromStdString(before->family));
    QCOMPARE(opened.bold(), heavy);
    QCOMPARE(opened.italic(), italic);
    QCOMPARE(opened.pointSize(), 30);
    const std::optional<FontFaceChoice> after = resolveFontFace(params.fontName, params.fontStyle);
    QVERIFY(after);
    // Accepting the chooser unchanged may rewrite the name and style, but they must resolve to the
    // same file and face.
    QVERIFY2(after->file == before->file && after->faceIndex == before->faceIndex,
        qPrintable(QStringLiteral("%1 / %2 -> %3 / %4: %5 became %6")
                       .arg(fontName)
                       .arg(fontStyle, 0, 16)
                       .arg(QString::fromStdString(params.fontName))
                       .arg(params.fontStyle, 0, 16)
                       .arg(QString::fromStdString(before->file), QString::fromStdString(after->file))));
    // The synthesised bold and slant stay the same.
    QCOMPARE(after->embolden, before->embolden);
    QCOMPARE(after->oblique, before->oblique);
    QCOMPARE(params.fontSize, newSize > 0 ? newSize : 30);
    // The chooser must not add underline or strike-out.
    QCOMPARE(params.fontStyle & (FontStyleUnderline | FontStyleStrikeOut), 0);
}

void ProgramTest::finishedFrameIsPresented()
{
    // Waits until the first finished frame has been presented.
    QTRY_VERIFY(m_app->presentedFrameCount() >= 1);
    const Layer& surface = m_app->surface().raster();
    // The top row of the gradient is backgroundTop itself; below the preview, black.
    QCOMPARE(surface.pixel(0, 0) & kChannelMask, 0xF0F0F0u);
    QCOMPARE(surface.pixel(799, 0) & kChannelMask, 0xF0F0F0u);
    // Rows below 200 exist only when the screen is taller than the preview.
    if (surface.height() > 200)
        QCOMPARE(surface.pixel(0, 200) & kChannelMask, 0u);
    // The window shows the surface 1:1.
    const QImage shown = m_app->previewWindow()->grab().toImage();
    QCOMPARE(shown.pixel(0, 0) & 0xFFFFFFu, qRgb(0xF0, 0xF0, 0xF0) & 0xFFFFFFu);
    const PackedColor middle = surface.pixel(400, 150);
    QCOMPARE(shown.pixel(400, 150) & 0xFFFFFFu,
        qRgb(redOf(middle), greenOf(middle), blueOf(middle)) & 0xFFFFFFu);
}

void ProgramTest::resizeRendersAtTheNewSize()
{
    QTRY_VERIFY(m_app->presentedFrameCount() >= 1);
    // The preview shrinks to 400x100; the next render must take up the new size.
    m_app->previewWindow()->resize(400, 100);
    QTRY_COMPARE(m_app->params().width, 400);
    const auto presentedSize = [this] {
        // The frame the worker finished last, with the record it was rendered from.
        const FinishedFrame finished = m_app->worker().finishedFrame();
        return QSize(finished.params.width, finished.params.height);
    };
    QTRY_COMPARE(presentedSize(), QSize(400, 100));
    const Layer& surface = m_app->surface().raster();
    // Column 500 lies beyond the new width and must turn black.
    QTRY_COMPARE(surface.pixel(500, 50) & kChannelMask, 0u); // beyond the new width: black
    QCOMPARE(surface.pixel(399, 0) & kChannelMask, 0xF0F0F0u);
}

void ProgramTest::framesArePresentedWhileInputGoesOn()
{
    QTRY_VERIFY(m_app->presentedFrameCount() >= 1);
    // A slider dragged without a pause: input arrives every few milliseconds, for as long
    // as it takes a slow machine to deliver a hundred steps and present three frames.
    QSlider* slider = control()->slider(47);
    QTimer drag;
    int step = 0;
    // Every 3 ms the slider moves through positions 1 to 100 and back to 0, so input never pauses.
    connect(&drag, &QTimer::timeout, this, [&] { slider->setValue(++step % 101); });
    drag.start(3);
    const std::uint64_t before = m_app->presentedFrameCount();
    QElapsedTimer clock;
    clock.start();
    // Up to 60 s for more than 100 steps and at least three presentations.
    QTRY_VERIFY_WITH_TIMEOUT(step > 100 && m_app->presentedFrameCount() - before >= 3, 60000);
    const qint64 elapsedMs = clock.elapsed();
    drag.stop();
    const std::uint64_t presented = m_app->presentedFrameCount() - before;
    // Never more than 61 presentations a second.
    QVERIFY2(presented <= static_cast<std::uint64_t>(elapsedMs * 61 / 1000 + 1),
        qPrintable(QStringLiteral("%1 frames presented in %2 ms").arg(presented).arg(elapsedMs)));
}

void ProgramTest::renderOutOfMemoryKeepsTheLastFrameAndIsToldOnce()
{
    // Renders fill the frame with backgroundTop; while `failing` is set, they run out of
    // memory instead.
    const auto failing = std::make_shared<std::atomic<bool>>(false);
    RenderWorker::Hooks hooks;
    // A successful render creates a frame of twice the record's size filled with backgroundTop; a
    // failing one releases the frame and reports failure.
    hooks.renderer = [failing](Layer& frame, const SceneParams& params) {
        if (failing->load()) {
            frame.release();
            return false;
        }
        frame.create(2 * params.width, 2 * params.height);
        frame.fillRect(0, 0, frame.width(), frame.height(), params.backgroundTop);
        return true;
    };
    // The default program goes first, so only one program exists when the seamed one is built.
    m_app.reset();
    // Seams whose dialogs answer through m_recordingDialogs, so messages are recorded instead of
    // shown.
    AppSeams seams = lumivex::testing::answeredBy(m_recordingDialogs);
    seams.renderHooks = hooks;
    m_app = std::make_unique<LumivexApp>(std::move(seams));
    const QStringList& errors = m_recordingDialogs.errors;
    const Layer& surface = m_app->surface().raster();
    // Waits for the first good frame, the default top colour F0F0F0.
    QTRY_COMPARE(surface.pixel(0, 0) & kChannelMask, 0xF0F0F0u);
    const std::uint64_t presented = m_app->presentedFrameCount();

    // A red background and a dragged slider, every render failing.
    // Until the last render's report has been presented and the box it may open has
    // been asked for: the worker idle and its last report taken in, no presentation
    // waiting for the pacing, and what the presentation posted delivered.
    const auto settle = [this] {
        QTRY_VERIFY(!m_app->worker().isRenderRunning()
            && m_app->reportTaken() == m_app->worker().finishedFrameCount());
        QTRY_VERIFY(!m_app->presentationWaiting());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    failing->store(true);
    // Typing "FF" makes two control events, and each render fails.
    clearAndType(control()->editField(3), "FF");
    QSlider* slider = control()->slider(47);
    // Six slider moves, each settled, give many failed renders.
    for (int position = 10; position < 16; ++position) {
        slider->setValue(position);
        settle();
    }
    // Many failures in a row lead to exactly one message.
    QTRY_COMPARE(errors.size(), 1);
    settle();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), QStringLiteral("Das Bild konnte nicht berechnet werden.\nNicht genügend Arbeitsspeicher."));
    // The failed renders presented nothing, and the surface keeps the last good frame.
    QCOMPARE(surface.pixel(0, 0) & kChannelMask, 0xF0F0F0u); // the last good frame stays
    QCOMPARE(m_app->presentedFrameCount(), presented);

    // Renders succeed again: the new frame shows, and a later failure is told again.
    failing->store(false);
    slider->setValue(30);
    // "FF" in field 3 stored red 0xFF, which now fills the frame.
    QTRY_COMPARE(surface.pixel(0, 0) & kChannelMask, 0x0000FFu);
    settle();
    // A successful render adds no message.
    QCOMPARE(errors.size(), 1);
    failing->store(true);
    slider->setValue(31);
    // A failure after a success is told again.
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(surface.pixel(0, 0) & kChannelMask, 0x0000FFu);
}

void ProgramTest::closingEitherWindowEndsTheLoop_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("PreviewWindow") << true;
    QTest::newRow("ControlWindow") << false;
}

void ProgramTest::closingEitherWindowEndsTheLoop()
{
    QFETCH(bool, preview);
    // The row decides which window is closed.
    QWidget* window = preview ? static_cast<QWidget*>(m_app->previewWindow()) : control();
    QEventLoop loop;
    connect(m_app.get(), &LumivexApp::closeRequested, &loop, [&loop] { loop.exit(0); });
    // The close runs only once loop.exec() has started the loop.
    QTimer::singleShot(0, window, [window] { window->close(); });
    // If closeRequested never arrives, the loop ends after 10 s with 1, and the comparison fails.
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
}

// Creates the Qt application the widgets need, then runs every test slot.
QTEST_MAIN(ProgramTest)
#include "tst_program.moc"
