// The kernels of meshes with prisms and hexahedra, per element its kind
// from its corner count. The nodal one: the element matrix's stiffness
// (the P1 formula of a tetrahedron, the reference grad_grad tables of a
// prism or a brick over the metric of its map), the consistent capacity
// and the volume load of the exact reference integrals. The vector one:
// the edge curl-curl (the tetrahedron's formula, the reference curl_curl
// tables). The conductor ones (the eddy currents', complex, and the
// steps'): that curl-curl and a conductor's edge mass, edge-node coupling
// and nodal stiffness from the same tables.
#include "formulations/distributed/distributed_solids.h"

#include "fem3d_Basis.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/facet_weights.h"
#include "assembly/detail/solid_nodal.h"
#include "assembly/detail/source_phasors.h"
#include "assembly/detail/tetra_stiffness.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/steps/radiation.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

namespace voluna::detail {

namespace {

constexpr int kNodalTables = 0; // the integration kind that fills the nodal blocks
constexpr int kMaxCorners = 8;
constexpr int kMaxEdges = 12;
constexpr int kCoefficients = 3; // the coefficient, the load and the capacity
constexpr int kMaxFacets = 6;
// h A L^2, the ambient temperature, A / z, the radiation's share eps A L^2 / n
constexpr std::size_t kFacetReals = 4;
// The corner count n (3 or 4), the corners' local indices in cyclic order
// and their places among the pass's radiating temperatures (-1: none; both
// padded to four)
constexpr std::size_t kFacetInts = 9;
constexpr std::size_t kStepValues = 3;
constexpr int kCurlTables = 1;                 // the integration kind that fills the curl blocks
constexpr std::size_t kReluctivityWeights = 9; // the reluctivity tensor row by row
// Those and the conductivity tensor's diagonal, or its nine entries
constexpr std::size_t kConductorWeights = kReluctivityWeights + 3;
constexpr std::size_t kFullConductorWeights = kReluctivityWeights + 9;
constexpr int kEdges[3] = {6, 9, 12};
constexpr short kConductivityCode = 1, kPermeabilityCode = 2;
// Sources whose loads rank 0 forms: a coil's, a conductor's current
// density, an impressed field, a magnet in the tetrahedra of the vector
// potential, its steps and the eddy currents.
constexpr int kCurrentDriveSource = 1, kVoltageDriveSource = 2, kCurrentDensitySource = 4;
constexpr int kPermanentMagnetSource = 6, kFieldIntensitySource = 7, kFluxDensitySource = 8;

// An element's facets with terms: their ints and their reals.
struct Facets {
    int count;
    const int* local;
    const double* values;
};

// The corners of a kind by its corner count, -1 for none.
int kind_of(int corners)
{
    return corners == 4 ? 0 : corners == 6 ? 1 : corners == 8 ? 2 : -1;
}

// The kind of a packed element of the corner count; another count fails.
int block_kind(int corners)
{
    const int kind = kind_of(corners);
    if (kind < 0)
        bad_block("an element of " + std::to_string(corners) + " corners");
    return kind;
}

// The head of an element of the vector and conductor kernels: its corner
// count, negated for an anisotropic element, whose reals end with its
// tensor weights.
struct ElementHead {
    int kind;
    bool tensor;
};

ElementHead element_head(int head)
{
    const bool tensor = head < 0 && head > -kMaxCorners - 1;
    return {block_kind(tensor ? -head : head), tensor};
}

// The conductor kernels' heads also mark, by -(n + kFullSigmaHead), an
// anisotropic element whose weights end with its whole conductivity
// tensor (nine entries row by row) in place of its diagonal.
constexpr int kFullSigmaHead = 16;
struct ConductorHead {
    int kind;
    bool tensor;
    bool full;
};

// A voltage-driven winding's tetrahedron in the step kernel's blocks: its
// head moved kWindingHead away from 0; its ints end with its circuit row,
// its reals with the winding's thirteen entries (add_step_winding's).
constexpr int kWindingHead = 32;
constexpr std::size_t kWindingEntries = 13;

// The head without its winding's mark, and whether it had one.
std::pair<int, bool> winding_head(int head)
{
    if (head > kWindingHead)
        return {head - kWindingHead, true};
    if (head < -kWindingHead)
        return {head + kWindingHead, true};
    return {head, false};
}

ConductorHead conductor_head(int head)
{
    if (head < -kFullSigmaHead)
        return {block_kind(-head - kFullSigmaHead), true, true};
    const auto [kind, tensor] = element_head(head);
    return {kind, tensor, false};
}

// An element's reals: its tensor's entries (mark 1: its diagonal; 2: the
// whole tensor row by row) after the coefficients.
std::size_t element_reals(int corners, int tensor)
{
    return 12 + 2 * static_cast<std::size_t>(corners) + kCoefficients +
           (tensor == 2   ? 9
            : tensor == 1 ? 3
                          : 0);
}

// The reference tables of a kind (fem3d_Prism_Basis, fem3d_Hexa_Basis)
// with the blocks of the integration kind filled, built once.
template <class Table, int Integration> const Table& reference_table()
{
    static const Table table = [] {
        Table t;
        t.set_integration(Integration);
        return t;
    }();
    return table;
}

template <class Table> const Table& nodal_table()
{
    return reference_table<Table, kNodalTables>();
}

// The element matrix's nodal stiffness of the kind, f = coefficient |det J|.
void stiffness(int kind, double f, const double (&h)[3][3], double (&k)[kMaxCorners][kMaxCorners])
{
    const int n = kind == 0 ? 4 : kind == 1 ? 6 : 8;
    const fem3d_Prism_Basis& prism = nodal_table<fem3d_Prism_Basis>();
    const fem3d_Hexa_Basis& hexa = nodal_table<fem3d_Hexa_Basis>();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            k[i][j] = kind == 0   ? p1_tetra_stiffness_entry(f, h, i, j)
                      : kind == 1 ? solid_stiffness_entry(f, prism.grad_grad[i][j], h)
                                  : solid_stiffness_entry(f, hexa.grad_grad[i][j], h);
}

double reference_mass(int kind, int i, int j)
{
    return kind == 0   ? (i == j ? 2.0 : 1.0) / 120.0
           : kind == 1 ? prism_mass_entry(i, j)
                       : hexa_mass_entry(i, j);
}

double reference_integral(int kind)
{
    return kind == 0 ? 1.0 / 24.0 : kind == 1 ? kPrismNodeIntegral : kHexaNodeIntegral;
}

// The pass's weights and, after them, the radiation's ambient temperature
// and radiating temperatures (radiating false without them).
struct StepWeights {
    double stiffness = 1.0, rate = 0.0, load = 1.0;
    bool radiating = false;
    double ambient4 = 0.0;
    const double* temperature = nullptr;
    std::size_t count = 0;
};

StepWeights step_weights(const std::vector<double>& pass)
{
    if (pass.empty())
        return {};
    if (pass.size() < kStepValues || !std::isfinite(pass[0]) || !std::isfinite(pass[1]) ||
        !std::isfinite(pass[2]))
        bad_block("a nodal step takes none or three finite pass values, not " +
                  std::to_string(pass.size()));
    StepWeights w{pass[0], pass[1], pass[2]};
    if (pass.size() == kStepValues)
        return w;
    const double ambient = pass[kStepValues];
    if (!std::isfinite(ambient))
        bad_block("radiation into " + std::to_string(ambient));
    w.radiating = true;
    w.ambient4 = ambient * ambient * ambient * ambient;
    w.temperature = pass.data() + kStepValues + 1;
    w.count = pass.size() - kStepValues - 1;
    return w;
}

// The magnetic scalar potential's pass values {later, count, c_0 ...
// c_count-1}: a later pass (1) holds the fixed values at 0, c_e is element
// e's coefficient in place of its packed one.
struct ScalarPass {
    StepWeights weights;
    std::size_t count = 0;
    const double* coefficient = nullptr;
};

ScalarPass scalar_pass(const std::vector<double>& pass)
{
    if (pass.size() < 2 || (pass[0] != 0.0 && pass[0] != 1.0) || !(pass[1] >= 0.0) ||
        pass.size() - 2 != static_cast<std::size_t>(pass[1]))
        bad_block(std::to_string(pass.size()) + " pass values of the scalar passes");
    ScalarPass p;
    if (pass[0] != 0.0)
        p.weights.load = 0.0;
    p.count = pass.size() - 2;
    p.coefficient = pass.data() + 2;
    return p;
}

class SolidNodalKernel : public fem_BlockKernel {
public:
    // passes: the magnetic scalar potential's pass values (scalar_pass), on
    // blocks closed by their first element's index.
    explicit SolidNodalKernel(bool passes = false) : passes_(passes) {}

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const ScalarPass scalar = passes_ ? scalar_pass(pass) : ScalarPass{step_weights(pass)};
        const StepWeights& w = scalar.weights;
        std::size_t end = block.ints.size();
        std::size_t global = 0;
        if (passes_ && end > 0) { // an empty block holds no index
            if (block.ints.back() < 0)
                bad_block("a block without its first element's index");
            global = static_cast<std::size_t>(block.ints.back());
            --end;
        }
        std::size_t at_int = 0, at_real = 0;
        while (at_int < end) {
            const int corners = block.ints[at_int];
            const int kind = block_kind(corners);
            const int tensor = at_int + 1 < end ? block.ints[at_int + 1] : 0;
            if (tensor < 0 || tensor > 2)
                bad_block("a tensor mark " + std::to_string(tensor));
            const std::size_t reals = element_reals(corners, tensor);
            const std::size_t facet_at = at_int + 2 + static_cast<std::size_t>(corners);
            const int facets = facet_at < end ? block.ints[facet_at] : -1;
            if (facets < 0 || facets > kMaxFacets)
                bad_block("an element of " + std::to_string(facets) + " facets with facet terms");
            const std::size_t ints = 3 + static_cast<std::size_t>(corners) +
                                     kFacetInts * static_cast<std::size_t>(facets);
            const std::size_t all_reals = reals + kFacetReals * static_cast<std::size_t>(facets);
            if (at_int + ints > end || at_real + all_reals > block.reals.size())
                bad_block(std::to_string(block.ints.size()) + " ints and " +
                          std::to_string(block.reals.size()) + " reals do not fit whole elements");
            const Facets terms{facets, &block.ints[facet_at + 1], &block.reals[at_real + reals]};
            const double* coefficient = nullptr;
            if (passes_) {
                if (global >= scalar.count)
                    bad_block("element " + std::to_string(global) + " of " +
                              std::to_string(scalar.count));
                coefficient = scalar.coefficient + global++;
                if (!(*coefficient > 0.0) || !std::isfinite(*coefficient))
                    bad_block("a pass coefficient " + std::to_string(*coefficient));
            }
            element(kind, tensor, &block.ints[at_int + 2], &block.reals[at_real], terms, w, sink,
                    coefficient);
            at_int += ints;
            at_real += all_reals;
        }
        if (at_real != block.reals.size())
            bad_block(std::to_string(block.reals.size() - at_real) +
                      " reals past the last element");
    }

private:
    bool passes_;

