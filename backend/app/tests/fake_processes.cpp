// Fake children: the launch request's output descriptors are duplicated at start, as
// a forked child would hold them, and closed when the child ends, so a
// runner reading the pipe sees its end exactly then. Their pids lie above
// any the kernel hands out.
#include "fake_processes.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::app::testing {

namespace {

// The n-th child started by a factory gets this value plus n - 1, so the pids within one factory
// differ.
constexpr pid_t kFirstFakePid = 1 << 30;

// A negative descriptor stays -1, which print() and closeFd() take as no output. Copies are
// numbered 3 or above, so they never land on a standard stream.
int copyFd(int fd)
{
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Resetting fd to -1 makes a second call harmless: the destructor closes again what endLocked()
// may have closed already.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The runner's handle on a fake child.
class FakeChildProcess final : public ChildProcess {
public:
    explicit FakeChildProcess(std::shared_ptr<FakeChild> child) : child_(std::move(child)) {}
    void kill() override { child_->kill(); }
    // Closing the handle leaves the child as it is: its output closes on exit(), on kill() or when
    // the last owner drops it.
    void close() override {}
    int wait() override { return child_->wait(); }
    pid_t pid() const override { return child_->pid(); }
    bool killed() const override { return child_->killed(); }

private:
    // Shared with the factory's list and the test, so the child can still be inspected after the
    // runner has destroyed its handle.
    std::shared_ptr<FakeChild> child_;
};

} // namespace

// The copies are made from spec_, as spec has been moved from by then; spec_ is declared before
// out_ and err_, so it is ready.
FakeChild::FakeChild(SpawnSpec spec, pid_t pid)
    : spec_(std::move(spec)), pid_(pid), out_(copyFd(spec_.stdout_fd)),
      err_(copyFd(spec_.stderr_fd))
{
}

FakeChild::~FakeChild()
{
    closeFd(out_);
    closeFd(err_);
}

bool FakeChild::print(const std::string& line)
{
    // Held during the write, so that exit() or kill() on another thread cannot close the
    // descriptor halfway.
    std::lock_guard lock(mu_);
    if (ended_ || out_ < 0)
        return false;
    const std::string bytes = line + "\n";
    return ::write(out_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void FakeChild::exit(int code)
{
    std::lock_guard lock(mu_);
    // Encodes the code as waitpid would report it: exit(3) gives status 0x0300, from which
    // WEXITSTATUS reads 3.
    endLocked(W_EXITCODE(code, 0));
}

void FakeChild::kill()
{
    std::lock_guard lock(mu_);
    if (killed_)
        return;
    // Set even when the child has already exited; endLocked() then keeps the earlier exit status.
    killed_ = true;
    endLocked(W_EXITCODE(0, SIGKILL));
}

bool FakeChild::awaitKilled(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return killed_; });
}

bool FakeChild::killed() const
{
    std::lock_guard lock(mu_);
    return killed_;
}

int FakeChild::wait()
{
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return ended_; });
    return status_;
}

// The caller holds mu_. The first end wins: later calls change neither status nor descriptors.
void FakeChild::endLocked(int status)
{
    if (!ended_) {
        ended_ = true;
        status_ = status;
        closeFd(out_);
        closeFd(err_);
    }
    // Wakes waiters even when the child had ended before, because awaitKilled() waits for killed_,
    // which kill() may set after an exit.
    cv_.notify_all();
}

Result<std::unique_ptr<ChildProcess>> FakeProcesses::start(const SpawnSpec& spec) const
{
    std::shared_ptr<FakeChild> child;
    {
        std::lock_guard lock(mu_);
        if (nextFailure_) {
            const Error e = nextFailure_;
            // Cleared before returning, so just one start fails; children_ is untouched, so the
            // failed start takes no number in awaitStart().
            nextFailure_ = Error();
            return {nullptr, e};
        }
        child =
            std::make_shared<FakeChild>(spec, kFirstFakePid + static_cast<pid_t>(children_.size()));
        children_.push_back(child);
    }
    cv_.notify_all();
    return {std::make_unique<FakeChildProcess>(child), Error()};
}

void FakeProcesses::failNextStart(Error e)
{
    std::lock_guard lock(mu_);
    nextFailure_ = std::move(e);
}

std::shared_ptr<FakeChild> FakeProcesses::awaitStart(std::size_t n,
                                                     std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return children_.size() >= n; }))
        return nullptr;
    return children_[n - 1];
}

std::size_t FakeProcesses::started() const
{
    std::lock_guard lock(mu_);
    return children_.size();
}

} // namespace kor::app::testing
