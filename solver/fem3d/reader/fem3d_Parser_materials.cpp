// The "Material" section: one fem_Material (dimension 3) per item with its
// permittivity, permeability, conductivity, B-H and core-loss tables and
// thermal and elastic constants; then the materials of the domains and the
// splines the solvers use. Relative values go through the record's setters,
// which store them absolute. Eddy-current (time-harmonic) problems replace
// each B-H curve by its effective (RMS) curve.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException3D.h"

#include "reader/detail/json_items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

using voluna::reader::json;

namespace {

constexpr const char* kMaterialCount = "Error: The number of materials is set incorrectly!\n";
constexpr const char* kNoMaterial = "Material is not assigned to the domain with id %d!\n";
constexpr const char* kNuNotPositive = "Warning: nu(0)<=0!\n";
constexpr const char* kMuNotPositive = "Warning: mu0<=0!\n";

constexpr int kSectionTypeParserMaterials = 3;
constexpr int kMaterialCodeParserMaterials = 1050042;
constexpr int kNoMaterialType = 4;
constexpr int kNoMaterialCode = 1050027;

constexpr int kEddyCurrent = 3; // time-harmonic problem type
constexpr std::size_t kMaxExpression = 255;
constexpr int kRmsSamples = 10000; // samples of one period of a sinusoidal field
constexpr short kPermeabilityCode = 2;
constexpr double kMu0 = 1.2566370614359e-6;
constexpr int kMinCurvePoints = 2; // a spline needs two points

struct MaterialChain {
    fem_Material* head = nullptr;
    fem_Material* tail = nullptr;

    void append(fem_Material* m)
    {
        m->next = nullptr;
        (tail ? tail->next : head) = m;
        tail = m;
    }
    ~MaterialChain()
    {
        while (head) {
            fem_Material* next = head->next;
            delete head;
            head = next;
        }
    }
};

// The expression text of an object {"v_type": "expression", "value": text};
// longer texts than the expression buffer holds are refused, not cut.
std::string expression_text(const json& value, const fem_Material& m, const char* key)
{
    std::string text = value.at("value").get<std::string>();
    if (text.size() > kMaxExpression)
        throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                           "material %s: the \"%s\" expression is longer than %zu characters",
                           m.get_name(), key, kMaxExpression);
    return text;
}

// Refuses a value that no material has: a relative permittivity, a
// relative permeability or a thermal conductivity must be above 0, a
// conductivity at least 0 (for a tensor, its diagonal).
void require_physical(const fem_Material& m, const char* property, double value, bool zero_allowed)
{
    if (std::isfinite(value) && (value > 0.0 || (zero_allowed && value == 0.0)))
        return;
    throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                       "material \"%s\": %s = %g must be %s", m.get_name(), property, value,
                       zero_allowed ? "at least 0" : "above 0");
}

// A tensor property of another length than 1, 3 or 9 would leave the
// material without it (a permittivity or conductivity of 0): refused.
[[noreturn]] void refuse_length(const fem_Material& m, const char* property, std::size_t length)
{
    throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                       "material \"%s\": the length of %s should be 1,3 or 9, not %zu",
                       m.get_name(), property, length);
}

bool is_expression(const json& value)
{
    return value.is_object() && value.contains("v_type") &&
           value.at("v_type").get<std::string>() == "expression";
}

// Three diagonal entries or nine entries in row order through the setter
// of one entry; false for another length.
template <class Diagonal, class Full>
bool set_tensor(const json& value, Diagonal diagonal, Full full)
{
    if (value.size() == 3) {
        for (int k = 0; k < 3; ++k)
            diagonal(value.at(static_cast<std::size_t>(k)).get<double>(), k);
        return true;
    }
    if (value.size() == 9) {
        for (int k = 0; k < 9; ++k)
            full(value.at(static_cast<std::size_t>(k)).get<double>(), k / 3, k % 3);
        return true;
    }
    return false;
}

