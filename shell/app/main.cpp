// ombrelix: the desktop shell's entry. Builds the application context on a
// thread of its own (8 MiB stack), opens the window "main" on the embedded
// front end (or, in a development run, on the development server), starts
// the backend in the set-up hook, and serves the native
// commands and plugin operations until a close request, restart_app or a
// delta update ends it. Exit codes: 0 for the ways out, 101 for failures.
#include "AppConfiguration.h"
#include "BackendSupervisor.h"
#include "CommandPermissions.h"
#include "DeltaUpdate.h"
#include "EmbeddedFiles.h"
#include "GtkDesktop.h"
#include "NativeCommands.h"
#include "PluginOperations.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "Updater.h"
#include "WebViewHost.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace kor::shell {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kContextStack = 8u * 1024 * 1024;
constexpr int kLeaveWaitMs = 5000;
#ifdef OMBRELIX_SHELL_SMOKE_HOOK
// Set when the program is loaded: the smoke test's times count from here.
const std::chrono::steady_clock::time_point g_process_start = std::chrono::steady_clock::now();
#endif
constexpr const char* kUnknownUpdate = "the update was not found: check for updates again";

// What start-up hands to Shell. files points at the generated table and does not own it; an empty
// development_url means that the embedded front end is used.
struct AppContext {
    AppConfiguration config;
    CommandPermissions permissions;
    const EmbeddedTable* files = nullptr;
    // Set in a development run: the page comes from this loopback address.
    std::string development_url;
};

// The executable's folder, or OMBRELIX_RESOURCE_DIR when set.
std::optional<fs::path> resource_folder()
{
    // An override that is set but empty counts as unset, and the executable's own folder is used.
    if (const char* override_dir = std::getenv("OMBRELIX_RESOURCE_DIR");
        override_dir && *override_dir)
        return fs::path(override_dir);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return std::nullopt;
    return exe.parent_path();
}

// _exit runs no destructors and no atexit handlers, so the process can end from a callback or a
// worker thread while other threads still use Shell. The price is that stdio buffers must be
// flushed here by hand, and whatever must be shut down in order, such as the backend, has to be
// stopped by the caller first.
[[noreturn]] void end_process(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// A development run (OMBRELIX_DEV_RUN=1) loads the page from the
// development server: the context's address, or OMBRELIX_DEV_URL when set.
// Either must be on the loopback interface; only then does the bridge
// admit that origin beside the embedded one.
void enter_development_run(AppContext& context)
{
    // The value must be exactly "1"; "true" or "yes" leaves the embedded page in use.
    const char* run = std::getenv("OMBRELIX_DEV_RUN");
    if (!run || std::strcmp(run, "1") != 0)
        return;
    const char* override_url = std::getenv("OMBRELIX_DEV_URL");
    const std::string url =
        override_url && *override_url ? override_url : context.config.development_url;
    // A refused address ends the start with 101 instead of falling back to the embedded page, so a
    // mistyped URL is noticed at once.
    const Result<std::string> origin = development_origin(url);
    if (origin.err) {
        std::cerr << "KOR: " << origin.err.text() << "\n";
        end_process(101);
    }
    context.development_url = url;
    // Replaces the table made in build_context with one that also knows the development origin.
    // This has to happen before the context is moved into Shell, whose dispatch checks calls
    // against its own copy.
    context.permissions = CommandPermissions::product_table(origin.value);
}

// Thread entry for context_on_its_thread. The result goes through the slot, which lives on the
// waiting caller's stack, and the thread's return value carries nothing.
void* build_context(void* out)
{
    auto* slot = static_cast<Result<AppContext>*>(out);
    Result<AppConfiguration> config = build_app_context();
    if (config.err) {
        slot->err = config.err;
        return nullptr;
    }
    // The development address starts empty; enter_development_run fills it in later if the
    // environment asks for it.
    slot->value = {std::move(config.value),
                   CommandPermissions::product_table(),
                   &generated_frontend_table(),
                   {}};
    return nullptr;
}

// Steps 4 and 5 of start-up: the context on its own thread.
AppContext context_on_its_thread()
{
    Result<AppContext> context;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    // pthread_create returns its error number and does not set errno, so rc is what goes to
    // strerror below. The attributes may be destroyed right after the call, as the running thread
    // no longer needs them.
    const int rc = pthread_create(&thread, &attr, build_context, &context);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
        end_process(101);
    }
    pthread_setname_np(thread, "app-context");
    // The join makes the slot readable: before it, the other thread may still be writing the
    // context. It also keeps the local result alive for as long as the thread uses its address.
    pthread_join(thread, nullptr);
    if (context.err) {
        std::cerr << "the generated application context failed during creation: "
                  << context.err.text() << "\n";
        end_process(101);
    }
    return std::move(context.value);
}

