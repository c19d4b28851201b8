// The boundary-element magnetodynamic solve: a later build's. Every member
// of the solve answers "not available in this build" before it touches the
// system; the solution-file readers are in _files.cpp.
#include "fem3d_BEM_Magnetodynamic.h"

#include "assembly/detail/unavailable.h"

namespace {

constexpr char kSolve[] = "the boundary-element magnetodynamic solve (\"bemmd\")";

[[noreturn]] void refuse()
{
    voluna::detail::not_available(kSolve);
}

} // namespace

int fem3d_BEM_Magnetodynamic::fem3d_bem_magnetodynamic(Fem3d_Sys*, Fem3d_Mesh*)
{
    refuse();
}

void fem3d_BEM_Magnetodynamic::e_oriented_solver() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_solver() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_variable_management(fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_variable_management(fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_imposed_source_update() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_imposed_source_update() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_equation_setup(Fem_Matrix*, fem3d_DofList&) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_equation_setup(Fem_Matrix*, fem3d_DofList&) { refuse(); }

void fem3d_BEM_Magnetodynamic::e_oriented_global_matrix_assembly(Fem_Matrix*, bem_Matrix*, Fem_Matrix*,
                                                                 fem3d_DofList&, fem3d_DofList*)
{
    refuse();
}

void fem3d_BEM_Magnetodynamic::h_oriented_global_matrix_assembly(Fem_Matrix*, bem_Matrix*, Fem_Matrix*,
                                                                 fem3d_DofList&, fem3d_DofList*)
{
    refuse();
}

void fem3d_BEM_Magnetodynamic::e_oriented_solution_map() { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_solution_map() { refuse(); }
void fem3d_BEM_Magnetodynamic::e_oriented_energy_integration(double) { refuse(); }
void fem3d_BEM_Magnetodynamic::h_oriented_energy_integration(double) { refuse(); }