    // f_r K_rc f_c (times the stiffness weight) of the unknown corners, the
    // fixed columns' lift and the load (times the load weight), the
    // capacity on the unknown pairs (times the rate); a tensor's diagonal
    // (tensor 1) or whole tensor (2) weighs the gradients as the element
    // matrix's metric does.
    // pass_coefficient: the pass's coefficient in place of the packed one
    // (null: none).
    static void element(int kind, int tensor, const int* number, const double* corner,
                        const Facets& facets, const StepWeights& w, fem_TripletSink& sink,
                        const double* pass_coefficient)
    {
        const int n = kind == 0 ? 4 : kind == 1 ? 6 : 8;
        const double* factor = corner + 12;
        const double* known = factor + n;
        const double coefficient = pass_coefficient ? *pass_coefficient : known[n];
        const double density = known[n + 1], capacity = known[n + 2];
        const double* diagonal = known + n + kCoefficients;
        bool finite =
            std::isfinite(coefficient) && std::isfinite(density) && std::isfinite(capacity);
        for (int i = 0; i < (tensor == 2 ? 9 : tensor == 1 ? 3 : 0); ++i)
            finite = finite && std::isfinite(diagonal[i]);
        if (!finite)
            bad_block("coefficients " + std::to_string(coefficient) + ", " +
                      std::to_string(density) + " and " + std::to_string(capacity));
        fem_Jacobian3 jacobian = element_map(corner, kind);
        if (tensor == 2)
            weigh_by_full_tensor(diagonal, jacobian);
        else if (tensor == 1)
            jacobian.inv_product_inv(diagonal[0], diagonal[1], diagonal[2]);
        const double det = std::fabs(jacobian.det);
        double k[kMaxCorners][kMaxCorners];
        stiffness(kind, coefficient * det, jacobian.ji_jit, k);
        const int order = sink.order();
        add_facet_terms(n, number, facets, w, k, sink);
        const double load = w.load * density * det * reference_integral(kind);
        for (int r = 0; r < n; ++r) {
            if (number[r] < 0)
                continue;
            const int row = checked_unknown(number[r], order);
            for (int c = 0; c < n; ++c) {
                const double a = factor[r] * k[r][c] * factor[c];
                if (number[c] < 0) {
                    sink.add_rhs(row, -w.load * a * known[c]);
                    continue;
                }
                const int column = checked_unknown(number[c], order);
                sink.add(row, column, w.stiffness * a);
                if (w.rate != 0.0 && capacity != 0.0)
                    sink.add(row, column, w.rate * capacity * det * reference_mass(kind, r, c));
            }
            if (density != 0.0)
                sink.add_rhs(row, load);
        }
    }

