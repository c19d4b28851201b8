// The run wrapper's loss and field quantities against fields of known
// value: a uniform flux density (the edge values of A = B x r / 2, exact for
// every element kind) for the four core-loss methods in the frequency and
// the time domain, a conductor column with a uniform current density for
// the ohmic loss and the current-density magnitudes with their interface
// copies, linear potentials and uniform fields on prism and brick meshes,
// a transient step's E, J and D, the current density of the magnetic dual
// solutions, and the quantities of later builds refusing without writing a
// file.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "FieldQuantityValue.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kMu0 = 4e-7 * std::numbers::pi;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The wrapper's system of case base and a 2 mm box of 2^3 solids of kind
// (1 prisms, 2 bricks) in metres' scale.
void open_solid_box(CFem3dRunWrapper& w, const std::string& base, int kind)
{
    testing::internal::CaptureStdout();
    w.system = new Fem3d_Sys(0);
    w.system->initiation_sys(base.c_str());
    testing::internal::GetCapturedStdout();
    std::string printed;
    w.mesh =
        voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0), &printed)
            .release();
    w.mesh->restore_show_setting();
    w.mesh->scaling_factor = 1e-3;
}

// Edge values (mesh units) of a uniform flux density B (T): A = B L^2 x r / 2
// at the edge midpoint along the edge, exact for linear A.
void uniform_flux_density(const Fem3d_Mesh& mesh, double* edge, const double B[3])
{
    const double L2 = mesh.scaling_factor * mesh.scaling_factor;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        const double m[3] = {(e->p[0]->x + e->p[1]->x) / 2, (e->p[0]->y + e->p[1]->y) / 2,
                             (e->p[0]->z + e->p[1]->z) / 2};
        const double A[3] = {L2 * (B[1] * m[2] - B[2] * m[1]) / 2,
                             L2 * (B[2] * m[0] - B[0] * m[2]) / 2,
                             L2 * (B[0] * m[1] - B[1] * m[0]) / 2};
        edge[e->id] = A[0] * (e->p[1]->x - e->p[0]->x) + A[1] * (e->p[1]->y - e->p[0]->y) +
                      A[2] * (e->p[1]->z - e->p[0]->z);
    }
}

// A magnetostatic box problem "Kor" of n^3 cubes (side length mm) read by
// the wrapper (not solved), with solutions filled by the tests.
struct MagneticBox {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper w;

    MagneticBox(int n, double length, const std::function<int(int, int, int)>& domain_of,
                const std::string& domains, const std::string& materials,
                const std::string& sources)
    {
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", n, length, domain_of);
        std::ofstream(base + ".json") << R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
          "Domain": )" + domains + R"(, "Material": )" +
                                             materials + R"(,
          "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
            "Boundary Condition": {"num": 1, "items": [{"Dirichlet": {"geo_type": "p", "geo_id": 1,
              "name": "w", "v_type": "scalar const", "value": 0.0}}]},
            "Source": )" + sources + "}}";
        testing::internal::CaptureStdout();
        const int status = w.init(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        w.mesh->elements->calc_volume();
        w.mesh->restore_show_setting();
    }
    // s holds a uniform flux density B (T).
    void fill(fem3d_Solution& s, const double B[3])
    {
        s.solution_vector_allocation(w.mesh, w.system->problem_type);
        uniform_flux_density(*w.mesh, s.edge, B);
    }
};

// One steel cube domain 1 with the core-loss flag, its loss curve P(B) = 2 B
// and density 7650 kg/m^3: 10 mm cubed, 1e-6 m^3.
MagneticBox steel_box()
{
    return MagneticBox(
        2, 10.0, [](int, int, int) { return 1; },
        R"({"num": 1, "items": [{"id": 1, "name": "core", "materialID": 1, "is_force": false,
            "is_eddycurrent": false, "is_coreloss": true}]})",
        R"({"num": 1, "items": [{"name": "steel", "id": 1, "mu_r": 1.0, "Density": 7650,
            "Curve_BP": {"bp_curve": {"num": 3, "B": [0.0, 1.0, 2.0], "P": [0.0, 2.0, 4.0]}}}]})",
        R"({"num": 0, "items": []})");
}

constexpr double kSteelVolume = 1e-6; // m^3

struct CoreLossCase {
    const char* what;
    int method;
    double coefficients[4];
    double density; // W/m^3, by hand
};

