// Motor-application drivers of the magnetostatic object: the current that
// gives a target torque at the maximum-torque-per-ampere angle with its
// losses, one point of an efficiency map, the back-EMF and flux maps, the
// flux-linkage and core-loss files over a current and angle grid, and the
// copper loss with its heat in the conductors.
//
// Mechanical power in kW is T (Nm) x n (rpm) / 9550; an electrical angle
// in degrees is t (s) x n (rpm) x 6 x pole pairs.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/path_join.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ms = planix::magnetic;

namespace {

constexpr int kDriverErrorType = 11;
constexpr int kDriverErrorCode = 27;
// The value of fem_Source::type() that marks a current-density source; CurrentDensities and the
// copper loss both pick out their sources with it.
constexpr int kCurrentDensity = 4;
constexpr double kKilowattFactor = 9550.0; // Nm x rpm / 9550 = kW
constexpr double kSearchCurrent = 1000.0;  // A, the first current of the torque search
constexpr int kSearchPasses = 30;
constexpr int kAdjustPasses = 20;
// Stands in for both the core loss and the current when the torque adjustment runs out of passes,
// so a result of 1e9 means "no working point" and is not a physical value.
constexpr double kGaveUp = 1e9;

// Log text: to the host's log when there is a progress object, then to
// standard output.
void log_line(const Fem2d_Sys* sys, const std::string& text)
{
    if (sys->progress)
        sys->progress->logText(text.c_str());
    // The "%s" keeps a percent sign inside the text from being read as a conversion.
    std::printf("%s", text.c_str());
    std::fflush(stdout);
}

// Reaches the host's log alone. Callers use it where standard output gets its own wording or
// number format through a separate printf.
void host_log(const Fem2d_Sys* sys, const std::string& text)
{
    if (sys->progress)
        sys->progress->logText(text.c_str());
}

template <typename... Args> std::string text(const char* format, Args... args)
{
    // Longer text is cut to 255 characters and still terminated. The arguments pass through a C
    // variadic call, so give numbers or C strings, not std::string objects.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The assembly scales the current densities of a motor model by
// target_current while the scaling is on.
void scale_sources(Fem2d_Sys* sys)
{
    sys->motor_app_state = sys->motor_optimization;
    // This is a copy, so a later change of target_current has no effect on the sources until this
    // function runs again. The sweeps therefore call it after each new current, while
    // motor_loss_run calls it on its own.
    sys->motor_current = sys->target_current;
}

void delete_solutions(Fem2d_Sys* sys)
{
    delete sys->solution_list;
    // The pointer is cleared because later code tests it: the back-EMF driver, for one, makes a
    // new list only when it finds null here.
    sys->solution_list = nullptr;
}

// The current levels of the maps: i_num values from i_down to i_up.
double current_level(const Fem2d_Sys* sys, int j)
{
    // With i_down 10, i_up 50 and i_num 5 the levels are 10, 20, 30, 40 and 50. A single level
    // gives i_down and avoids dividing by i_num - 1 = 0.
    return sys->i_num > 1 ? sys->i_down + j * (sys->i_up - sys->i_down) / (sys->i_num - 1)
                          : sys->i_down;
}

// The values of the current-density sources, put back on destruction.
class CurrentDensities {
public:
    // Reads the values at construction, so the object must be made before the sources are switched
    // off. It holds plain pointers: the sources must outlive it.
    explicit CurrentDensities(Fem2d_Sys* sys)
    {
        if (sys->source_list)
            for (fem_Source* s : sys->source_list->sources)
                if (s && s->type() == kCurrentDensity)
                    saved_.emplace_back(s, s->s_value());
    }
    // Runs on a normal exit, on an early return and while an exception unwinds, so a failed or
    // cancelled sweep does not leave the changed values behind.
    ~CurrentDensities()
    {
        for (auto& [source, value] : saved_)
            source->set_value(value);
    }
    CurrentDensities(const CurrentDensities&) = delete;
    CurrentDensities& operator=(const CurrentDensities&) = delete;

private:
    std::vector<std::pair<fem_Source*, double>> saved_;
};

struct CsvFile {
    std::FILE* f = nullptr;
    explicit CsvFile(const std::string& path)
    {
        // An existing file of that name is emptied. If opening fails the constructor throws and
        // the destructor never runs, which is why the destructor can close f without testing it.
        f = std::fopen(path.c_str(), "w+");
        if (!f)
            throw yException2D(kDriverErrorType, kDriverErrorCode,
                               "Motor application: cannot write \"%s\"", path.c_str());
    }
    ~CsvFile() { std::fclose(f); }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
};

} // namespace

// Common first step of the drivers: it checks the input, binds the system and mesh to this object,
// and ties the triangles to their domains. It must come before any solve or loss run, since those
// work from the members set here.
void fem2d_MagnetoStatic::prepare_motor_app(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    if (!sys || !mesh || !mesh->triangles || !mesh->domains)
        throw yException2D(kDriverErrorType, kDriverErrorCode,
                           "Motor application: the problem has no mesh");
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    log_file = sys->log_file;
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    // Worked out afresh on each call, because the object may have served another mesh before. One
    // nonlinear domain is enough to set it, and the angle search then takes the nonlinear solve
    // for the whole mesh.
    nonlinear_flag = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_nonlinear())
            nonlinear_flag = true;
}

