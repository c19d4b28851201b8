// What the 3-D problem system owns: the names and log for the base path
// and the reference integral tables (initiation_sys), and the release of
// its lists, tables and surface mesh (delete_sys, the destructor).
#include "Fem3d_Sys.h"

#include "bem_Mesh.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Motion.h"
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

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

// With 256 bytes the path limit is 256 - 1 - 16 = 239: a path that long plus the longest suffix
// makes 255 characters, and the last byte holds the terminator.
constexpr std::size_t kNameBufferSys = 256;
// The longest derived name adds 16 characters ("_primal_solution").
constexpr std::size_t kMaxPathChars = kNameBufferSys - 1 - 16;
constexpr const char* kLogFailed = "Unable to open the output file *.log !";
constexpr int kLogFailedType = 3;
constexpr int kLogFailedCode = 1050026;
constexpr int kPathTooLongCode = 1050021;

void copy_sys_name(char (&dst)[kNameBufferSys], const std::string& text)
{
    std::snprintf(dst, kNameBufferSys, "%s", text.c_str());
}

// The release step runs while the container still exists, because it works on the list's own
// entries.
template <class T, class Release> void release_list(T*& list, Release release)
{
    if (list) {
        release(*list);
        delete list;
    }
    list = nullptr;
}

} // namespace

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

void Fem3d_Sys::initiation_sys(const char* path)
{
    const std::string text = path ? path : "";
    if (text.size() > kMaxPathChars)
        throw yException3D(kLogFailedType, kPathTooLongCode,
                           "problem path longer than %zu characters: %.120s...", kMaxPathChars,
                           text.c_str());
    use_direct_solver = false;
    // These pointers are reset without releasing their targets, so whatever they still own must be
    // freed before this call.
    table_list = nullptr;
    port_list = nullptr;
    source_list = nullptr;
    solution_list = nullptr;
    std::printf("  file_prbmsh_name: %s\n", text.c_str());
    std::string folder = ydetail::folder_part(text, '/');
    if (folder.empty())
        folder = ydetail::folder_part(text, '\\');
    copy_sys_name(project_folder, folder);
    copy_sys_name(case_name_text, text);
    copy_sys_name(log_path, text + ".log");
    // Mode w+ creates the log or empties an existing one, so a repeated call for the same path
    // discards the earlier log. If opening fails, the exception leaves before the tables are
    // replaced.
    log_file = std::fopen(log_path, "w+");
    if (log_file == nullptr) {
        std::printf("%s\n", kLogFailed);
        throw yException3D(kLogFailedType, kLogFailedCode, "%s", kLogFailed);
    }
    std::fprintf(log_file, "case name: %s\n\n", case_name_text);
    std::fclose(log_file);
    log_file = nullptr;
    copy_sys_name(primal_solution_name, text + "_primal_solution");
    copy_sys_name(dual_solution_name, text + "_dual_solution");
    // The tables, unlike the lists above, are deleted before new ones are built, so calling this
    // again does not leak the former set. Deleting a null pointer does nothing, which covers the
    // first call.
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

// Must run on an owner only: a view holds the same addresses, and releasing them there would leave
// the source with dangling pointers.
void Fem3d_Sys::delete_sys()
{
    delete[] title;
    title = nullptr;
    if (bem_mesh == owned_surface_mesh_)
        bem_mesh = nullptr;
    delete owned_surface_mesh_;
    owned_surface_mesh_ = nullptr;
    // In a coupled system the material list is not released here and just the pointer is dropped.
    // motions follows the same rule below, so is_coupled must still hold its proper value when
    // this runs.
    if (!is_coupled)
        release_list(material_list, [](fem_MaterialList& l) { l.delete_mat_list(); });
    material_list = nullptr;
    release_list(bndcd_list, [](fem3d_BndcdList& l) { l.delete_bndcd_list(); });
    delete source_list; // the base list deletes its sources
    source_list = nullptr;
    delete table_list;
    table_list = nullptr;
    release_list(solution_list, [](fem3d_SolutionList& l) { l.delete_solution_list(); });
    // The chain is walked by hand: each port first empties its parameter list, then is deleted.
    // The tail pointer and the count are reset afterwards, as they would otherwise describe freed
    // ports.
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
    // coil_list has the same type as senstv_params, but its entries are released by
    // delete_coil_list instead of delete_senstvprmt_list.
    release_list(coil_list, [](fem3d_SenstvPrmtList& l) { delete_coil_list(&l); });
    release_list(senstv_params, [](fem3d_SenstvPrmtList& l) { l.delete_senstvprmt_list(); });
    // The container holds raw pointers, so clear alone would drop them without freeing the
    // parameters.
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
