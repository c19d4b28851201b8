// Electric field E, displacement D, current density J and ohmic loss of one
// solution. Electric problems (and the in-plane form of the magnetic ones)
// take E from the gradient of the scalar potential; magnetic problems with
// the out-of-plane vector potential A take the induced E = -dA/dt (with the
// motion term v x B) in eddy-current domains and the imposed current
// density in conductors. Point values are the means of the triangles
// around a point. The members also mark the points on conductor
// interfaces (the points' aux_index, the wrapper's num_split_points), which
// the next field VTK file writes twice so that each side keeps its values.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Circuit.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_Motion.h"
#include "fem_Source.h"

#include "assembly/detail/current_density.h"
#include "detail/solution_arrays.h"
#include "detail/wrapper_records.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr char kTypeRangeFieldsEdj[] = "Error:the range of type is 0-5.\n";
constexpr char kTypeNotSupported[] = "Error:the output does not support type %d.\n";
constexpr int kOutOfRangeFieldsEdj = 1051000;
constexpr int kPointScalarFieldsEdj = 1;
constexpr int kTriangleVectorFieldsEdj = 2;
constexpr int kGlobal = 4;
constexpr int kRotationSpeed = 9; // fem2d_Motion::motion_vector slot of the velocity term (rad/s)
constexpr short kPermittivity = 0;
constexpr short kConductivity = 1;
constexpr double kAxisDistanceFieldsEdj =
    1e-5; // model units: points nearer the axis are not divided by r

enum EdjType {
    kEField,
    kDField,
    kMagE,
    kMagD,
    kComplexMagE,
    kComplexMagD,
    kJField,
    kMagJ,
    kComplexMagJ,
    kOhmicLoss,
    kTotalOhmLoss
};

constexpr int kHarmonicMagnetic = 3; // qms: time-harmonic eddy currents
constexpr int kHarmonicElectric = 5; // qes: time-harmonic electro-quasistatics

// The loss density's factor on the squared field: a steady or stepped field
// loses sigma |E|^2, the amplitudes of a time-harmonic one half of it on
// average.
double loss_weight(int problem_type)
{
    return problem_type == kHarmonicMagnetic || problem_type == kHarmonicElectric ? 0.5 : 1.0;
}

// |x|^2 of an out-of-plane quantity (re, im) as a loss counts it: the time
// average (re^2 + im^2) / 2 of a time-harmonic one, else the real value's re^2.
double loss_square(int problem_type, double re, double im)
{
    return problem_type == kHarmonicMagnetic ? 0.5 * (re * re + im * im) : re * re;
}

// A driving phasor (re, im) seen at the instant omega t = phi that the
// solutions were turned to (Fem2d_Sys::phase): X e^(j phi), as the induced
// field's values stand.
void turn_to_instant(double phi, double j[2])
{
    const double c = std::cos(phi), s = std::sin(phi);
    const double re = j[0], im = j[1];
    j[0] = re * c - im * s;
    j[1] = re * s + im * c;
}

// The length a triangle's loss per metre of depth is for: 1 m in a planar
// model, the ring 2 pi r about the axis of an axisymmetric one (r the
// triangle's centre's radius, in metres), so that the sum is the whole
// model's loss.
double ring_length(const fem2d_Triangle& t, bool axisymmetric, double unit)
{
    return axisymmetric ? 2.0 * std::numbers::pi * t.calc_distance_to_z_axis() * unit : 1.0;
}

bool is_conductor(const fem2d_Triangle* t)
{
    return t && t->domain && t->domain->is_conductor();
}

// Gives each end point of an edge between a conductor and another domain
// an interface copy (a split index from num_split_points on).
void split_interface_points(const fem2d_Triangle& t, int& num_split_points)
{
    for (const fem2d_Edge* e : t.edges) {
        if (!e || !e->triangle1 || !e->triangle2 ||
            is_conductor(e->triangle1) == is_conductor(e->triangle2))
            continue;
        for (fem2d_Point* p : {e->p1, e->p2})
            if (p->aux_index < 0)
                p->aux_index = num_split_points++;
    }
}