// One loss run at the time offset tau, in seconds, with the current in target_current. Callers
// change target_current first and need not call scale_sources themselves.
void fem2d_MagnetoStatic::motor_loss_run(double tau, MotorLoss& r)
{
    // A local copy goes to the solver, so nothing written through that argument can alter
    // target_current.
    double unused = fem2d_sys->target_current;
    scale_sources(fem2d_sys);
    r.max_abs = 0.0;
    // Infinity lies above any finite torque, so the first one compared with it becomes the
    // minimum. Both extremes are reset here because the same MotorLoss is reused by the adjustment
    // loop.
    r.min_abs = std::numeric_limits<double>::infinity();
    vector_potential_solver_calculate_Loss(unused, tau, r.total, r.hysteresis, r.eddy, r.excess,
                                           r.torque, r.max_abs, r.min_abs, false);
}

// Drive mode 2 evaluates the given current and angle; mode 1 searches for the current that gives
// target_torque and leaves it in target_current. A cancelled run also returns 0 but leaves the
// output arguments as they came in, so the return value alone does not show that they were filled.
int fem2d_MagnetoStatic::fem2d_magnetostatic_motor_optimization_app(
    Fem2d_Sys* sys, Fem2d_Mesh* mesh, double& core_loss, double& current, double& torque,
    double& time_offset, double& max_abs_torque, double& min_abs_torque)
{
    prepare_motor_app(sys, mesh);
    const bool coupled = sys->coupled;
    MotorLoss loss;
    if (sys->drive_mode == 2.0) {
        log_line(sys, "Calling Solver 1 (Current source) ...\n");
        // Written as a negated comparison so that a NaN frequency is refused along with zero and
        // negative ones.
        if (!(sys->frequency > 0.0))
            throw yException2D(
                kDriverErrorType, kDriverErrorCode,
                "Motor application: the current-source drive needs a positive target frequency");
        // The angle is expressed as a time offset within one electrical period: 90 degrees at 50
        // Hz is 90 / 360 / 50 = 0.005 s.
        const double t = sys->target_theta / 360.0 / sys->frequency;
        motor_loss_run(t, loss);
        if (cancelled_)
            return 0;
        std::printf("Average coreLoss: %f W\n", loss.total);
        core_loss = loss.total;
        current = sys->target_current;
        torque = loss.torque;
        time_offset = t;
        max_abs_torque = loss.max_abs;
        min_abs_torque = loss.min_abs;
    } else if (sys->drive_mode == 1.0) {
        log_line(sys, "Calling Solver 3 (Fixed working point) ...\n");
        if (sys->target_torque == 0.0)
            throw yException2D(
                kDriverErrorType, kDriverErrorCode,
                "Motor application: the target torque is 0; the working-point search needs a "
                "non-zero \"Target_torque\"");
        sys->target_current = kSearchCurrent;
        sys->motor_current_found = false;
        // Half a percent of the target, for example 0.25 Nm for 50 Nm. It carries the sign of the
        // target, hence the absolute value where it is compared.
        const double tolerance = 0.005 * sys->target_torque;
        log_line(sys, "Start MTPA search ...\n");
        double T = 0.0, theta = 0.0, gamma = 0.0;
        // Each pass finds the best angle at the present current, then scales the current by target
        // / T. If 1000 A gives 200 Nm and 50 Nm is wanted, the next pass tries 250 A. Torque is
        // not strictly proportional to current, so this repeats until T is within 0.01 percent. T
        // starts at 0, a relative error of 1, so at least one pass runs.
        for (int i = 0; std::fabs((T - sys->target_torque) / sys->target_torque) > 1e-4;) {
            T = 0.0;
            theta = 0.0;
            double unused = kSearchCurrent;
            scale_sources(sys);
            vector_potential_solver_calculate_maxTorque(unused, T, theta);
            if (cancelled_)
                return 0;
            // T is the divisor of the next scaling; zero or a non-finite value would spoil the
            // current for every later pass.
            if (T == 0.0 || !std::isfinite(T))
                throw yException2D(
                    kDriverErrorType, kDriverErrorCode,
                    "Motor application: no current angle gives a torque of the wanted sign at %f A",
                    sys->target_current);
            // Turns the time offset back into electrical degrees: 0.0025 s at 1500 rpm with 2 pole
            // pairs is 0.0025 x 1500 x 6 x 2 = 45 degrees.
            gamma = theta * sys->target_speed * 6.0 * sys->pole_pairs;
            sys->target_current *= sys->target_torque / T;
            ++i;
            if (sys->progress) {
                host_log(sys, text("Test %d:Test current = %f A, Max_torque= %f A, theta = %f\n", i,
                                   sys->target_current, T, theta));
                // Integer arithmetic that climbs from 5 to 40 in a coupled run, or to 60
                // otherwise, at pass 30. These are the positions set after the loop; the coupled
                // run keeps the rest of the bar free.
                sys->progress->setPosition(coupled ? i * 35 / 30 + 5 : i * 55 / 30 + 5);
            }
            std::printf("Test %d:Test current = %f A, Max_torque= %f Nm, theta = %f\n", i,
                        sys->target_current, T, theta);
            std::fflush(stdout);
            if (i > kSearchPasses)
                break;
        }
        if (sys->progress)
            sys->progress->setPosition(coupled ? 40 : 60);
        log_line(sys, "Calculating the loss ...\n");
        motor_loss_run(theta, loss);
        if (cancelled_)
            return 0;
        // The torque of the loss run can differ from the one found in the search, so the current
        // is corrected again by the same ratio. The angle stays at theta; only the current moves.
        for (int j = 0; std::fabs(loss.torque - sys->target_torque) > std::fabs(tolerance);) {
            log_line(sys, "Adjusting the current and re-calculate loss ...\n");
            if (loss.torque == 0.0)
                throw yException2D(kDriverErrorType, kDriverErrorCode,
                                   "Motor application: the loss run gives no torque at %f A",
                                   sys->target_current);
            sys->target_current *= sys->target_torque / loss.torque;
            // The records of the rejected current are dropped before the next run.
            delete_solutions(sys);
            motor_loss_run(theta, loss);
            if (cancelled_)
                return 0;
            if (++j > kAdjustPasses) {
                loss.total = kGaveUp;
                sys->target_current = kGaveUp;
                break;
            }
        }
        if (sys->progress) {
            host_log(sys, text("Average coreLoss: %f W\n", loss.total));
            sys->progress->setPosition(coupled ? 80 : 100);
        }
        std::printf("Average coreLoss: %f W\n", loss.total);
        std::fflush(stdout);
        core_loss = loss.total;
        current = sys->target_current;
        torque = loss.torque;
        time_offset = theta;
        max_abs_torque = loss.max_abs;
        min_abs_torque = loss.min_abs;
        host_log(sys, text("Current: %f A\n", sys->target_current));
        std::printf("Current: %f A\n", sys->target_current);
        std::printf("Gamma: %f deg", gamma);
        std::fflush(stdout);
    }
    sys->motor_current_found = true;
    // Called for the heat it writes into the triangles and points; the returned loss is not
    // needed. It comes last because it needs the final current and adds to the element losses
    // already there.
    calculate_total_copperloss(sys, mesh, sys->target_current);
    return 0;
}

