// gmsh runs with the real gmsh on STEP files that gmsh itself writes at test
// time, the retries with a stand-in gmsh, and the failure summaries.
#include "GmshMesher.h"

#include "Context.h"
#include "JsonText.h"
#include "test_support.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace kor::app;
using kor::Context;
namespace fs = std::filesystem;

namespace {

// Used directly for the tests on real geometry; the retry and cancel tests pass a shell script in
// its place.
const char* const kGmsh = "/usr/bin/gmsh";

void writeText(const std::string& path, const std::string& text, bool executable = false)
{
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        ::chmod(path.c_str(), 0755);
}

// A missing file gives an empty string and no error, so a failed gmsh run shows up in the
// comparisons that follow.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A STEP file of the OpenCASCADE bodies in geo, written by gmsh itself.
std::string stepOf(const kor::app::testing::TempDir& dir, const std::string& name,
                   const std::string& geo)
{
    const std::string geoPath = dir.path() + "/" + name + ".geo";
    const std::string stepPath = dir.path() + "/" + name + ".step";
    // Box, Cylinder and BooleanDifference need the OpenCASCADE kernel, so the factory line has to
    // come before the bodies.
    writeText(geoPath, "SetFactory(\"OpenCASCADE\");\n" + geo);
    const std::string cmd =
        std::string(kGmsh) + " " + geoPath + " -0 -o " + stepPath + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readText(stepPath);
}

// The boxes meet in the plane x = 1 without overlapping, which gives a face that belongs to two
// volumes.
const char* const kTwoBoxes = "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\n";
// The cylinder runs from z = -1 to z = 2 through a plate 0.5 thick, so the hole goes right through
// and one body is left. It is volume 3 in this script but volume 1 once the STEP file is read
// back.
const char* const kPlateWithHole = "Box(1) = {0,0,0, 4,2,0.5};\nCylinder(2) = {2,1,-1, 0,0,3, "
                                   "0.5};\nBooleanDifference(3) = { Volume{1}; Delete; }{ "
                                   "Volume{2}; Delete; };\n";

// Runs the meshing script of a prepared request with the topology relation
// lines appended; the face-volume map gmsh prints for it.
gmshRelationMap preparedFaceVolumes(const kor::app::testing::TempDir& dir, const std::string& step,
                                    const mesherRequest& request)
{
    // The folder is the same for each model of a test; its files are overwritten, not added to.
    const std::string folder = dir.path() + "/prepared";
    fs::create_directories(folder);
    writeText(folder + "/part.step", step);
    std::string script = buildGmshGeoScript("part.step", request, Config{}).Text;
    // Each line printed is a volume followed by one of its boundary faces. A face between two
    // bodies is printed once per body, and parseFaceVolumeMap gathers these into one entry per
    // face.
    script +=
        "vols[] = Volume{:};\nFor i In {0:#vols[]-1}\n  b[] = Boundary { Volume{vols[i]}; };\n"
        "  For j In {0:#b[]-1}\n    Printf(\"KORF2V %g %g\", vols[i], b[j]);\n  EndFor\nEndFor\n";
    writeText(folder + "/generated_mesh.geo", script);
    const std::string log = folder + "/out.log";
    // The script names part.step without a folder, so gmsh has to be started from inside it.
    // -parse_and_exit stops after the script has run, with no mesh made.
    const std::string cmd =
        "cd " + folder + " && " + kGmsh + " generated_mesh.geo -parse_and_exit > " + log + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readText(log);
    return parseFaceVolumeMap(readText(log));
}

// One physical group per volume, with the volume's number as group tag: volume 2 becomes group 2
// of dimension 3, named "body_2".
mesherRequest volumeGroups(const std::vector<std::int64_t>& volumes)
{
    mesherRequest r;
    r.OutputFormat = "msh";
    r.Dimension = 3;
    for (const std::int64_t v : volumes)
        r.PhysicalGroups.push_back({3, {v}, "body_" + std::to_string(v), v});
    return r;
}

} // namespace

