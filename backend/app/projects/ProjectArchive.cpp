// The project archive's layout: the readable names of its folders, the
// path rules that give each file of the project folder its readable place,
// the manifest and the checks of an archive's file map on restore. The
// segment texts are the archive's fixed Chinese folder names.
#include "ProjectArchive.h"

#include "ConfigEnv.h"
#include "FileStore.h"
#include "GeometryLibrary.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// The folder names here and the literal targets in newReadableProjectArchive shape only what a
// person sees. A restore takes each file's way back from the manifest's pairs of path and
// restore_path, not from these texts.
constexpr const char* kProjectPrefix = "工程-";
constexpr const char* kUnnamedProject = "未命名工程";
constexpr const char* kGeometry = "几何";
constexpr const char* kGeometryFallback = "几何模型";
constexpr const char* kSimulation = "仿真";
constexpr const char* kMesh = "网格";
constexpr const char* kParameters = "参数配置";
constexpr const char* kResults = "计算结果";
constexpr const char* kRunRecord = "运行记录";
constexpr const char* kCalculation = "计算";
constexpr const char* kModel = "模型";
// Takes the files that no rule places. Its first segment is repeated as a literal in
// addDocumentation, which leaves that folder out of the file directory, so the two texts must
// change together.
constexpr const char* kRecoveryFiles = "恢复数据/工程文件";
constexpr const char* kDuplicatePath = "duplicate readable archive path: ";
constexpr std::size_t kMaxDisplayCodePoints = 48;

// Decodes one UTF-8 code point at s[i]; an invalid byte is taken as itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken as one byte. This keeps s[i + k] below in
    // range, and i moves forward on every call, which the loop in splitCodePoints needs to end.
    if (n == 1 || i + n > s.size()) {
        ++i;
        return c;
    }
    // The mask drops the length bits. For n = 3 it is 0x7F >> 3 = 0x0F, so E5 87 A0 starts as 5,
    // grows to 0x147 and ends as 0x51E0, the character 几.
    char32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

// Works on decoded code points because std::isspace judges single bytes and would miss the wide
// space U+3000 of Chinese text.
bool isUnicodeSpace(char32_t c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Keeps each code point beside its own bytes, so tests run on the decoded value while text() gives
// back the bytes that came in, even where they are not valid UTF-8.
struct CodePoints {
    std::vector<std::pair<char32_t, std::string>> cps; // code point and its bytes
    std::string text() const
    {
        std::string out;
        for (const auto& [cp, bytes] : cps)
            out += bytes;
        return out;
    }
    template <class Pred> void trim(Pred drop)
    {
        while (!cps.empty() && drop(cps.back().first))
            cps.pop_back();
        std::size_t first = 0;
        while (first < cps.size() && drop(cps[first].first))
            ++first;
        cps.erase(cps.begin(), cps.begin() + static_cast<long>(first));
    }
};

CodePoints splitCodePoints(std::string_view s)
{
    CodePoints out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const char32_t cp = nextCodePoint(s, i);
        out.cps.emplace_back(cp, std::string(s.substr(at, i - at)));
    }
    return out;
}

bool blankOrDot(char32_t c)
{
    return c == ' ' || c == '.';
}

std::string sourceExtension(std::string_view name)
{
    // The slash test keeps a dot in a folder name from counting: "v1.2/part" has no extension,
    // "v1.2/part.step" gives ".step". The dot is part of the result, so callers can append it as
    // it is.
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
               ? std::string()
               : std::string(name.substr(dot));
}

std::string lowerASCII(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string firstNonBlank(std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (!trimSpace(n).empty())
            return std::string(n);
    return "";
}

// Windows reserves these names in any letter case and with any extension, so only the part before
// the first dot counts: "Con.tar.gz" is reserved, "console" is not.
bool isReservedDeviceName(std::string_view element)
{
    const std::string stem = lowerASCII(std::string(element.substr(0, element.find('.'))));
    static const std::set<std::string> names = {"con", "prn", "aux", "nul"};
    if (names.contains(stem))
        return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// A relative path in clean form that stays below its root on every system.
bool isLocalCleanPath(std::string_view p)
{
    // On Windows a colon can name a drive and a backslash separates folders, so both are refused
    // on every system. The comparison with clean_path refuses spellings that are not already in
    // clean form.
    if (p.empty() || p.front() == '/' || p.find(':') != std::string_view::npos ||
        p.find('\\') != std::string_view::npos || clean_path(p) != p)
        return false;
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = std::min(p.find('/', start), p.size());
        const std::string_view element = p.substr(start, end - start);
        if (element.empty() || element == "." || element == ".." || isReservedDeviceName(element))
            return false;
        start = end + 1;
    }
    return true;
}

// Folder names below dir (no links), sorted; none when dir is missing.
Result<std::vector<std::string>> subfolders(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return {names, Error()};
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            names.push_back(it->path().filename().string());
    if (ec)
        return {{}, Error::make("read folder " + dir + ": " + ec.message())};
    std::sort(names.begin(), names.end());
    return {names, Error()};
}

} // namespace

