// What the distributed 3-D solves' kernels and rank-0 packers share: the
// block layouts' numbers, the block checks, the scatter of an element matrix
// into a rank's triplets, the walk over a tetrahedron's packed facets, the
// edge loads and the packing and right-hand sides common to several roads.
#pragma once

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Source.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace voluna::detail {

// The material codes of the element matrix: permittivity, permeability.
constexpr short kPermittivity = 0;
constexpr short kPermeability = 2;
constexpr int kElectrostatic = 0;

constexpr int kMagnetostaticCurve = 0; // the B-H curve of the static solves

constexpr int kTransientTables = 3; // the integration kind of the transient e-oriented assembly

constexpr short kConductivity = 1;

constexpr std::size_t kTensorWeights = 9 + 3; // reluctivity weights, the conductivity's diagonal
// A run whose conductors' conductivities have entries off their diagonals:
// the reluctivity weights, then every tetrahedron's whole conductivity
// tensor row by row.
constexpr std::size_t kFullTensorWeights = 9 + 9;
constexpr int kCurrentDrive = 1;
constexpr int kVoltageDrive = 2;
constexpr int kPermanentMagnet = 6;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;

// Source kinds.
constexpr int kCharge = 3;
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kHeatSource = 13;

constexpr short kThermalConductivity = 5;

// H0 = B0 / mu0 of an impressed flux density (H/m).
constexpr double kMu0 = 4e-7 * std::numbers::pi;

bool whole_tetrahedra(const fem_ElementBlock& block, std::size_t ints, std::size_t reals);

// The e-oriented kernels' tensor weights per tetrahedron: none, the
// conductivity's diagonal, its whole tensor.
constexpr std::size_t kWeightLayouts[3] = {0, kTensorWeights, kFullTensorWeights};

// Tensor weights as e_oriented_blocks reads them: null without, with full
// when they carry the whole conductivity tensor.
struct Weights {
    const double* values;
    bool full;
};

Weights weights_at(const double* reals, std::size_t count);

void check_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals);

// The tetrahedra of a block closed by its first element's index among the
// pass's n_elements: their count and that index.
struct IndexedBlock {
    std::size_t count;
    int first;
};

IndexedBlock indexed_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals,
                           long long n_elements);

// f_r K_rc f_c of one element into the sink on the rows of its unknowns;
// the columns of fixed unknowns go to the right-hand side with their
// values, as Fem_Matrix::mat_store moves them.
// With weights: weight f_r K_rc f_c into the matrix, lift times the fixed
// columns' terms into the right-hand side.
template <int N>
void scatter(const int* number, const double* factor, const double* known, const double (&k)[N][N],
             fem_TripletSink& sink, double weight = 1.0, double lift = 1.0)
{
    const int n = sink.order();
    for (int r = 0; r < N; ++r) {
        const int row = number[r];
        if (row < 0)
            continue;
        if (row >= n)
            bad_block("unknown " + std::to_string(row) + " of " + std::to_string(n));
        for (int c = 0; c < N; ++c) {
            const double a = factor[r] * k[r][c] * factor[c];
            if (number[c] < 0)
                sink.add_rhs(row, -lift * a * known[c]);
            else if (number[c] < n)
                sink.add(row, number[c], weight * a);
        }
    }
}

// v . curl w_i over a tetrahedron for a uniform v (times the length scale,
// so that the integral is in SI lengths): an impressed field's load on edge
// i as the edge assembly loads it, without the edge's factor.
double uniform_curl_load(const fem_Jacobian3& jacobian, const double* v, int i);

// A magnet's load on edge i, M . curl w_i (M the packed magnetisation),
// with the edge's factor, as the edge assembly loads it.
double magnet_load(const fem_Jacobian3& jacobian, const double* magnetisation, double factor,
                   int i);

bool nonzero3(const double* v);

bool loads_nodal(const fem_Source* s);

bool holds_nonzero(const double* values, int n);

// Whether the element's material weighs the gradients of the code's
// potential (the permittivity's or the conductivity's, not an expression)
// by its tensor's diagonal.
bool tensor_weighted(const fem3d_Element* el, short code);

// An element of the solid kernel's layout: a first-order tetrahedron,
// prism or hexahedron of a plain coefficient of the code or of its tensor,
// whose panels' facet terms the kernel forms.
bool solid_layout(const fem3d_Element* el, short code);

// Whether no edge or facet of the tetrahedron is linked to another (a
// periodic, matched or sliding pair).
bool unlinked(const fem3d_Element* el);

bool panels_load(const Fem3d_Mesh& mesh, bool nodal);

// The six edges' signs against their global edges (a matched edge takes
// its master's).
void pack_edge_signs(const fem3d_Element* el, std::vector<double>& reals);

// The six edges' values by edge id, or zeros without values.
void pack_edge_values(const fem3d_Element* el, const double* values, std::vector<double>& reals);

// A nodal tetrahedron's four point unknowns, its corners, the points'
// matching factors and their fixed values.
void pack_points(const fem3d_Element* el, const double* values, fem_ElementBlock& b);

// A nodal element's coefficient (times the length scale) and its volume
// load per volume in mesh units, as the nodal assembly forms them.
struct NodalCoefficients {
    double coefficient;
    double density;
};

// A conductor's: its conductivity (code) coefficient and its heat density
// (the sources' and a coupled stage's loss).
NodalCoefficients conduction_coefficients(const fem3d_Element* el, double scale, short code,
                                          bool losses);

