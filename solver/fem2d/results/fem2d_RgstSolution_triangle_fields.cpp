// Text field results per triangle (.sol): the one-form or two-form field
// at each triangle's three corners, angle-weighted means over the
// triangle's own domain, written domain by domain in the corner order of
// the mesh file's element table.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "results/nodal_flux_density.h"
#include "yException2D.h"

#include <cmath>
#include <vector>

namespace {

struct Arrays {
    const double* nodal;
    const double* edge;
    const double* source;
};

struct Working {
    std::vector<double> w, x, y, s;
    void clear()
    {
        for (auto* v : {&w, &x, &y, &s})
            std::fill(v->begin(), v->end(), 0.0);
    }
};

// Field vector g and factor k of one triangle.
void one_form(const fem2d_Triangle& t, const fem2d_Domain& d, short p, double s, const Arrays& a,
              const Arrays& real, double* g, double* k)
{
    t.one_form_field(g, 0.0, 0.0, a.nodal, a.edge, a.source);
    *k = (p == 0 || p == 1 || p == 2 || p == 5) ? planix::results::material_factor(t, p) * s : s;
    for (const fem_Source* src : d.sources)
        if (src && src->type() == 6) {
            g[0] += src->value(0);
            g[1] += src->value(1);
        }
    if (d.is_nonlinear() && d.material && d.material->BH_spline(0)) {
        double g0[2];
        t.one_form_field(g0, 0.0, 0.0, real.nodal, real.edge, real.source);
        double value = 0.0, slope = 0.0;
        d.material->BH_spline(0)->interpolation(std::hypot(g0[0], g0[1]) / s, &value, &slope);
        *k = value * s;
    }
}

void two_form(const fem2d_Triangle& t, short p, double s, const Arrays& a, double* g, double* k)
{
    t.two_form_field(g, 0.0, 0.0, a.nodal, a.edge);
    *k = (p >= 0 && p <= 2) ? planix::results::material_factor(t, p) * s : 1.0;
}

}  // namespace

namespace planix::results {

// Writes the per-triangle record; one_form selects the field and its sign.
void write_triangle_fields(fem2d_RgstSolution& r, FILE* f, bool one_form_record, short p, double x, int flag)
{
    const Fem2d_Mesh& mesh = *r.mesh;
    const bool imag = r.by_step && r.step == 2;
    std::vector<double> zeros(mesh.edges->count, 0.0);
    const auto or_zeros = [&](const double* a) { return a ? a : zeros.data(); };
    const Arrays real{nodal_array(mesh, false, "triangle field"), mesh.edges->solution, or_zeros(mesh.edges->source)};
    const Arrays chosen = imag ? Arrays{nodal_array(mesh, true, "triangle field"), mesh.edges->solution_imag,
                                        or_zeros(mesh.edges->source_imag)}
                               : real;
    const double s = mesh.unit;
    const int n_base = mesh.triangles->count;
    const int n_points = mesh.points->count;
    Working wk{std::vector<double>(n_points), std::vector<double>(n_points), std::vector<double>(n_points),
               std::vector<double>(n_points)};
    const int print_below = one_form_record ? 15 : 10;
    for (const fem2d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d; d = d->next) {
        wk.clear();
        const auto takes_part = [&](const fem2d_Triangle* t) {
            return !t->excluded && (p != 1 || d->is_conductor());
        };
        for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
            if (t->domain_index != d->id || t->id < 0 || t->id >= n_base || !takes_part(t))
                continue;
            double angle[3];
            t->get_angle(&angle[0], &angle[1], &angle[2]);
            double g[2], k;
            if (one_form_record)
                one_form(*t, *d, p, s, chosen, real, g, &k);
            else
                two_form(*t, p, s, chosen, g, &k);
            const double c = k * x / (s * s);
            const double sign = one_form_record ? -1.0 : 1.0;
            const double amp = std::hypot(g[0], g[1]) * c;
            if (!flag && t->id < print_below) {
                if (one_form_record)
                    std::printf(" triangle->id=%d, amplitude=%e. %e %e\n", t->id, amp, g[0], g[1]);
                else
                    std::printf(" triangle->id=%d, amplitude=%e\n", t->id, amp);
            }
            for (int i = 0; i < 3; ++i) {
                const int q = t->points[i]->id;
                wk.x[q] += sign * c * g[0] * angle[i];
                wk.y[q] += sign * c * g[1] * angle[i];
                wk.s[q] += amp * angle[i];
                wk.w[q] += angle[i];
            }
        }
        for (int i = 0; i < n_points; ++i)
            if (wk.w[i] != 0.0) {
                wk.x[i] /= wk.w[i];
                wk.y[i] /= wk.w[i];
                wk.s[i] /= wk.w[i];
            }
        for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
            if (t->domain_index != d->id || t->id < 0 || t->id >= n_base)
                continue;
            const bool zero = !takes_part(t) || t->id >= r.num_elements;
            const int* c = zero ? nullptr : r.element_nodes[t->id];
            if (flag) {
                std::fprintf(f, "%d", t->id);
                for (int i = 0; i < 3; ++i)
                    std::fprintf(f, " %e %e", zero ? 0.0 : wk.x[c[i]], zero ? 0.0 : wk.y[c[i]]);
            } else {
                std::fprintf(f, "%d", t->id);
                for (int i = 0; i < 3; ++i)
                    std::fprintf(f, " %e", zero ? 0.0 : wk.s[c[i]]);
            }
            std::fputs("\n", f);
        }
    }
}

}  // namespace planix::results

namespace {

void require(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh, const char* what)
{
    if (!sys || !mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(10, 4, "%s: the registry has no system or mesh", what);
}

}  // namespace

void fem2d_RgstSolution::register_one_form_field(short property, double amplitude, int flag)
{
    require(sys, mesh, "register_one_form_field");
    FILE* f = output();
    read_original_mesh();
    planix::results::write_triangle_fields(*this, f, true, property, amplitude, flag);
}

void fem2d_RgstSolution::register_two_form_field(short property, double amplitude, int flag)
{
    require(sys, mesh, "register_two_form_field");
    FILE* f = output();
    std::printf("n_triangles=%d\n", mesh->triangles->count);
    read_original_mesh();
    planix::results::write_triangle_fields(*this, f, false, property, amplitude, flag);
}

void fem2d_RgstSolution::register_one_form_field(short property, double amplitude, int flag, bool by_step_,
                                                 int step_, double value)
{
    std::fprintf(output(), "%d %e\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_one_form_field(property, amplitude, flag);
}

void fem2d_RgstSolution::register_two_form_field(short property, double amplitude, int flag, bool by_step_,
                                                 int step_, double value)
{
    std::fprintf(output(), "%d %e\n\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_two_form_field(property, amplitude, flag);
}

void fem2d_RgstSolution::register_mechanical_field_data_vtk(short, double)
{
    throw yException2D(10, 4, "register_mechanical_field_data_vtk: not available in this build");
}
