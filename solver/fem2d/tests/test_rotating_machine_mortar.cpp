// Mortar numbering and coupling of a two-part model: a moving block
// [0, 1]^2 (3 x 3 nodes, master interface at x = 1) and a stationary block
// [1, 2] x [0, 1] (3 columns of nodes, its own slave interface nodes at
// x = 1: 4 rows, not matching the master's, or 3 rows, coinciding). The
// outer sides x = 0 and x = 2 are Dirichlet; the periodic variant ties the
// top row of each block to its bottom row.
#include "support/mesh_fixtures.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MortarNode.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RotatingMachinary.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr int kLeftSide = 1, kRightSide = 2, kMaster = 10, kSlave = 20, kTopRow = 30,
              kBottomRow = 31;
constexpr double kLeftValue = 0.25;

// nx x ny cells over [x0, x0 + 1] x [0, 1] appended to spec, its triangles
// in domain `domain` (the fixture's regions count from 1 = domain 0).
void add_block(MeshSpec& spec, int nx, int ny, double x0, int domain)
{
    const int first = static_cast<int>(spec.coordinates.size());
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            spec.coordinates.push_back(
                {x0 + static_cast<double>(i) / nx, static_cast<double>(j) / ny});
    const auto node = [&](int i, int j) { return first + j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            spec.triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
            spec.triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
            spec.regions.push_back(domain + 1);
            spec.regions.push_back(domain + 1);
        }
}

struct TwoBlocks {
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<double> nodal;
    fem2d_BndcdList local;
    fem2d_Coupling coupling;
    static constexpr int kLeftPoints = 9; // ids 0..8, then the right block

    explicit TwoBlocks(bool periodic, int right_rows = 3)
    {
        MeshSpec spec;
        add_block(spec, 2, 2, 0.0, 1);
        add_block(spec, 2, right_rows, 1.0, 2);
        mesh = make_mesh(spec);
        add_domains(*mesh, {{1}, {2}})->get_domain_by_id(1)->set_mortar_master(true);
        bind_domains(*mesh);
        nodal.assign(mesh->points->count, -7.0);
        mesh->points->solution = nodal.data();

        for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
            const bool left = p->id < kLeftPoints;
            if (p->x == 0.0)
                p->reference = kLeftSide;
            else if (p->x == 2.0)
                p->reference = kRightSide;
            else if (p->x == 1.0)
                p->reference = left ? kMaster : kSlave;
            if (p->x == 1.0)
                p->mortar_node = new fem2d_MortarNode(left ? 0 : 1);
            if (periodic && p->y == 1.0) {
                p->reference = kTopRow;
                p->link = new fem2d_PeriodicLink(1.0, bottom_of(*p));
            }
        }
        auto* dirichlet_left = new fem2d_Dirichlet;
        dirichlet_left->id = kLeftSide;
        dirichlet_left->set_value(kLeftValue);
        auto* dirichlet_right = new fem2d_Dirichlet;
        dirichlet_right->id = kRightSide;
        auto* mortar = new fem2d_Mortar;
        mortar->set_master(new fem2d_MasterRef);
        mortar->master->id = kMaster;
        mortar->set_slave(new fem2d_SlaveRef);
        mortar->slave->id = kSlave;
        local.add_mortar(mortar);
        if (periodic) {
            auto* m = new fem2d_MtchBndr;
            m->set_master(new fem2d_MasterRef);
            m->master->id = kBottomRow;
            m->set_slave(new fem2d_SlaveRef);
            m->slave->id = kTopRow;
            local.add_matching(m);
        }
        local.add_dirichlet(dirichlet_left);
        local.add_dirichlet(dirichlet_right);
        coupling.mesh = mesh.get();
    }
    ~TwoBlocks()
    {
        mesh->points->solution = nullptr;
        local.delete_bndcd_list();
    }
    // The point of the same block at the same x on the bottom row.
    fem2d_Point* bottom_of(const fem2d_Point& top) const
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->y == 0.0 && p->x == top.x && (p->id < kLeftPoints) == (top.id < kLeftPoints))
                return p;
        return nullptr;
    }
    void number()
    {
        testing::internal::CaptureStdout();
        coupling.mortar_dof_initiation(&local);
        coupling.build_mortar_dof();
        coupling.mortar_non_zero_entries();
        output = testing::internal::GetCapturedStdout();
    }
    std::string output;
};

