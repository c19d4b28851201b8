// The distributed eddy currents: the time-harmonic e-oriented solve, its
// ladder's real matrices, the fixed-point passes of B-H domains and the
// static eddy currents of moving conductors (the Lorentz term).

#include "formulations/distributed/distributed_solves.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/edge_newton_walk.h"
#include "assembly/detail/source_phasors.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_kernel.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kEddyCurrentCurve = 1; // the effective (r.m.s.) curve of the harmonic ones

constexpr int kEddyLayout = 3;    // the eddy-current assembly's layout of two value sets
constexpr int kEddyKernel = 3006; // a complex kernel: numbered among those

constexpr int kLorentzKernel = 3008;
constexpr std::size_t kLorentzInts = 6 + 4 + 1;
constexpr std::size_t kLorentzReals = 12 + 6 + 3 + 3 + 4;
constexpr std::size_t kLorentzBlocks =
    4 * 6 + 6 * 6; // the moving tetrahedron's velocity-curl blocks

constexpr int kEddyCurrent = 3;
constexpr std::size_t kEddyInts = 6 + 4;
constexpr std::size_t kEddyReals = 12 + 6 + 3 + 3 + 1 + 4;
constexpr std::size_t kEddyCoefficient = 12 + 6; // the permeability's among the reals
// A run with anisotropic tetrahedra: every tetrahedron's reals end with the
// reluctivity weights (nine) and the conductivity's diagonal (three), or
// its whole tensor (kFullTensorWeights).
constexpr std::size_t kEddyPassHeader = 2;

// The tensor weights per tetrahedron of an eddy-current block of count
// tetrahedra (plain, kEddyReals before them) whose reals fit some layout;
// none: the plain one's 0, whose check then fails.
std::size_t eddy_weights(const fem_ElementBlock& block, std::size_t count)
{
    for (const std::size_t weights : kWeightLayouts)
        if (block.reals.size() == count * (kEddyReals + weights))
            return weights;
    return 0;
}

// Edge i's load of an eddy-current tetrahedron: its impressed field's and
// its current densities' facet fluxes (times the orientation).
double impressed_load(const fem3d_Basis& table, const fem_Jacobian3& jacobian, const double* field,
                      const double* flux, double orientation, int i)
{
    double load = uniform_curl_load(jacobian, field, i);
    for (int q = 0; q < 4; ++q)
        load += table.face_edge[q][i] * flux[q] * orientation;
    return load;
}

// The time-harmonic eddy currents (complex). A block holds per tetrahedron
// six edge unknown numbers and four scalar-potential unknown numbers (-1
// outside the conductors), and the reals: corners, the six edges' factors,
// the permeability and conductivity coefficients (0 outside the
// conductors), 1 for an eddy-current domain's edge mass, the impressed
// field intensity (H0, or B0 / mu0 of a flux density) times the length
// scale (A), the element's orientation and the four facet fluxes of its
// current densities (A). The pass value is omega (rad/s): K + j omega M,
// the fixed columns at 0. An impressed H loads H . curl w_i over the
// tetrahedron in SI lengths, a current density its facet fluxes, both on
// the edge's row without its factor, as the edge assembly loads them. The
// passes of saturable domains send [omega, tetrahedra] and every
// tetrahedron's permeability coefficient in place of the block's (the
// block's first element in rank 0's list then closes it).
// An eddy-current tetrahedron's entries as pack_eddy packs it: k_scale
// times its curl-curl K plus m_scale times its conductor's blocks (the edge
// mass M, the edge-node coupling C both ways and the nodal stiffness S),
// and with loads the impressed field's and current densities' loads.
template <class Value>
void add_eddy_entries(const fem3d_Basis& table, const int* number, const double* corner,
                      double permeability, Value k_scale, Value m_scale, bool loads,
                      fem_BasicTripletSink<Value>& sink, Weights weights)
{
    const int* node = number + 6;
    const double* factor = corner + 12;
    const double* coefficient = factor + 6;
    const double* field = coefficient + 3;
    const double orientation = field[3];
    const double* flux = field + 4;
    EOrientedBlocks b;
    e_oriented_blocks(corner, permeability, coefficient[1], coefficient[2] != 0.0, table, b,
                      weights.values, weights.full);
    const int n = sink.order();
    const auto checked = [n](int row) { return checked_unknown(row, n); };
    for (int i = 0; i < 6; ++i) {
        const int row = number[i];
        if (row < 0)
            continue;
        checked(row);
        for (int j = 0; j < 6; ++j)
            if (number[j] >= 0)
                sink.add(row, checked(number[j]),
                         factor[i] * factor[j] * (k_scale * b.k[i][j] + m_scale * b.m[i][j]));
        for (int q = 0; q < 4 && b.conducting; ++q)
            if (node[q] >= 0)
                sink.add(row, checked(node[q]), m_scale * (factor[i] * b.c[q][i]));
        if (loads)
            sink.add_rhs(row, impressed_load(table, b.jacobian, field, flux, orientation, i));
    }
    for (int q = 0; q < 4 && b.conducting; ++q) {
        const int row = node[q];
        if (row < 0)
            continue;
        checked(row);
        for (int i = 0; i < 6; ++i)
            if (number[i] >= 0)
                sink.add(row, number[i], m_scale * (factor[i] * b.c[q][i]));
        for (int p = 0; p < 4; ++p)
            if (node[p] >= 0)
                sink.add(row, node[p], m_scale * b.s[q][p]);
    }
}

