// The coupled problems: the reader's coupling record (one system per
// analysis on the one mesh, shared materials, one out_ref, the prestressed
// modal pair ordered elasticity first), its refusals, and the driver's
// refusals of analyses its chain cannot take, each naming the sub-problem.
#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "box_mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Coupling.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "formulations/steps/multiphysics_steps.h"
#include "null_progress.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Returns a copy of the yException3D that f throws, so its fields can be checked after the call.
// Other exception types pass through to googletest.
template <class F> yException3D thrown(F f)
{
    try {
        f();
    } catch (const yException3D& e) {
        return e;
    }
    ADD_FAILURE() << "no yException3D";
    return yException3D(0, 0, "none");
}

// The problem section of one analysis. With time on, it adds 2 steps of 1.0 from an initial value
// of 300, which the reader counts as 3 time points.
json analysis(const char* formulation = "primal", bool time = false)
{
    json solver = {{"type", "direct"}};
    if (time)
        solver["time"] = {{"apply", true}, {"dt", 1.0}, {"steps", 2}, {"initial value", 300}};
    return {{"Problem Description", {{"Formulation", formulation}, {"Solver", solver}}}};
}

// A constant scalar condition on one side of the box, with the side's number as the panel id. The
// name is what the electro-thermal chain needs to treat a side as an electrode.
json dirichlet(int side, const char* name, double value)
{
    return {{"Dirichlet",
             {{"geo_type", "p"},
              {"geo_id", side},
              {"name", name},
              {"v_type", "scalar const"},
              {"value", value}}}};
}

// A coupled document on the one-domain box: problem code, analyses.
json coupled(const char* code, const std::vector<std::string>& codes, bool eddy = false)
{
    // The fixed part holds one domain and one material with both electric and thermal constants,
    // so the same document serves the electric and the heat analysis.
    json doc = json::parse(R"({"title": "bar", "Unit": "mm", "Frequency": 50.0, "coupling": true,
        "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false}]},
        "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7, "k": 400, "rho": 8960,
                                          "Cp": 385}]}})");
    doc["Domain"]["items"][0]["is_eddycurrent"] = eddy;
    doc["ProblemType"] = code;
    // The codes appear twice: here in the order given, and below as the key of each analysis's own
    // section. The two have to match for the reader to find the sections.
    doc["coupling_info"] = {{"type", "weak"}, {"analysis", codes}};
    // Only "hct" gets a time block. A case that needs a transient "qmst" has to replace that
    // section itself.
    for (const std::string& c : codes)
        doc[c] = analysis("primal", c == "hct");
    return doc;
}

// Member order is also lifetime order. The folder comes first because base is built from its path,
// and the coupling comes last so that it is destroyed before the mesh and system it points to.
struct CoupledCase {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Mesh mesh;
    Fem3d_Sys sys{0};
    std::unique_ptr<fem3d_Coupling> coupling;

    // Both files have to be on disk before read(). They share the base path and differ in the
    // extension, and the same base is given to the system.
    explicit CoupledCase(const json& doc)
    {
        voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 10.0);
        std::ofstream(base + ".json") << doc.dump();
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        testing::internal::GetCapturedStdout();
    }
    // Reads the document and takes over the coupling record. It is separate from the constructor
    // so that a case can be built first and the refusal of its document caught around this call
    // alone.
    void read()
    {
        testing::internal::CaptureStdout();
        fem3d_Parser parser;
        try {
            parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        } catch (...) {
            // Ends the capture before passing the exception on.
            // RefusesAMismatchedPairAndEddyCurrentsWithoutTheirDomains reads several documents in
            // a row, and a capture left open would abort the next one.
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        // Ownership moves from the parser to the unique_ptr. The parser's pointer is cleared next,
        // while the parser is still alive, so that one owner is left when it goes out of scope.
        coupling.reset(parser.coupling);
        parser.coupling = nullptr;
    }
};

} // namespace

