// dK/dp of the P1 plane-elastic triangle, and df/dp of its traction and
// body-force loads, by a central difference of the assembled element terms
// in the coordinates of its moving points.
#include "formulations/detail/elastic_sensitivity.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Line.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix_mech.h"
#include "fem_Source.h"

#include "detail/element_matrix_buffer.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/sensitivity_move.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace planix::formulations {

namespace {

constexpr short kElasticity = 8; // material property of the elastic stiffness
constexpr int kLocal = 6;        // two components at three points
constexpr int kSurfaceTraction = 15;
constexpr int kBodyForce = 16;

// The P1 stiffness is a rational function of the coordinates, homogeneous
// of degree 0, so the central difference with step h = kRelativeStep * l
// (l the longest edge) errs by O((h/l)^2) ~ 1e-8 relative to the entries,
// while rounding adds about 1e-16 / 1e-4 ~ 1e-12: both far below any
// discretisation error of the field itself.
constexpr double kRelativeStep = 1e-4;

double longest_edge(const fem2d_Triangle* t)
{
    double l = 0.0;
    for (int i = 0; i < 3; ++i) {
        const fem2d_Point* a = t->points[i];
        const fem2d_Point* b = t->points[(i + 1) % 3];
        l = std::max(l, std::hypot(a->x - b->x, a->y - b->y));
    }
    return l;
}

// What the assembly takes of one element at its current coordinates: the
// stiffness, the edge loads per unit traction (edge k, end p) and the
// body-force vector per unit force.
struct ElementTerms {
    double k[kLocal][kLocal];
    double edge[3][2];
    double body[3];
};

void element_terms(fem2d_Triangle* t, const fem2d_Basis& basis, double length_unit, double** work,
                   ElementTerms& out)
{
    fem2d_elementary_matrix_mech mech(kElasticity, t, basis, length_unit, 1, work);
    mech.stiffness_matrix();
    for (int i = 0; i < kLocal; ++i)
        for (int j = 0; j < kLocal; ++j)
            out.k[i][j] = work[i][j];
    mech.edge_load_matrix();
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 2; ++p)
            out.edge[k][p] = work[k][p];
    mech.source_vector();
    for (int i = 0; i < 3; ++i)
        out.body[i] = work[i][0];
}

// Puts the element's points back at their heights on every way out.
class HeldHeights {
public:
    explicit HeldHeights(fem2d_Triangle* t) : t_(t)
    {
        for (int m = 0; m < 3; ++m)
            y_[m] = t->points[m]->y;
    }
    ~HeldHeights() { place(0.0, nullptr); }
    HeldHeights(const HeldHeights&) = delete;
    HeldHeights& operator=(const HeldHeights&) = delete;
    // Heights y + s w (w null: the held heights).
    void place(double s, const double* w)
    {
        for (int m = 0; m < 3; ++m)
            t_->points[m]->y = y_[m] + (w ? s * w[m] : 0.0);
    }

private:
    fem2d_Triangle* t_;
    double y_[3];
};

// Element buffer freed on every way out.
struct Work {
    double** rows = planix_detail::allocate_element_matrix();
    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { planix_detail::free_element_matrix(rows); }
};

} // namespace

std::vector<double> sensitivity_point_speeds(const Fem2d_Mesh& mesh)
{
    std::vector<double> speed(static_cast<std::size_t>(std::max(mesh.points->count, 0)), 0.0);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->excluded && t->domain && t->domain->sensitivity_analysis())
            for (const fem2d_Point* p : t->points)
                if (p->id >= 0 && static_cast<std::size_t>(p->id) < speed.size())
                    speed[p->id] = planix_detail::sensitivity_speed(p->y);
    return speed;
}

void add_elastic_sensitivity_rhs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix)
{
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    Work work;
    const double length_unit = mesh->unit;
    const int stride = fem2d_Point::get_max_num_dof();
    const double* u = mesh->points->solution;
    if (u == nullptr)
        return;

    const std::vector<double> speeds = sensitivity_point_speeds(*mesh);
    const auto speed = [&](const fem2d_Point* p) {
        return p->id >= 0 && static_cast<std::size_t>(p->id) < speeds.size() ? speeds[p->id] : 0.0;
    };

    ElementTerms plus, minus, held;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        double w[3];
        for (int m = 0; m < 3; ++m)
            w[m] = speed(t->points[m]);
        // A rigid move (all three points at one speed) changes no term.
        if (w[0] == w[1] && w[1] == w[2])
            continue;
        // d/dp = sum over the points of w_m d/dy_m: one central difference
        // along the move of the whole element.
        const double h = kRelativeStep * longest_edge(t);
        if (!(h > 0.0))
            continue;
        {
            HeldHeights heights(t);
            heights.place(h, w);
            element_terms(t, basis, length_unit, work.rows, plus);
            heights.place(-h, w);
            element_terms(t, basis, length_unit, work.rows, minus);
            heights.place(0.0, nullptr);
            // The element matrix caches the triangle's area: put it back at
            // the true shape.
            element_terms(t, basis, length_unit, work.rows, held);
        }
        const double inv = 1.0 / (2.0 * h);
        double v[kLocal], f[kLocal];
        int eq[kLocal];
        for (int m = 0; m < 3; ++m) {
            const fem2d_Point* p = t->points[m];
            for (int a = 0; a < 2; ++a) {
                v[2 * m + a] = u[stride * p->id + a];
                eq[2 * m + a] = p->dof_numbers[a];
                f[2 * m + a] = planix_detail::point_factor(p);
            }
        }
        // -(dK/dp) u, with the periodic factors as the assembly applies them.
        for (int i = 0; i < kLocal; ++i) {
            if (eq[i] < 0)
                continue;
            double row = 0.0;
            for (int j = 0; j < kLocal; ++j)
                row += (plus.k[i][j] - minus.k[i][j]) * inv * f[j] * v[j];
            matrix->rhs[eq[i]] -= f[i] * row;
        }
        // + df/dp of the tractions on the element's edges (their lengths
        // change when the two ends move apart) ...
        for (int k = 0; k < 3; ++k) {
            const fem2d_Edge* e = t->edges[k];
            const fem_Source* s = e && e->line ? e->line->source : nullptr;
            if (!s || s->type() != kSurfaceTraction)
                continue;
            const fem2d_Point* ends[2] = {e->p1, e->p2};
            for (int p = 0; p < 2; ++p)
                for (int r = 0; r < 2; ++r) {
                    const int row = ends[p]->dof_numbers[r];
                    if (row >= 0)
                        matrix->rhs[row] +=
                            (plus.edge[k][p] - minus.edge[k][p]) * inv * s->value(r);
                }
        }
        // ... and of the domain's body forces (the area changes).
        if (t->domain == nullptr)
            continue;
        for (const fem_Source* s : t->domain->sources) {
            if (!s || s->type() != kBodyForce)
                continue;
            for (int l = 0; l < kLocal; ++l)
                if (eq[l] >= 0)
                    matrix->rhs[eq[l]] +=
                        (plus.body[l / 2] - minus.body[l / 2]) * inv * s->value(l % 2) * f[l];
        }
    }
}

} // namespace planix::formulations
