// Spherical harmonics of the Laplace kernel and the Greengard-Rokhlin
// translations M2M, M2L and L2L: the tables are built once at the root,
// the per-box shift and operator vectors once at set-up, so that a product
// is table-driven complex multiply-adds.
//
// Y_n^m = sqrt((n - |m|)! / (n + |m|)!) P_n^|m|(cos theta) e^(i m phi),
// P_n^m with the Condon-Shortley sign; 1/|x - y| = sum over (n, m) of
// rho_y^n Y_n^-m(y) Y_n^m(x) / rho_x^(n+1) for rho_y < rho_x.
#include "bem_FmmTree.h"

#include "detail/fmm_translations.h"

#include <cmath>
#include <cstdio>

namespace {

// Builds and applies the translations that carry multipole and local expansions through a tree of
// boxes. The root first fills its Legendre table and then, from it, the coefficient lists of the
// three translations; each initialiser also hands the table pointer down to all descendants. With
// the tables in place, each box evaluates harmonics of the centre differences to its parent, its
// interaction partners and its children. The products then only combine coefficients, expansions
// and these stored vectors: upward by M2M, across by M2L, downward by L2L. Expansions are
// interleaved real and imaginary parts, so the pair of (n, m) starts at twice its term index.
constexpr int kMaxSeriesOrder = 8;
// Bounds the stack arrays of the harmonics. M2L asks for 2p degrees, 16 at p = 8, so p must not
// exceed kMaxSeriesOrder.
constexpr int kMaxDegree = 2 * kMaxSeriesOrder + 1;
constexpr double kAxisTolerance = 1e-10;
constexpr char kAnmError[] = "ERROR in get_Anm, n < m !!!\n";

int term(int n, int m)
{
    // Degree n fills the indices n^2 to n^2 + 2n, so p degrees take p^2 terms; (2, -1) is at 5.
    return n * n + n + m;
}

double factorial(int n)
{
    // A double because the tables reach 30! at p = 8, far beyond the integer types.
    double f = 1.0;
    for (int k = 2; k <= n; ++k)
        f *= k;
    return f;
}

// i^e for an even exponent e.
double i_power(int e)
{
    return (e / 2) % 2 == 0 ? 1.0 : -1.0;
}

// out += c x a x b (complex pairs).
void complex_mul_add(double c, const double* a, const double* b, double* out)
{
    out[0] += c * (a[0] * b[0] - a[1] * b[1]);
    out[1] += c * (a[0] * b[1] + a[1] * b[0]);
}

struct Direction {
    double rho, cos_t, sin_t, cos_p, sin_p;
};

Direction spherical_direction(const double d[3])
{
    Direction s{};
    s.rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Leaves before the division by rho. With radius 0 the solid harmonics keep just their degree
    // 0 term, which makes a zero shift the identity.
    if (s.rho == 0.0)
        return {0.0, 1.0, 0.0, 1.0, 0.0};
    s.cos_t = d[2] / s.rho;
    const double xy = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (xy > kAxisTolerance) {
        s.cos_p = d[0] / xy;
        s.sin_p = d[1] / xy;
    } else {
        s.cos_p = d[2] > 0.0 ? 1.0 : -1.0;
        s.sin_p = 0.0;
    }
    // Rounding can push cos_t squared above 1; fmax keeps the root from becoming NaN.
    s.sin_t = std::sqrt(std::fmax(0.0, 1.0 - s.cos_t * s.cos_t));
    return s;
}

// radial(n) x Y_n^(sign m) for n < n_max, with radial(n) given.
void harmonics(const bem_FmmTables& t, const Direction& s, int n_max, int sign,
               const double* radial, double* out)
{
    double ct[kMaxDegree], st[kMaxDegree], ep[2 * kMaxDegree];
    ct[0] = st[0] = 1.0;
    ep[0] = 1.0;
    ep[1] = 0.0;
    for (int k = 1; k < n_max; ++k) {
        ct[k] = ct[k - 1] * s.cos_t;
        st[k] = st[k - 1] * s.sin_t;
        ep[2 * k] = ep[2 * k - 2] * s.cos_p - ep[2 * k - 1] * s.sin_p;
        ep[2 * k + 1] = ep[2 * k - 2] * s.sin_p + ep[2 * k - 1] * s.cos_p;
    }
    for (int n = 0; n < n_max; ++n)
        for (int a = 0; a <= n; ++a) {
            // Coefficients of one (n, a) lie together, in falling powers of cos theta with step 2.
            // For n = 2, a = 0 they are 1.5 and -0.5, giving 1.5 cos^2 - 0.5.
            const double* c =
                t.legendre.data() + t.legendre_start[static_cast<std::size_t>(n * (n + 1) / 2 + a)];
            double poly = 0.0;
            for (int h = 0; 2 * h <= n - a; ++h)
                poly += c[h] * ct[n - a - 2 * h];
            const double v = radial[n] * poly * st[a];
            // Order -a is the conjugate of order a, and sign = -1 swaps the two. For a = 0 both
            // pointers name the same slot, which is harmless because the imaginary part is zero.
            double* plus = out + 2 * term(n, a);
            double* minus = out + 2 * term(n, -a);
            plus[0] = v * ep[2 * a];
            plus[1] = sign * v * ep[2 * a + 1];
            minus[0] = plus[0];
            minus[1] = -plus[1];
        }
}

void distribute(bem_FmmCluster* c, const bem_FmmTables* t, int n_terms)
{
    // Boxes only borrow the tables; the root owns them and has to outlive their use.
    c->tables = t;
    c->n_terms = n_terms;
    for (auto& d : c->children)
        distribute(d.get(), t, n_terms);
}

void difference(const double a[3], const double b[3], double d[3])
{
    for (int k = 0; k < 3; ++k)
        d[k] = a[k] - b[k];
}

} // namespace

