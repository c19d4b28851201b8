// The moving-band set-up: extent of the moving part, band domains and
// layers, the band line (moving side of the sliding layer) with its end
// references, the motion's three domain groups and the list tails that the
// undo of a move cuts back to. Every angle is taken about the origin, in
// degrees; the angular extent is measured on the circle, so a sector that
// crosses the negative x axis gets band_high above 180.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "motion/detail/band_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace pm = planix_motion;

namespace {

constexpr const char* kNotLayered = "Warning: the moving band is with a structured mesh, the "
                                    "calculation may not be successfully operated!\n";
constexpr double kEndPull = 1e-4;    // of the span: both angular ends pulled inwards
constexpr double kRadiusPull = 1e-4; // of the feature size: the band radius off the moving part
constexpr double kTranslationPull = 1e-7; // model units: both longitudinal ends pulled inwards

// Lowest and highest polar angle (degrees) of the angles, measured as the
// arc that leaves out the largest gap between neighbours on the circle:
// high may exceed 180, and low <= high.
void angular_extent(std::vector<double> angles, double& low, double& high)
{
    std::sort(angles.begin(), angles.end());
    const std::size_t n = angles.size();
    double widest = angles.front() + 360.0 - angles.back();
    std::size_t start = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (angles[i] - angles[i - 1] > widest) {
            widest = angles[i] - angles[i - 1];
            start = i;
        }
    low = angles[start];
    high = start == 0 ? angles.back() : angles[start - 1] + 360.0;
}

// The motion's three groups, added in the order moving (domains with a
// motion link), stationary, band (band domains, rebuilt at every step).
// The list replaces and frees the earlier one.
void build_band_groups(fem2d_Motion& m, Fem2d_Mesh& mesh)
{
    auto* groups = new fem2d_DomainGroupList(m.fem2d_sys, &mesh);
    fem2d_DomainGroup* moving = new fem2d_DomainGroup();
    fem2d_DomainGroup* stationary = new fem2d_DomainGroup();
    fem2d_DomainGroup* band = new fem2d_DomainGroup();
    band->set_update_matrix_motion(true);
    for (fem2d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next) {
        if (d->motion)
            moving->domains.push_back(d);
        else if (d->is_mv_band())
            band->domains.push_back(d);
        else
            stationary->domains.push_back(d);
    }
    for (fem2d_DomainGroup* g : {moving, stationary, band})
        groups->build_domaingroup_list(g);
    delete m.domain_groups;
    m.domain_groups = groups;
}

bool is_band_domain(const fem2d_Triangle* t)
{
    return t && t->domain && t->domain->is_mv_band();
}

// Motion mark 1 on the points of the moving domains' triangles, every
// other mark 0.
void mark_moving_part(const fem2d_Motion& m, Fem2d_Mesh& mesh)
{
    pm::clear_marks(mesh);
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (m.is_moving_domain(t->domain_index))
            for (fem2d_Point* p : t->points)
                p->label = 1;
}

// Angular extent and radius of the moving part; returns the half-width of
// the window in which the end edges' free ends are found.
double measure_rotation(fem2d_Motion& m, Fem2d_Mesh& mesh, double max_radius, double tol)
{
    m.band_radius = 0.0;
    mesh.mark_points_on_mv_domain(m.moving_domains);
    std::vector<double> angles;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->label == 1) {
            m.band_radius = std::max(m.band_radius, std::hypot(p->x, p->y));
            // The centre point has no angle of its own.
            if (std::hypot(p->x, p->y) > tol)
                angles.push_back(pm::polar_degrees(*p));
        }
    m.band_low = 360.0;
    m.band_high = -360.0;
    if (!angles.empty())
        angular_extent(angles, m.band_low, m.band_high);
    // Both ends pulled inwards by the same part of the measured span.
    const double pull = (m.band_high - m.band_low) * kEndPull;
    m.band_high -= pull;
    m.band_low += pull;
    // The window covers the pull, so the end edges are found on sectors of
    // any size.
    const double end_window = tol + pull;
    // The moving part holds the outermost point: radii of different points
    // on one circle differ by rounding, so they compare within tol.
    if (m.band_radius >= max_radius - tol) {
        m.outer_moving = true;
        m.band_radius = std::numeric_limits<double>::max();
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
            if (p->label == 1)
                m.band_radius = std::min(m.band_radius, std::hypot(p->x, p->y));
        std::printf(" rt_radius =%f\n", m.band_radius);
    }
    m.band_radius += (m.outer_moving ? -1.0 : 1.0) * mesh.feature_size() * kRadiusPull;
    return end_window;
}

