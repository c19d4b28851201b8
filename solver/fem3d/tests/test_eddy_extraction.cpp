// Eddy-current resistance and inductance extraction by voltage boundary
// conditions. On the square coax of voxels at frequencies where the skin
// depth is far beyond the conductors, L is the magnetostatic extraction's
// and R the direct-current resistance l / (sigma A) of the kept length,
// both matrices symmetric; the refusals name what is wrong.
#include "magnetic_ports.h"
#include "port_chain.h"

#include "both_roads.h"
#include "occurrences.h"
#include "spoilt_blocks.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using voluna_test::coax;
using voluna_test::kCoreBottom;
using voluna_test::kCoreTop;
using voluna_test::kShellBottom;
using voluna_test::kShellTop;
using voluna_test::MagneticPorts;

void make_conductors_eddy_current(MagneticPorts& c)
{
    for (fem3d_Domain* d = c.mesh->domains->head; d; d = d->next)
        if (d->is_conductor())
            d->set_eddycurrent();
}

// The coax's two ports as the magnetostatic test has them (0 the shell,
// 1 the core).
std::unique_ptr<MagneticPorts> coax_with_ports(int problem_type, double sigma, double frequency,
                                               int kind = 0)
{
    auto c = coax(sigma, kind);
    c->add_port("shell", {kShellTop}, {kShellBottom});
    c->add_port("core", {kCoreBottom}, {kCoreTop});
    c->sys.problem_type = problem_type;
    c->sys.frequency = frequency;
    if (problem_type == 3)
        make_conductors_eddy_current(*c);
    return c;
}

// The double-precision road: GMRES on the restored matrix of every port.
void solve_iteratively(Fem3d_Sys& sys)
{
    sys.use_direct_solver = false;
    sys.solver_method = 2;
    sys.max_iterations = 5000;
    sys.krylov_dimension = 300;
    sys.tolerance = 1e-14;
}

