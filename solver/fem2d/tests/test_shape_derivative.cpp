// Shape-derivative matrices against central finite differences of the
// element matrices under a vertex move: every fill, every vertex, both
// directions, isotropic and anisotropic materials, with edge unknowns.
#include "fem2d_shape_derivative_matrix.h"

#include "fem2d_Domain.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem2d_elementary_matrix.h"
#include "fem_Material.h"
#include "support/element_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using element_fixtures::LocalBuffer;

namespace {

using Matrix = std::vector<std::vector<double>>;

// Selects a pair of routines, one building the element matrix and one building its derivative.
// kAnisotropic uses the same derivative routine as kStiffness and differs only in the element
// matrix it is compared with.
enum class Fill {
    kCurl,
    kCurlInverse,
    kStiffness,
    kStiffnessInverse,
    kCoupling,
    kCouplingInverse,
    kMass,
    kMassInverse,
    kAnisotropic
};

struct FillCase {
    const char* name;
    Fill fill;
    // Handed unchanged to both constructors, so the matrix and its derivative are always built for
    // the same form.
    int form;
};

// The plain fills run with form 1 and the inverse ones with form 2. kAnisotropic is not listed,
// because it needs another material and has a test of its own.
const FillCase kFills[] = {
    {"curl stiffness", Fill::kCurl, 1}, {"curl stiffness inverse", Fill::kCurlInverse, 2},
    {"stiffness", Fill::kStiffness, 1}, {"stiffness inverse", Fill::kStiffnessInverse, 2},
    {"coupling", Fill::kCoupling, 1},   {"coupling inverse", Fill::kCouplingInverse, 2},
    {"mass", Fill::kMass, 1},           {"mass inverse", Fill::kMassInverse, 2},
};

// The fills write into a buffer that is local to the calling function, so the used rows and
// columns have to be copied out before it goes away.
Matrix copy(double** m, int rows, int cols)
{
    Matrix out(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols)));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            out[i][j] = m[i][j];
    return out;
}

// The element matrix whose derivative the fill is.
Matrix element_matrix(Fill fill, fem2d_Triangle* t, const fem2d_Basis& basis, double s, int form)
{
    // A fresh buffer for each call, so nothing left by an earlier fill can enter the result.
    LocalBuffer buf;
    fem2d_elementary_matrix m(2, t, basis, 0.0, s, form, buf.get());
    const int n = m.num_edge_dofs;
    switch (fill) {
    case Fill::kCurl:
    case Fill::kCurlInverse: {
        const bool inv = fill == Fill::kCurlInverse;
        // No single fill produces this matrix, so it is put together from three. Points take
        // indices 0 to 2 and edges follow from 3; with three edge unknowns the result is 6 by 6.
        Matrix out(static_cast<std::size_t>(n + 3),
                   std::vector<double>(static_cast<std::size_t>(n + 3)));
        // All three fills write to the same buffer, so each block is copied out before the next
        // fill runs.
        inv ? m.mass_matrix_inverse() : m.mass_matrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[i][j] = buf.get()[i][j];
        // Only the edge rows against the point columns are read. Each entry is stored at its
        // mirrored position too, which makes the assembled matrix symmetric between the two
        // groups.
        inv ? m.coupling_matrix_inverse() : m.coupling_matrix();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j)
                out[3 + i][j] = out[j][3 + i] = buf.get()[3 + i][j];
        inv ? m.stiffness_matrix_inverse() : m.stiffness_matrix();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                out[3 + i][3 + j] = buf.get()[3 + i][3 + j];
        return out;
    }
    case Fill::kStiffness:
        m.stiffness_matrix();
        break;
    case Fill::kStiffnessInverse:
        m.stiffness_matrix_inverse();
        break;
    case Fill::kCoupling:
        m.coupling_matrix();
        break;
    case Fill::kCouplingInverse:
        m.coupling_matrix_inverse();
        break;
    case Fill::kMass:
        m.mass_matrix();
        break;
    case Fill::kMassInverse:
        m.mass_matrix_inverse();
        break;
    case Fill::kAnisotropic:
        // Form 1 uses the ordinary stiffness fill even for a tensor material; form 2 needs the
        // anisotropic one.
        form == 1 ? m.stiffness_matrix() : m.stiffness_matrix_anisotropic();
        break;
    }
    // The size is taken from the matrix object, since it differs between fills. The assembled curl
    // case has returned earlier with its own size.
    return copy(buf.get(), m.rows, m.cols);
}

