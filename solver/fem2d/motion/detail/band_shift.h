// One reconnection of a band domain to its sorted work lists: which
// triangles and edges take part, how an index of the band line moves, and
// the coordinate that tells whether a replaced band-line edge has left the
// band. Shared by the band rotation (angles) and translation (x or y).
#pragma once

#include "fem2d_Motion.h"

#include <vector>

class Fem2d_Mesh;
class fem2d_Edge;
class fem2d_Point;

struct fem2d_Motion::BandShift {
    enum class Axis { angle, x, y };

    Fem2d_Mesh* mesh = nullptr;
    int domain_id = -1;
    int sliding_layer = -1; // >= 0: only triangles of this layer
    std::vector<fem2d_Point*>* points = nullptr;
    std::vector<fem2d_Edge*>* edges = nullptr;
    int n_points = 0;    // leading entries of points looked up
    int n_edges = 0;     // leading entries of edges looked up
    int added = 0;       // places an entry moves
    double delta = 0.0;  // band_angle or band_shift
    bool sector = true;  // a band between periodic sides (no wrap)
    int wrap_points = 0; // closed band line: entries per turn
    int wrap_edges = 0;
    bool order_ends = true;  // edges keep the smaller id first
    bool report_far = false; // "eg: %d\n" past index 428 (second band)
    Axis axis = Axis::angle; // coordinate of the leave test
    double window = 0.0;     // centre of the angle unwrapping window
    double low = 0.0;        // band_low, band_high
    double high = 0.0;

    // Index of entry j after the move (dir +1) or its undo (dir -1).
    int moved_index(int j, int dir, int wrap) const
    {
        if (sector)
            return (dir == 1 && delta > 0.0) || (dir == -1 && delta < 0.0) ? j + added : j - added;
        int k = dir == 1 ? j + added : j - added;
        if (wrap > 0) {
            if (k >= wrap)
                k -= wrap;
            else if (k < 0)
                k += wrap;
        }
        return k;
    }
    // Band coordinate of a point at (x, y): the unwrapped polar angle in
    // degrees, or x or y.
    double coordinate(double x, double y) const;
};