int count(const std::string& text, const std::string& line)
{
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// The kept length of the 6 m coax is 4 m (the layer of cells at each
// terminal is excluded with the ground); core 2 m x 2 m, shell 36 - 16 =
// 20 m^2; port 0 is the shell, port 1 the core.
constexpr double kKeptLength = 4.0;
const double kArea[2] = {20.0, 4.0};
// Between the one-shot single-precision solves (solver kind 2), which keep
// their rounding, and a refined road: measured 1.1e-5 of the diagonal.
constexpr double kOneShot = 5e-5;

// At 1 and 2 mHz the skin depth (16 m and 11 m) is far beyond the 2 m
// conductors: the eddy currents change L by about 1e-5 and R by about
// 1e-5 (both as omega^2): 1e-4.
// Both lists start with the ground's id (11) as their next free id, which
// the variable managements clear from the facets as the auxiliary Neumann
// label: the ground must stay clear of it.
TEST(EddyExtraction, CoaxFactorisedOnceGivesTheStaticInductanceAndTheDirectCurrentResistance)
{
    const double sigma = 1e6;
    auto ms = coax_with_ports(2, sigma, 0.0);
    ms->sys.bndcd_list->out_ref = kShellTop + 1;
    ASSERT_EQ(voluna_test::run_extraction(*ms), 0);
    std::complex<double> first[2][2];
    for (const double f : {1e-3, 2e-3}) {
        SCOPED_TRACE(testing::Message() << f << " Hz");
        auto c = coax_with_ports(3, sigma, f);
        c->sys.bndcd_list->out_ref = kShellTop + 1;
        std::string printed;
        ASSERT_EQ(voluna_test::run_extraction(*c, &printed), 0) << printed;
        for (int i = 0; i < 2; ++i) {
            const double L = c->complex_entry(i, i).real();
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR(c->complex_entry(i, j).real(), ms->entry(i, j), 1e-4 * L)
                    << i << ", " << j;
            const double R = kKeptLength / (sigma * kArea[i]);
            EXPECT_NEAR(c->complex_entry(i, i).imag(), R, 1e-4 * R) << "port " << i;
            // Disjoint conductors: a common resistance only from the eddy
            // currents, which grow as omega^2 (1.5e-5 R at 2 mHz).
            EXPECT_LT(std::fabs(c->complex_entry(i, 1 - i).imag()), 1e-4 * R);
        }
        EXPECT_NEAR(c->complex_entry(0, 1).real(), c->complex_entry(1, 0).real(),
                    1e-5 * c->complex_entry(1, 1).real());
        if (f == 1e-3) {
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    first[i][j] = c->complex_entry(i, j);
        } else {
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(c->complex_entry(i, i).imag(), first[i][i].imag(),
                            1e-4 * first[i][i].imag());
        }
        EXPECT_EQ(count(printed, " Frequency: "), 1);
        EXPECT_EQ(count(printed, " LR {"), 4);
        EXPECT_EQ(count(printed, "-------Rdc-------"), 0);
        // Both lumped files hold the block of the e-oriented formulation.
        for (const char* suffix :
             {"_lumped_resistance_inductance", "_lumped_resistance_inductance0"})
            EXPECT_EQ(c->read(suffix).rfind("LumpedComplexSolution(0)\n 0 ", 0), 0u) << suffix;
        // The pass leaves the Dirichlet list and the labels as it found
        // them; the floating list holds the four terminals, counted.
        EXPECT_EQ(c->sys.bndcd_list->dirichlet.count, 6);
        int n = 0;
        for (const fem3d_Dirichlet* d = c->sys.bndcd_list->dirichlet.head; d; d = d->next)
            ++n;
        EXPECT_EQ(n, 6);
        int core_ends = 0;
        for (const fem3d_Facet* f = c->mesh->facets->head; f; f = f->next)
            core_ends += f->ref == kCoreBottom ? 1 : 0;
        EXPECT_EQ(core_ends, 8);
        EXPECT_EQ(c->sys.bndcd_list->floating.count, 4);
        EXPECT_EQ(c->sys.port_extraction, 0);
    }
}

// In double precision (GMRES, a port's matrix restored from its copy and
// solved anew) the low-frequency inductance is the magnetostatic one:
// 1e-6, where the solver tolerance and the eddy currents at 1 uHz leave
// about 1e-10.
TEST(EddyExtraction, CoaxInDoublePrecisionMatchesTheMagnetostaticExtraction)
{
    const double sigma = 1e6;
    auto ms = coax_with_ports(2, sigma, 0.0);
    ASSERT_EQ(voluna_test::run_extraction(*ms), 0);
    auto c = coax_with_ports(3, sigma, 1e-6);
    solve_iteratively(c->sys);
    std::string printed;
    ASSERT_EQ(voluna_test::run_extraction(*c, &printed), 0) << printed;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(c->complex_entry(i, j).real(), ms->entry(i, j), 1e-6 * ms->entry(i, j))
                << i << ", " << j;
        const double R = kKeptLength / (sigma * kArea[i]);
        EXPECT_NEAR(c->complex_entry(i, i).imag(), R, 1e-6 * R);
    }
}

// The factorisation once in single precision is refined to double
// precision: at 1 mHz (where the single-precision factors alone left 5e-6
// of L) and at 1 Hz its matrices are those of GMRES in double precision on
// the same system within 1e-8 of the diagonal (GMRES's tolerance of 1e-14
// leaves about 1e-10).
TEST(EddyExtraction, FactorisedOnceAgreesWithTheDoublePrecisionSolve)
{
    for (const double f : {1e-3, 1.0}) {
        SCOPED_TRACE(testing::Message() << f << " Hz");
        auto refined = coax_with_ports(3, 1e6, f);
        auto in_double = coax_with_ports(3, 1e6, f);
        solve_iteratively(in_double->sys);
        std::string printed;
        ASSERT_EQ(voluna_test::run_extraction(*refined, &printed), 0) << printed;
        EXPECT_EQ(printed.find("Note: the single-precision factors"), std::string::npos);
        ASSERT_EQ(voluna_test::run_extraction(*in_double, &printed), 0) << printed;
        for (int i = 0; i < 2; ++i) {
            const std::complex<double> d = in_double->complex_entry(i, i);
            for (int j = 0; j < 2; ++j) {
                const std::complex<double> z = refined->complex_entry(i, j),
                                           e = in_double->complex_entry(i, j);
                EXPECT_NEAR(z.real(), e.real(), 1e-8 * d.real()) << i << ", " << j;
                EXPECT_NEAR(z.imag(), e.imag(), 1e-8 * d.imag()) << i << ", " << j;
            }
        }
    }
}

