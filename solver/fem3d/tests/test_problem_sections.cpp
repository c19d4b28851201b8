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

namespace {

using nlohmann::json;

constexpr double kEps0 = 8.8541878176e-12;
constexpr double kMu0 = 1.2566370614359e-6;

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

template <class F> std::string printed_by(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

json section(const json& items)
{
    return {{"num", items.size()}, {"items", items}};
}

json domain_item(int id, int material, bool eddy = false)
{
    return {{"id", id},
            {"name", "d" + std::to_string(id)},
            {"materialID", material},
            {"is_force", false},
            {"is_eddycurrent", eddy}};
}

// A system of the given problem type with a parser on it and an empty mesh.
struct Reading {
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    fem3d_Parser parser{&sys, &mesh};

    explicit Reading(int problem_type = 0) { sys.problem_type = problem_type; }
    fem_Material& first_material() { return *sys.material_list->head; }
};

fem_Material& read_one_material(Reading& r, const json& item)
{
    printed_by([&] { r.parser.read_materials_json(section(json::array({item}))); });
    return r.first_material();
}

TEST(MaterialInput, ValuesReachTheRecordThroughItsSetters)
{
    struct Row {
        const char* what;
        json extra;
        std::function<void(const fem_Material&)> check;
    };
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
             EXPECT_DOUBLE_EQ(m.mu_tensor[1][1], 50 * kMu0);
             EXPECT_DOUBLE_EQ(m.mu_tensor[0][1], 0.0);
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
             for (int k = 0; k < 3; ++k)
                 EXPECT_DOUBLE_EQ(m.mu_tensor[k][k], kMu0);
             EXPECT_DOUBLE_EQ(m.mu_tensor[0][1], 0.0);
         }},
        {"mu_r in T",
         {{"mu_r", {{"v_type", "expression"}, {"value", "100 + 2*T"}}}},
         [](const fem_Material& m) {
             EXPECT_TRUE(m.expr);
             EXPECT_TRUE(m.expr_mu);
             EXPECT_NEAR(m.mu, 100 * kMu0, 1e-18);
         }},
        {"sigma in T with a third member",
         {{"sigma", {{"v_type", "expression"}, {"value", "5e7/(1+0.004*T)"}, {"unit", "S/m"}}}},
         [](const fem_Material& m) {
             EXPECT_TRUE(m.expr_sigma);
             EXPECT_DOUBLE_EQ(m.sigma, 5e7);
         }},
        {"Density after rho",
         {{"rho", 1000}, {"Density", 7800}, {"Cp", 450}, {"k", 40}},
         [](const fem_Material& m) {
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
        Reading r;
        json item = {{"name", "m"}, {"id", 3}};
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
        testing::internal::CaptureStdout();
        const yException3D e =
            thrown([&] { r.parser.read_materials_json(section(json::array({item}))); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.code, 1050042);
        EXPECT_NE(e.message.find(row.refused), std::string::npos) << e.message;
        EXPECT_EQ(r.sys.material_list, nullptr);
    }
    Reading r;
    json two = {{"num", 1}, {"items", {{{"name", "a"}, {"id", 1}}, {{"name", "b"}, {"id", 2}}}}};
    EXPECT_EQ(printed_by([&] { r.parser.read_materials_json(two); }),
              "Error: The number of materials is set incorrectly!\n");
    EXPECT_EQ(r.sys.material_list->count, 1);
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
        printed_by([&] {
            r.parser.read_materials_json(section(json::array({{{"name", "old"}, {"id", 9}}})));
        });
        const json item = {{"name", "slab"}, {"id", 1}, {"k", row.k}, {"rho", 1000}, {"Cp", 1000}};
        if (!row.refused) {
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
        EXPECT_EQ(r.sys.material_list, before);
        EXPECT_STREQ(r.first_material().name, "old");
    }
}

TEST(MaterialInput, RefusedSectionsLeaveTheOldList)
{
    const std::string long_text(256, '1');
    struct Row {
        const char* what;
        json section;
        int code; // 0: the JSON library's error
    };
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
    ASSERT_EQ(m.bh_count, 5);
    EXPECT_TRUE(m.bhnonlinear);
    EXPECT_EQ(m.bh_h[0], 0.0);
    EXPECT_EQ(m.bh_b[0], 0.0);
    for (int i = 1; i < 5; ++i) {
        EXPECT_NEAR(m.bh_h[i], 100.0 * i / std::numbers::sqrt2, 1e-9);
        EXPECT_NEAR(m.bh_b[i], 500.0 * kMu0 * 100.0 * i / std::numbers::sqrt2, 1e-12);
    }
    ASSERT_EQ(m.bh_splines.size(), 1u); // the curve as read

    Reading steady(2);
    const fem_Material& s =
        read_one_material(steady, {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(500.0, 5)}});
    EXPECT_DOUBLE_EQ(s.bh_h[4], 400.0);
    EXPECT_TRUE(s.bh_splines.empty());
}

TEST(MaterialInput, SolverSplinesGiveTheInitialPermeability)
{
    for (int formulation : {0, 1}) {
        SCOPED_TRACE(formulation);
        Reading r(2);
        r.sys.formulation = formulation;
        read_one_material(r, {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(800.0, 6)}});
        const std::string out = printed_by([&] { r.parser.set_bh_material(); });
        // Linear curve: nu(0) = 1 / (800 mu0) and B(H1) / H1 = 800 mu0.
        EXPECT_NEAR(r.first_material().mu / kMu0, 800.0, 1e-6);
        EXPECT_EQ(out.rfind("-----miu get=", 0) == 0, formulation == 0) << out;
    }
    // A B-H material of a conductivity tensor takes it on its permeability
    // tensor's diagonal, which its element matrices read.
    Reading tensor(2);
    read_one_material(
        tensor,
        {{"name", "iron"}, {"id", 1}, {"mu_r", linear_bh(800.0, 6)}, {"sigma", {1e6, 1e6, 2e6}}});
    printed_by([&] { tensor.parser.set_bh_material(); });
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
    EXPECT_EQ(out.rfind("Warning: nu(0)<=0!\n-----miu get=", 0), 0u) << out;
}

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
        missing.parser.read_domains_json(
            section(json::array({domain_item(4, 1), domain_item(5, 2)})));
        missing.parser.read_materials_json(section(json::array({{{"name", "a"}, {"id", 1}}})));
    });
    const yException3D e = thrown([&] { missing.parser.assign_material_to_domain(); });
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.code, 1050027);
    EXPECT_EQ(e.message, "Material is not assigned to the domain with id 5!\n");
}

