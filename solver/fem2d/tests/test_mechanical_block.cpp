// The mechanical FIELD block: a uniform plane-stress strain field against
// the material law, the tensor layout, the reaction sums of a Dirichlet
// edge under uniaxial stress, and other problem types left alone.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Material.h"
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using result_fixtures::read_text;
using result_fixtures::TempDir;

namespace {

// Used both for the material and in the expected formulas, so the two sides cannot drift apart.
constexpr double kE = 2e11;
constexpr double kNu = 0.3;
// "%e" keeps 7 significant digits.
constexpr double kPrinted = 1e-6;

// Member order matters: base is built from dir, and mesh, whose domain receives the address of
// steel, is destroyed before steel.
struct ElasticCase {
    TempDir dir;
    fem_Material steel{2};
    // 3 by 2 cells give 4 * 3 = 12 points, the count expected in the VTK headings.
    std::unique_ptr<Fem2d_Mesh> mesh = mesh_fixtures::make_rectangle(3, 2);
    Fem2d_Sys sys{0, "case"};
    std::string base = dir.file("case");

    explicit ElasticCase(int type)
    {
        steel.set_youngs_modulus(kE);
        steel.set_poissons_ratio(kNu);
        mesh_fixtures::add_domains(*mesh, {{0, &steel}});
        mesh_fixtures::bind_domains(*mesh);
        sys.problem_type = type;
        sys.plane_stress = true;
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        // A list of one solution, so first and last are the same node.
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        // The 15 does not follow type, so the nodal vector is set up alike for the different
        // problem types.
        sys.solution_list->first->solution_vector_allocation(mesh.get(), 15, nullptr);
        // Two unknowns per point match the indices 2 * id and 2 * id + 1 used by displace.
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            p->set_number_of_avilable_dofs(2);
    }
    // u = (a x + c y, b y).
    void displace(double a, double b, double c)
    {
        // The displacement is linear in x and y, so linear triangles reproduce it exactly: exx =
        // a, eyy = b and engineering shear c at any point.
        double* u = sys.solution_list->first->nodal_values;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            u[2 * p->id] = a * p->x + c * p->y;
            u[2 * p->id + 1] = b * p->y;
        }
    }
    std::string write()
    {
        fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
        r.open_field_file_vtk(-1, false);
        r.register_mechanical_field_data_vtk(8, 1.0);
        // The file has to be closed before it is read back, so that buffered output has reached
        // it.
        r.close_field_file();
        return read_text(base + ".vtk");
    }
};

// Returns up to n numbers following the first occurrence of head. The result is empty if head is
// absent and shorter if the numbers run out, so callers check the size before indexing.
std::vector<double> block(const std::string& text, const std::string& head, int n)
{
    std::vector<double> v;
    const std::size_t at = text.find(head);
    if (at == std::string::npos)
        return v;
    std::istringstream in(text.substr(at + head.size()));
    double x;
    while (static_cast<int>(v.size()) < n && in >> x)
        v.push_back(x);
    return v;
}

} // namespace

TEST(MechanicalBlock, UniformPlaneStressStrain)
{
    ElasticCase c(15);
    const double a = 1e-3, b = -2e-4, shear = 4e-4;
    c.displace(a, b, shear);
    const std::string text = c.write();
    ASSERT_NE(text.find("\nPOINT_DATA  12\nFIELD  FieldSolution 5\ndisp 3 12 double\n"),
              std::string::npos)
        << text;
    // The tensor holds half the engineering shear: 4e-4 gives 2e-4.
    const double exy = shear / 2.0;
    // With no stress across the plane, the thickness strain follows from the in-plane ones: -0.3 /
    // 0.7 * 8e-4 is about -3.43e-4.
    const double ezz = -kNu / (1.0 - kNu) * (a + b);
    // c0 is about 2.198e11, which gives sxx = 2.066e8, syy = 2.198e7 and sxy = 3.077e7.
    const double c0 = kE / (1.0 - kNu * kNu);
    const double sxx = c0 * (a + kNu * b), syy = c0 * (kNu * a + b),
                 sxy = kE / (2.0 * (1.0 + kNu)) * shear;
    // Nine values are the 3 by 3 tensor of the first point, row by row.
    const std::vector<double> strain = block(text, "\nstrain 9 12 double\n", 9);
    const std::vector<double> expected_strain = {a, exy, 0, exy, b, 0, 0, 0, ezz}; // xy twice
    ASSERT_EQ(strain.size(), 9u);
    // The tolerance 1e-6 * 1e-3 is the printed precision relative to the largest strain, a. The
    // stresses below are scaled by sxx in the same way.
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(strain[k], expected_strain[k], kPrinted * 1e-3) << k;
    const std::vector<double> stress = block(text, "\nstress 9 12 double\n", 9);
    const std::vector<double> expected_stress = {sxx, sxy, 0, sxy, syy, 0, 0, 0, 0};
    ASSERT_EQ(stress.size(), 9u);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(stress[k], expected_stress[k], kPrinted * std::fabs(sxx)) << k;
    const std::vector<double> mises = block(text, "\nvonmises_stress 1 12 double\n", 1);
    // Von Mises stress with the out-of-plane components set to zero.
    const double vm =
        std::sqrt(0.5 * (sxx * sxx + syy * syy + (sxx - syy) * (sxx - syy) + 6.0 * sxy * sxy));
    ASSERT_EQ(mises.size(), 1u);
    EXPECT_NEAR(mises[0], vm, kPrinted * vm);
    EXPECT_NE(text.find("\nnodal_force 3 12 double\n"), std::string::npos);
}

