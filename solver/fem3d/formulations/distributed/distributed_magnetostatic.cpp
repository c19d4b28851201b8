// The distributed magnetostatic solves: the linear and Newton edge vector
// potential and the magnetic scalar potential's passes. A vector-potential
// block holds six edge unknown numbers and the reals: the corners, the six
// edges' factors (matching sign or edge sign), their fixed values, the
// permeability times the length scale, the element's orientation, the four
// facet fluxes of its current densities (A, zero outside conductors that
// carry one), the magnetisation and the impressed field.

#include "formulations/distributed/distributed_solves.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/field_secant.h"
#include "assembly/detail/tetra_stiffness.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_kernel.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kVectorKernel = 3002;

constexpr int kMagnetostatic = 2;
constexpr int kVectorPotentialTables = 1; // the integration kind of the edge assembly

constexpr int kVectorInts = 6;
constexpr int kVectorReals = 12 + 6 + 6 + 1 + 1 + 4 + 3 + 3;
constexpr int kVectorNewtonKernel = 3003;
constexpr std::size_t kNewtonInts = 6 + 6;
constexpr std::size_t kNewtonReals = 12 + 6 + 1 + 4 + 3 + 3;
// A run with anisotropic tetrahedra: every tetrahedron's reals end with its
// reluctivity weights (pack_reluctivity_weights; a linear one's pass
// coefficient then the length scale).
constexpr std::size_t kNewtonTensorReals = kNewtonReals + 9;

constexpr int kScalarPassKernel = 3004;
constexpr std::size_t kScalarPassHeader = 2;
constexpr std::size_t kScalarPassInts = 4;
constexpr std::size_t kScalarPassReals = 12 + 4 + 4 + 6;

// The secant permeability is taken at the tetrahedron's centroid.
constexpr double kCentroid = 0.25;

// The linear edge vector potential. A block holds per tetrahedron six edge
// unknown numbers and the reals: corners, the six edges' factors, their
// fixed values, the permeability coefficient, the orientation, the four
// facet fluxes of its current densities, the magnetisation and the
// impressed field intensity (both times the length scale): f_r K_rc f_c,
// the fixed edges' columns to the right-hand side, the current-density,
// the magnets' and the impressed field's loads.
class VectorPotentialKernel : public fem_BlockKernel {
public:
    // tensor: each tetrahedron ends with its nine reluctivity weights.
    explicit VectorPotentialKernel(bool tensor = false)
        : tensor_(tensor), reals_(kVectorReals + (tensor ? 9 : 0))
    {
        table_.set_integration(kVectorPotentialTables);
    }

    void assemble(const fem_ElementBlock& block, const std::vector<double>&,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kVectorInts, reals_);
        const std::size_t count = block.ints.size() / kVectorInts;
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kVectorInts * e];
            const double* corner = &block.reals[reals_ * e];
            const double* factor = corner + 12;
            const double* known = factor + 6;
            const double coefficient = known[6];
            const double orientation = known[7];
            const double* flux = known + 8;
            const double* magnetisation = flux + 4;
            const double* field = magnetisation + 3;
            fem_Jacobian3 jacobian = element_map(corner);
            if (tensor_)
                weigh_by_tensor(corner + kVectorReals, jacobian);
            const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
            double k[6][6];
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    k[i][j] = n1_tetra_stiffness_entry(f, jacobian.jt_j, i, j);
            scatter(number, factor, known, k, sink);
            // The current density's load through its facet fluxes, a magnet's
            // and an impressed field's.
            const bool magnet = nonzero3(magnetisation), impressed = nonzero3(field);
            for (int i = 0; i < 6; ++i) {
                if (number[i] < 0)
                    continue;
                for (int q = 0; q < 4; ++q)
                    if (flux[q] != 0.0)
                        sink.add_rhs(number[i], table_.face_edge[q][i] * flux[q] * orientation);
                if (magnet)
                    sink.add_rhs(number[i], magnet_load(jacobian, magnetisation, factor[i], i));
                if (impressed)
                    sink.add_rhs(number[i], uniform_curl_load(jacobian, field, i));
            }
        }
    }

private:
    bool tensor_;
    std::size_t reals_;
    fem3d_Basis table_;
};

