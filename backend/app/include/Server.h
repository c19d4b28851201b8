// The backend's hub: the one Server that every HTTP handler hangs off, its
// construction, the HTTP listener on the loopback interface, the
// bookkeeping of background commands and the ordered shutdown.
#pragma once

#include "Config.h"
#include "Context.h"
#include "Error.h"
#include "HttpTypes.h"
#include "Logger.h"
#include "Routes.h"
#include "SystemStatsSampler.h"
#include "WaitGroup.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kor::app {

// The service's name in the version answer and the entry's fatal lines.
inline constexpr const char* kServiceName = "ombrelix-backend";

// What an embedding program (the tests) may add to a Server. The entry
// passes none of it.
struct ServerOptions {
    // Adds routes behind the session gate after the table's.
    std::function<void(const RouteAdder&)> extraRoutes;
    // Called with the bound port once the listener is open.
    std::function<void(int port)> onListening;
};

class Server {
public:
    // NewServer: applies the defaults (Version, AssetGenerationKeep) and builds
    // what the server owns. Never fails.
    explicit Server(Config cfg, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until ctx ends or the listener fails, then shuts down: HTTP with
    // 5 s grace, background commands with 10 s, then the store. The error of
    // the listener, or of a grace that expired.
    Error RunContext(const Context& ctx);
    // The server as an HTTP handler (its router is built once, on first use).
    void ServeHTTP(HttpRequest& req, HttpResponse& res);
    // Full stop for an embedding caller.
    Error Close();
    // Runs fn on a task of its own with the background context.
    void runInBackground(const std::string& name, std::function<Error(const Context&)> fn);
    // Cancels the background commands and waits up to limit for them.
    void stopBackgroundRuns(Clock::duration limit);
    // The complete handler: cross-origin layer around the router.
    HttpHandler routes();
    const Config& config() const { return cfg; }

    void writeHealth(HttpRequest& req, HttpResponse& res);
    void writeVersion(HttpRequest& req, HttpResponse& res);
    void writeDesktopSession(HttpRequest& req, HttpResponse& res);
    void getSystemInfo(HttpRequest& req, HttpResponse& res);

private:
    HttpHandler bindHandler(const std::string& name);
    json::Value healthDependencies() const;
    void closeStore();

    Config cfg;
    ServerOptions options_;
    std::unique_ptr<systemStatsSampler> systemStats;
    Logger logger;
    std::once_flag routesOnce;
    HttpHandler routesHandler;
    Context backgroundCtx;
    Context::CancelFn backgroundStop;
    std::once_flag backgroundOnce;
    std::shared_ptr<WaitGroup> backgroundRuns;
};

// True for a blank-free command that names an existing non-folder, or a
// bare program name found on the search path.
bool executableExists(const std::string& command);

}  // namespace kor::app
