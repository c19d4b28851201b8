// The circuit rows of voltage- and current-driven coils in the e-oriented
// systems of eddy currents and transient magnetics. Each conductor domain
// of a coil has one circuit unknown (its `marker` row); a sub-group is the
// set of domains of one conductor-group number. A winding row holds the
// resistance R = int |curl t|^2 / sigma of the source field t (unit current)
// in the first value set and its flux coupling int t . curl w_j with the
// edge unknowns in the second (the time-derivative set); the rows that tie
// the sub-groups of one source together are written as constraints into
// the row's stored entries, the diagonal included in every storage form.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kVoltage = 2;
constexpr int kQuasiMagnetostatic = 3;
constexpr int kTransientMagnetic = 4;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr const char* kNoSubGroupDomain =
    "coil source %s: sub-group %d (conductor group %d) matches no conductor domain";
constexpr const char* kSolidWinding = "the winding terms of a coil's prism or hexahedron";
constexpr int kMaxCoilEdges = 12; // a hexahedron's

// One sub-group k of a coil source: its group ids and the shape of its row.
struct SubGroup {
    int k = 0;
    int g = 0;
    int g_next = -1;
    int g_prev = -1;
    bool loop_row = false;
    bool own_row_only = false;
};

bool coil_problem(const Fem3d_Sys* sys)
{
    return sys->problem_type == kQuasiMagnetostatic || sys->problem_type == kTransientMagnetic;
}

bool handled(const fem_Source* s)
{
    return s->type() == kVoltage || (s->connection_type() == 1 && s->sub_group_count != 1);
}

SubGroup sub_group(const fem_Source* s, int k)
{
    const int n = s->sub_group_count;
    const bool voltage = s->type() == kVoltage;
    const bool parallel = s->connection_type() == 1;
    SubGroup sg;
    sg.k = k;
    sg.g = s->sub_group_id(k);
    sg.g_next = k < n - 1 ? s->sub_group_id(k + 1) : -1;
    sg.g_prev = k > 0 ? s->sub_group_id(k - 1) : -1;
    sg.loop_row = voltage ? (parallel || k == 0) : k < n - 1;
    sg.own_row_only = voltage && parallel;
    return sg;
}

// Conductor domains with a positive conductor-group number.
template <class F> void for_each_coil_domain(const Fem3d_Mesh* mesh, F f)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_conductor() && d->aux_int_a > 0)
            f(d);
}

// The rows of sub-group k and of the one before it (-1: none). A sub-group
// that no conductor domain carries would leave its row out of the system
// unseen: it is refused, naming the source.
void sub_group_rows(const Fem3d_Mesh* mesh, const fem_Source* s, const SubGroup& sg, int& r_k,
                    int& r_prev)
{
    r_k = -1;
    r_prev = -1;
    bool found = false;
    bool stop = false;
    for_each_coil_domain(mesh, [&](const fem3d_Domain* d) {
        if (stop)
            return;
        if (d->aux_int_a == sg.g) {
            r_k = d->marker;
            found = true;
        } else if (sg.g_prev >= 0 && d->aux_int_a == sg.g_prev) {
            r_prev = d->marker;
        } else if (r_k > 0 && r_prev > 0) {
            stop = true;
        }
    });
    if (!found) {
        const char* name = s->get_name() ? s->get_name() : "";
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode, kNoSubGroupDomain, name, sg.k,
                           sg.g);
    }
}

bool in_sub_groups(const fem_Source* s, int h)
{
    for (int m = 0; m < s->sub_group_count; ++m)
        if (s->sub_group_id(m) == h)
            return true;
    return false;
}

// The constraint row r of sub-group k in the row's stored entries of the
// first value set, and its own diagonal in the diagonal array of every form.
void write_constraint(Fem_Matrix& m, const fem_Source* s, int r, int r_prev)
{
    const int n = s->sub_group_count;
    const bool voltage = s->type() == kVoltage;
    for (int p = m.row_start[r]; p < m.row_start[r + 1]; ++p) {
        const int c = m.col_index[p];
        if (c <= r - n)
            continue;
        if (!voltage)
            m.terms[p] = 1.0;
        else if (c == r)
            m.terms[p] = 1.0;
        else if (r_prev >= 0 && c == r_prev)
            m.terms[p] = -1.0;
    }
    m.diagonal[r] = 1.0;
}