// The nonlinear edge assembly's passes. A block holds per tetrahedron six
// edge unknown numbers and six edge ids (the block's first element in rank
// 0's list last), and the reals: corners, the six edges' factors, the
// orientation, the four facet fluxes of its current densities, the
// magnetisation and the impressed field intensity. Every pass: f_r K_rc
// f_c with the pass's coefficient, the fixed edges' columns to the
// right-hand side at their current values, the current-density, the
// magnets' and the impressed field's loads;
// a Newton pass adds the term f_r (c2 / V) r_r r_c f_c and the residual
// -f_r r_r with r = K a, a the element's current edge values (V the
// volume in mesh units). Every pass emits the same entries.
class VectorNewtonKernel : public fem_BlockKernel {
public:
    VectorNewtonKernel() { table_.set_integration(kVectorPotentialTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const NewtonPass p = read_newton_pass(pass);
        const std::size_t whole = block.ints.empty() ? 0 : (block.ints.size() - 1) / kNewtonInts;
        const bool tensors = whole > 0 && block.reals.size() == whole * kNewtonTensorReals;
        const std::size_t reals = tensors ? kNewtonTensorReals : kNewtonReals;
        const auto [count, first] = indexed_block(block, kNewtonInts, reals, p.n_elements);
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[kNewtonInts * e], r, p, first + static_cast<int>(e), sink,
                        tensors ? r + kNewtonReals : nullptr);
        }
    }

private:
    void add_element(const int* number, const double* corner, const NewtonPass& p, int global,
                     fem_TripletSink& sink, const double* weights) const
    {
        const int* id = number + 6;
        const double* factor = corner + 12;
        const double orientation = factor[6];
        const double* flux = factor + 7;
        const double* magnetisation = flux + 4;
        const double* field = magnetisation + 3;
        double a[6];
        for (int k = 0; k < 6; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            a[k] = p.values[id[k]];
        }
        const double coefficient = p.coefficient[global];
        if (!(coefficient > 0.0) || !std::isfinite(coefficient))
            bad_block("tetrahedron " + std::to_string(global) + ": coefficient " +
                      std::to_string(coefficient));
        fem_Jacobian3 jacobian = element_map(corner);
        if (weights)
            weigh_by_tensor(weights, jacobian);
        const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
        double k[6][6];
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                k[i][j] = n1_tetra_stiffness_entry(f, jacobian.jt_j, i, j);
        double r[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double w = 0.0;
        if (p.newton) {
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    r[i] += k[i][j] * a[j];
            w = p.c2[global] / (std::fabs(jacobian.det) / 6.0);
        }
        const int n = sink.order();
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            if (row >= n)
                bad_block("unknown " + std::to_string(row) + " of " + std::to_string(n));
            for (int j = 0; j < 6; ++j) {
                if (number[j] < 0)
                    sink.add_rhs(row, -factor[i] * k[i][j] * factor[j] * a[j]);
                else if (number[j] < n)
                    sink.add(row, number[j], factor[i] * (k[i][j] + w * r[i] * r[j]) * factor[j]);
            }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
            for (int q = 0; q < 4; ++q)
                if (flux[q] != 0.0)
                    sink.add_rhs(row, table_.face_edge[q][i] * flux[q] * orientation);
            if (nonzero3(magnetisation))
                sink.add_rhs(row, magnet_load(jacobian, magnetisation, factor[i], i));
            if (nonzero3(field))
                sink.add_rhs(row, uniform_curl_load(jacobian, field, i));
        }
    }

    fem3d_Basis table_;
};