double material_property(const fem2d_Triangle& t, short code)
{
    fem_Material* m = t.domain ? t.domain->material : nullptr;
    return m ? m->get_material(code) : 0.0;
}

// The field of one triangle in the in-plane form.
struct InPlaneField {
    double e[2] = {0.0, 0.0};
    double magnitude = 0.0;
    double magnitude_c = 0.0;
};

InPlaneField in_plane_field(const fem2d_Triangle& t, const planix_detail::SolutionArrays& a,
                            int problem_type, double thickness)
{
    InPlaneField f;
    double g[2] = {0.0, 0.0};
    if (problem_type == 0 || problem_type == 1 || problem_type == 5 || problem_type == 6) {
        double gi[2] = {0.0, 0.0};
        t.grad_field(g, 0.0, 0.0, a.nodal, a.edge);
        if (problem_type == 5)
            t.one_form_field(gi, 0.0, 0.0, a.nodal_imag, a.edge_imag, a.third_imag);
        f.magnitude = std::hypot(g[0], g[1]);
        f.magnitude_c = std::sqrt(g[0] * g[0] + g[1] * g[1] + gi[0] * gi[0] + gi[1] * gi[1]);
        f.e[0] = -g[0];
        f.e[1] = -g[1];
    } else if (problem_type >= 2 && problem_type <= 4) {
        if (is_conductor(&t))
            t.grad_field(g, 0.0, 0.0, a.nodal, a.edge);
        f.e[0] = g[1] / thickness;
        f.e[1] = -g[0] / thickness;
        f.magnitude = std::hypot(g[0], g[1]) / thickness;
        f.magnitude_c = f.magnitude;
    }
    return f;
}

// |E|^2 of an in-plane field as its loss density sigma |E|^2 counts it: the
// time average (|Re E|^2 + |Im E|^2) / 2 of the time-harmonic electric field
// (its imaginary part loses as its real part does), half the real |E|^2 of
// the in-plane time-harmonic magnetic one, the real |E|^2 of a steady or
// stepped one.
double in_plane_loss_square(int problem_type, const InPlaneField& f)
{
    const double square = problem_type == kHarmonicElectric ? f.magnitude_c * f.magnitude_c
                                                            : f.magnitude * f.magnitude;
    return loss_weight(problem_type) * square;
}

// Per-point sums and weights of the point-scalar types.
struct PointSums {
    double* value;
    std::vector<double> weight;
    void add(const fem2d_Point* p, double v, double w = 1.0)
    {
        value[p->id] += v;
        weight[static_cast<std::size_t>(p->id)] += w;
    }
};

// The loss density a coupled heat stage takes from the points: at each
// point the mean over every triangle around it weighted by the triangle's
// volume (its area, times the ring 2 pi r about the axis of an
// axisymmetric model), 0 in those without a loss. The heat stage
// integrates p_i over each triangle as p_i V / 3, so it takes the loss the
// triangles carry (their vertex densities times V / 3, the reported loss)
// and not more: a mean over the lossy triangles alone also heated the
// lossless neighbours of a conductor, and a mean by plain areas moved heat
// across the radii of an axisymmetric one.
struct HeatSource {
    std::vector<double> loss, volume;
    bool axisymmetric;
    double unit;

    HeatSource(int n_points, bool axisymmetric_, double unit_)
        : loss(static_cast<std::size_t>(n_points), 0.0),
          volume(static_cast<std::size_t>(n_points), 0.0), axisymmetric(axisymmetric_), unit(unit_)
    {
    }
    double volume_of(const fem2d_Triangle& t) const
    {
        return t.area() * ring_length(t, axisymmetric, unit);
    }
    void add_triangle(fem2d_Triangle& t)
    {
        t.set_area();
        for (const fem2d_Point* p : t.points)
            volume[static_cast<std::size_t>(p->id)] += volume_of(t);
    }
    void add(const fem2d_Triangle& t, const fem2d_Point* p, double density)
    {
        loss[static_cast<std::size_t>(p->id)] += volume_of(t) * density;
    }
    double at(const fem2d_Point* p) const
    {
        const auto i = static_cast<std::size_t>(p->id);
        return volume[i] > 0.0 ? loss[i] / volume[i] : 0.0;
    }
};

