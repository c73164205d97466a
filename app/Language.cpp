/*
 * Turns the desktop's language list into the program's Language. While a ProgramLanguage lives, it
 * switches the shared text language and installs the program's English texts and Qt's dialog texts
 * on the application, then restores the earlier text language when it ends. programLocale()
 * follows that same text language.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <string>
#include <vector>

namespace lumivex {

Language languageOfUiLanguages(const QStringList& uiLanguages)
{
    // The list is copied in order, so languageOfPreferences judges only its first entry, as
    // lumivex-render does.
    std::vector<std::string> preferences;
    preferences.reserve(static_cast<std::size_t>(uiLanguages.size()));
    for (const QString& language : uiLanguages)
        preferences.push_back(language.toStdString());
    return languageOfPreferences(preferences);
}

bool loadProgramEnglish(QTranslator& translator)
{
    return translator.load(QStringLiteral(":/i18n/lumivex_en.qm"));
}

ProgramLanguage::ProgramLanguage(Language language)
    : m_language(language)
    , m_previousTextLanguage(textLanguage())
{
    // m_previousTextLanguage was read in the initializer list before this call, so the destructor
    // can put back the language in force before construction.
    setTextLanguage(language);
    const bool english = language == Language::English;
    // German needs no program translation because the tr() source texts are German. A file that
    // fails to load is never installed.
    if (english && loadProgramEnglish(m_programTexts))
        QCoreApplication::installTranslator(&m_programTexts);
    // Qt's own dialogs: the file, colour and font choosers, message boxes, standard buttons.
    const QLocale toolkitLocale = english ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                          : QLocale(QLocale::German, QLocale::Germany);
    // Without a matching qtbase file in Qt's translations folder, Qt's dialogs keep their built-in
    // texts.
    if (m_toolkitTexts.load(toolkitLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_toolkitTexts);
}

ProgramLanguage::~ProgramLanguage()
{
    // A translator that was never installed is simply not found by removeTranslator.
    QCoreApplication::removeTranslator(&m_toolkitTexts);
    QCoreApplication::removeTranslator(&m_programTexts);
    setTextLanguage(m_previousTextLanguage);
}

QLocale programLocale()
{
    return textLanguage() == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                               : QLocale(QLocale::German, QLocale::Germany);
}

} // namespace lumivex
