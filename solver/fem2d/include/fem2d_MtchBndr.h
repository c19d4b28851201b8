// A periodic or anti-periodic pair of boundaries: the slave is the image of
// the master under a rotation or a translation. match_boundaries finds that
// map and links every slave point and edge to its master. The entry owns its
// two reference records and its name; the edges belong to the mesh.
#pragma once

#include "fem2d_BoundarySides.h"

#include <cstdint>
#include <vector>

class Fem2d_Mesh;
class fem2d_Edge;

class fem2d_MtchBndr : public fem2d_BoundarySides {
public:
    std::int16_t kind = 0; // 1 rotation, 0 translation
    double angle = 0.0;    // rotation angle, degrees
    double center_x = 0.0; // rotation centre
    double center_y = 0.0;
    double shift_x = 0.0; // translation master - slave
    double shift_y = 0.0;
    double shift_z = 0.0; // stays 0
    double sign = 1.0;    // +1 periodic, -1 anti-periodic
    fem2d_MtchBndr* next = nullptr;
    std::vector<fem2d_Edge*> slave_edges;  // not owned
    std::vector<fem2d_Edge*> master_edges; // not owned
    double angle_offset = 0.0;
    double shift_offset_x = 0.0;
    double shift_offset_y = 0.0;
    double band_length = 0.0; // moving part's extent along the pair, set by the band set-up

    fem2d_MtchBndr() = default;
    // Copies kind, angle, centre, shift, sign and name; no sides, edges or offsets.
    fem2d_MtchBndr(const fem2d_MtchBndr& other);
    fem2d_MtchBndr& operator=(const fem2d_MtchBndr&) = delete;
    ~fem2d_MtchBndr() = default;

    void set_sign(double s) { sign = s; }
    void set_next(fem2d_MtchBndr* m) { next = m; }
    // center_x for 0, center_y for 1, else 0.
    double center(int i) const;
    // shift_x, shift_y, shift_z for 0, 1, 2, else 0.
    double shift(int i) const;

    // Collects both sides from the mesh's edges, finds the rotation or
    // translation that maps the slave onto the master and links every slave
    // point and edge to its master with `sign` as factor. Throws
    // yException2D (11, 1050033) when a side is empty or the sides do not pair.
    void match_boundaries(Fem2d_Mesh* mesh);
    // 0 when every slave edge found its master edge, else 1.
    int pair_points(Fem2d_Mesh* mesh);
};
