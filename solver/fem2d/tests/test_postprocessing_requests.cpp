// The post-processing request interpreter, its tables and the field-quantity
// query against known answers: a parallel-plate capacitor whose solutions
// carry the swept voltage (energy eps0 V^2 w / (2 d) per metre) selected by
// "sequence", stride and the "time*" wildcard; the statuses and key errors
// of a request; the "Table" and "DataTable" layouts with a probe point
// outside the mesh; domain and domain-pair filters.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "support/mesh_fixtures.h"
#include "support/post_fixtures.h"
#include "support/table_text.h"
#include "support/temp_dir.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using post_fixtures::kEps0;
using result_fixtures::read_text;
using result_fixtures::TempDir;
using result_fixtures::write_text;

namespace {

// Capacitor of the fixtures: plates 0.5 apart, 2 wide (model units).
constexpr double kWidth = 2.0;
constexpr double kGap = 0.5;
// Sector number times thickness times unit: the global scale of the tables.
constexpr int kSectors = 3;
constexpr double kThickness = 2.0;
constexpr double kScale = kSectors * kThickness;
// "%e" keeps 7 significant digits.
constexpr double kPrinted = 1e-6;

double capacitor_energy(double volts)
{
    return 0.5 * kEps0 * volts * volts * kWidth / kGap;
}

// A solved problem held by a wrapper: solutions over the swept parameters
// (label rows in the list's order), the problem folder a temporary folder.
struct Solved {
    std::unique_ptr<post_fixtures::Problem> pr;
    CFem2dRunWrapper w;
    TempDir dir;

    explicit Solved(int problem_type, int nx = 4, int ny = 2)
        : pr(post_fixtures::rectangle_problem(nx, ny, kWidth, kGap, problem_type))
    {
        pr->sys.sector_number = kSectors;
        pr->sys.thickness = kThickness;
        std::snprintf(pr->sys.project_folder, sizeof pr->sys.project_folder, "%s",
                      dir.folder().c_str());
        for (fem2d_Triangle* t = pr->mesh->triangles->head; t; t = t->next)
            t->set_area(); // as the problem reader leaves them
        w.system = &pr->sys;
        w.mesh = pr->mesh.get();
    }
    ~Solved()
    {
        w.system = nullptr; // the fixture owns them
        w.mesh = nullptr;
    }

    void add_parameter(int id, const char* name, std::vector<double> samples)
    {
        auto* p = new fem_Param();
        p->id = id;
        p->is_bound = true;
        p->set_name(name);
        p->sampling("table", samples.data(), static_cast<int>(samples.size()));
        pr->sys.parameters.push_back(p);
        ++pr->sys.num_parameters;
    }

    // One solution per label row, nodal values f(row labels, x, y).
    void add_solutions(const std::function<double(const int*, double, double)>& f)
    {
        auto* list = new fem2d_SolutionList();
        pr->sys.solution_list = list;
        list->allocate_labels(pr->sys.parameters);
        fem2d_Solution* tail = nullptr;
        static const int kNoLabels[1] = {0};
        for (int row = 0; row < list->num_solutions; ++row) {
            auto* s = new fem2d_Solution();
            s->solution_vector_allocation(pr->mesh.get(), pr->sys.problem_type, nullptr);
            s->sample = row;
            const int* labels = list->labels ? list->labels[row] : kNoLabels;
            for (fem2d_Point* p = pr->mesh->points->head; p; p = p->next)
                s->nodal_values[p->id] = f(labels, p->x, p->y);
            (tail ? tail->next : list->first) = s;
            tail = s;
        }
        list->last = tail;
    }