TEST(GmshTopology, TouchingBoxesAndPlateKeepTheirTagsWhenMeshed)
{
    kor::app::testing::TempDir dir;
    for (const auto& [geo, volumes] : {std::pair{kTwoBoxes, std::vector<std::int64_t>{1, 2}},
                                       std::pair{kPlateWithHole, std::vector<std::int64_t>{1}}}) {
        SCOPED_TRACE(geo);
        const std::string step = stepOf(dir, "model", geo);
        std::vector<std::string> lines;
        // The callback collects gmsh's output lines, so that the progress marker can be looked for
        // below.
        const auto topo = computeGmshTopology(
            Context::background(), Config{}, kGmsh, "model.step",
            [&lines](const std::string& l) { lines.push_back(l); }, step);
        ASSERT_FALSE(topo.err) << topo.err.text();
        EXPECT_FALSE(topo.value.PreparedGeometry.empty());
        EXPECT_EQ(topo.value.FileName, "prepared_geometry.brep");
        ASSERT_TRUE(topo.value.EntityInfo);
        EXPECT_EQ(topo.value.EntityInfo->Entities.Volumes, volumes);
        EXPECT_EQ(topo.value.EntityInfo->Bounds.Volumes.size(), volumes.size());
        EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                              "KOR_PREPARATION_STAGE preparing_entities") != lines.end());
        EXPECT_FALSE(topo.value.FaceCurves.empty());
        EXPECT_FALSE(topo.value.CurvePoints.empty());
        if (volumes.size() == 2) { // the shared face bounds both boxes
            const auto shared =
                std::find_if(topo.value.FaceVolumes.begin(), topo.value.FaceVolumes.end(),
                             [](const auto& kv) { return kv.second.size() == 2; });
            ASSERT_NE(shared, topo.value.FaceVolumes.end());
            // Two boxes have 6 + 6 = 12 faces; the shared one is counted once, which leaves 11.
            EXPECT_EQ(topo.value.FaceVolumes.size(), 11u);
        }

        mesherRequest request = volumeGroups(volumes);
        request.UsePreparedGeometry = true;
        // Face numbers from the topology run must mean the same faces in the meshing script, or a
        // group chosen by number would land on another face. Comparing the whole maps checks each
        // face with its volumes.
        EXPECT_EQ(preparedFaceVolumes(dir, step, request), topo.value.FaceVolumes);

        request.UsePreparedGeometry = false;
        // This time the request carries the geometry that the topology run produced, with the flag
        // off, and goes through a complete mesher run.
        request.PreparedGeometry = topo.value.PreparedGeometry;
        request.GlobalSize = 0.4;
        const auto mesh = runGmshFileMesherContext(Context::background(), Config{}, kGmsh,
                                                   "model.step", step, request);
        ASSERT_FALSE(mesh.err) << mesh.err.text();
        EXPECT_EQ(mesh.value.FileName, "generated_mesh.msh");
        // The header stands for format 2.2, text mode and 8-byte reals, which is what the msh2
        // argument below asks gmsh for.
        EXPECT_NE(mesh.value.Content.find("$MeshFormat\n2.2 0 8"), std::string::npos);
        // A physical name is written as dimension, tag and name, so this is the group volumeGroups
        // made for volume 1.
        EXPECT_NE(mesh.value.Content.find("3 1 \"body_1\""), std::string::npos);
        EXPECT_NE(mesh.value.Script.find("korMap3[1] = korEntity[0];"), std::string::npos);
        // Dimension 3 becomes "-3" and the output format "msh" becomes "msh2". The default Config
        // adds no arguments of its own.
        EXPECT_EQ(mesh.value.EffectiveSettings.CommandArgs,
                  (std::vector<std::string>{"generated_mesh.geo", "-3", "-o", "generated_mesh.msh",
                                            "-format", "msh2"}));
    }
}

