// Parameter and probe-point tables of the post-processing requests.
// "Table" rows are the solutions that differ from the selection only in
// the row parameter, chained through fem2d_Solution::selected_next in a
// list that borrows them; "DataTable" samples one field quantity at the
// points of "middle_line_E_field.txt" in the probe folder (by default the
// problem folder). Both publish their file whole or not at all.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"
#include "detail/postprocessing_request.h"
#include "detail/postprocessing_tables.h"
#include "driver/detail/motion_position.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using planix_detail::band_motion;
using planix_detail::BandPosition;
using planix_detail::PostRequest;

constexpr int kStatusAnswered = 0;
constexpr int kStatusNotAnswered = 1;
constexpr int kStatusColumnCount = 1053002;
constexpr int kTableType = 31;
constexpr int kTableCode = 1053002;
constexpr std::size_t kColumnNameLimit = 49;
constexpr std::size_t kPathLimit = 255;
constexpr std::size_t kTableNameLimit = 127;
constexpr double kNoArea = 1e10; // get_min_area_element without a positive area
constexpr char kProbeFile[] = "middle_line_E_field.txt";
constexpr char kColumnCountError[] = "The column number is set incorrectly!\n";
constexpr char kNoParameter[] = "Multiple parameters or parameter does not exist!";

bool is_sampled(const fem_Param* p)
{
    return p && p->is_bound;
}

// Label position of the sampled parameter picked by `matches` (the last
// one when several are), or -1.
template <class Match>
int sampled_position(const Fem2d_Sys& sys, Match matches, const fem_Param** found)
{
    int position = -1;
    int j = 0;
    for (const fem_Param* p : sys.parameters) {
        if (!is_sampled(p))
            continue;
        if (matches(*p)) {
            position = j;
            *found = p;
        }
        ++j;
    }
    return position;
}

// A solution list that borrows its chain (through selected_next) and must
// never free it.
struct RowList {
    fem2d_SolutionList list;
    ~RowList() { list.first = list.last = nullptr; }
};

// Rows: solutions whose label row equals the selection everywhere but at
// the row parameter's position r, at most R of them, in list order.
void collect_rows(const Fem2d_Sys& sys, const PostRequest& request, int r, int R, RowList& rows)
{
    const fem2d_SolutionList* all = sys.solution_list;
    const int P = all ? all->num_sampled : 0;
    fem2d_Solution* tail = nullptr;
    int count = 0;
    for (fem2d_Solution* s = all ? all->first : nullptr; s && count < R; s = s->next) {
        if (!all->labels || s->sample < 0 || s->sample >= all->num_solutions)
            continue;
        bool row = true;
        for (int p = 0; p < P && row; ++p)
            row = p == r || p >= static_cast<int>(request.selected.size()) ||
                  all->labels[s->sample][p] == request.selected[static_cast<std::size_t>(p)];
        if (!row)
            continue;
        s->selected_next = nullptr;
        (tail ? tail->selected_next : rows.list.first) = s;
        tail = s;
        ++count;
    }
    rows.list.last = tail;
    rows.list.num_solutions = count;
}

// folder + "table_<parameter>_<column>...txt", checked before anything is
// evaluated: no separator in the name, the whole path at most 255
// characters.
std::string parameter_table_path(const Fem2d_Sys& sys, const char* parameter, char** column_names,
                                 int num_col)
{
    std::string middle = parameter;
    for (int j = 0; j < num_col; ++j)
        middle += std::string("_") + column_names[j];
    const std::string path = planix_detail::table_path(sys.project_folder, middle, kPathLimit);
    if (path.size() > kPathLimit)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kPathCode,
                           "the table path %s is longer than %zu characters", path.c_str(),
                           kPathLimit);
    return path;
}

void write_parameter_table(const std::string& path, const char* parameter, char** column_names,
                           int num_col, const KOR::FieldQuantityValue& result)
{
    planix_detail::publish_file(path, [&](const std::string& part) {
        std::FILE* f = std::fopen(part.c_str(), "w");
        if (!f)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot create the table %s", path.c_str());
        std::fprintf(f, "%s ", parameter);
        for (int j = 0; j < num_col; ++j)
            std::fprintf(f, "%s ", column_names[j]);
        std::fprintf(f, "\n%d\n", result.m);
        for (int i = 0; i < result.m; ++i) {
            for (int j = 0; j <= num_col; ++j)
                std::fprintf(f, "%f  ", result.values[i + result.m * j]);
            std::fprintf(f, "\n");
        }
        const bool failed = std::ferror(f) != 0;
        if (std::fclose(f) != 0 || failed)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot write the table %s", path.c_str());
    });
}

