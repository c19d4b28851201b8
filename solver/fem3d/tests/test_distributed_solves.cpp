// The 3-D solves every rank assembles for its own elements under mpirun.
// Rank 0 solves each case twice in one run: spread over the ranks (the
// distribution threshold lowered to one unknown, so a small mesh takes
// the road) and with rank 0 assembling alone as before; both must agree
// to 1e-10. Cases: a box capacitor of three dielectric layers, the same
// box at the default threshold, which stays on rank 0, and with a charge
// density in its middle layer (nodal); a
// coaxial segment with opposite current densities in core and shell, run
// through the run wrapper (edge elements), linear and with a gap of
// saturable iron (Newton passes); the magnetic scalar potential of a
// permeable, a saturable (relaxed fixed-point passes) and a magnetised
// sphere; the linear transient steps of a conducting slab (its step matrix
// factorised once, from rest and from a static level), with their
// kernel's winding row on one tetrahedron, and as a transient
// magneto-thermal chain's steps; the time-harmonic
// eddy currents of a conducting sphere, linear and in saturable iron
// (relaxed fixed-point passes), and as a magneto-thermal chain's stage with
// a conductivity in T; the h-oriented eddy currents of a ring with
// its cuts and its backward-Euler h-oriented steps (of a "Current" and of a
// "Voltage" source), and the h-oriented
// kernels (complex and real) on one tetrahedron, sound and malformed, and
// the steps' relaxed fixed-point passes with a saturable half of the ring
// and their kernel. In a run of one process both solves take
// rank 0's road and the cases check only that the spread road is not
// announced. Run under mpirun by CTest.
#include "box_mesh.h"
#include "captured_run.h"
#include "eddy_sphere.h"
#include "magnetic_ports.h"
#include "mesh_reading.h"
#include "moving_bar.h"
#include "printed_lines.h"
#include "ring_mesh.h"
#include "temp_folder.h"
#include "transient_slab.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Coupling.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "yExceptionBase.h"
#include "yExceptionLib.h"

#include "detail/solid_fields.h"
#include "formulations/detail/distributed_h_oriented.h"
#include "formulations/detail/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "occurrences.h"
#include "relative_difference.h"
#include "replace_once.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSpreadNote = "assemble their own blocks";
// The two roads differ only in the order of floating-point sums and in
// MUMPS's pivot sequence; 1e-10 relative is far above that rounding and
// far below any assembly fault (a missing element or factor moves the
// potential at 1e-3 and more).
constexpr double kAgreement = 1e-10;
constexpr int kCells = 8;
constexpr int kCharge = 3;        // the source kinds: a domain's whole charge
constexpr int kChargeDensity = 5; // and a charge density
constexpr int kHeatSource = 13;
constexpr int kSteadyHeat = 11; // the problem types
constexpr int kSteadyCurrent = 1;

struct Solved {
    int status = -1;
    std::vector<double> potential; // by point id
    std::vector<double> z;         // by point id
    std::string out;               // the solve's standard output
};

// The box [0, 1]^3 m of kCells^3 cubes: eps_r 2 below z = 3/8, 1 up to
// z = 5/8, 5 above; 0 V at z = 0, 10 V at z = 1.
class LayeredBox {
public:
    // charge: C/m^3 (kind kChargeDensity) or C (kCharge) in the middle
    // layer (0: none).
    // problem kSteadyHeat: the same layers as thermal conductivities (W/(m
    // K)), the faces' values temperatures and charge a heat source (W/m^3);
    // kSteadyCurrent: the layers as conductivities (S/m). unit: the mesh's
    // length unit in metres (the box 1 / unit units wide). anisotropic: the
    // middle layer's permittivity or conductivity a diagonal tensor of 7, 7
    // and its value 1 across the layers (along z). elements: tetrahedra (0),
    // prisms (1), hexahedra (2) or tetrahedra below z = 1/2 and prisms
    // above (3).
    LayeredBox(const ombrelix_test::TempFolder& folder, double charge, int kind, int problem = 0,
               double unit = 1.0, bool anisotropic = false, int elements = 0)
        : sys(0), problem_(problem)
    {
        if (problem != 0) // the field files go beside the mesh
            sys.initiation_sys((folder.path() / "layers").string().c_str());
        const auto layer = [](int, int, int k) { return k < 3 ? 1 : k < 5 ? 2 : 3; };
        if (elements == 0) {
            const std::string path = (folder.path() / "layers.prbmsh").string();
            voluna_test::write_box_domains_prbmsh(path, kCells, 1.0 / unit, layer);
            mesh = voluna_test::read_prbmsh_file(path);
        } else {
            mesh = voluna_test::read_prbmsh_text(
                voluna_test::solid_layers_prbmsh_text(elements, kCells, 1.0 / unit, layer, true));
        }
        mesh->scaling_factor = unit;
        mesh->elements->calc_volume();
        voluna_test::attach_domains(*mesh);
        // Each domain's elements in one run from its first, as the reader
        // leaves them (a whole charge takes its domain's volume from them).
        mesh->domains->sort_elements_by_domain(mesh->elements);
        const double eps_r[] = {2.0, 1.0, 5.0};
        for (fem3d_Domain* d = mesh->domains->head; d; d = d->next) {
            materials_.push_back(std::make_unique<fem_Material>(3));
            fem_Material& m = *materials_.back();
            if (problem == kSteadyHeat)
                m.set_thermal_conductivity(eps_r[d->id - 1]);
            else if (problem == kSteadyCurrent)
                m.set_conduc(eps_r[d->id - 1]);
            else
                m.set_permit(eps_r[d->id - 1]);
            if (anisotropic && d->id == 2) {
                // The element matrix takes the tensor, not the scalar value.
                if (problem == kSteadyCurrent)
                    m.set_conduc(3.0);
                else
                    m.set_permit(3.0);
                m.set_anisotropic();
                for (int i = 0; i < 3; ++i) {
                    const double value = i < 2 ? 7.0 : eps_r[1];
                    if (problem == kSteadyCurrent)
                        m.set_conduc(value, i);
                    else
                        m.set_permit(value, i);
                }
            }
            d->set_material(&m);
        }
        sys.problem_type = problem;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        add_dirichlet(5, 0.0);
        add_dirichlet(6, 10.0);
        if (charge != 0.0) {
            auto* rho = new fem_Source(3);
            rho->set_type(kind);
            rho->set_value(charge);
            sys.source_list = new fem3d_SourceList;
            sys.source_list->sources.push_back(rho);
            mesh->domains->get_domain_by_id(2)->set_source(rho);
        }
    }

    // Every layer of the tensor t (relative permittivities, or
    // conductivities), row by row.
    void set_tensor(const double (&t)[3][3])
    {
        for (const auto& m : materials_) {
            m->set_anisotropic();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    if (problem_ == kSteadyCurrent)
                        m->set_conduc(t[i][j], i, j);
                    else
                        m->set_permit(t[i][j], i, j);
                }
        }
    }

    // The points moved by y -= s z: the plates stay at z = 0 and 1.
    void shear(double s)
    {
        for (fem3d_Point* p = mesh->points->head; p; p = p->next)
            p->y -= s * p->z;
        mesh->elements->calc_volume();
    }

    Solved solve()
    {
        testing::internal::CaptureStdout();
        Solved s;
        if (problem_ == kSteadyHeat)
            s.status = fem3d_HeatConductionSteady().fem3d_heatsteady(&sys, mesh.get());
        else if (problem_ == kSteadyCurrent)
            s.status = fem3d_DirectCurrent().fem3d_direct_current(&sys, mesh.get());
        else
            s.status = fem3d_ElectroStatic().fem3d_electrostatic(&sys, mesh.get());
        s.out = testing::internal::GetCapturedStdout();
        const fem3d_PointList& points = *mesh->points;
        if (points.solution)
            s.potential.assign(points.solution, points.solution + points.count);
        s.z.assign(static_cast<std::size_t>(points.count), 0.0);
        for (const fem3d_Point* p = points.head; p; p = p->next)
            s.z.at(static_cast<std::size_t>(p->id)) = p->z * mesh->scaling_factor;
        return s;
    }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;

private:
    void add_dirichlet(int ref, double value)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->value = value;
        sys.bndcd_list->dirichlet.append(d);
    }
    int problem_ = 0;
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

using test_support::relative_difference;

using voluna_test::run_captured;

using test_support::both_roads;

} // namespace

TEST(DistributedSolves, ElectrostaticPotentialOfEveryRankGivesRankZerosAnswer)
{
    struct Case {
        const char* name;
        int minimum; // the distribution threshold of the spread solve
        double charge;
        int kind;
        bool spreads;
        bool anisotropic = false;
    };
    // The middle layer's whole charge that is the density's: 1e-9 C/m^3
    // over its 0.25 m^3.
    const Case cases[] = {
        {"spread over the ranks", 1, 0.0, kChargeDensity, true},
        {"below the threshold: rank 0 assembles alone", fem_MpiTeam::kSharedMinimum, 0.0,
         kChargeDensity, false},
        // The kernel loads a charge density, and a whole charge as the
        // density of the domain's volume.
        {"a charge density", 1, 1e-9, kChargeDensity, true},
        {"a whole charge", 1, 2.5e-10, kCharge, true},
        // The tensor's diagonal weighs the gradients: across the layers its
        // z value, 1, sets the series answer.
        {"an anisotropic middle layer", 1, 0.0, kChargeDensity, true, true},
    };
    std::vector<double> density; // the charge density's potentials
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        Solved spread, alone;
        const auto solve = [&] {
            return LayeredBox(folder, c.charge, c.kind, 0, 1.0, c.anisotropic).solve();
        };
        if (!both_roads(c.minimum, solve, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        if (c.kind == kChargeDensity && c.charge != 0.0 && !c.anisotropic)
            density = alone.potential;
        if (c.kind == kCharge) {
            ASSERT_EQ(density.size(), alone.potential.size());
            EXPECT_LT(relative_difference(spread.potential, density), 1e-9);
        }
        // Series layers of one flux density D, the field exact at the
        // nodes: at z = 3/8 the potential is 10 V (3/16) / (3/16 + 2/8 + 3/40);
        // a positive charge between grounded plates raises it.
        const double below = 3.0 / 16.0, total = below + 2.0 / 8.0 + 3.0 / 40.0;
        int checked = 0;
        for (std::size_t i = 0; i < spread.z.size(); ++i)
            if (std::abs(spread.z[i] - 3.0 / 8.0) < 1e-12) {
                if (c.charge == 0.0)
                    EXPECT_NEAR(spread.potential[i], 10.0 * below / total, 1e-9) << i;
                else
                    EXPECT_GT(spread.potential[i], 10.0 * below / total + 1e-3) << i;
                ++checked;
            }
        EXPECT_EQ(checked, (kCells + 1) * (kCells + 1));
    }
}

// The steady temperature and the steady current of the same layered box on
// the scalar potential's kernel, its conductivities those of the
// dielectrics: series layers exact at the nodes, and a heat source in the
// middle layer (rank 0's load of the kernel's packing), in metres and in
// millimetres (the unit's powers). Each agrees with rank 0's road to 1e-10.
TEST(DistributedSolves, SteadyTemperatureAndCurrentOfEveryRankGiveRankZerosAnswer)
{
    const struct {
        int problem;
        double source, unit;
        bool anisotropic = false;
    } cases[] = {{kSteadyHeat, 0.0, 1.0},
                 {kSteadyHeat, 1e3, 1.0},
                 {kSteadyHeat, 1e3, 1e-3},
                 {kSteadyCurrent, 0.0, 1e-3},
                 {kSteadyCurrent, 0.0, 1e-3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "problem " << c.problem << ", " << c.source << " W/m^3, unit " << c.unit
                     << " m" << (c.anisotropic ? ", an anisotropic middle layer" : ""));
        const double source = c.source;
        ombrelix_test::TempFolder folder;
        Solved spread, alone;
        const auto solve = [&] {
            return LayeredBox(folder, source, kHeatSource, c.problem, c.unit, c.anisotropic)
                .solve();
        };
        if (!both_roads(1, solve, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        const double below = 3.0 / 16.0, total = below + 2.0 / 8.0 + 3.0 / 40.0;
        for (std::size_t i = 0; i < spread.z.size(); ++i)
            if (std::abs(spread.z[i] - 3.0 / 8.0) < 1e-12) {
                if (source == 0.0)
                    EXPECT_NEAR(spread.potential[i], 10.0 * below / total, 1e-9) << i;
                else
                    EXPECT_GT(spread.potential[i], 10.0 * below / total + 1.0) << i;
            }
    }
}

// A rotated tensor T = Q diag(2, 3, 5) Q^T (Q a rotation by 30 degrees
// about x) in every layer of the box between its plates at z = 0 and 1:
// T_yz drives a flux across the free sides, so the potential leaves 10 z
// (which the tensor's diagonal alone gives). On tetrahedra the box's
// potentials are those of its twin sheared by y' = y - s z, s = T_yz /
// T_zz, of the diagonal tensor diag(T_xx, T_yy - T_yz^2 / T_zz, T_zz): the
// map turns one element matrix into the other exactly. Prisms and
// hexahedra carry the whole tensor to the ranks too. Both roads agree to
// 1e-10.
TEST(DistributedSolves, RotatedTensorsWeighTheGradientsByEveryEntry)
{
    const double a = std::numbers::pi / 6.0, c = std::cos(a), s = std::sin(a);
    const double t2 = 3.0, t3 = 5.0;
    const double t[3][3] = {{2.0, 0.0, 0.0},
                            {0.0, c * c * t2 + s * s * t3, c * s * (t2 - t3)},
                            {0.0, c * s * (t2 - t3), s * s * t2 + c * c * t3}};
    const double shear = t[1][2] / t[2][2];
    const double twin[3][3] = {
        {t[0][0], 0.0, 0.0}, {0.0, t[1][1] - t[1][2] * shear, 0.0}, {0.0, 0.0, t[2][2]}};
    const struct {
        int problem, elements;
    } cases[] = {{0, 0}, {kSteadyCurrent, 0}, {0, 1}, {0, 2}, {kSteadyCurrent, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "problem " << k.problem << ", elements " << k.elements);
        ombrelix_test::TempFolder folder;
        Solved spread, alone;
        std::vector<double> sheared; // the twin's potentials
        const auto solve = [&] {
            LayeredBox box(folder, 0.0, kChargeDensity, k.problem, 1.0, false, k.elements);
            box.set_tensor(t);
            Solved solved = box.solve();
            if (k.elements == 0) {
                LayeredBox other(folder, 0.0, kChargeDensity, k.problem, 1.0, false, k.elements);
                other.set_tensor(twin);
                other.shear(shear);
                sheared = other.solve().potential;
            }
            return solved;
        };
        if (!both_roads(1, solve, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        double departure = 0.0;
        for (std::size_t i = 0; i < alone.z.size(); ++i)
            departure = std::max(departure, std::abs(alone.potential[i] - 10.0 * alone.z[i]));
        EXPECT_GT(departure, 1e-2);
        if (k.elements != 0)
            continue;
        ASSERT_EQ(sheared.size(), alone.potential.size());
        EXPECT_LT(relative_difference(alone.potential, sheared), kAgreement);
    }
}

// The layered box's potentials and temperatures on prisms and hexahedra
// (the solid kernel's layout): the series layers exact at the nodes (the
// bricks' too: every corner of a plate's quadrilateral facets is fixed; the
// fourth was left free), a charge density and a heat source loaded by the
// kernel as rank 0 loads them; an anisotropic middle layer's tensor
// diagonal weighs its gradients (its value across the layers the scalar's).
// On the mixed mesh every element is spread, the middle layer's load on
// both kinds, and the series profile holds at every node, across the
// kinds' interface at z = 1/2 too.
TEST(DistributedSolves, NodalPotentialsOnPrismsAndHexahedraGiveRankZerosAnswer)
{
    constexpr int kMixed = 3;
    const double below = 3.0 / 16.0, total = below + 2.0 / 8.0 + 3.0 / 40.0;
    // The series layers' potential at z: the integral of 1 / eps_r from 0.
    const auto series = [&](double z) {
        const double s = std::min(z, 3.0 / 8.0) / 2.0 + std::clamp(z - 3.0 / 8.0, 0.0, 2.0 / 8.0) +
                         std::max(z - 5.0 / 8.0, 0.0) / 5.0;
        return 10.0 * s / total;
    };
    const struct {
        int problem, elements;
        double source;
        bool anisotropic = false;
        bool whole = false; // the middle layer's source a whole charge (C)
    } cases[] = {
        {0, 1, 0.0},
        {0, 2, 0.0},
        {0, 1, 1e-9},
        {0, 2, 1e-9},
        // The density's whole charge over the layer's 0.25 m^3: its answer.
        {0, 1, 2.5e-10, false, true},
        {0, 2, 2.5e-10, false, true},
        {kSteadyHeat, 1, 0.0},
        {kSteadyHeat, 2, 0.0},
        {kSteadyHeat, 1, 1e3},
        {kSteadyHeat, 2, 1e3},
        {kSteadyCurrent, 1, 0.0},
        {kSteadyCurrent, 2, 0.0},
        {0, 2, 0.0, true},
        {kSteadyCurrent, 1, 0.0, true},
        {0, kMixed, 0.0},
        {0, kMixed, 1e-9},
        {kSteadyHeat, kMixed, 0.0},
        {kSteadyHeat, kMixed, 1e3},
    };
    std::map<int, std::vector<double>> density; // the charge density's potentials by element kind
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "problem " << c.problem << ", elements " << c.elements << ", source "
                     << c.source << (c.anisotropic ? ", an anisotropic middle layer" : ""));
        ombrelix_test::TempFolder folder;
        Solved spread, alone;
        const int kind = c.problem != 0 ? kHeatSource : c.whole ? kCharge : kChargeDensity;
        const auto solve = [&] {
            return LayeredBox(folder, c.source, kind, c.problem, 1.0, c.anisotropic, c.elements)
                .solve();
        };
        if (!both_roads(1, solve, spread, alone))
            continue;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        EXPECT_EQ(spread.potential.size(), alone.potential.size());
        EXPECT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        int checked = 0;
        for (std::size_t i = 0; i < spread.z.size(); ++i)
            if (std::abs(spread.z[i] - 3.0 / 8.0) < 1e-12) {
                if (c.source != 0.0)
                    EXPECT_GT(spread.potential[i],
                              10.0 * below / total + (c.problem == 0 ? 1e-3 : 1.0))
                        << i;
                else
                    EXPECT_NEAR(spread.potential[i], 10.0 * below / total, 1e-9) << i;
                ++checked;
            }
        EXPECT_EQ(checked, (kCells + 1) * (kCells + 1));
        if (kind == kChargeDensity && c.source != 0.0)
            density[c.elements] = alone.potential;
        if (c.whole) {
            // The domain's volume sums its elements' before any element
            // matrix is formed (it was the first element's alone, and the
            // charge far above the density's).
            EXPECT_EQ(density[c.elements].size(), alone.potential.size());
            EXPECT_LT(relative_difference(alone.potential, density[c.elements]), 1e-9);
        }
        if (c.elements != kMixed)
            continue;
        // 6 tetrahedra a cube in the lower four layers, 2 prisms in the upper.
        if (fem_MpiTeam::world_size() > 1) {
            const std::string note =
                test_support::spread_note(4 * kCells * kCells * (6 + 2), "elements");
            EXPECT_NE(spread.out.find(note), std::string::npos) << spread.out;
        }
        for (std::size_t i = 0;
             c.source == 0.0 && i < spread.z.size() && i < spread.potential.size(); ++i)
            EXPECT_NEAR(spread.potential[i], series(spread.z[i]), 1e-9) << i;
    }
}

namespace {

// The coax fixture (mm): core radius 1 with +J, gap to 3, shell to 4 with
// the opposite current, n x A = 0 outside.
std::string coax_json()
{
    return R"({"title": "coax", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 4.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [
      {"CurrentDensity": {"name": "core", "value": [0, 0, 1e7], "v_type": "vector const", "geo_type": "d", "geo_id": 1}},
      {"CurrentDensity": {"name": "shell", "value": [0, 0, -1.4285714285714286e6], "v_type": "vector const", "geo_type": "d", "geo_id": 3}}]}}})";
}

struct Magnetostatic {
    int status = -1;
    std::vector<double> edges; // the mapped edge values
    double energy = 0.0;       // the domains' sum (J)
    std::string out;
};

// Runs "ms" through wrapper on the test data's mesh file with json (in a
// folder of its own); its standard output into out.
int run_ms(CFem3dRunWrapper& wrapper, const char* mesh_file, const std::string& json,
           std::string& out)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + mesh_file, base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    return run_captured(wrapper, base, "ms", out);
}

// The mapped edge values and the domains' energy of wrapper's run.
void take_field(const CFem3dRunWrapper& wrapper, Magnetostatic& m)
{
    const fem3d_EdgeList* edges = wrapper.mesh ? wrapper.mesh->edges : nullptr;
    if (edges && edges->solution)
        m.edges.assign(edges->solution, edges->solution + edges->count);
    for (const fem3d_Domain* d = wrapper.mesh ? wrapper.mesh->domains->head : nullptr; d;
         d = d->next)
        m.energy += d->energy;
}

// Both roads ran and agree: the spread note where the ranks share, the
// edge values and the energy to kAgreement.
void expect_magnetostatic_roads_agree(const Magnetostatic& spread, const Magnetostatic& alone)
{
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    ASSERT_EQ(spread.edges.size(), alone.edges.size());
    ASSERT_FALSE(alone.edges.empty());
    EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
    EXPECT_GT(alone.energy, 0.0);
    EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
}