// The driving current density (real, imaginary) of a time-harmonic
// eddy-current domain without a bound circuit or ports, times the unit
// (the scale of the induced field, sigma E / unit being J in A/m^2): the
// current of its generated circuit over its area, else its current-density
// sources, coils and currents as phasors. The current in the domain is this
// density plus sigma E of the induced field, so its loss is
// |J_d + sigma E|^2 / (2 sigma), not the induced part alone. The density is
// seen at the instant phi the solution shows.
void eddy_driving_density(fem2d_Domain& d, const fem2d_Solution& s, Fem2d_Mesh& mesh, double unit,
                          double phi, double j[2])
{
    j[0] = j[1] = 0.0;
    if (d.circuit_ && s.circuit_values && s.circuit_values_imag) {
        d.compute_area(mesh.triangles);
        const double turns = static_cast<int>(d.source_direction);
        const double scale = d.area != 0.0 ? turns / d.area / unit : 0.0; // area in units squared
        j[0] = scale * s.circuit_values[d.circuit_->index];
        j[1] = scale * s.circuit_values_imag[d.circuit_->index];
        turn_to_instant(phi, j);
        return;
    }
    for (fem_Source* src : d.sources) {
        const double scale =
            src ? planix_detail::current_density_scale(*src, d, *mesh.domains) : 0.0;
        if (scale == 0.0)
            continue;
        double phasor[2] = {0.0, 0.0};
        src->local_evaluation(-1.0, -1.0, phasor); // a negative omega asks for the phasor
        // Densities are stored per unit squared.
        j[0] += phasor[0] * scale * d.source_dir() / unit;
        j[1] += phasor[1] * scale * d.source_dir() / unit;
    }
    turn_to_instant(phi, j);
}

// The per-vertex induced field of an eddy-current domain (real, imaginary).
struct VertexField {
    double er[3] = {0.0, 0.0, 0.0};
    double ei[3] = {0.0, 0.0, 0.0};
};

VertexField induced_field(const fem2d_Triangle& t, const planix_detail::SolutionArrays& a,
                          const fem2d_Solution& s, const Fem2d_Sys& sys, double unit, double omega)
{
    VertexField f;
    double c[2] = {0.0, 0.0}, ci[2] = {0.0, 0.0};
    const fem_Motion* motion = t.domain->motion;
    const bool lorentz = t.domain->lorenz() && motion;
    if (lorentz) {
        t.curl_field(c, 0.0, 0.0, a.nodal, a.edge);
        t.curl_field(ci, 0.0, 0.0, a.nodal_imag, a.edge_imag);
    }
    for (int k = 0; k < 3; ++k) {
        const fem2d_Point* p = t.points[k];
        const int n = p->id;
        if (sys.problem_type == 3) {
            f.er[k] += omega * a.nodal_imag[n];
            f.ei[k] -= omega * a.nodal[n];
        } else if (sys.problem_type == 4 && s.linked && s.linked->nodal_values) {
            f.er[k] += (s.linked->nodal_values[n] - a.nodal[n]) / sys.time_step;
        }
        if (lorentz) {
            double v[2] = {0.0, 0.0};
            double scale = 1.0;
            if (motion->is_rotation()) {
                // The speed the solve's velocity term turned the conductor at.
                const double w =
                    static_cast<const fem2d_Motion*>(motion)->motion_vector[kRotationSpeed];
                p->calc_lvfav(w, 0.0, 0.0, v);
            } else if (motion->is_translation() && motion->velocity) {
                v[0] = motion->velocity[0];
                v[1] = motion->velocity[1];
                scale = unit;
            }
            f.er[k] += scale * (v[0] * c[1] - v[1] * c[0]);
            f.ei[k] += scale * (v[0] * ci[1] - v[1] * ci[0]);
        }
        if (sys.axisymmetric && p->x > kAxisDistanceFieldsEdj) {
            f.er[k] /= p->x;
            f.ei[k] /= p->x;
        }
    }
    return f;
}

