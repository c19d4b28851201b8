// apply_file_delta: addresses must be https and the patch checksum is
// required before any program runs; the launch run is always the installed
// program's own script, never one found in the prepared folder.
#include "DeltaUpdate.h"
#include "detail/process_tree.h"
#include "detail/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::shell {

namespace fs = std::filesystem;
using detail::trim;
using detail::utf8_lossy;
using nlohmann::json;

namespace {

constexpr const char* kHttpsOnly = "File update URLs must use HTTPS";
constexpr const char* kChecksumMissing = "File update checksum is missing";
constexpr const char* kNoInstallDir = "Ombrelix install directory is unavailable";
constexpr const char* kNotBundled = "File updater is not bundled";
constexpr const char* kNoInstaller = "Update preparation did not produce an installer";
constexpr const char* kShell = "/bin/sh";

bool is_file(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

Error take_text(const json& args, const char* key, std::string& out)
{
    const auto it = args.find(key);
    if (it == args.end())
        return Error::make("command apply_file_delta missing required key " + std::string(key));
    if (!it->is_string())
        return Error::make("invalid args `" + std::string(key) +
                           "` for command `apply_file_delta`: invalid type: " + it->dump() +
                           ", expected a string");
    out = it->get<std::string>();
    return {};
}

} // namespace

Result<DeltaUpdateArgs> decode_delta_update_args(const json& args)
{
    DeltaUpdateArgs a;
    if (!args.is_object())
        return {{}, Error::make("invalid args for command `apply_file_delta`: expected an object")};
    for (const auto& [key, field] :
         {std::pair{"patchUrl", &a.patchUrl}, std::pair{"manifestUrl", &a.manifestUrl},
          std::pair{"expectedBaseVersion", &a.expectedBaseVersion}})
        if (Error e = take_text(args, key, *field))
            return {{}, e};
    const auto sha = args.find("patchSha256");
    if (sha != args.end() && !sha->is_null()) {
        if (!sha->is_string())
            return {
                {},
                Error::make(
                    "invalid args `patchSha256` for command `apply_file_delta`: invalid type: " +
                    sha->dump() + ", expected a string")};
        a.patchSha256 = sha->get<std::string>();
    }
    return {a, {}};
}

std::vector<std::string> prepare_parameters(const DeltaUpdateArgs& args,
                                            const std::string& install_dir)
{
    std::vector<std::string> p = {
        "-PrepareOnly",   "-InstallDir",          install_dir,
        "-PatchUrl",      args.patchUrl,          "-ManifestUrl",
        args.manifestUrl, "-ExpectedBaseVersion", args.expectedBaseVersion};
    if (args.patchSha256 && !trim(*args.patchSha256).empty()) {
        p.push_back("-PatchSha256");
        p.push_back(*args.patchSha256);
    }
    return p;
}

std::vector<std::string> launch_parameters(const std::string& prepared_dir,
                                           const std::string& install_dir,
                                           const DeltaUpdateArgs& args, pid_t pid)
{
    return {"-PreparedDir", prepared_dir,           "-InstallDir",
            install_dir,    "-ExpectedBaseVersion", args.expectedBaseVersion,
            "-ProcessId",   std::to_string(pid)};
}

Error apply_file_delta(const DeltaUpdateArgs& args, const DeltaUpdateHost& host)
{
    if (args.patchUrl.rfind("https://", 0) != 0 || args.manifestUrl.rfind("https://", 0) != 0)
        return Error::make(kHttpsOnly);
    if (!args.patchSha256 || trim(*args.patchSha256).empty())
        return Error::make(kChecksumMissing);
    if (!host.executable.has_parent_path())
        return Error::make(kNoInstallDir);
    const std::string install_dir = host.executable.parent_path().string();
    if (!host.resource_folder)
        return Error::make("the resource folder is unavailable");
    const fs::path script = *host.resource_folder / kUpdateScript;
    if (!is_file(script))
        return Error::make(kNotBundled);

    std::vector<std::string> prepare = {script.string()};
    const std::vector<std::string> params = prepare_parameters(args, install_dir);
    prepare.insert(prepare.end(), params.begin(), params.end());
    if (host.verified_patch)
        prepare.insert(prepare.end(), {"-PatchFile", host.verified_patch->string()});
    const Result<detail::RunOutcome> run =
        detail::run_captured({kShell, prepare, {}, true, false, -1, -1});
    if (run.err)
        return run.err;
    if (!WIFEXITED(run.value.status) || WEXITSTATUS(run.value.status) != 0)
        return Error::make(trim(utf8_lossy(run.value.err)));
    const std::string prepared = trim(utf8_lossy(run.value.out));
    if (prepared.empty() || !is_file(fs::path(prepared) / kUpdateScript))
        return Error::make(kNoInstaller);

    const std::string log_path = (fs::path(prepared) / "launcher.log").string();
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return Error::make(std::strerror(errno));
    const int log_copy = ::fcntl(log, F_DUPFD_CLOEXEC, 0);
    if (log_copy < 0) {
        const std::string why = std::strerror(errno);
        ::close(log);
        return Error::make(why);
    }
    std::vector<std::string> launch = {script.string()};
    const std::vector<std::string> lp =
        launch_parameters(prepared, install_dir, args, host.own_pid);
    launch.insert(launch.end(), lp.begin(), lp.end());
    const Result<pid_t> started = detail::spawn({kShell, launch, {}, false, true, log_copy, log});
    ::close(log);
    ::close(log_copy);
    if (started.err)
        return started.err;
    if (host.shutdown_backend)
        host.shutdown_backend();
    return {};
}

} // namespace kor::shell
