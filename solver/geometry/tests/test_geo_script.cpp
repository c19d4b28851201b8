// The mesher script writer: the script's text, a script that gmsh runs to
// the saved UNV mesh (its periodic side the rotated master side), and the
// names and lists it refuses.
#include "GEdge.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"
#include "shapel_fixtures.h"

#include "UniMesh.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace shapel_test;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p)
{
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class GeoScript : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        dir_ = fs::path(testing::TempDir()) / ("shapel_geo_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        MeshingTest::TearDown();
    }
    KOR::yMeshConfiguration config(KOR::yMeshConfiguration c,
                                   const std::string& name = "case") const
    {
        c.directory = QString::fromStdString(dir_.string() + "/");
        c.name = QString::fromStdString(name);
        return c;
    }
    int write(GModel* m, KOR::yMeshConfiguration c)
    {
        int status = -1;
        printed_ = quiet([&] { status = m->writeGmshGeoFile(&c); });
        return status;
    }
    fs::path dir_;
    std::string printed_;
};

TEST_F(GeoScript, ScriptTextNamesTheShapeSizesAndFormats)
{
    GModel* m = import(makeRectangle(2, 1), "plate");
    GEdge* curve = m->getEdgeByTag(1);
    const int a = curve->getBeginVertex()->tag(), b = curve->getEndVertex()->tag();
    int other = 0;
    for (GVertex* v : m->getVertices())
        if (v->tag() != a && v->tag() != b)
            other = v->tag();
    KOR::yMeshConfiguration c = config(mesh_config(
        "0", "0.001",
        {config_item(kSizeItem, 1, {a}, {}, "0.5"), config_item(kSizeItem, 2, {1}, {}, "0.2"),
         config_item(kSizeItem, 1, {other}, {}, "1234567")}));
    c.formats << "unv"
              << "stl";
    ASSERT_EQ(write(m, c), 0);
    std::vector<std::pair<int, std::string>> sizes = {
        {a, "0.2"}, {b, "0.2"}, {other, "1.23457e+06"}};
    std::sort(sizes.begin(), sizes.end());
    const std::string d = dir_.string() + "/";
    std::string expected =
        "// geo file for meshing with Gmsh meshing software created by KORbridge\n\n"
        "// open brep geometry\n"
        "Merge \"" +
        d +
        "occShapeEnt.brep\";\n\n"
        "// min, max Characteristic Length\n"
        "Mesh.CharacteristicLengthMax = 1e+22;\n"
        "Mesh.CharacteristicLengthMin = 0.001;\n\n"
        "// Characteristic Length\n";
    for (const auto& [tag, size] : sizes)
        expected += "Characteristic Length { " + std::to_string(tag) + " } = " + size + ";\n";
    expected +=
        "\n"
        "// mesh algorithm, only a few algorithms are usable with 3D boundary layer generation\n"
        "// 2D mesh algorithm (1=MeshAdapt, 2=Automatic, 5=Delaunay, 6=Frontal, 7=BAMG, "
        "8=DelQuad)\n"
        "Mesh.Algorithm = 2;\n"
        "// 3D mesh algorithm (1=Delaunay, 2=New Delaunay, 4=Frontal, 5=Frontal Delaunay, "
        "6=Frontal Hex, "
        "7=MMG3D, 9=R-tree)\n"
        "Mesh.Algorithm3D = 1;\n\n"
        "Mesh  2;\n"
        "Coherence Mesh; // Remove duplicate vertices\n"
        "// save\n"
        "Mesh.Format = 2;\n"
        "Mesh.SaveAll = 1;\n"
        "Save \"" +
        d + "case.unv\";\n\n";
    EXPECT_EQ(read_text(dir_ / "case.geo"), expected);
    EXPECT_TRUE(fs::exists(dir_ / "occShapeEnt.brep"));
    EXPECT_EQ(printed_, "stl format is not supported yet now.Have done to write a geo file.");
}

