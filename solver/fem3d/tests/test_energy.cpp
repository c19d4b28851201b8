// Element energies on a distorted box, against fields of known integral:
// phi = E0 z (nodal, 1/2 eps E0^2 V) and A = 1/2 B0 x r (edge values,
// B0^2 V / (2 mu)), both exact for the element spaces; the printed domain
// lines, subset sums, refusals and the energy file.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_elementary_matrix_derivative.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A 2 x 2 x 2 box of side 2 mesh units, 1 cm each, with its centre point
// moved off the lattice, one domain "core" of material "Oil".
struct DistortedBox {
    voluna_test::BoxProblem box{2, 2.0, 0.01, 0};
    fem3d_Domain& domain = box.add_domain(1);
    double volume_m3 = std::pow(2.0 * 0.01, 3);

    explicit DistortedBox(int problem_type)
    {
        box.sys.problem_type = problem_type;
        box.sys.tetra_table = new fem3d_Basis;
        box.sys.prism_table = new fem3d_Prism_Basis;
        box.sys.hexa_table = new fem3d_Hexa_Basis;
        domain.set_name("core");
        box.material_of(domain).set_name("Oil");
        for (fem3d_Point* p = box.mesh->points->head; p; p = p->next)
            if (p->x == 1.0 && p->y == 1.0 && p->z == 1.0)
                p->set_coor(1.13, 0.91, 1.07);
        for (fem3d_Element* el = box.mesh->elements->head; el; el = el->next)
            el->volume = 0.0;
        box.mesh->elements->calc_volume();
    }
    Fem3d_Mesh* mesh() { return box.mesh.get(); }
};

std::string capture(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(Energy, UniformElectricFieldGivesHalfEpsESquaredV)
{
    DistortedBox b(0);
    b.box.material_of(b.domain).set_permit(3.0);
    const double e0 = 250.0; // V/m along z
    const double s = b.mesh()->scaling_factor;
    for (const fem3d_Point* p = b.mesh()->points->head; p; p = p->next)
        b.box.nodal[p->id] = e0 * p->z * s;
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    const std::string printed = capture([&] { energy.nodal_element_energy_integration(false); });
    const double eps = b.box.material_of(b.domain).get_material(short{0});
    const double exact = 0.5 * eps * e0 * e0 * b.volume_m3;
    // Linear fields are exact in P1: only rounding remains.
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
    char line[128];
    std::snprintf(line, sizeof line, "   core Oil: energy = %e J\n", b.domain.energy);
    EXPECT_EQ(printed, std::string(" number of elements integrated = 48\n") + line);
    EXPECT_EQ(energy.element_energy, nullptr);

    // The same permittivity as a diagonal tensor takes the element matrices
    // instead of the isotropic gradient form: the same energy.
    fem_Material& m = b.box.material_of(b.domain);
    m.set_anisotropic();
    for (int i = 0; i < 3; ++i)
        m.set_permit(3.0, i, i);
    capture([&] { energy.nodal_element_energy_integration(false); });
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
}

TEST(Energy, UniformFluxDensityFromEdgeValuesGivesBSquaredVOverTwoMu)
{
    DistortedBox b(2);
    b.box.material_of(b.domain).set_permeability(4.0);
    const double b0[3] = {0.3, -0.2, 1.1}; // T
    const double s = b.mesh()->scaling_factor;
    // A = 1/2 B0 x r is linear, so its line integral is A at the midpoint
    // times the edge vector (metres).
    for (const fem3d_Edge* e = b.mesh()->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                             0.5 * s * (p->z + q->z)};
        const double a[3] = {0.5 * (b0[1] * m[2] - b0[2] * m[1]),
                             0.5 * (b0[2] * m[0] - b0[0] * m[2]),
                             0.5 * (b0[0] * m[1] - b0[1] * m[0])};
        b.box.edge[e->id] =
            s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
    }
    fem3d_Energy energy(&b.box.sys, b.mesh(), 1);
    capture([&] { energy.edge_element_energy_integration(); });
    const double b2 = b0[0] * b0[0] + b0[1] * b0[1] + b0[2] * b0[2];
    const double mu = b.box.material_of(b.domain).get_material(short{2});
    const double exact = b2 / (2.0 * mu) * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
}

