// The steps that the distributed 3-D solves share: rank 0's checks of the
// kept elements, the packing of corners and rank blocks, and the kernels'
// element map and failures. A kernel reports bad input by throwing
// (bad_block), which the distributed system turns into the agreed failure
// on rank 0.
#pragma once

#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"

#include "assembly/detail/solid_nodal.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;
class fem3d_Basis;
class fem3d_Element;
struct fem_ElementBlock;

namespace voluna::detail {

// Throws the kernels' failure, "distributed 3-D block: " and what.
[[noreturn]] void bad_block(const std::string& what);

// The element map of four packed corners (x y z each) of the element
// kind (0 to 2; a prism's or a hexahedron's corners those that span its
// map), as the element matrix forms it: inverse, J^T J and J^-1 J^-T. A
// flat one fails.
fem_Jacobian3 element_map(const double* corner, int kind = 0);

// The P1 stiffness k of four packed corners with the coefficient (the
// element map returned for further blocks).
fem_Jacobian3 nodal_stiffness(const double* corner, double coefficient, double (&k)[4][4]);

// row (a non-negative unknown number) when it is inside a system of order
// n; a block that holds one outside fails.
int checked_unknown(int row, int n);

// The element matrices of the e-oriented assembly on four packed corners:
// the curl-curl k with the permeability coefficient (mu times the length
// scale) and, with a conductivity coefficient (sigma times the length
// scale) other than 0, the edge mass m (when edge_mass: an eddy-current
// domain), the edge-node coupling c and the nodal stiffness s.
struct EOrientedBlocks {
    fem_Jacobian3 jacobian;
    double k[6][6];
    double m[6][6] = {};
    double c[4][6] = {};
    double s[4][4] = {};
    bool conducting = false;
};

// The edge mass (when edge_mass), the edge-node coupling and the P1
// stiffness of f times the reference integrals over the metric ji_jit (f:
// a coefficient times |det J|).
void mass_coupling_stiffness(double f, const double (&ji_jit)[3][3], const fem3d_Basis& table,
                             bool edge_mass, double (&m)[6][6], double (&c)[4][6],
                             double (&s)[4][4]);

// The same blocks of a prism or hexahedron of n points and e edges from
// its reference tables (fem3d_Prism_Basis, fem3d_Hexa_Basis) over the
// metric h = J^-1 J^-T, as the element matrix forms them.
template <class Table>
void solid_mass_coupling_stiffness(const Table& table, int n, int e, double f,
                                   const double (&h)[3][3], bool edge_mass, double (&m)[12][12],
                                   double (&c)[8][12], double (&s)[8][8])
{
    for (int i = 0; i < e && edge_mass; ++i)
        for (int j = 0; j < e; ++j)
            m[i][j] = solid_stiffness_entry(f, table.edge_edge[i][j], h);
    for (int q = 0; q < n; ++q) {
        for (int j = 0; j < e; ++j)
            c[q][j] = solid_stiffness_entry(f, table.grad_edge[q][j], h);
        for (int p = 0; p < n; ++p)
            s[q][p] = solid_stiffness_entry(f, table.grad_grad[q][p], h);
    }
}

// Forms b with table's integrals (the e-oriented assembly's integration
// kind); a coefficient that is not finite, or a permeability not above 0,
// fails. weights (an anisotropic tetrahedron's, or null): the reluctivity
// tensor row by row, then the conductivity tensor's diagonal (with full
// its nine entries row by row), which weigh the curls and the gradients as
// the element matrix's metrics do; the coefficients are then the length
// scale (the conductivity's 0 outside a conductor).
void e_oriented_blocks(const double* corner, double reluctive, double sigma, bool edge_mass,
                       const fem3d_Basis& table, EOrientedBlocks& b,
                       const double* weights = nullptr, bool full = false);

// J^T R J of the reluctivity weights R (row-major) into the map's metric;
// a weight that is not finite fails.
void weigh_by_tensor(const double* weights, fem_Jacobian3& jacobian);

// The reluctivity tensor row by row of an anisotropic element, as the
// element matrix's metric reads it (reciprocal_tensor); an
// isotropic one's 1 / mu on the diagonal, a saturable one's the unit
// tensor (an anisotropic one's too: its permeability tensor is its number
// on the diagonal, saturable_tensors_isotropic).
void pack_reluctivity_weights(const fem3d_Element* el, std::vector<double>& reals);

// Those weights, then the conductivity tensor's diagonal of an anisotropic
// element, an isotropic one's sigma (its conductivity, 0 outside a
// conductor) three times; with full the whole tensor row by row (an
// isotropic one's sigma on its diagonal).
void pack_tensor_weights(const fem3d_Element* el, double sigma, std::vector<double>& reals,
                         bool full = false);

// The pass values of the vector potential's Newton passes: a header
// [Newton pass, edges, elements], then per element its permeability
// coefficient (mu times the length scale) and, in a Newton pass, its
// Newton coefficient c2, then the edges' current values by edge id.
inline constexpr std::size_t kNewtonHeader = 3;
struct NewtonPass {
    bool newton;
    int n_values;
    int n_elements;
    const double* coefficient;
    const double* c2;
    const double* values;
};

// The pass read; values that do not fit the header fail.
NewtonPass read_newton_pass(const std::vector<double>& pass);

// The pass values of the transient magnetics' Newton steps: a header
// [Newton pass, edges, elements, alpha, beta, delta, values of x], then,
// with alpha other than 0, per element its permeability coefficient (and
// in a Newton pass its Newton coefficient c2) and the edges' current
// values by edge id, then x by unknown number (none, or every unknown of
// the system of order n). With alpha 0 the pass holds no elements and no
// edges.
inline constexpr std::size_t kStepNewtonHeader = 7;
struct StepNewtonPass {
    bool newton;
    int n_values;
    int n_elements;
    double alpha, beta, delta;
    int n_x;
    const double* coefficient;
    const double* c2;
    const double* values;
    const double* x;
};

// The pass read; values that do not fit the header fail.
StepNewtonPass read_step_newton_pass(const std::vector<double>& pass, int n);

// A voltage-driven winding tetrahedron's circuit row (-1: none) and its
// thirteen packed entries (fem3d_matrix_equation::voltage_coil_entries:
// the field rows' coupling, the row's flux coupling, the resistance share)
// over its six edge unknowns (-1: fixed). The steps add alpha times the
// coupling and the resistance and beta times the flux coupling; the Newton
// steps take them from p and, with its x, add their products with x to
// the right-hand side (the coupling and resistance unscaled, as the
// tangent's residual). A row outside the system or an entry that is not
// finite fails.
void add_step_winding(const int* edges, int row, const double* entries, double alpha, double beta,
                      fem_TripletSink& sink);
void add_newton_step_winding(const int* edges, int row, const double* entries,
                             const StepNewtonPass& p, fem_TripletSink& sink);

// A first-order tetrahedron whose domain's material gives the element
// matrix a plain coefficient of the material code: isotropic (but for the
// thermal conductivity, code 5, always a number), no expression of the
// permeability (code 2), not 0.
bool plain_tetrahedron(const fem3d_Element* el, short code);
// The same conditions on the element's domain and material alone.
bool plain_material(const fem3d_Element* el, short code);
// An element of an anisotropic material without edge or facet unknowns:
// its element matrices weigh its metrics by the material's tensors.
bool tensor_material(const fem3d_Element* el);
// Such a first-order tetrahedron.
bool tensor_tetrahedron(const fem3d_Element* el);
// Whether the tensor of code (0 permittivity, 1 conductivity) of such an
// element has a non-zero entry off its diagonal.
bool full_tensor_element(const fem3d_Element* el, short code);
// The element's tensor of code as the ranks' kernels weigh the gradients
// by it: with full its nine entries row by row, else its diagonal; an
// isotropic element's (or a null one's) value instead on the diagonal.
void pack_tensor(const fem3d_Element* el, short code, bool full, double isotropic,
                 std::vector<double>& reals);
// J^-1 T J^-T of the tensor t (nine entries row by row) into the map's
// metric, as the element matrix's metric weighs the gradients.
void weigh_by_full_tensor(const double* t, fem_Jacobian3& jacobian);
// Whether every saturable anisotropic tetrahedron's permeability tensor is
// its number on the diagonal (a B-H material's, whose anisotropy is its
// conductivity's or permittivity's): its blocks then weigh the
// permeability by the unit tensor, its pass coefficient carrying it.
bool saturable_tensors_isotropic(const Fem3d_Mesh& mesh);

// The kept elements if every one passes, and their count; otherwise -1.
int kept_elements(const Fem3d_Mesh& mesh, const std::function<bool(const fem3d_Element*)>& serves);
// Every kept element serves the road and the system is large enough to spread.
bool elements_distribute(const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                         const std::function<bool(const fem3d_Element*)>& serves);

// A direct MUMPS solve of the problem type on a mesh with elements.
bool direct_mumps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, int problem_type);

// The kept elements in mesh order, their shapes (volume, orientation)
// stored as the element matrix stores them.
std::vector<fem3d_Element*> kept_shapes(Fem3d_Mesh* mesh);

// The four corners that span the element's map (a tetrahedron's four), x
// y z each, appended to reals.
void pack_corners(const fem3d_Element* el, std::vector<double>& reals);

using Packer = std::function<void(fem3d_Element*, fem_ElementBlock&)>;
using IndexPacker = std::function<void(int, fem_ElementBlock&)>;

// The packer of one contiguous block of the count elements per rank, each
// element packed by its index and, when indexed, the block closed by its
// first element's index; the note of the spread printed, naming the
// elements. What pack refers to must outlive it.
std::function<fem_ElementBlock(int)> rank_blocks(int count, IndexPacker pack, bool indexed,
                                                 const char* elements = "tetrahedra");
// The same for the elements, each packed by pack. elements and pack must
// outlive it.
std::function<fem_ElementBlock(int)> rank_blocks(const std::vector<fem3d_Element*>& elements,
                                                 const Packer& pack, bool indexed,
                                                 const char* noun = "tetrahedra");

} // namespace voluna::detail