// |B| = 1.2 T at f = 0, which the loss takes as 50 Hz.
TEST(WrapperQuantities, CoreLossMethodsOfAUniformFluxDensity)
{
    const CoreLossCase cases[] = {
        // 2 * 50 * 1.44 + 0.1 * 2500 * 1.44 + 0.5 * 50^1.5 * 1.2^1.5
        {"loss separation", 0, {2.0, 0.1, 0.5, 0.0}, 736.379000772445},
        // 0.01 * 50^1.5 * 1.2^2
        {"Steinmetz", 1, {0.01, 1.5, 2.0, 0.0}, 5.091168824543142},
        // the Steinmetz term + 1e-3 * 50^2 * 1.2^2
        {"modified Steinmetz", 2, {0.01, 1.5, 2.0, 1e-3}, 8.69116882454314},
        // density * Bmax * P(Bmax) / Bmax: the material's loss spline holds
        // P / B over B, so the loss is 7650 kg/m^3 * P(1.2 T) = 7650 * 2.4
        {"loss curve", 3, {0.0, 0.0, 0.0, 0.0}, 18360.0},
        // kh = 1 alone at Bm = 1 T would give 50 W/m^3: here 50 * 1.44
        {"hysteresis alone", 0, {1.0, 0.0, 0.0, 0.0}, 72.0},
    };
    for (const CoreLossCase& c : cases) {
        SCOPED_TRACE(c.what);
        MagneticBox box = steel_box();
        const double B[3] = {0.72, 0.0, 0.96};
        fem3d_Solution s;
        box.fill(s, B);
        box.w.mesh->elements->Calc_maxB_test(&s, box.w.mesh->scaling_factor);
        ASSERT_EQ(box.w.system->frequency, 0.0);
        double coefficients[4] = {c.coefficients[0], c.coefficients[1], c.coefficients[2],
                                  c.coefficients[3]};
        for (const int mode : {0, 1}) {
            KOR::FieldQuantityValue record;
            switch (c.method) {
            case 0:
                box.w.evaluate_core_loss(&s, &record, coefficients, mode, false, 0);
                break;
            case 1:
                box.w.evaluate_core_loss_steinmetz(&s, &record, coefficients, mode, false, 0);
                break;
            case 2:
                box.w.evaluate_core_loss_steinmetz_modified(&s, &record, coefficients, mode, false,
                                                            0);
                break;
            default:
                box.w.evaluate_core_loss_BP(&s, &record, mode);
            }
            // The flux density is exact; the sums carry rounding only.
            if (mode == 0) {
                ASSERT_EQ(record.m * record.n, 1);
                EXPECT_NEAR(record.values[0], c.density * kSteelVolume,
                            1e-9 * c.density * kSteelVolume);
            } else {
                ASSERT_EQ(record.m, box.w.mesh->points->count);
                for (int p = 0; p < record.m; ++p)
                    ASSERT_NEAR(record.values[p], c.density, 1e-9 * c.density) << p;
            }
            for (const fem3d_Element* el = box.w.mesh->elements->head; el; el = el->next)
                ASSERT_NEAR(el->energy, c.density, 1e-9 * c.density);
        }
        EXPECT_EQ(box.w.system->frequency, c.method == 3 ? 0.0 : 50.0);
    }
}

// Transient magnetics: B rises from 0.4 T to 1.0 T along z in dt = 1 ms
// (600 T/s) with a peak of 2 T, so g = cos(asin(0.5)) = sqrt(3) / 2.
TEST(WrapperQuantities, CoreLossOfARisingFluxDensityInTime)
{
    const CoreLossCase cases[] = {
        // |g Bmax kh / pi dB/dt| with kh = 1.5
        {"hysteresis", 0, {1.5, 0.0, 0.0, 0.0}, 496.19600587961287},
        // kc (dB/dt)^2 / (2 pi^2) with kc = 0.02
        {"eddy", 0, {0.0, 0.02, 0.0, 0.0}, 364.756261112416},
        // ke |dB/dt|^1.5 / 8.763363 with ke = 0.3
        {"excess", 0, {0.0, 0.0, 0.3, 0.0}, 503.1266577693656},
        // beta = 0: the midpoint sum is pi / 2, so ki = k / (2 pi) and
        // p = (dB/dt) k / (2 pi) / (g Bmax) with k = 0.05, alpha = 1
        {"Steinmetz", 1, {0.05, 1.0, 0.0, 0.0}, 2.756644477108961},
        // the same plus kc (dB/dt)^2 / (2 pi^2) with kc = 0.02
        {"modified Steinmetz", 2, {0.05, 1.0, 0.0, 0.02}, 2.756644477108961 + 364.756261112416},
    };
    for (const CoreLossCase& c : cases) {
        SCOPED_TRACE(c.what);
        MagneticBox box = steel_box();
        box.w.system->problem_type = 4;
        box.w.system->time_step = 1e-3;
        const double before[3] = {0.0, 0.0, 0.4}, now[3] = {0.0, 0.0, 1.0};
        fem3d_Solution s0, s1;
        box.fill(s0, before);
        box.fill(s1, now);
        s1.previous = &s0;
        for (fem3d_Element* el = box.w.mesh->elements->head; el; el = el->next)
            el->peak_flux_density = 2.0;
        double coefficients[4] = {c.coefficients[0], c.coefficients[1], c.coefficients[2],
                                  c.coefficients[3]};
        KOR::FieldQuantityValue record;
        const auto evaluate = [&](fem3d_Solution& s) {
            if (c.method == 0)
                box.w.evaluate_core_loss(&s, &record, coefficients, 0, false, 0);
            else if (c.method == 1)
                box.w.evaluate_core_loss_steinmetz(&s, &record, coefficients, 0, false, 0);
            else
                box.w.evaluate_core_loss_steinmetz_modified(&s, &record, coefficients, 0, false, 0);
            return record.values[0];
        };
        EXPECT_NEAR(evaluate(s1), c.density * kSteelVolume, 1e-9 * c.density * kSteelVolume);
        // A flux density that does not change loses nothing, and neither
        // does a first step (no previous one), nor an element of zero peak.
        fem3d_Solution same;
        box.fill(same, now);
        same.previous = &s1;
        EXPECT_NEAR(evaluate(same), 0.0, 1e-12);
        EXPECT_NEAR(evaluate(s0), 0.0, 1e-12);
        for (fem3d_Element* el = box.w.mesh->elements->head; el; el = el->next)
            el->peak_flux_density = 0.0;
        EXPECT_EQ(evaluate(s1), 0.0);
        s1.previous = nullptr;
    }
}