std::vector<int> chain_numbers(const fem2d_DofList* list)
{
    std::vector<int> numbers;
    for (const fem2d_Dof* d = list->head; d; d = d->next)
        numbers.push_back(d->number);
    return numbers;
}

std::vector<int> iota(int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i;
    return v;
}

} // namespace

TEST(MortarDofs, CountsAndLayoutOfTheThreeNumberings)
{
    struct Case {
        const char* name;
        bool periodic;
        int nm, ns, nmv, nst;
    };
    // Plain: 3 master, 3 Dirichlet, 3 moving interior; 4 slave, 4 Dirichlet,
    // 4 stationary interior. Periodic: each top row shares its bottom row.
    const Case cases[] = {{"plain", false, 3, 4, 3, 4}, {"periodic rows", true, 2, 3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoBlocks model(c.periodic);
        model.number();
        fem2d_Coupling& k = model.coupling;
        EXPECT_EQ(k.num_master_dofs(), c.nm);
        EXPECT_EQ(k.num_slave_dofs(), c.ns);
        EXPECT_EQ(k.num_moving_dofs(), c.nmv);
        EXPECT_EQ(k.num_stationary_dofs(), c.nst);
        EXPECT_EQ(k.moving.first, c.nm);
        EXPECT_EQ(k.stationary.first, c.ns);
        ASSERT_TRUE(k.dofs && k.moving_dofs && k.stationary_dofs);
        EXPECT_EQ(k.dofs->num_dofs(), c.nm + c.nst + c.nmv);
        EXPECT_EQ(k.moving_dofs->num_dofs(), c.nm + c.nmv);
        EXPECT_EQ(k.stationary_dofs->num_dofs(), c.ns + c.nst);
        EXPECT_EQ(chain_numbers(k.dofs), iota(c.nm + c.nst + c.nmv));
        EXPECT_EQ(chain_numbers(k.moving_dofs), iota(c.nm + c.nmv));
        EXPECT_EQ(chain_numbers(k.stationary_dofs), iota(c.ns + c.nst));

        for (const fem2d_Point* p = model.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message()
                         << "point " << p->id << " (" << p->x << ", " << p->y << ")");
            const int coupled = *p->current_dof_number;
            const int moving = p->mech_dof_numbers[0];
            const int stationary = p->mech_dof_numbers[1];
            if (p->link) {
                const fem2d_Point* m = p->link->target.point;
                EXPECT_EQ(coupled, *m->current_dof_number);
                EXPECT_EQ(moving, m->mech_dof_numbers[0]);
                EXPECT_EQ(stationary, m->mech_dof_numbers[1]);
                EXPECT_EQ(*p->current_dof, *m->current_dof);
                continue;
            }
            const bool left = p->id < TwoBlocks::kLeftPoints;
            if (p->x == 0.0 || p->x == 2.0) {
                EXPECT_EQ(coupled, -2);
                EXPECT_EQ(moving, -2);
                EXPECT_EQ(stationary, -2);
                EXPECT_EQ(model.nodal[static_cast<std::size_t>(p->id)],
                          p->x == 0.0 ? kLeftValue : 0.0);
            } else if (p->x == 1.0 && left) { // master: same number in list 1 and coupled
                EXPECT_GE(coupled, 0);
                EXPECT_LT(coupled, c.nm);
                EXPECT_EQ(moving, coupled);
                EXPECT_EQ(stationary, -2);
            } else if (p->x == 1.0) { // slave: list 2 only
                EXPECT_EQ(coupled, -2);
                EXPECT_EQ(moving, -2);
                EXPECT_GE(stationary, 0);
                EXPECT_LT(stationary, c.ns);
            } else if (left) { // moving interior: after master and stationary
                EXPECT_GE(coupled, c.nm + c.nst);
                EXPECT_GE(moving, c.nm);
                EXPECT_EQ(stationary, -2);
            } else { // stationary interior
                EXPECT_GE(coupled, c.nm);
                EXPECT_LT(coupled, c.nm + c.nst);
                EXPECT_GE(stationary, c.ns);
                EXPECT_EQ(moving, -2);
            }
        }
    }
}

