// The server over real loopback HTTP: answers, uploads through the HTTP
// library, a failing handler, the ordered shutdown with its 5 s grace on a
// manual clock, a port in use, and the program's exit status on SIGTERM and
// bad flags.
#include "HttpServer.h"
#include "Ids.h"
#include "JsonText.h"
#include "ManualTimeSource.h"
#include "MultipartUpload.h"
#include "ProcessHandle.h"
#include "Server.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kor::app;
using namespace std::chrono_literals;

namespace {

using kor::app::testing::RunningServer;

// The in-memory store: these tests need no projects root.
Config base_config(const std::string& token = "")
{
    Config c;
    c.ProjectsRoot = "";
    c.SessionToken = token;
    return c;
}

} // namespace

TEST(ServerHttp, AnswersHealthVersionAndSession)
{
    RunningServer s(base_config("tok"));
    httplib::Client client("127.0.0.1", s.port());
    const auto version = client.Get("/api/version");
    // A result without a response tests false, and reading through it would be invalid. The check
    // therefore has to be an ASSERT that leaves the test, not an EXPECT.
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(version->body, "{\"service\":\"ombrelix-backend\",\"version\":\"0.2.124\"}\n");
    const auto health = client.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_NE(health->body.find("\"status\":\"ok\""), std::string::npos);
    // Version and health answered above without the session header. This route is the one that
    // demands it, so the same client gets 401 first and 200 once the token is sent.
    EXPECT_EQ(client.Get("/api/session")->status, 401);
    const auto session = client.Get("/api/session", {{"X-Ombrelix-Session", "tok"}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200);
    EXPECT_NE(session->body.find("\"ok\":true"), std::string::npos);
    // The client's idle keep-alive connection does not hold the shutdown.
    const kor::Error err = s.stop().first;
    EXPECT_FALSE(err) << err.text();
    const auto late = client.Get("/api/version");
    // After the stop two outcomes are right: the connection fails and there is no response, or
    // something still answers with 503. A 200 would mean that the server went on serving.
    EXPECT_TRUE(!late || late->status == 503);
}

// The health route names each tool the backend runs: found, or missing
// with its reason, before any run needs it.
TEST(ServerHttp, HealthNamesEachToolFoundOrMissing)
{
    // Three states are set up: a path that exists, a path that does not, and an empty command.
    // /bin/sh serves as the solver because the check looks for the program and does not need it to
    // be a real one.
    Config c = base_config("tok");
    c.SolverPath = "/bin/sh";
    c.CadInspectorCommand = "/nonexistent/ombrelix-cad-inspector";
    c.FormwrightCommand = "";
    RunningServer s(c);
    httplib::Client client("127.0.0.1", s.port());
    const auto health = client.Get("/api/health", {{"X-Ombrelix-Session", "tok"}});
    ASSERT_TRUE(health);
    ASSERT_EQ(health->status, 200);
    const std::string& body = health->body;
    // Each entry is matched as literal text, so spacing and member order count. The entry of the
    // empty command has no path member, while the missing file's entry names the path that was
    // tried.
    const struct {
        const char* entry;
    } expected[] = {
        {"\"solver\":{\"name\":\"solver\",\"ok\":true,\"path\":\"/bin/sh\"}"},
        {"\"cad_inspector\":{\"name\":\"cad_inspector\",\"ok\":false,\"path\":\"/nonexistent/"
         "ombrelix-cad-inspector\",\"message\":\"CAD inspector not found\"}"},
        {"\"formwright\":{\"name\":\"formwright\",\"ok\":false,\"message\":\"CAD assembly "
         "worker not found\"}"},
    };
    for (const auto& e : expected)
        EXPECT_NE(body.find(e.entry), std::string::npos) << e.entry << "\n" << body;
    EXPECT_FALSE(s.stop().first);
}

// The system information names each missing program a run needs, with the
// place it was looked for, and leaves out those found.
TEST(ServerHttp, SystemInformationNamesTheMissingTools)
{
    // Two tools are made to be missing, the solver by a path that does not exist and formwright by
    // an empty command. Every other command set here points at /bin/sh and so has to stay out of
    // the list.
    Config c = base_config("tok");
    c.SolverPath = "/nonexistent/solver/runnex";
    c.PostprocessCommand = "/bin/sh";
    c.CadInspectorCommand = "/bin/sh";
    c.FormwrightCommand = "";
    c.MesherDriver = "gmsh-file";
    c.MesherPath = "/bin/sh";
    RunningServer s(c);
    httplib::Client client("127.0.0.1", s.port());
    const auto system = client.Get("/api/system", {{"X-Ombrelix-Session", "tok"}});
    ASSERT_TRUE(system);
    ASSERT_EQ(system->status, 200) << system->body;
    const auto body = kor::json::parse_first(system->body);
    ASSERT_FALSE(body.err) << system->body;
    // The lookup gives a pointer that is null when the member is absent, so it is tested before it
    // is asked for its type.
    const kor::json::Value* missing = body.value.find("missing_tools");
    ASSERT_TRUE(missing && missing->is_array()) << system->body;
    // The whole array is compared, not searched, so a found tool that slipped into the list would
    // fail here as well as a missing one left out.
    EXPECT_EQ(kor::json::to_string(*missing),
              "[{\"message\":\"solver host (runnex) not found\",\"name\":\"solver\","
              "\"path\":\"/nonexistent/solver/runnex\"},{\"message\":\"CAD assembly worker "
              "not found\",\"name\":\"formwright\"}]");
    EXPECT_FALSE(s.stop().first);
}

TEST(ServerHttp, UploadsStreamThroughTheLibraryAndRespectTheLimit)
{
    ServerOptions options;
    // The route exists for this test and carries its own limit of 4096 bytes. When the parser
    // gives no file it has already put the refusal into res, so the handler must leave the
    // response as it is.
    options.extraRoutes = [](const RouteAdder& add) {
        add("POST", "/api/test/upload", "upload", [](HttpRequest& req, HttpResponse& res) {
            const auto file = parseMultipartUploadFile(res, req, 4096);
            if (file) {
                res.write_status(200);
                res.body = file->Filename + ":" + std::to_string(file->Size);
            }
        });
    };
    RunningServer s(base_config(), options);
    httplib::Client client("127.0.0.1", s.port());
    // 1000 bytes stay under the limit of 4096 with the multipart framing added. The 100000 bytes
    // of the second upload exceed it many times over.
    const httplib::MultipartFormDataItems small = {
        {"file", std::string(1000, 'x'), "m.step", "application/step"}};
    const auto ok = client.Post("/api/test/upload", small);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "m.step:1000");
    const httplib::MultipartFormDataItems big = {{"file", std::string(100000, 'x'), "m.step", ""}};
    const auto refused = client.Post("/api/test/upload", big);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_EQ(refused->body, "{\"error\":\"file too large, maximum 4096 bytes\"}\n");
    // A new connection is used because the refused upload may have left its own one with unread
    // body bytes. What matters here is that the server still accepts and answers.
    httplib::Client again("127.0.0.1", s.port());
    EXPECT_EQ(again.Get("/api/version")->status, 200);
    // A body the handler never reads does not spoil the next request.
    httplib::Client keep("127.0.0.1", s.port());
    // The same client sends the next request on purpose. If the 5000 unread bytes stayed in a kept
    // connection, the server would take them for the start of that request and the 200 below would
    // fail.
    EXPECT_EQ(keep.Post("/api/cases/catalog/refresh", std::string(5000, 'y'), "text/plain")->status,
              400);
    EXPECT_EQ(keep.Get("/api/version")->status, 200);
}

