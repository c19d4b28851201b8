// Solution maps: sign factors of matching boundaries, unknown-less points,
// floating and conductor potentials, link totals, shared arrays of the
// complex map, and dumps read back by the solution's dump readers.
#include "fem2d_MapSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

using mesh_fixtures::point_by_id;
using result_fixtures::read_text;
using result_fixtures::TempDir;

namespace {

// Dumps print "%15.8e": 9 significant digits.
constexpr double kPrinted = 1e-8;

// A 2 x 2 rectangle (9 points) whose point k has dof k - 1 (point 0: none).
struct MapCase {
    // Members are destroyed in reverse order, so the solution goes before the mesh whose point
    // list refers to its arrays.
    std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(2, 2);
    Fem2d_Sys sys{0, "case"};
    fem2d_Solution solution;

    explicit MapCase(int problem_type)
    {
        sys.problem_type = problem_type;
        sys.bndcd_list = new fem2d_BndcdList;
        // Allocation also attaches the solution's arrays to the mesh. The maps below are given
        // just the system and the mesh, and their results still show up in solution.nodal_values
        // for that reason.
        solution.solution_vector_allocation(mesh.get(), problem_type, nullptr);
        // The numbers are zero-based indexes into the solution vector: the 9 points get -1 to 7,
        // so a test passes 8 entries and point 0 reads none of them.
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            p->dof_numbers[0] = p->id - 1;
    }
    fem2d_Point& point(int id) { return *point_by_id(*mesh, id); }
};

} // namespace

TEST(SolutionMaps, AntiPeriodicPartnerIsNegatedWhenMatchingEntriesExist)
{
    MapCase c(6);
    // Points 6 and 8 both read u[5] = 15 once point 8's own number 7 is replaced, so a difference
    // between them can come from the link's factor alone.
    fem2d_PeriodicLink anti(-1.0, &c.point(6));
    c.point(8).link = &anti;
    c.point(8).dof_numbers[0] = 5; // the partner's unknown
    std::vector<double> u = {10, 11, 12, 13, 14, 15, 16, 17};
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_nodal_solution(u.data());
    EXPECT_EQ(c.solution.nodal_values[8], 15.0); // no matching entry: factor not applied
    // The entry keeps its defaults; having one in the list is enough to turn the factor on, giving
    // -1 * 15 = -15 at point 8.
    c.sys.bndcd_list->add_matching(new fem2d_MtchBndr);
    map.map_nodal_solution(u.data());
    EXPECT_EQ(c.solution.nodal_values[8], -15.0);
    EXPECT_EQ(c.solution.nodal_values[6], 15.0);
    // The link is a local declared after c and dies first, so the point lets go of it before the
    // mesh is torn down.
    c.point(8).link = nullptr;
}

TEST(SolutionMaps, UnknownLessPointsKeepOrPublishTheirDirichletValue)
{
    MapCase c(2);
    auto* d = new fem2d_Dirichlet;
    d->id = 7;
    d->set_value(0.25);
    c.sys.bndcd_list->add_dirichlet(d);
    c.point(0).reference = 7;
    c.solution.nodal_values[0] = 0.25;
    std::vector<double> u(8, 1.0);
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_nodal_solution(u.data());
    EXPECT_EQ(c.solution.nodal_values[0], 0.25);
    // The vector-potential map publishes the prescribed value, also when the
    // array held something else, and 0 for an unknown-less point without one.
    c.solution.nodal_values[0] = 9.0;
    // Point 4 loses its number 3 and no condition applies to it, so the 9.0 written next must give
    // way to 0.
    c.point(4).dof_numbers[0] = -1;
    c.solution.nodal_values[4] = 9.0;
    // With a null target the result goes to the arrays attached to the mesh, still those of
    // c.solution here; the later call names its target.
    map.map_vector_potential(u.data(), nullptr);
    EXPECT_EQ(c.solution.nodal_values[0], 0.25);
    EXPECT_EQ(c.solution.nodal_values[4], 0.0);
    fem2d_Solution other;
    other.solution_vector_allocation(c.mesh.get(), 2, nullptr);
    map.map_vector_potential(u.data(), &other);
    EXPECT_EQ(other.nodal_values[0], 0.25);
    EXPECT_EQ(other.nodal_values[8], 1.0);
}

