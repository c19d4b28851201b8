// Services of the boundary-element mesh that other parts call at fixed
// points: the marks of the edges that carry unknowns in the edge-tree
// numbering (V - 1 of them on a closed genus-0 surface), and the legacy VTK dump of the mesh with
// its solution (charge per facet, potential per point; zeros while no solution is attached).
#include "bem_Mesh.h"

#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "../detail/error_codes.h"

#include <cstdio>
#include <memory>

namespace vd = voluna::detail;

namespace {

constexpr char kMarkedTwice[] =
    "Please check the code. The spanning_tree_mark has already been set!\n";
constexpr char kCannotOpen[] = "can not open %s!\n";

struct FileCloser {
    // unique_ptr doesn't call its deleter on a null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};

// The edge's slot in the mesh's per-edge arrays, checked.
int edge_slot(const fem3d_Edge* e, int n_edges)
{
    // The number indexes raw arrays, so a bad one throws instead of reading out of bounds. With 6
    // edges the valid range is 0 to 5, and a null edge is reported as -1.
    if (e == nullptr || e->bem_id < 0 || e->bem_id >= n_edges)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "boundary-element edge number %d outside 0 .. %d", e ? e->bem_id : -1,
                           n_edges - 1);
    return e->bem_id;
}

} // namespace

// Walks the facets once and settles the marks of their edges, 1 for an edge that carries an
// unknown and 0 for one that doesn't, then takes the flagged edges out in a last pass. The result
// depends on the order of the facet chain.
void bem_Mesh::set_spanning_tree_mark()
{
    if (spanning_tree_mark != nullptr) {
        std::fputs(kMarkedTwice, stdout);
        return;
    }
    const int n = n_edges > 0 ? n_edges : 0;
    // Held locally until the end: if edge_slot throws, both arrays are released and the members
    // stay unset, so a later call isn't taken for a repeat.
    auto mark = std::make_unique<int[]>(n > 0 ? n : 1);
    auto kind = std::make_unique<int[]>(n > 0 ? n : 1);
    int i = 0;
    for (fem3d_Edge* e = edges ? edges->head : nullptr; e != nullptr && i < n;
         e = e->bem_next, ++i) {
        // Filled by chain position but read below by bem_id, so the edges must be numbered in
        // chain order, as build_bem_mesh and build_surface_edges do.
        mark[i] = -1;
        kind[i] = edge_flags != nullptr && edge_flags[i] != 0 ? 1 : -1;
    }
    int count = 0;
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = f->bem_next) {
        int free_edges[3]; // L: unmarked edges, those of kind 1 in front
        int n_free = 0, n_kind1 = 0, spare = -1;
        for (int k = 0; k < 3; ++k) {
            const int e = edge_slot(f->edges[k], n);
            if (mark[e] == -1) {
                if (kind[e] == -1) {
                    free_edges[n_free++] = e;
                } else {
                    // Flagged edges are moved to the front because the patterns below give the
                    // front places mark 1, leaving the 0 to an unflagged edge where there is one.
                    for (int j = n_free; j > 0; --j)
                        free_edges[j] = free_edges[j - 1];
                    free_edges[0] = e;
                    ++n_free;
                    ++n_kind1;
                }
            } else if (mark[e] == 1 && (kind[e] == -1 || spare < 0)) {
                // An unflagged edge replaces any spare found before it; a flagged one is kept only
                // while there is no other.
                spare = e;
            }
        }
        // One edge of the three gets 0 and two get 1. Say edges 10, 11 and 12 are free and 11 is
        // flagged: the order becomes 11, 10, 12 with marks 1, 1, 0, and the last pass then clears
        // 11, leaving only edge 10 with an unknown.
        if (n_free == 3) {
            const int first[3] = {1, 1, 0}, none[3] = {0, 1, 1};
            for (int k = 0; k < 3; ++k)
                mark[free_edges[k]] = n_kind1 > 0 ? first[k] : none[k];
            count += 2;
        } else if (n_free == 2) {
            mark[free_edges[0]] = n_kind1 > 0 ? 1 : 0;
            mark[free_edges[1]] = n_kind1 > 0 ? 0 : 1;
            count += 1;
        } else if (n_free == 1) {
            mark[free_edges[0]] = 0;
        } else if (spare >= 0) {
            mark[spare] = 0;
            count -= 1;
        }
        // A facet whose three edges are all marked 0 already has no spare: its
        // relation follows from the facets before (the closing facet of a
        // closed surface), so it frees nothing.
    }
    // Every flagged edge ends with mark 0. One that was already 0 becomes kind 2, while one that
    // had a 1 loses it, stays kind 1 and lowers the count.
    for (int e = 0; e < n; ++e) {
        if (kind[e] != 1)
            continue;
        if (mark[e] == 0) {
            kind[e] = 2;
        } else {
            mark[e] = 0;
            count -= 1;
        }
    }
    // Ownership passes to the members, which the destructor frees with delete[].
    spanning_tree_mark = mark.release();
    edge_kinds = kind.release();
    spanning_tree_count = count;
}

void bem_Mesh::initiation_facets()
{
    for (fem3d_Facet* f : facet_chain()) {
        f->get_angle();
        f->set_scalar_potential_base();
    }
}

