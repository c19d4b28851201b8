// Laplace solves of mesh deformation on the electrostatic scalar-potential
// steps: set-up of the working system and mesh, nodal boundary values, the
// solve into a given solution with its debug VTK file, and the overlap test
// of a deformed mesh.
#include "fem2d_Laplace.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Jacobian2.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException2D.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// Solves a scalar potential on a mesh with prescribed point values and checks a second mesh for
// turned-over triangles. The calls go in order: initialize completes the system and mesh,
// setNodalBCD replaces the boundary values, fem2d_solveLaplace fills a solution, and getSolution
// hands out its nodal values. They share the members sys, mesh and solution, which the solve sets
// again from its arguments. Lists the caller has already supplied are kept, and missing ones are
// built with defaults.
constexpr const char* kNoDomains = "Error: Material is not assigned to domains.";
constexpr const char* kNoMaterial = "Material is not assigned to the domain with id %d!\n";
constexpr int kNoDomainsType = 10;
constexpr int kNoDomainsCode = 1050030;
constexpr int kNoMaterialType = 4;
constexpr int kNoMaterialCode = 1050027;
constexpr const char* kNodalName = "nd";
constexpr const char* kDebugFile = "deform_mesh_";

// One domain per triangle id, ascending, material 0, named by the id.
fem2d_DomainList* domains_of_triangles(const Fem2d_Mesh& mesh)
{
    // The set drops repeats and sorts: triangles with indices 3, 1, 3 give the domains 1 and 3.
    std::set<int> ids;
    for (const fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next)
        ids.insert(t->domain_index);
    // A mesh without a triangle list also ends here.
    if (ids.empty())
        throw yException2D(kNoDomainsType, kNoDomainsCode, "%s", kNoDomains);
    auto* list = new fem2d_DomainList();
    for (int id : ids) {
        auto* d = new fem2d_Domain();
        d->id = id;
        d->set_name(std::to_string(id).c_str());
        d->material_id = 0;
        d->force_computation_set(false);
        if (list->tail)
            list->tail->link_next(d);
        else
            list->head = d;
        list->tail = d;
        ++list->count;
    }
    return list;
}

fem_MaterialList* default_materials()
{
    // Its id 0 is the material number that domains_of_triangles assigns, so the search in
    // initialize finds it for the domains built there.
    auto* list = new fem_MaterialList();
    auto* m = new fem_Material(2);
    m->set_name("default");
    m->id = 0;
    m->set_permit(1.0);
    list->head = list->tail = m;
    list->count = 1;
    return list;
}

int orientation(const fem2d_Triangle& t)
{
    // The sign of twice the signed area: (0,0), (1,0), (0,1) gives 1*1 - 0*0 = 1, hence 1, and
    // swapping two corners gives -1. A triangle of zero area counts as -1.
    const fem2d_Point* a = t.points[0];
    const fem2d_Point* b = t.points[1];
    const fem2d_Point* c = t.points[2];
    return (b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y) > 0.0 ? 1 : -1;
}

} // namespace

void fem2d_Laplace::initialize(Fem2d_Sys* system, Fem2d_Mesh* mesh_, int n)
{
    sys = system;
    mesh = mesh_;
    // These settings are overwritten whatever the caller had in them, so a system shared with
    // another solve loses its own.
    sys->problem_type = 0;
    sys->formulation = 0;
    sys->use_direct_solver = true;
    sys->solver_method = 0;
    sys->parameter_bound = false;
    sys->anisotropic_material = false;
    sys->context = nullptr;
    sys->progress = nullptr;
    sys->logger = nullptr;
    sys->sys_aux = 0.0;
    sys->input_version = 1.0;
    sys->scale_mesh = false;
    mesh->unit = 1.0;
    // Domains come first, because the material search and the grouping below walk them.
    if (!mesh->domains)
        mesh->domains = domains_of_triangles(*mesh);
    // A material list supplied by the caller is taken as it is, and no material is attached to the
    // domains here. With the default list, a supplied domain whose material number is not 0
    // throws.
    if (!sys->material_list) {
        sys->material_list = default_materials();
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
            fem_Material* found = nullptr;
            for (fem_Material* m = sys->material_list->head; m && !found; m = m->next)
                if (m->id == d->material_id)
                    found = m;
            if (!found)
                throw yException2D(kNoMaterialType, kNoMaterialCode, kNoMaterial, d->id);
            d->set_material(found);
        }
    }
    mesh->domains->group_triangles_by_domain(mesh->triangles);
    mesh->triangles->triangle_domain_identification(mesh->domains, 0);
    mesh->domains->compute_areas(mesh->triangles);
    // At least one solution is made, so the solve without arguments has a first one: n = 3 gives
    // samples 0, 1, 2, and n = 0 or less gives sample 0. An existing list is kept and n is
    // ignored.
    if (!sys->solution_list) {
        auto* list = new fem2d_SolutionList();
        for (int i = 0; i < (n > 0 ? n : 1); ++i) {
            auto* s = new fem2d_Solution();
            s->sample = i;
            if (list->last)
                list->last->next = s;
            else
                list->first = s;
            list->last = s;
        }
        list->num_solutions = n > 0 ? n : 1;
        sys->solution_list = list;
    }
    if (!mesh->lines)
        fem2d_LineList::build_line_list(mesh);
}

