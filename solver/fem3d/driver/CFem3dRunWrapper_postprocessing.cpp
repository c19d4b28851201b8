// The post-processing entry of the run wrapper: one "postprocessing_<n>" of
// the request file beside the problem, on the kept problem or on the problem
// reloaded with its saved solutions. The entry returns the request's status,
// so a host tells an answered request from one that produced nothing; a
// failed request leaves no table behind. Times are processor seconds.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_Coupling.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_DomainGroupList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Motion.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/request_json.h"
#include "driver/detail/motion_pose.h"
#include "driver/detail/run_messages.h"
#include "driver/detail/wrapper_fields.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr char kEntryName[] = "CFem3dRunWrapper::PostProcessingEntry_Brief";
constexpr int kStatusEnergyPhysics = 2;
constexpr int kStatusSequenceParameters = 1054000;
constexpr int kStatusEmptySequence = 1054001;
constexpr int kStatusColumns = 1053002;
constexpr int kTableType = 31;
constexpr int kNoProblemType = 31;
constexpr int kNoProblemCode = 1053006;
constexpr int kMissingPartCode = 1053007;
constexpr const char* kTwoPhases =
    "postprocessing.json: \"%s\" gives \"phase\" %g beside \"type\" and %g in \"%s\"";

[[noreturn]] void request_failed(const std::string& message)
{
    throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode, "%s",
                       message.c_str());
}

[[noreturn]] void write_failed(const std::string& message)
{
    throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode, "%s",
                       message.c_str());
}

int request_int(const json& o, const char* key, const std::string& where)
{
    return ydetail::request_int(o, key, where, request_failed);
}
double request_double(const json& o, const char* key, const std::string& where)
{
    return ydetail::request_double(o, key, where, request_failed);
}
std::string request_text(const json& o, const char* key, const std::string& where)
{
    return ydetail::request_text(o, key, where, request_failed);
}

// The evaluators' angle (radians) of a request's "phase" (degrees), given
// beside "type" or in the quantity object (in both, the same value). A
// phase theta asks for the harmonic fields at omega t = theta, Re(X
// e^(j theta)) under the solves' time factor e^(j omega t); the
// evaluators and fem3d_Solution::multiply_with_phase take Re(X e^(-j
// angle)), so the angle is -theta. Every quantity of the request, a
// field's, a global value's or a table column's, is answered through
// quantity_at_instant at that angle.
double requested_angle(const json& request, const json& quantity, const std::string& where,
                       const std::string& type)
{
    const bool beside = request.contains("phase"), inside = quantity.contains("phase");
    const double degrees = beside   ? request_double(request, "phase", where)
                           : inside ? request_double(quantity, "phase", type)
                                    : 0.0;
    if (beside && inside && request_double(quantity, "phase", type) != degrees)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           kTwoPhases, where.c_str(), degrees,
                           request_double(quantity, "phase", type), type.c_str());
    return -degrees * std::numbers::pi / 180.0;
}

// A "qes" solution turned to a request's angle for its evaluators, which
// then take no angle of their own (the E, D and J evaluator turned it a
// second time), and turned back when the request is done, so that the next
// request finds the solution as solved (a kept turn added the phases of
// the requests). Its nodal values hold no impressed source part.
class TurnedSolution {
public:
    TurnedSolution(fem3d_Solution* solution, double angle)
        : solution_(angle != 0.0 ? solution : nullptr), angle_(angle)
    {
        if (solution_)
            solution_->multiply_with_phase(angle_);
    }
    ~TurnedSolution()
    {
        if (solution_)
            solution_->multiply_with_phase(-angle_);
    }
    TurnedSolution(const TurnedSolution&) = delete;
    TurnedSolution& operator=(const TurnedSolution&) = delete;

private:
    fem3d_Solution* solution_;
    double angle_;
};

