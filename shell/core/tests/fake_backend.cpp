// A stand-in for ombrelix-backend in the supervisor's tests. FAKE_MODE:
// ok (the session route with the token check), 401, no-ok (200 without
// "ok":true), http2, exit3 (ends at once with 3), hang (reads each request
// and never answers), grandchild (ok, and a child that calls setsid and
// sleeps; its id goes to FAKE_RECORD.grandchild), race (the first FAKE_RACES
// starts find their port taken by another process, as a second instance's
// backend would take it, and end with 1; the later ones are ok; the
// holders read each request and never answer; their ids go to
// FAKE_RECORD.holders). FAKE_RECORD gets the arguments, one a line, then the
// APP_ and CSF_ variables; every start appends its port to FAKE_RECORD.ports.
// A port that cannot be bound ends the program with 1, as it ends the backend.
// Standard output carries one line per event, for the tests to wait on:
// "listening <port>", "answered <port>", "holding <port>" (a request that
// will never be answered, also from a holder) and "ending <code>".
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// One line in one write, so that the lines of a stand-in and its holders
// never mix.
void announce(const char* event, int value)
{
    const std::string line = std::string(event) + " " + std::to_string(value) + "\n";
    [[maybe_unused]] ssize_t w = ::write(1, line.data(), line.size());
}

// Reads one request; false when the peer closed first.
bool read_request(int fd, std::string& request)
{
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Accepts connections on sock for ever, reads each request and keeps the
// connection open without an answer.
[[noreturn]] void hold_requests(int sock, int port)
{
    std::vector<int> held;
    for (;;) {
        const int fd = ::accept(sock, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string request;
        if (read_request(fd, request)) {
            held.push_back(fd);
            announce("holding", port);
        } else {
            ::close(fd);
        }
    }
}

void answer(int fd, const std::string& mode, const std::string& token, int port)
{
    std::string request;
    if (!read_request(fd, request))
        return;
    const bool token_ok =
        request.find("X-Ombrelix-Session: " + token + "\r\n") != std::string::npos;
    std::string reply;
    if (mode == "401" || !token_ok)
        reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 37\r\n\r\n{\"error\":\"desktop "
                "session required\"}\n";
    else if (mode == "no-ok")
        reply = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"ok\":false}";
    else if (mode == "http2")
        reply = "HTTP/2 200\r\ncontent-length: 11\r\n\r\n{\"ok\":true}";
    else
        reply = "HTTP/1.1 200 OK\r\nContent-Type: "
                "application/json\r\n\r\n{\"ok\":true,\"session_id\":\"x\"}\n";
    [[maybe_unused]] ssize_t w = ::write(fd, reply.data(), reply.size());
    announce("answered", port);
}

int listen_on(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(sock, 16) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// Counts the lines of a file.
int lines_in(const std::string& path)
{
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// A process of its own session takes the port and holds the requests made
// to it; returns once it listens.
void take_port(int port, const std::string& holders)
{
    int ready[2];
    if (::pipe(ready) != 0)
        std::exit(5);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int sock = listen_on(port);
        const char mark = sock >= 0 ? '1' : '0';
        [[maybe_unused]] ssize_t w = ::write(ready[1], &mark, 1);
        if (sock < 0)
            ::_exit(1);
        hold_requests(sock, port);
    }
    char mark = '0';
    [[maybe_unused]] ssize_t r = ::read(ready[0], &mark, 1);
    std::ofstream(holders, std::ios::app) << pid << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = env("FAKE_MODE"), record = env("FAKE_RECORD");
    int port = 0;
    if (!record.empty()) {
        std::ofstream out(record);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
        for (char** e = environ; *e; ++e)
            if (!std::strncmp(*e, "APP_", 4) || !std::strncmp(*e, "CSF_", 4))
                out << *e << "\n";
    }
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--port")
            port = std::atoi(argv[i + 1]);
    if (!record.empty())
        std::ofstream(record + ".ports", std::ios::app) << port << "\n";
    if (mode == "exit3") {
        announce("ending", 3);
        return 3;
    }
    if (mode == "race" && lines_in(record + ".ports") <= std::atoi(env("FAKE_RACES").c_str()))
        take_port(port, record + ".holders");
    if (mode == "grandchild") {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            for (;;)
                ::pause();
        }
        std::ofstream(record + ".grandchild") << pid << "\n";
    }
    const int sock = listen_on(port);
    if (sock < 0) {
        announce("ending", 1);
        return 1;
    }
    announce("listening", port);
    if (mode == "hang")
        hold_requests(sock, port);
    const std::string token = env("APP_SESSION_TOKEN");
    for (;;) {
        const int fd = ::accept(sock, nullptr, nullptr);
        if (fd < 0)
            continue;
        answer(fd, mode, token, port);
        ::close(fd);
    }
}
