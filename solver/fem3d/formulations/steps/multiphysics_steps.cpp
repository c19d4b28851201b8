// The multiphysics chains' shared steps. Binding an analysis clears every
// domain's sources and every panel's source and condition links first: the
// analyses of a coupled problem share the mesh, and the links the reader
// left are those of the last analysis read. The sources keep the values
// the reader converted once.
#include "formulations/steps/multiphysics_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Coupling.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/kept_source_values.h"

#include <cstdio>

namespace voluna::detail {

namespace {

// Nothing here sets it back, so a chain that ends has to set 0 itself.
int g_step_index = 0;

// Each text serves both printf and the exception, so the arguments at the two calls must keep the
// same order and types: chain, index, type found, type or types needed.
constexpr const char* kWrongAnalysis =
    "the %s chain: sub-problem %d of the coupled problem has problem type %d, the chain needs %d";
constexpr const char* kWrongAnalysisOf = "the %s chain: sub-problem %d of the coupled problem has "
                                         "problem type %d, the chain needs %d or %d";
constexpr const char* kMissingAnalysis = "the %s chain: the coupled problem has no sub-problem %d";

// Null when there is no coupling, no main system or no progress object. The callers take null as
// nobody listening and report not cancelled.
ISolverProgress* progress_of(const fem3d_Coupling* c)
{
    return c && c->main_sys ? c->main_sys->progress : nullptr;
}

// The range is tested before the element is read, and an empty slot counts as a missing analysis.
// The message goes to standard output before the throw, so it appears there even if a caller
// swallows the exception.
Fem3d_Sys* analysis(const fem3d_Coupling* c, int index, const char* chain)
{
    if (index < 0 || static_cast<std::size_t>(index) >= c->sub_systems.size() ||
        c->sub_systems[index] == nullptr) {
        std::printf(kMissingAnalysis, chain, index);
        std::printf("\n");
        throw yException3D(kProblemType, kIncompatibleCode, kMissingAnalysis, chain, index);
    }
    return c->sub_systems[index];
}

} // namespace

int multiphysics_step_index()
{
    return g_step_index;
}

void set_multiphysics_step_index(int step)
{
    g_step_index = step;
}

bool chain_stage(const fem3d_Coupling* c, const char* console, const char* text)
{
    // Printed through "%s", so a percent sign in the text stays literal. No line end is added;
    // console must bring its own. It is printed even when there is no progress object.
    std::printf("%s", console);
    ISolverProgress* progress = progress_of(c);
    if (progress == nullptr)
        return false;
    progress->setMessage(text);
    return progress->isCanceled();
}

bool chain_position(const fem3d_Coupling* c, int position)
{
    ISolverProgress* progress = progress_of(c);
    if (progress == nullptr)
        return false;
    progress->setPosition(position);
    return progress->isCanceled();
}

void chain_message(const fem3d_Coupling* c, const char* text)
{
    if (ISolverProgress* progress = progress_of(c))
        progress->setMessage(text);
}

// The caller must hand in the same `last` variable at each step, since the next record is placed
// behind it. A null `last` starts again at the head whatever the step: step 3 with null reuses the
// head under id 0. The list and its head record must exist already, as neither is tested here.
fem3d_Solution* step_record(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int step, fem3d_Solution*& last)
{
    fem3d_SolutionList* list = sys->solution_list;
    if (step == 0 || last == nullptr) {
        fem3d_Solution* first = list->head;
        first->set_id(0);
        first->solution_vector_allocation(mesh, sys->problem_type);
        list->tail = first;
        last = first;
        return first;
    }
    list->allocate_next_solution(last, mesh, sys->problem_type);
    return last;
}

// Elements, domains and panels carry the links of one analysis at a time. A chain that alternates
// between two analyses therefore has to bind again at each switch, before it assembles or reads
// sources through the mesh.
void bind_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        d->sources.clear();
    // All link kinds are cleared before anything is assigned, because a link the steps below do
    // not set would otherwise still point at a condition of the analysis bound before.
    for (fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p; p = p->next) {
        p->source = nullptr;
        p->floating = nullptr;
        p->terminal = nullptr;
        p->impedance = nullptr;
        p->dirichlet = nullptr;
        p->neumann = nullptr;
        p->mixed = nullptr;
        p->radiation = nullptr;
    }
    // Both assignments run inside the wrapper because linking a source again must not convert its
    // value a second time; a call moved outside it would lose that protection.
    if (fem3d_SourceList* sources = sys->source_list) // linked again, converted once
        relink_keeping_source_values(*sources, [&] {
            sources->assign_source_to_domain(mesh->domains);
            sources->assign_source_to_panel(mesh->panels, mesh->scaling_factor);
        });
    if (sys->bndcd_list)
        sys->bndcd_list->assign_bndcd_to_panel(mesh->panels);
    mesh->elements->element_domain_identification(sys, mesh);
}

Fem3d_Sys* analysis_of_type(const fem3d_Coupling* c, int index, int type, const char* chain)
{
    Fem3d_Sys* s = analysis(c, index, chain);
    if (s->problem_type != type) {
        std::printf(kWrongAnalysis, chain, index, s->problem_type, type);
        std::printf("\n");
        throw yException3D(kProblemType, kIncompatibleCode, kWrongAnalysis, chain, index,
                           s->problem_type, type);
    }
    return s;
}

// Both types are accepted alike, so a caller that treats them differently has to look at
// problem_type of the returned system.
Fem3d_Sys* analysis_of_types(const fem3d_Coupling* c, int index, int type, int other,
                             const char* chain)
{
    Fem3d_Sys* s = analysis(c, index, chain);
    if (s->problem_type != type && s->problem_type != other) {
        std::printf(kWrongAnalysisOf, chain, index, s->problem_type, type, other);
        std::printf("\n");
        throw yException3D(kProblemType, kIncompatibleCode, kWrongAnalysisOf, chain, index,
                           s->problem_type, type, other);
    }
    return s;
}

void zero_losses(Fem3d_Mesh* mesh)
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->energy = 0.0;
}

void start_temperatures(fem3d_Coupling* c, double t)
{
    // The length follows the span of the point ids, not the number of points, so gaps in the
    // numbering still get an entry, and each is filled with t.
    const int span = point_id_span(*c->mesh);
    double* values = c->allocate_work(span);
    for (int i = 0; i < span; ++i)
        values[i] = t;
    // The points only take the pointer. The array comes from the coupling record's work storage,
    // so the temperatures are valid no longer than that storage.
    c->mesh->points->coupling_value = values;
}

void build_labels(fem3d_Coupling* c)
{
    for (Fem3d_Sys* s : c->sub_systems)
        if (s && s->solution_list)
            s->solution_list->allocate_labels(s->parameters);
}

// One material with an expression is enough; what the expression contains is not looked at. A
// system without a material list gives false.
bool temperature_dependent(const Fem3d_Sys* sys)
{
    for (const fem_Material* m = sys->material_list ? sys->material_list->head : nullptr; m;
         m = m->next)
        if (m->expr)
            return true;
    return false;
}

} // namespace voluna::detail
