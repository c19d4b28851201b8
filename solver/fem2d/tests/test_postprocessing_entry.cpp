// The post-processing entry on a wrapper that holds its problem: the log
// lines of a loaded problem, the request's status as the entry's result,
// and the coupled order (the first physics that answers ends the request,
// progress split evenly between the systems asked).
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "ILogger.h"
#include "ISolverContext.h"
#include "fem2d_Coupling.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "null_progress.h"
#include "support/post_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using result_fixtures::TempDir;
using result_fixtures::write_text;

namespace {

struct Lines : KOR::ILogger {
    std::vector<std::string> lines;
    void log(const char* line) override { lines.emplace_back(line); }
    int count(const std::string& line) const
    {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

struct Context : ISolverContext {};

struct Positions : ombrelix_test::NullProgress {
    std::vector<int> positions;
    void setPosition(int p) override { positions.push_back(p); }
};

// One solution of the mesh's size with nodal values x + y.
void add_solution(Fem2d_Sys& sys, Fem2d_Mesh& mesh)
{
    sys.solution_list = new fem2d_SolutionList();
    auto* s = new fem2d_Solution();
    s->solution_vector_allocation(&mesh, sys.problem_type, nullptr);
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        s->nodal_values[p->id] = p->x + p->y;
    sys.solution_list->first = sys.solution_list->last = s;
}

// A held problem: electrostatic capacitor stand-in in a temporary folder.
struct Held {
    std::unique_ptr<post_fixtures::Problem> pr =
        post_fixtures::rectangle_problem(4, 2, 2.0, 0.5, 0);
    TempDir dir;
    CFem2dRunWrapper w;
    Lines log;

    Held()
    {
        for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next)
            t->set_area();
        std::snprintf(pr->sys.project_folder, sizeof pr->sys.project_folder, "%s",
                      dir.folder().c_str());
        std::snprintf(pr->sys.case_name_text, sizeof pr->sys.case_name_text, "%s",
                      dir.file("Kor").c_str());
        add_solution(pr->sys, *pr->mesh);
        pr->sys.logger = &log;
        w.system = &pr->sys;
        w.mesh = pr->mesh.get();
    }
    ~Held()
    {
        w.system = nullptr;
        w.mesh = nullptr;
        w.coupling = nullptr;
    }
    void request(const std::string& entry)
    {
        write_text(dir.file("postprocessing.json"), "{" + entry + "}");
    }
};

// A part system of a coupling on the held mesh (the coupling deletes it).
Fem2d_Sys* coupled_part(const Held& h, int problem_type, Lines* log, Context* context,
                        Positions* progress)
{
    auto* s = new Fem2d_Sys(0, h.dir.file("Kor").c_str());
    s->problem_type = problem_type;
    s->inplane_e = false;
    s->verbose = false;
    std::snprintf(s->project_folder, sizeof s->project_folder, "%s", h.dir.folder().c_str());
    s->logger = log;
    s->context = context;
    s->progress = progress;
    add_solution(*s, *h.pr->mesh);
    return s;
}

} // namespace

TEST(PostProcessingEntry, LoadedProblemIsNotReloadedAndReturnsTheStatus)
{
    Held h;
    h.request(
        R"("postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
                 "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Mag_B"}})");
    EXPECT_EQ(h.w.PostProcessingEntry("unused", "es", 1, nullptr, nullptr, &h.log), 0);
    EXPECT_TRUE(std::filesystem::exists(h.dir.file("table_energy_POST1.txt")));
    EXPECT_EQ(h.log.count("Enter the PostProcessingEntry...\n"), 1);
    EXPECT_EQ(h.log.count("Reload the problem...\n"), 0);
    EXPECT_EQ(h.log.count("Loading solutions ...\n"), 0);
    EXPECT_EQ(h.log.count("Enter Operate Process...\n"), 1);
    EXPECT_EQ(h.w.system, &h.pr->sys);

    // No flux density in electrostatics: the failure is the entry's result.
    EXPECT_EQ(h.w.PostProcessingEntry("unused", "es", 2, nullptr, nullptr, &h.log), 1);
    EXPECT_FALSE(std::filesystem::exists(h.dir.file("table_Mag_B_POST2.txt")));
}