// gmsh runs the script of a 90-degree ring sector whose side on the y axis
// copies the graded side on the x axis: the saved UNV mesh covers the
// sector, and its y-axis nodes sit at the radii of the x-axis nodes.
TEST_F(GeoScript, GmshRunsTheScriptToItsSavedMesh)
{
    GModel* m = import(makeRingSector(1, 2, 0.5 * std::numbers::pi), "sector");
    int onX = -1, onY = -1;
    for (GEdge* e : m->getEdges()) {
        const SBoundingBox3d box = e->bounds();
        if (std::abs(box.max().y()) < 1e-6)
            onX = e->tag();
        if (std::abs(box.max().x()) < 1e-6)
            onY = e->tag();
    }
    const int inner = m->getEdgeByTag(onX)->getBeginVertex()->tag();
    KOR::yMeshConfiguration c =
        config(mesh_config("0.3", "0",
                           {config_item(kCurveCopyItem, 2, {onX}, {onY}, ""),
                            config_item(kSizeItem, 1, {inner}, {}, "0.03")}));
    c.formats << "unv";
    ASSERT_EQ(write(m, c), 0) << printed_;
    const std::string command = "gmsh " + (dir_ / "case.geo").string() + " -parse_and_exit > " +
                                (dir_ / "gmsh.log").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_text(dir_ / "gmsh.log");
    UniMesh saved;
    int status = -1;
    quiet([&] { status = saved.readUnvFile((dir_ / "case.unv").string(), 2); });
    ASSERT_EQ(status, 0);
    // 1 %: the arcs' chords at size 0.3 lose about 0.3 % of the area.
    EXPECT_NEAR(facet_area(saved), 0.75 * std::numbers::pi, 0.0075 * std::numbers::pi);
    std::vector<double> onXRadii, onYRadii;
    for (const mesh_Point* p = saved.points->head_point; p; p = p->next) {
        if (std::abs(p->y) < 1e-12)
            onXRadii.push_back(p->x);
        if (std::abs(p->x) < 1e-12)
            onYRadii.push_back(p->y);
    }
    ASSERT_GT(onXRadii.size(), 5u);
    ASSERT_EQ(onXRadii.size(), onYRadii.size());
    std::sort(onXRadii.begin(), onXRadii.end());
    std::sort(onYRadii.begin(), onYRadii.end());
    for (std::size_t i = 0; i < onXRadii.size(); ++i)
        EXPECT_NEAR(onYRadii[i], onXRadii[i], 1e-9) << i;
}

// Names that would write outside the folder or break the script's quoted
// texts are refused before anything is written.
TEST_F(GeoScript, UnsafeNamesAreRefused)
{
    GModel* m = import(makeRectangle(1, 1), "plate");
    const char* names[] = {"../up",   "a/b",         "a\\b",       "..",
                           "quo\"te", "line\nbreak", "car\rriage", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write(m, config(mesh_config("0", "0"), name)), 1);
    }
    KOR::yMeshConfiguration quoted = config(mesh_config("0", "0"));
    quoted.directory = QString::fromStdString(dir_.string() + "/\"x/");
    EXPECT_EQ(write(m, quoted), 1);
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "up.geo"));
}

TEST_F(GeoScript, FailuresKeepWhatWasWritten)
{
    GModel* m = import(makeRingSector(1, 2, 0.5 * std::numbers::pi), "sector");
    struct Case {
        const char* name;
        KOR::yMeshConfiguration config;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"lists of two lengths",
         mesh_config("0", "0", {config_item(kCurveCopyItem, 2, {1, 2}, {3}, "")}), 3,
         "Number of pair dismatch!"},
        {"a missing curve", mesh_config("0", "0", {config_item(kCurveCopyItem, 2, {1}, {99}, "")}),
         3, "The curve 99 of a mesh copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(m, config(c.config)), c.status);
        EXPECT_NE(printed_.find(c.message), std::string::npos) << printed_;
        EXPECT_NE(read_text(dir_ / "case.geo").find("// Characteristic Length"), std::string::npos);
        EXPECT_EQ(read_text(dir_ / "case.geo").find("Periodic"), std::string::npos);
    }
    GModel* plain = make_two_squares_model(); // no shape to write
    EXPECT_EQ(write(plain, config(mesh_config("0", "0"), "plain")), 2);
    EXPECT_EQ(printed_, "Writing of BREP failed");
    EXPECT_EQ(fs::file_size(dir_ / "plain.geo"), 0u);
    KOR::yMeshConfiguration missing = config(mesh_config("0", "0"));
    missing.directory = QString::fromStdString(dir_.string() + "/no/such/folder/");
    EXPECT_EQ(write(m, missing), 1);
    EXPECT_EQ(printed_, "Can't open " + dir_.string() + "/no/such/folder/case.geo /n");
}

} // namespace
