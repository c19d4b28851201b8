// The distributed h-oriented eddy currents: rank 0's checks and packing,
// and the complex kernel every rank runs, with its real counterparts for
// the transient steps (one element walk, templated over the entries' type,
// the two value sets' factors and, for B-H domains, every element's
// permeability from the pass values). Elements are first-order
// tetrahedra, prisms and hexahedra, a block may mix them. A block holds
// per element the ints: its corner count n (4, 6 or 8; its e = 6, 9 or 12
// edges follow), n point unknowns, e edge unknowns, the e edges' link
// counts, 1 for an anisotropic element (else 0) and then the link rows
// (edge by edge; -1 for a link without an unknown), and the reals: the
// four corners that span its map, the e edges' local signs, their fixed
// values, their impressed field, the n points' fixed values, the
// permeability coefficient (mu times the length scale), the conductivity
// coefficient (sigma times the length scale, 0 outside the eddy-current
// domains), the link coefficients (as the link rows) and, for an
// anisotropic element, its weights: the permeability tensor's diagonal and
// the resistivity weights 1 / sigma_ij row by row (0 where sigma_ij is 0),
// its coefficients then the length scale, as the element matrix's metrics
// take them. The block closes with its first element's index; the one that
// holds element 0 carries the held rows' unit diagonals. An edge stands for its links as
// in the assembly: its rows repeat at each link's row times the
// coefficient, its columns at each link's unknown (known value 0).
#include "formulations/distributed/distributed_h_oriented.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_elementary_matrix.h"
#include "fem_CircuitList.h"
#include "fem_DistributedSystem.h"
#include "fem_Jacobian3.h"
#include "fem_Material.h"

#include "assembly/detail/link_rows.h"
#include "assembly/detail/solid_nodal.h"
#include "assembly/detail/tetra_stiffness.h"
#include "formulations/distributed/distributed_blocks.h"
#include "formulations/solve/linear_solve.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kHOrientedTables = 3; // the integration kind of the h-oriented assembly
constexpr int kSolidTables = 2;     // a prism's or hexahedron's tables: every block
constexpr int kEddyCurrent = 3;
constexpr int kTransientSteps = 4; // the h-oriented steps of the transient magnetics
// The material codes of the element matrix: conductivity, permeability.
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kMaxPoints = 8;
constexpr int kMaxEdges = 12;
constexpr std::size_t kTensorWeights =
    3 + 9;                                 // the permeability's diagonal, the resistivity weights
constexpr std::size_t kPassHeader = 2;     // omega, elements; then the held rows, ascending
constexpr std::size_t kStepPassHeader = 3; // alpha, beta, elements; then the held rows

// An element's ints before its link rows and its reals before its link
// coefficients, of n points and e edges.
std::size_t fixed_ints(int n, int e)
{
    return 1 + static_cast<std::size_t>(n + 2 * e + 1);
}
std::size_t fixed_reals(int n, int e)
{
    return 12 + static_cast<std::size_t>(3 * e + n + 2);
}

using Complex = std::complex<double>;

// One packed element, read in place.
struct Element {
    int kind;             // 0 tetrahedron, 1 prism, 2 hexahedron
    int n;                // points
    int e;                // edges
    const int* point;     // n unknowns, < 0 fixed
    const int* edge;      // e unknowns, < 0 fixed
    const int* links;     // e counts
    const int* link_row;  // by edge, from link_at
    const double* corner; // 12: the map's
    const double* sign;   // e
    const double* edge_known;
    const double* source;
    const double* point_known;
    double permeability;
    double conductivity;
    const double* link_coefficient;     // as link_row
    const double* weights;              // kTensorWeights, or null: isotropic
    std::size_t link_at[kMaxEdges + 1]; // edge k's links: link_at[k] .. link_at[k + 1]
};