TEST(ServerHttp, FailingHandlerAnswers500AndServingGoesOn)
{
    ServerOptions options;
    options.extraRoutes = [](const RouteAdder& add) {
        // The thrown text "bug" is what the log line has to end with, after the method and path of
        // the request.
        add("GET", "/api/test/crash", "crash",
            [](HttpRequest&, HttpResponse&) { throw std::logic_error("bug"); });
    };
    RunningServer s(base_config(), options);
    httplib::Client client("127.0.0.1", s.port());
    ::testing::internal::CaptureStderr();
    // The capture ends as soon as the client has its answer, so the log line must be written
    // before the response is sent. A server that logged afterwards could miss the capture.
    const auto crashed = client.Get("/api/test/crash");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->status, 500);
    // The exception text belongs in the log. The client sees the bare status and an empty body.
    EXPECT_EQ(crashed->body, "");
    EXPECT_NE(log.find("panic serving GET /api/test/crash: bug\n"), std::string::npos) << log;
    EXPECT_EQ(client.Get("/api/version")->status, 200);
}

// The grace on a manual clock: the stop waits exactly 5 s for the handler
// that never ends by itself, then gives up on it.
// A request's context ends when its client disconnects while the handler
// runs, and not for the bytes of a body that arrive once it is watched.
TEST(ServerHttp, ARequestContextEndsWhenItsClientDisconnects)
{
    // The mutex guards asked and waitEnded, which the handler writes on the server's threads and
    // the test reads on its own. The one condition variable announces changes of both.
    std::mutex mu;
    std::condition_variable cv;
    int asked = 0;
    std::string waitEnded;
    // The server is declared after the mutex, the condition variable and the results that its
    // handler captures by reference, so it is destroyed before them.
    HttpServer server(
        [&](HttpRequest& req, HttpResponse& res) {
            // The context is taken before asked is raised. When the test sees the count it may
            // send the body or drop the connection, knowing that the handler already holds the
            // context.
            const kor::Context ctx = req.context();
            {
                std::lock_guard lock(mu);
                ++asked;
            }
            cv.notify_all();
            if (req.path == "/wait") {
                ctx.wait_for(std::chrono::minutes(2)); // a bound against a hang only
                std::lock_guard lock(mu);
                // Both outcomes give a text that is not empty, because the test waits for
                // waitEnded to stop being empty. A wait that ran to its bound reports "still
                // running" and fails the comparison.
                waitEnded = ctx.err() ? ctx.err().text() : "still running";
                cv.notify_all();
                return;
            }
            std::size_t bytes = 0;
            req.read_body([&](const char*, std::size_t n) {
                bytes += n;
                return true;
            });
            // The context is looked at after the body has been read, so arriving bytes that were
            // mistaken for a disconnect would show here. With "abcd" the answer is "running after
            // 4".
            res.body = ctx.done() ? "ended" : "running after " + std::to_string(bytes);
        },
        HttpServer::Options{});
    // Port "0" lets the system pick a free port, which server.port() gives afterwards. The bind
    // therefore comes before the start and before any client.
    ASSERT_FALSE(server.bind("127.0.0.1", "0"));
    server.start(nullptr);
    // The count runs over the whole test: 1 means that the body request has reached the handler, 2
    // that the wait request has too.
    const auto askedFor = [&](int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::minutes(2), [&] { return asked >= n; });
    };

    kor::app::testing::RawConnection body(server.port());
    // The headers announce four bytes but the body is held back. It is sent once the handler runs,
    // so it arrives while the request is already in progress.
    ASSERT_TRUE(body.send("POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\n"));
    ASSERT_TRUE(askedFor(1));
    ASSERT_TRUE(body.send("abcd"));
    EXPECT_EQ(body.answer().body, "running after 4");

    // The connection sits behind a pointer so that reset can close it at a chosen moment, in the
    // middle of the test and with the handler still waiting.
    auto gone = std::make_unique<kor::app::testing::RawConnection>(server.port());
    ASSERT_TRUE(gone->send("GET /wait HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(askedFor(2));
    gone.reset();
    {
        std::unique_lock lock(mu);
        // The result of the wait needs no check of its own. After a timeout waitEnded is still
        // empty and the comparison below fails.
        cv.wait_for(lock, std::chrono::minutes(2), [&] { return !waitEnded.empty(); });
        EXPECT_EQ(waitEnded, "context canceled");
    }
    EXPECT_FALSE(server.shutdown(std::chrono::minutes(1)));
}

TEST(ServerLifecycle, ShutdownGraceExpiresWithARequestStillRunning)
{
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    kor::ManualTimeSource time;
    ServerOptions options;
    // The server gets a pointer to the clock, not the clock itself, so the clock is declared first
    // and outlives it.
    options.time = &time;
    options.extraRoutes = [&](const RouteAdder& add) {
        add("GET", "/api/test/sleep", "sleep", [&](HttpRequest&, HttpResponse& res) {
            // Waiting on the condition variable gives up the mutex, so the test can see entered
            // and later set released while the handler is held here.
            std::unique_lock lock(mu);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
            res.body = "late";
        });
    };
    RunningServer s(base_config(), options);
    // The request blocks until the handler ends, so it needs a thread of its own. The port is
    // captured by value, which spares that thread any access to the server object.
    auto request = std::async(std::launch::async, [port = s.port()] {
        httplib::Client client("127.0.0.1", port);
        // This timeout runs on real time, not on the manual clock. It is long so that the client
        // does not give up while the test still holds the handler.
        client.set_read_timeout(120, 0);
        return client.Get("/api/test/sleep");
    });
    {
        std::unique_lock lock(mu);
        // The stop may begin once the handler is inside its wait. Started earlier, it could find
        // no request running and end at once without using the grace.
        ASSERT_TRUE(cv.wait_for(lock, 120s, [&] { return entered; }));
    }
    const auto start = time.now();
    auto stopped = std::async(std::launch::async, [&] { return s.stop().first; });
    // The clock may move once the stop is waiting for start + 5 s. If it moved before that, the
    // stop would count its grace from a later time and the deadline would no longer match.
    EXPECT_TRUE(time.await_deadline(start + 5s));
    // This brings the clock to 4999 ms, one short of the grace. The deadline must still be awaited
    // there, and the 1 ms added below reaches it exactly.
    time.advance(5s - 1ms);
    EXPECT_TRUE(time.await_deadline(start + 5s)) << "the stop gave up before its grace";
    EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
    time.advance(1ms);
    const kor::Error err = stopped.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), "context deadline exceeded");
    // The stop gave up on the handler at its grace instead of waiting for
    // it: the answer is still outstanding.
    EXPECT_EQ(request.wait_for(0s), std::future_status::timeout);
    {
        // The flag changes under the mutex, so the change cannot fall between the handler's check
        // and its sleep, where the notification would be lost.
        std::lock_guard lock(mu);
        released = true;
    }
    cv.notify_all();
    // This waits for the client thread to finish. Its result is not checked, because the server
    // had already given up on the request.
    request.get();
}

