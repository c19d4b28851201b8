// The matrix-equation object itself: the pattern it lays out from the dof
// rows, the material property it picks per problem type, its refusal of
// other problem types and of a matrix that does not fit, the stiffness
// patch test in both storages, and the circuit rows of the field-circuit
// form computed by hand on a two-triangle square.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// A Fem_Matrix frees nothing itself.
struct MatrixGuard {
    Fem_Matrix matrix;
    // The guard stands outside each try block, so the arrays are released after a refused
    // constructor as well. matrix2_clear also runs in tests that never called initiation2.
    ~MatrixGuard()
    {
        matrix.matrix2_clear();
        matrix.matrix_clear();
    }
};

// An nx x ny rectangle of one material with every point free, numbered by
// the nodal dof list.
struct FreeMesh {
    // Binds the domains first and numbers the unknowns last, so a test that changes the boundary
    // list, the storage option or the kind of unknown must redo the dof steps itself. The default
    // 2 x 2 mesh has nine points and hence nine rows.
    explicit FreeMesh(int problem_type, int nx = 2, int ny = 2)
        : sys(0, "case"), mesh(make_rectangle(nx, ny))
    {
        sys.problem_type = problem_type;
        sys.bndcd_list = new fem2d_BndcdList();
        material.set_permit(2.0);
        material.set_thermal_conductivity(3.0);
        add_domains(*mesh, {DomainSpec(0, &material)});
        bind_domains(*mesh);
        // One value per point, read and written by point id. The mesh keeps the raw pointer, so
        // this vector must not be resized afterwards.
        values.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        mesh->points->solution = values.data();
        // The order counts: initiation decides from the boundary list which points are unknowns,
        // build numbers them, and the last call fills each dof's row of coupled columns that the
        // matrix pattern is copied from.
        dofs.nodal_element_dof_initiation(sys.bndcd_list);
        dofs.build_nodal_element_dof();
        dofs.nodal_element_non_zero_entries();
    }
    // Members die in reverse order, so values is freed before mesh; without this the mesh would
    // still point at freed memory during its own destruction.
    ~FreeMesh() { mesh->points->solution = nullptr; }

    // Declaration order matters here: dofs is initialised from &sys and mesh.get(), so both have
    // to come before it.
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material material{2};
    std::vector<double> values;
    fem2d_DofList dofs{&sys, mesh.get()};
};

} // namespace

TEST(MatrixEquationObject, PropertyFollowsProblemTypeAndFormulation)
{
    struct Case {
        int problem_type, formulation;
        short property;
    };
    // The formulation can change the choice within one problem type: type 2 reads property 2 under
    // formulations 0 and 2, but property 1 under formulation 1.
    const Case cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {2, 0, 2},
        {2, 1, 1},
        {3, 1, 1},
        {4, 0, 2},
        {5, 0, 0},
        {6, 0, 1},
        {8, 1, 1},
        {9, 1, 2},
        {11, 1, 5},
        {12, 0, 5},
        {12, 1, 4},
        {15, 0, 8},
        {16, 0, 8},
        {17, 0, 8},
        // formulation 2 solves the scalar potential first: its property
        {2, 2, 2},
        {3, 2, 2},
        {4, 2, 2},
        {8, 2, 2},
        {12, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "problem type " << c.problem_type << " formulation " << c.formulation);
        // Built as type 0 and switched afterwards, so mesh and numbering are the same for each
        // case and the constructor under test is what sees the differing problem type.
        FreeMesh fm(0, 1, 1);
        fm.sys.problem_type = c.problem_type;
        fm.sys.formulation = c.formulation;
        MatrixGuard g;
        // non_zero_entries counts the diagonal too, while the symmetric storage keeps it in an
        // array of its own; hence the number of rows is subtracted from the entry count.
        g.matrix.initiation(fm.dofs.num_dofs(), fm.dofs.non_zero_entries() - fm.dofs.num_dofs());
        fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
        EXPECT_EQ(eq.property, c.property);
        EXPECT_EQ(eq.nl_step, 1);
        EXPECT_EQ(eq.matrix, &g.matrix);
        EXPECT_EQ(eq.nodal_solution, fm.values.data());
    }
}

