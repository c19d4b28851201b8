// The distributed 3-D solves: rank 0's checks and packing, and the element
// kernels every rank runs. The linear solves take no pass values. A
// scalar-potential block holds, per tetrahedron, four unknown numbers (< 0
// fixed) and the reals: the corners x y z of its four vertices, their
// matching factors, their fixed values, the permittivity times the length
// scale and the charge density. A vector-potential block holds six edge
// unknown numbers and the reals: the corners, the six edges' factors
// (matching sign or edge sign), their fixed values, the permeability times
// the length scale, the element's orientation, the four facet fluxes of its
// current densities (A, zero outside conductors that carry one), the
// magnetisation and the impressed field. The kernels of passes (Newton,
// the magnetic scalar potential, the transient steps, the eddy currents)
// are described with them.
#include "formulations/detail/distributed_solves.h"
#include "formulations/detail/radiation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_Bndcd.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/edge_newton_walk.h"
#include "assembly/detail/facet_weights.h"
#include "assembly/detail/field_secant.h"
#include "assembly/detail/tetra_stiffness.h"
#include "detail/source_phasors.h"
#include "detail/whitney_tables.h"
#include "formulations/detail/distributed_blocks.h"
#include "formulations/detail/distributed_solids.h"
#include "formulations/detail/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace voluna::detail {

namespace {

// The kernels' numbers among the libraries'.
constexpr int kScalarKernel = 3001;
constexpr int kVectorKernel = 3002;
// The material codes of the element matrix: permittivity, permeability.
constexpr short kPermittivity = 0;
constexpr short kPermeability = 2;
constexpr int kElectrostatic = 0;
constexpr int kMagnetostatic = 2;
constexpr int kVectorPotentialTables = 1; // the integration kind of the edge assembly
constexpr int kScalarInts = 4;
constexpr int kScalarReals = 12 + 4 + 4 + 1 + 1;
// The steady temperature with convection: the scalar reals, then per facet
// its coefficient h A (SI), its ambient temperature, its three corners'
// local indices and its impedance panel's A / z (mesh units, as the nodal
// assembly forms it; 0 without one).
constexpr int kConvectionKernel = 3012;
constexpr int kFacetReals = 2 + 3;
constexpr int kHeatFacetReals = kFacetReals + 1;
// With radiating panels (kRadiationKernel) each facet also carries its
// share eps A / 3 (SI) of the lumped radiation and its corners' places
// among the pass's radiating temperatures (-1: a fixed corner). The pass
// values then end with the ambient temperature and those temperatures.
constexpr int kRadiationKernel = 3016;
constexpr int kRadiatingFacetReals = kHeatFacetReals + 1 + 3;
// The scalar potentials with impedance panels (kImpedanceKernel): the
// convection's facet layout, its first real the facet's A / z (mesh
// units, as the nodal assembly forms it) and its second 0.
constexpr int kImpedanceKernel = 3018;
// The impedance panels' twin of kTensorKernel (in the header).
constexpr int kTensorImpedanceKernel = 3023;
// And of kFullTensorKernel.
constexpr int kFullTensorImpedanceKernel = 3037;
// The static piezoelectricity (kPiezoKernel, in the header). The harmonic
// form's (kPiezoMassKernel) also rho L^4; its pass values {a, r, g}: a K +
// r M (M the displacements' consistent mass), g times the lift.
constexpr int kPiezoMassKernel = 3020;
constexpr int kPiezoInts = 16;
constexpr int kPiezoReals = 12 + 16 + 36 + 1;
constexpr int kPiezoStaticProblem = 22;
constexpr int kPiezoHarmonicProblem = 24;
constexpr int kPiezoTransientProblem = 23;
constexpr int kTransientHeatProblem = 12;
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
constexpr int kVectorInts = 6;
constexpr int kVectorReals = 12 + 6 + 6 + 1 + 1 + 4 + 3 + 3;
constexpr int kVectorNewtonKernel = 3003;
constexpr std::size_t kNewtonInts = 6 + 6;
constexpr std::size_t kNewtonReals = 12 + 6 + 1 + 4 + 3 + 3;
// A run with anisotropic tetrahedra: every tetrahedron's reals end with its
// reluctivity weights (pack_reluctivity_weights; a linear one's pass
// coefficient then the length scale).
constexpr std::size_t kNewtonTensorReals = kNewtonReals + 9;
constexpr int kMagnetostaticCurve = 0; // the B-H curve of the static solves
constexpr int kEddyCurrentCurve = 1;   // the effective (r.m.s.) curve of the harmonic ones
constexpr int kScalarPassKernel = 3004;
constexpr std::size_t kScalarPassHeader = 2;
constexpr std::size_t kScalarPassInts = 4;
constexpr std::size_t kScalarPassReals = 12 + 4 + 4 + 6;
constexpr int kTransientTables = 3; // the integration kind of the transient e-oriented assembly
constexpr int kTransient = 4;
constexpr short kConductivity = 1;
constexpr std::size_t kStepInts = 6 + 4 + 1;
constexpr std::size_t kStepReals = 12 + 6 + 6 + 3 + 3;
constexpr std::size_t kStepPass = 4;
// A voltage-driven winding's tetrahedron: its row, then the field rows'
// coupling, the row's flux coupling and the resistance share.
constexpr std::size_t kStepWindingInts = kStepInts + 1;
constexpr std::size_t kStepWindingReals = kStepReals + 6 + 6 + 1;
constexpr std::size_t kTensorWeights = 9 + 3; // reluctivity weights, the conductivity's diagonal
// A run whose conductors' conductivities have entries off their diagonals:
// the reluctivity weights, then every tetrahedron's whole conductivity
// tensor row by row.
constexpr std::size_t kFullTensorWeights = 9 + 9;
constexpr int kCurrentDrive = 1;
constexpr int kVoltageDrive = 2;
constexpr int kPermanentMagnet = 6;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;
// The secant permeability is taken at the tetrahedron's centroid.
constexpr double kCentroid = 0.25;
// Source kinds.
constexpr int kCharge = 3;
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kHeatSource = 13;
constexpr int kSteadyHeatProblem = 11;
constexpr int kSteadyCurrentProblem = 1;
constexpr short kThermalConductivity = 5;
constexpr int kEddyLayout = 3;    // the eddy-current assembly's layout of two value sets
constexpr int kEddyKernel = 3006; // a complex kernel: numbered among those
constexpr int kStepNewtonKernel = 3007;
constexpr std::size_t kStepNewtonInts = 6 + 6 + 4 + 1;
constexpr std::size_t kStepNewtonReals = 12 + 6 + 2 + 3;
constexpr std::size_t kStepNewtonWindingInts = kStepNewtonInts + 1;
constexpr std::size_t kStepNewtonWindingReals = kStepNewtonReals + 6 + 6 + 1;
constexpr int kLorentzKernel = 3008;
constexpr std::size_t kLorentzInts = 6 + 4 + 1;
constexpr std::size_t kLorentzReals = 12 + 6 + 3 + 3 + 4;
constexpr std::size_t kLorentzBlocks =
    4 * 6 + 6 * 6; // the moving tetrahedron's velocity-curl blocks
// H0 = B0 / mu0 of an impressed flux density (H/m).
constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr int kEddyCurrent = 3;
constexpr std::size_t kEddyInts = 6 + 4;
constexpr std::size_t kEddyReals = 12 + 6 + 3 + 3 + 1 + 4;
constexpr std::size_t kEddyCoefficient = 12 + 6; // the permeability's among the reals
// A run with anisotropic tetrahedra: every tetrahedron's reals end with the
// reluctivity weights (nine) and the conductivity's diagonal (three), or
// its whole tensor (kFullTensorWeights).
constexpr std::size_t kEddyPassHeader = 2;

bool whole_tetrahedra(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    const std::size_t count = block.ints.size() / ints;
    return block.ints.size() == count * ints && block.reals.size() == count * reals;
}

// The e-oriented kernels' tensor weights per tetrahedron: none, the
// conductivity's diagonal, its whole tensor.
constexpr std::size_t kWeightLayouts[3] = {0, kTensorWeights, kFullTensorWeights};

// The first of the step kernels' layouts (plain, with tensor weights,
// with a winding's entries, with both) that whole(windings, weights) takes,
// weights each tetrahedron's count of them; none: the plain one, whose
// check then fails.
template <class Whole> std::pair<bool, std::size_t> first_layout(Whole whole)
{
    for (const bool windings : {false, true})
        for (const std::size_t weights : kWeightLayouts)
            if (whole(windings, weights))
                return {windings, weights};
    return {false, 0};
}

// The tensor weights per tetrahedron of an eddy-current block of count
// tetrahedra (plain, kEddyReals before them) whose reals fit some layout;
// none: the plain one's 0, whose check then fails.
std::size_t eddy_weights(const fem_ElementBlock& block, std::size_t count)
{
    for (const std::size_t weights : kWeightLayouts)
        if (block.reals.size() == count * (kEddyReals + weights))
            return weights;
    return 0;
}

// Tensor weights as e_oriented_blocks reads them: null without, with full
// when they carry the whole conductivity tensor.
struct Weights {
    const double* values;
    bool full;
};

Weights weights_at(const double* reals, std::size_t count)
{
    return {count ? reals : nullptr, count == kFullTensorWeights};
}

// Whether a block closed by its first element's index holds whole
// tetrahedra of ints and reals each.
bool whole_indexed(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    if (block.ints.empty() || (block.ints.size() - 1) % ints != 0)
        return false;
    return block.reals.size() == (block.ints.size() - 1) / ints * reals;
}

void check_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals)
{
    if (!whole_tetrahedra(block, ints, reals))
        bad_block(std::to_string(block.ints.size()) + " ints and " +
                  std::to_string(block.reals.size()) + " reals do not fit whole tetrahedra");
}

// The tetrahedra of a block closed by its first element's index among the
// pass's n_elements: their count and that index.
struct IndexedBlock {
    std::size_t count;
    int first;
};

IndexedBlock indexed_block(const fem_ElementBlock& block, std::size_t ints, std::size_t reals,
                           long long n_elements)
{
    const std::size_t count = block.ints.empty() ? 0 : (block.ints.size() - 1) / ints;
    if (block.ints.empty() || block.ints.size() != count * ints + 1 ||
        block.reals.size() != count * reals)
        bad_block(std::to_string(block.ints.size()) + " ints and " +
                  std::to_string(block.reals.size()) + " reals do not fit whole tetrahedra");
    const int first = block.ints.back();
    if (first < 0 || first + static_cast<long long>(count) > n_elements)
        bad_block("tetrahedra " + std::to_string(first) + " + " + std::to_string(count) + " of " +
                  std::to_string(n_elements));
    return {count, first};
}

// f_r K_rc f_c of one element into the sink on the rows of its unknowns;
// the columns of fixed unknowns go to the right-hand side with their
// values, as Fem_Matrix::mat_store moves them.
// With weights: weight f_r K_rc f_c into the matrix, lift times the fixed
// columns' terms into the right-hand side.
template <int N>
void scatter(const int* number, const double* factor, const double* known, const double (&k)[N][N],
             fem_TripletSink& sink, double weight = 1.0, double lift = 1.0)
{
    const int n = sink.order();
    for (int r = 0; r < N; ++r) {
        const int row = number[r];
        if (row < 0)
            continue;
        if (row >= n)
            bad_block("unknown " + std::to_string(row) + " of " + std::to_string(n));
        for (int c = 0; c < N; ++c) {
            const double a = factor[r] * k[r][c] * factor[c];
            if (number[c] < 0)
                sink.add_rhs(row, -lift * a * known[c]);
            else if (number[c] < n)
                sink.add(row, number[c], weight * a);
        }
    }
}

// v . curl w_i over a tetrahedron for a uniform v (times the length scale,
// so that the integral is in SI lengths): an impressed field's load on edge
// i as the edge assembly loads it, without the edge's factor.
double uniform_curl_load(const fem_Jacobian3& jacobian, const double* v, int i)
{
    double load = 0.0;
    for (int r = 0; r < 3; ++r)
        load += v[r] * (jacobian.jacobian[r][0] * kEdgeCurl[i][0] +
                        jacobian.jacobian[r][1] * kEdgeCurl[i][1] +
                        jacobian.jacobian[r][2] * kEdgeCurl[i][2]);
    return load * std::fabs(jacobian.det) / (6.0 * jacobian.det);
}

// Edge i's load of an eddy-current tetrahedron: its impressed field's and
// its current densities' facet fluxes (times the orientation).
double impressed_load(const fem3d_Basis& table, const fem_Jacobian3& jacobian, const double* field,
                      const double* flux, double orientation, int i)
{
    double load = uniform_curl_load(jacobian, field, i);
    for (int q = 0; q < 4; ++q)
        load += table.face_edge[q][i] * flux[q] * orientation;
    return load;
}

// A magnet's load on edge i, M . curl w_i (M the packed magnetisation),
// with the edge's factor, as the edge assembly loads it.
double magnet_load(const fem_Jacobian3& jacobian, const double* magnetisation, double factor, int i)
{
    return factor * uniform_curl_load(jacobian, magnetisation, i);
}

bool nonzero3(const double* v)
{
    return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0;
}

// The radiating part of a heat kernel's pass values after its first base
// ones: the ambient temperature and the radiating corners' temperatures
// (none when the pass ends there).
struct RadiationPass {
    bool on = false;
    double ambient = 0.0;
    const double* temperature = nullptr;
    std::size_t count = 0;
};

RadiationPass radiation_pass(const std::vector<double>& pass, std::size_t base)
{
    RadiationPass r;
    if (pass.size() <= base)
        return r;
    r.on = true;
    r.ambient = pass[base];
    r.temperature = pass.data() + base + 1;
    r.count = pass.size() - base - 1;
    if (!std::isfinite(r.ambient))
        bad_block("radiation into " + std::to_string(r.ambient));
    return r;
}

// A packed facet's three corners' local indices (facet[2..4]).
void facet_corners(const double* facet, int (&local)[3])
{
    for (int a = 0; a < 3; ++a) {
        const double c = facet[2 + a];
        if (!(c == 0.0 || c == 1.0 || c == 2.0 || c == 3.0))
            bad_block("facet corner " + std::to_string(c));
        local[a] = static_cast<int>(c);
    }
    if (local[0] == local[1] || local[1] == local[2] || local[0] == local[2])
        bad_block("a facet's corners repeat");
}

// Visits each of the four packed facets (stride reals apiece) whose real
// at slot is not 0: visit(facet, value, local corners). A value that is
// not finite (named what) or corners that do not fit are refused.
template <class Visit>
void for_each_facet(const double* facets, int stride, int slot, const char* what, Visit visit)
{
    for (int f = 0; f < 4; ++f) {
        const double* facet = facets + stride * f;
        const double value = facet[slot];
        if (value == 0.0)
            continue;
        if (!std::isfinite(value))
            bad_block(std::string(what) + " " + std::to_string(value));
        int local[3];
        facet_corners(facet, local);
        visit(facet, value, local);
    }
}

// The nodal scalar potential's first-order stiffness with its fixed
// corners' lift and its density's load; with facets (the steady heat)
// also their convection terms, and with radiating facets the Newton step
// of their lumped radiation about the pass's temperatures.
class ScalarPotentialKernel : public fem_BlockKernel {
public:
    // impedance: the facets carry impedance panels' terms, not convection;
    // tensor: each tetrahedron ends with that many entries of its tensor (0;
    // 3, its diagonal; 9, the whole tensor row by row).
    explicit ScalarPotentialKernel(int facet_reals, bool impedance = false, int tensor = 0)
        : facet_reals_(facet_reals), impedance_(impedance), tensor_(tensor),
          reals_(kScalarReals + 4 * facet_reals + static_cast<std::size_t>(tensor))
    {
    }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kScalarInts, reals_);
        const RadiationPass radiation =
            facet_reals_ == kRadiatingFacetReals ? radiation_pass(pass, 0) : RadiationPass{};
        const std::size_t count = block.ints.size() / kScalarInts;
        for (std::size_t e = 0; e < count; ++e) {
            const double* corner = &block.reals[reals_ * e];
            const double* factor = corner + 12;
            const double* known = factor + 4;
            double k[4][4];
            const fem_Jacobian3 jacobian =
                tensor_ ? tensor_stiffness(corner, known[4], corner + reals_ - tensor_, tensor_, k)
                        : nodal_stiffness(corner, known[4], k);
            const int* number = &block.ints[kScalarInts * e];
            if (impedance_) {
                add_impedance(corner + kScalarReals, kFacetReals, 0, k);
            } else if (facet_reals_ > 0) {
                add_convection(corner + kScalarReals, facet_reals_, number, sink, k);
                add_impedance(corner + kScalarReals, facet_reals_, kFacetReals, k);
            }
            scatter(number, factor, known, k, sink);
            add_density_load(known[5], jacobian, number, sink);
            if (radiation.on)
                add_radiation(corner + kScalarReals, number, radiation, sink);
        }
    }

    // A charge density's load q int N_r (times weight) on every unknown
    // corner, as the nodal assembly adds it (without the matching factor).
    static void add_density_load(double q, const fem_Jacobian3& jacobian, const int* number,
                                 fem_TripletSink& sink, double weight = 1.0)
    {
        if (q == 0.0)
            return;
        if (!std::isfinite(q))
            bad_block("charge density " + std::to_string(q));
        const double share = weight * q * std::fabs(jacobian.det) / 24.0;
        for (int r = 0; r < 4; ++r)
            if (number[r] >= 0 && number[r] < sink.order())
                sink.add_rhs(number[r], share);
    }

    // The facets' convection h A (1/4 on the diagonal, 1/24 off it) into k
    // and h A T / 3 (times weight) on their unknown corners, as the heat
    // assembly forms them; stride: a facet's reals.
    static void add_convection(const double* facets, int stride, const int* number,
                               fem_TripletSink& sink, double (&k)[4][4], double weight = 1.0)
    {
        const auto visit = [&](const double* facet, double ha, const int(&local)[3]) {
            if (!std::isfinite(facet[1]))
                bad_block("convection " + std::to_string(ha) + " into " + std::to_string(facet[1]));
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b)
                    k[local[a]][local[b]] += (a == b ? 1.0 / 4.0 : 1.0 / 24.0) * ha;
                const int row = number[local[a]];
                if (row >= 0 && row < sink.order())
                    sink.add_rhs(row, weight * (ha / 3.0 * facet[1]));
            }
        };
        for_each_facet(facets, stride, 0, "convection", visit);
    }

    // The impedance panels' facet terms (A / z) / 12, twice on the
    // diagonal, into k, as the nodal assembly forms them; stride: a facet's
    // reals, slot: its A / z.
    static void add_impedance(const double* facets, int stride, int slot, double (&k)[4][4])
    {
        const auto visit = [&](const double*, double admittance, const int(&local)[3]) {
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    k[local[a]][local[b]] += admittance / 12.0 * (a == b ? 2.0 : 1.0);
        };
        for_each_facet(facets, stride, slot, "impedance facet", visit);
    }

    // The Newton step of the radiating facets' lumped sigma s (T^4 -
    // T_amb^4) about the pass's temperatures: 4 sigma s T^3 on each unknown
    // corner's diagonal, sigma s (3 T^4 + T_amb^4) on its right-hand side,
    // as the heat roads add the radiation shares' step.
    static void add_radiation(const double* facets, const int* number, const RadiationPass& pass,
                              fem_TripletSink& sink)
    {
        const double ambient4 = pass.ambient * pass.ambient * pass.ambient * pass.ambient;
        const auto visit = [&](const double* facet, double share, const int(&local)[3]) {
            for (int a = 0; a < 3; ++a) {
                const double place = facet[kHeatFacetReals + 1 + a];
                if (place == -1.0)
                    continue;
                if (!(place >= 0.0 && place < static_cast<double>(pass.count) &&
                      place == std::floor(place)))
                    bad_block("radiating place " + std::to_string(place) + " of " +
                              std::to_string(pass.count));
                const int row = number[local[a]];
                if (row < 0 || row >= sink.order())
                    bad_block("a radiating corner without its unknown");
                const double T = pass.temperature[static_cast<std::size_t>(place)];
                if (!std::isfinite(T))
                    bad_block("radiating temperature " + std::to_string(T));
                const RadiationStep step = radiation_step(share, T, ambient4);
                sink.add(row, row, step.diagonal);
                sink.add_rhs(row, step.rhs);
            }
        };
        for_each_facet(facets, kRadiatingFacetReals, kHeatFacetReals, "radiation share", visit);
    }

