// Sliding boundary of a rotor: the duplicated interface, its master grid of
// polar angle x height levels about the motion's axis (z through the
// reference point), and the re-pairing after a rotation step. A slave point
// that has turned past an end of a periodic sector is brought back by the
// period angle and tied with the sector's sign; master points that are
// themselves matching slaves hand on their own master. A re-pairing is
// computed whole before any link changes, so a failure leaves the links of
// the last position. Each coordinate's levels are searched with a tenth of
// its own step.
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <set>

namespace {

// Sets up a sliding interface once and re-ties it whenever an update method is called.
// add_slip_boundary merges the listed ids, duplicates the side, builds the grid and takes the
// period data from a matching boundary before the entry joins the list. Later, pair_points looks
// masters up through level indices, pair_edges works from those point masters, and apply swaps the
// links. Results are matched to slave_points and slave_edges by position alone, so those lists
// must keep their order in between.
constexpr const char* kName = "slip_boundary";
constexpr const char* kNotSupported = "Not supported.\n";
constexpr const char* kBelow = "warning: ksi %e is less than the minimum bound %e\n";
constexpr const char* kAbove = "warning: ksi %e is larger than the maximum bound %e\n";
constexpr int kMatchingTypeSlipBndr = 5;
constexpr int kMatchingCodeSlipBndr = 1050004;

// The set only remembers what was seen; the vector keeps the order of first appearance, so A, B,
// A, C becomes A, B, C and the order does not depend on addresses.
template <class T> void keep_distinct(std::vector<T*>& items)
{
    std::set<T*> seen;
    std::erase_if(items, [&](T* x) { return !seen.insert(x).second; });
}

// a - b wrapped into (-pi, pi].
double angle_difference(double a, double b)
{
    // For a = 3.0 and b = -3.0 the plain difference 6.0 becomes about -0.283, the short way round.
    // remainder can return either end of the interval, so -pi is folded onto pi.
    double d = std::remainder(a - b, 2.0 * std::numbers::pi);
    return d == -std::numbers::pi ? std::numbers::pi : d;
}

// The slave owns its link object, so the old one is deleted before it is replaced. The old
// master's record of the slave is not touched here, which is why apply clears those records first.
void tie_point(fem3d_Point* slave, fem3d_Point* master, double weight)
{
    delete slave->master;
    slave->master = new fem3d_MatchingPoint(master, weight, true);
    master->add_slave(slave, static_cast<int>(weight), true);
}

void tie_edge(fem3d_Edge* slave, fem3d_Edge* master, double weight)
{
    delete slave->master;
    slave->master = new fem3d_MatchingEdge(master, weight, true);
    master->add_slave(slave, static_cast<int>(weight), true);
}

// The smallest spacing above range / n between the first value and the
// others (the grid step of a structured side).
double grid_step(const std::vector<double>& values, double low, double high)
{
    // Points on one level differ by rounding only, and the floor keeps such tiny gaps from passing
    // as the step. With 16 values on the levels 0, 0.1, 0.2 and 0.3 the floor is 0.01875 and the
    // step 0.1. If all values are equal no gap exceeds the floor and the step stays infinite,
    // which callers test for.
    const double floor_gap = (high - low) / static_cast<double>(values.size());
    double step = std::numeric_limits<double>::infinity();
    for (double v : values) {
        const double g = std::fabs(v - low);
        if (g > floor_gap && g < step)
            step = g;
    }
    return step;
}

// The first value seen stands for its level: with tolerance 0.01, the values 0.2, 0.1 and
// 0.1000001 give 0.1 and 0.2. The result must be sorted because nearest takes neighbouring entries
// as intervals and the end entries as bounds.
std::vector<double> distinct_levels(const std::vector<double>& values, double tolerance)
{
    std::vector<double> levels;
    for (double v : values)
        if (std::none_of(levels.begin(), levels.end(),
                         [&](double l) { return std::fabs(l - v) < tolerance; }))
            levels.push_back(v);
    std::sort(levels.begin(), levels.end());
    return levels;
}

} // namespace

// The links of one position: for every slave point and edge its master and
// weight, in the order of the entry's lists.
struct fem3d_SlipBndr::Pairing {
    std::vector<fem3d_Point*> point_master;
    std::vector<double> point_weight;
    // Left empty when only points were paired; apply then keeps the present edge links.
    std::vector<fem3d_Edge*> edge_master;
    std::vector<double> edge_weight;
};