TEST(Energy, SubsetSumsAndExcludedElements)
{
    DistortedBox b(0);
    for (const fem3d_Point* p = b.mesh()->points->head; p; p = p->next)
        b.box.nodal[p->id] = p->x * p->x + 0.5 * p->y; // not uniform: elements differ
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    capture([&] { energy.nodal_element_energy_integration(false); });
    const double whole = b.domain.energy;
    std::vector<long> all, first_half;
    for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next) {
        all.push_back(el->id);
        if (el->id < 24)
            first_half.push_back(el->id);
    }
    double total = 0.0, half = 0.0;
    energy.nodal_element_energy_integration(false, static_cast<int>(all.size()), all.data(),
                                            &total);
    EXPECT_NEAR(total, whole, 1e-14 * whole);
    energy.nodal_element_energy_integration(false, 24, first_half.data(), &half);
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, total);
    long outside = 48;
    EXPECT_THROW(energy.nodal_element_energy_integration(false, 1, &outside, &total), yException3D);

    for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
        el->excluded = 1;
    const std::string printed = capture([&] { energy.nodal_element_energy_integration(false); });
    EXPECT_EQ(printed,
              " number of elements integrated = 0\n   core Oil: energy = 0.000000e+00 J\n");
}

// The steady-current loss loop on phi = E0 z: the power sigma E0^2 V and
// the loss density sigma E0^2 (W/m^3) in every element. While no edge holds a value, first-order
// isotropic elements take the plain gradient form; an edge value, a conductivity expression in the
// temperature and an unset element volume need the element matrices, and each case below has a
// value the gradient form of the constant conductivity would miss.
TEST(Energy, NodalLossLoopTakesTheGradientFormOnlyWhileTheEdgesAreEmpty)
{
    DistortedBox b(1);
    fem_Material& m = b.box.material_of(b.domain);
    m.set_conduc(2.0);
    const double e0 = 40.0, e1 = 30.0; // V/m along z and x
    const double s = b.mesh()->scaling_factor;
    for (const fem3d_Point* p = b.mesh()->points->head; p; p = p->next)
        b.box.nodal[p->id] = e0 * p->z * s;
    const auto loop = [&] {
        for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            el->energy = 0.0;
        fem3d_Energy energy(&b.box.sys, b.mesh(), 1);
        capture([&] { energy.nodal_element_loss_integration(true); });
    };
    const auto expect_densities = [&](double density) {
        for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            EXPECT_NEAR(el->energy, density, 1e-12 * density) << "element " << el->id;
    };
    // Linear fields are exact in P1 and in the edge space: rounding only.
    {
        SCOPED_TRACE("no edge value");
        loop();
        EXPECT_NEAR(b.domain.energy, 2.0 * e0 * e0 * b.volume_m3, 1e-12 * e0 * e0 * b.volume_m3);
        expect_densities(2.0 * e0 * e0);
    }
    {
        SCOPED_TRACE("an unset element volume");
        double before = 0.0, after = 0.0;
        for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next) {
            before += el->volume;
            el->volume = 0.0;
        }
        loop();
        for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            after += el->volume;
        EXPECT_NEAR(after, before, 1e-12 * before);
        expect_densities(2.0 * e0 * e0);
    }
    {
        SCOPED_TRACE("edge values of psi = E1 x");
        for (const fem3d_Edge* e = b.mesh()->edges->head; e; e = e->next)
            b.box.edge[e->id] = e1 * (e->p[1]->x - e->p[0]->x) * s;
        loop();
        const double exact = 2.0 * (e0 * e0 + e1 * e1) * b.volume_m3;
        EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
        expect_densities(2.0 * (e0 * e0 + e1 * e1));
        std::fill(b.box.edge.begin(), b.box.edge.end(), 0.0);
    }
    {
        SCOPED_TRACE("a conductivity expression at T = 3");
        m.set_conduc_expression("2 + T");
        m.set_isexpr();
        m.set_isexpr_sigma();
        for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            el->temperature = 3.0;
        loop();
        EXPECT_NEAR(b.domain.energy, 5.0 * e0 * e0 * b.volume_m3, 1e-12 * e0 * e0 * b.volume_m3);
        expect_densities(5.0 * e0 * e0);
        m.expr = m.expr_sigma = false;
    }
    {
        // A field that differs per element: each element's loss from the
        // loop's density equals its element-matrix value (called alone, an
        // element with edges included takes the matrices).
        SCOPED_TRACE("element by element against the element matrices");
        for (const fem3d_Point* p = b.mesh()->points->head; p; p = p->next)
            b.box.nodal[p->id] = (p->x * p->x + 0.5 * p->y - p->y * p->z) * s;
        loop();
        fem3d_Energy energy(&b.box.sys, b.mesh(), 1);
        for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next) {
            const double from_matrix = energy.nodal_element_energy(1, el, true);
            EXPECT_NEAR(0.5 * el->energy * el->volume * s * s * s, from_matrix, 1e-12 * from_matrix)
                << "element " << el->id;
        }
    }
}

