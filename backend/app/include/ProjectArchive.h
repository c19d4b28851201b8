// The project archive: one ZIP file whose members lie below one readable
// top folder (numbered folders for geometry, simulations, meshes and
// calculations, named in Chinese), with a manifest that maps every member
// back to its place in the project folder. This file holds the manifest,
// the naming and path rules, the layout an export builds, and the checks
// and restore steps that an import runs.
#pragma once

#include "Error.h"
#include "Job.h"
#include "JsonValue.h"
#include "Project.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

class Store;
struct SimulationAuthoringState;

inline constexpr const char* kProjectPackageFile = "ombrelix-project.json";
inline constexpr const char* kProjectPackageFormat = "ombrelix-project";
inline constexpr std::int64_t kProjectPackageVersion = 3;
// The bounds of an extraction: entries, and bytes written by default.
inline constexpr std::int64_t kProjectArchiveMaxEntries = 200000;

// "not an Ombrelix project archive", recognised through any wrapping.
const Error& errNotProjectArchive();

struct projectArchiveFile {
    std::string Path;
    std::string RestorePath;
};

struct ombrelixRuntimePackage {
    std::string Database;
    std::string Project;
};

struct ombrelixProjectPackage {
    std::int64_t WorkspaceVersion = 0;
    std::string Format;
    std::int64_t Version = 0;
    std::string OriginalProjectID;
    std::string Name;
    std::optional<ombrelixRuntimePackage> Runtime;
    std::optional<std::vector<projectArchiveFile>> Files; // absent or null: none

    json::Value toJSON() const;
};

struct projectArchiveEntry {
    std::string Path;
    std::string RestorePath;
    std::string ArtifactID;
    std::string Source;
    std::string Content;
};

struct archivePathRule {
    std::string From;
    std::string To;
};

struct archiveNamedItem {
    std::string Name;
    std::string Dir;
    std::string Details;
};

// The layout of one export, built from the project folder as the store
// holds it; the export drops it when it ends.
class readableProjectArchive {
public:
    std::string Root;
    std::vector<projectArchiveEntry> Entries;
    std::vector<archivePathRule> Rules;
    std::vector<archiveNamedItem> Geometry;
    std::vector<archiveNamedItem> Simulations;
    std::vector<archiveNamedItem> Jobs;
    std::map<std::string, std::string> SimulationDirs;
    std::map<std::string, std::string> JobDirs;
    std::map<std::string, std::string> MeshDirs;
    std::map<std::string, std::string> ArtifactPaths;
    std::map<std::string, std::vector<archiveNamedItem>> JobResources;

    void addJob(const Job& job);
    // Sorts the rules and appends one entry per captured file.
    Error captureFiles(const std::string& projectDir);
    std::string mappedPath(const std::string& rel) const;
    // The manifest's files, or "duplicate readable archive path: %s".
    Result<std::vector<projectArchiveFile>> fileMap() const;

    // Building steps (ProjectArchive.cpp).
    void visitGeometryItem(const json::Value& item, std::set<std::string>& seen,
                           std::map<std::string, std::string>& generationDirs);
    void addRule(std::string from, std::string to);

    // Guides (ProjectArchiveGuides.cpp): one member of generated Markdown,
    // the details texts of the numbered objects, and the simulation,
    // calculation and project guides with the file directory.
    void addReadme(const std::string& folder, const std::string& fileName, std::string_view title,
                   const std::string& body);
    std::string geometryDetails(const std::string& generation, const std::string& folder,
                                const std::string& generationFolder) const;
    std::string simulationDetails(const SimulationAuthoringState& state, const std::string& folder,
                                  const std::map<std::string, std::string>& generationDirs) const;
    std::string calculationDetails(const Job& job) const;
    void addDocumentation(const Project& project);
};

// The layout of the project with its numbered objects and rules.
Result<readableProjectArchive> newReadableProjectArchive(Store& store,
                                                         const std::vector<Job>& runtimeJobs,
                                                         const Project& project);

// Moves the members that files lists from sourceRoot into destRoot's layout.
Error restoreReadableProjectArchive(const std::string& sourceRoot, const std::string& destRoot,
                                    const std::vector<projectArchiveFile>& files);

// Text safe on one Markdown line, and a relative link between readable paths.
std::string archiveMarkdownText(std::string_view text);
std::string archiveMarkdownLink(const std::string& fromFolder, std::string_view text,
                                const std::string& target);

// The parts joined with "/" and cleaned; empty parts drop.
std::string archiveJoinPath(std::initializer_list<std::string_view> parts);

// The folder name of a display name (cleaned, at most 48 code points).
std::string archiveDisplayName(std::string_view name, std::string_view fallback);
std::string archiveObjectDir(std::size_t index, std::string_view name, std::string_view fallback);

// nothing, or "path is required", "path must be absolute", "path must end with .zip".
Error validateArchivePath(std::string_view path);

// Extracts the archive below destination: entries that would leave it, link
// entries and a file name given twice (compared cleaned, in lower case) are
// refused, and so is an archive of more than kProjectArchiveMaxEntries
// entries or one that declares or writes more than maxBytes bytes or than
// the destination's disk has free.
Error unzipProjectPackage(const std::string& archivePath, const std::string& destination,
                          std::int64_t maxBytes);
Result<std::string> locateProjectPackageRoot(const std::string& folder);
Result<ombrelixProjectPackage> readProjectPackage(const std::string& root);

// Removes the import and copy work folders that a process which died (an
// import killed midway) left in the temporary folder.
void removeArchiveWorkFolders();

} // namespace kor::app