// Transverse limits (band_lower, band_radius) and longitudinal ends
// (band_low, band_high) of the moving part along the matching entry's
// shift; the band length goes onto the entry. The limits are those of the
// moving points, wherever the part lies.
void measure_translation(fem2d_Motion& m, Fem2d_Mesh& mesh, fem2d_MtchBndr& match)
{
    mesh.mark_points_on_mv_domain(m.moving_domains);
    const bool along_x = match.shift_x != 0.0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lower = inf, upper = -inf, low = inf, high = -inf;
    if (match.shift_x != 0.0 || match.shift_y != 0.0)
        for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
            if (p->label != 1)
                continue;
            const double c = along_x ? p->y : p->x;
            const double l = along_x ? p->x : p->y;
            lower = std::min(lower, c);
            upper = std::max(upper, c);
            low = std::min(low, l);
            high = std::max(high, l);
        }
    if (low > high) // no moving point
        lower = upper = low = high = 0.0;
    match.band_length = high - low;
    const double feature = mesh.feature_size();
    m.band_high = high - kTranslationPull;
    m.band_low = low + kTranslationPull;
    m.band_radius = upper + feature * kRadiusPull;
    m.band_lower = lower - feature * kRadiusPull;
}

// Band lines given by edge references: marks 2 and 3 on the lines, 21 and
// 31 on the edges from them to free points, whose triangles name the band
// domains.
void mark_referenced_band_lines(fem2d_Motion& m, Fem2d_Mesh& mesh)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (fem2d_Edge* e : t->edges) {
            const int mark = e->reference == m.band_ref ? 2 : e->reference == m.band2_ref ? 3 : 0;
            if (mark) {
                e->label = mark;
                e->p1->label = e->p2->label = mark;
            }
        }
    m.band_domain_id = m.band2_domain_id = 0;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (fem2d_Edge* e : t->edges) {
            const int a = e->p1->label, b = e->p2->label;
            if ((a == 2 && b == 0) || (a == 0 && b == 2)) {
                e->label = 21;
                m.band_domain_id = t->domain_index;
            } else if ((a == 3 && b == 0) || (a == 0 && b == 3)) {
                e->label = 31;
                m.band2_domain_id = t->domain_index;
            }
        }
}

// The band line on the moving side of the sliding layer: the marked end
// of an edge to a free point gets mark 2 and the edge mark 1; then every
// edge of such a triangle between two marked points gets mark 2. Marks
// change while the triangles are visited.
void mark_band_line(Fem2d_Mesh& mesh)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        bool crossed = false;
        for (fem2d_Edge* e : t->edges) {
            fem2d_Point* a = e->p1;
            fem2d_Point* b = e->p2;
            if ((a->label == 0) == (b->label == 0))
                continue;
            (a->label != 0 ? a : b)->label = 2;
            e->label = 1;
            crossed = true;
        }
        if (crossed)
            for (fem2d_Edge* e : t->edges)
                if (e->p1->label != 0 && e->p2->label != 0)
                    e->label = 2;
    }
}

// min_ref and max_ref: references of the band domain's end edges, whose
// free end lies within `window` beyond band_low or band_high.
void find_end_references(fem2d_Motion& m, const Fem2d_Mesh& mesh, const fem2d_MtchBndr& match,
                         double window)
{
    const bool rotation_pair = match.kind == 1;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->domain_index != m.band_domain_id)
            continue;
        for (fem2d_Edge* e : t->edges) {
            // The end edges lie on the sector's sides: one triangle only.
            if (e->p1->label == e->p2->label || (e->triangle1 && e->triangle2))
                continue;
            const fem2d_Point* free_end = e->p1->label == 0 ? e->p1 : e->p2;
            double a;
            if (rotation_pair)
                a = pm::unwrap_degrees(pm::polar_degrees(*free_end),
                                       0.5 * (m.band_low + m.band_high));
            else
                a = match.shift_x != 0.0 ? free_end->x : free_end->y;
            if (std::fabs(a - (m.band_high + window)) < window)
                m.max_ref = e->reference;
            if (std::fabs(a - (m.band_low - window)) < window)
                m.min_ref = e->reference;
        }
    }
    std::printf(" min_ref=%d, max_ref=%d\n", m.min_ref, m.max_ref);
}

// The band lists in mesh order: points and edges of mark 2, and of mark 3
// for a second band line.
void collect_band_lists(fem2d_Motion& m, const Fem2d_Mesh& mesh)
{
    m.num_band_points = m.num_band2_points = 0;
    for (fem2d_Point* p = mesh.points->head; p; p = p->next) {
        if (p->label == 2) {
            m.band_points.push_back(p);
            ++m.num_band_points;
        } else if (m.band_mode == 2 && p->label == 3) {
            m.band2_points.push_back(p);
            ++m.num_band2_points;
        }
    }
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        if (e->label == 2)
            m.band_edges.push_back(e);
        else if (m.band_mode == 2 && e->label == 3)
            m.band2_edges.push_back(e);
    }
}

} // namespace

bool fem2d_Motion::is_moving_domain(int id) const
{
    return std::any_of(moving_domains.begin(), moving_domains.end(),
                       [id](const fem2d_Domain* d) { return d && d->id == id; });
}

void fem2d_Motion::band_coordinate(double x, double y, double* out) const
{
    if (is_rotation())
        *out = std::hypot(x, y);
    else if (motion_vector[0] > 0.0)
        *out = y;
    else if (motion_vector[1] > 0.0)
        *out = x;
}