Magnetostatic solve_coax(const std::string& json)
{
    CFem3dRunWrapper wrapper;
    Magnetostatic m;
    m.status = run_ms(wrapper, "coax_h0.5.prbmsh", json, m.out);
    take_field(wrapper, m);
    return m;
}

// The coax's problem with a magnet magnetised along the axis (800 kA/m)
// in its gap and an imposed flux density across the core (10 mT) as well.
std::string magnetised_gap(std::string json)
{
    const std::string two = R"("Source": {"num": 2, "items": [)";
    json.replace(
        json.find(two), two.size(),
        R"("Source": {"num": 4, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, {"FluxDensity": {"name": "b",
        "value": [0.01, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}, )");
    return json;
}

} // namespace

// The coax's currents, and a magnet in its gap and a flux density imposed
// in its core besides (their loads formed by the ranks' kernels), and its
// gap anisotropic: every rank's blocks give rank 0's edge values and
// energy.
TEST(DistributedSolves, MagnetostaticEdgeValuesOfEveryRankGiveRankZerosAnswer)
{
    // The gap's permeability as a diagonal tensor of 4 across the axis and 9
    // along it: its azimuthal field sees 4, so the edge values are the
    // isotropic gap's but for the small axial part of the discrete field
    // (1.6e-3 measured).
    std::string anisotropic = coax_json();
    const std::string gap = R"("name": "air", "id": 2, "mu_r": 4.0)";
    anisotropic.replace(anisotropic.find(gap), gap.size(),
                        R"("name": "air", "id": 2, "mu_r": [4.0, 4.0, 9.0])");
    const struct {
        const char* name;
        std::string json;
    } cases[] = {{"the currents", coax_json()},
                 {"a magnet and an imposed field", magnetised_gap(coax_json())},
                 {"an anisotropic gap", anisotropic}};
    std::vector<double> isotropic; // the first case's edge values
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& json = c.json;
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [&] { return solve_coax(json); }, spread, alone))
            continue;
        expect_magnetostatic_roads_agree(spread, alone);
        if (testing::Test::HasFatalFailure())
            return;
        if (&c == &cases[0])
            isotropic = alone.edges;
        if (&c == &cases[2]) {
            ASSERT_EQ(isotropic.size(), spread.edges.size());
            EXPECT_LT(relative_difference(spread.edges, isotropic), 1e-2);
        }
    }
}

namespace {

// The box [0, 1]^3 m of kCells^3 cubes, a magnet magnetised from its side
// x = 0 to its side x = 1 and n x A = 0 on those sides alone: two fixed
// pieces that no fixed edge joins.
Magnetostatic solve_box_between_fixed_sides()
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_box_prbmsh(base + ".prbmsh", kCells, 1.0);
    std::ofstream(base + ".json") << R"({"title": "box", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "box", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "magnet", "id": 1, "mu_r": 1.05}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "left", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "m", "value": [8e5, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
    CFem3dRunWrapper wrapper;
    Magnetostatic m;
    m.status = run_captured(wrapper, base, "ms", m.out);
    take_field(wrapper, m);
    return m;
}

} // namespace

// Between two separate fixed sides the tree gauge also joins the sides by
// one branch path (the gradient from one to the other fixed): the ranks'
// blocks on that numbering give rank 0's edge values and energy.
TEST(DistributedSolves, MagnetostaticEdgeValuesBetweenSeparateFixedSidesAgree)
{
    Magnetostatic spread, alone;
    if (both_roads(1, solve_box_between_fixed_sides, spread, alone))
        expect_magnetostatic_roads_agree(spread, alone);
}

namespace {

constexpr double kMu0 = 1.2566370614359173e-6;

// B(H) = mu0 H + 1.5 (2 / pi) atan(H / 300), as a table: saturating near
// 1.5 T, so that the coax's gap (at H of several kA/m) saturates.
std::string saturating_curve()
{
    const double hs[] = {0,    50,   100,  200,  300, 400, 600, 800, 1000,
                         1500, 2000, 3000, 5000, 1e4, 2e4, 5e4, 1e5, 1e6};
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    int n = 0;
    for (const double v : hs) {
        h << (n ? ", " : "") << v;
        b << (n ? ", " : "") << kMu0 * v + 1.5 * 2.0 / std::numbers::pi * std::atan(v / 300.0);
        ++n;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h.str() +
           R"(], "B": [)" + b.str() + "]}}";
}

// The coax with its gap of saturable iron, magnetised when magnet.
// core_mu: the core's permeability, its own copper's (the shell keeps the
// scalar copper) when not "1.0"; gap_sigma: the iron's conductivity (a
// tensor makes it anisotropic), none when empty.
Magnetostatic solve_saturated_coax(bool magnet, const std::string& core_mu = "1.0",
                                   const std::string& gap_sigma = "")
{
    std::string json = coax_json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        test_support::replace_once(json, from, to, "the coax's problem text");
    };
    replace(R"("mu_r": 4.0)", R"("mu_r": )" + saturating_curve() +
                                  (gap_sigma.empty() ? "" : R"(, "sigma": )" + gap_sigma));
    if (core_mu != "1.0") {
        replace(R"({"id": 1, "name": "core", "materialID": 1)",
                R"({"id": 1, "name": "core", "materialID": 3)");
        replace(R"("Material": {"num": 2, "items": [)",
                R"("Material": {"num": 3, "items": [{"name": "core copper", "id": 3, "mu_r": )" +
                    core_mu + R"(, "sigma": 5.8e7}, )");
    }
    return solve_coax(magnet ? magnetised_gap(json) : json);
}

// The passes and analyses the nonlinear solve printed (-1: no such line).
std::pair<int, int> pass_count(const std::string& out)
{
    const std::string key = " Nonlinear solve: ";
    const std::size_t at = out.find(key);
    int passes = -1, analyses = -1;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at + key.size(), "%d passes, %d", &passes, &analyses);
    return {passes, analyses};
}

} // namespace

// Newton's passes over saturated iron, magnetised or not: every rank's
// assembly (the passes, the line search's right-hand sides and the
// residual checks) gives rank 0's edge values and energy, with the same
// passes and one analysis.
TEST(DistributedSolves, MagnetostaticNewtonPassesOfEveryRankGiveRankZerosAnswer)
{
    for (const bool magnet : {false, true}) {
        SCOPED_TRACE(magnet ? "a magnet and an imposed field" : "the currents");
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [magnet] { return solve_saturated_coax(magnet); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        const auto [passes, analyses] = pass_count(alone.out);
        EXPECT_GE(passes, 3)
            << alone.out; // saturated: more than the linear pass and one correction
        EXPECT_EQ(pass_count(spread.out), std::make_pair(passes, spreads ? 1 : analyses))
            << spread.out;
        ASSERT_EQ(spread.edges.size(), alone.edges.size());
        ASSERT_FALSE(alone.edges.empty());
        EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
    }
}

// The same passes with a linear anisotropic core beside the saturated gap
// and the isotropic shell: the core's permeability as the unit tensor (the
// scalar copper's answer, to 1e-10) and as 2, 2, 1 (another field). Every
// rank's blocks weigh the core by its reluctivity tensor (the shell and the
// gap by the unit tensor, their pass coefficients carrying their
// permeabilities) and give rank 0's edge values, energy and passes. A gap
// of a conductivity tensor is anisotropic and saturable, its permeability
// tensor its curve's starting value: the plain coax's answer.
TEST(DistributedSolves, MagnetostaticNewtonPassesWithAnAnisotropicCoreGiveRankZerosAnswer)
{
    Magnetostatic plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [] { return solve_saturated_coax(false); }, plain, plain_alone);
    const struct {
        const char* core_mu;
        const char* gap_sigma;
        bool plain; // the plain coax's answer
    } cases[] = {{"[1.0, 1.0, 1.0]", "", true},
                 {"[2.0, 2.0, 1.0]", "", false},
                 {"1.0", "[1.0, 1.0, 2.0]", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.core_mu) + " " + c.gap_sigma);
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [&c] { return solve_saturated_coax(false, c.core_mu, c.gap_sigma); }, spread,
                alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        EXPECT_EQ(pass_count(spread.out).first, pass_count(alone.out).first) << spread.out;
        if (alone.edges.empty() || spread.edges.size() != alone.edges.size()) {
            ADD_FAILURE() << "no edge values or values of different counts";
            continue;
        }
        EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        if (!on_rank_zero || plain_alone.edges.size() != alone.edges.size())
            continue;
        const double change = relative_difference(alone.edges, plain_alone.edges);
        if (c.plain)
            EXPECT_LT(change, 1e-10);
        else
            EXPECT_GT(change, 1e-3);
    }
}

namespace {

// The coax's two ports at a frequency (at 1 mHz the skin depth is far
// beyond the conductors), every conductor with six mid-edge potentials per
// element when second order; kind the coax's elements (voluna_test::coax).
struct EddyExtraction {
    int status = -1;
    std::string out;
    std::complex<double> z[2][2];
};

// A full symmetric relative permeability tensor.
constexpr double kFullTensor[3][3] = {{1.5, 0.2, 0.1}, {0.2, 1.3, -0.1}, {0.1, -0.1, 1.8}};

EddyExtraction extract_eddy(bool second_order, double frequency = 1e-3, int kind = 0,
                            bool air_in_t = false, const double (*air_tensor)[3] = nullptr,
                            double air_times = 1.0)
{
    auto c = voluna_test::coax(1e6, kind);
    // The air's relative permeability times air_times, or a tensor, its
    // number times air_tensor.
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        if (!d->is_conductor() && air_times != 1.0)
            d->material->set_permeability(d->material->get_material(short{2}) / kMu0 * air_times);
    if (air_tensor)
        voluna_test::make_air_anisotropic(*c->mesh, air_tensor);
    // The air's permeability an expression in T, 1 + T (1 at T = 0).
    for (fem3d_Domain* d = c->mesh->domains->head; d && air_in_t; d = d->next)
        if (!d->is_conductor()) {
            d->material->set_isexpr();
            d->material->set_isexpr_mu();
            d->material->set_permeab_expression("1+T");
        }
    c->add_port("shell", {voluna_test::kShellTop}, {voluna_test::kShellBottom});
    c->add_port("core", {voluna_test::kCoreBottom}, {voluna_test::kCoreTop});
    c->sys.problem_type = 3;
    c->sys.frequency = frequency;
    c->sys.bndcd_list->out_ref = voluna_test::kShellTop + 1;
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        if (d->is_conductor()) {
            d->set_eddycurrent();
            d->n_mid_edge_dof = second_order ? 6 : 0;
        }
    EddyExtraction r;
    r.status = voluna_test::run_extraction(*c, &r.out);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            r.z[i][j] = c->complex_entry(i, j);
    return r;
}

} // namespace

// The second-order extraction inside the ranks' phase is the one-rank
// extraction, and R is l / (sigma A) of the kept length within 1e-5.
TEST(DistributedSolves, SecondOrderEddyExtractionOfTheRanksGivesRankZerosAnswer)
{
    EddyExtraction team, alone;
    if (!both_roads(
            1, [] { return extract_eddy(true); }, team, alone))
        return;
    ASSERT_EQ(team.status, 0) << team.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_NE(team.out.find(" node elements node + edge dof: "), std::string::npos);
    const double kept_length = 4.0, area[2] = {20.0, 4.0};
    for (int i = 0; i < 2; ++i) {
        const double R = kept_length / (1e6 * area[i]);
        EXPECT_NEAR(alone.z[i][i].imag(), R, 1e-5 * R) << "port " << i;
        for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(team.z[i][j].real(), alone.z[i][j].real(),
                        kAgreement * std::fabs(alone.z[i][i].real()));
            EXPECT_NEAR(team.z[i][j].imag(), alone.z[i][j].imag(),
                        kAgreement * std::fabs(alone.z[i][i].imag()));
        }
    }
}

// On first-order elements every rank assembles its own of the complex
// matrix, factorised once in single-precision arithmetic as rank 0's own
// road does, and rank 0 substitutes each port's load and refines it: the
// impedances at 1 mHz and at 1 Hz are rank 0's, and at 1 mHz R is
// l / (sigma A) within 1e-5. The coax of tetrahedra, of prisms, of bricks
// and of tetrahedra below prisms (the solid eddy kernel).
TEST(DistributedSolves, EddyExtractionPortFieldsOfTheRanksGiveRankZerosAnswer)
{
    // Of the largest entry's part: both roads' solves are refined to double
    // precision (measured within 1e-13 on two to four ranks; the factors'
    // own rounding left up to 5e-6 between them).
    constexpr double kRefined = 1e-8;
    // Each kind's quasi-static case before its 1 Hz one.
    const std::pair<int, double> cases[] = {{0, 1e-3}, {0, 1.0}, {1, 1e-3}, {1, 1.0},
                                            {2, 1e-3}, {2, 1.0}, {3, 1e-3}, {3, 1.0}};
    EddyExtraction static_like;
    for (const auto& c : cases) {
        const int kind = c.first;
        const double frequency = c.second;
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << frequency << " Hz");
        EddyExtraction team, alone;
        if (!both_roads(
                1, [kind, frequency] { return extract_eddy(false, frequency, kind); }, team, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        EXPECT_EQ(team.status, 0) << team.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The two ports' steady-current solves and the field's factorisation.
        EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
                  fem_MpiTeam::world_size() > 1 ? 3u : 0u)
            << team.out;
        double largest[2] = {0.0, 0.0};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                largest[0] = std::max(largest[0], std::fabs(alone.z[i][j].real()));
                largest[1] = std::max(largest[1], std::fabs(alone.z[i][j].imag()));
            }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                EXPECT_NEAR(team.z[i][j].real(), alone.z[i][j].real(), kRefined * largest[0]);
                EXPECT_NEAR(team.z[i][j].imag(), alone.z[i][j].imag(), kRefined * largest[1]);
            }
        if (frequency < 1.0) {
            static_like = alone;
            const double kept_length = 4.0, area[2] = {20.0, 4.0};
            for (int i = 0; i < 2; ++i) {
                const double R = kept_length / (1e6 * area[i]);
                EXPECT_NEAR(team.z[i][i].imag(), R, 1e-5 * R) << "port " << i;
            }
        } else {
            // At 1 Hz (a skin depth of 0.5 m in the 1 m cubes) the core's
            // resistance rises well above its direct-current value.
            EXPECT_GT(alone.z[1][1].imag(), 1.05 * static_like.z[1][1].imag());
        }
    }
}

// The extraction's port fields on the coax of bricks, its air's
// permeability in T, at 1 Hz: the ranks assemble the two steady-current
// solves and the field's factorisation (the solid eddy kernel, each
// element's permeability from rank 0), and the impedance matrix is rank
// 0's, both refined to double precision.
TEST(DistributedSolves, EddyExtractionOfBricksOfAPermeabilityInTGivesRankZerosAnswer)
{
    constexpr double kRefined = 1e-8; // as in the tetrahedra's case
    EddyExtraction team, alone;
    if (!both_roads(
            1, [] { return extract_eddy(false, 1.0, 2, true); }, team, alone))
        return;
    EXPECT_EQ(team.status, 0) << team.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    double largest = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            largest = std::max(largest, std::abs(alone.z[i][j]));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(std::abs(team.z[i][j] - alone.z[i][j]), kRefined * largest) << i << ", " << j;
}

// Rank 0's extraction of the brick coax whose air's permeability is a
// multiple of the identity tensor is the extraction of the same number.
TEST(EddyExtraction, AirOfAnIsotropicTensorGivesTheNumbersImpedances)
{
    if (fem_MpiTeam::world_size() > 1)
        return;
    const EddyExtraction number = extract_eddy(false, 1.0, 2);
    ASSERT_EQ(number.status, 0) << number.out;
    for (const double mu : {1.0, 2.5}) {
        SCOPED_TRACE(mu);
        const double tensor[3][3] = {{mu, 0.0, 0.0}, {0.0, mu, 0.0}, {0.0, 0.0, mu}};
        const EddyExtraction of_tensor = extract_eddy(false, 1.0, 2, false, tensor);
        EddyExtraction of_number = number;
        if (mu != 1.0)
            of_number = extract_eddy(false, 1.0, 2, false, nullptr, mu);
        EXPECT_EQ(of_tensor.status, 0) << of_tensor.out;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_LT(std::abs(of_tensor.z[i][j] - of_number.z[i][j]),
                          1e-10 * std::abs(of_number.z[i][j]))
                    << i << ", " << j;
    }
}

// The same extraction with the brick coax's air of a full permeability
// tensor: the ranks assemble the two steady-current solves and the port
// fields, and the impedance matrix is rank 0's, both refined to double
// precision.
TEST(DistributedSolves, EddyExtractionOfAnisotropicBricksGivesRankZerosAnswer)
{
    constexpr double kRefined = 1e-8; // as in the tetrahedra's case
    EddyExtraction team, alone;
    const auto extract = [] { return extract_eddy(false, 1.0, 2, false, kFullTensor); };
    if (!both_roads(1, extract, team, alone))
        return;
    EXPECT_EQ(team.status, 0) << team.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    double largest = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            largest = std::max(largest, std::abs(alone.z[i][j]));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(std::abs(team.z[i][j] - alone.z[i][j]), kRefined * largest) << i << ", " << j;
}

namespace {

// The coax's magnetostatic inductance matrix by its two voltage ports.
struct InductanceExtraction {
    int status = -1;
    std::string out;
    double L[2][2] = {};
    double energy = 0.0; // of the last port's field left on the mesh
};

InductanceExtraction extract_inductance()
{
    auto c = voluna_test::coax();
    c->add_port("shell", {voluna_test::kShellTop}, {voluna_test::kShellBottom});
    c->add_port("core", {voluna_test::kCoreBottom}, {voluna_test::kCoreTop});
    InductanceExtraction r;
    r.status = voluna_test::run_extraction(*c, &r.out);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            r.L[i][j] = c->entry(i, j);
    r.energy = c->energy();
    return r;
}

} // namespace

// The inductance extraction's port fields: every rank assembles its
// tetrahedra of the curl-curl matrix, factorised once; rank 0 forms each
// port's load from its steady-current source and substitutes it. The
// matrix is rank 0's to 1e-10, symmetric, and the last port's entry twice
// its field's energy on the mesh.
TEST(DistributedSolves, MagnetostaticInductanceExtractionOfTheRanksGivesRankZerosAnswer)
{
    InductanceExtraction team, alone;
    if (!both_roads(1, extract_inductance, team, alone))
        return;
    test_support::expect_both_ran(team, alone);
    // The two ports' steady-current solves and the field's factorisation.
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    EXPECT_GT(alone.L[1][1], 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(team.L[i][j], alone.L[i][j], kAgreement * alone.L[1][1]) << i << " " << j;
    EXPECT_NEAR(team.L[0][1], team.L[1][0], 1e-8 * alone.L[1][1]);
    EXPECT_NEAR(team.L[1][1], 2.0 * team.energy, 1e-8 * alone.L[1][1]);
}

namespace {

struct ScalarRun {
    int status = -1;
    std::vector<double> potential; // by point id
    double energy = 0.0;           // the domains' sum (J)
    int tetrahedra = 0;            // the kept elements
    std::string out;
};

// The run's potential by point, its domains' energy and its kept elements.
void take_scalar_run(const CFem3dRunWrapper& wrapper, ScalarRun& r)
{
    if (!wrapper.mesh)
        return;
    const fem3d_PointList& points = *wrapper.mesh->points;
    if (points.solution)
        r.potential.assign(points.solution, points.solution + points.count);
    for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
        r.energy += d->energy;
    for (const fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next)
        r.tetrahedra += !el->excluded;
}

// The eighth sphere of permeable_sphere.prbmsh (domain 2, in air) between
// the walls phi = 0 at z = 0 and z = 5: "mu" its "mu_r" (a number or a B-H
// curve), sources the problem's "Source" items, read in the length unit
// (the same sphere in every unit).
ScalarRun solve_sphere(const std::string& mu, const std::vector<std::string>& sources,
                       const std::string& unit = "m")
{
    std::string items;
    for (const std::string& item : sources)
        items += (items.empty() ? "" : ", ") + item;
    const std::string json = R"({"title": "sphere", "Unit": ")" + unit + R"(", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": )" +
                             mu + R"(}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "mid", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": )" + std::to_string(sources.size()) +
                             R"(, "items": [)" + items + "]}}}";
    CFem3dRunWrapper wrapper;
    ScalarRun r;
    r.status = run_ms(wrapper, "permeable_sphere.prbmsh", json, r.out);
    take_scalar_run(wrapper, r);
    return r;
}

std::string imposed_field(int domain, double h0)
{
    char v[32];
    std::snprintf(v, sizeof v, "%.17g", h0);
    return R"({"MagneticFieldIntensity": {"name": "h)" + std::to_string(domain) +
           R"(", "value": [0, 0, )" + v +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" + std::to_string(domain) +
           "}}";
}

} // namespace