// A frequency of 0 runs at 50 Hz. A second run on the node-port files of
// the first (argument 1: no steady-current solves) with the one-shot
// single-precision solver restores and rescales the matrix for each port
// and gives the factorised run's matrices (kOneShot).
TEST(EddyExtraction, ZeroFrequencyRunsAtFiftyHertzAndTheOneShotSolverAgrees)
{
    auto c = coax_with_ports(3, 10.0, 0.0);
    std::string printed;
    ASSERT_EQ(voluna_test::run_extraction(*c, &printed), 0) << printed;
    EXPECT_NE(printed.find(" Frequency: 5.000000e+01\n"), std::string::npos);
    EXPECT_EQ(c->sys.frequency, 50.0);
    std::complex<double> factorised[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            factorised[i][j] = c->complex_entry(i, j);
    c->sys.port_extraction = 1;
    c->sys.solver_method = 2;
    fem3d_CircuitExtraction again;
    again.fem3d_sys = &c->sys;
    again.fem3d_mesh = c->mesh.get();
    testing::internal::CaptureStdout();
    const int status = again.resistance_inductance_extraction_with_external_port_by_voltage_bcd(1);
    printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    EXPECT_EQ(count(printed, "Calculation of source field"), 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const std::complex<double> z = c->complex_entry(i, j);
            EXPECT_NEAR(z.real(), factorised[i][j].real(), kOneShot * factorised[i][i].real())
                << i << ", " << j;
            EXPECT_NEAR(z.imag(), factorised[i][j].imag(), kOneShot * factorised[i][i].imag())
                << i << ", " << j;
        }
    EXPECT_FALSE(c->read("_lumped_resistance_inductance1").empty());
}

// Coordinate storage (every entry of the unsymmetric pattern) gives the
// symmetric rows' matrices, factorised once (1e-8: both refined to double
// precision, the coordinate one through its own product) and with the
// one-shot solver (kOneShot), at 50 Hz on 10 S/m; the resistance is still
// the direct-current one within 1e-3.
TEST(EddyExtraction, CoordinateStorageGivesTheSymmetricRowsMatrices)
{
    auto rows = coax_with_ports(3, 10.0, 50.0);
    std::string printed;
    ASSERT_EQ(voluna_test::run_extraction(*rows, &printed), 0) << printed;
    auto c = coax_with_ports(3, 10.0, 50.0);
    c->sys.sys_option = 0;
    ASSERT_EQ(voluna_test::run_extraction(*c, &printed), 0) << printed;
    const auto agree = [&](const char* road, double tolerance) {
        SCOPED_TRACE(road);
        for (int i = 0; i < 2; ++i) {
            const std::complex<double> d = rows->complex_entry(i, i);
            for (int j = 0; j < 2; ++j) {
                const std::complex<double> z = c->complex_entry(i, j),
                                           e = rows->complex_entry(i, j);
                EXPECT_NEAR(z.real(), e.real(), tolerance * d.real()) << i << ", " << j;
                EXPECT_NEAR(z.imag(), e.imag(), tolerance * d.imag()) << i << ", " << j;
            }
            const double R = kKeptLength / (10.0 * kArea[i]);
            EXPECT_NEAR(c->complex_entry(i, i).imag(), R, 1e-3 * R) << "port " << i;
        }
    };
    agree("factorised once", 1e-8);
    EXPECT_EQ(c->sys.sys_option, 0);
    // The one-shot solver on the first run's node-port files.
    c->sys.port_extraction = 1;
    c->sys.solver_method = 2;
    fem3d_CircuitExtraction again;
    again.fem3d_sys = &c->sys;
    again.fem3d_mesh = c->mesh.get();
    testing::internal::CaptureStdout();
    const int status = again.resistance_inductance_extraction_with_external_port_by_voltage_bcd(1);
    printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    agree("one-shot", kOneShot);
}

// The frequencies of a sweep as the system's one bound parameter.
void sweep_frequencies(Fem3d_Sys& sys, const std::vector<double>& hertz)
{
    auto* p = new fem_Param;
    p->is_bound = true;
    p->value_ptr = &sys.frequency;
    p->sampling("table", hertz.data(), static_cast<int>(hertz.size()));
    sys.parameters.push_back(p);
}

int run_ladder(MagneticPorts& c, std::string* printed)
{
    fem3d_CircuitExtraction x;
    x.fem3d_sys = &c.sys;
    x.fem3d_mesh = c.mesh.get();
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = x.resistance_inductance_extraction_by_block_bilanczos();
    } catch (...) {
        *printed = testing::internal::GetCapturedStdout();
        throw;
    }
    *printed = testing::internal::GetCapturedStdout();
    return status;
}

