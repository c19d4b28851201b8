// The auxiliary sections: sweep parameters ("Parametric"), the initial
// value, the design parameters of a sensitivity analysis and the coils of
// the bioelectromagnetic configuration. Entries are read whole before they
// join their list.
#include "fem3d_Parser.h"

#include "Fem3d_Sys.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem_Param.h"
#include "yException3D.h"

#include "reader/detail/json_items.h"

#include <memory>
#include <string>
#include <vector>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

// Turns the auxiliary JSON sections into parameter, design-parameter and coil objects. The list
// readers collect finished objects in a local vector of unique_ptr and hand them over after the
// last item was read, so an item that throws leaves the existing list in place. Swept parameters
// are appended to the parser's own system, sys, while the other sections write to the target
// passed in. Design parameters and coils replace the target's former list through fresh_list().
constexpr int kParametricType = 3;
constexpr int kParametricCode = 1050040;
// Most samples a swept parameter may have (80 MB of doubles): larger
// counts are refused rather than exhausting memory.
constexpr int kMaxSamples = 10'000'000;
// Items with these names are skipped by read_parameters_json(). For a time-dependent analysis,
// time_parameter() makes the "time" parameter when none exists.
constexpr const char* kGeneratedParameters[] = {"time", "angle", "displacement"};

bool is_generated(const std::string& name)
{
    // The whole name must match, with case: "time" is generated, "time2" is an ordinary parameter.
    for (const char* generated : kGeneratedParameters)
        if (name == generated)
            return true;
    return false;
}

std::unique_ptr<fem_Param> read_parameter(const json& item, const std::string& name)
{
    auto p = std::make_unique<fem_Param>();
    p->id = to_int(item.at("id"));
    p->set_name(name.c_str());
    const json& range = item.at("range");
    p->set_min(range.at(0).get<double>());
    p->set_max(range.at(1).get<double>());
    // Checked before the object receives it: 0 and 10,000,001 samples throw, 1 and 10,000,000
    // pass.
    const int samples = to_int(item.at("num_samples"));
    if (samples < 1 || samples > kMaxSamples)
        throw yException3D(kParametricType, kParametricCode, "parameter %s has %d samples",
                           name.c_str(), samples);
    p->set_num_samples(samples);
    // Runs once the range and the sample count are set, the same order identify_problem() keeps
    // for "time".
    p->sampling(item.at("sampling_type").get<std::string>().c_str(), nullptr, 0);
    p->is_bound = true;
    return p;
}

// count ids of a number-or-array value into a new array.
int* read_ids(const json& ids, int count)
{
    // Held by unique_ptr until release(), so an id that throws midway does not leak the array. A
    // count of zero or less gives an empty array.
    auto out = std::make_unique<int[]>(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = to_int(ids.at(static_cast<std::size_t>(i)));
    return out.release();
}

void read_direction(const json& value, int (&direction)[3])
{
    // The first three entries are used, and at() throws when the array has fewer.
    const json& d = value.at("Direction");
    for (int k = 0; k < 3; ++k)
        direction[k] = to_int(d.at(static_cast<std::size_t>(k)));
}

// Gives null when the item has neither key, and the caller skips it. An item with both keys yields
// one object, the panel one, because the second block replaces e.
std::unique_ptr<fem3d_SenstvPrmt> read_design_parameter(const json& item)
{
    std::unique_ptr<fem3d_SenstvPrmt> e;
    if (item.contains("Domain_oriented")) {
        const json& v = item.at("Domain_oriented");
        e = std::make_unique<fem3d_SenstvPrmt>();
        e->domain_oriented = 1;
        const int n = to_int(v.at("num_domain_id"));
        e->domain_ids = read_ids(v.at("domain_id"), n);
        e->n_domain_ids = n;
        e->name = voluna::reader::copy_name(v.at("name").get<std::string>());
        read_direction(v, e->direction);
    }
    if (item.contains("Panel_oriented")) {
        const json& v = item.at("Panel_oriented");
        e = std::make_unique<fem3d_SenstvPrmt>();
        const int n = to_int(v.at("num_panel_id"));
        e->panel_ids = read_ids(v.at("panel_id"), n);
        e->n_panel_ids = n;
        e->name = voluna::reader::copy_name(v.at("name").get<std::string>());
        // Any non-zero number is stored as 1.
        e->out_normal = to_int(v.at("Out_normal or not")) != 0 ? 1 : 0;
        read_direction(v, e->direction);
    }
    return e;
}

// The key spellings, "outter Radius" included, belong to the input format and must match it
// exactly. The centre is read as doubles, the normal as integers through to_int().
std::unique_ptr<fem3d_SenstvPrmt> read_coil(const json& circle)
{
    auto e = std::make_unique<fem3d_SenstvPrmt>();
    e->name = voluna::reader::copy_name(circle.at("name").get<std::string>());
    e->excitation = circle.at("excitation value").get<double>();
    e->outer_radius = circle.at("outter Radius").get<double>();
    e->inner_radius = circle.at("inner Radius").get<double>();
    const json& centre = circle.at("centre position");
    const json& normal = circle.at("normal direction");
    for (int k = 0; k < 3; ++k) {
        e->centre[k] = centre.at(static_cast<std::size_t>(k)).get<double>();
        e->normal[k] = to_int(normal.at(static_cast<std::size_t>(k)));
    }
    return e;
}

// A new list in place of *slot, freeing the old one.
fem3d_SenstvPrmtList& fresh_list(fem3d_SenstvPrmtList*& slot)
{
    // Allocated before the old list is freed, so a failed allocation leaves slot as it was.
    auto list = std::make_unique<fem3d_SenstvPrmtList>();
    if (slot) {
        slot->delete_senstvprmt_list();
        delete slot;
    }
    slot = list.release();
    return *slot;
}

} // namespace

