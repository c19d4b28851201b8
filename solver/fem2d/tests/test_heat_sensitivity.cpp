// Shape sensitivity of steady heat conduction: a conducting layer (the
// sensitivity domain) between two slabs moves down rigidly. The heat flux
// q = 1 / (3/k1 + 1/k2) does not change, the temperatures of the points
// that stay do not change either, and every point of the layer sees its
// temperature rise at dT/dp = q/k1 (its lower face slides down the lower
// slab's linear profile). Piecewise-linear in y, so P1 is exact at the
// nodes and only rounding remains.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "temp_folder.h"

#include "both_roads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kSlab = 1.0, kLayer = 4.0; // thermal conductivities
constexpr int kOuter = 2, kInner = 1;       // domain ids; the layer is the sensitivity domain

// The protected runs of the heat class.
class HeatProbe : public fem2d_HeatConductionSteady {
public:
    using fem2d_HeatConductionSteady::scalar_potential_solve_difference;
    using fem2d_HeatConductionSteady::scalar_potential_solve_sensitivity;
    using fem2d_HeatConductionSteady::scalar_potential_variable_management;
};

class LayerProblem {
public:
    LayerProblem()
        : sys(0, (folder.path() / "layer").string().c_str()),
          mesh(make_rectangle(2, 8, 0.0, 0.0, 1.0, 4.0))
    {
        sys.problem_type = 11;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        slab.set_thermal_conductivity(kSlab);
        layer.set_thermal_conductivity(kLayer);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            double yc = 0.0;
            for (const fem2d_Point* p : t->points)
                yc += p->y / 3.0;
            t->domain_index = yc > 1.0 && yc < 2.0 ? kInner : kOuter;
        }
        add_domains(*mesh, {DomainSpec(kInner, &layer), DomainSpec(kOuter, &slab)});
        bind_domains(*mesh);
        mesh->domains->get_domain_by_id(kInner)->sensitivity_analysis_set(true);
        mesh->domains->get_domain_by_id(kOuter)->sensitivity_analysis_set(false);
        for (auto [reference, value] : {std::pair{kBottom, 1.0}, std::pair{kTop, 0.0}}) {
            auto* d = new fem2d_Dirichlet;
            d->id = reference;
            d->set_value(value);
            sys.bndcd_list->add_dirichlet(d);
        }
        probe.sys = &sys;
        probe.mesh = mesh.get();
        probe.solution_array_allocation();
    }
    ~LayerProblem() { detach_solution_arrays(*mesh); }

    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem_Material slab{2}, layer{2};
    HeatProbe probe;
};

bool in_layer(const fem2d_Point* p)
{
    return p->y > 1.0 - 1e-12 && p->y < 2.0 + 1e-12;
}

} // namespace

// So it does in a slab whose conductivity is a tensor, 2 along y (the
// slab's triangles beside the layer are the ones the move deforms; their
// derivative took the out-of-plane component for y, and 1 for a thermal
// conductivity's tensor).
TEST(HeatSensitivity, RigidMoveOfTheLayerRaisesItsTemperatureByQOverK1)
{
    for (const bool tensor : {false, true}) {
        SCOPED_TRACE(tensor ? "a conductivity tensor" : "a number");
        LayerProblem pb;
        if (tensor) {
            pb.slab.set_thermal_conductivity(0.0);
            pb.slab.set_anisotropic();
            pb.slab.thermal_conductivity_tensor[0][0] = 9.0;
            pb.slab.thermal_conductivity_tensor[1][1] = 2.0;
            pb.slab.thermal_conductivity_tensor[2][2] = 7.0;
        }
        testing::internal::CaptureStdout();
        {
            fem2d_DofList dofs(&pb.sys, pb.mesh.get());
            pb.probe.scalar_potential_variable_management(dofs);
            pb.probe.scalar_potential_solve_sensitivity(dofs);
        }
        testing::internal::GetCapturedStdout();
        const double slab = tensor ? 2.0 : kSlab;
        const double q = 1.0 / (3.0 / slab + 1.0 / kLayer);
        const double* du = pb.mesh->points->solution; // the mapped field is the derivative
        for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
            EXPECT_NEAR(du[p->id], in_layer(p) ? q / slab : 0.0, 1e-10) << p->id << " y=" << p->y;
        EXPECT_EQ(pb.probe.x, nullptr);
    }
}

TEST(HeatSensitivity, DifferenceRunMapsTheUnshiftedFieldAndPutsThePointsBack)
{
    LayerProblem pb;
    testing::internal::CaptureStdout();
    {
        fem2d_DofList dofs(&pb.sys, pb.mesh.get());
        pb.probe.scalar_potential_variable_management(dofs);
        pb.probe.scalar_potential_solve_difference(dofs);
    }
    testing::internal::GetCapturedStdout();
    const double q = 1.0 / (3.0 / kSlab + 1.0 / kLayer);
    const auto exact = [&](double y) {
        if (y <= 1.0)
            return 1.0 - q * y / kSlab;
        if (y <= 2.0)
            return 1.0 - q / kSlab - q * (y - 1.0) / kLayer;
        return q * (4.0 - y) / kSlab;
    };
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next) {
        EXPECT_EQ(p->y, std::round(p->y * 2.0) / 2.0) << p->id; // back on its grid line
        EXPECT_NEAR(pb.mesh->points->solution[p->id], exact(p->y), 1e-10) << p->id;
    }
}

// Both runs under mpirun: every rank assembles its own triangles' stiffness,
// the derivative's right-hand side formed by rank 0 and substituted in the
// primal factors, the difference run's two meshes each factorised. Each
// mapped field agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, HeatSensitivityAndDifferenceRunsGiveRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values;
        std::string out;
    };
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference run" : "sensitivity");
        const auto run = [difference] {
            LayerProblem pb;
            Solved r;
            testing::internal::CaptureStdout();
            {
                fem2d_DofList dofs(&pb.sys, pb.mesh.get());
                pb.probe.scalar_potential_variable_management(dofs);
                if (difference)
                    pb.probe.scalar_potential_solve_difference(dofs);
                else
                    pb.probe.scalar_potential_solve_sensitivity(dofs);
            }
            r.out = testing::internal::GetCapturedStdout();
            r.values.assign(pb.mesh->points->solution,
                            pb.mesh->points->solution + pb.mesh->points->count);
            return r;
        };
        test_support::expect_roads_agree(run, true);
    }
}
