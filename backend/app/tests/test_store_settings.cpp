// Tables that both stores pass (instantiated in test_store.cpp): project-level calculation settings
// and selections, asset generations, catalogs and cache files, simulations (create, save, the
// version guard, extras, the legacy coupling rewrite, the guarded update) and storage usage.
#include "JsonText.h"
#include "RevisionErrors.h"
#include "Sha256.h"
#include "Simulation.h"
#include "StoreFiles.h"
#include "fs_hooks.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace kor;
using namespace kor::app;
using namespace kor::app::test_support;

namespace {

// Builds parameters holding just a model. `dim` goes in as a number literal, so "2" and "2.0"
// reach the store as different spellings of one value; the text has to be a valid number, because
// the parse result is dereferenced unchecked.
json::Value params2d(const char* type = "es", const char* dim = "2")
{
    json::Value model = json::Value::map();
    model.set("problem_type", type);
    model.set("dimension", *json::Value::number_literal(dim));
    json::Value p = json::Value::map();
    p.set("model", std::move(model));
    return p;
}

// With `workspace` 0 the project carries its own calculation settings. The tests pass 3 for a
// project whose settings live in its simulations; on such a project the project-level calls answer
// `errSelectSimulation`.
Project legacy(const std::string& id, std::int64_t workspace = 0)
{
    Project p;
    p.ProjectID = id;
    p.Name = "legacy";
    p.WorkspaceVersion = workspace;
    return p;
}

// Describes a generation without writing any bytes: the hash is 64 times 'a' and the size is a
// made-up 10. `meshFile` matters, since `CreateSimulation` accepts a generation with "mesh.prbmsh"
// and refuses one whose file is "mesh.msh".
meshGeneration generation(const std::string& id, const std::string& meshFile = "mesh.prbmsh")
{
    meshGeneration g;
    g.ID = id;
    g.SourceKind = "upload";
    g.MeshBindingFile = "mesh_binding.json";
    g.Files = {{meshFile, std::string(64, 'a'), 10, false}};
    return g;
}

// Leaves times, versions and revision unset; the store fills them on creation. Callers give the
// same problem type here and in the parameters they pass along.
Simulation imported(const std::string& project, const std::string& id, const char* type = "es")
{
    Simulation s;
    s.ProjectID = project;
    s.SimulationID = id;
    s.Name = "sim " + id;
    s.SourceKind = "imported";
    s.ProblemType = type;
    s.Dimension = 2;
    return s;
}

// Reads the version anew on each call, so a save that uses it passes the version guard whatever
// was saved before. Projects are formatted with `formatStoreTime`, whereas the simulation tests
// use `formatRecordTime`.
std::string versionOf(Store& store, const std::string& id)
{
    return formatStoreTime(store.GetProject(id).value.AuthoringVersion);
}

} // namespace

// The first save on a fresh project fixes its definition, problem type and dimension. Later saves
// have to pass two separate checks: the version must be the current one, and the definition must
// still be the same.
TEST_P(BothStores, CalculationSettingsAreVersionGuarded)
{
    ASSERT_FALSE(store->CreateProject(legacy("p")));
    // A project without a save is found, with empty parameters and empty result control. That
    // differs from a missing project, which is not found.
    const auto empty = store->GetProjectAuthoring("p");
    ASSERT_TRUE(empty.found);
    EXPECT_TRUE(empty.value.Params.members().empty());
    EXPECT_TRUE(empty.value.ResultControl.empty());
    EXPECT_FALSE(store->GetProjectAuthoring("missing").found);

    // `v0` is used for two saves. The first moves the project on to `v1`, so the second, although
    // its content is valid, conflicts.
    const std::string v0 = versionOf(*store, "p");
    const auto saved = store->SaveProjectAuthoring("p", v0, params2d(), "{\"b\":1, \"a\":2}");
    ASSERT_FALSE(saved.err) << saved.err.text();
    const std::string v1 = formatStoreTime(saved.value.AuthoringVersion);
    EXPECT_NE(v1, v0);
    EXPECT_TRUE(store->SaveProjectAuthoring("p", v0, params2d(), "{}")
                    .err.is(errProjectAuthoringVersionConflict()));
    const auto back = store->GetProjectAuthoring("p");
    EXPECT_EQ(back.value.ResultControl, "{\"b\":1, \"a\":2}") << "kept byte for byte";
    // The parameters are kept as a value, not as text: `params2d` sets problem_type first, yet
    // dimension is printed first. The result control above keeps even its space and its member
    // order.
    EXPECT_EQ(json::to_string(back.value.Params),
              "{\"model\":{\"dimension\":2,\"problem_type\":\"es\"}}");
    EXPECT_EQ(json::to_string(store->GetProjectParams("p").value),
              json::to_string(back.value.Params));

    // The definition is compared by value, so 2.0 equals the stored 2 and passes, while 3 or
    // another problem type is a change. Parameters without a model count as a changed definition
    // too, not as "nothing to compare".
    const struct {
        const char* name;
        json::Value params;
        bool refused;
    } changes[] = {
        {"dimension 2.0", params2d("es", "2.0"), false},
        {"dimension 3", params2d("es", "3"), true},
        {"problem type", params2d("ms", "2"), true},
        {"no model", json::Value::map(), true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // The version is read again for each row because the accepted 2.0 row moves it. With a
        // current version, a refusal can come from the definition check alone.
        const auto r = store->SaveProjectAuthoring("p", versionOf(*store, "p"), c.params, "{}");
        EXPECT_EQ(r.err.is(errProjectDefinitionChanged()), c.refused) << r.err.text();
    }
    // Same instant, other text forms: a conflict.
    const std::string v = versionOf(*store, "p");
    // The guard compares the version as text and does not parse it: swapping the final character
    // for "+00:00" names the same moment and still conflicts. A client has to send back the exact
    // string it was given.
    EXPECT_TRUE(
        store->SaveProjectAuthoring("p", v.substr(0, v.size() - 1) + "+00:00", params2d(), "{}")
            .err.is(errProjectAuthoringVersionConflict()));

    // Every project-level read or save of settings, selections and catalogs is refused here, so
    // that old clients cannot write settings beside those of a simulation.
    ASSERT_FALSE(store->CreateProject(legacy("s", 3)));
    EXPECT_TRUE(store->GetProjectParams("s").err.is(errSelectSimulation()));
    EXPECT_TRUE(store->GetProjectAuthoring("s").err.is(errSelectSimulation()));
    EXPECT_TRUE(store->SaveProjectAuthoring("s", versionOf(*store, "s"), params2d(), "{}")
                    .err.is(errSelectSimulation()));
    EXPECT_TRUE(store->SaveProjectSelections("s", solverinput::defaultSelectionCatalog())
                    .is(errSelectSimulation()));
    // The file name decides: "params.json" holds calculation settings and is refused, while
    // "notes.txt" in the same project is stored as an ordinary file.
    EXPECT_TRUE(store->SaveProjectFile("s", "{}", ProjectFile{"params.json", 2, "", "", ""})
                    .is(errSelectSimulation()));
    EXPECT_FALSE(store->SaveProjectFile("s", "x", ProjectFile{"notes.txt", 1, "", "", ""}));
    EXPECT_TRUE(store->SaveProjectCatalog("s", kAssetKindMesh, "{}").is(errSelectSimulation()));
}

TEST_P(BothStores, SelectionsDefaultAndRoundTrip)
{
    ASSERT_FALSE(store->CreateProject(legacy("p")));
    // Selections that were never saved read as a default catalog with schema version 1 and count
    // as found; not found is kept for a missing project.
    const auto first = store->GetProjectSelections("p");
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.value.SchemaVersion, 1);
    EXPECT_FALSE(store->GetProjectSelections("nothing").found);
    solverinput::SelectionCatalog c;
    // Schema 7, dimension -1, an empty id and an unknown level come back unchanged, so the store
    // neither checks nor repairs a project's selections. Comparing the encoded text covers all
    // encoded fields at once.
    c.SchemaVersion = 7;
    c.ModelDimension = -1;
    c.Items = {{0, "", "n", "odd-level", {{3}}}, {0, "e", "", "domain", {}}};
    ASSERT_FALSE(store->SaveProjectSelections("p", c));
    const auto back = store->GetProjectSelections("p");
    EXPECT_EQ(solverinput::encodeSelectionCatalog(back.value),
              solverinput::encodeSelectionCatalog(c));
}

