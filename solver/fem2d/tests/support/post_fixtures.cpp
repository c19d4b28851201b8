/*
 * Builds a one-material rectangle whose solution and source arrays are vectors held by the
 * Problem, while the mesh's point and edge lists only borrow pointers to them. The setters sample
 * a function of position into those vectors in place, so the mesh sees new values at once. The
 * destructor takes the borrowed pointers back before the mesh goes.
 */
#include "support/post_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_TriangleList.h"
#include "support/mesh_fixtures.h"

namespace post_fixtures {

Problem::~Problem()
{
    if (!mesh)
        return;
    // The vectors own this storage, so the lists must not still point at it when the mesh is torn
    // down.
    if (mesh->points)
        mesh->points->solution = mesh->points->solution_imag = nullptr;
    if (mesh->edges)
        mesh->edges->solution = mesh->edges->solution_imag = mesh->edges->source =
            mesh->edges->source_imag = nullptr;
}

void Problem::set_nodal(const std::function<double(double, double)>& f)
{
    // Point ids index the vector directly, so they must run from 0 to the point count less one.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        nodal[static_cast<std::size_t>(p->id)] = f(p->x, p->y);
}

void Problem::set_nodal_imag(const std::function<double(double, double)>& f)
{
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        nodal_imag[static_cast<std::size_t>(p->id)] = f(p->x, p->y);
}

std::unique_ptr<Problem> rectangle_problem(int nx, int ny, double w, double h, int problem_type,
                                           double unit)
{
    auto pr = std::make_unique<Problem>();
    pr->sys.problem_type = problem_type;
    pr->sys.verbose = false;
    pr->material.set_name(const_cast<char*>("air"));
    pr->material.mu = kMu0;
    pr->material.epsilon = kEps0;
    pr->material.sigma = 1.0;
    pr->mesh = mesh_fixtures::make_rectangle(nx, ny, 0.0, 0.0, w, h);
    pr->mesh->unit = unit;
    mesh_fixtures::add_domains(*pr->mesh, {mesh_fixtures::DomainSpec(1, &pr->material, "air")});
    mesh_fixtures::set_domain_range(*pr->mesh, 0, pr->mesh->triangles->count - 1, 1);
    mesh_fixtures::bind_domains(*pr->mesh);
    pr->domain = pr->mesh->domains->head;
    pr->domain->set_num_element_dofs(3);
    const auto n_points = static_cast<std::size_t>(pr->mesh->points->count);
    const auto n_edges = static_cast<std::size_t>(pr->mesh->edges->count);
    // Everything starts at zero, so a field that a test leaves unset reads as zero.
    for (auto* v : {&pr->nodal, &pr->nodal_imag})
        v->assign(n_points, 0.0);
    for (auto* v : {&pr->edge, &pr->edge_imag, &pr->source, &pr->source_imag})
        v->assign(n_edges, 0.0);
    // Pointers are taken only after the vectors have their final size; a later resize could
    // reallocate and leave the mesh's pointers dangling.
    pr->mesh->points->solution = pr->nodal.data();
    pr->mesh->points->solution_imag = pr->nodal_imag.data();
    pr->mesh->edges->solution = pr->edge.data();
    pr->mesh->edges->solution_imag = pr->edge_imag.data();
    pr->mesh->edges->source = pr->source.data();
    pr->mesh->edges->source_imag = pr->source_imag.data();
    return pr;
}

} // namespace post_fixtures