TEST(Energy, LoopsRefuseProblemTypesOutsideTheirTables)
{
    DistortedBox b(7);
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    b.domain.energy = 5.0;
    const struct {
        const char* what;
        std::function<void()> loop;
        const char* message;
    } cases[] = {
        {"nodal", [&] { energy.nodal_element_energy_integration(false); },
         "Invalid problem type: 7\n"},
        {"edge", [&] { energy.edge_element_energy_integration(); }, " Invalide problem type: 7\n"},
        {"edge losses", [&] { energy.edge_element_loss_integration(); },
         " Invalide problem type: 7\n"},
        {"nodal losses", [&] { energy.nodal_element_loss_integration(false); },
         " Invalide problem type: 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        try {
            c.loop();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 4);
            EXPECT_EQ(e.code, 1050012);
            EXPECT_EQ(e.message, c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " Invalide problem type: 7\n");
        EXPECT_EQ(b.domain.energy, 5.0);
    }
}

TEST(Energy, EnergyFileNameAndHeader)
{
    ombrelix_test::TempFolder dir;
    DistortedBox b(0);
    const std::string base = (dir.path() / "case").string();
    std::snprintf(b.box.sys.case_name_text, sizeof b.box.sys.case_name_text, "%s", base.c_str());
    fem3d_Energy energy(&b.box.sys, b.mesh(), 2);
    capture([&] { energy.open_energy_file(); });
    energy.close_energy_file();
    EXPECT_EQ(energy.file_name, base + "_two_form_energy.sol");
    std::ifstream in(energy.file_name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "ElementSolution\nPrbFile " + base + "\nQuantities 1 TwoFormEnergy\nTimeSteps 1\n");

    std::snprintf(b.box.sys.case_name_text, sizeof b.box.sys.case_name_text, "%s/no/case",
                  dir.path().c_str());
    fem3d_Energy missing(&b.box.sys, b.mesh(), 1);
    testing::internal::CaptureStdout();
    EXPECT_THROW(missing.open_energy_file(), yException3D);
    testing::internal::GetCapturedStdout();
}

// Line integrals (metres) of v(r) = c + b x r along every edge of the box.
void linear_edge_values(Fem3d_Mesh& mesh, const double c[3], const double b[3], double* out)
{
    const double s = mesh.scaling_factor;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                             0.5 * s * (p->z + q->z)};
        const double v[3] = {c[0] + b[1] * m[2] - b[2] * m[1], c[1] + b[2] * m[0] - b[0] * m[2],
                             c[2] + b[0] * m[1] - b[1] * m[0]};
        out[e->id] = s * (v[0] * (q->x - p->x) + v[1] * (q->y - p->y) + v[2] * (q->z - p->z));
    }
}

void linear_nodal_values(Fem3d_Mesh& mesh, const double g[3], double* out)
{
    const double s = mesh.scaling_factor;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
        out[p->id] = s * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
}

double square(const double v[3])
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// H = grad phi + h_e with phi = g . r and uniform edge part h_e: both exact
// in the element spaces, so 1/2 mu |g + h_e|^2 V to rounding; at phase
// pi/2 the imaginary arrays alone count.
TEST(Energy, OneFormEnergyOfAUniformFieldAtAPhase)
{
    DistortedBox b(2);
    b.box.sys.tetra_table->set_integration(2); // the one-form loop keeps the tables it finds
    b.box.material_of(b.domain).set_permeability(3.0);
    const double mu = b.box.material_of(b.domain).get_material(short{2});
    const double g[3] = {100.0, -40.0, 250.0}, he[3] = {30.0, 60.0, -10.0}; // A/m
    const double zero[3] = {0.0, 0.0, 0.0};
    linear_nodal_values(*b.mesh(), g, b.box.nodal.data());
    linear_edge_values(*b.mesh(), he, zero, b.box.edge.data());
    const double h[3] = {g[0] + he[0], g[1] + he[1], g[2] + he[2]};
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    const std::string printed =
        capture([&] { energy.one_form_element_energy_integration(2, 0.0, false, 0.0); });
    const double exact = 0.5 * mu * square(h) * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
    char line[96];
    std::snprintf(line, sizeof line, "   core Oil: energy = %e J\n", b.domain.energy);
    EXPECT_EQ(printed, std::string(" number of elements integrated = 48\n") + line);

    // Imaginary arrays twice the real ones: four times the energy at pi/2.
    std::vector<double> nodal_imag(b.box.nodal.size()), edge_imag(b.box.edge.size());
    for (std::size_t i = 0; i < nodal_imag.size(); ++i)
        nodal_imag[i] = 2.0 * b.box.nodal[i];
    for (std::size_t i = 0; i < edge_imag.size(); ++i)
        edge_imag[i] = 2.0 * b.box.edge[i];
    b.mesh()->points->solution2 = nodal_imag.data();
    b.mesh()->edges->solution2 = edge_imag.data();
    capture([&] { energy.one_form_element_energy_integration(2, M_PI / 2.0, 0, 0.0); });
    b.mesh()->points->solution2 = nullptr;
    b.mesh()->edges->solution2 = nullptr;
    EXPECT_NEAR(b.domain.energy, 4.0 * exact, 4e-12 * exact);
    EXPECT_EQ(energy.step, 0);
}