// Evaluates one current at ldlq_speed: first the angle of greatest torque, then the losses at that
// angle. Losses are returned in kW, torque in Nm and gamma in electrical degrees. The unnamed
// argument is not written. target_speed keeps the new value after the call.
int fem2d_MagnetoStatic::fem2d_magnetostatic_motor_app_map_FEM(
    Fem2d_Sys* sys, Fem2d_Mesh* mesh, double& core_loss, double& hysteresis, double& eddy,
    double& excess, double& copper_loss, double& efficiency, double&, double& torque, double& gamma)
{
    prepare_motor_app(sys, mesh);
    sys->motor_current_found = false;
    // Must precede the search and the gamma formula, since the speed links time to angle.
    sys->target_speed = sys->ldlq_speed;
    double T = 0.0, theta = 0.0, unused = sys->target_current;
    scale_sources(sys);
    vector_potential_solver_calculate_maxTorque(unused, T, theta);
    if (cancelled_)
        return 0;
    gamma = theta * sys->target_speed * 6.0 * sys->pole_pairs;
    MotorLoss loss;
    motor_loss_run(theta, loss);
    if (cancelled_)
        return 0;
    core_loss = loss.total / 1000.0;
    hysteresis = loss.hysteresis / 1000.0;
    eddy = loss.eddy / 1000.0;
    excess = loss.excess / 1000.0;
    torque = loss.torque;
    copper_loss = calculate_total_copperloss(sys, mesh, sys->target_current) / 1000.0;
    std::printf("Average coreLoss: %f kW\n", core_loss);
    std::printf("Average torque: %f Nm\n", torque);
    const double P = torque * sys->target_speed / kKilowattFactor;
    // In motor mode the shaft power is the output and losses add to the input; otherwise it is the
    // input and losses are taken off. With 100 Nm at 3000 rpm, P is 31.4 kW; 1.6 kW of losses
    // gives 31.4 / 33.0 = 0.951 in the first case and 29.8 / 31.4 = 0.949 in the second. A zero
    // divisor gives 0.
    if (sys->motor_mode == 1)
        efficiency = P + core_loss + copper_loss != 0.0 ? P / (P + core_loss + copper_loss) : 0.0;
    else
        efficiency = P != 0.0 ? (P - core_loss - copper_loss) / P : 0.0;
    return 0;
}

