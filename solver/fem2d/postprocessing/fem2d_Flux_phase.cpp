// Machine quantities of the flux object: the flux linkage of the three phase
// windings (conductors whose sources are named exactly "A", "B", "C", and
// "AA", "BB", "CC" for the return side), the induced phase voltages between
// two steps with their maximum, the d-q flux in the rotor's electrical
// angle, and the flux, Ld/Lq and induced-voltage text files. File paths are
// joined with "/" in a std::string; every open is checked.
#include "fem2d_Flux.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem_Source.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/file_slot.h"
#include "detail/path_join.h"
#include "detail/text_copy.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

using planix_detail::close_file;

namespace {

constexpr const char* kGoNames[3] = {"A", "B", "C"};
constexpr const char* kReturnNames[3] = {"AA", "BB", "CC"};
constexpr const char* kFluxSuffix = "_Fulx"; // the system's own spelling
constexpr const char* kLdLqSuffix = "_LdLq";
constexpr const char* kVoltageFile = "table_InducedVoltage.txt";
constexpr const char* kFluxHeader =
    "flux A   flux B   flux C  flux_d   flux_q    Lq     Ld     pos  \n";
constexpr const char* kLdLqHeader = " Ld   Lq \n";
constexpr const char* kVoltageHeader = "time   phaseA   phaseB   phaseC\n";
constexpr double kRootTwo = 1.414; // the system's rounded sqrt(2) in Ld and Lq
// 120 degrees in radians, the shift between neighbouring phases in the d-q transform.
constexpr double kThird = 2.0 * std::numbers::pi / 3.0;

// Compares whole, case-sensitive names, so "AA" never matches "A"; -1 means the name is not in the
// table.
int phase_of(const char* name, const char* const (&names)[3])
{
    for (int k = 0; k < 3; ++k)
        if (std::strcmp(name, names[k]) == 0)
            return k;
    return -1;
}

std::FILE* create(const std::string& path)
{
    // Mode "w+" empties a file that already exists at this path.
    std::FILE* f = std::fopen(path.c_str(), "w+");
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "flux: cannot create \"%s\"", path.c_str());
    return f;
}

// Guards the row writers: each needs its matching register call to have opened the table first.
std::FILE* opened(std::FILE* f, const char* what)
{
    if (f == nullptr)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kFileErrorCode,
                           "flux: the %s file is not open", what);
    return f;
}

// Opens "<name><suffix>.txt" with its header in place of slot and records
// its path in file_name.
void open_named_table(const char* name, const char* suffix, const char* header, std::FILE*& slot,
                      char*& file_name)
{
    const std::string path = std::string(name ? name : "") + suffix + ".txt";
    std::printf(" type = %s\n", suffix);
    // The new file is created before the old one is closed, so a failed create throws with slot
    // and file_name unchanged. The flux and Ld/Lq tables both record their path in file_name,
    // which therefore names whichever was opened last.
    std::FILE* f = create(path);
    close_file(slot);
    slot = f;
    delete[] file_name;
    file_name = planix_detail::copy_text(path.c_str()).release();
    std::fputs(header, slot);
}

} // namespace

void fem2d_Flux::phase_flux_linkage(double psi[3])
{
    // One tree and cotree for all the conductors of this field.
    struct Reuse {
        fem2d_Flux& f;
        explicit Reuse(fem2d_Flux& flux) : f(flux) { f.reuse_cotree_ = true; }
        ~Reuse()
        {
            f.reuse_cotree_ = false;
            f.cotree_labels_.clear();
        }
    } reuse(*this);
    psi[0] = psi[1] = psi[2] = 0.0;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (!d->is_conductor())
            continue;
        // The area has to be computed here because the linkage below divides by it.
        d->compute_area(mesh->triangles);
        const double f = flux_linked_to_conductor_1(d->id);
        for (const fem_Source* s : d->sources) {
            if (s == nullptr || s->get_name() == nullptr)
                continue;
            const int go = phase_of(s->get_name(), kGoNames);
            const int back = phase_of(s->get_name(), kReturnNames);
            if (go < 0 && back < 0)
                continue;
            // Dividing by the area turns the conductor's value into a mean, which turns and
            // thickness then scale. With f = 0.002, 10 turns, thickness 50, area 20 and unit 1000
            // this gives 0.002 * 500 / 20000 = 5e-5.
            const double linkage = f * s->num_turns() * sys->thickness / (d->area * mesh->unit);
            // Return conductors are subtracted, so equal linkage on the go and return sides
            // cancels and only the difference remains. Several conductors with the same name add
            // up.
            if (go >= 0)
                psi[go] += linkage;
            else
                psi[back] -= linkage;
            // The last matching source visited sets the value for the whole system; the stepping
            // overload divides its voltages by it after this call.
            sys->parallel_paths = s->num_parallel_paths();
        }
    }
}

