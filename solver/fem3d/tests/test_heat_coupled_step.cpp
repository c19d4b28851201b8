// The transient heat formulation as the sub-problem of a multiphysics
// chain: one step per call from the temperatures the chain leaves on the
// mesh points, against the stand-alone backward-Euler run of the same slab
// (a face held at 400 K, the other cooled by convection into 300 K, or
// radiating too). Under mpirun the chain's steps every rank assembles,
// heated by the elements' losses, give rank 0's.
#include "box_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "formulations/steps/multiphysics_steps.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 5;
constexpr double kInitial = 300.0;
constexpr const char* kCooled =
    R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "cooled", "v_type": "scalar const",
    "Mix:Neumann": 50, "Mix:Dirichlet": 300}})";
// Cooled and radiating (emissivity 0.8 into 300 K) at the same end, so the
// radiation's passes matter at every step.
constexpr const char* kRadiating = R"({"Mixed": {"geo_type": "p", "geo_id": 2, "name": "cooled",
    "v_type": "scalar const", "Mix:Neumann": 50, "Mix:Dirichlet": 300}}, {"Radiation": {"geo_type": "p",
    "geo_id": 2, "name": "r", "v_type": "scalar const", "Radiation:Neumann": 0.8, "Radiation:Dirichlet": 300}})";

// A 100 mm slab of 10 bricks, dt = 20 s, kSteps steps from 300 K; held at
// 400 K on x = 0, the far end's conditions those given.
struct SlabProblem {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;

    explicit SlabProblem(const char* end = kCooled, int n_conditions = 2)
    {
        voluna_test::write_bar_prbmsh(base + ".prbmsh", 10, 1, 1, 100.0, 10.0, 10.0);
        std::ofstream(base + ".json")
            << R"({"title": "slab", "Unit": "mm", "ProblemType": "hct", "TimeDependent": true,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000}]},
  "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "time": {"apply": true, "dt": 20, "steps": )" +
                   std::to_string(kSteps) + R"(, "initial value": 300}}},
    "Boundary Condition": {"num": )" +
                   std::to_string(n_conditions) + R"(, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "hot", "v_type": "scalar const", "value": 400}}, )" +
                   end + R"(]},
    "Source": {"num": 0, "items": []}}})";
        testing::internal::CaptureStdout();
        const int read = wrapper.init(base.c_str(), "hct", nullptr, nullptr, nullptr, -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(read, 0);
    }
    Fem3d_Sys& sys() { return *wrapper.system; }
    Fem3d_Mesh& mesh() { return *wrapper.mesh; }
    int span()
    {
        int n = 0;
        for (const fem3d_Point* p = mesh().points->head; p; p = p->next)
            n = std::max(n, p->id + 1);
        return n;
    }
};

// The nodal values of a record by point id.
std::vector<double> values(SlabProblem& s, const fem3d_Solution* r)
{
    std::vector<double> v;
    for (const fem3d_Point* p = s.mesh().points->head; p; p = p->next)
        v.push_back(r->nodal[p->id]);
    return v;
}

struct StepIndex {
    explicit StepIndex(int k) { voluna::detail::set_multiphysics_step_index(k); }
    ~StepIndex() { voluna::detail::set_multiphysics_step_index(0); }
};

// The chain's calls k = 0 .. kSteps on s, each into a record of its own:
// per call the record's values and the points' carried array (by point
// id), and the calls' output. losses: every element's loss density
// (W/m^3) heating the steps.
struct ChainRun {
    std::vector<std::vector<double>> records, carried;
    std::vector<double> lossless; // the last record of the same chain without losses
    std::vector<int> status;
    std::string out;
};

ChainRun run_chain(SlabProblem& chain, double losses = 0.0)
{
    ChainRun run;
    chain.sys().is_coupled = true;
    std::vector<double> carried(static_cast<std::size_t>(chain.span()), kInitial);
    chain.mesh().points->coupling_value = carried.data();
    for (fem3d_Element* el = chain.mesh().elements->head; el; el = el->next)
        el->energy = losses;
    fem3d_HeatConductionTransient heat;
    // The chain's records carry their vectors, the first one too.
    fem3d_Solution* record = chain.sys().solution_list->head;
    record->solution_vector_allocation(&chain.mesh(), chain.sys().problem_type);
    for (int k = 0; k <= kSteps; ++k) {
        if (k > 0) {
            auto* next = new fem3d_Solution;
            next->set_id(k);
            next->solution_vector_allocation(&chain.mesh(), chain.sys().problem_type);
            record->next = next;
            record = next;
        }
        StepIndex index(k);
        heat.set_solution(record);
        testing::internal::CaptureStdout();
        run.status.push_back(heat.fem3d_transient_heat(&chain.sys(), &chain.mesh()));
        run.out += testing::internal::GetCapturedStdout();
        EXPECT_EQ(chain.sys().solution_list->tail, record);
        run.records.push_back(values(chain, record));
        run.carried.push_back(carried);
    }
    chain.mesh().points->coupling_value = nullptr;
    chain.sys().is_coupled = false; // a coupled system leaves its materials to the chain
    return run;
}

} // namespace

