// The electrostatic solve of the spherical capacitor (bench/voluna/
// sphere_capacitor.geo, made and converted by sphere_capacitor.sh) in one
// process, one thread, phase by phase: read the .prbmsh, number the nodal
// unknowns, assemble, factorise and solve with MUMPS, map. The case file is
// named by VOLUNA_SPHERE_PRBMSH; without it the benchmark is skipped.
// Counters: seconds per phase, unknowns, tetrahedra, the mesh's resident
// bytes per tetrahedron, the process's peak resident size (GB) and the
// relative error of C = 2 W / V^2 (W the P1 field energy) against
// 4 pi eps0 ab / (b - a), and the tetrahedra per second (wall and CPU) of
// the nodal and two-form energy loops on the solved case.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"

#include "../support/resident_memory.h"
#include "formulations/solve/linear_solve.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kEps0 = 8.854187817e-12;
constexpr double kInner = 0.5, kOuter = 1.0, kVoltage = 1.0;

double peak_resident_gb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
}

// The phases are protected steps of the formulation.
class PhasedElectrostatics : public fem3d_ElectroStatic {
public:
    PhasedElectrostatics(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
    {
        fem3d_sys = sys;
        fem3d_mesh = mesh;
    }
    using fem3d_ElectroStatic::scalar_potential_equation_setup;
    using fem3d_ElectroStatic::scalar_potential_solution_map;
    using fem3d_ElectroStatic::scalar_potential_variable_management;
};

class Stopwatch {
public:
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return s;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Wall and processor seconds of one call.
struct CpuLap {
    double wall = 0.0;
    double cpu = 0.0;
};

template <class Body> CpuLap timed(Body body)
{
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

void BM_SphereCapacitor(benchmark::State& state)
{
    const char* path = std::getenv("VOLUNA_SPHERE_PRBMSH");
    if (path == nullptr) {
        state.SkipWithError(
            "VOLUNA_SPHERE_PRBMSH names no case (run bench/voluna/sphere_capacitor.sh)");
        return;
    }
    for (auto _ : state) {
        Stopwatch clock;
        const double before = resident_bytes();
        auto mesh = std::make_unique<Fem3d_Mesh>();
        {
            FILE* file = std::fopen(path, "r");
            if (file == nullptr) {
                state.SkipWithError("cannot open the case");
                return;
            }
            fem3d_Parser parser(nullptr, mesh.get());
            parser.read_prbmsh(file, false);
            std::fclose(file);
        }
        mesh->elements->calc_volume();
        const double mesh_bytes = resident_bytes() - before;
        const double read = clock.lap();

        fem_Material vacuum(3);
        vacuum.set_permit(1.0);
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        auto* domain = new fem3d_Domain;
        domain->id = 1;
        domain->set_material(&vacuum);
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->domain_id = 1;
        }
        domain->first_element = mesh->elements->head;
        Fem3d_Sys sys(0);
        sys.problem_type = 0;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        for (const auto& [ref, value] : {std::pair{1, kVoltage}, std::pair{2, 0.0}}) {
            auto* d = new fem3d_Dirichlet;
            d->id = ref;
            d->value = value;
            sys.bndcd_list->dirichlet.append(d);
        }
        fem3d_Solution solution;
        solution.solution_vector_allocation(mesh.get(), 0);

        PhasedElectrostatics es(&sys, mesh.get());
        fem3d_DofList dofs(&sys, mesh.get());
        es.scalar_potential_variable_management(dofs);
        const double numbering = clock.lap();
        voluna::detail::OwnedMatrix matrix;
        es.scalar_potential_equation_setup(matrix.get(), dofs);
        const double assembly = clock.lap();
        voluna::detail::OwnedVector unknowns(es.solution_vector, dofs.num_dofs);
        const int status = voluna::detail::solve_linear(&sys, matrix.get(), es.solution_vector);
        const double solve = clock.lap();
        es.scalar_potential_solution_map();
        const double map = clock.lap();
        if (status != 0)
            state.SkipWithError("the solve failed");

        // W = 1/2 sum over the elements of eps |grad u|^2 vol (mesh in m).
        double w = 0.0;
        const double* u = mesh->points->solution;
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            const fem3d_Point* const* v = el->vertices;
            double J[3][3], du[3];
            for (int r = 0; r < 3; ++r) {
                J[r][0] = v[r + 1]->x - v[0]->x;
                J[r][1] = v[r + 1]->y - v[0]->y;
                J[r][2] = v[r + 1]->z - v[0]->z;
                du[r] = u[v[r + 1]->id] - u[v[0]->id];
            }
            const auto det3 = [](const double m[3][3]) {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };
            const double det = det3(J);
            double g2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                double Jc[3][3];
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        Jc[r][k] = k == c ? du[r] : J[r][k];
                g2 += std::pow(det3(Jc) / det, 2);
            }
            w += 0.5 * kEps0 * g2 * std::fabs(det) / 6.0;
        }
        const double exact = 4.0 * std::numbers::pi * kEps0 * kInner * kOuter / (kOuter - kInner);

        // The result loops on the solved case, one pass each: the nodal
        // energy of the potential, and the two-form loop over the edge
        // values u_b - u_a (curl-free, so 0 J, but every tetrahedron takes
        // the whole path).
        vacuum.set_permeability(1.0);
        sys.tetra_table = new fem3d_Basis; // the system frees its tables
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        fem3d_Energy energy(&sys, mesh.get(), 0);
        const double tetrahedra = mesh->elements->count;
        const CpuLap nodal = timed([&] { energy.nodal_element_energy_integration(false); });
        std::vector<double> edge_values(mesh->edges ? mesh->edges->count : 0);
        for (const fem3d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e; e = e->next)
            edge_values[e->id] = u[e->p[1]->id] - u[e->p[0]->id];
        CpuLap two_form;
        if (!edge_values.empty()) {
            mesh->edges->solution = edge_values.data();
            two_form = timed([&] { energy.two_form_element_energy_integration(2, 0.0); });
            mesh->edges->solution = nullptr;
        }
        clock.lap();
        state.counters["read_s"] = read;
        state.counters["numbering_s"] = numbering;
        state.counters["assembly_s"] = assembly;
        state.counters["factor_solve_s"] = solve;
        state.counters["map_s"] = map;
        state.counters["unknowns"] = dofs.num_dofs;
        state.counters["tetrahedra"] = mesh->elements->count;
        state.counters["mesh_bytes_per_tetra"] = mesh_bytes / mesh->elements->count;
        state.counters["peak_GB"] = peak_resident_gb();
        state.counters["C_rel_error"] = (2.0 * w / (kVoltage * kVoltage) - exact) / exact;
        state.counters["nodal_energy_tetra_per_s"] = tetrahedra / nodal.wall;
        state.counters["nodal_energy_tetra_per_cpu_s"] = tetrahedra / nodal.cpu;
        if (two_form.wall > 0.0) {
            state.counters["two_form_tetra_per_s"] = tetrahedra / two_form.wall;
            state.counters["two_form_tetra_per_cpu_s"] = tetrahedra / two_form.cpu;
        }
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = nullptr;
    }
}
BENCHMARK(BM_SphereCapacitor)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
