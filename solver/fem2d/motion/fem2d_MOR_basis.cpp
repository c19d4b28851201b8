// The POD basis of a reduced-order model by the method of snapshots: the
// samples x samples matrix of snapshot inner products is decomposed by the
// symmetric (Hermitian) eigen-solver, so its size stays the sample count;
// modes are taken largest first until they carry 99.99 % of the sum of the
// singular values, the mode that reaches it included. Each kept mode is
// the snapshot combination of its eigenvector over its singular value,
// a unit vector in the snapshot inner product.
#include "fem2d_MOR.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "motion/detail/motion_errors.h"
#include "yException2D.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using cplx = std::complex<double>;

constexpr double kEnergyShare = 0.9999; // share of the sum of singular values kept
constexpr const char* kTimeProduct = "Time used in matrix matrix production: %.3f\n";
constexpr const char* kTimeDecomposition = "Time used in svd: %.3f\n";
constexpr const char* kTimeSelect = "Time used in select basis: %.3f\n";
constexpr const char* kTimeSave1 = "Time used in save basis 1: %.3f\n";
constexpr const char* kTimeSave2 = "Time used in save basis 2: %.3f\n";
constexpr const char* kBasisCount = "number of basis: ";

// Seconds of processor time since `start`, then `start` moves to now.
double lap(std::clock_t& start)
{
    const std::clock_t now = std::clock();
    const double seconds = static_cast<double>(now - start) / CLOCKS_PER_SEC;
    start = now;
    return seconds;
}

int dof_of(const fem2d_Point& p)
{
    return p.current_dof_number[0];
}

// A periodic slave shares its master's unknown and is left out. A point
// linked to itself (a sector's apex, on both sides) owns its unknown: were
// it left out, every basis vector would hold 0 there and the reduced field
// would be pinned to 0 at that point.
bool is_slave(const fem2d_Point& p)
{
    return p.link && p.link->target.point != &p;
}

// The snapshots of the list in list order, each checked against the
// sample count (its row of the product matrix) and the mesh's points.
std::vector<fem2d_Solution*> snapshots_of(const fem2d_SolutionList& list, const Fem2d_Mesh& mesh,
                                          bool complex)
{
    const int n = list.num_solutions;
    std::vector<fem2d_Solution*> out;
    for (fem2d_Solution* s = list.first; s; s = s->next) {
        if (s->sample < 0 || s->sample >= n)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                               "Reduced-order model: snapshot of sample %d outside the %d samples",
                               s->sample, n);
        if (!s->nodal_values || (complex && !s->nodal_values_imag) ||
            s->num_points < mesh.points->count)
            throw yException2D(
                planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                "Reduced-order model: snapshot of sample %d holds no values for the %d points",
                s->sample, mesh.points->count);
        out.push_back(s);
    }
    if (out.empty() || n < 1)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "Reduced-order model: the solution list holds no snapshot");
    return out;
}

// The basis length: the unknowns of the first snapshot, and at least one
// past the largest point dof number, so no point writes past a vector.
int basis_length(const Fem2d_Mesh& mesh, int snapshot_dofs)
{
    int n = snapshot_dofs;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        n = std::max(n, dof_of(*p) + 1);
    return n;
}

template <class T> T** hand_over(std::vector<std::unique_ptr<T[]>>& vectors)
{
    if (vectors.empty())
        return nullptr;
    T** rows = new T*[vectors.size()];
    for (std::size_t i = 0; i < vectors.size(); ++i)
        rows[i] = vectors[i].release();
    return rows;
}

// Number of modes to keep of the singular values sigma, largest first:
// up to and including the one whose running sum reaches the share of the
// total; none when the snapshots carry nothing.
int modes_to_keep(const std::vector<double>& sigma_descending)
{
    double total = 0.0;
    for (const double s : sigma_descending)
        total += s;
    if (!(total > 0.0))
        return 0;
    double running = 0.0;
    int kept = 0;
    for (const double s : sigma_descending) {
        if (!(s > 0.0))
            break;
        running += s;
        ++kept;
        if (running / total >= kEnergyShare)
            break;
    }
    return kept;
}

} // namespace

