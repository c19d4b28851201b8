// Band rotation: turns the moving part by the accumulated angle (folded
// into the period of the first matching entry) and reconnects the sliding
// band layer to the points that now lie where the old ones were. In a
// sector model the band-line points that left the sector get periodic
// ghosts at the other side, paired with the edges that left. Polar angles
// of a move are unwrapped into the 360-degree window centred on the moved
// band line, so sectors that cross the negative x axis sort and test
// like any other. The undo puts connectivity, coordinates, references and
// links back and cuts the lists to the set-up tails.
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

#include "motion/detail/band_geometry.h"
#include "motion/detail/band_shift.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace pm = planix_motion;

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;
constexpr double kFoldMargin = 0.001; // of the period: a fold happens this much early
constexpr double kStepSlack = 1e-6;   // band steps: rounding slack of a summed angle

// Points by descending key; ties keep no particular order.
void sort_descending(std::vector<fem2d_Point*>& points, const std::vector<double>& keys)
{
    std::vector<std::pair<double, fem2d_Point*>> keyed(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        keyed[i] = {keys[i], points[i]};
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = keyed[i].second;
}

void turn(fem2d_Point& p, double degrees)
{
    const double c = std::cos(degrees * kRadians), s = std::sin(degrees * kRadians);
    const double x = p.x, y = p.y;
    p.x = x * c - y * s;
    p.y = x * s + y * c;
}

fem2d_Point turned(const fem2d_Point& p, double degrees)
{
    fem2d_Point q(p.id, p.x, p.y);
    turn(q, degrees);
    return q;
}

int master_reference(const fem2d_MtchBndr* m)
{
    return m && m->master ? m->master->id : 0;
}

int slave_reference(const fem2d_MtchBndr* m)
{
    return m && m->slave ? m->slave->id : 0;
}

} // namespace

void fem2d_Motion::sort_points_by_angle(std::vector<fem2d_Point*>& points, double cx, double cy,
                                        double /*tol*/)
{
    std::vector<double> keys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        keys[i] = std::atan2(points[i]->y - cy, points[i]->x - cx);
    sort_descending(points, keys);
}

// Work edges along the band, highest angle first: a sector's by their
// lower-angle ends, a closed line's by the direction of their midpoints
// (its wrapping edge then keeps its place in the cycle).
template <class AngleOf> void fem2d_Motion::sort_line_edges(bool sector, const AngleOf& angle_of)
{
    std::vector<std::pair<double, fem2d_Edge*>> keyed;
    keyed.reserve(work_edges.size());
    for (fem2d_Edge* e : work_edges) {
        const double key = sector ? std::min(angle_of(*e->p1), angle_of(*e->p2))
                                  : pm::polar_degrees(e->p1->x + e->p2->x, e->p1->y + e->p2->y);
        keyed.emplace_back(key, e);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < keyed.size(); ++k)
        work_edges[k] = keyed[k].second;
}

