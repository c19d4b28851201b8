// Material records: property look-ups by code and name, tensors, the
// elasticity matrices, expressions in "T", B-H tables and their splines,
// and the material list.
#include "fem_Material.h"
#include "fem_MaterialList.h"

#include "Fem_Spline.h"
#include "detail/monotone_bh.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The vacuum constants every material record stores: mu0 is 4 pi 1e-7 to
// 14 digits, eps0 an older rounding (CODATA 2018 gives 8.8541878128e-12).
constexpr double mu0 = 1.2566370614359e-6; // H/m
constexpr double eps0 = 8.8541878176e-12;  // F/m

struct CodeCase {
    short code;
    double expected;
};
struct NameCase {
    const char* name;
    double expected;
};

TEST(FemMaterial, PropertiesAnswerByCodeAndByNamePrefix)
{
    fem_Material m(2);
    const CodeCase fresh[] = {{0, eps0}, {1, 0.0}, {2, mu0}, {9, 1.0}, {-1, 1.0}};
    for (const CodeCase& c : fresh)
        EXPECT_EQ(m.get_material(c.code), c.expected) << "fresh, code " << c.code;

    m.set_permit(4);
    m.set_permeability(1000);
    m.set_conduc(5.8e7);
    m.set_density(7850);
    m.set_heat_capacity(460);
    m.set_thermal_conductivity(50);
    m.set_heat_transfer_coe(10);
    m.set_radiation_coe(0.8);
    const CodeCase codes[] = {{0, 4 * eps0}, {1, 5.8e7}, {2, 1000 * mu0}, {3, 7850},
                              {4, 460},      {5, 50},    {6, 10},         {7, 0.8}};
    for (const CodeCase& c : codes)
        EXPECT_EQ(m.get_material(c.code), c.expected) << "code " << c.code;
    const NameCase names[] = {{"EPSILON", 4 * eps0},
                              {"MU", 1000 * mu0},
                              {"MUX", 1000 * mu0}, // prefix match
                              {"SIGMA", 5.8e7},
                              {"RHO", 7850},
                              {"DENSITY", 1.0}, // density is asked for as "RHO"
                              {"HEAT_CAPACITY", 460},
                              {"THERMAL_CONDUCTIVITY", 50},
                              {"HEAT_TRANSFER_COE", 10},
                              {"RADIATION_COE", 0.8},
                              {"mu", 1.0},
                              {"", 1.0},
                              {nullptr, 1.0}};
    for (const NameCase& c : names)
        EXPECT_EQ(m.get_material(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST(FemMaterial, TensorsAnswerByIndex)
{
    fem_Material m(3);
    m.set_permeability(1000, 1);
    m.set_conduc(2.0, 0, 2);
    m.thermal_conductivity_tensor[2][1] = 7.0;
    EXPECT_EQ(m.get_material("MU", 1), 1000 * mu0);
    EXPECT_EQ(m.get_material(short(2), 1), 1000 * mu0);
    EXPECT_EQ(m.get_material(short(0), 0), 0.0); // the diagonal, isotropic or not
    EXPECT_EQ(m.get_material(short(3), 0), 1.0);
    EXPECT_EQ(m.get_material("RHO", 0), 1.0);
    for (short code : {0, 1, 2, 5}) // isotropic: the full tensors are not in use
        EXPECT_EQ(m.get_material(code, 0, 2), 1.0) << code;

    m.set_anisotropic();
    EXPECT_EQ(m.get_material(short(1), 0, 2), 2.0);
    EXPECT_EQ(m.get_material(short(2), 1, 1), 1000 * mu0);
    EXPECT_EQ(m.get_material(short(5), 2, 1), 7.0);
    EXPECT_EQ(m.get_material(short(3), 0, 0), 1.0);
    EXPECT_EQ(m.get_material("SIGMA", 0, 2), 1.0); // only "ELASTOSTATIC" takes two indices

    testing::internal::CaptureStdout();
    EXPECT_THROW(m.set_permeability(1.0, 3), yExceptionLib);
    EXPECT_THROW(m.get_material(short(1), 0, -1), yExceptionLib);
    EXPECT_THROW(m.set_perm_mag(1.0, 3), yExceptionLib);
    testing::internal::GetCapturedStdout();
}

struct ElasticCase {
    int dimension, i, j;
    double expected; // times E
};

// E = 2e11, v = 0.3: plane stress c = E / 0.91, 3-D c = E / 0.52. The
// expected values are formed differently from the code (0.91 = 1 - v^2,
// 0.52 = 1.3 x 0.4), so they agree to a few roundings: 1e-14 relative.
TEST(FemMaterial, ElasticityMatricesForSteel)
{
    const double E = 2.0e11;
    const ElasticCase cases[] = {
        {2, 0, 0, 1 / 0.91},    {2, 1, 1, 1 / 0.91},   {2, 0, 1, 0.3 / 0.91}, {2, 1, 0, 0.3 / 0.91},
        {2, 2, 2, 0.35 / 0.91}, {2, 0, 2, 0},          {3, 0, 0, 0.7 / 0.52}, {3, 2, 2, 0.7 / 0.52},
        {3, 0, 1, 0.3 / 0.52},  {3, 2, 0, 0.3 / 0.52}, {3, 3, 3, 0.2 / 0.52}, {3, 5, 5, 0.2 / 0.52},
        {3, 0, 3, 0},           {3, 4, 5, 0},
    };
    for (const ElasticCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "dimension " << c.dimension << " [" << c.i << "][" << c.j << "]");
        fem_Material m(c.dimension);
        m.set_youngs_modulus(E);
        m.set_poissons_ratio(0.3);
        EXPECT_NEAR(m.get_material(short(8), c.i, c.j), c.expected * E, 1e-14 * E);
        EXPECT_NEAR(m.get_material("ELASTOSTATIC", c.i, c.j), c.expected * E, 1e-14 * E);
        // The whole matrix at once, from a material no entry was asked of,
        // into an array holding another material's matrix.
        fem_Material other(c.dimension), fresh(c.dimension);
        other.set_youngs_modulus(7.0e10);
        other.set_poissons_ratio(0.33);
        fresh.set_youngs_modulus(E);
        fresh.set_poissons_ratio(0.3);
        double D[6][6];
        other.get_material(short(8), D);
        fresh.get_material(short(8), D);
        EXPECT_NEAR(D[c.i][c.j], c.expected * E, 1e-14 * E);
    }
    fem_Material odd(4);
    EXPECT_EQ(odd.get_material(short(8), 0, 0), 1.0);
    double D[6][6];
    odd.get_material(short(8), D);
    for (const auto& row : D)
        for (const double v : row)
            EXPECT_EQ(v, 1.0);
}

// 5.8e7 / 1.39 and 1020 x mu0 are single roundings away from the values
// the expressions compute: 1e-15 relative.
TEST(FemMaterial, ExpressionsInTemperatureEvaluateAtTwoTemperatures)
{
    fem_Material m(2);
    m.set_conduc_expression("5.8e7/(1+0.0039*T)");
    EXPECT_EQ(m.sigma, 5.8e7);
    EXPECT_EQ(m.temperature, 0.0);
    EXPECT_FALSE(m.is_expr() || m.is_expr_sigma()); // the caller sets the flags
    m.temperature = 100;
    EXPECT_NEAR(m.sigma_expr.value(), 5.8e7 / 1.39, 1e-15 * 5.8e7);

    m.set_permeab_expression("1000 + T/5");
    EXPECT_EQ(m.mu, 1000 * mu0);
    m.temperature = 100;
    EXPECT_NEAR(m.mu_expr.value() * mu0, 1020 * mu0, 1e-15 * 1020 * mu0);

    m.set_conduc_expression("T < inf ? 2*pi + epsilon*0 : 0");
    EXPECT_NEAR(m.sigma, 2 * M_PI, 1e-15);
}

TEST(FemMaterial, ExpressionThatDoesNotCompileThrowsAndKeepsTheOldOne)
{
    fem_Material m(2);
    m.set_name("copper");
    m.set_conduc_expression("1 + T");
    testing::internal::CaptureStdout();
    try {
        m.set_conduc_expression("1 + (T");
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionLib& e) {
        EXPECT_NE(e.message.find("copper"), std::string::npos) << e.message;
    }
    EXPECT_THROW(m.set_permeab_expression(nullptr), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.sigma, 1.0);
    m.temperature = 2;
    EXPECT_EQ(m.sigma_expr.value(), 3.0);
}

TEST(FemMaterial, DefaultTableAndItsSplines)
{
    fem_Material m(2);
    EXPECT_EQ(m.BH_spline(0), nullptr);
    m.set_default_BH();
    ASSERT_EQ(m.bh_count, 38);
    EXPECT_EQ(m.bh_h[37], 135000.0);
    EXPECT_EQ(m.bh_b[37], 2.3);
    EXPECT_FALSE(m.is_bhnonlinear());

    m.build_spline_BH_interpolation_function(1);
    m.build_spline_BH_interpolation_function(0);
    ASSERT_NE(m.BH_spline(1), nullptr);
    EXPECT_EQ(m.BH_spline(1)->index, 1);
    EXPECT_EQ(m.BH_spline(2), nullptr);
    EXPECT_EQ(m.BH_spline(-1), nullptr);
    // At a table point the splines return the table: H/B over B, B over H.
    // 1e-12 relative: the solve leaves the knots exact up to rounding.
    double value = 0;
    m.BH_spline(0)->interpolation(1.0, &value, nullptr);
    EXPECT_NEAR(value, 555.0, 1e-12 * 555.0);
    m.BH_spline(1)->interpolation(555.0, &value, nullptr);
    EXPECT_NEAR(value, 1.0, 1e-12);
}

TEST(FemMaterial, CoreLossAndUserTables)
{
    fem_Material m(3);
    m.BP_table_allocate(3);
    const double p[] = {0, 2, 8};
    const double b[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        m.CoreLoss_P_set_value(i, p[i]);
        m.CoreLoss_B_set_value(i, b[i]);
    }
    m.build_spline_BP_interpolation_function(1);
    ASSERT_NE(m.BP_spline(0), nullptr);
    EXPECT_EQ(m.BP_spline(0)->valueH(2), 8.0); // P takes the place of H
    EXPECT_EQ(m.BP_spline(0)->y[2], 4.0);      // P/B over B

    testing::internal::CaptureStdout();
    EXPECT_THROW(m.H_set_value(0, 1.0), yExceptionLib); // no B-H table yet
    m.BH_table_allocate(1);
    EXPECT_THROW(m.build_spline_BH_interpolation_function(1), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.BH_spline(0), nullptr); // a refused spline is not listed
}

TEST(FemMaterial, NameIsAZeroFilledCopy)
{
    fem_Material m(2);
    const std::string long_name(5000, 'M');
    m.set_name(long_name.c_str());
    EXPECT_EQ(std::string(m.get_name()), long_name);
    m.set_name("iron");
    EXPECT_STREQ(m.get_name(), "iron");
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(m.get_name()[k], '\0') << k;
}

TEST(FemMaterialList, DeleteFreesEveryMaterialOnce)
{
    fem_MaterialList empty;
    empty.delete_mat_list();
    EXPECT_EQ(empty.head, nullptr);

    fem_MaterialList list;
    for (int id = 1; id <= 3; ++id) {
        auto* m = new fem_Material(2);
        m->id = id;
        m->set_default_BH();
        m->build_spline_BH_interpolation_function(1);
        m->set_conduc_expression("1 + T");
        (list.head == nullptr ? list.head : list.tail->next) = m;
        list.tail = m;
    }
    list.count = 3;
    EXPECT_EQ(list.head->next->next, list.tail);
    list.delete_mat_list();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 3);
    list.delete_mat_list(); // harmless a second time
}

} // namespace