TEST(ServerLifecycle, IdleShutdownAndPortInUse)
{
    RunningServer first(base_config());
    Config taken = base_config();
    // The second server is given the port that the first one holds, so its bind has to fail.
    // RunContext can then be called on the test's own thread, as it returns with the error and
    // does not serve.
    taken.Port = std::to_string(first.port());
    Server second(taken);
    const kor::Error e = second.RunContext(kor::Context::background());
    ASSERT_TRUE(e);
    // Comparing rfind from position 0 with 0 tests for a prefix. The system's own wording of the
    // bind error follows it and is left open.
    EXPECT_EQ(e.text().rfind("listen tcp 127.0.0.1:" + taken.Port + ": bind: ", 0), 0u) << e.text();
    const kor::Error err = first.stop().first;
    EXPECT_FALSE(err) << err.text();
}

// The stop's limit on a manual clock: it waits for the command that honours
// its cancellation and gives up on the one that ignores it at the limit.
TEST(ServerLifecycle, BackgroundCommandsAreCancelledAndAwaited)
{
    kor::ManualTimeSource time;
    ServerOptions options;
    options.time = &time;
    Server s(base_config(), options);
    std::promise<void> honoured;
    auto honouredEnd = honoured.get_future();
    // This command ends as soon as its context does. Fulfilling the promise tells the clock thread
    // below that the cancellation has arrived.
    s.runInBackground("honours", [&](const kor::Context& ctx) {
        ctx.wait();
        honoured.set_value();
        return ctx.err();
    });
    auto release = std::make_shared<std::promise<void>>();
    // The flag is written on the command's thread and read on the test's, hence the atomic. The
    // last stop waits for that command, so the captured reference stays valid.
    std::atomic<bool> ignored_ended{false};
    s.runInBackground("ignores",
                      [f = release->get_future().share(), &ignored_ended](const kor::Context&) {
                          f.wait();
                          ignored_ended = true;
                          return kor::Error();
                      });
    const auto start = time.now();
    // The stop blocks the test's thread, so another thread has to move the clock. It first sees
    // the obedient command end and then the stop waiting for its limit, and only then adds the 200
    // ms.
    std::thread limit([&] {
        EXPECT_EQ(honouredEnd.wait_for(120s), std::future_status::ready)
            << "the command that honours cancellation did not end";
        EXPECT_TRUE(time.await_deadline(start + 200ms)) << "the stop did not wait for its limit";
        time.advance(200ms);
    });
    s.stopBackgroundRuns(200ms);
    limit.join();
    EXPECT_FALSE(ignored_ended)
        << "the stop returned at its limit, past the command that ignores it";
    // A command handed over after the stop is still run, but its context is cancelled from the
    // outset. Its first look at the error already gives the cancellation.
    std::promise<kor::Error> late;
    s.runInBackground("late", [&](const kor::Context& ctx) {
        late.set_value(ctx.err());
        return kor::Error();
    });
    EXPECT_TRUE(late.get_future().get().is(kor::context_canceled()));
    // The release has to come before the second stop. Nobody moves the clock any more, so a
    // command still held would keep that stop from ever reaching its limit of 5 s.
    release->set_value();
    s.stopBackgroundRuns(5s); // ends when the last command does, the clock unmoved
}

