// A slotted surface-magnet machine on the mortar road: four poles on an
// iron rotor turning inside a stator of six slots (full circle, the
// reader's mortar between the rotor's air ring and the air gap), swept over
// half a turn in steps that do not follow the interface nodes. Known
// answers from the machine's symmetries:
// - the cogging torque repeats with the slot-pole angle 360 / lcm(4, 6) =
//   30 degrees (a pole pitch of 90 degrees flips the field and leaves the
//   energy, a slot pitch of 60 degrees leaves the stator) and averages to
//   zero over it: the machine at angle 0 is its own mirror image about the
//   90 degree line, so the torque is odd and the positions sample it
//   symmetrically;
// - the no-load flux linkage of a coil repeats with the electrical period
//   of 180 degrees and changes sign every 90 degrees (a pole pitch).
// The mesh repeats under turns by two cells and mirrors about every second
// cell boundary, so the symmetric positions solve the same discrete problem
// up to round-off.
#include "support/machine_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Point.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;

constexpr int kCells = 96;    // 3.75 degrees per cell: poles, slots and the period are whole cells
constexpr double kStep = 5.0; // degrees per position, 4/3 of a cell
constexpr int kSteps = 36;    // half a turn: one electrical period
constexpr int kCoggingSteps = 6;     // 30 degrees
constexpr int kHalfPeriodSteps = 18; // 90 degrees
constexpr int kPoles = 4;
constexpr int kSlots = 6;

// Domains; the moving part is the rotor iron, the magnets and the air ring.
constexpr int kRotorIron = mf::kRotor;
constexpr int kRing = mf::kBand;
constexpr int kGap = mf::kAir;
constexpr int kFirstMagnet = 4;                    // 4 .. 7, pole k centred at 45 + 90 k degrees
constexpr int kStatorIron = kFirstMagnet + kPoles; // 8
constexpr int kFirstSlot = kStatorIron + 1; // 9 .. 14, slot k spans 60 k + 15 .. 60 k + 45 degrees

constexpr double kMagnetInner = 7.5; // mm
constexpr double kGapOuter = 12.1;   // mm: the first stationary ring
constexpr double kSlotOuter = 16.9;  // mm: three rings of slots, then the yoke

mf::Sector geometry()
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = kCells;
    g.rotor_radius = 10.0;
    g.rotor_rings = 4;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6;
    return g;
}

double orientation(const ms_files::Mesh& m, int a, int b, int c)
{
    const auto &p = m.nodes[a], &q = m.nodes[b], &r = m.nodes[c];
    return (q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]);
}

// The polar mesh splits every cell along the same diagonal, which makes it
// turn one way: a magnet rotor in it feels a torque of a few per cent of
// B^2 r^2 / mu0 with no stator at all. Splitting the cells of odd angular
// index along the other diagonal makes the mesh mirror-symmetric about
// every even cell boundary, so the symmetric positions of the machine
// solve mirrored problems.
void alternate_diagonals(ms_files::Mesh& m)
{
    const int per_ring = kCells;
    std::vector<ms_files::Triangle> out;
    out.reserve(m.triangles.size());
    std::size_t k = 0;
    for (; k < static_cast<std::size_t>(kCells); ++k) // the centre fan
        out.push_back(m.triangles[k]);
    for (; k + 1 < m.triangles.size(); k += 2) {
        const ms_files::Triangle lower = m.triangles[k], upper = m.triangles[k + 1];
        // lower (a, b, c), upper (a, c, d): a, b on the inner ring, d, c above them.
        const int a = lower.a, b = lower.b, c = lower.c, d = upper.c;
        if (((a - 1) % per_ring) % 2 == 0) {
            out.push_back(lower);
            out.push_back(upper);
            continue;
        }
        const bool ccw = orientation(m, a, b, c) > 0.0;
        // Split along b-d: (a, b, d) keeps a-b, (b, c, d) keeps c-d.
        ms_files::Triangle first{a, b, d, lower.domain}, second{b, c, d, upper.domain};
        first.ref[0] = lower.ref[0];
        second.ref[2] = upper.ref[2];
        if ((orientation(m, a, b, d) > 0.0) != ccw) {
            first = {a, d, b, lower.domain}; // edges a-d, b-a, d-b
            first.ref[1] = lower.ref[0];
            second = {b, d, c, upper.domain}; // edges b-d, c-b, d-c
            second.ref[2] = upper.ref[2];
        }
        out.push_back(first);
        out.push_back(second);
    }
    m.triangles = out;
}

