// The wrapper's motor-application queries end to end: the surface-magnet
// machine solved by the wrapper over its motion steps (saved as Kor0.korres),
// then reloaded and restored by Get_GlobalQuantities_MotorApp and
// GetFieldMotorApp. Known answers: the torque of every step from the
// motion road's own table, the back EMF from the phase flux linkages of the
// solved records, the copper loss 3 I^2 R; the two queries agree with each
// other on the core loss and the fundamental. Runs on one rank.
#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "IMotorAppResults.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Flux.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Table_Multicol.h"
#include "yExceptionBase.h"

#include "driver/detail/back_emf_fundamental.h"
#include "support/host_results.h"
#include "support/parser_fixtures.h"
#include "support/spm_machine.h"
#include "support/table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace spm = spm_machine;

constexpr int kSteps = 4; // five positions, 1.8 degrees apart

// Linkage N l / (S u) x the potential integral of each belt, summed into
// the query's phases.
std::array<double, 3> phase_linkages(Fem2d_Sys& sys, Fem2d_Mesh& mesh, int turns)
{
    fem2d_Flux flux(&sys, &mesh);
    std::array<double, 3> psi{};
    for (int b = 0; b < 6; ++b) {
        fem2d_Domain* d = mesh.domains->get_domain_by_id(spm::kFirstBelt + b);
        d->compute_area(mesh.triangles);
        const double linkage =
            flux.flux_linked_to_conductor_1(d->id) * turns * sys.thickness / (d->area * mesh.unit);
        const std::string name = spm::kBeltNames[b];
        if (name[0] == 'A')
            psi[0] += linkage;
        else if (name == "B")
            psi[1] += linkage;
        else if (name == "C")
            psi[2] += linkage;
    }
    return psi;
}

struct SolvedMachine {
    parser_fixtures::TempDir dir;
    std::string base = (dir.path() / "Kor").string();
    // Per step the flux linkages the queries take as phases: A every belt
    // whose name starts with "A" (go and return), B and C the belts named
    // exactly so.
    std::vector<std::array<double, 3>> psi;
    std::vector<double> torque; // per unit length, the motion road's table
    double time_step = 0.0, sectors = 0.0, length = 0.0, paths = 0.0, current = 0.0,
           resistance = 0.0;

