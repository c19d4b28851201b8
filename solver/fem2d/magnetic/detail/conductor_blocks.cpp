// The packing shared by the transient steps and the time-harmonic solve;
// the stiffness scale and the mass coefficient are those of the element
// matrices of rank 0's assembly, so every road forms the same numbers.
#include "magnetic/detail/conductor_blocks.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_matrix_equation.h"
#include "fem_Material.h"

#include "detail/matrix_equation_dofs.h"
#include "detail/p1_stiffness.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace planix::magnetic {

namespace {

// Turns mesh triangles into flat int and real records, cuts those into self-contained element
// blocks, and turns the records back into 3 x 3 stiffness and mass matrices and conductor
// couplings. pack_conductor_triangles writes one fixed-length record per triangle,
// ConductorTriangles::block cuts out a range, and check_conductor_block recognises the layout from
// the array sizes alone. The unpacking functions then read the reals by fixed index, so the order
// of the pushes while packing is the contract between both halves. Packing uses the equation's
// elm_mtx as shared scratch storage.
constexpr short kConductorReluctivity = 2;  // the material property of the vector form
constexpr short kConductorConductivity = 1; // the property of the eddy-current mass
constexpr double kConductorTinyNu = 1e-12;  // as the assembly's: a smaller nu takes the material's
// int N_i N_j over the reference triangle (area 1/2).
constexpr double kConductorMassDiagonal = 1.0 / 12.0, kConductorMassOffDiagonal = 1.0 / 24.0;
constexpr double kConductorShapeIntegral = 1.0 / 6.0; // int N_i over the reference triangle
constexpr int kHarmonicProblem = 3;                   // the time-harmonic eddy currents

// 1 / (c u) of the element matrix's reluctivity form, c = 1 / nu of the
// triangle or (nu about 0) the material's own.
double conductor_stiffness_scale(const fem2d_Triangle* t, double unit)
{
    // With nu = 500 and unit = 0.001, c is 0.002 and the result 1 / (0.002 * 0.001) = 5e5, that is
    // nu / unit. The threshold also keeps 1 / nu from dividing by zero.
    const double c = std::abs(t->nu) < kConductorTinyNu
                         ? t->domain->material->get_material(kConductorReluctivity)
                         : 1.0 / t->nu;
    return 1.0 / (c * unit);
}

// The h-oriented steps' stiffness scale: 1 / (sigma u) of the resistivity
// form on the eddy-current conductors, 0 elsewhere (their K is empty). In
// the steady-current state that a Current source's harmonic field keeps
// (problem type 1), every conductor, as that assembly takes them.
double resistivity_stiffness_scale(fem2d_Triangle* t, fem2d_matrix_equation& equation)
{
    const fem2d_Domain* d = t->domain;
    const bool steady_current = equation.sys->problem_type == 1;
    // Tested before the element matrix is made, so the reciprocal below is never taken for a
    // triangle that is not a conductor.
    if (!d->is_conductor() || !(steady_current || d->is_eddycurrent()))
        return 0.0;
    const fem2d_elementary_matrix elm(kConductorConductivity, t, equation.basis, 0.0,
                                      equation.length_unit, 2, equation.elm_mtx);
    return 1.0 / elm.factor;
}

// Their mass coefficient on every triangle, as the time term's assembly
// takes it (the permeability property and the length unit).
double permeability_mass_coefficient(fem2d_Triangle* t, fem2d_matrix_equation& equation)
{
    const fem2d_elementary_matrix elm(kConductorReluctivity, t, equation.basis, 0.0,
                                      equation.length_unit, 1, equation.elm_mtx);
    return elm.factor;
}

// Whether ints and reals hold whole triangles of layout l; sets its count.
bool fits(std::size_t ints, std::size_t reals, ConductorLayout& l)
{
    const std::size_t per_int = static_cast<std::size_t>(l.ints);
    // The one int beyond the whole records is the first-triangle index that block() appends.
    // Testing ints < 1 first keeps the unsigned ints - 1 from wrapping. For example, 31 ints and
    // 140 reals fit layout (3, 14) with count 10.
    if (ints < 1 || (ints - 1) % per_int != 0)
        return false;
    l.count = (ints - 1) / per_int;
    return reals == l.count * static_cast<std::size_t>(l.reals);
}

} // namespace

int driven_conductor_unknown(const fem2d_Triangle* t)
{
    const fem2d_Domain* d = t->domain;
    // Unknown 0 is valid; -1 marks a triangle that drives no circuit unknown.
    // driven_conductor_entries throws on a negative unknown, so such triangles must be passed over
    // before calling it.
    return d->is_eddycurrent() && d->circuit_dof_id >= 0 ? d->circuit_dof_id : -1;
}

double driven_conductor_direction(const fem2d_Triangle* t)
{
    // A source direction of 0 counts as +1, so the result is always exactly 1 or -1, the two
    // values driven_conductor_entries accepts.
    return t->domain->source_direction < 0.0 ? -1.0 : 1.0;
}

