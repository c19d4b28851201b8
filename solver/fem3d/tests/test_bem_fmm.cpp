// The fast multipole operator against known answers: the coefficients
// A_n^m and the table lengths; M2M and L2L against expansions taken
// directly about the new centre (both are exact for truncated series);
// the chain M2M, M2L, L2L against 1/r of a point charge within the p = 4
// truncation bound, falling with distance; the tree's leaves partitioning
// the facets, its near and interaction lists; and the operator's product
// on a sphere and a flat plate against the dense single layer.
#include "Fem3d_Mesh.h"
#include "bem_FmmTree.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "bem_PanelInteraction.h"
#include "bem_surface.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "sphere_surface.h"
#include "yException3D.h"

#include "../bem/detail/fmm_operator.h"
#include "../bem/detail/fmm_translations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Surface = voluna_test::BemSurface;

// The square [0, 2] x [0, 1] in the plane z = 0, n x n cells of two triangles.
std::string plate_text(int n)
{
    std::ostringstream s;
    s << "SurfaceMesh\nNode " << (n + 1) * (n + 1) << "\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            s << ' ' << j * (n + 1) + i << ' ' << 2.0 * i / n << ' ' << 1.0 * j / n << " 0\n";
    s << "Element " << 2 * n * n << "\n";
    int e = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            s << ' ' << e++ << " TRI3LIN 0 -1 " << a << ' ' << b << ' ' << d << " 1\n";
            s << ' ' << e++ << " TRI3LIN 0 -1 " << a << ' ' << d << ' ' << c << " 1\n";
        }
    return s.str();
}

// The dense single (or double) layer of one mesh, one layout on both sides.
struct DenseSingleLayer {
    bem_ElementDofMap test, trial;
    bem_Matrix m;

    DenseSingleLayer(bem_Mesh* mesh, bem_Layout layout, bool single = true,
                     bool test_normal = false)
        : DenseSingleLayer(mesh, layout, layout, single, test_normal)
    {
    }

    DenseSingleLayer(bem_Mesh* mesh, bem_Layout test_layout, bem_Layout trial_layout, bool single,
                     bool test_normal)
    {
        mesh->number_points(bem_Layout{1, 0, 0});
        test.build(mesh, test_layout);
        trial.build(mesh, trial_layout);
        m.test_map = &test;
        m.trial_map = &trial;
        m.test_layout = test_layout;
        m.trial_layout = trial_layout;
        m.length_scale = mesh->length_scale;
        m.initiation(&test, mesh, 7);
        m.single_layer = single ? 1 : 0;
        m.test_normal = test_normal ? 1 : 0;
        m.assemble_full();
    }
};

constexpr bem_Layout kVertex{1, 0, 0};
constexpr bem_Layout kFacet{0, 0, 1};

std::vector<double> random_vector(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
        v = u(gen);
    return x;
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0, n = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d += (a[i] - b[i]) * (a[i] - b[i]);
        n += b[i] * b[i];
    }
    return std::sqrt(d / n);
}

// Re sum of L_n^m rho^n Y_n^m(x - centre), the local expansion's value at x.
double evaluate_local(const bem_FmmCluster& c, const double x[3])
{
    const double d[3] = {x[0] - c.center[0], x[1] - c.center[1], x[2] - c.center[2]};
    std::vector<double> y(static_cast<std::size_t>(2 * c.p * c.p));
    solid_harmonics(*c.tables, d, c.p, 1, y.data());
    double s = 0.0;
    for (int q = 0; q < c.p * c.p; ++q)
        s += y[2 * q] * c.local[2 * q] - y[2 * q + 1] * c.local[2 * q + 1];
    return s;
}

// Sum over n < p of M_n^m Y_n^m(x - centre) / rho^(n+1), the multipole's value.
double evaluate_multipole(const bem_FmmCluster& c, const std::vector<double>& M, const double x[3])
{
    const double d[3] = {x[0] - c.center[0], x[1] - c.center[1], x[2] - c.center[2]};
    std::vector<double> y(static_cast<std::size_t>(2 * c.p * c.p));
    irregular_harmonics(*c.tables, d, c.p, y.data());
    double s = 0.0;
    for (int q = 0; q < c.p * c.p; ++q)
        s += y[2 * q] * M[2 * q] - y[2 * q + 1] * M[2 * q + 1];
    return s;
}

// Two families of boxes: a source leaf A under its parent PA and a target
// leaf B under PB, PB at distance `distance` along a skew direction.
struct TranslationChain {
    bem_FmmCluster root, pa, a, pb, b;

    explicit TranslationChain(double distance)
    {
        root.p = 4;
        root.init_legendre_table();
        root.init_translation_tables();
        const double dir[3] = {0.48, -0.6, 0.64};
        const double pa_c[3] = {0.1, -0.2, 0.3};
        const double a_c[3] = {0.35, -0.05, 0.1};
        const double b_off[3] = {-0.2, 0.25, 0.15};
        for (bem_FmmCluster* c : {&pa, &a, &pb, &b}) {
            c->p = 4;
            c->tables = root.tables;
            c->n_terms = 16;
        }
        for (int k = 0; k < 3; ++k) {
            pa.center[k] = pa_c[k];
            a.center[k] = a_c[k];
            pb.center[k] = pa_c[k] + distance * dir[k];
            b.center[k] = pb.center[k] + b_off[k];
        }
        a.parent = &pa;
        b.parent = &pb;
        pa.children.clear();
        pb.interaction = {&pa};
        a.compute_m2m_shift();
        pb.compute_m2l_operators();
        // L2L shift of b, computed the way its parent does it.
        const double d[3] = {pb.center[0] - b.center[0], pb.center[1] - b.center[1],
                             pb.center[2] - b.center[2]};
        b.l2l_shift.assign(32, 0.0);
        solid_harmonics(*root.tables, d, 4, 1, b.l2l_shift.data());
    }

