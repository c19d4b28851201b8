// The h-oriented eddy currents every rank assembles under mpirun: a ring
// with its cuts, of anisotropic and expression materials, of prisms and
// hexahedra, its backward-Euler steps (of a "Current" and of a "Voltage"
// source) and their relaxed fixed-point passes with a saturable half of
// the ring, and the refusals of the roads. Each case is solved spread and
// by rank 0 alone in one run, to agree to 1e-10. Run under mpirun by CTest.
#include "box_mesh.h"
#include "captured_run.h"
#include "distributed_cases.h"
#include "eddy_sphere.h"
#include "magnetic_ports.h"
#include "moving_bar.h"
#include "printed_lines.h"
#include "ring_mesh.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"

#include "formulations/distributed/distributed_solves.h"
#include "mesh/detail/solid_fields.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::both_roads;
using test_support::relative_difference;
using voluna_test::count_lines;
using voluna_test::in_t;
using voluna_test::kAgreement;
using voluna_test::kSpreadNote;
using voluna_test::run_captured;

struct HOrientedRun {
    int status = -1;
    std::vector<double> unknowns; // the points' values (re, im), then the edges' (re, im)
    std::vector<double> field;    // H (re x y z, im x y z per tetrahedron, mesh units)
    double loss = 0.0; // the conductor's sigma^-1 |curl h|^2 / 2 summed over the tetrahedra
    int tetrahedra = 0;
    std::vector<std::string> cuts; // the " cut k carries ..." lines
    std::string out;
};

// A ring of carbon (1 <= r <= 2, 1 high, 1 S/m, in two eddy-current
// domains) in a shell of air, h-oriented ("qms" dual) at 1 kHz through the
// run wrapper: the given Dirichlet potentials of the outer faces (panels 1
// to 4: inner, outer, bottom, top) and, with current, 1 A through the
// ring's cross-section (panel 5), which its cut carries. carbon and air:
// their materials' "mu_r" and "sigma" items; with prisms the ring of
// prisms, numbered so that they run local edges against their global ones,
// some of them left-handed. magnet: a further source item (a "PermanentMagnet").
HOrientedRun solve_h_oriented_ring(const std::vector<std::pair<int, double>>& potentials,
                                   bool current, double gap,
                                   const std::string& carbon = R"("mu_r": 1.0, "sigma": 1.0)",
                                   const std::string& air = R"("mu_r": 1.0, "sigma": 0.0)",
                                   bool prisms = false, const std::string& magnet = "")
{
    std::string bc;
    for (const auto& [panel, value] : potentials)
        bc += std::string(bc.empty() ? "" : ",\n") +
              R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
              R"(, "name": "w", "v_type": "scalar const", "value": )" + std::to_string(value) +
              "}}";
    const std::string source =
        R"({"Current": {"name": "ring", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}})";
    const std::string air_domain = gap > 0.0 ? R"(,
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
                                             : "";
    const std::string json =
        R"({"title": "ring", "Unit": "m", "ProblemType": "qms", "Frequency": 1000.0,
  "Domain": {"num": )" +
        std::string(gap > 0.0 ? "3" : "2") + R"(, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": true})" +
        air_domain + R"(]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
        carbon + R"(},
     {"name": "air", "id": 2, )" +
        air + R"(}]},
  "qms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": )" +
        std::to_string(potentials.size()) + R"(, "items": [)" + bc + R"(]},
    "Source": {"num": )" +
        std::to_string((current ? 1 : 0) + (magnet.empty() ? 0 : 1)) + R"(, "items": [)" +
        (current ? source : "") + (current && !magnet.empty() ? ", " : "") + magnet + "]}}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, 2, 24, 2, false, gap,
                                   prisms, prisms);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(" cut ", 0) == 0)
            r.cuts.push_back(line);
    if (!wrapper.mesh || !wrapper.mesh->edges->solution2 || !wrapper.mesh->points->solution2)
        return r;
    const fem3d_PointList& points = *wrapper.mesh->points;
    const fem3d_EdgeList& edges = *wrapper.mesh->edges;
    for (const double* values : {points.solution, points.solution2})
        r.unknowns.insert(r.unknowns.end(), values, values + points.count);
    for (const double* values : {edges.solution, edges.solution2})
        r.unknowns.insert(r.unknowns.end(), values, values + edges.count);
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.tetrahedra;
        double h[6], j[6];
        if (prisms) {
            voluna::detail::centre_one_form(*el, points.solution, nullptr, edges.solution, h);
            voluna::detail::centre_one_form(*el, points.solution2, nullptr, edges.solution2, h + 3);
        } else {
            el->tetra->volume = el->volume;
            el->tetra->one_form_field(h, 0.25, 0.25, 0.25, points.solution, nullptr,
                                      edges.solution);
            el->tetra->one_form_field(h + 3, 0.25, 0.25, 0.25, points.solution2, nullptr,
                                      edges.solution2);
        }
        r.field.insert(r.field.end(), h, h + 6);
        if (el->domain_id == 3)
            continue;
        if (prisms) {
            voluna::detail::centre_two_form(*el, edges.solution, nullptr, j);
            voluna::detail::centre_two_form(*el, edges.solution2, nullptr, j + 3);
        } else {
            el->tetra->curl_field(j, 0.25, 0.25, 0.25, edges.solution, nullptr);
            el->tetra->curl_field(j + 3, 0.25, 0.25, 0.25, edges.solution2, nullptr);
        }
        for (double v : j)
            r.loss += 0.5 * el->volume * v * v;
    }
    return r;
}

} // namespace

