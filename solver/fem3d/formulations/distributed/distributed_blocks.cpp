// The steps the distributed 3-D solves share: rank 0's element checks and
// packing, and the kernels' element map and failures (bad_block throws; the
// distributed system makes every rank agree on the failure).
#include "formulations/distributed/distributed_blocks.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Point3.h"

#include "assembly/detail/solid_nodal.h"
#include "assembly/detail/tetra_stiffness.h"
#include "detail/element_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace voluna::detail {

namespace {

constexpr short kConductivity = 1; // the element matrix's material codes
constexpr short kPermeability = 2;
constexpr short kThermalConductivityCode = 5;
constexpr const char* kSpreadNote = "Note: the %d ranks assemble their own blocks of the %d %s.\n";

// The volume and orientation the element matrix stores on the element; a
// prism's or hexahedron's by the element matrix itself, whose shape checks
// (an extruded triangle, an axis-aligned brick, not flat) throw as rank
// 0's assembly would.
void store_shape(fem3d_Element* el)
{
    // The temporary is built for what its constructor stores on the element and for the checks it
    // makes; its matrix is discarded.
    if (el->kind != 0) {
        const fem3d_elementary_matrix shape(0, el, 1.0, nullptr, 1.0, 0);
        return;
    }
    const fem3d_Point* const* v = el->vertices;
    const fem_Jacobian3 jacobian(v[0], v[1], v[2], v[3], 0);
    // The determinant is six times the signed volume: corners at the origin and at 1 on each axis
    // give 1 and a volume of 1/6. A flat tetrahedron just gets volume 0 here; element_map is what
    // refuses it.
    el->volume = std::fabs(jacobian.det) / 6.0;
    el->orientation = jacobian.sign;
    // The tetrahedron record holds its own copy of both values, which has to agree with the
    // element's.
    if (el->tetra) {
        el->tetra->volume = el->volume;
        el->tetra->orientation = jacobian.sign;
    }
}

} // namespace

[[noreturn]] void bad_block(const std::string& what)
{
    throw std::runtime_error("distributed 3-D block: " + what);
}

// The element map of four packed corners, as the element matrix forms it.
fem_Jacobian3 element_map(const double* c, int kind)
{
    static constexpr const char* kFlat[3] = {"a flat tetrahedron", "a flat prism",
                                             "a flat hexahedron"};
    // Reads twelve reals, x, y, z for each of four corners, in the order pack_corners writes them.
    const fem_Point3 p[4] = {{0, c[0], c[1], c[2]},
                             {1, c[3], c[4], c[5]},
                             {2, c[6], c[7], c[8]},
                             {3, c[9], c[10], c[11]}};
    fem_Jacobian3 jacobian(&p[0], &p[1], &p[2], &p[3], kind);
    // Just an exactly zero determinant is refused, ahead of the inverse that would divide by it; a
    // very thin element passes.
    if (jacobian.det == 0.0)
        bad_block(kFlat[kind]);
    jacobian.inverse();
    // These are the unweighted products: jt_j serves the edge stiffness, ji_jit the nodal
    // stiffness and the mass. Kernels with tensor coefficients form them again with weights
    // afterwards.
    jacobian.j_product_j();
    jacobian.inv_product_inv();
    return jacobian;
}

fem_Jacobian3 nodal_stiffness(const double* corner, double coefficient, double (&k)[4][4])
{
    const fem_Jacobian3 jacobian = element_map(corner);
    // The absolute value makes the stiffness independent of the corners' orientation. The map is
    // returned with its sign, so a caller can go on using it without forming it again.
    const double f = coefficient * std::fabs(jacobian.det);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            k[i][j] = p1_tetra_stiffness_entry(f, jacobian.ji_jit, i, j);
    return jacobian;
}