void fem2d_MOR::generate_reduction_model()
{
    if (!sys || !sys->solution_list)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced-order model: the system has no solution list");
    generate_reduction_basis(sys->solution_list);
    if (save_basis() == 0)
        std::printf("The POD basis are saved successfully!\n");
}

std::complex<double> fem2d_MOR::prod_sol(fem2d_Solution* a, fem2d_Solution* b)
{
    cplx sum = 0.0;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (dof_of(*p) < 0)
            continue;
        const int i = p->id;
        const cplx ap(a->nodal_values[i], a->nodal_values_imag[i]);
        const cplx bp(b->nodal_values[i], b->nodal_values_imag[i]);
        sum += std::conj(ap) * bp;
    }
    return sum;
}

double fem2d_MOR::rprod_sol(fem2d_Solution* a, fem2d_Solution* b)
{
    double sum = 0.0;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (dof_of(*p) >= 0 && !is_slave(*p))
            sum += a->nodal_values[p->id] * b->nodal_values[p->id];
    return sum;
}

void fem2d_MOR::prod_sol_eigenvec(fem2d_SolutionList* list, std::complex<double>* v,
                                  std::complex<double>* out, double sigma)
{
    std::fill(out, out + num_dofs, cplx(0.0));
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const int d = dof_of(*p);
        if (d < 0)
            continue;
        cplx sum = 0.0;
        for (const fem2d_Solution* s = list->first; s; s = s->next)
            sum += cplx(s->nodal_values[p->id], s->nodal_values_imag[p->id]) * v[s->sample];
        out[d] = sum / sigma;
    }
}

void fem2d_MOR::rprod_sol_eigenvec(fem2d_SolutionList* list, double* v, double* out, double sigma)
{
    std::fill(out, out + num_dofs, 0.0);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const int d = dof_of(*p);
        if (d < 0 || is_slave(*p))
            continue;
        double sum = 0.0;
        for (const fem2d_Solution* s = list->first; s; s = s->next)
            sum += s->nodal_values[p->id] * v[s->sample];
        out[d] = sum / sigma;
    }
}

namespace {

// The basis comes once, before the sample rows (whose length it sets).
void check_basis_order(const fem2d_MOR& model)
{
    if (model.num_basis > 0 || model.labels)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "Reduced-order model: the basis is built once per model, before its sample rows");
}

} // namespace

void fem2d_MOR::record_basis_numbering()
{
    const std::size_t points = static_cast<std::size_t>(std::max(mesh->points->count, 0));
    entry_of_point_.assign(points, -1);
    factor_of_point_.assign(points, 1.0);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->id < 0 || static_cast<std::size_t>(p->id) >= points)
            continue;
        // A slave's master may itself be linked (a corner of two ties).
        const fem2d_Point* owner = p;
        double factor = 1.0;
        for (int hop = 0; owner && is_slave(*owner) && hop < 4; ++hop) {
            factor *= owner->link->factor;
            owner = owner->link->target.point;
        }
        if (!owner || is_slave(*owner) || dof_of(*owner) < 0)
            continue;
        entry_of_point_[static_cast<std::size_t>(p->id)] = dof_of(*owner);
        factor_of_point_[static_cast<std::size_t>(p->id)] = factor;
    }
}