// The quantity name of solution s seen at the evaluators' angle: the
// evaluators take the angle, a "qes" solution is turned to it for the
// query instead. The solution keeps its values.
int quantity_at_instant(CFem3dRunWrapper& w, fem3d_Solution* s, const char* name,
                        KOR::FieldQuantityValue* record, bool write, double x, double angle,
                        int index, double* coefficients, int step, int method)
{
    const bool turn = w.system->problem_type == 5;
    const TurnedSolution turned(turn ? s : nullptr, angle);
    return w.getFieldQuantities(s, name, record, write, x, turn ? 0.0 : angle, index, coefficients,
                                step, method);
}

void log_postprocessing_line(KOR::ILogger* logger, const char* text)
{
    if (logger)
        logger->log(text);
}

const char* calendar_time()
{
    const std::time_t now = std::time(nullptr);
    const char* text = std::ctime(&now);
    return text ? text : "\n";
}

// The problem folder of a base path, with its separator ("" without one).
std::string folder_of(const std::string& base)
{
    const std::size_t slash = base.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
}

std::vector<const fem_Param*> active_parameters(const Fem3d_Sys& sys)
{
    std::vector<const fem_Param*> active;
    for (const fem_Param* p : sys.parameters)
        if (p && p->is_bound)
            active.push_back(p);
    return active;
}

// A 0-based sample index from a request's 1-based sample id, checked.
int sample_index(long long id, const fem_Param& p, const std::string& where)
{
    if (id < 1 || id > p.num_samples())
        throw yException3D(
            voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
            "postprocessing.json: sample %lld of \"%s\" in \"%s\" is outside 1 .. %d", id,
            p.name() ? p.name() : "", where.c_str(), p.num_samples());
    return static_cast<int>(id - 1);
}

// The quantity name of a request entry, "" where the entry names none.
std::string requested_name(const json& request)
{
    const auto type = request.find("type");
    if (type == request.end() || !type->is_string())
        return {};
    const auto quantity = request.find(type->get<std::string>());
    if (quantity == request.end() || !quantity->is_object())
        return {};
    const auto name = quantity->find("name");
    return name != quantity->end() && name->is_string() ? name->get<std::string>() : std::string();
}

// What one request entry selected.
struct Selection {
    bool sequence = false;
    std::vector<int> slots;     // "sequence" false: one sample index per active parameter
    std::vector<int> indices;   // "sequence" true: the selected sample indices
    std::vector<double> values; // the selected sample values
    int count = 0;
    std::string x_label;
};

