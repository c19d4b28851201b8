// The mechanical assembly and the elastostatic formulation on small
// meshes: the stiffness leaves rigid translations without force, a Force body load sums to its
// density times the volume, the elements without an elastic kernel are refused by name, and a cube
// under a prescribed end displacement is a uniform strain; the same answers with tetrahedra turned
// inside out; a solid its supports do not hold is refused; the mechanical run entries' refusals.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_ForcedVibration.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Piezo.h"
#include "fem3d_Piezo_Freq.h"
#include "fem3d_Piezo_tran.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/rigid_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kE = 2.0e11;
constexpr double kNu = 0.3;

// A mesh with one steel domain and the system an elastostatic run needs.
class ElasticProblem {
public:
    explicit ElasticProblem(std::unique_ptr<Fem3d_Mesh> m) : sys(0), mesh(std::move(m))
    {
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        sys.problem_type = 15;
        sys.use_direct_solver = true;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name, "%s",
                      (folder.path() / "case_primal.sol").c_str());
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s",
                      (folder.path() / "case").c_str());
        domain = new fem3d_Domain;
        domain->id = 1;
        material_ = std::make_unique<fem_Material>(3);
        material_->set_youngs_modulus(kE);
        material_->set_poissons_ratio(kNu);
        domain->set_material(material_.get());
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->domain_id = 1;
            if (domain->first_element == nullptr)
                domain->first_element = el;
        }
    }
    void fix(int ref, int component, double value)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->set_component(value, component);
        sys.bndcd_list->dirichlet.append(d);
    }
    // Component c of point p, at the solution arrays' class-wide stride.
    double u(const fem3d_Point* p, int c) const
    {
        return mesh->points->solution[fem3d_Point::get_max_num_dof() * p->id + c];
    }

    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_Domain* domain = nullptr;
    std::unique_ptr<fem_Material> material_;
};

std::unique_ptr<Fem3d_Mesh> box(int n, double length)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, n, length);
    return voluna_test::read_prbmsh_file(path);
}

// The assembled stiffness of a free box (no support) as dense rows (the
// matrix stores its diagonal and upper triangle).
std::vector<std::vector<double>> free_stiffness(ElasticProblem& p, Fem_Matrix& m,
                                                fem3d_DofList& dofs)
{
    p.mesh->elements->element_domain_identification(&p.sys, p.mesh.get());
    voluna::detail::set_mechanical_dofs(p.mesh.get(), 3);
    voluna::detail::allocate_mechanical_arrays(p.sys.solution_list->head, p.mesh.get(), true);
    voluna::detail::number_displacements(&p.sys, p.mesh.get(), dofs, false);
    voluna::detail::set_up_stiffness(&p.sys, p.mesh.get(), &m, dofs);
    const int n = dofs.num_dofs;
    std::vector<std::vector<double>> k(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            k[i][j] = i == j ? m.diagonal[i] : m.get_mat_value(std::min(i, j), std::max(i, j));
    return k;
}

// Turns every other tetrahedron inside out (its second and third vertices
// swapped); the reader's own vertex order is kept by the others.
void flip_tetrahedra(Fem3d_Mesh& mesh)
{
    int k = 0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (k++ % 2 == 0)
            std::swap(el->vertices[1], el->vertices[2]);
}

// Orientation measure of each tetrahedron: the signed triple product.
int negative_tetrahedra(const Fem3d_Mesh& mesh)
{
    int n = 0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        const fem3d_Point* const* v = el->vertices;
        const double a[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
        const double b[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
        const double c[3] = {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z};
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        n += det < 0.0;
    }
    return n;
}

} // namespace

// K t = 0 for a rigid translation t along each axis.
TEST(ElasticAssembly, StiffnessLeavesRigidTranslationsWithoutForce)
{
    ElasticProblem p(box(2, 1.0));
    Fem_Matrix m;
    fem3d_DofList dofs(&p.sys, p.mesh.get());
    testing::internal::CaptureStdout();
    const auto k = free_stiffness(p, m, dofs);
    testing::internal::GetCapturedStdout();
    const int n = static_cast<int>(k.size());
    ASSERT_EQ(n, 3 * 27);
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, std::fabs(k[i][i]));
    ASSERT_GT(largest, 0.0);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> t(n, 0.0);
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
            t[q->dof_no[axis]] = 1.0;
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j < n; ++j)
                s += k[i][j] * t[j];
            EXPECT_NEAR(s, 0.0, 1e-10 * largest) << "row " << i << " axis " << axis;
        }
    }
    m.matrix_clear();
    m.matrix2_clear();
    m.matrix3_clear();
}

