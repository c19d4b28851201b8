// Solves large enough for rank 0 to share their factorisation with the
// other ranks of a run, against closed forms that P1 meets to rounding: a
// square of two layers, the potential fixed on the bottom and top sides,
// the field across the layers. The potential is linear in y on each layer,
// so the energy is exact whatever the mesh, and a run of one process and a
// run under mpirun must both give it to 1e-11: their answers agree to far
// better than 1e-10. The cases run in the one-process test program and
// under mpirun (CTest), where the other ranks serve rank 0's solves.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_MagnetoStatic.h"
#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m, as the solver's
constexpr double kEps0 = 8.8541878176e-12;       // F/m, as the solver's
// 210 x 210 cells: 211^2 nodes less the two fixed sides.
constexpr int kCells = 210;
constexpr int kUnknowns = (kCells + 1) * (kCells + 1) - 2 * (kCells + 1);
constexpr double kExact = 1e-11; // relative

// Lower half material 1, upper half material 2; the bottom side (panel 1)
// at 0 and the top (panel 3) at `top`.
std::string layered_json(const char* code, const char* property, double lower, double upper,
                         double top)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "two layers", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "lower", "id": 1, ")"
      << property << R"(": )" << lower << R"(},
    {"name": "upper", "id": 2, ")"
      << property << R"(": )" << upper << R"(}]},
  "ProblemType": ")"
      << code << R"(",
  ")" << code
      << R"(": {
    "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << top << R"(}}]}
  }
}
)";
    return s.str();
}

struct LayeredCase {
    const char* name;
    const char* code;
    std::string json;
    double energy; // J/m
};

// The layers in series across the field. Magnetic, A = 0 and a: H is the
// same in both, a = H (mu1 + mu2) d / 2, so W' = a^2 / (mu1 + mu2).
// Electric, V = 0 and U: D is the same in both, so the square is two
// capacitors eps d / (d / 2) in series and W' = eps1 eps2 U^2 / (eps1 + eps2).
std::vector<LayeredCase> layered_cases()
{
    const double a = 1e-3; // Wb/m
    const double mu1 = 1.0, mu2 = 50.0;
    const double u = 10.0; // V
    const double eps1 = 1.0, eps2 = 4.0;
    return {
        {"magnetostatic", "ms", layered_json("ms", "mu_r", mu1, mu2, a),
         a * a / (kMu0 * (mu1 + mu2))},
        {"electrostatic", "es", layered_json("es", "eps_r", eps1, eps2, u),
         kEps0 * eps1 * eps2 * u * u / (eps1 + eps2)},
    };
}

// Rank 0 reads and solves the case inside a phase that the other ranks
// serve, and returns the sum of the domains' energies (0 elsewhere).
double energy_on_rank_zero(const LayeredCase& c)
{
    if (fem_MpiTeam::world_rank() != 0) {
        const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
        EXPECT_FALSE(outcome.run_ended);
        EXPECT_EQ(outcome.status, 0);
        return 0.0;
    }
    const double side = 1.0; // mm
    ms_files::ReadProblem run(ms_files::rectangle(kCells, kCells, side, side,
                                                  [](double, double y) { return y < 0.5 ? 1 : 2; }),
                              c.json);
    testing::internal::CaptureStdout();
    int status = -1;
    {
        const fem_MpiTeam::Phase phase;
        if (std::string(c.code) == "ms") {
            fem2d_MagnetoStatic m;
            status = m.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
        } else {
            fem2d_ElectroStatic e;
            status = e.fem2d_electrostatic(run.sys.get(), run.mesh.get(), 0);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    double sum = 0.0;
    for (const fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
        sum += d->energy;
    return sum;
}

} // namespace

TEST(SharedFactorisation, LayeredSquaresGiveTheirClosedFormOnAnyNumberOfRanks)
{
    static_assert(kUnknowns >= fem_MpiTeam::kSharedMinimum, "the cases must be shared over ranks");
    for (const LayeredCase& c : layered_cases()) {
        SCOPED_TRACE(c.name);
        const double energy = energy_on_rank_zero(c);
        if (fem_MpiTeam::world_rank() == 0) {
            EXPECT_NEAR(energy, c.energy, kExact * c.energy);
        }
    }
}
