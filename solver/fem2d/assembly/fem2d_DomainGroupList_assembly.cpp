// Assembly of the global system from the domain groups' matrices: every
// stored group entry (i, j) moves to (map[i], map[j]) of the global matrix,
// transposed into the upper triangle under symmetric storage. A group in
// coordinate storage keeps its diagonal among the stored entries (its
// separate diagonal array is a copy), so only the stored entries move; its
// lower entries are skipped for a symmetric global matrix, and a symmetric
// group's entries are mirrored into a global matrix with full rows.
#include "fem2d_DomainGroupList.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_matrix_equation.h"

#include "detail/owned_matrix.h"

#include <utility>
#include <vector>

namespace {

enum class ValueSet { kFirst, kSecond };

bool has_block(const fem2d_DomainGroup& g, const Fem_Matrix* m)
{
    return m && g.dofs && g.dofs->global_map && m->dim <= g.dofs->n_dofs;
}

void store(Fem_Matrix& global, ValueSet set, int i, int j, double a)
{
    if (global.symmetric && !global.coo && j < i)
        std::swap(i, j);
    if (set == ValueSet::kFirst)
        global.mat_store(i, j, a, 0.0);
    else
        global.mat2_store(i, j, a, 0.0);
}

// Adds one value set of the group matrix m into global through map, with
// its right-hand side when with_rhs.
void add_block(const Fem_Matrix& m, const int* map, Fem_Matrix& global, ValueSet set, bool with_rhs)
{
    const bool first = set == ValueSet::kFirst;
    const double* diag = first ? m.diagonal : m.diagonal2;
    const double* values = first ? m.terms : m.terms2;
    const double* rhs = first ? m.rhs : m.rhs2;
    double* global_rhs = first ? global.rhs : global.rhs2;
    if (!values && m.size > 0)
        return;
    const bool global_upper = global.symmetric && !global.coo;
    for (int i = 0; i < m.dim; ++i) {
        const int b = map[i];
        if (!m.coo && diag)
            store(global, set, b, b, diag[i]);
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            const int col = m.col_index[k];
            if (col < 0 || col >= m.dim)
                continue;
            const int c = map[col];
            if (m.coo && global_upper && c < b)
                continue;
            store(global, set, b, c, values[k]);
            if (!m.coo && !global_upper && c != b)
                store(global, set, c, b, values[k]);
        }
        if (with_rhs && rhs && global_rhs && rhs[i] != 0.0)
            global_rhs[b] += rhs[i];
    }
}

// A new matrix equation lays the global pattern out and zeroes the values.
void lay_out_pattern(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* global_mtx,
                     fem2d_DofList& global, int element_type)
{
    const fem2d_matrix_equation layout(sys, mesh, global_mtx, &global, element_type, true);
}

// The lift of g's fixed values, -K_fd u_d of its linear stiffness, that its
// right-hand side took when it was assembled (sources left out), into
// lift in the group's numbering.
void fixed_value_lift(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DomainGroup& g,
                      std::vector<double>& lift)
{
    planix_detail::OwnedMatrix scratch;
    if (g.mtx->coo) {
        scratch->initiation_COO(g.mtx->dim, g.mtx->size);
    } else {
        scratch->initiation(g.mtx->dim, g.mtx->size);
        scratch->symmetric = g.mtx->symmetric;
    }
    g.redirect_to_grpdofs(mesh);
    fem2d_matrix_equation equation(sys, mesh, scratch.get(), g.dofs, sys ? sys->formulation : 0,
                                   false);
    equation.vector_potential_matrix_assembly(-1.0, false, &g);
    lift.assign(scratch->rhs, scratch->rhs + scratch->dim);
}

double step_time(const Fem2d_Sys* sys, int step)
{
    return sys && sys->sys_flags[0] ? step * sys->time_step : -1.0;
}

} // namespace

void fem2d_DomainGroupList::initial_group_doflist_matrix(fem2d_BndcdList* bc, int element_type,
                                                         double time, bool flag)
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        g->build_dof_matrix(sys, mesh, bc, element_type, time, flag);
}

void fem2d_DomainGroupList::assemble_matrix_blocks(Fem_Matrix* global_mtx, fem2d_DofList& global,
                                                   int element_type)
{
    lay_out_pattern(sys, mesh, global_mtx, global, element_type);
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        if (!has_block(*g, g->mtx))
            continue;
        add_block(*g->mtx, g->dofs->global_map, *global_mtx, ValueSet::kFirst, true);
        if (element_type == 3 && g->eddy_current)
            add_block(*g->mtx, g->dofs->global_map, *global_mtx, ValueSet::kSecond, true);
    }
}

