// .sol text results: the mesh file written and its element table read back,
// the scalar and vector loaders (last block, real/imaginary blocks, time
// window) against what the writers wrote, and malformed files.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "support/mesh_fixtures.h"
#include "support/prbmsh_file.h"
#include "support/temp_dir.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using result_fixtures::read_text;
using result_fixtures::TempDir;
using result_fixtures::write_text;

namespace {

// "%e" keeps 7 significant digits.
constexpr double kPrinted = 1e-6;

// A rectangle mesh with its .prbmsh written and named as the system's mesh file.
struct SolCase {
    // Declared first and so destroyed last: the directory outlives the mesh, system and solution
    // built after it.
    TempDir dir;
    std::unique_ptr<Fem2d_Mesh> mesh;
    Fem2d_Sys sys;
    fem2d_Solution solution;
    std::string base;

    SolCase(int nx, int ny, int problem_type)
        : mesh(mesh_fixtures::make_rectangle(nx, ny)), sys(0, "case")
    {
        sys.problem_type = problem_type;
        base = dir.file("case");
        result_fixtures::write_prbmsh(sys, *mesh, base);
        // Besides allocating, this points the mesh points at the solution's arrays. The writers
        // below are handed sys and mesh but not the solution, so values set in nodal_values reach
        // them through the mesh.
        solution.solution_vector_allocation(mesh.get(), problem_type, nullptr);
    }
    int n_triangles() const { return mesh->triangles->count; }
    // Indexed [corner][triangle id], the layout the loaders fill: p[1][3] is corner 1 of triangle
    // 3. The fill value shows up wherever a loader writes nothing.
    std::vector<std::vector<double>> corner_arrays(double fill) const
    {
        return std::vector<std::vector<double>>(3, std::vector<double>(n_triangles(), fill));
    }
};

// A = f(x, y) at every point into a.
template <typename F> void set_nodal(const Fem2d_Mesh& mesh, double* a, F f)
{
    // The array is indexed by point id, not by list position, so it needs a slot for the highest
    // id.
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        a[p->id] = f(p->x, p->y);
}

} // namespace

TEST(PrbmshWriter, WritesTheMeshFormAndReadsTheElementTableBack)
{
    SolCase c(1, 1, 0);
    const std::string text = read_text(c.base + ".prbmsh");
    // Compared character for character, so column widths and the 16 decimals are part of the
    // format. In an element row the three numbers after the first integer past the type name are
    // the corner ids: 0 1 3 for triangle 0.
    EXPECT_EQ(text, "Node  {4}\n"
                    "  0  0.0000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
                    "  1  1.0000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
                    "  2  0.0000000000000000e+00  1.0000000000000000e+00  0.0000000000000000e+00\n"
                    "  3  1.0000000000000000e+00  1.0000000000000000e+00  0.0000000000000000e+00\n"
                    "\n\n"
                    "Element  {2}\n"
                    "  0 TRI3LIN     0   0  1   3    1    0    2\n"
                    "  1 TRI3LIN     0   0  2   3    4    0    3\n");
    fem2d_RgstSolution r(c.base.c_str(), &c.sys, c.mesh.get());
    r.read_original_mesh();
    ASSERT_EQ(r.num_elements, 2);
    // k is the position in the triangle list, so the check also needs list order to match the
    // element ids in the file.
    int k = 0;
    for (const fem2d_Triangle* t = c.mesh->triangles->head; t; t = t->next, ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.element_nodes[k][i], t->points[i]->id);
}

