// Shapel's mesh store on a box of n^3 cubes split into six tetrahedra each
// (n = 26: 105 456 tetrahedra; n = 55: 998 250) as the current mesh of a
// model with one volume, six surfaces, twelve curves and eight vertices:
// _associateMesh, reassembleMesh ({0, 1}) with rearrangeMeshIds (one
// surface marked), deleteMesh of the volume and rotate_regions. The
// reference is Gridova's .prbmsh read of the same mesh (no peer performs
// these operations). Counter `s_per_Mtet`: seconds per 10^6 tetrahedra.
//   bench_shapel_store --benchmark_filter=...
#include "GModel.h"
#include "shapel_fixtures.h"

#include "UniMesh.h"
#include "box_mesh.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using Quiet = ombrelix_bench::QuietStdout;

using ombrelix_bench::work_folder;

// Exposes the protected association.
class BenchModel : public GModel {
public:
    BenchModel() : GModel("box") {}
    using GModel::_associateMesh;
};

double coordinate(const mesh_Point* p, int axis)
{
    return axis == 0 ? p->x : axis == 1 ? p->y : p->z;
}

// The side (1..6: x = 0, x = 1, y = 0, y = 1, z = 0, z = 1) of a boundary facet.
int side_of(const mesh_Facet* f)
{
    for (int axis = 0; axis < 3; ++axis)
        for (int s = 0; s < 2; ++s) {
            bool on = true;
            for (int i = 0; i < f->n_points; ++i)
                on = on && coordinate(f->points[i], axis) == s;
            if (on)
                return 1 + 2 * axis + s;
        }
    return 0;
}

// The box read from its .prbmsh text, with the references of the mesher's
// model: volume 1, boundary facets by side, inner edges and facets 0.
std::unique_ptr<UniMesh> box_mesh(int n)
{
    auto mesh = std::make_unique<UniMesh>();
    {
        Quiet quiet;
        mesh->readPrbmsh(ombrelix_bench::box_prbmsh(work_folder(), n).string(), 3, 0.0);
    }
    for (mesh_Block* b = mesh->blocks->head_block; b; b = b->next)
        b->ref = 1;
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
        f->ref = f->block2 ? 0 : side_of(f);
    for (mesh_Edge* e = mesh->edges->head_edge; e; e = e->next)
        e->ref = 0;
    mesh->Count();
    return mesh;
}

// A box model holding the box mesh as its current mesh, associated.
struct Fixture {
    explicit Fixture(int n) : mesh(box_mesh(n))
    {
        model = new BenchModel();
        shapel_test::fill_box_model(*model);
        model->addMesh(mesh.get(), true);
    }
    ~Fixture()
    {
        Quiet quiet;
        delete model;
    }
    std::unique_ptr<UniMesh> mesh;
    BenchModel* model = nullptr;
};

void set_counters(benchmark::State& state, int tets)
{
    state.counters["tets"] = tets;
    state.counters["s_per_Mtet"] = benchmark::Counter(
        tets / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void AssociateMesh(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state)
        f.model->_associateMesh(true);
    set_counters(state, f.mesh->NbBlocks());
}

void ReassembleAndRenumber(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    f.model->getFaceByTag(2)->setSelection(1, true);
    for (auto _ : state) {
        f.model->reassembleMesh({0, 1});
        f.model->rearrangeMeshIds();
    }
    set_counters(state, f.mesh->NbBlocks());
}

void DeleteVolumeMesh(benchmark::State& state)
{
    int tets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<Fixture>(static_cast<int>(state.range(0)));
        tets = f->mesh->NbBlocks();
        state.ResumeTiming();
        f->model->deleteMesh({f->model->getRegionByTag(1)});
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    set_counters(state, tets);
}

void RotateRegion(benchmark::State& state)
{
    Fixture f(static_cast<int>(state.range(0)));
    double center[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
    for (auto _ : state)
        f.model->rotate_regions({1}, M_PI / 2, center, axis);
    set_counters(state, f.mesh->NbBlocks());
}

// Gridova's version-2 .prbmsh read of the same box, the reference time.
void ReadPrbmshReference(benchmark::State& state)
{
    const fs::path path =
        ombrelix_bench::box_prbmsh(work_folder(), static_cast<int>(state.range(0)));
    int tets = 0;
    for (auto _ : state) {
        Quiet quiet;
        UniMesh mesh;
        mesh.readPrbmsh(path.string(), 3, 0.0);
        tets = mesh.NbBlocks();
    }
    set_counters(state, tets);
}
} // namespace

BENCHMARK(AssociateMesh)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(ReassembleAndRenumber)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteVolumeMesh)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(RotateRegion)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPrbmshReference)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);