private:
    // The P1 stiffness weighted by the tensor t: its diagonal (3 entries)
    // or the whole tensor row by row (9).
    static fem_Jacobian3 tensor_stiffness(const double* corner, double coefficient, const double* t,
                                          int entries, double (&k)[4][4])
    {
        for (int i = 0; i < entries; ++i)
            if (!std::isfinite(t[i]))
                bad_block("tensor entry " + std::to_string(t[i]));
        fem_Jacobian3 jacobian = element_map(corner);
        if (entries == 9)
            weigh_by_full_tensor(t, jacobian);
        else
            jacobian.inv_product_inv(t[0], t[1], t[2]);
        const double f = coefficient * std::fabs(jacobian.det);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                k[i][j] = p1_tetra_stiffness_entry(f, jacobian.ji_jit, i, j);
        return jacobian;
    }

    int facet_reals_;
    bool impedance_;
    int tensor_;
    std::size_t reals_;
};

// The transient heat's steps: per tetrahedron the convection (or
// radiation) kernel's block and the heat capacity's coefficient. Pass
// values {a, r, g}: a (K + convection) + r C into the matrix, C the
// consistent capacity on the unknown corners alone (the assembly lifts no
// capacity), and g times the loads and the fixed corners' lift into the
// right-hand side; a radiating layout's pass may go on with the
// radiation's values, whose Newton step is added unweighted.
class HeatStepKernel : public fem_BlockKernel {
public:
    explicit HeatStepKernel(bool radiating)
        : facet_reals_(radiating ? kRadiatingFacetReals : kHeatFacetReals),
          capacity_at_(kScalarReals + 4 * facet_reals_)
    {
    }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kScalarInts, capacity_at_ + 1);
        const bool radiating = facet_reals_ == kRadiatingFacetReals;
        if ((radiating ? pass.size() < 3 : pass.size() != 3) || !std::isfinite(pass[0]) ||
            !std::isfinite(pass[1]) || !std::isfinite(pass[2]))
            bad_block("a heat step takes three finite pass values, not " +
                      std::to_string(pass.size()));
        const RadiationPass radiation = radiating ? radiation_pass(pass, 3) : RadiationPass{};
        const double a = pass[0], rate = pass[1], g = pass[2];
        const int n = sink.order();
        const std::size_t count = block.ints.size() / kScalarInts;
        for (std::size_t e = 0; e < count; ++e) {
            const double* corner = &block.reals[(capacity_at_ + 1) * e];
            const double* factor = corner + 12;
            const double* known = factor + 4;
            const int* number = &block.ints[kScalarInts * e];
            double k[4][4];
            const fem_Jacobian3 jacobian = nodal_stiffness(corner, known[4], k);
            ScalarPotentialKernel::add_convection(corner + kScalarReals, facet_reals_, number, sink,
                                                  k, g);
            ScalarPotentialKernel::add_impedance(corner + kScalarReals, facet_reals_, kFacetReals,
                                                 k);
            scatter(number, factor, known, k, sink, a, g);
            ScalarPotentialKernel::add_density_load(known[5], jacobian, number, sink, g);
            if (radiation.on)
                ScalarPotentialKernel::add_radiation(corner + kScalarReals, number, radiation,
                                                     sink);
            const double capacity = corner[capacity_at_];
            if (!std::isfinite(capacity))
                bad_block("heat capacity " + std::to_string(capacity));
            const double m = capacity * std::fabs(jacobian.det);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (number[i] >= 0 && number[i] < n && number[j] >= 0 && number[j] < n)
                        sink.add(number[i], number[j], rate * m * (i == j ? 2.0 : 1.0) / 120.0);
        }
    }

private:
    int facet_reals_;
    std::size_t capacity_at_;
};

// The linear edge vector potential. A block holds per tetrahedron six edge
// unknown numbers and the reals: corners, the six edges' factors, their
// fixed values, the permeability coefficient, the orientation, the four
// facet fluxes of its current densities, the magnetisation and the
// impressed field intensity (both times the length scale): f_r K_rc f_c,
// the fixed edges' columns to the right-hand side, the current-density,
// the magnets' and the impressed field's loads.
class VectorPotentialKernel : public fem_BlockKernel {
public:
    // tensor: each tetrahedron ends with its nine reluctivity weights.
    explicit VectorPotentialKernel(bool tensor = false)
        : tensor_(tensor), reals_(kVectorReals + (tensor ? 9 : 0))
    {
        table_.set_integration(kVectorPotentialTables);
    }

    void assemble(const fem_ElementBlock& block, const std::vector<double>&,
                  fem_TripletSink& sink) const override
    {
        check_block(block, kVectorInts, reals_);
        const std::size_t count = block.ints.size() / kVectorInts;
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kVectorInts * e];
            const double* corner = &block.reals[reals_ * e];
            const double* factor = corner + 12;
            const double* known = factor + 6;
            const double coefficient = known[6];
            const double orientation = known[7];
            const double* flux = known + 8;
            const double* magnetisation = flux + 4;
            const double* field = magnetisation + 3;
            fem_Jacobian3 jacobian = element_map(corner);
            if (tensor_)
                weigh_by_tensor(corner + kVectorReals, jacobian);
            const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
            double k[6][6];
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    k[i][j] = n1_tetra_stiffness_entry(f, jacobian.jt_j, i, j);
            scatter(number, factor, known, k, sink);
            // The current density's load through its facet fluxes, a magnet's
            // and an impressed field's.
            const bool magnet = nonzero3(magnetisation), impressed = nonzero3(field);
            for (int i = 0; i < 6; ++i) {
                if (number[i] < 0)
                    continue;
                for (int q = 0; q < 4; ++q)
                    if (flux[q] != 0.0)
                        sink.add_rhs(number[i], table_.face_edge[q][i] * flux[q] * orientation);
                if (magnet)
                    sink.add_rhs(number[i], magnet_load(jacobian, magnetisation, factor[i], i));
                if (impressed)
                    sink.add_rhs(number[i], uniform_curl_load(jacobian, field, i));
            }
        }
    }

private:
    bool tensor_;
    std::size_t reals_;
    fem3d_Basis table_;
};

// The nonlinear edge assembly's passes. A block holds per tetrahedron six
// edge unknown numbers and six edge ids (the block's first element in rank
// 0's list last), and the reals: corners, the six edges' factors, the
// orientation, the four facet fluxes of its current densities, the
// magnetisation and the impressed field intensity. Every pass: f_r K_rc
// f_c with the pass's coefficient, the fixed edges' columns to the
// right-hand side at their current values, the current-density, the
// magnets' and the impressed field's loads;
// a Newton pass adds the term f_r (c2 / V) r_r r_c f_c and the residual
// -f_r r_r with r = K a, a the element's current edge values (V the
// volume in mesh units). Every pass emits the same entries.
class VectorNewtonKernel : public fem_BlockKernel {
public:
    VectorNewtonKernel() { table_.set_integration(kVectorPotentialTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const NewtonPass p = read_newton_pass(pass);
        const std::size_t whole = block.ints.empty() ? 0 : (block.ints.size() - 1) / kNewtonInts;
        const bool tensors = whole > 0 && block.reals.size() == whole * kNewtonTensorReals;
        const std::size_t reals = tensors ? kNewtonTensorReals : kNewtonReals;
        const auto [count, first] = indexed_block(block, kNewtonInts, reals, p.n_elements);
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[kNewtonInts * e], r, p, first + static_cast<int>(e), sink,
                        tensors ? r + kNewtonReals : nullptr);
        }
    }

private:
    void add_element(const int* number, const double* corner, const NewtonPass& p, int global,
                     fem_TripletSink& sink, const double* weights) const
    {
        const int* id = number + 6;
        const double* factor = corner + 12;
        const double orientation = factor[6];
        const double* flux = factor + 7;
        const double* magnetisation = flux + 4;
        const double* field = magnetisation + 3;
        double a[6];
        for (int k = 0; k < 6; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            a[k] = p.values[id[k]];
        }
        const double coefficient = p.coefficient[global];
        if (!(coefficient > 0.0) || !std::isfinite(coefficient))
            bad_block("tetrahedron " + std::to_string(global) + ": coefficient " +
                      std::to_string(coefficient));
        fem_Jacobian3 jacobian = element_map(corner);
        if (weights)
            weigh_by_tensor(weights, jacobian);
        const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
        double k[6][6];
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                k[i][j] = n1_tetra_stiffness_entry(f, jacobian.jt_j, i, j);
        double r[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double w = 0.0;
        if (p.newton) {
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    r[i] += k[i][j] * a[j];
            w = p.c2[global] / (std::fabs(jacobian.det) / 6.0);
        }
        const int n = sink.order();
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            if (row >= n)
                bad_block("unknown " + std::to_string(row) + " of " + std::to_string(n));
            for (int j = 0; j < 6; ++j) {
                if (number[j] < 0)
                    sink.add_rhs(row, -factor[i] * k[i][j] * factor[j] * a[j]);
                else if (number[j] < n)
                    sink.add(row, number[j], factor[i] * (k[i][j] + w * r[i] * r[j]) * factor[j]);
            }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
            for (int q = 0; q < 4; ++q)
                if (flux[q] != 0.0)
                    sink.add_rhs(row, table_.face_edge[q][i] * flux[q] * orientation);
            if (nonzero3(magnetisation))
                sink.add_rhs(row, magnet_load(jacobian, magnetisation, factor[i], i));
            if (nonzero3(field))
                sink.add_rhs(row, uniform_curl_load(jacobian, field, i));
        }
    }

    fem3d_Basis table_;
};

// The magnetic scalar potential's passes. A block holds per tetrahedron
// four point unknown numbers (the block's first element in rank 0's list
// last) and the reals: corners, the points' matching factors, their fixed
// values and the six edges' impressed sources. The pass values are [later
// pass (1) or the first (0), tetrahedra] and every tetrahedron's
// coefficient. Every pass: f_r K_rc f_c with the pass's coefficient, the
// fixed points' columns to the right-hand side at their values in the
// first pass (at 0 later, as the nodal walk's increments), and the load -C s
// of the impressed sources s through the nodal-edge coupling C.
class MagneticScalarKernel : public fem_BlockKernel {
public:
    MagneticScalarKernel() { table_.set_integration(kElectrostatic); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() < kScalarPassHeader)
            bad_block(std::to_string(pass.size()) + " pass values: no header");
        const bool later = pass[0] != 0.0;
        const auto n_elements = static_cast<long long>(pass[1]);
        if (n_elements < 0 ||
            pass.size() != kScalarPassHeader + static_cast<std::size_t>(n_elements))
            bad_block(std::to_string(pass.size()) + " pass values do not fit " +
                      std::to_string(n_elements) + " tetrahedra");
        const auto [count, first] =
            indexed_block(block, kScalarPassInts, kScalarPassReals, n_elements);
        const double* coefficients = pass.data() + kScalarPassHeader + first;
        const double none[4] = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kScalarPassInts * e];
            const double* corner = &block.reals[kScalarPassReals * e];
            const double* factor = corner + 12;
            const double* known = factor + 4;
            const double* source = known + 4;
            const double coefficient = coefficients[e];
            if (!(coefficient > 0.0) || !std::isfinite(coefficient))
                bad_block("tetrahedron " + std::to_string(first + e) + ": coefficient " +
                          std::to_string(coefficient));
            double k[4][4];
            const fem_Jacobian3 jacobian = nodal_stiffness(corner, coefficient, k);
            const double f = coefficient * std::fabs(jacobian.det);
            scatter(number, factor, later ? none : known, k, sink);
            if (std::all_of(source, source + 6, [](double v) { return v == 0.0; }))
                continue;
            for (int r = 0; r < 4; ++r) {
                if (number[r] < 0)
                    continue;
                double load = 0.0;
                for (int j = 0; j < 6; ++j)
                    load += source[j] *
                            p1_n1_tetra_coupling_entry(f, table_.grad_edge[r][j], jacobian.ji_jit);
                sink.add_rhs(number[r], -load);
            }
        }
    }

private:
    fem3d_Basis table_;
};

// The linear transient steps. A block holds per tetrahedron six edge
// unknown numbers, four scalar-potential unknown numbers (-1 outside the
// conductors) and a mask of the points whose static diagonal this
// tetrahedron carries (each unknown's first tetrahedron in mesh order), and
// the reals: corners, the six edges' factors, their fixed values, the
// element matrix's permeability coefficient, its conductivity coefficient
// (0 outside the conductors), 1 for an eddy-current domain's edge mass and
// the domain's magnetisation times the length scale (A). The pass values
// (alpha, beta, gamma, delta): alpha K + beta M, the fixed edges' columns of
// K and the magnets' load M . curl w_i (on the edge's row with its factor,
// as the edge assembly loads it) times gamma to the right-hand side, delta
// on the masked diagonals. M's fixed columns load nothing, as the steps
// leave the assembly's second right-hand side out. Every pass emits the
// same entries. A system with voltage-driven windings packs each
// tetrahedron's winding row (-1: none) and thirteen reals more (the
// entries of fem3d_matrix_equation::voltage_coil_entries): alpha times the
// field rows' coupling and the resistance share, beta times the row's flux
// coupling.
class TransientStepKernel : public fem_BlockKernel {
public:
    TransientStepKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() != kStepPass)
            bad_block(std::to_string(pass.size()) + " pass values of the transient steps");
        // The layouts: plain, with tensor weights, with a winding's entries
        // after them; the first whole one (none: the plain one's failure).
        const auto [windings, weights] = first_layout([&](bool w, std::size_t t) {
            return whole_tetrahedra(block, w ? kStepWindingInts : kStepInts, step_reals(w, t));
        });
        const std::size_t ints = windings ? kStepWindingInts : kStepInts;
        const std::size_t reals = step_reals(windings, weights);
        check_block(block, ints, reals);
        const std::size_t count = block.ints.size() / ints;
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[ints * e], r, pass.data(), sink,
                        weights_at(r + kStepReals, weights));
            if (windings)
                add_step_winding(&block.ints[ints * e], block.ints[ints * e + kStepInts],
                                 r + kStepReals + weights, pass[0], pass[1], sink);
        }
    }

private:
    static std::size_t step_reals(bool windings, std::size_t weights)
    {
        return kStepReals + weights + (windings ? kStepWindingReals - kStepReals : 0);
    }

    void add_element(const int* number, const double* corner, const double* pass,
                     fem_TripletSink& sink, Weights weights) const
    {
        const double alpha = pass[0], beta = pass[1], gamma = pass[2], delta = pass[3];
        const int* node = number + 6;
        const int mask = number[10];
        const double* factor = corner + 12;
        const double* known = factor + 6;
        const double* magnetisation = known + 9;
        EOrientedBlocks b;
        e_oriented_blocks(corner, known[6], known[7], known[8] != 0.0, table_, b, weights.values,
                          weights.full);
        const bool magnet = gamma != 0.0 && nonzero3(magnetisation);
        const auto& k = b.k;
        const auto& m = b.m;
        const auto& c = b.c;
        const auto& s = b.s;
        const bool conducting = b.conducting;
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            for (int j = 0; j < 6; ++j) {
                const double a = factor[i] * factor[j];
                if (number[j] >= 0)
                    sink.add(row, checked(number[j]), a * (alpha * k[i][j] + beta * m[i][j]));
                else if (gamma != 0.0)
                    sink.add_rhs(row, -gamma * a * k[i][j] * known[j]);
            }
            for (int q = 0; q < 4 && conducting; ++q)
                if (node[q] >= 0)
                    sink.add(row, checked(node[q]), beta * factor[i] * c[q][i]);
            if (magnet)
                sink.add_rhs(row, gamma * magnet_load(b.jacobian, magnetisation, factor[i], i));
        }
        for (int q = 0; q < 4 && conducting; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            for (int i = 0; i < 6; ++i)
                if (number[i] >= 0)
                    sink.add(row, number[i], beta * factor[i] * c[q][i]);
            for (int p = 0; p < 4; ++p)
                if (node[p] >= 0)
                    sink.add(row, node[p], beta * s[q][p]);
            if (mask & (1 << q))
                sink.add(row, row, delta);
        }
    }

    fem3d_Basis table_;
};