// The h-oriented eddy currents of a ring with its cuts: every rank's blocks
// (the resistivity curl-curl, the permeability's mass, coupling and point
// stiffness, the links of the cuts' edges) give rank 0's unknowns, field
// and loss. Potentials on the outer faces drive the field, whose induced
// current the free cut unknowns carry; a "Current" source holds the cuts'
// rows at zero and loads the impressed field of their edges; the bare ring
// between potentials on its own faces loads its inner edges from the fixed
// points through the coupling. A small problem keeps rank 0's road.
// Measured on two to four ranks: 1e-14 and below. Planted faults: the
// permeability 0.1 % off moves the unknowns by 1e-6 and the driven loss by
// 2e-3; the curl-curl load of the impressed field 0.1 % off the unknowns by
// 5e-5; the held columns kept them by 5e-2; a cut's link coefficient of
// the wrong sign by 2e-3; the fixed points' coupling load dropped by 4e-3.
TEST(DistributedSolves, HOrientedEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::vector<std::pair<int, double>> grounded = {{1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}};
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> potentials;
        bool current;
        double gap;
        int minimum;
        bool spreads;
    };
    const Case cases[] = {
        {"a field driven by the potentials", driving, false, 500.0, 1, true},
        {"a current through the cut", grounded, true, 500.0, 1, true},
        {"a current and the driving potentials", driving, true, 500.0, 1, true},
        {"the bare ring between the potentials of its faces", driving, false, 0.0, 1, true},
        {"below the threshold: rank 0 assembles alone", driving, false, 500.0,
         fem_MpiTeam::kSharedMinimum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone;
        const auto solve = [&] { return solve_h_oriented_ring(c.potentials, c.current, c.gap); };
        if (!both_roads(c.minimum, solve, spread, alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        // The h-oriented solve alone spreads (a "Current" source's steady-current solve stays on
        // rank 0).
        EXPECT_EQ(count_lines(spread.out, note), spreads ? 1 : 0) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        // The held cuts and their currents, printed alike on both roads.
        EXPECT_EQ(spread.cuts, alone.cuts);
        EXPECT_EQ(alone.cuts.empty(), !c.current) << alone.out;
        EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
        EXPECT_EQ(spread.field.size(), alone.field.size());
        EXPECT_FALSE(alone.field.empty());
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
    }
}

// The same ring of anisotropic materials: every rank's blocks weigh its
// anisotropic tetrahedra's mass, coupling and point stiffness by the
// permeability's diagonal and their curl-curl by the resistivity weights 1 /
// sigma_ij, as the element matrix's metrics do. Tensors of the scalar
// values give the scalar ring's answer (to 1e-10); a ring of a conductivity
// halved along z and of a permeability doubled along z, in air raised
// along x, another field.
TEST(DistributedSolves, HOrientedEddyCurrentsOfAnisotropicMaterialsGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    HOrientedRun plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_h_oriented_ring(driving, true, 500.0); }, plain, plain_alone);
    const struct {
        const char* name;
        std::string carbon, air;
        bool plain; // the scalar ring's answer
    } cases[] = {
        {"tensors of the scalar values", R"("mu_r": [1.0, 1.0, 1.0], "sigma": [1.0, 1.0, 1.0])",
         R"("mu_r": [1.0, 1.0, 1.0], "sigma": 0.0)", true},
        {"a ring and air of other tensors", R"("mu_r": [1.0, 1.0, 2.0], "sigma": [1.0, 1.0, 0.5])",
         R"("mu_r": [3.0, 1.0, 1.0], "sigma": 0.0)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.carbon, c.air); },
                spread, alone))
            continue;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The "Current" source's steady-current solve stays on rank 0.
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(count_lines(spread.out, note), fem_MpiTeam::world_size() > 1 ? 1 : 0)
            << spread.out;
        EXPECT_EQ(spread.cuts, alone.cuts);
        if (alone.field.empty() || spread.unknowns.size() != alone.unknowns.size() ||
            alone.field.size() != plain_alone.field.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        if (!on_rank_zero)
            continue;
        if (c.plain)
            EXPECT_LT(relative_difference(alone.field, plain_alone.field), kAgreement);
        else
            EXPECT_GT(relative_difference(alone.field, plain_alone.field), 1e-3);
    }
}

namespace {

// The h-oriented field of a box of prisms, hexahedra or tetrahedra below
// prisms: the unknowns (the points' values, then the edges', the real
// parts before the imaginary ones) and the centres' H (real x y z, then
// imaginary, per element, mesh units).
struct HOrientedBox {
    int status = -1;
    std::vector<double> unknowns;
    std::vector<double> field;
    int elements = 0;
    std::string out;
};

// The box [0, 1 m]^3 (1000 file units of a millimetre) of 6^3 cubes
// (solid_layers_prbmsh_text of kind) between w = 1 on z = 0 and 0 on z =
// 1 m: the middle 2 x 2 x 2 cubes of carbon (an eddy-current domain;
// wide, 4 x 4 x 2 of them), the rest air. carbon and air: their materials' "mu_r" and "sigma"
// items. Harmonic ("qms", 1 kHz) or, with steps, five backward-Euler steps of 0.05 s ("qmst"; their
// status and output alone).
HOrientedBox solve_h_oriented_box(int kind, const std::string& carbon,
                                  const std::string& air = R"("mu_r": 1.0)", bool wide = false,
                                  bool steps = false)
{
    const std::string type = steps ? "qmst" : "qms";
    const std::string time =
        steps ? R"(, "time": {"apply": true, "dt": 0.05, "steps": 5, "initial value": 0})" : "";
    const std::string json = R"({"title": "box", "Unit": "m", "ProblemType": ")" + type +
                             R"(", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "carbon", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
                             carbon + R"(},
     {"name": "air", "id": 2, )" +
                             air + R"(, "sigma": 0.0}]},
  ")" + type + R"(": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct")" +
                             time + R"(}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "w", "v_type": "scalar const", "value": 1.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 0, "items": []}}})";
    const auto domain = [wide](int i, int j, int k) {
        const int from = wide ? 1 : 2, to = wide ? 4 : 3;
        const bool middle = (k == 2 || k == 3) && i >= from && i <= to && j >= from && j <= to;
        return middle ? 1 : 2;
    };
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::ofstream(base + ".prbmsh")
        << voluna_test::solid_layers_prbmsh_text(kind, 6, 1000.0, domain, true);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedBox r;
    r.status = run_captured(wrapper, base, type.c_str(), r.out);
    if (steps || !wrapper.mesh || !wrapper.mesh->points->solution2 ||
        !wrapper.mesh->edges->solution2)
        return r;
    const fem3d_PointList& points = *wrapper.mesh->points;
    const fem3d_EdgeList& edges = *wrapper.mesh->edges;
    const double* nodal[2] = {points.solution, points.solution2};
    const double* edge[2] = {edges.solution, edges.solution2};
    for (const double* values : nodal)
        r.unknowns.insert(r.unknowns.end(), values, values + points.count);
    for (const double* values : edge)
        r.unknowns.insert(r.unknowns.end(), values, values + edges.count);
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.elements;
        for (int part = 0; part < 2; ++part) {
            double v[3];
            voluna::detail::centre_one_form(*el, nodal[part], nullptr, edge[part], v);
            r.field.insert(r.field.end(), v, v + 3);
        }
    }
    return r;
}

} // namespace

