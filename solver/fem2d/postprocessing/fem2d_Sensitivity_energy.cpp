// Energy sensitivities of the vector- and scalar-potential formulations on
// the sensitivity domains' elements. The moving points are split at two
// fixed heights (model units of the split-rotor geometry these kernels were
// made for): points above 0.99 y_up count in the upper sum, the others in
// the lower one, and only points at or below the mean height move (speed
// -1) in the right-hand side of the derivative solve.
#include "fem2d_Sensitivity.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Basis.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_shape_derivative_matrix.h"

#include "detail/sensitivity_move.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kBoxLine = " xmin=%lg, xmax=%lg, ymin=%lg, ymax=%lg\n";
constexpr const char* kCoEnergyBoxLineSensitivityEnergy =
    " sensitive co_energy. xmin=%lg, xmax=%lg, ymin=%lg, ymax=%lg\n";
constexpr const char* kUpLineSensitivityEnergy = " up sensitivity = %e %e fF/%s\n";
constexpr const char* kDownLineSensitivityEnergy = " dn sensitivity = %e %e fF/%s\n";
constexpr double kUpperHeight = planix_detail::kSensitivityUpperHeight;
constexpr double kLowerHeight = planix_detail::kSensitivityLowerHeight;
constexpr double kTinyReluctivity = 1e-12;
constexpr int kUnit[2][2] = {{1, 0}, {0, 1}};
constexpr int kMaxLocal = 6; // three points and at most three edge unknowns

// Element values: nodal solution, edge unknowns, and three edge terms s
// (link totals or edge sources).
struct ElementValues {
    int count = 3; // 3 + edge unknowns
    double v[kMaxLocal] = {};
    int eq[kMaxLocal] = {-1, -1, -1, -1, -1, -1};
    double s[3] = {};
};

ElementValues gather_element_values(const Fem2d_Mesh& mesh, const fem2d_Triangle* t,
                                    bool link_terms)
{
    ElementValues e;
    const double* u = mesh.points->solution;
    for (int i = 0; i < 3; ++i) {
        e.v[i] = u ? u[t->points[i]->id] : 0.0;
        e.eq[i] = *t->points[i]->current_dof_number;
    }
    const int ne = std::min(t->domain ? t->domain->num_edge_dofs() : 0, 3);
    const fem2d_EdgeList& edges = *mesh.edges;
    for (int k = 0; k < ne; ++k) {
        const fem2d_Edge* edge = t->edges[k];
        e.v[3 + k] = edges.solution && edge ? edges.solution[edge->id] : 0.0;
        e.eq[3 + k] = edge ? *edge->current_dof_number : -1;
    }
    e.count = 3 + ne;
    for (int k = 0; k < 3; ++k) {
        const fem2d_Edge* edge = t->edges[k];
        if (edge == nullptr)
            continue;
        if (link_terms)
            e.s[k] = edge->link_obj ? edge->link_obj->value : 0.0;
        else
            e.s[k] = edges.source ? edges.source[edge->id] : 0.0;
    }
    return e;
}

// v^T A v + v^T B s + s^T B^T v + s^T C s over the element's values.
double energy_term(double* const* a, double* const* b, double* const* c, const ElementValues& e)
{
    double sum = 0.0;
    for (int i = 0; i < e.count; ++i)
        for (int j = 0; j < e.count; ++j)
            sum += e.v[i] * a[i][j] * e.v[j];
    if (b)
        for (int i = 0; i < e.count; ++i)
            for (int j = 0; j < 3; ++j)
                sum += 2.0 * e.v[i] * b[i][j] * e.s[j];
    if (c)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sum += e.s[i] * c[i][j] * e.s[j];
    return sum;
}

// The three derivative blocks of one vertex move, copied out of the shared
// buffer (each fill overwrites it).
struct Blocks {
    double a[kMaxLocal][kMaxLocal] = {};
    double b[kMaxLocal][3] = {};
    double c[3][3] = {};
    double* a_rows[kMaxLocal];
    double* b_rows[kMaxLocal];
    double* c_rows[3];
    Blocks()
    {
        for (int i = 0; i < kMaxLocal; ++i) {
            a_rows[i] = a[i];
            b_rows[i] = b[i];
        }
        for (int i = 0; i < 3; ++i)
            c_rows[i] = c[i];
    }
};

void fill_blocks(bool vector_kind, short kind, fem2d_Triangle* t, const fem2d_Basis& basis,
                 int vertex, const int* direction, double factor, double** work, double scale,
                 int count, Blocks& blocks)
{
    fem2d_shape_derivative_matrix dk(kind, t, basis, vertex, factor, direction, work, scale, 1);
    // The vector kind acts with the reluctivity (the fills divided by the
    // permeability); nodal elements take the gradient form, whose curl is
    // the same, edge elements the Whitney form.
    if (!vector_kind)
        dk.stiffness_derivative();
    else if (count > 3)
        dk.curl_stiffness_derivative_inverse();
    else
        dk.stiffness_derivative_inverse();
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            blocks.a[i][j] = work[i][j];
    vector_kind ? dk.coupling_derivative_inverse() : dk.coupling_derivative();
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < 3; ++j)
            blocks.b[i][j] = work[i][j];
    vector_kind ? dk.mass_derivative_inverse() : dk.mass_derivative();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            blocks.c[i][j] = work[i][j];
}

double speed_at(double y)
{
    return planix_detail::sensitivity_speed(y);
}

// A point's energy term into the upper or the lower sum by its height
// (neither between the two bands).
void add_to_band(double y, double delta, double& up, double& dn)
{
    if (y > 0.99 * kUpperHeight)
        up += delta;
    else if (y < 1.11 * kLowerHeight)
        dn += delta;
}

