// Dof numbering and matrix patterns of the four dof families: floating
// conductors, periodic slaves, prescribed values per problem type, the
// two-component stride, link and circuit dofs, and the rows under both
// storage modes checked against a plain one-column-at-a-time oracle.
#include "support/mesh_fixtures.h"

#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/error_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// A boundary list that frees its entries.
struct Boundary {
    fem2d_BndcdList list;
    ~Boundary() { list.delete_bndcd_list(); }

    fem2d_Dirichlet* dirichlet(int ref, double value)
    {
        auto* d = new fem2d_Dirichlet;
        d->id = ref;
        d->set_value(value);
        list.add_dirichlet(d);
        return d;
    }
    void floating(int ref)
    {
        auto* f = new fem2d_Floating;
        f->id = ref;
        list.add_floating(f);
    }
    void matching(int master_ref, int slave_ref, double sign)
    {
        auto* m = new fem2d_MtchBndr;
        m->set_master(new fem2d_MasterRef);
        m->master->id = master_ref;
        m->set_slave(new fem2d_SlaveRef);
        m->slave->id = slave_ref;
        m->set_sign(sign);
        list.add_matching(m);
    }
};

// A problem over a mesh with nodal and edge value arrays attached.
struct Problem {
    std::unique_ptr<Fem2d_Mesh> mesh;
    Fem2d_Sys sys{0, "dof_case"};
    std::vector<double> nodal, nodal_imag, edge_values;

    Problem(std::unique_ptr<Fem2d_Mesh> m, int problem_type, bool symmetric, int stride = 1)
        : mesh(std::move(m))
    {
        sys.problem_type = problem_type;
        sys.sys_option = symmetric ? 1 : 0;
        sys.verbose = false;
        nodal.assign(static_cast<size_t>(stride) * mesh->points->count, -7.0);
        nodal_imag.assign(mesh->points->count, -7.0);
        edge_values.assign(static_cast<size_t>(stride) * mesh->edges->count, -7.0);
        mesh->points->solution = nodal.data();
        mesh->points->solution_imag = nodal_imag.data();
        mesh->edges->solution = edge_values.data();
    }
    ~Problem()
    {
        mesh->points->solution = nullptr;
        mesh->points->solution_imag = nullptr;
        mesh->edges->solution = nullptr;
    }
    fem2d_Point* point(int id) const { return point_by_id(*mesh, id); }
};

int number_of(const fem2d_Point* p)
{
    return *p->current_dof_number;
}

std::vector<int> row_of(const fem2d_Dof* d)
{
    return std::vector<int>(d->row, d->row + d->row_count);
}

// The pattern as the dof code defines it, one column at a time with a
// duplicate scan: what the batched builders must reproduce exactly,
// insertion order included.
struct NaiveRows {
    std::map<int, std::vector<int>> rows;
    void insert(int r, int c)
    {
        auto& row = rows[r];
        if (row.empty())
            row.push_back(r);
        if (std::find(row.begin(), row.end(), c) == row.end())
            row.push_back(c);
    }
};

NaiveRows naive_nodal_rows(const Fem2d_Mesh& mesh, bool symmetric)
{
    NaiveRows naive;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        for (const fem2d_Point* v : t->points) {
            const int r = number_of(v);
            if (r < 0)
                continue;
            naive.insert(r, r);
            for (const fem2d_Point* u : t->points)
                if (symmetric ? number_of(u) > r : number_of(u) >= 0)
                    naive.insert(r, number_of(u));
        }
    }
    return naive;
}

void expect_rows_match(const fem2d_DofList& list, const NaiveRows& naive)
{
    int sum = 0;
    int n = 0;
    for (const fem2d_Dof* d = list.head; d; d = d->next, ++n) {
        SCOPED_TRACE(testing::Message() << "dof " << d->number);
        EXPECT_EQ(d->number, n) << "the chain runs in number order";
        ASSERT_GE(d->row_count, 1);
        EXPECT_EQ(d->row[0], d->number);
        const auto it = naive.rows.find(d->number);
        const std::vector<int> expected =
            it == naive.rows.end() ? std::vector<int>{d->number} : it->second;
        EXPECT_EQ(row_of(d), expected);
        sum += d->row_count;
    }
    EXPECT_EQ(n, list.n_dofs);
    EXPECT_EQ(list.n_non_zero, sum);
}

} // namespace

