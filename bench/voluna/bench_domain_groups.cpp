// Domain groups on a box of 6 n^3 tetrahedra split at x = 1/2 into two
// domains and two groups (edge elements, Dirichlet on x = 0 and x = 1, tree
// gauge). Timed: the ungrouped edge system (marking, numbering, pattern,
// assembly) and, with the group builds done outside the timed region, the
// merge of the groups into one system (global numbering, columns, matrix
// lay-out and block merge), whose time is held against the first's: after
// the table, each size's median times (a stall of this machine moved the
// means by half) with the verdict of the goal (the merge at most 10 % of
// the ungrouped assembly).
#include "box_mesh.h"
#include "goal_verdicts.h"
#include "quiet_stdout.h"
#include "sample_median.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_DomainGroupList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kVectorPotentialTables = 1;

using ombrelix_bench::median;
using ombrelix_bench::QuietStdout;
using Clock = std::chrono::steady_clock;

ombrelix_bench::GoalVerdicts verdicts({
    {"merge against the ungrouped assembly", "merge_s", "ungrouped_assembly_s", 0.10},
});

std::string size_label(const benchmark::State& state)
{
    return std::to_string(6 * state.range(0) * state.range(0) * state.range(0)) + " tetrahedra";
}

// The split box with its system and Dirichlet sides, made once per size.
struct SplitBox {
    Fem3d_Mesh mesh;
    Fem3d_Sys sys{1};
    fem3d_BndcdList bc;
    fem_Material material{3};
    fem3d_Domain* halves[2] = {};

    explicit SplitBox(int n)
    {
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("voluna_groups_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".prbmsh"))
                .string();
        voluna_test::write_box_domains_prbmsh(path, n, 1.0,
                                              [n](int i, int, int) { return 2 * i < n ? 1 : 2; });
        QuietStdout quiet;
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            throw std::runtime_error("cannot open " + path);
        fem3d_Parser parser(nullptr, &mesh);
        parser.read_prbmsh(file, false);
        std::fclose(file);
        std::filesystem::remove(path);
        mesh.elements->calc_volume();
        material.set_permeability(1.0);
        if (mesh.domains == nullptr)
            mesh.domains = new fem3d_DomainList;
        for (int k = 0; k < 2; ++k) {
            halves[k] = new fem3d_Domain;
            halves[k]->id = k + 1;
            halves[k]->set_material(&material);
            mesh.domains->add_domain(halves[k]);
        }
        for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
            el->domain = halves[el->domain_id == 2 ? 1 : 0];
        sys.problem_type = 2;
        sys.use_direct_solver = true;
        for (int side : {1, 2}) {
            auto* d = new fem3d_Dirichlet;
            d->id = side;
            bc.dirichlet.append(d);
        }
        mesh.points->assign_dirichlet_reference(&bc, mesh.facets, mesh.domains);
    }
    ~SplitBox() { bc.delete_bndcd_list(); }
};

SplitBox& split_box(int n)
{
    static std::map<int, std::unique_ptr<SplitBox>> boxes;
    auto& box = boxes[n];
    if (!box)
        box = std::make_unique<SplitBox>(n);
    return *box;
}

void release(Fem_Matrix& m)
{
    m.matrix_clear();
}

void BM_UngroupedEdgeSystem(benchmark::State& state)
{
    SplitBox& b = split_box(static_cast<int>(state.range(0)));
    std::vector<double> timed;
    for (auto _ : state) {
        const auto begin = Clock::now();
        QuietStdout quiet;
        fem3d_DofList list(&b.sys, &b.mesh);
        list.edge_element_dof_initiation(&b.bc, nullptr);
        list.build_edge_element_dof();
        list.edge_element_non_zero_entries(nullptr);
        Fem_Matrix m;
        m.initiation(list.num_dofs, list.non_zero_entries - list.num_dofs);
        {
            fem3d_matrix_equation eq(&b.sys, &b.mesh, &m, list, kVectorPotentialTables);
            eq.edge_element_matrix_assembly(nullptr);
        }
        timed.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        state.PauseTiming();
        release(m);
        state.ResumeTiming();
    }
    state.counters["tetrahedra"] = 6.0 * state.range(0) * state.range(0) * state.range(0);
    verdicts.record(size_label(state), "ungrouped_assembly_s", median(timed));
}

void BM_GroupMerge(benchmark::State& state)
{
    SplitBox& b = split_box(static_cast<int>(state.range(0)));
    std::vector<double> timed;
    for (auto _ : state) {
        state.PauseTiming();
        auto groups = std::make_unique<fem3d_DomainGroupList>(&b.sys, &b.mesh);
        for (fem3d_Domain* d : b.halves) {
            auto* g = new fem3d_DomainGroup;
            g->domains.push_back(d);
            groups->build_domaingroup_list(g);
        }
        {
            QuietStdout quiet;
            groups->initial_group_doflist_matrix_edgeelements(&b.bc, kVectorPotentialTables, -1.0);
        }
        fem3d_DofList global(&b.sys, &b.mesh);
        global.kind = 1;
        Fem_Matrix m;
        state.ResumeTiming();
        const auto begin = Clock::now();
        {
            QuietStdout quiet;
            groups->build_global_dof(global, &b.bc);
            groups->fill_up_global_dof(global);
            groups->mark_global_dof(global);
            m.initiation(global.num_dofs, global.non_zero_entries - global.num_dofs);
            groups->assemble_matrix_blocks(&m, &global, kVectorPotentialTables);
        }
        timed.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        state.PauseTiming();
        release(m);
        groups.reset();
        state.ResumeTiming();
    }
    state.counters["tetrahedra"] = 6.0 * state.range(0) * state.range(0) * state.range(0);
    verdicts.record(size_label(state), "merge_s", median(timed));
}

// n = 26: 105 456 tetrahedra; n = 40: 384 000. A second of untimed runs
// first: a single cold run of the larger box timed the first touch of the
// heap's new pages (the merge's numbering 0.23 s cold, 0.04-0.06 s warm).
BENCHMARK(BM_UngroupedEdgeSystem)
    ->Arg(26)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0);
BENCHMARK(BM_GroupMerge)
    ->Arg(26)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0);

} // namespace