// The element at ints[i], reals[r] within the block's ends; i and r
// advance past it.
Element read_element(const std::vector<int>& ints, std::size_t end,
                     const std::vector<double>& reals, std::size_t& i, std::size_t& r)
{
    const int corners = i < end ? ints[i] : -1;
    Element t;
    t.kind = corners == 4 ? 0 : corners == 6 ? 1 : corners == 8 ? 2 : -1;
    if (t.kind < 0)
        bad_block("an element of " + std::to_string(corners) + " corners");
    t.n = corners;
    t.e = t.kind == 0 ? 6 : t.kind == 1 ? 9 : 12;
    const std::size_t n_ints = fixed_ints(t.n, t.e), n_reals = fixed_reals(t.n, t.e);
    if (end - i < n_ints || reals.size() - r < n_reals)
        bad_block(std::to_string(ints.size()) + " ints and " + std::to_string(reals.size()) +
                  " reals do not fit whole elements");
    t.point = &ints[i + 1];
    t.edge = t.point + t.n;
    t.links = t.edge + t.e;
    t.link_at[0] = 0;
    for (int k = 0; k < t.e; ++k) {
        if (t.links[k] < 0 || static_cast<std::size_t>(t.links[k]) > end - i - n_ints)
            bad_block("an edge of " + std::to_string(t.links[k]) + " links");
        t.link_at[k + 1] = t.link_at[k] + static_cast<std::size_t>(t.links[k]);
    }
    const int tensor = t.links[t.e];
    if (tensor != 0 && tensor != 1)
        bad_block("a tensor mark " + std::to_string(tensor));
    const std::size_t n_links = t.link_at[t.e];
    const std::size_t n_weights = tensor ? kTensorWeights : 0;
    if (end - i - n_ints < n_links || reals.size() - r - n_reals < n_links + n_weights)
        bad_block(std::to_string(n_links) + " links and " + std::to_string(n_weights) +
                  " tensor weights that do not fit the block");
    t.link_row = t.links + t.e + 1;
    t.corner = &reals[r];
    t.sign = t.corner + 12;
    t.edge_known = t.sign + t.e;
    t.source = t.edge_known + t.e;
    t.point_known = t.source + t.e;
    t.permeability = t.point_known[t.n];
    t.conductivity = t.point_known[t.n + 1];
    t.link_coefficient = t.point_known + t.n + 2;
    t.weights = tensor ? t.link_coefficient + n_links : nullptr;
    for (std::size_t k = 0; k < n_reals + n_links + n_weights; ++k)
        if (!std::isfinite(t.corner[k]))
            bad_block("a packed value that is not finite");
    if (!(t.permeability > 0.0) || t.conductivity < 0.0)
        bad_block("coefficients " + std::to_string(t.permeability) + " and " +
                  std::to_string(t.conductivity));
    i += n_ints + n_links;
    r += n_reals + n_links + n_weights;
    return t;
}

// The element matrices of the assembly: the edge mass m, point-edge
// coupling c and point stiffness s of the permeability and, in an
// eddy-current domain, the curl-curl k of the resistivity.
struct HOrientedBlocks {
    double m[kMaxEdges][kMaxEdges];
    double c[kMaxPoints][kMaxEdges];
    double s[kMaxPoints][kMaxPoints];
    double k[kMaxEdges][kMaxEdges];
};

// The reference tables of the assembly: a tetrahedron's and, with every
// block filled, a prism's and a hexahedron's.
struct HOrientedTables {
    fem3d_Basis tetra;
    fem3d_Prism_Basis prism;
    fem3d_Hexa_Basis hexa;
    HOrientedTables()
    {
        tetra.set_integration(kHOrientedTables);
        prism.set_integration(kSolidTables);
        hexa.set_integration(kSolidTables);
    }
};