// The nonlinear transient steps: the Newton kernel's tangent joined by the
// transient kernel's conductor blocks. A block holds per tetrahedron six
// edge unknown numbers, six edge ids, four scalar-potential unknown numbers
// (-1 outside the conductors) and the mask of the static diagonals (as the
// transient kernel's), the block's first element in rank 0's list last, and
// the reals: corners, the six edges' factors, the conductivity coefficient
// (0 outside the conductors), 1 for an eddy-current domain's edge mass and
// the magnetisation times the length scale. Every pass: alpha times the
// tangent of the nonlinear edge assembly (f_r K_rc f_c with the pass's
// coefficient and, in a Newton pass, f_r (c2 / V) r_r r_c f_c, r = K a)
// plus beta M (the edge mass, edge-node coupling and nodal stiffness) and
// delta on the masked diagonals; on the right-hand side, unscaled as the
// steps add the tangent's, the fixed edges' columns of K at their current
// values, the magnets' load and in a Newton pass -f_r r_r, and -beta M x
// when the pass holds x. Every pass emits the same entries.
class StepNewtonKernel : public fem_BlockKernel {
public:
    StepNewtonKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const StepNewtonPass p = read_step_newton_pass(pass, sink.order());
        const long long bound =
            p.alpha != 0.0 ? p.n_elements : std::numeric_limits<long long>::max();
        // A winding's tetrahedra carry its row and entries (the transient
        // kernel's layout of them); a run with anisotropic tetrahedra every
        // tetrahedron's tensor weights before them. The first whole layout
        // (none: the plain one's failure).
        const auto [windings, weights] = first_layout([&](bool w, std::size_t t) {
            return whole_indexed(block, w ? kStepNewtonWindingInts : kStepNewtonInts,
                                 reals_of(w, t));
        });
        const std::size_t ints = windings ? kStepNewtonWindingInts : kStepNewtonInts;
        const std::size_t reals = reals_of(windings, weights);
        const auto [count, first] = indexed_block(block, ints, reals, bound);
        for (std::size_t e = 0; e < count; ++e) {
            const double* r = &block.reals[reals * e];
            add_element(&block.ints[ints * e], r, p, first + static_cast<int>(e), sink,
                        weights_at(r + kStepNewtonReals, weights));
            if (windings)
                add_newton_step_winding(&block.ints[ints * e],
                                        block.ints[ints * e + kStepNewtonInts],
                                        r + kStepNewtonReals + weights, p, sink);
        }
    }

private:
    static std::size_t reals_of(bool windings, std::size_t weights)
    {
        return kStepNewtonReals + weights +
               (windings ? kStepNewtonWindingReals - kStepNewtonReals : 0);
    }

    void add_element(const int* number, const double* corner, const StepNewtonPass& p, int global,
                     fem_TripletSink& sink, Weights weights) const
    {
        const int* id = number + 6;
        const int* node = number + 12;
        const int mask = number[16];
        const double* factor = corner + 12;
        const double* magnetisation = factor + 8;
        const bool tangent = p.alpha != 0.0;
        EOrientedBlocks b;
        e_oriented_blocks(corner, tangent ? p.coefficient[global] : 1.0, factor[6],
                          factor[7] != 0.0, table_, b, weights.values, weights.full);
        double a[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, r[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 6 && tangent; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            a[k] = p.values[id[k]];
        }
        double w = 0.0;
        if (p.newton) {
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    r[i] += b.k[i][j] * a[j];
            w = p.c2[global] / (std::fabs(b.jacobian.det) / 6.0);
            if (!std::isfinite(w))
                bad_block("tetrahedron " + std::to_string(global) + ": Newton coefficient " +
                          std::to_string(p.c2[global]));
        }
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        const auto x = [&p](int column) { return p.n_x ? p.x[column] : 0.0; };
        const bool magnet = tangent && nonzero3(magnetisation);
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            double mx = 0.0;
            for (int j = 0; j < 6; ++j) {
                const double f = factor[i] * factor[j];
                if (number[j] >= 0) {
                    const int column = checked(number[j]);
                    sink.add(row, column,
                             f * (p.alpha * (b.k[i][j] + w * r[i] * r[j]) + p.beta * b.m[i][j]));
                    mx += f * b.m[i][j] * x(column);
                } else if (tangent) {
                    sink.add_rhs(row, -f * b.k[i][j] * a[j]);
                }
            }
            for (int q = 0; q < 4 && b.conducting; ++q)
                if (node[q] >= 0) {
                    const int column = checked(node[q]);
                    sink.add(row, column, p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(column);
                }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
            if (magnet)
                sink.add_rhs(row, magnet_load(b.jacobian, magnetisation, factor[i], i));
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
        for (int q = 0; q < 4 && b.conducting; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            double mx = 0.0;
            for (int i = 0; i < 6; ++i)
                if (number[i] >= 0) {
                    sink.add(row, number[i], p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(number[i]);
                }
            for (int t = 0; t < 4; ++t)
                if (node[t] >= 0) {
                    const int column = checked(node[t]);
                    sink.add(row, column, p.beta * b.s[q][t]);
                    mx += b.s[q][t] * x(column);
                }
            if (mask & (1 << q))
                sink.add(row, row, p.delta);
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
    }

    fem3d_Basis table_;
};

// The time-harmonic eddy currents (complex). A block holds per tetrahedron
// six edge unknown numbers and four scalar-potential unknown numbers (-1
// outside the conductors), and the reals: corners, the six edges' factors,
// the permeability and conductivity coefficients (0 outside the
// conductors), 1 for an eddy-current domain's edge mass, the impressed
// field intensity (H0, or B0 / mu0 of a flux density) times the length
// scale (A), the element's orientation and the four facet fluxes of its
// current densities (A). The pass value is omega (rad/s): K + j omega M,
// the fixed columns at 0. An impressed H loads H . curl w_i over the
// tetrahedron in SI lengths, a current density its facet fluxes, both on
// the edge's row without its factor, as the edge assembly loads them. The
// passes of saturable domains send [omega, tetrahedra] and every
// tetrahedron's permeability coefficient in place of the block's (the
// block's first element in rank 0's list then closes it).
// An eddy-current tetrahedron's entries as pack_eddy packs it: k_scale
// times its curl-curl K plus m_scale times its conductor's blocks (the edge
// mass M, the edge-node coupling C both ways and the nodal stiffness S),
// and with loads the impressed field's and current densities' loads.
template <class Value>
void add_eddy_entries(const fem3d_Basis& table, const int* number, const double* corner,
                      double permeability, Value k_scale, Value m_scale, bool loads,
                      fem_BasicTripletSink<Value>& sink, Weights weights)
{
    const int* node = number + 6;
    const double* factor = corner + 12;
    const double* coefficient = factor + 6;
    const double* field = coefficient + 3;
    const double orientation = field[3];
    const double* flux = field + 4;
    EOrientedBlocks b;
    e_oriented_blocks(corner, permeability, coefficient[1], coefficient[2] != 0.0, table, b,
                      weights.values, weights.full);
    const int n = sink.order();
    const auto checked = [n](int row) { return checked_unknown(row, n); };
    for (int i = 0; i < 6; ++i) {
        const int row = number[i];
        if (row < 0)
            continue;
        checked(row);
        for (int j = 0; j < 6; ++j)
            if (number[j] >= 0)
                sink.add(row, checked(number[j]),
                         factor[i] * factor[j] * (k_scale * b.k[i][j] + m_scale * b.m[i][j]));
        for (int q = 0; q < 4 && b.conducting; ++q)
            if (node[q] >= 0)
                sink.add(row, checked(node[q]), m_scale * (factor[i] * b.c[q][i]));
        if (loads)
            sink.add_rhs(row, impressed_load(table, b.jacobian, field, flux, orientation, i));
    }
    for (int q = 0; q < 4 && b.conducting; ++q) {
        const int row = node[q];
        if (row < 0)
            continue;
        checked(row);
        for (int i = 0; i < 6; ++i)
            if (number[i] >= 0)
                sink.add(row, number[i], m_scale * (factor[i] * b.c[q][i]));
        for (int p = 0; p < 4; ++p)
            if (node[p] >= 0)
                sink.add(row, node[p], m_scale * b.s[q][p]);
    }
}

class EddyCurrentKernel : public fem_ComplexBlockKernel {
public:
    EddyCurrentKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        const bool indexed = pass.size() > 1;
        if (pass.empty() || !std::isfinite(pass[0]) ||
            (indexed && (!(pass[1] >= 0.0) ||
                         pass.size() != kEddyPassHeader + static_cast<std::size_t>(pass[1]))))
            bad_block(std::to_string(pass.size()) + " pass values of the eddy currents");
        if (!indexed) {
            const std::size_t weights = eddy_weights(block, block.ints.size() / kEddyInts);
            const std::size_t per = kEddyReals + weights;
            check_block(block, kEddyInts, per);
            const std::size_t count = block.ints.size() / kEddyInts;
            for (std::size_t e = 0; e < count; ++e) {
                const double* reals = &block.reals[per * e];
                add_element(&block.ints[kEddyInts * e], reals, reals[kEddyCoefficient], pass[0],
                            sink, weights_at(reals + kEddyReals, weights));
            }
            return;
        }
        const std::size_t whole = block.ints.empty() ? 0 : (block.ints.size() - 1) / kEddyInts;
        const std::size_t weights = whole > 0 ? eddy_weights(block, whole) : 0;
        const std::size_t per = kEddyReals + weights;
        const auto [count, first] =
            indexed_block(block, kEddyInts, per, static_cast<long long>(pass[1]));
        const double* coefficient = pass.data() + kEddyPassHeader + first;
        for (std::size_t e = 0; e < count; ++e) {
            const double* reals = &block.reals[per * e];
            add_element(&block.ints[kEddyInts * e], reals, coefficient[e], pass[0], sink,
                        weights_at(reals + kEddyReals, weights));
        }
    }

private:
    void add_element(const int* number, const double* corner, double permeability, double omega,
                     fem_ComplexTripletSink& sink, Weights weights) const
    {
        add_eddy_entries<std::complex<double>>(table_, number, corner, permeability, 1.0,
                                               {0.0, omega}, true, sink, weights);
    }

    fem3d_Basis table_;
};

// The eddy-current ladder's real matrices on the eddy kernel's blocks:
// pass values {alpha, beta} give alpha K + beta (M + C + S) (the ladder's
// A0 = K + shift M, and its products with M alone); no loads.
class EddyLadderKernel : public fem_BlockKernel {
public:
    EddyLadderKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() != 2 || !std::isfinite(pass[0]) || !std::isfinite(pass[1]))
            bad_block(std::to_string(pass.size()) + " pass values of the eddy-current ladder");
        const std::size_t weights = eddy_weights(block, block.ints.size() / kEddyInts);
        const std::size_t per = kEddyReals + weights;
        check_block(block, kEddyInts, per);
        const std::size_t count = block.ints.size() / kEddyInts;
        for (std::size_t e = 0; e < count; ++e) {
            const double* reals = &block.reals[per * e];
            add_eddy_entries<double>(table_, &block.ints[kEddyInts * e], reals,
                                     reals[kEddyCoefficient], pass[0], pass[1], false, sink,
                                     weights_at(reals + kEddyReals, weights));
        }
    }

private:
    fem3d_Basis table_;
};

// The static eddy currents of conductors moving with the Lorentz term
// (real). A block holds per tetrahedron six edge unknown numbers, four
// point unknowns (-1 outside the moving conductors) and 1 when it moves
// (0 else), and the reals: corners, the six edges' factors, the
// permeability and conductivity coefficients, the orientation, the
// impressed field intensity times the length scale and the four facet
// fluxes of its current densities, and on a moving tetrahedron its
// velocity-curl blocks as the assembly forms them (node-edge 4 x 6, then
// edge-edge 6 x 6). No pass values: K, and on a moving tetrahedron -c
// (edge rows, point columns), the nodal stiffness, -orientation times the
// node-edge block and orientation times the edge-edge block, the edges'
// factors on the edge sides, as the Lorentz assembly stores them; the
// impressed field's and current densities' loads as the eddy kernel's.
// The fixed values are 0, as the assembly's first setup leaves them.
class LorentzEddyKernel : public fem_BlockKernel {
public:
    LorentzEddyKernel() { table_.set_integration(kTransientTables); }

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (!pass.empty())
            bad_block(std::to_string(pass.size()) + " pass values of the Lorentz eddy currents");
        const std::size_t count = block.ints.size() / kLorentzInts;
        if (block.ints.size() != count * kLorentzInts)
            bad_block(std::to_string(block.ints.size()) + " ints do not fit whole tetrahedra");
        std::size_t at = 0;
        for (std::size_t e = 0; e < count; ++e) {
            const int* number = &block.ints[kLorentzInts * e];
            const bool moves = number[10] != 0;
            const std::size_t reals = kLorentzReals + (moves ? kLorentzBlocks : 0);
            if (block.reals.size() < at + reals)
                bad_block(std::to_string(block.reals.size()) + " reals do not fit the tetrahedra");
            add_element(number, &block.reals[at], moves, sink);
            at += reals;
        }
        if (at != block.reals.size())
            bad_block(std::to_string(block.reals.size()) + " reals do not fit the tetrahedra");
    }

private:
    void add_element(const int* number, const double* corner, bool moves,
                     fem_TripletSink& sink) const
    {
        const int* node = number + 6;
        const double* factor = corner + 12;
        const double* coefficient = factor + 6;
        const double orientation = coefficient[2];
        const double* field = coefficient + 3;
        const double* flux = field + 3;
        const double* node_edge = flux + 4;
        const double* edge_edge = node_edge + 4 * 6;
        EOrientedBlocks b;
        e_oriented_blocks(corner, coefficient[0], moves ? coefficient[1] : 0.0, false, table_, b);
        for (std::size_t k = 0; moves && k < kLorentzBlocks; ++k)
            if (!std::isfinite(node_edge[k]))
                bad_block("a velocity-curl entry that is not finite");
        const int n = sink.order();
        const auto checked = [n](int row) { return checked_unknown(row, n); };
        for (int i = 0; i < 6; ++i) {
            const int row = number[i];
            if (row < 0)
                continue;
            checked(row);
            for (int j = 0; j < 6; ++j)
                if (number[j] >= 0) {
                    const double velocity = moves ? orientation * edge_edge[6 * i + j] : 0.0;
                    sink.add(row, checked(number[j]),
                             factor[i] * (b.k[i][j] + velocity) * factor[j]);
                }
            for (int q = 0; q < 4 && moves; ++q)
                if (node[q] >= 0)
                    sink.add(row, checked(node[q]), -factor[i] * b.c[q][i]);
            sink.add_rhs(row, impressed_load(table_, b.jacobian, field, flux, orientation, i));
        }
        for (int q = 0; q < 4 && moves; ++q) {
            const int row = node[q];
            if (row < 0)
                continue;
            checked(row);
            for (int p = 0; p < 4; ++p)
                if (node[p] >= 0)
                    sink.add(row, checked(node[p]), b.s[q][p]);
            for (int j = 0; j < 6; ++j)
                if (number[j] >= 0)
                    sink.add(row, number[j], -orientation * node_edge[6 * q + j] * factor[j]);
        }
    }

    fem3d_Basis table_;
};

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
const ScalarPotentialKernel scalar_kernel(0);
const ScalarPotentialKernel convection_kernel(kHeatFacetReals);
const ScalarPotentialKernel radiation_kernel(kRadiatingFacetReals);
const ScalarPotentialKernel impedance_kernel(kFacetReals, true);
const ScalarPotentialKernel tensor_kernel(0, false, 3);
const ScalarPotentialKernel tensor_impedance_kernel(kFacetReals, true, 3);
const ScalarPotentialKernel full_tensor_kernel(0, false, 9);
const ScalarPotentialKernel full_tensor_impedance_kernel(kFacetReals, true, 9);
const HeatStepKernel heat_step_kernel(false);
const HeatStepKernel radiating_heat_step_kernel(true);
const ElasticKernel elastic_kernel(false);
const ElasticKernel elastic_step_kernel(true);
const VectorPotentialKernel vector_kernel;
const VectorPotentialKernel tensor_vector_kernel(true);
const VectorNewtonKernel newton_kernel;
const MagneticScalarKernel magnetic_scalar_kernel;
const TransientStepKernel transient_kernel;
const EddyCurrentKernel eddy_kernel;
const StepNewtonKernel step_newton_kernel;
const LorentzEddyKernel lorentz_kernel;
const EddyLadderKernel eddy_ladder_kernel;
const bool registered =
    (fem_ComplexDistributedSystem::register_kernel(kEddyKernel, &eddy_kernel),
     fem_DistributedSystem::register_kernel(kScalarKernel, &scalar_kernel),
     fem_DistributedSystem::register_kernel(kConvectionKernel, &convection_kernel),
     fem_DistributedSystem::register_kernel(kRadiationKernel, &radiation_kernel),
     fem_DistributedSystem::register_kernel(kImpedanceKernel, &impedance_kernel),
     fem_DistributedSystem::register_kernel(kTensorKernel, &tensor_kernel),
     fem_DistributedSystem::register_kernel(kTensorImpedanceKernel, &tensor_impedance_kernel),
     fem_DistributedSystem::register_kernel(kPiezoKernel, &piezo_kernel),
     fem_DistributedSystem::register_kernel(kPiezoMassKernel, &piezo_mass_kernel),
     fem_DistributedSystem::register_kernel(kHeatStepKernel, &heat_step_kernel),
     fem_DistributedSystem::register_kernel(kRadiatingHeatStepKernel, &radiating_heat_step_kernel),
     fem_DistributedSystem::register_kernel(kElasticKernel, &elastic_kernel),
     fem_DistributedSystem::register_kernel(kElasticStepKernel, &elastic_step_kernel),
     fem_DistributedSystem::register_kernel(kVectorKernel, &vector_kernel),
     fem_DistributedSystem::register_kernel(kTensorVectorKernel, &tensor_vector_kernel),
     fem_DistributedSystem::register_kernel(kVectorNewtonKernel, &newton_kernel),
     fem_DistributedSystem::register_kernel(kScalarPassKernel, &magnetic_scalar_kernel),
     fem_DistributedSystem::register_kernel(kTransientKernel, &transient_kernel),
     fem_DistributedSystem::register_kernel(kStepNewtonKernel, &step_newton_kernel),
     fem_DistributedSystem::register_kernel(kLorentzKernel, &lorentz_kernel),
     fem_DistributedSystem::register_kernel(kEddyLadderKernel, &eddy_ladder_kernel), true);
