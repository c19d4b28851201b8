// Matching boundaries: the pair record, and the pairing that finds the
// rotation or translation between master and slave and links every slave
// point and edge to its master.
#include "fem2d_MtchBndr.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem_Point2.h"
#include "fem_Util.h"
#include "yException2D.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kSortTolerance = 1e-3;        // of the feature size: ordering and length check
constexpr double kCoincidenceTolerance = 1e-4; // of the feature size: point pairing
constexpr double kRotationThreshold = 0.1;     // degrees between the first lines
constexpr int kMatchingError = 1050033;
constexpr int kMatchingErrorType = 11;
constexpr const char* kMatchingErrorText = " matching boundary error!";
constexpr const char* kCountMismatch = " periodic condition does not match! %d vs %d\n";
constexpr const char* kUnmatched = " periodic condition does not match! %d\n";
constexpr const char* kLengthMismatch =
    "Error: Matching boundary error: master and slave uncompatible.\n";
constexpr const char* kEmptySide = " matching boundary %s: no edge carries the %s reference %d\n";

struct DirectedLine {
    fem2d_Point* start;
    fem2d_Point* end;
};

// The edge read from p1 to p2 when its first triangle lies on the side
// `p1_first_sign` says, else from p2 to p1.
DirectedLine directed(const fem2d_Edge& e, short p1_first_sign)
{
    return e.sign() == p1_first_sign ? DirectedLine{e.p1, e.p2} : DirectedLine{e.p2, e.p1};
}

// Master lines run p1 -> p2 when the mesh lies on their left, slave lines
// when it lies on their right.
constexpr short kMasterSign = 1;
constexpr short kSlaveSign = -1;

// Orders edges along their boundary: by the distance of their midpoints
// from the centre (rotation) or by the midpoints themselves (translation).
void sort_side(std::vector<fem2d_Edge*>& edges, bool rotation, double cx, double cy, double tol)
{
    std::vector<fem_Point2> keys(edges.size());
    std::vector<fem_Point2*> order(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const double mx = 0.5 * (edges[i]->p1->x + edges[i]->p2->x);
        const double my = 0.5 * (edges[i]->p1->y + edges[i]->p2->y);
        keys[i].id = static_cast<int>(i);
        keys[i].x = rotation ? std::hypot(mx - cx, my - cy) : mx;
        keys[i].y = rotation ? 0.0 : my;
        order[i] = &keys[i];
    }
    fem_Util::pointsort(order, tol);
    std::vector<fem2d_Edge*> sorted(edges.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted[i] = edges[order[i]->id];
    edges.swap(sorted);
}

// Polar angle about the origin in (-pi, pi] of the edge's first end point
// away from the origin; 0 when both lie on it.
double polar_angle(const fem2d_Edge& e, double origin_tol)
{
    for (const fem2d_Point* p : {e.p1, e.p2})
        if (std::hypot(p->x, p->y) > origin_tol)
            return std::atan2(p->y, p->x);
    return 0.0;
}

void link_point(fem2d_Point* slave, fem2d_Point* master, double factor)
{
    if (!slave->link)
        slave->link = new fem2d_PeriodicLink(factor, master);
}

void link_edge(fem2d_Edge* slave, fem2d_Edge* master, double factor)
{
    delete slave->link;
    slave->link = new fem2d_PeriodicLink(factor, master);
}

} // namespace

fem2d_MtchBndr::fem2d_MtchBndr(const fem2d_MtchBndr& other)
    : fem2d_BoundarySides(other), kind(other.kind), angle(other.angle), center_x(other.center_x),
      center_y(other.center_y), shift_x(other.shift_x), shift_y(other.shift_y),
      shift_z(other.shift_z), sign(other.sign)
{
}

double fem2d_MtchBndr::center(int i) const
{
    return i == 0 ? center_x : i == 1 ? center_y : 0.0;
}

double fem2d_MtchBndr::shift(int i) const
{
    return i == 0 ? shift_x : i == 1 ? shift_y : i == 2 ? shift_z : 0.0;
}