    // The facets' terms into the element matrix k (weighed, stored and
    // lifted with it), the convection's ambient loads (times the load
    // weight) into the free points' rows and, in a radiating pass, the
    // Newton step of the lumped radiation (unweighted).
    static void add_facet_terms(int n, const int* number, const Facets& facets,
                                const StepWeights& w, double (&k)[kMaxCorners][kMaxCorners],
                                fem_TripletSink& sink)
    {
        for (int f = 0; f < facets.count; ++f) {
            const int* ints = facets.local + kFacetInts * f;
            const int corners = ints[0];
            const int* local = ints + 1;
            const int* place = ints + 5;
            const double* value = facets.values + kFacetReals * f;
            const double convection = value[0], ambient = value[1], admittance = value[2],
                         share = value[3];
            if (corners != 3 && corners != 4)
                bad_block("a facet of " + std::to_string(corners) + " corners");
            for (int a = 0; a < corners; ++a)
                if (local[a] < 0 || local[a] >= n)
                    bad_block("a facet point " + std::to_string(local[a]) + " of an element of " +
                              std::to_string(n) + " corners");
            if (!std::isfinite(convection) || !std::isfinite(ambient) ||
                !std::isfinite(admittance) || !std::isfinite(share))
                bad_block("facet terms " + std::to_string(convection) + ", " +
                          std::to_string(ambient) + ", " + std::to_string(admittance) + " and " +
                          std::to_string(share));
            const double part = admittance / surface_mass_parts(corners);
            for (int a = 0; a < corners; ++a) {
                const int row = number[local[a]];
                if (row < 0)
                    continue;
                for (int b = 0; b < corners; ++b) {
                    k[local[a]][local[b]] += convection * convection_weight(corners, a, b);
                    k[local[a]][local[b]] +=
                        part * surface_mass_count(corners, a, b, row == number[local[b]]);
                }
                if (convection != 0.0)
                    sink.add_rhs(checked_unknown(row, sink.order()),
                                 w.load * convection / corners * ambient);
                if (w.radiating && share != 0.0)
                    add_radiation(checked_unknown(row, sink.order()), place[a], share, w, sink);
            }
        }
    }

    // The Newton step of a point's lumped sigma s (T^4 - T_amb^4) about
    // its place's pass temperature T: 4 sigma s T^3 on its diagonal and
    // sigma s (3 T^4 + T_amb^4) on its right-hand side.
    static void add_radiation(int row, int place, double share, const StepWeights& w,
                              fem_TripletSink& sink)
    {
        if (place < 0 || static_cast<std::size_t>(place) >= w.count)
            bad_block("radiating place " + std::to_string(place) + " of " +
                      std::to_string(w.count));
        const double T = w.temperature[place];
        if (!std::isfinite(T))
            bad_block("radiating temperature " + std::to_string(T));
        const RadiationStep step = radiation_step(share, T, w.ambient4);
        sink.add(row, row, step.diagonal);
        sink.add_rhs(row, step.rhs);
    }
};

const SolidNodalKernel kernel;
const SolidNodalKernel scalar_pass_kernel(true);

template <class Table> const Table& curl_table()
{
    return reference_table<Table, kCurlTables>();
}

// The curl-curl entry (r, c) of an element of the kind, f = 1 / (|det J|
// mu L), g = J^T J.
double curl_curl_entry(int kind, double f, const double (&g)[3][3], int r, int c)
{
    if (kind == 0)
        return n1_tetra_stiffness_entry(f, g, r, c);
    if (kind == 1)
        return solid_stiffness_entry(f, curl_table<fem3d_Prism_Basis>().curl_curl[r][c], g);
    return solid_stiffness_entry(f, curl_table<fem3d_Hexa_Basis>().curl_curl[r][c], g);
}

class SolidVectorKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (!pass.empty()) {
            newton_pass(block, read_newton_pass(pass), sink);
            return;
        }
        std::size_t at_int = 0, at_real = 0;
        while (at_int < block.ints.size()) {
            const auto [kind, tensor] = element_head(block.ints[at_int]);
            const auto e = static_cast<std::size_t>(kEdges[kind]);
            const std::size_t reals = 12 + 2 * e + 1 + (tensor ? kReluctivityWeights : 0);
            if (at_int + 1 + e > block.ints.size() || at_real + reals > block.reals.size())
                bad_block(std::to_string(block.ints.size()) + " ints and " +
                          std::to_string(block.reals.size()) + " reals do not fit whole elements");
            const double* r = &block.reals[at_real];
            element(kind, &block.ints[at_int + 1], r, tensor ? r + 12 + 2 * e + 1 : nullptr, sink);
            at_int += 1 + e;
            at_real += reals;
        }
        if (at_real != block.reals.size())
            bad_block(std::to_string(block.reals.size() - at_real) +
                      " reals past the last element");
    }

