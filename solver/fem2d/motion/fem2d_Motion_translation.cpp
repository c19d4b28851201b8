// Band translation: the linear twin of the band rotation. The moving part
// is shifted by the accumulated shift (folded into the band length that
// the set-up stored on the first matching entry), the sliding layer of one
// or two band lines is reconnected along the line sorted by position, and
// points that left the band length get ghosts one band length away. The
// motion runs along x, or along y when the matching entry's shift has no x
// component: ghosts then keep their x, and every test and pairing shift
// works on y.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include "motion/detail/band_geometry.h"
#include "motion/detail/band_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pm = planix_motion;

namespace {

// A shift within this distance of a whole band length is folded as a whole one, so rounding in the
// accumulated sum cannot leave the band almost a full period away.
constexpr double kFoldTolerance = 1e-5; // model units
constexpr double kSortTolerance = 1e-5; // of the band length

// True when a comes before b: ascending x, then ascending y for x within tol.
bool before(double ax, double ay, double bx, double by, double tol)
{
    // With tol 2e-5, the x values 1.00001 and 1.0 tie and y decides. Motion along y depends on
    // this: on a line of constant x every x ties, so the points are ordered by y.
    if (std::fabs(ax - bx) > tol)
        return ax < bx;
    return ay < by;
}

// Work points from the largest position to the smallest.
void sort_line(std::vector<fem2d_Point*>& points, double tol)
{
    // Index 0 holds the largest position afterwards. The ghost chain and the pairing of the line
    // ends both count on this direction.
    fem2d_Motion::sort_points_by_coordinate(points, tol);
    std::reverse(points.begin(), points.end());
}

// Work edges by their midpoints, from the largest position to the smallest.
void sort_edges(std::vector<fem2d_Edge*>& edges, double tol)
{
    const auto mid = [](const fem2d_Edge* e, double& x, double& y) {
        x = 0.5 * (e->p1->x + e->p2->x);
        y = 0.5 * (e->p1->y + e->p2->y);
    };
    // Uses the same comparison as the points, so edges and points run the same way along the line.
    // The sort is stable because a comparison with a tolerance is not strictly transitive.
    std::stable_sort(edges.begin(), edges.end(), [&](const fem2d_Edge* a, const fem2d_Edge* b) {
        double ax, ay, bx, by;
        mid(a, ax, ay);
        mid(b, bx, by);
        return before(ax, ay, bx, by, tol);
    });
    std::reverse(edges.begin(), edges.end());
}

int master_side_reference(const fem2d_MtchBndr& m)
{
    return m.master ? m.master->id : 0;
}

int slave_side_reference(const fem2d_MtchBndr& m)
{
    return m.slave ? m.slave->id : 0;
}

} // namespace

// The distance is a multiple of motion_vector, which is not normalised here. The restore calls
// this with the opposite distance, so motion_vector must not change between a move and its
// restore.
void fem2d_Motion::translate_point(fem2d_Point* p, double distance) const
{
    p->x += motion_vector[0] * distance;
    p->y += motion_vector[1] * distance;
}

void fem2d_Motion::sort_points_by_coordinate(std::vector<fem2d_Point*>& points, double tol)
{
    // stable_sort: the tolerance makes the order only approximately
    // transitive, which std::sort must not be given.
    std::stable_sort(points.begin(), points.end(),
                     [tol](const fem2d_Point* a, const fem2d_Point* b) {
                         return before(a->x, a->y, b->x, b->y, tol);
                     });
}