TEST(WrapperQuantities, CoreLossRefusals)
{
    MagneticBox box = steel_box();
    const double B[3] = {0.0, 0.0, 1.0};
    fem3d_Solution s;
    box.fill(s, B);
    KOR::FieldQuantityValue record;
    try {
        box.w.evaluate_core_loss(&s, &record, nullptr, 0, false, 0);
        ADD_FAILURE() << "no exception without coefficients";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
    }
    std::vector<Fem_Spline*> curves; // the material's, given back below
    curves.swap(box.w.mesh->domains->head->material->bp_splines);
    try {
        box.w.evaluate_core_loss_BP(&s, &record, 0);
        ADD_FAILURE() << "no exception without a loss curve";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.code, 1053011);
    }
    curves.swap(box.w.mesh->domains->head->material->bp_splines);
    box.w.system->problem_type = 0;
    double coefficients[4] = {1.0, 0.0, 0.0, 0.0};
    try {
        box.w.evaluate_core_loss(&s, &record, coefficients, 0, false, 0);
        ADD_FAILURE() << "no exception for an electrostatic problem";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.code, 1053009);
    }
}

// A copper column (the middle cube column of a 3^3 box of 30 mm, 10 x 10 x
// 30 mm, sigma 5.8e7 S/m) carries J = 1 A/mm^2 along z in air.
MagneticBox busbar_box()
{
    return MagneticBox(
        3, 30.0, [](int i, int j, int) { return i == 1 && j == 1 ? 1 : 2; },
        R"({"num": 2, "items": [
            {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false},
            {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]})",
        R"({"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                {"name": "air", "id": 2, "mu_r": 1.0}]})",
        R"({"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, 1e6],
            "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]})");
}

constexpr double kJ = 1e6;           // A/m^2
constexpr double kSigma = 5.8e7;     // S/m
constexpr double kBarVolume = 3e-6;  // m^3
constexpr int kInterfacePoints = 16; // the column's four vertical lines of four points

bool in_bar(const fem3d_Point& p)
{
    return p.x >= 10.0 && p.x <= 20.0 && p.y >= 10.0 && p.y <= 20.0;
}