private:
    // The Newton layout's elements: ints n (-n: anisotropic), e unknowns and
    // e edge ids, the block closed by its first element's index; reals the
    // corners, the edges' factors and their local signs (then an
    // anisotropic element's reluctivity weights).
    static void newton_pass(const fem_ElementBlock& block, const NewtonPass& p,
                            fem_TripletSink& sink)
    {
        if (block.ints.empty())
            bad_block("an indexed block without its first element");
        const std::size_t ints_end = block.ints.size() - 1;
        long long global = block.ints.back();
        std::size_t at_int = 0, at_real = 0;
        while (at_int < ints_end) {
            const auto [kind, tensor] = element_head(block.ints[at_int]);
            const auto e = static_cast<std::size_t>(kEdges[kind]);
            const std::size_t reals = 12 + 2 * e + (tensor ? kReluctivityWeights : 0);
            if (at_int + 1 + 2 * e > ints_end || at_real + reals > block.reals.size())
                bad_block(std::to_string(block.ints.size()) + " ints and " +
                          std::to_string(block.reals.size()) + " reals do not fit whole elements");
            if (global < 0 || global >= p.n_elements)
                bad_block("element " + std::to_string(global) + " of " +
                          std::to_string(p.n_elements));
            const double* r = &block.reals[at_real];
            newton_element(kind, &block.ints[at_int + 1], r, tensor ? r + 12 + 2 * e : nullptr, p,
                           global++, sink);
            at_int += 1 + 2 * e;
            at_real += reals;
        }
        if (at_real != block.reals.size())
            bad_block(std::to_string(block.reals.size() - at_real) +
                      " reals past the last element");
    }

    // The nonlinear edge assembly's terms of one element at the pass's
    // coefficient: f_r K_rc f_c, the fixed edges' columns to the right-hand
    // side at their current values and, in a Newton pass, the residual
    // -f_r r_r with r = K a (a the element's current values in its local
    // edge directions) and a tetrahedron's term f_r (c2 / V) r_r r_c f_c (V
    // its volume in mesh units). Every pass emits the same entries. weights
    // (or null): the reluctivity weights of the element's metric.
    static void newton_element(int kind, const int* number, const double* corner,
                               const double* weights, const NewtonPass& p, long long global,
                               fem_TripletSink& sink)
    {
        const int e = kEdges[kind];
        const int* id = number + e;
        const double* factor = corner + 12;
        const double* sign = factor + e;
        for (int k = 0; k < 12 + 2 * e; ++k)
            if (!std::isfinite(corner[k]))
                bad_block("a packed value that is not finite");
        double v[kMaxEdges], a[kMaxEdges];
        for (int k = 0; k < e; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            v[k] = p.values[id[k]];
            a[k] = sign[k] * v[k];
        }
        const double coefficient = p.coefficient[global];
        const double c2 = p.newton ? p.c2[global] : 0.0;
        if (!(coefficient > 0.0) || !std::isfinite(coefficient) || !std::isfinite(c2) ||
            (kind != 0 && c2 != 0.0))
            bad_block("element " + std::to_string(global) + ": coefficients " +
                      std::to_string(coefficient) + " and " + std::to_string(c2));
        fem_Jacobian3 jacobian = element_map(corner, kind);
        if (weights)
            weigh_by_tensor(weights, jacobian);
        const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
        double k[kMaxEdges][kMaxEdges], r[kMaxEdges] = {};
        for (int i = 0; i < e; ++i)
            for (int j = 0; j < e; ++j) {
                k[i][j] = curl_curl_entry(kind, f, jacobian.jt_j, i, j);
                r[i] += k[i][j] * a[j];
            }
        const double w = c2 / (std::fabs(jacobian.det) / 6.0);
        const int order = sink.order();
        for (int i = 0; i < e; ++i) {
            if (number[i] < 0)
                continue;
            const int row = checked_unknown(number[i], order);
            for (int j = 0; j < e; ++j) {
                if (number[j] < 0)
                    sink.add_rhs(row, -factor[i] * k[i][j] * factor[j] * v[j]);
                else
                    sink.add(row, checked_unknown(number[j], order),
                             factor[i] * (k[i][j] + w * r[i] * r[j]) * factor[j]);
            }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
        }
    }

    // f_r K_rc f_c into the free rows, the fixed columns' lift; weights (or
    // null) the reluctivity weights of the element's metric.
    static void element(int kind, const int* number, const double* corner, const double* weights,
                        fem_TripletSink& sink)
    {
        const int e = kEdges[kind];
        const double* factor = corner + 12;
        const double* known = factor + e;
        const double coefficient = known[e];
        for (int k = 0; k < 12 + 2 * e; ++k)
            if (!std::isfinite(corner[k]))
                bad_block("a packed value that is not finite");
        if (!(coefficient > 0.0) || !std::isfinite(coefficient))
            bad_block("permeability coefficient " + std::to_string(coefficient));
        fem_Jacobian3 jacobian = element_map(corner, kind);
        if (weights)
            weigh_by_tensor(weights, jacobian);
        const double f = 1.0 / (std::fabs(jacobian.det) * coefficient);
        const int order = sink.order();
        for (int r = 0; r < e; ++r) {
            if (number[r] < 0)
                continue;
            const int row = checked_unknown(number[r], order);
            for (int c = 0; c < e; ++c) {
                const double a =
                    factor[r] * curl_curl_entry(kind, f, jacobian.jt_j, r, c) * factor[c];
                if (number[c] < 0)
                    sink.add_rhs(row, -a * known[c]);
                else
                    sink.add(row, checked_unknown(number[c], order), a);
            }
        }
    }
};

const SolidVectorKernel vector_kernel;

constexpr int kEddyTables = 2; // the integration kind that fills every solid block

template <class Table> const Table& eddy_table()
{
    return reference_table<Table, kEddyTables>();
}

constexpr int kTetraEddyTables = 3; // a tetrahedron's: the e-oriented steps' integration kind

// The element matrices of an element of the kind: the curl-curl k of the
// reluctivity and the conductor's blocks of f = sigma L |det J| over h =
// J^-1 J^-T: the edge mass m (when edge_mass), the edge-node coupling c and
// the nodal stiffness s, as the element matrix forms them.
struct ConductorBlocks {
    double k[kMaxEdges][kMaxEdges] = {};
    double m[kMaxEdges][kMaxEdges] = {};
    double c[kMaxCorners][kMaxEdges] = {};
    double s[kMaxCorners][kMaxCorners] = {};
};

// The packed element's blocks (a tetrahedron's through the e-oriented
// kernels' own formulas), mu and sigma its coefficients; weights (or null)
// an anisotropic element's reluctivity weights and whole conductivity
// tensor (kFullConductorWeights), which weigh its metrics as the element
// matrix's do.
void element_blocks(int kind, int n, int e, const double* corner, double mu, double sigma,
                    bool edge_mass, const double* weights, ConductorBlocks& b)
{
    if (kind == 0) {
        EOrientedBlocks t;
        e_oriented_blocks(corner, mu, sigma, edge_mass,
                          reference_table<fem3d_Basis, kTetraEddyTables>(), t, weights, true);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                b.k[i][j] = t.k[i][j];
                b.m[i][j] = t.m[i][j];
            }
        for (int q = 0; q < 4; ++q) {
            for (int j = 0; j < 6; ++j)
                b.c[q][j] = t.c[q][j];
            for (int p = 0; p < 4; ++p)
                b.s[q][p] = t.s[q][p];
        }
        return;
    }
    fem_Jacobian3 jacobian = element_map(corner, kind);
    if (weights) {
        weigh_by_tensor(weights, jacobian);
        weigh_by_full_tensor(weights + kReluctivityWeights, jacobian);
    }
    const double det = std::fabs(jacobian.det);
    const double f = 1.0 / (det * mu);
    for (int r = 0; r < e; ++r)
        for (int c = 0; c < e; ++c)
            b.k[r][c] = curl_curl_entry(kind, f, jacobian.jt_j, r, c);
    if (sigma == 0.0)
        return;
    if (kind == 1)
        solid_mass_coupling_stiffness(eddy_table<fem3d_Prism_Basis>(), n, e, sigma * det,
                                      jacobian.ji_jit, edge_mass, b.m, b.c, b.s);
    else
        solid_mass_coupling_stiffness(eddy_table<fem3d_Hexa_Basis>(), n, e, sigma * det,
                                      jacobian.ji_jit, edge_mass, b.m, b.c, b.s);
}

// Blocks without windings: a wound element fails.
struct NoWindings {
    void operator()(const int*, int, const double*) const
    {
        bad_block("a winding's element outside the transient steps");
    }
};