TEST(DomainInput, ItemsBecomeDomainsWithTheirFlags)
{
    Reading r;
    json items = json::array({domain_item(1, 1), domain_item(2, 2, true)});
    items[0]["is_force"] = true;
    items[0]["is_coreloss"] = true;
    items[1]["is_PMloss"] = true;
    items[1]["bem"] = 1; // a number is not a boolean
    EXPECT_THROW(r.parser.read_domains_json(section(items)), json::type_error);
    EXPECT_EQ(r.mesh.domains, nullptr);
    items[1]["bem"] = true;
    r.parser.read_domains_json(section(items));
    const fem3d_DomainList& list = *r.mesh.domains;
    ASSERT_EQ(list.count, 2);
    const fem3d_Domain& a = *list.head;
    const fem3d_Domain& b = *list.tail;
    EXPECT_EQ(a.next, &b);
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
        EXPECT_EQ(r.mesh.domains, nullptr);
    }
}

// A box problem of two cubes per side written beside its mesh; the
// elements of the cubes with i >= split_i take domain 2.
struct BoxCase {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Mesh mesh;
    Fem3d_Sys sys{0};

    explicit BoxCase(int split_i = 2)
    {
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        testing::internal::GetCapturedStdout();
        voluna_test::write_box_prbmsh(base + ".prbmsh", 2, 1.0);
        if (split_i < 2)
            split_domains(split_i);
    }
    // Element e lies in cube e / 6 = i + 2 (j + 2 k).
    void split_domains(int split_i) const
    {
        std::ifstream in(base + ".prbmsh");
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            long e = 0;
            std::string kind;
            if (words >> e >> kind && kind == "TETLIN") {
                const std::size_t at = line.find("TETLIN") + 6;
                const std::size_t end = line.find_first_not_of(' ', at);
                line[end + 0] = (e / 6) % 2 >= split_i ? '2' : '1';
            }
            out << line << "\n";
        }
        std::ofstream(base + ".prbmsh") << out.str();
    }
    std::string read(const json& doc)
    {
        std::ofstream(base + ".json") << doc.dump();
        fem3d_Parser parser;
        return printed_by([&] { parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1); });
    }
};

json es_document(const json& domains, const json& boundary)
{
    json doc = {
        {"title", "box"},
        {"Unit", "mm"},
        {"Domain", domains},
        {"ProblemType", "es"},
        {"Material", section(json::array({{{"name", "air"}, {"id", 1}, {"eps_r", 1}},
                                          {{"name", "oil"}, {"id", 2}, {"eps_r", 2.5}}}))},
        {"es",
         {{"Problem Description", {{"Formulation", "primal"}, {"Solver", {{"type", "direct"}}}}}}}};
    if (!boundary.is_null())
        doc["es"]["Boundary Condition"] = boundary;
    return doc;
}

json condition(const char* kind, int panel, json extra)
{
    json body = {
        {"geo_type", "p"}, {"geo_id", panel}, {"name", std::string(kind) + std::to_string(panel)}};
    body.update(extra);
    return {{kind, body}};
}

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
    std::vector<int> ids;
    for (const fem3d_Panel* p = c.mesh.panels->head; p != nullptr; p = p->next) {
        ids.push_back(p->id);
        EXPECT_NEAR(p->area, 1.0, 1e-12) << p->id; // a unit side of the box, in mm
        EXPECT_EQ(p->side_index[0], 1);
        EXPECT_EQ(p->side_index[1], -1);
        EXPECT_EQ(p->side_domain[0], &d);
        EXPECT_EQ(p->first_facet->terminal, p);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.panels.size(), 6u);

    const fem3d_BndcdList& list = *c.sys.bndcd_list;
    EXPECT_EQ(list.out_ref, 5);
    for (const fem3d_Panel* p = c.mesh.panels->head; p != nullptr; p = p->next) {
        EXPECT_EQ(p->dirichlet != nullptr, p->id == 1 || p->id == 2) << p->id;
        EXPECT_EQ(p->neumann != nullptr, p->id == 3) << p->id;
        EXPECT_EQ(p->floating != nullptr, p->id == 4) << p->id;
        if (p->dirichlet) {
            EXPECT_EQ(p->dirichlet->panel_id, p->id);
        }
    }
    // Electrostatics: one terminal per Dirichlet entry, then per floating one.
    ASSERT_EQ(list.terminal.count, 3);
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
    std::ofstream(c.base + ".prbmsh")
        << "SurfaceMesh\nNode 5\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 1 1 0\n 4 0 0 1\n"
           "Element 3\n 0 TRI3LIN 1 -1 0 1 2 7\n 1 TRI3LIN 1 2 1 3 2 8\n"
           " 2 TRI3LIN 1 -1 0 1 4 7\n";
    json doc =
        es_document(section(json::array({domain_item(1, 1), domain_item(2, 2)})),
                    section(json::array(
                        {condition("Dirichlet", 7, {{"v_type", "scalar const"}, {"value", 1}})})));
    doc["ProblemType"] = "bem-es";
    doc["bem-es"] = doc["es"];
    doc["bem-es"]["Problem Description"]["Method"] = "bem";
    doc["Domain"]["items"][0]["bem"] = true;
    const std::string printed = c.read(doc);
    EXPECT_NE(printed.find("dm 1: panel:7\ndm 1: panel:8\ndm 2: panel:8\n"), std::string::npos)
        << printed;
    ASSERT_NE(c.sys.bem_mesh, nullptr);
    EXPECT_STREQ(c.sys.bem_mesh->name, "box");
    EXPECT_DOUBLE_EQ(c.sys.bem_mesh->length_scale, 0.001);
    ASSERT_EQ(c.sys.bem_mesh->panels, c.mesh.panels);
    ASSERT_EQ(c.mesh.panels->count, 2);
    const fem3d_Panel* p7 = c.mesh.panels->head;
    const fem3d_Panel* p8 = p7->next;
    EXPECT_EQ(p7->id, 7);
    EXPECT_EQ(p7->n_facets, 2);
    EXPECT_NE(p7->dirichlet, nullptr);
    EXPECT_EQ(p8->side_index[1], 2);
    const fem3d_Domain* d1 = c.mesh.domains->head;
    const fem3d_Domain* d2 = d1->next;
    EXPECT_EQ(p8->side_domain[0], d1);
    EXPECT_EQ(p8->side_domain[1], d2);
    EXPECT_EQ(d1->pair_count, 4);
    EXPECT_NE(d1->pair_matrix, nullptr);
    EXPECT_EQ(d2->pair_count, 0); // not a boundary-element domain
}

