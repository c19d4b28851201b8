// DistributedPasses: rank 0's packing and pass values, and the element
// kernel every rank runs. A block's ints are, per triangle, three equation
// numbers (< 0 fixed) and three point numbers; its reals, per triangle, the
// corners x0 y0 x1 y1 x2 y2 and the three periodic factors. The pass values
// are [kind, points, triangles] followed by the stiffness scale of every
// triangle and, in a linear pass with edge terms, three weights per
// triangle (a heat problem's convection) or, in a Newton pass, the nodal
// solution by point number (or, on a caller's numbering, every triangle's
// three corner values) and every triangle's xn, in the tensor form by
// point number then two metric weights per triangle. The blocks of the
// transient steps carry a tenth real per
// triangle, its eddy-current mass coefficient, and their passes end with
// (theta, rate, delta): theta times the static entries plus rate times the
// mass. With current-driven conductors each triangle carries a seventh int,
// its conductor unknown w (-1 outside them), and an eleventh real, the
// conductor's direction: rate times w's couplings and diagonal join the
// mass, and the diagonal takes delta times its own more (the static level,
// where rank 0 puts 1 there: w stays 0 either way). The kernel emits the
// same entries in every pass (the Newton term as zeros in the linear one),
// so one analysis serves all.
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_triangles.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"

#include "assembly/detail/vector_newton_point.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/owned_matrix.h"
#include "detail/p1_stiffness.h"
#include "detail/spread_solve.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace planix::magnetic {