// Both roads' fields alike, to kAgreement, and the spread note once when
// the road spreads.
void expect_same_box_fields(const HOrientedBox& spread, const HOrientedBox& alone, bool spreads)
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.elements, "elements")),
              spreads ? 1 : 0)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    EXPECT_FALSE(alone.field.empty());
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    EXPECT_EQ(spread.field.size(), alone.field.size());
    EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
    EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
}

// The largest distance of the centres' real H from (0, 0, -1) (mesh units).
double off_uniform(const std::vector<double>& field)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < field.size(); ++k)
        if ((k / 3) % 2 == 0)
            worst = std::max(worst, std::fabs(field[k] - (k % 3 == 2 ? -1.0 : 0.0)));
    return worst;
}

// The h-oriented eddy currents of meshes of prisms, of hexahedra and of
// tetrahedra below prisms: every rank's blocks (the prisms' and bricks'
// edge mass, point-edge coupling, point stiffness and curl-curl from their
// reference tables over the metrics of their maps, the prisms' edges
// running against their global edges in every other layer) give rank 0's
// unknowns and field. A weak conductor in the middle leaves the uniform
// field of the potentials, H = (0, 0, -1) in the centre of every element
// (mesh units); carbon of 4 kS/m (a skin depth of 0.25 m, in cubes of 1/6
// m) bends it, and so does anisotropic carbon, in air of an anisotropic
// permeability. A small problem keeps rank 0's road. A ring of prisms
// carries a current through its cut.
TEST(DistributedSolves, HOrientedEddyCurrentsOfPrismsAndHexahedraGiveRankZerosAnswer)
{
    const std::string strong = R"("mu_r": 1.0, "sigma": 4e3)";
    const struct {
        const char* name;
        std::string carbon, air;
        bool wide;
        int minimum;
    } cases[] = {
        {"a weak conductor: the uniform field", R"("mu_r": 1.0, "sigma": 1e-6)", R"("mu_r": 1.0)",
         false, 1},
        {"wide carbon bends it", strong, R"("mu_r": 1.0)", true, 1},
        {"anisotropic carbon and air", R"("mu_r": [1.0, 1.0, 2.0], "sigma": [4e3, 8e3, 2e3])",
         R"("mu_r": [3.0, 1.0, 1.0])", true, 1},
        {"below the threshold: rank 0 assembles alone", strong, R"("mu_r": 1.0)", true,
         fem_MpiTeam::kSharedMinimum},
    };
    for (const int kind : {1, 2, 3})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == 1   ? "prisms: "
                                     : kind == 2 ? "hexahedra: "
                                                 : "tetrahedra and prisms: ") +
                         c.name);
            HOrientedBox spread, alone;
            if (!both_roads(
                    c.minimum, [&] { return solve_h_oriented_box(kind, c.carbon, c.air, c.wide); },
                    spread, alone))
                continue;
            expect_same_box_fields(spread, alone, c.minimum == 1 && fem_MpiTeam::world_size() > 1);
            if (alone.field.empty())
                continue;
            const double off = off_uniform(alone.field);
            if (c.wide)
                EXPECT_TRUE(off > 0.1 && off < 0.95) << off;
            else
                EXPECT_LT(off, 1e-6);
        }
    // A ring of prisms carrying 1 A through its cut: the links of the cut's
    // edges, nine to a prism. The source's equation may sit on any edge of
    // the panel's quadrilaterals (a left-handed prism's facet lists the
    // linked one last, and the current solve once built none: no loss).
    const std::vector<std::pair<int, double>> grounded = {{1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}};
    HOrientedRun spread, alone;
    if (!both_roads(
            1,
            [&] {
                return solve_h_oriented_ring(grounded, true, 500.0, strong,
                                             R"("mu_r": 1.0, "sigma": 0.0)", true);
            },
            spread, alone))
        return;
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra, "elements")),
              fem_MpiTeam::world_size() > 1 ? 1 : 0)
        << spread.out;
    EXPECT_EQ(spread.cuts, alone.cuts);
    EXPECT_FALSE(alone.cuts.empty()) << alone.out;
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
    EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
    EXPECT_GT(alone.loss, 0.0);
    EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
}