TEST_P(BothStores, GenerationsNumberingInUseAndNames)
{
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    // Numbers run separately for each asset kind: the first mesh is m-000001 and the first
    // geometry after it is still g-000001. The blob id is the SHA-256 of the content.
    const auto g1 =
        store->SaveNextGenerationAsset("p", kAssetKindMesh, "mesh.prbmsh", false, "mesh-1");
    ASSERT_FALSE(g1.err) << g1.err.text();
    EXPECT_EQ(g1.value.GenerationID, "m-000001");
    EXPECT_EQ(g1.value.BlobID, Sha256::hex_of("mesh-1"));
    EXPECT_EQ(store->SaveNextGenerationAsset("p", kAssetKindGeometry, "a.step", false, "x")
                  .value.GenerationID,
              "g-000001");
    ASSERT_FALSE(
        store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", "mesh_binding.json", "{}", true)
            .err);
    StringReader stream("mesh-2");
    // The reader variant is told no length. It counts while it reads, so the 6 bytes of "mesh-2"
    // have to show up in `Bytes`.
    const auto g2 =
        store->SaveNextGenerationAssetReader("p", kAssetKindMesh, "mesh.prbmsh", stream, false);
    ASSERT_FALSE(g2.err);
    EXPECT_EQ(g2.value.GenerationID, "m-000002");
    EXPECT_EQ(g2.value.Bytes, 6);
    EXPECT_EQ(store->ReadGenerationFile("p", kAssetKindMesh, "m-000002", "mesh.prbmsh").value,
              "mesh-2");
    EXPECT_FALSE(store->ReadGenerationFile("p", kAssetKindMesh, "m-000002", "absent.txt").found);
    // An unknown asset kind is an invalid argument, whereas the missing file one line up is merely
    // not found.
    EXPECT_TRUE(store->ReadGenerationFile("p", "image", "m-000002", "mesh.prbmsh")
                    .err.is(errInvalidArgument()));
    // A generation file name must be one plain path component: a separator, the two dot names and
    // a blank are each refused.
    for (const char* bad : {"a/b", "..", ".", "a b"})
        EXPECT_TRUE(store->SaveGenerationFile("p", kAssetKindMesh, "m-000001", bad, "x", false).err)
            << bad;

    // A generation that a simulation holds is not removed.
    ASSERT_FALSE(
        store->CreateSimulation(imported("p", "s1"), params2d(), "{}", {generation("m-000001")}));
    // Removal reports success both for the generation kept because `s1` holds it and for the one
    // really removed. A caller learns which happened by reading the file, as the checks here do.
    ASSERT_FALSE(store->RemoveGenerationDir("p", kAssetKindMesh, "m-000001"));
    EXPECT_TRUE(store->ReadGenerationFile("p", kAssetKindMesh, "m-000001", "mesh.prbmsh").found);
    ASSERT_FALSE(store->RemoveGenerationDir("p", kAssetKindMesh, "m-000002"));
    EXPECT_FALSE(store->ReadGenerationFile("p", kAssetKindMesh, "m-000002", "mesh.prbmsh").found);
    // The file store numbers from its folders, the memory store from a counter.
    StringReader again("mesh-3");
    // With m-000002 gone, the file store sees just m-000001 and hands out 2 again, while the
    // memory store has already counted to 2 and goes on to 3. In the file store an id can
    // therefore return with other content.
    EXPECT_EQ(store->SaveNextGenerationAssetReader("p", kAssetKindMesh, "m.prbmsh", again, false)
                  .value.GenerationID,
              isFile() ? "m-000002" : "m-000003");
}