// The counterpart of element_matrix: both must return the same shape for a given fill, which the
// comparison checks before it looks at entries.
Matrix derivative_matrix(Fill fill, fem2d_Triangle* t, const fem2d_Basis& basis, int vertex,
                         const int* dir, double s, int form)
{
    LocalBuffer buf;
    // The vertex and direction are fixed at construction, so every move needs a new object.
    fem2d_shape_derivative_matrix d(2, t, basis, vertex, dir, buf.get(), s, form);
    switch (fill) {
    case Fill::kCurl:
        d.curl_stiffness_derivative();
        break;
    case Fill::kCurlInverse:
        d.curl_stiffness_derivative_inverse();
        break;
    case Fill::kStiffness:
    case Fill::kAnisotropic:
        d.stiffness_derivative();
        break;
    case Fill::kStiffnessInverse:
        d.stiffness_derivative_inverse();
        break;
    case Fill::kCoupling:
        d.coupling_derivative();
        break;
    case Fill::kCouplingInverse:
        d.coupling_derivative_inverse();
        break;
    case Fill::kMass:
        d.mass_derivative();
        break;
    case Fill::kMassInverse:
        d.mass_derivative_inverse();
        break;
    }
    return copy(buf.get(), d.rows, d.cols);
}

// Central difference with step h = 1e-6 of the triangle size: truncation
// O(h^2) ~ 1e-12 and rounding ~ 1e-16 / 1e-6 = 1e-10 relative, well inside
// the 1e-6 relative tolerance the comparison allows.
void expect_matches_finite_difference(Fill fill, fem2d_Triangle* t, const fem2d_Basis& basis,
                                      double s, int form)
{
    const double h = 1e-6;
    for (int vertex = 0; vertex < 3; ++vertex) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(testing::Message() << "vertex " << vertex << ", axis " << axis);
            // A unit vector along x or y, so the derivative is per unit of coordinate and compares
            // directly with the difference quotient.
            const int dir[2] = {axis == 0 ? 1 : 0, axis == 1 ? 1 : 0};
            // Computed before the vertex is moved, hence at the midpoint of the two displaced
            // positions used below.
            const Matrix d = derivative_matrix(fill, t, basis, vertex, dir, s, form);
            // A reference to the mesh point itself. Writing to it moves the triangle, and
            // element_matrix, which builds a new object at each call, sees the moved shape.
            double& coord = axis == 0 ? t->points[vertex]->x : t->points[vertex]->y;
            const double keep = coord;
            coord = keep + h;
            const Matrix plus = element_matrix(fill, t, basis, s, form);
            coord = keep - h;
            const Matrix minus = element_matrix(fill, t, basis, s, form);
            // Put back before the assertions, because a failing ASSERT leaves the function at once
            // and the same triangle is used for the cases that follow.
            coord = keep;
            ASSERT_EQ(d.size(), plus.size());
            ASSERT_EQ(d[0].size(), plus[0].size());
            // The tolerance is tied to the largest entry of the whole matrix. An entry that is
            // exactly zero, or nearly so, could not meet a bound relative to itself because of the
            // rounding in the quotient.
            double scale = 0.0;
            for (const auto& row : d)
                for (double v : row)
                    scale = std::max(scale, std::fabs(v));
            // An all-zero derivative would make the tolerance zero and the comparison meaningless,
            // so it counts as a failure.
            ASSERT_GT(scale, 0.0);
            for (std::size_t i = 0; i < d.size(); ++i)
                for (std::size_t j = 0; j < d[i].size(); ++j)
                    EXPECT_NEAR(d[i][j], (plus[i][j] - minus[i][j]) / (2.0 * h), 1e-6 * scale)
                        << "entry " << i << ", " << j;
        }
    }
}

// The region is given the address of the material, so the material is declared first and outlives
// it on destruction. For the same reason the element is kept on the heap, where handing over the
// unique_ptr does not move it.
struct Element {
    fem_Material material{2};
    element_fixtures::RegionMesh region;
    fem2d_Triangle* triangle = nullptr;
};

// A skewed triangle whose region has three edge unknowns (6 local dofs).
std::unique_ptr<Element> element(bool anisotropic)
{
    auto e = std::make_unique<Element>();
    if (anisotropic) {
        e->material.set_anisotropic();
        // The scalar is zeroed so that a fill which wrongly used it in place of the tensor would
        // give visibly different numbers.
        e->material.mu = 0.0;
        const double diag[3] = {2.0e-6, 5.0e-6, 5.0e-6}; // components 1 and 2 agree
        for (int i = 0; i < 3; ++i)
            e->material.mu_tensor[i][i] = diag[i];
    } else {
        e->material.mu = 3.0e-6;
    }
    // The corners run counter-clockwise with an area of (1.2 * 0.9 - 0.2 * 0.4) / 2 = 0.5. No side
    // is parallel to an axis, so no term drops out by symmetry.
    e->region = element_fixtures::region_mesh({{0.1, 0.2}, {1.3, 0.4}, {0.5, 1.1}}, {{0, 1, 2}},
                                              &e->material);
    e->region.domain->set_num_edge_dofs(3);
    // Three point unknowns plus the three edge unknowns set above; the two numbers must agree.
    e->region.domain->set_num_element_dofs(6);
    e->triangle = e->region.triangle(0);
    return e;
}

