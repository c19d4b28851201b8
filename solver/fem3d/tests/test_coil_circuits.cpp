// The circuit rows of coils in the e-oriented systems, on a box of two
// conductor domains (x < 1/2: group 1, x > 1/2: group 2; 1 m, 2 x 2 x 2
// cubes). The source field t = (0, x, 0) has curl (0, 0, 1), so a domain's
// winding term int |curl t|^2 / sigma is its volume over sigma; with the
// edge field a = (0, 0, x) the flux coupling row times a is the flux
// linkage int J . a, proportional to int x over the domain (1/16 and 3/16
// m^4) and positive, where int t . curl a would be negative. First-order
// edges hold both fields exactly. The coupling's scale is the reference
// table's (measured: twice int J . a with the edge values as circulations;
// the field rows take the same table, so the coupled system keeps C and
// its transpose alike): the tests compare couplings with each other.
#include "assembly_fixture.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kSigma = 4.0e3; // S/m
constexpr double kVolume[2] = {0.5, 0.5};
constexpr double kFlux[2] = {1.0 / 16.0, 3.0 / 16.0};
constexpr double kTableScale = 2.0; // see the opening comment

// The box with its two conductor domains, their circuit rows after the n
// edge rows, and a coordinate matrix whose circuit rows hold every column.
struct CoilBox {
    voluna_test::BoxProblem p{2, 1.0, 1.0, 4};
    std::unique_ptr<fem3d_DofList> dofs;
    Fem_Matrix m;
    int n = 0; // edge unknowns; the circuit rows are n and n + 1
    std::vector<fem_Source*> sources;

    CoilBox()
    {
        for (int g = 1; g <= 2; ++g) {
            fem3d_Domain& d = p.add_domain(
                g, [g](const fem3d_Element* el) { return (centroid_x(el) < 0.5) == (g == 1); });
            p.material_of(d).set_permeability(1.0);
            p.material_of(d).set_conduc(kSigma);
            d.conductor_flag = true;
            d.aux_int_a = g;
        }
        for (fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
            e->dof_no = e->id;
            const double x = 0.5 * (e->p[0]->x + e->p[1]->x);
            p.edge_source[static_cast<std::size_t>(e->id)] = x * (e->p[1]->y - e->p[0]->y);
        }
        n = p.mesh->edges->count;
        int r = n;
        for (fem3d_Domain* d = p.mesh->domains->head; d; d = d->next)
            d->marker = r++;
        p.mesh->circuit_list = new fem_CircuitList;
        p.sys.voltage_sources = true;
        p.sys.source_list = new fem3d_SourceList;
        dofs = std::make_unique<fem3d_DofList>(&p.sys, p.mesh.get());
        const int dim = n + 2;
        m.initiation_COO(dim, 2 * dim);
        m.initiation2_COO(dim, 2 * dim);
        for (int i = 0; i <= dim; ++i)
            m.row_start[i] = i <= n ? 0 : (i - n) * dim;
        for (int k = 0; k < 2 * dim; ++k) {
            m.row_index[k] = n + k / dim;
            m.col_index[k] = k % dim;
        }
        m.symmetric = false;
    }

    ~CoilBox()
    {
        m.matrix_clear();
        m.matrix2_clear();
        delete p.mesh->circuit_list;
        p.mesh->circuit_list = nullptr;
        p.sys.source_list->sources.clear();
        delete p.sys.source_list;
        p.sys.source_list = nullptr;
        for (fem_Source* s : sources)
            delete s;
    }

    static double centroid_x(const fem3d_Element* el)
    {
        double x = 0.0;
        for (int k = 0; k < 4; ++k)
            x += 0.25 * el->vertices[k]->x;
        return x;
    }

    // A source of `kind` (1 "Current", 2 "Voltage") over the given groups.
    fem_Source& add_source(int kind, int connection, std::vector<int> groups, double value,
                           double phase = 0.0)
    {
        auto* s = new fem_Source(3);
        sources.push_back(s);
        s->set_type(kind);
        s->set_value(value);
        s->set_name(const_cast<char*>("coil"));
        s->connection_kind = connection;
        s->phase_deg = phase;
        s->sub_group_count = static_cast<int>(groups.size());
        s->sub_group_id_initial();
        for (std::size_t k = 0; k < groups.size(); ++k)
            s->set_sub_group_id(static_cast<int>(k), groups[k]);
        p.sys.source_list->sources.push_back(s);
        p.sys.source_list->count = static_cast<int>(p.sys.source_list->sources.size());
        return *s;
    }