// The whole tensors' kernels (kFullTensorKernel).
const bool full_tensors_registered =
    (fem_DistributedSystem::register_kernel(kFullTensorKernel, &full_tensor_kernel),
     fem_DistributedSystem::register_kernel(kFullTensorImpedanceKernel,
                                            &full_tensor_impedance_kernel),
     true);

// The electrostatic or steady-current potential's kernel, its number and
// this process's copy: with impedance panels, with anisotropic materials.
struct NodalKernel {
    int id;
    const ScalarPotentialKernel* kernel;
};

// full: the tensors' whole entries, not their diagonals.
NodalKernel nodal_kernel(bool impedance, bool tensor, bool full = false)
{
    if (tensor && full)
        return impedance ? NodalKernel{kFullTensorImpedanceKernel, &full_tensor_impedance_kernel}
                         : NodalKernel{kFullTensorKernel, &full_tensor_kernel};
    if (impedance)
        return tensor ? NodalKernel{kTensorImpedanceKernel, &tensor_impedance_kernel}
                      : NodalKernel{kImpedanceKernel, &impedance_kernel};
    return tensor ? NodalKernel{kTensorKernel, &tensor_kernel}
                  : NodalKernel{kScalarKernel, &scalar_kernel};
}

bool loads_nodal(const fem_Source* s)
{
    return s && (s->type() == kCharge || s->type() == kChargeDensity || s->type() == kHeatSource);
}

bool any_nonzero(const double* values, int n)
{
    for (int i = 0; values && i < n; ++i)
        if (values[i] != 0.0)
            return true;
    return false;
}

// The edges hold no source field, second source or fixed value, which the
// distributed edge kernels do not load.
bool edges_unloaded(const fem3d_EdgeList& edges)
{
    return !any_nonzero(edges.source, edges.count) && !any_nonzero(edges.source2, edges.count) &&
           !any_nonzero(edges.value1, edges.count);
}

bool panels_formed(const fem3d_Element* el, bool heat);

// Whether the element's material weighs the gradients of the code's
// potential (the permittivity's or the conductivity's, not an expression)
// by its tensor's diagonal.
bool tensor_weighted(const fem3d_Element* el, short code)
{
    if (!tensor_material(el))
        return false;
    const fem_Material* m = el->domain->material;
    return code == kPermittivity ||
           (code == kConductivity && !(m->is_expr() && m->is_expr_sigma()));
}

// An element of the solid kernel's layout: a first-order tetrahedron,
// prism or hexahedron of a plain coefficient of the code or of its tensor,
// whose panels' facet terms the kernel forms.
bool solid_layout(const fem3d_Element* el, short code)
{
    const bool tetrahedron = el->kind == 0 && el->n_vertices == 4;
    return (tetrahedron || nodal_solid(el)) &&
           (plain_material(el, code) || tensor_weighted(el, code)) &&
           solid_facets_formed(el, code == kThermalConductivity);
}

bool scalar_element(const fem3d_Element* el)
{
    const bool tetrahedron = (plain_tetrahedron(el, kPermittivity) || tensor_tetrahedron(el)) &&
                             panels_formed(el, false);
    if (!tetrahedron && !(nodal_solid(el) && solid_layout(el, kPermittivity)))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s) && s->type() != kChargeDensity && s->type() != kCharge)
            return false;
    return true;
}

// The local index of the tetrahedron's corner p (-1: none).
int corner_of(const fem3d_Element* el, const fem3d_Point* p)
{
    for (int k = 0; k < 4; ++k)
        if (el->vertices[k] == p)
            return k;
    return -1;
}

// Whether the tetrahedron's facets carry only panel terms that the kernel
// or rank 0 forms: convection and radiation (heat), or impedances (the
// other potentials), only on facets whose corners are the tetrahedron's,
// none of them matched to another.
bool panels_formed(const fem3d_Element* el, bool heat)
{
    for (int f = 0; f < 4 && f < el->n_facets; ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        if (!panel)
            continue;
        const bool terms = panel->impedance || (heat && (panel->mixed || panel->radiation));
        for (int a = 0; terms && a < 3; ++a)
            if (corner_of(el, facet->points[a]) < 0 || facet->points[a]->master)
                return false;
    }
    return true;
}

// A conductor's tetrahedron of the steady temperature (heat sources its
// only volume loads) or of the steady current (none), panels formed. A
// thermal conductivity is always a number, beside an electric one that may
// be an expression in T (taken at the element's temperature).
bool conduction_element(const fem3d_Element* el, short code, int load)
{
    const bool tensor = code == kConductivity && tensor_tetrahedron(el);
    const bool tetrahedron =
        (plain_tetrahedron(el, code) || tensor) && panels_formed(el, code == kThermalConductivity);
    if (!tetrahedron && !(nodal_solid(el) && solid_layout(el, code)))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s) && s->type() != load)
            return false;
    return true;
}

bool heat_element(const fem3d_Element* el)
{
    return conduction_element(el, kThermalConductivity, kHeatSource);
}

bool current_element(const fem3d_Element* el)
{
    return conduction_element(el, kConductivity, -1);
}

// A linear isotropic permeability that is an expression in T, positive
// at the element's temperature: each pass takes the element's value from
// rank 0.
bool permeability_in_t(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    if (!d || !d->material || d->n_mid_edge_dof != 0 || d->n_facet_dof != 0 || d->is_nonlinear())
        return false;
    const fem_Material* m = d->material;
    if (m->is_anisotropic() || !m->is_expr() || !m->is_expr_mu())
        return false;
    const double mu = fem3d_elementary_matrix::permeability(el);
    return mu > 0.0 && std::isfinite(mu);
}

// A saturable tetrahedron of an anisotropic material whose permeability
// tensor is its number's: its element matrix weighs the first pass by that
// tensor, the later ones by the secant number, as the isotropic passes.
bool saturable_number_tensor(const fem3d_Element* el)
{
    if (!tensor_tetrahedron(el) || !el->domain->is_nonlinear())
        return false;
    fem_Material* m = el->domain->material;
    if (m->is_expr() && m->is_expr_mu())
        return false;
    const double mu = m->get_material(kPermeability);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m->get_material(kPermeability, i, j) != (i == j ? mu : 0.0))
                return false;
    return mu > 0.0 && std::isfinite(mu);
}

// The magnetic scalar potential's: its loads are the edges' sources.
bool magnetic_scalar_element(const fem3d_Element* el)
{
    const bool shaped = plain_tetrahedron(el, kPermeability) ||
                        (el->kind == 0 && el->n_vertices == 4 &&
                         (permeability_in_t(el) || saturable_number_tensor(el)));
    if (!shaped || el->n_edges != 6 || !el->tetra)
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s))
            return false;
    return true;
}

// Whether no edge or facet of the tetrahedron is linked to another (a
// periodic, matched or sliding pair).
bool unlinked(const fem3d_Element* el)
{
    for (int k = 0; k < 6; ++k)
        if (el->edges[k]->links && el->edges[k]->links->n > 0)
            return false;
    for (int k = 0; k < 4; ++k)
        if (el->facets[k]->links && el->facets[k]->links->n > 0)
            return false;
    return true;
}

// Edges and facets without links, a domain without a circuit unknown
// whose only sources are magnets, impressed field intensities and flux
// densities, and current densities in a conductor.
bool vector_element(const fem3d_Element* el, bool tensors)
{
    if (!(plain_tetrahedron(el, kPermeability) || (tensors && tensor_tetrahedron(el))) ||
        el->n_edges != 6 || el->n_facets != 4 || el->bem_adjacent != 0)
        return false;
    const fem3d_Domain* d = el->domain;
    if (d->marker >= 0)
        return false;
    // A coil's "Current" or "Voltage" source loads through its source field
    // on the edges (rank 0's load), not through the tetrahedron.
    for (const fem_Source* s : d->sources)
        if (s && s->type() != kPermanentMagnet && s->type() != kFieldIntensity &&
            s->type() != kFluxDensity && s->type() != kCurrentDrive && s->type() != kVoltageDrive &&
            (s->type() != kCurrentDensity || !d->is_conductor()))
            return false;
    return unlinked(el);
}

bool panels_load(const Fem3d_Mesh& mesh, bool nodal)
{
    for (const fem3d_Panel* p = mesh.panels ? mesh.panels->head : nullptr; p; p = p->next)
        if (p->impedance || (nodal && (loads_nodal(p->source) || p->neumann)))
            return true;
    return false;
}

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

// Whether an element of the heat has a facet with convection (or with
// radiation).
bool has_facet_terms(const fem3d_Element* el, bool radiation)
{
    for (int f = 0; f < el->n_facets; ++f) {
        const fem3d_Panel* panel = el->facets[f] ? el->facets[f]->terminal : nullptr;
        if (panel && (radiation ? panel->radiation != nullptr : panel->mixed || panel->impedance))
            return true;
    }
    return false;
}

// The unknown corners of the radiating facets: their rows in order of
// first meeting, and each row's place among them (-1: none).
struct RadiatingRows {
    std::vector<int> rows;
    std::vector<int> place;
};

RadiatingRows radiating_rows(const std::vector<fem3d_Element*>& kept, int n)
{
    RadiatingRows r;
    r.place.assign(static_cast<std::size_t>(n), -1);
    for (const fem3d_Element* el : kept)
        for (int f = 0; f < el->n_facets; ++f) {
            const fem3d_Facet* facet = el->facets[f];
            if (!facet || !facet->terminal || !facet->terminal->radiation)
                continue;
            const FacetCycle cycle = facet_cycle(*facet);
            for (int a = 0; a < cycle.n; ++a) {
                const int row = facet->points[cycle.point[a]]->dof_no[0];
                if (row >= 0 && row < n && r.place[row] < 0) {
                    r.place[row] = static_cast<int>(r.rows.size());
                    r.rows.push_back(row);
                }
            }
        }
    return r;
}

// base, then the ambient temperature and T at the radiating rows: a
// radiating kernel's pass.
std::vector<double> radiating_pass(std::vector<double> base, const std::vector<int>& rows,
                                   double ambient, const double* T)
{
    base.reserve(base.size() + 1 + rows.size());
    base.push_back(ambient);
    for (const int row : rows)
        base.push_back(T[row]);
    return base;
}

// Per facet of the tetrahedron h A in SI (0 without convection), the
// ambient temperature, its corners' local indices and its impedance
// panel's A / z in mesh units (0 without one); with radiating (rows'
// places) also its radiation share eps A / 3 in SI (0 without) and its
// corners' places among the radiating rows.
void pack_facets(const fem3d_Element* el, double scale, const RadiatingRows* radiating,
                 std::vector<double>& reals)
{
    const double L2 = scale * scale;
    for (int f = 0; f < 4; ++f) {
        fem3d_Facet* facet = f < el->n_facets ? el->facets[f] : nullptr;
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        const fem3d_Mixed* mixed = panel ? panel->mixed : nullptr;
        const auto* radiation = panel && radiating ? panel->radiation : nullptr;
        const fem3d_Impedance* impedance = panel ? panel->impedance : nullptr;
        const double area = mixed || radiation || impedance ? facet->area() : 0.0;
        reals.push_back(mixed ? L2 * mixed->neumann_coefficient * area : 0.0);
        reals.push_back(mixed ? mixed->dirichlet_coefficient : 0.0);
        for (int a = 0; a < 3; ++a)
            reals.push_back(mixed || radiation || impedance ? corner_of(el, facet->points[a])
                                                            : 0.0);
        reals.push_back(impedance ? area / impedance->value : 0.0);
        if (!radiating)
            continue;
        reals.push_back(radiation ? L2 * radiation->neumann_coefficient * area / 3.0 : 0.0);
        for (int a = 0; a < 3; ++a) {
            const int row = radiation ? facet->points[a]->dof_no[0] : -1;
            reals.push_back(row >= 0 && static_cast<std::size_t>(row) < radiating->place.size()
                                ? radiating->place[row]
                                : -1.0);
        }
    }
}

// Per facet of the tetrahedron its impedance panel's A / z in mesh units
// (0 without one), 0 and its corners' local indices: the impedance
// kernel's facets.
void pack_impedance_facets(const fem3d_Element* el, std::vector<double>& reals)
{
    for (int f = 0; f < 4; ++f) {
        fem3d_Facet* facet = f < el->n_facets ? el->facets[f] : nullptr;
        const fem3d_Impedance* impedance =
            facet && facet->terminal ? facet->terminal->impedance : nullptr;
        reals.push_back(impedance ? facet->area() / impedance->value : 0.0);
        reals.push_back(0.0);
        for (int a = 0; a < 3; ++a)
            reals.push_back(impedance ? corner_of(el, facet->points[a]) : 0.0);
    }
}

// Whether a tetrahedron has an impedance panel's facet.
bool has_impedance(const fem3d_Element* el)
{
    for (int f = 0; f < 4 && f < el->n_facets; ++f)
        if (el->facets[f] && el->facets[f]->terminal && el->facets[f]->terminal->impedance)
            return true;
    return false;
}

// Rank 0's loads of the facet panels, as the nodal assembly adds them
// (n entries; empty when no panel loads).
std::vector<double> panel_loads(const Fem3d_Sys& sys, Fem3d_Mesh* mesh, int n)
{
    bool loads = false;
    for (const fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; p; p = p->next)
        loads = loads || p->source || p->neumann;
    std::vector<double> rhs;
    if (!loads)
        return rhs;
    rhs.assign(static_cast<std::size_t>(n), 0.0);
    for (fem3d_Element* el : kept_shapes(mesh))
        fem3d_matrix_equation::add_nodal_panel_loads(sys.problem_type, mesh->scaling_factor, el,
                                                     rhs.data());
    return rhs;
}

// The six edges' signs against their global edges (a matched edge takes
// its master's).
void pack_edge_signs(const fem3d_Element* el, std::vector<double>& reals)
{
    for (int k = 0; k < 6; ++k) {
        const fem3d_Edge* e = el->edges[k];
        reals.push_back(e->master ? e->master->sign() : static_cast<double>(e->sign));
    }
}

// The six edges' values by edge id, or zeros without values.
void pack_edge_values(const fem3d_Element* el, const double* values, std::vector<double>& reals)
{
    for (int k = 0; k < 6; ++k)
        reals.push_back(values ? values[el->edges[k]->id] : 0.0);
}

// A nodal tetrahedron's four point unknowns, its corners, the points'
// matching factors and their fixed values.
void pack_points(const fem3d_Element* el, const double* values, fem_ElementBlock& b)
{
    for (int k = 0; k < 4; ++k)
        b.ints.push_back(el->vertices[k]->dof_no[0]);
    pack_corners(el, b.reals);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(el->vertices[k]->master ? el->vertices[k]->master->sign() : 1.0);
    for (int k = 0; k < 4; ++k)
        b.reals.push_back(values ? values[el->vertices[k]->id] : 0.0);
}

// A nodal element's coefficient (times the length scale) and its volume
// load per volume in mesh units, as the nodal assembly forms them.
struct NodalCoefficients {
    double coefficient;
    double density;
};

// The permittivity's, and the charge density: a density's, and a whole
// charge's over the domain's volume in mesh units, as the nodal assembly
// divides it.
NodalCoefficients scalar_coefficients(const fem3d_Element* el, double scale)
{
    fem3d_Domain* d = el->domain;
    double q = 0.0;
    for (const fem_Source* s : d->sources) {
        if (s && s->type() == kChargeDensity)
            q += s->value() * scale * scale * scale;
        else if (s && s->type() == kCharge)
            q += s->value() / (d->volume != 0.0 ? d->volume : d->calc_volume());
    }
    return {d->material->get_material(kPermittivity) * scale, q};
}

// A conductor's: its conductivity (code) coefficient and its heat density
// (the sources' and a coupled stage's loss).
NodalCoefficients conduction_coefficients(const fem3d_Element* el, double scale, short code,
                                          bool losses)
{
    fem3d_Domain* d = el->domain;
    const double volume_scale = scale * scale * scale;
    double q = 0.0;
    for (const fem_Source* s : d->sources)
        if (s && s->type() == kHeatSource)
            q += s->value() * volume_scale;
    if (losses && el->energy != 0.0)
        q += std::fabs(el->energy) * volume_scale;
    const double sigma = code == kConductivity ? fem3d_elementary_matrix::conductivity(el)
                                               : d->material->get_material(code);
    return {sigma * scale, q};
}

void pack_scalar(const fem3d_Element* el, const double* values, double scale, fem_ElementBlock& b)
{
    pack_points(el, values, b);
    const NodalCoefficients c = scalar_coefficients(el, scale);
    b.reals.insert(b.reals.end(), {c.coefficient, c.density});
}

// A conductor's tetrahedron on the scalar kernel.
void pack_conduction(const fem3d_Element* el, const double* values, double scale, short code,
                     bool losses, fem_ElementBlock& b)
{
    pack_points(el, values, b);
    const NodalCoefficients c = conduction_coefficients(el, scale, code, losses);
    b.reals.insert(b.reals.end(), {c.coefficient, c.density});
}

// The heat capacity's coefficient: the element matrix's rho Cp L^2 times
// its metric's L.
double heat_capacity(const fem3d_Element* el, double scale)
{
    fem_Material* m = el->domain->material;
    return m->get_material(short{4}) * m->get_material(short{3}) * scale * scale * scale;
}

// The summed facet fluxes area x (n . J) of the element's current
// densities (areas in m^2), as the edge assembly forms them.
void current_density_fluxes(fem3d_Element* el, double area_scale, double flux[4])
{
    for (int f = 0; f < 4; ++f)
        flux[f] = 0.0;
    for (const fem_Source* s : el->domain->sources) {
        if (!s || s->type() != kCurrentDensity)
            continue;
        const double J[3] = {s->value(0), s->value(1), s->value(2)};
        for (int f = 0; f < 4; ++f) {
            fem3d_Facet* facet = el->facets[f];
            flux[f] +=
                facet->area() * area_scale *
                (facet->normal(0) * J[0] + facet->normal(1) * J[1] + facet->normal(2) * J[2]);
        }
    }
}

