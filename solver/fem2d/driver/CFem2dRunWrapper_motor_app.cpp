// Motor-application queries of the run wrapper: after a machine has been
// solved at a series of rotor positions, the averaged torque, core loss,
// copper loss and the fundamental of the back EMF; the per-sample tables
// and fields of the host's results record; and the mean of the records of
// a skewed machine's slices.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "IMotorAppResults.h"
#include "fem2d_Coupling.h"
#include "fem2d_Flux.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "driver/detail/back_emf_fundamental.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Type and code shared by the exceptions thrown here, so the message text alone tells one failure
// from another.
constexpr int kQueryErrorType = 31;
constexpr int kQueryErrorCode = 1053012;

// Walks the chain because the sample count sizes the tables and the averages. A null list counts
// as 0.
int count_samples(const fem2d_SolutionList* list)
{
    int n = 0;
    for (const fem2d_Solution* s = list ? list->first : nullptr; s; s = s->next)
        ++n;
    return n;
}

// Turns a per-depth value of the modelled sector into the value of the whole machine. With a
// sector value of 2.5, 8 sectors and a thickness of 0.05 the result is 2.5 * 8 * 0.05 = 1.0. An
// empty record counts as 0.
double scaled(const Fem2d_Sys& sys, const KOR::FieldQuantityValue& q)
{
    return (q.values && q.m * q.n > 0 ? q.values[0] : 0.0) * sys.sector_number * sys.thickness;
}

// Sample j of the system's first parameter (0 without one).
double sample_x(const Fem2d_Sys& sys, int j)
{
    const fem_Param* p = sys.parameters.empty() ? nullptr : sys.parameters.front();
    // An index outside the stored samples also gives 0, so callers may pass a sample number
    // without checking it first.
    return p && p->samples && j >= 0 && j < p->num_samples() ? p->samples[j] : 0.0;
}

// Must run before rows are written, since it sets the row count. A negative count is raised to 0,
// and every y column gets the same label, also where the columns later hold different phases.
void prepare_table(fem_Table_Multicol* table, int rows, const char* label, const char* what)
{
    if (!table)
        throw yException2D(kQueryErrorType, kQueryErrorCode,
                           "Motor-application results: the %s table is missing", what);
    table->ftable_allocate(rows > 0 ? rows : 0);
    table->set_label_x("time");
    for (int c = 0; c < table->n_col(); ++c)
        table->set_label_y(c, label);
}

// The record's reserved pointer serves as the link to the next record. It is cleared first so that
// the chain ends at the new record; whatever it held before is lost.
void append(KOR::IMotorAppResults::FieldChain& chain, KOR::FieldQuantityValue* record)
{
    record->reserved = nullptr;
    if (chain.last)
        chain.last->reserved = record;
    else
        chain.first = record;
    chain.last = record;
    ++chain.count;
}

} // namespace

// Common start of both motor queries: reloads the problem, restores its solutions and returns the
// time step used to differentiate the flux. On return at least one solution exists, which the
// callers rely on when they size arrays by the sample count minus one.
double CFem2dRunWrapper::motor_app_start(const char* path, const char* code,
                                         ISolverContext* context, ISolverProgress* progress,
                                         KOR::ILogger* logger, const char* settings)
{
    reload_problem(path, code, context, progress, logger, settings);
    if (coupling) {
        for (std::size_t k = 0; k < coupling->parts.size(); ++k) {
            coupling->parts[k]->coupled = true;
            // The member system is pointed at the part before its solutions are restored under the
            // part's index. After the loop it goes back to the front part, on which the later
            // queries run.
            system = coupling->parts[k];
            restore_solution(static_cast<int>(k));
        }
        system = coupling->parts.front();
    } else {
        restore_solution(0);
    }
    if (!system || !system->solution_list || !system->solution_list->first)
        throw yException2D(kQueryErrorType, kQueryErrorCode,
                           "Motor-application results: the run has no solutions");
    double dt = system->time_step;
    if (dt == 0.0) {
        // Without a time step one sample counts as one degree of the electrical period: at 50 Hz
        // dt = 1 / (360 * 50), about 5.56e-5 s. The negated test also turns away a frequency that
        // is not a number, as the division needs a positive one.
        if (!(system->frequency > 0.0))
            throw yException2D(kQueryErrorType, kQueryErrorCode,
                               "Motor-application results: neither a time step nor a frequency to "
                               "differentiate by");
        dt = 1.0 / (360.0 * system->frequency);
    }
    // Covers all solutions before returning, so the core-loss queries of the callers start only
    // after this pass has seen every sample.
    for (fem2d_Solution* s = system->solution_list->first; s; s = s->next)
        mesh->triangles->Calc_maxB_test(s, mesh->unit);
    return dt;
}