TEST(WrapperQuantities, OhmicLossAndCurrentDensityOfAUniformConductor)
{
    MagneticBox box = busbar_box();
    const double none[3] = {0.0, 0.0, 0.0};
    fem3d_Solution s;
    box.fill(s, none);
    CFem3dRunWrapper& w = box.w;
    const double density = kJ * kJ / kSigma; // W/m^3

    KOR::FieldQuantityValue total;
    testing::internal::CaptureStdout();
    w.evaluate_ohmloss(&s, &total, 0, false, 0.0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(total.m * total.n, 1);
    // The density is uniform: rounding only.
    EXPECT_NEAR(total.values[0], density * kBarVolume, 1e-9 * density * kBarVolume);

    KOR::FieldQuantityValue nodal;
    testing::internal::CaptureStdout();
    w.evaluate_ohmloss(&s, &nodal, 1, false, 0.0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(nodal.m, w.mesh->points->count);
    for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
        ASSERT_NEAR(nodal.values[p->id], in_bar(*p) ? density : 0.0, 1e-9 * density) << p->id;
    EXPECT_EQ(w.virtual_point_counter, w.mesh->points->count + kInterfacePoints);

    struct Case {
        const char* name;
        int type;
    };
    for (const Case c : {Case{"Mag_J", 7}, Case{"ComplexMag_J", 8}}) {
        SCOPED_TRACE(c.name);
        KOR::FieldQuantityValue record;
        ASSERT_EQ(w.evaluate_field_edj(&s, &record, c.type, 0.0, 0.0), 0);
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            ASSERT_NEAR(record.values[p->id], in_bar(*p) ? kJ : 0.0, 1e-9 * kJ) << p->id;
        std::set<int> copies;
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            if (p->aux_index >= 0) {
                EXPECT_TRUE(in_bar(*p)) << p->id;
                copies.insert(p->aux_index);
            }
        EXPECT_EQ(copies.size(), static_cast<std::size_t>(kInterfacePoints));
        EXPECT_EQ(*copies.begin(), w.mesh->points->count);
    }
    KOR::FieldQuantityValue cells;
    ASSERT_EQ(w.evaluate_field_edj(&s, &cells, 6, 0.0, 0.0), 0);
    for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next) {
        EXPECT_NEAR(cells.values[el->id], 0.0, 1e-9 * kJ);
        EXPECT_NEAR(cells.values[2L * cells.m + el->id], el->domain_id == 1 ? kJ : 0.0, 1e-9 * kJ);
    }

    // The field file: the copies follow the mesh points at their places,
    // the air cells name them, and their values are 0.
    KOR::FieldQuantityValue written;
    ASSERT_EQ(w.getFieldQuantities(&s, "Mag_J", &written, true, 0.0, 0.0, 4, nullptr, 0, -1), 0);
    EXPECT_FALSE(w.virtual_points);
    const std::string vtk = slurp(box.base + "_Mag_J_POST4_0.vtk");
    const int n = w.mesh->points->count;
    EXPECT_NE(vtk.find("POINTS " + std::to_string(n + kInterfacePoints) + " double\n"),
              std::string::npos);
    EXPECT_NE(vtk.find("POINT_DATA " + std::to_string(n + kInterfacePoints) + "\n"),
              std::string::npos);
    const std::size_t data = vtk.find("LOOKUP_TABLE default\n", vtk.find("POINT_DATA"));
    std::istringstream values(vtk.substr(data + 21));
    std::vector<double> point_values(static_cast<std::size_t>(n + kInterfacePoints));
    for (double& v : point_values)
        values >> v;
    std::istringstream cell_lines(vtk.substr(vtk.find("CELLS ")));
    std::string word;
    long n_cells = 0, size = 0;
    cell_lines >> word >> n_cells >> size;
    const fem3d_Element* el = w.mesh->elements->head;
    for (long c = 0; c < n_cells; ++c, el = el->next) {
        int corners = 0;
        cell_lines >> corners;
        for (int k = 0; k < corners; ++k) {
            int point = 0;
            cell_lines >> point;
            ASSERT_NEAR(point_values[static_cast<std::size_t>(point)],
                        el->domain_id == 1 ? kJ : 0.0, 1e-6 * kJ)
                << "cell " << c;
        }
    }
}

// The copper column carrying J along z in conductivities whose z axis is no
// principal one: the full tensor sigma = 1e7 (2 I + 1 1^T) S/m, which takes
// z to 1e7 (1, 1, 3), with the inverse 1e-7 (I - 1 1^T / 5) / 2 m/S (0.4e-7
// on the diagonal, -0.1e-7 off it); and the number 2.5e7, the reciprocal of
// that inverse's z entry. The loss density is J . sigma^-1 J = 4e-8 J^2 in
// both, E = sigma^-1 J is J (-1e-8, -1e-8, 4e-8) and (0, 0, 4e-8 J), and
// J = sigma E keeps its imposed value. The tensor's entries' reciprocals
// would give J^2 / 3e7 and E = J (1e-7, 1e-7, 3.3e-8).
TEST(WrapperQuantities, OhmicLossOfAnAnisotropicConductor)
{
    const struct {
        const char* sigma; // S/m
        double rho_z[3];   // sigma^-1 z, m/S
    } cases[] = {
        {"[3e7, 1e7, 1e7, 1e7, 3e7, 1e7, 1e7, 1e7, 3e7]", {-1e-8, -1e-8, 4e-8}},
        {"2.5e7", {0.0, 0.0, 4e-8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        MagneticBox box(
            3, 30.0, [](int i, int j, int) { return i == 1 && j == 1 ? 1 : 2; },
            R"({"num": 2, "items": [
            {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false},
            {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]})",
            std::string(
                R"({"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )") +
                c.sigma + R"(}, {"name": "air", "id": 2, "mu_r": 1.0}]})",
            R"({"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, 1e6],
            "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]})");
        const double none[3] = {0.0, 0.0, 0.0};
        fem3d_Solution s;
        box.fill(s, none);
        CFem3dRunWrapper& w = box.w;
        const double density = kJ * kJ * c.rho_z[2]; // J . sigma^-1 J, W/m^3

        KOR::FieldQuantityValue total, nodal;
        testing::internal::CaptureStdout();
        w.evaluate_ohmloss(&s, &total, 0, false, 0.0);
        w.evaluate_ohmloss(&s, &nodal, 1, false, 0.0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(total.m * total.n, 1);
        EXPECT_NEAR(total.values[0], density * kBarVolume, 1e-9 * density * kBarVolume);
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            ASSERT_NEAR(nodal.values[p->id], in_bar(*p) ? density : 0.0, 1e-9 * density) << p->id;

        // Rounding only: the inverse is formed to a few ulps.
        const double J[3] = {0.0, 0.0, kJ};
        const double E[3] = {kJ * c.rho_z[0], kJ * c.rho_z[1], kJ * c.rho_z[2]};
        for (const auto& [type, field] : {std::pair{6, J}, std::pair{0, E}}) {
            SCOPED_TRACE(type);
            KOR::FieldQuantityValue cells;
            ASSERT_EQ(w.evaluate_field_edj(&s, &cells, type, 0.0, 0.0), 0);
            for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(cells.values[k * cells.m + el->id],
                                el->domain_id == 1 ? field[k] : 0.0, 1e-9 * field[2])
                        << "cell " << el->id << ", component " << k;
        }
    }
}

// A linear potential and a uniform flux density on prisms and bricks.
TEST(WrapperQuantities, FieldsOfPrismsAndBricks)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        CFem3dRunWrapper w;
        open_solid_box(w, base, kind);
        fem_Material material(3);
        material.set_permeability(2.0);
        material.set_permit(4.0);
        fem3d_Domain domain;
        domain.material = &material;
        for (fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            el->domain = &domain;

        // The electric solution: a linear potential, no edge values; the
        // magnetic one: the edge values of a uniform B.
        fem3d_Solution electric, s;
        electric.solution_vector_allocation(w.mesh, 0);
        s.solution_vector_allocation(w.mesh, 2);
        const double g[3] = {300.0, -200.0, 50.0}; // V/m
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            electric.nodal[p->id] = 1.5 + 1e-3 * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
        const double B[3] = {0.3, -0.4, 1.2}; // T, |B| = 1.3
        uniform_flux_density(*w.mesh, s.edge, B);

        // The fields are exact in every element: rounding only.
        const auto check_cells = [&](const KOR::FieldQuantityValue& r, const double* expected,
                                     double scale) {
            for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(r.values[static_cast<long>(k) * r.m + el->id], expected[k],
                                1e-9 * scale)
                        << el->id;
        };
        const auto check_points = [&](const KOR::FieldQuantityValue& r, double expected) {
            for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
                ASSERT_NEAR(r.values[p->id], expected, 1e-9 * expected) << p->id;
        };
        const double eps = material.get_material(short{0}), mu = material.get_material(short{2});
        w.system->problem_type = 0;
        KOR::FieldQuantityValue r;
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 0, 0.0, 0.0), 0);
        const double E[3] = {-g[0], -g[1], -g[2]};
        check_cells(r, E, 400.0);
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 1, 0.0, 0.0), 0);
        const double D[3] = {eps * E[0], eps * E[1], eps * E[2]};
        check_cells(r, D, eps * 400.0);
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 2, 0.0, 0.0), 0);
        check_points(r, std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]));

        w.system->problem_type = 2;
        ASSERT_EQ(w.evaluate_field_hb(&s, &r, 1, 0.0), 0);
        check_cells(r, B, 1.0);
        ASSERT_EQ(w.evaluate_field_hb(&s, &r, 0, 0.0), 0);
        const double H[3] = {B[0] / mu, B[1] / mu, B[2] / mu};
        check_cells(r, H, 1.0 / mu);
        ASSERT_EQ(w.evaluate_field_hb(&s, &r, 3, 0.0), 0);
        check_points(r, 1.3);
        ASSERT_EQ(w.evaluate_field_hb(&s, &r, 2, 0.0), 0);
        check_points(r, 1.3 / mu);

        KOR::FieldQuantityValue written;
        ASSERT_EQ(w.getFieldQuantities(&s, "B_Field", &written, true, 0.0, 0.0, 1, nullptr, 0, -1),
                  0);
        const std::string vtk = slurp(base + "_B_Field_POST1_0.vtk");
        EXPECT_NE(vtk.find(kind == 1 ? "\n13\n" : "\n12\n"), std::string::npos);
        EXPECT_NE(vtk.find("VECTORS   B_Field   double\n"), std::string::npos);
        for (fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
    }
}

