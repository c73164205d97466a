#pragma once
// The language the program speaks: German, its own language, when the user's first
// language is German, English otherwise. Chosen once at start from the desktop's list
// of languages (QLocale::system().uiLanguages()), never changed while it runs.

#include "texts/Language.h"

#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace lumivex {

// German for a list whose first entry is German ("de", "de-AT"), English otherwise; the
// same rule lumivex-render applies to the environment.
Language languageOfUiLanguages(const QStringList& uiLanguages);

// While it lives, the program speaks `language`: English installs the program's own
// translation and Qt's English texts, German Qt's German texts (the choosers, message
// boxes and standard buttons); the libraries' messages follow (setTextLanguage). Made
// before any window and any thread; a test makes one to see the program in English.
class ProgramLanguage {
public:
    explicit ProgramLanguage(Language language);
    ~ProgramLanguage();
    ProgramLanguage(const ProgramLanguage&) = delete;
    ProgramLanguage& operator=(const ProgramLanguage&) = delete;

    Language language() const { return m_language; }

private:
    Language m_language;
    Language m_previousTextLanguage;
    QTranslator m_programTexts;
    QTranslator m_toolkitTexts;
};

// Loads the program's English into `translator` (":/i18n/lumivex_en.qm"); false if the
// embedded file is missing. main() uses it for the messages it prints before the
// application exists.
bool loadProgramEnglish(QTranslator& translator);

// Numbers as the reader of the program's language writes them: "0,80" and "1.600" in
// German, "0.80" and "1,600" in English. Only for what is shown, never for what is read
// from files.
QLocale programLocale();

} // namespace lumivex
