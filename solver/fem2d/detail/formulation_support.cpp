#include "detail/formulation_support.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

#include <memory>

namespace planix_detail {

fem2d_Solution* head_solution(Fem2d_Sys* sys)
{
    if (!sys->solution_list)
        throw yException2D(11, 12, "formulation: the problem has no solution list");
    fem2d_SolutionList& list = *sys->solution_list;
    if (!list.first) {
        list.first = new fem2d_Solution();
        list.last = list.first;
    }
    return list.first;
}

void nodal_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool add_terminals)
{
    fem2d_BndcdList& bc = *sys->bndcd_list;
    if (add_terminals && sys->source_list)
        bc.add_source_terminals(sys->source_list);
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, &bc);
    mesh->points->assign_floatingp_reference(mesh->edges, &bc);
    auto local = std::make_unique<fem2d_BndcdList>();
    bc.copy_dirichlet_to(local.get());
    bc.copy_floating_to(local.get());
    struct Emptied {
        fem2d_BndcdList* l;
        ~Emptied() { l->delete_bndcd_list(); }
    } emptied{local.get()};
    list.nodal_element_dof_initiation(local.get());
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

}  // namespace planix_detail