// Returns 1 for an empty id list, before anything is touched, and 0 once the entry is in the list.
// match_boundaries has to run earlier, as the rotation angle and the points' matching links are
// read here.
int fem3d_BndcdList::add_slip_boundary(Fem3d_Mesh* mesh, std::vector<int> ids, fem3d_Motion* motion)
{
    if (ids.empty())
        return 1;
    auto entry = std::make_unique<fem3d_SlipBndr>();
    // The extra zeroed bytes terminate the string, since memcpy copies the characters without the
    // final null.
    entry->name = new char[std::strlen(kName) + 4]();
    std::memcpy(entry->name, kName, std::strlen(kName));
    entry->motion = motion;
    entry->master = new fem3d_MasterRef(ids.front());
    const std::set<int> others(ids.begin() + 1, ids.end());
    // With ids 7, 8 and 9, facets of 8 and 9 now carry 7. This must come before the duplication,
    // which selects facets by the master's id alone.
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        if (others.count(f->ref) != 0)
            f->ref = ids.front();
    // The duplicate comes first: it creates the slave reference and the facets that
    // build_master_grid gathers as the slave side.
    entry->duplicate_slave_side(mesh);
    entry->build_master_grid(mesh);
    if (const fem3d_MtchBndr* m = matching.head) {
        entry->periodic = 1;
        entry->period_angle = std::fabs(m->rotation_angle);
        entry->sign = m->sign;
        if (motion && motion->is_rotation())
            motion->get_min_max_angle_rotation(m, entry->sector_angles[0], entry->sector_angles[1]);
    }
    slip.append(entry.release());
    return 0;
}

void fem3d_SlipBndr::duplicate_slave_side(Fem3d_Mesh* mesh)
{
    delete slave;
    slave = new fem3d_SlaveRef(-master->id);
    // The side is gathered before duplication starts, so the loop that adds facets does not walk
    // the mesh list at the same time.
    std::vector<fem3d_Facet*> side;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next)
        if (f->ref == master->id)
            side.push_back(f);
    fem3d_PointList* points = mesh->points;
    for (fem3d_Facet* f : side) {
        for (int m = 0; m < 3; ++m)
            points->duplicate(f->points[m], false);
        for (int m = 0; m < 3; ++m) {
            fem3d_Edge* e = f->edges[m];
            // Read before duplicate is called: an edge shared by two facets comes up twice, and
            // its copy should enter the neighbour tables only the first time.
            const bool fresh = e->image == nullptr;
            fem3d_Edge* d = mesh->edges->duplicate(e);
            if (fresh && d) {
                points->neighbor_edge_insert(d->p[0], d->p[1], d);
                points->neighbor_edge_insert(d->p[1], d->p[0], d);
            }
        }
        fem3d_Facet* d = mesh->facets->duplicate(f, slave->id);
        fem3d_Point* const* q = d->points;
        // The three cyclic shifts enter the facet under each of its vertices while keeping its
        // orientation.
        points->neighbor_facet_insert(q[0], q[1], q[2], d);
        points->neighbor_facet_insert(q[1], q[2], q[0], d);
        points->neighbor_facet_insert(q[2], q[0], q[1], d);
    }
    // A copy is tied to its original with weight 1, unless the original is itself a slave. Then
    // the copy goes straight to that master with its sign, say -1, so that no link leads to a
    // point that is itself tied.
    for (fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (p->image && p->image->master == nullptr) {
            if (p->master)
                tie_point(p->image, p->master->point(), p->master->sign());
            else
                tie_point(p->image, p, 1.0);
        }
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next)
        if (e->image && e->image->master == nullptr) {
            if (e->master)
                tie_edge(e->image, e->master->edge(), e->master->sign());
            else
                tie_edge(e->image, e, 1.0);
        }
}

// The angle is in [-pi, pi] about the reference point and the height is relative to it: for
// reference (1,0,0) and point (1,2,5) they are pi/2 and 5. Without a motion, or with another
// coordinate type, both stay 0. A point on the axis gets angle 0.
void fem3d_SlipBndr::polar(const fem3d_Point* p, double* angle, double* height) const
{
    *angle = 0.0;
    *height = 0.0;
    if (motion == nullptr || motion->get_local_coordinate_type() != 0)
        return;
    double c[3];
    motion->get_ref_pt(c);
    const double dx = p->x - c[0], dy = p->y - c[1];
    *angle = dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx);
    *height = p->z - c[2];
}

