// Field energy of a solved 2-D problem, per domain or over listed triangles.
// Linear materials use quadratic forms of the element matrices (x^T K x / 2
// and its coupling and Whitney-mass parts); nonlinear materials integrate
// the B-H curve at the element's field. Energies are in J per metre of
// depth: the element matrices carry the length unit s, so each element
// energy is divided by s once. A complex solution's energy is the time
// average of the harmonic field's: the mean of the energies at phase_angle
// and a quarter period later, where the cross terms of a quadratic form
// cancel (1/4 Re(x^H K x), whatever the angle).
#include "fem2d_Energy.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_elementary_matrix_mech.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/element_energy.h"
#include "detail/element_matrix_buffer.h"
#include "detail/solution_arrays.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using planix_detail::at_phase;
using planix_detail::quadratic_form;
using planix_detail::SolutionArrays;

namespace {

constexpr const char* kFlagErrorText = " Error:energy computation: flag error\n";
constexpr const char* kInvalidTypeLine = " Invalide problem type: %d\n";
// This wording has no line break because it becomes exception text; kInvalidTypeLine carries the
// same message to stdout with one.
constexpr const char* kNodalTypeError = " Invalide problem type: %d";
constexpr const char* kEdgeTypeError = "Invalid problem type: %d";
constexpr const char* kNodalDomainLine = " energy in %s = %e J/m\n";
constexpr const char* kEdgeDomainLine = " energy in %s (id:%d) = %e J/m\n";
constexpr int kErrorTypeEnergy = 11;
constexpr int kNodalTypeCode = 4;
constexpr int kEdgeTypeCode = 3;
constexpr int kListCode = 5;

constexpr short kPermeabilityKind = 2;
constexpr short kElasticKind = 8;
constexpr int kPermanentMagnet = 6;
constexpr int kSplineCoEnergy = 0; // B over H: the co-energy of the nodal forms
constexpr int kSplineEnergy = 1;   // H/B over B: the energy of the edge forms
constexpr int kMaxValues = 15; // 3 nodal + 3 edge + 3 source values, padded to the 12 x 12 buffer

// Keeps the report lines printable: a domain without a material, or a material whose name is null,
// yields an empty string, so %s is not handed a null pointer.
const char* material_name(const fem_Domain* d)
{
    const char* name = d->material ? d->material->get_name() : nullptr;
    return name ? name : "";
}

// Element kind of the nodal integrations by problem type, -1 when none.
short nodal_kind(int problem_type)
{
    // The result selects the element matrices and, in reset_domains, whether B-H splines are
    // prepared. Problem type 3 gives 2, the permeability kind, so nonlinear domains get their
    // spline; type 5 gives 0 and they do not.
    switch (problem_type) {
    case 0:
    case 1:
    case 5:
    case 6:
        return 0;
    case 2:
    case 3:
    case 4:
        return 2;
    case 11:
    case 12:
        return 5;
    case 15:
    case 16:
    case 17:
        // This value also steers nodal_element_energy_integration to the mechanical element
        // routine, which handles several unknowns per node.
        return kElasticKind;
    default:
        return -1;
    }
}

// Differs from nodal_kind in what it accepts: type 8 is added, while 5, 6 and 15 to 17 fall
// through to -1. A type 5 problem can therefore be integrated over nodal elements, but throws when
// the edge integration is asked for it.
short edge_kind(int problem_type)
{
    switch (problem_type) {
    case 0:
    case 1:
        return 0;
    case 2:
    case 3:
    case 4:
    case 8:
        return 2;
    case 11: // the heat flux of the dual path, 1/k |q|^2
    case 12:
        return 5;
    default:
        return -1;
    }
}

bool has_magnet_source(const fem_Domain* d)
{
    // Null entries in the source list are skipped; a domain with no sources gives false. The
    // nodal, mechanical and z element routines turn a true result into zero energy, while
    // edge_element_energy_of does not ask.
    for (const fem_Source* s : d->sources)
        if (s != nullptr && s->type() == kPermanentMagnet)
            return true;
    return false;
}

// Clears every domain's energy; with the permeability kind, nonlinear
// materials get their spline (once).
void reset_domains(Fem2d_Mesh* mesh, short kind, int spline_kind)
{
    // Clearing has to come before an integration, since add_to_domains accumulates with += and a
    // second run would otherwise add to the first one's result.
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        d->energy = 0.0;
        if (kind == kPermeabilityKind && d->is_nonlinear())
            planix_detail::ensure_bh_spline(d->material, spline_kind);
    }
}

