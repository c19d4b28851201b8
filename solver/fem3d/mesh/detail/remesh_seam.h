// The one seam through which the remeshing of moving parts reaches the
// geometry library (Shapel's current model) and the mesh library (Gridova's
// conversion of the model's mesh into a Voluna mesh). Voluna cannot link
// the geometry library (which links Voluna), so that library installs its
// seam as the default when it is loaded. Without it every call raises
// yException3D (11, 0) "... not available in this build" naming the
// geometry library; tests install a stand-in that hands over prepared part
// meshes. Region tags are domain ids + 1 (the caller converts).
#pragma once

#include <string>
#include <vector>

class Fem3d_Mesh;

namespace voluna_mesh {

class RemeshSeam {
public:
    virtual ~RemeshSeam() = default;
    // Reorders the current model's mesh so that region `tag` comes last
    // with consecutive ids (the model's ids rearranged in that order),
    // writes it to path (".prbmsh") and path + ".unv", its coordinates
    // times file_scale (the files' lengths per model unit), and refills
    // `mesh` from a working copy that becomes the model's current mesh (the
    // steps remesh the copy; drop_working_mesh frees it). False when the
    // model has no such region.
    virtual bool reassemble_region_last(Fem3d_Mesh& mesh, int tag, const std::string& path,
                                        double file_scale) = 0;
    // Turns the mesh nodes of the regions by angle (radians) about the unit
    // axis through point.
    virtual void rotate_regions(const std::vector<int>& tags, double angle, const double point[3],
                                const double axis[3]) = 0;
    // Moves the mesh nodes of the regions by (dx, dy, dz).
    virtual void translate_regions(const std::vector<int>& tags, double dx, double dy,
                                   double dz) = 0;
    // Moves region `tag`'s own mesh by (a, b, c) (the region's mesh
    // translation).
    virtual void translate_region_mesh(int tag, double a, double b, double c) = 0;
    // Meshes region `tag` again inside its boundary mesh (its boundary
    // points keep their ids, the others continue the numbering) and writes
    // the model's mesh to path and path + ".unv", its coordinates times
    // file_scale. False without the region.
    virtual bool remesh_region(int tag, const std::string& path, double file_scale) = 0;
    // A new mesh (owned by the caller) made from the current model's mesh.
    virtual Fem3d_Mesh* convert_current_mesh() = 0;
    // Frees the working mesh the steps remeshed (the model's last mesh,
    // current since reassemble_region_last) and makes the model's first
    // mesh current again.
    virtual void drop_working_mesh() = 0;
};

// The installed seam: a stand-in, else the default.
RemeshSeam& remesh_seam();
// Installs a stand-in (not owned); null puts the default back.
void install_remesh_seam(RemeshSeam* seam);
// The default seam (not owned): the geometry library's, set when it loads;
// null puts the refusing one back.
void set_default_remesh_seam(RemeshSeam* seam);
// The refusal itself: yException3D (11, 0) naming the geometry library.
[[noreturn]] void remesh_not_available(const char* what);

} // namespace voluna_mesh
