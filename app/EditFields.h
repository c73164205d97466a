#pragma once
// Input rules of the edit fields of the control window.
//
// Both validators work by editing the text as it is entered (typed, pasted or dropped)
// and always accept the result, so the field never refuses a keystroke outright; the
// cursor keeps its place relative to the characters that stay.

#include <QValidator>

#include <functional>

namespace lumivex {

// Hex fields: every letter becomes upper case, character for character (a letter whose
// upper case is longer than one character stays as it is). Nothing else is changed.
class UpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// The picture path's field: only characters that a settings file can hold in a path
// (Windows-1252), and never a line break or a zero character, which would end the path's
// line in the file. (The scene's text has an editor of its own, TextEditor.h.) Other characters are dropped as they arrive; the printable ones among
// them are handed to `dropped`, once per edit and each character once, so the field can
// tell the user why the key did nothing.
class SettingsTextValidator : public QValidator {
    Q_OBJECT
public:
    using Dropped = std::function<void(const QString& characters)>;
    explicit SettingsTextValidator(QObject* parent = nullptr, Dropped dropped = {});
    State validate(QString& input, int& position) const override;
    static bool isAllowed(char32_t codePoint);

private:
    Dropped m_dropped;
};

// The characters of `text` that a settings file cannot hold (those the text fields drop),
// each once, in the order they first stand; empty when the text can be saved whole.
QString unsavableCharacters(const QString& text);

// What the picture path's field says about characters it dropped: "„✓“ kann in Bilddaten nicht
// gespeichert werden", or for several "„✓“, „Ω“ können ...".
QString droppedCharactersMessage(const QString& characters);

} // namespace lumivex
