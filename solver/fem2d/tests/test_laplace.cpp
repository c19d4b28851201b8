// Laplace solves of mesh deformation: the set-up of a bare mesh (domains of
// the triangle ids, one default material, the solutions), nodal boundary
// values, the patch test (linear boundary data give the linear field at
// every node, so a rigid or affine boundary motion moves the whole mesh
// exactly), the debug files and the overlap test of a deformed mesh.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Laplace.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kWidth = 3.0, kHeight = 2.0;

// [0, 3] x [0, 2] in 6 x 4 cells with the interior points moved off the
// grid (the same way for equal arguments), so that no node sits where a
// regular grid would make the discrete Laplacian exact by symmetry.
std::unique_ptr<Fem2d_Mesh> skewed_rectangle()
{
    auto mesh = make_rectangle(6, 4, 0.0, 0.0, kWidth, kHeight);
    int k = 0;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next, ++k) {
        const bool border =
            p->x < 1e-12 || p->y < 1e-12 || p->x > kWidth - 1e-12 || p->y > kHeight - 1e-12;
        if (!border) {
            p->x += 0.11 * std::sin(1.7 * k);
            p->y += 0.09 * std::cos(2.3 * k);
        }
    }
    return mesh;
}

bool on_border(const fem2d_Point& p)
{
    return p.x < 1e-12 || p.y < 1e-12 || p.x > kWidth - 1e-12 || p.y > kHeight - 1e-12;
}

// A working system and mesh of a Laplace problem, in a fresh current folder.
struct LaplaceCase {
    ombrelix_test::TempFolder folder;
    ombrelix_test::WorkingFolder here{folder.path()};
    Fem2d_Sys sys{0, "laplace"};
    std::unique_ptr<Fem2d_Mesh> mesh;

    explicit LaplaceCase(std::unique_ptr<Fem2d_Mesh> m) : mesh(std::move(m))
    {
        sys.verbose = false;
    }
    ~LaplaceCase() { detach_solution_arrays(*mesh); }
    LaplaceCase(const LaplaceCase&) = delete;
    LaplaceCase& operator=(const LaplaceCase&) = delete;

    // (point id, f(x, y)) for the points on the rectangle's border.
    std::vector<std::pair<int, double>>
    border_values(const std::function<double(double, double)>& f) const
    {
        std::vector<std::pair<int, double>> pairs;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (on_border(*p))
                pairs.emplace_back(p->id, f(p->x, p->y));
        return pairs;
    }
    double max_error(const double* u, const std::function<double(double, double)>& f) const
    {
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(u[p->id] - f(p->x, p->y)));
        return worst;
    }
};

} // namespace

TEST(Laplace, InitializeMakesDomainsOfTheTriangleIdsAndOneDefaultMaterial)
{
    LaplaceCase c(make_rectangle(3, 1));
    const int ids[] = {3, 3, 1, 1, 7, 7};
    int k = 0;
    for (fem2d_Triangle* t = c.mesh->triangles->head; t; t = t->next)
        t->domain_index = ids[k++];
    fem2d_Laplace x;
    x.initialize(&c.sys, c.mesh.get(), 2);

    EXPECT_EQ(c.sys.problem_type, 0);
    EXPECT_EQ(c.sys.formulation, 0);
    EXPECT_TRUE(c.sys.use_direct_solver);
    EXPECT_FALSE(c.sys.scale_mesh);
    EXPECT_EQ(c.mesh->unit, 1.0);
    ASSERT_NE(c.sys.material_list, nullptr);
    ASSERT_EQ(c.sys.material_list->count, 1);
    const fem_Material* m = c.sys.material_list->head;
    EXPECT_STREQ(m->name, "default");
    EXPECT_EQ(m->id, 0);
    EXPECT_DOUBLE_EQ(m->epsilon, fem_Material(2).epsilon); // vacuum

    const fem2d_DomainList& domains = *c.mesh->domains;
    ASSERT_EQ(domains.count, 3);
    const char* names[] = {"1", "3", "7"};
    const double areas[] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    k = 0;
    for (const fem2d_Domain* d = domains.head; d; d = d->next, ++k) {
        EXPECT_STREQ(d->name(), names[k]);
        EXPECT_EQ(d->id, std::atoi(names[k]));
        EXPECT_EQ(d->material_id, 0);
        EXPECT_EQ(d->material, m);
        EXPECT_NEAR(d->area, areas[k], 1e-15);
        // Both chains of the record agree.
        EXPECT_EQ(static_cast<const fem_Domain*>(d)->next, static_cast<const fem_Domain*>(d->next));
    }
    EXPECT_EQ(domains.tail->id, 7);
    for (const fem2d_Triangle* t = c.mesh->triangles->head; t; t = t->next)
        EXPECT_EQ(t->domain->id, t->domain_index);
    ASSERT_NE(c.sys.solution_list, nullptr);
    EXPECT_EQ(c.sys.solution_list->num_solutions, 2);
    EXPECT_EQ(c.sys.solution_list->first->sample, 0);
    EXPECT_EQ(c.sys.solution_list->first->next, c.sys.solution_list->last);
    EXPECT_EQ(c.sys.solution_list->last->sample, 1);
    EXPECT_NE(c.mesh->lines, nullptr);

    // A second object on the same system and mesh makes nothing new.
    const auto* list = c.mesh->domains;
    const auto* solutions = c.sys.solution_list;
    const auto* materials = c.sys.material_list;
    fem2d_Laplace y;
    y.initialize(&c.sys, c.mesh.get(), 1);
    EXPECT_EQ(c.mesh->domains, list);
    EXPECT_EQ(c.sys.solution_list, solutions);
    EXPECT_EQ(c.sys.material_list, materials);
    EXPECT_NEAR(list->head->area, 1.0 / 3.0, 1e-15);
}

