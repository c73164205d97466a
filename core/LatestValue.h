#pragma once
// LatestValue<T>: hands the latest of a stream of values from the threads that make them
// to the one thread that takes them, with one wake-up per burst.
//
// set keeps its value in place of any not yet taken and says whether the receiver has to
// be woken: only the first set after a take does, so a burst of values costs one
// wake-up and the receiver, when it comes, takes the last one. The receiver must take
// after every wake-up, otherwise later values wake nobody. The value a set replaces and
// the one a take hands out are destroyed outside the lock.
//
// Threads: set, take, waiting and clear may be called from any thread; the rule above
// assumes one receiver that takes.

#include <mutex>
#include <optional>
#include <utility>

namespace lumivex {

template <typename T>
class LatestValue {
public:
    // Keeps `value` as the latest; true when none was waiting (the receiver is to be woken).
    bool set(T value)
    {
        std::optional<T> replaced(std::move(value));
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            wake = !m_value.has_value();
            m_value.swap(replaced);
        }
        return wake;
    }

    // The latest value, or nothing when none came since the last take.
    std::optional<T> take()
    {
        std::optional<T> taken;
        const std::lock_guard lock(m_mutex);
        taken.swap(m_value);
        return taken;
    }

    // Whether a value waits to be taken.
    bool waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // Drops a waiting value.
    void clear() { take(); }

private:
    mutable std::mutex m_mutex;
    std::optional<T> m_value;
};

} // namespace lumivex
