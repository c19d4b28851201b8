// The run entries: the free runFem2d and the wrapper's run members, on the
// unit-square electrostatic problem of the reader tests copied into a
// fresh folder. Covered: the status table of each entry, the settings text,
// the exact progress sequence a host sees, a cancelled run, the wrapper as
// an object (identity, copies sharing their kept objects), the problem-type
// table and what the mesh deformation gives back to the mesh.
#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "ISolverContext.h"
#include "ISolverProgress.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "runFem2d.h"
#include "support/ms_problem_files.h"
#include "support/wrapper_fixtures.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Status 0 alone does not prove that a run was solved: the cancelled mesh deformation below
// returns 0 without this line, while a cancelled "es" run of the member runFem2d prints it. Tests
// therefore check the line and the status separately.
constexpr const char* kDone = "The solving process is done.\n";
// Goes with status 1040001. The refusals 1040002 and 1040005 come without it.
constexpr const char* kNoProblem = "warning: no problem is indicated.\n";

// Records every call as one line; time stamps lose their varying part.
class RecordingProgress final : public ISolverProgress {
public:
    // One flat list for all methods, so a test can compare the order of calls across them. The
    // leading word names the method, and expect_entry_calls relies on the "message " and "position
    // " prefixes.
    std::vector<std::string> calls;
    // The constant answer of isCanceled(). Set before a run, it cancels at the run's first query.
    bool cancel = false;

    void setMessage(const char* text) override { calls.push_back("message " + stable(text)); }
    void step() override { calls.push_back("step"); }
    // The query itself is recorded, so a test can pin the place where a run asks for it.
    bool isCanceled() override
    {
        calls.push_back("cancel?");
        return cancel;
    }
    void setRangeMaximum(int maximum) override
    {
        calls.push_back("maximum " + std::to_string(maximum));
    }
    void setRangeMinimum(int minimum) override
    {
        calls.push_back("minimum " + std::to_string(minimum));
    }
    void setPosition(int position) override
    {
        calls.push_back("position " + std::to_string(position));
    }
    void setStatusText(const char* text) override { calls.push_back("status " + stable(text)); }
    void logText(const char* text) override { calls.push_back("log " + stable(text)); }
    // The arguments are dropped, so no comparison depends on solver numbers. Such a line between
    // head and tail makes expect_entry_calls fail.
    void iterationInfo(int, double) override { calls.push_back("iteration"); }

private:
    // Makes texts comparable between runs: "Time used: 0.12 s" becomes "Time used: <time>", and a
    // text with none of the three heads is kept as it is.
    static std::string stable(const char* text)
    {
        // Building a std::string from a null pointer is undefined, so null is recorded as a
        // visible word.
        const std::string s = text ? text : "(null)";
        // rfind with position 0 matches at the start of the text alone, so a message that mentions
        // a time further in stays unchanged.
        for (const char* head : {"Timestamp ", "Date and Time: \t", "Time used: "})
            if (s.rfind(head, 0) == 0)
                return head + std::string("<time>");
        return s;
    }
};

class RecordingLogger final : public KOR::ILogger {
public:
    std::vector<std::string> lines;
    // Stores a copy of the text, line end included, so the caller's buffer may change after the
    // call.
    void log(const char* line) override { lines.emplace_back(line); }
};

// Adds nothing to the interface; it gives the cancel tests a context pointer that is not null.
class HostContext final : public ISolverContext {};

// The square problem as <folder>/Kor.json and Kor.prbmsh; problem() is its base.
class ProblemFolder {
public:
    // Both files share the base name "Kor", because the entries take one path without an
    // extension. Results such as Kor0.korres appear beside them, and each test that builds its own
    // ProblemFolder starts without any. A missing source file makes copy_file throw, which fails
    // the test.
    ProblemFolder()
    {
        const fs::path data = PLANIX_TEST_DATA;
        fs::copy_file(data / "square_es.json", folder_.path() / "Kor.json");
        fs::copy_file(data / "square.prbmsh", folder_.path() / "Kor.prbmsh");
        base_ = (folder_.path() / "Kor").string();
    }
    // The pointer stays valid as long as this object, since base_ is not changed after the
    // constructor.
    const char* problem() const { return base_.c_str(); }
    fs::path file(const char* name) const { return folder_.path() / name; }

private:
    ombrelix_test::TempFolder folder_;
    std::string base_;
};