    // The multipole of a unit charge at y about the centre of c.
    static std::vector<double> moment(const bem_FmmCluster& c, const double y[3])
    {
        const double d[3] = {y[0] - c.center[0], y[1] - c.center[1], y[2] - c.center[2]};
        std::vector<double> M(32);
        solid_harmonics(*c.tables, d, 4, -1, M.data());
        return M;
    }

    // 1/|x - y| through P2M at A, M2M to PA, M2L to PB, L2L to B, L2P at x.
    double potential(const double y[3], const double x[3])
    {
        a.multipole = moment(a, y);
        pa.multipole.assign(32, 0.0);
        voluna::detail::fmm_add_m2m(a, pa.multipole.data());
        pb.local.assign(32, 0.0);
        pb.apply_m2l();
        b.local.assign(32, 0.0);
        voluna::detail::fmm_add_l2l(pb.local.data(), b);
        return evaluate_local(b, x);
    }
};

TEST(FastMultipoleExpansions, CoefficientsAndTableLengths)
{
    EXPECT_DOUBLE_EQ(get_Anm(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(get_Anm(1, 0), -1.0);
    EXPECT_NEAR(get_Anm(2, 1), 1.0 / std::sqrt(6.0), 1e-15);
    EXPECT_NEAR(get_Anm(3, -2), -1.0 / std::sqrt(120.0), 1e-15); // |m| is used
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_Anm(1, 2), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR in get_Anm, n < m !!!\n");

    bem_FmmCluster four;
    four.p = 4;
    four.init_legendre_table();
    four.init_translation_tables();
    EXPECT_EQ(four.tables->m2m.size(), 70U);
    EXPECT_EQ(four.tables->m2l.size(), 256U);
    EXPECT_EQ(four.tables->l2l.size(), 70U);

    // p = 1: one term each, coefficient 1, the far field q / distance.
    bem_FmmCluster one;
    one.p = 1;
    one.init_legendre_table();
    one.init_translation_tables();
    for (const auto* t : {&one.tables->m2m, &one.tables->m2l, &one.tables->l2l}) {
        ASSERT_EQ(t->size(), 1U);
        EXPECT_DOUBLE_EQ(t->front().coefficient, 1.0);
    }
}

// Y_n^m against closed forms at one direction, and the limits on the axis
// and at the centre.
TEST(FastMultipoleExpansions, HarmonicsOfKnownDirections)
{
    bem_FmmCluster c;
    c.p = 4;
    c.init_legendre_table();
    const double d[3] = {0.3, -0.4, 1.2};
    const double r = 1.3, ct = 1.2 / 1.3, st = 0.5 / 1.3, phi = std::atan2(-0.4, 0.3);
    std::vector<double> y(32);
    solid_harmonics(*c.tables, d, 4, 1, y.data());
    // rho^n Y_n^m, Condon-Shortley sign: Y_1^1 = -sqrt(1/2) sin(t) e^(i phi),
    // Y_2^0 = (3 cos^2 - 1) / 2, Y_3^-2 = sqrt(1/120) 15 cos sin^2 e^(-2 i phi).
    EXPECT_NEAR(y[2 * 3], -r * std::sqrt(0.5) * st * std::cos(phi), 1e-14);
    EXPECT_NEAR(y[2 * 3 + 1], -r * std::sqrt(0.5) * st * std::sin(phi), 1e-14);
    EXPECT_NEAR(y[2 * 6], r * r * (3 * ct * ct - 1) / 2, 1e-14);
    EXPECT_NEAR(y[2 * 10], r * r * r * std::sqrt(1.0 / 120) * 15 * ct * st * st * std::cos(2 * phi),
                1e-14);
    EXPECT_NEAR(y[2 * 10 + 1],
                -r * r * r * std::sqrt(1.0 / 120) * 15 * ct * st * st * std::sin(2 * phi), 1e-14);

    const double axis[3] = {0.0, 0.0, -2.0};
    solid_harmonics(*c.tables, axis, 4, 1, y.data());
    for (int n = 0; n < 4; ++n)
        for (int m = -n; m <= n; ++m) {
            const int q = n * n + n + m;
            const double expected = m == 0 ? std::pow(-2.0, n) : 0.0; // P_n(-1) = (-1)^n
            EXPECT_NEAR(y[2 * q], expected, 1e-13) << n << ' ' << m;
            EXPECT_EQ(y[2 * q + 1], 0.0) << n << ' ' << m;
        }
    const double zero[3] = {0.0, 0.0, 0.0};
    solid_harmonics(*c.tables, zero, 4, -1, y.data());
    for (int q = 0; q < 16; ++q) {
        EXPECT_EQ(y[2 * q], q == 0 ? 1.0 : 0.0);
        EXPECT_EQ(y[2 * q + 1], 0.0);
    }
}

TEST(FastMultipoleExpansions, ShiftsAreExactForTruncatedSeries)
{
    TranslationChain t(6.0);
    const double charges[3][3] = {{0.5, 0.1, 0.0}, {0.2, -0.3, 0.25}, {0.41, 0.07, -0.12}};
    // M2M of the child's truncated multipole is the multipole taken about the parent.
    std::vector<double> child(32, 0.0), direct(32, 0.0);
    for (const auto& y : charges) {
        const std::vector<double> mc = TranslationChain::moment(t.a, y),
                                  mp = TranslationChain::moment(t.pa, y);
        for (int q = 0; q < 32; ++q) {
            child[static_cast<std::size_t>(q)] += mc[static_cast<std::size_t>(q)];
            direct[static_cast<std::size_t>(q)] += mp[static_cast<std::size_t>(q)];
        }
    }
    t.a.multipole = child;
    std::vector<double> shifted(32, 0.0);
    voluna::detail::fmm_add_m2m(t.a, shifted.data());
    for (int q = 0; q < 32; ++q)
        EXPECT_NEAR(shifted[static_cast<std::size_t>(q)], direct[static_cast<std::size_t>(q)],
                    1e-12)
            << q;

    // L2L: the shifted local expansion has the same value everywhere.
    t.pb.local = random_vector(32, 7);
    t.b.local.assign(32, 0.0);
    voluna::detail::fmm_add_l2l(t.pb.local.data(), t.b);
    // A local expansion of a real potential has L_n^-m = (-1)^m conj(L_n^m);
    // a random one still shifts exactly, as a polynomial of degree 3.
    const double xs[2][3] = {{t.b.center[0] + 0.2, t.b.center[1] - 0.1, t.b.center[2] + 0.3},
                             {t.pb.center[0] - 0.4, t.pb.center[1], t.pb.center[2] + 0.1}};
    for (const auto& x : xs)
        EXPECT_NEAR(evaluate_local(t.b, x), evaluate_local(t.pb, x),
                    1e-12 * std::fabs(evaluate_local(t.pb, x)) + 1e-13);

    // The multipole itself evaluates a point charge within its truncation.
    const double y[3] = {0.4, -0.1, 0.2}, far[3] = {5.0, 4.0, -3.0};
    const double exact = 1.0 / std::sqrt(4.6 * 4.6 + 4.1 * 4.1 + 3.2 * 3.2);
    EXPECT_NEAR(evaluate_multipole(t.a, TranslationChain::moment(t.a, y), far), exact,
                1e-5 * exact);
}

// The far potential of a point charge through P2M, M2M, M2L, L2L and L2P.
// With source and target within a of their leaf centres and the parents
// D apart, the p = 4 error is bounded by about (2a / (D - 2a))^4 / (D - 2a)
// times a small constant; it falls towards 2^4 per doubling of D.
TEST(FastMultipoleExpansions, ChainedTranslationsGiveThePointChargesPotential)
{
    const double y_off[3] = {0.15, -0.1, 0.2}, x_off[3] = {-0.1, 0.2, 0.05};
    double previous = 0.0;
    for (double distance : {4.0, 8.0, 16.0, 32.0}) {
        SCOPED_TRACE(distance);
        TranslationChain t(distance);
        double y[3], x[3];
        for (int k = 0; k < 3; ++k) {
            y[k] = t.a.center[k] + y_off[k];
            x[k] = t.b.center[k] + x_off[k];
        }
        const double r = std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) +
                                   (x[2] - y[2]) * (x[2] - y[2]));
        const double error = std::fabs(t.potential(y, x) - 1.0 / r) * r; // relative
        // Source and target lie within 0.75 of the parents' centres.
        const double a = 0.75, bound = std::pow(2 * a / (distance - 2 * a), 4);
        EXPECT_LT(error, bound);
        if (previous > 0.0) {
            EXPECT_GT(previous / error, 12.0); // 13.1, 15.1, 15.7 from D = 4 on
        }
        previous = error;
    }
    EXPECT_LT(previous, 1e-6); // 2.6e-7 at D = 32
}

