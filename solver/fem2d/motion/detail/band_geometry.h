// Helpers shared by the moving-band operations: polar angles in degrees,
// the sector test of a moved point, the window that unwraps polar angles
// of a sector crossing the negative x axis, and the list cut of an undo.
#pragma once

#include <vector>

class Fem2d_Mesh;
class fem2d_BndcdList;
class fem2d_Edge;
class fem2d_Motion;
class fem2d_MtchBndr;
class fem2d_Point;
class fem2d_Triangle;

namespace planix_motion {

// Type and code of the motion operations' refusals of bad input.
inline constexpr int kMotionErrorType = 11;
inline constexpr int kMotionErrorCode = 25;

// First matching entry of the list, or null.
fem2d_MtchBndr* first_matching(const fem2d_BndcdList* bndcds);

// Polar angle about the origin in degrees, in (-180, 180].
double polar_degrees(double x, double y);
double polar_degrees(const fem2d_Point& p);

// The angle a (degrees) shifted by whole turns into [centre - 180, centre + 180).
double unwrap_degrees(double a, double centre);

// A point of the moved band line at coordinate a has left the band when it
// passed high (or low) during the move by delta.
inline bool left_band(double a, double low, double high, double delta)
{
    return (a >= high && high + delta > a) || (low >= a && a > low + delta);
}

// Label 0 on every point and edge.
void clear_marks(Fem2d_Mesh& mesh);

// The point or edge list cut back to its entity `tail` (kept): every later
// entity is freed with its periodic link, in one pass.
void cut_points_after(Fem2d_Mesh& mesh, fem2d_Point* tail);
void cut_edges_after(Fem2d_Mesh& mesh, fem2d_Edge* tail);

// Corners by ascending id; edge 0 joins corners 0-1, edge 1 corners 0-2,
// edge 2 corners 1-2 (the mesh reader's order). The cached area,
// orientation and centre follow the corners.
void normalise_triangle(fem2d_Triangle& t);

// A point moves with the moving part as a rigid band layer.
bool on_rigid_layer(const fem2d_Motion& m, const fem2d_Point& p);

// The transverse expression of a translation at time t (0 without one).
double transverse_value(fem2d_Motion& m, double t);
// Sideways move by e of a translation with a transverse expression: along
// (-direction y, direction x), each truncated to an int (only axis-aligned
// motions move sideways); the moving part by e, the band layers that follow
// it by e / the number of band layers.
void transverse_move(const fem2d_Motion& m, Fem2d_Mesh& mesh, double e);

} // namespace planix_motion
