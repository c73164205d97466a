#pragma once
// A wake-up call from another thread. Emitting a signal of a WakeUp from any thread
// queues the slots connected to it (with Qt::QueuedConnection) on the receiver's thread.
// Qt makes the queued call itself, so nothing of our own code crosses the threads but
// the values the hand-over types carry; a receiver connects once, on its own thread,
// before the other thread may emit.

#include <QObject>

namespace lumivex {

class WakeUp final : public QObject {
    Q_OBJECT

signals:
    void woken();
    // The worker's render number `sequence` has ended.
    void reported(quint64 sequence);
};

} // namespace lumivex
