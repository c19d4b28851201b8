// The post-processing request interpreter of the run wrapper: one entry of
// "postprocessing.json" becomes a selection of solutions, a prepared
// quantity (domain flags, flux-density maxima) and one query per selected
// solution, whose global values go to "table_<name>_POST<n>.txt". A request
// whose query fails for any selected solution writes no table at all and
// reports the failure in its status.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_DomainList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/postprocessing_request.h"
#include "detail/postprocessing_tables.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;
using planix_detail::PostRequest;

constexpr int kStatusAnswered = 0;
constexpr const char* kEntryFailed =
    "Error: post-processing entry %d (%s \"%s\") failed with status %d\n";
constexpr int kStatusNotAnswered = 1;
constexpr int kStatusOtherPhysics = 2;
constexpr int kStatusSequenceItems = 1054000;
constexpr int kStatusEmptySequence = 1054001;
constexpr int kNoProblemType = 31;
constexpr int kNoProblemCode = 1053004;

constexpr std::size_t kNameLimit = 255;              // characters of a quantity name
constexpr std::size_t kTableNameLimitRequests = 127; // characters after the problem folder
constexpr double kDegree = 3.14159265358979323846 / 180.0;

void log_to_system(const Fem2d_Sys& sys, const char* text)
{
    if (sys.logger)
        sys.logger->log(text);
}

bool is_sampled(const fem_Param* p)
{
    return p && p->is_bound;
}

// 0-based sample index of a 1-based "sample_id" value, checked against the
// parameter's samples.
int sample_index(const fem_Param& p, int sample_id, const std::string& where)
{
    if (sample_id < 1 || sample_id > p.num_samples())
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "postprocessing.json: \"sample_id\" %d of \"%s\" is outside the %d samples of %s",
            sample_id, where.c_str(), p.num_samples(), p.name() ? p.name() : "");
    return sample_id - 1;
}

// "sequence" range of one item; returns 0 or the status that ends the request.
int select_sequence(const fem_Param& p, const json& item, const std::string& where, PostRequest& r)
{
    const json& ids = planix_detail::request_member(item, "sample_id", where);
    if (!ids.is_array() || ids.size() != 2 || !ids[0].is_number_integer() ||
        !ids[1].is_number_integer())
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: \"sample_id\" of \"%s\" is not two integers",
                           where.c_str());
    const int k = item.contains("every_k_slice")
                      ? planix_detail::request_int(item, "every_k_slice", where)
                      : 1;
    if (k < 1)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: \"every_k_slice\" %d of \"%s\" is not positive", k,
                           where.c_str());
    const long long first_id = ids[0].get<long long>();
    const long long last_id = ids[1].get<long long>();
    if (last_id < first_id)
        return kStatusEmptySequence;
    if (first_id < 1 || last_id > p.num_samples())
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: \"sample_id\" [%lld, %lld] of \"%s\" is outside "
                           "the %d samples of %s",
                           first_id, last_id, where.c_str(), p.num_samples(),
                           p.name() ? p.name() : "");
    const int first = static_cast<int>(first_id) - 1;
    const int last = static_cast<int>(last_id) - 1;
    r.count = (last - first) / k + 1;
    r.selected.clear();
    r.values.clear();
    for (int i = 0; i < r.count; ++i) {
        r.selected.push_back(first + i * k);
        r.values.push_back(p.sample(first + i * k));
    }
    return 0;
}

// The "Parameters" items; returns 0 or the status that ends the request.
int select_samples(const Fem2d_Sys& sys, const json& entry, PostRequest& r)
{
    const json& parameters = planix_detail::request_member(entry, "Parameters", r.where);
    const int num = planix_detail::request_int(parameters, "num", "Parameters");
    if (r.sequence && num > 1)
        return kStatusSequenceItems;
    const json& items = planix_detail::request_member(parameters, "items", "Parameters");
    if (!items.is_array() || static_cast<int>(items.size()) < num)
        throw yException2D(
            planix_detail::kInputErrorType, planix_detail::kBadInputCode,
            "postprocessing.json: \"items\" of \"Parameters\" holds fewer than %d items", num);
    for (int i = 0; i < num; ++i) {
        const json& item = items[static_cast<std::size_t>(i)];
        const std::string where = "items[" + std::to_string(i) + "]";
        const int id = planix_detail::request_int(item, "id", where);
        int j = 0;
        for (const fem_Param* p : sys.parameters) {
            if (!is_sampled(p))
                continue;
            const bool matches =
                p->id == id || (p->name() && std::strncmp(p->name(), "time", 4) == 0);
            if (matches) {
                r.x_label = p->name() ? p->name() : "";
                if (r.sequence) {
                    r.sequence_position = j;
                    if (const int status = select_sequence(*p, item, where, r))
                        return status;
                } else {
                    const int index = sample_index(
                        *p, planix_detail::request_int(item, "sample_id", where), where);
                    if (j < static_cast<int>(r.selected.size()))
                        r.selected[static_cast<std::size_t>(j)] = index;
                    r.count = 1;
                    r.values.assign(1, p->sample(index));
                }
            }
            ++j;
        }
    }
    return 0;
}