    void assemble(bool e_oriented = true)
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), *dofs, &m, 3);
        eq.e_oriented = e_oriented;
        eq.fcc_coil_element_matrix_assembly();
    }

    double entry(int row, int column) const { return m.terms[(row - n) * (n + 2) + column]; }
    // The flux coupling of circuit row `row` times the edge field a = (0, 0, x).
    double flux(int row) const
    {
        double sum = 0.0;
        for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
            const double a = 0.5 * (e->p[0]->x + e->p[1]->x) * (e->p[1]->z - e->p[0]->z);
            sum += m.terms2[(row - n) * (n + 2) + e->id] * a;
        }
        return sum;
    }
};

const double kR[2] = {kVolume[0] / kSigma, kVolume[1] / kSigma};

// The rows of each connection, with the numbers in the tables of the coil
// equations: winding terms in the first set (sign -1 for the next
// sub-group of a current-driven row), flux couplings in the second, the
// constraints and the source value in the rows they belong to.
TEST(CoilCircuitRows, EachConnectionWritesItsRows)
{
    const double tol = 1e-12 / kSigma;
    {
        SCOPED_TRACE("voltage, two sub-groups in series");
        CoilBox c;
        c.add_source(2, 0, {1, 2}, 3.0);
        c.assemble();
        const int r0 = c.n, r1 = c.n + 1;
        EXPECT_NEAR(c.entry(r0, r0), kR[0], tol);
        EXPECT_NEAR(c.entry(r0, r1), kR[1], tol);
        EXPECT_NEAR(c.flux(r0), kTableScale * (kFlux[0] + kFlux[1]), 1e-12);
        EXPECT_EQ(c.entry(r1, r1), 1.0);
        EXPECT_EQ(c.entry(r1, r0), -1.0);
        EXPECT_EQ(c.m.diagonal[r1], 1.0);
        EXPECT_EQ(c.flux(r1), 0.0);
        EXPECT_EQ(c.m.rhs[r0], 3.0);
        EXPECT_EQ(c.m.rhs[r1], 0.0);
    }
    {
        SCOPED_TRACE("voltage, two sub-groups in parallel");
        CoilBox c;
        c.add_source(2, 1, {1, 2}, 3.0);
        c.assemble();
        for (int k = 0; k < 2; ++k) {
            const int r = c.n + k, other = c.n + 1 - k;
            EXPECT_NEAR(c.entry(r, r), kR[k], tol);
            EXPECT_EQ(c.entry(r, other), 0.0);
            EXPECT_NEAR(c.flux(r), kTableScale * kFlux[k], 1e-12);
            EXPECT_EQ(c.m.rhs[r], 3.0);
        }
    }
    {
        SCOPED_TRACE("current, two sub-groups in parallel");
        CoilBox c;
        c.add_source(1, 1, {1, 2}, 2.0);
        c.assemble();
        const int r0 = c.n, r1 = c.n + 1;
        EXPECT_NEAR(c.entry(r0, r0), kR[0], tol);
        EXPECT_NEAR(c.entry(r0, r1), -kR[1], tol);
        EXPECT_NEAR(c.flux(r0), kTableScale * (kFlux[0] - kFlux[1]), 1e-12);
        EXPECT_EQ(c.entry(r1, r0), 1.0);
        EXPECT_EQ(c.entry(r1, r1), 1.0);
        EXPECT_EQ(c.m.diagonal[r1], 1.0);
        EXPECT_EQ(c.m.rhs[r0], 0.0);
        EXPECT_EQ(c.m.rhs[r1], 2.0);
    }
    {
        SCOPED_TRACE("current with one sub-group, and in series: nothing");
        for (const auto& groups : {std::vector<int>{1}, std::vector<int>{1, 2}}) {
            CoilBox c;
            c.add_source(1, groups.size() == 1 ? 1 : 0, groups, 2.0);
            c.assemble();
            for (int r = c.n; r < c.n + 2; ++r) {
                EXPECT_EQ(c.entry(r, r), 0.0);
                EXPECT_EQ(c.m.rhs[r], 0.0);
            }
        }
    }
}