// Reads "Parameters" into the selection; a status other than 0 ends the request.
int read_parameters(const Fem3d_Sys& sys, const json& request, const std::string& where,
                    Selection& sel)
{
    const std::vector<const fem_Param*> active = active_parameters(sys);
    sel.slots.assign(active.size(), 0);
    if (!request.contains("Parameters"))
        return 0;
    const json& params = ydetail::request_member(request, "Parameters", where, request_failed);
    const int num = request_int(params, "num", "Parameters");
    if (sel.sequence && num > 1)
        return kStatusSequenceParameters;
    if (num <= 0)
        return 0;
    const json& items = ydetail::request_member(params, "items", "Parameters", request_failed);
    if (!items.is_array() || static_cast<int>(items.size()) < num)
        request_failed(
            "postprocessing.json: \"items\" of \"Parameters\" holds fewer than \"num\" items");
    for (int i = 0; i < num; ++i) {
        const json& item = items[static_cast<std::size_t>(i)];
        const std::string item_where = "Parameters item " + std::to_string(i + 1);
        const std::string name =
            item.contains("name") ? request_text(item, "name", item_where) : std::string();
        const bool has_id = item.contains("id");
        const double id = has_id ? request_double(item, "id", item_where) : 0.0;
        for (std::size_t c = 0; c < active.size(); ++c) {
            const fem_Param& p = *active[c];
            if (!((has_id && id == p.id) || (p.name() && name == p.name())))
                continue;
            if (sel.sequence) {
                const json& range =
                    ydetail::request_member(item, "sample_id", item_where, request_failed);
                if (!range.is_array() || range.size() != 2 || !range[0].is_number_integer() ||
                    !range[1].is_number_integer())
                    request_failed("postprocessing.json: \"sample_id\" of \"" + item_where +
                                   "\" is not a pair of integers");
                const int k = request_int(item, "every_k_slice", item_where);
                if (k <= 0)
                    request_failed("postprocessing.json: \"every_k_slice\" of \"" + item_where +
                                   "\" is not positive");
                const long long first = range[0].get<long long>();
                const long long last = range[1].get<long long>();
                const long long count = (last - first) / k + 1;
                if (count <= 0 || last < first)
                    return kStatusEmptySequence;
                sample_index(first, p, item_where);
                sample_index(first + (count - 1) * k, p, item_where);
                sel.indices.clear();
                sel.values.clear();
                for (long long j = 0; j < count; ++j) {
                    const int s = static_cast<int>(first - 1 + j * k);
                    sel.indices.push_back(s);
                    sel.values.push_back(p.sample(s));
                }
                sel.count = static_cast<int>(count);
            } else {
                const int s =
                    sample_index(request_int(item, "sample_id", item_where), p, item_where);
                sel.slots[c] = s;
                sel.values.assign(1, p.sample(s));
                sel.count = 1;
            }
            sel.x_label = p.name() ? p.name() : "";
        }
    }
    return 0;
}

// Whether a solution with label row `row` is selected; x receives its value.
bool selected(const Selection& sel, const fem3d_SolutionList& list, int place, double& x)
{
    x = 0.0;
    if (list.n_swept == 0 || list.labels == nullptr)
        return true;
    if (place >= list.n_combinations)
        return false;
    const int* row = list.labels[place];
    for (int j = 0; j < list.n_swept; ++j) {
        if (!sel.sequence) {
            if (j < static_cast<int>(sel.slots.size()) && row[j] != sel.slots[j])
                return false;
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < sel.indices.size(); ++i)
            if (row[j] == sel.indices[i]) {
                found = true;
                x = sel.values[i];
            }
        if (!found)
            return false;
    }
    if (!sel.sequence && !sel.values.empty())
        x = sel.values.front();
    return true;
}

// The core-loss keys of a quantity: the four coefficients (when given) and
// the method (-1 when absent).
struct CoreLossRequest {
    double coefficients[4] = {0.0, 0.0, 0.0, 0.0};
    bool given = false;
    int method = -1;
};

CoreLossRequest read_core_loss(const json& quantity, const std::string& type)
{
    CoreLossRequest r;
    r.given = quantity.contains("Coe_Coreloss");
    if (r.given) {
        const json& coe = ydetail::request_member(quantity, "Coe_Coreloss", type, request_failed);
        const char* keys[4] = {"kh", "kc", "ke", "kcStein"};
        for (int k = 0; k < 4; ++k)
            r.coefficients[k] = request_double(coe, keys[k], "Coe_Coreloss");
    }
    if (quantity.contains("Method_Coreloss"))
        r.method = request_int(quantity, "Method_Coreloss", type);
    return r;
}

// The solutions along the row parameter (swept column `column`), the other
// parameters at the selection's slots, chained through subset_next; at
// most `samples` of them. Null when none matches.
fem3d_Solution* table_row(const fem3d_SolutionList& list, const Selection& sel, int column,
                          int samples)
{
    fem3d_Solution* first = nullptr;
    fem3d_Solution* last = nullptr;
    int taken = 0;
    int place = 0;
    for (fem3d_Solution* s = list.head; s && taken < samples; s = s->next, ++place) {
        bool match = place < list.n_combinations && list.labels;
        for (int j = 0; match && j < list.n_swept; ++j)
            if (j != column && list.labels[place][j] != sel.slots[static_cast<std::size_t>(j)])
                match = false;
        if (!match)
            continue;
        s->subset_next = nullptr;
        (last ? last->subset_next : first) = s;
        last = s;
        ++taken;
    }
    return first;
}

