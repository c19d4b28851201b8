// The "Boundary Condition" section: each item's condition kinds, in a fixed
// order, become entries of the system's boundary-condition list. Every
// entry is read whole before it is appended, so the list stays consistent
// (and frees cleanly) when an item is refused.
#include "fem3d_Parser.h"

#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "yException3D.h"

#include "reader/detail/json_items.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

// Reads boundary-condition items into the typed chains of the target's list. For each item,
// ItemReader checks the condition keys one after another, calls the matching read function to
// build a complete entry, and then passes ownership to the list. Along the way it tracks one more
// than the largest id seen, which ends up in the list's out_ref. A "bem" entry also changes the
// method and formulation of the systems, and a matching boundary works on the mesh, so the mesh
// has to be read first.
constexpr int kInputType = 3;
constexpr int kBoundaryInputCode = 1050044;
constexpr const char* kScalar = "scalar const";
constexpr const char* kComponents[] = {"x", "y", "z", "e"};

// Where an item's condition lies: "d" a domain, "p" a panel (its
// boundary label). Another geo_type is refused.
struct Place {
    // Geo_type "p" with geo_id 5 gives id 5, panel_id 5 and domain_id -1. With "d" the panel and
    // domain values swap roles, and -1 marks the side that does not apply.
    int id = 0;
    int panel_id = -1;
    int domain_id = -1;
    bool on_panel = false;
};

// index is the item's zero-based position in the section and serves only the error message, as
// does kind.
Place read_place(const json& body, const char* kind, int index)
{
    const std::string type = body.at("geo_type").get<std::string>();
    Place place;
    if (type == "d") {
        place.id = place.domain_id = to_int(body.at("geo_id"));
    } else if (type == "p") {
        place.id = place.panel_id = to_int(body.at("geo_id"));
        place.on_panel = true;
    } else {
        throw yException3D(
            kInputType, kBoundaryInputCode,
            "boundary condition item %d (%s): geo_type \"%.40s\" is neither \"d\" nor \"p\"", index,
            kind, type.c_str());
    }
    return place;
}

// Works for any entry type with these three fields, so the condition kinds need no common base
// class for it.
template <class Entry> void place_entry(Entry& e, const Place& place)
{
    e.id = place.id;
    e.panel_id = place.panel_id;
    e.domain_id = place.domain_id;
}

// With v_type_required false, a missing "v_type" counts as a scalar. With it true, a missing one
// throws from at().
bool is_scalar(const json& body, bool v_type_required)
{
    if (!v_type_required && !body.contains("v_type"))
        return true;
    return body.at("v_type").get<std::string>() == kScalar;
}

char* name_of(const json& body)
{
    // A missing "name" throws here, while the entry still belongs to the caller's unique_ptr and
    // is not yet in the list.
    return voluna::reader::copy_name(body.at("name").get<std::string>());
}

// "Dirichlet" (with "phase" and the component e) and "TangElectricField".
std::unique_ptr<fem3d_Dirichlet> read_dirichlet(const json& body, int index, bool tangential)
{
    auto e = std::make_unique<fem3d_Dirichlet>();
    place_entry(*e, read_place(body, tangential ? "TangElectricField" : "Dirichlet", index));
    e->name = name_of(body);
    if (body.contains("extract"))
        e->extract = body.at("extract").get<bool>() ? 1 : 0;
    // The phase is read for "Dirichlet" alone; the key is ignored in a "TangElectricField" body.
    if (!tangential && body.contains("phase"))
        e->phase = body.at("phase").get<double>();
    // "Dirichlet" must state its "v_type", while "TangElectricField" may omit it. Any type other
    // than the scalar one makes "value" an expression string, and the early return skips the
    // components.
    if (!is_scalar(body, !tangential)) {
        e->is_expression = 1;
        e->set_expression(body.at("value").get<std::string>().c_str());
        return e;
    }
    if (body.contains("value"))
        e->value = body.at("value").get<double>();
    // The tangential kind stops at x, y, z (indices 0 to 2); "Dirichlet" also takes "e" as index
    // 3. Absent components are not set, so a body with only "y" calls set_component() once, with
    // index 1.
    for (int k = 0; k < (tangential ? 3 : 4); ++k)
        if (body.contains(kComponents[k]))
            e->set_component(body.at(kComponents[k]).get<double>(), k);
    return e;
}