int fem2d_Laplace::setNodalBCD(std::vector<std::pair<int, double>> pairs)
{
    return setNodalBCD(sys, mesh, std::move(pairs));
}

int fem2d_Laplace::setNodalBCD(Fem2d_Sys* system, Fem2d_Mesh* /*mesh_*/,
                               std::vector<std::pair<int, double>> pairs)
{
    // The earlier conditions are dropped, so a call gives the complete set and does not add to the
    // last one.
    if (system->bndcd_list) {
        system->bndcd_list->delete_bndcd_list();
        delete system->bndcd_list;
    }
    system->bndcd_list = new fem2d_BndcdList();
    // Ids are neither checked against the mesh nor merged: a repeated id makes two entries.
    for (const auto& [id, value] : pairs) {
        auto* entry = new fem2d_NodalBndcd();
        entry->id = id;
        entry->set_name(kNodalName);
        entry->set_value(value);
        system->bndcd_list->add_nodal_bndcd(entry);
        ++system->bndcd_list->num_nodal;
    }
    return 0;
}

int fem2d_Laplace::fem2d_solveLaplace(Fem2d_Sys* system, Fem2d_Mesh* mesh_, fem2d_Solution* target)
{
    // The members follow the arguments, so getSolution and meshOverlapVerify afterwards refer to
    // this mesh and target.
    sys = system;
    mesh = mesh_;
    output_file = sys->log_file;
    solution = target;
    // The target needs its arrays first, and the unknowns must be numbered in list before the
    // equation is assembled and solved on them.
    solution->solution_vector_allocation(mesh, 0, nullptr);
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    scalar_potential_solve_equation(list, 0, 0);

    // Sample 2 writes deform_mesh_2, so the steps of a deformation get separate files.
    const std::string name = kDebugFile + std::to_string(target->sample);
    try {
        fem2d_RgstSolution vtk(name.c_str(), -1);
        vtk.sys = sys;
        vtk.mesh = mesh;
        vtk.open_field_file_vtk(-1, false);
        vtk.register_mesh_vtk();
        vtk.register_scalar_potential_vtk(-1, 1.0);
        vtk.register_mask_vtk();
        vtk.close_field_file();
    } catch (const yException2D& e) {
        // The debug file only shows the field: the solve stands without it.
        std::printf("Warning: the debug file %s.vtk of the Laplace solve was not written: %s\n",
                    name.c_str(), e.message.c_str());
    }
    return 0;
}

int fem2d_Laplace::fem2d_solveLaplace(fem2d_Solution* target)
{
    return fem2d_solveLaplace(sys, mesh, target);
}

int fem2d_Laplace::fem2d_solveLaplace()
{
    // Needs initialize first: sys and its solution list are read without a test.
    return fem2d_solveLaplace(sys, mesh, sys->solution_list->first);
}

double* fem2d_Laplace::getSolution()
{
    // Null until a solve has run. The array still belongs to the solution, so the caller must not
    // free it.
    return solution ? solution->nodal_values : nullptr;
}

bool fem2d_Laplace::meshOverlapVerify(Fem2d_Mesh* other)
{
    // True also stands for meshes that cannot be compared, so false is returned only after a full
    // comparison.
    if (!other || !other->triangles || !mesh || !mesh->triangles)
        return true;
    if (mesh->triangles->count != other->triangles->count)
        return true;
    // Triangles are paired by their place in the lists, so both meshes must list them in the same
    // order. Comparing the two signs, not testing for a positive one, lets clockwise triangles
    // pass as long as the deformation has not turned them over.
    const fem2d_Triangle* a = mesh->triangles->head;
    const fem2d_Triangle* b = other->triangles->head;
    for (; a && b; a = a->next, b = b->next)
        if (orientation(*a) != orientation(*b))
            return true;
    return false;
}