double conductor_mass_coefficient(fem2d_Triangle* t, fem2d_matrix_equation& equation)
{
    // A zero coefficient makes the triangle's whole mass matrix vanish, so non-conducting
    // triangles can keep the same record length as the others.
    if (!t->domain->is_eddycurrent())
        return 0.0;
    const fem2d_elementary_matrix elm(kConductorConductivity, t, equation.basis, 0.0,
                                      equation.length_unit, 1, equation.elm_mtx);
    return elm.factor * radius_factor(*equation.sys, t);
}

double radius_factor(const Fem2d_Sys& sys, const fem2d_Triangle* t)
{
    // The distance must not be zero in an axisymmetric run, since its reciprocal goes straight
    // into the packed coefficients.
    return sys.axisymmetric ? 1.0 / t->calc_distance_to_z_axis() : 1.0;
}

void size_rhs_only(Fem_Matrix* matrix, const fem2d_DofList& list, const Fem2d_Sys* sys)
{
    const int n = list.num_dofs();
    if (sys->sys_option != 0) {
        matrix->initiation(n, 0);
    } else {
        matrix->initiation_COO(n, 0);
        matrix->symmetric = false;
    }
}

void conductor_mass(double det, double c, double m[3][3])
{
    // det is twice the triangle's area. With det = 2 and c = 3 the diagonal is 0.5 and the rest
    // 0.25, so the nine entries add up to 3, which is c times the area 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? kConductorMassDiagonal : kConductorMassOffDiagonal) * det * c;
}

// Copies the records of triangles first up to but not including end. The cast comes before the
// multiplication so that the offset is formed in ptrdiff_t rather than int.
fem_ElementBlock ConductorTriangles::block(int first, int end) const
{
    fem_ElementBlock b;
    b.ints.assign(ints.begin() + static_cast<std::ptrdiff_t>(first) * ints_per_triangle,
                  ints.begin() + static_cast<std::ptrdiff_t>(end) * ints_per_triangle);
    // Must stay the last int: fits() takes exactly one int off before dividing by the record
    // length.
    b.ints.push_back(first);
    b.reals.assign(reals.begin() + static_cast<std::ptrdiff_t>(first) * reals_per_triangle,
                   reals.begin() + static_cast<std::ptrdiff_t>(end) * reals_per_triangle);
    return b;
}

// Keeps the order of the mesh's list; the position in this vector becomes the triangle index that
// block() counts by. The pointers are borrowed from the mesh.
std::vector<fem2d_Triangle*> included_triangles(const Fem2d_Mesh& mesh)
{
    std::vector<fem2d_Triangle*> triangles;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->excluded)
            triangles.push_back(t);
    return triangles;
}

// Appends one record per triangle, all of one layout, chosen once before the loop. Every record
// starts with 3 dof numbers and 14 reals: corners at 0 to 5, factors at 6 to 8, known values at 9
// to 11, stiffness scale at 12, mass coefficient at 13. Solid, driven or velocity values follow.
ConductorTriangles pack_conductor_triangles(const std::vector<fem2d_Triangle*>& triangles,
                                            fem2d_matrix_equation& equation, bool conductors,
                                            StepForm form, const fem_Point3* field_velocity)
{
    ConductorTriangles all;
    const bool field = form == StepForm::magnetic_field;
    const bool velocity = field ? field_velocity != nullptr : equation.sys->lorentz_motion;
    const bool solid = conductors && !field && equation.sys->problem_type == kHarmonicProblem;
    // Motion or the field form drops the driven extras, but a solid record can carry motion as
    // well. That is why there are five layouts and none for driven conductors with velocity. solid
    // must be computed first, because this line overwrites the parameter it reads.
    conductors = conductors && !velocity && !field && !solid; // the steps' driven conductors
    all.ints_per_triangle = solid        ? kSolidConductorInts
                            : conductors ? kDrivenConductorInts
                                         : kConductorInts;
    all.reals_per_triangle = solid        ? (velocity ? kSolidVelocityReals : kSolidConductorReals)
                             : velocity   ? kConductorVelocityReals
                             : conductors ? kDrivenConductorReals
                                          : kConductorReals;
    all.ints.reserve(triangles.size() * all.ints_per_triangle);
    all.reals.reserve(triangles.size() * all.reals_per_triangle);
    const planix_detail::GatherOptions options{0, 0, true, equation.nodal_solution, nullptr};
    planix_detail::LocalDofs local;
    for (fem2d_Triangle* t : triangles) {
        planix_detail::gather_local_dofs(t, options, local);
        all.ints.insert(all.ints.end(), local.number, local.number + 3);
        if (solid) {
            // The id is stored as it stands, without the eddy-current test that
            // driven_conductor_unknown makes. Each corner's current_dof_number must point to a
            // value here, as it is dereferenced unchecked.
            all.ints.push_back(t->domain->circuit_dof_id);
            for (const fem2d_Point* p : t->points)
                all.ints.push_back(*p->current_dof_number);
        } else if (conductors) {
            all.ints.push_back(driven_conductor_unknown(t));
        }
        for (const fem2d_Point* p : t->points) {
            all.reals.push_back(p->x);
            all.reals.push_back(p->y);
        }
        all.reals.insert(all.reals.end(), local.factor, local.factor + 3);
        all.reals.insert(all.reals.end(), local.known, local.known + 3);
        if (field) {
            all.reals.push_back(resistivity_stiffness_scale(t, equation) *
                                radius_factor(*equation.sys, t));
            all.reals.push_back(permeability_mass_coefficient(t, equation));
        } else {
            all.reals.push_back(conductor_stiffness_scale(t, equation.length_unit) *
                                radius_factor(*equation.sys, t));
            all.reals.push_back(conductor_mass_coefficient(t, equation));
        }
        if (solid) {
            double coupling[3] = {}, mass[3] = {}, diagonal = 0.0;
            equation.harmonic_conductor_entries(t, coupling, mass, diagonal);
            all.reals.insert(all.reals.end(), coupling, coupling + 3);
            all.reals.insert(all.reals.end(), mass, mass + 3);
            all.reals.push_back(diagonal);
        } else if (conductors) {
            // Lands at index 14, directly after the common reals, where driven_conductor_entries
            // looks for it.
            all.reals.push_back(driven_conductor_direction(t));
        }
        if (!velocity)
            continue;
        // Has to come last and be copied at once: the result is read from elm_mtx, the buffer the
        // coefficient helpers above also hand to their element matrices.
        const bool moves = field ? equation.lorenz_element_matrix_test(t, field_velocity)
                                 : equation.lorenz_element_matrix(t);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                all.reals.push_back(moves ? equation.elm_mtx[p][q] : 0.0);
    }
    return all;
}

