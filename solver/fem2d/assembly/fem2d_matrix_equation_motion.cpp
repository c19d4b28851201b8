// Motion, dual-cell and mortar kernels of the matrix equation. The velocity
// term sigma v . grad A of a moving conductor is unsymmetric and needs full
// storage. The dual-cell assembly couples the two points of every edge by
// the sum of its triangles' box coefficients (the finite-volume matrix of
// the cells around the triangles' centres). The mortar condensation joins a
// master system A and a slave system B through the projection P of the
// slave interface onto the master interface: Q = [P B_ss P^T + A_mm, ...].
#include "fem2d_matrix_equation.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Coupling.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Point3.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/matrix_equation_dofs.h"

#include <cblas.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using planix_detail::GatherOptions;
using planix_detail::LocalDofs;

namespace {

constexpr char kDualCellRule[] = "_______________________________________[1]\n";
constexpr char kDualCellSize[] = "matrix dim: %d, size: %d\n";
constexpr char kDualCellMaterial[] = "_____________________________%.9e\n";
constexpr char kStoreError[] = " matrix store error: row=%d, col=%d, val=%e\n";
constexpr char kStoreErrorLower[] = " matrix store error: row=%d, col=%d, val=%e [case 2]\n";

enum Kind { kMotionScalarForm = 1 };
constexpr int kRotationSpeed = 9; // slot of fem2d_Motion::motion_vector
constexpr int kCondensationType = 11;
constexpr int kCondensationCode = 23;
enum PropertyEquationMotion : short { kPermittivity = 0, kConductivity = 1, kPermeability = 2 };

bool moves_with_velocity_term(const fem2d_Triangle* t)
{
    if (t->excluded)
        return false;
    if (!t->domain)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "velocity term: triangle %d has no region", t->id);
    return t->domain->lorenz();
}

// A Planix region's motion is always the 2-D record built on fem_Motion.
const fem2d_Motion& motion_of(const fem2d_Triangle* t)
{
    const auto* motion = static_cast<const fem2d_Motion*>(t->domain->motion);
    if (!motion)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "region %d moves with the velocity term but has no motion",
                           t->domain->id);
    if (motion->is_translation() && !motion->velocity)
        throw yException2D(planix_detail::kIncompleteModelType, planix_detail::kIncompleteModelCode,
                           "region %d translates without a velocity", t->domain->id);
    return *motion;
}

// The velocity kernels fill n x 3; the columns of edge unknowns still hold an
// earlier kernel's values and are zeroed before the square scatter.
void zero_edge_columns(double* const* L, int count)
{
    for (int p = 0; p < count; ++p)
        for (int q = 3; q < count; ++q)
            L[p][q] = 0.0;
}

// Stored position of (row, col) in symmetric storage, -1 when absent.
int stored_position(const Fem_Matrix& m, int row, int col)
{
    for (int k = m.row_start[row]; k < m.row_start[row + 1]; ++k)
        if (m.col_index[k] == col)
            return k;
    return -1;
}

// One value set of a Fem_Matrix as the condensation reads and writes it.
struct ValueSet {
    double* diagonal;
    double* terms;
    double* rhs;
};

ValueSet first_set(Fem_Matrix& m)
{
    return {m.diagonal, m.terms, m.rhs};
}

ValueSet second_set(Fem_Matrix& m)
{
    return {m.diagonal2, m.terms2, m.rhs2};
}

// Dense copy of one stored row (columns above the row in symmetric storage),
// read through `row_values` and cleared again by `forget`.
class RowScatter {
public:
    explicit RowScatter(int n) : values_(static_cast<std::size_t>(n), 0.0) {}
    void load(const Fem_Matrix& m, const double* terms, int row)
    {
        row_ = row;
        for (int k = m.row_start[row]; k < m.row_start[row + 1]; ++k)
            values_[m.col_index[k]] = terms[k];
        matrix_ = &m;
    }
    // Entry (row, col); 0 outside the matrix or the pattern.
    double at(int col) const { return col >= 0 && col < int(values_.size()) ? values_[col] : 0.0; }
    void forget()
    {
        for (int k = matrix_->row_start[row_]; k < matrix_->row_start[row_ + 1]; ++k)
            values_[matrix_->col_index[k]] = 0.0;
    }

private:
    std::vector<double> values_;
    const Fem_Matrix* matrix_ = nullptr;
    int row_ = 0;
};