// Calls element(kind, n, number, corner, weights) for each packed element
// of the conductor kernels: ints its corner count n (-n: anisotropic), its
// e edge and n point unknowns and `extra` more; reals its 12 corners,
// `sets` (1 or 2) of e edge values, the three coefficients mu, sigma and
// the edge-mass flag and an anisotropic element's tensor weights (weights,
// else null); with indexed, the block's last int (its first element's
// index) ends them; with ids, each element's ints end with its e edge ids.
// A wound tetrahedron (kWindingHead) then calls wound(number, row,
// entries) too.
template <class Element, class Wound = NoWindings>
void walk_conductor_elements(const fem_ElementBlock& block, std::size_t extra, std::size_t sets,
                             Element element, bool indexed = false, bool ids = false,
                             Wound wound = {})
{
    if (indexed && block.ints.empty())
        bad_block("an indexed block without its first element");
    const std::size_t ints_end = block.ints.size() - (indexed ? 1 : 0);
    std::size_t at_int = 0, at_real = 0;
    while (at_int < ints_end) {
        const auto [head, winding] = winding_head(block.ints[at_int]);
        const auto [kind, tensor, full] = conductor_head(head);
        if (winding && kind != 0)
            bad_block("a winding's element of " + std::to_string(kEdges[kind]) + " edges");
        const int corners = kind == 0 ? 4 : kind == 1 ? 6 : 8;
        const auto e = static_cast<std::size_t>(kEdges[kind]);
        const std::size_t ints =
            1 + e + static_cast<std::size_t>(corners) + extra + (ids ? e : 0) + (winding ? 1 : 0);
        const std::size_t own = 12 + sets * e + 3;
        const std::size_t weighed = own + (full     ? kFullConductorWeights
                                           : tensor ? kConductorWeights
                                                    : 0);
        const std::size_t reals = weighed + (winding ? kWindingEntries : 0);
        if (at_int + ints > ints_end || at_real + reals > block.reals.size())
            bad_block(std::to_string(block.ints.size()) + " ints and " +
                      std::to_string(block.reals.size()) + " reals do not fit whole elements");
        for (std::size_t k = 0; k < reals; ++k)
            if (!std::isfinite(block.reals[at_real + k]))
                bad_block("a packed value that is not finite");
        const double* r = &block.reals[at_real];
        // The weights as element_blocks reads them: the reluctivity's, then
        // the whole conductivity tensor (a diagonal's zeros off it).
        double weights[kFullConductorWeights] = {};
        if (tensor) {
            std::copy(r + own, r + own + kReluctivityWeights, weights);
            const double* sigma = r + own + kReluctivityWeights;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (full || i == j)
                        weights[kReluctivityWeights + 3 * i + j] = sigma[full ? 3 * i + j : i];
        }
        element(kind, corners, &block.ints[at_int + 1], r, tensor ? weights : nullptr);
        if (winding)
            wound(&block.ints[at_int + 1], block.ints[at_int + ints - 1], r + weighed);
        at_int += ints;
        at_real += reals;
    }
    if (at_real != block.reals.size())
        bad_block(std::to_string(block.reals.size() - at_real) + " reals past the last element");
}

// The element's blocks from its coefficients mu, sigma and edge-mass flag
// (at coefficient) and its tensor weights (or null), refused unless mu >
// 0, sigma >= 0 and the flag 0 or 1; whether it conducts.
bool conductor_element(int kind, int n, const double* corner, const double* coefficient,
                       const double* weights, ConductorBlocks& b)
{
    const double mu = coefficient[0], sigma = coefficient[1], edge_mass = coefficient[2];
    if (!(mu > 0.0) || sigma < 0.0 || (edge_mass != 0.0 && edge_mass != 1.0))
        bad_block("coefficients " + std::to_string(mu) + ", " + std::to_string(sigma) + " and " +
                  std::to_string(edge_mass));
    element_blocks(kind, n, kEdges[kind], corner, mu, sigma, edge_mass != 0.0, weights, b);
    return sigma != 0.0;
}

// A packed element's entries: the free edges' f_r (k_scale K + m_scale
// M)_rc f_c, m_scale times the edge-node coupling f_r C both ways and the
// nodal stiffness S of the free points (M, C and S the conductor's), the
// fixed edges' columns of K times -lift times their known values (null: none)
// to the right-hand side, diagonal on the points of the mask; weights (or
// null) the element's tensor weights.
template <class Value>
void add_conductor_entries(int kind, int n, const int* number, const double* corner,
                           const double* weights, const double* known, Value k_scale, Value m_scale,
                           double lift, int mask, double diagonal,
                           fem_BasicTripletSink<Value>& sink)
{
    const int e = kEdges[kind];
    const int* node = number + e;
    const double* factor = corner + 12;
    ConductorBlocks b;
    const bool conducting =
        conductor_element(kind, n, corner, factor + (known ? 2 : 1) * e, weights, b);
    const int order = sink.order();
    for (int r = 0; r < e; ++r) {
        if (number[r] < 0)
            continue;
        const int row = checked_unknown(number[r], order);
        for (int c = 0; c < e; ++c) {
            const double a = factor[r] * factor[c];
            if (number[c] >= 0)
                sink.add(row, checked_unknown(number[c], order),
                         a * (k_scale * b.k[r][c] + m_scale * b.m[r][c]));
            else if (known && lift != 0.0)
                sink.add_rhs(row, Value(-lift * a * b.k[r][c] * known[c]));
        }
        for (int q = 0; q < n && conducting; ++q)
            if (node[q] >= 0)
                sink.add(row, checked_unknown(node[q], order), m_scale * (factor[r] * b.c[q][r]));
    }
    for (int q = 0; q < n && conducting; ++q) {
        if (node[q] < 0)
            continue;
        const int row = checked_unknown(node[q], order);
        for (int c = 0; c < e; ++c)
            if (number[c] >= 0)
                sink.add(row, number[c], m_scale * (factor[c] * b.c[q][c]));
        for (int p = 0; p < n; ++p)
            if (node[p] >= 0)
                sink.add(row, checked_unknown(node[p], order), m_scale * b.s[q][p]);
        if (mask & (1 << q))
            sink.add(row, row, Value(diagonal));
    }
}

constexpr std::size_t kEddyPassHeader = 2; // omega and the element count of indexed passes

// K + j omega M of each element, the fixed columns at 0; a pass of
// indexed blocks takes each element's permeability coefficient from the
// pass values in place of its packed one.
class SolidEddyKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        const bool indexed = pass.size() > 1;
        if (pass.empty() || !std::isfinite(pass[0]) ||
            (indexed && (!(pass[1] >= 0.0) ||
                         pass.size() != kEddyPassHeader + static_cast<std::size_t>(pass[1]))))
            bad_block(std::to_string(pass.size()) + " pass values of the eddy currents");
        const std::complex<double> j_omega(0.0, pass[0]);
        if (!indexed) {
            walk_conductor_elements(block, 0, 1,
                                    [&](int kind, int n, const int* number, const double* corner,
                                        const double* weights) {
                                        add_conductor_entries<std::complex<double>>(
                                            kind, n, number, corner, weights, nullptr, 1.0, j_omega,
                                            0.0, 0, 0.0, sink);
                                    });
            return;
        }
        const auto count = static_cast<long long>(pass[1]);
        long long e = block.ints.empty() ? 0 : block.ints.back();
        walk_conductor_elements(
            block, 0, 1,
            [&](int kind, int n, const int* number, const double* corner, const double* weights) {
                if (e < 0 || e >= count)
                    bad_block("element " + std::to_string(e) + " of " + std::to_string(count));
                // The element's reals with the pass's coefficient as its mu.
                const int edges = kEdges[kind];
                double reals[12 + kMaxEdges + 3];
                std::copy(corner, corner + 12 + edges + 3, reals);
                reals[12 + edges] = pass[kEddyPassHeader + static_cast<std::size_t>(e++)];
                if (!std::isfinite(reals[12 + edges]))
                    bad_block("permeability coefficient " + std::to_string(reals[12 + edges]));
                add_conductor_entries<std::complex<double>>(
                    kind, n, number, reals, weights, nullptr, 1.0, j_omega, 0.0, 0, 0.0, sink);
            },
            true);
    }
};

const SolidEddyKernel eddy_kernel;

