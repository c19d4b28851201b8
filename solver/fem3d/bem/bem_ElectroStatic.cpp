// The electrostatic boundary-element solve in its fixed order: facet sizes,
// panel kinds, normals, the solution's point and facet vectors, the
// unknowns, the block rows and their panel-pair blocks, BiCGSTAB (tolerance
// 1e-10 of the scaled right-hand side, 100 iterations, then restarted GMRES;
// a solve short of it fails), the charge densities (times eps0), the charges
// by panel and the VTK file. The dof list, panel groups, block structure
// and solver live for the call and are released on every way out; so are
// the solution's vectors.
#include "bem_ElectroStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_MaterialList.h"
#include "fem_MpiTeam.h"
#include "fem_bem_BlockStructure.h"
#include "fem_bem_Bmatrix.h"
#include "yException3D.h"
#include "ySolveFailure.h"

#include "bem/detail/panel_pairs.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr double kEpsilon0 = 8.8541878176e-12;
constexpr double kTolerance = 1e-10;
constexpr int kIterationLimit = 100;
constexpr char kVtkFile[] = "multidomain_notsame_side1.vtk";
constexpr char kSingleRank[] = "the electrostatic boundary-element solve";
constexpr char kSolvePhase[] = "the boundary-element solve";
constexpr char kNotConverged[] = "BiCGSTAB and GMRES did not reach the tolerance";

// Releases the solution's vectors on every way out.
struct VectorRelease {
    fem3d_Solution* solution;
    bem_Mesh* mesh;
    ~VectorRelease()
    {
        if (mesh->points)
            mesh->points->solution = nullptr;
        if (mesh->facets)
            mesh->facets->value0 = nullptr;
        solution->solution_vector_delete();
    }
};

void require_inputs(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    const char* missing = nullptr;
    if (sys->bem_mesh == nullptr || sys->bem_mesh->points == nullptr ||
        sys->bem_mesh->facets == nullptr)
        missing = "no surface mesh (a \"SurfaceMesh\" part of the mesh file)";
    else if (sys->bem_mesh->panels == nullptr || sys->bem_mesh->panels->head == nullptr)
        missing = "no panels";
    else if (mesh == nullptr || mesh->domains == nullptr)
        missing = "no domains";
    else if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        missing = "no solution record";
    if (missing != nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "The electrostatic boundary-element solve has %s", missing);
}

} // namespace

int bem_ElectroStatic::bem_electrostatic(Fem3d_Sys* s, Fem3d_Mesh* fem_mesh)
{
    fem_MpiTeam::note_single_rank(kSingleRank);
    require_inputs(s, fem_mesh);
    sys = s;
    mesh = sys->bem_mesh;
    mesh->set_facet_sizes();
    fem3d_PanelList::classify_bem_panels(mesh->panels->head, sys->bndcd_list);
    const int materials = sys->material_list ? sys->material_list->count : 0;
    if (materials <= 2)
        mesh->orient_normals();
    else
        mesh->orient_normals_multidomain(fem_mesh->domains);

    solution = sys->solution_list->head;
    // The "bem-es" code (problem type 14) is solved like "es" with "bem".
    solution->bem_solution_vector_allocation(mesh, 0);
    const VectorRelease release{solution, mesh};
    mesh->points->assign_neumann_reference(sys->bndcd_list, mesh->facets, true);
    mesh->points->assign_dirichlet_reference(sys->bndcd_list, mesh->facets, true);

    fem3d_DofList dofs;
    dofs.sys = sys;
    dofs.bem_mesh = mesh;
    dofs.bem_global_dof_initiation(sys->bndcd_list);
    dofs.build_bem_global_dof();

    fem_bem_BlockStructure structure;
    structure.kind = 1;
    structure.sys = sys;
    structure.mesh = fem_mesh;
    structure.bem_mesh = mesh;
    structure.build_blocks();
    std::vector<std::unique_ptr<vd::PanelPairs>> groups;
    for (fem3d_Domain* d = fem_mesh->domains->head; d != nullptr; d = d->next)
        if (d->bem())
            groups.push_back(vd::build_panel_interaction_list(d, mesh));
    structure.set_panel_blocks();

    fem_bem_Bmatrix solver(&structure);
    if (!solver.solve_bicgstab(solver.x, solver.rhs, kTolerance, kIterationLimit))
        throw ySolveFailure(kSolvePhase, kNotConverged);
    ydetail::require_finite(solver.x, std::max(solver.size, solver.num_unknowns), kSolvePhase);
    solver.copy_solution(solution, &structure);
    double* const charge = mesh->facets->value0;
    for (int i = 0; i < mesh->n_facets; ++i)
        charge[i] *= kEpsilon0;

    double q[3];
    solver.total_charge(mesh->panels->head, charge, q);
    double total = 0.0;
    const double s2 = mesh->length_scale * mesh->length_scale;
    for (fem3d_Facet* f : mesh->facet_chain())
        total += f->area() * s2 * charge[f->bem_id];
    std::printf("Q: %e, %e, %e, total: %e\n", q[0], q[1], q[2], total);
    mesh->write_vtk(kVtkFile);
    int r = 0;
    for (const fem_bem_Block* row = structure.num_blocks > 0 ? structure.first_block : nullptr;
         row != nullptr; row = row->next, ++r)
        std::printf("The dof of blocks in row %d is %d.\n", r, solver.block_size[r]);
    return 0;
}