class EddyCurrentKernel : public fem_ComplexBlockKernel {
public:
    EddyCurrentKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        const bool indexed = pass.size() > 1;
        if (pass.empty() || !std::isfinite(pass[0]) ||
            (indexed && (!(pass[1] >= 0.0) ||
                         pass.size() != kEddyPassHeader + static_cast<std::size_t>(pass[1]))))
            bad_block(std::to_string(pass.size()) + " pass values of the eddy currents");
        if (!indexed) {
            const std::size_t weights = eddy_weights(block, block.ints.size() / kEddyInts);
            const std::size_t per = kEddyReals + weights;
            check_block(block, kEddyInts, per);
            const std::size_t count = block.ints.size() / kEddyInts;
            for (std::size_t e = 0; e < count; ++e) {
                const double* reals = &block.reals[per * e];
                add_element(&block.ints[kEddyInts * e], reals, reals[kEddyCoefficient], pass[0],
                            sink, weights_at(reals + kEddyReals, weights));
            }
            return;
        }
        const std::size_t whole = block.ints.empty() ? 0 : (block.ints.size() - 1) / kEddyInts;
        const std::size_t weights = whole > 0 ? eddy_weights(block, whole) : 0;
        const std::size_t per = kEddyReals + weights;
        const auto [count, first] =
            indexed_block(block, kEddyInts, per, static_cast<long long>(pass[1]));
        const double* coefficient = pass.data() + kEddyPassHeader + first;
        for (std::size_t e = 0; e < count; ++e) {
            const double* reals = &block.reals[per * e];
            add_element(&block.ints[kEddyInts * e], reals, coefficient[e], pass[0], sink,
                        weights_at(reals + kEddyReals, weights));
        }
    }

private:
    void add_element(const int* number, const double* corner, double permeability, double omega,
                     fem_ComplexTripletSink& sink, Weights weights) const
    {
        add_eddy_entries<std::complex<double>>(table_, number, corner, permeability, 1.0,
                                               {0.0, omega}, true, sink, weights);
    }

    fem3d_Basis table_;
};

// The eddy-current ladder's real matrices on the eddy kernel's blocks:
// pass values {alpha, beta} give alpha K + beta (M + C + S) (the ladder's
// A0 = K + shift M, and its products with M alone); no loads.
class EddyLadderKernel : public fem_BlockKernel {
public:
    EddyLadderKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() != 2 || !std::isfinite(pass[0]) || !std::isfinite(pass[1]))
            bad_block(std::to_string(pass.size()) + " pass values of the eddy-current ladder");
        const std::size_t weights = eddy_weights(block, block.ints.size() / kEddyInts);
        const std::size_t per = kEddyReals + weights;
        check_block(block, kEddyInts, per);
        const std::size_t count = block.ints.size() / kEddyInts;
        for (std::size_t e = 0; e < count; ++e) {
            const double* reals = &block.reals[per * e];
            add_eddy_entries<double>(table_, &block.ints[kEddyInts * e], reals,
                                     reals[kEddyCoefficient], pass[0], pass[1], false, sink,
                                     weights_at(reals + kEddyReals, weights));
        }
    }

private:
    fem3d_Basis table_;
};

