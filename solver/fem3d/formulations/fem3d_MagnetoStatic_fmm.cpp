// The reduced magnetic scalar potential with a multipole boundary-element
// exterior (method "fem_bem_fmm"): the finite-element region's potentials
// and a single-layer flux density q on the open boundary's facets, the
// exterior potential q / (4 pi mu0 r) matched to the region's on the
// facets, its normal flux closing the region's boundary rows (the kind-2
// block structure, its single and double layers through multipole trees).
// The finite-element block is factorised and the facet unknowns solved by
// GMRES on its Schur complement; the region's potentials follow from q.
// A region without held potentials has a singular block (the constants):
// it is pinned at one unknown and the region's constant is bordered onto
// the facet unknowns with the flux balance as its row. The applied uniform
// field's normal flux loads the boundary rows as in the dense road.
//
// Rank 0 builds the trees and runs GMRES; the other ranks join the
// finite-element block's MUMPS factorisations and solves.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_Force.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "fem_bem_BlockStructure.h"
#include "fem_bem_Bmatrix.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "bem/detail/boundary_numbering.h"
#include "bem/detail/coupled_rows.h"
#include "bem/detail/fmm_operator.h"
#include "detail/error_codes.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/sources/source_field.h"
#include "formulations/steps/turned_part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kVariables = "Variable management ...";
constexpr const char* kSetup = "Matrix equation setup ...";
constexpr const char* kSolvingFem = "Solving fem matrix equation ...";
constexpr int kCurrentSource = 1;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;
constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kGmresTolerance = 1e-6;
constexpr int kKrylovSteps = 1000;
constexpr char kNotConverged[] = "Error: the bordered multipole GMRES did not reach its tolerance: "
                                 "%d iterations, error %e, tolerance %e\n";
constexpr int kFixedPointFmm = 1;
constexpr double kTolerance = 1e-7;
constexpr int kMaxPasses = 15;

double squared_norm(const std::vector<double>& x)
{
    double s = 0.0;
    for (double v : x)
        s += v * v;
    return s;
}

double squared_distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// The applied uniform flux density (the last imposed H or B holds, as in
// the dense road's operator), zero without one.
std::vector<double> applied_flux_density(const fem3d_SourceList* sources)
{
    std::vector<double> b(3, 0.0);
    for (const fem_Source* s : sources->sources) {
        if (s == nullptr || (s->type() != kFieldIntensity && s->type() != kFluxDensity))
            continue;
        for (int i = 0; i < 3; ++i)
            b[static_cast<std::size_t>(i)] =
                s->type() == kFieldIntensity ? s->value(i) * kMu0 : s->value(i);
    }
    return b;
}

// The applied field's normal flux on the boundary points' rows: the
// facet integral of each vertex function times n . B (outer normal).
void add_applied_normal_flux(Fem_Matrix& fem, bem_Mesh* mesh, const std::vector<double>& b)
{
    const double s = mesh->length_scale;
    for (fem3d_Facet* f : mesh->facet_chain()) {
        const double normal_b = f->on[0] * b[0] + f->on[1] * b[1] + f->on[2] * b[2];
        const double share = normal_b * f->area() * s * s / 3.0;
        for (int k = 0; k < 3; ++k) {
            const int d = f->points[k]->dof_no[0];
            if (d >= 0 && d < fem.dim)
                fem.rhs[d] += share;
        }
    }
}

// The scales of the bordered system's extra row and column. unit: the
// facet rows' mean diagonal (s22 P_ii, of length^3 / mu0) over their mean
// coupling with a constant on the boundary points (s21 M21 1, a facet's
// area). The unscaled row and column, of area size, weighed (a length over
// mu0) less than the facet rows in GMRES's residual, so the flux balance
// went unheld as the model grew (9 % off at a 10 m sphere, 31 % at 10 km).
// diagonal: that mean diagonal, the size of c's scaled column.
struct BorderingScale {
    double unit = 1.0;
    double diagonal = 1.0;
};