// The product's M2L (targets k >= 0 summed, k < 0 their conjugates) against
// every table entry applied in turn, for every order, with real charges in
// three source boxes and a local expansion that already holds terms.
TEST(FastMultipoleExpansions, PlannedM2LIsTheTableAppliedTermByTerm)
{
    for (int p = 1; p <= 8; ++p) {
        SCOPED_TRACE(p);
        bem_FmmCluster root, target, sources[3];
        root.p = p;
        root.init_legendre_table();
        root.init_translation_tables();
        const int terms = p * p;
        const double centres[3][3] = {{3.0, 0.5, -1.0}, {-2.5, 2.0, 0.4}, {0.3, -0.2, 4.0}};
        const double charges[2][3] = {{0.3, -0.1, 0.2}, {-0.25, 0.2, -0.15}};
        for (int s = 0; s < 3; ++s) {
            bem_FmmCluster& c = sources[s];
            std::copy(centres[s], centres[s] + 3, c.center);
            c.multipole.assign(static_cast<std::size_t>(2 * terms), 0.0);
            std::vector<double> m(static_cast<std::size_t>(2 * terms));
            for (int q = 0; q < 2; ++q) {
                const double d[3] = {charges[q][0], charges[q][1], charges[q][2]};
                solid_harmonics(*root.tables, d, p, -1, m.data());
                for (int k = 0; k < 2 * terms; ++k)
                    c.multipole[static_cast<std::size_t>(k)] +=
                        (q == 0 ? 1.5 : -0.7) * m[static_cast<std::size_t>(k)];
            }
            target.interaction.push_back(&c);
        }
        target.p = p;
        target.tables = root.tables;
        target.n_terms = terms;
        target.compute_m2l_operators();
        target.local = random_vector(2 * terms, 11);
        std::vector<double> expected = target.local;
        const std::size_t block = static_cast<std::size_t>(8 * p * p);
        for (const bem_FmmTranslationTerm& e : root.tables->m2l)
            for (std::size_t i = 0; i < 3; ++i) {
                const double* a = sources[i].multipole.data() + 2 * e.first;
                const double* b = target.m2l_operators.data() + block * i + 2 * e.second;
                expected[2 * static_cast<std::size_t>(e.target)] +=
                    e.coefficient * (a[0] * b[0] - a[1] * b[1]);
                expected[2 * static_cast<std::size_t>(e.target) + 1] +=
                    e.coefficient * (a[0] * b[1] + a[1] * b[0]);
            }
        target.apply_m2l();
        double scale = 0.0;
        for (double v : expected)
            scale = std::fmax(scale, std::fabs(v));
        for (int k = 0; k < 2 * terms; ++k)
            EXPECT_NEAR(target.local[static_cast<std::size_t>(k)],
                        expected[static_cast<std::size_t>(k)], 1e-14 * scale)
                << k;
    }
}