namespace {

constexpr short kReluctivity = 2;          // the material property of the vector form
constexpr double kTinyReluctivity = 1e-12; // as the assembly's: a smaller nu takes the material's
constexpr int kHeader = 3;                 // pass values before the per-triangle ones
constexpr int kMagnetostaticProblem = 2, kTransientProblem = 4;
// The first pass value: a linear pass, a Newton pass with the nodal
// solution by point number, or with every triangle's three corner values.
constexpr double kLinear = 0.0, kNewtonByPoint = 1.0, kNewtonByCorner = 2.0;
// A linear pass whose triangles also carry edge terms: three weights per
// triangle after the scales, weight i of the pair opposite corner i.
constexpr double kLinearWithEdges = 3.0;
// A linear pass of the tensor form: two metric weights per triangle after
// the scales (p1_corner_stiffness's a and b), then any edge weights.
constexpr double kLinearTensor = 4.0, kLinearTensorWithEdges = 5.0;
// A Newton pass by point number of the tensor form: the metric weights
// after the Newton coefficients.
constexpr double kNewtonTensorByPoint = 6.0;
constexpr int kIntsPerTriangle = 6;
constexpr int kRealsPerTriangle = 9;
constexpr int kRealsPerMassTriangle = 10;
constexpr int kIntsPerConductorTriangle = kIntsPerTriangle + 1; // and the conductor unknown
constexpr int kRealsPerConductorTriangle =
    kRealsPerMassTriangle + 1;         // and the conductor's direction
constexpr std::size_t kStepValues = 3; // (theta, rate, delta) after a transient step's values
constexpr int kStepKind = 1;           // the Newton steps' equation: the first value set only

// A block's ints and reals per triangle and its triangles.
struct PassLayout {
    int ints = kIntsPerTriangle;
    int reals = kRealsPerTriangle;
    std::size_t count = 0;
};

// The layout block fits (a step's pass: with the mass, with or without the
// driven conductors); false when it fits none. No block of triangles fits
// both steps' layouts, (6, 10) and (7, 11) per triangle.
bool fit_layout(const fem_ElementBlock& block, bool stepping, PassLayout& layout)
{
    const PassLayout layouts[] = {
        {kIntsPerTriangle, stepping ? kRealsPerMassTriangle : kRealsPerTriangle},
        {kIntsPerConductorTriangle, kRealsPerConductorTriangle}};
    const std::size_t ints = block.ints.size();
    for (int i = 0; i < (stepping ? 2 : 1); ++i) {
        PassLayout l = layouts[i];
        if (ints < 1 || (ints - 1) % static_cast<std::size_t>(l.ints) != 0)
            continue;
        l.count = (ints - 1) / static_cast<std::size_t>(l.ints);
        if (block.reals.size() == l.count * static_cast<std::size_t>(l.reals)) {
            layout = l;
            return true;
        }
    }
    return false;
}

// A driven conductor's couplings to the triangle's unknown corners and its
// diagonal, as the mass joins the step: rate times each, the diagonal
// delta times its own more.
void add_driven_conductor(const int* number, const double* corner, double rate, double delta,
                          fem_TripletSink& sink)
{
    const int k = number[kIntsPerTriangle];
    if (k == -1)
        return;
    const int n = sink.order();
    double coupling[3], diagonal = 0.0;
    driven_conductor_entries(corner, corner + 6, corner[kRealsPerTriangle],
                             corner[kRealsPerMassTriangle], k, n, coupling, diagonal);
    for (int p = 0; p < 3; ++p)
        if (number[p] >= 0 && number[p] < n) {
            sink.add(number[p], k, rate * coupling[p]);
            sink.add(k, number[p], rate * coupling[p]);
        }
    sink.add(k, k, (rate + delta) * diagonal);
}

// The edge terms of a triangle's corner pairs, theta [2w w; w 2w] between
// the unknowns of the pair opposite corner i (no periodic factors, as the
// assembly's convection adds them).
void add_edge_terms(const int* number, const double* w, double theta, fem_TripletSink& sink)
{
    const int n = sink.order();
    for (int i = 0; i < 3; ++i) {
        if (w[i] == 0.0)
            continue;
        const int ends[2] = {number[(i + 1) % 3], number[(i + 2) % 3]};
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                if (ends[a] >= 0 && ends[a] < n && ends[b] >= 0 && ends[b] < n)
                    sink.add(ends[a], ends[b], theta * (a == b ? 2.0 : 1.0) * w[i]);
    }
}

// s K + w g g^T of one triangle into the sink, rows and columns of its
// unknowns only; -g into the right-hand side when newton.
class VectorPotentialKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const double mode = pass.at(0);
        const bool tensor =
            mode == kLinearTensor || mode == kLinearTensorWithEdges || mode == kNewtonTensorByPoint;
        const bool edges = mode == kLinearWithEdges || mode == kLinearTensorWithEdges;
        const bool newton =
            mode == kNewtonByPoint || mode == kNewtonByCorner || mode == kNewtonTensorByPoint;
        const bool by_corner = mode == kNewtonByCorner;
        if (!newton && !edges && !tensor && mode != kLinear)
            throw std::runtime_error("vector-potential block: pass kind " + std::to_string(mode));
        const int n_points = static_cast<int>(pass.at(1));
        const int n_triangles = static_cast<int>(pass.at(2));
        const std::size_t values = by_corner ? 3 * static_cast<std::size_t>(n_triangles) : n_points;
        const std::size_t expected = kHeader + static_cast<std::size_t>(n_triangles) +
                                     (newton ? values + n_triangles : 0) +
                                     (tensor ? 2 * static_cast<std::size_t>(n_triangles) : 0) +
                                     (edges ? 3 * static_cast<std::size_t>(n_triangles) : 0);
        const bool stepping = pass.size() == expected + kStepValues;
        PassLayout layout;
        if ((pass.size() != expected && !stepping) || !fit_layout(block, stepping, layout))
            throw std::runtime_error("vector-potential block: " + std::to_string(pass.size()) +
                                     " pass values, " + std::to_string(block.ints.size()) +
                                     " ints and " + std::to_string(block.reals.size()) +
                                     " reals do not fit");
        const double theta = stepping ? pass[expected] : 1.0;
        const double rate = stepping ? pass[expected + 1] : 0.0;
        const double delta = stepping ? pass[expected + 2] : 0.0;
        const bool conductors = layout.ints == kIntsPerConductorTriangle;
        const int first = block.ints.back(); // the block's first triangle in rank 0's list
        const double* scales = pass.data() + kHeader;
        const double* nodal = scales + n_triangles;
        const double* xn = nodal + values;
        // The tensor form's metric: after the Newton coefficients, or the scales.
        const double* metric = newton ? xn + n_triangles : scales + n_triangles;
        const double* weights =
            metric + (tensor ? 2 * static_cast<std::size_t>(n_triangles) : 0); // with edges
        const int n = sink.order();
        for (std::size_t e = 0; e < layout.count; ++e) {
            const int* number = &block.ints[static_cast<std::size_t>(layout.ints) * e];
            const int* point = number + 3;
            const double* corner = &block.reals[static_cast<std::size_t>(layout.reals) * e];
            const double* factor = corner + 6;
            const int global = first + static_cast<int>(e);
            if (global < 0 || global >= n_triangles)
                throw std::runtime_error("vector-potential block: triangle " +
                                         std::to_string(global) + " of " +
                                         std::to_string(n_triangles));
            double k[3][3];
            const double det =
                tensor
                    ? planix_detail::p1_corner_stiffness(
                          corner, scales[global], k, metric[2 * static_cast<std::size_t>(global)],
                          metric[2 * static_cast<std::size_t>(global) + 1])
                    : planix_detail::p1_corner_stiffness(corner, scales[global], k);
            double g[3] = {0.0, 0.0, 0.0};
            double w = 0.0;
            if (newton) {
                double v[3];
                for (int q = 0; q < 3; ++q) {
                    if (by_corner) {
                        v[q] = nodal[3 * static_cast<std::size_t>(global) + q];
                        continue;
                    }
                    if (point[q] < 0 || point[q] >= n_points)
                        throw std::runtime_error("vector-potential block: point " +
                                                 std::to_string(point[q]) + " of " +
                                                 std::to_string(n_points));
                    v[q] = nodal[point[q]];
                }
                // g_p = sum_q K_pq v_q s_q s_p s_q, as the rank-0 residual.
                for (int p = 0; p < 3; ++p) {
                    double sum = 0.0;
                    for (int q = 0; q < 3; ++q)
                        sum += k[p][q] * v[q] * factor[q] * factor[p] * factor[q];
                    g[p] = sum;
                }
                w = xn[global] / (0.5 * det);
            }
            double m[3][3] = {};
            if (stepping)
                conductor_mass(det, corner[kRealsPerTriangle], m);
            for (int p = 0; p < 3; ++p) {
                const int r = number[p];
                if (r < 0 || r >= n)
                    continue;
                for (int q = 0; q < 3; ++q) {
                    const int c = number[q];
                    if (c >= 0 && c < n)
                        sink.add(r, c,
                                 theta * (k[p][q] * factor[p] * factor[q] + w * g[p] * g[q]) +
                                     rate * m[p][q] * factor[p] * factor[q]);
                }
                if (newton)
                    sink.add_rhs(r, -theta * g[p]);
            }
            if (edges)
                add_edge_terms(number, weights + 3 * static_cast<std::size_t>(global), theta, sink);
            if (conductors)
                add_driven_conductor(number, corner, rate, delta, sink);
        }
    }
};

