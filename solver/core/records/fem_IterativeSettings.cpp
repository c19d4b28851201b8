#include "fem_IterativeSettings.h"

#include "Fem_Sys.h"

namespace {

constexpr int kSsorCg = 1;
constexpr int kMaxIterations = 10000;
constexpr double kTolerance = 1e-12;
constexpr int kGmresRestart = 200;

// No reader gave sys its iterative settings: they are a new system's.
bool has_construction_settings(const Fem_Sys& sys)
{
    const Fem_Sys fresh;
    return sys.max_iterations == fresh.max_iterations && sys.tolerance == fresh.tolerance;
}

} // namespace

void fem_set_iterative_defaults(Fem_Sys& sys)
{
    sys.use_direct_solver = false;
    sys.solver_method = kSsorCg;
    sys.max_iterations = kMaxIterations;
    sys.tolerance = kTolerance;
    sys.krylov_dimension = kGmresRestart;
}

void fem_switch_to_iterative(Fem_Sys& sys)
{
    sys.use_direct_solver = false;
    if (!has_construction_settings(sys))
        return;
    sys.max_iterations = kMaxIterations;
    sys.tolerance = kTolerance;
}