double get_Anm(int n, int m)
{
    const int a = m < 0 ? -m : m;
    if (n < a) {
        std::printf(kAnmError);
        return 1.0;
    }
    // Yields (-1)^n / sqrt((n - |m|)! (n + |m|)!), dividing factor by factor: (2, 0) gives 0.5,
    // (1, 1) gives -1/sqrt(2).
    double v = n % 2 == 0 ? 1.0 : -1.0;
    for (int k = 2; k <= n - a; ++k)
        v /= std::sqrt(static_cast<double>(k));
    for (int k = 2; k <= n + a; ++k)
        v /= std::sqrt(static_cast<double>(k));
    return v;
}

void solid_harmonics(const bem_FmmTables& t, const double d[3], int n_max, int sign, double* out)
{
    const Direction s = spherical_direction(d);
    double radial[kMaxDegree];
    radial[0] = 1.0;
    for (int n = 1; n < n_max; ++n)
        radial[n] = radial[n - 1] * s.rho;
    harmonics(t, s, n_max, sign, radial, out);
}

void irregular_harmonics(const bem_FmmTables& t, const double d[3], int n_max, double* out)
{
    const Direction s = spherical_direction(d);
    double radial[kMaxDegree];
    // Needs d nonzero. Degree n carries 1 / rho^(n+1), so rho = 2 starts with 0.5, 0.25.
    radial[0] = 1.0 / s.rho;
    for (int n = 1; n < n_max; ++n)
        radial[n] = radial[n - 1] / s.rho;
    harmonics(t, s, n_max, 1, radial, out);
}

void bem_FmmCluster::init_legendre_table()
{
    // Only a root without a table builds one, so repeated calls do not append a second set.
    if (parent == nullptr && (own_tables == nullptr || own_tables->legendre.empty())) {
        if (own_tables == nullptr)
            own_tables = std::make_unique<bem_FmmTables>();
        bem_FmmTables& t = *own_tables;
        // Runs to 2p because M2L combines degrees j + n up to 2p - 2. The loop order has to match
        // the n(n + 1)/2 + m lookup in harmonics.
        for (int n = 0; n < 2 * p; ++n)
            for (int m = 0; m <= n; ++m) {
                t.legendre_start.push_back(static_cast<int>(t.legendre.size()));
                const double norm = std::sqrt(factorial(n - m) / factorial(n + m));
                for (int h = 0; 2 * h <= n - m; ++h) {
                    const double sign = (m + h) % 2 == 0 ? 1.0 : -1.0;
                    t.legendre.push_back(sign * norm * factorial(2 * n - 2 * h) /
                                         (std::ldexp(1.0, n) * factorial(h) * factorial(n - h) *
                                          factorial(n - m - 2 * h)));
                }
            }
    }
    if (parent == nullptr)
        distribute(this, own_tables.get(), p * p);
}

