// Element error indicators. One form (nodal potential x and edge part y of
// E or H): the element energy against the energy of the facet fluxes q_i =
// area_i n_i . (c_nb e_nb + c e) / 2 in the facet (two-form) space; two
// form (edge values a and facet values f of B or J): against the edge
// circulations of the facets' mean intensities (b_nb / c_nb + b / c) / 2 in
// the edge (one-form) space. Coefficients carry the length scale s, so
// with SI values the rebuilt fluxes and circulations are SI as well.
#include "fem3d_ErrorEstimation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "mesh/detail/id_rows.h"
#include "postprocessing/detail/element_forms.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using voluna::detail::any_nonzero;
using voluna::detail::form;
using voluna::detail::PhaseArrays;
using voluna::detail::text_or_empty;

// Rows of the workspace matrix and length of the local vectors; allocation and release both use it
// and must agree.
constexpr int kRowsErrorEstimation = 20;
constexpr short kConductivityErrorEstimation = 1;
constexpr short kPermeabilityErrorEstimation = 2;
// The edges of each facet of a tetrahedron, in local numbering.
constexpr int kFacetEdges[4][3] = {{0, 1, 3}, {0, 2, 4}, {1, 2, 5}, {3, 4, 5}};
constexpr double kCentre = 0.25; // the centroid's local coordinates

// Decides two things in estimate: whether one-form losses get the factor omega^2, and whether step
// 2 stands for the imaginary part.
bool harmonic(const Fem3d_Sys& sys)
{
    return sys.problem_type == 3 || sys.problem_type == 7;
}

// The elements an estimate takes: not excluded and, for the conductivity,
// conductors of eddy-current domains.
bool selected(const fem3d_Element& el, short k)
{
    // Both element loops of estimate use this test, so a row is written exactly for the elements
    // that were computed.
    if (el.excluded)
        return false;
    if (k == kConductivityErrorEstimation)
        return el.domain && el.domain->is_conductor() && el.domain->is_eddycurrent();
    return true;
}

// The material value of kind k times the length scale; 1 above kind 2.
double coefficient(const fem3d_Element& el, short k, double s)
{
    if (k > kPermeabilityErrorEstimation)
        return 1.0;
    fem_Material* m = el.domain ? el.domain->material : nullptr;
    // An element without a material gets 0. The one-form flux merely loses that term, but the
    // two-form mean divides by the coefficient and has to test for 0 first.
    return m ? m->get_material(k) * s : 0.0;
}

// The field and coefficient an element's facet i averages with.
struct Neighbour {
    double field[3];
    double c;
};

// field_of evaluates the field in the neighbour's tetrahedron, so one routine serves both forms.
// The coefficient that comes back already includes the length scale.
template <class Field>
Neighbour neighbour_across(const fem3d_Element& el, int i, const double own[3], double c, short k,
                           double s, Field field_of)
{
    const fem3d_Element* nb = el.neighbor_element(i);
    // On the outer boundary, or beside an element that cannot be evaluated, the element's own
    // values are returned. The mean of two equal values is the value itself, so such a facet adds
    // no jump.
    if (nb == nullptr || nb->excluded || nb->kind != 0 || nb->tetra == nullptr)
        return {{own[0], own[1], own[2]}, c};
    // A nonlinear neighbour has no single coefficient. The zero field adds nothing to the mean,
    // and the coefficient 1 keeps the two-form quotient defined.
    if (nb->domain && nb->domain->is_nonlinear())
        return {{0.0, 0.0, 0.0}, 1.0};
    Neighbour n{{0.0, 0.0, 0.0}, coefficient(*nb, k, s)};
    field_of(*nb->tetra, n.field);
    return n;
}

