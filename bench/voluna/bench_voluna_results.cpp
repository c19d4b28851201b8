// Voluna's result files and energies, one thread: writing and reading back
// a nodal and an edge .korres through the run wrapper, the VTK mesh with one
// point field, the nodal energy integration and the element-matrix
// (two-form) energy integration.
// - The box of 6 n^3 tetrahedra (n = 55: 998 250 tetrahedra, 175 616
//   points, 1 162 406 edges) with phi = z and a nonzero value on every
//   edge, so no entry is skipped.
// - The solved spherical capacitor of bench/voluna/sphere_capacitor.sh
//   (1 070 376 tetrahedra), whose folder VOLUNA_SPHERE_FOLDER names (the
//   cases are skipped without it): its saved potential, and as edge values
//   the potential drop along each of its own edges, written as the dual
//   (edge) electrostatic file. The problem is read from a scratch copy, so
//   the folder's files stay as they are.
#include "box_mesh.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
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
#include "yExceptionBase.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string scratch(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("voluna_results_" + std::to_string(::getpid()) + "_" + name))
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
    std::string korres() const
    {
        return base + (wrapper.system->formulation == 1 ? "1" : "0") + ".korres";
    }
};

// The loops timed on either case.
void time_save(benchmark::State& state, CFem3dRunWrapper& wrapper, const std::string& korres)
{
    for (auto _ : state)
        wrapper.save_solutions();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(korres));
}

void time_restore(benchmark::State& state, CFem3dRunWrapper& wrapper)
{
    for (auto _ : state)
        wrapper.restore_solution(0, -1);
}

void time_vtk_mesh_and_potential(benchmark::State& state, CFem3dRunWrapper& wrapper,
                                 const std::string& base)
{
    wrapper.mesh->points->solution = wrapper.system->solution_list->head->nodal;
    for (auto _ : state) {
        fem3d_RgstSolution writer(base.c_str(), wrapper.system, wrapper.mesh);
        writer.open_field_file_vtk(-1);
        writer.register_mesh_vtk();
        writer.register_mask_vtk();
        writer.register_scalar_potential_vtk(-1, 1.0, 0);
        writer.close_field_file();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(base + ".vtk"));
    std::filesystem::remove(base + ".vtk");
}

// Counters: tetrahedra per second and the domains' energy (J).
void time_nodal_energy(benchmark::State& state, CFem3dRunWrapper& wrapper)
{
    Fem3d_Mesh& mesh = *wrapper.mesh;
    mesh.points->solution = wrapper.system->solution_list->head->nodal;
    for (auto _ : state) {
        fem3d_Energy energy(wrapper.system, &mesh, 0);
        energy.nodal_element_energy_integration(false);
    }
    double total = 0.0;
    for (const fem3d_Domain* d = mesh.domains->head; d; d = d->next)
        total += d->energy;
    const double tetrahedra = mesh.elements->count;
    state.counters["tetra_per_s"] =
        benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["energy_J"] = total;
}

void write_korres(benchmark::State& state, int problem_type, int formulation)
{
    SolvedBox box(static_cast<int>(state.range(0)), problem_type, formulation);
    time_save(state, box.wrapper, box.korres());
    std::filesystem::remove(box.korres());
}

void read_korres(benchmark::State& state, int problem_type, int formulation)
{
    SolvedBox box(static_cast<int>(state.range(0)), problem_type, formulation);
    box.wrapper.save_solutions();
    time_restore(state, box.wrapper);
    std::filesystem::remove(box.korres());
}

void BM_WriteKorresNodal(benchmark::State& state)
{
    write_korres(state, 0, 0);
}
void BM_ReadKorresNodal(benchmark::State& state)
{
    read_korres(state, 0, 0);
}
// The reduced field of a steady-current problem (formulation 1): edges.
void BM_WriteKorresEdge(benchmark::State& state)
{
    write_korres(state, 1, 1);
}
void BM_ReadKorresEdge(benchmark::State& state)
{
    read_korres(state, 1, 1);
}

void BM_WriteVtkMeshAndPotential(benchmark::State& state)
{
    SolvedBox box(static_cast<int>(state.range(0)), 0, 0);
    time_vtk_mesh_and_potential(state, box.wrapper, box.base);
}

