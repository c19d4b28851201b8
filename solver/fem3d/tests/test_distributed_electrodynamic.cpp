// The quasi-electrostatic potential that every rank assembles for its own
// tetrahedra under mpirun, against rank 0 assembling alone in the same
// run: a box of three lossy dielectric layers between a grounded and a
// driven face, whose complex potential at every node is that of the series
// admittances (the field is one-dimensional, so P1 is exact), at a
// conduction-dominated and at a mixed frequency, in metres and in
// millimetres; and the kernel on one tetrahedron by hand, with its
// refusals of bad blocks. In a run of one process both solves take rank
// 0's road. Run under mpirun by CTest.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_ElectroDynamic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include "formulations/distributed/distributed_electrodynamic.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"
#include "spoilt_blocks.h"

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

constexpr int kCells = 12; // two diagonal lines: rows 0 and 1000
constexpr double kAgreement = 1e-10;

struct Solved {
    int status = -1;
    std::vector<Complex> potential; // by point id
    std::vector<double> z;          // by point id, in metres
    std::string diagonal;           // the set-up's diagonal lines
    std::string out;
};

// The box [0, 1]^3 m in thirds along z: sigma 1e-3, 2e-4, 5e-3 S/m and
// eps_r 2, 1, 5; 0 V at z = 0, 10 V at z = 1.
class LossyLayers {
public:
    LossyLayers(const ombrelix_test::TempFolder& folder, double f, double unit) : sys(0)
    {
        const std::string path = (folder.path() / "layers.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, kCells, 1.0 / unit,
                                              [](int, int, int k) { return 1 + 3 * k / kCells; });
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->scaling_factor = unit;
        mesh->elements->calc_volume();
        voluna_test::attach_domains(*mesh);
        testing::internal::CaptureStdout();
        sys.initiation_sys((folder.path() / "layers").string().c_str());
        testing::internal::GetCapturedStdout();
        sys.problem_type = 5;
        sys.frequency = f;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        const double sigma[] = {1e-3, 2e-4, 5e-3}, eps_r[] = {2.0, 1.0, 5.0};
        for (fem3d_Domain* d = mesh->domains->head; d; d = d->next) {
            materials_.push_back(std::make_unique<fem_Material>(3));
            materials_.back()->set_conduc(sigma[d->id - 1]);
            materials_.back()->set_permit(eps_r[d->id - 1]);
            d->conductor_flag = true;
            d->set_material(materials_.back().get());
        }
        for (const auto& [ref, value] : {std::pair{5, 0.0}, std::pair{6, 10.0}}) {
            auto* d = new fem3d_Dirichlet;
            d->id = ref;
            d->value = value;
            sys.bndcd_list->dirichlet.append(d);
        }
    }

    Solved solve()
    {
        Solved s;
        testing::internal::CaptureStdout();
        s.status = fem3d_ElectroDynamic().fem3d_electrodynamic(&sys, mesh.get());
        s.out = testing::internal::GetCapturedStdout();
        std::istringstream lines(s.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("mat->diagonal2") != std::string::npos)
                s.diagonal += line + "\n";
        const fem3d_PointList& points = *mesh->points;
        for (const fem3d_Point* p = points.head; p; p = p->next) {
            s.potential.emplace_back(points.solution[p->id], points.solution2[p->id]);
            s.z.push_back(p->z * mesh->scaling_factor);
        }
        return s;
    }

    // The layers' series potential at z (a third's multiple).
    Complex series(double z) const
    {
        const double omega = 2.0 * std::numbers::pi * sys.frequency;
        Complex below = 0.0, total = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Complex impedance =
                (1.0 / 3.0) / Complex(materials_[k]->sigma, omega * materials_[k]->epsilon);
            total += impedance;
            if ((k + 1) / 3.0 <= z + 1e-12)
                below += impedance;
        }
        return 10.0 * below / total;
    }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;

private:
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

} // namespace