void fem2d_Motion::moving_band_initiation(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    fem2d_MtchBndr* match = pm::first_matching(bndcds);
    if (match) {
        set_period(std::fabs(match->angle));
        set_period_sign(match->sign);
    }
    const double tol = mesh->feature_size() * 1e-5;
    num_added_points = num_added2_points = 0;
    band_angle = band_shift = 0.0;
    centre_x = centre_y = 0.0;

    mark_moving_part(*this, *mesh);
    band_points.clear();
    band_edges.clear();
    band2_points.clear();
    band2_edges.clear();

    double max_radius = 0.0;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        max_radius = std::max(max_radius, std::hypot(p->x - centre_x, p->y - centre_y));
    std::printf(" max_radius =%f\n", max_radius);

    // Half-width of the window in which an end edge's free end is found.
    double end_window = tol;
    if (is_rotation())
        end_window = measure_rotation(*this, *mesh, max_radius, tol);
    if (is_translation() && match)
        measure_translation(*this, *mesh, *match);

    mark_band_domains(mesh);
    if (band_domain_id >= 0)
        find_band_layers(mesh);
    if (band_mode == 2)
        mark_referenced_band_lines(*this, *mesh);
    else
        mark_band_line(*mesh);

    build_band_groups(*this, *mesh);
    if (match)
        find_end_references(*this, *mesh, *match, end_window);
    collect_band_lists(*this, *mesh);

    band_status = active ? 1 : 0;
    if (!active) {
        rebuild_band(bndcds, mesh);
        band_status = 1;
    }
    point_tail = mesh->points->tail;
    edge_tail = mesh->edges->tail;
}

void fem2d_Motion::mark_band_domains(Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->lines)
        return;
    for (fem2d_Line* l = mesh->lines->head; l; l = l->next) {
        auto* first = static_cast<fem2d_Domain*>(l->left_domain);
        auto* second = static_cast<fem2d_Domain*>(l->right_domain);
        if (!first || !second)
            continue;
        fem2d_Domain* flagged = nullptr;
        if (is_moving_domain(first->id) && !is_moving_domain(second->id))
            flagged = second;
        else if (!is_moving_domain(first->id) && is_moving_domain(second->id))
            flagged = first;
        if (!flagged)
            continue;
        flagged->set_mvband(true);
        if (band_domain_id < 0)
            band_domain_id = flagged->id;
    }
}

void fem2d_Motion::find_band_layers(Fem2d_Mesh* mesh)
{
    std::vector<double> values;
    band_min = std::numeric_limits<double>::infinity();
    band_max = -std::numeric_limits<double>::infinity();
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!is_band_domain(t))
            continue;
        for (const fem2d_Point* p : t->points) {
            double c = 0.0;
            band_coordinate(p->x, p->y, &c);
            values.push_back(c);
            band_min = std::min(band_min, c);
            band_max = std::max(band_max, c);
        }
    }
    if (values.empty())
        return;
    const double span = band_max - band_min;
    const double n = static_cast<double>(values.size());
    double s = std::numeric_limits<double>::infinity();
    for (double v : values)
        if (std::fabs(v - band_min) > span / n)
            s = std::min(s, v - band_min);
    for (double v : values) {
        const int k = static_cast<int>((v - band_min) / s);
        if (std::fabs(v - band_min - k * s) > 0.1 * k) {
            std::printf("%s", kNotLayered);
            active = false;
            num_band_layers = 1;
            break;
        }
    }
    if (!active)
        return;
    num_band_layers = static_cast<int>(span / s);
    const fem2d_Triangle* bottom = nullptr;
    const fem2d_Triangle* top = nullptr;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!is_band_domain(t))
            continue;
        int layer = num_band_layers + 1;
        for (fem2d_Point* p : t->points) {
            if (p->mv_band_layer() < 0) {
                double c = 0.0;
                band_coordinate(p->x, p->y, &c);
                p->set_mv_band_layer(static_cast<int>((c - band_min) / s));
                if (p->mv_band_layer() == 0 && !bottom)
                    bottom = t;
                if (p->mv_band_layer() == num_band_layers && !top)
                    top = t;
            }
            layer = std::min(layer, p->mv_band_layer());
        }
        t->set_mv_band_layer(layer);
    }
    const auto moving_corner = [](const fem2d_Triangle* t) {
        return t && std::any_of(std::begin(t->points), std::end(t->points),
                                [](const fem2d_Point* p) { return p->label == 1; });
    };
    if (moving_corner(bottom))
        band_layer_start = num_band_layers - 1;
    else if (moving_corner(top))
        band_layer_start = 0;
    mark_rigid_band_layers(mesh);
}

void fem2d_Motion::mark_rigid_band_layers(Fem2d_Mesh* mesh)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (is_band_domain(t) && t->mv_band_layer() != band_layer_start)
            for (fem2d_Point* p : t->points)
                p->label = 1;
}