// ---- "DataTable" ----

// What a probe quantity reads at one point.
struct ProbeContext {
    const Fem2d_Sys* sys;
    const fem2d_Solution* solution;
    const fem2d_Solution* previous; // the solution stored before it, or null
    const PostRequest* request;
    double unit;
    bool period_crossed;
};

struct ProbeQuantity {
    const char* name;
    int columns;
};

constexpr ProbeQuantity kProbeQuantities[] = {
    {"Mag_B", 1}, {"B_Field", 2},   {"Core_Loss", 1}, {"CoreLoss_Br_Bt", 1},
    {"B_max", 2}, {"Br_Bt_max", 2}, {"Br_Bt", 2},     {"Mag_E", 1},
};

int probe_columns(const std::string& name)
{
    for (const ProbeQuantity& q : kProbeQuantities)
        if (name == q.name)
            return q.columns;
    return 0;
}

bool in_coreloss_domain(const fem2d_Triangle& t)
{
    return t.domain && t.domain->is_coreloss();
}

// Core loss of triangle t (into t.element_loss), with or without the
// radial-tangential split at (x, y).
double probe_core_loss(const ProbeContext& c, fem2d_Triangle& t, double u, double v, double x,
                       double y, bool br_bt)
{
    if (!in_coreloss_domain(t))
        return 0.0;
    const double* k = c.request->coreloss;
    const double* nodal_prev = c.previous ? c.previous->nodal_values : nullptr;
    const double* edge_prev = c.previous ? c.previous->edge_values : nullptr;
    const bool transient = c.sys->sys_flags[0];
    if (br_bt)
        t.evaluate_elementloss_Br_Bt(u, v, x, y, c.solution->nodal_values, c.solution->edge_values,
                                     nodal_prev, edge_prev, transient, c.unit, k[0], k[1], k[2],
                                     c.sys->time_step, c.sys->frequency, c.period_crossed);
    else
        t.evaluate_elementloss(u, v, c.solution->nodal_values, c.solution->edge_values, nodal_prev,
                               edge_prev, transient, c.unit, k[0], k[1], k[2], c.sys->time_step,
                               c.sys->frequency, c.period_crossed);
    return t.element_loss;
}

// The values of the quantity at (x, y) in triangle t, local (u, v).
void probe_values(const ProbeContext& c, const std::string& name, fem2d_Triangle& t, double u,
                  double v, double x, double y, double out[2])
{
    const double u2 = c.unit * c.unit;
    double b[2] = {0.0, 0.0};
    if (name == "Mag_B" || name == "B_Field" || name == "Br_Bt")
        t.two_form_field(b, u, v, c.solution->nodal_values, c.solution->edge_values);
    if (name == "Mag_B") {
        out[0] = std::hypot(b[0], b[1]) / u2;
    } else if (name == "B_Field") {
        out[0] = b[0] / u2;
        out[1] = b[1] / u2;
    } else if (name == "Br_Bt") {
        // The one-argument arctangent, as the probe tables always used it:
        // at negative x the components refer to the opposite point.
        const double theta = std::atan(y / x);
        out[0] = (b[0] * std::cos(theta) + b[1] * std::sin(theta)) / u2;
        out[1] = (-b[0] * std::sin(theta) + b[1] * std::cos(theta)) / u2;
    } else if (name == "Core_Loss" || name == "CoreLoss_Br_Bt") {
        out[0] = probe_core_loss(c, t, u, v, x, y, name == "CoreLoss_Br_Bt");
    } else if (name == "B_max") {
        out[0] = t.aux_doubles[2];
        out[1] = t.aux_doubles[3];
    } else if (name == "Br_Bt_max") {
        out[0] = t.aux_doubles[4];
        out[1] = t.aux_doubles[5];
    } else if (name == "Mag_E") {
        double e[2] = {0.0, 0.0};
        t.grad_field(e, u, v, c.solution->nodal_values, c.solution->edge_values);
        out[0] = std::hypot(e[0], e[1]) / c.unit;
    }
}