TEST(GmshTopology, OverlapAndUnsafeNamesFail)
{
    kor::app::testing::TempDir dir;
    const std::string step =
        stepOf(dir, "overlap", "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {0.5,0,0, 1,1,1};\n");
    const auto topo =
        computeGmshTopology(Context::background(), Config{}, kGmsh, "overlap.step", nullptr, step);
    ASSERT_TRUE(topo.err);
    // rfind with position 0 can match at the start alone, so this tests a prefix; the log summary
    // after it is left open.
    EXPECT_EQ(topo.err.text().rfind("gmsh topology failed: exit code 1: ", 0), 0u)
        << topo.err.text();
    EXPECT_NE(topo.err.text().find("KOR_OVERLAPPING_VOLUMES: Material bodies overlap."),
              std::string::npos);

    // The mesher finds the overlap by itself: no topology result is passed in with this request.
    const auto mesh = runGmshFileMesherContext(Context::background(), Config{}, kGmsh,
                                               "overlap.step", step, volumeGroups({1, 2}));
    ASSERT_TRUE(mesh.err);
    EXPECT_NE(mesh.err.text().find("gmsh mesher failed: exit code 1"), std::string::npos)
        << mesh.err.text();
    EXPECT_NE(mesh.err.text().find("KOR_OVERLAPPING_VOLUMES"), std::string::npos);

    // Refusals come before any folder is made: a private $TMPDIR stays empty.
    const std::string tmp = dir.path() + "/tmp";
    fs::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. Later on, old is tested
    // for null and no longer read.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    mesherRequest badName = volumeGroups({1});
    // Group names are written into the gmsh script, where a line break could end the string and
    // turn the rest into a statement.
    badName.PhysicalGroups[0].Name = "a\nExit;";
    // The first three cases fail on the file name: a parent folder, an empty name and a subfolder.
    // The last has a good file name, so its refusal comes from the group name.
    const std::vector<std::pair<std::string, mesherRequest>> refused = {
        {"../x.step", volumeGroups({1})},
        {"", volumeGroups({1})},
        {"a/b.step", volumeGroups({1})},
        {"ok.step", badName}};
    for (const auto& [name, request] : refused) {
        const auto r =
            runGmshFileMesherContext(Context::background(), Config{}, kGmsh, name, step, request);
        EXPECT_EQ(r.err.text(),
                  name == "ok.step" ? "invalid physical group name" : "invalid geometry source");
    }
    // The topology run applies the same rule to file names as the mesher run.
    EXPECT_EQ(
        computeGmshTopology(Context::background(), Config{}, kGmsh, "../x.step", nullptr, step)
            .err.text(),
        "invalid geometry source");
    EXPECT_TRUE(fs::is_empty(tmp));
    // A variable that was unset is removed again, since an empty TMPDIR is not the same as none.
    old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
}

TEST(GmshMesher, CurvatureAndInterfaceRetriesWithAStandInGmsh)
{
    kor::app::testing::TempDir dir;
    const std::string calls = dir.path() + "/calls";
    const std::string fake = dir.path() + "/gmsh";
    // 1st run: the segment-facet message; 2nd: duplicated facets; 3rd (the
    // script meshes itself) writes the mesh.
    writeText(fake,
              "#!/bin/sh\necho \"$*\" >> " + calls + "\nn=$(wc -l < " + calls +
                  ")\n"
                  "case $n in\n"
                  "1) echo 'Error   : Invalid boundary mesh (segment-facet intersection) on "
                  "surface 3'; exit 1;;\n"
                  "2) echo 'Error   : found 2 duplicated facets'; exit 1;;\n"
                  "*) grep -q 'Coherence Mesh;' generated_mesh.geo || exit 3; echo mesh > "
                  "generated_mesh.msh;;\n"
                  "esac\n",
              true);
    mesherRequest request = volumeGroups({1});
    request.SizingMode = "auto";
    request.SizePreset = "fine";
    Config cfg;
    cfg.MesherArgs = {"-v", "2"};
    // Zero does not mean an immediate timeout: the settings below report 60000 ms.
    cfg.MesherTimeout = std::chrono::milliseconds(0);
    const auto r =
        runGmshFileMesherContext(Context::background(), cfg, fake, "a.step", "geometry", request);
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.Content, "mesh\n");
    // The first retry changes the script and leaves the command line as it was. The second drops
    // "-3" and "-o", because from then on the script itself makes and saves the mesh. The
    // configured arguments stay last in all three.
    EXPECT_EQ(readText(calls), "generated_mesh.geo -3 -o generated_mesh.msh -format msh2 -v 2\n"
                               "generated_mesh.geo -3 -o generated_mesh.msh -format msh2 -v 2\n"
                               "generated_mesh.geo -parse_and_exit -nopopup -v 2\n");
    // The settings describe the last run, not the first: its command line, the raised curvature
    // count, and the step that the mesh coherence took the place of.
    EXPECT_EQ(
        kor::json::to_string(r.value.EffectiveSettings.toJSON()),
        R"({"curvature_elements":192,"curvature_refinement_retried":true,"mesher_path":")" + fake +
            R"(","mesher_args":["-v","2"],"command_args":["generated_mesh.geo","-parse_and_exit","-nopopup",)"
            R"("-v","2"],"timeout_ms":60000,"output_format":"msh","dimension":3,)"
            R"("script_name":"generated_mesh.geo","skipped":)"
            R"(["geometry_coherence_replaced_by_mesh_node_coherence"]})");

    // A 2-D run with the same message is not retried; exit 0 without a mesh.
    fs::remove(calls);
    request.Dimension = 2;
    const auto flat =
        runGmshFileMesherContext(Context::background(), cfg, fake, "a.step", "geometry", request);
    EXPECT_EQ(flat.err.text(),
              "gmsh mesher failed: exit code 1: Error   : Invalid boundary mesh (segment-facet "
              "intersection) on surface 3");
    // Exit code 0 alone is not success; the mesh file has to be there as well.
    writeText(fake, "#!/bin/sh\nexit 0\n", true);
    const auto none =
        runGmshFileMesherContext(Context::background(), cfg, fake, "a.step", "geometry", request);
    EXPECT_EQ(none.err.text().rfind("gmsh did not produce generated_mesh.msh: ", 0), 0u)
        << none.err.text();
}

