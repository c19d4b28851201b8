// Mortar coupling along the interface coordinate: the nodes' coordinates,
// the slave mass matrix D and the master-slave coupling M. An edge is
// ordered along the coordinate with wrap-around by the period P, so that
// an edge across the seam of a full circle runs from its upper end to its
// lower end plus P. M integrates products of linear shape functions over
// the overlap of a master and a slave edge (Simpson's rule, exact here).
#include "fem2d_Mortar.h"

#include "fem2d_Edge.h"
#include "fem2d_MortarNode.h"
#include "fem2d_Point.h"
#include "fem_Point2.h"
#include "fem_Util.h"

#include <algorithm>
#include <numbers>
#include <optional>
#include <vector>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

enum class Form { linear, angular };

struct Interval {
    double lo, hi;
};

// An edge ordered along the interface.
struct OrderedEdge {
    fem2d_Point* low;
    fem2d_Point* high;
    double s0, s1;
};

// Edges whose end points have no coordinate yet take no part.
bool has_nodes(const fem2d_Edge* e)
{
    return e->p1->mortar_node && e->p2->mortar_node;
}

double coordinate(const fem2d_Point* p, Form form)
{
    return form == Form::angular ? p->mortar_node->angle : p->mortar_node->position;
}

OrderedEdge order_edge(fem2d_Edge* e, double period, Form form)
{
    const double u = coordinate(e->p1, form);
    const double w = coordinate(e->p2, form);
    if (u > w && u - w < 0.5 * period)
        return {e->p2, e->p1, w, u};
    if (u > w && u - w > 0.5 * period)
        return {e->p1, e->p2, u, w + period};
    if (u < w && w - u > 0.5 * period)
        return {e->p2, e->p1, w, u + period};
    return {e->p1, e->p2, u, w};
}

// Adds v to the entry of p, or appends p with v.
void add_entry(std::vector<fem2d_Point*>& coupled, std::vector<double>& weights, fem2d_Point* p,
               double v)
{
    for (std::size_t k = 0; k < coupled.size(); ++k) {
        if (coupled[k]->id == p->id) {
            weights[k] += v;
            return;
        }
    }
    coupled.push_back(p);
    weights.push_back(v);
}

// Overlap of a second interval with a first, by the interface rules: the
// second inside the first, one end of the second inside, or the first
// inside the second.
std::optional<Interval> overlap(const Interval& first, const Interval& second)
{
    const bool lo_inside = first.lo < second.lo && second.lo < first.hi;
    const bool hi_inside = first.lo < second.hi && second.hi < first.hi;
    if (lo_inside && hi_inside)
        return second;
    if (lo_inside)
        return Interval{second.lo, first.hi};
    if (hi_inside)
        return Interval{first.lo, second.hi};
    if (second.lo <= first.lo && first.hi <= second.hi)
        return first;
    return std::nullopt;
}

// Integral over [t0, t1] of (alpha - t)(beta - t).
double product_integral(double alpha, double beta, const Interval& t)
{
    const auto f = [&](double x) { return (alpha - x) * (beta - x); };
    return (t.hi - t.lo) / 6.0 * (f(t.lo) + 4.0 * f(0.5 * (t.lo + t.hi)) + f(t.hi));
}

// Which vectors of the master records take the entries.
enum class Part { whole, positive, negative };

struct CouplingTarget {
    std::vector<fem2d_Point*>* coupled;
    std::vector<double>* weights;
};

CouplingTarget target_of(fem2d_MortarNode& node, Part part)
{
    switch (part) {
    case Part::positive:
        return {&node.coupled_pos, &node.weights_pos};
    case Part::negative:
        return {&node.coupled_neg, &node.weights_neg};
    case Part::whole:
        break;
    }
    return {&node.coupled, &node.weights};
}