// The request's domains as the force, energy, flux or core-loss domains of
// the quantity named.
void select_quantity_domains(fem3d_DomainList& domains, const std::string& name,
                             std::vector<int>& ids)
{
    int* id = ids.data();
    const int n = static_cast<int>(ids.size());
    if (name == "Force" || name == "nodeForce" || name == "Torque")
        domains.select_force_domains(id, n);
    else if (name == "energy" || name == "Total_OhmLoss")
        domains.select_energy_domains(id, n);
    else if (name == "Flux")
        domains.select_flux_domains(id, n);
    else if (name == "Total_Core_Loss" || name == "Core_Loss")
        domains.select_coreloss_domains(id, n);
}

// A circuit's source part joins the edge values of a solution once.
void combine_circuit_source(const Fem3d_Mesh& mesh, fem3d_Solution& s)
{
    if (!s.add_source || s.source_combined || !s.edge || !s.edge_source || !mesh.edges)
        return;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        if (s.edge_source[e->id] != 0.0)
            s.edge[e->id] += s.edge_source[e->id];
    s.source_combined = 1;
}

// The global quantity's file at path: the table over the selection, or
// the one value (three for a force) with its label.
void write_global_quantity(const std::string& path, fem_Table_Multicol* table,
                           const KOR::FieldQuantityValue& record, const std::string& name)
{
    if (table) {
        table->print(path.c_str());
        return;
    }
    FILE* f = std::fopen(path.c_str(), "w+");
    if (f == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "cannot open the file %s for writing", path.c_str());
    if (record.n == 3 && record.m == 1)
        std::fprintf(f, "Force_x  Force_y  Force_z\n1 2\n%e  %e  %e", record.values[0],
                     record.values[1], record.values[2]);
    else
        std::fprintf(f, "%s\n1\n%e", name.c_str(), record.values[0]);
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "cannot write the file %s", path.c_str());
}

void check_name_part(const std::string& part)
{
    if (part.find_first_of("/\\") != std::string::npos)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "the table name part %s holds a path separator", part.c_str());
}

// The parameter table's file "table_<row>_<col>....txt" in folder: the
// labels, then a row per solution, the row parameter's value and the
// columns' values (rows x (count + 1) in record, column by column).
void write_parameter_table(const std::string& folder, const KOR::FieldQuantityValue& record,
                           const std::string& row_name, const std::vector<std::string>& columns,
                           int count)
{
    std::string middle = row_name;
    for (const std::string& c : columns)
        middle += "_" + c;
    check_name_part(middle);
    const int rows = record.m;
    ydetail::publish_file(
        folder + "table_" + middle + ".txt",
        [&](const std::string& part) {
            FILE* f = std::fopen(part.c_str(), "w+");
            if (f == nullptr)
                throw yException3D(voluna::detail::kInputErrorType,
                                   voluna::detail::kMissingInputCode,
                                   "cannot open the file %s for writing", part.c_str());
            std::fprintf(f, "%s ", row_name.c_str());
            for (const std::string& c : columns)
                std::fprintf(f, "%s ", c.c_str());
            std::fprintf(f, "\n");
            // The quantities in exponent form: energies and forces of a few
            // microjoules or micronewtons must not print as 0.000000.
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j <= count; ++j)
                    std::fprintf(f, j == 0 ? "%f  " : "%e  ",
                                 record.values[static_cast<long>(j) * rows + i]);
                std::fprintf(f, "\n");
            }
            const bool failed = std::ferror(f) != 0;
            if (std::fclose(f) != 0 || failed)
                throw yException3D(voluna::detail::kInputErrorType,
                                   voluna::detail::kMissingInputCode, "cannot write the file %s",
                                   part.c_str());
        },
        write_failed);
}

