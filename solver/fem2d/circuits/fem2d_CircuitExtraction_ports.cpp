// The port lists of the extractions: ports from the terminal Dirichlet
// boundaries, from the conductor domains and from the terminal current
// sources, and the entries (one per column of the lumped matrix) that the
// external ports of the problem file receive. The entries are made with
// new, as Corvex releases them with the port.
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_PortList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/list_chain.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Builds the ports on which the extraction works and hangs a chain of entries under them. Each
// builder fills a port while a unique_ptr holds it, then releases it to the list and raises the
// count, so chain and count grow together. The Dirichlet and conductor builders add the entries at
// once; ports from source terminals get none here, and circuit_param_initiation_with_external_port
// gives entries to ports that already stand in the list. All of them work on the system's single
// port_list.
constexpr const char* kListExists = "The circuit list has already exist!";
constexpr const char* kConductorPortLine = " cnt = %d, port = %s, dm = %s\n";
constexpr int kSourceCurrent = 1;
constexpr int kSourceCurrentDensity = 4;
constexpr int kPortCountType = 11;
constexpr int kPortCountCode = 31;

// A new entry named text, appended to port's chain.
fem_Circuit_Param* append_entry(fem_Circuit_Port* port, const char* text)
{
    auto* entry = new fem_Circuit_Param;
    entry->set_name(text ? text : "");
    // The chain is walked to its end on each call, so entries keep the order of the calls, which
    // is the column order of the matrix. On an empty chain tail stays null and the entry becomes
    // the head.
    fem_PortParam* tail = port->param_list;
    while (tail && tail->next)
        tail = tail->next;
    (tail ? tail->next : port->param_list) = entry;
    return entry;
}

// Chained ports counted; the count the list announces must match it, or
// rows would be written past the last port.
int checked_port_count(const fem2d_PortList& list)
{
    int chained = 0;
    for (const fem_Circuit_Port* p = list.head; p; p = p->next)
        ++chained;
    // A list that announces 4 ports and chains 3 is refused here, before its caller has touched an
    // entry.
    if (chained != list.count)
        throw yException2D(kPortCountType, kPortCountCode,
                           "Circuit extraction: the port list announces %d ports but holds %d",
                           list.count, chained);
    return chained;
}

// The new list is made before the old one is freed, so a failed allocation leaves the system's
// list in place. Pointers to the old list or its ports are invalid afterwards.
fem2d_PortList* fresh_port_list(Fem2d_Sys* sys)
{
    auto* list = new fem2d_PortList;
    delete static_cast<fem2d_PortList*>(sys->port_list);
    sys->port_list = list;
    return list;
}

} // namespace

fem2d_PortList* fem2d_CircuitExtraction::ports() const
{
    return static_cast<fem2d_PortList*>(fem2d_sys->port_list);
}

// Rows are the boundaries marked for extraction, columns are all Dirichlet boundaries, so the
// matrix need not be square: 4 boundaries of which 2 are marked give 2 ports with 4 entries each.
// Without a boundary list the system is left with an empty port list.
void fem2d_CircuitExtraction::circuit_param_initiation()
{
    fem2d_PortList* list = fresh_port_list(fem2d_sys);
    fem2d_BndcdList* bc = fem2d_sys->bndcd_list;
    if (bc == nullptr)
        return;
    bc->add_source_terminals(fem2d_sys->source_list);
    for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
        // A nonzero value marks the boundary by itself; one at zero becomes a port only if it was
        // marked before. The mark stays on the boundary after this call.
        if (d->value() != 0.0)
            d->extract = true;
        if (!d->extract)
            continue;
        auto port = std::make_unique<fem_Circuit_Port>();
        port->set_name(d->name() ? d->name() : "");
        for (fem2d_Dirichlet* column = bc->dirichlet_head; column; column = column->next) {
            fem_Circuit_Param* entry = append_entry(port.get(), column->name());
            // The flux integration finds a column's terminal by its panel.
            if (column->panel_ref >= 0) {
                // The count has to be set before init_pid, which takes no size as an argument. A
                // column without a panel gets no index array here.
                entry->count_0 = 1;
                entry->init_pid();
                entry->set_pid_0(0, column->panel_ref);
            }
        }
        planix_detail::append_to_chain(list->head, list->tail, port.release());
        ++list->count;
    }
}

