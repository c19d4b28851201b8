// Voluna's remesh seam over the current model: the remesh domain's region
// reordered last and written as the problem's mesh, the moving regions
// turned or shifted, a region meshed anew into a part file and the model's
// mesh converted into a Voluna mesh. Loading this library makes it
// Voluna's default seam. Every status of the model, its writers and the
// conversion that is not 0 becomes yException3D (11, 25), so that no step
// is solved on a stale mesh.
#include "GModel.h"
#include "GRegion.h"
#include "UniMesh.h"
#include "detail/numbered_from_zero.h"

#include "Fem3d_Mesh.h"
#include "remesh_seam.h"
#include "yException3D.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVolumeSeamType = 11;
constexpr int kVolumeSeamCode = 25; // as Planix's seam

void check_volume_seam(int status, const char* what, int tag = 0)
{
    if (status != 0)
        throw yException3D(kVolumeSeamType, kVolumeSeamCode,
                           "Geometry model: %s (region %d) failed with status %d", what, tag,
                           status);
}

// The model the solver works on, which must have a current mesh.
GModel& meshed_volume_model(const char* what)
{
    GModel* m = GModel::list.empty() ? nullptr : GModel::current(-1);
    if (!m || !m->currentMesh)
        throw yException3D(kVolumeSeamType, kVolumeSeamCode,
                           "Geometry model: %s needs a current mesh of the model", what);
    return *m;
}

void write_volume_mesh(GModel& m, const std::string& path, double scale, int tag)
{
    check_volume_seam(m.writePrbmsh(path, scale, true), "writing the mesh file", tag);
    check_volume_seam(m.writeUNV(path + ".unv", scale), "writing the UNV mesh file", tag);
}

class ShapelRemeshSeam final : public voluna_mesh::RemeshSeam {
public:
    bool reassemble_region_last(Fem3d_Mesh& mesh, int tag, const std::string& path,
                                double file_scale) override
    {
        GModel& m = meshed_volume_model("reordering the mesh by region");
        GRegion* region = m.getRegionByTag(tag);
        if (!region)
            return false;
        m.addMesh(m.currentMesh, false);
        region->setSelection(1, true);
        const int reordered = m.reassembleMesh({0, 1});
        const int renumbered = reordered == 0 ? m.rearrangeMeshIds() : 0;
        region->setSelection(0, true);
        check_volume_seam(reordered, "reordering the mesh", tag);
        check_volume_seam(renumbered, "renumbering the mesh", tag);
        write_volume_mesh(m, path, file_scale, tag);
        // The steps remesh a copy; the first mesh stays for the restore.
        m.addNewMesh(static_cast<int>(std::find(m.meshes.begin(), m.meshes.end(), m.currentMesh) -
                                      m.meshes.begin()),
                     true);
        check_volume_seam(m.currentMesh->setup_fem_mesh(&mesh), "converting the reordered mesh",
                          tag);
        return true;
    }

    void rotate_regions(const std::vector<int>& tags, double angle, const double point[3],
                        const double axis[3]) override
    {
        double centre[3] = {point[0], point[1], point[2]};
        double direction[3] = {axis[0], axis[1], axis[2]};
        meshed_volume_model("turning the regions of the moving parts")
            .rotate_regions(tags, angle, centre, direction);
    }

    void translate_regions(const std::vector<int>& tags, double dx, double dy, double dz) override
    {
        meshed_volume_model("moving the regions of the moving parts")
            .translate_regions(tags, dx, dy, dz);
    }

    void translate_region_mesh(int tag, double a, double b, double c) override
    {
        GRegion* region = meshed_volume_model("moving a region's mesh").getRegionByTag(tag);
        if (!region)
            throw yException3D(kVolumeSeamType, kVolumeSeamCode,
                               "Geometry model: moving the mesh of region %d: no such region", tag);
        check_volume_seam(region->meshTranslate(a, b, c), "moving the region's mesh", tag);
    }

    bool remesh_region(int tag, const std::string& path, double file_scale) override
    {
        GModel& m = meshed_volume_model("remeshing a region");
        GRegion* region = m.getRegionByTag(tag);
        if (!region)
            return false;
        check_volume_seam(m.remeshRegion(region), "remeshing", tag);
        // The part file numbers from 0; the part continues the mesh's ids.
        const shapel_detail::NumberedFromZero numbered(*m.currentMesh);
        write_volume_mesh(m, path, file_scale, tag);
        return true;
    }

    Fem3d_Mesh* convert_current_mesh() override
    {
        GModel& m = meshed_volume_model("converting the remeshed part");
        auto part = std::make_unique<Fem3d_Mesh>();
        check_volume_seam(m.currentMesh->setup_fem_mesh(part.get()),
                          "converting the remeshed part");
        return part.release();
    }

    void drop_working_mesh() override
    {
        GModel& m = meshed_volume_model("dropping the working mesh");
        if (m.meshes.size() < 2 || m.meshes.back() != m.currentMesh)
            throw yException3D(kVolumeSeamType, kVolumeSeamCode,
                               "Geometry model: no working mesh to drop");
        // After a step the working mesh's lists hold the remeshed part
        // alone; the rest of it lives in the entities. Relinked whole, it
        // is freed whole.
        m.setSelection(0);
        m.reassembleMesh({0});
        delete m.currentMesh;
        m.currentMesh = nullptr;
        m.meshes.pop_back();
        m.setCurrentMesh(0, true);
    }
};

ShapelRemeshSeam volume_seam;

// Voluna's default remesh seam while this library is loaded.
struct VolumeSeamInstaller {
    VolumeSeamInstaller() { voluna_mesh::set_default_remesh_seam(&volume_seam); }
    ~VolumeSeamInstaller() { voluna_mesh::set_default_remesh_seam(nullptr); }
    VolumeSeamInstaller(const VolumeSeamInstaller&) = delete;
    VolumeSeamInstaller& operator=(const VolumeSeamInstaller&) = delete;
};

const VolumeSeamInstaller volume_seam_installer;

} // namespace
