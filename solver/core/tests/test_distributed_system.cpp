// Element ownership (fem_ElementBlocks) and the systems every rank assembles
// for its own elements (fem_DistributedSystem). The "DistributedSystem"
// cases run in the one-process test run (rank 0 holds every block) and
// under mpirun -n 4 (one block per rank); either way their answers are
// compared with a dense elimination of the same system assembled whole on
// rank 0.
#include "fem_DistributedSystem.h"
#include "fem_ElementBlocks.h"
#include "fem_MpiTeam.h"
#include "fem_SolverOutput.h"
#include "phase_line_names.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- a P1 Picard problem on the unit square --------------------------------------------
// -div((1 + u^2) grad u) + u = 1 with natural boundaries, P1 triangles of
// an s x s grid, the reaction term lumped; the coefficient of a triangle
// is 1 + m^2 with m the mean of the pass values at its nodes.

struct Grid {
    int side;
    std::vector<int> nodes;     // 3 per triangle
    std::vector<double> coords; // 6 per triangle: x0 y0 x1 y1 x2 y2
    int n_nodes() const { return (side + 1) * (side + 1); }
    int n_triangles() const { return static_cast<int>(nodes.size() / 3); }

    explicit Grid(int s) : side(s)
    {
        const double h = 1.0 / s;
        const auto id = [s](int i, int j) { return i + j * (s + 1); };
        for (int j = 0; j < s; ++j)
            for (int i = 0; i < s; ++i) {
                const int lower[3] = {id(i, j), id(i + 1, j), id(i + 1, j + 1)};
                const int upper[3] = {id(i, j), id(i + 1, j + 1), id(i, j + 1)};
                for (const int* t : {lower, upper})
                    for (int k = 0; k < 3; ++k) {
                        nodes.push_back(t[k]);
                        coords.push_back((t[k] % (s + 1)) * h);
                        coords.push_back((t[k] / (s + 1)) * h);
                    }
            }
    }

    // Triangles first .. end - 1 packed as the kernel reads them.
    fem_ElementBlock block(int first, int end) const
    {
        fem_ElementBlock b;
        b.ints.assign(nodes.begin() + 3 * first, nodes.begin() + 3 * end);
        b.reals.assign(coords.begin() + 6 * first, coords.begin() + 6 * end);
        return b;
    }
};

// Element matrix and load of one triangle for coefficient k.
void element(const double* xy, double k, double ke[3][3], double fe[3])
{
    const double b[3] = {xy[3] - xy[5], xy[5] - xy[1], xy[1] - xy[3]};
    const double c[3] = {xy[4] - xy[2], xy[0] - xy[4], xy[2] - xy[0]};
    const double area = 0.5 * std::abs(b[0] * c[1] - b[1] * c[0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            ke[i][j] = k * (b[i] * b[j] + c[i] * c[j]) / (4.0 * area);
        ke[i][i] += area / 3.0;
        fe[i] = area / 3.0;
    }
}

double coefficient(const int* t, const std::vector<double>& pass)
{
    if (pass.empty())
        return 1.0;
    const double m = (pass[t[0]] + pass[t[1]] + pass[t[2]]) / 3.0;
    return 1.0 + m * m;
}

// One triangle's matrix and load for coefficient k into the sink.
void add_triangle(const int* t, const double* xy, double k, fem_TripletSink& sink)
{
    double ke[3][3], fe[3];
    element(xy, k, ke, fe);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            sink.add(t[i], t[j], ke[i][j]);
        sink.add_rhs(t[i], fe[i]);
    }
}

class PicardKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        const int n = sink.order();
        const int count = static_cast<int>(block.ints.size() / 3);
        for (int e = 0; e < count; ++e) {
            const int* t = &block.ints[3 * e];
            for (int i = 0; i < 3; ++i)
                if (t[i] < 0 || t[i] >= n)
                    throw std::runtime_error("node " + std::to_string(t[i]) + " of triangle " +
                                             std::to_string(e) + " lies outside the mesh");
            add_triangle(t, &block.reals[6 * e], coefficient(t, pass), sink);
        }
    }
};

constexpr int kPicardKernel = 9001;
const PicardKernel picard;
const bool registered = (fem_DistributedSystem::register_kernel(kPicardKernel, &picard), true);

// The node that a triangle's first node is tied to by a spring of
// stiffness w (a pattern entry outside the triangle's own); n nodes.
int tied_node(int node, int n)
{
    return (node + n / 2) % n;
}

// The Picard system of the empty pass, and for a pass {w} every triangle's
// first node tied to tied_node by a spring w: a pattern that grows and
// shrinks with the pass. {w, 1} adds one entry outside the system too.
class SpringKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_TripletSink& sink) const override
    {
        picard.assemble(block, {}, sink);
        const int n = sink.order();
        const int count = static_cast<int>(block.ints.size() / 3);
        for (int e = 0; e < count && !pass.empty(); ++e) {
            const int a = block.ints[3 * e], b = tied_node(a, n);
            if (a == b)
                continue;
            sink.add(a, a, pass[0]);
            sink.add(b, b, pass[0]);
            sink.add(a, b, -pass[0]);
            sink.add(b, a, -pass[0]);
        }
        if (pass.size() > 1 && count > 0)
            sink.add(0, n, 1.0);
    }
};