// row (a non-negative unknown number) when it is inside a system of order
// n; a block that holds one outside fails.
int checked_unknown(int row, int n)
{
    // Negative numbers mark fixed values and must be filtered out by the caller, as they pass this
    // test. In a system of order 10, row 9 passes and row 10 fails.
    if (row >= n)
        bad_block("unknown " + std::to_string(row) + " of " + std::to_string(n));
    return row;
}

// A first-order tetrahedron whose domain's material gives the element
// matrix a plain coefficient of the code: isotropic (but the thermal
// conductivity, always a number), no expression, not 0.
bool plain_tetrahedron(const fem3d_Element* el, short code)
{
    return el->kind == 0 && el->n_vertices == 4 && plain_material(el, code);
}

// Views a flat pass array as a header, one coefficient per element, a second one per element when
// newton is set, and then the edge values. Nothing is copied: the pointers lead into pass, which
// must outlive the result and must not be resized meanwhile.
NewtonPass read_newton_pass(const std::vector<double>& pass)
{
    if (pass.size() < kNewtonHeader)
        bad_block(std::to_string(pass.size()) + " pass values: no header");
    NewtonPass p{
        pass[0] != 0.0, static_cast<int>(pass[1]), static_cast<int>(pass[2]), nullptr, nullptr,
        nullptr};
    const std::size_t per_element = p.newton ? 2 : 1;
    // The signs are tested first because a negative count would turn into a huge unsigned size in
    // the sum. The length must match exactly, so a pass made for another mesh or mode is refused.
    if (p.n_values < 0 || p.n_elements < 0 ||
        pass.size() !=
            kNewtonHeader + per_element * p.n_elements + static_cast<std::size_t>(p.n_values))
        bad_block(std::to_string(pass.size()) + " pass values do not fit " +
                  std::to_string(p.n_elements) + " elements and " + std::to_string(p.n_values) +
                  " edges");
    p.coefficient = pass.data() + kNewtonHeader;
    p.c2 = p.newton ? p.coefficient + p.n_elements : nullptr;
    // With newton, 3 elements and 5 values, the coefficients start at 0 behind the header, c2 at 3
    // and the values at 6, for 11 reals in all.
    p.values = p.coefficient + per_element * p.n_elements;
    return p;
}

// Views a time step's pass in the same way, with the current unknowns x behind the edge values.
// The pointers again lead into pass. The unknowns are either left out or cover the whole system of
// order n, so x can be indexed by any unknown number.
StepNewtonPass read_step_newton_pass(const std::vector<double>& pass, int n)
{
    if (pass.size() < kStepNewtonHeader)
        bad_block(std::to_string(pass.size()) + " pass values: no header");
    StepNewtonPass p{pass[0] != 0.0,
                     static_cast<int>(pass[1]),
                     static_cast<int>(pass[2]),
                     pass[3],
                     pass[4],
                     pass[5],
                     static_cast<int>(pass[6]),
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr};
    // A zero alpha marks a pass without element coefficients; such a pass may carry x but neither
    // the newton flag nor edge values.
    const bool tangent = p.alpha != 0.0;
    const std::size_t per_element = p.newton ? 2 : 1;
    // A negative element count is raised to 0 for this sum, which is formed before the test below
    // refuses the count.
    const std::size_t elements =
        tangent ? per_element * static_cast<std::size_t>(std::max(p.n_elements, 0)) : 0;
    if (p.n_values < 0 || p.n_elements < 0 || (p.n_x != 0 && p.n_x != n) ||
        (!tangent && (p.newton || p.n_values)) || !std::isfinite(p.alpha) ||
        !std::isfinite(p.beta) || !std::isfinite(p.delta) ||
        pass.size() != kStepNewtonHeader + elements + static_cast<std::size_t>(p.n_values) +
                           static_cast<std::size_t>(p.n_x))
        bad_block(std::to_string(pass.size()) + " pass values do not fit " +
                  std::to_string(p.n_elements) + " elements, " + std::to_string(p.n_values) +
                  " edges and " + std::to_string(p.n_x) + " unknowns");
    p.coefficient = pass.data() + kStepNewtonHeader;
    // A newton flag without a tangent has been refused above, so c2 is set just when the second
    // coefficients are in the pass.
    p.c2 = p.newton ? p.coefficient + p.n_elements : nullptr;
    p.values = p.coefficient + elements;
    // With newton, a non-zero alpha, 3 elements, 5 values and 10 unknowns, the values start at 6
    // behind the header and x at 11, for 21 reals in all.
    p.x = p.values + p.n_values;
    return p;
}

