// Field helpers shared by the result writers: the material factor of a
// triangle, the flux density from the mesh's current arrays, and the
// per-domain nodal means of element values ("a later triangle's domain
// wins" at domain interfaces), computed in two linear passes.
#pragma once

#include <vector>

class Fem2d_Mesh;
class fem2d_Triangle;

namespace planix::results {

// fem_Material::get_material (code) of the triangle's domain material; 1
// for a code outside 0..7 or a triangle without a material.
double material_factor(const fem2d_Triangle& t, short code);
// The factors of an in-plane field's x and y components: an anisotropic
// material's tensor diagonal (0, 0) and (1, 1) for the permittivity,
// conductivity and permeability (codes 0 to 2) and for a thermal
// conductivity given as a tensor (code 5, its number 0), else
// material_factor twice.
void material_factors(const fem2d_Triangle& t, short code, double (&k)[2]);

// The mesh's real (or, with imag, imaginary) nodal array; throws
// yException2D (10, 4) when the array does not exist.
const double* nodal_array(const Fem2d_Mesh& mesh, bool imag, const char* what);

// Per point id: the mean of the element values over the triangles that
// share the point and lie in the domain of the last triangle (list order)
// that has it as a corner; 0 for a point of no triangle. values is
// indexed by position in the triangle list.
std::vector<double> domain_nodal_mean(const Fem2d_Mesh& mesh, const std::vector<double>& values);

// |B| of every triangle (list order) times amplitude * m / s^2 (m the
// material factor of `code` when with_material, else 1), then the
// domain nodal mean. Indexed by point id.
std::vector<double> nodal_flux_density(const Fem2d_Mesh& mesh, short code, double amplitude,
                                       bool with_material);

} // namespace planix::results