// A prism's or hexahedron's blocks from its tables over the metrics, as
// the element matrix forms them: f times B : H for the mass, coupling and
// point stiffness, g times B : G for the curl-curl (g 0: none).
template <class Table>
void solid_blocks(const Element& t, const Table& table, double f, double g,
                  const fem_Jacobian3& jacobian, HOrientedBlocks& b)
{
    solid_mass_coupling_stiffness(table, t.n, t.e, f, jacobian.ji_jit, true, b.m, b.c, b.s);
    for (int i = 0; i < t.e && g != 0.0; ++i)
        for (int j = 0; j < t.e; ++j)
            b.k[i][j] = solid_stiffness_entry(g, table.curl_curl[i][j], jacobian.jt_j);
}

void h_oriented_blocks(const Element& t, const HOrientedTables& tables, HOrientedBlocks& b)
{
    fem_Jacobian3 jacobian = element_map(t.corner, t.kind);
    const double det = std::fabs(jacobian.det);
    if (t.weights) {
        jacobian.inv_product_inv(t.weights[0], t.weights[1], t.weights[2]);
        double r[3][3];
        for (int k = 0; k < 9; ++k)
            r[k / 3][k % 3] = t.weights[3 + k];
        double* rows[3] = {r[0], r[1], r[2]};
        jacobian.j_product_j(rows);
    }
    const double f = t.permeability * det;
    const double g = t.conductivity == 0.0 ? 0.0 : 1.0 / (det * t.conductivity);
    if (t.kind == 1)
        return solid_blocks(t, tables.prism, f, g, jacobian, b);
    if (t.kind == 2)
        return solid_blocks(t, tables.hexa, f, g, jacobian, b);
    double m[6][6], c[4][6], s[4][4];
    mass_coupling_stiffness(f, jacobian.ji_jit, tables.tetra, true, m, c, s);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            b.m[i][j] = m[i][j];
            if (g != 0.0)
                b.k[i][j] = n1_tetra_stiffness_entry(g, jacobian.jt_j, i, j);
        }
    for (int q = 0; q < 4; ++q) {
        for (int j = 0; j < 6; ++j)
            b.c[q][j] = c[q][j];
        for (int p = 0; p < 4; ++p)
            b.s[q][p] = s[q][p];
    }
}

// One value set's stores into the sink, as Fem_Matrix::mat_store makes
// them: a fixed column (< 0) moves value times known to the right-hand
// side. A held row or column takes 0 in place of its entries and its row
// no right-hand side, so that passes with and without held rows share one
// pattern (and one analysis). scale: the set's factor (1 and j omega in
// the harmonic solve, alpha and beta in the steps).
template <class Value> class Stores {
public:
    Stores(fem_BasicTripletSink<Value>& sink, const double* held, std::size_t n_held, Value scale)
        : sink_(sink), held_(held), n_held_(n_held), scale_(scale), n_(sink.order())
    {
    }
    void store(int row, int column, double value, double known) const
    {
        const bool free = free_row(row);
        if (column < 0) {
            if (free)
                sink_.add_rhs(row, -scale_ * (value * known));
        } else {
            sink_.add(row, column,
                      free && !held(checked_unknown(column, n_)) ? scale_ * value : Value{});
        }
    }
    void subtract(int row, double value) const
    {
        if (free_row(row))
            sink_.add_rhs(row, -scale_ * value);
    }

private:
    // Whether row (an unknown, checked) is not held.
    bool free_row(int row) const { return !held(checked_unknown(row, n_)); }
    bool held(int unknown) const
    {
        return std::binary_search(held_, held_ + n_held_, static_cast<double>(unknown));
    }

    fem_BasicTripletSink<Value>& sink_;
    const double* held_;
    std::size_t n_held_;
    Value scale_;
    int n_;
};

// Calls row(unknown, factor) for edge e's rows: its own unknown with its
// sign, then each link's with the sign times the link's coefficient.
template <class Row> void for_each_edge_row(const Element& t, int e, Row row)
{
    if (t.edge[e] >= 0)
        row(t.edge[e], t.sign[e]);
    for (std::size_t k = t.link_at[e]; k < t.link_at[e + 1]; ++k)
        if (t.link_row[k] >= 0)
            row(t.link_row[k], t.sign[e] * t.link_coefficient[k]);
}

