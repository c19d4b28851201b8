// The CAD assembly module: turns the CAD file of one geometry generation
// into a published assembly (assembly manifest, display manifest with its
// mesh buffers, topology links when the source has a topology hash). Each
// import runs as a background task shared by concurrent requests, follows
// a task record under the project, and publishes into the cache; views,
// resources, use resolution and geometry are answered from published files
// alone. Three adapters do the outside work: the source resolver, the
// extractor (formwright) and the linker (the CAD inspector).
#pragma once

#include "CadAssemblyView.h"
#include "CadGeometry.h"
#include "Context.h"
#include "Error.h"
#include "Reader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kor::cadassembly {

// Stands in every cache path, view id and artifact id.
inline constexpr const char* kCacheVersion = "assembly-v1-display-v2-standard-n4-cad-entities";

struct Config {
    std::string CacheRoot;
    std::string ProjectsRoot;
};

struct Source {
    GenerationRef Geometry;
    std::string Path;
    std::string DisplayName;
    std::string SHA256;
    std::string TopologyHash; // "" when the source has none: no links are built
    int ModelDimension = 0;   // 2 or 3, checked only with a topology hash
    std::vector<std::int64_t> DomainTags;
    std::vector<std::int64_t> FaceTags;
    std::map<std::int64_t, std::vector<std::int64_t>> FaceVolumes;
};

struct ExtractionRequest {
    std::function<Error(const std::string& stagingDir, const std::string& snapshotPath)> OnDisplay;
    std::string TaskID;
    cadassembly::Source Source;
    std::string AssemblyArtifactID;
    std::string DisplayArtifactID;
    std::function<void(const std::string& stage, const std::string& status)> OnEvent;
};

struct Extraction {
    std::string Directory;
    std::function<Error()> Cleanup; // may be empty
    Error DisplayError;
};

class SourceResolver {
public:
    virtual ~SourceResolver() = default;
    virtual Result<Source> Resolve(const Context& ctx, const GenerationRef& ref) = 0;
};

class Extractor {
public:
    virtual ~Extractor() = default;
    virtual Result<Extraction> Extract(const Context& ctx, const ExtractionRequest& request) = 0;
};

class Linker {
public:
    virtual ~Linker() = default;
    // The bytes of the topology links document for the published assembly.
    virtual Result<std::string> Build(const Context& ctx, const Source& source,
                                      const std::string& assemblyPath) = 0;
};

// An opened published resource; the caller closes the body.
struct Resource {
    std::string ContentType;
    std::int64_t Size = 0;
    std::unique_ptr<FdReader> Body;
};

class Module;
struct ModuleResult {
    std::unique_ptr<Module> module;
    Error err;
};

// "CAD assembly cache and projects roots are required" for a blank root,
// "CAD assembly source, extractor and linker adapters are required".
ModuleResult New(Config config, std::shared_ptr<SourceResolver> sources,
                 std::shared_ptr<Extractor> extractor, std::shared_ptr<Linker> linker);

// Wrapped by the error of Geometry when the source's last import failed in
// formwright, past its start: the source cannot be imported as it stands.
const Error& errImportFailed();

// The module's state and operations; defined in detail/module_state.h.
struct taskRecord;
struct activeRun;
struct assemblyProjection;

class Module {
public:
    Module(Config config, std::shared_ptr<SourceResolver> sources,
           std::shared_ptr<Extractor> extractor, std::shared_ptr<Linker> linker);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Starts the source's run when its outputs are not all published and
    // none is active; the view.
    Result<View> Ensure(const Context& ctx, const GenerationRef& ref);
    // The view, with the active run's task id when there is one.
    Result<View> Get(const Context& ctx, const GenerationRef& ref);
    // Cancels the active run with this task id; "CAD assembly task not found".
    Error Cancel(const Context& ctx, const std::string& taskID);
    // Cancels every run and waits until all have written their last record.
    void Close();
    Result<Resource> OpenResource(const Context& ctx, const GenerationRef& ref,
                                  const std::string& viewID, const std::string& resourcePath);
    Result<UseTarget> Resolve(const Context& ctx, const GenerationRef& ref,
                              const std::string& viewID, const std::string& nodeID,
                              const std::string& intent);
    // The published assembly expanded into entities; starts a run through
    // Ensure and waits for an active one.
    Result<cadassembly::Geometry> Geometry(const Context& ctx, const GenerationRef& ref);
    // The world box of every body; none when nothing is published or the
    // length unit is not "mm".
    Result<std::optional<Box>> Bounds(const Context& ctx, const GenerationRef& ref);

private:
    Result<Source> resolveValid(const Context& ctx, const GenerationRef& ref);
    Result<View> view(const std::string& taskID, const Source& source);
    std::optional<taskRecord> readTask(const std::string& taskID, const Source& source);
    std::optional<taskRecord> latestTask(const Source& source);
    Error writeTask(const taskRecord& record);
    void run(const Context& ctx, const std::string& key, const Source& source, taskRecord record);
    void finishRun(const std::string& key, const Error& failure);
    std::shared_ptr<activeRun> activeRunOf(const std::string& key);
    Error recordFailureOf(const std::string& key);

    Config config_;
    std::shared_ptr<SourceResolver> sources_;
    std::shared_ptr<Extractor> extractor_;
    std::shared_ptr<Linker> linker_;
    Context ctx_;
    Context::CancelFn cancel_;
    std::atomic<std::uint64_t> sequence_{0};
    std::mutex mu_;
    std::mutex taskMu_;
    std::map<std::string, std::shared_ptr<activeRun>> runs_;
    int runsDone_ = 0; // registered runs whose task has not ended; guarded by mu_
    std::condition_variable runsDoneCv_;
    bool closed_ = false;
    // Why the last run of a run key could not write its final record.
    std::map<std::string, Error> recordFailures_;
};

} // namespace kor::cadassembly