const VectorPotentialKernel kernel;
const bool registered = (fem_DistributedSystem::register_kernel(kPassKernel, &kernel), true);

// 1 / (c u) of the element matrix's reluctivity form, c the coefficient or
// (0) the material's own: the scale of its point stiffness.
double stiffness_scale(fem2d_Triangle* t, double coefficient, double unit)
{
    const double c =
        coefficient != 0.0 ? coefficient : t->domain->material->get_material(kReluctivity);
    return 1.0 / (c * unit);
}

// Rank r's block of triangles [first, end), numbered by their points, or by
// numbering when given, with their mass coefficients when mass holds them
// and then, when conductors is set, their driven conductors.
fem_ElementBlock pack_block(const std::vector<fem2d_Triangle*>& triangles,
                            const TriangleNumbers* numbering, const std::vector<double>& mass,
                            bool conductors, int first, int end)
{
    fem_ElementBlock b;
    conductors = conductors && !mass.empty();
    const int ints = conductors ? kIntsPerConductorTriangle : kIntsPerTriangle;
    b.ints.reserve(static_cast<std::size_t>(end - first) * ints + 1);
    const int reals = conductors     ? kRealsPerConductorTriangle
                      : mass.empty() ? kRealsPerTriangle
                                     : kRealsPerMassTriangle;
    b.reals.reserve(static_cast<std::size_t>(end - first) * reals);
    const planix_detail::GatherOptions options{0, 0, true, nullptr, nullptr};
    planix_detail::LocalDofs local;
    for (int e = first; e < end; ++e) {
        const fem2d_Triangle* t = triangles[e];
        const int* number = local.number;
        const double* factor = local.factor;
        if (numbering) {
            number = &numbering->numbers[3 * static_cast<std::size_t>(e)];
            factor = &numbering->factors[3 * static_cast<std::size_t>(e)];
        } else {
            planix_detail::gather_local_dofs(t, options, local);
        }
        b.ints.insert(b.ints.end(), number, number + 3);
        for (const fem2d_Point* p : t->points)
            b.ints.push_back(p->id);
        if (conductors)
            b.ints.push_back(driven_conductor_unknown(t));
        for (const fem2d_Point* p : t->points) {
            b.reals.push_back(p->x);
            b.reals.push_back(p->y);
        }
        b.reals.insert(b.reals.end(), factor, factor + 3);
        if (!mass.empty())
            b.reals.push_back(mass[e]);
        if (conductors)
            b.reals.push_back(driven_conductor_direction(t));
    }
    b.ints.push_back(first);
    return b;
}