// The section headers use n_points and n_facets while several bodies walk the chains, so counts
// and chains must agree or the file is malformed. If the file can't be opened, a message is
// printed and the caller gets no other sign.
void bem_Mesh::write_vtk(const char* path)
{
    const std::unique_ptr<FILE, FileCloser> file{std::fopen(path, "w")};
    if (!file) {
        std::printf(kCannotOpen, path);
        return;
    }
    FILE* out = file.get();
    std::fputs("# vtk DataFile Version 3.0\nTembrin_Coupled\nASCII\nDATASET UNSTRUCTURED_GRID\n\n",
               out);
    std::fprintf(out, "POINTS %d double\n", n_points);
    for (const fem3d_Point* p = points ? points->head : nullptr; p != nullptr; p = p->bem_next)
        std::fprintf(out, "%.15lf %.15lf %.15lf\n", p->x, p->y, p->z);
    // The second number is the total of integers in the section: each triangle writes its vertex
    // count 3 and three indices, so 2 facets give 8.
    std::fprintf(out, "\nCELLS %d %d\n", n_facets, 4 * n_facets);
    const fem3d_Facet* const first = facets ? facets->head : nullptr;
    // VTK cells refer to points by their zero-based place in POINTS, so the point chain must be in
    // bem_id order.
    for (const fem3d_Facet* f = first; f != nullptr; f = f->bem_next)
        std::fprintf(out, "3 %d %d %d\n", f->points[0]->bem_id, f->points[1]->bem_id,
                     f->points[2]->bem_id);
    std::fprintf(out, "\nCELL_TYPES %d\n", n_facets);
    // 5 is VTK's cell type for a triangle.
    for (int k = 0; k < n_facets; ++k)
        std::fputs("5\n", out);
    std::fprintf(out, "\nCELL_DATA %d\n", n_facets);
    std::fputs("SCALARS  mask  double\nLOOKUP_TABLE default\n", out);
    for (const fem3d_Facet* f = first; f != nullptr; f = f->bem_next)
        std::fprintf(out, "%d\n", f->ref);
    std::fputs("SCALARS  q  double 1\nLOOKUP_TABLE default\n", out);
    // Values are taken by position, so charges must follow the facet chain, and the potentials
    // below the point chain.
    const double* const charges = facets ? facets->value0 : nullptr;
    for (int k = 0; k < n_facets; ++k)
        std::fprintf(out, "%e\n", charges ? charges[k] : 0.0);
    std::fputs("VECTORS norm_vector double\n", out);
    for (const fem3d_Facet* f = first; f != nullptr; f = f->bem_next)
        std::fprintf(out, "%f  %f  %f\n", f->on[0], f->on[1], f->on[2]);
    std::fprintf(out, "\nPOINT_DATA %d\n", n_points);
    std::fputs("SCALARS  phi  double\nLOOKUP_TABLE default\n", out);
    const double* const potentials = points ? points->solution : nullptr;
    for (int k = 0; k < n_points; ++k)
        std::fprintf(out, "%e\n", potentials ? potentials[k] : 0.0);
}

// Gives each facet n copies, placed by the symmetry that kind selects. A kind other than -2, 4 or
// 0 leaves x and y unchanged. Calling it again destroys the earlier copies, so pointers obtained
// from images_of become invalid.
void bem_Mesh::build_image_facets(int n, int kind)
{
    images_.clear();
    image_facets_.clear();
    image_points_.clear();
    image_count_ = n > 0 ? n : 0;
    for (fem3d_Facet* f : facet_chain()) {
        std::vector<fem3d_Facet*>& copies = images_[f];
        for (int j = 0; j < image_count_; ++j) {
            auto image = std::make_unique<fem3d_Facet>();
            image->make_triangle_storage();
            // Copies 4 and up are mirrored in z, except for kind -2: with n = 8, copies 0 to 3
            // keep z and 4 to 7 negate it.
            const double z_sign = kind != -2 && j > 3 ? -1.0 : 1.0;
            for (int v = 0; v < 3; ++v) {
                const fem3d_Point* p = f->points[v];
                double x = p->x, y = p->y;
                if (kind == -2) {
                    x = -p->x;
                    y = -p->y;
                } else if (kind == 4) {
                    // The signs of (x, y) for j = 0 to 3 are (+, +), (-, +), (-, -), (+, -), and
                    // the cycle repeats from j = 4. Copy 0 coincides with the facet itself.
                    x = ((j + 1) / 2) % 2 == 1 ? -p->x : p->x;
                    y = (j & 2) != 0 ? -p->y : p->y;
                } else if (kind == 0) {
                    // Copy j is turned by j quarter turns about the z axis, so for j = 1 the point
                    // (2, 1) goes to (-1, 2). The table of exact values avoids rounding from sin
                    // and cos.
                    const double c[4] = {1.0, 0.0, -1.0, 0.0}, s[4] = {0.0, 1.0, 0.0, -1.0};
                    x = c[j % 4] * p->x - s[j % 4] * p->y;
                    y = c[j % 4] * p->y + s[j % 4] * p->x;
                }
                auto q = std::make_unique<fem3d_Point>();
                q->set_coor(x, y, z_sign * p->z);
                // The facet gets a plain pointer while image_points_ owns the point. Moving the
                // unique_ptr, or growing the vector, doesn't change the point's address.
                image->points[v] = q.get();
                image_points_.push_back(std::move(q));
            }
            // All copies share the unknown number of their source facet.
            image->bem_dof_no = f->bem_dof_no;
            image->orient = 1;
            image->set_area();
            for (int i = 0; i < 3; ++i)
                image->on[i] = image->normal_[i];
            copies.push_back(image.get());
            image_facets_.push_back(std::move(image));
        }
    }
}

fem3d_Facet* const* bem_Mesh::images_of(const fem3d_Facet* f) const
{
    // A facet that isn't a key, or one built with n of zero or less, gives null. Otherwise the
    // array holds image_count_ pointers in the order of j.
    const auto it = images_.find(f);
    return it == images_.end() || it->second.empty() ? nullptr : it->second.data();
}