// The system, the mesh and its triangle and domain lists every integration reads.
void require_model(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh)
{
    // Checks the lists themselves, not their contents: an empty triangle list passes and leads to
    // zero energies. The element routines dereference sys and mesh without testing them again.
    if (sys == nullptr || mesh == nullptr || mesh->triangles == nullptr ||
        mesh->domains == nullptr || mesh->points == nullptr || mesh->edges == nullptr)
        throw yException2D(kErrorTypeEnergy, kListCode,
                           "energy integration: no system or no mesh with its lists");
}

// Marks the listed triangles (label 1, all others 0) after checking every id.
void mark_listed(Fem2d_Mesh* mesh, int n, const long* ids, const double* total)
{
    const int count = mesh->triangles ? mesh->triangles->count : 0;
    // An empty selection is valid: n = 0 is accepted with a null ids pointer. The total pointer is
    // required even then.
    if (n < 0 || (n > 0 && ids == nullptr) || total == nullptr)
        throw yException2D(kErrorTypeEnergy, kListCode,
                           "energy integration: %d listed triangles, ids %s, total %s", n,
                           ids ? "given" : "null", total ? "given" : "null");
    // Ids are collected here first, so a bad id throws before a single label has changed. It also
    // makes duplicates harmless: with count = 5 and ids {4, 4, 0}, triangles 0 and 4 are marked
    // and 4 is counted once.
    std::vector<char> listed(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < n; ++i) {
        if (ids[i] < 0 || ids[i] >= count)
            throw yException2D(kErrorTypeEnergy, kListCode,
                               "energy integration: triangle id %ld outside 0..%d", ids[i],
                               count - 1);
        listed[static_cast<std::size_t>(ids[i])] = 1;
    }
    // Matches on the triangle's own id, not on its position in the list, and overwrites whatever
    // labels the mesh carried before. Triangles with an id outside 0..count-1 get label 0.
    for (fem2d_Triangle* t = mesh->triangles ? mesh->triangles->head : nullptr; t; t = t->next)
        t->label = (t->id >= 0 && t->id < count && listed[static_cast<std::size_t>(t->id)]) ? 1 : 0;
}

// The material's first B-H spline, built (once) when no integration has
// built it yet, e.g. for a nonlinear domain in a non-magnetic element kind.
const Fem_Spline* bh_spline(fem_Material* material, int kind)
{
    // Has to run before BH_spline(0) is read, because reset_domains builds splines for the
    // permeability kind and no other.
    planix_detail::ensure_bh_spline(material, kind);
    return material->BH_spline(0);
}

double magnitude(const double v[2])
{
    // hypot avoids the overflow or underflow that squaring very large or very small components
    // could cause.
    return std::hypot(v[0], v[1]);
}

// re[i], or re[i] + j im[i] seen at phase_angle for a complex solution.
double value_at(const double* re, const double* im, int i, bool cmplx, double phase_angle)
{
    // The imaginary array is read for a complex solution and left untouched otherwise, so real
    // callers need not have one.
    return cmplx ? at_phase(re[i], im[i], phase_angle) : re[i];
}

// x[0..2]: the triangle's nodal values; x[3..3+ne): its edge unknowns.
void gather_unknowns(const fem2d_Triangle* t, int ne, const SolutionArrays& a, bool cmplx,
                     double phase_angle, double* x)
{
    // Nodal values are looked up by point id and edge values by edge id. With ne = 0 the second
    // loop does nothing, and the slots after x[2] stay free for the caller's source values.
    for (int p = 0; p < 3; ++p)
        x[p] = value_at(a.nodal, a.nodal_imag, t->points[p]->id, cmplx, phase_angle);
    for (int q = 0; q < ne; ++q)
        x[3 + q] = value_at(a.edge, a.edge_imag, t->edges[q]->id, cmplx, phase_angle);
}

