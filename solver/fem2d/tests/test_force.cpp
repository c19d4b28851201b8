// Force and torque by virtual work against re-solved energies (central
// difference of W over a rigid move of an iron block), zero force in a
// homogeneous region, the torque about any axis from the nodal forces, the
// Lorentz force B I L on a strip, the motion update and the files.
#include "fem2d_Force.h"

#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Energy.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem_MSolver.h"
#include "support/mesh_fixtures.h"
#include "support/post_fixtures.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using post_fixtures::kMu0;

namespace {

// An air box [0, 1]^2 (model units) with an iron block [0.25, 0.5] x [0.5, 0.75]
// (region 2), the vector potential fixed to g on the outer boundary.
struct BlockProblem {
    Fem2d_Sys sys{0, "force_case"};
    fem_Material air{2}, iron{2};
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<double> a;
    std::function<double(double, double)> g = [](double x, double y) { return x * x + 0.3 * y; };

    bool electrostatic = false; // scalar potential in permittivities, else vector potential

    explicit BlockProblem(double unit, bool electrostatic_ = false) : electrostatic(electrostatic_)
    {
        sys.problem_type = electrostatic ? 0 : 2;
        sys.formulation = 0;
        sys.verbose = false;
        air.mu = kMu0;
        iron.mu = 50.0 * kMu0;
        air.epsilon = post_fixtures::kEps0;
        iron.epsilon = 4.0 * post_fixtures::kEps0;
        air.set_name("air");
        iron.set_name("iron");
        mesh = mesh_fixtures::make_rectangle(12, 12);
        mesh->unit = unit;
        mesh_fixtures::add_domains(*mesh, {mesh_fixtures::DomainSpec(1, &air, "air"),
                                           mesh_fixtures::DomainSpec(2, &iron, "iron")});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double cx = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
            const double cy = (t->points[0]->y + t->points[1]->y + t->points[2]->y) / 3.0;
            t->domain_index = (cx > 0.25 && cx < 0.5 && cy > 0.5 && cy < 0.75) ? 2 : 1;
        }
        mesh_fixtures::bind_domains(*mesh);
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            d->set_num_element_dofs(3);
        a.assign(static_cast<std::size_t>(mesh->points->count), 0.0);
        mesh->points->solution = a.data();
    }
    ~BlockProblem() { mesh->points->solution = nullptr; }

    bool on_boundary(const fem2d_Point* p) const
    {
        return p->x < 1e-12 || p->y < 1e-12 || p->x > 1 - 1e-12 || p->y > 1 - 1e-12;
    }

    // Dense P1 solve of div(nu grad A) = 0 with A = g on the boundary.
    void solve()
    {
        const int n = mesh->points->count;
        std::vector<std::vector<double>> k(static_cast<std::size_t>(n),
                                           std::vector<double>(static_cast<std::size_t>(n)));
        fem2d_Basis basis;
        basis.set_integration(0);
        std::vector<std::array<double, 12>> rows(12);
        double* buf[12];
        for (int i = 0; i < 12; ++i)
            buf[i] = rows[i].data();
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            fem2d_elementary_matrix m(electrostatic ? 0 : 2, t, basis, 0.0, mesh->unit,
                                      electrostatic ? 1 : 2, buf);
            if (electrostatic)
                m.stiffness_matrix();
            else
                m.stiffness_matrix_inverse();
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    k[t->points[i]->id][t->points[j]->id] += buf[i][j];
        }
        std::vector<double> b(static_cast<std::size_t>(n), 0.0),
            x(static_cast<std::size_t>(n), 0.0);
        std::vector<double> known(static_cast<std::size_t>(n), 0.0);
        std::vector<char> fixed(static_cast<std::size_t>(n), 0);
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (on_boundary(p)) {
                fixed[p->id] = 1;
                known[p->id] = g(p->x, p->y);
            }
        for (int i = 0; i < n; ++i) {
            if (fixed[i]) {
                std::fill(k[i].begin(), k[i].end(), 0.0);
                k[i][i] = 1.0;
                b[i] = known[i];
                continue;
            }
            for (int j = 0; j < n; ++j)
                if (fixed[j]) {
                    b[i] -= k[i][j] * known[j];
                    k[i][j] = 0.0;
                }
        }
        std::vector<double*> kr(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            kr[i] = k[i].data();
        fem_MSolver solver;
        solver.LU(n, kr.data(), b.data(), x.data());
        a = x;
        mesh->points->solution = a.data();
    }

    double energy()
    {
        fem2d_Energy e(&sys, mesh.get(), electrostatic ? 0 : 1, 0.0, false, nullptr);
        double w = 0.0;
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            w += d->energy;
        return w;
    }

