// A run wrapper over a test's own system and mesh: the evaluation and
// output members read the wrapper's kept objects, which the fixtures own.
// The wrapper lets go of them before its own destructor runs.
#pragma once

#include "CFem2dRunWrapper.h"

namespace wrapper_fixtures {

class BorrowingWrapper : public CFem2dRunWrapper {
public:
    BorrowingWrapper(Fem2d_Sys* system_, Fem2d_Mesh* mesh_)
    {
        system = system_;
        mesh = mesh_;
        verbose = false;
    }
    ~BorrowingWrapper() override
    {
        system = nullptr;
        mesh = nullptr;
    }
    BorrowingWrapper(const BorrowingWrapper&) = delete;
    BorrowingWrapper& operator=(const BorrowingWrapper&) = delete;

    const char* getSolverType() const override { return "zul.fem2d.solver"; }
    int getDimension() const override { return 2; }
};

}  // namespace wrapper_fixtures