// One system per analysis, in order, on the main system's materials; every
// list takes the largest out_ref; the coupling type from the pair.
TEST(CoupledReader, OneSystemPerAnalysisOnTheSharedMesh)
{
    json doc = coupled("mp-sc-hct", {"sc", "hct"});
    // Only the electric analysis gets conditions, so the counts 2 and 0 below show that they stay
    // with their own sub-system and do not spread to the heat analysis.
    doc["sc"]["Boundary Condition"] = {
        {"num", 2}, {"items", {dirichlet(1, "ground", 0.0), dirichlet(6, "drive", 1.0)}}};
    CoupledCase c(doc);
    c.read();
    ASSERT_NE(c.coupling, nullptr);
    ASSERT_EQ(c.coupling->sub_systems.size(), 2u);
    EXPECT_EQ(c.coupling->coupling_type, 3);
    EXPECT_EQ(c.coupling->mesh, &c.mesh);
    const Fem3d_Sys* field = c.coupling->sub_systems[0];
    const Fem3d_Sys* heat = c.coupling->sub_systems[1];
    EXPECT_EQ(field->problem_type, 1);
    EXPECT_EQ(heat->problem_type, 12);
    // The same pointer, not an equal copy: the materials are shared with the main system, so a
    // change made through one system is seen by the others.
    EXPECT_EQ(field->material_list, c.sys.material_list);
    EXPECT_EQ(heat->material_list, c.sys.material_list);
    EXPECT_EQ(field->bndcd_list->dirichlet.count, 2);
    EXPECT_EQ(heat->bndcd_list->dirichlet.count, 0);
    // The heat analysis has no conditions of its own, yet its out_ref has to equal that of the
    // electric one, because both index the same mesh.
    EXPECT_EQ(field->bndcd_list->out_ref, heat->bndcd_list->out_ref);
    // Two steps plus the initial state.
    EXPECT_EQ(heat->num_time_steps, 3);
}

// ["ma", "elst"] of a prestressed modal problem reads as ["elst", "ma"].
TEST(CoupledReader, PrestressedModalPairIsElasticityFirst)
{
    // The analyses are given in reverse on purpose. The elastic one has to come first because the
    // modal analysis builds on its prestress, and code that takes sub_systems[0] as the elastic
    // part relies on that order.
    json doc = coupled("mp-elst-ma", {"ma", "elst"});
    CoupledCase c(doc);
    c.read();
    ASSERT_EQ(c.coupling->sub_systems.size(), 2u);
    EXPECT_EQ(c.coupling->sub_systems[0]->problem_type, 15);
    EXPECT_EQ(c.coupling->sub_systems[1]->problem_type, 19);
    EXPECT_EQ(c.coupling->coupling_type, 5);
}

// Three documents that are refused while reading. The first two share code 1050028, for a pair
// that does not fit the problem code and for a single analysis that makes no pair; the third has a
// valid pair but no domain marked for eddy currents, code 1050029.
TEST(CoupledReader, RefusesAMismatchedPairAndEddyCurrentsWithoutTheirDomains)
{
    {
        // The problem code stands for one coupling type, 2, and the pair "sc" and "hct" for
        // another, 3. The message has to name both numbers.
        CoupledCase c(coupled("mp-qms-hct", {"sc", "hct"}));
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050028);
        EXPECT_NE(e.message.find("problem type 2 does not match coupling type 3"),
                  std::string::npos)
            << e.message;
    }
    {
        CoupledCase c(coupled("mp-sc-hct", {"sc"}));
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.code, 1050028) << "one analysis has no coupling type";
    }
    {
        CoupledCase c(coupled("mp-qms-hct", {"qms", "hct"}, false));
        const yException3D e = thrown([&] { c.read(); });
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050029);
    }
}

