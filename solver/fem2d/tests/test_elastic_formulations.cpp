// Plane elasticity through its entries, against closed-form answers: a
// plate under uniform traction (a linear field that P1 reproduces at the
// nodes) and a slender cantilever against beam theory.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr int kSurfaceTraction = 15;

// One elastic problem on a rectangle of one material, one solution record.
class ElasticRun {
public:
    ElasticRun(int problem_type, std::unique_ptr<Fem2d_Mesh> m, double E, double nu)
        : mesh(std::move(m)), sys(0, "plate")
    {
        sys.problem_type = problem_type;
        sys.use_direct_solver = true;
        sys.solver_method = 0;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution();
        material = std::make_unique<fem_Material>(2);
        material->set_youngs_modulus(E);
        material->set_poissons_ratio(nu);
        add_domains(*mesh, {DomainSpec(1, material.get())});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 1;
        bind_domains(*mesh);
    }

    // Fixed displacement 0 of the given components on a boundary.
    void fix(int reference, std::initializer_list<int> components)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        for (int c : components)
            d->set_component_value(0.0, c);
        sys.bndcd_list->add_dirichlet(d);
    }

    void traction(int reference, double tx, double ty)
    {
        if (!mesh->lines)
            fem2d_LineList::build_line_list(mesh.get());
        sources.push_back(std::make_unique<fem_Source>(2));
        fem_Source* s = sources.back().get();
        s->set_type(kSurfaceTraction);
        s->set_value(0, tx);
        s->set_value(1, ty);
        for (fem2d_Line* l = mesh->lines->head; l; l = l->next)
            if (l->id == reference)
                l->source = s;
    }

    int run(std::string* out = nullptr)
    {
        fem2d_ElasticStationary elastic;
        testing::internal::CaptureStdout();
        const int status = elastic.fem2d_elastic_stationary(&sys, mesh.get());
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return status;
    }

    // Displacement component a of point p in the head record.
    double u(const fem2d_Point* p, int a) const { return sys.solution_list->first->nodal_values[2 * p->id + a]; }

    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<fem_Material> material;
    std::vector<std::unique_ptr<fem_Source>> sources;
    Fem2d_Sys sys;
};

}  // namespace

TEST(ElasticStationary, PlateUnderTractionIsExactWithDirectAndIterativeSolvers)
{
    // Rollers on x = 0 (ux = 0) and y = 0 (uy = 0), traction sigma on x = L:
    // ux = sigma x / E, uy = -nu sigma y / E. The iterative solve stops at
    // a relative residual of 1e-12, hence its looser bound.
    const double L = 2.0, H = 1.0, E = 2e11, nu = 0.3, sigma = 1e8;
    struct Solver {
        bool direct;
        int kind;
        double tolerance;
    };
    for (const Solver& s : {Solver{true, 0, 1e-10}, Solver{false, 0, 1e-7}}) {
        SCOPED_TRACE(s.direct ? "direct" : "iterative");
        ElasticRun run(15, make_rectangle(4, 2, 0.0, 0.0, L, H), E, nu);
        // A point carries one reference, the later entry's: the corner
        // (0, 0) must take the left side's, which has the reaction in x.
        run.fix(kBottom, {1});
        run.fix(kLeft, {0});
        run.traction(kRight, sigma, 0.0);
        run.sys.use_direct_solver = s.direct;
        run.sys.solver_method = s.kind;
        run.sys.tolerance = 1e-12;
        run.sys.max_iterations = 10000;
        ASSERT_EQ(run.run(), 0);
        EXPECT_EQ(run.sys.solution_list->first->num_components, 2);
        const double scale = sigma * L / E;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message() << "point " << p->id);
            EXPECT_NEAR(run.u(p, 0), sigma * p->x / E, s.tolerance * scale);
            EXPECT_NEAR(run.u(p, 1), -nu * sigma * p->y / E, s.tolerance * scale);
        }
    }
}

TEST(ElasticStationary, CantileverTipDeflectionMatchesBeamTheory)
{
    // Clamped at x = 0, shear traction tau on x = L (load P = tau H per
    // depth): Timoshenko tip deflection P L^3 / (3 E I) + P L / (k G A),
    // k = 5/6. Linear triangles are stiff in bending; 160 x 16 cells bring
    // them within 5 %.
    const double L = 10.0, H = 1.0, E = 1e5, nu = 0.3, tau = -1.0;
    ElasticRun run(15, make_rectangle(160, 16, 0.0, 0.0, L, H), E, nu);
    run.fix(kLeft, {0, 1});
    run.traction(kRight, 0.0, tau);
    ASSERT_EQ(run.run(), 0);
    const double P = tau * H, I = H * H * H / 12.0, G = E / (2.0 * (1.0 + nu));
    const double exact = P * L * L * L / (3.0 * E * I) + P * L / (5.0 / 6.0 * G * H);
    const fem2d_Point* tip = nullptr;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        if (std::fabs(p->x - L) < 1e-9 && std::fabs(p->y - H / 2) < 1e-9)
            tip = p;
    ASSERT_NE(tip, nullptr);
    EXPECT_NEAR(run.u(tip, 1), exact, 0.05 * std::fabs(exact));
}

TEST(ElasticStationary, WrongProblemTypeReturnsOneWithItsLine)
{
    ElasticRun run(17, make_rectangle(2, 1), 1e5, 0.3);
    std::string out;
    EXPECT_EQ(run.run(&out), 1);
    EXPECT_EQ(out, " Elastic stationary state solver: problem definition incompatible\n");
    EXPECT_EQ(run.sys.solution_list->first->nodal_values, nullptr);
}
