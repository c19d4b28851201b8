// The distributed transient magnetics: the linear e-oriented steps and the
// Newton passes of the nonlinear ones, rank 0's checks and packing and the
// kernels every rank runs.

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
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_DistributedSystem.h"
#include "fem_Source.h"

#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_kernel.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kTransient = 4;

constexpr std::size_t kStepInts = 6 + 4 + 1;
constexpr std::size_t kStepReals = 12 + 6 + 6 + 3 + 3;
constexpr std::size_t kStepPass = 4;
// A voltage-driven winding's tetrahedron: its row, then the field rows'
// coupling, the row's flux coupling and the resistance share.
constexpr std::size_t kStepWindingInts = kStepInts + 1;
constexpr std::size_t kStepWindingReals = kStepReals + 6 + 6 + 1;

constexpr int kStepNewtonKernel = 3007;
constexpr std::size_t kStepNewtonInts = 6 + 6 + 4 + 1;
constexpr std::size_t kStepNewtonReals = 12 + 6 + 2 + 3;
constexpr std::size_t kStepNewtonWindingInts = kStepNewtonInts + 1;
constexpr std::size_t kStepNewtonWindingReals = kStepNewtonReals + 6 + 6 + 1;

// The first of the step kernels' layouts (plain, with tensor weights,
// with a winding's entries, with both) that whole(windings, weights) takes,
// weights each tetrahedron's count of them; none: the plain one, whose
// check then fails.
template <class Whole> std::pair<bool, std::size_t> first_layout(Whole whole)
{
    for (const bool windings : {false, true})
        for (const std::size_t weights : kWeightLayouts)
            if (whole(windings, weights))
                return {windings, weights};
    return {false, 0};
}

// Whether a block closed by its first element's index holds whole
// tetrahedra of ints and reals each.
bool whole_indexed(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    if (block.ints.empty() || (block.ints.size() - 1) % ints != 0)
        return false;
    return block.reals.size() == (block.ints.size() - 1) / ints * reals;
}

// The linear transient steps. A block holds per tetrahedron six edge
// unknown numbers, four scalar-potential unknown numbers (-1 outside the
// conductors) and a mask of the points whose static diagonal this
// tetrahedron carries (each unknown's first tetrahedron in mesh order), and
// the reals: corners, the six edges' factors, their fixed values, the
// element matrix's permeability coefficient, its conductivity coefficient
// (0 outside the conductors), 1 for an eddy-current domain's edge mass and
// the domain's magnetisation times the length scale (A). The pass values
// (alpha, beta, gamma, delta): alpha K + beta M, the fixed edges' columns of
// K and the magnets' load M . curl w_i (on the edge's row with its factor,
// as the edge assembly loads it) times gamma to the right-hand side, delta
// on the masked diagonals. M's fixed columns load nothing, as the steps
// leave the assembly's second right-hand side out. Every pass emits the
// same entries. A system with voltage-driven windings packs each
// tetrahedron's winding row (-1: none) and thirteen reals more (the
// entries of fem3d_matrix_equation::voltage_coil_entries): alpha times the
// field rows' coupling and the resistance share, beta times the row's flux
// coupling.
class TransientStepKernel : public fem_BlockKernel {
public:
    TransientStepKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() != kStepPass)
            bad_block(std::to_string(pass.size()) + " pass values of the transient steps");
        // The layouts: plain, with tensor weights, with a winding's entries
        // after them; the first whole one (none: the plain one's failure).
        const auto [windings, weights] = first_layout([&](bool w, std::size_t t) {
            return whole_tetrahedra(block, w ? kStepWindingInts : kStepInts, step_reals(w, t));
        });
        const std::size_t ints = windings ? kStepWindingInts : kStepInts;
        const std::size_t reals = step_reals(windings, weights);
        check_block(block, ints, reals);
        const std::size_t count = block.ints.size() / ints;
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[ints * e], r, pass.data(), sink,
                        weights_at(r + kStepReals, weights));
            if (windings)
                add_step_winding(&block.ints[ints * e], block.ints[ints * e + kStepInts],
                                 r + kStepReals + weights, pass[0], pass[1], sink);
        }
    }