// The entries of a lumped-solution text: (L, R) per record in order.
std::vector<std::complex<double>> lumped_entries(const std::string& text)
{
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::vector<std::complex<double>> z;
    for (std::string index, re, im; in >> index >> re >> im;)
        z.emplace_back(std::stod(re), std::stod(im));
    return z;
}

// At 10 S/m the coax is quasi-static at the ladder's shift of 100 rad/s
// (100 mu0 sigma a^2 = 1e-3), where the model holds: the sweep gives the
// direct extraction's matrices at five frequencies, its mutual resistance
// (all of it eddy currents, growing as omega^2) within 1 % and L and the
// own resistances within 1e-3 (single against double precision, the files'
// six digits, the model). A step at 0 Hz takes the static field: R is the
// direct-current resistance. The factorisation is made without the
// direct-reuse flag too (the source solves are iterative then); eight L and
// seven R stage lines per port; a file per step, the unsuffixed one holding
// the last; the solution record carries the last step's id.
TEST(LadderExtraction, SweepMatchesTheDirectExtractionWhileQuasiStatic)
{
    const double sigma = 10.0;
    const std::vector<double> hertz = {0.0, 1.0, 5.0, 10.0, 20.0, 30.0};
    auto ladder = coax_with_ports(3, sigma, 0.0);
    ladder->sys.use_direct_solver = false;
    sweep_frequencies(ladder->sys, hertz);
    std::string printed;
    ASSERT_EQ(run_ladder(*ladder, &printed), 0) << printed;
    EXPECT_EQ(count(printed, " L_"), 2 * 8);
    EXPECT_EQ(count(printed, " R_"), 2 * 7);
    EXPECT_EQ(count(printed, "Calculation of source field"), 2);
    EXPECT_EQ(ladder->sys.solution_list->head->id, static_cast<int>(hertz.size()) - 1);
    const std::string last = ladder->read("_lumped_resistance_inductance");
    EXPECT_EQ(last,
              ladder->read("_lumped_resistance_inductance" + std::to_string(hertz.size() - 1)));
    for (std::size_t s = 0; s < hertz.size(); ++s) {
        SCOPED_TRACE(testing::Message() << hertz[s] << " Hz");
        const auto z =
            lumped_entries(ladder->read("_lumped_resistance_inductance" + std::to_string(s)));
        ASSERT_EQ(z.size(), 4u);
        if (hertz[s] == 0.0) {
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(z[3 * i].imag(), kKeptLength / (sigma * kArea[i]),
                            1e-5 * z[3 * i].imag());
            continue;
        }
        auto direct = coax_with_ports(3, sigma, hertz[s]);
        ASSERT_EQ(voluna_test::run_extraction(*direct), 0);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const std::complex<double> d = direct->complex_entry(i, j);
                const std::complex<double> l = z[static_cast<std::size_t>(2 * i + j)];
                EXPECT_NEAR(l.real(), d.real(), 1e-3 * direct->complex_entry(i, i).real())
                    << i << ", " << j;
                EXPECT_NEAR(l.imag(), d.imag(), (i == j ? 1e-3 : 1e-2) * std::fabs(d.imag()))
                    << i << ", " << j;
            }
    }
}

