// The loss quantities of the wrapper's post-processing: the core loss of
// the core-loss domains by four methods and the ohmic loss of conductors.
// Flux densities are taken at each element's centre in tesla (two-form
// values divided by L squared); an element's loss density (W/m^3) stays in
// its value slot, and a total integrates it over V * L^3.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Solution.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "assembly/detail/source_phasors.h"
#include "detail/error_codes.h"
#include "driver/detail/wrapper_fields.h"
#include "mesh/detail/id_rows.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/eddy_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using voluna::detail::PointMeans;

constexpr double kPi = std::numbers::pi;
constexpr double kDefaultFrequency = 50.0; // Hz, for a problem without one
constexpr short kConductivity = 1;
constexpr short kDensity = 3;
constexpr int kTransient = 4;
// Midpoint rule of the Steinmetz time-domain integral over [0, pi/2].
constexpr int kSteinmetzSteps = 100;
constexpr int kUnsupportedTypeType = 31;
constexpr int kUnsupportedTypeCode = 1053009;
constexpr int kNoLossCurveType = 31;
constexpr int kNoLossCurveCode = 1053011;
constexpr double kSteinmetzStep = 0.015707963267948967; // pi / 200
constexpr double kExcessDivisor = 8.763363;             // of the excess term in time
constexpr double kSmallPeak = 1e-12; // T: below it the Steinmetz rate form gives 0

// What a core-loss method sees of one element.
struct CoreLossPoint {
    double bm = 0.0; // |B| (T)
    double bm_complex =
        0.0;           // sqrt(|B re|^2 + |B im|^2) when the solution has imaginary values, else bm
    double rate = 0.0; // |B - B previous| / dt (T/s), transient only
    double peak = 0.0; // the element's peak flux density (T)
    double g = 0.0;    // cos(asin(bm / peak)), transient only
    double f = 0.0;    // the system frequency (Hz)
};

double norm(const double* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void check_core_loss_problem(const Fem3d_Sys& sys)
{
    if (sys.problem_type < 2 || sys.problem_type > 4)
        throw yException3D(kUnsupportedTypeType, kUnsupportedTypeCode,
                           "Not supported postprocessing type!");
}

const double* checked_coefficients(const double* coefficients, const char* method)
{
    if (coefficients == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "the core loss by %s needs the coefficients \"Coe_Coreloss\"", method);
    return coefficients;
}

// Total (mode 0: the record's first value, kept when it has one) or nodal
// (mode 1: one zeroed value per point) record.
void shape_loss_record(KOR::FieldQuantityValue& record, int mode, int n_points)
{
    if (mode == 1) {
        voluna::detail::shape_record(record, n_points, 1);
        return;
    }
    if (record.values == nullptr || record.m < 1 || record.n < 1)
        voluna::detail::shape_record(record, 1, 1);
    record.values[0] = 0.0;
}

void reset_element_values(Fem3d_Mesh& mesh)
{
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        el->energy = 0.0;
}

// The frame of the four methods: the record, the frequency default, the
// elements of the core-loss domains with their flux densities, and the
// total or the point means of the method's loss density.
template <class Density>
void integrate_core_loss(Fem3d_Sys& sys, Fem3d_Mesh& mesh, fem3d_Solution& solution,
                         KOR::FieldQuantityValue& record, int mode, bool flip,
                         bool frequency_default, Density density)
{
    const int n_points = voluna::detail::point_id_span(mesh);
    shape_loss_record(record, mode, n_points);
    reset_element_values(mesh);
    if (frequency_default && sys.frequency == 0.0)
        sys.frequency = kDefaultFrequency;
    const double L = mesh.scaling_factor;
    const double L2 = L * L;
    const bool transient = sys.problem_type == kTransient;
    const fem3d_Solution* previous = transient ? solution.previous : nullptr;
    PointMeans means(mode == 1 ? n_points : 0);
    double total = 0.0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->domain == nullptr || !el->domain->is_coreloss())
            continue;
        double b[3], bi[3] = {0.0, 0.0, 0.0};
        voluna::detail::centre_two_form(*el, solution.edge, solution.facet, b);
        if (solution.edge_imag)
            voluna::detail::centre_two_form(*el, solution.edge_imag, solution.facet_imag, bi);
        for (int k = 0; k < 3; ++k) {
            b[k] /= L2;
            bi[k] /= L2;
        }
        CoreLossPoint point;
        point.f = sys.frequency;
        point.bm = norm(b);
        point.bm_complex =
            solution.edge_imag ? std::sqrt(point.bm * point.bm + norm(bi) * norm(bi)) : point.bm;
        double p = 0.0;
        if (!transient) {
            p = density(point, *el);
        } else if (el->peak_flux_density != 0.0) {
            if (flip && el->domain->motion)
                for (double& c : b)
                    c = -c;
            if (previous && sys.time_step != 0.0) {
                double before[3];
                voluna::detail::centre_two_form(*el, previous->edge, previous->facet, before);
                const double d[3] = {b[0] - before[0] / L2, b[1] - before[1] / L2,
                                     b[2] - before[2] / L2};
                point.rate = norm(d) / sys.time_step;
            }
            point.peak = el->peak_flux_density;
            point.g = std::cos(std::asin(std::clamp(point.bm / point.peak, -1.0, 1.0)));
            p = density(point, *el);
        }
        el->energy = p;
        if (mode == 1)
            means.add(*el, p);
        else
            total += p * el->volume * L2 * L;
    }
    if (mode == 1)
        means.store(record);
    else
        record.values[0] = total;
}

} // namespace