int fem2d_MagnetoStatic::fem2d_magnetostatic_motor_E_map(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    prepare_motor_app(sys, mesh);
    std::printf("\n Inititation for magnetostatic, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    if (!sys->solution_list) {
        sys->solution_list = new fem2d_SolutionList;
        // The new list starts with one record that is both first and last, so the sweep below has
        // a record to work on.
        sys->solution_list->first = sys->solution_list->last = new fem2d_Solution;
    }
    sys->solution_list->allocate_labels(sys->parameters);
    solution = sys->solution_list->first;
    solution->sample = 0;
    sys->verbose = false;
    scale_sources(sys);

    host_log(sys, "Calculate back EMF ...\n");
    std::fflush(stdout);
    {
        // The back-EMF sweep switches the current densities off; the flux
        // maps that follow need them on again.
        const CurrentDensities on(sys);
        vector_potential_solver_calculate_backEMF();
    }
    if (cancelled_)
        return 0;

    const auto flux_line = [&](double I, double delta, double fd, double fq) {
        std::printf("%f,   %f \n", fd, fq);
        if (sys->progress)
            host_log(
                sys,
                text("Irms: %f [A], delta:%f [deg],avg(FLux_d):%f [Wb],avg(FLux_q):%f [Wb]  \n", I,
                     delta, fd, fq));
        std::fflush(stdout);
    };
    {
        CsvFile csv(planix_detail::join_path(sys->project_folder, "fluxd0.csv"));
        std::fprintf(csv.f, "Irms [A],delta [deg],avg(FLux_d) [Wb], avg(Flux_q) [Wb] \n");
        std::printf("Calculate flux d0 ...  \n");
        host_log(sys, "Calculate flux d0 ...\n");
        for (int i = 0; i < sys->flux_d0_i_num; ++i) {
            // The d-axis currents run from 0 to i_up whatever i_down is: with i_up 40 and five
            // points they are 0, 10, 20, 30 and 40. A single point is taken at 0.
            const double I =
                sys->flux_d0_i_num > 1 ? i * sys->i_up / (sys->flux_d0_i_num - 1) : 0.0;
            double fd = 0.0, fq = 0.0;
            sys->target_current = I;
            scale_sources(sys);
            vector_potential_solver_calculate_flux(I, 0.0, fd, fq);
            if (cancelled_)
                return 0;
            std::fprintf(csv.f, "%f ,0 ,%f, %f \n", I, fd, fq);
            flux_line(I, 0.0, fd, fq);
        }
    }
    std::printf("Calculate flux dq ...  \n");
    host_log(sys, "Calculate flux dq ...\n");
    // The first table was closed at the end of its block. Should the grid be cancelled, this one
    // is closed with the rows written so far.
    CsvFile csv(planix_detail::join_path(sys->project_folder, "fluxdq.csv"));
    std::fprintf(csv.f, "Irms [A],delta [deg],avg(FLux_d) [Wb], avg(Flux_q) [Wb]\n");
    for (int j = 0; j < sys->i_num; ++j) {
        const double I = current_level(sys, j);
        for (int k = 0; k < 10; ++k) {
            // Ten angles from 0 to 90 degrees for each current level, so the file holds 10 x i_num
            // rows after a full run.
            const double delta = 10.0 * k;
            double fd = 0.0, fq = 0.0;
            sys->target_current = I;
            scale_sources(sys);
            vector_potential_solver_calculate_flux(I, delta, fd, fq);
            if (cancelled_)
                return 0;
            std::fprintf(csv.f, "%f ,%f ,%f, %f \n", I, delta, fd, fq);
            flux_line(I, delta, fd, fq);
        }
    }
    return 0;
}