TEST(GmshMesher, CancelEndsGmsh)
{
    kor::app::testing::TempDir dir;
    const std::string fake = dir.path() + "/gmsh";
    kor::app::testing::StandInSignal started(dir.path() + "/started");
    // exec turns the shell into sleep, so the process that gets ended is the one that sleeps and
    // no child outlives it. The 300 seconds make sure the run cannot finish by itself first.
    writeText(fake, "#!/bin/sh\necho started > " + started.path() + "\nexec sleep 300\n", true);
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    // A second thread is needed because the mesher call blocks this one. Waiting for the signal
    // puts the cancel in the middle of a run and not before its start.
    std::thread canceller([&, cancel = cancel] {
        EXPECT_EQ(started.next(), "started");
        cancel();
    });
    const auto r = runGmshFileMesherContext(ctx, Config{}, fake, "a.step", "g", volumeGroups({1}));
    // The thread uses started by reference, so it has to end before the test's locals are
    // destroyed.
    canceller.join();
    // A cancel shares the "timed out" wording with a deadline; the context's own text at the end
    // tells them apart.
    EXPECT_EQ(r.err.text(), "gmsh mesher timed out: context canceled");
}

TEST(GmshMesher, DriversAndFailureSummaries)
{
    // Driver names are compared without regard to case or outer blanks, and an empty name is
    // accepted.
    EXPECT_FALSE(isUnsupportedMesherDriver(" GMSH-File "));
    EXPECT_FALSE(isUnsupportedMesherDriver(""));
    EXPECT_TRUE(isUnsupportedMesherDriver("netgenX"));
    EXPECT_TRUE(gmshOutputFormat(" MSH ").known);
    EXPECT_FALSE(gmshOutputFormat("vtk").known);

    // A line counts when it begins with "error" or "fatal" in any case, leading blanks aside, or
    // has such a word before a colon further on. "No errors found" has neither, and the overlap
    // marker is not a problem line.
    const std::vector<std::pair<std::string, bool>> problems = {
        {"Error   : Unknown entity", true},
        {"  error: bad", true},
        {"ERROR something", true},
        {"Fatal   : crashed", true},
        {"Warning : fatal : x", true},
        {"Warning : an error : y", true},
        {"Info    : No errors found", false},
        {"KOR_OVERLAPPING_VOLUMES: Material bodies overlap.", false},
        {"Info    : Meshing 3D...", false},
    };
    for (const auto& [l, want] : problems)
        EXPECT_EQ(isGmshProblemLine(l), want) << l;

    // The odd numbers give ten error lines, e1 to e19. The summary keeps the last eight, e5 to
    // e19, trimmed and without the info lines between them.
    std::vector<std::string> tail;
    for (int i = 0; i < 20; ++i)
        tail.push_back(i % 2 ? "  Error   : e" + std::to_string(i) + "  "
                             : "Info    : i" + std::to_string(i));
    EXPECT_EQ(summarizeGmshLogTail(tail),
              "Error   : e5\nError   : e7\nError   : e9\nError   : e11\nError   : e13\n"
              "Error   : e15\nError   : e17\nError   : e19");
    // With no problem line in the tail, its last eight lines are used as they are: l0 and l1 drop
    // out and the leading blanks stay.
    std::vector<std::string> quiet;
    for (int i = 0; i < 10; ++i)
        quiet.push_back(" l" + std::to_string(i));
    EXPECT_EQ(summarizeGmshLogTail(quiet), " l2\n l3\n l4\n l5\n l6\n l7\n l8\n l9");
    EXPECT_EQ(summarizeGmshLogTail({"a", "b", "c"}), "a\nb\nc");
    // An empty tail leaves out the colon as well, so the message does not end in a bare separator.
    EXPECT_EQ(formatGmshProcessFailure("gmsh topology", 1, {}).text(),
              "gmsh topology failed: exit code 1");
    EXPECT_EQ(formatGmshProcessFailure("gmsh mesher", 2, {"x"}).text(),
              "gmsh mesher failed: exit code 2: x");
}