// The imposed current density (real, imaginary) of a conductor domain.
void source_density(fem2d_Domain& d, const fem2d_Solution& s, Fem2d_Sys& sys, double unit,
                    double omega, Fem2d_Mesh& mesh, double j[2])
{
    j[0] = j[1] = 0.0;
    for (fem_Source* src : d.sources) {
        const double scale =
            src ? planix_detail::current_density_scale(*src, d, *mesh.domains) : 0.0;
        if (scale == 0.0)
            continue;
        if (sys.problem_type != 3) {
            src->update_time_space(sys.current_time, nullptr);
            src->local_evaluation(sys.current_time, omega, j);
        }
        j[0] *= scale * d.source_dir();
        j[1] *= scale * d.source_dir();
    }
    if (d.circuit() && s.circuit_values) {
        d.compute_area(mesh.triangles);
        j[0] = d.circuit_dir() * s.circuit_values[d.circuit()->id()] / d.area / (unit * unit);
    }
    if (sys.port_list && sys.problem_type == 3 && d.circuit_ && s.circuit_values &&
        s.circuit_values_imag) {
        d.compute_area(mesh.triangles);
        const double dir = static_cast<int>(d.source_direction);
        j[0] = dir * s.circuit_values[d.circuit_->index] / d.area;
        j[1] = dir * s.circuit_values_imag[d.circuit_->index] / d.area;
        turn_to_instant(sys.phase, j);
    }
}

// The field that drives the current of a current-driven conductor of the
// transient steps, in the units of the induced field: T dw/dt over the
// step (w its unknown, T its direction), and at the static level 0 the
// direct-current density over sigma.
double driven_conductor_field(fem2d_Domain& d, const fem2d_Solution& s, Fem2d_Sys& sys, double unit,
                              double omega, Fem2d_Mesh& mesh, double sigma)
{
    const int i = d.circuit_->index;
    const fem2d_Solution* previous = s.linked;
    if (previous && s.circuit_values && previous->circuit_values && sys.time_step > 0.0) {
        const double T = d.source_direction < 0.0 ? -1.0 : 1.0;
        return T * (s.circuit_values[i] - previous->circuit_values[i]) / sys.time_step;
    }
    double j[2];
    source_density(d, s, sys, unit, omega, mesh, j);
    return j[0] / (sigma * unit);
}

int field_edj_in_plane(CFem2dRunWrapper& w, fem2d_Solution* solution,
                       KOR::FieldQuantityValue* record, int type)
{
    Fem2d_Mesh* mesh = w.mesh;
    Fem2d_Sys* system = w.system;
    bool& split_points = w.split_points;
    int& num_split_points = w.num_split_points;
    const int n_points = mesh->points->count;
    const int n_triangles = mesh->triangles->count;
    const bool vector = type == kEField || type == kDField || type == kJField;
    if (type == kTotalOhmLoss) {
        planix_detail::reshape(*record, 1, 1);
        record->kind = kGlobal;
    } else {
        planix_detail::reshape(*record, vector ? n_triangles : n_points, vector ? 2 : 1);
        record->kind = vector ? kTriangleVectorFieldsEdj : kPointScalarFieldsEdj;
    }
    if (type == kMagE || type == kMagD)
        split_points = true;
    const planix_detail::SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    const int problem_type = system->problem_type;
    const bool magnetic = problem_type >= 2 && problem_type <= 4;
    const double unit = mesh->unit;
    PointSums sums{record->values,
                   std::vector<double>(vector ? 0 : static_cast<std::size_t>(n_points), 0.0)};
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (split_points)
            split_interface_points(*t, num_split_points);
        if (t->excluded)
            continue;
        if (type < kEField || type > kTotalOhmLoss) {
            std::printf("%s", kTypeRangeFieldsEdj);
            return kOutOfRangeFieldsEdj;
        }
        double factor = 1.0; // permittivity or conductivity
        double rho = 1.0;    // resistivity
        if (magnetic) {
            if (type == kMagJ)
                split_points = true;
            const double sigma = material_property(*t, kConductivity);
            rho = sigma != 0.0 ? 1.0 / sigma : 0.0; // no field outside the conductors
        } else if (type == kDField || type == kMagD || type == kComplexMagD) {
            factor = material_property(*t, kPermittivity);
        } else if (type >= kJField) {
            factor = material_property(*t, kConductivity);
        }
        const InPlaneField f = in_plane_field(*t, a, problem_type, system->thickness);
        double* v = record->values;
        double point_value = 0.0;
        switch (type) {
        case kEField:
            v[t->id] = rho * f.e[0] / unit;
            v[n_triangles + t->id] = rho * f.e[1] / unit;
            continue;
        case kDField:
        case kJField:
            v[t->id] = factor * f.e[0] / unit;
            v[n_triangles + t->id] = factor * f.e[1] / unit;
            continue;
        case kTotalOhmLoss:
            // The in-plane magnetic roads keep their sum of |J|^2.
            if (t->shown) {
                t->set_area();
                v[0] +=
                    factor *
                    (magnetic ? f.magnitude * f.magnitude : in_plane_loss_square(problem_type, f)) *
                    t->area() * ring_length(*t, system->axisymmetric, unit);
            }
            continue;
        case kMagE:
            point_value = f.magnitude * rho / unit;
            break;
        case kMagD:
        case kMagJ:
            point_value = factor * f.magnitude / unit;
            break;
        case kComplexMagE:
            point_value = f.magnitude_c / unit;
            break;
        case kComplexMagD:
        case kComplexMagJ:
            point_value = factor * f.magnitude_c / unit;
            break;
        default: // kOhmicLoss
            point_value = factor * in_plane_loss_square(problem_type, f) / (unit * unit);
            break;
        }
        for (const fem2d_Point* p : t->points)
            sums.add(p, point_value);
    }
    if (!vector && type != kTotalOhmLoss)
        planix_detail::divide_by_weights(record->values, sums.weight);
    return 0;
}