TEST_P(BothStores, CatalogsAndCacheFiles)
{
    ASSERT_FALSE(store->CreateProject(legacy("p")));
    EXPECT_FALSE(store->ReadProjectCatalog("p", kAssetKindMesh).found);
    ASSERT_FALSE(store->SaveProjectCatalog("p", kAssetKindMesh, "{\"active\":\"m-000001\"}"));
    EXPECT_EQ(store->ReadProjectCatalog("p", kAssetKindMesh).value, "{\"active\":\"m-000001\"}");
    ASSERT_FALSE(store->DeleteProjectCatalog("p", kAssetKindMesh));
    // Deleting a catalog that is already gone succeeds, so a caller can repeat a delete without
    // checking first.
    ASSERT_FALSE(store->DeleteProjectCatalog("p", kAssetKindMesh));
    EXPECT_FALSE(store->ReadProjectCatalog("p", kAssetKindMesh).found);

    ASSERT_FALSE(store->SaveCacheFile("preview-domain-surfaces-v1", "abc", ".vtp", "vtp"));
    EXPECT_EQ(store->ReadCacheFile("preview-domain-surfaces-v1", "abc", ".vtp").value, "vtp");
    EXPECT_FALSE(store->ReadCacheFile("preview-domain-surfaces-v1", "abd", ".vtp").found);
    // Each row spoils one of namespace, key and suffix, so all three parts have to be checked
    // before a path is built from them. The explicit length 3 keeps the NUL inside the key; a
    // plain literal would end there and test the harmless key "k".
    const struct {
        std::string ns, key, suffix;
    } refused[] = {
        {"../x", "k", ".json"}, {"ns", "a/b", ".json"}, {"ns", "k", "/../../p.json"},
        {"ns", "a\\b", ""},     {"..", "k", ""},        {"ns", std::string("k\0x", 3), ".json"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.ns + "|" + r.key + "|" + r.suffix);
        EXPECT_TRUE(store->SaveCacheFile(r.ns, r.key, r.suffix, "x").is(errInvalidArgument()));
        EXPECT_TRUE(store->ReadCacheFile(r.ns, r.key, r.suffix).err.is(errInvalidArgument()));
    }
    // The one file cleared, with the 3 bytes of "vtp", also shows that the refused saves above
    // left nothing in the cache. `Usage` is the state after clearing: no cache files, and the
    // project still there.
    const auto cleared = store->ClearCache();
    ASSERT_FALSE(cleared.err);
    EXPECT_EQ(cleared.value.ClearedFiles, 1);
    EXPECT_EQ(cleared.value.ClearedBytes, 3);
    EXPECT_EQ(cleared.value.Usage.Cache.Files, 0);
    EXPECT_EQ(cleared.value.Usage.ProjectCount, 1);
}

TEST_P(BothStores, CreateSimulationRefusalsAnswer404And409)
{
    // The create routes answer the store's refusals through one writer: a
    // project gone 404, an id taken 409, anything else left to the caller's
    // 500. The routes make a fresh id, so the store is asked directly.
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    ASSERT_FALSE(store->CreateSimulation(imported("p", "s"), params2d(), "{}", {}));
    // `answered` is what the writer returns: true when it wrote the response itself, false when
    // the caller still has to answer the error.
    struct Row {
        const char* what;
        Error err;
        bool answered;
        int status;
        const char* body;
    };
    // The store calls run while this table is being built, in row order and before the loop
    // starts. The first row relies on "s", created just above.
    const Row rows[] = {
        {"the id taken", store->CreateSimulation(imported("p", "s"), params2d(), "{}", {}), true,
         409, "{\"error\":\"simulation already exists\"}\n"},
        {"the project gone", store->CreateSimulation(imported("gone", "s2"), params2d(), "{}", {}),
         true, 404, "{\"error\":\"project not found\"}\n"},
        {"a mesh without its solver file",
         store->CreateSimulation(imported("p", "s3"), params2d(), "{}",
                                 {generation("m-1", "mesh.msh")}),
         false, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.err);
        HttpResponse res;
        // Status 0 marks an untouched response. The row the writer leaves to its caller expects
        // exactly this 0 and an empty body, so a partly written answer would be noticed.
        res.status = 0;
        EXPECT_EQ(writeCreateSimulationRefusal(res, row.err), row.answered);
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.body, row.body);
    }
    EXPECT_EQ(store->ListSimulations("p").value.size(), 1u)
        << "the refused creations wrote nothing";
}

