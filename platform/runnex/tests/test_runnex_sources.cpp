// runnex on lumped sources of domains: a "Current" on an eddy-current
// conductor is its total current, so that the skin effect redistributes it.
// A copper bar of radius a = 10 mm carries 1 kA (peak) at 50 Hz inside an
// air ring to 20 mm with A = 0 on the rim; its loss per metre is
// |I|^2 Re Z' / 2 with the internal impedance of a round wire
// Z' = k J0(ka) / (2 pi a sigma J1(ka)), k^2 = -j omega mu0 sigma.
#include <gtest/gtest.h>

#include "ms_problem_files.h"
#include "runnex_runs.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <string>

namespace {

using runnex_test::RunFolder;
using runnex_test::read_file;
using runnex_test::run_runnex;
using cplx = std::complex<double>;

constexpr double kMu0 = 4e-7 * std::numbers::pi;  // H/m
constexpr double kSigmaCopper = 5.8e7;           // S/m

// J_n(z) by its power series; |z| < 3 here, so 40 terms are exact to rounding.
cplx bessel_j(int n, cplx z)
{
    cplx term = std::pow(z / 2.0, n);
    for (int k = 1; k <= n; ++k)
        term /= static_cast<double>(k);
    cplx sum = term;
    for (int m = 1; m < 40; ++m) {
        term *= -(z * z / 4.0) / static_cast<double>(m * (m + n));
        sum += term;
    }
    return sum;
}

// Loss per metre (W/m) of a round wire of radius a (m) carrying the peak current I (A).
double round_wire_loss(double a, double sigma, double frequency, double I)
{
    const double omega = 2.0 * std::numbers::pi * frequency;
    const cplx k = std::sqrt(cplx(0.0, -omega * kMu0 * sigma));
    const cplx z = k * bessel_j(0, k * a) / (2.0 * std::numbers::pi * a * sigma * bessel_j(1, k * a));
    return 0.5 * I * I * z.real();
}

std::string bar_json(double current)
{
    char text[2048];
    std::snprintf(text, sizeof text, R"({"title": "copper bar", "version": "v1.1", "Unit": "mm", "Frequency": 50.0,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": %.17g},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qms",
  "qms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"Current": {"name": "I", "value": %.17g, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}}})",
                  kSigmaCopper, current);
    return text;
}

}  // namespace

TEST(RunnexSources, CurrentOfACopperBarLosesWhatTheBesselSolutionGives)
{
    RunFolder run;
    const double a = 10.0, h = 0.5;  // mm
    ms_files::write_prbmsh((run.path() / "output/Kor.prbmsh").string(), ms_files::coax(20, 40, h));
    ms_files::write_text((run.path() / "output/Kor.json").string(), bar_json(1000.0));
    ms_files::write_text((run.path() / "output/postprocessing.json").string(),
                         R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    const runnex_test::Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "qms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Warning: source"), std::string::npos) << o.out;
    const std::string table = read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt");
    const std::size_t value = table.rfind('\n', table.size() - 2);
    ASSERT_NE(value, std::string::npos) << table;
    // Global quantities are for a depth of one unit (thickness 1 in "mm").
    const double loss = 1e3 * std::strtod(table.c_str() + value + 1, nullptr);
    const double exact = round_wire_loss(a * 1e-3, kSigmaCopper, 50.0, 1000.0);
    const double dc = 0.5 * 1000.0 * 1000.0 / (kSigmaCopper * std::numbers::pi * 1e-4);
    // a / delta = 1.07: the skin effect adds 2.7 % to the DC loss, so 1 %
    // tells a redistributed current from a uniform one.
    EXPECT_GT(exact, 1.02 * dc);
    EXPECT_NEAR(loss, exact, 1e-2 * exact) << table;
}