// The domain's impressed field intensity (its field intensities' H0 and
// flux densities' B0 / mu0 summed) times the length scale.
void pack_impressed_field(const fem3d_Element* el, double scale, std::vector<double>& reals)
{
    double field[3] = {0.0, 0.0, 0.0};
    for (const fem_Source* s : el->domain->sources) {
        if (!s || (s->type() != kFieldIntensity && s->type() != kFluxDensity))
            continue;
        const double factor = s->type() == kFieldIntensity ? scale : scale / kMu0;
        for (int c = 0; c < 3; ++c)
            field[c] += s->value(c) * factor;
    }
    reals.insert(reals.end(), field, field + 3);
}

// The domain's magnetisation (its magnets' sum) times the length scale.
void pack_magnetisation(const fem3d_Element* el, double scale, std::vector<double>& reals)
{
    double magnetisation[3] = {0.0, 0.0, 0.0};
    for (const fem_Source* s : el->domain->sources)
        if (s && s->type() == kPermanentMagnet)
            for (int c = 0; c < 3; ++c)
                magnetisation[c] += s->value(c) * scale;
    reals.insert(reals.end(), magnetisation, magnetisation + 3);
}

void pack_vector(fem3d_Element* el, const double* values, double scale, fem_ElementBlock& b)
{
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    pack_edge_values(el, values, b.reals);
    b.reals.push_back(el->domain->material->get_material(kPermeability) * scale);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    pack_magnetisation(el, scale, b.reals);
    pack_impressed_field(el, scale, b.reals);
}

// A system of order n for kernel on elements spread over the ranks as
// rank_blocks packs them (its note naming them noun).
std::unique_ptr<fem_DistributedSystem> spread_system(int kernel, int n, bool symmetric,
                                                     const std::vector<fem3d_Element*>& elements,
                                                     const Packer& pack, bool indexed,
                                                     const char* noun = "tetrahedra")
{
    return std::make_unique<fem_DistributedSystem>(kernel, n, symmetric, false, true,
                                                   rank_blocks(elements, pack, indexed, noun));
}

// Rank 0's right-hand sides of one pass of the assembly object of the kind,
// which lays out no pattern: pass(equation) into re (and the second set
// into im).
template <class Pass>
void rhs_pass(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
              std::vector<double>& re, std::vector<double>* im, Pass pass)
{
    const int n = dofs.num_dofs;
    OwnedMatrix own; // the right-hand sides only: no pattern
    own.get()->initiation_COO(n, 0);
    if (im)
        own.get()->initiation2_COO(n, 0);
    // The assembly object only reads the list.
    fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), own.get(), kind);
    pass(equation);
    re.assign(own.get()->rhs, own.get()->rhs + n);
    if (im)
        im->assign(own.get()->rhs2, own.get()->rhs2 + n);
}

// Rank 0's right-hand sides of the conductors' edge source field (a coil's
// steady-current distribution) with the tables of kind, as the assembly
// forms them: the real part into re, the imaginary part into im when
// given; both empty when the edges carry no source field.
void coil_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                     std::vector<double>& re, std::vector<double>* im)
{
    re.clear();
    if (im)
        im->clear();
    const fem3d_EdgeList& edges = *mesh->edges;
    if (!any_nonzero(edges.source, edges.count) && !(im && any_nonzero(edges.source2, edges.count)))
        return;
    rhs_pass(sys, mesh, dofs, kind, re, im,
             [](fem3d_matrix_equation& e) { e.conductor_edge_source_rhs(); });
}

// Adds the domain sources' loads (impressed fields, conductors' current
// densities) that rank 0 forms for a kernel that packs none, the solid
// kernel's, to re (n values, or empty).
void add_domain_source_rhs(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs, int kind,
                           std::vector<double>& re)
{
    std::vector<double> rhs;
    rhs_pass(sys, mesh, dofs, kind, rhs, nullptr,
             [](fem3d_matrix_equation& e) { e.domain_source_rhs(); });
    if (!any_nonzero(rhs.data(), dofs.num_dofs))
        return;
    if (re.empty())
        re.assign(rhs.size(), 0.0);
    for (std::size_t i = 0; i < rhs.size(); ++i)
        re[i] += rhs[i];
}

// The magnets' load of the tetrahedra among solids, M . curl w_i on each
// free edge's row with its factor as the tetrahedral kernels add it (the
// solid kernels load none); empty without magnets.
std::vector<double> solid_magnet_load(const std::vector<fem3d_Element*>& elements, double scale,
                                      int n)
{
    std::vector<double> load;
    for (const fem3d_Element* el : elements) {
        std::vector<double> reals;
        if (el->kind != 0)
            continue;
        pack_magnetisation(el, scale, reals);
        if (!nonzero3(reals.data()))
            continue;
        pack_corners(el, reals);
        pack_edge_signs(el, reals);
        const fem_Jacobian3 jacobian = element_map(reals.data() + 3);
        load.resize(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < 6; ++i)
            if (const int row = el->edges[i]->dof_no; row >= 0)
                load[static_cast<std::size_t>(row)] +=
                    magnet_load(jacobian, reals.data(), reals[15 + i], i);
    }
    return load;
}

// Adds that load of the mesh's kept elements to load (n values, or empty;
// real, or complex in phase): the kernels that take it load none.
template <class Value> void add_magnet_rhs(Fem3d_Mesh* mesh, int n, std::vector<Value>& load)
{
    const std::vector<double> magnets =
        solid_magnet_load(kept_shapes(mesh), mesh->scaling_factor, n);
    if (magnets.empty())
        return;
    if (load.empty())
        load.assign(magnets.size(), Value{});
    for (std::size_t i = 0; i < magnets.size(); ++i)
        load[i] += magnets[i];
}

// The kept elements spread over the ranks and solved once by kernel, with
// rank 0's rhs_extra (n values, or null).
int solve_spread(int kernel, Fem3d_Sys* sys, Fem3d_Mesh* mesh, int n, const Packer& pack, double* x,
                 const double* rhs_extra = nullptr, const char* noun = "tetrahedra")
{
    const auto system =
        spread_system(kernel, n, sys->sys_option != 0, kept_shapes(mesh), pack, false, noun);
    return checked_solution(system->solve_once({}, rhs_extra, x), n, x);
}

// Each tetrahedron's permeability coefficient into coefficient: a
// saturable one's from its curve at the edges' solution when curves (a
// later pass), its Newton coefficient into c2 when c2 is set; linear(e)
// the others'.
void newton_coefficients(const std::vector<fem3d_Element*>& elements, const double* solution,
                         double scale, bool curves,
                         const std::function<double(std::size_t)>& linear, double* coefficient,
                         double* c2)
{
    EdgeNewtonWalk walk(kMagnetostaticCurve, scale);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        fem3d_Element* el = elements[e];
        if (curves && el->domain->is_nonlinear()) {
            const EdgeNewtonPoint point = walk.point(el, solution, nullptr);
            coefficient[e] = scale / point.nu;
            if (c2)
                c2[e] = point.c2;
        } else {
            coefficient[e] = linear(e);
        }
    }
    if (curves)
        walk.print_summary();
}

// An element's permeability coefficient in a linear pass (an expression in
// T at the element's temperature): with tensors a linear tetrahedron's
// weights carry its permeability (the coefficient the length scale), a
// saturable one's unit tensor its number's.
double linear_pass_coefficient(const fem3d_Element* el, double scale, bool tensors)
{
    if (tensors && !el->domain->is_nonlinear())
        return scale;
    return fem3d_elementary_matrix::permeability(el) * scale;
}

void pack_newton(fem3d_Element* el, double scale, fem_ElementBlock& b, bool tensors)
{
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->id);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    pack_magnetisation(el, scale, b.reals);
    pack_impressed_field(el, scale, b.reals);
    if (tensors)
        pack_reluctivity_weights(el, b.reals);
}

} // namespace

namespace {

// The spread note's name of a solid kernel's elements.
constexpr const char* kSolidNote = "elements";

// Whether a kept element is a prism or a hexahedron.
bool holds_solids(const Fem3d_Mesh& mesh)
{
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (!el->excluded && el->kind != 0)
            return true;
    return false;
}

// Every kept element serves the nodal road and, on a mesh that holds
// prisms or hexahedra, takes the solid kernel's layout.
bool nodal_distribute(const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                      bool (*serves)(const fem3d_Element*), short code)
{
    if (!elements_distribute(mesh, dofs, serves))
        return false;
    return !holds_solids(mesh) || kept_elements(mesh, [code](const fem3d_Element* el) {
                                      return solid_layout(el, code);
                                  }) >= 0;
}

} // namespace

bool distributes_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs)
{
    if (!direct_mumps(sys, mesh, kElectrostatic) || sys.bem_method != 0 ||
        (mesh.edges && any_nonzero(mesh.edges->source, mesh.edges->count)))
        return false;
    return nodal_distribute(mesh, dofs, scalar_element, kPermittivity);
}

namespace {

// A nodal conduction problem of type on the scalar kernel: no impressed
// edge values (nor, in the heat, an impedance panel), outside a coupled run
// when uncoupled, every kept tetrahedron one that serves.
bool conduction_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                            int type, bool uncoupled, bool (*serves)(const fem3d_Element*))
{
    if (!direct_mumps(sys, mesh, type) || (uncoupled && sys.is_coupled) || sys.bem_method != 0 ||
        (mesh.edges && any_nonzero(mesh.edges->source, mesh.edges->count)))
        return false;
    return nodal_distribute(mesh, dofs, serves,
                            type == kSteadyCurrentProblem ? kConductivity : kThermalConductivity);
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

bool distributes_temperature(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                             const fem3d_DofList& dofs)
{
    return conduction_distributes(sys, mesh, dofs, kSteadyHeatProblem, false, heat_element);
}

bool distributes_heat_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs)
{
    return conduction_distributes(sys, mesh, dofs, kTransientHeatProblem, false, heat_element);
}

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

bool distributes_steady_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                const fem3d_DofList& dofs)
{
    return conduction_distributes(sys, mesh, dofs, kSteadyCurrentProblem, false, current_element);
}

namespace {

// The vector potential's conditions; tensors: anisotropic permeabilities
// too (the linear solve's kernel).
bool vector_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                        bool constrained, bool tensors)
{
    if (!direct_mumps(sys, mesh, kMagnetostatic) || constrained || sys.voltage_sources ||
        sys.bem_method != 0 || panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0)
        return false;
    // A coil's source field on the edges loads from rank 0 (coil_source_rhs).
    const fem3d_EdgeList& edges = *mesh.edges;
    if (any_nonzero(edges.source2, edges.count) || any_nonzero(edges.value1, edges.count))
        return false;
    if (holds_solids(mesh))
        return elements_distribute(
            mesh, dofs, [](const fem3d_Element* el) { return solid_vector_element(el, true); });
    return elements_distribute(
        mesh, dofs, [tensors](const fem3d_Element* el) { return vector_element(el, tensors); });
}

} // namespace

bool distributes_vector_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                  const fem3d_DofList& dofs, bool constrained)
{
    return vector_distributes(sys, mesh, dofs, constrained, true);
}

int solve_scalar_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                       double* x)
{
    return DistributedNodalPotential(sys, mesh, dofs).solve(x);
}

int solve_temperature_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                  double* x)
{
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const double scale = mesh->scaling_factor;
    const bool losses = sys->is_coupled;
    const std::vector<fem3d_Element*> kept = kept_shapes(mesh);
    const bool convection = std::any_of(kept.begin(), kept.end(), [](const fem3d_Element* el) {
        return has_facet_terms(el, false);
    });
    const std::vector<double> load = panel_loads(*sys, mesh, dofs.num_dofs);
    if (holds_solids(*mesh))
        return solve_spread(
            kSolidNodalKernel, sys, mesh, dofs.num_dofs,
            [&](fem3d_Element* el, fem_ElementBlock& b) {
                const NodalCoefficients c =
                    conduction_coefficients(el, scale, kThermalConductivity, losses);
                pack_solid(el, values, c.coefficient, c.density, 0.0, b, scale, true);
            },
            x, load.empty() ? nullptr : load.data(), kSolidNote);
    return solve_spread(
        convection ? kConvectionKernel : kScalarKernel, sys, mesh, dofs.num_dofs,
        [&](fem3d_Element* el, fem_ElementBlock& b) {
            pack_conduction(el, values, scale, kThermalConductivity, losses, b);
            if (convection)
                pack_facets(el, scale, nullptr, b.reals);
        },
        x, load.empty() ? nullptr : load.data());
}

DistributedRadiatingTemperature::DistributedRadiatingTemperature(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                                 const fem3d_DofList& dofs)
    : n_(dofs.num_dofs), panel_loads_(panel_loads(*sys, mesh, dofs.num_dofs))
{
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const double scale = mesh->scaling_factor;
    const bool losses = sys->is_coupled;
    const std::vector<fem3d_Element*> kept = kept_shapes(mesh);
    RadiatingRows radiating = radiating_rows(kept, n_);
    solids_ = holds_solids(*mesh);
    if (solids_)
        system_ = spread_system(
            kSolidNodalKernel, n_, sys->sys_option != 0, kept,
            [&](fem3d_Element* el, fem_ElementBlock& b) {
                const NodalCoefficients c =
                    conduction_coefficients(el, scale, kThermalConductivity, losses);
                pack_solid(el, values, c.coefficient, c.density, 0.0, b, scale, true, nullptr,
                           &radiating.place);
            },
            false, kSolidNote);
    else
        system_ = spread_system(
            kRadiationKernel, n_, sys->sys_option != 0, kept,
            [&](fem3d_Element* el, fem_ElementBlock& b) {
                pack_conduction(el, values, scale, kThermalConductivity, losses, b);
                pack_facets(el, scale, &radiating, b.reals);
            },
            false);
    radiating_.swap(radiating.rows);
}

DistributedRadiatingTemperature::~DistributedRadiatingTemperature() = default;

int DistributedRadiatingTemperature::solve_pass(double ambient, const double* T, double* x)
{
    // The solid kernel's radiating pass follows its step weights.
    std::vector<double> base;
    if (solids_)
        base = {1.0, 0.0, 1.0};
    return checked_solution(system_->solve(radiating_pass(std::move(base), radiating_, ambient, T),
                                           panel_loads_.empty() ? nullptr : panel_loads_.data(), x),
                            n_, x);
}

int DistributedRadiatingTemperature::analyses() const
{
    return system_->analyses();
}

int solve_steady_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                     double* x)
{
    return DistributedNodalPotential(sys, mesh, dofs).solve(x);
}

DistributedNodalPotential::DistributedNodalPotential(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                     const fem3d_DofList& dofs)
    : n_(dofs.num_dofs), panel_loads_(panel_loads(*sys, mesh, dofs.num_dofs)), mesh_(mesh),
      current_(sys->problem_type == kSteadyCurrentProblem), symmetric_(sys->sys_option != 0)
{
    const bool current = current_;
    if (current) {
        // A coupled run's conductivities follow the chain's temperatures. The
        // assembly object only reads the list.
        fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), nullptr, 0);
        equation.refresh_temperatures();
    }
    const std::vector<fem3d_Element*> kept = kept_shapes(mesh);
    solids_ = holds_solids(*mesh);
    impedance_ = !solids_ && std::any_of(kept.begin(), kept.end(), has_impedance);
    tensor_ = !solids_ && std::any_of(kept.begin(), kept.end(), tensor_tetrahedron);
    const short code = current_ ? kConductivity : kPermittivity;
    full_ = !solids_ && std::any_of(kept.begin(), kept.end(), [code](const fem3d_Element* el) {
        return tensor_tetrahedron(el) && full_tensor_element(el, code);
    });
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    system_ = spread_system(
        solids_ ? kSolidNodalKernel : nodal_kernel(impedance_, tensor_, full_).id, n_, symmetric_,
        kept, [&](fem3d_Element* el, fem_ElementBlock& b) { pack(el, values, b); }, false,
        solids_ ? kSolidNote : "tetrahedra");
}

void DistributedNodalPotential::pack(const fem3d_Element* el, const double* values,
                                     fem_ElementBlock& b) const
{
    const double scale = mesh_->scaling_factor;
    if (solids_) {
        const NodalCoefficients c = current_
                                        ? conduction_coefficients(el, scale, kConductivity, false)
                                        : scalar_coefficients(el, scale);
        // An anisotropic element: the length scale, and its tensor's diagonal
        // (its whole tensor when that has entries off the diagonal).
        const short code = current_ ? kConductivity : kPermittivity;
        if (!tensor_weighted(el, code)) {
            pack_solid(el, values, c.coefficient, c.density, 0.0, b, scale, false);
            return;
        }
        const bool full = full_tensor_element(el, code);
        std::vector<double> tensor;
        pack_tensor(el, code, full, 0.0, tensor);
        pack_solid(el, values, scale, c.density, 0.0, b, scale, false, tensor.data(), nullptr,
                   full);
        return;
    }
    const std::size_t coefficient =
        b.reals.size() + 20; // after the corners, factors and fixed values
    if (current_)
        pack_conduction(el, values, scale, kConductivity, false, b);
    else
        pack_scalar(el, values, scale, b);
    if (impedance_)
        pack_impedance_facets(el, b.reals);
    if (!tensor_)
        return;
    // An anisotropic tetrahedron: the length scale, and the tensor's
    // diagonal (with full_ its whole tensor) as the element matrix reads
    // it; an isotropic one: 1, and its coefficient on the diagonal.
    const bool anisotropic = tensor_tetrahedron(el);
    const short code = current_ ? kConductivity : kPermittivity;
    const double isotropic = b.reals[coefficient];
    b.reals[coefficient] = anisotropic ? scale : 1.0;
    pack_tensor(anisotropic ? el : nullptr, code, full_, isotropic, b.reals);
}