// A Force body load of density f (N/m^3) over a box in millimetres loads
// f times the volume in m^3, along its component only.
TEST(ElasticAssembly, BodyForceSumsToDensityTimesVolume)
{
    ElasticProblem p(box(2, 1.0));
    p.mesh->scaling_factor = 1e-3;
    fem_Source force(3);
    force.set_type(16);
    force.set_value(0, 0.0);
    force.set_value(1, 0.0);
    force.set_value(2, -7.8e4);
    p.domain->set_source(&force);
    Fem_Matrix m;
    fem3d_DofList dofs(&p.sys, p.mesh.get());
    testing::internal::CaptureStdout();
    free_stiffness(p, m, dofs);
    testing::internal::GetCapturedStdout();
    double sum[3] = {0.0, 0.0, 0.0};
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        for (int c = 0; c < 3; ++c)
            sum[c] += m.rhs[q->dof_no[c]];
    EXPECT_NEAR(sum[0], 0.0, 1e-18);
    EXPECT_NEAR(sum[1], 0.0, 1e-18);
    EXPECT_NEAR(sum[2], -7.8e4 * 1e-9, 1e-12 * 7.8e4 * 1e-9);
    p.domain->sources.clear();
    m.matrix_clear();
    m.matrix2_clear();
    m.matrix3_clear();
}

// Prisms and hexahedra have no elastic kernel: the run names the element.
TEST(ElasticStationary, RefusesElementsWithoutAnElasticKernel)
{
    for (const auto& [kind, name] : {std::pair{1, "prism"}, std::pair{2, "hexahedron"}}) {
        SCOPED_TRACE(name);
        ElasticProblem p(
            voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 1, 1.0)));
        p.fix(5, 2, 0.0);
        fem3d_ElasticStationary elastic;
        testing::internal::CaptureStdout();
        try {
            elastic.fem3d_elastic_stationary(&p.sys, p.mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, 4);
            EXPECT_NE(e.message.find(std::string("the ") + name + " element 0"), std::string::npos)
                << e.message;
        }
    }
}

// Sliding supports on the low sides and u_x = d prescribed on x = 1: a
// uniform strain d along x, -nu d across, at every node; the run writes the
// VTK file, leaves every point with one unknown and the primal file empty.
// So it does after a point of four unknowns (a piezoelectric run's): the
// arrays' stride is the class-wide count, which the prescribed values
// follow (they had taken the points' three and landed beside their slots).
TEST(ElasticStationary, PrescribedEndDisplacementGivesAUniformStrain)
{
    constexpr double d = 1e-4;
    for (const bool after_four : {false, true}) {
        SCOPED_TRACE(after_four ? "after a point of four unknowns" : "as the process stands");
        if (after_four)
            fem3d_Point().set_number_of_avilable_dofs(4);
        ElasticProblem p(box(2, 1.0));
        p.fix(1, 0, 0.0);
        p.fix(3, 1, 0.0);
        p.fix(5, 2, 0.0);
        p.fix(2, 0, d);
        fem3d_ElasticStationary elastic;
        testing::internal::CaptureStdout();
        const int status = elastic.fem3d_elastic_stationary(&p.sys, p.mesh.get());
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << printed;
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
            EXPECT_NEAR(p.u(q, 0), d * q->x, 1e-12) << q->id;
            EXPECT_NEAR(p.u(q, 1), -kNu * d * q->y, 1e-12) << q->id;
            EXPECT_NEAR(p.u(q, 2), -kNu * d * q->z, 1e-12) << q->id;
            EXPECT_EQ(q->n_dof, 1);
        }
        // Class-wide: the largest count any point was given.
        EXPECT_GE(fem3d_Point::get_max_num_dof(), after_four ? 4 : 3);
        EXPECT_TRUE(std::filesystem::exists(p.folder.path() / "case.vtk"));
        EXPECT_TRUE(std::filesystem::exists(p.sys.primal_solution_name));
        EXPECT_EQ(std::filesystem::file_size(p.sys.primal_solution_name), 0u);
    }
}

