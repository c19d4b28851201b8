// The field-circuit class's nodal set-up through its Newton passes: the
// ring coil of ring_coil.h (1 <= r <= 2 m, 1 m high) in a shell of
// saturable iron, its scalar potential ("dual") solved first by the
// magnetostatic road's fixed-point passes, then on the same mesh, numbering
// and coil current by the set-up's passes (the first the linear system,
// each later one the Newton system of the increment at the potential the
// test maps onto the points, with the coil's field on the edges as the
// magnetostatic road leaves it). The coil takes its current from a
// "Current" source: the scalar potential scales a "Voltage" coil's source
// field to V / R on its conductor's edges alone, not on its cut through the
// air. On every rank count: rank 0 solves inside a phase that the other
// ranks serve (a system this small it factorises alone).
#include "captured_run.h"
#include "eddy_sphere.h"
#include "ring_coil.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FieldCircuit.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "yException3D.h"

#include "assembly/detail/field_secant.h"
#include "formulations/solve/linear_solve.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kCurrent = 3000.0; // A: the iron's field reaches 6 kA/m, its secant mu_r 170

// Psi I, the coil's flux linkage times its current: the integral of B . H_s
// for the coil's field H_s (curl H_s = J) on the edges' source values, H =
// grad phi + H_s and B = mu H with a saturable cell's secant at its centre,
// each cell by its centre value.
double flux_linkage_times_current(const Fem3d_Mesh& mesh)
{
    const double L = mesh.scaling_factor;
    double sum = 0.0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double H[3], Hs[3];
        el->tetra->one_form_field(H, 0.25, 0.25, 0.25, mesh.points->solution, nullptr,
                                  mesh.edges->source);
        el->tetra->one_form_field(Hs, 0.25, 0.25, 0.25, nullptr, nullptr, mesh.edges->source);
        const double mu =
            el->domain->is_nonlinear()
                ? voluna::detail::field_secant(el, mesh.points->solution, nullptr,
                                               mesh.edges->source, L, 0.25, 0.25, 0.25)
                      .mu
                : el->domain->material->get_material(short{2});
        sum += mu * (H[0] * Hs[0] + H[1] * Hs[1] + H[2] * Hs[2]) * el->volume * L;
    }
    return sum;
}

// The squared relative increments of the set-up's Newton passes, |dx|^2 /
// |x|^2 after pass k, until one falls below 1e-24 or 12 passes; the
// potential stays mapped onto the points, the coil's field on the edges.
std::vector<double> newton_passes(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs)
{
    fem3d_FieldCircuit fc;
    fc.fem3d_sys = sys;
    fc.fem3d_mesh = mesh;
    const std::size_t n = static_cast<std::size_t>(dofs.num_dofs);
    std::vector<double> x(n, 0.0), dx(n, 0.0), errors;
    for (int k = 1; k <= 12; ++k) {
        Fem_Matrix m;
        fc.scalar_potential_equation_setup(&m, dofs, k);
        std::fill(dx.begin(), dx.end(), 0.0);
        const int solved = voluna::detail::solve_linear(sys, &m, dx.data());
        m.matrix_clear();
        EXPECT_EQ(solved, 0) << "pass " << k;
        if (solved != 0)
            break;
        double step = 0.0, size = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            x[j] += dx[j];
            step += dx[j] * dx[j];
            size += x[j] * x[j];
        }
        fem3d_MapSolution map{sys, mesh, {}, nullptr};
        map.map_nodal_solution(x.data());
        // The set-up's field is grad phi plus the edges' solution.
        mesh->edges->add_source_to_solution(false);
        errors.push_back(step / size);
        if (errors.back() < 1e-24)
            break;
    }
    return errors;
}

} // namespace

// The passes converge quadratically from the second on (the relative
// increment at most the square of the one before; measured 0.04, 5.4e-4,
// 1.4e-7 and 8e-15, at most 0.5 times the square) and stop within 6
// passes, where the fixed point takes 13 to its 1e-7. The flux linkage is
// the fixed point's within 1e-4 and the potential within 1e-3 of its
// largest (measured 1.6e-5 and 3.2e-4: the fixed point stops at a squared
// relative change of 1e-7). A tangent damped tenfold converges linearly
// (0.25, 0.07, 0.04, 0.02, ...), and a refused later pass throws.
TEST(DistributedSolves, FieldCircuitNodalNewtonPassesMeetTheMagnetostaticFixedPoint)
{
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::CoilCase c;
    c.code = "ms";
    c.value = std::to_string(kCurrent);
    // mu_r 761 at first, 1.5 T above mu0 H, |mu'| at most 3e-7 H/m per A/m:
    // below the 1e-6 above which the assembly damps its Newton term tenfold.
    c.around = voluna_test::saturable_curve_json(761.0, 1000.0);
    voluna_test::write_coil_case(base, c);
    std::string json = voluna_test::coil_json(c);
    const std::string primal = R"("Formulation": "primal")";
    json.replace(json.find(primal), primal.size(), R"("Formulation": "dual")");
    std::ofstream(base + ".json") << json;

    CFem3dRunWrapper wrapper;
    std::string printed;
    const int status = voluna_test::run_captured(wrapper, base, "ms", printed);
    ASSERT_EQ(status, 0) << printed;
    int fixed_point_passes = 0;
    if (const std::size_t at = printed.find("Fixed-point solve: "); at != std::string::npos)
        fixed_point_passes = std::stoi(printed.substr(at + 19));
    EXPECT_GT(fixed_point_passes, 10) << printed;
    Fem3d_Mesh* mesh = wrapper.mesh;
    Fem3d_Sys* sys = wrapper.system;
    const double linkage = flux_linkage_times_current(*mesh);
    const std::vector<double> potential(mesh->points->solution,
                                        mesh->points->solution + mesh->points->count);

    testing::internal::CaptureStdout();
    std::vector<double> e;
    try {
        fem3d_MagnetoStatic numbering;
        numbering.fem3d_sys = sys;
        numbering.fem3d_mesh = mesh;
        fem3d_DofList dofs(sys, mesh);
        numbering.scalar_potential_variable_management(dofs);
        e = newton_passes(sys, mesh, dofs);
    } catch (const yException3D& x) {
        ADD_FAILURE() << "exception (" << x.type << ", " << x.code << "): " << x.message;
    }
    testing::internal::GetCapturedStdout();
    ASSERT_GE(e.size(), 4u);
    EXPECT_LE(e.size(), 6u);
    EXPECT_LT(e.back(), 1e-24);
    for (std::size_t k = 2; k < e.size(); ++k)
        EXPECT_LE(std::sqrt(e[k]), e[k - 1]) << "pass " << k + 1;

    EXPECT_NEAR(flux_linkage_times_current(*mesh), linkage, 1e-4 * linkage);
    double diff = 0.0, size = 0.0;
    for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
        diff = std::max(diff, std::fabs(mesh->points->solution[p->id] - potential[p->id]));
        size = std::max(size, std::fabs(potential[p->id]));
    }
    EXPECT_LT(diff, 1e-3 * size);
}
