// The 3-D problem system as a record: construction, the copy that makes a
// view (the source keeps and releases what it owns), the parameter look-up
// and the formulation switch. What it owns is made and released by the
// driver (driver/Fem3d_Sys_owned.cpp); the solution texts are read back by
// results/Fem3d_Sys_read.cpp.
#include "Fem3d_Sys.h"

#include "fem_Param.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

// Copies of a system are shallow views, and copy construction and assignment share one member list
// in operator=. A member added to the class but not to that list keeps its old value in the copy.
// The flag owns_ decides whether an assignment first releases what the target holds, and a copy
// always ends with it false. The look-up and the formulation switch work on whatever the record
// then holds, whether owner or view.
Fem3d_Sys::Fem3d_Sys(int formulation_)
{
    formulation = formulation_;
}

// The assignment reads owns_ before it sets it, so the member must already start out false here,
// or delete_sys would run on a system that holds nothing yet.
Fem3d_Sys::Fem3d_Sys(const Fem3d_Sys& other)
{
    *this = other;
}

Fem3d_Sys& Fem3d_Sys::operator=(const Fem3d_Sys& other)
{
    // Without this test, an owning system assigned to itself would release its records and then
    // copy from them.
    if (this == &other)
        return *this;
    // Must come before the copies below, which overwrite the members that lead to the owned
    // records.
    if (owns_)
        delete_sys();
    // The base copy leaves the log with its owner.
    Fem_Sys::operator=(other);
    context = other.context;
    progress = other.progress;
    logger = other.logger;
    formulation_switched = other.formulation_switched;
    zero_coil_conductivity = other.zero_coil_conductivity;
    solver_given = other.solver_given;
    num_parameters = other.num_parameters;
    edge_order = other.edge_order;
    facet_order = other.facet_order;
    num_time_steps = other.num_time_steps;
    current_step = other.current_step;
    time_step = other.time_step;
    initial_value = other.initial_value;
    lorenz_gauge = other.lorenz_gauge;
    lorenz_point_dofs = other.lorenz_point_dofs;
    bem_method = other.bem_method;
    fembem_multipole = other.fembem_multipole;
    bem_mesh = other.bem_mesh;
    bndcd_list = other.bndcd_list;
    source_list = other.source_list;
    solution_list = other.solution_list;
    senstv_params = other.senstv_params;
    coil_list = other.coil_list;
    motions = other.motions;
    tetra_table = other.tetra_table;
    prism_table = other.prism_table;
    hexa_table = other.hexa_table;
    skip_source_solve = other.skip_source_solve;
    port_extraction = other.port_extraction;
    last_port = other.last_port;
    num_ports = other.num_ports;
    port_mark = other.port_mark;
    cln_mode = other.cln_mode;
    circle_coils = other.circle_coils;
    filter_source_domains = other.filter_source_domains;
    bem_domains_used = other.bem_domains_used;
    circuit_sources = other.circuit_sources;
    unit_coil_sources = other.unit_coil_sources;
    coupled_source_kind = other.coupled_source_kind;
    source_on_bcd = other.source_on_bcd;
    voltage_sources = other.voltage_sources;
    // sizeof takes the size of the whole member array, so these members must stay arrays; for a
    // pointer it would give only the pointer's size.
    std::memcpy(src_domain_count, other.src_domain_count, sizeof src_domain_count);
    std::memcpy(src_domains, other.src_domains, sizeof src_domains);
    std::memcpy(bem_domain_count, other.bem_domain_count, sizeof bem_domain_count);
    std::memcpy(bem_domains, other.bem_domains, sizeof bem_domains);
    is_coupled = other.is_coupled;
    // Copies the pointers, not the fem_Param records, so both systems see the same parameters.
    parameters = other.parameters;
    // Unlike the parameter records, the JSON is duplicated, so later edits on either side stay
    // there; a null source clears the target's.
    postprocessing =
        other.postprocessing ? std::make_unique<nlohmann::json>(*other.postprocessing) : nullptr;
    has_postprocessing = other.has_postprocessing;
    time_value = other.time_value;
    scale_switch = other.scale_switch;
    scale_mesh_enabled = other.scale_mesh_enabled;
    keep_solutions = other.keep_solutions;
    extraction_mode = other.extraction_mode;
    labels_allocated = other.labels_allocated;
    motion_value = other.motion_value;
    demo = other.demo;
    mechanics_data = other.mechanics_data;
    current_sources = other.current_sources;
    pod_acceleration = other.pod_acceleration;
    no_air_region = other.no_air_region;
    suppress_surface_h2 = other.suppress_surface_h2;
    owns_ = false; // a view: the source keeps and releases everything
    return *this;
}

// Returns the id stored in the first parameter whose name matches exactly, case included, not its
// position in the list. Null entries and nameless parameters are passed over; -1 means no match or
// a null name.
int Fem3d_Sys::find_parameter_by_name(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (const fem_Param* p : parameters)
        if (p && p->name() && std::strcmp(p->name(), name) == 0)
            return p->id;
    return -1;
}

// Swaps 0 and 1 and leaves other values alone, so two calls restore the start. It does not touch
// formulation_switched.
void Fem3d_Sys::switched_formu()
{
    if (formulation == 0)
        formulation = 1;
    else if (formulation == 1)
        formulation = 0;
}
