// The dense single-layer operator of an isolated sphere (R = 1 m) on one
// thread: geodesic meshes of 20 f^2 panels (f = 10, 20, 28: 2 000, 8 000
// and 15 680 panels), each read as a "SurfaceMesh" text. Timed: the
// assembly of P (pairs per second); then a conjugate-gradient solve of
// P sigma = 4 pi eps0 A (P is symmetric positive definite) to 1e-10.
// Counters: panels, the resident growth of the assembly over N^2 8 bytes, the process's
// peak resident size (GB), the solve's iterations and seconds, and the
// relative error of the capacitance against 4 pi eps0 R.
// The fast multipole product of the same operator (p = 4, the level limit
// of the panel-pair blocks: 2 up to 10 000 panels, then floor(log4(N/100)))
// against the dense product: set-up seconds, one product each, their
// ratio and relative difference for a uniform density.
#include "../support/resident_memory.h"
#include "../support/sample_median.h"
#include "Fem3d_Mesh.h"
#include "bem_FmmTree.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kEps0 = 8.8541878176e-12;

using Vec = std::array<double, 3>;

Vec unit(Vec v)
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Each icosahedron face split into f^2 triangles, points pushed onto the sphere.
std::string geodesic_sphere(int f)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::vector<Vec> corners = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                      {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                      {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    std::vector<Vec> points;
    std::map<std::array<long long, 3>, int> index; // points shared along the faces' edges
    auto point = [&](const Vec& p) {
        const Vec u = unit(p);
        const std::array<long long, 3> key{std::llround(u[0] * 1e9), std::llround(u[1] * 1e9),
                                           std::llround(u[2] * 1e9)};
        const auto [it, added] = index.emplace(key, static_cast<int>(points.size()));
        if (added)
            points.push_back(u);
        return it->second;
    };
    std::vector<std::array<int, 3>> facets;
    for (const auto& face : faces) {
        const Vec& a = corners[face[0]];
        const Vec& b = corners[face[1]];
        const Vec& c = corners[face[2]];
        auto at = [&](int i, int j) { // a + i (b - a) / f + j (c - a) / f
            Vec p;
            for (int k = 0; k < 3; ++k)
                p[k] = a[k] + (i * (b[k] - a[k]) + j * (c[k] - a[k])) / f;
            return point(p);
        };
        for (int i = 0; i < f; ++i)
            for (int j = 0; i + j < f; ++j) {
                facets.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + j + 1 < f)
                    facets.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    }
    std::string text = "SurfaceMesh\nNode " + std::to_string(points.size()) + "\n";
    char line[160];
    for (std::size_t k = 0; k < points.size(); ++k) {
        std::snprintf(line, sizeof line, " %zu %.17g %.17g %.17g\n", k, points[k][0], points[k][1],
                      points[k][2]);
        text += line;
    }
    text += "Element " + std::to_string(facets.size()) + "\n";
    for (std::size_t k = 0; k < facets.size(); ++k) {
        std::snprintf(line, sizeof line, " %zu TRI3LIN 0 -1 %d %d %d 1\n", k, facets[k][0],
                      facets[k][1], facets[k][2]);
        text += line;
    }
    return text;
}

double peak_gb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0 / 1e9;
}