// A floating conductor is one unknown whatever its number of nodes: its
// points are numbered first and share one dof; an entry without nodes adds
// none. The shared row collects the neighbours of every node (past the
// 25 entries a row starts with).
TEST(NodalDofs, FloatingConductorNodesShareOneDof)
{
    Problem pb(make_rectangle(30, 2), 0, true);
    Boundary bc;
    bc.dirichlet(kBottom, 0.0);
    bc.floating(kTop);
    bc.floating(99); // no point carries it
    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.nodal_element_dof_initiation(&bc.list);
    testing::internal::CaptureStdout();
    list.build_nodal_element_dof();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" floating ref = 3\n floating ref = 99\n number of floating dof = 1\n"),
              std::string::npos)
        << out;

    // The top row but its left corner (which carries kLeft): 30 points.
    std::vector<fem2d_Point*> top;
    for (fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
        if (p->reference == kTop)
            top.push_back(p);
    ASSERT_EQ(top.size(), 30u);
    for (const fem2d_Point* p : top) {
        EXPECT_EQ(number_of(p), 0);
        EXPECT_EQ(*p->current_dof, list.head);
    }
    // 93 points: 29 on the bottom fixed, 30 floating, 34 free after the conductor.
    EXPECT_EQ(list.num_dofs(), 1 + 34);
    int expected = 1;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next) {
        if (p->reference == kBottom || p->reference == kTop)
            continue;
        EXPECT_EQ(number_of(p), expected++) << "point " << p->id;
    }

    list.nodal_element_non_zero_entries();
    expect_rows_match(list, naive_nodal_rows(*pb.mesh, true));
    EXPECT_GT(list.head->row_count, 25) << "the shared row outgrew its first allocation";
}

// A floating conductor on a reference that a Dirichlet entry fixes is
// refused by name: its points would be fixed and share a free dof at once
// (a singular system, or a wrong potential, depending on the assembly).
TEST(NodalDofs, FloatingConductorOnAFixedReferenceIsRefused)
{
    Problem pb(make_rectangle(4, 2), 0, true);
    Boundary bc;
    bc.dirichlet(kBottom, 0.0)->set_name("ground");
    bc.dirichlet(kTop, 1.0)->set_name("plate");
    bc.floating(kTop);
    bc.list.floating_head->set_name("shield");
    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.nodal_element_dof_initiation(&bc.list);
    testing::internal::CaptureStdout();
    try {
        list.build_nodal_element_dof();
        testing::internal::GetCapturedStdout();
        FAIL() << "the conductor was numbered";
    } catch (const yException2D& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, planix_detail::kInputErrorType);
        EXPECT_EQ(e.code, planix_detail::kBadInputCode);
        EXPECT_NE(e.message.find(
                      "\"shield\": reference 3 is also fixed by the Dirichlet entry \"plate\""),
                  std::string::npos)
            << e.message;
    }
}