// Gives the linkages alone: the flux history, rotor angle and d-q values stay untouched.
void fem2d_Flux::domain_flux_integration_1(int /*step*/, double* a, double* b, double* c)
{
    double psi[3];
    phase_flux_linkage(psi);
    *a = psi[0];
    *b = psi[1];
    *c = psi[2];
}

void fem2d_Flux::domain_flux_integration_1(int step)
{
    double psi[3];
    phase_flux_linkage(psi);
    // Step 0 restarts the history, and later steps shift it. The state must be set before
    // calculate_InducedVoltage, which chooses its branch by it.
    step_state = step == 0 ? 0 : 1;
    calculate_InducedVoltage(psi, 3);
    double dt = sys->time_step;
    // A zero time step falls back to the time for one mechanical degree: at frequency 50 with 2
    // pole pairs, 1 / (360 * 50 / 2) is about 1.11e-4.
    if (dt == 0.0)
        dt = 1.0 / (360.0 * sys->frequency / sys->pole_pairs);
    // The factor 6 is 360 / 60, which turns revolutions per minute into degrees per second. Step
    // 10 with time step 0.001 and speed 1500 gives 90 degrees, and 2 pole pairs make that an
    // electrical angle of pi.
    sys->rotor_angle = step * sys->time_step * sys->e0_speed * 6.0;
    const double theta = sys->rotor_angle / 180.0 * std::numbers::pi * sys->pole_pairs;
    // Step 0 has no earlier flux to difference against. From step 1 on the maximum is only ever
    // raised, by magnitude, so a large negative voltage counts too.
    if (step >= 1)
        for (int k = 0; k < 3; ++k) {
            const double e =
                (flux_after[k] - flux_before[k]) / dt * sys->sector_number / sys->parallel_paths;
            if (std::fabs(e) > max_induced_voltage)
                max_induced_voltage = std::fabs(e);
        }
    // The factor 2/3 keeps the amplitude: psi = (1, -0.5, -0.5) at theta = 0 gives flux_d = 2/3 *
    // (1 + 0.25 + 0.25) = 1 and flux_q = 0. The q part is positive when theta is ahead of the
    // flux.
    flux_d = 2.0 / 3.0 *
             (psi[0] * std::cos(theta) + psi[1] * std::cos(theta - kThird) +
              psi[2] * std::cos(theta + kThird));
    flux_q = 2.0 / 3.0 *
             (psi[0] * std::sin(theta) + psi[1] * std::sin(theta - kThird) +
              psi[2] * std::sin(theta + kThird));
}

// Reads exactly three values whatever count is passed.
void fem2d_Flux::calculate_InducedVoltage(double* phase, int /*n*/)
{
    if (step_state == 0) {
        // The first sample fills only flux_after and moves the state on, so the next call has
        // something to shift.
        std::copy(phase, phase + 3, flux_after);
        step_state = 1;
    } else if (step_state == 1) {
        // The old sample must move to flux_before before flux_after is overwritten, or the
        // difference would be lost.
        std::copy(flux_after, flux_after + 3, flux_before);
        std::copy(phase, phase + 3, flux_after);
    } else if (step_state == 2) {
        std::copy(phase, phase + 3, flux_before);
    }
}