// Materials of expressions in T (the elements' temperature, 0 outside a
// chain): rank 0 packs each element's permeability and, in the
// eddy-current domains, conductivity as its element matrix evaluates them,
// and every rank's blocks give rank 0's unknowns, field and loss, the
// expressions' values giving the numbers' answer, on the ring of
// tetrahedra with its cut (the carbon's and the air's expressions) and on
// the boxes of prisms, hexahedra and tetrahedra below prisms.
TEST(DistributedSolves, HOrientedEddyCurrentsOfExpressionMaterialsGiveRankZerosAnswer)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string air = R"("sigma": 0.0, )" + in_t("mu_r", "1+T");
    const struct {
        const char* name;
        std::string carbon, air, numbers; // the numbers' carbon, in plain air
    } rings[] = {
        {"carbon of expressions", in_t("mu_r", "2+T") + ", " + in_t("sigma", "1+0.5*T"),
         R"("mu_r": 1.0, "sigma": 0.0)", R"("mu_r": 2.0, "sigma": 1.0)"},
        {"air of an expression", R"("mu_r": 2.0, "sigma": 1.0)", air,
         R"("mu_r": 2.0, "sigma": 1.0)"},
    };
    for (const auto& c : rings) {
        SCOPED_TRACE(c.name);
        HOrientedRun spread, alone, numbers, numbers_alone;
        // Every rank takes both phases.
        const bool expressions = both_roads(
            1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.carbon, c.air); }, spread,
            alone);
        if (!both_roads(
                1, [&] { return solve_h_oriented_ring(driving, true, 500.0, c.numbers); }, numbers,
                numbers_alone) ||
            !expressions)
            continue;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The "Current" source's steady-current solve stays on rank 0.
        EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra)),
                  fem_MpiTeam::world_size() > 1 ? 1 : 0)
            << spread.out;
        EXPECT_EQ(spread.cuts, alone.cuts);
        if (alone.field.empty() || spread.unknowns.size() != alone.unknowns.size() ||
            alone.field.size() != numbers_alone.field.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.unknowns, alone.unknowns), kAgreement);
        EXPECT_LT(relative_difference(spread.field, alone.field), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        EXPECT_LT(relative_difference(alone.field, numbers_alone.field), kAgreement);
    }
    const std::string strong = in_t("mu_r", "1+T") + ", " + in_t("sigma", "4e3*(1+T)");
    for (const int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : kind == 2 ? "hexahedra" : "tetrahedra and prisms");
        HOrientedBox spread, alone, numbers, numbers_alone;
        const bool expressions = both_roads(
            1, [&] { return solve_h_oriented_box(kind, strong, in_t("mu_r", "1+T"), true); },
            spread, alone);
        if (!both_roads(
                1,
                [&] {
                    return solve_h_oriented_box(kind, R"("mu_r": 1.0, "sigma": 4e3)",
                                                R"("mu_r": 1.0)", true);
                },
                numbers, numbers_alone) ||
            !expressions)
            continue;
        expect_same_box_fields(spread, alone, fem_MpiTeam::world_size() > 1);
        EXPECT_EQ(alone.field.size(), numbers_alone.field.size());
        EXPECT_LT(relative_difference(alone.field, numbers_alone.field), kAgreement);
        EXPECT_GT(off_uniform(alone.field), 0.1); // the carbon bends the field
    }
}

// The h-oriented steps lift no fixed potential: a box between the
// potentials 1 and 0 is refused on both roads, rather than stepped as if
// its faces were at 0.
TEST(DistributedSolves, HOrientedStepsRefuseFixedPotentialsOtherThanZero)
{
    HOrientedBox spread, alone;
    if (!both_roads(
            1,
            [] {
                return solve_h_oriented_box(2, R"("mu_r": 1.0, "sigma": 0.3)", R"("mu_r": 1.0)",
                                            true, true);
            },
            spread, alone))
        return;
    for (const HOrientedBox* run : {&spread, &alone}) {
        EXPECT_NE(run->status, 0) << run->out;
        EXPECT_NE(
            run->out.find(
                "fixed scalar potentials other than 0 in the h-oriented transient magnetics: not "
                "available in this build"),
            std::string::npos)
            << run->out;
    }
}

namespace {

struct HOrientedSteps {
    int status = -1;
    // Every record's point values less its first one's (the steps leave the
    // potential's constant free: the roads' pivots fix it apart), then its
    // edge values.
    std::vector<std::vector<double>> unknowns;
    std::vector<std::vector<double>> field; // and its H (x y z per tetrahedron)
    std::vector<double> energies;           // the printed domain energies, step by step (J)
    int tetrahedra = 0;
    std::string out;
};

// The 1 <= r <= 2 m ring (1 m high, 1e6 S/m: its field diffuses over some
// 0.1 s) in a shell of air, h-oriented transient ("qmst" dual) in five
// steps of 0.05 s, with the h-oriented transient tests' Dirichlet items on
// its outer faces and the "Current" source through its cross-section given
// by the JSON value and kind. Given iron (a "mu_r" value), the ring's
// second half (domain 2) is of that material, of the "sigma" iron_sigma;
// carbon: the first half's "mu_r" and "sigma" items; with prisms the ring
// of prisms, numbered so that they run local edges against their global
// ones, some of them left-handed. source: the source's kind, "Current" or
// "Voltage" (the same value then scaling the ring's unit source field).
// magnet: a further source item (a "PermanentMagnet").
HOrientedSteps
solve_h_oriented_ring_steps(const std::string& current, const char* kind,
                            const std::string& iron = {},
                            const std::string& carbon = R"("mu_r": 1.0, "sigma": 1e6)",
                            const std::string& iron_sigma = "1e6", bool prisms = false,
                            const std::string& source = "Current", const std::string& magnet = "")
{
    std::string bc;
    for (int side = 1; side <= 4; ++side)
        bc += std::string(side > 1 ? ",\n" : "") + R"({"Dirichlet": {"geo_type": "p", "geo_id": )" +
              std::to_string(side) + R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    const std::string json =
        R"({"title": "ring", "Unit": "m", "ProblemType": "qmst", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "b", "materialID": )" +
        std::string(iron.empty() ? "1" : "3") + R"(, "is_force": false,
     "is_eddycurrent": true},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": )" +
        std::string(iron.empty() ? "2" : "3") + R"(, "items": [
     {"name": "carbon", "id": 1, )" +
        carbon + R"(},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0})" +
        (iron.empty() ? ""
                      : R"(,
     {"name": "iron", "id": 3, "mu_r": )" +
                            iron + R"(, "sigma": )" + iron_sigma + "}") +
        R"(]},
  "qmst": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 0.05, "steps": 5, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [)" +
        bc + R"(]},
    "Source": {"num": )" +
        std::string(magnet.empty() ? "1" : "2") + R"(, "items": [{")" + source +
        R"(": {"name": "ring", "value": )" + current + R"(, "v_type": ")" + kind +
        R"(", "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}})" +
        (magnet.empty() ? "" : ", " + magnet) + "]}}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_ring_prbmsh(base + ".prbmsh", 1000.0, 2000.0, 1000.0, 2, 24, 2, false, 500.0,
                                   prisms, prisms);
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    HOrientedSteps r;
    r.status = run_captured(wrapper, base, "qmst", r.out);
    constexpr const char* kEnergy = ": energy = ";
    for (std::size_t at = r.out.find(kEnergy); at != std::string::npos;
         at = r.out.find(kEnergy, at + 1))
        r.energies.push_back(std::stod(r.out.substr(at + std::strlen(kEnergy))));
    if (!wrapper.mesh || !wrapper.system)
        return r;
    const int points = wrapper.mesh->points->count;
    const int edges = wrapper.mesh->edges->count;
    for (const fem3d_Solution* s = wrapper.system->solution_list->head; s; s = s->next) {
        if (!s->edge || !s->nodal)
            continue;
        std::vector<double> unknowns(s->nodal, s->nodal + points);
        for (double& v : unknowns)
            v -= s->nodal[0];
        unknowns.insert(unknowns.end(), s->edge, s->edge + edges);
        r.unknowns.push_back(std::move(unknowns));
        std::vector<double> h;
        r.tetrahedra = 0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            if (el->excluded)
                continue;
            ++r.tetrahedra;
            double v[3];
            if (prisms)
                voluna::detail::centre_one_form(*el, s->nodal, nullptr, s->edge, v);
            else
                el->tetra->one_form_field(v, 0.25, 0.25, 0.25, s->nodal, nullptr, s->edge);
            h.insert(h.end(), v, v + 3);
        }
        r.field.push_back(std::move(h));
    }
    return r;
}

} // namespace

