// The simulation workspace route through the real program: legacy projects
// (workspace version 0, their authoring documents as project files) are
// written into the projects root by the test, opened once to migrate them,
// opened again to see that nothing changes, and left as a crash after the
// migration's backup leaves them to see that the next open resumes.
#include "JsonText.h"
#include "Sha256.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace kor::app::program_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

// The UTF-8 byte order mark. It goes in front of one legacy params.json, which must still be
// readable as JSON.
constexpr const char* kBOM = "\xEF\xBB\xBF";
constexpr const char* kParams2D = R"({"model":{"problem_type":"es","dimension":2},"materials":[]})";
// The files that must be gone from a project folder after migration. The first test also looks for
// each of them in the backup, so a name added here has to be added to that test's documents too.
constexpr const char* kLegacyFiles[] = {
    "params.json",     "result_control.json",          "mesh_manifest.json",
    "selections.json", "generated_mesh.settings.json", "domain_ids.json",
    "facet_refs.json"};

// Creates missing parent folders, so a name may contain subfolders, and replaces an existing file.
// Binary mode keeps the bytes as given, and the stream is closed before the function returns.
void write_file(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Follows the keys one level at a time and gives null as soon as one is missing or the value is
// not an object. The pointer leads into v, so v must outlive it.
const kor::json::Value* at(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* p = &v;
    for (const char* key : path)
        p = p && p->is_object() ? p->find(key) : nullptr;
    return p;
}

// A string comes back without quotes, anything else as JSON text, so the number 3 and the string
// "3" both read as "3". Where the type matters, the tests search the JSON text instead.
std::string text(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* p = at(v, path);
    if (p == nullptr)
        return "<absent>";
    return p->is_string() ? p->text() : kor::json::to_string(*p);
}

// Broken JSON becomes an empty value, in which text() finds "<absent>", so the failure appears at
// the comparison that follows.
kor::json::Value parse(const std::string& body)
{
    auto doc = kor::json::parse(body);
    return doc.err ? kor::json::Value() : std::move(doc.value);
}

struct WorkspaceRoute : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    // The program is not started here: each test first writes its projects and then calls start().
    void SetUp() override { fs::create_directories(root); }
    // Starts the program on the projects the test wrote.
    void start()
    {
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        const int port = program->wait_for_port();
        // An EXPECT and not an ASSERT, so the function goes on after a failure; the requests that
        // follow then fail as well, with the log already printed.
        EXPECT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // More than a read: the first call on a legacy project carries out its migration. Status -1
    // stands for no answer at all.
    Answer open(const std::string& project)
    {
        const auto r = http->Get("/api/projects/" + project + "/workspace");
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    std::string folder(const std::string& project) const { return root + "/" + project; }
    // A legacy project: its record (workspace version 0) and documents.
    void legacy(const std::string& id, const std::map<std::string, std::string>& documents)
    {
        // The record has no workspace_version member, which marks the project as legacy. The id is
        // pasted in without escaping and is also the folder's name.
        write_file(
            folder(id) + "/project.json",
            R"({"project_id":")" + id +
                R"(","name":"Old","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z",)"
                R"("authoring_version":"2024-05-01T10:00:00Z","job_count":0})");
        // Names are relative to the project folder, so an entry such as
        // "authoring-v2-backup/params.json" also plants a backup.
        for (const auto& [name, bytes] : documents)
            write_file(folder(id) + "/" + name, bytes);
    }
};

