// A magnetostatic run ("ms") reads its mesh with only the edges on the outer
// boundary, between two domains or with a file reference, solves so and
// builds the rest once after the solve: the same printed lines, values,
// energies and field file as an eager read, and the edges, their states,
// the triangles' slots and the points' edge arrays an eager read holds. A
// road that needs interior edges (matching sides) builds them before it
// starts.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_SolverOutput.h"

#include "detail/run_dispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace deferred_edges {

// The printed lines without MUMPS's timings.
std::string untimed(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("time") == std::string::npos && line.find("Time") == std::string::npos)
            out += line + "\n";
    return out;
}

// The problem read with the edge list deferred or whole.
struct EdgeRun : ms_files::ReadProblem {
    EdgeRun(const ms_files::Mesh& mesh_file, const std::string& json, bool defer)
        : ReadProblem(mesh_file, json, [defer](Fem2d_Sys& s) { s.defer_edge_list = defer; })
    {
    }

    // The entry (or, with a code, the dispatch of the free entry) with its
    // printed lines.
    void solve(const char* code = nullptr)
    {
        // MUMPS prints its statistics through Fortran's own buffer, which
        // reaches the captured stream at flush points that depend on what
        // the process printed before: the runs compare their lines without.
        struct QuietSolvers {
            const bool was = fem_solver_diagnostics();
            QuietSolvers() { fem_set_solver_diagnostics(false); }
            ~QuietSolvers() { fem_set_solver_diagnostics(was); }
        } quiet;
        testing::internal::CaptureStdout();
        try {
            if (code) {
                status =
                    planix_detail::dispatch_problem(planix_detail::RunEntry::free_function, code,
                                                    sys.get(), mesh.get(), nullptr, nullptr, 0);
            } else {
                fem2d_MagnetoStatic m;
                status = m.fem2d_magnetostatic(sys.get(), mesh.get());
            }
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }

    int status = -1;
    std::string output;
};

int id_of(const fem2d_Triangle* t)
{
    return t ? t->id : -1;
}

// Every edge field an eager read and the run give, by chain position.
void expect_same_edges(const Fem2d_Mesh& eager, const Fem2d_Mesh& deferred)
{
    ASSERT_EQ(deferred.edges->count, eager.edges->count);
    const fem2d_Edge* d = deferred.edges->head;
    for (const fem2d_Edge* e = eager.edges->head; e; e = e->next, d = d->next) {
        ASSERT_NE(d, nullptr) << "chain ends before edge " << e->id;
        SCOPED_TRACE("edge " + std::to_string(e->id));
        EXPECT_EQ(d->id, e->id);
        EXPECT_EQ(d->p1->id, e->p1->id);
        EXPECT_EQ(d->p2->id, e->p2->id);
        EXPECT_EQ(id_of(d->triangle1), id_of(e->triangle1));
        EXPECT_EQ(id_of(d->triangle2), id_of(e->triangle2));
        EXPECT_EQ(d->reference, e->reference);
        EXPECT_EQ(d->label, e->label);
        EXPECT_EQ(d->conductor_mark, e->conductor_mark);
        EXPECT_EQ(d->n_link, e->n_link);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(d->dof_numbers[k], e->dof_numbers[k]) << k;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(d->mech_dof_numbers[k], e->mech_dof_numbers[k]) << k;
            EXPECT_EQ(d->aux_ints[k], e->aux_ints[k]) << k;
        }
        EXPECT_EQ(d->aux_index, e->aux_index);
        EXPECT_EQ(d->aux_value, e->aux_value);
        EXPECT_EQ(d->match_mark, e->match_mark);
        EXPECT_EQ(d->ndof_, e->ndof_);
        EXPECT_EQ(d->line != nullptr, e->line != nullptr);
        EXPECT_EQ(d->link != nullptr, e->link != nullptr);
    }
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(deferred.edges->tail->id, eager.edges->tail->id);
    const fem2d_Triangle* s = deferred.triangles->head;
    for (const fem2d_Triangle* t = eager.triangles->head; t; t = t->next, s = s->next)
        for (int k = 0; k < 3; ++k) {
            ASSERT_NE(s->edges[k], nullptr) << "triangle " << t->id << " slot " << k;
            EXPECT_EQ(s->edges[k]->id, t->edges[k]->id) << "triangle " << t->id << " slot " << k;
        }
    const fem2d_Point* q = deferred.points->head;
    for (const fem2d_Point* p = eager.points->head; p; p = p->next, q = q->next) {
        ASSERT_EQ(q->neighbor_edge_count, p->neighbor_edge_count) << "point " << p->id;
        for (int k = 0; k < p->neighbor_edge_count; ++k)
            EXPECT_EQ(q->neighbor_edges[k]->id, p->neighbor_edges[k]->id)
                << "point " << p->id << " entry " << k;
    }
}