// A source's value along its circuit's unit current: a terminal where the
// current leaves counts negative.
void add_source_value(Fem_Matrix& m, const fem_Source* s, int row, bool imaginary)
{
    const double v = s->value() * s->s_direction();
    const double phi = s->s_phase() / 180.0 * std::numbers::pi;
    m.rhs[row] += v * std::cos(phi);
    if (imaginary && m.rhs2)
        m.rhs2[row] += v * std::sin(phi);
}

// A voltage source's sub-group k on the conductor group of an earlier one:
// its second terminal on the same conductor, not a circuit of its own.
bool repeated_terminal(const fem_Source* s, int k)
{
    if (s->type() != kVoltage)
        return false;
    for (int m = 0; m < k; ++m)
        if (s->sub_group_id(m) == s->sub_group_id(k))
            return true;
    return false;
}

bool source_row(const fem_Source* s, const SubGroup& sg)
{
    return s->type() == kVoltage ? sg.loop_row : !sg.loop_row;
}

// The coil sources of the system's list (positions below its count) that
// the coil equations handle.
template <class F> void for_each_coil_source(const Fem3d_Sys* sys, F f)
{
    if (!coil_problem(sys) || sys->source_list == nullptr)
        return;
    const fem3d_SourceList* list = sys->source_list;
    for (int i = 0; i < list->count && i < static_cast<int>(list->sources.size()); ++i) {
        const fem_Source* s = list->sources[static_cast<std::size_t>(i)];
        if (s != nullptr && handled(s))
            f(s);
    }
}

} // namespace

// The terminals of one voltage-driven conductor (V on one end, 0 on the
// other) share its row: the first writes the winding terms, every one adds
// its value.
void fem3d_matrix_equation::fcc_coil_element_matrix_assembly()
{
    std::vector<int> wound;
    const auto first_winding = [&](int row) {
        if (row < 0 || std::find(wound.begin(), wound.end(), row) != wound.end())
            return false;
        wound.push_back(row);
        return true;
    };
    for_each_coil_source(sys, [&](const fem_Source* s) {
        const int n = s->sub_group_count;
        const bool voltage = s->type() == kVoltage;
        const bool parallel = s->connection_type() == 1;
        for (int k = 0; k < n; ++k) {
            if (repeated_terminal(s, k))
                continue;
            const SubGroup sg = sub_group(s, k);
            int r_k = -1, r_prev = -1;
            sub_group_rows(mesh, s, sg, r_k, r_prev);
            if (voltage && sg.loop_row && !first_winding(r_k)) {
                if (nl_step <= 1)
                    add_source_value(*matrix, s, r_k, e_oriented);
                continue;
            }
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
                if (el->excluded || el->domain == nullptr || el->domain->marker < 0)
                    continue;
                const int h = el->domain->aux_int_a;
                bool own = h == sg.g;
                if (!own) {
                    const bool series_other =
                        voltage && !parallel && sg.loop_row && in_sub_groups(s, h);
                    const bool next_of_current = !voltage && sg.loop_row && h == sg.g_next;
                    if (!series_other && !next_of_current)
                        continue;
                }
                fem3d_elementary_matrix em(kPermeability, el, 0.0, elm_mtx, unit_scale, 2);
                attach_table(em, el);
                fcc_element_add_to_equation(el, em, r_k, own, sg.own_row_only, voltage, sg.loop_row,
                                            parallel);
            }
            if (!sg.loop_row && r_k >= 0)
                write_constraint(*matrix, s, r_k, r_prev);
            if (nl_step <= 1 && r_k >= 0 && source_row(s, sg))
                add_source_value(*matrix, s, r_k, e_oriented);
        }
        if (voltage && n == 0) {
            int R = -1;
            bool wind = true;
            for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
                if (el->excluded || el->domain == nullptr || el->domain->aux_int_a != s->group_id())
                    continue;
                if (R != el->domain->marker) {
                    R = el->domain->marker;
                    wind = first_winding(R);
                }
                if (!wind)
                    continue;
                fem3d_elementary_matrix em(kPermeability, el, 0.0, elm_mtx, unit_scale, 2);
                attach_table(em, el);
                fcc_element_add_to_equation(el, em, R, true, true, true, true, parallel);
            }
            if (R >= 0 && nl_step <= 1)
                add_source_value(*matrix, s, R, e_oriented);
        }
    });
}