TEST(PrbmshReader, ElementLinesCommentsAndRangeChecks)
{
    SolCase c(4, 4, 0); // 25 points
    const std::string path = c.base + "_mesh.prbmsh";
    // read_original_mesh takes its path from sys.mesh_file, so this turns the reader from the
    // fixture's mesh to the handwritten one.
    std::snprintf(c.sys.mesh_file, sizeof c.sys.mesh_file, "%s", path.c_str());
    fem2d_RgstSolution r(c.base.c_str(), &c.sys, c.mesh.get());
    // Rows come out of order (4, 0, 1, 2, 3, 5), with stray braces, a comment between them and
    // trailing numbers on the first row alone. Each must still land in the slot of its own id.
    write_text(path, "; comment\nElement {6}\n{ 4 TRI3LIN 2 10 11 12 0 0 0\n; between\n"
                     "0 TRI3LIN 1 {1} 2 3\n1 T 1 4 5 6\n2 T 1 7 8 9\n3 T 1 0 1 2\n5 T 1 3 4 5\n");
    r.read_original_mesh();
    ASSERT_EQ(r.num_elements, 6);
    EXPECT_EQ(r.element_nodes[4][0], 10);
    EXPECT_EQ(r.element_nodes[4][2], 12);
    EXPECT_EQ(r.element_nodes[0][0], 1);
    // Code 3 stands for an id out of range, code 2 for input that ends too early. With 25 points
    // the valid corners are 0 to 24, so 25 is the first one refused.
    const struct {
        const char* what;
        const char* text;
        int code;
    } bad[] = {
        {"negative corner", "Element {1}\n0 T 1 -1 2 3\n", 3},
        {"corner equal to the point count", "Element {1}\n0 T 1 25 2 3\n", 3},
        {"element id beyond the count", "Element {1}\n7 T 1 1 2 3\n", 3},
        {"truncated line", "Element {1}\n0 T 1 1 2\n", 2},
        {"truncated file", "Element {3}\n0 T 1 1 2 3\n", 2},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        write_text(path, b.text);
        try {
            r.read_original_mesh();
            ADD_FAILURE() << "no error";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, b.code);
        }
        // The reader is reused, so a failed read must also drop the earlier table. On the first
        // pass that is the six-element table of the good file.
        EXPECT_EQ(r.element_nodes, nullptr);
    }
    char line[256] = "{7}";
    int next = 0;
    // The opening brace is skipped and next ends up past the closing one, at index 3. That is the
    // end of the string, so reading again from there finds no number and throws.
    EXPECT_EQ(r.get_integer(line, 0, &next), 7);
    EXPECT_EQ(next, 3);
    EXPECT_THROW(r.get_integer(line, 3, &next), yException2D);
}

TEST(SolLoaders, ScalarRealAndImaginaryBlocks)
{
    SolCase c(3, 2, 3);
    // At least 1 everywhere, so the relative tolerance below never shrinks to zero. The imaginary
    // field is zero where x or y is zero, and there the value must come back exactly.
    set_nodal(*c.mesh, c.solution.nodal_values,
              [](double x, double y) { return 1.0 + x + 10.0 * y; });
    set_nodal(*c.mesh, c.solution.nodal_values_imag,
              [](double x, double y) { return -2.0 * x * y; });
    fem2d_RgstSolution w(c.base.c_str(), 3);
    w.sys = &c.sys;
    w.mesh = c.mesh.get();
    w.open_field_file();
    // Order matters: the two-array loader fills its first set from block 1, the real part, and its
    // second from block 2, the imaginary part.
    w.register_scalar_potential(true, 1, 0.0);
    w.register_scalar_potential(true, 2, 0.0);
    w.close_field_file();

    // A corner the loader misses would keep -7 and fail the comparison.
    auto p = c.corner_arrays(-7.0), q = c.corner_arrays(-7.0);
    double* pp[3] = {p[0].data(), p[1].data(), p[2].data()};
    double* qq[3] = {q[0].data(), q[1].data(), q[2].data()};
    fem2d_RgstSolution r(c.base.c_str(), 3);
    r.mesh = c.mesh.get();
    // Sets file_name, which the loader opens, so it must come before the load.
    r.field_file_name();
    r.load_scalar_field(pp, qq);
    EXPECT_EQ(r.read_file, nullptr); // closed after loading
    for (const fem2d_Triangle* t = c.mesh->triangles->head; t; t = t->next)
        for (int k = 0; k < 3; ++k) {
            const int id = t->points[k]->id;
            EXPECT_NEAR(p[k][t->id], c.solution.nodal_values[id],
                        kPrinted * std::fabs(c.solution.nodal_values[id]));
            EXPECT_NEAR(q[k][t->id], c.solution.nodal_values_imag[id],
                        kPrinted * std::fabs(c.solution.nodal_values_imag[id]));
        }
    // The one-array loader keeps the last block: the imaginary one.
    r.load_scalar_field(pp);
    // p held a real value of at least 1 here, so equality with q shows that the later block
    // replaced it. Both come from the same text, hence the zero tolerance.
    EXPECT_NEAR(p[2][0], q[2][0], 0.0);
}

