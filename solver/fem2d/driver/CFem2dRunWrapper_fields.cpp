// Field evaluations of one solution: the magnetic field H and flux density
// B, and the displacement, strain, stress and von Mises stress of an
// elastic solution. Fields are one vector per triangle (taken at its first
// vertex, exact for P1 elements) or one value per point, the mean of the
// values of the triangles around it. Values come out in SI units: the
// potentials' model-length derivatives are divided by U (or U^2 for B).
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"

#include "detail/wrapper_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr char kTypeRange[] = "Error:the range of type is 0-5.\n";
constexpr int kOutOfRange = 1051000;
constexpr int kPointScalar = 1;
constexpr int kTriangleVector = 2;
// The vacuum permeability with the digits the out-of-plane H form uses.
constexpr double kMu0Short = 1.2566370614359e-6;
constexpr double kAxisDistance =
    1e-5; // model units: triangles closer to the axis are not scaled by 1/r
constexpr short kPermeability = 2;
constexpr short kElasticity = 8;

enum HbType { kHField, kBField, kMagH, kMagB, kComplexMagH, kComplexMagB };
enum ElasticType { kDisplacement, kStrain, kStress, kVonMises };

// Local coordinates of the three vertices of the reference triangle.
constexpr double kVertexXi[3] = {0.0, 1.0, 0.0};
constexpr double kVertexEta[3] = {0.0, 0.0, 1.0};

// The out-of-plane H or B of the in-plane electric formulation (type 4
// only): the nodal values per point over the thickness.
void out_of_plane_hb(const Fem2d_Mesh& mesh, const Fem2d_Sys& sys, const fem2d_Solution& s,
                     KOR::FieldQuantityValue& record, int type)
{
    if (sys.problem_type != 4 || (type != kHField && type != kBField) || !s.nodal_values)
        return;
    planix_detail::reshape(record, mesh.points->count, 1);
    record.kind = kPointScalar;
    const double factor = (type == kBField ? kMu0Short : 1.0) / sys.thickness;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        record.values[p->id] = s.nodal_values[p->id] * factor;
}

// Flux density of the arrays at the first vertex, with the axisymmetric
// -B / r form away from the axis.
void vertex_flux_density(const fem2d_Triangle& t, const double* nodal, const double* edge,
                         bool axisymmetric, double b[2])
{
    b[0] = b[1] = 0.0;
    if (!nodal)
        return;
    t.two_form_field(b, 0.0, 0.0, nodal, edge);
    const double r = t.calc_distance_to_z_axis();
    if (axisymmetric && r > kAxisDistance) {
        b[0] = -b[0] / r;
        b[1] = -b[1] / r;
    }
}

// Reluctivity of the triangle: 1 / mu, or the B-H curve at |B| in a
// nonlinear domain.
double reluctivity(const fem2d_Triangle& t, const fem2d_Solution& s, bool axisymmetric, double unit)
{
    fem_Material* material = t.domain ? t.domain->material : nullptr;
    if (!material)
        return 0.0;
    double nu = 1.0 / material->get_material(kPermeability);
    if (t.domain->is_nonlinear() && material->BH_spline(0)) {
        double b[2];
        vertex_flux_density(t, s.nodal_values, s.edge_values, axisymmetric, b);
        double slope = 0.0;
        material->BH_spline(0)->interpolation(std::hypot(b[0], b[1]) / (unit * unit), &nu, &slope);
    }
    return nu;
}

// The six work columns of a strain or stress point field, row by row.
using Tensor = std::array<double, 6>;

// The in-plane 3 x 3 block of the material's elasticity matrix.
struct Elasticity {
    double d[3][3];
    explicit Elasticity(fem_Material& material)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                d[i][j] = material.get_material(kElasticity, i, j);
    }
};

void add_vertex_tensor(const Elasticity& D, const double e[3], int type, Tensor& sum)
{
    if (type == kStrain) {
        const double ezz = D.d[0][1] / D.d[2][2] * 0.5 * (e[0] + e[1]);
        sum[0] += e[0];
        sum[1] += e[1];
        sum[2] -= ezz;
        sum[3] += e[2];
        return;
    }
    const double eng[3] = {e[0], e[1], 2.0 * e[2]};
    double s[3] = {0.0, 0.0, 0.0};
    for (int l = 0; l < 3; ++l)
        for (int p = 0; p < 3; ++p)
            s[l] += D.d[l][p] * eng[p];
    sum[0] += s[0];
    sum[1] += s[1];
    sum[3] += s[2];
}

