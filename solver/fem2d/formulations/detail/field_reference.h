// The reference of a nodal field known only by its gradient: the
// steady current's h-oriented field (curl H = J) on a piece of conductor
// that no fixed value holds. Such a piece's system is singular, its
// constant left to the solve's rounding. One point of each such piece is
// fixed at 0 for the solve, and the solved field is then shifted to zero
// mean over the piece's area, a value that does not depend on the point.
#pragma once

#include <vector>

class Fem2d_Mesh;
class fem2d_DofList;
class fem2d_Point;
class fem2d_Triangle;

namespace planix::formulations {

class FieldReference {
public:
    // The pieces of list's nodal numbering, just built on mesh, that
    // nothing holds: the included triangles joined by shared unknowns,
    // without a fixed corner or an anti-periodic one. None on meshes with
    // mortar sides or edge unknowns, which keep their numbering as it is.
    static FieldReference find(const Fem2d_Mesh& mesh, const fem2d_DofList& list);

    bool empty() const { return pieces_.empty(); }
    // After a fresh initiation of the numbering, before its build: each
    // piece's ground point fixed, its value 0.
    void fix_grounds(Fem2d_Mesh& mesh) const;
    // Each piece's solved nodal values shifted to zero mean over its area.
    void centre(Fem2d_Mesh& mesh) const;

private:
    struct Piece {
        fem2d_Point* ground = nullptr;          // a point whose unknown no other point shares
        std::vector<fem2d_Point*> points;       // every point on the piece's unknowns
        std::vector<fem2d_Triangle*> triangles; // its included triangles
    };
    std::vector<Piece> pieces_;
};

} // namespace planix::formulations
