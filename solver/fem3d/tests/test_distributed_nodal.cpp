// The nodal 3-D solves every rank assembles for its own elements under
// mpirun: a box capacitor of three dielectric layers (at the lowered and
// the default threshold, with a charge density in its middle layer), the
// steady temperature and current, rotated tensors, prisms and hexahedra.
// Rank 0 solves each case twice in one run, spread over the ranks and
// assembling alone; both must agree to 1e-10. In a run of one process both
// take rank 0's road and the cases check only that the spread road is not
// announced. Run under mpirun by CTest.
#include "box_mesh.h"
#include "distributed_cases.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_ElementList.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"

#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using test_support::both_roads;
using test_support::relative_difference;
using voluna_test::kAgreement;
using voluna_test::kCells;
using voluna_test::kSpreadNote;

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