// B = curl (1/2 B0 x r) = B0: B0^2 V / (2 mu); with k = 1 outside an
// eddy-current region the source edges of T = 1/2 J0 x r give J0^2 V / sigma
// ("esloss").
TEST(Energy, TwoFormEnergyAndSourceLosses)
{
    DistortedBox b(2);
    fem_Material& m = b.box.material_of(b.domain);
    m.set_permeability(5.0);
    m.set_conduc(2.0e6);
    b.domain.set_conductor(true);
    const double mu = m.get_material(short{2}), sigma = m.get_material(short{1});
    const double zero[3] = {0.0, 0.0, 0.0};
    const double half_b0[3] = {0.15, -0.1, 0.55}, half_j0[3] = {1.0e5, 2.5e4, -4.0e4};
    linear_edge_values(*b.mesh(), zero, half_b0, b.box.edge.data());
    linear_edge_values(*b.mesh(), zero, half_j0, b.box.edge_source.data());
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    capture([&] { energy.two_form_element_energy_integration(2, 0.0); });
    const double b2 = 4.0 * square(half_b0), j2 = 4.0 * square(half_j0);
    const double exact = b2 / (2.0 * mu) * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);

    const std::string printed =
        capture([&] { energy.two_form_element_energy_integration(1, 0.0); });
    const double losses = j2 / sigma * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, losses, 1e-12 * losses);
    char line[96];
    std::snprintf(line, sizeof line, "   core Oil: esloss = %e W\n", b.domain.energy);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;

    std::vector<long> ids;
    for (const fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
        ids.push_back(el->id);
    double total = 0.0;
    energy.two_form_element_energy_integration(2, 0.0, static_cast<int>(ids.size()), ids.data(),
                                               &total);
    EXPECT_NEAR(total, exact, 1e-12 * exact);

    // The same permeability as a diagonal tensor takes the element matrices
    // instead of the isotropic curl form: the same energy.
    m.set_anisotropic();
    for (int i = 0; i < 3; ++i)
        m.set_permeability(5.0, i, i);
    capture([&] { energy.two_form_element_energy_integration(2, 0.0); });
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);

    // A full tensor mu = Q diag(2, 5, 40) Q^T (Q a rotation about z by 0.6,
    // then about x by 0.4): the uniform B0 stores B0^T mu^-1 B0 V / 2 with
    // mu^-1 = Q diag(1/2, 1/5, 1/40) Q^T.
    const double c = std::cos(0.6), s = std::sin(0.6), ct = std::cos(0.4), st = std::sin(0.4);
    const double q[3][3] = {{c, -s, 0.0}, {ct * s, ct * c, -st}, {st * s, st * c, ct}};
    const double axes[3] = {2.0, 5.0, 40.0};
    const double b0[3] = {2.0 * half_b0[0], 2.0 * half_b0[1], 2.0 * half_b0[2]};
    double stored = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double t = 0.0, inverse = 0.0;
            for (int k = 0; k < 3; ++k) {
                t += q[i][k] * axes[k] * q[j][k];
                inverse += q[i][k] / axes[k] * q[j][k];
            }
            m.set_permeability(t, i, j);
            stored += b0[i] * inverse * b0[j];
        }
    const double rotated = stored / (mu / 5.0) / 2.0 * b.volume_m3; // mu0 = mu / 5
    capture([&] { energy.two_form_element_energy_integration(2, 0.0); });
    EXPECT_NEAR(b.domain.energy, rotated, 1e-12 * rotated);
}

