// Helpers of the moving-band operations (see band_geometry.h).
#include "motion/detail/band_geometry.h"

#include "Fem2d_Mesh.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem_Util.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace planix_motion {

namespace {

// Serves the moving-band operations with polar angles in degrees, cuts of the mesh lists,
// reordering of a triangle's corners and edges, and the sideways move of a translation. That move
// shifts points of the moving part fully and asks on_rigid_layer which of the others follow with a
// share.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Frees every entity after `tail` in the chain (the chain ends at tail);
// returns how many were freed.
template <class Node> int free_after(Node* tail)
{
    int freed = 0;
    Node* n = tail->next;
    // The chain is closed at tail before anything is freed, so the list never reaches deleted
    // nodes.
    tail->next = nullptr;
    while (n) {
        Node* following = n->next;
        delete n->link;
        delete n;
        n = following;
        ++freed;
    }
    return freed;
}

} // namespace

fem2d_MtchBndr* first_matching(const fem2d_BndcdList* bndcds)
{
    return bndcds ? bndcds->matching_head : nullptr;
}

double polar_degrees(double x, double y)
{
    return std::atan2(y, x) * kDegrees;
}

double polar_degrees(const fem2d_Point& p)
{
    return polar_degrees(p.x, p.y);
}

double unwrap_degrees(double a, double centre)
{
    // With centre 180, a = -170 gives floor(-170 / 360) = -1 and so 190; a = centre + 180 wraps to
    // centre - 180.
    return a - 360.0 * std::floor((a - centre + 180.0) / 360.0);
}

void clear_marks(Fem2d_Mesh& mesh)
{
    for (fem2d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next)
        p->label = 0;
    for (fem2d_Edge* e = mesh.edges ? mesh.edges->head : nullptr; e; e = e->next)
        e->label = 0;
}

void cut_points_after(Fem2d_Mesh& mesh, fem2d_Point* tail)
{
    if (!mesh.points || !tail)
        return;
    // The tail must belong to this mesh's list, since the count drops by the nodes freed behind
    // it.
    mesh.points->count -= free_after(tail);
    mesh.points->tail = tail;
}

void cut_edges_after(Fem2d_Mesh& mesh, fem2d_Edge* tail)
{
    if (!mesh.edges || !tail)
        return;
    mesh.edges->count -= free_after(tail);
    mesh.edges->tail = tail;
}

// Corners by ascending id; edge 0 joins corners 0-1, edge 1 corners 0-2,
// edge 2 corners 1-2. The cached area and orientation follow the corners.
void normalise_triangle(fem2d_Triangle& t)
{
    fem2d_Point** p = t.points;
    // Three compare-and-swap steps sort the ids: 9, 4, 7 becomes 4, 9, 7 and then 4, 7, 9.
    if (p[0]->id > p[1]->id)
        std::swap(p[0], p[1]);
    if (p[0]->id > p[2]->id)
        std::swap(p[0], p[2]);
    if (p[1]->id > p[2]->id)
        std::swap(p[1], p[2]);
    const auto joins = [](const fem2d_Edge* e, const fem2d_Point* a, const fem2d_Point* b) {
        return e && ((e->p1 == a && e->p2 == b) || (e->p1 == b && e->p2 == a));
    };
    for (int k = 0; k < 3; ++k)
        if (joins(t.edges[k], p[0], p[1]))
            std::swap(t.edges[0], t.edges[k]);
    // Slot 0 is settled, so the search starts at 1; the edge left over falls into slot 2.
    for (int k = 1; k < 3; ++k)
        if (joins(t.edges[k], p[0], p[2]))
            std::swap(t.edges[1], t.edges[k]);
    // Swapping two corners reverses the winding, so an orientation cached before the sort may no
    // longer fit.
    t.set_area(0.0);
    t.set_area();
    if (t.center)
        t.set_center();
}

bool on_rigid_layer(const fem2d_Motion& m, const fem2d_Point& p)
{
    if (m.num_band_layers <= 1)
        return false;
    const int layer = p.mv_band_layer();
    // With 3 layers, start 0 takes every layer above 0, start 2 takes layers 0 to 2, and start 1
    // takes none.
    return (layer > 0 && m.band_layer_start == 0) ||
           (m.band_layer_start == m.num_band_layers - 1 && layer >= 0 && layer < m.num_band_layers);
}

double transverse_value(fem2d_Motion& m, double t)
{
    if (!m.has_transverse_expression)
        return 0.0;
    m.expression_time = t;
    return m.transverse_expression.value();
}

void transverse_move(const fem2d_Motion& m, Fem2d_Mesh& mesh, double e)
{
    // Direction (1, 0) gives (0, 1); (0.7, 0.7) truncates to (0, 0) and nothing moves.
    const int nx = static_cast<int>(-m.motion_vector[1]);
    const int ny = static_cast<int>(m.motion_vector[0]);
    if ((nx == 0 && ny == 0) || e == 0.0 || !mesh.points)
        return;
    const double layer_share = m.num_band_layers > 0 ? e / m.num_band_layers : 0.0;
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        double d = 0.0;
        if (p->on_moving_part)
            d = e;
        else if (on_rigid_layer(m, *p))
            d = layer_share;
        p->x += d * nx;
        p->y += d * ny;
    }
}

} // namespace planix_motion
