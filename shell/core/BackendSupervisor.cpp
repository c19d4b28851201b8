// Start-up of ombrelix-backend and the stop of its process tree. The child
// runs in a process group of its own; shutdown collects its descendants from
// /proc first (a grandchild may have left the group with setsid), then kills
// the group and every collected process, then waits for the child. The
// handshake's deadlines and pauses are read from the options' clock and the
// child is started by their spawner, so that tests can drive both.
#include "BackendSupervisor.h"
#include "AppConfiguration.h"
#include "detail/process_tree.h"
#include "detail/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef OMBRELIX_SHELL_CLOUD_ENABLED
#define OMBRELIX_SHELL_CLOUD_ENABLED "true"
#endif
#ifndef OMBRELIX_SHELL_DESKTOP_ENV
#define OMBRELIX_SHELL_DESKTOP_ENV "prod"
#endif
#ifndef OMBRELIX_SHELL_CLOUD_URL
#define OMBRELIX_SHELL_CLOUD_URL ""
#endif
#ifndef OMBRELIX_SHELL_CASE_CATALOG_URL
#define OMBRELIX_SHELL_CASE_CATALOG_URL ""
#endif
#ifndef OMBRELIX_SHELL_CASE_CATALOG_PUBLIC_KEY
#define OMBRELIX_SHELL_CASE_CATALOG_PUBLIC_KEY ""
#endif

namespace kor::shell {

namespace fs = std::filesystem;
using detail::lower_ascii;
using detail::trim;
using detail::valid_utf8;

namespace {

constexpr const char* kNoPort = "KOR: no loopback backend port available";
constexpr const char* kNoSidecar = "KOR: sidecar ombrelix-backend not found in resource directory";
constexpr const char* kSpawnFailed = "KOR: failed to spawn backend: ";
constexpr const char* kParentFdVariable = "OMBRELIX_PARENT_FD";
constexpr const char* kInspectFailed = "failed to inspect backend process: ";
constexpr const char* kExitedEarly = "backend exited before session handshake: ";
constexpr const char* kHandshakeTimeout =
    "backend did not complete authenticated session handshake within timeout";
constexpr const char* kPortTaken = "KOR: backend port ";
constexpr const char* kStartingAgain =
    " was taken before the backend bound it; starting again on port ";
constexpr const char* kLockFailed =
    "KOR: failed to acquire backend supervisor lock during shutdown";

bool path_exists(const fs::path& p)
{
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    std::error_code ec;
    return fs::exists(p, ec);
}

bool path_is_file(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// No folder and no such entry both give nullopt, so callers can pass an unset resource folder
// straight through.
std::optional<fs::path> found(const std::optional<fs::path>& folder, const fs::path& relative)
{
    if (folder && path_exists(*folder / relative))
        return *folder / relative;
    return std::nullopt;
}

// A bundled tool: <folder>/<subfolder>/<name>, else <folder>/<name>, where
// the build tree and the installed application keep every program side by
// side.
std::optional<fs::path> found_tool(const std::optional<fs::path>& folder, const char* subfolder,
                                   const char* name)
{
    // With subfolder "solver" and name "runnex", <folder>/solver/runnex wins over <folder>/runnex
    // when both exist.
    if (auto bundled = found(folder, fs::path(subfolder) / name))
        return bundled;
    return found(folder, name);
}

// The start-up note of a bundled tool that is not there: what it is and
// the two places it was looked for.
std::string missing_tool_note(const std::optional<fs::path>& folder, const char* subfolder,
                              const char* name, const char* what)
{
    const fs::path base = folder ? *folder : fs::path();
    return std::string("KOR: ") + what + " not found in " + (base / subfolder / name).string() +
           " or " + (base / name).string();
}

// Owns one descriptor and closes it on every return path. A negative value means there is nothing
// to close; copying is deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The system's clock: poll for the socket, a sleep for the pause.
class SteadyClock final : public SupervisorClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }

    bool wait_ready(int fd, short events, time_point deadline) override
    {
        // The time left is worked out afresh on each pass, so a signal that interrupts poll does
        // not lengthen the wait.
        for (;;) {
            // The cast drops fractions, so less than one millisecond left counts as expired and
            // returns false without polling.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, events, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
            // A positive count also covers an error or hang-up on the socket; the caller learns
            // which from its next socket call.
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR)
                return false;
        }
    }

    void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// The spawner used when the options bring none. cmd.parent_fd is the read end that
// spawn_and_handshake put there.
Result<pid_t> spawn_in_own_group(const BackendCommand& cmd)
{
    return detail::spawn(
        {cmd.program.string(), cmd.arguments, cmd.environment, true, false, -1, -1, cmd.parent_fd});
}

// The backend's parent pipe: the kernel closes the write end, which only
// the shell holds, however the shell ends, and the backend stops on that
// end of file. Both ends are close-on-exec; the read end is moved above the
// standard descriptors so that the spawn can give it as descriptor 3.
struct ParentPipe {
    // A read end of -1 after construction means the pipe could not be made; that is the one test a
    // user of this type needs.
    int read = -1;
    int write = -1;
    ParentPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        // F_DUPFD_CLOEXEC takes the lowest free descriptor from 10 up. If pipe2 gave 3 and 4, the
        // read end becomes 10 and 3 is closed again.
        read = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
        ::close(fds[0]);
        write = fds[1];
        // A failed duplicate gives up the write end as well, so the object holds either both ends
        // or neither.
        if (read < 0) {
            ::close(write);
            write = -1;
        }
    }
    ~ParentPipe()
    {
        close_read();
        if (write >= 0)
            ::close(write);
    }
    ParentPipe(const ParentPipe&) = delete;
    ParentPipe& operator=(const ParentPipe&) = delete;
    // The exchange leaves -1 behind, so the destructor's second call does nothing.
    void close_read()
    {
        if (read >= 0)
            ::close(std::exchange(read, -1));
    }
    // Hands the write end to the caller, who must close it from then on; the destructor then finds
    // -1 and leaves it open.
    int release_write() { return std::exchange(write, -1); }
};