namespace {

// A ladder sweep's printed stages, every step's entries and the last
// step's complex edge field.
struct LadderSweep {
    int status = -1;
    std::string out;
    std::vector<double> stages; // the L_j and R_j lines' values in order
    std::vector<std::vector<std::complex<double>>> z;
    std::vector<double> field; // real parts, then imaginary parts
};

LadderSweep ladder_sweep(const std::vector<double>& hertz, int kind, bool anisotropic_air = false)
{
    auto c = coax_with_ports(3, 10.0, 0.0, kind);
    // The air's permeability its number times a full symmetric tensor.
    constexpr double kTensor[3][3] = {{1.5, 0.2, 0.1}, {0.2, 1.3, -0.1}, {0.1, -0.1, 1.8}};
    if (anisotropic_air)
        voluna_test::make_air_anisotropic(*c->mesh, kTensor);
    sweep_frequencies(c->sys, hertz);
    LadderSweep r;
    r.status = run_ladder(*c, &r.out);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(" L_", 0) == 0 || line.rfind(" R_", 0) == 0)
            r.stages.push_back(std::stod(line.substr(line.find('=') + 1)));
    for (std::size_t s = 0; s < hertz.size(); ++s)
        r.z.push_back(lumped_entries(c->read("_lumped_resistance_inductance" + std::to_string(s))));
    const fem3d_EdgeList& edges = *c->mesh->edges;
    for (const double* part : {edges.solution, edges.solution2})
        if (part)
            r.field.insert(r.field.end(), part, part + edges.count);
    return r;
}

} // namespace

// Under mpirun every rank assembles its own elements of A0 = K + 100 M,
// factorised once, and of the recurrence's products with M and with A0;
// rank 0 forms the ports' loads and runs the recurrence. The first stages
// and every step's matrix are rank 0's to their printed digits and the last
// step's field on the mesh to 1e-10: the coax of tetrahedra, and of prisms,
// of bricks and of tetrahedra below prisms (the solid step kernel), and of
// bricks whose air's permeability is a full tensor.
TEST(DistributedSolves, EddyLadderOfTheRanksGivesRankZerosSweep)
{
    const std::vector<double> hertz = {0.0, 10.0, 30.0};
    const struct {
        int kind;
        bool anisotropic_air;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {2, true}};
    for (const auto& c : cases) {
        const int kind = c.kind;
        const bool anisotropic_air = c.anisotropic_air;
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << (anisotropic_air ? ", anisotropic air" : ""));
        LadderSweep team, alone;
        if (!test_support::both_roads(
                1, [&] { return ladder_sweep(hertz, kind, anisotropic_air); }, team, alone))
            continue;
        // No ASSERT before the last case: every rank takes every case's roads.
        EXPECT_EQ(team.status, 0) << team.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The two ports' steady-current solves and the ladder's system.
        EXPECT_EQ(test_support::occurrences(team.out, "assemble their own blocks"),
                  fem_MpiTeam::world_size() > 1 ? 3u : 0u)
            << team.out;
        if (alone.stages.size() != 2u * 15u || team.stages.size() != alone.stages.size() ||
            team.z.size() != alone.z.size() || alone.field.empty()) {
            ADD_FAILURE() << "stages " << team.stages.size() << " and " << alone.stages.size()
                          << ", steps " << team.z.size() << " and " << alone.z.size();
            continue;
        }
        // Each port's first six stages (L_0 to R_2). At 10 S/m the eddy
        // currents are a rounding of the source field, and from R_3 on the
        // recurrence's stages follow the rounding on either road (measured:
        // 1e-3 to 0.9 of their values between the roads, while the sweep's
        // matrices and field agree as below).
        for (std::size_t port = 0; port < 2; ++port)
            for (std::size_t k = 15 * port; k < 15 * port + 6; ++k)
                EXPECT_NEAR(team.stages[k], alone.stages[k], 1e-6 * std::fabs(alone.stages[k]))
                    << "stage " << k;
        for (std::size_t s = 0; s < alone.z.size(); ++s) {
            if (alone.z[s].size() != 4u || team.z[s].size() != 4u) {
                ADD_FAILURE() << "step " << s << ": " << team.z[s].size() << " and "
                              << alone.z[s].size() << " entries";
                continue;
            }
            for (std::size_t e = 0; e < 4; ++e) {
                const std::complex<double> d = alone.z[s][e / 2 * 3];
                EXPECT_NEAR(team.z[s][e].real(), alone.z[s][e].real(), 1e-6 * std::fabs(d.real()))
                    << s << " " << e;
                EXPECT_NEAR(team.z[s][e].imag(), alone.z[s][e].imag(), 1e-6 * std::fabs(d.imag()))
                    << s << " " << e;
            }
        }
        // At 0 Hz the static field: the direct-current resistance.
        for (int i = 0; i < 2 && alone.z[0].size() == 4u; ++i) {
            const double R = kKeptLength / (10.0 * kArea[i]);
            EXPECT_NEAR(alone.z[0][3 * i].imag(), R, 1e-5 * R) << "port " << i;
        }
        EXPECT_LT(test_support::relative_difference(team.field, alone.field), 1e-10);
    }
}