// Adds each included triangle's energy, element_energy(t, angle), to its
// domain: for a complex solution the time average, the mean at angle and at
// angle + pi/2.
template <typename ElementEnergy>
void add_to_domains(const Fem2d_Mesh* mesh, bool cmplx, double angle,
                    const ElementEnergy& element_energy)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        // An excluded triangle adds nothing, so a domain made up of excluded triangles keeps the
        // zero set by reset_domains.
        if (t->excluded)
            continue;
        // Worked case with one unknown, K = 1 and x = 3 + 4j: at angle 0 the value is 3 and the
        // energy 9/2 = 4.5, a quarter period later the magnitude is 4 and the energy 16/2 = 8. The
        // mean is 6.25, which equals (9 + 16)/4.
        t->domain->energy +=
            cmplx ? (element_energy(t, angle) + element_energy(t, angle + std::numbers::pi / 2.0)) /
                        2.0
                  : element_energy(t, angle);
    }
}

// Adds the energy of each included listed triangle (label 1) to *total.
template <typename ElementEnergy>
void add_listed(const Fem2d_Mesh* mesh, double* total, const ElementEnergy& element_energy)
{
    // *total is added to and not cleared here, so the caller sets its starting value and can sum
    // several lists into one variable. Labels must come from a mark_listed call just before.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded && t->label == 1)
            *total += element_energy(t);
}

// A domain energy that is not finite ends the solve, naming the domain.
void require_finite_energies(const Fem2d_Mesh& mesh)
{
    // Catches NaN as well as infinity, and stops at the first such domain in list order. One bad
    // element is enough, because its value spreads through the domain's sum. Negative energies
    // pass.
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        if (!std::isfinite(d->energy))
            throw ySolveFailure("the energy", "domain " + std::to_string(d->id) + " has " +
                                                  std::to_string(d->energy));
}

} // namespace

// Prepares the element matrix buffer and integrates nothing; one of the integration methods has to
// be called afterwards.
fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_) : sys(sys_), mesh(mesh_)
{
    elm_mtx_allocation();
}

// Same as above for a complex solution: cmplx makes the element routines combine real and
// imaginary parts at the given angle.
fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, double angle)
    : sys(sys_), mesh(mesh_), cmplx(true), phase_angle(angle)
{
    elm_mtx_allocation();
}

// Does the whole job during construction: kind 0 integrates over nodal elements, kind 1 over edge
// elements, and the results are left in the domains' energy fields. The same number is kept as
// element_type, which later selects the basis integration.
fem2d_Energy::fem2d_Energy(Fem2d_Sys* sys_, Fem2d_Mesh* mesh_, int kind, double angle, bool cmplx_,
                           fem2d_Solution* solution)
    : sys(sys_), mesh(mesh_), cmplx(cmplx_), phase_angle(angle), element_type(kind)
{
    // An unknown kind is reported on stdout and does not throw. The object then exists without a
    // matrix buffer, and the domain energies are untouched.
    if (kind != 0 && kind != 1) {
        std::fputs(kFlagErrorText, stdout);
        return;
    }
    // Must precede the integrations, since the element matrices are written into this buffer.
    elm_mtx_allocation();
    try {
        if (kind == 0)
            nodal_element_energy_integration(solution);
        else
            edge_element_energy_integration(solution);
    } catch (...) {
        elm_mtx_delete(); // a throwing constructor runs no destructor
        throw;
    }
}

// The matrix buffer is deep-copied because each object frees its own, whereas sys and mesh are
// plain pointers that both objects then share and neither deletes.
fem2d_Energy& fem2d_Energy::operator=(const fem2d_Energy& other)
{
    if (this == &other)
        return *this;
    // The copy is made before the old buffer is released, so a failed allocation leaves this
    // object as it was.
    double** const buffer = planix_detail::copy_element_matrix(other.elm_mtx);
    elm_mtx_delete();
    sys = other.sys;
    mesh = other.mesh;
    elm_mtx = buffer;
    cmplx = other.cmplx;
    phase_angle = other.phase_angle;
    stored_value = other.stored_value;
    stored_index = other.stored_index;
    element_type = other.element_type;
    return *this;
}

fem2d_Energy::~fem2d_Energy()
{
    elm_mtx_delete();
}