namespace {

// Runs the program; its exit status and what it wrote to standard error.
struct ProgramRun {
    // This is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. It stays -1
    // until the child has been waited for.
    int status = -1;
    std::string output;
};

ProgramRun run_program(const std::vector<std::string>& args, bool terminate_when_listening)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ProcessHandle child;
    // The parent closes its own write end right after the start. With that end still open, the
    // read loop would not see the end of the output after the child had gone.
    EXPECT_FALSE(child.start(
        SpawnSpec{OMBRELIX_BACKEND_PROGRAM, args, "", std::nullopt, -1, fds[1], fds[1]}));
    ::close(fds[1]);
    ProgramRun run;
    char buf[4096];
    ssize_t n;
    bool signalled = false;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        run.output.append(buf, static_cast<size_t>(n));
        // The search covers all output so far and not just the latest block, since the message can
        // be split between two reads. The flag limits the signal to one, although the text stays
        // in the output.
        if (terminate_when_listening && !signalled &&
            run.output.find("msg=listening") != std::string::npos) {
            ::kill(child.pid(), SIGTERM);
            signalled = true;
        }
    }
    ::close(fds[0]);
    // The child is waited for after its output has been read to the end. In the other order a
    // child facing a full pipe would block while the parent waited for it.
    run.status = child.wait();
    return run;
}

} // namespace