// Empty parts are skipped, so a caller may pass "" for a parent it does not have: {"", "计算结果",
// "001-A"} gives "计算结果/001-A". With nothing but empty parts the result is empty.
std::string archiveJoinPath(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out.empty() ? out : clean_path(out);
}

// One shared value, so that the import handler can recognise it with is() and answer 400 instead
// of 500.
const Error& errNotProjectArchive()
{
    static const Error e = Error::make("not an Ombrelix project archive");
    return e;
}

// The workspace version is left out when it is 0 and the name when it is empty. The file list is
// always written, as an empty array if it was never set.
json::Value ombrelixProjectPackage::toJSON() const
{
    json::Value v = json::Value::record();
    if (WorkspaceVersion != 0)
        v.set("workspace_version", WorkspaceVersion);
    v.set("format", Format);
    v.set("version", Version);
    v.set("original_project_id", OriginalProjectID);
    if (!Name.empty())
        v.set("name", Name);
    if (Runtime) {
        json::Value r = json::Value::record();
        r.set("database", Runtime->Database);
        r.set("project", Runtime->Project);
        v.set("runtime", r);
    }
    json::Value files = json::Value::array();
    for (const projectArchiveFile& f : Files.value_or(std::vector<projectArchiveFile>{})) {
        json::Value rec = json::Value::record();
        rec.set("path", f.Path);
        rec.set("restore_path", f.RestorePath);
        files.push_back(rec);
    }
    v.set("files", files);
    return v;
}

// The order of the steps matters: outer space goes first, forbidden characters become '_', then
// dots and blanks at the ends go. " a/b. " becomes "a/b.", then "a_b.", then "a_b"; "..." ends up
// empty and gives the fallback.
std::string archiveDisplayName(std::string_view name, std::string_view fallback)
{
    CodePoints cps = splitCodePoints(name);
    cps.trim(isUnicodeSpace);
    for (auto& [cp, bytes] : cps.cps) {
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (control ||
            std::strchr("<>:\"/\\|?*", static_cast<int>(cp < 0x80 ? cp : 0x80)) != nullptr) {
            cp = '_';
            bytes = "_";
        }
    }
    cps.trim(blankOrDot);
    if (cps.cps.empty())
        return std::string(fallback);
    // The cut can leave a blank or a dot at the new end, so the ends are trimmed again. The list
    // cannot become empty, because its first code point has already passed the same test.
    if (cps.cps.size() > kMaxDisplayCodePoints) {
        cps.cps.resize(kMaxDisplayCodePoints);
        cps.trim(blankOrDot);
    }
    return cps.text();
}

// Index 0 with "Rotor" gives "001-Rotor". The number keeps items of the same name apart and also
// turns a reserved name such as "con" into "001-con", which isLocalCleanPath accepts on restore.
std::string archiveObjectDir(std::size_t index, std::string_view name, std::string_view fallback)
{
    char number[32];
    std::snprintf(number, sizeof number, "%03zu-", index + 1);
    return number + archiveDisplayName(name, fallback);
}

Error validateArchivePath(std::string_view path)
{
    const std::string p = trimSpace(path);
    if (p.empty())
        return Error::make("path is required");
    if (p.front() != '/')
        return Error::make("path must be absolute");
    const std::size_t sep = p.find_last_of("/\\");
    const std::size_t dot = p.rfind('.');
    if (dot == std::string::npos || dot < sep || lowerASCII(p.substr(dot)) != ".zip")
        return Error::make("path must end with .zip");
    return Error();
}

void readableProjectArchive::addRule(std::string from, std::string to)
{
    Rules.push_back({std::move(from), std::move(to)});
}

