// The Darwin driver's refusals before anything is solved: another problem
// type, a frequency not above 0 and a moving domain (the model has no
// velocity term; the solution map would have no values to write); and at
// 50 Hz, where the displacement current is some 1e-16 of the conduction
// current, its field of a copper bar in air is the eddy-current solve's.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "darwin_layers.h"
#include "mesh_reading.h"
#include "spoilt_blocks.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Darwin.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include "formulations/distributed/distributed_darwin.h"
#include "formulations/solve/linear_solve.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Refusal {
    const char* what;
    int problem_type;
    double frequency;
    bool moving;
    int type, code;
    const char* text;
};

TEST(Darwin, RefusesWhatItCannotSolveBeforeSolving)
{
    const Refusal cases[] = {
        {"another problem type", 3, 50.0, false, 4, 1050009,
         "Darwin problem solver: problem definition incompatible"},
        {"no frequency", 18, 0.0, false, 10, 4, "the frequency 0 Hz is not above 0"},
        {"a moving domain", 18, 50.0, true, 10, 4, "domain rotor moves with its Lorentz velocity"},
    };
    for (const Refusal& c : cases) {
        voluna_test::BoxProblem p(1, 1.0, 0.01, c.problem_type);
        fem3d_Domain& d = p.add_domain(1);
        d.set_name("rotor");
        p.sys.frequency = c.frequency;
        if (c.moving) {
            p.sys.lorenz_gauge = true;
            d.set_lorenz();
        }
        fem3d_Darwin darwin;
        testing::internal::CaptureStdout();
        try {
            darwin.fem3d_darwin(&p.sys, p.mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type) << c.what;
            EXPECT_EQ(e.code, c.code) << c.what;
            EXPECT_NE(e.message.find(c.text), std::string::npos) << c.what << ": " << e.message;
        }
    }
}

// A copper bar (2 x 2 cells of a 6^3 box of 100 mm) from wall to wall
// along z, carrying 1 A/mm^2, in air; n x A = 0 on the six walls.
std::string bar_json(const char* code)
{
    std::ostringstream s;
    s << R"({"title": "bar", "Unit": "mm", "ProblemType": ")" << code << R"(", "Frequency": 50,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "bar", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": 5.8e7}]},
  ")" << code
      << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)";
    for (int wall = 1; wall <= 6; ++wall)
        s << (wall > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << wall
          << R"(, "name": "MagVecP_A)" << wall << R"(", "v_type": "scalar const", "value": 0.0}})";
    s << R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": [0, 0, 1e6],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
    return s.str();
}

constexpr int kCells = 6;

// The box's mesh: the bar in its middle, or the two layers.
void write_case(const std::string& base, bool layers)
{
    voluna_test::write_box_domains_prbmsh(
        base + ".prbmsh", kCells, 100.0, [layers](int i, int j, int k) {
            if (layers)
                return k < kCells / 2 ? 1 : 2;
            const auto inside = [](int c) { return c == kCells / 2 - 1 || c == kCells / 2; };
            return inside(i) && inside(j) ? 2 : 1;
        });
}

struct BarRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    // The bar, or the layers of darwin_layers.h in the same box (the
    // lower half of its cubes the lower layer).
    explicit BarRun(const char* code, bool layers = false)
    {
        write_case(base, layers);
        std::ofstream(base + ".json")
            << (layers ? voluna_test::darwin_layers_json() : bar_json(code));
        testing::internal::CaptureStdout();
        status = wrapper.runFem3d(base.c_str(), code, nullptr, nullptr, nullptr, -1);
        printed = testing::internal::GetCapturedStdout();
    }

    // The complex edge values of the primal solution file (0 on the
    // Dirichlet edges it leaves out).
    void edge_values_from_file(std::vector<double>& re, std::vector<double>& im) const
    {
        re.assign(static_cast<std::size_t>(wrapper.mesh->edges->count), 0.0);
        im = re;
        std::ifstream in(base + "_primal_solution");
        std::string line;
        while (std::getline(in, line) && line.rfind("EdgeSolution1", 0) != 0) {
        }
        while (std::getline(in, line) && !line.empty() &&
               !std::isalpha(static_cast<unsigned char>(line[0]))) {
            std::istringstream words(line);
            int id;
            double a, b;
            while (words >> id >> a >> b) {
                re.at(static_cast<std::size_t>(id)) = a;
                im.at(static_cast<std::size_t>(id)) = b;
            }
        }
    }

    // B (T) at every element's centre, three components each.
    std::vector<std::complex<double>> flux_density(const double* re, const double* im) const
    {
        std::vector<std::complex<double>> b;
        const double s = wrapper.mesh->scaling_factor;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            double r[3], i[3];
            el->tetra->curl_field(r, 0.25, 0.25, 0.25, const_cast<double*>(re), nullptr);
            el->tetra->curl_field(i, 0.25, 0.25, 0.25, const_cast<double*>(im), nullptr);
            for (int c = 0; c < 3; ++c)
                b.emplace_back(r[c] / (s * s), i[c] / (s * s));
        }
        return b;
    }
};