// Follows one simulation from creation through its saves, using two versions: the edit version,
// which an authoring save sets, and the authoring version, which other updates move as well. The
// steps build on each other, so their order matters.
TEST_P(BothStores, SimulationsCreateSaveAndGuard)
{
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    EXPECT_TRUE(
        store->CreateSimulation(imported("nope", "s"), params2d(), "{}", {}).is(errNotExist()));
    // The same generation id twice within one request gives the same error as a simulation id that
    // is taken, and nothing of the request is stored.
    EXPECT_TRUE(store
                    ->CreateSimulation(imported("p", "s"), params2d(), "{}",
                                       {generation("m-1"), generation("m-1")})
                    .is(errAlreadyExists()));
    EXPECT_EQ(store
                  ->CreateSimulation(imported("p", "s"), params2d(), "{}",
                                     {generation("m-1", "mesh.msh")})
                  .text(),
              "mesh generation has no solver mesh");
    EXPECT_TRUE(store->ListSimulations("p").value.empty()) << "refused creations wrote nothing";
    ASSERT_FALSE(
        store->CreateSimulation(imported("p", "s"), params2d(), "{}", {generation("m-1")}));
    EXPECT_TRUE(
        store->CreateSimulation(imported("p", "s"), params2d(), "{}", {}).is(errAlreadyExists()));
    // The generation passed at creation becomes the active one, and its solver file name is copied
    // into the manifest as `ActiveMeshFile`.
    auto state = store->GetSimulationAuthoring("p", "s");
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.value.Mesh.Active, "m-1");
    EXPECT_EQ(state.value.Mesh.ActiveMeshFile, "mesh.prbmsh");
    const Simulation first = state.value.Simulation;
    EXPECT_EQ(first.CreatedAt.instant, first.AuthoringVersion.instant);

    // `version` serves two refused saves and then a good one. That works because a refused save
    // does not move the version; after the good save the same string conflicts.
    const std::string version = formatRecordTime(first.AuthoringVersion);
    EXPECT_TRUE(store->SaveSimulationAuthoring("p", "s", version, params2d("es", "3"), "{}", {})
                    .err.is(errSimulationDefinitionChanged()));
    // Selections arrive as JSON text in the extras and are parsed before anything is stored, so
    // broken text refuses the whole save.
    EXPECT_EQ(store->SaveSimulationAuthoring("p", "s", version, params2d(), "{}", {{"{bad", ""}})
                  .err.text(),
              "invalid simulation selections");
    const auto saved = store->SaveSimulationAuthoring("p", "s", version, params2d("es", "2.0"),
                                                      "{\"r\":1}", {{"{\"items\":[]}", ""}});
    ASSERT_FALSE(saved.err) << saved.err.text();
    EXPECT_GT(saved.value.AuthoringVersion.instant, first.AuthoringVersion.instant);
    EXPECT_NE(saved.value.AuthoringRevision, first.AuthoringRevision);
    EXPECT_TRUE(store->SaveSimulationAuthoring("p", "s", version, params2d(), "{}", {})
                    .err.is(errProjectAuthoringVersionConflict()));
    // No extras keep the stored selections.
    const std::string v2 = formatRecordTime(saved.value.AuthoringVersion);
    ASSERT_FALSE(store->SaveSimulationAuthoring("p", "s", v2, params2d(), "{}", {}).err);
    state = store->GetSimulationAuthoring("p", "s");
    EXPECT_EQ(state.value.Selections, "{\"items\":[]}");
    EXPECT_EQ(state.value.Mesh.Active, "m-1") << "the mesh manifest stays as it was";

    // The version guard accepts only the authoring version; the guarded
    // update without an expected version keeps the edit version.
    const std::string current = formatRecordTime(state.value.Simulation.AuthoringVersion);
    // Counts how often the guarded action really runs. The comma expression adds one and then
    // returns an empty `Error`, which means success.
    int ran = 0;
    EXPECT_FALSE(store->WithSimulationVersion("p", "s", current, [&] { return ++ran, Error(); }));
    // Passing no expected version skips the guard. Adding a mesh this way moves the authoring
    // version past the edit version, and the checks that follow need the two to differ.
    const auto published =
        store->updateSimulation("p", "s", std::nullopt, [](SimulationAuthoringState& s) {
            return addSimulationMesh(s, generation("m-2"));
        });
    ASSERT_FALSE(published.err) << published.err.text();
    const Simulation& after = published.value.Simulation;
    EXPECT_EQ(after.EditVersion.instant, state.value.Simulation.EditVersion.instant);
    EXPECT_GT(after.AuthoringVersion.instant, after.EditVersion.instant);
    // `WithSimulationVersion` is the strict guard: once a mesh was added, the edit version no
    // longer passes and the action is not run.
    EXPECT_TRUE(store
                    ->WithSimulationVersion("p", "s", formatRecordTime(after.EditVersion),
                                            [&] { return ++ran, Error(); })
                    .is(projectrevision::ErrAuthoringVersionConflict()));
    // A missing simulation is reported here as `errSimulationNotFound`, whereas `updateSimulation`
    // and `SaveSimulationAuthoring` report `errNotExist` for the same case.
    EXPECT_TRUE(store->WithSimulationVersion("p", "x", current, [&] { return ++ran, Error(); })
                    .is(errSimulationNotFound()));
    // One run out of three calls: neither the conflict nor the missing simulation reached the
    // action.
    EXPECT_EQ(ran, 1);
    // The authoring save still accepts the older edit version.
    EXPECT_FALSE(store
                     ->SaveSimulationAuthoring("p", "s", formatRecordTime(after.EditVersion),
                                               params2d(), "{}", {})
                     .err);
    // A string that is no time at all counts as a version conflict, not as a malformed argument.
    EXPECT_TRUE(
        store->updateSimulation("p", "s", std::string("stale"), [](auto&) { return Error(); })
            .err.is(errProjectAuthoringVersionConflict()));
    EXPECT_TRUE(store->updateSimulation("p", "x", std::nullopt, [](auto&) { return Error(); })
                    .err.is(errNotExist()));
    EXPECT_TRUE(
        store->SaveSimulationAuthoring("p", "x", "v", params2d(), "{}", {}).err.is(errNotExist()));
}