// Row `row` of w (local row i) over the edge columns times row_factor:
// each edge's own column (its fixed value, or 0 with zero_known) and its
// links' (known 0).
template <class Set>
void store_edge_columns(const Set& set, const double* w, int row, double row_factor,
                        const Element& t, bool zero_known)
{
    for (int j = 0; j < t.e; ++j) {
        const double v = row_factor * w[j] * t.sign[j];
        set.store(row, t.edge[j], v, zero_known ? 0.0 : t.edge_known[j]);
        for (std::size_t k = t.link_at[j]; k < t.link_at[j + 1]; ++k)
            set.store(row, t.link_row[k], v * t.link_coefficient[k], 0.0);
    }
}

// sum over the edges of source x w in local orientation.
double source_product(const double* w, const Element& t)
{
    double sum = 0.0;
    for (int e = 0; e < t.e; ++e)
        sum += t.source[e] * t.sign[e] * w[e];
    return sum;
}

bool any_source(const Element& t)
{
    return std::any_of(t.source, t.source + t.e, [](double v) { return v != 0.0; });
}

// The permeability's terms (second value set): edge mass on the edge and
// link rows, the point-edge coupling on the point rows (a fixed point's
// value moved to the edge rows), the point stiffness; the impressed field's
// load through the mass and the coupling.
template <class Set>
void add_permeability(const Element& t, const HOrientedBlocks& b, const Set& set)
{
    const bool source = any_source(t);
    for (int i = 0; i < t.e; ++i)
        for_each_edge_row(t, i, [&](int row, double factor) {
            store_edge_columns(set, b.m[i], row, factor, t, false);
            if (source)
                set.subtract(row, factor * source_product(b.m[i], t));
        });
    for (int q = 0; q < t.n; ++q) {
        const int row = t.point[q];
        if (row < 0) {
            if (t.point_known[q] != 0.0)
                for (int e = 0; e < t.e; ++e)
                    for_each_edge_row(t, e, [&](int edge_row, double factor) {
                        set.subtract(edge_row, factor * b.c[q][e] * t.point_known[q]);
                    });
            continue;
        }
        store_edge_columns(set, b.c[q], row, 1.0, t, false);
        if (source)
            set.subtract(row, source_product(b.c[q], t));
        for (int p = 0; p < t.n; ++p)
            set.store(row, t.point[p], b.s[q][p], t.point_known[p]);
    }
}

// The resistivity's curl-curl (first value set) on the edge and link rows,
// whose edge columns take no fixed values; the impressed field's load.
template <class Set>
void add_resistivity(const Element& t, const HOrientedBlocks& b, const Set& set)
{
    const bool source = any_source(t);
    for (int i = 0; i < t.e; ++i)
        for_each_edge_row(t, i, [&](int row, double factor) {
            store_edge_columns(set, b.k[i], row, factor, t, true);
            if (source)
                set.subtract(row, factor * source_product(b.k[i], t));
        });
}

// Element `index`'s permeability coefficient among a pass's `elements`
// (finite and positive).
double pass_permeability(const double* permeability, long long index, double elements)
{
    if (index < 0 || index >= static_cast<long long>(elements))
        bad_block("element " + std::to_string(index) + " of the pass's " +
                  std::to_string(elements));
    const double mu = permeability[index];
    if (!(mu > 0.0) || !std::isfinite(mu))
        bad_block("permeability coefficient " + std::to_string(mu) + " of element " +
                  std::to_string(index));
    return mu;
}