void fem2d_Motion::rotate_moving_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh, double angle)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    const fem2d_MtchBndr* match = pm::first_matching(bndcds);
    const double P = match ? std::fabs(match->angle) : 360.0;
    const double A = match ? match->angle : 360.0;
    const double S = match ? match->sign : 1.0;
    const double tol8 = 1e-8 * band_radius;

    band_angle += angle;
    centre_x = centre_y = 0.0;
    const double initial = motion_vector[11];
    while (band_angle - initial >= P - kFoldMargin * P) {
        band_angle -= P;
        period_sign = static_cast<int>(period_sign * S);
    }
    while (-P + kFoldMargin * P >= band_angle - initial) {
        band_angle += P;
        period_sign = static_cast<int>(period_sign * S);
    }
    pm::clear_marks(*mesh);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->on_moving_part || pm::on_rigid_layer(*this, *p))
            turn(*p, band_angle);

    // The moved line with its ghosts spans [low, high + angle] or [low + angle, high].
    const double window = 0.5 * (band_low + band_high) + 0.5 * band_angle;
    const auto angle_of = [match, window](const fem2d_Point& p) {
        const double a = pm::polar_degrees(p);
        return match ? pm::unwrap_degrees(a, window) : a;
    };
    const auto sort_line = [&angle_of](std::vector<fem2d_Point*>& points) {
        std::vector<double> keys(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            keys[i] = angle_of(*points[i]);
        sort_descending(points, keys);
    };

    work_points.assign(band_points.begin(),
                       band_points.begin() +
                           std::min<std::size_t>(num_band_points, band_points.size()));
    for (fem2d_Point* p : work_points)
        p->label = 2;
    sort_line(work_points);
    // A sector's line has one edge less than points; a closed line (no
    // matching entry) has as many, and all of them slide.
    const std::size_t n_line_edges =
        match ? std::min<std::size_t>(num_band_points > 0 ? num_band_points - 1 : 0,
                                      band_edges.size())
              : band_edges.size();
    work_edges.assign(band_edges.begin(), band_edges.begin() + n_line_edges);
    edge_sides_.clear();
    for (fem2d_Edge* e : work_edges) {
        e->label = e->p1->label = e->p2->label = 2;
        edge_sides_.push_back({e, e->triangle1, e->triangle2});
    }

    int added = 0;
    if (match && !work_points.empty()) {
        const int count = static_cast<int>(work_points.size());
        const int point_count = mesh->points->count;
        const int edge_count = mesh->edges->count;
        fem2d_Point* chain = band_angle > 0.0 ? work_points[count - 1] : work_points[0];
        fem2d_Edge* first_new = nullptr;
        fem2d_Point* last_new = nullptr;
        for (int i = 0; i < count; ++i) {
            fem2d_Point* p = work_points[static_cast<std::size_t>(i)];
            const double a = angle_of(*p);
            if (!pm::left_band(a, band_low, band_high, band_angle))
                continue;
            auto* ghost = new fem2d_Point(point_count + added, p->x, p->y);
            turn(*ghost, a > band_high ? -P : P);
            ghost->label = 2;
            mesh->points->tail->next = ghost;
            mesh->points->tail = ghost;
            ++mesh->points->count;
            work_points.push_back(ghost);
            auto* e = new fem2d_Edge();
            e->set_point(0, chain);
            e->set_point(1, ghost);
            e->id = edge_count + added;
            e->label = 2;
            mesh->edges->tail->next = e;
            mesh->edges->tail = e;
            ++mesh->edges->count;
            work_edges.push_back(e);
            if (!first_new)
                first_new = e;
            chain = last_new = ghost;
            ++added;
        }
        num_added_points = added;
        if (band_angle < 0.0 && first_new) {
            first_new->info();
            first_new->set_point(1, last_new);
            first_new->info();
        }
        sort_line(work_points);
        sort_line_edges(true, angle_of);
        const int nE = static_cast<int>(work_edges.size());
        for (int k = 0; k < added && k < nE; ++k) {
            set_edge_reference(work_edges[static_cast<std::size_t>(k)], max_ref);
            set_edge_reference(work_edges[static_cast<std::size_t>(nE - added + k)], min_ref);
        }
    } else {
        // Whole band steps of the turn; an angle summed from step angles may
        // miss its whole number by a few ulps.
        const double steps = num_band_points * band_angle / 360.0;
        num_added_points = static_cast<int>(steps + (steps >= 0.0 ? kStepSlack : -kStepSlack));
    }
    if (!match)
        sort_line_edges(false, angle_of);

    shift_band_edges(mesh, 1);
    shift_band_triangles(mesh, 1);

    if (!match)
        return;
    const int nE = static_cast<int>(work_edges.size());
    for (int k = 0; k < added && nE + k - added >= 0; ++k) {
        fem2d_Edge* U = work_edges[static_cast<std::size_t>(k)];
        fem2d_Edge* D = work_edges[static_cast<std::size_t>(nE + k - added)];
        const bool upper_slave = U->reference == slave_reference(match);
        fem2d_Edge* slave = upper_slave ? U : D;
        fem2d_Edge* master = upper_slave ? D : U;
        set_end_references(slave, slave_reference(match));
        set_end_references(master, master_reference(match));
        fem2d_Edge* source = band_angle >= 0.0 ? U : D;
        fem2d_Edge* target = source == U ? D : U;
        // The entry's angle may carry either turning sense.
        for (double a : {A, -A})
            if (pair_band_edges(slave, master, source, target, turned(*slave->p1, a),
                                turned(*slave->p2, a), S, tol8))
                break;
    }
}

fem2d_Motion::BandShift fem2d_Motion::rotation_shift(Fem2d_Mesh* mesh)
{
    const bool match = pm::first_matching(fem2d_sys ? fem2d_sys->bndcd_list : nullptr) != nullptr;
    BandShift s;
    s.mesh = mesh;
    s.domain_id = band_domain_id;
    s.sliding_layer = num_band_layers > 1 ? band_layer_start : -1;
    s.points = &work_points;
    s.edges = &work_edges;
    s.n_points = num_band_points + (match ? num_added_points : 0);
    s.n_edges = static_cast<int>(work_edges.size());
    s.added = num_added_points;
    s.delta = band_angle;
    s.sector = match;
    s.wrap_points = num_band_points;
    s.wrap_edges = static_cast<int>(work_edges.size());
    s.axis = BandShift::Axis::angle;
    s.window = 0.5 * (band_low + band_high) + 0.5 * band_angle;
    s.low = band_low;
    s.high = band_high;
    return s;
}

void fem2d_Motion::shift_band_edges(Fem2d_Mesh* mesh, int dir)
{
    BandShift s = rotation_shift(mesh);
    shift_edges(s, dir);
}

void fem2d_Motion::shift_band_triangles(Fem2d_Mesh* mesh, int dir)
{
    BandShift s = rotation_shift(mesh);
    shift_triangles(s, dir);
}

void fem2d_Motion::restore_mesh_rotation(Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points || !mesh->edges)
        return;
    shift_band_edges(mesh, -1);
    shift_band_triangles(mesh, -1);
    undo_band_records();
    work_points.clear();
    work_edges.clear();
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->on_moving_part || pm::on_rigid_layer(*this, *p))
            turn(*p, -band_angle);
    pm::cut_points_after(*mesh, point_tail);
    pm::cut_edges_after(*mesh, edge_tail);
}