// An h-oriented steps case: the ring's current (an expression of t, or a
// constant) of its kind, the distribution threshold and whether it spreads.
struct HOrientedCase {
    const char* name;
    std::string current;
    const char* kind;
    int minimum;
    bool spreads;
};

// Both roads' h-oriented steps ran; the spread one's blocks were sent
// once (when it spreads), neither road ran other blocks, and the static
// start and every step's record (unknowns and field) agree.
void expect_same_h_records(const HOrientedSteps& spread, const HOrientedSteps& alone, bool spreads,
                           const char* noun = "tetrahedra")
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    const std::string note = test_support::spread_note(alone.tetrahedra, noun);
    EXPECT_EQ(count_lines(spread.out, note), spreads ? 1 : 0) << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    EXPECT_EQ(alone.unknowns.size(), 6u) << alone.out;
    EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
    for (std::size_t k = 0; k < std::min(spread.unknowns.size(), alone.unknowns.size()); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_EQ(spread.unknowns[k].size(), alone.unknowns[k].size());
        EXPECT_EQ(spread.field[k].size(), alone.field[k].size());
        EXPECT_LT(relative_difference(spread.unknowns[k], alone.unknowns[k]), kAgreement);
        EXPECT_LT(relative_difference(spread.field[k], alone.field[k]), kAgreement);
    }
}

// The ring's backward-Euler h-oriented steps: every rank's blocks (the
// static level M x_0 = b(0) with the cut rows held, the step matrix
// M / dt + K factorised once and substituted, the products M x_(k-1))
// give rank 0's unknowns and field in every record, rank 0 forming the
// cut's currents b(t) on both roads. A current switched on after t = 0
// starts from rest (b(0) = 0); a constant one and a cosine first solve
// the static level. Measured on two to four ranks: 1e-13 and below (the
// cosine's last step 3e-12). Planted faults: the permeability terms 0.1 %
// off move the records by 5e-4 to 3e-2; the resistive ones 0.1 % off by
// 3e-5 to 4e-3; M alone for M / dt by 9 and more; 0.001 K in the products
// M x_(k-1) by 8e-4 to 5e-2; the static level's cut rows left free by 3
// and more, their right-hand side kept by 6e-6 to 7e-4. (The steps' fixed
// values are 0, so the kernel test below guards the lifts.)
TEST(DistributedSolves, HOrientedTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    using Case = HOrientedCase;
    const Case cases[] = {
        {"a current switched on: from rest", "\"1.0*(t>1e-12)\"", "expression", 1, true},
        {"a constant current: the static level first", "1.0", "scalar const", 1, true},
        {"a cosine current: the static level, then a changing drive", "\"cos(10.0*t)\"",
         "expression", 1, true},
        {"below the threshold: rank 0 assembles alone", "1.0", "scalar const",
         fem_MpiTeam::kSharedMinimum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedSteps spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_h_oriented_ring_steps(c.current, c.kind); }, spread,
                alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        // The steps alone spread (the steady-current pre-solve stays on rank 0), their blocks sent
        // once.
        expect_same_h_records(spread, alone, c.spreads && fem_MpiTeam::world_size() > 1);
        // The last step's field is not zero, so the comparison is not empty.
        const auto nonzero = [](double v) { return v != 0.0; };
        EXPECT_TRUE(!alone.field.empty() &&
                    std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
    }
    // The ring's second half anisotropic: its blocks weigh its metrics by
    // its tensors. The unit tensor gives the plain ring's records (to
    // 1e-10); a permeability doubled along z changes them.
    HOrientedSteps plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [] { return solve_h_oriented_ring_steps("1.0", "scalar const"); }, plain, plain_alone);
    for (const char* iron : {"[1.0, 1.0, 1.0]", "[1.0, 1.0, 2.0]"}) {
        SCOPED_TRACE(iron);
        HOrientedSteps spread, alone;
        if (!both_roads(
                1, [iron] { return solve_h_oriented_ring_steps("1.0", "scalar const", iron); },
                spread, alone))
            continue;
        expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1);
        if (!on_rank_zero || alone.field.size() != plain_alone.field.size() ||
            alone.field.empty()) {
            ADD_FAILURE() << "records of different counts";
            continue;
        }
        const double change = relative_difference(alone.field.back(), plain_alone.field.back());
        if (std::string(iron) == "[1.0, 1.0, 1.0]")
            EXPECT_LT(change, kAgreement);
        else
            EXPECT_GT(change, 1e-3);
    }
    // The second half of expressions in T: rank 0 packs their values, the
    // plain ring's records.
    {
        HOrientedSteps spread, alone;
        const std::string mu = R"({"v_type": "expression", "value": "1+T"})";
        const std::string sigma = R"x({"v_type": "expression", "value": "1e6*(1+T)"})x";
        if (both_roads(
                1,
                [&] {
                    return solve_h_oriented_ring_steps("1.0", "scalar const", mu,
                                                       R"("mu_r": 1.0, "sigma": 1e6)", sigma);
                },
                spread, alone)) {
            SCOPED_TRACE("expressions");
            expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1);
            EXPECT_EQ(alone.field.size(), plain_alone.field.size());
            if (on_rank_zero && !alone.field.empty() &&
                alone.field.size() == plain_alone.field.size()) {
                EXPECT_LT(relative_difference(alone.field.back(), plain_alone.field.back()),
                          kAgreement);
            }
        }
    }
    // A ring of prisms, the current switched on: their blocks in every step.
    HOrientedSteps spread, alone;
    if (!both_roads(
            1,
            [] {
                return solve_h_oriented_ring_steps("\"1.0*(t>1e-12)\"", "expression", {},
                                                   R"("mu_r": 1.0, "sigma": 1e6)", "1e6", true);
            },
            spread, alone))
        return;
    expect_same_h_records(spread, alone, fem_MpiTeam::world_size() > 1, "elements");
    const auto nonzero = [](double v) { return v != 0.0; };
    EXPECT_TRUE(!alone.field.empty() &&
                std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
}

