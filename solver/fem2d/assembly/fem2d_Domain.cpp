// Region record: its area and the node patches of its points.
#include "fem2d_Domain.h"

#include "detail/node_patch_ring.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

namespace {
constexpr double kCornerAngleDefect = 30.0; // degrees below a straight angle
constexpr double kCornerAngle = 180.0 - kCornerAngleDefect;
} // namespace

// The patches are released without touching their base points, which may
// be gone already when the domains are freed after the mesh lists.
fem2d_Domain::~fem2d_Domain()
{
    for (fem2d_NodePatch* patch : made_patches_)
        delete patch;
}

void fem2d_Domain::compute_area(fem2d_TriangleList* triangles)
{
    if (area != 0.0 || !triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (t->domain_index != id)
            continue;
        if (t->area() == 0.0)
            t->set_area();
        area += t->area();
    }
}

void fem2d_Domain::build_node_patches()
{
    // New patches are chained after the last one this domain already owns.
    fem2d_Point* last = made_patches_.empty() ? nullptr : made_patches_.back();
    for (fem2d_Triangle* t = first_triangle; t && t->domain_index == id; t = t->next) {
        for (fem2d_Point* vertex : t->points) {
            if (!vertex || vertex->patch)
                continue;
            auto* patch = new fem2d_NodePatch(vertex);
            made_patches_.push_back(patch);
            patch->domain = this; // the triangle's domain: its number is this id
            planix_detail::build_node_patch_ring(*patch, t);
            if (patch->label != -97)
                patch->label = -98;
            if (last)
                last->next = patch;
            else
                first_node_patch = patch;
            last = patch;
            if (patch->angle_sum < kCornerAngle)
                domain_corner_patches.push_back(patch);
        }
    }
}