// Turns the page's "filters" array into the host's filter type. A missing or non-array value gives
// an empty list, and extensions that are not strings are dropped while the rest of their filter is
// kept.
std::vector<webview::FileFilter> filters_of(const json& options)
{
    std::vector<webview::FileFilter> out;
    const auto f = options.find("filters");
    if (f == options.end() || !f->is_array())
        return out;
    for (const json& item : *f) {
        webview::FileFilter filter;
        filter.name = item.value("name", "");
        for (const json& ext : item.value("extensions", json::array()))
            if (ext.is_string())
                filter.extensions.push_back(ext.get<std::string>());
        out.push_back(std::move(filter));
    }
    return out;
}

std::string file_uri(const std::string& folder)
{
    // GLib converts absolute paths only, so a relative folder is first resolved against the
    // working directory. A failed conversion returns null, which becomes an empty string here;
    // g_free accepts the null as well.
    gchar* uri = g_filename_to_uri(fs::absolute(folder).c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// Ties the window, the settings, the backend and the updater together. Bridge calls enter through
// dispatch, which answers directly, posts work to the main loop, or starts a detached worker for
// restarts and updates. Workers go back to the main loop with webview::Host::post when they need
// the window. The usual ways out stop the backend and then call end_process, so the members'
// destructors do not run on those paths.
class Shell {
public:
    // The lambdas given to commands_ read supervisor_ and host_ when called, not now: neither
    // member is constructed yet at that point, and the backend starts later still, in the set-up
    // hook. Until then the supervisor getter returns null.
    explicit Shell(AppContext context)
        : context_(std::move(context)), files_(*context_.files),
          store_(StoreLocation{StoreLocation::user_base_folder(context_.config.identifier),
                               resource_folder()}),
          commands_(store_, {[this] { return supervisor_.get(); },
                             [this](const std::string& folder) { return open_folder(folder); }}),
          desktop_(host_), operations_(plugin_context(), desktop_),
          updater_(updater_settings(context_.config), updater_hooks())
    {
        // Closes the circle between the two: operations_ needs the desktop when it is built, so
        // the desktop can learn of operations_ only afterwards.
        desktop_.set_operations(&operations_);
    }

    // Registers every handler before host_.run, so that the first page request and the first
    // bridge call already find their receivers. The instance is kept for restart, which has to
    // release it before the exec.
    int run(SingleInstance& instance)
    {
        instance_ = &instance;
        host_.register_scheme(kWebViewScheme,
                              [this](const std::string& path) { return serve(path); });
        host_.set_command_handler(
            [this](const webview::BridgeCall& call, std::shared_ptr<webview::Reply> reply) {
                dispatch(call, std::move(reply));
            });
        host_.on_close_request([this] { close_requested(); });
        host_.set_setup_hook([this] { start_backend_hook(); });
#ifdef OMBRELIX_SHELL_SMOKE_HOOK
        install_smoke_hook();
#endif
        instance.watch([this] { focus_main_window(); });
        const WindowConfig& w = context_.config.window;
        const bool development = !context_.development_url.empty();
        // The error is not looked at again because enter_development_run has already ended the
        // process for a URL without an acceptable origin. With the embedded page the origin stays
        // empty.
        const std::string origin =
            development ? development_origin(context_.development_url).value : std::string();
        return host_.run({w.label, w.title,
                          development
                              ? context_.development_url
                              : std::string(kWebViewScheme) + "://" + kPageHost + "/" + w.page,
                          w.width, w.height, w.min_width, w.min_height, w.decorations, w.resizable,
                          origin, development ? context_.config.development_policy : ""});
    }

private:
    // Called from the constructor's initializer list, so it may use context_ but none of the
    // members declared after operations_. Folders that cannot be found are passed as empty
    // strings.
    PluginOperations::Context plugin_context() const
    {
        const std::optional<fs::path> resources = resource_folder();
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return {context_.config.identifier,
                context_.config.product_name,
                context_.config.version,
                context_.config.window.label,
                context_.config.window.title,
                [](const std::string& name) -> std::optional<std::string> {
                    // Keeps unset and empty apart: an unset variable gives nullopt, one set to
                    // nothing gives an empty string.
                    const char* v = std::getenv(name.c_str());
                    return v ? std::optional<std::string>(v) : std::nullopt;
                },
                resources ? resources->string() : "",
                ec ? "" : exe.parent_path().string()};
    }

    // Answers requests on the embedded scheme. A file that cannot be served becomes a 404 with the
    // error as plain text, and the policy header is added just for files that come back with one.
    webview::SchemeResponse serve(const std::string& path)
    {
        const Result<ServedFile> served = files_.serve(path, context_.config.production_policy);
        if (served.err)
            return {404, "text/plain", served.err.text(), {}};
        webview::SchemeResponse r{200, served.value.content_type, served.value.body, {}};
        if (served.value.policy)
            r.headers.emplace_back("Content-Security-Policy", *served.value.policy);
        return r;
    }

    void start_backend_hook()
    {
#ifdef OMBRELIX_SHELL_SMOKE_HOOK
        const long long hook_start = elapsed_ms();
        std::printf("KOR-SMOKE-TIME: set-up starts %lld ms\n", hook_start);
#endif
        // The supervisor is stored only once start_backend has succeeded. A failure ends the
        // process with 101, so the program does not go on with a window that has no backend.
        Result<std::unique_ptr<BackendSupervisor>> started =
            start_backend(resource_folder(), store_);
#ifdef OMBRELIX_SHELL_SMOKE_HOOK
        std::printf("KOR-SMOKE-TIME: handshake done in %lld ms\n", elapsed_ms() - hook_start);
#endif
        if (started.err) {
            std::cerr << "KOR: set-up failed: " << started.err.text() << "\n";
            end_process(101);
        }
        supervisor_ = std::move(started.value);
    }

    void focus_main_window()
    {
        host_.unminimize();
        host_.show_and_focus();
    }

    // A close request from outside the page: the page runs its leave path
    // (at most 5 s), then the backend stops and the process ends with 0.
    void close_requested()
    {
        // The flag is never reset: further close requests during the leave path return here and
        // start neither a second timer nor a second page call.
        if (closing_.exchange(true))
            return;
        // Shared by the timer's copy of finish and the page callback's copy. Whichever comes first
        // sets it and ends the process; a plain captured bool would give each copy its own value.
        auto finished = std::make_shared<bool>(false);
        auto finish = [this, finished] {
            if (std::exchange(*finished, true))
                return;
            stop_backend();
            end_process(0);
        };
        // Bounds the wait at 5000 ms, so a page that hangs or never answers cannot keep the window
        // open. GLib takes a plain function pointer, so the capturing lambda travels as a
        // heap-allocated std::function behind the data pointer.
        g_timeout_add(
            kLeaveWaitMs,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(finish));
        // A page that has not defined the leave function answers true at once. The answer does not
        // decide anything: true, false and a script error all lead to finish.
        host_.call_page_function("const leave = window.__KOR_SHELL_LEAVE__; return leave ? "
                                 "Boolean(await leave()) : true;",
                                 [this, finish](bool ok, std::string result) {
#ifdef OMBRELIX_SHELL_SMOKE_HOOK
                                     std::printf(
                                         "KOR-SMOKE-TIME: leave path answered (%s %s) %lld ms\n",
                                         ok ? "ok" : "error", result.c_str(), elapsed_ms());
#else
                (void)this, (void)ok, (void)result;
#endif
                                     finish();
                                 });
    }

    void stop_backend()
    {
        // Null when the set-up hook has not stored a supervisor yet; there is then nothing to
        // stop.
        if (supervisor_)
            supervisor_->shutdown();
    }

    // Entry for every bridge call. Plugin operations go through the permission table and on to
    // plugin(); other names must be known native commands. The reply is shared because several
    // paths answer after this function has returned.
    void dispatch(const webview::BridgeCall& call, std::shared_ptr<webview::Reply> reply)
    {
        Result<json> args = parse_json_strict(call.args_json);
        // Arguments that do not parse are replaced by an empty object, so the command reports what
        // it misses instead of a parse error.
        if (args.err)
            args.value = json::object();
        if (call.command.rfind("plugin:", 0) == 0) {
            // An empty string means the call is admitted; otherwise the text is the reason and
            // goes back to the page as it is.
            const std::string refusal = context_.permissions.check(call.command, call.window_label,
                                                                   call.window_label, call.origin);
            if (!refusal.empty())
                return reply->reject(refusal);
            return plugin(call.command, args.value, reply);
        }
        if (!NativeCommands::is_command(call.command))
            return reply->reject("Command " + call.command + " not found");
        // The page gets no answer to this one: either the process image is replaced or the process
        // ends with 101.
        if (call.command == "restart_app")
            return run_async([this] { restart(); });
        if (call.command == "apply_file_delta") {
            // Decoding happens before the thread starts, so malformed arguments are rejected at
            // once and the worker owns a finished copy.
            Result<DeltaUpdateArgs> update = decode_delta_update_args(args.value);
            if (update.err)
                return reply->reject(update.err.text());
            return run_async(
                [this, update = update.value, reply] { delta_update(update, *reply); });
        }
        // The remaining native commands run to their end here, and the bridge waits for them.
        const CommandReply answer = commands_.run(call.command, args.value);
        answer.ok ? reply->resolve(answer.value) : reply->reject(answer.value);
    }

    static void run_async(std::function<void()> task)
    {
        // Nobody joins the thread, so a task must own what it uses: the callers capture arguments
        // and replies by value, since references into the bridge call would not outlive it.
        std::thread(std::move(task)).detach();
    }

    [[noreturn]] void restart()
    {
        // The backend stops first, then the socket and lock are given up, because the new program
        // image goes through acquire again and has to find itself first.
        stop_backend();
        instance_->release();
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        // The new image gets its path as the sole argument. execv passes the environment on, so a
        // development run stays one after a restart.
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execv(exe.c_str(), argv);
        // Reached only when execv failed. The backend and the lock are gone by now, so the process
        // ends instead of carrying on.
        std::cerr << "KOR: restart failed: " << std::strerror(errno) << "\n";
        end_process(101);
    }

    // Runs on a worker thread. A failure is reported and the program stays open; on success the
    // page is answered first and the exit is then queued on the main thread.
    void delta_update(const DeltaUpdateArgs& update, webview::Reply& reply)
    {
        if (const Error e = start_delta(update))
            return reply.reject(e.text());
        reply.resolve("null");
        webview::Host::post([] { end_process(0); });
    }

    // Steps of apply_file_delta; on success the caller ends the process.
    Error start_delta(const DeltaUpdateArgs& update,
                      std::optional<fs::path> verified_patch = std::nullopt)
    {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec)
            return Error::make(ec.message());
        // The patch is empty when the page calls apply_file_delta itself and set when the updater
        // has already downloaded one. Stopping the backend is handed over as a callback, so
        // apply_file_delta decides when that happens.
        return apply_file_delta(update, {exe, resource_folder(), ::getpid(),
                                         [this] { stop_backend(); }, std::move(verified_patch)});
    }

    // On the main thread.
    Error open_folder(const std::string& folder)
    {
        // open_uri reports success as an empty string, which becomes an empty Error here.
        const std::string error = host_.open_uri(file_uri(folder));
        return error.empty() ? Error() : Error::make(error);
    }

    // Chooses by the name after "plugin:", for example "window|minimize". The permission check has
    // already been made in dispatch. The forms "return a(), b()" do the action first and then
    // answer.
    void plugin(const std::string& op, const json& args,
                const std::shared_ptr<webview::Reply>& answer)
    {
        webview::Reply& reply = *answer;
        const std::string name = op.substr(std::strlen("plugin:"));
        // Options may be wrapped in an "options" object or lie at the top level. Both branches
        // refer into args without copying, so this reference must not be captured by posted work.
        const json& options =
            args.contains("options") && args["options"].is_object() ? args["options"] : args;
        if (name == "window|minimize")
            return host_.minimize(), reply.resolve("null");
        if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize")
            return host_.toggle_maximize(), reply.resolve("null");
        if (name == "window|start_dragging")
            return host_.start_dragging(), reply.resolve("null");
        if (name == "window|close") {
            // The page ran its leave path before asking.
            reply.resolve("null");
            // Goes straight to the end and not through close_requested, which would run the page's
            // leave path a second time.
            stop_backend();
            end_process(0);
        }
        // The callback holds its own share of the reply, so an operation that answers later, such
        // as a dialog waiting for the user, still has it.
        if (PluginOperations::serves(name))
            return operations_.run(name, args, [answer](const CommandReply& r) {
                r.ok ? answer->resolve(r.value) : answer->reject(r.value);
            });
        // The dialogs run their own loop: not inside the bridge's message handler.
        if (name == "dialog|open")
            return webview::Host::post([this, filters = filters_of(options), answer] {
                // No path, as after a cancelled dialog, is answered with a JSON null. Otherwise
                // dump() quotes and escapes the path, so that quotes or backslashes in it stay
                // valid JSON.
                const auto path = host_.open_file_dialog(filters);
                answer->resolve(path ? json(*path).dump() : "null");
            });
        // The filters and the suggested name are copied into the lambda because the arguments are
        // gone by the time the main loop runs it.
        if (name == "dialog|save")
            return webview::Host::post([this, filters = filters_of(options),
                                        name = options.value("defaultPath", ""), answer] {
                const auto path = host_.save_file_dialog(name, filters);
                answer->resolve(path ? json(*path).dump() : "null");
            });
        if (name == "process|exit") {
            reply.resolve("null");
            stop_backend();
            // Without a "code" argument the exit code is 0.
            end_process(args.value("code", 0));
        }
        if (name == "process|restart")
            return run_async([this] { restart(); });
        if (name == "shell|open") {
            const std::string target = args.value("path", "");
            // The pattern is checked before the desktop sees the target; a path left out arrives
            // here as an empty string and is checked in the same way.
            if (!shell_open_target_allowed(target))
                return reply.reject("the target does not match the shell-open validation pattern");
            const std::string error = host_.open_uri(target);
            return error.empty() ? reply.resolve("null") : reply.reject(error);
        }
        // The name and arguments are copied for the worker, where a download can take its time
        // without holding up the window.
        if (name.rfind("updater|", 0) == 0)
            return run_async([this, name, args, answer] { update_operation(name, args, *answer); });
        reply.reject(op + " is not available in this build");
    }

    static UpdaterSettings updater_settings(const AppConfiguration& config)
    {
        UpdaterSettings s;
        s.endpoint = config.update_endpoint;
        s.public_key = config.update_public_key;
        s.current_version = config.version;
        // Downloads are kept per application under the user's cache folder: with the default cache
        // folder and identifier "app" this is ~/.cache/app/updates.
        s.download_folder = fs::path(g_get_user_cache_dir()) / config.identifier / "updates";
        return s;
    }

    UpdaterHooks updater_hooks()
    {
        UpdaterHooks h;
        h.run = run_to_end;
        h.find_program = find_on_path;
        // The updater runs on a worker thread; the window's calls belong to the main one.
        h.open_folder = [this](const fs::path& folder) {
            // The worker waits in get() until the main loop has run the posted call, which is why
            // capturing opened and folder by reference works. Called on the main thread, this
            // would wait for itself forever.
            std::promise<Error> opened;
            std::future<Error> result = opened.get_future();
            webview::Host::post(
                [this, &opened, &folder] { opened.set_value(open_folder(folder.string())); });
            return result.get();
        };
        // Passes the updater's patch on to start_delta, so both ways to a delta share one path.
        h.apply_delta = [this](const DeltaUpdateArgs& args, const fs::path& patch) {
            return start_delta(args, patch);
        };
        return h;
    }

    // The updater plugin's operations, on a worker thread: check keeps the
    // offer under a resource id; download keeps the verified file; install
    // and download_and_install apply it (a delta ends the process).
    void update_operation(const std::string& name, const json& args, webview::Reply& reply)
    {
        if (name == "updater|check")
            return update_check(reply);
        // A missing id becomes -1, which matches no offer because ids start at 1; the page is then
        // told to check again.
        const int rid = args.value("rid", -1);
        std::optional<UpdateOffer> offer;
        std::optional<VerifiedUpdate> verified;
        {
            // Copies are taken under the lock and the lock is dropped before the download, so a
            // slow transfer does not block other update calls.
            std::lock_guard lock(updates_mutex_);
            if (const auto it = offers_.find(rid); it != offers_.end())
                offer = it->second;
            if (const auto it = downloads_.find(rid); it != downloads_.end())
                verified = it->second;
        }
        if (!offer)
            return reply.reject(kUnknownUpdate);
        // Install never downloads and relies on an earlier download under the same id. For the
        // other operations, a file already kept is used again, without a new transfer and without
        // progress events.
        if (name != "updater|install" && !verified) {
            Result<VerifiedUpdate> got = download_with_events(*offer, args.value("onEvent", ""));
            if (got.err)
                return reply.reject(got.err.text());
            verified = got.value;
            std::lock_guard lock(updates_mutex_);
            downloads_[rid] = got.value;
        }
        if (name == "updater|download")
            return reply.resolve("null");
        // Only an install without a kept download gets here with nothing verified.
        if (!verified)
            return reply.reject(kUnknownUpdate);
        if (const Error e = updater_.install(*verified))
            return reply.reject(e.text());
        reply.resolve("null");
        // A delta needs this process to end, whereas after a full install it keeps running.
        if (verified->offer.delta)
            webview::Host::post([] { end_process(0); });
    }

    void update_check(webview::Reply& reply)
    {
        const Result<UpdateCheck> found = updater_.check();
        if (found.err)
            return reply.reject(found.err.text());
        // The page's full install stops here with the reason shown.
        if (found.value.status == UpdateCheck::Status::no_channel)
            return reply.reject(kNoUpdateChannel);
        // Null tells the page that there is nothing to install.
        if (!found.value.offer)
            return reply.resolve("null");
        const UpdateManifest& m = found.value.offer->manifest;
        std::lock_guard lock(updates_mutex_);
        // Each check that finds an offer gets a new id and older entries stay in the map, so an id
        // the page still holds keeps naming the offer it was given for.
        const int rid = ++next_update_;
        offers_[rid] = *found.value.offer;
        reply.resolve(json{{"rid", rid},
                           {"currentVersion", context_.config.version},
                           {"version", m.version},
                           {"body", m.notes},
                           {"rawJson",
                            {{"version", m.version},
                             {"notes", m.notes},
                             {"force", m.force},
                             {"delta", found.value.offer->delta}}}}
                          .dump());
    }

    // Started, Progress and Finished events on the page's channel
    // ("__CHANNEL__:<id>"), sent from the main thread.
    Result<VerifiedUpdate> download_with_events(const UpdateOffer& offer,
                                                const std::string& channel)
    {
        const std::string prefix = "__CHANNEL__:";
        // Turning the id into a number and back lets nothing but an integer into the script built
        // below: "__CHANNEL__:7" gives "7", and so does "__CHANNEL__:7abc". Without the prefix the
        // id stays empty and send does nothing, while the download itself goes on.
        const std::string id = channel.rfind(prefix, 0) == 0
                                   ? std::to_string(std::atoi(channel.c_str() + prefix.size()))
                                   : "";
        const auto send = [this, id](const json& event) {
            if (id.empty())
                return;
            // The script text is built on the worker and moved into the posted lambda, so the main
            // thread touches none of the worker's locals.
            webview::Host::post([this, script = "window.__OMBRELIX_CALLBACK__(" + id + ", " +
                                                event.dump() + "); return null;"] {
                host_.call_page_function(script, [](bool, std::string) {});
            });
        };
        // The patch is read only when the offer is marked as a delta; the manifest must carry a
        // delta part in that case.
        const UpdateFile& file = offer.delta ? offer.manifest.delta->patch : offer.manifest.full;
        send({{"event", "Started"}, {"data", {{"contentLength", file.size}}}});
        std::int64_t sent = 0;
        Result<VerifiedUpdate> got = updater_.download(offer, [&](std::int64_t n, std::int64_t) {
            // The callback's first number is treated as a running total, while the page expects
            // increments. Totals of 4096 and then 10000 are sent as 4096 and 5904.
            send({{"event", "Progress"}, {"data", {{"chunkLength", n - sent}}}});
            sent = n;
        });
        // A failed download sends no Finished event; the page learns of it through the rejected
        // reply.
        if (!got.err)
            send({{"event", "Finished"}});
        return got;
    }

#ifdef OMBRELIX_SHELL_SMOKE_HOOK
    // Test-only: after the page and the backend are up, evaluate
    // OMBRELIX_SMOKE_SCRIPT in the page and print "KOR-SMOKE: <json>"; when
    // OMBRELIX_SMOKE_CLOSE_FILE appears, ask the window to close as a window
    // manager would.
    void install_smoke_hook()
    {
        host_.on_window_shown([this] {
            std::printf("KOR-SMOKE-TIME: window mapped %lld ms\n",
                        static_cast<long long>(elapsed_ms()));
        });
        host_.on_page_loaded([this] {
            const char* script = std::getenv("OMBRELIX_SMOKE_SCRIPT");
            // Page loads can repeat, but the script runs for the first one that finds it set.
            if (!script || smoke_ran_)
                return;
            smoke_ran_ = true;
            std::printf("KOR-SMOKE-TIME: loaded %lld ms\n", static_cast<long long>(elapsed_ms()));
            host_.call_page_function(script, [this](bool ok, std::string result) {
                std::printf("KOR-SMOKE: %s %s\n", ok ? "ok" : "error", result.c_str());
                std::fflush(stdout);
            });
        });
        // Looks for the file every 50 ms and stops once it has asked for the close. The request
        // goes through the host, so the ordinary close handling is exercised, leave path included.
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Shell*>(data);
                const char* file = std::getenv("OMBRELIX_SMOKE_CLOSE_FILE");
                if (file && fs::exists(file)) {
                    std::printf("KOR-SMOKE-TIME: close requested %lld ms\n",
                                static_cast<long long>(self->elapsed_ms()));
                    std::fflush(stdout);
                    self->host_.request_close();
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    long long elapsed_ms() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - g_process_start)
            .count();
    }
    bool smoke_ran_ = false;
#endif

    // Members are constructed in this order, whatever the initializer list says: files_ reads
    // context_, commands_ uses store_, desktop_ takes host_, and operations_ takes desktop_.
    // Moving one ahead of what it depends on would pass on an object that does not exist yet.
    AppContext context_;
    EmbeddedFiles files_;
    SettingsStore store_;
    NativeCommands commands_;
    webview::Host host_;
    GtkDesktop desktop_;
    PluginOperations operations_;
    std::unique_ptr<BackendSupervisor> supervisor_;
    // Borrowed from main, where the instance is declared before Shell and so outlives it.
    SingleInstance* instance_ = nullptr;
    std::atomic<bool> closing_{false};
    Updater updater_;
    // Guards offers_, downloads_ and next_update_, since each update operation runs on a worker
    // thread of its own.
    std::mutex updates_mutex_;
    std::map<int, UpdateOffer> offers_;
    std::map<int, VerifiedUpdate> downloads_;
    // Incremented before use, so the first id is 1.
    int next_update_ = 0;
};

} // namespace

} // namespace kor::shell

int main()
{
    using namespace kor::shell;
    // Declared ahead of the shell so that it is destroyed after it; the socket watch on the main
    // loop points into this object.
    SingleInstance instance;
    // The lock comes before the context, so a second start does no costly work. It ends with 0
    // whether or not the first instance could be reached.
    if (!instance.acquire(kIdentifier)) {
        SingleInstance::notify_running(kIdentifier);
        return 0;
    }
    AppContext context = context_on_its_thread();
    enter_development_run(context);
    Shell shell(std::move(context));
    // Returns only if the host's run ends by itself; then the destructors run and the instance's
    // one gives up the socket and lock.
    const int code = shell.run(instance);
    return code;
}