namespace {

// B(H) = mu0 H + 0.05 (2 / pi) atan(H / 1000) T: mu_r 26 at rest, falling
// to 10 at 2 kA/m and 5 at 5 kA/m, so that the ring's iron half saturates
// under kiloamperes while the fixed-point passes still converge.
std::string soft_iron_curve()
{
    const double hs[] = {0,    100,  250,  500, 750, 1000, 1500, 2000, 3000,
                         4000, 5000, 7500, 1e4, 2e4, 5e4,  1e5,  1e6};
    return voluna_test::atan_curve(0.05, 1000.0, hs);
}

} // namespace

// The ring with its saturable half and, on the same road, with that half
// at mu0 (the first pass's permeability, the iron's own): the linear
// field the passes must leave.
struct SaturableRing {
    HOrientedSteps saturable, linear;
};

// The fixed-point iterations a run printed, and how many of them were a
// solve's third or later (the permeabilities of its second pass moved).
std::pair<int, int> fixed_point_iterations(const std::string& out)
{
    int all = 0, later = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int k = 0;
        if (std::sscanf(line.c_str(), "iteration %d, error = ", &k) == 1 &&
            line.find(", error = ") != line.npos) {
            ++all;
            later += k >= 3 ? 1 : 0;
        }
    }
    return {all, later};
}

// The ring's second half of saturable iron under 3 kA: its relaxed
// fixed-point passes (the static level's and every step's) assembled by
// every rank with the secant permeabilities rank 0 takes per pass give
// rank 0's unknowns and field in every record, in the same iterations,
// and the passes move the field far from the linear ring's (by 0.4 and
// 4 of its largest value). A constant and a cosine current both start
// from the static level, whose passes run to their limit of 20 on both
// roads; a current switched on from rest would leave the shielded iron at
// its first permeability. Measured on two to four ranks: 3e-12 and below.
// Planted faults: the secant permeabilities 0.1 % off move the records by
// 5e-3 to 6e-2; the previous pass's permeabilities by 8e-2 to 1.3; the
// static passes' secant taken at the centre rather than the corner by
// 6e-2 to 1.1; 0.001 K in the M products of the error and the right-hand
// side the steps' records by 2e-3 to 1e-2; held rows keeping their entries
// by 5e-5 to 2e-4; held rows read from the permeabilities' place by 1;
// in iron of a conductivity tensor, its permeability weighed by its tensor
// as well as by the secant by 1e5, its resistivity weights dropped by 7e-3,
// its linear pass's permeability taken as 1 by 0.1.
// (The fixed values are 0 here too: the kernel test below guards the lifts.)
TEST(DistributedSolves, HOrientedSaturableStepsOfEveryRankGiveRankZerosAnswer)
{
    using Case = HOrientedCase;
    const Case cases[] = {
        {"a constant current: the static level's passes, then the steps'", "3000.0", "scalar const",
         1, true},
        {"a cosine current: the static level's passes, then a changing drive's",
         "\"3000.0*cos(10.0*t)\"", "expression", 1, true},
        {"below the threshold: rank 0 assembles alone", "3000.0", "scalar const",
         fem_MpiTeam::kSharedMinimum, false},
        // Beside the iron a linear anisotropic half: its pass coefficient the
        // length scale, its block's weights its tensors.
        {"a constant current, the carbon half anisotropic", "3000.0", "scalar const", 1, true},
        // Iron of a conductivity tensor: its resistivity weights in the
        // blocks, its permeability the secants' (its weights the unit
        // tensor). Of the isotropic tensor it is the scalar iron.
        {"a constant current, the iron of sigma_ij = 1e6 delta_ij", "3000.0", "scalar const", 1,
         true},
        {"a constant current, the iron's sigma halved along z", "3000.0", "scalar const", 1, true},
        // Beside the iron a half of expressions in T: their values in the
        // linear elements' pass coefficients, the first case's records.
        {"a constant current, the carbon half of expressions", "3000.0", "scalar const", 1, true},
    };
    const std::string curve = soft_iron_curve();
    std::vector<std::vector<double>> scalar_iron; // the first case's records on rank 0's road
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaturableRing spread, alone;
        const std::string name = c.name;
        const bool expressions = name.find("expressions") != std::string::npos;
        const std::string carbon = name.find("carbon half anisotropic") != std::string::npos
                                       ? R"("mu_r": [1.0, 1.0, 2.0], "sigma": [1e6, 1e6, 5e5])"
                                   : expressions
                                       ? in_t("mu_r", "1+T") + ", " + in_t("sigma", "1e6*(1+T)")
                                       : R"("mu_r": 1.0, "sigma": 1e6)";
        const std::string iron_sigma =
            name.find("delta_ij") != std::string::npos ? "[1e6, 1e6, 1e6]"
            : name.find("halved") != std::string::npos ? "[1e6, 1e6, 5e5]"
                                                       : "1e6";
        const auto solve = [&] {
            return SaturableRing{
                solve_h_oriented_ring_steps(c.current, c.kind, curve, carbon, iron_sigma),
                solve_h_oriented_ring_steps(c.current, c.kind, "1.0", carbon, iron_sigma)};
        };
        if (!both_roads(c.minimum, solve, spread, alone))
            continue;
        if (scalar_iron.empty())
            scalar_iron = alone.saturable.field;
        if (name.find("delta_ij") != std::string::npos || expressions) {
            EXPECT_EQ(alone.saturable.field.size(), scalar_iron.size());
            for (std::size_t k = 0; k < std::min(alone.saturable.field.size(), scalar_iron.size());
                 ++k)
                EXPECT_LT(relative_difference(alone.saturable.field[k], scalar_iron[k]), kAgreement)
                    << "record " << k;
        } else if (name.find("halved") != std::string::npos && !alone.saturable.field.empty() &&
                   !scalar_iron.empty()) {
            EXPECT_GT(relative_difference(alone.saturable.field.back(), scalar_iron.back()), 1e-3);
        }
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        const HOrientedSteps& team = spread.saturable;
        const HOrientedSteps& zero = alone.saturable;
        EXPECT_EQ(alone.linear.status, 0) << alone.linear.out;
        // The blocks are sent once for all passes and steps.
        expect_same_h_records(team, zero, c.spreads && fem_MpiTeam::world_size() > 1);
        const auto [iterations, later] = fixed_point_iterations(zero.out);
        EXPECT_EQ(fixed_point_iterations(team.out), std::make_pair(iterations, later)) << team.out;
        EXPECT_GT(later, 0) << zero.out; // some pass's secant permeabilities moved
        // The iron's passes leave the linear field (mu0 in the iron) by far.
        ASSERT_EQ(alone.linear.field.size(), zero.field.size());
        ASSERT_FALSE(zero.field.empty());
        EXPECT_GT(relative_difference(zero.field.back(), alone.linear.field.back()), 0.1);
    }
}