// Gives one geometry its folder, guide and path rules, then does the same for its CAD resources.
// Both library items and the references of simulations and meshes come through here, with seen and
// generationDirs shared by all calls of one export. Numbers follow the order of first meeting, a
// parent before its children.
void readableProjectArchive::visitGeometryItem(const json::Value& item, std::set<std::string>& seen,
                                               std::map<std::string, std::string>& generationDirs)
{
    const auto parsed = geometryItem::fromJSON(item);
    // An item that cannot be parsed is left out together with its children but does not stop the
    // export. Its files still reach the archive through the general rules.
    if (parsed.err)
        return;
    const geometryItem& g = parsed.value;
    // The references built by referenceItem have no ID. If their generation already has a folder,
    // this return keeps the same geometry from being listed twice.
    if (g.ID.empty() && generationDirs.contains(g.Generation))
        return;
    const std::string key = g.ID + "/" + g.Generation;
    if (!seen.contains(key)) {
        seen.insert(key);
        const std::string name = firstNonBlank({g.Name, g.OriginalName, g.SourceName});
        const std::string folder = archiveJoinPath(
            {kGeometry, archiveObjectDir(Geometry.size(), name, kGeometryFallback)});
        // The first item that names a generation gets its files. A later item with another ID but
        // the same generation gets a folder with only a guide, which links to the first one's
        // folder.
        if (!g.Generation.empty() && !generationDirs.contains(g.Generation)) {
            generationDirs[g.Generation] = folder;
            addRule("assets/geometry/" + g.Generation, folder);
            // This rule is longer than the folder's rule and so wins for the source file:
            // "assets/geometry/g1/wing.step" becomes "模型.step" in the item's folder, while the
            // files beside it keep their names.
            if (!g.SourceName.empty())
                addRule(
                    "assets/geometry/" + g.Generation + "/" + g.SourceName,
                    archiveJoinPath({folder, std::string(kModel) + sourceExtension(g.SourceName)}));
        }
        const std::string label = name.empty() ? kGeometryFallback : name;
        const auto generationDir = generationDirs.find(g.Generation);
        const std::string details =
            geometryDetails(g.Generation, folder,
                            generationDir == generationDirs.end() ? folder : generationDir->second);
        Geometry.push_back({label, folder, details});
        addReadme(folder, "几何说明.md", label, details + "\n");
    }
    if (g.CADResources.is_array())
        for (const json::Value& child : g.CADResources.items())
            visitGeometryItem(child, seen, generationDirs);
}

// SimulationDirs must be complete before this runs, because a job whose simulation has no folder
// there goes to the top-level results folder. The first record of a job id wins, so the runtime
// jobs, which are added first, take precedence over the stored ones. The number counts jobs over
// the whole archive, not per simulation.
void readableProjectArchive::addJob(const Job& job)
{
    if (JobDirs.contains(job.JobID))
        return;
    const std::string name = trimSpace(job.Name.value_or("")).empty() ? kCalculation : *job.Name;
    const auto sim =
        job.SimulationID.empty() ? SimulationDirs.end() : SimulationDirs.find(job.SimulationID);
    const std::string folder =
        archiveJoinPath({sim == SimulationDirs.end() ? "" : sim->second, kResults,
                         archiveObjectDir(Jobs.size(), name, kCalculation)});
    JobDirs[job.JobID] = folder;
    addRule("jobs/" + job.JobID, archiveJoinPath({folder, kRunRecord}));
    Jobs.push_back({name, folder, calculationDetails(job)});
}

Error readableProjectArchive::captureFiles(const std::string& projectDir)
{
    // mappedPath takes the first rule that matches, so the most specific has to come first:
    // "assets/geometry/g1" with 18 characters stands before "assets/geometry" with 15. The sort is
    // stable, so rules of equal length keep the order in which they were added.
    std::stable_sort(Rules.begin(), Rules.end(),
                     [](const archivePathRule& a, const archivePathRule& b) {
                         return a.From.size() > b.From.size();
                     });
    std::function<Error(const std::string&)> walk = [&](const std::string& rel) -> Error {
        const std::string dir = rel.empty() ? projectDir : projectDir + "/" + rel;
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec)
            return Error::make("read folder " + dir + ": " + ec.message());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string childRel = rel.empty() ? name : rel + "/" + name;
            // Links are not followed, so a link is neither a folder nor a regular file here and
            // stays out of the archive.
            const fs::file_status st = fs::symlink_status(projectDir + "/" + childRel, ec);
            if (ec)
                return Error::make("lstat " + childRel + ": " + ec.message());
            if (fs::is_directory(st)) {
                // This exclusion and that of "project.json" hold at the top only; the same names
                // deeper down are captured.
                if (!(rel.empty() && name == "mesh-tasks"))
                    if (Error e = walk(childRel))
                        return e;
            } else if (fs::is_regular_file(st) && !(rel.empty() && name == "project.json")) {
                Entries.push_back(
                    {mappedPath(childRel), childRel, "", projectDir + "/" + childRel, ""});
            }
        }
        return Error();
    };
    return walk("");
}