// Works for every layout, since only the common first 14 reals are read. p1_corner_stiffness fills
// k and its return value serves as the determinant for the mass matrix.
void conductor_matrices(const double* reals, double k[3][3], double m[3][3])
{
    conductor_mass(planix_detail::p1_corner_stiffness(reals, reals[12], k), reals[13], m);
}

ConductorLayout check_conductor_block(const char* what, const fem_ElementBlock& block,
                                      const std::vector<double>& pass, std::size_t pass_values)
{
    // No block of triangles fits two layouts: their ints and reals per
    // triangle, (3, 14), (3, 23), (4, 15), (7, 21) and (7, 30), are in
    // different ratios.
    const ConductorLayout layouts[] = {{0, kConductorInts, kConductorReals},
                                       {0, kConductorInts, kConductorVelocityReals},
                                       {0, kDrivenConductorInts, kDrivenConductorReals},
                                       {0, kSolidConductorInts, kSolidConductorReals},
                                       {0, kSolidConductorInts, kSolidVelocityReals}};
    // A wrong number of pass values falls through to the same error as wrong sizes. A block
    // without triangles (one int, no reals) fits every layout and gets the first, with count 0.
    if (pass.size() == pass_values)
        for (ConductorLayout l : layouts)
            if (fits(block.ints.size(), block.reals.size(), l))
                return l;
    throw std::runtime_error(std::string(what) + ": " + std::to_string(pass.size()) +
                             " pass values, " + std::to_string(block.ints.size()) + " ints and " +
                             std::to_string(block.reals.size()) + " reals do not fit");
}

void driven_conductor_entries(const double* reals, int k, int n, double coupling[3],
                              double& diagonal)
{
    // The mass coefficient and the direction close the packing.
    driven_conductor_entries(reals, reals + 6, reals[kConductorReals - 1], reals[kConductorReals],
                             k, n, coupling, diagonal);
}

void driven_conductor_entries(const double* corner, const double* factor, double c, double T, int k,
                              int n, double coupling[3], double& diagonal)
{
    const double dx[2] = {corner[2] - corner[0], corner[4] - corner[0]};
    const double dy[2] = {corner[3] - corner[1], corner[5] - corner[1]};
    // The absolute value makes the result independent of whether the corners run clockwise or
    // anticlockwise.
    const double det = std::fabs(dy[1] * dx[0] - dx[1] * dy[0]);
    diagonal = c * 0.5 * det;
    bool finite = std::isfinite(diagonal);
    for (int p = 0; p < 3; ++p) {
        // For corners (0,0), (1,0), (0,1), c = 2, T = 1 and unit factors, det is 1, diagonal is 1
        // and each coupling is -1/3. The three couplings then add up to minus the diagonal.
        coupling[p] = -T * c * kConductorShapeIntegral * det * factor[p];
        finite = finite && std::isfinite(coupling[p]);
    }
    // Guards the index k against order n as well as the numbers; a NaN direction fails too. The
    // outputs are already written when this throws, so a caller that catches must not use them.
    if (k < 0 || k >= n || (T != 1.0 && T != -1.0) || !finite)
        throw std::runtime_error(
            "transient block: a conductor triangle of unknown " + std::to_string(k) + " (order " +
            std::to_string(n) + "), direction " + std::to_string(T) +
            (finite ? "" : ", entries not finite") + ": not a conductor's entries");
}

} // namespace planix::magnetic
