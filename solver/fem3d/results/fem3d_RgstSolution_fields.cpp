// Element field text files: per element the values at its four input-mesh
// points, from the nodal solution or from the per-domain corner averages of
// the one- and two-form fields.
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "ISolverProgress.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/saturation_curve.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

namespace vd = voluna::detail;

constexpr int kPermanentMagnet = 6;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;

// b(h) / h of the material's first B-H curve, so that the factor times H
// is B; `linear` where the curve is missing or h is 0.
double secant_permeability(const fem_Material& m, double h, double linear)
{
    // Guards the division: without a first curve, or at zero field, the caller's constant is used.
    // Otherwise h = 200 with b = 0.5 on the curve gives 0.0025.
    if (m.bh_splines.empty() || m.bh_splines[0] == nullptr || h <= 0.0)
        return linear;
    double b = 0.0, slope = 0.0;
    vd::curve_flux_density(*m.bh_splines[0], h, &b, &slope);
    return b / h;
}

bool in_domain(const fem3d_Element& e, const fem3d_Domain* domain)
{
    // A null domain accepts the elements of every domain. Accumulation and output both go through
    // this test, so an element is written with averages it helped to form.
    return e.active && !e.excluded && (domain == nullptr || e.domain == domain);
}

// Divides the averaged values by their weights where a weight is set.
void normalise(double* values, const double* weights, int n)
{
    // A zero weight is left undivided, which keeps points outside the domain at 0 instead of NaN.
    for (int i = 0; values && weights && i < n; ++i)
        if (weights[i] != 0.0)
            values[i] /= weights[i];
}

} // namespace

void fem3d_RgstSolution::register_one_form_field(short material_code, double coefficient,
                                                 int vector_flag)
{
    register_form_field(false, material_code, coefficient, vector_flag);
}

void fem3d_RgstSolution::register_one_form_field(short material_code, double coefficient,
                                                 int vector_flag, int step, double step_value)
{
    register_form_step(false, material_code, coefficient, vector_flag, step, step_value);
}

void fem3d_RgstSolution::register_two_form_field(short material_code, double coefficient,
                                                 int vector_flag)
{
    register_form_field(true, material_code, coefficient, vector_flag);
}

void fem3d_RgstSolution::register_two_form_field(short material_code, double coefficient,
                                                 int vector_flag, int step, double step_value)
{
    register_form_step(true, material_code, coefficient, vector_flag, step, step_value);
}

void fem3d_RgstSolution::register_form_step(bool two_form, short material_code, double coefficient,
                                            int vector_flag, int step, double step_value)
{
    // The file is checked here as well as in register_form_field because the step line is printed
    // first. current_step has to be set before the call, which reads it to choose between the real
    // and imaginary arrays.
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "element field file %s: not open", file_name.c_str());
    std::fprintf(file, "%d %e\n", step, step_value);
    current_step = step;
    register_form_field(two_form, material_code, coefficient, vector_flag);
}

// Adds one element's share to running sums that normalise later divides. Values 2 and 4 meeting at
// a point with angles 1 and 3 leave 14 over a weight of 4, an average of 3.5. The arrays for the
// chosen form must already be allocated and reach the highest vertex id.
void fem3d_RgstSolution::add_field_to_corners(fem3d_Element& el, const double* value,
                                              bool vector_form)
{
    double angle[8];
    if (el.kind == 0 && el.tetra)
        el.tetra->get_solid_angle2(&angle[0], &angle[1], &angle[2], &angle[3]);
    else
        vd::solid_corner_angles(el, angle);
    // The scalar form averages magnitudes, so opposite fields do not cancel: (1,0,0) and (-1,0,0)
    // with equal angles give 1 here and a zero vector in the other form.
    const double magnitude =
        std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2]);
    for (int i = 0; i < el.n_vertices; ++i) {
        const int p = el.vertices[i]->id;
        if (vector_form) {
            vector_x[p] += value[0] * angle[i];
            vector_y[p] += value[1] * angle[i];
            vector_z[p] += value[2] * angle[i];
        } else {
            nodal_values[p] += magnitude * angle[i];
        }
        weights[p] += angle[i];
    }
}

