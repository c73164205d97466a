/*
 * Two validators rewrite field text in place as it arrives and always return Acceptable, so no
 * edit is ever refused. The settings validator walks the text by code point, with a surrogate pair
 * taken as one, keeps what isAllowed passes, and moves the cursor back by the units removed before
 * it. It hands each printable dropped character once to its callback. unsavableCharacters applies
 * the same isAllowed test to whole texts, and droppedCharactersMessage turns such characters into
 * one quoted sentence.
 */
#include "EditFields.h"

#include "files/Cp1252.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace lumivex {

QValidator::State UpperCaseValidator::validate(QString& input, int& position) const
{
    (void)position;
    // Each UTF-16 unit is mapped on its own, so the length never changes and the cursor position
    // can stay as it is.
    for (QChar& c : input)
        c = c.toUpper();
    return Acceptable;
}

SettingsTextValidator::SettingsTextValidator(QObject* parent, Dropped dropped)
    : QValidator(parent)
    , m_dropped(std::move(dropped))
{
}

bool SettingsTextValidator::isAllowed(char32_t codePoint)
{
    // These three are refused even though Windows-1252 could hold them, because they would end the
    // path's line.
    if (codePoint == U'\0' || codePoint == U'\r' || codePoint == U'\n')
        return false;
    return isCp1252Representable(codePoint);
}

namespace {

// The character at position i: a surrogate pair counts as one (length 2).
char32_t codePointAt(const QString& text, qsizetype i, qsizetype& length)
{
    const QChar c = text.at(i);
    // A high surrogate at the end, or one not followed by a low surrogate, falls through and is
    // returned by itself with length 1.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    length = 1;
    return c.unicode();
}

} // namespace

QValidator::State SettingsTextValidator::validate(QString& input, int& position) const
{
    QString kept;
    QString dropped; // printable characters, each once
    kept.reserve(input.size());
    int keptPosition = position;
    for (qsizetype i = 0; i < input.size();) {
        qsizetype length = 1;
        const char32_t codePoint = codePointAt(input, i, length);
        if (isAllowed(codePoint)) {
            kept.append(input.mid(i, length));
        } else {
            // The min covers a pair the cursor sits inside. For "a\nb" with position 3, the break
            // at i=1 gives min(1, 2) = 1, so the cursor moves to 2.
            if (i < position)
                keptPosition -= static_cast<int>(std::min<qsizetype>(length, position - i));
            const QString character = input.mid(i, length);
            if (QChar::isPrint(codePoint) && !dropped.contains(character))
                dropped.append(character);
        }
        i += length;
    }
    // Kept is a subsequence of input, so equal sizes mean nothing was removed. Only then are the
    // text, the cursor and the callback left alone.
    if (kept.size() != input.size()) {
        input = kept;
        position = keptPosition;
        // A drop made only of non-printable characters, such as a pasted line break, changes the
        // text but calls nothing.
        if (m_dropped && !dropped.isEmpty())
            m_dropped(dropped);
    }
    return Acceptable;
}

QString unsavableCharacters(const QString& text)
{
    QString found;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        const char32_t codePoint = codePointAt(text, i, length);
        const QString character = text.mid(i, length);
        // Unlike validate, this also lists non-printable characters such as line breaks.
        if (!SettingsTextValidator::isAllowed(codePoint) && !found.contains(character))
            found.append(character);
        i += length;
    }
    return found;
}

QString droppedCharactersMessage(const QString& characters)
{
    QStringList quoted;
    for (qsizetype i = 0; i < characters.size();) {
        // This uses the same pairing rule as codePointAt, so a dropped pair is quoted as one
        // character.
        const qsizetype length
            = characters.at(i).isHighSurrogate() && i + 1 < characters.size() && characters.at(i + 1).isLowSurrogate()
            ? 2
            : 1;
        quoted << QCoreApplication::translate("lumivex::EditFields", "„%1“").arg(characters.mid(i, length));
        i += length;
    }
    // A single quoted character picks the singular sentence; two or more are joined with ", " into
    // the plural one.
    return quoted.size() == 1 ? QCoreApplication::translate("lumivex::EditFields", "%1 kann in Bilddaten nicht gespeichert werden").arg(quoted.first())
                              : QCoreApplication::translate("lumivex::EditFields", "%1 können in Bilddaten nicht gespeichert werden").arg(quoted.join(QStringLiteral(", ")));
}

} // namespace lumivex