// Bundles what shift_edges and shift_triangles need for one band line. It holds pointers to the
// work lists and reads num_added_points, so it is valid only after the ghosts are counted and
// before the restore clears those lists.
fem2d_Motion::BandShift fem2d_Motion::translation_shift(Fem2d_Mesh* mesh, int band)
{
    const fem2d_MtchBndr* match = pm::first_matching(fem2d_sys ? fem2d_sys->bndcd_list : nullptr);
    BandShift s;
    s.mesh = mesh;
    s.domain_id = band == 2 ? band2_domain_id : band_domain_id;
    s.sliding_layer = band == 1 && num_band_layers > 1 ? band_layer_start : -1;
    s.points = band == 2 ? &work2_points : &work_points;
    s.edges = band == 2 ? &work2_edges : &work_edges;
    s.n_points = num_band_points + num_added_points;
    // The line is open, so it has one edge fewer than points: 11 band points and 2 ghosts give 13
    // points and 12 edges.
    s.n_edges = s.n_points - 1;
    s.added = num_added_points;
    s.delta = band_shift;
    s.sector = true;
    s.order_ends = band == 1;
    s.report_far = band == 2;
    // The y axis is chosen only when the shift has a y component and no x component. Without a
    // matching entry the motion counts as along x.
    s.axis = match && match->shift_x == 0.0 && match->shift_y != 0.0 ? BandShift::Axis::y
                                                                     : BandShift::Axis::x;
    s.low = band_low;
    s.high = band_high;
    return s;
}

void fem2d_Motion::translate_moving_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, double shift)
{
    // Without a complete mesh nothing happens, and band_shift does not advance either.
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    const fem2d_MtchBndr* match = pm::first_matching(bndcds);
    if (!match || match->band_length == 0.0)
        throw yException2D(pm::kMotionErrorType, pm::kMotionErrorCode,
                           "Band translation: no matching boundary holds the band length");
    const double L = std::fabs(match->band_length);
    // The fold below adds or subtracts one band length at most, so an increment of a full length
    // or more could leave the sum outside the band.
    if (std::fabs(shift) >= L)
        throw yException2D(pm::kMotionErrorType, pm::kMotionErrorCode,
                           "Band translation: an increment of %g is not below the band length %g",
                           shift, L);
    const bool along_y = match->shift_x == 0.0 && match->shift_y != 0.0;
    const double S = match->sign;
    const double tol5 = kSortTolerance * L;

    // With L = 0.1, an old shift of 0.08 and an increment of 0.05 give 0.13, which folds to 0.03.
    // Backward moves fold the same way with the opposite sign, so the size of band_shift stays
    // below L.
    band_shift += shift;
    centre_x = centre_y = 0.0;
    if (band_shift >= L - kFoldTolerance)
        band_shift -= L;
    if (-L + kFoldTolerance >= band_shift)
        band_shift += L;
    pm::clear_marks(*mesh);
    // Points move by the whole accumulated shift, not by the increment. The mesh must therefore be
    // in its rest position here, which means restore_mesh_translation has to run between two
    // moves.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->on_moving_part || pm::on_rigid_layer(*this, *p))
            translate_point(p, band_shift);

    const bool second = band_mode == 2;
    const std::size_t N = static_cast<std::size_t>(num_band_points);
    // The work list is a copy, so sorting it and appending ghosts leaves band_points in its own
    // order for the next move.
    work_points.assign(band_points.begin(), band_points.begin() + std::min(N, band_points.size()));
    sort_line(work_points, tol5);
    if (second) {
        work2_points.assign(band2_points.begin(),
                            band2_points.begin() + std::min(N, band2_points.size()));
        sort_line(work2_points, tol5);
    }
    const std::size_t n_line_edges = N > 0 ? N - 1 : 0;
    // Cleared once for both lines, because take_line_edges appends to it.
    edge_sides_.clear();
    if (second)
        take_line_edges(band2_edges, work2_edges, n_line_edges, 3);
    take_line_edges(band_edges, work_edges, n_line_edges, 2);

    // The counts are taken before any ghost exists. Ghost ids are these counts plus the running
    // total, which is carried from the first line into the second so that no id repeats.
    const GhostFrame frame{along_y, L, N, mesh->points->count, mesh->edges->count};
    int added = 0;
    added = make_translation_ghosts(mesh, work_points, work_edges, 2, "start point: %f   %f \n",
                                    frame, added);
    if (second)
        added = make_translation_ghosts(mesh, work2_points, work2_edges, 3,
                                        "start point1: %f   %f \n", frame, added);
    // The running total covers both lines and is halved, which presumes that each line gained the
    // same number of ghosts: 3 and 3 give 6, hence 3 per line.
    num_added_points = second ? added / 2 : added;
    num_added2_points = second ? added / 2 : 0;

    // The ghosts were appended at the end of the lists, so the lists are sorted again before
    // anything uses positions along the line.
    sort_line(work_points, tol5);
    if (second)
        sort_line(work2_points, tol5);
    if (second) {
        sort_edges(work2_edges, tol5);
        label_line_ends(work2_edges, num_added2_points);
    }
    sort_edges(work_edges, tol5);
    label_line_ends(work_edges, num_added_points);
    std::printf("shifting edge points");

    // The reconnection needs the ghost counts and the sorted work lists, so it cannot move further
    // up.
    shift_band_edges_translation(mesh, 1);
    shift_band_triangles_translation(mesh, 1);
    if (second)
        shift_band2_triangles(mesh, 1);

    // Pairing comes last because it reads the edge references that label_line_ends has set.
    if (second)
        pair_translated_ends(work2_edges, *match, frame, S, tol5);
    pair_translated_ends(work_edges, *match, frame, S, tol5);
}