void BM_SphereSingleLayer(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    std::string text = geodesic_sphere(f);
    for (auto _ : state) {
        state.PauseTiming();
        Fem3d_Mesh volume;
        fem3d_Parser parser{nullptr, &volume};
        FILE* file = fmemopen(text.data(), text.size(), "r");
        parser.read_prbmsh(file, false);
        std::fclose(file);
        bem_Mesh* mesh = parser.bem_mesh;
        mesh->set_facet_sizes();
        bem_ElementDofMap map;
        map.build(mesh, bem_Layout{0, 0, 1});
        const double before = resident_bytes();
        bem_Matrix p;
        p.test_map = p.trial_map = &map;
        p.test_layout = p.trial_layout = bem_Layout{0, 0, 1};
        p.initiation(&map, mesh, 7);
        p.single_layer = 1;
        state.ResumeTiming();
        p.assemble_full();
        state.PauseTiming();
        const double storage = resident_bytes() - before;
        const int n = p.rows;
        std::vector<double> area;
        for (fem3d_Facet* facet : mesh->facet_chain())
            area.push_back(facet->area());
        // Conjugate gradients on P sigma = 4 pi eps0 A.
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> x(n, 0.0), r(n), d(n), q(n);
        for (int i = 0; i < n; ++i)
            r[i] = d[i] = 4 * std::numbers::pi * kEps0 * area[i];
        double rr = 0.0, b2 = 0.0;
        for (int i = 0; i < n; ++i)
            rr += r[i] * r[i];
        b2 = rr;
        int iterations = 0;
        while (rr > 1e-20 * b2 && iterations < 1000) {
            p.mat_vec(d.data(), q.data());
            double dq = 0.0;
            for (int i = 0; i < n; ++i)
                dq += d[i] * q[i];
            const double alpha = rr / dq;
            double next = 0.0;
            for (int i = 0; i < n; ++i) {
                x[i] += alpha * d[i];
                r[i] -= alpha * q[i];
                next += r[i] * r[i];
            }
            for (int i = 0; i < n; ++i)
                d[i] = r[i] + next / rr * d[i];
            rr = next;
            ++iterations;
        }
        const double solve_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double charge = 0.0;
        for (int i = 0; i < n; ++i)
            charge += x[i] * area[i];
        state.counters["panels"] = n;
        state.counters["storage_over_N2x8"] = storage / (static_cast<double>(n) * n * 8.0);
        state.counters["pairs_per_s"] = benchmark::Counter(
            static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["cg_iterations"] = iterations;
        state.counters["cg_seconds"] = solve_seconds;
        state.counters["peak_GB"] = peak_gb();
        state.counters["capacitance_error"] =
            std::fabs(charge / (4 * std::numbers::pi * kEps0) - 1.0);
        state.ResumeTiming();
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SphereMultipoleProduct(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    std::string text = geodesic_sphere(f);
    for (auto _ : state) {
        state.PauseTiming();
        Fem3d_Mesh volume;
        fem3d_Parser parser{nullptr, &volume};
        FILE* file = fmemopen(text.data(), text.size(), "r");
        parser.read_prbmsh(file, false);
        std::fclose(file);
        bem_Mesh* mesh = parser.bem_mesh;
        mesh->set_facet_sizes();
        bem_ElementDofMap map;
        map.build(mesh, bem_Layout{0, 0, 1});
        bem_Matrix p;
        p.test_map = p.trial_map = &map;
        p.test_layout = p.trial_layout = bem_Layout{0, 0, 1};
        p.initiation(&map, mesh, 7);
        p.single_layer = 1;
        p.symmetric = 1;
        p.assemble_full();
        const int n = p.rows;
        const std::vector<double> x(static_cast<std::size_t>(n), 1.0);
        std::vector<double> dense(static_cast<std::size_t>(n), 0.0),
            fast(static_cast<std::size_t>(n), 0.0);
        state.ResumeTiming();
        auto product_seconds = [&](std::vector<double>& y) {
            std::fill(y.begin(), y.end(), 0.0);
            const auto start = std::chrono::steady_clock::now();
            p.add_mat_vec(x.data(), y.data());
            return seconds_since(start);
        };
        bem_FmmTree tree;
        tree.max_leaf = 500;
        tree.num_level =
            n <= 10000 ? 2 : static_cast<int>(std::floor(std::log(n / 100.0) / std::log(4.0)));
        auto start = std::chrono::steady_clock::now();
        tree.build(mesh, 4);
        tree.setup(&p);
        const double setup_seconds = seconds_since(start);
        // The first product allocates the expansions. A Krylov solve repeats
        // the product: rounds of one dense and one multipole product each
        // (the matrix switched between the two roads) give the medians and
        // the median of the rounds' ratios, which the machine's drift
        // between rounds leaves alone.
        const double first_seconds = product_seconds(fast);
        constexpr int kRounds = 9;
        std::vector<double> dense_t, fast_t, ratio;
        for (int r = 0; r < kRounds; ++r) {
            p.fast_multipole = 0;
            dense_t.push_back(product_seconds(dense));
            p.fast_multipole = 1;
            fast_t.push_back(product_seconds(fast));
            ratio.push_back(dense_t.back() / fast_t.back());
        }
        using ombrelix_bench::median;
        const double dense_seconds = median(dense_t), fast_seconds = median(fast_t);
        state.PauseTiming();
        double d2 = 0.0, n2 = 0.0;
        for (int i = 0; i < n; ++i) {
            d2 += (fast[i] - dense[i]) * (fast[i] - dense[i]);
            n2 += dense[i] * dense[i];
        }
        state.counters["panels"] = n;
        state.counters["depth"] = tree.depth;
        state.counters["dense_product_s"] = dense_seconds;
        state.counters["fmm_setup_s"] = setup_seconds;
        state.counters["fmm_first_product_s"] = first_seconds;
        state.counters["fmm_product_s"] = fast_seconds;
        state.counters["speed_up"] = median(ratio);
        state.counters["relative_difference"] = std::sqrt(d2 / n2);
        state.counters["peak_GB"] = peak_gb();
        p.fast_multipole = 0;
        p.fmm_tree = nullptr;
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SphereMultipoleProduct)->Arg(20)->Arg(28)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SphereSingleLayer)->Arg(10)->Arg(20)->Arg(28)->Unit(benchmark::kSecond)->Iterations(1);