// The static eddy currents of conductors moving with the Lorentz term
// (real). A block holds per tetrahedron six edge unknown numbers, four
// point unknowns (-1 outside the moving conductors) and 1 when it moves
// (0 else), and the reals: corners, the six edges' factors, the
// permeability and conductivity coefficients, the orientation, the
// impressed field intensity times the length scale and the four facet
// fluxes of its current densities, and on a moving tetrahedron its
// velocity-curl blocks as the assembly forms them (node-edge 4 x 6, then
// edge-edge 6 x 6). No pass values: K, and on a moving tetrahedron -c
// (edge rows, point columns), the nodal stiffness, -orientation times the
// node-edge block and orientation times the edge-edge block, the edges'
// factors on the edge sides, as the Lorentz assembly stores them; the
// impressed field's and current densities' loads as the eddy kernel's.
// The fixed values are 0, as the assembly's first setup leaves them.
class LorentzEddyKernel : public fem_BlockKernel {
public:
    LorentzEddyKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (!pass.empty())
            bad_block(std::to_string(pass.size()) + " pass values of the Lorentz eddy currents");
        const std::size_t count = block.ints.size() / kLorentzInts;
        if (block.ints.size() != count * kLorentzInts)
            bad_block(std::to_string(block.ints.size()) + " ints do not fit whole tetrahedra");
        std::size_t at = 0;
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kLorentzInts * e];
            const bool moves = number[10] != 0;
            const std::size_t reals = kLorentzReals + (moves ? kLorentzBlocks : 0);
            if (block.reals.size() < at + reals)
                bad_block(std::to_string(block.reals.size()) + " reals do not fit the tetrahedra");
            add_element(number, &block.reals[at], moves, sink);
            at += reals;
        }
        if (at != block.reals.size())
            bad_block(std::to_string(block.reals.size()) + " reals do not fit the tetrahedra");
    }

private:
    void add_element(const int* number, const double* corner, bool moves,
                     fem_TripletSink& sink) const
    {
        const int* node = number + 6;
        const double* factor = corner + 12;
        const double* coefficient = factor + 6;
        const double orientation = coefficient[2];
        const double* field = coefficient + 3;
        const double* flux = field + 3;
        const double* node_edge = flux + 4;
        const double* edge_edge = node_edge + 4 * 6;
        EOrientedBlocks b;
        e_oriented_blocks(corner, coefficient[0], moves ? coefficient[1] : 0.0, false, table_, b);
        for (std::size_t k = 0; moves && k < kLorentzBlocks; ++k)
            if (!std::isfinite(node_edge[k]))
                bad_block("a velocity-curl entry that is not finite");
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            for (int j = 0; j < 6; ++j)
                if (number[j] >= 0) {
                    const double velocity = moves ? orientation * edge_edge[6 * i + j] : 0.0;
                    sink.add(row, checked(number[j]),
                             factor[i] * (b.k[i][j] + velocity) * factor[j]);
                }
            for (int q = 0; q < 4 && moves; ++q)
                if (node[q] >= 0)
                    sink.add(row, checked(node[q]), -factor[i] * b.c[q][i]);
            sink.add_rhs(row, impressed_load(table_, b.jacobian, field, flux, orientation, i));
        }
        for (int q = 0; q < 4 && moves; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            for (int p = 0; p < 4; ++p)
                if (node[p] >= 0)
                    sink.add(row, checked(node[p]), b.s[q][p]);
            for (int j = 0; j < 6; ++j)
                if (number[j] >= 0)
                    sink.add(row, number[j], -orientation * node_edge[6 * q + j] * factor[j]);
        }
    }

    fem3d_Basis table_;
};

const EddyCurrentKernel eddy_kernel;

const LorentzEddyKernel lorentz_kernel;
const EddyLadderKernel eddy_ladder_kernel;

const bool eddy_kernels_registered =
    (fem_ComplexDistributedSystem::register_kernel(kEddyKernel, &eddy_kernel),
     fem_DistributedSystem::register_kernel(kLorentzKernel, &lorentz_kernel),
     fem_DistributedSystem::register_kernel(kEddyLadderKernel, &eddy_ladder_kernel), true);

// The edges hold no source field, second source or fixed value, which the
// distributed edge kernels do not load.
bool edges_unloaded(const fem3d_EdgeList& edges)
{
    return !holds_nonzero(edges.source, edges.count) &&
           !holds_nonzero(edges.source2, edges.count) && !holds_nonzero(edges.value1, edges.count);
}