// Arbitrary edge values (not one linear field over the mesh): the isotropic
// curl form and the element matrices of the same material as a tensor give
// every element the same energy, so the face circulations of the curl form
// carry the right signs and a gradient part adds nothing.
TEST(Energy, TwoFormCurlFormMatchesTheElementMatricesElementByElement)
{
    DistortedBox b(2);
    fem_Material& m = b.box.material_of(b.domain);
    m.set_permeability(2.5);
    for (std::size_t e = 0; e < b.box.edge.size(); ++e)
        b.box.edge[e] = 1e-3 * std::sin(1.7 * static_cast<double>(e) + 0.3);
    auto element_energies = [&] {
        fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
        std::vector<double> w;
        for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
            w.push_back(energy.two_form_element_energy(2, 0.0, el));
        return w;
    };
    const std::vector<double> curl_form = element_energies();
    m.set_anisotropic();
    for (int i = 0; i < 3; ++i)
        m.set_permeability(2.5, i, i);
    const std::vector<double> matrices = element_energies();
    ASSERT_EQ(curl_form.size(), matrices.size());
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        EXPECT_GT(matrices[i], 0.0) << "element " << i;
        EXPECT_NEAR(curl_form[i], matrices[i], 1e-12 * matrices[i]) << "element " << i;
    }
}

// Facet-pair unknowns in the two-form and edge energies: moving a corner
// changes W = 1/2 y^T K y (edge values, then the pairs facet by facet) at
// the rate 1/2 y^T dK y of the closed-form curl-curl derivative, whose pair
// rows are checked against the element matrices on their own; both loops
// give the same energy, and the pairs change it.
TEST(Energy, FacetPairUnknownsEnterTheTwoFormEnergy)
{
    DistortedBox b(2);
    b.box.sys.tetra_table->set_integration(2);
    b.domain.n_facet_dof = 8;
    b.box.material_of(b.domain).set_permeability(2.0);
    Fem3d_Mesh& mesh = *b.mesh();
    for (std::size_t e = 0; e < b.box.edge.size(); ++e)
        b.box.edge[e] = 1e-3 * std::sin(0.9 * static_cast<double>(e) + 0.2);
    std::vector<double> first(mesh.facets->count), second(mesh.facets->count);
    for (int f = 0; f < mesh.facets->count; ++f) {
        first[f] = 4e-4 * std::cos(1.3 * f);
        second[f] = -3e-4 * std::sin(0.7 * f + 0.5);
    }
    double* pairs[2] = {first.data(), second.data()};
    mesh.facets->solution = pairs;
    fem3d_Element* el = mesh.elements->head->next;
    fem3d_Energy energy(&b.box.sys, &mesh, 0);
    const double w = energy.two_form_element_energy(2, 0.0, el);
    EXPECT_NEAR(energy.edge_element_energy(2, el), w, 1e-12 * w);
    mesh.facets->solution = nullptr;
    EXPECT_GT(std::fabs(energy.two_form_element_energy(2, 0.0, el) - w), 1e-3 * w);
    mesh.facets->solution = pairs;

    double y[14];
    for (int i = 0; i < 6; ++i)
        y[i] = b.box.edge[el->edges[i]->id];
    for (int m = 0; m < 8; ++m)
        y[6 + m] = pairs[m % 2][el->facets[m / 2]->id];
    const double h = 1e-6; // mesh units of a 1 mesh-unit element
    for (int node = 0; node < 4; ++node)
        for (int dir = 0; dir < 3; ++dir) {
            SCOPED_TRACE(testing::Message() << "corner " << node << " direction " << dir);
            fem3d_Point& p = *el->vertices[node];
            const double x0[3] = {p.x, p.y, p.z};
            auto moved = [&](double shift) {
                p.set_coor(x0[0] + (dir == 0) * shift, x0[1] + (dir == 1) * shift,
                           x0[2] + (dir == 2) * shift);
                const double value = energy.two_form_element_energy(2, 0.0, el);
                p.set_coor(x0[0], x0[1], x0[2]);
                return value;
            };
            const double difference = (moved(h) - moved(-h)) / (2.0 * h);
            std::vector<std::vector<double>> storage(20, std::vector<double>(20, 0.0));
            std::vector<double*> rows;
            for (auto& r : storage)
                rows.push_back(r.data());
            const int direction[3] = {dir == 0, dir == 1, dir == 2};
            fem3d_elementary_matrix_derivative dm(2, 0.0, el, b.box.sys.tetra_table, node,
                                                  direction, rows.data(), mesh.scaling_factor, 2);
            dm.one_form_stiffness_derivative();
            double derivative = 0.0;
            for (int i = 0; i < 14; ++i)
                for (int j = 0; j < 14; ++j)
                    derivative += 0.5 * y[i] * storage[i][j] * y[j];
            EXPECT_NEAR(derivative, difference, 1e-6 * w);
        }
    mesh.facets->solution = nullptr;
}