// The block's elements: resistive times K plus permeable times the
// permeability's terms, of the pass's elements, each with its packed
// permeability or, given permeability (by element, `elements` of them),
// the pass's; the block holding element 0 adds the held rows' unit
// diagonals.
template <class Value>
void assemble_elements(const fem_ElementBlock& block, double elements,
                       const Stores<Value>& resistive, const Stores<Value>& permeable,
                       const double* held, std::size_t n_held, const HOrientedTables& tables,
                       fem_BasicTripletSink<Value>& sink, const double* permeability = nullptr)
{
    if (block.ints.empty())
        bad_block("an h-oriented block without its first element");
    const std::size_t end = block.ints.size() - 1;
    const int first = block.ints.back();
    std::size_t i = 0, r = 0;
    long long count = 0;
    HOrientedBlocks b;
    while (i < end) {
        Element t = read_element(block.ints, end, block.reals, i, r);
        if (permeability)
            t.permeability = pass_permeability(permeability, first + count, elements);
        h_oriented_blocks(t, tables, b);
        add_permeability(t, b, permeable);
        if (t.conductivity != 0.0)
            add_resistivity(t, b, resistive);
        ++count;
    }
    if (r != block.reals.size() || first < 0 || first + count > static_cast<long long>(elements))
        bad_block("elements " + std::to_string(first) + " + " + std::to_string(count) + " of " +
                  std::to_string(elements) + " with " + std::to_string(block.reals.size()) +
                  " reals");
    for (std::size_t k = 0; first == 0 && k < n_held; ++k) {
        const double row = held[k];
        if (!(row >= 0.0 && row < sink.order()) || row != std::floor(row))
            bad_block("held row " + std::to_string(row) + " of " + std::to_string(sink.order()));
        sink.add(static_cast<int>(row), static_cast<int>(row), Value(1.0));
    }
}

// Whether pass holds its header of `header` values (the first `finite`
// of them finite, the elements' count last and not negative), then
// `extra` values and then the held rows ascending.
bool sound_pass(const std::vector<double>& pass, std::size_t header, std::size_t finite,
                std::size_t extra = 0)
{
    if (pass.size() < header + extra || !(pass[header - 1] >= 0.0) ||
        !std::is_sorted(pass.begin() + static_cast<std::ptrdiff_t>(header + extra), pass.end()))
        return false;
    return std::all_of(pass.begin(), pass.begin() + finite,
                       [](double v) { return std::isfinite(v); });
}

// The pass values: [omega (rad/s), elements, held rows ascending].
class HOrientedKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        if (!sound_pass(pass, kPassHeader, 1))
            bad_block(std::to_string(pass.size()) + " pass values of the h-oriented eddy currents");
        const double* held = pass.data() + kPassHeader;
        const std::size_t n_held = pass.size() - kPassHeader;
        const Stores<Complex> resistive(sink, held, n_held, 1.0);
        const Stores<Complex> permeable(sink, held, n_held, Complex(0.0, pass[0]));
        assemble_elements(block, pass[1], resistive, permeable, held, n_held, tables_, sink);
    }

private:
    HOrientedTables tables_;
};

// The real counterpart for the steps: alpha K + beta (M + C + S), the
// fixed values' lifts alike. The pass values: [alpha, beta, elements,
// held rows ascending]; with secant permeabilities [alpha, beta, elements,
// every element's permeability coefficient (in place of the block's), held
// rows ascending].
class HOrientedStepKernel : public fem_BlockKernel {
public:
    explicit HOrientedStepKernel(bool secant) : secant_(secant) {}

    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const std::size_t n_mu = secant_ ? secant_count(pass) : 0;
        if (!sound_pass(pass, kStepPassHeader, 2, n_mu))
            bad_block(std::to_string(pass.size()) + " pass values of the h-oriented steps");
        const double* held = pass.data() + kStepPassHeader + n_mu;
        const std::size_t n_held = pass.size() - kStepPassHeader - n_mu;
        const Stores<double> resistive(sink, held, n_held, pass[0]);
        const Stores<double> permeable(sink, held, n_held, pass[1]);
        assemble_elements(block, pass[2], resistive, permeable, held, n_held, tables_, sink,
                          secant_ ? pass.data() + kStepPassHeader : nullptr);
    }