// The parameter table over the solutions chained by subset_next from list:
// column 0 the row parameter's samples, then the first count columns' global
// quantities, seen at the evaluators' angle; written when write is set.
void fill_table(CFem3dRunWrapper& w, fem3d_Solution* list, KOR::FieldQuantityValue& record,
                const std::string& row_name, const std::vector<std::string>& columns, int count,
                double angle, bool write)
{
    fem_Param* param = nullptr;
    for (fem_Param* p : w.system->parameters)
        if (p && p->is_bound && p->name() && row_name == p->name())
            param = p;
    if (param == nullptr)
        throw yException3D(kTableType, kStatusColumns,
                           "Multiple parameters or parameter does not exist!");
    int rows = 0;
    for (const fem3d_Solution* s = list; s; s = s->subset_next)
        ++rows;
    record.clear();
    record.values = nullptr;
    record.Init(rows, count + 1);
    int r = 0;
    for (fem3d_Solution* s = list; s; s = s->subset_next, ++r) {
        const double value = param->sample(r);
        record.values[r] = value;
        if (param->value_ptr)
            *param->value_ptr = value;
        for (int j = 0; j < count; ++j) {
            const char* name = columns[static_cast<std::size_t>(j)].c_str();
            KOR::FieldQuantityValue scratch;
            const int status =
                quantity_at_instant(w, s, name, &scratch, false, 0.0, angle, 0, nullptr, -1, -1);
            if (status != 0 || scratch.kind != 4 || scratch.values == nullptr)
                throw yException3D(
                    voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                    "postprocessing.json: the table column %s is not a global quantity", name);
            record.values[static_cast<long>(j + 1) * rows + r] = scratch.values[0];
        }
    }
    if (write)
        write_parameter_table(folder_of(w.system->case_name()), record, row_name, columns, count);
}

// A "Table" request: the solutions along its row parameter, the others at
// the selection's slots, as the columns it names (0, or the status of a
// request the table cannot take).
int table_request(CFem3dRunWrapper& w, const json& request, const json& quantity,
                  const std::string& type, const std::string& where, const Selection& sel,
                  KOR::FieldQuantityValue& record)
{
    const fem3d_SolutionList& list = *w.system->solution_list;
    if (sel.sequence)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "postprocessing.json: a \"Table\" of \"%s\" cannot take a sequence",
                           where.c_str());
    const int row_id = request_int(quantity, "row_parameter", type);
    const std::vector<const fem_Param*> active = active_parameters(*w.system);
    int column = -1;
    for (std::size_t c = 0; c < active.size(); ++c)
        if (active[c]->id == row_id)
            column = static_cast<int>(c);
    if (column < 0)
        throw yException3D(kTableType, kStatusColumns,
                           "Multiple parameters or parameter does not exist!");
    const fem_Param& row_param = *active[static_cast<std::size_t>(column)];
    const int num_col = request_int(quantity, "num_col", type);
    const json& columns = ydetail::request_member(quantity, "columns", type, request_failed);
    if (!columns.is_array() || static_cast<int>(columns.size()) != num_col) {
        std::printf("The column number is set incorrectly!\n");
        return kStatusColumns;
    }
    std::vector<std::string> column_names;
    for (const json& c : columns)
        column_names.push_back(request_text(c, "name", "columns"));
    fem3d_Solution* first = table_row(list, sel, column, row_param.num_samples());
    const double angle = requested_angle(request, quantity, where, type);
    if (first == nullptr) {
        std::printf("Error: no stored solution forms a row of the table.\n");
        return 1;
    }
    fill_table(w, first, record, row_param.name() ? row_param.name() : "", column_names, num_col,
               angle, true);
    record.clear();
    return 0;
}