BorderingScale bordering_scale(const fem_bem_Bmatrix& b)
{
    const int e21 = b.num_entries == 4 ? 2 : 1, e22 = e21 + 1;
    const int n1 = b.block_size[1], nf = b.block_size[2];
    const std::vector<double> d = vd::fmm_diagonal(*b.entry_matrix[e22]);
    const std::vector<double> ones(static_cast<std::size_t>(std::max(n1, 1)), 1.0);
    std::vector<double> a(static_cast<std::size_t>(std::max(nf, 1)), 0.0);
    b.entry_matrix[e21]->mat_vec(ones.data(), a.data());
    double diagonal = 0.0, area = 0.0;
    int n = 0;
    for (int i = 0; i < nf && i < static_cast<int>(d.size()); ++i, ++n) {
        diagonal += std::fabs(b.entry_scale[e22] * d[static_cast<std::size_t>(i)]);
        area += std::fabs(b.entry_scale[e21] * a[static_cast<std::size_t>(i)]);
    }
    if (!(diagonal > 0.0) || !(area > 0.0))
        return {};
    return {diagonal / area, diagonal / n};
}

// K with the off-diagonal entries of the row and column of unknown p
// cleared (upper symmetric storage): regular when K's kernel is the
// constants.
void pin_unknown(Fem_Matrix& k, int p)
{
    for (int i = 0; i <= p; ++i)
        for (int at = k.row_start[i]; at < k.row_start[i + 1]; ++at)
            if (i == p || k.col_index[at] == p)
                k.terms[at] = 0.0;
}

// The coupled system of a region without held potentials, whose
// finite-element block K is singular (the constants): with K_p the block
// decoupled at unknown p, every y = K_p^-1 g (g_p taken as 0) has K y = g -
// (1^T g) e_p, so the potentials are phi = K_p^-1 (f - B q) + c 1 where the
// flux balance 1^T (f - B q) = 0 holds. GMRES on the facet unknowns and c:
// the facet rows s22 M22 q + s21 M21 (phi on the boundary) = 0 and the
// balance (B q summed, against f summed). The balance row and c's column
// are scaled by one unit to the facet rows' size (bordering_scale). GMRES
// is preconditioned on the right by the inverses of the single layer's
// leaf self blocks on the facet unknowns and by 1 / (the mean diagonal)
// on c, so that every column of the preconditioned system is of size 1
// whatever the model's size (36 steps to 21 on the tests' whole sphere,
// 38 to 21 on the benchmark's). Returns the converged flag; q and phi
// (all the region's unknowns) out.
class BorderedSchur {
public:
    BorderedSchur(const Fem3d_Sys* sys, fem_bem_Bmatrix& blocks, Fem_Matrix& pinned, int p)
        : b_(blocks), k_(pinned), p_(p), solve_(sys, &pinned), scale_(bordering_scale(blocks)),
          leaf_blocks_(*blocks.entry_matrix[facet_entry(blocks)],
                       blocks.entry_scale[facet_entry(blocks)])
    {
    }

    // y = K_p^-1 g (g's entry p taken as 0); false when the solve failed.
    bool region(std::vector<double> g, std::vector<double>& y)
    {
        g[static_cast<std::size_t>(p_)] = 0.0;
        std::copy(g.begin(), g.end(), k_.rhs);
        return solve_.solve(y.data()) == 0;
    }

    // out (facets, then the balance row) = A (q, c), c in units of
    // scale_.unit and the balance times scale_.unit.
    bool apply(const double* v, double* out)
    {
        const int n1 = b_.block_size[1], nf = b_.block_size[2], start1 = b_.block_offsets[1];
        std::vector<double> t(static_cast<std::size_t>(std::max(n1, 1)), 0.0);
        vd::boundary_rows_product(b_, v, t.data());
        std::vector<double> g(static_cast<std::size_t>(k_.dim), 0.0), y(g.size(), 0.0);
        double balance = 0.0;
        for (int j = 0; j < n1; ++j) {
            g[static_cast<std::size_t>(b_.dof_map[start1 + j])] -= t[static_cast<std::size_t>(j)];
            balance += t[static_cast<std::size_t>(j)];
        }
        if (!region(g, y))
            return false;
        facet_rows(v, y.data(), scale_.unit * v[nf], out);
        out[nf] = scale_.unit * balance;
        return true;
    }

