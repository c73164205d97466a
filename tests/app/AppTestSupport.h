#pragma once
// Helpers shared by the tests of the desktop program.

#include "app/LumivexApp.h"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace lumivex::testing {

// The program's seams with `dialogs` answering for the user; they must outlive the program.
inline AppSeams answeredBy(Dialogs& dialogs)
{
    AppSeams seams;
    seams.dialogs = &dialogs;
    return seams;
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the file now holds exactly `bytes`.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Owner of the watchers that whenModal leaves running.
inline QObject& pendingModalWatchers()
{
    static QObject owner;
    return owner;
}

// Runs `act` on the first modal dialog of type Dialog that becomes active, from inside the
// dialog's own event loop. Gives up after `timeoutMs` (the test then fails on what the
// dialog should have done); a dialog left open is closed then so that no test hangs.
template <typename Dialog>
void whenModal(std::function<void(Dialog*)> act, int timeoutMs = 10000)
{
    auto* timer = new QTimer(&pendingModalWatchers());
    const auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, timeoutMs, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal); dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
            // Should the act leave the dialog open, it is closed later so no test hangs.
            QTimer::singleShot(timeoutMs, &pendingModalWatchers(), [open = QPointer<Dialog>(dialog)] {
                if (open && open->isVisible())
                    open->close();
            });
            return;
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (modal)
                modal->close();
        }
    });
    timer->start(10);
}

// Number of the control a widget belongs to (the tab bar belongs to the tab control).
inline int controlNumberOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant number = w->property("controlNumber");
        if (number.isValid())
            return number.toInt();
    }
    return 0;
}

// The controls the keyboard focus visits, `count` of them, the focused one first: with
// Tab, or with Shift+Tab going `backwards`. A widget that takes the focus unseen counts
// as -1.
inline QList<int> focusWalk(qsizetype count, bool backwards = false)
{
    const auto focused = [] {
        const QWidget* widget = QApplication::focusWidget();
        return widget && widget->isVisible() ? controlNumberOf(widget) : -1;
    };
    QList<int> visited { focused() };
    for (qsizetype i = 1; i < count; ++i) {
        if (backwards)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focused();
    }
    return visited;
}

// Drops the watchers whose dialog never came (they refer to a finished test's locals);
// returns how many there were.
inline int dropPendingModalWatchers()
{
    int pending = 0;
    for (QTimer* timer : pendingModalWatchers().findChildren<QTimer*>()) {
        if (timer->isActive())
            ++pending;
        timer->stop();
        delete timer;
    }
    return pending;
}

} // namespace lumivex::testing