namespace {

// The winding's row checked against the system of order n and its entries
// found finite.
void check_winding(int row, const double* entries, int n)
{
    checked_unknown(row, n);
    for (int i = 0; i < 13; ++i)
        if (!std::isfinite(entries[i]))
            bad_block("a winding entry of row " + std::to_string(row) + " is not finite");
}

} // namespace

// Adds one element's share of a winding's circuit equation. The 13 entries are six for the
// winding's column, six for its row and one for its diagonal; column and diagonal are scaled by
// alpha, the row by beta. A negative row means that the element has no winding.
void add_step_winding(const int* edges, int row, const double* entries, double alpha, double beta,
                      fem_TripletSink& sink)
{
    if (row < 0)
        return;
    check_winding(row, entries, sink.order());
    const double* field = entries;
    const double* flux = entries + 6;
    for (int i = 0; i < 6; ++i) {
        const int r = edges[i];
        // A fixed edge has no equation, so both its column and its row entry are dropped here,
        // with nothing moved to the right-hand side.
        if (r < 0)
            continue;
        sink.add(r, row, alpha * field[i]);
        sink.add(row, r, beta * flux[i]);
    }
    sink.add(row, row, alpha * entries[12]);
}

// Adds the same matrix entries as add_step_winding and, when the pass carries x, subtracts the
// winding's terms at the current x from the right-hand side. The edge numbers must already lie
// inside the system, since they index x.
void add_newton_step_winding(const int* edges, int row, const double* entries,
                             const StepNewtonPass& p, fem_TripletSink& sink)
{
    if (row < 0)
        return;
    check_winding(row, entries, sink.order());
    const double* field = entries;
    const double* flux = entries + 6;
    const double resistance = entries[12];
    // Without unknowns in the pass x reads as 0, so the linkage stays 0 and the right-hand side is
    // left alone.
    const auto x = [&p](int column) { return p.n_x ? p.x[column] : 0.0; };
    double linkage = 0.0;
    for (int i = 0; i < 6; ++i) {
        const int r = edges[i];
        if (r < 0)
            continue;
        sink.add(r, row, p.alpha * field[i]);
        sink.add(row, r, p.beta * flux[i]);
        linkage += flux[i] * x(r);
        if (p.n_x)
            sink.add_rhs(r, -field[i] * x(row));
    }
    sink.add(row, row, p.alpha * resistance);
    // Alpha scales the matrix entries but not these terms, while beta scales the linkage in both.
    // With resistance 4, x(row) 0.5, beta 10 and a linkage of 6, the row receives -2 - 60 = -62.
    if (p.n_x)
        sink.add_rhs(row, -resistance * x(row) - p.beta * linkage);
}

bool plain_material(const fem3d_Element* el, short code)
{
    const fem3d_Domain* d = el->domain;
    // Domains with mid-edge or facet unknowns are turned away, as the blocks hold first-order
    // elements. A missing domain or material also answers no, which lets the lines below use both.
    if (!d || !d->material || d->n_mid_edge_dof != 0 || d->n_facet_dof != 0)
        return false;
    fem_Material* m = d->material;
    if ((m->is_anisotropic() && code != kThermalConductivityCode) ||
        (code == kPermeability && m->is_expr() && m->is_expr_mu()))
        return false;
    return m->get_material(code) != 0.0;
}

bool tensor_material(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    return d && d->material && d->n_mid_edge_dof == 0 && d->n_facet_dof == 0 &&
           d->material->is_anisotropic();
}

