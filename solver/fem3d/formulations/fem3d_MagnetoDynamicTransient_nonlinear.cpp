// The nonlinear e-oriented steps of the transient magnetics.
#include "fem3d_MagnetoDynamicTransient.h"

#include "assembly/detail/unavailable.h"

void fem3d_MagnetoDynamicTransient::e_oriented_solve_nl_transient_equation(fem3d_DofList&)
{
    voluna::detail::not_available("the transient magnetics of B-H materials");
}