namespace {

// The reference tetrahedron as pack_eddy packs a conductor's: edge unknowns
// 0 to 5 of unit signs, point unknowns 6 to 9, the permeability and
// conductivity coefficients 1, its edge mass, no impressed field or flux.
fem_ElementBlock ladder_tetrahedron()
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.reals.insert(b.reals.end(), 6, 1.0);
    b.reals.insert(b.reals.end(), {1.0, 1.0, 1.0});            // coefficients, the edge-mass flag
    b.reals.insert(b.reals.end(), {0, 0, 0, 1.0, 0, 0, 0, 0}); // field, orientation, fluxes
    return b;
}

} // namespace

// The ladder's kernel forms alpha K + beta (M + C + S) of one tetrahedron:
// A0 = K + 100 M is K plus 100 times the conductor's blocks in every
// product; a pass or a block that does not fit fails every rank's
// assembly with the reason.
TEST(DistributedSolves, EddyLadderKernelFormsTheShiftedMatrixAndRefusesBadBlocks)
{
    constexpr int kOrder = 10;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int kernel = voluna::detail::kEddyLadderKernel;
    voluna_test::expect_refusals(
        kernel, kOrder, ladder_tetrahedron(),
        {{"one pass value", 99, 0.0, {1.0}, "pass values of the eddy-current ladder"},
         {"a shift not finite",
          99,
          0.0,
          {1.0, std::nan("")},
          "pass values of the eddy-current ladder"},
         {"a permeability not finite", 18, std::nan(""), {1.0, 100.0}, "coefficients"},
         {"a real cut", 99, 0.0, {1.0, 100.0}, "do not fit whole tetrahedra", true}});
    fem_DistributedSystem system(kernel, kOrder, false, false, false,
                                 voluna_test::held_by_last(ladder_tetrahedron()));
    // The three matrices column by column.
    const auto columns = [&](const std::vector<double>& pass) {
        std::vector<std::vector<double>> a(kOrder, std::vector<double>(kOrder));
        for (int j = 0; j < kOrder; ++j) {
            std::vector<double> e(kOrder, 0.0);
            e[static_cast<std::size_t>(j)] = 1.0;
            system.assemble_vectors(pass, e.data(), nullptr, a[static_cast<std::size_t>(j)].data());
        }
        return a;
    };
    const auto shifted = columns({1.0, 100.0}), stiffness = columns({1.0, 0.0}),
               mass = columns({0.0, 1.0});
    for (int j = 0; j < kOrder; ++j)
        for (int i = 0; i < kOrder; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i << ", column " << j);
            const double a = shifted[j][i];
            EXPECT_NEAR(a, stiffness[j][i] + 100.0 * mass[j][i], 1e-12 * (1.0 + std::fabs(a)));
            EXPECT_NEAR(a, shifted[i][j], 1e-12 * (1.0 + std::fabs(a))); // symmetric
            // K couples the edges alone; the points take the conductor's blocks.
            if (i >= 6 || j >= 6) {
                EXPECT_EQ(stiffness[j][i], 0.0);
            }
        }
    EXPECT_NE(mass[6][0], 0.0);
    EXPECT_NE(mass[6][6], 0.0);
}

