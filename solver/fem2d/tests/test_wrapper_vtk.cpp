// Field and outline VTK files of the run wrapper: golden files of a
// two-triangle mesh for the point scalar, triangle vector, point tensor and
// point vector kinds, the interface copies and their two cell rules, the
// copies of a stale evaluation, the outline's highlights with a moved
// point and a rescaled mesh, and every file read back by VTK itself.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"
#include "support/wrapper_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using result_fixtures::read_text;
using result_fixtures::TempDir;
using wrapper_fixtures::BorrowingWrapper;

namespace {

// The unit square in two triangles: 0 (points 0, 1, 2) in domain 0, 1
// (points 0, 2, 3) in domain 1; solution step 3.
struct VtkCase {
    TempDir dir;
    fem_Material copper{2}, air{2};
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<Fem2d_Sys> sys;
    fem2d_Solution solution;
    std::unique_ptr<BorrowingWrapper> wrapper;
    KOR::FieldQuantityValue record;
    std::string base;

    explicit VtkCase(const mesh_fixtures::MeshSpec& spec, int problem_type = 1)
    {
        base = dir.file("case");
        sys = std::make_unique<Fem2d_Sys>(0, base.c_str());
        std::snprintf(sys->project_folder, sizeof sys->project_folder, "%s", dir.folder().c_str());
        sys->problem_type = problem_type;
        copper.sigma = 5.8e7;
        air.sigma = 0.0;
        mesh = mesh_fixtures::make_mesh(spec);
        mesh_fixtures::add_domains(*mesh, {{0, &copper, "copper"}, {1, &air, "air"}});
        mesh_fixtures::bind_domains(*mesh);
        solution.solution_vector_allocation(mesh.get(), problem_type, nullptr);
        solution.sample = 3;
        wrapper = std::make_unique<BorrowingWrapper>(sys.get(), mesh.get());
    }
    VtkCase() : VtkCase(square()) {}
    static mesh_fixtures::MeshSpec square()
    {
        mesh_fixtures::MeshSpec spec;
        spec.coordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        spec.triangles = {{0, 1, 2}, {0, 2, 3}};
        spec.regions = {1, 2};
        return spec;
    }
    void fill(int m, int n, int kind, const std::vector<double>& values)
    {
        record.clear();
        record.Init(m, n);
        record.kind = kind;
        std::copy(values.begin(), values.end(), record.values);
    }
    std::string field_file(const std::string& name) const
    {
        return base + "_" + name + "_POST2_3.vtk";
    }
    std::string write(const char* name)
    {
        testing::internal::CaptureStdout();
        wrapper->writevtk_FieldQuantity(&solution, name, &record, 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), base + "\n");
        return read_text(field_file(name));
    }
};

const char kSquarePoints[] =
    "POINTS 4 double\n"
    "0.000000  0.000000  0\n1.000000  0.000000  0\n1.000000  1.000000  0\n0.000000  1.000000  0\n";
const char kSquareCells[] = "CELLS 2 8\n3   0  1  2\n3   0  2  3\nCELL_TYPES  2\n5\n5\n";
const char kSquareMask[] = "\nCELL_DATA   2\nSCALARS   mask   int\nLOOKUP_TABLE default\n0\n1\n";

std::string head(const std::string& title)
{
    return "# vtk DataFile Version 2.0\n" + title + "\nASCII\n\nDATASET UNSTRUCTURED_GRID\n";
}

// "points cells point-arrays cell-arrays error-code" as VTK's legacy reader sees the file.
std::string read_by_vtk(const TempDir& dir, const std::string& path)
{
    const std::string script = dir.file("read.py");
    result_fixtures::write_text(
        script, "import sys, vtk\n"
                "r = vtk.vtkUnstructuredGridReader()\n"
                "r.SetFileName(sys.argv[1])\n"
                "r.ReadAllScalarsOn(); r.ReadAllVectorsOn(); r.ReadAllFieldsOn()\n"
                "r.Update()\n"
                "g = r.GetOutput()\n"
                "print(g.GetNumberOfPoints(), g.GetNumberOfCells(),"
                " g.GetPointData().GetNumberOfArrays(), g.GetCellData().GetNumberOfArrays(),"
                " int(r.GetErrorCode()))\n");
    // The Debian interpreter: the Debian VTK module is installed for it.
    const std::string command = "/usr/bin/python3 " + script + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char out[1024] = {};
    const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    const int status = pclose(pipe);
    return status == 0 ? std::string(out, n)
                       : "status " + std::to_string(status) + ": " + std::string(out, n);
}

