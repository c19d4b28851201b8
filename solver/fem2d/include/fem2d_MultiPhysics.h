// Driver of the two-stage multiphysics runs (magneto-thermal and
// magneto-mechanical chains) on a coupling record that the parser made.
// Made empty on the caller's stack; it owns nothing, so copies share the
// coupling pointer.
#pragma once

class fem2d_Coupling;

class fem2d_MultiPhysics {
public:
    fem2d_Coupling* coupling = nullptr;  // not owned
    // Results of the magnetostatic stage of the motor-application chain.
    double stage_core_loss = 0.0;  // W
    double stage_torque = 0.0;     // Nm
    double stage_current = 0.0;    // A

    fem2d_MultiPhysics();
    // Member by member, the coupling shared.
    fem2d_MultiPhysics& operator=(const fem2d_MultiPhysics& other);
};
