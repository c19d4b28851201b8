// The moving part of the FEM-BEM scalar potential's motion steps: the
// rotation they require, the open boundary they must leave where it is,
// and the guard that puts the mesh and the magnets back at rest.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Motion;

namespace voluna::detail {

// A position after the first turns the moving part: any other motion
// throws yException3D (11, 1050029) "The motion type is not supported !\n".
void require_rotation(const fem3d_Motion* motion);

// The boundary-element surface keeps the facets' areas and normals of its
// first build: a moving element with a vertex on a "bem" panel is refused
// (type 11, "not available in this build").
void refuse_turning_the_open_boundary(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh,
                                      const fem3d_Motion* motion);

// Puts the turned points and the magnets' directions back when it goes,
// once the part was turned.
class TurnedPart {
public:
    TurnedPart(Fem3d_Sys* sys, Fem3d_Mesh* mesh) : sys_(sys), mesh_(mesh) {}
    TurnedPart(const TurnedPart&) = delete;
    TurnedPart& operator=(const TurnedPart&) = delete;
    ~TurnedPart();
    void turned() { turned_ = true; }

private:
    Fem3d_Sys* sys_;
    Fem3d_Mesh* mesh_;
    bool turned_ = false;
};

// The mesh and the magnets at rest again.
void put_at_rest(Fem3d_Sys* sys, Fem3d_Mesh* mesh);

} // namespace voluna::detail
