// The project store in memory, used when no projects root is configured:
// maps under one lock, records and documents copied in and out, so no
// caller shares memory with the store. Ids are used as given (nothing
// becomes a path) and nothing survives the process.
#pragma once

#include "Store.h"
#include "StoreFiles.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kor::app {

// Implements Store over ordered maps that are tied together only by equal keys. A record, its file
// entries and its bytes sit in separate maps, so a change that touches several of them has to stay
// under one hold of mu, or another thread can see half of it. The helpers whose names end in
// Locked carry the steps that public methods share and leave the locking to their caller. Nothing
// cascades from one map to another: whatever belongs to a removed id has to be erased map by map.
class memoryStore final : public Store {
public:
    // `clock` dates the expiry of jobs and mesh tasks.
    explicit memoryStore(StoreClock clock = nowUTC) : clock_(std::move(clock)) {}

    Error CreateProject(Project project) override;
    Result<std::vector<Project>> ListProjects() override;
    Lookup<Project> GetProject(const std::string& id) override;
    Found ProjectExists(const std::string& id) override;
    Lookup<Project> RenameProject(const std::string& id, const std::string& name) override;
    // Erasing the entry in projects frees nothing else. Other data of the project is found in
    // three ways: under the plain project id, under joined keys that begin with the id and "/",
    // and through the ProjectID field of a job. A prefix search must include the slash: "p1/"
    // matches "p1/s1" only, while "p1" would also match "p10/s1" of another project.
    Found DeleteProject(const std::string& id) override;
    Error SaveProjectPreview(const std::string& id, const std::string& image) override;
    Lookup<std::string> ReadProjectPreview(const std::string& id) override;

    Error CreateJob(const Job& job) override;
    Error UpdateJob(const Job& job) override;
    Lookup<Job> GetJob(const std::string& jobID) override;
    Found DeleteJob(const std::string& jobID) override;
    Result<std::vector<Job>> ListJobs() override;
    Lookup<std::vector<Job>> ListProjectJobs(const std::string& projectID) override;
    Result<std::int64_t> CountProjectJobs(const std::string& projectID) override;
    Lookup<std::string> JobWorkDir(const std::string& jobID) override;
    Error CreateMeshTask(const MeshTask& task) override;
    Error UpdateMeshTask(const MeshTask& task) override;
    Lookup<MeshTask> GetMeshTask(const std::string& taskID) override;
    // The result tells "not written" (false) apart from a failure (the error). The comparison with
    // expected and the write belong under one hold of mu; if it were released between them, two
    // callers expecting the same status could both pass the comparison and the later one would
    // overwrite the earlier.
    Result<bool> UpdateMeshTaskIfStatus(const MeshTask& task, const std::string& expected) override;
    Lookup<std::vector<MeshTask>> ListProjectMeshTasks(const std::string& projectID) override;
    Result<std::int64_t> CleanupExpiredJobs(int retentionDays) override;
    Result<std::int64_t> CleanupExpiredMeshTasks(int retentionDays) override;
    Result<std::int64_t> CleanupOrphanBlobs() override;
    Result<std::int64_t> CleanupOldGenerations(int keep) override;

    Lookup<json::Value> GetProjectParams(const std::string& id) override;
    Lookup<ProjectAuthoringState> GetProjectAuthoring(const std::string& id) override;
    Result<Project> SaveProjectAuthoring(const std::string& id, const std::string& expected,
                                         const json::Value& params,
                                         const std::string& resultControl) override;

