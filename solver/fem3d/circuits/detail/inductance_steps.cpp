/*
 * Checks a system before its ports are extracted, then drives the loop that solves and integrates
 * them one by one. The check functions throw yException3D before any solve. The loop calls back
 * into the extraction for each port's field and reports between ports. Cancelling and failed
 * solves travel back as return values, not exceptions, so callers have to test them. Port and
 * solution counts are taken afresh from the system's linked lists.
 */
#include "circuits/detail/inductance_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Flux.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Circuit_Port.h"
#include "yException3D.h"

#include "circuits/detail/extraction_common.h"
#include "circuits/detail/port_grounding.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>

namespace voluna::detail {

void prepare_inductance_extraction(Fem3d_Sys* sys)
{
    sys->port_extraction = 0;
    if (sys->problem_type != 2)
        throw yException3D(kProblemType, kIncompatibleCode,
                           "Inductance extraction: problem type %d is not magnetostatic",
                           sys->problem_type);
    // The flag lives on the system, so a second extraction on it doesn't exchange the numbers
    // back.
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    // Tested after the exchange, because the range applies to the exchanged number.
    if (sys->formulation < 0 || sys->formulation > 2)
        throw yException3D(kProblemType, kIncompatibleCode,
                           "Inductance extraction: formulation %d is none of \"primal\", "
                           "\"dual\" and \"both\"",
                           sys->formulation);
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode,
                           "Inductance extraction: the system has no solution record");
}

void require_voltage_ports(const Fem3d_Sys* sys, int type, const char* what)
{
    static constexpr const char* kKind[] = {"electrostatic", "steady-current", "magnetostatic",
                                            "eddy-current"};
    // A type outside 0 to 3 gets a general phrase, which keeps the index inside kKind.
    if (sys->problem_type != type)
        throw yException3D(kProblemType, kIncompatibleCode, "%s: problem type %d is not %s", what,
                           sys->problem_type,
                           type >= 0 && type < 4 ? kKind[type] : "of this extraction");
    if (first_port(sys) == nullptr)
        throw yException3D(kProblemType, kIncompatibleCode, "%s: the problem has no port", what);
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode,
                           "%s: the system has no solution record", what);
    if (sys->bndcd_list == nullptr || sys->bndcd_list->dirichlet.head == nullptr)
        throw yException3D(kProblemType, kIncompatibleCode,
                           "%s: the problem has no Dirichlet boundary to ground its terminals",
                           what);
    // The whole chain is checked up front, so a bad last port is found before the first one is
    // solved.
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        if (p->count_0 < 1 || p->pid_0 == nullptr)
            throw yException3D(kModelRecordType, kModelRecordCode,
                               "%s: port \"%s\" has no panel on its first side", what,
                               p->name ? p->name : "");
}

// Without a host to ask, the result is false, which callers read as "carry on".
bool announce_pass(Fem3d_Sys* sys, int pass)
{
    if (sys->context == nullptr || sys->progress == nullptr)
        return false;
    char line[256];
    std::snprintf(line, sizeof line, "Extracting port %d...", pass);
    sys->progress->setMessage(line);
    return sys->progress->isCanceled();
}

int count_ports(const Fem3d_Sys* sys)
{
    int n = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        ++n;
    return n;
}

int solution_count(const Fem3d_Sys* sys)
{
    int n = 0;
    for (const fem3d_Solution* s = sys->solution_list ? sys->solution_list->head : nullptr; s;
         s = s->next)
        ++n;
    // The count is a divisor in the progress positions, so an empty list must not give 0.
    return std::max(n, 1);
}

bool report(Fem3d_Sys* sys, int position)
{
    if (sys->context == nullptr || sys->progress == nullptr)
        return false;
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

// The source solve puts 1 V on these panels; a port without them would have nothing to drive its
// current.
void require_first_side(const fem_Circuit_Port* p)
{
    if (p->count_0 < 1 || p->pid_0 == nullptr)
        throw yException3D(kModelRecordType, kModelRecordCode,
                           "Inductance extraction: port \"%s\" has no panel on its first side",
                           p->name ? p->name : "");
}

// A -1 in the first entry marks the side as absent even when count_1 is positive. The count and
// pointer are tested before that entry is read.
bool has_second_side(const fem_Circuit_Port* p)
{
    return p->count_1 > 0 && p->pid_1 != nullptr && p->pid_1[0] != -1;
}

// The source solves report the first half of the range, hence the a + 1 in the position. With S =
// 1, P = 2 and a = 0 they give 25 and 50, and this loop gives 300 / 2 / 2 = 75 and 400 / 2 / 2 =
// 100.
int solve_and_integrate_ports(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int a,
                              std::chrono::steady_clock::time_point start, bool node_source_fluxes,
                              const std::function<int(int, fem_Circuit_Port&)>& field)
{
    const int P = count_ports(sys), S = solution_count(sys);
    int k = 0;
    for (fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        // The first port keeps the caller's start, so its time includes the assembly.
        if (k > 0)
            start = std::chrono::steady_clock::now();
        const int status = field(k, *p);
        // Leaves before the fluxes and the time line, so a failed or cancelled port prints no
        // result.
        if (status != 0)
            return status;
        if (node_source_fluxes) {
            fem3d_Flux flux;
            flux.fem3d_sys_ = sys;
            flux.fem3d_mesh_ = mesh;
            flux.domain_flux_integration_by_node_src(p);
        }
        std::printf(
            kPortTime, p->name ? p->name : "", k + 1, P,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        sys->end_time();
        // Asked last, so a port that was solved is also integrated and timed before a cancel takes
        // effect.
        if (report(sys, ((a + 1) * P + k + 1) * 100 / (S * P) / 2))
            return kCancelled;
    }
    return 0;
}

// Build this after prepare_inductance_extraction: the destructor restores the formulation number
// but not formulation_switched, and the two must stay in step.
KeptSetting::KeptSetting(Fem3d_Sys* s)
    : sys(s), problem_type(s->problem_type), formulation(s->formulation)
{
}

// Runs on early returns and exceptions too; the system must outlive this object.
KeptSetting::~KeptSetting()
{
    sys->problem_type = problem_type;
    sys->formulation = formulation;
}

} // namespace voluna::detail
