// The h-oriented time-harmonic eddy currents of a ring of rectangular
// section (1 <= r <= 2 m, 1 m high, 1 S/m) in a shell of air, driven by a
// 1 A "Current" source through its cross-section. Far below the frequency
// where the skin depth reaches the section, the ring carries its direct
// current: the dissipated power is I^2 R with R = 2 pi / (sigma h ln(b/a)),
// which the field-strength form bounds from above. A wire whose terminals
// sit on the boundary has no cut to hold its current and is refused.
#include "cylinder_mesh.h"
#include "ring_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Tetra.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::string ring_json(const char* formulation, double frequency)
{
    std::string bc;
    for (int side = 1; side <= 4; ++side)
        bc += std::string(side > 1 ? ",\n" : "") +
              R"(      {"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
              R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    return std::string(R"({"title": "ring", "Unit": "m", "ProblemType": "qms", "Frequency": )") +
           std::to_string(frequency) + R"(,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "qms": {"Problem Description": {"Formulation": ")" +
           formulation + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 4, "items": [
)" + bc + R"(]},
    "Source": {"num": 1, "items": [{"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

struct RingRun {
    int status = -1;
    std::string printed;
    double loss = 0.0;     // W, time average of the total field's sigma^-1 |curl H|^2
    double presolve = 0.0; // W, the steady-current pre-solve's printed losses
};

RingRun run_ring(const char* formulation, double frequency)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, 2, 24, 2, false,
                                   500.0);
    std::ofstream(base + ".json") << ring_json(formulation, frequency);
    RingRun r;
    CFem3dRunWrapper wrapper;
    testing::internal::CaptureStdout();
    try {
        r.status = wrapper.runFem3d(base.c_str(), "qms", nullptr, nullptr, nullptr, -1);
    } catch (const yException3D& e) {
        std::printf("exception (%d, %d): %s\n", e.type, e.code, e.message.c_str());
    }
    r.printed = testing::internal::GetCapturedStdout();
    const std::string key = " carbon: losses = ";
    for (std::size_t at = r.printed.find(key); at != std::string::npos;
         at = r.printed.find(key, at + 1))
        r.presolve += std::stod(r.printed.substr(at + key.size()));
    if (wrapper.mesh == nullptr)
        return r;
    // The dual file's edge values beside the impressed (source) field.
    const fem3d_EdgeList* edges = wrapper.mesh->edges;
    std::vector<double> re(edges->solution, edges->solution + edges->count),
        im(edges->solution2, edges->solution2 + edges->count);
    for (int i = 0; i < edges->count; ++i)
        re[static_cast<std::size_t>(i)] += edges->source ? edges->source[i] : 0.0;
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        if (el->domain == nullptr || !el->domain->is_conductor())
            continue;
        double a[3], b[3];
        el->tetra->curl_field(a, 0.25, 0.25, 0.25, re.data(), nullptr);
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, im.data(), nullptr);
        r.loss +=
            0.5 * el->volume *
            (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    }
    return r;
}

} // namespace

// The ring carries its 1 A: the solved total dissipates the direct
// current's power (the pre-solve's, within 1e-6), above and within 2 % of
// the closed form; its cut is held at the source's current. Free, the cut
// took -1 A and the total dissipated 3e-29 W. "both" solves the same
// h-oriented field after its e-oriented one.
TEST(EddyCurrentRingHOriented, OneAmpereRingCarriesItsCurrent)
{
    const double I = 1.0, sigma = 1.0, a = 1.0, b = 2.0, h = 1.0;
    const double R = 2.0 * std::numbers::pi / (sigma * h * std::log(b / a));
    const double exact = 0.5 * I * I * R; // time average of a peak 1 A
    for (const char* formulation : {"dual", "both"}) {
        SCOPED_TRACE(formulation);
        const RingRun r = run_ring(formulation, 1e-3);
        ASSERT_EQ(r.status, 0) << r.printed;
        // "both" names no result file of its own (the formulation label).
        if (std::string(formulation) == "dual") {
            EXPECT_EQ(r.printed.find("Error: "), std::string::npos);
        }
        double held = 0.0;
        const std::string carries = " carries ";
        for (std::size_t at = r.printed.find(carries); at != std::string::npos;
             at = r.printed.find(carries, at + 1))
            held = std::max(held, std::fabs(std::stod(r.printed.substr(at + carries.size()))));
        EXPECT_NEAR(held, I, 1e-9) << r.printed;
        ASSERT_GT(r.presolve, 0.0);
        EXPECT_NEAR(r.loss, r.presolve, 1e-6 * r.presolve);
        EXPECT_GE(r.loss, exact);
        EXPECT_NEAR(r.loss, exact, 0.02 * exact);
    }
}

// A straight wire (12-sided, radius 1 m, 1 m long) whose current enters
// through its end z = 0 and leaves through z = 1 m: no cut crosses its
// terminal, so the h-oriented form cannot hold the current (it solved a
// total of 4.5e-4 W for the 0.167 W of 1 A) and refuses by name, as it
// still does the h-oriented extraction.
TEST(EddyCurrentRingHOriented, RefusesACurrentThatNoCutCarries)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / 12);
    voluna_test::write_cylinder_prbmsh(
        base + ".prbmsh", {0.0, 500.0, 1000.0}, phi, {0.0, 500.0, 1000.0},
        [](int, int, int) { return 1; }, [](int, int, int, int) { return 0; });
    std::ofstream(base + ".json")
        << R"({"title": "wire", "Unit": "m", "ProblemType": "qms", "Frequency": 0.001,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": 1.0}]},
  "qms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "w",
      "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"Current": {"name": "i", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 2, "dom_id": 1, "num_turns": 1}}]}}})";
    CFem3dRunWrapper wrapper;
    testing::internal::CaptureStdout();
    try {
        wrapper.runFem3d(base.c_str(), "qms", nullptr, nullptr, nullptr, -1);
        const std::string printed = testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "no exception: "
                      << printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
    } catch (const yException3D& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("whose panel no cut crosses"), std::string::npos) << e.message;
    }
}