TEST(WrapperVtk, GoldenFilesOfTheFourKinds)
{
    VtkCase c;
    const std::string geometry = head(c.base) + kSquarePoints + kSquareCells;
    struct Golden {
        const char* name;
        int m, n, kind;
        std::vector<double> values;
        std::string data;
        const char* vtk_counts;
    };
    const Golden goldens[] = {
        {"Mag_B",
         4,
         1,
         1,
         {0.5, 1.5, 2.5, 3.5},
         std::string("POINT_DATA 4\nSCALARS  Mag_B   double\nLOOKUP_TABLE default\n"
                     "5.000000e-01\n1.500000e+00\n2.500000e+00\n3.500000e+00\n") +
             kSquareMask,
         "4 2 1 1 0\n"},
        {"B_Field",
         2,
         2,
         2,
         {0.25, -0.5, 1.0, 2.0},
         std::string(kSquareMask) +
             "\nVECTORS   B_Field   double\n"
             "2.500000e-01 1.000000e+00 0.0 \n-5.000000e-01 2.000000e+00 0.0 \n",
         "4 2 0 2 0\n"},
        {"Stress",
         4,
         6,
         3,
         {1, 2, 3, 4, 10, 20, 30, 40, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0},
         std::string(
             "\nPOINT_DATA  4\nFIELD  FieldSolution 1\n\nStress 9 4 double\n"
             // xx xy xz  xy yy yz  xz yz zz from the columns xx, yy, zz, xy, yz, xz
             "1.000000e+00 5.000000e+00 0.000000e+00  5.000000e+00 1.000000e+01 0.000000e+00  "
             "0.000000e+00 0.000000e+00 0.000000e+00\n"
             "2.000000e+00 6.000000e+00 0.000000e+00  6.000000e+00 2.000000e+01 0.000000e+00  "
             "0.000000e+00 0.000000e+00 0.000000e+00\n"
             "3.000000e+00 7.000000e+00 0.000000e+00  7.000000e+00 3.000000e+01 0.000000e+00  "
             "0.000000e+00 0.000000e+00 0.000000e+00\n"
             "4.000000e+00 8.000000e+00 0.000000e+00  8.000000e+00 4.000000e+01 0.000000e+00  "
             "0.000000e+00 0.000000e+00 0.000000e+00\n") +
             kSquareMask,
         "4 2 1 1 0\n"},
        {"nodeForce",
         4,
         2,
         6,
         {1, 2, 3, 4, -1, -2, -3, -4},
         std::string("\nPOINT_DATA  4\nVECTORS  nodeForce   double\n"
                     "1.000000e+00 -1.000000e+00 0.0 \n2.000000e+00 -2.000000e+00 0.0 \n"
                     "3.000000e+00 -3.000000e+00 0.0 \n4.000000e+00 -4.000000e+00 0.0 \n") +
             kSquareMask,
         "4 2 1 1 0\n"},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        c.fill(g.m, g.n, g.kind, g.values);
        EXPECT_EQ(c.write(g.name), geometry + g.data);
        EXPECT_EQ(read_by_vtk(c.dir, c.field_file(g.name)), g.vtk_counts);
    }
    // A kind without data: geometry and cell types only.
    c.fill(1, 1, 4, {7.0});
    EXPECT_EQ(c.write("Torque"), geometry);
}