void current_density_out_of_plane(CFem2dRunWrapper& w, fem2d_Solution& solution,
                                  KOR::FieldQuantityValue& record, int type, HeatSource* heat)
{
    Fem2d_Mesh* mesh = w.mesh;
    Fem2d_Sys* system = w.system;
    const int problem_type = system->problem_type;
    const double omega = 2.0 * std::numbers::pi * system->frequency;
    const double unit = mesh->unit;
    const double u2 = unit * unit;
    if (problem_type == 4)
        system->current_time = solution.sample * system->time_step;
    const planix_detail::SolutionArrays a = planix_detail::solution_arrays(*mesh, &solution);
    double* v = record.values;
    PointSums sums{
        v, std::vector<double>(
               type == kTotalOhmLoss ? 0 : static_cast<std::size_t>(mesh->points->count), 0.0)};
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        fem2d_Domain* d = t->domain;
        if (!d)
            continue;
        if (w.split_points && d->is_conductor())
            split_interface_points(*t, w.num_split_points);
        if (heat)
            heat->add_triangle(*t);
        const double sigma = material_property(*t, kConductivity);
        const double ring =
            type == kTotalOhmLoss ? ring_length(*t, system->axisymmetric, unit) : 1.0;
        double x[3] = {0.0, 0.0, 0.0};
        if (d->is_eddycurrent()) {
            VertexField f = induced_field(*t, a, solution, *system, unit, omega);
            if (problem_type == 3 && !system->port_list && !d->circuit() && sigma != 0.0) {
                double j[2];
                eddy_driving_density(*d, solution, *mesh, unit, system->phase, j);
                for (int k = 0; k < 3; ++k) {
                    f.er[k] += j[0] / sigma;
                    f.ei[k] += j[1] / sigma;
                }
            }
            // A current-driven conductor's whole current is sigma times this field.
            if (problem_type == 4 && d->circuit_ && sigma != 0.0) {
                const double e =
                    driven_conductor_field(*d, solution, *system, unit, omega, *mesh, sigma);
                for (double& er : f.er)
                    er += e;
            }
            // An eddy-current domain that is also a conductor is weighted once, below.
            const double w = d->is_conductor() ? 0.0 : 1.0;
            for (int k = 0; k < 3; ++k) {
                const fem2d_Point* p = t->points[k];
                const double er = f.er[k], ei = f.ei[k];
                switch (type) {
                case kJField:
                    sums.add(p, sigma * er / unit, w);
                    break;
                case kMagJ:
                    x[k] += sigma * er / unit;
                    if (w > 0.0)
                        sums.add(p, std::abs(x[k]), w);
                    break;
                case kComplexMagJ:
                    sums.add(p, sigma * std::sqrt(er * er + ei * ei) / unit, w);
                    break;
                case kOhmicLoss: {
                    const double density = sigma * loss_square(problem_type, er, ei) / u2;
                    sums.add(p, density, w);
                    if (heat)
                        heat->add(*t, p, density);
                    break;
                }
                default:
                    if (t->shown) {
                        t->set_area();
                        v[0] += sigma * loss_square(problem_type, er, ei) * t->area() * ring / 3.0;
                    }
                    break;
                }
            }
        }
        if (!d->is_conductor())
            continue;
        double j[2] = {0.0, 0.0};
        if (problem_type != 4 || !d->circuit_ || !d->is_eddycurrent())
            source_density(*d, solution, *system, unit, omega, *mesh, j);
        const double j2 = j[0] * j[0] + j[1] * j[1];
        const double resistivity =
            sigma != 0.0 ? 1.0 / sigma : 0.0; // a conductor without conductivity has no loss
        for (int k = 0; k < 3; ++k) {
            const fem2d_Point* p = t->points[k];
            switch (type) {
            case kJField:
                sums.add(p, j[0] / u2);
                break;
            case kMagJ:
                x[k] += j[0] / u2;
                sums.add(p, std::abs(x[k]));
                break;
            case kComplexMagJ:
                sums.add(p, std::sqrt(j2) / u2);
                break;
            case kOhmicLoss: {
                const double density =
                    loss_square(problem_type, j[0], j[1]) * resistivity / (u2 * u2);
                sums.add(p, density);
                if (heat)
                    heat->add(*t, p, density);
                break;
            }
            default:
                if (t->shown) {
                    t->set_area();
                    v[0] += loss_square(problem_type, j[0], j[1]) * t->area() * ring * resistivity /
                            u2 / 3.0;
                }
                break;
            }
        }
    }
    if (type != kTotalOhmLoss)
        planix_detail::divide_by_weights(v, sums.weight);
}