// Slaves of a matching pair carry no dof of their own: they share their
// master's number and dof in both builds; the anti-periodic sign stays in
// the link for the assembly to apply.
TEST(NodalDofs, PeriodicSlavesShareTheirMastersDof)
{
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(testing::Message() << "sign " << sign);
        Problem pb(make_rectangle(3, 2), 2, true);
        Boundary bc;
        bc.matching(kRight, kLeft, sign);
        // Left points (x = 0) follow the right ones (x = 1) at the same height.
        std::vector<std::pair<fem2d_Point*, fem2d_Point*>> pairs;
        for (int j = 0; j <= 2; ++j) {
            fem2d_Point* slave = pb.point(4 * j);
            fem2d_Point* master = pb.point(4 * j + 3);
            slave->reference = kLeft;
            slave->link = new fem2d_PeriodicLink(sign, master);
            pairs.emplace_back(slave, master);
        }
        fem2d_DofList nodal(&pb.sys, pb.mesh.get());
        nodal.nodal_element_dof_initiation(&bc.list);
        testing::internal::CaptureStdout();
        nodal.build_nodal_element_dof();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("pt->nb=4, pt->master->nb=7, dof="), std::string::npos) << out;
        EXPECT_EQ(nodal.num_dofs(), 12 - 3);
        for (const auto& [slave, master] : pairs) {
            EXPECT_GE(number_of(master), 0);
            EXPECT_EQ(number_of(slave), number_of(master));
            EXPECT_EQ(*slave->current_dof, *master->current_dof);
            EXPECT_EQ(slave->link->factor, sign);
        }
        // The slaves' neighbours enter their master's row.
        nodal.nodal_element_non_zero_entries();
        expect_rows_match(nodal, naive_nodal_rows(*pb.mesh, true));
        // Point 5 neighbours slave 4, not its master 7: the coupling goes
        // through the shared dof (5 is numbered before 7).
        const std::vector<int> row5 = row_of(*pb.point(5)->current_dof);
        EXPECT_NE(std::find(row5.begin(), row5.end(), number_of(pb.point(7))), row5.end());

        fem2d_DofList dual(&pb.sys, pb.mesh.get());
        dual.vector_potential_dof_initiation(&bc.list, nullptr);
        dual.build_vector_potential_dof();
        EXPECT_EQ(dual.num_dofs(), 12 - 3);
        for (const auto& [slave, master] : pairs) {
            EXPECT_EQ(number_of(slave), number_of(master));
            const std::vector<fem2d_Point*>& carriers = (*master->current_dof)->points;
            EXPECT_EQ(carriers, (std::vector<fem2d_Point*>{master, slave}));
        }
    }
}

// Symmetric storage keeps the strict upper triangle beside the diagonal;
// coordinate storage keeps every non-negative column. Both equal the
// one-at-a-time oracle, and their counts relate as 2 (nnz_sym - n) + n.
TEST(NodalDofs, RowsFollowTheStorageMode)
{
    int counts[2] = {};
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Problem pb(make_annulus(3, 12, 1.0, 2.0), 0, symmetric);
        Boundary bc;
        bc.dirichlet(kInner, 1.0);
        fem2d_DofList list(&pb.sys, pb.mesh.get());
        list.nodal_element_dof_initiation(&bc.list);
        list.build_nodal_element_dof();
        list.nodal_element_non_zero_entries();
        expect_rows_match(list, naive_nodal_rows(*pb.mesh, symmetric));
        for (const fem2d_Dof* d = list.head; d; d = d->next)
            for (int k = 1; symmetric && k < d->row_count; ++k)
                EXPECT_GT(d->row[k], d->number);
        counts[symmetric ? 0 : 1] = list.n_non_zero;

        // A rerun on the built list adds nothing.
        const int before = list.n_non_zero;
        list.nodal_element_non_zero_entries();
        EXPECT_EQ(list.n_non_zero, before);
    }
    const int n = 3 * 12; // free points: three rings of 12 beyond the inner one
    EXPECT_EQ(counts[1], 2 * (counts[0] - n) + n);
}

struct PrescribedCase {
    const char* name;
    int problem_type;
    bool expression; // value given as "2*t+1" (1 at t = 0)
    double phase;    // degrees
    double re, im;   // expected solution and solution_imag at the fixed points
};