TEST(MortarDofs, MasterRowsHoldTheEliminationFill)
{
    // Every master row holds every later master column and the stationary
    // interior points at x = 1.5 (beside the slave interface), but not
    // those at x = 2 (Dirichlet) or further: R K2 reaches no other column.
    TwoBlocks model(false);
    model.number();
    const fem2d_Coupling& k = model.coupling;
    const int nm = k.num_master_dofs();
    std::set<int> beside_slaves, beyond;
    for (const fem2d_Point* p = model.mesh->points->head; p; p = p->next)
        if (p->id >= TwoBlocks::kLeftPoints && p->x == 1.5)
            beside_slaves.insert(*p->current_dof_number);
    ASSERT_EQ(beside_slaves.size(), 4u);
    int sum = 0;
    for (const fem2d_Dof* d = k.dofs->head; d; d = d->next) {
        SCOPED_TRACE(testing::Message() << "row " << d->number);
        const std::set<int> row(d->row, d->row + d->row_count);
        EXPECT_EQ(static_cast<int>(row.size()), d->row_count) << "duplicate column";
        EXPECT_EQ(d->row[0], d->number);
        if (d->number < nm) {
            for (int column = d->number + 1; column < nm; ++column)
                EXPECT_TRUE(row.count(column)) << "column " << column;
            for (const int column : beside_slaves)
                EXPECT_TRUE(row.count(column)) << "column " << column;
            for (const int column : row)
                EXPECT_TRUE(column < nm || beside_slaves.count(column) ||
                            column >= nm + k.num_stationary_dofs())
                    << "column " << column << " is not reached through the slave interface";
        }
        sum += d->row_count;
    }
    EXPECT_EQ(k.dofs->non_zero_entries(), sum);
    EXPECT_NE(model.output.find(" number of mortar master dof = 3\n"), std::string::npos)
        << model.output;
    EXPECT_NE(model.output.find(" number of dofs in moving domain = 6\n"), std::string::npos);
    EXPECT_NE(model.output.find(" number of dofs in stationary domain = 8\n"), std::string::npos);
}

TEST(MortarDofs, RenumberingReplacesTheLists)
{
    TwoBlocks model(false);
    model.number();
    const fem2d_DofList* list1 = model.coupling.moving_dofs;
    model.number();
    EXPECT_EQ(model.coupling.moving_dofs, list1); // made once
    EXPECT_EQ(model.coupling.dofs->num_dofs(), 10);
    EXPECT_EQ(chain_numbers(model.coupling.moving_dofs), iota(6));
}

namespace {

// Integral over [0, 1] of the product of two hat functions of uniform 1-D
// meshes with n_a and n_b cells, at nodes a and b: Simpson's rule on every
// piece between the union of the nodes (exact for piecewise quadratics).
double hat(int n, int k, double y)
{
    return std::max(0.0, 1.0 - std::fabs(y * n - k));
}

double hat_product(int n_a, int a, int n_b, int b)
{
    std::vector<double> cuts;
    for (int k = 0; k <= n_a; ++k)
        cuts.push_back(static_cast<double>(k) / n_a);
    for (int k = 0; k <= n_b; ++k)
        cuts.push_back(static_cast<double>(k) / n_b);
    std::sort(cuts.begin(), cuts.end());
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double y0 = cuts[k], y1 = cuts[k + 1], ym = 0.5 * (y0 + y1);
        const auto f = [&](double y) { return hat(n_a, a, y) * hat(n_b, b, y); };
        sum += (y1 - y0) / 6.0 * (f(y0) + 4.0 * f(ym) + f(y1));
    }
    return sum;
}

