#include "TextEditor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace lumivex {

namespace {

// The document's own marks of a frame's start and end; inserted, they would break the line.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

// User state of a block that a soft break (see TextEditor.h) joins to the one before.
constexpr int kSoftBreak = 1;
constexpr int kNoMark = -1; // the document's own default

// Where to cut, at or after `target`, within `window` (characters around a long line's
// cut): a grapheme boundary, so that no character and no cluster of marks is split.
int cutPointIn(QStringView window, int target)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), window.size());
    finder.setPosition(target);
    if (finder.isAtBoundary())
        return target;
    const qsizetype next = finder.toNextBoundary();
    if (next > 0 && next < window.size())
        return static_cast<int>(next);
    // A cluster longer than the window: at least no surrogate pair is split.
    return window[target].isLowSurrogate() ? target + 1 : target;
}

// The offset of a cut in `line` about `length` characters after `from`.
int cutPointInLine(QStringView line, int from, int length)
{
    constexpr int kReach = 32;
    const int target = from + length;
    const int start = std::max(from + 1, target - kReach);
    const QStringView window = line.mid(start, std::min<qsizetype>(2 * kReach, line.size() - start));
    return start + cutPointIn(window, target - start);
}

// `text` (LF between lines) as the document shows it: lines longer than twice `length`
// cut into pieces of about `length`, blocks separated by U+2029. The offsets of the soft
// breaks go to `softBreaks`.
QString documentForm(const QString& text, int length, std::vector<int>& softBreaks)
{
    QString shown;
    shown.reserve(text.size() + text.size() / length + 1);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        int from = 0;
        while (line.size() - from > 2 * length) {
            const int cut = cutPointInLine(line, from, length);
            shown += line.mid(from, cut - from);
            softBreaks.push_back(static_cast<int>(shown.size()));
            shown += QChar::ParagraphSeparator;
            from = cut;
        }
        shown += line.mid(from);
        if (lineEnd < text.size())
            shown += QChar::ParagraphSeparator;
        lineStart = lineEnd + 1;
    }
    return shown;
}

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
        const bool changed = m_textChanged && !m_settingText && !m_cutting;
        m_textChanged = false;
        if (changed)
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
    std::vector<int> softBreaks;
    const QString shown = documentForm(text, kSoftBlockLength, softBreaks);
    m_settingText = true;
    setPlainText(shown);
    m_settingText = false;
    m_text = text;
    m_bytes = utf8Length(text);
    m_softBreaks = std::move(softBreaks);
    for (const int at : m_softBreaks)
        document()->findBlock(at + 1).setUserState(kSoftBreak);
    m_cutFrom = 0;
    m_cutTo = -1;
    moveCursor(QTextCursor::End);
}

void TextEditor::readDocument()
{
    // The blocks' raw text: toPlainText would turn no-break spaces into blanks.
    m_text.clear();
    m_softBreaks.clear();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin()) {
            if (block.userState() == kSoftBreak)
                m_softBreaks.push_back(block.position() - 1);
            else
                m_text += u'\n';
        }
        m_text += block.text();
    }
    m_bytes = utf8Length(m_text);
}

int TextEditor::textPosition(int documentPosition) const
{
    const auto before = std::lower_bound(m_softBreaks.begin(), m_softBreaks.end(), documentPosition);
    return documentPosition - static_cast<int>(before - m_softBreaks.begin());
}