// The reader pairs "sc" with "hcs" and "ms" with "hct" (no chain takes
// them), and a port variant needs electrode names: each chain refuses
// before it solves, naming what is wrong.
TEST(CoupledDriver, RefusesWhatItsChainCannotTake)
{
    // Each row is written to disk and run through the wrapper. Type 4 with error 1050009 marks
    // input that does not fit the chain, and type 11 with error 0 marks a combination that is not
    // available.
    struct Row {
        const char* what;
        json doc;
        const char* code;
        int type, error;
        const char* named;
    };
    // coupled() writes no "Boundary Condition", so the pair reads without complaint but the
    // electric sub-problem has no Dirichlet entries to serve as electrodes.
    json no_electrodes = coupled("mp-sc-hct", {"sc", "hct"});
    // Eddy currents are switched on in the transient magnetic documents so that they reach the
    // refusal under test and do not fail earlier for lack of an eddy-current domain.
    json h_oriented_heating = coupled("mp-qmst-hct", {"qmst", "hct"}, true);
    // Replaces the whole "qmst" section, so the formulation and the time block are both set here;
    // the heat section stays as coupled() made it.
    h_oriented_heating["qmst"] = analysis("dual", true);
    json current_heating = coupled("mp-qmst-hct", {"qmst", "hct"}, true);
    // A current source is valid input for the reader. It is the chain that refuses it, because the
    // heat it would produce is not covered.
    current_heating["qmst"]["Source"] = {{"num", 1},
                                         {"items", json::array({{{"Current",
                                                                  {{"name", "bar"},
                                                                   {"value", 1.0},
                                                                   {"v_type", "scalar const"},
                                                                   {"geo_type", "p"},
                                                                   {"geo_id", 1},
                                                                   {"dom_id", 1},
                                                                   {"num_turns", 1}}}}})}};
    json h_oriented_forces = coupled("mp-qmst-elst", {"qmst", "elst"}, true);
    h_oriented_forces["qmst"] = analysis("dual", true);
    // The last row gives a plain "sc" document to a run asked for "mp-sc-hct": the code passed to
    // runFem3d is separate from the "ProblemType" in the file, and the chain has to notice that no
    // coupling was read.
    const Row rows[] = {
        {"steady heat in the electro-thermal chain", coupled("mp-sc-hct", {"sc", "hcs"}),
         "mp-sc-hct", 4, 1050009,
         "sub-problem 1 of the coupled problem has problem type 11, the chain needs 12"},
        {"electrodes without a name", no_electrodes, "mp-sc-hct", 4, 1050009, "Dirichlet entries"},
        {"the h-oriented transient magneto-thermal chain", h_oriented_heating, "mp-qmst-hct", 11, 0,
         "h-oriented formulation: not available in this build"},
        {"the h-oriented transient magneto-mechanical chain", h_oriented_forces, "mp-qmst-elst", 11,
         0, "h-oriented formulation: not available in this build"},
        {"a current-driven transient magneto-thermal chain", current_heating, "mp-qmst-hct", 11, 0,
         "\"Current\" or \"Voltage\" sources (their Joule heat): not available in this build"},
        {"a coupled code on an uncoupled problem", json::parse(R"({"title": "bar", "Unit": "mm",
              "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false,
                                             "is_eddycurrent": false}]},
              "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
              "ProblemType": "sc", "sc": {"Problem Description": {"Formulation": "primal",
                                                                  "Solver": {"type": "direct"}}}})"),
         "mp-sc-hct", 4, 1050009, "needs a coupled problem"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh folder for each row, so that no file of an earlier run can be picked up.
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 10.0);
        std::ofstream(base + ".json") << r.doc.dump();
        // A new wrapper for each row, so that nothing a refused run left behind reaches the next
        // one.
        CFem3dRunWrapper w;
        testing::internal::CaptureStdout();
        const yException3D e =
            thrown([&] { w.runFem3d(base.c_str(), r.code, nullptr, nullptr, nullptr, -1); });
        // Reached even when the run is refused, because thrown() has already caught the exception;
        // the capture therefore ends before the checks.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, r.type);
        EXPECT_EQ(e.code, r.error);
        EXPECT_NE(e.message.find(r.named), std::string::npos) << e.message;
    }
}

namespace {

// A 40 mm box of 4 x 4 x 4 cubes: a magnet in the middle of the bottom
// layer (M along z), air, and an iron plate (mu_r 1000, the force domain)
// in the top layer; A = 0 on all six sides. The elastic analysis (of the
// force domain, the plate) clamps its ends x = 0 and x = 40 mm.
constexpr const char* kMagnetPlate =
    R"({"title": "plate", "Unit": "mm", "ProblemType": "mp-ms-elst",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "plate", "materialID": 3, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [
    {"name": "air", "id": 1, "mu_r": 1.0, "YoungsModulus": 1e9, "PoissonsRatio": 0.3, "rho": 1},
    {"name": "magnet", "id": 2, "mu_r": 1.0, "YoungsModulus": 1.5e11, "PoissonsRatio": 0.3, "rho": 7500},
    {"name": "iron", "id": 3, "mu_r": 1000.0, "YoungsModulus": 2e11, "PoissonsRatio": 0.3, "rho": 7800}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["ms", "elst"]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "w1", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "w2", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "w3", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "w4", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w5", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w6", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}},
  "elst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "left", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "x": 0.0, "y": 0.0,
                     "z": 0.0}}]}}})";