// The linear pass's load on rank 0: the fixed values lifted, with the
// element loads at the time or after the sources' explicit update.
void linear_load(fem2d_matrix_equation& equation, const PassSources& sources)
{
    std::vector<fem2d_Triangle*> feeding;
    if (!sources.explicit_update) {
        equation.vector_potential_rhs_assembly(sources.time, true, feeding);
        return;
    }
    equation.reset_rhs_vector();
    equation.rhs_update(sources.time, nullptr);
    equation.vector_potential_rhs_assembly(-1.0, false, feeding);
}

// A Newton pass's load on rank 0: the unknowns are increments, so the fixed
// values lift nothing (their share of K u is in the kernel's residual).
void newton_load(fem2d_matrix_equation& equation, const PassSources& sources)
{
    if (sources.explicit_update) {
        equation.source_terms = false;
        equation.reset_rhs_vector();
        equation.rhs_update(sources.time, nullptr);
        return;
    }
    double* nodal = equation.nodal_solution;
    double* edge = equation.edge_solution;
    equation.nodal_solution = nullptr;
    equation.edge_solution = nullptr;
    std::vector<fem2d_Triangle*> feeding;
    try {
        equation.vector_potential_rhs_assembly(sources.time, true, feeding);
    } catch (...) {
        equation.nodal_solution = nodal;
        equation.edge_solution = edge;
        throw;
    }
    equation.nodal_solution = nodal;
    equation.edge_solution = edge;
}

} // namespace

// Electrical degrees to seconds at 50 Hz: 360 degrees in 1/50 s.
double motor_time(const Fem2d_Sys& sys, double offset)
{
    constexpr double kDegreesPerSecond = 18000.0;
    constexpr double kRotorAngleFactor = 3.0;
    return (sys.eangle + offset + kRotorAngleFactor * sys.rotor_angle) / kDegreesPerSecond;
}

PassSources setup_sources(const Fem2d_Sys& sys, double time, int s)
{
    constexpr double kMotorAngleShift = 90.0; // electrical degrees of the motor passes
    if (sys.is_motor)
        return {true, motor_time(sys, kMotorAngleShift)};
    if (s >= 2 || sys.sys_flags[0])
        return {true, time};
    return {false, -1.0};
}

bool DistributedPasses::applies(const Fem2d_Sys& sys, const Fem2d_Mesh& mesh,
                                const fem2d_DofList& list, bool mumps, bool transient)
{
    const bool direct_mumps = mumps || (sys.use_direct_solver && sys.solver_method == 0);
    const int problem = transient ? kTransientProblem : kMagnetostaticProblem;
    if (!direct_mumps || sys.problem_type != problem || sys.lorentz_motion || list.side != 0 ||
        sys.formulation == 3 || sys.formulation == 4)
        return false;
    // The ranks and unknowns first: a run of one process skips the pass over the triangles.
    if (!fem_DistributedSystem::distributes(list.num_dofs(), std::numeric_limits<int>::max()))
        return false;
    const int included = isotropic_nodal_triangles(mesh);
    return included >= 0 && fem_DistributedSystem::distributes(list.num_dofs(), included);
}

DistributedPasses::DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                     bool verbose)
    : sys_(sys), mesh_(mesh), list_(list)
{
    respread(verbose);
}

void DistributedPasses::respread(bool verbose)
{
    if (stepping_ || !own_numbering_)
        throw std::logic_error(
            "distributed passes: only the static passes on the points' numbering are packed anew");
    triangles_.clear();
    for (fem2d_Triangle* t = mesh_->triangles->head; t; t = t->next)
        if (!t->excluded)
            triangles_.push_back(t);
    spread(nullptr, verbose);
}

DistributedPasses::DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                     fem2d_matrix_equation& conductivity, bool verbose)
    : sys_(sys), mesh_(mesh), list_(list), stepping_(true)
{
    respread(conductivity, verbose);
}

void DistributedPasses::respread(fem2d_matrix_equation& conductivity, bool verbose)
{
    if (!stepping_)
        throw std::logic_error(
            "distributed passes: only the steps' blocks are packed anew from the mesh");
    triangles_ = included_triangles(*mesh_);
    conductors_ = has_driven_conductors(sys_);
    mass_.clear();
    mass_.reserve(triangles_.size());
    for (fem2d_Triangle* t : triangles_)
        mass_.push_back(conductor_mass_coefficient(t, conductivity));
    spread(nullptr, verbose);
}