// The Darwin solution file against the eddy-current solve, in the bar and
// in the air alike: within 1e-3 of the peak |B| (5e-6 measured, the six
// digits of the file). The run releases its solution arrays: the mesh's
// lists no longer point at them (they read freed memory before, which gave
// fields of hundreds of tesla in the air).
TEST(Darwin, LowFrequencyFieldIsTheEddyCurrentSolution)
{
    BarRun qms("qms");
    ASSERT_EQ(qms.status, 0) << qms.printed;
    BarRun darwin("*darwin");
    ASSERT_EQ(darwin.status, 0) << darwin.printed;
    EXPECT_EQ(darwin.wrapper.mesh->edges->solution, nullptr);
    EXPECT_EQ(darwin.wrapper.mesh->edges->solution2, nullptr);
    const fem3d_EdgeList* edges = qms.wrapper.mesh->edges;
    const auto expected = qms.flux_density(edges->solution, edges->solution2);
    std::vector<double> re, im;
    darwin.edge_values_from_file(re, im);
    const auto found = darwin.flux_density(re.data(), im.data());
    ASSERT_EQ(found.size(), expected.size());
    double peak = 0.0;
    for (const auto& b : expected)
        peak = std::max(peak, std::abs(b));
    EXPECT_GT(peak, 1e-3);        // the bar's own field, some 9 mT at its surface
    double worst[2] = {0.0, 0.0}; // air, bar
    std::size_t k = 0;
    for (fem3d_Element* el = qms.wrapper.mesh->elements->head; el; el = el->next)
        for (int c = 0; c < 3; ++c, ++k) {
            double& w = worst[el->domain_id == 2 ? 1 : 0];
            w = std::max(w, std::abs(found[k] - expected[k]) / peak);
        }
    EXPECT_LT(worst[0], 1e-3) << "air";
    EXPECT_LT(worst[1], 1e-3) << "bar";
}