// The buffer is scratch space shared by the element routines: a linear element's matrix overwrites
// the previous one. One object therefore cannot evaluate two triangles at the same time.
void fem2d_Energy::elm_mtx_allocation()
{
    planix_detail::renew_element_matrix(elm_mtx);
}

void fem2d_Energy::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_mtx);
}

// Stores the energy of the nodal formulation in each domain. The order matters: the model check
// guards the pointer reads, the reset clears old sums and prepares splines, and the finite check
// comes before any value is printed.
void fem2d_Energy::nodal_element_energy_integration(fem2d_Solution* solution)
{
    require_model(sys, mesh);
    const short kind = nodal_kind(sys->problem_type);
    if (kind < 0) {
        // The type is reported twice, on stdout and in the exception, and this happens before the
        // reset, so earlier domain energies survive an unsupported type.
        std::printf(kInvalidTypeLine, sys->problem_type);
        throw yException2D(kErrorTypeEnergy, kNodalTypeCode, kNodalTypeError, sys->problem_type);
    }
    reset_domains(mesh, kind, kSplineCoEnergy);
    fem2d_Basis basis;
    basis.set_integration(element_type);
    // Looked up once for the whole mesh and passed by reference, so the element loop does not
    // repeat it for each triangle.
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    add_to_domains(mesh, cmplx, phase_angle, [&](fem2d_Triangle* t, double angle) {
        // The elastic kind stores several displacement components per point and needs its own
        // gathering of unknowns; the other kinds have one value per node or edge.
        return kind == kElasticKind ? nodal_element_energy_mech_of(kind, t, basis, a, angle)
                                    : nodal_element_energy_of(kind, t, basis, a, angle);
    });
    require_finite_energies(*mesh);
    if (sys->verbose)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            std::printf(kNodalDomainLine, material_name(d), d->energy);
}

// Edge counterpart of the nodal integration, with its own type table and the H-over-B spline. Its
// report is printed whether or not sys->verbose is set.
void fem2d_Energy::edge_element_energy_integration(fem2d_Solution* solution)
{
    require_model(sys, mesh);
    const short kind = edge_kind(sys->problem_type);
    if (kind < 0) {
        std::printf(kInvalidTypeLine, sys->problem_type);
        throw yException2D(kErrorTypeEnergy, kEdgeTypeCode, kEdgeTypeError, sys->problem_type);
    }
    reset_domains(mesh, kind, kSplineEnergy);
    fem2d_Basis basis;
    basis.set_integration(element_type);
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    add_to_domains(mesh, cmplx, phase_angle, [&](fem2d_Triangle* t, double angle) {
        return edge_element_energy_of(kind, t, basis, a, angle);
    });
    require_finite_energies(*mesh);
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        std::printf(kEdgeDomainLine, material_name(d), d->id, d->energy);
}

// Integrates mu h^2 / 2 with the nodal values taken directly as field strength, so no element
// matrix or basis is needed. The permeability is the material's stored coefficient; no B-H spline
// is consulted.
void fem2d_Energy::field_strength_energy_integration(fem2d_Solution* solution)
{
    require_model(sys, mesh);
    // Kind 0 limits this call to clearing the energies.
    reset_domains(mesh, 0, kSplineCoEnergy);
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    const double s = mesh->unit;
    add_to_domains(mesh, cmplx, phase_angle, [&](fem2d_Triangle* t, double angle) {
        double h[3];
        for (int p = 0; p < 3; ++p)
            h[p] = value_at(a.nodal, a.nodal_imag, t->points[p]->id, cmplx, angle);
        // The linear element's mass: area / 6 (sum h_i^2 + sum_{i<j} h_i h_j).
        const double square =
            h[0] * h[0] + h[1] * h[1] + h[2] * h[2] + h[0] * h[1] + h[1] * h[2] + h[0] * h[2];
        // Thrown in the middle of the walk, so domains visited earlier may already hold partial
        // sums when the exception leaves.
        if (!t->domain->material)
            throw yException2D(kErrorTypeEnergy, kListCode,
                               "energy integration: region %d has no material", t->domain->id);
        // Refreshes the triangle's area before area() is read on the next line.
        t->set_area();
        // Check with a uniform field h = 1: square is 6, the division by 6 gives 1, and e = mu/2
        // times the area. The factor s * s turns the area into square metres; the result is
        // already per metre of depth, so no division by s follows.
        double e = 0.5 * t->domain->material->get_material(kPermeabilityKind) * square / 6.0 *
                   t->area() * s * s;
        // Replaces the unit depth by the ring's circumference. With s = 0.001 and a distance of 20
        // the radius is 0.02 m and the factor about 0.126.
        if (sys->axisymmetric)
            e *= 2.0 * std::numbers::pi * t->calc_distance_to_z_axis() * s;
        return e;
    });
    require_finite_energies(*mesh);
    if (sys->verbose)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            std::printf(kNodalDomainLine, material_name(d), d->energy);
}