TEST(MatrixEquationObject, SolutionPointersComeFromTheMeshOrARecord)
{
    FreeMesh fm(3, 1, 1);
    // Seven separate arrays give seven distinct addresses, so two swapped pointers cannot pass
    // unnoticed. The 1 x 1 mesh has four points and five edges, so eight values leave room for the
    // shift by one below.
    std::vector<double> arrays[7];
    for (auto& a : arrays)
        a.assign(8, 0.0);
    fm.mesh->points->solution_imag = arrays[0].data();
    fm.mesh->points->source = arrays[1].data();
    fm.mesh->points->source_imag = arrays[2].data();
    fm.mesh->edges->solution = arrays[3].data();
    fm.mesh->edges->source = arrays[4].data();
    fm.mesh->edges->solution_imag = arrays[5].data();
    MatrixGuard g;
    g.matrix.initiation(fm.dofs.num_dofs(), fm.dofs.non_zero_entries() - fm.dofs.num_dofs());
    fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
    EXPECT_EQ(eq.nodal_solution, fm.values.data());
    EXPECT_EQ(eq.nodal_solution_imag, arrays[0].data());
    EXPECT_EQ(eq.nodal_source, arrays[1].data());
    EXPECT_EQ(eq.nodal_source_imag, arrays[2].data());
    EXPECT_EQ(eq.edge_solution, arrays[3].data());
    EXPECT_EQ(eq.edge_source, arrays[4].data());
    EXPECT_EQ(eq.edge_solution_imag, arrays[5].data());

    // A record's seven arrays, in the order of the fields.
    fem2d_Solution record;
    double* own[7];
    // The shift by one makes each record address differ from those given to the mesh, so a pointer
    // that set_solution_pointers left alone would show up.
    for (int i = 0; i < 7; ++i)
        own[i] = arrays[i].data() + 1;
    record.nodal_values = own[0];
    record.nodal_values_imag = own[1];
    record.nodal_source = own[2];
    record.edge_values = own[3];
    record.edge_source = own[4];
    record.nodal_source_imag = own[5];
    record.edge_values_imag = own[6];
    eq.set_solution_pointers(&record);
    // Listed in the order in which the record's fields were filled, so got[i] pairs with own[i].
    const double* got[7] = {eq.nodal_solution,    eq.nodal_solution_imag, eq.nodal_source,
                            eq.edge_solution,     eq.edge_source,         eq.nodal_source_imag,
                            eq.edge_solution_imag};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], own[i]) << "array " << i;
    record.nodal_values = record.nodal_values_imag = record.nodal_source = record.edge_values =
        nullptr;
    record.edge_source = record.nodal_source_imag = record.edge_values_imag =
        nullptr; // not the record's

    eq.update_solution_pointers(); // back to the mesh; the imaginary nodal values stay
    EXPECT_EQ(eq.nodal_solution, fm.values.data());
    EXPECT_EQ(eq.nodal_solution_imag, own[1]);
    // FreeMesh's destructor resets the nodal solution alone. The other pointers refer to the local
    // arrays, which are destroyed before fm, so they are cleared here.
    fm.mesh->points->solution_imag = fm.mesh->points->source = fm.mesh->points->source_imag =
        nullptr;
    fm.mesh->edges->solution = fm.mesh->edges->source = fm.mesh->edges->solution_imag = nullptr;
}

TEST(MatrixEquationObject, ProblemTypeWithoutAPropertyPrintsAndThrows)
{
    // These are the numbers from 0 to 18 that have no row in the property table above; a type that
    // gains a property has to move from here to there.
    for (int type : {7, 10, 13, 14, 18}) {
        SCOPED_TRACE(type);
        FreeMesh fm(0, 1, 1);
        fm.sys.problem_type = type;
        MatrixGuard g;
        g.matrix.initiation(fm.dofs.num_dofs(), fm.dofs.non_zero_entries() - fm.dofs.num_dofs());
        // The constructor prints before it throws, so capturing starts ahead of the try. Both ways
        // out must end the capture, because GoogleTest allows one stdout capture at a time and the
        // next loop pass starts another.
        testing::internal::CaptureStdout();
        try {
            fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      " Invalide problem type: " + std::to_string(type) + "\n");
            // Type 11 is shared with the refusal of an ill-fitting matrix; the code tells them
            // apart, 11 here and 22 there.
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 11);
            EXPECT_EQ(e.message, "Invalid problem type: " + std::to_string(type));
        }
    }
}