// The magnetic scalar potential's passes. A block holds per tetrahedron
// four point unknown numbers (the block's first element in rank 0's list
// last) and the reals: corners, the points' matching factors, their fixed
// values and the six edges' impressed sources. The pass values are [later
// pass (1) or the first (0), tetrahedra] and every tetrahedron's
// coefficient. Every pass: f_r K_rc f_c with the pass's coefficient, the
// fixed points' columns to the right-hand side at their values in the
// first pass (at 0 later, as the nodal walk's increments), and the load -C s
// of the impressed sources s through the nodal-edge coupling C.
class MagneticScalarKernel : public fem_BlockKernel {
public:
    MagneticScalarKernel() { table_.set_integration(kElectrostatic); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() < kScalarPassHeader)
            bad_block(std::to_string(pass.size()) + " pass values: no header");
        const bool later = pass[0] != 0.0;
        const auto n_elements = static_cast<long long>(pass[1]);
        if (n_elements < 0 ||
            pass.size() != kScalarPassHeader + static_cast<std::size_t>(n_elements))
            bad_block(std::to_string(pass.size()) + " pass values do not fit " +
                      std::to_string(n_elements) + " tetrahedra");
        const auto [count, first] =
            indexed_block(block, kScalarPassInts, kScalarPassReals, n_elements);
        const double* coefficients = pass.data() + kScalarPassHeader + first;
        const double none[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kScalarPassInts * e];
            const double* corner = &block.reals[kScalarPassReals * e];
            const double* factor = corner + 12;
            const double* known = factor + 4;
            const double* source = known + 4;
            const double coefficient = coefficients[e];
            if (!(coefficient > 0.0) || !std::isfinite(coefficient))
                bad_block("tetrahedron " + std::to_string(first + e) + ": coefficient " +
                          std::to_string(coefficient));
            double k[4][4];
            const fem_Jacobian3 jacobian = nodal_stiffness(corner, coefficient, k);
            const double f = coefficient * std::fabs(jacobian.det);
            scatter(number, factor, later ? none : known, k, sink);
            if (std::all_of(source, source + 6, [](double v) { return v == 0.0; }))
                continue;
            for (int r = 0; r < 4; ++r) {
                if (number[r] < 0)
                    continue;
                double load = 0.0;
                for (int j = 0; j < 6; ++j)
                    load += source[j] *
                            p1_n1_tetra_coupling_entry(f, table_.grad_edge[r][j], jacobian.ji_jit);
                sink.add_rhs(number[r], -load);
            }
        }
    }

private:
    fem3d_Basis table_;
};

const VectorPotentialKernel vector_kernel;
const VectorPotentialKernel tensor_vector_kernel(true);
const VectorNewtonKernel newton_kernel;
const MagneticScalarKernel magnetic_scalar_kernel;

const bool magnetostatic_kernels_registered =
    (fem_DistributedSystem::register_kernel(kVectorKernel, &vector_kernel),
     fem_DistributedSystem::register_kernel(kTensorVectorKernel, &tensor_vector_kernel),
     fem_DistributedSystem::register_kernel(kVectorNewtonKernel, &newton_kernel),
     fem_DistributedSystem::register_kernel(kScalarPassKernel, &magnetic_scalar_kernel), true);

// A linear isotropic permeability that is an expression in T, positive
// at the element's temperature: each pass takes the element's value from
// rank 0.
bool permeability_in_t(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    if (!d || !d->material || d->n_mid_edge_dof != 0 || d->n_facet_dof != 0 || d->is_nonlinear())
        return false;
    const fem_Material* m = d->material;
    if (m->is_anisotropic() || !m->is_expr() || !m->is_expr_mu())
        return false;
    const double mu = fem3d_elementary_matrix::permeability(el);
    return mu > 0.0 && std::isfinite(mu);
}

// A saturable tetrahedron of an anisotropic material whose permeability
// tensor is its number's: its element matrix weighs the first pass by that
// tensor, the later ones by the secant number, as the isotropic passes.
bool saturable_number_tensor(const fem3d_Element* el)
{
    if (!tensor_tetrahedron(el) || !el->domain->is_nonlinear())
        return false;
    fem_Material* m = el->domain->material;
    if (m->is_expr() && m->is_expr_mu())
        return false;
    const double mu = m->get_material(kPermeability);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m->get_material(kPermeability, i, j) != (i == j ? mu : 0.0))
                return false;
    return mu > 0.0 && std::isfinite(mu);
}

// The magnetic scalar potential's: its loads are the edges' sources.
bool magnetic_scalar_element(const fem3d_Element* el)
{
    const bool shaped = plain_tetrahedron(el, kPermeability) ||
                        (el->kind == 0 && el->n_vertices == 4 &&
                         (permeability_in_t(el) || saturable_number_tensor(el)));
    if (!shaped || el->n_edges != 6 || !el->tetra)
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s))
            return false;
    return true;
}