// Convenience form that changes the object's state before running the full edge integration: the
// new phase_angle stays in force for later calls. The first argument is ignored, as the kind is
// derived again from the problem type.
void fem2d_Energy::edge_element_energy_integration(short /*kind*/, double angle, int index,
                                                   double value)
{
    phase_angle = angle;
    stored_index = index;
    stored_value = value;
    edge_element_energy_integration(nullptr);
}

// Sums over chosen triangles into *total rather than into domains. The caller supplies the kind,
// which is not checked against the problem type.
void fem2d_Energy::nodal_element_energy_integration(short kind, int n, long* ids, double* total)
{
    require_model(sys, mesh);
    // Comes before the reset so that an invalid list throws while the domain energies are still
    // intact.
    mark_listed(mesh, n, ids, total);
    // A side effect to know about: this zeroes the energies of all domains, and the listed sum
    // does not refill them. Read per-domain results before calling.
    reset_domains(mesh, kind, kSplineCoEnergy);
    fem2d_Basis basis;
    // The listed variant follows the system's formulation, whereas the per-domain integration uses
    // this object's element_type.
    basis.set_integration(sys->formulation);
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, nullptr);
    add_listed(mesh, total, [&](fem2d_Triangle* t) {
        return nodal_element_energy_of(kind, t, basis, a, phase_angle);
    });
}

void fem2d_Energy::edge_element_energy_integration(short kind, int n, long* ids, double* total,
                                                   fem2d_Solution* solution)
{
    require_model(sys, mesh);
    mark_listed(mesh, n, ids, total);
    reset_domains(mesh, kind, kSplineEnergy);
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, solution);
    add_listed(mesh, total, [&](fem2d_Triangle* t) {
        return edge_element_energy_of(kind, t, basis, a, phase_angle);
    });
}

// Same sequence as the other listed sums, but with a fixed basis integration and the mass-matrix
// energy of edge_element_energy_z_of.
void fem2d_Energy::edge_element_energy_integration_z(short kind, int n, long* ids, double* total)
{
    require_model(sys, mesh);
    mark_listed(mesh, n, ids, total);
    reset_domains(mesh, kind, kSplineEnergy);
    fem2d_Basis basis;
    basis.set_integration(3);
    const SolutionArrays a = planix_detail::solution_arrays(*mesh, nullptr);
    add_listed(mesh, total, [&](fem2d_Triangle* t) {
        return edge_element_energy_z_of(kind, t, basis, a, phase_angle);
    });
}

// Entry point for a single triangle. It looks up the solution arrays on every call, so loops
// should use the _of form with arrays fetched once. The mesh must be set, and the basis must
// already have its integration chosen.
double fem2d_Energy::nodal_element_energy(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                          fem2d_Solution* solution)
{
    return nodal_element_energy_of(kind, t, basis, planix_detail::solution_arrays(*mesh, solution),
                                   phase_angle);
}