// An anisotropic material's fields by its tensors t = Q diag(2, 3, 4) Q^T
// (eps_r, mu_r; sigma in MS/m), each field along an axis q_k of Q, where
// the tensor is that diagonal entry: D = eps E and J = sigma E along q_0,
// H = mu^-1 B along q_1, B = mu H (scalar potential) along q_2. The
// material's numbers (eps0, mu0, the largest sigma) must not stand in.
TEST(WrapperQuantities, AnisotropicTensorsWeighTheFields)
{
    const double kEps0 = fem_Material(3).get_material(short{0});
    constexpr double kDiagonal[3] = {2.0, 3.0, 4.0};
    struct Case {
        const char* what;
        double Q[3][3]; // columns the axes
    };
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    const double ca = std::cos(0.7), sa = std::sin(0.7);
    // Rz(30 deg) Rx(0.7 rad).
    const Case cases[] = {
        {"diagonal", {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}},
        {"rotated", {{c, -s * ca, s * sa}, {s, c * ca, -c * sa}, {0.0, sa, ca}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        CFem3dRunWrapper w;
        open_solid_box(w, base, 2);
        fem_Material material(3);
        material.set_anisotropic();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double t = 0.0;
                for (int k = 0; k < 3; ++k)
                    t += tc.Q[i][k] * kDiagonal[k] * tc.Q[j][k];
                material.set_permit(t, i, j);
                material.set_permeability(t, i, j);
                material.set_conduc(t * 1e6, i, j);
            }
        material.set_conduc(4e6);
        fem3d_Domain domain;
        domain.material = &material;
        for (fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            el->domain = &domain;
        const auto axis = [&](int k, double size, double* v) {
            for (int i = 0; i < 3; ++i)
                v[i] = size * tc.Q[i][k];
        };
        const auto check_cells = [&](const KOR::FieldQuantityValue& r, const double* expected) {
            const double scale = std::hypot(expected[0], expected[1], expected[2]);
            for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(r.values[static_cast<long>(k) * r.m + el->id], expected[k],
                                1e-9 * scale)
                        << el->id << " " << k;
        };
        const auto check_points = [&](const KOR::FieldQuantityValue& r, double expected) {
            for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
                ASSERT_NEAR(r.values[p->id], expected, 1e-9 * expected) << p->id;
        };
        const auto scaled = [](const double* v, double f, double* out) {
            for (int k = 0; k < 3; ++k)
                out[k] = f * v[k];
        };

        // E = 100 V/m along q_0 from a linear potential.
        double E[3], D[3], J[3];
        axis(0, 100.0, E);
        fem3d_Solution electric;
        electric.solution_vector_allocation(w.mesh, 0);
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            electric.nodal[p->id] = 1.5 - 1e-3 * (E[0] * p->x + E[1] * p->y + E[2] * p->z);
        KOR::FieldQuantityValue r;
        w.system->problem_type = 0;
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 0, 0.0, 0.0), 0);
        check_cells(r, E);
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 1, 0.0, 0.0), 0);
        scaled(E, 2.0 * kEps0, D);
        check_cells(r, D);
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 3, 0.0, 0.0), 0);
        check_points(r, 200.0 * kEps0);
        w.system->problem_type = 1;
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 6, 0.0, 0.0), 0);
        scaled(E, 2e6, J);
        check_cells(r, J);
        ASSERT_EQ(w.evaluate_field_edj(&electric, &r, 7, 0.0, 0.0), 0);
        check_points(r, 2e8);

        // B = 0.5 T along q_1 from the vector potential's edge values.
        double B[3], H[3];
        axis(1, 0.5, B);
        fem3d_Solution magnetic;
        magnetic.solution_vector_allocation(w.mesh, 2);
        uniform_flux_density(*w.mesh, magnetic.edge, B);
        w.system->problem_type = 2;
        ASSERT_EQ(w.evaluate_field_hb(&magnetic, &r, 1, 0.0), 0);
        check_cells(r, B);
        ASSERT_EQ(w.evaluate_field_hb(&magnetic, &r, 0, 0.0), 0);
        scaled(B, 1.0 / (3.0 * kMu0), H);
        check_cells(r, H);
        ASSERT_EQ(w.evaluate_field_hb(&magnetic, &r, 2, 0.0), 0);
        check_points(r, 0.5 / (3.0 * kMu0));

        // H = 800 A/m along q_2 from the scalar potential.
        axis(2, 800.0, H);
        fem3d_Solution scalar;
        scalar.solution_vector_allocation(w.mesh, 2);
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            scalar.nodal[p->id] = 1e-3 * (H[0] * p->x + H[1] * p->y + H[2] * p->z);
        w.system->formulation = 1;
        ASSERT_EQ(w.evaluate_field_hb(&scalar, &r, 0, 0.0), 0);
        check_cells(r, H);
        ASSERT_EQ(w.evaluate_field_hb(&scalar, &r, 1, 0.0), 0);
        scaled(H, 4.0 * kMu0, B);
        check_cells(r, B);
        ASSERT_EQ(w.evaluate_field_hb(&scalar, &r, 3, 0.0), 0);
        check_points(r, 3200.0 * kMu0);

        // The dual electric solutions: D = 1e-6 C/m^2 (J = 50 A/m^2) along
        // q_0 as the curl of their edge values gives E = eps^-1 D (sigma^-1 J).
        const struct {
            int problem;
            double flux, coefficient;
        } duals[] = {{0, 1e-6, 2.0 * kEps0}, {1, 50.0, 2e6}};
        for (const auto& dual : duals) {
            SCOPED_TRACE(dual.problem);
            double F[3];
            axis(0, dual.flux, F);
            fem3d_Solution flux;
            flux.solution_vector_allocation(w.mesh, 2);
            uniform_flux_density(*w.mesh, flux.edge, F);
            w.system->problem_type = dual.problem;
            ASSERT_EQ(w.evaluate_field_edj(&flux, &r, dual.problem == 0 ? 1 : 6, 0.0, 0.0), 0);
            check_cells(r, F);
            ASSERT_EQ(w.evaluate_field_edj(&flux, &r, 0, 0.0, 0.0), 0);
            scaled(F, 1.0 / dual.coefficient, E);
            check_cells(r, E);
        }
        w.system->formulation = 0;
        for (fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
    }
}

