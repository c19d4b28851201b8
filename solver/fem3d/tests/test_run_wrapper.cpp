// The run wrapper: reading and keeping a problem, the save step of a run,
// the ".korres" names, the save -> restore round trip into a reloaded
// wrapper, the label checks of sweeps, and the small mesh services.
#include "box_mesh.h"
#include "cylinder_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "null_progress.h"
#include "yException3D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using SilentProgress = ombrelix_test::NullProgress;

template <class Body> yException3D thrown(Body body)
{
    try {
        body();
    } catch (const yException3D& e) {
        return e;
    }
    ADD_FAILURE() << "no yException3D";
    return yException3D(0, 0, "none");
}

// A one-cube box problem "Kor" of the given formulation and sweep in a
// temporary folder.
struct ProblemFolder {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();

    explicit ProblemFolder(const char* formulation = "primal")
    {
        voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 10.0);
        const json doc = {{"title", "plate"},
                          {"Unit", "mm"},
                          {"Domain", {{"num", 0}}},
                          {"ProblemType", "es"},
                          {"Problem Description",
                           {{"Formulation", formulation}, {"Solver", {{"type", "direct"}}}}}};
        std::ofstream(base + ".json") << doc.dump();
    }
};

// Adds swept parameters with the given sample counts to the system.
void add_sweep(Fem3d_Sys& sys, std::initializer_list<int> samples)
{
    int k = 0;
    for (int n : samples) {
        auto* p = new fem_Param;
        p->set_name(("p" + std::to_string(k++)).c_str());
        p->is_bound = true;
        p->set_num_samples(n);
        p->sampling("equal-spaced", nullptr, 0);
        sys.parameters.push_back(p);
    }
}

// The kept system's solution list: one solution per sweep combination,
// nodal value of point p in solution s = z(p) + 10 s + 1/3.
void fill_solutions(CFem3dRunWrapper& w)
{
    Fem3d_Sys& sys = *w.system;
    sys.solution_list = new fem3d_SolutionList;
    fem3d_SolutionList& list = *sys.solution_list;
    list.allocate_labels(sys.parameters);
    list.head = list.tail = new fem3d_Solution;
    list.head->set_id(0);
    list.head->solution_vector_allocation(w.mesh, sys.problem_type);
    fem3d_Solution* cursor = list.head;
    for (int s = 1; s < list.n_combinations; ++s)
        list.allocate_next_solution(cursor, w.mesh, sys.problem_type);
    int s = 0;
    for (fem3d_Solution* q = list.head; q; q = q->next, ++s)
        for (const fem3d_Point* p = w.mesh->points->head; p; p = p->next)
            q->nodal[p->id] = p->z + 10.0 * s + 1.0 / 3.0;
}

// Gives a wrapper the box problem as a run leaves it: a system initiated
// on the case path (an electrostatic primal problem) and the mesh.
void load(CFem3dRunWrapper& w, const std::string& base, std::initializer_list<int> sweep = {})
{
    delete w.system;
    delete w.mesh;
    testing::internal::CaptureStdout();
    w.system = new Fem3d_Sys(0);
    w.system->initiation_sys(base.c_str());
    w.system->problem_type = 0;
    testing::internal::GetCapturedStdout();
    std::string printed;
    w.mesh = voluna_test::read_prbmsh_file(base + ".prbmsh", &printed).release();
    add_sweep(*w.system, sweep);
}

int restore_quietly(CFem3dRunWrapper& w, const std::string& base, int index = -1)
{
    load(w, base);
    return w.restore_solution(0, index);
}