TEST(ProblemReader, ElementsAreGroupedByTheListedDomains)
{
    BoxCase c(1);
    c.read(es_document(section(json::array({domain_item(2, 2), domain_item(1, 1)})), nullptr));
    fem3d_Domain& second = *c.mesh.domains->head;
    fem3d_Domain& first = *c.mesh.domains->tail;
    int n = 0;
    int changes = 0;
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
        BoxCase c(1);
        c.read(es_document(section(json::array({domain_item(2, 2), domain_item(1, 1)})), nullptr));
        std::vector<std::unique_ptr<fem3d_BemBoundary>> entries;
        for (int label : row.listed) {
            entries.push_back(std::make_unique<fem3d_BemBoundary>());
            entries.back()->panel_id = label;
            if (entries.size() > 1)
                entries[entries.size() - 2]->next = entries.back().get();
        }
        fem3d_Motion motion;
        motion.domains.push_back(c.mesh.domains->get_domain_by_id(2));
        const std::string out = printed_by([&] {
            c.mesh.domains->identify_airgap_domains(
                entries.empty() ? nullptr : entries.front().get(),
                row.domain_2_moves ? &motion : nullptr, c.mesh.facets);
        });
        EXPECT_STREQ(c.mesh.domains->get_domain_by_id(1)->name(), row.name_1);
        EXPECT_STREQ(c.mesh.domains->get_domain_by_id(2)->name(), row.name_2);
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
    EXPECT_EQ(e.message, "The domain input is problematic!");
}

struct BoundaryReading : Reading {
    BoundaryReading() { sys.bndcd_list = new fem3d_BndcdList(); }
    fem3d_BndcdList& list() { return *sys.bndcd_list; }
    void read(const json& boundary) { parser.read_bndcds_json(&sys, boundary); }
};

template <class Entry> int chain_length(const fem3d_BndcdChain<Entry>& chain)
{
    int n = 0;
    for (const Entry* e = chain.head; e != nullptr; e = e->next, ++n)
        if (e->next == nullptr) {
            EXPECT_EQ(e, chain.tail);
        }
    return n;
}

TEST(BoundaryConditionInput, EachKindBecomesItsEntry)
{
    BoundaryReading r;
    json domain_neumann = condition("Neumann", 0, {{"v_type", "scalar const"}, {"value", 2.5}});
    domain_neumann["Neumann"]["geo_type"] = "d";
    domain_neumann["Neumann"]["geo_id"] = 3;
    json both =
        condition("Dirichlet", 7,
                  {{"v_type", "scalar const"}, {"value", 1}, {"extract", true}, {"phase", 30}});
    both.update(condition("Neumann", 7, {{"v_type", "expression"}})); // keeps the value 0
    r.read(section(json::array({
        both,
        condition("Dirichlet", 8, {{"v_type", "expression"}, {"value", "2*pi + 3*t"}}),
        condition("TangElectricField", 9, {{"x", 1}, {"y", 2}, {"z", 3}}),
        condition("Dirichlet", 10, {{"v_type", "scalar const"}, {"x", 0.5}, {"e", 4}}),
        domain_neumann,
        condition("Mixed", 11,
                  {{"v_type", "scalar const"}, {"Mix:Neumann", 2}, {"Mix:Dirichlet", 3}}),
        condition(
            "Radiation", 12,
            {{"v_type", "scalar const"}, {"Radiation:Neumann", 4}, {"Radiation:Dirichlet", 5}}),
        condition("floating", 13, json::object()),
        condition("impedence", 14, {{"v_type", "scalar const"}, {"value", 50}}),
        condition("Absorbing", 15, json::object()),
        condition("ElectricInsulating", 16, json::object()),
        {{"EPGauge", true}, {"unknown kind", 1}},
    })));
    const fem3d_BndcdList& l = r.list();
    EXPECT_EQ(l.out_ref, 17);
    ASSERT_EQ(l.dirichlet.count, 4);
    EXPECT_EQ(chain_length(l.dirichlet), 4);
    const fem3d_Dirichlet& d7 = *l.dirichlet.head;
    EXPECT_EQ(d7.id, 7);
    EXPECT_EQ(d7.panel_id, 7);
    EXPECT_EQ(d7.domain_id, -1);
    EXPECT_STREQ(d7.name, "Dirichlet7");
    EXPECT_EQ(d7.extract, 1);
    EXPECT_DOUBLE_EQ(d7.phase, 30.0);
    EXPECT_DOUBLE_EQ(d7.value, 1.0);
    const fem3d_Dirichlet& d8 = *d7.next;
    EXPECT_EQ(d8.is_expression, 1);
    EXPECT_DOUBLE_EQ(d8.value, 2 * std::numbers::pi); // at t = 0
    const fem3d_Dirichlet& tangential = *d8.next;
    EXPECT_EQ(tangential.component_set[2], 1);
    EXPECT_DOUBLE_EQ(tangential.component_value[2], 3.0);
    const fem3d_Dirichlet& d10 = *tangential.next;
    EXPECT_EQ(d10.component_set[0] + d10.component_set[1] + d10.component_set[2] +
                  d10.component_set[3],
              2);
    EXPECT_DOUBLE_EQ(d10.component_value[3], 4.0);

    ASSERT_EQ(l.neumann.count, 2);
    EXPECT_DOUBLE_EQ(l.neumann.head->value, 0.0);
    EXPECT_EQ(l.neumann.tail->id, 3);
    EXPECT_EQ(l.neumann.tail->domain_id, 3);
    EXPECT_EQ(l.neumann.tail->panel_id, -1);
    EXPECT_DOUBLE_EQ(l.neumann.tail->value, 2.5);
    EXPECT_DOUBLE_EQ(l.mixed.head->dirichlet_coefficient, 3.0);
    EXPECT_DOUBLE_EQ(l.radiation.head->neumann_coefficient, 4.0);
    EXPECT_EQ(l.floating.head->panel_id, 13);
    EXPECT_DOUBLE_EQ(l.impedance.head->value, 50.0);
    EXPECT_DOUBLE_EQ(l.absorbing.head->coefficient_a, 1.0);
    EXPECT_DOUBLE_EQ(l.absorbing.head->coefficient_b, -0.5);
    ASSERT_NE(l.insulating_head, nullptr);
    EXPECT_EQ(l.insulating_head->panel_id, 16);
    EXPECT_EQ(l.insulating_head, l.insulating_tail);
}