TEST(GeometryEntityInfo, MarkerLinesAndPayload)
{
    // A KORE line is a dimension and a tag. Dimension 9, the tag "x" and the line with an extra
    // word are skipped without an error. Outer blanks are ignored, and a lone carriage return ends
    // a line just as a line feed does.
    const auto x = parseGeometryEntityInfo(
        "KORE 3 12\r\nKORE 3 4\n  KORE 2 7  \nKORE 9 1\nKORE 2 x\nKORE 2 7 more\n"
        "KORE 1 5\rKORE 1 5\nKORBB 0 0 0 1 2 3\nKORBB 0 0 0 1 2 x\n"
        "KOREBB 2 7 0 0 0 1 1 1\nKOREBB 2 7 0 0 0 2 2 2\nKOREBB 2 8 0 0 0 1 1\n");
    // Tags come out sorted although 12 was read before 4.
    EXPECT_EQ(x.Entities.Volumes, (std::vector<std::int64_t>{4, 12}));
    EXPECT_EQ(x.Entities.Faces, (std::vector<std::int64_t>{7}));
    // Duplicates are kept: the two equal lines give 5 twice.
    EXPECT_EQ(x.Entities.Curves, (std::vector<std::int64_t>{5, 5}));
    EXPECT_TRUE(x.Entities.Points.empty());
    // The second KORBB line has a value that is not a number, so the box from the first one
    // stands.
    EXPECT_EQ(x.Bounds.Global, (entityBox{0, 0, 0, 1, 2, 3}));
    ASSERT_EQ(x.Bounds.Faces.size(), 1u);
    // Face 7 has two boxes and the later one wins; face 8 has five numbers and gets no entry.
    EXPECT_EQ(x.Bounds.Faces.at(7), (entityBox{0, 0, 0, 2, 2, 2}));
    // Exactly six numbers are needed; exponents and leading signs are accepted.
    EXPECT_FALSE(parseSixFloats({"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(parseSixFloats({"1e-3", "-2", "3.5", "4", "5", "+6"}));

    auto payload = buildGeometryInfoPayload("a.step", {}, {}, {}, geometryEntityExtract{});
    // The time stamp differs from run to run, so it is taken out before the exact comparison; the
    // assertion also proves that it was there.
    ASSERT_TRUE(payload.erase("generated_at"));
    // Empty lists, maps and the global box are written out in full, so a reader finds each key
    // even without any entities.
    EXPECT_EQ(
        kor::json::to_string(payload),
        R"({"version":1,"generated_from":"a.step","entities":{"points":[],"curves":[],"faces":[],)"
        R"("volumes":[]},"counts":{"points":0,"curves":0,"faces":0,"volumes":0},"bounds":{"global":[0,0,0,0,0,0],)"
        R"("volumes":{},"faces":{},"curves":{},"points":{}},"topology":{"face_volumes":{},"face_curves":{},)"
        R"("curve_points":{}}})");
    payload = buildGeometryInfoPayload("a.step", {{10, {1}}, {2, {1, 3}}}, {}, {}, x);
    // Keys are in text order, so "10" comes before "2" although the number is larger.
    EXPECT_NE(kor::json::to_string(payload).find(R"("face_volumes":{"10":[1],"2":[1,3]})"),
              std::string::npos);
}
