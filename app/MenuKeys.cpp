#include "MenuKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace lumivex {

namespace {

// Whether `pressed` is a shortcut of an item of `actions` or of their submenus.
bool isShortcutIn(const QList<QAction*>& actions, const QKeySequence& pressed)
{
    for (const QAction* action : actions) {
        if (const QMenu* menu = action->menu()) {
            if (isShortcutIn(menu->actions(), pressed))
                return true;
            continue;
        }
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut == pressed)
                return true;
    }
    return false;
}

} // namespace

MenuKeys::MenuKeys(QMenuBar* menus, QObject* parent)
    : QObject(parent)
    , m_menus(menus)
{
    QCoreApplication::instance()->installEventFilter(this);
}

MenuKeys::~MenuKeys()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void MenuKeys::watchWindow(QWidget* window)
{
    if (window && !m_windows.contains(window))
        m_windows.append(window);
}

bool MenuKeys::watches(const QWidget* widget) const
{
    const QWidget* window = widget->window();
    for (const QPointer<QWidget>& watched : m_windows)
        if (watched == window)
            return true;
    return false;
}

bool MenuKeys::isMenuKey(const QKeyEvent& key) const
{
    if (key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo))
        return true;
    if (!m_menus || key.key() == 0 || key.key() == Qt::Key_unknown)
        return false;
    return isShortcutIn(m_menus->actions(), QKeySequence(key.keyCombination()));
}

bool MenuKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType()
        || !watches(static_cast<QWidget*>(watched)) || !isMenuKey(*static_cast<QKeyEvent*>(event)))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Not accepted: no widget overrides the shortcut, so the menu's item takes the key.
        event->ignore();
        return true;
    }
    // A key press comes only when no enabled item took the key as its shortcut.
    return true;
}

} // namespace lumivex