TEST(BoundaryConditionInput, ExpressionsFollowTheirVariables)
{
    BoundaryReading r;
    r.read(section(json::array(
        {condition("Dirichlet", 1, {{"v_type", "expression"}, {"value", "10*t + x*y - z"}})})));
    fem3d_Dirichlet& d = *r.list().dirichlet.head;
    EXPECT_DOUBLE_EQ(d.value, 0.0);
    d.t = 0.5;
    d.x = 2.0;
    d.y = 3.0;
    d.z = 1.0;
    d.update_value();
    EXPECT_DOUBLE_EQ(d.value, 10.0);

    // A copy keeps the value it had, without the expression.
    fem3d_BndcdList local;
    r.list().copy_dirichlet_to(&local);
    ASSERT_EQ(local.dirichlet.count, 1);
    EXPECT_EQ(local.dirichlet.head->is_expression, 0);
    EXPECT_EQ(local.dirichlet.head->expression, nullptr);
    EXPECT_DOUBLE_EQ(local.dirichlet.head->value, 10.0);
    EXPECT_STREQ(local.dirichlet.head->name, "Dirichlet1");
    local.delete_bndcd_list();
}

// A "bem" entry names its panel and symmetry flags and raises the next free
// id; on a domain it keeps panel 0. An unset method becomes "fem_bem_fmm"
// with the dual formulation; a method read before stays.
TEST(BoundaryConditionInput, BoundaryElementEntriesNameTheirPanels)
{
    const json items =
        json::array({condition("bem", 4, {{"sym", {1, 0, 2}}}),
                     {{"bem", {{"geo_type", "d"}, {"geo_id", 3}, {"name", "on a domain"}}}}});
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        BoundaryReading r;
        r.sys.bem_method = method;
        testing::internal::CaptureStdout();
        r.read(section(items));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " bem ref = 4\nError: BEM can not set in domain!\n bem ref = 0\n");
        ASSERT_EQ(r.list().bem.count, 2);
        const fem3d_BemBoundary* first = r.list().bem.head;
        EXPECT_EQ(first->panel_id, 4);
        EXPECT_STREQ(first->name, "bem4");
        EXPECT_EQ(first->symmetry[0], 1);
        EXPECT_EQ(first->symmetry[1], 0);
        EXPECT_EQ(first->symmetry[2], 1);
        EXPECT_EQ(first->next->panel_id, 0);
        EXPECT_EQ(r.list().out_ref, 5);
        EXPECT_EQ(r.sys.bem_method, method == 0 ? 4 : 1);
        EXPECT_EQ(r.sys.formulation, method == 0 ? 1 : 0);
    }
}