TEST(DistributedSolves, QuasiElectrostaticPotentialOfEveryRankGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        int minimum;
        double f, unit;
        bool spreads;
    } cases[] = {
        {"conduction at 1 kHz", 1, 1e3, 1.0, true},
        {"conduction and displacement at 10 MHz", 1, 1e7, 1.0, true},
        {"in millimetres", 1, 1e7, 1e-3, true},
        {"below the threshold: rank 0 assembles alone", fem_MpiTeam::kSharedMinimum, 1e7, 1.0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        double tolerance = 0.0;
        const auto solve = [&] {
            LossyLayers box(folder, c.f, c.unit);
            Solved s = box.solve();
            // The series potential at the interfaces and the driven face.
            for (std::size_t i = 0; i < s.z.size(); ++i)
                for (const double z : {1.0 / 3.0, 2.0 / 3.0, 1.0})
                    if (std::abs(s.z[i] - z) < 1e-9)
                        tolerance = std::max(tolerance, std::abs(s.potential[i] - box.series(z)));
            return s;
        };
        Solved spread, alone;
        if (!test_support::both_roads(c.minimum, solve, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out, c.spreads);
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential), kAgreement);
        EXPECT_LT(tolerance, 1e-9);
        // The set-up's diagonal lines, the same on both roads.
        EXPECT_EQ(std::count(alone.diagonal.begin(), alone.diagonal.end(), '\n'), 2)
            << alone.diagonal;
        EXPECT_EQ(spread.diagonal, alone.diagonal);
    }
}

// The kernel on the reference tetrahedron, corners 0 to 2 unknowns 0 to 2
// and corner 3 fixed at 2 + j V, sigma 3 and epsilon 0.5 at omega 4 (y =
// 3 + 2j): K = [1/2 -1/6 -1/6 -1/6; ...] / 1 times y, the lift
// -y K(:, 3) (2 + j) = y (2 + j) / 6 on row 0 alone. Bad blocks and pass
// values fail every rank's assembly with the reason.
TEST(DistributedSolves, ElectrodynamicKernelFormsTheAdmittivityAndRefusesBadInput)
{
    constexpr int kOrder = 3;
    const auto tetrahedron = [] {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, -1};
        b.reals = {0,   0,  0, 1, 0, 0, 0, 1, 0, 0, 0, 1, // corners
                   0,   0,  0, 2,                         // fixed values, real
                   0,   0,  0, 1,                         // and imaginary
                   3.0, 0.5};                             // sigma, epsilon
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const Complex y(3.0, 2.0);
    {
        fem_ComplexDistributedSystem sound(voluna::detail::kElectrodynamicKernel, kOrder, true,
                                           false, voluna_test::held_by_last(tetrahedron()));
        std::vector<Complex> x = {1.0, 0.0, 0.0}, rhs(kOrder), product(kOrder);
        sound.assemble_vectors({4.0}, x.data(), rhs.data(), product.data());
        const Complex column[] = {y / 2.0, -y / 6.0, -y / 6.0};
        const Complex lift[] = {y * Complex(2.0, 1.0) / 6.0, 0.0, 0.0};
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_LT(std::abs(product[i] - column[i]), 1e-15) << i;
            EXPECT_LT(std::abs(rhs[i] - lift[i]), 1e-15) << i;
        }
    }
    const double nan = std::nan("");
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kElectrodynamicKernel, kOrder, tetrahedron(),
        {
            {"no pass value", 99, 0.0, {}, "0 pass values"},
            {"two pass values", 99, 0.0, {4.0, 1.0}, "2 pass values"},
            {"an omega not finite", 99, 0.0, {nan}, "1 pass values"},
            {"a conductivity not finite", 20, nan, {4.0}, "admittivity"},
            {"a permittivity not finite", 21, INFINITY, {4.0}, "admittivity"},
            {"a flat tetrahedron", 11, 0.0, {4.0}, "a flat tetrahedron"},
            {"an unknown past the system", 99, 0.0, {4.0}, "unknown 3 of 3", false, kOrder},
            {"a real short", 99, 0.0, {4.0}, "do not fit", true},
        });
}