    SolvedMachine()
    {
        const spm::Machine m;
        const ms_files::Mesh geometry = spm::mesh(m);
        ms_files::write_prbmsh(dir.write("Kor.prbmsh", ""), geometry);
        dir.write("Kor.json", spm::json(m, geometry, spm::Settings{}, false));
        CFem2dRunWrapper solved(0, 1, false);
        testing::internal::CaptureStdout();
        const int status = solved.runFem2d(base.c_str(), "ms", nullptr, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        Fem2d_Sys& sys = *solved.system;
        for (fem2d_Solution* r = sys.solution_list->first; r; r = r->next) {
            solved.mesh->points->solution = r->nodal_values;
            solved.mesh->edges->solution = r->edge_values;
            psi.push_back(phase_linkages(sys, *solved.mesh, m.turns));
        }
        solved.mesh->points->solution = nullptr;
        solved.mesh->edges->solution = nullptr;
        for (const auto& row : table_file::rows((dir.path() / "table_torque.txt").string()))
            torque.push_back(row.at(1));
        time_step = sys.time_step;
        sectors = sys.sector_number;
        length = sys.thickness;
        paths = sys.parallel_paths;
        current = sys.target_current;
        resistance = sys.winding_resistance;
    }
    // Phase k's voltage between steps j - 1 and j (the linkages carry the
    // length already).
    double emf(std::size_t j, int k) const
    {
        return (psi[j][static_cast<std::size_t>(k)] - psi[j - 1][static_cast<std::size_t>(k)]) /
               time_step * sectors / paths;
    }
};

// The host's record; the field records the query appends are its own.
struct HostRecord : host_results::HostTables {
    HostRecord() = default;
    ~HostRecord()
    {
        for (KOR::IMotorAppResults::FieldChain* chain :
             {&record.vector_potential, &record.flux_density})
            for (KOR::FieldQuantityValue* f = chain->first; f;) {
                auto* next = static_cast<KOR::FieldQuantityValue*>(f->reserved);
                delete f;
                f = next;
            }
    }
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
};

TEST(MotorAppRuns, QueriesOfASolvedMachineMatchItsStepsAndFluxLinkages)
{
    const SolvedMachine run;
    ASSERT_EQ(run.psi.size(), kSteps + 1u);
    ASSERT_EQ(run.torque.size(), kSteps + 1u);
    const int n = kSteps + 1;

    double coefficients[3] = {0.0, 1e-3, 0.0}; // k_h, k_c, k_e
    CFem2dRunWrapper global(0, 1, false);
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        status = global.Get_GlobalQuantities_MotorApp(run.base.c_str(), "ms", nullptr, nullptr,
                                                      nullptr, nullptr, coefficients);
    } catch (const yExceptionBase& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.message;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    double mean = 0.0;
    for (double T : run.torque)
        mean += T * run.sectors * run.length / n;
    // The saved fields carry 9 digits; the torque is re-evaluated from them.
    EXPECT_NEAR(global.torque, mean, 1e-6 * std::fabs(run.torque[0]) + 1e-12);
    EXPECT_DOUBLE_EQ(global.motor_copper_loss, 3.0 * run.current * run.current * run.resistance);
    EXPECT_NE(out.find("averaeg torque: "), std::string::npos);
    EXPECT_NE(out.find("fundamental voltage: "), std::string::npos);

    CFem2dRunWrapper fields(0, 1, false);
    HostRecord host;
    KOR::IMotorAppResults* results = &host.record;
    testing::internal::CaptureStdout();
    ASSERT_EQ(fields.GetFieldMotorApp(run.base.c_str(), "ms", nullptr, nullptr, nullptr, nullptr,
                                      coefficients, results),
              0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(host.torque.n_item(), n);
    ASSERT_EQ(host.core.n_item(), n);
    ASSERT_EQ(host.current.n_item(), n);
    ASSERT_EQ(host.back_emf.n_item(), n - 1);
    EXPECT_EQ(host.record.vector_potential.count, n);
    EXPECT_EQ(host.record.flux_density.count, n);
    std::vector<double> emf_a;
    double core = 0.0, largest_emf = 0.0;
    for (std::size_t j = 1; j < run.psi.size(); ++j)
        for (int k = 0; k < 3; ++k)
            largest_emf = std::max(largest_emf, std::fabs(run.emf(j, k)));
    ASSERT_GT(largest_emf, 0.0);
    for (int i = 0; i < n; ++i) {
        const auto r = static_cast<short>(i);
        EXPECT_NEAR(host.torque.y_value(0, r),
                    run.torque[static_cast<std::size_t>(i)] * run.sectors * run.length,
                    1e-6 * std::fabs(run.torque[0]) + 1e-12)
            << "step " << i;
        if (i > n / 2)
            core += host.core.y_value(0, r) * 2.0 / n;
        if (i == 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const double expected = run.emf(static_cast<std::size_t>(i), k);
            // The saved fields carry 9 digits; differences of linkages lose
            // about two more.
            EXPECT_NEAR(host.back_emf.y_value(k, static_cast<short>(i - 1)), expected,
                        1e-6 * largest_emf)
                << "step " << i << " phase " << k;
        }
        emf_a.push_back(host.back_emf.y_value(0, static_cast<short>(i - 1)));
    }
    // The averages run over the samples after the middle one (3 and 4 of 5).
    EXPECT_NEAR(global.motor_core_loss, core, 1e-9 * std::fabs(core) + 1e-15);
    EXPECT_NEAR(global.fundamental_voltage, planix_detail::fundamental_amplitude(emf_a),
                1e-9 * global.fundamental_voltage);
    EXPECT_GT(global.fundamental_voltage, 0.0);
    EXPECT_LT(std::fabs(emf_a.front()), 1e-6 * largest_emf) << "A's go and return belts cancel";
}

} // namespace
