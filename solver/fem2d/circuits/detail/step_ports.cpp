// Port table of a motion step: row `step` of the table gets the lumped
// values left in the port entries by the extraction, column by column in
// port and entry order.
#include "circuits/detail/step_ports.h"

#include "Fem2d_Sys.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Table_Multicol.h"

namespace planix_circuits {

void tabulate_step_ports(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& dofs, int step,
                         fem_Table_Multicol* table)
{
    fem2d_Solution local;
    fem2d_CircuitExtraction extraction;
    extraction.fem2d_sys = sys;
    extraction.fem2d_mesh = mesh;
    extraction.generate_port_from_source_terminals();
    extraction.inductance_extraction_with_external_port(&local, &dofs, step);
    const auto* list = static_cast<const fem2d_PortList*>(sys->port_list);
    if (table == nullptr || list == nullptr)
        return;
    const bool timed = sys->sys_flags[0];
    int k = 0;
    for (const fem_Circuit_Port* port = list->head; port; port = port->next)
        for (const fem_PortParam* e = port->param_list; e; e = e->next, ++k) {
            table->set_label_x(timed ? "Time [s]" : "Motion step");
            table->x_set_value(step, timed ? step * sys->time_step : step);
            if (step == 0)
                table->set_label_y(k, e->name ? e->name : "");
            table->y_set_value(k, step, static_cast<const fem_Circuit_Param*>(e)->port_value(0));
        }
}

} // namespace planix_circuits