private:
    // The elements' count of a secant pass, whose coefficients it holds.
    static std::size_t secant_count(const std::vector<double>& pass)
    {
        const double elements = pass.size() >= kStepPassHeader ? pass[2] : -1.0;
        if (!(elements >= 0.0 && elements <= static_cast<double>(pass.size() - kStepPassHeader)) ||
            elements != std::floor(elements))
            bad_block(std::to_string(pass.size()) + " pass values of the h-oriented steps for " +
                      std::to_string(elements) + " elements");
        return static_cast<std::size_t>(elements);
    }

    bool secant_;
    HOrientedTables tables_;
};

const HOrientedKernel h_oriented_kernel;
const HOrientedStepKernel h_oriented_step_kernel(false);
const HOrientedStepKernel h_oriented_secant_kernel(true);
const bool registered =
    (fem_ComplexDistributedSystem::register_kernel(kHOrientedKernel, &h_oriented_kernel),
     fem_DistributedSystem::register_kernel(kHOrientedStepKernel, &h_oriented_step_kernel),
     fem_DistributedSystem::register_kernel(kHOrientedSecantKernel, &h_oriented_secant_kernel),
     true);

// A first-order tetrahedron, prism or hexahedron: its corners and edges.
bool first_order(const fem3d_Element* el)
{
    static constexpr int kCorners[3] = {4, 6, 8}, kEdges[3] = {6, 9, 12};
    return el->kind >= 0 && el->kind <= 2 && el->n_vertices == kCorners[el->kind] &&
           el->n_edges == kEdges[el->kind];
}

// The element's coefficient of the material code as the element matrix
// takes it (an expression in T at the element's temperature).
double element_coefficient(const fem3d_Element* el, short code)
{
    return code == kConductivity ? fem3d_elementary_matrix::conductivity(el)
                                 : fem3d_elementary_matrix::permeability(el);
}

// An isotropic material without edge or facet unknowns whose coefficient
// of the code at the element is above 0 and finite.
bool isotropic_coefficient(const fem3d_Element* el, short code)
{
    const fem3d_Domain* d = el->domain;
    if (!d || !d->material || d->material->is_anisotropic() || d->n_mid_edge_dof != 0 ||
        d->n_facet_dof != 0)
        return false;
    const double value = element_coefficient(el, code);
    return value > 0.0 && std::isfinite(value);
}

// An element the kernel serves: first order, an isotropic permeability
// (a number or an expression) or an anisotropic material's tensors (no
// expression) and, in an eddy-current domain, the same of the
// conductivity.
bool h_oriented_element(const fem3d_Element* el)
{
    if (!first_order(el) || el->bem_adjacent != 0)
        return false;
    const fem3d_Domain* d = el->domain;
    if (tensor_material(el))
        return !d->material->is_expr();
    return isotropic_coefficient(el, kPermeability) &&
           (!d->is_eddycurrent() || isotropic_coefficient(el, kConductivity));
}

} // namespace

const char* h_oriented_noun(const std::vector<fem3d_Element*>& elements)
{
    const bool solids = std::any_of(elements.begin(), elements.end(),
                                    [](const fem3d_Element* el) { return el->kind != 0; });
    return solids ? "elements" : "tetrahedra";
}