// A legacy project with an uploaded active mesh, a job without simulation
// and every kind of legacy document: the first open migrates it, the second
// changes nothing.
TEST_F(WorkspaceRoute, LegacyProjectMigratesOnFirstOpenAndStaysOnTheSecond)
{
    const std::string mesh =
        read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/capacitor.prbmsh");
    // Hash and size are computed from the bytes that are written below, so the manifest agrees
    // with the file even if the test mesh is replaced.
    const std::string sha = kor::Sha256::hex_of(mesh);
    const std::string manifest =
        R"({"version":2,"active":"m-000001","source_kind":"upload","active_mesh_file":"capacitor.prbmsh",)"
        R"("generations":[{"id":"m-000001","name":"capacitor.prbmsh","source_kind":"upload","files":[)"
        R"({"name":"capacitor.prbmsh","sha256":")" +
        sha + R"(","size":)" + std::to_string(mesh.size()) + "}]}]}";
    // One document for each name in kLegacyFiles, since the loop over the backup expects them all.
    // params.json carries the byte order mark.
    legacy("legacy-a", {{"params.json", std::string(kBOM) + kParams2D},
                        {"result_control.json", R"({"schema_version":2,"requests":[]})"},
                        {"mesh_manifest.json", manifest},
                        {"selections.json", R"({"schema_version":1,"items":[]})"},
                        {"generated_mesh.settings.json", R"({"size":1})"},
                        {"domain_ids.json", "{}"},
                        {"facet_refs.json", "{}"}});
    write_file(folder("legacy-a") + "/assets/mesh/m-000001/capacitor.prbmsh", mesh);
    // The job names no simulation; the migration has to attach it to the one it creates.
    write_file(
        folder("legacy-a") + "/jobs/job-old/job.json",
        R"({"job_id":"job-old","name":"old","status":"FAILED","created_at":"2024-05-01T10:00:00Z",)"
        R"("finished_at":"2024-05-01T10:01:00Z","project_id":"legacy-a"})");
    start();

    const Answer first = open("legacy-a");
    ASSERT_EQ(first.first, 200) << first.second;
    const kor::json::Value w = parse(first.second);
    EXPECT_EQ(text(w, {"project", "workspace_version"}), "3");
    EXPECT_EQ(text(w, {"geometry"}), R"({"active_id":"","items":[],"version":3})");
    const kor::json::Value* sims = at(w, {"simulations"});
    // The size is checked before the element is taken, and the ASSERT stops the test here if there
    // is not exactly one simulation.
    ASSERT_TRUE(sims && sims->is_array() && sims->items().size() == 1) << first.second;
    const kor::json::Value& sim = sims->items()[0];
    // The id is new with each run, so it is read once and then looked for in the migration record,
    // the job and the authoring address.
    const std::string simID = text(sim, {"simulation_id"});
    EXPECT_EQ(text(sim, {"name"}), "仿真 1");
    EXPECT_EQ(text(sim, {"source_kind"}), "imported");
    // Type and dimension come from the model in params.json, which shows that the byte order mark
    // did not stop the parsing.
    EXPECT_EQ(text(sim, {"problem_type"}), "es");
    EXPECT_EQ(text(sim, {"dimension"}), "2");
    // The simulation carries the old project's time and not the moment of the migration.
    EXPECT_EQ(text(sim, {"created_at"}), "2024-05-01T10:00:00Z");

    // The legacy files left the project folder for the backup and the simulation.
    const std::string backup = folder("legacy-a") + "/authoring-v2-backup";
    for (const char* name : kLegacyFiles) {
        EXPECT_FALSE(fs::exists(folder("legacy-a") + "/" + name)) << name;
        EXPECT_TRUE(fs::exists(backup + "/" + name)) << name;
        // The mask keeps the permission bits alone, which must be exactly read and write for the
        // owner, with nothing for group or others.
        EXPECT_EQ(fs::status(backup + "/" + name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
    EXPECT_EQ(text(parse(read_all(backup + "/migration.json")), {"simulation_id"}), simID);
    // The backup holds the original bytes, byte order mark included, and not a rewritten form of
    // the JSON.
    EXPECT_EQ(read_all(backup + "/params.json"), std::string(kBOM) + kParams2D);
    EXPECT_EQ(
        text(parse(read_all(folder("legacy-a") + "/jobs/job-old/job.json")), {"simulation_id"}),
        simID);

    const auto authoring = http->Get("/api/projects/legacy-a/simulations/" + simID + "/authoring");
    ASSERT_TRUE(authoring);
    ASSERT_EQ(authoring->status, 200) << authoring->body;
    const kor::json::Value a = parse(authoring->body);
    EXPECT_EQ(text(a, {"params", "model", "problem_type"}), "es");
    // The former generated_mesh.settings.json, now served as part of the simulation's authoring
    // document.
    EXPECT_EQ(text(a, {"mesh_settings"}), R"({"size":1})");
    const std::string migrated = text(a, {"mesh", "generations"});
    // The migration adds mesh_info.json to the generation's file list and marks it as derived. The
    // old manifest listed the uploaded mesh alone.
    EXPECT_NE(migrated.find(R"({"derived":true,"name":"mesh_info.json")"), std::string::npos)
        << migrated;
    const std::string info = read_all(folder("legacy-a") + "/assets/mesh/m-000001/mesh_info.json");
    EXPECT_NE(info.find("capacitor.prbmsh"), std::string::npos) << info;

    // A second open answers the same simulation and version, and a legacy
    // file put back is removed again.
    write_file(folder("legacy-a") + "/params.json", kParams2D);
    const Answer second = open("legacy-a");
    ASSERT_EQ(second.first, 200) << second.second;
    const kor::json::Value w2 = parse(second.second);
    // The whole list is compared as text, so a new id or any changed field would show.
    EXPECT_EQ(text(w2, {"simulations"}), text(w, {"simulations"}));
    EXPECT_EQ(text(w2, {"project", "workspace_version"}), "3");
    EXPECT_FALSE(fs::exists(folder("legacy-a") + "/params.json"));
    EXPECT_EQ(text(parse(read_all(backup + "/migration.json")), {"simulation_id"}), simID);
}

// A crash after the backup was renamed into place leaves the record, the
// backup and some legacy files: the next open reads the backup and keeps
// the recorded simulation id.
TEST_F(WorkspaceRoute, CrashAfterTheBackupResumesFromIt)
{
    // The result control stands for a file that the crash left behind. params.json is missing from
    // the project folder and exists in the backup alone.
    legacy("legacy-r", {{"result_control.json", R"({"schema_version":2,"requests":[]})"}});
    const std::string backup = folder("legacy-r") + "/authoring-v2-backup";
    write_file(backup + "/params.json", kParams2D);
    write_file(backup + "/result_control.json", R"({"schema_version":2,"requests":[]})");
    // The id chosen before the crash. Resuming must use it again, because other files may already
    // refer to it.
    write_file(backup + "/migration.json", R"({"simulation_id":"sim-recorded"})");
    start();

    const Answer resumed = open("legacy-r");
    ASSERT_EQ(resumed.first, 200) << resumed.second;
    const kor::json::Value w = parse(resumed.second);
    const kor::json::Value* sims = at(w, {"simulations"});
    ASSERT_TRUE(sims && sims->items().size() == 1) << resumed.second;
    EXPECT_EQ(text(sims->items()[0], {"simulation_id"}), "sim-recorded");
    // Only the backup's params.json names this type, so the value shows that the definition was
    // read from there.
    EXPECT_EQ(text(sims->items()[0], {"problem_type"}), "es");
    // The resumed run also finishes the clearing that the crash interrupted.
    EXPECT_FALSE(fs::exists(folder("legacy-r") + "/result_control.json"));
    // Opening once more gives the same body byte for byte, so the resumed migration is complete
    // and does not run again.
    EXPECT_EQ(open("legacy-r").second, resumed.second);
}

// A legacy CAD-bound project with a generated mesh: its direct scopes, also
// the result control's, take the regions of the mesh's binding.
TEST_F(WorkspaceRoute, LegacyCADBoundScopesTakeTheActiveMeshRegions)
{
    const std::string mesh =
        read_all(std::string(OMBRELIX_APP_TEST_DATA) + "/meshes/capacitor.prbmsh");
    // The binding translates CAD tags to mesh regions: domain 1 becomes 1, boundary 4 becomes 3
    // and boundary 5 becomes 1. Domain 1 and boundary 5 share the region number 1, so the entity
    // level has to be part of the lookup.
    const std::string binding =
        R"({"schema_version":1,"mode":"cad_bound","geometry_generation_id":"g-000001","mesh_generation_id":"m-000001",)"
        R"("model_dimension":2,"topology_hash":"t","mesh_hash":"h","driver":"gmsh","entries":[)"
        R"({"entity_level":"domain","source_tag":1,"physical_tag":1,"solver_tag":1},)"
        R"({"entity_level":"boundary","source_tag":4,"physical_tag":3,"solver_tag":3},)"
        R"({"entity_level":"boundary","source_tag":5,"physical_tag":1,"solver_tag":1}]})";
    // The generation lists both the mesh and its binding with hash and size, each computed from
    // the text that is written to the folder below.
    const std::string manifest =
        R"({"version":2,"active":"m-000001","source_kind":"generated","active_mesh_file":"capacitor.prbmsh",)"
        R"("mesh_binding_file":"mesh_binding.json","generations":[{"id":"m-000001","name":"gen","source_kind":"generated",)"
        R"("mesh_binding_file":"mesh_binding.json","files":[{"name":"capacitor.prbmsh","sha256":")" +
        kor::Sha256::hex_of(mesh) + R"(","size":)" + std::to_string(mesh.size()) +
        R"(},{"name":"mesh_binding.json",)"
        R"("sha256":")" +
        kor::Sha256::hex_of(binding) + R"(","size":)" + std::to_string(binding.size()) + "}]}]}";
    // One material on domain 1 and one boundary condition on boundaries 4 and 5, all by
    // source_tag, the form that the migration has to replace.
    const std::string params =
        R"({"mode":"cad_bound","model":{"problem_type":"es","dimension":2},"materials":[],"assignments":{)"
        R"("materials":[{"id":"m1","scope":{"kind":"direct","members":[{"source_tag":1}]}}],)"
        R"("boundaries":[{"id":"b1","scope":{"kind":"direct","members":[{"source_tag":4},{"source_tag":5}]}}]}})";
    legacy(
        "legacy-cad",
        {{"params.json", params},
         {"result_control.json",
          R"({"schema_version":2,"requests":[{"id":"r1","kind":"field","quantity":"Potential",)"
          R"("target":{"kind":"scope","scope":{"kind":"direct","members":[{"source_tag":1}]}}}]})"},
         {"mesh_manifest.json", manifest}});
    write_file(folder("legacy-cad") + "/assets/mesh/m-000001/capacitor.prbmsh", mesh);
    write_file(folder("legacy-cad") + "/assets/mesh/m-000001/mesh_binding.json", binding);
    start();

    const Answer first = open("legacy-cad");
    ASSERT_EQ(first.first, 200) << first.second;
    const kor::json::Value w = parse(first.second);
    const kor::json::Value* sims = at(w, {"simulations"});
    ASSERT_TRUE(sims && sims->items().size() == 1) << first.second;
    const std::string simID = text(sims->items()[0], {"simulation_id"});
    const auto authoring =
        http->Get("/api/projects/legacy-cad/simulations/" + simID + "/authoring");
    ASSERT_TRUE(authoring);
    // The backend's log is printed with the body, because the reason for a failed conversion may
    // stand there.
    ASSERT_EQ(authoring->status, 200) << authoring->body << read_all(dir.path() + "/backend.log");
    const kor::json::Value a = parse(authoring->body);
    // The mode changes with the scopes: they now name regions of a mesh and no longer CAD
    // entities.
    EXPECT_EQ(text(a, {"params", "mode"}), "mesh_bound");
    const kor::json::Value* assignments = at(a, {"params", "assignments"});
    ASSERT_NE(assignments, nullptr) << authoring->body;
    // The scope also gains the id of the mesh generation, since a region number has a meaning only
    // within its own mesh.
    EXPECT_EQ(kor::json::to_string(*at(assignments->find("materials")->items().at(0), {"scope"})),
              R"({"kind":"direct","members":[{"region_tag":1}],"mesh_generation_id":"m-000001"})");
    // Members 4 and 5 become 3 and 1 in that order: they are translated one by one and not sorted.
    EXPECT_EQ(
        kor::json::to_string(*at(assignments->find("boundaries")->items().at(0), {"scope"})),
        R"({"kind":"direct","members":[{"region_tag":3},{"region_tag":1}],"mesh_generation_id":"m-000001"})");
    // The scope inside a result request is translated in the same way, while the fields around it
    // stay as they were.
    EXPECT_EQ(
        text(a, {"result_control", "requests"}),
        R"([{"id":"r1","kind":"field","quantity":"Potential","target":{"kind":"scope","scope":{"kind":"direct",)"
        R"("members":[{"region_tag":1}],"mesh_generation_id":"m-000001"}}}])");
    // The backup keeps the legacy documents as they were.
    EXPECT_EQ(read_all(folder("legacy-cad") + "/authoring-v2-backup/params.json"), params);
    EXPECT_EQ(open("legacy-cad").second, first.second);
}