constexpr int kSpringKernel = 9003;
const SpringKernel springs;
const bool springs_registered =
    (fem_DistributedSystem::register_kernel(kSpringKernel, &springs), true);

// Elements that couple kClique consecutive unknowns of a chain with the
// matrix (kClique + 1) I - ones (eigenvalues 1 and kClique + 1: positive
// definite); ints hold each element's first unknown. Every row couples 13
// unknowns, a pattern as dense as a mesh of tetrahedra's, so its analysis
// takes the nested-dissection order that the ranks make as a tree.
constexpr int kClique = 7;
constexpr int kNoKernel = 9099; // registered by no one

void clique_entry(int i, int j, double& value)
{
    value = (i == j ? kClique + 1.0 : 0.0) - 1.0;
}

class CliqueKernel : public fem_BlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>&,
                  fem_TripletSink& sink) const override
    {
        for (const int first : block.ints)
            for (int i = 0; i < kClique; ++i)
                for (int j = 0; j < kClique; ++j) {
                    double v = 0.0;
                    clique_entry(i, j, v);
                    sink.add(first + i, first + j, v);
                }
    }
};

constexpr int kCliqueKernel = 9002;
const CliqueKernel clique;
const bool clique_registered =
    (fem_DistributedSystem::register_kernel(kCliqueKernel, &clique), true);

// The grid's system for pass assembled whole on rank 0: a dense (row-major) and b.
void assemble_whole(const Grid& g, const std::vector<double>& pass, std::vector<double>& a,
                    std::vector<double>& b)
{
    const int n = g.n_nodes();
    a.assign(static_cast<std::size_t>(n) * n, 0.0);
    b.assign(n, 0.0);
    for (int e = 0; e < g.n_triangles(); ++e) {
        const int* t = &g.nodes[3 * e];
        double ke[3][3], fe[3];
        element(&g.coords[6 * e], coefficient(t, pass), ke, fe);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[static_cast<std::size_t>(t[i]) * n + t[j]] += ke[i][j];
            b[t[i]] += fe[i];
        }
    }
}

// The same system assembled whole and solved by Gaussian elimination with
// partial pivoting: an answer that shares nothing with the distribution.
// Gaussian elimination with partial pivoting of the dense n x n system
// (a row-major, b the right-hand side), real or complex.
template <class T> std::vector<T> eliminate(std::vector<T> a, std::vector<T> b)
{
    const int n = static_cast<int>(b.size());
    const auto at = [&](int i, int j) -> T& { return a[static_cast<std::size_t>(i) * n + j]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(at(i, k)) > std::abs(at(p, k)))
                p = i;
        for (int j = 0; j < n; ++j)
            std::swap(at(k, j), at(p, j));
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            const T f = at(i, k) / at(k, k);
            for (int j = k; j < n; ++j)
                at(i, j) -= f * at(k, j);
            b[i] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        T sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= at(i, j) * b[j];
        b[i] = sum / at(i, i);
    }
    return b;
}

std::vector<double> dense_solve(const Grid& g, const std::vector<double>& pass)
{
    std::vector<double> a, b;
    assemble_whole(g, pass, a, b);
    return eliminate(std::move(a), std::move(b));
}

// SpringKernel's system with springs of stiffness w, solved whole.
std::vector<double> dense_spring_solve(const Grid& g, double w)
{
    std::vector<double> a, b;
    assemble_whole(g, {}, a, b);
    const int n = g.n_nodes();
    for (int e = 0; e < g.n_triangles(); ++e) {
        const int p = g.nodes[3 * e], q = tied_node(p, n);
        if (p == q)
            continue;
        a[static_cast<std::size_t>(p) * n + p] += w;
        a[static_cast<std::size_t>(q) * n + q] += w;
        a[static_cast<std::size_t>(p) * n + q] -= w;
        a[static_cast<std::size_t>(q) * n + p] -= w;
    }
    return eliminate(std::move(a), std::move(b));
}

// The largest difference over the largest entry of y.
template <class T> double relative_difference(const std::vector<T>& x, const std::vector<T>& y)
{
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        d = std::max(d, std::abs(x[i] - y[i]));
        s = std::max(s, std::abs(y[i]));
    }
    return d / s;
}

// The grid's triangles split by equal counts, one block per rank.
std::function<fem_ElementBlock(int)> blocks_of(const Grid& g)
{
    return [&g](int rank) {
        const fem_ElementBlocks blocks(g.n_triangles(), fem_MpiTeam::world_size());
        return g.block(blocks.first(rank), blocks.end(rank));
    };
}