// A box whose fixed components leave rigid motions free is refused (10, 2)
// before the solve, naming its domain and the free motions; supports that
// hold it (each low side sliding in its own normal) solve.
TEST(ElasticStationary, RefusesASolidItsSupportsDoNotHold)
{
    struct Support {
        int ref, component;
    };
    struct Row {
        const char* what;
        std::vector<Support> supports;
        int free_motions; // 0: held
    };
    const Row rows[] = {
        {"no support", {}, 6},
        {"the bottom sliding", {{5, 2}}, 3},
        {"both ends sliding along x", {{1, 0}, {2, 0}}, 3},
        {"two low sides sliding", {{1, 0}, {3, 1}}, 1},
        {"each low side sliding", {{1, 0}, {3, 1}, {5, 2}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ElasticProblem p(box(2, 1.0));
        for (const Support& s : row.supports)
            p.fix(s.ref, s.component, 0.0);
        fem3d_ElasticStationary elastic;
        testing::internal::CaptureStdout();
        try {
            const int status = elastic.fem3d_elastic_stationary(&p.sys, p.mesh.get());
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(row.free_motions, 0) << "solved, status " << status;
            EXPECT_EQ(status, 0) << printed;
            for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(p.u(q, c), 0.0) << q->id;
        } catch (const yException3D& e) {
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_NE(row.free_motions, 0) << e.message;
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 2);
            const std::string named =
                "Elastostatic solver: the solid of domain 1 is not held: its fixed displacements "
                "leave " +
                std::to_string(row.free_motions) + " of its 6 rigid motions free";
            EXPECT_EQ(e.message, named);
            EXPECT_NE(printed.find("Error: " + named), std::string::npos) << printed;
            EXPECT_FALSE(std::filesystem::exists(p.folder.path() / "case.vtk"));
        }
    }
}

// Parts that meet only at an edge or a point: a bar of 2 x 2 x nz unit
// cubes whose kept cubes (domain 1) join as listed, the others excluded,
// the face x = 0 clamped, and fixed components at the named points. A cube
// hinged on an edge keeps its rotation about the edge free, one on a
// corner its three rotations; a component that stops the hinge's
// rotation holds the pair; cubes that share a face are one part.
TEST(ElasticStationary, PartsMeetingAtAnEdgeOrAPointAreHeldOnlyByTheirSupports)
{
    struct Fixed {
        double x, y, z;
        int component;
    };
    const struct {
        const char* what;
        int nz;
        std::vector<std::array<int, 3>> kept; // the cubes of domain 1
        std::vector<Fixed> extra;
        std::string refusal; // empty: held
    } cases[] = {
        {"two cubes on a face", 1, {{0, 0, 0}, {1, 0, 0}}, {}, ""},
        {"a cube hinged on an edge",
         1,
         {{0, 0, 0}, {1, 1, 0}},
         {},
         "the points or edges where its 2 parts meet leave 1 of their 12 rigid motions free"},
        {"the hinge's rotation stopped", 1, {{0, 0, 0}, {1, 1, 0}}, {{2.0, 2.0, 0.0, 0}}, ""},
        {"a cube on a corner",
         2,
         {{0, 0, 0}, {1, 1, 1}},
         {},
         "the points or edges where its 2 parts meet leave 3 of their 12 rigid motions free"},
        {"a cube on a corner held at one more point",
         2,
         {{0, 0, 0}, {1, 1, 1}},
         {{2.0, 2.0, 2.0, 0}},
         "the points or edges where its 2 parts meet leave 2 of their 12 rigid motions free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ombrelix_test::TempFolder folder;
        const std::string path = (folder.path() / "bar.prbmsh").string();
        voluna_test::write_bar_domains_prbmsh(
            path, 2, 2, c.nz, 2.0, 2.0, c.nz, [&c](int i, int j, int k) {
                return std::find(c.kept.begin(), c.kept.end(), std::array<int, 3>{i, j, k}) !=
                               c.kept.end()
                           ? 1
                           : 2;
            });
        const std::unique_ptr<Fem3d_Mesh> mesh = voluna_test::read_prbmsh_file(path);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->excluded = el->domain_id != 1;
        int row = 0;
        for (fem3d_Point* p = mesh->points->head; p; p = p->next) {
            p->n_dof = 3;
            for (int k = 0; k < 3; ++k) {
                bool fixed = p->x == 0.0;
                for (const Fixed& f : c.extra)
                    fixed =
                        fixed || (p->x == f.x && p->y == f.y && p->z == f.z && k == f.component);
                p->dof_no[k] = fixed ? -2 : row++;
            }
        }
        testing::internal::CaptureStdout();
        try {
            voluna::detail::refuse_unheld_solid(mesh.get(), "Elastostatic solver");
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(c.refusal, "") << "not refused";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_NE(c.refusal, "") << e.message;
            EXPECT_EQ(e.message, "Elastostatic solver: the solid of domain 1 is not held: its "
                                 "fixed displacements and " +
                                     c.refusal);
        }
    }
}

// The mechanical run entries refuse a system of another problem type
// (4, 1050009, the solver named) and a nonlinear domain (10, 2, the domain
// named), before anything is numbered.
TEST(MechanicalRunEntries, RefuseAnotherProblemTypeAndNonlinearDomains)
{
    using Entry = std::function<int(Fem3d_Sys*, Fem3d_Mesh*)>;
    const std::pair<const char*, Entry> entries[] = {
        {"Forced vibration",
         [](Fem3d_Sys* s, Fem3d_Mesh* m) {
             return fem3d_ForcedVibration{}.fem3d_forced_vibration(s, m);
         }},
        {"Piezoelectric",
         [](Fem3d_Sys* s, Fem3d_Mesh* m) { return fem3d_Piezo{}.fem3d_piezo_stationary(s, m); }},
        {"Harmonic piezoelectric",
         [](Fem3d_Sys* s, Fem3d_Mesh* m) { return fem3d_Piezo_Freq{}.fem3d_piezo_freq(s, m); }},
        {"Transient piezoelectric",
         [](Fem3d_Sys* s, Fem3d_Mesh* m) { return fem3d_Piezo_tran{}.fem3d_piezo_tran(s, m); }},
    };
    const int own_type[] = {16, 22, 24, 23};
    int row = 0;
    for (const auto& [solver, entry] : entries) {
        SCOPED_TRACE(solver);
        for (const bool nonlinear : {false, true}) {
            ElasticProblem p(box(1, 1.0));
            p.sys.problem_type = nonlinear ? own_type[row] : 15;
            p.domain->nonlinear_flag = nonlinear;
            testing::internal::CaptureStdout();
            try {
                entry(&p.sys, p.mesh.get());
                testing::internal::GetCapturedStdout();
                ADD_FAILURE() << "no refusal";
            } catch (const yException3D& e) {
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(e.type, nonlinear ? 10 : 4);
                EXPECT_EQ(e.code, nonlinear ? 2 : 1050009);
                const std::string named =
                    nonlinear ? "the domain 1"
                              : std::string(solver) + " solver: problem definition incompatible";
                EXPECT_NE(e.message.find(named), std::string::npos) << e.message;
            }
            EXPECT_EQ(p.mesh->points->head->n_dof, 1);
        }
        ++row;
    }
}

namespace {

// The displacements (x, y, z per point id) of an elastostatic run of the
// problem, which must succeed.
std::vector<double> solved_displacements(ElasticProblem& p)
{
    fem3d_ElasticStationary elastic;
    testing::internal::CaptureStdout();
    const int status = elastic.fem3d_elastic_stationary(&p.sys, p.mesh.get());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << printed;
    std::vector<double> u;
    for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        for (int c = 0; c < 3; ++c)
            u.push_back(p.u(q, c));
    return u;
}

} // namespace

// Turning tetrahedra inside out changes no answer. A box of 4^3 cubes under
// a prescribed end displacement is the uniform strain d along x, -nu d
// across. The whole sphere mesh (radius 12, clamped on its outer surface
// 2) under a body force b along z approaches the exact
// u_z = b (R^2 - r^2) / (8 mu + 2 lambda), u_x = u_y = 0.
TEST(ElasticStationary, AnswersDoNotDependOnTetrahedronOrientation)
{
    constexpr double d = 1e-4;
    constexpr double b = 7.8e4;
    constexpr double R = 12.0;
    const double mu = kE / (2.0 * (1.0 + kNu));
    const double lambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
    const double alpha = b / (8.0 * mu + 2.0 * lambda);
    ombrelix_test::TempFolder folder;
    const std::string box_path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(box_path, 4, 1.0);
    const std::string sphere_path =
        std::string(VOLUNA_TEST_DATA) + "/permeable_sphere_whole.prbmsh";
    for (const bool sphere : {false, true}) {
        const std::string path = sphere ? sphere_path : box_path;
        std::vector<double> answers[2];
        for (const bool flipped : {false, true}) {
            SCOPED_TRACE(std::string(sphere ? "sphere" : "box") + (flipped ? ", flipped" : ""));
            ElasticProblem p(voluna_test::read_prbmsh_file(path));
            const int negative = negative_tetrahedra(*p.mesh);
            if (flipped) {
                flip_tetrahedra(*p.mesh);
                EXPECT_NE(negative_tetrahedra(*p.mesh), negative);
            }
            fem_Source force(3);
            force.set_type(16);
            force.set_value(0, 0.0);
            force.set_value(1, 0.0);
            force.set_value(2, b);
            if (sphere) {
                auto* clamp = new fem3d_Dirichlet;
                clamp->id = 2;
                for (int c = 0; c < 3; ++c)
                    clamp->set_component(0.0, c);
                p.sys.bndcd_list->dirichlet.append(clamp);
                p.domain->set_source(&force);
            } else {
                p.fix(1, 0, 0.0);
                p.fix(3, 1, 0.0);
                p.fix(5, 2, 0.0);
                p.fix(2, 0, d);
            }
            answers[flipped] = solved_displacements(p);
            p.domain->sources.clear();
            const std::vector<double>& u = answers[flipped];
            double worst = 0.0;
            for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
                const double r2 = q->x * q->x + q->y * q->y + q->z * q->z;
                const double exact[3] = {sphere ? 0.0 : d * q->x, sphere ? 0.0 : -kNu * d * q->y,
                                         sphere ? alpha * (R * R - r2) : -kNu * d * q->z};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::fabs(u[3 * q->id + c] - exact[c]));
            }
            // Linear elements on h = 1.8 against the quadratic field
            // (measured 1.35 % of the centre's displacement).
            EXPECT_LT(worst, sphere ? 0.03 * alpha * R * R : 1e-12);
        }
        ASSERT_EQ(answers[0].size(), answers[1].size());
        double largest = 0.0;
        for (const double v : answers[0])
            largest = std::max(largest, std::fabs(v));
        for (std::size_t i = 0; i < answers[0].size(); ++i)
            EXPECT_NEAR(answers[0][i], answers[1][i], 1e-9 * largest) << i;
    }
}