// A "v_type" other than the scalar one keeps the entry's default value without reading "value";
// the place and the name are still required.
std::unique_ptr<fem3d_Neumann> read_neumann(const json& body, int index)
{
    auto e = std::make_unique<fem3d_Neumann>();
    place_entry(*e, read_place(body, "Neumann", index));
    if (is_scalar(body, true))
        e->value = body.at("value").get<double>();
    e->name = name_of(body);
    return e;
}

// "Mixed" and "Radiation": a Neumann and a Dirichlet coefficient.
template <class Entry>
std::unique_ptr<Entry> read_coefficients(const json& body, int index, const char* kind,
                                         const char* neumann_key, const char* dirichlet_key)
{
    auto e = std::make_unique<Entry>();
    place_entry(*e, read_place(body, kind, index));
    if (is_scalar(body, true)) {
        e->neumann_coefficient = body.at(neumann_key).get<double>();
        e->dirichlet_coefficient = body.at(dirichlet_key).get<double>();
    }
    e->name = name_of(body);
    return e;
}

// "floating", "Absorbing": a place and a name.
template <class Entry>
std::unique_ptr<Entry> read_named(const json& body, int index, const char* kind)
{
    auto e = std::make_unique<Entry>();
    place_entry(*e, read_place(body, kind, index));
    e->name = name_of(body);
    return e;
}

std::unique_ptr<fem3d_Impedance> read_impedance(const json& body, int index)
{
    // Place and name come from the shared reader, and only the value is added here. The string
    // "impedence" is spelled as the input key is and appears in the error for a bad geo_type.
    auto e = read_named<fem3d_Impedance>(body, index, "impedence");
    if (is_scalar(body, true))
        e->value = body.at("value").get<double>();
    return e;
}

// Only a panel gives an insulating entry its ids.
std::unique_ptr<fem3d_Insulating> read_insulating(const json& body, int index)
{
    auto e = std::make_unique<fem3d_Insulating>();
    const Place place = read_place(body, "ElectricInsulating", index);
    if (place.on_panel) {
        e->id = place.id;
        e->panel_id = place.panel_id;
    }
    e->name = name_of(body);
    return e;
}

constexpr int kFastMultipoleMethod = 4; // what a "bem" entry sets an unset method to
constexpr int kDualFormulation = 1;

// A "bem" entry names a panel; on a domain it keeps panel id 0.
std::unique_ptr<fem3d_BemBoundary> read_bem(const json& body)
{
    // Does not go through read_place(): a domain prints a message and reading goes on, where the
    // other kinds would throw.
    auto e = std::make_unique<fem3d_BemBoundary>();
    const std::string type = body.at("geo_type").get<std::string>();
    if (type == "p")
        e->panel_id = to_int(body.at("geo_id"));
    else if (type == "d") {
        std::printf("Error: BEM can not set in domain!\n");
        e->panel_id = 0;
    }
    e->name = name_of(body);
    if (body.contains("sym")) {
        const json& sym = body.at("sym");
        // Stored as 0 or 1 per axis, so "sym" [1, 0, 2] becomes 1, 0, 1.
        for (int k = 0; k < 3; ++k)
            e->symmetry[k] = to_int(sym.at(static_cast<std::size_t>(k))) != 0 ? 1 : 0;
    }
    return e;
}

// Holds what has to persist across the items of one section: the list being filled, the mesh, both
// systems and the running next free id. It owns none of them, so they must outlive it.
class ItemReader {
public:
    ItemReader(fem3d_BndcdList& list, Fem3d_Mesh* mesh, Fem3d_Sys* target, Fem3d_Sys* own)
        : list_(list), mesh_(mesh), target_(target), own_(own)
    {
    }

