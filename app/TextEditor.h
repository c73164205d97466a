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
// Lines are not wrapped: the picture does not wrap them either. A line scrolls with the
// cursor, as a one-line field does; only a long one is shown in pieces (below).
//
// Cost per keystroke: what the toolkit does for the edited block, and what grows with
// the change, not with the text: the editor keeps its text as text() gives it (and its
// UTF-8 size) beside the toolkit's document and mends both by each change's range.
//
// Long lines: the toolkit lays out a whole block (paragraph) again on every change of
// it, a second per keystroke in a line of a mebibyte. So a line longer than
// 2 * kSoftBlockLength characters is shown as several blocks of about kSoftBlockLength,
// joined by soft breaks: block separators of the display that are no part of text().
// The display wraps there, with a mark at the end of the piece. setText() shows a text
// cut so; a paste is cut so as it goes in; a block that grows past twice the length is
// cut by the editor itself (no edited(); cursor and selection keep their place in the
// text). Deleting a soft break (Delete at a piece's end, Backspace at the next one's
// start) changes no text. Copies and drags leave the soft breaks out. The document's
// positions (QTextCursor) are therefore the text's positions only up to the first soft
// break: textPosition() and documentPosition() convert.
//
// Everything here runs on the user-interface thread.

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include "core/Limits.h"

#include <cstddef>
#include <vector>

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

    // The position in text() of a position in the document, and back (of the two document
    // positions at a soft break, the start of the next piece).
    int textPosition(int documentPosition) const;
    int documentPosition(int textPosition) const;

    // A block of the display holds about this many characters of a longer line, and at
    // most twice as many.
    static constexpr int kSoftBlockLength = 1024;

signals:
    // The user changed the text (typing, pasting, dropping, deleting); setText raises nothing.
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    // `text` (kept already) cut to what fits in place of the selection.
    QString fitting(const QString& text) const;
    // Mends m_text, m_bytes and m_softBreaks by a change of the document.
    void noteChange(int position, int removed, int added);
    // Takes m_text, m_bytes and m_softBreaks from the document whole.
    void readDocument();
    // Cuts the blocks longer than twice kSoftBlockLength among those a change touched.
    void cutLongBlocks();

    bool m_settingText = false;
    bool m_cutting = false;     // cutLongBlocks inserts a soft break
    bool m_textChanged = false; // the last change of the document changed text()
    QString m_text;             // the text, lines joined by LF
    std::size_t m_bytes = 0;    // m_text's size in UTF-8
    // Document positions of the soft breaks (block separators), ascending. The block after
    // one carries kSoftBreak as its user state, so that a change the document reports
    // wider than it was (a format or input method's mark) keeps them.
    std::vector<int> m_softBreaks;
    // Soft breaks of an insertion under way (insertText), document positions.
    std::vector<int> m_insertedSoftBreaks;
    // Document range of the last changes whose blocks may be too long; empty when from > to.
    int m_cutFrom = 0;
    int m_cutTo = -1;
    bool m_cutQueued = false;
};

} // namespace lumivex