// Leaves of a tree: indices of each facet in exactly one leaf.
std::multiset<const fem3d_Facet*> leaf_facets(const bem_FmmTree& tree)
{
    std::multiset<const fem3d_Facet*> out;
    for (const bem_FmmCluster* l = tree.first_leaf; l != nullptr; l = l->next_leaf)
        out.insert(l->facets.begin(), l->facets.end());
    return out;
}

bool boxes_touch(const bem_FmmCluster& a, const bem_FmmCluster& b)
{
    for (int k = 0; k < 3; ++k)
        if (!(a.box[2 * k + 1] + 1e-8 > b.box[2 * k] && b.box[2 * k + 1] > a.box[2 * k] - 1e-8))
            return false;
    return true;
}

TEST(FastMultipoleTree, LeavesPartitionTheFacetsAndListsSeparateTheBoxes)
{
    Surface sphere(voluna_test::sphere_surface_text(1.0, 3));
    Surface plate(plate_text(16));
    for (Surface* s : {&sphere, &plate}) {
        for (int limit : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message()
                         << (s == &plate ? "plate" : "sphere") << " level limit " << limit);
            bem_FmmTree tree;
            tree.num_level = limit;
            tree.build(s->mesh, 4);
            EXPECT_EQ(tree.depth, limit + 1);
            const std::multiset<const fem3d_Facet*> in_leaves = leaf_facets(tree);
            ASSERT_EQ(static_cast<int>(in_leaves.size()), s->mesh->n_facets);
            for (const fem3d_Facet* f : s->mesh->facet_chain())
                EXPECT_EQ(in_leaves.count(f), 1U);
            int leaves = 0;
            for (const bem_FmmCluster* l = tree.first_leaf; l != nullptr; l = l->next_leaf) {
                EXPECT_EQ(l->level, limit);
                EXPECT_EQ(l->leaf_index, leaves++);
                for (const bem_FmmCluster* n : l->near) {
                    EXPECT_TRUE(boxes_touch(*l, *n));
                    EXPECT_NE(std::find(n->near.begin(), n->near.end(), l),
                              n->near.end()); // symmetric
                }
            }
            EXPECT_EQ(leaves, tree.leaf_count);
            for (int lv = 0; lv < tree.depth; ++lv) {
                ASSERT_EQ(static_cast<int>(tree.levels[static_cast<std::size_t>(lv)].size()),
                          tree.level_sizes[static_cast<std::size_t>(lv)]);
                for (const bem_FmmCluster* c : tree.levels[static_cast<std::size_t>(lv)]) {
                    if (s == &plate) {
                        EXPECT_LE(c->n_children, 4); // e3 = 0: never 8 boxes
                    }
                    for (const bem_FmmCluster* i : c->interaction) {
                        EXPECT_EQ(i->level, c->level);
                        EXPECT_FALSE(boxes_touch(*c, *i));
                    }
                }
            }
        }
    }
}