// Interface points of one side, by row index (y = row / rows).
std::vector<fem2d_Point*> interface_side(const TwoBlocks& model, bool master)
{
    std::vector<fem2d_Point*> side;
    for (fem2d_Point* p = model.mesh->points->head; p; p = p->next)
        if (p->mortar_node && (p->mortar_node->mortar_link_side() == 0) == master)
            side.push_back(p);
    std::sort(side.begin(), side.end(),
              [](const fem2d_Point* a, const fem2d_Point* b) { return a->y < b->y; });
    return side;
}

// The coupling entries a mortar entry leaves on the interface points: each
// slave point its slave-slave integrals, each master point its master-slave
// ones, and for a reverse mortar the same plus 0.5 in the positive part and
// 0.5 in the negative part, whose difference B - C is the plain entry.
void fill_interface_entries(const TwoBlocks& model)
{
    const std::vector<fem2d_Point*> masters = interface_side(model, true);
    const std::vector<fem2d_Point*> slaves = interface_side(model, false);
    const int n_m = static_cast<int>(masters.size()) - 1, n_s = static_cast<int>(slaves.size()) - 1;
    for (int j = 0; j <= n_s; ++j)
        for (int k = 0; k <= n_s; ++k)
            if (const double w = hat_product(n_s, j, n_s, k); w != 0.0) {
                slaves[j]->mortar_node->coupled.push_back(slaves[k]);
                slaves[j]->mortar_node->weights.push_back(w);
            }
    for (int i = 0; i <= n_m; ++i)
        for (int j = 0; j <= n_s; ++j) {
            const double w = hat_product(n_m, i, n_s, j);
            if (w == 0.0)
                continue;
            fem2d_MortarNode& node = *masters[i]->mortar_node;
            node.coupled.push_back(slaves[j]);
            node.weights.push_back(w);
            node.coupled_pos.push_back(slaves[j]);
            node.weights_pos.push_back(w + 0.5);
            node.coupled_neg.push_back(slaves[j]);
            node.weights_neg.push_back(0.5);
        }
}

// Rows of doubles as the set-up takes them.
struct RowArrays {
    RowArrays(int rows, int columns)
        : data(static_cast<std::size_t>(rows), std::vector<double>(columns, -9.0))
    {
        for (auto& row : data)
            pointers.push_back(row.data());
    }
    double** rows() { return pointers.data(); }
    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
};

struct Projection {
    RowArrays D, M, R;
    Projection(int nm, int ns) : D(ns, ns), M(nm, ns), R(nm, ns) {}
};

} // namespace

TEST(MortarCoupling, CoincidentInterfacesGiveUnitRowsOfR)
{
    TwoBlocks model(false, 2);
    model.number();
    fill_interface_entries(model);
    fem2d_Coupling& k = model.coupling;
    ASSERT_EQ(k.num_master_dofs(), 3);
    ASSERT_EQ(k.num_slave_dofs(), 3);
    Projection P(3, 3);
    fem2d_RotatingMachinary machine;
    machine.mortar_coupling_setup(P.D.rows(), P.M.rows(), P.R.rows(), &k);
    const auto masters = interface_side(model, true), slaves = interface_side(model, false);
    for (std::size_t r = 0; r < masters.size(); ++r) {
        const int i = masters[r]->mech_dof_numbers[0];
        for (std::size_t c = 0; c < slaves.size(); ++c) {
            const int j = slaves[c]->mech_dof_numbers[1];
            // Round-off of a 3 x 3 Cholesky solve of entries near 1/6.
            EXPECT_NEAR(P.R.data[i][j], r == c ? 1.0 : 0.0, 1e-14)
                << "master y " << masters[r]->y << ", slave y " << slaves[c]->y;
        }
    }
}