double fem2d_Energy::nodal_element_energy_of(short kind, fem2d_Triangle* t,
                                             const fem2d_Basis& basis, const SolutionArrays& a,
                                             double angle)
{
    fem2d_Domain* d = t->domain;
    if (has_magnet_source(d))
        return 0.0;
    const double s = mesh->unit;
    const int ne = d->num_edge_dofs();
    const int nt = d->num_element_dofs();
    // Zero-filled, so slots that are not gathered contribute nothing. The three source values
    // follow directly after the unknowns: in x[6..8] with ne = 3, in x[3..5] with ne = 0.
    double x[kMaxValues] = {};
    gather_unknowns(t, ne, a, cmplx, angle, x);
    for (int p = 0; p < 3; ++p)
        x[3 + ne + p] = value_at(a.edge_source, a.edge_source_imag, t->edges[p]->id, cmplx, angle);

    double e = 0.0;
    if (d->is_nonlinear()) {
        const Fem_Spline* spline = bh_spline(d->material, kSplineCoEnergy);
        double h[2];
        // The curve is integrated at one field value per triangle, which stands for the whole
        // element.
        t->one_form_field(h, 0.0, 0.0, a.nodal, a.edge, a.edge_source);
        t->set_area();
        // Dividing by s turns a field per mesh unit into one per metre. Of the three factors s,
        // two convert the area and the third is cancelled by the final e / s: with s = 0.001 and
        // area 2 the volume factor is 2e-9 here and 2e-6 after the division.
        e = spline->HB_integration(magnitude(h) / s) * t->area() * s * s * s;
        if (cmplx) {
            t->one_form_field(h, 0.0, 0.0, a.nodal_imag, a.edge_imag, a.edge_source_imag);
            const double e_im = spline->HB_integration(magnitude(h) / s) * t->area() * s * s * s;
            e = at_phase(e, e_im, angle);
        }
    } else {
        fem2d_elementary_matrix m(kind, t, basis, 0.0, s, 1, elm_mtx);
        // The last argument points just past the unknowns, where the source values were put; it
        // has to follow ne and must not be fixed at x + 6.
        e = planix_detail::element_source_energy(m, false, elm_mtx, x, nt, x + 3 + ne);
    }
    if (sys->axisymmetric)
        e *= 2.0 * std::numbers::pi * t->calc_distance_to_z_axis() * s;
    return e / s;
}

double fem2d_Energy::nodal_element_energy_mech(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                               fem2d_Solution* solution)
{
    return nodal_element_energy_mech_of(
        kind, t, basis, planix_detail::solution_arrays(*mesh, solution), phase_angle);
}

double fem2d_Energy::nodal_element_energy_mech_of(short kind, fem2d_Triangle* t,
                                                  const fem2d_Basis& basis, const SolutionArrays& a,
                                                  double angle)
{
    fem2d_Domain* d = t->domain;
    if (has_magnet_source(d))
        return 0.0;
    // A nonlinear material has no constant stiffness matrix to apply, so the B-H path of the
    // general routine takes over.
    if (d->is_nonlinear())
        return nodal_element_energy_of(kind, t, basis, a, angle);
    const int m = fem2d_Point::get_max_num_dof();
    const int ne = d->num_edge_dofs();
    const int nt = d->num_element_dofs();
    double x[planix_detail::kElementMatrixRows] = {};
    // Components are interleaved, both in the global arrays and locally. With m = 2, component 1
    // of local node 1 goes to x[3], and for point id 10 it is read from index 21; component 1 of
    // the first edge goes to x[7].
    for (int c = 0; c < m; ++c) {
        // The second condition keeps writes inside x when there are many components: with 12 rows,
        // m = 2 fills the vector exactly with three nodes and three edges, and a larger m would
        // run past it.
        for (int p = 0; p < 3 && p * m + c < planix_detail::kElementMatrixRows; ++p) {
            const int at = m * t->points[p]->id + c;
            x[p * m + c] = cmplx ? at_phase(a.nodal[at], a.nodal_imag[at], angle) : a.nodal[at];
        }
        for (int p = 0; p < ne && (3 + p) * m + c < planix_detail::kElementMatrixRows; ++p) {
            const int at = m * t->edges[p]->id + c;
            x[(3 + p) * m + c] = cmplx ? at_phase(a.edge[at], a.edge_imag[at], angle) : a.edge[at];
        }
    }
    fem2d_elementary_matrix_mech mech(kind, t, basis, mesh->unit, 1, elm_mtx);
    // Fills elm_mtx, which was handed over in the constructor; the quadratic form below reads it,
    // so the two lines cannot be swapped.
    mech.stiffness_matrix();
    return quadratic_form(elm_mtx, x, x, nt, nt) / 2.0;
}