// A transient record's E is the rate (previous - current) / dt of its
// step's a + grad v: a copper box (eddy currents, 5.8e7 S/m, eps_r 3) whose
// uniform vector potential goes from a0 to a1 and whose potential from 0 to
// v1 = g . r in dt = 1 ms gives E = (a0 - a1 - g) / dt = (-5, -3, 0.5) V/m
// in every cell (exact for uniform and linear fields: rounding only), J =
// sigma E, D = 3 eps0 E and |E| at every point. The first record, with no
// step before it, has none.
TEST(WrapperQuantities, TransientFieldsAreTheRatesOfTheStep)
{
    MagneticBox box(
        2, 10.0, [](int, int, int) { return 1; },
        R"({"num": 1, "items": [{"id": 1, "name": "slab", "materialID": 1, "is_force": false,
            "is_eddycurrent": true}]})",
        R"({"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "eps_r": 3.0,
            "sigma": 5.8e7}]})",
        R"({"num": 0, "items": []})");
    CFem3dRunWrapper& w = box.w;
    w.system->problem_type = 4;
    w.system->time_step = 1e-3;
    const double L = w.mesh->scaling_factor;
    const double a0[3] = {1e-3, -2e-3, 0.5e-3}, a1[3] = {4e-3, 1e-3, -1e-3}; // V s/m
    const double g[3] = {2e-3, 0.0, 1e-3};                                   // V s/m
    const auto fill = [&](fem3d_Solution& s, const double* a, const double* grad) {
        s.solution_vector_allocation(w.mesh, 4);
        for (const fem3d_Edge* e = w.mesh->edges->head; e; e = e->next)
            s.edge[e->id] =
                L * (a[0] * (e->p[1]->x - e->p[0]->x) + a[1] * (e->p[1]->y - e->p[0]->y) +
                     a[2] * (e->p[1]->z - e->p[0]->z));
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            s.nodal[p->id] = L * (grad[0] * p->x + grad[1] * p->y + grad[2] * p->z);
    };
    const double none[3] = {0.0, 0.0, 0.0};
    fem3d_Solution s0, s1;
    fill(s0, a0, none);
    fill(s1, a1, g);
    s1.previous = &s0;
    const double E[3] = {-5.0, -3.0, 0.5}; // V/m
    const auto check_cells = [&](const KOR::FieldQuantityValue& r, double f) {
        ASSERT_EQ(r.m, w.mesh->elements->count);
        for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(r.values[static_cast<long>(k) * r.m + el->id], f * E[k], 1e-9 * f * 5.0)
                    << el->id << " " << k;
    };
    struct Case {
        int type;
        double f; // the vector's factor on E
    };
    const double eps0 = 8.8541878176e-12;
    for (const Case c : {Case{0, 1.0}, Case{6, 5.8e7}, Case{1, 3.0 * eps0}}) {
        SCOPED_TRACE(c.type);
        KOR::FieldQuantityValue r;
        ASSERT_EQ(w.evaluate_field_edj(&s1, &r, c.type, 0.0, 0.0), 0);
        check_cells(r, c.f);
        ASSERT_EQ(w.evaluate_field_edj(&s0, &r, c.type, 0.0, 0.0), 0);
        check_cells(r, 0.0);
    }
    KOR::FieldQuantityValue magnitude;
    ASSERT_EQ(w.evaluate_field_edj(&s1, &magnitude, 2, 0.0, 0.0), 0);
    const double size = std::sqrt(E[0] * E[0] + E[1] * E[1] + E[2] * E[2]);
    for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
        ASSERT_NEAR(magnitude.values[p->id], size, 1e-9 * size) << p->id;
}

