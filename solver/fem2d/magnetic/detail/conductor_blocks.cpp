// The packing shared by the transient steps and the time-harmonic solve;
// the stiffness scale and the mass coefficient are those of the element
// matrices of rank 0's assembly, so every road forms the same numbers.
#include "magnetic/detail/conductor_blocks.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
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

constexpr short kConductorReluctivity = 2;  // the material property of the vector form
constexpr short kConductorConductivity = 1; // the property of the eddy-current mass
constexpr double kConductorTinyNu = 1e-12;  // as the assembly's: a smaller nu takes the material's
// int N_i N_j over the reference triangle (area 1/2).
constexpr double kConductorMassDiagonal = 1.0 / 12.0, kConductorMassOffDiagonal = 1.0 / 24.0;

// 1 / (c u) of the element matrix's reluctivity form, c = 1 / nu of the
// triangle or (nu about 0) the material's own.
double conductor_stiffness_scale(const fem2d_Triangle* t, double unit)
{
    const double c = std::abs(t->nu) < kConductorTinyNu
                         ? t->domain->material->get_material(kConductorReluctivity)
                         : 1.0 / t->nu;
    return 1.0 / (c * unit);
}

}  // namespace

double conductor_mass_coefficient(fem2d_Triangle* t, fem2d_matrix_equation& equation)
{
    if (!t->domain->is_eddycurrent())
        return 0.0;
    const fem2d_elementary_matrix elm(kConductorConductivity, t, equation.basis, 0.0, equation.length_unit, 1,
                                      equation.elm_mtx);
    return elm.factor;
}

void conductor_mass(double det, double c, double m[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? kConductorMassDiagonal : kConductorMassOffDiagonal) * det * c;
}

fem_ElementBlock ConductorTriangles::block(int first, int end) const
{
    fem_ElementBlock b;
    b.ints.assign(ints.begin() + static_cast<std::ptrdiff_t>(first) * kConductorInts,
                  ints.begin() + static_cast<std::ptrdiff_t>(end) * kConductorInts);
    b.ints.push_back(first);
    b.reals.assign(reals.begin() + static_cast<std::ptrdiff_t>(first) * reals_per_triangle,
                   reals.begin() + static_cast<std::ptrdiff_t>(end) * reals_per_triangle);
    return b;
}

std::vector<fem2d_Triangle*> included_triangles(const Fem2d_Mesh& mesh)
{
    std::vector<fem2d_Triangle*> triangles;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->excluded)
            triangles.push_back(t);
    return triangles;
}

ConductorTriangles pack_conductor_triangles(const std::vector<fem2d_Triangle*>& triangles,
                                            fem2d_matrix_equation& equation)
{
    ConductorTriangles all;
    const bool velocity = equation.sys->lorentz_motion;
    all.reals_per_triangle = velocity ? kConductorVelocityReals : kConductorReals;
    all.ints.reserve(triangles.size() * kConductorInts);
    all.reals.reserve(triangles.size() * all.reals_per_triangle);
    const planix_detail::GatherOptions options{0, 0, true, equation.nodal_solution, nullptr};
    planix_detail::LocalDofs local;
    for (fem2d_Triangle* t : triangles) {
        planix_detail::gather_local_dofs(t, options, local);
        all.ints.insert(all.ints.end(), local.number, local.number + 3);
        for (const fem2d_Point* p : t->points) {
            all.reals.push_back(p->x);
            all.reals.push_back(p->y);
        }
        all.reals.insert(all.reals.end(), local.factor, local.factor + 3);
        all.reals.insert(all.reals.end(), local.known, local.known + 3);
        all.reals.push_back(conductor_stiffness_scale(t, equation.length_unit));
        all.reals.push_back(conductor_mass_coefficient(t, equation));
        if (!velocity)
            continue;
        const bool moves = equation.lorenz_element_matrix(t);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                all.reals.push_back(moves ? equation.elm_mtx[p][q] : 0.0);
    }
    return all;
}

void conductor_matrices(const double* reals, double k[3][3], double m[3][3])
{
    conductor_mass(planix_detail::p1_corner_stiffness(reals, reals[12], k), reals[13], m);
}

void check_conductor_block(const char* what, const fem_ElementBlock& block, const std::vector<double>& pass,
                           std::size_t pass_values)
{
    const std::size_t count = block.ints.empty() ? 0 : (block.ints.size() - 1) / kConductorInts;
    if (pass.size() != pass_values || block.ints.size() != count * kConductorInts + 1 ||
        (block.reals.size() != count * kConductorReals && block.reals.size() != count * kConductorVelocityReals))
        throw std::runtime_error(std::string(what) + ": " + std::to_string(pass.size()) + " pass values, " +
                                 std::to_string(block.ints.size()) + " ints and " +
                                 std::to_string(block.reals.size()) + " reals do not fit");
}

}  // namespace planix::magnetic