// The scalar potential's passes, linear and relaxed fixed-point, with the
// impressed fields as loads: every rank's blocks (which together hold the
// mesh's tetrahedra once, as the note counts them) give rank 0's potential
// and energy in as many passes, of numbers, of permeabilities in T (the
// number's answer at T = 0) and of tensors (by their diagonals or whole
// tensors, the solid kernel's; a saturable anisotropic material's its
// number's); below the threshold rank 0 assembles alone and says so.
TEST(DistributedSolves, MagneticScalarPotentialPassesOfEveryRankGiveRankZerosAnswer)
{
    const std::vector<std::string> field = {imposed_field(1, 1000.0), imposed_field(2, 1000.0)};
    const std::vector<std::string> saturating = {imposed_field(1, 3e5), imposed_field(2, 3e5)};
    const std::vector<std::string> magnet = {
        R"({"PermanentMagnet": {"name": "m", "value": [0, 0, 800000],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})"};
    struct Case {
        const char* name;
        std::string mu;
        std::vector<std::string> sources;
        int minimum; // the distribution threshold of the spread solve
        bool spreads;
        bool saturates;
        const char* unit = "m";
    };
    const Case cases[] = {
        {"a permeable sphere in an imposed field", "100.0", field, 1, true, false},
        {"a saturable sphere: fixed-point passes", voluna_test::saturable_curve_json(), saturating,
         1, true, true},
        {"a magnetised sphere", "2.0", magnet, 1, true, false},
        {"below the threshold: rank 0 assembles alone", "100.0", field, fem_MpiTeam::kSharedMinimum,
         false, false},
        {"the saturable sphere in millimetres", voluna_test::saturable_curve_json(), saturating, 1,
         true, true, "mm"},
        {"the magnetised sphere in centimetres", "2.0", magnet, 1, true, false, "cm"},
        {"a permeability in T, 100 at T = 0: each element's value from rank 0",
         R"({"v_type": "expression", "value": "100+T"})", field, 1, true, false},
        {"a tensor of the number's entries", "[100.0, 100.0, 100.0]", field, 1, true, false},
        {"a saturable sphere of an anisotropic material: fixed-point passes",
         voluna_test::saturable_curve_json() + R"(, "eps_r": [1.0, 2.0, 3.0])", saturating, 1, true,
         true},
        {"an anisotropic sphere: its tensor's diagonal", "[50.0, 100.0, 200.0]", field, 1, true,
         false},
        {"an anisotropic sphere: its whole tensor",
         "[50.0, 10.0, 20.0, 10.0, 100.0, 30.0, 20.0, 30.0, 200.0]", field, 1, true, false},
        {"the anisotropic sphere in millimetres",
         "[50.0, 10.0, 20.0, 10.0, 100.0, 30.0, 20.0, 30.0, 200.0]", field, 1, true, false, "mm"},
    };
    // The metres' passes and energy of each problem, which the other
    // units' runs repeat.
    std::map<std::string, std::pair<int, double>> in_metres;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalarRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_sphere(c.mu, c.sources, c.unit); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(spread.out.find(note) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        const std::string rank_note = "scalar potential is assembled and solved on rank 0";
        const bool ranks = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(rank_note) != std::string::npos, ranks && !spreads) << spread.out;
        EXPECT_EQ(alone.out.find(rank_note) != std::string::npos, ranks) << alone.out;
        const std::string pass_line = "fem nonlinear iteration=";
        const int passes = count_of(alone.out, pass_line);
        EXPECT_EQ(count_of(spread.out, pass_line), passes) << spread.out;
        if (c.saturates) {
            EXPECT_GE(passes, 5) << alone.out; // saturating: the relaxed passes ran
            // Both roads keep one analysis over the passes of one pattern.
            const std::string key = " Fixed-point solve: ";
            for (const std::string* out : {&alone.out, &spread.out}) {
                const std::size_t at = out->find(key);
                ASSERT_NE(at, std::string::npos) << *out;
                int printed_passes = -1, analyses = -1;
                std::sscanf(out->c_str() + at + key.size(), "%d passes, %d", &printed_passes,
                            &analyses);
                EXPECT_EQ(printed_passes, passes) << *out;
                EXPECT_EQ(analyses, 1) << *out;
            }
        }
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_GT(*std::max_element(alone.potential.begin(), alone.potential.end()) -
                      *std::min_element(alone.potential.begin(), alone.potential.end()),
                  0.0);
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        // The expression's value and the tensor of the number's entries
        // give the number's answer.
        if (c.mu.find("100+T") != std::string::npos || c.mu == "[100.0, 100.0, 100.0]") {
            const auto number = in_metres.find("100.0" + c.sources.front());
            ASSERT_NE(number, in_metres.end());
            EXPECT_NEAR(alone.energy, number->second.second, 1e-12 * alone.energy);
        }
        const std::string problem = c.mu + c.sources.front();
        if (std::string(c.unit) == "m") {
            in_metres.emplace(problem, std::make_pair(passes, alone.energy));
        } else if (const auto m = in_metres.find(problem); m != in_metres.end()) {
            EXPECT_EQ(passes, m->second.first);
            EXPECT_NEAR(spread.energy, m->second.second, 1e-6 * m->second.second);
        } else {
            ADD_FAILURE() << "no metres run of the problem";
        }
    }
}

namespace {

// The sphere's "mp-ms-hcs" chain of the "both" formulation, the iron's
// "mu_r" mu, its heat held at 300 K from the start: the scalar half's
// printed energy of the iron (the first of the run's two) and the output.
std::pair<double, std::string> sphere_chain_at_300_kelvin(const std::string& mu)
{
    const std::string json = R"({"title": "sphere", "Unit": "m", "ProblemType": "mp-ms-hcs",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "k": 1.0},
    {"name": "iron", "id": 2, "mu_r": )" +
                             mu + R"(, "k": 1.0}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["ms", "hcs"]},
  "ms": {"Problem Description": {"Formulation": "both", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "mid", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [)" +
                             imposed_field(1, 1000.0) + ", " + imposed_field(2, 1000.0) + R"(]}},
  "hcs": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "InitialValueList": {"items": [{"InitialValue": {"value": 300.0}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "t5", "v_type": "scalar const", "value": 300.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "t6", "v_type": "scalar const", "value": 300.0}}]}}})";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/permeable_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    std::string out;
    if (run_captured(wrapper, base, "mp-ms-hcs", out) != 0)
        return {0.0, out};
    const std::string key = "iron iron: energy = ";
    const std::size_t at = out.find(key);
    return {at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + key.size()), out};
}

} // namespace

// A permeability in T inside a chain, where the elements hold the heat's
// 300 K: every rank's blocks take each element's value from rank 0, as
// its element matrix evaluates it, and give the one-process energy (the
// printed seven digits), which is the number's at 300 K (100 + T = 400),
// not the expression's at 0.
TEST(DistributedSolves, MagneticScalarPotentialInTTakesTheChainsTemperature)
{
    // The expression's run, then the numbers' at 300 K and at 0 (every
    // rank takes each phase).
    using Runs = std::vector<std::pair<double, std::string>>;
    Runs spread_runs, alone_runs;
    if (!both_roads(
            1,
            [] {
                return Runs{
                    sphere_chain_at_300_kelvin(R"({"v_type": "expression", "value": "100+T"})"),
                    sphere_chain_at_300_kelvin("400.0"), sphere_chain_at_300_kelvin("100.0")};
            },
            spread_runs, alone_runs))
        return;
    const auto& spread = spread_runs[0];
    const auto& alone = alone_runs[0];
    const double number = alone_runs[1].first, at_zero = alone_runs[2].first;
    ASSERT_GT(alone.first, 0.0) << alone.second;
    EXPECT_NEAR(spread.first, alone.first, 1e-6 * alone.first) << spread.second;
    EXPECT_NEAR(alone.first, number, 1e-6 * number) << alone.second;
    EXPECT_GT(std::fabs(number - at_zero), 0.1 * number);
    if (fem_MpiTeam::world_size() > 1) {
        EXPECT_NE(spread.second.find("Note: the " + std::to_string(fem_MpiTeam::world_size()) +
                                     " ranks assemble their own blocks"),
                  std::string::npos)
            << spread.second;
        EXPECT_EQ(spread.second.find("scalar potential is assembled and solved on rank 0"),
                  std::string::npos)
            << spread.second;
    }
}

namespace {

// The cores of the field box: none, the cubes i < kCells / 2 above the
// middle of mu_r 50 (a number or 50 + T, at T = 0), or those below it of
// the saturable curve.
enum class Core { none, linear, saturable, in_t, saturable_anisotropic };

// The box [0, 10]^3 mm of kCells^3 cubes of the given elements (0:
// tetrahedra, else solid_layers_prbmsh_text's kinds), phi = 0 on z = 0 and
// z = 10 mm, the impressed field h (A/m, "[x, y, z]") in every domain, the
// core and the rest's "mu_r" (a number or a tensor).
ScalarRun solve_field_box(int elements, const std::string& h, Core core,
                          const std::string& air = "1.0")
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    const auto domain_of = [core](int i, int, int k) {
        const bool above = k >= kCells / 2;
        const bool linear = core == Core::linear || core == Core::in_t;
        const bool saturable = core == Core::saturable || core == Core::saturable_anisotropic;
        return i < kCells / 2 && ((linear && above) || (saturable && !above)) ? 2 : 1;
    };
    if (elements == 0)
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", kCells, 10.0, domain_of);
    else
        std::ofstream(base + ".prbmsh")
            << voluna_test::solid_layers_prbmsh_text(elements, kCells, 10.0, domain_of, true);
    const auto field = [&h](int domain) {
        return R"({"MagneticFieldIntensity": {"name": "h)" + std::to_string(domain) +
               R"(", "value": )" + h +
               R"(, "v_type": "vector const", "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    const bool cored = core != Core::none;
    const std::string count = cored ? "2" : "1";
    const std::string mu =
        core == Core::saturable ? voluna_test::saturable_curve_json()
        : core == Core::saturable_anisotropic
            ? voluna_test::saturable_curve_json() + R"(, "eps_r": [1.0, 2.0, 3.0])"
        : core == Core::in_t ? R"({"v_type": "expression", "value": "50+T"})"
                             : "50.0";
    std::ofstream(base + ".json") << R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": )" + count + R"(, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false})" +
                                         (cored ? R"(,
    {"id": 2, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
                                                : "") +
                                         R"(]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": )" +
                                         air + R"(}, {"name": "core", "id": 2, "mu_r": )" + mu +
                                         R"(}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": )" + count + R"(, "items": [)" +
                                         field(1) + (cored ? ", " + field(2) : "") + "]}}}";
    CFem3dRunWrapper wrapper;
    ScalarRun r;
    r.status = run_captured(wrapper, base, "ms", r.out);
    take_scalar_run(wrapper, r);
    return r;
}

} // namespace

// The scalar potential on prisms and hexahedra (tetrahedra below prisms
// too): every rank's blocks of the solid kernel, rank 0's impressed load,
// give rank 0's potential and energy, and so do the relaxed fixed-point
// passes of a saturable core of tetrahedra below prisms, in as many passes
// and one analysis on both roads. A field along z in the plain box
// leaves phi = 0 and mu0 H^2 / 2 of energy; a field across the layers,
// which a prism's edges may run against, gives every kind the bricks'
// energy to the discretisation's difference (the prisms' load and energy
// once took their edges' values unsigned: phi = 0 and a third less). A
// core of mu_r 50 + T gives the number's energy; air of a tensor weighs a
// field along z by its zz entry alone (phi = 0), and on every kind, saturable
// core too, its diagonal or whole tensor gives rank 0's answer, as does a
// saturable core of an anisotropic material (its permeability's tensor its
// number's).
TEST(DistributedSolves, MagneticScalarPotentialOnPrismsAndHexahedraGivesRankZerosAnswer)
{
    constexpr double kMu0 = 1.2566370614359e-6;
    constexpr int kMixed = 3;
    // A rotated tensor of the air, entries off its diagonal.
    const char* rotated = "[2.0, 0.0, 0.0, 0.0, 3.5, 0.8, 0.0, 0.8, 4.5]";
    const struct {
        int elements;
        const char* h;
        Core core;
        const char* air = "1.0";
        double mu_zz = 1.0; // the air's, which weighs a field along z
    } cases[] = {{2, "[1000, 0, 0]", Core::none},
                 {1, "[0, 0, 1000]", Core::none},
                 {2, "[0, 0, 1000]", Core::none},
                 {1, "[1000, 0, 0]", Core::none},
                 {1, "[0, 1000, 0]", Core::none},
                 {0, "[1000, 0, 0]", Core::none},
                 {kMixed, "[1000, 0, 0]", Core::none},
                 {1, "[1000, 0, 1000]", Core::linear},
                 {2, "[1000, 0, 1000]", Core::linear},
                 {kMixed, "[1000, 0, 1000]", Core::linear},
                 {2, "[1000, 0, 1000]", Core::in_t},
                 {kMixed, "[1000, 0, 1000]", Core::in_t},
                 {0, "[0, 0, 1000]", Core::none, "[2.0, 3.0, 5.0]", 5.0},
                 {2, "[0, 0, 1000]", Core::none, "[2.0, 3.0, 5.0]", 5.0},
                 {1, "[1000, 0, 1000]", Core::linear, "[2.0, 3.0, 5.0]"},
                 {0, "[1000, 0, 1000]", Core::linear, rotated},
                 {kMixed, "[1000, 0, 1000]", Core::linear, rotated},
                 {0, "[100000, 0, 300000]", Core::saturable, rotated},
                 {0, "[100000, 0, 300000]", Core::saturable_anisotropic, rotated},
                 {kMixed, "[100000, 0, 300000]", Core::saturable_anisotropic},
                 {kMixed, "[100000, 0, 300000]", Core::saturable}};
    double across = 0.0;          // the bricks' energy of the field across the layers
    std::map<int, double> linear; // the linear cores' energies by element kind
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "elements " << c.elements << ", h " << c.h << ", core "
                                        << static_cast<int>(c.core) << ", air " << c.air);
        ScalarRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_field_box(c.elements, c.h, c.core, c.air); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        if (fem_MpiTeam::world_size() > 1) {
            const char* noun = c.elements == 0 ? "tetrahedra" : "elements";
            EXPECT_NE(spread.out.find(test_support::spread_note(alone.tetrahedra, noun)),
                      std::string::npos)
                << spread.out;
            EXPECT_EQ(spread.out.find("scalar potential is assembled and solved on rank 0"),
                      std::string::npos)
                << spread.out;
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix alone"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        double largest = 0.0;
        for (double v : alone.potential)
            largest = std::max(largest, std::fabs(v));
        if (std::string(c.h) == "[0, 0, 1000]") {
            EXPECT_LT(largest, 1e-9);
            EXPECT_NEAR(alone.energy, 0.5 * kMu0 * c.mu_zz * 1e6 * 1e-6, 1e-9 * alone.energy);
            continue;
        }
        EXPECT_GT(largest, 1.0);
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        if (c.core == Core::linear && std::string(c.air) == "1.0")
            linear[c.elements] = alone.energy;
        if (c.core == Core::in_t) {
            ASSERT_EQ(linear.count(c.elements), 1u);
            EXPECT_NEAR(alone.energy, linear[c.elements], 1e-12 * alone.energy);
        }
        const std::string pass_line = "fem nonlinear iteration=";
        const int passes = count_of(alone.out, pass_line);
        EXPECT_EQ(count_of(spread.out, pass_line), passes) << spread.out;
        if (c.core == Core::saturable || c.core == Core::saturable_anisotropic) {
            EXPECT_GE(passes, 5) << alone.out;
            for (const std::string* out : {&alone.out, &spread.out})
                EXPECT_NE(out->find(" Fixed-point solve: " + std::to_string(passes) +
                                    " passes, 1 symbolic analyses"),
                          std::string::npos)
                    << *out;
        }
        if (across == 0.0) {
            across = alone.energy;
        } else if (c.core == Core::none) {
            EXPECT_NEAR(alone.energy, across, 0.05 * across);
        }
    }
}

namespace {

struct TransientRun {
    int status = -1;
    std::vector<std::vector<double>> records; // every record's edge values
    std::vector<std::vector<double>> flux;    // and its B (x y z per tetrahedron)
    std::vector<std::vector<double>> nodal;   // and its point values (the scalar potential)
    std::string out;
};

// The transient run of base's problem (code) through the run wrapper and
// its records.
TransientRun run_transient(const std::string& base, const char* code)
{
    CFem3dRunWrapper wrapper;
    TransientRun r;
    r.status = run_captured(wrapper, base, code, r.out);
    const int edges = wrapper.mesh && wrapper.mesh->edges ? wrapper.mesh->edges->count : 0;
    for (const fem3d_Solution* s = wrapper.system ? wrapper.system->solution_list->head : nullptr;
         s; s = s->next)
        if (s->edge) {
            r.records.emplace_back(s->edge, s->edge + edges);
            std::vector<double> b;
            for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
                double v[3];
                el->tetra->curl_field(v, 0.25, 0.25, 0.25, s->edge, nullptr);
                b.insert(b.end(), v, v + 3);
            }
            r.flux.push_back(std::move(b));
            const int points = wrapper.mesh->points->count;
            r.nodal.push_back(s->nodal ? std::vector<double>(s->nodal, s->nodal + points)
                                       : std::vector<double>());
        }
    return r;
}

// The slab's transient steps ("qmst") through the run wrapper.
TransientRun solve_slab(const voluna_test::TransientSlab& c)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_transient_slab_prbmsh(base + ".prbmsh", c);
    std::ofstream(base + ".json") << voluna_test::transient_slab_json(c);
    return run_transient(base, c.code.c_str());
}

} // namespace

// The conducting slab's backward-Euler steps: every rank's blocks (the
// step matrix factorised once and substituted, the conductivity products,
// the static level) give rank 0's flux density in every record. A field
// switched on after t = 0 starts from rest, and the edge values agree as
// well. One on from t = 0 first solves the static level, whose curl-curl
// matrix leaves the conductors' gradients free: MUMPS's pivots pick one of
// them on each road (the edge values differ by a gradient), so there B is
// compared; so it is for a magnetised slab, whose magnet loads the static
// level and every step with the fixed values' lift.
TEST(DistributedSolves, TransientStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string field;
        int minimum;
        bool spreads;
        bool from_rest;
        std::string magnet = "";
    };
    const Case cases[] = {
        {"a field switched on: from rest", "1000*(t>1e-12)", 1, true, true},
        {"a field on from t = 0: the static level first", "1000+500*t/1e-4", 1, true, false},
        {"a magnetised slab: its load with the lift, the static level first", "1000*(t>1e-12)", 1,
         true, false, "[800, 0, 0]"},
        {"below the threshold: rank 0 assembles alone", "1000*(t>1e-12)",
         fem_MpiTeam::kSharedMinimum, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::TransientSlab slab;
        slab.layers = 8;
        slab.steps = 6;
        slab.field = c.field;
        slab.magnet = c.magnet;
        TransientRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_slab(slab); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        if (spreads) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.records.size(), alone.records.size());
        ASSERT_GE(alone.records.size(), 6u);
        for (std::size_t k = 0; k < alone.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            ASSERT_EQ(spread.records[k].size(), alone.records[k].size());
            ASSERT_EQ(spread.flux[k].size(), alone.flux[k].size());
            if (!c.from_rest) {
                EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement);
                continue;
            }
            if (*std::max_element(alone.records[k].begin(), alone.records[k].end()) == 0.0 &&
                *std::min_element(alone.records[k].begin(), alone.records[k].end()) == 0.0) {
                EXPECT_EQ(spread.records[k], alone.records[k]);
                continue;
            }
            EXPECT_LT(relative_difference(spread.records[k], alone.records[k]), kAgreement);
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement);
            ASSERT_EQ(spread.nodal[k].size(), alone.nodal[k].size());
            if (std::any_of(alone.nodal[k].begin(), alone.nodal[k].end(),
                            [](double v) { return v != 0.0; })) {
                EXPECT_LT(relative_difference(spread.nodal[k], alone.nodal[k]), kAgreement);
            }
        }
        // The field penetrates: the last record holds a field.
        const std::vector<double>& last = alone.flux.back();
        EXPECT_GT(*std::max_element(last.begin(), last.end()) -
                      *std::min_element(last.begin(), last.end()),
                  0.0);
    }
}

// The slab's linear steps with anisotropic materials: tensors that are
// isotropic, a conductivity reduced across y (the induced currents flow
// along y) and a permeability raised along the field (x). Every rank's
// blocks (the step kernel's tensor layout) give rank 0's flux density in
// every record; the isotropic tensors give the scalar slab's (the impressed
// field's load in each step was weighed by the reluctivity, 1 / mu0 too
// large), the others another field. A conductivity with entries off its
// diagonal sends every tetrahedron's whole conductivity tensor (the
// diagonal alone would give the reduced conductivity's field).
TEST(DistributedSolves, AnisotropicTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string mu_r, sigma;
    };
    const Case cases[] = {
        {"isotropic tensors", "[1.0, 1.0, 1.0]", "[5.8e7, 5.8e7, 5.8e7]"},
        {"a conductivity reduced across y", "1.0", "[5.8e7, 1.16e7, 5.8e7]"},
        {"a permeability raised along x", "[2.0, 1.0, 1.0]", ""},
        {"a rotated conductivity", "1.0", "[5.8e7, 2e7, 0.0, 2e7, 1.16e7, 0.0, 0.0, 0.0, 5.8e7]"},
    };
    const auto slab_of = [](const std::string& mu_r, const std::string& sigma) {
        voluna_test::TransientSlab slab;
        slab.layers = 8;
        slab.steps = 6;
        slab.mu_r = mu_r;
        slab.sigma = sigma;
        return slab;
    };
    TransientRun scalar, scalar_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_slab(slab_of("1.0", "")); }, scalar, scalar_alone);
    std::vector<double> reduced; // the last record of the rotated tensor's diagonal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransientRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_slab(slab_of(c.mu_r, c.sigma)); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (alone.flux.size() < 6 || spread.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "records: " << spread.flux.size() << " and " << alone.flux.size();
            continue;
        }
        for (std::size_t k = 0; k < alone.flux.size(); ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                << "record " << k;
        if (&c == &cases[1]) {
            reduced = alone.flux.back();
        } else if (&c == &cases[3] && reduced.size() == alone.flux.back().size()) {
            EXPECT_GT(relative_difference(alone.flux.back(), reduced), 1e-3);
        }
        if (!on_rank_zero || scalar_alone.flux.size() != alone.flux.size())
            continue;
        const double change = relative_difference(alone.flux.back(), scalar_alone.flux.back());
        if (&c == &cases[0])
            EXPECT_LT(change, 1e-10);
        else
            EXPECT_GT(change, 1e-3);
    }
}