private:
    static std::size_t step_reals(bool windings, std::size_t weights)
    {
        return kStepReals + weights + (windings ? kStepWindingReals - kStepReals : 0);
    }

    void add_element(const int* number, const double* corner, const double* pass,
                     fem_TripletSink& sink, Weights weights) const
    {
        const double alpha = pass[0], beta = pass[1], gamma = pass[2], delta = pass[3];
        const int* node = number + 6;
        const int mask = number[10];
        const double* factor = corner + 12;
        const double* known = factor + 6;
        const double* magnetisation = known + 9;
        EOrientedBlocks b;
        e_oriented_blocks(corner, known[6], known[7], known[8] != 0.0, table_, b, weights.values,
                          weights.full);
        const bool magnet = gamma != 0.0 && nonzero3(magnetisation);
        const auto& k = b.k;
        const auto& m = b.m;
        const auto& c = b.c;
        const auto& s = b.s;
        const bool conducting = b.conducting;
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            for (int j = 0; j < 6; ++j) {
                const double a = factor[i] * factor[j];
                if (number[j] >= 0)
                    sink.add(row, checked(number[j]), a * (alpha * k[i][j] + beta * m[i][j]));
                else if (gamma != 0.0)
                    sink.add_rhs(row, -gamma * a * k[i][j] * known[j]);
            }
            for (int q = 0; q < 4 && conducting; ++q)
                if (node[q] >= 0)
                    sink.add(row, checked(node[q]), beta * factor[i] * c[q][i]);
            if (magnet)
                sink.add_rhs(row, gamma * magnet_load(b.jacobian, magnetisation, factor[i], i));
        }
        for (int q = 0; q < 4 && conducting; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            for (int i = 0; i < 6; ++i)
                if (number[i] >= 0)
                    sink.add(row, number[i], beta * factor[i] * c[q][i]);
            for (int p = 0; p < 4; ++p)
                if (node[p] >= 0)
                    sink.add(row, node[p], beta * s[q][p]);
            if (mask & (1 << q))
                sink.add(row, row, delta);
        }
    }

    fem3d_Basis table_;
};

// The nonlinear transient steps: the Newton kernel's tangent joined by the
// transient kernel's conductor blocks. A block holds per tetrahedron six
// edge unknown numbers, six edge ids, four scalar-potential unknown numbers
// (-1 outside the conductors) and the mask of the static diagonals (as the
// transient kernel's), the block's first element in rank 0's list last, and
// the reals: corners, the six edges' factors, the conductivity coefficient
// (0 outside the conductors), 1 for an eddy-current domain's edge mass and
// the magnetisation times the length scale. Every pass: alpha times the
// tangent of the nonlinear edge assembly (f_r K_rc f_c with the pass's
// coefficient and, in a Newton pass, f_r (c2 / V) r_r r_c f_c, r = K a)
// plus beta M (the edge mass, edge-node coupling and nodal stiffness) and
// delta on the masked diagonals; on the right-hand side, unscaled as the
// steps add the tangent's, the fixed edges' columns of K at their current
// values, the magnets' load and in a Newton pass -f_r r_r, and -beta M x
// when the pass holds x. Every pass emits the same entries.
class StepNewtonKernel : public fem_BlockKernel {
public:
    StepNewtonKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const StepNewtonPass p = read_step_newton_pass(pass, sink.order());
        const long long bound =
            p.alpha != 0.0 ? p.n_elements : std::numeric_limits<long long>::max();
        // A winding's tetrahedra carry its row and entries (the transient
        // kernel's layout of them); a run with anisotropic tetrahedra every
        // tetrahedron's tensor weights before them. The first whole layout
        // (none: the plain one's failure).
        const auto [windings, weights] = first_layout([&](bool w, std::size_t t) {
            return whole_indexed(block, w ? kStepNewtonWindingInts : kStepNewtonInts,
                                 reals_of(w, t));
        });
        const std::size_t ints = windings ? kStepNewtonWindingInts : kStepNewtonInts;
        const std::size_t reals = reals_of(windings, weights);
        const auto [count, first] = indexed_block(block, ints, reals, bound);
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[ints * e], r, p, first + static_cast<int>(e), sink,
                        weights_at(r + kStepNewtonReals, weights));
            if (windings)
                add_newton_step_winding(&block.ints[ints * e],
                                        block.ints[ints * e + kStepNewtonInts],
                                        r + kStepNewtonReals + weights, p, sink);
        }
    }

