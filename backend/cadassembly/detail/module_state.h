// What the module's parts share: the task record, the active run, the
// assembly projection, the identities and words of the module, and the
// cache layout with its publication and readiness checks.
#pragma once

#include "CadAssembly.h"
#include "detail/documents.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::cadassembly {

// One task record file, written whole.
struct taskRecord {
    std::int64_t DisplayRevision = 0;
    std::string TaskID;
    GenerationRef Geometry;
    std::string ViewID;
    std::string Status;
    CapabilityState State;
    std::string ReasonCode;
    std::string Message;
    std::string Stage;
    double Progress = 0;
    std::string CreatedAt;
    std::string StartedAt;
    std::string FinishedAt; // "" until the task ends

    // Two-space indentation and a final line feed.
    std::string encode() const;
    // None when v is not a task record object.
    static std::optional<taskRecord> decode(const json::Value& v);
};

struct activeRun {
    std::string taskID;
    Context::CancelFn cancel;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;

    void finish();
    // Waits until done or ctx ends; the context's error in the second case.
    Error wait(const Context& ctx);
};

struct assemblyProjection {
    int modelDimension = 0;
    std::vector<std::string> rootNodeIDs;
    std::map<std::string, Node> nodes;
    std::map<std::string, detail::bodyLink> links;
    bool hasLinks = false;
    std::map<std::string, std::vector<std::string>> bodyInstances;
};

} // namespace kor::cadassembly

namespace kor::cadassembly::detail {

// Words of the module.
inline constexpr const char* kProcessing = "processing";
inline constexpr const char* kReady = "ready";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kStages[] = {
    "prepare_input",    "step_read",      "xcaf_transfer",  "assembly_graph",
    "semantic_extract", "topology_index", "assembly_write", "display_tessellation",
    "artifact_write",   "topology_links"};
inline constexpr const char* kAssemblyFile = "cad_assembly.json";
inline constexpr const char* kDisplayFile = "cad_display.json";
inline constexpr const char* kSnapshotFile = "cad_display_progress.json";
inline constexpr const char* kLinksFile = "cad_topology_links.json";

// Identities.
std::string runKey(const Source& s);
std::string viewID(const Source& s);
std::string assemblyArtifactID(const Source& s);
std::string displayArtifactID(const Source& s);

Error validateSource(const Source& s);
// True for a regular file that is not a link.
bool regularFile(const std::string& path);
std::vector<std::int64_t> sortedUnique(std::vector<std::int64_t> values);

// The error of a published file that is a link or not a regular file.
const Error& errNotRegular();

// Cache layout.
std::string contentDir(const Config& c, const Source& s);
std::string sharedDir(const Config& c, const Source& s);
std::string baseDir(const Config& c, const Source& s);
std::string linksPath(const Config& c, const Source& s);
std::string taskPath(const Config& c, const std::string& projectID, const std::string& taskID);
std::string taskDir(const Config& c, const std::string& projectID);

// Replaces destination whole: a new file in its folder, written, flushed,
// renamed over it, and the folder flushed.
Error writeAtomic(const std::string& destination, std::string_view bytes);
// The same with the content of root/rel, opened without following a link;
// a link or non-regular file is errNotRegular.
Error copyFileAtomic(const std::string& root, const std::string& rel,
                     const std::string& destination);

using publishedSet = std::set<std::string>;
Error publishAssembly(const Config& c, const std::string& staging, const Source& s);
Error publishDisplay(const Config& c, const std::string& staging, const Source& s);
Error publishDisplaySnapshot(const Config& c, const std::string& staging,
                             const std::string& snapshot, publishedSet& published, const Source& s);
Error publishLinks(const Config& c, std::string_view bytes, const Source& s);

using closure = std::set<std::string>;
Result<closure> resourceClosureManifest(const std::string& manifestPath);
Result<closure> resourceClosureAt(const std::string& folder);
Result<closure> resourceClosure(const Config& c, const Source& s);
// The cleaned relative path; "invalid CAD assembly resource path".
Result<std::string> safeResourcePath(std::string_view path);

bool assemblyReady(const Config& c, const Source& s);
bool displayReady(const Config& c, const Source& s);
bool linksReady(const Config& c, const Source& s);
bool ready(const Config& c, const Source& s);
bool fullyReady(const Config& c, const Source& s);

// The topology links check of a run.
Error validateLinks(std::string_view bytes, const std::string& assemblyArtifact,
                    const std::set<std::string>& bodyInstances, const Source& s);

Result<assemblyProjection> loadProjection(const Config& c, const Source& s);
// The reason code of a link status that is not "exact", and its rank
// (unresolved 1, ambiguous 2, non-separable 3; none 0).
std::string mappingReason(const std::string& status);
int mappingRank(const std::string& reason);

std::string nowText();

} // namespace kor::cadassembly::detail