// The prescribed value reaches the nodal arrays according to the problem
// type: time expressions are evaluated at t = 0 only by the transient
// types (others store nothing), the frequency-domain type splits the value
// by its phase.
TEST(NodalDofs, DirichletValuesFollowTheProblemType)
{
    // 2 cos(pi/2) is not 0 in floating point: the rounding of pi / 2.
    const PrescribedCase cases[] = {
        {"static value", 2, false, 0.0, 2.0, -7.0},
        {"phase 90", 5, false, 90.0, 2.0 * std::cos(3.141592653589793 / 2.0), 2.0},
        {"phase 30", 5, false, 30.0, std::sqrt(3.0), 1.0},
        {"expression, transient magnetic", 4, true, 0.0, 1.0, -7.0},
        {"expression, transient electric", 6, true, 0.0, 1.0, -7.0},
        {"expression, static", 2, true, 0.0, -7.0, -7.0},
    };
    for (const PrescribedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Problem pb(make_rectangle(2, 2), c.problem_type, true);
        Boundary bc;
        fem2d_Dirichlet* d = bc.dirichlet(kBottom, 2.0);
        d->phase = c.phase;
        if (c.expression) {
            d->set_expression("2*t+1");
            d->time = 5.0;
        }
        fem2d_DofList list(&pb.sys, pb.mesh.get());
        list.nodal_element_dof_initiation(&bc.list);
        for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message() << "point " << p->id);
            if (p->reference == kBottom) {
                EXPECT_EQ(number_of(p), -2);
                EXPECT_NEAR(pb.nodal[p->id], c.re, 1e-15); // one rounding of cos / sin
                EXPECT_NEAR(pb.nodal_imag[p->id], c.im, 1e-15);
            } else {
                EXPECT_EQ(number_of(p), -1);
                EXPECT_EQ(pb.nodal[p->id], 0.0) << "unmatched points are cleared";
            }
        }
    }
}

// Nodal entries fix single points; without a value array a prescribed
// value is an error, not a silent loss.
TEST(NodalDofs, NodalEntriesAndMissingArrays)
{
    Problem pb(make_rectangle(2, 2), 2, true);
    Boundary bc;
    auto* n = new fem2d_NodalBndcd;
    n->id = 4; // the centre point
    n->set_value(3.5);
    bc.list.add_nodal_bndcd(n);
    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.nodal_element_dof_initiation(&bc.list);
    EXPECT_EQ(number_of(pb.point(4)), -2);
    EXPECT_EQ(pb.nodal[4], 3.5);
    list.build_nodal_element_dof();
    EXPECT_EQ(list.num_dofs(), 8);

    pb.mesh->points->solution = nullptr;
    EXPECT_THROW(list.nodal_element_dof_initiation(&bc.list), yException2D);
}

// Two components per point: dofs 2k, 2k+1; prescribed components at
// i + 2 * id; the first entry on a point's reference decides. The stride
// stays 2 while new points are made.
TEST(MechDofs, TwoComponentNumberingAndStride)
{
    Problem pb(make_rectangle(2, 1), 15, false, 2);
    Boundary bc;
    fem2d_Dirichlet* left = bc.dirichlet(kLeft, 0.0);
    left->set_component_value(0.25, 0); // x fixed, y free
    fem2d_Dirichlet* again = bc.dirichlet(kLeft, 0.0);
    again->set_component_value(9.0, 1); // never reached: the first entry wins
    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.nodal_element_dof_initiation_mech(&bc.list);
    ASSERT_EQ(fem2d_Point::get_max_num_dof(), 2);
    const fem2d_Point scratch(99, 0.0, 0.0); // made between set-up and use
    EXPECT_EQ(fem2d_Point::get_max_num_dof(), 2);

    for (const int id : {0, 3}) { // the left points
        const fem2d_Point* p = pb.point(id);
        EXPECT_EQ(p->dof_numbers[0], -2);
        EXPECT_EQ(p->dof_numbers[1], -1);
        EXPECT_EQ(pb.nodal[0 + 2 * id], 0.25);
    }
    list.build_nodal_element_dof_mech();
    EXPECT_EQ(list.num_dofs(), 2 * 6 - 2);
    int expected = 0;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
        for (int j = 0; j < 2; ++j)
            if (p->dof_numbers[j] != -2) {
                EXPECT_EQ(p->dof_numbers[j], expected++);
                EXPECT_EQ(p->dofs[j]->number, p->dof_numbers[j]);
            }

    // Upper triangle even under coordinate storage.
    list.nodal_element_non_zero_entries_mech();
    NaiveRows naive;
    for (const fem2d_Triangle* t = pb.mesh->triangles->head; t; t = t->next)
        for (const fem2d_Point* v : t->points)
            for (int j = 0; j < 2; ++j) {
                const int r = v->dof_numbers[j];
                if (r < 0)
                    continue;
                naive.insert(r, r);
                for (const fem2d_Point* u : t->points)
                    for (int i = 0; i < 2; ++i)
                        if (u->dof_numbers[i] > r)
                            naive.insert(r, u->dof_numbers[i]);
            }
    expect_rows_match(list, naive);
}