TEST(RunWrapper, IdentityAndNullArguments)
{
    CFem3dRunWrapper w;
    EXPECT_STREQ(w.getSolverType(), "zul.fem3d.solver");
    EXPECT_EQ(w.getDimension(), 3);
    SilentProgress progress;
    EXPECT_EQ(w.init("x", nullptr, nullptr, &progress, nullptr, -1), 1);
    EXPECT_EQ(w.progress, &progress);
    EXPECT_EQ(w.runFem3d(nullptr, "es", nullptr, nullptr, nullptr, -1), 1);
    EXPECT_EQ(w.runFem3d_user("x", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    w.progress = nullptr;
    // Nothing kept: nothing to save, and finalize says so instead of
    // touching a null system.
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.save_solutions(), 1053006);
    EXPECT_EQ(w.finalize("es"), 1053006);
    EXPECT_EQ(w.save_solutions_couple("mp-sc-hct"), 1053006);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No solution to save!\nNo solution to save!\nNo solution to save!\n");
}

// A problem the reader refuses (it names no material of its domains): the
// refusal passes on printed, the objects made so far stay kept and
// nothing is saved.
TEST(RunWrapper, ReaderRefusalPassesOnAndSavesNothing)
{
    ProblemFolder p;
    CFem3dRunWrapper w;
    testing::internal::CaptureStdout();
    const yException3D e =
        thrown([&] { w.runFem3d(p.base.c_str(), "es", nullptr, nullptr, nullptr, -1); });
    const std::string text = slurp(p.base + ".json");
    const yException3D u = thrown(
        [&] { w.runFem3d_user(p.base.c_str(), "es", nullptr, nullptr, nullptr, text.c_str()); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.type, u.type);
    EXPECT_EQ(e.code, u.code);
    EXPECT_NE(printed.find("CFem3dRunWrapper::runFem3d\n"), std::string::npos);
    EXPECT_NE(printed.find("CFem3dRunWrapper::runFem3d_user\n"), std::string::npos);
    EXPECT_NE(printed.find("Exception type " + std::to_string(e.type)), std::string::npos);
    EXPECT_EQ(printed.find("The solving process is done."), std::string::npos);
    ASSERT_NE(w.system, nullptr);
    EXPECT_STREQ(w.system->title, "plate");
    EXPECT_FALSE(std::ifstream(p.base + "0.korres").good());
    // A kept problem stays on a reload without a sub-problem.
    const Fem3d_Sys* kept = w.system;
    EXPECT_EQ(w.reload_problem(p.base.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, -1), 0);
    EXPECT_EQ(w.system, kept);
}

// The plate problem of an "es" run on the 2 x 2 x 2 box of 10 mm: a gap of
// relative permittivity 2 between 0 V at z = 0 and 1 V at z = 10 mm.
void write_plate_problem(const std::string& base, const std::string& code = "es")
{
    voluna_test::write_box_prbmsh(base + ".prbmsh", 2, 10.0);
    const json dirichlet = [] {
        json items = json::array();
        for (const auto& [side, value] : {std::pair{5, 0.0}, std::pair{6, 1.0}})
            items.push_back({{"Dirichlet",
                              {{"geo_type", "p"},
                               {"geo_id", side},
                               {"name", "plate"},
                               {"v_type", "scalar const"},
                               {"value", value}}}});
        return json{{"num", 2}, {"items", items}};
    }();
    const json doc = {
        {"title", "plate"},
        {"Unit", "mm"},
        {"ProblemType", code},
        {"Domain",
         {{"num", 1},
          {"items",
           {{{"id", 1},
             {"name", "gap"},
             {"materialID", 1},
             {"is_force", false},
             {"is_eddycurrent", false}}}}}},
        {"Material",
         {{"num", 1},
          {"items",
           {{{"name", "oil"},
             {"id", 1},
             {code == "sc"    ? "sigma"
              : code == "hcs" ? "k"
                              : "eps_r",
              2.0}}}}}},
        {code,
         {{"Problem Description", {{"Formulation", "primal"}, {"Solver", {{"type", "direct"}}}}},
          {"Boundary Condition", dirichlet}}}};
    std::ofstream(base + ".json") << doc.dump();
}

// The box's centre point (node 13) moved onto the point below it: the
// tetrahedra that hold both are flat, which stops the assembly.
void flatten_centre(const std::string& path)
{
    std::string text = slurp(path);
    const std::string centre =
        "    13  5.0000000000000000e+00  5.0000000000000000e+00  5.0000000000000000e+00";
    const std::size_t at = text.find(centre);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, centre.size(),
                 "    13  5.0000000000000000e+00  5.0000000000000000e+00  0.0000000000000000e+00");
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::array<int, 3>> edge_ends(const Fem3d_Mesh& mesh)
{
    std::vector<std::array<int, 3>> out;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        out.push_back({e->id, e->p[0]->id, e->p[1]->id});
    return out;
}

// Each facet's id, points and sides, then each element's facet ids.
std::vector<std::array<int, 6>> facet_ends(const Fem3d_Mesh& mesh)
{
    std::vector<std::array<int, 6>> out;
    const auto id = [](const auto* entity) { return entity ? entity->id : -1; };
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next)
        out.push_back({f->id, f->points[0]->id, f->points[1]->id, f->points[2]->id, id(f->elem[0]),
                       id(f->elem[1])});
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        out.push_back({el->id, id(el->facets[0]), id(el->facets[1]), id(el->facets[2]),
                       id(el->facets[3]), -2});
    return out;
}

// An "es" run reads its mesh without the edge list and with only the
// referenced and boundary facets, builds the edge list after its solve and
// the facet list when a query asks for it. A run that throws before its solve (the reader refuses
// the document after the mesh) or during it (a flat tetrahedron stops the assembly, also of an
// "elst" run, which reads its mesh the same way) keeps a problem whose mesh holds the lists an
// eager read gives, with the record's edge arrays: the host's later queries of the kept problem
// (the outline, the solution file of an earlier run read back) find what they read.
TEST(RunWrapper, FailedNodalRunKeepsAProblemWithItsEdgeList)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        int n;
        bool solved_before;
        const char* code = "es";
    };
    const Case cases[] = {
        {"before the solve: a domain without a material",
         [](const std::string& base) {
             voluna_test::write_box_prbmsh(base + ".prbmsh", 1, 10.0);
             const json doc = {{"title", "plate"},
                               {"Unit", "mm"},
                               {"ProblemType", "es"},
                               {"Domain", {{"num", 0}}},
                               {"Problem Description",
                                {{"Formulation", "primal"}, {"Solver", {{"type", "direct"}}}}}};
             std::ofstream(base + ".json") << doc.dump();
         },
         1, false},
        {"during the solve: a flat tetrahedron",
         [](const std::string& base) { flatten_centre(base + ".prbmsh"); }, 2, true},
        {"during an elastostatic solve: a flat tetrahedron",
         [](const std::string& base) {
             voluna_test::write_box_prbmsh(base + ".prbmsh", 2, 10.0);
             flatten_centre(base + ".prbmsh");
             const json clamp = {{"Dirichlet",
                                  {{"geo_type", "p"},
                                   {"geo_id", 5},
                                   {"name", "clamp"},
                                   {"v_type", "scalar const"},
                                   {"x", 0.0},
                                   {"y", 0.0},
                                   {"z", 0.0}}}};
             const json doc = {{"title", "block"},
                               {"Unit", "mm"},
                               {"ProblemType", "elst"},
                               {"Domain",
                                {{"num", 1},
                                 {"items",
                                  {{{"id", 1},
                                    {"name", "block"},
                                    {"materialID", 1},
                                    {"is_force", false},
                                    {"is_eddycurrent", false}}}}}},
                               {"Material",
                                {{"num", 1},
                                 {"items",
                                  {{{"name", "steel"},
                                    {"id", 1},
                                    {"YoungsModulus", 2.1e11},
                                    {"PoissonsRatio", 0.3},
                                    {"rho", 7800}}}}}},
                               {"elst",
                                {{"Problem Description",
                                  {{"Formulation", "primal"}, {"Solver", {{"type", "direct"}}}}},
                                 {"Boundary Condition", {{"num", 1}, {"items", {clamp}}}}}}};
             std::ofstream(base + ".json") << doc.dump();
         },
         2, false, "elst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        CFem3dRunWrapper w;
        std::vector<double> solved;
        if (c.solved_before) {
            write_plate_problem(base);
            testing::internal::CaptureStdout();
            const int status = w.runFem3d(base.c_str(), "es", nullptr, nullptr, nullptr, -1);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(status, 0);
            ASSERT_EQ(w.mesh->edge_list_builds, 1);
            ASSERT_TRUE(w.mesh->facet_list_partial); // no step asked for the facets
            for (const fem3d_Point* q = w.mesh->points->head; q; q = q->next)
                solved.push_back(w.mesh->points->solution[q->id]);
        }
        c.write(base);
        testing::internal::CaptureStdout();
        const yException3D e =
            thrown([&] { w.runFem3d(base.c_str(), c.code, nullptr, nullptr, nullptr, -1); });
        testing::internal::GetCapturedStdout();
        if (c.n == 2) {
            EXPECT_NE(e.message.find("is flat"), std::string::npos) << e.message;
        }
        ASSERT_NE(w.mesh, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(w.write_outline_vtk(nullptr, "outline", 0, -1));
        if (c.solved_before) {
            EXPECT_EQ(w.restore_solution(0, -1), 0);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_NE(w.mesh->edges, nullptr);
        EXPECT_EQ(w.mesh->edge_list_builds, 1);
        EXPECT_EQ(w.mesh->edges->count, voluna_test::box_counts(c.n).edges);
        std::string printed;
        const std::unique_ptr<Fem3d_Mesh> eager =
            voluna_test::read_prbmsh_file(base + ".prbmsh", &printed);
        EXPECT_EQ(edge_ends(*w.mesh), edge_ends(*eager));
        // The outline reads the kept facets; restoring a solution asks for
        // the whole list, as does a later step.
        EXPECT_EQ(w.mesh->facet_list_partial, !c.solved_before);
        w.mesh->require_facets();
        EXPECT_EQ(w.mesh->facet_list_builds, 1);
        EXPECT_EQ(facet_ends(*w.mesh), facet_ends(*eager));
        for (const fem3d_Element* el = w.mesh->elements->head; el; el = el->next)
            for (int k = 0; k < el->n_edges; ++k)
                ASSERT_NE(el->edges[k], nullptr) << el->id;
        if (std::string(c.code) == "elst") {
            // The displacement record's edge arrays at the edges' three components.
            const fem3d_Solution* record = w.system->solution_list->head;
            EXPECT_EQ(record->n_edges, w.mesh->edges->count);
            EXPECT_EQ(w.mesh->edges->solution, record->edge);
            EXPECT_EQ(w.mesh->edges->value0, record->nodal_edge);
            for (const fem3d_Edge* edge = w.mesh->edges->head; edge; edge = edge->next)
                ASSERT_EQ(edge->n_dof, 3) << edge->id;
        }
        if (!c.solved_before)
            continue;
        const fem3d_Solution* record = w.system->solution_list->head;
        ASSERT_NE(record->edge, nullptr);
        EXPECT_EQ(record->n_edges, w.mesh->edges->count);
        EXPECT_EQ(w.mesh->edges->solution, record->edge);
        std::size_t k = 0;
        for (const fem3d_Point* q = w.mesh->points->head; q; q = q->next, ++k)
            EXPECT_NEAR(w.mesh->points->solution[q->id], solved.at(k), 1e-8) << q->id;
    }
}

// The files a run of the plate problem ("es", "sc" or "hcs", 1 V or 1 K
// across 10 mm of a 10 mm cube, coefficient 2) and its requests write, by
// name, and the facet builds the requests asked for; with whole_facets the
// kept problem's facet list is built before the requests, as every request
// once did. With edges_on_request the wrapper leaves the edge list to the
// first request, as runnex asks.
struct AnsweredRequests {
    std::map<std::string, std::string> files;
    int facet_builds = 0;
    bool partial = false;
    bool edges_after_run = false;
    int edge_builds = 0;
};

AnsweredRequests answer_plate_requests(const std::string& code,
                                       const std::vector<std::string>& names, bool whole_facets,
                                       bool edges_on_request = false)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    write_plate_problem(base, code);
    json requests = json::object();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool global = names[i] == "energy" || names[i] == "Total_OhmLoss";
        const std::string type = global ? "GlobalQuantity" : "FieldQuantity";
        requests["postprocessing_" + std::to_string(i + 1)] = {{"type", type},
                                                               {type, {{"name", names[i]}}}};
    }
    std::ofstream((folder.path() / "postprocessing.json").string()) << requests.dump();
    AnsweredRequests answered;
    CFem3dRunWrapper w;
    w.edges_on_first_request = edges_on_request;
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.runFem3d(base.c_str(), code.c_str(), nullptr, nullptr, nullptr, -1), 0);
    EXPECT_TRUE(w.mesh->facet_list_partial);
    answered.edges_after_run = w.mesh->edges != nullptr;
    if (whole_facets)
        w.mesh->require_facets();
    double frequency = 0.0;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(w.PostProcessingEntry_Brief(base.c_str(), code.c_str(), static_cast<int>(i + 1),
                                              frequency, nullptr, nullptr, nullptr, nullptr, -1),
                  0)
            << names[i];
    testing::internal::GetCapturedStdout();
    answered.facet_builds = w.mesh->facet_list_builds;
    answered.partial = w.mesh->facet_list_partial;
    answered.edge_builds = w.mesh->edge_list_builds;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("table_", 0) != 0 && name.find("_POST") == std::string::npos &&
            entry.path().extension() != ".korres")
            continue;
        // A field file's title is the problem's path.
        std::string text = slurp(entry.path().string());
        for (std::size_t at = text.find(base); at != std::string::npos; at = text.find(base, at))
            text.replace(at, base.size(), "Kor");
        answered.files[name] = text;
    }
    return answered;
}