ms_files::Mesh slotted_mesh()
{
    ms_files::Mesh mesh = mf::sector(geometry());
    alternate_diagonals(mesh);
    for (ms_files::Triangle& t : mesh.triangles) {
        const auto [r, polar_degrees] = mf::centroid_polar(mesh, t);
        const double deg = polar_degrees < 0.0 ? polar_degrees + 360.0 : polar_degrees;
        if (t.domain == mf::kRotor) {
            t.domain = r < kMagnetInner ? kRotorIron : kFirstMagnet + static_cast<int>(deg / 90.0);
        } else if (t.domain == mf::kAir && r > kGapOuter) {
            const int slot = static_cast<int>(deg / 60.0);
            const double into = deg - 60.0 * slot;
            t.domain =
                r < kSlotOuter && into > 15.0 && into < 45.0 ? kFirstSlot + slot : kStatorIron;
        }
    }
    return mesh;
}

std::string slotted_json(double iron_mu_r)
{
    constexpr double kMagnetisation = 8e5; // A/m
    std::string domains, sources;
    char item[512];
    const auto domain = [&](int id, const char* name, int material, bool force) {
        std::snprintf(item, sizeof item,
                      R"(%s
    {"id": %d, "name": "%s", "materialID": %d, "is_force": %s, "is_eddycurrent": false})",
                      domains.empty() ? "" : ",", id, name, material, force ? "true" : "false");
        domains += item;
    };
    domain(kRotorIron, "rotor", 2, true);
    domain(kRing, "ring", 1, false);
    domain(kGap, "gap", 1, false);
    for (int k = 0; k < kPoles; ++k) {
        const std::string name = "magnet" + std::to_string(k);
        domain(kFirstMagnet + k, name.c_str(), 1, true);
        // Parallel magnetisation along the pole's centre line, out and in by turns.
        const double centre = (45.0 + 90.0 * k) * std::numbers::pi / 180.0;
        const double m = (k % 2 == 0 ? 1.0 : -1.0) * kMagnetisation;
        std::snprintf(item, sizeof item,
                      R"(%s
      {"PermanentMagnet": {"name": "%s", "value": [%.17g, %.17g], "v_type": "vector const", "geo_type": "d", "geo_id": %d}})",
                      sources.empty() ? "" : ",", name.c_str(), m * std::cos(centre),
                      m * std::sin(centre), kFirstMagnet + k);
        sources += item;
    }
    domain(kStatorIron, "stator", 2, false);
    for (int k = 0; k < kSlots; ++k)
        domain(kFirstSlot + k, ("slot" + std::to_string(k)).c_str(), 1, false);

    std::string text =
        R"({
  "title": "slotted magnet machine", "version": "v1.1", "Unit": "m",
  "Domain": {"num": )" +
        std::to_string(3 + kPoles + 1 + kSlots) + R"(, "items": [)" + domains + R"(]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": )" +
        std::to_string(iron_mu_r) + R"(}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 6,
    "mov_domains": [1, 2, 4, 5, 6, 7], "steps_motion": )" +
        std::to_string(kSteps) + R"(,
    "rotation": {"rotation_angle": )" +
        std::to_string(kStep) + R"(, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": )" +
        std::to_string(kPoles) + R"(, "items": [)" + sources + R"(]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outer", "v_type": "scalar const", "value": 0}}]}
  }
}
)";
    return text;
}