    // The tests are independent, not an else chain, so one item can add several entries. Their
    // order is that of the tests, whatever order the keys have in the file; "Dirichlet" and
    // "TangElectricField" share one chain, the former first.
    void read(const json& item, int index)
    {
        if (item.contains("Dirichlet"))
            keep(list_.dirichlet, read_dirichlet(item.at("Dirichlet"), index, false));
        if (item.contains("TangElectricField"))
            keep(list_.dirichlet, read_dirichlet(item.at("TangElectricField"), index, true));
        if (item.contains("Neumann"))
            keep(list_.neumann, read_neumann(item.at("Neumann"), index));
        if (item.contains("Mixed"))
            keep(list_.mixed, read_coefficients<fem3d_Mixed>(item.at("Mixed"), index, "Mixed",
                                                             "Mix:Neumann", "Mix:Dirichlet"));
        if (item.contains("Radiation"))
            keep(list_.radiation,
                 read_coefficients<fem3d_Radiation>(item.at("Radiation"), index, "Radiation",
                                                    "Radiation:Neumann", "Radiation:Dirichlet"));
        if (item.contains("matching_boundary"))
            read_matching(item.at("matching_boundary"));
        if (item.contains("floating"))
            keep(list_.floating,
                 read_named<fem3d_Floating>(item.at("floating"), index, "floating"));
        if (item.contains("impedence"))
            keep(list_.impedance, read_impedance(item.at("impedence"), index));
        if (item.contains("Absorbing"))
            keep(list_.absorbing,
                 read_named<fem3d_Absorbing>(item.at("Absorbing"), index, "Absorbing"));
        if (item.contains("bem"))
            read_bem_entry(item.at("bem"));
        if (item.contains("ElectricInsulating")) {
            std::unique_ptr<fem3d_Insulating> e =
                read_insulating(item.at("ElectricInsulating"), index);
            // Must come before release(), which leaves e null.
            next_free_ = std::max(next_free_, e->id + 1);
            list_.add_insulating(e.release());
        }
    }
    int next_free() const { return next_free_; }

private:
    template <class Entry> void keep(fem3d_BndcdChain<Entry>& chain, std::unique_ptr<Entry> e)
    {
        // Read before the release below empties e. With ids 3 and then 7 the value goes from 1 to
        // 4 to 8; a smaller id later on does not lower it.
        next_free_ = std::max(next_free_, e->id + 1);
        chain.append(e.release());
    }

    // Appended first, then paired on the mesh read before.
    void read_matching(const json& body)
    {
        auto e = std::make_unique<fem3d_MtchBndr>();
        e->name = name_of(body);
        e->master = new fem3d_MasterRef(voluna::reader::to_int(body.at("master")));
        e->slave = new fem3d_SlaveRef(voluna::reader::to_int(body.at("slave")));
        e->sign = body.at("sign").get<double>();
        // The plain pointer is kept because e is null after release(). From the append on the list
        // owns the entry, so a throw while pairing does not leak it.
        fem3d_MtchBndr* entry = e.get();
        list_.add_matching(e.release());
        entry->match_boundaries(mesh_);
    }

    void read_bem_entry(const json& body)
    {
        std::unique_ptr<fem3d_BemBoundary> e = read_bem(body);
        std::printf(" bem ref = %d\n", e->panel_id);
        next_free_ = std::max(next_free_, e->panel_id + 1);
        list_.add_bem(e.release());
        // Zero means no method was chosen, and an explicit choice is left alone together with its
        // formulation. When both pointers name the same system, the second pass finds the method
        // set and does nothing.
        for (Fem3d_Sys* s : {own_, target_})
            if (s != nullptr && s->bem_method == 0) {
                s->bem_method = kFastMultipoleMethod;
                s->formulation = kDualFormulation;
            }
    }

    fem3d_BndcdList& list_;
    Fem3d_Mesh* mesh_;
    Fem3d_Sys* target_;
    Fem3d_Sys* own_;
    int next_free_ = 1;
};

} // namespace

// The target's list must exist already; identify_problem() makes a fresh one just before calling
// this.
void fem3d_Parser::read_bndcds_json(Fem3d_Sys* target, json section)
{
    fem3d_BndcdList& list = *target->bndcd_list;
    const int n = voluna::reader::counted_items(section, nullptr);
    ItemReader reader(list, mesh, target, sys);
    try {
        for (int i = 0; i < n; ++i) {
            const json& item = voluna::reader::item_at(section, i);
            if (!item.is_null())
                reader.read(item, i);
        }
    } catch (...) {
        // Entries appended before the failure stay in the list, so out_ref must lie above their
        // ids. The maximum also keeps a larger value that was there before.
        list.out_ref = std::max(list.out_ref, reader.next_free());
        throw;
    }
    // A section without items gives 1, the reader's starting value.
    list.out_ref = reader.next_free();
}
