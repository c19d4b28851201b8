// The h-oriented (t-omega) eddy-current solve: the field strength H =
// grad phi + h with the magnetic scalar potential phi on every point and
// the edge field h in the eddy-current domains (with the cuts of each
// conductor), the resistivity curl-curl in the first value set and the
// permeability terms in the second (times omega), one complex solve and
// the complex blocks in the dual solution file.
//
// The problem's Dirichlet entries fix phi (their value) and h (0) on their
// panels, so that a difference of magnetic potential between two panels
// drives the field; their known values are set by the marking, after the
// arrays are cleared.
//
// A "Current" source's steady-current field is the impressed field, and the
// cuts its panel crosses carry its current: on every edge of such a cut the
// impressed field is the cut's current times the edge's coefficient (in the
// air too, so the field around the conductor circulates the current), and
// the cut's own unknown is held at zero. Left free, that unknown took the
// opposite current, so that the solved total cancelled the source. A panel
// that no cut crosses (a conductor ending on the boundary) is refused.
//
// Under mpirun a problem large enough on first-order tetrahedra is
// assembled by every rank for its own block of them, the held cut rows
// included (formulations/distributed/distributed_h_oriented.*).
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"

#include "detail/output_file.h"
#include "formulations/distributed/distributed_h_oriented.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/h_oriented_numbering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolvingEddyCurrentHoriented = "Solving matrix equation ...";
constexpr int kEddyCurrentEddyCurrentHoriented = 3;
constexpr int kSecondSetLayoutEddyCurrentHoriented = 3;
constexpr int kCurrentEddyCurrentHoriented = 1;

// The row of cut k's unknown (k from 1), or -1.
int cut_row(const Fem3d_Mesh* mesh, int k)
{
    for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        for (int j = 0; e->links && j < e->links->n; ++j)
            if (std::abs(e->links->ids[j]) == k && e->links->dofs && e->links->dofs[j])
                return e->links->dofs[j]->row;
    return -1;
}

// The rows of the cuts that carry a current (inside a system of n
// unknowns), each printed with its current.
std::vector<int> held_cut_rows(const Fem3d_Mesh* mesh, const std::map<int, double>& currents, int n)
{
    std::vector<int> rows;
    for (const auto& [cut, current] : currents) {
        const int r = cut_row(mesh, cut);
        std::printf(" cut %d carries %e A (row %d held)\n", cut, current, r);
        if (r >= 0 && r < n)
            rows.push_back(r);
    }
    return rows;
}

// Row r keeps only a unit diagonal in both value sets: its unknown is zero.
void hold_at_zero(Fem_Matrix& m, int r)
{
    for (int i = 0; i < m.dim; ++i)
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            if (i == r || m.col_index[k] == r)
                m.terms[k] = m.terms2[k] = 0.0;
    m.diagonal[r] = 1.0;
    m.diagonal2[r] = 0.0;
    m.rhs[r] = m.rhs2[r] = 0.0;
}

} // namespace

// The currents of the cuts that the "Current" sources' panels cross (cut
// number from 1 to current): on the first facet of a panel with an edge on
// one cut, the cut's current makes that edge's impressed value its own.
// The impressed field of every cut edge then follows from its cuts.
std::map<int, double> fem3d_EddyCurrent::h_oriented_cut_currents()
{
    std::map<int, double> currents;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (edges->source == nullptr || fem3d_mesh->panels == nullptr)
        return currents;
    for (const fem3d_Panel* panel = fem3d_mesh->panels->head; panel; panel = panel->next) {
        if (panel->source == nullptr || panel->source->type() != kCurrentEddyCurrentHoriented)
            continue;
        // Least squares over the panel's cut edges: sum_k coef_k c_k = source.
        std::vector<int> cuts;
        std::vector<std::vector<double>> rows;
        std::vector<double> values;
        for (const fem3d_Facet* f = fem3d_mesh->facets->head; f; f = f->next) {
            if (f->terminal != panel)
                continue;
            for (int k = 0; k < f->n_edges; ++k) {
                const fem3d_Edge* e = f->edges[k];
                if (e->links == nullptr || e->links->n == 0)
                    continue;
                std::vector<double> row(cuts.size(), 0.0);
                for (int j = 0; j < e->links->n; ++j) {
                    const int id = std::abs(e->links->ids[j]);
                    std::size_t at = 0;
                    while (at < cuts.size() && cuts[at] != id)
                        ++at;
                    if (at == cuts.size()) {
                        cuts.push_back(id);
                        row.push_back(0.0);
                    }
                    row[at] += (e->links->ids[j] < 0 ? -1.0 : 1.0) * e->links->coeffs[j];
                }
                rows.push_back(row);
                values.push_back(edges->source[e->id]);
            }
        }
        const std::size_t n = cuts.size();
        // A conductor that ends on the boundary has no cut through its
        // terminal: its current would not be held (the solve cancelled it).
        if (n == 0)
            vd::not_available(
                "the h-oriented eddy currents of a \"Current\" source whose panel no cut crosses "
                "(a conductor ending on the boundary)");
        std::vector<double> normal(n * n, 0.0), rhs(n, 0.0);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                rhs[i] += rows[r][i] * values[r];
                for (std::size_t j = 0; j < rows[r].size(); ++j)
                    normal[i * n + j] += rows[r][i] * rows[r][j];
            }
        // Gauss-Jordan with partial pivoting; a cut that the panel's edges
        // see only in a fixed combination with others (no pivot left) takes
        // no current of its own.
        double scale = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            scale = std::max(scale, std::fabs(normal[i * n + i]));
        if (scale == 0.0)
            continue;
        std::vector<double> c(n, 0.0);
        std::vector<std::size_t> pivot_of(n, n);
        std::size_t row = 0;
        for (std::size_t col = 0; col < n && row < n; ++col) {
            std::size_t p = row;
            for (std::size_t r = row + 1; r < n; ++r)
                if (std::fabs(normal[r * n + col]) > std::fabs(normal[p * n + col]))
                    p = r;
            if (std::fabs(normal[p * n + col]) <= 1e-12 * scale)
                continue;
            for (std::size_t j = 0; j < n; ++j)
                std::swap(normal[row * n + j], normal[p * n + j]);
            std::swap(rhs[row], rhs[p]);
            for (std::size_t r = 0; r < n; ++r) {
                if (r == row)
                    continue;
                const double q = normal[r * n + col] / normal[row * n + col];
                for (std::size_t j = 0; j < n; ++j)
                    normal[r * n + j] -= q * normal[row * n + j];
                rhs[r] -= q * rhs[row];
            }
            pivot_of[col] = row++;
        }
        for (std::size_t col = 0; col < n; ++col)
            if (pivot_of[col] < n)
                c[col] = rhs[pivot_of[col]] / normal[pivot_of[col] * n + col];
        for (std::size_t i = 0; i < n; ++i)
            currents[cuts[i]] = c[i];
    }
    if (currents.empty())
        return currents;
    for (const fem3d_Edge* e = edges->head; e; e = e->next) {
        if (e->links == nullptr || e->links->n == 0)
            continue;
        double value = 0.0;
        for (int j = 0; j < e->links->n; ++j) {
            const auto it = currents.find(std::abs(e->links->ids[j]));
            if (it != currents.end())
                value += it->second * (e->links->ids[j] < 0 ? -1.0 : 1.0) * e->links->coeffs[j];
        }
        edges->source[e->id] = value;
        if (edges->source2)
            edges->source2[e->id] = 0.0;
    }
    return currents;
}

