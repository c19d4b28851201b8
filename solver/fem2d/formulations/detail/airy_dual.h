// The dual (stress-function) form of plane elasticity: the complementary
// energy 1/2 int s^T S s - int_Gu u^T t over stresses s = s(phi) + V I,
// phi an Airy stress function on reduced HCT triangles and V = -f . x the
// hydrostatic stress that carries a uniform body force f (x from the
// model's origin, which no move of the mesh shifts). The boundary
// roles are exchanged: where a traction component is given (no
// displacement fixed in it), the traction fixes phi's gradient along the
// boundary (t = d/ds (phi_y, -phi_x)) and, where both are given, phi; a
// fixed displacement is natural. Each stretch of given components starts
// from a constant of its own, an unknown beside the corners' ones; per
// body one of each kind is 0 (phi is free up to a linear function). Every
// stress of the road is in equilibrium with the loads, so its energy is
// never below the exact one when the supports do not move.
#pragma once

#include <cstdio>
#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;
class fem2d_Point;
class fem2d_Triangle;

namespace planix::formulations {

class AiryDual {
public:
    // Walks the boundary of the included triangles and numbers the unknowns.
    // Throws yException2D (11, 1) for what no stress function carries: the
    // point loads of a coupled solution, body forces that differ between
    // domains, a support or traction on a line inside the body, a boundary
    // that touches itself, loads without supports that do not balance.
    AiryDual(Fem2d_Sys* sys, Fem2d_Mesh* mesh);

    int unknowns() const { return n_unknowns_; }
    // Rows' stored entries, diagonals included.
    int stored_entries() const { return n_stored_; }

    // Sizes matrix (symmetric storage) and assembles K x = b.
    void assemble(Fem_Matrix* matrix) const;
    // phi, phi_x, phi_y of every point (3 per point id, SI) from x.
    void map(const double* x);
    const std::vector<double>& values() const { return values_; }
    // The mapped values as text: a header line, then "id phi phi_x phi_y".
    void write(std::FILE* file) const;
    // The complementary energy of the mapped field per domain (J per metre
    // of depth) into each domain's energy; the total.
    double domain_energies() const;

    // The derivative solve's right-hand side for the move of the
    // sensitivity domains' points (speed per model unit of the move): the
    // central difference of b - K x at the solution x, the held values
    // moving with the boundary.
    std::vector<double> move_rhs(const double* x);
    // The mapped derivative field: the held values' change at move_rhs's x
    // plus the unknowns' derivative dx.
    void map_move(const double* dx);

private:
    // A held boundary value: known + sum of coefficient * constant.
    struct Held {
        double known = 0.0;
        int count = 0;
        int constant[3] = {};
        double coefficient[3] = {};
        void add(const Held& other, double scale);
    };
    struct BoundaryEdge {
        int a = 0, b = 0;                // point ids, the body on the left of a -> b
        bool given[2] = {false, false};  // traction components given
        double traction[2] = {0.0, 0.0}; // Pa
        double fixed[2] = {0.0, 0.0};    // displacement of the fixed components (m)
    };
    struct Run {      // consecutive loop edges of one held quantity
        int quantity; // 0: phi_y (t_x given), 1: -phi_x (t_y given), 2: phi (both)
        int loop, first, count;
        bool closed;
        int constant; // -1: the body's gauge (0)
    };
    // A local unknown's place in x: a number, or a held value.
    struct Expansion {
        int n = 0;
        int number[4] = {};
        double weight[4] = {};
        double known = 0.0;
    };

    void collect_boundary();
    void find_runs();
    void number_unknowns();
    void lay_out_pattern();
    // Held values from the current coordinates (closed runs checked).
    void hold_values();
    void hold_run(const Run& run);
    Expansion expansion(int point, int k) const;
    template <typename Visit> void for_each_element(Visit visit) const;
    double body_stress(double x, double y) const;
    void point_values(const double* x, bool known, std::vector<double>& out) const;
    void residual(const double* x, std::vector<double>& r) const;
    template <typename Add> void fixed_displacement_loads(Add add) const;

    Fem2d_Sys* sys_;
    Fem2d_Mesh* mesh_;
    double unit_ = 1.0;                      // metres per model unit
    double body_force_[2] = {0.0, 0.0};      // N/m^3, the same on every included triangle
    std::vector<fem2d_Triangle*> triangles_; // included
    std::vector<fem2d_Point*> point_;        // by id
    std::vector<int> body_of_point_;         // body of each point id, -1 outside
    std::vector<std::vector<BoundaryEdge>> loops_;
    std::vector<int> loop_body_;
    std::vector<Run> runs_;
    int n_constants_ = 0;
    std::vector<char> held_flag_; // 3 per point: the value is held
    std::vector<Held> held_;      // 3 per point
    std::vector<int> number_;     // 3 per point: unknown number, -1 held or outside
    int n_point_unknowns_ = 0;    // the corners' unknowns come first, then the constants
    int n_unknowns_ = 0;
    int n_stored_ = 0;
    std::vector<int> row_start_, columns_; // strict upper pattern
    std::vector<double> values_;
    std::vector<double> moved_values_; // d(held values)/dp at move_rhs's x
};

} // namespace planix::formulations