TEST(Laplace, InitializeRefusesAMeshWithoutTrianglesAndADomainWithoutMaterial)
{
    {
        Fem2d_Sys sys(0, "laplace");
        Fem2d_Mesh empty;
        fem2d_Laplace x;
        try {
            x.initialize(&sys, &empty, 1);
            FAIL() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 1050030);
            EXPECT_EQ(e.message, "Error: Material is not assigned to domains.");
        }
    }
    LaplaceCase c(make_rectangle(2, 1));
    add_domains(*c.mesh, {DomainSpec(1)});
    c.mesh->domains->head->material_id = 5;
    fem2d_Laplace x;
    try {
        x.initialize(&c.sys, c.mesh.get(), 1);
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050027);
        EXPECT_EQ(e.message, "Material is not assigned to the domain with id 1!\n");
    }
}

TEST(Laplace, NodalValuesReplaceTheOldConditionsAndAreKeptExactly)
{
    LaplaceCase c(skewed_rectangle());
    c.sys.bndcd_list = new fem2d_BndcdList();
    auto* old = new fem2d_Dirichlet();
    old->id = 1;
    c.sys.bndcd_list->add_dirichlet(old);
    ++c.sys.bndcd_list->num_dirichlet;
    fem2d_Laplace x;
    x.initialize(&c.sys, c.mesh.get(), 1);

    EXPECT_EQ(x.setNodalBCD({}), 0);
    EXPECT_EQ(c.sys.bndcd_list->dirichlet_head, nullptr);
    EXPECT_EQ(c.sys.bndcd_list->nodal_head, nullptr);
    EXPECT_EQ(c.sys.bndcd_list->num_nodal, 0);

    // 0 on the left side, 1 on the right, free top and bottom: v = x / width.
    std::vector<std::pair<int, double>> pairs;
    for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        if (p->x < 1e-12 || p->x > kWidth - 1e-12)
            pairs.emplace_back(p->id, p->x < 1e-12 ? 0.0 : 1.0);
    x.setNodalBCD(pairs);
    ASSERT_EQ(c.sys.bndcd_list->num_nodal, static_cast<int>(pairs.size()));
    std::size_t k = 0;
    for (const fem2d_NodalBndcd* n = c.sys.bndcd_list->nodal_head; n; n = n->next, ++k) {
        EXPECT_EQ(n->id, pairs[k].first);
        EXPECT_STREQ(n->name(), "nd");
        EXPECT_EQ(n->value(), pairs[k].second);
    }
    EXPECT_EQ(x.fem2d_solveLaplace(), 0);
    const double* v = x.getSolution();
    ASSERT_EQ(v, c.sys.solution_list->first->nodal_values);
    for (const auto& [id, value] : pairs)
        EXPECT_EQ(v[id], value) << "point " << id;
    EXPECT_LT(c.max_error(v, [](double px, double) { return px / kWidth; }), 1e-12);
}