    // out = s22 M22 q + s21 M21 (y + c) at the boundary points.
    void facet_rows(const double* q, const double* y, double c, double* out) const
    {
        const int e21 = b_.num_entries == 4 ? 2 : 1, e22 = e21 + 1;
        const int n1 = b_.block_size[1], nf = b_.block_size[2], start1 = b_.block_offsets[1];
        b_.entry_matrix[e22]->mat_vec(q, out);
        for (int i = 0; i < nf; ++i)
            out[i] *= b_.entry_scale[e22];
        std::vector<double> at(static_cast<std::size_t>(std::max(n1, 1)), 0.0),
            w(static_cast<std::size_t>(nf), 0.0);
        for (int j = 0; j < n1; ++j)
            at[static_cast<std::size_t>(j)] = y[b_.dof_map[start1 + j]] + c;
        b_.entry_matrix[e21]->mat_vec(at.data(), w.data());
        for (int i = 0; i < nf; ++i)
            out[i] += b_.entry_scale[e21] * w[static_cast<std::size_t>(i)];
    }

    // GMRES (one cycle of at most m steps, relative tolerance tol) on
    // A x = r (r's last entry the balance, x's c, both unscaled); x starts
    // at 0. False, after an "Error:" line, when it stops short.
    bool solve(std::vector<double> r, std::vector<double>& x, double tol, int m, bool& failed)
    {
        const int n = static_cast<int>(r.size());
        r.back() *= scale_.unit;
        // The Krylov vectors grow a step at a time (their room reserved).
        std::vector<double> V(static_cast<std::size_t>(n), 0.0),
            H(static_cast<std::size_t>(m) * (m + 1), 0.0);
        V.reserve(static_cast<std::size_t>(n) * (m + 1));
        std::vector<double> c(m + 1), s(m + 1), g(m + 1, 0.0), work(m + 2);
        double beta = 0.0;
        for (double v : r)
            beta += v * v;
        beta = std::sqrt(beta);
        std::fill(x.begin(), x.end(), 0.0);
        failed = false;
        if (beta == 0.0)
            return true;
        for (int i = 0; i < n; ++i)
            V[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] / beta;
        g[0] = beta;
        double rho = beta;
        int j = 0;
        std::vector<double> z(static_cast<std::size_t>(n), 0.0);
        while (rho > tol * beta && j < m) {
            V.resize(static_cast<std::size_t>(n) * (j + 2), 0.0);
            precondition(V.data() + static_cast<std::size_t>(j) * n, z.data());
            if (!apply(z.data(), V.data() + static_cast<std::size_t>(j + 1) * n)) {
                failed = true;
                return false;
            }
            rho = gmres_arnoldi_step(V.data(), H.data(), work.data(), c.data(), s.data(), g.data(),
                                     n, m, j);
            ++j;
        }
        // Back substitution: H (upper j x j) y = g.
        std::vector<double> y(static_cast<std::size_t>(std::max(j, 1)), 0.0);
        for (int i = j - 1; i >= 0; --i) {
            double sum = g[static_cast<std::size_t>(i)];
            for (int k = i + 1; k < j; ++k)
                sum -= H[static_cast<std::size_t>(k) + static_cast<std::size_t>(m) * i] *
                       y[static_cast<std::size_t>(k)];
            y[static_cast<std::size_t>(i)] =
                sum / H[static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * i];
        }
        std::fill(z.begin(), z.end(), 0.0);
        for (int k = 0; k < j; ++k)
            for (int i = 0; i < n; ++i)
                z[static_cast<std::size_t>(i)] +=
                    y[static_cast<std::size_t>(k)] * V[static_cast<std::size_t>(k) * n + i];
        precondition(z.data(), x.data());
        x.back() *= scale_.unit;
        std::printf(
            " Number of iterations = %d,  Final residual = %e (the region's constant bordered)\n",
            j, rho);
        const bool converged = rho <= tol * beta;
        if (!converged)
            std::printf(kNotConverged, j, rho / beta, tol);
        return converged;
    }

private:
    // The entry of the facet rows' single layer (s22 M22).
    static int facet_entry(const fem_bem_Bmatrix& b) { return b.num_entries == 4 ? 3 : 2; }

    // z = M^-1 v: the single layer's leaf blocks on the facet unknowns,
    // the mean diagonal on c.
    void precondition(const double* v, double* z) const
    {
        const int nf = b_.block_size[2];
        leaf_blocks_.apply(v, z, nf);
        z[nf] = v[nf] / scale_.diagonal;
    }

    fem_bem_Bmatrix& b_;
    Fem_Matrix& k_;
    int p_;
    vd::RepeatedSolve solve_;
    BorderingScale scale_;
    vd::FmmSelfBlockInverse leaf_blocks_;
};

} // namespace