// Writes the mesh and the document under one base path. The mesh is the same on each call, so
// points and edges of separate runs carry the same ids and their solutions can be compared entry
// by entry.
void write_magnet_plate(const std::string& base, const std::string& doc)
{
    // The callback gives the domain id of cell (i, j, k), with 4 cells of 10 mm along each edge.
    // The ids must match the "Domain" items of the document.
    voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 4, 40.0, [](int i, int j, int k) {
        // Reads as: i is 1 or 2, and j is 1 or 2. The conditional takes the j test only when the i
        // test holds.
        const bool centre = i == 1 || i == 2 ? j == 1 || j == 2 : false;
        // The top layer is tested first: k = 3 is the plate. Cell (1, 2, 0) is magnet, while (0,
        // 1, 0) and (1, 2, 1) are air. That makes 16 plate, 4 magnet and 44 air cells.
        return k == 3 ? 3 : k == 0 && centre ? 2 : 1;
    });
    std::ofstream(base + ".json") << doc;
}

} // namespace

// The magnet's forces on the plate reach the elastic analysis through the
// points: the chain's displacements are those of the elastic problem alone
// (its own conditions, not the magnetic walls) under the same point forces,
// within 1e-6.
TEST(CoupledDriver, MagneticForcesLoadThePlateAsTheSameMechanicalLoad)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    write_magnet_plate(base, kMagnetPlate);
    CFem3dRunWrapper chain;
    testing::internal::CaptureStdout();
    const int status = chain.runFem3d(base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    ASSERT_NE(chain.coupling, nullptr);
    // Index 1 follows the order of the document's analysis list, "ms" and then "elst".
    const Fem3d_Sys* elastic = chain.coupling->sub_systems[1];
    // Points into the chain's own solution, so the chain has to stay alive until the comparison at
    // the end.
    const double* u_chain = elastic->solution_list->head->nodal;
    ASSERT_NE(u_chain, nullptr);
    const int stride = 3; // displacement components per point

    // The elastic problem alone, loaded by the chain's point forces.
    ombrelix_test::TempFolder alone_folder;
    const std::string alone = (alone_folder.path() / "Kor").string();
    std::string doc = kMagnetPlate;
    // The 12 and the 16 on the next line are the lengths of the searched texts, quotes included.
    // Changing one of those texts means changing its length too, or the JSON is cut in the wrong
    // place.
    doc.replace(doc.find("\"mp-ms-elst\""), 12, "\"elst\"");
    doc.replace(doc.find("\"coupling\": true"), 16, "\"coupling\": false");
    write_magnet_plate(alone, doc);
    CFem3dRunWrapper w;
    testing::internal::CaptureStdout();
    // init and not runFem3d, because the forces have to be put on the points between reading the
    // problem and solving it.
    w.init(alone.c_str(), "elst", nullptr, nullptr, nullptr, -1);
    testing::internal::GetCapturedStdout();
    double total = 0.0;
    // Walks both point lists in step. The ids are compared at each pair, since a force put on the
    // wrong point would give a different load without any other sign.
    for (fem3d_Point *p = w.mesh->points->head, *q = chain.mesh->points->head; p && q;
         p = p->next, q = q->next) {
        ASSERT_EQ(p->id, q->id);
        for (int c = 0; c < 3; ++c) {
            p->force[c] = q->force[c];
            total += std::fabs(q->force[c]);
        }
    }
    // Guards against an empty result: with no forces both solutions would be zero and the
    // comparison would hold without saying anything.
    ASSERT_GT(total, 0.0) << "the magnetic solve left no forces";
    // Set for the solve alone. The flag also governs who owns the materials, so it has to be
    // cleared before the wrapper is destroyed.
    w.system->is_coupled = true;
    testing::internal::CaptureStdout();
    fem3d_ElasticStationary elastostatics;
    const int alone_status = elastostatics.fem3d_elastic_stationary(w.system, w.mesh);
    testing::internal::GetCapturedStdout();
    // A coupled system does not own its materials: this one does.
    w.system->is_coupled = false;
    // Checked after the flag is cleared and not before: a failing ASSERT leaves the function at
    // once, and the wrapper would then be destroyed with the flag still set.
    ASSERT_EQ(alone_status, 0);
    const double* u = w.system->solution_list->head->nodal;
    // The largest displacement sets the scale of the tolerance. An error relative to each single
    // value would fail at the clamps, where the displacement is zero.
    double largest = 0.0;
    for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::fabs(u[stride * p->id + c]));
    ASSERT_GT(largest, 0.0);
    // The point ids serve directly as offsets: component 1 of point 7 is entry 3 * 7 + 1 = 22.
    // This holds for both arrays because both runs use the same mesh.
    for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(u_chain[stride * p->id + c], u[stride * p->id + c], 1e-6 * largest)
                << p->id << " " << c;
}