// Copies up to count edges, marks them and their end points, and records the two triangles of each
// edge before the reconnection can change them.
void fem2d_Motion::take_line_edges(const std::vector<fem2d_Edge*>& from,
                                   std::vector<fem2d_Edge*>& to, std::size_t count, int mark)
{
    to.assign(from.begin(), from.begin() + std::min(count, from.size()));
    for (fem2d_Edge* e : to) {
        e->label = e->p1->label = e->p2->label = mark;
        edge_sides_.push_back({e, e->triangle1, e->triangle2});
    }
}

// Gives each point that left the band a ghost one band length away and links the ghosts by new
// edges into a chain at the open end of the line. Returns the running total, which also numbers
// the new points and edges.
int fem2d_Motion::make_translation_ghosts(Fem2d_Mesh* mesh, std::vector<fem2d_Point*>& points,
                                          std::vector<fem2d_Edge*>& edges, int mark,
                                          const char* start_line, const GhostFrame& f, int added)
{
    if (points.empty())
        return added;
    // Fixed before the loop, since the loop appends ghosts to the same list and they must not be
    // tested themselves.
    const int count = static_cast<int>(std::min(f.line_points, points.size()));
    // After a forward move the gap opens at the low end, so the chain starts from the last,
    // smallest point. After a backward move it starts from the largest.
    fem2d_Point* chain = band_shift > 0.0 ? points[static_cast<std::size_t>(count - 1)] : points[0];
    std::printf(start_line, chain->x, chain->y);
    fem2d_Edge* first_new = nullptr;
    fem2d_Point* last_new = nullptr;
    for (int i = 0; i < count; ++i) {
        const fem2d_Point* p = points[static_cast<std::size_t>(i)];
        const double l = f.along_y ? p->y : p->x;
        if (!pm::left_band(l, band_low, band_high, band_shift))
            continue;
        if (l > band_high)
            std::printf("additional points : %f \n", l);
        // With band_high 0.1 and length 0.1, a point at 0.12 gets its ghost at 0.02.
        const double moved = l > band_high ? l - f.length : l + f.length;
        auto* ghost = new fem2d_Point(f.point_count + added, f.along_y ? p->x : moved,
                                      f.along_y ? moved : p->y);
        ghost->label = mark;
        // New points and edges go to the tails of the mesh lists, which lets the restore remove
        // them by cutting after point_tail and edge_tail.
        mesh->points->tail->next = ghost;
        mesh->points->tail = ghost;
        ++mesh->points->count;
        points.push_back(ghost);
        auto* e = new fem2d_Edge();
        e->set_point(0, chain);
        e->set_point(1, ghost);
        e->id = f.edge_count + added;
        e->label = mark;
        mesh->edges->tail->next = e;
        mesh->edges->tail = e;
        ++mesh->edges->count;
        edges.push_back(e);
        if (!first_new)
            first_new = e;
        chain = last_new = ghost;
        ++added;
    }
    // After a backward move the chain's first new edge closes on the last ghost.
    if (band_shift < 0.0 && first_new) {
        first_new->info();
        // Example: from a start at 0.06, ghosts made at 0.10 and then 0.08 give the edges
        // 0.06-0.10 and 0.10-0.08. Moving the first edge's end to 0.08 leaves 0.06-0.08 and
        // 0.08-0.10, without overlap. A single ghost changes nothing.
        first_new->set_point(1, last_new);
        first_new->info();
    }
    return added;
}

