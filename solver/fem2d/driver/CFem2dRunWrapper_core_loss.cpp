// Core (iron) loss of one magnetic solution in the core-loss domains. The
// four members share one frame: check the problem type, size the record,
// reset every triangle's loss density, compute and store the density of
// each core-loss triangle, then sum p A U^2 (W per unit depth) or average
// the densities at the points. They differ only in the density: the
// three-term model on x, y or radial, tangential components (the
// triangle's evaluate_elementloss forms), Steinmetz with its time-domain
// form, or the material's measured B-P curve at the peak flux density.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "detail/wrapper_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr char kUnsupportedType[] = "Not supported postprocessing type!";
constexpr char kNoLossCurve[] = "The BP curve or density is not set for the material!";
constexpr double kCentroid = 1.0 / 3.0;
constexpr double kDefaultFrequency = 50.0; // Hz, taken when the problem gives none
constexpr short kDensity = 3;
constexpr int kSteinmetzIntervals = 100;
constexpr int kNoCoefficientsType = 11;
constexpr int kNoCoefficientsCode = 5;
constexpr int kUnsupportedTypeType = 31;
constexpr int kUnsupportedTypeCode = 1053009;
constexpr int kNoLossCurveType = 31;
constexpr int kNoLossCurveCode = 1053011;

// A triangle's loss density, or nothing when the model skips the triangle
// (it then takes no part in the sum or the point means).
struct Density {
    double p = 0.0;
    bool skipped = false;
};

void require_coefficients(const double* coefficients, const char* member)
{
    if (!coefficients)
        throw yException2D(kNoCoefficientsType, kNoCoefficientsCode,
                           "%s: no core-loss coefficients given", member);
}

void require_magnetic(const Fem2d_Sys& system)
{
    const int type = system.problem_type;
    if (type != 2 && type != 3 && type != 4)
        throw yException2D(kUnsupportedTypeType, kUnsupportedTypeCode, "%s", kUnsupportedType);
}

// Distribution 0 keeps an existing block (only its first value is reset).
void size_loss_record(KOR::FieldQuantityValue& record, int distribution, int n_points)
{
    if (distribution != 0) {
        planix_detail::reshape(record, n_points, 1);
        return;
    }
    if (!record.values)
        record.Init(1, 1);
    record.values[0] = 0.0;
}

double take_frequency(Fem2d_Sys& system)
{
    if (system.frequency == 0.0)
        system.frequency = kDefaultFrequency;
    return system.frequency;
}

// The checks every member runs first, in this order (the coefficients'
// only when the member takes them), then the record sized.
void begin_loss(const Fem2d_Sys* system, const Fem2d_Mesh* mesh, const fem2d_Solution* solution,
                KOR::FieldQuantityValue* record, const double* const* coefficients,
                int distribution, const char* member)
{
    planix_detail::require_problem(system, mesh, member);
    planix_detail::require_arguments(solution, record, member);
    require_magnetic(*system);
    if (coefficients)
        require_coefficients(*coefficients, member);
    size_loss_record(*record, distribution, mesh->points->count);
}

// What the coefficient models read of the run: frequency, whether it steps
// in time, the step and the model unit.
struct RunStep {
    double f;
    bool transient;
    double dt;
    double unit;
};

RunStep run_step(Fem2d_Sys& system, const Fem2d_Mesh& mesh)
{
    const double f = take_frequency(system);
    return {f, system.sys_flags[0], system.time_step, mesh.unit};
}

bool moves(const fem2d_Triangle& t)
{
    return t.domain && t.domain->motion;
}

// B at the centroid in tesla (divided by U^2), negated in a moving domain
// when flip is set.
void flux_density(const fem2d_Triangle& t, const double* nodal, const double* edge, double unit,
                  bool flip, double b[2])
{
    t.two_form_field(b, kCentroid, kCentroid, nodal, edge);
    const double s = (flip && moves(t)) ? -1.0 / (unit * unit) : 1.0 / (unit * unit);
    b[0] *= s;
    b[1] *= s;
}

// The midpoint-rule integral of the improved Steinmetz model:
// 2 (2 pi)^alpha / pi x integral over [0, pi/2] of cos(theta)^beta.
double steinmetz_integral(double alpha, double beta)
{
    const double h = (std::numbers::pi / 2.0) / kSteinmetzIntervals;
    double sum = 0.0;
    for (int i = 0; i < kSteinmetzIntervals; ++i)
        sum += std::pow(std::cos((i + 0.5) * h), beta) * h;
    return sum * 2.0 * std::pow(2.0 * std::numbers::pi, alpha) / std::numbers::pi;
}

// The frame shared by the four members; density(t) gives each core-loss
// triangle's density.
template <typename DensityOf>
void accumulate_loss(Fem2d_Mesh& mesh, KOR::FieldQuantityValue& record, int distribution,
                     DensityOf density)
{
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        t->element_loss = 0.0;
    std::vector<int> counter(distribution != 0 ? static_cast<std::size_t>(mesh.points->count) : 0,
                             0);
    const double u2 = mesh.unit * mesh.unit;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->is_coreloss())
            continue;
        const Density d = density(*t);
        t->element_loss = d.p;
        if (d.skipped)
            continue;
        if (distribution == 0) {
            t->set_area();
            record.values[0] += d.p * t->area() * u2;
            continue;
        }
        for (const fem2d_Point* p : t->points) {
            record.values[p->id] += d.p;
            ++counter[static_cast<std::size_t>(p->id)];
        }
    }
    for (std::size_t i = 0; i < counter.size(); ++i)
        if (counter[i] > 1)
            record.values[i] /= counter[i];
}

