// The transient entry run on a read problem with its printed lines kept,
// and the time levels it leaves in the solution chain.
#pragma once

#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transient_entry {

// The entry's status; output holds what it printed, also when it throws.
inline int solve(Fem2d_Sys* sys, Fem2d_Mesh* mesh, std::string& output)
{
    testing::internal::CaptureStdout();
    try {
        fem2d_MagnetoDynamicTransient f;
        const int status = f.fem2d_transient_magneto_dynamic(sys, mesh);
        output = testing::internal::GetCapturedStdout();
        return status;
    } catch (...) {
        output = testing::internal::GetCapturedStdout();
        throw;
    }
}

inline std::vector<const fem2d_Solution*> levels(const Fem2d_Sys& sys)
{
    std::vector<const fem2d_Solution*> out;
    for (const fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
        out.push_back(s);
    return out;
}

} // namespace transient_entry
