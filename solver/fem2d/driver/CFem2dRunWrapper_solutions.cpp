// Saving the solutions of a run and restoring them into a reloaded problem:
// the file names, the checked opens and the circuit-current table. The
// file bodies are read in CFem2dRunWrapper_solution_files.cpp. Every file
// name is built in a std::string; the circuit-current table is joined to
// the problem folder with "/".
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "KORTable.h"
#include "detail/path_join.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNoSystemStatus = 1053006;
constexpr int kRestoreType = 31;
constexpr int kMissingSolutionCode = 1053004;
constexpr int kMissingSourceCode = 1053007;
constexpr const char* kNoSolution = "No solution to save!\n";
constexpr const char* kLabelError = "Error: the label of Formulation should be set as 0, 1 or 2!\n";
constexpr const char* kCannotOpenSolution = "Error: Unable to open the solution file *.korres !\n";
constexpr const char* kNoSolutionFile = "No solution file is found!";
constexpr const char* kNoSourceFile = "Error: Unable to open the solution file *.korsrc!";
constexpr const char* kCircuitTable = "table_Circuit_Current.txt";

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void require_system(const Fem2d_Sys* system, const char* what)
{
    if (!system)
        throw yException2D(kRestoreType, kMissingSolutionCode, "%s: no problem is loaded", what);
}

// The system and mesh a restore reads into; without them nothing can be read.
void require_problem(const Fem2d_Sys* system, const Fem2d_Mesh* mesh, const char* what)
{
    if (!system || !mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(kRestoreType, kMissingSolutionCode,
                           "%s: no problem is loaded to restore into", what);
}

// The solution or material file, opened for reading, or the missing-file
// message and exception.
File open_solution_file(const std::string& name)
{
    File f(std::fopen(name.c_str(), "r"));
    if (!f) {
        std::printf("%s", kCannotOpenSolution);
        throw yException2D(kRestoreType, kMissingSolutionCode, "%s", kNoSolutionFile);
    }
    return f;
}

// Elasticity (types 15 to 17) keeps two values per node and edge.
void give_two_dofs(Fem2d_Mesh& mesh)
{
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        p->set_number_of_avilable_dofs(2);
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        e->set_number_of_avilable_dofs(2);
}

// Row r of the table (column 0 the time) gives the circuit values of the
// r-th solution; rows beyond the solutions and columns beyond the circuits
// are left out.
void restore_circuit_currents(const Fem2d_Sys& system)
{
    const fem2d_CircuitList* circuits = system.circuit_list;
    if (!circuits || circuits->count < 1 || !system.solution_list)
        return;
    KORTable table;
    table.load_file(planix_detail::join_path(system.project_folder, kCircuitTable).c_str());
    fem2d_Solution* s = system.solution_list->first;
    for (int r = 0; r < table.row() && s; ++r, s = s->next) {
        const std::vector<double>& row = table.row_values(r);
        if (!s->circuit_values)
            continue;
        const int n = std::min<int>(static_cast<int>(row.size()) - 1, circuits->count);
        for (int c = 0; c < n; ++c)
            s->circuit_values[c] = row[static_cast<std::size_t>(c) + 1];
    }
}

// The label of the single-physics solution file, which the save writes and
// the restore reads: 1 for the dual formulation and the in-plane E field of
// type 4, 0 for the primal and for "both" (whose primal solution is kept),
// -1 for any other formulation.
int korres_label(const Fem2d_Sys& system)
{
    const int formulation = system.formulation;
    if (formulation == 1)
        return 1;
    if (formulation == 0 || formulation == 2)
        return system.problem_type == 4 && system.inplane_e ? 1 : 0;
    return -1;
}

// Current or voltage sources (types 1 and 2) ask for the source file.
bool has_circuit_source(const fem_SourceList* sources)
{
    if (!sources)
        return false;
    return std::any_of(sources->sources.begin(), sources->sources.end(),
                       [](const fem_Source* s) { return s && (s->type() == 1 || s->type() == 2); });
}

} // namespace

int CFem2dRunWrapper::save_existing_solutions(const char* code)
{
    if (coupling) {
        save_solutions_couple(code);
        return 0;
    }
    if (!system) {
        save_solutions();
        return 0;
    }
    if (system->write_solution)
        save_solutions();
    if (system->write_nlmat)
        save_nlmat_info();
    return 0;
}

int CFem2dRunWrapper::save_solutions()
{
    if (!system) {
        std::printf("%s", kNoSolution);
        return kNoSystemStatus;
    }
    fem2d_RgstSolution writer(system->case_name(), system, mesh);
    writer.open_field_file_korres(korres_label(*system), false);
    writer.register_field_korres(system->solution_list);
    writer.close_field_file();
    return 0;
}

