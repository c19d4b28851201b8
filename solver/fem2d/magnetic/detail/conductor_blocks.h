// The per-triangle packing of the distributed roads whose matrices combine
// the P1 stiffness with the eddy-current mass (the linear transient steps
// and the time-harmonic solve; the Newton steps take its mass). Rank 0 packs every included
// triangle once; each rank's block is a slice. Per triangle the ints are three equation numbers (<
// 0 fixed); the reals the corners x0 y0 x1 y1 x2 y2, the three periodic factors, the three fixed
// values, the stiffness scale s (K = s times the P1 point stiffness) and the mass coefficient c (M
// = c det int N_i N_j over the reference triangle, 0 outside the eddy-current regions). A system
// with the velocity term packs its 3 x 3 element matrix after those (nine reals more, zeros on a
// triangle that does not move with it), which joins K. The steps with current-driven conductors
// pack a fourth int, the triangle's conductor unknown (-1 outside the conductors), and a fifteenth
// real, the conductor's direction T (+1 or -1). A time-harmonic solid conductor's triangle packs
// its unknown and its corners' rows and seven reals of entries (kSolidConductorInts,
// kSolidConductorReals); with the velocity term its nine reals follow those. A block's ints end
// with its first triangle's index.
#pragma once

#include "fem_DistributedSystem.h"

#include <cstddef>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_DofList;
class fem2d_Triangle;
class fem2d_matrix_equation;
class fem_Point3;

namespace planix::magnetic {

inline constexpr int kConductorInts = 3;
inline constexpr int kConductorReals = 14;
inline constexpr int kConductorVelocityReals = kConductorReals + 9;
inline constexpr int kDrivenConductorInts = kConductorInts + 1;
inline constexpr int kDrivenConductorReals = kConductorReals + 1;
// A time-harmonic solid conductor's triangle: its unknown k and the rows of
// its corners as that assembly stores them; the coupling, mass and diagonal
// of harmonic_conductor_entries.
inline constexpr int kSolidConductorInts = kConductorInts + 4;
inline constexpr int kSolidConductorReals = kConductorReals + 7;
// The same with the velocity term's nine reals after the conductor's.
inline constexpr int kSolidVelocityReals = kSolidConductorReals + 9;

struct ConductorTriangles {
    std::vector<int> ints;
    std::vector<double> reals;
    int ints_per_triangle = kConductorInts;
    int reals_per_triangle = kConductorReals;
    // Triangles [first, end) as one rank's block.
    fem_ElementBlock block(int first, int end) const;
};

// The mesh's triangles not excluded, in mesh order.
std::vector<fem2d_Triangle*> included_triangles(const Fem2d_Mesh& mesh);
// The matrices a packing holds: the vector potential's (K the reluctivity
// stiffness, M the eddy-current conductivity mass), or the h-oriented
// field's (K the resistivity stiffness of the eddy-current conductors, M
// the permeability mass of every triangle).
enum class StepForm { vector_potential, magnetic_field };

// Every triangle packed, the fixed values and the mass coefficients taken
// as equation's assembly takes them (its nodal solution, basis and buffer),
// with the velocity term when the system has it, else with the driven
// conductors when conductors is set (the vector potential's only: a
// time-harmonic system's solid conductors, a transient one's). The
// field's blocks take their velocity term only when field_velocity is
// given: the uniform velocity of the translating conductors (mesh units).
ConductorTriangles pack_conductor_triangles(const std::vector<fem2d_Triangle*>& triangles,
                                            fem2d_matrix_equation& equation,
                                            bool conductors = false,
                                            StepForm form = StepForm::vector_potential,
                                            const fem_Point3* field_velocity = nullptr);
// The conductor unknown of t's domain in the transient steps (-1 outside
// the driven conductors) and its direction T, as add_transient_conductor
// takes them.
int driven_conductor_unknown(const fem2d_Triangle* t);
double driven_conductor_direction(const fem2d_Triangle* t);
// The stiffness k and mass m of one packed triangle (its 14 reals).
void conductor_matrices(const double* reals, double k[3][3], double m[3][3]);
// The eddy-current mass of a triangle of determinant det (twice its area)
// and mass coefficient c.
void conductor_mass(double det, double c, double m[3][3]);
// The mass coefficient of t as equation's assembly takes it (conductivity,
// length unit and the axisymmetric radius), 0 outside the eddy-current regions.
double conductor_mass_coefficient(fem2d_Triangle* t, fem2d_matrix_equation& equation);
// The axisymmetric form's extra factor of t's stiffness and mass, 1 / r
// with r its centre's distance to the axis (the element matrices of the
// flux function r A); 1 when planar.
double radius_factor(const Fem2d_Sys& sys, const fem2d_Triangle* t);
// Rank 0's right-hand sides of a spread solve: matrix sized to the list's
// order in sys's storage with no entry (the ranks assemble them), so that
// no pattern is laid out for it.
void size_rhs_only(Fem_Matrix* matrix, const fem2d_DofList& list, const Fem2d_Sys* sys);

// A block's triangles and the ints and reals each takes.
struct ConductorLayout {
    std::size_t count = 0;
    int ints = kConductorInts;
    int reals = kConductorReals;
};

// The layout of block; throws std::runtime_error naming what when block is
// not a whole packing (plain, with the velocity term or with the driven
// conductors) or pass does not hold pass_values values.
ConductorLayout check_conductor_block(const char* what, const fem_ElementBlock& block,
                                      const std::vector<double>& pass, std::size_t pass_values);

// Every triangle of a checked block for a system of order n: for each pair
// of the triangle's unknowns entry(row, column, k, m), the stiffness and
// mass times both periodic factors; for each unknown row against a fixed
// corner fixed(row, k, m), the stiffness times both factors and the fixed
// value, the mass times the row's factor and the fixed value (as the
// central assembly moves them).
template <class Entry, class Fixed>
void visit_conductor_block(const fem_ElementBlock& block, const ConductorLayout& layout, int n,
                           Entry&& entry, Fixed&& fixed)
{
    const std::size_t per = static_cast<std::size_t>(layout.reals);
    for (std::size_t e = 0; e < layout.count; ++e) {
        const int* number = &block.ints[static_cast<std::size_t>(layout.ints) * e];
        const double* corner = &block.reals[per * e];
        const double* factor = corner + 6;
        const double* known = corner + 9;
        double k[3][3], m[3][3];
        conductor_matrices(corner, k, m);
        const double* velocity = per == kConductorVelocityReals ? corner + kConductorReals
                                 : per == kSolidVelocityReals   ? corner + kSolidConductorReals
                                                                : nullptr;
        if (velocity)
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q)
                    k[p][q] += velocity[3 * p + q];
        for (int p = 0; p < 3; ++p) {
            const int r = number[p];
            if (r < 0 || r >= n)
                continue;
            for (int q = 0; q < 3; ++q) {
                const int c = number[q];
                const double fpq = factor[p] * factor[q];
                if (c >= 0 && c < n)
                    entry(r, c, k[p][q] * fpq, m[p][q] * fpq);
                else if (c < 0)
                    fixed(r, k[p][q] * fpq * known[q], m[p][q] * factor[p] * known[q]);
            }
        }
    }
}