namespace {

// The lines of out that start with text.
int count_lines(const std::string& out, const std::string& text)
{
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        n += line.rfind(text, 0) == 0 ? 1 : 0;
    return n;
}

// The eighth of the conducting sphere of saturable iron (the coax's curve)
// in its air, its cut planes grounded, under h0 along z times the factor
// (an expression in t): nsteps backward-Euler steps of dt through the run
// wrapper.
TransientRun solve_sphere_steps(double h0, const std::string& factor, int nsteps, double dt,
                                const std::string& air_mu = "1.0")
{
    std::string json = voluna_test::conducting_sphere_json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        test_support::replace_once(json, from, to, "the sphere's problem text");
    };
    replace(R"("air", "id": 1, "mu_r": 1.0)", R"("air", "id": 1, "mu_r": )" + air_mu);
    replace(R"("ProblemType": "qms")", R"("ProblemType": "qmst")");
    replace(R"("qms": {)", R"("qmst": {)");
    replace(R"("aluminium", "id": 2, "mu_r": 1.0)",
            R"("iron", "id": 2, "mu_r": )" + saturating_curve());
    replace(R"("Solver": {"type": "direct"})",
            R"("Solver": {"type": "direct", "time": {"apply": true, "dt": )" + std::to_string(dt) +
                R"(, "steps": )" + std::to_string(nsteps) + R"(, "initial value": 0}})");
    const std::string field = R"("value": [0, 0, )" + std::to_string(voluna_test::kSphereH0) +
                              R"(], "v_type": "vector const")";
    for (int domain = 1; domain <= 2; ++domain)
        replace(field, R"("value": ["0", "0", ")" + std::to_string(h0) + "*" + factor +
                           R"("], "v_type": "vector expression")");
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    return run_transient(base, "qmst");
}

} // namespace

namespace {

// A conductivity sigma_0 / (1 + 0.004 (T - 293)) as the problem file's
// expression.
std::string warming_conductivity(double sigma_0)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"v_type": "expression", "value": ")" << sigma_0 << R"x( / (1 + 0.004 * (T - 293))"})x";
    return s.str();
}

struct ChainRun {
    int status = -1;
    std::vector<std::vector<double>> flux;         // every field record's B (x y z per tetrahedron)
    std::vector<std::vector<double>> temperatures; // every heat record's point temperatures
    std::string out;
};

// The ramped slab as the field analysis of a transient magneto-thermal
// chain through the run wrapper, its conductivity sigma, heated from 293 K
// in lock-step; magnet: a magnetisation over the copper (empty: none).
ChainRun solve_heated_slab(const std::string& sigma, const std::string& magnet)
{
    voluna_test::TransientSlab c;
    c.layers = 8;
    c.steps = 6;
    c.dt = voluna_test::slab_time_constant() / 2.0;
    c.field = "1e8*t";
    c.sigma = sigma;
    c.magnet = magnet;
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_transient_slab_prbmsh(base + ".prbmsh", c);
    // Copper's thermal conductivity and 100 J/(m^3 K): the insulated steps'
    // K + C / dt of the shared document's 1e6 W/(m K) and 1 J/(m^3 K) is too
    // ill-conditioned (about 1e9) for two orders of summation to agree to
    // 1e-10.
    std::string doc = voluna_test::magneto_thermal_slab_json(c, c.dt, c.steps, 293.0);
    doc.replace(doc.find(R"("k": 1e6, "rho": 1,)"), 19, R"("k": 400, "rho": 100,)");
    std::ofstream(base + ".json") << doc;
    CFem3dRunWrapper wrapper;
    ChainRun r;
    r.status = run_captured(wrapper, base, "mp-qmst-hct", r.out);
    if (!wrapper.coupling || wrapper.coupling->sub_systems.size() != 2 || !wrapper.mesh)
        return r;
    const Fem3d_Mesh& mesh = *wrapper.mesh;
    for (const fem3d_Solution* s = wrapper.coupling->sub_systems[0]->solution_list->head; s;
         s = s->next)
        if (s->edge) {
            std::vector<double> b;
            for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
                double v[3];
                el->tetra->curl_field(v, 0.25, 0.25, 0.25, s->edge, nullptr);
                b.insert(b.end(), v, v + 3);
            }
            r.flux.push_back(std::move(b));
        }
    for (const fem3d_Solution* s = wrapper.coupling->sub_systems[1]->solution_list->head; s;
         s = s->next)
        if (s->nodal)
            r.temperatures.emplace_back(s->nodal, s->nodal + mesh.points->count);
    return r;
}

} // namespace

// A transient magneto-thermal chain's field steps, one backward-Euler step
// a call: the ramped slab heated by its own loss (insulated, 100 J/(m^3 K)),
// of copper's number and of sigma_0 / (1 + 0.004 (T - 293)), and
// magnetised (its magnet loads the fixed values' lift and a static level
// first). Every rank's blocks, at each step's chain temperatures, give
// rank 0's flux density in every field record and its temperatures in
// every heat record; the slab whose conductivity falls as it warms loses
// less and ends cooler.
TEST(DistributedSolves, ChainedTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    std::ostringstream number;
    number.precision(17);
    number << voluna_test::kSlabSigma;
    const std::string warm = warming_conductivity(voluna_test::kSlabSigma);
    const struct {
        std::string sigma, magnet;
    } cases[] = {{number.str(), ""}, {warm, ""}, {number.str(), "[800, 0, 0]"}};
    std::vector<double> final_rise;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma + " " + c.magnet);
        ChainRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_heated_slab(c.sigma, c.magnet); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.flux.size(), alone.flux.size());
        ASSERT_EQ(spread.temperatures.size(), alone.temperatures.size());
        ASSERT_GE(alone.flux.size(), 6u);
        // One note a field step and one a heat step (a conductivity in T
        // beside the heat's own, which is a number).
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_EQ(count_of(spread.out, kSpreadNote),
                      static_cast<int>(alone.flux.size() - 1 + alone.temperatures.size() - 1))
                << spread.out;
        }
        for (std::size_t k = 0; k < alone.flux.size(); ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                << "field record " << k;
        for (std::size_t k = 0; k < alone.temperatures.size(); ++k)
            EXPECT_LT(relative_difference(spread.temperatures[k], alone.temperatures[k]),
                      kAgreement)
                << "heat record " << k;
        ASSERT_FALSE(alone.temperatures.back().empty());
        final_rise.push_back(alone.temperatures.back().front() - 293.0);
    }
    if (final_rise.size() == 3) {
        EXPECT_GT(final_rise[0], 10.0); // kelvin: the loss heats the slab
        EXPECT_LT(final_rise[1], final_rise[0]);
    }
}

// Saturable iron driven beyond its knee by a field switched on after t =
// 0: every rank's blocks give rank 0's Newton steps, the same passes (the
// predictor in the last step's factors, its searches and the chord
// corrections in a pass's factors included) and the same edge values and
// flux density in every record, with one analysis for every pass. Cases:
// the slab of iron (the coax's curve, its knee at 300 A/m) under a surface
// field, as a step and as a sine's half period, and the eighth of a
// sphere of it in air (linear tetrahedra without conductivity beside the
// saturable conductor, also of an anisotropic permeability; its cut planes
// hold the grounded potential). A
// field on at t = 0 first takes the nonlinear static level: the sphere's
// agrees, its own record included, to 5e-9 (its records to 3e-12 and its
// flux densities to 5e-10 to 1.1e-9 measured on two to four ranks: the
// static level leaves the conductor's gradients free, as the slab's below,
// and MUMPS's pick of them, its parallel sums varying from run to run,
// reaches B). (The slab's static level
// is not compared: its curl-curl tangent leaves the conductor's gradients
// free, their share of each increment, MUMPS's pick, swells the passes'
// error measure, so that rank 0's own static passes end at their limit
// with a warning and either road's iterates follow the rounding of its
// pivots.)
TEST(DistributedSolves, NewtonStepsOfSaturableIronOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::function<TransientRun()> run;
        std::size_t records;
        bool corrections;          // the chord corrections are taken
        bool static_level = false; // the first record is the nonlinear static level
        double agreement = kAgreement;
        bool first = false; // the first case's flux densities
    };
    const double dt = voluna_test::slab_time_constant() / 40.0;
    const auto slab = [dt](const std::string& field, const std::string& sigma = "") {
        voluna_test::TransientSlab c;
        c.layers = 8;
        c.steps = 6;
        c.dt = dt;
        c.field = field;
        c.mu_r = saturating_curve();
        c.sigma = sigma;
        return [c] { return solve_slab(c); };
    };
    const std::string sigma = std::to_string(voluna_test::kSlabSigma);
    const Case cases[] = {
        {"the slab, switched on", slab("2e5*(t>1e-12)"), 7, true},
        {"the slab, a sine's half period", slab("2e5*sin(pi*t/" + std::to_string(6 * dt) + ")"), 7,
         true},
        {"the sphere in air, switched on",
         [] { return solve_sphere_steps(2.5e4, "(t>1e-12)", 4, 2e-4); }, 5, false},
        {"the sphere in air, on from t = 0: the static level first",
         [] { return solve_sphere_steps(2.5e4, "(1+t/1e-3)", 4, 2e-4); }, 5, false, true, 5e-9},
        // The blocks carry every tetrahedron's tensor weights (the iron's the
        // unit tensor, its coefficient from its curve).
        {"the sphere in anisotropic air, switched on",
         [] { return solve_sphere_steps(2.5e4, "(t>1e-12)", 4, 2e-4, "[1.0, 1.0, 1.5]"); }, 5,
         false},
        // Iron of a conductivity tensor is anisotropic and saturable, its
        // permeability tensor its curve's starting value.
        {"the slab of an isotropic conductivity tensor, switched on",
         slab("2e5*(t>1e-12)", "[" + sigma + ", " + sigma + ", " + sigma + "]"), 7, true, false,
         kAgreement, true},
    };
    std::vector<std::vector<double>> first; // the first case's flux densities
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransientRun spread, alone;
        if (!both_roads(1, c.run, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos);
        if (spreads) {
            EXPECT_NE(spread.out.find(" Nonlinear stepping: 1 symbolic analyses"),
                      std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.records.size(), alone.records.size());
        ASSERT_EQ(alone.records.size(), c.records);
        for (std::size_t k = c.static_level ? 0 : 1; k < alone.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), c.agreement);
            EXPECT_LT(relative_difference(spread.records[k], alone.records[k]), c.agreement);
        }
        if (&c == cases)
            first = alone.flux;
        else if (c.first && first.size() == alone.flux.size())
            for (std::size_t k = 1; k < first.size(); ++k)
                EXPECT_LT(relative_difference(alone.flux[k], first[k]), 1e-10) << k;
        else if (c.first)
            ADD_FAILURE() << "the first case's records are missing";
        if (c.static_level) {
            EXPECT_NE(alone.out.find(" solve_first_step_nl_equation."), std::string::npos)
                << alone.out;
        }
        EXPECT_EQ(alone.out.find("Warning:"), std::string::npos) << alone.out;
        for (const char* line :
             {"iteration ", " predictor (kept factors)", " correction after iteration"}) {
            SCOPED_TRACE(line);
            EXPECT_EQ(count_lines(spread.out, line), count_lines(alone.out, line));
        }
        EXPECT_GT(count_lines(alone.out, " predictor (kept factors)"), 0) << alone.out;
        if (c.corrections) {
            EXPECT_GT(count_lines(alone.out, " correction after iteration"), 0) << alone.out;
        }
        // The iron saturates: the largest B of the records is far beyond
        // the knee, 0.75 T (B in T mm^2 / m^2, the problems' millimetres;
        // the sphere's 1.35 T at least).
        double largest = 0.0;
        for (const std::vector<double>& record : alone.flux)
            for (const double b : record)
                largest = std::max(largest, std::fabs(b) * 1e6);
        EXPECT_GT(largest, 1.3);
    }
}

namespace {

struct LorentzRun {
    int status = -1;
    std::vector<double> edges, points; // the solution's values by id
    std::vector<double> flux;          // B (x y z per tetrahedron)
    std::string out;
};

// The copper bar (1e6 S/m, 60 x 1 x 2 bricks of 100 x 5 x 10 mm) under 1
// kA/m, moving by motion_item ("qms", the Lorentz term), through the run
// wrapper.
LorentzRun solve_moving_bar(const std::string& motion_item)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_bar_prbmsh(base + ".prbmsh", 60, 1, 2, 100.0, 5.0, 10.0);
    std::ofstream(base + ".json") << voluna_test::moving_bar_json(1e6, 1000.0, motion_item);
    CFem3dRunWrapper wrapper;
    LorentzRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    if (!wrapper.mesh || !wrapper.mesh->edges->solution || !wrapper.mesh->points->solution)
        return r;
    const Fem3d_Mesh& mesh = *wrapper.mesh;
    r.edges.assign(mesh.edges->solution, mesh.edges->solution + mesh.edges->count);
    r.points.assign(mesh.points->solution, mesh.points->solution + mesh.points->count);
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double b[3];
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, mesh.edges->solution, nullptr);
        r.flux.insert(r.flux.end(), b, b + 3);
    }
    return r;
}

} // namespace

// The bar carrying its field downstream as it translates or turns (the
// Lorentz term: K plus the moving conductor's coupling, stiffness and
// velocity-curl blocks, unsymmetric), and at rest: every rank's blocks give
// rank 0's B to 1e-8. The system leaves the edges' gradients free (the
// velocity terms see curl a only): the edge values differ by a gradient on
// the two roads, MUMPS's pick, and the potentials, which that pick's
// rounding reaches, agree to 5e-3 (2e-7 to 2.5e-6 measured on two to four
// ranks; once, on three ranks of the sanitizer build, 3.6e-4 and B to
// 7e-10: that pick follows MUMPS's threaded sums, whose order varies).
TEST(DistributedSolves, LorentzEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    constexpr double kPotentialAgreement = 5e-3;
    constexpr double kFluxAgreement = 1e-8;
    const double v = 3.0 / 0.1 / (kMu0 * 1e6); // alpha L = mu0 sigma v L = 3
    std::ostringstream velocity;
    velocity.precision(17);
    velocity << v;
    const std::string translating =
        R"({"id": 1, "name": "slide", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"translation": true, "velocity": [)" +
        velocity.str() + R"(, 0, 0]}})";
    const std::string turning =
        R"({"id": 1, "name": "turn", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [1], "rotation": {"direction": [0, 0, 1], "ref_point": [50, -100000, 0]},
    "lorenz": {"rotation": true, "anglevelocity": )" +
        std::to_string(-v / 100.0) + "}}";
    const std::string resting =
        R"({"id": 1, "name": "rest", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"translation": true, "velocity": [0, 0, 0]}})";
    const struct {
        const char* name;
        std::string item;
    } cases[] = {{"translating", translating}, {"turning", turning}, {"at rest", resting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LorentzRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_moving_bar(c.item); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_FALSE(alone.edges.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kFluxAgreement);
        ASSERT_EQ(spread.points.size(), alone.points.size());
        if (std::any_of(alone.points.begin(), alone.points.end(),
                        [](double p) { return p != 0.0; })) {
            EXPECT_LT(relative_difference(spread.points, alone.points), kPotentialAgreement);
        }
    }
}

namespace {

struct EddyRun {
    int status = -1;
    std::vector<double> flux;       // B (re x y z, im x y z per tetrahedron, T)
    std::vector<double> potentials; // the points' values (re, then im)
    double loss = 0.0;              // the sphere's (W), the centre rule of sigma |E|^2 / 2
    int tetrahedra = 0;
    std::string out;
};

// The conducting eighth sphere ("qms", voluna_test::conducting_sphere_json)
// through the run wrapper, with extra "Source" items added to its two and
// the sphere's "mu_r" entry (a number or a B-H curve).
void measure_eddy_sphere(const Fem3d_Mesh& mesh, EddyRun& r);

EddyRun solve_eddy_sphere(const std::string& extra_sources, const std::string& sphere_mu = "1.0",
                          const std::string& sphere_sigma = "", const std::string& air_mu = "1.0")
{
    std::string json = voluna_test::conducting_sphere_json();
    const std::string air = R"("air", "id": 1, "mu_r": 1.0)";
    json.replace(json.find(air), air.size(), R"("air", "id": 1, "mu_r": )" + air_mu);
    const std::string mu = R"("aluminium", "id": 2, "mu_r": 1.0, "sigma": )";
    const std::size_t at = json.find(mu);
    json.replace(at, mu.size(), R"("aluminium", "id": 2, "mu_r": )" + sphere_mu + R"(, "sigma": )");
    if (!sphere_sigma.empty()) {
        const std::size_t from = at + json.substr(at).find(R"("sigma": )") + 9;
        json.replace(from, json.find('}', from) - from, sphere_sigma);
    }
    if (!extra_sources.empty()) {
        const std::string two = R"("Source": {"num": 2, "items": [)";
        const std::size_t at = json.find(two);
        json.replace(at, two.size(), R"("Source": {"num": 3, "items": [)" + extra_sources + ", ");
    }
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    EddyRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    if (wrapper.mesh)
        measure_eddy_sphere(*wrapper.mesh, r);
    return r;
}

// The conducting sphere's eddy currents as a coupled chain's stage: the
// sphere's conductivity sigma (a number or an expression in T) and the
// chain's temperature at each point (K, of its position in metres), one
// solve called as the chain calls it.
EddyRun solve_chained_sphere(const std::string& sigma,
                             const std::function<double(double, double, double)>& temperature)
{
    std::string json = voluna_test::conducting_sphere_json();
    const std::string key = R"("aluminium", "id": 2, "mu_r": 1.0, "sigma": )";
    const std::size_t at = json.find(key) + key.size();
    json.replace(at, json.find('}', at) - at, sigma);
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    EddyRun r;
    testing::internal::CaptureStdout();
    std::vector<double> carried;
    try {
        voluna_test::read_problem(base, sys, mesh);
        const double L = mesh.scaling_factor;
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
            carried.resize(std::max(carried.size(), static_cast<std::size_t>(p->id) + 1), 0.0);
            carried[p->id] = temperature(p->x * L, p->y * L, p->z * L);
        }
        mesh.points->coupling_value = carried.data();
        sys.is_coupled = true;
        r.status = fem3d_EddyCurrent().fem3d_eddy_current(&sys, &mesh, 0);
    } catch (...) {
        r.status = -1;
    }
    r.out = testing::internal::GetCapturedStdout();
    mesh.points->coupling_value = nullptr;
    sys.is_coupled = false; // a coupled system leaves its materials to the chain
    if (r.status == 0)
        measure_eddy_sphere(mesh, r);
    return r;
}

} // namespace

// The conducting sphere's eddy currents as a time-harmonic magneto-thermal
// chain's stage: its conductivity sigma_0 / (1 + 0.004 (T - 293)) at each
// tetrahedron's mean chain temperature. Held at 393 K throughout, the
// stage is the cold sphere of sigma_0 / 1.4 on either road; warmed along
// z, every rank's blocks give rank 0's flux density and potentials.
TEST(DistributedSolves, ChainedEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::string warm = warming_conductivity(voluna_test::kSphereSigma);
    std::ostringstream cold;
    cold.precision(17);
    cold << voluna_test::kSphereSigma / 1.4;
    const struct {
        const char* name;
        std::function<double(double, double, double)> temperature;
    } cases[] = {
        {"held at 393 K", [](double, double, double) { return 393.0; }},
        {"warmed along z", [](double, double, double z) { return 293.0 + 2e4 * z; }},
    };
    // The cold sphere, spread and alone (every rank takes part in each pair).
    EddyRun plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_chained_sphere(cold.str(), cases[0].temperature); }, plain,
        plain_alone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_chained_sphere(warm, c.temperature); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_FALSE(alone.flux.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        if (on_rank_zero && &c == &cases[0]) {
            ASSERT_EQ(plain.status, 0) << plain.out;
            EXPECT_LT(relative_difference(plain.flux, plain_alone.flux), kAgreement);
            EXPECT_LT(relative_difference(spread.flux, plain.flux), kAgreement);
        }
    }
}

namespace {

// B at each tetrahedron's centre, the points' potentials and the sphere's
// loss of the solved mesh into r.
void measure_eddy_sphere(const Fem3d_Mesh& mesh, EddyRun& r)
{
    if (!mesh.edges->solution2 || !mesh.points->solution2)
        return;
    const double s = mesh.scaling_factor;
    const double omega = 2.0 * std::numbers::pi * voluna_test::conducting_sphere_frequency();
    const fem3d_PointList& points = *mesh.points;
    const fem3d_EdgeList& edges = *mesh.edges;
    r.potentials.assign(points.solution, points.solution + points.count);
    r.potentials.insert(r.potentials.end(), points.solution2, points.solution2 + points.count);
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.tetrahedra;
        double b[6];
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, edges.solution, nullptr);
        el->tetra->curl_field(b + 3, 0.25, 0.25, 0.25, edges.solution2, nullptr);
        for (double v : b)
            r.flux.push_back(v / (s * s));
        if (el->domain_id != 2)
            continue;
        el->tetra->volume = el->volume;
        double re[3], im[3];
        el->tetra->one_form_field(re, 0.25, 0.25, 0.25, points.solution, nullptr, edges.solution);
        el->tetra->one_form_field(im, 0.25, 0.25, 0.25, points.solution2, nullptr, edges.solution2);
        double e2 = 0.0;
        for (int c = 0; c < 3; ++c)
            e2 += omega * omega * (re[c] * re[c] + im[c] * im[c]) / (s * s);
        r.loss += 0.5 * voluna_test::kSphereSigma * e2 * el->volume * s * s * s;
    }
}

} // namespace