void fem3d_EddyCurrent::h_oriented_variable_management(fem3d_DofList& dofs)
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_solution();
    vd::HOrientedNumbering how;
    how.problem_type = kEddyCurrentEddyCurrentHoriented;
    how.with_dirichlet = true;
    how.build_cuts = [](fem3d_Cut& cut) { cut.build_cuts_per_conductor(); };
    vd::number_h_oriented_unknowns(fem3d_sys, fem3d_mesh, dofs, how);
}

void fem3d_EddyCurrent::h_oriented_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int m = dofs.non_zero_entries - n;
    matrix->initiation(n, m);
    matrix->initiation2(n, m);
    matrix->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs,
                                   kSecondSetLayoutEddyCurrentHoriented);
    equation.h_oriented_matrix_assembly();
    equation.elm_mtx_delete();
}

void fem3d_EddyCurrent::h_oriented_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    h_oriented_variable_management(dofs);
    num_dofs = dofs.num_dofs;
    const std::map<int, double> cut_currents = h_oriented_cut_currents();
    const vd::OwnedComplexVector unknowns(cx_, num_dofs);
    const double omega = 2.0 * std::numbers::pi * frequence_;
    if (num_dofs > 0 && vd::distributes_h_oriented_eddy_current(*fem3d_sys, *fem3d_mesh, dofs)) {
        // Rank 0 holds no matrix: the ranks' blocks form the system and its loads.
        fem3d_mesh->points->reset_source();
        const std::vector<int> held = held_cut_rows(fem3d_mesh, cut_currents, num_dofs);
        if (stage(kSolvingEddyCurrentHoriented) ||
            !solved(
                vd::solve_h_oriented_eddy_current_distributed(fem3d_mesh, dofs, omega, held, cx_)))
            return;
        for (int i = 0; i < num_dofs; i += 100)
            std::printf(" cx_[%d] = (%e, %e)\n", i, cx_[i].real(), cx_[i].imag());
    } else if (num_dofs > 0) {
        vd::OwnedMatrix matrix;
        Fem_Matrix& m = *matrix.get();
        h_oriented_equation_setup(&m, dofs);
        for (const int r : held_cut_rows(fem3d_mesh, cut_currents, m.dim))
            hold_at_zero(m, r);
        for (int i = 0; i < m.dim; ++i) {
            if (i % 100 == 0)
                std::printf(" mat->diagonal[%d] = %e %e\n", i, m.diagonal[i], m.diagonal2[i]);
            m.diagonal2[i] *= omega;
        }
        for (int k = 0; k < m.row_start[m.dim]; ++k)
            m.terms2[k] *= omega;
        for (int i = 0; i < m.dim; ++i) {
            if (i % 100 == 0)
                std::printf(" mat->rhs[%d] = (%e, %e)\n", i, m.rhs[i], m.rhs2[i]);
            m.rhs2[i] *= omega;
        }
        if (stage(kSolvingEddyCurrentHoriented) ||
            !solved(vd::solve_linear_complex(fem3d_sys, &m, cx_)))
            return;
        for (int i = 0; i < num_dofs; i += 100)
            std::printf(" cx_[%d] = (%e, %e)\n", i, cx_[i].real(), cx_[i].imag());
    }
    for (int i = 0; i < num_dofs; i += 5000)
        std::printf(" cx_[%d] = (%e, %e) \n", i, cx_[i].real(), cx_[i].imag());
    h_oriented_solution_map();
}

void fem3d_EddyCurrent::h_oriented_solution_map()
{
    std::ofstream out = vd::open_output_file(fem3d_sys->dual_solution_name);
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.write_scalar_potential_complex(out, cx_);
    map.map_edge_solution_complex_dump(out, cx_, false, true);
}

void fem3d_EddyCurrent::h_oriented_energy_integration(double t)
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 0);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.one_form_element_energy_integration(short{2}, t, false, 0.0);
    energy.two_form_element_energy_integration(short{1}, t);
    energy.elm_mtx_delete();
}