TEST(MatrixEquationObject, SymmetricPatternKeepsTheColumnsAboveTheDiagonal)
{
    FreeMesh fm(0);
    const int n = fm.dofs.num_dofs();
    MatrixGuard g;
    Fem_Matrix& m = g.matrix;
    m.initiation(n, fm.dofs.non_zero_entries() - n);
    std::fill(m.terms, m.terms + m.size, 7.0); // the constructor must zero what it lays out
    std::fill(m.diagonal, m.diagonal + n, 7.0);
    fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &m, &fm.dofs, 1, false);
    // The last row start equals the allocated size, so the rows fill the storage with no entry
    // left over.
    ASSERT_EQ(m.row_start[n], m.size);
    int r = 0;
    // Row numbers follow the order of the dof list, so r advances together with d.
    for (const fem2d_Dof* d = fm.dofs.head; d; d = d->next, ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r);
        // Slot 0 of a dof's row is left out because the diagonal is stored separately. A dof with
        // row_count 4 therefore takes three places, and its row[1] to row[3] land at row_start[r]
        // to row_start[r] + 2.
        ASSERT_EQ(m.row_start[r + 1] - m.row_start[r], d->row_count - 1);
        for (int k = 1; k < d->row_count; ++k) {
            EXPECT_EQ(m.col_index[m.row_start[r] + k - 1], d->row[k]);
            EXPECT_GT(d->row[k], r);
            EXPECT_EQ(m.terms[m.row_start[r] + k - 1], 0.0);
        }
        EXPECT_EQ(m.diagonal[r], 0.0);
        EXPECT_EQ(m.rhs[r], 0.0);
    }
}

TEST(MatrixEquationObject, MatrixThatDoesNotFitTheDofListIsRefused)
{
    FreeMesh fm(0);
    const int n = fm.dofs.num_dofs();
    struct Case {
        const char* name;
        int dim, size;
    };
    // Each case breaks one condition. The first has the right number of rows and is one entry
    // short; the second has entries to spare and one row too many, so a check of the entry count
    // alone would let it through.
    const Case cases[] = {{"too few entries", n, fm.dofs.non_zero_entries() - n - 1},
                          {"too many rows", n + 1, fm.dofs.non_zero_entries()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixGuard g;
        g.matrix.initiation(c.dim, c.size);
        try {
            fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 22);
        }
    }
}

TEST(MatrixEquationObject, CentreBasedPathAnnouncesTheCentresOnce)
{
    FreeMesh fm(0, 2, 2);
    const int n = fm.dofs.num_dofs();
    MatrixGuard g;
    g.matrix.initiation(n, fm.dofs.non_zero_entries() - n);
    fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
    testing::internal::CaptureStdout();
    // Argument 1 selects the path through the triangle centres; the other tests pass 0 for the
    // plain element assembly.
    eq.nodal_element_matrix_assembly(1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "__centers acquired over.\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // First and last occurrence coincide, which means the line was printed exactly once and not
    // once per triangle.
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    EXPECT_LT(out.find(line), out.find("matrix dim:")) << out; // before the dual-cell report
}

TEST(MatrixEquationObject, SecondSetKernelsRefuseAMatrixWithoutOne)
{
    FreeMesh fm(12);
    const int n = fm.dofs.num_dofs();
    MatrixGuard g;
    // initiation allocates the first set alone. The constructor accepts that even for transient
    // heat, so it stays outside the try, and the refusal has to come from the kernel that writes
    // the second set.
    g.matrix.initiation(n, fm.dofs.non_zero_entries() - n);
    fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
    try {
        eq.nodal_element_time_term_matrix_assembly(nullptr);
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 22);
    }
}