// Rollers on x = 0 (x fixed) and y = 0 (y fixed): the corner between them
// belongs to one reference but lies on both sides' edges, so it takes both
// components, with or without edge values (P1 has none); the other points
// of each side keep the other component free.
TEST(MechDofs, CornerOfTwoSupportedSidesTakesBothComponents)
{
    for (const bool edge_values : {true, false}) {
        SCOPED_TRACE(edge_values ? "with edge values" : "without edge values");
        Problem pb(make_rectangle(2, 1), 15, false, 2);
        if (!edge_values)
            pb.mesh->edges->solution = nullptr;
        Boundary bc;
        bc.dirichlet(kLeft, 0.0)->set_component_value(0.0, 0);
        bc.dirichlet(kBottom, 0.0)->set_component_value(0.0, 1);
        fem2d_DofList list(&pb.sys, pb.mesh.get());
        list.nodal_element_dof_initiation_mech(&bc.list);
        const struct {
            int id;
            bool x_fixed, y_fixed;
        } points[] = {{0, true, true},  {1, false, true},  {2, false, true},
                      {3, true, false}, {4, false, false}, {5, false, false}};
        for (const auto& p : points) {
            SCOPED_TRACE(testing::Message() << "point " << p.id);
            EXPECT_EQ(pb.point(p.id)->dof_numbers[0] == -2, p.x_fixed);
            EXPECT_EQ(pb.point(p.id)->dof_numbers[1] == -2, p.y_fixed);
        }
        list.build_nodal_element_dof_mech();
        EXPECT_EQ(list.num_dofs(), 2 * 6 - 5);
    }
}

// Problem type 3: one dof per generated circuit after the point dofs; its
// domain records it; the coupling enters the pattern only under
// coordinate storage (vertex rows get the circuit, the circuit row the
// vertices).
TEST(VectorPotentialDofs, CircuitDofsFollowThePoints)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Problem pb(make_rectangle(2, 2), 3, symmetric);
        set_domain_range(*pb.mesh, 0, 3, 1);
        set_domain_range(*pb.mesh, 4, 7, 2);
        add_domains(*pb.mesh, {{1}, {2}});
        bind_domains(*pb.mesh);
        pb.sys.circuit_list = new fem2d_CircuitList; // freed with the system
        auto* c = new fem2d_Circuit;
        c->domain_id = 2;
        pb.sys.circuit_list->add_domain_circuit(c);
        Boundary bc;
        bc.dirichlet(kBottom, 0.0);
        int n_points = 0;
        for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
            n_points += p->reference != kBottom;

        fem2d_DofList list(&pb.sys, pb.mesh.get());
        list.vector_potential_dof_initiation(&bc.list, nullptr);
        EXPECT_EQ(c->dof_number, -1);
        list.build_vector_potential_dof();
        ASSERT_EQ(list.num_dofs(), n_points + 1);
        EXPECT_EQ(c->dof_number, n_points);
        EXPECT_EQ(c->dof, list.tail);
        const fem2d_Domain* d2 = pb.mesh->domains->get_domain_by_id(2);
        EXPECT_EQ(d2->circuit_dof, c->dof);
        EXPECT_EQ(d2->circuit_dof_id, n_points);
        EXPECT_EQ(pb.mesh->domains->get_domain_by_id(1)->circuit_dof, nullptr);

        list.vector_potential_non_zero_entries(nullptr);
        std::set<int> domain2_numbers; // points of the upper half (y >= 0.5)
        for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
            if (p->y > 0.25 && number_of(p) >= 0)
                domain2_numbers.insert(number_of(p));
        const std::vector<int> circuit_row = row_of(c->dof);
        if (symmetric) {
            EXPECT_EQ(circuit_row, std::vector<int>{n_points});
            continue;
        }
        EXPECT_EQ(std::set<int>(circuit_row.begin() + 1, circuit_row.end()), domain2_numbers);
        for (const int r : domain2_numbers) {
            const std::vector<int> row = row_of(list.find_dof(r));
            EXPECT_NE(std::find(row.begin(), row.end(), n_points), row.end()) << "row " << r;
        }
    }
}

