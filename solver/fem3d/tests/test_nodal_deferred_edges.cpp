// The steady-current, steady and transient heat and elastostatic runs read
// their all-tetrahedron mesh without the edge list and with only the facets
// that carry a reference, lie on the boundary or between domains, solve so,
// build the edge list once after the solve and the facet list once when a
// later step asks for it: the same printed lines, values and field file as
// an eager read, and the edges, references, marks, facets and facet edges
// an eager read holds after the solve.
#include "box_mesh.h"
#include "facet_records.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_HeatConduction.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A 100 mm bar of 6 x 2 x 2 bricks. Heat: a volume source, 400 K on x = 0,
// convection into 300 K on x = 100 mm; the transient code takes four steps
// of 50 s from 300 K. Steady current: 0 V on x = 0 and 1 V on x = 100 mm.
// Elastostatics: a steel bar clamped on x = 0, a traction on x = 100 mm.
// Two domains: steady heat in a 100 mm box of 4 x 4 x 4 cubes, its lower
// half (z below 50 mm) of k = 20 W/(m K) with the source, its upper half of
// k = 200 W/(m K), the interface without a reference.
std::string problem_document(const std::string& code, bool two_domains)
{
    if (two_domains)
        return R"({"title": "box", "Unit": "mm", "ProblemType": "hcs",
  "Domain": {"num": 2, "items": [{"id": 1, "name": "low", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                                 {"id": 2, "name": "high", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000},
                                   {"name": "n", "id": 2, "k": 200, "rho": 1000, "Cp": 1000}]},
  "hcs": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "hot", "v_type": "scalar const", "value": 400}},
      {"Mixed": {"geo_type": "p", "geo_id": 2, "name": "cooled", "v_type": "scalar const", "Mix:Neumann": 50, "Mix:Dirichlet": 300}}]},
    "Source": {"num": 1, "items": [{"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]}}})";
    if (code == "elst")
        return R"({"title": "bar", "Unit": "mm", "ProblemType": "elst",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2.1e11, "PoissonsRatio": 0.3, "rho": 7800}]},
  "elst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "clamp", "v_type": "scalar const", "x": 0.0, "y": 0.0, "z": 0.0}}]},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "load", "value": [1e6, 0, -2e6], "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]}}})";
    if (code == "sc")
        return R"({"title": "bar", "Unit": "mm", "ProblemType": "sc",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "m", "id": 1, "sigma": 5.8e7}]},
  "sc": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "ground", "v_type": "scalar const", "value": 0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "drive", "v_type": "scalar const", "value": 1}}]}}})";
    const bool transient = code == "hct";
    return R"({"title": "bar", "Unit": "mm", "ProblemType": ")" + code + R"(",)" +
           (transient ? R"("TimeDependent": true,)" : "") + R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "m", "id": 1, "k": 20, "rho": 1000, "Cp": 1000}]},
  ")" + code +
           R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})" +
           (transient ? R"(, "time": {"apply": true, "dt": 50, "steps": 4, "initial value": 300})"
                      : "") +
           R"(}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "hot", "v_type": "scalar const", "value": 400}},
      {"Mixed": {"geo_type": "p", "geo_id": 2, "name": "cooled", "v_type": "scalar const", "Mix:Neumann": 50, "Mix:Dirichlet": 300}}]},
    "Source": {"num": 1, "items": [{"Heat_Source": {"name": "q", "value": 1e5, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]}}})";
}

// The problem read (its edge list left out when defer) and solved by code.
struct NodalRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    std::string read_output;
    std::string printed;
    int status = -1;
    bool edges_after_read = false;
    bool partial_after_read = false;
    int facets_after_read = 0;     // in the list's chain
    int interfaces_after_read = 0; // of them between two domains

    NodalRun(const std::string& code, bool defer, bool two_domains = false)
    {
        if (two_domains)
            voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 4, 100.0,
                                                  [](int, int, int k) { return k < 2 ? 1 : 2; });
        else
            voluna_test::write_bar_prbmsh(base + ".prbmsh", 6, 2, 2, 100.0, 20.0, 20.0);
        std::ofstream(base + ".json") << problem_document(code, two_domains);
        sys.defer_edge_list = defer;
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        read_output = testing::internal::GetCapturedStdout();
        edges_after_read = mesh.edges != nullptr;
        partial_after_read = mesh.facet_list_partial;
        for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next) {
            ++facets_after_read;
            interfaces_after_read += f->elem[1] && f->elem[0]->domain_id != f->elem[1]->domain_id;
        }
        testing::internal::CaptureStdout();
        if (code == "elst") {
            fem3d_ElasticStationary elastostatics;
            status = elastostatics.fem3d_elastic_stationary(&sys, &mesh);
        } else if (code == "sc") {
            fem3d_DirectCurrent steady_current;
            status = steady_current.fem3d_direct_current(&sys, &mesh);
        } else if (code == "hcs") {
            fem3d_HeatConductionSteady heat;
            status = heat.fem3d_heatsteady(&sys, &mesh);
        } else {
            fem3d_HeatConductionTransient heat;
            status = heat.fem3d_transient_heat(&sys, &mesh);
        }
        printed = testing::internal::GetCapturedStdout();
    }
};

// The run's own lines, without the direct solver's statistics, the lines
// that name the run's folder and the times.
std::string own_lines(const std::string& text, const std::string& folder)
{
    std::string out, line;
    std::istringstream in(text);
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("Initializing MUMPS instance") != std::string::npos)
            inside = true;
        if (!inside && line.find(folder) == std::string::npos && line.find("Total duration") != 0)
            out += (line.find(" time step ") == 0 ? line.substr(0, line.find(':')) : line) + "\n";
        if (line.find("fem_MSolver::Mumpsolver1367") != std::string::npos)
            inside = false;
    }
    return out;
}