TEST_P(BothStores, SimulationListingAndLegacyCouplingRewrite)
{
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    EXPECT_FALSE(store->ListSimulations("absent").found);
    // Type "ms" together with a "magnetic_force" coupling is the legacy form. The store saves it
    // as "mp-ms-elst", both in the simulation record and in the model of its parameters, so the
    // two stay in agreement.
    json::Value coupled = params2d("ms");
    json::Value coupling = json::Value::map();
    coupling.set("kind", "magnetic_force");
    coupled.set("coupling", coupling);
    for (const char* id : {"b", "a", "c"})
        ASSERT_FALSE(store->CreateSimulation(imported("p", id, "ms"), coupled, "{}", {}));
    const auto list = store->ListSimulations("p");
    ASSERT_TRUE(list.found);
    ASSERT_EQ(list.value.size(), 3u);
    for (const Simulation& s : list.value)
        EXPECT_EQ(s.ProblemType, "mp-ms-elst");
    const auto state = store->GetSimulationAuthoring("p", "a");
    EXPECT_EQ(state.value.Params.find("model")->find("problem_type")->text(), "mp-ms-elst");

    // Equal creation times list by id.
    SimulationAuthoringState s;
    s.Simulation = imported("p", "z");
    s.Params = params2d();
    // Without a coupling there is nothing to rewrite, and "es" stays "es".
    EXPECT_EQ(cloneSimulationState(s).Simulation.ProblemType, "es");
    // None of the three has a creation time set, so the times are equal and the id decides: z, m,
    // a becomes a, m, z.
    std::vector<Simulation> same = {imported("p", "z"), imported("p", "m"), imported("p", "a")};
    sortSimulationsByCreation(same);
    EXPECT_EQ(same[0].SimulationID + same[1].SimulationID + same[2].SimulationID, "amz");
}

TEST_P(BothStores, ProjectFilesAndGeometryDocuments)
{
    ASSERT_FALSE(store->CreateProject(legacy("p")));
    // Collects name and size in a map, so comparisons do not depend on the order in which a store
    // lists its files.
    const auto names = [&] {
        std::map<std::string, std::int64_t> listed;
        for (const ProjectFile& f : store->ListProjectFiles("p").value)
            listed[f.Name] = f.Size;
        return listed;
    };
    EXPECT_TRUE(store->ListProjectFiles("p").found);
    EXPECT_FALSE(store->ListProjectFiles("nothing").found);
    EXPECT_TRUE(names().empty());

    const SysTime before = store->GetProject("p").value.UpdatedAt;
    std::string bytes = "rotor";
    ASSERT_FALSE(store->SaveProjectFile("p", bytes, ProjectFile{"rotor.step", 5, "", "", ""}));
    bytes[0] = 'R';
    EXPECT_EQ(store->ReadProjectFile("p", "rotor.step").value, "rotor")
        << "the store keeps its own copy";
    EXPECT_EQ(store->GetProject("p").value.UpdatedAt != before, isFile())
        << "only the file store touches the project";
    // The size in the `ProjectFile` is 0 here; the returned 10 is the count of bytes actually read
    // from the stream.
    StringReader ten("0123456789");
    EXPECT_EQ(store->SaveProjectFileReader("p", ten, ProjectFile{"ten.txt", 0, "", "", ""}).value,
              10);
    // Deleting a file that was never saved succeeds, in the same way as deleting one that exists.
    ASSERT_FALSE(store->DeleteProjectFile("p", "never-saved.txt"));
    ASSERT_FALSE(store->DeleteProjectFile("p", "ten.txt"));
    EXPECT_FALSE(store->ReadProjectFile("p", "ten.txt").found);
    // A name that climbs out of the project folder reads as not found, so the project's own record
    // cannot be fetched as a file.
    EXPECT_FALSE(store->ReadProjectFile("p", "../project.json").found);
    EXPECT_FALSE(store->ReadProjectFile("nothing", "rotor.step").found);

    // The result control of a save is a project file in both stores; the
    // parameters only in the file store's folder.
    ASSERT_FALSE(store->SaveProjectAuthoring("p", versionOf(*store, "p"), params2d(), "{}").err);
    ASSERT_FALSE(
        store->SaveProjectAuthoring("p", versionOf(*store, "p"), params2d(), "{\"n\":1}").err);
    // The second save replaces the first one's "{}" with {"n":1}, which is 7 bytes. "ten.txt" is
    // missing because it was deleted above.
    auto expected =
        std::map<std::string, std::int64_t>{{"rotor.step", 5}, {"result_control.json", 7}};
    // The text {"model":{"dimension":2,"problem_type":"es"}} has 45 characters, and the newline
    // makes 46. A change to the spacing or to `params2d` changes this number.
    if (isFile())
        expected["params.json"] = 46; // compact, sorted, one newline
    EXPECT_EQ(names(), expected);

    // A new VTK content drops the previews the memory store kept for the old
    // one; the file store finds previews by content in its cache.
    ASSERT_FALSE(store->SaveProjectFile("p", "old", ProjectFile{"field.vtk", 3, "", "", ""}));
    ASSERT_FALSE(
        store->SaveProjectFile("p", "preview", ProjectFile{"field.vtk.vtp", 7, "", "", ""}));
    // The preview was saved after the first content, so it is this second save of "field.vtk" that
    // makes the memory store drop "field.vtk.vtp".
    ASSERT_FALSE(store->SaveProjectFile("p", "new", ProjectFile{"field.vtk", 3, "", "", ""}));
    EXPECT_EQ(store->ReadProjectFile("p", "field.vtk.vtp").found, isFile());

    // Both document kinds keep the same contract, so one body runs twice and the lambdas pick the
    // matching store call.
    for (const bool cad : {false, true}) {
        SCOPED_TRACE(cad ? "cad structure" : "geometry info");
        const auto save = [&](const std::string& id, const std::string& doc) {
            return cad ? store->SaveProjectCadStructure(id, doc)
                       : store->SaveProjectGeometryInfo(id, doc);
        };
        const auto read = [&](const std::string& id) {
            return cad ? store->ReadProjectCadStructure(id) : store->ReadProjectGeometryInfo(id);
        };
        // A document that was never saved is not an error: `found` and `err` are both false, and a
        // caller has to look at the two separately.
        const auto absent = read("p");
        EXPECT_FALSE(absent.found);
        EXPECT_FALSE(absent.err);
        ASSERT_FALSE(save("p", "{\"doc\":1}"));
        EXPECT_EQ(read("p").value, "{\"doc\":1}");
        ASSERT_FALSE(cad ? store->DeleteProjectCadStructure("p")
                         : store->DeleteProjectGeometryInfo("p"));
        EXPECT_FALSE(read("p").found);
        EXPECT_EQ(save("nothing", "{}").is(errNotExist()), isFile())
            << "the memory store ignores a missing project";
        EXPECT_FALSE(read("nothing").found);
    }
    EXPECT_FALSE(names().count("geometry-info.json")) << "geometry documents are not project files";
}

