// The wrapper's reduced runs: the reduced solve of the kept problem over a
// refined set of parameter samples, and the parameter-quantity table of a
// quantity evaluated on each row's restored field. The host builds the
// model's basis before (fem2d_MOR::generate_reduction_model).
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Param.h"
#include "fem_Table.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"
#include "detail/postprocessing_request.h"

#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kSeparator = "---------------------------------\n";
constexpr const char* kSolvingWith = "Solving with parameters: \n";
constexpr const char* kOnlyParametric = "Error: only parametric problems are supported.....\n";
constexpr const char* kTypeNotSupported = "Error: Problem type not supported!\n";
constexpr const char* kNoParameter = "Multiple parameters or parameter does not exist!";
constexpr int kNoParameterType = 31;
constexpr int kNoParameterCode = 1053002;
constexpr const char* kTimeTorqueFile = "table_pod_time_torqe.txt";
constexpr std::size_t kTableNameLimit = 255;
// Sample counts of the reduced runs: the eddy-current rows are cheap
// complex solves of the reduced system, the others one sweep each.
constexpr int kEddyRefinement = 100;
constexpr int kSweepRefinement = 10;

// Resamples every swept parameter k times as finely and gives the model
// its sample rows.
void refine_samples(Fem2d_Sys& sys, fem2d_MOR& mor, int k)
{
    // Null and unbound parameters are skipped. The resampling acts on the kept problem's own
    // parameters, whose samples creat_table_mor later reads by row number.
    for (fem_Param* p : sys.parameters)
        if (p && p->is_bound)
            p->resampling(k);
    // Must follow the resampling: it is handed the refined parameters, and the solves and tables
    // then run over num_samples rows.
    mor.allocate_reduced_solution_labels(sys.parameters);
}

void write_time_torque(const Fem2d_Sys& sys, const fem2d_MOR& mor)
{
    const std::string path = planix_detail::join_path(sys.project_folder, kTimeTorqueFile);
    planix_detail::publish_file(path, [&](const std::string& part) {
        std::FILE* f = std::fopen(part.c_str(), "w+");
        if (!f)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot create the table %s", path.c_str());
        // Without a torque table the loop ends at once and the file is left empty.
        for (int j = 0; j < mor.num_samples && mor.torque_table; ++j)
            std::fprintf(f, "%f  %f  \n", mor.torque_table->x[j], mor.torque_table->y[j]);
        // Buffered output may reach the disk only at fclose, so a full disk can show up here
        // first.
        if (std::fclose(f) != 0)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot write the table %s", path.c_str());
    });
}

} // namespace

int CFem2dRunWrapper::runFem2d_reduced(fem2d_MOR* mor)
{
    // A missing problem or model throws, while an unsupported type or a problem without a bound
    // parameter is only printed and returns 0, as a finished run does.
    if (!system || !mesh || !mor)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced run: no kept problem or no model");
    const int type = system->problem_type;
    if (type != 2 && type != 3 && type != 4) {
        std::printf("%s", kTypeNotSupported);
        return 0;
    }
    if (!system->parameter_bound) {
        std::printf("%s", kOnlyParametric);
        return 0;
    }
    if (type == 3) {
        fem2d_EddyCurrent eddy;
        refine_samples(*system, *mor, kEddyRefinement);
        for (int i = 0; i < mor->num_samples; ++i) {
            std::printf("%s", kSeparator);
            std::printf("%s", kSolvingWith);
            // The row's parameter values have to be in place before its solve.
            mor->update_params(i, system->parameters);
            eddy.fem2d_eddy_current_mor(system, mesh, mor, i);
        }
    } else if (type == 2) {
        fem2d_MagnetoStatic magnetostatic;
        refine_samples(*system, *mor, kSweepRefinement);
        magnetostatic.fem2d_magnetostatic_mor(system, mesh, mor);
    } else {
        fem2d_MagnetoDynamicTransient transient;
        refine_samples(*system, *mor, kSweepRefinement);
        transient.fem2d_mdt_mor_nonlinear(system, mesh, mor);
        // Reads the model's torque table, so it comes after the solve; the other two types write
        // no such file.
        write_time_torque(*system, *mor);
    }
    return 0;
}

