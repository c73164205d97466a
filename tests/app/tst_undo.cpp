// The undo history of the scene record, the windows' titles with the open file and the
// modified marker, and the question before unsaved changes would be lost: driven through
// the real controls, menu shortcuts and the toolkit's own dialogs.

#include "AppTestSupport.h"

#include "app/ControlWindow.h"
#include "app/LumivexApp.h"
#include "app/PreviewWindow.h"
#include "app/TextEditor.h"

#include <QTextBlock>
#include "files/SettingsFile.h"

#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWindow>

#include <bit>
#include <functional>
#include <memory>

using namespace lumivex;
using lumivex::testing::whenModal;

namespace {

// The record as text, every float by its bits, so that a comparison is bit for bit and a
// failure shows what differs.
QString describe(const SceneParams& p, bool withSize)
{
    QString text = QStringLiteral("top %1 bottom %2 text '%3' color %4 up %5 down %6 font '%7' %8 %9 fade %10 "
                                  "elevation %11 picture '%12' outline %13 %14 shadow %15 %16 blur %17 color %18 "
                                  "opacity %19 softening %20 alignment %21 line spacing %22 letter spacing %23 "
                                  "kerning %24")
                       .arg(p.backgroundTop, 0, 16)
                       .arg(p.backgroundBottom, 0, 16)
                       .arg(QString::fromStdString(p.text))
                       .arg(p.textColor, 0, 16)
                       .arg(std::bit_cast<quint32>(p.brightnessUp), 0, 16)
                       .arg(std::bit_cast<quint32>(p.brightnessDown), 0, 16)
                       .arg(QString::fromStdString(p.fontName))
                       .arg(p.fontSize)
                       .arg(p.fontStyle, 0, 16)
                       .arg(std::bit_cast<quint32>(p.reflectionFadeStep), 0, 16)
                       .arg(std::bit_cast<quint32>(p.textElevation), 0, 16)
                       .arg(QString::fromStdString(p.backgroundImagePath))
                       .arg(p.outlineWidth)
                       .arg(p.outlineColor, 0, 16)
                       .arg(p.shadowOffsetX)
                       .arg(p.shadowOffsetY)
                       .arg(p.shadowBlur)
                       .arg(p.shadowColor, 0, 16)
                       .arg(p.shadowOpacity)
                       .arg(p.reflectionSoftening)
                       .arg(p.textAlignment)
                       .arg(std::bit_cast<quint32>(p.lineSpacing), 0, 16)
                       .arg(p.letterSpacing)
                       .arg(p.kerning);
    if (withSize)
        text += QStringLiteral(" size %1x%2").arg(p.width).arg(p.height);
    return text;
}

// What the controls show: the six fields' texts, the editor's text, the ten sliders'
// positions and the typography controls' values.
QStringList shownBy(const ControlWindow* window)
{
    QStringList shown;
    for (int field : { 3, 13, 23, 43, 63, 73 })
        shown << window->editField(field)->text();
    shown << window->textEditor(33)->text();
    for (int slider : { 36, 47, 48, 56, 67, 77, 84, 86, 88, 96 })
        shown << QString::number(window->slider(slider)->value());
    shown << window->choice(104)->currentText() << window->decimalSpinBox(106)->text()
          << window->spinBox(108)->text() << QString::number(window->checkBox(109)->isChecked());
    return shown;
}

QString shownTitle(const QWidget* window)
{
    return window->windowHandle()->title();
}

// A record unlike the defaults in every field, with float values no slider step gives.
SceneParams fileRecord()
{
    SceneParams p;
    p.width = 640;
    p.height = 300;
    p.backgroundTop = 0x102030;
    p.backgroundBottom = 0x405060;
    p.text = "Geladen";
    p.textColor = 0x0000FF;
    p.brightnessUp = 0.123456f;
    p.brightnessDown = 0.987654f;
    p.fontName = "DejaVu Sans";
    p.fontSize = 44;
    p.fontStyle = 0x200;
    p.reflectionFadeStep = 0.0123456f;
    p.textElevation = 1.23456f;
    p.backgroundImagePath = "bild.png";
    p.outlineWidth = 3;
    p.outlineColor = 0x00FF00;
    p.shadowOffsetX = -7;
    p.shadowOffsetY = 9;
    p.shadowBlur = 4;
    p.shadowColor = 0x202020;
    p.shadowOpacity = 55;
    p.reflectionSoftening = 6;
    p.textAlignment = 2;
    p.lineSpacing = 1.7f;
    p.letterSpacing = -40;
    p.kerning = 1;
    return p;
}

void clearAndType(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void clearAndType(TextEditor* editor, const QString& text)
{
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
}

// The keys go where the user's keyboard is: the widget with the focus, else the window.
void pressKeys(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

void undoByKeys(QWidget* window)
{
    pressKeys(window, Qt::Key_Z, Qt::ControlModifier);
}

void redoByKeys(QWidget* window)
{
    pressKeys(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
}

// Answers the question about unsaved changes with the button of that caption (Escape for
// "Abbrechen"), after checking its texts; `asked` receives the question.
void answerQuestion(const QString& caption, QString* asked = nullptr)
{
    whenModal<QMessageBox>([caption, asked](QMessageBox* box) {
        if (asked)
            *asked = box->text();
        QStringList captions;
        for (QAbstractButton* button : box->buttons())
            captions << button->text();
        captions.sort();
        QCOMPARE(captions, (QStringList { "Abbrechen", "Speichern", "Verwerfen" }));
        if (caption == QStringLiteral("Abbrechen")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text() == caption)
                button->click();
    });
}

// Answers the next file chooser with `name` in its folder; `then` runs before it closes
// (to wait for the chooser that follows it, not for this one).
void chooseFile(const QString& name, QFileDialog::AcceptMode mode, std::function<void()> then = {})
{
    whenModal<QFileDialog>([name, mode, then](QFileDialog* dialog) {
        QCOMPARE(dialog->acceptMode(), mode);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        if (then)
            then();
        static_cast<QDialog*>(dialog)->accept();
    });
}

} // namespace

class UndoTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyKindOfChangeIsOneStep_data();
    void everyKindOfChangeIsOneStep();
    void stepsOfOneControlMergeOnlyWithinOneEdit();
    void editsOfALongLineUndoAndRedo();
    void resizeIsNoStepAndNoChange();
    void titleAndMarkerFollowLoadChangeSaveAndUndo();
    void undoingALoadBringsBackTheFileBefore_data();
    void stepsShareTheTextsTheyDoNotChange();
    void historyIsBoundedByMemory();
    void undoingALoadBringsBackTheFileBefore();
    void questionBeforeCloseAndLoad_data();
    void questionBeforeCloseAndLoad();
    void questionNamesTheOpenFile();
    void saveThatDidNotHappenGoesNoFurther();
    void closeOfTheOtherWindowAsksWhileAChooserIsOpen();

private:
    ControlWindow* control() const { return m_app->controlWindow(); }
    QString inFolder(const QString& name) const { return m_folder->filePath(name); }
    // A closed chooser leaves no window active here, where no window manager activates one.
    void activateControlWindow()
    {
        control()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(control()));
    }
    void showPage(int number) { control()->tabControl()->setCurrentWidget(control()->control(number)->parentWidget()); }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previousCurrent;
    std::unique_ptr<LumivexApp> m_app;
};

void UndoTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_previousCurrent = QDir::currentPath();
    // The choosers open in the working folder.
    QDir::setCurrent(m_folder->path());
    m_app = std::make_unique<LumivexApp>();
    control()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(control()));
}

