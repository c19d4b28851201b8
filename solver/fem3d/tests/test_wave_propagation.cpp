// The time-harmonic wave solver against closed forms: the TE10 mode of a
// rectangular guide (a x b, cut-off wave number kc = pi / a) driven by the
// half-cosine port, E_y = E0 sin(pi x / a) f(z), shorted (a standing wave)
// or ended by the absorbing boundary (a travelling one, beta = sqrt(k^2 -
// kc^2)); a current sheet in a column between two absorbing ends, whose
// field outside is mu0 J0 sin(k d / 2) / k^2 exp(-j k |z - z0|); the
// port's profile; and the refusals of input the solver cannot take.
#include "box_mesh.h"
#include "temp_folder.h"
#include "wave_problem.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_WavePropagation.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace voluna_test;
using Complex = std::complex<double>;

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kPi = std::numbers::pi;
constexpr double kE0 = 1000.0; // V/m, the port field's peak

struct WaveRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;

    // The mesh is written by write_mesh(path).
    template <class Mesh> WaveRun(const Mesh& write_mesh, const std::string& json)
    {
        write_mesh(base + ".prbmsh");
        std::ofstream(base + ".json") << json;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), "wv", nullptr, nullptr, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }

    Complex value(const fem3d_Edge* e) const
    {
        const fem3d_EdgeList* edges = wrapper.mesh->edges;
        return {edges->solution[e->id], edges->solution2 ? edges->solution2[e->id] : 0.0};
    }

    std::string log() const
    {
        std::ifstream in(wrapper.system->log_path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// An edge's direction in mesh units and its midpoint.
struct EdgeGeometry {
    double d[3], mid[3];
};

EdgeGeometry geometry(const fem3d_Edge* e)
{
    const fem3d_Point& p = *e->p[0];
    const fem3d_Point& q = *e->p[1];
    return {{q.x - p.x, q.y - p.y, q.z - p.z},
            {0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0.5 * (p.z + q.z)}};
}

// Only the component c of the edge is non-zero.
bool along(const EdgeGeometry& g, int c)
{
    for (int k = 0; k < 3; ++k)
        if (k != c && std::fabs(g.d[k]) > 1e-9)
            return false;
    return std::fabs(g.d[c]) > 1e-9;
}

constexpr double kA = kGuideA, kB = kGuideB;
constexpr double kKc = kPi; // rad/m for a = 1 m

auto guide_mesh(int nz)
{
    return [nz](const std::string& path) { write_guide_prbmsh(path, nz); };
}

// The largest error of the y edges against exact(x, z) (the line integral
// of E_y per mm of edge), over the largest exact value, and the largest
// imaginary part over the same.
struct GuideError {
    double real, imag;
};

template <class Exact> GuideError guide_error(const WaveRun& run, Exact exact)
{
    double worst = 0.0, imag = 0.0, scale = 0.0;
    for (const fem3d_Edge* e = run.wrapper.mesh->edges->head; e; e = e->next) {
        const EdgeGeometry g = geometry(e);
        if (!along(g, 1))
            continue;
        const double want = exact(g.mid[0], g.mid[2]) * g.d[1];
        const Complex got = run.value(e);
        scale = std::max(scale, std::fabs(want));
        worst = std::max(worst, std::fabs(got.real() - want));
        imag = std::max(imag, std::fabs(got.imag()));
    }
    return {worst / scale, imag / scale};
}

// The shorted guide (walls and panel 6 held at 0): the standing wave
// E0 sin(pi x / a) sin(beta (L - z)) / sin(beta L), with sinh and the
// attenuation below cut-off. The error grows with beta h (measured 0.3 %,
// 1.2 % and 2.4 % on the 10 x 2 x 10 bricks: limits of about 1.5 times).
TEST(WavePropagation, ShortedGuideIsTheStandingTE10Wave)
{
    const struct {
        double ratio; // k / kc
        double limit;
    } cases[] = {{0.8, 0.01}, {1.2, 0.025}, {1.6, 0.04}};
    const double length = 1.0; // m
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "k / kc = " << c.ratio);
        const double k = c.ratio * kKc;
        WaveRun run(guide_mesh(10),
                    wave_json(wave_frequency(k),
                              {pec_item(1), pec_item(2), pec_item(3), pec_item(4), pec_item(6)},
                              {port_item(5, 0.0, kE0, 0.0)}));
        ASSERT_EQ(run.status, 0) << run.printed;
        const double q2 = k * k - kKc * kKc;
        const auto profile = [&](double z) {
            if (q2 > 0.0) {
                const double beta = std::sqrt(q2);
                return std::sin(beta * (length - z)) / std::sin(beta * length);
            }
            const double alpha = std::sqrt(-q2);
            return std::sinh(alpha * (length - z)) / std::sinh(alpha * length);
        };
        const GuideError error = guide_error(run, [&](double x, double z) {
            return kE0 * 1e-3 * std::sin(kPi * x / kA) * profile(1e-3 * z);
        });
        EXPECT_LT(error.real, c.limit);
        EXPECT_LT(error.imag, 1e-8);
        EXPECT_NE(run.log().find("Linear solver converged with "), std::string::npos);
    }
}

