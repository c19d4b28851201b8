// Test support for the supervisor: starts the fake backend with its event
// lines (fake_backend.cpp) on a pipe, and is the supervisor's clock. Its
// time moves only when the supervisor pauses and when a stand-in says it
// holds a request it will never answer: that attempt's reply deadline has
// then passed. Real waits are for those lines and for a child's end, each
// with a two-minute deadline that a passing run never reaches.
#pragma once

#include "BackendSupervisor.h"
#include "detail/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kor::shell::test {

class StandInBackends final : public SupervisorClock {
public:
    StandInBackends() = default;
    StandInBackends(const StandInBackends&) = delete;
    StandInBackends& operator=(const StandInBackends&) = delete;
    // A child that the supervisor left running (a fault) is killed.
    ~StandInBackends() override
    {
        for (const Child& c : children_) {
            if (c.out >= 0)
                ::close(c.out);
            ::syscall(SYS_pidfd_send_signal, c.pidfd, SIGKILL, nullptr, 0);
            ::close(c.pidfd);
        }
    }

    // For SupervisorOptions::spawn: starts the command with its standard
    // output on a pipe and returns once the stand-in listens or has ended.
    BackendSpawner spawner()
    {
        return [this](const BackendCommand& cmd) { return start(cmd); };
    }

    time_point now() override { return now_; }

    bool wait_ready(int fd, short events, time_point deadline) override
    {
        const auto limit = std::chrono::steady_clock::now() + kLimit;
        for (;;) {
            if (unclaimed_holds_ > 0) {
                --unclaimed_holds_;
                now_ = std::max(now_, deadline);
            }
            if (now_ >= deadline)
                return false;
            std::vector<pollfd> fds{{fd, events, 0}};
            std::vector<Child*> owners{nullptr};
            for (Child& c : children_)
                if (c.out >= 0) {
                    fds.push_back({c.out, POLLIN, 0});
                    owners.push_back(&c);
                }
            if (!poll_until(fds, limit))
                return false;
            if (fds[0].revents)
                return true;
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents)
                    read_lines(*owners[i]);
        }
    }

    void pause(std::chrono::milliseconds d) override
    {
        now_ += d;
        ++pauses_;
    }

    // The clock's time since the start, and the pauses it was asked for.
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - time_point{});
    }
    int pauses() const { return pauses_; }

    // How many lines of an event ("answered", "holding") have been read.
    int count(const std::string& event) const
    {
        const auto it = counts_.find(event);
        return it == counts_.end() ? 0 : it->second;
    }
    // Reads every child's lines to the end of its output: call when the
    // children and their holders have ended.
    void drain()
    {
        const auto limit = std::chrono::steady_clock::now() + kLimit;
        for (Child& c : children_)
            while (c.out >= 0) {
                std::vector<pollfd> fds{{c.out, POLLIN, 0}};
                if (!poll_until(fds, limit))
                    return;
                read_lines(c);
            }
    }
    // The ids of the children started, in order.
    std::vector<pid_t> started() const
    {
        std::vector<pid_t> ids;
        for (const Child& c : children_)
            ids.push_back(c.pid);
        return ids;
    }

private:
    static constexpr std::chrono::minutes kLimit{2};

    struct Child {
        pid_t pid = 0;
        int pidfd = -1;         // the child itself, whoever has the same id later
        int out = -1;           // read end of its standard output; -1 at its end
        std::string pending;    // a line not yet complete
        bool announced = false; // its "listening" or "ending" line was read
        bool ending = false;
    };

    Result<pid_t> start(const BackendCommand& cmd)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return {0, Error::make(std::strerror(errno))};
        const Result<pid_t> child = detail::spawn(
            {cmd.program.string(), cmd.arguments, cmd.environment, true, false, out[1], -1});
        ::close(out[1]);
        if (child.err) {
            ::close(out[0]);
            return child;
        }
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.value, 0));
        if (pidfd < 0) {
            ::close(out[0]);
            return {0, Error::make(std::string("pidfd_open: ") + std::strerror(errno))};
        }
        children_.push_back({child.value, pidfd, out[0], {}, false, false});
        Child& c = children_.back();
        const auto limit = std::chrono::steady_clock::now() + kLimit;
        while (c.out >= 0 && !c.announced) {
            std::vector<pollfd> fds{{c.out, POLLIN, 0}};
            if (!poll_until(fds, limit))
                break;
            read_lines(c);
        }
        // The supervisor's first check after an "ending" line finds the child ended.
        if (c.ending) {
            std::vector<pollfd> fds{{c.pidfd, POLLIN, 0}};
            poll_until(fds, limit);
        }
        return child;
    }

    // Reads what the child (or a holder of its output) wrote and counts the
    // complete lines by their first word; closes the pipe at its end.
    void read_lines(Child& c)
    {
        char buffer[4096];
        const ssize_t n = ::read(c.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            ::close(c.out);
            c.out = -1;
            return;
        }
        c.pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
            const std::string event = c.pending.substr(0, c.pending.find(' '));
            c.pending.erase(0, end + 1);
            ++counts_[event];
            c.announced = c.announced || event == "listening" || event == "ending";
            c.ending = c.ending || event == "ending";
            unclaimed_holds_ += event == "holding";
        }
    }

    // poll until something is ready; false (and a failure) past limit.
    static bool poll_until(std::vector<pollfd>& fds, std::chrono::steady_clock::time_point limit)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "no event from the backend stand-ins within " << kLimit.count()
                              << " min";
                return false;
            }
            const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR) {
                ADD_FAILURE() << "poll: " << std::strerror(errno);
                return false;
            }
        }
    }

    std::vector<Child> children_;
    std::map<std::string, int> counts_;
    // "holding" lines read whose request's wait has not yet ended by them.
    int unclaimed_holds_ = 0;
    time_point now_{};
    int pauses_ = 0;
};

} // namespace kor::shell::test