void UndoTest::cleanup()
{
    const int pending = lumivex::testing::dropPendingModalWatchers();
    m_app.reset();
    QDir::setCurrent(m_previousCurrent);
    m_folder.reset();
    QCOMPARE(pending, 0); // every expected dialog came
}

void UndoTest::everyKindOfChangeIsOneStep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number"); // the control changed
    QTest::newRow("hex field typed") << "hex" << 3;
    QTest::newRow("text field typed") << "text" << 33;
    QTest::newRow("picture field typed") << "picture" << 23;
    QTest::newRow("slider dragged") << "drag" << 47;
    QTest::newRow("slider stepped by keys") << "keys" << 48;
    QTest::newRow("colour chooser") << "colour" << 45;
    QTest::newRow("font chooser") << "font" << 34;
    QTest::newRow("picture chooser") << "browse" << 24;
    QTest::newRow("load") << "load" << 0;
    QTest::newRow("effect hex field typed") << "hex" << 73;
    QTest::newRow("effect slider dragged") << "drag" << 84;
    QTest::newRow("effect slider stepped by keys") << "keys" << 96;
    QTest::newRow("effect colour chooser") << "colour" << 65;
    QTest::newRow("text typed on two lines") << "lines" << 33;
    QTest::newRow("alignment chosen by a key") << "choice" << 104;
    QTest::newRow("line spacing stepped by keys") << "spinkeys" << 106;
    QTest::newRow("letter spacing typed") << "spintype" << 108;
    QTest::newRow("kerning clicked") << "check" << 109;
}