// On coordinate storage the sweep is the symmetric rows' sweep: the same
// matrices at every step within 1e-6 of the diagonal (the files' six
// digits; both factorisations in double precision).
TEST(LadderExtraction, CoordinateStorageGivesTheSymmetricRowsSweep)
{
    const std::vector<double> hertz = {0.0, 5.0, 30.0};
    std::vector<std::complex<double>> z[2][3];
    for (const int option : {1, 0}) {
        auto c = coax_with_ports(3, 10.0, 0.0);
        c->sys.sys_option = static_cast<std::uint8_t>(option);
        sweep_frequencies(c->sys, hertz);
        std::string printed;
        ASSERT_EQ(run_ladder(*c, &printed), 0) << printed;
        EXPECT_EQ(c->sys.sys_option, option);
        for (std::size_t s = 0; s < hertz.size(); ++s) {
            z[option][s] =
                lumped_entries(c->read("_lumped_resistance_inductance" + std::to_string(s)));
            ASSERT_EQ(z[option][s].size(), 4u);
        }
    }
    for (std::size_t s = 0; s < hertz.size(); ++s)
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                SCOPED_TRACE(testing::Message() << hertz[s] << " Hz, " << i << ", " << j);
                const std::complex<double> d = z[1][s][static_cast<std::size_t>(3 * i)];
                const std::complex<double> a = z[1][s][static_cast<std::size_t>(2 * i + j)];
                const std::complex<double> b = z[0][s][static_cast<std::size_t>(2 * i + j)];
                EXPECT_NEAR(b.real(), a.real(), 1e-6 * std::fabs(d.real()));
                EXPECT_NEAR(b.imag(), a.imag(), 1e-6 * std::fabs(d.imag()));
            }
}

// The ladder circuit by hand: one stage is v / (L0 + j omega R0); three
// stages satisfy each row of Z x = (v, 0, 0) with x_i = I_i / L_i.
TEST(LadderExtraction, LadderCircuitOfOneAndThreeStages)
{
    auto c = coax_with_ports(3, 10.0, 0.0);
    fem3d_CircuitExtraction x;
    x.fem3d_sys = &c->sys;
    const std::complex<double> j(0.0, 1.0);
    {
        const double L[1] = {2.0}, R[1] = {0.5};
        std::complex<double> I[1], J[1];
        x.solve_pure_circuit_frequency(1, L, R, I, J, 0, 3.0, 100.0, 1.5);
        const std::complex<double> x0 = 1.5 / (2.0 + j * 3.0 * 0.5);
        EXPECT_NEAR(std::abs(I[0] - 2.0 * x0), 0.0, 1e-15);
        EXPECT_NEAR(std::abs(J[0] - x0), 0.0, 1e-15);
    }
    const double L[3] = {2.0, 0.7, 1.3}, R[3] = {0.5, 4.0, 0.25};
    std::complex<double> I[3], J[3];
    const double omega = 7.0, v = 1.0;
    x.solve_pure_circuit_frequency(3, L, R, I, J, 0, omega, 100.0, v);
    std::complex<double> xs[3];
    for (int i = 0; i < 3; ++i)
        xs[i] = I[i] / L[i];
    const std::complex<double> rows[3] = {
        (L[0] + j * omega * R[0]) * xs[0] - j * omega * R[0] * xs[1] - v,
        -j * omega * R[0] * xs[0] + (L[1] + j * omega * (R[0] + R[1])) * xs[1] -
            j * omega * R[1] * xs[2],
        -j * omega * R[1] * xs[1] + (L[2] + j * omega * (R[1] + R[2])) * xs[2]};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(rows[i]), 0.0, 1e-14) << "row " << i;
    EXPECT_NEAR(std::abs(J[0] - (xs[0] - xs[1])), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(J[2] - xs[2]), 0.0, 1e-15);
    EXPECT_TRUE(c->sys.use_direct_solver);
}

