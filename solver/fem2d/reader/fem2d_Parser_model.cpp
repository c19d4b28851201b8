// The model sections of the problem JSON: domains, materials (tensors,
// B-H and core-loss curves), swept parameters and moving-mesh parts. A
// section is built whole before it is attached, so a section refused
// half-way leaves nothing half-linked behind.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "yException2D.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "geo2d_Face.h"
#include "geo2d_Model.h"

#include "parser_steps.h"

#include "detail/list_chain.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using planix_reader::json;

namespace {

constexpr const char* kDomainCount = "Error: The number of domains is set incorrectly!\n";
constexpr const char* kMaterialCount = "Error: The number of materials is set incorrectly!\n";
constexpr const char* kParameterCount = "Error: The number of parameters is set incorrectly!\n";
constexpr const char* kMovingMeshCount =
    "Error: The number of moving mesh items is set incorrectly!\n";
constexpr const char* kNuZero = "Warning: nu(0)<=0!\n";
constexpr const char* kYoungs = "Warning: YoungsModulus invalid!\n";
constexpr const char* kPoisson = "Warning: PoissonsRatio invalid!\n";
constexpr double kMu0ParserModel = 1.2566370614359e-6; // H/m, as Corvex stores it
constexpr int kReluctivityOverB = 1;                   // B-H spline kind: H/B over B
constexpr int kSectionType = 3;
constexpr int kParameterCode = 1050040;
constexpr int kMaterialCodeParserModel = 1050042;
constexpr int kMovingMeshCode = 1050043;

// Owns a chain of records until it is handed to its list.
template <class Node> struct Chain {
    Node* head = nullptr;
    Node* tail = nullptr;
    ~Chain() { planix_detail::delete_chain(head); }
    void append(Node* n) { planix_detail::append_to_chain(head, tail, n); }
    Node* release()
    {
        Node* h = head;
        head = tail = nullptr;
        return h;
    }
};

// Material chains link through fem_Material::next.
struct MaterialChain {
    fem_Material* head = nullptr;
    fem_Material* tail = nullptr;
    ~MaterialChain()
    {
        while (head) {
            fem_Material* following = head->next;
            delete head;
            head = following;
        }
    }
    void append(fem_Material* m)
    {
        m->next = nullptr;
        (tail ? tail->next : head) = m;
        tail = m;
    }
};

std::size_t json_length(const json& v)
{
    return v.is_array() ? v.size() : 1;
}

// Sets a scalar, a diagonal (3) or a full tensor (9) through set.
template <class Set> bool set_tensor(const json& v, Set set)
{
    switch (json_length(v)) {
    case 1:
        set(v.is_array() ? v[0].get<double>() : v.get<double>(), -1, -1);
        return true;
    case 3:
        for (int j = 0; j < 3; ++j)
            set(v[j].get<double>(), j, j);
        return true;
    case 9:
        for (int j = 0; j < 9; ++j)
            set(v[j].get<double>(), j / 3, j % 3);
        return true;
    default:
        return false;
    }
}

// "num" points of "key"; a shorter array is the JSON library's error.
double point_of(const json& curve, const char* key, int j)
{
    return curve.at(key).at(static_cast<std::size_t>(j)).get<double>();
}

void read_bh_curve(fem_Material& m, const json& curve)
{
    const int n = curve.at("num").get<planix_reader::Int>();
    if (n < 2)
        throw yException2D(kSectionType, kMaterialCodeParserModel,
                           "a B-H curve needs at least two points, \"num\" is %d", n);
    for (int j = 0; j < n; ++j) {
        (void)point_of(curve, "H", j);
        (void)point_of(curve, "B", j);
    }
    m.BH_table_allocate(n);
    for (int j = 0; j < n; ++j) {
        m.H_set_value(j, point_of(curve, "H", j));
        m.B_set_value(j, point_of(curve, "B", j));
    }
    m.set_bhnonlinear();
    m.build_spline_BH_interpolation_function(kReluctivityOverB);
    const double initial = curve.contains("initial") ? curve["initial"].get<double>() : 0.0;
    if (initial != 0.0) {
        m.set_permeability(initial);
        return;
    }
    double nu0 = 0.0, slope = 0.0;
    if (Fem_Spline* s = m.BH_spline(0))
        s->interpolation(0.0, &nu0, &slope);
    if (nu0 > 0.0)
        m.set_permeability(1.0 / nu0 / kMu0ParserModel);
    else
        std::printf("%s", kNuZero);
}

void read_bp_curve(fem_Material& m, const json& curve)
{
    const int n = curve.at("num").get<planix_reader::Int>();
    if (n < 0)
        throw yException2D(kSectionType, kMaterialCodeParserModel,
                           "a core-loss curve with \"num\" %d", n);
    for (int j = 0; j < n; ++j) {
        (void)point_of(curve, "P", j);
        (void)point_of(curve, "B", j);
    }
    m.BP_table_allocate(n);
    for (int j = 0; j < n; ++j) {
        m.CoreLoss_P_set_value(j, point_of(curve, "P", j));
        m.CoreLoss_B_set_value(j, point_of(curve, "B", j));
    }
}

// Refuses a value of a property that no material has: a relative
// permittivity, a relative permeability or a thermal conductivity must be
// above 0, a conductivity at least 0 (for a tensor, its diagonal).
void require_physical(const std::string& material, const char* property, double value,
                      bool zero_allowed)
{
    if (std::isfinite(value) && (value > 0.0 || (zero_allowed && value == 0.0)))
        return;
    throw yException2D(kSectionType, kMaterialCodeParserModel,
                       "material \"%s\": %s = %g must be %s", material.c_str(), property, value,
                       zero_allowed ? "at least 0" : "above 0");
}

// A tensor property of another length than 1, 3 or 9 would leave the
// material without it (its tensor 0, a singular or wrong solve): refused.
[[noreturn]] void refuse_length(const std::string& material, const char* property,
                                const json& value)
{
    throw yException2D(kSectionType, kMaterialCodeParserModel,
                       "material \"%s\": the length of %s should be 1,3 or 9, not %zu",
                       material.c_str(), property, json_length(value));
}

// The 2-D forms weigh the fields by a tensor's xx and yy entries (and zz);
// a nine-entry tensor's xy or yx entry would be dropped, a wrong field:
// refused, unless it is the rounding of a frame turned by right angles.
void refuse_in_plane_coupling(const std::string& material, const char* property, const json& v)
{
    if (!v.is_array() || v.size() != 9 || !v[0].is_number() || !v[1].is_number() ||
        !v[3].is_number() || !v[4].is_number())
        return;
    const double diagonal = std::fmax(std::fabs(v[0].get<double>()), std::fabs(v[4].get<double>()));
    for (const int k : {1, 3}) {
        const double x = v[k].get<double>();
        if (std::fabs(x) > 1e-12 * diagonal)
            throw yException2D(
                kSectionType, kMaterialCodeParserModel,
                "material \"%s\": %s has an in-plane entry off its diagonal (%g), "
                "which the 2-D solvers do not take: give the tensor in its principal "
                "axes",
                material.c_str(), property, x);
    }
}

// An anisotropic material's permittivity, conductivity and permeability
// given as numbers (or left at their defaults) take their tensors as that
// number on the diagonal: the reluctivity form reads a linear anisotropic
// material's permeability from its tensor, which stayed 0 where only
// another property was a tensor.
void fill_isotropic_tensors(fem_Material& m, const json& item)
{
    // A B-H curve (an object) counts as given: its tensor stays unfilled.
    const auto tensor_given = [&item](const char* key) {
        return item.contains(key) && (item[key].is_object() || json_length(item[key]) != 1);
    };
    m.fill_isotropic_tensors(tensor_given("eps_r"), tensor_given("sigma"), tensor_given("mu_r"));
}

void read_material(fem_Material& m, const json& item, Fem2d_Sys& system)
{
    const std::string name = item.at("name").get<std::string>();
    m.set_name(name.c_str());
    m.id = item.at("id").get<planix_reader::Int>();
    // Diagonal components (and scalars, i = j = -1) are checked as they are
    // set; the in-plane entry off the diagonal, which no 2-D form weighs by,
    // is refused rather than dropped.
    const auto checked = [&](const char* property, bool zero_allowed, auto set) {
        if (item.contains(property) && std::string_view(property) != "k")
            refuse_in_plane_coupling(name, property, item[property]);
        return [&, property, zero_allowed, set](double x, int i, int j) {
            if (i == j)
                require_physical(name, property, x, zero_allowed);
            set(x, i, j);
        };
    };
    if (item.contains("eps_r")) {
        const json& v = item["eps_r"];
        const std::size_t n = json_length(v);
        if (n == 3)
            system.anisotropic_material = true;
        if (n == 3 || n == 9)
            m.set_anisotropic();
        if (!set_tensor(v, checked("eps_r", false, [&](double x, int i, int j) {
                            i < 0 ? m.set_permit(x) : m.set_permit(x, i, j);
                        })))
            refuse_length(name, "eps_r", v);
    }
    if (item.contains("mu_r")) {
        const json& v = item["mu_r"];
        if (v.is_object() && v.contains("bh_curve")) {
            read_bh_curve(m, v["bh_curve"]);
        } else {
            const std::size_t n = json_length(v);
            if (n == 3 || n == 9) {
                system.anisotropic_material = true;
                m.set_anisotropic();
            }
            if (!set_tensor(v, checked("mu_r", false, [&](double x, int i, int j) {
                                i < 0 ? m.set_permeability(x) : m.set_permeability(x, i, j);
                            })))
                refuse_length(name, "mu_r", v);
        }
    }
    if (item.contains("Curve_BP") && item["Curve_BP"].is_object() &&
        item["Curve_BP"].contains("bp_curve"))
        read_bp_curve(m, item["Curve_BP"]["bp_curve"]);
    if (item.contains("sigma")) {
        const json& v = item["sigma"];
        if (!set_tensor(v, checked("sigma", true, [&](double x, int i, int j) {
                            i < 0 ? m.set_conduc(x) : m.set_conduc(x, i, j);
                        })))
            refuse_length(name, "sigma", v);
        // A tensor conducts in the plane by its (0,0) and (1,1) components
        // and along z, the plane's currents of the vector potential, by its
        // (2,2) one, which its number takes (the number stayed 0).
        const std::size_t n = json_length(v);
        if (n == 3 || n == 9) {
            m.set_anisotropic();
            m.set_conduc(m.sigma_tensor[2][2]);
        }
    }
    if (item.contains("k")) {
        const json& k = item["k"];
        const std::size_t n = json_length(k);
        // The tensor form: its number stays 0, as the element matrix takes it.
        if (n == 3 || n == 9)
            m.set_anisotropic();
        if (!set_tensor(k, checked("k", false, [&](double x, int i, int j) {
                            if (i < 0)
                                m.set_thermal_conductivity(x);
                            else
                                m.thermal_conductivity_tensor[i][j] = x;
                        })))
            refuse_length(name, "k", k);
    }
    if (item.contains("Cp"))
        m.set_heat_capacity(item["Cp"].get<double>());
    if (item.contains("YoungsModulus")) {
        const double e = item["YoungsModulus"].get<double>();
        m.set_youngs_modulus(e);
        if (e <= 0.0 && system.verbose)
            std::printf("%s", kYoungs);
    }
    if (item.contains("PoissonsRatio")) {
        const double nu = item["PoissonsRatio"].get<double>();
        m.set_poissons_ratio(nu);
        if ((nu <= -1.0 || nu >= 0.5) && system.verbose)
            std::printf("%s", kPoisson);
    }
    if (item.contains("Density"))
        m.set_density(item["Density"].get<double>());
    if (item.contains("rho"))
        m.set_density(item["rho"].get<double>());
    fill_isotropic_tensors(m, item);
}

// Appends every domain of the list whose id equals id.
void add_domains_with_id(const Fem2d_Mesh* mesh, int id, std::vector<fem2d_Domain*>& into,
                         bool print)
{
    if (!mesh || !mesh->domains)
        return;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->id == id) {
            into.push_back(d);
            if (print)
                std::printf("%d \n", id);
        }
}

} // namespace