TEST(Program, SigtermWhileIdleExitsZero)
{
    const kor::app::testing::TempDir root;
    // Two blobs nothing references: one written two hours ago, one just now
    // (which the artifact store may be about to register).
    const std::string blobs = root.path() + "/projects/blobs/ab";
    std::filesystem::create_directories(blobs);
    // "ab" and 62 digits make names of 64 characters, and the folder carries their first two.
    const std::string old = blobs + "/ab" + std::string(62, '1'),
                      young = blobs + "/ab" + std::string(62, '2');
    for (const std::string& path : {old, young})
        std::ofstream(path) << "blob";
    // Both files have just been written, so the age of the old one is set by hand. The time comes
    // from the file system's clock, whose type last_write_time takes.
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() -
                                              std::chrono::hours(2));
    const ProgramRun run =
        run_program({"--port", "0", "--data-dir", root.path() + "/projects"}, true);
    // An unhandled SIGTERM would end the process by the signal and make this false. The check thus
    // tells an orderly exit from a plain kill.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("shutting down"), std::string::npos);
    // The asset cleanup pass runs before the listener opens.
    const auto said = run.output.find("msg=\"blob cleanup completed\"");
    ASSERT_NE(said, std::string::npos) << run.output;
    // The search starts at the cleanup message, so an earlier "deleted=1" does not count. One
    // deletion means that the two-hour-old blob went and the fresh one stayed.
    EXPECT_NE(run.output.find("deleted=1", said), std::string::npos) << run.output;
    EXPECT_LT(said, run.output.find("msg=listening")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(young));
}

TEST(Program, BadCommandLineIsFatal)
{
    // Nothing sends a signal in this run. The program has to exit by itself for the read loop to
    // end.
    const ProgramRun run = run_program({"--mesher-dimension", "x"}, false);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE(run.output.find(
                  "ombrelix-backend config: parse kor-backend flags: invalid value \"x\" for flag "
                  "-mesher-dimension: parse error"),
              std::string::npos)
        << run.output;
}