private:
    static std::size_t reals_of(bool windings, std::size_t weights)
    {
        return kStepNewtonReals + weights +
               (windings ? kStepNewtonWindingReals - kStepNewtonReals : 0);
    }

    void add_element(const int* number, const double* corner, const StepNewtonPass& p, int global,
                     fem_TripletSink& sink, Weights weights) const
    {
        const int* id = number + 6;
        const int* node = number + 12;
        const int mask = number[16];
        const double* factor = corner + 12;
        const double* magnetisation = factor + 8;
        const bool tangent = p.alpha != 0.0;
        EOrientedBlocks b;
        e_oriented_blocks(corner, tangent ? p.coefficient[global] : 1.0, factor[6],
                          factor[7] != 0.0, table_, b, weights.values, weights.full);
        double a[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, r[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 6 && tangent; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            a[k] = p.values[id[k]];
        }
        double w = 0.0;
        if (p.newton) {
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    r[i] += b.k[i][j] * a[j];
            w = p.c2[global] / (std::fabs(b.jacobian.det) / 6.0);
            if (!std::isfinite(w))
                bad_block("tetrahedron " + std::to_string(global) + ": Newton coefficient " +
                          std::to_string(p.c2[global]));
        }
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        const auto x = [&p](int column) { return p.n_x ? p.x[column] : 0.0; };
        const bool magnet = tangent && nonzero3(magnetisation);
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            double mx = 0.0;
            for (int j = 0; j < 6; ++j) {
                const double f = factor[i] * factor[j];
                if (number[j] >= 0) {
                    const int column = checked(number[j]);
                    sink.add(row, column,
                             f * (p.alpha * (b.k[i][j] + w * r[i] * r[j]) + p.beta * b.m[i][j]));
                    mx += f * b.m[i][j] * x(column);
                } else if (tangent) {
                    sink.add_rhs(row, -f * b.k[i][j] * a[j]);
                }
            }
            for (int q = 0; q < 4 && b.conducting; ++q)
                if (node[q] >= 0) {
                    const int column = checked(node[q]);
                    sink.add(row, column, p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(column);
                }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
            if (magnet)
                sink.add_rhs(row, magnet_load(b.jacobian, magnetisation, factor[i], i));
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
        for (int q = 0; q < 4 && b.conducting; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            double mx = 0.0;
            for (int i = 0; i < 6; ++i)
                if (number[i] >= 0) {
                    sink.add(row, number[i], p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(number[i]);
                }
            for (int t = 0; t < 4; ++t)
                if (node[t] >= 0) {
                    const int column = checked(node[t]);
                    sink.add(row, column, p.beta * b.s[q][t]);
                    mx += b.s[q][t] * x(column);
                }
            if (mask & (1 << q))
                sink.add(row, row, p.delta);
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
    }

    fem3d_Basis table_;
};

const TransientStepKernel transient_kernel;

const StepNewtonKernel step_newton_kernel;

const bool transient_kernels_registered =
    (fem_DistributedSystem::register_kernel(kTransientKernel, &transient_kernel),
     fem_DistributedSystem::register_kernel(kStepNewtonKernel, &step_newton_kernel), true);

// A tetrahedron of the transient steps, linear unless saturable: whose
// sources the step updates load (a coil's current through its edge
// distribution among them), or magnets, whose load the kernel adds to the
// fixed values' lift (the assembly's own right-hand side).
bool transient_element(const fem3d_Element* el, bool saturable, bool tensors)
{
    // A winding's circuit row joins the steps' blocks.
    if (!e_oriented_element(el, saturable, true, tensors))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (s && s->type() != kFieldIntensity && s->type() != kFluxDensity &&
            s->type() != kCurrentDensity && s->type() != kPermanentMagnet &&
            s->type() != kCurrentDrive && s->type() != kVoltageDrive)
            return false;
    return true;
}

// Whether every circuit row is a voltage-driven winding's of one sub-group
// (or of its conductor group) whose domains take the row as their own, the
// entries fem3d_matrix_equation::voltage_coil_entries forms: no current
// source of parallel sub-groups and no voltage source of several.
bool single_windings(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh)
{
    std::vector<int> groups;
    if (const fem3d_SourceList* list = sys.source_list)
        for (int i = 0; i < list->count && i < static_cast<int>(list->sources.size()); ++i) {
            const fem_Source* s = list->sources[static_cast<std::size_t>(i)];
            if (s == nullptr)
                continue;
            const int n = s->sub_group_count;
            if (s->type() == kCurrentDrive && s->connection_type() == 1 && n != 1)
                return false;
            if (s->type() != kVoltageDrive)
                continue;
            if (n > 1)
                return false;
            groups.push_back(n == 1 ? s->sub_group_id(0) : s->group_id());
        }
    if (mesh.circuit_list)
        for (const fem_CircuitNode* c = mesh.circuit_list->head; c; c = c->next)
            if (std::find(groups.begin(), groups.end(), c->group) == groups.end())
                return false;
    return true;
}

// The first and end scalar-potential unknowns of the numbering.
std::pair<int, int> scalar_range(const fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    return {n - dofs.num_circuit - dofs.num_scalar, n - dofs.num_circuit};
}

// Per kept tetrahedron the mask of its points whose scalar unknown it is
// the first to hold; false when a conductor's point has an unknown outside
// the scalar range or some scalar unknown is in no conductor.
bool scalar_owners(const Fem3d_Mesh& mesh, const fem3d_DofList& dofs, std::vector<int>* masks)
{
    const auto [first, end] = scalar_range(dofs);
    std::vector<char> held(static_cast<std::size_t>(std::max(end - first, 0)), 0);
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        int mask = 0;
        if (el->domain->is_conductor())
            for (int q = 0; q < el->n_vertices; ++q) {
                const int d = el->vertices[q]->dof_no[0];
                if (d < 0)
                    continue;
                if (d < first || d >= end)
                    return false;
                if (!held[static_cast<std::size_t>(d - first)]) {
                    held[static_cast<std::size_t>(d - first)] = 1;
                    mask |= 1 << q;
                }
            }
        if (masks)
            masks->push_back(mask);
    }
    return std::all_of(held.begin(), held.end(), [](char h) { return h != 0; });
}

// The kept tetrahedra of the transient steps in mesh order, the masks of
// their static diagonals and the element matrix's own permeability and
// conductivity coefficients (the latter 0 outside the conductors), the
// shapes stored as the element matrix stores them.
struct TransientTetrahedra {
    std::vector<fem3d_Element*> elements;
    std::vector<int> masks;
    std::vector<double> coefficients; // (mu, sigma) times the length scale, per tetrahedron
};

TransientTetrahedra transient_tetrahedra(Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                         double** workspace)
{
    TransientTetrahedra t;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded)
            t.elements.push_back(el);
    scalar_owners(*mesh, dofs, &t.masks);
    const double scale = mesh->scaling_factor;
    t.coefficients.assign(2 * t.elements.size(), 0.0);
    for (std::size_t e = 0; e < t.elements.size(); ++e) {
        fem3d_Element* el = t.elements[e];
        t.coefficients[2 * e] =
            fem3d_elementary_matrix(kPermeability, el, 0.0, workspace, scale, 2).coefficient;
        if (el->domain->is_conductor())
            t.coefficients[2 * e + 1] =
                fem3d_elementary_matrix(kConductivity, el, 0.0, workspace, scale, 1).coefficient;
    }
    return t;
}

// A voltage-driven winding's row (-1: none) and the thirteen entries of
// fem3d_matrix_equation::voltage_coil_entries, after a tetrahedron's own.
void pack_winding(fem3d_matrix_equation& equation, fem3d_Element* el, fem_ElementBlock& b)
{
    double entries[13] = {};
    const bool wound = equation.voltage_coil_entries(el, entries, entries + 6, entries[12]);
    b.ints.push_back(wound ? el->domain->marker : -1);
    b.reals.insert(b.reals.end(), entries, entries + 13);
}

// The solid step kernel's winding entries of the element (null: none).
struct SolidWinding {
    double entries[13] = {};
    const double* of(fem3d_matrix_equation& equation, fem3d_Element* el)
    {
        return equation.voltage_coil_entries(el, entries, entries + 6, entries[12]) ? entries
                                                                                    : nullptr;
    }
};

// A conductor's four scalar-potential unknowns (-1 elsewhere) and the mask
// of the static diagonals the tetrahedron carries.
void pack_conductor_points(const fem3d_Element* el, int mask, std::vector<int>& ints)
{
    const bool conducting = el->domain->is_conductor();
    for (int q = 0; q < 4; ++q)
        ints.push_back(conducting ? el->vertices[q]->dof_no[0] : -1);
    ints.push_back(mask);
}

// What a step tetrahedron's block carries per run: tensor weights (whole
// conductivity tensors when full) and a winding's entries.
struct StepLayout {
    bool tensors, full, windings;
};

// A step tetrahedron's reals after its edges': its conduction (sigma, or
// the length scale when the tensor weights carry it), its magnetisation,
// the tensor weights and the winding's entries the layout asks for.
void pack_step_conductor(fem3d_matrix_equation& equation, fem3d_Element* el, double sigma,
                         double scale, StepLayout layout, fem_ElementBlock& b)
{
    pack_conduction(el, layout.tensors && sigma != 0.0 ? scale : sigma, b.reals);
    pack_magnetisation(el, scale, b.reals);
    if (layout.tensors)
        pack_tensor_weights(
            el, el->domain->is_conductor() ? fem3d_elementary_matrix::conductivity(el) : 0.0,
            b.reals, layout.full);
    if (layout.windings)
        pack_winding(equation, el, b);
}

// The transient steps' conditions; chained: a magneto-thermal chain's step
// (its own temperatures, no windings).
bool transient_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                           bool saturable, bool chained)
{
    if (!direct_mumps(sys, mesh, kTransient) || sys.is_coupled != chained || sys.lorenz_gauge ||
        sys.bem_method != 0 || panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0 ||
        !mesh.points)
        return false;
    // Voltage-driven windings: an unsymmetric system.
    const bool windings = sys.voltage_sources || dofs.num_circuit != 0 ||
                          (mesh.circuit_list && mesh.circuit_list->count > 0);
    if (windings && (chained || sys.sys_option != 0 || !single_windings(sys, mesh)))
        return false;
    if (holds_nonzero(mesh.edges->value1, mesh.edges->count) ||
        (chained && !mesh.points->coupling_value))
        return false;
    // Prisms and hexahedra, tetrahedra among them: the solid step kernel's
    // steps (the Newton steps of B-H tetrahedra), windings in tetrahedra.
    if (holds_solids(mesh))
        return !chained && scalar_owners(mesh, dofs, nullptr) &&
               elements_distribute(mesh, dofs, [saturable, windings](const fem3d_Element* el) {
                   return solid_step_element(el, saturable, windings);
               });
    // A chain's assembly takes its eddy-current domains as the conductors.
    // Anisotropic materials too, outside a chain.
    const bool tensors = !chained;
    if (saturable && !saturable_tensors_isotropic(mesh))
        return false;
    const int kept = kept_elements(mesh, [saturable, chained, tensors](const fem3d_Element* el) {
        return transient_element(el, saturable, tensors) &&
               (!chained || el->domain->is_conductor() == el->domain->is_eddycurrent());
    });
    return kept >= 0 && scalar_owners(mesh, dofs, nullptr) &&
           fem_DistributedSystem::distributes(dofs.num_dofs, kept);
}

} // namespace