void fem2d_Parser::read_domains_json(nlohmann::json section)
{
    const int n = planix_reader::counted_items(section, kDomainCount);
    const json& items = section["items"];
    Chain<fem2d_Domain> chain;
    for (int i = 0; i < n; ++i) {
        const json& item = items.at(static_cast<std::size_t>(i));
        auto* d = new fem2d_Domain();
        chain.append(d);
        d->fem_Domain::next = nullptr;
        d->id = item.at("id").get<planix_reader::Int>();
        if (geometry) // face tags of the geometry model are domain ids + 1
            d->face = geometry->get_face_by_tag(d->id + 1);
        d->set_name(item.at("name").get<std::string>().c_str());
        d->material_id = item.at("materialID").get<planix_reader::Int>();
        d->force_computation_set(item.at("is_force").get<bool>());
        if (item.contains("is_heat"))
            d->heat_computation_set(item["is_heat"].get<bool>());
        if (item.at("is_eddycurrent").get<bool>())
            d->set_eddycurrent();
        if (item.contains("is_coreloss") && item["is_coreloss"].get<bool>())
            d->set_coreloss();
        if (item.contains("is_PMloss") && item["is_PMloss"].get<bool>())
            d->set_PMloss();
    }
    auto* list = new fem2d_DomainList();
    list->count = n;
    list->tail = chain.tail;
    list->head = chain.release();
    for (fem2d_Domain* d = list->head; d; d = d->next)
        d->link_next(d->next);
    if (mesh->domains) {
        mesh->domains->delete_domain_list();
        delete mesh->domains;
    }
    mesh->domains = list;
}