std::string readableProjectArchive::mappedPath(const std::string& rel) const
{
    for (const archivePathRule& r : Rules) {
        if (r.From == rel)
            return archiveJoinPath({r.To});
        // The '/' test keeps a rule from matching a longer name: "assets/mesh/m1" takes
        // "assets/mesh/m1/a.vtk" but not "assets/mesh/m10/a.vtk". What follows the slash is kept
        // below the rule's target.
        if (rel.size() > r.From.size() && rel.compare(0, r.From.size(), r.From) == 0 &&
            rel[r.From.size()] == '/')
            return archiveJoinPath({r.To, rel.substr(r.From.size() + 1)});
    }
    return archiveJoinPath({kRecoveryFiles, rel});
}

Result<std::vector<projectArchiveFile>> readableProjectArchive::fileMap() const
{
    // Starts with the manifest's own name, because the exporter writes that member beside the
    // entries. Paths are compared without ASCII case, since "A.txt" and "a.txt" would overwrite
    // each other on a file system that ignores case. Guides take part in this check but are not
    // listed, as they have no restore path.
    std::set<std::string> seen = {lowerASCII(kProjectPackageFile)};
    std::vector<projectArchiveFile> files;
    for (const projectArchiveEntry& e : Entries) {
        if (!seen.insert(lowerASCII(e.Path)).second)
            return {{}, Error::make(kDuplicatePath + e.Path)};
        if (!e.RestorePath.empty())
            files.push_back({e.Path, e.RestorePath});
    }
    return {std::move(files), Error()};
}

