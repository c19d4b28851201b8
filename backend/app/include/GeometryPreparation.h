// Shared and cached gmsh topology runs: callers of one (gmsh path, file
// name, content hash) wait for one run; successful results are kept in the
// store's cache ("geometry-topology-v1/<sha256>.brep" and ".json", the
// ".json" written last so it marks a complete pair). A run whose error
// reports overlapping bodies stays in the table and answers later callers.
#pragma once

#include "Config.h"
#include "Context.h"
#include "Error.h"
#include "GmshMesher.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

class Store;

json::Value mesherResultToJSON(const mesherResult& result);
Result<mesherResult> mesherResultFromJSON(std::string_view text);

class geometryPreparations {
public:
    // store may be null (no cache).
    geometryPreparations(const Config& cfg, Store* store) : cfg_(cfg), store_(store) {}
    // Cancels the runs still going and waits for their threads.
    ~geometryPreparations();
    geometryPreparations(const geometryPreparations&) = delete;
    geometryPreparations& operator=(const geometryPreparations&) = delete;

    Result<mesherResult> runGmshGeometryTopology(const Context& ctx, const std::string& gmshPath,
                                                 const std::string& fileName,
                                                 std::string_view bytes);

private:
    struct flight {
        int users = 0;
        Context::CancelFn cancel;
        bool done = false;
        bool finished = false;
        mesherResult result;
        Error err;
    };
    using RunFn = std::function<Result<mesherResult>(const Context&)>;
    Result<mesherResult> runGeometryFlight(const Context& ctx, const std::string& key, RunFn run);
    void release(const std::string& key, const std::shared_ptr<flight>& f);
    Result<mesherResult> computeCached(const Context& ctx, const std::string& gmshPath,
                                       const std::string& fileName, const std::string& bytes,
                                       const std::string& hash);

    Config cfg_;
    Store* store_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, std::shared_ptr<flight>> flights_;
    std::vector<std::shared_ptr<flight>> live_; // flights whose thread has not ended
    int threads_ = 0;
};

} // namespace kor::app