// A magnetic dual solution (H = grad phi + h) carries J = curl h in its
// conductors: the busbar box's field h = J x r / 2 (the edge values of the
// uniform two form J) gives J in the copper bar and nothing in the air, E =
// J / sigma there; "both" takes h from the impressed field beside its
// vector potential, and a time-harmonic h its quadrature part from the
// imaginary values (J at the angle theta, and the complex magnitude at the
// bar's points). Exact for a uniform J: rounding only.
TEST(WrapperQuantities, MagneticDualCurrentIsTheCurlOfH)
{
    const double J_re[3] = {1e6, -2e6, 5e5}, J_im[3] = {-3e5, 0.0, 4e5}; // A/m^2
    struct Case {
        const char* what;
        int problem, formulation;
        double theta;
    };
    const Case cases[] = {{"magnetostatics", 2, 1, 0.0},
                          {"both", 2, 2, 0.0},
                          {"transient", 4, 1, 0.0},
                          {"eddy currents at 30 degrees", 3, 1, std::numbers::pi / 6},
                          {"boundary-element t-phi at 60 degrees", 13, 1, std::numbers::pi / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MagneticBox box = busbar_box();
        CFem3dRunWrapper& w = box.w;
        w.system->problem_type = c.problem;
        w.system->formulation = c.formulation;
        const bool harmonic = c.problem == 3 || c.problem == 13;
        const double none[3] = {0.0, 0.0, 0.0};
        fem3d_Solution s;
        box.fill(s, c.formulation == 2 ? none : J_re);
        if (c.formulation == 2)
            uniform_flux_density(*w.mesh, s.edge_source, J_re);
        if (harmonic)
            uniform_flux_density(*w.mesh, s.edge_imag, J_im);
        double J[3], V[3];
        for (int k = 0; k < 3; ++k) {
            J[k] = J_re[k] * std::cos(c.theta) + (harmonic ? J_im[k] * std::sin(c.theta) : 0.0);
            V[k] = (harmonic ? J_im[k] * std::cos(c.theta) : 0.0) - J_re[k] * std::sin(c.theta);
        }
        const auto check_cells = [&](const KOR::FieldQuantityValue& r, double f) {
            for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(r.values[static_cast<long>(k) * r.m + el->id],
                                el->domain_id == 1 ? f * J[k] : 0.0, 1e-9 * f * kJ)
                        << el->id << " " << k;
        };
        KOR::FieldQuantityValue r;
        ASSERT_EQ(w.evaluate_field_edj(&s, &r, 6, 0.0, c.theta), 0);
        check_cells(r, 1.0);
        ASSERT_EQ(w.evaluate_field_edj(&s, &r, 0, 0.0, c.theta), 0);
        check_cells(r, 1.0 / kSigma);
        ASSERT_EQ(w.evaluate_field_edj(&s, &r, 8, 0.0, c.theta), 0);
        const double M = std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2] + V[0] * V[0] +
                                   V[1] * V[1] + V[2] * V[2]);
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next) {
            if (in_bar(*p)) {
                ASSERT_NEAR(r.values[p->id], M, 1e-9 * M) << p->id;
            }
        }
    }
}