TEST(BoundaryConditionInput, RefusedItemsLeaveAConsistentList)
{
    const std::string long_text = "1" + std::string(255, ' ');
    struct Row {
        const char* what;
        json bad_item;
        int type, code; // 0, 0: the JSON library's error
    };
    const std::vector<Row> rows = {
        {"geo_type neither d nor p",
         {{"Neumann", {{"geo_type", "x"}, {"geo_id", 2}, {"v_type", "scalar const"}}}},
         3,
         1050044},
        {"expression that does not compile",
         condition("Dirichlet", 2, {{"v_type", "expression"}, {"value", "1 +* t"}}), 3, 1050044},
        {"expression of 256 characters",
         condition("Dirichlet", 2, {{"v_type", "expression"}, {"value", long_text}}), 3, 1050044},
        {"number as an expression",
         condition("Dirichlet", 2, {{"v_type", "vector const"}, {"value", 3}}), 0, 0},
        {"Neumann without its value", condition("Neumann", 2, {{"v_type", "scalar const"}}), 0, 0},
        {"matching boundaries without facets",
         {{"matching_boundary", {{"name", "m"}, {"master", 7}, {"slave", 9}, {"sign", 1}}}},
         5,
         1050004},
        {"boundary elements without a name", {{"bem", {{"geo_type", "p"}, {"geo_id", 2}}}}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoundaryReading r;
        const json items =
            json::array({condition("Dirichlet", 1, {{"v_type", "scalar const"}, {"value", 5}}),
                         condition("floating", 3, json::object()), row.bad_item});
        testing::internal::CaptureStdout();
        if (row.type == 0) {
            EXPECT_THROW(r.read(section(items)), json::exception);
        } else {
            const yException3D e = thrown([&] { r.read(section(items)); });
            EXPECT_EQ(e.type, row.type);
            EXPECT_EQ(e.code, row.code);
            const char* named = row.bad_item.contains("Neumann") ? "geo_type" : "Dirichlet";
            if (row.type == 3) {
                EXPECT_NE(e.message.find(named), std::string::npos) << e.message;
            }
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.list().dirichlet.count, 1);
        EXPECT_EQ(chain_length(r.list().dirichlet), 1);
        EXPECT_EQ(chain_length(r.list().neumann), r.list().neumann.count);
        EXPECT_EQ(r.list().floating.count, 1);
    }
    BoundaryReading past;
    EXPECT_THROW(
        past.read({{"num", 2}, {"items", json::array({condition("floating", 3, json::object())})}}),
        json::out_of_range);
    BoundaryReading empty;
    empty.read({{"num", 0}, {"items", json::array()}});
    EXPECT_EQ(empty.list().out_ref, 1);
    EXPECT_EQ(empty.list().dirichlet.head, nullptr);
}

TEST(SourceInput, SourcesAndTheirCircuitEntries)
{
    const json voltage = {
        {"Voltage", {{"name", "v"}, {"geo_type", "p"}, {"geo_id", {5}}, {"value", 10.0}}}};
    const json pair_current = {{"Current",
                                {{"name", "i"},
                                 {"geo_type", "p"},
                                 {"geo_id", {5, 6}},
                                 {"value", 2.0},
                                 {"connection_type", 1}}}};
    json unconnected = pair_current;
    unconnected["Current"]["connection_type"] = 0;
    // Voltage terminals on panels of a conductor ("dom_id").
    const auto terminal = [](json panels, int dom, double v) {
        return json{{"Voltage",
                     {{"name", "v"},
                      {"geo_type", "p"},
                      {"geo_id", panels},
                      {"dom_id", dom},
                      {"value", v}}}};
    };
    struct Row {
        const char* what;
        int problem_type;
        json items;
        int circuit_entries;
        std::vector<int> geo_ids;
        std::vector<int> domain_ids;
    };
    // An entry's domain is the conductor's (a panel id named no domain, so
    // no conductor carried the row); the terminals of one conductor are
    // one circuit.
    const std::vector<Row> rows = {
        {"voltage in magnetostatics", 2, json::array({voltage}), -1, {}, {}},
        {"voltage in eddy currents", 3, json::array({voltage}), 1, {5}, {-1}},
        {"voltage on a panel of its conductor",
         4,
         json::array({terminal({9}, 3, 1.0)}),
         1,
         {9},
         {3}},
        {"V and 0 on the two ends of one conductor",
         4,
         json::array({terminal({10}, 3, 1.0), terminal({9}, 3, 0.0)}),
         1,
         {10},
         {3}},
        {"one source on both ends", 4, json::array({terminal({9, 10}, 3, 1.0)}), 1, {9}, {3}},
        {"coils on two conductors",
         4,
         json::array({terminal({7}, 1, 1.0), terminal({9}, 3, 1.0)}),
         2,
         {7, 9},
         {1, 3}},
        {"two-pair current, connected", 3, json::array({pair_current}), 2, {5, 6}, {-1, -1}},
        {"two-pair current, unconnected", 4, json::array({unconnected}), -1, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reading r(row.problem_type);
        printed_by([&] { r.parser.read_sources_json(&r.sys, section(row.items)); });
        ASSERT_NE(r.sys.source_list, nullptr);
        EXPECT_EQ(r.sys.source_list->sources.size(), row.items.size());
        EXPECT_TRUE(r.sys.circuit_sources);
        if (row.circuit_entries < 0) {
            EXPECT_EQ(r.mesh.circuit_list, nullptr);
            continue;
        }
        ASSERT_NE(r.mesh.circuit_list, nullptr);
        EXPECT_EQ(r.mesh.circuit_list->count, row.circuit_entries);
        std::vector<int> ids, domains;
        for (const fem_CircuitNode* c = r.mesh.circuit_list->head; c != nullptr; c = c->next) {
            ids.push_back(c->geo_id);
            domains.push_back(c->domain_id);
        }
        EXPECT_EQ(ids, row.geo_ids);
        EXPECT_EQ(domains, row.domain_ids);
    }
    // More items than "num": the line is printed and every item read.
    Reading counted;
    const std::string out = printed_by([&] {
        counted.parser.read_sources_json(&counted.sys, {{"num", 1}, {"items", {voltage, voltage}}});
    });
    EXPECT_EQ(out, "Error: The number of sources is set incorrectly!\n");
    EXPECT_EQ(counted.sys.source_list->sources.size(), 2u);

    for (const json& bad : {json{{"NoSuchKind", {{"value", 1}}}}, json{{"Voltage", 5}}, json(3)}) {
        Reading r;
        const yException3D e =
            thrown([&] { r.parser.read_sources_json(&r.sys, section(json::array({bad}))); });
        EXPECT_EQ(e.code, 1053010) << bad.dump();
        EXPECT_EQ(e.message.rfind("source input is not compatible.", 0), 0u) << e.message;
        EXPECT_EQ(r.sys.source_list, nullptr);
    }
}

std::vector<int> ids_of(const int* ids, int count)
{
    return ids ? std::vector<int>(ids, ids + count) : std::vector<int>{};
}

TEST(PortInput, PortsOfEveryKindWithTheirPanels)
{
    const json resistance = {{"R_Port",
                              {{"num_panel_0_id", 2},
                               {"num_panel_1_id", 1},
                               {"domain_id_0", 3},
                               {"domain_id_1", 4},
                               {"panel_id_0", {7, 8}},
                               {"panel_id_1", {9}},
                               {"name", "r"}}}};
    // Panels 5 and 6 on the first side; only 5 has a Dirichlet entry.
    const json capacitance = {{"C_Port",
                               {{"domain_id_0", 1},
                                {"domain_id_1", 2},
                                {"num_panel_0_id", 2},
                                {"panel_id_0", {5, 6}},
                                {"panel_id_1", 11},
                                {"name", "c"}}}};
    Reading r;
    r.sys.bndcd_list = new fem3d_BndcdList();
    auto* plate = new fem3d_Dirichlet;
    plate->id = plate->panel_id = 5;
    plate->value = 2.5;
    plate->name = voluna::reader::copy_name("plate");
    r.sys.bndcd_list->add_dirichlet(plate);
    const json empty_item = {{"note", "no port"}};
    r.parser.read_port_json(&r.sys, section(json::array({resistance, empty_item, capacitance})));

    EXPECT_EQ(r.sys.port_mark, 1);
    EXPECT_EQ(r.sys.port_extraction, 1);
    ASSERT_EQ(r.sys.num_ports, 2); // the item without a port adds none
    auto* first = static_cast<fem_Circuit_Port*>(r.sys.port_list);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "r");
    EXPECT_EQ(ids_of(first->pid_0, first->count_0), (std::vector<int>{7, 8}));
    EXPECT_EQ(ids_of(first->pid_1, first->count_1), (std::vector<int>{9}));
    EXPECT_EQ(first->did_0, 3);
    EXPECT_EQ(first->did_1, 4);
    fem_Circuit_Port* second = first->next;
    ASSERT_EQ(second, r.sys.last_port);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_STREQ(second->name, "c");
    // Only the first entry of panel_id_0 is stored; the second side has
    // one entry by default.
    EXPECT_EQ(ids_of(second->pid_0, second->count_0), (std::vector<int>{5, 0}));
    EXPECT_EQ(ids_of(second->pid_1, second->count_1), (std::vector<int>{11}));
    // Panel 6 became a Dirichlet panel at 0 under the name of panel 5's entry.
    fem3d_BndcdList& list = *r.sys.bndcd_list;
    ASSERT_EQ(list.dirichlet.count, 2);
    const fem3d_Dirichlet* added = list.dirichlet.tail;
    EXPECT_EQ(added->panel_id, 6);
    EXPECT_EQ(added->id, 6);
    EXPECT_EQ(added->value, 0.0);
    EXPECT_STREQ(added->name, "plate");
    EXPECT_EQ(list.dirichlet.head->value, 2.5);

    // Without any entry on its panels the new entries take the port's name;
    // a second section replaces the first list.
    r.sys.bndcd_list->delete_bndcd_list();
    delete r.sys.bndcd_list;
    r.sys.bndcd_list = new fem3d_BndcdList();
    r.parser.read_port_json(&r.sys, section(json::array({capacitance})));
    ASSERT_EQ(r.sys.num_ports, 1);
    EXPECT_STREQ(static_cast<fem_Circuit_Port*>(r.sys.port_list)->name, "c");
    ASSERT_EQ(r.sys.bndcd_list->dirichlet.count, 2);
    for (const fem3d_Dirichlet* d = r.sys.bndcd_list->dirichlet.head; d; d = d->next)
        EXPECT_STREQ(d->name, "c");
}

TEST(PortInput, RefusedSectionsLeaveAConsistentList)
{
    const json port = {{"L_Port",
                        {{"num_panel_0_id", 1},
                         {"num_panel_1_id", 1},
                         {"domain_id_0", 1},
                         {"domain_id_1", 2},
                         {"panel_id_0", {3}},
                         {"panel_id_1", {4}},
                         {"name", "l"}}}};
    json too_long = port;
    too_long["L_Port"]["panel_id_0"] = {3, 5};
    Reading r;
    r.parser.read_port_json(&r.sys, section(json::array({port})));
    ASSERT_EQ(r.sys.num_ports, 1);

    // "num" past the end of "items": the JSON library's range error before
    // anything is read or replaced.
    EXPECT_THROW(r.parser.read_port_json(&r.sys, {{"num", 3}, {"items", {port}}}),
                 json::out_of_range);
    EXPECT_EQ(r.sys.num_ports, 1);
    EXPECT_STREQ(static_cast<fem_Circuit_Port*>(r.sys.port_list)->name, "l");
    // More panel ids than their count: the port's own range error.
    try {
        r.parser.read_port_json(&r.sys, section(json::array({too_long})));
        ADD_FAILURE() << "no yExceptionLib";
    } catch (const yExceptionLib& e) {
        EXPECT_EQ(e.code, 1050031);
    }
    // "num" of 0 or less: an empty list.
    for (int num : {0, -2}) {
        r.parser.read_port_json(&r.sys, {{"num", num}, {"items", {port}}});
        EXPECT_EQ(r.sys.num_ports, 0) << num;
        EXPECT_EQ(r.sys.port_list, nullptr);
    }
}

TEST(AuxiliaryInput, ParametersDesignParametersAndCoils)
{
    Reading r;
    printed_by([&] {
        r.parser.read_parameters_json(section(json::array({{{"name", "time"}},
                                                           {{"name", "angle"}},
                                                           {{"name", "gap"},
                                                            {"id", 4},
                                                            {"range", {1, 3}},
                                                            {"num_samples", 3},
                                                            {"sampling_type", "equal-spaced"}}})));
    });
    ASSERT_EQ(r.sys.parameters.size(), 1u);
    EXPECT_EQ(r.sys.num_parameters, 1);
    const fem_Param& gap = *r.sys.parameters[0];
    EXPECT_STREQ(gap.name(), "gap");
    EXPECT_EQ(gap.id, 4);
    EXPECT_TRUE(gap.is_bound);
    EXPECT_DOUBLE_EQ(gap.sample(1), 2.0);
    const yException3D many = thrown([&] {
        r.parser.read_parameters_json(section(json::array({{{"name", "g"},
                                                            {"id", 1},
                                                            {"range", {0, 1}},
                                                            {"num_samples", 0},
                                                            {"sampling_type", "equal-spaced"}}})));
    });
    EXPECT_EQ(many.code, 1050040);
    EXPECT_EQ(r.sys.parameters.size(), 1u);

    r.parser.read_senstvprmt_json(&r.sys, section(json::array({
                                              {{"Domain_oriented",
                                                {{"num_domain_id", 2},
                                                 {"domain_id", {3, 4}},
                                                 {"name", "d"},
                                                 {"Direction", {0.9, -1.5, 2}}}}},
                                              {{"Panel_oriented",
                                                {{"num_panel_id", 1},
                                                 {"panel_id", {7}},
                                                 {"name", "p"},
                                                 {"Out_normal or not", true},
                                                 {"Direction", {1, 0, 0}}}}},
                                              {{"neither", 1}},
                                          })));
    const fem3d_SenstvPrmtList& params = *r.sys.senstv_params;
    ASSERT_EQ(params.count, 2);
    const fem3d_SenstvPrmt& d = *params.head;
    EXPECT_EQ(d.domain_oriented, 1);
    EXPECT_EQ(d.domain_ids[1], 4);
    EXPECT_EQ(d.direction[0], 0);
    EXPECT_EQ(d.direction[1], -1);
    EXPECT_EQ(d.direction[2], 2);
    EXPECT_EQ(d.next, d.next2);
    EXPECT_EQ(params.tail->out_normal, 1);
    EXPECT_EQ(params.tail->panel_ids[0], 7);

    const json circle = {{"Circle",
                          {{"name", "c"},
                           {"excitation value", 1.5},
                           {"outter Radius", 0.02},
                           {"inner Radius", 0.01},
                           {"centre position", {0, 0, 0.1}},
                           {"normal direction", {0, 0, true}}}}};
    r.parser.read_bioele_json(&r.sys,
                              {{"coil type", "virtual coil"}, {"num", 1}, {"items", {circle}}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 2);
    ASSERT_EQ(r.sys.coil_list->count, 1);
    EXPECT_DOUBLE_EQ(r.sys.coil_list->head->outer_radius, 0.02);
    EXPECT_EQ(r.sys.coil_list->head->normal[2], 1);
    EXPECT_TRUE(r.sys.circle_coils);
    r.parser.read_bioele_json(&r.sys, {{"coil type", "virtual coil "}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 0);
    EXPECT_EQ(r.sys.coil_list->head, nullptr);
    r.parser.read_bioele_json(&r.sys, {{"coil type", "coil without air region"}});
    EXPECT_EQ(r.sys.coil_list->coil_type, 1);
    EXPECT_EQ(r.sys.no_air_region, 1);
}

// Conductor domains d1..dn and panels between them (side id -1: outside).
struct ConductorModel {
    fem3d_DomainList domains;
    fem3d_PanelList panels;
    Fem3d_Mesh mesh;

    explicit ConductorModel(int n)
    {
        for (int id = 1; id <= n; ++id) {
            auto* d = new fem3d_Domain();
            d->id = id;
            d->set_conductor(true);
            domains.add_domain(d);
        }
        mesh.panels = &panels;
    }
    ~ConductorModel() { mesh.panels = nullptr; }
    void panel(int side0, int side1)
    {
        auto* p = new fem3d_Panel();
        p->id = panels.count + 1;
        const int sides[2] = {side0, side1};
        for (int s = 0; s < 2; ++s) {
            p->side_index[s] = sides[s];
            p->side_domain[s] = sides[s] >= 0 ? domains.get_domain_by_id(sides[s]) : nullptr;
        }
        panels.add_panel(p);
    }
    int group(int id) const { return domains.get_domain_by_id(id)->aux_int_a; }
};

TEST(DomainList, ConductorsTouchingThroughPanelsShareAGroup)
{
    ConductorModel shared(3);
    shared.panel(1, 2);
    shared.panel(3, -1);
    const std::string out = printed_by(
        [&] { EXPECT_EQ(shared.domains.conductor_group_identification(&shared.mesh), 2); });
    EXPECT_EQ(out, "atlast num_groups=3\n");
    EXPECT_EQ(shared.group(1), 1);
    EXPECT_EQ(shared.group(2), 1);
    EXPECT_EQ(shared.group(3), 2);

    // Groups 1, 2 and 3 are made first; the last panel joins 1 and 2, and 3 moves down.
    ConductorModel merged(4);
    merged.panel(1, -1);
    merged.panel(2, -1);
    merged.panel(3, -1);
    merged.panel(2, 1);
    merged.domains.get_domain_by_id(4)->set_conductor(false);
    printed_by([&] { EXPECT_EQ(merged.domains.conductor_group_identification(&merged.mesh), 2); });
    EXPECT_EQ(merged.group(1), 1);
    EXPECT_EQ(merged.group(2), 1);
    EXPECT_EQ(merged.group(3), 2);
    EXPECT_EQ(merged.group(4), 0);
}

// A voltage terminal on a panel of conductor 3 ("dom_id" 3, among three
// conductors of their own groups): its sub-group and the circuit entry of
// that conductor take conductor 3's group (the pair's input domain was
// compared with the panel side less one: the sub-group stayed unset and
// the coil was refused).
TEST(DomainList, VoltageTerminalsTakeTheirConductorsGroup)
{
    ConductorModel model(3);
    model.panel(1, -1);
    model.panel(2, -1);
    model.panel(3, -1);
    fem_Source s(3);
    s.set_string_type("Voltage");
    ASSERT_EQ(s.parsefromJsonSolver(json{{"name", "v"},
                                         {"value", 1.0},
                                         {"v_type", "scalar const"},
                                         {"geo_type", "p"},
                                         {"geo_id", {3}},
                                         {"dom_id", 3}},
                                    1.0),
              0)
        << s.error_message();
    s.sub_group_id_initial();
    fem3d_Panel* terminal = model.panels.head->next->next;
    terminal->source = &s;
    model.mesh.circuit_list = new fem_CircuitList();
    auto* entry = new fem_CircuitNode();
    entry->domain_id = 3;
    printed_by([&] {
        model.mesh.circuit_list->add_circuit_port(entry);
        model.domains.conductor_group_identification(&model.mesh);
    });
    EXPECT_EQ(s.sub_group_id(0), model.group(3));
    EXPECT_EQ(entry->group, model.group(3));
    EXPECT_NE(model.group(3), model.group(2));
    terminal->source = nullptr;
}

TEST(DomainList, MirrorsAndSelections)
{
    ConductorModel model(2);
    fem3d_Domain& d = *model.domains.head;
    d.set_name("rotor");
    d.unset_energy();
    d.set_coreloss();
    fem3d_Domain* mirror = model.domains.add_reflected_domain(&d);
    EXPECT_EQ(model.domains.add_reflected_domain(&d), mirror);
    EXPECT_EQ(mirror->id, 2); // the count before the append
    EXPECT_EQ(model.domains.count, 3);
    EXPECT_STREQ(mirror->name(), "rotor");
    EXPECT_TRUE(mirror->is_conductor());
    EXPECT_TRUE(mirror->is_coreloss());
    EXPECT_EQ(model.domains.tail, mirror);
    // The mirror follows the last domain through the 3-D link only.
    EXPECT_EQ(d.next->next, mirror);
    EXPECT_EQ(d.next->fem_Domain::next, nullptr);

    const int ids[] = {2};
    model.domains.select_flux_domains(ids, 1);
    model.domains.select_energy_domains(nullptr, 0);
    for (const fem3d_Domain* x = model.domains.head; x != nullptr; x = x->next) {
        EXPECT_EQ(x->flux_computation(), x->id == 2) << x->id;
        EXPECT_FALSE(x->energy_computation());
    }
}

// The read box with a nodal array of its own; the points of box side
// `ref` are labelled with it.
struct LinkedBox : BoxCase {
    std::vector<double> nodal;

    explicit LinkedBox(const json& boundary)
    {
        read(es_document(section(json::array({domain_item(1, 1)})), boundary));
        nodal.assign(static_cast<std::size_t>(mesh.points->count), 0.0);
        mesh.points->solution = nodal.data();
    }
    ~LinkedBox() { mesh.points->solution = nullptr; }
    fem3d_BndcdList& list() { return *sys.bndcd_list; }
    int label_side_x0(int ref)
    {
        int n = 0;
        for (fem3d_Point* p = mesh.points->head; p != nullptr; p = p->next)
            if (p->x == 0.0) {
                p->ref = ref;
                ++n;
            }
        return n;
    }
};

json scalar_dirichlet(int panel, double value)
{
    return condition("Dirichlet", panel, {{"v_type", "scalar const"}, {"value", value}});
}

TEST(BoundaryValues, DirichletValuesFixTheirPoints)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0), scalar_dirichlet(1, 20.0)})));
    const int on_side = box.label_side_x0(1);
    ASSERT_EQ(on_side, 9);
    box.nodal.assign(box.nodal.size(), 7.0); // cleared first
    const std::string out = printed_by([&] { box.list().assign_dirichlet_values(&box.mesh); });
    // The second entry on the same points is reported once per point and dropped.
    std::string expected = "27\n";
    for (int k = 0; k < 9; ++k)
        expected += "dirichlet boundary condition contradictory!\n";
    EXPECT_EQ(out, expected);
    for (const fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next) {
        EXPECT_DOUBLE_EQ(box.nodal[static_cast<std::size_t>(p->id)], p->x == 0.0 ? 10.0 : 0.0);
        EXPECT_EQ(p->dof_no[0] == -2, p->x == 0.0);
    }
}