void fem3d_SlipBndr::build_master_grid(Fem3d_Mesh* mesh)
{
    // The grid and the side lists stay empty for such a motion; the entry can still be created,
    // but require_grid refuses any later update.
    if (motion == nullptr || !motion->is_rotation()) {
        std::printf("%s", kNotSupported);
        return;
    }
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->next) {
        const bool on_master = f->ref == master->id;
        if (!on_master && !(slave && f->ref == slave->id))
            continue;
        (on_master ? master_facets : slave_facets).push_back(f);
        for (int m = 0; m < 3; ++m) {
            (on_master ? master_points : slave_points).push_back(f->points[m]);
            (on_master ? master_edges : slave_edges).push_back(f->edges[m]);
        }
    }
    // Neighbouring facets bring in the same points and edges again. A repeated master point would
    // hit its own grid slot below and be taken for a collision.
    keep_distinct(master_points);
    keep_distinct(master_edges);
    keep_distinct(slave_points);
    keep_distinct(slave_edges);
    if (master_points.empty())
        throw yException3D(kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
                           "sliding boundary %d: the master side has no points", master->id);
    std::vector<double> angles, heights;
    for (const fem3d_Point* p : master_points) {
        double a, h;
        polar(p, &a, &h);
        angles.push_back(a);
        heights.push_back(h);
    }
    angle_range[0] = *std::min_element(angles.begin(), angles.end());
    angle_range[1] = *std::max_element(angles.begin(), angles.end());
    height_range[0] = *std::min_element(heights.begin(), heights.end());
    height_range[1] = *std::max_element(heights.begin(), heights.end());
    angle_step = grid_step(angles, angle_range[0], angle_range[1]);
    height_step = grid_step(heights, height_range[0], height_range[1]);
    // An infinite step means that all points share this coordinate; a tiny fixed tolerance then
    // yields the single level.
    angle_levels = distinct_levels(angles, std::isinf(angle_step) ? 1e-12 : angle_step / 10.0);
    height_levels = distinct_levels(heights, std::isinf(height_step) ? 1e-12 : height_step / 10.0);
    n_angle_levels = static_cast<int>(angle_levels.size());
    n_height_levels = static_cast<int>(height_levels.size());
    // One slot per level pair; a side that leaves a slot empty or fills one
    // twice is not structured and cannot be re-paired by levels.
    grid.assign(static_cast<std::size_t>(n_angle_levels * n_height_levels), nullptr);
    // master_grid_index reads the levels, steps and counts set above, so filling the grid has to
    // come last.
    for (std::size_t k = 0; k < master_points.size(); ++k) {
        fem3d_Point*& slot =
            grid[static_cast<std::size_t>(master_grid_index(angles[k], heights[k]))];
        if (slot != nullptr)
            throw yException3D(
                kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
                "sliding boundary %d: master points %d and %d share a grid slot (%zu points on "
                "%d angle x %d height levels): the master side is not structured",
                master->id, slot->id, master_points[k]->id, master_points.size(), n_angle_levels,
                n_height_levels);
        slot = master_points[k];
    }
    // Shared slots were refused above, so equal counts prove that every slot is filled: 3 angles
    // by 4 heights need exactly 12 points. pair_points relies on this when it uses a slot without
    // a null test.
    if (master_points.size() != grid.size())
        throw yException3D(
            kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
            "sliding boundary %d: %zu master points do not fill %d angle x %d height levels",
            master->id, master_points.size(), n_angle_levels, n_height_levels);
}

int fem3d_SlipBndr::nearest(double a, const std::vector<double>& g, double t) const
{
    const int m = static_cast<int>(g.size());
    int level = -1;
    // With levels 0, 0.1, 0.2 and t = 0.01, the value 0.13 lies only in the second interval and is
    // nearer to 0.1, so the level is 1. An exact midpoint goes to the upper level. Around an inner
    // level the widened intervals overlap, and the later one decides.
    for (int k = 0; k + 1 < m; ++k)
        if (g[k] - t < a && a < g[k + 1] + t)
            level = g[k + 1] - a > a - g[k] ? k : k + 1;
    if (level >= 0)
        return level;
    // Values outside the widened range are reported and clamped to the end level, so the index
    // stays usable.
    if (m > 0 && a <= g[0] - t) {
        std::printf(kBelow, a, g[0] - t);
        return 0;
    }
    if (m > 0 && a >= g[m - 1] + t) {
        std::printf(kAbove, a, g[m - 1] + t);
        return m - 1;
    }
    // Reached with a single level within the tolerance, where there is no interval to search, or
    // with no levels.
    return 0;
}

void fem3d_SlipBndr::find_levels(double angle, double height, std::vector<double> angles,
                                 std::vector<double> heights, int* i, int* j) const
{
    *i = nearest(angle, angles, std::isinf(angle_step) ? 0.0 : angle_step / 10.0);
    *j = nearest(height, heights, std::isinf(height_step) ? 0.0 : height_step / 10.0);
}

