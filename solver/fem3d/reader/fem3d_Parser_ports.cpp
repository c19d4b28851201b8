// The "PortList" section: the external ports of a lumped-circuit
// extraction, read into the system's chain of fem_Circuit_Port records.
// Capacitance ports also make their first side's panels Dirichlet panels.
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Parser.h"
#include "fem_Circuit_Port.h"

#include "reader/detail/json_items.h"

#include <memory>
#include <string>
#include <vector>

using voluna::reader::json;
using voluna::reader::to_int;

namespace {

// The port members an item is tested for, in this order.
constexpr const char* kPortKinds[] = {"C_Port",  "R_Port",  "L_Port",
                                      "mR_Port", "mL_Port", "RL_Port"};

// Empties the chain and resets head, tail and count together. read_port_json picks between linking
// and starting a chain by testing last_port, so a stale tail would make it write into a deleted
// record.
void release_ports(Fem3d_Sys& sys)
{
    for (auto* port = static_cast<fem_Circuit_Port*>(sys.port_list); port != nullptr;) {
        // The successor is saved first because port is deleted before the loop advances.
        fem_Circuit_Port* const next = port->next;
        port->delete_param_list();
        delete port;
        port = next;
    }
    sys.port_list = nullptr;
    sys.last_port = nullptr;
    sys.num_ports = 0;
}

// Resistance, inductance and the mutual forms: two sides of panels. An
// array longer than its count is refused by set_pid (1050031).
std::unique_ptr<fem_Circuit_Port> read_panel_port(const json& body)
{
    auto port = std::make_unique<fem_Circuit_Port>();
    port->count_0 = to_int(body.at("num_panel_0_id"));
    port->count_1 = to_int(body.at("num_panel_1_id"));
    // Both counts are set before this call, and the panel ids are stored only after it.
    port->init_pid();
    port->set_did_0(to_int(body.at("domain_id_0")));
    port->set_did_1(to_int(body.at("domain_id_1")));
    const json& first = body.at("panel_id_0");
    // The loop follows the array's own length, not count_0, so an array shorter than its count
    // raises no error here.
    for (std::size_t i = 0; i < first.size(); ++i)
        port->set_pid_0(static_cast<int>(i), to_int(first.at(i)));
    const json& second = body.at("panel_id_1");
    for (std::size_t i = 0; i < second.size(); ++i)
        port->set_pid_1(static_cast<int>(i), to_int(second.at(i)));
    port->set_name(body.at("name").get<std::string>().c_str());
    return port;
}

// Linear search that returns the first entry on the panel, or null. If several entries share a
// panel, the later ones are not seen by the callers.
fem3d_Dirichlet* dirichlet_on_panel(fem3d_BndcdList& list, int panel)
{
    for (fem3d_Dirichlet* d = list.dirichlet.head; d != nullptr; d = d->next)
        if (d->panel_id == panel)
            return d;
    return nullptr;
}

// Every panel of the first side becomes a Dirichlet panel: the entries
// found share the first one's name, the missing ones are added with value 0
// under that name (or the port's when none was found).
void make_dirichlet_panels(fem3d_BndcdList& list, const std::vector<int>& panels,
                           const std::string& port_name)
{
    const char* found_name = nullptr;
    bool missing = false;
    for (int panel : panels) {
        fem3d_Dirichlet* d = dirichlet_on_panel(list, panel);
        if (d == nullptr) {
            missing = true;
            continue;
        }
        // This compares pointers, not text. If a panel is listed twice, d can be the very entry
        // that found_name points into; the test then skips it, so the name still in use is not
        // freed.
        if (found_name != nullptr && d->name != found_name) {
            char* const copy = voluna::reader::copy_name(found_name);
            delete[] d->name;
            d->name = copy;
        }
        if (found_name == nullptr)
            found_name = d->name ? d->name : "";
    }
    if (!missing)
        return;
    // For panels 7, 8 and 9 where only 8 has an entry, named "V0", the new entries for 7 and 9 are
    // also named "V0".
    const std::string name = found_name ? std::string(found_name) : port_name;
    for (int panel : panels) {
        // Looking the panel up again also covers a missing id listed twice: the first pass adds it
        // and the second finds it.
        if (dirichlet_on_panel(list, panel) != nullptr)
            continue;
        auto d = std::make_unique<fem3d_Dirichlet>();
        d->id = panel;
        d->panel_id = panel;
        d->value = 0.0;
        d->name = voluna::reader::copy_name(name);
        list.add_dirichlet(d.release());
    }
}

// The port records one panel per side, while the whole panel_id_0 array goes on to
// make_dirichlet_panels. Everything is read from body before the boundary list is touched, so a
// missing member or an empty panel_id_0 throws with that list unchanged.
std::unique_ptr<fem_Circuit_Port> read_capacitance_port(Fem3d_Sys& sys, const json& body)
{
    auto port = std::make_unique<fem_Circuit_Port>();
    port->set_did_0(to_int(body.at("domain_id_0")));
    port->set_did_1(to_int(body.at("domain_id_1")));
    port->count_0 = to_int(body.at("num_panel_0_id"));
    // Here panel_id_1 is a single number, which matches the default count of 1.
    port->count_1 = body.contains("num_panel_1_id") ? to_int(body.at("num_panel_1_id")) : 1;
    port->init_pid();
    const json& first = body.at("panel_id_0");
    std::vector<int> panels;
    for (std::size_t i = 0; i < first.size(); ++i)
        panels.push_back(to_int(first.at(i)));
    port->set_pid_0(0, to_int(first.at(0)));
    port->set_pid_1(0, to_int(body.at("panel_id_1")));
    const std::string name = body.at("name").get<std::string>();
    port->set_name(name.c_str());
    if (sys.bndcd_list == nullptr)
        sys.bndcd_list = new fem3d_BndcdList();
    make_dirichlet_panels(*sys.bndcd_list, panels, name);
    return port;
}

} // namespace

void fem3d_Parser::read_port_json(Fem3d_Sys* target, json section)
{
    // Counting comes before the release, so an exception thrown here leaves the previous ports in
    // place.
    const int n = voluna::reader::counted_items(section, nullptr);
    release_ports(*target);
    for (int i = 0; i < n; ++i) {
        const json& item = voluna::reader::item_at(section, i);
        std::unique_ptr<fem_Circuit_Port> port;
        for (const char* kind : kPortKinds) {
            if (!item.contains(kind))
                continue;
            // When an item holds several kinds, the last match in kPortKinds order is the one that
            // gets chained.
            port = std::string(kind) == "C_Port" ? read_capacitance_port(*target, item.at(kind))
                                                 : read_panel_port(item.at(kind));
            target->port_mark = 1;
            target->port_extraction = 1;
        }
        // Items without a known kind are skipped, so num_ports can be smaller than n: three items
        // with one unknown give 2.
        if (!port)
            continue;
        fem_Circuit_Port* const added = port.release();
        if (target->last_port != nullptr)
            target->last_port->next = added;
        else
            target->port_list = added;
        target->last_port = added;
        ++target->num_ports;
    }
}
