// Post-processing and input members of the magnetostatic object that do
// not solve: the three-term core loss of one solution record, the air-gap
// flux-density file, the B-H curve of the nonlinear materials and the
// loading of saved solutions into the current record.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "yException2D.h"

#include "magnetic/detail/stored_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <vector>

namespace {

// Both local coordinates passed to two_form_field are 1/3, so the third is 1 - 1/3 - 1/3 = 1/3 as
// well.
constexpr double kCentroid = 1.0 / 3.0;
constexpr double kDefaultFrequency = 50.0; // Hz, taken when the problem gives none
constexpr double kExcessFactor = 8.763363; // (2 pi)^1.5 / ... of the excess term, time form
constexpr int kAirGapReference = 7;
constexpr int kAirGapMark = 20;
constexpr int kCurveCapacityMagnetoStaticCoreloss = 100;
constexpr const char* kOwnerMagnetoStaticCoreloss = "Magnetostatic solver";
constexpr int kCoreLossType = 11;
constexpr int kCoreLossCode = 5;
constexpr const char* kCoreLossInputs =
    "Core loss: a system, mesh, solution record, result record and coefficients are needed";
constexpr const char* kCoreLossNoField = "Core loss: the solution record holds no field";

// B of a record at the triangle's centroid, in tesla.
void centroid_flux_density(const fem2d_Triangle& t, const fem2d_Solution& s, double unit,
                           double b[2])
{
    // The field comes back per squared mesh unit, so dividing by unit squared brings it to metres:
    // with unit = 0.001 a raw 1e-6 becomes 1 T.
    t.two_form_field(b, kCentroid, kCentroid, s.nodal_values, s.edge_values);
    b[0] /= unit * unit;
    b[1] /= unit * unit;
}

// Loss densities of one triangle, before any area weighting: h uses k[0], c uses k[1] and e uses
// k[2].
struct ThreeTerms {
    double h = 0.0, c = 0.0, e = 0.0;
    double total() const { return h + c + e; }
};

} // namespace

// Evaluates the loss density per triangle at its centroid and stores it in element_loss in every
// mode. Mode 0 also integrates over the area into out as total, h, c, e; mode 1 averages the
// densities onto the points; other modes leave out without loss values. k must hold three
// coefficients. The time form also needs max_b set on the triangles beforehand, since it is only
// read here.
void fem2d_MagnetoStatic::evaluate_core_loss_from_iimpsolver(fem2d_Solution* record,
                                                             KOR::FieldQuantityValue* out,
                                                             const double* k, int mode,
                                                             bool crossing, int)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys || !mesh || !record || !out || !k)
        throw yException2D(kCoreLossType, kCoreLossCode, "%s", kCoreLossInputs);
    if (!record->nodal_values)
        throw yException2D(kCoreLossType, kCoreLossCode, "%s", kCoreLossNoField);
    const int n_points = mesh->points->count;
    if (mode != 0) {
        out->clear();
        out->Init(n_points, 1);
    } else {
        // A result that already has room for four values is reused, and only its first four
        // entries are reset.
        if (!out->values || out->m * out->n < 4) {
            out->clear();
            out->Init(4, 1);
        }
        std::fill(out->values, out->values + 4, 0.0);
    }
    // The default is written into the shared system object, so code running later sees 50 Hz too.
    if (sys->frequency == 0.0)
        sys->frequency = kDefaultFrequency;
    const double f = sys->frequency;
    const double unit = mesh->unit;
    const double dt = sys->time_step;
    const bool time_form = sys->sys_flags[0];
    // The motion drivers link each record to the one of the step before. Without such a record, or
    // with a zero time step, the rate stays 0 and so do all three terms of the time form.
    const fem2d_Solution* prev = record->linked;
    const bool has_prev = prev && prev->nodal_values;

    // Triangles outside the core-loss domains are reset too; otherwise they would keep the loss of
    // an earlier call, and the += below would add to it.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->element_loss = 0.0;
    std::vector<int> counter(mode == 1 ? static_cast<std::size_t>(n_points) : 0, 0);

    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->is_coreloss())
            continue;
        double b[2];
        centroid_flux_density(*t, *record, unit, b);
        const double b_abs = std::hypot(b[0], b[1]);
        ThreeTerms p;
        if (time_form) {
            double rate = 0.0;
            if (has_prev && dt > 0.0) {
                // In a moving domain the field is reversed before the difference is taken. With b
                // = (1, 0) and a previous (-1, 0) the change becomes 0 instead of 2 T. b_abs was
                // taken earlier and a sign change would not alter it.
                if (crossing && t->domain->motion) {
                    b[0] = -b[0];
                    b[1] = -b[1];
                }
                double bp[2];
                centroid_flux_density(*t, *prev, unit, bp);
                rate = std::hypot(b[0] - bp[0], b[1] - bp[1]) / dt;
            }
            // A zero peak would divide by zero below. Such a triangle keeps zero loss and is left
            // out of the point counters, so it does not lower the mean at its corners.
            if (t->max_b == 0.0)
                continue;
            // The present field can exceed the stored peak, and asin of more than 1 is NaN, hence
            // the clamp. For b_abs = 0.6 and max_b = 1, cos(theta) is 0.8; at the peak it is 0 and
            // the hysteresis term vanishes.
            const double theta = std::asin(std::clamp(b_abs / t->max_b, -1.0, 1.0));
            p.h = std::fabs(k[0] * t->max_b * std::cos(theta) / std::numbers::pi * rate);
            p.c = k[1] * rate * rate / 2.0 / std::numbers::pi / std::numbers::pi;
            p.e = k[2] * std::pow(std::fabs(rate), 1.5) / kExcessFactor;
        } else {
            // Here b_abs itself serves as the amplitude. At 50 Hz and 1 T the terms are 50 k[0],
            // 2500 k[1] and about 353.6 k[2].
            p.h = k[0] * f * b_abs * b_abs;
            p.c = k[1] * f * f * b_abs * b_abs;
            p.e = k[2] * std::pow(f, 1.5) * std::pow(b_abs, 1.5);
        }
        t->element_loss += p.total();
        if (mode == 0) {
            // The area is recomputed first, so that a cached one does not outlive moved corners;
            // unit squared converts it to square metres.
            t->set_area();
            const double a = t->area() * unit * unit;
            out->values[0] += p.total() * a;
            out->values[1] += p.h * a;
            out->values[2] += p.c * a;
            out->values[3] += p.e * a;
        } else if (mode == 1) {
            // Point ids index both arrays directly, so they must lie in 0 .. n_points - 1.
            for (const fem2d_Point* v : t->points) {
                out->values[v->id] += t->element_loss;
                ++counter[static_cast<std::size_t>(v->id)];
            }
        }
    }
    // The mean is unweighted by area. Points with a count of 0 or 1 need no division, and outside
    // mode 1 the counter is empty.
    for (std::size_t i = 0; i < counter.size(); ++i)
        if (counter[i] > 1)
            out->values[i] /= counter[i];
}

