// Pairing of a matching (periodic or anti-periodic) boundary: the rotation
// that maps the slave side onto the master side comes from the first facet
// normal of each side; every slave facet is turned by it and compared,
// vertex by vertex in all six orders, with the master facets. A pairing
// that leaves a slave facet or edge without its master is refused, so no
// solve runs on half-tied sides. The facet pairs are counted, not stored:
// the links that the numbering reads are those of points and edges. Distances are compared squared
// against T^2, T = 1e-5 x the diagonal of the mesh's bounding box.
#include "fem3d_Bndcd.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"
#include "yException3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Ties the points and edges of a slave side to those of a master side. match_boundaries collects
// both facet lists, compares their areas, derives one rotation and lets match_facets run
// pair_facet over the slave facets. pair_facet writes the links straight onto the mesh points and
// edges, while paired_count and unmatched_edge carry the outcome back for the error text. The two
// angle queries read the same facet lists, so they return 0 until match_boundaries has filled
// them.
constexpr const char* kIncompatible = "Matching boundary error: master and slave uncompatible.";
constexpr const char* kCountMismatch = " periodic condition does not match! %d vs %d\n";
constexpr const char* kUnpaired = "--------------------- periodic condition does not match! %d\n";
constexpr const char* kEdgeMismatch = "-----error-----\n-----edge does not match!-----\n";
constexpr int kMatchingType = 5;
constexpr int kMatchingCode = 1050004;
constexpr double kToleranceFactor = 1e-5;

constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

double squared_distance(const double a[3], const fem3d_Point* b)
{
    const double dx = a[0] - b->x, dy = a[1] - b->y, dz = a[2] - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// The edge of facet f that joins a and b, or null.
fem3d_Edge* edge_between(const fem3d_Facet* f, const fem3d_Point* a, const fem3d_Point* b)
{
    for (int k = 0; k < 3; ++k) {
        fem3d_Edge* e = f->edges[k];
        if ((e->p[0] == a && e->p[1] == b) || (e->p[0] == b && e->p[1] == a))
            return e;
    }
    return nullptr;
}

// Vertices on the z axis have no polar angle and are passed over; of the others the last one
// decides. An empty list, or a facet lying wholly on the axis, gives 0.
double polar_angle_of_first_facet(const std::vector<fem3d_Facet*>& facets)
{
    if (facets.empty())
        return 0.0;
    double angle = 0.0;
    for (int k = 0; k < 3; ++k) {
        const fem3d_Point* p = facets.front()->points[k];
        if (p->x != 0.0 || p->y != 0.0)
            angle = std::atan2(p->y, p->x);
    }
    return angle;
}

} // namespace

void fem3d_MtchBndr::match_boundaries(Fem3d_Mesh* mesh)
{
    const double diagonal = mesh->feature_size();
    tolerance = kToleranceFactor * diagonal;
    double master_area = 0.0, slave_area = 0.0;
    for (fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f != nullptr; f = f->next) {
        if (master && f->ref == master->id) {
            master_facets.push_back(f);
            master_area += f->area();
        }
        if (slave && f->ref == slave->id) {
            slave_facets.push_back(f);
            slave_area += f->area();
        }
    }
    // Areas are lengths squared, so their difference is held against the squared tolerance. Two
    // empty sides would agree with area 0 each, hence the extra test, which also guards the
    // front() calls below.
    if (std::fabs(master_area - slave_area) > tolerance * tolerance || master_facets.empty()) {
        std::printf(" %s\n", kIncompatible);
        throw yException3D(kMatchingType, kMatchingCode,
                           "%s (master %d: %zu facets, area %g; slave %d: %zu facets, area %g)",
                           kIncompatible, master ? master->id : -1, master_facets.size(),
                           master_area, slave ? slave->id : -1, slave_facets.size(), slave_area);
    }
    fem3d_Facet* fm = master_facets.front();
    fem3d_Facet* fs = slave_facets.front();
    fm->get_outer_normal();
    fs->get_outer_normal();
    const double* nm = fm->on;
    const double* ns = fs->on;
    const double dot = nm[0] * ns[0] + nm[1] * ns[1] + nm[2] * ns[2];
    const double lengths = std::sqrt((nm[0] * nm[0] + nm[1] * nm[1] + nm[2] * nm[2]) *
                                     (ns[0] * ns[0] + ns[1] * ns[1] + ns[2] * ns[2]));
    // Outer normals of opposite sides give -dot / lengths = 1 and so angle 0. For a quarter sector
    // with nm = (0,-1,0) and ns = (-1,0,0), dot is 0, the angle is pi/2 and the axis is (0,0,-1):
    // that turn takes +y onto +x. Rounding can push the quotient just past 1, where acos would
    // give NaN, so it is clamped.
    rotation_angle = std::acos(std::clamp(-dot / lengths, -1.0, 1.0));
    const double cross[3] = {nm[1] * ns[2] - nm[2] * ns[1], nm[2] * ns[0] - nm[0] * ns[2],
                             nm[0] * ns[1] - nm[1] * ns[0]};
    const double norm = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // Parallel normals have a zero cross product and fix no axis; z is taken then, which also
    // avoids dividing by zero.
    for (int k = 0; k < 3; ++k)
        rotation_axis[k] = norm == 0.0 ? (k == 2 ? 1.0 : 0.0) : cross[k] / norm;
    reserved[0] = reserved[1] = 0.0;
    fem3d_Point centre; // the origin
    if (match_facets(&centre) != 0) {
        if (unmatched_edge >= 0)
            throw yException3D(
                kMatchingType, kMatchingCode,
                "Matching boundary error: slave edge %d of boundary %d has no master edge",
                unmatched_edge, slave->id);
        throw yException3D(
            kMatchingType, kMatchingCode,
            "Matching boundary error: %d of %zu slave facets of boundary %d paired with the %zu "
            "master facets of boundary %d",
            paired_count, slave_facets.size(), slave->id, master_facets.size(), master->id);
    }
}