TEST(ShapeDerivative, EveryFillMatchesTheFiniteDifferenceOfItsElementMatrix)
{
    const fem2d_Basis basis = element_fixtures::full_basis();
    auto e = element(false);
    for (const FillCase& c : kFills) {
        // The same unit goes to both matrices. A second value away from 1 reveals a scale factor
        // that is missing or applied to the wrong power.
        for (double s : {1.0, 1e-3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", unit " << s);
            expect_matches_finite_difference(c.fill, e->triangle, basis, s, c.form);
        }
    }
}

// The element matrices weight the two derivatives by the tensor diagonal;
// the derivative must be taken of that weighted metric.
TEST(ShapeDerivative, AnisotropicStiffnessMatchesTheFiniteDifference)
{
    const fem2d_Basis basis = element_fixtures::full_basis();
    auto e = element(true);
    for (int form : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "form " << form);
        expect_matches_finite_difference(Fill::kAnisotropic, e->triangle, basis, 1.0, form);
    }
}

// A tensor with equal components is the isotropic material, at any unit.
TEST(ShapeDerivative, IsotropicTensorGivesTheScalarDerivative)
{
    const fem2d_Basis basis = element_fixtures::full_basis();
    auto iso = element(false);
    auto aniso = element(true);
    // Overwrites the whole diagonal with 3.0e-6, the scalar of the other element, while the
    // anisotropic flag stays set. Both objects then describe one material through different paths.
    for (int i = 0; i < 3; ++i)
        aniso->material.mu_tensor[i][i] = iso->material.mu;
    const int dir[2] = {0, 1};
    LocalBuffer a, b;
    fem2d_shape_derivative_matrix d_iso(2, iso->triangle, basis, 1, dir, a.get(), 1e-3, 2);
    fem2d_shape_derivative_matrix d_aniso(2, aniso->triangle, basis, 1, dir, b.get(), 1e-3, 2);
    d_iso.curl_stiffness_derivative_inverse();
    d_aniso.curl_stiffness_derivative_inverse();
    // The bound is relative to each entry; the added 1e-300 keeps it above zero where an entry
    // vanishes.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(a.get()[i][j], b.get()[i][j], 1e-12 * std::fabs(a.get()[i][j]) + 1e-300);
}

TEST(ShapeDerivative, AxisymmetricFactorEntersOnlyThePointBlockOfTheInverseCurlFill)
{
    const fem2d_Basis basis = element_fixtures::full_basis();
    auto e = element(false);
    const int dir[2] = {1, 0};
    LocalBuffer plain, axi;
    fem2d_shape_derivative_matrix d(2, e->triangle, basis, 2, dir, plain.get(), 1.0, 2);
    d.curl_stiffness_derivative_inverse();
    // Same inputs as the first object but a buffer of its own, so the plain result stays available
    // for the comparison.
    fem2d_shape_derivative_matrix da(2, e->triangle, basis, 2, dir, axi.get(), 1.0, 2);
    EXPECT_FALSE(da.axisymmetric_set());
    // Has to be called before the fill for the factor to take effect.
    da.set_axisymmetric_z(true, e->triangle);
    EXPECT_TRUE(da.axisymmetric_set());
    da.curl_stiffness_derivative_inverse();
    // The x coordinate of the centroid, 1.9 / 3 = 0.633. The factor on the point block is then 2
    // pi / 0.633, about 9.92.
    const double r = (0.1 + 1.3 + 0.5) / 3.0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const double f = (i < 3 && j < 3) ? 2.0 * std::numbers::pi / r : 1.0;
            EXPECT_NEAR(axi.get()[i][j], f * plain.get()[i][j],
                        1e-12 * std::fabs(f * plain.get()[i][j]));
        }
}

TEST(ShapeDerivative, RefusesAVertexOrDirectionOutsideTheTriangle)
{
    const fem2d_Basis basis = element_fixtures::full_basis();
    auto e = element(false);
    LocalBuffer buf;
    // The good direction points along one axis; the bad one has both components set. Each
    // construction below changes a single argument of an otherwise valid call: vertex 3 where 0 to
    // 2 are allowed, the diagonal direction, and form 3. The refusal comes from the constructor,
    // before any fill.
    const int good[2] = {1, 0}, bad[2] = {1, 1};
    EXPECT_THROW(fem2d_shape_derivative_matrix(2, e->triangle, basis, 3, good, buf.get(), 1.0, 1),
                 yException2D);
    EXPECT_THROW(fem2d_shape_derivative_matrix(2, e->triangle, basis, 0, bad, buf.get(), 1.0, 1),
                 yException2D);
    EXPECT_THROW(fem2d_shape_derivative_matrix(2, e->triangle, basis, 0, good, buf.get(), 1.0, 3),
                 yException2D);
}

} // namespace