TEST(MatrixEquationObject, StiffnessRowsSumToZeroInBothStorages)
{
    // Patch test: a constant field has no flux, so K 1 = 0; and the full
    // (coordinate) storage holds the same matrix as the symmetric one.
    std::vector<double> products[2];
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(full ? "full storage" : "symmetric storage");
        FreeMesh fm(0, 3, 2);
        // Option 1 keeps the columns above the diagonal, option 0 the whole row.
        fm.sys.sys_option = full ? 0 : 1;
        // FreeMesh counted its rows before the option was set, so they are counted again;
        // otherwise the full storage would be sized and laid out from rows made for the other
        // rule.
        fm.dofs.nodal_element_non_zero_entries(); // rows by the storage rule
        const int n = fm.dofs.num_dofs();
        MatrixGuard g;
        Fem_Matrix& m = g.matrix;
        // Coordinate storage holds the diagonal among its terms, so it takes the whole count,
        // while the symmetric one takes the count less n.
        if (full)
            m.initiation_COO(n, fm.dofs.non_zero_entries());
        else
            m.initiation(n, fm.dofs.non_zero_entries() - n);
        fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &m, &fm.dofs, 1, false);
        eq.nodal_element_matrix_assembly(0);
        std::vector<double> ones(static_cast<std::size_t>(n), 1.0), y(static_cast<std::size_t>(n));
        if (full)
            m.mat_vec_nosym(n, ones.data(), y.data());
        else
            m.mat_vec(n, ones.data(), y.data());
        // The element entries are proportional to this coefficient, so the zero test is scaled by
        // it; an absolute bound would depend on the unit of the material value.
        const double k = fm.material.get_material(short{0});
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(y[static_cast<std::size_t>(i)], 0.0, 1e-14 * k)
                << "row " << i; // sums of O(k) terms
        // The constant vector gives zero in both storages and cannot tell them apart. The ramp 1,
        // 1.5, 2 and so on gives non-zero products that expose a missing or misplaced entry.
        std::vector<double> ramp(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            ramp[static_cast<std::size_t>(i)] = 1.0 + 0.5 * i;
        products[full].resize(static_cast<std::size_t>(n));
        if (full)
            m.mat_vec_nosym(n, ramp.data(), products[full].data());
        else
            m.mat_vec(n, ramp.data(), products[full].data());
    }
    ASSERT_EQ(products[0].size(), products[1].size());
    double scale = 0.0;
    for (double v : products[0])
        scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < products[0].size(); ++i)
        EXPECT_NEAR(products[1][i], products[0][i], 1e-13 * scale)
            << "row " << i; // same sums, other order
}

TEST(MatrixEquationObject, ExternalPortRightHandSideIsTheFixedValuesPart)
{
    // The port pass moves K x (known values) to the right-hand side exactly as
    // the full assembly does, and stores no matrix entry.
    std::vector<double> rhs[2];
    for (int port = 0; port < 2; ++port) {
        FreeMesh fm(0, 3, 3);
        auto* electrode = new fem2d_Dirichlet(); // the top side at 5 V
        electrode->id = kTop;
        electrode->set_value(5.0);
        fm.sys.bndcd_list->add_dirichlet(electrode);
        // Marks the points on the top side, which has to happen before the unknowns are initiated
        // again or they would still count as free.
        fm.mesh->points->assign_dirichlet_reference(fm.mesh->edges, fm.sys.bndcd_list);
        // FreeMesh numbered all 16 points as unknowns. That list is dropped and rebuilt without
        // the four points on the top side, which leaves 12 rows.
        fm.dofs.delete_dof_list();
        testing::internal::CaptureStdout();
        fm.dofs.nodal_element_dof_initiation(fm.sys.bndcd_list);
        fm.dofs.build_nodal_element_dof();
        testing::internal::GetCapturedStdout();
        fm.dofs.nodal_element_non_zero_entries();
        const int n = fm.dofs.num_dofs();
        MatrixGuard g;
        g.matrix.initiation(n, fm.dofs.non_zero_entries() - n);
        fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 1, false);
        if (port) {
            eq.nodal_element_matrix_assembly_external_port(0);
            // A zero diagonal shows that the port pass left the matrix as the constructor made it.
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(g.matrix.diagonal[i], 0.0);
        } else {
            eq.nodal_element_matrix_assembly(0);
        }
        rhs[port].assign(g.matrix.rhs, g.matrix.rhs + n);
    }
    ASSERT_EQ(rhs[0].size(), rhs[1].size());
    // The comparison allows four units in the last place, so it relies on both passes adding the
    // same products. Rows whose triangles touch no fixed point are zero in both.
    for (std::size_t i = 0; i < rhs[0].size(); ++i)
        EXPECT_DOUBLE_EQ(rhs[1][i], rhs[0][i]) << "row " << i;
}

