// The distributed nodal solves: the electrostatic and steady-current
// potentials and the steady and transient temperature, rank 0's checks and
// packing and the kernels every rank runs. A scalar-potential block holds,
// per tetrahedron, four unknown numbers (< 0 fixed) and the reals: the
// corners x y z of its four vertices, their matching factors, their fixed
// values, the permittivity times the length scale and the charge density.

#include "formulations/distributed/distributed_solves.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/facet_weights.h"
#include "assembly/detail/tetra_stiffness.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/distributed/distributed_kernel.h"
#include "formulations/distributed/distributed_solids.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/radiation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace voluna::detail {

namespace {

// The kernels' numbers among the libraries'.
constexpr int kScalarKernel = 3001;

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

constexpr int kTransientHeatProblem = 12;

constexpr int kSteadyHeatProblem = 11;
constexpr int kSteadyCurrentProblem = 1;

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
            bad_block(what + (" " + std::to_string(value)));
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

const bool nodal_kernels_registered =
    (fem_DistributedSystem::register_kernel(kScalarKernel, &scalar_kernel),
     fem_DistributedSystem::register_kernel(kConvectionKernel, &convection_kernel),
     fem_DistributedSystem::register_kernel(kRadiationKernel, &radiation_kernel),
     fem_DistributedSystem::register_kernel(kImpedanceKernel, &impedance_kernel),
     fem_DistributedSystem::register_kernel(kTensorKernel, &tensor_kernel),
     fem_DistributedSystem::register_kernel(kTensorImpedanceKernel, &tensor_impedance_kernel),
     fem_DistributedSystem::register_kernel(kHeatStepKernel, &heat_step_kernel),
     fem_DistributedSystem::register_kernel(kRadiatingHeatStepKernel, &radiating_heat_step_kernel),
     true);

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

bool panels_formed(const fem3d_Element* el, bool heat);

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
        (mesh.edges && holds_nonzero(mesh.edges->source, mesh.edges->count)))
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
        (mesh.edges && holds_nonzero(mesh.edges->source, mesh.edges->count)))
        return false;
    return nodal_distribute(mesh, dofs, serves,
                            type == kSteadyCurrentProblem ? kConductivity : kThermalConductivity);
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

bool distributes_steady_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                const fem3d_DofList& dofs)
{
    return conduction_distributes(sys, mesh, dofs, kSteadyCurrentProblem, false, current_element);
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

} // namespace voluna::detail