void BM_NodalEnergyIntegration(benchmark::State& state)
{
    SolvedBox box(static_cast<int>(state.range(0)), 0, 0);
    time_nodal_energy(state, box.wrapper);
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
    state.counters["tetra_per_s"] =
        benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

// The solved capacitor, read once for all its cases from a scratch folder
// that links its mesh and problem and copies its saved solution.
class SolvedSphere {
public:
    // Removed last, also when reading fails.
    struct Scratch {
        std::string dir = scratch("sphere");
        ~Scratch() { std::filesystem::remove_all(dir); }
    } scratch_folder;
    std::string base = scratch_folder.dir + "/Kor";
    CFem3dRunWrapper wrapper;

    explicit SolvedSphere(const std::filesystem::path& folder)
    {
        namespace fs = std::filesystem;
        const fs::path output = fs::absolute(folder) / "output";
        fs::create_directories(scratch_folder.dir);
        fs::create_symlink(output / "Kor.prbmsh", base + ".prbmsh");
        fs::create_symlink(output / "Kor.json", base + ".json");
        fs::copy_file(output / "Kor0.korres", base + "0.korres");
        wrapper.reload_problem(base.c_str(), "es", nullptr, nullptr, nullptr, nullptr, -1);
        wrapper.restore_solution(0, -1);
        const fem3d_Solution& s = solution();
        potential.assign(s.nodal, s.nodal + s.n_nodes);
        drop.assign(s.n_edges, 0.0);
        for (const fem3d_Edge* e = wrapper.mesh->edges->head; e; e = e->next)
            drop[e->id] = potential[e->p[0]->id] - potential[e->p[1]->id];
    }

    // The solved potential as the nodal (primal) solution.
    void as_nodal() { set(0, potential, solution().nodal); }
    // The edge values as the edge (dual) solution.
    void as_edge() { set(1, drop, solution().edge); }
    std::string korres() const
    {
        return base + std::to_string(wrapper.system->formulation) + ".korres";
    }

    // The case of VOLUNA_SPHERE_FOLDER, read at the first call; null (the
    // state skipped) without one.
    static SolvedSphere* get(benchmark::State& state)
    {
        static std::unique_ptr<SolvedSphere> sphere;
        static std::string failure; // a read that failed is not repeated
        if (sphere)
            return sphere.get();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return nullptr;
        }
        const char* folder = std::getenv("VOLUNA_SPHERE_FOLDER");
        if (folder == nullptr || *folder == '\0') {
            state.SkipWithError("VOLUNA_SPHERE_FOLDER names no solved capacitor "
                                "(bench/voluna/sphere_capacitor.sh)");
            return nullptr;
        }
        const std::filesystem::path saved =
            std::filesystem::path(folder) / "output" / "Kor0.korres";
        if (!std::filesystem::exists(saved)) {
            state.SkipWithError(("no solved capacitor: " + saved.string() + " is missing").c_str());
            return nullptr;
        }
        try {
            sphere = std::make_unique<SolvedSphere>(folder);
        } catch (const yExceptionBase& e) {
            failure = "the capacitor was not read: " + e.message;
        } catch (const std::exception& e) {
            failure = "the capacitor was not read: " + std::string(e.what());
        }
        if (!sphere)
            state.SkipWithError(failure.c_str());
        return sphere.get();
    }

private:
    std::vector<double> potential;
    std::vector<double> drop;

    fem3d_Solution& solution() { return *wrapper.system->solution_list->head; }
    void set(int formulation, const std::vector<double>& values, double* into)
    {
        wrapper.system->formulation = formulation;
        std::copy(values.begin(), values.end(), into);
    }
};

// The capacitor's nodal or edge solution made current.
SolvedSphere* sphere_as(benchmark::State& state, bool edges)
{
    SolvedSphere* sphere = SolvedSphere::get(state);
    if (sphere && edges)
        sphere->as_edge();
    else if (sphere)
        sphere->as_nodal();
    return sphere;
}

void sphere_write_korres(benchmark::State& state, bool edges)
{
    if (SolvedSphere* sphere = sphere_as(state, edges)) {
        const Fem3d_Mesh& mesh = *sphere->wrapper.mesh;
        time_save(state, sphere->wrapper, sphere->korres());
        state.counters["entities"] = edges ? mesh.edges->count : mesh.points->count;
    }
}

void sphere_read_korres(benchmark::State& state, bool edges)
{
    if (SolvedSphere* sphere = sphere_as(state, edges)) {
        sphere->wrapper.save_solutions();
        time_restore(state, sphere->wrapper);
    }
}

void BM_SphereWriteKorresNodal(benchmark::State& state)
{
    sphere_write_korres(state, false);
}
void BM_SphereReadKorresNodal(benchmark::State& state)
{
    sphere_read_korres(state, false);
}
void BM_SphereWriteKorresEdge(benchmark::State& state)
{
    sphere_write_korres(state, true);
}
void BM_SphereReadKorresEdge(benchmark::State& state)
{
    sphere_read_korres(state, true);
}

void BM_SphereWriteVtkMeshAndPotential(benchmark::State& state)
{
    if (SolvedSphere* sphere = sphere_as(state, false)) {
        time_vtk_mesh_and_potential(state, sphere->wrapper, sphere->base);
    }
}

// The energy counter is the capacitor's 1/2 C V^2 = 2 pi eps0 ab / (b - a)
// (a = 0.5 m, b = 1 m, 1 V): 5.5633e-11 J, less the discretisation error.
void BM_SphereNodalEnergyIntegration(benchmark::State& state)
{
    if (SolvedSphere* sphere = sphere_as(state, false)) {
        time_nodal_energy(state, sphere->wrapper);
    }
}

} // namespace

BENCHMARK(BM_WriteKorresNodal)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadKorresNodal)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteKorresEdge)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadKorresEdge)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteVtkMeshAndPotential)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodalEnergyIntegration)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeEnergyIntegration)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
// After the box: the capacitor stays read until the program ends.
BENCHMARK(BM_SphereWriteKorresNodal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereReadKorresNodal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereWriteKorresEdge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereReadKorresEdge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereWriteVtkMeshAndPotential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereNodalEnergyIntegration)->Unit(benchmark::kMillisecond)->UseRealTime();
