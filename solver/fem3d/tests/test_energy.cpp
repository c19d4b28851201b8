// Element energies on a distorted box, against fields of known integral:
// phi = E0 z (nodal, 1/2 eps E0^2 V) and A = 1/2 B0 x r (edge values,
// B0^2 V / (2 mu)), both exact for the element spaces; the printed domain
// lines, subset sums, refusals and the energy file.
#include "assembly_fixture.h"
#include "temp_folder.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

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
    const double e0 = 250.0;  // V/m along z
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
    const double b0[3] = {0.3, -0.2, 1.1};  // T
    const double s = b.mesh()->scaling_factor;
    // A = 1/2 B0 x r is linear, so its line integral is A at the midpoint
    // times the edge vector (metres).
    for (const fem3d_Edge* e = b.mesh()->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y), 0.5 * s * (p->z + q->z)};
        const double a[3] = {0.5 * (b0[1] * m[2] - b0[2] * m[1]), 0.5 * (b0[2] * m[0] - b0[0] * m[2]),
                             0.5 * (b0[0] * m[1] - b0[1] * m[0])};
        b.box.edge[e->id] = s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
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
        b.box.nodal[p->id] = p->x * p->x + 0.5 * p->y;  // not uniform: elements differ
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
    energy.nodal_element_energy_integration(false, static_cast<int>(all.size()), all.data(), &total);
    EXPECT_NEAR(total, whole, 1e-14 * whole);
    energy.nodal_element_energy_integration(false, 24, first_half.data(), &half);
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, total);
    long outside = 48;
    EXPECT_THROW(energy.nodal_element_energy_integration(false, 1, &outside, &total), yException3D);

    for (fem3d_Element* el = b.mesh()->elements->head; el; el = el->next)
        el->excluded = 1;
    const std::string printed = capture([&] { energy.nodal_element_energy_integration(false); });
    EXPECT_EQ(printed, " number of elements integrated = 0\n   core Oil: energy = 0.000000e+00 J\n");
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
        {"nodal", [&] { energy.nodal_element_energy_integration(false); }, "Invalid problem type: 7\n"},
        {"edge", [&] { energy.edge_element_energy_integration(); }, " Invalide problem type: 7\n"},
        {"edge losses", [&] { energy.edge_element_loss_integration(); }, " Invalide problem type: 7\n"},
        {"nodal losses", [&] { energy.nodal_element_loss_integration(false); }, " Invalide problem type: 7\n"},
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
    EXPECT_EQ(text.str(), "ElementSolution\nPrbFile " + base + "\nQuantities 1 TwoFormEnergy\nTimeSteps 1\n");

    std::snprintf(b.box.sys.case_name_text, sizeof b.box.sys.case_name_text, "%s/no/case", dir.path().c_str());
    fem3d_Energy missing(&b.box.sys, b.mesh(), 1);
    testing::internal::CaptureStdout();
    EXPECT_THROW(missing.open_energy_file(), yException3D);
    testing::internal::GetCapturedStdout();
}

} // namespace
