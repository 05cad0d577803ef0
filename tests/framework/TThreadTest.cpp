// The channel between a worker and the UI thread: calls run on the UI side,
// holds freeze the worker, and waiting never deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "framework/TThread.h"

namespace {

using namespace std::chrono_literals;

// A worker whose body is given by the test.
class Worker : public TThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : TThread(false), body_(std::move(body)) {}
    using TThread::CheckHold;
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(Worker&)> body_;
};

TEST(TThread, SynchronizedCallsRunOnTheWaitingThreadInOrder) {
    const auto ui = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnUi = true;
    auto worker = MakeThread<Worker>([&](Worker& self) {
        for (int i = 0; i < 100; ++i)
            self.Synchronize([&, i] {
                order.push_back(i);
                allOnUi = allOnUi && std::this_thread::get_id() == ui;
            });
    });
    worker->WaitFor();
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(allOnUi);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(TThread, ExceptionOnTheUiSideIsRethrownInTheWorker) {
    std::string caught;
    auto worker = MakeThread<Worker>([&](Worker& self) {
        try {
            self.Synchronize([] { throw std::runtime_error("from the window"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    worker->WaitFor();
    EXPECT_EQ(caught, "from the window");
}

TEST(TThread, HeldWorkerMakesNoCallUntilReleased) {
    std::atomic<int> steps{0};
    std::atomic<bool> release{false};
    auto worker = MakeThread<Worker>([&](Worker& self) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        self.CheckHold();
        steps = 1;
        self.Synchronize([&] { steps = 2; });
    });
    worker->Hold();
    release = true;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(steps.load(), 0) << "a held worker began a step";

    // While held it may queue a call, but the UI thread must not perform it.
    worker->Release();
    while (steps.load() == 0) std::this_thread::sleep_for(1ms);
    worker->Hold();
    std::this_thread::sleep_for(20ms);
    CheckSynchronize();
    EXPECT_EQ(steps.load(), 1) << "a held worker's call was performed";
    worker->Release();
    worker->WaitFor();
    EXPECT_EQ(steps.load(), 2);
}

TEST(TThread, TerminateIsSeenByTheWorkerAndWaitForReturns) {
    std::atomic<int> loops{0};
    auto worker = MakeThread<Worker>([&](Worker& self) {
        while (!self.Terminated()) {
            self.Synchronize([&] { ++loops; });
        }
    });
    while (loops.load() < 10) CheckSynchronize();
    worker->Terminate();
    worker->WaitFor();
    EXPECT_TRUE(worker->Finished());
}

TEST(TThread, CreatedSuspendedRunsOnlyWhenStarted) {
    std::atomic<bool> ran{false};
    class Suspended : public TThread {
    public:
        explicit Suspended(std::atomic<bool>& ran) : TThread(true), ran_(ran) {}
    protected:
        void Execute() override { ran_ = true; }
    private:
        std::atomic<bool>& ran_;
    };
    auto worker = MakeThread<Suspended>(ran);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    worker->Start();
    worker->WaitFor();
    EXPECT_TRUE(ran.load());
}

TEST(TThread, WakeHookFiresForEveryQueuedCall) {
    std::atomic<int> wakes{0};
    SetWakeMainThread([&] { ++wakes; });
    auto worker = MakeThread<Worker>([](Worker& self) {
        for (int i = 0; i < 5; ++i) self.Synchronize([] {});
    });
    worker->WaitFor();
    SetWakeMainThread(nullptr);
    EXPECT_GE(wakes.load(), 5);
}

TEST(TThread, WaitForServesTheIdleHookOnTheWaitingThread) {
    const auto ui = std::this_thread::get_id();
    std::atomic<int> idleCalls{0};
    bool allOnUi = true;
    SetWaitIdle([&] {
        allOnUi = allOnUi && std::this_thread::get_id() == ui;
        ++idleCalls;
    });
    // The worker ends once the hook has been served twice, however slowly the
    // machine runs either thread: a wait that never serves it hangs here.
    auto worker = MakeThread<Worker>([&](Worker&) {
        while (idleCalls.load() < 2) std::this_thread::sleep_for(1ms);
    });
    worker->WaitFor();
    SetWaitIdle(nullptr);
    EXPECT_GE(idleCalls.load(), 2);
    EXPECT_TRUE(allOnUi);
}

}  // namespace