struct Captured {
    // A start value that no test expects as a status.
    int status = -1;
    std::string out;
};

// Runs a callable that returns a status and collects what it prints. GoogleTest allows one stdout
// capture at a time, so the capture must be ended on the exception path too; otherwise the next
// capture in the same process would abort. The exception then goes on to the caller.
template <typename Run> Captured capture(Run run)
{
    Captured c;
    // Text still in the stdio buffer would otherwise be written after the redirection and show up
    // as output of the run.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        c.status = run();
    } catch (...) {
        std::fflush(stdout);
        // Called to end the capture. The text is lost with the rethrow, so a test that needs the
        // output of a throwing call must capture by itself, as ProblemTypeByPrefix does.
        c.out = testing::internal::GetCapturedStdout();
        throw;
    }
    std::fflush(stdout);
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// The calls an entry makes itself: its first head.size() calls and its last
// tail.size() calls are compared exactly; between them the reader and the
// solver send their own stage messages.
void expect_entry_calls(const std::vector<std::string>& calls, const std::vector<std::string>& head,
                        const std::vector<std::string>& tail)
{
    // Keeps the iterator arithmetic below in range and head and tail from overlapping. A failed
    // ASSERT leaves this function, not the test that called it.
    ASSERT_GE(calls.size(), head.size() + tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + head.size()), head);
    EXPECT_EQ(std::vector<std::string>(calls.end() - tail.size(), calls.end()), tail);
    // Written as a sum because calls.size() - tail.size() is unsigned. Anything but a message or a
    // position here, such as "cancel?", "step" or "log ...", fails, so the check also shows that
    // the run made no cancel query between head and tail.
    for (std::size_t i = head.size(); i + tail.size() < calls.size(); ++i)
        EXPECT_TRUE(calls[i].rfind("message ", 0) == 0 || calls[i].rfind("position ", 0) == 0)
            << calls[i];
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Sends each code through the three entries. None of the rows leads to a solve, so one problem
// folder serves them all. Codes are matched whole: "es " with a trailing blank and "mp-ms-hcs-x"
// are unknown, unlike in get_problem_type, which accepts "esx" as "es".
TEST(RunEntryDispatch, StatusRowsOfEachEntry)
{
    struct Case {
        const char* code;
        // Expected results of the free function, the member runFem2d and runFem2d_user, in this
        // order.
        int free_status, wrapper_status, user_status;
    };
    // "rmmd" is refused by the free entry and unknown to the members;
    // "mp-ms-hcs" has no row in the free entry.
    const Case cases[] = {
        {"rmmd", 1040002, 1040001, 1040001},        {"*test-bem", 1040002, 1040002, 1040002},
        {"mp-sc-hct", 1040005, 1040005, 1040005},   {"fcc", 1040001, 1040001, 1040001},
        {"mvmd", 1040001, 1040001, 1040001},        {"es ", 1040001, 1040001, 1040001},
        {"mp-ms-hcs-x", 1040001, 1040001, 1040001},
    };
    ProblemFolder p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Captured f = capture(
            [&] { return runFem2d(p.problem(), c.code, nullptr, nullptr, nullptr, nullptr); });
        EXPECT_EQ(f.status, c.free_status);
        // Checks both directions: "fcc" (1040001) must print the warning, and "*test-bem"
        // (1040002) must not.
        EXPECT_EQ(contains(f.out, kNoProblem), c.free_status == 1040001);
        EXPECT_FALSE(contains(f.out, kDone));

        // A new wrapper for each code, so solved starts as false and a value left by an earlier
        // row cannot hide a change.
        CFem2dRunWrapper w(0, 1, true);
        const Captured r =
            capture([&] { return w.runFem2d(p.problem(), c.code, nullptr, nullptr, nullptr); });
        EXPECT_EQ(r.status, c.wrapper_status);
        EXPECT_EQ(contains(r.out, kNoProblem), c.wrapper_status == 1040001);
        EXPECT_FALSE(contains(r.out, kDone));
        EXPECT_FALSE(w.solved);

        // The last argument of runFem2d_user is the problem text, null here. The call reuses the
        // wrapper that has just refused the same code.
        const Captured u = capture([&] {
            return w.runFem2d_user(p.problem(), c.code, nullptr, nullptr, nullptr, nullptr);
        });
        EXPECT_EQ(u.status, c.user_status);
        EXPECT_FALSE(contains(u.out, kDone));
    }
}

