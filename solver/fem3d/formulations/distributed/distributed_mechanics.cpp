// The distributed mechanical solves: the elastostatics, the elastic
// transient's and forced vibration's steps and the piezoelectricity, rank
// 0's checks and packing and the kernels every rank runs.

#include "formulations/distributed/distributed_solves.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"

#include "assembly/detail/tetra_stiffness.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_kernel.h"
#include "formulations/solve/linear_solve.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

// The static piezoelectricity (kPiezoKernel, in the header). The harmonic
// form's (kPiezoMassKernel) also rho L^4; its pass values {a, r, g}: a K +
// r M (M the displacements' consistent mass), g times the lift.
constexpr int kPiezoMassKernel = 3020;
constexpr int kPiezoInts = 16;
constexpr int kPiezoReals = 12 + 16 + 36 + 1;
constexpr int kPiezoStaticProblem = 22;
constexpr int kPiezoHarmonicProblem = 24;
constexpr int kPiezoTransientProblem = 23;

// Elastostatics: per tetrahedron twelve displacement unknowns; the corners,
// the fixed displacements (mesh units) and the elasticity matrix times L^2.
constexpr int kElasticKernel = 3014;
constexpr int kElasticInts = 12;
constexpr int kElasticReals = 12 + 12 + 36;
constexpr int kElastostaticProblem = 15;
// The elastic transient's steps (kElasticStepKernel): the block's reals
// and rho L^4; three pass values.
constexpr int kElasticStepReals = kElasticReals + 1;
constexpr int kElasticTransientProblem = 17;
constexpr int kForcedVibrationProblem = 16;
constexpr short kElasticityCode = 8;
constexpr short kDensityCode = 3;

// The consistent mass m (1/60 on the diagonal, 1/120 beside it) of the
// twelve displacement unknowns number[3 i + c], the components apart, on
// the unknown rows and columns.
void add_displacement_mass(const int* number, double m, fem_TripletSink& sink)
{
    const int n = sink.order();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) {
                const int row = number[3 * i + c], column = number[3 * j + c];
                if (row >= 0 && row < n && column >= 0 && column < n)
                    sink.add(row, column, m * (i == j ? 2.0 : 1.0) / 120.0);
            }
}

// The weights {a, r, g} of a mechanical kernel's pass (a K + r M, g times
// the lift): the pass's three finite values with mass, else {1, 0, 1};
// what names the pass in a refusal.
struct StepWeights {
    double a, rate, g;
};

StepWeights step_weights(const std::vector<double>& pass, bool mass, const char* what)
{
    if (!mass)
        return {1.0, 0.0, 1.0};
    if (pass.size() != 3 || !std::isfinite(pass[0]) || !std::isfinite(pass[1]) ||
        !std::isfinite(pass[2]))
        bad_block(std::string(what) + " takes three finite pass values, not " +
                  std::to_string(pass.size()));
    return {pass[0], pass[1], pass[2]};
}

// A block's 36 packed elasticity entries, refused when not finite.
void unpack_elasticity(const double* packed, double (&elasticity)[6][6])
{
    for (int w = 0; w < 36; ++w) {
        if (!std::isfinite(packed[w]))
            bad_block("elasticity " + std::to_string(packed[w]));
        elasticity[w / 6][w % 6] = packed[w];
    }
}

// A block's density, refused when not finite.
double packed_density(double density)
{
    if (!std::isfinite(density))
        bad_block("density " + std::to_string(density));
    return density;
}