int field_edj_out_of_plane(CFem2dRunWrapper& w, fem2d_Solution* solution,
                           KOR::FieldQuantityValue* record, int type, bool store)
{
    Fem2d_Mesh* mesh = w.mesh;
    Fem2d_Sys* system = w.system;
    const int n_points = mesh->points->count;
    const int problem_type = system->problem_type;
    if (problem_type == 7) {
        if (type != kEField && type != kMagE) {
            std::printf(kTypeNotSupported, type);
            return kOutOfRangeFieldsEdj;
        }
        planix_detail::reshape(*record, n_points, 1);
        record->kind = kPointScalarFieldsEdj;
        if (solution->nodal_values)
            for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
                record->values[p->id] = solution->nodal_values[p->id];
        return 0;
    }
    if (problem_type < 2 || problem_type > 4)
        return 0;
    if (type == kTotalOhmLoss) {
        planix_detail::reshape(*record, 1, 1);
        record->kind = kGlobal;
    } else if (type >= kJField && type <= kOhmicLoss) {
        planix_detail::reshape(*record, n_points, 1);
        record->kind = kPointScalarFieldsEdj;
        w.split_points = true;
    } else {
        std::printf(kTypeNotSupported, type);
        return kOutOfRangeFieldsEdj;
    }
    const bool stores_heat = store && type == kOhmicLoss;
    HeatSource heat(stores_heat ? n_points : 0, system->axisymmetric, mesh->unit);
    current_density_out_of_plane(w, *solution, *record, type, stores_heat ? &heat : nullptr);
    if (stores_heat)
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            p->point_loss = heat.at(p);
    return 0;
}

} // namespace

int CFem2dRunWrapper::evaluate_field_edj(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                         int type, bool store)
{
    planix_detail::require_problem(system, mesh, "evaluate_field_edj");
    planix_detail::require_arguments(solution, record, "evaluate_field_edj");
    num_split_points = mesh->points->count;
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->aux_index = -1;
    return system->inplane_e ? field_edj_in_plane(*this, solution, record, type)
                             : field_edj_out_of_plane(*this, solution, record, type, store);
}
