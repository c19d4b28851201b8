// The Darwin model's kernel, its rank-0 packing, loads, diagonal lines and
// solve.
#include "formulations/distributed/distributed_darwin.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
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
#include "fem_DistributedSystem.h"
#include "fem_Material.h"

#include "formulations/distributed/distributed_blocks.h"
#include "formulations/solve/linear_solve.h"

#include <cmath>
#include <string>

namespace voluna::detail {

namespace {

// Assembles and solves the Darwin model as a complex distributed system whose matrix is set 1 plus
// j omega times set 2. Rank 0 packs each kept tetrahedron's unknown numbers, corners, known values
// and coefficients into flat blocks, and the registered kernel turns those blocks into triplets
// and lifted right-hand-side terms. The kernel and the diagonal lines form their element blocks
// through one shared function, so their entries agree. A solve forms the loads, builds the system,
// then runs one pass whose only value is omega.
constexpr int kDarwinProblem = 18;
constexpr int kDarwinTables = 3; // the Darwin assembly's integration kind
constexpr short kPermittivityCode = 0;
constexpr short kPermeabilityCode = 2;
// Six edge unknowns, four of phi and four of psi, 14 numbers per tetrahedron. The order is the one
// pack_darwin pushes and add_element reads by offset, so all three change together.
constexpr std::size_t kDarwinInts = 6 + 4 + 4;
// Twelve corner coordinates, six edge values, four phi values and three coefficients, 25 reals,
// which start at offsets 0, 12, 18 and 22.
constexpr std::size_t kDarwinReals = 12 + 6 + 4 + 3;

using Complex = std::complex<double>;

// The unknown of point slot k (-1: none).
int point_row(const fem3d_Point* p, int k)
{
    // The count is tested before dof_no is read, so a point with one unknown gives its phi in slot
    // 0 and -1 for psi in slot 1.
    return k < p->n_dof ? p->dof_no[k] : -1;
}

// A tetrahedron's blocks: the permittivity's (with the curl-curl) and,
// in an eddy-current domain, the conductivity's.
struct DarwinBlocks {
    // In a tetrahedron without conductivity sigma keeps its zero m, c and s, which may still be
    // added, but its k is never set and must not be read.
    EOrientedBlocks eps, sigma;
};

// coefficient holds permeability, permittivity and conductivity in that order, as
// pack_coefficients pushes them.
void darwin_blocks(const double* corner, const double* coefficient, const fem3d_Basis& table,
                   DarwinBlocks& b)
{
    // The permittivity takes the conductivity's place here, so c and s come out weighted by it;
    // with edge_mass false, eps.m stays zero.
    e_oriented_blocks(corner, coefficient[0], coefficient[1], false, table, b.eps);
    // This call forms the curl-curl again in sigma.k. Callers take it from eps alone, as adding
    // both would count it twice.
    if (coefficient[2] != 0.0)
        e_oriented_blocks(corner, coefficient[0], coefficient[2], true, table, b.sigma);
}

// Adds a tetrahedron's entries as the Darwin assembly stores them, set 1
// + j omega set 2: a fixed column moves its known value to the right-hand
// side, but for the rows and columns of psi, which lift nothing.
class DarwinKernel : public fem_ComplexBlockKernel {
public:
    DarwinKernel() { table_.set_integration(kDarwinTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        // The pass is omega alone. It must be above 0 because the conductivity's phi block is
        // divided by omega squared.
        if (pass.size() != 1 || !std::isfinite(pass[0]) || !(pass[0] > 0.0))
            bad_block(std::to_string(pass.size()) + " pass values of the Darwin model");
        // The division rounds down, so the product below exposes a remainder: 30 numbers give
        // count 2, and 28 differs from 30. An empty block gives count 0 and adds nothing.
        const std::size_t count = block.ints.size() / kDarwinInts;
        if (block.ints.size() != kDarwinInts * count || block.reals.size() != kDarwinReals * count)
            bad_block(std::to_string(block.ints.size()) + " numbers and " +
                      std::to_string(block.reals.size()) +
                      " reals do not fit whole Darwin tetrahedra");
        for (std::size_t e = 0; e < count; ++e)
            add_element(&block.ints[kDarwinInts * e], &block.reals[kDarwinReals * e], pass[0],
                        sink);
    }

private:
    void add_element(const int* number, const double* corner, double omega,
                     fem_ComplexTripletSink& sink) const
    {
        const int* edge = number;
        const int* phi = number + 6;
        const int* psi = number + 10;
        const double* edge_known = corner + 12;
        const double* phi_known = edge_known + 6;
        const double* coefficient = phi_known + 4;
        DarwinBlocks b;
        darwin_blocks(corner, coefficient, table_, b);
        const int n = sink.order();
        const Complex jw(0.0, omega);
        // known: the column's fixed value, or nullptr where it lifts nothing.
        const auto put = [&](int row, int column, Complex a, const double* known) {
            // A fixed row has no equation, so its entry is dropped before any range check. With a
            // free row and a fixed column, an entry 2 and a known value 3 add -6 to the right-hand
            // side.
            if (row < 0)
                return;
            checked_unknown(row, n);
            if (column >= 0)
                sink.add(row, checked_unknown(column, n), a);
            else if (known)
                sink.add_rhs(row, -a * *known);
        };
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                put(edge[i], edge[j], b.eps.k[i][j], &edge_known[j]);
        for (int q = 0; q < 4; ++q) {
            for (int i = 0; i < 6; ++i) {
                // The same w goes to both the edge-phi and phi-edge entries, and its negative to
                // the psi pair, which keeps the element matrix symmetric. No psi-psi entry is ever
                // put.
                const Complex w = jw * b.eps.c[q][i];
                put(edge[i], phi[q], w, &phi_known[q]);
                put(phi[q], edge[i], w, &edge_known[i]);
                put(edge[i], psi[q], -w, nullptr);
                put(psi[q], edge[i], -w, nullptr);
            }
            for (int p = 0; p < 4; ++p)
                put(phi[q], phi[p], b.eps.s[q][p], &phi_known[p]);
        }
        if (!b.sigma.conducting)
            return;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                put(edge[i], edge[j], jw * b.sigma.m[i][j], &edge_known[j]);
        // The coupling goes in without jw, as part of set 1, while the phi block is divided by
        // omega squared before jw multiplies it: s = 8 and omega = 2 give -2 in set 2, hence -4j
        // in the matrix.
        for (int q = 0; q < 4; ++q) {
            for (int i = 0; i < 6; ++i) {
                put(edge[i], phi[q], b.sigma.c[q][i], &phi_known[q]);
                put(phi[q], edge[i], b.sigma.c[q][i], &edge_known[i]);
            }
            // -S_s / omega^2 in the second set.
            for (int p = 0; p < 4; ++p)
                put(phi[q], phi[p], jw * (-b.sigma.s[q][p] / (omega * omega)), &phi_known[p]);
        }
    }

    fem3d_Basis table_;
};

const DarwinKernel darwin_kernel;
// The comma expression runs the registration during static initialisation. The kernel is defined
// just above, so it is already constructed when its address is handed over.
const bool registered =
    (fem_ComplexDistributedSystem::register_kernel(kDarwinKernel, &darwin_kernel), true);

// Facet and mid-edge unknowns have no place in the packed layout, and each material property
// travels as a single number, so elements that need more are refused.
bool serves(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    if (el->kind != 0 || el->n_vertices != 4 || el->n_edges != 6 || !d || !d->material ||
        d->n_facet_dof != 0 || d->n_mid_edge_dof != 0)
        return false;
    const fem_Material* m = d->material;
    return !m->is_anisotropic() && !m->is_expr();
}

// The permeability, permittivity and conductivity coefficients the
// Darwin assembly's element matrices take (sigma only in an eddy-current
// domain).
void pack_coefficients(const fem3d_Element* el, double scale, std::vector<double>& reals)
{
    fem_Material* m = el->domain->material;
    reals.push_back(m->get_material(kPermeabilityCode) * scale);
    reals.push_back(m->get_material(kPermittivityCode) * scale);
    reals.push_back(el->domain->is_eddycurrent() ? fem3d_elementary_matrix::conductivity(el) * scale
                                                 : 0.0);
}

// Known values are looked up by edge or point id, not by unknown number, and packed for free
// unknowns too; the kernel reads them only where the column is fixed. A null array packs zeros, so
// nothing is lifted.
void pack_darwin(fem3d_Element* el, const double* edge_values, const double* point_values,
                 double scale, fem_ElementBlock& b)
{
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int slot = 0; slot < 2; ++slot)
        for (int k = 0; k < 4; ++k)
            b.ints.push_back(point_row(el->vertices[k], slot));
    pack_corners(el, b.reals);
    for (int k = 0; k < 6; ++k)
        b.reals.push_back(edge_values ? edge_values[el->edges[k]->id] : 0.0);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(point_values ? point_values[el->vertices[k]->id] : 0.0);
    pack_coefficients(el, scale, b.reals);
}

} // namespace

// The null tests come before mesh.edges is read, and darwin_system relies on them when it takes
// the solution arrays of edges and points.
bool distributes_darwin(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs)
{
    // The symmetric storage of every Darwin run (no input asks for another).
    return sys.problem_type == kDarwinProblem && sys.sys_option != 0 && mesh.elements &&
           mesh.edges && mesh.points && mesh.edges->n_link == 0 &&
           elements_distribute(mesh, dofs, serves);
}

DarwinDiagonal darwin_diagonal(Fem3d_Mesh* mesh, const fem3d_DofList& dofs, double omega, int every)
{
    const int n = dofs.num_dofs;
    // The listed rows are 0, every, 2 * every and so on below n: n = 10 and every = 4 give 9 / 4 +
    // 1 = 3 rows, 0, 4 and 8. A step or order not above 0 gives empty lists.
    const std::size_t rows = every > 0 && n > 0 ? static_cast<std::size_t>((n - 1) / every + 1) : 0;
    DarwinDiagonal d{std::vector<double>(rows, 0.0), std::vector<double>(rows, 0.0)};
    if (rows == 0)
        return d;
    const double scale = mesh->scaling_factor;
    fem3d_Basis table;
    table.set_integration(kDarwinTables);
    // The sign test matters because a fixed unknown's negative number can also leave remainder 0.
    const auto listed = [every](int row) { return row >= 0 && row % every == 0; };
    for (fem3d_Element* el : kept_shapes(mesh)) {
        // Blocks are formed only for tetrahedra that touch a listed edge or phi row. A listed psi
        // row keeps 0 in both sets, matching the kernel, which puts nothing on its diagonal.
        bool needed = false;
        for (int k = 0; k < 6; ++k)
            needed = needed || listed(el->edges[k]->dof_no);
        for (int k = 0; k < 4; ++k)
            needed = needed || listed(point_row(el->vertices[k], 0));
        if (!needed)
            continue;
        std::vector<double> corner, coefficient;
        pack_corners(el, corner);
        pack_coefficients(el, scale, coefficient);
        DarwinBlocks b;
        darwin_blocks(corner.data(), coefficient.data(), table, b);
        for (int k = 0; k < 6; ++k)
            if (const int row = el->edges[k]->dof_no; listed(row)) {
                d.first[static_cast<std::size_t>(row / every)] += b.eps.k[k][k];
                d.second[static_cast<std::size_t>(row / every)] += b.sigma.m[k][k];
            }
        for (int k = 0; k < 4; ++k)
            if (const int row = point_row(el->vertices[k], 0); listed(row)) {
                d.first[static_cast<std::size_t>(row / every)] += b.eps.s[k][k];
                // The same second-set term as the kernel's, without the factor jw, so omega must
                // not be 0 here.
                d.second[static_cast<std::size_t>(row / every)] +=
                    -b.sigma.s[k][k] / (omega * omega);
            }
    }
    return d;
}

std::vector<Complex> darwin_loads(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    OwnedMatrix own; // the right-hand side only: no pattern
    own.get()->initiation_COO(n, 0);
    {
        // The assembly object only reads the list; this form lays out no pattern.
        fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), own.get(),
                                       kDarwinTables);
        equation.e_oriented_rhs_darwin();
    }
    // The values are copied out because own, which holds the matrix, is local to this function.
    std::vector<Complex> load(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        load[static_cast<std::size_t>(i)] = own.get()->rhs[i];
    return load;
}

