// Material records: setters, tables, splines, expressions in "T" and the
// property queries by code or name. The elasticity matrix is the plane-stress
// matrix in dimension 2 and the isotropic 6x6 matrix in dimension 3.
#include "fem_Material.h"

#include "Fem_Spline.h"
#include "detail/default_bh_curve.h"
#include "detail/monotone_bh.h"
#include "detail/record_errors.h"
#include "detail/record_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReluctivityOverB = 1; // spline kind: H / B over B
constexpr const char* kFallingBh =
    "Warning: the B-H curve of material \"%s\" makes H fall between B = %g T and %g T; a monotone "
    "interpolant replaces its spline there.\n";

using corvex_detail::eps0;
using corvex_detail::mu0;

constexpr int kTensorOrder = 3;
constexpr int kElasticOrder = 6;
constexpr short kElasticCode = 8;
constexpr short kThermalCode = 5;
constexpr double kNoProperty = 1.0; // the answer to an unknown code or name

constexpr const char* kNoExpression = "Material %s was given no expression text.";
constexpr const char* kBadExpression = "Material %s: %s";
constexpr const char* kBadTableSize = "Material %s cannot hold a table of %d points.";

// The scalar and tensor properties in the order of their codes 0 .. 7.
enum PropertyCode : short {
    kEpsilon,
    kSigma,
    kMu,
    kDensity,
    kHeatCapacity,
    kThermalConductivity,
    kHeatTransfer,
    kRadiation,
    kUnknown
};

// Keywords of the name queries, tried in this order; a name matches a
// keyword it begins with.
struct Keyword {
    const char* text;
    PropertyCode code;
};
constexpr Keyword kKeywords[] = {
    {"EPSILON", kEpsilon},
    {"MU", kMu},
    {"SIGMA", kSigma},
    {"RHO", kDensity},
    {"HEAT_CAPACITY", kHeatCapacity},
    {"THERMAL_CONDUCTIVITY", kThermalConductivity},
    {"HEAT_TRANSFER_COE", kHeatTransfer},
    {"RADIATION_COE", kRadiation},
};
constexpr const char* kElastostatic = "ELASTOSTATIC";

bool begins_with(const char* text, const char* keyword)
{
    return text != nullptr && std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

// The code of the first keyword that name begins with; kUnknown when none.
// Only the first three keywords name tensors.
PropertyCode code_of(const char* name, int n_keywords)
{
    for (int k = 0; k < n_keywords; ++k) {
        if (begins_with(name, kKeywords[k].text))
            return kKeywords[k].code;
    }
    return kUnknown;
}

void check_tensor_index(int i, const char* what, const char* owner)
{
    corvex_detail::check_index(i, kTensorOrder, what, owner);
}

// New zeroed arrays of n points for a table pair; old arrays released.
void allocate_pair(int n, const char* owner, int& count, double*& first, double*& second)
{
    if (n < 0)
        corvex_detail::report_error(corvex_detail::kDataErrorType, corvex_detail::kDataErrorCode,
                                    kBadTableSize, corvex_detail::printable(owner), n);
    auto new_first = std::make_unique<double[]>(n);
    auto new_second = std::make_unique<double[]>(n);
    delete[] first;
    delete[] second;
    first = new_first.release();
    second = new_second.release();
    count = n;
}

// Compiles text in "T" bound to temperature into a fresh expression, which
// replaces target only when the text compiles.
void compile_in_temperature(const char* text, double& temperature, const char* owner,
                            corvex::detail::Expression& target)
{
    using namespace corvex_detail;
    if (text == nullptr)
        report_error(kDataErrorType, kDataErrorCode, kNoExpression, printable(owner));
    corvex::detail::ExpressionVariables variables;
    variables.bind("T", temperature);
    variables.add("epsilon", std::numeric_limits<double>::epsilon());
    variables.add("inf", std::numeric_limits<double>::infinity());
    corvex::detail::Expression compiled;
    std::string error;
    if (!compiled.compile(text, variables, &error))
        report_error(kDataErrorType, kDataErrorCode, kBadExpression, printable(owner),
                     error.c_str());
    target = compiled;
}

// Appends a spline over (first, second) with its coefficients; the list is
// unchanged when the table cannot carry a spline.
void append_spline(std::vector<Fem_Spline*>& splines, int n, const double* first,
                   const double* second, int kind, bool test_rules)
{
    auto spline = std::make_unique<Fem_Spline>();
    spline->index = int(splines.size());
    if (test_rules)
        spline->set_function_test(n, first, second, kind);
    else
        spline->set_function(n, first, second, kind);
    spline->compute_coefficient();
    splines.push_back(spline.get());
    spline.release();
}

Fem_Spline* spline_at(const std::vector<Fem_Spline*>& splines, int i)
{
    return i >= 0 && std::size_t(i) < splines.size() ? splines[i] : nullptr;
}

} // namespace