// The facet's boundary-record value, replaced by a non-zero facet array entry.
double facet_value(const fem3d_Facet& f, const double* facet_array)
{
    const double v = facet_array ? facet_array[f.id] : 0.0;
    // A zero in the array counts as not set, so it cannot override a boundary value: array 0 and
    // link 3 give 3, array 2 and link 3 give 2.
    if (v != 0.0)
        return v;
    return f.links ? f.links->value : 0.0;
}

// The zero defaults are the result for nonlinear elements, for which neither method builds its
// matrices.
struct ElementResult {
    double energy = 0.0;
    double difference = 0.0;
};

// Computes the element's energy from its own unknowns, then a second energy from facet fluxes
// averaged with the neighbours; their difference is the indicator. Where the field is uniform and
// the material the same on both sides, the two agree.
ElementResult one_form_element(fem3d_Element& el, short k, Fem3d_Sys& sys, double s, double** m,
                               const PhaseArrays& a)
{
    fem3d_Tetra& t = voluna::detail::tetrahedron_of(el, "the one-form error estimate");
    const double c = coefficient(el, k, s);
    double e[3];
    // The field at the centroid stands for the whole element in the flux averages.
    t.one_form_field(e, kCentre, kCentre, kCentre, a.nodal, a.nodal_edge, a.edge);
    const bool linear = !(el.domain && el.domain->is_nonlinear());
    ElementResult r;
    double x[kRowsErrorEstimation] = {}, y[kRowsErrorEstimation] = {};
    fem3d_elementary_matrix energy_matrix(k, &el, k > kPermeabilityErrorEstimation ? 1.0 : 0.0, m,
                                          s, 1);
    voluna::detail::attach_tables(energy_matrix, el, sys);
    if (linear) {
        // The weights 1 and 0 take the arrays as they are; for the imaginary part estimate has
        // already swapped the arrays.
        const int nb = voluna::detail::gather_nodal(el, a, 1.0, 0.0, x);
        voluna::detail::gather_edges(el, a, 1.0, 0.0,
                                     sys.problem_type != 3 && sys.problem_type != 4, y);
        // Has to be evaluated before the rebuilt matrix further down, which is assembled in the
        // same workspace m.
        r.energy = 0.5 * voluna::detail::one_form_quadratic(energy_matrix, m, x, nb, y, el.n_edges);
    }
    double q[4];
    for (int i = 0; i < 4; ++i) {
        const Neighbour n = neighbour_across(el, i, e, c, k, s, [&](fem3d_Tetra& nt, double* out) {
            nt.one_form_field(out, kCentre, kCentre, kCentre, a.nodal, a.nodal_edge, a.edge);
        });
        fem3d_Facet& f = *el.facets[i];
        double flux = 0.0;
        // The normal component of the mean flux density: 2 on the neighbour's side and 4 on this
        // side give 3, which is then multiplied by the facet's area.
        for (int d = 0; d < 3; ++d)
            flux += f.normal(d) * 0.5 * (n.c * n.field[d] + c * e[d]);
        q[i] = f.area() * flux;
    }
    if (linear) {
        fem3d_elementary_matrix rebuilt(k, &el, k > kPermeabilityErrorEstimation ? 1.0 : 0.0, m, s,
                                        2);
        voluna::detail::attach_tables(rebuilt, el, sys);
        rebuilt.two_form_mass_matrix();
        // The sign is kept: a rebuilt energy larger than the element's own makes the difference
        // negative.
        r.difference = r.energy - 0.5 * form(m, q, 4, q, 4);
    }
    return r;
}