DistributedPasses::DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                     std::vector<double> mass, bool verbose)
    : sys_(sys), mesh_(mesh), list_(list), stepping_(true), mass_(std::move(mass))
{
    triangles_ = included_triangles(*mesh_);
    if (mass_.size() != triangles_.size())
        throw std::invalid_argument("distributed passes: " + std::to_string(mass_.size()) +
                                    " mass coefficients for " + std::to_string(triangles_.size()) +
                                    " triangles");
    spread(nullptr, verbose);
}

DistributedPasses::DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                     const TriangleNumbers& numbering, bool verbose)
    : sys_(sys), mesh_(mesh), list_(list), own_numbering_(false)
{
    respread(numbering, verbose);
}

DistributedPasses::DistributedPasses(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                     const TriangleNumbers& numbering,
                                     fem2d_matrix_equation& conductivity, bool verbose)
    : sys_(sys), mesh_(mesh), list_(list), own_numbering_(false), stepping_(true)
{
    respread(numbering, conductivity, verbose);
}

void DistributedPasses::respread(const TriangleNumbers& numbering,
                                 fem2d_matrix_equation& conductivity, bool verbose)
{
    if (!stepping_)
        throw std::logic_error("distributed passes: only the steps' blocks carry the mass");
    mass_.clear();
    mass_.reserve(numbering.triangles.size());
    for (fem2d_Triangle* t : numbering.triangles)
        mass_.push_back(conductor_mass_coefficient(t, conductivity));
    respread(numbering, verbose);
}

void DistributedPasses::respread(const TriangleNumbers& numbering, bool verbose)
{
    if (own_numbering_)
        throw std::logic_error("distributed passes: only a caller's numbering is spread anew");
    const std::size_t count = numbering.triangles.size();
    if (stepping_ && mass_.size() != count)
        throw std::logic_error(
            "distributed passes: the steps' blocks need their mass coefficients");
    if (numbering.numbers.size() != 3 * count || numbering.factors.size() != 3 * count)
        throw std::invalid_argument(
            "distributed passes: " + std::to_string(numbering.numbers.size()) + " numbers for " +
            std::to_string(count) + " triangles");
    triangles_ = numbering.triangles;
    numbers_ = numbering.numbers;
    factors_ = numbering.factors;
    const double* nodal = mesh_->points ? mesh_->points->solution : nullptr;
    fixed_.assign(numbers_.size(), 0.0);
    for (std::size_t e = 0; e < triangles_.size(); ++e)
        for (int q = 0; q < 3; ++q)
            if (numbers_[3 * e + q] < 0 && nodal)
                fixed_[3 * e + q] = nodal[triangles_[e]->points[q]->id];
    spread(&numbering, verbose);
}

int DistributedPasses::analyses() const
{
    return system_->analyses();
}

bool DistributedPasses::lifts_fixed_values() const
{
    const double* nodal = mesh_->points ? mesh_->points->solution : nullptr;
    if (!nodal)
        return false;
    const planix_detail::GatherOptions options{0, 0, true, nullptr, nullptr};
    planix_detail::LocalDofs local;
    for (std::size_t e = 0; e < triangles_.size(); ++e) {
        const fem2d_Triangle* t = triangles_[e];
        if (own_numbering_)
            planix_detail::gather_local_dofs(t, options, local);
        for (int q = 0; q < 3; ++q) {
            const int k = own_numbering_ ? local.number[q] : numbers_[3 * e + q];
            if (k < 0 && nodal[t->points[q]->id] != 0.0)
                return true;
        }
    }
    return false;
}

void DistributedPasses::spread(const TriangleNumbers* numbering, bool verbose)
{
    n_points_ = 0;
    for (fem2d_Triangle* t : triangles_) {
        for (const fem2d_Point* p : t->points)
            n_points_ = std::max(n_points_, p->id + 1);
        // The area the element matrices would have stored on rank 0.
        const fem2d_Point* const* q = t->points;
        const double dx[2] = {q[1]->x - q[0]->x, q[2]->x - q[0]->x};
        const double dy[2] = {q[1]->y - q[0]->y, q[2]->y - q[0]->y};
        t->set_area(0.5 * std::fabs(dy[1] * dx[0] - dx[1] * dy[0]));
    }
    const int ranks = fem_MpiTeam::world_size();
    const fem_ElementBlocks blocks(static_cast<int>(triangles_.size()), ranks);
    planix_detail::print_spread_note(ranks, static_cast<int>(triangles_.size()));
    const auto block_of = [&](int rank) {
        return pack_block(triangles_, numbering, mass_, conductors_, blocks.first(rank),
                          blocks.end(rank));
    };
    if (system_)
        system_->replace_blocks(list_.num_dofs(), block_of);
    else
        system_ = std::make_unique<fem_DistributedSystem>(
            kPassKernel, list_.num_dofs(), sys_->sys_option != 0, false, verbose, block_of);
}

