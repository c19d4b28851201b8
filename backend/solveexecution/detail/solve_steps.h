// The steps of solve execution shared by the service and the workspace:
// the workspace record, the pass plan, the outcome rule and the walks over
// an attempt's folders. Internal to the library and its tests.
#pragma once

#include "SolveExecution.h"

#include <set>
#include <string>
#include <vector>

namespace kor::solveexecution {

struct solverWorkspace {
    std::string WorkFolder;
    std::string RelativeWorkFolder; // from the project folder, "/" separated
    std::string SolverLogPath;
    std::string Dimension;
    std::string MeshPrefix;
    std::string ProblemType;
};

struct postprocessingProjection {
    std::string AssignmentID;
    std::string CompiledKey;
    std::string Type;
    std::string Quantity;
};

struct solverPass {
    postprocessingProjection Projection;
    std::string Entry; // the request entry's raw JSON text
};

struct solverOutputRequest {
    postprocessingProjection Projection;
    std::vector<std::string> Files;
};

// The texts of the outcome rule.
inline constexpr const char* kFactMarkerFallback = "SUCCESS_MARKER_FALLBACK";
inline constexpr const char* kFactNonFinite = "NONFINITE_OUTPUT";

// The completion an outcome gives (attempt and worker ids left empty).
runtime::CompleteAttemptCommand outcomeCommand(const Context& ctx, const Error& runErr,
                                               const ProcessResult& r);
// "VALIDATION_FAILED" for a revision or launch input that cannot run
// (ErrInvalidLaunchInput), else "RESOURCE_UNAVAILABLE": a missing or damaged
// artifact, or a failure of the file system or a store.
std::string classifyPreparationFailure(const Error& err);

Result<solverWorkspace> prepareWorkspace(const Context& ctx, const Options& options,
                                         RevisionReader& revisions, artifactstore::Store& artifacts,
                                         const runtime::JobView& job,
                                         const runtime::Attempt& attempt);
// Runs the solver once or once per pass; the run error and the result.
std::pair<ProcessResult, Error> executeSolverPlan(const Context& ctx, const Options& options,
                                                  ProcessExecutor& process,
                                                  const solverWorkspace& ws);
std::pair<ProcessResult, Error> executeSolverProcess(const Context& ctx, const Options& options,
                                                     ProcessExecutor& process,
                                                     const std::string& runFolder,
                                                     const std::string& logPath,
                                                     const solverWorkspace& ws);
// The regular files under <work>/output ("raw/output/...") and <work>/logs
// ("log/...") stored as artifacts. Links, FIFOs and other entries are skipped.
Result<std::vector<runtime::AttemptArtifact>>
publishAttemptArtifacts(const Context& ctx, artifactstore::Store& artifacts,
                        const std::string& work);

Result<std::vector<solverPass>> readSolverPasses(const std::string& work);
long long postprocessingIndex(const std::string& key);
Error prepareSolverPass(const std::string& work, const std::string& passFolder,
                        const solverPass& pass);
Result<std::set<std::string>> stageSolverInputs(const std::string& runFolder,
                                                const std::string& staging);
// The regular files below folder, relative, "/" separated; links are not followed.
Result<std::set<std::string>> relativeFileSet(const std::string& folder);
Result<std::vector<std::string>> newRelativeFiles(const std::string& folder,
                                                  const std::set<std::string>& earlier);
Error copySelectedFiles(const std::string& from, const std::string& to,
                        const std::vector<std::string>& paths);
Error writeSolverOutputManifest(const std::string& work, const std::vector<std::string>& baseFiles,
                                const std::vector<solverOutputRequest>& requests);

// Run folders at least this long (in bytes) are staged into a short folder.
inline constexpr std::size_t kMaxRunFolderBytes = 180;

} // namespace kor::solveexecution