// With 12 edges and 2 added, edges 0 and 1 at the high end get max_ref, and edges 10 and 11 at the
// low end get min_ref.
void fem2d_Motion::label_line_ends(std::vector<fem2d_Edge*>& edges, int n_added)
{
    const int nE = static_cast<int>(edges.size());
    for (int k = 0; k < n_added && k < nE; ++k) {
        set_edge_reference(edges[static_cast<std::size_t>(k)], max_ref);
        set_edge_reference(edges[static_cast<std::size_t>(nE - n_added + k)], min_ref);
    }
}

// Pairs edges that lie one band length apart: with 12 edges and 2 added, edge 0 goes with 10 and
// edge 1 with 11.
void fem2d_Motion::pair_translated_ends(std::vector<fem2d_Edge*>& edges,
                                        const fem2d_MtchBndr& match, const GhostFrame& f,
                                        double sign, double tol)
{
    const int nE = static_cast<int>(edges.size());
    for (int k = 0; k < num_added_points && nE + k - num_added_points >= 0 && k < nE; ++k) {
        fem2d_Edge* U = edges[static_cast<std::size_t>(k)];
        fem2d_Edge* D = edges[static_cast<std::size_t>(nE + k - num_added_points)];
        // Must be read before set_end_references is called on the two edges. When the upper edge
        // does not carry the slave reference, the lower one is taken as the slave.
        const bool upper_slave = U->reference == slave_side_reference(match);
        fem2d_Edge* slave = upper_slave ? U : D;
        fem2d_Edge* master = upper_slave ? D : U;
        set_end_references(slave, slave_side_reference(match));
        set_end_references(master, master_side_reference(match));
        // A forward move puts the ghosts at the low end, so the upper edge is the source and the
        // lower one the target. A backward move swaps them.
        fem2d_Edge* source = band_shift >= 0.0 ? U : D;
        fem2d_Edge* target = source == U ? D : U;
        // Carries the slave's end points onto the master's side: down by one length when the slave
        // is the upper edge, up otherwise.
        const double d = upper_slave ? -f.length : f.length;
        const fem2d_Point s0 =
            f.along_y ? slave->p1->translation(0.0, d) : slave->p1->translation(d, 0.0);
        const fem2d_Point s1 =
            f.along_y ? slave->p2->translation(0.0, d) : slave->p2->translation(d, 0.0);
        pair_band_edges(slave, master, source, target, s0, s1, sign, tol);
    }
}

// A dir of 1 applies the reconnection and -1 takes it back. Unlike the triangles, the edges of
// both lines are handled in this one call.
void fem2d_Motion::shift_band_edges_translation(Fem2d_Mesh* mesh, int dir)
{
    if (band_mode == 2)
        shift_edges(translation_shift(mesh, 2), dir);
    shift_edges(translation_shift(mesh, 1), dir);
}

void fem2d_Motion::shift_band_triangles_translation(Fem2d_Mesh* mesh, int dir)
{
    shift_triangles(translation_shift(mesh, 1), dir);
}

void fem2d_Motion::shift_band2_triangles(Fem2d_Mesh* mesh, int dir)
{
    shift_triangles(translation_shift(mesh, 2), dir);
}

// Takes back one move. band_shift keeps its value, so the next move continues from the accumulated
// position.
void fem2d_Motion::restore_mesh_translation(Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points || !mesh->edges)
        return;
    // The reconnection is undone first, while the work lists and the ghost count still describe
    // the moved line.
    shift_band_edges_translation(mesh, -1);
    shift_band_triangles_translation(mesh, -1);
    if (band_mode == 2)
        shift_band2_triangles(mesh, -1);
    undo_band_records();
    work_points.clear();
    work_edges.clear();
    work2_points.clear();
    work2_edges.clear();
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->on_moving_part || pm::on_rigid_layer(*this, *p))
            translate_point(p, -band_shift);
    // The ghosts are cut only after the edges and triangles have been taken back from them.
    pm::cut_points_after(*mesh, point_tail);
    pm::cut_edges_after(*mesh, edge_tail);
}