// "A_Field" exists only for the magnetic part: the electrostatic part is
// asked first (progress 10 to 50), then the magnetic one (50 to 100).
TEST(PostProcessingEntry, CoupledRequestGoesToTheFirstPhysicsThatAnswers)
{
    Held h;
    Lines log;
    Context context;
    Positions progress;
    auto* coupling = new fem2d_Coupling(h.pr->mesh.get());
    coupling->parts = {coupled_part(h, 0, &log, &context, &progress),
                       coupled_part(h, 2, &log, &context, &progress)};
    h.w.coupling = coupling;
    h.request(R"("postprocessing_3": {"type": "Field", "Field": {"name": "A_Field"}})");
    EXPECT_EQ(h.w.PostProcessingEntry("unused", "mp", 3, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("Finish Reading the File...\n"), 2);
    EXPECT_EQ(progress.positions, (std::vector<int>{50, 100}));
    EXPECT_TRUE(std::filesystem::exists(h.dir.file("Kor_A_Field_POST3_0.vtk")));
    EXPECT_EQ(h.w.system, &h.pr->sys);
    EXPECT_EQ(coupling->system, &h.pr->sys);
    EXPECT_TRUE(coupling->parts[0]->shares_model);

    // Answered by the first part: the second is never asked.
    std::swap(coupling->parts[0], coupling->parts[1]);
    log.lines.clear();
    EXPECT_EQ(h.w.PostProcessingEntry("unused", "mp", 3, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.count("Finish Reading the File...\n"), 1);
    delete coupling;
}

namespace {

// A 10 x 6 mm magnet (1.2 T, tilted 30 degrees from y, force flag on) in a
// 40 mm air box with A = 0 on the outline; 1 mm cells, sector number 3,
// thickness 2 (mm); without force the magnet is no force domain.
void write_magnet_problem(const std::string& base, bool force = true)
{
    constexpr int n = 40;
    std::string mesh =
        "; magnet in air\nPRBMSH v1.0\nNode  {" + std::to_string((n + 1) * (n + 1)) + "}\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh += "  " + std::to_string(j * (n + 1) + i) + "  " + std::to_string(i) + "  " +
                    std::to_string(j) + "  0\n";
    mesh += "Element  {" + std::to_string(2 * n * n) + "}\n";
    int k = 0;
    char line[160];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
            const int region = (i >= 15 && i < 25 && j >= 17 && j < 23) ? 2 : 1;
            std::snprintf(line, sizeof line, "  %d TRI3LIN %d  %d %d %d  %d 0 %d\n", k++, region, a,
                          b, c, j == 0 ? 1 : 0, i == n - 1 ? 2 : 0);
            mesh += line;
            std::snprintf(line, sizeof line, "  %d TRI3LIN %d  %d %d %d  %d 0 %d\n", k++, region, a,
                          d, c, i == 0 ? 4 : 0, j == n - 1 ? 3 : 0);
            mesh += line;
        }
    write_text(base + ".prbmsh", mesh);
    const double m = 1.2 / post_fixtures::kMu0;
    char source[160];
    std::snprintf(source, sizeof source, "[%.17g, %.17g]", 0.5 * m, std::sqrt(0.75) * m);
    std::string walls;
    for (int ref = 1; ref <= 4; ++ref)
        walls += std::string(ref > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(ref) +
                 R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    write_text(
        base + ".json",
        R"({"title": "magnet in air", "version": "v1.1", "Unit": "mm", "nr_sym": 3, "thickness": 2.0,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                                 {"id": 2, "name": "magnet", "materialID": 2, "is_force": )" +
            std::string(force ? "true" : "false") + R"(, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 4, "items": [)" +
            walls + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "magnet", "value": )" +
            source + R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})");
}

} // namespace

