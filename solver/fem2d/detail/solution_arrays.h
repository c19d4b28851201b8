// The value arrays a post-processing kernel reads: from a given solution or,
// without one, from the mesh's point and edge lists (which the formulation
// pointed at its current solution). An absent array reads as zeros, so a
// kernel never dereferences null; `has_third` and `has_third_imag` say
// whether the third (link-edge) arrays were really there. The zero stand-in
// is allocated only when an array is absent.
#pragma once

#include <vector>

class Fem2d_Mesh;
class fem2d_Solution;
class fem_Material;

namespace planix_detail {

struct SolutionArrays {
    const double* nodal = nullptr;
    const double* edge = nullptr;
    const double* edge_source = nullptr;
    const double* third = nullptr;
    const double* nodal_imag = nullptr;
    const double* edge_imag = nullptr;
    const double* edge_source_imag = nullptr;
    const double* third_imag = nullptr;
    bool has_third = false;
    bool has_third_imag = false;
    std::vector<double> zeros; // stands for every absent array
};

// Arrays of solution, or of the mesh lists when solution is null. The zero
// stand-in is sized for the larger of the point and edge counts times the
// largest number of values per point.
SolutionArrays solution_arrays(const Fem2d_Mesh& mesh, const fem2d_Solution* solution);

// re cos(phi) + im sin(phi): a complex value seen at phase angle phi.
inline double at_phase(double re, double im, double phi);

// Builds the material's B-H spline of the given kind unless it has one
// already: repeated integrations keep one spline per material.
void ensure_bh_spline(fem_Material* material, int kind);

} // namespace planix_detail

#include <cmath>

inline double planix_detail::at_phase(double re, double im, double phi)
{
    return re * std::cos(phi) + im * std::sin(phi);
}