// The coupled codes run on the parser's coupling: a problem without one is
// refused, never reported as solved.
TEST(RunEntryDispatch, CoupledCodesWithoutACouplingAreRefused)
{
    struct Case {
        const char* code;
        bool free_entry, wrapper, user; // which entries have a row for it
    };
    const Case cases[] = {
        {"mp-qms-hcs", true, true, true},
        {"mp-qms-fvbr", false, true, true},
        {"mp-qmst-hct", false, true, false},
        {"mp-ms-elst", false, true, true},
    };
    ProblemFolder p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Without a row the entry returns 1040001 as for an unknown code; with one it gets as far
        // as the missing coupling and throws. For "mp-qms-fvbr" the free entry takes the first way
        // and both members the second.
        const auto expect_refused = [&](bool has_row, auto run) {
            if (!has_row) {
                EXPECT_EQ(capture(run).status, 1040001);
                return;
            }
            try {
                capture(run);
                // Reached when the run returns instead of throwing, whatever its status.
                ADD_FAILURE() << "no exception";
            } catch (const yException2D& e) {
                // Type and code together identify the refusal, and the message is checked for its
                // key words alone.
                EXPECT_EQ(e.type, 11);
                EXPECT_EQ(e.code, 22);
                EXPECT_TRUE(contains(e.message, "no coupling")) << e.message;
            }
        };
        expect_refused(c.free_entry, [&] {
            return runFem2d(p.problem(), c.code, nullptr, nullptr, nullptr, nullptr);
        });
        // Used by both members in turn, so the second call also shows that a wrapper can be called
        // again after an exception. After both, solved must still be false.
        CFem2dRunWrapper w(0, 1, true);
        expect_refused(c.wrapper,
                       [&] { return w.runFem2d(p.problem(), c.code, nullptr, nullptr, nullptr); });
        expect_refused(c.user, [&] {
            return w.runFem2d_user(p.problem(), c.code, nullptr, nullptr, nullptr, nullptr);
        });
        EXPECT_FALSE(w.solved);
    }
}

// Three kinds of settings text: formula 2 is refused, formula 0 or 1 or none is solved, and text
// that cannot be used is reported to the host while the run goes on to a normal end.
TEST(RunEntrySettings, FormulaAndMalformedText)
{
    ProblemFolder p;
    {
        RecordingProgress progress;
        const Captured c = capture([&] {
            return runFem2d(p.problem(), "es", nullptr, &progress, nullptr,
                            R"({"MatrixSolver": {"formula": 2}})");
        });
        EXPECT_EQ(c.status, 1040004);
        EXPECT_FALSE(contains(c.out, kDone));
        // No call follows the starting message, so the host gets no stage message and no position
        // 100 from this refusal.
        EXPECT_EQ(progress.calls.back(), "message Starting " + std::string(p.problem()));
    }
    // The keys may be given singly or together: the first text leaves out formula, the second
    // leaves out iterlimit and tol.
    for (const char* settings :
         {R"({"MatrixSolver": {"iterlimit": 50}})", R"({"MatrixSolver": {"formula": 1}})",
          R"({"MatrixSolver": {"formula": 0, "iterlimit": 5, "tol": 1e-3}})"}) {
        SCOPED_TRACE(settings);
        const Captured c = capture(
            [&] { return runFem2d(p.problem(), "es", nullptr, nullptr, nullptr, settings); });
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(contains(c.out, kDone));
    }
    // Three ways to be unusable: no JSON at all, a formula of the wrong type, and an object
    // without "MatrixSolver".
    for (const char* settings :
         {"not json", R"({"MatrixSolver": {"formula": "two"}})", R"({"Other": 1})"}) {
        SCOPED_TRACE(settings);
        RecordingProgress progress;
        const Captured c = capture(
            [&] { return runFem2d(p.problem(), "es", nullptr, &progress, nullptr, settings); });
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(contains(c.out, kDone));
        // Searches the whole sequence, because the place of the message among the stage messages
        // is not fixed by this test.
        EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(),
                            "message parsing message exception"),
                  progress.calls.end());
    }
}