TEST(MortarCoupling, ProjectionReproducesLinearMasterTraces)
{
    // 3 master against 4 slave nodes: D s = M^T x is the L2 projection onto
    // the slave hats, exact for a trace the slave space holds: the constant
    // and the linear y. Both set-ups agree when B - C holds the plain
    // entries and no periodic pair folds.
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "plain");
        TwoBlocks model(false, 3);
        model.number();
        fill_interface_entries(model);
        fem2d_Coupling& k = model.coupling;
        const int nm = k.num_master_dofs(), ns = k.num_slave_dofs();
        Projection P(nm, ns);
        fem2d_RotatingMachinary machine;
        if (reverse)
            machine.mortar_coupling_setup_reverse(P.D.rows(), P.M.rows(), P.R.rows(), &k);
        else
            machine.mortar_coupling_setup(P.D.rows(), P.M.rows(), P.R.rows(), &k);
        const auto masters = interface_side(model, true), slaves = interface_side(model, false);
        for (const fem2d_Point* s : slaves) {
            const int j = s->mech_dof_numbers[1];
            double constant = 0.0, linear = 0.0;
            for (const fem2d_Point* m : masters) {
                constant += P.R.data[m->mech_dof_numbers[0]][j];
                linear += P.R.data[m->mech_dof_numbers[0]][j] * m->y;
            }
            EXPECT_NEAR(constant, 1.0, 1e-13) << "slave y " << s->y;
            EXPECT_NEAR(linear, s->y, 1e-13) << "slave y " << s->y;
        }
    }
}

TEST(MortarCoupling, SingularSlaveMatrixIsRefused)
{
    TwoBlocks model(false, 3);
    model.number(); // no entries: D = 0
    Projection P(model.coupling.num_master_dofs(), model.coupling.num_slave_dofs());
    fem2d_RotatingMachinary machine;
    EXPECT_THROW(machine.mortar_coupling_setup(P.D.rows(), P.M.rows(), P.R.rows(), &model.coupling),
                 yException2D);
}

TEST(MortarCoupling, SideVectorsOfACoupledSolution)
{
    // nm 3, ns 4, nmv 3, nst 4; x = 0 .. 9 in coupled order (master,
    // stationary interior, moving interior); R sends master i to slave i
    // and half of master 2 to slave 3.
    TwoBlocks model(false, 3);
    model.number();
    fem2d_Coupling& k = model.coupling;
    RowArrays R(3, 4);
    for (auto& row : R.data)
        std::fill(row.begin(), row.end(), 0.0);
    R.data[0][0] = R.data[1][1] = R.data[2][2] = 1.0;
    R.data[2][3] = 0.5;
    const std::vector<double> xc = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<double> a(6, -1.0), b(8, -1.0);
    fem2d_RotatingMachinary machine;
    machine.generate_total_sol(a.data(), b.data(), xc.data(), R.rows(), &k);
    EXPECT_EQ(a, (std::vector<double>{0, 1, 2, 7, 8, 9}));
    EXPECT_EQ(b, (std::vector<double>{0, 1, 2, 1, 3, 4, 5, 6}));
}

TEST(MortarCoupling, TwinsTurnAboutTheCentreAndStepOneRestarts)
{
    TwoBlocks model(false, 3);
    fem2d_RotatingMachinary machine;
    machine.mesh = model.mesh.get();
    const double quarter = 0.5 * std::acos(-1.0);
    fem2d_Point* corner = model.mesh->points->head; // (0, 0), moving block
    fem2d_Point* fixed = model.mesh->points->head;
    while (fixed->id < TwoBlocks::kLeftPoints)
        fixed = fixed->next;
    struct Step {
        int step;
        double x, y; // the corner's twin after it, turned about (1, 0)
    };
    const Step steps[] = {{1, 1.0, -1.0}, {2, 2.0, 0.0}, {1, 1.0, -1.0}};
    for (const Step& s : steps) {
        machine.update_mesh_rotation(quarter, 1.0, 0.0, s.step);
        ASSERT_TRUE(corner->moved);
        EXPECT_TRUE(corner->has_moved);
        EXPECT_NEAR(corner->moved->x, s.x, 1e-15);
        EXPECT_NEAR(corner->moved->y, s.y, 1e-15);
        EXPECT_EQ(corner->x, 0.0); // the mesh stays
        EXPECT_FALSE(fixed->has_moved);
    }
    machine.update_mesh_translation(0.25, -0.5, 1);
    EXPECT_NEAR(corner->moved->x, 0.25, 1e-15);
    EXPECT_NEAR(corner->moved->y, -0.5, 1e-15);
}