bool tensor_tetrahedron(const fem3d_Element* el)
{
    return el->kind == 0 && el->n_vertices == 4 && tensor_material(el);
}

bool full_tensor_element(const fem3d_Element* el, short code)
{
    // The tensor itself is scratch; the answer is the return value. tensor_material comes first
    // because it establishes that domain and material exist.
    double t[3][3];
    return tensor_material(el) &&
           fem3d_elementary_matrix::full_tensor(el->domain->material, code, t);
}

// Appends nine values row by row when full, otherwise the three diagonal ones. An el that is null
// or has no tensor material gives the isotropic value on the diagonal: for 5 that is 5 0 0 0 5 0 0
// 0 5, or 5 5 5.
void pack_tensor(const fem3d_Element* el, short code, bool full, double isotropic,
                 std::vector<double>& reals)
{
    fem_Material* m = el && tensor_material(el) ? el->domain->material : nullptr;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (!full && i != j)
                continue;
            const double diagonal = m ? m->get_material(code, i) : isotropic;
            reals.push_back(i == j ? diagonal : m ? m->get_material(code, i, j) : 0.0);
        }
}

void weigh_by_full_tensor(const double* t, fem_Jacobian3& jacobian)
{
    double r[3][3];
    // Row-major order: t[5] lands in r[1][2]. The values are not tested here; e_oriented_blocks
    // finds them finite before it calls.
    for (int i = 0; i < 9; ++i)
        r[i / 3][i % 3] = t[i];
    double* rows[3] = {r[0], r[1], r[2]};
    jacobian.inv_product_inv(rows);
}

// Guards a shortcut of pack_reluctivity_weights, which packs the identity for a nonlinear domain
// and would lose a directional permeability. The comparison is exact: a diagonal of 1000, 1000,
// 500 answers no, as does a non-zero off-diagonal term. Linear domains and excluded elements are
// passed over.
bool saturable_tensors_isotropic(const Fem3d_Mesh& mesh)
{
    for (const fem3d_Element* el = mesh.elements ? mesh.elements->head : nullptr; el;
         el = el->next) {
        if (el->excluded || !tensor_tetrahedron(el) || !el->domain->is_nonlinear())
            continue;
        fem_Material* m = el->domain->material;
        const double mu = m->get_material(kPermeability);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m->get_material(kPermeability, i, j) != (i == j ? mu : 0.0))
                    return false;
    }
    return true;
}

// The kept elements if every one passes, and their count otherwise -1.
int kept_elements(const Fem3d_Mesh& mesh, const std::function<bool(const fem3d_Element*)>& serves)
{
    int kept = 0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        // The first element that does not serve ends the walk, since one is enough to keep the
        // whole solve on rank 0. A mesh whose elements are all excluded gives 0, not -1.
        if (!serves(el))
            return -1;
        ++kept;
    }
    return kept;
}

// Every kept element serves the road and the system is large enough to spread.
bool elements_distribute(const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                         const std::function<bool(const fem3d_Element*)>& serves)
{
    const int kept = kept_elements(mesh, serves);
    return kept >= 0 && fem_DistributedSystem::distributes(dofs.num_dofs, kept);
}

// The test for an element list belongs to the answer: kept_elements follows the list's head
// without looking, so this has to hold before it is called.
bool direct_mumps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, int problem_type)
{
    return sys.use_direct_solver && sys.solver_method == 0 && sys.problem_type == problem_type &&
           mesh.elements;
}

void pack_corners(const fem3d_Element* el, std::vector<double>& reals)
{
    for (int k = 0; k < 4; ++k) {
        // The table picks, by the element's kind, the four vertices that span its map, so prisms
        // and hexahedra also pack twelve reals.
        const fem3d_Point* p = el->vertices[kMapCorner[el->kind][k]];
        reals.insert(reals.end(), {p->x, p->y, p->z});
    }
}