TEST_P(BothStores, StorageUsageOfAnEmptyRoot)
{
    const auto usage = store->StorageUsage();
    ASSERT_FALSE(usage.err) << usage.err.text();
    EXPECT_EQ(usage.value.ProjectCount + usage.value.JobCount + usage.value.Projects.Files +
                  usage.value.Blobs.Files,
              0);
    // The memory store has no folder and reports an empty root path.
    EXPECT_EQ(usage.value.RootPath, isFile() ? dir.path() + "/projects" : "");
}

namespace {

// "generated" is what makes a mesh take part in rebinding when it is selected; an uploaded one
// does not. The parent geometry equals the default geometry of `cadBinding`, so the meshes of a
// test share one geometry.
meshGeneration generated(const std::string& id)
{
    meshGeneration g = generation(id);
    g.SourceKind = "generated";
    g.ParentGeometry = "g-000001";
    return g;
}

// Each entry ties a tag of the source geometry to the region tag it has in this one mesh. The
// source tags are the common ground through which two meshes can be matched. The mesh hash repeats
// the 64 times 'a' of `generation`.
std::string cadBinding(const std::string& generation,
                       std::vector<solverinput::MeshBindingEntry> entries,
                       const std::string& geometry = "g-000001")
{
    solverinput::MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = solverinput::kModeCADBound;
    b.GeometryGenerationID = geometry;
    b.MeshGenerationID = generation;
    b.ModelDimension = 2;
    b.MeshHash = std::string(64, 'a');
    b.Entries = std::move(entries);
    return solverinput::encodeMeshBinding(b);
}

// The scope of an assignment as compact JSON.
std::string scopeOf(const SimulationAuthoringState& s, const char* collection)
{
    // Looks at the first assignment only, and expects the collection to exist and to have an
    // entry, since the pointers are not checked.
    const json::Value* list = s.Params.find("assignments")->find(collection);
    return json::to_string(*list->items()[0].find("scope"));
}

} // namespace

TEST_P(BothStores, SwitchingGeneratedMeshesRebindsEveryScopeAndABadBindingKeepsTheOldMesh)
{
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    json::Value params = params2d();
    params.set("assignments", json::parse(R"({
        "materials": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "members": [{"region_tag": 1}, {"region_tag": 2}]}}],
        "boundaries": [{"scope": {"kind": "direct", "mesh_generation_id": "m-1", "entity_level": "boundary", "members": [{"region_tag": 1}]}}]})")
                                  .value);
    const std::string rc =
        R"({"requests":[{"target":{"kind":"scope","scope":{"kind":"direct","mesh_generation_id":"m-1","members":[{"region_tag":2}]}}}],"schema_version":2})";
    // The first generation in the list becomes active, here m-1, which is also the mesh the scopes
    // above name. m-4 is the uploaded one.
    ASSERT_FALSE(store->CreateSimulation(
        imported("p", "s"), params, rc,
        {generated("m-1"), generated("m-2"), generated("m-3"), generation("m-4")}));
    // Source tags 10 and 20 are domains 1 and 2 of the first mesh and the
    // other way round in the second; the boundary's tag changes from 1 to 7.
    ASSERT_FALSE(store
                     ->SaveGenerationFile("p", kAssetKindMesh, "m-1", "mesh_binding.json",
                                          cadBinding("m-1", {{"domain", 10, 1, 1},
                                                             {"domain", 20, 2, 2},
                                                             {"boundary", 30, 1, 5}}),
                                          false)
                     .err);
    ASSERT_FALSE(store
                     ->SaveGenerationFile("p", kAssetKindMesh, "m-2", "mesh_binding.json",
                                          cadBinding("m-2", {{"domain", 20, 1, 1},
                                                             {"domain", 10, 2, 2},
                                                             {"boundary", 30, 7, 5}}),
                                          false)
                     .err);
    ASSERT_FALSE(store
                     ->SaveGenerationFile("p", kAssetKindMesh, "m-3", "mesh_binding.json",
                                          "{not json", false)
                     .err);
    const auto before = store->GetSimulationAuthoring("p", "s").value;
    ASSERT_EQ(before.Mesh.Active, "m-1");
    const std::string v0 = formatRecordTime(before.Simulation.AuthoringVersion);

    // The binding is read before anything is changed: the call fails on m-3, and mesh, version and
    // scopes stay as they were. `v0` therefore still works for the next switch.
    const auto bad = store->SelectSimulationMesh("p", "s", v0, "m-3");
    EXPECT_EQ(bad.err.text().rfind("read mesh binding m-3: ", 0), 0u) << bad.err.text();
    const auto kept = store->GetSimulationAuthoring("p", "s").value;
    EXPECT_EQ(kept.Mesh.Active, "m-1");
    EXPECT_EQ(formatRecordTime(kept.Simulation.AuthoringVersion), v0);
    EXPECT_EQ(scopeOf(kept, "materials"), scopeOf(before, "materials"));

    const auto second = store->SelectSimulationMesh("p", "s", v0, "m-2");
    ASSERT_FALSE(second.err) << second.err.text();
    EXPECT_EQ(second.value.Mesh.Active, "m-2");
    // Domain 1 of m-1 has source tag 10, which is domain 2 in m-2; domain 2 has source 20, which
    // is domain 1. The members [1, 2] thus become [2, 1], in their old order and not sorted.
    EXPECT_EQ(
        scopeOf(second.value, "materials"),
        R"({"kind":"direct","members":[{"region_tag":2},{"region_tag":1}],"mesh_generation_id":"m-2"})");
    EXPECT_EQ(
        scopeOf(second.value, "boundaries"),
        R"({"entity_level":"boundary","kind":"direct","members":[{"region_tag":7}],"mesh_generation_id":"m-2"})");
    // The scope inside the result control follows too: 2 goes through source 20 to 1. Rebinding
    // writes the document anew, so "members" now stands before "mesh_generation_id"; a client must
    // not expect its original bytes after a switch.
    EXPECT_EQ(
        second.value.ResultControl,
        R"({"requests":[{"target":{"kind":"scope","scope":{"kind":"direct","members":[{"region_tag":1}],"mesh_generation_id":"m-2"}}}],"schema_version":2})");

    // Back to the first mesh: the scopes come back as they were; an
    // uploaded mesh never rebinds.
    const auto back = store->SelectSimulationMesh(
        "p", "s", formatRecordTime(second.value.Simulation.AuthoringVersion), "m-1");
    ASSERT_FALSE(back.err) << back.err.text();
    EXPECT_EQ(scopeOf(back.value, "materials"), scopeOf(before, "materials"));
    EXPECT_EQ(scopeOf(back.value, "boundaries"), scopeOf(before, "boundaries"));
    const auto upload = store->SelectSimulationMesh(
        "p", "s", formatRecordTime(back.value.Simulation.AuthoringVersion), "m-4");
    ASSERT_FALSE(upload.err) << upload.err.text();
    // The scopes still name m-1 although m-4 is now active; selecting an upload leaves them alone.
    EXPECT_EQ(scopeOf(upload.value, "materials"), scopeOf(before, "materials"));
}

