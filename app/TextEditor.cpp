#include "TextEditor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace lumivex {

namespace {

// The document's own marks of a frame's start and end; inserted, they would break the line.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

bool isControlCharacter(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

} // namespace

QString keptInText(QStringView arriving)
{
    QString kept;
    kept.reserve(arriving.size());
    for (qsizetype i = 0; i < arriving.size(); ++i) {
        const char16_t unit = arriving[i].unicode();
        if (isLineBreak(unit)) {
            kept.append(u'\n');
            if (unit == u'\r' && i + 1 < arriving.size() && arriving[i + 1] == u'\n')
                ++i;
        } else if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < arriving.size() && QChar::isLowSurrogate(arriving[i + 1].unicode())) {
                kept.append(arriving.mid(i, 2));
                ++i;
            }
        } else if (!isControlCharacter(unit) && !QChar::isLowSurrogate(unit) && unit != kFrameStart
            && unit != kFrameEnd) {
            kept.append(QChar(unit));
        }
    }
    return kept;
}

std::size_t utf8Length(QStringView text)
{
    std::size_t bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

QString cutToUtf8Length(QStringView text, std::size_t bytes)
{
    std::size_t used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        qsizetype length = 1;
        if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
            length = 2;
        else if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            length = 2;
        const std::size_t size = utf8Length(text.mid(end, length));
        if (used + size > bytes)
            break;
        used += size;
        end += length;
    }
    return text.left(end).toString();
}

TextEditor::TextEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The program's history undoes; the document's own would only know the text and hold
    // a second copy of every edit.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &TextEditor::noteChange);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_settingText)
            emit edited();
    });
}

QString TextEditor::text() const
{
    return m_text;
}

void TextEditor::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    moveCursor(QTextCursor::End);
}

void TextEditor::readDocument()
{
    // The raw text: toPlainText would turn no-break spaces into blanks. Between blocks
    // the raw text holds U+2029.
    m_text = document()->toRawText();
    m_text.replace(QChar::ParagraphSeparator, u'\n');
    m_bytes = utf8Length(m_text);
}

void TextEditor::insertText(const QString& text)
{
    const QString kept = fitting(keptInText(text));
    QTextCursor cursor = textCursor();
    if (kept.isEmpty() && !cursor.hasSelection())
        return;
    cursor.insertText(kept);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QString TextEditor::fitting(const QString& text) const
{
    const std::size_t added = utf8Length(text);
    const QTextCursor cursor = textCursor();
    const qsizetype start = std::min<qsizetype>(cursor.selectionStart(), m_text.size());
    const qsizetype end = std::min<qsizetype>(cursor.selectionEnd(), m_text.size());
    const std::size_t kept = m_bytes - std::min(utf8Length(QStringView(m_text).mid(start, end - start)), m_bytes);
    if (kept + added <= kMaxTextBytes)
        return text;
    return cutToUtf8Length(text, kMaxTextBytes > kept ? kMaxTextBytes - kept : 0);
}

void TextEditor::noteChange(int position, int removed, int added)
{
    // The range the document names: `removed` characters from `position` were, `added`
    // are now. A range beyond the text (the document's own last block end) is read whole.
    const int end = position + added;
    if (position < 0 || removed < 0 || added < 0 || position + removed > m_text.size()
        || end > document()->characterCount() - 1) {
        readDocument();
        return;
    }
    QTextCursor range(document());
    range.setPosition(position);
    range.setPosition(end, QTextCursor::KeepAnchor);
    QString now = range.selectedText();
    now.replace(QChar::ParagraphSeparator, u'\n');
    m_bytes -= utf8Length(QStringView(m_text).mid(position, removed));
    m_bytes += utf8Length(now);
    m_text.replace(position, removed, now);
}

void TextEditor::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && (event->modifiers() & Qt::ControlModifier)) {
        // As in a form: the text is done, on to the next control.
        focusNextChild();
        event->accept();
        return;
    }
    if (returnKey && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        // A line break (LF), with Shift too, where the toolkit would put U+2028.
        insertText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // A printable key that would pass the limit does nothing; anything else is the
    // toolkit's (it leaves out the control characters keys may carry).
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() && fitting(keptInText(typed)) != typed) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString kept = commit.isEmpty() ? commit : fitting(keptInText(commit));
    if (kept == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent keptEvent(event->preeditString(), event->attributes());
    keptEvent.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&keptEvent);
    event->accept();
}

void TextEditor::insertFromMimeData(const QMimeData* source)
{
    // Plain text only, also of rich text.
    if (source && source->hasText())
        insertText(source->text());
}

} // namespace lumivex