// What later builds evaluate refuses with "not available in this build"
// and leaves no file behind.
TEST(WrapperQuantities, QuantitiesOfLaterBuildsRefuseWithoutFiles)
{
    struct Case {
        const char* what;
        const char* name;
        std::function<void(CFem3dRunWrapper&)> set;
    };
    const Case cases[] = {
        {"D of an eddy-current dual", "D_Field",
         [](auto& w) {
             w.system->problem_type = 3;
             w.system->formulation = 1;
         }},
        {"motion", "energy",
         [](auto& w) {
             w.system->motions = new fem3d_MotionList;
             w.system->motions->head = new fem3d_Motion;
             w.system->motions->head->steps = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MagneticBox box = busbar_box();
        const double none[3] = {0.0, 0.0, 0.0};
        fem3d_Solution s;
        box.fill(s, none);
        c.set(box.w);
        KOR::FieldQuantityValue record;
        try {
            box.w.getFieldQuantities(&s, c.name, &record, true, 0.0, 0.0, 1, nullptr, 0, -1);
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_NE(e.message.find("not available in this build"), std::string::npos)
                << e.message;
        }
        for (const auto& f : fs::directory_iterator(box.folder.path()))
            EXPECT_NE(f.path().extension(), ".vtk") << f.path();
        EXPECT_FALSE(box.w.virtual_points);
    }
    MagneticBox box = busbar_box();
    KOR::FieldQuantityValue record;
    // A steady-current J is served at the sample value 0 only: another
    // prints its line and answers 1 with no file.
    fem3d_Solution s;
    const double none[3] = {0.0, 0.0, 0.0};
    box.fill(s, none);
    box.w.system->problem_type = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(box.w.getFieldQuantities(&s, "J_Field", &record, true, 2.0, 0.0, 1, nullptr, 0, -1),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning:the output is not supported for problem type 1.\n");
    for (const auto& f : fs::directory_iterator(box.folder.path()))
        EXPECT_NE(f.path().extension(), ".vtk") << f.path();
    // A nonlinear domain whose material has no B-H curve: its field is
    // refused, naming the material.
    box.w.system->problem_type = 2;
    box.w.mesh->elements->head->domain->set_nonlinear();
    try {
        KOR::FieldQuantityValue field;
        box.w.getFieldQuantities(&s, "Mag_H", &field, true, 0.0, 0.0, 1, nullptr, 0, -1);
        ADD_FAILURE() << "no exception for a nonlinear domain without its curve";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_NE(e.message.find("has no B-H curve 0"), std::string::npos) << e.message;
    }
    for (const auto& f : fs::directory_iterator(box.folder.path()))
        EXPECT_NE(f.path().extension(), ".vtk") << f.path();
    box.w.system->problem_type = 1;
    // No extraction ran: the lumped-solution file is missing and named.
    try {
        box.w.evaluate_lumped_parameter(&record, 0, 0);
        ADD_FAILURE() << "no exception for the lumped parameters";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_NE(e.message.find("_primal_solution_lumped_resistance"), std::string::npos)
            << e.message;
        EXPECT_EQ(record.values, nullptr);
    }
}

// A solution whose circuit source part is to be restored gets it added to
// its edge values by the first request only: the energy of the busbar box's
// uniform 0.5 T (edge values) plus 0.5 T (source part) is that of 1 T,
// B^2 / (2 mu0) over the box, in both requests.
TEST(WrapperQuantities, SourcePartJoinsTheEdgeValuesOnce)
{
    MagneticBox box = busbar_box();
    CFem3dRunWrapper& w = box.w;
    ASSERT_NE(w.system->solution_list, nullptr); // the reader's, with its one solution
    fem3d_Solution* s = w.system->solution_list->head;
    ASSERT_NE(s, nullptr);
    const double half[3] = {0.0, 0.0, 0.5};
    box.fill(*s, half);
    uniform_flux_density(*w.mesh, s->edge_source, half);
    s->add_source = 1;
    std::ofstream(box.folder.path() / "postprocessing.json")
        << R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})";
    const double exact = 1.0 / (2.0 * kMu0) * 27e-6; // J, the 30 mm box
    for (int request = 0; request < 2; ++request) {
        double frequency = 0.0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(w.OperateProcess(1, frequency, -1, 0, 100), 0);
        testing::internal::GetCapturedStdout();
        // The table's 7 significant digits.
        std::istringstream table(slurp((box.folder.path() / "table_energy_POST1.txt").string()));
        std::string name;
        int rows = 0;
        double energy = 0.0;
        table >> name >> rows >> energy;
        EXPECT_NEAR(energy, exact, 1e-6 * exact) << request;
        EXPECT_EQ(s->source_combined, 1);
    }
}

} // namespace