// The counterpart for B or J: fluxes are turned into intensities by division, averaged over each
// facet and integrated along the edges. The energy rebuilt from these circulations is compared
// with the element's own.
ElementResult two_form_element(fem3d_Element& el, short k, Fem3d_Sys& sys, double s, double** m,
                               const PhaseArrays& a)
{
    fem3d_Tetra& t = voluna::detail::tetrahedron_of(el, "the two-form error estimate");
    // two_form_field takes a pointer without const, which is the only reason for the cast.
    double** pairs = const_cast<double**>(a.pair);
    double c = coefficient(el, k, s);
    double b[3];
    t.two_form_field(b, kCentre, kCentre, kCentre, a.edge, pairs, a.facet);
    const bool linear = !(el.domain && el.domain->is_nonlinear());
    ElementResult r;
    if (linear) {
        double y[kRowsErrorEstimation] = {}, f[4];
        voluna::detail::gather_edges(el, a, 1.0, 0.0, false, y);
        const int na = el.n_edges + voluna::detail::gather_facet_pairs(el, a, 1.0, 0.0, y);
        for (int i = 0; i < 4; ++i)
            f[i] = facet_value(*el.facets[i], a.facet);
        fem3d_elementary_matrix em(k, &el, k > kPermeabilityErrorEstimation ? 1.0 : 0.0, m, s, 2);
        voluna::detail::attach_tables(em, el, sys);
        em.one_form_stiffness_matrix();
        double p = form(m, y, na, y, na);
        // Without facet values the mixed and facet terms vanish, so their matrices need not be
        // built.
        if (any_nonzero(f, 4)) {
            em.one_form_curl_two_form_matrix();
            p += 2.0 * form(m, y, na, f, 4);
            em.two_form_mass_matrix();
            p += form(m, f, 4, f, 4);
        }
        r.energy = 0.5 * p;
    }
    double g[6] = {};
    for (int i = 0; i < 4; ++i) {
        Neighbour n = neighbour_across(el, i, b, c, k, s, [&](fem3d_Tetra& nt, double* out) {
            nt.two_form_field(out, kCentre, kCentre, kCentre, a.edge, pairs, a.facet);
        });
        // A neighbour without a coefficient would mean a division by zero; the element's own field
        // and coefficient take its place, as on the boundary.
        if (n.c == 0.0)
            n = {{b[0], b[1], b[2]}, c};
        if (c == 0.0)
            continue; // a coefficient-free element has no intensity
        double h[3];
        for (int d = 0; d < 3; ++d)
            h[d] = 0.5 * (n.field[d] / n.c + b[d] / c);
        // Every edge lies on two of the four facets, edge 0 on facets 0 and 1 for example, so the
        // weight 0.5 makes g[j] the mean of two circulations: 2 from one facet and 4 from the
        // other give 3.
        for (int j : kFacetEdges[i]) {
            const fem3d_Edge& edge = *el.edges[j];
            const fem3d_Point& p0 = *edge.p[0];
            const fem3d_Point& p1 = *edge.p[1];
            // The circulation runs from p[0] to p[1], so its sign depends on the order of the
            // edge's end points.
            g[j] += 0.5 * ((p1.x - p0.x) * h[0] + (p1.y - p0.y) * h[1] + (p1.z - p0.z) * h[2]);
        }
    }
    if (linear) {
        fem3d_elementary_matrix rebuilt(k, &el, k > kPermeabilityErrorEstimation ? 1.0 : 0.0, m, s,
                                        1);
        voluna::detail::attach_tables(rebuilt, el, sys);
        rebuilt.one_form_mass_matrix();
        // m now holds the one-form mass matrix; r.energy was completed before it was overwritten.
        r.difference = r.energy - 0.5 * form(m, g, 6, g, 6);
    }
    return r;
}

} // namespace

fem3d_ErrorEstimation::fem3d_ErrorEstimation(const char* base_name_, int type_)
    : fem3d_ErrorEstimation(base_name_, type_, 1)
{
}

fem3d_ErrorEstimation::fem3d_ErrorEstimation(const char* base_name_, int type_, int time_steps_)
    : type(type_), time_steps(time_steps_), base_name(base_name_)
{
    elm_mtx_allocation();
}

fem3d_ErrorEstimation::~fem3d_ErrorEstimation()
{
    elm_mtx_delete();
    if (file)
        std::fclose(file);
}

