#include "BackendSupervisor.h"
#include "DeltaUpdate.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace kor::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::TempDir;
using test::wait_for;
using test::write_file;

// The bundled script's stand-in: records every run's arguments; the prepare
// run follows FAKE_UPDATE (ok, fail, no-installer).
constexpr const char* kFakeScript = R"(#!/bin/sh
echo "$*" >> "$FAKE_UPDATE_RUNS"
if [ "$1" = -PrepareOnly ]; then
    case "$FAKE_UPDATE" in
    fail) echo "patch checksum mismatch" >&2; exit 1 ;;
    no-installer) mkdir -p "$FAKE_PREPARED"; printf '%s\n' "$FAKE_PREPARED"; exit 0 ;;
    esac
    mkdir -p "$FAKE_PREPARED"
    cp "$0" "$FAKE_PREPARED/update_file_delta.sh"
    printf '  %s\n' "$FAKE_PREPARED"
    exit 0
fi
echo "launch run on $2"
echo "launch diagnostics" >&2
)";

class DeltaUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(resources / kUpdateScript, kFakeScript);
        ::setenv("FAKE_UPDATE_RUNS", runs.c_str(), 1);
        ::setenv("FAKE_PREPARED", prepared.c_str(), 1);
        ::setenv("FAKE_UPDATE", "ok", 1);
    }
    DeltaUpdateHost host(std::function<void()> shutdown = {})
    {
        return {dir.path() / "install" / "ombrelix", resources, 4242, std::move(shutdown), {}};
    }
    DeltaUpdateArgs args(std::string patch = "https://u.example/p.zip",
                         std::optional<std::string> sha = "abc")
    {
        return {std::move(patch), "https://u.example/m.json", "0.2.124", std::move(sha)};
    }

    TempDir dir;
    fs::path resources = dir.path() / "res";
    fs::path runs = dir.path() / "runs";
    fs::path prepared = dir.path() / "prepared";
};