// Edges and facets without links, a domain without a circuit unknown
// whose only sources are magnets, impressed field intensities and flux
// densities, and current densities in a conductor.
bool vector_element(const fem3d_Element* el, bool tensors)
{
    if (!(plain_tetrahedron(el, kPermeability) || (tensors && tensor_tetrahedron(el))) ||
        el->n_edges != 6 || el->n_facets != 4 || el->bem_adjacent != 0)
        return false;
    const fem3d_Domain* d = el->domain;
    if (d->marker >= 0)
        return false;
    // A coil's "Current" or "Voltage" source loads through its source field
    // on the edges (rank 0's load), not through the tetrahedron.
    for (const fem_Source* s : d->sources)
        if (s && s->type() != kPermanentMagnet && s->type() != kFieldIntensity &&
            s->type() != kFluxDensity && s->type() != kCurrentDrive && s->type() != kVoltageDrive &&
            (s->type() != kCurrentDensity || !d->is_conductor()))
            return false;
    return unlinked(el);
}

void pack_vector(fem3d_Element* el, const double* values, double scale, fem_ElementBlock& b)
{
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    pack_edge_values(el, values, b.reals);
    b.reals.push_back(el->domain->material->get_material(kPermeability) * scale);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    pack_magnetisation(el, scale, b.reals);
    pack_impressed_field(el, scale, b.reals);
}

void pack_newton(fem3d_Element* el, double scale, fem_ElementBlock& b, bool tensors)
{
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->id);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    pack_magnetisation(el, scale, b.reals);
    pack_impressed_field(el, scale, b.reals);
    if (tensors)
        pack_reluctivity_weights(el, b.reals);
}

// The vector potential's conditions; tensors: anisotropic permeabilities
// too (the linear solve's kernel).
bool vector_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                        bool constrained, bool tensors)
{
    if (!direct_mumps(sys, mesh, kMagnetostatic) || constrained || sys.voltage_sources ||
        sys.bem_method != 0 || panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0)
        return false;
    // A coil's source field on the edges loads from rank 0 (coil_source_rhs).
    const fem3d_EdgeList& edges = *mesh.edges;
    if (holds_nonzero(edges.source2, edges.count) || holds_nonzero(edges.value1, edges.count))
        return false;
    if (holds_solids(mesh))
        return elements_distribute(
            mesh, dofs, [](const fem3d_Element* el) { return solid_vector_element(el, true); });
    return elements_distribute(
        mesh, dofs, [tensors](const fem3d_Element* el) { return vector_element(el, tensors); });
}

} // namespace

bool distributes_vector_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs, bool constrained)
{
    return vector_distributes(sys, mesh, dofs, constrained, true);
}

namespace {

bool any_tensor_tetrahedron(const Fem3d_Mesh& mesh)
{
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (!el->excluded && tensor_tetrahedron(el))
            return true;
    return false;
}

// The linear vector potential's packing of a tetrahedron; with tensors
// (some tetrahedron anisotropic) its coefficient the length scale and its
// reluctivity weights as the element matrix's metric takes them (an
// isotropic tetrahedron's 1 / mu on the diagonal).
Packer vector_potential_packer(const Fem3d_Mesh& mesh, bool tensor)
{
    const double* values = mesh.edges->solution;
    const double scale = mesh.scaling_factor;
    return [values, scale, tensor](fem3d_Element* el, fem_ElementBlock& b) {
        const std::size_t coefficient =
            b.reals.size() + 24; // after the corners, signs and fixed values
        pack_vector(el, values, scale, b);
        if (!tensor)
            return;
        const bool anisotropic = tensor_tetrahedron(el);
        const double mu = el->domain->material->get_material(kPermeability);
        b.reals[coefficient] = scale;
        double r[3][3] = {};
        if (anisotropic)
            fem3d_elementary_matrix::reciprocal_tensor(el, kPermeability, r);
        else
            for (int k = 0; k < 3; ++k)
                r[k][k] = mu != 0.0 ? 1.0 / mu : 0.0;
        for (int i = 0; i < 3; ++i)
            b.reals.insert(b.reals.end(), r[i], r[i] + 3);
    };
}

// The solid vector kernel's packing of an element.
Packer solid_vector_packer(const Fem3d_Mesh& mesh)
{
    const double* values = mesh.edges->solution;
    const double scale = mesh.scaling_factor;
    return [values, scale](fem3d_Element* el, fem_ElementBlock& b) {
        pack_solid_vector(el, values, scale, b);
    };
}

} // namespace

