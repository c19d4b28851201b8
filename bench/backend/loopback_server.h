// The server of the backend benchmarks, run inside the benchmark's process
// on a free loopback port until destroyed, so that the process's memory
// figures are the server's; and a fresh projects root for it.
#pragma once

#include "Context.h"
#include "Server.h"

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

namespace kor::bench {

// A folder under the temporary folder named after `name` and the process,
// removed with everything in it when destroyed.
class ProjectsRoot {
public:
    explicit ProjectsRoot(const std::string& name)
        : path_((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
                    .string())
    {
        std::filesystem::create_directories(path_);
    }
    ~ProjectsRoot() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // The default configuration with the file store on this root.
    kor::app::Config config() const
    {
        kor::app::Config cfg;
        cfg.ProjectsRoot = path_;
        return cfg;
    }

private:
    std::string path_;
};

class LoopbackServer {
public:
    // cfg's port is replaced by a free one; options' onListening is taken.
    explicit LoopbackServer(kor::app::Config cfg, kor::app::ServerOptions options = {})
    {
        cfg.Port = "0";
        std::promise<int> port;
        options.onListening = [&port](int p) { port.set_value(p); };
        server_ = std::make_unique<kor::app::Server>(cfg, std::move(options));
        auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
        cancel_ = cancel;
        done_ = std::async(std::launch::async, [this, c = ctx] { return server_->RunContext(c); });
        port_ = port.get_future().get();
    }
    ~LoopbackServer()
    {
        cancel_();
        done_.get();
    }
    int port() const { return port_; }

private:
    std::unique_ptr<kor::app::Server> server_;
    kor::Context::CancelFn cancel_;
    std::future<kor::Error> done_;
    int port_ = 0;
};

} // namespace kor::bench