void fem2d_Parser::read_materials_json(nlohmann::json section)
{
    const int n = planix_reader::counted_items(section, kMaterialCount);
    if (n == 0)
        throw yException2D(kSectionType, kMaterialCodeParserModel, "%s",
                           "the material section lists no material");
    const json& items = section["items"];
    system->anisotropic_material = false;
    MaterialChain chain;
    for (int i = 0; i < n; ++i) {
        auto* m = new fem_Material(2);
        chain.append(m);
        read_material(*m, items.at(static_cast<std::size_t>(i)), *system);
    }
    auto* list = new fem_MaterialList();
    list->count = n;
    list->head = chain.head;
    list->tail = chain.tail;
    chain.head = chain.tail = nullptr;
    if (system->material_list && !system->shares_model)
        system->material_list->delete_mat_list();
    if (!system->shares_model)
        delete system->material_list;
    system->material_list = list;
}

void fem2d_Parser::read_parameters_json(nlohmann::json section)
{
    const int num = section.at("num").get<planix_reader::Int>();
    system->num_parameters = num;
    const int n = planix_reader::counted_items(section, kParameterCount);
    const json& items = section["items"];
    std::vector<std::unique_ptr<fem_Param>> kept;
    std::map<int, int> ids;
    for (int i = 0; i < n; ++i) {
        const json& item = items.at(static_cast<std::size_t>(i));
        auto p = std::make_unique<fem_Param>();
        const int given_id = item.at("id").get<planix_reader::Int>();
        const std::string name = item.at("name").get<std::string>();
        const json& range = item.at("range");
        const double lo = range.at(0).get<double>();
        const double hi = range.at(1).get<double>();
        const int samples = item.at("num_samples").get<planix_reader::Int>();
        const std::string sampling = item.at("sampling_type").get<std::string>();
        if (samples < 1 || samples > planix_reader::kMaxSamples)
            throw yException2D(kSectionType, kParameterCode, "parameter %s has %d samples",
                               name.c_str(), samples);
        // Generated from the time and motion settings instead.
        if (name == "displacement" || name == "angle" || name == "time")
            continue;
        p->set_name(name.c_str());
        p->set_min(lo);
        p->set_max(hi);
        p->set_num_samples(samples);
        p->sampling(sampling.c_str(), nullptr, samples);
        // Ids are the 1-based positions; references to the given id follow.
        p->id = static_cast<int>(system->parameters.size() + kept.size()) + 1;
        ids[given_id] = p->id;
        kept.push_back(std::move(p));
    }
    for (auto& p : kept)
        system->parameters.push_back(p.release());
    parameter_ids_ = std::move(ids);
    system->num_parameters = static_cast<int>(system->parameters.size());
    if (section.contains("pod"))
        system->pod = section["pod"].get<bool>();
}