// Which of the eager read's edges a deferred read keeps: on the outer
// boundary, between two domains or with a nonzero file reference.
void expect_kept_edges(const Fem2d_Mesh& eager, const Fem2d_Mesh& deferred)
{
    EXPECT_TRUE(deferred.edge_list_partial);
    EXPECT_FALSE(eager.edge_list_partial);
    ASSERT_EQ(deferred.edges->count, eager.edges->count);
    std::map<int, const fem2d_Edge*> kept;
    int previous = -1;
    for (const fem2d_Edge* e = deferred.edges->head; e; e = e->next) {
        EXPECT_GT(e->id, previous) << "kept edges in id order";
        previous = e->id;
        kept[e->id] = e;
    }
    int interior = 0;
    for (const fem2d_Edge* e = eager.edges->head; e; e = e->next) {
        const bool keep = !e->triangle2 ||
                          e->triangle1->domain_index != e->triangle2->domain_index ||
                          e->reference != 0;
        interior += keep ? 0 : 1;
        const auto found = kept.find(e->id);
        ASSERT_EQ(found != kept.end(), keep) << "edge " << e->id;
        if (!keep)
            continue;
        EXPECT_EQ(found->second->p1->id, e->p1->id);
        EXPECT_EQ(found->second->p2->id, e->p2->id);
        EXPECT_EQ(id_of(found->second->triangle2), id_of(e->triangle2));
        EXPECT_EQ(found->second->reference, e->reference);
    }
    EXPECT_GT(interior, static_cast<int>(kept.size()))
        << "the case has interior edges to leave out";
    const fem2d_Triangle* s = deferred.triangles->head;
    for (const fem2d_Triangle* t = eager.triangles->head; t; t = t->next, s = s->next)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s->edges[k] ? s->edges[k]->id : -1,
                      kept.count(t->edges[k]->id) ? t->edges[k]->id : -1)
                << "triangle " << t->id << " slot " << k;
}

void expect_same_results(EdgeRun& eager, EdgeRun& deferred)
{
    EXPECT_EQ(deferred.status, eager.status);
    EXPECT_EQ(untimed(deferred.output), untimed(eager.output));
    const int n = eager.mesh->points->count;
    const double* a = eager.sys->solution_list->first->nodal_values;
    const double* b = deferred.sys->solution_list->first->nodal_values;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(b[i], a[i]) << "point " << i;
    const fem2d_Domain* d = deferred.mesh->domains->head;
    for (const fem2d_Domain* e = eager.mesh->domains->head; e; e = e->next, d = d->next)
        EXPECT_EQ(d->energy, e->energy);
    EXPECT_EQ(deferred.korres_text(), eager.korres_text());
}

// A coax of copper in air under the outer rim's A = 0, and the same coax
// with its insulation (domain 2) on a B-H curve whose knee the field
// reaches, solved by Newton passes.
struct Case {
    const char* name;
    ms_files::Mesh mesh;
    std::string json;
};

std::string saturating_coax_json(double J)
{
    std::string text = ms_files::coax_json(J);
    const std::string air = ms_files::core_material_json({});
    text.replace(
        text.find(air), air.size(),
        ms_files::core_material_json({{0, 0}, {100, 0.5}, {200, 0.9}, {400, 1.2}, {1000, 1.4}}));
    return text;
}

// The coax with its conductor a magnet and a force domain in place of the
// current density, in millimetres on a sector model.
std::string magnet_coax_json(double J)
{
    std::string text = ms_files::coax_json(J);
    const std::string plain = R"("name": "conductor", "materialID": 1, "is_force": false)";
    text.replace(text.find(plain), plain.size(),
                 R"("name": "conductor", "materialID": 1, "is_force": true)");
    const std::string unit = R"("Unit": "m",)";
    text.replace(text.find(unit), unit.size(), R"("Unit": "mm", "nr_sym": 3, "thickness": 2.0,)");
    const std::size_t from = text.find(R"({"CurrentDensity")");
    const std::size_t to = text.find("}}", from) + 2;
    text.replace(
        from, to - from,
        R"({"PermanentMagnet": {"name": "magnet", "value": [5e5, 8e5], "v_type": "vector const", "geo_type": "d", "geo_id": 1}})");
    return text;
}

std::vector<Case> cases()
{
    constexpr double kJ = 1e3; // A/m^2: about 280 A/m at the conductor's rim
    return {{"linear coax", ms_files::coax(3, 9, 0.25), ms_files::coax_json(kJ)},
            {"magnet", ms_files::coax(3, 9, 0.25), magnet_coax_json(kJ)},
            // Domains alternating along the rows: the set-up chains the
            // triangles by domain, out of the reader's order.
            {"interleaved domains",
             ms_files::rectangle(8, 6, 1.0, 1.0, [](double x, double) { return x < 0.5 ? 1 : 2; }),
             ms_files::coax_json(kJ)},
            {"saturating insulation", ms_files::coax(3, 9, 0.25), saturating_coax_json(kJ)}};
}

} // namespace deferred_edges