// Leaves its results in the members torque, motor_core_loss, motor_copper_loss and
// fundamental_voltage and prints them. One pass over the solutions gathers the averages and the
// phase A voltage series, from which the fundamental is taken at the end.
int CFem2dRunWrapper::Get_GlobalQuantities_MotorApp(const char* path, const char* code,
                                                    ISolverContext* context,
                                                    ISolverProgress* progress, KOR::ILogger* logger,
                                                    const char* settings, double* core_loss_data)
{
    const std::clock_t start = std::clock();
    const double dt = motor_app_start(path, code, context, progress, logger, settings);
    Fem2d_Sys& sys = *system;
    const int n = count_samples(sys.solution_list);
    // The members outlive the call and two of them are summed up in the loop, so a second query
    // must start from zero.
    torque = 0.0;
    motor_core_loss = 0.0;
    motor_copper_loss = 0.0;
    fundamental_voltage = 0.0;
    // n samples give n - 1 differences. n is at least 1 here, so the size cannot go below zero; a
    // single sample gives an empty series.
    std::vector<double> emf(static_cast<std::size_t>(n - 1), 0.0);
    fem2d_Flux flux(&sys, mesh);
    double previous[3] = {0.0, 0.0, 0.0};
    bool first = true;
    for (fem2d_Solution* s = sys.solution_list->first; s; s = s->next) {
        const int i = s->sample;
        // The parameters are set to this sample before its quantities are queried.
        sys.solution_list->update_params(i, sys.parameters);
        KOR::FieldQuantityValue T, C, record;
        getFieldQuantities(s, "Torque", &T, true, 0, nullptr, 0);
        getFieldQuantities(s, "Total_Core_Loss", &C, true, 0, core_loss_data, 0);
        // Each sample adds its share of 1 / n, so the sum is already the mean when the loop ends.
        torque += scaled(sys, T) / n;
        // Assigned, not summed: the value depends on the target current and the winding resistance
        // only and is the same for each sample. A current of 10 and a resistance of 0.5 give 3 *
        // 100 * 0.5 = 150.
        motor_copper_loss = 3.0 * sys.target_current * sys.target_current * sys.winding_resistance;
        if (i > n / 2)
            motor_core_loss += scaled(sys, C) * 2.0 / n;
        double psi[3] = {0.0, 0.0, 0.0};
        evaluate_phase_flux(s, "Flux", &record, psi);
        flux.calculate_InducedVoltage(psi, 3);
        // Backward difference of the phase A flux linkage, stored under the earlier sample. If it
        // rises from 0.010 to 0.012 in dt = 0.001 the rate is 2; with 8 sectors, thickness 0.05
        // and 2 parallel paths the entry is 2 * 8 * 0.05 / 2 = 0.4. The first solution has no
        // predecessor, and neighbours in the list must lie one dt apart.
        if (!first && i > 0 && i - 1 < n - 1)
            emf[static_cast<std::size_t>(i - 1)] = (psi[0] - previous[0]) / dt * sys.sector_number *
                                                   sys.thickness / sys.parallel_paths;
        std::copy(psi, psi + 3, previous);
        first = false;
        // evaluate_phase_flux raises this flag, and RotateMesh leaves the band where it is while
        // the flag is up. It is lowered again before the next sample.
        motion_fixed = false;
    }
    fundamental_voltage = planix_detail::fundamental_amplitude(emf);
    std::printf("averaeg torque: %e \n", torque);
    std::printf("averaeg coreloss: %e \n", motor_core_loss);
    std::printf("copper loss: %e \n", motor_copper_loss);
    std::printf("fundamental voltage: %e \n", fundamental_voltage);
    if (coupling)
        system = coupling->parts.front();
    std::printf("Time cost: %.3f s", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    return 0;
}

// Fills the caller's results record: one table row and two field records per sample, back EMF rows
// for the intervals between samples, and a temperature field for a coupled run. The record must
// exist and carry all five tables, or the call throws.
int CFem2dRunWrapper::GetFieldMotorApp(const char* path, const char* code, ISolverContext* context,
                                       ISolverProgress* progress, KOR::ILogger* logger,
                                       const char* settings, double* core_loss_data,
                                       KOR::IMotorAppResults*& results)
{
    if (!results)
        throw yException2D(kQueryErrorType, kQueryErrorCode,
                           "Motor-application results: no results record");
    const std::clock_t start = std::clock();
    const double dt = motor_app_start(path, code, context, progress, logger, settings);
    Fem2d_Sys& sys = *system;
    const int n = count_samples(sys.solution_list);
    prepare_table(results->torque, n, "Torque", "torque");
    prepare_table(results->core_loss, n, "Total_Core_Loss", "core-loss");
    prepare_table(results->current, n, "Current", "current");
    prepare_table(results->ohmic_loss, n, "Total_OhmLoss", "ohmic-loss");
    prepare_table(results->back_emf, n - 1, "EMF", "back-EMF");
    fem2d_Flux flux(&sys, mesh);
    double previous[3] = {0.0, 0.0, 0.0};
    bool first = true;
    for (fem2d_Solution* s = sys.solution_list->first; s; s = s->next) {
        const int i = s->sample;
        // The sample number is used as the table row, so it must lie in 0 to n - 1.
        if (i < 0 || i >= n)
            throw yException2D(kQueryErrorType, kQueryErrorCode,
                               "Motor-application results: sample %d lies outside the %d rows", i,
                               n);
        sys.solution_list->update_params(i, sys.parameters);
        // The fields stay in owning pointers while the queries run, so an exception does not leak
        // them. Once released, they are held by the result chains.
        auto a_field = std::make_unique<KOR::FieldQuantityValue>();
        auto b_field = std::make_unique<KOR::FieldQuantityValue>();
        getFieldQuantities(s, "A_Field", a_field.get(), false, 0, nullptr, 0);
        getFieldQuantities(s, "Mag_B", b_field.get(), false, 0, nullptr, 0);
        append(results->vector_potential, a_field.release());
        append(results->flux_density, b_field.release());
        KOR::FieldQuantityValue T, C, record;
        getFieldQuantities(s, "Torque", &T, true, 0, nullptr, 0);
        getFieldQuantities(s, "Total_Core_Loss", &C, true, 0, core_loss_data, 0);
        // The first parameter's sample is the x value of the rows and also the time at which
        // evaluate_current updates the sources.
        const double x = sample_x(sys, i);
        // evaluate_current writes a phase only when it finds a source for it, and nothing at all
        // without a source list. The zeros are what the table then shows.
        double currents[3] = {0.0, 0.0, 0.0};
        double ohmic = 0.0;
        evaluate_current(results->current_amplitude, results->current_setting, x, currents, ohmic);
        results->torque->x_set_value(i, x);
        results->torque->y_set_value(0, i, scaled(sys, T));
        results->core_loss->x_set_value(i, x);
        results->core_loss->y_set_value(0, i, scaled(sys, C));
        results->current->x_set_value(i, x);
        for (int k = 0; k < 3 && k < results->current->n_col(); ++k)
            results->current->y_set_value(k, i, currents[k]);
        results->ohmic_loss->x_set_value(i, x);
        // Stored without scaled(): evaluate_current has already multiplied by the sector number,
        // and its loss comes from the winding resistance, not from a per-depth integral.
        results->ohmic_loss->y_set_value(0, i, ohmic);
        double psi[3] = {0.0, 0.0, 0.0};
        evaluate_phase_flux(s, "Flux", &record, psi);
        flux.calculate_InducedVoltage(psi, 3);
        // Row i - 1 takes the difference between sample i and the one before, at the x value where
        // the interval starts. The test on i keeps the row from going negative, and a table with
        // fewer than three columns gets only the first phases.
        if (!first && i > 0) {
            results->back_emf->x_set_value(i - 1, sample_x(sys, i - 1));
            for (int k = 0; k < 3 && k < results->back_emf->n_col(); ++k)
                results->back_emf->y_set_value(k, i - 1,
                                               (psi[k] - previous[k]) / dt * sys.sector_number *
                                                   sys.thickness / sys.parallel_paths);
        }
        // Runs for the first solution too, which gives the second one its reference.
        std::copy(psi, psi + 3, previous);
        first = false;
        motion_fixed = false;
    }
    if (coupling && coupling->parts.size() > 1) {
        auto* temperature = new KOR::FieldQuantityValue;
        // Handed to the results before the query, so the record is already reachable there if the
        // query throws. It stays as constructed when the second part has no solution.
        results->temperature = temperature;
        Fem2d_Sys* const kept = system;
        // The quantity evaluators read the member system, so it is switched to the second coupled
        // part for this query and then put back.
        system = coupling->parts[1];
        if (system->solution_list && system->solution_list->first)
            getFieldQuantities(system->solution_list->first, "Temp", temperature, false, 0, nullptr,
                               0);
        system = kept;
    }
    std::printf("Time cost: %.3f s", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    return 0;
}

// Adds one slice of a skewed machine to the mean in results. Slice 0 must come first, because it
// sizes the tables and starts the sums; the mean is complete only after num_slices calls.
int CFem2dRunWrapper::GetFieldMotorApp_SkewModel(int slice, int num_slices, int last_slice,
                                                 KOR::IMotorAppResults*& slice_results,
                                                 KOR::IMotorAppResults*& results)
{
    if (!slice_results || !results || num_slices <= 0 || !slice_results->torque ||
        !slice_results->core_loss || !slice_results->ohmic_loss || !slice_results->back_emf ||
        !slice_results->current)
        throw yException2D(kQueryErrorType, kQueryErrorCode,
                           "Skewed machine: a slice record with all its tables and a positive "
                           "slice count are needed");
    const int n = slice_results->torque->n_item();
    const double w = 1.0 / num_slices;
    if (slice == 0) {
        prepare_table(results->torque, n, "Torque", "torque");
        prepare_table(results->core_loss, n, "Total_Core_Loss", "core-loss");
        prepare_table(results->current, n, "Current", "current");
        prepare_table(results->ohmic_loss, n, "Total_OhmLoss", "ohmic-loss");
        prepare_table(results->back_emf, n - 1, "EMF", "back-EMF");
        // Currents are copied from slice 0 and are not averaged; later slices leave this table
        // alone.
        for (int i = 0; i < n && i < slice_results->current->n_item(); ++i) {
            results->current->x_set_value(i,
                                          slice_results->current->x_value(static_cast<short>(i)));
            for (int k = 0;
                 k < 3 && k < results->current->n_col() && k < slice_results->current->n_col(); ++k)
                results->current->y_set_value(
                    k, i, slice_results->current->y_value(k, static_cast<short>(i)));
        }
    }
    // Adds the slice's rows with weight w. For four slices with torques 10, 12, 14 and 12 an entry
    // runs 2.5, 5.5, 9, 12, which is the mean. Slice 0 ignores what the target held, so old
    // contents do not enter the sum. Both tables must have the expected row count, otherwise the
    // slices would not line up.
    const auto blend = [&](fem_Table_Multicol* from, fem_Table_Multicol* to, int rows) {
        if (to->n_item() != rows || from->n_item() != rows)
            throw yException2D(kQueryErrorType, kQueryErrorCode,
                               "Skewed machine: slice %d has %d rows where %d are expected", slice,
                               from->n_item(), rows);
        for (int i = 0; i < rows; ++i) {
            const auto r = static_cast<short>(i);
            to->x_set_value(i, from->x_value(r));
            for (int c = 0; c < to->n_col() && c < from->n_col(); ++c)
                to->y_set_value(c, i,
                                (slice == 0 ? 0.0 : to->y_value(c, r)) + w * from->y_value(c, r));
        }
    };
    blend(slice_results->torque, results->torque, n);
    blend(slice_results->core_loss, results->core_loss, n);
    blend(slice_results->ohmic_loss, results->ohmic_loss, n);
    blend(slice_results->back_emf, results->back_emf, n - 1);
    // Fields are not averaged: the results show those of this one slice.
    if (slice == last_slice) {
        // The slice's field records, shared with its own record from here on.
        const auto share = [](const KOR::IMotorAppResults::FieldChain& from,
                              KOR::IMotorAppResults::FieldChain& to) {
            for (KOR::FieldQuantityValue* r = from.first; r;
                 r = static_cast<KOR::FieldQuantityValue*>(r->reserved)) {
                if (to.last)
                    to.last->reserved = r;
                else
                    to.first = r;
                to.last = r;
                ++to.count;
                // Ends at the source chain's own last record, so records linked behind it are not
                // taken in.
                if (r == from.last)
                    break;
            }
        };
        share(slice_results->vector_potential, results->vector_potential);
        share(slice_results->flux_density, results->flux_density);
    }
    return 0;
}