namespace {

// Plane stress (dimension 2, upper-left 3x3 block) or the isotropic 3-D
// elasticity matrix from Young's modulus E and Poisson's ratio v.
void fill_elastic_matrix(int dimension, double E, double v, double (&D)[6][6])
{
    if (dimension == 2) {
        for (int i = 0; i < 3; ++i)
            std::fill(D[i], D[i] + 3, 0.0);
        const double c = E / (1.0 - v * v);
        D[0][0] = D[1][1] = c;
        D[0][1] = D[1][0] = v * c;
        D[2][2] = (1.0 - v) * c / 2.0;
        return;
    }
    std::fill(&D[0][0], &D[0][0] + 36, 0.0);
    const double c = E / (1.0 + v) / (1.0 - 2.0 * v);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            D[i][j] = i == j ? (1.0 - v) * c : v * c;
        D[3 + i][3 + i] = (1.0 - 2.0 * v) * c / 2.0;
    }
}

} // namespace

fem_Material::fem_Material(int dimension_)
    : next(nullptr), id(0), bh_count(0), bp_count(0), temperature(0.0), model_flag(0), ja_params{},
      sigma(0.0), sigma_tensor{}, epsilon(eps0), epsilon_tensor{}, mu(mu0), mu_tensor{}, perm_mag{},
      name(nullptr), anisotropic(false), bh_h(nullptr), bh_b(nullptr), bp_p(nullptr), bp_b(nullptr),
      density(0.0), heat_capacity(0.0), thermal_conductivity(0.0), thermal_conductivity_tensor{},
      heat_transfer_coe(0.0), radiation_coe(0.0), poissons_ratio(0.0),
      youngs_modulus(0.0), elastic_matrix{}, ht_spline(nullptr), ht_x(nullptr), ht_y(nullptr),
      bhnonlinear(false), dimension(dimension_), expr(false), expr_sigma(false), expr_mu(false)
{
}

fem_Material::~fem_Material()
{
    delete[] name;
    delete[] bh_h;
    delete[] bh_b;
    delete[] bp_p;
    delete[] bp_b;
    delete ht_spline;
    delete[] ht_x;
    delete[] ht_y;
    for (Fem_Spline* spline : bh_splines)
        delete spline;
    for (Fem_Spline* spline : bp_splines)
        delete spline;
}

void fem_Material::set_name(const char* text)
{
    corvex_detail::replace_text(name, text);
}

void fem_Material::set_permit(double r)
{
    epsilon = r * eps0;
}

void fem_Material::set_permit(double r, int i)
{
    set_permit(r, i, i);
}

void fem_Material::set_permit(double r, int i, int j)
{
    check_tensor_index(i, "the permittivity tensor rows of material", name);
    check_tensor_index(j, "the permittivity tensor columns of material", name);
    epsilon_tensor[i][j] = r * eps0;
}

void fem_Material::set_permeability(double r)
{
    mu = r * mu0;
}

void fem_Material::set_permeability(double r, int i)
{
    set_permeability(r, i, i);
}

void fem_Material::set_permeability(double r, int i, int j)
{
    check_tensor_index(i, "the permeability tensor rows of material", name);
    check_tensor_index(j, "the permeability tensor columns of material", name);
    mu_tensor[i][j] = r * mu0;
}

void fem_Material::set_isotropic_tensor(short code)
{
    if (code != kEpsilon && code != kSigma && code != kMu)
        return;
    double(&tensor)[3][3] =
        code == kEpsilon ? epsilon_tensor : (code == kSigma ? sigma_tensor : mu_tensor);
    const double value = get_material(code);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            tensor[i][j] = i == j ? value : 0.0;
}

