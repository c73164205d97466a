#pragma once
// The menus' keys before the focused control's own. On this desktop a line edit and the
// text's editor take Ctrl+E (end of the line) and Ctrl+Z (their own undo) for
// themselves, spin boxes through the line edit inside them, so the menu's shortcut would
// never see the key. MenuKeys looks at every key that reaches a widget of the windows it
// watches, before the widget does: a key of any item of the menu bar (its submenus
// included) and the toolkit's own undo and redo keys go to the menus. An enabled item's
// shortcut then fires; a key of a disabled item does nothing at all, rather than the
// control's own thing (Ctrl+Z with nothing to undo leaves a field's text alone).
//
// Dialogs are not watched: while a modal one is open the menus take no keys, and the
// dialog's fields keep theirs.
//
// It filters the application's events (QCoreApplication::installEventFilter) from
// construction to destruction. Everything here runs on the user-interface thread.

#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QMenuBar;
class QWidget;

namespace lumivex {

class MenuKeys final : public QObject {
    Q_OBJECT
public:
    // The keys of the items of `menus`, read afresh at every key (items come and go).
    explicit MenuKeys(QMenuBar* menus, QObject* parent = nullptr);
    ~MenuKeys() override;
    MenuKeys(const MenuKeys&) = delete;
    MenuKeys& operator=(const MenuKeys&) = delete;

    // Keys typed anywhere in the top-level `window` go to the menus first.
    void watchWindow(QWidget* window);

    // Whether `key` is a shortcut of an item of the menus (enabled or not) or the
    // toolkit's undo or redo key.
    bool isMenuKey(const QKeyEvent& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool watches(const QWidget* widget) const;

    QPointer<QMenuBar> m_menus;
    QList<QPointer<QWidget>> m_windows;
};

} // namespace lumivex
