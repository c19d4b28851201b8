// Legacy VTK output: the grid with a triangle in shadow (golden file), the
// outline's highlight, the name and letter table with its scale factors,
// the per-domain nodal averaging, the twin cell-vector block, and a file read
// back by VTK itself.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "results/vtk_text.h"
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using result_fixtures::read_text;
using result_fixtures::TempDir;

namespace {

// "%e" keeps 7 significant digits.
constexpr double kPrinted = 1e-6;

// [0, 2] x [0, 1] in 2 x 1 cells: triangles 0, 1 in domain 0, 2, 3 in
// domain 1; point 6 at (3, 3) belongs to no triangle.
struct VtkCase {
    TempDir dir;
    fem_Material air{2};
    std::unique_ptr<Fem2d_Mesh> mesh;
    Fem2d_Sys sys{0, "case"};
    fem2d_Solution solution;
    std::string base;

    explicit VtkCase(int problem_type = 2)
    {
        mesh_fixtures::MeshSpec spec;
        spec.coordinates = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 3}};
        spec.triangles = {{0, 1, 4}, {0, 3, 4}, {1, 2, 5}, {1, 4, 5}};
        spec.regions = {1, 1, 2, 2};
        mesh = mesh_fixtures::make_mesh(spec);
        mesh_fixtures::add_domains(*mesh, {{0, &air}, {1, &air}});
        mesh_fixtures::bind_domains(*mesh);
        sys.problem_type = problem_type;
        solution.solution_vector_allocation(mesh.get(), problem_type, nullptr);
        base = dir.file("case");
    }

    // Opens a VTK file, runs the writers, closes it and returns its text.
    template <typename Writers> std::string write(Writers writers)
    {
        fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
        r.open_field_file_vtk(-1, false);
        writers(r);
        const std::string name = r.file_name;
        r.close_field_file();
        return read_text(name);
    }
};

fem2d_Triangle* triangle(const Fem2d_Mesh& mesh, int id)
{
    return mesh_fixtures::triangle_by_id(mesh, id);
}

std::vector<double> numbers_after(const std::string& text, const std::string& line, int n)
{
    std::vector<double> v;
    const std::size_t at = text.find(line);
    if (at == std::string::npos)
        return v;
    std::istringstream in(text.substr(at + line.size()));
    double x;
    while (static_cast<int>(v.size()) < n && in >> x)
        v.push_back(x);
    return v;
}

} // namespace

TEST(VtkGrid, GoldenFileWithATriangleInShadow)
{
    VtkCase c;
    triangle(*c.mesh, 2)->in_shadow = true;
    const std::string text = c.write([](fem2d_RgstSolution& r) {
        r.register_mesh_vtk();
        r.register_mask_vtk();
    });
    EXPECT_EQ(text, "# vtk DataFile Version 2.0\n" + c.base +
                        "\nASCII\n\n"
                        "DATASET UNSTRUCTURED_GRID\n"
                        "POINTS 7 double\n"
                        "0.000000  0.000000  0\n1.000000  0.000000  0\n2.000000  0.000000  0\n"
                        "0.000000  1.000000  0\n1.000000  1.000000  0\n2.000000  1.000000  0\n"
                        "3.000000  3.000000  0\n"
                        "CELLS 3 12\n3   0  1  4\n3   0  3  4\n3   1  4  5\n"
                        "CELL_TYPES  3\n5\n5\n5\n"
                        "\nCELL_DATA   3\nSCALARS   mask   int\nLOOKUP_TABLE default\n0\n0\n1\n");
}