void fem3d_ErrorEstimation::elm_mtx_allocation()
{
    // Releasing first lets the method be called again without losing the earlier rows.
    elm_mtx_delete();
    elm_mtx = voluna::detail::new_rows(kRowsErrorEstimation);
}

void fem3d_ErrorEstimation::elm_mtx_delete()
{
    // The row count must be the one used in elm_mtx_allocation.
    voluna::detail::delete_rows(elm_mtx, kRowsErrorEstimation);
}

void fem3d_ErrorEstimation::error_file_name()
{
    // The energy file's suffix with "_error".
    const char* energy = voluna::detail::form_energy_suffix(type);
    // An empty suffix stays empty instead of becoming a bare "_error", so the name is then just
    // the base name and ".sol".
    const std::string suffix = *energy ? std::string(energy) + "_error" : std::string();
    std::printf(" type = %s\n", suffix.c_str());
    file_name = std::string(text_or_empty(base_name)) + suffix + ".sol";
}

void fem3d_ErrorEstimation::open_error_file()
{
    // The name must be built first: opening uses it, and so does the message if the header finds
    // no file.
    error_file_name();
    file = voluna::detail::open_result_file(file, file_name, "error");
    write_header();
}

void fem3d_ErrorEstimation::write_header()
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the error file %s is not open", file_name.c_str());
    // The type chooses the kind of solution and the quantity named in the header; a type outside
    // the three groups gets only the TimeSteps line.
    const char* name = text_or_empty(base_name);
    if (type == 0)
        std::fprintf(file, "NodalSolution\nPrbFile %s\nQuantities 1 VectorPotential\n", name);
    else if (type == 1 || type == 5 || type == 7)
        std::fprintf(file, "ElementSolution\nPrbFile %s\nQuantities 1 OneFormEnergyError\n", name);
    else if (type == 2 || type == 6 || type == 8)
        std::fprintf(file, "ElementSolution\nPrbFile %s\nQuantities 1 TwoFormEnergyError\n", name);
    std::fprintf(file, "TimeSteps %d\n", time_steps);
}

void fem3d_ErrorEstimation::close_error_file()
{
    voluna::detail::close_result_file(file, file_name, "error");
}

bool fem3d_ErrorEstimation::open_error_file_to_read()
{
    error_file_name();
    // Tests only whether the file can be read: the handle is closed at once, and what remains for
    // the caller is file_name.
    FILE* f = std::fopen(file_name.c_str(), "r");
    if (f)
        std::fclose(f);
    file = nullptr;
    return f != nullptr;
}

void fem3d_ErrorEstimation::one_form_element_error_estimation(short k)
{
    estimate(k, false);
}

void fem3d_ErrorEstimation::one_form_element_error_estimation(short k, int step_, double value)
{
    // Must be set before estimate runs, which reads step to choose between real and imaginary
    // part.
    step = step_;
    // The step line has to precede the element rows. A missing file is passed over here because
    // estimate reports it with an exception.
    if (file)
        std::fprintf(file, "%d %e\n", step, value);
    estimate(k, false);
}

void fem3d_ErrorEstimation::two_form_element_error_estimation(short k)
{
    estimate(k, true);
}

void fem3d_ErrorEstimation::two_form_element_error_estimation(short k, int step_, double value)
{
    // As in the one-form variant, the step is stored and its line written before the element rows
    // follow.
    step = step_;
    if (file)
        std::fprintf(file, "%d %e\n", step, value);
    estimate(k, true);
}