    void request(const std::string& entries)
    {
        write_text(dir.file("postprocessing.json"), "{" + entries + "}");
    }
    std::string table(const std::string& name) const { return dir.file(name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
};

using table_text::table_rows;

// Swept voltage V (10 samples 1..10 kV) on the capacitor, energy domain set.
const char kEnergyOfV[] =
    R"("type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "Domain": [2])";

std::vector<double> kilovolts(int n)
{
    std::vector<double> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(1e3 * i);
    return v;
}

void solve_over_voltage(Solved& s, int n)
{
    s.add_parameter(1, "V", kilovolts(n));
    s.add_solutions(
        [&](const int* label, double, double y) { return 1e3 * (label[0] + 1) * y / kGap; });
}

} // namespace

TEST(PostRequests, SequenceWithStrideSelectsEveryKthSample)
{
    Solved s(0);
    solve_over_voltage(s, 10);
    s.request(
        R"("postprocessing_1": {"sequence": true, "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 10], "every_k_slice": 3}]}, )" +
        std::string(kEnergyOfV) + "}");
    ASSERT_EQ(s.w.OperateProcess(1, 0, 99), 0);
    const std::string text = read_text(s.table("table_energy_POST1.txt"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "V  energy  ");
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 4u);
    const int picked[] = {0, 3, 6, 9};
    for (int k = 0; k < 4; ++k) {
        const double volts = 1e3 * (picked[k] + 1);
        EXPECT_NEAR(rows[k][0], volts, kPrinted * volts);
        EXPECT_NEAR(rows[k][1], kScale * capacitor_energy(volts),
                    kPrinted * kScale * capacitor_energy(volts));
    }
}

// Without a parameter selection the value file holds the name, "1" and the
// scaled value of the one solution.
TEST(PostRequests, GlobalQuantityWithoutParametersWritesTheScaledValue)
{
    Solved s(0);
    s.add_solutions([](const int*, double, double y) { return 1e4 * y / kGap; });
    s.request(R"("postprocessing_0": {)" + std::string(kEnergyOfV) + "}");
    ASSERT_EQ(s.w.OperateProcess(0, 0, 99), 0);
    const std::string text = read_text(s.table("table_energy_POST0.txt"));
    ASSERT_EQ(text.substr(0, 9), "energy\n1\n");
    const double exact = kScale * capacitor_energy(1e4);
    EXPECT_NEAR(std::stod(text.substr(9)), exact, kPrinted * exact);
}

// A parameter whose name begins with "time" answers every item, whatever
// its id; with two swept parameters the other keeps its first sample.
TEST(PostRequests, TimeParameterMatchesAnyItemId)
{
    Solved s(0);
    s.add_parameter(1, "V", {1e3, 2e3});
    s.add_parameter(7, "time_step", {0.0, 0.1, 0.2});
    s.add_solutions([](const int* label, double, double y) {
        return 1e3 * (label[0] + 1 + 10 * label[1]) * y / kGap;
    });
    s.request(
        R"("postprocessing_2": {"Parameters": {"num": 1, "items": [{"id": 99, "sample_id": 3}]}, )" +
        std::string(kEnergyOfV) + "}");
    ASSERT_EQ(s.w.OperateProcess(2, 0, 99), 0);
    const std::string text = read_text(s.table("table_energy_POST2.txt"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "time_step  energy  ");
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0][0], 0.2, 1e-12);
    // Labels (V 0, time 2): 1 kV + 20 kV.
    const double exact = kScale * capacitor_energy(21e3);
    EXPECT_NEAR(rows[0][1], exact, kPrinted * exact);
}

struct StatusCase {
    const char* what;
    std::string entry;
    int status;
};

// Statuses that end a request; none of them leaves a table behind.
TEST(PostRequests, StatusesOfRefusedRequestsWriteNothing)
{
    const std::string params =
        R"("Parameters": {"num": 2, "items": [{"id": 1, "sample_id": 1}, {"id": 1, "sample_id": 2}]}, )";
    const StatusCase cases[] = {
        {"sequence of two items", R"("sequence": true, )" + params + kEnergyOfV, 1054000},
        {"empty sequence",
         R"("sequence": true, "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [5, 2]}]}, )" +
             std::string(kEnergyOfV),
         1054001},
        {"energy of another physics", R"("physics": "ms", )" + std::string(kEnergyOfV), 2},
        {"field quantity of another physics",
         R"("type": "GlobalQuantity", "GlobalQuantity": {"name": "Mag_B"})", 1},
        {"unknown quantity", R"("type": "GlobalQuantity", "GlobalQuantity": {"name": "Voltage"})",
         1},
        {"table columns",
         R"("type": "Table", "Table": {"name": "energy", "row_parameter": 1, "num_col": 2, "columns": [{"name": "energy"}, {"name": "energy"}, {"name": "energy"}]})",
         1053002},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        Solved s(0);
        solve_over_voltage(s, 6);
        s.request(R"("postprocessing_3": {)" + c.entry + "}");
        EXPECT_EQ(s.w.OperateProcess(3, 0, 99), c.status);
        for (const auto& f : std::filesystem::directory_iterator(s.dir.folder()))
            EXPECT_EQ(f.path().filename().string().rfind("table_", 0), std::string::npos)
                << f.path();
    }
}