    // Rigid shift of the iron block's points.
    void shift_block(double dx, double dy)
    {
        std::vector<char> moved(static_cast<std::size_t>(mesh->points->count), 0);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain->id == 2)
                for (fem2d_Point* p : t->points)
                    if (!moved[p->id]) {
                        moved[p->id] = 1;
                        p->x += dx;
                        p->y += dy;
                    }
    }

    // dW/dx and dW/dy of the block by central differences of the energies
    // re-solved with the block shifted by +-h; the block ends where it was.
    void energy_slope(double h, double slope[2])
    {
        for (int j = 0; j < 2; ++j) {
            shift_block(j == 0 ? h : 0.0, j == 1 ? h : 0.0);
            solve();
            const double w_plus = energy();
            shift_block(j == 0 ? -2 * h : 0.0, j == 1 ? -2 * h : 0.0);
            solve();
            const double w_minus = energy();
            shift_block(j == 0 ? h : 0.0, j == 1 ? h : 0.0);
            slope[j] = (w_plus - w_minus) / (2.0 * h);
        }
    }

    // A solution record holding a copy of the current potential.
    std::unique_ptr<fem2d_Solution> solution() const
    {
        auto s = std::make_unique<fem2d_Solution>();
        s->nodal_values = new double[a.size()];
        std::copy(a.begin(), a.end(), s->nodal_values);
        return s;
    }
};

TEST(Force, VirtualWorkMatchesTheDifferenceOfReSolvedEnergies)
{
    for (double unit : {1.0, 1e-2}) {
        SCOPED_TRACE(testing::Message() << "unit " << unit);
        BlockProblem pr(unit);
        testing::internal::CaptureStdout();
        pr.solve();
        auto sol = pr.solution();
        fem2d_Force force(&pr.sys, pr.mesh.get());
        force.solution = sol.get();
        int body[] = {2};
        force.derivative_of_energy(1, body);
        // h = 1e-4 of a 1/12 cell: truncation ~1e-8 relative; the dense
        // solve leaves ~1e-13 of W, ~1e-9 of F after the division by h.
        double fd[2];
        pr.energy_slope(1e-4, fd);
        for (double& f : fd)
            f = -f / unit; // F = -dW/dx; the shift is in mesh units
        testing::internal::GetCapturedStdout();
        const double scale = std::hypot(fd[0], fd[1]);
        ASSERT_GT(scale, 0.0);
        EXPECT_NEAR(force.force_x, fd[0], 1e-5 * scale);
        EXPECT_NEAR(force.force_y, fd[1], 1e-5 * scale);
        EXPECT_NEAR(force.total_force_x, force.force_x, 1e-12 * scale);
        EXPECT_NEAR(force.total_force_y, force.force_y, 1e-12 * scale);
        force.nodal_force_delete();
    }
}

// A dielectric block between fixed potentials: the co-energy method gives
// F = +dW/dx, W re-solved at fixed boundary potentials.
TEST(Force, CoenergyForceMatchesTheDifferenceOfReSolvedEnergies)
{
    BlockProblem pr(1.0, true);
    testing::internal::CaptureStdout();
    pr.solve();
    fem2d_Force force(&pr.sys, pr.mesh.get());
    int body[] = {2};
    force.derivative_of_coenergy(1, body);
    double fd[2];
    pr.energy_slope(1e-4, fd); // h as in the energy method's test
    pr.solve();
    force.derivative_of_coenergy(1, body);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" derivative of co-energy\n force = "), std::string::npos);
    const double scale = std::hypot(fd[0], fd[1]);
    ASSERT_GT(scale, 0.0);
    EXPECT_NEAR(force.force_x, fd[0], 1e-5 * scale);
    EXPECT_NEAR(force.force_y, fd[1], 1e-5 * scale);
}

// Same material inside and out, uniform B: the layer's shares cancel.
TEST(Force, BodyInAUniformFieldOfHomogeneousMaterialFeelsNoForce)
{
    BlockProblem pr(1.0);
    pr.iron.mu = kMu0;
    for (fem2d_Point* p = pr.mesh->points->head; p; p = p->next)
        pr.a[p->id] = 0.7 * p->x - 1.3 * p->y;
    auto sol = pr.solution();
    fem2d_Force force(&pr.sys, pr.mesh.get());
    force.solution = sol.get();
    int body[] = {2};
    force.derivative_of_energy(1, body);
    // Scale: the magnetic pressure B^2 / 2 mu0 over the block's side 0.25.
    const double b2 = 0.7 * 0.7 + 1.3 * 1.3;
    const double scale = b2 / (2.0 * kMu0) * 0.25;
    EXPECT_NEAR(force.force_x, 0.0, 1e-12 * scale);
    EXPECT_NEAR(force.force_y, 0.0, 1e-12 * scale);
    force.nodal_force_delete();
}

struct AxisCase {
    double x, y;
};
const AxisCase kAxes[] = {{0.0, 0.0}, {0.3, -0.2}, {1.0, 1.0}, {0.375, 0.625}};