TEST(SolutionMaps, FloatingAndConductorPotentials)
{
    MapCase c(0);
    // The entries take the leading unknowns in list order: the first gets u[0] = 2 and the second
    // u[1] = -3.
    for (int i = 0; i < 2; ++i)
        c.sys.bndcd_list->add_floating(new fem2d_Floating);
    // Triangles 0 and 1 (cell at the origin) form conductor 9: excluded,
    // conducting, one node at 5 V. The array must reach domain number 9.
    for (int id : {0, 1}) {
        fem2d_Triangle* t = mesh_fixtures::triangle_by_id(*c.mesh, id);
        t->domain_index = 9;
        t->excluded = true;
        t->is_conductor = true;
    }
    for (int id : {0, 1, 3, 4})
        c.point(id).dof_numbers[0] = -1;
    // One corner carries the potential; the map has to find it among the conductor's nodes and
    // copy it to the other three, which have no unknown to read.
    c.solution.nodal_values[3] = 5.0;
    std::vector<double> u = {2.0, -3.0, 0, 0, 0, 0, 0, 0};
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_nodal_solution(u.data());
    for (int id : {0, 1, 3, 4})
        EXPECT_EQ(c.solution.nodal_values[id], 5.0) << id;
    EXPECT_EQ(c.sys.bndcd_list->floating_head->potential, 2.0);
    EXPECT_EQ(c.sys.bndcd_list->floating_head->next->potential, -3.0);
}

TEST(SolutionMaps, LinkTotalsOfTheDualFormulations)
{
    MapCase c(1);
    fem2d_Edge* e = c.mesh->edges->head;
    e->link_obj = new fem2d_LinkObj;
    fem2d_LinkObj& link = *e->link_obj;
    link.n_link = 2;
    link.coefficients = new double[2]{2.0, -1.0};
    link.dofs = new fem2d_Dof* [2] { new fem2d_Dof(1), new fem2d_Dof(3) };
    std::vector<std::complex<double>> u(8);
    // u[1] = (2, -0.5) and u[3] = (4, -1.5), so the link's total is 4 - 4 = 0 in the real part and
    // -1 + 1.5 = 0.5 in the imaginary part.
    for (int i = 0; i < 8; ++i)
        u[i] = {1.0 + i, -0.5 * i};
    // The imaginary array, one zeroed entry per point, is supplied by hand and then attached to
    // the mesh, because the map reaches its output through the point list.
    c.solution.nodal_values_imag = new double[9]();
    c.mesh->points->solution_imag = c.solution.nodal_values_imag;
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_scalar_potential_complex(u.data());
    EXPECT_EQ(link.value, 2.0 * 2.0 - 4.0);           // 2 u1 - u3, real parts
    EXPECT_EQ(link.value_imag, 2.0 * -0.5 - (-1.5));  // imaginary parts
    EXPECT_EQ(c.solution.nodal_values_imag[2], -0.5); // point 2 has dof 1
    for (int k = 0; k < 2; ++k)
        delete link.dofs[k];
    delete e->link_obj;
    // Cleared so that the mesh's teardown finds no pointer to the deleted link.
    e->link_obj = nullptr;
}

TEST(SolutionMaps, ComplexMapSharesTheMeshArraysAndOneSideFrees)
{
    MapCase c(3);
    c.solution.solution_vector_allocation(c.mesh.get(), 3, nullptr); // owner, attached last
    auto* shared = new fem2d_Solution;
    shared->solution_vector_allocation(c.mesh.get(), 3, nullptr);
    // Each allocation re-attaches the mesh, so the order matters: after shared's turn, this call
    // makes c.solution the one whose arrays the map finds.
    c.solution.solution_vector_allocation(c.mesh.get(), 3,
                                          nullptr); // the mesh points at c.solution again
    std::vector<std::complex<double>> u(8, {1.0, 2.0});
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_to_solution_complex(shared, u.data());
    // Addresses are compared here, not values: shared now uses the very arrays attached to the
    // mesh.
    EXPECT_EQ(shared->nodal_values, c.solution.nodal_values);
    EXPECT_EQ(shared->nodal_values_imag, c.solution.nodal_values_imag);
    EXPECT_EQ(shared->nodal_values_imag[5], 2.0);
    delete shared;                    // frees its own arrays only
    c.solution.nodal_values[5] = 3.0; // the owner's array is still alive
    EXPECT_EQ(c.mesh->points->solution[5], 3.0);
}