struct KeyCase {
    const char* what;
    std::string file;
    const char* named; // text the error must name
};

// A missing or malformed key names itself instead of crashing the host.
TEST(PostRequests, MissingKeysAreNamed)
{
    const KeyCase cases[] = {
        {"no entry", R"({"postprocessing_1": {}})", "postprocessing_3"},
        {"no type", R"({"postprocessing_3": {"GlobalQuantity": {"name": "energy"}}})", "\"type\""},
        {"no quantity object", R"({"postprocessing_3": {"type": "GlobalQuantity"}})",
         "\"GlobalQuantity\""},
        {"no name", R"({"postprocessing_3": {"type": "Field", "Field": {}}})", "\"name\""},
        {"no sample_id",
         R"({"postprocessing_3": {"Parameters": {"num": 1, "items": [{"id": 1}]}, "type": "Field", "Field": {"name": "energy"}}})",
         "\"sample_id\""},
        {"sample outside",
         R"({"postprocessing_3": {"Parameters": {"num": 1, "items": [{"id": 1, "sample_id": 9}]}, "type": "Field", "Field": {"name": "energy"}}})",
         "\"sample_id\""},
        {"too few items",
         R"({"postprocessing_3": {"Parameters": {"num": 2, "items": [{"id": 1, "sample_id": 1}]}, "type": "Field", "Field": {"name": "energy"}}})",
         "\"items\""},
        {"zero stride",
         R"({"postprocessing_3": {"sequence": true, "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 2], "every_k_slice": 0}]}, "type": "Field", "Field": {"name": "energy"}}})",
         "\"every_k_slice\""},
        {"core loss without coefficients",
         R"({"postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_Core_Loss", "Method_Coreloss": 0}}})",
         "\"Coe_Coreloss\""},
        {"not JSON", "{", "not valid JSON"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Solved s(0);
        solve_over_voltage(s, 3);
        write_text(s.dir.file("postprocessing.json"), c.file);
        try {
            s.w.OperateProcess(3, 0, 99);
            ADD_FAILURE() << "no error";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
        }
    }
}

// Two regions: "Domain" shows only its triangles and gets the flux flag
// with +1, "DomainPair" with -1; the others lose it.
TEST(PostRequests, DomainAndDomainPairFilters)
{
    Solved s(2);
    fem_Material& m = s.pr->material;
    Fem2d_Mesh& mesh = *s.pr->mesh;
    mesh_fixtures::add_domains(mesh, {{1, &m}, {2, &m}, {3, &m}});
    const int n = mesh.triangles->count;
    mesh_fixtures::set_domain_range(mesh, 0, n / 2 - 1, 1);
    mesh_fixtures::set_domain_range(mesh, n / 2, n - 3, 2);
    mesh_fixtures::set_domain_range(mesh, n - 2, n - 1, 3);
    mesh_fixtures::bind_domains(mesh);
    for (fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        d->set_flux();
    s.add_solutions([](const int*, double, double) { return 0.0; });
    s.request(
        R"("postprocessing_4": {"Domain": [3], "DomainPair": [4], "type": "GlobalQuantity", "GlobalQuantity": {"name": "Flux"}})");
    s.w.OperateProcess(4, 0, 99);

    int shown = 0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        EXPECT_EQ(t->shown, t->domain_index == 2) << t->id;
        shown += t->shown ? 1 : 0;
    }
    EXPECT_EQ(mesh.shown_count, shown);
    EXPECT_EQ(shown, n / 2 - 2);
    const fem2d_Domain* d1 = mesh.domains->head;
    const fem2d_Domain* d2 = d1->next;
    const fem2d_Domain* d3 = d2->next;
    EXPECT_FALSE(d1->flux_computation());
    EXPECT_TRUE(d2->flux_computation());
    EXPECT_EQ(d2->flux_direction(), 1.0);
    EXPECT_TRUE(d3->flux_computation());
    EXPECT_EQ(d3->flux_direction(), -1.0);

    s.w.domainFilter(nullptr, 0); // no ids: nothing changes
    EXPECT_EQ(mesh.shown_count, shown);
}