TEST(WrapperVtk, MotorWriterRepeatsTheTriangleVectorsAndUsesTheProjectFolder)
{
    VtkCase c;
    c.fill(2, 2, 2, {0.25, -0.5, 1.0, 2.0});
    c.wrapper->writevtk_FieldQuantity_pmsm(&c.solution, "B_Field", &c.record, 2);
    const std::string rows = "2.500000e-01 1.000000e+00 0.0 \n-5.000000e-01 2.000000e+00 0.0 \n";
    EXPECT_EQ(read_text(c.dir.file("B_Field_POST2_3.vtk")),
              head(c.dir.folder()) + kSquarePoints + kSquareCells + kSquareMask +
                  "\nVECTORS   B_Field   double\n" + rows + "\nVECTORS   B_Field_   double\n" +
                  rows);
}

TEST(WrapperVtk, TemperatureWriterLeavesOutShadowAndScalesBy1000)
{
    VtkCase c;
    c.mesh->triangles->head->next->in_shadow = true;
    c.fill(4, 1, 1, {0.5, 1.5, 2.5, 3.5});
    c.wrapper->writevtk_FieldQuantity_temp(&c.solution, "Temp", &c.record);
    const std::string path = c.base + "_Temp_3.vtk";
    EXPECT_EQ(read_text(path),
              head(c.base) + "POINTS 4 double\n0.000000  0.000000  0\n1000.000000  0.000000  0\n"
                             "1000.000000  1000.000000  0\n0.000000  1000.000000  0\n"
                             "CELLS 1 4\n3   0  1  2\nCELL_TYPES  1\n5\n"
                             "POINT_DATA 4\nSCALARS  Temp   double\nLOOKUP_TABLE default\n"
                             "5.000000e-01\n1.500000e+00\n2.500000e+00\n3.500000e+00\n"
                             "\nCELL_DATA   1\nSCALARS   mask   int\nLOOKUP_TABLE default\n0\n");
    EXPECT_EQ(read_by_vtk(c.dir, path), "4 1 1 1 0\n");
}

