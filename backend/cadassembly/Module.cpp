// The module record and its constructor, the identities of a source (run
// key, view id, artifact ids), the check of a source and the small helpers
// every other part of the module uses.
#include "CadAssembly.h"
#include "detail/module_state.h"

#include "Rfc3339.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sys/stat.h>

namespace kor::cadassembly {

namespace {

// An empty string is blank too. The cast is needed because isspace is undefined for negative char
// values.
bool blank(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

// Refuses blank roots and null adapters before building the module, because the constructor checks
// nothing itself.
ModuleResult New(Config config, std::shared_ptr<SourceResolver> sources,
                 std::shared_ptr<Extractor> extractor, std::shared_ptr<Linker> linker)
{
    if (blank(config.CacheRoot) || blank(config.ProjectsRoot))
        return {nullptr, Error::make("CAD assembly cache and projects roots are required")};
    if (!sources || !extractor || !linker)
        return {nullptr,
                Error::make("CAD assembly source, extractor and linker adapters are required")};
    return {std::make_unique<Module>(std::move(config), std::move(sources), std::move(extractor),
                                     std::move(linker)),
            Error()};
}

Module::Module(Config config, std::shared_ptr<SourceResolver> sources,
               std::shared_ptr<Extractor> extractor, std::shared_ptr<Linker> linker)
    : config_(std::move(config)), sources_(std::move(sources)), extractor_(std::move(extractor)),
      linker_(std::move(linker)), ctx_(Context::background())
{
    // with_cancel returns the context and its cancel function together, so ctx_ starts as the
    // plain background context and is replaced here.
    std::tie(ctx_, cancel_) = Context::with_cancel(Context::background());
}

Module::~Module()
{
    Close();
}

void activeRun::finish()
{
    // done changes under the lock, so a waiter cannot test it, miss the notification and then
    // sleep on.
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
}

Error activeRun::wait(const Context& ctx)
{
    // The callback wakes the wait below when ctx is cancelled. It locks mu itself, so it is
    // registered before the lock is taken and removed after it is released.
    const int id = ctx.on_cancel([this] {
        std::lock_guard lock(mu);
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    while (!done && !ctx.err())
        ctx.wait_on(lock, cv);
    const bool finished = done;
    lock.unlock();
    ctx.remove_on_cancel(id);
    // A finished run wins over a cancellation that came at the same time. Success means only that
    // the run ended, not that it went well.
    return finished ? Error() : ctx.err();
}

} // namespace kor::cadassembly

namespace kor::cadassembly::detail {

std::string runKey(const Source& s)
{
    // The separator keeps neighbouring fields apart: without it "ab" and "c" would give the same
    // key as "a" and "bc".
    const char nul = '\0';
    return s.Geometry.ProjectID + nul + s.Geometry.GeometryItemID + nul + s.Geometry.GenerationID +
           nul + s.SHA256 + nul + s.TopologyHash;
}

std::string viewID(const Source& s)
{
    return "cad-view:" + s.Geometry.ProjectID + ":" + s.Geometry.GeometryItemID + ":" +
           s.Geometry.GenerationID + ":" + s.SHA256 + ":" + s.TopologyHash + ":" + kCacheVersion;
}

// Holds no project or generation, unlike viewID, so equal content has the same artifact id in
// every project.
std::string assemblyArtifactID(const Source& s)
{
    return "cad-assembly:" + s.SHA256 + ":" + kCacheVersion;
}

std::string displayArtifactID(const Source& s)
{
    return "cad-display:" + s.SHA256 + ":" + kCacheVersion;
}

Error validateSource(const Source& s)
{
    for (const std::string* part : {&s.Geometry.ProjectID, &s.Geometry.GeometryItemID,
                                    &s.Geometry.GenerationID, &s.Path, &s.DisplayName, &s.SHA256})
        if (blank(*part))
            return Error::make("CAD assembly source identity is incomplete");
    // Both hashes become folder names in the cache, where a separator would add levels to the
    // path.
    const auto separator = [](const std::string& t) {
        return t.find_first_of("/\\") != std::string::npos;
    };
    if (separator(s.SHA256) || separator(s.TopologyHash))
        return Error::make("CAD assembly source contains an invalid cache identity");
    // The dimension matters only together with a topology hash; without one any value passes.
    if (!s.TopologyHash.empty() && s.ModelDimension != 2 && s.ModelDimension != 3)
        return Error::make("CAD assembly source model dimension must be 2 or 3");
    return Error();
}

// lstat does not follow links, so a link to a regular file gives false, as does a missing path.
bool regularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::int64_t> sortedUnique(std::vector<std::int64_t> values)
{
    // unique drops only neighbouring equals, hence the sort first: 3, 1, 3 becomes 1, 3.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::string nowText()
{
    return format_rfc3339(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

} // namespace kor::cadassembly::detail
