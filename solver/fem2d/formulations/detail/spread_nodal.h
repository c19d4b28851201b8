// The nodal stiffness of a scalar formulation whose triangles each take
// their point stiffness (isotropic materials, or the tensor form of one
// whose scalar value is 0) and a heat problem's convection, assembled by
// every rank for its own triangles under mpirun,
// on the static passes' kernel. Rank 0 sends each triangle's stiffness
// scale and convection weights and forms the right-hand side: the fixed
// values' lift and the loads.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;

namespace planix::magnetic {
class DistributedPasses;
}

namespace planix::formulations {

class SpreadNodal {
public:
    // The spread stiffness of list's system, or null when it stays on rank
    // 0: no serving ranks, not a direct MUMPS solve of the plain nodal
    // numbering, below the threshold, or a triangle off the road.
    static std::unique_ptr<SpreadNodal> make(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list);
    // The same road with the material property property as the stiffness
    // coefficient, whatever the problem type names (the magnetostatic h
    // road's permeability).
    static std::unique_ptr<SpreadNodal> make_with_property(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                           fem2d_DofList& list, short property);
    // The same road for the Newton passes of a nonlinear problem (the h
    // road's B-H regions, property as in make_with_property, a linear
    // region in the tensor form too); null as make's, or with convection.
    static std::unique_ptr<SpreadNodal> make_newton_with_property(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                                  fem2d_DofList& list,
                                                                  short property);
    // The same road for the steps K + rate C of the transient heat (C its
    // time term, every triangle's consistent mass).
    static std::unique_ptr<SpreadNodal> make_steps(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                   fem2d_DofList& list, double rate);
    // The same road for the electro-quasistatic steps w K + E / dt, K the
    // conductivities' point stiffness and E the permittivities' (the time
    // term), both isotropic; null as make's, or when a triangle's
    // permittivity takes the tensor form.
    static std::unique_ptr<SpreadNodal> make_time_stiffness(Fem2d_Sys* sys, Fem2d_Mesh* mesh,
                                                            fem2d_DofList& list);
    ~SpreadNodal();
    SpreadNodal(const SpreadNodal&) = delete;
    SpreadNodal& operator=(const SpreadNodal&) = delete;

    // Rank 0's right-hand side: the lift of the fixed values the mesh's
    // points hold (the list's unknowns); load() adds the loads (sources,
    // line loads, convection's ambient term), as the nodal assembly forms
    // them.
    std::vector<double> lift() const;
    std::vector<double> load() const;
    // x = K^-1 rhs (make_steps': (K + rate C)^-1 rhs), factorised at the
    // first solve and substituted after. A failed solve throws
    // ySolveFailure.
    void solve(const double* rhs, double* x);
    // The boundary list's fixed values assigned to the mesh, the stage
    // message (when not null), then x = K^-1 load() (the primal solve).
    void solve_primal(double* x, const char* message);
    // make_newton_with_property's Newton pass >= 2 about the mesh's nodal
    // solution: rank 0 forms every triangle's working point (mu(|H|) of a
    // nonlinear region's curve and its Newton coefficient, a linear
    // region's own scale) and the loads at those permeabilities; the
    // increment into dx.
    void solve_newton(double* dx);
    // y = C x (make_steps' road only).
    void time_term_product(const double* x, double* y);
    // make_time_stiffness' road: x = (w K + E / dt)^-1 rhs, factorised when
    // (w, dt) changes and substituted while it stays; y = E x; and E's lift
    // of the fixed corners at values (by point id), as rank 0's time term
    // lifts them.
    void solve_step(double w, double dt, const double* rhs, double* x);
    void time_stiffness_product(const double* x, double* y);
    std::vector<double> time_stiffness_lift(const double* values) const;

private:
    SpreadNodal(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, std::vector<double> scales,
                std::vector<double> mass, double rate);
    // newton: null for convection's edge terms, which the Newton passes
    // do not take.
    static std::unique_ptr<SpreadNodal> build(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                                              bool steps, double rate, short property = -1,
                                              bool newton = false);
    std::vector<double> right_hand_side(bool with_loads) const;

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    fem2d_DofList& list_;
    int element_type_;    // the right-hand sides' equation kind
    short property_ = -1; // the coefficient's property, or -1: the equation's own
    std::vector<double> scales_;
    std::vector<double> edge_weights_; // convection's, when any
    std::vector<double> metric_;       // the tensor form's weights, when any
    double rate_ = 0.0;
    std::vector<double> time_scales_;     // E's, make_time_stiffness' road
    double step_w_ = 0.0, step_dt_ = 0.0; // the (w, dt) of the kept factors
    std::unique_ptr<planix::magnetic::DistributedPasses> passes_;
    bool factorised_ = false;
};

// One solve of a formulation's nodal potential on that road, as
// solve_and_map solves on rank 0's: the unknowns x (n of them) allocated
// and freed, the message, the fixed values assigned and lifted, map() after
// the solve. False, and nothing done, when the system stays on rank 0.
bool spread_solve_and_map(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list,
                          const std::function<void()>& map, double*& x, int& n,
                          const char* message);

} // namespace planix::formulations