TEST(VtkGrid, TitleIsTextAndCoordinatesHaveSixDecimals)
{
    TempDir dir;
    const std::string base = dir.file("run%s%d");
    mesh_fixtures::MeshSpec spec;
    spec.coordinates = {{0.0005, 2}, {1, 0}, {0, 1}};
    spec.triangles = {{0, 1, 2}};
    auto mesh = mesh_fixtures::make_mesh(spec);
    fem2d_RgstSolution r(base.c_str(), nullptr, mesh.get());
    r.open_field_file_vtk(-1, false);
    r.register_mesh_vtk();
    r.close_field_file();
    const std::string text = read_text(base + ".vtk");
    EXPECT_EQ(text.rfind("# vtk DataFile Version 2.0\n" + base + "\nASCII\n\n", 0), 0u);
    EXPECT_NE(text.find("\n0.000500  2.000000  0\n"), std::string::npos);
}

TEST(VtkOutline, HighlightsBoundaryAndInterfaceEdges)
{
    VtkCase c;
    std::snprintf(c.sys.project_folder, sizeof c.sys.project_folder, "%s", c.dir.folder().c_str());
    fem2d_RgstSolution r(c.base.c_str(), &c.sys, c.mesh.get());
    r.register_outline_vtk();
    const std::string text = read_text(c.dir.file("outline.vtk"));
    const int n = c.mesh->edges->count;
    const std::vector<double> highlight =
        numbers_after(text, "SCALARS   Highlight   int\nLOOKUP_TABLE default\n", n);
    ASSERT_EQ(static_cast<int>(highlight.size()), n);
    int k = 0;
    for (const fem2d_Edge* e = c.mesh->edges->head; e; e = e->next, ++k) {
        const int a = e->p1->id, b = e->p2->id;
        SCOPED_TRACE(testing::Message() << a << "-" << b);
        const bool inside_domain_0 = (a == 0 && b == 4);
        const bool inside_domain_1 = (a == 1 && b == 5);
        EXPECT_EQ(highlight[k],
                  (inside_domain_0 || inside_domain_1) ? 0.0 : 1.0); // 1-4 is the interface
    }
    EXPECT_NE(
        text.find("\nCELLS " + std::to_string(n) + " " + std::to_string(3 * n) + "\n2   0  1 \n"),
        std::string::npos);
}

TEST(VtkFieldBlocks, ScalarNamesAndScaleFactors)
{
    const struct {
        int type, formulation;
        const char* name;
        double factor; // x = 1, s = 0.001, thickness 2
    } cases[] = {
        {11, 0, "SCALARS  Temperature   double\n", 1.0}, {12, 0, "SCALARS  Phi   double\n", 1.0},
        {0, 0, "SCALARS  Phi   double\n", 1000.0},       {2, 0, "SCALARS  A   double\n", 1000.0},
        {2, 1, "SCALARS  H   double\n", 500.0},          {9, 1, "SCALARS  H   double\n", 500.0},
        {4, 2, "SCALARS  A   double\n", 1000.0}, // formulation 2: the primal name
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << "/" << k.formulation);
        VtkCase c(k.type);
        c.mesh->unit = 0.001;
        c.sys.formulation = k.formulation;
        c.sys.thickness = 2.0;
        for (int i = 0; i < 7; ++i)
            c.solution.nodal_values[i] = i + 1.0;
        const std::string text =
            c.write([](fem2d_RgstSolution& r) { r.register_scalar_potential_vtk(-1, 1.0); });
        const std::string head =
            std::string("\nPOINT_DATA  7\n") + k.name + "LOOKUP_TABLE default\n";
        const std::vector<double> v = numbers_after(text, head, 7);
        ASSERT_EQ(v.size(), 7u) << text;
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(v[i], k.factor * (i + 1.0), kPrinted * k.factor * (i + 1.0));
    }
}