// Per domain: the element field F at the reference point, scaled by the
// material factor c (the constant of the code; its reciprocal for the two
// form; the secant permeability of the first B-H curve in nonlinear
// domains of the one form), the coefficient and 1 / s (1 / s^2 for the
// curl), averaged over the corners with the solid angles as weights.
void fem3d_RgstSolution::register_form_field(bool two_form, short material_code, double coefficient,
                                             int vector_flag)
{
    if (file == nullptr || sys == nullptr || mesh == nullptr || mesh->points == nullptr ||
        mesh->elements == nullptr || mesh->edges == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "element field file %s: not open or no mesh", file_name.c_str());
    if (sys->progress)
        sys->progress->setMessage("Registering field ...");
    if (two_form)
        mesh->sys = sys;
    // The table must exist before read_original_mesh is given it; the output methods later take
    // each element's four points from it.
    allocate_element();
    mesh->read_original_mesh(element_points);
    const bool vector_form = vector_flag != 0;
    // Sized by the span of point ids, not the number of points, because the arrays are indexed by
    // id.
    const int n = vd::point_id_span(*mesh) + 1;
    // Drops arrays left by an earlier call that ended in an exception and nulls all five, so that
    // the form not chosen stays null and the loops below pass over it.
    free_arrays();
    if (vector_form) {
        vector_x = new double[n]();
        vector_y = new double[n]();
        vector_z = new double[n]();
    } else {
        nodal_values = new double[n]();
    }
    weights = new double[n]();
    const int type = sys->problem_type;
    // Step 2 stands for the imaginary part in the types listed, so the second solution arrays are
    // read. Types 3, 5, 7 and 13 are also the ones that get a complex .korres header.
    const bool imaginary = current_step == 2 && (type == 3 || type == 5 || type == 7 ||
                                                 type == 13 || (two_form && type == 18));
    const double* nodal = imaginary ? mesh->points->solution2 : mesh->points->solution;
    const double* edge = imaginary ? mesh->edges->solution2 : mesh->edges->solution;
    const double* facet =
        mesh->facets ? (imaginary ? mesh->facets->value1 : mesh->facets->value0) : nullptr;
    const double s = mesh->scaling_factor;
    // With s = 0.001 the one form is multiplied by 1000 and the two form by 1000000. The scaling
    // factor must not be 0.
    const double scale = two_form ? 1.0 / (s * s) : 1.0 / s;
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        // Sums start afresh in each domain, weights included. A point on the border of two domains
        // therefore gets one average per domain, and a jump in the field across the border
        // survives in the file.
        for (double* a : {nodal_values, vector_x, vector_y, vector_z, weights})
            if (a)
                std::fill(a, a + n, 0.0);
        fem_Material* m = d->material;
        double c = 1.0;
        // Without a material, or with a code outside 0 to 2, the constant stays 1.
        if (material_code >= 0 && material_code <= 2 && m) {
            c = m->get_material(material_code);
            // A zero constant gives factor 0 rather than a division by zero.
            if (two_form)
                c = c != 0.0 ? 1.0 / c : 0.0;
            // The curves have to be built before the element loop, where secant_permeability reads
            // the first one.
            if (material_code == kPermeability && d->is_nonlinear() && m->bh_splines.size() < 2)
                m->build_spline_BH_interpolation_function(two_form ? 1 : 0);
        }
        const bool conducting = d->is_conductor() && d->is_eddycurrent();
        // Skipping here also skips the output call, so a non-conducting domain leaves no lines in
        // the file.
        if (material_code == kConductivity && !conducting)
            continue;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            if (!in_domain(*el, d))
                continue;
            double f[3];
            double factor = c;
            if (two_form) {
                if (el->kind == 0 && el->tetra)
                    el->tetra->two_form_field(f, 0.0, 0.0, 0.0, edge, nullptr, facet);
                else
                    vd::solid_curl_field(*el, vd::reference_centre(el->kind), edge, f);
            } else {
                if (el->kind == 0 && el->tetra)
                    el->tetra->one_form_field(f, 0.0, 0.0, 0.0, nodal, nullptr, edge);
                else
                    vd::solid_one_form_field(*el, vd::reference_centre(el->kind), nodal, edge, f);
                // The magnitude is taken before the magnet's part is added, so the curve is read
                // at the element's own field. Dividing by s removes the mesh scaling: own = 0.2
                // with s = 0.001 looks up h = 200.
                const double own = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
                for (const fem_Source* src : d->sources)
                    if (src && src->type() == kPermanentMagnet)
                        for (int k = 0; k < 3; ++k)
                            f[k] += src->value(k);
                // Only factor changes; c must keep the domain's constant as the fallback for the
                // next element.
                if (d->is_nonlinear() && m)
                    factor = secant_permeability(*m, own / s, c);
            }
            const double value[3] = {f[0] * factor * coefficient * scale,
                                     f[1] * factor * coefficient * scale,
                                     f[2] * factor * coefficient * scale};
            const double amplitude =
                std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2]);
            if (!two_form && el->id < 5)
                std::printf(" tetra->id=%d, amplitude=%e. %e %e %e\n", el->id, amplitude, f[0],
                            f[1], f[2]);
            else if (two_form && el->id < 15)
                std::printf(" tetra->id=%d, amplitude=%e, mtrl_code=%d, mtrl_cnst=%e coeff=%e\n",
                            el->id, amplitude, material_code, factor, coefficient);
            add_field_to_corners(*el, value, vector_form);
        }
        if (vector_form)
            register_vector_field(d);
        else
            register_scalar_field(d);
    }
    free_arrays();
}