DistributedPasses::~DistributedPasses() = default;

std::vector<double> DistributedPasses::linear_values(double unit,
                                                     const fem2d_matrix_equation* at_curves,
                                                     int frozen) const
{
    std::vector<double> values;
    values.reserve(kHeader + triangles_.size());
    values.push_back(kLinear);
    values.push_back(n_points_);
    values.push_back(static_cast<double>(triangles_.size()));
    for (fem2d_Triangle* t : triangles_) {
        const double coefficient = at_curves     ? planix_detail::saturating_secant(*at_curves, t)
                                   : frozen >= 0 ? planix_detail::frozen_permeability(t, frozen)
                                   : std::abs(t->nu) < kTinyReluctivity ? 0.0
                                                                        : 1.0 / t->nu;
        values.push_back(stiffness_scale(t, coefficient, unit) * radius_factor(*sys_, t));
    }
    return values;
}

void DistributedPasses::solve(int pass, const PassSources& sources, int sample, double* out,
                              double* load)
{
    if (!own_numbering_)
        throw std::logic_error(
            "distributed passes: the load of a caller's numbering is the caller's");
    planix_detail::OwnedMatrix own; // rank 0's right-hand side, with today's kernels
    size_rhs_only(own.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, own.get(), &list_, sys_->formulation, true);
    if (pass < 2) {
        linear_load(equation, sources);
    } else {
        equation.set_nl_step(pass);
        newton_load(equation, sources);
    }
    if (load)
        std::copy_n(own->rhs, list_.num_dofs(), load);
    const std::vector<double> values =
        pass < 2 ? linear_values(equation.length_unit) : newton_values(equation, sample, nullptr);
    solve_values(with_step(values, 1.0, 0.0), own->rhs, out);
}

void DistributedPasses::solve_at_curves(double* out)
{
    if (!own_numbering_)
        throw std::logic_error(
            "distributed passes: the pass at the curves is on the points' numbering");
    planix_detail::OwnedMatrix own;
    size_rhs_only(own.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, own.get(), &list_, sys_->formulation, true);
    linear_load(equation, PassSources{});
    solve_values(with_step(linear_values(equation.length_unit, &equation), 1.0, 0.0), own->rhs,
                 out);
}

void DistributedPasses::substitute(const double* rhs, double* out)
{
    planix_detail::require_spread_solved(system_->substitute(rhs, out), out, list_.num_dofs());
}

std::vector<double> DistributedPasses::with_step(std::vector<double> values, double theta,
                                                 double rate) const
{
    if (stepping_) {
        values.push_back(theta);
        values.push_back(rate);
        values.push_back(rate == 0.0 ? 1.0 : 0.0); // delta: a static pass keeps w's diagonal
    }
    return values;
}

void DistributedPasses::solve_step(int pass, double theta, double rate, const double* history,
                                   const double* x, int sample, double* out)
{
    const int n = list_.num_dofs();
    std::vector<double> rhs(history, history + n);
    if (rate != 0.0) {
        std::vector<double> mx(static_cast<std::size_t>(n));
        conductivity_product(x, mx.data());
        for (std::size_t i = 0; i < rhs.size(); ++i)
            rhs[i] -= theta * rate * mx[i];
    }
    planix_detail::OwnedMatrix own;
    size_rhs_only(own.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, own.get(), &list_, kStepKind, true);
    equation.set_nl_step(pass);
    // Pass 1 stores no reluctivity in the tables, as the assembly's linear
    // pass; a caller's numbering takes the corners' values from x.
    std::vector<double> values =
        newton_values(equation, pass < 2 ? -1 : sample, own_numbering_ ? nullptr : x);
    if (pass < 2) {
        // The materials' own stiffness, no Newton term: the residual is then
        // the fixed values' lift (the free values are 0 when it is taken).
        const std::vector<double> linear = linear_values(equation.length_unit);
        const std::size_t count = triangles_.size();
        std::copy(linear.begin() + kHeader, linear.end(), values.begin() + kHeader);
        std::fill(values.end() - static_cast<std::ptrdiff_t>(count), values.end(), 0.0);
    }
    solve_values(with_step(std::move(values), theta, rate), rhs.data(), out);
}