int solve_vector_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                       double* x)
{
    std::vector<double> load;
    coil_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load, nullptr);
    if (holds_solids(*mesh)) {
        add_domain_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load);
        add_magnet_rhs(mesh, dofs.num_dofs, load);
        return solve_spread(kSolidVectorKernel, sys, mesh, dofs.num_dofs,
                            solid_vector_packer(*mesh), x, load.empty() ? nullptr : load.data(),
                            kSolidNote);
    }
    const double* extra = load.empty() ? nullptr : load.data();
    const bool tensor = any_tensor_tetrahedron(*mesh);
    return solve_spread(tensor ? kTensorVectorKernel : kVectorKernel, sys, mesh, dofs.num_dofs,
                        vector_potential_packer(*mesh, tensor), x, extra);
}

DistributedVectorPotential::DistributedVectorPotential(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                       const fem3d_DofList& dofs)
    : n_(dofs.num_dofs)
{
    const bool solids = holds_solids(*mesh);
    const bool tensor = !solids && any_tensor_tetrahedron(*mesh);
    const int kernel = solids ? kSolidVectorKernel : tensor ? kTensorVectorKernel : kVectorKernel;
    system_ =
        spread_system(kernel, n_, sys->sys_option != 0, kept_shapes(mesh),
                      solids ? solid_vector_packer(*mesh) : vector_potential_packer(*mesh, tensor),
                      false, solids ? kSolidNote : "tetrahedra");
}

DistributedVectorPotential::~DistributedVectorPotential() = default;

int DistributedVectorPotential::factorise()
{
    std::vector<double> x(static_cast<std::size_t>(n_));
    return checked_solution(system_->solve_once({}, nullptr, x.data()), n_, x.data());
}

int DistributedVectorPotential::substitute(const double* rhs, double* x)
{
    return checked_solution(system_->substitute(rhs, x), n_, x);
}

bool distributes_vector_potential_newton(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                         const fem3d_DofList& dofs)
{
    const bool circuits = mesh.circuit_list && mesh.circuit_list->count > 0;
    // Linear anisotropic tetrahedra take their tensors; among prisms and
    // hexahedra (the solid kernel's) only tetrahedra may saturate.
    if (holds_solids(mesh))
        return !circuits && vector_distributes(sys, mesh, dofs, false, true) &&
               kept_elements(mesh, [](const fem3d_Element* el) {
                   return el->kind == 0 || !el->domain->is_nonlinear();
               }) >= 0;
    return !circuits && saturable_tensors_isotropic(mesh) &&
           vector_distributes(sys, mesh, dofs, false, true);
}

DistributedNewtonPasses::DistributedNewtonPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                 const fem3d_DofList& dofs)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs), elements_(kept_shapes(mesh))
{
    const double scale = mesh->scaling_factor;
    coil_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load_, nullptr);
    if (holds_solids(*mesh)) {
        // The solid kernel's Newton layout; rank 0 forms the domains' loads
        // and the magnets'.
        add_domain_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load_);
        add_magnet_rhs(mesh, n_, load_);
        system_ = spread_system(
            kSolidVectorKernel, n_, sys->sys_option != 0, elements_,
            [](fem3d_Element* el, fem_ElementBlock& b) { pack_solid_newton(el, b); }, true,
            kSolidNote);
        return;
    }
    tensors_ = std::any_of(elements_.begin(), elements_.end(), tensor_tetrahedron);
    const bool tensors = tensors_;
    system_ = spread_system(
        kVectorNewtonKernel, n_, sys->sys_option != 0, elements_,
        [scale, tensors](fem3d_Element* el, fem_ElementBlock& b) {
            pack_newton(el, scale, b, tensors);
        },
        true);
}

