#include "FramePipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A stop is a flag of the job's thread, which wakes nobody here: the
// waiting sides look at it this often.
constexpr std::chrono::milliseconds kStopPoll(20);

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A duration as it has gone lately: each sample moves it a quarter of the
// way. A sample beyond four times the estimate counts as four times it: a
// commit held by a question to the user says nothing of the medium, and a
// medium that does slow down is followed within a few samples.
class Smoothed {
public:
    void Add(double sample) {
        if (known_) sample = std::min(sample, 4 * value_);
        value_ = known_ ? value_ + (sample - value_) / 4 : sample;
        known_ = true;
    }
    bool Known() const { return known_; }
    double Value() const { return value_; }

private:
    bool known_ = false;
    double value_ = 0;
};

FrameOutcome Attempt(const FramePipeline::Work& work, int32_t frame, int32_t worker) {
    try {
        return work(frame, worker);
    } catch (...) {
        FrameOutcome outcome;
        outcome.error = std::current_exception();
        return outcome;
    }
}

void SealOrFail(const FramePipeline::Seal& seal, int32_t frame, FrameOutcome& outcome) {
    try {
        seal(frame, outcome);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (outcome.Failed()) outcome.file.reset();
}

}  // namespace

// What the threads of a run share. Frame numbers are 64-bit here so that a
// range ending at the largest 32-bit number has an end.
class FramePipeline::Flight {
public:
    Flight(int64_t first, int64_t last, const Limits& limits, const Stopping& stopping)
        : next_(first),
          nextRead_(first),
          limit_(last),
          committedNext_(first),
          window_(std::min(limits.ahead, limits.jobs + limits.sealers)),
          limits_(limits),
          stopping_(stopping) {}

    // A worker's next frame, in rising order. Waits while the frames taken
    // and not committed fill the window ahead, and while readers run, for
    // one of them to begin the frame: the link then carries the lowest
    // frames' reads first, not a worker's beside them. False when none is
    // left to begin: the range is done, the run ended, or a stop was asked.
    bool Take(int64_t& frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (next_ > limit_ || Stopped()) return false;
            if (next_ - committedNext_ < window_ && (readers_ == 0 || next_ < nextRead_)) break;
            changed_.wait_for(lock, kStopPoll);
        }
        frame = next_++;
        // A frame no reader has begun is read by its worker: never twice.
        nextRead_ = std::max(nextRead_, next_);
        if (readers_ > 0) changed_.notify_all();  // room for a reader
        return true;
    }

    // Counted before its thread starts, so that no worker reads a frame meanwhile.
    void ReaderStarted() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++readers_;
    }

    void ReaderEnded() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --readers_;
        }
        changed_.notify_all();
    }

    // A reader's next frame, in rising order, at most limits.readAhead
    // above those the workers took. False when none is left to read.
    bool TakeRead(int64_t& frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (nextRead_ > limit_ || Stopped()) return false;
            if (nextRead_ - next_ < limits_.readAhead) break;
            changed_.wait_for(lock, kStopPoll);
        }
        frame = nextRead_++;
        reading_.insert(frame);
        changed_.notify_all();  // a frame for a worker
        return true;
    }

    // What a reader brought waits for the frame's worker, unless the run
    // has thrown the frame away meanwhile.
    void Read(int64_t frame, FrameFiles files) {
        FrameFiles thrownAway;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reading_.erase(frame);
            if (DroppedLocked(frame)) thrownAway = std::move(files);
            else read_.emplace(frame, std::move(files));
        }
        changed_.notify_all();
    }

    // A worker's frame's files, once a read of them under way has ended.
    FrameFiles ReadFiles(int64_t frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return reading_.count(frame) == 0; });
        FrameFiles files;
        auto it = read_.find(frame);
        if (it == read_.end()) return files;
        files = std::move(it->second);
        read_.erase(it);
        return files;
    }

    // A worker's frame: written, to be sealed, or failed, to be committed
    // as the run's end. Nothing above a failed frame is begun. A frame the
    // run threw away meanwhile goes, with its file, and files read for a
    // work that did not ask for them go too.
    void Worked(int64_t frame, FrameOutcome outcome, double milliseconds) {
        FrameOutcome thrownAway;
        FrameFiles unused;  // read for a work that did not want them
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return reading_.count(frame) == 0; });
            auto read = read_.find(frame);
            if (read != read_.end()) {
                unused = std::move(read->second);
                read_.erase(read);
            }
            Note(work_, milliseconds);
            if (DroppedLocked(frame)) {
                thrownAway = std::move(outcome);
            } else if (outcome.Failed()) {
                Lower(frame);
                done_.emplace(frame, std::move(outcome));
            } else {
                unsealed_.emplace(frame, std::move(outcome));
            }
        }
        changed_.notify_all();
    }

    // A sealer's next frame, the lowest written one (which may have been
    // thrown away meanwhile: Sealed then discards it). False once the run
    // has ended and nothing is left to seal.
    bool NextToSeal(int64_t& frame, FrameOutcome& outcome) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!unsealed_.empty()) break;
            if (ended_) return false;
            changed_.wait(lock);
        }
        auto lowest = unsealed_.begin();
        frame = lowest->first;
        outcome = std::move(lowest->second);
        unsealed_.erase(lowest);
        return true;
    }

    void Sealed(int64_t frame, FrameOutcome outcome, double milliseconds) {
        FrameOutcome thrownAway;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Note(seal_, milliseconds);
            if (DroppedLocked(frame)) {
                thrownAway = std::move(outcome);
            } else {
                if (outcome.Failed()) Lower(frame);
                done_.emplace(frame, std::move(outcome));
            }
        }
        changed_.notify_all();
    }

    // Waits for the lowest frame not committed, then moves it and every
    // consecutive frame ready after it into group, ending at a failed one
    // and, after a stop, at the last frame the stop lets go in place.
    // False when no frame is due any more.
    bool NextGroup(std::vector<ReadyFrame>& group) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (committedNext_ > limit_) return false;
            // Past the stop's last frame, or stopped before that frame began.
            if (Stopped() && (committedNext_ > stopLast_ || next_ <= committedNext_)) return false;
            if (done_.count(committedNext_) != 0) break;
            changed_.wait_for(lock, kStopPoll);
        }
        group.clear();
        for (int64_t frame = committedNext_; !(stopped_ && frame > stopLast_); ++frame) {
            auto it = done_.find(frame);
            if (it == done_.end()) break;
            const bool failed = it->second.Failed();
            group.push_back({static_cast<int32_t>(frame), std::move(it->second)});
            done_.erase(it);
            if (failed) break;
        }
        committing_ = true;
        groupLast_ = group.back().frame;
        return true;
    }

    // The group is in place and the run goes on: its room ahead is free.
    void Committed(size_t frames, double milliseconds) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Note(commit_, milliseconds);
            committedNext_ += static_cast<int64_t>(frames);
            committing_ = false;
        }
        changed_.notify_all();
    }

    bool Dropped(int64_t frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        return DroppedLocked(frame);
    }

    // Nothing more is begun or committed; the frames in flight still run
    // to their next step, for nothing.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Lower(committedNext_ - 1);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Once every thread has ended: the frames never committed go, and their
    // files with them.
    void DiscardRest() {
        read_.clear();
        unsealed_.clear();
        done_.clear();
    }

