/*
 * Gives the control window's controls and the preview their spoken names and descriptions, built
 * from the translated ControlSpeech tables and the current SceneParams record. speakControls walks
 * kControlSpeech once to set names, descriptions, label buddies and shown texts, then puts one
 * PageKeys filter on every focusable control. describeScene rebuilds the swatch and preview texts
 * from the record on each call. A swatch's colour field is found through the hex binding in its
 * ten, and a static_assert checks this at compile time.
 */
#include "Accessibility.h"

#include "ControlBindings.h"
#include "ControlSpeech.h"
#include "ControlValues.h"
#include "ControlWindow.h"
#include "PreviewWindow.h"
#include "SwatchLabel.h"

#include "core/SceneParams.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>

namespace lumivex {

namespace {

// All texts are looked up in one translation context, the one named by every QT_TRANSLATE_NOOP in
// this file.
QString speech(const char* text)
{
    return QCoreApplication::translate("lumivex::ControlSpeech", text);
}

// The colour a swatch shows: the field of the hex field in its ten.
constexpr PackedColor SceneParams::*swatchColour(int swatch)
{
    // Takes the first HexColor binding in the swatch's ten; swatch 44 gives 44 / 10 = 4 and
    // matches ControlTextColorHex 43, so it shows textColor.
    for (const ControlBinding& binding : kControlBindings)
        if (binding.kind == BindingKind::HexColor && binding.control / 10 == swatch / 10)
            return binding.color;
    // Reached only when no hex field shares the ten; the static_assert below rules that out for
    // every swatch in kControls, so describeScene may dereference the result.
    return nullptr;
}

// Runs at compile time, so a new swatch without a hex binding in its ten fails the build.
constexpr bool everySwatchHasItsColour()
{
    for (const ControlEntry& entry : kControls)
        if (entry.kind == ControlKind::Swatch && !swatchColour(entry.number))
            return false;
    return true;
}
static_assert(everySwatchHasItsColour(), "a swatch without a hex field in its ten");

// Each channel is padded to two hex digits in red, green, blue order and then uppercased: red 255,
// green 128, blue 0 gives "#FF8000".
QString webNotation(PackedColor color)
{
    return QStringLiteral("#%1%2%3")
        .arg(redOf(color), 2, 16, QLatin1Char('0'))
        .arg(greenOf(color), 2, 16, QLatin1Char('0'))
        .arg(blueOf(color), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void setDescription(QWidget& widget, const QString& description)
{
    if (widget.accessibleDescription() != description)
        widget.setAccessibleDescription(description);
}

void setName(QWidget& widget, const QString& name)
{
    if (widget.accessibleName() != name)
        widget.setAccessibleName(name);
}

// The text as one line for the description: lines joined by " / ", cut after kMaxTextShown
// characters (never inside a surrogate pair) with "…".
constexpr qsizetype kMaxTextShown = 80;
QString textInOneLine(const std::string& text)
{
    // The " / " separators are joined in before measuring, so they count toward the limit.
    QString line = QString::fromStdString(text).split(QLatin1Char('\n')).join(QStringLiteral(" / "));
    if (line.size() <= kMaxTextShown)
        return line;
    // The limit counts UTF-16 units; if unit 80 is a high surrogate the cut falls at 79, so the
    // ellipsis follows a whole character.
    qsizetype cut = kMaxTextShown;
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut) + QChar(0x2026);
}

// Ctrl+Tab and Ctrl+Shift+Tab change the page whichever control has the focus. The tab
// control changes it when the key comes up to it unused, which the choice box does not
// let happen. The filter sits on every control of the pages that takes the focus (and
// the widgets inside it), changes the page itself and puts the focus on the tab row.
class PageKeys final : public QObject {
public:
    explicit PageKeys(QTabWidget& tabs)
        : QObject(&tabs)
        , m_tabs(tabs)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab arrives as Key_Backtab, so both keys are tested, and Shift with Key_Tab also
        // counts as backwards.
        if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
            return false;
        const int count = m_tabs.count();
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) != 0;
        // Adding count - 1 steps back without going negative: with four pages, back from 0 gives
        // (0 + 3) % 4 = 3, and forward from 3 gives 0.
        m_tabs.setCurrentIndex((m_tabs.currentIndex() + (back ? count - 1 : 1)) % count);
        m_tabs.tabBar()->setFocus(Qt::TabFocusReason);
        // Consuming the key keeps it from the focused control, the choice box included.
        return true;
    }

private:
    // The tab widget is also the filter's parent, so the filter never outlives it.
    QTabWidget& m_tabs;
};

} // namespace