// The unwrapped phases of values sampled in order.
std::vector<double> unwrapped_phase(const std::vector<Complex>& v)
{
    std::vector<double> phase;
    for (const Complex& z : v) {
        double p = std::arg(z);
        if (!phase.empty())
            while (p - phase.back() > kPi)
                p -= 2.0 * kPi;
        if (!phase.empty())
            while (p - phase.back() < -kPi)
                p += 2.0 * kPi;
        phase.push_back(p);
    }
    return phase;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / x.size();
        my += y[i] / x.size();
    }
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxy / sxx;
}

// The guide above cut-off ended by the absorbing boundary carries one
// wave travelling away from the port: on the centre line x = a / 2 its
// phase falls at the rate beta (within 2 %) and its standing-wave ratio
// max |E| / min |E| stays below 1.1.
TEST(WavePropagation, AbsorbingEndTakesTheTravellingTE10Wave)
{
    const double k = 1.6 * kKc;
    WaveRun run(guide_mesh(20),
                wave_json(wave_frequency(k),
                          {pec_item(1), pec_item(2), pec_item(3), pec_item(4), absorbing_item(6)},
                          {port_item(5, 0.0, kE0, 0.0)}));
    ASSERT_EQ(run.status, 0) << run.printed;
    std::map<double, Complex> centre; // z (mm) -> sum of the centre y edges
    for (const fem3d_Edge* e = run.wrapper.mesh->edges->head; e; e = e->next) {
        const EdgeGeometry g = geometry(e);
        if (along(g, 1) && std::fabs(g.mid[0] - 0.5 * kA) < 1e-6)
            centre[g.mid[2]] += run.value(e) * (g.d[1] > 0.0 ? 1.0 : -1.0);
    }
    ASSERT_EQ(centre.size(), 21u);
    std::vector<double> z;
    std::vector<Complex> field;
    for (const auto& [at, v] : centre) {
        z.push_back(1e-3 * at);
        field.push_back(v);
    }
    const double beta = std::sqrt(k * k - kKc * kKc);
    const double measured = -slope(z, unwrapped_phase(field));
    EXPECT_NEAR(measured / beta, 1.0, 0.02) << measured << " rad/m";
    double most = 0.0, least = 1e300;
    for (const Complex& v : field) {
        most = std::max(most, std::abs(v));
        least = std::min(least, std::abs(v));
    }
    EXPECT_LT(most / least, 1.1);
}

// A sheet of current density J0 x (thickness d) across a column between
// two absorbing ends radiates mu0 J0 sin(k d / 2) / k^2 exp(-j k |z - z0|)
// to both sides (the column's x walls held at 0, its y walls free): the
// amplitude within 0.2 % and with no standing wave, the phase falling by k
// per metre away from the sheet on both sides.
TEST(WavePropagation, CurrentSheetRadiatesOutgoingPlaneWaves)
{
    const double k = kPi / 2.0; // a wavelength of 4 m
    const int nz = 80;
    const double length = 4000.0, h = length / nz, J0 = 1.0; // mm, A/m^2
    const double d = 1e-3 * h;                               // m
    const int sheet = nz / 2;
    const double z0 = 1e-3 * (sheet + 0.5) * h;
    const auto mesh = [&](const std::string& path) {
        voluna_test::write_bar_domains_prbmsh(
            path, 2, 1, nz, 200.0, 100.0, length,
            [&](int, int, int kz) { return kz == sheet ? 2 : 1; });
    };
    const std::string source =
        R"({"CurrentDensity": {"name": "sheet", "value": [)" + std::to_string(J0) +
        R"(, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
    WaveRun run(mesh, wave_json(wave_frequency(k),
                                {pec_item(1), pec_item(2), absorbing_item(5), absorbing_item(6)},
                                {source}, true));
    ASSERT_EQ(run.status, 0) << run.printed;
    std::map<double, Complex> column; // z (m) -> mean A_x of the x edges at that level
    std::map<double, int> counts;
    for (const fem3d_Edge* e = run.wrapper.mesh->edges->head; e; e = e->next) {
        const EdgeGeometry g = geometry(e);
        if (along(g, 0)) {
            column[1e-3 * g.mid[2]] += run.value(e) / (1e-3 * g.d[0]);
            ++counts[1e-3 * g.mid[2]];
        }
    }
    const double amplitude = kMu0 * J0 * std::sin(k * d / 2.0) / (k * k);
    double worst = 0.0;
    std::vector<double> below_z, above_z;
    std::vector<Complex> below, above;
    for (auto& [z, v] : column) {
        v /= counts[z];
        if (std::fabs(z - z0) <= d)
            continue;
        worst = std::max(worst, std::fabs(std::abs(v) / amplitude - 1.0));
        (z < z0 ? below_z : above_z).push_back(z);
        (z < z0 ? below : above).push_back(v);
    }
    EXPECT_LT(worst, 0.002);
    EXPECT_NEAR(slope(above_z, unwrapped_phase(above)) / -k, 1.0, 0.01);
    EXPECT_NEAR(slope(below_z, unwrapped_phase(below)) / k, 1.0, 0.01);
}