// Extents 3, 2 and 1.4: e1 <= 2 e2 and e2 <= 2 e3 but e1 > 2 e3, so the
// root is halved along x alone; a centroid on the centre plane x = 1.5
// goes to the upper box.
TEST(FastMultipoleTree, ChoosesTheHalvedAxesByTheExtents)
{
    const std::string text =
        "SurfaceMesh\nNode 9\n 0 0 0 0\n 1 1 0 0\n 2 0 2 0\n 3 3 2 1.4\n 4 2 2 1.4\n"
        " 5 3 0 1.4\n 6 1 0 0.7\n 7 2 0 0.7\n 8 1.5 1.5 0.7\n"
        "Element 3\n 0 TRI3LIN 0 -1 0 1 2 1\n 1 TRI3LIN 0 -1 3 4 5 1\n"
        " 2 TRI3LIN 0 -1 6 7 8 1\n";
    Surface s(text);
    bem_FmmTree tree;
    tree.num_level = 1;
    tree.build(s.mesh, 4);
    ASSERT_EQ(tree.root->n_children, 2);
    const bem_FmmCluster& lower = *tree.root->children[0];
    const bem_FmmCluster& upper = *tree.root->children[1];
    EXPECT_DOUBLE_EQ(lower.box[1], 1.5);
    EXPECT_DOUBLE_EQ(upper.box[0], 1.5);
    for (const bem_FmmCluster* c : {&lower, &upper}) {
        EXPECT_DOUBLE_EQ(c->box[3] - c->box[2], 2.0); // y and z are not halved
        EXPECT_DOUBLE_EQ(c->box[5] - c->box[4], 1.4);
    }
    EXPECT_EQ(lower.n_facets, 1);
    EXPECT_EQ(upper.n_facets, 2); // the facet centred on x = 1.5 and the far one
    EXPECT_EQ(lower.n_points, 3);
    EXPECT_EQ(upper.n_points, 6);
}

TEST(FastMultipoleTree, RefusesWhatItCannotBuild)
{
    Surface sphere(voluna_test::sphere_surface_text(1.0, 1));
    bem_FmmTree no_level;
    EXPECT_THROW(no_level.build(sphere.mesh, 4), yException3D);
    bem_Mesh empty;
    bem_FmmTree tree;
    tree.num_level = 2;
    EXPECT_THROW(tree.build(&empty, 4), yException3D);
    EXPECT_THROW(tree.build(sphere.mesh, 0), yException3D);

    // The set-up refuses an uninitiated matrix.
    tree.build(sphere.mesh, 4);
    bem_Matrix bare;
    EXPECT_THROW(tree.setup(&bare), yException3D);
}

struct ProductCase {
    const char* name;
    int sphere_level; // 0: the plate of plate_cells x plate_cells cells
    int plate_cells;
    bem_Layout layout;
    int num_level;
    int symmetric;
    double tolerance_ones;   // a uniform density
    double tolerance_random; // a random density, cancelling far fields
};

// Depth 2 is all near field: the dense entries to rounding. Deeper trees
// carry the p = 4 truncation of the well-separated boxes (one box between
// interacting ones): a uniform density within 1e-3, a random one within
// 5e-3 (1.4e-3 to 4.3e-3 seen; p = 8 brings all below 1e-3). The leaves
// must stay larger than the facets: a leaf smaller than its facets lets
// pairs closer than a facet size into the far field (a 24 x 24 plate at
// depth 5 gives 8e-3).
const ProductCase kProducts[] = {
    {"sphere, constant, near field only", 3, 0, kFacet, 1, 0, 1e-13, 1e-13},
    {"sphere, nodal, near field only, symmetric", 3, 0, kVertex, 1, 1, 1e-13, 1e-13},
    {"sphere, constant, depth 3", 3, 0, kFacet, 2, 0, 1e-3, 5e-3},
    {"plate, constant, depth 5", 0, 32, kFacet, 4, 0, 1e-3, 5e-3},
    {"plate, nodal, depth 4, symmetric", 0, 24, kVertex, 3, 1, 1e-3, 5e-3},
};