TEST(SolutionMaps, RealDumpRoundTripWithLineBreaks)
{
    MapCase c(6);
    TempDir dir;
    const std::string path = dir.file("dump");
    std::vector<double> u(8);
    for (int i = 0; i < 8; ++i)
        u[i] = 0.1 * (i + 1) * (i % 2 ? -1 : 1);
    c.solution.nodal_values[0] = 7.5; // prescribed: written since it is not 0
    c.mesh->edges->source[3] = -2.0;
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    // The handle is passed on and not closed here, yet the file is read at once, so the map must
    // close it for the text to be complete.
    map.map_nodal_solution_dump(std::fopen(path.c_str(), "w"), u.data());
    const std::string text = read_text(path);
    // rfind with position 0 tests for a prefix. A positive number has 14 characters in a field of
    // 15, which with the separator makes two blanks; the -2.0 below fills its field and has one.
    EXPECT_EQ(text.rfind("NodalSolution1 (nodal dof)\n0  7.50000000e+00 1  1.00000000e-01 ", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n\nEdgeSource\n3 -2.00000000e+00 \n"), std::string::npos);
    fem2d_Solution back;
    back.solution_vector_allocation(c.mesh.get(), 6, nullptr);
    FILE* f = std::fopen(path.c_str(), "r");
    back.read_nodal_solution(f, c.mesh.get());
    std::fclose(f);
    // Rounding to 9 significant digits errs by at most 5e-9 of the value, which is within this
    // relative bound.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(back.nodal_values[i], c.solution.nodal_values[i],
                    kPrinted * std::fabs(c.solution.nodal_values[i]));

    // Eleven non-zero entries: ten, a continuation, the eleventh.
    MapCase big(6);
    big.mesh = mesh_fixtures::make_rectangle(4, 2); // 15 points
    // The old arrays were sized for 9 points; they are released and allocated again for 15 before
    // the map writes by point id.
    big.solution.solution_vector_delete();
    big.solution.solution_vector_allocation(big.mesh.get(), 6, nullptr);
    // Points 0 to 10 take unknowns 0 to 10 and the last four take none, which leaves eleven
    // non-zero values to write.
    for (fem2d_Point* p = big.mesh->points->head; p; p = p->next)
        p->dof_numbers[0] = p->id < 11 ? p->id : -1;
    std::vector<double> v(11, 1.0);
    fem2d_MapSolution big_map(&big.sys, big.mesh.get());
    big_map.map_nodal_solution_dump(std::fopen(path.c_str(), "w"), v.data());
    const std::string lines = read_text(path);
    EXPECT_NE(lines.find("9  1.00000000e+00 \\\n10  1.00000000e+00 \n"), std::string::npos)
        << lines;
}

TEST(SolutionMaps, ComplexDumpRoundTrip)
{
    MapCase c(5);
    TempDir dir;
    const std::string path = dir.file("dump");
    std::vector<std::complex<double>> u(8);
    for (int i = 0; i < 8; ++i)
        u[i] = {1.0 + i, 0.5 - i};
    c.solution.nodal_values[0] = 4.0; // no unknown: the complex dump map clears it
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    map.map_nodal_solution_complex_dump(std::fopen(path.c_str(), "w"), u.data());
    EXPECT_EQ(c.solution.nodal_values[0], 0.0);
    fem2d_Solution back;
    back.solution_vector_allocation(c.mesh.get(), 5, nullptr);
    FILE* f = std::fopen(path.c_str(), "r");
    back.read_nodal_solution_complex(f, 0.0, c.mesh.get());
    std::fclose(f);
    // Starts at 1 because point 0 has no unknown and would need u[-1].
    for (int i = 1; i < 9; ++i) {
        EXPECT_NEAR(back.nodal_values[i], u[i - 1].real(), kPrinted * std::abs(u[i - 1].real()));
        EXPECT_NEAR(back.nodal_values_imag[i], u[i - 1].imag(),
                    kPrinted * std::abs(u[i - 1].imag()));
    }
}

TEST(SolutionMaps, DumpMapWithoutFileIsAnError)
{
    MapCase c(6);
    std::vector<double> u(8, 0.0);
    fem2d_MapSolution map(&c.sys, c.mesh.get());
    // A failed fopen returns null, so this is what a caller with an unwritable path would pass on;
    // the map reports it by throwing.
    EXPECT_THROW(map.map_nodal_solution_dump(nullptr, u.data()), yException2D);
}