TEST(MechanicalBlock, ReactionOfAFixedEdgeUnderUniaxialStress)
{
    ElasticCase c(17);
    const double a = 1e-4;
    // The lateral strain -nu a cancels syy = c0 (nu a - nu a), and c0 (1 - nu^2) a leaves sxx = E
    // a = 2e7.
    c.displace(a, -kNu * a, 0.0); // sxx = E a, syy = sxy = 0
    auto* fixed = new fem2d_Dirichlet;
    fixed->id = 9;
    c.sys.bndcd_list->add_dirichlet(fixed);
    // The reference number 9 ties the points at x = 0 to the condition with id 9. The others get
    // 0, so just the left edge contributes to the reaction.
    for (fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        p->reference = p->x == 0.0 ? 9 : 0;
    c.write();
    // Outward normal (-1, 0) over the unit height: R = -E a; written twice, the sums add up.
    EXPECT_NEAR(fixed->reaction_force[0], -kE * a, 1e-9 * kE * a);
    EXPECT_NEAR(fixed->reaction_force[1], 0.0, 1e-9 * kE * a);
    c.write();
    EXPECT_NEAR(fixed->reaction_force[0], -2.0 * kE * a, 1e-9 * kE * a);

    fem2d_RgstSolution rows(c.base.c_str(), 11);
    // This constructor is given no system, so it is set by hand before the reactions are written.
    rows.sys = &c.sys;
    rows.open_field_file();
    rows.register_reactionforces(3, 0.5);
    // Keeps the path for reading the file after it is closed.
    const std::string name = rows.file_name;
    rows.close_field_file();
    char line[128];
    // The row starts with the two arguments of register_reactionforces, followed by the
    // accumulated sums, in the same "%e" format.
    std::snprintf(line, sizeof line, "3 %e %e %e\n", 0.5, fixed->reaction_force[0],
                  fixed->reaction_force[1]);
    EXPECT_NE(read_text(name).find(line), std::string::npos) << read_text(name);
}

TEST(MechanicalBlock, OtherProblemTypesWriteNothing)
{
    ElasticCase c(2);
    c.displace(1.0, 1.0, 1.0);
    const std::string text = c.write();
    // Comparing the whole file shows that the header is there and that no field block follows it.
    EXPECT_EQ(text, "# vtk DataFile Version 2.0\n" + c.base + "\nASCII\n\n");
}

TEST(MechanicalBlock, PointOfNoTriangleWritesZeros)
{
    TempDir dir;
    fem_Material steel(2);
    steel.set_youngs_modulus(kE);
    steel.set_poissons_ratio(kNu);
    mesh_fixtures::MeshSpec spec;
    spec.coordinates = {{0, 0}, {1, 0}, {0, 1}, {5, 5}}; // point 3 belongs to no triangle
    spec.triangles = {{0, 1, 2}};
    auto mesh = mesh_fixtures::make_mesh(spec);
    mesh_fixtures::add_domains(*mesh, {{0, &steel}});
    mesh_fixtures::bind_domains(*mesh);
    Fem2d_Sys sys(0, "case");
    sys.problem_type = 15;
    sys.plane_stress = true;
    sys.solution_list = new fem2d_SolutionList;
    sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
    sys.solution_list->first->solution_vector_allocation(mesh.get(), 15, nullptr);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        p->set_number_of_avilable_dofs(2);
        // Point 3 gets a displacement too, 5e-3, so its zero stress does not come from a zero
        // displacement.
        sys.solution_list->first->nodal_values[2 * p->id] = 1e-3 * p->x;
    }
    const std::string base = dir.file("case");
    fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
    r.open_field_file_vtk(-1, false);
    r.register_mechanical_field_data_vtk(8, 1.0);
    r.close_field_file();
    const std::string text = read_text(base + ".vtk");
    // Averaging over no triangles would be 0/0, which prints as nan.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // 4 points with 9 components make 36 numbers; point 3 owns the positions 27 to 35.
    const std::vector<double> stress = block(text, "\nstress 9 4 double\n", 36);
    ASSERT_EQ(stress.size(), 36u);
    for (int k = 27; k < 36; ++k)
        EXPECT_EQ(stress[k], 0.0);
    // Point 0 lies in the stretched triangle, so its sxx is positive. This rules out a block that
    // is zero throughout.
    EXPECT_GT(stress[0], 0.0);
}