// A group's list numbers the circuits of its own domains only: the circuit
// gets one unknown across the groups.
TEST(VectorPotentialDofs, GroupListNumbersItsOwnCircuitsOnly)
{
    Problem pb(make_rectangle(2, 1), 3, false);
    set_domain_range(*pb.mesh, 0, 1, 1);
    set_domain_range(*pb.mesh, 2, 3, 2);
    fem2d_DomainList* domains = add_domains(*pb.mesh, {{1}, {2}});
    bind_domains(*pb.mesh);
    pb.sys.circuit_list = new fem2d_CircuitList; // freed with the system
    auto* c = new fem2d_Circuit;
    c->domain_id = 2;
    pb.sys.circuit_list->add_domain_circuit(c);
    fem2d_DomainGroup left, right;
    left.domains = {domains->get_domain_by_id(1)};
    right.domains = {domains->get_domain_by_id(2)};

    fem2d_DofList left_list(&pb.sys, pb.mesh.get());
    left_list.vector_potential_dof_initiation(nullptr, &left);
    left_list.build_vector_potential_dof();
    EXPECT_EQ(left_list.num_dofs(), 4) << "points only";
    EXPECT_EQ(c->dof_number, -1);

    fem2d_DofList right_list(&pb.sys, pb.mesh.get());
    right_list.vector_potential_dof_initiation(nullptr, &right);
    right_list.build_vector_potential_dof();
    EXPECT_EQ(right_list.num_dofs(), 4 + 1);
    EXPECT_EQ(c->dof, right_list.tail);
    EXPECT_EQ(domains->get_domain_by_id(2)->circuit_dof_id, 4);
}