bool distributes_transient_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                 const fem3d_DofList& dofs, bool coupled, bool saturable)
{
    return !coupled && transient_distributes(sys, mesh, dofs, saturable, false);
}

bool distributes_chained_transient_step(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                        const fem3d_DofList& dofs)
{
    return transient_distributes(sys, mesh, dofs, false, true);
}

DistributedTransientSteps::DistributedTransientSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                     const fem3d_DofList& dofs,
                                                     fem3d_matrix_equation& equation)
    : n_(dofs.num_dofs)
{
    const TransientTetrahedra all = transient_tetrahedra(mesh, dofs, equation.elm_mtx);
    if (holds_solids(*mesh)) {
        const double* known = mesh->edges->solution;
        const auto pack = [&all, known, &equation](int e, fem_ElementBlock& b) {
            SolidWinding winding;
            pack_solid_step(all.elements[e], known, all.coefficients[2 * e],
                            all.coefficients[2 * e + 1], all.masks[e], b,
                            winding.of(equation, all.elements[e]));
        };
        system_ = std::make_unique<fem_DistributedSystem>(
            kSolidStepKernel, n_, sys->sys_option != 0, false, true,
            rank_blocks(static_cast<int>(all.elements.size()), pack, false, kSolidNote));
        magnets_ = solid_magnet_load(all.elements, mesh->scaling_factor, n_);
        return;
    }
    const bool windings = sys->voltage_sources;
    const double* values = mesh->edges->solution;
    const double scale = mesh->scaling_factor;
    // With anisotropic tetrahedra the coefficients are the length scale and
    // every tetrahedron's weights carry its materials.
    const bool tensors = std::any_of(all.elements.begin(), all.elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(all.elements);
    const auto pack = [&](int e, fem_ElementBlock& b) {
        const fem3d_Element* el = all.elements[e];
        const double sigma = all.coefficients[2 * e + 1];
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        pack_conductor_points(el, all.masks[e], b.ints);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        pack_edge_values(el, values, b.reals);
        b.reals.push_back(tensors ? scale : all.coefficients[2 * e]);
        pack_step_conductor(equation, all.elements[e], sigma, scale, {tensors, full, windings}, b);
    };
    system_ = std::make_unique<fem_DistributedSystem>(
        kTransientKernel, n_, sys->sys_option != 0, false, true,
        rank_blocks(static_cast<int>(all.elements.size()), pack, false));
}

DistributedTransientSteps::~DistributedTransientSteps() = default;

void DistributedTransientSteps::lift(double* out)
{
    system_->assemble_vectors({1.0, 0.0, 1.0, 0.0}, nullptr, out, nullptr);
    for (std::size_t i = 0; i < magnets_.size(); ++i)
        out[i] += magnets_[i];
}

int DistributedTransientSteps::solve_static(const double* rhs, double* x)
{
    step_.clear();
    return solve({1.0, 0.0, 0.0, 1.0}, rhs, x);
}

int DistributedTransientSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    if (step == step_)
        return checked_solution(system_->substitute(rhs, x), n_, x);
    step_.clear();
    const int status = solve({theta, 1.0 / dt, 0.0, 0.0}, rhs, x);
    if (status == 0)
        step_ = step;
    return status;
}

void DistributedTransientSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, 0.0, 0.0}, x, nullptr, y);
}

int DistributedTransientSteps::analyses() const
{
    return system_->analyses();
}

int DistributedTransientSteps::solve(const std::vector<double>& pass, const double* rhs, double* x)
{
    return checked_solution(system_->solve(pass, rhs, x), n_, x);
}

DistributedNewtonSteps::DistributedNewtonSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                               const fem3d_DofList& dofs,
                                               fem3d_matrix_equation& equation)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs)
{
    TransientTetrahedra all = transient_tetrahedra(mesh, dofs, equation.elm_mtx);
    const double scale = mesh->scaling_factor;
    if (holds_solids(*mesh)) {
        const auto pack = [&all, &equation](int e, fem_ElementBlock& b) {
            SolidWinding winding;
            pack_solid_newton_step(all.elements[e], all.coefficients[2 * e],
                                   all.coefficients[2 * e + 1], all.masks[e], b,
                                   winding.of(equation, all.elements[e]));
        };
        system_ = std::make_unique<fem_DistributedSystem>(
            kSolidStepKernel, n_, sys->sys_option != 0, false, true,
            rank_blocks(static_cast<int>(all.elements.size()), pack, true, kSolidNote));
        elements_ = std::move(all.elements);
        permeability_.resize(elements_.size());
        for (std::size_t e = 0; e < elements_.size(); ++e)
            permeability_[e] =
                linear_pass_coefficient(elements_[e], scale, solid_tensor(elements_[e]));
        magnets_ = solid_magnet_load(elements_, scale, n_);
        return;
    }
    const bool windings = sys->voltage_sources;
    // With anisotropic tetrahedra every tetrahedron's weights carry its
    // materials (a saturable one's the unit tensor, its coefficient from its
    // curve), the coefficients the length scale.
    const bool tensors = std::any_of(all.elements.begin(), all.elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(all.elements);
    const auto pack = [&](int e, fem_ElementBlock& b) {
        const fem3d_Element* el = all.elements[e];
        const double sigma = all.coefficients[2 * e + 1];
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->id);
        pack_conductor_points(el, all.masks[e], b.ints);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        pack_step_conductor(equation, all.elements[e], sigma, scale, {tensors, full, windings}, b);
    };
    system_ = std::make_unique<fem_DistributedSystem>(
        kStepNewtonKernel, n_, sys->sys_option != 0, false, true,
        rank_blocks(static_cast<int>(all.elements.size()), pack, true));
    elements_ = std::move(all.elements);
    permeability_.resize(elements_.size());
    for (std::size_t e = 0; e < elements_.size(); ++e)
        permeability_[e] = linear_pass_coefficient(elements_[e], scale, tensors);
}

