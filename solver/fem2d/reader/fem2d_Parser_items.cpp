// Sections of a problem object that hand their items to records of their
// own: sources and circuits (parsed by the Sorvix layer), the initial
// value, sensitive parameters and the ports of a lumped-parameter
// extraction with the electrodes of capacitance ports.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DomainList.h"
#include "fem2d_PortList.h"
#include "fem2d_SenstvPrmt.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem_Circuit.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "parser_steps.h"

#include "detail/list_chain.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using planix_reader::json;

namespace {

constexpr const char* kSourceCount = "Error: The number of sources is set incorrectly!\n";
constexpr int kTwoDimensions = 2;
constexpr int kPortType = 4;
constexpr int kPortCode = 1050036;
constexpr int kSourceType = 3;
constexpr int kSourceCode = 1050045;

// The item's kind key (the first in the JSON library's key order) and value.
const json::const_iterator first_key(const json& item)
{
    if (!item.is_object() || item.empty())
        (void)item.at("kind"); // the JSON library's error for an item without a kind
    return item.begin();
}

void print_count_error(const json& section)
{
    const int num = section.at("num").get<planix_reader::Int>();
    const json& items = section.at("items");
    if (!items.is_array() || num < 0 || static_cast<std::size_t>(num) != items.size())
        std::printf("%s", kSourceCount);
}

std::vector<int> id_list(const json& ids, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(ids.at(static_cast<std::size_t>(i)).get<planix_reader::Int>());
    return out;
}

// Reads a port object of kind key; panel ids less one for "L_Port" and "RL_Port".
std::unique_ptr<fem_Circuit_Port> read_port(const std::string& key, const json& o,
                                            std::vector<int>& electrode)
{
    auto port = std::make_unique<fem_Circuit_Port>();
    if (key == "C_Port") {
        port->set_did_0(o.at("domain_id_0").get<planix_reader::Int>());
        port->set_did_1(o.at("domain_id_1").get<planix_reader::Int>());
        port->count_0 = o.at("num_panel_0_id").get<planix_reader::Int>();
        port->count_1 =
            o.contains("num_panel_1_id") ? o["num_panel_1_id"].get<planix_reader::Int>() : 1;
        // Side 1 names one panel; more announced slots would only be zeros.
        if (port->count_1 > 1)
            throw yException2D(kPortType, kPortCode,
                               "port %s: side 1 names one panel, %d announced",
                               o.at("name").get<std::string>().c_str(), port->count_1);
        electrode = id_list(o.at("panel_id_0"), port->count_0);
        port->init_pid();
        port->set_pid_0(0, o.at("panel_id_0").at(0).get<planix_reader::Int>());
        port->set_pid_1(0, o.at("panel_id_1").get<planix_reader::Int>());
    } else {
        const int shift = key == "R_Port" ? 0 : 1;
        port->count_0 = o.at("num_panel_0_id").get<planix_reader::Int>();
        port->count_1 = o.at("num_panel_1_id").get<planix_reader::Int>();
        const std::vector<int> side0 = id_list(o.at("panel_id_0"), port->count_0);
        const std::vector<int> side1 = id_list(o.at("panel_id_1"), port->count_1);
        port->init_pid();
        port->set_did_0(o.at("domain_id_0").get<planix_reader::Int>());
        port->set_did_1(o.at("domain_id_1").get<planix_reader::Int>());
        for (std::size_t i = 0; i < side0.size(); ++i)
            port->set_pid_0(static_cast<int>(i), side0[i] - shift);
        for (std::size_t i = 0; i < side1.size(); ++i)
            port->set_pid_1(static_cast<int>(i), side1[i] - shift);
    }
    port->set_name(o.at("name").get<std::string>().c_str());
    return port;
}

fem2d_Dirichlet* dirichlet_on_panel(const fem2d_BndcdList* bc, int panel)
{
    if (bc)
        for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
            if (d->panel_ref == panel)
                return d;
    return nullptr;
}

// The electrode of a capacitance port: the panels of side 0 with Dirichlet
// entries, those found taking the first one's name, the missing ones added
// with value 0 to the target's list (created when the problem has none).
void add_electrode(Fem2d_Sys* target, const Fem2d_Sys* own, const std::vector<int>& panels,
                   const char* port_name)
{
    const fem2d_BndcdList* existing = own ? own->bndcd_list : nullptr;
    fem2d_Dirichlet* last_found = nullptr;
    bool missing = false;
    for (int panel : panels) {
        fem2d_Dirichlet* d = dirichlet_on_panel(existing, panel);
        if (!d) {
            missing = true;
            continue;
        }
        if (last_found)
            d->set_name(last_found->name());
        last_found = d;
    }
    if (!missing)
        return;
    if (!target->bndcd_list)
        target->bndcd_list = new fem2d_BndcdList();
    fem2d_BndcdList* bc = target->bndcd_list;
    for (int panel : panels) {
        if (last_found && dirichlet_on_panel(existing, panel))
            continue;
        auto* d = new fem2d_Dirichlet();
        d->panel_ref = d->id = panel;
        d->set_value(0.0);
        d->set_name(last_found ? last_found->name() : port_name);
        bc->add_dirichlet(d);
        bc->dirichlet_tail->next = nullptr;
        ++bc->num_dirichlet;
    }
}

// The winding of a coil as the machine maps and ports read it: the item's
// "num_turns" and "direction" (negative for a return conductor; a missing
// key leaves one forward turn).
void take_winding(fem_Source& s, std::size_t item)
{
    if (s.num_turns() < 1)
        throw yException2D(kSourceType, kSourceCode,
                           "source item %zu (\"%s\"): \"num_turns\" is %d, not a positive count",
                           item, s.get_name() ? s.get_name() : "", s.num_turns());
    s.source_turns = s.num_turns();
    s.set_direction(s.direction() < 0 ? -1.0 : 1.0);
}

} // namespace