void bem_FmmCluster::init_translation_tables()
{
    // Requires init_legendre_table to have run on the root: without own_tables nothing is built
    // here.
    if (parent == nullptr && own_tables != nullptr && own_tables->A.empty()) {
        bem_FmmTables& t = *own_tables;
        for (int n = 0; n < 2 * p; ++n)
            for (int m = -n; m <= n; ++m)
                t.A.push_back(get_Anm(n, m));
        auto A = [&](int n, int m) { return t.A[static_cast<std::size_t>(term(n, m))]; };
        for (int j = 0; j < p; ++j)
            for (int k = -j; k <= j; ++k)
                for (int n = 0; n <= j; ++n)
                    for (int m = -n; m <= n; ++m) {
                        // Degree j - n has no order k - m beyond its own range; term would then
                        // point into another degree.
                        if (std::abs(k - m) > j - n)
                            continue;
                        const int e = std::abs(k) - std::abs(m) - std::abs(k - m);
                        // Fields are coefficient, target, child multipole, shift. For target (1,
                        // 0) the entries n = 0 and n = 1 with m = 0 both have coefficient 1: the
                        // child's own term, and its degree 0 term times the shift.
                        t.m2m.push_back({i_power(e) * A(n, m) * A(j - n, k - m) / A(j, k),
                                         term(j, k), term(j - n, k - m), term(n, m)});
                    }
        // The product's plan takes the entries of the targets k >= 0 as they
        // come, one group a target.
        for (int j = 0; j < p; ++j)
            for (int k = -j; k <= j; ++k) {
                // Targets with k < 0 are left out of the plan, since apply_m2l gets them by
                // conjugation.
                if (k >= 0) {
                    t.m2l_plan_targets.insert(t.m2l_plan_targets.end(), {j, k});
                    t.m2l_plan_start.push_back(static_cast<int>(t.m2l_plan.size()));
                }
                for (int n = 0; n < p; ++n)
                    for (int m = -n; m <= n; ++m) {
                        const int e = std::abs(k - m) - std::abs(k) - std::abs(m);
                        const double sign = n % 2 == 0 ? 1.0 : -1.0;
                        const double c = sign * i_power(e) * A(n, m) * A(j, k) / A(j + n, m - k);
                        const bem_FmmTranslationTerm entry{c, term(j, k), term(n, m),
                                                           term(j + n, m - k)};
                        t.m2l.push_back(entry);
                        // Indices are doubled here so the product can add them directly to
                        // pointers to double.
                        if (k >= 0)
                            t.m2l_plan.push_back({c, 2 * entry.first, 2 * entry.second});
                    }
            }
        // Closing bound: the last group also reads start[g + 1].
        t.m2l_plan_start.push_back(static_cast<int>(t.m2l_plan.size()));
        for (int j = 0; j < p; ++j)
            for (int k = -j; k <= j; ++k)
                for (int n = j; n < p; ++n)
                    for (int m = -n; m <= n; ++m) {
                        // Only parent degrees n >= j feed degree j, and the shift of degree n - j
                        // must have the order m - k.
                        if (std::abs(m - k) > n - j)
                            continue;
                        const int e = std::abs(m) - std::abs(m - k) - std::abs(k);
                        const double sign = (n + j) % 2 == 0 ? 1.0 : -1.0;
                        t.l2l.push_back({sign * i_power(e) * A(n - j, m - k) * A(j, k) / A(n, m),
                                         term(j, k), term(n, m), term(n - j, m - k)});
                    }
    }
    if (parent == nullptr)
        distribute(this, own_tables.get(), p * p);
}

void bem_FmmCluster::compute_m2m_shift()
{
    double d[3];
    // Needs a parent, so it is not for the root. The vector runs from the parent's centre to this
    // one, and sign -1 stores the conjugate harmonics.
    difference(center, parent->center, d);
    m2m_shift.assign(static_cast<std::size_t>(2 * p * p), 0.0);
    solid_harmonics(*tables, d, p, -1, m2m_shift.data());
}

