// A thread whose body hands calls to the UI thread and waits for them.
//
// One process-wide channel carries the calls: the worker queues one with
// Synchronize and blocks; the UI thread performs queued calls in
// CheckSynchronize (from its message loop) or while it waits in WaitFor.
// A held thread (Hold) begins no new step, and its calls are not performed
// until Release, so a modal question on the UI thread freezes the worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    virtual ~TThread();  // waits for the thread, so never destroy a running one from itself
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a thread of its own. MakeThread calls AfterConstruction
    // once the object is complete, so Execute never runs on a half-built object.
    void Start();
    void AfterConstruction();

    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

    // The pause request: cooperative, the worker stops at its next CheckHold
    // or Synchronize; nothing is ever suspended from outside.
    void Hold();
    void Release();
    bool Held() const;

    // UI thread only: waits for Execute to end, performing this thread's
    // synchronous calls meanwhile, so neither side can block the other.
    void WaitFor();
    bool Finished() const;

protected:
    virtual void Execute() = 0;

    // Runs call on the UI thread and waits for it; an exception it throws
    // there is rethrown here.
    void Synchronize(const std::function<void()>& call);

    // Blocks while the thread is held.
    void CheckHold();

private:
    friend bool CheckSynchronize();
    void Run();
    static bool HeldLocked(const TThread* thread);  // caller holds the channel's mutex

    bool createSuspended_;
    bool held_ = false;      // guarded by the channel's mutex
    bool finished_ = false;  // guarded by the channel's mutex
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

// Constructs a thread object and then, unless it was created suspended, starts it.
template <class Thread, class... Args>
std::unique_ptr<Thread> MakeThread(Args&&... args) {
    auto thread = std::make_unique<Thread>(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
}

// UI thread: performs every queued call of threads that are not held;
// returns whether any was performed.
bool CheckSynchronize();

// Called (from any thread) whenever a call is queued or a held thread is
// released, so that a UI thread asleep in its message loop wakes up.
void SetWakeMainThread(std::function<void()> wake);

// Called by WaitFor every few milliseconds while it waits, on the waiting
// thread: a UI thread answers there what other programs send its windows
// (not user input), so they are not kept waiting for a frame to finish.
void SetWaitIdle(std::function<void()> idle);