// Each edge (id, ends, references, components and marks) and each facet's
// edge ids.
std::vector<std::vector<int>> edge_records(const Fem3d_Mesh& mesh)
{
    std::vector<std::vector<int>> out;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        out.push_back({e->id, e->p[0]->id, e->p[1]->id, e->ref, e->file_ref, e->dof2_no, e->n_dof,
                       e->dof_nos[0], e->dof_nos[1], e->dof_nos[2], e->mortar_dof_no[0],
                       e->mortar_dof_no[1]});
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next)
        out.push_back({f->edges[0]->id, f->edges[1]->id, f->edges[2]->id});
    return out;
}

} // namespace

TEST(NodalDeferredEdges, RunsReadWithoutTheEdgeListGiveTheEagerResults)
{
    const struct {
        const char* code;
        bool two_domains;
    } cases[] = {{"sc", false}, {"hcs", false}, {"hct", false}, {"elst", false}, {"hcs", true}};
    for (const auto& c : cases) {
        const char* code = c.code;
        SCOPED_TRACE(testing::Message() << code << (c.two_domains ? " in two domains" : ""));
        NodalRun eager(code, false, c.two_domains);
        NodalRun deferred(code, true, c.two_domains);
        ASSERT_EQ(eager.status, 0) << eager.printed;
        ASSERT_EQ(deferred.status, 0) << deferred.printed;
        EXPECT_TRUE(eager.edges_after_read);
        EXPECT_FALSE(deferred.edges_after_read);
        EXPECT_EQ(own_lines(deferred.read_output, deferred.folder.path().string()),
                  own_lines(eager.read_output, eager.folder.path().string()));
        EXPECT_EQ(own_lines(deferred.printed, deferred.folder.path().string()),
                  own_lines(eager.printed, eager.folder.path().string()));
        ASSERT_NE(deferred.mesh.edges, nullptr);
        EXPECT_EQ(deferred.mesh.edge_list_builds, 1);
        EXPECT_EQ(eager.mesh.edge_list_builds, 0);
        // The read kept the boundary facets (those of the two conditions
        // among them) and the interface, the solve no more; a later step
        // that asks for the list gets it once, as the eager read holds it.
        EXPECT_FALSE(eager.partial_after_read);
        EXPECT_TRUE(deferred.partial_after_read);
        EXPECT_EQ(eager.facets_after_read, eager.mesh.facets->count);
        EXPECT_LT(deferred.facets_after_read, eager.mesh.facets->count / 2);
        EXPECT_GT(deferred.facets_after_read, 0);
        EXPECT_EQ(deferred.interfaces_after_read,
                  c.two_domains ? 32 : 0); // 16 squares at z = 50 mm
        EXPECT_EQ(eager.interfaces_after_read, deferred.interfaces_after_read);
        EXPECT_TRUE(deferred.mesh.facet_list_partial);
        EXPECT_EQ(deferred.mesh.facet_list_builds, 0);
        EXPECT_EQ(deferred.mesh.require_facets(), deferred.mesh.facets);
        EXPECT_EQ(deferred.mesh.require_facets(), deferred.mesh.facets);
        EXPECT_FALSE(deferred.mesh.facet_list_partial);
        EXPECT_EQ(deferred.mesh.facet_list_builds, 1);
        EXPECT_EQ(eager.mesh.facet_list_builds, 0);
        EXPECT_EQ(edge_records(deferred.mesh), edge_records(eager.mesh));
        EXPECT_EQ(voluna_test::facet_records(deferred.mesh),
                  voluna_test::facet_records(eager.mesh));
        // Every record's temperatures (the transient's steps too), exactly.
        // The displacements at the class-wide point stride, one value a point otherwise.
        const int components = std::string(code) == "elst" ? fem3d_Point::get_max_num_dof() : 1;
        const fem3d_Solution* a = eager.sys.solution_list->head;
        const fem3d_Solution* b = deferred.sys.solution_list->head;
        int records = 0;
        for (; a && b; a = a->next, b = b->next, ++records) {
            EXPECT_EQ(b->n_nodes, a->n_nodes);
            EXPECT_EQ(b->n_edges, a->n_edges);
            for (const fem3d_Point* p = eager.mesh.points->head; p; p = p->next)
                for (int k = 0; k < components; ++k)
                    EXPECT_EQ(b->nodal[components * p->id + k], a->nodal[components * p->id + k])
                        << records << " " << p->id << " " << k;
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(records, std::string(code) == "hct" ? 5 : 1); // the initial field and four steps
        // The field is not trivial: the last record's points hold many values.
        std::set<double> values;
        for (const fem3d_Point* p = eager.mesh.points->head; p; p = p->next)
            values.insert(eager.sys.solution_list->tail->nodal[components * p->id]);
        EXPECT_GT(values.size(), 20u);
        const fem3d_Solution* first = deferred.sys.solution_list->head;
        ASSERT_NE(first->edge, nullptr);
        EXPECT_EQ(deferred.mesh.edges->solution, first->edge);
        if (std::string(code) == "sc") {
            // The losses the energy integration prints after the solve (in
            // the lines compared above) are those of the field.
            EXPECT_NE(deferred.printed.find("losses = "), std::string::npos) << deferred.printed;
            continue;
        }
        // The field file, its title (the case path) aside.
        const auto field_file = [](const NodalRun& run) {
            std::string text = slurp(run.base + ".vtk");
            const std::size_t at = text.find(run.base);
            return at == std::string::npos ? text : text.replace(at, run.base.size(), "Kor");
        };
        const std::string vtk = field_file(eager);
        EXPECT_NE(vtk.find("POINT_DATA"), std::string::npos);
        EXPECT_EQ(field_file(deferred), vtk);
    }
}