// A share f_x at (x, y) adds -(y - ay) f_x, f_y adds (x - ax) f_y.
TEST(Force, TorqueIsTheMomentOfTheNodalForcesAboutTheAxis)
{
    BlockProblem pr(1.0);
    testing::internal::CaptureStdout();
    pr.solve();
    testing::internal::GetCapturedStdout();
    auto sol = pr.solution();
    double torque_at_origin = 0.0, fx = 0.0, fy = 0.0;
    for (const AxisCase& c : kAxes) {
        SCOPED_TRACE(testing::Message() << "axis " << c.x << ", " << c.y);
        fem2d_Force force(&pr.sys, pr.mesh.get());
        force.solution = sol.get();
        double axis[2] = {c.x, c.y};
        force.set_axis(axis);
        force.set_torque();
        int body[] = {2};
        force.derivative_of_energy(1, body);
        double moment = 0.0;
        for (fem2d_Point* p = pr.mesh->points->head; p; p = p->next)
            moment += (p->x - c.x) * force.nodal_force_y[p->id] -
                      (p->y - c.y) * force.nodal_force_x[p->id];
        EXPECT_NEAR(force.torque, moment, 1e-12 * std::fabs(moment) + 1e-15);
        if (c.x == 0.0 && c.y == 0.0) {
            torque_at_origin = force.torque;
            fx = force.force_x;
            fy = force.force_y;
        } else {
            EXPECT_NEAR(force.torque, torque_at_origin - (c.x * fy - c.y * fx),
                        1e-10 * std::hypot(fx, fy));
        }
        force.nodal_force_delete();
    }
}

// Formulation 1: H_z = H0 + J0 y on a strip of length L and width w about
// y = 0 carries I = J0 w in x; in B = mu0 H0 it feels F_y = -B I L.
TEST(Force, LorentzForceOnAStripIsBIL)
{
    const double L = 2.0, w = 0.5, h0 = 1000.0, j0 = 3000.0;
    auto pr = post_fixtures::rectangle_problem(8, 4, L, w, 1);
    for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
        p->y -= w / 2.0;
    pr->sys.formulation = 1;
    pr->domain->force_computation_set(true);
    fem2d_Solution sol;
    sol.nodal_values = new double[pr->nodal.size()];
    for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
        sol.nodal_values[p->id] = h0 + j0 * p->y;
    fem2d_Force force(&pr->sys, pr->mesh.get());
    force.solution = &sol;
    force.set_lorenz();
    force.calculate_force();
    const double bil = kMu0 * h0 * (j0 * w) * L;
    // Exact element integrals of a quadratic integrand: rounding only.
    EXPECT_NEAR(force.force_y, -bil, 1e-12 * bil);
    EXPECT_NEAR(force.force_x, 0.0, 1e-12 * bil);
    force.calulate_lorenz_force(0, nullptr); // the totals accumulate
    EXPECT_NEAR(force.total_force_y, -2.0 * bil, 2e-12 * bil);
}

TEST(Force, MotionUpdateStartsFromRestAndCarriesTheSpeed)
{
    fem2d_Force force(nullptr, nullptr);
    force.total_force_y = 100.0;
    const double m = 2.0, dt = 0.1;
    double d = 0.0;
    force.calculate_displacement(&d, dt, 0, m);
    const double a = (0.26 * 100.0 - 9.8 * m) / m;
    EXPECT_DOUBLE_EQ(force.speed, a * dt);
    EXPECT_DOUBLE_EQ(d, a * dt * dt / 2.0);
    force.calculate_displacement(&d, dt, 1, m);
    EXPECT_DOUBLE_EQ(force.speed, 2.0 * a * dt);
    EXPECT_DOUBLE_EQ(d, 1.5 * a * dt * dt);
    force.calculate_speed(0, dt, m);
    EXPECT_DOUBLE_EQ(force.speed, (0.25 * 100.0 - 9.8 * m) / m * dt);
    force.reversal_speed();
    EXPECT_LT(force.speed, 0.0);
}

TEST(Force, FilesAreJoinedToTheProjectFolderAndChecked)
{
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys(0, "force_files");
    const std::string project = folder.path().string() + "/";
    std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s", project.c_str());
    fem2d_Force force(&sys, nullptr);
    force.total_force_y = 8.0;
    force.torque = 1.5;
    force.open_force_file();
    force.open_torque_file();
    force.write_force_overtime(0.5);
    force.write_torque_overtime(0.25);
    force.write_torque_file();
    force.close_force_file();
    force.close_torque_file();
    force.close_torque_file(); // harmless twice
    std::ifstream f(project + "force_at_EachStep.txt"), t(project + "torque_at_EachStep.txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "0.500000   2.000000e+00");
    std::getline(t, line);
    EXPECT_EQ(line, "0.250000   1.500000e+00");
    std::getline(t, line);
    EXPECT_EQ(line, " 1.500000e+00");
    EXPECT_THROW(force.write_speed_overtime(0.0), yException2D);

    std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s/missing/",
                  folder.path().c_str());
    EXPECT_THROW(force.open_position_file(), yException2D);
}

TEST(Force, ListedTriangleIdsAreChecked)
{
    BlockProblem pr(1.0);
    auto sol = pr.solution();
    fem2d_Force force(&pr.sys, pr.mesh.get());
    force.solution = sol.get();
    long bad[] = {0, 100000};
    double out[2];
    EXPECT_THROW(force.derivative_of_energy(2, 2, bad, out), yException2D);
    fem2d_Force no_solution(&pr.sys, pr.mesh.get());
    long ids[] = {0};
    EXPECT_THROW(no_solution.derivative_of_energy(2, 1, ids, out), yException2D);
}

} // namespace
