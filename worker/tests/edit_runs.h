// Edit requests run through the built program: one `evaluate` per request
// in a temporary folder, or one `edit-session` child fed through a pipe.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

#include <rapidjson/document.h>

#include "formwright_runs.h"

namespace formwright_test {

// A request of protocol "ombrelix-cad-edit-v1" with these operations (a JSON
// array's text), the preview "preview.json" and extra members (text of
// members, each with its trailing comma).
std::string editRequest(const std::string& operations, const std::string& extraMembers = "");

struct EditRun {
    ProgramRun run;
    rapidjson::Document result;
    rapidjson::Document preview;
    // The preview's "bodies" entry of a body id, or null.
    const rapidjson::Value* body(const std::string& id) const;
    std::string message() const;
    std::string operationId() const;
};

// Writes request as folder/edit.json, runs evaluate and reads the result and
// (when written) the preview.
EditRun evaluateEdit(const std::filesystem::path& folder, const std::string& request);

// The failure message of a request made of these operations.
std::string editFailure(const std::filesystem::path& folder, const std::string& operations,
                        const std::string& extraMembers = "");

// Applies the operations (a JSON array's text) in this process, in order, to
// an empty body map; the message of the first that fails, or "<applied>".
// A failing operation must leave the map as it was (checked by its ids).
std::string operationFailure(const std::string& operations);

// body id -> volume in the preview of a successful run.
std::map<std::string, double> bodyVolumes(const EditRun& run);

class EditSession {
public:
    explicit EditSession(const std::filesystem::path& folder);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    // Writes text (a line feed is not added) to the child's standard input.
    void send(const std::string& text);
    // The next line of standard output without its line feed; empty at the end.
    std::string readLine();
    // Closes standard input and waits for the exit status.
    int finish();

private:
    pid_t child_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

} // namespace formwright_test
