// Special members of the formulation objects that point at a problem
// without owning it: what their constructors set, what a copy shares and
// what it gets of its own. The sanitizer run checks that no destructor
// frees what it does not own and that nothing is freed twice.
#include "Fem_Matrix.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_Cut.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MultiPhysics.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Fem2d_Sys* const kSys = reinterpret_cast<Fem2d_Sys*>(0x10); // never dereferenced
Fem2d_Mesh* const kMesh = reinterpret_cast<Fem2d_Mesh*>(0x20);

// n_cuts + 1 rows of n_cuts values, entry (i, j) = 10 i + j.
double** make_link_matrix(int n_cuts)
{
    double** rows = new double*[n_cuts + 1];
    for (int i = 0; i <= n_cuts; ++i) {
        rows[i] = new double[n_cuts];
        for (int j = 0; j < n_cuts; ++j)
            rows[i][j] = 10.0 * i + j;
    }
    return rows;
}

} // namespace

TEST(MagnetoStatic, StartsWithoutUnknownsLinksOrTime)
{
    const fem2d_MagnetoStatic ms;
    EXPECT_EQ(ms.x, nullptr);
    EXPECT_FALSE(ms.nonlinear_flag);
    EXPECT_EQ(ms.n_cuts, 0);
    EXPECT_EQ(ms.link_matrix, nullptr);
    EXPECT_EQ(ms.time, -1.0);
}

// Each object frees its own link matrix: the copy must not share it.
TEST(MagnetoStatic, AssignmentCopiesTheLinkMatrixAndSharesTheRest)
{
    auto x = std::make_unique<double[]>(4);
    fem2d_MagnetoStatic source;
    source.fem2d_sys = kSys;
    source.fem2d_mesh = kMesh;
    source.num_dofs = 4;
    source.x = x.get();
    source.nonlinear_flag = true;
    source.n_cuts = 3;
    source.link_matrix = make_link_matrix(3);
    source.time = 0.25;

    fem2d_MagnetoStatic target;
    target.n_cuts = 1;
    target.link_matrix = make_link_matrix(1); // released by the assignment
    target = source;
    EXPECT_EQ(target.fem2d_sys, kSys);
    EXPECT_EQ(target.fem2d_mesh, kMesh);
    EXPECT_EQ(target.num_dofs, 4);
    EXPECT_EQ(target.x, x.get()); // the unknowns belong to the solve
    EXPECT_TRUE(target.nonlinear_flag);
    EXPECT_EQ(target.time, 0.25);
    ASSERT_EQ(target.n_cuts, 3);
    ASSERT_NE(target.link_matrix, nullptr);
    EXPECT_NE(target.link_matrix, source.link_matrix);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_NE(target.link_matrix[i], source.link_matrix[i]);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(target.link_matrix[i][j], 10.0 * i + j);
    }
}

TEST(CircuitExtraction, DestroyingLeavesTheMatricesToTheirOwner)
{
    auto stiffness = std::make_unique<Fem_Matrix>();
    auto backup = std::make_unique<Fem_Matrix>();
    fem2d_CircuitExtraction source;
    EXPECT_FALSE(source.nonlinear_flag);
    EXPECT_EQ(source.magnetostatic.time, -1.0);
    EXPECT_EQ(source.magnetostatic.link_matrix, nullptr);
    source.fem2d_sys = kSys;
    source.fem2d_mesh = kMesh;
    source.log_file = stdout;
    source.stiffness_matrix = stiffness.get();
    source.stiffness_backup = backup.get();
    source.nonlinear_flag = true;
    source.magnetostatic.n_cuts = 2;
    source.magnetostatic.link_matrix = make_link_matrix(2);
    {
        fem2d_CircuitExtraction target;
        target = source;
        EXPECT_EQ(target.fem2d_sys, kSys);
        EXPECT_EQ(target.fem2d_mesh, kMesh);
        EXPECT_EQ(target.log_file, stdout);
        EXPECT_EQ(target.stiffness_matrix, stiffness.get());
        EXPECT_EQ(target.stiffness_backup, backup.get());
        EXPECT_TRUE(target.nonlinear_flag);
        EXPECT_NE(target.magnetostatic.link_matrix, source.magnetostatic.link_matrix);
        EXPECT_EQ(target.magnetostatic.link_matrix[2][1], 21.0);
    }
    // The matrices outlive both extraction objects (a freed one would be
    // reported by the sanitizer run here).
    stiffness->set_dim(3);
    EXPECT_EQ(stiffness->dim, 3);
}

TEST(ElectroStatic, CopiesShareEveryPointerAndFreeNothing)
{
    auto x = std::make_unique<double[]>(2);
    fem2d_ElectroStatic es;
    EXPECT_FALSE(es.aux_flag);
    es.sys = kSys;
    es.mesh = kMesh;
    es.output_file = stdout;
    es.result_file = stderr;
    es.aux_flag = true;
    es.num_dofs = 2;
    es.x = x.get();
    es.solution = reinterpret_cast<fem2d_Solution*>(0x30);

    auto check = [&](const fem2d_ElectroStatic& c) {
        EXPECT_EQ(c.sys, kSys);
        EXPECT_EQ(c.mesh, kMesh);
        EXPECT_EQ(c.output_file, stdout);
        EXPECT_EQ(c.result_file, stderr);
        EXPECT_TRUE(c.aux_flag);
        EXPECT_EQ(c.num_dofs, 2);
        EXPECT_EQ(c.x, x.get());
        EXPECT_EQ(c.solution, es.solution);
    };
    {
        const fem2d_ElectroStatic copy(es);
        check(copy);
        fem2d_ElectroStatic assigned;
        assigned = es;
        check(assigned);
    } // the unknowns are still the caller's
    x[1] = 1.0;
}

TEST(MultiPhysics, AssignmentSharesTheCoupling)
{
    fem2d_MultiPhysics source;
    source.coupling = reinterpret_cast<fem2d_Coupling*>(0x40);
    source.stage_core_loss = 12.5;
    source.stage_torque = -3.0;
    source.stage_current = 40.0;
    fem2d_MultiPhysics target;
    target = source;
    EXPECT_EQ(target.coupling, source.coupling);
    EXPECT_EQ(target.stage_core_loss, 12.5);
    EXPECT_EQ(target.stage_torque, -3.0);
    EXPECT_EQ(target.stage_current, 40.0);
}

TEST(Cut, BoundaryListFormLeavesSystemAndMeshToTheCaller)
{
    auto* const list = reinterpret_cast<fem2d_BndcdList*>(0x50);
    const fem2d_Cut cut(list);
    EXPECT_EQ(cut.bndcd_list, list);
    EXPECT_EQ(cut.sys, nullptr);
    EXPECT_EQ(cut.mesh, nullptr);
}
