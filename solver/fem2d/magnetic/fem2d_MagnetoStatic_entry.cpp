// Run entry of the magnetostatic formulation and its parameter sweep.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Sys.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

int fem2d_MagnetoStatic::fem2d_magnetostatic(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    throw yException2D(11, 0, "Magnetostatic solver: not available in this build");
}

int fem2d_MagnetoStatic::parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    throw yException2D(11, 0, "Magnetostatic parametric analysis: not available in this build");
}

void fem2d_MagnetoStatic::set_solution()
{
    solution = fem2d_sys->solution_list->first;
}