// Rank 0 runs body inside a phase; the other ranks serve it and must see
// it end well.
template <class Body> void run_served(Body body)
{
    if (fem_MpiTeam::world_rank() == 0) {
        const fem_MpiTeam::Phase phase;
        body();
        return;
    }
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 0);
}

// The systems here have condition numbers below 1e4: MUMPS and the dense
// elimination agree to far better than 1e-10 relative.
constexpr double kAgreement = 1e-10;

} // namespace

// --- element ownership -----------------------------------------------------------------

TEST(ElementBlocks, SplitsWorkIntoContiguousBlocksOfTheirShare)
{
    struct Case {
        const char* name;
        std::vector<double> work;
        int blocks;
        std::vector<int> first; // the expected offsets
    };
    const Case cases[] = {
        {"equal work, 10 over 4", std::vector<double>(10, 1.0), 4, {0, 2, 5, 7, 10}},
        {"heavy head", {6, 1, 1, 1, 1, 1, 1}, 2, {0, 1, 7}},
        {"heavy tail", {1, 1, 1, 1, 1, 1, 6}, 2, {0, 6, 7}},
        {"fewer elements than blocks", {1, 1}, 4, {0, 0, 1, 1, 2}},
        {"no work at all", {0, 0, 0, 0}, 2, {0, 2, 4}},
        {"no elements", {}, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fem_ElementBlocks b(c.work, c.blocks);
        ASSERT_EQ(b.blocks(), c.blocks);
        for (int k = 0; k < c.blocks; ++k) {
            EXPECT_EQ(b.first(k), c.first[k]) << "block " << k;
            EXPECT_EQ(b.end(k), c.first[k + 1]) << "block " << k;
            for (int e = b.first(k); e < b.end(k); ++e)
                EXPECT_EQ(b.owner(e), k) << "element " << e;
        }
    }
}

TEST(ElementBlocks, EqualCountsDifferByAtMostOneElement)
{
    for (const int n : {0, 1, 7, 100, 1001}) {
        const fem_ElementBlocks b(n, 8);
        int smallest = n, largest = 0, total = 0;
        for (int k = 0; k < b.blocks(); ++k) {
            smallest = std::min(smallest, b.size(k));
            largest = std::max(largest, b.size(k));
            total += b.size(k);
        }
        EXPECT_EQ(total, n);
        EXPECT_LE(largest - smallest, 1) << n << " elements";
    }
}

TEST(ElementBlocks, RefusesBadInput)
{
    EXPECT_THROW(fem_ElementBlocks(10, 0), yExceptionLib);
    EXPECT_THROW(fem_ElementBlocks(std::vector<double>{1.0, -1.0}, 2), yExceptionLib);
    EXPECT_THROW(fem_ElementBlocks(std::vector<double>{1.0, NAN}, 2), yExceptionLib);
}

// --- systems every rank assembles ------------------------------------------------------

// Picard passes on one pattern: each pass's distributed solve is the dense
// solve of the same system, and only the first pass analyses.
TEST(DistributedSystem, PicardPassesGiveTheWholeSystemsSolution)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(16);
            const int n = g.n_nodes();
            fem_DistributedSystem system(kPicardKernel, n, symmetric, symmetric, false,
                                         blocks_of(g));
            std::vector<double> u;
            for (int pass = 0; pass < 3; ++pass) {
                SCOPED_TRACE("pass " + std::to_string(pass));
                std::vector<double> next(n, 0.0);
                ASSERT_EQ(system.solve(u, nullptr, next.data()), 0);
                EXPECT_LT(relative_difference(next, dense_solve(g, u)), kAgreement);
                u = next;
            }
            EXPECT_EQ(system.analyses(), 1);
        });
    }
}

// Rank 0's phase lines name the steps of a distributed solve: the blocks
// once, then per pass the assembly and MUMPS's steps, the analysis only
// for a pattern not analysed before.
TEST(DistributedSystem, PhaseLinesNameTheStepsOfEachPass)
{
    run_served([] {
        struct PhasesOff {
            ~PhasesOff() { fem_stop_phases(); }
        } off;
        const Grid g(8);
        const int n = g.n_nodes();
        testing::internal::CaptureStdout();
        fem_start_phases();
        std::vector<int> solved;
        {
            fem_DistributedSystem system(kPicardKernel, n, true, true, false, blocks_of(g));
            std::vector<double> u, next(n, 0.0);
            for (int pass = 0; pass < 2; ++pass) {
                solved.push_back(system.solve(u, nullptr, next.data()));
                u = next;
            }
        }
        fem_stop_phases();
        const std::vector<std::string> names = phase_names(testing::internal::GetCapturedStdout());
        EXPECT_EQ(solved, std::vector<int>({0, 0}));
        EXPECT_EQ(names,
                  std::vector<std::string>({"blocks", "assembly", "analysis", "factorisation",
                                            "solve", "assembly", "factorisation", "solve"}));
    });
}