TEST_P(BothStores, RegionCollectionsAreRenamedMergedAndChecked)
{
    ASSERT_FALSE(store->CreateProject(legacy("p", 3)));
    ASSERT_FALSE(store->CreateSimulation(imported("p", "s"), params2d(), "{}",
                                         {generated("m-1"), generated("m-2")}));
    // This mesh has domains 1, 2 and 3, one boundary with region tag 5, and no edges. The refusals
    // below depend on exactly this set.
    const auto binding =
        solverinput::decodeMeshBindingText(cadBinding("m-1", {{"domain", 10, 1, 1},
                                                              {"domain", 20, 2, 2},
                                                              {"domain", 40, 3, 3},
                                                              {"boundary", 30, 5, 5}}));
    ASSERT_FALSE(binding.err);
    std::string version =
        formatRecordTime(store->GetSimulationAuthoring("p", "s").value.Simulation.AuthoringVersion);
    // Moves `version` on only after a successful edit. Refused edits leave the stored version
    // alone, so many of them can follow one another with the same string.
    const auto edit = [&](meshRegionMutation m, const std::string& generation = "m-1") {
        auto r = store->UpdateSimulationMeshRegion("p", "s", version, generation, m, binding.value);
        if (!r.err)
            version = formatRecordTime(r.value.Simulation.AuthoringVersion);
        return r;
    };
    // Prints the collections of the first generation, m-1, as id=name:level[tags]status, so that
    // one string comparison covers content, order and status.
    const auto regions = [&] {
        std::string out;
        const auto state = store->GetSimulationAuthoring("p", "s");
        for (const meshNamedRegion& r : state.value.Mesh.Generations[0].NamedRegions) {
            out += r.ID + "=" + r.Name + ":" + r.EntityLevel + "[";
            for (std::size_t i = 0; i < r.RegionTags.size(); ++i)
                out += (i ? "," : "") + std::to_string(r.RegionTags[i]);
            out += "]" + r.Status + " ";
        }
        return out;
    };
    using Tags = std::vector<std::int64_t>;
    // The name is trimmed and the tags are sorted with duplicates removed: 3, 1, 3 is stored as 1,
    // 3. The last field is false for create or change and true for delete.
    ASSERT_FALSE(edit({"a", " Coils ", "domain", Tags{3, 1, 3}, false}).err);
    ASSERT_FALSE(edit({"b", "Iron", "domain", Tags{2}, false}).err);
    // An empty tag list is a valid set of members and gives the status "empty". It is not the same
    // as `std::nullopt`, which means that no members were given.
    ASSERT_FALSE(edit({"c", "Iron", "boundary", Tags{}, false}).err)
        << "the same name at another level";
    EXPECT_EQ(regions(), "a=Coils:domain[1,3]ready b=Iron:domain[2]ready c=Iron:boundary[]empty ");

    const std::string invalid = "invalid region collection: ";
    struct Refusal {
        meshRegionMutation m;
        std::string text;
    };
    // Leaving out the members is fine when an existing collection is renamed, but not for a new
    // id. Tag 5 is refused as a domain because it exists only as a boundary. Deleting the unknown
    // "zz" is a missing item rather than invalid input, hence its other error.
    const Refusal refusals[] = {
        {{"d", "  ", "domain", Tags{1}, false}, invalid + "集合名称不能为空"},
        {{"d", "New", "domain", std::nullopt, false}, invalid + "新集合需要明确成员"},
        {{"a", "Coils", "boundary", std::nullopt, false}, invalid + "集合实体类型不能改变"},
        {{"a", "Iron", "domain", std::nullopt, false},
         invalid + "同类型已有同名集合，请换一个名称"},
        {{"d", "Edges", "edge", Tags{1}, false}, invalid + "当前网格没有此类型区域"},
        {{"d", "Wrong", "domain", Tags{1, 5}, false}, invalid + "区域 5 不属于当前网格的此类型"},
        {{"zz", "", "", std::nullopt, true}, "file does not exist"},
    };
    for (const Refusal& r : refusals) {
        const auto refused = edit(r.m);
        EXPECT_EQ(refused.err.text(), r.text) << r.m.ID << " " << r.m.Name;
        EXPECT_EQ(refused.err.is(errInvalidRegionCollection()), r.text.starts_with(invalid));
    }
    // m-2 belongs to the simulation but is not active, so the edit is answered like a stale
    // version.
    EXPECT_TRUE(edit({"a", "A", "domain", Tags{1}, false}, "m-2")
                    .err.is(errProjectAuthoringVersionConflict()))
        << "only the active mesh";

    // Rename, then merge "b" into "a" (members of both, "b" deleted).
    ASSERT_FALSE(edit({"a", "Windings", "domain", std::nullopt, false}).err);
    // A merge takes two edits. After this one, domain 2 is in both "a" and "b", which the store
    // allows; the delete that follows looks at the id alone and ignores the wrong name, level and
    // tag 9.
    ASSERT_FALSE(edit({"a", "Windings", "domain", Tags{1, 3, 2}, false}).err);
    ASSERT_FALSE(edit({"b", "ignored", "boundary", Tags{9}, true}).err);
    EXPECT_EQ(regions(), "a=Windings:domain[1,2,3]ready c=Iron:boundary[]empty ");
    EXPECT_EQ(store
                  ->UpdateSimulationMeshRegion("p", "s", "2001-01-01T00:00:00Z", "m-1",
                                               {"a", "X", "domain", {}, false}, binding.value)
                  .err.text(),
              "project authoring version conflict");
}