TEST(BoundaryValues, VectorComponentsFixTheirSlotsAndRefuseASecondValue)
{
    // Two entries on side x = 0 (label 1): components x = 1.5 and y = -2
    // fill their own slots; a second x value on the same points is refused.
    // The slots' stride is the class-wide largest unknown count, as the
    // solves size the arrays (an earlier mesh's, or piezoelectric run's,
    // four: the stride of the list's own points had put the values beside
    // the slots the assembly reads).
    struct Row {
        const char* what;
        int dofs_per_point;
        int second_component;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"three unknowns, x then y", 3, 1, false},
        {"three unknowns, x twice", 3, 0, true},
        // A later mesh of one unknown per point: y is not its point's.
        {"one unknown, x then y", 1, 1, false},
        // After a point of four unknowns (a piezoelectric run's).
        {"three unknowns after four, x then y", 3, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0)})));
        box.list().delete_bndcd_list();
        box.label_side_x0(1);
        if (std::string(row.what).find("after four") != std::string::npos)
            fem3d_Point().set_number_of_avilable_dofs(4);
        for (fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next)
            p->set_number_of_avilable_dofs(row.dofs_per_point);
        const int stride = fem3d_Point::get_max_num_dof();
        box.nodal.assign(static_cast<std::size_t>(stride * box.mesh.points->count), 9.0);
        box.mesh.points->solution = box.nodal.data();
        for (const auto& [component, v] :
             {std::pair{0, 1.5}, std::pair{row.second_component, -2.0}}) {
            auto* d = new fem3d_Dirichlet;
            d->id = 1;
            d->value = 1.0;
            d->set_component(v, component);
            box.list().add_dirichlet(d);
        }
        if (row.refused) {
            std::string out;
            const yException3D e = thrown([&] {
                out = printed_by([&] { box.list().assign_dirichlet_values_mech(&box.mesh); });
            });
            EXPECT_EQ(e.type, 5);
            EXPECT_EQ(e.code, 1050003);
            EXPECT_NE(e.message.find("contradictory"), std::string::npos) << e.message;
            continue;
        }
        printed_by([&] { box.list().assign_dirichlet_values_mech(&box.mesh); });
        for (const fem3d_Point* p = box.mesh.points->head; p != nullptr; p = p->next) {
            const bool fixed = p->x == 0.0;
            const double* slots = &box.nodal[static_cast<std::size_t>(stride * p->id)];
            EXPECT_DOUBLE_EQ(slots[0], fixed ? 1.5 : 0.0) << p->id;
            EXPECT_EQ(p->dof_no[0] == -2, fixed);
            if (row.dofs_per_point > 1) {
                EXPECT_DOUBLE_EQ(slots[1], fixed ? -2.0 : 0.0) << p->id;
                EXPECT_DOUBLE_EQ(slots[2], 0.0);
            } else {
                EXPECT_DOUBLE_EQ(slots[1], 0.0) << p->id; // cleared, not prescribed
            }
        }
    }
}

