// Remeshing a moving part's air 90 times: a linear machine of 300 x 120
// (the stator), whose mover [20, 280] x [10, 50] sits in the air region
// [15, 285] x [8, 52] that is remeshed at every step, meshed at 0.64
// (about 10^5 nodes in all). Each step moves the mover by 0.05 along x and
// remeshes its air on a working copy of the mesh, as a remeshed translation
// does:
//   RemeshSteps          90 steps (translate_faces, remeshFace); counters:
//                        per_step, the region's triangles, the whole mesh's
//                        nodes, and the resident memory growth from step 10
//                        to step 90 (flat: no leaked models or meshes)
//   GmshRegionAlone      the peer in the same run: one gmsh generation of the
//                        region alone (the same rectangle with its hole, at
//                        the same size) through the gmsh library
//   bench_shapel_remesh --benchmark_filter=...
#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GVertex.h"
#include "UniMesh.h"
#include "box_mesh.h"
#include "yMeshConfiguration.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>

#include <benchmark/benchmark.h>
#include <gmsh.h>

#include <chrono>
#include <fstream>
#include <set>

namespace {

using ombrelix_bench::QuietStdout;

constexpr double kSize = 0.64;
constexpr int kSteps = 90;

TopoDS_Shape rectangle(double x0, double y0, double x1, double y1)
{
    return BRepBuilderAPI_MakeFace(gp_Pln(), x0, x1, y0, y1).Face();
}

const TopoDS_Shape& machine()
{
    static const TopoDS_Shape shape = [] {
        BOPAlgo_Builder builder;
        builder.AddArgument(rectangle(0, 0, 300, 120));
        builder.AddArgument(rectangle(15, 8, 285, 52));
        builder.AddArgument(rectangle(20, 10, 280, 50));
        builder.Perform();
        return builder.Shape();
    }();
    return shape;
}

double resident_mib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void RemeshSteps(benchmark::State& state)
{
    auto* m = new GModel("bench");
    KOR::yMeshConfiguration c;
    c.maxSize = QString::number(kSize);
    c.minSize = "0";
    {
        QuietStdout quiet;
        m->importOCCShape(&machine());
        m->buildMesh(&c);
    }
    GFace* air = nullptr;
    GFace* mover = nullptr;
    for (GFace* f : m->getFaces()) {
        const double w = f->bounds().max().x() - f->bounds().min().x();
        if (w > 299.0)
            continue;
        (w > 265.0 ? air : mover) = f;
    }
    const double nodes = static_cast<double>(m->currentMesh->NbNodes());
    m->addMesh(m->currentMesh, false);
    m->addNewMesh(0, true);
    double per_step = 0.0, growth = 0.0, triangles = 0.0;
    int failed = 0;
    for (auto _ : state) {
        double at10 = 0.0, seconds = 0.0;
        for (int step = 1; step <= kSteps; ++step) {
            const auto start = std::chrono::steady_clock::now();
            {
                QuietStdout quiet;
                m->translate_faces({mover->tag()}, 0.05, 0.0);
                failed += m->remeshFace(air) != 0;
            }
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (step == 10)
                at10 = resident_mib();
        }
        per_step = seconds / kSteps;
        growth = resident_mib() - at10;
        triangles = m->currentMesh->NbFaces();
    }
    if (failed)
        state.SkipWithError("a remesh step failed");
    state.counters["per_step_s"] = per_step;
    state.counters["region_triangles"] = triangles;
    state.counters["nodes"] = nodes;
    state.counters["rss_growth_MiB_10_to_90"] = growth;
    QuietStdout quiet;
    m->setSelection(0);
    m->reassembleMesh({0});
    std::set<UniMesh*> meshes(m->meshes.begin(), m->meshes.end());
    for (UniMesh* mesh : meshes)
        delete mesh;
    m->meshes.clear();
    m->currentMesh = nullptr;
    delete m;
}
BENCHMARK(RemeshSteps)->Iterations(1)->Unit(benchmark::kSecond);

void GmshRegionAlone(benchmark::State& state)
{
    gmsh::initialize();
    gmsh::option::setNumber("General.Terminal", 0);
    gmsh::option::setNumber("Mesh.MeshSizeMax", kSize);
    std::size_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gmsh::model::add("region");
        const int outer = gmsh::model::occ::addRectangle(15, 8, 0, 270, 44);
        const int hole = gmsh::model::occ::addRectangle(20, 10, 0, 260, 40);
        gmsh::vectorpair out;
        std::vector<gmsh::vectorpair> map;
        gmsh::model::occ::cut({{2, outer}}, {{2, hole}}, out, map);
        gmsh::model::occ::synchronize();
        state.ResumeTiming();
        gmsh::model::mesh::generate(2);
        state.PauseTiming();
        std::vector<int> types;
        std::vector<std::vector<std::size_t>> tags, nodes;
        gmsh::model::mesh::getElements(types, tags, nodes, 2);
        triangles = tags.empty() ? 0 : tags[0].size();
        gmsh::model::remove();
        state.ResumeTiming();
    }
    gmsh::finalize();
    state.counters["region_triangles"] = static_cast<double>(triangles);
}
BENCHMARK(GmshRegionAlone)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