int fem3d_SlipBndr::master_grid_index(double angle, double height) const
{
    int i = 0, j = 0;
    find_levels(angle, height, angle_levels, height_levels, &i, &j);
    // Height runs fastest: with 4 height levels, angle level 2 and height level 3 give slot 11.
    // Filling and lookup both go through this formula.
    return i * n_height_levels + j;
}

void fem3d_SlipBndr::pair_points(Pairing& pairing) const
{
    const double tolerance = std::isinf(angle_step) ? 0.0 : angle_step / 10.0;
    for (const fem3d_Point* p : slave_points) {
        double a, h;
        polar(p, &a, &h);
        double weight = 1.0;
        // For a sector from 0 to 1.571 with that period, a point at 1.70 is looked up at about
        // 0.129 and takes the sector's sign. The tolerance keeps points lying on an end from being
        // shifted by rounding. One period at most is added or removed.
        if (periodic && period_angle > 0.0) {
            if (a > angle_range[1] + tolerance) {
                a -= period_angle;
                weight = sign;
            } else if (a < angle_range[0] - tolerance) {
                a += period_angle;
                weight = sign;
            }
        } else {
            // A whole turn: the polar angle jumps by 2 pi at the negative x
            // axis, where a turned point may land on either side.
            constexpr double kTurn = 2.0 * std::numbers::pi;
            // With levels from -3.04 to 3.14 and tolerance 0.01, a point at -3.14 becomes about
            // 3.143 and meets the last level instead of being clamped to the first. The shift is
            // made only if it lands inside the range, and the weight is unchanged.
            if (a < angle_range[0] - tolerance && a + kTurn <= angle_range[1] + tolerance)
                a += kTurn;
            else if (a > angle_range[1] + tolerance && a - kTurn >= angle_range[0] - tolerance)
                a -= kTurn;
        }
        fem3d_Point* m = grid[static_cast<std::size_t>(master_grid_index(a, h))];
        // The signs multiply: a point shifted by an antiperiodic sector (-1) onto a master that is
        // itself tied with -1 ends with weight 1.
        if (m->master) {
            weight *= m->master->sign();
            m = m->master->point();
        }
        pairing.point_master.push_back(m);
        pairing.point_weight.push_back(weight);
    }
}

// Needs the point masters and weights that pair_points has put into the same pairing.
void fem3d_SlipBndr::pair_edges(Pairing& pairing) const
{
    std::map<const fem3d_Point*, std::size_t> slot;
    for (std::size_t k = 0; k < slave_points.size(); ++k)
        slot[slave_points[k]] = k;
    // pair_points may have replaced a master point by that point's own master. Each edge is
    // therefore filed under both, or edges on a sector end would not be found from the replaced
    // point.
    std::multimap<const fem3d_Point*, fem3d_Edge*> incident;
    for (fem3d_Edge* e : master_edges)
        for (const fem3d_Point* q : e->p) {
            incident.emplace(q, e);
            if (q->master)
                incident.emplace(q->master->point(), e);
        }
    for (fem3d_Edge* e : slave_edges) {
        const auto s0 = slot.find(e->p[0]), s1 = slot.find(e->p[1]);
        if (s0 == slot.end() || s1 == slot.end())
            throw yException3D(kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
                               "sliding boundary %d: slave point %d of edge %d has no master point",
                               master->id, (s0 == slot.end() ? e->p[0] : e->p[1])->id, e->id);
        const fem3d_Point* m0 = pairing.point_master[s0->second];
        const fem3d_Point* m1 = pairing.point_master[s1->second];
        fem3d_Edge* found = nullptr;
        double weight = 0.0; // the weight of the end point whose edges held it
        // The edges at the first end's master are tried first and those at the second only if none
        // fits. The two ends can have different weights where an edge reaches across a sector end,
        // so the end that found the edge supplies the weight.
        for (int end = 0; end < 2 && found == nullptr; ++end) {
            const fem3d_Point* m = end == 0 ? m0 : m1;
            for (auto [it, last] = incident.equal_range(m); it != last && found == nullptr; ++it)
                if (it->second->matching_by_point(m0, m1) != 0) {
                    found = it->second;
                    weight = pairing.point_weight[(end == 0 ? s0 : s1)->second];
                }
        }
        if (found == nullptr)
            throw yException3D(
                kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
                "sliding boundary %d: slave edge %d (points %d, %d) has no master edge between "
                "master points %d and %d",
                master->id, e->id, e->p[0]->id, e->p[1]->id, m0->id, m1->id);
        // A master edge running against the slave edge in (angle, height);
        // a master edge that is itself a matching slave hands on its master
        // with its own weight (which carries their relative orientation).
        if (!same_direction(e, found))
            weight = -weight;
        if (found->master) {
            weight *= found->master->sign();
            found = found->master->edge();
        }
        pairing.edge_master.push_back(found);
        pairing.edge_weight.push_back(weight);
    }
}