// The linear-elastic stiffness of the element matrix, with the fixed
// displacements' columns lifted as the assembly lifts them. With mass
// (the elastic transient's steps) a tetrahedron also carries rho L^4 and
// the pass values {a, r, g} ask for a K + r M, M the consistent mass of
// each component on the unknown corners (the assembly lifts no mass), with
// g times the lift.
class ElasticKernel : public fem_BlockKernel {
public:
    explicit ElasticKernel(bool mass) : reals_(mass ? kElasticStepReals : kElasticReals) {}

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kElasticInts, reals_);
        const bool mass = reals_ == kElasticStepReals;
        const auto [a, rate, g] = step_weights(pass, mass, "an elastic step");
        const std::size_t count = block.ints.size() / kElasticInts;
        static constexpr double kOnes[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        for (std::size_t e = 0; e < count; ++e) {
            const double* corner = &block.reals[reals_ * e];
            const double* known = corner + 12;
            const double* packed = known + 12;
            double elasticity[6][6];
            unpack_elasticity(packed, elasticity);
            const fem_Jacobian3 jacobian = element_map(corner);
            double b[4][3], k[12][12];
            p1_physical_gradients(jacobian.jinv, b);
            p1_elastic_block(b, elasticity, std::fabs(jacobian.det) / 6.0, k);
            const int* number = &block.ints[kElasticInts * e];
            scatter(number, kOnes, known, k, sink, a, g);
            if (!mass)
                continue;
            add_displacement_mass(
                number, rate * packed_density(packed[36]) * std::fabs(jacobian.det), sink);
        }
    }

private:
    std::size_t reals_;
};

// The static piezoelectric block: L^2 K of the elasticity, L times the
// coupling blocks and the potential block, as the piezoelectric assembly
// stores the element matrix, with its fixed corners' lift.
class PiezoKernel : public fem_BlockKernel {
public:
    explicit PiezoKernel(bool mass) : reals_(mass ? kPiezoReals + 1 : kPiezoReals) {}

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kPiezoInts, reals_);
        const bool mass = reals_ != kPiezoReals;
        const auto [a, rate, g] = step_weights(pass, mass, "a piezoelectric pass");
        const std::size_t count = block.ints.size() / kPiezoInts;
        static constexpr double kOnes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        for (std::size_t e = 0; e < count; ++e) {
            const double* corner = &block.reals[reals_ * e];
            const double* known = corner + 12;
            const double* packed = known + 16;
            double elasticity[6][6];
            unpack_elasticity(packed, elasticity);
            const double L = packed[36];
            if (!(std::isfinite(L) && L > 0.0))
                bad_block("length scale " + std::to_string(L));
            const fem_Jacobian3 jacobian = element_map(corner);
            const double volume = std::fabs(jacobian.det) / 6.0;
            double b[4][3], k[16][16] = {};
            p1_physical_gradients(jacobian.jinv, b);
            p1_elastic_block(b, elasticity, volume, k);
            p1_piezo_terms(b, volume, k);
            for (int i = 0; i < 12; ++i)
                for (int j = 12; j < 16; ++j) {
                    k[i][j] *= L;
                    k[j][i] *= L;
                }
            const int* number = &block.ints[kPiezoInts * e];
            scatter(number, kOnes, known, k, sink, a, g);
            if (!mass)
                continue;
            add_displacement_mass(
                number, rate * packed_density(packed[37]) * std::fabs(jacobian.det), sink);
        }
    }

private:
    std::size_t reals_;
};

const PiezoKernel piezo_kernel(false);
const PiezoKernel piezo_mass_kernel(true);

const ElasticKernel elastic_kernel(false);
const ElasticKernel elastic_step_kernel(true);

const bool mechanics_kernels_registered =
    (fem_DistributedSystem::register_kernel(kPiezoKernel, &piezo_kernel),
     fem_DistributedSystem::register_kernel(kPiezoMassKernel, &piezo_mass_kernel),
     fem_DistributedSystem::register_kernel(kElasticKernel, &elastic_kernel),
     fem_DistributedSystem::register_kernel(kElasticStepKernel, &elastic_step_kernel), true);

// A tetrahedron of the elastostatics: first order, of an isotropic
// material (the element matrix takes no other), three unmatched
// displacement components on every corner.
bool elastic_element(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    if (el->kind != 0 || el->n_vertices != 4 || !d || !d->material || d->material->is_anisotropic())
        return false;
    for (int k = 0; k < 4; ++k)
        if (el->vertices[k]->n_dof != 3 || el->vertices[k]->master)
            return false;
    return true;
}