// A pattern of 13 entries per row over 12 000 unknowns: the manufactured
// solution x_i = sin(i + 1) comes back, the right-hand side b = A x given
// whole by rank 0.
TEST(DistributedSystem, DensePatternsSolveTheirManufacturedSystem)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "unsymmetric");
        run_served([&] {
            const int n = 12000;
            const int elements = n - kClique + 1;
            std::vector<double> x(n), b(n, 0.0);
            for (int i = 0; i < n; ++i)
                x[i] = std::sin(i + 1.0);
            for (int e = 0; e < elements; ++e)
                for (int i = 0; i < kClique; ++i)
                    for (int j = 0; j < kClique; ++j) {
                        double v = 0.0;
                        clique_entry(i, j, v);
                        b[e + i] += v * x[e + j];
                    }
            const auto blocks_of_chain = [&](int rank) {
                const fem_ElementBlocks blocks(elements, fem_MpiTeam::world_size());
                fem_ElementBlock block;
                for (int e = blocks.first(rank); e < blocks.end(rank); ++e)
                    block.ints.push_back(e);
                return block;
            };
            fem_DistributedSystem system(kCliqueKernel, n, symmetric, symmetric, false,
                                         blocks_of_chain);
            std::vector<double> y(n);
            ASSERT_EQ(system.solve({}, b.data(), y.data()), 0);
            EXPECT_LT(relative_difference(y, x), kAgreement);
        });
    }
}

// The vectors of a Newton residual: the summed right-hand side and the
// product with x are the whole system's, in both storages, between solves
// of the kept analysis; the solve hands back the right-hand side it solved.
TEST(DistributedSystem, AssembledVectorsAreTheWholeSystems)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(6);
            const int n = g.n_nodes();
            fem_DistributedSystem system(kPicardKernel, n, symmetric, false, false, blocks_of(g));
            std::vector<double> u(n), solved_rhs(n, 0.0);
            ASSERT_EQ(system.solve({}, nullptr, u.data(), solved_rhs.data()), 0);
            std::vector<double> a, b;
            assemble_whole(g, {}, a, b);
            EXPECT_LT(relative_difference(solved_rhs, b), kAgreement);
            std::vector<double> x(n);
            for (int i = 0; i < n; ++i)
                x[i] = std::cos(0.7 * i);
            std::vector<double> rhs(n, 0.0), product(n, 0.0), rhs_only(n, 0.0);
            system.assemble_vectors(u, x.data(), rhs.data(), product.data());
            system.assemble_vectors(u, nullptr, rhs_only.data(), nullptr);
            assemble_whole(g, u, a, b);
            std::vector<double> ax(n, 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    ax[i] += a[static_cast<std::size_t>(i) * n + j] * x[j];
            EXPECT_LT(relative_difference(rhs, b), kAgreement);
            EXPECT_LT(relative_difference(rhs_only, b), kAgreement);
            EXPECT_LT(relative_difference(product, ax), kAgreement);
            EXPECT_THROW(system.assemble_vectors(u, nullptr, nullptr, product.data()),
                         yExceptionLib);
            // The next solve keeps the analysis.
            ASSERT_EQ(system.solve(u, nullptr, x.data()), 0);
            EXPECT_LT(relative_difference(x, dense_solve(g, u)), kAgreement);
            EXPECT_EQ(system.analyses(), 1);
        });
    }
}

// The steps of a time road: a substitution solves a new right-hand side in
// the factors of the last solve (the matrix of the pass that solve
// assembled, not the one a later assemble_vectors formed), a system that
// has no factors yet answers 1, and a refactorising solve keeps the analysis.
TEST(DistributedSystem, SubstitutionsSolveInTheFactorsOfTheLastSolve)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(6);
            const int n = g.n_nodes();
            fem_DistributedSystem system(kPicardKernel, n, symmetric, false, false, blocks_of(g));
            std::vector<double> x(n), b(n, 0.0), y(n, 0.0);
            for (int i = 0; i < n; ++i)
                x[i] = std::sin(0.3 * i + 1.0);
            EXPECT_EQ(system.substitute(b.data(), y.data()), 1);
            std::vector<double> u(n);
            ASSERT_EQ(system.solve({}, nullptr, u.data()), 0);
            // b = A(u) x for a matrix the factors do not hold: the
            // substitution must still solve with A of the empty pass.
            std::vector<double> a, f;
            assemble_whole(g, {}, a, f);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    b[i] += a[static_cast<std::size_t>(i) * n + j] * x[j];
            std::vector<double> ignored(n, 0.0);
            system.assemble_vectors(u, x.data(), nullptr, ignored.data());
            for (int step = 0; step < 2; ++step) {
                SCOPED_TRACE("substitution " + std::to_string(step));
                std::fill(y.begin(), y.end(), 0.0);
                ASSERT_EQ(system.substitute(b.data(), y.data()), 0);
                EXPECT_LT(relative_difference(y, x), kAgreement);
            }
            ASSERT_EQ(system.solve(u, nullptr, y.data()), 0);
            EXPECT_LT(relative_difference(y, dense_solve(g, u)), kAgreement);
            EXPECT_EQ(system.analyses(), 1);
            EXPECT_THROW(system.substitute(nullptr, y.data()), yExceptionLib);
        });
    }
}