// The mean of the linear A over a domain's triangles.
double mean_potential(const Fem2d_Mesh& mesh, const double* a, int domain)
{
    double integral = 0.0, area = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (t->domain_index + 1 != domain)
            continue;
        const fem2d_Point &p = *t->points[0], &q = *t->points[1], &s = *t->points[2];
        const double at = 0.5 * std::fabs((q.x - p.x) * (s.y - p.y) - (s.x - p.x) * (q.y - p.y));
        integral += at * (a[p.id] + a[q.id] + a[s.id]) / 3.0;
        area += at;
    }
    return integral / area;
}

struct SlottedSweep {
    ms_files::ReadProblem files;
    std::vector<double> torque, linkage; // per position
    std::string output;

    explicit SlottedSweep(double iron_mu_r) : files(slotted_mesh(), slotted_json(iron_mu_r))
    {
        testing::internal::CaptureStdout();
        fem2d_MagnetoStatic solver;
        try {
            solver.fem2d_magnetostatic(files.sys.get(), files.mesh.get());
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
        std::ifstream in(std::filesystem::path(files.sys->project_folder) / "table_torque.txt");
        std::string labels;
        std::getline(in, labels);
        int rows = 0, columns = 0;
        in >> rows >> columns;
        for (int i = 0; i < rows; ++i) {
            double angle = 0.0, value = 0.0;
            in >> angle >> value;
            torque.push_back(value);
        }
        // The flux linkage per turn and metre of a coil with its sides in
        // slots 0 and 1, from each position's record.
        for (const fem2d_Solution* s = files.sys->solution_list->first; s; s = s->next)
            linkage.push_back(mean_potential(*files.mesh, s->nodal_values, kFirstSlot) -
                              mean_potential(*files.mesh, s->nodal_values, kFirstSlot + 1));
    }
};

double peak(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

} // namespace

// The symmetric positions solve the same discrete problem (mirrored or
// turned by whole cells), so only round-off separates their answers: 1e-13
// of the peak here; 1e-9 still fails any other period by far.
constexpr double kRoundOff = 1e-9;

TEST(MortarSlottedMachine, CoggingRepeatsWithTheSlotPoleAngleAndAveragesToZero)
{
    struct Case {
        const char* name;
        double iron_mu_r;
        double least_peak; // N m / m
    };
    // With iron the slots give about 0.63 N m / m; without it the stator
    // is air and the rotor feels nothing (1e-13).
    const Case cases[] = {{"iron", 1000.0, 0.1}, {"no iron", 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlottedSweep sweep(c.iron_mu_r);
        ASSERT_EQ(sweep.torque.size(), static_cast<std::size_t>(kSteps + 1)) << sweep.output;
        const double t_peak = peak(sweep.torque);
        EXPECT_GE(t_peak, c.least_peak);
        const double bound = kRoundOff * std::max(t_peak, 1.0);
        for (int k = 0; k + kCoggingSteps <= kSteps; ++k)
            EXPECT_NEAR(sweep.torque[k + kCoggingSteps], sweep.torque[k], bound)
                << "position " << k;
        // Any six consecutive positions sample one whole period.
        for (int k = 0; k + kCoggingSteps <= kSteps + 1; ++k) {
            double mean = 0.0;
            for (int i = k; i < k + kCoggingSteps; ++i)
                mean += sweep.torque[i] / kCoggingSteps;
            EXPECT_NEAR(mean, 0.0, bound) << "period from position " << k;
        }
    }
}

TEST(MortarSlottedMachine, NoLoadFluxLinkageFollowsTheElectricalPeriod)
{
    SlottedSweep sweep(1000.0);
    ASSERT_EQ(sweep.linkage.size(), static_cast<std::size_t>(kSteps + 1)) << sweep.output;
    const double psi_peak = peak(sweep.linkage);
    ASSERT_GT(psi_peak, 1e-3); // about 3e-3 Wb per turn and metre
    EXPECT_NEAR(sweep.linkage[kSteps], sweep.linkage[0], kRoundOff * psi_peak)
        << "one electrical period";
    for (int k = 0; k + kHalfPeriodSteps <= kSteps; ++k)
        EXPECT_NEAR(sweep.linkage[k + kHalfPeriodSteps], -sweep.linkage[k], kRoundOff * psi_peak)
            << "position " << k;
}