// Items named "time", "f" and "angle" add one parameter, "f", and set num_parameters to 1, since
// generated names are not counted.
void fem3d_Parser::read_parameters_json(json section)
{
    const int n = voluna::reader::counted_items(section, nullptr);
    std::vector<std::unique_ptr<fem_Param>> read;
    for (int i = 0; i < n; ++i) {
        const json& item = voluna::reader::item_at(section, i);
        const std::string name = item.at("name").get<std::string>();
        if (!is_generated(name))
            read.push_back(read_parameter(item, name));
    }
    for (auto& p : read)
        sys->parameters.push_back(p.release());
    sys->num_parameters = static_cast<int>(read.size());
}

// Just the first item is looked at. An empty list, or a first item without "InitialValue", keeps
// the target's present initial value.
void fem3d_Parser::read_initial_json(Fem3d_Sys* target, json section)
{
    const json& items = section.at("items");
    if (!items.is_array() || items.empty())
        return;
    const json& first = items.at(0);
    if (first.is_object() && first.contains("InitialValue"))
        target->initial_value = first.at("InitialValue").at("value").get<double>();
}

void fem3d_Parser::read_senstvprmt_json(Fem3d_Sys* target, json section)
{
    const int n = voluna::reader::counted_items(section, nullptr);
    std::vector<std::unique_ptr<fem3d_SenstvPrmt>> read;
    for (int i = 0; i < n; ++i)
        if (auto e = read_design_parameter(voluna::reader::item_at(section, i)))
            read.push_back(std::move(e));
    // The old list is dropped only here, after the last item was parsed.
    fem3d_SenstvPrmtList& list = fresh_list(target->senstv_params);
    for (auto& e : read)
        list.add(e.release());
    // Counts the objects made, not the items: three items, one of them with neither key, give 2.
    list.count = static_cast<int>(read.size());
}

void fem3d_Parser::read_bioele_json(Fem3d_Sys* target, json section)
{
    const std::string type = section.at("coil type").get<std::string>();
    std::vector<std::unique_ptr<fem3d_SenstvPrmt>> coils;
    // Stays 0 for a type that matches neither branch, and the target then still gets a new, empty
    // list.
    int kind = 0;
    if (type == "virtual coil") {
        kind = 2;
        const int n = voluna::reader::counted_items(section, nullptr);
        for (int i = 0; i < n; ++i) {
            const json& item = voluna::reader::item_at(section, i);
            if (item.contains("Circle"))
                coils.push_back(read_coil(item.at("Circle")));
        }
    } else if (type == "coil without air region") {
        kind = 1;
        target->no_air_region = 1;
    }
    fem3d_SenstvPrmtList& list = fresh_list(target->coil_list);
    list.coil_type = kind;
    for (auto& e : coils)
        list.add(e.release());
    list.count = static_cast<int>(coils.size());
    if (!coils.empty())
        target->circle_coils = true;
}