int fem2d_MagnetoStatic::fem2d_magnetostatic_motor_app_output_flux_and_corloss(Fem2d_Sys* sys,
                                                                               Fem2d_Mesh* mesh)
{
    prepare_motor_app(sys, mesh);
    std::printf("Calling Solver 1 (Current source) ...\n");
    if (!(sys->frequency > 0.0))
        throw yException2D(
            kDriverErrorType, kDriverErrorCode,
            "Motor application: the flux and loss grid needs a positive target frequency");
    for (int k = 0; k < sys->i_num; ++k)
        for (int a = 0; a < 10; ++a) {
            sys->target_current = current_level(sys, k);
            sys->target_theta = 10.0 * a;
            double unused = sys->target_current;
            // Same conversion from angle to time offset as in the current-source drive.
            double t = sys->target_theta / 360.0 / sys->frequency;
            double total = 0, h = 0, c = 0, e = 0, T = 0, hi = 0.0,
                   lo = std::numeric_limits<double>::infinity();
            scale_sources(sys);
            // Only the total is printed here; the separate parts, the torque and its extremes are
            // discarded.
            vector_potential_solver_calculate_Loss(unused, t, total, h, c, e, T, hi, lo, true);
            if (cancelled_)
                return 0;
            std::printf("Average coreLoss: %f W\n", total);
            // Each grid point starts without the records of the one before, which also keeps
            // memory from growing with the grid.
            delete_solutions(sys);
        }
    return 0;
}

