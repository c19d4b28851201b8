/*
 * Runs edit operations in three ways: as an evaluate child for a whole request, directly in the
 * test process through applyOperation, or as a long-lived edit-session child on two pipes.
 * evaluateEdit passes files through a folder and gathers them in an EditRun, whose accessors
 * tolerate a missing result or preview. An EditSession is used by sending text, reading lines and
 * then finishing, and its destructor finishes a child that is still running.
 */
#include "edit_runs.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include <Standard_Failure.hxx>
#include <gtest/gtest.h>

#include "EditOperations.h"

namespace formwright_test {

std::string editRequest(const std::string& operations, const std::string& extraMembers)
{
    // The extra members stand before "operations", which is why each needs its trailing comma.
    return R"({"protocol":"ombrelix-cad-edit-v1",)" + extraMembers + R"("operations":)" +
           operations + R"(,"output_preview":"preview.json"})";
}

const rapidjson::Value* EditRun::body(const std::string& id) const
{
    // A preview that was not read is a null value, so this test also covers failed runs. The
    // pointer returned below points into preview and is valid only as long as this EditRun.
    if (!preview.IsObject() || !preview.HasMember("bodies"))
        return nullptr;
    for (const rapidjson::Value& entry : preview["bodies"].GetArray())
        if (id == entry["id"].GetString())
            return &entry;
    return nullptr;
}

std::string EditRun::message() const
{
    return result.IsObject() && result.HasMember("message") ? result["message"].GetString() : "";
}

std::string EditRun::operationId() const
{
    // The marker tells a missing operation_id from one that is present but empty.
    return result.IsObject() && result.HasMember("operation_id")
               ? result["operation_id"].GetString()
               : "<none>";
}

EditRun evaluateEdit(const std::filesystem::path& folder, const std::string& request)
{
    // Files of an earlier run in the same folder must go first, or a run that writes nothing would
    // appear to have produced them.
    std::filesystem::remove(folder / "preview.json");
    std::filesystem::remove(folder / "result.json");
    writeFile(folder / "edit.json", request);
    EditRun edit;
    edit.run =
        runFormwright({"evaluate", "--request", "edit.json", "--result", "result.json"}, folder);
    edit.result.Parse(readFile(folder / "result.json").c_str());
    // After a failure the preview stays null, so body() gives null and bodyVolumes() an empty map.
    if (edit.run.exitStatus == 0)
        edit.preview.Parse(readFile(folder / "preview.json").c_str());
    return edit;
}

std::string editFailure(const std::filesystem::path& folder, const std::string& operations,
                        const std::string& extraMembers)
{
    const EditRun edit = evaluateEdit(folder, editRequest(operations, extraMembers));
    // Another status, even success, comes back as a marker such as "<exit 0>", so a comparison
    // with an expected message fails and shows what happened.
    if (edit.run.exitStatus != 1)
        return "<exit " + std::to_string(edit.run.exitStatus) + ">";
    return edit.message();
}

namespace {
std::vector<std::string> idsOf(const formwright::BodyMap& bodies)
{
    std::vector<std::string> ids;
    for (const auto& [id, body] : bodies)
        ids.push_back(id);
    return ids;
}
} // namespace

std::string operationFailure(const std::string& operations)
{
    rapidjson::Document document;
    document.Parse(operations.c_str(), operations.size());
    if (document.HasParseError() || !document.IsArray())
        return "<not a JSON array>";
    formwright::BodyMap bodies;
    for (const rapidjson::Value& operation : document.GetArray()) {
        // The ids are copied before every operation, because the map keeps the results of those
        // already applied.
        const std::vector<std::string> before = idsOf(bodies);
        std::string message;
        try {
            formwright::applyOperation(bodies, operation);
            continue;
        } catch (const Standard_Failure& failure) {
            // OpenCASCADE may give a null message, from which a std::string must not be built.
            message = failure.GetMessageString() ? failure.GetMessageString() : "";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(idsOf(bodies), before) << "a failing operation changed the body map: " << message;
        return message;
    }
    return "<applied>";
}

std::map<std::string, double> bodyVolumes(const EditRun& run)
{
    std::map<std::string, double> volumes;
    if (!run.preview.IsObject() || !run.preview.HasMember("bodies"))
        return volumes;
    for (const rapidjson::Value& entry : run.preview["bodies"].GetArray())
        volumes[entry["id"].GetString()] = entry["volume"].GetDouble();
    return volumes;
}

EditSession::EditSession(const std::filesystem::path& folder)
{
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0)
        throw std::runtime_error("pipe failed");
    // The path is made before the fork, and the child opens it before chdir, so a relative folder
    // still resolves.
    const std::string err = (folder / "session-stderr.txt").string();
    child_ = ::fork();
    if (child_ < 0)
        throw std::runtime_error("fork failed");
    // The child drops its copy of the write end of its input; if it kept it, it would never see
    // the end of its own standard input.
    if (child_ == 0) {
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errFd < 0 || ::chdir(folder.c_str()) != 0)
            _exit(127);
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(errFd, 2);
        ::close(input[1]);
        ::close(output[0]);
        char program[] = FORMWRIGHT_PATH;
        char command[] = "edit-session";
        char* argv[] = {program, command, nullptr};
        ::execv(program, argv);
        // Reached only when execv fails. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The parent has closed the child's ends, so reading can reach the end of output once the
    // child exits.
    in_ = input[1];
    out_ = output[0];
    // Writing to an ended child now returns an error instead of killing the test process. It is
    // set after the fork because an ignored signal stays ignored across execv.
    std::signal(SIGPIPE, SIG_IGN);
}

EditSession::~EditSession()
{
    if (child_ > 0)
        finish();
    if (out_ >= 0)
        ::close(out_);
}

void EditSession::send(const std::string& text)
{
    // A pipe may take only part of the text, so writing goes on from the first byte not yet
    // accepted.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child has ended
        done += static_cast<std::size_t>(n);
    }
}

std::string EditSession::readLine()
{
    for (;;) {
        // One read may bring several lines: from "a\nb" the call returns "a" and keeps "b" for the
        // next one.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // At the end of output an unfinished last line is returned once; later calls give an
            // empty string.
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

int EditSession::finish()
{
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // Marks the child as reaped, so the destructor does not wait again.
    child_ = -1;
    // A child ended by a signal gives 128 plus its number, for example 137 for signal 9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace formwright_test