void read_permittivity(fem_Material& m, const json& value)
{
    if (value.size() == 1) {
        require_physical(m, "eps_r", value.get<double>(), false);
        m.set_permit(value.get<double>());
        return;
    }
    const bool tensor = set_tensor(
        value,
        [&](double v, int k) {
            require_physical(m, "eps_r", v, false);
            m.set_anisotropic();
            m.set_permit(v, k);
        },
        [&](double v, int i, int j) {
            if (i == j)
                require_physical(m, "eps_r", v, false);
            m.set_anisotropic();
            m.set_permit(v, i, j);
        });
    if (!tensor)
        refuse_length(m, "eps_r", value.size());
}

// The B-H table read, then for a time-harmonic problem the effective curve:
// H / sqrt(2) against the RMS of B over one period of H = h cos(wt).
void read_bh_curve(fem_Material& m, const json& curve, int problem_type)
{
    const int n = voluna::reader::to_int(curve.at("num"));
    if (n < kMinCurvePoints)
        throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                           "material %s: the B-H curve has %d points", m.get_name(), n);
    const json& h = curve.at("H");
    const json& b = curve.at("B");
    m.BH_table_allocate(n);
    double h_before = 0.0, b_before = 0.0;
    for (int i = 0; i < n; ++i) {
        const double hi = h.at(static_cast<std::size_t>(i)).get<double>();
        const double bi = b.at(static_cast<std::size_t>(i)).get<double>();
        // The solver's spline takes B as its abscissa: B must rise.
        if (i > 0 && !(bi > b_before))
            throw yException3D(
                kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                "material %s: the B of a B-H curve must rise, but point %d (H %g A/m, B %g T) "
                "follows (H %g A/m, B %g T)",
                m.get_name(), i, hi, bi, h_before, b_before);
        m.H_set_value(i, hi);
        m.B_set_value(i, bi);
        h_before = hi;
        b_before = bi;
    }
    m.set_bhnonlinear();
    if (problem_type != kEddyCurrent)
        return;
    m.build_spline_BH_interpolation_function(0);
    const Fem_Spline* spline = m.BH_spline(0);
    for (int i = 0; i < n; ++i) {
        const double amplitude = h.at(static_cast<std::size_t>(i)).get<double>();
        double h_eff = 0.0;
        double b_eff = 0.0;
        if (amplitude != 0.0) {
            double sum = 0.0;
            for (int j = 0; j < kRmsSamples; ++j) {
                double bj = 0.0;
                spline->interpolation(
                    std::fabs(std::cos(2.0 * std::numbers::pi * j / kRmsSamples)) * amplitude, &bj,
                    nullptr);
                sum += bj * bj / kRmsSamples;
            }
            h_eff = amplitude / std::numbers::sqrt2;
            b_eff = std::sqrt(sum);
        }
        m.H_set_value(i, h_eff);
        m.B_set_value(i, b_eff);
    }
}

void read_permeability(fem_Material& m, const json& value, int problem_type)
{
    if (value.is_object() && value.contains("bh_curve")) {
        read_bh_curve(m, value.at("bh_curve"), problem_type);
        return;
    }
    switch (value.size()) {
    case 1:
        require_physical(m, "mu_r", value.get<double>(), false);
        m.set_permeability(value.get<double>());
        return;
    case 2:
        if (!is_expression(value))
            refuse_length(m, "mu_r", value.size());
        m.set_isexpr();
        m.set_isexpr_mu();
        m.set_permeab_expression(expression_text(value, m, "mu_r").c_str());
        return;
    default:
        break;
    }
    const bool tensor = set_tensor(
        value,
        [&](double v, int k) {
            require_physical(m, "mu_r", v, false);
            m.set_anisotropic();
            m.set_permeability(v, k);
        },
        [&](double v, int i, int j) {
            if (i == j)
                require_physical(m, "mu_r", v, false);
            m.set_anisotropic();
            m.set_permeability(v, i, j);
        });
    if (!tensor)
        refuse_length(m, "mu_r", value.size());
}

