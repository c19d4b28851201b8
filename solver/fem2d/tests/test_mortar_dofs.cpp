// Mortar numbering of a two-part model: a moving block [0, 1]^2 (3 x 3
// nodes, master interface at x = 1) and a stationary block [1, 2] x [0, 1]
// (3 x 4 nodes, its own slave interface nodes at x = 1, not matching the
// master's). The outer sides x = 0 and x = 2 are Dirichlet; the periodic
// variant ties the top row of each block to its bottom row.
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace mesh_fixtures;

namespace {

// Ids such as kLeftSide and kSlave are used twice in TwoBlocks, as the reference put on points and
// as the id of a condition, and the two have to agree. No point carries kBottomRow: bottom points
// keep their side or interface reference.
constexpr int kLeftSide = 1, kRightSide = 2, kMaster = 10, kSlave = 20, kTopRow = 30, kBottomRow = 31;
constexpr double kLeftValue = 0.25;

// nx x ny cells over [x0, x0 + 1] x [0, 1] appended to spec, its triangles
// in domain `domain` (the fixture's regions count from 1 = domain 0).
void add_block(MeshSpec& spec, int nx, int ny, double x0, int domain)
{
    // Numbering starts after the points already in spec, so a second block gets its own nodes at x
    // = 1 instead of sharing the first block's. For the right block first is 9, and its last node
    // is 9 + 3 * 3 + 2 = 20.
    const int first = static_cast<int>(spec.coordinates.size());
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            spec.coordinates.push_back({x0 + static_cast<double>(i) / nx, static_cast<double>(j) / ny});
    const auto node = [&](int i, int j) { return first + j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Both triangles run counter-clockwise and share the diagonal from (i, j) to (i + 1, j
            // + 1). Regions are stored per triangle, hence the two pushes.
            spec.triangles.push_back({node(i, j), node(i + 1, j), node(i + 1, j + 1)});
            spec.triangles.push_back({node(i, j), node(i + 1, j + 1), node(i, j + 1)});
            spec.regions.push_back(domain + 1);
            spec.regions.push_back(domain + 1);
        }
}

// Member order matters on destruction: coupling goes before the mesh it points to. The nodal
// vector goes before the mesh too, which is why the destructor detaches the solution pointer
// first.
struct TwoBlocks {
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<double> nodal;
    fem2d_BndcdList local;
    fem2d_Coupling coupling;
    static constexpr int kLeftPoints = 9;  // ids 0..8, then the right block's 12

    explicit TwoBlocks(bool periodic)
    {
        MeshSpec spec;
        add_block(spec, 2, 2, 0.0, 1);
        add_block(spec, 2, 3, 1.0, 2);
        mesh = make_mesh(spec);
        add_domains(*mesh, {{1}, {2}})->get_domain_by_id(1)->set_mortar_master(true);
        bind_domains(*mesh);
        // The filler -7 differs from both boundary values, so a Dirichlet node left unwritten
        // cannot pass for 0.25 or 0.
        nodal.assign(mesh->points->count, -7.0);
        mesh->points->solution = nodal.data();

        for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
            const bool left = p->id < kLeftPoints;
            // Exact comparison works since x takes the values 0, 0.5, 1, 1.5 and 2, which binary
            // holds exactly, and the top row is ny / ny = 1.
            if (p->x == 0.0)
                p->reference = kLeftSide;
            else if (p->x == 2.0)
                p->reference = kRightSide;
            else if (p->x == 1.0)
                p->reference = left ? kMaster : kSlave;
            if (p->x == 1.0)
                p->mortar_node = new fem2d_MortarNode(left ? 0 : 1);
            // The tie comes last and replaces the side or interface reference of top-row points,
            // corners included. The bottom point keeps its own reference, so it decides whether
            // the pair is master, slave or Dirichlet.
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
        // Two points on the bottom row have x = 1, one in each block, and the id tells them apart.
        // Without that condition the top slave node would be tied to the master block.
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->y == 0.0 && p->x == top.x && (p->id < kLeftPoints) == (top.id < kLeftPoints))
                return p;
        return nullptr;
    }
    // Initiation, building and the entry count run in this order on one coupling, and the printed
    // counts are kept for later checks. A second call renumbers the model.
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

// Numbers come back in chain order, unsorted, so comparing with iota shows that there are no gaps
// or repeats and that the list is linked in numbering order.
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

}  // namespace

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
        // Slave dofs have no place in the coupled list, which runs master, stationary, moving: in
        // the plain case 0 to 2, 3 to 6 and 7 to 9. The moving list holds 3 + 3 = 6 dofs and the
        // stationary list 4 + 4 = 8.
        EXPECT_EQ(k.dofs->num_dofs(), c.nm + c.nst + c.nmv);
        EXPECT_EQ(k.moving_dofs->num_dofs(), c.nm + c.nmv);
        EXPECT_EQ(k.stationary_dofs->num_dofs(), c.ns + c.nst);
        EXPECT_EQ(chain_numbers(k.dofs), iota(c.nm + c.nst + c.nmv));
        EXPECT_EQ(chain_numbers(k.moving_dofs), iota(c.nm + c.nmv));
        EXPECT_EQ(chain_numbers(k.stationary_dofs), iota(c.ns + c.nst));