void fem3d_MagnetoStatic::fmm_get_rhsk(double* out, fem_bem_Bmatrix* b, const double* values)
{
    vd::facet_rows_load(*b, values, out);
}

void fem3d_MagnetoStatic::fmm_get_phi_from_q(double* x, double* phi, fem_bem_Bmatrix* b,
                                             const double* r)
{
    Fem_Matrix& fem = *b->fem_matrix;
    const int n = fem.dim;
    const int start1 = b->block_offsets[1], start2 = b->block_offsets[2];
    const int nf = b->block_size[2];
    std::vector<double> q(static_cast<std::size_t>(std::max(nf, 1)), 0.0);
    for (int i = 0; i < nf; ++i)
        q[static_cast<std::size_t>(i)] = x[b->dof_map[start2 + i]];
    // The couplings of the boundary points' rows with the facets.
    vd::boundary_rows_product(*b, q.data(), phi);
    std::copy(r, r + n, fem.rhs);
    for (int j = 0; j < b->block_size[1]; ++j)
        fem.rhs[b->dof_map[start1 + j]] -= phi[j];
    std::vector<double> y(static_cast<std::size_t>(std::max(n, 1)), 0.0);
    if (n > 0) {
        const int solved = vd::solve_linear(fem3d_sys, &fem, y.data());
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
    }
    std::copy(y.begin(), y.begin() + n, x);
}