// The transient magneto-mechanical chain ("mp-qmst-elst") on the magnet and
// plate, the plate conducting: the elastic analysis is solved after the
// initial state and after every time step, one record of its list per time
// point. The magnet's field, the same at every time point (its static
// state does not diffuse), deflects the linear plate as the magnetostatic
// chain does within 1e-3 (two vector-potential solves of one field); and,
// linear or saturable (the Newton steps), the last record's displacements
// are those of the elastic problem alone under the point forces the last
// step left, within 1e-6.
std::string transient_magnet_plate(bool saturable)
{
    // Starts from the static document and edits its text, so geometry, magnet, elastic constants
    // and clamps stay identical and the static chain can serve as reference.
    std::string doc = kMagnetPlate;
    // Replaces the first occurrence of an exact text, line breaks and spaces included. A text that
    // is not found is recorded as a failure and leaves the document as it was, so a change to
    // kMagnetPlate shows up here by name.
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            doc.replace(at, from.size(), to);
    };
    replace(R"("mp-ms-elst")", R"("mp-qmst-elst")");
    // The analysis list and the section key further down have to change together, since each code
    // in the list is looked up as a section.
    replace(R"(["ms", "elst"])", R"(["qmst", "elst"])");
    // The plate is the one domain with "is_force" true, so this text picks it out without naming
    // its id.
    replace(R"("is_force": true, "is_eddycurrent": false)",
            R"("is_force": true, "is_eddycurrent": true)");
    // Only the iron has "mu_r" 1000.0. Both variants add a conductivity, needed now that the plate
    // carries eddy currents; the saturable one also replaces the constant by a curve through four
    // H and B pairs.
    replace(R"("mu_r": 1000.0,)", saturable
                                      ? R"("mu_r": {"bh_curve": {"num": 4, "H": [0, 100, 1000, 1e5],
        "B": [0, 0.5, 1.2, 1.5]}}, "sigma": 1e6,)"
                                      : R"("mu_r": 1000.0, "sigma": 1e6,)");
    // The searched text ends with the braces that close "Solver" and "Problem Description". The
    // new text closes three, because "time" opens one more. Two steps give three time points with
    // the initial state.
    replace(
        R"("ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}})",
        R"("qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
                "time": {"apply": true, "dt": 1e-3, "steps": 2, "initial value": 0}}})");
    return doc;
}