double von_mises(const Tensor& s)
{
    return std::sqrt(
        0.5 * (s[0] * s[0] + s[1] * s[1] + (s[0] - s[1]) * (s[0] - s[1]) + 6.0 * s[3] * s[3]));
}

} // namespace

int CFem2dRunWrapper::evaluate_field_hb(fem2d_Solution* solution, KOR::FieldQuantityValue* record,
                                        int type)
{
    planix_detail::require_problem(system, mesh, "evaluate_field_hb");
    planix_detail::require_arguments(solution, record, "evaluate_field_hb");
    if (system->inplane_e) {
        out_of_plane_hb(*mesh, *system, *solution, *record, type);
        return 0;
    }
    const bool vector = type == kHField || type == kBField;
    const int m = vector ? mesh->triangles->count : mesh->points->count;
    planix_detail::reshape(*record, m, vector ? 2 : 1);
    record->kind = vector ? kTriangleVector : kPointScalar;
    if (type < kHField || type > kComplexMagB) {
        std::printf("%s", kTypeRange);
        return kOutOfRange;
    }
    const bool complex = system->problem_type == 3 || system->problem_type == 7;
    const bool axisymmetric = system->axisymmetric;
    const double unit = mesh->unit;
    const double u2 = unit * unit;
    double* v = record->values;
    std::vector<double> weight(vector ? 0 : static_cast<std::size_t>(mesh->points->count), 0.0);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const double nu = reluctivity(*t, *solution, axisymmetric, unit);
        double b[2], bi[2] = {0.0, 0.0};
        vertex_flux_density(*t, solution->nodal_values, solution->edge_values, axisymmetric, b);
        if (complex)
            vertex_flux_density(*t, solution->nodal_values_imag, solution->edge_values_imag,
                                axisymmetric, bi);
        if (vector) {
            const double f = (type == kHField ? nu : 1.0) / u2;
            v[t->id] = f * b[0];
            v[m + t->id] = f * b[1];
            continue;
        }
        const double magnitude = std::hypot(b[0], b[1]);
        const double magnitude_c =
            std::sqrt(b[0] * b[0] + b[1] * b[1] + bi[0] * bi[0] + bi[1] * bi[1]);
        const double value = (type == kMagH)          ? nu * magnitude / u2
                             : (type == kMagB)        ? magnitude / u2
                             : (type == kComplexMagH) ? nu * magnitude_c / u2
                                                      : magnitude_c / unit / unit;
        for (const fem2d_Point* p : t->points) {
            v[p->id] += value;
            weight[static_cast<std::size_t>(p->id)] += 1.0;
        }
    }
    planix_detail::divide_by_weights(v, weight);
    return 0;
}

int CFem2dRunWrapper::evaluate_field_elastic(fem2d_Solution* solution,
                                             KOR::FieldQuantityValue* record, int type)
{
    planix_detail::require_problem(system, mesh, "evaluate_field_elastic");
    planix_detail::require_arguments(solution, record, "evaluate_field_elastic");
    if (type < kDisplacement || type > kVonMises)
        return kOutOfRange;
    const int d = fem2d_Point::get_max_num_dof();
    const int n_points = mesh->points->count;
    const double* u = solution->nodal_values;
    if (type == kDisplacement) {
        planix_detail::reshape(*record, n_points, 2);
        if (!u)
            return 0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            for (int j = 0; j < std::min(d, 2); ++j)
                record->values[j * n_points + p->id] = u[d * p->id + j] * mesh->unit;
        return 0;
    }
    planix_detail::reshape(*record, n_points, type == kVonMises ? 1 : 6);
    if (!u)
        return 0;
    std::vector<Tensor> sums(static_cast<std::size_t>(n_points), Tensor{});
    std::vector<int> count(static_cast<std::size_t>(n_points), 0);
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        fem_Material* material = t->domain ? t->domain->material : nullptr;
        if (!material)
            continue;
        const Elasticity D(*material);
        for (int k = 0; k < 3; ++k) {
            double e[3];
            t->strain_field(e, kVertexXi[k], kVertexEta[k], u, solution->edge_values);
            const auto i = static_cast<std::size_t>(t->points[k]->id);
            add_vertex_tensor(D, e, type, sums[i]);
            ++count[i];
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (count[i] > 0)
            for (double& c : sums[i])
                c /= count[i];
        if (type == kVonMises) {
            record->values[i] = von_mises(sums[i]);
            continue;
        }
        for (int c = 0; c < 6; ++c)
            record->values[static_cast<std::size_t>(c * n_points) + i] =
                sums[i][static_cast<std::size_t>(c)];
    }
    return 0;
}