double table_value(const AnsweredRequests& a, const std::string& file)
{
    const auto at = a.files.find(file);
    if (at == a.files.end()) {
        ADD_FAILURE() << "no " << file;
        return 0.0;
    }
    return std::stod(at->second.substr(at->second.find_last_of('\n') + 1));
}

// The energy, the loss and the fields of a nodal solve read only the facets
// the nodal read kept (boundary and interface facets): the kept problem
// answers them without building the whole facet list, and writes the same
// files as with it, the energy 1/2 eps E^2 V and the loss sigma E^2 V of the
// uniform field 100 V/m in 10^-6 m^3 among them.
TEST(RunWrapper, NodalRequestsKeepThePartialFacetList)
{
    struct Case {
        std::string code;
        std::vector<std::string> names;
        double global;
    };
    constexpr double kEps0 = 8.854187817e-12;
    const Case cases[] = {
        {"es", {"energy", "E_Field", "D_Field", "Potential"}, 0.5 * kEps0 * 2.0 * 1e4 * 1e-6},
        {"sc", {"Total_OhmLoss", "J_Field", "Ohmic_Loss", "Mag_E"}, 2.0 * 1e4 * 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const AnsweredRequests lean = answer_plate_requests(c.code, c.names, false);
        const AnsweredRequests whole = answer_plate_requests(c.code, c.names, true);
        EXPECT_TRUE(lean.partial);
        EXPECT_EQ(lean.facet_builds, 0);
        EXPECT_EQ(whole.facet_builds, 1);
        // The result file, a table, a field file and an outline per field request.
        EXPECT_EQ(lean.files.size(), 2 + 2 * (c.names.size() - 1));
        for (const auto& [name, text] : whole.files) {
            const auto at = lean.files.find(name);
            EXPECT_TRUE(at != lean.files.end() && at->second == text) << name;
        }
        const double value = table_value(lean, "table_" + c.names[0] + "_POST1.txt");
        EXPECT_NEAR(value, c.global, 1e-6 * c.global);
    }
}

// A host that reads the kept problem only through the request entry: the
// electrostatic, steady-current and steady-heat runs leave the deferred
// edge list unbuilt, and the first request builds it once, with the marks
// the run would have given it; the result file and every answer are those
// of a run that built it.
TEST(RunWrapper, EdgesLeftToTheFirstRequestAnswerTheSame)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"es", {"energy", "E_Field", "Potential"}},
        {"sc", {"Total_OhmLoss", "J_Field", "Mag_E"}},
        {"hcs", {"Temp"}},
    };
    for (const auto& [code, names] : cases) {
        SCOPED_TRACE(code);
        const AnsweredRequests eager = answer_plate_requests(code, names, false);
        const AnsweredRequests lazy = answer_plate_requests(code, names, false, true);
        EXPECT_TRUE(eager.edges_after_run);
        EXPECT_FALSE(lazy.edges_after_run);
        EXPECT_EQ(eager.edge_builds, 1);
        EXPECT_EQ(lazy.edge_builds, 1);
        EXPECT_EQ(lazy.files.size(), eager.files.size());
        for (const auto& [name, text] : eager.files) {
            const auto at = lazy.files.find(name);
            EXPECT_TRUE(at != lazy.files.end() && at->second == text) << name;
        }
    }
}