// The conductor entries of a triangle of conductor unknown k in a system
// of order n, its direction T and the rest as packed (reals): the coupling
// -T c int N_p times the corner's periodic factor into coupling[p], c
// times the area into diagonal, as rank 0's assembly puts them in the
// conductivity set. Throws std::runtime_error for k outside 0 .. n - 1, a
// direction other than +1 or -1 or an entry that is not finite.
void driven_conductor_entries(const double* reals, int k, int n, double coupling[3],
                              double& diagonal);
// The same entries of a triangle packed otherwise: its corners x0 y0 x1 y1
// x2 y2, periodic factors, mass coefficient c and direction T.
void driven_conductor_entries(const double* corner, const double* factor, double c, double T, int k,
                              int n, double coupling[3], double& diagonal);

// Every conductor triangle of a checked block with the driven conductors,
// for a system of order n: coupling(row, k, m) for each unknown corner (M(row,
// k) and M(k, row) both m), diagonal(k, m) (M(k, k) gets m). Throws
// std::runtime_error for a conductor unknown outside -1 .. n - 1, a
// direction other than +1 or -1 or an entry that is not finite.
template <class Coupling, class Diagonal>
void visit_driven_conductors(const fem_ElementBlock& block, const ConductorLayout& layout, int n,
                             Coupling&& coupling, Diagonal&& diagonal)
{
    if (layout.ints != kDrivenConductorInts)
        return;
    for (std::size_t e = 0; e < layout.count; ++e) {
        const int* number = &block.ints[kDrivenConductorInts * e];
        const double* reals = &block.reals[kDrivenConductorReals * e];
        const int k = number[kConductorInts];
        if (k == -1)
            continue;
        double c[3], m_kk = 0.0;
        driven_conductor_entries(reals, k, n, c, m_kk);
        for (int p = 0; p < 3; ++p)
            if (number[p] >= 0 && number[p] < n)
                coupling(number[p], k, c[p]);
        diagonal(k, m_kk);
    }
}

} // namespace planix::magnetic