// Only plans the archive. The caller then runs captureFiles, adds the runtime members and calls
// addDocumentation and fileMap, in that order. Within the plan the library comes before the
// simulations and these before the jobs, since each group looks up folders that the one before has
// set.
Result<readableProjectArchive>
newReadableProjectArchive(Store& store, const std::vector<Job>& runtimeJobs, const Project& project)
{
    auto* files = dynamic_cast<fileStore*>(&store);
    if (files == nullptr)
        return {{}, Error::make("project export requires filesystem store")};
    readableProjectArchive a;
    a.Root = kProjectPrefix + archiveDisplayName(project.Name.value_or(""), kUnnamedProject);
    const std::string dir = files->projectDir(project.ProjectID);
    std::set<std::string> seen;
    std::map<std::string, std::string> generationDirs;
    const auto library = readJSONFile(dir + "/geometry_manifest.json");
    // A project without a library file is valid, and geometry can still come from the references
    // below. Any other read error ends the export.
    if (library.err && !library.err.is(errNotExist()))
        return {{}, library.err};
    if (const json::Value* items = library.err ? nullptr : library.value.find("items");
        items && items->is_array())
        for (const json::Value& item : items->items())
            a.visitGeometryItem(item, seen, generationDirs);

    const auto folders = subfolders(dir + "/simulations");
    if (folders.err)
        return {{}, folders.err};
    std::vector<SimulationAuthoringState> sims;
    for (const std::string& name : folders.value) {
        auto state = store.GetSimulationAuthoring(project.ProjectID, name);
        if (state.err)
            return {{}, state.err};
        if (state.found)
            sims.push_back(std::move(state.value));
    }
    // The order decides the folder numbers. The ID breaks ties between equal times, so an
    // unchanged project gets the same names on each export.
    std::sort(sims.begin(), sims.end(), [](const auto& x, const auto& y) {
        if (x.Simulation.CreatedAt.instant != y.Simulation.CreatedAt.instant)
            return x.Simulation.CreatedAt.instant < y.Simulation.CreatedAt.instant;
        return x.Simulation.SimulationID < y.Simulation.SimulationID;
    });
    const auto referenceItem = [](const SimulationGeometryReference& ref) {
        geometryItem item;
        item.Name = ref.SourceName;
        item.SourceName = ref.SourceName;
        item.Generation = ref.Generation;
        return item.toJSON();
    };
    for (std::size_t k = 0; k < sims.size(); ++k) {
        const Simulation& sim = sims[k].Simulation;
        const std::string folder =
            archiveJoinPath({kSimulation, archiveObjectDir(k, sim.Name, kSimulation)});
        a.SimulationDirs[sim.SimulationID] = folder;
        const std::string simRel = "simulations/" + sim.SimulationID;
        // Longer than the simulation's own rule below, so the current revision lands in "参数配置"
        // while other revisions stay under "authoring/" in the simulation's folder.
        if (!sim.AuthoringRevision.empty())
            a.addRule(simRel + "/authoring/" + sim.AuthoringRevision,
                      archiveJoinPath({folder, kParameters}));
        a.addRule(simRel, folder);
        if (sim.Geometry)
            a.visitGeometryItem(referenceItem(*sim.Geometry), seen, generationDirs);
        for (const meshGeneration& g : sims[k].Mesh.Generations) {
            // A mesh shared by several simulations is placed under the first one that lists it;
            // the guides of the others link there.
            if (!a.MeshDirs.contains(g.ID)) {
                const std::string meshDir = archiveJoinPath(
                    {folder, kMesh,
                     archiveObjectDir(a.MeshDirs.size(), firstNonBlank({g.Name, g.GeneratedFrom}),
                                      kMesh)});
                a.MeshDirs[g.ID] = meshDir;
                a.addRule("assets/mesh/" + g.ID, meshDir);
            }
            if (g.Geometry)
                a.visitGeometryItem(referenceItem(*g.Geometry), seen, generationDirs);
        }
        // Has to follow the mesh loop, because simulationDetails looks up MeshDirs and
        // generationDirs for its links.
        a.Simulations.push_back({sim.Name.empty() ? kSimulation : sim.Name, folder,
                                 a.simulationDetails(sims[k], folder, generationDirs)});
    }

    auto jobs = store.ListProjectJobs(project.ProjectID);
    if (jobs.err)
        return {{}, jobs.err};
    std::sort(jobs.value.begin(), jobs.value.end(), [](const Job& x, const Job& y) {
        return x.CreatedAt != y.CreatedAt ? x.CreatedAt < y.CreatedAt : x.JobID < y.JobID;
    });
    for (const Job& j : runtimeJobs)
        a.addJob(j);
    for (const Job& j : jobs.value)
        a.addJob(j);

    // General places for what the rules above do not claim, such as a geometry generation that no
    // item names. They can be added last because captureFiles sorts by length.
    for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
             {"geometry_manifest.json", "几何/geometry_manifest.json"},
             {"assets/geometry", "几何/其他保留版本"},
             {"assets/mesh", "共享网格"},
             {".project-preview.png", "工程预览.png"},
             {"params.json", "参数配置/params.json"},
             {"result_control.json", "参数配置/result_control.json"},
             {"mesh_manifest.json", "参数配置/mesh_manifest.json"}})
        a.addRule(from, to);
    return {std::move(a), Error()};
}

Error restoreReadableProjectArchive(const std::string& sourceRoot, const std::string& destRoot,
                                    const std::vector<projectArchiveFile>& files)
{
    // The whole map is checked before the first file moves, so a bad entry leaves both folders
    // untouched. Restore paths that differ only in ASCII case are refused, as the second file
    // could replace the first.
    std::set<std::string> restored;
    for (const projectArchiveFile& f : files)
        if (!isLocalCleanPath(f.Path) || !isLocalCleanPath(f.RestorePath) ||
            !restored.insert(lowerASCII(f.RestorePath)).second)
            return errNotProjectArchive();
    for (const projectArchiveFile& f : files) {
        const std::string target = destRoot + "/" + f.RestorePath;
        std::error_code ec;
        fs::create_directories(fs::path(target).parent_path(), ec);
        if (ec)
            return Error::make("mkdir " + target + ": " + ec.message());
        // A rename needs both roots on one file system. The import meets this by making destRoot
        // inside its work folder. Files that the map does not list, such as the guides, stay
        // behind.
        if (::rename((sourceRoot + "/" + f.Path).c_str(), target.c_str()) != 0)
            return Error::make("move " + f.Path + ": " + std::strerror(errno));
    }
    return Error();
}

} // namespace kor::app