void fem3d_matrix_equation::fcc_coil_nl_element_matrix_assembly()
{
    for_each_coil_source(sys, [&](const fem_Source* s) {
        const int n = s->sub_group_count;
        for (int k = 0; k < n; ++k) {
            if (repeated_terminal(s, k))
                continue;
            const SubGroup sg = sub_group(s, k);
            int r_k = -1, r_prev = -1;
            sub_group_rows(mesh, s, sg, r_k, r_prev);
            if (r_k >= 0 && source_row(s, sg))
                add_source_value(*matrix, s, r_k, true);
        }
        if (s->type() == kVoltage && n == 0) {
            int R = -1;
            for_each_coil_domain(mesh, [&](const fem3d_Domain* d) {
                if (d->aux_int_a == s->group_id())
                    R = d->marker;
            });
            if (R >= 0)
                add_source_value(*matrix, s, R, true);
        }
    });
}

void fem3d_matrix_equation::fcc_element_add_to_equation(fem3d_Element* el,
                                                        fem3d_elementary_matrix& em, int row,
                                                        bool own, bool own_row_only, bool voltage,
                                                        bool loop_row, bool parallel)
{
    if (!sys->voltage_sources || !loop_row || edge_source == nullptr)
        return;
    const int ne = el->n_edges;
    bool carries = false;
    for (int e = 0; e < ne; ++e)
        carries = carries || edge_source[el->edges[e]->id] != 0.0;
    if (!carries)
        return;
    if (el->kind != 0)
        vd::not_available(kSolidWinding);
    const int target = own ? el->domain->marker : own_row_only ? -1 : row;
    if (target < 0)
        return;
    Fem_Matrix& m = *matrix;
    const double s = (!own && !voltage && parallel) ? -1.0 : 1.0;
    if (e_oriented) {
        double c[kMaxCoilEdges];
        coil_flux_coupling(el, em, c);
        for (int i = 0; i < ne; ++i)
            if (const int d = el->edges[i]->dof_no; d >= 0)
                m.mat2_store(target, d, s * c[i], 0.0);
    }
    m.mat_store(target, el->domain->marker, s * coil_resistance(el, em), 0.0);
}

void fem3d_matrix_equation::coil_flux_coupling(fem3d_Element* el, fem3d_elementary_matrix& em,
                                               double* c)
{
    em.one_form_reference_matrix();
    const int ne = el->n_edges;
    for (int i = 0; i < ne; ++i) {
        c[i] = 0.0;
        for (int j = 0; j < ne; ++j)
            c[i] += edge_source[el->edges[j]->id] * elm_mtx[j][i] * el->orientation;
    }
}

double fem3d_matrix_equation::coil_resistance(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    fem_Material* material = el->domain->material;
    const double sigma = material->get_material(kConductivity);
    const double mu = material->get_material(kPermeability);
    em.one_form_stiffness_matrix();
    const int ne = el->n_edges;
    double r = 0.0;
    for (int i = 0; i < ne; ++i)
        for (int j = 0; j < ne; ++j)
            r += edge_source[el->edges[i]->id] * elm_mtx[i][j] * edge_source[el->edges[j]->id] *
                 mu / sigma;
    return r;
}

bool fem3d_matrix_equation::voltage_coil_entries(fem3d_Element* el, double field[6], double flux[6],
                                                 double& resistance)
{
    if (!sys->voltage_sources || edge_source == nullptr || el->kind != 0 || el->n_edges != 6 ||
        !el->domain || el->domain->marker < 0 || !el->domain->is_conductor())
        return false;
    bool carries = false;
    for (int e = 0; e < 6; ++e)
        carries = carries || edge_source[el->edges[e]->id] != 0.0;
    if (!carries)
        return false;
    fem3d_elementary_matrix em(kPermeability, el, 0.0, elm_mtx, unit_scale, 2);
    attach_table(em, el);
    double c[kMaxCoilEdges];
    coil_flux_coupling(el, em, c);
    for (int i = 0; i < 6; ++i) {
        field[i] = -c[i];
        flux[i] = c[i];
    }
    resistance = coil_resistance(el, em);
    return true;
}
