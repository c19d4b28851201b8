// Export of the current mesh: .prbmsh, UNV and COMSOL text through the mesh
// library's writers, and Nastran BDF through gmsh, which reads a companion
// UNV file written beside the target and writes the BDF from it. Without a
// current mesh every writer answers 2 and writes nothing.
#include "GModel.h"

#include "detail/gmsh_log.h"
#include "yExceptionGeo.h"

#include "UniMesh.h"
#include "gmsh_model.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

inline namespace shapel {

namespace {
constexpr int kGeoType = 6;
constexpr int kBdfFailed = 1010009;
constexpr const char* kBdfFailedText = "Error occurs in export .bdf file.";
constexpr const char* kBdfExtension = ".bdf";
constexpr const char* kUnvExtension = ".unv";
constexpr std::size_t kExtensionLength = 4;
constexpr int kNotBdf = 1;
constexpr int kNoMesh = 2;

bool ends_in_bdf(const std::string& path)
{
    return path.size() >= kExtensionLength &&
           path.compare(path.size() - kExtensionLength, kExtensionLength, kBdfExtension) == 0;
}

// gmsh reads the companion UNV file and writes the BDF. gmsh reads an
// unreadable file as an empty model, so an empty model is a failure here.
void bdf_through_gmsh(const std::string& unv, const std::string& bdf, ISolverProgress* progress)
{
    GModel::terminateGmsh();
    gridova_detail::gmsh_initialize();
    gridova_detail::gmsh_log_start();
    shapel_detail::GmshLogForward log(progress);
    gridova_detail::gmsh_open(unv);
    if (gridova_detail::gmsh_node_count() == 0)
        throw std::runtime_error("gmsh read no mesh from " + unv);
    gridova_detail::gmsh_generate(3);
    gridova_detail::gmsh_write(bdf);
    log.flush();
    gridova_detail::gmsh_finalize();
}
} // namespace

int GModel::writePrbmsh(const std::string& path, double scale, bool flag)
{
    return currentMesh ? currentMesh->writePrbmsh(path, scale, flag) : kNoMesh;
}

int GModel::writeUNV(const std::string& path, double scale)
{
    return currentMesh ? currentMesh->writeUNV(path, scale) : kNoMesh;
}

int GModel::writeCOMSOLMesh(const std::string& path, double scale)
{
    return currentMesh ? currentMesh->writeCOMSOLMesh(path, scale) : kNoMesh;
}

int GModel::writeBDF(const std::string& path, double scale)
{
    if (!ends_in_bdf(path))
        return kNotBdf;
    if (!currentMesh)
        return kNoMesh;
    const std::string unv = path.substr(0, path.size() - kExtensionLength) + kUnvExtension;
    try {
        if (const int status = currentMesh->writeUNV(unv, scale))
            throw std::runtime_error("the UNV file " + unv + " was not written (status " +
                                     std::to_string(status) + ")");
        bdf_through_gmsh(unv, path, progbar_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "An error occurred: %s\n", e.what());
        terminateGmsh();
        throw yExceptionGeo(kGeoType, kBdfFailed, "%s", kBdfFailedText);
    } catch (...) {
        terminateGmsh();
        throw yExceptionGeo(kGeoType, kBdfFailed, "%s", kBdfFailedText);
    }
    return 0;
}

} // namespace shapel