TEST(VtkFieldBlocks, TwoFormLettersAndScaling)
{
    const struct {
        short p;
        int formulation;
        char letter;
        // s = 0.001, x = 1, thickness 4, m = 1 (p = -1) or the material value; the
        // flux density B is b / s^2 (tesla from the stored s A), the others m s x / s^2
        double factor;
    } cases[] = {{-1, 0, 'B', 1e6}, {-1, 1, 'J', 250.0}, {-1, 2, 'B', 1e6},
                 {0, 0, 'D', -1.0}, {1, 1, 'J', -1.0},   {5, 0, 'B', -1.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p << "/" << k.formulation);
        VtkCase c;
        c.mesh->unit = 0.001;
        c.sys.formulation = k.formulation;
        c.sys.thickness = 4.0;
        // A = y - 2x: b = (1, 2) in every triangle.
        for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
            c.solution.nodal_values[p->id] = p->y - 2.0 * p->x;
        const std::string text =
            c.write([&](fem2d_RgstSolution& r) { r.register_two_form_field_vtk(k.p, 1.0); });
        const std::string block = std::string("\nVECTORS   ") + k.letter + "   double\n";
        const std::string twin = std::string("\nVECTORS   ") + k.letter + "C   double\n";
        ASSERT_NE(text.find(block), std::string::npos) << text;
        ASSERT_NE(text.find(twin), std::string::npos);
        EXPECT_NE(text.find("\nCELL_DATA   4\nSCALARS   mask   int\n"), std::string::npos);
        if (k.factor < 0)
            continue; // material-dependent factor: the letter is what is checked
        for (const std::string& head : {block, twin}) {
            const std::vector<double> v = numbers_after(text, head, 12);
            ASSERT_EQ(v.size(), 12u);
            for (int cell = 0; cell < 4; ++cell) {
                EXPECT_NEAR(v[3 * cell], k.factor, kPrinted * k.factor);
                EXPECT_NEAR(v[3 * cell + 1], 2.0 * k.factor, 2.0 * kPrinted * k.factor);
                EXPECT_EQ(v[3 * cell + 2], 0.0);
            }
        }
    }
}

// The twin block "BC" repeats "B" byte for byte, in a file the writer can
// read back (its own, opened w+) and in one opened for writing only, with
// more text than one copy chunk and blocks written before and after.
TEST(VtkFieldBlocks, TwinBlockRepeatsTheFirstInReadableAndWriteOnlyFiles)
{
    for (const bool write_only : {false, true}) {
        SCOPED_TRACE(write_only ? "write only" : "w+");
        TempDir dir;
        fem_Material air{2};
        std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(40, 40);
        mesh_fixtures::add_domains(*mesh, {{0, &air}});
        mesh_fixtures::bind_domains(*mesh);
        Fem2d_Sys sys{0, "case"};
        sys.problem_type = 2;
        fem2d_Solution solution;
        solution.solution_vector_allocation(mesh.get(), 2, nullptr);
        // A = x^2 y + y^3: every cell its own b.
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            solution.nodal_values[p->id] = p->x * p->x * p->y + p->y * p->y * p->y;
        const std::string base = dir.file("case");
        fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
        r.open_field_file_vtk(-1, false);
        const std::string name = r.file_name;
        if (write_only) {
            std::fclose(r.file);
            r.file = std::fopen(name.c_str(), "w");
            ASSERT_NE(r.file, nullptr);
        }
        r.register_mesh_vtk();
        r.register_two_form_field_vtk(-1, 1.0);
        r.register_force_vtk(0, 1.0);
        r.close_field_file();
        const std::string text = read_text(name);
        const std::string head = "\nVECTORS   B   double\n";
        const std::string twin = "\nVECTORS   BC   double\n";
        const std::size_t b = text.find(head), bc = text.find(twin);
        const std::size_t f = text.find("\nVECTORS   F   double\n", bc);
        ASSERT_NE(b, std::string::npos);
        ASSERT_NE(bc, std::string::npos);
        ASSERT_NE(f, std::string::npos);
        const std::string first = text.substr(b + head.size(), bc - b - head.size());
        EXPECT_GT(first.size(), std::size_t{1} << 16); // more than one copy chunk
        EXPECT_EQ(text.substr(bc + twin.size(), f - bc - twin.size()), first);
        const std::string forces = "0.000000e+00 0.000000e+00 0.0 \n";
        EXPECT_EQ(text.substr(text.find("\nVECTORS   FC   double\n", f) + twin.size()).size(),
                  forces.size() * 3200);
    }
}