// The conducting sphere's linear time-harmonic solve (K + j omega M,
// complex): every rank's blocks give rank 0's flux density, potentials and
// loss. The air's curl-curl leaves gradients free on either road, so B and
// the conductor's E (the loss) are compared, not the air's edge values. A
// current density in the sphere and a flux density in the air ride on the
// kernel's loads, a magnet in the sphere on rank 0's load; a current
// density in the air (which rank 0's road drops with a warning) and a
// small problem keep rank 0's road.
TEST(DistributedSolves, EddyCurrentSolveOfEveryRankGivesRankZerosAnswer)
{
    const std::string density =
        R"({"CurrentDensity": {"name": "j", "value": [0, 0, 2e6], "v_type": "vector const",
        "geo_type": "d", "geo_id": 2}})";
    const std::string flux_density = R"({"FluxDensity": {"name": "b", "value": [0, 0, 1e-3],
        "v_type": "vector const", "geo_type": "d", "geo_id": 1}})";
    const std::string air_density =
        R"({"CurrentDensity": {"name": "j", "value": [0, 0, 2e6], "v_type": "vector const",
        "geo_type": "d", "geo_id": 1}})";
    const std::string magnet = R"({"PermanentMagnet": {"name": "m", "value": [1e5, 0, 2e5],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
    struct Case {
        const char* name;
        std::string sources;
        int minimum;
        bool spreads;
    };
    const Case cases[] = {
        {"the sphere in its field", "", 1, true},
        {"a current density in the sphere as well", density, 1, true},
        {"a flux density in the air as well", flux_density, 1, true},
        {"a magnet in the sphere as well", magnet, 1, true},
        {"a current density outside the conductors: rank 0 assembles alone", air_density, 1, false},
        {"below the threshold: rank 0 assembles alone", "", fem_MpiTeam::kSharedMinimum, false},
    };
    double field_loss = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_eddy_sphere(c.sources); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(spread.out.find(note) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        // Rank 0's note comes once per run: the spread road never prints it.
        if (spreads) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.flux.size(), alone.flux.size());
        ASSERT_FALSE(alone.flux.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        // The source current adds its own loss to the induced one's.
        if (c.sources.empty()) {
            field_loss = alone.loss;
        } else if (c.sources == density || c.sources == magnet) {
            EXPECT_GT(std::fabs(alone.loss - field_loss), 0.01 * field_loss);
        }
    }
}

// The sphere anisotropic: laminated across its axis (sigma / 10 along x
// and y, where the induced currents circulate), of a conductivity with an
// entry off its diagonal in that plane, of a permeability tensor, and of
// both tensors isotropic, also under a flux density. Every rank's blocks
// (the tensor kernel's reluctivity weights and conductivity diagonal, or
// whole conductivity tensor, the air's isotropic weights beside them) give
// rank 0's flux density, potentials and loss measure; the isotropic tensors
// give the scalar material's answer (they did not: a conductivity tensor
// was left unread, and a flux density's load was weighed by the
// reluctivity), the others another field. The saturable passes keep
// isotropic materials.
TEST(DistributedSolves, AnisotropicEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::string sigma = "35000000";
    // A flux density in the sphere loads through its facet fluxes (the
    // field intensity exactly): both take no reluctivity.
    const std::string flux_density = R"({"FluxDensity": {"name": "b", "value": [0, 0, 1e-3],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
    struct Case {
        const char* name;
        std::string mu;
        std::string sigma;
        std::string sources;
        bool isotropic;
    };
    const std::string isotropic_sigma = "[" + sigma + ", " + sigma + ", " + sigma + "]";
    const Case cases[] = {
        {"isotropic tensors", "[1.0, 1.0, 1.0]", isotropic_sigma, "", true},
        {"isotropic tensors under a flux density", "[1.0, 1.0, 1.0]", isotropic_sigma, flux_density,
         true},
        {"laminated across the axis", "1.0", "[3500000, 3500000, " + sigma + "]", "", false},
        {"a rotated conductivity", "1.0",
         "[" + sigma + ", 1e7, 0, 1e7, 17500000, 0, 0, 0, " + sigma + "]", "", false},
        {"a permeability tensor", "[2.0, 2.0, 4.0]", "", "", false},
    };
    // The scalar material's answers: without sources of its own, and under
    // the flux density.
    EddyRun plain, plain_alone, loaded, loaded_alone;
    // Both calls on every rank: each opens a phase the other ranks serve.
    const bool plain_ran = both_roads(
        1, [] { return solve_eddy_sphere(""); }, plain, plain_alone);
    const bool loaded_ran = both_roads(
        1, [&] { return solve_eddy_sphere(flux_density); }, loaded, loaded_alone);
    const bool on_rank_zero = plain_ran && loaded_ran;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EddyRun& scalar_alone = c.sources.empty() ? plain_alone : loaded_alone;
        EddyRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_eddy_sphere(c.sources, c.mu, c.sigma); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (alone.flux.empty() || spread.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        if (!on_rank_zero || scalar_alone.flux.size() != alone.flux.size())
            continue;
        const double change = relative_difference(alone.flux, scalar_alone.flux);
        if (c.isotropic) {
            EXPECT_LT(change, 1e-10);
            EXPECT_NEAR(alone.loss, scalar_alone.loss, 1e-10 * scalar_alone.loss);
        } else {
            EXPECT_GT(change, 1e-3); // the laminations and the tensor change the field
        }
    }
}

namespace {

// The "nonlinear iteration k, error = e" lines of a run's output.
std::vector<std::string> iteration_lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nonlinear iteration ", 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace

// The conducting sphere of saturable iron (voluna_test::saturable_curve_json,
// mu_r 100 below its knee) in a field that saturates its skin, also in air
// of an anisotropic permeability and of a conductivity tensor: the relaxed fixed-point passes
// spread over the ranks (one set of blocks for every pass, each pass's reluctivities from rank 0)
// give rank 0's iterations, flux density, potentials and loss, also with a magnet in the iron (its
// load from rank 0 in every pass). One iron tetrahedron in fifty whose reluctivity is 1 % off in a
// pass moves the flux density by 2e-3.
TEST(DistributedSolves, EddyCurrentPassesOfSaturableIronOfEveryRankGiveRankZerosAnswer)
{
    std::string strong;
    for (const char* domain : {"1", "2"})
        strong +=
            std::string(strong.empty() ? "" : ", ") + R"({"MagneticFieldIntensity": {"name": "h)" +
            domain +
            R"(", "value": [0, 0, 2.5e4], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
            domain + "}}";
    const std::string iron = voluna_test::saturable_curve_json();
    EddyRun spread, alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_eddy_sphere(strong, iron); }, spread, alone);
    // Beside the iron, air of an anisotropic permeability: the blocks carry
    // every tetrahedron's reluctivity weights (the iron's the unit tensor,
    // its pass coefficient from its curve). Iron of a conductivity tensor is
    // anisotropic itself, its permeability tensor its curve's starting
    // value: the isotropic tensor gives the scalar iron's answer (the first
    // pass had left the iron without stiffness, 34 passes to a loss 0.3 %
    // off).
    const std::string sigma = std::to_string(voluna_test::kSphereSigma);
    const std::string magnet = R"({"PermanentMagnet": {"name": "m", "value": [2e4, 0, 0],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, )";
    const struct {
        const char* name;
        std::string sigma, air_mu;
        bool plain; // the scalar iron's answer
        std::string magnet;
    } cases[] = {
        {"anisotropic air", "", "[1.0, 1.0, 1.5]", false, ""},
        {"iron of an isotropic conductivity tensor",
         "[" + sigma + ", " + sigma + ", " + sigma + "]", "1.0", true, ""},
        {"a magnet in the iron", "", "1.0", false, magnet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun s, a;
        if (!both_roads(
                1, [&] { return solve_eddy_sphere(c.magnet + strong, iron, c.sigma, c.air_mu); }, s,
                a))
            continue;
        test_support::expect_both_ran(s, a);
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_NE(s.out.find(kSpreadNote), std::string::npos) << s.out;
            EXPECT_EQ(s.out.find("rank 0 assembles the whole matrix"), std::string::npos) << s.out;
        }
        EXPECT_GE(iteration_lines(a.out).size(), 3u) << a.out;
        EXPECT_EQ(iteration_lines(s.out), iteration_lines(a.out));
        if (a.flux.empty() || s.flux.size() != a.flux.size() ||
            a.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "no flux densities or flux densities of different counts";
            continue;
        }
        EXPECT_LT(relative_difference(s.flux, a.flux), kAgreement);
        EXPECT_NEAR(s.loss, a.loss, kAgreement * a.loss);
        if (c.plain) {
            EXPECT_LT(relative_difference(a.flux, alone.flux), kAgreement);
            EXPECT_NEAR(a.loss, alone.loss, kAgreement * alone.loss);
        } else {
            EXPECT_GT(relative_difference(a.flux, alone.flux), 1e-3);
        }
    }
    if (!on_rank_zero)
        return;
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string note = test_support::spread_note(alone.tetrahedra);
    const std::size_t at = spread.out.find(note);
    EXPECT_EQ(at != std::string::npos, fem_MpiTeam::world_size() > 1) << spread.out;
    if (at != std::string::npos) {
        EXPECT_EQ(spread.out.find(note, at + 1), std::string::npos) << "blocks sent once";
        EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
            << spread.out;
    }
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    const std::vector<std::string> passes = iteration_lines(alone.out);
    EXPECT_GE(passes.size(), 3u) << alone.out;
    EXPECT_EQ(iteration_lines(spread.out), passes);
    ASSERT_EQ(spread.flux.size(), alone.flux.size());
    ASSERT_FALSE(alone.flux.empty());
    EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
    EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
    EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
}

namespace {

struct HOrientedRun {
    int status = -1;
    std::vector<double> unknowns; // the points' values (re, im), then the edges' (re, im)
    std::vector<double> field;    // H (re x y z, im x y z per tetrahedron, mesh units)
    double loss = 0.0; // the conductor's sigma^-1 |curl h|^2 / 2 summed over the tetrahedra
    int tetrahedra = 0;
    std::vector<std::string> cuts; // the " cut k carries ..." lines
    std::string out;
};

// A ring of carbon (1 <= r <= 2, 1 high, 1 S/m, in two eddy-current
// domains) in a shell of air, h-oriented ("qms" dual) at 1 kHz through the
// run wrapper: the given Dirichlet potentials of the outer faces (panels 1
// to 4: inner, outer, bottom, top) and, with current, 1 A through the
// ring's cross-section (panel 5), which its cut carries. carbon and air:
// their materials' "mu_r" and "sigma" items; with prisms the ring of
// prisms, numbered so that they run local edges against their global ones,
// some of them left-handed. magnet: a further source item (a "PermanentMagnet").
HOrientedRun solve_h_oriented_ring(const std::vector<std::pair<int, double>>& potentials,
                                   bool current, double gap,
                                   const std::string& carbon = R"("mu_r": 1.0, "sigma": 1.0)",
                                   const std::string& air = R"("mu_r": 1.0, "sigma": 0.0)",
                                   bool prisms = false, const std::string& magnet = "")
{
    std::string bc;
    for (const auto& [panel, value] : potentials)
        bc += std::string(bc.empty() ? "" : ",\n") +
              R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
              R"(, "name": "w", "v_type": "scalar const", "value": )" + std::to_string(value) +
              "}}";
    const std::string source =
        R"({"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}})";
    const std::string air_domain = gap > 0.0 ? R"(,
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
                                             : "";
    const std::string json =
        R"({"title": "ring", "Unit": "m", "ProblemType": "qms", "Frequency": 1000.0,
  "Domain": {"num": )" +
        std::string(gap > 0.0 ? "3" : "2") + R"(, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true})" +
        air_domain + R"(]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
        carbon + R"(},
     {"name": "air", "id": 2, )" +
        air + R"(}]},
  "qms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": )" +
        std::to_string(potentials.size()) + R"(, "items": [)" + bc + R"(]},
    "Source": {"num": )" +
        std::to_string((current ? 1 : 0) + (magnet.empty() ? 0 : 1)) + R"(, "items": [)" +
        (current ? source : "") + (current && !magnet.empty() ? ", " : "") + magnet + "]}}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, 2, 24, 2, false, gap,
                                   prisms, prisms);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(" cut ", 0) == 0)
            r.cuts.push_back(line);
    if (!wrapper.mesh || !wrapper.mesh->edges->solution2 || !wrapper.mesh->points->solution2)
        return r;
    const fem3d_PointList& points = *wrapper.mesh->points;
    const fem3d_EdgeList& edges = *wrapper.mesh->edges;
    for (const double* values : {points.solution, points.solution2})
        r.unknowns.insert(r.unknowns.end(), values, values + points.count);
    for (const double* values : {edges.solution, edges.solution2})
        r.unknowns.insert(r.unknowns.end(), values, values + edges.count);
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.tetrahedra;
        double h[6], j[6];
        if (prisms) {
            voluna::detail::centre_one_form(*el, points.solution, nullptr, edges.solution, h);
            voluna::detail::centre_one_form(*el, points.solution2, nullptr, edges.solution2, h + 3);
        } else {
            el->tetra->volume = el->volume;
            el->tetra->one_form_field(h, 0.25, 0.25, 0.25, points.solution, nullptr,
                                      edges.solution);
            el->tetra->one_form_field(h + 3, 0.25, 0.25, 0.25, points.solution2, nullptr,
                                      edges.solution2);
        }
        r.field.insert(r.field.end(), h, h + 6);
        if (el->domain_id == 3)
            continue;
        if (prisms) {
            voluna::detail::centre_two_form(*el, edges.solution, nullptr, j);
            voluna::detail::centre_two_form(*el, edges.solution2, nullptr, j + 3);
        } else {
            el->tetra->curl_field(j, 0.25, 0.25, 0.25, edges.solution, nullptr);
            el->tetra->curl_field(j + 3, 0.25, 0.25, 0.25, edges.solution2, nullptr);
        }
        for (double v : j)
            r.loss += 0.5 * el->volume * v * v;
    }
    return r;
}

} // namespace

// The h-oriented eddy currents of a ring with its cuts: every rank's blocks
// (the resistivity curl-curl, the permeability's mass, coupling and point
// stiffness, the links of the cuts' edges) give rank 0's unknowns, field
// and loss. Potentials on the outer faces drive the field, whose induced
// current the free cut unknowns carry; a "Current" source holds the cuts'
// rows at zero and loads the impressed field of their edges; the bare ring
// between potentials on its own faces loads its inner edges from the fixed
// points through the coupling. A small problem keeps rank 0's road.
// Measured on two to four ranks: 1e-14 and below. Planted faults: the
// permeability 0.1 % off moves the unknowns by 1e-6 and the driven loss by
// 2e-3; the curl-curl load of the impressed field 0.1 % off the unknowns by
// 5e-5; the held columns kept them by 5e-2; a cut's link coefficient of
// the wrong sign by 2e-3; the fixed points' coupling load dropped by 4e-3.
TEST(DistributedSolves, HOrientedEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::vector<std::pair<int, double>> grounded = {{1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}};
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> potentials;
        bool current;
        double gap;
        int minimum;
        bool spreads;
    };
    const Case cases[] = {
        {"a field driven by the potentials", driving, false, 500.0, 1, true},
        {"a current through the cut", grounded, true, 500.0, 1, true},
        {"a current and the driving potentials", driving, true, 500.0, 1, true},
        {"the bare ring between the potentials of its faces", driving, false, 0.0, 1, true},
        {"below the threshold: rank 0 assembles alone", driving, false, 500.0,
         fem_MpiTeam::kSharedMinimum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone;
        const auto solve = [&] { return solve_h_oriented_ring(c.potentials, c.current, c.gap); };
        if (!both_roads(c.minimum, solve, spread, alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        // The h-oriented solve alone spreads (a "Current" source's steady-current solve stays on
        // rank 0).
        EXPECT_EQ(count_lines(spread.out, note), spreads ? 1 : 0) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        // The held cuts and their currents, printed alike on both roads.
        EXPECT_EQ(spread.cuts, alone.cuts);
        EXPECT_EQ(alone.cuts.empty(), !c.current) << alone.out;
        EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
        EXPECT_EQ(spread.field.size(), alone.field.size());
        EXPECT_FALSE(alone.field.empty());
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
    }
}

// The same ring of anisotropic materials: every rank's blocks weigh its
// anisotropic tetrahedra's mass, coupling and point stiffness by the
// permeability's diagonal and their curl-curl by the resistivity weights 1 /
// sigma_ij, as the element matrix's metrics do. Tensors of the scalar
// values give the scalar ring's answer (to 1e-10); a ring of a conductivity
// halved along z and of a permeability doubled along z, in air raised
// along x, another field.
TEST(DistributedSolves, HOrientedEddyCurrentsOfAnisotropicMaterialsGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    HOrientedRun plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_h_oriented_ring(driving, true, 500.0); }, plain, plain_alone);
    const struct {
        const char* name;
        std::string carbon, air;
        bool plain; // the scalar ring's answer
    } cases[] = {
        {"tensors of the scalar values", R"("mu_r": [1.0, 1.0, 1.0], "sigma": [1.0, 1.0, 1.0])",
         R"("mu_r": [1.0, 1.0, 1.0], "sigma": 0.0)", true},
        {"a ring and air of other tensors", R"("mu_r": [1.0, 1.0, 2.0], "sigma": [1.0, 1.0, 0.5])",
         R"("mu_r": [3.0, 1.0, 1.0], "sigma": 0.0)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.carbon, c.air); },
                spread, alone))
            continue;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The "Current" source's steady-current solve stays on rank 0.
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(count_lines(spread.out, note), fem_MpiTeam::world_size() > 1 ? 1 : 0)
            << spread.out;
        EXPECT_EQ(spread.cuts, alone.cuts);
        if (alone.field.empty() || spread.unknowns.size() != alone.unknowns.size() ||
            alone.field.size() != plain_alone.field.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        if (!on_rank_zero)
            continue;
        if (c.plain)
            EXPECT_LT(relative_difference(alone.field, plain_alone.field), kAgreement);
        else
            EXPECT_GT(relative_difference(alone.field, plain_alone.field), 1e-3);
    }
}

namespace {

// The h-oriented field of a box of prisms, hexahedra or tetrahedra below
// prisms: the unknowns (the points' values, then the edges', the real
// parts before the imaginary ones) and the centres' H (real x y z, then
// imaginary, per element, mesh units).
struct HOrientedBox {
    int status = -1;
    std::vector<double> unknowns;
    std::vector<double> field;
    int elements = 0;
    std::string out;
};

// The box [0, 1 m]^3 (1000 file units of a millimetre) of 6^3 cubes
// (solid_layers_prbmsh_text of kind) between w = 1 on z = 0 and 0 on z =
// 1 m: the middle 2 x 2 x 2 cubes of carbon (an eddy-current domain;
// wide, 4 x 4 x 2 of them), the rest air. carbon and air: their materials' "mu_r" and "sigma"
// items. Harmonic ("qms", 1 kHz) or, with steps, five backward-Euler steps of 0.05 s ("qmst"; their
// status and output alone).
HOrientedBox solve_h_oriented_box(int kind, const std::string& carbon,
                                  const std::string& air = R"("mu_r": 1.0)", bool wide = false,
                                  bool steps = false)
{
    const std::string type = steps ? "qmst" : "qms";
    const std::string time =
        steps ? R"(, "time": {"apply": true, "dt": 0.05, "steps": 5, "initial value": 0})" : "";
    const std::string json = R"({"title": "box", "Unit": "m", "ProblemType": ")" + type +
                             R"(", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "carbon", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
                             carbon + R"(},
     {"name": "air", "id": 2, )" +
                             air + R"(, "sigma": 0.0}]},
  ")" + type + R"(": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct")" +
                             time + R"(}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w", "v_type": "scalar const", "value": 1.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 0, "items": []}}})";
    const auto domain = [wide](int i, int j, int k) {
        const int from = wide ? 1 : 2, to = wide ? 4 : 3;
        const bool middle = (k == 2 || k == 3) && i >= from && i <= to && j >= from && j <= to;
        return middle ? 1 : 2;
    };
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::ofstream(base + ".prbmsh")
        << voluna_test::solid_layers_prbmsh_text(kind, 6, 1000.0, domain, true);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedBox r;
    r.status = run_captured(wrapper, base, type.c_str(), r.out);
    if (steps || !wrapper.mesh || !wrapper.mesh->points->solution2 ||
        !wrapper.mesh->edges->solution2)
        return r;
    const fem3d_PointList& points = *wrapper.mesh->points;
    const fem3d_EdgeList& edges = *wrapper.mesh->edges;
    const double* nodal[2] = {points.solution, points.solution2};
    const double* edge[2] = {edges.solution, edges.solution2};
    for (const double* values : nodal)
        r.unknowns.insert(r.unknowns.end(), values, values + points.count);
    for (const double* values : edge)
        r.unknowns.insert(r.unknowns.end(), values, values + edges.count);
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.elements;
        for (int part = 0; part < 2; ++part) {
            double v[3];
            voluna::detail::centre_one_form(*el, nodal[part], nullptr, edge[part], v);
            r.field.insert(r.field.end(), v, v + 3);
        }
    }
    return r;
}