// Computes one scaled |B| per triangle, averages it onto the points, then writes angle, x, y and
// value for the marked points. The field is read from the mesh's own solution arrays, not from a
// record.
void fem2d_MagnetoStatic::register_AirGap_flux(const char* path, short property, double factor)
{
    Fem2d_Mesh* mesh = fem2d_mesh;
    // Opened before anything else, so a bad path returns with the point labels untouched.
    std::FILE* file = path ? std::fopen(path, "w") : nullptr;
    if (!file) {
        std::printf("can not open %s!\n", path ? path : "(null)");
        return;
    }
    const double unit = mesh->unit;
    std::map<const fem2d_Triangle*, double> value;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        fem_Material* material = t->domain ? t->domain->material : nullptr;
        // A triangle without a material gets the factor 0 and enters the averages as 0.
        const double c =
            factor * (material ? material->get_material(property) : 0.0) / (unit * unit);
        double b[2];
        t->two_form_field(b, 0.0, 0.0, mesh->points->solution, mesh->edges->solution);
        value[t] = c * std::hypot(b[0], b[1]);
    }
    // Per point: the mean over the triangles of one region that use it; the
    // last triangle (in list order) using the point decides the region.
    std::map<const fem2d_Point*, double> nodal;
    // Every corner of every triangle scans the whole list again, so the cost grows with the square
    // of the triangle count: 1,000 triangles mean 3 million inner passes.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        for (const fem2d_Point* v : t->points) {
            double sum = 0.0;
            int n = 0;
            for (fem2d_Triangle* u = mesh->triangles->head; u; u = u->next)
                if (u->domain_index == t->domain_index &&
                    std::find(u->points, u->points + 3, v) != u->points + 3) {
                    sum += value[u];
                    ++n;
                }
            nodal[v] = n > 0 ? sum / n : 0.0;
        }
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (e->reference != kAirGapReference)
            continue;
        // The marks replace the points' former labels and remain after the return. Points already
        // labelled 20 are written as well.
        e->p1->label = kAirGapMark;
        e->p2->label = kAirGapMark;
        std::printf("%d  %d  \n", e->p1->id, e->p2->id);
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->label != kAirGapMark)
            continue;
        // Angle about the origin in degrees, between -180 and 180; the point (0, 1) gives 90. Rows
        // follow the point list, not the angle.
        const double angle = std::atan2(p->y, p->x) * 180.0 / std::numbers::pi;
        const auto it = nodal.find(p);
        const double v = it == nodal.end() ? 0.0 : it->second;
        std::printf("%f  %f  %f %e\n", angle, p->x, p->y, v);
        std::fprintf(file, "%f  %f  %f %e\n", angle, p->x, p->y, v);
    }
    std::fclose(file);
}

void fem2d_MagnetoStatic::read_BHcurve()
{
    double b[kCurveCapacityMagnetoStaticCoreloss] = {};
    double h[kCurveCapacityMagnetoStaticCoreloss] = {};
    int n = 0;
    fem2d_Parser parser;
    parser.read_BHcurve(bh_curve_path.c_str(), b, h, &n);
    planix::magnetic::apply_bh_curve(fem2d_mesh, b, h, n);
}

void fem2d_MagnetoStatic::load_primal_solution()
{
    planix::magnetic::load_record_solution(kOwnerMagnetoStaticCoreloss, "primal",
                                           fem2d_sys->primal_solution_name, solution, fem2d_mesh,
                                           true);
}

void fem2d_MagnetoStatic::load_dual_solution()
{
    if (!solution)
        planix::magnetic::load_record_solution(kOwnerMagnetoStaticCoreloss, "dual", nullptr,
                                               nullptr, fem2d_mesh, false);
    // Old edge values are cleared before loading, so none survives where the load writes nothing.
    // Edge ids serve as indices into the array.
    fem2d_EdgeList* edges = fem2d_mesh->edges;
    if (edges->solution)
        for (fem2d_Edge* e = edges->head; e; e = e->next)
            edges->solution[e->id] = 0.0;
    planix::magnetic::load_record_solution(kOwnerMagnetoStaticCoreloss, "dual",
                                           fem2d_sys->dual_solution_name, solution, fem2d_mesh,
                                           false);
}
