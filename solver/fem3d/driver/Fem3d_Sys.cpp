// Life cycle of the 3-D problem system: names and log for the base path,
// the reference integral tables, release of what it owns, parameter look-up
// and the solution texts read back into the mesh.
#include "Fem3d_Sys.h"

#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Circuit_Port.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_TableList.h"
#include "yException3D.h"

#include "detail/path_parts.h"
#include "detail/solution_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kNameBufferSys = 256;
// The longest derived name adds 16 characters ("_primal_solution").
constexpr std::size_t kMaxPathChars = kNameBufferSys - 1 - 16;
constexpr const char* kLogFailed = "Unable to open the output file *.log !";
constexpr int kLogFailedType = 3;
constexpr int kLogFailedCode = 1050026;
constexpr int kPathTooLongCode = 1050021;

// Takes the whole array by reference, so a name member of another size does not compile. snprintf
// would cut a longer text without an error, which is why initiation_sys checks the path length
// first.
void copy_sys_name(char (&dst)[kNameBufferSys], const std::string& text)
{
    std::snprintf(dst, kNameBufferSys, "%s", text.c_str());
}

// Empties a list through its own release call before deleting the container, then nulls the
// caller's pointer, which comes in by reference. A null list skips both steps.
template <class T, class Release> void release_list(T*& list, Release release)
{
    if (list) {
        release(*list);
        delete list;
    }
    list = nullptr;
}

} // namespace

Fem3d_Sys::Fem3d_Sys(int formulation_)
{
    formulation = formulation_;
}

// The base and members start from their defaults and the assignment then fills them, so a system
// built this way is a view too.
Fem3d_Sys::Fem3d_Sys(const Fem3d_Sys& other)
{
    *this = other;
}

