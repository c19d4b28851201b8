/*
 * Runs the built program in a child process and turns its output into values that tests can
 * compare. importFile writes a request and passes it to runFormwright, which captures both output
 * streams in files and returns them with the exit status. stageTrail and failureMessage then read
 * the captured standard output as one JSON event per line.
 */
#include "formwright_runs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace formwright_test {

std::vector<std::string> ProgramRun::outLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A line feed at the end adds no empty line: "a\nb\n" gives two lines, and so does "a\nb".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, without an error. Binary mode keeps
    // the bytes exact for comparisons.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

ProgramRun runFormwright(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder)
{
    const std::filesystem::path outPath = folder / "stdout.txt";
    const std::filesystem::path errPath = folder / "stderr.txt";
    std::vector<char*> argv;
    std::string program = FORMWRIGHT_PATH;
    argv.push_back(program.data());
    // execv wants writable char pointers. They point into these copies, which must stay alive and
    // unresized until the call.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // Output goes to files instead of pipes, so the child cannot block on a full pipe while the
    // parent waits. Both are opened before chdir, so a relative folder still resolves.
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(folder.c_str()) != 0)
            _exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    ProgramRun run;
    // An exit by signal is told apart by adding 128: signal 6 becomes 134.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

rapidjson::Document parseJson(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    // The failure is recorded but the test goes on with a null document, so callers check IsObject
    // before reading members.
    EXPECT_FALSE(document.HasParseError()) << "not JSON: " << text;
    return document;
}

std::string importRequest(const std::string& input, std::uint64_t byteLength,
                          const std::string& stagingDir, const std::string& displayName)
{
    // The texts are inserted without escaping, so a quote or backslash in them must already be
    // escaped for JSON.
    return std::string(
               R"({"protocol_version":"ombrelix-formwright-v2","task_id":"t-9","operation":"import",)") +
           R"("input":{"path":")" + input + R"(","display_name":")" + displayName +
           R"(","byte_length":)" + std::to_string(byteLength) +
           R"(,"cad_format":"STEP"},"output":{"staging_dir":")" + stagingDir +
           R"("},"source":{"project_id":"p","geometry_item_id":"g","generation_id":"n","source_sha256":"s"},)" +
           R"("artifacts":{"assembly_artifact_id":"a","display_artifact_id":"d"},)" +
           R"("options":{"preset":"standard","linear_deflection":0.001,"angular_deflection_rad":0.5}})";
}

ProgramRun importFile(const std::filesystem::path& folder, const std::string& input,
                      int lengthDelta, const std::string& stagingDir,
                      const std::string& displayName)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(folder / input, error);
    // A negative delta wraps as an unsigned number and the sum wraps back: size 100 with delta -1
    // declares 99. A missing input counts as size 0, which still lets a test import a file that is
    // not there.
    const std::uint64_t length = (error ? 0 : size) + static_cast<std::uint64_t>(lengthDelta);
    writeFile(folder / "request.json", importRequest(input, length, stagingDir, displayName));
    // The names are relative because the child runs inside folder.
    return runFormwright({"import", "--request", "request.json", "--result", "result.json"},
                         folder);
}

std::vector<std::string> stageTrail(const ProgramRun& run)
{
    std::vector<std::string> trail;
    for (const std::string& line : run.outLines()) {
        const rapidjson::Document event = parseJson(line);
        if (!event.IsObject() || !event.HasMember("stage") || !event.HasMember("status")) {
            // A malformed line fails the test but is skipped, so the trail still shows the stages
            // around it.
            ADD_FAILURE() << "not a stage event: " << line;
            continue;
        }
        trail.push_back(std::string(event["stage"].GetString()) + ":" +
                        event["status"].GetString());
    }
    return trail;
}

std::string failureMessage(const ProgramRun& run)
{
    const std::vector<std::string> lines = run.outLines();
    // No output, or a last event without a message in its details, gives an empty string instead
    // of failing the test.
    if (lines.empty())
        return {};
    const rapidjson::Document last = parseJson(lines.back());
    if (!last.IsObject() || !last.HasMember("details") || !last["details"].HasMember("message"))
        return {};
    return last["details"]["message"].GetString();
}

} // namespace formwright_test