TEST(VtkFieldBlocks, FluxMagnitudeIsAveragedOverTheLastDomainAtEachPoint)
{
    VtkCase c;
    // Nodal values that give a different |B| in every triangle.
    const double a[7] = {0.0, 1.0, 5.0, 2.0, -1.0, 3.0, 0.0};
    std::copy(a, a + 7, c.solution.nodal_values);
    std::vector<double> b(4);
    for (int id = 0; id < 4; ++id) {
        double v[2];
        triangle(*c.mesh, id)->two_form_field(v, 0.0, 0.0, c.solution.nodal_values, nullptr);
        b[id] = std::hypot(v[0], v[1]); // s = 1
    }
    const std::string text =
        c.write([](fem2d_RgstSolution& r) { r.register_contourA_magnitudeB_vtk(-1, 1.0); });
    const std::vector<double> v =
        numbers_after(text, "SCALARS  B   double\nLOOKUP_TABLE default\n", 7);
    ASSERT_EQ(v.size(), 7u);
    // Point 0: triangles 0, 1 (domain 0). Point 1: last met in triangle 3
    // (domain 1): triangles 2 and 3. Point 4: last met in triangle 3: only it
    // of domain 1. Point 3: triangle 1 only. Point 6: no triangle.
    const double expected[7] = {
        (b[0] + b[1]) / 2, (b[2] + b[3]) / 2, b[2], b[1], b[3], (b[2] + b[3]) / 2, 0.0};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(v[i], expected[i], kPrinted * std::fabs(expected[i]) + 1e-12) << i;
}

TEST(VtkFieldBlocks, FileIsReadByVtk)
{
    VtkCase c;
    triangle(*c.mesh, 2)->in_shadow = true;
    for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        c.solution.nodal_values[p->id] = p->y - 2.0 * p->x;
    c.write([](fem2d_RgstSolution& r) {
        r.register_mesh_vtk();
        r.register_scalar_potential_vtk(-1, 1.0);
        r.register_two_form_field_vtk(-1, 1.0);
    });
    const std::string script = c.dir.file("read.py");
    result_fixtures::write_text(
        script, "import sys, vtk\n"
                "r = vtk.vtkUnstructuredGridReader()\n"
                "r.SetFileName(sys.argv[1])\n"
                "r.ReadAllScalarsOn(); r.ReadAllVectorsOn()\n"
                "r.Update()\n"
                "g = r.GetOutput()\n"
                "print(g.GetNumberOfPoints(), g.GetNumberOfCells(),"
                " g.GetPointData().GetNumberOfArrays(), g.GetCellData().GetNumberOfArrays(),"
                " int(r.GetErrorCode()))\n");
    // The Debian interpreter: the Debian VTK module is installed for it.
    const std::string command = "/usr/bin/python3 " + script + " " + c.base + ".vtk 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char out[512] = {};
    const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    const int status = pclose(pipe);
    ASSERT_EQ(status, 0) << std::string(out, n);
    // 7 points, 3 cells; point data A; cell data mask, B and BC; no reader error.
    EXPECT_EQ(std::string(out, n), "7 3 1 3 0\n");
}

TEST(ResultText, FastNumberFormsEqualPrintf)
{
    TempDir dir;
    const std::string path = dir.file("numbers");
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             2.5e-7,
                             -3.75e12,
                             1e100,
                             -1e-300,
                             4.9e-324,
                             123456.789012345,
                             0.0000005,
                             0.0000015,
                             999999.9999995,
                             -2.0 / 3.0,
                             1.0 / 3.0};
    std::string expected;
    FILE* f = std::fopen(path.c_str(), "w");
    {
        planix::results::TextBuffer out(f);
        char buf[512];
        for (double v : values) {
            out.fixed(v);
            out.text("|");
            out.scientific(v);
            out.text("|");
            out.scientific_15_8(v);
            out.text("|");
            out.integer(static_cast<long>(v > 1e9 || v < -1e9 ? 7 : v));
            out.text("\n");
            std::snprintf(buf, sizeof buf, "%f|%e|%15.8e|%ld\n", v, v, v,
                          static_cast<long>(v > 1e9 || v < -1e9 ? 7 : v));
            expected += buf;
        }
    }
    std::fclose(f);
    EXPECT_EQ(read_text(path), expected);
}