void speakControls(ControlWindow& window)
{
    for (const ControlSpeech& row : kControlSpeech) {
        QWidget* control = window.control(row.number);
        Q_ASSERT_X(control, "speakControls", "a spoken control the window does not have");
        control->setAccessibleName(speech(row.name));
        control->setAccessibleDescription(speech(row.description));
        QWidget* shownOn = control;
        // ControlTabs in the label column means the row has no label; otherwise the label becomes
        // the buddy, so its mnemonic focuses the control, and any shown text goes onto the label.
        if (row.label != ControlTabs) {
            auto* label = qobject_cast<QLabel*>(window.control(row.label));
            Q_ASSERT_X(label, "speakControls", "a control's label is no label");
            label->setBuddy(control);
            shownOn = label;
        }
        if (row.shown) {
            // Only a label or a button takes the shown text; other widgets keep theirs.
            if (auto* label = qobject_cast<QLabel*>(shownOn))
                label->setText(speech(row.shown));
            else if (auto* button = qobject_cast<QAbstractButton*>(shownOn))
                button->setText(speech(row.shown));
        }
    }
    // One filter is shared by all controls and is freed with the tab widget.
    auto* pageKeys = new PageKeys(*window.tabControl());
    for (const ControlEntry& entry : kControls) {
        QWidget* control = window.control(entry.number);
        // Layout captions carry blanks around them (" Text "), which the name drops.
        if (auto* frame = qobject_cast<QGroupBox*>(control))
            frame->setAccessibleName(frame->title().trimmed());
        // Controls that take no focus get no key presses, so they are left without the filter.
        if (control->focusPolicy() != Qt::NoFocus) {
            control->installEventFilter(pageKeys);
            // The line edit inside a spin box gets the keys first.
            for (QWidget* inner : control->findChildren<QWidget*>())
                inner->installEventFilter(pageKeys);
        }
    }
    // The reason label has no control number, so it is reached through its own accessor rather
    // than the tables.
    window.pictureReasonLabel()->setAccessibleDescription(speech(kPictureReasonDescription));
}

QString colourDescription(PackedColor color)
{
    return speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "%1 (Blau, Grün, Rot: %2)"))
        .arg(webNotation(color), QString::fromStdString(formatHexColor(color)));
}

QString previewDescription(const SceneParams& params)
{
    const QString font = QString::fromStdString(params.fontName);
    const QString size = QString::number(params.fontSize);
    // An empty text still names font and size, so the reader hears what a typed text would use.
    QString face = params.text.empty()
        ? speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Ohne Text, Schrift %1 %2 pt")).arg(font, size)
        : speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "„%1“ in %2 %3 pt"))
              .arg(textInOneLine(params.text), font, size);
    struct Style {
        std::int32_t flag;
        const char* word;
    };
    static constexpr Style kStyles[] = {
        { FontStyleBold, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "fett") },
        { FontStyleItalic, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "kursiv") },
        { FontStyleUnderline, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "unterstrichen") },
        { FontStyleStrikeOut, QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "durchgestrichen") },
    };
    // Style words follow the table's order, each after a space: bold and italic give "… fett
    // kursiv".
    for (const Style& style : kStyles)
        if (params.fontStyle & style.flag)
            face += QLatin1Char(' ') + speech(style.word);

    QStringList clauses { face };
    clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Textfarbe %1")).arg(webNotation(params.textColor));
    clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Hintergrund von %1 oben nach %2 unten"))
                   .arg(webNotation(params.backgroundTop), webNotation(params.backgroundBottom));
    // Only the picture's file name is spoken, not its folder.
    if (!params.backgroundImagePath.empty())
        clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Hintergrundbild %1"))
                       .arg(QFileInfo(QString::fromStdString(params.backgroundImagePath)).fileName());
    // Effects appear only when on: outline width, shadow opacity or softening above zero.
    if (params.outlineWidth > 0)
        clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Kontur %1 px %2"))
                       .arg(QString::number(params.outlineWidth), webNotation(params.outlineColor));
    if (params.shadowOpacity > 0)
        clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Schlagschatten %1, Deckkraft %2 %"))
                       .arg(webNotation(params.shadowColor), QString::number(params.shadowOpacity));
    if (params.reflectionSoftening > 0)
        clauses << speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "weiche Spiegelung"));
    // The clauses are joined by ", " and the size follows after "; ", e.g. "…, Textfarbe #FFFFFF;
    // 800 × 600 Pixel".
    return speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "%1; %2 × %3 Pixel"))
        .arg(clauses.join(QStringLiteral(", ")), QString::number(params.width), QString::number(params.height));
}

void describeScene(ControlWindow& control, PreviewWindow& preview, const SceneParams& params)
{
    for (const ControlEntry& entry : kControls) {
        if (entry.kind != ControlKind::Swatch)
            continue;
        // Swatches the window lacks or rows without speech are skipped; the others combine the
        // colour with the row's own description.
        SwatchLabel* swatch = control.swatch(entry.number);
        const ControlSpeech* row = controlSpeech(entry.number);
        if (!swatch || !row)
            continue;
        setDescription(*swatch,
            speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "%1. %2"))
                .arg(colourDescription(params.*swatchColour(entry.number)), speech(row->description)));
    }
    // Reset on each call, but setName leaves an unchanged name alone.
    setName(preview, speech(QT_TRANSLATE_NOOP("lumivex::ControlSpeech", "Vorschau")));
    setDescription(preview, previewDescription(params));
}

} // namespace lumivex