// The elastic analysis keeps the force domain (the plate) alone: clamps on
// the bottom side, which the plate does not touch, hold none of it, and the
// chain is refused at its elastic pass, naming the plate, before a solve.
TEST(CoupledDriver, RefusesAnElasticPartItsSupportsDoNotHold)
{
    std::string doc = kMagnetPlate;
    // The names "left" and "right" make these texts unique to the elastic conditions; the magnetic
    // ones on the same sides are called w1 and w2 and stay untouched.
    for (const char* side : {R"("geo_id": 1, "name": "left")", R"("geo_id": 2, "name": "right")"}) {
        const std::size_t at = doc.find(side);
        ASSERT_NE(at, std::string::npos) << side;
        // Overwrites the single digit that follows "geo_id": with 5, so both clamps end up on the
        // bottom side. It works only while the side number has one digit.
        doc.replace(at + std::string(R"("geo_id": )").size(), 1, "5");
    }
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    write_magnet_plate(base, doc);
    CFem3dRunWrapper chain;
    testing::internal::CaptureStdout();
    const yException3D e =
        thrown([&] { chain.runFem3d(base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.type, 10);
    EXPECT_EQ(e.code, 2);
    // All 6 of 6 are the three shifts and three rotations of a body held nowhere. The text is
    // compared whole, so the counts and the domain number are checked too.
    EXPECT_EQ(e.message, "Elastostatic solver: the solid of domain 3 is not held: its fixed "
                         "displacements leave 6 of "
                         "its 6 rigid motions free");
}

TEST(CoupledDriver, TransientMagneticForcesLoadThePlateAtEveryTimePoint)
{
    const int stride = 3; // displacement components per point
    ombrelix_test::TempFolder static_folder;
    const std::string static_base = (static_folder.path() / "Kor").string();
    // The magnetostatic run is made once, outside the loop, and its wrapper stays alive because
    // u_static points into its solution.
    write_magnet_plate(static_base, kMagnetPlate);
    CFem3dRunWrapper magnetostatic;
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        magnetostatic.runFem3d(static_base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1),
        0);
    testing::internal::GetCapturedStdout();
    const double* u_static = magnetostatic.coupling->sub_systems[1]->solution_list->head->nodal;
    for (const bool saturable : {false, true}) {
        SCOPED_TRACE(saturable ? "saturable plate" : "linear plate");
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        write_magnet_plate(base, transient_magnet_plate(saturable));
        CFem3dRunWrapper chain;
        testing::internal::CaptureStdout();
        const int status =
            chain.runFem3d(base.c_str(), "mp-qmst-elst", nullptr, nullptr, nullptr, -1);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << printed;
        // The marker has to be present for the saturable plate and absent for the linear one, so
        // the two passes are shown to take different solution paths.
        EXPECT_EQ(printed.find("newton_raphson=1") != std::string::npos, saturable);
        const Fem3d_Sys* elastic = chain.coupling->sub_systems[1];
        std::vector<const fem3d_Solution*> records;
        for (const fem3d_Solution* r = elastic->solution_list->head; r; r = r->next)
            records.push_back(r);
        // The initial state and two steps. The count is asserted because the checks below index
        // the records and use the last one.
        ASSERT_EQ(records.size(), 3u) << printed;
        double largest = 0.0;
        for (const fem3d_Point* p = chain.mesh->points->head; p; p = p->next)
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::fabs(records.back()->nodal[stride * p->id + c]));
        ASSERT_GT(largest, 0.0);
        // The condition on saturable skips the loop for the curve: the static reference was
        // computed with a constant "mu_r" of 1000, so only the linear plate can be compared with
        // it.
        for (std::size_t k = 0; k < records.size() && !saturable; ++k) {
            SCOPED_TRACE(k);
            for (const fem3d_Point* p = chain.mesh->points->head; p; p = p->next)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(records[k]->nodal[stride * p->id + c], u_static[stride * p->id + c],
                                1e-3 * largest)
                        << p->id << " " << c;
        }

        // The elastic problem alone, loaded by the last step's point forces.
        ombrelix_test::TempFolder alone_folder;
        const std::string alone = (alone_folder.path() / "Kor").string();
        // Built from the static document, not the transient one. The edits for the transient run
        // touch magnetic data and the time block only, which the elastic problem does not need.
        std::string alone_doc = kMagnetPlate;
        alone_doc.replace(alone_doc.find("\"mp-ms-elst\""), 12, "\"elst\"");
        alone_doc.replace(alone_doc.find("\"coupling\": true"), 16, "\"coupling\": false");
        write_magnet_plate(alone, alone_doc);
        CFem3dRunWrapper w;
        testing::internal::CaptureStdout();
        w.init(alone.c_str(), "elst", nullptr, nullptr, nullptr, -1);
        testing::internal::GetCapturedStdout();
        // The mesh holds one set of point forces, that of the last step. It can therefore be
        // matched with the last record alone, not with the earlier ones.
        for (fem3d_Point *p = w.mesh->points->head, *q = chain.mesh->points->head; p && q;
             p = p->next, q = q->next)
            for (int c = 0; c < 3; ++c)
                p->force[c] = q->force[c];
        w.system->is_coupled = true;
        testing::internal::CaptureStdout();
        fem3d_ElasticStationary elastostatics;
        const int alone_status = elastostatics.fem3d_elastic_stationary(w.system, w.mesh);
        testing::internal::GetCapturedStdout();
        w.system->is_coupled = false;
        // As in the static case, this comes after the flag has been cleared, because a failing
        // ASSERT would skip the reset.
        ASSERT_EQ(alone_status, 0);
        const double* u = w.system->solution_list->head->nodal;
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(records.back()->nodal[stride * p->id + c], u[stride * p->id + c],
                            1e-6 * largest)
                    << p->id << " " << c;
    }
}