// A remeshed motion's stored part meshes, one a position after the first,
// read back before its solutions (the motion steps its own positions);
// false for any other problem.
bool restore_remeshed_parts(Fem3d_Sys& sys, Fem3d_Mesh& mesh)
{
    const int positions = voluna::detail::motion_positions(sys);
    const fem3d_Motion* motion = positions > 0 ? sys.motions->head : nullptr;
    if (motion == nullptr || !motion->remesh())
        return false;
    const fem3d_DomainGroup* moving =
        motion->moving_groups ? motion->moving_groups->get_grp_by_id(0) : nullptr;
    const int part = motion->get_remesh_domain_id();
    if (moving == nullptr || part < 0)
        throw yException3D(
            kNoProblemType, kNoProblemCode,
            "post-processing of a remeshed motion: the motion has no moving or remeshed domain");
    std::vector<int> ids;
    for (const fem3d_Domain* d : moving->domains)
        if (d)
            ids.push_back(d->id);
    if (mesh.restore_part_meshes(&sys, positions, part, ids) != 0)
        throw yException3D(kNoProblemType, kMissingPartCode,
                           "post-processing of a remeshed motion: a part mesh "
                           "\"part_mesh_<step>.prbmsh\" of its %d "
                           "positions cannot be opened",
                           positions);
    return true;
}

} // namespace

int CFem3dRunWrapper::PostProcessingEntry_Brief(const char* problem, const char* code, int entry,
                                                double& frequency, ISolverContext* context_,
                                                ISolverProgress* progress_, KOR::ILogger* logger_,
                                                const char* settings, int step)
{
    try {
        context = context_;
        progress = progress_;
        logger = logger_;
        log_postprocessing_line(logger_, "Enter the PostProcessingEntry...\n");
        std::printf("%s\n", kEntryName);
        log_postprocessing_line(logger_, kEntryName);
        const std::clock_t start = std::clock();
        if (progress_) {
            progress_->setRangeMinimum(0);
            progress_->setRangeMaximum(100);
            progress_->setPosition(0);
            voluna::detail::send_time(progress_, start);
            voluna::detail::send(progress_, "Evaluating...");
        }
        const bool loaded = system && mesh && step < 0;
        if (!loaded) {
            release_problem();
            reload_problem(problem, code, context_, progress_, logger_, settings, -1);
        } else {
            complete_kept_mesh(); // a run for such a host left it to the first request
        }
        if (coupling) {
            const int status = coupled_postprocessing(entry, frequency, step, loaded);
            if (progress_)
                progress_->setPosition(100);
            return status;
        }
        if (system->formulation_switched) {
            system->switched_formu();
            system->formulation_switched = false;
        }
        if (!loaded) {
            if (progress_)
                voluna::detail::send(progress_, "Loading solutions ...");
            if (restore_remeshed_parts(*system, *mesh) && progress_)
                progress_->setPosition(5);
            restore_solution(0, mesh->subproblem);
        }
        // The scalar potential's edge values already hold its source field.
        if (!(system->problem_type == 2 && system->formulation == 1))
            restore_source(step);
        if (progress_)
            progress_->setPosition(10);
        const int status = OperateProcess(entry, frequency, step, loaded ? 10 : 0, 99);
        if (progress_) {
            progress_->setPosition(100);
            char text[256];
            std::snprintf(text, sizeof text, "Time used: %.3f",
                          voluna::detail::seconds_since(start));
            progress_->logText(text);
        } else {
            std::printf("Timestamp %.3f\n", voluna::detail::seconds_since(start));
            std::printf("Date and Time: \t%s\n", calendar_time());
        }
        return status;
    } catch (const yException3D& e) {
        e.print();
        throw;
    }
}