DistributedNewtonSteps::~DistributedNewtonSteps() = default;

void DistributedNewtonSteps::prepare(int iteration, int nl_type, const double* x, double theta,
                                     double dt)
{
    fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const bool curves = iteration >= 2;
    const bool newton = curves && nl_type == 0;
    const bool step = dt > 0.0;
    const fem3d_EdgeList& edges = *mesh_->edges;
    const std::size_t count = elements_.size();
    const std::size_t n_x = step ? static_cast<std::size_t>(n_) : 0;
    pass_.assign(kStepNewtonHeader + (newton ? 2 : 1) * count +
                     static_cast<std::size_t>(edges.count) + n_x,
                 0.0);
    const double head[kStepNewtonHeader] = {
        newton ? 1.0 : 0.0,         static_cast<double>(edges.count),
        static_cast<double>(count), step ? theta : 1.0,
        step ? 1.0 / dt : 0.0,      step ? 0.0 : 1.0,
        static_cast<double>(n_x)};
    std::copy(head, head + kStepNewtonHeader, pass_.begin());
    double* coefficient = pass_.data() + kStepNewtonHeader;
    double* c2 = newton ? coefficient + count : nullptr;
    newton_coefficients(
        elements_, edges.solution, mesh_->scaling_factor, curves,
        [&](std::size_t e) { return permeability_[e]; }, coefficient, c2);
    double* values = coefficient + (newton ? 2 : 1) * count;
    if (edges.solution)
        std::copy(edges.solution, edges.solution + edges.count, values);
    if (n_x)
        std::copy(x, x + n_, values + edges.count);
}