void fem2d_MtchBndr::match_boundaries(Fem2d_Mesh* mesh)
{
    const double tol = kSortTolerance * mesh->feature_size();
    const int master_id = master ? master->id : 0;
    const int slave_id = slave ? slave->id : 0;

    master_edges.clear();
    slave_edges.clear();
    for (fem2d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e; e = e->next) {
        if (e->reference == master_id)
            master_edges.push_back(e);
        if (e->reference == slave_id)
            slave_edges.push_back(e);
    }
    if (!master || !slave || master_edges.empty() || slave_edges.empty()) {
        const bool no_master = !master || master_edges.empty();
        std::printf(kEmptySide, name_ ? name_ : "", no_master ? "master" : "slave",
                    no_master ? master_id : slave_id);
        throw yException2D(kMatchingErrorType, kMatchingError, "%s", kMatchingErrorText);
    }

    const DirectedLine m = directed(*master_edges.front(), kMasterSign);
    const DirectedLine s = directed(*slave_edges.front(), kSlaveSign);
    const fem_Point2 centre = fem_Util::intersection(*s.start, *s.end, *m.start, *m.end);
    center_x = centre.x;
    center_y = centre.y;

    const double a = fem_Util::angle_between_two_lines_accurate(*s.start, *s.end, *m.start, *m.end);
    const fem_Point2 origin{0, 0.0, 0.0};
    const fem_Point2 up{0, 0.0, 1.0};
    slave->angle = fem_Util::angle_between_two_lines_accurate(*s.start, *s.end, origin, up);
    master->angle = fem_Util::angle_between_two_lines_accurate(*m.start, *m.end, origin, up);
    kind = std::fabs(a) > kRotationThreshold ? 1 : 0;

    sort_side(master_edges, kind == 1, center_x, center_y, tol);
    sort_side(slave_edges, kind == 1, center_x, center_y, tol);
    const fem2d_Point* master_start = directed(*master_edges.front(), kMasterSign).start;
    const fem2d_Point* master_end = directed(*master_edges.back(), kMasterSign).end;
    const fem2d_Point* slave_start = directed(*slave_edges.front(), kSlaveSign).start;
    const fem2d_Point* slave_end = directed(*slave_edges.back(), kSlaveSign).end;

    if (kind == 1) {
        angle = a;
        center_x = centre.x;
        center_y = centre.y;
    } else {
        shift_x = master_start->x - slave_start->x;
        shift_y = master_start->y - slave_start->y;
    }
    const double master_length = fem_Util::edge_length(*master_start, *master_end);
    const double slave_length = fem_Util::edge_length(*slave_start, *slave_end);
    if (std::fabs(master_length - slave_length) > tol)
        std::printf("%s", kLengthMismatch);

    angle_offset = 0.0;
    shift_offset_x = 0.0;
    shift_offset_y = 0.0;
    if (pair_points(mesh) != 0)
        throw yException2D(kMatchingErrorType, kMatchingError, "%s", kMatchingErrorText);
}

int fem2d_MtchBndr::pair_points(Fem2d_Mesh* mesh)
{
    const int n_m = static_cast<int>(master_edges.size());
    const int n_s = static_cast<int>(slave_edges.size());
    if (n_m != n_s || n_s == 0) {
        std::printf(kCountMismatch, n_m, n_s);
        return 1;
    }
    const double t = kCoincidenceTolerance * mesh->feature_size();

    // The image of a slave point under the pairing map.
    double theta = 0.0;
    if (kind == 1) {
        theta = (angle + angle_offset) * std::numbers::pi / 180.0;
        // Full-circle polar angles, so sides on the axes or in the left half
        // plane pair too; rotate the slave towards the master the short way.
        double gap = polar_angle(*master_edges.front(), t) - polar_angle(*slave_edges.front(), t);
        gap = std::remainder(gap, 2.0 * std::numbers::pi);
        if (gap == 0.0)
            return 1;
        if (gap < 0.0)
            theta = -theta;
    }
    const double dx = shift_x + shift_offset_x;
    const double dy = shift_y + shift_offset_y;
    auto image = [&](const fem2d_Point& p) {
        return kind == 1 ? p.rotation(theta, 0.0, 0.0) : p.translation(dx, dy);
    };

    int matches = 0;
    for (fem2d_Edge* s : slave_edges) {
        const fem2d_Point v = image(*s->p1);
        const fem2d_Point w = image(*s->p2);
        for (fem2d_Edge* m : master_edges) {
            m->match_mark = -2;
            if (fem_Util::point_over_point_test(*m->p1, v, t) &&
                fem_Util::point_over_point_test(*m->p2, w, t)) {
                link_point(s->p1, m->p1, sign);
                link_point(s->p2, m->p2, sign);
            } else if (fem_Util::point_over_point_test(*m->p2, v, t) &&
                       fem_Util::point_over_point_test(*m->p1, w, t)) {
                link_point(s->p1, m->p2, sign);
                link_point(s->p2, m->p1, sign);
            } else {
                continue;
            }
            link_edge(s, m, sign);
            ++matches;
        }
    }
    if (matches == n_s)
        return 0;
    std::printf(kUnmatched, matches);
    return 1;
}