int TextEditor::documentPosition(int textPosition) const
{
    // The soft break at m_softBreaks[i] follows text position m_softBreaks[i] - i.
    std::size_t low = 0;
    std::size_t high = m_softBreaks.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (m_softBreaks[middle] - static_cast<int>(middle) <= textPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return textPosition + static_cast<int>(low);
}

void TextEditor::insertText(const QString& text)
{
    const QString kept = fitting(keptInText(text));
    QTextCursor cursor = textCursor();
    if (kept.isEmpty() && !cursor.hasSelection())
        return;
    // A long line goes in cut already: the document would lay it out whole first.
    std::vector<int> softBreaks;
    const QString shown = documentForm(kept, kSoftBlockLength, softBreaks);
    const int start = cursor.selectionStart();
    for (const int at : softBreaks)
        m_insertedSoftBreaks.push_back(start + at);
    cursor.insertText(shown);
    m_insertedSoftBreaks.clear();
    setTextCursor(cursor);
    cutLongBlocks();
    ensureCursorVisible();
}

QString TextEditor::fitting(const QString& text) const
{
    const std::size_t added = utf8Length(text);
    const QTextCursor cursor = textCursor();
    const qsizetype start = std::min<qsizetype>(textPosition(cursor.selectionStart()), m_text.size());
    const qsizetype end = std::min<qsizetype>(textPosition(cursor.selectionEnd()), m_text.size());
    const std::size_t kept = m_bytes - std::min(utf8Length(QStringView(m_text).mid(start, end - start)), m_bytes);
    if (kept + added <= kMaxTextBytes)
        return text;
    return cutToUtf8Length(text, kMaxTextBytes > kept ? kMaxTextBytes - kept : 0);
}

void TextEditor::noteChange(int position, int removed, int added)
{
    if (m_settingText)
        return; // setText takes the text whole
    if (m_cutting) {
        // cutLongBlocks inserted one soft break at `position`; the text stays.
        const auto at = std::lower_bound(m_softBreaks.begin(), m_softBreaks.end(), position);
        for (auto later = at; later != m_softBreaks.end(); ++later)
            ++*later;
        m_softBreaks.insert(at, position);
        document()->findBlock(position + 1).setUserState(kSoftBreak);
        m_textChanged = false;
        return;
    }
    // The range the document names: `removed` characters from `position` were, `added`
    // are now. A range beyond the text (the document's own last block end) is read whole.
    const int end = position + added;
    const auto first = std::lower_bound(m_softBreaks.begin(), m_softBreaks.end(), position);
    const auto last = std::lower_bound(first, m_softBreaks.end(), position + removed);
    const int textStart = position - static_cast<int>(first - m_softBreaks.begin());
    const int textRemoved = removed - static_cast<int>(last - first);
    if (position < 0 || removed < 0 || added < 0 || textStart + textRemoved > m_text.size()
        || end > document()->characterCount() - 1) {
        const QString before = m_text;
        readDocument();
        m_textChanged = m_text != before;
        return;
    }

    // The block where the range starts keeps the break before it, soft or not (of two
    // blocks joined, the document may keep the later one's mark).
    QTextBlock block = document()->findBlock(position);
    const int breakBefore = block.position() - 1;
    block.setUserState(breakBefore >= 0 && std::binary_search(m_softBreaks.begin(), first, breakBefore)
            ? kSoftBreak
            : kNoMark);

    // The range's text, its breaks as LF but the soft ones: those marked on the block after
    // them (a range the document reports wider than the change), and insertText's.
    QTextCursor range(document());
    range.setPosition(position);
    range.setPosition(end, QTextCursor::KeepAnchor);
    const QString shown = range.selectedText(); // breaks as U+2029
    QString now;
    now.reserve(shown.size());
    std::vector<int> softBreaks;
    qsizetype from = 0;
    for (qsizetype i = shown.indexOf(QChar::ParagraphSeparator); i >= 0;
         i = shown.indexOf(QChar::ParagraphSeparator, i + 1)) {
        now += QStringView(shown).mid(from, i - from);
        from = i + 1;
        const int at = position + static_cast<int>(i);
        block = block.next();
        const bool soft = block.userState() == kSoftBreak
            || std::binary_search(m_insertedSoftBreaks.begin(), m_insertedSoftBreaks.end(), at);
        block.setUserState(soft ? kSoftBreak : kNoMark);
        if (soft)
            softBreaks.push_back(at);
        else
            now += u'\n';
    }
    now += QStringView(shown).mid(from);

    const auto later = m_softBreaks.erase(first, last);
    for (auto moved = later; moved != m_softBreaks.end(); ++moved)
        *moved += added - removed;
    m_softBreaks.insert(later, softBreaks.begin(), softBreaks.end());

    const QStringView was = QStringView(m_text).mid(textStart, textRemoved);
    m_textChanged = was != now;
    if (m_textChanged) {
        m_bytes -= utf8Length(was);
        m_bytes += utf8Length(now);
        m_text.replace(textStart, textRemoved, now);
    }

    // The blocks the change touched may have grown too long; cut them once it is done.
    m_cutFrom = m_cutFrom > m_cutTo ? position : std::min(m_cutFrom, position);
    m_cutTo = std::max(m_cutTo, end);
    if (!m_cutQueued) {
        m_cutQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_cutQueued = false;
            cutLongBlocks();
        });
    }
}