constexpr std::size_t kStepPassValues = 4; // alpha, beta, gamma, delta

// alpha K + beta M of each element, the fixed edges' columns of K times
// gamma to the right-hand side (M's load nothing), delta on the masked
// points' diagonals. The Newton steps' pass values (read_step_newton_pass)
// take the Newton layout's blocks instead.
class SolidStepKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        if (pass.size() >= kStepNewtonHeader) {
            newton_steps(block, read_step_newton_pass(pass, sink.order()), sink);
            return;
        }
        if (pass.size() != kStepPassValues ||
            !std::all_of(pass.begin(), pass.end(), [](double v) { return std::isfinite(v); }))
            bad_block(std::to_string(pass.size()) + " pass values of the transient steps");
        walk_conductor_elements(
            block, 1, 2,
            [&](int kind, int n, const int* number, const double* corner, const double* weights) {
                const int e = kEdges[kind];
                add_conductor_entries<double>(kind, n, number, corner, weights, corner + 12 + e,
                                              pass[0], pass[1], pass[2], number[e + n], pass[3],
                                              sink);
            },
            false, false,
            [&](const int* number, int row, const double* entries) {
                add_step_winding(number, row, entries, pass[0], pass[1], sink);
            });
    }

private:
    // The Newton layout: ints n, e edge and n point unknowns, the mask and
    // e edge ids, the block closed by its first element's index; reals the
    // corners, the edges' factors and local signs, mu (the pass's in its
    // place), sigma and the edge-mass flag. alpha times the tangent (f_r
    // K_rc f_c at the pass's coefficient and a tetrahedron's f_r (c2 / V)
    // r_r r_c f_c, r = K a) plus beta M, delta on the masked diagonals; on
    // the right-hand side, unscaled, the fixed edges' columns of K at the
    // pass's edge values and in a Newton pass -f_r r_r, and -beta M x when
    // the pass holds x. Every pass emits the same entries.
    static void newton_steps(const fem_ElementBlock& block, const StepNewtonPass& p,
                             fem_TripletSink& sink)
    {
        const bool tangent = p.alpha != 0.0;
        long long global = block.ints.empty() ? 0 : block.ints.back();
        walk_conductor_elements(
            block, 1, 2,
            [&](int kind, int n, const int* number, const double* corner, const double* weights) {
                if (tangent && (global < 0 || global >= p.n_elements))
                    bad_block("element " + std::to_string(global) + " of " +
                              std::to_string(p.n_elements));
                newton_element(kind, n, number, corner, weights, p, global++, sink);
            },
            true, true,
            [&](const int* number, int row, const double* entries) {
                add_newton_step_winding(number, row, entries, p, sink);
            });
    }

    static void newton_element(int kind, int n, const int* number, const double* corner,
                               const double* weights, const StepNewtonPass& p, long long global,
                               fem_TripletSink& sink)
    {
        const int e = kEdges[kind];
        const int* node = number + e;
        const int mask = number[e + n];
        const int* id = node + n + 1;
        const double* factor = corner + 12;
        const double* sign = factor + e;
        const bool tangent = p.alpha != 0.0;
        const double mu = tangent ? p.coefficient[global] : 1.0;
        const double c2 = tangent && p.newton ? p.c2[global] : 0.0;
        if (!std::isfinite(mu) || !std::isfinite(c2) || (kind != 0 && c2 != 0.0))
            bad_block("element " + std::to_string(global) + ": coefficients " + std::to_string(mu) +
                      " and " + std::to_string(c2));
        const double* packed = sign + e; // mu, sigma and the edge-mass flag
        const double coefficients[3] = {mu, packed[1], packed[2]};
        ConductorBlocks b;
        const bool conducting = conductor_element(kind, n, corner, coefficients, weights, b);
        double v[kMaxEdges] = {}, r[kMaxEdges] = {};
        for (int k = 0; k < e && tangent; ++k) {
            if (id[k] < 0 || id[k] >= p.n_values)
                bad_block("edge " + std::to_string(id[k]) + " of " + std::to_string(p.n_values));
            v[k] = p.values[id[k]];
        }
        for (int i = 0; i < e && p.newton; ++i)
            for (int j = 0; j < e; ++j)
                r[i] += b.k[i][j] * sign[j] * v[j];
        const double w = c2 != 0.0 ? c2 / (std::fabs(element_map(corner, kind).det) / 6.0) : 0.0;
        const int order = sink.order();
        const auto x = [&p](int column) { return p.n_x ? p.x[column] : 0.0; };
        for (int i = 0; i < e; ++i) {
            if (number[i] < 0)
                continue;
            const int row = checked_unknown(number[i], order);
            double mx = 0.0;
            for (int j = 0; j < e; ++j) {
                const double f = factor[i] * factor[j];
                if (number[j] >= 0) {
                    const int column = checked_unknown(number[j], order);
                    sink.add(row, column,
                             f * (p.alpha * (b.k[i][j] + w * r[i] * r[j]) + p.beta * b.m[i][j]));
                    mx += f * b.m[i][j] * x(column);
                } else if (tangent) {
                    sink.add_rhs(row, -f * b.k[i][j] * v[j]);
                }
            }
            for (int q = 0; q < n && conducting; ++q)
                if (node[q] >= 0) {
                    const int column = checked_unknown(node[q], order);
                    sink.add(row, column, p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(column);
                }
            if (p.newton)
                sink.add_rhs(row, -factor[i] * r[i]);
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
        for (int q = 0; q < n && conducting; ++q) {
            if (node[q] < 0)
                continue;
            const int row = checked_unknown(node[q], order);
            double mx = 0.0;
            for (int i = 0; i < e; ++i)
                if (number[i] >= 0) {
                    sink.add(row, number[i], p.beta * factor[i] * b.c[q][i]);
                    mx += factor[i] * b.c[q][i] * x(number[i]);
                }
            for (int t = 0; t < n; ++t)
                if (node[t] >= 0) {
                    const int column = checked_unknown(node[t], order);
                    sink.add(row, column, p.beta * b.s[q][t]);
                    mx += b.s[q][t] * x(column);
                }
            if (mask & (1 << q))
                sink.add(row, row, p.delta);
            if (p.n_x)
                sink.add_rhs(row, -p.beta * mx);
        }
    }
};

const SolidStepKernel step_kernel;

const bool registered =
    (fem_DistributedSystem::register_kernel(kSolidNodalKernel, &kernel),
     fem_DistributedSystem::register_kernel(kSolidVectorKernel, &vector_kernel),
     fem_ComplexDistributedSystem::register_kernel(kSolidEddyKernel, &eddy_kernel),
     fem_DistributedSystem::register_kernel(kSolidStepKernel, &step_kernel), true);
// The scalar potential's passes (kSolidScalarPassKernel).
const bool scalar_passes_registered =
    (fem_DistributedSystem::register_kernel(kSolidScalarPassKernel, &scalar_pass_kernel), true);

} // namespace

const fem_BlockKernel& solid_nodal_kernel()
{
    return kernel;
}