TEST(MatrixEquationObject, HeatCapacityTermSumsToCapacityTimesArea)
{
    // Transient heat: the consistent mass of rho c over the unit square sums
    // (every stored entry, the mirrored ones twice) to rho c A.
    FreeMesh fm(12, 3, 2);
    fm.material.set_density(7800.0);
    fm.material.set_heat_capacity(460.0);
    const int n = fm.dofs.num_dofs();
    const int m = fm.dofs.non_zero_entries() - n;
    MatrixGuard g;
    g.matrix.initiation(n, m);
    // The time term goes into diagonal2 and terms2, so the second set must exist with the same
    // shape as the first before the kernel runs.
    g.matrix.initiation2(n, m);
    // The fifth argument is 3 where the matrix carries two sets; the tests with the first set
    // alone pass 1 or 0.
    fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 3, false);
    eq.nodal_element_time_term_matrix_assembly(nullptr);
    // A triangle's consistent mass has area / 6 on the diagonal and area / 12 elsewhere, so its
    // nine entries sum to 3/6 + 6/12 = 1 times its area. Over the unit square the total is 7800 *
    // 460 = 3588000, whatever the mesh.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += g.matrix.diagonal2[i];
    for (int k = 0; k < m; ++k)
        sum += 2.0 * g.matrix.terms2[k];
    EXPECT_NEAR(sum, 7800.0 * 460.0 * 1.0, 1e-12 * 7800.0 * 460.0); // a few dozen roundings
}

// --- circuits ---------------------------------------------------------------------

namespace {

// The unit square as two triangles {0, 1, 3} and {0, 2, 3} in one domain of
// a circuit with 3 turns, wound negatively (direction -1). Points 0 and 3
// belong to both triangles.
struct CircuitSquare : FreeMesh {
    CircuitSquare() : FreeMesh(2, 1, 1)
    {
        circuit.set_id(0);
        circuit.turns = 3;
        circuit.initial_current_a = 4.0;
        // Zero means not yet summed; the coupling test expects the constructor to find the area 1
        // and report it.
        circuit.related_area = 0.0;
        sys.circuit_list = new fem2d_CircuitList();
        // The list points at a member of this fixture instead of a heap object, so it must let go
        // of it before it is destroyed.
        sys.circuit_list->head = sys.circuit_list->tail = &circuit;
        sys.circuit_list->count = 1;
        fem2d_Domain* d = mesh->domains->get_domain_by_id(0);
        d->set_circuit(&circuit);
        d->set_circuit_dir(-1); // triangle areas are left for the assembly to find
    }
    ~CircuitSquare()
    {
        // This body runs before circuit and the FreeMesh base are destroyed, so sys no longer
        // reaches the circuit when its turn comes.
        sys.circuit_list->head = sys.circuit_list->tail = nullptr; // the circuit is ours
    }
    fem_Circuit circuit;
};

// Load integral of each point's shape function: area / 3 per triangle.
double shape_integral(int point_id)
{
    // Each triangle has area 1/2 and gives 1/6 to each of its corners. Points 0 and 3 collect two
    // shares, and the four values sum to the area: 1/3 + 1/3 + 1/6 + 1/6 = 1.
    return point_id == 0 || point_id == 3 ? 1.0 / 3.0 : 1.0 / 6.0;
}

} // namespace

TEST(MatrixEquationCircuits, CouplingRowIsTurnsTimesShapeIntegralOverArea)
{
    CircuitSquare cs;
    const int n = cs.dofs.num_dofs();
    std::vector<double> row(static_cast<std::size_t>(n), 99.0); // zeroed by the constructor
    // One row pointer per circuit, each row as long as the number of unknowns.
    double* rows[1] = {row.data()};
    testing::internal::CaptureStdout();
    // This constructor takes circuit rows in place of a matrix and fills them itself, so no
    // assembly call follows.
    fem2d_matrix_equation eq(&cs.sys, cs.mesh.get(), rows, &cs.dofs, 1, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "related area: 1.000000e+00\n");
    EXPECT_EQ(eq.matrix, nullptr);
    EXPECT_EQ(eq.circuit_matrix, rows);
    EXPECT_EQ(eq.element_type, 1);
    EXPECT_EQ(eq.dof_side, 0);
    EXPECT_GE(eq.property, 0);
    EXPECT_EQ(eq.nodal_solution, cs.values.data());
    EXPECT_EQ(eq.symmetry_axis[3], 1.0);
    for (const fem2d_Point* p = cs.mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(testing::Message() << "point " << p->id);
        // Points 0 and 3 get 3 * 1/3 * -1 = -1, points 1 and 2 get -1/2; the sign comes from the
        // winding direction.
        const double expected = 3 * shape_integral(p->id) * -1 / 1.0; // N s d / S / u
        EXPECT_NEAR(row[static_cast<std::size_t>(*p->current_dof_number)], expected, 1e-15);
    }
}

