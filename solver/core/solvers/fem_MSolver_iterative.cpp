// fem_MSolver: the iterative dispatchers. They announce the method (to the
// host's progress object when there is one, else on standard output) and
// route by solver kind: 0 CG, 1 SSOR-CG, 2 GMRES, 3 BiCGSTAB.
#include "fem_MSolver.h"

#include "ISolverProgress.h"
#include "detail/iterative_support.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include <cstdio>

namespace {

// Routes a linear system to one of four iterative methods, for real or complex unknowns. Both
// dispatchers note the single-rank run, handle the start message, check the kind, announce the
// method from a table indexed by it and return that method's own status. They differ on a bad
// kind: the real one prints an error and throws, the complex one returns a status. No state is
// kept here between calls.
constexpr const char* kStartFormat =
    "Starting Iterative solver: tolerance = %e, max iteration steps = %d.";
constexpr const char* kInvalidSolverLine = "Error: invalid solver!\n";
constexpr const char* kInvalidIterativeSolver = "Invalid solver!\n";
constexpr int kInvalidIterativeSolverType = 21;
constexpr int kInvalidIterativeSolverCode = 1052009;
constexpr int kInvalidComplexStatus = 1;

// What a dispatcher says about one kind: the slot-0 text and the printed
// line (they differ for the complex CG).
struct Announcement {
    const char* message;
    const char* line;
};

// Indexed by solver kind, so the order must follow the switch: kind 2 picks the GMRES texts and
// runs mgmres.
constexpr Announcement kRealAnnouncements[] = {
    {"The CG solver is called.", "The CG solver is called.\n"},
    {"The SSOR-CG solver is called.", "The SSOR-CG solver is called.\n"},
    {"The GMRES solver is called.", "The GMRES solver is called.\n"},
    {"The BICGSTAB solver is called.", "The BICGSTAB solver is called.\n"},
};

constexpr Announcement kComplexAnnouncements[] = {
    {"The Complex CG solver is called.", "The ComplexCG solver is called.\n"},
    {"The Complex SSOR-CG solver is called.", "The Complex SSOR-CG solver is called.\n"},
    {"The Complex GMRES solver is called.", "The Complex GMRES solver is called.\n"},
    {"The Complex BICG solver is called.", "The Complex BICG solver is called.\n"},
};

// Must match the length of both tables and the cases of both switches; a larger value would index
// past the tables and send the extra kinds to the default branch.
constexpr int kKindCount = 4;
constexpr const char* kRunsAlone = "the iterative solvers";

// Only the printed text carries a newline, because fputs adds none.
void announce_method(ISolverProgress* progress, const Announcement& text)
{
    if (progress != nullptr)
        progress->setMessage(text.message);
    else
        std::fputs(text.line, stdout);
}

} // namespace

int fem_MSolver::iterative_solver(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                                  int kind, ISolverProgress* progress, int restart, bool print,
                                  double* x0)
{
    fem_MpiTeam::note_single_rank(kRunsAlone);
    if (print)
        corvex_detail::send_progress(progress, kStartFormat, tolerance, max_steps);
    // Has to come before the table lookup, which checks no bounds: kinds -1 and 4 both stop here.
    if (kind < 0 || kind >= kKindCount) {
        std::fputs(kInvalidSolverLine, stdout);
        throw yExceptionLib(kInvalidIterativeSolverType, kInvalidIterativeSolverCode, "%s",
                            kInvalidIterativeSolver);
    }
    // CG and SSOR-CG are announced only with the print switch on.
    if (kind >= 2 || print)
        announce_method(progress, kRealAnnouncements[kind]);
    switch (kind) {
    case 0:
        return dpcg(matrix, x, tolerance, max_steps, progress, print, x0);
    case 1:
        return ssorcg(matrix, x, tolerance, max_steps, progress, print, x0);
    case 2:
        return mgmres(matrix, x, tolerance, max_steps, progress, restart, x0);
    // Only kind 3 gets here, since the range check has stopped the others. Neither this method nor
    // mgmres is given the print switch.
    default:
        return dpbicg_stab(matrix, x, tolerance, max_steps, progress, x0);
    }
}

int fem_MSolver::c_iterative_solver(Fem_Matrix* matrix, std::complex<double>* x, double tolerance,
                                    int max_steps, int kind, ISolverProgress* progress, int restart,
                                    bool print, std::complex<double>* x0)
{
    fem_MpiTeam::note_single_rank(kRunsAlone);
    // Called whatever print says and before the kind is checked, unlike in the real dispatcher,
    // where print gates it.
    corvex_detail::send_progress(progress, kStartFormat, tolerance, max_steps);
    // Returns without a message of its own and without writing x, so the caller learns of a bad
    // kind only from the status.
    if (kind < 0 || kind >= kKindCount)
        return kInvalidComplexStatus;
    announce_method(progress, kComplexAnnouncements[kind]);
    switch (kind) {
    case 0:
        return cdpcg(matrix, x, tolerance, max_steps, progress, print, x0);
    case 1:
        return cssorcg(matrix, x, tolerance, max_steps, progress, print, x0);
    case 2:
        return cdp_mgmres(matrix, x, tolerance, max_steps, progress, restart, print, x0);
    default:
        return cdpbicg_stab(matrix, x, tolerance, max_steps, progress, print, x0);
    }
}