TEST(SolLoaders, TimeWindowTakesTheTwoBlocksAroundT)
{
    SolCase c(2, 1, 0);
    fem2d_RgstSolution w(c.base.c_str(), 3);
    w.sys = &c.sys;
    w.mesh = c.mesh.get();
    w.open_field_file();
    const double times[] = {0.0, 0.5, 1.0, 1.5};
    for (int k = 0; k < 4; ++k) {
        // Block k is 100 + k everywhere, so a loaded value tells which block it came from.
        set_nodal(*c.mesh, c.solution.nodal_values, [k](double, double) { return 100.0 + k; });
        w.register_scalar_potential(false, k + 1, times[k]);
    }
    w.close_field_file();
    fem2d_RgstSolution r(c.base.c_str(), 3);
    r.mesh = c.mesh.get();
    r.field_file_name();
    auto p = c.corner_arrays(0.0), q = c.corner_arrays(0.0);
    double* pp[3] = {p[0].data(), p[1].data(), p[2].data()};
    double* qq[3] = {q[0].data(), q[1].data(), q[2].data()};
    double before = -1.0, after = -1.0;
    // 0.7 lies between the blocks at 0.5 and 1.0, so p receives 101 and q 102. The blocks are
    // returned as stored, without interpolation. These numbers survive the printed digits exactly,
    // which allows the equality checks.
    r.load_scalar_field(pp, qq, 0.7, &before, &after);
    EXPECT_EQ(before, 0.5);
    EXPECT_EQ(after, 1.0);
    EXPECT_EQ(p[1][3], 101.0);
    EXPECT_EQ(q[1][3], 102.0);
    // Beyond the last block: q keeps its values and t_after is not set.
    after = -1.0;
    // Differs from the 102 left by the previous load and from the 103 of the last block, so any
    // write to q would show.
    q[0][0] = -3.0;
    r.load_scalar_field(pp, qq, 9.0, &before, &after);
    EXPECT_EQ(before, 1.5);
    EXPECT_EQ(after, -1.0);
    EXPECT_EQ(q[0][0], -3.0);
    EXPECT_EQ(p[0][0], 103.0);
}

TEST(SolLoaders, VectorRecordsOfTheTwoFormField)
{
    SolCase c(2, 2, 2);
    fem_Material air(2);
    mesh_fixtures::add_domains(*c.mesh, {{0, &air}});
    mesh_fixtures::bind_domains(*c.mesh);
    // A = y - 2x: B = curl A = (dA/dy, -dA/dx) = (1, 2) everywhere.
    set_nodal(*c.mesh, c.solution.nodal_values, [](double x, double y) { return y - 2.0 * x; });
    fem2d_RgstSolution w(c.base.c_str(), 2);
    w.sys = &c.sys;
    w.mesh = c.mesh.get();
    w.open_field_file();
    w.register_two_form_field(-1, 1.0, 1);
    w.close_field_file();
    // Three corner arrays for the first component, then three for the second: component c at
    // corner k is v[3 * c + k].
    std::vector<std::vector<double>> v(6, std::vector<double>(c.n_triangles(), 0.0));
    double* vv[2][3] = {{v[0].data(), v[1].data(), v[2].data()},
                        {v[3].data(), v[4].data(), v[5].data()}};
    fem2d_RgstSolution r(c.base.c_str(), 2);
    r.mesh = c.mesh.get();
    r.field_file_name();
    r.load_vector_field(vv);
    for (int t = 0; t < c.n_triangles(); ++t)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k][t], 1.0, kPrinted);
            // The tolerance is doubled with the value, which keeps it relative.
            EXPECT_NEAR(v[3 + k][t], 2.0, 2.0 * kPrinted);
        }
}

TEST(SolLoaders, MalformedFilesAreErrorsAndCloseTheFile)
{
    // Valid triangle ids are 0 and 1, and the arrays below have two entries per corner, so
    // accepting id 2 would write past their end.
    SolCase c(1, 1, 0); // 2 triangles
    fem2d_RgstSolution r(c.base.c_str(), 1);
    r.mesh = c.mesh.get();
    r.field_file_name();
    auto p = c.corner_arrays(0.0);
    double* pp[3] = {p[0].data(), p[1].data(), p[2].data()};
    std::vector<std::vector<double>> v(6, std::vector<double>(2, 0.0));
    double* vv[2][3] = {{v[0].data(), v[1].data(), v[2].data()},
                        {v[3].data(), v[4].data(), v[5].data()}};
    // A scalar record is an id and three values, a vector record an id and six. The truncated
    // vector case therefore stops one value short.
    const struct {
        const char* what;
        std::string text;
        bool vector;
    } cases[] = {
        {"triangle id beyond the mesh", "ElementSolution\n2 1.0 2.0 3.0\n", false},
        {"negative triangle id", "-1 1.0 2.0 3.0\n", false},
        {"long value field", "0 1.0 " + std::string(300, '7') + " 3.0\n", false},
        {"truncated vector record", "1 1 1\n0 1.0 2.0 3.0 4.0 5.0\n", true},
        {"vector id beyond the mesh", "5 1 2 3 4 5 6\n", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        write_text(r.file_name, k.text);
        if (k.vector)
            EXPECT_THROW(r.load_vector_field(vv), yException2D);
        else
            EXPECT_THROW(r.load_scalar_field(pp), yException2D);
        // The loader must close the file on its way out of the exception too, since the same
        // reader opens the next case's file.
        EXPECT_EQ(r.read_file, nullptr);
    }
    std::remove(r.file_name);
    EXPECT_THROW(r.load_scalar_field(pp), yException2D); // missing file
}