// The solution of a "DataTable": the first whose first label equals the
// first selected sample index, or the list's first without a selection.
fem2d_Solution* probe_solution(const Fem2d_Sys& sys, const PostRequest& request,
                               fem2d_Solution** previous)
{
    const fem2d_SolutionList* list = sys.solution_list;
    *previous = nullptr;
    if (!list)
        return nullptr;
    if (request.selected.empty() || list->num_sampled == 0 || !list->labels)
        return list->first;
    const int wanted = request.selected.front();
    for (fem2d_Solution* s = list->first; s; *previous = s, s = s->next)
        if (s->sample >= 0 && s->sample < list->num_solutions &&
            list->labels[s->sample][0] == wanted)
            return s;
    return nullptr;
}

// A rotating band is turned to the probed solution's step for the table
// and turned back afterwards, so that later requests see the mesh as the
// set-up left it.
std::unique_ptr<BandPosition> probe_position(CFem2dRunWrapper& w, const fem2d_Solution& solution)
{
    const fem2d_Motion* motion = w.system->motion_list ? w.system->motion_list->head : nullptr;
    if (!motion || !motion->is_rotation() || !band_motion(*w.system))
        return nullptr;
    return std::make_unique<BandPosition>(*w.system, *w.mesh, solution.sample);
}

} // namespace

void CFem2dRunWrapper::creat_table(fem2d_SolutionList* rows, KOR::FieldQuantityValue* result,
                                   const char* row_parameter, char** column_names, int num_col,
                                   bool write, int entry)
{
    const fem_Param* parameter = nullptr;
    const int position = sampled_position(
        *system,
        [&](const fem_Param& p) {
            return row_parameter && p.name() && !std::strcmp(p.name(), row_parameter);
        },
        &parameter);
    if (position < 0)
        throw yException2D(kTableType, kTableCode, "%s", kNoParameter);
    const std::string path =
        write ? parameter_table_path(*system, row_parameter, column_names, num_col) : std::string();
    const int m = rows ? rows->num_solutions : 0;
    if (m <= 0 || num_col < 0)
        throw yException2D(kTableType, kTableCode, "Table of %s: no solution forms a row",
                           row_parameter);
    result->clear();
    result->Init(m, num_col + 1);
    const fem2d_SolutionList* all = system->solution_list;
    fem2d_Solution* s = rows->first;
    for (int i = 0; i < m && s; ++i, s = s->selected_next) {
        // The row's own sample, so a row list with gaps stays labelled right.
        const bool labelled =
            all && all->labels && s->sample >= 0 && s->sample < all->num_solutions;
        result->values[i] = parameter->sample(labelled ? all->labels[s->sample][position] : i);
        for (int j = 0; j < num_col; ++j) {
            KOR::FieldQuantityValue scratch;
            // Only a global value (kind 4) is a table entry.
            if (getFieldQuantities(s, column_names[j], &scratch, false, entry, nullptr, 0) != 0 ||
                !scratch.values || scratch.kind != 4)
                throw yException2D(kTableType, kTableCode,
                                   "Table column %s is no global quantity of this problem!",
                                   column_names[j]);
            result->values[i + m * (j + 1)] = scratch.values[0];
        }
    }
    if (!write)
        return;
    write_parameter_table(path, row_parameter, column_names, num_col, *result);
}