TEST(RunWrapper, KorresNamesSwapTheMagneticFormulations)
{
    ProblemFolder p;
    CFem3dRunWrapper w;
    load(w, p.base);
    const struct {
        int type, formulation, index;
        const char* suffix;
    } cases[] = {
        {0, 0, -1, "0.korres"},  {0, 1, 0, "1_0.korres"}, {2, 0, -1, "1.korres"},
        {2, 0, 3, "1_3.korres"}, {4, 1, -1, "0.korres"},  {11, 2, -1, ".korres"},
    };
    char name[256];
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.formulation << " " << c.index);
        w.system->problem_type = c.type;
        w.system->formulation = c.formulation;
        testing::internal::CaptureStdout();
        w.get_korres_fname(name, c.index);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(name), p.base + c.suffix);
        EXPECT_EQ(w.system->formulation, c.formulation);
    }
}

TEST(RunWrapper, SavedListRestoresIntoAReloadedWrapper)
{
    ProblemFolder p;
    std::string saved;
    {
        CFem3dRunWrapper w;
        load(w, p.base);
        fill_solutions(w);
        testing::internal::CaptureStdout();
        EXPECT_EQ(w.finalize("es"), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("The solving process is done."),
                  std::string::npos);
        saved = slurp(p.base + "0.korres");
    }
    CFem3dRunWrapper r;
    EXPECT_EQ(restore_quietly(r, p.base), 0);
    const fem3d_Solution& s = *r.system->solution_list->head;
    ASSERT_EQ(s.n_nodes, 8);
    for (const fem3d_Point* q = r.mesh->points->head; q; q = q->next) {
        // The file keeps 9 significant digits: the value read is the
        // decimal the writer printed.
        char text[32];
        std::snprintf(text, sizeof text, "%15.8e", q->z + 1.0 / 3.0);
        EXPECT_EQ(s.nodal[q->id], std::strtod(text, nullptr)) << q->id;
    }
    // Saving the restored list again gives the same bytes.
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.save_solutions(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(p.base + "0.korres"), saved);
}