// Step k of the chain (k = 1 .. N) takes the stand-alone run's step k,
// within 1e-10 K, into the points' array and the record it was handed;
// step 0 (the points' array at the initial temperature) leaves that field
// in its record, takes no step and leaves the array alone. Each handed
// record becomes the list's tail and no labels are made. A radiating end
// takes the stand-alone steps' radiation passes too (the chain's step
// solved without them once).
TEST(HeatCoupledStep, EachCallTakesTheStandAloneStep)
{
    const struct {
        const char* name;
        const char* end;
        int n_conditions;
    } cases[] = {{"cooled", kCooled, 2}, {"cooled and radiating", kRadiating, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlabProblem plain(c.end, c.n_conditions);
        {
            fem3d_HeatConductionTransient heat;
            testing::internal::CaptureStdout();
            EXPECT_EQ(heat.fem3d_transient_heat(&plain.sys(), &plain.mesh()), 0);
            testing::internal::GetCapturedStdout();
        }
        std::vector<std::vector<double>> expected;
        for (const fem3d_Solution* r = plain.sys().solution_list->head; r; r = r->next)
            expected.push_back(values(plain, r));
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kSteps + 1));
        ASSERT_GT(expected.back()[5], expected.front()[5] + 1.0); // the slab has warmed

        SlabProblem chain(c.end, c.n_conditions);
        const int combinations = chain.sys().solution_list->n_combinations;
        const ChainRun run = run_chain(chain);
        EXPECT_EQ(chain.sys().solution_list->n_combinations, combinations);
        for (int k = 0; k <= kSteps; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(run.status[k], 0) << run.out;
            const std::vector<double>& got = run.records[k];
            ASSERT_EQ(got.size(), expected[k].size());
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], expected[k][i], 1e-10) << "point " << i;
            int i = 0;
            for (const fem3d_Point* p = chain.mesh().points->head; p; p = p->next, ++i)
                if (p->dof_no[0] >= 0) {
                    EXPECT_NEAR(run.carried[k][p->id], k == 0 ? kInitial : expected[k][i], 1e-10)
                        << "point " << i;
                }
        }
    }
}

// The chain's steps under mpirun: every rank assembles its tetrahedra,
// heated by their loss densities, cooled and radiating at the end; every
// call's record and carried temperatures agree with rank 0's road to
// 1e-10. Run under mpirun by CTest.
TEST(DistributedSolves, CoupledHeatStepsOfEveryRankGiveRankZerosAnswer)
{
    constexpr double kLosses = 1e7; // W/m^3
    const struct {
        const char* name;
        const char* end;
        int n_conditions;
    } cases[] = {{"cooled, heated by losses", kCooled, 2}, {"radiating too", kRadiating, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRun spread, alone;
        const auto run = [&] {
            SlabProblem chain(c.end, c.n_conditions);
            ChainRun heated = run_chain(chain, kLosses);
            SlabProblem plain(c.end, c.n_conditions);
            heated.lossless = run_chain(plain).records.back();
            return heated;
        };
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.records.size(), alone.records.size());
        for (std::size_t k = 0; k < spread.records.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(spread.status[k], 0) << spread.out;
            EXPECT_EQ(alone.status[k], 0) << alone.out;
            EXPECT_LT(test_support::relative_difference(spread.records[k], alone.records[k]),
                      1e-10);
            EXPECT_LT(test_support::relative_difference(spread.carried[k], alone.carried[k]),
                      1e-10);
        }
        // The losses heat the slab: its far end gains nearly q t / (rho Cp).
        const double gain = kLosses * kSteps * 20.0 / 1e6;
        double most = 0.0;
        for (std::size_t i = 0; i < spread.lossless.size(); ++i)
            most = std::max(most, spread.records.back()[i] - spread.lossless[i]);
        EXPECT_GT(most, 0.5 * gain);
        EXPECT_LT(most, gain * (1.0 + 1e-9));
    }
}