int CFem3dRunWrapper::coupled_postprocessing(int entry, double& frequency, int step, bool loaded)
{
    // Each analysis in turn becomes the wrapper's system; the main system
    // comes back however the entry ends.
    struct Current {
        Fem3d_Sys*& slot;
        Fem3d_Sys* kept;
        ~Current() { slot = kept; }
    } current{system, system};
    const int n = static_cast<int>(coupling->sub_systems.size());
    int status = 0, from = loaded ? 10 : 0;
    for (int i = 0; i < n; ++i) {
        Fem3d_Sys* analysis = coupling->sub_systems[i];
        analysis->is_coupled = true;
        system = analysis;
        if (analysis->formulation_switched) {
            analysis->switched_formu();
            analysis->formulation_switched = false;
        }
        if (!loaded)
            restore_solution(i, -1);
        if (!(analysis->problem_type == 2 && analysis->formulation == 1))
            restore_source(step);
        const int to = (i + 1) * 100 / n;
        status = OperateProcess(entry, frequency, -1, from, to);
        from = to;
    }
    return status;
}

int CFem3dRunWrapper::OperateProcess(int entry, double& frequency, int step, int progressFrom,
                                     int progressTo)
{
    if (system == nullptr || mesh == nullptr || mesh->elements == nullptr)
        throw yException3D(kNoProblemType, kNoProblemCode,
                           "post-processing without a loaded problem");
    const std::string base = system->case_name();
    const std::string folder = folder_of(base);
    const std::string where = "postprocessing_" + std::to_string(entry);
    const json request =
        ydetail::read_request_entry(folder + "postprocessing.json", entry, request_failed);
    // The whole facet list before the domains are marked on it, unless the
    // quantity reads only the facets a nodal read kept.
    if (!voluna::detail::query_reads_kept_facets(*system, requested_name(request).c_str()))
        mesh->require_facets();
    // The shown elements of a "Domain" list are undone on every way out.
    struct ShowAll {
        Fem3d_Mesh& mesh;
        ~ShowAll() { mesh.restore_show_setting(); }
    } show_all{*mesh};

    if (mesh->elements->head && mesh->elements->head->volume == 0.0)
        mesh->elements->calc_volume();
    mesh->elements->element_domain_identification(system, mesh);

    Selection sel;
    sel.sequence = request.contains("sequence") &&
                   ydetail::request_bool(request, "sequence", where, request_failed);
    if (const int status = read_parameters(*system, request, where, sel); status != 0)
        return status;

    const std::string type = request_text(request, "type", where);
    const json& quantity = ydetail::request_member(request, type.c_str(), where, request_failed);
    CoreLossRequest core_loss = read_core_loss(quantity, type);
    const bool has_coefficients = core_loss.given;
    const int method = core_loss.method;
    const int modal_order =
        quantity.contains("modalOrder") ? request_int(quantity, "modalOrder", type) : -1;

    std::vector<int> domain_ids;
    const bool has_domains = request.contains("Domain");
    if (has_domains) {
        // One-based in the request (a domain number plus one, as the solver
        // input compiler writes it): the read ids, less one, are the numbers.
        domain_ids = ydetail::request_ids(request, "Domain", where, request_failed);
        domainFilter(domain_ids.data(), static_cast<int>(domain_ids.size()));
    } else {
        mesh->restore_show_setting();
    }
    const std::string name = request_text(quantity, "name", type);
    if (request.contains("physics")) {
        const int physics = get_problem_type(request_text(request, "physics", where));
        if (name == "energy" && physics != system->problem_type)
            return kStatusEnergyPhysics;
    }
    if ((name == "Total_Core_Loss" || name == "Core_Loss") && method >= 0 && method <= 2 &&
        !has_coefficients)
        throw yException3D(
            voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
            "postprocessing.json: core-loss method %d of \"%s\" needs \"Coe_Coreloss\"", method,
            where.c_str());

    KOR::FieldQuantityValue record;
    record.kind = 1;
    fem3d_SolutionList* list = system->solution_list;
    if (list == nullptr || list->head == nullptr)
        throw yException3D(kNoProblemType, kNoProblemCode,
                           "post-processing of %s: no solution is loaded", where.c_str());

    if (type == "Table")
        return table_request(*this, request, quantity, type, where, sel, record);

    // Field and global quantities.
    if (has_domains)
        select_quantity_domains(*mesh->domains, name, domain_ids);
    // The core losses read each element's peak flux density over the stored solutions.
    if (name == "Total_Core_Loss" || name == "Core_Loss")
        for (fem3d_Solution* s = list->head; s; s = s->next)
            mesh->elements->Calc_maxB_test(s, mesh->scaling_factor);
    const bool global = type == "GlobalQuantity";
    const int n_columns = name == "Force" ? 3 : 1;
    std::unique_ptr<fem_Table_Multicol> table;
    if (global && sel.count > 0) {
        table = std::make_unique<fem_Table_Multicol>(n_columns);
        table->ftable_allocate(sel.count);
        table->set_label_x(sel.x_label.c_str());
        for (int i = 0; i < sel.count; ++i)
            table->x_set_value(i, sel.values[static_cast<std::size_t>(i)]);
    }
    const double angle = requested_angle(request, quantity, where, type);
    const int problem = system->problem_type;
    int W = 0;
    int place = 0;
    int status = 0;
    bool answered = false;
    for (fem3d_Solution* s = list->head; s; s = s->next, ++place) {
        double x = 0.0;
        const bool take = problem == 19 ? place + 1 == modal_order : selected(sel, *list, place, x);
        if (!take)
            continue;
        combine_circuit_source(*mesh, *s);
        if ((problem == 19 || problem == 20) && place + 1 == modal_order && list->frequencies &&
            list->frequencies[place] > 0.0)
            frequency = list->frequencies[place];
        if (system->logger)
            system->logger->log("Get Field Quantity....\n");
        if (context && progress) {
            char text[256];
            std::snprintf(text, sizeof text, "Get Quantity: %s,%d/%d", name.c_str(), W, sel.count);
            progress->logText(text);
        }
        status =
            quantity_at_instant(*this, s, name.c_str(), &record, !global, x, angle, entry,
                                has_coefficients ? core_loss.coefficients : nullptr, step, method);
        if (status != 0)
            return status;
        answered = true;
        if (context && progress)
            progress->setPosition(sel.count < 1
                                      ? progressTo
                                      : progressFrom + (progressTo - progressFrom) * W / sel.count);
        if (table && record.values && record.m > 0) {
            if (W >= table->n_item())
                throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                                   "%s: more solutions are selected than the table has rows (%d)",
                                   where.c_str(), table->n_item());
            for (int c = 0; c < n_columns && c < record.m * record.n; ++c)
                table->y_set_value(c, W, record.values[c]);
        }
        ++W;
    }
    if (!answered)
        return 1;
    if (!global)
        return 0;
    if (record.kind != 4 || record.values == nullptr || record.m == 0 || record.n == 0) {
        std::printf("Error: %s is not a global quantity.\n", name.c_str());
        return 1;
    }
    if (n_columns == 1) {
        if (table)
            table->set_label_y(0, name.c_str());
    } else if (table) {
        for (int c = 0; c < 3; ++c)
            table->set_label_y(c, (name + (c == 0 ? "_x" : c == 1 ? "_y" : "_z")).c_str());
    }
    check_name_part(name);
    std::string path = folder + "table_" + name + "_POST" + std::to_string(entry);
    if (mesh->subproblem >= 0)
        path += "_" + std::to_string(mesh->subproblem);
    path += ".txt";
    ydetail::publish_file(
        path,
        [&](const std::string& part) { write_global_quantity(part, table.get(), record, name); },
        write_failed);
    return 0;
}

void CFem3dRunWrapper::creat_table(fem3d_Solution* list, KOR::FieldQuantityValue* record,
                                   const std::string& row_name,
                                   const std::vector<std::string>& columns, int count, bool write)
{
    fill_table(*this, list, *record, row_name, columns, count, 0.0, write);
}