std::vector<double>
DistributedNodalPotential::lift(const std::vector<fem3d_Element*>& elements) const
{
    const fem_BlockKernel& kernel =
        solids_ ? solid_nodal_kernel() : *nodal_kernel(impedance_, tensor_, full_).kernel;
    const double* values = mesh_->points ? mesh_->points->solution : nullptr;
    // The kernel's terms with the fixed values less those with none: the
    // loads cancel, the lift stays.
    const auto terms = [&](const double* known) {
        fem_ElementBlock b;
        for (const fem3d_Element* el : elements)
            if (solids_ || el->kind == 0)
                pack(el, known, b);
        fem_TripletSink sink(n_, symmetric_);
        kernel.assemble(b, {}, sink);
        return sink.right_hand_side();
    };
    std::vector<double> lifted = terms(values);
    const std::vector<double> none = terms(nullptr);
    for (std::size_t r = 0; r < lifted.size(); ++r)
        lifted[r] -= none[r];
    return lifted;
}

DistributedNodalPotential::~DistributedNodalPotential() = default;

int DistributedNodalPotential::solve(double* x, double* assembled_rhs)
{
    return checked_solution(
        system_->solve_once({}, panel_loads_.empty() ? nullptr : panel_loads_.data(), x,
                            assembled_rhs),
        n_, x);
}

int DistributedNodalPotential::substitute(const double* rhs, double* x)
{
    return checked_solution(system_->substitute(rhs, x), n_, x);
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

DistributedHeatSteps::DistributedHeatSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                           const fem3d_DofList& dofs)
    : n_(dofs.num_dofs), panel_loads_(panel_loads(*sys, mesh, dofs.num_dofs))
{
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    const double scale = mesh->scaling_factor;
    const bool losses = sys->is_coupled; // a chain's step heats by the elements' losses
    const std::vector<fem3d_Element*> kept = kept_shapes(mesh);
    const bool radiates = std::any_of(kept.begin(), kept.end(), [](const fem3d_Element* el) {
        return has_facet_terms(el, true);
    });
    RadiatingRows radiating;
    if (radiates)
        radiating = radiating_rows(kept, n_);
    radiates_ = radiates;
    if (holds_solids(*mesh)) {
        system_ = spread_system(
            kSolidNodalKernel, n_, sys->sys_option != 0, kept,
            [&](fem3d_Element* el, fem_ElementBlock& b) {
                const NodalCoefficients c =
                    conduction_coefficients(el, scale, kThermalConductivity, losses);
                pack_solid(el, values, c.coefficient, c.density, heat_capacity(el, scale), b, scale,
                           true, nullptr, radiates ? &radiating.place : nullptr);
            },
            false, kSolidNote);
        radiating_.swap(radiating.rows);
        return;
    }
    system_ = spread_system(
        radiates ? kRadiatingHeatStepKernel : kHeatStepKernel, n_, sys->sys_option != 0, kept,
        [&](fem3d_Element* el, fem_ElementBlock& b) {
            pack_conduction(el, values, scale, kThermalConductivity, losses, b);
            pack_facets(el, scale, radiates ? &radiating : nullptr, b.reals);
            b.reals.push_back(heat_capacity(el, scale));
        },
        false);
    radiating_.swap(radiating.rows);
}

DistributedHeatSteps::~DistributedHeatSteps() = default;

void DistributedHeatSteps::loads(double* out)
{
    system_->assemble_vectors({1.0, 0.0, 1.0}, nullptr, out, nullptr);
    for (std::size_t i = 0; i < panel_loads_.size(); ++i)
        out[i] += panel_loads_[i];
}

void DistributedHeatSteps::capacity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, 0.0}, x, nullptr, y);
}

int DistributedHeatSteps::solve_step(double dt, const double* rhs, double* x)
{
    if (dt == factorised_dt_)
        return checked_solution(system_->substitute(rhs, x), n_, x);
    factorised_dt_ = std::numeric_limits<double>::quiet_NaN();
    const int status = checked_solution(system_->solve({1.0, 1.0 / dt, 0.0}, rhs, x), n_, x);
    if (status == 0)
        factorised_dt_ = dt;
    return status;
}

int DistributedHeatSteps::solve_radiating_step(double dt, double ambient, const double* T,
                                               const double* rhs, double* x)
{
    factorised_dt_ = std::numeric_limits<double>::quiet_NaN();
    return checked_solution(
        system_->solve(radiating_pass({1.0, 1.0 / dt, 0.0}, radiating_, ambient, T), rhs, x), n_,
        x);
}

bool DistributedHeatSteps::radiates() const
{
    return radiates_;
}

int DistributedHeatSteps::analyses() const
{
    return system_->analyses();
}

namespace {

bool any_tensor_tetrahedron(const Fem3d_Mesh& mesh)
{
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (!el->excluded && tensor_tetrahedron(el))
            return true;
    return false;
}

// The linear vector potential's packing of a tetrahedron; with tensors
// (some tetrahedron anisotropic) its coefficient the length scale and its
// reluctivity weights as the element matrix's metric takes them (an
// isotropic tetrahedron's 1 / mu on the diagonal).
Packer vector_potential_packer(const Fem3d_Mesh& mesh, bool tensor)
{
    const double* values = mesh.edges->solution;
    const double scale = mesh.scaling_factor;
    return [values, scale, tensor](fem3d_Element* el, fem_ElementBlock& b) {
        const std::size_t coefficient =
            b.reals.size() + 24; // after the corners, signs and fixed values
        pack_vector(el, values, scale, b);
        if (!tensor)
            return;
        const bool anisotropic = tensor_tetrahedron(el);
        const double mu = el->domain->material->get_material(kPermeability);
        b.reals[coefficient] = scale;
        double r[3][3] = {};
        if (anisotropic)
            fem3d_elementary_matrix::reciprocal_tensor(el, kPermeability, r);
        else
            for (int k = 0; k < 3; ++k)
                r[k][k] = mu != 0.0 ? 1.0 / mu : 0.0;
        for (int i = 0; i < 3; ++i)
            b.reals.insert(b.reals.end(), r[i], r[i] + 3);
    };
}

// The solid vector kernel's packing of an element.
Packer solid_vector_packer(const Fem3d_Mesh& mesh)
{
    const double* values = mesh.edges->solution;
    const double scale = mesh.scaling_factor;
    return [values, scale](fem3d_Element* el, fem_ElementBlock& b) {
        pack_solid_vector(el, values, scale, b);
    };
}

} // namespace

int solve_vector_potential_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                       double* x)
{
    std::vector<double> load;
    coil_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load, nullptr);
    if (holds_solids(*mesh)) {
        add_domain_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load);
        add_magnet_rhs(mesh, dofs.num_dofs, load);
        return solve_spread(kSolidVectorKernel, sys, mesh, dofs.num_dofs,
                            solid_vector_packer(*mesh), x, load.empty() ? nullptr : load.data(),
                            kSolidNote);
    }
    const double* extra = load.empty() ? nullptr : load.data();
    const bool tensor = any_tensor_tetrahedron(*mesh);
    return solve_spread(tensor ? kTensorVectorKernel : kVectorKernel, sys, mesh, dofs.num_dofs,
                        vector_potential_packer(*mesh, tensor), x, extra);
}

DistributedVectorPotential::DistributedVectorPotential(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                       const fem3d_DofList& dofs)
    : n_(dofs.num_dofs)
{
    const bool solids = holds_solids(*mesh);
    const bool tensor = !solids && any_tensor_tetrahedron(*mesh);
    const int kernel = solids ? kSolidVectorKernel : tensor ? kTensorVectorKernel : kVectorKernel;
    system_ =
        spread_system(kernel, n_, sys->sys_option != 0, kept_shapes(mesh),
                      solids ? solid_vector_packer(*mesh) : vector_potential_packer(*mesh, tensor),
                      false, solids ? kSolidNote : "tetrahedra");
}

DistributedVectorPotential::~DistributedVectorPotential() = default;

int DistributedVectorPotential::factorise()
{
    std::vector<double> x(static_cast<std::size_t>(n_));
    return checked_solution(system_->solve_once({}, nullptr, x.data()), n_, x.data());
}

int DistributedVectorPotential::substitute(const double* rhs, double* x)
{
    return checked_solution(system_->substitute(rhs, x), n_, x);
}

bool distributes_vector_potential_newton(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                         const fem3d_DofList& dofs)
{
    const bool circuits = mesh.circuit_list && mesh.circuit_list->count > 0;
    // Linear anisotropic tetrahedra take their tensors; among prisms and
    // hexahedra (the solid kernel's) only tetrahedra may saturate.
    if (holds_solids(mesh))
        return !circuits && vector_distributes(sys, mesh, dofs, false, true) &&
               kept_elements(mesh, [](const fem3d_Element* el) {
                   return el->kind == 0 || !el->domain->is_nonlinear();
               }) >= 0;
    return !circuits && saturable_tensors_isotropic(mesh) &&
           vector_distributes(sys, mesh, dofs, false, true);
}

DistributedNewtonPasses::DistributedNewtonPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                 const fem3d_DofList& dofs)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs), elements_(kept_shapes(mesh))
{
    const double scale = mesh->scaling_factor;
    coil_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load_, nullptr);
    if (holds_solids(*mesh)) {
        // The solid kernel's Newton layout; rank 0 forms the domains' loads
        // and the magnets'.
        add_domain_source_rhs(sys, mesh, dofs, kVectorPotentialTables, load_);
        add_magnet_rhs(mesh, n_, load_);
        system_ = spread_system(
            kSolidVectorKernel, n_, sys->sys_option != 0, elements_,
            [](fem3d_Element* el, fem_ElementBlock& b) { pack_solid_newton(el, b); }, true,
            kSolidNote);
        return;
    }
    tensors_ = std::any_of(elements_.begin(), elements_.end(), tensor_tetrahedron);
    const bool tensors = tensors_;
    system_ = spread_system(
        kVectorNewtonKernel, n_, sys->sys_option != 0, elements_,
        [scale, tensors](fem3d_Element* el, fem_ElementBlock& b) {
            pack_newton(el, scale, b, tensors);
        },
        true);
}

DistributedNewtonPasses::~DistributedNewtonPasses() = default;

void DistributedNewtonPasses::prepare(int step, int nl_type)
{
    const bool curves = step >= 2;
    const bool newton = curves && nl_type == 0;
    if (curves)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const fem3d_EdgeList& edges = *mesh_->edges;
    const std::size_t count = elements_.size();
    pass_.assign(kNewtonHeader + (newton ? 2 : 1) * count + static_cast<std::size_t>(edges.count),
                 0.0);
    pass_[0] = newton ? 1.0 : 0.0;
    pass_[1] = edges.count;
    pass_[2] = static_cast<double>(count);
    double* coefficient = pass_.data() + kNewtonHeader;
    double* c2 = newton ? coefficient + count : nullptr;
    const double scale = mesh_->scaling_factor;
    newton_coefficients(
        elements_, edges.solution, scale, curves,
        [&](std::size_t e) {
            return linear_pass_coefficient(elements_[e], scale,
                                           tensors_ || solid_tensor(elements_[e]));
        },
        coefficient, c2);
    if (edges.solution)
        std::copy(edges.solution, edges.solution + edges.count,
                  coefficient + (newton ? 2 : 1) * count);
}

int DistributedNewtonPasses::solve(double* x, double* rhs)
{
    return checked_solution(system_->solve(pass_, load_.empty() ? nullptr : load_.data(), x, rhs),
                            n_, x);
}

double DistributedNewtonPasses::residual(const double* x, double* rhs)
{
    std::vector<double> b(static_cast<std::size_t>(n_)), ax(x ? static_cast<std::size_t>(n_) : 0);
    system_->assemble_vectors(pass_, x, b.data(), x ? ax.data() : nullptr);
    for (std::size_t i = 0; i < load_.size() && i < b.size(); ++i)
        b[i] += load_[i];
    if (rhs)
        std::copy(b.begin(), b.end(), rhs);
    double s = 0.0;
    for (std::size_t i = 0; x && i < b.size(); ++i)
        s += (ax[i] - b[i]) * (ax[i] - b[i]);
    return std::sqrt(s);
}

int DistributedNewtonPasses::analyses() const
{
    return system_->analyses();
}

namespace {

// The magnetic scalar potential's element of a mesh that holds prisms,
// hexahedra or linear anisotropic permeabilities: the solid kernel's
// layout of a plain permeability (one in T, or a tensor), linear unless a
// tetrahedron's (of a number or a number's tensor), its loads the edges'
// sources (rank 0's).
bool solid_magnetic_scalar_element(const fem3d_Element* el)
{
    const bool weighed =
        (nodal_solid(el) || (el->kind == 0 && el->n_vertices == 4)) &&
        (permeability_in_t(el) || solid_tensor(el) || saturable_number_tensor(el)) &&
        solid_facets_formed(el, false);
    if (!(solid_layout(el, kPermeability) || weighed) ||
        (el->domain->is_nonlinear() && (el->kind != 0 || !el->tetra)))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (loads_nodal(s))
            return false;
    return true;
}

// Whether the scalar potential takes the solid kernel: prisms or
// hexahedra, or a tensor's weights, which the tetrahedra's kernel lacks.
bool solid_scalar_passes(const Fem3d_Mesh& mesh)
{
    if (holds_solids(mesh))
        return true;
    for (const fem3d_Element* el = mesh.elements ? mesh.elements->head : nullptr; el; el = el->next)
        if (!el->excluded && solid_tensor(el))
            return true;
    return false;
}

} // namespace

bool distributes_magnetic_scalar_potential(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                           const fem3d_DofList& dofs)
{
    if (!direct_mumps(sys, mesh, kMagnetostatic) || sys.bem_method != 0 ||
        panels_load(mesh, true) || !mesh.edges)
        return false;
    if (solid_scalar_passes(mesh))
        return elements_distribute(mesh, dofs, solid_magnetic_scalar_element);
    return elements_distribute(mesh, dofs, magnetic_scalar_element);
}

DistributedScalarPasses::DistributedScalarPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                 const fem3d_DofList& dofs)
    : sys_(sys), mesh_(mesh), dofs_(&dofs), n_(dofs.num_dofs), elements_(kept_shapes(mesh)),
      solids_(solid_scalar_passes(*mesh))
{
    const double* values = mesh->points ? mesh->points->solution : nullptr;
    if (solids_) {
        // The linear elements' impressed load once; the saturable
        // tetrahedra's at each pass's permeabilities.
        std::vector<fem3d_Element*> linear;
        for (std::size_t e = 0; e < elements_.size(); ++e) {
            if (elements_[e]->domain->is_nonlinear()) {
                saturable_.push_back(e);
                continue;
            }
            linear.push_back(elements_[e]);
        }
        rhs_pass(sys, mesh, dofs, sys->formulation, load_, nullptr,
                 [&linear](fem3d_matrix_equation& e) { e.nodal_impressed_source_rhs(&linear); });
        const double scale = mesh->scaling_factor;
        // Each pass sends the coefficients in place of the packed 0; an
        // anisotropic element packs its tensor's diagonal (or whole tensor).
        system_ = spread_system(
            kSolidScalarPassKernel, n_, true, elements_,
            [values, scale](fem3d_Element* el, fem_ElementBlock& b) {
                if (!solid_tensor(el)) {
                    pack_solid(el, values, 0.0, 0.0, 0.0, b, scale, false);
                    return;
                }
                const bool full = full_tensor_element(el, kPermeability);
                std::vector<double> tensor;
                pack_tensor(el, kPermeability, full, 0.0, tensor);
                pack_solid(el, values, 0.0, 0.0, 0.0, b, scale, false, tensor.data(), nullptr,
                           full);
            },
            true, holds_solids(*mesh) ? kSolidNote : "tetrahedra");
        return;
    }
    const double* sources = mesh->edges->source;
    // The nodal walk's matrix is symmetric whatever the system's option.
    system_ = spread_system(
        kScalarPassKernel, n_, true, elements_,
        [values, sources](fem3d_Element* el, fem_ElementBlock& b) {
            pack_points(el, values, b);
            for (int k = 0; k < 6; ++k)
                b.reals.push_back(sources ? sources[el->edges[k]->id] : 0.0);
        },
        true);
}

DistributedScalarPasses::~DistributedScalarPasses() = default;

int DistributedScalarPasses::solve(int step, double* x)
{
    const bool later = step >= 2;
    if (later)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    std::vector<double> pass(kScalarPassHeader + elements_.size());
    pass[0] = later ? 1.0 : 0.0;
    pass[1] = static_cast<double>(elements_.size());
    const double scale = mesh_->scaling_factor;
    const fem3d_PointList& points = *mesh_->points;
    const fem3d_EdgeList& edges = *mesh_->edges;
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        const fem3d_Element* el = elements_[e];
        double mu = fem3d_elementary_matrix::permeability(el);
        if (later && el->domain->is_nonlinear())
            mu = field_secant(el, points.solution, edges.value0, edges.solution, scale, kCentroid,
                              kCentroid, kCentroid)
                     .mu;
        // A tensor's weights carry its permeability, the coefficient the
        // length scale (as the element matrix's).
        pass[kScalarPassHeader + e] = solid_tensor(el) ? scale : mu * scale;
    }
    if (!solids_)
        return checked_solution(system_->solve(pass, nullptr, x), n_, x);
    // The saturable tetrahedra's load at the pass's permeabilities (the
    // first pass's their materials', as rank 0's assembly takes them).
    std::vector<fem3d_Element*> saturable;
    std::vector<double> coefficients;
    for (const std::size_t e : saturable_) {
        saturable.push_back(elements_[e]);
        coefficients.push_back(later ? pass[kScalarPassHeader + e] / scale : 0.0);
    }
    std::vector<double> load;
    rhs_pass(sys_, mesh_, *dofs_, sys_->formulation, load, nullptr, [&](fem3d_matrix_equation& eq) {
        eq.nodal_impressed_source_rhs(&saturable, coefficients.data());
    });
    for (std::size_t i = 0; i < load.size() && i < load_.size(); ++i)
        load[i] += load_[i];
    return checked_solution(system_->solve(pass, load.data(), x), n_, x);
}

int DistributedScalarPasses::analyses() const
{
    return system_->analyses();
}

