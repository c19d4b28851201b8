// The field of a current-driven ring coil by the reduced magnetic scalar
// potential: a ring of rectangular section (10 <= r <= 20 mm, 10 mm high)
// carrying 1 A through its cross-section, in a sphere of air of radius
// 100 mm (tests/data/ring_coil_air.prbmsh, made from its .geo) held at
// the potential 0. The steady-current pre-solve gives the coil's impressed
// field, the nodal potential the rest; the volume mean of B_z over the
// cells within 4 mm of the axis and 3 mm of the mid-plane against
// Biot-Savart's over the same cells.
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kInner = 0.01, kOuter = 0.02, kHeight = 0.01; // m

std::string coil_json()
{
    return R"({"title": "coil", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "far", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"Current": {"name": "coil", "value": 1.0, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}}]}}})";
}

// B_z (T) of a loop of radius a (m) carrying 1 A at (r, z) from its plane.
double loop_bz(double a, double r, double z)
{
    if (r < 1e-12)
        return kMu0 * a * a / (2.0 * std::pow(a * a + z * z, 1.5));
    const double q = (a + r) * (a + r) + z * z;
    const double k = std::sqrt(4.0 * a * r / q);
    return kMu0 / (2.0 * std::numbers::pi * std::sqrt(q)) *
           (std::comp_ellint_1(k) +
            (a * a - r * r - z * z) / ((a - r) * (a - r) + z * z) * std::comp_ellint_2(k));
}

// Biot-Savart of the steady current: over the section J = I / (h r ln(b / a))
// (the loop voltage is the same at every radius), 48 x 24 midpoints.
double coil_bz(double r, double z)
{
    const int n = 48, m = 24;
    const double ln = std::log(kOuter / kInner);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = kInner + (kOuter - kInner) * (i + 0.5) / n;
        const double share = (kOuter - kInner) / n / (a * ln); // of the 1 A
        for (int j = 0; j < m; ++j)
            sum += share / m * loop_bz(a, r, z - kHeight * ((j + 0.5) / m - 0.5));
    }
    return sum;
}

struct CentreField {
    double field = 0.0, biot_savart = 0.0; // volume means of B_z (T)
};

CentreField centre_field()
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/ring_coil_air.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << coil_json();
    CFem3dRunWrapper wrapper;
    testing::internal::CaptureStdout();
    const int status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    const double s = wrapper.mesh->scaling_factor;
    const fem3d_EdgeList* edges = wrapper.mesh->edges;
    const fem3d_PointList* points = wrapper.mesh->points;
    CentreField f;
    double volume = 0.0;
    for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        double c[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            c[0] += s * el->vertices[k]->x / 4;
            c[1] += s * el->vertices[k]->y / 4;
            c[2] += s * el->vertices[k]->z / 4;
        }
        const double r = std::hypot(c[0], c[1]);
        if (r > 0.004 || std::fabs(c[2]) > 0.003)
            continue;
        el->tetra->volume = el->volume;
        double B[3];
        // H = grad phi + h: the nodal potential and the edges' impressed field.
        el->tetra->one_form_field(B, 0.25, 0.25, 0.25, points->solution, nullptr, edges->solution);
        B[2] *= kMu0 / s;
        f.field += B[2] * el->volume;
        f.biot_savart += coil_bz(r, c[2]) * el->volume;
        volume += el->volume;
    }
    f.field /= volume;
    f.biot_savart /= volume;
    return f;
}

// Measured: 1.9 % above Biot-Savart (1.7 % on cells of 1 mm), about 0.4 %
// of it the image of the coil's dipole in the sphere held at one potential.
TEST(MagnetostaticScalarCoils, RingCoilFieldIsBiotSavarts)
{
    const CentreField scalar = centre_field();
    EXPECT_NEAR(scalar.field / scalar.biot_savart, 1.0, 0.02)
        << scalar.field << " T against " << scalar.biot_savart;
}

} // namespace