// A tetrahedron of the eddy currents: the kernel loads field intensities,
// flux densities and a conductor's current densities; with magnets a
// magnet too (its load from rank 0); a conductivity is a number, or with
// expressions also an expression (in T).
bool eddy_element(const fem3d_Element* el, bool saturable, bool expressions = false,
                  bool tensors = false, bool magnets = false)
{
    if (!e_oriented_element(el, saturable, false, tensors))
        return false;
    const fem3d_Domain* d = el->domain;
    const bool conductor = d->is_conductor();
    if (conductor && !expressions && d->material->is_expr() && d->material->is_expr_sigma())
        return false;
    // The kernel loads a current density in phase 0: one of another phase
    // loads from rank 0's assembly.
    for (const fem_Source* s : d->sources)
        if (s && s->type() != kFieldIntensity && s->type() != kFluxDensity &&
            !(s->type() == kCurrentDensity && conductor && source_phase(*s) == 0.0) &&
            !(s->type() == kCurrentDrive && conductor) &&
            (s->type() != kPermanentMagnet || !magnets))
            return false;
    return true;
}

bool voltage_driven(const Fem3d_Sys& sys)
{
    return driven(sys, true);
}

// Rank 0's load of the conductors' edge source field (a coil's
// steady-current distribution, real and imaginary parts), as the
// assembly's; empty when the edges carry none.
std::vector<std::complex<double>> coil_source_load(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                   const fem3d_DofList& dofs)
{
    std::vector<double> re, im;
    coil_source_rhs(sys, mesh, dofs, kEddyLayout, re, &im);
    std::vector<std::complex<double>> load(re.size());
    for (std::size_t i = 0; i < re.size(); ++i)
        load[i] = {re[i], im[i]};
    return load;
}

// An eddy-current tetrahedron packed as EddyCurrentKernel reads it. A
// coupled run's (chained) conductors are its eddy-current domains, their
// conductivities taken at the chain's temperatures, as the e-oriented
// assembly takes them. full: the weights' whole conductivity tensors.
void pack_eddy(fem3d_Element* el, double scale, fem_ElementBlock& b, bool chained = false,
               bool tensors = false, bool full = false)
{
    const fem3d_Domain* d = el->domain;
    const bool conducting = chained ? d->is_eddycurrent() : d->is_conductor();
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int q = 0; q < 4; ++q)
        b.ints.push_back(conducting ? el->vertices[q]->dof_no[0] : -1);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    fem_Material* m = d->material;
    const double mu = m->get_material(kPermeability);
    const double sigma = conducting ? fem3d_elementary_matrix::conductivity(el) : 0.0;
    // With tensors the coefficients are the length scale and the weights
    // carry the materials (an isotropic tetrahedron's 1 / mu and sigma).
    b.reals.push_back((tensors ? 1.0 : mu) * scale);
    b.reals.push_back(conducting ? (tensors ? 1.0 : sigma) * scale : 0.0);
    b.reals.push_back((chained || d->is_conductor()) && d->is_eddycurrent() ? 1.0 : 0.0);
    pack_impressed_field(el, scale, b.reals);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    if (tensors)
        pack_tensor_weights(el, sigma, b.reals, full);
}

} // namespace

bool distributes_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                              const fem3d_DofList& dofs, bool saturable, bool mumps_anyway,
                              bool magnets)
{
    const bool mumps = mumps_anyway ? sys.problem_type == kEddyCurrent && mesh.elements
                                    : direct_mumps(sys, mesh, kEddyCurrent);
    if (!mumps || sys.lorenz_gauge || sys.voltage_sources || sys.bem_method != 0 ||
        dofs.num_circuit != 0 || (mesh.circuit_list && mesh.circuit_list->count > 0) ||
        panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0 || !mesh.points ||
        voltage_driven(sys))
        return false;
    // A coupled stage: the linear solve at the chain's temperatures, without
    // coils (rank 0's assembly forms nothing before the chain has them).
    if (sys.is_coupled && (saturable || !mesh.points->coupling_value || driven(sys)))
        return false;
    // A coil's source field on the edges loads from rank 0 (coil_source_load).
    // The linear solve takes a conductivity in T at each tetrahedron's
    // temperature, as the element matrix does, and anisotropic materials
    // outside a chain.
    const bool tensors = !sys.is_coupled;
    if (saturable && !saturable_tensors_isotropic(mesh))
        return false;
    const auto serves = [saturable, tensors, magnets](const fem3d_Element* el) {
        return eddy_element(el, saturable, !saturable, tensors, magnets);
    };
    return !holds_nonzero(mesh.edges->value1, mesh.edges->count) &&
           elements_distribute(mesh, dofs, serves);
}