// Eddy-current losses of phi = g . r in a conducting region: sigma |g|^2 V
// times omega^2 for the harmonic problem; the transient form takes the rate
// against the previous record, and nothing without one.
TEST(Energy, OneFormLossesHarmonicAndTransient)
{
    DistortedBox b(3);
    fem_Material& m = b.box.material_of(b.domain);
    m.set_conduc(1.0e6);
    b.domain.set_conductor(true);
    b.domain.set_eddycurrent();
    b.box.sys.frequency = 50.0;
    const double sigma = m.get_material(short{1});
    const double g[3] = {0.2, -0.1, 0.4};
    linear_nodal_values(*b.mesh(), g, b.box.nodal.data());
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    const std::string printed =
        capture([&] { energy.one_form_element_energy_integration(1, 0.0, false, 0.0); });
    const double omega = 2.0 * M_PI * 50.0;
    const double exact = sigma * square(g) * b.volume_m3 * omega * omega;
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
    EXPECT_NE(printed.find("losses = "), std::string::npos);

    // A saturable conductor's losses are its conductivity's too (the
    // B-H co-energy at |E| was taken for them).
    {
        DistortedBox iron(3);
        fem_Material& im = iron.box.material_of(iron.domain);
        im.set_conduc(1.0e6);
        iron.domain.set_conductor(true);
        iron.domain.set_eddycurrent();
        iron.domain.set_nonlinear();
        iron.box.sys.frequency = 50.0;
        const double h[3] = {0.0, 200.0, 2000.0}, bs[3] = {0.0, 0.8, 1.6};
        for (int i = 0; i < 2; ++i) {
            auto* curve = new Fem_Spline;
            curve->set_function(3, h, bs, 0);
            curve->compute_coefficient();
            im.bh_splines.push_back(curve);
        }
        linear_nodal_values(*iron.mesh(), g, iron.box.nodal.data());
        fem3d_Energy losses(&iron.box.sys, iron.mesh(), 0);
        capture([&] { losses.one_form_element_energy_integration(1, 0.0, false, 0.0); });
        EXPECT_NEAR(iron.domain.energy, exact, 1e-12 * exact);
    }

    // A conductor outside the eddy-current flag loses nothing here.
    DistortedBox plain(3);
    plain.box.material_of(plain.domain).set_conduc(1.0e6);
    plain.domain.set_conductor(true);
    fem3d_Energy none(&plain.box.sys, plain.mesh(), 0);
    EXPECT_EQ(none.one_form_element_energy(1, 0.0, plain.mesh()->elements->head), 0.0);

    // Transient: this step phi, the previous one phi / 4, dt = 2 ms.
    b.box.sys.problem_type = 4;
    b.box.sys.time_step = 2e-3;
    fem3d_Solution now, before;
    const std::size_t n = b.box.nodal.size();
    now.nodal = new double[n];
    before.nodal = new double[n];
    for (std::size_t i = 0; i < n; ++i) {
        now.nodal[i] = b.box.nodal[i];
        before.nodal[i] = 0.25 * b.box.nodal[i];
    }
    energy.solution = &now;
    capture([&] { energy.one_form_element_energy_integration(1, 0.0, true, 0.0); });
    EXPECT_EQ(b.domain.energy, 0.0);
    now.previous = &before;
    capture([&] { energy.one_form_element_energy_integration(1, 0.0, true, 0.0); });
    const double rate = 0.75 / 2e-3;
    const double transient = sigma * square(g) * rate * rate * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, transient, 1e-12 * transient);
    now.previous = nullptr;
}

} // namespace

namespace {

// A 2 x 2 x 2 cm box of prisms (kind 1) or bricks (kind 2) in one
// nonlinear domain with two B-H curves (the formulation's and the one the
// one-form loop reads).
struct NonlinearSolidBox {
    std::unique_ptr<Fem3d_Mesh> mesh;
    Fem3d_Sys sys{0};
    fem_Material material{3};
    fem3d_Domain& domain;
    std::vector<double> nodal, edge;
    double s = 0.01;