        for (const fem2d_Point* p = model.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message() << "point " << p->id << " (" << p->x << ", " << p->y << ")");
            // A point has three numbers: in the coupled, the moving and the stationary list. The
            // value -2 marks a list in which the point has no unknown.
            const int coupled = *p->current_dof_number;
            const int moving = p->mech_dof_numbers[0];
            const int stationary = p->mech_dof_numbers[1];
            // A tied point repeats its bottom point in all three lists and in the dof itself. The
            // pair counts once, which makes nm 2 instead of 3.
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
                EXPECT_EQ(model.nodal[static_cast<std::size_t>(p->id)], p->x == 0.0 ? kLeftValue : 0.0);
            } else if (p->x == 1.0 && left) {  // master: same number in list 1 and coupled
                EXPECT_GE(coupled, 0);
                EXPECT_LT(coupled, c.nm);
                EXPECT_EQ(moving, coupled);
                EXPECT_EQ(stationary, -2);
            } else if (p->x == 1.0) {  // slave: list 2 only
                EXPECT_EQ(coupled, -2);
                EXPECT_EQ(moving, -2);
                EXPECT_GE(stationary, 0);
                EXPECT_LT(stationary, c.ns);
            } else if (left) {  // moving interior: after master and stationary
                EXPECT_GE(coupled, c.nm + c.nst);
                EXPECT_GE(moving, c.nm);
                EXPECT_EQ(stationary, -2);
            } else {  // stationary interior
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
    TwoBlocks model(false);
    model.number();
    const fem2d_Coupling& k = model.coupling;
    const int nm = k.num_master_dofs();
    // Eliminating the slave side couples a master dof with the other master and the stationary
    // dofs, so its row needs all columns below nm + nst = 7, even for nodes that share no
    // triangle. Row 0 must hold 1 to 6; columns left of the diagonal are not asked for.
    const int fill_end = nm + k.num_stationary_dofs();
    int sum = 0;
    for (const fem2d_Dof* d = k.dofs->head; d; d = d->next) {
        SCOPED_TRACE(testing::Message() << "row " << d->number);
        const std::set<int> row(d->row, d->row + d->row_count);
        EXPECT_EQ(static_cast<int>(row.size()), d->row_count) << "duplicate column";
        // The diagonal entry comes first in a row, ahead of the other columns.
        EXPECT_EQ(d->row[0], d->number);
        if (d->number < nm)
            for (int column = d->number + 1; column < fill_end; ++column)
                EXPECT_TRUE(row.count(column)) << "column " << column;
        sum += d->row_count;
    }
    EXPECT_EQ(k.dofs->non_zero_entries(), sum);
    EXPECT_NE(model.output.find(" number of mortar master dof = 3\n"), std::string::npos) << model.output;
    EXPECT_NE(model.output.find(" number of dofs in moving domain = 6\n"), std::string::npos);
    EXPECT_NE(model.output.find(" number of dofs in stationary domain = 8\n"), std::string::npos);
}

TEST(MortarDofs, RenumberingReplacesTheLists)
{
    TwoBlocks model(false);
    model.number();
    const fem2d_DofList* list1 = model.coupling.moving_dofs;
    // The second run refills the same list object. Totals of 10 and 6 show that the old entries
    // were dropped; appending would give 20 and 12.
    model.number();
    EXPECT_EQ(model.coupling.moving_dofs, list1);  // made once
    EXPECT_EQ(model.coupling.dofs->num_dofs(), 10);
    EXPECT_EQ(chain_numbers(model.coupling.moving_dofs), iota(6));
}