bool distributes_solid_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                    const fem3d_DofList& dofs, bool mumps_anyway, bool saturable,
                                    bool tensors, bool magnets)
{
    const bool mumps = mumps_anyway ? sys.problem_type == kEddyCurrent && mesh.elements
                                    : direct_mumps(sys, mesh, kEddyCurrent);
    if (!mumps || sys.lorenz_gauge || sys.voltage_sources || sys.bem_method != 0 ||
        sys.is_coupled || dofs.num_circuit != 0 ||
        (mesh.circuit_list && mesh.circuit_list->count > 0) || panels_load(mesh, false) ||
        !mesh.edges || mesh.edges->n_link > 0 || !mesh.points || voltage_driven(sys) ||
        !holds_solids(mesh))
        return false;
    const auto serves = [saturable, tensors, magnets](const fem3d_Element* el) {
        return solid_eddy_element(el, saturable, magnets) && (tensors || !solid_tensor(el));
    };
    return !holds_nonzero(mesh.edges->value1, mesh.edges->count) &&
           elements_distribute(mesh, dofs, serves);
}

int solve_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                   double omega, std::complex<double>* z)
{
    const int n = dofs.num_dofs;
    const double scale = mesh->scaling_factor;
    if (holds_solids(*mesh)) {
        // Rank 0 forms every load: the coils', the domains' and the magnets'
        // (in phase).
        std::vector<std::complex<double>> load = coil_source_load(sys, mesh, dofs);
        std::vector<double> domains;
        add_domain_source_rhs(sys, mesh, dofs, kEddyLayout, domains);
        if (!domains.empty() && load.empty())
            load.assign(static_cast<std::size_t>(n), 0.0);
        for (std::size_t i = 0; i < domains.size(); ++i)
            load[i] += domains[i];
        add_magnet_rhs(mesh, n, load);
        const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
        const Packer pack = [scale](fem3d_Element* el, fem_ElementBlock& b) {
            pack_solid_eddy(el, scale, b);
        };
        fem_ComplexDistributedSystem system(kSolidEddyKernel, n, sys->sys_option != 0, true,
                                            rank_blocks(elements, pack, false, kSolidNote));
        return checked_solution(system.solve_once({omega}, load.empty() ? nullptr : load.data(), z),
                                n, z);
    }
    bool chained = false;
    if (sys->is_coupled) {
        // The assembly object only reads the list.
        fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), nullptr, 0);
        chained = equation.refresh_temperatures();
    }
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    const bool tensors = std::any_of(elements.begin(), elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(elements);
    const Packer pack = [scale, chained, tensors, full](fem3d_Element* el, fem_ElementBlock& b) {
        pack_eddy(el, scale, b, chained, tensors, full);
    };
    std::vector<std::complex<double>> load = coil_source_load(sys, mesh, dofs);
    add_magnet_rhs(mesh, n, load);
    fem_ComplexDistributedSystem system(kEddyKernel, n, sys->sys_option != 0, true,
                                        rank_blocks(elements, pack, false));
    return checked_solution(system.solve_once({omega}, load.empty() ? nullptr : load.data(), z), n,
                            z);
}

namespace {

// The eddy currents' blocks of the kept elements: tetrahedra as pack_eddy
// packs them (a conductor's by its conductivity), a mesh that holds prisms
// or hexahedra as pack_solid_eddy does (in the step kernel's layout when
// steps).
std::function<fem_ElementBlock(int)> eddy_blocks(Fem3d_Mesh* mesh, bool steps = false)
{
    const double scale = mesh->scaling_factor;
    const auto elements = std::make_shared<const std::vector<fem3d_Element*>>(kept_shapes(mesh));
    if (holds_solids(*mesh))
        return rank_blocks(
            static_cast<int>(elements->size()),
            [elements, scale, steps](int e, fem_ElementBlock& b) {
                pack_solid_eddy((*elements)[static_cast<std::size_t>(e)], scale, b, steps);
            },
            false, kSolidNote);
    const bool tensors = std::any_of(elements->begin(), elements->end(), tensor_tetrahedron);
    const bool full = full_conductivities(*elements);
    return rank_blocks(
        static_cast<int>(elements->size()),
        [elements, scale, tensors, full](int e, fem_ElementBlock& b) {
            pack_eddy((*elements)[static_cast<std::size_t>(e)], scale, b, false, tensors, full);
        },
        false);
}

} // namespace