TEST(MortarCoupling, RotorSpeedLaw)
{
    struct Case {
        double J, b, T, t, speed;
    };
    const double e = std::exp(-1.0);
    const Case cases[] = {
        {2.0, 0.5, 3.0, 0.0, 0.0},             // at rest at t = 0
        {2.0, 0.5, 3.0, 4.0, 6.0 * (1.0 - e)}, // one time constant J / b
        {2.0, 0.5, 3.0, 400.0, 6.0},           // T / b for large t
        {2.0, 0.0, 3.0, 4.0, 6.0},             // no friction: T t / J
    };
    fem2d_RotatingMachinary machine;
    for (const Case& c : cases)
        EXPECT_NEAR(machine.update_anglevelocity(c.J, c.b, c.T, c.t), c.speed, 1e-14)
            << "J " << c.J << " b " << c.b << " t " << c.t;
}

TEST(MortarCoupling, ProjectionSolvesTheSlaveMassOfAnOpenOrClosedInterface)
{
    // ns slave nodes on an interface of uneven spacing, numbered out of
    // order, closed into a loop or left open, and nm master nodes with
    // arbitrary entries: R must satisfy D R[i] = M[i] row by row.
    constexpr int ns = 7, nm = 4;
    const int numbering[ns] = {3, 0, 6, 1,
                               5, 2, 4}; // stationary number of the k-th node along the interface
    const double spacing[ns] = {0.3, 0.1, 0.25, 0.2, 0.15, 0.4, 0.35};
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        mesh_fixtures::MeshSpec spec;
        for (int k = 0; k < ns + nm; ++k)
            spec.coordinates.push_back({static_cast<double>(k), 0.0});
        std::unique_ptr<Fem2d_Mesh> mesh = make_mesh(spec);
        std::vector<fem2d_Point*> nodes;
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            nodes.push_back(p);
        for (int k = 0; k < ns; ++k) {
            nodes[k]->mortar_node = new fem2d_MortarNode(1);
            nodes[k]->mech_dof_numbers[1] = numbering[k];
        }
        const auto add = [](fem2d_Point* p, fem2d_Point* q, double w) {
            p->mortar_node->coupled.push_back(q);
            p->mortar_node->weights.push_back(w);
        };
        const int segments = closed ? ns : ns - 1;
        for (int k = 0; k < segments; ++k) { // the 1-D mass matrix of segment k, nodes k and k + 1
            fem2d_Point* a = nodes[k];
            fem2d_Point* b = nodes[(k + 1) % ns];
            add(a, a, spacing[k] / 3.0);
            add(a, b, spacing[k] / 6.0);
            add(b, a, spacing[k] / 6.0);
            add(b, b, spacing[k] / 3.0);
        }
        for (int i = 0; i < nm; ++i) {
            fem2d_Point* m = nodes[ns + i];
            m->mortar_node = new fem2d_MortarNode(0);
            m->mech_dof_numbers[0] = i;
            for (int k = 0; k < ns; ++k)
                add(m, nodes[k], std::sin(1.0 + i + 0.7 * k));
        }
        fem2d_Coupling c;
        c.mesh = mesh.get();
        c.master = {0, nm - 1};
        c.slave = {0, ns - 1};
        Projection P(nm, ns);
        fem2d_RotatingMachinary machine;
        machine.mortar_coupling_setup(P.D.rows(), P.M.rows(), P.R.rows(), &c);
        for (int i = 0; i < nm; ++i)
            for (int j = 0; j < ns; ++j) {
                double dr = 0.0;
                for (int k = 0; k < ns; ++k)
                    dr += P.D.data[j][k] * P.R.data[i][k];
                // Round-off of an O(ns) solve of entries near 0.1.
                EXPECT_NEAR(dr, P.M.data[i][j], 1e-14) << "master " << i << ", slave " << j;
            }
    }
}