DistributedNewtonPasses::~DistributedNewtonPasses() = default;

void DistributedNewtonPasses::prepare(int step, int nl_type)
{
    const bool curves = step >= 2;
    const bool newton = curves && nl_type == 0;
    if (curves)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const fem3d_EdgeList& edges = *mesh_->edges;
    const std::size_t count = elements_.size();
    pass_.assign(kNewtonHeader + (newton ? 2 : 1) * count + static_cast<std::size_t>(edges.count),
                 0.0);
    pass_[0] = newton ? 1.0 : 0.0;
    pass_[1] = edges.count;
    pass_[2] = static_cast<double>(count);
    double* coefficient = pass_.data() + kNewtonHeader;
    double* c2 = newton ? coefficient + count : nullptr;
    const double scale = mesh_->scaling_factor;
    newton_coefficients(
        elements_, edges.solution, scale, curves,
        [&](std::size_t e) {
            return linear_pass_coefficient(elements_[e], scale,
                                           tensors_ || solid_tensor(elements_[e]));
        },
        coefficient, c2);
    if (edges.solution)
        std::copy(edges.solution, edges.solution + edges.count,
                  coefficient + (newton ? 2 : 1) * count);
}

int DistributedNewtonPasses::solve(double* x, double* rhs)
{
    return checked_solution(system_->solve(pass_, load_.empty() ? nullptr : load_.data(), x, rhs),
                            n_, x);
}

double DistributedNewtonPasses::residual(const double* x, double* rhs)
{
    std::vector<double> b(static_cast<std::size_t>(n_)), ax(x ? static_cast<std::size_t>(n_) : 0);
    system_->assemble_vectors(pass_, x, b.data(), x ? ax.data() : nullptr);
    for (std::size_t i = 0; i < load_.size() && i < b.size(); ++i)
        b[i] += load_[i];
    if (rhs)
        std::copy(b.begin(), b.end(), rhs);
    double s = 0.0;
    for (std::size_t i = 0; x && i < b.size(); ++i)
        s += (ax[i] - b[i]) * (ax[i] - b[i]);
    return std::sqrt(s);
}

int DistributedNewtonPasses::analyses() const
{
    return system_->analyses();
}

namespace {

// The magnetic scalar potential's element of a mesh that holds prisms,
// hexahedra or linear anisotropic permeabilities: the solid kernel's
// layout of a plain permeability (one in T, or a tensor), linear unless a
// tetrahedron's (of a number or a number's tensor), its loads the edges'
// sources (rank 0's).
bool solid_magnetic_scalar_element(const fem3d_Element* el)
{
    const bool weighed =
        (nodal_solid(el) || (el->kind == 0 && el->n_vertices == 4)) &&
        (permeability_in_t(el) || solid_tensor(el) || saturable_number_tensor(el)) &&
        solid_facets_formed(el, false);
    if (!(solid_layout(el, kPermeability) || weighed) ||
        (el->domain->is_nonlinear() && (el->kind != 0 || !el->tetra)))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s))
            return false;
    return true;
}

// Whether the scalar potential takes the solid kernel: prisms or
// hexahedra, or a tensor's weights, which the tetrahedra's kernel lacks.
bool solid_scalar_passes(const Fem3d_Mesh& mesh)
{
    if (holds_solids(mesh))
        return true;
    for (const fem3d_Element* el = mesh.elements ? mesh.elements->head : nullptr; el; el = el->next)
        if (!el->excluded && solid_tensor(el))
            return true;
    return false;
}

} // namespace

bool distributes_magnetic_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                           const fem3d_DofList& dofs)
{
    if (!direct_mumps(sys, mesh, kMagnetostatic) || sys.bem_method != 0 ||
        panels_load(mesh, true) || !mesh.edges)
        return false;
    if (solid_scalar_passes(mesh))
        return elements_distribute(mesh, dofs, solid_magnetic_scalar_element);
    return elements_distribute(mesh, dofs, magnetic_scalar_element);
}