// Projects that the migration refuses or migrates without a simulation, and
// the selections of a migrated simulation adopted as its generation's regions.
TEST_F(WorkspaceRoute, RefusalsAndProjectsWithoutSimulation)
{
    // A ready geometry item that is also the active one; the two geometry projects below must get
    // a simulation built on its generation.
    const std::string geometry =
        R"({"version":3,"active_id":"geo-1","items":[{"id":"geo-1","name":"part","status":"ready",)"
        R"("source_name":"part.step","generation":"g-000001","files":[]}]})";
    struct Case {
        const char* id;
        std::map<std::string, std::string> documents;
        int status;
        std::string error; // "" for a 200
    };
    const std::string open409 = "open simulation workspace: ";
    // Params that are empty, an empty object or missing mean that there is nothing to simulate,
    // and the open succeeds. Once params.json has content, it needs a model with a whole
    // dimension: the text "3" is accepted, while 2.5, "two" and a missing value are refused.
    const std::vector<Case> cases = {
        {"empty-params", {{"params.json", ""}, {"selections.json", "{}"}}, 200, ""},
        {"empty-object", {{"params.json", "{}"}}, 200, ""},
        {"no-params", {{"domain_ids.json", "{}"}}, 200, ""},
        {"text-dimension",
         {{"params.json", R"({"model":{"problem_type":"es","dimension":"3"}})"}},
         200,
         ""},
        {"fraction",
         {{"params.json", R"({"model":{"problem_type":"es","dimension":2.5}})"}},
         409,
         open409 + "legacy project has invalid dimension"},
        {"letters",
         {{"params.json", R"({"model":{"problem_type":"es","dimension":"two"}})"}},
         409,
         open409 + "legacy project has invalid dimension"},
        {"no-dimension",
         {{"params.json", R"({"model":{"problem_type":"es"}})"}},
         409,
         open409 + "legacy project has invalid dimension"},
        {"no-model",
         {{"params.json", R"({"materials":[]})"}},
         409,
         open409 + "legacy project has no simulation definition"},
        {"backup-no-record",
         {{"params.json", kParams2D}, {"authoring-v2-backup/params.json", kParams2D}},
         409,
         open409 + "migration backup exists without its record"},
        {"cad-bound-no-mesh",
         {{"params.json",
           R"({"mode":"cad_bound","model":{"problem_type":"es","dimension":2},"assignments":{)"
           R"("boundaries":[{"id":"b1","scope":{"kind":"direct","members":[{"source_tag":4}]}}]}})"}},
         409,
         open409 + "migrate legacy CAD authoring: boundaries/b1/scope: legacy CAD scope requires "
                   "its active CAD "
                   "mesh binding"},
        {"geometry", {{"params.json", kParams2D}, {"geometry_manifest.json", geometry}}, 200, ""},
        {"geometry-selections",
         {{"params.json", kParams2D},
          {"geometry_manifest.json", geometry},
          {"selections.json",
           R"({"schema_version":1,"geometry_generation_id":"g-000001","model_dimension":2,)"
           R"("items":[{"id":"s1","name":"plate","entity_level":"domain","members":[{"source_tag":1}]}]})"}},
         200,
         ""},
    };
    // All projects are written before the single start, so one program serves every case, and a
    // refused project must not disturb the ones after it.
    for (const Case& c : cases)
        legacy(c.id, c.documents);
    legacy("meshing", {{"params.json", kParams2D}});
    start();
    for (const Case& c : cases) {
        const Answer a = open(c.id);
        EXPECT_EQ(a.first, c.status) << c.id << ": " << a.second;
        if (!c.error.empty()) {
            // The whole message is compared, prefix and reason, so a project refused for a
            // different reason fails the case.
            EXPECT_EQ(text(parse(a.second), {"error"}), c.error) << c.id;
            continue;
        }
        const kor::json::Value w = parse(a.second);
        EXPECT_EQ(text(w, {"project", "workspace_version"}), "3") << c.id;
        const std::string sims = text(w, {"simulations"});
        // rfind from position 0 tests for a prefix, so this branch takes both "geometry" and
        // "geometry-selections".
        if (std::string(c.id).rfind("geometry", 0) == 0) {
            EXPECT_NE(sims.find(R"("source_kind":"geometry")"), std::string::npos) << sims;
            EXPECT_NE(sims.find(R"("generation":"g-000001")"), std::string::npos) << sims;
            EXPECT_EQ(text(w, {"geometry", "active_id"}), "geo-1");
            // The migrated selections become the generation's region document.
            const std::string regions =
                folder(c.id) + "/assets/geometry/g-000001/geometry_regions.json";
            // The region document must exist for the project with selections and must be missing
            // for the one without, so an empty document is not written.
            EXPECT_EQ(fs::exists(regions), std::string(c.id) == "geometry-selections") << c.id;
            if (fs::exists(regions)) {
                const std::string sim =
                    text(w.find("simulations")->items().at(0), {"simulation_id"});
                // The selection's id is prefixed with the simulation's, so "s1" becomes
                // "<simulation id>:s1" and cannot clash with an "s1" from another simulation.
                EXPECT_EQ(text(parse(read_all(regions)).find("items")->items().at(0), {"id"}),
                          sim + ":s1");
                // The file must also be listed in the geometry item of the answer, not just lie on
                // the disk.
                EXPECT_NE(text(w, {"geometry", "items"}).find("geometry_regions.json"),
                          std::string::npos);
            }
        } else if (std::string(c.id) == "text-dimension") {
            // The search is made in the JSON text, where 3 has no quotes: the text "3" was turned
            // into a number.
            EXPECT_NE(sims.find(R"("dimension":3)"), std::string::npos) << sims;
        } else {
            EXPECT_EQ(sims, "[]") << c.id;
            // Even without a simulation the migration leaves its record, next to the old
            // documents.
            EXPECT_TRUE(fs::exists(folder(c.id) + "/authoring-v2-backup/migration.json")) << c.id;
        }
        // Holds for every accepted project, whichever of these files it had at the start.
        for (const char* name : kLegacyFiles)
            EXPECT_FALSE(fs::exists(folder(c.id) + "/" + name)) << c.id << " " << name;
    }
    // A refused project stays in the legacy layout with its documents.
    EXPECT_TRUE(fs::exists(folder("fraction") + "/params.json"));
    // The refusal has to come before the first write: there is no backup folder, and the project
    // record below has no workspace version.
    EXPECT_FALSE(fs::exists(folder("fraction") + "/authoring-v2-backup"));
    EXPECT_EQ(text(parse(read_all(folder("fraction") + "/project.json")), {"workspace_version"}),
              "<absent>");

    // A queued mesh task of no simulation blocks; a failed one does not.
    write_file(
        folder("meshing") + "/mesh-tasks/t1.json",
        R"({"task_id":"t1","project_id":"meshing","status":"QUEUED","created_at":"2024-05-01T10:00:00Z"})");
    // Compares status and full body at once, including the line end behind the JSON.
    EXPECT_EQ(
        open("meshing"),
        (Answer{409,
                R"({"error":"open simulation workspace: finish or cancel the project's mesh task )"
                "before opening the simulation workspace\"}\n"}));
    // The same task with nothing but its status changed, so the status alone decides whether the
    // project may be opened. The earlier refusal must not stop a later try.
    write_file(
        folder("meshing") + "/mesh-tasks/t1.json",
        R"({"task_id":"t1","project_id":"meshing","status":"FAILED","created_at":"2024-05-01T10:00:00Z"})");
    EXPECT_EQ(open("meshing").first, 200);

    // An unknown project gives 404 without the "open simulation workspace" prefix that the
    // refusals carry.
    EXPECT_EQ(open("missing"), (Answer{404, "{\"error\":\"project not found\"}\n"}));
}

} // namespace