double fem2d_Energy::edge_element_energy(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                         fem2d_Solution* solution)
{
    return edge_element_energy_of(kind, t, basis, planix_detail::solution_arrays(*mesh, solution),
                                  phase_angle);
}

// Energy of one triangle from the flux-type field of the edge formulation. Unlike the nodal
// routine it has no early exit for permanent magnets, so those domains do contribute.
double fem2d_Energy::edge_element_energy_of(short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                                            const SolutionArrays& a, double angle)
{
    fem2d_Domain* d = t->domain;
    const double s = mesh->unit;
    const int ne = d->num_edge_dofs();
    const int nt = d->num_element_dofs();
    double x[kMaxValues] = {};
    gather_unknowns(t, ne, a, cmplx, angle, x);
    // Without link-edge values the three stay zero: the edge records are not read.
    const bool imag_third = cmplx && a.has_third_imag;
    // imag_third, not cmplx, is passed on: when a complex solution has no imaginary link values,
    // the real ones are used unrotated and the imaginary array is not read.
    if (a.has_third || imag_third)
        for (int p = 0; p < 3; ++p)
            x[3 + ne + p] = value_at(a.third, a.third_imag, t->edges[p]->id, imag_third, angle);

    double e = 0.0;
    if (d->is_nonlinear()) {
        const Fem_Spline* spline = bh_spline(d->material, kSplineEnergy);
        double b[2];
        t->two_form_field(b, 0.0, 0.0, a.nodal, a.edge);
        t->set_area();
        // A flux density is a two-form and scales with area, hence the division by s * s, where
        // the nodal routine divides its one-form field by a single s.
        e = spline->BH_integration(magnitude(b) / (s * s)) * t->area() * s * s * s;
        if (cmplx) {
            t->two_form_field(b, 0.0, 0.0, a.nodal_imag, a.edge_imag);
            const double e_im =
                spline->BH_integration(magnitude(b) / (s * s)) * t->area() * s * s * s;
            e = at_phase(e, e_im, angle);
        }
    } else {
        fem2d_elementary_matrix m(kind, t, basis, 0.0, s, 2, elm_mtx);
        // Has to be settled before any matrix is computed from m; the test avoids setting it
        // twice.
        if (sys->axisymmetric && !m.axisymmetric_set())
            m.set_axisymmetric(true, t);
        // The anisotropic form uses the stiffness matrix and the unknowns alone; the link-edge
        // values gathered above enter through the isotropic branch.
        if (d->material->is_anisotropic()) {
            m.stiffness_matrix_anisotropic();
            e = quadratic_form(elm_mtx, x, x, nt, nt) / 2.0;
        } else {
            e = planix_detail::element_source_energy(m, true, elm_mtx, x, nt, x + 3 + ne);
        }
    }
    if (sys->axisymmetric)
        e *= 2.0 * std::numbers::pi * s;
    return e / s;
}

double fem2d_Energy::edge_element_energy_z(short kind, fem2d_Triangle* t, fem2d_Basis& basis,
                                           fem2d_Solution* solution)
{
    return edge_element_energy_z_of(kind, t, basis, planix_detail::solution_arrays(*mesh, solution),
                                    phase_angle);
}

// Uses the mass matrix instead of the stiffness matrix, giving x^T M x / 2 per metre. No source
// values are gathered.
double fem2d_Energy::edge_element_energy_z_of(short kind, fem2d_Triangle* t,
                                              const fem2d_Basis& basis, const SolutionArrays& a,
                                              double angle)
{
    fem2d_Domain* d = t->domain;
    // Magnet and nonlinear domains are left out of this sum altogether, since the form holds for a
    // constant coefficient.
    if (has_magnet_source(d) || d->is_nonlinear())
        return 0.0;
    const int ne = d->num_edge_dofs();
    const int nt = d->num_element_dofs();
    double x[kMaxValues] = {};
    gather_unknowns(t, ne, a, cmplx, angle, x);
    fem2d_elementary_matrix m(kind, t, basis, 0.0, mesh->unit, 2, elm_mtx);
    m.nodal_mass_matrix(0);
    return quadratic_form(elm_mtx, x, x, nt, nt) / 2.0 / mesh->unit;
}