void CFem3dRunWrapper::evaluate_core_loss(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                          double* coefficients, int mode, bool flip, int)
{
    if (mesh)
        mesh->require_facets();
    check_core_loss_problem(*system);
    const double* c = checked_coefficients(coefficients, "loss separation");
    const double kh = c[0], kc = c[1], ke = c[2];
    const bool transient = system->problem_type == kTransient;
    integrate_core_loss(*system, *mesh, *solution, *record, mode, flip, true,
                        [&](const CoreLossPoint& q, const fem3d_Element&) {
                            if (transient)
                                return std::fabs(q.g * q.peak * kh / kPi * q.rate) +
                                       kc * q.rate * q.rate / (2.0 * kPi * kPi) +
                                       ke * std::pow(std::fabs(q.rate), 1.5) / kExcessDivisor;
                            return kh * q.f * q.bm * q.bm + kc * q.f * q.f * q.bm * q.bm +
                                   ke * std::pow(q.f, 1.5) * std::pow(q.bm, 1.5);
                        });
}

namespace {

// The Steinmetz term of the rate form: k (dB/dt)^alpha ki (g Bmax)^(beta - alpha).
double steinmetz_rate_term(const CoreLossPoint& q, double k, double alpha, double beta)
{
    const double amplitude = q.g * q.peak;
    if (amplitude <= kSmallPeak)
        return 0.0;
    double S = 0.0;
    for (int i = 0; i < kSteinmetzSteps; ++i)
        S += std::pow(std::cos((i + 0.5) * kSteinmetzStep), beta) * kSteinmetzStep;
    const double ki = k / (2.0 * std::pow(2.0 * kPi, alpha) / kPi * S);
    return std::fabs(std::pow(q.rate, alpha) * ki * std::pow(amplitude, beta - alpha));
}

} // namespace

void CFem3dRunWrapper::evaluate_core_loss_steinmetz(fem3d_Solution* solution,
                                                    KOR::FieldQuantityValue* record,
                                                    double* coefficients, int mode, bool flip, int)
{
    if (mesh)
        mesh->require_facets();
    check_core_loss_problem(*system);
    const double* c = checked_coefficients(coefficients, "Steinmetz");
    const double k = c[0], alpha = c[1], beta = c[2];
    const bool transient = system->problem_type == kTransient;
    integrate_core_loss(*system, *mesh, *solution, *record, mode, flip, true,
                        [&](const CoreLossPoint& q, const fem3d_Element&) {
                            if (transient)
                                return steinmetz_rate_term(q, k, alpha, beta);
                            return k * std::pow(q.f, alpha) * std::pow(q.bm_complex, beta);
                        });
}

void CFem3dRunWrapper::evaluate_core_loss_steinmetz_modified(fem3d_Solution* solution,
                                                             KOR::FieldQuantityValue* record,
                                                             double* coefficients, int mode,
                                                             bool flip, int)
{
    if (mesh)
        mesh->require_facets();
    check_core_loss_problem(*system);
    const double* c = checked_coefficients(coefficients, "modified Steinmetz");
    const double k = c[0], alpha = c[1], beta = c[2], kc = c[3];
    const bool transient = system->problem_type == kTransient;
    integrate_core_loss(*system, *mesh, *solution, *record, mode, flip, true,
                        [&](const CoreLossPoint& q, const fem3d_Element&) {
                            if (transient)
                                return steinmetz_rate_term(q, k, alpha, beta) +
                                       kc * q.rate * q.rate / (2.0 * kPi * kPi);
                            return k * std::pow(q.f, alpha) * std::pow(q.bm_complex, beta) +
                                   kc * q.f * q.f * q.bm_complex * q.bm_complex;
                        });
}