TEST_F(DeltaUpdateTest, RefusalsBeforeAnythingRuns)
{
    struct Row {
        DeltaUpdateArgs args;
        const char* text;
    };
    const std::vector<Row> rows = {
        {args("http://u.example/p.zip"), "File update URLs must use HTTPS"},
        {args("HTTPS://u.example/p.zip"), "File update URLs must use HTTPS"},
        {{"https://u.example/p", "Https://u.example/m", "0.2.124", "abc"},
         "File update URLs must use HTTPS"},
        {args("https://u.example/p.zip", std::nullopt), "File update checksum is missing"},
        {args("https://u.example/p.zip", "   "), "File update checksum is missing"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(apply_file_delta(row.args, host()).text(), row.text);
    EXPECT_FALSE(fs::exists(runs)) << "no program was started";
    fs::remove(resources / kUpdateScript);
    EXPECT_EQ(apply_file_delta(args(), host()).text(), "File updater is not bundled");
}

TEST_F(DeltaUpdateTest, FailedPrepareRunGivesItsErrorLineAndKeepsTheBackend)
{
    ::setenv("FAKE_UPDATE", "fail", 1);
    bool stopped = false;
    EXPECT_EQ(apply_file_delta(args(), host([&] { stopped = true; })).text(),
              "patch checksum mismatch");
    EXPECT_FALSE(stopped);
    ::setenv("FAKE_UPDATE", "no-installer", 1);
    EXPECT_EQ(apply_file_delta(args(), host([&] { stopped = true; })).text(),
              "Update preparation did not produce an installer");
    EXPECT_FALSE(stopped);
}

TEST_F(DeltaUpdateTest, SuccessfulUpdateLaunchesTheBundledScriptAndStopsTheBackend)
{
    // A backend stand-in in a process group of its own.
    pid_t backend = 0;
    char sleep_arg[] = "sleep", secs[] = "600";
    char* argv[] = {sleep_arg, secs, nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ASSERT_EQ(posix_spawnp(&backend, "sleep", nullptr, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    BackendSupervisor supervisor({"http://127.0.0.1:5000", "t"}, backend);

    const Error e = apply_file_delta(args(), host([&] { supervisor.shutdown(); }));
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(supervisor.child_pid(), 0);
    EXPECT_NE(::kill(backend, 0), 0) << "the backend is gone";
    const fs::path log = prepared / "launcher.log";
    EXPECT_TRUE(fs::exists(log));
    ASSERT_TRUE(
        wait_for([&] { return read_file(log).find("launch diagnostics") != std::string::npos; }));
    EXPECT_NE(read_file(log).find("launch run on " + prepared.string()), std::string::npos);
    const std::string install = (dir.path() / "install").string();
    ASSERT_TRUE(wait_for([&] { return read_file(runs).find("-ProcessId") != std::string::npos; }));
    EXPECT_EQ(read_file(runs), "-PrepareOnly -InstallDir " + install +
                                   " -PatchUrl https://u.example/p.zip -ManifestUrl "
                                   "https://u.example/m.json -ExpectedBaseVersion "
                                   "0.2.124 -PatchSha256 abc\n-PreparedDir " +
                                   prepared.string() + " -InstallDir " + install +
                                   " -ExpectedBaseVersion 0.2.124 -ProcessId 4242\n");
}

TEST(DeltaUpdateArgsDecoding, Table)
{
    EXPECT_FALSE(
        decode_delta_update_args(
            json::parse(
                R"({"patchUrl":"https://a","manifestUrl":"https://b","expectedBaseVersion":"1","patchSha256":null})"))
            .value.patchSha256);
    EXPECT_EQ(decode_delta_update_args(
                  json::parse(R"({"patchUrl":"https://a","expectedBaseVersion":"1"})"))
                  .err.text(),
              "command apply_file_delta missing required key manifestUrl");
    EXPECT_EQ(
        decode_delta_update_args(
            json::parse(R"({"patchUrl":1,"manifestUrl":"https://b","expectedBaseVersion":"1"})"))
            .err.text(),
        "invalid args `patchUrl` for command `apply_file_delta`: invalid type: 1, expected a "
        "string");
}

} // namespace
} // namespace kor::shell

namespace kor::shell {
namespace {

// A patch the updater downloaded and checked goes to the prepare run as a
// file; the launch run is unchanged.
TEST_F(DeltaUpdateTest, VerifiedPatchIsHandedToThePrepareRun)
{
    DeltaUpdateHost h = host();
    h.verified_patch = dir.path() / "downloads" / "patch.tar";
    ASSERT_FALSE(apply_file_delta(args(), h));
    ASSERT_TRUE(wait_for([&] { return read_file(runs).find("-ProcessId") != std::string::npos; }));
    const std::string text = read_file(runs);
    const std::string prepare = text.substr(0, text.find('\n'));
    EXPECT_EQ(prepare.substr(prepare.rfind(" -PatchSha256")),
              " -PatchSha256 abc -PatchFile " + h.verified_patch->string());
    EXPECT_EQ(text.find("-PatchFile", text.find('\n')), std::string::npos);
}

// The shipped script checks a given patch file against -PatchSha256 before
// it asks for anything over the network.
TEST(BundledUpdateScript, PrepareRunRefusesAPatchFileOfAnotherChecksum)
{
    TempDir dir;
    write_file(dir.path() / "patch.tar", "not the signed patch");
    const std::string prepare =
        std::string("/bin/sh ") + OMBRELIX_UPDATE_SCRIPT + " -PrepareOnly -InstallDir " +
        dir.path().string() + " -PatchUrl https://a -ManifestUrl https://b" +
        " -ExpectedBaseVersion 0.2.124 -PatchSha256 " + std::string(64, 'a') + " -PatchFile " +
        (dir.path() / "patch.tar").string() + " 2> " + (dir.path() / "err").string();
    EXPECT_NE(std::system(prepare.c_str()), 0);
    EXPECT_EQ(read_file(dir.path() / "err"), "patch checksum mismatch\n");
}

// The shipped script's launch run: waits for the given process, then copies
// the prepared files over the install folder.
TEST(BundledUpdateScript, LaunchRunCopiesThePreparedFilesAfterTheProcessEnds)
{
    TempDir dir;
    write_file(dir.path() / "prepared" / "files" / "lib" / "new.txt", "new");
    write_file(dir.path() / "install" / "lib" / "old.txt", "old");
    const std::string command = std::string("/bin/sh ") + OMBRELIX_UPDATE_SCRIPT +
                                " -PreparedDir " + (dir.path() / "prepared").string() +
                                " -InstallDir " + (dir.path() / "install").string() +
                                " -ExpectedBaseVersion 0.2.124 -ProcessId 999999999";
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);
    EXPECT_EQ(read_file(dir.path() / "install" / "lib" / "new.txt"), "new");
    EXPECT_EQ(read_file(dir.path() / "install" / "lib" / "old.txt"), "old");
    const std::string prepare = std::string("/bin/sh ") + OMBRELIX_UPDATE_SCRIPT +
                                " -PrepareOnly -InstallDir " + dir.path().string() +
                                " -PatchUrl https://a -ManifestUrl https://b" +
                                " -ExpectedBaseVersion 1 2> " + (dir.path() / "err").string();
    EXPECT_NE(std::system(prepare.c_str()), 0);
    EXPECT_EQ(read_file(dir.path() / "err"), "File update checksum is missing\n");
}

} // namespace
} // namespace kor::shell
