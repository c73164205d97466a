#pragma once
// The open settings file as the windows show it, and the question asked before unsaved
// changes would be lost.
//
// Titles: "Lumivex" with no file, "name.lvx – Lumivex" once a file was loaded or saved,
// each with the toolkit's "[*]" placeholder, which shows "*" while the window is marked
// modified ("Lumivex*", "name.lvx* – Lumivex").
//
// The question is the toolkit's own message box, in German: save ("Speichern"), discard
// ("Verwerfen") or cancel ("Abbrechen", also Escape and the box's close button).

#include <QString>

class QWidget;

namespace lumivex {

// The windows' title for the open file (absolute path; empty when none), with "[*]".
QString documentTitle(const QString& openFile);

enum class UnsavedChangesAnswer { Save, Discard, Cancel };

// Asks, modal to the whole program, whether to save the changes of `openFile` (or of
// the unnamed record when it is empty).
UnsavedChangesAnswer askAboutUnsavedChanges(QWidget* owner, const QString& openFile);

// Whether opening a settings file first asks about unsaved changes: Ask, or Confirmed
// when the caller has asked already (confirmUnsavedChanges) and the answer allows it.
enum class UnsavedChanges { Ask, Confirmed };

} // namespace lumivex
