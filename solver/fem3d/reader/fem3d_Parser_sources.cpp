// The "Source" section: one fem_Source (dimension 3) per item, parsed by
// the source library from the item's one member, whose key names the kind.
// Eddy-current and transient magnetic problems also turn voltage sources
// and multi-path current sources into entries of the mesh's circuit list;
// distributed forces go to the mesh points. The exported circuits reader
// fills the circuit list from a circuits section (its count stays the number
// of entries it holds).
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "LocalData.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "reader/detail/json_items.h"

#include <cstdio>
#include <memory>
#include <string>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

constexpr const char* kSourceCount = "Error: The number of sources is set incorrectly!\n";
constexpr const char* kIncompatible = "source input is not compatible.";
constexpr int kSourceType = 3;
constexpr int kSourceCode = 1053010;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kForce = 16;
constexpr int kDistribution = 5; // value kind of a per-point table
constexpr int kEddyCurrentParserSources = 3;
constexpr int kTransientMagnetic = 4;

// The i-th id of a number-or-array value.
int id_at(const json& ids, int i)
{
    if (!ids.is_array() && i == 0)
        return to_int(ids);
    return to_int(ids.at(static_cast<std::size_t>(i)));
}

bool is_circuit_source(const fem_Source& s)
{
    return s.type() == kCurrent || s.type() == kVoltage;
}

fem_CircuitNode* new_circuit_node(const json& value, int geo_id, int domain_id, int turns)
{
    auto* node = new fem_CircuitNode();
    node->geo_id = geo_id;
    node->domain_id = domain_id;
    node->turns = turns;
    if (value.contains("port_p_id"))
        node->port_positive = to_int(value.at("port_p_id"));
    if (value.contains("port_n_id"))
        node->port_negative = to_int(value.at("port_n_id"));
    return node;
}

// Whether an entry of the list already stands for a voltage circuit on
// that conductor domain.
bool has_voltage_entry(const fem_CircuitList& list, int domain_id)
{
    for (const fem_CircuitNode* c = list.head; c != nullptr; c = c->next)
        if (c->voltage && c->domain_id == domain_id)
            return true;
    return false;
}

// Circuit entries of a voltage source, or of a current source with several
// input/output pairs and a connection type: one per pair, else one. An
// entry's domain is the conductor its pair drives (its "dom_id"; a panel
// id names no domain). The terminals of one voltage-driven conductor (V on
// one end, 0 on the other) are one circuit: a voltage source whose
// conductor already has its entry adds none.
void add_circuit_entries(Fem3d_Mesh& mesh, const fem_Source& s, const json& value)
{
    const int pairs = s.num_input_output_pair();
    const bool voltage = s.type() == kVoltage;
    const bool wanted = voltage || (s.type() == kCurrent && pairs > 1 && s.connection_type() != 0);
    if (!wanted)
        return;
    if (mesh.circuit_list == nullptr)
        mesh.circuit_list = new fem_CircuitList();
    fem_CircuitList& list = *mesh.circuit_list;
    const auto add = [&](int geo, int dom) {
        if (voltage && dom >= 0 && has_voltage_entry(list, dom))
            return;
        fem_CircuitNode* node = new_circuit_node(value, geo, dom, s.num_turns());
        node->voltage = voltage;
        list.add_circuit_port(node);
    };
    if (pairs >= 1) {
        for (int i = 0; i < pairs; ++i)
            add(id_at(value.at("geo_id"), i), s.input_domain(i));
    } else if (voltage) {
        add(id_at(value.at("geo_id"), 0), s.panel_related_dom_id());
    }
}

// A distributed force: each point's row of three values is its force.
void spread_force(Fem3d_Mesh& mesh, const fem_Source& s)
{
    for (fem3d_Point* p = mesh.points ? mesh.points->head : nullptr; p != nullptr; p = p->next) {
        const auto row = s.getData().getRowData(p->id);
        if (row.size() == 3)
            for (int k = 0; k < 3; ++k)
                p->force[k] = row[static_cast<std::size_t>(k)];
    }
}

} // namespace

void fem3d_Parser::read_sources_json(Fem3d_Sys* target, json section)
{
    const int num = to_int(section.at("num"));
    const json& items = section.at("items");
    if (!items.is_array())
        (void)items.at(0); // the JSON library's error for indexing a non-array
    if (num < 0 || static_cast<std::size_t>(num) != items.size())
        std::printf("%s", kSourceCount);
    auto list = std::make_unique<fem3d_SourceList>();
    list->count = num;
    bool circuit_sources = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& item = items.at(i);
        if (!item.is_object() || item.empty())
            throw yException3D(kSourceType, kSourceCode, "%s (item %zu names no source kind)",
                               kIncompatible, i);
        const auto kind = item.begin();
        auto source = std::make_unique<fem_Source>(3);
        source->set_string_type(kind.key().c_str());
        if (source->parsefromJsonSolver(kind.value(), mesh->scaling_factor) > 0 ||
            (source->is_expr() && source->compile_expressions_initial() != 0))
            throw yException3D(kSourceType, kSourceCode, "%s (item %zu: %.160s)", kIncompatible, i,
                               source->error_message().c_str());
        fem_Source& s = *source;
        list->sources.push_back(source.release());
        circuit_sources = circuit_sources || is_circuit_source(s);
        if (target->problem_type == kEddyCurrentParserSources ||
            target->problem_type == kTransientMagnetic)
            add_circuit_entries(*mesh, s, kind.value());
        if (s.type() == kForce && s.value_type() == kDistribution)
            spread_force(*mesh, s);
    }
    delete target->source_list;
    target->source_list = list.release();
    if (circuit_sources)
        target->circuit_sources = true;
}

void fem3d_Parser::read_circuits_json(Fem3d_Sys* /*target*/, json section)
{
    if (mesh->circuit_list == nullptr)
        mesh->circuit_list = new fem_CircuitList();
    fem_CircuitList& list = *mesh->circuit_list;
    const int n = voluna::reader::counted_items(section, nullptr);
    for (int i = 0; i < n; ++i) {
        if (!voluna::reader::item_at(section, i).contains("circuit"))
            continue;
        list.add_circuit_port(new_circuit_node(section, id_at(section.at("geo_id"), 0), -1, 1));
    }
}