// New blocks on the kept instance (a remeshed step): the same pattern
// solves on the first analysis, another mesh analyses once more, and
// blocks that cannot be packed leave every rank with the ones it had.
TEST(DistributedSystem, ReplacedBlocksKeepTheAnalysisOfAnUnchangedPattern)
{
    run_served([] {
        const Grid g(8), finer(10);
        fem_DistributedSystem system(kPicardKernel, g.n_nodes(), true, true, false, blocks_of(g));
        std::vector<double> x(g.n_nodes());
        ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
        system.replace_blocks(g.n_nodes(), blocks_of(g));
        std::fill(x.begin(), x.end(), 0.0);
        ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
        EXPECT_LT(relative_difference(x, dense_solve(g, {})), kAgreement);
        EXPECT_EQ(system.analyses(), 1);

        system.replace_blocks(finer.n_nodes(), blocks_of(finer));
        std::vector<double> y(finer.n_nodes());
        ASSERT_EQ(system.solve({}, nullptr, y.data()), 0);
        EXPECT_LT(relative_difference(y, dense_solve(finer, {})), kAgreement);
        EXPECT_EQ(system.analyses(), 2);

        const int failing = fem_MpiTeam::world_size() - 1;
        const auto throwing = [&g, failing](int rank) {
            if (rank == failing)
                throw std::runtime_error("no block");
            return blocks_of(g)(rank);
        };
        EXPECT_THROW(system.replace_blocks(g.n_nodes(), throwing), std::runtime_error);
        EXPECT_THROW(system.replace_blocks(0, blocks_of(g)), yExceptionLib);
        std::fill(y.begin(), y.end(), 0.0);
        ASSERT_EQ(system.solve({}, nullptr, y.data()), 0);
        EXPECT_LT(relative_difference(y, dense_solve(finer, {})), kAgreement);
        EXPECT_EQ(system.analyses(), 2);
    });
}

// Passes after the first sum into the kept pattern: springs that leave it
// analyse once more, springs of another stiffness on the same pattern do
// not, and a pass without springs (a smaller pattern) solves on the kept
// one with the springs' entries at zero. Its entries' product is A x.
TEST(DistributedSystem, PatternsThatChangeBetweenPassesAnalyseAgainOnlyWhenTheyGrow)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(8);
            const int n = g.n_nodes();
            fem_DistributedSystem system(kSpringKernel, n, symmetric, symmetric, false,
                                         blocks_of(g));
            struct Pass {
                std::vector<double> values;
                double w;
                int analyses;
            };
            const Pass passes[] = {{{}, 0.0, 1}, {{0.5}, 0.5, 2}, {{0.25}, 0.25, 2}, {{}, 0.0, 2}};
            std::vector<double> x(n);
            for (const Pass& p : passes) {
                SCOPED_TRACE("springs of " + std::to_string(p.w));
                std::fill(x.begin(), x.end(), 0.0);
                ASSERT_EQ(system.solve(p.values, nullptr, x.data()), 0);
                EXPECT_LT(relative_difference(x, dense_spring_solve(g, p.w)), kAgreement);
                EXPECT_EQ(system.analyses(), p.analyses);
            }
            // The product of the summed entries: A y = b for the dense solution y.
            std::vector<double> b(n), ax(n);
            const std::vector<double> y = dense_spring_solve(g, 0.5);
            system.assemble_vectors({0.5}, y.data(), b.data(), ax.data());
            EXPECT_LT(relative_difference(ax, b), kAgreement);
        });
    }
}

// An entry outside the system fails the assembly with the rank's count of
// such entries, whether it comes in the first pass or a later one.
TEST(DistributedSystem, EntriesOutsideTheSystemFailTheAssembly)
{
    run_served([] {
        const Grid g(4);
        for (const bool later : {false, true}) {
            SCOPED_TRACE(later ? "a later pass" : "the first pass");
            fem_DistributedSystem system(kSpringKernel, g.n_nodes(), true, false, false,
                                         blocks_of(g));
            std::vector<double> x(g.n_nodes());
            if (later) {
                ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
            }
            try {
                system.solve({0.5, 1.0}, nullptr, x.data());
                ADD_FAILURE() << "the solve went through";
            } catch (const yExceptionLib& e) {
                EXPECT_EQ(e.code, 1052013);
                const std::string expected =
                    "1 entries lie outside the system of order " + std::to_string(g.n_nodes());
                EXPECT_NE(e.message.find(expected), std::string::npos) << e.message;
            }
            ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
            EXPECT_LT(relative_difference(x, dense_spring_solve(g, 0.0)), kAgreement);
        }
    });
}