// The summed facet fluxes area x (n . J) of the element's current
// densities (areas in m^2), as the edge assembly forms them.
void current_density_fluxes(fem3d_Element* el, double area_scale, double flux[4]);

// The domain's impressed field intensity (its field intensities' H0 and
// flux densities' B0 / mu0 summed) times the length scale.
void pack_impressed_field(const fem3d_Element* el, double scale, std::vector<double>& reals);

// The domain's magnetisation (its magnets' sum) times the length scale.
void pack_magnetisation(const fem3d_Element* el, double scale, std::vector<double>& reals);

// A system of order n for kernel on elements spread over the ranks as
// rank_blocks packs them (its note naming them noun).
std::unique_ptr<fem_DistributedSystem> spread_system(int kernel, int n, bool symmetric,
                                                     const std::vector<fem3d_Element*>& elements,
                                                     const Packer& pack, bool indexed,
                                                     const char* noun = "tetrahedra");

// Rank 0's right-hand sides of one pass of the assembly object of the kind,
// which lays out no pattern: pass(equation) into re (and the second set
// into im).
template <class Pass>
void rhs_pass(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
              std::vector<double>& re, std::vector<double>* im, Pass pass)
{
    const int n = dofs.num_dofs;
    OwnedMatrix own; // the right-hand sides only: no pattern
    own.get()->initiation_COO(n, 0);
    if (im)
        own.get()->initiation2_COO(n, 0);
    // The assembly object only reads the list.
    fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), own.get(), kind);
    pass(equation);
    re.assign(own.get()->rhs, own.get()->rhs + n);
    if (im)
        im->assign(own.get()->rhs2, own.get()->rhs2 + n);
}

// Rank 0's right-hand sides of the conductors' edge source field (a coil's
// steady-current distribution) with the tables of kind, as the assembly
// forms them: the real part into re, the imaginary part into im when
// given; both empty when the edges carry no source field.
void coil_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                     std::vector<double>& re, std::vector<double>* im);

// Adds the domain sources' loads (impressed fields, conductors' current
// densities) that rank 0 forms for a kernel that packs none, the solid
// kernel's, to re (n values, or empty).
void add_domain_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                           std::vector<double>& re);

// The magnets' load of the tetrahedra among solids, M . curl w_i on each
// free edge's row with its factor as the tetrahedral kernels add it (the
// solid kernels load none); empty without magnets.
std::vector<double> solid_magnet_load(const std::vector<fem3d_Element*>& elements, double scale,
                                      int n);

// Adds that load of the mesh's kept elements to load (n values, or empty;
// real, or complex in phase): the kernels that take it load none.
template <class Value> void add_magnet_rhs(Fem3d_Mesh* mesh, int n, std::vector<Value>& load)
{
    const std::vector<double> magnets =
        solid_magnet_load(kept_shapes(mesh), mesh->scaling_factor, n);
    if (magnets.empty())
        return;
    if (load.empty())
        load.assign(magnets.size(), Value{});
    for (std::size_t i = 0; i < magnets.size(); ++i)
        load[i] += magnets[i];
}

// The kept elements spread over the ranks and solved once by kernel, with
// rank 0's rhs_extra (n values, or null).
int solve_spread(int kernel, Fem3d_Sys* sys, Fem3d_Mesh* mesh, int n, const Packer& pack, double* x,
                 const double* rhs_extra = nullptr, const char* noun = "tetrahedra");

// Each tetrahedron's permeability coefficient into coefficient: a
// saturable one's from its curve at the edges' solution when curves (a
// later pass), its Newton coefficient into c2 when c2 is set; linear(e)
// the others'.
void newton_coefficients(const std::vector<fem3d_Element*>& elements, const double* solution,
                         double scale, bool curves,
                         const std::function<double(std::size_t)>& linear, double* coefficient,
                         double* c2);

// An element's permeability coefficient in a linear pass (an expression in
// T at the element's temperature): with tensors a linear tetrahedron's
// weights carry its permeability (the coefficient the length scale), a
// saturable one's unit tensor its number's.
double linear_pass_coefficient(const fem3d_Element* el, double scale, bool tensors);

// The spread note's name of a solid kernel's elements.
constexpr const char* kSolidNote = "elements";

// Whether a kept element is a prism or a hexahedron.
bool holds_solids(const Fem3d_Mesh& mesh);

// The vector potential's plain tetrahedron (or, with tensors, an
// anisotropic one) without boundary-element facets or links, linear unless
// saturable, without a circuit row unless windings: the e-oriented roads'
// element.
bool e_oriented_element(const fem3d_Element* el, bool saturable, bool windings = false,
                        bool tensors = false);

// Whether the run's sources drive a current or a voltage (or, voltage
// only, a voltage).
bool driven(const Fem3d_Sys& sys, bool voltage_only = false);

// The conductivity coefficient and the edge-mass flag of an eddy-current
// domain's conductor.
void pack_conduction(const fem3d_Element* el, double sigma, std::vector<double>& reals);

// Whether a conductor among the tetrahedra has a conductivity with entries
// off its diagonal: the run's tensor weights then carry every
// tetrahedron's whole conductivity tensor.
template <class Elements> bool full_conductivities(const Elements& elements)
{
    return std::any_of(elements.begin(), elements.end(), [](const fem3d_Element* el) {
        return tensor_tetrahedron(el) && el->domain->is_conductor() &&
               full_tensor_element(el, kConductivity);
    });
}

} // namespace voluna::detail