// A tetrahedron of the static piezoelectricity: the elastic one's
// conditions with four unmatched unknowns on every corner.
bool piezo_element(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    if (el->kind != 0 || el->n_vertices != 4 || !d || !d->material || d->material->is_anisotropic())
        return false;
    for (int k = 0; k < 4; ++k)
        if (el->vertices[k]->n_dof != kPiezoInts / 4 || el->vertices[k]->master)
            return false;
    return true;
}

// Its block (values by point, stride components a point, in metres and
// volts).
void pack_piezo(const fem3d_Element* el, const double* values, int stride, double scale,
                fem_ElementBlock& b)
{
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            b.ints.push_back(el->vertices[k]->dof_no[c]);
    for (int k = 0; k < 4; ++k)
        b.ints.push_back(el->vertices[k]->dof_no[3]);
    pack_corners(el, b.reals);
    const auto value = [&](int k, int c) {
        return values ? values[stride * el->vertices[k]->id + c] : 0.0;
    };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            b.reals.push_back(value(k, c) / scale);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(value(k, 3));
    fem_Material* m = el->domain->material;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            b.reals.push_back(m->get_material(kElasticityCode, i, j) * scale * scale);
    b.reals.push_back(scale);
}

// Its block: the twelve unknowns, corners, fixed displacements in mesh
// units (values in metres, stride components a point) and the elasticity
// times L^2.
void pack_elastic(const fem3d_Element* el, const double* values, int stride, double scale,
                  fem_ElementBlock& b)
{
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            b.ints.push_back(el->vertices[k]->dof_no[c]);
    pack_corners(el, b.reals);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            b.reals.push_back(values ? values[stride * el->vertices[k]->id + c] / scale : 0.0);
    fem_Material* m = el->domain->material;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            b.reals.push_back(m->get_material(kElasticityCode, i, j) * scale * scale);
}

// A mechanical problem of type on the elastic kernels; coupled: also in a
// coupled chain (whose stage's point forces rank 0 loads).
bool elastic_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                         int type, bool coupled = false)
{
    if (!direct_mumps(sys, mesh, type) || (sys.is_coupled && !coupled) || sys.bem_method != 0)
        return false;
    return elements_distribute(mesh, dofs, elastic_element);
}

} // namespace

bool distributes_piezo(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs)
{
    const int type = sys.problem_type;
    if ((type != kPiezoStaticProblem && type != kPiezoHarmonicProblem &&
         type != kPiezoTransientProblem) ||
        !direct_mumps(sys, mesh, type) || sys.is_coupled || sys.bem_method != 0)
        return false;
    return elements_distribute(mesh, dofs, piezo_element);
}

int solve_piezo_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, double* x,
                            double omega)
{
    const bool harmonic = sys->problem_type == kPiezoHarmonicProblem;
    std::vector<double> loads(static_cast<std::size_t>(dofs.num_dofs), 0.0);
    {
        fem3d_matrix_equation equation(sys, mesh, dofs, nullptr, 0);
        equation.piezo_loads(loads.data());
    }
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const int stride = fem3d_Point::get_max_num_dof();
    const double scale = mesh->scaling_factor;
    const auto system = spread_system(
        harmonic ? kPiezoMassKernel : kPiezoKernel, dofs.num_dofs, sys->sys_option != 0,
        kept_shapes(mesh),
        [&](fem3d_Element* el, fem_ElementBlock& b) {
            pack_piezo(el, values, stride, scale, b);
            // The assembly's mass: L^3 times the element matrix's rho L.
            if (harmonic)
                b.reals.push_back(el->domain->material->get_material(kDensityCode) * scale * scale *
                                  scale * scale);
        },
        false);
    const std::vector<double> pass =
        harmonic ? std::vector<double>{1.0, -omega * omega, 1.0} : std::vector<double>{};
    return checked_solution(system->solve_once(pass, loads.data(), x), dofs.num_dofs, x);
}