namespace {

// The vector potential's plain tetrahedron (or, with tensors, an
// anisotropic one) without boundary-element facets or links, linear unless
// saturable, without a circuit row unless windings: the e-oriented roads'
// element.
bool e_oriented_element(const fem3d_Element* el, bool saturable, bool windings = false,
                        bool tensors = false)
{
    const bool shaped = plain_tetrahedron(el, kPermeability) || (tensors && tensor_tetrahedron(el));
    if (!shaped || el->n_edges != 6 || el->n_facets != 4 || el->bem_adjacent != 0 || !el->tetra)
        return false;
    const fem3d_Domain* d = el->domain;
    if ((d->marker >= 0 && !windings) || (d->is_nonlinear() && !saturable))
        return false;
    return unlinked(el);
}

// A tetrahedron of the transient steps, linear unless saturable: whose
// sources the step updates load (a coil's current through its edge
// distribution among them), or magnets, whose load the kernel adds to the
// fixed values' lift (the assembly's own right-hand side).
bool transient_element(const fem3d_Element* el, bool saturable, bool tensors)
{
    // A winding's circuit row joins the steps' blocks.
    if (!e_oriented_element(el, saturable, true, tensors))
        return false;
    for (const fem_Source* s : el->domain->sources)
        if (s && s->type() != kFieldIntensity && s->type() != kFluxDensity &&
            s->type() != kCurrentDensity && s->type() != kPermanentMagnet &&
            s->type() != kCurrentDrive && s->type() != kVoltageDrive)
            return false;
    return true;
}

// Whether every circuit row is a voltage-driven winding's of one sub-group
// (or of its conductor group) whose domains take the row as their own, the
// entries fem3d_matrix_equation::voltage_coil_entries forms: no current
// source of parallel sub-groups and no voltage source of several.
bool single_windings(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh)
{
    std::vector<int> groups;
    if (const fem3d_SourceList* list = sys.source_list)
        for (int i = 0; i < list->count && i < static_cast<int>(list->sources.size()); ++i) {
            const fem_Source* s = list->sources[static_cast<std::size_t>(i)];
            if (s == nullptr)
                continue;
            const int n = s->sub_group_count;
            if (s->type() == kCurrentDrive && s->connection_type() == 1 && n != 1)
                return false;
            if (s->type() != kVoltageDrive)
                continue;
            if (n > 1)
                return false;
            groups.push_back(n == 1 ? s->sub_group_id(0) : s->group_id());
        }
    if (mesh.circuit_list)
        for (const fem_CircuitNode* c = mesh.circuit_list->head; c; c = c->next)
            if (std::find(groups.begin(), groups.end(), c->group) == groups.end())
                return false;
    return true;
}

// A tetrahedron of the eddy currents: the kernel loads field intensities,
// flux densities and a conductor's current densities; with magnets a
// magnet too (its load from rank 0); a conductivity is a number, or with
// expressions also an expression (in T).
bool eddy_element(const fem3d_Element* el, bool saturable, bool expressions = false,
                  bool tensors = false, bool magnets = false)
{
    if (!e_oriented_element(el, saturable, false, tensors))
        return false;
    const fem3d_Domain* d = el->domain;
    const bool conductor = d->is_conductor();
    if (conductor && !expressions && d->material->is_expr() && d->material->is_expr_sigma())
        return false;
    // The kernel loads a current density in phase 0: one of another phase
    // loads from rank 0's assembly.
    for (const fem_Source* s : d->sources)
        if (s && s->type() != kFieldIntensity && s->type() != kFluxDensity &&
            !(s->type() == kCurrentDensity && conductor && source_phase(*s) == 0.0) &&
            !(s->type() == kCurrentDrive && conductor) &&
            (s->type() != kPermanentMagnet || !magnets))
            return false;
    return true;
}

// Whether the run's sources drive a current or a voltage (or, voltage
// only, a voltage).
bool driven(const Fem3d_Sys& sys, bool voltage_only = false)
{
    if (sys.source_list)
        for (const fem_Source* s : sys.source_list->sources)
            if (s && ((s->type() == kCurrentDrive && !voltage_only) || s->type() == kVoltageDrive))
                return true;
    return false;
}

bool voltage_driven(const Fem3d_Sys& sys)
{
    return driven(sys, true);
}

// Rank 0's load of the conductors' edge source field (a coil's
// steady-current distribution, real and imaginary parts), as the
// assembly's; empty when the edges carry none.
std::vector<std::complex<double>> coil_source_load(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                   const fem3d_DofList& dofs)
{
    std::vector<double> re, im;
    coil_source_rhs(sys, mesh, dofs, kEddyLayout, re, &im);
    std::vector<std::complex<double>> load(re.size());
    for (std::size_t i = 0; i < re.size(); ++i)
        load[i] = {re[i], im[i]};
    return load;
}

// The conductivity coefficient and the edge-mass flag of an eddy-current
// domain's conductor.
void pack_conduction(const fem3d_Element* el, double sigma, std::vector<double>& reals)
{
    reals.push_back(sigma);
    reals.push_back(el->domain->is_conductor() && el->domain->is_eddycurrent() ? 1.0 : 0.0);
}

// Whether a conductor among the tetrahedra has a conductivity with entries
// off its diagonal: the run's tensor weights then carry every
// tetrahedron's whole conductivity tensor.
template <class Elements> bool full_conductivities(const Elements& elements)
{
    return std::any_of(elements.begin(), elements.end(), [](const fem3d_Element* el) {
        return tensor_tetrahedron(el) && el->domain->is_conductor() &&
               full_tensor_element(el, kConductivity);
    });
}

// An eddy-current tetrahedron packed as EddyCurrentKernel reads it. A
// coupled run's (chained) conductors are its eddy-current domains, their
// conductivities taken at the chain's temperatures, as the e-oriented
// assembly takes them. full: the weights' whole conductivity tensors.
void pack_eddy(fem3d_Element* el, double scale, fem_ElementBlock& b, bool chained = false,
               bool tensors = false, bool full = false)
{
    const fem3d_Domain* d = el->domain;
    const bool conducting = chained ? d->is_eddycurrent() : d->is_conductor();
    for (int k = 0; k < 6; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int q = 0; q < 4; ++q)
        b.ints.push_back(conducting ? el->vertices[q]->dof_no[0] : -1);
    pack_corners(el, b.reals);
    pack_edge_signs(el, b.reals);
    fem_Material* m = d->material;
    const double mu = m->get_material(kPermeability);
    const double sigma = conducting ? fem3d_elementary_matrix::conductivity(el) : 0.0;
    // With tensors the coefficients are the length scale and the weights
    // carry the materials (an isotropic tetrahedron's 1 / mu and sigma).
    b.reals.push_back((tensors ? 1.0 : mu) * scale);
    b.reals.push_back(conducting ? (tensors ? 1.0 : sigma) * scale : 0.0);
    b.reals.push_back((chained || d->is_conductor()) && d->is_eddycurrent() ? 1.0 : 0.0);
    pack_impressed_field(el, scale, b.reals);
    b.reals.push_back(el->orientation);
    double flux[4];
    current_density_fluxes(el, scale * scale, flux);
    b.reals.insert(b.reals.end(), flux, flux + 4);
    if (tensors)
        pack_tensor_weights(el, sigma, b.reals, full);
}

// The first and end scalar-potential unknowns of the numbering.
std::pair<int, int> scalar_range(const fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    return {n - dofs.num_circuit - dofs.num_scalar, n - dofs.num_circuit};
}

// Per kept tetrahedron the mask of its points whose scalar unknown it is
// the first to hold; false when a conductor's point has an unknown outside
// the scalar range or some scalar unknown is in no conductor.
bool scalar_owners(const Fem3d_Mesh& mesh, const fem3d_DofList& dofs, std::vector<int>* masks)
{
    const auto [first, end] = scalar_range(dofs);
    std::vector<char> held(static_cast<std::size_t>(std::max(end - first, 0)), 0);
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        int mask = 0;
        if (el->domain->is_conductor())
            for (int q = 0; q < el->n_vertices; ++q) {
                const int d = el->vertices[q]->dof_no[0];
                if (d < 0)
                    continue;
                if (d < first || d >= end)
                    return false;
                if (!held[static_cast<std::size_t>(d - first)]) {
                    held[static_cast<std::size_t>(d - first)] = 1;
                    mask |= 1 << q;
                }
            }
        if (masks)
            masks->push_back(mask);
    }
    return std::all_of(held.begin(), held.end(), [](char h) { return h != 0; });
}

// The kept tetrahedra of the transient steps in mesh order, the masks of
// their static diagonals and the element matrix's own permeability and
// conductivity coefficients (the latter 0 outside the conductors), the
// shapes stored as the element matrix stores them.
struct TransientTetrahedra {
    std::vector<fem3d_Element*> elements;
    std::vector<int> masks;
    std::vector<double> coefficients; // (mu, sigma) times the length scale, per tetrahedron
};

TransientTetrahedra transient_tetrahedra(Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                         double** workspace)
{
    TransientTetrahedra t;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded)
            t.elements.push_back(el);
    scalar_owners(*mesh, dofs, &t.masks);
    const double scale = mesh->scaling_factor;
    t.coefficients.assign(2 * t.elements.size(), 0.0);
    for (std::size_t e = 0; e < t.elements.size(); ++e) {
        fem3d_Element* el = t.elements[e];
        t.coefficients[2 * e] =
            fem3d_elementary_matrix(kPermeability, el, 0.0, workspace, scale, 2).coefficient;
        if (el->domain->is_conductor())
            t.coefficients[2 * e + 1] =
                fem3d_elementary_matrix(kConductivity, el, 0.0, workspace, scale, 1).coefficient;
    }
    return t;
}

// A voltage-driven winding's row (-1: none) and the thirteen entries of
// fem3d_matrix_equation::voltage_coil_entries, after a tetrahedron's own.
void pack_winding(fem3d_matrix_equation& equation, fem3d_Element* el, fem_ElementBlock& b)
{
    double entries[13] = {};
    const bool wound = equation.voltage_coil_entries(el, entries, entries + 6, entries[12]);
    b.ints.push_back(wound ? el->domain->marker : -1);
    b.reals.insert(b.reals.end(), entries, entries + 13);
}

// The solid step kernel's winding entries of the element (null: none).
struct SolidWinding {
    double entries[13] = {};
    const double* of(fem3d_matrix_equation& equation, fem3d_Element* el)
    {
        return equation.voltage_coil_entries(el, entries, entries + 6, entries[12]) ? entries
                                                                                    : nullptr;
    }
};

// A conductor's four scalar-potential unknowns (-1 elsewhere) and the mask
// of the static diagonals the tetrahedron carries.
void pack_conductor_points(const fem3d_Element* el, int mask, std::vector<int>& ints)
{
    const bool conducting = el->domain->is_conductor();
    for (int q = 0; q < 4; ++q)
        ints.push_back(conducting ? el->vertices[q]->dof_no[0] : -1);
    ints.push_back(mask);
}

} // namespace

namespace {

// The transient steps' conditions; chained: a magneto-thermal chain's step
// (its own temperatures, no windings).
bool transient_distributes(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                           bool saturable, bool chained)
{
    if (!direct_mumps(sys, mesh, kTransient) || sys.is_coupled != chained || sys.lorenz_gauge ||
        sys.bem_method != 0 || panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0 ||
        !mesh.points)
        return false;
    // Voltage-driven windings: an unsymmetric system.
    const bool windings = sys.voltage_sources || dofs.num_circuit != 0 ||
                          (mesh.circuit_list && mesh.circuit_list->count > 0);
    if (windings && (chained || sys.sys_option != 0 || !single_windings(sys, mesh)))
        return false;
    if (any_nonzero(mesh.edges->value1, mesh.edges->count) ||
        (chained && !mesh.points->coupling_value))
        return false;
    // Prisms and hexahedra, tetrahedra among them: the solid step kernel's
    // steps (the Newton steps of B-H tetrahedra), windings in tetrahedra.
    if (holds_solids(mesh))
        return !chained && scalar_owners(mesh, dofs, nullptr) &&
               elements_distribute(mesh, dofs, [saturable, windings](const fem3d_Element* el) {
                   return solid_step_element(el, saturable, windings);
               });
    // A chain's assembly takes its eddy-current domains as the conductors.
    // Anisotropic materials too, outside a chain.
    const bool tensors = !chained;
    if (saturable && !saturable_tensors_isotropic(mesh))
        return false;
    const int kept = kept_elements(mesh, [saturable, chained, tensors](const fem3d_Element* el) {
        return transient_element(el, saturable, tensors) &&
               (!chained || el->domain->is_conductor() == el->domain->is_eddycurrent());
    });
    return kept >= 0 && scalar_owners(mesh, dofs, nullptr) &&
           fem_DistributedSystem::distributes(dofs.num_dofs, kept);
}

} // namespace

bool distributes_transient_steps(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                 const fem3d_DofList& dofs, bool coupled, bool saturable)
{
    return !coupled && transient_distributes(sys, mesh, dofs, saturable, false);
}

bool distributes_chained_transient_step(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                        const fem3d_DofList& dofs)
{
    return transient_distributes(sys, mesh, dofs, false, true);
}

DistributedTransientSteps::DistributedTransientSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                     const fem3d_DofList& dofs,
                                                     fem3d_matrix_equation& equation)
    : n_(dofs.num_dofs)
{
    const TransientTetrahedra all = transient_tetrahedra(mesh, dofs, equation.elm_mtx);
    if (holds_solids(*mesh)) {
        const double* known = mesh->edges->solution;
        const auto pack = [&all, known, &equation](int e, fem_ElementBlock& b) {
            SolidWinding winding;
            pack_solid_step(all.elements[e], known, all.coefficients[2 * e],
                            all.coefficients[2 * e + 1], all.masks[e], b,
                            winding.of(equation, all.elements[e]));
        };
        system_ = std::make_unique<fem_DistributedSystem>(
            kSolidStepKernel, n_, sys->sys_option != 0, false, true,
            rank_blocks(static_cast<int>(all.elements.size()), pack, false, kSolidNote));
        magnets_ = solid_magnet_load(all.elements, mesh->scaling_factor, n_);
        return;
    }
    const bool windings = sys->voltage_sources;
    const double* values = mesh->edges->solution;
    const double scale = mesh->scaling_factor;
    // With anisotropic tetrahedra the coefficients are the length scale and
    // every tetrahedron's weights carry its materials.
    const bool tensors = std::any_of(all.elements.begin(), all.elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(all.elements);
    const auto pack = [&](int e, fem_ElementBlock& b) {
        const fem3d_Element* el = all.elements[e];
        const double sigma = all.coefficients[2 * e + 1];
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        pack_conductor_points(el, all.masks[e], b.ints);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        pack_edge_values(el, values, b.reals);
        b.reals.push_back(tensors ? scale : all.coefficients[2 * e]);
        pack_conduction(el, tensors && sigma != 0.0 ? scale : sigma, b.reals);
        pack_magnetisation(el, scale, b.reals);
        if (tensors)
            pack_tensor_weights(
                el, el->domain->is_conductor() ? fem3d_elementary_matrix::conductivity(el) : 0.0,
                b.reals, full);
        if (windings)
            pack_winding(equation, all.elements[e], b);
    };
    system_ = std::make_unique<fem_DistributedSystem>(
        kTransientKernel, n_, sys->sys_option != 0, false, true,
        rank_blocks(static_cast<int>(all.elements.size()), pack, false));
}

DistributedTransientSteps::~DistributedTransientSteps() = default;

void DistributedTransientSteps::lift(double* out)
{
    system_->assemble_vectors({1.0, 0.0, 1.0, 0.0}, nullptr, out, nullptr);
    for (std::size_t i = 0; i < magnets_.size(); ++i)
        out[i] += magnets_[i];
}

int DistributedTransientSteps::solve_static(const double* rhs, double* x)
{
    step_.clear();
    return solve({1.0, 0.0, 0.0, 1.0}, rhs, x);
}

int DistributedTransientSteps::solve_step(double theta, double dt, const double* rhs, double* x)
{
    const std::vector<double> step{theta, 1.0 / dt};
    if (step == step_)
        return checked_solution(system_->substitute(rhs, x), n_, x);
    step_.clear();
    const int status = solve({theta, 1.0 / dt, 0.0, 0.0}, rhs, x);
    if (status == 0)
        step_ = step;
    return status;
}

void DistributedTransientSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 1.0, 0.0, 0.0}, x, nullptr, y);
}

int DistributedTransientSteps::analyses() const
{
    return system_->analyses();
}

int DistributedTransientSteps::solve(const std::vector<double>& pass, const double* rhs, double* x)
{
    return checked_solution(system_->solve(pass, rhs, x), n_, x);
}

DistributedNewtonSteps::DistributedNewtonSteps(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                               const fem3d_DofList& dofs,
                                               fem3d_matrix_equation& equation)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs)
{
    TransientTetrahedra all = transient_tetrahedra(mesh, dofs, equation.elm_mtx);
    const double scale = mesh->scaling_factor;
    if (holds_solids(*mesh)) {
        const auto pack = [&all, &equation](int e, fem_ElementBlock& b) {
            SolidWinding winding;
            pack_solid_newton_step(all.elements[e], all.coefficients[2 * e],
                                   all.coefficients[2 * e + 1], all.masks[e], b,
                                   winding.of(equation, all.elements[e]));
        };
        system_ = std::make_unique<fem_DistributedSystem>(
            kSolidStepKernel, n_, sys->sys_option != 0, false, true,
            rank_blocks(static_cast<int>(all.elements.size()), pack, true, kSolidNote));
        elements_ = std::move(all.elements);
        permeability_.resize(elements_.size());
        for (std::size_t e = 0; e < elements_.size(); ++e)
            permeability_[e] =
                linear_pass_coefficient(elements_[e], scale, solid_tensor(elements_[e]));
        magnets_ = solid_magnet_load(elements_, scale, n_);
        return;
    }
    const bool windings = sys->voltage_sources;
    // With anisotropic tetrahedra every tetrahedron's weights carry its
    // materials (a saturable one's the unit tensor, its coefficient from its
    // curve), the coefficients the length scale.
    const bool tensors = std::any_of(all.elements.begin(), all.elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(all.elements);
    const auto pack = [&](int e, fem_ElementBlock& b) {
        const fem3d_Element* el = all.elements[e];
        const double sigma = all.coefficients[2 * e + 1];
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->id);
        pack_conductor_points(el, all.masks[e], b.ints);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        pack_conduction(el, tensors && sigma != 0.0 ? scale : sigma, b.reals);
        pack_magnetisation(el, scale, b.reals);
        if (tensors)
            pack_tensor_weights(
                el, el->domain->is_conductor() ? fem3d_elementary_matrix::conductivity(el) : 0.0,
                b.reals, full);
        if (windings)
            pack_winding(equation, all.elements[e], b);
    };
    system_ = std::make_unique<fem_DistributedSystem>(
        kStepNewtonKernel, n_, sys->sys_option != 0, false, true,
        rank_blocks(static_cast<int>(all.elements.size()), pack, true));
    elements_ = std::move(all.elements);
    permeability_.resize(elements_.size());
    for (std::size_t e = 0; e < elements_.size(); ++e)
        permeability_[e] = linear_pass_coefficient(elements_[e], scale, tensors);
}

