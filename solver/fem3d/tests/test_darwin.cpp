// The Darwin driver's refusals before anything is solved: another problem
// type, a frequency not above 0 and a moving domain (the model has no
// velocity term; the solution map would have no values to write).
#include "assembly_fixture.h"

#include "Fem3d_Sys.h"
#include "fem3d_Darwin.h"
#include "fem3d_Domain.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Refusal {
    const char* what;
    int problem_type;
    double frequency;
    bool moving;
    int type, code;
    const char* text;
};

TEST(Darwin, RefusesWhatItCannotSolveBeforeSolving)
{
    const Refusal cases[] = {
        {"another problem type", 3, 50.0, false, 4, 1050009, "Darwin problem solver: problem definition incompatible"},
        {"no frequency", 18, 0.0, false, 10, 4, "the frequency 0 Hz is not above 0"},
        {"a moving domain", 18, 50.0, true, 10, 4, "domain rotor moves with its Lorentz velocity"},
    };
    for (const Refusal& c : cases) {
        voluna_test::BoxProblem p(1, 1.0, 0.01, c.problem_type);
        fem3d_Domain& d = p.add_domain(1);
        d.set_name("rotor");
        p.sys.frequency = c.frequency;
        if (c.moving) {
            p.sys.lorenz_gauge = true;
            d.set_lorenz();
        }
        fem3d_Darwin darwin;
        testing::internal::CaptureStdout();
        try {
            darwin.fem3d_darwin(&p.sys, p.mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type) << c.what;
            EXPECT_EQ(e.code, c.code) << c.what;
            EXPECT_NE(e.message.find(c.text), std::string::npos) << c.what << ": " << e.message;
        }
    }
}

} // namespace
