// The .prbmsh mesh file of the result tests: the triangle-field and .sol
// writers read the original mesh back from the file the system names.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_RgstSolution.h"

#include <cstdio>
#include <string>

namespace result_fixtures {

// Writes mesh as base.prbmsh and names it as the mesh file of sys.
inline void write_prbmsh(Fem2d_Sys& sys, Fem2d_Mesh& mesh, const std::string& base)
{
    {
        fem2d_RgstSolution w(base.c_str(), &sys, &mesh);
        w.field_file_name_prbmsh(0);
        w.write_refined_prbmsh();
        w.close_field_file();
    }
    std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s", (base + ".prbmsh").c_str());
}

} // namespace result_fixtures