void fem_Material::fill_isotropic_tensors(bool epsilon_given, bool sigma_given, bool mu_given)
{
    if (!anisotropic)
        return;
    if (!epsilon_given)
        set_isotropic_tensor(kEpsilon);
    if (!sigma_given && !expr_sigma)
        set_isotropic_tensor(kSigma);
    if (!mu_given && !expr_mu)
        set_isotropic_tensor(kMu);
}

void fem_Material::set_conduc(double s)
{
    sigma = s;
}

void fem_Material::set_conduc(double s, int i)
{
    set_conduc(s, i, i);
}

void fem_Material::set_conduc(double s, int i, int j)
{
    check_tensor_index(i, "the conductivity tensor rows of material", name);
    check_tensor_index(j, "the conductivity tensor columns of material", name);
    sigma_tensor[i][j] = s;
}

void fem_Material::set_conduc_(double s)
{
    sigma = s;
}

void fem_Material::set_perm_mag(double v, int i)
{
    check_tensor_index(i, "the magnet vector of material", name);
    perm_mag[i] = v;
}

void fem_Material::set_density(double v)
{
    density = v;
}

void fem_Material::set_heat_capacity(double v)
{
    heat_capacity = v;
}

void fem_Material::set_thermal_conductivity(double v)
{
    thermal_conductivity = v;
}

void fem_Material::set_heat_transfer_coe(double v)
{
    heat_transfer_coe = v;
}

void fem_Material::set_radiation_coe(double v)
{
    radiation_coe = v;
}

void fem_Material::set_youngs_modulus(double v)
{
    youngs_modulus = v;
}

void fem_Material::set_poissons_ratio(double v)
{
    poissons_ratio = v;
}

void fem_Material::set_JA_model(double p1, double p2, double p3, double p4, double p5, double p6,
                                double p7)
{
    const double p[7] = {p1, p2, p3, p4, p5, p6, p7};
    std::copy(p, p + 7, ja_params);
}

void fem_Material::set_anisotropic()
{
    anisotropic = true;
}

void fem_Material::set_bhnonlinear()
{
    bhnonlinear = true;
}

void fem_Material::set_isexpr()
{
    expr = true;
}

void fem_Material::set_isexpr_sigma()
{
    expr_sigma = true;
}

void fem_Material::set_isexpr_mu()
{
    expr_mu = true;
}

void fem_Material::set_conduc_expression(const char* text)
{
    compile_in_temperature(text, temperature, name, sigma_expr);
    temperature = 0.0;
    sigma = sigma_expr.value();
}

void fem_Material::set_permeab_expression(const char* text)
{
    compile_in_temperature(text, temperature, name, mu_expr);
    temperature = 0.0;
    mu = mu_expr.value() * mu0;
}

void fem_Material::BH_table_allocate(int n)
{
    allocate_pair(n, name, bh_count, bh_h, bh_b);
}

void fem_Material::H_set_value(int i, double v)
{
    corvex_detail::check_index(i, bh_count, "the B-H table of material", name);
    bh_h[i] = v;
}

void fem_Material::B_set_value(int i, double v)
{
    corvex_detail::check_index(i, bh_count, "the B-H table of material", name);
    bh_b[i] = v;
}

void fem_Material::BP_table_allocate(int n)
{
    allocate_pair(n, name, bp_count, bp_p, bp_b);
}

void fem_Material::CoreLoss_P_set_value(int i, double v)
{
    corvex_detail::check_index(i, bp_count, "the core-loss table of material", name);
    bp_p[i] = v;
}

void fem_Material::CoreLoss_B_set_value(int i, double v)
{
    corvex_detail::check_index(i, bp_count, "the core-loss table of material", name);
    bp_b[i] = v;
}

void fem_Material::set_default_BH()
{
    using namespace corvex_detail;
    BH_table_allocate(kDefaultBhCount);
    std::copy(kDefaultH, kDefaultH + kDefaultBhCount, bh_h);
    std::copy(kDefaultB, kDefaultB + kDefaultBhCount, bh_b);
}

