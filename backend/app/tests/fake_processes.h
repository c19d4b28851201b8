// A process factory for unit tests of the process runners: its children run
// no program. Each start records the launch request and copies its descriptors; the
// test then makes the child print lines, exit with a code, or leave it
// hanging until the runner kills it, and waits for those events.
#pragma once

#include "ProcessHandle.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::app::testing {

// One child as the test drives it; shared with the runner's ChildProcess.
class FakeChild {
public:
    explicit FakeChild(SpawnSpec spec, pid_t pid);
    ~FakeChild();
    FakeChild(const FakeChild&) = delete;
    FakeChild& operator=(const FakeChild&) = delete;

    const SpawnSpec& spec() const { return spec_; }
    pid_t pid() const { return pid_; }
    // Writes line and "\n" to the child's standard output (false when it ended).
    bool print(const std::string& line);
    // Ends the child with the exit code: its output closes, wait() returns.
    void exit(int code);
    // Blocks until the runner killed the child; false after `limit` of real
    // time (a guard a passing test never reaches).
    bool awaitKilled(std::chrono::milliseconds limit = std::chrono::minutes(2));
    bool killed() const;

    // The runner's side (FakeProcesses' ChildProcess).
    void kill();
    int wait();

private:
    void endLocked(int status);

    const SpawnSpec spec_;
    const pid_t pid_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int out_ = -1; // copies of the launch request's standard output and error
    int err_ = -1;
    bool killed_ = false;
    bool ended_ = false;
    int status_ = 0;
};

class FakeProcesses final : public ProcessFactory {
public:
    Result<std::unique_ptr<ChildProcess>> start(const SpawnSpec& spec) const override;
    // The next start fails with e and starts nothing.
    void failNextStart(Error e);
    // Blocks until the n-th child (from 1) started; null after `limit`.
    std::shared_ptr<FakeChild>
    awaitStart(std::size_t n, std::chrono::milliseconds limit = std::chrono::minutes(2)) const;
    std::size_t started() const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    mutable std::vector<std::shared_ptr<FakeChild>> children_;
    mutable Error nextFailure_;
};

} // namespace kor::app::testing
