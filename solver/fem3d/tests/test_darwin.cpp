// The Darwin driver's refusals before anything is solved: another problem
// type, a frequency not above 0 and a moving domain (the model has no
// velocity term; the solution map would have no values to write); and at
// 50 Hz, where the displacement current is some 1e-16 of the conduction
// current, its field of a copper bar in air is the eddy-current solve's.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Darwin.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A copper bar (2 x 2 cells of a 6^3 box of 100 mm) from wall to wall
// along z, carrying 1 A/mm^2, in air; n x A = 0 on the six walls.
std::string bar_json(const char* code)
{
    std::ostringstream s;
    s << R"({"title": "bar", "Unit": "mm", "ProblemType": ")" << code << R"(", "Frequency": 50,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "bar", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": 5.8e7}]},
  ")" << code << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)";
    for (int wall = 1; wall <= 6; ++wall)
        s << (wall > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << wall
          << R"(, "name": "MagVecP_A)" << wall << R"(", "v_type": "scalar const", "value": 0.0}})";
    s << R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": [0, 0, 1e6],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
    return s.str();
}

constexpr int kCells = 6;

struct BarRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    explicit BarRun(const char* code)
    {
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", kCells, 100.0, [](int i, int j, int) {
            const auto inside = [](int c) { return c == kCells / 2 - 1 || c == kCells / 2; };
            return inside(i) && inside(j) ? 2 : 1;
        });
        std::ofstream(base + ".json") << bar_json(code);
        testing::internal::CaptureStdout();
        status = wrapper.runFem3d(base.c_str(), code, nullptr, nullptr, nullptr, -1);
        printed = testing::internal::GetCapturedStdout();
    }

    // The complex edge values of the primal solution file (0 on the
    // Dirichlet edges it leaves out).
    void edge_values_from_file(std::vector<double>& re, std::vector<double>& im) const
    {
        re.assign(static_cast<std::size_t>(wrapper.mesh->edges->count), 0.0);
        im = re;
        std::ifstream in(base + "_primal_solution");
        std::string line;
        while (std::getline(in, line) && line.rfind("EdgeSolution1", 0) != 0) {
        }
        while (std::getline(in, line) && !line.empty() && !std::isalpha(static_cast<unsigned char>(line[0]))) {
            std::istringstream words(line);
            int id;
            double a, b;
            while (words >> id >> a >> b) {
                re.at(static_cast<std::size_t>(id)) = a;
                im.at(static_cast<std::size_t>(id)) = b;
            }
        }
    }

    // B (T) at every element's centre, three components each.
    std::vector<std::complex<double>> flux_density(const double* re, const double* im) const
    {
        std::vector<std::complex<double>> b;
        const double s = wrapper.mesh->scaling_factor;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            double r[3], i[3];
            el->tetra->curl_field(r, 0.25, 0.25, 0.25, const_cast<double*>(re), nullptr);
            el->tetra->curl_field(i, 0.25, 0.25, 0.25, const_cast<double*>(im), nullptr);
            for (int c = 0; c < 3; ++c)
                b.emplace_back(r[c] / (s * s), i[c] / (s * s));
        }
        return b;
    }
};

// The Darwin solution file against the eddy-current solve, in the bar and
// in the air alike: within 1e-3 of the peak |B| (5e-6 measured, the six
// digits of the file). The run releases its solution arrays: the mesh's
// lists no longer point at them (they read freed memory before, which gave
// fields of hundreds of tesla in the air).
TEST(Darwin, LowFrequencyFieldIsTheEddyCurrentSolution)
{
    BarRun qms("qms");
    ASSERT_EQ(qms.status, 0) << qms.printed;
    BarRun darwin("*darwin");
    ASSERT_EQ(darwin.status, 0) << darwin.printed;
    EXPECT_EQ(darwin.wrapper.mesh->edges->solution, nullptr);
    EXPECT_EQ(darwin.wrapper.mesh->edges->solution2, nullptr);
    const fem3d_EdgeList* edges = qms.wrapper.mesh->edges;
    const auto expected = qms.flux_density(edges->solution, edges->solution2);
    std::vector<double> re, im;
    darwin.edge_values_from_file(re, im);
    const auto found = darwin.flux_density(re.data(), im.data());
    ASSERT_EQ(found.size(), expected.size());
    double peak = 0.0;
    for (const auto& b : expected)
        peak = std::max(peak, std::abs(b));
    EXPECT_GT(peak, 1e-3); // the bar's own field, some 9 mT at its surface
    double worst[2] = {0.0, 0.0}; // air, bar
    std::size_t k = 0;
    for (fem3d_Element* el = qms.wrapper.mesh->elements->head; el; el = el->next)
        for (int c = 0; c < 3; ++c, ++k) {
            double& w = worst[el->domain_id == 2 ? 1 : 0];
            w = std::max(w, std::abs(found[k] - expected[k]) / peak);
        }
    EXPECT_LT(worst[0], 1e-3) << "air";
    EXPECT_LT(worst[1], 1e-3) << "bar";
}

} // namespace