bool is_core_loss(const std::string& name)
{
    return name == "Total_Core_Loss" || name == "Total_Core_Loss_BrBt" || name == "Core_Loss";
}

// Selection, domains, type, name and core-loss settings of one entry;
// returns 0 or the status that ends the request.
int read_request(CFem2dRunWrapper& w, const json& entry, PostRequest& r)
{
    const Fem2d_Sys& sys = *w.system;
    const int P = sys.solution_list ? sys.solution_list->num_sampled : 0;
    r.sequence =
        entry.contains("sequence") && planix_detail::request_bool(entry, "sequence", r.where);
    if (!r.sequence && P > 0)
        r.selected.assign(static_cast<std::size_t>(P), 0);
    if (entry.contains("Parameters"))
        if (const int status = select_samples(sys, entry, r))
            return status;
    w.mesh->restore_show_setting();
    if (entry.contains("Domain")) {
        r.has_domain = true;
        r.domains = planix_detail::request_ids(entry, "Domain", r.where);
        w.domainFilter(r.domains.data(), static_cast<int>(r.domains.size()));
    }
    if (entry.contains("DomainPair"))
        r.pair_domains = planix_detail::request_ids(entry, "DomainPair", r.where);
    r.type = planix_detail::request_text(entry, "type", r.where);
    const json& quantity = planix_detail::request_member(entry, r.type.c_str(), r.where);
    r.name = planix_detail::request_text(quantity, "name", r.type);
    if (r.name.size() > kNameLimit)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: \"name\" of \"%s\" is longer than %zu characters",
                           r.type.c_str(), kNameLimit);
    if (quantity.contains("Coe_Coreloss")) {
        const json& c = quantity["Coe_Coreloss"];
        r.has_coreloss = true;
        r.coreloss[0] = planix_detail::request_double(c, "kh", "Coe_Coreloss");
        r.coreloss[1] = planix_detail::request_double(c, "kc", "Coe_Coreloss");
        r.coreloss[2] = planix_detail::request_double(c, "ke", "Coe_Coreloss");
    }
    if (quantity.contains("Method_Coreloss"))
        r.coreloss_method = planix_detail::request_int(quantity, "Method_Coreloss", r.type);
    planix_detail::read_request_phase(entry, quantity, r);
    // The three-term and Steinmetz evaluations read the coefficients.
    const bool br_bt = r.name == "Total_Core_Loss_BrBt";
    const bool needs_coefficients = (is_core_loss(r.name) && r.coreloss_method >= 0 &&
                                     r.coreloss_method <= 2 && !(br_bt && r.coreloss_method != 0));
    if (needs_coefficients && !r.has_coreloss && r.type != "DataTable")
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "postprocessing.json: key \"Coe_Coreloss\" of \"%s\" is missing",
                           r.type.c_str());
    if (entry.contains("physics")) {
        const std::string physics = planix_detail::request_text(entry, "physics", r.where);
        if (r.name == "energy" && w.get_problem_type(physics.c_str()) != sys.problem_type)
            return kStatusOtherPhysics;
    }
    return 0;
}

