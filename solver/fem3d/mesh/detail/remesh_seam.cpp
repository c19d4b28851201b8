// The remesh seam (see remesh_seam.h): the refusing seam, the default the
// geometry library sets and the installed stand-in of the tests.
#include "mesh/detail/remesh_seam.h"

#include "yException3D.h"

#include "detail/error_codes.h"

#include <cstdio>

namespace voluna_mesh {

namespace {

constexpr const char* kGeometryLibrary = "the geometry library (Shapel)";
constexpr const char* kRefusal =
    "Remeshing moving parts: %s needs %s, which is not available in this build";

// Stands in while no other seam is set, so callers never have to test for null. Each method ends
// in a [[noreturn]] call, which is why the ones with a result have no return statement.
class RefusingSeam final : public RemeshSeam {
public:
    bool reassemble_region_last(Fem3d_Mesh&, int, const std::string&, double) override
    {
        remesh_not_available("reordering the model's mesh by region");
    }
    void rotate_regions(const std::vector<int>&, double, const double*, const double*) override
    {
        remesh_not_available("turning the regions of the moving parts");
    }
    void translate_regions(const std::vector<int>&, double, double, double) override
    {
        remesh_not_available("moving the regions of the moving parts");
    }
    void translate_region_mesh(int, double, double, double) override
    {
        remesh_not_available("moving a region's mesh");
    }
    bool remesh_region(int, const std::string&, double) override
    {
        remesh_not_available("remeshing a region");
    }
    Fem3d_Mesh* convert_current_mesh() override
    {
        remesh_not_available("converting the model's mesh");
    }
    void drop_working_mesh() override { remesh_not_available("dropping the model's working mesh"); }
};

RefusingSeam refusing_seam;
// Both pointers are constant-initialized, before any dynamic initialization runs, so a library
// that sets its default while loading does not have it overwritten later.
RemeshSeam* default_seam = nullptr;
RemeshSeam* installed = nullptr;

} // namespace

RemeshSeam& remesh_seam()
{
    return installed ? *installed : default_seam ? *default_seam : refusing_seam;
}

void install_remesh_seam(RemeshSeam* seam)
{
    // Only the pointer is kept, so the seam must outlive its installation; put null back before
    // destroying it. The default stays set underneath meanwhile.
    installed = seam;
}

void set_default_remesh_seam(RemeshSeam* seam)
{
    default_seam = seam;
}

void remesh_not_available(const char* what)
{
    // kRefusal is the format for both the console line and the exception, so its two %s must keep
    // the order of what, then library.
    std::printf(kRefusal, what, kGeometryLibrary);
    std::printf("\n");
    throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode, kRefusal,
                       what, kGeometryLibrary);
}

} // namespace voluna_mesh
