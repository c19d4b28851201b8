// The group list's own bookkeeping, the group builds, and the merge of the
// group matrices into the global system: a stored group entry (r, k) moves
// to (map[r], map[k]), into the upper triangle under symmetric storage; a
// row or column mapped to -1 (fixed by the global marking) is dropped. A
// group in coordinate storage keeps its diagonal among its stored entries
// (the diagonal array is a copy), so only those move.
#include "fem3d_DomainGroupList.h"

#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_matrix_equation.h"

#include "assembly/detail/domain_groups.h"

#include <utility>
#include <vector>

namespace {

namespace vd = voluna::detail;

enum class ValueSet { first, second };

bool has_block(const fem3d_DomainGroup& g, const Fem_Matrix* m)
{
    return m && g.dofs && g.dofs->grp_global_map && m->dim <= g.dofs->num_dofs;
}

void store(Fem_Matrix& global, ValueSet set, int i, int j, double a)
{
    if (global.symmetric && !global.coo && j < i)
        std::swap(i, j);
    if (set == ValueSet::first)
        global.mat_store(i, j, a, 0.0);
    else
        global.mat2_store(i, j, a, 0.0);
}

// The first value set of a symmetric group matrix into a symmetric global
// one (both in rows). A group row's entries above the diagonal that stay
// above it follow one another in their global row, in the group row's order
// (the global columns were filled from it): the place after the last one
// found is tried first, the row searched only when another column is there.
// Every entry lands where the store would put it.
void add_upper_rows(const Fem_Matrix& m, const int* map, Fem_Matrix& global, bool with_rhs)
{
    for (int r = 0; r < m.dim; ++r) {
        const int R = map[r];
        if (R < 0)
            continue;
        if (R >= global.dim) {
            store(global, ValueSet::first, R, R, m.diagonal[r]); // refused as the store refuses it
            continue;
        }
        global.diagonal[R] += m.diagonal[r];
        int next = global.row_start[R];
        const int end = global.row_start[R + 1];
        for (int k = m.row_start[r]; k < m.row_start[r + 1]; ++k) {
            const int col = m.col_index[k];
            const int C = col >= 0 && col < m.dim ? map[col] : -1;
            if (C < 0)
                continue;
            if (C <= R) {
                store(global, ValueSet::first, R, C, m.terms[k]);
                continue;
            }
            if (next >= end || global.col_index[next] != C) {
                next = global.row_start[R];
                while (next < end && global.col_index[next] != C)
                    ++next;
                if (next == end)
                    continue; // outside the pattern: the store drops it
            }
            global.terms[next++] += m.terms[k];
        }
        if (with_rhs && m.rhs && global.rhs && m.rhs[r] != 0.0)
            global.rhs[R] += m.rhs[r];
    }
}

// One value set of the group matrix m into global through map, with its
// nonzero right-hand side entries when with_rhs.
void add_block(const Fem_Matrix& m, const int* map, Fem_Matrix& global, ValueSet set, bool with_rhs)
{
    const bool first = set == ValueSet::first;
    if (first && !m.coo && m.diagonal && m.terms && global.symmetric && !global.coo &&
        global.terms) {
        add_upper_rows(m, map, global, with_rhs);
        return;
    }
    const double* diag = first ? m.diagonal : m.diagonal2;
    const double* values = first ? m.terms : m.terms2;
    const double* rhs = first ? m.rhs : m.rhs2;
    double* global_rhs = first ? global.rhs : global.rhs2;
    if (!values && m.size > 0)
        return;
    const bool global_upper = global.symmetric && !global.coo;
    for (int r = 0; r < m.dim; ++r) {
        const int R = map[r];
        if (R < 0)
            continue;
        if (!m.coo && diag)
            store(global, set, R, R, diag[r]);
        for (int k = m.row_start[r]; k < m.row_start[r + 1]; ++k) {
            const int col = m.col_index[k];
            const int C = col >= 0 && col < m.dim ? map[col] : -1;
            if (C < 0 || (m.coo && global_upper && C < R))
                continue;
            store(global, set, R, C, values[k]);
            if (!m.coo && !global_upper && C != R)
                store(global, set, C, R, values[k]);
        }
        if (with_rhs && rhs && global_rhs && rhs[r] != 0.0)
            global_rhs[R] += rhs[r];
    }
}

double step_time(const Fem3d_Sys* sys, int step)
{
    return sys && sys->sys_flags[0] ? step * sys->time_step : -1.0;
}

} // namespace