int CFem2dRunWrapper::save_nlmat_info()
{
    if (!system) {
        std::printf("%s", kNoSolution);
        return kNoSystemStatus;
    }
    fem2d_RgstSolution writer(system->case_name(), system, mesh);
    writer.register_mat(system->solution_list);
    return 0;
}

int CFem2dRunWrapper::save_solutions_couple(const char* code)
{
    if (!coupling) {
        std::printf("%s", kNoSolution);
        return kNoSystemStatus;
    }
    for (std::size_t i = 0; i < coupling->parts.size(); ++i) {
        Fem2d_Sys* part = coupling->parts[i];
        if (!part || !part->write_solution)
            continue;
        fem2d_RgstSolution writer(part->case_name(), part, mesh);
        writer.open_field_file_korres_couple(part->formulation, coupling, static_cast<int>(i),
                                             code);
        writer.register_field_korres(part->solution_list);
        writer.close_field_file();
    }
    return 0;
}

void CFem2dRunWrapper::get_korres_fname(std::string& name)
{
    require_system(system, "get_korres_fname");
    name = system->case_name();
    const int label = korres_label(*system);
    if (label >= 0)
        name += static_cast<char>('0' + label);
    else
        std::printf("%s", kLabelError);
    name += ".korres";
}

void CFem2dRunWrapper::get_korres_fname_couple(std::string& name, int label)
{
    require_system(system, "get_korres_fname_couple");
    name = system->case_name();
    const int kind = coupling ? coupling->kind : -1;
    const Fem2d_Sys* first =
        coupling && !coupling->parts.empty() ? coupling->parts.front() : nullptr;
    const char* word = nullptr;
    if (kind == 2)
        word = label == 0   ? (first && first->problem_type == 2 ? "ms" : "qms")
               : label == 1 ? "hcs"
                            : nullptr;
    else if (kind == 4)
        word = label == 0 ? "ms" : label == 1 ? "elst" : nullptr;
    else if (system->formulation == 1)
        word = "1";
    if (word)
        name += word;
    else
        std::printf("%s", kLabelError);
    name += ".korres";
}

int CFem2dRunWrapper::restore_solution(int label)
{
    require_problem(system, mesh, "restore_solution");
    std::string name;
    if (system->shares_model)
        get_korres_fname_couple(name, label);
    else
        get_korres_fname(name);
    const File file = open_solution_file(name);
    const int type = system->problem_type;
    if (type >= 15 && type <= 17)
        give_two_dofs(*mesh);
    read_solution_file(file.get(), nullptr);
    records_from_file_ = true;
    restore_circuit_currents(*system);
    return 0;
}

void CFem2dRunWrapper::restore_source()
{
    require_problem(system, mesh, "restore_source");
    const int type = system->problem_type;
    const bool applies = (type == 2 || type == 3 || type == 4) && system->formulation == 1 &&
                         has_circuit_source(system->source_list);
    if (!applies)
        return;
    const std::string name = std::string(system->case_name()) + ".korsrc";
    const File file(std::fopen(name.c_str(), "r"));
    if (!file)
        throw yException2D(kRestoreType, kMissingSourceCode, "%s", kNoSourceFile);
    read_source_file(file.get());
}

int CFem2dRunWrapper::restore_mat_info()
{
    require_problem(system, mesh, "restore_mat_info");
    const File file = open_solution_file(std::string(system->case_name()) + ".matdata");
    return read_mat_file(file.get());
}

double CFem2dRunWrapper::CompareSolutions(fem2d_SolutionList* a, fem2d_SolutionList* b)
{
    double result = 1.0;
    if (!a || !b)
        return result;
    for (const fem2d_Solution *sa = a->first, *sb = b->first; sa && sb;
         sa = sa->next, sb = sb->next) {
        if (sa->num_points != sb->num_points)
            std::printf("Error: number of nodes in %d th solution do not match!", sb->sample);
        if (sa->num_edges != sb->num_edges)
            std::printf("Error: number of edges in %d th solution do not match!", sb->sample);
        if (!sa->nodal_values || !sb->nodal_values)
            continue;
        // Only the values both solutions hold are compared.
        const long n = std::min(static_cast<long>(sa->num_points) * sa->num_components,
                                static_cast<long>(sb->num_points) * sb->num_components);
        for (long i = 0; i < n; ++i) {
            const double q =
                std::abs(sb->nodal_values[i] - sa->nodal_values[i]) / std::abs(sa->nodal_values[i]);
            if (q < result) // a zero value of a gives no number (or infinity): skipped
                result = q;
        }
    }
    return result;
}