// Problem types 0 and 1: one dof per link after the point dofs; each
// link edge's record points at the dofs of its links (indices 1-based,
// signed). Link rows couple to the vertices of the triangles they cross
// and to each other.
TEST(VectorPotentialDofs, LinkDofsAttachToTheirEdges)
{
    // Points 0, 1, 2 (bottom), 3, 4, 5 (top); only 4 and 5 stay free.
    Problem pb(make_rectangle(2, 1), 0, false);
    Boundary bc;
    for (const int ref : {kBottom, kRight, kLeft})
        bc.dirichlet(ref, 0.0);
    fem2d_Edge* shared = edge_between(*pb.mesh, 1, 4); // the vertical edge x = 0.5
    ASSERT_NE(shared, nullptr);
    shared->link_obj = new fem2d_LinkObj; // freed with the edge list
    shared->n_link = 2;
    shared->link_obj->n_link = 2;
    shared->link_obj->cut_ids = new int[2]{1, -2};
    shared->link_obj->coefficients = new double[2]{1.0, -1.0};
    pb.mesh->edges->cut_count = 2;

    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.vector_potential_dof_initiation(&bc.list, nullptr);
    list.build_vector_potential_dof();
    ASSERT_EQ(list.num_dofs(), 2 + 2); // points 4 and 5, then two links
    fem2d_Dof* link1 = list.find_dof(2);
    fem2d_Dof* link2 = list.find_dof(3);
    ASSERT_NE(shared->link_obj->dofs, nullptr);
    EXPECT_EQ(shared->link_obj->dofs[0], link1);
    EXPECT_EQ(shared->link_obj->dofs[1], link2);

    list.vector_potential_non_zero_entries(nullptr);
    // Triangle (0,1,4) gives point 4 (number 0) and the other link,
    // triangle (1,4,5) then point 5 (number 1).
    EXPECT_EQ(row_of(link1), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(row_of(link2), (std::vector<int>{3, 0, 2, 1}));
    const std::vector<int> row0 = row_of(list.find_dof(0));
    EXPECT_NE(std::find(row0.begin(), row0.end(), 2), row0.end());
    EXPECT_NE(std::find(row0.begin(), row0.end(), 3), row0.end());

    shared->link_obj->cut_ids[1] = 3; // no such link
    list.vector_potential_dof_initiation(&bc.list, nullptr);
    EXPECT_THROW(list.build_vector_potential_dof(), yException2D);
}

// The group filter: only the triangles of the group's domains number
// their points and enter the pattern.
TEST(VectorPotentialDofs, GroupListCoversItsDomainsOnly)
{
    Problem pb(make_rectangle(2, 1), 2, false);
    set_domain_range(*pb.mesh, 0, 1, 1);
    set_domain_range(*pb.mesh, 2, 3, 2);
    fem2d_DomainList* domains = add_domains(*pb.mesh, {{1}, {2}});
    bind_domains(*pb.mesh);
    fem2d_DomainGroup right;
    right.domains = {domains->get_domain_by_id(2)};
    fem2d_DofList list(&pb.sys, pb.mesh.get());
    list.vector_potential_dof_initiation(nullptr, &right);
    EXPECT_EQ(list.group, &right);
    list.build_vector_potential_dof();
    EXPECT_EQ(list.num_dofs(), 4); // points 1, 2, 4, 5
    for (const int id : {0, 3})
        EXPECT_EQ(number_of(pb.point(id)), -2);
    list.vector_potential_non_zero_entries(&right);
    EXPECT_EQ(list.n_non_zero, 4 * 4 - 2) << "two triangles of one cell: all pairs but 2-4";
}

// Single-column insertion keeps every column once, in order, past any
// growth; the look-up by number follows direct appends to the chain.
TEST(DofList, ColumnInsertionAndLookUp)
{
    fem2d_DofList list(nullptr, nullptr);
    auto* d = new fem2d_Dof(7);
    list.head = list.tail = d;
    std::vector<int> expected{7};
    for (int k = 0; k < 200; ++k) {
        const int c = (k * 37) % 101;
        list.col_insert(d, c);
        if (std::find(expected.begin(), expected.end(), c) == expected.end())
            expected.push_back(c);
    }
    EXPECT_EQ(row_of(d), expected);
    d->reset_row();
    EXPECT_EQ(row_of(d), std::vector<int>{7});

    EXPECT_EQ(list.find_dof(7), d);
    EXPECT_EQ(list.find_dof(3), nullptr);
    auto* e = new fem2d_Dof(3);
    list.tail->next = e;
    list.tail = e;
    EXPECT_EQ(list.find_dof(3), e);
    EXPECT_EQ(list.find_dof(-1), nullptr);

    list.set_num_dofs(4);
    list.allocate_global_map();
    list.allocate_global_map(); // the second map replaces the first
    EXPECT_EQ(std::count(list.global_map, list.global_map + 4, 0), 4);

    d->register_group_dof(1, e);
    d->register_group_dof(2, e);
    d->register_group_dof(1, d);
    ASSERT_EQ(d->group_dofs.size(), 2u);
    EXPECT_EQ(d->group_dofs[0].second, d);
}