namespace planix_detail {

int table_request(CFem2dRunWrapper& w, const json& quantity, const PostRequest& request,
                  KOR::FieldQuantityValue& record)
{
    const Fem2d_Sys& sys = *w.system;
    const int row_id = request_int(quantity, "row_parameter", "Table");
    const fem_Param* parameter = nullptr;
    const int r = sampled_position(
        sys, [&](const fem_Param& p) { return p.id == row_id; }, &parameter);
    if (r < 0)
        throw yException2D(kTableType, kTableCode, "%s", kNoParameter);
    const int num_col = request_int(quantity, "num_col", "Table");
    const json& columns = request_member(quantity, "columns", "Table");
    if (!columns.is_array() || static_cast<int>(columns.size()) != num_col) {
        std::printf("%s", kColumnCountError);
        return kStatusColumnCount;
    }
    std::vector<std::string> names;
    for (int j = 0; j < num_col; ++j) {
        names.push_back(request_text(columns[static_cast<std::size_t>(j)], "name", "columns"));
        if (names.back().size() > kColumnNameLimit)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                               "postprocessing.json: column name %s is longer than %zu characters",
                               names.back().c_str(), kColumnNameLimit);
    }
    std::vector<char*> column_names;
    for (std::string& n : names)
        column_names.push_back(n.data());

    RowList rows;
    collect_rows(sys, request, r, parameter->num_samples(), rows);
    if (rows.list.num_solutions == 0) {
        std::printf("Error: no solution forms a row of the table of %s.\n", parameter->name());
        return kStatusNotAnswered;
    }
    w.creat_table(&rows.list, &record, parameter->name(), column_names.data(), num_col, true,
                  request.entry);
    record.clear();
    return kStatusAnswered;
}

int data_table_request(CFem2dRunWrapper& w, const PostRequest& request)
{
    const Fem2d_Sys& sys = *w.system;
    const int columns = probe_columns(request.name);
    if (columns == 0) {
        std::printf("Error: %s is not a probe-point quantity; no table is written.\n",
                    request.name.c_str());
        return kStatusNotAnswered;
    }
    if ((request.name == "Core_Loss" || request.name == "CoreLoss_Br_Bt") && !request.has_coreloss)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: key \"Coe_Coreloss\" of \"DataTable\" is missing");
    fem2d_Solution* previous = nullptr;
    fem2d_Solution* solution = probe_solution(sys, request, &previous);
    if (!solution || !solution->nodal_values) {
        std::printf("Error: no solution for the probe-point table of %s.\n", request.name.c_str());
        return kStatusNotAnswered;
    }
    const std::string folder =
        w.probe_folder().empty() ? std::string(sys.project_folder) : w.probe_folder();
    const std::string probe_path = join_path(folder.c_str(), kProbeFile);
    const std::vector<ProbePoint> points = read_probe_points(probe_path);
    if (points.empty()) {
        std::printf("Error: no probe points in %s; no table is written.\n", probe_path.c_str());
        return kStatusNotAnswered;
    }
    const std::unique_ptr<BandPosition> turned = probe_position(w, *solution);

    const double min_area = w.mesh->get_min_area_element();
    if (min_area >= kNoArea) {
        std::printf(
            "Error: the mesh has no triangle of positive area; no probe table is written.\n");
        return kStatusNotAnswered;
    }
    const double tolerance = 0.2 * min_area;
    const ProbeContext context{&sys,     solution,     previous,
                               &request, w.mesh->unit, turned && turned->crossed()};
    fem_Table_Multicol table(columns + 1);
    table.ftable_allocate(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int row = static_cast<int>(i);
        fem2d_Point probe(row, points[i].x, points[i].y);
        fem2d_Triangle* t = nullptr;
        w.mesh->find_element_containing_point(&probe, t, tolerance);
        double out[2] = {0.0, 0.0}; // a point outside the mesh gives zeros
        if (t) {
            double u = 0.0;
            double v = 0.0;
            t->get_local_coordinates(&probe, &u, &v);
            probe_values(context, request.name, *t, u, v, points[i].x, points[i].y, out);
        }
        table.x_set_value(row, points[i].x);
        table.y_set_value(0, row, points[i].y);
        for (int c = 0; c < columns; ++c)
            table.y_set_value(c + 1, row, out[c]);
    }
    table.set_label_x("x");
    table.set_label_y(0, "y");
    if (columns == 2) {
        table.set_label_y(1, "Vector_x");
        table.set_label_y(2, "Vector_y");
    } else {
        table.set_label_y(1, request.name.c_str());
    }
    const std::string path =
        table_path(sys.project_folder, request.name + "_POST" + std::to_string(request.entry),
                   kTableNameLimit);
    publish_file(path, [&](const std::string& part) { table.print(part.c_str()); });
    return kStatusAnswered;
}

} // namespace planix_detail