void CFem2dRunWrapper::creat_table_mor(fem2d_MOR* mor, KOR::FieldQuantityValue* value,
                                       const char* param_name, const char* quantity_name,
                                       bool write_file, int option)
{
    if (!system || !mesh || !mor || !value)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "Reduced table: no kept problem, model or result record");
    fem_Param* parameter = nullptr;
    const fem2d_SolutionList* list = system->solution_list;
    // The lookup runs only for a solution list with num_sampled equal to 1; otherwise parameter
    // stays null and the check below throws. Without a break, the last of several bound parameters
    // with the same name wins.
    if (list && list->num_sampled == 1 && param_name)
        for (fem_Param* p : system->parameters)
            if (p && p->is_bound && p->name() && std::strcmp(p->name(), param_name) == 0)
                parameter = p;
    if (!parameter)
        throw yException2D(kNoParameterType, kNoParameterCode, "%s", kNoParameter);
    // For the parameter "I" and the quantity "Torque" the name passed on is "pod_ITorque". A null
    // quantity name adds nothing, and getFieldQuantities then refuses the rows, so their
    // quantities are 0.
    const std::string path =
        write_file ? planix_detail::table_path(system->project_folder,
                                               std::string("pod_") + param_name +
                                                   (quantity_name ? quantity_name : ""),
                                               kTableNameLimit)
                   : std::string();
    const int n = mor->num_samples;
    value->clear();
    // The two columns lie one after the other: n parameter values, then n quantities. With n = 3,
    // row 1 is values[1] and values[4].
    value->Init(n, 2);

    fem2d_Solution record;
    record.solution_vector_allocation(mesh, system->problem_type, nullptr);
    fem2d_MapSolution map(system, mesh);
    // At least 1, so the buffer in use has storage even when num_dofs is 0. The other buffer stays
    // empty; is_complex picks the same one here and in the loop.
    const std::size_t length = static_cast<std::size_t>(mor->num_dofs > 0 ? mor->num_dofs : 1);
    std::vector<std::complex<double>> complex_field(mor->is_complex ? length : 0);
    std::vector<double> real_field(mor->is_complex ? 0 : length);
    // Held here until the loop is done: if a row throws, this table is freed and the model keeps
    // its old one.
    auto table = std::make_unique<fem_Table>();
    table->ftable_allocate(n);
    for (int i = 0; i < n; ++i) {
        // The parameter first: a swept boundary value enters the mapped
        // field at the row's value, not the one left by the last row.
        const double v = parameter->sample(i);
        value->values[i] = v;
        // A parameter without a target variable is only tabulated. After the loop the variable
        // still holds the last row's value.
        if (parameter->value_ptr)
            *parameter->value_ptr = v;
        if (mor->is_complex) {
            mor->restore_solution(i, complex_field.data());
            map.map_to_solution_complex(&record, complex_field.data());
        } else {
            mor->restore_solution(i, real_field.data());
            map.map_to_solution(&record, real_field.data());
        }
        KOR::FieldQuantityValue q;
        // No VTK output is asked for, because that path clears a field result after writing it and
        // q would come back empty. Core-loss quantities get null coefficients and method 0 from
        // here. The option goes in as the entry number, which only the VTK writers use.
        const int status =
            getFieldQuantities(&record, quantity_name, &q, false, option, nullptr, 0);
        // Only the first value is kept, so a field quantity is reduced to its first entry. A row
        // that is not answered is stored as 0.
        const double quantity = status == 0 && q.values ? q.values[0] : 0.0;
        value->values[n + i] = quantity;
        table->x_set_value(i, v);
        table->y_set_value(i, quantity);
    }
    delete mor->torque_table;
    // Ownership passes to the model once the old table is deleted. From here torque_table holds
    // the tabulated quantity, whatever quantity_name is.
    mor->torque_table = table.release();
    if (!write_file)
        return;
    planix_detail::publish_file(path, [&](const std::string& part) {
        std::FILE* f = std::fopen(part.c_str(), "w+");
        if (!f)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot create the table %s", path.c_str());
        std::fprintf(f, "%s ", param_name);
        std::fprintf(f, "%s ", quantity_name ? quantity_name : "");
        std::fprintf(f, "\n");
        for (int i = 0; i < n; ++i) {
            // The file has six decimals, so 0.0000001 is printed as 0.000000, while value keeps
            // the full number.
            std::fprintf(f, "%f  ", value->values[i]);
            std::fprintf(f, "%f  ", value->values[n + i]);
        }
        if (std::fclose(f) != 0)
            throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                               "cannot write the table %s", path.c_str());
    });
}