TEST(BoundaryValues, AuxiliaryNeumannIsRemovedWithItsLabels)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 10.0)})));
    std::vector<int> before;
    for (fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next) {
        if (f->ref == 2)
            f->ref = 0; // one outer side left unlabelled
        before.push_back(f->ref);
    }
    fem3d_BndcdList& l = box.list();
    const int neumann_before = l.neumann.count;
    l.add_conductor_neumann(box.mesh.facets);
    int labelled = 0;
    for (const fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next)
        labelled += f->ref == l.out_ref;
    EXPECT_EQ(labelled, 8); // the outer facets of the unlabelled side
    EXPECT_EQ(l.neumann.tail->id, l.out_ref);
    l.remove_conductor_neumann(box.mesh.facets);
    std::size_t k = 0;
    for (const fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next, ++k)
        EXPECT_EQ(f->ref, before[k]);
    EXPECT_EQ(l.neumann.count, neumann_before);
    EXPECT_EQ(chain_length(l.neumann), neumann_before);
}

// The auxiliary Neumann label of the unlabelled outer sides, as the vector
// potential's numbering sets it, leaves the rim of a fixed side fixed: an edge on x = 0 that also
// bounds an unlabelled side keeps its Dirichlet reference (freed, it left the gradient of its fixed
// corner in the curl-curl's null space), and the edges off the fixed side take the label.
TEST(BoundaryValues, AuxiliaryNeumannKeepsTheRimOfAFixedSide)
{
    LinkedBox box(section(json::array({scalar_dirichlet(1, 0.0)})));
    for (fem3d_Facet* f = box.mesh.facets->head; f != nullptr; f = f->next)
        if (f->ref != 1)
            f->ref = 0;
    fem3d_BndcdList& l = box.list();
    fem3d_EdgeList& edges = *box.mesh.edges;
    edges.clear_reference();
    edges.assign_dirichlet_reference(&l, box.mesh.facets, nullptr);
    l.add_conductor_neumann(box.mesh.facets, true);
    int rim = 0, labelled = 0;
    for (const fem3d_Edge* e = edges.head; e != nullptr; e = e->next) {
        const bool fixed_side = e->p[0]->x == 0.0 && e->p[1]->x == 0.0;
        if (fixed_side) {
            EXPECT_EQ(e->ref, 1) << "edge " << e->id;
        }
        rim += fixed_side && (e->p[0]->y == e->p[1]->y && (e->p[0]->y == 0.0 || e->p[0]->y == 1.0));
        // Every edge of the side x = 1, which touches no fixed side.
        if (e->p[0]->x == 1.0 && e->p[1]->x == 1.0) {
            EXPECT_EQ(e->ref, l.out_ref) << "edge " << e->id;
        }
        labelled += e->ref == l.out_ref;
    }
    EXPECT_GT(rim, 0);
    EXPECT_GT(labelled, 0);
    l.remove_conductor_neumann(box.mesh.facets);
}