bool is_one_of(const std::string& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

void compute_flux_density_maxima(CFem2dRunWrapper& w)
{
    for (fem2d_Solution* s = w.system->solution_list ? w.system->solution_list->first : nullptr; s;
         s = s->next)
        w.mesh->triangles->Calc_maxB_test(s, w.mesh->unit);
}

// Domain flags and flux-density maxima that the quantity reads.
void prepare_quantity(CFem2dRunWrapper& w, const PostRequest& r)
{
    fem2d_DomainList* domains = w.mesh->domains;
    const int n = static_cast<int>(r.domains.size());
    if (is_one_of(r.name, {"Force", "nodeForce", "Torque"})) {
        if (r.has_domain && domains)
            domains->set_force_domains(r.domains.data(), n);
    } else if (r.name == "energy") {
        if (r.has_domain && domains)
            domains->set_energy_domains(r.domains.data(), n);
    } else if (is_one_of(r.name, {"Flux", "EMF"})) {
        if (r.has_domain && domains)
            domains->set_flux_domains(r.domains.data(), n, r.pair_domains.data(),
                                      static_cast<int>(r.pair_domains.size()));
    } else if (is_one_of(r.name, {"Total_Core_Loss", "Total_Core_Loss_BrBt", "Core_Loss"})) {
        if (r.has_domain && domains)
            domains->set_coreloss_domains(r.domains.data(), n);
        compute_flux_density_maxima(w);
    } else if (is_one_of(r.name, {"B_max", "Br_Bt_max", "CoreLoss_Br_Bt"})) {
        if (domains)
            domains->set_coreloss_domains(r.domains.data(), r.has_domain ? n : 0);
        compute_flux_density_maxima(w);
    } else if (is_one_of(r.name, {"Displacement_Field", "Strain", "Stress", "von_Mises_Stress"})) {
        if (!r.has_domain && w.coupling)
            w.mesh->hide_static_domains_deformation();
    }
}

// Turns the solutions to the request's instant (omega t = 0 without a
// "phase": an earlier request's instant does not stay).
void show_requested_instant(Fem2d_Sys& sys, const PostRequest& r)
{
    if (r.has_phase)
        std::printf("phase:%e, system phase:%e\n", r.phase_degrees * kDegree, sys.phase);
    planix_detail::show_instant(sys, r.phase_degrees);
}

void report_query(const Fem2d_Sys& sys, const std::string& name, int k, int count)
{
    if (!sys.context || !sys.progress)
        return;
    char text[100];
    std::snprintf(text, sizeof text, "Get Quantity: %s,%d/%d", name.c_str(), k, count);
    sys.progress->logText(text);
}

std::unique_ptr<fem_Table_Multicol> make_output_table(const PostRequest& r)
{
    auto table = std::make_unique<fem_Table_Multicol>(r.name == "Force" ? 2 : 1);
    table->ftable_allocate(r.count);
    table->set_label_x(r.x_label.c_str());
    for (int k = 0; k < r.count; ++k)
        table->x_set_value(k, r.values[static_cast<std::size_t>(k)]);
    return table;
}

void label_value_columns(fem_Table_Multicol& table, const std::string& name)
{
    if (table.n_col() == 1) {
        table.set_label_y(0, name.c_str());
        return;
    }
    table.set_label_y(0, (name + "_x").c_str());
    table.set_label_y(1, (name + "_y").c_str());
}

// A global value per metre of depth times the model's depth in metres; an
// axisymmetric value is the whole ring's already.
double global_scale(const CFem2dRunWrapper& w)
{
    const Fem2d_Sys& sys = *w.system;
    return sys.axisymmetric ? sys.sector_number : sys.sector_number * sys.thickness * w.mesh->unit;
}

// The three-line value file of a request without a parameter selection.
void write_value_file(const std::string& path, const std::string& name,
                      const KOR::FieldQuantityValue& record, bool axisymmetric, double scale)
{
    planix_detail::publish_file(path, [&](const std::string& part) {
        std::FILE* f = std::fopen(part.c_str(), "w");
        if (!f)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot create the table %s", path.c_str());
        if (name != "Force")
            std::fprintf(f, "%s\n1\n%e", name.c_str(), record.values[0] * scale);
        else if (axisymmetric)
            std::fprintf(f, "F_z\n1\n%e", record.values[0]);
        else if (record.m * record.n >= 2)
            std::fprintf(f, "F_x  F_y\n1 1\n%e  %e", record.values[0] * scale,
                         record.values[1] * scale);
        const bool failed = std::ferror(f) != 0;
        if (std::fclose(f) != 0 || failed)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot write the table %s", path.c_str());
    });
}

// The "GlobalQuantity" file of a request; the record holds the last
// selected solution's value when there is no output table.
int write_global_quantity(CFem2dRunWrapper& w, const PostRequest& r, fem_Table_Multicol* table,
                          const KOR::FieldQuantityValue& record)
{
    const std::string path = planix_detail::table_path(w.system->project_folder,
                                                       r.name + "_POST" + std::to_string(r.entry),
                                                       kTableNameLimitRequests);
    if (table) {
        if (r.name == "EMF")
            table->changeValuetoDirivative(w.system->time_step);
        planix_detail::publish_file(path,
                                    [&](const std::string& part) { table->print(part.c_str()); });
        return kStatusAnswered;
    }
    if (!record.values || record.kind != 4) {
        std::printf("Error: %s is not a global quantity; no table is written.\n", r.name.c_str());
        return kStatusNotAnswered;
    }
    write_value_file(path, r.name, record, w.system->axisymmetric, global_scale(w));
    return kStatusAnswered;
}

// One query per selected solution; every query must answer for the
// request to count as answered.
int evaluate_selection(CFem2dRunWrapper& w, const PostRequest& r, int start, int end,
                       fem_Table_Multicol* table, KOR::FieldQuantityValue& record)
{
    Fem2d_Sys& sys = *w.system;
    const double scale = global_scale(w);
    const double* coefficients = r.has_coreloss ? r.coreloss : nullptr;
    int k = 0;
    bool all_answered = true;
    for (fem2d_Solution* s = sys.solution_list ? sys.solution_list->first : nullptr; s;
         s = s->next) {
        if (!planix_detail::is_selected(w, r, s))
            continue;
        if (r.sequence)
            sys.solution_list->update_params(s->sample, sys.parameters);
        log_to_system(sys, "Get Field Quantity....\n");
        report_query(sys, r.name, k, r.count);
        record.clear();
        const int status = w.getFieldQuantities(s, r.name.c_str(), &record, true, r.entry,
                                                coefficients, r.coreloss_method);
        all_answered = all_answered && status == 0;
        if (sys.context && sys.progress)
            sys.progress->setPosition(r.count > 0 ? start + k * (end - start) / r.count : end);
        log_to_system(sys, "Finish Field Quantity Calculation!\n");
        if (table) {
            for (int c = 0; record.values && c < record.n && c < record.m * record.n &&
                            c < table->n_col() && k < table->n_item();
                 ++c)
                table->y_set_value(c, k, record.values[c] * scale);
            record.clear();
        }
        ++k;
    }
    if (k == 0)
        std::printf("Error: no solution matches the selection of postprocessing_%d.\n", r.entry);
    return k > 0 && all_answered ? kStatusAnswered : kStatusNotAnswered;
}

} // namespace