// The nodal and edge-unknown rows of the derivative right-hand side of one
// vertex move at speed w: -(A v + B s) w.
void subtract_element_rows(Fem_Matrix* matrix, const Blocks& blocks, const ElementValues& e,
                           double w)
{
    for (int p = 0; p < e.count; ++p) {
        if (e.eq[p] < 0)
            continue;
        for (int q = 0; q < e.count; ++q)
            matrix->rhs[e.eq[p]] -= blocks.a[p][q] * e.v[q] * w;
        for (int q = 0; q < 3; ++q)
            matrix->rhs[e.eq[p]] -= blocks.b[p][q] * e.s[q] * w;
    }
}

// The two sums per unit length in the mesh's unit.
void print_bands(const double up[2], const double dn[2], double length_unit, const char* unit)
{
    std::printf(kUpLineSensitivityEnergy, up[0] / length_unit, up[1] / length_unit, unit);
    std::printf(kDownLineSensitivityEnergy, dn[0] / length_unit, dn[1] / length_unit, unit);
}

} // namespace

void fem2d_Sensitivity::mark_sensitive_region()
{
    for (fem2d_Point* p = fem2d_mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        t->label = 0;
        if (t->domain && t->domain->sensitivity_analysis())
            for (fem2d_Point* p : t->points)
                p->label = 1;
    }
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next)
        if (!t->excluded && (t->points[0]->label || t->points[1]->label || t->points[2]->label))
            t->label = 1;
}

void fem2d_Sensitivity::vector_potential_sensitivity(Fem_Matrix* matrix, fem2d_DofList&, int)
{
    fem2d_Basis basis;
    basis.set_integration(fem2d_sys->formulation);
    const short kind = derivative_kind();
    mark_sensitive_region();
    double box[4];
    marked_box(box);
    std::printf(kBoxLine, box[0], box[1], box[2], box[3]);
    double up[2] = {0.0, 0.0}, dn[2] = {0.0, 0.0};
    Blocks blocks;
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        if (t->label == 0 || t->excluded)
            continue;
        const ElementValues e = gather_element_values(*fem2d_mesh, t, true);
        const double r = kind == 2 && std::fabs(t->nu) >= kTinyReluctivity ? 1.0 / t->nu : 0.0;
        for (int m = 0; m < 3; ++m) {
            const double y = t->points[m]->y;
            if (t->points[m]->label == 0)
                continue;
            for (int c = 0; c < 2; ++c) {
                fill_blocks(true, kind, t, basis, m, kUnit[c], r, work, length_unit, e.count,
                            blocks);
                const double delta = energy_term(blocks.a_rows, blocks.b_rows, blocks.c_rows, e);
                add_to_band(y, -delta, up[c], dn[c]);
            }
            const double w = speed_at(y);
            if (w == 0.0)
                continue;
            fill_blocks(true, kind, t, basis, m, kUnit[1], r, work, length_unit, e.count, blocks);
            subtract_element_rows(matrix, blocks, e, w);
            for (int k = 0; k < 3; ++k) {
                const fem2d_LinkObj* link = t->edges[k] ? t->edges[k]->link_obj : nullptr;
                for (int l = 0; link && l < link->n_link; ++l) {
                    if (!link->dofs || !link->dofs[l])
                        continue;
                    const int g = link->dofs[l]->number;
                    double sum = 0.0;
                    for (int q = 0; q < e.count; ++q)
                        sum += blocks.b[q][k] * e.v[q];
                    for (int q = 0; q < 3; ++q)
                        sum += blocks.c[k][q] * e.s[q];
                    matrix->rhs[g] -= sum * link->coefficients[l] * w;
                }
            }
        }
    }
    print_bands(up, dn, length_unit, fem2d_mesh->unit_name.c_str());
}

void fem2d_Sensitivity::scalar_potential_sensitivity(Fem_Matrix* matrix, fem2d_DofList&)
{
    fem2d_Basis basis;
    basis.set_integration(fem2d_sys->formulation);
    const short kind = derivative_kind();
    mark_sensitive_region();
    double box[4];
    marked_box(box);
    std::printf(kCoEnergyBoxLineSensitivityEnergy, box[0], box[1], box[2], box[3]);
    double up[2] = {0.0, 0.0}, dn[2] = {0.0, 0.0};
    Blocks blocks;
    for (fem2d_Triangle* t = fem2d_mesh->triangles->head; t; t = t->next) {
        if (t->label == 0 || t->excluded || (t->domain && t->domain->sensitivity_analysis()))
            continue;
        const ElementValues e = gather_element_values(*fem2d_mesh, t, false);
        for (int m = 0; m < 3; ++m) {
            const double y = t->points[m]->y;
            if (t->points[m]->label == 0)
                continue;
            for (int c = 0; c < 2; ++c) {
                fill_blocks(false, kind, t, basis, m, kUnit[c], 0.0, work, length_unit, e.count,
                            blocks);
                const double delta = energy_term(blocks.a_rows, blocks.b_rows, blocks.c_rows, e);
                add_to_band(y, delta, up[c], dn[c]);
            }
            const double w = speed_at(y);
            if (w == 0.0)
                continue;
            fill_blocks(false, kind, t, basis, m, kUnit[1], 0.0, work, length_unit, e.count,
                        blocks);
            subtract_element_rows(matrix, blocks, e, w);
        }
    }
    print_bands(up, dn, length_unit, fem2d_mesh->unit_name.c_str());
}
