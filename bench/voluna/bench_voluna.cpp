// Voluna on a version-2 .prbmsh box of 6 n^3 tetrahedra. Reading it into a
// mesh as a run does: nodes, elements with their facet and edge references,
// the edge and facet lists with outer normals, the facet references and the
// element volumes; the file (about 100 bytes per tetrahedron) is written
// once per size into the temporary folder and removed at exit; the mesh is
// freed outside the timed region. Counters: tetrahedra, bytes of resident
// memory the mesh added per tetrahedron, and tetrahedra per second. Then
// the nodal (P1) and edge-element systems of the box, one thread: marking
// (with the tree gauge for edges), numbering, pattern and assembly.
#include "box_mesh.h"
#include "quiet_stdout.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"

#include "../support/resident_memory.h"
#include "assembly/detail/dof_columns.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Files written so far, removed when the program ends.
struct GeneratedFiles {
    std::map<int, std::string> by_n;
    ~GeneratedFiles()
    {
        for (const auto& [n, path] : by_n)
            std::filesystem::remove(path);
    }
};

const std::string& box_file(int n)
{
    static GeneratedFiles files;
    auto [it, added] = files.by_n.try_emplace(n);
    if (added) {
        it->second =
            (std::filesystem::temp_directory_path() /
             ("voluna_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".prbmsh"))
                .string();
        voluna_test::write_box_prbmsh(it->second, n, 1.0);
    }
    return it->second;
}

using ombrelix_bench::QuietStdout;

void BM_ReadBoxPrbmsh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = box_file(n);
    double added_bytes = 0.0;
    for (auto _ : state) {
        auto mesh = std::make_unique<Fem3d_Mesh>();
        const double before = resident_bytes();
        {
            QuietStdout quiet;
            FILE* file = std::fopen(path.c_str(), "r");
            if (!file)
                throw std::runtime_error("cannot open " + path);
            fem3d_Parser parser(nullptr, mesh.get());
            parser.read_prbmsh(file, false);
            mesh->elements->calc_volume();
            std::fclose(file);
        }
        added_bytes =
            std::max(added_bytes, resident_bytes() - before); // the first read maps the pools
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double tetrahedra = 6.0 * n * n * n;
    state.counters["tetrahedra"] = tetrahedra;
    state.counters["bytes_per_tetra"] = added_bytes / tetrahedra;
    state.counters["tetra_per_s"] =
        benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

// n = 26: 105 456 tetrahedra; n = 55: 998 250.
BENCHMARK(BM_ReadBoxPrbmsh)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();

// The box mesh of size n, read once per process.
Fem3d_Mesh& box_mesh(int n)
{
    static std::map<int, std::unique_ptr<Fem3d_Mesh>> meshes;
    auto& mesh = meshes[n];
    if (!mesh) {
        QuietStdout quiet;
        mesh = std::make_unique<Fem3d_Mesh>();
        FILE* file = std::fopen(box_file(n).c_str(), "r");
        if (!file)
            throw std::runtime_error("cannot open " + box_file(n));
        fem3d_Parser parser(nullptr, mesh.get());
        parser.read_prbmsh(file, false);
        mesh->elements->calc_volume();
        std::fclose(file);
        // One domain of one material (relative permittivity and permeability 1).
        static fem_Material material(3);
        material.set_permit(1.0);
        material.set_permeability(1.0);
        auto* domain = new fem3d_Domain;
        domain->id = 1;
        domain->set_material(&material);
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = domain;
    }
    return *mesh;
}

// The assembled system of one box: the list, matrix and equation of a
// formulation family, built in the timed region and released outside it.
struct Assembled {
    std::unique_ptr<fem3d_DofList> list;
    std::unique_ptr<Fem_Matrix> matrix;
    double csr_bytes = 0.0;
    ~Assembled()
    {
        if (matrix)
            matrix->matrix_clear();
    }
};

// Nodal (P1 scalar) or edge (curl-curl with tree gauge) system of the box:
// marking, numbering, pattern, matrix lay-out and assembly.
void assemble(Fem3d_Mesh& mesh, Fem3d_Sys& sys, fem3d_BndcdList& bc, bool edges, Assembled& out)
{
    QuietStdout quiet;
    out.list = std::make_unique<fem3d_DofList>(&sys, &mesh);
    fem3d_DofList& list = *out.list;
    if (edges) {
        list.edge_element_dof_initiation(&bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
    } else {
        list.nodal_element_dof_initiation(&bc, nullptr);
        list.build_nodal_element_dof();
        list.nodal_element_non_zero_entries(nullptr);
    }
    out.matrix = std::make_unique<Fem_Matrix>();
    const int n = list.num_dofs, off_diagonal = list.non_zero_entries - n;
    out.matrix->initiation(n, off_diagonal);
    out.csr_bytes = 4.0 * (n + 1) + 12.0 * off_diagonal +
                    16.0 * n; // row starts, columns and terms, diagonal and rhs
    fem3d_matrix_equation eq(&sys, &mesh, out.matrix.get(), list, edges ? 1 : 0);
    if (edges)
        eq.edge_element_matrix_assembly(nullptr);
    else
        eq.nodal_element_matrix_assembly(0.0, false, nullptr);
}

// Bytes of the DOF records with their column arrays.
double dof_list_bytes(const fem3d_DofList& list)
{
    double bytes = 0.0;
    for (const fem3d_Dof* d = list.head; d; d = d->next)
        bytes += sizeof(fem3d_Dof) + 4.0 * (voluna::detail::column_capacity(d->col) + 1);
    return bytes;
}

// One material, Dirichlet on the sides x = 0 and x = 1, the direct-solver
// flag set (tree gauge). Counters: tetrahedra per second, unknowns, and the
// bytes of the assembled system (DOF records with their columns, and the
// matrix) over those of its CSR arrays.
void BM_Assembly(benchmark::State& state, bool edges)
{
    const int n = static_cast<int>(state.range(0));
    Fem3d_Mesh& mesh = box_mesh(n);
    Fem3d_Sys sys(edges ? 1 : 0);
    sys.problem_type = edges ? 2 : 0;
    sys.use_direct_solver = true;
    fem3d_BndcdList bc;
    for (int side : {1, 2}) {
        auto* d = new fem3d_Dirichlet;
        d->id = side;
        bc.dirichlet.append(d);
    }
    {
        QuietStdout quiet;
        mesh.points->assign_dirichlet_reference(&bc, mesh.facets, mesh.domains);
    }
    double ratio = 0.0, unknowns = 0.0;
    for (auto _ : state) {
        Assembled system;
        assemble(mesh, sys, bc, edges, system);
        state.PauseTiming();
        ratio = (dof_list_bytes(*system.list) + system.csr_bytes) / system.csr_bytes;
        unknowns = system.list->num_dofs;
        system.list.reset();
        state.ResumeTiming();
    }
    bc.delete_bndcd_list();
    const double tetrahedra = 6.0 * n * n * n;
    state.counters["tetrahedra"] = tetrahedra;
    state.counters["unknowns"] = unknowns;
    state.counters["memory_over_csr"] = ratio;
    state.counters["tetra_per_s"] =
        benchmark::Counter(tetrahedra, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NodalP1Assembly(benchmark::State& state)
{
    BM_Assembly(state, false);
}

void BM_EdgeElementAssembly(benchmark::State& state)
{
    BM_Assembly(state, true);
}

BENCHMARK(BM_NodalP1Assembly)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeElementAssembly)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