TEST(MatrixEquationCircuits, InitialCircuitCurrentIsASourceDensity)
{
    // J = d I N / S = -1 * 4 * 3 / 1; each point's rhs is J times its shape integral.
    CircuitSquare cs;
    cs.sys.circuit_current_source = true;
    // The base numbered the nodal unknowns; this kernel works on the vector-potential ones, so the
    // list is set up again before the matrix is sized.
    cs.dofs.vector_potential_dof_initiation(cs.sys.bndcd_list, nullptr);
    cs.dofs.build_vector_potential_dof();
    cs.dofs.vector_potential_non_zero_entries(nullptr);
    const int n = cs.dofs.num_dofs();
    MatrixGuard g;
    g.matrix.initiation(n, cs.dofs.non_zero_entries() - n);
    // The area is given and flagged as ready, so the density does not depend on the summation that
    // the coupling test covers.
    cs.circuit.related_area = 1.0;
    cs.sys.circuit_list->areas_ready = true;
    fem2d_matrix_equation eq(&cs.sys, cs.mesh.get(), &g.matrix, &cs.dofs, 0, true);
    eq.vector_potential_matrix_assembly(-1.0, true, nullptr);
    // J is -12, so points 0 and 3 expect -4 and points 1 and 2 expect -2.
    const double J = -1.0 * 4.0 * 3.0 / 1.0;
    for (const fem2d_Point* p = cs.mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(testing::Message() << "point " << p->id);
        EXPECT_NEAR(g.matrix.rhs[*p->current_dof_number], J * shape_integral(p->id), 1e-14);
    }
}

TEST(MatrixEquationSources, CurrentDensityPhasorAndTransientValue)
{
    // A current density v with phase 90 degrees on the unit square (eddy
    // currents, two value sets): at time -1 the phasor (v cos 90, v sin 90)
    // goes to rhs and rhs2; at time t the value v cos(omega t + 90) to rhs.
    const double v = 2e6, f = 50.0, t = 1.3e-3;
    struct Case {
        const char* name;
        double time, re, im;
    };
    const double omega = 2.0 * std::numbers::pi * f;
    // At 1.3 ms omega t is about 0.408 rad or 23.4 degrees, so the transient value is v cos(113.4
    // degrees), about -7.9e5. Its imaginary part is 0 because a real instant value leaves rhs2
    // empty.
    const Case cases[] = {{"phasor", -1.0, v * std::cos(std::numbers::pi / 2), v},
                          {"transient", t, v * std::cos(omega * t + std::numbers::pi / 2), 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeMesh fm(3, 1, 1);
        fm.sys.frequency = f;
        fem_Source source(2);
        source.set_type(4);
        source.set_value(v);
        source.phase_flag = true;
        source.phase_deg = 90.0;
        fm.mesh->domains->get_domain_by_id(0)->set_source(&source);
        fm.dofs.vector_potential_dof_initiation(fm.sys.bndcd_list, nullptr);
        fm.dofs.build_vector_potential_dof();
        fm.dofs.vector_potential_non_zero_entries(nullptr);
        const int n = fm.dofs.num_dofs();
        const int m = fm.dofs.non_zero_entries() - n;
        MatrixGuard g;
        g.matrix.initiation(n, m);
        g.matrix.initiation2(n, m);
        fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 3, true);
        eq.vector_potential_matrix_assembly(c.time, true, nullptr);
        for (const fem2d_Point* p = fm.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message() << "point " << p->id);
            const double s = p->id == 0 || p->id == 3 ? 1.0 / 3.0 : 1.0 / 6.0; // shape integrals
            const int r = *p->current_dof_number;
            // The bound is scaled by v and not by the expected value, since cos(90 degrees) leaves
            // a rounding residue near zero that could not serve as a scale.
            EXPECT_NEAR(g.matrix.rhs[r], s * c.re, 1e-12 * v); // a few roundings of v
            EXPECT_NEAR(g.matrix.rhs2[r], s * c.im, 1e-12 * v);
        }
        // source is destroyed before fm, so the domain has to forget it first.
        fm.mesh->domains->get_domain_by_id(0)->sources.clear();
    }
}