void CFem2dRunWrapper::domainFilter(const int* ids, int count)
{
    if (!ids || !mesh || !mesh->triangles)
        return;
    int shown = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        t->shown = false;
        for (int i = 0; i < count && !t->shown; ++i)
            t->shown = t->domain_index == ids[i];
        shown += t->shown ? 1 : 0;
    }
    mesh->shown_count = shown;
}

void CFem2dRunWrapper::set_probe_folder(const char* folder)
{
    probe_folder_ = folder ? folder : "";
}

int CFem2dRunWrapper::OperateProcess(int entry, int start, int end)
{
    if (!system || !mesh || !mesh->triangles)
        throw yException2D(kNoProblemType, kNoProblemCode,
                           "No problem is loaded for post-processing!");
    mesh->require_edges();
    PostRequest r;
    r.entry = entry;
    r.where = "postprocessing_" + std::to_string(entry);
    const json request = planix_detail::read_request_entry(system->project_folder, entry);
    log_to_system(*system, "Finish Reading the File...\n");
    mesh->restore_show_setting();
    if (const int status = read_request(*this, request, r))
        return status;
    std::unique_ptr<fem_Table_Multicol> table;
    if (r.count > 0 && r.type == "GlobalQuantity")
        table = make_output_table(r);
    prepare_quantity(*this, r);
    show_requested_instant(*system, r);

    KOR::FieldQuantityValue record;
    if (r.type == "DataTable")
        return planix_detail::data_table_request(*this, r);
    if (r.type == "Table")
        if (const int status = planix_detail::table_request(*this, request[r.type], r, record))
            return status;

    int status = evaluate_selection(*this, r, start, end, table.get(), record);
    if (table)
        label_value_columns(*table, r.name);
    if (status == kStatusAnswered && r.type == "GlobalQuantity")
        status = write_global_quantity(*this, r, table.get(), record);
    else if (status != kStatusAnswered && r.type == "GlobalQuantity")
        std::printf("Error: %s is not answered for every selected solution; no table is written.\n",
                    r.name.c_str());
    record.clear();
    if (status != kStatusAnswered) {
        std::printf(kEntryFailed, entry, r.type.c_str(), r.name.c_str(), status);
        return status;
    }
    log_to_system(*system, "The vtk files are generated!\n");
    return status;
}
