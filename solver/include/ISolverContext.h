// Host context handed to the run entry points. The libraries only keep the
// pointer (never free it); a non-null context switches the formulations'
// stage messages on.
#pragma once

class ISolverContext {
protected:
    ISolverContext() = default;
    ISolverContext(const ISolverContext&) = default;
    ISolverContext& operator=(const ISolverContext&) = default;
    ~ISolverContext() = default;
};