void fem2d_Parser::read_moving_mesh_json(nlohmann::json section)
{
    const int n = planix_reader::counted_items(section, kMovingMeshCount);
    if (n == 0)
        throw yException2D(kSectionType, kMovingMeshCode, "%s",
                           "the moving-mesh section lists no part");
    const json& items = section["items"];
    Chain<fem2d_Motion> chain;
    static constexpr const char* kZoneKeys[] = {"mid_left", "mid_right", "up",        "up_left",
                                                "up_right", "down",      "down_left", "down_right"};
    static constexpr const char* kBounds[] = {"y_top",    "object_height", "initial_position",
                                              "y_bottom", "x_left1",       "x_right1",
                                              "x_left2",  "x_right2"};
    for (int d = 0; d < n; ++d) {
        const json& item = items.at(static_cast<std::size_t>(d));
        auto* r = new fem2d_Motion();
        chain.append(r);
        r->kind = item.at("id").get<planix_reader::Int>(); // the motion's id
        const int num_mid = item.at("num_mid").get<planix_reader::Int>();
        for (int i = 0; i < num_mid; ++i)
            add_domains_with_id(
                mesh, item.at("mid").at(static_cast<std::size_t>(i)).get<planix_reader::Int>(),
                r->mid_domains, false);
        std::vector<fem2d_Domain*>* zones[] = {&r->mid_left_domains,  &r->mid_right_domains,
                                               &r->up_domains,        &r->up_left_domains,
                                               &r->up_right_domains,  &r->down_domains,
                                               &r->down_left_domains, &r->down_right_domains};
        for (int z = 0; z < 8; ++z)
            add_domains_with_id(mesh, item.at(kZoneKeys[z]).at(0).get<planix_reader::Int>(),
                                *zones[z], true);
        double* bounds[] = {&r->y_top,   &r->object_height, &r->initial_position, &r->y_bottom,
                            &r->x_left1, &r->x_right1,      &r->x_left2,          &r->x_right2};
        for (int b = 0; b < 8; ++b)
            *bounds[b] = item.at(kBounds[b]).get<double>();
    }
    auto* list = new fem2d_MotionList();
    list->count = n;
    list->tail = chain.tail;
    list->head = chain.release();
    if (system->motion_list && !system->shares_model) {
        planix_detail::delete_chain(system->motion_list->head);
        delete system->motion_list;
    }
    system->motion_list = list;
}