// Every edge of the port face carries its line integral of E0 y times
// sin(pi x / a) at its midpoint (the half cosine about the centre line):
// the full integral on the centre line, zero on the two walls across k.
TEST(WavePropagation, PortEdgesCarryTheHalfCosineProfile)
{
    WaveRun run(guide_mesh(4),
                wave_json(wave_frequency(1.6 * kKc),
                          {pec_item(1), pec_item(2), pec_item(3), pec_item(4), absorbing_item(6)},
                          {port_item(5, 0.0, kE0, 0.0)}));
    ASSERT_EQ(run.status, 0) << run.printed;
    int on_centre = 0, on_walls = 0, on_port = 0;
    for (const fem3d_Edge* e = run.wrapper.mesh->edges->head; e; e = e->next) {
        const EdgeGeometry g = geometry(e);
        if (e->p[0]->z != 0.0 || e->p[1]->z != 0.0)
            continue;
        ++on_port;
        const double want = kE0 * 1e-3 * g.d[1] * std::sin(kPi * g.mid[0] / kA);
        EXPECT_NEAR(run.value(e).real(), want, 1e-12 * kE0 * 1e-3 * kB) << e->id;
        EXPECT_EQ(run.value(e).imag(), 0.0);
        on_centre += along(g, 1) && g.mid[0] == 0.5 * kA;
        on_walls += along(g, 1) && (g.mid[0] == 0.0 || g.mid[0] == kA);
    }
    EXPECT_EQ(on_port, 10 * 3 + 11 * 2 + 10 * 2); // x, y and diagonal edges
    EXPECT_EQ(on_centre, 2);
    EXPECT_EQ(on_walls, 4);
}

// Input the solver cannot take is refused before anything is solved, as
// an input error naming it; a zero frequency is solved at 50 Hz.
TEST(WavePropagation, RefusesWhatItCannotSolve)
{
    const std::vector<std::string> walls = {pec_item(1), pec_item(2), pec_item(3), pec_item(4),
                                            pec_item(6)};
    const struct {
        const char* name;
        double frequency;
        std::string source;
        const char* text;
    } cases[] = {
        {"a negative frequency", -5.0, port_item(5, 0.0, kE0, 0.0),
         "the frequency -5 Hz is negative"},
        {"a port panel without facets", 1e8, port_item(9, 0.0, kE0, 0.0),
         "the port panel 9 has no facets"},
        {"a port field normal to its panel", 1e8, port_item(5, 0.0, 0.0, kE0),
         "the port field (0, 0, 1000) of panel 5 has no component along its panel"},
        {"a port without field", 1e8, port_item(5, 0.0, 0.0, 0.0),
         "the port field (0, 0, 0) of panel 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WaveRun run(guide_mesh(2), wave_json(c.frequency, walls, {c.source}));
            ADD_FAILURE() << "no exception: " << run.printed;
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, 4);
            EXPECT_NE(e.message.find(c.text), std::string::npos) << e.message;
        }
    }
    WaveRun still(guide_mesh(2), wave_json(0.0, walls, {port_item(5, 0.0, kE0, 0.0)}));
    EXPECT_EQ(still.status, 0);
    EXPECT_NE(still.printed.find(" Frequency: 5.000000e+01\n"), std::string::npos) << still.printed;
    EXPECT_EQ(still.wrapper.system->frequency, 50.0);
}

// Another problem type stops the entry with its printed line and (4,
// 1050009); nothing is read before that but the system's log name.
TEST(WavePropagation, RefusesAnotherProblemType)
{
    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys(0);
    sys.problem_type = 3;
    std::snprintf(sys.log_path, sizeof sys.log_path, "%s", (folder.path() / "Kor.log").c_str());
    fem3d_WavePropagation wave;
    testing::internal::CaptureStdout();
    try {
        wave.fem3d_wave_propagation(&sys, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
        EXPECT_EQ(e.message, "Electromagnetic wave solver : problem definition incompatible");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Electromagnetic wave solver: problem definition incompatible\n");
    EXPECT_EQ(wave.log_file, nullptr);
}

} // namespace