// Without an eddy-current conductor the ladder has no resistance: refused,
// naming the port and the stage, before any file is written.
TEST(LadderExtraction, RefusesAPortWhoseCurrentMeetsNoEddyCurrentConductor)
{
    auto c = coax_with_ports(3, 10.0, 0.0);
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        d->set_eddycurrent(0);
    sweep_frequencies(c->sys, {10.0, 20.0});
    std::string printed;
    try {
        run_ladder(*c, &printed);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_NE(e.message.find("port \"shell\", stage R_0"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(c->read("_lumped_resistance_inductance").empty());
}

// The ladder is a model of K + j omega M: a surface impedance, whose terms
// grow with the square root of the frequency, is refused by name before
// any file is written.
TEST(LadderExtraction, RefusesASurfaceImpedance)
{
    auto c = coax_with_ports(3, 10.0, 0.0);
    auto* z = new fem3d_Impedance;
    z->id = z->panel_id = 1;
    z->name = new char[5]{'s', 'k', 'i', 'n', '\0'};
    c->sys.bndcd_list->add_impedance(z);
    sweep_frequencies(c->sys, {10.0, 20.0});
    std::string printed;
    try {
        run_ladder(*c, &printed);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_NE(e.message.find("surface impedance \"skin\""), std::string::npos) << e.message;
    }
    EXPECT_TRUE(c->read("_lumped_resistance_inductance").empty());
}

struct Refusal {
    const char* name;
    std::function<void(MagneticPorts&)> change;
    int type;
    int code;
    const char* text;
};

TEST(EddyExtraction, RefusesWhatItCannotExtract)
{
    const Refusal cases[] = {
        {"another problem type", [](MagneticPorts& c) { c.sys.problem_type = 2; }, 4, 1050009,
         "problem type 2 is not eddy-current"},
        {"no port", [](MagneticPorts& c) { voluna_test::delete_ports(c.sys); }, 4, 1050009,
         "has no port"},
        {"no Dirichlet boundary", [](MagneticPorts& c) { c.sys.bndcd_list->delete_bndcd_list(); },
         4, 1050009, "no Dirichlet boundary to ground its terminals"},
        {"a port without a first side",
         [](MagneticPorts& c) { c.add_port("open", {}, {kCoreTop}); }, 3, 1050031,
         "port \"open\" has no panel on its first side"},
        {"the h-oriented formulation", [](MagneticPorts& c) { c.sys.formulation = 1; }, 11, 0,
         "h-oriented formulation: not available in this build"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.name);
        auto c = coax_with_ports(3, 1e6, 1e-3);
        r.change(*c);
        fem3d_CircuitExtraction x;
        x.fem3d_sys = &c->sys;
        x.fem3d_mesh = c->mesh.get();
        testing::internal::CaptureStdout();
        try {
            x.resistance_inductance_extraction_with_external_port_by_voltage_bcd(0);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, r.type);
            EXPECT_EQ(e.code, r.code);
            EXPECT_NE(e.message.find(r.text), std::string::npos) << e.message;
        }
    }
}

} // namespace