// An anisotropic material whose permeability or, in an eddy-current
// domain, conductivity is an expression leaves its tensor empty: the
// h-oriented eddy currents and steps refuse it on both roads, naming the
// domain and the property, before the sources' steady-current solve (which
// would fail on the empty conductivity tensor), rather than solving
// without it (the conductivity's case saved a field without eddy currents).
TEST(DistributedSolves, HOrientedRoadsRefuseAnisotropicMaterialsOfExpressions)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string tensor_mu = R"("mu_r": [2.0, 2.0, 2.0], )";
    const struct {
        const char* name;
        std::function<std::pair<int, std::string>()> solve; // status and output
        const char* property;
    } cases[] = {
        {"time-harmonic, a permeability in T",
         [&] {
             const HOrientedRun r = solve_h_oriented_ring(
                 driving, true, 500.0, in_t("mu_r", "2+T") + R"(, "sigma": [1.0, 1.0, 1.0])");
             return std::make_pair(r.status, r.out);
         },
         "permeability"},
        {"time-harmonic without sources, a conductivity in T",
         [&] {
             const HOrientedRun r =
                 solve_h_oriented_ring(driving, false, 500.0, tensor_mu + in_t("sigma", "1+T"));
             return std::make_pair(r.status, r.out);
         },
         "conductivity"},
        {"steps, a conductivity in T",
         [&] {
             const HOrientedSteps r = solve_h_oriented_ring_steps(
                 "1.0", "scalar const", {}, tensor_mu + in_t("sigma", "1e6+T"));
             return std::make_pair(r.status, r.out);
         },
         "conductivity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<int, std::string> spread, alone;
        if (!both_roads(1, c.solve, spread, alone))
            continue;
        const std::string refusal = "domain a is of the anisotropic material carbon, whose " +
                                    std::string(c.property) +
                                    " is an expression: not available in this build";
        for (const auto* run : {&spread, &alone}) {
            EXPECT_NE(run->first, 0) << run->second;
            EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
            EXPECT_EQ(run->second.find("singular"), std::string::npos) << run->second;
        }
    }
}