void fem3d_RgstSolution::register_scalar_field(fem3d_Domain* domain)
{
    if (file == nullptr || mesh == nullptr || element_points == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "element field file %s: not open or no element points",
                           file_name.c_str());
    const int n = mesh->points->count;
    // Divides in place, so the sums may go through this method once only; a second call without
    // new accumulation would divide again.
    normalise(nodal_values, weights, n);
    const auto at = [&](int p) { return p >= 0 && p < n && nodal_values ? nodal_values[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        // element_points has element_rows_ rows indexed by element id, so an id outside that range
        // has no row to read.
        if (!in_domain(*e, domain) || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d %e %e %e %e\n", e->id, at(q[0]), at(q[1]), at(q[2]), at(q[3]));
    }
}

void fem3d_RgstSolution::register_vector_field(fem3d_Domain* domain)
{
    if (file == nullptr || mesh == nullptr || element_points == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "element field file %s: not open or no element points",
                           file_name.c_str());
    const int n = mesh->points->count;
    // The three components share one weight array, which normalise leaves unchanged. A line is the
    // id followed by twelve numbers, x y z for each of four points.
    for (double* a : {vector_x, vector_y, vector_z})
        normalise(a, weights, n);
    const auto at = [&](const double* a, int p) { return p >= 0 && p < n && a ? a[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        if (!in_domain(*e, domain) || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d", e->id);
        for (int k = 0; k < 4; ++k)
            std::fprintf(file, " %e %e %e", at(vector_x, q[k]), at(vector_y, q[k]),
                         at(vector_z, q[k]));
        std::fputs("\n", file);
    }
}

// Needs no averaging, since the potential is already stored per point. Unlike the form fields,
// which leave the file open for further steps, this method closes it, and with that reports a
// failed write.
void fem3d_RgstSolution::register_scalar_potential()
{
    if (file == nullptr || mesh == nullptr || mesh->points == nullptr || mesh->elements == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "element field file %s: not open or no mesh", file_name.c_str());
    if (sys && sys->progress)
        sys->progress->setMessage("Registering field ...");
    allocate_element();
    mesh->read_original_mesh(element_points);
    const int n = mesh->points->count;
    const double* nodal = mesh->points->solution;
    const auto at = [&](int p) { return p >= 0 && p < n && nodal ? nodal[p] : 0.0; };
    for (const fem3d_Element* e = mesh->elements->head; e; e = e->next) {
        if (!e->active || e->id < 0 || e->id >= element_rows_)
            continue;
        const int* q = element_points[e->id];
        std::fprintf(file, "%d %e %e %e %e\n", e->id, at(q[0]), at(q[1]), at(q[2]), at(q[3]));
    }
    close_field_file();
}