TEST(FastMultipoleOperator, ProductEqualsTheDenseSingleLayer)
{
    for (const ProductCase& c : kProducts) {
        SCOPED_TRACE(c.name);
        Surface s(c.sphere_level > 0 ? voluna_test::sphere_surface_text(1.0, c.sphere_level)
                                     : plate_text(c.plate_cells));
        DenseSingleLayer dense(s.mesh, c.layout);
        bem_Matrix& m = dense.m;
        m.symmetric = static_cast<std::uint8_t>(c.symmetric);
        const int n = m.rows;
        ASSERT_EQ(n, m.columns);
        const std::vector<double> x = random_vector(n, 11), ones(static_cast<std::size_t>(n), 1.0);
        std::vector<double> y_dense(static_cast<std::size_t>(n)),
            y_ones(static_cast<std::size_t>(n));
        m.mat_vec(x.data(), y_dense.data());
        m.mat_vec(ones.data(), y_ones.data());
        std::vector<double> diagonal(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            diagonal[static_cast<std::size_t>(i)] = m.entry(i, i);

        bem_FmmTree tree;
        tree.num_level = c.num_level;
        tree.build(s.mesh, 4);
        tree.setup(&m);
        EXPECT_EQ(m.fast_multipole, 1);
        EXPECT_EQ(m.fmm_tree, &tree);
        std::vector<double> y(static_cast<std::size_t>(n));
        m.mat_vec(x.data(), y.data()); // through the tree now
        const double random_error = relative_difference(y, y_dense);
        EXPECT_LT(random_error, c.tolerance_random);
        m.mat_vec(ones.data(), y.data());
        EXPECT_LT(relative_difference(y, y_ones), c.tolerance_ones);
        // A second product adds the same increment: expansions are reset.
        std::vector<double> twice(static_cast<std::size_t>(n), 0.0);
        tree.mat_vec(ones.data(), twice.data(), 0);
        tree.mat_vec(ones.data(), twice.data(), 0);
        for (int i = 0; i < n; i += 97)
            EXPECT_NEAR(twice[static_cast<std::size_t>(i)], 2 * y[static_cast<std::size_t>(i)],
                        1e-12 * std::fabs(y[static_cast<std::size_t>(i)]));
        // The near field holds the dense matrix's own diagonal entries.
        std::vector<double> d(static_cast<std::size_t>(n), 0.0);
        tree.add_near_diagonal(d.data(), 2.0);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::fmax(worst, std::fabs(d[static_cast<std::size_t>(i)] /
                                                   diagonal[static_cast<std::size_t>(i)] -
                                               2));
        EXPECT_LT(worst, 1e-13);
        m.fast_multipole = 0;
        m.fmm_tree = nullptr;
        if (c.num_level == 2) {
            // Truncation, not a fault: order 8 shrinks the difference.
            bem_FmmTree eight;
            eight.num_level = c.num_level;
            eight.build(s.mesh, 8);
            eight.setup(&m);
            std::vector<double> y8(static_cast<std::size_t>(n), 0.0);
            eight.mat_vec(x.data(), y8.data(), 0);
            EXPECT_LT(relative_difference(y8, y_dense), random_error / 3);
            m.fast_multipole = 0;
            m.fmm_tree = nullptr;
        }
    }
}

// The double layer: the normal derivative on the source facets (test
// normal 0, the double-layer moments) and, through a transposed tree, on
// the target facets (test normal 1). Coincident facets give nothing; the
// product is within the p = 4 truncation of the dense one.
TEST(FastMultipoleOperator, DoubleLayerProductsEqualTheDenseOnes)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    for (const bem_Layout layout : {kFacet, kVertex})
        for (const bool transposed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (layout.vertex ? "nodal" : "constant")
                                            << (transposed ? ", transposed" : ""));
            DenseSingleLayer dense(s.mesh, layout, false, transposed);
            bem_Matrix& m = dense.m;
            m.skip_self_terms = 1;
            const int n = m.rows;
            const std::vector<double> x = random_vector(n, 5),
                                      ones(static_cast<std::size_t>(n), 1.0);
            std::vector<double> y_dense(static_cast<std::size_t>(n)),
                y_ones(static_cast<std::size_t>(n));
            m.mat_vec(x.data(), y_dense.data());
            m.mat_vec(ones.data(), y_ones.data());
            double random_error[2] = {0.0, 0.0};
            for (const int order : {4, 8}) {
                bem_FmmTree tree;
                tree.num_level = 2;
                tree.transposed = transposed ? 1 : 0;
                tree.build(s.mesh, order);
                tree.setup(&m);
                std::vector<double> y(static_cast<std::size_t>(n));
                m.mat_vec(x.data(), y.data());
                random_error[order == 8] = relative_difference(y, y_dense);
                m.mat_vec(ones.data(), y.data());
                EXPECT_LT(relative_difference(y, y_ones), 1e-2) << order;
                m.fast_multipole = 0;
                m.fmm_tree = nullptr;
                if (transposed) { // the set-up swapped them; equal layouts
                    std::swap(m.test_layout, m.trial_layout);
                }
            }
            EXPECT_LT(random_error[0], 3e-2); // 0.9 % to 2.3 % seen; 1/r^2 decays faster
            EXPECT_LT(random_error[1], random_error[0] / 3);
        }
}

// The panel pairs' double layer: constant test and nodal trial functions,
// through a transposed tree, act as the dense operator of nodal test and
// constant trial functions with the test facets' normal.
TEST(FastMultipoleOperator, TransposedTreeOfMixedLayoutsIsTheTransposedDoubleLayer)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    DenseSingleLayer dense(s.mesh, kVertex, kFacet, false, true);
    DenseSingleLayer fast(s.mesh, kFacet, kVertex, false, true);
    fast.m.skip_self_terms = 1;
    bem_FmmTree tree;
    tree.num_level = 2;
    tree.transposed = 1;
    tree.build(s.mesh, 8);
    tree.setup(&fast.m);
    ASSERT_EQ(fast.m.rows, dense.m.rows);
    ASSERT_EQ(fast.m.columns, dense.m.columns);
    EXPECT_EQ(fast.m.test_layout.vertex, 1);
    EXPECT_EQ(fast.m.trial_layout.facet, 1);
    const std::vector<double> x = random_vector(dense.m.columns, 3);
    std::vector<double> y_dense(static_cast<std::size_t>(dense.m.rows)), y(y_dense.size());
    dense.m.mat_vec(x.data(), y_dense.data());
    fast.m.mat_vec(x.data(), y.data());
    EXPECT_LT(relative_difference(y, y_dense), 2e-3); // order 8, as above
}