    explicit NonlinearSolidBox(int kind)
        : mesh(voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0))),
          domain(domain_of(*mesh))
    {
        sys.problem_type = 2;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        mesh->scaling_factor = s;
        material.set_name("steel");
        material.set_permeability(1000.0);
        // Two different curves, so a swapped curve shows.
        const double h[3] = {0.0, 200.0, 2000.0}, b[3] = {0.0, 0.8, 1.6}, b2[3] = {0.0, 1.0, 1.9};
        for (const double* bs : {b, b2}) {
            auto* curve = new Fem_Spline;
            curve->set_function(3, h, bs, 0);
            curve->compute_coefficient();
            material.bh_splines.push_back(curve);
        }
        domain.set_name("core");
        domain.set_material(&material);
        domain.set_nonlinear();
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = &domain;
            el->domain_id = 1;
            el->volume = 0.0; // computed by the energy from the element map
        }
        nodal.assign(mesh->points->count, 0.0);
        edge.assign(mesh->edges->count, 0.0);
        mesh->points->solution = nodal.data();
        mesh->edges->solution = edge.data();
    }
    ~NonlinearSolidBox()
    {
        mesh->points->solution = nullptr;
        mesh->edges->solution = nullptr;
        domain.set_material(nullptr);
    }
    static fem3d_Domain& domain_of(Fem3d_Mesh& m)
    {
        if (m.domains == nullptr)
            m.domains = new fem3d_DomainList;
        if (fem3d_Domain* d = m.domains->get_domain_by_id(1))
            return *d;
        auto* d = new fem3d_Domain;
        d->id = 1;
        m.domains->add_domain(d);
        return *d;
    }
    double volume_m3() const { return std::pow(2.0 * s, 3); }
    const Fem_Spline& curve(int i) const { return *material.bh_splines[i]; }
};

// Nonlinear prisms and bricks hold fields that their spaces represent
// exactly (B0 from A = 1/2 B0 x r, H0 from phi = H0 . r), so each loop's
// total is the curve integral at |B0| or |H0| times the box volume; the
// element volumes come from the element maps.
TEST(Energy, NonlinearPrismsAndBricksIntegrateTheirCurves)
{
    const double b0[3] = {0.3, -0.4, 1.2};      // T
    const double h0[3] = {150.0, -90.0, 400.0}; // A/m
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        NonlinearSolidBox box(kind);
        const double bm = std::sqrt(square(b0)), hm = std::sqrt(square(h0)), v = box.volume_m3();
        fem3d_Energy energy(&box.sys, box.mesh.get(), 0);
        const double half_b0[3] = {0.5 * b0[0], 0.5 * b0[1], 0.5 * b0[2]};
        linear_edge_values(*box.mesh, zero, half_b0, box.edge.data());
        const struct {
            const char* what;
            std::function<void()> loop;
            double exact;
        } cases[] = {
            {"edge energy", [&] { energy.edge_element_energy_integration(); },
             box.curve(0).BH_integration(bm) * v},
            {"two-form energy", [&] { energy.two_form_element_energy_integration(2, 0.0); },
             box.curve(0).BH_integration(bm) * v},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            capture(c.loop);
            // Fields exact in the element spaces: rounding only.
            EXPECT_NEAR(box.domain.energy, c.exact, 1e-12 * c.exact);
        }
        std::fill(box.edge.begin(), box.edge.end(), 0.0);
        linear_nodal_values(*box.mesh, h0, box.nodal.data());
        capture([&] { energy.nodal_element_energy_integration(false); });
        const double nodal_exact = box.curve(0).HB_integration(hm) * v;
        EXPECT_NEAR(box.domain.energy, nodal_exact, 1e-12 * nodal_exact);
        capture([&] { energy.one_form_element_energy_integration(2, 0.0, false, 0.0); });
        const double one_form_exact = box.curve(1).HB_integration(hm) * v;
        EXPECT_NEAR(box.domain.energy, one_form_exact, 1e-12 * one_form_exact);
        EXPECT_NE(one_form_exact, nodal_exact);
    }
}

// A nonlinear magnet's energy is its curve integral up to |B|: the
// magnetisation enters through the curve, not through the linear magnet
// terms.
TEST(Energy, NonlinearMagnetDomainIntegratesItsCurve)
{
    DistortedBox b(2);
    const double b0[3] = {0.1, 0.2, 0.9}, zero[3] = {0.0, 0.0, 0.0};
    const double half_b0[3] = {0.05, 0.1, 0.45};
    linear_edge_values(*b.mesh(), zero, half_b0, b.box.edge.data());
    fem_Material& m = b.box.material_of(b.domain);
    const double h[3] = {0.0, 300.0, 3000.0}, bs[3] = {0.0, 0.7, 1.5};
    auto* curve = new Fem_Spline;
    curve->set_function(3, h, bs, 0);
    curve->compute_coefficient();
    m.bh_splines.push_back(curve);
    fem_Source magnet(3);
    magnet.set_type(6);
    magnet.set_value(2, 8.0e5);
    b.domain.set_source(&magnet);
    fem3d_Energy energy(&b.box.sys, b.mesh(), 1);
    capture([&] { energy.edge_element_energy_integration(); });
    const double linear = b.domain.energy;
    b.domain.set_nonlinear();
    capture([&] { energy.edge_element_energy_integration(); });
    const double exact = curve->BH_integration(std::sqrt(square(b0))) * b.volume_m3;
    EXPECT_NEAR(b.domain.energy, exact, 1e-12 * exact);
    EXPECT_GT(std::fabs(linear - exact), 1e-3 * exact);
    b.domain.sources.clear();
}