void TextEditor::cutLongBlocks()
{
    if (m_cutFrom > m_cutTo)
        return;
    int to = std::min(m_cutTo, document()->characterCount() - 1);
    QTextBlock block = document()->findBlock(std::max(0, m_cutFrom));
    m_cutFrom = 0;
    m_cutTo = -1;
    bool cut = false;
    while (block.isValid() && block.position() <= to) {
        if (block.length() - 1 <= 2 * kSoftBlockLength) {
            block = block.next();
            continue;
        }
        // Only the characters around the cut are read: the block may be long.
        constexpr int kReach = 32;
        QTextCursor window(document());
        window.setPosition(block.position() + kSoftBlockLength - kReach);
        window.setPosition(block.position() + kSoftBlockLength + kReach, QTextCursor::KeepAnchor);
        const int at = window.selectionStart() + cutPointIn(window.selectedText(), kReach);
        m_cutting = true;
        QTextCursor cursor(document());
        cursor.setPosition(at);
        cursor.insertBlock();
        m_cutting = false;
        cut = true;
        ++to;
        block = document()->findBlock(at + 1); // the rest, cut again while too long
    }
    if (cut && hasFocus())
        ensureCursorVisible();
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
    cutLongBlocks();
}

void TextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString kept = commit.isEmpty() ? commit : fitting(keptInText(commit));
    if (kept == commit) {
        QPlainTextEdit::inputMethodEvent(event);
    } else {
        QInputMethodEvent keptEvent(event->preeditString(), event->attributes());
        keptEvent.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&keptEvent);
        event->accept();
    }
    cutLongBlocks();
}

void TextEditor::insertFromMimeData(const QMimeData* source)
{
    // Plain text only, also of rich text.
    if (source && source->hasText())
        insertText(source->text());
}

QMimeData* TextEditor::createMimeDataFromSelection() const
{
    // The selected text as text() holds it: without soft breaks, no-break spaces kept.
    const QTextCursor cursor = textCursor();
    const int start = textPosition(cursor.selectionStart());
    const int end = textPosition(cursor.selectionEnd());
    auto* mime = new QMimeData;
    mime->setText(m_text.mid(start, end - start));
    return mime;
}

void TextEditor::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (m_softBreaks.empty())
        return;
    // A small hook after each piece that a soft break continues, as wrapping editors show.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1));
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > event->rect().bottom())
            break;
        const QTextLayout* layout = block.layout();
        if (!block.next().isValid() || block.next().userState() != kSoftBreak || !layout || layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(0);
        const qreal x = box.left() + layout->position().x() + line.naturalTextWidth() + 3;
        const qreal middle = box.top() + layout->position().y() + line.y() + line.height() / 2;
        const qreal size = std::max<qreal>(3, line.height() / 4);
        painter.drawLine(QPointF(x, middle - size), QPointF(x + size, middle - size));
        painter.drawLine(QPointF(x + size, middle - size), QPointF(x + size, middle + size));
        painter.drawLine(QPointF(x + size, middle + size), QPointF(x, middle + size));
        painter.drawLine(QPointF(x, middle + size), QPointF(x + size / 2, middle + size / 2));
    }
}

} // namespace lumivex
