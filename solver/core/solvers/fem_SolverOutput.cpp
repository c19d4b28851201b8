#include "fem_SolverOutput.h"

#include <atomic>

namespace {

std::atomic<bool> diagnostics{true};

} // namespace

void fem_set_solver_diagnostics(bool on)
{
    diagnostics.store(on, std::memory_order_relaxed);
}

bool fem_solver_diagnostics()
{
    return diagnostics.load(std::memory_order_relaxed);
}
