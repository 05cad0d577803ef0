// A mutex and a condition variable for the threads of a run. POSIX: the
// standard ones. Windows: a slim reader/writer lock and a condition
// variable of the system, which wait in the process itself; the standard
// ones of the compiler's POSIX thread model wait on events and semaphores,
// where each wait and each wake is a call into the kernel (under Wine, a
// round trip to its server), and a notify_all wakes every thread there is.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace platform {

#ifdef _WIN32

// Not recursive; for std::lock_guard and std::unique_lock.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class Condition;
    void* state_ = nullptr;  // an SRWLOCK, which starts as all zero
};

class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void wait(std::unique_lock<Mutex>& lock) { WaitMilliseconds(lock, kForever); }
    template <class Ready>
    void wait(std::unique_lock<Mutex>& lock, Ready ready) {
        while (!ready()) wait(lock);
    }
    // Also returns early, as the standard one may.
    template <class Rep, class Period>
    void wait_for(std::unique_lock<Mutex>& lock, const std::chrono::duration<Rep, Period>& time) {
        WaitMilliseconds(lock, Milliseconds(time));
    }
    template <class Rep, class Period, class Ready>
    bool wait_for(std::unique_lock<Mutex>& lock, const std::chrono::duration<Rep, Period>& time, Ready ready) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!ready()) {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= left.zero()) return ready();
            WaitMilliseconds(lock, Milliseconds(left));
        }
        return true;
    }
    void notify_one();
    void notify_all();

private:
    static constexpr uint32_t kForever = 0xFFFFFFFF;
    // Rounded up, so that a wait for a moment is no spin; just under forever at most.
    template <class Rep, class Period>
    static uint32_t Milliseconds(const std::chrono::duration<Rep, Period>& time) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(time).count();
        return ms <= 0 ? 0 : ms >= kForever ? kForever - 1 : static_cast<uint32_t>(ms);
    }
    void WaitMilliseconds(std::unique_lock<Mutex>& lock, uint32_t milliseconds);

    void* state_ = nullptr;  // a CONDITION_VARIABLE, which starts as all zero
};

#else

using Mutex = std::mutex;
using Condition = std::condition_variable;

#endif

}  // namespace platform
