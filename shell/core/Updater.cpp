// The update path (see Updater.h). A download goes to "<name>.part" in the
// download folder and takes its final name only after its size and SHA-256
// match the signed manifest; a failed one is removed.
#include "Updater.h"

#include "Sha256.h"
#include "detail/http_fetch.h"
#include "detail/process_tree.h"
#include "detail/text.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kManifestLimit = 1048576;

std::string file_name_of(const std::string& url)
{
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const std::string name = path.substr(path.rfind('/') + 1);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx"
                                              "yz0123456789._+-") == std::string::npos;
    return plain ? name : "update-package";
}

Error check_file(const fs::path& file, const UpdateFile& want)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || static_cast<std::int64_t>(size) != want.size)
        return Error::make("the downloaded " + file.filename().string() + " is not " +
                           std::to_string(want.size) + " bytes long");
    const Result<std::string> sha = Sha256::hex_of_file(file.string());
    if (sha.err)
        return sha.err;
    if (sha.value != want.sha256)
        return Error::make("the downloaded " + file.filename().string() +
                           " does not match the signed SHA-256");
    return {};
}

} // namespace

Updater::Updater(UpdaterSettings settings, UpdaterHooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks))
{
}

Result<UpdateCheck> Updater::check() const
{
    if (detail::trim(settings_.endpoint).empty() || detail::trim(settings_.public_key).empty())
        return {{UpdateCheck::Status::no_channel, std::nullopt}, {}};
    const std::optional<Ed25519PublicKey> key =
        decodeEd25519PublicKey(detail::trim(settings_.public_key));
    if (!key)
        return {{}, Error::make("the configured update public key is not Base64 of 32 bytes")};
    const SemanticVersion current = parse_semantic_version(settings_.current_version).value;
    const std::string url =
        update_endpoint_url(settings_.endpoint, settings_.arch, settings_.current_version);
    if (Error e = check_update_url(url))
        return {{}, e};
    std::string body;
    const Result<long> status = detail::http_fetch(
        {url, kManifestLimit, settings_.timeout, [&body](std::string_view chunk) {
             body.append(chunk);
             return true;
         }});
    if (status.err)
        return {{}, status.err};
    if (status.value == 204)
        return {{UpdateCheck::Status::up_to_date, std::nullopt}, {}};
    if (status.value != 200)
        return {{}, Error::make("the update server answered " + std::to_string(status.value))};
    Result<UpdateManifest> manifest = read_signed_manifest(body, *key);
    if (manifest.err)
        return {{}, manifest.err};
    if (Error e = check_offer(manifest.value, current, settings_.arch))
        return {{}, e};
    const bool delta =
        manifest.value.delta && manifest.value.delta->base_version == settings_.current_version;
    return {{UpdateCheck::Status::offer, UpdateOffer{std::move(manifest.value), delta}}, {}};
}

Result<VerifiedUpdate>
Updater::download(const UpdateOffer& offer,
                  const std::function<void(std::int64_t, std::int64_t)>& progress) const
{
    const UpdateFile& want = offer.delta ? offer.manifest.delta->patch : offer.manifest.full;
    if (Error e = check_update_url(want.url))
        return {{}, e};
    std::error_code ec;
    fs::create_directories(settings_.download_folder, ec);
    if (ec)
        return {{},
                Error::make("the download folder " + settings_.download_folder.string() +
                            " cannot be made: " + ec.message())};
    const fs::path file = settings_.download_folder / file_name_of(want.url);
    const fs::path part = file.string() + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    std::int64_t received = 0;
    const Result<long> status =
        detail::http_fetch({want.url, want.size, settings_.timeout, [&](std::string_view chunk) {
                                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                received += static_cast<std::int64_t>(chunk.size());
                                if (progress)
                                    progress(received, want.size);
                                return static_cast<bool>(out);
                            }});
    out.close();
    Error e = status.err;
    if (!e && status.value != 200)
        e = Error::make(want.url + " answered " + std::to_string(status.value));
    if (!e && !out)
        e = Error::make("the download could not be written to " + part.string());
    if (!e)
        e = check_file(part, want);
    if (!e)
        fs::rename(part, file, ec), e = ec ? Error::make(ec.message()) : Error();
    if (e) {
        fs::remove(part, ec);
        return {{}, e};
    }
    return {{offer, file}, {}};
}

Error Updater::install(const VerifiedUpdate& update) const
{
    const UpdateOffer& offer = update.offer;
    if (Error e = check_file(update.file,
                             offer.delta ? offer.manifest.delta->patch : offer.manifest.full))
        return e;
    if (!offer.delta)
        return install_package(update);
    const DeltaPackage& d = *offer.manifest.delta;
    return hooks_.apply_delta({d.patch.url, d.manifest_url, d.base_version, d.patch.sha256},
                              update.file);
}

// pkexec asks the user to confirm with their password before apt-get runs;
// without it, the verified package is shown in its folder.
Error Updater::install_package(const VerifiedUpdate& update) const
{
    const std::string pkexec = hooks_.find_program("pkexec");
    const std::string apt = hooks_.find_program("apt-get");
    const std::string file = fs::absolute(update.file).string();
    if (!pkexec.empty() && !apt.empty())
        return hooks_.run({pkexec, apt, "install", "--yes", file});
    const std::string why = "Ombrelix " + update.offer.manifest.version +
                            " is downloaded and verified as " + file +
                            "; install it with the system's package installer";
    if (Error e = hooks_.open_folder(update.file.parent_path()))
        return Error::make(why + " (the folder did not open: " + e.text() + ")");
    return Error::make(why);
}

Error run_to_end(const std::vector<std::string>& command)
{
    if (command.empty())
        return Error::make("no program to run");
    const Result<detail::RunOutcome> run = detail::run_captured(
        {command.front(), {command.begin() + 1, command.end()}, {}, true, false, -1, -1});
    if (run.err)
        return run.err;
    if (WIFEXITED(run.value.status) && WEXITSTATUS(run.value.status) == 0)
        return {};
    const std::string why = detail::trim(detail::utf8_lossy(run.value.err));
    return Error::make(command.front() + " failed" + (why.empty() ? "" : ": " + why));
}

std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

} // namespace kor::shell