void DistributedPasses::conductivity_product(const double* x, double* y)
{
    if (!stepping_)
        throw std::logic_error("distributed passes: the products need the conductivity's blocks");
    // theta 0 drops the stiffness: its scales are 0, as a region without a
    // reluctivity (a heat problem's) has none.
    std::vector<double> values(kHeader + triangles_.size(), 0.0);
    values[0] = kLinear;
    values[1] = n_points_;
    values[2] = static_cast<double>(triangles_.size());
    system_->assemble_vectors(with_step(std::move(values), 0.0, 1.0), x, nullptr, y);
}

void DistributedPasses::conductors_at_rest(double* rhs)
{
    const int n = list_.num_dofs();
    std::vector<double> unit(static_cast<std::size_t>(n), 0.0);
    conductors_at_rest_by_columns(sys_, n, rhs, [&](int k, double* column) {
        unit[static_cast<std::size_t>(k)] = 1.0;
        conductivity_product(unit.data(), column);
        unit[static_cast<std::size_t>(k)] = 0.0;
    });
}

std::vector<double> DistributedPasses::newton_values(const fem2d_matrix_equation& equation,
                                                     int sample, const double* x) const
{
    const int n_triangles = static_cast<int>(triangles_.size());
    std::vector<double> values;
    values.reserve(kHeader + static_cast<std::size_t>(n_triangles) * (x ? 5 : 2) +
                   (x ? 0 : static_cast<std::size_t>(n_points_)));
    values.push_back(kNewtonByPoint);
    values.push_back(n_points_);
    values.push_back(n_triangles);
    std::vector<double> xn;
    xn.reserve(triangles_.size());
    for (fem2d_Triangle* t : triangles_) {
        const planix_detail::VectorNewtonPoint point =
            planix_detail::vector_newton_point(equation, t, sample);
        const double r = radius_factor(*sys_, t);
        values.push_back(stiffness_scale(t, point.coefficient, equation.length_unit) * r);
        xn.push_back(point.xn * r);
    }
    const double* nodal = equation.nodal_solution;
    if (!x) {
        for (int i = 0; i < n_points_; ++i)
            values.push_back(nodal ? nodal[i] : 0.0);
    } else {
        // Every corner's value: an unknown's (a slave its master's times
        // the factor) from x, a fixed one as the mesh held it when the
        // groups' blocks lifted it. A point can carry a number in one group
        // and another in the next.
        values[0] = kNewtonByCorner;
        const int n = list_.num_dofs();
        for (std::size_t e = 0; e < triangles_.size(); ++e)
            for (int q = 0; q < 3; ++q) {
                const int k = numbers_[3 * e + q];
                values.push_back(k >= 0 && k < n ? factors_[3 * e + q] * x[k] : fixed_[3 * e + q]);
            }
    }
    values.insert(values.end(), xn.begin(), xn.end());
    return values;
}

void DistributedPasses::solve_newton(int pass, const double* sources, const double* x, int sample,
                                     double* out)
{
    // The working points at the mesh's nodal solution (an equation of the
    // list that holds no pattern).
    planix_detail::OwnedMatrix own;
    size_rhs_only(own.get(), list_, sys_);
    fem2d_matrix_equation equation(sys_, mesh_, own.get(), &list_, sys_->formulation, true);
    equation.set_nl_step(pass);
    solve_values(newton_values(equation, sample, own_numbering_ ? nullptr : x), sources, out);
}

void DistributedPasses::solve_linear(const double* rhs, double* out)
{
    // The length unit as the element matrices take it (the matrix
    // equation's, the mesh's): rank 0 lays out no pattern of the list.
    solve_values(linear_values(mesh_->unit), rhs, out);
}

void DistributedPasses::solve_frozen(int sample, const double* rhs, double* out)
{
    if (sample < 0)
        throw std::invalid_argument("distributed passes: frozen permeabilities at sample " +
                                    std::to_string(sample));
    std::vector<double> values = linear_values(mesh_->unit, nullptr, sample);
    if (lifts_fixed_values())
        values = with_fixed_lift(std::move(values));
    solve_values(values, rhs, out);
}

std::vector<double> DistributedPasses::with_fixed_lift(std::vector<double> values) const
{
    // A Newton pass without its term (every xn 0) about the fixed values
    // alone: its residual -K v is their lift, its matrix the linear pass's.
    const double* nodal = mesh_->points->solution;
    const std::size_t count = triangles_.size();
    const planix_detail::GatherOptions options{0, 0, true, nullptr, nullptr};
    planix_detail::LocalDofs local;
    if (own_numbering_) {
        values[0] = kNewtonByPoint;
        std::vector<double> fixed(static_cast<std::size_t>(n_points_), 0.0);
        for (const fem2d_Triangle* t : triangles_) {
            planix_detail::gather_local_dofs(t, options, local);
            for (int q = 0; q < 3; ++q) {
                const int id = t->points[q]->id;
                if (local.number[q] < 0 && id >= 0 && id < n_points_)
                    fixed[static_cast<std::size_t>(id)] = nodal[id];
            }
        }
        values.insert(values.end(), fixed.begin(), fixed.end());
    } else {
        values[0] = kNewtonByCorner;
        for (std::size_t e = 0; e < count; ++e)
            for (int q = 0; q < 3; ++q)
                values.push_back(numbers_[3 * e + q] < 0 ? fixed_[3 * e + q] : 0.0);
    }
    values.insert(values.end(), count, 0.0);
    return values;
}

