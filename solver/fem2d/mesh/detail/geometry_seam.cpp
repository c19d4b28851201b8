// The geometry seam (see geometry_seam.h): the refusing seam, the default
// the geometry library sets and the installed stand-in of the tests.
#include "mesh/detail/geometry_seam.h"

#include "yException2D.h"

namespace planix_mesh {

namespace {

constexpr const char* kGeometryLibrary = "the geometry library (Shapel)";
constexpr int kUnavailableType = 11;
constexpr int kUnavailableCode = 0;

// Only the two queries answer false instead of throwing, so a caller can ask them without a
// geometry library and go on with the mesh from the files, as restore_part_meshes does after
// holds_model().
class RefusingSeam final : public GeometrySeam {
public:
    bool mesh_from_current_model(Fem2d_Mesh&, geo2d_Model*, double*) override { return false; }
    bool reassemble_face_last(Fem2d_Mesh&, int, const std::string&, double, bool) override
    {
        // No return statement is needed in this bool member: the call is [[noreturn]] and leaves
        // by exception.
        geometry_not_available("reordering the model's mesh by face");
    }
    void translate_faces(const std::vector<int>&, double, double) override
    {
        geometry_not_available("moving the faces of the moving parts");
    }
    bool remesh_face(int, const std::string&, double) override
    {
        geometry_not_available("remeshing a face");
    }
    Fem2d_Mesh* convert_current_mesh() override
    {
        geometry_not_available("converting the model's mesh");
    }
    void drop_working_mesh() override { geometry_not_available("dropping the working mesh"); }
    bool holds_model() override { return false; }
};

RefusingSeam refusing_seam;
// Both pointers are null from constant initialisation, so a seam set by another file's static
// initialiser is not overwritten afterwards.
GeometrySeam* default_seam = nullptr;
GeometrySeam* installed = nullptr;

} // namespace

GeometrySeam& geometry_seam()
{
    return installed ? *installed : default_seam ? *default_seam : refusing_seam;
}

void install_geometry_seam(GeometrySeam* seam)
{
    installed = seam;
}

void set_default_geometry_seam(GeometrySeam* seam)
{
    default_seam = seam;
}

void geometry_not_available(const char* what)
{
    throw yException2D(kUnavailableType, kUnavailableCode,
                       "Remeshing moving parts: %s needs %s, which is not available in this build",
                       what, kGeometryLibrary);
}

} // namespace planix_mesh