void read_conductivity(fem_Material& m, const json& value)
{
    if (is_expression(value)) {
        m.set_isexpr();
        m.set_isexpr_sigma();
        m.set_conduc_expression(expression_text(value, m, "sigma").c_str());
        return;
    }
    if (value.size() == 1) {
        require_physical(m, "sigma", value.get<double>(), true);
        m.set_conduc(value.get<double>());
        return;
    }
    const bool tensor = set_tensor(
        value,
        [&](double v, int k) {
            require_physical(m, "sigma", v, true);
            m.set_anisotropic();
            m.set_conduc(v, k);
        },
        [&](double v, int i, int j) {
            if (i == j)
                require_physical(m, "sigma", v, true);
            m.set_anisotropic();
            m.set_conduc(v, i, j);
        });
    if (!tensor)
        refuse_length(m, "sigma", value.size());
    // The number marks the domain a conductor (the element matrices read
    // the tensor): the tensor's largest diagonal entry.
    double largest = 0.0;
    for (int k = 0; k < 3; ++k)
        largest = std::max(largest, m.get_material(short{1}, k));
    m.set_conduc(largest);
}

void read_core_loss(fem_Material& m, const json& value)
{
    if (!value.contains("bp_curve"))
        return;
    const json& curve = value.at("bp_curve");
    const int n = voluna::reader::to_int(curve.at("num"));
    if (n < kMinCurvePoints)
        throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                           "material %s: the core-loss curve has %d points", m.get_name(), n);
    const json& p = curve.at("P");
    const json& b = curve.at("B");
    m.BP_table_allocate(n);
    for (int i = 0; i < n; ++i) {
        m.CoreLoss_P_set_value(i, p.at(static_cast<std::size_t>(i)).get<double>());
        m.CoreLoss_B_set_value(i, b.at(static_cast<std::size_t>(i)).get<double>());
    }
}

// The heat assembly takes a thermal conductivity as one number: a tensor,
// or any other length, would leave it 0, so it is refused.
void read_thermal_conductivity(fem_Material& m, const json& value)
{
    if (value.size() == 1) {
        require_physical(m, "k", value.get<double>(), false);
        m.set_thermal_conductivity(value.get<double>());
        return;
    }
    if (value.size() == 3 || value.size() == 9)
        throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                           "material \"%s\": k must be one number: the 3-D heat solvers take no "
                           "conductivity tensor (%zu entries given)",
                           m.get_name(), value.size());
    throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                       "material \"%s\": k must be one number (%zu entries given)", m.get_name(),
                       value.size());
}

// Whether the item gives key as a tensor (its diagonal or all nine).
bool tensor_given(const json& item, const char* key)
{
    if (!item.contains(key))
        return false;
    const json& v = item.at(key);
    return v.is_array() && (v.size() == 3 || v.size() == 9);
}

// An anisotropic material's electromagnetic properties given as plain
// numbers take their tensors as that number on the diagonal: the element
// matrices read every property of such a material from its tensor. A B-H
// material's is its starting permeability (its curve's, once
// set_bh_material has it), which the first pass of a nonlinear solve takes,
// as it takes an isotropic one's number.
void fill_isotropic_tensors(fem_Material& m, const json& item)
{
    m.fill_isotropic_tensors(tensor_given(item, "eps_r"), tensor_given(item, "sigma"),
                             tensor_given(item, "mu_r"));
}