void CFem3dRunWrapper::evaluate_core_loss_BP(fem3d_Solution* solution,
                                             KOR::FieldQuantityValue* record, int mode)
{
    if (mesh)
        mesh->require_facets();
    check_core_loss_problem(*system);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (!d->is_coreloss())
            continue;
        if (d->material == nullptr || d->material->BP_spline(0) == nullptr ||
            d->material->get_material(kDensity) <= 0.0)
            throw yException3D(kNoLossCurveType, kNoLossCurveCode,
                               "The BP curve or density is not set for the material!");
    }
    // The curve is read at the element's peak flux density, in the time
    // and the frequency domain alike (a zero peak gives 0 either way).
    integrate_core_loss(*system, *mesh, *solution, *record, mode, false, false,
                        [](const CoreLossPoint&, const fem3d_Element& el) {
                            fem_Material& m = *el.domain->material;
                            const double bmax = el.peak_flux_density;
                            double P = 0.0, slope = 0.0;
                            m.BP_spline(0)->interpolation(bmax, &P, &slope);
                            return m.get_material(kDensity) * bmax * P;
                        });
}

void CFem3dRunWrapper::evaluate_ohmloss(fem3d_Solution* solution, KOR::FieldQuantityValue* record,
                                        int mode, bool harmonic, double time)
{
    if (mesh && !(system && voluna::detail::nodal_primal_road(*system)))
        mesh->require_facets();
    const int problem = system->problem_type;
    const bool dual = system->formulation != 0;
    const int n_points = voluna::detail::point_id_span(*mesh);
    voluna::detail::refuse_unsolved_circuits(*system, *mesh, "the ohmic loss");
    if (mode == 1)
        switch_virtual_points(true);
    reset_element_values(*mesh);
    fem3d_Energy energy(system, mesh, 0);
    energy.solution = solution;
    if (harmonic)
        energy.set_cmplx();
    const auto domain_sum = [&] { return voluna::detail::energy_domain_sum(*mesh); };
    // The one- and two-form loops add 2 P / V to an element (P its loss at
    // the loop's phase; the steady currents' nodal loops 2 (P / 2) / V). A
    // conductor outside the eddy-current domains of a magnetic problem
    // carries the density of its "CurrentDensity" sources: the loops count
    // its loss in the domain's total, and it joins the element's alike.
    const bool forms = (problem >= 2 && problem <= 4) || problem == 13;
    const auto integrate = [&](double phase) {
        if (problem == 1) {
            if (dual)
                energy.edge_element_loss_integration();
            else
                energy.nodal_element_loss_integration(false);
        } else if (forms) {
            if (dual)
                energy.two_form_element_energy_integration(kConductivity, phase);
            else
                energy.one_form_element_energy_integration(kConductivity, phase,
                                                           problem == kTransient,
                                                           problem == kTransient ? time : 0.0);
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
                el->energy += 2.0 * voluna::detail::imposed_density_loss(*el, phase, harmonic);
        } else {
            energy.nodal_element_energy_integration(false);
        }
        return domain_sum();
    };
    // A harmonic field's loss is the mean of its losses at phases 0 and pi
    // / 2, its time average; so is an element's density.
    double value = integrate(0.0);
    if (harmonic)
        value = (value + integrate(kPi / 2.0)) / 2.0;
    const double density = forms ? 0.5 / (harmonic ? 2.0 : 1.0) : 1.0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        el->energy *= density;
    if (mode == 0) {
        shape_loss_record(*record, 0, n_points);
        record->values[0] = value;
        return;
    }
    voluna::detail::shape_record(*record, n_points, 1);
    PointMeans means(n_points);
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->domain == nullptr || !el->domain->is_conductor())
            continue;
        if (virtual_points)
            voluna::detail::split_current_interface(*el, virtual_point_counter);
        means.add(*el, el->energy);
    }
    means.store(*record);
}
