// Text field results per triangle (.sol): the one-form or two-form field
// at each triangle's three corners, angle-weighted means over the
// triangle's own domain, written domain by domain in the corner order of
// the mesh file's element table.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "detail/error_codes.h"
#include "detail/permeability_curve.h"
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
#include "results/registry_input.h"
#include "yException2D.h"

#include <cmath>
#include <vector>

using planix::results::require_system_and_mesh;

namespace {

// Borrowed pointers to one set of solution arrays. The record keeps two sets, the real one and the
// one being written, because a nonlinear material needs the real field in either case.
struct Arrays {
    const double* nodal;
    const double* edge;
    const double* source;
};

// Per-point accumulators indexed by point id: w sums the angles, x and y the weighted components,
// s the weighted amplitude. After normalise the last three hold means.
struct Working {
    std::vector<double> w, x, y, s;
    void clear()
    {
        // Zeroes the values but keeps the sizes, so the vectors are allocated once per record.
        for (auto* v : {&w, &x, &y, &s})
            std::fill(v->begin(), v->end(), 0.0);
    }
};

// Field vector g and the factors k of its components of one triangle.
void one_form(const fem2d_Triangle& t, const fem2d_Domain& d, short p, double s, const Arrays& a,
              const Arrays& real, double* g, double (&k)[2])
{
    t.one_form_field(g, 0.0, 0.0, a.nodal, a.edge, a.source);
    // These properties scale each component by its own material factor and the unit; the rest use
    // the unit alone.
    if (p == 0 || p == 1 || p == 2 || p == 5) {
        planix::results::material_factors(t, p, k);
        k[0] *= s;
        k[1] *= s;
    } else {
        k[0] = k[1] = s;
    }
    // Added to the raw field, so the source values pass through the same scaling by k as the field
    // itself.
    for (const fem_Source* src : d.sources)
        if (src && src->type() == 6) {
            g[0] += src->value(0);
            g[1] += src->value(1);
        }
    // Replaces the factors set above. The permeability is evaluated from the real arrays even when
    // the imaginary part is written, and one value serves both components.
    if (d.is_nonlinear() && d.material && d.material->BH_spline(0)) {
        double g0[2];
        t.one_form_field(g0, 0.0, 0.0, real.nodal, real.edge, real.source);
        // The curve is entered with the magnitude divided by the unit: g0 = (0.003, 0.004) and s =
        // 0.001 give 5.
        k[0] = k[1] =
            planix_detail::permeability_at(*d.material->BH_spline(0), std::hypot(g0[0], g0[1]) / s)
                .mu *
            s;
    }
}

// The two-form counterpart needs no source array and uses one factor for both components. A
// property outside 0 to 2 leaves it at 1, without the unit.
void two_form(const fem2d_Triangle& t, short p, double s, const Arrays& a, double* g,
              double (&k)[2])
{
    t.two_form_field(g, 0.0, 0.0, a.nodal, a.edge);
    k[0] = k[1] = (p >= 0 && p <= 2) ? planix::results::material_factor(t, p) * s : 1.0;
}

} // namespace

namespace {

// One record: the field of every triangle smoothed over its own domain.
class TriangleFieldRecord {
public:
    // Dereferences the registry's mesh in the initialisers, so the callers check system and mesh
    // first. The registry is held by reference and must outlive the record.
    TriangleFieldRecord(const fem2d_RgstSolution& r, bool one_form_record, short p, double x,
                        int flag)
        : r_(r), mesh_(*r.mesh), one_form_(one_form_record), p_(p), x_(x), flag_(flag),
          zeros_(mesh_.edges->count, 0.0)
    {
        // A mesh without edge sources gets an array of zeros, so the field evaluation is handed a
        // valid array either way.
        const auto or_zeros = [this](const double* a) { return a ? a : zeros_.data(); };
        real_ = {planix::results::nodal_array(mesh_, false, "triangle field"),
                 mesh_.edges->solution, or_zeros(mesh_.edges->source)};
        // Real values are the default; the imaginary set replaces them only for step 2 with
        // by_step set.
        chosen_ = real_;
        if (r.by_step && r.step == 2)
            chosen_ = {planix::results::nodal_array(mesh_, true, "triangle field"),
                       mesh_.edges->solution_imag, or_zeros(mesh_.edges->source_imag)};
        const std::size_t n = mesh_.points->count;
        wk_ = {std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
               std::vector<double>(n)};
    }

    // Domains are handled one after another with the same accumulators: clear, sum, divide, write.
    // Skipping the clear would mix neighbouring domains at their common points.
    void write(FILE* f)
    {
        for (const fem2d_Domain* d = mesh_.domains ? mesh_.domains->head : nullptr; d;
             d = d->next) {
            wk_.clear();
            accumulate(*d);
            normalise();
            write_domain(f, *d);
        }
    }

private:
    // Decides whether a triangle has a line under this domain at all.
    bool in_domain(const fem2d_Triangle& t, const fem2d_Domain& d) const
    {
        return t.domain_index == d.id && t.id >= 0 && t.id < mesh_.triangles->count;
    }
    // Decides whether a triangle contributes to the means. One that belongs to the domain but
    // takes no part is still written, with zeros.
    bool takes_part(const fem2d_Triangle& t, const fem2d_Domain& d) const
    {
        return !t.excluded && (p_ != 1 || d.is_conductor());
    }