// Crosses the list with itself: ports A, B and C each receive the entries A, B and C, nine in all.
// An entry carries the ids of its column's port, not of the port it hangs on.
void fem2d_CircuitExtraction::circuit_param_initiation_with_external_port()
{
    fem2d_PortList* list = ports();
    if (list == nullptr)
        return;
    checked_port_count(*list);
    for (fem_Circuit_Port* port = list->head; port; port = port->next) {
        // The rows of an earlier extraction (the previous sample of a sweep)
        // are recomputed, not appended to.
        port->delete_param_list();
        for (const fem_Circuit_Port* column = list->head; column; column = column->next) {
            fem_Circuit_Param* entry = append_entry(port, column->name);
            entry->count_0 = column->count_0;
            entry->count_1 = column->count_1;
            entry->init_pid();
            entry->did_0 = column->did_0;
            entry->did_1 = column->did_1;
            // The ids are copied one by one into the arrays that init_pid prepared for the entry,
            // with the limits taken from the column's own counts.
            for (int k = 0; k < column->count_0; ++k)
                entry->set_pid_0(k, column->pid_0[k]);
            for (int k = 0; k < column->count_1; ++k)
                entry->set_pid_1(k, column->pid_1[k]);
        }
    }
}

// Conductor domains serve as both rows and columns, so n conductors give n ports of n entries. The
// entries carry only a name, with no domain ids.
void fem2d_CircuitExtraction::ms_circuit_param_initiation()
{
    fem2d_PortList* list = fresh_port_list(fem2d_sys);
    fem2d_DomainList* domains = fem2d_mesh->domains;
    if (domains == nullptr)
        return;
    for (fem2d_Domain* d = domains->head; d; d = d->next) {
        if (!d->is_conductor())
            continue;
        auto port = std::make_unique<fem_Circuit_Port>();
        port->set_name(d->name() ? d->name() : "");
        for (fem2d_Domain* column = domains->head; column; column = column->next) {
            if (!column->is_conductor())
                continue;
            append_entry(port.get(), column->name());
            // The count is raised only after the port is chained, so it serves here as the port's
            // zero-based number: the first port prints cnt = 0 for each of its columns.
            std::printf(kConductorPortLine, list->count, port->name,
                        column->name() ? column->name() : "");
        }
        planix_detail::append_to_chain(list->head, list->tail, port.release());
        ++list->count;
    }
}

void fem2d_CircuitExtraction::generate_port_from_source_terminals()
{
    auto* list = ports();
    if (list != nullptr) {
        std::printf("%s", kListExists);
        // The list object itself is kept and refilled below; a new one is made only where the
        // system had none.
        list->delete_port_list();
    }
    std::vector<fem_Source*> terminals;
    if (fem2d_sys->source_list)
        for (fem_Source* s : fem2d_sys->source_list->sources)
            if (s && (s->type() == kSourceCurrent || s->type() == kSourceCurrentDensity) &&
                s->is_terminal())
                terminals.push_back(s);
    // Without terminals a system that had no list still has none afterwards.
    if (terminals.empty())
        return;
    if (list == nullptr) {
        list = new fem2d_PortList;
        fem2d_sys->port_list = list;
    }
    for (fem_Source* s : terminals) {
        auto port = std::make_unique<fem_Circuit_Port>();
        port->set_name(s->get_name() ? s->get_name() : "");
        // Room is made for one domain per referenced face of either sign: 2 positive and 1
        // negative faces give 3 slots in both arrays.
        port->count_0 = port->count_1 = s->ref_faces_positive_size() + s->ref_faces_negative_size();
        port->init_pid();
        int k = 0;
        for (fem2d_Domain* d = fem2d_mesh->domains ? fem2d_mesh->domains->head : nullptr; d;
             d = d->next) {
            // Only 1 and -1 mean that the domain belongs to the source, and the value doubles as
            // the direction sign stored beside the id. k advances on such domains alone, so the
            // slots fill without gaps in mesh order.
            const int sign = s->is_domain_id(d->id);
            if (sign != 1 && sign != -1)
                continue;
            port->set_pid_0(k, d->id); // throws past the announced faces
            port->set_pid_1(k, sign);
            ++k;
        }
        planix_detail::append_to_chain(list->head, list->tail, port.release());
        ++list->count;
    }
}

void fem2d_CircuitExtraction::circuit_param_print(int) {}