TEST(BoundaryValues, OuterPanelsOfEddyCurrentDomainsFloat)
{
    LinkedBox box(section(json::array({condition("floating", 3, json::object())})));
    box.mesh.domains->head->set_eddycurrent();
    fem3d_BndcdList& l = box.list();
    l.update_floating_list(&box.mesh);
    EXPECT_EQ(l.floating.count, 7); // the entry read, then the six sides
    EXPECT_EQ(chain_length(l.floating), 7);
    EXPECT_STREQ(l.floating.head->name, "floating3");
    l.update_floating_list(&box.mesh); // derived entries are made anew
    EXPECT_EQ(l.floating.count, 7);
}

TEST(BoundaryValues, VoltageSourcesBecomeDirichletEntriesAndGoAgain)
{
    fem3d_BndcdList l;
    auto* read = new fem3d_Dirichlet();
    read->id = read->panel_id = 1;
    l.add_dirichlet(read);
    fem3d_SourceList sources;
    auto* voltage = new fem_Source(3);
    sources.sources.push_back(voltage);
    voltage->set_string_type("Voltage");
    ASSERT_EQ(voltage->parsefromJsonSolver(
                  {{"name", "v"}, {"geo_type", "p"}, {"geo_id", {2}}, {"value", 5.0}}, 1.0),
              0);
    for (int pass = 0; pass < 2; ++pass) // the second pass only refreshes the value
        printed_by([&] { l.add_VI_soucre_to_dirichlet(&sources); });
    ASSERT_EQ(l.dirichlet.count, 2);
    const fem3d_Dirichlet& made = *l.dirichlet.tail;
    EXPECT_EQ(made.id, 2);
    EXPECT_EQ(made.from_source, 1);
    EXPECT_DOUBLE_EQ(made.value, 5.0);
    EXPECT_STREQ(made.name, "v");
    EXPECT_EQ(l.out_ref, 3);
    printed_by([&] { l.remove_source_terminals(&sources); });
    ASSERT_EQ(l.dirichlet.count, 1);
    EXPECT_EQ(l.dirichlet.head, read);
    EXPECT_EQ(l.dirichlet.tail, read);
    l.delete_bndcd_list();
}

} // namespace