// Returns the copper loss of the whole machine in W and spreads it as heat over the conductor
// triangles, then averages element losses to the points. Only the total is returned; the heat
// stays in element_loss and point_loss.
double fem2d_MagnetoStatic::calculate_total_copperloss(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                       double current)
{
    std::cout << "Calculating copper loss..." << std::endl;
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    const double P = 3.0 * current * current * sys->winding_resistance;
    std::cout << "total copper loss:" << P << "W" << std::endl;
    const auto current_sources = [](const fem2d_Triangle* t) {
        int n = 0;
        if (t->domain)
            for (const fem_Source* s : t->domain->sources)
                if (s && s->type() == kCurrentDensity)
                    ++n;
        return n;
    };
    const double u2 = mesh->unit * mesh->unit;
    double S = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        t->set_area();
        // The mesh unit squared brings the area to square metres. A triangle whose domain has two
        // current-density sources counts twice, matching the double share of heat it gets below.
        S += t->area() * u2 * current_sources(t);
    }
    if (S > 0.0 && sys->sector_number != 0 && sys->half_turn_length != 0.0) {
        // Loss per unit volume, with the sector count extending the meshed conductors to the full
        // machine. For 600 W, 4 sectors, S = 0.001 and a length of 0.25 it is 600 / 0.001 = 600000
        // W per cubic metre. If a factor is missing the heat is skipped, but the loss is still
        // returned.
        const double density = P / (sys->sector_number * S * sys->half_turn_length);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->element_loss += density * current_sources(t);
    }
    std::vector<double> sum(static_cast<std::size_t>(mesh->points->count), 0.0);
    std::vector<int> count(sum.size(), 0);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        for (const fem2d_Point* p : t->points)
            if (p->id >= 0 && static_cast<std::size_t>(p->id) < sum.size()) {
                sum[static_cast<std::size_t>(p->id)] += t->element_loss;
                ++count[static_cast<std::size_t>(p->id)];
            }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        const auto i = static_cast<std::size_t>(p->id);
        // A plain mean over the adjoining triangles, without area weights: neighbours of 300 and 0
        // give 150. A negative id becomes a huge unsigned index, fails the range test and gives 0,
        // as does a point that belongs to no triangle.
        p->point_loss = i < sum.size() && count[i] > 0 ? sum[i] / count[i] : 0.0;
    }
    return P;
}

// Narrows the current angle between 0 and 90 electrical degrees by thirds until the bracket is at
// most 0.5 degrees wide. This relies on the torque having a single peak in that range. The result
// is the better torque of the last pair and its time offset in seconds; the first argument is not
// used.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_maxTorque_three(double&,
                                                                            double& best_torque,
                                                                            double& best_time)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    const double f = sys->target_speed * sys->pole_pairs / 60.0;
    if (!(f > 0.0))
        throw yException2D(
            kDriverErrorType, kDriverErrorCode,
            "Maximum-torque search: the target speed and pole pairs give no electrical frequency");
    // An electrical period is cut into 400 steps: 1500 rpm with 2 pole pairs is 50 Hz, so the step
    // is 50 microseconds.
    sys->time_step = 1.0 / f / 400.0;
    if (sys->lorentz_motion)
        sys->sys_option = 0;
    auto record = std::make_unique<fem2d_Solution>();
    // The member only borrows the record, which this function owns; it is set to null at the end
    // so that it does not point to a freed record.
    solution = record.get();
    fem2d_DofList list(sys, mesh);
    if (sys->motion_list && !sys->lorentz_motion && sys->motion_list->enabled)
        sys->moving_band = true;
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    vector_potential_variable_management(list);
    const double per_degree = sys->target_speed * 6.0 * sys->pole_pairs;
    const auto torque_at = [&](double angle) {
        // The numbering and pattern are shared by all angles, so the entries of the previous angle
        // must be cleared before each solve.
        list.vector_potential_non_zero_entries(nullptr);
        if (nonlinear_flag)
            vector_potential_solve_nl_equation(list, angle / per_degree);
        else
            sweep_solve(list, 0, angle / per_degree);
        vector_potential_energy_integration();
        // Thickness and sector count bring the torque of the meshed slice to that of the whole
        // machine.
        return ms::force_domain_torque(sys, mesh, solution) * sys->thickness * sys->sector_number;
    };
    double lower = 0.0, upper = 90.0;
    int n = 0;
    // Each pass keeps two thirds of the bracket at the cost of two solves, so 90 degrees takes 13
    // passes and 26 solves. The first pair is 30 and 60 degrees; if 30 gives at least as much
    // torque, the bracket becomes 0 to 60 and the next pair is 20 and 40.
    while (upper - lower > 0.5 && !cancelled_) {
        std::printf("time1: %f , time2: %f ,angle diff : %f \n ", lower, upper, upper - lower);
        const double x1 = lower + (upper - lower) / 3.0;
        const double x2 = lower + 2.0 * (upper - lower) / 3.0;
        const double t1 = torque_at(x1);
        ++n;
        const double t2 = torque_at(x2);
        ++n;
        if (t1 >= t2) {
            upper = x2;
            best_torque = t1;
            best_time = x1 / per_degree;
        } else {
            lower = x1;
            best_torque = t2;
            best_time = x2 / per_degree;
        }
    }
    std::printf("solve  %d times FEM\n ", n);
    solution = nullptr;
}
