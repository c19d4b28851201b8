// Calculation settings, project files, geometry documents and selections of
// the in-memory store. Parameters and bytes are copied in and out.
#include "FdWrite.h"
#include "JsonResponse.h"
#include "MemoryStore.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kor::app {

namespace {

// Holds a project's editable state: parameters, files, geometry documents and selections, each in
// a map keyed by project id. A file lives in two maps, its description in files and its bytes in
// fileData, and both are changed under the same lock to stay in step. From workspace version 3 on,
// settings and selections at project level are refused with errSelectSimulation(). Saving settings
// also needs the authoring version last read, so that a stale editor cannot overwrite newer work.
constexpr const char* kResultControlFile = "result_control.json";

// Milliseconds since the epoch as decimal text, used as a file's version: 1.5 seconds after the
// epoch gives "1500".
std::string nowMillis()
{
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(nowUTC().time_since_epoch()).count());
}

// The text names the project, and errNotExist() is chained in as the cause.
Error notExist(const std::string& id)
{
    return Error::chain("project " + id + ": " + errNotExist().text(), errNotExist());
}

// A document map's entry, or found false.
Lookup<std::string> entryOf(const std::map<std::string, std::string>& m, const std::string& key)
{
    const auto it = m.find(key);
    return it == m.end() ? Lookup<std::string>{} : Lookup<std::string>{it->second, true, Error()};
}

} // namespace

// Needs mu held. An unknown project gives 0 and so passes every "version 3 or later" check;
// callers that depend on the project being there must test for it separately.
std::int64_t memoryStore::workspaceVersionLocked(const std::string& id) const
{
    const auto it = projects.find(id);
    return it == projects.end() ? 0 : it->second.WorkspaceVersion;
}

// Needs mu held. Keeps names unique in the list: a known name is overwritten in its place, so the
// order of the files stays, and a new one goes to the end.
void memoryStore::putFileEntryLocked(const std::string& id, const ProjectFile& entry)
{
    std::vector<ProjectFile>& list = files[id];
    for (ProjectFile& f : list)
        if (f.Name == entry.Name) {
            f = entry;
            return;
        }
    list.push_back(entry);
}

// Needs mu held. Removes both bytes and description, since either one left alone would give a
// listed file that cannot be read, or the reverse. Absent names are ignored, and find avoids
// creating empty entries for the project.
void memoryStore::removeFileLocked(const std::string& id, const std::string& name)
{
    if (auto it = fileData.find(id); it != fileData.end())
        it->second.erase(name);
    if (auto it = files.find(id); it != files.end())
        std::erase_if(it->second, [&name](const ProjectFile& f) { return f.Name == name; });
}

Lookup<json::Value> memoryStore::GetProjectParams(const std::string& id)
{
    StoreLock lock(mu);
    if (workspaceVersionLocked(id) >= 3)
        return {{}, false, errSelectSimulation()};
    if (!projects.count(id))
        return {};
    const auto it = params.find(id);
    // A project whose parameters were never saved is found with an empty map, not reported as
    // missing.
    return {it == params.end() ? json::Value::map() : cloneParams(it->second), true, Error()};
}

// Project, parameters and result control are read under one lock, so they belong to the same saved
// state. The project's AuthoringVersion, formatted with formatStoreTime, is what
// SaveProjectAuthoring expects back.
Lookup<ProjectAuthoringState> memoryStore::GetProjectAuthoring(const std::string& id)
{
    StoreLock lock(mu);
    const auto project = projects.find(id);
    if (project == projects.end())
        return {};
    if (project->second.WorkspaceVersion >= 3)
        return {{}, false, errSelectSimulation()};
    ProjectAuthoringState state;
    state.Project = project->second;
    const auto p = params.find(id);
    state.Params = p == params.end() ? json::Value::map() : cloneParams(p->second);
    // Without a stored control file, ResultControl stays empty and the lookup still succeeds.
    if (const auto data = fileData.find(id); data != fileData.end())
        state.ResultControl = entryOf(data->second, kResultControlFile).value;
    return {std::move(state), true, Error()};
}

