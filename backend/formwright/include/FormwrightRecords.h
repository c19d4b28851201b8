// The records of the formwright client: the process runner's contract, the
// import request and result, progress events and statistics, the validated
// staging folder (Artifact) and the error of a failed worker run.
#pragma once

#include "Context.h"
#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::formwright {

struct Config {
    std::string Executable; // kept untrimmed, as passed
    std::vector<std::string> PrefixArgs;
    std::string TempRoot; // "" is the system's temporary folder
};

struct ProcessSpec {
    std::string Path;
    std::vector<std::string> Args;
    std::string Dir;
    // Each standard output line without its "\n"; may be empty.
    std::function<void(const std::string&)> OnStdoutLine;
};

struct ProcessResult {
    int ExitCode = 0;
    std::string Stderr;
    Error ContextErr; // the context's error when it had ended
};

// Starts Path with Args in Dir, ends it when ctx ends, and feeds every
// standard output line to OnStdoutLine on the calling thread before it
// returns. The error only when the program could not start or be read.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual Result<ProcessResult> Run(const Context& ctx, const ProcessSpec& spec) = 0;
};

struct ImportRequest {
    std::function<Error(const std::string& stagingDir, const std::string& snapshotPath)> OnDisplay;
    std::string TaskID;
    std::string InputPath;
    std::string DisplayName;
    std::string ProjectID;
    std::string GeometryItemID;
    std::string GenerationID;
    std::string SourceSHA256;
    std::string AssemblyArtifactID;
    std::string DisplayArtifactID;
    std::string Preset;
    double LinearDeflection = 0;
    double AngularDeflectionRad = 0;
};

struct Event {
    std::string Stage;
    std::string Status;
    double DurationMS = 0;
    json::Value Details; // an object, or null when absent
};

struct Statistics {
    std::uint64_t Definitions = 0;
    std::uint64_t Occurrences = 0;
    std::uint64_t DrawableDefinitions = 0;
    std::uint64_t EmptyDefinitions = 0;
    std::uint64_t Faces = 0;
    std::uint64_t MeshVertices = 0;
    std::uint64_t MeshTriangles = 0;
    std::uint64_t WorkingSetBytes = 0;
    std::uint64_t PeakWorkingSetBytes = 0;
    std::uint64_t PrivateBytes = 0;
    std::uint64_t PeakPrivateCommitBytes = 0;
};

struct DefinitionBinary {
    std::string RelativePath; // "/" separators, relative to the staging folder
    std::uint64_t Size = 0;
};

// A validated staging folder inside a worker root that the caller owns
// until Cleanup removes the root.
class Artifact {
public:
    std::string Directory;
    std::string AssemblyPath;
    std::string DisplayPath; // "" for an assembly-only artifact
    std::vector<DefinitionBinary> DefinitionBinaries;
    bool DisplayReady = false;

    Artifact() = default;
    explicit Artifact(std::string cleanupRoot) : cleanupRoot_(std::move(cleanupRoot)) {}
    // Removes the worker root once; a second call does nothing.
    Error Cleanup();

private:
    std::string cleanupRoot_;
};

// The error of a worker run that did not succeed; carried as the payload of
// the Error that workerError makes (find<WorkerError>()).
struct WorkerError : ErrorPayload {
    int ExitCode = 0;
    std::string Stage;
    std::string Message;
    std::string Diagnostics;
    Error Cause;

    // "<stage>: <message>" (message "geometry worker failed" when empty), then
    // " (exit N)" when the exit code is not 0.
    std::string text() const;
};
Error workerError(WorkerError w);

struct ImportResult {
    std::string ProjectID;
    std::string GeometryItemID;
    std::string GenerationID;
    std::string SourceSHA256;
    std::string AssemblyArtifactID;
    std::string DisplayArtifactID;
    formwright::Statistics Statistics;
    std::map<std::string, double> TimingMS;
    std::vector<Event> Events;
    std::string Diagnostics;
    std::shared_ptr<formwright::Artifact> Artifact;
};

} // namespace kor::formwright