void DistributedNewtonSteps::residual(const double* v, double* rhs)
{
    system_->assemble_vectors(pass_, nullptr, rhs, nullptr);
    for (int i = 0; v && i < n_; ++i)
        rhs[i] += v[i];
    for (std::size_t i = 0; i < magnets_.size(); ++i)
        rhs[i] += magnets_[i];
}

int DistributedNewtonSteps::solve(const double* v, double* x, double* rhs)
{
    factorised_ = false;
    // The magnets' load joins v, as the kernel's right-hand side would.
    std::vector<double> loaded;
    if (!magnets_.empty()) {
        loaded = magnets_;
        for (int i = 0; v && i < n_; ++i)
            loaded[static_cast<std::size_t>(i)] += v[i];
        v = loaded.data();
    }
    const int status = checked_solution(system_->solve(pass_, v, x, rhs), n_, x);
    factorised_ = status == 0;
    return status;
}

int DistributedNewtonSteps::substitute(const double* rhs, double* x)
{
    const int status = system_->substitute(rhs, x);
    if (status != 0)
        factorised_ = false;
    return status;
}

bool DistributedNewtonSteps::factorised() const
{
    return factorised_;
}

void DistributedNewtonSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, x, nullptr, y);
}

int DistributedNewtonSteps::analyses() const
{
    return system_->analyses();
}

} // namespace voluna::detail