// All checks come before the first write, so a refused save leaves parameters, control file and
// version untouched.
Result<Project> memoryStore::SaveProjectAuthoring(const std::string& id,
                                                  const std::string& expected,
                                                  const json::Value& newParams,
                                                  const std::string& resultControl)
{
    StoreLock lock(mu);
    const auto project = projects.find(id);
    if (project == projects.end())
        return {{}, notExist(id)};
    if (project->second.WorkspaceVersion >= 3)
        return {{}, errSelectSimulation()};
    // If two editors load the same version, the first save moves it on; the second still sends the
    // old text and gets a conflict instead of overwriting the first.
    if (formatStoreTime(project->second.AuthoringVersion) != expected)
        return {{}, errProjectAuthoringVersionConflict()};
    // The definition is compared only with stored parameters, so the first save of a project may
    // set it freely.
    if (const auto stored = params.find(id); stored != params.end())
        if (Error e = checkProjectDefinitionUnchanged(stored->second, newParams))
            return {{}, e};
    params[id] = cloneParams(newParams);
    fileData[id][kResultControlFile] = resultControl;
    ProjectFile entry;
    entry.Name = kResultControlFile;
    entry.Size = static_cast<std::int64_t>(resultControl.size());
    entry.Version = nowMillis();
    // The entry is put in directly because SaveProjectFile would lock mu a second time.
    putFileEntryLocked(id, entry);
    const SysTime now = nowUTC();
    project->second.UpdatedAt = now;
    // The returned project carries this new version, so the caller can save again without
    // reloading.
    project->second.AuthoringVersion = now;
    return {project->second, Error()};
}

Lookup<std::vector<ProjectFile>> memoryStore::ListProjectFiles(const std::string& id)
{
    StoreLock lock(mu);
    if (!projects.count(id))
        return {};
    const auto it = files.find(id);
    return {it == files.end() ? std::vector<ProjectFile>{} : it->second, true, Error()};
}

Lookup<std::string> memoryStore::ReadProjectFile(const std::string& id, const std::string& name)
{
    StoreLock lock(mu);
    const auto data = fileData.find(id);
    // Bytes kept under an id that has no project are treated as not found.
    if (!projects.count(id) || data == fileData.end())
        return {};
    return entryOf(data->second, name);
}

// Gives the file as a descriptor on an anonymous memory copy. The caller owns it and must close
// it; later saves or deletes in the store do not change what it reads.
Lookup<int> memoryStore::OpenProjectFile(const std::string& id, const std::string& name)
{
    // ReadProjectFile locks and returns a copy, so mu is free again while the bytes are written
    // out.
    const auto bytes = ReadProjectFile(id, name);
    if (bytes.err || !bytes.found)
        return {-1, false, bytes.err};
    const int fd = ::memfd_create("project-file", MFD_CLOEXEC);
    if (fd < 0)
        return {-1, false, Error::make(std::string("memfd_create: ") + std::strerror(errno))};
    // Writing leaves the file offset at the end, so it is set back to 0 afterwards; otherwise the
    // caller's first read would meet end of file.
    if (!write_all(fd, bytes.value.data(), bytes.value.size())) {
        ::close(fd);
        return {-1, false,
                Error::make(std::string("write project file copy: ") + std::strerror(errno))};
    }
    ::lseek(fd, 0, SEEK_SET);
    return {fd, true, Error()};
}