// A solve once gives the solution and keeps its factors for
// substitutions; the dropped blocks refuse another assembly until new
// blocks come, which solve again.
TEST(DistributedSystem, ASolveOnceDropsTheBlocksUntilNewOnesCome)
{
    run_served([] {
        const Grid g(6);
        const int n = g.n_nodes();
        fem_DistributedSystem system(kPicardKernel, n, true, true, false, blocks_of(g));
        std::vector<double> x(n), y(n), f(n);
        ASSERT_EQ(system.solve_once({}, nullptr, x.data(), f.data()), 0);
        EXPECT_LT(relative_difference(x, dense_solve(g, {})), kAgreement);
        ASSERT_EQ(system.substitute(f.data(), y.data()), 0);
        EXPECT_LT(relative_difference(y, x), kAgreement);
        EXPECT_THROW(system.solve({}, nullptr, y.data()), yExceptionLib);
        EXPECT_THROW(system.assemble_vectors({}, nullptr, y.data(), nullptr), yExceptionLib);
        system.replace_blocks(n, blocks_of(g));
        std::fill(y.begin(), y.end(), 0.0);
        ASSERT_EQ(system.solve(x, nullptr, y.data()), 0);
        EXPECT_LT(relative_difference(y, dense_solve(g, x)), kAgreement);
        EXPECT_EQ(system.analyses(), 2);
    });
}

// Right-hand-side terms that rank 0 adds itself are part of the system.
TEST(DistributedSystem, RankZerosOwnRightHandSideTermsAreAdded)
{
    run_served([] {
        const Grid g(8);
        const int n = g.n_nodes();
        fem_DistributedSystem system(kPicardKernel, n, true, true, false, blocks_of(g));
        std::vector<double> x(n), twice(n);
        ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
        // The kernel's load again from rank 0: the system is linear in the load.
        std::vector<double> load(n, 0.0);
        for (int e = 0; e < g.n_triangles(); ++e) {
            double ke[3][3], fe[3];
            element(&g.coords[6 * e], 1.0, ke, fe);
            for (int i = 0; i < 3; ++i)
                load[g.nodes[3 * e + i]] += fe[i];
        }
        ASSERT_EQ(system.solve({}, load.data(), twice.data()), 0);
        for (double& v : x)
            v *= 2.0;
        EXPECT_LT(relative_difference(twice, x), kAgreement);
    });
}

// Two triangles on four ranks: the ranks without elements hand MUMPS no
// entries and the answer is the whole system's.
TEST(DistributedSystem, RanksWithoutElementsTakePart)
{
    run_served([] {
        const Grid g(1);
        fem_DistributedSystem system(kPicardKernel, g.n_nodes(), true, false, false, blocks_of(g));
        std::vector<double> x(g.n_nodes());
        ASSERT_EQ(system.solve({}, nullptr, x.data()), 0);
        EXPECT_LT(relative_difference(x, dense_solve(g, {})), kAgreement);
    });
}

// A rank whose block holds a node outside the mesh fails the solve on rank
// 0 with that rank's message; the run goes on with the next system.
TEST(DistributedSystem, AFailedAssemblyFailsRankZeroWithTheRanksMessage)
{
    run_served([] {
        const Grid g(4);
        const int failing = std::min(2, fem_MpiTeam::world_size() - 1);
        const auto bad_blocks = [&g, failing](int rank) {
            fem_ElementBlock b = blocks_of(g)(rank);
            if (rank == failing)
                b.ints[0] = -1;
            return b;
        };
        fem_DistributedSystem system(kPicardKernel, g.n_nodes(), true, false, false, bad_blocks);
        std::vector<double> x(g.n_nodes());
        try {
            system.solve({}, nullptr, x.data());
            ADD_FAILURE() << "the solve went through";
        } catch (const yExceptionLib& e) {
            EXPECT_EQ(e.code, 1052013);
            const std::string expected = "rank " + std::to_string(failing) +
                                         " failed in its assembly: node -1 of triangle 0";
            EXPECT_NE(e.message.find(expected), std::string::npos) << e.message;
        }
        // The residual vectors' assembly fails the same way.
        EXPECT_THROW(system.assemble_vectors({}, nullptr, x.data(), nullptr), yExceptionLib);
        fem_DistributedSystem next(kPicardKernel, g.n_nodes(), true, false, false, blocks_of(g));
        ASSERT_EQ(next.solve({}, nullptr, x.data()), 0);
        EXPECT_LT(relative_difference(x, dense_solve(g, {})), kAgreement);
    });
}

