// The transient heat formulation as the sub-problem of a multiphysics
// chain: one step per call from the temperatures the chain leaves on the
// mesh points, against the stand-alone backward-Euler run of the same slab
// (a face held at 400 K, the other cooled by convection into 300 K).
#include "box_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "formulations/detail/multiphysics_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 5;
constexpr double kInitial = 300.0;

// A 100 mm slab of 10 bricks, dt = 20 s, kSteps steps from 300 K.
struct SlabProblem {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;

    SlabProblem()
    {
        voluna_test::write_bar_prbmsh(base + ".prbmsh", 10, 1, 1, 100.0, 10.0, 10.0);
        std::ofstream(base + ".json") << R"({"title": "slab", "Unit": "mm", "ProblemType": "hct", "TimeDependent": true,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000}]},
  "hct": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"},
      "time": {"apply": true, "dt": 20, "steps": )" +
                                               std::to_string(kSteps) + R"(, "initial value": 300}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "hot", "v_type": "scalar const", "value": 400}},
      {"Mixed": {"geo_type": "p", "geo_id": 2, "name": "cooled", "v_type": "scalar const", "Mix:Neumann": 50, "Mix:Dirichlet": 300}}]},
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

} // namespace

// Step k of the chain (k = 1 .. N) takes the stand-alone run's step k,
// within 1e-10 K, into the points' array and the record it was handed;
// step 0 (the points' array at the initial temperature) leaves that field
// in its record, takes no step and leaves the array alone. Each handed
// record becomes the list's tail and no labels are made.
TEST(HeatCoupledStep, EachCallTakesTheStandAloneStep)
{
    SlabProblem plain;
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

    SlabProblem chain;
    chain.sys().is_coupled = true;
    std::vector<double> carried(static_cast<std::size_t>(chain.span()), kInitial);
    chain.mesh().points->coupling_value = carried.data();
    const int combinations = chain.sys().solution_list->n_combinations;
    fem3d_HeatConductionTransient heat;
    // The chain's records carry their vectors, the first one too.
    fem3d_Solution* record = chain.sys().solution_list->head;
    record->solution_vector_allocation(&chain.mesh(), chain.sys().problem_type);
    for (int k = 0; k <= kSteps; ++k) {
        SCOPED_TRACE(k);
        if (k > 0) {
            auto* next = new fem3d_Solution;
            next->set_id(k);
            next->solution_vector_allocation(&chain.mesh(), chain.sys().problem_type);
            record->next = next;
            record = next;
        }
        const std::vector<double> before = carried;
        StepIndex index(k);
        heat.set_solution(record);
        testing::internal::CaptureStdout();
        EXPECT_EQ(heat.fem3d_transient_heat(&chain.sys(), &chain.mesh()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(chain.sys().solution_list->tail, record);
        const std::vector<double> got = values(chain, record);
        ASSERT_EQ(got.size(), expected[k].size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[k][i], 1e-10) << "point " << i;
        int i = 0;
        for (const fem3d_Point* p = chain.mesh().points->head; p; p = p->next, ++i)
            if (p->dof_no[0] >= 0)
                EXPECT_NEAR(carried[p->id], k == 0 ? before[p->id] : expected[k][i], 1e-10) << "point " << i;
    }
    EXPECT_EQ(chain.sys().solution_list->n_combinations, combinations);
    chain.mesh().points->coupling_value = nullptr;
    chain.sys().is_coupled = false; // a coupled system leaves its materials to the chain
}