void pack_h_oriented(const fem3d_Element* el, const Fem3d_Mesh& mesh, bool impressed,
                     fem_ElementBlock& b)
{
    const fem3d_EdgeList& edges = *mesh.edges;
    const double* point_known = mesh.points->solution;
    const int n = el->n_vertices, n_edges = el->n_edges;
    b.ints.push_back(n);
    for (int q = 0; q < n; ++q) {
        const fem3d_Point* p = el->vertices[q];
        b.ints.push_back(p->dof_no ? p->dof_no[0] : -1);
    }
    for (int e = 0; e < n_edges; ++e)
        b.ints.push_back(el->edges[e]->dof_no);
    const auto links_of = [el](int e) {
        const fem3d_EdgeLink* h = el->edges[e]->links;
        return h && h->n > 0 ? h : nullptr;
    };
    for (int e = 0; e < n_edges; ++e)
        b.ints.push_back(links_of(e) ? links_of(e)->n : 0);
    const bool tensor = tensor_material(el);
    b.ints.push_back(tensor ? 1 : 0);
    for (int e = 0; e < n_edges; ++e)
        for (int k = 0; links_of(e) && k < links_of(e)->n; ++k)
            b.ints.push_back(link_row(links_of(e), k));
    pack_corners(el, b.reals);
    for (int e = 0; e < n_edges; ++e)
        b.reals.push_back(local_edge_sign(*el, e));
    const double* source = impressed ? edges.source : nullptr;
    for (const double* values : {static_cast<const double*>(edges.solution), source})
        for (int e = 0; e < n_edges; ++e)
            b.reals.push_back(values ? values[el->edges[e]->id] : 0.0);
    for (int q = 0; q < n; ++q)
        b.reals.push_back(point_known ? point_known[el->vertices[q]->id] : 0.0);
    const double scale = mesh.scaling_factor;
    const fem3d_Domain* d = el->domain;
    fem_Material* m = d->material;
    // A saturable element's permeability is its number (its tensor's
    // diagonal, saturable_tensors_isotropic), which rank 0's secants replace.
    const bool saturable = d->is_nonlinear();
    b.reals.push_back((tensor && !saturable ? 1.0 : element_coefficient(el, kPermeability)) *
                      scale);
    b.reals.push_back(d->is_eddycurrent()
                          ? (tensor ? 1.0 : element_coefficient(el, kConductivity)) * scale
                          : 0.0);
    for (int e = 0; e < n_edges; ++e)
        for (int k = 0; links_of(e) && k < links_of(e)->n; ++k)
            b.reals.push_back(links_of(e)->coeffs[k]);
    if (!tensor)
        return;
    for (int k = 0; k < 3; ++k)
        b.reals.push_back(saturable ? 1.0 : m->get_material(kPermeability, k));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double sigma = m->get_material(kConductivity, i, j);
            b.reals.push_back(sigma != 0.0 ? 1.0 / sigma : 0.0);
        }
}

bool distributes_h_oriented(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_DofList& dofs,
                            int problem_type)
{
    // The steps scale a coil's unit source field by its voltage in b(t), which rank 0 forms: the
    // reader's circuits of voltage-driven coils give the h-oriented numbering and assembly no row.
    const bool circuits =
        sys.voltage_sources || (mesh.circuit_list && mesh.circuit_list->count > 0);
    if (!direct_mumps(sys, mesh, problem_type) || sys.is_coupled ||
        (circuits && problem_type != kTransientSteps) || sys.bem_method != 0 ||
        dofs.num_circuit != 0 || !mesh.edges || !mesh.points)
        return false;
    return saturable_tensors_isotropic(mesh) && elements_distribute(mesh, dofs, h_oriented_element);
}

bool distributes_h_oriented_eddy_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh,
                                         const fem3d_DofList& dofs)
{
    return distributes_h_oriented(sys, mesh, dofs, kEddyCurrent);
}

int solve_h_oriented_eddy_current_distributed(Fem3d_Mesh* mesh, const fem3d_DofList& dofs,
                                              double omega, std::vector<int> held,
                                              std::complex<double>* z)
{
    const int n = dofs.num_dofs;
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    const std::vector<fem3d_Element*> elements = kept_shapes(mesh);
    std::vector<double> pass = {omega, static_cast<double>(elements.size())};
    pass.insert(pass.end(), held.begin(), held.end());
    const Packer pack = [mesh](fem3d_Element* el, fem_ElementBlock& b) {
        pack_h_oriented(el, *mesh, true, b);
    };
    // Rank 0's matrix is stored symmetric whatever the problem's setting.
    fem_ComplexDistributedSystem system(
        kHOrientedKernel, n, true, true,
        rank_blocks(elements, pack, true, h_oriented_noun(elements)));
    return checked_solution(system.solve_once(pass, nullptr, z), n, z);
}

} // namespace voluna::detail