// Both roads' fields alike, to kAgreement, and the spread note once when
// the road spreads.
void expect_same_box_fields(const HOrientedBox& spread, const HOrientedBox& alone, bool spreads)
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.elements, "elements")),
              spreads ? 1 : 0)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    EXPECT_FALSE(alone.field.empty());
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    EXPECT_EQ(spread.field.size(), alone.field.size());
    EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
    EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
}

// The largest distance of the centres' real H from (0, 0, -1) (mesh units).
double off_uniform(const std::vector<double>& field)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < field.size(); ++k)
        if ((k / 3) % 2 == 0)
            worst = std::max(worst, std::fabs(field[k] - (k % 3 == 2 ? -1.0 : 0.0)));
    return worst;
}

} // namespace

// The h-oriented eddy currents of meshes of prisms, of hexahedra and of
// tetrahedra below prisms: every rank's blocks (the prisms' and bricks'
// edge mass, point-edge coupling, point stiffness and curl-curl from their
// reference tables over the metrics of their maps, the prisms' edges
// running against their global edges in every other layer) give rank 0's
// unknowns and field. A weak conductor in the middle leaves the uniform
// field of the potentials, H = (0, 0, -1) in the centre of every element
// (mesh units); carbon of 4 kS/m (a skin depth of 0.25 m, in cubes of 1/6
// m) bends it, and so does anisotropic carbon, in air of an anisotropic
// permeability. A small problem keeps rank 0's road. A ring of prisms
// carries a current through its cut.
TEST(DistributedSolves, HOrientedEddyCurrentsOfPrismsAndHexahedraGiveRankZerosAnswer)
{
    const std::string strong = R"("mu_r": 1.0, "sigma": 4e3)";
    const struct {
        const char* name;
        std::string carbon, air;
        bool wide;
        int minimum;
    } cases[] = {
        {"a weak conductor: the uniform field", R"("mu_r": 1.0, "sigma": 1e-6)", R"("mu_r": 1.0)",
         false, 1},
        {"wide carbon bends it", strong, R"("mu_r": 1.0)", true, 1},
        {"anisotropic carbon and air", R"("mu_r": [1.0, 1.0, 2.0], "sigma": [4e3, 8e3, 2e3])",
         R"("mu_r": [3.0, 1.0, 1.0])", true, 1},
        {"below the threshold: rank 0 assembles alone", strong, R"("mu_r": 1.0)", true,
         fem_MpiTeam::kSharedMinimum},
    };
    for (const int kind : {1, 2, 3})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == 1   ? "prisms: "
                                     : kind == 2 ? "hexahedra: "
                                                 : "tetrahedra and prisms: ") +
                         c.name);
            HOrientedBox spread, alone;
            if (!both_roads(
                    c.minimum, [&] { return solve_h_oriented_box(kind, c.carbon, c.air, c.wide); },
                    spread, alone))
                continue;
            expect_same_box_fields(spread, alone, c.minimum == 1 && fem_MpiTeam::world_size() > 1);
            if (alone.field.empty())
                continue;
            const double off = off_uniform(alone.field);
            if (c.wide)
                EXPECT_TRUE(off > 0.1 && off < 0.95) << off;
            else
                EXPECT_LT(off, 1e-6);
        }
    // A ring of prisms carrying 1 A through its cut: the links of the cut's
    // edges, nine to a prism. The source's equation may sit on any edge of
    // the panel's quadrilaterals (a left-handed prism's facet lists the
    // linked one last, and the current solve once built none: no loss).
    const std::vector<std::pair<int, double>> grounded = {{1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}};
    HOrientedRun spread, alone;
    if (!both_roads(
            1,
            [&] {
                return solve_h_oriented_ring(grounded, true, 500.0, strong,
                                             R"("mu_r": 1.0, "sigma": 0.0)", true);
            },
            spread, alone))
        return;
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra, "elements")),
              fem_MpiTeam::world_size() > 1 ? 1 : 0)
        << spread.out;
    EXPECT_EQ(spread.cuts, alone.cuts);
    EXPECT_FALSE(alone.cuts.empty()) << alone.out;
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
    EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
    EXPECT_GT(alone.loss, 0.0);
    EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
}

namespace {

// A material item's value as an expression in T ("mu_r" or "sigma").
std::string in_t(const std::string& key, const std::string& text)
{
    return "\"" + key + R"(": {"v_type": "expression", "value": ")" + text + "\"}";
}

} // namespace

// Materials of expressions in T (the elements' temperature, 0 outside a
// chain): rank 0 packs each element's permeability and, in the
// eddy-current domains, conductivity as its element matrix evaluates them,
// and every rank's blocks give rank 0's unknowns, field and loss, the
// expressions' values giving the numbers' answer, on the ring of
// tetrahedra with its cut (the carbon's and the air's expressions) and on
// the boxes of prisms, hexahedra and tetrahedra below prisms.
TEST(DistributedSolves, HOrientedEddyCurrentsOfExpressionMaterialsGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string air = R"("sigma": 0.0, )" + in_t("mu_r", "1+T");
    const struct {
        const char* name;
        std::string carbon, air, numbers; // the numbers' carbon, in plain air
    } rings[] = {
        {"carbon of expressions", in_t("mu_r", "2+T") + ", " + in_t("sigma", "1+0.5*T"),
         R"("mu_r": 1.0, "sigma": 0.0)", R"("mu_r": 2.0, "sigma": 1.0)"},
        {"air of an expression", R"("mu_r": 2.0, "sigma": 1.0)", air,
         R"("mu_r": 2.0, "sigma": 1.0)"},
    };
    for (const auto& c : rings) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone, numbers, numbers_alone;
        // Every rank takes both phases.
        const bool expressions = both_roads(
            1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.carbon, c.air); }, spread,
            alone);
        if (!both_roads(
                1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.numbers); }, numbers,
                numbers_alone) ||
            !expressions)
            continue;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The "Current" source's steady-current solve stays on rank 0.
        EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra)),
                  fem_MpiTeam::world_size() > 1 ? 1 : 0)
            << spread.out;
        EXPECT_EQ(spread.cuts, alone.cuts);
        if (alone.field.empty() || spread.unknowns.size() != alone.unknowns.size() ||
            alone.field.size() != numbers_alone.field.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        EXPECT_LT(relative_difference(alone.field, numbers_alone.field), kAgreement);
    }
    const std::string strong = in_t("mu_r", "1+T") + ", " + in_t("sigma", "4e3*(1+T)");
    for (const int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : kind == 2 ? "hexahedra" : "tetrahedra and prisms");
        HOrientedBox spread, alone, numbers, numbers_alone;
        const bool expressions = both_roads(
            1, [&] { return solve_h_oriented_box(kind, strong, in_t("mu_r", "1+T"), true); },
            spread, alone);
        if (!both_roads(
                1,
                [&] {
                    return solve_h_oriented_box(kind, R"("mu_r": 1.0, "sigma": 4e3)",
                                                R"("mu_r": 1.0)", true);
                },
                numbers, numbers_alone) ||
            !expressions)
            continue;
        expect_same_box_fields(spread, alone, fem_MpiTeam::world_size() > 1);
        EXPECT_EQ(alone.field.size(), numbers_alone.field.size());
        EXPECT_LT(relative_difference(alone.field, numbers_alone.field), kAgreement);
        EXPECT_GT(off_uniform(alone.field), 0.1); // the carbon bends the field
    }
}

// The h-oriented steps lift no fixed potential: a box between the
// potentials 1 and 0 is refused on both roads, rather than stepped as if
// its faces were at 0.
TEST(DistributedSolves, HOrientedStepsRefuseFixedPotentialsOtherThanZero)
{
    HOrientedBox spread, alone;
    if (!both_roads(
            1,
            [] {
                return solve_h_oriented_box(2, R"("mu_r": 1.0, "sigma": 0.3)", R"("mu_r": 1.0)",
                                            true, true);
            },
            spread, alone))
        return;
    for (const HOrientedBox* run : {&spread, &alone}) {
        EXPECT_NE(run->status, 0) << run->out;
        EXPECT_NE(
            run->out.find(
                "fixed scalar potentials other than 0 in the h-oriented transient magnetics: not "
                "available in this build"),
            std::string::npos)
            << run->out;
    }
}

namespace {

struct HOrientedSteps {
    int status = -1;
    // Every record's point values less its first one's (the steps leave the
    // potential's constant free: the roads' pivots fix it apart), then its
    // edge values.
    std::vector<std::vector<double>> unknowns;
    std::vector<std::vector<double>> field; // and its H (x y z per tetrahedron)
    std::vector<double> energies;           // the printed domain energies, step by step (J)
    int tetrahedra = 0;
    std::string out;
};

// The 1 <= r <= 2 m ring (1 m high, 1e6 S/m: its field diffuses over some
// 0.1 s) in a shell of air, h-oriented transient ("qmst" dual) in five
// steps of 0.05 s, with the h-oriented transient tests' Dirichlet items on
// its outer faces and the "Current" source through its cross-section given
// by the JSON value and kind. Given iron (a "mu_r" value), the ring's
// second half (domain 2) is of that material, of the "sigma" iron_sigma;
// carbon: the first half's "mu_r" and "sigma" items; with prisms the ring
// of prisms, numbered so that they run local edges against their global
// ones, some of them left-handed. source: the source's kind, "Current" or
// "Voltage" (the same value then scaling the ring's unit source field).
// magnet: a further source item (a "PermanentMagnet").
HOrientedSteps
solve_h_oriented_ring_steps(const std::string& current, const char* kind,
                            const std::string& iron = {},
                            const std::string& carbon = R"("mu_r": 1.0, "sigma": 1e6)",
                            const std::string& iron_sigma = "1e6", bool prisms = false,
                            const std::string& source = "Current", const std::string& magnet = "")
{
    std::string bc;
    for (int side = 1; side <= 4; ++side)
        bc += std::string(side > 1 ? ",\n" : "") + R"({"Dirichlet": {"geo_type": "p", "geo_id": )" +
              std::to_string(side) + R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    const std::string json =
        R"({"title": "ring", "Unit": "m", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": )" +
        std::string(iron.empty() ? "1" : "3") + R"(, "is_force": false,
     "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": )" +
        std::string(iron.empty() ? "2" : "3") + R"(, "items": [
     {"name": "carbon", "id": 1, )" +
        carbon + R"(},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0})" +
        (iron.empty() ? ""
                      : R"(,
     {"name": "iron", "id": 3, "mu_r": )" +
                            iron + R"(, "sigma": )" + iron_sigma + "}") +
        R"(]},
  "qmst": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 0.05, "steps": 5, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [)" +
        bc + R"(]},
    "Source": {"num": )" +
        std::string(magnet.empty() ? "1" : "2") + R"(, "items": [{")" + source +
        R"(": {"name": "ring", "value": )" + current + R"(, "v_type": ")" + kind +
        R"(", "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}})" +
        (magnet.empty() ? "" : ", " + magnet) + "]}}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, 2, 24, 2, false, 500.0,
                                   prisms, prisms);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedSteps r;
    r.status = run_captured(wrapper, base, "qmst", r.out);
    constexpr const char* kEnergy = ": energy = ";
    for (std::size_t at = r.out.find(kEnergy); at != std::string::npos;
         at = r.out.find(kEnergy, at + 1))
        r.energies.push_back(std::stod(r.out.substr(at + std::strlen(kEnergy))));
    if (!wrapper.mesh || !wrapper.system)
        return r;
    const int points = wrapper.mesh->points->count;
    const int edges = wrapper.mesh->edges->count;
    for (const fem3d_Solution* s = wrapper.system->solution_list->head; s; s = s->next) {
        if (!s->edge || !s->nodal)
            continue;
        std::vector<double> unknowns(s->nodal, s->nodal + points);
        for (double& v : unknowns)
            v -= s->nodal[0];
        unknowns.insert(unknowns.end(), s->edge, s->edge + edges);
        r.unknowns.push_back(std::move(unknowns));
        std::vector<double> h;
        r.tetrahedra = 0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            if (el->excluded)
                continue;
            ++r.tetrahedra;
            double v[3];
            if (prisms)
                voluna::detail::centre_one_form(*el, s->nodal, nullptr, s->edge, v);
            else
                el->tetra->one_form_field(v, 0.25, 0.25, 0.25, s->nodal, nullptr, s->edge);
            h.insert(h.end(), v, v + 3);
        }
        r.field.push_back(std::move(h));
    }
    return r;
}

// An h-oriented steps case: the ring's current (an expression of t, or a
// constant) of its kind, the distribution threshold and whether it spreads.
struct HOrientedCase {
    const char* name;
    std::string current;
    const char* kind;
    int minimum;
    bool spreads;
};

// Both roads' h-oriented steps ran; the spread one's blocks were sent
// once (when it spreads), neither road ran other blocks, and the static
// start and every step's record (unknowns and field) agree.
void expect_same_h_records(const HOrientedSteps& spread, const HOrientedSteps& alone, bool spreads,
                           const char* noun = "tetrahedra")
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    const std::string note = test_support::spread_note(alone.tetrahedra, noun);
    EXPECT_EQ(count_lines(spread.out, note), spreads ? 1 : 0) << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    EXPECT_EQ(alone.unknowns.size(), 6u) << alone.out;
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    for (std::size_t k = 0; k < std::min(spread.unknowns.size(), alone.unknowns.size()); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_EQ(spread.unknowns[k].size(), alone.unknowns[k].size());
        EXPECT_EQ(spread.field[k].size(), alone.field[k].size());
        EXPECT_LT(relative_difference(spread.unknowns[k], alone.unknowns[k]), kAgreement);
        EXPECT_LT(relative_difference(spread.field[k], alone.field[k]), kAgreement);
    }
}

} // namespace

// The ring's backward-Euler h-oriented steps: every rank's blocks (the
// static level M x_0 = b(0) with the cut rows held, the step matrix
// M / dt + K factorised once and substituted, the products M x_(k-1))
// give rank 0's unknowns and field in every record, rank 0 forming the
// cut's currents b(t) on both roads. A current switched on after t = 0
// starts from rest (b(0) = 0); a constant one and a cosine first solve
// the static level. Measured on two to four ranks: 1e-13 and below (the
// cosine's last step 3e-12). Planted faults: the permeability terms 0.1 %
// off move the records by 5e-4 to 3e-2; the resistive ones 0.1 % off by
// 3e-5 to 4e-3; M alone for M / dt by 9 and more; 0.001 K in the products
// M x_(k-1) by 8e-4 to 5e-2; the static level's cut rows left free by 3
// and more, their right-hand side kept by 6e-6 to 7e-4. (The steps' fixed
// values are 0, so the kernel test below guards the lifts.)
TEST(DistributedSolves, HOrientedTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    using Case = HOrientedCase;
    const Case cases[] = {
        {"a current switched on: from rest", "\"1.0*(t>1e-12)\"", "expression", 1, true},
        {"a constant current: the static level first", "1.0", "scalar const", 1, true},
        {"a cosine current: the static level, then a changing drive", "\"cos(10.0*t)\"",
         "expression", 1, true},
        {"below the threshold: rank 0 assembles alone", "1.0", "scalar const",
         fem_MpiTeam::kSharedMinimum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedSteps spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_h_oriented_ring_steps(c.current, c.kind); }, spread,
                alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        // The steps alone spread (the steady-current pre-solve stays on rank 0), their blocks sent
        // once.
        expect_same_h_records(spread, alone, c.spreads && fem_MpiTeam::world_size() > 1);
        // The last step's field is not zero, so the comparison is not empty.
        const auto nonzero = [](double v) { return v != 0.0; };
        EXPECT_TRUE(!alone.field.empty() &&
                    std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
    }
    // The ring's second half anisotropic: its blocks weigh its metrics by
    // its tensors. The unit tensor gives the plain ring's records (to
    // 1e-10); a permeability doubled along z changes them.
    HOrientedSteps plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [] { return solve_h_oriented_ring_steps("1.0", "scalar const"); }, plain, plain_alone);
    for (const char* iron : {"[1.0, 1.0, 1.0]", "[1.0, 1.0, 2.0]"}) {
        SCOPED_TRACE(iron);
        HOrientedSteps spread, alone;
        if (!both_roads(
                1, [iron] { return solve_h_oriented_ring_steps("1.0", "scalar const", iron); },
                spread, alone))
            continue;
        expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1);
        if (!on_rank_zero || alone.field.size() != plain_alone.field.size() ||
            alone.field.empty()) {
            ADD_FAILURE() << "records of different counts";
            continue;
        }
        const double change = relative_difference(alone.field.back(), plain_alone.field.back());
        if (std::string(iron) == "[1.0, 1.0, 1.0]")
            EXPECT_LT(change, kAgreement);
        else
            EXPECT_GT(change, 1e-3);
    }
    // The second half of expressions in T: rank 0 packs their values, the
    // plain ring's records.
    {
        HOrientedSteps spread, alone;
        const std::string mu = R"({"v_type": "expression", "value": "1+T"})";
        const std::string sigma = R"x({"v_type": "expression", "value": "1e6*(1+T)"})x";
        if (both_roads(
                1,
                [&] {
                    return solve_h_oriented_ring_steps("1.0", "scalar const", mu,
                                                       R"("mu_r": 1.0, "sigma": 1e6)", sigma);
                },
                spread, alone)) {
            SCOPED_TRACE("expressions");
            expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1);
            EXPECT_EQ(alone.field.size(), plain_alone.field.size());
            if (on_rank_zero && !alone.field.empty() &&
                alone.field.size() == plain_alone.field.size()) {
                EXPECT_LT(relative_difference(alone.field.back(), plain_alone.field.back()),
                          kAgreement);
            }
        }
    }
    // A ring of prisms, the current switched on: their blocks in every step.
    HOrientedSteps spread, alone;
    if (!both_roads(
            1,
            [] {
                return solve_h_oriented_ring_steps("\"1.0*(t>1e-12)\"", "expression", {},
                                                   R"("mu_r": 1.0, "sigma": 1e6)", "1e6", true);
            },
            spread, alone))
        return;
    expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1, "elements");
    const auto nonzero = [](double v) { return v != 0.0; };
    EXPECT_TRUE(!alone.field.empty() &&
                std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
}

namespace {

// B(H) = mu0 H + 0.05 (2 / pi) atan(H / 1000) T: mu_r 26 at rest, falling
// to 10 at 2 kA/m and 5 at 5 kA/m, so that the ring's iron half saturates
// under kiloamperes while the fixed-point passes still converge.
std::string soft_iron_curve()
{
    const double hs[] = {0,    100,  250,  500, 750, 1000, 1500, 2000, 3000,
                         4000, 5000, 7500, 1e4, 2e4, 5e4,  1e5,  1e6};
    std::ostringstream h, b;
    h.precision(17);
    b.precision(17);
    int n = 0;
    for (const double v : hs) {
        h << (n ? ", " : "") << v;
        b << (n ? ", " : "") << kMu0 * v + 0.05 * 2.0 / std::numbers::pi * std::atan(v / 1000.0);
        ++n;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(n) + R"(, "H": [)" + h.str() +
           R"(], "B": [)" + b.str() + "]}}";
}

// The ring with its saturable half and, on the same road, with that half
// at mu0 (the first pass's permeability, the iron's own): the linear
// field the passes must leave.
struct SaturableRing {
    HOrientedSteps saturable, linear;
};

// The fixed-point iterations a run printed, and how many of them were a
// solve's third or later (the permeabilities of its second pass moved).
std::pair<int, int> fixed_point_iterations(const std::string& out)
{
    int all = 0, later = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int k = 0;
        if (std::sscanf(line.c_str(), "iteration %d, error = ", &k) == 1 &&
            line.find(", error = ") != line.npos) {
            ++all;
            later += k >= 3 ? 1 : 0;
        }
    }
    return {all, later};
}

} // namespace

