// The mechanical FIELD block of an elasticity VTK file: nodal
// displacements, corner-averaged strain and stress tensors, von Mises
// stress and nodal forces (and the imaginary pass of forced vibration),
// then the boundary tractions added to the Dirichlet entries' reaction sums.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Vector2.h"
#include "yException2D.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kNoMaterialType = 1;
constexpr int kNoMaterialCode = 1;
using Tensor = std::array<double, 6>; // xx, yy, zz, xy, yz, xz

struct PointState {
    std::vector<Tensor> strain, stress;
    std::vector<double> von_mises;
};

// Corner-averaged strains and stresses of the displacements u (stride m).
PointState average_tensors(const Fem2d_Mesh& mesh, short code, const double* u, bool plane_stress,
                           bool plane_strain)
{
    const int n = mesh.points->count;
    PointState st{std::vector<Tensor>(n, Tensor{}), std::vector<Tensor>(n, Tensor{}),
                  std::vector<double>(n, 0.0)};
    std::vector<int> count(n, 0);
    static const double kCorner[3][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        fem_Material* m = t->domain ? t->domain->material : nullptr;
        if (!m)
            throw yException2D(kNoMaterialType, kNoMaterialCode,
                               "mechanical field: triangle %d has no material", t->id);
        double D[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                D[i][j] = m->get_material(code, i, j);
        for (int k = 0; k < 3; ++k) {
            const int id = t->points[k]->id;
            if (id < 0 || id >= n)
                continue;
            double e[3];
            t->strain_field(e, kCorner[k][0], kCorner[k][1], u, mesh.edges->solution);
            const double gamma = 2.0 * e[2];
            const double sxx = D[0][0] * e[0] + D[0][1] * e[1] + D[0][2] * gamma;
            const double syy = D[1][0] * e[0] + D[1][1] * e[1] + D[1][2] * gamma;
            const double sxy = D[2][0] * e[0] + D[2][1] * e[1] + D[2][2] * gamma;
            const auto add = [](Tensor& a, const Tensor& b) {
                for (int i = 0; i < 6; ++i)
                    a[i] += b[i];
            };
            if (plane_stress) {
                add(st.strain[id],
                    {e[0], e[1], -0.5 * D[0][1] / D[2][2] * (e[0] + e[1]), e[2], 0.0, 0.0});
                add(st.stress[id], {sxx, syy, 0.0, sxy, 0.0, 0.0});
                ++count[id];
            }
            if (plane_strain) {
                add(st.strain[id], {e[0], e[1], 0.0, e[2], 0.0, 0.0});
                add(st.stress[id], {sxx, syy, D[0][1] * (e[0] + e[1]), sxy, 0.0, 0.0});
                ++count[id];
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (count[i] == 0)
            continue; // a point of no triangle keeps zeros
        for (int k = 0; k < 6; ++k) {
            st.strain[i][k] /= count[i];
            st.stress[i][k] /= count[i];
        }
        const Tensor& s = st.stress[i];
        st.von_mises[i] = std::sqrt(
            0.5 * (s[0] * s[0] + s[1] * s[1] + (s[0] - s[1]) * (s[0] - s[1]) + 6.0 * s[3] * s[3]));
    }
    return st;
}

void write_tensor(FILE* f, const Tensor& a)
{
    std::fprintf(f, "%e %e %e  %e %e %e  %e %e %e\n", a[0], a[3], a[5], a[3], a[1], a[4], a[5],
                 a[4], a[2]);
}

void write_pass(FILE* f, const Fem2d_Mesh& mesh, const double* u, int m, const PointState& st,
                const char* suffix, bool leading_newline)
{
    const int n = mesh.points->count;
    std::fprintf(f, "%sdisp%s 3 %d double\n", leading_newline ? "\n" : "", suffix, n);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        std::fprintf(f, "%e %e 0.0\n", u[m * p->id], u[m * p->id + 1]);
    std::fprintf(f, "\nstrain%s 9 %d double\n", suffix, n);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        write_tensor(f, st.strain[p->id]);
    std::fprintf(f, "\nstress%s 9 %d double\n", suffix, n);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        write_tensor(f, st.stress[p->id]);
    std::fprintf(f, "\nvonmises_stress%s 1 %d double\n", suffix, n);
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        std::fprintf(f, "%e \n", st.von_mises[p->id]);
}

// Tractions of the boundary edges on Dirichlet entries, added to their sums.
void add_reactions(const Fem2d_Mesh& mesh, fem2d_BndcdList* bc, const PointState& st)
{
    if (!bc)
        return;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->excluded)
            continue;
        const double cx = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
        const double cy = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
        for (const fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            const fem2d_Point& a = *e->p1;
            const fem2d_Point& b = *e->p2;
            const double h = 0.5 * e->length();
            for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
                if (d->id != a.reference || d->id != b.reference)
                    continue;
                fem_Vector2 normal = e->normal();
                double nx = normal.x, ny = normal.y;
                if (nx * (2.0 * cx - a.x - b.x) + ny * (2.0 * cy - a.y - b.y) > 0.0) {
                    nx = -nx;
                    ny = -ny;
                }
                const Tensor& sa = st.stress[a.id];
                const Tensor& sb = st.stress[b.id];
                d->reaction_force[0] += h * (sa[0] * nx + sa[3] * ny + sb[0] * nx + sb[3] * ny);
                d->reaction_force[1] += h * (sa[3] * nx + sa[1] * ny + sb[3] * nx + sb[1] * ny);
            }
        }
    }
}

} // namespace

void fem2d_RgstSolution::register_mechanical_field_data_vtk(short property, double amplitude)
{
    if (!sys || !mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
            "register_mechanical_field_data_vtk: the registry has no system or mesh");
    const int type = sys->problem_type;
    if (type < 15 || type > 17)
        return;
    const fem2d_Solution* first = sys->solution_list ? sys->solution_list->first : nullptr;
    const int m = fem2d_Point::get_max_num_dof();
    if (!first || !first->nodal_values || m < 2 ||
        first->num_components * first->num_points < m * mesh->points->count)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
            "register_mechanical_field_data_vtk: no displacements of two components per point");
    FILE* f = output();
    const PointState real =
        average_tensors(*mesh, property, first->nodal_values, sys->plane_stress, sys->plane_strain);
    const int n = mesh->points->count;
    std::fprintf(f, "\nPOINT_DATA  %d\n", n);
    std::fprintf(f, "FIELD  FieldSolution %d\n", type == 16 ? 9 : 5);
    write_pass(f, *mesh, first->nodal_values, m, real, "", false);
    std::fprintf(f, "\nnodal_force 3 %d double\n", n);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "%e %e %e \n", amplitude * p->aux_c, amplitude * p->aux_d, 0.0);
    if (type != 16) {
        add_reactions(*mesh, sys->bndcd_list, real);
        return;
    }
    const double* imag = mesh->points->solution_imag;
    if (!imag)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "register_mechanical_field_data_vtk: no imaginary displacements");
    const PointState im = average_tensors(*mesh, property, imag, true, false);
    write_pass(f, *mesh, imag, m, im, "_C", true);
    add_reactions(*mesh, sys->bndcd_list, im);
}