// Works in two passes over the elements, because each indicator is relative to the total energy,
// which is known only after the first. The domain totals are printed at the end.
void fem3d_ErrorEstimation::estimate(short k, bool two_form)
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "the error file %s is not open", file_name.c_str());
    voluna::detail::require_tables(*sys, two_form ? "two-form error estimate"
                                                  : "one-form error estimate");
    sys->tetra_table->set_integration(0);
    sys->tetra_table->set_integration(1);
    const int span = voluna::detail::element_id_span(*mesh);
    // Indexed by element id; entries of elements that are not selected stay 0 and are never
    // written out.
    std::vector<double> element_energy(span + 1), element_difference(span + 1);
    // Only one-form losses of a harmonic solve carry omega; in the other cases it is 1 and the
    // scalings below change nothing.
    const double omega = !two_form && k == kConductivityErrorEstimation && harmonic(*sys)
                             ? 2.0 * M_PI * sys->frequency
                             : 1.0;
    // energy and aux_value collect each domain's energy and difference, so both must start from 0.
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        d->energy = 0.0;
        d->aux_value = 0.0;
        const bool wants_curve = two_form || k == kPermeabilityErrorEstimation;
        if (wants_curve && d->is_nonlinear() && d->material && d->material->bh_splines.size() < 2)
            d->material->build_spline_BH_interpolation_function(two_form ? 1 : 0);
    }
    PhaseArrays a = voluna::detail::phase_arrays(nullptr, *mesh);
    // In a harmonic solve step 2 is the imaginary part, so the element methods can keep using the
    // weights 1 and 0.
    if (harmonic(*sys) && step == 2)
        a = voluna::detail::imaginary_part(a);
    const double s = mesh->scaling_factor;
    double total = 0.0;
    int counted = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!selected(*el, k))
            continue;
        ++counted;
        const ElementResult r = two_form ? two_form_element(*el, k, *sys, s, elm_mtx, a)
                                         : one_form_element(*el, k, *sys, s, elm_mtx, a);
        element_energy[el->id] = r.energy;
        element_difference[el->id] = r.difference;
        // Nonlinear elements add 0, so the total and the indicators refer to the linear part of
        // the model.
        total += r.energy;
        if (el->domain) {
            el->domain->energy += r.energy;
            el->domain->aux_value += r.difference;
        }
    }
    if (total == 0.0)
        std::printf("Warning: the total energy is zero; the error indicators are set to 0\n");
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!selected(*el, k))
            continue;
        // A difference of 0.02 in a total of 4 gives 0.005. Both lack omega^2, which would cancel
        // in the quotient anyway. A zero total gives 0 instead of a division by zero.
        const double v = total != 0.0 ? element_difference[el->id] / total : 0.0;
        std::fprintf(file, "%d %e %e %e %e\n", el->id, v, v, v, v);
    }
    std::printf(" number of elements integrated = %d\n", counted);
    const char* line = k == kConductivityErrorEstimation
                           ? "  %d %s %s: losses= %e W, diff_losses= %e W. %5.2f percent \n"
                       : two_form ? "  %d %s %s: energy= %e J, diff_energy= %e J. %5.2f percent\n"
                                  : "  %d %s %s: energy= %e J, diff_energy= %e J. %5.2f percent \n";
    double differences = 0.0;
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        // Energy and difference are scaled alike, so the percentage is unaffected and only the
        // printed values in W change.
        if (!two_form) {
            d->energy *= omega * omega;
            d->aux_value *= omega * omega;
        }
        // The differences are signed, so an excess in one domain can cancel a deficit in another
        // in the overall figure.
        differences += d->aux_value;
        const double percent = d->energy != 0.0 ? 100.0 * d->aux_value / d->energy : 0.0;
        std::printf(line, d->id, text_or_empty(d->name()),
                    d->material ? text_or_empty(d->material->get_name()) : "", d->energy,
                    d->aux_value, percent);
    }
    // The total gets the same factor as the summed differences above; otherwise the final
    // percentage would be wrong by omega^2.
    const double energy = two_form ? total : total * omega * omega;
    const double percent = energy != 0.0 ? 100.0 * differences / energy : 0.0;
    if (k == kConductivityErrorEstimation)
        std::printf(" losses = %e W. Error = %5.2f percent\n", energy, percent);
    else
        std::printf(" energy = %e J. Error = %5.2f percent\n", energy, percent);
}
