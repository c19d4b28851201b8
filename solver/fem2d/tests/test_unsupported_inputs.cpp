// Inputs that the chosen steps cannot take, run through the run wrapper
// from problem files: each is refused with yException2D (2, 2) naming what
// causes it, before anything is solved or written. The model is a strip of
// a conductor (domain 1) under a core (domain 2) whose material is on a
// B-H curve, H = H0 or A = A0 on the top and 0 on the bottom.
#include "support/ms_problem_files.h"

#include "CFem2dRunWrapper.h"
#include "yException2D.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

constexpr int kInterface = 7; // the panel between the rows

// 2 x 2 cells of 1 mm; the lower row is the conductor, the tops of its
// cells (the upper triangles' third edges) form the interface panel.
ms_files::Mesh strip()
{
    ms_files::Mesh m =
        ms_files::rectangle(2, 2, 2.0, 2.0, [](double, double y) { return y < 1.0 ? 1 : 2; });
    m.triangles[1].ref[2] = kInterface;
    m.triangles[3].ref[2] = kInterface;
    return m;
}

struct Problem {
    const char* code;    // "qmst" or "ms"
    bool dual = false;   // the h-oriented (in-plane current) formulation
    bool lorenz = false; // the conductor moves with a velocity term
    bool mortar = false; // an interface between the rows, the conductor its moving side
    bool launcher = false;
    bool circuit = false; // the conductor in a voltage-driven circuit
};

std::string problem_json(const Problem& p)
{
    std::string motion;
    if (p.lorenz || p.mortar)
        motion = std::string(R"(
  "Motion": {"num": 1, "items": [
    {"id": 3, "name": "conductor", "type": "translation", "num_mov_domains": 1, "mov_domains": [1],
     "translation": {"step": 0.5, "direction": [1, 0, 0]})") +
                 (p.lorenz ? R"(, "lorenz": {"translation": true, "velocity": [1.0, 0.0]})" : "") +
                 "}]},";
    std::string conditions = R"(
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 1e-3}})";
    int n_conditions = 2;
    if (p.mortar) {
        conditions += R"(,
      {"mortar": {"name": "gap", "master": )" +
                      std::to_string(kInterface) + R"(, "motion": 3}})";
        ++n_conditions;
    }
    const std::string formulation =
        p.dual ? R"({"type": "dual", "inplaneE": true})" : R"({"type": "primal"})";
    const std::string circuits =
        p.circuit ? ",\n    " +
                        ms_files::circuits_json({{"coil", 1.0, 1e-3, 1.0, 0.0, 50.0, 0.0, {1}, {}}})
                  : "";
    return std::string(R"({"title": "strip", "version": "v1.1", "Unit": "m",)") +
           (p.launcher ? R"( "launcher": {},)" : "") + R"(
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "conductor", "materialID": 1, "is_force": true, "is_eddycurrent": true},
    {"id": 2, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
    {"name": "M19", "id": 2, "mu_r": {"bh_curve": {"num": 3, "H": [0, 1000, 1e6], "B": [0, 1.0, 2.0]}}}]},)" +
           motion + R"(
  "ProblemType": ")" +
           p.code + R"(",
  ")" + p.code +
           R"(": {
    "Problem Description": {"Formulation": )" +
           formulation +
           R"(, "Solver": {"type": "direct", "time": {"apply": true, "dt": 1e-3, "steps": 2}}},
    "Boundary Condition": {"num": )" +
           std::to_string(n_conditions) + R"(, "items": [)" + conditions + R"(]})" + circuits + R"(
  }
}
)";
}

std::set<std::string> files_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(UnsupportedInputs, NonlinearMaterialsAndVelocityTermsTheStepsCannotTakeAreRefused)
{
    struct Case {
        const char* name;
        Problem problem;
        const char* says;
    };
    const Case cases[] = {
        {"e-oriented steps with a velocity term",
         {"qmst", false, true},
         "Magneto Dynamic Transient solver: the velocity term of a moving conductor enters the "
         "linear steps only; "
         "domain 2 has the nonlinear material \"M19\""},
        {"h-oriented steps",
         {"qmst", true},
         "Magneto Dynamic Transient solver: the h-oriented steps are linear; domain 2 has the "
         "nonlinear material "
         "\"M19\""},
        {"dual mortar steps",
         {"qmst", true, false, true},
         "Magneto Dynamic Transient solver: the dual mortar steps are linear; domain 2 has the "
         "nonlinear material "
         "\"M19\""},
        {"launcher steps on a mortar interface",
         {"qmst", true, false, true, true},
         "Magneto Dynamic Transient solver: the h-oriented steps are linear; domain 2 has the "
         "nonlinear material "
         "\"M19\""},
        {"field-circuit steps with a velocity term",
         {"ms", false, true, false, false, true},
         "Field-circuit solver: the coupled steps take a symmetric field block without a velocity "
         "term; domain 1 "
         "moves with the velocity of motion 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        ms_files::write_prbmsh((folder.path() / "Kor.prbmsh").string(), strip());
        ms_files::write_text((folder.path() / "Kor.json").string(), problem_json(c.problem));
        const std::set<std::string> before = files_in(folder.path());
        const std::string base = (folder.path() / "Kor").string();
        CFem2dRunWrapper wrapper(0, 1, false);
        std::string output;
        {
            ombrelix_test::WorkingFolder here(folder.path());
            testing::internal::CaptureStdout();
            try {
                const int status =
                    wrapper.runFem2d(base.c_str(), c.problem.code, nullptr, nullptr, nullptr);
                ADD_FAILURE() << "no refusal, status " << status;
            } catch (const yException2D& e) {
                EXPECT_EQ(e.type, 2);
                EXPECT_EQ(e.code, 2);
                EXPECT_EQ(e.message, c.says);
            }
            output = testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(files_in(folder.path()), before) << output;
        EXPECT_EQ(output.find("time="), std::string::npos) << output;
        EXPECT_EQ(output.find("iteration"), std::string::npos) << output;
    }
}