// Binding an analysis again before each of its solves relinks its sources
// but keeps the reader's one-time conversions: a total force stays divided
// by its panels' area once (100 N on the 10 mm box's side: 1e6 Pa).
TEST(CoupledDriver, BindingKeepsTheReadersSourceConversions)
{
    json doc = coupled("mp-ms-elst", {"ms", "elst"});
    // 100 N spread over 10 mm x 10 mm, that is 1e-4 m^2, gives 1e6 Pa. A second division by the
    // area would give 1e10.
    doc["elst"]["Source"] =
        json::parse(R"({"num": 1, "items": [{"TotalForce": {"name": "pull", "value": [100, 0, 0],
        "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]})");
    CoupledCase c(doc);
    c.read();
    Fem3d_Sys* elastic = c.coupling->sub_systems[1];
    ASSERT_NE(elastic->source_list, nullptr);
    ASSERT_EQ(elastic->source_list->sources.size(), 1u);
    const fem_Source* force = elastic->source_list->sources[0];
    // Taken after the reader has converted the force. The loop compares against this value, so it
    // checks that binding leaves it alone, not that the first conversion was right.
    const double per_area = force->value(0);
    // Two passes, because an analysis in a chain is bound before each solve; a conversion repeated
    // on the second binding would not show after one.
    for (int pass = 0; pass < 2; ++pass) {
        testing::internal::CaptureStdout();
        voluna::detail::bind_analysis(elastic, &c.mesh);
        testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(force->value(0), per_area) << pass;
    }
    // The other half of the rule: leaving the value alone must not mean skipping the link, so a
    // panel of side 2 has to point to this very source after the last binding.
    bool linked = false;
    for (const fem3d_Panel* p = c.mesh.panels->head; p; p = p->next)
        linked = linked || (p->id == 2 && p->source == force);
    EXPECT_TRUE(linked);
}

namespace {

// The host's messages and positions in the order they came.
class EventProgress : public ombrelix_test::NullProgress {
public:
    // The prefixes "m " and "p " let messages and positions share one list, which keeps their
    // order relative to each other; two separate lists would lose it.
    void setMessage(const char* text) override { events.push_back(std::string("m ") + text); }
    void setPosition(int position) override { events.push_back("p " + std::to_string(position)); }
    std::vector<std::string> events;
};

// Collects the solution records in list order. The pointers are borrowed and stay valid only while
// the system keeps its list.
std::vector<const fem3d_Solution*> records_of(const Fem3d_Sys* sys)
{
    std::vector<const fem3d_Solution*> out;
    for (const fem3d_Solution* r = sys->solution_list->head; r; r = r->next)
        out.push_back(r);
    return out;
}

} // namespace

