// A solved-problem stand-in for the post-processing tests: a structured
// rectangle in one region with a material the fixture owns, and nodal (and
// edge) value arrays filled from a function of the coordinates and attached
// to the mesh lists as a formulation leaves them after a solve.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem_Material.h"

#include <functional>
#include <memory>
#include <vector>

class fem2d_Domain;

namespace post_fixtures {

// Independent values of the constants (not the library's).
constexpr double kMu0 = 4.0e-7 * 3.14159265358979323846; // H/m
constexpr double kEps0 = 8.8541878128e-12;               // F/m

struct Problem {
    Fem2d_Sys sys{0, "post_case"};
    fem_Material material{2};
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem2d_Domain* domain = nullptr;
    std::vector<double> nodal, nodal_imag, edge, edge_imag, source, source_imag;

    // Detaches the value arrays (the lists do not own them).
    ~Problem();

    // Nodal values f(x, y) at every point (model units).
    void set_nodal(const std::function<double(double, double)>& f);
    void set_nodal_imag(const std::function<double(double, double)>& f);
};

// [0, w] x [0, h] in nx x ny cells (model units; unit = one model unit in
// metres), one region with id 1 and P1 elements, problem type as given,
// zero values attached to the point and edge lists, quiet system.
std::unique_ptr<Problem> rectangle_problem(int nx, int ny, double w, double h, int problem_type,
                                           double unit = 1.0);

} // namespace post_fixtures