void bem_FmmCluster::compute_m2l_operators()
{
    const std::size_t block = static_cast<std::size_t>(2 * (2 * p) * (2 * p));
    // Block i belongs to interaction[i]; changing or reordering that list calls for a new
    // computation.
    m2l_operators.assign(block * interaction.size(), 0.0);
    for (std::size_t i = 0; i < interaction.size(); ++i) {
        double d[3];
        difference(interaction[i]->center, center, d);
        irregular_harmonics(*tables, d, 2 * p, m2l_operators.data() + block * i);
    }
}

void bem_FmmCluster::compute_l2l_shifts()
{
    for (auto& c : children) {
        double d[3];
        // Points from child to parent, opposite to the M2M shift; the factor (-1)^(n + j) in the
        // L2L coefficients accounts for it. The result is stored in the child.
        difference(center, c->center, d);
        c->l2l_shift.assign(static_cast<std::size_t>(2 * p * p), 0.0);
        solid_harmonics(*tables, d, p, 1, c->l2l_shift.data());
    }
}

// Interaction by interaction, each target's terms summed in registers:
// the operators of one entry stay in the first-level cache.
void bem_FmmCluster::apply_m2l()
{
    const std::size_t block = static_cast<std::size_t>(2 * (2 * p) * (2 * p));
    const std::vector<int>& start = tables->m2l_plan_start;
    const std::size_t groups = tables->m2l_plan_targets.size() / 2;
    // Holds p(p + 1)/2 complex sums, 72 doubles at p = 8.
    double sum[kMaxSeriesOrder * (kMaxSeriesOrder + 1)] = {}; // per target k >= 0
    const bem_FmmPlanTerm* plan = tables->m2l_plan.data();
    for (std::size_t i = 0; i < interaction.size(); ++i) {
        const double* M = interaction[i]->multipole.data();
        const double* T = m2l_operators.data() + block * i;
        for (std::size_t g = 0; g < groups; ++g) {
            double re = 0.0, im = 0.0;
            for (int q = start[g]; q < start[g + 1]; ++q) {
                const bem_FmmPlanTerm& e = plan[q];
                const double* a = M + e.source;
                const double* b = T + e.op;
                re += e.coefficient * (a[0] * b[0] - a[1] * b[1]);
                im += e.coefficient * (a[0] * b[1] + a[1] * b[0]);
            }
            sum[2 * g] += re;
            sum[2 * g + 1] += im;
        }
    }
    double* L = local.data();
    for (std::size_t g = 0; g < groups; ++g) {
        const int j = tables->m2l_plan_targets[2 * g], k = tables->m2l_plan_targets[2 * g + 1];
        double* plus = L + 2 * term(j, k);
        // Adds to local without clearing it, so earlier contributions stay.
        plus[0] += sum[2 * g];
        plus[1] += sum[2 * g + 1];
        // Order 0 is its own mirror; going on would add its sum twice.
        if (k == 0)
            continue;
        double* minus = L + 2 * term(j, -k);
        minus[0] += sum[2 * g];
        minus[1] -= sum[2 * g + 1];
    }
}

namespace voluna::detail {

// M(parent) += translated M(child); L(child) += translated L(parent).
void fmm_add_m2m(const bem_FmmCluster& child, double* parent_multipole)
{
    // Accumulates into the caller's buffer, which has to be zeroed before the first child. The
    // child's multipole must be complete by then.
    for (const bem_FmmTranslationTerm& e : child.tables->m2m)
        complex_mul_add(e.coefficient, child.multipole.data() + 2 * e.first,
                        child.m2m_shift.data() + 2 * e.second, parent_multipole + 2 * e.target);
}

void fmm_add_l2l(const double* parent_local, bem_FmmCluster& child)
{
    // The parent's local expansion must already be final, so the downward pass goes from the root
    // to the leaves.
    for (const bem_FmmTranslationTerm& e : child.tables->l2l)
        complex_mul_add(e.coefficient, parent_local + 2 * e.first,
                        child.l2l_shift.data() + 2 * e.second, child.local.data() + 2 * e.target);
}

} // namespace voluna::detail
