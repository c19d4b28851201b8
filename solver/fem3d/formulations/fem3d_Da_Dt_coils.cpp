// The induced field of coils (fem3d_humanbrain): the source field of the
// model's "Current" and "Voltage" sources (a steady-current solve and a
// magnetostatic solve), or the vector potential of the circular coils of
// the coil input in closed form, then one dA/dt solve. A circular loop of
// radius a and current I gives, at distance r from its axis and z along
// it, A_phi = sqrt(a / r) (mu0 I / pi) / k ((1 - k^2 / 2) K(k) - E(k)) with
// k^2 = 4 a r / ((r + a)^2 + z^2); an edge's source value is the mean of
// A over six points along it times the edge vector (metres). Also the
// exported field helpers of the dA/dt runs.
#include "fem3d_Da_Dt.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/circuit_equations/panel_current.h"
#include "formulations/sources/source_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolver = "dA/dt coils";
constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kPi = 3.141592653589793;
constexpr int kVirtualCoil = 2;
constexpr int kCoilWithoutAir = 1;
// Both edge ends are among the samples, so there are five intervals, and the 5.0 divisor in
// add_coil_loops is kSamples - 1.
constexpr int kSamples = 6;
constexpr double kDefaultFrequencyDtCoils = 50.0;

double norm(const double v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void print_coil_reinitiation(const char* what, const Fem3d_Sys* sys)
{
    std::printf("\n Reinititation for %s, fem3d_sys->problem_type=%d\n", what, sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
}

// Same test as the ladder's, with the source types written as literals.
bool drives_coils(const Fem3d_Sys* sys)
{
    if (sys->source_list == nullptr)
        return false;
    for (const fem_Source* s : sys->source_list->sources)
        if (s && (s->type() == 1 || s->type() == 2))
            return true;
    return false;
}

} // namespace

// Replaces edges.source with the summed field of all coils. Each coil counts as two loops, the
// outer one with its excitation and the inner one with the opposite sign. Radii and centre must be
// in mesh units: the closed form depends only on length ratios, so just the edge vector needs the
// scaling factor.
void fem3d_Da_Dt::add_coil_loops()
{
    Fem3d_Mesh* mesh = fem3d_mesh;
    fem3d_EdgeList& edges = *mesh->edges;
    const double s = mesh->scaling_factor;
    std::fill(edges.source, edges.source + edges.count, 0.0);
    for (const fem3d_SenstvPrmt* coil = fem3d_sys->coil_list->head; coil; coil = coil->next) {
        const double n[3] = {double(coil->normal[0]), double(coil->normal[1]),
                             double(coil->normal[2])};
        const double n_len = norm(n);
        if (n_len == 0.0)
            throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                               "coil \"%s\": the normal direction is zero",
                               coil->name ? coil->name : "");
        for (const auto& [a, current] : {std::pair{coil->outer_radius, coil->excitation},
                                         std::pair{coil->inner_radius, -coil->excitation}}) {
            // A loop of no radius carries no field (its k would be 0 / 0).
            if (a <= 0.0)
                continue;
            // Neighbouring elements share edges, so the marks let each edge be added once per
            // loop. They are cleared again for every loop, or the second loop would add nothing.
            for (fem3d_Edge* e = edges.head; e; e = e->next)
                e->src_mark = 0;
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
                for (int k = 0; k < el->n_edges; ++k) {
                    fem3d_Edge* e = el->edges[k];
                    if (e->src_mark)
                        continue;
                    e->src_mark = 1;
                    const fem3d_Point* p = e->p[0];
                    const fem3d_Point* q = e->p[1];
                    const double along[3] = {q->x - p->x, q->y - p->y, q->z - p->z};
                    double value = 0.0;
                    // Walks from q (u = 5) to p (u = 0). With p->x = 0 and q->x = 10 the samples
                    // lie at 10, 8, 6, 4, 2 and 0 before the centre is taken off.
                    for (int u = kSamples - 1; u >= 0; --u) {
                        const double w = kSamples - 1 - u;
                        const double d[3] = {(q->x * u + p->x * w) / 5.0 - coil->centre[0],
                                             (q->y * u + p->y * w) / 5.0 - coil->centre[1],
                                             (q->z * u + p->z * w) / 5.0 - coil->centre[2]};
                        double dn[3];
                        // Gives both the distance from the axis, through its length, and the
                        // direction in which positive current counts. For n = (0, 0, 1) and d =
                        // (1, 0, 0) it points along (0, -1, 0).
                        cross(d, n, dn);
                        const double dn_len = norm(dn);
                        const double r = dn_len / n_len;
                        // On the axis the potential is zero and the formula would divide by zero.
                        // The skipped sample still counts in the mean, since the sum is divided by
                        // kSamples regardless.
                        if (r <= 0.0)
                            continue;
                        const double z = std::fabs(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / n_len;
                        // Dimensionless, and it reaches 1 on the loop itself (r = a, z = 0), where
                        // rounding may push it slightly higher and table_value allows for that.
                        // With a = r = z = 1 it is sqrt(4 / 5), about 0.894.
                        const double kk =
                            std::sqrt(4.0 * a * r) / std::sqrt(r * r + a * a + z * z + 2.0 * a * r);
                        const double a_phi = std::sqrt(a / r) * (kMu0 * current / kPi) / kk *
                                             ((1.0 - kk * kk / 2.0) * ellipke1(kk) - ellipke2(kk));
                        value += a_phi * (dn[0] * along[0] + dn[1] * along[1] + dn[2] * along[2]) /
                                 dn_len;
                    }
                    edges.source[e->id] += value * s / kSamples;
                }
        }
    }
}

// Control depends on the coil type. Type 2 goes straight to the closed-form loops, while other
// types run the current and magnetostatic solves if a suitable source exists. Either way
// edges.source must be ready before the final dA/dt solve.
int fem3d_Da_Dt::fem3d_humanbrain(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    vd::refuse_tensor_expressions(*mesh, "the dA/dt formulation", true,
                                  vd::ConductivityRead::every_domain);
    sys->circle_coils = false;
    fem3d_MagnetoStatic ms;
    ms.fem3d_sys = sys;
    ms.fem3d_mesh = mesh;
    ms.log_file = sys->log_file;
    ms.nonlinear_test();
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "dA/dt coils: the system has no solution record");
    fem3d_Solution* first = sys->solution_list->head;
    first->solution_vector_allocation(mesh, sys->problem_type);
    // No coil list counts as type 0. Types 0 and 1 force no_air_region to 0 and 1, and other types
    // keep the value found.
    const int kind = sys->coil_list ? sys->coil_list->coil_type : 0;
    if (kind == 0)
        sys->no_air_region = 0;
    else if (kind == kCoilWithoutAir)
        sys->no_air_region = 1;
    const bool sourced = kind != kVirtualCoil && drives_coils(sys);
    int status = 0;
    if (sourced) {
        if (sys->log_file)
            std::fprintf(sys->log_file, " Calculation of the source field.\n");
        // Kept because the next lines overwrite it, and both current solves choose their conductor
        // cuts from the run's own formulation.
        const int formulation = sys->formulation;
        sys->problem_type = 1;
        sys->formulation = 1;
        mesh->elements->element_domain_identification(sys, mesh);
        sys->use_direct_solver = true;
        vd::print_source_field_lines(sys);
        fem3d_DirectCurrent dc;
        dc.cuts_per_conductor = formulation == 0 || formulation == 2;
        dc.third_flag = true;
        const int solved = dc.fem3d_direct_current(sys, mesh);
        // Tested before the result code, so a cancelled solve ends the run with 0.
        if (dc.cancelled())
            return 0;
        if (solved != 0)
            return solved;
        vd::check_coil_currents(mesh, sys->source_list, kSolver, sys->unit_coil_sources);
        // Allocated only when absent and zero-filled, with at least one entry, ahead of the
        // second, uniformed solve.
        if (mesh->edges->value5 == nullptr)
            mesh->edges->value5 = new double[std::max(mesh->edges->count, 1)]();
        if (!source_field(formulation, true, status))
            return status;
        // The terminals go only after both current solves have finished, and before the
        // magnetostatic stage.
        if (sys->bndcd_list)
            sys->bndcd_list->remove_source_terminals(sys->source_list);
        if (sys->no_air_region == 0)
            mesh->edges->assign_solution_to_source();
        sys->problem_type = 2;
        sys->formulation = 1;
        mesh->elements->element_domain_identification(sys, mesh);
        print_coil_reinitiation("magnetostatic", sys);
    }
    std::printf(" fem3d_mesh->scaling_factor=%e\n", mesh->scaling_factor);
    // Runs only with an air region. Otherwise edges.source goes on to the final solve as the steps
    // above left it.
    if (sourced && sys->no_air_region == 0) {
        // The problem's solver, as in the ladder's stages.
        ms.vector_potential_solver(false, false);
        if (ms.cancelled_ || ms.status_ != 0)
            return ms.status_;
        sys->end_time();
        // Replaces the current-based source with the magnetostatic solution, so the dA/dt solve is
        // driven by the vector potential and no longer by the current.
        std::fill(mesh->edges->source, mesh->edges->source + mesh->edges->count, 0.0);
        mesh->edges->assign_solution_to_source();
    }
    if (kind == kVirtualCoil && sys->coil_list)
        add_coil_loops();
    mesh->elements->scalar_only = 1;
    sys->problem_type = 3;
    sys->formulation = 1;
    if (kind != kVirtualCoil)
        mesh->elements->element_domain_identification(sys, mesh);
    print_coil_reinitiation("EddyCurrent", sys);
    fem3d_EddyCurrent ec;
    ec.fem3d_sys = sys;
    ec.fem3d_mesh = mesh;
    ec.log_file = sys->log_file;
    ec.frequence_ = sys->frequency == 0.0 ? kDefaultFrequencyDtCoils : sys->frequency;
    ec.set_solution(first);
    ec.e_oriented_dadt_solver();
    // A cancelled solve falls through to 0, and only a finished one with a non-zero status is
    // reported.
    if (!ec.cancelled() && ec.status_ != 0)
        return ec.status_;
    return 0;
}