struct ThreeTerm {
    double kh, kc, ke;
};

// The gate of the three-term models: 0 without a previous step, skipped at
// a zero peak, else the triangle's own evaluation (stored in element_loss).
template <typename Evaluate>
Density three_term_density(fem2d_Triangle& t, const fem2d_Solution& s, Evaluate evaluate)
{
    if (!s.linked)
        return {};
    if (t.max_b == 0.0)
        return {0.0, true};
    t.element_loss = 0.0;
    evaluate(t, *s.linked);
    return {t.element_loss, false};
}

} // namespace

void CFem2dRunWrapper::evaluate_core_loss(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                          const double* coefficients, int distribution, bool flip,
                                          int)
{
    begin_loss(system, mesh, solution, record, &coefficients, distribution, "evaluate_core_loss");
    const ThreeTerm k{coefficients[0], coefficients[1], coefficients[2]};
    const RunStep run = run_step(*system, *mesh);
    accumulate_loss(*mesh, *record, distribution, [&](fem2d_Triangle& t) {
        return three_term_density(
            t, *solution, [&](fem2d_Triangle& tri, const fem2d_Solution& prev) {
                tri.evaluate_elementloss(kCentroid, kCentroid, solution->nodal_values,
                                         solution->edge_values, prev.nodal_values, prev.edge_values,
                                         run.transient, run.unit, k.kh, k.kc, k.ke, run.dt, run.f,
                                         flip);
            });
    });
}

void CFem2dRunWrapper::evaluate_core_loss_BrBt(fem2d_Solution* solution,
                                               KOR::FieldQuantityValue* record,
                                               const double* coefficients, int distribution,
                                               bool flip, int)
{
    begin_loss(system, mesh, solution, record, &coefficients, distribution,
               "evaluate_core_loss_BrBt");
    const ThreeTerm k{coefficients[0], coefficients[1], coefficients[2]};
    const RunStep run = run_step(*system, *mesh);
    accumulate_loss(*mesh, *record, distribution, [&](fem2d_Triangle& t) {
        return three_term_density(
            t, *solution, [&](fem2d_Triangle& tri, const fem2d_Solution& prev) {
                if (!tri.center)
                    tri.set_center();
                tri.evaluate_elementloss_Br_Bt(kCentroid, kCentroid, tri.center->x, tri.center->y,
                                               solution->nodal_values, solution->edge_values,
                                               prev.nodal_values, prev.edge_values, run.transient,
                                               run.unit, k.kh, k.kc, k.ke, run.dt, run.f, flip);
            });
    });
}

void CFem2dRunWrapper::evaluate_core_loss_steinmetz(fem2d_Solution* solution,
                                                    KOR::FieldQuantityValue* record,
                                                    const double* coefficients, int distribution,
                                                    bool flip, int)
{
    begin_loss(system, mesh, solution, record, &coefficients, distribution,
               "evaluate_core_loss_steinmetz");
    const double k = coefficients[0];
    const double alpha = coefficients[1];
    const double beta = coefficients[2];
    const RunStep run = run_step(*system, *mesh);
    const double integral = run.transient ? steinmetz_integral(alpha, beta) : 1.0;
    const fem2d_Solution* prev = solution->linked;
    accumulate_loss(*mesh, *record, distribution, [&](fem2d_Triangle& t) -> Density {
        double b[2];
        flux_density(t, solution->nodal_values, solution->edge_values, run.unit, false, b);
        const double b_mag = std::hypot(b[0], b[1]);
        if (!run.transient)
            return {k * std::pow(run.f, alpha) * std::pow(b_mag, beta), false};
        if (flip && moves(t)) {
            b[0] = -b[0];
            b[1] = -b[1];
        }
        double rate = 0.0;
        if (prev && prev->nodal_values) {
            double bp[2];
            flux_density(t, prev->nodal_values, prev->edge_values, run.unit, false, bp);
            rate = std::hypot(b[0] - bp[0], b[1] - bp[1]) / run.dt;
        }
        if (t.max_b == 0.0)
            return {0.0, true};
        const double phi = std::asin(std::clamp(b_mag / t.max_b, -1.0, 1.0));
        const double amplitude = t.max_b * std::cos(phi);
        const double ki =
            amplitude > 1e-12 ? (k / integral) * std::pow(amplitude, beta - alpha) : 0.0;
        return {std::abs(ki * std::pow(rate, alpha)), false};
    });
}

void CFem2dRunWrapper::evaluate_core_loss_BP(fem2d_Solution* solution,
                                             KOR::FieldQuantityValue* record, int distribution, int)
{
    begin_loss(system, mesh, solution, record, nullptr, distribution, "evaluate_core_loss_BP");
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_coreloss() && (!d->material || !d->material->BP_spline(0) ||
                                 !(d->material->get_material(kDensity) > 0.0)))
            throw yException2D(kNoLossCurveType, kNoLossCurveCode, "%s", kNoLossCurve);
    accumulate_loss(*mesh, *record, distribution, [&](fem2d_Triangle& t) -> Density {
        fem_Material* material = t.domain->material;
        if (!material || !material->BP_spline(0))
            return {0.0, true}; // a triangle bound to a domain outside the list
        double ratio = 0.0, slope = 0.0;
        material->BP_spline(0)->interpolation(t.max_b, &ratio, &slope);
        return {material->get_material(kDensity) * t.max_b * ratio, false};
    });
}