Error memoryStore::SaveProjectFile(const std::string& id, const std::string& bytes,
                                   const ProjectFile& file)
{
    StoreLock lock(mu);
    if (isProjectAuthoringFileName(file.Name) && workspaceVersionLocked(id) >= 3)
        return errSelectSimulation();
    ProjectFile entry = file;
    // A version given by the caller is kept; only an empty one is filled with the current time.
    if (entry.Version.empty())
        entry.Version = nowMillis();
    putFileEntryLocked(id, entry);
    fileData[id][file.Name] = bytes;
    // The two companion files belong to the former bytes of this source, so they go when it is
    // replaced. For a source named "a.vtk" these are "a.vtk.vtp" and "a.vtk.kor_mesh.json".
    if (isVTKPreviewSource(file.Name)) {
        removeFileLocked(id, file.Name + ".vtp");
        removeFileLocked(id, file.Name + ".kor_mesh.json");
    }
    return Error();
}

Result<std::int64_t> memoryStore::SaveProjectFileReader(const std::string& id, Reader& stream,
                                                        const ProjectFile& file)
{
    // Read in full before SaveProjectFile takes the lock, so a failed stream leaves the stored
    // file as it was.
    const auto bytes = readAll(stream);
    if (bytes.err)
        return {0, bytes.err};
    ProjectFile entry = file;
    // The size comes from the bytes actually read and replaces whatever the caller put in
    // file.Size.
    entry.Size = static_cast<std::int64_t>(bytes.value.size());
    if (Error e = SaveProjectFile(id, bytes.value, entry))
        return {0, e};
    return {entry.Size, Error()};
}

Error memoryStore::DeleteProjectFile(const std::string& id, const std::string& name)
{
    StoreLock lock(mu);
    // Deleting from an unknown project succeeds, just as deleting an absent file does.
    if (!projects.count(id))
        return Error();
    removeFileLocked(id, name);
    if (isVTKPreviewSource(name)) {
        removeFileLocked(id, name + ".vtp");
        removeFileLocked(id, name + ".kor_mesh.json");
    }
    return Error();
}

Error memoryStore::SaveProjectGeometryInfo(const std::string& id, const std::string& bytes)
{
    StoreLock lock(mu);
    // For an unknown project nothing is stored and the call still succeeds, so success alone does
    // not prove that the document was kept. SaveProjectCadStructure behaves the same way.
    if (projects.count(id))
        geometryInfo[id] = bytes;
    return Error();
}

Lookup<std::string> memoryStore::ReadProjectGeometryInfo(const std::string& id)
{
    StoreLock lock(mu);
    return projects.count(id) ? entryOf(geometryInfo, id) : Lookup<std::string>{};
}

Error memoryStore::DeleteProjectGeometryInfo(const std::string& id)
{
    StoreLock lock(mu);
    geometryInfo.erase(id);
    return Error();
}

Error memoryStore::SaveProjectCadStructure(const std::string& id, const std::string& bytes)
{
    StoreLock lock(mu);
    if (projects.count(id))
        cadStructure[id] = bytes;
    return Error();
}

Lookup<std::string> memoryStore::ReadProjectCadStructure(const std::string& id)
{
    StoreLock lock(mu);
    return projects.count(id) ? entryOf(cadStructure, id) : Lookup<std::string>{};
}

Error memoryStore::DeleteProjectCadStructure(const std::string& id)
{
    StoreLock lock(mu);
    cadStructure.erase(id);
    return Error();
}

Lookup<solverinput::SelectionCatalog> memoryStore::GetProjectSelections(const std::string& id)
{
    StoreLock lock(mu);
    if (!projects.count(id))
        return {};
    const auto it = selections.find(id);
    // Until a catalog has been saved the default one is returned, but it is not stored by reading
    // it.
    return {it == selections.end() ? solverinput::defaultSelectionCatalog() : it->second, true,
            Error()};
}

Error memoryStore::SaveProjectSelections(const std::string& id,
                                         const solverinput::SelectionCatalog& catalog)
{
    StoreLock lock(mu);
    // An unknown project counts as version 0 and is let through; GetProjectSelections reports such
    // a catalog as not found as long as the project does not exist.
    if (workspaceVersionLocked(id) >= 3)
        return errSelectSimulation();
    selections[id] = catalog;
    return Error();
}

} // namespace kor::app
