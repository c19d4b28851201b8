/*
 * Runs the steady heat solve with dual post-processing switched on, reusing the base class's steps
 * for the record, formulations and sweep.
 */
#include "fem2d_HeatConductionSteady_ms.h"

#include "Fem2d_Sys.h"

int fem2d_HeatConductionSteady_ms::fem2d_heatsteady_ms(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    dual_post_processing_ = true;
    take_head_record();
    run_formulations();
    return 0;
}

int fem2d_HeatConductionSteady_ms::parametric_analysis(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    return sweep(s, m, [&] { return fem2d_heatsteady_ms(s, m); });
}
