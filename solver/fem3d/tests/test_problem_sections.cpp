// The problem document's sections read into the model: materials, domains
// and boundary conditions (good and refused), and the model's links after
// a whole read of a box problem from its files (elements by domain, panels,
// conditions on panels, the terminal chain).
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "bem_Mesh.h"
#include "box_mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "problem_sections_fixture.h"
#include "reader/detail/json_items.h"
#include "temp_folder.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace problem_sections;

namespace {

using nlohmann::json;

// EXPECT_DOUBLE_EQ allows a difference of only four units in the last place, so these vacuum
// constants must carry the same digits as the ones the reader multiplies by. A constant with fewer
// or more digits would fail the material checks below.
constexpr double kEps0 = 8.8541878176e-12;
constexpr double kMu0 = 1.2566370614359e-6;

// Wraps the one item in a section, reads it and drops what the reader prints. The reference
// returned points at the material of the model inside r, so r has to outlive it.
fem_Material& read_one_material(Reading& r, const json& item)
{
    printed_by([&] { r.parser.read_materials_json(section(json::array({item}))); });
    return r.first_material();
}

// Each row adds its members to a minimal item, reads it into a fresh model and checks the finished
// record. The checks cover the scalar and the tensor of a property together, since a change to one
// can leave the other stale.
TEST(MaterialInput, ValuesReachTheRecordThroughItsSetters)
{
    struct Row {
        const char* what;
        json extra;
        std::function<void(const fem_Material&)> check;
    };
    // Nested braces follow the JSON library's rule: a list made only of pairs that begin with a
    // string becomes an object, other lists become arrays. So {{"eps_r", 4}} is an object of one
    // member and {1, 2, 3} an array of three.
    const std::vector<Row> rows = {
        {"scalar eps_r",
         {{"eps_r", 4}},
         [](const fem_Material& m) {
             EXPECT_DOUBLE_EQ(m.epsilon, 4 * kEps0);
             EXPECT_FALSE(m.anisotropic);
         }},
        {"diagonal eps_r",
         {{"eps_r", {1, 2, 3}}},
         [](const fem_Material& m) {
             for (int k = 0; k < 3; ++k)
                 EXPECT_DOUBLE_EQ(m.epsilon_tensor[k][k], (k + 1) * kEps0);
             EXPECT_TRUE(m.anisotropic);
         }},
        {"full eps_r",
         {{"eps_r", {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         [](const fem_Material& m) {
             EXPECT_DOUBLE_EQ(m.epsilon_tensor[1][2], 6 * kEps0); // entry 5: row 1, column 2
             // Nine entries fill the tensor row by row. Entry 3 * 2 + 0 = 6 holds the value 7, so
             // a transposed read would put 3 here and fail.
             EXPECT_DOUBLE_EQ(m.epsilon_tensor[2][0], 7 * kEps0);
             EXPECT_TRUE(m.anisotropic);
         }},
        // A conductivity tensor makes the material anisotropic (it was read
        // and left unused: the conductor had sigma 0), its number the
        // largest diagonal entry (a conductor's mark); the number given of
        // another property becomes that property's tensor.
        {"diagonal sigma",
         {{"sigma", {1e6, 3e6, 2e6}}, {"mu_r", 50}},
         [](const fem_Material& m) {
             EXPECT_DOUBLE_EQ(m.sigma_tensor[2][2], 2e6);
             EXPECT_DOUBLE_EQ(m.sigma, 3e6);
             EXPECT_TRUE(m.anisotropic);
             // The single number 50 spreads over the diagonal, and the entries off it must be
             // exactly zero.
             EXPECT_DOUBLE_EQ(m.mu_tensor[1][1], 50 * kMu0);
             EXPECT_DOUBLE_EQ(m.mu_tensor[0][1], 0.0);
             // The item gives no eps_r, yet its tensor must still hold the vacuum value: once a
             // material is anisotropic, a tensor left at zero would remove the property.
             EXPECT_DOUBLE_EQ(m.epsilon_tensor[0][0], kEps0);
         }},
        {"diagonal mu_r, sigma a number",
         {{"mu_r", {1, 2, 3}}, {"sigma", 5e6}},
         [](const fem_Material& m) {
             EXPECT_DOUBLE_EQ(m.mu_tensor[2][2], 3 * kMu0);
             for (int k = 0; k < 3; ++k)
                 EXPECT_DOUBLE_EQ(m.sigma_tensor[k][k], 5e6);
             EXPECT_DOUBLE_EQ(m.sigma_tensor[0][2], 0.0);
         }},
        // A B-H material's tensor is its starting permeability (it was 0,
        // and the first pass of a nonlinear solve left the domain without
        // stiffness).
        {"B-H curve, sigma a tensor",
         {{"mu_r", {{"bh_curve", {{"num", 3}, {"H", {0, 100, 1000}}, {"B", {0, 1, 1.5}}}}}},
          {"sigma", {1e6, 1e6, 2e6}}},
         [](const fem_Material& m) {
             EXPECT_TRUE(m.bhnonlinear);
             // The curve's first step has a slope of 1 / 100, far above mu0. Finding mu0 on the
             // diagonal shows that the read alone does not take the starting value from the curve.
             for (int k = 0; k < 3; ++k)
                 EXPECT_DOUBLE_EQ(m.mu_tensor[k][k], kMu0);
             EXPECT_DOUBLE_EQ(m.mu_tensor[0][1], 0.0);
         }},
        {"mu_r in T",
         {{"mu_r", {{"v_type", "expression"}, {"value", "100 + 2*T"}}}},
         [](const fem_Material& m) {
             EXPECT_TRUE(m.expr);
             EXPECT_TRUE(m.expr_mu);
             // The number stored next to an expression is its value at T = 0: 100 + 2 * 0 = 100
             // times mu0. The tolerance is absolute, and small against a value near 1.26e-4.
             EXPECT_NEAR(m.mu, 100 * kMu0, 1e-18);
         }},
        {"sigma in T with a third member",
         {{"sigma", {{"v_type", "expression"}, {"value", "5e7/(1+0.004*T)"}, {"unit", "S/m"}}}},
         [](const fem_Material& m) {
             // The extra "unit" member does not stop a sigma object from being taken as an
             // expression. A mu_r object with a third member is refused, as a row of
             // RefusedSectionsLeaveTheOldList shows.
             EXPECT_TRUE(m.expr_sigma);
             EXPECT_DOUBLE_EQ(m.sigma, 5e7);
         }},
        {"Density after rho",
         {{"rho", 1000}, {"Density", 7800}, {"Cp", 450}, {"k", 40}},
         [](const fem_Material& m) {
             // The JSON library keeps the members of an object sorted by key, so the order written
             // in this row is lost, and "Density" sorts before "rho". Density has to win through
             // the reader's own precedence; taking members in stored order would end with 1000.
             EXPECT_DOUBLE_EQ(m.density, 7800);
             EXPECT_DOUBLE_EQ(m.heat_capacity, 450);
             EXPECT_DOUBLE_EQ(m.thermal_conductivity, 40);
         }},
        {"elastic constants",
         {{"YoungsModulus", 2e11}, {"PoissonsRatio", 0.3}},
         [](const fem_Material& m) {
             EXPECT_DOUBLE_EQ(m.youngs_modulus, 2e11);
             EXPECT_DOUBLE_EQ(m.poissons_ratio, 0.3);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new model for each row, so that first_material() cannot return a record left by the
        // row before.
        Reading r;
        json item = {{"name", "m"}, {"id", 3}};
        // update() adds the row's members to the name and id, and would replace a member of the
        // same key.
        item.update(row.extra);
        const fem_Material& m = read_one_material(r, item);
        EXPECT_EQ(m.id, 3);
        EXPECT_STREQ(m.name, "m");
        row.check(m);
    }
}

// A tensor property of another length than 1, 3 or 9 (a two-member
// object that is no expression among them) is refused by name, never read
// as nothing.
TEST(MaterialInput, WrongLengthsAreRefusedAndCountMismatchIsPrinted)
{
    struct Row {
        json extra;
        const char* refused;
    };
    // The length in the text is the JSON size, which for an object is its number of members:
    // {"v_type": "constant", "value": 2} counts as 2. The empty case needs json::array(), because
    // an empty brace list does not make an array.
    const std::vector<Row> rows = {
        {{{"eps_r", {1, 2}}}, "material \"m\": the length of eps_r should be 1,3 or 9, not 2"},
        {{{"eps_r", json::array()}},
         "material \"m\": the length of eps_r should be 1,3 or 9, not 0"},
        {{{"mu_r", {1, 2, 3, 4}}}, "material \"m\": the length of mu_r should be 1,3 or 9, not 4"},
        {{{"mu_r", {2, 2}}}, "material \"m\": the length of mu_r should be 1,3 or 9, not 2"},
        {{{"mu_r", {{"v_type", "constant"}, {"value", 2}}}},
         "material \"m\": the length of mu_r should be 1,3 or 9, not 2"},
        {{{"sigma", {1, 2}}}, "material \"m\": the length of sigma should be 1,3 or 9, not 2"},
        {{{"k", {1, 2}}}, "material \"m\": k must be one number (2 entries given)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extra.dump());
        Reading r;
        json item = {{"name", "m"}, {"id", 1}};
        item.update(row.extra);
        // The capture is opened and closed by hand around the failing read. thrown() hands the
        // exception back as a value, so the closing call is reached; googletest allows one stdout
        // capture at a time, and an open one would break the next row.
        testing::internal::CaptureStdout();
        const yException3D e =
            thrown([&] { r.parser.read_materials_json(section(json::array({item}))); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.code, 1050042);
        EXPECT_NE(e.message.find(row.refused), std::string::npos) << e.message;
        // No list existed before the read, and none may appear after it: a refused item must not
        // leave a half-filled list in the model.
        EXPECT_EQ(r.sys.material_list, nullptr);
    }
    Reading r;
    // num is 1 while two items follow. Unlike a num larger than the items, this is not refused:
    // the mismatch is printed, the first num items are read and the rest are ignored.
    json two = {{"num", 1}, {"items", {{{"name", "a"}, {"id", 1}}, {{"name", "b"}, {"id", 2}}}}};
    EXPECT_EQ(printed_by([&] { r.parser.read_materials_json(two); }),
              "Error: The number of materials is set incorrectly!\n");
    EXPECT_EQ(r.sys.material_list->count, 1);
    // With one record, head and tail must be the same node. A tail pointing elsewhere would make a
    // later append lose records.
    EXPECT_EQ(r.sys.material_list->head, r.sys.material_list->tail);
}

// The heat assembly takes k as one number: a tensor or a value no material
// has is refused with the material's name, leaving the old list, never read
// as a conductivity of 0.
TEST(MaterialInput, ThermalConductivityIsOneNumberAboveZero)
{
    struct Row {
        json k;
        const char* refused; // a part of the reader's text, or null when k is taken
    };
    // Both tensor rows are refused by their number of entries, even though each describes an
    // isotropic conductivity of 20. Zero is refused together with the negative values, so the
    // limit itself is outside the range.
    const std::vector<Row> rows = {
        {40.0, nullptr},
        {2.5e-2, nullptr},
        {{20, 20, 20},
         "material \"slab\": k must be one number: the 3-D heat solvers take no conductivity "
         "tensor (3 entries given)"},
        {{20, 0, 0, 0, 20, 0, 0, 0, 20}, "(9 entries given)"},
        {0.0, "material \"slab\": k = 0 must be above 0"},
        {-1.0, "material \"slab\": k = -1 must be above 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.k.dump());
        Reading r;
        // An earlier list is read first, so that the refused rows can show that it survives and
        // the accepted ones that it is replaced.
        printed_by([&] {
            r.parser.read_materials_json(section(json::array({{{"name", "old"}, {"id", 9}}})));
        });
        const json item = {{"name", "slab"}, {"id", 1}, {"k", row.k}, {"rho", 1000}, {"Cp", 1000}};
        if (!row.refused) {
            // first_material() returns the slab here, not "old": a good read replaces the list and
            // does not append to it.
            EXPECT_DOUBLE_EQ(read_one_material(r, item).thermal_conductivity, row.k.get<double>());
            continue;
        }
        const fem_MaterialList* before = r.sys.material_list;
        testing::internal::CaptureStdout();
        const yException3D e =
            thrown([&] { r.parser.read_materials_json(section(json::array({item}))); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.code, 1050042);
        EXPECT_NE(e.message.find(row.refused), std::string::npos) << e.message;
        // Comparing the pointers shows that the very same list object is still in place; the name
        // check after it shows that its contents were not touched either.
        EXPECT_EQ(r.sys.material_list, before);
        EXPECT_STREQ(r.first_material().name, "old");
    }
}

// Covers failures at different depths: the section's count, an item's members, and the nested
// curve or expression. Whichever step fails, the list from the earlier read must stay, so the new
// one may be put in place only after it has been read completely.
TEST(MaterialInput, RefusedSectionsLeaveTheOldList)
{
    // A run of digits is a well-formed number, which leaves the length as the thing this text
    // tests.
    const std::string long_text(256, '1');
    struct Row {
        const char* what;
        json section;
        int code; // 0: the JSON library's error
    };
    // The array [2] is refused for eps_r although its length is 1: the length 1 of the reader's
    // rule means a bare number. The count 1e12 lies beyond 2147483647, the largest 32-bit int, and
    // has to be refused before it is used as a count.
    const std::vector<Row> rows = {
        {"num past the items", {{"num", 2}, {"items", {{{"name", "a"}, {"id", 1}}}}}, 0},
        {"no material", {{"num", 0}, {"items", json::array()}}, 1050042},
        {"negative num", {{"num", -1}, {"items", json::array()}}, 1050042},
        {"name not a string", section(json::array({{{"name", 5}, {"id", 1}}})), 0},
        {"one-entry eps_r array",
         section(json::array({{{"name", "a"}, {"id", 1}, {"eps_r", {2}}}})), 0},
        {"expression object with a third member as a tensor",
         section(json::array({{{"name", "a"},
                               {"id", 1},
                               {"mu_r", {{"v_type", "expression"}, {"value", "T"}, {"u", 1}}}}})),
         0},
        {"256-character expression",
         section(json::array({{{"name", "a"},
                               {"id", 1},
                               {"sigma", {{"v_type", "expression"}, {"value", long_text}}}}})),
         1050042},
        {"B-H curve of one point",
         section(json::array({{{"name", "a"},
                               {"id", 1},
                               {"mu_r", {{"bh_curve", {{"num", 1}, {"H", {0}}, {"B", {0}}}}}}}})),
         1050042},
        {"B-H curve shorter than num",
         section(
             json::array({{{"name", "a"},
                           {"id", 1},
                           {"mu_r", {{"bh_curve", {{"num", 3}, {"H", {0, 1}}, {"B", {0, 1}}}}}}}})),
         0},
        {"num too large for an int", {{"num", 1e12}, {"items", json::array()}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reading r;
        printed_by([&] {
            r.parser.read_materials_json(section(json::array({{{"name", "old"}, {"id", 9}}})));
        });
        const fem_MaterialList* before = r.sys.material_list;
        testing::internal::CaptureStdout();
        if (row.code == 0) {
            // json::exception is the base class of the library's type and range errors, so these
            // rows ask only that the library's own error gets out, not which kind it is. Called
            // directly, read_materials_json does not turn it into a yException3D.
            EXPECT_THROW(r.parser.read_materials_json(row.section), json::exception);
        } else {
            const yException3D e = thrown([&] { r.parser.read_materials_json(row.section); });
            EXPECT_EQ(e.code, row.code);
            EXPECT_FALSE(e.message.empty());
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.sys.material_list, before);
        EXPECT_STREQ(r.first_material().name, "old");
    }
}

// B = mu_r mu0 H: a linear curve, which the spline reproduces exactly.
json linear_bh(double mu_r, int num)
{
    // The points lie at H = 0, 100, ..., 100 * (num - 1), and the first is exactly (0, 0).
    // linear_bh(500.0, 5) ends at H = 400 with B = 500 * mu0 * 400, about 0.251.
    json h = json::array(), b = json::array();
    for (int i = 0; i < num; ++i) {
        h.push_back(100.0 * i);
        b.push_back(mu_r * kMu0 * 100.0 * i);
    }
    return {{"bh_curve", {{"num", num}, {"H", h}, {"B", b}}}};
}

TEST(MaterialInput, TimeHarmonicProblemsTakeTheEffectiveBhCurve)
{
    // For a linear curve the RMS of B over a period of h cos(wt) is
    // mu h / sqrt(2): the mean of cos^2 over 10000 equal steps is exactly 1/2.
    Reading r(3);
    const fem_Material& m =
        read_one_material(r, {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(500.0, 5)}});
    // ASSERT stops the test here, before the loops below index five points of the curve.
    ASSERT_EQ(m.bh_count, 5);
    EXPECT_TRUE(m.bhnonlinear);
    EXPECT_EQ(m.bh_h[0], 0.0);
    EXPECT_EQ(m.bh_b[0], 0.0);
    // Both axes are scaled, H as well as B: the point at H = 400 becomes H = 282.84 and B = 0.1777
    // instead of 0.2513. The ratio B / H stays at 500 mu0, so a linear material keeps its
    // permeability.
    for (int i = 1; i < 5; ++i) {
        EXPECT_NEAR(m.bh_h[i], 100.0 * i / std::numbers::sqrt2, 1e-9);
        EXPECT_NEAR(m.bh_b[i], 500.0 * kMu0 * 100.0 * i / std::numbers::sqrt2, 1e-12);
    }
    ASSERT_EQ(m.bh_splines.size(), 1u); // the curve as read

    Reading steady(2);
    const fem_Material& s =
        read_one_material(steady, {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(500.0, 5)}});
    // The same item in a model of the other kind keeps the H values as given, and no spline is
    // stored during the read.
    EXPECT_DOUBLE_EQ(s.bh_h[4], 400.0);
    EXPECT_TRUE(s.bh_splines.empty());
}

// Reading a curve leaves only a starting permeability; set_bh_material() is the later step that
// derives it from the curve. The materials must therefore be read before the call.
TEST(MaterialInput, SolverSplinesGiveTheInitialPermeability)
{
    for (int formulation : {0, 1}) {
        SCOPED_TRACE(formulation);
        Reading r(2);
        // Set before the read, so that both steps see the same formulation. Both values must give
        // the same permeability for a linear curve; they differ in what is printed.
        r.sys.formulation = formulation;
        read_one_material(r, {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(800.0, 6)}});
        const std::string out = printed_by([&] { r.parser.set_bh_material(); });
        // Linear curve: nu(0) = 1 / (800 mu0) and B(H1) / H1 = 800 mu0.
        EXPECT_NEAR(r.first_material().mu / kMu0, 800.0, 1e-6);
        // rfind with position 0 is a "starts with" test: it can match only at the beginning of the
        // text. The line is expected for formulation 0 and must be absent for 1.
        EXPECT_EQ(out.rfind("-----miu get=", 0) == 0, formulation == 0) << out;
    }
    // A B-H material of a conductivity tensor takes it on its permeability
    // tensor's diagonal, which its element matrices read.
    Reading tensor(2);
    read_one_material(
        tensor,
        {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(800.0, 6)}, {"sigma", {1e6, 1e6, 2e6}}});
    printed_by([&] { tensor.parser.set_bh_material(); });
    // After the read alone this diagonal would hold mu0, a ratio of 1. The ratio of 800 shows that
    // set_bh_material() updates the tensor and not only the scalar mu.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(tensor.first_material().mu_tensor[k][k] / kMu0, 800.0, 1e-6);
    EXPECT_EQ(tensor.first_material().mu_tensor[1][2], 0.0);
    // H / B = -1 on the whole curve: nu(0) < 0 keeps the permeability read.
    Reading flat(2);
    read_one_material(
        flat, {{"name", "m"},
               {"id", 1},
               {"mu_r", {{"bh_curve", {{"num", 3}, {"H", {0, -1, -2}}, {"B", {0, 1, 2}}}}}}});
    const std::string out = printed_by([&] { flat.parser.set_bh_material(); });
    // The warning comes in addition to the permeability line, not in its place, and the order of
    // the two is part of the check.
    EXPECT_EQ(out.rfind("Warning: nu(0)<=0!\n-----miu get=", 0), 0u) << out;
}

// The sections only record ids; assign_material_to_domain() turns each domain's material id into a
// pointer, so both lists must have been read before it runs. Two materials share the id 7, and the
// later one in the list wins.
TEST(MaterialInput, DomainsTakeTheLastMaterialOfTheirId)
{
    Reading r;
    printed_by([&] {
        r.parser.read_domains_json(section(json::array({domain_item(1, 7), domain_item(2, 8)})));
        r.parser.read_materials_json(section(json::array({{{"name", "first"}, {"id", 7}},
                                                          {{"name", "second"}, {"id", 7}},
                                                          {{"name", "other"}, {"id", 8}}})));
    });
    r.parser.assign_material_to_domain();
    EXPECT_STREQ(r.mesh.domains->head->material->name, "second");
    EXPECT_STREQ(r.mesh.domains->tail->material->name, "other");

    Reading missing;
    printed_by([&] {
        // Domain 4 asks for material 1, which is there, and domain 5 for material 2, which is not.
        // The error has to name the domain (5), not the material id that was not found.
        missing.parser.read_domains_json(
            section(json::array({domain_item(4, 1), domain_item(5, 2)})));
        missing.parser.read_materials_json(section(json::array({{{"name", "a"}, {"id", 1}}})));
    });
    const yException3D e = thrown([&] { missing.parser.assign_material_to_domain(); });
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.code, 1050027);
    EXPECT_EQ(e.message, "Material is not assigned to the domain with id 5!\n");
}

// Reads the same two items twice, first with one member of the wrong type and then corrected. The
// flags are spread unevenly over the items, so a flag copied to the wrong domain shows up.
TEST(DomainInput, ItemsBecomeDomainsWithTheirFlags)
{
    Reading r;
    // The third argument of domain_item sets the eddy-current flag: the second domain has it and
    // the first does not.
    json items = json::array({domain_item(1, 1), domain_item(2, 2, true)});
    items[0]["is_force"] = true;
    items[0]["is_coreloss"] = true;
    items[1]["is_PMloss"] = true;
    items[1]["bem"] = 1; // a number is not a boolean
    EXPECT_THROW(r.parser.read_domains_json(section(items)), json::type_error);
    // The first item was good, but it must not be left behind as a list of one domain.
    EXPECT_EQ(r.mesh.domains, nullptr);
    items[1]["bem"] = true;
    r.parser.read_domains_json(section(items));
    const fem3d_DomainList& list = *r.mesh.domains;
    ASSERT_EQ(list.count, 2);
    const fem3d_Domain& a = *list.head;
    const fem3d_Domain& b = *list.tail;
    EXPECT_EQ(a.next, &b);
    // fem3d_Domain declares its own next, which hides the one of its base fem_Domain. Both chains
    // must be linked, because code that walks the list through the base type follows the other
    // pointer.
    EXPECT_EQ(a.fem_Domain::next, &b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_STREQ(a.name(), "d1");
    EXPECT_TRUE(a.force_computation());
    EXPECT_TRUE(a.is_coreloss());
    EXPECT_FALSE(a.is_eddycurrent());
    EXPECT_FALSE(a.bem());
    EXPECT_EQ(b.material_id, 2);
    EXPECT_TRUE(b.is_eddycurrent());
    EXPECT_TRUE(b.is_PMloss());
    EXPECT_TRUE(b.bem());
    EXPECT_FALSE(b.is_coreloss());
    EXPECT_EQ(b.marker, -2);
}

TEST(DomainInput, RefusedSections)
{
    struct Row {
        const char* what;
        json section;
        bool ours; // yException3D 1050041, else the JSON library's error
    };
    // {"items", {{"id", 1}}} builds an object, not an array, so that row tests the type of
    // "items". The last row leaves out is_force and shows that this flag has no default.
    const std::vector<Row> rows = {
        {"num past the items", {{"num", 3}, {"items", json::array({domain_item(1, 1)})}}, false},
        {"no domain", {{"num", 0}, {"items", json::array()}}, true},
        {"items not an array", {{"num", 1}, {"items", {{"id", 1}}}}, false},
        {"is_force missing",
         section(json::array(
             {{{"id", 1}, {"name", "a"}, {"materialID", 1}, {"is_eddycurrent", false}}})),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reading r;
        testing::internal::CaptureStdout();
        if (row.ours)
            EXPECT_EQ(thrown([&] { r.parser.read_domains_json(row.section); }).code, 1050041);
        else
            EXPECT_THROW(r.parser.read_domains_json(row.section), json::exception);
        testing::internal::GetCapturedStdout();
        // These rows start from a model without domains, so the pointer must still be null after
        // the refusal.
        EXPECT_EQ(r.mesh.domains, nullptr);
    }
}

// Follows the links in both directions: domain to material, elements and panels, panel to domain,
// facet and conditions. Sides 1 to 4 of the box get a condition each, while 5 and 6 get none and
// serve as the negative case.
TEST(ProblemReader, AWholeReadLinksTheModel)
{
    BoxCase c;
    const json boundary =
        section(json::array({condition("Dirichlet", 1, {{"v_type", "scalar const"}, {"value", 10}}),
                             condition("Dirichlet", 2, {{"v_type", "scalar const"}, {"value", 0}}),
                             condition("Neumann", 3, {{"v_type", "scalar const"}, {"value", 1}}),
                             condition("floating", 4, json::object())}));
    c.read(es_document(section(json::array({domain_item(1, 2)})), boundary));

    const fem3d_Domain& d = *c.mesh.domains->head;
    EXPECT_STREQ(d.material->name, "oil");
    EXPECT_EQ(d.first_element, c.mesh.elements->head);
    ASSERT_NE(c.mesh.panels, nullptr);
    EXPECT_EQ(c.mesh.panels->count, 6);
    // The ids are collected and sorted before they are compared, so the test does not depend on
    // the order in which the panels were created.
    std::vector<int> ids;
    for (const fem3d_Panel* p = c.mesh.panels->head; p != nullptr; p = p->next) {
        ids.push_back(p->id);
        EXPECT_NEAR(p->area, 1.0, 1e-12) << p->id; // a unit side of the box, in mm
        EXPECT_EQ(p->side_index[0], 1);
        // The second side of an outer panel has no domain, which is marked by -1 and not by 0.
        EXPECT_EQ(p->side_index[1], -1);
        EXPECT_EQ(p->side_domain[0], &d);
        // The link back from a facet to its panel is held in the facet's terminal member.
        EXPECT_EQ(p->first_facet->terminal, p);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.panels.size(), 6u);

    const fem3d_BndcdList& list = *c.sys.bndcd_list;
    EXPECT_EQ(list.out_ref, 5);
    for (const fem3d_Panel* p = c.mesh.panels->head; p != nullptr; p = p->next) {
        // Comparing two truth values checks both directions at once: the named panels must have
        // the condition, and the others must have none.
        EXPECT_EQ(p->dirichlet != nullptr, p->id == 1 || p->id == 2) << p->id;
        EXPECT_EQ(p->neumann != nullptr, p->id == 3) << p->id;
        EXPECT_EQ(p->floating != nullptr, p->id == 4) << p->id;
        if (p->dirichlet) {
            // A pointer that is merely set is not enough: with two Dirichlet entries, panel 1
            // could hold the record of panel 2.
            EXPECT_EQ(p->dirichlet->panel_id, p->id);
        }
    }
    // Electrostatics: one terminal per Dirichlet entry, then per floating one.
    ASSERT_EQ(list.terminal.count, 3);
    // The chain is 1, 2, 4. The Neumann condition on panel 3 adds no terminal, and the floating
    // one comes last with kind 1, against 0 for the Dirichlet entry.
    const fem3d_Terminal* t = list.terminal.head;
    EXPECT_EQ(t->id, 1);
    EXPECT_DOUBLE_EQ(t->value, 10.0);
    EXPECT_EQ(t->kind, 0);
    EXPECT_EQ(t->next->id, 2);
    EXPECT_EQ(t->next->next->id, 4);
    EXPECT_EQ(t->next->next->kind, 1);
    EXPECT_STREQ(t->next->next->name, "floating4");
}

// The method "bem" links the panels of the surface mesh: one panel per
// facet reference with its two domains, conditions on panels, each domain
// its panels (printed), the boundary-element domains a square pair matrix;
// the surface mesh takes the title and the unit's length scale.
TEST(ProblemReader, TheBoundaryElementMethodLinksTheSurfacePanels)
{
    BoxCase c;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before c.read() opens it. Facets 0 and 2 share the reference 7 and border domain 1 only;
    // facet 1 has the reference 8 and lies between domains 1 and 2.
    std::ofstream(c.base + ".prbmsh")
        << "SurfaceMesh\nNode 5\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 1 1 0\n 4 0 0 1\n"
           "Element 3\n 0 TRI3LIN 1 -1 0 1 2 7\n 1 TRI3LIN 1 2 1 3 2 8\n"
           " 2 TRI3LIN 1 -1 0 1 4 7\n";
    json doc =
        es_document(section(json::array({domain_item(1, 1), domain_item(2, 2)})),
                    section(json::array(
                        {condition("Dirichlet", 7, {{"v_type", "scalar const"}, {"value", 1}})})));
    doc["ProblemType"] = "bem-es";
    // The settings are copied under the new problem type's name before the method is changed, so
    // the "es" section keeps its own method.
    doc["bem-es"] = doc["es"];
    doc["bem-es"]["Problem Description"]["Method"] = "bem";
    doc["Domain"]["items"][0]["bem"] = true;
    const std::string printed = c.read(doc);
    // The panels are printed domain by domain. Panel 8 appears under both domains because it
    // separates them.
    EXPECT_NE(printed.find("dm 1: panel:7\ndm 1: panel:8\ndm 2: panel:8\n"), std::string::npos)
        << printed;
    ASSERT_NE(c.sys.bem_mesh, nullptr);
    EXPECT_STREQ(c.sys.bem_mesh->name, "box");
    EXPECT_DOUBLE_EQ(c.sys.bem_mesh->length_scale, 0.001);
    // The two meshes must point at one and the same panel list. With a copy, conditions linked to
    // one would not be seen through the other.
    ASSERT_EQ(c.sys.bem_mesh->panels, c.mesh.panels);
    ASSERT_EQ(c.mesh.panels->count, 2);
    const fem3d_Panel* p7 = c.mesh.panels->head;
    const fem3d_Panel* p8 = p7->next;
    EXPECT_EQ(p7->id, 7);
    // Three facets give two panels: the facets with the reference 7 are joined although they do
    // not follow each other in the file.
    EXPECT_EQ(p7->n_facets, 2);
    EXPECT_NE(p7->dirichlet, nullptr);
    EXPECT_EQ(p8->side_index[1], 2);
    const fem3d_Domain* d1 = c.mesh.domains->head;
    const fem3d_Domain* d2 = d1->next;
    EXPECT_EQ(p8->side_domain[0], d1);
    EXPECT_EQ(p8->side_domain[1], d2);
    // Domain 1 touches the panels 7 and 8, and 2 * 2 = 4 pairs.
    EXPECT_EQ(d1->pair_count, 4);
    EXPECT_NE(d1->pair_matrix, nullptr);
    EXPECT_EQ(d2->pair_count, 0); // not a boundary-element domain
}

// The document lists domain 2 before domain 1, and the elements must be regrouped in that order,
// each domain's in one unbroken run that starts at first_element.
TEST(ProblemReader, ElementsAreGroupedByTheListedDomains)
{
    BoxCase c(1);
    c.read(es_document(section(json::array({domain_item(2, 2), domain_item(1, 1)})), nullptr));
    fem3d_Domain& second = *c.mesh.domains->head;
    fem3d_Domain& first = *c.mesh.domains->tail;
    int n = 0;
    int changes = 0;
    // Starts with the id of the domain listed first, so entering its run does not count as a
    // change. If domain 1's elements came first there would be at least two changes, and mixed
    // elements would give more.
    int last_domain = second.id;
    for (const fem3d_Element* el = c.mesh.elements->head; el != nullptr; el = el->next, ++n) {
        changes += el->domain_id != last_domain;
        last_domain = el->domain_id;
        EXPECT_EQ(el->domain, el->domain_id == 2 ? &second : &first);
    }
    EXPECT_EQ(n, 48);
    EXPECT_EQ(changes, 1); // domain 2's run, then domain 1's
    EXPECT_EQ(second.first_element, c.mesh.elements->head);
    EXPECT_EQ(first.first_element->domain_id, 1);
    // The element volumes have to be computed first, since the domain volumes below are sums over
    // them.
    c.mesh.elements->calc_volume();
    EXPECT_NEAR(second.calc_volume(), 0.5, 1e-12); // each domain is half the unit box
    EXPECT_NEAR(first.calc_volume(), 0.5, 1e-12);
    // The interface between the domains carries no label: the six sides
    // only, two of them split between the domains (sides of their first facet).
    EXPECT_EQ(c.mesh.panels->count, 6);
}

TEST(DomainList, AirGapDomainsMeetTheOthersOnlyThroughListedFacets)
{
    // Domain 1 (x < 0.5) and 2 (x > 0.5) meet on unlabelled interior facets
    // (label 0); the side x = 1 (label 2) belongs to domain 2 alone.
    struct Row {
        const char* what;
        std::vector<int> listed;
        bool domain_2_moves;
        const char* name_1;
        const char* name_2;
    };
    // With no motion, a listed facet renames the domains on both of its sides, so it needs two of
    // them: the outer side x = 1 renames nothing. A moving domain keeps its name, and only its
    // neighbour across a listed facet becomes "airgap". Labels such as -3 and 1000000 must be
    // passed over, not used as an index.
    const std::vector<Row> rows = {
        {"nothing listed", {}, false, "d1", "d2"},
        {"interface listed", {0}, false, "airgap", "airgap"},
        {"outer side listed", {2}, false, "d1", "d2"},
        {"labels outside the facet range", {-3, 1000000}, false, "d1", "d2"},
        {"moving, interface listed", {0}, true, "airgap", "d2"},
        {"moving, nothing listed", {}, true, "d1", "d2"},
        {"moving, its own outer side listed", {2}, true, "d1", "d2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The call overwrites the names in the model, so each row reads the box again.
        BoxCase c(1);
        c.read(es_document(section(json::array({domain_item(2, 2), domain_item(1, 1)})), nullptr));
        std::vector<std::unique_ptr<fem3d_BemBoundary>> entries;
        for (int label : row.listed) {
            entries.push_back(std::make_unique<fem3d_BemBoundary>());
            entries.back()->panel_id = label;
            // The raw next pointers chain entries that the vector owns. Growing the vector moves
            // the unique_ptrs but not the objects they hold, so the pointers set earlier stay
            // valid.
            if (entries.size() > 1)
                entries[entries.size() - 2]->next = entries.back().get();
        }
        fem3d_Motion motion;
        // The motion always holds domain 2, but it is passed on only in the rows where that domain
        // moves; the others pass null for "nothing moves".
        motion.domains.push_back(c.mesh.domains->get_domain_by_id(2));
        const std::string out = printed_by([&] {
            c.mesh.domains->identify_airgap_domains(
                entries.empty() ? nullptr : entries.front().get(),
                row.domain_2_moves ? &motion : nullptr, c.mesh.facets);
        });
        EXPECT_STREQ(c.mesh.domains->get_domain_by_id(1)->name(), row.name_1);
        EXPECT_STREQ(c.mesh.domains->get_domain_by_id(2)->name(), row.name_2);
        // A line is printed for every domain, renamed or not, in the order of the list: domain 2
        // comes first because the document lists it first.
        EXPECT_EQ(out, "dm[2]->name: " + std::string(row.name_2) + "\ndm[1]->name: " + row.name_1 +
                           "\n");
    }
}

TEST(ProblemReader, ModelErrorsNameWhatIsWrong)
{
    struct Row {
        const char* what;
        json domains;
        int type, code;
        const char* named;
    };
    // The box has elements of domains 1 and 2. Domain 3 shares the valid material 1, so the
    // missing elements are its only defect, and material 5 is not among those of the document. The
    // last row's JSON error reaches the caller as the section's own error (3, 1050041), while
    // read_domains_json alone lets it through unchanged.
    const std::vector<Row> rows = {
        {"elements of an unlisted domain", section(json::array({domain_item(1, 1)})), 6, 1050011,
         "domain 2"},
        {"a domain without elements",
         section(json::array({domain_item(1, 1), domain_item(2, 1), domain_item(3, 1)})), 6,
         1050010, "Domain 3"},
        {"a domain without material", section(json::array({domain_item(1, 1), domain_item(2, 5)})),
         4, 1050027, "id 2"},
        {"num past the domain items",
         {{"num", 3}, {"items", json::array({domain_item(1, 1), domain_item(2, 1)})}},
         3,
         1050041,
         "domain input"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxCase c(1);
        const yException3D e = thrown([&] { c.read(es_document(row.domains, nullptr)); });
        EXPECT_EQ(e.type, row.type);
        EXPECT_EQ(e.code, row.code);
        EXPECT_NE(e.message.find(row.named), std::string::npos) << e.message;
    }
}

TEST(ProblemReader, SectionFailuresKeepTheirTexts)
{
    // Every failure inside a section becomes the section's (3, code). The
    // JSON library's what() is printed; our own message is printed after
    // "Error: " and follows the section's text; any other exception's
    // what() stays in the message.
    struct Row {
        const char* what;
        std::function<void()> read;
        std::string message, printed;
    };
    // The second row throws with code 7, which the section's code replaces; only its text
    // survives. It is joined by a space, while the what() of a foreign exception follows a colon.
    const Row rows[] = {
        {"a JSON type error", [] { (void)json("one").get<int>(); }, "json text",
         "[json.exception.type_error.302] type must be number, but is string\n"},
        {"our own error", [] { throw yException3D(3, 7, "domain %d has no name", 4); },
         "other text domain 4 has no name", "Error: domain 4 has no name\n"},
        {"a runtime error", [] { throw std::runtime_error("disk gone"); }, "other text: disk gone",
         ""},
        {"a failed allocation", [] { throw std::bad_alloc(); }, "other text: std::bad_alloc", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The exception is needed after the capture has ended, so it is declared outside and
        // assigned inside. Its starting values match no expected row, so a missing assignment
        // would fail.
        yException3D e(0, 0, "none");
        const std::string out = printed_by([&] {
            e = thrown([&] {
                voluna::reader::guarded_section(3, 1050041, "json text", "other text", row.read);
            });
        });
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050041);
        EXPECT_EQ(e.message, row.message);
        EXPECT_EQ(out, row.printed);
    }
    // Through the reader: a domain id that is not a number.
    BoxCase c(1);
    json bad = section(json::array({domain_item(1, 1)}));
    bad["items"][0]["id"] = "one";
    const yException3D e = thrown([&] { c.read(es_document(bad, nullptr)); });
    EXPECT_EQ(e.code, 1050041);
    // The message is compared whole: it holds the section's text alone, without the library's
    // description of the type error.
    EXPECT_EQ(e.message, "The domain input is problematic!");
}

} // namespace