void fem_Material::build_spline_BH_interpolation_function(int kind)
{
    append_spline(bh_splines, bh_count, bh_h, bh_b, kind, false);
    if (kind != kReluctivityOverB)
        return;
    const std::vector<int> falling =
        corvex_detail::make_monotone_bh_spline(*bh_splines.back(), bh_count, bh_h, bh_b);
    for (const int g : falling)
        std::printf(kFallingBh, corvex_detail::printable(name), bh_b[g], bh_b[g + 1]);
}

void fem_Material::build_spline_BH_interpolation_function_test(int kind)
{
    append_spline(bh_splines, bh_count, bh_h, bh_b, kind, true);
}

void fem_Material::build_spline_BP_interpolation_function(int kind)
{
    append_spline(bp_splines, bp_count, bp_p, bp_b, kind, false);
}

double fem_Material::get_perm_mag(int i) const
{
    check_tensor_index(i, "the magnet vector of material", name);
    return perm_mag[i];
}

Fem_Spline* fem_Material::BH_spline(int i) const
{
    return spline_at(bh_splines, i);
}

Fem_Spline* fem_Material::BP_spline(int i) const
{
    return spline_at(bp_splines, i);
}

double fem_Material::get_material(short code)
{
    switch (code) {
    case kEpsilon:
        return epsilon;
    case kSigma:
        return sigma;
    case kMu:
        return mu;
    case kDensity:
        return density;
    case kHeatCapacity:
        return heat_capacity;
    case kThermalConductivity:
        return thermal_conductivity;
    case kHeatTransfer:
        return heat_transfer_coe;
    case kRadiation:
        return radiation_coe;
    default:
        return kNoProperty;
    }
}

double fem_Material::get_material(const char* property)
{
    return get_material(short(code_of(property, std::size(kKeywords))));
}

double fem_Material::get_material(short code, int i)
{
    if (code != kEpsilon && code != kSigma && code != kMu)
        return kNoProperty;
    check_tensor_index(i, "the tensor diagonal of material", name);
    const double(&tensor)[3][3] =
        code == kEpsilon ? epsilon_tensor : (code == kSigma ? sigma_tensor : mu_tensor);
    return tensor[i][i];
}

double fem_Material::get_material(const char* property, int i)
{
    constexpr int kTensorKeywords = 3; // "EPSILON", "MU", "SIGMA"
    return get_material(short(code_of(property, kTensorKeywords)), i);
}

double fem_Material::get_material(short code, int i, int j)
{
    if (code == kElasticCode) {
        if (dimension != 2 && dimension != 3)
            return kNoProperty;
        corvex_detail::check_index(i, kElasticOrder, "the elasticity matrix rows of material",
                                   name);
        corvex_detail::check_index(j, kElasticOrder, "the elasticity matrix columns of material",
                                   name);
        fill_elastic_matrix(dimension, youngs_modulus, poissons_ratio, elastic_matrix);
        return elastic_matrix[i][j];
    }
    const bool tensor_code =
        code == kEpsilon || code == kSigma || code == kMu || code == kThermalCode;
    if (!tensor_code || !anisotropic)
        return kNoProperty;
    check_tensor_index(i, "the tensor rows of material", name);
    check_tensor_index(j, "the tensor columns of material", name);
    switch (code) {
    case kEpsilon:
        return epsilon_tensor[i][j];
    case kSigma:
        return sigma_tensor[i][j];
    case kMu:
        return mu_tensor[i][j];
    default:
        return thermal_conductivity_tensor[i][j];
    }
}

void fem_Material::get_material(short code, double (&D)[6][6])
{
    if (code == kElasticCode && (dimension == 2 || dimension == 3)) {
        fill_elastic_matrix(dimension, youngs_modulus, poissons_ratio, elastic_matrix);
        std::copy(&elastic_matrix[0][0], &elastic_matrix[0][0] + 36, &D[0][0]);
        return;
    }
    for (int i = 0; i < kElasticOrder; ++i)
        for (int j = 0; j < kElasticOrder; ++j)
            D[i][j] = get_material(code, i, j);
}

double fem_Material::get_material(const char* property, int i, int j)
{
    if (!begins_with(property, kElastostatic))
        return kNoProperty;
    return get_material(kElasticCode, i, j);
}
