// The stateful 2-D run object of the solver host: one run member solves a
// problem and keeps its system, mesh, geometry model and coupling so that
// the save, reload, post-processing and query members can work on them
// afterwards. The host reads the fields directly, so their order is fixed.
// The wrapper owns everything it keeps; the host's context, progress and
// logger objects are only passed on.
#pragma once

#include "ISolverWrapper.h"

class Fem2d_Mesh;
class Fem2d_Sys;
class ISolverContext;
class ISolverProgress;
class fem2d_Coupling;
class geo2d_Model;
namespace KOR {
class ILogger;
}

class CFem2dRunWrapper : public ISolverWrapper {
public:
    Fem2d_Sys* system = nullptr;           // owned
    Fem2d_Mesh* mesh = nullptr;            // owned
    geo2d_Model* geometry_model = nullptr; // owned
    fem2d_Coupling* coupling = nullptr;    // owned, with its sub-systems
    bool split_points = false;
    int num_split_points = -1;
    bool needs_source_file = true;
    bool motion_fixed = false;
    double motor_core_loss = 0.0;
    double loss_component_1 = 0.0;
    double loss_component_2 = 0.0;
    double loss_component_3 = 0.0;
    double motor_copper_loss = 0.0;
    double efficiency = 0.0;
    double torque = 0.0;
    double max_torque = 0.0;
    double min_torque = 0.0;
    double current = 0.0;
    double current_angle = 0.0;
    double max_temperature = 0.0;  // K
    bool solved = false;
    bool verbose = true;
    int rank = 0;
    int n_processes = 0;

    // ---- run object (construction, identity, runs) ----

    // ---- solution save, reload and restore ----

    // ---- post-processing entry, requests and tables ----

    // ---- field-quantity queries and evaluations ----

    // ---- field and outline VTK output ----
};