// Adds the coupling of master edge (a, b) on m with slave edge (c, e) on s
// over their overlap (restricted to range when given); 1 when they overlap.
int couple_pair(const OrderedEdge& master, const OrderedEdge& slave, double k,
                const std::optional<Interval>& range, Part part)
{
    const Interval m{master.s0, master.s1};
    const Interval s{slave.s0, slave.s1};
    std::optional<Interval> t = overlap(m, s);
    if (t && range)
        t = overlap(*range, *t);
    if (!t || !(t->hi - t->lo > 0.0))
        return 0;
    const double g = k / ((m.hi - m.lo) * (s.hi - s.lo));
    const CouplingTarget at_a = target_of(*master.low->mortar_node, part);
    const CouplingTarget at_b = target_of(*master.high->mortar_node, part);
    add_entry(*at_a.coupled, *at_a.weights, slave.low, g * product_integral(m.hi, s.hi, *t));
    add_entry(*at_a.coupled, *at_a.weights, slave.high, -g * product_integral(m.hi, s.lo, *t));
    add_entry(*at_b.coupled, *at_b.weights, slave.low, -g * product_integral(m.lo, s.hi, *t));
    add_entry(*at_b.coupled, *at_b.weights, slave.high, g * product_integral(m.lo, s.lo, *t));
    return 1;
}

void clear_coupling(fem2d_Point* p)
{
    fem2d_MortarNode* n = p->mortar_node;
    if (!n)
        return;
    n->coupled.clear();
    n->weights.clear();
    n->coupled_pos.clear();
    n->weights_pos.clear();
    n->coupled_neg.clear();
    n->weights_neg.clear();
}

// Gives each end point of the edges a node record when it has none and
// stores its coordinate. Returns the coordinates of the points visited
// (only_new: of those whose record was made here) through lo and hi.
void set_coordinates(const std::vector<fem2d_Edge*>& edges, bool slave_side, Form form,
                     int direction, const fem_Point2& centre, bool only_new, double* lo, double* hi)
{
    for (fem2d_Edge* e : edges) {
        for (fem2d_Point* p : {e->p1, e->p2}) {
            const bool made = !p->mortar_node;
            if (made)
                p->mortar_node = new fem2d_MortarNode(slave_side ? 1 : 0);
            const fem2d_Point* at = (!slave_side && p->has_moved && p->moved) ? p->moved : p;
            double v = 0.0;
            if (form == Form::angular) {
                v = fem_Util::edge_orientation_accurate(centre, *at);
                p->mortar_node->angle = v;
            } else {
                v = direction == 1 ? at->x : (direction == 2 ? at->y : 0.0);
                p->mortar_node->position = v;
            }
            if (made || !only_new) {
                *lo = std::min(*lo, v);
                *hi = std::max(*hi, v);
            }
        }
    }
}

// True when some edge joins a node at lo to a node at hi.
bool spans_range(const std::vector<fem2d_Edge*>& edges, double lo, double hi)
{
    for (const fem2d_Edge* e : edges) {
        const double u = e->p1->mortar_node->angle;
        const double w = e->p2->mortar_node->angle;
        if ((u == lo && w == hi) || (u == hi && w == lo))
            return true;
    }
    return false;
}

} // namespace

void fem2d_Mortar::slave_linear_coordinates()
{
    double lo = 0.0;
    double hi = 0.0;
    set_coordinates(slave_edges, true, Form::linear, direction, fem_Point2(), true, &lo, &hi);
    range_length = hi - lo;
    range_lower = lo;
    range_upper = hi;
}

void fem2d_Mortar::slave_angular_coordinates()
{
    double lo = kTwoPi;
    double hi = 0.0;
    set_coordinates(slave_edges, true, Form::angular, direction, fem_Point2(0, center_x, center_y),
                    true, &lo, &hi);
    range_length = hi - lo;
    range_lower = lo;
    range_upper = hi;
    if (spans_range(slave_edges, lo, hi)) {
        range_length = kTwoPi;
        range_lower = 0.0;
        range_upper = kTwoPi;
    }
}

