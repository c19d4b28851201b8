// A run wrapper over a test's own system and mesh: the evaluation and
// output members read the wrapper's kept objects, which the fixtures own.
// The wrapper lets go of them before its own destructor runs. And a fresh
// wrapper loaded with a problem as a post-processing call reloads it.
#pragma once

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"

#include <string>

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

// The problem at base read into a fresh wrapper, as a post-processing call
// reloads it: system, mesh and parser, no solve.
inline void load_problem(CFem2dRunWrapper& w, const std::string& base)
{
    w.mesh = new Fem2d_Mesh();
    w.system = new Fem2d_Sys(0, base.c_str());
    w.system->initiation_sys(base.c_str(), false);
    fem2d_Parser parser;
    parser.get_input_data(nullptr, w.system, w.mesh, base.c_str(), nullptr);
    w.coupling = parser.coupling;
    parser.coupling = nullptr;
}

} // namespace wrapper_fixtures