void fem2d_MOR::generate_reduction_basis(fem2d_SolutionList* list)
{
    check_basis_order(*this);
    const std::vector<fem2d_Solution*> snaps = snapshots_of(*list, *mesh, is_complex);
    record_basis_numbering();
    const int n = list->num_solutions;
    if (is_complex || !dofs_from_mesh)
        num_dofs = basis_length(*mesh, list->first->num_dofs);

    if (is_complex) {
        Eigen::MatrixXcd C = Eigen::MatrixXcd::Zero(n, n);
        for (fem2d_Solution* a : snaps)
            for (fem2d_Solution* b : snaps)
                C(a->sample, b->sample) = prod_sol(a, b);
        // Hermitian by construction: eigenvalues real and ascending.
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eig(C);
        if (eig.info() != Eigen::Success)
            throw yException2D(
                planix_motion::kFailedType, planix_motion::kFailedCode,
                "Reduced-order model: the eigen-decomposition of the snapshots failed");
        std::vector<double> sigma(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            sigma[static_cast<std::size_t>(k)] =
                std::sqrt(std::max(eig.eigenvalues()(n - 1 - k), 0.0));
        const int kept = modes_to_keep(sigma);
        std::vector<std::unique_ptr<cplx[]>> vectors;
        for (int k = 0; k < kept; ++k) {
            Eigen::VectorXcd v = eig.eigenvectors().col(n - 1 - k);
            vectors.emplace_back(new cplx[static_cast<std::size_t>(std::max(num_dofs, 1))]);
            prod_sol_eigenvec(list, v.data(), vectors.back().get(),
                              sigma[static_cast<std::size_t>(k)]);
        }
        complex_basis = hand_over(vectors);
        num_basis = kept;
        return;
    }

    std::clock_t start = std::clock();
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(n, n);
    for (fem2d_Solution* a : snaps)
        for (fem2d_Solution* b : snaps)
            C(a->sample, b->sample) = rprod_sol(a, b);
    std::printf(kTimeProduct, lap(start));
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(C);
    if (eig.info() != Eigen::Success)
        throw yException2D(planix_motion::kFailedType, planix_motion::kFailedCode,
                           "Reduced-order model: the eigen-decomposition of the snapshots failed");
    std::printf(kTimeDecomposition, lap(start));
    std::vector<double> sigma(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        sigma[static_cast<std::size_t>(k)] = std::sqrt(std::max(eig.eigenvalues()(n - 1 - k), 0.0));
    const int kept = modes_to_keep(sigma);
    std::printf(kTimeSelect, lap(start));
    const Eigen::MatrixXd& V = eig.eigenvectors();
    std::printf(kTimeSave1, lap(start));
    std::vector<std::unique_ptr<double[]>> vectors;
    for (int k = 0; k < kept; ++k) {
        Eigen::VectorXd v = V.col(n - 1 - k);
        vectors.emplace_back(new double[static_cast<std::size_t>(std::max(num_dofs, 1))]);
        rprod_sol_eigenvec(list, v.data(), vectors.back().get(),
                           sigma[static_cast<std::size_t>(k)]);
    }
    std::printf("%s%d\n", kBasisCount, kept);
    real_basis = hand_over(vectors);
    num_basis = kept;
    std::printf(kTimeSave2, lap(start));
}

void fem2d_MOR::generate_reduction_basis_sigular(fem2d_SolutionList* list)
{
    check_basis_order(*this);
    const std::vector<fem2d_Solution*> snaps = snapshots_of(*list, *mesh, false);
    record_basis_numbering();
    const int n = list->num_solutions;
    num_dofs = basis_length(*mesh, list->first->num_dofs);
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(num_dofs, n);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (dof_of(*p) >= 0 && !is_slave(*p))
            for (const fem2d_Solution* s : snaps)
                S(dof_of(*p), s->sample) = s->nodal_values[p->id];
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(S, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& values = svd.singularValues(); // descending
    const std::vector<double> sigma(values.data(), values.data() + values.size());
    const int kept = modes_to_keep(sigma);
    std::vector<std::unique_ptr<double[]>> vectors;
    for (int k = 0; k < kept; ++k) {
        vectors.emplace_back(new double[static_cast<std::size_t>(std::max(num_dofs, 1))]);
        Eigen::Map<Eigen::VectorXd>(vectors.back().get(), num_dofs) = svd.matrixU().col(k);
    }
    std::printf("%s%d\n", kBasisCount, kept);
    real_basis = hand_over(vectors);
    num_basis = kept;
}