void fem2d_Mortar::master_linear_coordinates()
{
    double lo = 0.0;
    double hi = 0.0;
    set_coordinates(master_edges, false, Form::linear, direction, fem_Point2(), false, &lo, &hi);
    master_lower = lo;
    master_upper = hi;
}

void fem2d_Mortar::master_angular_coordinates()
{
    double lo = kTwoPi;
    double hi = 0.0;
    set_coordinates(master_edges, false, Form::angular, direction,
                    fem_Point2(0, center_x, center_y), false, &lo, &hi);
    master_lower = lo;
    master_upper = hi;
    if (spans_range(master_edges, lo, hi)) {
        range_lower = 0.0;
        range_upper = kTwoPi;
    }
}

namespace {
void add_slave_mass(const std::vector<fem2d_Edge*>& edges, double period, Form form, double factor)
{
    for (fem2d_Edge* e : edges) {
        if (!has_nodes(e))
            continue;
        const OrderedEdge o = order_edge(e, period, form);
        const double d = (o.s1 - o.s0) * factor;
        fem2d_MortarNode* low = o.low->mortar_node;
        fem2d_MortarNode* high = o.high->mortar_node;
        add_entry(low->coupled, low->weights, o.low, d / 3.0);
        add_entry(low->coupled, low->weights, o.high, d / 6.0);
        add_entry(high->coupled, high->weights, o.low, d / 6.0);
        add_entry(high->coupled, high->weights, o.high, d / 3.0);
    }
}
} // namespace

void fem2d_Mortar::slave_mass_linear()
{
    add_slave_mass(slave_edges, range_length, Form::linear, 1.0);
}

void fem2d_Mortar::slave_mass_angular()
{
    add_slave_mass(slave_edges, range_length, Form::angular, mortar_parameter);
}

namespace {

struct SegmentSetup {
    const fem2d_Mortar& m;
    Form form;
    double k;
};

// Couples one master edge on its interval with every slave edge.
int couple_master_edge(const SegmentSetup& setup, const OrderedEdge& master)
{
    const fem2d_Mortar& m = setup.m;
    const double period = m.range_length;
    int pairs = 0;
    for (fem2d_Edge* e : m.slave_edges) {
        if (!has_nodes(e))
            continue;
        OrderedEdge slave = order_edge(e, period, setup.form);
        for (int pass = 0; pass < 2; ++pass) {
            if (!m.reverse) {
                pairs += couple_pair(master, slave, setup.k, std::nullopt, Part::whole);
            } else {
                pairs += couple_pair(master, slave, setup.k,
                                     Interval{m.master_lower, m.range_upper}, Part::positive);
                pairs += couple_pair(master, slave, setup.k,
                                     Interval{m.range_lower, m.master_lower}, Part::negative);
            }
            if (!(pass == 0 && master.s1 < m.range_upper && slave.s1 > m.range_upper))
                break;
            slave.s0 -= period;
            slave.s1 -= period;
        }
    }
    return pairs;
}

int build_segments(fem2d_Mortar& m, Form form, double k)
{
    for (fem2d_Edge* e : m.master_edges) {
        clear_coupling(e->p1);
        clear_coupling(e->p2);
    }
    const SegmentSetup setup{m, form, k};
    int pairs = 0;
    for (fem2d_Edge* e : m.master_edges) {
        if (!has_nodes(e))
            continue;
        OrderedEdge master = order_edge(e, m.range_length, form);
        pairs += couple_master_edge(setup, master);
        if (master.s1 > m.range_upper) {
            master.s0 -= m.range_length;
            master.s1 -= m.range_length;
            pairs += couple_master_edge(setup, master);
        }
    }
    return pairs;
}

} // namespace

int fem2d_Mortar::build_linear_segments()
{
    return build_segments(*this, Form::linear, 1.0);
}

int fem2d_Mortar::build_angular_segments()
{
    return build_segments(*this, Form::angular, mortar_parameter);
}