// The backend's second call: a fresh wrapper reloads the problem and its
// saved solutions, and the torque table equals the virtual-work torque of
// the solve times sector number, thickness and metres per model unit.
TEST(PostProcessingEntry, ReloadedMagnetTorqueEqualsTheVirtualWorkOfTheSolve)
{
    TempDir dir;
    const std::string base = dir.file("Kor");
    write_magnet_problem(base);
    double virtual_work = 0.0;
    {
        CFem2dRunWrapper solver(0, 1, false);
        ASSERT_EQ(solver.runFem2d(base.c_str(), "ms", nullptr, nullptr, nullptr), 0);
        solver.save_solutions();
        KOR::FieldQuantityValue torque;
        solver.evaluate_torque(solver.system->solution_list->first, &torque, 0, false);
        virtual_work = torque.values[0];
    }
    ASSERT_TRUE(std::filesystem::exists(base + "0.korres"));
    write_text(
        dir.file("postprocessing.json"),
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})");
    Lines log;
    CFem2dRunWrapper post(0, 1, false);
    ASSERT_EQ(post.PostProcessingEntry(base.c_str(), "ms", 1, nullptr, nullptr, &log), 0);
    EXPECT_EQ(log.count("Reload the problem...\n"), 1);
    EXPECT_EQ(log.count("Loading solutions ...\n"), 1);
    const std::string table = result_fixtures::read_text(dir.file("table_Torque_POST1.txt"));
    ASSERT_EQ(table.substr(0, 9), "Torque\n1\n") << table;
    const double expected = virtual_work * 3 * 2.0 * 1e-3;
    EXPECT_GT(std::fabs(expected), 0.0);
    // The saved field has 9 digits and the table 7 ("%e").
    EXPECT_NEAR(std::stod(table.substr(9)), expected, 2e-6 * std::fabs(expected));
}

namespace {

// Every file of the folder but the problem's own, by name.
std::map<std::string, std::string> written_files(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("")))
        if (entry.path().extension() != ".prbmsh" && entry.path().extension() != ".json")
            files[entry.path().filename().string()] =
                result_fixtures::read_text(entry.path().string());
    return files;
}

} // namespace

// A host that answers its requests through the entry may have the solve
// leave its partial edge list partial: the first request builds the rest,
// and the run and its requests write the same files as with the whole list
// built after the solve.
TEST(PostProcessingEntry, RunLeftWithItsPartialEdgeListAnswersTheSameFiles)
{
    TempDir dir;
    const std::string base = dir.file("Kor");
    write_magnet_problem(base, false);
    write_text(
        dir.file("postprocessing.json"),
        R"({"postprocessing_1": {"type": "FieldQuantity", "FieldQuantity": {"name": "B_Field"}},
            "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    std::map<std::string, std::string> files[2];
    for (const bool on_request : {false, true}) {
        SCOPED_TRACE(on_request ? "built on the first request" : "built after the solve");
        CFem2dRunWrapper w(0, 1, false);
        w.edges_on_first_request = on_request;
        ASSERT_EQ(w.runFem2d(base.c_str(), "ms", nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(w.mesh->edge_list_partial, on_request);
        EXPECT_EQ(w.mesh->edge_list_builds, on_request ? 0 : 1);
        for (const int entry : {1, 2})
            ASSERT_EQ(w.PostProcessingEntry(base.c_str(), "ms", entry, nullptr, nullptr, nullptr),
                      0);
        EXPECT_FALSE(w.mesh->edge_list_partial);
        EXPECT_EQ(w.mesh->edge_list_builds, 1);
        files[on_request ? 1 : 0] = written_files(dir);
    }
    EXPECT_TRUE(files[0].count("Kor.vtk") && files[0].count("Kor0.korres"));
    EXPECT_GT(files[0].size(), 3u) << "the requests wrote their files";
    for (const auto& [name, text] : files[0])
        EXPECT_TRUE(files[1].count(name) && files[1].at(name) == text) << name;
    EXPECT_EQ(files[1].size(), files[0].size());
}