// The fast-multipole panel-pair blocks of a panel with itself, as the
// block structure asks for them (constant test functions, f1 = 1, f2 = 0,
// a = 2): P is the single layer of constant functions, Q the transposed
// double layer; the printed depth is one more than the level limit.
TEST(PanelInteraction, FastMultipoleBlocksOfASphere)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    s.mesh->number_points(kVertex);
    bem_PanelInteraction pair;
    pair.first_mesh = pair.second_mesh = s.mesh;
    pair.test_side = 1;
    pair.max_sparse_power = 6;
    pair.num_level = 2;
    testing::internal::CaptureStdout();
    pair.build_fmm_blocks(1, 0, 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(pair.p_tree, nullptr);
    ASSERT_NE(pair.q_tree, nullptr);
    ASSERT_NE(pair.local, nullptr);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "P, num_level: 3, max_sparse_power: 6, max_leaf: 500, leaf0,nt: %d, np: %d\n"
                  "Q, num_level: 3, max_sparse_power: 6, max_leaf: 500\nleaf0, nt: % d, np : % d\n",
                  pair.p_tree->first_leaf->n_facets, pair.p_tree->first_leaf->n_points,
                  pair.q_tree->first_leaf->n_facets, pair.q_tree->first_leaf->n_points);
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(pair.P->dense_rows, nullptr); // deferred: no dense storage

    DenseSingleLayer p(s.mesh, kFacet, kFacet, true, false);
    DenseSingleLayer q(s.mesh, kVertex, kFacet, false, true);
    ASSERT_EQ(pair.P->rows, p.m.rows);
    ASSERT_EQ(pair.Q->rows, q.m.rows); // the transposed layout: one row per vertex
    ASSERT_EQ(pair.Q->columns, q.m.columns);
    for (auto [fast, dense, tolerance] :
         {std::tuple{pair.P, &p.m, 1e-3}, std::tuple{pair.Q, &q.m, 1e-2}}) { // p = 6
        const std::vector<double> x = random_vector(dense->columns, 13);
        std::vector<double> y_dense(static_cast<std::size_t>(dense->rows)), y(y_dense.size());
        dense->mat_vec(x.data(), y_dense.data());
        fast->mat_vec(x.data(), y.data());
        EXPECT_LT(relative_difference(y, y_dense), tolerance);
    }
}

