// The 3-D problem system: Corvex's system record followed by everything the
// 3-D formulations need besides the mesh (host interfaces, lists, time
// stepping, switches, reference integral tables). The formulations read the
// members directly, so their order is fixed.
//
// The system owns its lists, title, tables and parameters (the material
// list and motions only unless `is_coupled`) and the surface mesh its
// reader read from the mesh file (which `bem_mesh` then points at); it never
// owns the host objects, the mesh or another `bem_mesh`. A copy is a view:
// it shares everything and releases nothing.
#pragma once

#include "Fem_Sys.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class ISolverContext;
class ISolverProgress;
class bem_Mesh;
class fem_Circuit_Port;
class fem3d_Basis;
class fem3d_BndcdList;
class fem3d_Hexa_Basis;
class fem3d_MotionList;
class fem3d_Prism_Basis;
class fem3d_SenstvPrmtList;
class fem3d_SolutionList;
class fem3d_SourceList;
class fem_Param;
namespace KOR {
class ILogger;
}

class Fem3d_Sys : public Fem_Sys {
public:
    ISolverContext* context = nullptr;   // not owned
    ISolverProgress* progress = nullptr; // not owned
    KOR::ILogger* logger = nullptr;      // not owned
    bool formulation_switched = false;
    // Set by a run entry before the read: an all-tetrahedron mesh leaves its
    // edge list to Fem3d_Mesh::require_edges and of its facets keeps only the
    // referenced, boundary and interface ones (Fem3d_Mesh::require_facets).
    bool defer_edge_list = false;
    // Cleared by a host that completes the kept mesh itself before its own
    // queries (CFem3dRunWrapper::edges_on_first_request): a solve that
    // succeeded then leaves such a deferred edge list unbuilt and keeps the
    // step that builds it, with the road's references and marks, here.
    bool complete_edges_after_solve = true;
    std::function<void()> edge_completion;
    bool zero_coil_conductivity = false;
    bool solver_given = false;
    int num_parameters = 0;
    int edge_order = 1;
    int facet_order = 1;
    int num_time_steps = 0;
    int current_step = 0;
    double time_step = 0.0;
    double initial_value = 0.0;
    bool lorenz_gauge = false;
    int lorenz_point_dofs = 0;
    int bem_method = 0;
    // The electrostatic FEM-BEM (bem_method 2) was asked by "fem_bem_fmm":
    // its exterior through multipole trees at every size.
    bool fembem_multipole = false;
    bem_Mesh* bem_mesh = nullptr; // not owned
    fem3d_BndcdList* bndcd_list = nullptr;
    fem3d_SourceList* source_list = nullptr;
    fem3d_SolutionList* solution_list = nullptr;
    fem3d_SenstvPrmtList* senstv_params = nullptr;
    fem3d_SenstvPrmtList* coil_list = nullptr;
    fem3d_MotionList* motions = nullptr; // owned unless is_coupled
    fem3d_Basis* tetra_table = nullptr;
    fem3d_Prism_Basis* prism_table = nullptr;
    fem3d_Hexa_Basis* hexa_table = nullptr;
    bool skip_source_solve = false;
    int port_extraction = 0; // 1: the problem defines ports ("PortList")
    // The port chain starts at Fem_Sys::port_list (owned fem_Circuit_Port records).
    fem_Circuit_Port* last_port = nullptr;
    int num_ports = 0;
    int port_mark = 0; // 1 once a port is read
    bool cln_mode = false;
    bool circle_coils = false;
    bool filter_source_domains = false;
    bool bem_domains_used = false;
    bool circuit_sources = false;
    bool unit_coil_sources = false;
    std::uint8_t coupled_source_kind = 0;
    bool source_on_bcd = false;
    bool voltage_sources = false;
    int src_domain_count[5] = {};
    int src_domains[5][10] = {};
    int bem_domain_count[5] = {};
    int bem_domains[5][300] = {};
    bool is_coupled = false;
    std::vector<fem_Param*> parameters; // owned
    std::unique_ptr<nlohmann::json> postprocessing;
    bool has_postprocessing = false;
    double time_value = 0.0;
    double scale_switch = 1.1;
    bool scale_mesh_enabled = true;
    bool keep_solutions = true;
    bool extraction_mode = false;
    bool labels_allocated = false;
    double motion_value = 0.0;
    bool demo = false;
    void* mechanics_data = nullptr;
    bool current_sources = false;
    int pod_acceleration = 0;
    int no_air_region = 0; // 1: coils without an air region
    // 1: the hybrid boundary-element operator builds no surface operator H2
    // (the edge-oriented solvers clear it).
    std::uint8_t suppress_surface_h2 = 1;

    explicit Fem3d_Sys(int formulation_);
    // A view on other: shares its lists, tables and host objects, copies the
    // parameter vector and the "postprocessing" value, and releases none.
    Fem3d_Sys(const Fem3d_Sys& other);
    Fem3d_Sys& operator=(const Fem3d_Sys& other);
    // Closes the log, frees what the record owns (delete_sys).
    ~Fem3d_Sys();

    // Names, log file and integral tables for the problem's base path (at
    // most 239 characters; longer throws yException3D (3, 1050027)). An
    // uncreatable log throws yException3D (3, 1050026).
    void initiation_sys(const char* path);
    // Frees the owned members and nulls them; a second call frees nothing.
    void delete_sys();
    // The id of the first parameter named exactly name, or -1.
    int find_parameter_by_name(const char* name) const;
    // Formulation 0 <-> 1; other values stay.
    void switched_formu();
    // Solution texts into the mesh's value arrays (see fem3d_Solution).
    void read_edge_solution(FILE* file, Fem3d_Mesh* mesh);
    void read_nodal_solution(FILE* file, Fem3d_Mesh* mesh);

private:
    friend class fem3d_Parser;

    bool owns_ = true;
    bem_Mesh* owned_surface_mesh_ = nullptr; // the reader's surface mesh
};