// The kept elements in mesh order, their shapes stored as the element
// matrix stores them.
std::vector<fem3d_Element*> kept_shapes(Fem3d_Mesh* mesh)
{
    std::vector<fem3d_Element*> elements;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded) {
            // The shape is stored before the element enters the list, so a packer can read its
            // volume and orientation. The list borrows the mesh's elements and keeps their order,
            // on which the ranks' contiguous blocks rest.
            store_shape(el);
            elements.push_back(el);
        }
    return elements;
}

// The packer of one contiguous block of the count elements per rank, each
// element packed by its index and, when indexed, the block closed by its
// first element's index; the note of the spread printed. What pack
// refers to must outlive it.
std::function<fem_ElementBlock(int)> rank_blocks(int count, IndexPacker pack, bool indexed,
                                                 const char* elements)
{
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(count, ranks);
    std::printf(kSpreadNote, ranks, count, elements);
    // The returned function owns its packer and a copy of the block limits, so it can be called
    // for each rank after this call has returned; objects the packer refers to are not kept alive.
    return [pack = std::move(pack), blocks, indexed](int rank) {
        fem_ElementBlock b;
        const int first = blocks.first(rank), end = blocks.end(rank);
        for (int e = first; e < end; ++e) {
            pack(e, b);
            // Room for the block at the first element's size: no copies while it grows.
            if (e == first) {
                // At this point the block holds one element, so its size is the size per element:
                // 18 integers and 100 elements reserve 1801, the extra one for the closing index.
                // Larger later elements still fit, at the price of a reallocation.
                b.ints.reserve(b.ints.size() * static_cast<std::size_t>(end - first) + 1);
                b.reals.reserve(b.reals.size() * static_cast<std::size_t>(end - first));
            }
        }
        // Appended last, so the kernel finds it at the end of the integers. A rank without
        // elements still gets it, in an otherwise empty block.
        if (indexed)
            b.ints.push_back(blocks.first(rank));
        return b;
    };
}

// The same for the elements, each packed by pack. elements and pack must
// outlive it.
std::function<fem_ElementBlock(int)> rank_blocks(const std::vector<fem3d_Element*>& elements,
                                                 const Packer& pack, bool indexed, const char* noun)
{
    return rank_blocks(
        static_cast<int>(elements.size()),
        [&elements, &pack](int e, fem_ElementBlock& b) { pack(elements[e], b); }, indexed, noun);
}

void weigh_by_tensor(const double* weights, fem_Jacobian3& jacobian)
{
    double r[3][3];
    for (int i = 0; i < 9; ++i) {
        // A value that is not finite would spread through the whole product, so it is stopped
        // here, where the message can still show it.
        if (!std::isfinite(weights[i]))
            bad_block("reluctivity weight " + std::to_string(weights[i]));
        r[i / 3][i % 3] = weights[i];
    }
    double* rows[3] = {r[0], r[1], r[2]};
    // Replaces the plain product that element_map formed, so this call must come before jt_j is
    // read.
    jacobian.j_product_j(rows);
}

void pack_reluctivity_weights(const fem3d_Element* el, std::vector<double>& reals)
{
    fem_Material* m = el->domain->material;
    // A saturable tetrahedron's pass coefficient carries its permeability.
    if (el->domain->is_nonlinear()) {
        // The identity leaves the product unweighted, so the permeability is not applied twice.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                reals.push_back(i == j ? 1.0 : 0.0);
        return;
    }
    double r[3][3] = {};
    if (m->is_anisotropic()) {
        fem3d_elementary_matrix::reciprocal_tensor(el, kPermeability, r);
    } else {
        const double mu = m->get_material(kPermeability);
        // A permeability of 4 gives 0.25 on the diagonal; a zero one gives 0 instead of an
        // infinity, which the kernels would refuse. Each path of this function appends nine reals.
        for (int k = 0; k < 3; ++k)
            r[k][k] = mu != 0.0 ? 1.0 / mu : 0.0;
    }
    for (int i = 0; i < 3; ++i)
        reals.insert(reals.end(), r[i], r[i] + 3);
}