// Passes progress, logger and settings together, so the three channels of one run can be compared:
// stdout, the calls to the host and the log lines.
TEST(RunEntryProgress, FreeEntrySequence)
{
    ProblemFolder p;
    RecordingProgress progress;
    RecordingLogger logger;
    // Kept in a variable because the entry sends the same text back as a message near the end.
    const char* settings = R"({"MatrixSolver": {"formula": 1}})";
    const Captured c =
        capture([&] { return runFem2d(p.problem(), "es", nullptr, &progress, &logger, settings); });
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.out.rfind("runFem2d\n", 0), 0u);
    const std::string starting = "message Starting " + std::string(p.problem());
    const std::vector<std::string> head = {"message runFem2d",
                                           "minimum 0",
                                           "maximum 100",
                                           "position 0",
                                           "message Timestamp <time>",
                                           "message Date and Time: \t<time>",
                                           starting};
    // A completed and a cancelled run both end with "Aborted! return 0". What tells them apart is
    // the message after the "cancel?" query: "Completed!" here, "Aborted!" in the cancel test.
    const std::vector<std::string> tail = {"position 100",
                                           "message Timestamp <time>",
                                           "message Date and Time: \t<time>",
                                           "cancel?",
                                           "message Completed!",
                                           std::string("message ") + settings,
                                           "message Aborted! return 0"};
    expect_entry_calls(progress.calls, head, tail);
    // The settings are applied after the reader: their time messages follow it.
    const auto settings_stamp = std::find(progress.calls.begin() + head.size(),
                                          progress.calls.end(), "message Timestamp <time>");
    // Must hold before the iterator is read. It is a weak check by itself, since the closing time
    // stamp in the tail would satisfy it too.
    ASSERT_NE(settings_stamp, progress.calls.end());
    EXPECT_EQ(*(settings_stamp + 1), "message Date and Time: \t<time>");
    // Rules out that closing stamp: with 7 calls in the tail, the index found must be below
    // calls.size() - 7.
    EXPECT_LT(settings_stamp - progress.calls.begin(),
              static_cast<std::ptrdiff_t>(progress.calls.size() - tail.size()));
    // Two lines are the least the checks below read; later log lines are left open. The first line
    // has no line end and the second carries its own.
    ASSERT_GE(logger.lines.size(), 2u);
    EXPECT_EQ(logger.lines[0], "runFem2d");
    EXPECT_EQ(logger.lines[1], "FEMSOLVER2D parser done\n");
}

