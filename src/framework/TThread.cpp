#include "TThread.h"

#include <chrono>
#include <deque>
#include <exception>

#include "platform/Sync.h"

namespace {

// A call handed to the UI thread; lives on the waiting worker's stack.
struct SyncRequest {
    const TThread* thread;
    const std::function<void()>* call;
    // Guarded by the channel's mutex. Once it is set, the worker may return and the request is
    // gone.
    bool done = false;
    std::exception_ptr error;
};

// The one channel between the job threads and the UI thread.
struct Channel {
    platform::Mutex mutex;
    platform::Condition changed;  // a call queued or done, a thread released or finished
    std::deque<SyncRequest*> queue;
    std::function<void()> wake;
    std::function<void()> idle;
};

Channel& TheChannel() {
    static Channel channel;
    return channel;
}

void Wake() {
    std::function<void()> wake;
    {
        std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
        wake = TheChannel().wake;
    }
    if (wake) wake();
}

}  // namespace

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

TThread::~TThread() {
    if (thread_.joinable()) WaitFor();
}

void TThread::AfterConstruction() {
    if (!createSuspended_) Start();
}

void TThread::Start() {
    // Does nothing while thread_ is joinable, which it stays after Execute has ended until WaitFor
    // joins it.
    if (!thread_.joinable()) thread_ = std::thread(&TThread::Run, this);
}

void TThread::Run() {
    // Nothing may escape a thread's entry; Execute reports its own failures.
    try {
        Execute();
    } catch (...) {
    }
    Channel& channel = TheChannel();
    {
        std::lock_guard<platform::Mutex> lock(channel.mutex);
        finished_ = true;
    }
    channel.changed.notify_all();
}

void TThread::Hold() {
    std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
    held_ = true;
}

void TThread::Release() {
    Channel& channel = TheChannel();
    {
        std::lock_guard<platform::Mutex> lock(channel.mutex);
        held_ = false;
    }
    channel.changed.notify_all();
    Wake();  // a call queued during the hold is now due
}

bool TThread::Held() const {
    std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
    return held_;
}

bool TThread::Finished() const {
    std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
    return finished_;
}

void TThread::CheckHold() {
    Channel& channel = TheChannel();
    std::unique_lock<platform::Mutex> lock(channel.mutex);
    channel.changed.wait(lock, [this] { return !held_; });
}

void TThread::Synchronize(const std::function<void()>& call) {
    Channel& channel = TheChannel();
    SyncRequest request{this, &call, false, nullptr};
    {
        std::lock_guard<platform::Mutex> lock(channel.mutex);
        channel.queue.push_back(&request);
    }
    channel.changed.notify_all();
    Wake();
    std::unique_lock<platform::Mutex> lock(channel.mutex);
    channel.changed.wait(lock, [&request] { return request.done; });
    if (request.error) std::rethrow_exception(request.error);
}

namespace {

// Caller holds the channel's mutex.
SyncRequest* TakeRunnable(Channel& channel, bool (*held)(const TThread*)) {
    for (auto it = channel.queue.begin(); it != channel.queue.end(); ++it) {
        // A held thread's request keeps its place in the queue while later calls of other threads
        // go ahead.
        if (!held((*it)->thread)) {
            SyncRequest* request = *it;
            // Off the queue before it is performed, so a call that itself enters CheckSynchronize
            // can't run it twice.
            channel.queue.erase(it);
            return request;
        }
    }
    return nullptr;
}

}  // namespace

bool TThread::HeldLocked(const TThread* thread) {
    return thread->held_;
}

bool CheckSynchronize() {
    Channel& channel = TheChannel();
    bool performed = false;
    for (;;) {
        SyncRequest* request;
        {
            std::lock_guard<platform::Mutex> lock(channel.mutex);
            request = TakeRunnable(channel, &TThread::HeldLocked);
        }
        if (!request) return performed;
        try {
            (*request->call)();
        } catch (...) {
            request->error = std::current_exception();
        }
        {
            std::lock_guard<platform::Mutex> lock(channel.mutex);
            request->done = true;
        }
        channel.changed.notify_all();
        performed = true;
    }
}

void TThread::WaitFor() {
    using namespace std::chrono_literals;
    Channel& channel = TheChannel();
    for (;;) {
        if (CheckSynchronize()) continue;
        std::function<void()> idle;
        {
            std::unique_lock<platform::Mutex> lock(channel.mutex);
            if (finished_) break;
            channel.changed.wait_for(lock, 10ms, [&] {
                if (finished_) return true;
                for (SyncRequest* request : channel.queue)
                    if (!request->thread->held_) return true;
                return false;
            });
            idle = channel.idle;
        }
        if (idle) idle();
    }
    if (thread_.joinable()) thread_.join();
}

void SetWakeMainThread(std::function<void()> wake) {
    std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
    TheChannel().wake = std::move(wake);
}

void SetWaitIdle(std::function<void()> idle) {
    std::lock_guard<platform::Mutex> lock(TheChannel().mutex);
    TheChannel().idle = std::move(idle);
}
