// A run wrapper over a test's own system and mesh: the evaluation and
// output members read the wrapper's kept objects, which the fixtures own.
// The wrapper lets go of them before its own destructor runs.
#pragma once

#include "CFem2dRunWrapper.h"

namespace wrapper_fixtures {

class BorrowingWrapper : public CFem2dRunWrapper {
public:
    BorrowingWrapper(Fem2d_Sys* system_, Fem2d_Mesh* mesh_) : CFem2dRunWrapper(0, 1, false)
    {
        system = system_;
        mesh = mesh_;
    }
    ~BorrowingWrapper() override
    {
        system = nullptr;
        mesh = nullptr;
    }
    BorrowingWrapper(const BorrowingWrapper&) = delete;
    BorrowingWrapper& operator=(const BorrowingWrapper&) = delete;
};

}  // namespace wrapper_fixtures