// Runs the same problem three times: verbose with a host, quiet with a host, and verbose without
// one. With a host, the wrapper sets the range before it sends its name, whereas the free entry
// sends its name first.
TEST(RunEntryProgress, WrapperSequenceVerboseAndQuiet)
{
    ProblemFolder p;
    // Without the leading word, because the verbose run sends this text by setMessage and the
    // quiet one by logText.
    const std::string starting = "Starting " + std::string(p.problem());
    {
        RecordingProgress progress;
        CFem2dRunWrapper w(0, 1, true);
        const Captured c =
            capture([&] { return w.runFem2d(p.problem(), "es", nullptr, &progress, nullptr); });
        ASSERT_EQ(c.status, 0);
        // The rank line comes first on stdout, then the name of the member.
        EXPECT_EQ(c.out.rfind("rank: 0 \nCFem2dRunWrapper::runFem2d\n", 0), 0u);
        expect_entry_calls(progress.calls,
                           {"minimum 0", "maximum 100", "message CFem2dRunWrapper::runFem2d",
                            "position 0", "message Timestamp <time>",
                            "message Date and Time: \t<time>", "message " + starting},
                           {"position 100", "message Timestamp <time>",
                            "message Date and Time: \t<time>", "cancel?", "message Completed!"});
        EXPECT_TRUE(w.solved);
    }
    {
        RecordingProgress progress;
        CFem2dRunWrapper w(0, 1, false);
        const Captured c =
            capture([&] { return w.runFem2d(p.problem(), "es", nullptr, &progress, nullptr); });
        ASSERT_EQ(c.status, 0);
        // The quiet run uses the log channel, sends no position or time stamp of its own at the
        // start, and ends with the time used. As the middle may hold messages and positions alone,
        // this also shows that it makes no cancel query.
        expect_entry_calls(
            progress.calls,
            {"minimum 0", "maximum 100", "log CFem2dRunWrapper::runFem2d", "log " + starting},
            {"log Time used: <time>"});
    }
    {
        // Without a progress object the wrapper prints the time lines itself;
        // the calendar time's own line end leaves an empty line.
        CFem2dRunWrapper w(0, 1, true);
        const Captured c =
            capture([&] { return w.runFem2d(p.problem(), "es", nullptr, nullptr, nullptr); });
        ASSERT_EQ(c.status, 0);
        // The searches below start at the done line, so time lines printed at the start of the run
        // cannot satisfy them.
        const std::size_t done = c.out.find(kDone);
        ASSERT_NE(done, std::string::npos);
        const std::size_t stamp = c.out.find("Timestamp ", done);
        ASSERT_NE(stamp, std::string::npos);
        EXPECT_NE(c.out.find("\nDate and Time: \t", stamp), std::string::npos);
        EXPECT_NE(c.out.find("\n\n", stamp), std::string::npos);
    }
}

// The three entries answer a cancel with the same status but leave different things behind, so
// each block checks the last calls, and the two member blocks also check the result file.
TEST(RunEntryCancel, CancelledRunsStillReturnZero)
{
    ProblemFolder p;
    HostContext context;
    {
        RecordingProgress progress;
        progress.cancel = true;
        const Captured c = capture(
            [&] { return runFem2d(p.problem(), "es", &context, &progress, nullptr, nullptr); });
        EXPECT_EQ(c.status, 0);
        // Guards the index size() - 2 below, which would wrap around on a shorter list.
        ASSERT_GE(progress.calls.size(), 2u);
        EXPECT_EQ(progress.calls[progress.calls.size() - 2], "message Aborted!");
        EXPECT_EQ(progress.calls.back(), "message Aborted! return 0");
    }
    {
        // The member runFem2d saves what the cancelled run has, once.
        RecordingProgress progress;
        progress.cancel = true;
        CFem2dRunWrapper w(0, 1, true);
        const Captured c =
            capture([&] { return w.runFem2d(p.problem(), "es", &context, &progress, nullptr); });
        EXPECT_EQ(c.status, 0);
        // The done line is printed although the host cancelled, so a caller cannot use it to
        // detect a cancel.
        EXPECT_TRUE(contains(c.out, kDone));
        ASSERT_GE(progress.calls.size(), 2u);
        EXPECT_EQ(progress.calls[progress.calls.size() - 2], "message Aborted!");
        EXPECT_EQ(progress.calls.back(), "status Saving current solutions ...");
        EXPECT_TRUE(fs::exists(p.file("Kor0.korres")));
        // The next block uses the same folder and checks that this file is absent, so it must go
        // first.
        fs::remove(p.file("Kor0.korres"));
    }
    {
        // A cancelled runFem2d_user saves nothing.
        RecordingProgress progress;
        progress.cancel = true;
        CFem2dRunWrapper w(0, 1, true);
        const Captured c = capture([&] {
            return w.runFem2d_user(p.problem(), "es", &context, &progress, nullptr, nullptr);
        });
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(progress.calls.back(), "message Aborted!");
        EXPECT_FALSE(fs::exists(p.file("Kor0.korres")));
    }
}