// The ring's second half of saturable iron under 3 kA: its relaxed
// fixed-point passes (the static level's and every step's) assembled by
// every rank with the secant permeabilities rank 0 takes per pass give
// rank 0's unknowns and field in every record, in the same iterations,
// and the passes move the field far from the linear ring's (by 0.4 and
// 4 of its largest value). A constant and a cosine current both start
// from the static level, whose passes run to their limit of 20 on both
// roads; a current switched on from rest would leave the shielded iron at
// its first permeability. Measured on two to four ranks: 3e-12 and below.
// Planted faults: the secant permeabilities 0.1 % off move the records by
// 5e-3 to 6e-2; the previous pass's permeabilities by 8e-2 to 1.3; the
// static passes' secant taken at the centre rather than the corner by
// 6e-2 to 1.1; 0.001 K in the M products of the error and the right-hand
// side the steps' records by 2e-3 to 1e-2; held rows keeping their entries
// by 5e-5 to 2e-4; held rows read from the permeabilities' place by 1;
// in iron of a conductivity tensor, its permeability weighed by its tensor
// as well as by the secant by 1e5, its resistivity weights dropped by 7e-3,
// its linear pass's permeability taken as 1 by 0.1.
// (The fixed values are 0 here too: the kernel test below guards the lifts.)
TEST(DistributedSolves, HOrientedSaturableStepsOfEveryRankGiveRankZerosAnswer)
{
    using Case = HOrientedCase;
    const Case cases[] = {
        {"a constant current: the static level's passes, then the steps'", "3000.0", "scalar const",
         1, true},
        {"a cosine current: the static level's passes, then a changing drive's",
         "\"3000.0*cos(10.0*t)\"", "expression", 1, true},
        {"below the threshold: rank 0 assembles alone", "3000.0", "scalar const",
         fem_MpiTeam::kSharedMinimum, false},
        // Beside the iron a linear anisotropic half: its pass coefficient the
        // length scale, its block's weights its tensors.
        {"a constant current, the carbon half anisotropic", "3000.0", "scalar const", 1, true},
        // Iron of a conductivity tensor: its resistivity weights in the
        // blocks, its permeability the secants' (its weights the unit
        // tensor). Of the isotropic tensor it is the scalar iron.
        {"a constant current, the iron of sigma_ij = 1e6 delta_ij", "3000.0", "scalar const", 1,
         true},
        {"a constant current, the iron's sigma halved along z", "3000.0", "scalar const", 1, true},
        // Beside the iron a half of expressions in T: their values in the
        // linear elements' pass coefficients, the first case's records.
        {"a constant current, the carbon half of expressions", "3000.0", "scalar const", 1, true},
    };
    const std::string curve = soft_iron_curve();
    std::vector<std::vector<double>> scalar_iron; // the first case's records on rank 0's road
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaturableRing spread, alone;
        const std::string name = c.name;
        const bool expressions = name.find("expressions") != std::string::npos;
        const std::string carbon = name.find("carbon half anisotropic") != std::string::npos
                                       ? R"("mu_r": [1.0, 1.0, 2.0], "sigma": [1e6, 1e6, 5e5])"
                                   : expressions
                                       ? in_t("mu_r", "1+T") + ", " + in_t("sigma", "1e6*(1+T)")
                                       : R"("mu_r": 1.0, "sigma": 1e6)";
        const std::string iron_sigma =
            name.find("delta_ij") != std::string::npos ? "[1e6, 1e6, 1e6]"
            : name.find("halved") != std::string::npos ? "[1e6, 1e6, 5e5]"
                                                       : "1e6";
        const auto solve = [&] {
            return SaturableRing{
                solve_h_oriented_ring_steps(c.current, c.kind, curve, carbon, iron_sigma),
                solve_h_oriented_ring_steps(c.current, c.kind, "1.0", carbon, iron_sigma)};
        };
        if (!both_roads(c.minimum, solve, spread, alone))
            continue;
        if (scalar_iron.empty())
            scalar_iron = alone.saturable.field;
        if (name.find("delta_ij") != std::string::npos || expressions) {
            EXPECT_EQ(alone.saturable.field.size(), scalar_iron.size());
            for (std::size_t k = 0; k < std::min(alone.saturable.field.size(), scalar_iron.size());
                 ++k)
                EXPECT_LT(relative_difference(alone.saturable.field[k], scalar_iron[k]), kAgreement)
                    << "record " << k;
        } else if (name.find("halved") != std::string::npos && !alone.saturable.field.empty() &&
                   !scalar_iron.empty()) {
            EXPECT_GT(relative_difference(alone.saturable.field.back(), scalar_iron.back()), 1e-3);
        }
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        const HOrientedSteps& team = spread.saturable;
        const HOrientedSteps& zero = alone.saturable;
        EXPECT_EQ(alone.linear.status, 0) << alone.linear.out;
        // The blocks are sent once for all passes and steps.
        expect_same_h_records(team, zero, c.spreads && fem_MpiTeam::world_size() > 1);
        const auto [iterations, later] = fixed_point_iterations(zero.out);
        EXPECT_EQ(fixed_point_iterations(team.out), std::make_pair(iterations, later)) << team.out;
        EXPECT_GT(later, 0) << zero.out; // some pass's secant permeabilities moved
        // The iron's passes leave the linear field (mu0 in the iron) by far.
        ASSERT_EQ(alone.linear.field.size(), zero.field.size());
        ASSERT_FALSE(zero.field.empty());
        EXPECT_GT(relative_difference(zero.field.back(), alone.linear.field.back()), 0.1);
    }
}

// An anisotropic material whose permeability or, in an eddy-current
// domain, conductivity is an expression leaves its tensor empty: the
// h-oriented eddy currents and steps refuse it on both roads, naming the
// domain and the property, before the sources' steady-current solve (which
// would fail on the empty conductivity tensor), rather than solving
// without it (the conductivity's case saved a field without eddy currents).
TEST(DistributedSolves, HOrientedRoadsRefuseAnisotropicMaterialsOfExpressions)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string tensor_mu = R"("mu_r": [2.0, 2.0, 2.0], )";
    const struct {
        const char* name;
        std::function<std::pair<int, std::string>()> solve; // status and output
        const char* property;
    } cases[] = {
        {"time-harmonic, a permeability in T",
         [&] {
             const HOrientedRun r = solve_h_oriented_ring(
                 driving, true, 500.0, in_t("mu_r", "2+T") + R"(, "sigma": [1.0, 1.0, 1.0])");
             return std::make_pair(r.status, r.out);
         },
         "permeability"},
        {"time-harmonic without sources, a conductivity in T",
         [&] {
             const HOrientedRun r =
                 solve_h_oriented_ring(driving, false, 500.0, tensor_mu + in_t("sigma", "1+T"));
             return std::make_pair(r.status, r.out);
         },
         "conductivity"},
        {"steps, a conductivity in T",
         [&] {
             const HOrientedSteps r = solve_h_oriented_ring_steps(
                 "1.0", "scalar const", {}, tensor_mu + in_t("sigma", "1e6+T"));
             return std::make_pair(r.status, r.out);
         },
         "conductivity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<int, std::string> spread, alone;
        if (!both_roads(1, c.solve, spread, alone))
            continue;
        const std::string refusal = "domain a is of the anisotropic material carbon, whose " +
                                    std::string(c.property) +
                                    " is an expression: not available in this build";
        for (const auto* run : {&spread, &alone}) {
            EXPECT_NE(run->first, 0) << run->second;
            EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
            EXPECT_EQ(run->second.find("singular"), std::string::npos) << run->second;
        }
    }
}

// A permanent magnet, which the h-oriented forms leave out, is refused
// before the solve on both roads (the time-harmonic eddy currents, the
// linear and fixed-point steps, the boundary-element t-phi form), naming
// its domain; the same problems without it run.
TEST(DistributedSolves, HOrientedRoadsRefusePermanentMagnets)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string curve =
        R"({"bh_curve": {"num": 6, "H": [0, 0.1, 0.3, 1, 10, 1000], "B": [0, 1e-4, 2e-4, 3e-4, 1e-3, 0.01]}})";
    const auto magnet_in = [](int domain) {
        return R"({"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5], "v_type": "vector const",
      "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    const struct {
        const char* name;
        std::function<std::pair<int, std::string>(const std::string&)> solve; // status and output
        int domain; // the magnet's: the ring's air, the sphere's shell
        const char* refusal;
    } cases[] = {
        {"time-harmonic",
         [&](const std::string& magnet) {
             const HOrientedRun r =
                 solve_h_oriented_ring(driving, true, 500.0, R"("mu_r": 1.0, "sigma": 1.0)",
                                       R"("mu_r": 1.0, "sigma": 0.0)", false, magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"linear steps",
         [&](const std::string& magnet) {
             const HOrientedSteps r = solve_h_oriented_ring_steps("1.0", "scalar const", {},
                                                                  R"("mu_r": 1.0, "sigma": 1e6)",
                                                                  "1e6", false, "Current", magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"fixed-point steps",
         [&](const std::string& magnet) {
             const HOrientedSteps r = solve_h_oriented_ring_steps("1.0", "scalar const", curve,
                                                                  R"("mu_r": 1.0, "sigma": 1e6)",
                                                                  "1e6", false, "Current", magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"boundary-element t-phi",
         [&](const std::string& magnet) {
             std::string json = voluna_test::conducting_sphere_bemmd_json(50.0);
             const std::string items = R"("Source": {"num": 2, "items": [)";
             const std::size_t at = json.find(items);
             if (!magnet.empty() && at != std::string::npos)
                 json.replace(at, items.size(),
                              R"("Source": {"num": 3, "items": [)" + magnet + ", ");
             ombrelix_test::TempFolder folder;
             const std::string base = (folder.path() / "Kor").string();
             std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/eddy_sphere_shell.prbmsh",
                                        base + ".prbmsh");
             std::ofstream(base + ".json") << json;
             CFem3dRunWrapper wrapper;
             std::string out;
             const int status = run_captured(wrapper, base, "bemmd", out);
             return std::make_pair(status, out);
         },
         1, "the boundary-element t-phi formulation: the permanent magnet m of domain air"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<int, std::string> spread, alone, plain, plain_alone;
        const bool magnet_ran = both_roads(
            1, [&] { return c.solve(magnet_in(c.domain)); }, spread, alone);
        const bool plain_ran = both_roads(
            1, [&] { return c.solve(""); }, plain, plain_alone);
        if (!magnet_ran || !plain_ran)
            continue;
        const std::string refusal = std::string(c.refusal) + ": not available in this build";
        for (const auto* run : {&spread, &alone}) {
            EXPECT_NE(run->first, 0) << run->second;
            EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
        }
        for (const auto* run : {&plain, &plain_alone}) {
            EXPECT_EQ(run->first, 0) << run->second;
            EXPECT_EQ(run->second.find("permanent magnet"), std::string::npos) << run->second;
        }
    }
}

namespace {

// A run of "core" (domain 1, an eddy-current domain when eddy) in "air"
// (domain 2, of mu_r 1 and sigma 1e6): on the box of solid_layers_prbmsh_text
// of kind 3 and 6^3 cubes (the middle third's cubes the core, sides 5 and 6
// the z faces), or, for the boundary elements, on the whole sphere in its
// shell (the sphere the core, the shell's surface the open boundary).
// problem: the problem code's section without its conditions and sources;
// more: further members of that section, each led by a comma.
std::pair<int, std::string> solve_core(const std::string& code, const std::string& problem,
                                       const std::string& core, bool eddy,
                                       const std::vector<std::string>& conditions,
                                       const std::vector<std::string>& sources,
                                       const std::string& more = "")
{
    const auto section = [](const std::vector<std::string>& items) {
        std::string text = R"({"num": )" + std::to_string(items.size()) + R"(, "items": [)";
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? ", " : "") + items[i];
        return text + "]}";
    };
    const bool sphere = code == "bemmd";
    const std::string json =
        R"({"title": "core", "Unit": "m", "ProblemType": ")" + code +
        R"(", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": )" +
        std::string(sphere ? "2" : "1") +
        R"(, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": )" +
        (eddy ? "true" : "false") + R"(},
    {"id": )" +
        std::string(sphere ? "1" : "2") +
        R"(, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
        core + R"(},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": )" +
        (sphere ? "0.0" : "1e6") + R"(}]},
  ")" + code +
        R"(": {"Problem Description": )" + problem + R"(,
    "Boundary Condition": )" +
        section(conditions) + R"(,
    "Source": )" +
        section(sources) + more + "}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    if (sphere) {
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/permeable_sphere_whole.prbmsh",
                                   base + ".prbmsh");
    } else {
        const auto middle = [](int i) { return i == 2 || i == 3; };
        std::ofstream(base + ".prbmsh") << voluna_test::solid_layers_prbmsh_text(
            3, 6, 1000.0,
            [&](int i, int j, int k) { return middle(i) && middle(j) && middle(k) ? 1 : 2; }, true);
    }
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    std::pair<int, std::string> r;
    r.first = run_captured(wrapper, base, code.c_str(), r.second);
    return r;
}

} // namespace

// The same anisotropic materials of a permeability or conductivity in T
// on the e-oriented, magnetostatic, steady-current and boundary-element
// roads, whose element matrices read the empty tensor: each refuses the
// material on both roads, naming the formulation, the domain and the
// property, where some saved a wrong field with status 0 and the others
// failed as a singular system. A property that the road does not read
// is solved.
TEST(DistributedSolves, MagneticAndCurrentRoadsRefuseAnisotropicMaterialsOfExpressions)
{
    const auto direct = [](const char* formulation, const std::string& more = "") {
        return R"({"Formulation": ")" + std::string(formulation) +
               R"(", "Solver": {"type": "direct")" + more + "}}";
    };
    const std::string steps =
        R"(, "time": {"apply": true, "dt": 0.01, "steps": 2, "initial value": 0})";
    const auto fixed = [](const char* panel, const char* value) {
        return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::string(panel) +
               R"(, "name": "w", "v_type": "scalar const", "value": )" + value + "}}";
    };
    const std::vector<std::string> grounded = {fixed("5", "0.0"), fixed("6", "0.0")};
    const auto in_domain = [](const std::string& item, int domain) {
        return item + R"("geo_type": "d", "geo_id": )" + std::to_string(domain) + "}}";
    };
    const std::vector<std::string> flux = {in_domain(
        R"({"FluxDensity": {"name": "b", "value": [0.01, 0, 0], "v_type": "vector const", )", 1)};
    const std::vector<std::string> stepped_flux = {in_domain(
        R"x({"FluxDensity": {"name": "b", "value": ["0.01*(t>0)", "0", "0"], "v_type": "vector expression", )x",
        1)};
    const std::string h =
        R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, 1000], "v_type": "vector const", )";
    const std::vector<std::string> intensity = {in_domain(h, 1)},
                                   everywhere = {in_domain(h, 1), in_domain(h, 2)};
    const std::vector<std::string> currents = {
        R"({"Current": {"name": "in", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 5}})",
        R"({"Current": {"name": "out", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}})"};
    const std::vector<std::string> open = {
        R"({"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}})"};
    const auto bem = [](const char* formulation) {
        return R"({"Formulation": ")" + std::string(formulation) +
               R"(", "Method": "fem_bem", "Solver": {"type": "direct"}})";
    };
    const std::string mu_of_t = in_t("mu_r", "2+T"), sigma_of_t = in_t("sigma", "1e6+T");
    const std::string mu_tensor = R"("mu_r": [2.0, 2.0, 2.0], )",
                      sigma_tensor = R"(, "sigma": [1e6, 1e6, 1e6])";
    const std::string eps_tensor = R"("eps_r": [1.0, 1.0, 1.0], )";
    const std::string port =
        R"({"ElectricFieldIntensity": {"name": "port", "value": [0, 1, 0], "v_type": "vector const", "geo_type": "p", "geo_id": 5}})";
    // The air's z faces as one port's two sides.
    const auto ports = [](const char* kind) {
        return R"(, "PortList": {"num": 1, "items": [{")" + std::string(kind) +
               R"(": {"name": "p", "domain_id_0": 2, "domain_id_1": 2, "num_panel_0_id": 1, "num_panel_1_id": 1,
                "panel_id_0": [5], "panel_id_1": [6]}}]})";
    };
    const std::string coil =
        R"(, "Bioelectromagnetic Configuration": {"coil type": "virtual coil", "num": 1,
      "items": [{"Circle": {"name": "loop", "excitation value": 100.0, "outter Radius": 200.0, "inner Radius": 0.0,
        "centre position": [500.0, 500.0, 500.0], "normal direction": [0, 0, 1]}}]})";
    const std::vector<std::string> darwin = {
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ElecScalP_v_ground", "v_type": "scalar const", "value": 0.0}})",
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "ElecScalP_v_plate", "v_type": "scalar const", "value": 1.0}})"};
    const struct {
        const char* name;
        std::string code, problem, core;
        bool eddy;
        std::vector<std::string> conditions, sources;
        const char* formulation; // the refusal's, or null when the run is solved
        const char* property;
        std::string more = "";
    } cases[] = {
        {"e-oriented eddy currents, a permeability in T", "qms", direct("primal"),
         mu_of_t + sigma_tensor, true, grounded, flux, "the e-oriented formulation",
         "permeability"},
        {"e-oriented eddy currents, a conductivity in T", "qms", direct("primal"),
         mu_tensor + sigma_of_t, true, grounded, flux, "the e-oriented formulation",
         "conductivity"},
        {"e-oriented eddy currents, a conductivity in T outside the eddy currents", "qms",
         direct("primal"), mu_tensor + sigma_of_t, false, grounded, flux, nullptr, nullptr},
        {"e-oriented steps, a permeability in T", "qmst", direct("primal", steps),
         mu_of_t + sigma_tensor, true, grounded, stepped_flux, "the e-oriented formulation",
         "permeability"},
        {"e-oriented steps, a conductivity in T", "qmst", direct("primal", steps),
         mu_tensor + sigma_of_t, true, grounded, stepped_flux, "the e-oriented formulation",
         "conductivity"},
        {"magnetostatic vector potential, a permeability in T", "ms", direct("primal"),
         eps_tensor + mu_of_t, false, grounded, intensity, "the magnetostatic formulation",
         "permeability"},
        {"magnetostatic scalar potential, a permeability in T", "ms", direct("dual"),
         eps_tensor + mu_of_t, false, grounded, intensity, "the magnetostatic formulation",
         "permeability"},
        {"magnetostatic vector potential, a conductivity in T", "ms", direct("primal"),
         mu_tensor + sigma_of_t, true, grounded, intensity, nullptr, nullptr},
        {"steady-current potential, a conductivity in T",
         "sc",
         direct("primal"),
         eps_tensor + sigma_of_t,
         false,
         {fixed("5", "0.0"), fixed("6", "1.0")},
         {},
         "the steady-current formulation",
         "conductivity"},
        {"steady-current dual, a conductivity in T",
         "sc",
         direct("dual"),
         eps_tensor + sigma_of_t,
         false,
         {},
         currents,
         "the steady-current formulation",
         "conductivity"},
        {"boundary-element a-v, a permeability in T", "bemmd", bem("primal"),
         mu_of_t + sigma_tensor, true, open, everywhere, "the boundary-element a-v formulation",
         "permeability"},
        {"boundary-element t-phi, a conductivity in T", "bemmd", bem("dual"),
         mu_tensor + sigma_of_t, true, open, everywhere, "the boundary-element t-phi formulation",
         "conductivity"},
        {"wave, a permeability in T",
         "wv",
         direct("primal"),
         mu_of_t + sigma_tensor,
         false,
         {fixed("6", "0.0")},
         {port},
         "the wave formulation",
         "permeability"},
        {"wave, a conductivity in T",
         "wv",
         direct("primal"),
         mu_tensor + sigma_of_t,
         false,
         {fixed("6", "0.0")},
         {port},
         "the wave formulation",
         "conductivity"},
        {"Darwin, a permeability in T",
         "*darwin",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         darwin,
         {},
         "the Darwin formulation",
         "permeability"},
        {"Darwin, a conductivity in T",
         "*darwin",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         darwin,
         {},
         "the Darwin formulation",
         "conductivity"},
        {"resistance extraction, a conductivity in T",
         "sc",
         direct("primal"),
         eps_tensor + sigma_of_t,
         false,
         {},
         {},
         "the resistance extraction",
         "conductivity",
         ports("R_Port")},
        {"inductance extraction, a permeability in T",
         "ms",
         direct("primal"),
         eps_tensor + mu_of_t,
         false,
         grounded,
         {},
         "the inductance extraction",
         "permeability",
         ports("L_Port")},
        {"impedance extraction, a permeability in T",
         "qms",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         grounded,
         {},
         "the impedance extraction",
         "permeability",
         ports("RL_Port")},
        {"impedance extraction, a conductivity in T",
         "qms",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         grounded,
         {},
         "the impedance extraction",
         "conductivity",
         ports("RL_Port")},
        {"dA/dt of a circular coil, a permeability in T",
         "qms",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         grounded,
         {},
         "the dA/dt formulation",
         "permeability",
         coil},
        {"dA/dt of a circular coil, a conductivity in T",
         "qms",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         grounded,
         {},
         "the dA/dt formulation",
         "conductivity",
         coil},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<int, std::string> spread, alone;
        if (!both_roads(
                1,
                [&] {
                    return solve_core(c.code, c.problem, c.core, c.eddy, c.conditions, c.sources,
                                      c.more);
                },
                spread, alone))
            continue;
        for (const auto* run : {&spread, &alone}) {
            if (c.formulation == nullptr) {
                EXPECT_EQ(run->first, 0) << run->second;
                continue;
            }
            const std::string refusal =
                std::string(c.formulation) +
                ": domain core is of the anisotropic material carbon, whose " + c.property +
                " is an expression: not available in this build";
            EXPECT_NE(run->first, 0) << run->second;
            EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
            EXPECT_EQ(run->second.find("singular"), std::string::npos) << run->second;
            EXPECT_EQ(run->second.find("linear solver failed"), std::string::npos) << run->second;
        }
    }
}