void fem2d_DomainGroupList::add_rhs_blocks(double* rhs) const
{
    for (const fem2d_DomainGroup* g = head; g; g = g->next) {
        if (!has_block(*g, g->mtx) || !g->mtx->rhs || (!g->mtx->terms && g->mtx->size > 0))
            continue;
        const int* map = g->dofs->global_map;
        for (int i = 0; i < g->mtx->dim; ++i)
            if (g->mtx->rhs[i] != 0.0)
                rhs[map[i]] += g->mtx->rhs[i];
    }
}

void fem2d_DomainGroupList::add_source_blocks(fem2d_DofList& global, double* rhs)
{
    add_rhs_blocks(rhs);
    std::vector<double> lift;
    bool lifted = false;
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        if (!has_block(*g, g->mtx) || !g->mtx->rhs || (!g->mtx->terms && g->mtx->size > 0))
            continue;
        fixed_value_lift(sys, mesh, *g, lift);
        lifted = true;
        const int* map = g->dofs->global_map;
        for (int i = 0; i < g->mtx->dim; ++i)
            rhs[map[i]] -= lift[static_cast<std::size_t>(i)];
    }
    if (lifted)
        redirect_to_global_dof(global);
}

void fem2d_DomainGroupList::assemble_matrix_blocks_nl(Fem_Matrix* lin_mtx, Fem_Matrix* nl_sys,
                                                      fem2d_DofList& global, double* x)
{
    nl_sys->matrix_reevaluation(true);
    lay_out_pattern(sys, mesh, nl_sys, global, 1);
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        if (!g->upd_nonlinear && has_block(*g, g->mtx))
            add_block(*g->mtx, g->dofs->global_map, *nl_sys, ValueSet::kFirst, false);

    const int n = global.num_dofs();
    std::vector<double> t(static_cast<std::size_t>(nl_sys->dim), 0.0);
    if (nl_sys->coo)
        nl_sys->mat_vec_COO(nl_sys->size, x, t.data());
    else
        nl_sys->mat_vec(n, x, t.data());

    // A nonlinear group's residual counts its fixed values (K(u) u over
    // the whole of u): their lift leaves the linear right-hand side, which
    // keeps the group's sources.
    std::vector<double> lift;
    bool lifted = false;
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        if (!g->upd_nonlinear || !has_block(*g, g->nl_mtx))
            continue;
        add_block(*g->nl_mtx, g->dofs->global_map, *nl_sys, ValueSet::kFirst, true);
        if (!g->mtx || g->mtx->dim != g->nl_mtx->dim)
            continue;
        fixed_value_lift(sys, mesh, *g, lift);
        lifted = true;
        for (int i = 0; i < g->mtx->dim; ++i)
            nl_sys->rhs[g->dofs->global_map[i]] -= lift[static_cast<std::size_t>(i)];
    }
    if (lifted)
        redirect_to_global_dof(global);
    for (int k = 0; k < n; ++k)
        nl_sys->rhs[k] += lin_mtx->rhs[k] - t[k];
}

void fem2d_DomainGroupList::update_rhs(Fem_Matrix* global_mtx, int step)
{
    const double time = step_time(sys, step);
    if (global_mtx)
        global_mtx->set_rhs_zero();
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        g->redirect_to_grpdofs(mesh);
        if (g->upd_rhs && g->mtx && g->mtx_eqn) {
            g->mtx->set_rhs_zero();
            g->mtx_eqn->rhs_update(time, g);
        }
        if (!global_mtx || !has_block(*g, g->mtx))
            continue;
        const int* map = g->dofs->global_map;
        for (int i = 0; i < g->mtx->dim; ++i)
            if (g->mtx->rhs[i] != 0.0)
                global_mtx->rhs[map[i]] += g->mtx->rhs[i];
    }
}

void fem2d_DomainGroupList::update_rhs(int step)
{
    update_rhs(nullptr, step);
}

void fem2d_DomainGroupList::update_matrix_non_linear(int step)
{
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        if (!g->upd_nonlinear || !g->dofs)
            continue;
        g->redirect_to_grpdofs(mesh);
        g->build_matrix_nonlinear(g->dofs->sys, g->dofs->mesh, step, false);
    }
}

// Groups that follow the motion with fixed dofs are reassembled with the
// step's solution; the global matrix is rebuilt from the blocks unless a
// group's dofs move (its caller then renumbers first).
void fem2d_DomainGroupList::update_matrix_system(Fem_Matrix* global_mtx, fem2d_DofList& global,
                                                 fem2d_Solution* solution)
{
    bool rebuilt = false;
    bool dofs_move = false;
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        dofs_move = dofs_move || g->upd_dof_motion;
        if (!g->upd_matrix_motion || g->upd_dof_motion || !g->mtx_eqn)
            continue;
        g->mtx_eqn->set_solution_pointers(solution);
        g->redirect_to_grpdofs(mesh);
        g->rebuild_matrix();
        rebuilt = true;
    }
    if (!rebuilt || dofs_move || !global_mtx)
        return;
    global_mtx->matrix_reevaluation(true);
    assemble_matrix_blocks(global_mtx, global, 1);
}