bool nodal_solid(const fem3d_Element* el)
{
    const fem3d_Domain* d = el->domain;
    return ((el->kind == 1 && el->n_vertices == 6) || (el->kind == 2 && el->n_vertices == 8)) &&
           d && d->n_mid_edge_dof == 0 && d->n_facet_dof == 0;
}

namespace {

// The element's local index of point p (-1: none).
int local_corner(const fem3d_Element* el, const fem3d_Point* p)
{
    for (int k = 0; k < el->n_vertices; ++k)
        if (el->vertices[k] == p)
            return k;
    return -1;
}

// The convection and the radiation the nodal assembly forms on a facet of
// a heat problem (it forms the impedance in every problem).
const fem3d_Mixed* convection_of(const fem3d_Panel* panel, bool heat)
{
    return panel && heat ? panel->mixed : nullptr;
}

const fem3d_Radiation* radiation_of(const fem3d_Panel* panel, bool heat)
{
    return panel && heat ? panel->radiation : nullptr;
}

} // namespace

bool solid_facets_formed(const fem3d_Element* el, bool heat)
{
    for (int f = 0; f < el->n_facets; ++f) {
        const fem3d_Facet* facet = el->facets ? el->facets[f] : nullptr;
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        if (!panel)
            continue;
        if (!convection_of(panel, heat) && !radiation_of(panel, heat) && !panel->impedance)
            continue;
        const FacetCycle cycle = facet_cycle(*facet);
        for (int a = 0; a < cycle.n; ++a) {
            const fem3d_Point* p = facet->points[cycle.point[a]];
            if (local_corner(el, p) < 0 || p->master)
                return false;
        }
    }
    return true;
}

void pack_solid(const fem3d_Element* el, const double* values, double coefficient, double density,
                double capacity, fem_ElementBlock& b, double scale, bool heat,
                const double* diagonal, const std::vector<int>* radiating_place, bool full)
{
    const int n = el->n_vertices;
    b.ints.push_back(n);
    b.ints.push_back(diagonal ? (full ? 2 : 1) : 0);
    for (int k = 0; k < n; ++k)
        b.ints.push_back(el->vertices[k]->dof_no[0]);
    pack_corners(el, b.reals);
    for (int k = 0; k < n; ++k)
        b.reals.push_back(el->vertices[k]->master ? el->vertices[k]->master->sign() : 1.0);
    for (int k = 0; k < n; ++k)
        b.reals.push_back(values ? values[el->vertices[k]->id] : 0.0);
    b.reals.insert(b.reals.end(), {coefficient, density, capacity});
    if (diagonal)
        b.reals.insert(b.reals.end(), diagonal, diagonal + (full ? 9 : 3));
    const std::size_t count_at = b.ints.size();
    b.ints.push_back(0);
    for (int f = 0; f < el->n_facets; ++f) {
        fem3d_Facet* facet = el->facets ? el->facets[f] : nullptr;
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        const fem3d_Mixed* mixed = convection_of(panel, heat);
        const fem3d_Radiation* radiation = radiating_place ? radiation_of(panel, heat) : nullptr;
        const fem3d_Impedance* impedance = panel ? panel->impedance : nullptr;
        if (!mixed && !radiation && !impedance)
            continue;
        ++b.ints[count_at];
        const FacetCycle cycle = facet_cycle(*facet);
        b.ints.push_back(cycle.n);
        for (int a = 0; a < 4; ++a)
            b.ints.push_back(a < cycle.n ? local_corner(el, facet->points[cycle.point[a]]) : -1);
        for (int a = 0; a < 4; ++a) {
            const int row =
                radiation && a < cycle.n ? facet->points[cycle.point[a]]->dof_no[0] : -1;
            b.ints.push_back(row >= 0 && static_cast<std::size_t>(row) < radiating_place->size()
                                 ? (*radiating_place)[row]
                                 : -1);
        }
        const double area = facet->area();
        const double L2 = scale * scale;
        b.reals.push_back(mixed ? L2 * mixed->neumann_coefficient * area : 0.0);
        b.reals.push_back(mixed ? mixed->dirichlet_coefficient : 0.0);
        b.reals.push_back(impedance ? area / impedance->value : 0.0);
        b.reals.push_back(radiation ? L2 * radiation->neumann_coefficient * area / cycle.n : 0.0);
    }
}

namespace {

// An isotropic material without edge or facet unknowns whose coefficient
// at the element, as the element matrix takes it (an expression in T at
// the element's temperature), is finite and, but for a conductivity, not 0.
bool isotropic_coefficient(const fem3d_Element* el, short code)
{
    const fem3d_Domain* d = el->domain;
    if (!d || !d->material || d->material->is_anisotropic() || d->n_mid_edge_dof != 0 ||
        d->n_facet_dof != 0)
        return false;
    const double value = code == kConductivityCode ? fem3d_elementary_matrix::conductivity(el)
                                                   : fem3d_elementary_matrix::permeability(el);
    return std::isfinite(value) && (code == kConductivityCode || value != 0.0);
}

} // namespace

bool solid_tensor(const fem3d_Element* el)
{
    return tensor_material(el) && !el->domain->material->is_expr() && !el->domain->is_nonlinear();
}

namespace {

// solid_vector_element's conditions; with winding a tetrahedron's circuit
// row allowed, with magnet a tetrahedron's magnet.
bool vector_conditions(const fem3d_Element* el, bool winding, bool magnet)
{
    static constexpr int kCorners[3] = {4, 6, 8};
    if (el->kind < 0 || el->kind > 2 || el->n_vertices != kCorners[el->kind] ||
        el->n_edges != kEdges[el->kind] || el->bem_adjacent != 0 ||
        !(isotropic_coefficient(el, kPermeabilityCode) || solid_tensor(el)) ||
        (el->domain->marker >= 0 && !(winding && el->kind == 0)))
        return false;
    for (int k = 0; k < el->n_edges; ++k)
        if (el->edges[k]->links && el->edges[k]->links->n > 0)
            return false;
    for (int k = 0; k < el->n_facets; ++k)
        if (el->facets && el->facets[k] && el->facets[k]->links && el->facets[k]->links->n > 0)
            return false;
    for (const fem_Source* s : el->domain->sources)
        if (s && s->type() != kCurrentDriveSource && s->type() != kVoltageDriveSource &&
            s->type() != kFieldIntensitySource && s->type() != kFluxDensitySource &&
            (s->type() != kCurrentDensitySource || !el->domain->is_conductor()) &&
            (s->type() != kPermanentMagnetSource || !magnet || el->kind != 0))
            return false;
    return true;
}

// solid_eddy_element's conditions; with windings a tetrahedron's circuit
// row and "Voltage" sources allowed, with magnets a tetrahedron's magnet.
bool solid_conditions(const fem3d_Element* el, bool saturable, bool windings, bool magnets)
{
    if (!vector_conditions(el, windings, magnets))
        return false;
    const fem3d_Domain* d = el->domain;
    if ((d->is_nonlinear() && (!saturable || el->kind != 0)) ||
        (d->is_conductor() && !isotropic_coefficient(el, kConductivityCode) && !solid_tensor(el)))
        return false;
    // The kernels load a current density in phase 0.
    for (const fem_Source* s : d->sources)
        if (s && s->type() != kCurrentDriveSource && s->type() != kFieldIntensitySource &&
            s->type() != kFluxDensitySource &&
            (s->type() != kCurrentDensitySource || !d->is_conductor() || source_phase(*s) != 0.0) &&
            (s->type() != kVoltageDriveSource || !windings) &&
            (s->type() != kPermanentMagnetSource || !magnets || el->kind != 0))
            return false;
    return true;
}

} // namespace