// A square conductor (domain 1) inside its deformed air (2) in a fixed box
// (3) of 10 x 10 mm, periodic along y, moved by mesh deformation along x
// for two steps of 0.5 mm. The cells grow from 0.1 to 1.9 mm along each axis (x' = x^2 / 10
// on a 1 mm grid), so the triangles differ in size: the conductor is
// [1.6, 3.6]^2, its deformed air [0.4, 6.4]^2.
void write_deformation_problem(const fs::path& folder)
{
    // Domains are chosen on the even grid, before the nodes are moved. The inner square is tested
    // first because it also lies inside the middle one. After the stretch, the limits 4 and 6
    // become 1.6 and 3.6, and 2 and 8 become 0.4 and 6.4.
    ms_files::Mesh mesh = ms_files::rectangle(10, 10, 10.0, 10.0, [](double x, double y) {
        const auto inside = [&](double lo, double hi) {
            return x > lo && x < hi && y > lo && y < hi;
        };
        return inside(4.0, 6.0) ? 1 : inside(2.0, 8.0) ? 2 : 3;
    });
    // Squaring must come after the domains are assigned, since their limits are those of the even
    // grid. 0 and 10 map to themselves, so the outer box keeps its size; 5 moves to 2.5.
    for (auto& node : mesh.nodes)
        for (double& c : node)
            c = c * c / 10.0;
    ms_files::write_prbmsh((folder / "Kor.prbmsh").string(), mesh);
    // The translation step is given in metres although the unit is mm: 0.0005 is the 0.5 mm step.
    // Edges 1 and 3 are the periodic pair, and edge 4 fixes the potential at x = 0.
    ms_files::write_text((folder / "Kor.json").string(),
                         R"({"title": "deformation", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "deformed air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "conductor", "type": "translation",
    "num_mov_domains": 1, "mov_domains": [1], "steps_motion": 2, "mesh_deformation": 1,
    "translation": {"step": 0.0005, "direction": [1, 0, 0]}}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6,
      "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "ends", "master": 1, "slave": 3, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "left", "v_type": "scalar const", "value": 0}}]}}}
)");
}

// A host that cancels at the mesh deformation's first query ends the member
// runFem2d there with 0: no step solved, nothing saved, no done line.
TEST(RunEntryCancel, CancelledMeshDeformationSolvesAndSavesNothing)
{
    ombrelix_test::TempFolder folder;
    write_deformation_problem(folder.path());
    const std::string problem = (folder.path() / "Kor").string();
    HostContext context;
    RecordingProgress progress;
    progress.cancel = true;
    CFem2dRunWrapper w(0, 1, true);
    const Captured c =
        capture([&] { return w.runFem2d(problem.c_str(), "ms", &context, &progress, nullptr); });
    EXPECT_EQ(c.status, 0);
    // The difference from a cancelled "es" run of the same member, which does print this line.
    EXPECT_FALSE(contains(c.out, kDone)) << c.out;
    ASSERT_GE(progress.calls.size(), 3u);
    // The "3 steps" are the starting position plus the two steps of steps_motion. The cancel query
    // is the very last call, so nothing is sent to the host once it has answered.
    EXPECT_EQ(
        std::vector<std::string>(progress.calls.end() - 3, progress.calls.end()),
        (std::vector<std::string>{"message Start mesh deformation process(motion) with 3 steps ...",
                                  "position 5", "cancel?"}));
    EXPECT_FALSE(fs::exists(folder.path() / "Kor0.korres"));
}