namespace {

// The largest magnitude over the records.
double largest_over_records(const std::vector<std::vector<double>>& records)
{
    double m = 0.0;
    for (const std::vector<double>& r : records)
        for (const double v : r)
            m = std::max(m, std::abs(v));
    return m;
}

// The largest |a - b| over the entries both hold.
double largest_gap(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

} // namespace

// The ring driven through its cross-section by a "Voltage" source: the
// h-oriented steps scale its unit source field by the voltage in b(t),
// which rank 0 forms, and number no circuit unknown, so every rank
// assembles its blocks as for a current. The static start and every
// step's record (unknowns and H), the printed domain energies (to their
// seven digits) and, of saturable iron, the fixed-point iterations agree
// with rank 0's road; the drive moves the field (the last record not zero).
TEST(DistributedSolves, HOrientedVoltageDrivenStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string voltage;
        const char* kind;
        bool saturable;
    };
    const Case cases[] = {
        {"a voltage switched on: from rest", "\"1.0*(t>1e-12)\"", "expression", false},
        {"a constant voltage: the static level first", "1.0", "scalar const", false},
        {"a cosine voltage: the static level, then a changing drive", "\"cos(10.0*t)\"",
         "expression", false},
        {"a constant voltage, the iron half saturable: the fixed-point passes", "3.0e5",
         "scalar const", true},
    };
    const std::string curve = soft_iron_curve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedSteps spread, alone;
        const auto solve = [&] {
            return solve_h_oriented_ring_steps(
                c.voltage, c.kind, c.saturable ? curve : std::string(),
                R"("mu_r": 1.0, "sigma": 1e6)", "1e6", false, "Voltage");
        };
        if (!both_roads(1, solve, spread, alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra)),
                  spreads ? 1 : 0)
            << spread.out;
        EXPECT_EQ(count_of(spread.out, "rank 0 assembles the whole matrix"), 0) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        EXPECT_EQ(alone.unknowns.size(), 6u) << alone.out;
        EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
        // Against the run's largest values: the static level's H is zero to
        // rounding (the voltage drives no cut current).
        const double u_scale = largest_over_records(alone.unknowns),
                     h_scale = largest_over_records(alone.field);
        EXPECT_GT(h_scale, 0.0);
        for (std::size_t k = 0; k < std::min(spread.unknowns.size(), alone.unknowns.size()); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_EQ(spread.unknowns[k].size(), alone.unknowns[k].size());
            EXPECT_EQ(spread.field[k].size(), alone.field[k].size());
            EXPECT_LT(largest_gap(spread.unknowns[k], alone.unknowns[k]), kAgreement * u_scale);
            EXPECT_LT(largest_gap(spread.field[k], alone.field[k]), kAgreement * h_scale);
        }
        EXPECT_FALSE(alone.energies.empty()) << alone.out;
        EXPECT_EQ(spread.energies.size(), alone.energies.size()) << spread.out;
        for (std::size_t k = 0; k < std::min(spread.energies.size(), alone.energies.size()); ++k)
            EXPECT_NEAR(spread.energies[k], alone.energies[k], 1e-6 * std::abs(alone.energies[k]))
                << "energy " << k;
        if (c.saturable) {
            const auto iterations = fixed_point_iterations(alone.out);
            EXPECT_GT(iterations.second, 0) << alone.out;
            EXPECT_EQ(fixed_point_iterations(spread.out), iterations) << spread.out;
        }
        const auto nonzero = [](double v) { return v != 0.0; };
        EXPECT_TRUE(!alone.field.empty() &&
                    std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
    }
}

namespace {

// One tetrahedron as the h-oriented kernel reads it: the reference corners
// (det J = 1), four point unknowns 0 to 3 (the first one's number given),
// six fixed edges with the first edge's link count, unit signs, no fixed
// values or impressed field, the permeability coefficient and no
// conductivity; with weights (twelve) an anisotropic one's, its mark the
// given one.
fem_ElementBlock h_oriented_tetrahedron(int first_unknown, int links, double mu,
                                        const std::vector<double>& weights = {}, int mark = -1)
{
    fem_ElementBlock b;
    b.ints = {4, first_unknown, 1, 2, 3, -1, -1, -1, -1, -1, -1, links, 0, 0, 0, 0, 0};
    b.ints.push_back(mark >= 0 ? mark : weights.empty() ? 0 : 1);
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 6, 1.0);
    b.reals.insert(b.reals.end(), 6 + 6 + 4, 0.0);
    b.reals.insert(b.reals.end(), {mu, 0.0});
    b.reals.insert(b.reals.end(), weights.begin(), weights.end());
    return b;
}

} // namespace

namespace {

// The one-tetrahedron kernel tests' blocks: holder's holds b (its first
// element index 0 appended), the others' no tetrahedron (index 1).
std::function<fem_ElementBlock(int)> held_by(int holder, fem_ElementBlock b)
{
    b.ints.push_back(0);
    return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{{1}, {}}; };
}

} // namespace

// The h-oriented kernel on the rank that holds the one tetrahedron: a sound
// block forms j omega times the point stiffness (|grad l_0|^2 / 6 = 1/2 on
// the diagonal, grad l_0 . grad l_1 / 6 = -1/6 beside it) with the held
// row's unit diagonal and without its row and column, an anisotropic one's
// weighed by its permeability's diagonal (2, 1, 1: grad l_0 . D grad l_0 /
// 6 = 2/3, -1/3 towards corner 1 along x); a block that does not fit fails
// every rank's assembly with the rank and the reason.
TEST(DistributedSolves, HOrientedKernelFormsThePointStiffnessAndRefusesBadBlocks)
{
    constexpr int kOrder = 4;
    const std::vector<double> pass = {2.0, 1.0, 3.0}; // omega, one tetrahedron, row 3 held
    struct Case {
        const char* name;
        int first_unknown, links;
        double mu, held;
        bool cut; // the last real dropped
        const char* message;
    } cases[] = {
        {"an unknown past the system", kOrder, 0, 1.0, 3.0, false, "unknown 4 of 4"},
        {"more links than the block holds", 0, 100, 1.0, 3.0, false, "an edge of 100 links"},
        {"a permeability not finite", 0, 0, std::nan(""), 3.0, false, "not finite"},
        {"no permeability", 0, 0, 0.0, 3.0, false, "coefficients 0"},
        {"a held row past the system", 0, 0, 1.0, 4.0, false, "held row 4"},
        {"a real short", 0, 0, 1.0, 3.0, true, "do not fit"},
        {"a tensor mark of 2", 0, 0, 1.0, 3.0, false, "a tensor mark 2"},
        {"a tensor's weights short", 0, 0, 1.0, 3.0, true, "do not fit"},
        {"an element of five corners", 0, 0, 1.0, 3.0, false, "an element of 5 corners"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](fem_ElementBlock b) { return held_by(holder, std::move(b)); };
    using Complex = std::complex<double>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        std::vector<double> weights;
        if (name.find("tensor") != std::string::npos)
            weights.assign(12, 1.0);
        fem_ElementBlock b = h_oriented_tetrahedron(c.first_unknown, c.links, c.mu, weights,
                                                    name == "a tensor mark of 2" ? 2 : -1);
        if (c.cut)
            b.reals.pop_back();
        if (name == "an element of five corners")
            b.ints[0] = 5;
        fem_ComplexDistributedSystem system(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                            blocks(b));
        std::vector<Complex> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors({pass[0], pass[1], c.held}, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    fem_ComplexDistributedSystem sound(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                       blocks(h_oriented_tetrahedron(0, 0, 1.0)));
    struct Product {
        std::vector<Complex> x, expected;
    } products[] = {
        {{1.0, 0.0, 0.0, 0.0},
         {Complex(0.0, 1.0), Complex(0.0, -1.0 / 3.0), Complex(0.0, -1.0 / 3.0), 0.0}},
        {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}},
    };
    for (const Product& p : products) {
        std::vector<Complex> product(kOrder);
        sound.assemble_vectors(pass, p.x.data(), nullptr, product.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(product[i].real(), p.expected[i].real(), 1e-15) << i;
            EXPECT_NEAR(product[i].imag(), p.expected[i].imag(), 1e-15) << i;
        }
    }
    std::vector<double> weights = {2.0, 1.0, 1.0};
    weights.insert(weights.end(), 9, 0.0);
    fem_ComplexDistributedSystem tensor(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                        blocks(h_oriented_tetrahedron(0, 0, 1.0, weights)));
    const std::vector<Complex> e0 = {1.0, 0.0, 0.0, 0.0};
    const std::vector<Complex> expected = {Complex(0.0, 4.0 / 3.0), Complex(0.0, -2.0 / 3.0),
                                           Complex(0.0, -1.0 / 3.0), 0.0};
    std::vector<Complex> product(kOrder);
    tensor.assemble_vectors(pass, e0.data(), nullptr, product.data());
    for (int i = 0; i < kOrder; ++i) {
        EXPECT_NEAR(product[i].real(), expected[i].real(), 1e-15) << i;
        EXPECT_NEAR(product[i].imag(), expected[i].imag(), 1e-15) << i;
    }
}

// The h-oriented kernel on a unit brick held by the last rank: its eight
// points unknowns 0 to 7, its first edge (along x from corner 0) unknown 8,
// the others fixed at 0; mu 1, sigma 1/2, omega 2. The trilinear point
// stiffness has 1/3 on the diagonal, 0 along an edge and -1/12 across a
// face or the body; the edge function (1 - y)(1 - z) x has the mass
// 1/9 against itself, the couplings -+1/9 with the gradients of the
// corners on its edge (x = 0, 1), -+1/18 with those beside it in y or z
// and -+1/36 with those across, and |curl|^2 = (1 - y)^2 + (1 - z)^2
// integrates to 2/3, so 4/3 over sigma. The steps' kernel weighs the
// curl-curl by alpha (5) and the rest by beta (3): 5 (4/3) + 3 / 9 = 7 on
// the edge's diagonal.
TEST(DistributedSolves, HOrientedKernelsFormAUnitBricksBlocks)
{
    constexpr int kOrder = 9;
    const std::vector<double> pass = {2.0, 1.0}; // omega, one element, no held rows
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    fem_ElementBlock b;
    b.ints = {8, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    b.ints.insert(b.ints.end(), 11, -1);             // the other edges fixed
    b.ints.insert(b.ints.end(), 12 + 1, 0);          // no links, isotropic
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};  // corners 0, 1, 3 and 4
    b.reals.insert(b.reals.end(), 12, 1.0);          // the edges' signs
    b.reals.insert(b.reals.end(), 12 + 12 + 8, 0.0); // fixed values, impressed field
    b.reals.insert(b.reals.end(), {1.0, 0.5});
    using Complex = std::complex<double>;
    fem_ComplexDistributedSystem brick(voluna::detail::kHOrientedKernel, kOrder, true, false,
                                       held_by(fem_MpiTeam::world_size() - 1, b));
    const auto product_of = [&](int unknown) {
        std::vector<Complex> x(kOrder, 0.0), y(kOrder);
        x[static_cast<std::size_t>(unknown)] = 1.0;
        brick.assemble_vectors(pass, x.data(), nullptr, y.data());
        return y;
    };
    const Complex j(0.0, 1.0);
    const std::vector<Complex> corner = {2.0 * j / 3.0, 0.0,      -j / 6.0, 0.0,           0.0,
                                         -j / 6.0,      -j / 6.0, -j / 6.0, -2.0 * j / 9.0};
    const std::vector<Complex> edge = {-2.0 * j / 9.0, 2.0 * j / 9.0, j / 9.0,
                                       -j / 9.0,       -j / 9.0,      j / 9.0,
                                       j / 18.0,       -j / 18.0,     4.0 / 3.0 + 2.0 * j / 9.0};
    for (const auto& [unknown, expected] : {std::pair{0, corner}, std::pair{8, edge}}) {
        SCOPED_TRACE(unknown);
        const std::vector<Complex> y = product_of(unknown);
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(y[i].real(), expected[i].real(), 1e-14) << i;
            EXPECT_NEAR(y[i].imag(), expected[i].imag(), 1e-14) << i;
        }
    }
    fem_DistributedSystem steps(voluna::detail::kHOrientedStepKernel, kOrder, true, false, false,
                                held_by(fem_MpiTeam::world_size() - 1, b));
    std::vector<double> x(kOrder, 0.0), y(kOrder);
    x[8] = 1.0;
    steps.assemble_vectors({5.0, 3.0, 1.0}, x.data(), nullptr, y.data());
    const std::vector<double> stepped = {-1.0 / 3.0, 1.0 / 3.0,   1.0 / 6.0,
                                         -1.0 / 6.0, -1.0 / 6.0,  1.0 / 6.0,
                                         1.0 / 12.0, -1.0 / 12.0, 7.0};
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(y[i], stepped[i], 1e-14) << i;
}

// The transient steps' kernel on a winding's one tetrahedron (edges 0 to
// 5, no conductivity, winding row 6) held by the last rank: column 6 of
// alpha K + beta M is alpha times the field rows' coupling and the
// resistance, row 6 beta times the flux coupling, also in the tensor
// layout (the weights before the winding's entries); a row past the system
// or an entry or weight that is not finite fails every rank's assembly with
// the reason.
TEST(DistributedSolves, TransientKernelFormsAWindingsRowAndRefusesBadOnes)
{
    constexpr int kOrder = 7;
    const auto winding = [](int row, double resistance) {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 0, row};
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // the corners
        b.reals.insert(b.reals.end(), 6, 1.0);          // the edges' factors
        b.reals.insert(b.reals.end(), 6, 0.0);          // their fixed values
        b.reals.insert(b.reals.end(),
                       {1.0, 0.0, 0.0, 0.0, 0.0, 0.0}); // mu, sigma, eddy flag, magnetisation
        const double entries[13] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6, resistance};
        b.reals.insert(b.reals.end(), entries, entries + 13);
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](fem_ElementBlock b) {
        return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{}; };
    };
    const struct {
        const char* name;
        int row;
        double resistance;
        const char* message;
    } bad[] = {
        {"a row past the system", kOrder, 0.5, "unknown 7 of 7"},
        {"a resistance not finite", 6, std::nan(""), "a winding entry of row 6 is not finite"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                     blocks(winding(c.row, c.resistance)));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    fem_DistributedSystem sound(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                blocks(winding(6, 0.5)));
    // Column 6 (alpha 2): the coupling and the resistance 0.5.
    std::vector<double> x(kOrder, 0.0), product(kOrder);
    x[6] = 1.0;
    sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
    const std::vector<double> column = {2, 4, 6, 8, 10, 12, 1};
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(product[i], column[i], 1e-14) << i;
    // Row 6 (beta 3): the flux coupling of each edge.
    for (int j = 0; j < 6; ++j) {
        std::fill(x.begin(), x.end(), 0.0);
        x[j] = 1.0;
        sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
        EXPECT_NEAR(product[6], -3.0 * (j + 1), 1e-14) << j;
    }
    // The tensor layout: the unit weights (and no conductivity) before the
    // winding's entries give the plain block's products; a weight that is
    // not finite fails.
    const auto weighed = [&winding](double weight) {
        fem_ElementBlock b = winding(6, 0.5);
        const std::vector<double> weights = {weight, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        b.reals.insert(b.reals.end() - 13, weights.begin(), weights.end());
        return b;
    };
    fem_DistributedSystem tensor(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                 blocks(weighed(1.0)));
    std::vector<double> ones(kOrder, 1.0), plain(kOrder), weighed_product(kOrder);
    sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, plain.data());
    tensor.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, weighed_product.data());
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(weighed_product[i], plain[i], 1e-14) << i;
    fem_DistributedSystem spoilt(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                 blocks(weighed(std::nan(""))));
    try {
        spoilt.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, plain.data());
        ADD_FAILURE() << "the assembly went through";
    } catch (const yExceptionLib& e) {
        test_support::expect_rank_failure(e, holder, "tensor weight");
    }
}

namespace {

// One tetrahedron (unknowns 0 to 3) on a real h-oriented kernel, held by
// the last rank: its refusals, its products and its lift.
struct OneTetrahedron {
    static constexpr int kOrder = 4;
    static constexpr std::size_t kPointKnown =
        12 + 6 + 6 + 6; // the first point's fixed value among the reals
    int kernel;
    int holder = fem_MpiTeam::world_size() - 1;

    fem_DistributedSystem system(fem_ElementBlock b) const
    {
        return fem_DistributedSystem(kernel, kOrder, true, false, false,
                                     held_by(holder, std::move(b)));
    }
    // The pass fails every rank's assembly with message (block: the
    // holder's tetrahedron is at fault, not the pass every rank reads).
    void expect_refused(const std::vector<double>& pass, int first_unknown, bool block,
                        const char* message) const
    {
        fem_DistributedSystem bad = system(h_oriented_tetrahedron(first_unknown, 0, 1.0));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            bad.assemble_vectors(pass, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, block ? holder : -1, message);
        }
    }
    // The sound tetrahedron's product with each x.
    void expect_products(
        const std::vector<double>& pass,
        const std::vector<std::pair<std::vector<double>, std::vector<double>>>& products) const
    {
        fem_DistributedSystem sound = system(h_oriented_tetrahedron(0, 0, 1.0));
        for (const auto& [x, expected] : products) {
            std::vector<double> product(kOrder);
            sound.assemble_vectors(pass, x.data(), nullptr, product.data());
            for (int i = 0; i < kOrder; ++i)
                EXPECT_NEAR(product[i], expected[i], 1e-15) << i;
        }
    }
    // Point 0 fixed at 2: the right-hand side its lift gives.
    void expect_lift(const std::vector<double>& pass, const std::vector<double>& expected) const
    {
        fem_ElementBlock fixed = h_oriented_tetrahedron(-1, 0, 1.0);
        fixed.reals[kPointKnown] = 2.0;
        fem_DistributedSystem lifted = system(fixed);
        std::vector<double> rhs(kOrder);
        lifted.assemble_vectors(pass, nullptr, rhs.data(), nullptr);
        for (int i = 0; i < kOrder; ++i)
            EXPECT_NEAR(rhs[i], expected[i], 1e-15) << i;
    }
};

} // namespace

// The real h-oriented kernel of the steps on the rank that holds the one
// tetrahedron: beta times the point stiffness (beta / 2 on the diagonal,
// -beta / 6 beside it; alpha weighs only the curl-curl, which a tetrahedron
// without conductivity lacks), the held row's unit diagonal, and a fixed
// point's value lifted to its neighbours' right-hand side at -beta s x_0; a
// malformed pass or block fails every rank's assembly with the reason.
TEST(DistributedSolves, HOrientedStepKernelFormsBetaTimesThePointStiffnessAndRefusesBadInput)
{
    constexpr int kOrder = OneTetrahedron::kOrder;
    const std::vector<double> pass = {5.0, 3.0, 1.0,
                                      3.0}; // alpha, beta, one tetrahedron, row 3 held
    struct Bad {
        const char* name;
        int first_unknown;
        std::vector<double> pass;
        bool block; // the holder's block is at fault, not the pass every rank reads
        const char* message;
    } bad[] = {
        {"a pass without the tetrahedra's count",
         0,
         {5.0, 3.0},
         false,
         "2 pass values of the h-oriented steps"},
        {"a factor not finite",
         0,
         {5.0, std::nan(""), 1.0},
         false,
         "pass values of the h-oriented steps"},
        {"held rows out of order",
         0,
         {5.0, 3.0, 1.0, 3.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"an unknown past the system", kOrder, pass, true, "unknown 4 of 4"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const OneTetrahedron tetrahedron{voluna::detail::kHOrientedStepKernel};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        tetrahedron.expect_refused(c.pass, c.first_unknown, c.block, c.message);
    }
    tetrahedron.expect_products(pass, {{{1.0, 0.0, 0.0, 0.0}, {1.5, -0.5, -0.5, 0.0}},
                                       {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}}});
    // Point 0 fixed at 2: rows 1 and 2 take -3 (-1/6) 2 = 1; the held row 3 nothing.
    tetrahedron.expect_lift(pass, {0.0, 1.0, 1.0, 0.0});
}

// The h-oriented steps' secant kernel on the rank that holds the one
// tetrahedron: the pass's permeability coefficient (2) in place of the
// block's (1), so beta 2 times the point stiffness (2 beta / 2 on the
// diagonal, -2 beta / 6 beside it), the held row's unit diagonal, a fixed
// point's value lifted at -2 beta s x_0 (the held row taking none); a pass
// short of its coefficients, a coefficient that is not positive and finite
// or held rows out of order fail every rank's assembly with the reason.
// Planted faults: a dropped lift leaves rows 1 and 2 at 0; the held rows
// read from the coefficients' place fail the sound pass.
TEST(DistributedSolves, HOrientedSecantKernelTakesThePassPermeabilityAndRefusesBadInput)
{
    // alpha, beta, one tetrahedron, its coefficient, row 3 held
    const std::vector<double> pass = {5.0, 3.0, 1.0, 2.0, 3.0};
    struct Bad {
        const char* name;
        std::vector<double> pass;
        bool block; // the holder's tetrahedron is at fault, not the pass every rank reads
        const char* message;
    } bad[] = {
        {"a pass short of its tetrahedra's coefficients",
         {5.0, 3.0, 2.0, 2.0},
         false,
         "4 pass values"},
        {"a tetrahedra's count that is not whole",
         {5.0, 3.0, 0.5, 2.0},
         false,
         "pass values of the h-oriented"},
        {"a factor not finite",
         {std::nan(""), 3.0, 1.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"held rows out of order",
         {5.0, 3.0, 1.0, 2.0, 3.0, 2.0},
         false,
         "pass values of the h-oriented steps"},
        {"a coefficient of 0", {5.0, 3.0, 1.0, 0.0}, true, "permeability coefficient 0"},
        {"a negative coefficient", {5.0, 3.0, 1.0, -2.0}, true, "permeability coefficient -2"},
        {"a coefficient not finite",
         {5.0, 3.0, 1.0, std::nan("")},
         true,
         "permeability coefficient nan"},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const OneTetrahedron tetrahedron{voluna::detail::kHOrientedSecantKernel};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        tetrahedron.expect_refused(c.pass, 0, c.block, c.message);
    }
    tetrahedron.expect_products(pass, {{{1.0, 0.0, 0.0, 0.0}, {3.0, -1.0, -1.0, 0.0}},
                                       {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0}}});
    // Point 0 fixed at 2: rows 1 and 2 take -3 * 2 (-1/6) 2 = 2; the held row 3 nothing.
    tetrahedron.expect_lift(pass, {0.0, 2.0, 2.0, 0.0});
}