    Lookup<std::vector<ProjectFile>> ListProjectFiles(const std::string& id) override;
    Lookup<std::string> ReadProjectFile(const std::string& id, const std::string& name) override;
    Lookup<int> OpenProjectFile(const std::string& id, const std::string& name) override;
    Error SaveProjectFile(const std::string& id, const std::string& bytes,
                          const ProjectFile& file) override;
    // Reads from the caller's stream, which moves forward as it is read, so a failed save cannot
    // simply be repeated with the same Reader. The bytes kept end up in a std::string, so
    // streaming does not lower the memory that a stored file takes here.
    Result<std::int64_t> SaveProjectFileReader(const std::string& id, Reader& stream,
                                               const ProjectFile& file) override;
    Error DeleteProjectFile(const std::string& id, const std::string& name) override;
    Error SaveProjectGeometryInfo(const std::string& id, const std::string& bytes) override;
    Lookup<std::string> ReadProjectGeometryInfo(const std::string& id) override;
    Error DeleteProjectGeometryInfo(const std::string& id) override;
    Error SaveProjectCadStructure(const std::string& id, const std::string& bytes) override;
    Lookup<std::string> ReadProjectCadStructure(const std::string& id) override;
    Error DeleteProjectCadStructure(const std::string& id) override;

    Result<GenerationSave> SaveNextGenerationAsset(const std::string& projectID,
                                                   const std::string& kind, const std::string& name,
                                                   bool derived, const std::string& bytes) override;
    Result<GenerationSave> SaveNextGenerationAssetReader(const std::string& projectID,
                                                         const std::string& kind,
                                                         const std::string& name, Reader& stream,
                                                         bool derived) override;
    Result<std::string> SaveGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID, const std::string& name,
                                           const std::string& bytes, bool derived) override;
    Lookup<std::string> ReadGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID,
                                           const std::string& name) override;
    Error RemoveGenerationDir(const std::string& projectID, const std::string& kind,
                              const std::string& generationID) override;

    Error SaveProjectCatalog(const std::string& projectID, const std::string& kind,
                             const std::string& bytes) override;
    Lookup<std::string> ReadProjectCatalog(const std::string& projectID,
                                           const std::string& kind) override;
    Error DeleteProjectCatalog(const std::string& projectID, const std::string& kind) override;
    Error SaveCacheFile(const std::string& ns, const std::string& key, const std::string& suffix,
                        const std::string& bytes) override;
    Lookup<std::string> ReadCacheFile(const std::string& ns, const std::string& key,
                                      const std::string& suffix) override;
    // The return type needs its app:: qualifier: inside the class the plain name StorageUsage
    // finds this member function, which hides the type of the same name.
    Result<app::StorageUsage> StorageUsage() override;
    Result<CacheClearResult> ClearCache() override;

    Error CreateSimulation(const Simulation& sim, const json::Value& params,
                           const std::string& resultControl,
                           const std::vector<meshGeneration>& generations) override;
    Lookup<std::vector<Simulation>> ListSimulations(const std::string& projectID) override;
    Lookup<SimulationAuthoringState>
    GetSimulationAuthoring(const std::string& projectID, const std::string& simulationID) override;
    Result<Simulation>
    SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                            const std::string& expected, const json::Value& params,
                            const std::string& resultControl,
                            const std::vector<SimulationAuthoringExtras>& extras) override;
    // action is the caller's code. Keep in mind that std::mutex is not recursive: if action runs
    // while mu is held, a call from it to a method of this store that locks mu blocks its own
    // thread for good.
    Error WithSimulationVersion(const std::string& projectID, const std::string& simulationID,
                                const std::string& expected,
                                const std::function<Error()>& action) override;
    // expected is optional here, unlike in the neighbouring methods: std::nullopt means that no
    // version was given, which is a different value from an empty string.
    Result<SimulationAuthoringState> updateSimulation(const std::string& projectID,
                                                      const std::string& simulationID,
                                                      const std::optional<std::string>& expected,
                                                      const SimulationChange& change) override;
    Result<Simulation> RenameSimulation(const std::string& projectID,
                                        const std::string& simulationID,
                                        const std::string& expected,
                                        const std::string& name) override;
    Error DeleteSimulation(const std::string& projectID, const std::string& simulationID,
                           const std::string& expected) override;
    Result<SimulationAuthoringState> CopySimulation(const std::string& projectID,
                                                    const std::string& simulationID,
                                                    const std::string& expected,
                                                    const std::string& name) override;

    Error MigrateSimulationWorkspace(const std::string& projectID) override;

    Lookup<solverinput::SelectionCatalog> GetProjectSelections(const std::string& id) override;
    Error SaveProjectSelections(const std::string& id,
                                const solverinput::SelectionCatalog& catalog) override;

    Result<MetadataRebuildReport> RebuildMetadata() override;
    Error Close() override;