double dot(const double* a, const double* b, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += a[k] * b[k];
    return sum;
}

struct MortarSizes {
    int n_master, n_slave, n_stationary, n_total;
};

void check_mortar_blocks(const Fem_Matrix& Q, const Fem_Matrix& A, const Fem_Matrix& B,
                         const MortarSizes& s)
{
    const bool fits = s.n_total <= Q.dim && s.n_master <= A.dim &&
                      s.n_total - s.n_stationary <= A.dim && s.n_slave + s.n_stationary <= B.dim &&
                      s.n_master + s.n_stationary <= s.n_total;
    if (!fits)
        throw yException2D(
            kCondensationType, kCondensationCode,
            "mortar condensation: blocks do not fit (coupled %d of %d rows, master %d, slave %d, "
            "stationary %d, A %d rows, B %d rows)",
            s.n_total, Q.dim, s.n_master, s.n_slave, s.n_stationary, A.dim, B.dim);
}

// G = P (B_ss P^T) for the nm x ns rows P and bp[c] = B_ss P[c]: the
// master block of P B_ss P^T, nm x nm row-major, by one matrix product.
std::vector<double> master_block(double** P, const std::vector<double>& bp, int nm, int ns)
{
    std::vector<double> g(static_cast<std::size_t>(nm) * nm, 0.0);
    if (nm == 0 || ns == 0)
        return g;
    std::vector<double> rows(static_cast<std::size_t>(nm) * ns);
    for (int i = 0; i < nm; ++i)
        std::copy(P[i], P[i] + ns, rows.data() + static_cast<std::size_t>(i) * ns);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nm, nm, ns, 1.0, rows.data(), ns,
                bp.data(), ns, 0.0, g.data(), nm);
    return g;
}

// The slave-stationary block of B: for each slave row its stored entries
// (position, stationary column) in storage order, and the columns reached.
struct SlaveStationary {
    std::vector<int> row_start, position, column, reached;

    SlaveStationary(const Fem_Matrix& B, int ns, int nst) : row_start{0}
    {
        std::vector<char> seen(static_cast<std::size_t>(nst), 0);
        for (int i = 0; i < ns; ++i) {
            for (int k = B.row_start[i]; k < B.row_start[i + 1]; ++k) {
                const int t = B.col_index[k] - ns;
                if (t < 0 || t >= nst)
                    continue;
                position.push_back(k);
                column.push_back(t);
                if (!seen[t]) {
                    seen[t] = 1;
                    reached.push_back(t);
                }
            }
            row_start.push_back(static_cast<int>(position.size()));
        }
    }
    // z = p^T B_s,st, summed in the order of B's storage; z holds zeros
    // outside the reached columns and is cleared by clear.
    void product(const double* terms, const double* p, double* z) const
    {
        for (std::size_t i = 0; i + 1 < row_start.size(); ++i)
            for (int e = row_start[i]; e < row_start[i + 1]; ++e)
                z[column[e]] += terms[position[e]] * p[i];
    }
    void clear(double* z) const
    {
        for (int t : reached)
            z[t] = 0.0;
    }
};