std::unique_ptr<fem_ComplexDistributedSystem> darwin_system(Fem3d_Mesh* mesh,
                                                            const fem3d_DofList& dofs)
{
    const double scale = mesh->scaling_factor;
    const double* edge_values = mesh->edges->solution;
    const double* point_values = mesh->points->solution;
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    const Packer pack = [&](fem3d_Element* el, fem_ElementBlock& b) {
        pack_darwin(el, edge_values, point_values, scale, b);
    };
    // rank_blocks refers to elements and pack, both local here, so its packer must not be called
    // after this function returns. The blocks are not indexed, since a closing index would break
    // the kernel's test for multiples of 14.
    return std::make_unique<fem_ComplexDistributedSystem>(kDarwinKernel, dofs.num_dofs, true, true,
                                                          rank_blocks(elements, pack, false));
}

int solve_darwin_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                             double omega, std::complex<double>* z)
{
    const int n = dofs.num_dofs;
    const std::vector<Complex> load = darwin_loads(sys, mesh, dofs);
    const std::unique_ptr<fem_ComplexDistributedSystem> system = darwin_system(mesh, dofs);
    // The single pass value omega is what the kernel's assemble expects; z receives the solution
    // and needs room for n values.
    return checked_solution(system->solve_once({omega}, load.data(), z), n, z);
}

} // namespace voluna::detail