private:
    // The stop is taken once, under the lock, together with the last frame
    // it lets go in place: the lowest one not counted at that instant. A
    // commit under way counts its whole group when it returns that the run
    // goes on (it looked at the stop before the stop came), so the frame
    // above its group is then the lowest. Fixed from then on, a frame once
    // dropped stays dropped, and the frame the commit waits for never is.
    bool Stopped() {
        if (!stopped_ && stopping_ && stopping_()) {
            stopped_ = true;
            stopLast_ = committing_ ? groupLast_ + 1 : committedNext_;
        }
        return stopped_;
    }

    bool DroppedLocked(int64_t frame) { return frame > limit_ || (Stopped() && frame > stopLast_); }

    void Lower(int64_t limit) { limit_ = std::min(limit_, limit); }

    // Until each kind of step has been timed once, the window stays as it
    // began: the frames worked on and those being flushed, so that the first
    // count comes early, whatever the medium.
    void Note(Smoothed& duration, double milliseconds) {
        duration.Add(milliseconds);
        if (work_.Known() && seal_.Known() && commit_.Known())
            window_ = FramePipeline::Window(limits_, work_.Value(), seal_.Value(), commit_.Value());
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t next_;
    int64_t nextRead_;  // the lowest frame neither being read nor taken by a worker
    int32_t readers_ = 0;  // reader threads running
    int64_t limit_;
    int64_t committedNext_;
    int64_t window_;  // frames that may be taken and not yet committed
    Smoothed work_, seal_, commit_;
    bool committing_ = false;  // a group is out for its commit
    int64_t groupLast_ = 0;    // that group's last frame
    bool stopped_ = false;
    int64_t stopLast_ = 0;     // after a stop, the last frame that may still go in place
    bool ended_ = false;
    const Limits limits_;
    const FramePipeline::Stopping& stopping_;
    std::set<int64_t> reading_;                 // being read ahead
    std::map<int64_t, FrameFiles> read_;        // read ahead, waiting for their worker
    std::map<int64_t, FrameOutcome> unsealed_;  // written, waiting for a sealer
    std::map<int64_t, FrameOutcome> done_;      // sealed or failed, waiting for their commit
};