void UndoTest::everyKindOfChangeIsOneStep()
{
    QFETCH(QString, kind);
    QFETCH(int, number);
    QTRY_VERIFY(m_app->presentedFrameCount() >= 1);
    const QUndoStack& history = m_app->document().undoStack();
    const SceneParams before = m_app->params();
    const QStringList shownBefore = shownBy(control());
    const bool load = kind == QStringLiteral("load");

    if (kind == QStringLiteral("hex")) {
        showPage(number);
        clearAndType(control()->editField(number), QStringLiteral("ff00a0"));
    } else if (kind == QStringLiteral("text")) {
        showPage(number);
        clearAndType(control()->textEditor(number), QStringLiteral("Glas und Licht"));
    } else if (kind == QStringLiteral("lines")) {
        showPage(number);
        TextEditor* editor = control()->textEditor(number);
        clearAndType(editor, QStringLiteral("SUMMER"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("SALE"));
        QCOMPARE(m_app->params().text, std::string("SUMMER\nSALE"));
    } else if (kind == QStringLiteral("choice")) {
        showPage(number);
        QComboBox* choice = control()->choice(number);
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
        QCOMPARE(m_app->params().textAlignment, 2);
    } else if (kind == QStringLiteral("spinkeys")) {
        showPage(number);
        QAbstractSpinBox* spin = control()->decimalSpinBox(number);
        spin->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(m_app->params().lineSpacing, 1.4f);
    } else if (kind == QStringLiteral("spintype")) {
        showPage(number);
        QSpinBox* spin = control()->spinBox(number);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("250"));
        QCOMPARE(m_app->params().letterSpacing, 250);
    } else if (kind == QStringLiteral("check")) {
        showPage(number);
        QTest::mouseClick(control()->checkBox(number), Qt::LeftButton);
        QCOMPARE(m_app->params().kerning, 1);
    } else if (kind == QStringLiteral("picture")) {
        showPage(number);
        clearAndType(control()->editField(number), QStringLiteral("Bilder/glas.png"));
    } else if (kind == QStringLiteral("drag")) {
        // The thumb pressed, moved in many steps, released.
        showPage(number);
        QSlider* slider = control()->slider(number);
        const int start = slider->value();
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->value();
        option.sliderValue = slider->value();
        const QPoint handle = slider->style()
                                  ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                                  .center();
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
        for (int dx = 4; dx <= 40; dx += 4)
            QTest::mouseMove(slider, handle + QPoint(dx, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(40, 0));
        QVERIFY2(slider->value() > start, qPrintable(QString::number(slider->value())));
    } else if (kind == QStringLiteral("keys")) {
        showPage(number);
        QSlider* slider = control()->slider(number);
        slider->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QVERIFY(slider->hasFocus());
    } else if (kind == QStringLiteral("colour")) {
        showPage(number);
        whenModal<QColorDialog>([](QColorDialog* dialog) {
            dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
            dialog->accept();
        });
        QTest::mouseClick(control()->control(number), Qt::LeftButton);
    } else if (kind == QStringLiteral("font")) {
        showPage(number);
        whenModal<QFontDialog>([](QFontDialog* dialog) {
            QFont font(QStringLiteral("Lato"), 48);
            font.setStyleName(QStringLiteral("Bold Italic"));
            dialog->setCurrentFont(font);
            dialog->accept();
        });
        QTest::mouseClick(control()->control(number), Qt::LeftButton);
    } else if (kind == QStringLiteral("browse")) {
        showPage(number);
        QVERIFY(lumivex::testing::writeAll(inFolder(QStringLiteral("glas.png")), "kein Bild"));
        chooseFile(QStringLiteral("glas.png"), QFileDialog::AcceptOpen);
        QTest::mouseClick(control()->control(number), Qt::LeftButton);
    } else if (load) {
        QVERIFY(saveSettings(inFolder(QStringLiteral("a.lvx")).toStdString(), fileRecord()));
        QVERIFY(m_app->openSettingsFile(inFolder(QStringLiteral("a.lvx"))));
        QCOMPARE(describe(m_app->params(), true), describe(fileRecord(), true));
    }
    // Away from the control: the edit ends.
    activateControlWindow();
    control()->tabControl()->setFocus();

    const SceneParams after = m_app->params();
    const QStringList shownAfter = shownBy(control());
    QVERIFY2(describe(after, load) != describe(before, load), "the change changed nothing");
    QCOMPARE(history.count(), 1);
    QVERIFY(control()->undoItem()->isEnabled());
    QVERIFY(!control()->redoItem()->isEnabled());

    // Undone: the record before, bit for bit (a load's size too), and the controls show it.
    undoByKeys(control());
    QCOMPARE(history.index(), 0);
    QCOMPARE(describe(m_app->params(), load), describe(before, load));
    QCOMPARE(shownBy(control()), shownBefore);
    QVERIFY(!control()->undoItem()->isEnabled());
    QVERIFY(control()->redoItem()->isEnabled());
    if (load)
        QCOMPARE(m_app->previewWindow()->size(), QSize(before.width, before.height));

    // Redone: the record after, and the controls as the change left them.
    redoByKeys(control());
    QCOMPARE(history.index(), 1);
    QCOMPARE(describe(m_app->params(), load), describe(after, load));
    QCOMPARE(shownBy(control()), shownAfter);
    if (load)
        QCOMPARE(m_app->previewWindow()->size(), QSize(640, 300));

    // Each re-renders what it restored.
    const std::uint64_t requests = m_app->renderRequestCount();
    control()->undoItem()->trigger();
    QVERIFY(m_app->renderRequestCount() > requests);
    // Frames of the undo and redo above may still finish first; the last one is the
    // undo's own.
    m_app->worker().waitUntilIdle();
    QCOMPARE(describe(m_app->worker().finishedFrame().params, false), describe(before, false));
}

void UndoTest::stepsOfOneControlMergeOnlyWithinOneEdit()
{
    const QUndoStack& history = m_app->document().undoStack();
    showPage(33);
    TextEditor* text = control()->textEditor(33);
    QLineEdit* path = control()->editField(23);

    // Typing, then the focus moves to another field and back: two edits, two steps.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("ab"));
    control()->editField(43)->setFocus();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("cd"));
    QCOMPARE(history.count(), 2);
    // Return in the editor is typing: a line break within the same edit.
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("e"));
    QCOMPARE(history.count(), 2);
    // Ctrl+Return leaves the editor and so ends the edit.
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!text->hasFocus());
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("f"));
    QCOMPARE(history.count(), 3);
    QCOMPARE(m_app->params().text, std::string("Lumivexabcd\nef"));
    // Ctrl+Z in the editor is the program's undo, one edit at a time, not the editor's
    // own; the line break comes back with its edit.
    undoByKeys(control());
    QCOMPARE(m_app->params().text, std::string("Lumivexabcd\ne"));
    QCOMPARE(text->text(), QStringLiteral("Lumivexabcd\ne"));
    QCOMPARE(text->document()->blockCount(), 2);
    undoByKeys(control());
    QCOMPARE(m_app->params().text, std::string("Lumivexab"));
    QCOMPARE(text->text(), QStringLiteral("Lumivexab"));
    redoByKeys(control());
    QCOMPARE(m_app->params().text, std::string("Lumivexabcd\ne"));
    QCOMPARE(text->text(), QStringLiteral("Lumivexabcd\ne"));
    undoByKeys(control());
    // Typing after an undo starts a new step and drops what could be redone.
    QTest::keyClicks(text, QStringLiteral("x"));
    QCOMPARE(history.count(), 2);
    QVERIFY(!history.canRedo());

    // Typed back to where the edit began: the edit leaves no step.
    showPage(23);
    path->setFocus();
    QTest::keyClicks(path, QStringLiteral("q"));
    QCOMPARE(history.count(), 3);
    QTest::keyClick(path, Qt::Key_Backspace);
    QCOMPARE(history.count(), 2);

    // Two drags of one slider are two steps, however the focus stays.
    showPage(47);
    QSlider* slider = control()->slider(47);
    for (int target : { 20, 30 }) {
        slider->setSliderDown(true);
        for (int position = target - 5; position <= target; ++position)
            slider->setSliderPosition(position);
        slider->setSliderDown(false);
    }
    QCOMPARE(history.count(), 4);
    undoByKeys(control());
    QCOMPARE(slider->value(), 20);
    QCOMPARE(m_app->params().brightnessUp, 0.2f);
}

