// Life cycle of the 2-D problem system and its small look-ups.
#include "Fem2d_Sys.h"

#include "yException2D.h"

#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_CouplingList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PortList.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_SourceList.h"
#include "fem_TableList.h"

#include "detail/list_chain.h"
#include "detail/path_parts.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kTextLimit = 256; // the name buffers, terminator included
constexpr int kPathErrorType = 10;      // input reading
constexpr int kPathErrorCode = 1;
constexpr const char* kPrimalSuffix = "_primal_solution";
constexpr const char* kDualSuffix = "_dual_solution";

// Copies text into a 256-character buffer, cut to 255 characters.
void copy_text(char (&dst)[kTextLimit], const char* text)
{
    // A null text is stored as an empty string, and snprintf writes the terminator even when it
    // cuts.
    std::snprintf(dst, kTextLimit, "%s", text ? text : "");
}

} // namespace

// A path over 255 characters is cut here, whereas initiation_sys rejects it.
Fem2d_Sys::Fem2d_Sys(int formulation_, const char* path)
{
    formulation = formulation_;
    use_direct_solver = false;
    copy_text(case_name_text, path);
}

// Closes the result stream and frees the lists through delete_sys; logger, context and progress
// are only unhooked, not deleted.
Fem2d_Sys::~Fem2d_Sys()
{
    if (result_stream)
        std::fclose(result_stream);
    result_stream = nullptr;
    delete_sys();
    logger = nullptr;
    context = nullptr;
    progress = nullptr;
}

// Clears the list pointers without freeing what they point at, so a system that already holds
// lists needs delete_sys first. A null path counts as an empty one.
void Fem2d_Sys::initiation_sys(const char* path, bool verbose_)
{
    const std::string text = path ? path : "";
    if (text.size() >= kTextLimit)
        throw yException2D(kPathErrorType, kPathErrorCode,
                           "problem path longer than %zu characters: %.120s...", kTextLimit - 1,
                           text.c_str());
    const std::string primal = text + kPrimalSuffix;
    const std::string dual = text + kDualSuffix;
    // The suffixed names need room too: "_primal_solution" has 16 characters, so a path of 239
    // gives 255 and fits, while 240 gives 256 and throws. Both length checks come before the first
    // member is assigned, so a rejected path leaves the system as it was.
    if (primal.size() >= kTextLimit || dual.size() >= kTextLimit)
        throw yException2D(
            kPathErrorType, kPathErrorCode,
            "problem path too long for its solution file names (%zu characters at most): %.120s...",
            kTextLimit - 1 - std::strlen(kPrimalSuffix), text.c_str());
    verbose = verbose_;
    use_direct_solver = false;
    table_list = nullptr;
    source_list = nullptr;
    port_list = nullptr;
    solution_list = nullptr;
    motion_list = nullptr;
    coupling_list = nullptr;
    // The backslash is tried only when splitting at '/' yields no folder.
    std::string folder = ydetail::folder_part(text, '/');
    if (folder.empty())
        folder = ydetail::folder_part(text, '\\');
    copy_text(project_folder, folder.c_str());
    copy_text(input_path, text.c_str());
    copy_text(primal_solution_name, primal.c_str());
    copy_text(dual_solution_name, dual.c_str());
}

void Fem2d_Sys::delete_sys()
{
    delete[] title;
    title = nullptr;
    // A shared model's materials and motions belong to the system it shares.
    if (!shares_model)
        planix_detail::delete_list(material_list, &fem_MaterialList::delete_mat_list);
    // Dropped even when the model is shared: the list then lives on in its owner, and only this
    // system's pointer goes.
    material_list = nullptr;
    planix_detail::delete_list(bndcd_list, &fem2d_BndcdList::delete_bndcd_list);
    delete source_list;
    source_list = nullptr;
    delete table_list;
    table_list = nullptr;
    delete solution_list; // frees its solutions and label rows
    solution_list = nullptr;
    planix_detail::delete_list(circuit_list, &fem2d_CircuitList::delete_circuits);
    // The cast gives delete_list the type that delete_port_list belongs to; since it works on this
    // local pointer, the member is reset separately.
    auto* ports = static_cast<fem2d_PortList*>(port_list);
    planix_detail::delete_list(ports, &fem2d_PortList::delete_port_list);
    port_list = nullptr;
    if (!shares_model)
        planix_detail::delete_list(
            motion_list, [](fem2d_MotionList& l) { planix_detail::delete_chain(l.head); });
    motion_list = nullptr;
    planix_detail::delete_list(coupling_list, &fem2d_CouplingList::delete_couplings);
    planix_detail::delete_list(senstv_prmt_list, &fem2d_SenstvPrmtList::delete_records);
    // The vector holds raw pointers, so clear() alone would leak the parameters.
    for (fem_Param* p : parameters)
        delete p;
    parameters.clear();
    postprocessing.reset();
}

// Returns the id stored in the first parameter whose name matches exactly, not its position in the
// vector; -1 means a null name or no match. Null entries and unnamed parameters are skipped.
int Fem2d_Sys::find_parameter_by_name(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (const fem_Param* p : parameters)
        if (p && p->name() && std::strcmp(p->name(), name) == 0)
            return p->id;
    return -1;
}

int Fem2d_Sys::identify_energy_flag() const
{
    // Problem types 2, 3 and 4 give 1; types 1 and 5, for example, give 0.
    return problem_type >= 2 && problem_type <= 4 ? 1 : 0;
}