DistributedNewtonSteps::~DistributedNewtonSteps() = default;

void DistributedNewtonSteps::prepare(int iteration, int nl_type, const double* x, double theta,
                                     double dt)
{
    fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const bool curves = iteration >= 2;
    const bool newton = curves && nl_type == 0;
    const bool step = dt > 0.0;
    const fem3d_EdgeList& edges = *mesh_->edges;
    const std::size_t count = elements_.size();
    const std::size_t n_x = step ? static_cast<std::size_t>(n_) : 0;
    pass_.assign(kStepNewtonHeader + (newton ? 2 : 1) * count +
                     static_cast<std::size_t>(edges.count) + n_x,
                 0.0);
    const double head[kStepNewtonHeader] = {
        newton ? 1.0 : 0.0,         static_cast<double>(edges.count),
        static_cast<double>(count), step ? theta : 1.0,
        step ? 1.0 / dt : 0.0,      step ? 0.0 : 1.0,
        static_cast<double>(n_x)};
    std::copy(head, head + kStepNewtonHeader, pass_.begin());
    double* coefficient = pass_.data() + kStepNewtonHeader;
    double* c2 = newton ? coefficient + count : nullptr;
    newton_coefficients(
        elements_, edges.solution, mesh_->scaling_factor, curves,
        [&](std::size_t e) { return permeability_[e]; }, coefficient, c2);
    double* values = coefficient + (newton ? 2 : 1) * count;
    if (edges.solution)
        std::copy(edges.solution, edges.solution + edges.count, values);
    if (n_x)
        std::copy(x, x + n_, values + edges.count);
}

void DistributedNewtonSteps::residual(const double* v, double* rhs)
{
    system_->assemble_vectors(pass_, nullptr, rhs, nullptr);
    for (int i = 0; v && i < n_; ++i)
        rhs[i] += v[i];
    for (std::size_t i = 0; i < magnets_.size(); ++i)
        rhs[i] += magnets_[i];
}

int DistributedNewtonSteps::solve(const double* v, double* x, double* rhs)
{
    factorised_ = false;
    // The magnets' load joins v, as the kernel's right-hand side would.
    std::vector<double> loaded;
    if (!magnets_.empty()) {
        loaded = magnets_;
        for (int i = 0; v && i < n_; ++i)
            loaded[static_cast<std::size_t>(i)] += v[i];
        v = loaded.data();
    }
    const int status = checked_solution(system_->solve(pass_, v, x, rhs), n_, x);
    factorised_ = status == 0;
    return status;
}

int DistributedNewtonSteps::substitute(const double* rhs, double* x)
{
    const int status = system_->substitute(rhs, x);
    if (status != 0)
        factorised_ = false;
    return status;
}

bool DistributedNewtonSteps::factorised() const
{
    return factorised_;
}

void DistributedNewtonSteps::conductivity_product(const double* x, double* y)
{
    system_->assemble_vectors({0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, x, nullptr, y);
}

int DistributedNewtonSteps::analyses() const
{
    return system_->analyses();
}

bool distributes_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                              const fem3d_DofList& dofs, bool saturable, bool mumps_anyway,
                              bool magnets)
{
    const bool mumps = mumps_anyway ? sys.problem_type == kEddyCurrent && mesh.elements
                                    : direct_mumps(sys, mesh, kEddyCurrent);
    if (!mumps || sys.lorenz_gauge || sys.voltage_sources || sys.bem_method != 0 ||
        dofs.num_circuit != 0 || (mesh.circuit_list && mesh.circuit_list->count > 0) ||
        panels_load(mesh, false) || !mesh.edges || mesh.edges->n_link > 0 || !mesh.points ||
        voltage_driven(sys))
        return false;
    // A coupled stage: the linear solve at the chain's temperatures, without
    // coils (rank 0's assembly forms nothing before the chain has them).
    if (sys.is_coupled && (saturable || !mesh.points->coupling_value || driven(sys)))
        return false;
    // A coil's source field on the edges loads from rank 0 (coil_source_load).
    // The linear solve takes a conductivity in T at each tetrahedron's
    // temperature, as the element matrix does, and anisotropic materials
    // outside a chain.
    const bool tensors = !sys.is_coupled;
    if (saturable && !saturable_tensors_isotropic(mesh))
        return false;
    const auto serves = [saturable, tensors, magnets](const fem3d_Element* el) {
        return eddy_element(el, saturable, !saturable, tensors, magnets);
    };
    return !any_nonzero(mesh.edges->value1, mesh.edges->count) &&
           elements_distribute(mesh, dofs, serves);
}

bool distributes_solid_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                    const fem3d_DofList& dofs, bool mumps_anyway, bool saturable,
                                    bool tensors, bool magnets)
{
    const bool mumps = mumps_anyway ? sys.problem_type == kEddyCurrent && mesh.elements
                                    : direct_mumps(sys, mesh, kEddyCurrent);
    if (!mumps || sys.lorenz_gauge || sys.voltage_sources || sys.bem_method != 0 ||
        sys.is_coupled || dofs.num_circuit != 0 ||
        (mesh.circuit_list && mesh.circuit_list->count > 0) || panels_load(mesh, false) ||
        !mesh.edges || mesh.edges->n_link > 0 || !mesh.points || voltage_driven(sys) ||
        !holds_solids(mesh))
        return false;
    const auto serves = [saturable, tensors, magnets](const fem3d_Element* el) {
        return solid_eddy_element(el, saturable, magnets) && (tensors || !solid_tensor(el));
    };
    return !any_nonzero(mesh.edges->value1, mesh.edges->count) &&
           elements_distribute(mesh, dofs, serves);
}

int solve_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                   double omega, std::complex<double>* z)
{
    const int n = dofs.num_dofs;
    const double scale = mesh->scaling_factor;
    if (holds_solids(*mesh)) {
        // Rank 0 forms every load: the coils', the domains' and the magnets'
        // (in phase).
        std::vector<std::complex<double>> load = coil_source_load(sys, mesh, dofs);
        std::vector<double> domains;
        add_domain_source_rhs(sys, mesh, dofs, kEddyLayout, domains);
        if (!domains.empty() && load.empty())
            load.assign(static_cast<std::size_t>(n), 0.0);
        for (std::size_t i = 0; i < domains.size(); ++i)
            load[i] += domains[i];
        add_magnet_rhs(mesh, n, load);
        const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
        const Packer pack = [scale](fem3d_Element* el, fem_ElementBlock& b) {
            pack_solid_eddy(el, scale, b);
        };
        fem_ComplexDistributedSystem system(kSolidEddyKernel, n, sys->sys_option != 0, true,
                                            rank_blocks(elements, pack, false, kSolidNote));
        return checked_solution(system.solve_once({omega}, load.empty() ? nullptr : load.data(), z),
                                n, z);
    }
    bool chained = false;
    if (sys->is_coupled) {
        // The assembly object only reads the list.
        fem3d_matrix_equation equation(sys, mesh, const_cast<fem3d_DofList&>(dofs), nullptr, 0);
        chained = equation.refresh_temperatures();
    }
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    const bool tensors = std::any_of(elements.begin(), elements.end(), tensor_tetrahedron);
    const bool full = full_conductivities(elements);
    const Packer pack = [scale, chained, tensors, full](fem3d_Element* el, fem_ElementBlock& b) {
        pack_eddy(el, scale, b, chained, tensors, full);
    };
    std::vector<std::complex<double>> load = coil_source_load(sys, mesh, dofs);
    add_magnet_rhs(mesh, n, load);
    fem_ComplexDistributedSystem system(kEddyKernel, n, sys->sys_option != 0, true,
                                        rank_blocks(elements, pack, false));
    return checked_solution(system.solve_once({omega}, load.empty() ? nullptr : load.data(), z), n,
                            z);
}

namespace {

// The eddy currents' blocks of the kept elements: tetrahedra as pack_eddy
// packs them (a conductor's by its conductivity), a mesh that holds prisms
// or hexahedra as pack_solid_eddy does (in the step kernel's layout when
// steps).
std::function<fem_ElementBlock(int)> eddy_blocks(Fem3d_Mesh* mesh, bool steps = false)
{
    const double scale = mesh->scaling_factor;
    const auto elements = std::make_shared<const std::vector<fem3d_Element*>>(kept_shapes(mesh));
    if (holds_solids(*mesh))
        return rank_blocks(
            static_cast<int>(elements->size()),
            [elements, scale, steps](int e, fem_ElementBlock& b) {
                pack_solid_eddy((*elements)[static_cast<std::size_t>(e)], scale, b, steps);
            },
            false, kSolidNote);
    const bool tensors = std::any_of(elements->begin(), elements->end(), tensor_tetrahedron);
    const bool full = full_conductivities(*elements);
    return rank_blocks(
        static_cast<int>(elements->size()),
        [elements, scale, tensors, full](int e, fem_ElementBlock& b) {
            pack_eddy((*elements)[static_cast<std::size_t>(e)], scale, b, false, tensors, full);
        },
        false);
}

} // namespace

DistributedEddyCurrent::DistributedEddyCurrent(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                               const fem3d_DofList& dofs, double omega,
                                               bool single_precision)
    : n_(dofs.num_dofs), omega_(omega)
{
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        holds_solids(*mesh) ? kSolidEddyKernel : kEddyKernel, n_, sys->sys_option != 0, true,
        eddy_blocks(mesh), single_precision);
}

DistributedEddyCurrent::~DistributedEddyCurrent() = default;

int DistributedEddyCurrent::factorise()
{
    // The ranks keep their blocks: the products of the refinement need them.
    std::vector<std::complex<double>> z(static_cast<std::size_t>(n_));
    return checked_solution(system_->solve({omega_}, nullptr, z.data()), n_, z.data());
}

int DistributedEddyCurrent::substitute(const std::complex<double>* rhs, std::complex<double>* z)
{
    return checked_solution(system_->substitute(rhs, z), n_, z);
}

void DistributedEddyCurrent::product(const std::complex<double>* x, std::complex<double>* y)
{
    system_->assemble_vectors({omega_}, x, nullptr, y);
}

DistributedEddyLadder::DistributedEddyLadder(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                             const fem3d_DofList& dofs, double shift)
    : n_(dofs.num_dofs), shift_(shift), solids_(holds_solids(*mesh))
{
    system_ = std::make_unique<fem_DistributedSystem>(
        solids_ ? kSolidStepKernel : kEddyLadderKernel, n_, sys->sys_option != 0, false, true,
        eddy_blocks(mesh, solids_));
}

DistributedEddyLadder::~DistributedEddyLadder() = default;

int DistributedEddyLadder::solve_shifted(const double* rhs, double* x)
{
    if (!factorised_) {
        std::vector<double> dropped(static_cast<std::size_t>(n_));
        if (checked_solution(system_->solve(pass(1.0, shift_), nullptr, dropped.data()), n_,
                             dropped.data()) != 0)
            return 1;
        factorised_ = true;
    }
    return checked_solution(system_->substitute(rhs, x), n_, x);
}

void DistributedEddyLadder::mass_product(const double* x, double* y)
{
    system_->assemble_vectors(pass(0.0, 1.0), x, nullptr, y);
}

void DistributedEddyLadder::shifted_product(const double* x, double* y)
{
    system_->assemble_vectors(pass(1.0, shift_), x, nullptr, y);
}

std::vector<double> DistributedEddyLadder::pass(double k, double m) const
{
    // The step kernel's gamma (no fixed values) and delta (no static masks).
    if (solids_)
        return {k, m, 0.0, 0.0};
    return {k, m};
}

bool distributes_lorentz_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                      const fem3d_DofList& dofs)
{
    if (!direct_mumps(sys, mesh, kEddyCurrent) || !sys.lorenz_gauge || sys.lorenz_point_dofs == 1 ||
        sys.is_coupled || sys.voltage_sources || sys.bem_method != 0 || dofs.num_circuit != 0 ||
        (mesh.circuit_list && mesh.circuit_list->count > 0) || panels_load(mesh, false) ||
        !mesh.edges || mesh.edges->n_link > 0 || !mesh.points || driven(sys))
        return false;
    const auto serves = [](const fem3d_Element* el) { return eddy_element(el, false); };
    return edges_unloaded(*mesh.edges) && elements_distribute(mesh, dofs, serves);
}

int solve_lorentz_eddy_current_distributed(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                           const fem3d_DofList& dofs,
                                           fem3d_matrix_equation& equation, double* x)
{
    const double scale = mesh->scaling_factor;
    const Packer pack = [&equation, scale](fem3d_Element* el, fem_ElementBlock& b) {
        const fem3d_Domain* d = el->domain;
        const bool moves = d->is_conductor() && d->lorenz();
        for (int k = 0; k < 6; ++k)
            b.ints.push_back(el->edges[k]->dof_no);
        for (int q = 0; q < 4; ++q)
            b.ints.push_back(moves ? el->vertices[q]->dof_no[0] : -1);
        b.ints.push_back(moves ? 1 : 0);
        pack_corners(el, b.reals);
        pack_edge_signs(el, b.reals);
        fem_Material* m = d->material;
        b.reals.push_back(m->get_material(kPermeability) * scale);
        b.reals.push_back(moves ? m->get_material(kConductivity) * scale : 0.0);
        b.reals.push_back(el->orientation);
        pack_impressed_field(el, scale, b.reals);
        double flux[4];
        current_density_fluxes(el, scale * scale, flux);
        b.reals.insert(b.reals.end(), flux, flux + 4);
        if (!moves)
            return;
        double node_edge[4][6], edge_edge[6][6];
        equation.e_oriented_lorenz_blocks(el, node_edge, edge_edge);
        b.reals.insert(b.reals.end(), &node_edge[0][0], &node_edge[0][0] + 24);
        b.reals.insert(b.reals.end(), &edge_edge[0][0], &edge_edge[0][0] + 36);
    };
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    // The velocity terms are unsymmetric; the system is stored as the
    // problem's setting asks, as rank 0's matrix is.
    fem_DistributedSystem system(kLorentzKernel, dofs.num_dofs, sys->sys_option != 0, false, true,
                                 rank_blocks(elements, pack, false));
    return checked_solution(system.solve_once({}, nullptr, x), dofs.num_dofs, x);
}

DistributedEddyPasses::DistributedEddyPasses(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                             const fem3d_DofList& dofs, double omega)
    : sys_(sys), mesh_(mesh), n_(dofs.num_dofs), elements_(kept_shapes(mesh))
{
    const double scale = mesh->scaling_factor;
    pass_.assign(kEddyPassHeader + elements_.size(), 0.0);
    pass_[0] = omega;
    pass_[1] = static_cast<double>(elements_.size());
    load_ = coil_source_load(sys, mesh, dofs);
    // The magnets' load is the same in every pass.
    add_magnet_rhs(mesh, n_, load_);
    if (holds_solids(*mesh)) {
        // The solid kernel's blocks; rank 0 forms the domains' loads too.
        std::vector<double> domains;
        add_domain_source_rhs(sys, mesh, dofs, kEddyLayout, domains);
        if (!domains.empty() && load_.empty())
            load_.assign(static_cast<std::size_t>(n_), 0.0);
        for (std::size_t i = 0; i < domains.size(); ++i)
            load_[i] += domains[i];
        system_ = std::make_unique<fem_ComplexDistributedSystem>(
            kSolidEddyKernel, n_, sys->sys_option != 0, true,
            rank_blocks(
                elements_,
                [scale](fem3d_Element* el, fem_ElementBlock& b) { pack_solid_eddy(el, scale, b); },
                true, kSolidNote));
        return;
    }
    tensors_ = std::any_of(elements_.begin(), elements_.end(), tensor_tetrahedron);
    const bool tensors = tensors_;
    const bool full = full_conductivities(elements_);
    system_ = std::make_unique<fem_ComplexDistributedSystem>(
        kEddyKernel, n_, sys->sys_option != 0, true,
        rank_blocks(
            elements_,
            [scale, tensors, full](fem3d_Element* el, fem_ElementBlock& b) {
                pack_eddy(el, scale, b, false, tensors, full);
            },
            true));
}

DistributedEddyPasses::~DistributedEddyPasses() = default;

void DistributedEddyPasses::prepare(int step)
{
    const bool curves = step >= 2;
    if (curves)
        fem3d_matrix_equation::check_nonlinear_curves(sys_, mesh_);
    const fem3d_EdgeList& edges = *mesh_->edges;
    const double scale = mesh_->scaling_factor;
    EdgeNewtonWalk walk(kEddyCurrentCurve, scale);
    double* coefficient = pass_.data() + kEddyPassHeader;
    for (std::size_t e = 0; e < elements_.size(); ++e) {
        fem3d_Element* el = elements_[e];
        if (curves && el->domain->is_nonlinear())
            coefficient[e] = scale / walk.point(el, edges.solution, edges.solution2).nu;
        else
            coefficient[e] = linear_pass_coefficient(el, scale, tensors_ || solid_tensor(el));
    }
    if (curves)
        walk.print_summary();
}

int DistributedEddyPasses::solve(std::complex<double>* z)
{
    return checked_solution(system_->solve(pass_, load_.empty() ? nullptr : load_.data(), z), n_,
                            z);
}

void DistributedEddyPasses::residual(const std::complex<double>* z, std::complex<double>* r)
{
    std::vector<std::complex<double>> b(static_cast<std::size_t>(n_));
    system_->assemble_vectors(pass_, z, b.data(), r);
    for (int i = 0; i < n_; ++i)
        r[i] -= b[i] + (load_.empty() ? 0.0 : load_[static_cast<std::size_t>(i)]);
}

int DistributedEddyPasses::analyses() const
{
    return system_->analyses();
}

} // namespace voluna::detail
