// Meshing a 3-D machine model through gmsh: a stator box 200 x 200 x 100
// with a bore of radius 52 and eight slots, a rotor cylinder of radius 50
// and the air gap between them (one shape, the pieces sharing their faces),
// at two sizes (about 1.9 * 10^5 and 8 * 10^5 tetrahedra):
//   BuildMesh/h      GModel::buildMesh (generation, read-back, association)
//   GmshScript/h     the peer in the same run: the gmsh program on the
//                    script writeGmshGeoFile writes for the same shape and
//                    configuration ("gmsh -3", which also saves its UNV file)
// h is the size limit in tenths of a millimetre. One iteration each.
//   bench_shapel_mesh --benchmark_filter=...
#include "GModel.h"
#include "UniMesh.h"
#include "box_mesh.h"
#include "yMeshConfiguration.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using ombrelix_bench::QuietStdout;

const TopoDS_Shape& machine()
{
    static const TopoDS_Shape shape = [] {
        const gp_Ax2 axis(gp_Pnt(100, 100, 0), gp_Dir(0, 0, 1));
        TopoDS_Shape stator = BRepPrimAPI_MakeBox(200.0, 200.0, 100.0).Shape();
        stator =
            BRepAlgoAPI_Cut(stator, BRepPrimAPI_MakeCylinder(axis, 52.0, 100.0).Shape()).Shape();
        BOPAlgo_Builder builder;
        builder.AddArgument(stator);
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4.0;
            gp_Trsf turn;
            turn.SetRotation(gp_Ax1(gp_Pnt(100, 100, 0), gp_Dir(0, 0, 1)), a);
            const TopoDS_Shape slot =
                BRepPrimAPI_MakeBox(gp_Pnt(150, 96, 0), 20.0, 8.0, 100.0).Shape();
            builder.AddArgument(slot.Moved(TopLoc_Location(turn)));
        }
        builder.AddArgument(BRepPrimAPI_MakeCylinder(axis, 52.0, 100.0).Shape());
        builder.AddArgument(BRepPrimAPI_MakeCylinder(axis, 50.0, 100.0).Shape());
        builder.Perform();
        return builder.Shape();
    }();
    return shape;
}

KOR::yMeshConfiguration configuration(double h, const std::string& folder)
{
    KOR::yMeshConfiguration c;
    c.maxSize = QString::number(h, 'g', 17);
    c.minSize = "0";
    c.name = "machine";
    c.directory = QString::fromStdString(folder + "/");
    c.formats.append("unv");
    return c;
}

void BuildMesh(benchmark::State& state)
{
    const double h = state.range(0) / 10.0;
    std::size_t tetrahedra = 0;
    for (auto _ : state) {
        auto* m = new GModel("bench");
        QuietStdout quiet;
        m->importOCCShape(&machine());
        KOR::yMeshConfiguration c = configuration(h, ".");
        m->buildMesh(&c);
        tetrahedra = m->currentMesh ? static_cast<std::size_t>(m->currentMesh->NbBlocks()) : 0;
        state.PauseTiming();
        delete m->currentMesh;
        m->currentMesh = nullptr;
        m->meshes.clear();
        delete m;
        state.ResumeTiming();
    }
    state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
}
BENCHMARK(BuildMesh)->Arg(48)->Arg(29)->Iterations(1)->Unit(benchmark::kSecond);

void GmshScript(benchmark::State& state)
{
    const double h = state.range(0) / 10.0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "bench_shapel_mesh";
    std::filesystem::create_directories(folder);
    auto* m = new GModel("script");
    {
        QuietStdout quiet;
        m->importOCCShape(&machine());
        KOR::yMeshConfiguration c = configuration(h, folder.string());
        if (m->writeGmshGeoFile(&c) != 0)
            state.SkipWithError("the script was not written");
    }
    const std::string command =
        "cd '" + folder.string() + "' && gmsh machine.geo -3 -nt 1 > gmsh.log 2>&1";
    int status = 0;
    for (auto _ : state)
        status = std::system(command.c_str());
    if (status != 0)
        state.SkipWithError("gmsh failed");
    QuietStdout quiet;
    delete m;
    std::filesystem::remove_all(folder);
}
BENCHMARK(GmshScript)->Arg(48)->Arg(29)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
