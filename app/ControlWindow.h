#pragma once
// ControlWindow, the program's control window: the menus "Datei" and "Bearbeiten" and the tab control with
// its four pages ("Hintergrund", "Spiegelung", "Text", "Effekte").
//
// The window is 800 x 200 pixels in all, menu bar included, and cannot be resized.
// Controls are found by their number; each carries it as the dynamic property
// "controlNumber" and as its object name ("control33"), menu items as "menuItem" and
// "menuItem2"; the fourth item, "Bild exportieren …" (kMenuExportPicture), has the shortcut Ctrl+E,
// "Bilddaten laden" Ctrl+O and "Bilddaten speichern" Ctrl+S, each working in either
// program window. "Beenden" (Ctrl+Q) and the items of "Bearbeiten", "Rückgängig" (Ctrl+Z),
// "Wiederholen" (Ctrl+Shift+Z, Ctrl+Y) and, after a separator, "Bildgröße …", have no
// number: the program connects them itself. The window itself changes no parameter: it
// reports control events, menu commands, size changes and close requests by number, and
// the program decides. Menus and items show their mnemonics (kMenuMnemonics): Alt+D
// opens "Datei", Alt+B "Bearbeiten".
//
// Every menu key works whichever control has the focus (MenuKeys.h), in this window and
// in the windows the program adds with menuKeys().watchWindow(). In the edit fields, the
// text's editor and the spin boxes Ctrl+Z and the redo keys are therefore the program's
// undo history, which knows the whole record (the typing since a field took the focus is
// one step of it); a field's own undo would only know its text, and with nothing to undo
// the keys do nothing.
//
// Below the button "Durchsuchen" a label without a number tells why the background
// picture is not shown (the program sets it from each finished render).
//
// What no control shows is told in tooltips: a slider's value while it is dragged and
// when hovered, the digit order of the hex fields, the units of the spin boxes, and the
// characters the picture's path field drops because a settings file cannot hold them in
// a path. The text's editor keeps every character (TextEditor.h).
//
// The spin boxes show numbers the German way ("1,5"), as the sliders' tooltips do.
//
// For assistive technology every control has a name and a description, the labels are
// their controls' buddies with mnemonics, and Ctrl+Tab changes the page from any control
// (speakControls, Accessibility.h, at the end of build()).

#include "ControlLayout.h"

#include <QFont>
#include <QMainWindow>
#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace lumivex {

class MenuKeys;
class SwatchLabel;
class TextEditor;

// `caption` of a menu or an item as the menu shows it, with its mnemonic (kMenuMnemonics).
QString menuText(const char* caption);

// The font of the control window and all its controls: a family installed here at a fixed
// pixel size in which every caption fits the layout's geometry.
QFont controlWindowFont();

// What slider `number` shows at `position`, while dragged and when hovered: the value of
// its binding's row with that row's decimals ("0,80"), the position itself for a slider
// of an integer field ("-12"); empty for a number without one.
QString sliderValueText(int number, int position);

class ControlWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ControlWindow(QWidget* parent = nullptr);
    ~ControlWindow() override;

    // Attaches the menu bar and creates the tab control and every control, once.
    void build();

    QWidget* control(int number) const;
    // Each nullptr for a number whose control is of another kind.
    QLineEdit* editField(int number) const;
    TextEditor* textEditor(int number) const;
    QSlider* slider(int number) const;
    QComboBox* choice(int number) const;
    QSpinBox* spinBox(int number) const;
    QDoubleSpinBox* decimalSpinBox(int number) const;
    QCheckBox* checkBox(int number) const;
    SwatchLabel* swatch(int number) const;
    QTabWidget* tabControl() const { return m_tabs; }
    QWidget* page(Page page) const;
    QAction* menuItem(int number) const;
    QAction* quitItem() const { return m_quit; }
    QAction* undoItem() const { return m_undo; }
    QAction* redoItem() const { return m_redo; }
    QAction* pictureSizeItem() const { return m_pictureSize; }
    // The menu "Vorlagen": the gallery, and the current look stored as the user's own.
    QAction* chooseLookItem() const { return m_chooseLook; }
    QAction* saveLookItem() const { return m_saveLook; }
    MenuKeys& menuKeys() { return *m_menuKeys; }
    // The label below "Durchsuchen" that tells why the picture is not shown.
    QLabel* pictureReasonLabel() const { return m_pictureReason; }
    // Shows the reason of the latest render; empty when the picture showed or none is set.
    void showPictureReason(const QString& reason);
    // The note at the right of the tab row about the file last loaded (a file cut short),
    // never a box in the way; empty hides it. The row shows as much as fits, the tooltip
    // and the accessible description all of it.
    QLabel* fileNoteLabel() const { return m_fileNote; }
    void showFileNote(const QString& note);

signals:
    void controlEvent(int number);
    void menuCommand(int item);
    void resized();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createControl(const ControlEntry& entry, QWidget* page);
    void connectControl(const ControlEntry& entry, QWidget* widget);

    QTabWidget* m_tabs = nullptr;
    QLabel* m_pictureReason = nullptr;
    QLabel* m_fileNote = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_pictureSize = nullptr;
    QAction* m_chooseLook = nullptr;
    QAction* m_saveLook = nullptr;
    std::unique_ptr<MenuKeys> m_menuKeys; // from build() on
    std::map<int, QWidget*> m_controls;
    std::map<int, QAction*> m_menuItems;
    std::map<Page, QWidget*> m_pages;
};

} // namespace lumivex