// The Darwin system as the ranks assemble it against rank 0's assembly,
// for the bar (its current density loads the bar's edges) and the layers
// (the plates' fixed potentials lifted), in the symmetric storage of every
// Darwin run: at a vector x, the ranks' product is rank 0's (set 1 + j
// omega set 2) x and their lifts plus rank 0's loads its right-hand side,
// both to 1e-12, and the diagonal lines are its diagonal's.
TEST(DistributedSolves, DarwinBlocksOfEveryRankAreRankZerosSystem)
{
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    for (const bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "layers" : "bar");
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        write_case(base, layers);
        std::ofstream(base + ".json")
            << (layers ? voluna_test::darwin_layers_json() : bar_json("*darwin"));
        Fem3d_Sys sys{0};
        Fem3d_Mesh mesh;
        testing::internal::CaptureStdout();
        voluna_test::read_problem(base, sys, mesh);
        sys.solution_list->head->solution_vector_allocation(&mesh, 18);
        mesh.elements->element_domain_identification(&sys, &mesh);
        fem3d_Darwin darwin;
        darwin.fem3d_sys = &sys;
        darwin.fem3d_mesh = &mesh;
        darwin.frequency = sys.frequency;
        fem3d_DofList dofs(&sys, &mesh);
        darwin.e_oriented_variable_management(dofs);
        voluna::detail::OwnedMatrix owned;
        Fem_Matrix& m = *owned.get();
        darwin.e_oriented_equation_setup(&m, dofs);
        const double omega = 2.0 * std::numbers::pi * sys.frequency;
        const int n = dofs.num_dofs;
        const voluna::detail::DarwinDiagonal diagonal =
            voluna::detail::darwin_diagonal(&mesh, dofs, omega, 100);
        // Each row's kind: 0 an edge's, 1 a corner's phi, 2 its psi. The
        // blocks differ by orders of magnitude (the permittivity's are
        // some 1e-17 of the curl-curl): each is compared apart, x on the
        // unknowns of one kind and the product on the rows of one kind.
        std::vector<int> kind(static_cast<std::size_t>(n), -1);
        for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
            if (e->dof_no >= 0)
                kind[static_cast<std::size_t>(e->dof_no)] = 0;
        for (const fem3d_Point* q = mesh.points->head; q; q = q->next)
            for (int slot = 0; slot < 2 && slot < q->n_dof; ++slot)
                if (q->dof_no[slot] >= 0)
                    kind[static_cast<std::size_t>(q->dof_no[slot])] = 1 + slot;
        EXPECT_EQ(std::count(kind.begin(), kind.end(), -1), 0);
        std::vector<std::complex<double>> rhs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            m.diagonal2[i] *= omega;
            rhs[static_cast<std::size_t>(i)] = {m.rhs[i], omega * m.rhs2[i]};
        }
        for (int k = 0; k < m.size; ++k)
            m.terms2[k] *= omega;
        fem_DistributedSystem::set_minimum_unknowns(1);
        const auto system = voluna::detail::darwin_system(&mesh, dofs);
        fem_DistributedSystem::set_minimum_unknowns(fem_MpiTeam::kSharedMinimum);
        const auto rows_of = [&](const std::vector<std::complex<double>>& v, int k) {
            std::vector<std::complex<double>> part;
            for (int i = 0; i < n; ++i)
                if (kind[static_cast<std::size_t>(i)] == k)
                    part.push_back(v[static_cast<std::size_t>(i)]);
            return part;
        };
        std::vector<std::complex<double>> lifted(static_cast<std::size_t>(n));
        for (int column = 0; column < 3; ++column) {
            std::vector<std::complex<double>> x(static_cast<std::size_t>(n)), expected(x.size()),
                product(x.size());
            for (int i = 0; i < n; ++i)
                if (kind[static_cast<std::size_t>(i)] == column)
                    x[static_cast<std::size_t>(i)] = {std::sin(0.7 * i + 0.1), std::cos(1.3 * i)};
            m.mat_vec(n, x.data(), expected.data());
            system->assemble_vectors({omega}, x.data(), lifted.data(), product.data());
            for (int row = 0; row < 3; ++row) {
                const auto want = rows_of(expected, row);
                // Psi's rows and columns hold nothing of psi.
                if (row == 2 && column == 2)
                    EXPECT_TRUE(
                        std::all_of(want.begin(), want.end(), [](auto v) { return v == 0.0; }));
                else
                    EXPECT_LT(test_support::relative_difference(rows_of(product, row), want), 1e-12)
                        << "rows " << row << ", columns " << column;
            }
        }
        const std::vector<std::complex<double>> loads =
            voluna::detail::darwin_loads(&sys, &mesh, dofs);
        for (int i = 0; i < n; ++i)
            lifted[static_cast<std::size_t>(i)] += loads[static_cast<std::size_t>(i)];
        testing::internal::GetCapturedStdout();
        EXPECT_GT(n, 100);
        // The case loads the system: the bar's current, the plates' lift.
        EXPECT_TRUE(
            std::any_of(rhs.begin(), rhs.end(), [](std::complex<double> b) { return b != 0.0; }));
        for (int row = 0; row < 2; ++row)
            EXPECT_LT(test_support::relative_difference(rows_of(lifted, row), rows_of(rhs, row)),
                      1e-12)
                << "right-hand side rows " << row;
        ASSERT_EQ(diagonal.first.size(), static_cast<std::size_t>((n - 1) / 100 + 1));
        for (std::size_t k = 0; k < diagonal.first.size(); ++k) {
            const int i = static_cast<int>(k) * 100;
            EXPECT_NEAR(diagonal.first[k], m.diagonal[i], 1e-12 * std::fabs(m.diagonal[i])) << i;
            EXPECT_NEAR(diagonal.second[k] * omega, m.diagonal2[i],
                        1e-12 * std::fabs(m.diagonal2[i]))
                << i;
        }
    }
}