void fem2d_Parser::read_sources_json(Fem2d_Sys* target, nlohmann::json section)
{
    auto* list = new fem_SourceList();
    delete target->source_list;
    target->source_list = list;
    list->count = std::max<int>(section.at("num").get<planix_reader::Int>(), 0);
    print_count_error(section);
    const double unit = mesh ? mesh->unit : 1.0;
    for (const json& item : section.at("items")) {
        const auto kind = first_key(item);
        auto source = std::make_unique<fem_Source>(kTwoDimensions);
        source->set_string_type(kind.key().c_str());
        source->parsefromJsonSolver(kind.value(), unit);
        take_winding(*source, list->sources.size());
        if (source->KORSourceData::is_terminal())
            source->set_isterminal();
        // A value that does not compile would evaluate as no source at all.
        if (source->is_expr() && source->compile_expressions_initial() != 0)
            throw yException2D(kSourceType, kSourceCode, "source item %zu (\"%s\"): %s",
                               list->sources.size(), source->get_name() ? source->get_name() : "",
                               source->error_message().c_str());
        list->sources.push_back(source.release());
    }
}

void fem2d_Parser::read_circuits_json(Fem2d_Sys* target, nlohmann::json section)
{
    auto* list = new fem2d_CircuitList();
    if (target->circuit_list) {
        target->circuit_list->delete_circuits();
        delete target->circuit_list;
    }
    target->circuit_list = list;
    list->count = std::max<int>(section.at("num").get<planix_reader::Int>(), 0);
    print_count_error(section);
    int id = 0;
    for (const json& item : section.at("items")) {
        const auto kind = first_key(item);
        auto circuit = std::make_unique<fem_Circuit>();
        circuit->set_string_type(kind.key().c_str());
        circuit->parsefromJsonSolver(kind.value());
        circuit->set_id(id++);
        list->add_circuit(circuit.release());
    }
    if (mesh && mesh->domains)
        mesh->domains->assign_circuits(list);
}

void fem2d_Parser::read_initial_json(Fem2d_Sys* target, nlohmann::json section)
{
    const json& items = section.at("items");
    if (!items.is_array() || items.empty() || !items[0].is_object() ||
        !items[0].contains("InitialValue"))
        return;
    if (Fem2d_Sys* s = target ? target : system)
        s->initial_value = items[0]["InitialValue"].at("value").get<double>();
}

void fem2d_Parser::read_senstvprmt_json(Fem2d_Sys* target, nlohmann::json section)
{
    const int num = section.at("num").get<planix_reader::Int>();
    const json& items = section.at("items");
    if (num <= 0)
        return;
    auto* list = new fem2d_SenstvPrmtList();
    if (target->senstv_prmt_list) {
        target->senstv_prmt_list->delete_records();
        delete target->senstv_prmt_list;
    }
    target->senstv_prmt_list = list;
    list->count = num;
    for (int i = 0; i < num; ++i) {
        const json& item = items.at(static_cast<std::size_t>(i));
        std::unique_ptr<fem2d_SenstvPrmt> record;
        const auto direction = [](fem2d_SenstvPrmt& r, const json& o) {
            const json& d = o.at("Direction");
            r.direction[0] = d.at(0).get<planix_reader::Int>();
            r.direction[1] = d.at(1).get<planix_reader::Int>();
        };
        if (item.contains("Domain_oriented")) {
            const json& o = item["Domain_oriented"];
            record = std::make_unique<fem2d_SenstvPrmt>();
            record->domain_oriented = true;
            record->domain_ids =
                id_list(o.at("domain_id"), o.at("num_domain_id").get<planix_reader::Int>());
            record->set_name(o.at("name").get<std::string>().c_str());
            direction(*record, o);
        }
        if (item.contains("Panel_oriented")) {
            const json& o = item["Panel_oriented"];
            record = std::make_unique<fem2d_SenstvPrmt>();
            record->panel_ids =
                id_list(o.at("panel_id"), o.at("num_panel_id").get<planix_reader::Int>());
            record->set_name(o.at("name").get<std::string>().c_str());
            record->outward_normal = o.at("Out_normal or not").get<planix_reader::Int>() != 0;
            direction(*record, o);
        }
        if (record)
            list->add(record.release());
    }
    if (list->tail)
        list->tail->set_next(nullptr);
}

void fem2d_Parser::read_port_json(Fem2d_Sys* target, nlohmann::json section)
{
    auto* list = new fem2d_PortList();
    delete static_cast<fem2d_PortList*>(target->port_list);
    target->port_list = list;
    const int num = section.at("num").get<planix_reader::Int>();
    const json& items = section.at("items");
    const std::size_t size = items.is_array() ? items.size() : 0;
    static constexpr const char* kKeys[] = {"C_Port", "R_Port", "L_Port", "RL_Port"};
    bool any = false;
    for (int i = 0; i < num && static_cast<std::size_t>(i) < size; ++i) {
        const json& item = items[static_cast<std::size_t>(i)];
        if (!item.is_object())
            continue;
        std::unique_ptr<fem_Circuit_Port> read;
        for (const char* key : kKeys) {
            if (!item.contains(key))
                continue;
            target->has_ports = true;
            std::vector<int> electrode;
            read = read_port(key, item[key], electrode);
            if (!electrode.empty())
                add_electrode(target, system, electrode, read->get_name());
        }
        if (read) {
            planix_detail::append_to_chain(list->head, list->tail, read.release());
            any = true;
        }
    }
    if (any)
        list->count = num;
}