// A block that rank 0 cannot pack ends the system on every rank before it
// began; the ranks serve on.
TEST(DistributedSystem, ABlockThatCannotBePackedEndsTheSystemEverywhere)
{
    run_served([] {
        const Grid g(4);
        const int failing = fem_MpiTeam::world_size() - 1;
        const auto throwing = [&g, failing](int rank) {
            if (rank == failing)
                throw std::runtime_error("no block");
            return blocks_of(g)(rank);
        };
        EXPECT_THROW(
            fem_DistributedSystem(kPicardKernel, g.n_nodes(), true, false, false, throwing),
            std::runtime_error);
        EXPECT_THROW(
            fem_DistributedSystem(kNoKernel, g.n_nodes(), true, false, false, blocks_of(g)),
            yExceptionLib);
    });
}

TEST(DistributedSystem, DistributesOnlyLargeSystemsOfSeveralProcesses)
{
    run_served([] {
        const int ranks = fem_MpiTeam::world_size();
        const int large = fem_MpiTeam::kSharedMinimum;
        EXPECT_EQ(fem_DistributedSystem::distributes(large, 10 * ranks), ranks > 1);
        EXPECT_FALSE(fem_DistributedSystem::distributes(large - 1, 10 * ranks));
        EXPECT_FALSE(fem_DistributedSystem::distributes(large, ranks - 1));
    });
    if (fem_MpiTeam::world_rank() == 0) {
        EXPECT_FALSE(fem_DistributedSystem::distributes(fem_MpiTeam::kSharedMinimum, 1000))
            << "outside a phase no rank serves";
    }
}

namespace {

// --- a complex system: the grid's (K + j omega M) u = f -----------------------------------
// K the P1 stiffness and M the lumped mass of the Picard kernel's first
// pass (coefficient 1), omega the pass's one value; complex symmetric, not
// Hermitian, as the time-harmonic formulations' matrices are.

using Complex = std::complex<double>;

class HarmonicKernel : public fem_ComplexBlockKernel {
public:
    void assemble(const fem_ElementBlock& block, const std::vector<double>& pass,
                  fem_ComplexTripletSink& sink) const override
    {
        if (pass.size() != 1)
            throw std::runtime_error(std::to_string(pass.size()) + " pass values");
        const int n = sink.order();
        const int count = static_cast<int>(block.ints.size() / 3);
        for (int e = 0; e < count; ++e) {
            const int* t = &block.ints[3 * e];
            for (int i = 0; i < 3; ++i)
                if (t[i] < 0 || t[i] >= n)
                    throw std::runtime_error("node " + std::to_string(t[i]) + " of triangle " +
                                             std::to_string(e) + " lies outside the mesh");
            double ke[3][3], fe[3];
            element(&block.reals[6 * e], 1.0, ke, fe);
            for (int i = 0; i < 3; ++i) {
                // element() lumps the mass into the diagonal: take it apart.
                for (int j = 0; j < 3; ++j)
                    sink.add(t[i], t[j],
                             {ke[i][j] - (i == j ? fe[i] : 0.0), i == j ? pass[0] * fe[i] : 0.0});
                sink.add_rhs(t[i], {fe[i], -fe[i]});
            }
        }
    }
};

constexpr int kHarmonicKernel = 9003;
const HarmonicKernel harmonic;
const bool harmonic_registered =
    (fem_ComplexDistributedSystem::register_kernel(kHarmonicKernel, &harmonic), true);

// The same system assembled whole and eliminated densely with partial
// pivoting in complex arithmetic.
std::vector<Complex> dense_harmonic_solve(const Grid& g, double omega)
{
    const int n = g.n_nodes();
    std::vector<Complex> a(static_cast<std::size_t>(n) * n), b(n);
    for (int e = 0; e < g.n_triangles(); ++e) {
        const int* t = &g.nodes[3 * e];
        double ke[3][3], fe[3];
        element(&g.coords[6 * e], 1.0, ke, fe);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[static_cast<std::size_t>(t[i]) * n + t[j]] += ke[i][j] - (i == j ? fe[i] : 0.0);
            a[static_cast<std::size_t>(t[i]) * n + t[i]] += Complex(0.0, omega * fe[i]);
            b[t[i]] += Complex(fe[i], -fe[i]);
        }
    }
    return eliminate(std::move(a), std::move(b));
}

} // namespace