protected:
    // Differs from the public ReadGenerationFile by the case of its first letter and by being
    // const. As mu is not mutable, a const method cannot lock it, so a caller that shares the
    // store between threads must already hold mu.
    Lookup<std::string> readGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID,
                                           const std::string& name) const override;

private:
    // Passed in so that expiry can be computed against a supplied time instead of the real one;
    // the maps below all start empty.
    StoreClock clock_;
    // The workspace version of a project, 0 for an unknown one.
    std::int64_t workspaceVersionLocked(const std::string& id) const;
    // Puts a file entry in place of one of the same name, or appends it.
    void putFileEntryLocked(const std::string& id, const ProjectFile& entry);
    // Returns nothing, so a caller that must report whether the file existed has to look it up
    // first, under the same hold of mu.
    void removeFileLocked(const std::string& id, const std::string& name);
    // Takes no derived flag, although SaveGenerationFile does, so what is stored through this
    // helper cannot depend on that flag.
    Result<std::string> saveGenerationFileLocked(const std::string& projectID,
                                                 const std::string& kind,
                                                 const std::string& generationID,
                                                 const std::string& name, const std::string& bytes);
    // The set is a copy made at the time of the call. It stays valid for deciding what to remove
    // only while mu is held; once released, another thread may start using a generation that the
    // set lacks.
    std::set<std::string> generationsInUseLocked(const std::string& projectID,
                                                 const std::string& kind) const;
    app::StorageUsage storageUsageLocked() const;

    // Keys in braces are joined with "/".
    std::map<std::string, SimulationAuthoringState> simulations; // {project}/{simulation}
    // The outer key names one generation, such as "p1/k1/g1", and the inner map leads from file
    // name to bytes, so erasing one outer entry drops all files of that generation together. Keys
    // stay distinct only while the joined parts hold no "/" themselves.
    std::map<std::string, std::map<std::string, std::string>>
        generationFiles; // {project}/{kind}/{generation}
    // Guards every map of the class, including simulations and generationFiles declared above it.
    // It is neither recursive nor mutable: a Locked helper must not lock it again, and the const
    // ones could not even compile if they tried.
    std::mutex mu;
    // Iteration follows the ids, not the time of creation: a project "b" created before "a" still
    // comes after it. A listing in another order needs a sort of its own.
    std::map<std::string, Project> projects;
    // No map leads from a project to its jobs; the link is the ProjectID field in each Job, so
    // finding a project's jobs means looking through the records.
    std::map<std::string, Job> jobs;
    std::map<std::string, MeshTask> meshTasks;
    // Several methods have a parameter that is also called params and hides this map; inside them
    // it must be written this->params.
    std::map<std::string, json::Value> params;
    std::map<std::string, solverinput::SelectionCatalog> selections;
    // A vector keeps the order in which names first arrived: with entries a and b, saving a again
    // replaces it in first place, and a new c goes to the end. The bytes are in fileData, so entry
    // and bytes must be added and removed together.
    std::map<std::string, std::vector<ProjectFile>> files;
    std::map<std::string, std::map<std::string, std::string>> fileData;
    std::map<std::string, std::string> geometryInfo;
    std::map<std::string, std::string> cadStructure;
    std::map<std::string, std::string> previews;
    std::map<std::string, std::map<std::string, std::string>> catalogs; // project, then kind
    // Held apart from generationFiles, so removing a generation need not lower it. A number taken
    // from the count of generations could repeat: with 1, 2 and 3 saved and 1 removed, count plus
    // one gives 3, which is still taken. An absent key read through operator[] starts at 0.
    std::map<std::string, std::int64_t> genSeq;                         // {project}/{kind}
    // Only the namespace is set off by a separator; name and extension are run together, so
    // namespace "n", key "a" and suffix ".vtp" give "n/a.vtp".
    std::map<std::string, std::string> cacheFiles; // {namespace}/{name}{extension}
};

} // namespace kor::app
