// Driver of the two-stage multiphysics runs (magneto-thermal and
// magneto-mechanical chains) on a coupling record that the parser made:
// sub-problem 0 is the electromagnetic field, sub-problem 1 the heat or
// structural field, both on the coupling's mesh. The stages hand nothing to
// each other but what they leave on that mesh (the points' loss densities
// and nodal forces). A stage whose entry returns a status other than 0
// (a formulation it does not solve) ends the chain with yException2D
// (2, 1040007). Made empty on the caller's stack; it owns nothing, so
// copies share the coupling pointer.
#pragma once

class fem2d_Coupling;

class fem2d_MultiPhysics {
public:
    fem2d_Coupling* coupling = nullptr; // not owned
    // Results of the magnetostatic stage of the motor-application chain.
    double stage_core_loss = 0.0; // W
    double stage_torque = 0.0;    // Nm
    double stage_current = 0.0;   // A

    fem2d_MultiPhysics();
    // Member by member, the coupling shared.
    fem2d_MultiPhysics& operator=(const fem2d_MultiPhysics& other);

    // Stores the coupling and runs the magneto-thermal chain (kind 2) or the
    // magneto-mechanical chain (kind 4); any other kind runs nothing.
    // Returns 0; a null coupling or one without two sub-problems throws
    // yException2D (11, 22).
    int fem2d_multi_physics(fem2d_Coupling* coupling_);
    // Motor application: the magnetostatic optimisation of sub-problem 0
    // (its core loss in W, current in A and torque in Nm copied out), then
    // the steady heat of sub-problem 1 (its largest temperature in K).
    // Returns 0.
    int magnetothermal_solver_motorApp(fem2d_Coupling* coupling_, double& max_temperature,
                                       double& motor_core_loss, double& current, double& torque,
                                       double& current_angle, double& max_torque,
                                       double& min_torque);
    // Transient heat of sub-problem 1, then magnetostatic solves of
    // sub-problem 0 over the steps of its first motion, each solution
    // chained in sub-problem 0's list. Returns 0.
    int magnetothermaltransient_solver_test(fem2d_Coupling* coupling_);
    // Eddy-current or magnetostatic stage, then steady or transient heat.
    int magnetothermal_solver(fem2d_Coupling* coupling_);
    // Eddy-current or magnetostatic stage, then forced vibration, transient
    // or stationary elasticity.
    int magnetomechanics_solver(fem2d_Coupling* coupling_);
};