void fem3d_MagnetoStatic::scalar_potential_solver_fembem_fmm_motion()
{
    check_fembem_problem();
    const fem3d_SourceList* sources = fem3d_sys->source_list;
    // The multipole blocks hold no images.
    for (const fem3d_BemBoundary* b = fem3d_sys->bndcd_list->bem.head; b != nullptr; b = b->next)
        if (b->symmetry[0] != 0 || b->symmetry[1] != 0 || b->symmetry[2] != 0)
            vd::not_available("the multipole FEM-BEM scalar potential of a \"bem\" boundary with "
                              "symmetry images");
    fem3d_Motion* motion = fembem_motion_run() ? fem3d_sys->motions->head : nullptr;
    if (motion)
        vd::refuse_turning_the_open_boundary(fem3d_sys, fem3d_mesh, motion);
    if (!fmm_step_sources(motion))
        return;
    if (sol)
        sol->id = motion_step;
    if (stage(kVariables)) {
        cancelled_ = true;
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    if (bem_mesh == nullptr || bem_mesh->n_facets == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Magnetostatic solver: the FEM-BEM scalar potential's \"bem\" boundary holds no facet");
    if (sources->sources.front()->type() != kCurrentSource)
        h_oriented_imposed_source_update();
    if (nonlinear)
        refuse_held_potentials();
    if (stage(kSetup)) {
        cancelled_ = true;
        return;
    }
    const std::vector<double> applied = applied_flux_density(sources);
    // The finite-element block of a pass (the initial permeabilities at the
    // first, the secant ones of the last pass's field after it), assembled
    // in place so that the block structure keeps it, with the applied flux
    // on its boundary rows; its right-hand side is kept as the pass's load
    // (the solves overwrite it).
    vd::OwnedMatrix fem;
    std::vector<double> load;
    const auto assemble_block = [&](int iteration) {
        fem.get()->matrix_clear();
        scalar_potential_equation_setup(fem.get(), dofs, iteration);
        add_applied_normal_flux(*fem.get(), bem_mesh, applied);
        load.assign(fem.get()->rhs, fem.get()->rhs + fem.get()->dim);
    };
    assemble_block(1);
    const int n_fem = dofs.num_dofs;
    fem3d_DofList bem_dofs(fem3d_sys, fem3d_mesh);
    const int n_facets = vd::number_facet_unknowns(bem_dofs, bem_mesh, n_fem);
    const int total = n_fem + n_facets;
    num_dofs = n_fem;
    // Kept between the steps of a motion and freed at its last one.
    if (motion_step == 0 || solution == nullptr) {
        delete[] solution;
        solution = new double[static_cast<std::size_t>(std::max(total, 1))]();
    }
    const bool last_step = motion == nullptr || motion_step >= motion->steps;
    struct Release {
        double*& x;
        bool last;
        ~Release()
        {
            if (last) {
                delete[] x;
                x = nullptr;
            }
        }
    } release{solution, last_step};
    if (stage(kSolvingFem)) {
        cancelled_ = true;
        return;
    }
    std::printf("\nmoving step: %d, nstep: %d\n\n", motion_step, motion ? motion->steps : 0);
    std::printf("Time cost before build fmm...\n");
    fem3d_sys->end_time();
    fem_bem_BlockStructure structure;
    structure.kind = 2;
    structure.sys = fem3d_sys;
    structure.mesh = fem3d_mesh;
    structure.bem_mesh = bem_mesh;
    structure.build_blocks();
    {
        const vd::BoundaryNumbering numbering(bem_mesh);
        structure.set_block(fem.get(), true, 0, 0, nullptr);
    }
    fem_bem_Bmatrix blocks(&structure);
    blocks.size = total;
    blocks.set_dof_map(&structure, &bem_dofs);
    std::printf("Time cost before mgmres fmm...\n");
    fem3d_sys->end_time();
    bool held = false;
    for (const fem3d_Point* p = fem3d_mesh->points->head; p != nullptr && !held; p = p->next)
        held = p->dof_no[0] < 0;
    // Without held potentials the block alone is singular (the constants):
    // it is pinned at an inner unknown and the constant bordered.
    int pin = 0;
    for (const fem3d_Point* point = fem3d_mesh->points->head; point != nullptr; point = point->next)
        if (point->dof_no[0] >= 0 && point->bem_dof_no[0] < 0) {
            pin = point->dof_no[0];
            break;
        }
    // The facet unknowns by GMRES on the Schur complement of the block as
    // last assembled, then the region: x (total values) the region's
    // potentials and the facet unknowns. False when a solve failed.
    const auto coupled_solve = [&](int iteration, double* x) -> bool {
        if (held || n_fem == 0) {
            // The region alone with its loads: the known part of the facet rows.
            if (n_fem > 0) {
                std::copy(load.begin(), load.end(), fem.get()->rhs);
                const int solved = vd::solve_linear(fem3d_sys, fem.get(), x);
                if (!vd::solve_succeeded(solved, cancelled_, status_))
                    return false;
            }
            std::vector<double> rhs(static_cast<std::size_t>(std::max(n_facets, 1)), 0.0);
            std::vector<double> q(rhs.size(), 0.0);
            std::vector<double> phi(static_cast<std::size_t>(std::max(blocks.block_size[1], 1)),
                                    0.0);
            std::vector<double> history(static_cast<std::size_t>(kKrylovSteps + 100), 0.0);
            fmm_get_rhsk(rhs.data(), &blocks, x);
            double abs_tol = -1.0;
            if (!blocks.solve_fmm_motion(q.data(), rhs.data(), kGmresTolerance, abs_tol, 1,
                                         kKrylovSteps, history.data(), fem3d_sys))
                return vd::solve_succeeded(1, cancelled_, status_);
            std::copy(q.begin(), q.begin() + n_facets, x + n_fem);
            fmm_get_phi_from_q(x, phi.data(), &blocks, load.data());
            return status_ == 0 && !cancelled_;
        }
        vd::OwnedMatrix pinned;
        scalar_potential_equation_setup(pinned.get(), dofs, iteration);
        pin_unknown(*pinned.get(), pin);
        BorderedSchur schur(fem3d_sys, blocks, *pinned.get(), pin);
        std::vector<double> y(static_cast<std::size_t>(n_fem), 0.0);
        std::vector<double> zero(static_cast<std::size_t>(std::max(n_facets, 1)), 0.0);
        std::vector<double> r(static_cast<std::size_t>(n_facets) + 1, 0.0), v(r.size(), 0.0);
        if (!schur.region(load, y))
            return vd::solve_succeeded(1, cancelled_, status_);
        schur.facet_rows(zero.data(), y.data(), 0.0, r.data());
        for (int i = 0; i < n_facets; ++i)
            r[static_cast<std::size_t>(i)] = -r[static_cast<std::size_t>(i)];
        for (double f : load)
            r[static_cast<std::size_t>(n_facets)] += f;
        bool failed = false;
        if (!schur.solve(r, v, kGmresTolerance, kKrylovSteps, failed) || failed)
            return vd::solve_succeeded(1, cancelled_, status_);
        // The region: K_p^-1 (f - B q) + c.
        std::vector<double> t(static_cast<std::size_t>(std::max(blocks.block_size[1], 1)), 0.0);
        vd::boundary_rows_product(blocks, v.data(), t.data());
        std::vector<double> g(load);
        for (int j = 0; j < blocks.block_size[1]; ++j)
            g[static_cast<std::size_t>(blocks.dof_map[blocks.block_offsets[1] + j])] -=
                t[static_cast<std::size_t>(j)];
        if (!schur.region(g, y))
            return vd::solve_succeeded(1, cancelled_, status_);
        const double c = v[static_cast<std::size_t>(n_facets)];
        for (int i = 0; i < n_fem; ++i)
            x[i] = y[static_cast<std::size_t>(i)] + c;
        std::copy(v.begin(), v.begin() + n_facets, x + n_fem);
        return true;
    };
    std::printf("start computing fem-bem-fmm linear equation\n");
    if (!coupled_solve(1, solution))
        return;
    if (nonlinear && !fmm_nonlinear_passes(total, assemble_block, coupled_solve))
        return;
    std::printf("Time cost after mgmres fmm...\n");
    fem3d_sys->end_time();
    fem3d_mesh->edges->add_source_to_solution(false);
    scalar_potential_solution_map(1);
    if (vd::any_force_domain(fem3d_mesh)) {
        fem3d_Force force(fem3d_sys, fem3d_mesh);
        force.determine_force_domain();
        force.derivative_of_energy_md(0.0, 0, 0.0, true);
        std::printf("force: %e, %e, %e\n", force.total_force[0], force.total_force[1],
                    force.total_force[2]);
    }
}

// Relaxed fixed-point passes from the linear solve: each pass assembles the
// block, its load and the pinned block anew with the secant permeabilities
// of the last pass's field and solves the coupled system for the whole
// potential.
bool fem3d_MagnetoStatic::fmm_nonlinear_passes(int total, const std::function<void(int)>& assemble,
                                               const std::function<bool(int, double*)>& solve)
{
    nl_type = kFixedPointFmm;
    fem3d_mesh->edges->add_source_to_solution(false);
    scalar_potential_solution_map(1);
    std::vector<double> previous(solution, solution + total), y(previous.size(), 0.0);
    double relaxation = 1.0, error = 1.0;
    int k = 2;
    for (; error >= kTolerance && k <= kMaxPasses; ++k) {
        std::printf("\nfem-bem-fmm nonlinear iteration=%d\n\n", k);
        assemble(k);
        std::fill(y.begin(), y.end(), 0.0);
        if (!solve(k, y.data()))
            return false;
        const double yy = squared_norm(y);
        const double next = yy > 0.0 ? squared_distance(previous, y) / yy : 0.0;
        if (relaxation == 1.0 && std::fabs((error - next) / error) < 0.3)
            relaxation = 0.5;
        std::printf("fem-bem-fmm nonlinear iteration %d, error = %e, coef: %e\n", k, next,
                    relaxation);
        for (int i = 0; i < total; ++i)
            solution[i] = (1.0 - relaxation) * previous[static_cast<std::size_t>(i)] +
                          relaxation * y[static_cast<std::size_t>(i)];
        fem3d_mesh->edges->add_source_to_solution(false);
        scalar_potential_solution_map(1);
        std::copy(solution, solution + total, previous.begin());
        error = next;
    }
    if (error >= kTolerance)
        std::printf("Warning: the nonlinear multipole FEM-BEM scalar potential stopped after "
                    "%d passes at the "
                    "error %e (tolerance %e).\n",
                    k - 1, error, kTolerance);
    return true;
}

bool fem3d_MagnetoStatic::fmm_step_sources(fem3d_Motion* motion)
{
    if (motion_step == 0) {
        // The edges' own sources (the coils' field) of the first step,
        // before the impressed fields: every later step starts from them.
        e_src_2_src_temp(fem3d_mesh);
        return true;
    }
    vd::require_rotation(motion);
    if (edge_source_backup == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Magnetostatic solver: motion step %d of the multipole FEM-BEM scalar "
                           "potential without the sources of step 0",
                           motion_step);
    fem3d_mesh->update_mesh_rotation(motion, motion->step_angle * std::numbers::pi / 180.0,
                                     fem3d_sys->source_list);
    if (vd::has_coil_sources(fem3d_sys))
        return calculate_dc_source() == 0;
    e_src_temp_2_e_src(fem3d_mesh);
    return true;
}