// Saturated tetrahedra, uniform B and H beyond the table's last point (H
// 2000 A/m at 1.6 T, a straight table): each element's energy is the
// table's integral up to 1.6 T (1600 J/m^3) plus the closed-form integral
// of the vacuum line, its co-energy the same over H, and their sum is B H V
// in every element. The old continuation went on along the last segment
// (637 times mu0) with the upper-end value: far more energy at 2.45 T than
// the line holds.
TEST(Energy, SaturatedElementsIntegrateTheCurveContinuedAtTheVacuumSlope)
{
    constexpr double mu0 = 1.25663706212e-6;
    DistortedBox b(2);
    fem_Material& m = b.box.material_of(b.domain);
    const double h[3] = {0.0, 1000.0, 2000.0}, bs[3] = {0.0, 0.8, 1.6};
    for (int i = 0; i < 2; ++i) {
        auto* curve = new Fem_Spline;
        curve->set_function(3, h, bs, 0);
        curve->compute_coefficient();
        m.bh_splines.push_back(curve);
    }
    b.domain.set_nonlinear();
    const double b0[3] = {0.3, -0.4, 2.4}, zero[3] = {0.0, 0.0, 0.0};
    const double half_b0[3] = {0.15, -0.2, 1.2};
    const double bm = std::sqrt(square(b0));
    const double hm = 2000.0 + (bm - 1.6) / mu0; // H on the vacuum line
    const double dh = hm - 2000.0, db = bm - 1.6;
    const double energy_density = 1600.0 + 2000.0 * db + 0.5 * db * db / mu0;
    const double coenergy_density = 1600.0 + 1.6 * dh + 0.5 * mu0 * dh * dh;
    const double hdir[3] = {0.6, 0.0, 0.8}; // a unit vector: |H| = hm
    const double h0[3] = {hm * hdir[0], hm * hdir[1], hm * hdir[2]};
    linear_edge_values(*b.mesh(), zero, half_b0, b.box.edge.data());
    linear_nodal_values(*b.mesh(), h0, b.box.nodal.data());
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    const double s3 = std::pow(b.mesh()->scaling_factor, 3);
    for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next) {
        const double v = el->volume * s3;
        const double w = energy.edge_element_energy(2, el);
        const double c = energy.nodal_element_energy(2, el, false);
        EXPECT_NEAR(w, energy_density * v, 1e-9 * energy_density * v) << el->id;
        EXPECT_NEAR(c, coenergy_density * v, 1e-9 * coenergy_density * v) << el->id;
        EXPECT_NEAR(w + c, bm * hm * v, 1e-9 * bm * hm * v) << el->id;
    }
    // The loops over the box: the two-form energy from spline 0, the
    // one-form co-energy from spline 1.
    capture([&] { energy.two_form_element_energy_integration(2, 0.0); });
    EXPECT_NEAR(b.domain.energy, energy_density * b.volume_m3, 1e-9 * energy_density * b.volume_m3);
    std::fill(b.box.edge.begin(), b.box.edge.end(), 0.0); // H = grad phi alone
    capture([&] { energy.one_form_element_energy_integration(2, 0.0, false, 0.0); });
    EXPECT_NEAR(b.domain.energy, coenergy_density * b.volume_m3,
                1e-9 * coenergy_density * b.volume_m3);
}

// Without reference tables every loop refuses before it touches a total.
TEST(Energy, LoopsRefuseASystemWithoutReferenceTables)
{
    DistortedBox b(2);
    fem3d_Energy energy(&b.box.sys, b.mesh(), 0);
    const struct {
        const char* what;
        std::function<void()> loop;
    } cases[] = {
        {"edge", [&] { energy.edge_element_energy_integration(); }},
        {"nodal", [&] { energy.nodal_element_energy_integration(false); }},
        {"one-form", [&] { energy.one_form_element_energy_integration(2, 0.0, false, 0.0); }},
        {"two-form", [&] { energy.two_form_element_energy_integration(2, 0.0); }},
    };
    fem3d_Basis* const tetra = b.box.sys.tetra_table;
    b.box.sys.tetra_table = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b.domain.energy = 5.0;
        try {
            c.loop();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 1050016);
        }
        EXPECT_EQ(b.domain.energy, 5.0);
    }
    // A subset sum reaches the element matrices without a table: refused too.
    long first = 0;
    double total = 0.0;
    EXPECT_THROW(energy.edge_element_energy_integration(1, &first, &total), yException3D);
    b.box.sys.tetra_table = tetra;
}

} // namespace
