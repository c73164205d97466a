#include "core/LatestValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumivex {
namespace {

TEST(LatestValue, OneWakeUpPerBurstAndTheLastValueTaken)
{
    LatestValue<std::string> latest;
    EXPECT_FALSE(latest.waiting());
    EXPECT_FALSE(latest.take().has_value());

    // Each step: what is set (or taken, for an empty text), and what set answers or take gives.
    struct Step {
        const char* set;
        bool wake;
        const char* taken;
    };
    const Step steps[] = {
        { "a", true, nullptr },
        { "b", false, nullptr },
        { "c", false, nullptr },
        { nullptr, false, "c" },
        { nullptr, false, nullptr },
        { "d", true, nullptr },
        { nullptr, false, "d" },
        { "e", true, nullptr },
    };
    for (const Step& step : steps) {
        if (step.set) {
            EXPECT_EQ(latest.set(step.set), step.wake) << "set " << step.set;
            EXPECT_TRUE(latest.waiting());
        } else {
            const std::optional<std::string> taken = latest.take();
            EXPECT_EQ(taken.has_value(), step.taken != nullptr);
            if (taken && step.taken) {
                EXPECT_EQ(*taken, step.taken);
            }
            EXPECT_FALSE(latest.waiting());
        }
    }
    latest.clear();
    EXPECT_FALSE(latest.waiting());
    EXPECT_TRUE(latest.set("f")) << "a cleared value wakes the next set";
}

TEST(LatestValue, ValuesThatCannotBeCopiedAreMoved)
{
    LatestValue<std::unique_ptr<int>> latest;
    EXPECT_TRUE(latest.set(std::make_unique<int>(1)));
    EXPECT_FALSE(latest.set(std::make_unique<int>(2)));
    const std::optional<std::unique_ptr<int>> taken = latest.take();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ(**taken, 2);
}

// A producer thread sets a rising count and wakes the receiver only when set says so;
// the receiver takes after every wake-up (a take may come up empty when an earlier one
// already took the value its wake-up was for). The receiver sees a rising sequence that
// ends with the last value, and there were exactly as many wake-ups as values taken:
// one per burst.
TEST(LatestValue, TheReceiverAlwaysReachesTheLastValue)
{
    constexpr int kValues = 20000;
    LatestValue<int> latest;
    std::mutex mutex;
    std::condition_variable wake;
    int wakeUps = 0;

    std::thread producer([&] {
        for (int k = 0; k < kValues; ++k) {
            if (latest.set(k)) {
                {
                    const std::lock_guard lock(mutex);
                    ++wakeUps;
                }
                wake.notify_one();
            }
        }
    });

    std::vector<int> seen;
    int handled = 0;
    bool woken = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (woken && (seen.empty() || seen.back() != kValues - 1)) {
        {
            std::unique_lock lock(mutex);
            woken = wake.wait_until(lock, deadline, [&] { return wakeUps > handled; });
            if (!woken)
                break;
            ++handled;
        }
        const std::optional<int> value = latest.take();
        if (!value)
            continue;
        if (!seen.empty() && *value <= seen.back())
            ADD_FAILURE() << *value << " taken after " << seen.back();
        seen.push_back(*value);
    }
    producer.join();
    ASSERT_TRUE(woken) << "no wake-up for a value that was set; last seen " << (seen.empty() ? -1 : seen.back());
    EXPECT_FALSE(latest.waiting());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(static_cast<std::size_t>(wakeUps), seen.size()) << "one wake-up for each value taken";
}

} // namespace
} // namespace lumivex