// The parameter table: rows over the row parameter's samples, one column
// per global quantity, "%f" values unscaled.
TEST(PostTables, TableOfEnergyOverTheRowParameter)
{
    Solved s(0);
    s.add_parameter(1, "V", {1e5, 2e5, 3e5, 4e5, 5e5});
    s.add_solutions(
        [](const int* label, double, double y) { return 1e5 * (label[0] + 1) * y / kGap; });
    s.request(
        R"("postprocessing_5": {"type": "Table", "Table": {"name": "energy", "row_parameter": 1, "num_col": 2, "columns": [{"name": "energy"}, {"name": "Potential"}]}})");
    // "Potential" is no global quantity: the whole table is refused.
    EXPECT_THROW(s.w.OperateProcess(5, 0, 99), yException2D);
    EXPECT_FALSE(s.exists("table_V_energy_Potential.txt"));

    s.request(
        R"("postprocessing_5": {"Domain": [2], "type": "Table", "Table": {"name": "energy", "row_parameter": 1, "num_col": 2, "columns": [{"name": "energy"}, {"name": "energy"}]}})");
    ASSERT_EQ(s.w.OperateProcess(5, 0, 99), 0);
    const std::string text = read_text(s.table("table_V_energy_energy.txt"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "V energy energy ");
    EXPECT_EQ(text.substr(text.find('\n') + 1, 2), "5\n");
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const double volts = 1e5 * (i + 1);
        ASSERT_EQ(rows[i].size(), 3u);
        EXPECT_NEAR(rows[i][0], volts, 1e-6);
        // "%f": six decimals of a value near 0.1 to 4.4.
        EXPECT_NEAR(rows[i][1], capacitor_energy(volts), 1e-6);
        EXPECT_NEAR(rows[i][2], capacitor_energy(volts), 1e-6);
    }
}

// Probe points in a uniform flux density B = (a, b): A = a y - b x. The
// point outside the mesh gives zeros and keeps the other rows aligned.
TEST(PostTables, DataTableOfTheFluxDensityAtProbePoints)
{
    const double a = 0.3, b = -1.2;
    Solved s(2);
    s.add_solutions([&](const int*, double x, double y) { return a * y - b * x; });
    const std::string probes = s.dir.file("probes");
    std::filesystem::create_directory(probes);
    write_text(probes + "/middle_line_E_field.txt", "x y\n0.25 0.1\n9 9\n\n1.75 0.4 extra\n");
    s.w.set_probe_folder(probes.c_str());
    s.request(R"("postprocessing_6": {"type": "DataTable", "DataTable": {"name": "B_Field"}})");
    ASSERT_EQ(s.w.OperateProcess(6, 0, 99), 0);
    const std::string text = read_text(s.table("table_B_Field_POST6.txt"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "x  y  Vector_x  Vector_y  ");
    EXPECT_NE(text.find("    3     3\n"), std::string::npos);
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 3u);
    const double expected[3][4] = {{0.25, 0.1, a, b}, {9, 9, 0, 0}, {1.75, 0.4, a, b}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], expected[r][c], kPrinted) << r << "," << c;

    // By default the probe file is read from the problem folder.
    s.w.set_probe_folder("");
    s.request(R"("postprocessing_7": {"type": "DataTable", "DataTable": {"name": "Mag_B"}})");
    EXPECT_EQ(s.w.OperateProcess(7, 0, 99), 1); // no probe file there
    EXPECT_FALSE(s.exists("table_Mag_B_POST7.txt"));
    write_text(s.dir.file("middle_line_E_field.txt"), "1.0 0.25\n");
    ASSERT_EQ(s.w.OperateProcess(7, 0, 99), 0);
    const auto mag = table_rows(read_text(s.table("table_Mag_B_POST7.txt")));
    ASSERT_EQ(mag.size(), 1u);
    EXPECT_NEAR(mag[0][2], std::hypot(a, b), kPrinted);
}