void fem3d_DomainGroupList::build_domaingroup_list(fem3d_DomainGroup* g)
{
    if (!g)
        return;
    g->grp_id = count++;
    g->next = nullptr;
    if (tail)
        tail->next = g;
    else
        head = g;
    tail = g;
}

fem3d_DomainGroup* fem3d_DomainGroupList::get_grp_by_id(int id) const
{
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        if (g->grp_id == id)
            return g;
    return nullptr;
}

void fem3d_DomainGroupList::identify_eddy_current_group()
{
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        g->identity_eddy_current();
}

void fem3d_DomainGroupList::matrix_rhs_update_markers_identification()
{
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        g->matrix_rhs_update_markers_identification();
}

void fem3d_DomainGroupList::initial_group_doflist_matrix_edgeelements(fem3d_BndcdList* bc, int kind,
                                                                      double)
{
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        g->build_dof_matrix_edgeelements(sys, mesh, bc, kind);
}

void fem3d_DomainGroupList::initial_group_doflist_matrix_nodalelements(fem3d_BndcdList* bc,
                                                                       int kind, double x,
                                                                       bool flag)
{
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        g->build_dof_matrix_nodalelements(sys, mesh, bc, kind, x, flag);
}

void fem3d_DomainGroupList::assemble_matrix_blocks(Fem_Matrix* global, fem3d_DofList* global_list,
                                                   int kind)
{
    {
        const fem3d_matrix_equation layout(sys, mesh, global, *global_list, kind);
    }
    for (fem3d_DomainGroup* g = head; g; g = g->next) {
        if (!has_block(*g, g->mtx))
            continue;
        add_block(*g->mtx, g->dofs->grp_global_map, *global, ValueSet::first, true);
        if (kind == 3 && g->eddy_current)
            add_block(*g->mtx, g->dofs->grp_global_map, *global, ValueSet::second, true);
    }
}

void fem3d_DomainGroupList::assemble_matrix_blocks_nl(Fem_Matrix* linear, Fem_Matrix* global,
                                                      fem3d_DofList* global_list, double* x)
{
    global->matrix_reevaluation(true);
    {
        const fem3d_matrix_equation layout(sys, mesh, global, *global_list, 1);
    }
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        if (!g->upd_nonlinear && has_block(*g, g->mtx))
            add_block(*g->mtx, g->dofs->grp_global_map, *global, ValueSet::first, false);
    const int n = global_list->num_dofs;
    std::vector<double> y(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    global->mat_vec(n, x, y.data());
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        if (g->upd_nonlinear && has_block(*g, g->nl_mtx))
            add_block(*g->nl_mtx, g->dofs->grp_global_map, *global, ValueSet::first, true);
    for (int k = 0; k < n; ++k)
        global->rhs[k] += linear->rhs[k] - y[static_cast<std::size_t>(k)];
}

void fem3d_DomainGroupList::update_rhs(int step)
{
    const double t = step_time(sys, step);
    for (fem3d_DomainGroup* g = head; g; g = g->next) {
        if (!g->dofs || !g->mtx)
            continue;
        g->redirect_to_grpdofs(mesh);
        if (g->upd_rhs) {
            g->mtx->set_rhs_zero();
            if (g->mtx_eqn)
                g->mtx_eqn->edge_element_rhs_update(t, g);
        }
    }
}

void fem3d_DomainGroupList::update_rhs(Fem_Matrix* global, int step)
{
    global->set_rhs_zero();
    update_rhs(step);
    for (fem3d_DomainGroup* g = head; g; g = g->next) {
        if (!has_block(*g, g->mtx))
            continue;
        const int* map = g->dofs->grp_global_map;
        for (int r = 0; r < g->mtx->dim; ++r)
            if (g->mtx->rhs[r] != 0.0 && map[r] >= 0)
                global->rhs[map[r]] += g->mtx->rhs[r];
    }
}

void fem3d_DomainGroupList::delete_domaingroup_list()
{
    for (fem3d_DomainGroup* g = head; g;) {
        fem3d_DomainGroup* following = g->next;
        delete g;
        g = following;
    }
    head = tail = nullptr;
    count = 0;
    delete[] global_dofs;
    global_dofs = nullptr;
}