void read_material(fem_Material& m, const json& item, int problem_type)
{
    m.set_name(item.at("name").get<std::string>().c_str());
    m.id = voluna::reader::to_int(item.at("id"));
    if (item.contains("eps_r"))
        read_permittivity(m, item.at("eps_r"));
    if (item.contains("mu_r"))
        read_permeability(m, item.at("mu_r"), problem_type);
    if (item.contains("Curve_BP"))
        read_core_loss(m, item.at("Curve_BP"));
    if (item.contains("sigma"))
        read_conductivity(m, item.at("sigma"));
    if (item.contains("k"))
        read_thermal_conductivity(m, item.at("k"));
    if (item.contains("Cp"))
        m.set_heat_capacity(item.at("Cp").get<double>());
    if (item.contains("rho"))
        m.set_density(item.at("rho").get<double>());
    if (item.contains("YoungsModulus"))
        m.set_youngs_modulus(item.at("YoungsModulus").get<double>());
    if (item.contains("PoissonsRatio"))
        m.set_poissons_ratio(item.at("PoissonsRatio").get<double>());
    if (item.contains("Density"))
        m.set_density(item.at("Density").get<double>());
    fill_isotropic_tensors(m, item);
}

} // namespace

void fem3d_Parser::read_materials_json(json section)
{
    const int n = voluna::reader::counted_items(section, kMaterialCount);
    if (n == 0)
        throw yException3D(kSectionTypeParserMaterials, kMaterialCodeParserMaterials,
                           "the material section lists no material");
    MaterialChain chain;
    for (int i = 0; i < n; ++i) {
        chain.append(new fem_Material(3));
        read_material(*chain.tail, voluna::reader::item_at(section, i), sys->problem_type);
    }
    auto list = std::make_unique<fem_MaterialList>();
    list->count = n;
    list->head = chain.head;
    list->tail = chain.tail;
    chain.head = chain.tail = nullptr;
    if (sys->material_list && !sys->is_coupled) {
        sys->material_list->delete_mat_list();
        delete sys->material_list;
    }
    sys->material_list = list.release();
}

void fem3d_Parser::assign_material_to_domain()
{
    const fem_MaterialList* materials = sys->material_list;
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d != nullptr;
         d = d->next) {
        fem_Material* found = nullptr;
        for (fem_Material* m = materials ? materials->head : nullptr; m != nullptr; m = m->next)
            if (m->id == d->material_id)
                found = m;
        if (found == nullptr)
            throw yException3D(kNoMaterialType, kNoMaterialCode, kNoMaterial, d->id);
        d->set_material(found);
    }
}

void fem3d_Parser::set_bh_material()
{
    for (fem_Material* m = sys->material_list ? sys->material_list->head : nullptr; m != nullptr;
         m = m->next) {
        if (!m->is_bhnonlinear())
            continue;
        if (sys->formulation == 0) {
            m->build_spline_BH_interpolation_function(1);
            double nu0 = 0.0;
            m->BH_spline(sys->problem_type == kEddyCurrent ? 1 : 0)
                ->interpolation(0.0, &nu0, nullptr);
            if (nu0 > 0.0)
                m->set_permeability(1.0 / nu0 / kMu0);
            else
                std::printf("%s", kNuNotPositive);
            std::printf("-----miu get=%e\n", m->get_material(kPermeabilityCode));
        } else if (sys->formulation == 1) {
            m->build_spline_BH_interpolation_function(0);
            const Fem_Spline* spline = m->BH_spline(0);
            const double h = spline->valueH(1);
            double b = 0.0;
            spline->interpolation(h, &b, nullptr);
            if (b > 0.0)
                m->set_permeability(b / h / kMu0);
            else
                std::printf("%s", kMuNotPositive);
        }
        // An anisotropic B-H material (its conductivity or permittivity a
        // tensor): the element matrices read the permeability's tensor.
        if (m->is_anisotropic())
            m->set_isotropic_tensor(kPermeabilityCode);
    }
}

void fem3d_Parser::set_bp_material()
{
    for (fem_Material* m = sys->material_list ? sys->material_list->head : nullptr; m != nullptr;
         m = m->next)
        if (m->bp_count != 0)
            m->build_spline_BP_interpolation_function(1);
}
