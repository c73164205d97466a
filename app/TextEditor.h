#pragma once
// TextEditor, the editor of the scene's text in the control window: plain text on
// several lines, any character.
//
// What it keeps of what arrives (typed, pasted, dropped, or committed by an input
// method): every character but the control characters (U+0000 to U+001F and U+007F to
// U+009F), which a settings file drops when it reads them too; a line break stays, and
// CR, CR LF, U+2028 and U+2029 become one. Rich text arrives as its plain text. Unpaired
// surrogates go, and so do U+FDD0 and U+FDD1, which the toolkit's document takes for
// frame marks. The text holds at most kMaxTextBytes of UTF-8: of an insertion that would
// pass it, the beginning that fits is kept.
//
// Keys: Return and Enter start a new line, with Shift too; Ctrl+Return moves on to the
// next control as Tab does, Shift+Tab to the one before. The editor has no undo of its
// own (the program's history knows the whole record; see ControlWindow.h).
//
// Lines are not wrapped: the picture does not wrap them either. A long line scrolls
// with the cursor, as a one-line field does.
//
// Cost per keystroke: what the toolkit does for the edited line, and what grows with
// the change, not with the text: the editor keeps its text as text() gives it (and its
// UTF-8 size) beside the toolkit's document and mends both by each change's range.
//
// Everything here runs on the user-interface thread.

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include "core/Limits.h"

#include <cstddef>

namespace lumivex {

// What the editor keeps of `arriving` (see above), line breaks as LF.
QString keptInText(QStringView arriving);

// Bytes of `text` in UTF-8; a surrogate pair counts 4, an unpaired surrogate 3 (the
// replacement character it becomes).
std::size_t utf8Length(QStringView text);

// The longest beginning of `text` of at most `bytes` bytes of UTF-8 that splits no
// surrogate pair and no CR LF.
QString cutToUtf8Length(QStringView text, std::size_t bytes);

class TextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextEditor(QWidget* parent = nullptr);

    // The text, lines joined by LF.
    QString text() const;
    // Shows `text` whole (LF between lines), the cursor at its end; no edited(). A text
    // equal to the one shown changes nothing, cursor and scroll position included.
    void setText(const QString& text);
    // Inserts `text` at the cursor as if pasted, by the rules above; emits edited() when
    // the text changed.
    void insertText(const QString& text);

signals:
    // The user changed the text (typing, pasting, dropping, deleting); setText raises nothing.
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // `text` (kept already) cut to what fits in place of the selection.
    QString fitting(const QString& text) const;
    // Mends m_text and m_bytes by a change of the document.
    void noteChange(int position, int removed, int added);
    // Takes m_text and m_bytes from the document whole.
    void readDocument();

    bool m_settingText = false;
    QString m_text;          // the document's text, lines joined by LF
    std::size_t m_bytes = 0; // m_text's size in UTF-8
};

} // namespace lumivex