// The deformation's Laplace solves weigh the triangles through working
// domains, one per weight, which group the triangle list anew: each step
// gives the mesh back its own domains and its triangles in their list
// order, their domain numbers and links as read, while the conductor moves
// by its steps (1 mm along x in all).
TEST(RunWrapperDeformation, StepsGiveTheMeshBackItsTrianglesAndDomains)
{
    ombrelix_test::TempFolder folder;
    // Declared after folder, so it is destroyed first, before the folder it refers to.
    const ombrelix_test::WorkingFolder here(folder.path()); // the Laplace debug files
    write_deformation_problem(folder.path());
    CFem2dRunWrapper w(0, 1, false);
    // Fills w.system and w.mesh without a run, so the deformation member can be called by itself
    // below.
    wrapper_fixtures::load_problem(w, (folder.path() / "Kor").string());
    w.mesh->require_edges();
    // The default comparison compares addresses, not contents: a triangle or domain that was
    // replaced by an equal copy counts as a difference.
    struct Read {
        fem2d_Triangle* triangle;
        int number;
        fem2d_Domain* domain;
        bool operator==(const Read&) const = default;
    };
    // Follows the next links from the head, so the vector also records the list order. A lost or
    // doubled triangle changes its length.
    const auto triangles = [&] {
        std::vector<Read> list;
        for (fem2d_Triangle* t = w.mesh->triangles->head; t; t = t->next)
            list.push_back({t, t->domain_index, t->domain});
        return list;
    };
    const std::vector<Read> read = triangles();
    // The address is kept, because the mesh must get back this very list and not a rebuilt one.
    fem2d_DomainList* const domains = w.mesh->domains;
    const fem2d_Point* corner = w.mesh->points->head;
    // Finds the lower left corner of the conductor, grid node (4, 4), by its stretched position 4
    // * 4 / 10 = 1.6. If no node matches, the loop ends on null and the assertion below stops the
    // test.
    while (corner && !(corner->x == 1.6 && corner->y == 1.6))
        corner = corner->next;
    ASSERT_NE(corner, nullptr);

    ASSERT_EQ(w.motion_mesh_deformation(w.system, w.mesh), 0);
    EXPECT_EQ(w.mesh->domains, domains);
    EXPECT_TRUE(triangles() == read);
    // Walking the next links never reads the tail pointer, so it needs its own check: a stale tail
    // would put later appended triangles in the wrong place.
    EXPECT_EQ(w.mesh->triangles->tail, read.back().triangle);
    // The starting position and one for each of the two steps.
    ASSERT_EQ(w.mesh->stored_positions.size(), 3u);
    // 1.6 + 2 * 0.5 = 2.6 along x, and no change along y because the direction is (1, 0, 0). The
    // point is moved in place, so the pointer found before the run still refers to it.
    EXPECT_DOUBLE_EQ(corner->x, 2.6);
    EXPECT_DOUBLE_EQ(corner->y, 1.6);
}

