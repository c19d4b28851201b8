// The OpenCASCADE back end on a compound of 500 filleted solids (250 boxes
// with all twelve edges rounded, 26 faces each, and 250 cylinders with both
// rims rounded, 5 faces each: 7 750 faces):
//   ImportOCCShape     GModel::importOCCShape (bind and synchronise)
//   GmshImport         the peer: gmsh's model::occ::importShapesNativePointer
//                      with model::occ::synchronize on the same shape
//   SimilarShapesPerFace  getSimilarShapes of every face (counter per face)
//   MatchingFaces      MatchingMasterSlaveFaces on two planar sets of 50 squares
//   RTreePointQueries/N   N point entries, N point queries (10^4, 10^5)
//   bench_shapel_occ --benchmark_filter=...
#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GRegion.h"
#include "GVertex.h"
#include "box_mesh.h"
#include "occ/OCCAttributesRTree.h"
#include "occ/OCC_Internals.h"
#include "occ/RTree.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>

#include <benchmark/benchmark.h>
#include <gmsh.h>

#include <array>
#include <random>

namespace {
using ombrelix_bench::QuietStdout;

// Rounds every edge of the solid with one radius. The explorer reaches an edge once for each face
// that uses it, so a shared edge is passed to Add more than once; the fillet builder skips an edge
// that one of its contours already holds.
TopoDS_Shape rounded(const TopoDS_Shape& solid, double radius)
{
    BRepFilletAPI_MakeFillet fillet(solid);
    for (TopExp_Explorer e(solid, TopAbs_EDGE); e.More(); e.Next())
        fillet.Add(radius, TopoDS::Edge(e.Current()));
    // No explicit Build is needed: Shape() runs it on demand and throws StdFail_NotDone if the
    // fillets cannot be made.
    return fillet.Shape();
}

// Built on the first call and then shared by reference. The benchmarks call it ahead of their
// timed loops, so the filleting is not part of their figures.
const TopoDS_Shape& solids()
{
    static const TopoDS_Shape compound = [] {
        BRep_Builder builder;
        TopoDS_Compound c;
        builder.MakeCompound(c);
        const TopoDS_Shape box = rounded(BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape(), 0.1);
        const TopoDS_Shape cylinder = rounded(BRepPrimAPI_MakeCylinder(0.5, 1.0).Shape(), 0.1);
        // Even i places a box, odd i a cylinder, on a grid of 25 columns and 20 rows with a pitch
        // of 2. For i = 27 a cylinder goes to x = 4, y = 2. The solids are at most 1 wide, so
        // neighbours never touch.
        for (int i = 0; i < 500; ++i) {
            gp_Trsf move;
            move.SetTranslation(gp_Vec(2.0 * (i % 25), 2.0 * (i / 25), 0.0));
            // Located copies: each solid is a shape of its own place.
            builder.Add(c, (i % 2 ? cylinder : box).Moved(TopLoc_Location(move)));
        }
        return TopoDS_Shape(c);
    }();
    return compound;
}

// Creating and deleting the model is timed along with the import, since each pass needs a fresh
// model.
void ImportOCCShape(benchmark::State& state)
{
    const TopoDS_Shape& shape = solids();
    std::size_t faces = 0;
    for (auto _ : state) {
        auto* m = new GModel("bench");
        // Lives to the end of the pass, so what the delete prints is muted too, and standard
        // output is back before the results table is written.
        QuietStdout quiet;
        m->importOCCShape(&shape);
        faces = m->getNumFaces();
        delete m;
    }
    state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(ImportOCCShape)->Unit(benchmark::kMillisecond);

// The library is started and stopped outside the loop. Each pass adds a model and removes it
// again, so shapes do not pile up from one pass to the next.
void GmshImport(benchmark::State& state)
{
    const TopoDS_Shape& shape = solids();
    gmsh::initialize();
    gmsh::option::setNumber("General.Terminal", 0);
    for (auto _ : state) {
        gmsh::model::add("bench");
        gmsh::vectorpair dimTags;
        // The false asks for the entities of every dimension in dimTags, not just the highest one.
        gmsh::model::occ::importShapesNativePointer(&shape, dimTags, false);
        gmsh::model::occ::synchronize();
        gmsh::model::remove();
    }
    gmsh::finalize();
}
BENCHMARK(GmshImport)->Unit(benchmark::kMillisecond);

void SimilarShapesPerFace(benchmark::State& state)
{
    const TopoDS_Shape& shape = solids();
    OCC_Internals occ;
    std::vector<std::pair<int, int>> tags;
    // The import fills the attributes that the timed queries search, so it must come before the
    // loop.
    occ.importShapes(&shape, false, tags, true);
    std::vector<TopoDS_Shape> faces;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next())
        faces.push_back(e.Current());
    std::size_t found = 0;
    for (auto _ : state) {
        for (const TopoDS_Shape& f : faces) {
            std::vector<TopoDS_Shape> similar;
            occ.attributes()->getSimilarShapes(2, f, similar);
            found += similar.size();
        }
    }
    benchmark::DoNotOptimize(found);
    // The inverted rate gives seconds per face: a pass of 15.5 ms over 7 750 faces shows as 2
    // microseconds.
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(SimilarShapesPerFace)->Unit(benchmark::kMillisecond);

void MatchingFaces(benchmark::State& state)
{
    BRep_Builder builder;
    TopoDS_Compound c;
    builder.MakeCompound(c);
    for (int layer = 0; layer < 2; ++layer)
        for (int i = 0; i < 50; ++i) {
            // Integer division lays out 10 columns and 5 rows: i = 23 gives the square [3, 4] x
            // [2, 3]. Each face is built on its own, so neighbours share no edge in the compound.
            const double x = i % 10, y = i / 10;
            builder.Add(c,
                        BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 5.0 * layer), gp_Dir(0, 0, 1)),
                                                x, x + 1, y, y + 1)
                            .Face());
        }
    auto* m = new GModel("matching");
    {
        QuietStdout quiet;
        m->importOCCShape(&c);
    }
    std::vector<int> masters, slaves;
    // The layers lie at z = 0 and z = 5, so a lowest z below 1 picks out the masters whatever
    // small margin the bounds carry.
    for (GFace* f : m->getFaces())
        (f->bounds().min()[2] < 1.0 ? masters : slaves).push_back(f->tag());
    int status = 0;
    for (auto _ : state) {
        std::vector<std::pair<int, int>> pairs;
        std::vector<double> transform;
        status = m->MatchingMasterSlaveFaces(masters, slaves, pairs, transform);
    }
    state.counters["status"] = status;
    QuietStdout quiet;
    delete m;
}
BENCHMARK(MatchingFaces)->Unit(benchmark::kMillisecond);

void RTreePointQueries(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives the same points in every run, so timings stay comparable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> where(0.0, 1000.0);
    std::vector<std::array<double, 3>> points(n);
    for (auto& p : points)
        p = {where(rng), where(rng), where(rng)};
    for (auto _ : state) {
        RTree<int> tree;
        // A point is stored as a box whose two corners coincide. Building the tree is timed
        // together with the queries.
        for (int i = 0; i < n; ++i)
            tree.Insert(points[i].data(), points[i].data(), i);
        int hits = 0;
        // Each query repeats a stored point. The callback returns true to let the search go on
        // past a hit.
        for (int i = 0; i < n; ++i)
            hits += tree.Search(points[i].data(), points[i].data(), [](int) { return true; });
        benchmark::DoNotOptimize(hits);
    }
    state.SetComplexityN(n);
}
BENCHMARK(RTreePointQueries)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