// Returns 0 when each slave facet found a partner and 1 otherwise. unmatched_edge stays -1 unless
// an edge caused the failure, and the caller picks its message by that.
int fem3d_MtchBndr::match_facets(const fem3d_Point* centre)
{
    paired_count = 0;
    unmatched_edge = -1;
    if (master_facets.size() != slave_facets.size()) {
        std::printf(kCountMismatch, static_cast<int>(master_facets.size()),
                    static_cast<int>(slave_facets.size()));
        return 1;
    }
    for (fem3d_Facet* f : slave_facets) {
        const int r = pair_facet(f, centre);
        if (r < 0)
            return 1;
        paired_count += r;
    }
    if (paired_count != static_cast<int>(slave_facets.size())) {
        std::printf(kUnpaired, paired_count);
        return 1;
    }
    return 0;
}

// Returns 1 when a master facet was found, 0 when none fits in any order, and -1 when an edge of f
// does not join two of its vertices. The first fit ends the search.
int fem3d_MtchBndr::pair_facet(fem3d_Facet* f, const fem3d_Point* centre)
{
    const double t2 = tolerance * tolerance;
    for (const auto& order : kOrders) {
        // From here on p[k] is the slave vertex tested against m[k], so the links below rely on
        // this reordered array and not on f->points.
        fem3d_Point* p[3] = {f->points[order[0]], f->points[order[1]], f->points[order[2]]};
        double turned[3][3];
        for (int k = 0; k < 3; ++k)
            p[k]->point_rotate_to(rotation_angle, centre, rotation_axis, turned[k]);
        for (fem3d_Facet* g : master_facets) {
            fem3d_Point* const* m = g->points;
            if (squared_distance(turned[0], m[0]) > t2 || squared_distance(turned[1], m[1]) > t2 ||
                squared_distance(turned[2], m[2]) > t2)
                continue;
            for (int k = 0; k < 3; ++k) {
                // A point on the rotation axis is its own image: it is flagged and gets no link,
                // since it cannot be its own master. Other points are shared by several facets,
                // and only the first facet to reach them makes the link.
                if (p[k]->id == m[k]->id) {
                    p[k]->self_image = 1;
                } else if (p[k]->master == nullptr) {
                    p[k]->master = new fem3d_MatchingPoint(m[k], sign, false);
                    m[k]->add_slave(p[k], static_cast<int>(sign), false);
                }
            }
            for (int k = 0; k < 3; ++k) {
                fem3d_Edge* e = f->edges[k];
                int a = -1, b = -1; // the edge's end points as indices of p
                // The loop translates the edge's ends into positions in p; the same positions in m
                // then name the master edge's ends.
                for (int q = 0; q < 3; ++q) {
                    if (e->p[0] == p[q])
                        a = q;
                    if (e->p[1] == p[q])
                        b = q;
                }
                if (a < 0 || b < 0) {
                    std::printf("%s", kEdgeMismatch);
                    unmatched_edge = e->id;
                    return -1;
                }
                fem3d_Edge* me = edge_between(g, m[a], m[b]);
                // Skipped are an edge that is its own image and one already tied through the
                // neighbouring facet, which would otherwise get a second link.
                if (me == nullptr || me->id == e->id || e->master != nullptr)
                    continue;
                // +1 when the master edge runs from the image of e's first end.
                const double factor = me->p[0] == m[a] ? 1.0 : -1.0;
                e->master = new fem3d_MatchingEdge(me, factor * sign, false);
                me->add_slave(e, static_cast<int>(factor * sign), false);
            }
            return 1;
        }
    }
    return 0;
}

double fem3d_MtchBndr::master_angle() const
{
    return polar_angle_of_first_facet(master_facets);
}

double fem3d_MtchBndr::slave_angle() const
{
    return polar_angle_of_first_facet(slave_facets);
}