// Makes this system a view of other: list, table and mesh pointers are shared, not cloned, so
// other must outlive the view's use of them. A new member needs its own line here, or the view
// keeps its earlier value.
Fem3d_Sys& Fem3d_Sys::operator=(const Fem3d_Sys& other)
{
    // Without this test, self-assignment would release the lists in delete_sys and then copy the
    // nulls back.
    if (this == &other)
        return *this;
    // Owned data goes first, because the assignments below overwrite the pointers that lead to it.
    // A view just drops its borrowed pointers.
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
    std::memcpy(src_domain_count, other.src_domain_count, sizeof src_domain_count);
    std::memcpy(src_domains, other.src_domains, sizeof src_domains);
    std::memcpy(bem_domain_count, other.bem_domain_count, sizeof bem_domain_count);
    std::memcpy(bem_domains, other.bem_domains, sizeof bem_domains);
    is_coupled = other.is_coupled;
    // The container is copied but its fem_Param pointers are shared, so a parameter changed
    // through the view changes for the source too.
    parameters = other.parameters;
    // The view gets its own JSON document, or null when other has none, so later edits do not
    // reach the source.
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

// Closes a log that is still open, for owners and views alike. A view then forgets the borrowed
// title and frees none of the lists it points to.
Fem3d_Sys::~Fem3d_Sys()
{
    if (log_file)
        std::fclose(log_file);
    log_file = nullptr;
    if (owns_)
        delete_sys();
    else
        title = nullptr; // the source's
}

// Derives the names from one base path: run/case gives the log run/case.log and the solution names
// run/case_primal_solution and run/case_dual_solution. A null path counts as empty text.
// formulation must be set beforehand, because the three tables take it.
void Fem3d_Sys::initiation_sys(const char* path)
{
    const std::string text = path ? path : "";
    // Tested before a member changes, so a refused path leaves the system as it was. A path of 239
    // characters passes and one of 240 throws.
    if (text.size() > kMaxPathChars)
        throw yException3D(kLogFailedType, kPathTooLongCode,
                           "problem path longer than %zu characters: %.120s...", kMaxPathChars,
                           text.c_str());
    use_direct_solver = false;
    table_list = nullptr;
    port_list = nullptr;
    source_list = nullptr;
    solution_list = nullptr;
    std::printf("  file_prbmsh_name: %s\n", text.c_str());
    // The backslash is tried only when the forward slash yields no folder.
    std::string folder = ydetail::folder_part(text, '/');
    if (folder.empty())
        folder = ydetail::folder_part(text, '\\');
    copy_sys_name(project_folder, folder);
    copy_sys_name(case_name_text, text);
    copy_sys_name(log_path, text + ".log");
    log_file = std::fopen(log_path, "w+");
    if (log_file == nullptr) {
        std::printf("%s\n", kLogFailed);
        throw yException3D(kLogFailedType, kLogFailedCode, "%s", kLogFailed);
    }
    std::fprintf(log_file, "case name: %s\n\n", case_name_text);
    // The log is closed once its heading is written, and the pointer has to be cleared with it:
    // the destructor closes a non-null log_file, and closing the same stream twice is undefined.
    std::fclose(log_file);
    log_file = nullptr;
    copy_sys_name(primal_solution_name, text + "_primal_solution");
    copy_sys_name(dual_solution_name, text + "_dual_solution");
    delete tetra_table;
    delete prism_table;
    delete hexa_table;
    tetra_table = new fem3d_Basis;
    prism_table = new fem3d_Prism_Basis;
    hexa_table = new fem3d_Hexa_Basis;
    tetra_table->set_integration(formulation);
    prism_table->set_integration(formulation);
    hexa_table->set_integration(formulation);
    std::printf("  file_prbmsh_name: %s\n", case_name_text);
}

// Releases what the system owns and clears the pointers to it, so a repeated call finds nothing
// left to free. Assignment uses it on an owner before overwriting the members, the destructor at
// the end of an owner's life.
void Fem3d_Sys::delete_sys()
{
    delete[] title;
    title = nullptr;
    // bem_mesh can be an alias of the owned surface mesh and is cleared before that mesh is
    // deleted. If it points elsewhere, it stays as it is and its target is not freed here.
    if (bem_mesh == owned_surface_mesh_)
        bem_mesh = nullptr;
    delete owned_surface_mesh_;
    owned_surface_mesh_ = nullptr;
    if (!is_coupled)
        release_list(material_list, [](fem_MaterialList& l) { l.delete_mat_list(); });
    material_list = nullptr;
    release_list(bndcd_list, [](fem3d_BndcdList& l) { l.delete_bndcd_list(); });
    delete source_list; // the base list deletes its sources
    source_list = nullptr;
    delete table_list;
    table_list = nullptr;
    release_list(solution_list, [](fem3d_SolutionList& l) { l.delete_solution_list(); });
    // next is read before the port is deleted, since reading it afterwards would touch freed
    // memory.
    for (auto* port = static_cast<fem_Circuit_Port*>(port_list); port != nullptr;) {
        fem_Circuit_Port* const next_port = port->next;
        port->delete_param_list();
        delete port;
        port = next_port;
    }
    port_list = nullptr;
    last_port = nullptr;
    num_ports = 0;
    if (!is_coupled)
        release_list(motions, [](fem3d_MotionList& l) { l.delete_motions(); });
    motions = nullptr;
    release_list(coil_list, [](fem3d_SenstvPrmtList& l) { delete_coil_list(&l); });
    release_list(senstv_params, [](fem3d_SenstvPrmtList& l) { l.delete_senstvprmt_list(); });
    for (fem_Param*& p : parameters) {
        delete p;
        p = nullptr;
    }
    parameters.clear();
    delete tetra_table;
    delete prism_table;
    delete hexa_table;
    tetra_table = nullptr;
    prism_table = nullptr;
    hexa_table = nullptr;
}

// Returns the id member of the first parameter whose name matches exactly, case included; this is
// not its place in parameters. A null name or no match gives -1, and null or unnamed entries are
// passed over.
int Fem3d_Sys::find_parameter_by_name(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (const fem_Param* p : parameters)
        if (p && p->name() && std::strcmp(p->name(), name) == 0)
            return p->id;
    return -1;
}

// Swaps 0 and 1 and leaves other values alone. The else matters: two separate tests would turn 0
// into 1 and straight back. The integral tables are not updated here.
void Fem3d_Sys::switched_formu()
{
    if (formulation == 0)
        formulation = 1;
    else if (formulation == 1)
        formulation = 0;
}

namespace {

// A section whose entries are stored along a list into one array.
template <class Entity>
voluna::detail::SectionSpec list_section(const char* keyword, std::size_t compare,
                                         voluna::detail::ListWalker<Entity>& walker, double* array,
                                         int size)
{
    // The walker is captured by reference and must outlive the read. Sections may share one
    // walker, so each brings a hook that restarts it.
    return {keyword,
            compare,
            {1, false},
            [&walker] { walker.restart(); },
            [&walker, array, size, keyword](int id, const double* v) {
                // The slot is chosen by the entity's id. With size 10, id 9 is stored and id 10
                // goes to solution_fail, as does the first entry for an array that is null.
                Entity* e = walker.find(id);
                if (array == nullptr || e->id >= size)
                    voluna::detail::solution_fail(voluna::detail::kIdRangeCode,
                                                  "%s: id %d has no value slot", keyword, id);
                array[e->id] = v[0];
            }};
}

// Zeroes the point values and, for edge order 2, value0 of the edges, so entities the text does
// not list read as zero. Ids at or past count have no slot and are skipped. The edge arrays
// solution and source are not reset here.
void clear_arrays(Fem3d_Mesh* mesh, int edge_order)
{
    for (fem3d_Point* p = mesh->points->head; p; p = p->next)
        if (mesh->points->solution && p->id < mesh->points->count)
            mesh->points->solution[p->id] = 0.0;
    if (edge_order == 2 && mesh->edges && mesh->edges->value0)
        for (fem3d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->id < mesh->edges->count)
                mesh->edges->value0[e->id] = 0.0;
}

} // namespace

// Reads an edge-based solution: point values go to points->solution and edge values to value0,
// solution and source. The mesh needs both its point and edge lists, as their heads are read
// without a test.
void Fem3d_Sys::read_edge_solution(FILE* file, Fem3d_Mesh* mesh)
{
    clear_arrays(mesh, edge_order);
    voluna::detail::ListWalker<fem3d_Point> pw(mesh->points->head);
    voluna::detail::ListWalker<fem3d_Edge> ew(mesh->edges->head);
    const int np = mesh->points->count, ne = mesh->edges->count;
    voluna::detail::read_solution_file(
        file, {list_section("EdgeSolution1", 13, pw, mesh->points->solution, np),
               list_section("EdgeSolution2", 13, ew, mesh->edges->value0, ne),
               list_section("LinkEdgeSolution", 0, ew, mesh->edges->solution, ne),
               list_section("EdgeSource", 10, ew, mesh->edges->source, ne)});
}

// Differs from read_edge_solution in its keywords and in having no link section, so
// edges->solution is left untouched. Clearing comes first here too, or it would wipe the values
// just read.
void Fem3d_Sys::read_nodal_solution(FILE* file, Fem3d_Mesh* mesh)
{
    clear_arrays(mesh, edge_order);
    voluna::detail::ListWalker<fem3d_Point> pw(mesh->points->head);
    voluna::detail::ListWalker<fem3d_Edge> ew(mesh->edges->head);
    const int np = mesh->points->count, ne = mesh->edges->count;
    voluna::detail::read_solution_file(
        file, {list_section("NodalSolution1", 14, pw, mesh->points->solution, np),
               list_section("NodalSolution2", 14, ew, mesh->edges->value0, ne),
               list_section("EdgeSource", 10, ew, mesh->edges->source, ne)});
}