TEST(RunWrapper, MagnetostaticPrimalSavesAndRestoresTheFileWithDigitOne)
{
    ProblemFolder p;
    {
        CFem3dRunWrapper w;
        load(w, p.base);
        w.system->problem_type = 2;
        w.system->switched_formu(); // as the magnetostatic run does once
        fill_solutions(w);
        testing::internal::CaptureStdout();
        EXPECT_EQ(w.save_solutions(), 0);
        testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(std::ifstream(p.base + "1.korres").good());
    CFem3dRunWrapper r;
    load(r, p.base);
    r.system->problem_type = 2;
    EXPECT_EQ(r.system->formulation, 0);
    EXPECT_EQ(r.restore_solution(0, -1), 0);
    EXPECT_EQ(r.system->formulation, 0);
}

TEST(RunWrapper, TwoParameterSweepReadsBackEveryBlock)
{
    ProblemFolder p;
    {
        CFem3dRunWrapper w;
        load(w, p.base, {2, 3});
        fill_solutions(w);
        testing::internal::CaptureStdout();
        EXPECT_EQ(w.save_solutions(), 0);
        testing::internal::GetCapturedStdout();
    }
    CFem3dRunWrapper r;
    load(r, p.base, {2, 3});
    EXPECT_EQ(r.restore_solution(0, -1), 0);
    int s = 0;
    for (const fem3d_Solution* q = r.system->solution_list->head; q; q = q->next, ++s) {
        EXPECT_EQ(q->id, s);
        EXPECT_NEAR(q->nodal[7], 10.0 + 10.0 * s + 1.0 / 3.0, 1e-7); // point 7 at z = 10
    }
    EXPECT_EQ(s, 6);
}

TEST(RunWrapper, RestoreRefusesMissingFilesAndForeignLabels)
{
    ProblemFolder p;
    {
        CFem3dRunWrapper w;
        load(w, p.base, {3});
        fill_solutions(w);
        testing::internal::CaptureStdout();
        w.save_solutions();
        testing::internal::GetCapturedStdout();
    }
    const struct {
        const char* what;
        std::initializer_list<int> sweep;
        int index;
        int code;
    } cases[] = {
        {"no file for index 2", {3}, 2, 1053007},
        {"labels of another sweep", {2, 3}, -1, 1053006},
        {"more blocks than solutions", {}, -1, 1053006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFem3dRunWrapper r;
        load(r, p.base, c.sweep);
        testing::internal::CaptureStdout();
        const yException3D e = thrown([&] { r.restore_solution(0, c.index); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 31);
        EXPECT_EQ(e.code, c.code);
    }
}

TEST(RunWrapper, ProblemTypeTable)
{
    const struct {
        const char* code;
        int type;
    } cases[] = {{"es", 0},    {"sc", 1},    {"ms", 2},    {"qms", 3},   {"qmst", 4},
                 {"qe", 5},    {"qes", 5},   {"fcc", 9},   {"mvmd", 10}, {"hcs", 11},
                 {"hct", 12},  {"elst", 15}, {"fvbr", 16}, {"pzes", 22}, {"pzed", 23},
                 {"pzef", 24}, {"ma", 19},   {"spm", 20},  {"eldt", 17}, {"wv", 7}};
    CFem3dRunWrapper w;
    for (const auto& c : cases)
        EXPECT_EQ(w.get_problem_type(c.code), c.type) << c.code;
    testing::internal::CaptureStdout();
    const yException3D e = thrown([&] { w.get_problem_type("bem-es"); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\tError:Problem type bem-es not supported !\n");
    EXPECT_EQ(e.type, 11);
    EXPECT_EQ(e.code, 5);
}

TEST(RunWrapper, DomainFilterAndMovingVertices)
{
    ProblemFolder p;
    CFem3dRunWrapper w;
    load(w, p.base);
    int other = 7, own = w.mesh->elements->head->domain_id;
    w.domainFilter(&other, 1);
    EXPECT_EQ(w.mesh->num_elements_show, 0);
    w.domainFilter(&own, 1);
    EXPECT_EQ(w.mesh->num_elements_show, 6);
    EXPECT_EQ(w.mesh->num_points_show, 8);
    w.mark_motion_vertex(&own, 1);
    for (const fem3d_Point* q = w.mesh->points->head; q; q = q->next)
        EXPECT_EQ(q->in_moving_part, 1);
    w.mark_motion_vertex(&other, 1);
    for (const fem3d_Point* q = w.mesh->points->head; q; q = q->next)
        EXPECT_EQ(q->in_moving_part, 0);
}

} // namespace

// A slip sweep saved by its run reads back into a reloaded wrapper one
// record a position (the file's labels are all 0: the motion steps its own
// positions), each with the run's values, and the post-processing of the
// reloaded problem puts the mesh at each position: the torques by virtual
// work on the turned mesh are the run's.
TEST(RunWrapper, SlipSweepRestoresEveryPositionIntoAReloadedWrapper)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(j * std::numbers::pi / 6.0);
    voluna_test::write_cylinder_prbmsh(
        base + ".prbmsh", {0.0, 0.25, 0.5, 0.75, 1.0}, phi, {0.0, 0.5, 1.0},
        [](int i, int j, int) {
            return i == 1 ? 4 : i < 1 ? 2 : i == 3 && 4 * j < 12 ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, [](int i) { return i == 2 ? 20 : 0; });
    std::ofstream(base + ".json") << R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "sleeve", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 2, "mov_domains": [2, 4],
    "type": "rotation", "steps_motion": 2, "slip_boundary": true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [8e5, 0, 0], "v_type": "vector const",
      "geo_type": "d", "geo_id": 2}}]}}})";
    std::ofstream((folder.path() / "postprocessing.json").string())
        << R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})";
    const auto torques = [](const std::string& printed) {
        std::vector<double> t;
        for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
             at = printed.find(" torque = ", at + 1))
            t.push_back(std::stod(printed.substr(at + 10)));
        return t;
    };
    std::vector<std::vector<double>> solved;
    testing::internal::CaptureStdout();
    {
        CFem3dRunWrapper w;
        const int status = w.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
        for (const fem3d_Solution* q = w.system->solution_list->head; status == 0 && q; q = q->next)
            solved.emplace_back(q->edge, q->edge + q->n_edges);
    }
    const std::vector<double> run = torques(testing::internal::GetCapturedStdout());
    ASSERT_EQ(solved.size(), 3u);
    ASSERT_EQ(run.size(), 3u);
    EXPECT_GT(std::fabs(run[1] - run[0]), 1e-3 * std::fabs(run[0]));

    CFem3dRunWrapper r;
    double frequency = 0.0;
    testing::internal::CaptureStdout();
    int status = -1;
    std::string failure;
    try {
        status = r.PostProcessingEntry_Brief(base.c_str(), "ms", 1, frequency, nullptr, nullptr,
                                             nullptr, nullptr, -1);
    } catch (const yException3D& e) {
        failure = e.message;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<double> again = torques(printed);
    ASSERT_EQ(status, 0) << failure << "\n"
                         << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
    std::size_t k = 0;
    for (const fem3d_Solution* q = r.system->solution_list->head; q; q = q->next, ++k) {
        ASSERT_LT(k, solved.size());
        ASSERT_EQ(static_cast<std::size_t>(q->n_edges), solved[k].size());
        double largest = 0.0, gap = 0.0;
        for (int e = 0; e < q->n_edges; ++e) {
            largest = std::max(largest, std::fabs(solved[k][e]));
            gap = std::max(gap, std::fabs(q->edge[e] - solved[k][e]));
        }
        EXPECT_LT(gap, 1e-6 * largest) << "position " << k;
    }
    EXPECT_EQ(k, solved.size());
    ASSERT_EQ(again.size(), run.size());
    for (std::size_t j = 0; j < run.size(); ++j)
        EXPECT_NEAR(again[j], run[j], 1e-5 * std::fabs(run[j])) << "position " << j;
}
