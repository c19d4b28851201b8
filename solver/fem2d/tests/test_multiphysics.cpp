// The multiphysics driver's rules that need no solve: which kinds run a
// chain, the refusals, and the motor chain's progress calls before its
// magnetostatic stage (here on an empty mesh, which it refuses). The chains' physics is checked end
// to end through runnex (tests/physics/test_runnex_multiphysics.cpp).
#include "fem2d_MultiPhysics.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Coupling.h"
#include "support/progress_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A coupling of two bare sub-problems of the given types on an empty mesh.
struct Coupled {
    Fem2d_Mesh mesh;
    fem2d_Coupling coupling{&mesh};
    Coupled(int first_type, int second_type, int kind)
    {
        for (int type : {first_type, second_type}) {
            auto* part = new Fem2d_Sys(2, "case");
            part->problem_type = type;
            coupling.parts.push_back(part);
        }
        coupling.kind = kind;
    }
};

std::string printed(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(MultiPhysics, KindsOtherThanThermalAndMechanicalRunNothing)
{
    for (int kind : {-1, 0, 1, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        // Types that would run stages under kind 2 or 4.
        Coupled c(3, 11, kind);
        fem2d_MultiPhysics driver;
        int status = -1;
        const std::string out = printed([&] { status = driver.fem2d_multi_physics(&c.coupling); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(driver.coupling, &c.coupling);
        EXPECT_FALSE(c.coupling.parts[0]->coupled);
        EXPECT_FALSE(c.coupling.parts[1]->coupled);
    }
}

TEST(MultiPhysics, StagesOfOtherTypesAreSkipped)
{
    // Neither chain has a stage for an electrostatic field or a wave problem.
    for (int kind : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        Coupled c(0, 7, kind);
        fem2d_MultiPhysics driver;
        EXPECT_EQ(printed([&] { driver.fem2d_multi_physics(&c.coupling); }), "");
    }
}

TEST(MultiPhysics, ACouplingWithoutTwoSubProblemsIsRefused)
{
    Fem2d_Mesh mesh;
    fem2d_Coupling lone(&mesh);
    lone.kind = 2;
    lone.parts.push_back(new Fem2d_Sys(2, "case"));
    fem2d_MultiPhysics driver;
    for (fem2d_Coupling* c : {static_cast<fem2d_Coupling*>(nullptr), &lone}) {
        try {
            driver.fem2d_multi_physics(c);
            ADD_FAILURE() << "ran without a coupling of two sub-problems";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 22);
        }
    }
}

TEST(MultiPhysics, MotorChainReportsItsStageBeforeTheOptimisation)
{
    Coupled c(2, 11, 2);
    progress_fixtures::NoContext context;
    progress_fixtures::Progress progress;
    Fem2d_Sys& field = *c.coupling.parts[0];
    field.progress = &progress;
    field.context = &context;
    field.formulation = 1;
    fem2d_MultiPhysics driver;
    double results[7] = {-1, -1, -1, -1, -1, -1, -1};
    std::string out;
    try {
        out = printed([&] {
            driver.magnetothermal_solver_motorApp(&c.coupling, results[0], results[1], results[2],
                                                  results[3], results[4], results[5], results[6]);
        });
        ADD_FAILURE() << "the motor optimisation reported a result without a mesh";
    } catch (const yException2D& e) {
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("no mesh"), std::string::npos) << e.message;
    }
    EXPECT_EQ(out, "\n ------------- calculate magnetostatic field ------------- \n");
    EXPECT_EQ(progress.positions, std::vector<int>{5});
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0],
              "\n ------------- calculate magnetostatic field ------------- \n");
    EXPECT_EQ(field.formulation, 0);
    EXPECT_TRUE(field.shares_model);
    for (double r : results)
        EXPECT_EQ(r, -1.0) << "no result is written before the stage ran";
}