// A phase of 90 degrees puts the value into the second right-hand side;
// without e_oriented no coupling and no imaginary part are stored.
TEST(CoilCircuitRows, PhaseAndTheEOrientedFlag)
{
    for (const bool e_oriented : {true, false}) {
        SCOPED_TRACE(e_oriented ? "e-oriented" : "not e-oriented");
        CoilBox c;
        c.add_source(2, 1, {1}, 5.0, 90.0);
        c.assemble(e_oriented);
        EXPECT_NEAR(c.m.rhs[c.n], 0.0, 1e-15 * 5.0);
        EXPECT_EQ(c.m.rhs2[c.n], e_oriented ? 5.0 : 0.0);
        EXPECT_NEAR(c.entry(c.n, c.n), kR[0], 1e-12 / kSigma);
        EXPECT_NEAR(c.flux(c.n), e_oriented ? kTableScale * kFlux[0] : 0.0, 1e-12);
    }
}

// A sub-group whose conductor group no domain carries would leave its row
// empty: refused, naming the source; an element without source field adds
// nothing.
TEST(CoilCircuitRows, RefusesASubGroupWithoutDomainAndSkipsSourcelessElements)
{
    {
        CoilBox c;
        c.add_source(2, 0, {1, 7}, 1.0);
        try {
            c.assemble();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_NE(e.message.find("coil source coil: sub-group 1 (conductor group 7) matches no "
                                     "conductor domain"),
                      std::string::npos)
                << e.message;
        }
    }
    CoilBox c;
    std::fill(c.p.edge_source.begin(), c.p.edge_source.end(), 0.0);
    c.add_source(2, 1, {1, 2}, 1.0);
    c.assemble();
    EXPECT_EQ(c.entry(c.n, c.n), 0.0);
    EXPECT_EQ(c.entry(c.n + 1, c.n + 1), 0.0);
    EXPECT_EQ(c.m.rhs[c.n], 1.0);
}

// The terminals of one voltage-driven conductor (two sources on its two
// ends, or one source on both) are one circuit: its row holds the winding
// terms once and the voltage along the unit current, the entering
// terminal's value less the leaving one's, in the assembly and in every
// step's update alike (the update kept only the last source's value).
TEST(CoilCircuitRows, TerminalsOfOneConductorShareItsRow)
{
    const double tol = 1e-12 / kSigma;
    {
        SCOPED_TRACE("two sources on one conductor");
        CoilBox c;
        c.add_source(2, 0, {1}, 5.0);
        c.add_source(2, 0, {1}, 3.0).set_direction(-1.0);
        c.assemble();
        EXPECT_NEAR(c.entry(c.n, c.n), kR[0], tol);
        EXPECT_NEAR(c.flux(c.n), kTableScale * kFlux[0], 1e-12);
        EXPECT_EQ(c.m.rhs[c.n], 2.0);
        EXPECT_EQ(c.entry(c.n + 1, c.n + 1), 0.0);
        EXPECT_EQ(c.m.rhs[c.n + 1], 0.0);
        for (const double t : {0.0, 1.0}) {
            c.m.rhs[c.n] = -7.0;
            fem3d_matrix_equation eq(&c.p.sys, c.p.mesh.get(), *c.dofs, &c.m, 3);
            eq.edge_element_rhs_update(t, nullptr);
            EXPECT_EQ(c.m.rhs[c.n], 2.0) << "t = " << t;
            EXPECT_EQ(c.m.rhs[c.n + 1], 0.0);
        }
    }
    {
        SCOPED_TRACE("one source on both terminals, in series");
        CoilBox c;
        c.add_source(2, 0, {1, 1}, 5.0);
        c.assemble();
        EXPECT_NEAR(c.entry(c.n, c.n), kR[0], tol);
        EXPECT_NE(c.m.diagonal[c.n], 1.0); // no constraint row of the second terminal
        EXPECT_NEAR(c.flux(c.n), kTableScale * kFlux[0], 1e-12);
        EXPECT_EQ(c.m.rhs[c.n], 5.0);
        EXPECT_EQ(c.m.rhs[c.n + 1], 0.0);
    }
    {
        SCOPED_TRACE("coils on two conductors keep their own rows");
        CoilBox c;
        c.add_source(2, 0, {1}, 5.0);
        c.add_source(2, 0, {2}, 3.0);
        c.assemble();
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(c.entry(c.n + k, c.n + k), kR[k], tol);
            EXPECT_EQ(c.m.rhs[c.n + k], k == 0 ? 5.0 : 3.0);
        }
    }
}

} // namespace