// Appends the nine reluctivity weights and then the conductivity, as nine values when full and as
// three otherwise, so 18 or 12 reals. e_oriented_blocks reads them by the same count and must be
// given the same full.
void pack_tensor_weights(const fem3d_Element* el, double sigma, std::vector<double>& reals,
                         bool full)
{
    fem_Material* m = el->domain->material;
    const bool anisotropic = m->is_anisotropic();
    pack_reluctivity_weights(el, reals);
    if (full) {
        pack_tensor(anisotropic ? el : nullptr, kConductivity, true, sigma, reals);
        return;
    }
    for (int k = 0; k < 3; ++k)
        reals.push_back(anisotropic ? m->get_material(kConductivity, k) : sigma);
}

void e_oriented_blocks(const double* corner, double reluctive, double sigma, bool edge_mass,
                       const fem3d_Basis& table, EOrientedBlocks& b, const double* weights,
                       bool full)
{
    // Written as a negated comparison so that a NaN, which fails each comparison, is refused
    // together with zero and negative values.
    if (!(reluctive > 0.0) || !std::isfinite(reluctive) || !std::isfinite(sigma))
        bad_block("coefficients " + std::to_string(reluctive) + " and " + std::to_string(sigma));
    b.jacobian = element_map(corner);
    if (weights) {
        for (int i = 0; i < (full ? 18 : 12); ++i)
            if (!std::isfinite(weights[i]))
                bad_block("tensor weight " + std::to_string(weights[i]));
        double r[3][3];
        for (int i = 0; i < 9; ++i)
            r[i / 3][i % 3] = weights[i];
        double* rows[3] = {r[0], r[1], r[2]};
        // The weighted products take the place of the plain ones before any block is formed. The
        // scalars reluctive and sigma still multiply the result, so a coefficient held in the
        // weights must not be repeated in them.
        b.jacobian.j_product_j(rows);
        if (full)
            weigh_by_full_tensor(weights + 9, b.jacobian);
        else
            b.jacobian.inv_product_inv(weights[9], weights[10], weights[11]);
    }
    const fem_Jacobian3& jacobian = b.jacobian;
    const double det = std::fabs(jacobian.det);
    // The reluctive factor divides: a determinant of 2 and a factor of 0.5 give f = 1. The mass
    // factor below multiplies instead, so sigma 3 on the same element gives 6.
    const double f = 1.0 / (det * reluctive);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            b.k[i][j] = n1_tetra_stiffness_entry(f, jacobian.jt_j, i, j);
    b.conducting = sigma != 0.0;
    // For a zero sigma m, c and s are left as they were, so a caller reusing b must look at
    // conducting before reading them.
    if (!b.conducting)
        return;
    mass_coupling_stiffness(sigma * det, jacobian.ji_jit, table, edge_mass, b.m, b.c, b.s);
}

// Forms the three blocks of a conducting element from one factor f: edge by edge m, node by edge
// c, node by node s. Rows of c are the four nodes and columns the six edges.
void mass_coupling_stiffness(double f, const double (&ji_jit)[3][3], const fem3d_Basis& table,
                             bool edge_mass, double (&m)[6][6], double (&c)[4][6],
                             double (&s)[4][4])
{
    // Without edge_mass the outer loop ends at once and m keeps its old contents; c and s are
    // formed either way.
    for (int i = 0; i < 6 && edge_mass; ++i)
        for (int j = 0; j < 6; ++j)
            m[i][j] = p1_n1_tetra_coupling_entry(f, table.edge_edge[i][j], ji_jit);
    for (int q = 0; q < 4; ++q) {
        for (int j = 0; j < 6; ++j)
            c[q][j] = p1_n1_tetra_coupling_entry(f, table.grad_edge[q][j], ji_jit);
        for (int p = 0; p < 4; ++p)
            s[q][p] = p1_tetra_stiffness_entry(f, ji_jit, q, p);
    }
}

} // namespace voluna::detail