TEST(Laplace, AffineBoundaryMotionMovesEveryNodeExactly)
{
    // A turn by 20 degrees about (1.5, 1) with a stretch and a shift: both
    // displacement components are linear in x and y, which P1 elements
    // reproduce exactly on any mesh (the patch test).
    struct Motion {
        const char* name;
        double a[2][2]; // new position = a (p - c) + c + shift
        double shift[2];
    };
    const double s = std::sin(20.0 * std::numbers::pi / 180.0),
                 co = std::cos(20.0 * std::numbers::pi / 180.0);
    const Motion motions[] = {{"rigid turn", {{co, -s}, {s, co}}, {0.2, -0.1}},
                              {"stretch and shear", {{1.1, 0.15}, {-0.05, 0.9}}, {0.0, 0.3}}};
    for (const Motion& mo : motions) {
        SCOPED_TRACE(mo.name);
        LaplaceCase c(skewed_rectangle());
        const auto moved = [&](double x, double y, int i) {
            const double dx = x - 1.5, dy = y - 1.0;
            return mo.a[i][0] * dx + mo.a[i][1] * dy + (i == 0 ? 1.5 : 1.0) + mo.shift[i] -
                   (i == 0 ? x : y);
        };
        const auto ux = [&](double x, double y) { return moved(x, y, 0); };
        const auto uy = [&](double x, double y) { return moved(x, y, 1); };

        // The callers' order: the first object makes two solutions and
        // solves into the first, the second into the second.
        fem2d_Laplace lx, ly;
        lx.initialize(&c.sys, c.mesh.get(), 2);
        lx.setNodalBCD(c.border_values(ux));
        lx.fem2d_solveLaplace(c.sys.solution_list->first);
        ly.initialize(&c.sys, c.mesh.get(), 1);
        ly.setNodalBCD(c.border_values(uy));
        ly.fem2d_solveLaplace(c.sys.solution_list->last);
        const double* dx = lx.getSolution();
        const double* dy = ly.getSolution();
        EXPECT_LT(c.max_error(dx, ux), 1e-12);
        EXPECT_LT(c.max_error(dy, uy), 1e-12);
        EXPECT_TRUE(std::filesystem::exists(c.folder.path() / "deform_mesh_0.vtk"));
        EXPECT_TRUE(std::filesystem::exists(c.folder.path() / "deform_mesh_1.vtk"));

        // The moved copy keeps every triangle's orientation.
        auto copy = skewed_rectangle();
        for (fem2d_Point* p = copy->points->head; p; p = p->next) {
            p->x += dx[p->id];
            p->y += dy[p->id];
        }
        EXPECT_FALSE(lx.meshOverlapVerify(copy.get()));
    }
}

TEST(Laplace, OverlapTestFindsAnInvertedTriangleOrAnotherCount)
{
    LaplaceCase c(make_rectangle(4, 4));
    fem2d_Laplace x;
    x.initialize(&c.sys, c.mesh.get(), 1);
    auto same = make_rectangle(4, 4);
    EXPECT_FALSE(x.meshOverlapVerify(same.get()));
    auto other = make_rectangle(4, 3);
    EXPECT_TRUE(x.meshOverlapVerify(other.get()));
    // The centre node pushed past its right neighbour folds its ring.
    fem2d_Point* centre = point_by_id(*same, 12);
    ASSERT_NEAR(centre->x, 0.5, 1e-15);
    centre->x = 0.8;
    EXPECT_TRUE(x.meshOverlapVerify(same.get()));
}

TEST(Laplace, SolveGoesOnWhenItsDebugFileCannotBeWritten)
{
    LaplaceCase c(make_rectangle(3, 2, 0.0, 0.0, kWidth, kHeight));
    fem2d_Laplace x;
    x.initialize(&c.sys, c.mesh.get(), 1);
    x.setNodalBCD(c.border_values([](double px, double py) { return 2.0 * px - py; }));
    // The current folder no longer exists: no file can be made in it.
    const auto gone = c.folder.path() / "gone";
    std::filesystem::create_directory(gone);
    std::string printed;
    {
        ombrelix_test::WorkingFolder inside(gone);
        std::filesystem::remove(gone);
        testing::internal::CaptureStdout();
        EXPECT_EQ(x.fem2d_solveLaplace(), 0);
        printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(printed.find("deform_mesh_0.vtk of the Laplace solve was not written"),
              std::string::npos)
        << printed;
    const fem2d_Point* inner = point_by_id(*c.mesh, 5);
    EXPECT_NEAR(x.getSolution()[5], 2.0 * inner->x - inner->y, 1e-12);
}