void fem3d_SlipBndr::apply(const Pairing& pairing)
{
    // All old links go before any new one is made. In a single loop, clearing the records of a
    // later point's old master could also wipe a link just added to that master for an earlier
    // point.
    for (fem3d_Point* p : slave_points)
        if (p->master && p->master->mortar_master()) {
            // The master is reached through the link, so its records are cleared before the link
            // is deleted.
            p->master->point()->delete_mortar_slaves();
            delete p->master;
            p->master = nullptr;
        }
    for (std::size_t k = 0; k < slave_points.size(); ++k)
        tie_point(slave_points[k], pairing.point_master[k], pairing.point_weight[k]);
    if (pairing.edge_master.empty())
        return;
    for (fem3d_Edge* e : slave_edges)
        if (e->master && e->master->mortar_master()) {
            e->master->edge()->delete_mortar_slaves();
            delete e->master;
            e->master = nullptr;
        }
    for (std::size_t k = 0; k < slave_edges.size(); ++k)
        tie_edge(slave_edges[k], pairing.edge_master[k], pairing.edge_weight[k]);
}

namespace {

// A side without grid (a motion that is not a rotation) cannot be
// re-paired by levels.
void require_grid(const fem3d_SlipBndr& s)
{
    if (s.grid.empty())
        throw yException3D(kMatchingTypeSlipBndr, kMatchingCodeSlipBndr,
                           "sliding boundary %d has no master grid", s.master ? s.master->id : 0);
}

} // namespace

// Moves the point links only; edges keep the masters of the earlier position.
void fem3d_SlipBndr::update_matching_points(int, int)
{
    require_grid(*this);
    Pairing pairing;
    pair_points(pairing);
    apply(pairing);
}

// The points are paired afresh, so that point and edge links describe the same position.
void fem3d_SlipBndr::update_matching_edges(int)
{
    require_grid(*this);
    Pairing pairing;
    pair_points(pairing);
    pair_edges(pairing);
    apply(pairing);
}

// Corrects the weights of existing edge links without searching for new masters. The factors act
// on the weight a link holds now, so the result depends on how often this is called at one
// position.
void fem3d_SlipBndr::adjust_link_signs(int direction)
{
    for (fem3d_Edge* e : slave_edges) {
        if (e->master == nullptr)
            continue;
        double a0, h0, a1, h1;
        polar(e->p[0], &a0, &h0);
        polar(e->p[1], &a1, &h1);
        // The midpoint decides for an edge that straddles a sector end. With the end at 1.571 and
        // direction 1, an edge from 1.55 to 1.65 has its middle at 1.60 and counts as past. A
        // direction of 0 never does.
        const double middle = 0.5 * (a0 + a1);
        const bool past = (direction > 0 && middle > sector_angles[1]) ||
                          (direction < 0 && middle < sector_angles[0]);
        if (periodic && past && e->master->mortar_master())
            e->master->set_sign(e->master->sign() * sign);
        if (!same_direction(e, e->master->edge()))
            e->master->set_sign(-e->master->sign());
        // The master's own record of the link carries the same weight.
        for (fem3d_MatchingEdge* link : e->master->edge()->slaves)
            if (link->edge() == e)
                link->set_sign(e->master->sign());
    }
}

// The sign of the dot product of both edges in (angle, height) decides. Wrapping matters at the
// cut: an edge from 3.1 to -3.1 advances by about 0.083, not -6.2. A product of exactly zero
// counts as the same direction, so edges whose polar coordinates are all 0 are never reversed.
bool fem3d_SlipBndr::same_direction(const fem3d_Edge* a, const fem3d_Edge* b) const
{
    double a0, h0, a1, h1, b0, g0, b1, g1;
    polar(a->p[0], &a0, &h0);
    polar(a->p[1], &a1, &h1);
    polar(b->p[0], &b0, &g0);
    polar(b->p[1], &b1, &g1);
    return angle_difference(a1, a0) * angle_difference(b1, b0) + (h1 - h0) * (g1 - g0) >= 0.0;
}