// The complex system in both storages and at two frequencies on one
// pattern: each solve is the dense complex elimination's, the assembled
// right-hand side the kernel's load plus rank 0's, the assembled product at
// the solution that load, a substitution in the kept factors the solve of
// its right-hand side, and one analysis serves both frequencies. The
// imaginary parts catch a real-only sum or product.
TEST(DistributedSystem, ComplexSystemsGiveTheWholeSystemsSolution)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "complex symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(12);
            const int n = g.n_nodes();
            fem_ComplexDistributedSystem system(kHarmonicKernel, n, symmetric, false, blocks_of(g));
            for (const double omega : {0.5, 40.0}) {
                SCOPED_TRACE("omega " + std::to_string(omega));
                std::vector<Complex> x(n), solved_rhs(n);
                ASSERT_EQ(system.solve({omega}, nullptr, x.data(), solved_rhs.data()), 0);
                const std::vector<Complex> expected = dense_harmonic_solve(g, omega);
                EXPECT_LT(relative_difference(x, expected), kAgreement);
                EXPECT_GT(std::abs(expected[0].imag()), 1e-3 * std::abs(expected[0]));
                // The vectors alone: the product at the solution is the load.
                std::vector<Complex> load(n), product(n);
                system.assemble_vectors({omega}, x.data(), load.data(), product.data());
                EXPECT_LT(relative_difference(load, solved_rhs), kAgreement);
                EXPECT_LT(relative_difference(product, solved_rhs), kAgreement);
                // Rank 0's own terms double the load, and the solution.
                std::vector<Complex> twice(n);
                ASSERT_EQ(system.solve({omega}, solved_rhs.data(), twice.data()), 0);
                for (Complex& v : x)
                    v *= 2.0;
                EXPECT_LT(relative_difference(twice, x), kAgreement);
                // A substitution in those factors: i times the doubled load gives i times that
                // solution.
                std::vector<Complex> rotated(n), y(n);
                for (int i = 0; i < n; ++i)
                    rotated[i] = Complex(0.0, 2.0) * solved_rhs[i];
                ASSERT_EQ(system.substitute(rotated.data(), y.data()), 0);
                for (Complex& v : x)
                    v *= Complex(0.0, 1.0);
                EXPECT_LT(relative_difference(y, x), kAgreement);
            }
            EXPECT_EQ(system.analyses(), 1);
        });
    }
}

// The same systems in single-precision complex MUMPS: the solution holds
// single precision and no more (the factors are not double-complex ones),
// and the second frequency keeps the analysis.
TEST(DistributedSystem, SingleComplexSystemsSolveToSinglePrecision)
{
    constexpr double kSingleAgreement =
        1e-4; // single precision's 6e-8 times the system's condition
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "complex symmetric (upper triangle)" : "unsymmetric");
        run_served([&] {
            const Grid g(12);
            const int n = g.n_nodes();
            fem_ComplexDistributedSystem system(kHarmonicKernel, n, symmetric, false, blocks_of(g),
                                                true);
            for (const double omega : {0.5, 40.0}) {
                SCOPED_TRACE("omega " + std::to_string(omega));
                std::vector<Complex> x(n);
                ASSERT_EQ(system.solve({omega}, nullptr, x.data()), 0);
                const double error = relative_difference(x, dense_harmonic_solve(g, omega));
                EXPECT_LT(error, kSingleAgreement);
                EXPECT_GT(error, 1e-10);
            }
            EXPECT_EQ(system.analyses(), 1);
            std::vector<Complex> once(n);
            ASSERT_EQ(system.solve_once({3.0}, nullptr, once.data()), 0);
            EXPECT_LT(relative_difference(once, dense_harmonic_solve(g, 3.0)), kSingleAgreement);
        });
    }
}

// A complex kernel's failure on one rank fails rank 0's solve with that
// rank's message; a real system after it solves, and so does a complex one.
TEST(DistributedSystem, AFailedComplexAssemblyFailsRankZeroWithTheRanksMessage)
{
    run_served([] {
        const Grid g(4);
        const int failing = std::min(2, fem_MpiTeam::world_size() - 1);
        const auto bad_blocks = [&g, failing](int rank) {
            fem_ElementBlock b = blocks_of(g)(rank);
            if (rank == failing)
                b.ints[0] = -1;
            return b;
        };
        std::vector<Complex> z(g.n_nodes());
        {
            fem_ComplexDistributedSystem system(kHarmonicKernel, g.n_nodes(), true, false,
                                                bad_blocks);
            try {
                system.solve({1.0}, nullptr, z.data());
                ADD_FAILURE() << "the solve went through";
            } catch (const yExceptionLib& e) {
                EXPECT_EQ(e.code, 1052013);
                const std::string expected = "rank " + std::to_string(failing) +
                                             " failed in its assembly: node -1 of triangle 0";
                EXPECT_NE(e.message.find(expected), std::string::npos) << e.message;
            }
        }
        std::vector<double> x(g.n_nodes());
        fem_DistributedSystem real(kPicardKernel, g.n_nodes(), true, false, false, blocks_of(g));
        ASSERT_EQ(real.solve({}, nullptr, x.data()), 0);
        EXPECT_LT(relative_difference(x, dense_solve(g, {})), kAgreement);
        fem_ComplexDistributedSystem next(kHarmonicKernel, g.n_nodes(), false, false, blocks_of(g));
        ASSERT_EQ(next.solve({3.0}, nullptr, z.data()), 0);
        EXPECT_LT(relative_difference(z, dense_harmonic_solve(g, 3.0)), kAgreement);
        EXPECT_THROW(
            fem_ComplexDistributedSystem(kPicardKernel, g.n_nodes(), true, false, blocks_of(g)),
            yExceptionLib);
    });
}