// The JSON file is read into memory and then deleted, so a successful run must have used the text
// passed to it. The mesh still comes from Kor.prbmsh.
TEST(RunWrapperUser, ReadsTheProblemTextInPlaceOfTheFile)
{
    ProblemFolder p;
    const std::string text = [&] {
        std::FILE* f = std::fopen(p.file("Kor.json").c_str(), "rb");
        std::string t;
        // ch is an int so that EOF stays distinct from every byte value. If the file did not open,
        // the loop body never runs and the text stays empty.
        for (int ch; f && (ch = std::fgetc(f)) != EOF;)
            t.push_back(static_cast<char>(ch));
        if (f)
            std::fclose(f);
        return t;
    }();
    fs::remove(p.file("Kor.json"));
    CFem2dRunWrapper w(0, 1, true);
    const Captured c = capture([&] {
        return w.runFem2d_user(p.problem(), "es", nullptr, nullptr, nullptr, text.c_str());
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(contains(c.out, kDone));
    // The name comes first, without the rank line that the member runFem2d prints before its own.
    EXPECT_EQ(c.out.rfind("CFem2dRunWrapper::runFem2d_user\n", 0), 0u);
    EXPECT_TRUE(w.solved);
    EXPECT_EQ(w.geometry_model, nullptr); // only the member runFem2d makes one
    EXPECT_TRUE(fs::exists(p.file("Kor0.korres")));
}

// The values 3, 4 and false differ from the default ones, so a constructor that swapped or ignored
// an argument would be noticed.
TEST(RunWrapperObject, IdentityAndDefaults)
{
    const CFem2dRunWrapper w(3, 4, false);
    EXPECT_STREQ(w.getSolverType(), "zul.fem2d.solver");
    EXPECT_EQ(w.getDimension(), 2);
    EXPECT_EQ(w.rank, 3);
    EXPECT_EQ(w.n_processes, 4);
    EXPECT_FALSE(w.verbose);
    EXPECT_EQ(w.system, nullptr);
    EXPECT_EQ(w.num_split_points, -1);
    EXPECT_TRUE(w.needs_source_file);
    EXPECT_FALSE(w.solved);
    // The default constructor sets rank 0 but 0 processes, not 1, and is verbose.
    const CFem2dRunWrapper array_element;
    EXPECT_EQ(array_element.rank, 0);
    EXPECT_EQ(array_element.n_processes, 0);
    EXPECT_TRUE(array_element.verbose);
    // The same call through the base class must reach the wrapper's own override.
    const ISolverWrapper* as_interface = &w;
    EXPECT_STREQ(as_interface->getSolverType(), "zul.fem2d.solver");
}

// Follows one Fem2d_Sys through copy, second run, destruction of the first owner and assignment.
// The objects must live until their last holder lets go of them.
TEST(RunWrapperObject, RunsKeepTheirObjectsAndCopiesShareThem)
{
    ProblemFolder p;
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<CFem2dRunWrapper>(0, 1, true);
    capture([&] { return first->runFem2d(p.problem(), "es", nullptr, nullptr, nullptr); });
    ASSERT_NE(first->system, nullptr);
    ASSERT_NE(first->mesh, nullptr);
    ASSERT_NE(first->geometry_model, nullptr);
    EXPECT_EQ(first->system->geometry_model, first->geometry_model);
    Fem2d_Sys* const kept = first->system;

    CFem2dRunWrapper copy(*first);
    EXPECT_EQ(copy.system, kept);
    // A second run replaces the first wrapper's objects; the copy keeps the old ones.
    capture([&] { return first->runFem2d(p.problem(), "es", nullptr, nullptr, nullptr); });
    // The addresses can be compared because the copy still holds the old system: had it been
    // freed, the new one might have been placed at the same address.
    EXPECT_NE(first->system, kept);
    EXPECT_EQ(copy.system->problem_type, 0);
    first.reset();
    EXPECT_EQ(copy.system->problem_type, 0); // still alive: the copy holds them

    // Given a run of its own first, so the assignment has objects to release and not just empty
    // pointers to overwrite.
    CFem2dRunWrapper assigned(0, 1, true);
    capture([&] { return assigned.runFem2d(p.problem(), "es", nullptr, nullptr, nullptr); });
    assigned = copy; // frees assigned's own run, shares the copy's
    EXPECT_EQ(assigned.system, kept);
    // Through a reference, the next line does not look like a self-assignment to the compiler,
    // which might warn about it.
    const CFem2dRunWrapper& same = assigned;
    assigned = same; // self-assignment
    EXPECT_EQ(assigned.system, kept);
    EXPECT_EQ(assigned.mesh->triangles != nullptr, true);
}

// A longer code must win over a shorter one that begins it: "qmst" gives 4, although "qms" alone
// gives 3. A suffix that forms no longer code is ignored, so "mst" is 2 like "ms". The match
// starts at the first character, which is why "mp-ms-hcs" is refused although it contains "ms".
TEST(RunWrapperObject, ProblemTypeByPrefix)
{
    struct Case {
        const char* code;
        int type;
    };
    const Case cases[] = {{"es", 0},   {"esx", 0},   {"sc", 1},    {"ms", 2},
                          {"mst", 2},  {"qms", 3},   {"qmst", 4},  {"qes", 5},
                          {"qest", 6}, {"fcc", 9},   {"mvmd", 10}, {"hcs", 11},
                          {"hct", 12}, {"elst", 15}, {"fvbr", 16}, {"eldt", 17}};
    CFem2dRunWrapper w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(w.get_problem_type(c.code), c.type);
    }
    for (const char* code : {"xyz", "e", "", "mp-ms-hcs"}) {
        SCOPED_TRACE(code);
        // Captured by hand, because capture() drops the output when the call throws, and here both
        // the exception and the printed text are checked.
        testing::internal::CaptureStdout();
        try {
            w.get_problem_type(code);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 5);
            // The exception text and the printed line differ slightly: the latter has a leading
            // tab, a blank before the exclamation mark and a line end.
            EXPECT_EQ(e.message, "Error:Problem type " + std::string(code) + " not supported!");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\tError:Problem type " + std::string(code) + " not supported !\n");
    }
}

TEST(RunEntryVersion, IsOneOne)
{
    // Started at 0, so the test passes only if the call writes both values.
    int major = 0, minor = 0;
    checkVersion2(major, minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
}