DistributedEddyCurrent::DistributedEddyCurrent(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                               const fem3d_DofList& dofs, double omega,
                                               bool single_precision)
    : n_(dofs.num_dofs), omega_(omega)
{
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        holds_solids(*mesh) ? kSolidEddyKernel : kEddyKernel, n_, sys->sys_option != 0, true,
        eddy_blocks(mesh), single_precision);
}

DistributedEddyCurrent::~DistributedEddyCurrent() = default;

int DistributedEddyCurrent::factorise()
{
    // The ranks keep their blocks: the products of the refinement need them.
    std::vector<std::complex<double>> z(static_cast<std::size_t>(n_));
    return checked_solution(system_->solve({omega_}, nullptr, z.data()), n_, z.data());
}

int DistributedEddyCurrent::substitute(const std::complex<double>* rhs, std::complex<double>* z)
{
    return checked_solution(system_->substitute(rhs, z), n_, z);
}

void DistributedEddyCurrent::product(const std::complex<double>* x, std::complex<double>* y)
{
    system_->assemble_vectors({omega_}, x, nullptr, y);
}

DistributedEddyLadder::DistributedEddyLadder(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                             const fem3d_DofList& dofs, double shift)
    : n_(dofs.num_dofs), shift_(shift), solids_(holds_solids(*mesh))
{
    system_ = std::make_unique<fem_DistributedSystem>(
        solids_ ? kSolidStepKernel : kEddyLadderKernel, n_, sys->sys_option != 0, false, true,
        eddy_blocks(mesh, solids_));
}

DistributedEddyLadder::~DistributedEddyLadder() = default;

int DistributedEddyLadder::solve_shifted(const double* rhs, double* x)
{
    if (!factorised_) {
        std::vector<double> dropped(static_cast<std::size_t>(n_));
        if (checked_solution(system_->solve(pass(1.0, shift_), nullptr, dropped.data()), n_,
                             dropped.data()) != 0)
            return 1;
        factorised_ = true;
    }
    return checked_solution(system_->substitute(rhs, x), n_, x);
}

void DistributedEddyLadder::mass_product(const double* x, double* y)
{
    system_->assemble_vectors(pass(0.0, 1.0), x, nullptr, y);
}

void DistributedEddyLadder::shifted_product(const double* x, double* y)
{
    system_->assemble_vectors(pass(1.0, shift_), x, nullptr, y);
}

std::vector<double> DistributedEddyLadder::pass(double k, double m) const
{
    // The step kernel's gamma (no fixed values) and delta (no static masks).
    if (solids_)
        return {k, m, 0.0, 0.0};
    return {k, m};
}

bool distributes_lorentz_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                      const fem3d_DofList& dofs)
{
    if (!direct_mumps(sys, mesh, kEddyCurrent) || !sys.lorenz_gauge || sys.lorenz_point_dofs == 1 ||
        sys.is_coupled || sys.voltage_sources || sys.bem_method != 0 || dofs.num_circuit != 0 ||
        (mesh.circuit_list && mesh.circuit_list->count > 0) || panels_load(mesh, false) ||
        !mesh.edges || mesh.edges->n_link > 0 || !mesh.points || driven(sys))
        return false;
    const auto serves = [](const fem3d_Element* el) { return eddy_element(el, false); };
    return edges_unloaded(*mesh.edges) && elements_distribute(mesh, dofs, serves);
}