// One value set of the condensation; products of B's set come from `product`
// (submat_vec or submat_vec2); `terms` is B's set of stored entries.
template <class Product>
void condense(Fem_Matrix& Q, ValueSet q, Fem_Matrix& A, ValueSet a, Fem_Matrix& B, ValueSet b,
              double** P, const MortarSizes& s, Product product)
{
    const int nm = s.n_master, ns = s.n_slave, nst = s.n_stationary;
    // B_ss P[c] for every master unknown c, the master block from them, and
    // z = P[j]^T B_s,st row by row over the stationary columns it reaches.
    std::vector<double> bp(static_cast<std::size_t>(nm) * ns),
        z(static_cast<std::size_t>(nst), 0.0);
    for (int c = 0; c < nm; ++c)
        product(B, P[c], bp.data() + static_cast<std::size_t>(c) * ns);
    const std::vector<double> g = master_block(P, bp, nm, ns);
    const SlaveStationary coupling(B, ns, nst);
    RowScatter a_row(A.dim), b_row(B.dim);

    for (int j = 0; j < s.n_total; ++j) {
        const int begin = Q.row_start[j], end = Q.row_start[j + 1];
        if (j < nm) {
            const double* g_row = g.data() + static_cast<std::size_t>(j) * nm;
            coupling.product(b.terms, P[j], z.data());
            a_row.load(A, a.terms, j);
            q.diagonal[j] = g_row[j] + a.diagonal[j];
            for (int k = begin; k < end; ++k) {
                const int c = Q.col_index[k];
                if (c < nm)
                    q.terms[k] = g_row[c] + a_row.at(c);
                else if (c < nm + nst)
                    q.terms[k] = z[c - nm];
                else
                    q.terms[k] = a_row.at(c - nst);
            }
            q.rhs[j] = dot(P[j], b.rhs, ns) + a.rhs[j];
            coupling.clear(z.data());
            a_row.forget();
        } else if (j < nm + nst) {
            const int i = j - nm + ns;
            b_row.load(B, b.terms, i);
            q.diagonal[j] = b.diagonal[i];
            for (int k = begin; k < end; ++k) {
                const int c = Q.col_index[k] - nm + ns;
                q.terms[k] = c < ns + nst ? b_row.at(c) : 0.0;
            }
            q.rhs[j] = b.rhs[i];
            b_row.forget();
        } else {
            const int i = j - nst;
            a_row.load(A, a.terms, i);
            q.diagonal[j] = a.diagonal[i];
            for (int k = begin; k < end; ++k)
                q.terms[k] = a_row.at(Q.col_index[k] - nst);
            q.rhs[j] = a.rhs[i];
            a_row.forget();
        }
    }
}

} // namespace

// ------------------------------------------------------------ velocity term

void fem2d_matrix_equation::lorenz_matrix_assembly()
{
    fem_Point3 velocity;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!moves_with_velocity_term(t))
            continue;
        fem2d_elementary_matrix elm(kConductivity, t, basis, 0.0, length_unit, kMotionScalarForm,
                                    elm_mtx);
        lorenz_add_to_equation(t, elm, velocity);
    }
}

void fem2d_matrix_equation::velocity_term_matrix(fem2d_Triangle* triangle,
                                                 fem2d_elementary_matrix& elm, fem_Point3& velocity)
{
    const fem2d_Motion& motion = motion_of(triangle);
    if (sys->lorentz_motion && motion.is_translation()) {
        velocity.set_coor(motion.velocity[0] / length_unit, motion.velocity[1] / length_unit,
                          motion.velocity[2] / length_unit);
        elm.lorenz_matrix_uniform(velocity.x, velocity.y);
    } else {
        // Rigid rotation about the origin in model coordinates: w (-y, x),
        // w the rotation speed (counter-clockwise positive).
        const double w = motion.motion_vector[kRotationSpeed];
        double vx[3], vy[3];
        for (int i = 0; i < 3; ++i) {
            vx[i] = -w * triangle->points[i]->y;
            vy[i] = w * triangle->points[i]->x;
        }
        elm.lorenz_matrix_nodal(vx, vy);
    }
}

bool fem2d_matrix_equation::lorenz_element_matrix(fem2d_Triangle* triangle)
{
    if (!moves_with_velocity_term(triangle))
        return false;
    fem2d_elementary_matrix elm(kConductivity, triangle, basis, 0.0, length_unit, kMotionScalarForm,
                                elm_mtx);
    fem_Point3 velocity;
    velocity_term_matrix(triangle, elm, velocity);
    return true;
}

void fem2d_matrix_equation::lorenz_add_to_equation(fem2d_Triangle* triangle,
                                                   fem2d_elementary_matrix& elm,
                                                   fem_Point3& velocity)
{
    velocity_term_matrix(triangle, elm, velocity);
    GatherOptions options;
    options.side = dof_side;
    options.n_edge = elm.num_edge_dofs;
    options.nodal = nodal_solution; // fixed values lift into the right-hand side
    options.edge = edge_solution;
    LocalDofs local;
    planix_detail::gather_local_dofs(triangle, options, local);
    zero_edge_columns(elm_mtx, local.count);
    scatter_square(local, elm_mtx, 1);
}

void fem2d_matrix_equation::lorenz_matrix_assembly_test(fem_Point3* velocity)
{
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!moves_with_velocity_term(t))
            continue;
        fem2d_elementary_matrix elm(kPermeability, t, basis, 0.0, length_unit, kMotionScalarForm,
                                    elm_mtx);
        lorenz_add_to_equation_test(t, elm, velocity);
    }
}