void UndoTest::editsOfALongLineUndoAndRedo()
{
    // A line of several pieces of the display: typing at a soft break, deleting one, and
    // deleting across one are edits of the text; undo and redo bring back each text, the
    // record and the editor alike.
    showPage(33);
    TextEditor* text = control()->textEditor(33);
    const int piece = TextEditor::kSoftBlockLength;
    QString model = QString(5 * piece, u'x') + QStringLiteral("\nEnde");
    text->setFocus();
    text->selectAll();
    text->insertText(model);
    QVERIFY(text->document()->blockCount() > 3);
    control()->editField(43)->setFocus(); // the paste is an edit of its own
    text->setFocus();
    QStringList texts { model };
    const auto endEdit = [&] {
        control()->editField(43)->setFocus();
        text->setFocus();
        QCOMPARE(m_app->params().text, model.toStdString());
        texts << model;
    };
    // Typed at the start of the second piece (after a soft break).
    const int second = text->document()->findBlockByNumber(1).position();
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(second);
    text->setTextCursor(cursor);
    const int at = text->textPosition(second);
    QTest::keyClicks(text, QStringLiteral("ab"));
    model.insert(at, QStringLiteral("ab"));
    endEdit();
    // Backspace at the start of the third piece: no change, then one character more.
    cursor.setPosition(text->document()->findBlockByNumber(2).position());
    text->setTextCursor(cursor);
    const int third = text->textPosition(cursor.position());
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(text->text(), model);
    QTest::keyClick(text, Qt::Key_Backspace);
    model.remove(third - 1, 1);
    endEdit();
    // A selection across soft breaks replaced by a typed letter.
    cursor.setPosition(text->documentPosition(piece / 2));
    cursor.setPosition(text->documentPosition(3 * piece), QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    QTest::keyClicks(text, QStringLiteral("Q"));
    model.replace(piece / 2, 3 * piece - piece / 2, QStringLiteral("Q"));
    endEdit();
    QCOMPARE(text->text(), model);

    for (qsizetype step = texts.size() - 2; step >= 0; --step) {
        undoByKeys(control());
        QCOMPARE(text->text(), texts[step]);
        QCOMPARE(QString::fromStdString(m_app->params().text), texts[step]);
    }
    for (qsizetype step = 1; step < texts.size(); ++step) {
        redoByKeys(control());
        QCOMPARE(text->text(), texts[step]);
        QCOMPARE(QString::fromStdString(m_app->params().text), texts[step]);
    }
    // Shown in pieces again, and typing goes on where the text says.
    QVERIFY(text->document()->blockCount() > 2);
    text->setTextCursor(QTextCursor(text->document()));
    QTest::keyClicks(text, QStringLiteral("z"));
    QCOMPARE(m_app->params().text, ("z" + model).toStdString());
}

void UndoTest::resizeIsNoStepAndNoChange()
{
    m_app->previewWindow()->resize(500, 120);
    QTRY_COMPARE(m_app->params().width, 500);
    QCOMPARE(m_app->document().undoStack().count(), 0);
    QVERIFY(!m_app->document().isModified());
    // An undo after a resize leaves the window's size alone.
    showPage(33);
    clearAndType(control()->textEditor(33), QStringLiteral("X"));
    m_app->previewWindow()->resize(520, 140);
    QTRY_COMPARE(m_app->params().width, 520);
    undoByKeys(control());
    QCOMPARE(m_app->params().text, std::string("Lumivex"));
    QCOMPARE(m_app->previewWindow()->size(), QSize(520, 140));
    QCOMPARE(m_app->params().width, 520);
    QCOMPARE(m_app->params().height, 140);
}

void UndoTest::titleAndMarkerFollowLoadChangeSaveAndUndo()
{
    PreviewWindow* preview = m_app->previewWindow();
    const auto titles = [&] { return QStringList { shownTitle(preview), shownTitle(control()) }; };
    const auto both = [](const QString& title) { return QStringList { title, title }; };
    QCOMPARE(titles(), both("Lumivex"));

    // A change without a file.
    showPage(3);
    clearAndType(control()->editField(3), QStringLiteral("FF"));
    QCOMPARE(titles(), both("Lumivex*"));
    QVERIFY(m_app->document().isModified());

    // Saved with Ctrl+S: the file's name, no marker.
    chooseFile(QStringLiteral("szene"), QFileDialog::AcceptSave);
    QTest::keyClick(control(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFile::exists(inFolder("szene.lvx")));
    QCOMPARE(m_app->document().openFile(), inFolder("szene.lvx"));
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx \u2013 Lumivex")));
    activateControlWindow();

    // A change, then undone back to the saved state: the marker comes and goes.
    showPage(47);
    control()->slider(47)->setFocus();
    QTest::keyClick(control()->slider(47), Qt::Key_Right);
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx* \u2013 Lumivex")));
    undoByKeys(control());
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx \u2013 Lumivex")));
    QVERIFY(!m_app->document().isModified());
    // Undone past the save: changed again.
    undoByKeys(control());
    QCOMPARE(control()->editField(3)->text(), QStringLiteral("F0F0F0"));
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx* \u2013 Lumivex")));
    redoByKeys(control());
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx \u2013 Lumivex")));

    // Loaded with Ctrl+O: the other file's name, no marker; the load is undone like a change.
    QVERIFY(saveSettings(inFolder("andere.lvx").toStdString(), fileRecord()));
    chooseFile(QStringLiteral("andere.lvx"), QFileDialog::AcceptOpen);
    QTest::keyClick(preview, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_app->params().text, std::string("Geladen"));
    QCOMPARE(titles(), both(QString::fromUtf8("andere.lvx \u2013 Lumivex")));
    activateControlWindow();
    // Undone, the record is the saved one of the file before, under that file's name.
    undoByKeys(control());
    QCOMPARE(m_app->params().text, std::string("Lumivex"));
    QCOMPARE(titles(), both(QString::fromUtf8("szene.lvx \u2013 Lumivex")));
    QCOMPARE(m_app->document().openFile(), inFolder("szene.lvx"));
    redoByKeys(control());
    QCOMPARE(titles(), both(QString::fromUtf8("andere.lvx \u2013 Lumivex")));
    QCOMPARE(m_app->document().openFile(), inFolder("andere.lvx"));
}

void UndoTest::stepsShareTheTextsTheyDoNotChange()
{
    // A settings file with a text of most of a file's size, then many small edits.
    SceneParams loaded;
    loaded.text = std::string(900 * 1024, 'a');
    QVERIFY(saveSettings(inFolder("lang.lvx").toStdString(), loaded));
    QVERIFY(m_app->openSettingsFile(inFolder("lang.lvx")));
    showPage(47);
    QSlider* slider = control()->slider(47);
    constexpr int kEdits = 60;
    for (int i = 1; i <= kEdits; ++i) {
        slider->setValue(i % 2 == 0 ? 20 : 30);
        m_app->document().closeEdit();
    }
    QCOMPARE(m_app->document().undoStack().count(), kEdits + 1);
    // The long text is held once (the load's step brought it), not twice per step.
    QVERIFY2(m_app->document().historyBytes() < 2 * loaded.text.size(), qPrintable(QString::number(m_app->document().historyBytes())));
    undoByKeys(control());
    QCOMPARE(m_app->params().text, loaded.text);
}

void UndoTest::historyIsBoundedByMemory()
{
    // Loads of files with long texts, each its own: the history keeps the newest steps
    // within its bound and drops the oldest.
    constexpr std::size_t kBudget = std::size_t { 2 } << 20;
    m_app->document().setHistoryBudget(kBudget);
    constexpr int kLoads = 24;
    const auto textOf = [](int i) { return std::to_string(i) + std::string(200 * 1024, 'x'); };
    for (int i = 0; i < kLoads; ++i) {
        SceneParams record;
        record.text = textOf(i);
        const QString path = inFolder(QStringLiteral("szene%1.lvx").arg(i));
        QVERIFY(saveSettings(path.toStdString(), record));
        QVERIFY(m_app->openSettingsFile(path));
        QVERIFY2(m_app->document().historyBytes() <= kBudget, qPrintable(QString::number(m_app->document().historyBytes())));
    }
    const int kept = m_app->document().undoStack().count();
    QVERIFY2(kept > 1 && kept < kLoads, qPrintable(QString::number(kept)));
    QCOMPARE(m_app->document().undoStack().index(), kept);
    QVERIFY(!m_app->document().isModified());
    // Undo goes back through the newest steps, record and file, and stops at the oldest kept.
    for (int step = 1; step <= kept; ++step) {
        undoByKeys(control());
        QCOMPARE(m_app->params().text, textOf(kLoads - 1 - step));
        QCOMPARE(m_app->document().openFile(), inFolder(QStringLiteral("szene%1.lvx").arg(kLoads - 1 - step)));
    }
    QVERIFY(!m_app->document().undoStack().canUndo());
    QVERIFY(!control()->undoItem()->isEnabled());
    // The oldest kept record is what its file holds.
    QVERIFY(!m_app->document().isModified());
    // And all the way forward again.
    for (int step = 1; step <= kept; ++step)
        redoByKeys(control());
    QCOMPARE(m_app->params().text, textOf(kLoads - 1));
    QVERIFY(!m_app->document().isModified());
}

void UndoTest::undoingALoadBringsBackTheFileBefore_data()
{
    QTest::addColumn<QString>("before"); // the file open before the load; empty: none
    QTest::addColumn<bool>("changed");   // the record changed since that file was saved
    QTest::newRow("no file") << QString() << false;
    QTest::newRow("no file, changed") << QString() << true;
    QTest::newRow("a saved file") << "szene.lvx" << false;
    QTest::newRow("a changed file") << "szene.lvx" << true;
}

void UndoTest::undoingALoadBringsBackTheFileBefore()
{
    QFETCH(QString, before);
    QFETCH(bool, changed);
    PreviewWindow* preview = m_app->previewWindow();
    const auto titles = [&] { return QStringList { shownTitle(preview), shownTitle(control()) }; };
    if (!before.isEmpty()) {
        SceneParams saved;
        saved.text = "Gespeichert";
        QVERIFY(saveSettings(inFolder(before).toStdString(), saved));
        QVERIFY(m_app->openSettingsFile(inFolder(before)));
    }
    if (changed) {
        showPage(3);
        clearAndType(control()->editField(3), QStringLiteral("FF"));
        activateControlWindow();
    }
    const QStringList titlesBefore = titles();
    const SceneParams recordBefore = m_app->params();
    QCOMPARE(m_app->document().isModified(), changed);

    QVERIFY(saveSettings(inFolder("andere.lvx").toStdString(), fileRecord()));
    QVERIFY(m_app->openSettingsFile(inFolder("andere.lvx"), UnsavedChanges::Confirmed));
    const QStringList titlesLoaded = titles();
    QVERIFY(!m_app->document().isModified());
    // Twice back and forth: each side keeps its file, its marker and its record.
    for (int round = 0; round < 2; ++round) {
        undoByKeys(control());
        QCOMPARE(describe(m_app->params(), true), describe(recordBefore, true));
        QCOMPARE(titles(), titlesBefore);
        QCOMPARE(m_app->document().isModified(), changed);
        QCOMPARE(m_app->document().openFile(), before.isEmpty() ? QString() : inFolder(before));
        redoByKeys(control());
        QCOMPARE(describe(m_app->params(), true), describe(fileRecord(), true));
        QCOMPARE(titles(), titlesLoaded);
        QVERIFY(!m_app->document().isModified());
        QCOMPARE(m_app->document().openFile(), inFolder("andere.lvx"));
    }

    // Undone, "Bilddaten speichern" offers the file before (or the command's own name),
    // and writes the record there, never into the loaded file.
    undoByKeys(control());
    const QByteArray loadedFile = lumivex::testing::readAll(inFolder("andere.lvx"));
    QString offered;
    whenModal<QFileDialog>([&offered](QFileDialog* dialog) {
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        static_cast<QDialog*>(dialog)->accept();
    });
    QVERIFY(m_app->saveSettings());
    QCOMPARE(offered, before.isEmpty() ? QString::fromUtf8(fileCommand(kMenuSaveSettings)->offeredName) : before);
    QCOMPARE(lumivex::testing::readAll(inFolder("andere.lvx")), loadedFile);
    QVERIFY(!m_app->document().isModified());
}

void UndoTest::questionBeforeCloseAndLoad_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("answer"); // empty: nothing changed, nothing asked
    for (const char* trigger : { "close preview", "close control", "Ctrl+Q", "Ctrl+O", "openSettingsFile" })
        for (const char* answer : { "", "Speichern", "Verwerfen", "Abbrechen" })
            QTest::addRow("%s, %s", trigger, *answer ? answer : "unchanged") << trigger << answer;
}

void UndoTest::questionBeforeCloseAndLoad()
{
    QFETCH(QString, trigger);
    QFETCH(QString, answer);
    const bool closing = trigger.startsWith(QStringLiteral("close")) || trigger == QStringLiteral("Ctrl+Q");
    QVERIFY(saveSettings(inFolder("neu.lvx").toStdString(), fileRecord()));
    if (!answer.isEmpty()) {
        showPage(33);
        clearAndType(control()->textEditor(33), QStringLiteral("Ungespeichert"));
        control()->tabControl()->setFocus();
    }
    const SceneParams changed = m_app->params();
    QSignalSpy closeRequests(m_app.get(), &LumivexApp::closeRequested);

    QString asked;
    bool questionExpected = !answer.isEmpty();
    if (questionExpected)
        answerQuestion(answer, &asked);
    else
        answerQuestion(QStringLiteral("Abbrechen"), &asked); // should it come, it fails the test
    const bool proceeds = answer != QStringLiteral("Abbrechen");
    // The menu's load asks before its chooser, which comes only when the load goes on.
    const auto openChooser = [] { chooseFile(QStringLiteral("neu.lvx"), QFileDialog::AcceptOpen); };
    const bool menuLoad = trigger == QStringLiteral("Ctrl+O") && proceeds;
    if (answer == QStringLiteral("Speichern"))
        // The save's chooser first, then the load's: chained, or both would wait for the first.
        chooseFile(QStringLiteral("gesichert.lvx"), QFileDialog::AcceptSave, menuLoad ? std::function<void()>(openChooser) : nullptr);
    else if (menuLoad)
        openChooser();

    if (trigger == QStringLiteral("close preview"))
        m_app->previewWindow()->close();
    else if (trigger == QStringLiteral("close control"))
        control()->close();
    else if (trigger == QStringLiteral("Ctrl+Q"))
        QTest::keyClick(control(), Qt::Key_Q, Qt::ControlModifier);
    else if (trigger == QStringLiteral("Ctrl+O"))
        QTest::keyClick(control(), Qt::Key_O, Qt::ControlModifier);
    else
        QCOMPARE(m_app->openSettingsFile(inFolder("neu.lvx")), proceeds);

    if (!questionExpected) {
        QCOMPARE(asked, QString());
        lumivex::testing::dropPendingModalWatchers(); // the question's watcher never came
    } else {
        QCOMPARE(asked, QString::fromUtf8("Die \u00C4nderungen speichern?"));
    }
    QCOMPARE(QFile::exists(inFolder("gesichert.lvx")), answer == QStringLiteral("Speichern"));
    if (answer == QStringLiteral("Speichern")) {
        SceneParams saved;
        QVERIFY(loadSettings(inFolder("gesichert.lvx").toStdString(), saved));
        QCOMPARE(saved.text, std::string("Ungespeichert"));
    }
    if (closing) {
        QCOMPARE(closeRequests.size(), proceeds ? 1 : 0);
        QCOMPARE(describe(m_app->params(), false), describe(changed, false));
    } else {
        QCOMPARE(closeRequests.size(), 0);
        QCOMPARE(describe(m_app->params(), false), describe(proceeds ? fileRecord() : changed, false));
        QCOMPARE(m_app->document().isModified(), !proceeds);
    }
    QVERIFY(!QApplication::activeModalWidget());
}

void UndoTest::questionNamesTheOpenFile()
{
    QVERIFY(saveSettings(inFolder("glas.lvx").toStdString(), fileRecord()));
    QVERIFY(m_app->openSettingsFile(inFolder("glas.lvx")));
    showPage(43);
    clearAndType(control()->editField(43), QStringLiteral("00FF00"));
    QString asked;
    answerQuestion(QStringLiteral("Abbrechen"), &asked);
    QSignalSpy closeRequests(m_app.get(), &LumivexApp::closeRequested);
    m_app->previewWindow()->close();
    QCOMPARE(asked, QString::fromUtf8("Die \u00C4nderungen an \u201Eglas.lvx\u201C speichern?"));
    QCOMPARE(closeRequests.size(), 0);
    QCOMPARE(m_app->params().textColor, 0x00FF00u);
}

void UndoTest::saveThatDidNotHappenGoesNoFurther()
{
    // "Speichern", then the save's chooser cancelled: neither the close nor the load goes on.
    QVERIFY(saveSettings(inFolder("neu.lvx").toStdString(), fileRecord()));
    showPage(33);
    clearAndType(control()->textEditor(33), QStringLiteral("Ungespeichert"));
    QSignalSpy closeRequests(m_app.get(), &LumivexApp::closeRequested);
    const auto cancelTheSave = [] {
        answerQuestion(QStringLiteral("Speichern"));
        whenModal<QFileDialog>([](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            dialog->reject();
        });
    };
    cancelTheSave();
    m_app->previewWindow()->close();
    QCOMPARE(closeRequests.size(), 0);
    cancelTheSave();
    QVERIFY(!m_app->openSettingsFile(inFolder("neu.lvx")));
    QCOMPARE(m_app->params().text, std::string("Ungespeichert"));
    QVERIFY(m_app->document().isModified());
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList { "neu.lvx" });
}

