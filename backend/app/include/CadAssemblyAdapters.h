// The adapters that bind the CAD assembly module to the backend: the source
// resolver over the project store, the extractor over the formwright
// client, the linker over the CAD inspector tool (a topology inventory
// cached by content, then a reconciliation), the one way the inspector runs,
// and the HTTP answer of the module's errors. The inspector and formwright
// run under the mesher's time-out; cancelling kills their process group.
#pragma once

#include "CadAssembly.h"
#include "Config.h"
#include "FormwrightClient.h"
#include "HttpTypes.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

class Store;

// The one HTTP answer of the module's errors, by their exact text: 409 for
// "stale_generation" and "stale CAD assembly view", 422 for the mapping
// codes, "unsupported_source" and a source whose import failed
// (cadassembly::errImportFailed), 500 otherwise; the body {"error": text}.
void writeCadAssemblyError(HttpResponse& res, const Error& err);

// The path handed to an outside tool: an absolute path cleaned, any other
// unchanged (the Linux form of the extended-length form).
std::string cadToolFilePath(const std::string& path);

// Runs the CAD inspector; the runner's error, the scope's error when it
// ended (a time-out names the limit), "<label> exited with code N: <tail>".
Error runCadAssemblyTool(const Context& ctx, const std::string& command,
                         const std::vector<std::string>& args, const std::string& dir,
                         const std::string& label, Millis timeout);

class cadAssemblySourceResolver final : public cadassembly::SourceResolver {
public:
    explicit cadAssemblySourceResolver(Store& store) : store_(store) {}
    Result<cadassembly::Source> Resolve(const Context& ctx,
                                        const cadassembly::GenerationRef& ref) override;

private:
    Store& store_;
};

class cadAssemblyExtractor final : public cadassembly::Extractor {
public:
    cadAssemblyExtractor(std::shared_ptr<formwright::Client> client, Millis timeout)
        : client_(std::move(client)), timeout_(timeout)
    {
    }
    Result<cadassembly::Extraction> Extract(const Context& ctx,
                                            const cadassembly::ExtractionRequest& request) override;

private:
    std::shared_ptr<formwright::Client> client_;
    Millis timeout_;
};

class cadAssemblyLinker final : public cadassembly::Linker {
public:
    // Inventories are cached in the store and built one at a time under mu.
    struct inventoryCache {
        Store* store;
        std::mutex* mu;
    };
    cadAssemblyLinker(std::string command, std::vector<std::string> args, Millis timeout,
                      std::optional<inventoryCache> cache)
        : command_(std::move(command)), args_(std::move(args)), timeout_(timeout), cache_(cache)
    {
    }
    Result<std::string> Build(const Context& ctx, const cadassembly::Source& source,
                              const std::string& assemblyPath) override;
    // The inventory of the source's CAD file, with "generated_from" and
    // "identity" set, its top-level keys in ascending order.
    Result<std::string> topologyInventory(const Context& ctx, const cadassembly::Source& source,
                                          const std::string& workDir);

private:
    std::string command_;
    std::vector<std::string> args_;
    Millis timeout_;
    std::optional<inventoryCache> cache_;
};

// The module over the server's store and configuration, or why not.
cadassembly::ModuleResult newCadAssemblyModule(const Config& cfg, Store& store,
                                               std::mutex& inventoryMu);

} // namespace kor::app