// The forms made from integers must round as printf does next to every
// half of the last printed digit, at the decade edges (where log10 and the
// binary exponent disagree) and across the magnitudes a result file holds;
// the values outside the exact powers of ten go the library's way.
TEST(ResultText, FastNumberFormsEqualPrintfAtHalvesAndDecadeEdges)
{
    std::vector<double> values;
    const auto around = [&values](double v) {
        double below = v, above = v;
        for (int k = 0; k < 3; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 2.0 * v + 1.0);
        }
        for (double w = below; w <= above; w = std::nextafter(w, 2.0 * v + 1.0)) {
            values.push_back(w);
            values.push_back(-w);
        }
    };
    for (int e = -24; e <= 24; ++e) {
        around(std::pow(10.0, e));               // a decade edge
        around(9.9999995 * std::pow(10.0, e));   // "%e" rounds up into the next decade
        around(9.999999995 * std::pow(10.0, e)); // "%15.8e" does
        around(1.2345675 * std::pow(10.0, e));   // half of the last "%e" digit
        around(1.234567895 * std::pow(10.0, e)); // half of the last "%15.8e" digit
    }
    for (const double v :
         {0.0000005, 0.0000015, 2.5e-6, 0.1234565, 12.3456785, 999999.9999995, 123456789.0000005})
        around(v); // halves of the last "%f" digit
    for (const double v : {1e-320, 1e-300, 1e300, 1e22, 1e23, 9e15, 1e9, 1e9 - 0.5})
        around(v); // outside the integer forms
    // A sweep of 12 significant digits over 40 decades (a fixed sequence).
    std::uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double mantissa = 1.0 + static_cast<double>(state >> 11) * 0x1p-53 * 9.0;
        const double v =
            std::round(mantissa * 1e11) / 1e11 * std::pow(10.0, static_cast<int>(state % 41) - 20);
        values.push_back(i % 2 ? v : -v);
    }
    TempDir dir;
    const std::string path = dir.file("numbers");
    std::string expected;
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        planix::results::TextBuffer out(f);
        char buf[512];
        for (double v : values) {
            out.fixed(v);
            out.text("|");
            out.scientific(v);
            out.text("|");
            out.scientific_15_8(v);
            out.text("\n");
            std::snprintf(buf, sizeof buf, "%f|%e|%15.8e\n", v, v, v);
            expected += buf;
        }
    }
    std::fclose(f);
    const std::string got = read_text(path);
    if (got != expected) {
        std::size_t at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        const std::size_t line = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;
        FAIL() << "first difference: " << got.substr(line, 60) << " against "
               << expected.substr(line, 60);
    }
}

TEST(VtkFieldBlocks, EnergyDifferenceIsAngleWeightedAtThePoints)
{
    VtkCase c;
    for (int id = 0; id < 4; ++id)
        triangle(*c.mesh, id)->energy_difference = 1.0 + id;
    const std::string text =
        c.write([](fem2d_RgstSolution& r) { r.register_scalar_from_tri_vtk(-1, 1.0); });
    const std::vector<double> v =
        numbers_after(text, "SCALARS  dif_energy   double\nLOOKUP_TABLE default\n", 7);
    ASSERT_EQ(v.size(), 7u);
    // Point 3 lies in triangle 1 only; point 0 in triangles 0 and 1 with
    // 45-degree corners each; point 6 in none.
    EXPECT_NEAR(v[3], 2.0, kPrinted * 2.0);
    EXPECT_NEAR(v[0], 1.5, kPrinted * 1.5);
    EXPECT_EQ(v[6], 0.0);
}