namespace {

// A material of the given name on the table (h, b), its reluctivity spline built.
std::unique_ptr<fem_Material> bh_material(const char* name, const std::vector<double>& h,
                                          const std::vector<double>& b, std::string& printed)
{
    auto m = std::make_unique<fem_Material>(2);
    m->set_name(name);
    m->BH_table_allocate(static_cast<int>(h.size()));
    for (std::size_t i = 0; i < h.size(); ++i) {
        m->H_set_value(static_cast<int>(i), h[i]);
        m->B_set_value(static_cast<int>(i), b[i]);
    }
    testing::internal::CaptureStdout();
    m->build_spline_BH_interpolation_function(1);
    printed = testing::internal::GetCapturedStdout();
    return m;
}

double h_at(const Fem_Spline& s, double b)
{
    double nu = 0.0;
    s.interpolation(b, &nu, nullptr);
    return b * nu;
}

} // namespace

// A coarse steel table whose clamped spline of H/B makes H fall after
// 1.5 T (400 A/m at 1.5 T, about 381 A/m at 1.56 T): the material warns and
// its spline is rebuilt so that H rises everywhere and still meets every
// table point; a table whose spline rises keeps that spline exactly.
TEST(FemMaterial, BhSplineThatMakesHFallIsMadeMonotone)
{
    const std::vector<double> h{0, 100, 200, 400, 1000, 5000}, b{0, 0.8, 1.2, 1.5, 1.7, 1.9};
    Fem_Spline plain;
    plain.set_function(6, h.data(), b.data(), 1);
    plain.compute_coefficient();
    EXPECT_LT(h_at(plain, 1.56), 390.0); // the fault: below H(1.5 T) = 400 A/m
    EXPECT_FALSE(corvex_detail::falling_segments(plain).empty());

    std::string printed;
    const auto steel = bh_material("steel", h, b, printed);
    EXPECT_NE(printed.find("Warning: the B-H curve of material \"steel\" makes H fall between B = "
                           "1.5 T and 1.7 T"),
              std::string::npos)
        << printed;
    const Fem_Spline& s = *steel->BH_spline(0);
    double previous = 0.0;
    for (int k = 1; k <= 1900; ++k) {
        const double h_k = h_at(s, k * 1e-3);
        EXPECT_GT(h_k, previous) << "B = " << k * 1e-3;
        previous = h_k;
    }
    for (std::size_t i = 1; i < h.size(); ++i)
        EXPECT_NEAR(h_at(s, b[i]), h[i], 1e-9 * h[i]) << "table point " << i;

    const std::vector<double> rising_h{0, 100, 200, 400, 1000}, rising_b{0, 0.5, 0.9, 1.2, 1.4};
    const auto rising = bh_material("rising", rising_h, rising_b, printed);
    EXPECT_EQ(printed, "");
    Fem_Spline reference;
    reference.set_function(5, rising_h.data(), rising_b.data(), 1);
    reference.compute_coefficient();
    const Fem_Spline& kept = *rising->BH_spline(0);
    ASSERT_EQ(kept.count, reference.count);
    for (int i = 0; i < kept.count; ++i) {
        EXPECT_EQ(kept.x[i], reference.x[i]);
        EXPECT_EQ(kept.y[i], reference.y[i]);
        EXPECT_EQ(kept.second_derivative[i], reference.second_derivative[i]);
    }
}