// A delete whose move of a job folder fails: the simulation folder already
// moved aside comes back, the records stay, and the next try deletes.
TEST(FileStoreDeletion, FailedMoveIsRolledBack)
{
    TempDir dir;
    fileStore store(dir.path() + "/projects");
    ASSERT_FALSE(store.CreateProject(legacy("p", 3)));
    ASSERT_FALSE(store.CreateSimulation(imported("p", "s1"), params2d(), "{}", {}));
    Job job;
    job.ProjectID = "p";
    job.JobID = "job-1";
    job.SimulationID = "s1";
    job.Status = "DONE";
    job.CreatedAt = at("2024-05-01T10:00:00Z");
    ASSERT_FALSE(store.CreateJob(job));
    const std::string simDir = store.simulationDir("p", "s1");
    // Keeps the whole text of the record, so the check after the failed delete can show that the
    // folder came back unchanged.
    const auto before = read_text(simDir + "/simulation.json");
    ASSERT_FALSE(before.empty());
    const std::string version =
        formatRecordTime(store.ListSimulations("p").value.at(0).AuthoringVersion);

    // The folders move in order: the simulation's first, then the job's.
    test_support::failRenameTo("-job-1");
    const Error failed = store.DeleteSimulation("p", "s1", version);
    // The failure is switched off before the first assertion, since a failed `ASSERT_TRUE` leaves
    // the test at once and the hook would still be set for whatever runs next.
    test_support::failRenameTo("");
    ASSERT_TRUE(failed);
    // The error names the folder whose move failed. The check after it, that "move back" is
    // absent, shows that the rollback itself raised no second error.
    EXPECT_NE(failed.text().find("rename " + store.jobDir("p", "job-1")), std::string::npos)
        << failed.text();
    EXPECT_EQ(failed.text().find("move back"), std::string::npos) << failed.text();
    EXPECT_EQ(read_text(simDir + "/simulation.json"), before);
    EXPECT_TRUE(std::filesystem::exists(store.jobDir("p", "job-1") + "/job.json"));
    EXPECT_EQ(store.ListSimulations("p").value.size(), 1u);
    EXPECT_TRUE(store.GetJob("job-1").found);
    // Looks for folders still moved aside: `rfind` with position 0 tests for the prefix, and a
    // result of 0 would mean that one was left behind.
    for (const auto& e : std::filesystem::directory_iterator(store.projectDir("p")))
        EXPECT_NE(e.path().filename().string().rfind(".delete-simulation-", 0), 0u) << e.path();

    // The version read before the failed attempt is still good, as the rollback did not change the
    // simulation. This time the job goes together with its simulation.
    ASSERT_FALSE(store.DeleteSimulation("p", "s1", version));
    EXPECT_FALSE(std::filesystem::exists(simDir));
    EXPECT_FALSE(std::filesystem::exists(store.jobDir("p", "job-1")));
    EXPECT_TRUE(store.ListSimulations("p").value.empty());
    EXPECT_FALSE(store.GetJob("job-1").found);
}

// Domain surfaces cached by an older preview tool (a face two domains share
// kept under one of them) are dropped when the store opens; those written
// since stay over a reopening, and other cache kinds are never touched.
TEST(FileStoreCache, DomainSurfacesOfAnOlderToolAreDroppedOnce)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string cache = root + "/cache";
    for (const char* kind :
         {"preview-domain-surfaces-v1", "meshinfo-domain-surfaces-v1", "other-kind"}) {
        // The files are put on disk before any store opens this root, because the clean-up under
        // test happens on opening.
        std::filesystem::create_directories(cache + "/" + kind);
        write_text(cache + "/" + kind + "/old.vtp", "holed");
    }
    {
        // The block closes the first store before the second one opens the same root.
        fileStore store(root);
        EXPECT_FALSE(store.ReadCacheFile("preview-domain-surfaces-v1", "old", ".vtp").found);
        EXPECT_FALSE(store.ReadCacheFile("meshinfo-domain-surfaces-v1", "old", ".vtp").found);
        EXPECT_EQ(store.ReadCacheFile("other-kind", "old", ".vtp").value, "holed");
        ASSERT_FALSE(store.SaveCacheFile("preview-domain-surfaces-v1", "new", ".vtp", "closed"));
    }
    fileStore reopened(root);
    // "new" sits in a folder that was emptied at the first opening and is still there now, so the
    // clean-up must not run again on a root it has already dealt with.
    EXPECT_EQ(reopened.ReadCacheFile("preview-domain-surfaces-v1", "new", ".vtp").value, "closed");
    EXPECT_EQ(reopened.ReadCacheFile("other-kind", "old", ".vtp").value, "holed");
}