void UndoTest::closeOfTheOtherWindowAsksWhileAChooserIsOpen()
{
    // The chooser holds the program; the preview's close box still reaches the question.
    showPage(3);
    clearAndType(control()->editField(3), QStringLiteral("FF"));
    QSignalSpy closeRequests(m_app.get(), &LumivexApp::closeRequested);
    QString asked;
    bool chooserStillOpen = false;
    whenModal<QColorDialog>([&](QColorDialog* dialog) {
        // Abbrechen first: the chooser stays; then Verwerfen: the program may end.
        answerQuestion(QStringLiteral("Abbrechen"), &asked);
        m_app->previewWindow()->close();
        QCOMPARE(asked, QString::fromUtf8("Die \u00C4nderungen speichern?"));
        QCOMPARE(closeRequests.size(), 0);
        chooserStillOpen = dialog->isVisible();
        answerQuestion(QStringLiteral("Verwerfen"));
        m_app->previewWindow()->close();
        QCOMPARE(closeRequests.size(), 1);
        dialog->reject();
    });
    QTest::mouseClick(control()->control(5), Qt::LeftButton);
    QVERIFY(chooserStillOpen);
    QCOMPARE(closeRequests.size(), 1);
}

QTEST_MAIN(UndoTest)
#include "tst_undo.moc"