bool distributes_elastostatics(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                               const fem3d_DofList& dofs)
{
    return elastic_distributes(sys, mesh, dofs, kElastostaticProblem, true);
}

bool distributes_elastic_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                               const fem3d_DofList& dofs)
{
    return elastic_distributes(sys, mesh, dofs, kElasticTransientProblem);
}

bool distributes_forced_vibration(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs)
{
    return elastic_distributes(sys, mesh, dofs, kForcedVibrationProblem);
}

int solve_elastostatics_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs,
                                    double* x)
{
    std::vector<double> loads(static_cast<std::size_t>(dofs.num_dofs), 0.0);
    {
        fem3d_matrix_equation equation(sys, mesh, dofs, nullptr, 0);
        equation.mechanical_loads(loads.data(), nullptr, nullptr);
    }
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const int stride = fem3d_Point::get_max_num_dof();
    const double scale = mesh->scaling_factor;
    return solve_spread(
        kElasticKernel, sys, mesh, dofs.num_dofs,
        [&](fem3d_Element* el, fem_ElementBlock& b) { pack_elastic(el, values, stride, scale, b); },
        x, loads.data());
}

DistributedElasticSteps::DistributedElasticSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                 fem3d_DofList& dofs)
    : n_(dofs.num_dofs), loads_(static_cast<std::size_t>(n_), 0.0), quadrature_(loads_),
      amplitude_(loads_)
{
    const bool piezo = sys->problem_type == kPiezoTransientProblem;
    {
        fem3d_matrix_equation equation(sys, mesh, dofs, nullptr, 0);
        if (piezo)
            equation.piezo_loads(loads_.data());
        else
            equation.mechanical_loads(loads_.data(), quadrature_.data(), amplitude_.data());
    }
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const int stride = fem3d_Point::get_max_num_dof();
    const double scale = mesh->scaling_factor;
    system_ = spread_system(
        piezo ? kPiezoMassKernel : kElasticStepKernel, n_, sys->sys_option != 0, kept_shapes(mesh),
        [&](fem3d_Element* el, fem_ElementBlock& b) {
            if (piezo)
                pack_piezo(el, values, stride, scale, b);
            else
                pack_elastic(el, values, stride, scale, b);
            // The assembly's mass: L^3 times the element matrix's rho L.
            b.reals.push_back(el->domain->material->get_material(kDensityCode) * scale * scale *
                              scale * scale);
        },
        false);
}

DistributedElasticSteps::~DistributedElasticSteps() = default;

int DistributedElasticSteps::solve_static(double* x, double* assembled_rhs)
{
    factorised_weight_ = -1.0;
    return checked_solution(system_->solve({1.0, 0.0, 1.0}, loads_.data(), x, assembled_rhs), n_,
                            x);
}

int DistributedElasticSteps::solve_step(double stiffness_weight, const double* rhs, double* x)
{
    if (stiffness_weight == factorised_weight_)
        return checked_solution(system_->substitute(rhs, x), n_, x);
    factorised_weight_ = -1.0;
    const int status =
        checked_solution(system_->solve({stiffness_weight, 1.0, 0.0}, rhs, x), n_, x);
    if (status == 0)
        factorised_weight_ = stiffness_weight;
    return status;
}

int DistributedElasticSteps::solve_harmonic(double omega, double* re, double* im)
{
    factorised_weight_ = -1.0;
    const int status =
        checked_solution(system_->solve({1.0, -omega * omega, 1.0}, loads_.data(), re), n_, re);
    return status != 0 ? status
                       : checked_solution(system_->substitute(quadrature_.data(), im), n_, im);
}

void DistributedElasticSteps::stiffness_product(const double* x, double* y)
{
    system_->assemble_vectors({1.0, 0.0, 0.0}, x, nullptr, y);
}

const std::vector<double>& DistributedElasticSteps::amplitude() const
{
    return amplitude_;
}

int DistributedElasticSteps::analyses() const
{
    return system_->analyses();
}

} // namespace voluna::detail