void fem2d_Flux::register_flux_file(const char* name)
{
    open_named_table(name, kFluxSuffix, kFluxHeader, flux_file, file_name);
}

void fem2d_Flux::register_ldlq_file(const char* name)
{
    // Opening the table also starts new Ld/Lq sums, so registering again midway discards what was
    // gathered.
    std::fill(std::begin(ldlq_sums), std::end(ldlq_sums), 0.0);
    open_named_table(name, kLdLqSuffix, kLdLqHeader, ldlq_file, file_name);
}

void fem2d_Flux::register_InducedVoltage_file(const char* /*name*/)
{
    const std::string path = planix_detail::join_path(sys->project_folder, kVoltageFile);
    // The flux history is cleared even before the file is created, so registering belongs before
    // the first step, not between two steps.
    std::fill(std::begin(flux_before), std::end(flux_before), 0.0);
    std::fill(std::begin(flux_after), std::end(flux_after), 0.0);
    std::FILE* f = create(path);
    close_file(voltage_file);
    voltage_file = f;
    std::fputs(kVoltageHeader, voltage_file);
}

void fem2d_Flux::register_flux_vtk(double* values, int n)
{
    std::FILE* f = opened(flux_file, "flux");
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%e    ", values[i]);
    std::fprintf(f, "\n");
}

void fem2d_Flux::register_fluxdq_vtk(double* values, double flux_d_, double flux_q_, int n)
{
    std::FILE* f = opened(flux_file, "flux");
    const double current = sys->target_current;
    const double alpha = sys->target_theta / 180.0 * std::numbers::pi;
    // The current's peak is split by alpha, with the cosine part on q and the sine part on d.
    // Current 10 at 30 degrees gives about 12.25 for q and 7.07 for d.
    const double lq = flux_q_ / (current * kRootTwo * std::cos(alpha));
    const double ld = flux_d_ / (current * kRootTwo * std::sin(alpha));
    const double angle = sys->rotor_angle / 180.0 * std::numbers::pi * sys->pole_pairs;
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%e    ", values[i]);
    // These five values follow the order of the header, Lq before Ld, so n = 3 phase values fill
    // its eight columns.
    std::fprintf(f, "%e    %e    %e     %e     %e", flux_d_, flux_q_, lq, ld, angle);
    std::fprintf(f, "\n");
}

void fem2d_Flux::register_back_EMF(int step, double* values)
{
    std::FILE* f = opened(voltage_file, "induced-voltage");
    // The row carries the time of the preceding step, so step 1 is written at time 0. The values
    // must hold three phases.
    std::fprintf(f, "%e   ", sys->time_step * (step - 1));
    for (int k = 0; k < 3; ++k)
        std::fprintf(f, "%e    ", values[k]);
    std::fprintf(f, "\n");
}

void fem2d_Flux::register_voltage_vtk(int step, double angle_step)
{
    std::FILE* f = opened(voltage_file, "induced-voltage");
    double dt = sys->time_step;
    // Here the fallback covers angle_step degrees instead of one: angle_step 2, frequency 50 and
    // divisor 4 give 2 / 4500, about 4.4e-4. The same dt scales the time column.
    if (dt == 0.0)
        dt = angle_step / (360.0 * sys->frequency / sys->step_divisor);
    std::fprintf(f, "%e   ", dt * (step - 1));
    for (int k = 0; k < 3; ++k)
        std::fprintf(f, "%e    ",
                     (flux_after[k] - flux_before[k]) / dt * sys->sector_number * sys->thickness /
                         mesh->unit);
    std::fprintf(f, "\n");
}

void fem2d_Flux::register_ldlq_vtk(double* values, int n)
{
    std::FILE* f = opened(ldlq_file, "Ld/Lq");
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%e    ", values[i]);
    std::fprintf(f, "\n");
}

void fem2d_Flux::close_field_file()
{
    // Only the stream is closed; file_name still holds the path of the last named table.
    close_file(flux_file);
}

void fem2d_Flux::close_voltage_file()
{
    close_file(voltage_file);
}

void fem2d_Flux::close_ldlq_file()
{
    close_file(ldlq_file);
}