// The run's workers and sealers, ended on every way out of a run,
// exceptions included.
class FramePipeline::Threads {
public:
    explicit Threads(Flight& flight) : flight_(flight) {}
    ~Threads() {
        flight_.Close();
        for (std::thread& thread : threads_) thread.join();
        flight_.DiscardRest();
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    // Fewer threads than asked where the system refuses more; false when
    // not one of each kind would start.
    // Readers are a help only: the workers read what none of them does.
    bool Start(const Limits& limits, const Work& work, const Seal& seal, const Read& read) {
        int32_t workers = 0, sealers = 0;
        for (int32_t readers = 0; read && limits.readAhead > 0 && readers < limits.readers; ++readers) {
            flight_.ReaderStarted();
            if (Launch([this, &read] { ReadAhead(read); })) continue;
            flight_.ReaderEnded();
            break;
        }
        for (; workers < limits.jobs && Launch([this, &work, workers] { Serve(work, workers); }); ++workers) {}
        for (; workers > 0 && sealers < limits.sealers && Launch([this, &seal] { Seal(seal); }); ++sealers) {}
        return workers > 0 && sealers > 0;
    }

private:
    template <typename Body>
    bool Launch(Body body) {
        try {
            threads_.emplace_back(body);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void Serve(const Work& work, int32_t worker) {
        int64_t frame = 0;
        while (flight_.Take(frame)) {
            const Clock::time_point start = Clock::now();
            FrameOutcome outcome = Attempt(work, static_cast<int32_t>(frame), worker);
            flight_.Worked(frame, std::move(outcome), MillisecondsSince(start));
        }
    }

    void ReadAhead(const Read& read) {
        struct Ended {
            Flight& flight;
            ~Ended() { flight.ReaderEnded(); }
        } ended{flight_};
        int64_t frame = 0;
        while (flight_.TakeRead(frame)) {
            FrameFiles files;
            try {
                files = read(static_cast<int32_t>(frame));
            } catch (...) {
                files.clear();  // the worker reads them itself
            }
            flight_.Read(frame, std::move(files));
        }
    }

    void Seal(const FramePipeline::Seal& seal) {
        int64_t frame = 0;
        FrameOutcome outcome;
        while (flight_.NextToSeal(frame, outcome)) {
            const Clock::time_point start = Clock::now();
            if (!flight_.Dropped(frame)) SealOrFail(seal, static_cast<int32_t>(frame), outcome);
            flight_.Sealed(frame, std::move(outcome), MillisecondsSince(start));
        }
    }

    Flight& flight_;
    std::vector<std::thread> threads_;
};

FramePipeline::FramePipeline(Limits limits) : limits_(limits) {
    limits_.jobs = std::max(limits_.jobs, 1);
    limits_.ahead = std::max(limits_.ahead, limits_.jobs);
    limits_.sealers = std::max(limits_.sealers, 1);
    limits_.readAhead = std::max(limits_.readAhead, 0);
    limits_.readers = std::max(limits_.readers, 0);
}

FramePipeline::~FramePipeline() = default;

// A frame is in the window from its start until its group is counted: its
// work, its flush, the commit under way when it is sealed, and its own.
// The workers, jobs at once, finish jobs / work frames per unit of time,
// so that many frames keep them from waiting for room (Little's law).
int32_t FramePipeline::Window(const Limits& limits, double work, double seal, double commit) {
    const double waited = std::max(seal, 0.0) + 2 * std::max(commit, 0.0);
    const double beyond = work > 0 ? std::ceil(limits.jobs * waited / work) : double(limits.ahead);
    const double window = std::min(double(limits.jobs) + beyond, double(limits.ahead));
    return std::max(limits.jobs, static_cast<int32_t>(window));
}

bool FramePipeline::Dropped(int32_t frame) const {
    return flight_ && flight_->Dropped(frame);
}

FrameFiles FramePipeline::ReadAhead(int32_t frame) {
    return flight_ ? flight_->ReadFiles(frame) : FrameFiles();
}

void FramePipeline::Run(int32_t first, int32_t last, const Work& work, const Seal& seal, const Commit& commit,
                        const Stopping& stopping, const Read& read) {
    flight_ = std::make_unique<Flight>(first, last, limits_, stopping);
    struct Landed {  // the flight goes once its threads are gone
        std::unique_ptr<Flight>& flight;
        ~Landed() { flight.reset(); }
    } landed{flight_};
    {
        Threads threads(*flight_);
        if (threads.Start(limits_, work, seal, read)) {
            std::vector<ReadyFrame> group;
            while (flight_->NextGroup(group)) {
                const Clock::time_point start = Clock::now();
                const bool more = commit(group);
                const size_t frames = group.size();
                group.clear();  // files not committed go now
                if (!more) return;
                flight_->Committed(frames, MillisecondsSince(start));
            }
            return;
        }
    }
    flight_.reset();  // no thread would start: one frame at a time on this one
    RunInline(first, last, work, seal, commit);
}

void FramePipeline::RunInline(int32_t first, int32_t last, const Work& work, const Seal& seal,
                              const Commit& commit) {
    std::vector<ReadyFrame> group(1);
    for (int64_t frame = first; frame <= last; ++frame) {
        group.resize(1);
        group[0] = {static_cast<int32_t>(frame), Attempt(work, static_cast<int32_t>(frame), 0)};
        if (!group[0].outcome.Failed()) SealOrFail(seal, static_cast<int32_t>(frame), group[0].outcome);
        if (!commit(group)) return;
    }
}
