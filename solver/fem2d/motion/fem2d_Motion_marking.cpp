// Moving-part marking: the moving points and the outline of the moving
// part with the eccentric shift of a rotor, the automatic mortar boundary,
// and the preparation of the moving-mesh mortar solver (moving points, the
// corner loop of the outline, the translation of the moving points, the
// commit of relocated background points and the shadowed background
// triangles). Marks are the points' and edges' `label`.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Util.h"
#include "yException2D.h"

#include "motion/detail/band_geometry.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace pm = planix_motion;

namespace {

constexpr int kMortarReference = 120;       // edge reference of the automatic moving-band interface
constexpr int kOutlinePatch = -97;          // node patch on a domain's outline
constexpr int kCommittedPatch = -98;        // node patch whose position was committed
constexpr double kCornerAngleMargin = 30.0; // degrees below 180: an outline corner

// The outline neighbour of an outline patch's point that is not `previous`:
// the far ends of the first and last spokes of its open fan are the two
// border neighbours (a marked ring point between them is a border point
// reached across the part, not along its outline). Null when the patch is
// not on the outline or the walk would turn back.
fem2d_Point* next_on_outline(const fem2d_NodePatch* patch, const fem2d_Point* previous)
{
    if (!patch || patch->label != kOutlinePatch || !patch->ring_points || patch->panel_count <= 0)
        return nullptr;
    fem2d_Point* first = patch->ring_points[0];
    fem2d_Point* last = patch->ring_points[patch->panel_count];
    fem2d_Point* following = first != previous ? first : last;
    if (!following || following == previous || !following->patch ||
        following->patch->label != kOutlinePatch)
        return nullptr;
    return following;
}

} // namespace

void fem2d_Motion::mark_moving_points(fem2d_BndcdList* /*bndcds*/, Fem2d_Mesh* mesh, int k)
{
    if (!mesh || !mesh->points || !mesh->triangles)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (is_moving_domain(t->domain_index))
            for (fem2d_Point* p : t->points)
                p->label = 1;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        bool crossed = false;
        for (fem2d_Edge* e : t->edges) {
            if (!e || (e->p1->label == 0) == (e->p2->label == 0))
                continue;
            (e->p1->label != 0 ? e->p1 : e->p2)->label = 2;
            e->label = 1;
            if (band_domain_id < 0)
                band_domain_id = t->domain_index;
            crossed = true;
        }
        if (crossed)
            for (fem2d_Edge* e : t->edges)
                if (e && e->p1->label != 0 && e->p2->label != 0)
                    e->label = 2;
    }
    const double b = k == 1 ? eccentricity_displacement : -eccentricity_displacement;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->label == 1) {
            p->x += b;
        } else if (p->label == 2) {
            if (k == 1)
                p->deformation_weight =
                    std::fabs(0.5 * std::cos(std::atan2(p->y - centre_y, p->x - centre_x)));
            p->x += p->deformation_weight * b;
        }
    }
}

void fem2d_Motion::find_mortar_boundary(Fem2d_Mesh* mesh, int* reference)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (is_moving_domain(t->domain_index))
            for (fem2d_Point* p : t->points)
                p->label = 1;
    int count = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int marked = t->points[0]->label + t->points[1]->label + t->points[2]->label;
        if (marked != 2)
            continue;
        for (fem2d_Edge* e : t->edges)
            if (e && e->p1->label == 1 && e->p2->label == 1 && e->reference != kMortarReference) {
                e->reference = kMortarReference;
                ++count;
            }
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    if (count > 0 && reference)
        *reference = kMortarReference;
    std::printf(" find mortar bnd id = %d , mortar edge num: %d \n",
                reference ? *reference : kMortarReference, count);
}

void fem2d_Motion::build_boundary_loop(Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points)
        return;
    std::set<const fem2d_Domain*> moving;
    std::size_t reserve = moving_points.size();
    for (const fem2d_Domain* d : moving_domains)
        if (d) {
            moving.insert(d);
            reserve += 3 * static_cast<std::size_t>(d->num_triangles);
        }
    moving_points.reserve(reserve);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->patch && moving.count(p->patch->domain))
            moving_points.push_back(p);

    loop_corners.clear();
    std::map<fem2d_Point*, int> uses;
    for (const fem2d_Domain* d : moving_domains)
        if (d)
            for (fem2d_NodePatch* c : d->domain_corner_patches)
                if (c && c->base_point) {
                    loop_corners.push_back(c->base_point);
                    ++uses[c->base_point];
                }
    fem2d_Point* start = nullptr;
    for (fem2d_Point* p : loop_corners)
        if (uses[p] == 1) {
            start = p;
            break;
        }
    if (!start)
        throw yException2D(pm::kMotionErrorType, pm::kMotionErrorCode,
                           "Moving part of motion %d: its outline has no corner used once", kind);

    loop_corners.assign(1, start);
    fem2d_Point* previous = nullptr;
    fem2d_Point* current = start;
    // An outline visits each point once: more steps than points means it
    // does not come back to its start.
    for (int steps = 0; steps <= mesh->points->count; ++steps) {
        fem2d_NodePatch* patch = current->patch;
        fem2d_Point* following = next_on_outline(patch, previous);
        if (!following)
            break;
        patch->next = following;
        if (following->id == start->id) {
            loop_corners.push_back(following);
            return;
        }
        if (following->patch && following->patch->angle_below(kCornerAngleMargin))
            loop_corners.push_back(following);
        previous = current;
        current = following;
    }
    throw yException2D(
        pm::kMotionErrorType, pm::kMotionErrorCode,
        "Moving part of motion %d: its outline does not close (walk stopped at point %d)", kind,
        current->id);
}

int fem2d_Motion::translate_moving_points(double t)
{
    if (!is_translation())
        return 0;
    for (fem2d_Point* p : moving_points) {
        p->x += motion_vector[0] * motion_vector[3] * t;
        p->y += motion_vector[1] * motion_vector[3] * t;
    }
    return 0;
}

void fem2d_Motion::commit_background_patches()
{
    for (fem2d_Domain* d : background_domains) {
        if (!d)
            continue;
        for (fem2d_Triangle* t = d->first_triangle; t && t->domain_index == d->id; t = t->next) {
            t->in_shadow = false;
            for (fem2d_Point* p : t->points)
                if (p->patch && p->patch->label != kCommittedPatch &&
                    p->patch->label != kOutlinePatch)
                    p->patch->commit_position();
        }
    }
}

void fem2d_Motion::flag_shadowed_triangles()
{
    corner_patches.assign(loop_corners.size(), nullptr);
    fem2d_Domain* first = background_domains.empty() ? nullptr : background_domains.front();
    fem2d_NodePatch* from = first ? first->first_node_patch : nullptr;
    for (std::size_t i = 0; i < loop_corners.size() && from; ++i) {
        fem2d_NodePatch* found = from->locate_point(*loop_corners[i]);
        corner_patches[i] = found;
        if (found)
            from = found;
    }
    const int n = static_cast<int>(loop_corners.size());
    for (fem2d_Domain* d : background_domains) {
        if (!d)
            continue;
        for (fem2d_Triangle* t = d->first_triangle; t && t->domain_index == d->id; t = t->next) {
            t->set_center();
            // The fan from the first corner covers the outline polygon.
            for (int k = 1; k < n - 2; ++k) {
                if (fem_Util::point_on_triangle_test(
                        *t->center, *loop_corners[0], *loop_corners[static_cast<std::size_t>(k)],
                        *loop_corners[static_cast<std::size_t>(k) + 1])) {
                    t->in_shadow = true;
                    break;
                }
            }
        }
    }
}
