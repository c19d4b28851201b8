// The one seam through which the remeshing of moving parts reaches the
// geometry library (Shapel's current model) and the mesh library (Gridova's
// conversion of its mesh into this mesh). Until those libraries remesh
// through the shared geometry model, the installed seam raises
// yException2D (11, 0) naming the geometry library; tests install a
// stand-in that hands over prepared part meshes.
#pragma once

#include <string>
#include <vector>

class Fem2d_Mesh;

namespace planix_mesh {

class GeometrySeam {
public:
    virtual ~GeometrySeam() = default;
    // Reorders the current model's mesh so that face `tag` comes last with
    // consecutive ids and rebuilds `mesh` from it. Unless keep_current,
    // the model mesh is written to path (".prbmsh") and path + ".unv" and a
    // working copy of it becomes current. False when there is no such face.
    virtual bool reassemble_face_last(Fem2d_Mesh& mesh, int tag, const std::string& path, bool keep_current) = 0;
    // Moves the mesh nodes of the faces (with their edges and vertices).
    virtual void translate_faces(const std::vector<int>& tags, double dx, double dy) = 0;
    // Remeshes face `tag` of the working copy (which then holds that face
    // alone) and writes it to path and path + ".unv". False without the face.
    virtual bool remesh_face(int tag, const std::string& path) = 0;
    // A new mesh (owned by the caller) made from the current mesh, its
    // numbering continuing the reassembled mesh's.
    virtual Fem2d_Mesh* convert_current_mesh() = 0;
    // Drops the working copy; the model's first mesh is current again.
    virtual void drop_working_mesh() = 0;
};

// The installed seam (the refusing one unless a stand-in is installed).
GeometrySeam& geometry_seam();
// Installs a stand-in (not owned); null puts the refusing seam back.
void install_geometry_seam(GeometrySeam* seam);
// The refusal itself: yException2D (11, 0) naming the geometry library.
[[noreturn]] void geometry_not_available(const char* what);

}  // namespace planix_mesh
