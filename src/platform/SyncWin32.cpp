#include "Sync.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the lock and the condition are one pointer each");

namespace {

PSRWLOCK AsLock(void*& state) {
    return reinterpret_cast<PSRWLOCK>(&state);
}

}  // namespace

void Mutex::lock() {
    AcquireSRWLockExclusive(AsLock(state_));
}

bool Mutex::try_lock() {
    return TryAcquireSRWLockExclusive(AsLock(state_)) != FALSE;
}

void Mutex::unlock() {
    ReleaseSRWLockExclusive(AsLock(state_));
}

void Condition::WaitMilliseconds(std::unique_lock<Mutex>& lock, uint32_t milliseconds) {
    // A timeout is no failure: the caller looks at its state either way.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&state_), AsLock(lock.mutex()->state_),
                              milliseconds == kForever ? INFINITE : milliseconds, 0);
}

void Condition::notify_one() {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}

void Condition::notify_all() {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}

}  // namespace platform