// A permanent magnet, which the h-oriented forms leave out, is refused
// before the solve on both roads (the time-harmonic eddy currents, the
// linear and fixed-point steps, the boundary-element t-phi form), naming
// its domain; the same problems without it run.
TEST(DistributedSolves, HOrientedRoadsRefusePermanentMagnets)
{
    const std::vector<std::pair<int, double>> driving = {{1, 1.0}, {2, 0.5}, {3, 0.0}, {4, 1.0}};
    const std::string curve =
        R"({"bh_curve": {"num": 6, "H": [0, 0.1, 0.3, 1, 10, 1000], "B": [0, 1e-4, 2e-4, 3e-4, 1e-3, 0.01]}})";
    const auto magnet_in = [](int domain) {
        return R"({"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5], "v_type": "vector const",
      "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    const struct {
        const char* name;
        std::function<std::pair<int, std::string>(const std::string&)> solve; // status and output
        int domain; // the magnet's: the ring's air, the sphere's shell
        const char* refusal;
    } cases[] = {
        {"time-harmonic",
         [&](const std::string& magnet) {
             const HOrientedRun r =
                 solve_h_oriented_ring(driving, true, 500.0, R"("mu_r": 1.0, "sigma": 1.0)",
                                       R"("mu_r": 1.0, "sigma": 0.0)", false, magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"linear steps",
         [&](const std::string& magnet) {
             const HOrientedSteps r = solve_h_oriented_ring_steps("1.0", "scalar const", {},
                                                                  R"("mu_r": 1.0, "sigma": 1e6)",
                                                                  "1e6", false, "Current", magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"fixed-point steps",
         [&](const std::string& magnet) {
             const HOrientedSteps r = solve_h_oriented_ring_steps("1.0", "scalar const", curve,
                                                                  R"("mu_r": 1.0, "sigma": 1e6)",
                                                                  "1e6", false, "Current", magnet);
             return std::make_pair(r.status, r.out);
         },
         3, "the h-oriented formulation: the permanent magnet m of domain air"},
        {"boundary-element t-phi",
         [&](const std::string& magnet) {
             std::string json = voluna_test::conducting_sphere_bemmd_json(50.0);
             const std::string items = R"("Source": {"num": 2, "items": [)";
             const std::size_t at = json.find(items);
             if (!magnet.empty() && at != std::string::npos)
                 json.replace(at, items.size(),
                              R"("Source": {"num": 3, "items": [)" + magnet + ", ");
             ombrelix_test::TempFolder folder;
             const std::string base = (folder.path() / "Kor").string();
             std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/eddy_sphere_shell.prbmsh",
                                        base + ".prbmsh");
             std::ofstream(base + ".json") << json;
             CFem3dRunWrapper wrapper;
             std::string out;
             const int status = run_captured(wrapper, base, "bemmd", out);
             return std::make_pair(status, out);
         },
         1, "the boundary-element t-phi formulation: the permanent magnet m of domain air"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<int, std::string> spread, alone, plain, plain_alone;
        const bool magnet_ran = both_roads(
            1, [&] { return c.solve(magnet_in(c.domain)); }, spread, alone);
        const bool plain_ran = both_roads(
            1, [&] { return c.solve(""); }, plain, plain_alone);
        if (!magnet_ran || !plain_ran)
            continue;
        const std::string refusal = std::string(c.refusal) + ": not available in this build";
        for (const auto* run : {&spread, &alone}) {
            EXPECT_NE(run->first, 0) << run->second;
            EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
        }
        for (const auto* run : {&plain, &plain_alone}) {
            EXPECT_EQ(run->first, 0) << run->second;
            EXPECT_EQ(run->second.find("permanent magnet"), std::string::npos) << run->second;
        }
    }
}

namespace {

// The largest magnitude over the records.
double largest_over_records(const std::vector<std::vector<double>>& records)
{
    double m = 0.0;
    for (const std::vector<double>& r : records)
        for (const double v : r)
            m = std::max(m, std::abs(v));
    return m;
}

} // namespace

// The largest |a - b| over the entries both hold.
double largest_gap(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The ring driven through its cross-section by a "Voltage" source: the
// h-oriented steps scale its unit source field by the voltage in b(t),
// which rank 0 forms, and number no circuit unknown, so every rank
// assembles its blocks as for a current. The static start and every
// step's record (unknowns and H), the printed domain energies (to their
// seven digits) and, of saturable iron, the fixed-point iterations agree
// with rank 0's road; the drive moves the field (the last record not zero).
TEST(DistributedSolves, HOrientedVoltageDrivenStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string voltage;
        const char* kind;
        bool saturable;
    };
    const Case cases[] = {
        {"a voltage switched on: from rest", "\"1.0*(t>1e-12)\"", "expression", false},
        {"a constant voltage: the static level first", "1.0", "scalar const", false},
        {"a cosine voltage: the static level, then a changing drive", "\"cos(10.0*t)\"",
         "expression", false},
        {"a constant voltage, the iron half saturable: the fixed-point passes", "3.0e5",
         "scalar const", true},
    };
    const std::string curve = soft_iron_curve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HOrientedSteps spread, alone;
        const auto solve = [&] {
            return solve_h_oriented_ring_steps(
                c.voltage, c.kind, c.saturable ? curve : std::string(),
                R"("mu_r": 1.0, "sigma": 1e6)", "1e6", false, "Voltage");
        };
        if (!both_roads(1, solve, spread, alone))
            continue;
        // EXPECT throughout: rank 0 goes through every case, whose phase the other ranks serve.
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(count_lines(spread.out, test_support::spread_note(alone.tetrahedra)),
                  spreads ? 1 : 0)
            << spread.out;
        EXPECT_EQ(count_of(spread.out, "rank 0 assembles the whole matrix"), 0) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        EXPECT_EQ(alone.unknowns.size(), 6u) << alone.out;
        EXPECT_EQ(spread.unknowns.size(), alone.unknowns.size());
        // Against the run's largest values: the static level's H is zero to
        // rounding (the voltage drives no cut current).
        const double u_scale = largest_over_records(alone.unknowns),
                     h_scale = largest_over_records(alone.field);
        EXPECT_GT(h_scale, 0.0);
        for (std::size_t k = 0; k < std::min(spread.unknowns.size(), alone.unknowns.size()); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_EQ(spread.unknowns[k].size(), alone.unknowns[k].size());
            EXPECT_EQ(spread.field[k].size(), alone.field[k].size());
            EXPECT_LT(largest_gap(spread.unknowns[k], alone.unknowns[k]), kAgreement * u_scale);
            EXPECT_LT(largest_gap(spread.field[k], alone.field[k]), kAgreement * h_scale);
        }
        EXPECT_FALSE(alone.energies.empty()) << alone.out;
        EXPECT_EQ(spread.energies.size(), alone.energies.size()) << spread.out;
        for (std::size_t k = 0; k < std::min(spread.energies.size(), alone.energies.size()); ++k)
            EXPECT_NEAR(spread.energies[k], alone.energies[k], 1e-6 * std::abs(alone.energies[k]))
                << "energy " << k;
        if (c.saturable) {
            const auto iterations = fixed_point_iterations(alone.out);
            EXPECT_GT(iterations.second, 0) << alone.out;
            EXPECT_EQ(fixed_point_iterations(spread.out), iterations) << spread.out;
        }
        const auto nonzero = [](double v) { return v != 0.0; };
        EXPECT_TRUE(!alone.field.empty() &&
                    std::any_of(alone.field.back().begin(), alone.field.back().end(), nonzero));
    }
}