// The numbers of a primal solution file's section (its header line starts
// with header) up to the next header, in order.
std::vector<double> section_numbers(const std::string& path, const char* header)
{
    std::vector<double> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line.rfind(header, 0) != 0) {
    }
    while (std::getline(in, line) && !line.empty() &&
           !std::isalpha(static_cast<unsigned char>(line[0]))) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0' &&
                word.find_first_of(".eE") != std::string::npos)
                values.push_back(v);
        }
    }
    return values;
}

// Both Darwin cases solved under mpirun with every rank assembling its own
// tetrahedra, and by rank 0 alone: the spread road says so, never that rank
// 0 assembles the matrix, prints the same diagonal lines and writes the
// same edge values to the six digits of the file, and for the layers the
// same potentials (the bar fixes none: its potential is left to within a
// constant, which MUMPS's pivots on several ranks pick apart).
TEST(DistributedSolves, DarwinSolveOfEveryRankGivesRankZerosSolution)
{
    struct Solved {
        int status = -1;
        std::vector<double> edges, potentials; // the primal solution file's values
        std::string out;
    };
    const auto diagonal_lines = [](const std::string& out) {
        std::string lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(" mat->diagonal[", 0) == 0)
                lines += line + "\n";
        return lines;
    };
    // Each value to the file's six digits (a last digit may round apart).
    const auto expect_same = [](const std::vector<double>& a, const std::vector<double>& b,
                                const char* what) {
        EXPECT_EQ(a.size(), b.size()) << what;
        EXPECT_GT(b.size(), 10u) << what;
        double peak = 0.0;
        for (double v : b)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.0) << what;
        int differ = 0;
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
            differ += std::fabs(a[k] - b[k]) > 1.1e-5 * std::fabs(b[k]) + 1e-9 * peak ? 1 : 0;
        EXPECT_EQ(differ, 0) << what;
    };
    for (const bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "layers" : "bar");
        Solved spread, alone;
        const auto solve = [layers] {
            BarRun run("*darwin", layers);
            const std::string file = run.base + "_primal_solution";
            return Solved{run.status, section_numbers(file, "EdgeSolution1"),
                          section_numbers(file, "NodalSolution1"), run.printed};
        };
        if (!test_support::both_roads(1, solve, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        EXPECT_FALSE(diagonal_lines(alone.out).empty());
        EXPECT_EQ(diagonal_lines(spread.out), diagonal_lines(alone.out));
        expect_same(spread.edges, alone.edges, "edge values");
        if (layers)
            expect_same(spread.potentials, alone.potentials, "potentials");
    }
}

// The kernel refuses what it cannot form, every rank with the reason: a
// pass that is not one omega above 0, a block of partial tetrahedra, an
// unknown past the system, a permeability not above 0, a coefficient that
// is not finite and a flat tetrahedron.
TEST(DistributedSolves, DarwinKernelRefusesBadBlocks)
{
    constexpr int kOrder = 14;
    const auto tetrahedron = [] {
        fem_ElementBlock b;
        for (int k = 0; k < kOrder; ++k)
            b.ints.push_back(k);
        b.reals = {0,    0,     0,  1, 0, 0, 0, 1, 0, 0, 0, 1, // corners
                   0,    0,     0,  0, 0, 0, 0, 0, 0, 0,       // fixed values
                   1e-6, 1e-11, 1e3};                          // mu, epsilon, sigma
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const double nan = std::nan("");
    voluna_test::expect_refusals<fem_ComplexDistributedSystem>(
        voluna::detail::kDarwinKernel, kOrder, tetrahedron(),
        {
            {"no pass value", 99, 0.0, {}, "0 pass values"},
            {"an omega of 0", 99, 0.0, {0.0}, "1 pass values"},
            {"a real short", 99, 0.0, {314.0}, "do not fit", true},
            {"an unknown past the system", 99, 0.0, {314.0}, "unknown 14 of 14", false, kOrder},
            {"a permeability of 0", 22, 0.0, {314.0}, "coefficients"},
            {"a permittivity not finite", 23, nan, {314.0}, "coefficients"},
            {"a flat tetrahedron", 11, 0.0, {314.0}, "a flat tetrahedron"},
        });
}

} // namespace