// A near block of constant functions holds the dense entries between a
// leaf's facets and its near leaves' facets, one column per facet.
TEST(FastMultipoleOperator, NearBlocksHoldTheDenseEntries)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    DenseSingleLayer dense(s.mesh, kFacet);
    bem_FmmTree tree;
    tree.num_level = 2;
    tree.build(s.mesh, 4);
    tree.setup(&dense.m);
    int checked = 0;
    for (const bem_FmmCluster* l = tree.first_leaf; l != nullptr; l = l->next_leaf) {
        ASSERT_EQ(l->n_rows, l->n_facets);
        int near_facets = 0;
        for (const bem_FmmCluster* n : l->near)
            near_facets += n->n_facets;
        EXPECT_EQ(l->n_near_columns, near_facets);
        for (int c = 1; c < l->n_near_columns; ++c)
            EXPECT_LT(l->column_unknowns[static_cast<std::size_t>(c - 1)],
                      l->column_unknowns[static_cast<std::size_t>(c)]);
        for (int r = 0; r < l->n_rows; ++r) {
            const int i = l->targets[static_cast<std::size_t>(r)];
            for (int c = 0; c < l->n_near_columns; ++c) {
                const int j = l->column_unknowns[static_cast<std::size_t>(c)];
                ASSERT_NEAR(l->near_block[static_cast<std::size_t>(r + c * l->n_rows)],
                            dense.m.entry(i, j), 1e-14 * std::fabs(dense.m.entry(i, j)));
                ++checked;
            }
            for (int c = 0; c < l->n_sources; ++c) {
                const int j = l->sources[static_cast<std::size_t>(c)];
                ASSERT_NEAR(l->self_block[static_cast<std::size_t>(r + c * l->n_rows)],
                            dense.m.entry(i, j), 1e-14 * std::fabs(dense.m.entry(i, j)));
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

// The preconditioner of the leaves' self blocks: applied to s times the
// dense single layer restricted to each leaf's facets (every facet in one
// leaf) it gives the density back; a nodal operator (a point in several
// leaves) and a scale of 0 keep the identity.
TEST(FastMultipoleOperator, LeafSelfBlockInverseUndoesTheLeavesDenseBlocks)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    for (const bem_Layout layout : {kFacet, kVertex}) {
        SCOPED_TRACE(layout.facet ? "constant" : "nodal");
        DenseSingleLayer dense(s.mesh, layout);
        const int n = dense.m.rows;
        bem_FmmTree tree;
        tree.num_level = 2;
        tree.build(s.mesh, 4);
        tree.setup(&dense.m);
        std::vector<int> leaf_of(static_cast<std::size_t>(n), -1);
        int leaves = 0;
        for (const bem_FmmCluster* l = tree.first_leaf; l != nullptr; l = l->next_leaf, ++leaves)
            for (const int u : l->targets)
                leaf_of[static_cast<std::size_t>(u)] = leaves;
        ASSERT_GT(leaves, 8);
        const double scale = 2.5e-3;
        const std::vector<double> x = random_vector(n, 5);
        std::vector<double> y(static_cast<std::size_t>(n), 0.0), z(y.size(), 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (leaf_of[static_cast<std::size_t>(i)] == leaf_of[static_cast<std::size_t>(j)])
                    y[static_cast<std::size_t>(i)] +=
                        scale * dense.m.entry(i, j) * x[static_cast<std::size_t>(j)];
        voluna::detail::FmmSelfBlockInverse(dense.m, scale).apply(y.data(), z.data(), n);
        if (layout.facet == 1)
            EXPECT_LT(relative_difference(z, x), 1e-10);
        else
            EXPECT_EQ(z, y);
        voluna::detail::FmmSelfBlockInverse(dense.m, 0.0).apply(y.data(), z.data(), n);
        EXPECT_EQ(z, y);
        dense.m.fast_multipole = 0;
        dense.m.fmm_tree = nullptr;
    }
}

// Conjugate gradients on A x = b, A applied by `apply`: the single layer
// is symmetric positive definite, its tree product so to the truncation.
std::vector<double> conjugate_gradients(const std::function<void(const double*, double*)>& apply,
                                        const std::vector<double>& b)
{
    const std::size_t n = b.size();
    std::vector<double> x(n, 0.0), r = b, p = b, q(n);
    auto dot = [n](const std::vector<double>& u, const std::vector<double>& v) {
        double t = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            t += u[i] * v[i];
        return t;
    };
    double rr = dot(r, r);
    const double stop = 1e-24 * rr;
    for (std::size_t it = 0; it < n && rr > stop; ++it) {
        std::fill(q.begin(), q.end(), 0.0);
        apply(p.data(), q.data());
        const double alpha = rr / dot(p, q);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        const double next = dot(r, r);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = r[i] + next / rr * p[i];
        rr = next;
    }
    return x;
}

// The charge over eps0 of a sphere at 1 V from its panel pair: P sigma = b,
// b the double layer's row sums (with the local term), the charge the sum
// of area times sigma.
double charge_over_eps0(const bem_Matrix& P, const std::vector<double>& b,
                        const std::vector<double>& area)
{
    const std::vector<double> sigma =
        conjugate_gradients([&P](const double* x, double* y) { P.add_mat_vec(x, y); }, b);
    double q = 0.0;
    for (std::size_t i = 0; i < sigma.size(); ++i)
        q += sigma[i] * area[i];
    return q;
}

// The electrostatic blocks of a panel with itself through trees (operator
// kind 1, constant test functions): seen from outside, the sphere's charge
// at 1 V equals the dense blocks' within the truncation, a hundred times
// closer at p = 4 than at p = 2; the single layer's diagonal is the dense one's; the double
// layer's sources with half the local term are the dense row sums.
TEST(PanelInteraction, ElectrostaticTreeBlocksGiveTheDenseCapacitance)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        for (double& c : f->on)
            c = -c;
    std::vector<double> area;
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        area.push_back(f->area());
    const int n = static_cast<int>(area.size());
    bem_PanelInteraction dense;
    dense.first_mesh = dense.second_mesh = s.mesh;
    dense.test_side = 1;
    dense.build_dense_blocks(1, 0, 1);
    std::vector<double> b_dense(static_cast<std::size_t>(n), 0.0);
    const std::vector<double> ones(static_cast<std::size_t>(dense.Q->columns), 1.0);
    dense.Q->add_mat_vec(ones.data(), b_dense.data());
    const double q_dense = charge_over_eps0(*dense.P, b_dense, area);
    EXPECT_NEAR(q_dense, 4 * M_PI, 1e-2 * 4 * M_PI);

    double error[2] = {0.0, 0.0};
    for (const int order : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "p = " << order);
        bem_PanelInteraction fast;
        fast.first_mesh = fast.second_mesh = s.mesh;
        fast.test_side = 1;
        fast.max_sparse_power = order;
        fast.num_level = 2;
        testing::internal::CaptureStdout();
        voluna::detail::build_electrostatic_fmm_blocks(fast);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fast.P->fast_multipole, 1);
        ASSERT_EQ(fast.Q->fast_multipole, 1);
        ASSERT_EQ(fast.Q->rows, n);
        ASSERT_EQ(fast.Q->columns, dense.Q->columns);
        std::vector<double> b(static_cast<std::size_t>(n), 0.0),
            local(static_cast<std::size_t>(n), 0.0);
        fast.Q->add_mat_vec(ones.data(), b.data());
        fast.local->add_mat_vec(ones.data(), local.data());
        for (int i = 0; i < n; ++i)
            b[static_cast<std::size_t>(i)] += 0.5 * local[static_cast<std::size_t>(i)];
        const double source_error = relative_difference(b, b_dense);
        EXPECT_LT(source_error, order == 2 ? 5e-2 : 1e-3); // 1.5e-2 and 4.7e-4 seen
        const std::vector<double> d = voluna::detail::fmm_diagonal(*fast.P);
        for (int i = 0; i < n; i += 37)
            EXPECT_NEAR(d[static_cast<std::size_t>(i)], dense.P->entry(i, i),
                        1e-13 * dense.P->entry(i, i));
        error[order == 4] = std::fabs(charge_over_eps0(*fast.P, b, area) / q_dense - 1.0);
    }
    EXPECT_LT(error[0], 2e-2); // 7.0e-3 seen at p = 2
    EXPECT_LT(error[1], 2e-4); // 4.5e-5 seen at p = 4
    EXPECT_LT(error[1], error[0] / 30);
}

} // namespace