bool fem2d_matrix_equation::uniform_velocity_matrix(fem2d_Triangle* triangle,
                                                    fem2d_elementary_matrix& elm,
                                                    const fem_Point3* velocity)
{
    const fem2d_Motion& motion = motion_of(triangle);
    if (!sys->lorentz_motion || !motion.is_translation())
        return false;
    const double vx = velocity ? velocity->x : motion.velocity[0] / length_unit;
    const double vy = velocity ? velocity->y : motion.velocity[1] / length_unit;
    elm.lorenz_matrix_uniform(vx, vy);
    return true;
}

bool fem2d_matrix_equation::lorenz_element_matrix_test(fem2d_Triangle* triangle,
                                                       const fem_Point3* velocity)
{
    if (!moves_with_velocity_term(triangle))
        return false;
    fem2d_elementary_matrix elm(kPermeability, triangle, basis, 0.0, length_unit, kMotionScalarForm,
                                elm_mtx);
    return uniform_velocity_matrix(triangle, elm, velocity);
}

void fem2d_matrix_equation::lorenz_add_to_equation_test(fem2d_Triangle* triangle,
                                                        fem2d_elementary_matrix& elm,
                                                        fem_Point3* velocity)
{
    if (!uniform_velocity_matrix(triangle, elm, velocity))
        return;
    GatherOptions options;
    options.side = dof_side;
    options.n_edge = elm.num_edge_dofs;
    options.nodal = nodal_solution;
    options.edge = edge_solution;
    LocalDofs local;
    planix_detail::gather_local_dofs(triangle, options, local);
    zero_edge_columns(elm_mtx, local.count);
    scatter_square(local, elm_mtx, 1);
}

// ---------------------------------------------------------------- dual cells

void fem2d_matrix_equation::center_based_matrix_assembly()
{
    Fem_Matrix& m = *matrix;
    std::printf("%s", kDualCellRule);
    std::printf(kDualCellSize, m.dim, m.size);
    if (const fem2d_Triangle* first = mesh->triangles->head;
        first && first->domain && first->domain->material)
        std::printf(kDualCellMaterial, first->domain->material->get_material(kPermittivity));

    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        const int r = *e->p1->current_dof_number;
        const int c = *e->p2->current_dof_number;
        if (r >= m.dim || c >= m.dim)
            continue; // numbers of another system: nothing of this matrix
        // Two points sharing one unknown (a periodic pair) have no difference to couple.
        if ((r < 0 && c < 0) || r == c)
            continue;
        for (const fem2d_Triangle* t : {e->triangle1, e->triangle2}) {
            if (!t || t->excluded)
                continue;
            const double w = t->r_get_reactance(e->id);
            if (r >= 0 && c >= 0) {
                m.diagonal[r] += w;
                m.diagonal[c] += w;
                const int low = r < c ? r : c, high = r < c ? c : r;
                const int k = stored_position(m, low, high);
                if (k >= 0)
                    m.terms[k] -= w;
                else
                    std::printf(r < c ? kStoreError : kStoreErrorLower, low, high, w);
            } else if (r < 0) {
                m.diagonal[c] += w;
                m.rhs[c] += w * nodal_solution[e->p1->id];
            } else {
                m.diagonal[r] += w;
                m.rhs[r] += w * nodal_solution[e->p2->id];
            }
        }
    }
}

// -------------------------------------------------------------------- mortar

void fem2d_matrix_equation::mortar_matrix_assembly(Fem_Matrix* A, Fem_Matrix* B, double** P,
                                                   fem2d_Coupling* coupling)
{
    const MortarSizes s{coupling->num_master_dofs(), coupling->num_slave_dofs(),
                        coupling->num_stationary_dofs(), coupling->dofs->num_dofs()};
    check_mortar_blocks(*matrix, *A, *B, s);
    const int ns = s.n_slave;
    condense(*matrix, first_set(*matrix), *A, first_set(*A), *B, first_set(*B), P, s,
             [ns](Fem_Matrix& b, const double* x, double* y) {
                 b.submat_vec(0, ns - 1, 0, ns - 1, x, y);
             });
    if (element_type != 3)
        return;
    condense(*matrix, second_set(*matrix), *A, second_set(*A), *B, second_set(*B), P, s,
             [ns](Fem_Matrix& b, const double* x, double* y) {
                 b.submat_vec2(0, ns - 1, 0, ns - 1, x, y);
             });
}
