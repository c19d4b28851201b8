// The one seam through which the problem reader and the remeshing of moving
// parts reach the geometry library (Shapel's current model) and the mesh
// library (Gridova's conversion of its mesh into this mesh). Planix cannot
// link the geometry library (which links Planix), so that library installs
// its seam as the default when it is loaded. Without it the reader takes
// its mesh from files and every remesh call raises yException2D (11, 0)
// naming the geometry library (the restore of saved part meshes needs no
// model); tests install a stand-in that hands over prepared part meshes.
#pragma once

#include <string>
#include <vector>

class Fem2d_Mesh;
class geo2d_Model;

namespace planix_mesh {

class GeometrySeam {
public:
    virtual ~GeometrySeam() = default;
    // The reader's mesh source: when the geometry library holds a model
    // whose current mesh exists, fills `mesh` from it (through `geometry`'s
    // twins when given), sets box to the model's (xmin, ymin, xmax, ymax)
    // and answers true. False: the mesh comes from the files.
    virtual bool mesh_from_current_model(Fem2d_Mesh& mesh, geo2d_Model* geometry,
                                         double box[4]) = 0;
    // Reorders the current model's mesh so that face `tag` comes last with
    // consecutive ids and rebuilds `mesh` from it. Unless keep_current,
    // the model mesh is written to path (".prbmsh") and path + ".unv", its
    // coordinates times file_scale (the files' lengths per model unit), and
    // a working copy of it becomes current. False when there is no such
    // face.
    virtual bool reassemble_face_last(Fem2d_Mesh& mesh, int tag, const std::string& path,
                                      double file_scale, bool keep_current) = 0;
    // Moves the mesh nodes of the faces (with their edges and vertices).
    virtual void translate_faces(const std::vector<int>& tags, double dx, double dy) = 0;
    // Remeshes face `tag` of the working copy (which then holds that face
    // alone) and writes it to path and path + ".unv", its coordinates times
    // file_scale. False without the face.
    virtual bool remesh_face(int tag, const std::string& path, double file_scale) = 0;
    // A new mesh (owned by the caller) made from the current mesh, its
    // numbering continuing the reassembled mesh's.
    virtual Fem2d_Mesh* convert_current_mesh() = 0;
    // Drops the working copy; the model's first mesh is current again.
    virtual void drop_working_mesh() = 0;
    // True when a model with a current mesh stands behind the seam; a
    // restore without one takes the mesh read from the files as it is.
    virtual bool holds_model() = 0;
};

// The installed seam: a stand-in, else the default.
GeometrySeam& geometry_seam();
// Installs a stand-in (not owned); null puts the default back.
void install_geometry_seam(GeometrySeam* seam);
// The default seam (not owned): the geometry library's, set when it loads;
// null puts the refusing one back.
void set_default_geometry_seam(GeometrySeam* seam);
// The refusal itself: yException2D (11, 0) naming the geometry library.
[[noreturn]] void geometry_not_available(const char* what);

} // namespace planix_mesh