TEST(FieldQueries, TestNamesGiveFixedValues)
{
    CFem2dRunWrapper w;
    KOR::FieldQuantityValue r;
    ASSERT_EQ(w.getFieldQuantities("KORbridge_Solver_Test2", &r, 0), 0);
    ASSERT_EQ(r.m, 2);
    ASSERT_EQ(r.n, 2);
    const double v[] = {1.12, 2.13, 3.14, 4.15};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.values[i], v[i]);
    EXPECT_STREQ(r.name, "KORbridge_Solver_Test2");
    ASSERT_EQ(w.getFieldQuantities("KORbridge_Solver_Test1", &r, 0), 0);
    EXPECT_EQ(r.values[0], 0.123);
    EXPECT_EQ(w.getFieldQuantities("KORbridge_Solver_Test3", &r, 0), 1);
    EXPECT_EQ(r.values[0], 0.123); // untouched
}

// Nodal quantities without VTK: "Potential" copies for the electric types
// and stays zero otherwise; an unknown name or physics gives 1.
TEST(FieldQueries, NodalQuantitiesByProblemType)
{
    Solved s(0);
    s.add_solutions([](const int*, double x, double y) { return 2.0 * x + y; });
    fem2d_Solution* sol = s.pr->sys.solution_list->first;
    KOR::FieldQuantityValue r;
    ASSERT_EQ(s.w.getFieldQuantities(sol, "Potential", &r, false, 0, nullptr, 0), 0);
    ASSERT_EQ(r.m, s.pr->mesh->points->count);
    for (const fem2d_Point* p = s.pr->mesh->points->head; p; p = p->next)
        EXPECT_EQ(r.values[p->id], 2.0 * p->x + p->y);
    EXPECT_EQ(s.w.getFieldQuantities(sol, "Mag_B", &r, false, 0, nullptr, 0), 1);
    EXPECT_EQ(s.w.getFieldQuantities(sol, "no such quantity", &r, false, 0, nullptr, 0), 1);
    s.pr->sys.problem_type = 2;
    ASSERT_EQ(s.w.getFieldQuantities(sol, "Potential", &r, false, 0, nullptr, 0), 0);
    for (int i = 0; i < r.m; ++i)
        EXPECT_EQ(r.values[i], 0.0);
}

// Conductor copies belong to the query that makes them: a "Mag_E" query
// without VTK leaves copies marked, and the next field file must still have
// one point per mesh point and point data of that count.
TEST(FieldQueries, StaleConductorCopiesDoNotReachTheNextFieldFile)
{
    Solved s(0);
    fem_Material& m = s.pr->material;
    Fem2d_Mesh& mesh = *s.pr->mesh;
    mesh_fixtures::add_domains(mesh, {{1, &m}, {2, &m}});
    const int n = mesh.triangles->count;
    mesh_fixtures::set_domain_range(mesh, 0, n / 2 - 1, 1);
    mesh_fixtures::set_domain_range(mesh, n / 2, n - 1, 2);
    mesh_fixtures::bind_domains(mesh);
    mesh.domains->head->set_conductor(true);
    std::snprintf(s.pr->sys.case_name_text, sizeof s.pr->sys.case_name_text, "%s",
                  s.dir.file("Kor").c_str());
    s.add_solutions([](const int*, double x, double) { return x; });
    fem2d_Solution* sol = s.pr->sys.solution_list->first;
    KOR::FieldQuantityValue r;
    ASSERT_EQ(s.w.getFieldQuantities(sol, "Mag_E", &r, false, 0, nullptr, 0), 0);
    ASSERT_TRUE(s.w.split_points);
    ASSERT_GT(s.w.num_split_points, mesh.points->count);

    ASSERT_EQ(s.w.getFieldQuantities(sol, "Potential", &r, true, 8, nullptr, 0), 0);
    const std::string vtk = read_text(s.dir.file("Kor_Potential_POST8_0.vtk"));
    const std::string points = "POINTS " + std::to_string(mesh.points->count) + " ";
    const std::string data = "POINT_DATA " + std::to_string(mesh.points->count) + "\n";
    EXPECT_NE(vtk.find(points), std::string::npos) << vtk.substr(0, 200);
    EXPECT_NE(vtk.find(data), std::string::npos);
    EXPECT_EQ(r.values, nullptr); // field values are freed after their file
}

