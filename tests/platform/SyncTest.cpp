// The mutex and condition of the run's threads (Windows: the system's slim
// lock and condition variable; POSIX: the standard ones): exclusion, every
// waiter woken, a timed wait that ends either way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Sync.h"

namespace {

using namespace std::chrono_literals;

TEST(Sync, TheMutexLetsOneThreadInAtATime) {
    platform::Mutex mutex;
    int64_t count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<platform::Mutex> lock(mutex);
                ++count;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(count, 8 * 20000);

    std::unique_lock<platform::Mutex> held(mutex);
    bool taken = true;
    std::thread([&] { taken = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken) << "held by another thread";
    held.unlock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// Every waiter sees the state it waits for, woken once, however many wait.
TEST(Sync, NotifyAllWakesEveryWaiter) {
    platform::Mutex mutex;
    platform::Condition changed;
    bool go = false;
    int waiting = 0, through = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            std::unique_lock<platform::Mutex> lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
            ++through;
        });
    {
        std::unique_lock<platform::Mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting == 16; });
        go = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(through, 16);
}

TEST(Sync, TimedWaitsEndAtTheirStateOrTheirTime) {
    platform::Mutex mutex;
    platform::Condition changed;
    std::unique_lock<platform::Mutex> lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(changed.wait_for(lock, 30ms, [] { return false; })) << "a state that never comes";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_TRUE(changed.wait_for(lock, 0ms, [] { return true; })) << "a state already there";

    // Set by another thread: the wait ends with it, long before its time.
    bool set = false;
    std::thread setter([&] {
        std::lock_guard<platform::Mutex> guard(mutex);
        set = true;
        changed.notify_one();
    });
    EXPECT_TRUE(changed.wait_for(lock, 10min, [&] { return set; }));
    lock.unlock();
    setter.join();

    // A plain timed wait returns, woken or not, with the lock held again.
    lock.lock();
    changed.wait_for(lock, 1ms);
    EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