TEST(WrapperVtk, InterfaceCopiesFollowTheCellRules)
{
    // Direct current in the conductor triangle 0: "Mag_E" splits the points
    // 0 and 2 of the interface edge; they get copies 4 and 5.
    VtkCase c;
    c.mesh->domains->head->set_conductor(true);
    for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        c.solution.nodal_values[p->id] = p->x;
    ASSERT_EQ(c.wrapper->evaluate_field_edj(&c.solution, &c.record, 2, false), 0);
    ASSERT_TRUE(c.wrapper->split_points);
    ASSERT_EQ(c.wrapper->num_split_points, 6);
    const std::string points6 =
        "POINTS 6 double\n"
        "0.000000  0.000000  0\n1.000000  0.000000  0\n1.000000  1.000000  0\n"
        "0.000000  1.000000  0\n0.000000  0.000000  0\n1.000000  1.000000  0\n";
    const std::string data6 = "POINT_DATA 6\nSCALARS  %s   double\nLOOKUP_TABLE default\n"
                              "1.000000e+00\n1.000000e+00\n1.000000e+00\n1.000000e+00\n0.0\n0.0\n";
    const auto data_of = [&](const char* name) {
        std::string d = data6;
        d.replace(d.find("%s"), 2, name);
        return d + kSquareMask;
    };
    // Rule E: the conductor triangle takes the copies.
    EXPECT_EQ(c.write("Mag_E"), head(c.base) + points6 +
                                    "CELLS 2 8\n3   4  1  5\n3   0  2  3\nCELL_TYPES  2\n5\n5\n" +
                                    data_of("Mag_E"));
    EXPECT_EQ(read_by_vtk(c.dir, c.field_file("Mag_E")), "6 2 1 1 0\n");
    EXPECT_FALSE(c.wrapper->split_points) << "the writer clears the flag";
    // The next file without a new evaluation has no copies.
    EXPECT_EQ(c.write("Mag_E").find("POINTS 4 double\n"), head(c.base).size());

    // Rule J ("Mag_J"): the triangle outside the conductor takes the copies.
    c.wrapper->split_points = true;
    EXPECT_EQ(c.write("Mag_J"), head(c.base) + points6 +
                                    "CELLS 2 8\n3   0  1  2\n3   4  5  3\nCELL_TYPES  2\n5\n5\n" +
                                    data_of("Mag_J"));

    // Marks left by an evaluation whose file was never written do not reach
    // a point-vector or tensor file: its point count matches its data.
    c.wrapper->split_points = true;
    c.fill(4, 2, 6, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::string text = c.write("Displacement_Field");
    EXPECT_NE(text.find(std::string(kSquarePoints) + kSquareCells), std::string::npos);
    EXPECT_EQ(read_by_vtk(c.dir, c.field_file("Displacement_Field")), "4 2 1 1 0\n");
}

TEST(WrapperVtk, RecordThatDoesNotFitTheMeshIsRefused)
{
    VtkCase c;
    c.fill(3, 1, 1, {1, 2, 3});
    EXPECT_THROW(c.wrapper->writevtk_FieldQuantity(&c.solution, "Mag_B", &c.record, 2),
                 yException2D);
    c.fill(4, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_THROW(c.wrapper->writevtk_FieldQuantity(&c.solution, "B_Field", &c.record, 2),
                 yException2D);
}

TEST(WrapperVtk, UncreatableFileIsSkipped)
{
    VtkCase c;
    std::snprintf(c.sys->project_folder, sizeof c.sys->project_folder, "%s",
                  c.dir.file("missing/").c_str());
    c.fill(4, 1, 1, {1, 2, 3, 4});
    c.wrapper->split_points = true;
    testing::internal::CaptureStdout();
    c.wrapper->writevtk_FieldQuantity_pmsm(&c.solution, "Mag_B", &c.record, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot create"), std::string::npos);
    EXPECT_TRUE(c.wrapper->split_points) << "nothing written, nothing cleared";
}

// A field or outline file that cannot be written (a folder in its place, a
// full disk: a link to /dev/full) is reported by name and fails the query,
// and no partial file is left; the other file of the pair is still written.
TEST(WrapperVtk, FileThatCannotBeWrittenFailsTheQuery)
{
    struct Case {
        const char* name;
        const char* blocked; // suffix of the blocked file after "_POST2_3"
        bool full_disk;      // a link to /dev/full, else a folder
    };
    const Case cases[] = {{"nothing blocked", nullptr, false},
                          {"folder as field file", ".vtk", false},
                          {"full disk under the field file", ".vtk", true},
                          {"full disk under the outline file", "_Outline2D.vtk", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VtkCase c;
        const std::string field = c.base + "_Potential_POST2_3.vtk";
        const std::string outline = c.base + "_Potential_POST2_3_Outline2D.vtk";
        const std::string blocked = k.blocked ? c.base + "_Potential_POST2_3" + k.blocked : "";
        if (k.blocked && k.full_disk)
            std::filesystem::create_symlink("/dev/full", blocked);
        else if (k.blocked)
            std::filesystem::create_directory(blocked);
        testing::internal::CaptureStdout();
        const int status =
            c.wrapper->getFieldQuantities(&c.solution, "Potential", &c.record, true, 2, nullptr, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string message = "Error: cannot create the VTK file " + blocked + "\n";
        EXPECT_EQ(status, k.blocked ? 1 : 0) << out;
        EXPECT_EQ(out.find(message) != std::string::npos, k.blocked != nullptr) << out;
        for (const std::string& path : {field, outline}) {
            if (path == blocked)
                EXPECT_EQ(std::filesystem::is_directory(path), !k.full_disk) << path;
            else
                EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
        EXPECT_EQ(c.record.values, nullptr) << "the record is freed either way";
    }
}

// [0, 2] x [0, 1] in 2 x 1 cells: triangles 0, 1 in domain 0, 2, 3 in
// domain 1; point 6 belongs to no triangle.
mesh_fixtures::MeshSpec two_cells()
{
    mesh_fixtures::MeshSpec spec;
    spec.coordinates = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 3}};
    spec.triangles = {{0, 1, 4}, {0, 3, 4}, {1, 2, 5}, {1, 4, 5}};
    spec.regions = {1, 1, 2, 2};
    return spec;
}

// Highlight by edge (smaller point id, larger point id), and the point lines.
struct Outline {
    std::map<std::pair<int, int>, int> highlight;
    std::vector<std::string> points;
};

Outline parse_outline(const std::string& text)
{
    Outline o;
    std::istringstream in(text);
    std::string line;
    std::vector<std::pair<int, int>> edges;
    while (std::getline(in, line)) {
        if (line.rfind("POINTS ", 0) == 0) {
            for (int n = std::stoi(line.substr(7)); n > 0 && std::getline(in, line); --n)
                o.points.push_back(line);
        } else if (line.rfind("2   ", 0) == 0) {
            int a = 0, b = 0;
            std::sscanf(line.c_str(), "2 %d %d", &a, &b);
            edges.emplace_back(std::min(a, b), std::max(a, b));
        } else if (line == "LOOKUP_TABLE default") {
            for (const auto& e : edges)
                if (std::getline(in, line))
                    o.highlight[e] = std::stoi(line);
        }
    }
    return o;
}

TEST(WrapperVtk, OutlineHighlightsBoundariesInterfacesAndMatchingSides)
{
    VtkCase c(two_cells());
    // The interface (1, 4) carries reference 7, the master side of a matching pair.
    ASSERT_EQ(mesh_fixtures::tag_edges(
                  *c.mesh, [](double x, double) { return x == 1.0; }, 7),
              1);
    c.sys->bndcd_list = new fem2d_BndcdList;
    auto* pair = new fem2d_MtchBndr;
    pair->set_master(new fem2d_MasterRef);
    pair->master->id = 7;
    pair->set_slave(new fem2d_SlaveRef);
    pair->slave->id = 8;
    c.sys->bndcd_list->add_matching(pair);

    c.wrapper->write_outline_vtk(&c.solution, "Mag_B", 1);
    const std::string path = c.base + "_Mag_B_POST1_3_Outline2D.vtk";
    const std::string text = read_text(path);
    EXPECT_EQ(text.rfind("# vtk DataFile Version 2.0\noutline\nASCII\n\nDATASET "
                         "UNSTRUCTURED_GRID\nPOINTS 7 double\n",
                         0),
              0u);
    const std::map<std::pair<int, int>, int> expected = {
        {{0, 1}, 1}, {{0, 3}, 1}, {{3, 4}, 1},
        {{1, 2}, 1}, {{2, 5}, 1}, {{4, 5}, 1}, // outer boundary
        {{0, 4}, 0}, {{1, 5}, 0},              // inside one domain
        {{1, 4}, 2}};                          // matching side
    EXPECT_EQ(parse_outline(text).highlight, expected);
    EXPECT_EQ(read_by_vtk(c.dir, path), "7 9 0 1 0\n");

    // The motor form marks the matching side like any interface.
    c.wrapper->write_outline_vtk_pmsm(&c.solution, "Mag_B", 1);
    auto motor = expected;
    motor[{1, 4}] = 1;
    EXPECT_EQ(parse_outline(read_text(c.dir.file("Mag_B_POST1_3_Outline2D.vtk"))).highlight, motor);
}

TEST(WrapperVtk, OutlineOfAMovedPointAndARescaledMesh)
{
    // Point 5 moved to (2.5, 1.5): the edges joining it to unmoved points are
    // left out and it is written at its moved position. The reader had scaled
    // the mesh from centimetres (factor 0.001 / 0.01): the file gives the
    // coordinates as the mesh file did, x 10.
    VtkCase c(two_cells());
    c.mesh->unit = 0.01;
    c.mesh->scaled = true;
    fem2d_Point* p5 = mesh_fixtures::point_by_id(*c.mesh, 5);
    p5->moved = new fem2d_Point(5, 2.5, 1.5);
    p5->has_moved = true;
    c.wrapper->write_outline_vtk(&c.solution, "Mag_B", 0);
    const Outline o = parse_outline(read_text(c.base + "_Mag_B_POST0_3_Outline2D.vtk"));
    ASSERT_EQ(o.points.size(), 7u);
    EXPECT_EQ(o.points[1], "10.000000  0.000000  0");
    EXPECT_EQ(o.points[5], "25.000000  15.000000  0");
    EXPECT_EQ(o.highlight.size(), 6u);
    for (const auto& [edge, value] : o.highlight)
        EXPECT_TRUE(edge.first != 5 && edge.second != 5) << edge.first << "-" << edge.second;
}

} // namespace