// The system keeps the instant omega t its complex solutions were last
// turned to: a "phase" theta turns X to X e^(j theta), a repeated one turns
// nothing, a request without one turns back to omega t = 0.
TEST(PostRequests, PhaseTurnsTheSolutionOnceAndBack)
{
    Solved s(3);
    s.add_solutions([](const int*, double, double) { return 1.0; });
    fem2d_Solution* sol = s.pr->sys.solution_list->first;
    const auto turned_to = [&](const std::string& phase) {
        s.request(
            R"("postprocessing_9": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy")" +
            phase + "}}");
        EXPECT_EQ(s.w.OperateProcess(9, 0, 99), 0);
    };
    turned_to(R"(, "phase": 90)");
    // 1 + 0i times e^(i pi/2); cos(pi/2) is 6e-17 in doubles.
    EXPECT_NEAR(sol->nodal_values[0], 0.0, 1e-15);
    EXPECT_NEAR(sol->nodal_values_imag[0], 1.0, 1e-15);
    EXPECT_NEAR(s.pr->sys.phase, 3.14159265358979323846 / 2, 1e-15);
    turned_to(R"(, "phase": 90)");
    EXPECT_NEAR(sol->nodal_values_imag[0], 1.0, 1e-15);
    turned_to("");
    EXPECT_NEAR(sol->nodal_values[0], 1.0, 1e-15);
    EXPECT_NEAR(sol->nodal_values_imag[0], 0.0, 1e-15);
    EXPECT_EQ(s.pr->sys.phase, 0.0);
}

// A sweep with a missing solution: the table has the rows that exist, each
// labelled with its own sample (not the position in the table).
TEST(PostTables, TableWithAMissingSolutionKeepsEachRowsOwnSample)
{
    Solved s(0);
    s.add_parameter(1, "V", {1e5, 2e5, 3e5, 4e5});
    s.add_solutions(
        [](const int* label, double, double y) { return 1e5 * (label[0] + 1) * y / kGap; });
    fem2d_Solution* second = s.pr->sys.solution_list->first->next;
    fem2d_Solution* third = second->next;
    second->next = third->next; // the sample 3e5 was never solved
    delete third;
    s.request(
        R"("postprocessing_5": {"type": "Table", "Table": {"name": "energy", "row_parameter": 1, "num_col": 1, "columns": [{"name": "energy"}]}})");
    ASSERT_EQ(s.w.OperateProcess(5, 0, 99), 0);
    const std::string text = read_text(s.table("table_V_energy.txt"));
    EXPECT_EQ(text.substr(text.find('\n') + 1, 2), "3\n");
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 3u);
    const double volts[] = {1e5, 2e5, 4e5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rows[i][0], volts[i], 1e-6);
        EXPECT_NEAR(rows[i][1], capacitor_energy(volts[i]), 1e-6); // "%f"
    }
}

// "A_Field" of an axisymmetric magnetostatic problem: A / U, divided by
// the radius off the axis only; a global value with the VTK flag keeps its
// value and writes no file.
TEST(FieldQueries, VectorPotentialPerRadiusAndGlobalValueWithoutFile)
{
    Solved s(2);
    s.pr->mesh->unit = 1e-3;
    s.pr->sys.axisymmetric = true;
    s.pr->sys.inplane_e = false;
    std::snprintf(s.pr->sys.case_name_text, sizeof s.pr->sys.case_name_text, "%s",
                  s.dir.file("Kor").c_str());
    s.add_solutions([](const int*, double x, double y) { return 3.0 + x * y; });
    fem2d_Solution* sol = s.pr->sys.solution_list->first;
    KOR::FieldQuantityValue r;
    ASSERT_EQ(s.w.getFieldQuantities(sol, "A_Field", &r, false, 0, nullptr, 0), 0);
    for (const fem2d_Point* p = s.pr->mesh->points->head; p; p = p->next) {
        const double a = (3.0 + p->x * p->y) / 1e-3;
        EXPECT_DOUBLE_EQ(r.values[p->id], p->x > 1e-5 ? a / p->x : a) << p->id;
    }
    s.pr->sys.inplane_e = true; // the in-plane form has no vector potential
    EXPECT_EQ(s.w.getFieldQuantities(sol, "A_Field", &r, false, 0, nullptr, 0), 1);

    ASSERT_EQ(s.w.getFieldQuantities(sol, "Torque", &r, true, 0, nullptr, 0), 0);
    EXPECT_EQ(r.kind, 4);
    ASSERT_NE(r.values, nullptr);
    EXPECT_EQ(r.values[0], 0.0); // no force-computation domain
    for (const auto& f : std::filesystem::directory_iterator(s.dir.folder()))
        EXPECT_NE(f.path().extension(), ".vtk") << f.path();
}
