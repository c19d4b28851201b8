// The shared modal basis on a system with known modes: bilinear elements
// on a rectangle of nx x ny interior nodes, both ends of each direction
// held, K = Kx (x) My + Mx (x) Ky and M = Mx (x) My from the 1-D stiffness
// (1/h) [-1 2 -1] and consistent mass (h/6) [1 4 1]. Its eigenvalues are
// the sums of the 1-D ones, omega^2 = (6/h^2) (1 - cos t) / (2 + cos t),
// t = k pi h, and the two sides' lengths make close but distinct pairs.
#include "Fem_Matrix.h"
#include "yException3D.h"

#include "formulations/mechanics/modal_basis.h"
#include "formulations/solve/linear_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

struct Chain {
    double h;
    int n; // interior nodes
    double stiffness(int a, int b) const
    {
        return a == b ? 2.0 / h : (std::abs(a - b) == 1 ? -1.0 / h : 0.0);
    }
    double mass(int a, int b) const
    {
        return a == b ? 4.0 * h / 6.0 : (std::abs(a - b) == 1 ? h / 6.0 : 0.0);
    }
    double omega2(int k) const
    {
        const double c = std::cos(k * std::acos(-1.0) * h);
        return 6.0 / (h * h) * (1.0 - c) / (2.0 + c);
    }
};

// K and M of the rectangle in the first two value sets (strict upper
// triangle in the rows, diagonals apart).
void fill_rectangle(Fem_Matrix& m, const Chain& x, const Chain& y)
{
    const int n = x.n * y.n;
    std::vector<int> start{0}, col;
    std::vector<double> k, mass, kd(n), md(n);
    for (int r = 0; r < n; ++r) {
        const int ix = r % x.n, iy = r / x.n;
        for (int jy = iy; jy <= std::min(iy + 1, y.n - 1); ++jy)
            for (int jx = std::max(ix - 1, 0); jx <= std::min(ix + 1, x.n - 1); ++jx) {
                const int c = jy * x.n + jx;
                if (c < r)
                    continue;
                const double kv =
                    x.stiffness(ix, jx) * y.mass(iy, jy) + x.mass(ix, jx) * y.stiffness(iy, jy);
                const double mv = x.mass(ix, jx) * y.mass(iy, jy);
                if (c == r) {
                    kd[r] = kv;
                    md[r] = mv;
                } else {
                    col.push_back(c);
                    k.push_back(kv);
                    mass.push_back(mv);
                }
            }
        start.push_back(static_cast<int>(col.size()));
    }
    const int nnz = static_cast<int>(col.size());
    m.initiation(n, nnz);
    m.initiation2(n, nnz);
    std::copy(start.begin(), start.end(), m.row_start);
    std::copy(col.begin(), col.end(), m.col_index);
    std::copy(k.begin(), k.end(), m.terms);
    std::copy(mass.begin(), mass.end(), m.terms2);
    std::copy(kd.begin(), kd.end(), m.diagonal);
    std::copy(md.begin(), md.end(), m.diagonal2);
}

} // namespace

// The modal analysis's subspace and the subspace of 200 give the 21
// lowest modes of the rectangle: omega^2 within 1e-10 of the closed form
// and of each other, modes K-orthonormal within 1e-8.
TEST(ModalBasis, SubspacesGiveTheKnownModesKOrthonormal)
{
    const Chain x{1.0 / 18.0, 17}, y{1.0 / 21.0, 20};
    std::vector<double> exact;
    for (int i = 1; i <= x.n; ++i)
        for (int j = 1; j <= y.n; ++j)
            exact.push_back(x.omega2(i) + y.omega2(j));
    std::sort(exact.begin(), exact.end());
    constexpr int kRequested = 21;
    std::vector<std::vector<double>> frequencies;
    for (const int subspace : {vd::modal_subspace(kRequested), 200}) {
        SCOPED_TRACE(subspace);
        vd::OwnedMatrix owned;
        Fem_Matrix& m = *owned.get();
        fill_rectangle(m, x, y);
        const vd::ModalBasis basis =
            vd::solve_modal_basis(m, {"modal analysis", kRequested, subspace, true, false});
        ASSERT_EQ(basis.converged, kRequested);
        ASSERT_EQ(basis.n, x.n * y.n);
        std::vector<double> product(static_cast<std::size_t>(basis.n));
        frequencies.emplace_back();
        for (int a = 0; a < kRequested; ++a) {
            EXPECT_NEAR(1.0 / basis.lambda[static_cast<std::size_t>(a)],
                        exact[static_cast<std::size_t>(a)],
                        1e-10 * exact[static_cast<std::size_t>(a)])
                << a;
            frequencies.back().push_back(basis.frequency(a));
            m.mat_vec(basis.n, basis.mode(a), product.data());
            for (int b = 0; b < kRequested; ++b) {
                double kk = 0.0;
                for (int i = 0; i < basis.n; ++i)
                    kk += basis.mode(b)[i] * product[static_cast<std::size_t>(i)];
                EXPECT_NEAR(kk, a == b ? 1.0 : 0.0, 1e-8) << a << " " << b;
            }
        }
    }
    for (int a = 0; a < kRequested; ++a)
        EXPECT_NEAR(frequencies[0][static_cast<std::size_t>(a)],
                    frequencies[1][static_cast<std::size_t>(a)],
                    1e-10 * frequencies[1][static_cast<std::size_t>(a)]);
}

// A model with fewer unknowns than the subspace needs is refused before
// any factorisation, naming both counts.
TEST(ModalBasis, FewerUnknownsThanTheSubspaceAreRefused)
{
    const Chain x{1.0 / 6.0, 5}, y{1.0 / 8.0, 7};
    vd::OwnedMatrix owned;
    fill_rectangle(*owned.get(), x, y);
    const int subspace = vd::modal_subspace(21);
    ASSERT_GT(subspace, 35);
    testing::internal::CaptureStdout();
    try {
        vd::solve_modal_basis(*owned.get(), {"modal analysis", 21, subspace, true, false});
        ADD_FAILURE() << "not refused";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 2);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("needs at least " + std::to_string(subspace) + " free unknowns"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the model has 35"), std::string::npos) << out;
}