using deferred_edges::EdgeRun;

TEST(DeferredEdges, MagnetostaticRunKeepsBoundaryInterfaceAndReferencedEdgesThenBuildsTheRestOnce)
{
    for (const deferred_edges::Case& c : deferred_edges::cases()) {
        SCOPED_TRACE(c.name);
        EdgeRun eager(c.mesh, c.json, false);
        EdgeRun deferred(c.mesh, c.json, true);
        EXPECT_FALSE(deferred.sys->defer_edge_list) << "the read clears the request";
        deferred_edges::expect_kept_edges(*eager.mesh, *deferred.mesh);
        eager.solve();
        deferred.solve();
        EXPECT_FALSE(deferred.mesh->edge_list_partial);
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1);
        EXPECT_EQ(eager.mesh->edge_list_builds, 0);
        deferred_edges::expect_same_edges(*eager.mesh, *deferred.mesh);
        deferred_edges::expect_same_results(eager, deferred);
        deferred.mesh->require_edges();
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1) << "a later request builds nothing";
    }
}

TEST(DeferredEdges, RoadsThatUseInteriorEdgesBuildThemBeforeTheyStart)
{
    // Through the free entry's dispatch of "ms": the plain coax keeps its
    // partial list into the solve, the paired halves (matching sides) and
    // the other codes and roads get the whole list first; all end as an
    // eager read.
    std::vector<deferred_edges::Case> runs = deferred_edges::cases();
    runs.push_back({"matching sides", ms_files::paired_halves(8, 4),
                    ms_files::half_model_json(1e-3, 2e-3, 1)});
    for (const deferred_edges::Case& c : runs) {
        SCOPED_TRACE(c.name);
        EdgeRun probe(c.mesh, c.json, true);
        const bool matching = std::string(c.name) == "matching sides";
        EXPECT_EQ(planix_detail::runs_on_kept_edges("ms", *probe.sys, nullptr), !matching);
        EXPECT_FALSE(planix_detail::runs_on_kept_edges("qms", *probe.sys, nullptr));
        fem2d_MotionList motions;
        probe.sys->motion_list = &motions;
        EXPECT_FALSE(planix_detail::runs_on_kept_edges("ms", *probe.sys, nullptr));
        probe.sys->motion_list = nullptr;
        probe.sys->formulation = 1;
        EXPECT_FALSE(planix_detail::runs_on_kept_edges("ms", *probe.sys, nullptr));
        probe.sys->formulation = 0;

        EdgeRun eager(c.mesh, c.json, false);
        EdgeRun deferred(c.mesh, c.json, true);
        eager.solve("ms");
        deferred.solve("ms");
        EXPECT_EQ(deferred.status, planix_detail::kStatusRan);
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1);
        deferred_edges::expect_same_edges(*eager.mesh, *deferred.mesh);
        deferred_edges::expect_same_results(eager, deferred);
    }
}

namespace deferred_edges {

// The field file of the run after its version and title lines (the
// title is the case's path).
std::string field_file_body(const EdgeRun& run)
{
    std::ifstream in(run.base + ".vtk");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

} // namespace deferred_edges

TEST(DeferredEdges, SolveLeftPartialForAHostWritesTheSameFilesAndBuildsTheRestOnRequest)
{
    // A host that completes the list before its own requests: the energy,
    // the field file and the records read no interior edge, so the plain
    // solves build none; a force domain's virtual work builds them first.
    for (const deferred_edges::Case& c : deferred_edges::cases()) {
        SCOPED_TRACE(c.name);
        const bool force = std::string(c.name) == "magnet";
        EdgeRun eager(c.mesh, c.json, false);
        EdgeRun deferred(c.mesh, c.json, true);
        deferred.sys->complete_edges_after_solve = false;
        eager.solve();
        deferred.solve();
        EXPECT_EQ(deferred.mesh->edge_list_partial, !force);
        EXPECT_EQ(deferred.mesh->edge_list_builds, force ? 1 : 0);
        deferred_edges::expect_same_results(eager, deferred);
        const std::string field = deferred_edges::field_file_body(eager);
        EXPECT_NE(field.find("CELL_DATA"), std::string::npos) << "the run wrote its field file";
        EXPECT_TRUE(deferred_edges::field_file_body(deferred) == field) << "the field file";
        deferred.mesh->require_edges();
        EXPECT_EQ(deferred.mesh->edge_list_builds, 1);
        deferred_edges::expect_same_edges(*eager.mesh, *deferred.mesh);
    }
}