bool solid_vector_element(const fem3d_Element* el, bool magnets)
{
    return vector_conditions(el, false, magnets);
}

namespace {

// The head of a solid's vector block: its corner count (negated for an
// anisotropic element), its edges' unknowns (and, for the Newton layout,
// their ids), its corners and its edges' matching times local signs.
void pack_solid_edges(const fem3d_Element* el, bool edge_ids, fem_ElementBlock& b)
{
    b.ints.push_back(solid_tensor(el) ? -el->n_vertices : el->n_vertices);
    for (int k = 0; k < el->n_edges; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    if (edge_ids)
        for (int k = 0; k < el->n_edges; ++k)
            b.ints.push_back(el->edges[k]->id);
    pack_corners(el, b.reals);
    for (int k = 0; k < el->n_edges; ++k) {
        const fem3d_Edge* e = el->edges[k];
        const double matching = e->master ? e->master->sign() : static_cast<double>(e->sign);
        b.reals.push_back(matching * local_edge_sign(*el, k));
    }
}

} // namespace

void pack_solid_vector(const fem3d_Element* el, const double* values, double scale,
                       fem_ElementBlock& b)
{
    pack_solid_edges(el, false, b);
    for (int k = 0; k < el->n_edges; ++k)
        b.reals.push_back(values ? values[el->edges[k]->id] : 0.0);
    // An anisotropic element's coefficient is the length scale, its
    // weights carry the permeability.
    const bool tensor = solid_tensor(el);
    b.reals.push_back(tensor ? scale : fem3d_elementary_matrix::permeability(el) * scale);
    if (tensor)
        pack_reluctivity_weights(el, b.reals);
}

void pack_solid_newton(const fem3d_Element* el, fem_ElementBlock& b)
{
    pack_solid_edges(el, true, b);
    for (int k = 0; k < el->n_edges; ++k)
        b.reals.push_back(local_edge_sign(*el, k));
    if (solid_tensor(el))
        pack_reluctivity_weights(el, b.reals);
}

bool solid_eddy_element(const fem3d_Element* el, bool saturable, bool magnets)
{
    return solid_conditions(el, saturable, false, magnets);
}

bool solid_step_element(const fem3d_Element* el, bool saturable, bool windings)
{
    return solid_conditions(el, saturable, windings, true);
}

namespace {

// A conductor kernel's element head: its corner count (negated for an
// anisotropic element), edge and conductor point unknowns (ints), corners
// and edge factors (reals).
void pack_conductor_head(const fem3d_Element* el, fem_ElementBlock& b)
{
    const bool conducting = el->domain->is_conductor();
    const bool full = solid_tensor(el) && full_tensor_element(el, kConductivityCode);
    b.ints.push_back(full               ? -(el->n_vertices + kFullSigmaHead)
                     : solid_tensor(el) ? -el->n_vertices
                                        : el->n_vertices);
    for (int k = 0; k < el->n_edges; ++k)
        b.ints.push_back(el->edges[k]->dof_no);
    for (int q = 0; q < el->n_vertices; ++q)
        b.ints.push_back(conducting ? el->vertices[q]->dof_no[0] : -1);
    pack_corners(el, b.reals);
    for (int k = 0; k < el->n_edges; ++k) {
        const fem3d_Edge* e = el->edges[k];
        const double matching = e->master ? e->master->sign() : static_cast<double>(e->sign);
        b.reals.push_back(matching * local_edge_sign(*el, k));
    }
}

// Its closing coefficients: mu, sigma (0 outside a conductor) and the
// edge-mass flag of an eddy-current conductor, then an anisotropic
// element's tensor weights (its coefficients the length scale, as the
// element matrix takes them).
void pack_conductor_coefficients(const fem3d_Element* el, double mu, double sigma,
                                 fem_ElementBlock& b)
{
    const fem3d_Domain* d = el->domain;
    const bool conducting = d->is_conductor();
    b.reals.insert(b.reals.end(),
                   {mu, conducting ? sigma : 0.0, conducting && d->is_eddycurrent() ? 1.0 : 0.0});
    if (!solid_tensor(el))
        return;
    if (!full_tensor_element(el, kConductivityCode)) {
        pack_tensor_weights(el, 0.0, b.reals);
        return;
    }
    pack_reluctivity_weights(el, b.reals);
    pack_tensor(el, kConductivityCode, true, 0.0, b.reals);
}

} // namespace

namespace {

// A wound tetrahedron's mark on its head (at head), its circuit row and
// its entries.
void pack_winding_of(const fem3d_Element* el, const double* winding, std::size_t head,
                     fem_ElementBlock& b)
{
    if (!winding)
        return;
    b.ints[head] += b.ints[head] < 0 ? -kWindingHead : kWindingHead;
    b.ints.push_back(el->domain->marker);
    b.reals.insert(b.reals.end(), winding, winding + kWindingEntries);
}

} // namespace

void pack_solid_step(const fem3d_Element* el, const double* values, double mu, double sigma,
                     int mask, fem_ElementBlock& b, const double* winding)
{
    const std::size_t head = b.ints.size();
    pack_conductor_head(el, b);
    b.ints.push_back(mask);
    for (int k = 0; k < el->n_edges; ++k)
        b.reals.push_back(values ? values[el->edges[k]->id] : 0.0);
    pack_conductor_coefficients(el, mu, sigma, b);
    pack_winding_of(el, winding, head, b);
}

void pack_solid_newton_step(const fem3d_Element* el, double mu, double sigma, int mask,
                            fem_ElementBlock& b, const double* winding)
{
    const std::size_t head = b.ints.size();
    pack_conductor_head(el, b);
    b.ints.push_back(mask);
    for (int k = 0; k < el->n_edges; ++k)
        b.ints.push_back(el->edges[k]->id);
    for (int k = 0; k < el->n_edges; ++k)
        b.reals.push_back(local_edge_sign(*el, k));
    pack_conductor_coefficients(el, mu, sigma, b);
    pack_winding_of(el, winding, head, b);
}

void pack_solid_eddy(const fem3d_Element* el, double scale, fem_ElementBlock& b, bool steps)
{
    pack_conductor_head(el, b);
    if (steps) {
        b.ints.push_back(0);
        b.reals.insert(b.reals.end(), static_cast<std::size_t>(el->n_edges), 0.0);
    }
    if (solid_tensor(el)) {
        pack_conductor_coefficients(el, scale, scale, b);
        return;
    }
    const double sigma =
        el->domain->is_conductor() ? fem3d_elementary_matrix::conductivity(el) : 0.0;
    pack_conductor_coefficients(el, fem3d_elementary_matrix::permeability(el) * scale,
                                sigma * scale, b);
}

} // namespace voluna::detail