int solve_lorentz_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                           const fem3d_DofList& dofs,
                                           fem3d_matrix_equation& equation, double* x)
{
    const double scale = mesh->scaling_factor;
    const Packer pack = [&equation, scale](fem3d_Element* el, fem_ElementBlock& b) {
        const fem3d_Domain* d = el->domain;
        const bool moves = d->is_conductor() && d->lorenz();
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        for (int q = 0; q < 4; ++q)
            b.ints.push_back(moves ? el->vertices[q]->dof_no[0] : -1);
        b.ints.push_back(moves ? 1 : 0);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        fem_Material* m = d->material;
        b.reals.push_back(m->get_material(kPermeability) * scale);
        b.reals.push_back(moves ? m->get_material(kConductivity) * scale : 0.0);
        b.reals.push_back(el->orientation);
        pack_impressed_field(el, scale, b.reals);
        double flux[4];
        current_density_fluxes(el, scale * scale, flux);
        b.reals.insert(b.reals.end(), flux, flux + 4);
        if (!moves)
            return;
        double node_edge[4][6], edge_edge[6][6];
        equation.e_oriented_lorenz_blocks(el, node_edge, edge_edge);
        b.reals.insert(b.reals.end(), &node_edge[0][0], &node_edge[0][0] + 24);
        b.reals.insert(b.reals.end(), &edge_edge[0][0], &edge_edge[0][0] + 36);
    };
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    // The velocity terms are unsymmetric; the system is stored as the
    // problem's setting asks, as rank 0's matrix is.
    fem_DistributedSystem system(kLorentzKernel, dofs.num_dofs, sys->sys_option != 0, false, true,
                                 rank_blocks(elements, pack, false));
    return checked_solution(system.solve_once({}, nullptr, x), dofs.num_dofs, x);
}

DistributedEddyPasses::DistributedEddyPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                             const fem3d_DofList& dofs, double omega)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs), elements_(kept_shapes(mesh))
{
    const double scale = mesh->scaling_factor;
    pass_.assign(kEddyPassHeader + elements_.size(), 0.0);
    pass_[0] = omega;
    pass_[1] = static_cast<double>(elements_.size());
    load_ = coil_source_load(sys, mesh, dofs);
    // The magnets' load is the same in every pass.
    add_magnet_rhs(mesh, n_, load_);
    if (holds_solids(*mesh)) {
        // The solid kernel's blocks; rank 0 forms the domains' loads too.
        std::vector<double> domains;
        add_domain_source_rhs(sys, mesh, dofs, kEddyLayout, domains);
        if (!domains.empty() && load_.empty())
            load_.assign(static_cast<std::size_t>(n_), 0.0);
        for (std::size_t i = 0; i < domains.size(); ++i)
            load_[i] += domains[i];
        system_ = std::make_unique<fem_ComplexDistributedSystem>(
            kSolidEddyKernel, n_, sys->sys_option != 0, true,
            rank_blocks(
                elements_,
                [scale](fem3d_Element* el, fem_ElementBlock& b) { pack_solid_eddy(el, scale, b); },
                true, kSolidNote));
        return;
    }
    tensors_ = std::any_of(elements_.begin(), elements_.end(), tensor_tetrahedron);
    const bool tensors = tensors_;
    const bool full = full_conductivities(elements_);
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        kEddyKernel, n_, sys->sys_option != 0, true,
        rank_blocks(
            elements_,
            [scale, tensors, full](fem3d_Element* el, fem_ElementBlock& b) {
                pack_eddy(el, scale, b, false, tensors, full);
            },
            true));
}

DistributedEddyPasses::~DistributedEddyPasses() = default;

void DistributedEddyPasses::prepare(int step)
{
    const bool curves = step >= 2;
    if (curves)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const fem3d_EdgeList& edges = *mesh_->edges;
    const double scale = mesh_->scaling_factor;
    EdgeNewtonWalk walk(kEddyCurrentCurve, scale);
    double* coefficient = pass_.data() + kEddyPassHeader;
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        fem3d_Element* el = elements_[e];
        if (curves && el->domain->is_nonlinear())
            coefficient[e] = scale / walk.point(el, edges.solution, edges.solution2).nu;
        else
            coefficient[e] = linear_pass_coefficient(el, scale, tensors_ || solid_tensor(el));
    }
    if (curves)
        walk.print_summary();
}

int DistributedEddyPasses::solve(std::complex<double>* z)
{
    return checked_solution(system_->solve(pass_, load_.empty() ? nullptr : load_.data(), z), n_,
                            z);
}

void DistributedEddyPasses::residual(const std::complex<double>* z, std::complex<double>* r)
{
    std::vector<std::complex<double>> b(static_cast<std::size_t>(n_));
    system_->assemble_vectors(pass_, z, b.data(), r);
    for (int i = 0; i < n_; ++i)
        r[i] -= b[i] + (load_.empty() ? 0.0 : load_[static_cast<std::size_t>(i)]);
}

int DistributedEddyPasses::analyses() const
{
    return system_->analyses();
}

} // namespace voluna::detail