// out is indexed by edge id and needs edges.count entries. The mesh is only read: a potential
// rising from 1 to 4 on an edge with source 2 gives 5.
void fem3d_Da_Dt::calculate_e_field_with_A_and_phi(Fem3d_Mesh* mesh, double, double* out)
{
    const fem3d_EdgeList& edges = *mesh->edges;
    const double* phi = mesh->points->solution;
    for (const fem3d_Edge* e = edges.head; e; e = e->next)
        out[e->id] = phi[e->p[1]->id] - phi[e->p[0]->id] + edges.source[e->id];
}

// Works in place, so a second call would start from the first call's result. With a = 2, b = 4, a
// drop of 3 and a source of 8 the edge gets 2 * (3 + 2) = 10. With b = 0 the old source is dropped
// and it gets 6.
void fem3d_Da_Dt::assgin_e_to_edge_source(Fem3d_Mesh* mesh, double a, double b)
{
    fem3d_EdgeList& edges = *mesh->edges;
    const double* phi = mesh->points->solution;
    for (const fem3d_Edge* e = edges.head; e; e = e->next) {
        const double drop = phi[e->p[1]->id] - phi[e->p[0]->id];
        edges.source[e->id] = b != 0.0 ? a * (drop + edges.source[e->id] / b) : a * drop;
    }
}

// Evaluates the edge field at each tetrahedron's centroid and stores its flux through every facet,
// using the facet's own normal.
void fem3d_Da_Dt::convert_edge_j_to_face_j(Fem3d_Mesh* mesh)
{
    const double* source = mesh->edges->source;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->tetra == nullptr)
            continue;
        double field[3];
        el->tetra->one_form_field(field, 0.25, 0.25, 0.25, nullptr, nullptr, source);
        for (int k = 0; k < el->n_facets; ++k) {
            fem3d_Facet* f = el->facets[k];
            const double value = f->area() * (f->normal(0) * field[0] + f->normal(1) * field[1] +
                                              f->normal(2) * field[2]);
            // A facet shared by two elements keeps the value of the later one in the list. A zero
            // result leaves the stored flux as it was.
            if (value != 0.0)
                f->flux = value;
        }
    }
}
