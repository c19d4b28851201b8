// Voluna's result files and energies on the box of 6 n^3 tetrahedra (n = 55:
// 998 250 tetrahedra, 175 616 points, 1 162 406 edges), one thread: writing
// and reading back a nodal and an edge .korres through the run wrapper, the
// VTK mesh with one point field, the nodal energy integration and the
// element-matrix (two-form) energy integration. The
// field is phi = z (nodal) and a nonzero value on every edge, so no entry
// is skipped.
#include "box_mesh.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string scratch(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("voluna_results_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// A wrapper holding the box problem as a solved run leaves it: system on a
// scratch case path, mesh with one domain, one solution of problem type t.
struct SolvedBox {
    CFem3dRunWrapper wrapper;
    fem_Material material{3};
    std::string base;

    SolvedBox(int n, int problem_type, int formulation)
    {
        base = scratch("box" + std::to_string(n) + "_" + std::to_string(problem_type));
        const std::string mesh_path = base + ".prbmsh";
        voluna_test::write_box_prbmsh(mesh_path, n, 1.0);
        wrapper.system = new Fem3d_Sys(formulation);
        wrapper.system->initiation_sys(base.c_str());
        wrapper.system->problem_type = problem_type;
        wrapper.system->formulation = formulation;
        wrapper.mesh = new Fem3d_Mesh;
        std::FILE* file = std::fopen(mesh_path.c_str(), "r");
        if (!file)
            throw std::runtime_error("cannot open " + mesh_path);
        fem3d_Parser parser(wrapper.system, wrapper.mesh);
        parser.read_prbmsh(file, false);
        std::fclose(file);
        std::filesystem::remove(mesh_path);
        Fem3d_Mesh& mesh = *wrapper.mesh;
        mesh.elements->calc_volume();
        auto* domain = new fem3d_Domain;
        domain->id = 1;
        domain->set_name("box");
        material.set_permit(1.0);
        domain->set_material(&material);
        if (mesh.domains == nullptr)
            mesh.domains = new fem3d_DomainList;
        mesh.domains->add_domain(domain);
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
            el->domain = domain;
        auto* list = new fem3d_SolutionList;
        wrapper.system->solution_list = list;
        list->allocate_labels(wrapper.system->parameters);
        list->head = list->tail = new fem3d_Solution;
        list->head->set_id(0);
        list->head->solution_vector_allocation(&mesh, problem_type);
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
            list->head->nodal[p->id] = p->z;
        for (int e = 0; e < list->head->n_edges; ++e)
            list->head->edge[e] = 1.0 + 1e-6 * e;
    }
    ~SolvedBox()
    {
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
        std::filesystem::remove(base + ".log");
    }
    std::string korres() const { return base + (wrapper.system->formulation == 1 ? "1" : "0") + ".korres"; }
};

void write_korres(benchmark::State& state, int problem_type, int formulation)
{
    SolvedBox box(static_cast<int>(state.range(0)), problem_type, formulation);
    for (auto _ : state)
        box.wrapper.save_solutions();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(box.korres()));
    std::filesystem::remove(box.korres());
}

void read_korres(benchmark::State& state, int problem_type, int formulation)
{
    SolvedBox box(static_cast<int>(state.range(0)), problem_type, formulation);
    box.wrapper.save_solutions();
    for (auto _ : state)
        box.wrapper.restore_solution(0, -1);
    std::filesystem::remove(box.korres());
}

void BM_WriteKorresNodal(benchmark::State& state) { write_korres(state, 0, 0); }
void BM_ReadKorresNodal(benchmark::State& state) { read_korres(state, 0, 0); }
// The reduced field of a steady-current problem (formulation 1): edges.
void BM_WriteKorresEdge(benchmark::State& state) { write_korres(state, 1, 1); }
void BM_ReadKorresEdge(benchmark::State& state) { read_korres(state, 1, 1); }

void BM_WriteVtkMeshAndPotential(benchmark::State& state)
{
    SolvedBox box(static_cast<int>(state.range(0)), 0, 0);
    box.wrapper.mesh->points->solution = box.wrapper.system->solution_list->head->nodal;
    for (auto _ : state) {
        fem3d_RgstSolution writer(box.base.c_str(), box.wrapper.system, box.wrapper.mesh);
        writer.open_field_file_vtk(-1);
        writer.register_mesh_vtk();
        writer.register_mask_vtk();
        writer.register_scalar_potential_vtk(-1, 1.0, 0);
        writer.close_field_file();
    }
    std::filesystem::remove(box.base + ".vtk");
}

void BM_NodalEnergyIntegration(benchmark::State& state)
{
    SolvedBox box(static_cast<int>(state.range(0)), 0, 0);
    Fem3d_Mesh& mesh = *box.wrapper.mesh;
    mesh.points->solution = box.wrapper.system->solution_list->head->nodal;
    for (auto _ : state) {
        fem3d_Energy energy(box.wrapper.system, &mesh, 0);
        energy.nodal_element_energy_integration(false);
    }
    const double tetrahedra = mesh.elements->count;
    state.counters["tetra_per_s"] = benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

// The element-matrix path: the two-form (curl-curl) energy of edge values,
// one workspace per element.
void BM_EdgeEnergyIntegration(benchmark::State& state)
{
    SolvedBox box(static_cast<int>(state.range(0)), 2, 1);
    box.material.set_permeability(1.0);
    Fem3d_Mesh& mesh = *box.wrapper.mesh;
    mesh.edges->solution = box.wrapper.system->solution_list->head->edge;
    for (auto _ : state) {
        fem3d_Energy energy(box.wrapper.system, &mesh, 0);
        energy.two_form_element_energy_integration(2, 0.0);
    }
    const double tetrahedra = mesh.elements->count;
    state.counters["tetra_per_s"] = benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_WriteKorresNodal)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadKorresNodal)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteKorresEdge)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadKorresEdge)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteVtkMeshAndPotential)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodalEnergyIntegration)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeEnergyIntegration)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