    // Angle-weighted sums of the domain's triangles at their corner points.
    void accumulate(const fem2d_Domain& d)
    {
        const double s = mesh_.unit;
        const int print_below = one_form_ ? 15 : 10;
        // One-form components are written with reversed sign; the amplitude is not affected.
        const double sign = one_form_ ? -1.0 : 1.0;
        for (const fem2d_Triangle* t = mesh_.triangles->head; t; t = t->next) {
            if (!in_domain(*t, d) || !takes_part(*t, d))
                continue;
            double angle[3];
            t->get_angle(&angle[0], &angle[1], &angle[2]);
            double g[2], k[2];
            if (one_form_)
                one_form(*t, d, p_, s, chosen_, real_, g, k);
            else
                two_form(*t, p_, s, chosen_, g, k);
            // The factor k holds one power of the unit in the scaled cases, so dividing by s * s
            // leaves one inverse power: k = 2 * 0.001, x_ = 1 and s = 0.001 give 2000.
            const double c[2] = {k[0] * x_ / (s * s), k[1] * x_ / (s * s)};
            // Equal factors are pulled out of the root and keep their sign; different ones have to
            // scale the components before the root is taken.
            const double amp =
                c[0] == c[1] ? std::hypot(g[0], g[1]) * c[0] : std::hypot(c[0] * g[0], c[1] * g[1]);
            // Console trace for the lowest ids, printed only when amplitudes are written.
            if (!flag_ && t->id < print_below) {
                if (one_form_)
                    std::printf(" triangle->id=%d, amplitude=%e. %e %e\n", t->id, amp, g[0], g[1]);
                else
                    std::printf(" triangle->id=%d, amplitude=%e\n", t->id, amp);
            }
            for (int i = 0; i < 3; ++i) {
                const int q = t->points[i]->id;
                wk_.x[q] += sign * c[0] * g[0] * angle[i];
                wk_.y[q] += sign * c[1] * g[1] * angle[i];
                wk_.s[q] += amp * angle[i];
                wk_.w[q] += angle[i];
            }
        }
    }

    // Turns the sums into means. A weight of 0 marks a point outside the current domain, which is
    // left at zero.
    void normalise()
    {
        for (std::size_t i = 0; i < wk_.w.size(); ++i)
            if (wk_.w[i] != 0.0) {
                wk_.x[i] /= wk_.w[i];
                wk_.y[i] /= wk_.w[i];
                wk_.s[i] /= wk_.w[i];
            }
    }

    // One line per triangle of the domain, corners in the mesh file's order.
    void write_domain(FILE* f, const fem2d_Domain& d) const
    {
        for (const fem2d_Triangle* t = mesh_.triangles->head; t; t = t->next) {
            if (!in_domain(*t, d))
                continue;
            // An id beyond the element table also yields a zero row, since its corners cannot be
            // looked up.
            const bool zero = !takes_part(*t, d) || t->id >= r_.num_elements;
            // Stays null for a zero row; the conditionals below never index it in that case.
            const int* c = zero ? nullptr : r_.element_nodes[t->id];
            std::fprintf(f, "%d", t->id);
            for (int i = 0; i < 3; ++i) {
                // A nonzero flag writes six numbers per triangle, an x and y pair for each corner;
                // flag 0 writes three amplitudes.
                if (flag_)
                    std::fprintf(f, " %e %e", zero ? 0.0 : wk_.x[c[i]], zero ? 0.0 : wk_.y[c[i]]);
                else
                    std::fprintf(f, " %e", zero ? 0.0 : wk_.s[c[i]]);
            }
            std::fputs("\n", f);
        }
    }

    const fem2d_RgstSolution& r_;
    const Fem2d_Mesh& mesh_;
    bool one_form_;
    short p_;
    double x_;
    int flag_;
    // real_ and chosen_ may point into this buffer, so it must not be resized after construction,
    // and a copied record would still point to the buffer of its source.
    std::vector<double> zeros_;
    Arrays real_{}, chosen_{};
    Working wk_;
};

} // namespace

// The element table is read before the record is written, because write_domain looks up its
// corners and num_elements there.
void fem2d_RgstSolution::register_one_form_field(short property, double amplitude, int flag)
{
    require_system_and_mesh(sys, mesh, "register_one_form_field");
    FILE* f = output();
    read_original_mesh();
    TriangleFieldRecord(*this, true, property, amplitude, flag).write(f);
}

void fem2d_RgstSolution::register_two_form_field(short property, double amplitude, int flag)
{
    require_system_and_mesh(sys, mesh, "register_two_form_field");
    FILE* f = output();
    std::printf("n_triangles=%d\n", mesh->triangles->count);
    read_original_mesh();
    TriangleFieldRecord(*this, false, property, amplitude, flag).write(f);
}

// Stores step and by_step before delegating, as the record's constructor reads them to choose the
// arrays.
void fem2d_RgstSolution::register_one_form_field(short property, double amplitude, int flag,
                                                 bool by_step_, int step_, double value)
{
    std::fprintf(output(), "%d %e\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_one_form_field(property, amplitude, flag);
}

void fem2d_RgstSolution::register_two_form_field(short property, double amplitude, int flag,
                                                 bool by_step_, int step_, double value)
{
    // Unlike the one-form overload, this step line is followed by an empty line.
    std::fprintf(output(), "%d %e\n\n", step_, value);
    step = step_;
    by_step = by_step_;
    register_two_form_field(property, amplitude, flag);
}
