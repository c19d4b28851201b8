// The variant of the steady heat formulation without the problem-type
// check and the domain identification: the caller must have given every
// triangle its domain. Otherwise it solves exactly as
// fem2d_HeatConductionSteady, writing one record per sweep sample.
#pragma once

#include "fem2d_HeatConductionSteady.h"

class fem2d_HeatConductionSteady_ms : public fem2d_HeatConductionSteady {
public:
    fem2d_HeatConductionSteady_ms() {}
    ~fem2d_HeatConductionSteady_ms() {}

    // Solves the problem into the current solution record; 0.
    int fem2d_heatsteady_ms(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
    // One solve per parameter sample, one chained record each; 0.
    int parametric_analysis(Fem2d_Sys* sys, Fem2d_Mesh* mesh);
};