void DistributedPasses::solve_scaled(const std::vector<double>& scales, const double* rhs,
                                     double* out, double rate,
                                     const std::vector<double>& edge_weights,
                                     const std::vector<double>& metric)
{
    if (!stepping_ && rate != 0.0)
        throw std::logic_error("distributed passes: a step needs the blocks that carry the mass");
    const std::size_t count = triangles_.size();
    if (scales.size() != count || (!edge_weights.empty() && edge_weights.size() != 3 * count) ||
        (!metric.empty() && metric.size() != 2 * count))
        throw std::invalid_argument("distributed passes: " + std::to_string(scales.size()) +
                                    " scales, " + std::to_string(edge_weights.size()) +
                                    " edge weights and " + std::to_string(metric.size()) +
                                    " metric weights for " + std::to_string(count) + " triangles");
    const bool edges = !edge_weights.empty();
    const double kind = metric.empty() ? (edges ? kLinearWithEdges : kLinear)
                                       : (edges ? kLinearTensorWithEdges : kLinearTensor);
    std::vector<double> values{kind, static_cast<double>(n_points_), static_cast<double>(count)};
    values.reserve(kHeader + scales.size() + metric.size() + edge_weights.size() + kStepValues);
    values.insert(values.end(), scales.begin(), scales.end());
    values.insert(values.end(), metric.begin(), metric.end());
    values.insert(values.end(), edge_weights.begin(), edge_weights.end());
    solve_values(with_step(std::move(values), 1.0, rate), rhs, out);
}

void DistributedPasses::scaled_product(const std::vector<double>& scales, const double* x,
                                       double* y)
{
    if (stepping_ || scales.size() != triangles_.size())
        throw std::invalid_argument("distributed passes: a product of " +
                                    std::to_string(scales.size()) + " scales for " +
                                    std::to_string(triangles_.size()) + " triangles");
    std::vector<double> values{kLinear, static_cast<double>(n_points_),
                               static_cast<double>(scales.size())};
    values.insert(values.end(), scales.begin(), scales.end());
    system_->assemble_vectors(values, x, nullptr, y);
}

void DistributedPasses::solve_scaled_newton(const std::vector<double>& scales,
                                            const std::vector<double>& xn, const double* u,
                                            const double* rhs, double* out,
                                            const std::vector<double>& metric)
{
    const std::size_t count = triangles_.size();
    if (!own_numbering_ || stepping_ || scales.size() != count || xn.size() != count ||
        (!metric.empty() && metric.size() != 2 * count))
        throw std::invalid_argument("distributed passes: a Newton pass of " +
                                    std::to_string(scales.size()) + " scales, " +
                                    std::to_string(xn.size()) + " Newton coefficients and " +
                                    std::to_string(metric.size()) + " metric weights for " +
                                    std::to_string(count) + " triangles on the points' numbering");
    std::vector<double> values{metric.empty() ? kNewtonByPoint : kNewtonTensorByPoint,
                               static_cast<double>(n_points_), static_cast<double>(count)};
    values.reserve(kHeader + 2 * count + metric.size() + static_cast<std::size_t>(n_points_));
    values.insert(values.end(), scales.begin(), scales.end());
    for (int i = 0; i < n_points_; ++i)
        values.push_back(u ? u[i] : 0.0);
    values.insert(values.end(), xn.begin(), xn.end());
    values.insert(values.end(), metric.begin(), metric.end());
    solve_values(values, rhs, out);
}

void DistributedPasses::solve_linear_step(double theta, double rate, const double* rhs, double* out)
{
    if (!stepping_)
        throw std::logic_error("distributed passes: a step needs the conductivity's blocks");
    solve_values(with_step(linear_values(mesh_->unit), theta, rate), rhs, out);
}

void DistributedPasses::solve_values(const std::vector<double>& values, const double* rhs,
                                     double* out)
{
    planix_detail::require_spread_solved(system_->solve(values, rhs, out), out, list_.num_dofs());
}

} // namespace planix::magnetic