DistributedScalarPasses::DistributedScalarPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                 const fem3d_DofList& dofs)
    : sys_(sys), mesh_(mesh), dofs_(&dofs), n_(dofs.num_dofs), elements_(kept_shapes(mesh)),
      solids_(solid_scalar_passes(*mesh))
{
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    if (solids_) {
        // The linear elements' impressed load once; the saturable
        // tetrahedra's at each pass's permeabilities.
        std::vector<fem3d_Element*> linear;
        for (std::size_t e = 0; e < elements_.size(); ++e) {
            if (elements_[e]->domain->is_nonlinear()) {
                saturable_.push_back(e);
                continue;
            }
            linear.push_back(elements_[e]);
        }
        rhs_pass(sys, mesh, dofs, sys->formulation, load_, nullptr,
                 [&linear](fem3d_matrix_equation& e) { e.nodal_impressed_source_rhs(&linear); });
        const double scale = mesh->scaling_factor;
        // Each pass sends the coefficients in place of the packed 0; an
        // anisotropic element packs its tensor's diagonal (or whole tensor).
        system_ = spread_system(
            kSolidScalarPassKernel, n_, true, elements_,
            [values, scale](fem3d_Element* el, fem_ElementBlock& b) {
                if (!solid_tensor(el)) {
                    pack_solid(el, values, 0.0, 0.0, 0.0, b, scale, false);
                    return;
                }
                const bool full = full_tensor_element(el, kPermeability);
                std::vector<double> tensor;
                pack_tensor(el, kPermeability, full, 0.0, tensor);
                pack_solid(el, values, 0.0, 0.0, 0.0, b, scale, false, tensor.data(), nullptr,
                           full);
            },
            true, holds_solids(*mesh) ? kSolidNote : "tetrahedra");
        return;
    }
    const double* sources = mesh->edges->source;
    // The nodal walk's matrix is symmetric whatever the system's option.
    system_ = spread_system(
        kScalarPassKernel, n_, true, elements_,
        [values, sources](fem3d_Element* el, fem_ElementBlock& b) {
            pack_points(el, values, b);
            for (int k = 0; k < 6; ++k)
                b.reals.push_back(sources ? sources[el->edges[k]->id] : 0.0);
        },
        true);
}

DistributedScalarPasses::~DistributedScalarPasses() = default;

int DistributedScalarPasses::solve(int step, double* x)
{
    const bool later = step >= 2;
    if (later)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    std::vector<double> pass(kScalarPassHeader + elements_.size());
    pass[0] = later ? 1.0 : 0.0;
    pass[1] = static_cast<double>(elements_.size());
    const double scale = mesh_->scaling_factor;
    const fem3d_PointList& points = *mesh_->points;
    const fem3d_EdgeList& edges = *mesh_->edges;
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        const fem3d_Element* el = elements_[e];
        double mu = fem3d_elementary_matrix::permeability(el);
        if (later && el->domain->is_nonlinear())
            mu = field_secant(el, points.solution, edges.value0, edges.solution, scale, kCentroid,
                              kCentroid, kCentroid)
                     .mu;
        // A tensor's weights carry its permeability, the coefficient the
        // length scale (as the element matrix's).
        pass[kScalarPassHeader + e] = solid_tensor(el) ? scale : mu * scale;
    }
    if (!solids_)
        return checked_solution(system_->solve(pass, nullptr, x), n_, x);
    // The saturable tetrahedra's load at the pass's permeabilities (the
    // first pass's their materials', as rank 0's assembly takes them).
    std::vector<fem3d_Element*> saturable;
    std::vector<double> coefficients;
    for (const std::size_t e : saturable_) {
        saturable.push_back(elements_[e]);
        coefficients.push_back(later ? pass[kScalarPassHeader + e] / scale : 0.0);
    }
    std::vector<double> load;
    rhs_pass(sys_, mesh_, *dofs_, sys_->formulation, load, nullptr, [&](fem3d_matrix_equation& eq) {
        eq.nodal_impressed_source_rhs(&saturable, coefficients.data());
    });
    for (std::size_t i = 0; i < load.size() && i < load_.size(); ++i)
        load[i] += load_[i];
    return checked_solution(system_->solve(pass, load.data(), x), n_, x);
}

int DistributedScalarPasses::analyses() const
{
    return system_->analyses();
}

} // namespace voluna::detail
