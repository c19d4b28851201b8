// The slow-body attack of slow_body_attack.sh against a running backend:
//   slow_body_attack PORT TOKEN [SECONDS [ATTACKERS]]
// ATTACKERS (200) connections from 127.0.0.1 each declare a 1 MiB JSON body
// to POST /api/projects with the session token and send it a byte a second;
// one the server closes opens again a second later, for SECONDS (20). Two
// clients meanwhile ask, each every 100 ms on a new connection,
// GET /api/health and GET /api/projects with the token. Printed: p50, p99
// and max latency of each, their answers other than 200, and what became of
// the attackers' connections: refused at once (503 past the connection
// limits), closed by the server after the body-rate grace (the rate rule),
// still open at the end.
#include "loopback_socket.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Attacker {
    int fd = -1;
    Clock::time_point opened;
    Clock::time_point last_byte;
    Clock::time_point reopen_at;
    std::string answer;
};

struct Tally {
    int opened = 0;
    int refused = 0;      // answered 503 within the grace
    int rate_closed = 0;  // closed by the server after the grace
    int other_closed = 0; // closed within the grace without a 503
    int send_failed = 0;
    std::map<int, int> rate_statuses; // status of the answer, 0: none
    double rate_closed_min_s = 1e9, rate_closed_max_s = 0;
};

int statusOf(const std::string& answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 && answer.size() >= 12 ? std::atoi(answer.c_str() + 9)
                                                                    : 0;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// The attackers, on one thread until `end`.
Tally attack(int port, const std::string& token, int count, Clock::time_point end,
             std::chrono::seconds grace)
{
    const std::string head =
        "POST /api/projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nX-Ombrelix-Session: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n{";
    std::vector<Attacker> all(static_cast<std::size_t>(count));
    Tally t;
    const auto closed = [&](Attacker& a, Clock::time_point now) {
        const double life = std::chrono::duration<double>(now - a.opened).count();
        const int status = statusOf(a.answer);
        if (life < std::chrono::duration<double>(grace).count()) {
            ++(status == 503 ? t.refused : t.other_closed);
        } else {
            ++t.rate_closed;
            ++t.rate_statuses[status];
            t.rate_closed_min_s = std::min(t.rate_closed_min_s, life);
            t.rate_closed_max_s = std::max(t.rate_closed_max_s, life);
        }
        ::close(a.fd);
        a.fd = -1;
        a.answer.clear();
        a.reopen_at = now + 1s;
    };
    while (Clock::now() < end) {
        auto now = Clock::now();
        std::vector<pollfd> fds;
        std::vector<Attacker*> owners;
        for (Attacker& a : all) {
            if (a.fd < 0 && now >= a.reopen_at) {
                a.fd = kor::bench::connectLoopback(port);
                if (a.fd < 0) {
                    a.reopen_at = now + 1s;
                    continue;
                }
                ++t.opened;
                a.opened = a.last_byte = now;
                if (!sendAll(a.fd, head))
                    ++t.send_failed;
            } else if (a.fd >= 0 && now - a.last_byte >= 1s) {
                a.last_byte = now;
                if (!sendAll(a.fd, " "))
                    ++t.send_failed;
            }
            if (a.fd >= 0) {
                fds.push_back({a.fd, POLLIN, 0});
                owners.push_back(&a);
            }
        }
        if (fds.empty()) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ::poll(fds.data(), fds.size(), 10);
        now = Clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r > 0)
                owners[i]->answer.append(buf, static_cast<std::size_t>(r));
            else
                closed(*owners[i], now);
        }
    }
    int open = 0;
    for (Attacker& a : all)
        if (a.fd >= 0) {
            ++open;
            ::close(a.fd);
        }
    std::printf("attackers: %d connections opened over the run, %d refused at once with 503, "
                "%d closed by the server after the grace (after %.1f to %.1f s; answers:",
                t.opened, t.refused, t.rate_closed, t.rate_closed == 0 ? 0.0 : t.rate_closed_min_s,
                t.rate_closed_max_s);
    for (const auto& [status, n] : t.rate_statuses)
        std::printf(" %d x %s", n, status == 0 ? "none" : std::to_string(status).c_str());
    std::printf("), %d closed early without 503, %d failed sends, %d still open at the end\n",
                t.other_closed, t.send_failed, open);
    return t;
}

struct Probe {
    std::vector<double> ms;
    std::map<int, int> other; // status (0: no answer) -> count
};

Probe probe(int port, const std::string& path, const std::string& token, Clock::time_point end)
{
    Probe p;
    auto next = Clock::now();
    while (next < end) {
        std::this_thread::sleep_until(next);
        next += 100ms;
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(false);
        client.set_connection_timeout(10s);
        client.set_read_timeout(10s);
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("X-Ombrelix-Session", token);
        const auto start = Clock::now();
        const auto r = client.Get(path, headers);
        p.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const int status = r ? r->status : 0;
        if (status != 200)
            ++p.other[status];
    }
    return p;
}

void report(const char* name, Probe p)
{
    std::sort(p.ms.begin(), p.ms.end());
    const auto at = [&](double q) {
        return p.ms.empty()
                   ? 0.0
                   : p.ms[std::min(p.ms.size() - 1, static_cast<std::size_t>(q * p.ms.size()))];
    };
    int bad = 0;
    for (const auto& [status, n] : p.other)
        bad += n;
    std::printf("%s: %zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms, %d not 200", name,
                p.ms.size(), at(0.50), at(0.99), p.ms.empty() ? 0.0 : p.ms.back(), bad);
    for (const auto& [status, n] : p.other)
        std::printf(" (%d x %s)", n, status == 0 ? "no answer" : std::to_string(status).c_str());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: slow_body_attack PORT TOKEN [SECONDS [ATTACKERS]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string token = argv[2];
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    const int attackers = argc > 4 ? std::atoi(argv[4]) : 200;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The body-rate grace of the server's defaults.
    std::thread attackers_thread([&] { attack(port, token, attackers, end, 5s); });
    Probe health, gated;
    std::thread health_thread([&] { health = probe(port, "/api/health", "", end); });
    std::thread gated_thread([&] { gated = probe(port, "/api/projects", token, end); });
    health_thread.join();
    gated_thread.join();
    attackers_thread.join();
    report("GET /api/health", health);
    report("GET /api/projects (token)", gated);
    return 0;
}
