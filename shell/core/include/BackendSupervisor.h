// The backend supervisor: picks a free loopback port, makes a session
// token, starts ombrelix-backend from the resource folder in a process group
// of its own, proves it with the session handshake, and at the end stops its
// whole process tree. Diagnostic lines go to standard error with "KOR: ".
#pragma once

#include "Error.h"
#include "SettingsStore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kor::shell {

struct BackendSession {
    std::string base_url;
    std::string session_token;

    // The text after the last colon of base_url.
    int port() const;
};

// What the backend is started with (program, arguments, environment
// overrides) and the lines written to standard error before it starts.
struct BackendCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> notes;
    // The read end of the pipe by which the backend notices the shell's end,
    // given to it as descriptor 3 (OMBRELIX_PARENT_FD=3); -1: none.
    int parent_fd = -1;
};

struct MesherChoice {
    std::string driver;
    std::string path;
};

// Values fixed when the shell is built; the signing secret is the user's
// setting "device_signature_secret".
struct BackendBuildValues {
    std::string cloud_enabled;
    std::string desktop_env;
    std::string cloud_url;
    std::string device_signature_secret;
    std::string case_catalog_url;
    std::string case_catalog_public_key;
    // The application context's update channel, which the installer reads.
    std::string update_endpoint;
    std::string update_public_key;

    static BackendBuildValues of_this_build();
};

// The time of the handshake: its deadlines and the pause after a failed
// attempt. The default is the system's steady clock with real waits; a test
// gives one whose time moves only when the supervisor waits.
class SupervisorClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~SupervisorClock() = default;
    virtual time_point now() = 0;
    // Waits until fd is ready for events (true) or the clock reaches deadline (false).
    virtual bool wait_ready(int fd, short events, time_point deadline) = 0;
    // Waits for d of the clock's time.
    virtual void pause(std::chrono::milliseconds d) = 0;
};

// Starts the backend's command as a child process and gives its id, or the
// system's error text; the supervisor then inspects, kills and waits for the
// child by that id.
using BackendSpawner = std::function<Result<pid_t>(const BackendCommand&)>;

struct SupervisorOptions {
    int first_port = 5000;
    int port_count = 21;
    int attempts = 30;
    std::chrono::milliseconds connect_timeout{300};
    std::chrono::milliseconds pause{500};
    // A connected attempt whose peer never answers ends as a failed attempt.
    std::chrono::milliseconds reply_timeout{2000};
    // Not owned; null: the steady clock.
    SupervisorClock* clock = nullptr;
    // Empty: a child in a process group of its own, its standard streams
    // on /dev/null.
    BackendSpawner spawn;
};

class BackendSupervisor {
public:
    // parent_pipe: the write end of the backend's parent pipe, owned from
    // here on and held while the backend runs (-1: none).
    BackendSupervisor(BackendSession session, pid_t child, int parent_pipe = -1);
    ~BackendSupervisor();
    BackendSupervisor(const BackendSupervisor&) = delete;
    BackendSupervisor& operator=(const BackendSupervisor&) = delete;

    const BackendSession& session() const { return session_; }
    // Kills the backend's process group and every descendant found through
    // /proc, then waits for the child. Never fails; a second call does nothing.
    void shutdown();
    // The child's id, or 0 after shutdown.
    pid_t child_pid();

    // The AppConfig answer of get_app_config.
    std::string app_config_json() const;

private:
    BackendSession session_;
    std::mutex lock_;
    pid_t child_ = 0;
    int parent_pipe_ = -1;
};

bool port_is_free(int port);
std::string hex_lower(const unsigned char* bytes, std::size_t n);
// The first free port of the range, or "KOR: no loopback backend port available".
Result<int> choose_port(const SupervisorOptions& options);

// APP_MESHER_PATH / APP_MESHER_DRIVER (as given), then the resource folder's
// candidates (gmsh first), then the system's programs (Debian's gmsh and
// netgen, in that order).
struct MesherCandidate {
    std::filesystem::path path;
    std::string driver;
};
std::vector<MesherCandidate> system_mesher_candidates();
std::optional<MesherChoice>
choose_mesher(const std::optional<std::string>& mesher_path,
              const std::optional<std::string>& mesher_driver,
              const std::optional<std::filesystem::path>& resource_folder,
              const std::vector<MesherCandidate>& system_candidates = system_mesher_candidates());

// The command of steps "backend program" to "process description"; fails
// with "KOR: sidecar ombrelix-backend not found in resource directory".
Result<BackendCommand>
build_backend_command(const std::optional<std::filesystem::path>& resource_folder,
                      const std::string& projects_root,
                      const std::optional<std::filesystem::path>& materials_dir,
                      const std::optional<MesherChoice>& mesher, const BackendSession& session,
                      const BackendBuildValues& build);

// "exit code: N" or "signal N" for a waitpid status.
std::string exit_status_text(int status);

// One handshake attempt's verdict on a whole reply.
bool handshake_reply_ok(const std::string& reply);

// The set-up hook: on success the running supervisor.
Result<std::unique_ptr<BackendSupervisor>>
start_backend(const std::optional<std::filesystem::path>& resource_folder,
              const SettingsStore& store, const SupervisorOptions& options = {});

// Every process whose parent chain leads to pid, from /proc (pid itself excluded).
std::vector<pid_t> process_descendants(pid_t pid);

} // namespace kor::shell