TEST(MatrixEquationSources, ElectrodynamicFixedColumnsMoveTheComplexKnownValue)
{
    // A fixed top side at e + i f: rhs gets -K (sigma e - omega eps f) and
    // rhs2 -K (omega eps e + sigma f), K the geometric stiffness. K e and K f
    // come from plain permittivity assemblies with the known value e, then f.
    const double e = 3.0, f = -2.0, freq = 1e3, sigma = 5.0;
    // Builds a fresh mesh, numbering and matrix for each call, so the three runs share nothing.
    // rhs2 may be null when the caller needs the real part alone.
    auto rhs_of = [&](int problem_type, double known_re, double known_im,
                      std::vector<double>* rhs2) {
        FreeMesh fm(problem_type, 2, 2);
        auto* top = new fem2d_Dirichlet();
        top->id = kTop;
        fm.sys.bndcd_list->add_dirichlet(top);
        fm.mesh->points->assign_dirichlet_reference(fm.mesh->edges, fm.sys.bndcd_list);
        fm.material.set_conduc(sigma);
        fm.sys.frequency = freq;
        std::vector<double> imag(fm.values.size(), 0.0);
        fm.mesh->points->solution_imag = imag.data();
        fm.dofs.delete_dof_list();
        testing::internal::CaptureStdout();
        fm.dofs.nodal_element_dof_initiation(fm.sys.bndcd_list);
        fm.dofs.build_nodal_element_dof();
        testing::internal::GetCapturedStdout();
        fm.dofs.nodal_element_non_zero_entries();
        // Fixed points carry a negative dof number, so this loop can run only after the
        // renumbering. The electrode has no value of its own here; the known values are written
        // straight into the solution arrays that the kernels read.
        for (const fem2d_Point* p = fm.mesh->points->head; p; p = p->next)
            if (*p->current_dof_number < 0) {
                fm.values[static_cast<std::size_t>(p->id)] = known_re;
                imag[static_cast<std::size_t>(p->id)] = known_im;
            }
        const int n = fm.dofs.num_dofs();
        const int m = fm.dofs.non_zero_entries() - n;
        MatrixGuard g;
        g.matrix.initiation(n, m);
        g.matrix.initiation2(n, m);
        fem2d_matrix_equation eq(&fm.sys, fm.mesh.get(), &g.matrix, &fm.dofs, 3, false);
        if (problem_type == 5)
            eq.electrodynamic_matrix_assembly();
        else
            eq.nodal_element_matrix_assembly(0);
        if (rhs2)
            rhs2->assign(g.matrix.rhs2, g.matrix.rhs2 + n);
        std::vector<double> rhs(g.matrix.rhs, g.matrix.rhs + n);
        // imag is local to the call and dies before fm, so the mesh must not keep its address.
        fm.mesh->points->solution_imag = nullptr;
        return rhs;
    };
    // A fresh material has had no set_permit call, so the factor 2 supplies the relative
    // permittivity that FreeMesh gave its own.
    const double eps = fem_Material(2).get_material(short{0}) * 2.0; // FreeMesh's eps_r 2
    const auto ke = rhs_of(0, e, 0.0, nullptr);                      // -eps K e
    const auto kf = rhs_of(0, f, 0.0, nullptr);                      // -eps K f
    std::vector<double> rhs2;
    const auto rhs = rhs_of(5, e, f, &rhs2);
    const double omega = 2.0 * std::numbers::pi * freq;
    for (std::size_t i = 0; i < rhs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        // The plain runs return -eps K times the known value; dividing by -eps leaves the purely
        // geometric part, which can then be recombined with sigma and omega eps.
        const double Ke = -ke[i] / eps, Kf = -kf[i] / eps;
        // Rows without a fixed neighbour have Ke = Kf = 0; the tiny addend keeps their tolerance
        // above zero.
        const double scale = sigma * (std::fabs(Ke) + std::fabs(Kf)) + 1e-300;
        // Both lines are the parts of -(sigma + i omega eps)(Ke + i Kf): the product of the two
        // imaginary factors turns negative and lands in the real part, the mixed products go to
        // rhs2.
        EXPECT_NEAR(rhs[i], -(sigma * Ke - omega * eps * Kf),
                    1e-12 * scale); // sums of a few products
        EXPECT_NEAR(rhs2[i], -(omega * eps * Ke + sigma * Kf), 1e-12 * scale);
    }
}
