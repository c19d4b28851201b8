// The neighbourhood of one mesh point: the ring of triangles around it, the
// spoke edges from it, their far end points and the edges opposite it. The
// patch's own point is its working position and its `label` the patch
// state (-100 no base point, -99 ring not built, -98 closed ring, -97 open
// ring). The patch owns its four arrays.
#pragma once

#include "fem2d_Point.h"

#include <vector>

class fem2d_Domain;
class fem2d_Edge;
class fem2d_Triangle;

class fem2d_NodePatch : public fem2d_Point {
public:
    fem2d_Point* base_point = nullptr;         // its `patch` points back here
    fem2d_Edge** opposite_edges = nullptr;     // n entries
    fem2d_Triangle** ring_triangles = nullptr; // n entries, ring order
    fem2d_Edge** spoke_edges = nullptr;        // n + 1; j and j + 1 bound triangle j
    fem2d_Point** ring_points = nullptr;       // n + 1; far ends of the spokes
    double angle_sum = 0.0;                    // degrees
    fem2d_Domain* domain = nullptr;

    // With a base point: label -99, the base's panel count as n, the arrays
    // allocated (null entries), the base's coordinates, and base->patch = this.
    explicit fem2d_NodePatch(fem2d_Point* base);
    fem2d_NodePatch(const fem2d_NodePatch&) = delete;
    fem2d_NodePatch& operator=(const fem2d_NodePatch&) = delete;
    ~fem2d_NodePatch();

    // Adds (dx, dy) to the base point's coordinates.
    void shift_base_point(double dx, double dy);
    // Index of the first ring triangle holding p (border included), or -1.
    int find_ring_triangle(const fem2d_Point& p) const;
    // Moves a node of the ring or, walking across the ring edges, of a
    // neighbouring ring onto p and returns that node's patch; null when the
    // walk finds nothing. The moved patch takes p's id as label. Throws
    // yException2D when the walk comes back to a patch it has left.
    fem2d_NodePatch* locate_point(const fem2d_Point& p);
    // True when the angle sum lies below 180 - a degrees.
    bool angle_below(double a) const;
    // The ring points whose patches carry label -97; empty unless this
    // patch carries it too.
    std::vector<fem2d_Point*> marked_neighbors() const;
    // The spoke edge to the ring point with this id, or null.
    fem2d_Edge* find_by_neighbor_id(int point_id) const;
    // The patch of the point held in `next` (null when there is none).
    fem2d_NodePatch* base_patch() const;
    // Moves the base point to the patch's working position; label -98.
    void commit_position();
};