// The magneto-mechanical chain of a swept problem ("Parametric": three
// samples of the frequency, which the magnetostatic field does not read):
// one magnetic and one elastic record per sample, indexed 0 to 2, each the
// single chain's field and displacements (1e-12), one VTK file per sample;
// the host hears each sample's line with the position 33, 66, 100 before
// its solves and 100 after them.
TEST(CoupledDriver, ParametricChainSolvesEverySampleIntoItsRecords)
{
    ombrelix_test::TempFolder single_folder;
    const std::string single_base = (single_folder.path() / "Kor").string();
    write_magnet_plate(single_base, kMagnetPlate);
    CFem3dRunWrapper single;
    testing::internal::CaptureStdout();
    ASSERT_EQ(single.runFem3d(single_base.c_str(), "mp-ms-elst", nullptr, nullptr, nullptr, -1), 0);
    testing::internal::GetCapturedStdout();
    // Kept as records, not as arrays, because the sweep is compared with both the nodal
    // displacements here and the edge values of the magnetic field below.
    const fem3d_Solution* u_single = single.coupling->sub_systems[1]->solution_list->head;
    const fem3d_Solution* a_single = single.coupling->sub_systems[0]->solution_list->head;

    std::string doc = kMagnetPlate;
    // 28 is the length of the searched text with its quotes and comma. The frequency becomes
    // parameter 1, and three equally spaced samples over 10 to 30 are 10, 20 and 30.
    doc.replace(doc.find(R"("ProblemType": "mp-ms-elst",)"), 28,
                R"("ProblemType": "mp-ms-elst", "Frequency": {"param": 1},
  "Parametric": {"num": 1, "items": [{"id": 1, "name": "f", "range": [10, 30], "num_samples": 3,
                                      "sampling_type": "equal-spaced"}]},)");
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    write_magnet_plate(base, doc);
    EventProgress progress;
    CFem3dRunWrapper chain;
    testing::internal::CaptureStdout();
    const int status = chain.runFem3d(base.c_str(), "mp-ms-elst", nullptr, &progress, nullptr, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find("Solving with parameters: \n"), std::string::npos);
    const Fem3d_Sys* magnetic = chain.coupling->sub_systems[0];
    const Fem3d_Sys* elastic = chain.coupling->sub_systems[1];
    // The last sample stays in the system after the sweep. This shows that the parameter did reach
    // the frequency, which the solutions cannot show because they do not depend on it.
    EXPECT_DOUBLE_EQ(chain.system->frequency, 30.0);
    const auto a = records_of(magnetic);
    const auto u = records_of(elastic);
    ASSERT_EQ(a.size(), 3u) << printed;
    ASSERT_EQ(u.size(), 3u) << printed;
    // The tail is checked apart from the walk from the head: a list whose tail lags behind would
    // still walk correctly but would lose records on the next append.
    EXPECT_EQ(magnetic->solution_list->tail, a.back());
    EXPECT_EQ(elastic->solution_list->tail, u.back());
    const int stride = 3;
    const int n_edges = chain.mesh->edges->count;
    // Two scales, because displacements and edge values are different quantities of very different
    // size and cannot share one tolerance.
    double largest = 0.0, largest_a = 0.0;
    for (const fem3d_Point* p = chain.mesh->points->head; p; p = p->next)
        for (int c = 0; c < stride; ++c)
            largest = std::max(largest, std::fabs(u_single->nodal[stride * p->id + c]));
    for (int e = 0; e < n_edges; ++e)
        largest_a = std::max(largest_a, std::fabs(a_single->edge[e]));
    ASSERT_GT(largest, 0.0);
    ASSERT_GT(largest_a, 0.0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The record's id is the sample index counted from 0, while the message to the host counts
        // from 1.
        EXPECT_EQ(a[i]->id, i);
        EXPECT_EQ(u[i]->id, i);
        for (const fem3d_Point* p = chain.mesh->points->head; p; p = p->next)
            for (int c = 0; c < stride; ++c)
                ASSERT_NEAR(u[i]->nodal[stride * p->id + c], u_single->nodal[stride * p->id + c],
                            1e-12 * largest);
        for (int e = 0; e < n_edges; ++e)
            ASSERT_NEAR(a[i]->edge[e], a_single->edge[e], 1e-12 * largest_a);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / ("Kor_" + std::to_string(i) + ".vtk")));
        // The sample's line and position, then, after its solves, 100.
        const std::string line =
            "m -----------Solving with " + std::to_string(i + 1) + " th parameters -----------";
        // The text has to match exactly, sample number included, so each pass finds its own
        // sample's line.
        const auto at = std::find(progress.events.begin(), progress.events.end(), line);
        ASSERT_NE(at, progress.events.end());
        ASSERT_NE(at + 1, progress.events.end());
        // Integer arithmetic, multiplied before it is divided: 100 / 3 = 33, 200 / 3 = 66, 300 / 3
        // = 100. Dividing first would give 0 for the first two samples.
        EXPECT_EQ(*(at + 1), "p " + std::to_string((i + 1) * 100 / 3));
        // For the first two samples the event just before the next sample's line has to be the 100
        // that closes this one, so nothing may be reported between the two.
        if (i < 2) {
            const auto next = std::find(at, progress.events.end(),
                                        "m -----------Solving with " + std::to_string(i + 2) +
                                            " th parameters -----------");
            EXPECT_EQ(*(next - 1), "p 100");
        } else {
            // The last sample already starts at position 100, found at at + 1. The search begins
            // one event later so that this starting value is not taken for the closing one.
            EXPECT_NE(std::find(at + 2, progress.events.end(), "p 100"), progress.events.end());
        }
    }
}