// One attempt: connect (time-out), send the request, read to the close.
bool handshake_attempt(int port, const std::string& token, const SupervisorOptions& options,
                       SupervisorClock& clock)
{
    // Non-blocking, so that connect, send and recv return at once and the waiting is done by the
    // clock, with a deadline.
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect; any other error ends the
        // attempt.
        if (errno != EINPROGRESS ||
            !clock.wait_ready(sock.get(), POLLOUT, clock.now() + options.connect_timeout))
            return false;
        // Writable only means that the connect has finished, not that it succeeded. SO_ERROR holds
        // the result, such as a refused connection while the backend is not listening yet.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return false;
    }
    // "Connection: close" asks the server to close after its answer, so the read loop can take end
    // of file as the end of the reply without parsing lengths.
    const std::string request =
        "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Ombrelix-Session: " + token + "\r\nConnection: close\r\n\r\n";
    // One deadline covers both sending and reading. It is not renewed for each piece, so a reply
    // that trickles in is still cut off.
    const auto deadline = clock.now() + options.reply_timeout;
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the shell.
        const ssize_t n =
            ::send(sock.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A partial send moves the offset on. EINTR tries again at once, EAGAIN waits for room
        // until the deadline, and any other error ends the attempt.
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR &&
                 !(errno == EAGAIN && clock.wait_ready(sock.get(), POLLOUT, deadline)))
            return false;
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        if (!clock.wait_ready(sock.get(), POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        // EINTR and EAGAIN are not failures here: the loop goes back to wait_ready, which still
        // keeps to the deadline.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    return handshake_reply_ok(reply);
}

// SIGKILL cannot be caught, so the wait comes to an end. Waiting also reaps the child, which would
// otherwise stay a zombie. Only EINTR repeats the wait; if the child is already reaped, ECHILD
// ends it.
void kill_and_wait(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Keeps an unset variable (nullopt) apart from one that is set but empty.
std::optional<std::string> environment_value(const char* name)
{
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

} // namespace

int BackendSession::port() const
{
    const std::size_t colon = base_url.rfind(':');
    char* end = nullptr;
    const long port =
        colon == std::string::npos ? -1 : std::strtol(base_url.c_str() + colon + 1, &end, 10);
    // The order matters: without a colon, port is -1 and the test stops before end, still null, is
    // read. An end that has not moved means there were no digits, which strtol alone would report
    // as 0.
    if (port < 0 || port > 65535 || end == base_url.c_str() + colon + 1 || *end != '\0') {
        std::cerr << "BackendSession always owns a valid loopback URL\n";
        std::abort();
    }
    return static_cast<int>(port);
}

// The list is positional and must follow the field order of BackendBuildValues. The empty fourth
// value is the device signature secret, which start_backend fills from the settings store.
BackendBuildValues BackendBuildValues::of_this_build()
{
    const Result<AppConfiguration> context = build_app_context();
    return {OMBRELIX_SHELL_CLOUD_ENABLED,    OMBRELIX_SHELL_DESKTOP_ENV,
            OMBRELIX_SHELL_CLOUD_URL,        "",
            OMBRELIX_SHELL_CASE_CATALOG_URL, OMBRELIX_SHELL_CASE_CATALOG_PUBLIC_KEY,
            context.value.update_endpoint,   context.value.update_public_key};
}

// Takes over the child and the write end of its parent pipe; shutdown closes the one and reaps the
// other.
BackendSupervisor::BackendSupervisor(BackendSession session, pid_t child, int parent_pipe)
    : session_(std::move(session)), child_(child), parent_pipe_(parent_pipe)
{
}

// Does nothing more after an explicit shutdown, which has already cleared both fields.
BackendSupervisor::~BackendSupervisor()
{
    shutdown();
}

// Gives 0 once shutdown has taken the child. Blocks while a shutdown is running, since that holds
// the lock to its end.
pid_t BackendSupervisor::child_pid()
{
    std::lock_guard<std::mutex> guard(lock_);
    return child_;
}

void BackendSupervisor::shutdown()
{
    // The lock is held until the child is reaped, so a second caller returns only after the first
    // has finished. A lock that throws is caught here because the destructor calls this method,
    // and an exception leaving a destructor ends the program.
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        try {
            guard.lock();
        } catch (const std::system_error&) {
            std::cerr << kLockFailed << "\n";
            return;
        }
    }
    // Clearing the field under the lock lets just one call act on this pid. After the wait below
    // the system may give the number to another process, which a repeated kill would hit.
    const pid_t child = std::exchange(child_, 0);
    // The backend sees end of file on its parent pipe from here on, even before the signals.
    if (const int pipe = std::exchange(parent_pipe_, -1); pipe >= 0)
        ::close(pipe);
    // Needed before the group kill: with a pid of 0, kill(-child) would signal the shell's own
    // process group.
    if (child <= 0)
        return;
    // Must come before the first kill. When a parent dies its children get a new parent, and /proc
    // no longer shows that they belonged to this tree.
    const std::vector<pid_t> tree = process_descendants(child);
    ::kill(-child, SIGKILL);
    // Reaches descendants that left the group; for those already killed with the group the second
    // signal changes nothing.
    for (pid_t p : tree)
        ::kill(p, SIGKILL);
    // The child has not been reaped yet, so its pid is still its own and the repeated SIGKILL does
    // no harm.
    kill_and_wait(child);
}

std::string BackendSupervisor::app_config_json() const
{
    return "{\"baseUrl\":" + nlohmann::json(session_.base_url).dump() +
           ",\"sessionToken\":" + nlohmann::json(session_.session_token).dump() + "}";
}

// The probe socket closes on return, so the answer holds only for that moment. start_backend deals
// with a port lost between the probe and the child's own bind. A socket that cannot be created
// counts as not free.
bool port_is_free(int port)
{
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return false;
    // Lets a port with old connections in TIME_WAIT count as free; a port on which another program
    // listens still fails.
    const int one = 1;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening is part of the probe because on Linux two sockets with SO_REUSEADDR can both bind
    // a port while neither listens.
    return ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(sock.get(), 128) == 0;
}

// Two digits for each byte, high half first: 0xAF gives "af", and 32 bytes give 64 characters.
std::string hex_lower(const unsigned char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Tries the ports in rising order; a first port of 8100 and a count of 3 mean 8100, 8101 and 8102.
// A count of 0 gives the error.
Result<int> choose_port(const SupervisorOptions& options)
{
    for (int port = options.first_port; port < options.first_port + options.port_count; ++port)
        if (port_is_free(port))
            return {port, {}};
    return {0, Error::make(kNoPort)};
}

// The order is the preference: with both installed, choose_mesher takes gmsh.
std::vector<MesherCandidate> system_mesher_candidates()
{
    return {{"/usr/bin/gmsh", "gmsh-file"}, {"/usr/bin/netgen", "netgen-file"}};
}

// An explicit path comes first, then the bundled meshers, then the system ones. nullopt means that
// none was found, and build_backend_command then leaves the mesher arguments out.
std::optional<MesherChoice> choose_mesher(const std::optional<std::string>& mesher_path,
                                          const std::optional<std::string>& mesher_driver,
                                          const std::optional<fs::path>& resource_folder,
                                          const std::vector<MesherCandidate>& system_candidates)
{
    std::string path = mesher_path ? trim(*mesher_path) : std::string();
    // A setting with a slash or backslash must name an existing file, or it is dropped and the
    // search goes on. A bare name such as "gmsh" is kept as it stands, file or not.
    if (!path.empty() && !path_is_file(path) &&
        (path.find('/') != std::string::npos || path.find('\\') != std::string::npos))
        path.clear();
    if (!path.empty()) {
        const std::string driver =
            mesher_driver ? lower_ascii(trim(*mesher_driver)) : std::string();
        // A given driver wins over the file name and is passed on in lower case, without a check
        // against the known drivers.
        if (!driver.empty())
            return MesherChoice{driver, path};
        // Without a driver the file name decides: "/opt/tools/Gmsh.bin" has the stem "gmsh" and
        // gives "gmsh-file". A name that fits neither falls through to the search below, and the
        // explicit path is not used.
        const std::string stem = lower_ascii(fs::path(path).stem().string());
        if (stem.find("gmsh") != std::string::npos)
            return MesherChoice{"gmsh-file", path};
        if (stem.find("netgen") != std::string::npos)
            return MesherChoice{"netgen-file", path};
    }
    std::vector<MesherCandidate> candidates;
    if (resource_folder)
        candidates = {{*resource_folder / "gmsh" / "gmsh", "gmsh-file"},
                      {*resource_folder / "gmsh" / "bin" / "gmsh", "gmsh-file"},
                      {*resource_folder / "netgen" / "netgen", "netgen-file"},
                      {*resource_folder / "netgen" / "bin" / "netgen", "netgen-file"}};
    // Appended last, so a bundled mesher of either kind goes before a system one.
    candidates.insert(candidates.end(), system_candidates.begin(), system_candidates.end());
    for (const MesherCandidate& c : candidates)
        if (path_is_file(c.path))
            return MesherChoice{c.driver, c.path.string()};
    return std::nullopt;
}

// Only the backend program itself is required. A missing tool, folder or mesher just leaves its
// arguments out, with a note for the tools. Nothing is started or printed here; the notes go back
// in the command for start_backend to print.
Result<BackendCommand> build_backend_command(const std::optional<fs::path>& resources,
                                             const std::string& projects_root,
                                             const std::optional<fs::path>& materials_dir,
                                             const std::optional<MesherChoice>& mesher,
                                             const BackendSession& session,
                                             const BackendBuildValues& build)
{
    const std::optional<fs::path> backend = found(resources, "ombrelix-backend");
    if (!backend)
        return {{}, Error::make(kNoSidecar)};
    BackendCommand cmd;
    cmd.program = *backend;
    // Adds an option together with its values and, unless it is empty, a note for the log.
    auto add = [&](std::initializer_list<std::string> args, const std::string& note) {
        cmd.arguments.insert(cmd.arguments.end(), args);
        if (!note.empty())
            cmd.notes.push_back(note);
    };
    // A bundled tool, or the note that names where it was looked for.
    auto tool = [&](const char* subfolder, const char* name, const char* what) {
        std::optional<fs::path> path = found_tool(resources, subfolder, name);
        if (!path && resources)
            cmd.notes.push_back(missing_tool_note(resources, subfolder, name, what));
        return path;
    };
    add({"--port", std::to_string(session.port())}, "");
    add({"--data-dir", projects_root}, "");
    if (materials_dir)
        add({"--materials-library-dir", materials_dir->string()},
            "KOR: using materials library at " + materials_dir->string());
    if (const auto pub = found(resources, "public"))
        add({"--public-dir", pub->string()}, "KOR: using bundled public files at " + pub->string());
    if (const auto solver = tool("solver", "runnex", "solver host (runnex)"))
        add({"--solver-path", solver->string()},
            "KOR: using bundled solver at " + solver->string());
    // One program serves both commands; the argument "preview" or "finalize-result" tells it which
    // job to do.
    if (const auto post =
            tool("pyvista-tools", "ombrelix-pyvista-tool", "post-processing tool (PyVista)"))
        add({"--preview-command", post->string(), "--preview-args", "preview",
             "--postprocess-command", post->string(), "--postprocess-args", "finalize-result"},
            "KOR: using bundled PyVista tool at " + post->string());
    if (const auto cad = tool("cad-inspector-tools", "ombrelix-cad-inspector", "CAD inspector"))
        add({"--cad-inspector-command", cad->string()},
            "KOR: using bundled CAD inspector at " + cad->string());
    // Kept beyond the if because the worker's own folder is used again for the environment below.
    const auto worker = tool("occt-formwright", "formwright", "CAD assembly worker (formwright)");
    if (worker)
        add({"--formwright-command", worker->string()},
            "KOR: using bundled CAD Assembly Worker at " + worker->string());
    if (mesher)
        add({"--mesher-driver", mesher->driver, "--mesher-path", mesher->path},
            "KOR: using bundled mesher driver=" + mesher->driver + " path=" + mesher->path);

    // OpenCASCADE's message and unit files, where the bundled worker has them.
    if (worker && path_exists(worker->parent_path() / "resources")) {
        const fs::path base = worker->parent_path() / "resources";
        cmd.environment.emplace_back("CSF_SHMessage", (base / "SHMessage").string());
        cmd.environment.emplace_back("CSF_XSMessage", (base / "XSMessage").string());
        cmd.environment.emplace_back("CSF_UnitsDefinition",
                                     (base / "UnitsAPI" / "Units.dat").string());
    }
    // A blank build value is not the same as an undefined macro: undefined gives "true" and "prod"
    // at the top of this file, blank gives "false" and "dev" here.
    const std::string enabled = trim(build.cloud_enabled), mode = trim(build.desktop_env);
    cmd.environment.emplace_back("APP_CLOUD_ENABLED", enabled.empty() ? "false" : enabled);
    cmd.environment.emplace_back("APP_DESKTOP_ENV", mode.empty() ? "dev" : mode);
    const std::pair<const char*, std::string> optional_values[] = {
        {"APP_CLOUD_URL", build.cloud_url},
        {"APP_DEVICE_SIGNATURE_SECRET", build.device_signature_secret},
        {"APP_CASE_CATALOG_URL", build.case_catalog_url},
        {"APP_CASE_CATALOG_PUBLIC_KEY", build.case_catalog_public_key},
    };
    // A value that is blank after trimming adds no entry, in contrast to the update values below,
    // which are added even when empty.
    for (const auto& [name, value] : optional_values)
        if (!trim(value).empty())
            cmd.environment.emplace_back(name, trim(value));
    // Always set, so that an inherited value never gives the backend's check
    // a channel other than the installer's.
    cmd.environment.emplace_back("APP_UPDATE_ENDPOINT", trim(build.update_endpoint));
    cmd.environment.emplace_back("APP_UPDATE_PUBLIC_KEY", trim(build.update_public_key));
    // The same token that handshake_attempt sends in the X-Ombrelix-Session header.
    cmd.environment.emplace_back("APP_SESSION_TOKEN", session.session_token);
    return {std::move(cmd), {}};
}

// Expects the status of a child that has ended. One killed by SIGKILL gives "signal 9", one that
// returned 1 gives "exit code: 1".
std::string exit_status_text(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit code: " + std::to_string(WEXITSTATUS(status));
}

bool handshake_reply_ok(const std::string& reply)
{
    // "HTTP/1.1 200" is 12 characters long, so a shorter reply cannot hold a full status.
    if (reply.size() < 12 || !valid_utf8(reply))
        return false;
    const std::string status = reply.substr(0, 12);
    // The body is not parsed: the text must contain "ok":true exactly, so a reply with a space
    // after the colon does not pass.
    return (status == "HTTP/1.1 200" || status == "HTTP/1.0 200") &&
           reply.find("\"ok\":true") != std::string::npos;
}

namespace {

// One start's end: the running supervisor, or the failure and whether it was
// the child ending before the handshake.
struct StartOutcome {
    Result<std::unique_ptr<BackendSupervisor>> started;
    // Stays false for a failed spawn, a failed inspection and a time-out; start_backend tries
    // another port only when it is true.
    bool exited_early = false;
};

StartOutcome spawn_and_handshake(const BackendCommand& cmd, const BackendSession& session,
                                 const SupervisorOptions& options)
{
    // On each failure return the destructor closes the write end, so a child that was started sees
    // end of file.
    ParentPipe parent;
    if (parent.read < 0)
        return {{nullptr, Error::make(kSpawnFailed + std::string(std::strerror(errno)))}};
    // A copy, because the descriptor and its variable belong to this one launch.
    BackendCommand launched = cmd;
    launched.parent_fd = parent.read;
    // The number must match the descriptor under which the spawn gives the read end to the child.
    launched.environment.emplace_back(kParentFdVariable, "3");
    const Result<pid_t> child =
        options.spawn ? options.spawn(launched) : spawn_in_own_group(launched);
    // Only after the spawn, which needs the descriptor; from here the shell keeps just the write
    // end.
    parent.close_read();
    if (child.err)
        return {{nullptr, Error::make(kSpawnFailed + child.err.text())}};

    SteadyClock steady;
    SupervisorClock& clock = options.clock ? *options.clock : steady;
    // Each round tries the handshake first and then looks whether the child still runs, so a
    // backend that is merely slow gets further attempts.
    for (int attempt = 1; attempt <= options.attempts; ++attempt) {
        // Success passes the child and the write end to the supervisor, whose shutdown is then
        // responsible for both.
        if (handshake_attempt(session.port(), session.session_token, options, clock))
            return {
                {std::make_unique<BackendSupervisor>(session, child.value, parent.release_write()),
                 {}}};
        int status = 0;
        // WNOHANG makes this a look, not a wait: 0 means still running, the pid means ended and
        // now reaped, and a negative value is an error.
        const pid_t ended = ::waitpid(child.value, &status, WNOHANG);
        if (ended < 0) {
            // The text is taken before kill_and_wait, whose system calls can overwrite errno.
            const std::string why = std::strerror(errno);
            kill_and_wait(child.value);
            return {{nullptr, Error::make(kInspectFailed + why)}};
        }
        // No kill here: waitpid has reaped the child, and its pid may already belong to another
        // process.
        if (ended == child.value)
            return {{nullptr, Error::make(kExitedEarly + exit_status_text(status))}, true};
        clock.pause(options.pause);
    }
    kill_and_wait(child.value);
    return {{nullptr, Error::make(kHandshakeTimeout)}};
}

// Makes a new token for each start, written as 64 hex characters. The URL ends with the port, as
// BackendSession::port requires.
BackendSession new_session(int port)
{
    unsigned char random[32] = {};
    [[maybe_unused]] const ssize_t got = ::getrandom(random, sizeof random, 0);
    return {"http://127.0.0.1:" + std::to_string(port), hex_lower(random, sizeof random)};
}

// After a child that ended before the handshake: when another program holds
// its port now, the next free port of the range after it.
std::optional<int> port_after_taken(int taken, const SupervisorOptions& options)
{
    // One past the last port: a first port of 8100 and a count of 10 give 8110.
    const int end_port = options.first_port + options.port_count;
    // A port that is free again means the child ended for some other reason, so another port would
    // not help; nullopt lets its error stand. The same holds when the range is used up.
    if (port_is_free(taken) || taken + 1 >= end_port)
        return std::nullopt;
    // The search covers only what is left: with 8103 taken out of 8100 to 8109, it starts at 8104
    // with a count of 6. Ports only rise, so the retries in start_backend come to an end.
    SupervisorOptions rest = options;
    rest.first_port = taken + 1;
    rest.port_count = end_port - rest.first_port;
    const Result<int> next = choose_port(rest);
    if (next.err)
        return std::nullopt;
    return next.value;
}

} // namespace

Result<std::unique_ptr<BackendSupervisor>> start_backend(const std::optional<fs::path>& resources,
                                                         const SettingsStore& store,
                                                         const SupervisorOptions& options)
{
    const Result<int> port = choose_port(options);
    if (port.err)
        return {nullptr, port.err};
    BackendSession session = new_session(port.value);

    // The settings, the mesher and the materials folder are read once, before the loop, so each
    // retry starts with the same values.
    const std::string projects_root = store.read_path_settings().projects_root;
    std::cerr << "KOR: projects_root = " << projects_root << "\n";
    const std::optional<MesherChoice> mesher = choose_mesher(
        environment_value("APP_MESHER_PATH"), environment_value("APP_MESHER_DRIVER"), resources);
    BackendBuildValues build = BackendBuildValues::of_this_build();
    build.device_signature_secret = store.read_device_signature_secret();
    const std::optional<fs::path> materials = store.resolve_materials_dir();

    // Another program (most often another instance's backend) can take the
    // free port between the probe and the child's bind; the child then ends
    // at once, and the start is made again on the next free port.
    for (bool first = true;; first = false) {
        // Built again on each pass because the port and the token are part of the command.
        const Result<BackendCommand> cmd =
            build_backend_command(resources, projects_root, materials, mesher, session, build);
        if (cmd.err)
            return {nullptr, cmd.err};
        // The notes do not depend on the port, so a retry does not print them again.
        if (first)
            for (const std::string& note : cmd.value.notes)
                std::cerr << note << "\n";
        StartOutcome outcome = spawn_and_handshake(cmd.value, session, options);
        const std::optional<int> next =
            outcome.exited_early ? port_after_taken(session.port(), options) : std::nullopt;
        // Without a next port the outcome is final, whether it is the running supervisor or the
        // error.
        if (!next)
            return std::move(outcome.started);
        std::cerr << kPortTaken << session.port() << kStartingAgain << *next << "\n";
        // Replaced only after the message above, which still needs the old port.
        session = new_session(*next);
    }
}

} // namespace kor::shell
