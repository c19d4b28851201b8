// Shared fixtures of the server tests: a temporary folder, the real server
// on an ephemeral loopback port, and a raw HTTP/1.1 connection that writes
// exactly the bytes a test gives and reads answers one by one.
#pragma once

#include "Ids.h"
#include "Server.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kor::app::testing {

// A fresh folder under the system's temporary folder, removed with the guard.
class TempDir {
public:
    TempDir()
        : path_((std::filesystem::temp_directory_path() / ("kor-test-" + kor::new_id())).string())
    {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A configuration on a free port; the projects root is the caller's (empty:
// the in-memory store), never the working folder's "projects".
inline Config test_config(const std::string& projectsRoot, const std::string& token = "")
{
    Config c;
    c.Port = "0";
    c.ProjectsRoot = projectsRoot;
    c.SessionToken = token;
    return c;
}

// The server running RunContext on a thread of its own until stop().
class RunningServer {
public:
    explicit RunningServer(Config cfg, ServerOptions options = {})
    {
        cfg.Port = "0";
        std::promise<int> port;
        options.onListening = [&port](int p) { port.set_value(p); };
        server_ = std::make_unique<Server>(std::move(cfg), std::move(options));
        auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
        cancel_ = cancel;
        result_ =
            std::async(std::launch::async, [this, c = ctx] { return server_->RunContext(c); });
        port_ = port.get_future().get();
    }
    ~RunningServer()
    {
        if (result_.valid())
            stop();
    }
    int port() const { return port_; }
    // Cancels the context; RunContext's result and how long it took.
    std::pair<kor::Error, std::chrono::steady_clock::duration> stop()
    {
        const auto t0 = std::chrono::steady_clock::now();
        cancel_();
        const kor::Error e = result_.get();
        return {e, std::chrono::steady_clock::now() - t0};
    }

private:
    std::unique_ptr<Server> server_;
    kor::Context::CancelFn cancel_;
    std::future<kor::Error> result_;
    int port_ = 0;
};

// One answer as read from the wire.
struct RawAnswer {
    int status = 0; // 0: none (the connection closed first)
    std::string head;
    std::string body;
};

// A client socket that sends raw bytes. A server that closes early makes
// writes fail with EPIPE (SIGPIPE is ignored), never kills the test.
class RawConnection {
public:
    explicit RawConnection(int port)
    {
        std::signal(SIGPIPE, SIG_IGN);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Sends all bytes; false when the server closed the connection.
    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads the next answer (head, then a body of its Content-Length); each
    // read waits up to `wait`, a minute unless told.
    RawAnswer answer(std::chrono::milliseconds wait = std::chrono::minutes(1))
    {
        RawAnswer a;
        std::size_t end = std::string::npos;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(wait))
                return a;
        a.head = buf_.substr(0, end + 2);
        buf_.erase(0, end + 4);
        a.status = std::atoi(a.head.c_str() + 9);
        std::size_t length = 0;
        if (const auto cl = find_header(a.head, "content-length"); !cl.empty())
            length = std::stoul(cl);
        while (buf_.size() < length)
            if (!fill(wait))
                return a;
        a.body = buf_.substr(0, length);
        buf_.erase(0, length);
        return a;
    }

    // True when the server closed the connection (nothing more to read).
    bool closed_by_server(std::chrono::milliseconds wait = std::chrono::minutes(1))
    {
        while (fill(wait)) {
        }
        return eof_;
    }

    static std::string find_header(const std::string& head, const std::string& lower_name)
    {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\n" + lower_name + ":");
        if (at == std::string::npos)
            return "";
        const auto start = head.find_first_not_of(' ', at + 3 + lower_name.size());
        return head.substr(start, head.find("\r\n", start) - start);
    }

private:
    bool fill(std::chrono::milliseconds wait)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buf_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buf_;
};

} // namespace kor::app::testing
