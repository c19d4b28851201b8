// Meshing a model through gmsh: the configuration read onto the model, one
// mesher run on the imported OpenCASCADE shape with the sizes, periodic
// copies and transfinite settings, and the mesh read back into the current
// mesh and associated with the entities. gmsh is process-wide: a run closes
// what an earlier failure left open, and every failure of the mesher run
// leaves gmsh finalised. gmsh's log is taken from initialisation on and
// handed to the host at every exit (gmsh 4.8 has no live log).
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "detail/curve_copy.h"
#include "detail/gmsh_log.h"
#include "yExceptionGeo.h"

#include "UniMesh.h"
#include "gmsh_model.h"

#include <cfenv>
#include <cstdio>
#include <vector>

// Takes a configuration through readMeshConfig and then buildMesh_OCC, and turns a nonzero status
// or an exception from that run into one build error, so a caller of buildMesh sees either 0 or a
// throw. The steps of the run depend on each other: the import gives gmsh the entities that sizes,
// periodic copies and transfinite settings refer to by tag, and the mesh has to be read back
// before gmsh is finalised, because finalising discards it.
inline namespace shapel {

namespace {
constexpr int kGeoType = 6;
constexpr int kInvalidConfiguration = 1010001;
constexpr int kBuildFailed = 1010003;
constexpr const char* kInvalidConfigurationText = "Invalid mesh configuration.";
constexpr const char* kBuildFailedText = "Error occurs in building mesh.";
constexpr const char* kShapeNotLoaded = "Could not load occ shape!";
constexpr double kNoSize = 1e22;
constexpr int kNoShape = 1;
constexpr int kShapeRefused = 2;
constexpr int kAcisBody = 100;

[[noreturn]] void build_failed()
{
    throw yExceptionGeo(kGeoType, kBuildFailed, "%s", kBuildFailedText);
}

// The highest dimension that has entities decides: one face with four edges gives 2, and an empty
// model gives -1.
int mesh_dimension(const GModel& m)
{
    if (m.getNumRegions())
        return 3;
    if (m.getNumFaces())
        return 2;
    if (m.getNumEdges())
        return 1;
    return m.getNumVertices() ? 0 : -1;
}

// gmsh takes the transform as a full 4 by 4 matrix, hence the 16 values. A surface without a
// master, or with another count, is passed over and meshed independently.
void pass_surface_copies(const std::set<GFace*, GEntityPtrLessThan>& surfaces)
{
    for (GFace* f : surfaces)
        if (f->getMeshMaster() && f->masterTransform.size() == 16)
            gridova_detail::gmsh_set_periodic(2, {f->tag()}, {f->getMeshMaster()->tag()},
                                              f->masterTransform);
}
} // namespace

int GModel::buildMesh(KOR::yMeshConfiguration* configuration)
{
    // Stands outside the try block so that a bad configuration keeps its own error code instead of
    // becoming a build failure.
    if (readMeshConfig(configuration) != 0)
        throw yExceptionGeo(kGeoType, kInvalidConfiguration, "%s", kInvalidConfigurationText);
    try {
        if (buildMesh_OCC() == 0)
            return 0;
    } catch (...) {
    }
    // Needed for the transfinite refusals, which return from buildMesh_OCC while gmsh is still
    // open.
    terminateGmsh();
    build_failed();
}

int GModel::buildMesh_OCC()
{
    for (GFace* f : faces)
        f->setVisibility(1, false);
    if (!occShape)
        return kNoShape;
    terminateGmsh();
    gridova_detail::gmsh_initialize();
    gridova_detail::gmsh_log_start();
    shapel_detail::GmshLogForward log(progbar_);
    gridova_detail::gmsh_add_model(getName());
    try {
        gridova_detail::gmsh_import_occ_shape(occShape);
    } catch (...) {
        // The message goes into gmsh's own log so that the flush carries it to the host; both must
        // happen before finalising.
        gridova_detail::gmsh_log_write(kShapeNotLoaded, "info");
        log.flush();
        gridova_detail::gmsh_finalize();
        return kShapeRefused;
    }
    // Zero means no upper limit. The member itself is overwritten, so it holds 1e22 afterwards.
    if (meshSizeMax == 0.0)
        meshSizeMax = kNoSize;
    gridova_detail::gmsh_set_option("Mesh.MeshSizeMin", meshSizeMin);
    gridova_detail::gmsh_set_option("Mesh.MeshSizeMax", meshSizeMax);
    // The index is the vertex tag, so slot 0 is unused; a value of 0 or less sets no size for that
    // point.
    for (std::size_t i = 1; i < vertexMeshSizes.size(); ++i)
        if (vertexMeshSizes[i] > 0)
            gridova_detail::gmsh_set_size(0, static_cast<int>(i), vertexMeshSizes[i]);
    shapel_detail::pass_curve_copies(std::vector<GEdge*>(edges.begin(), edges.end()));
    pass_surface_copies(faces);
    if (!regions.empty()) {
        for (GRegion* r : regions)
            if (r->transfiniteFlag) {
                const int c = setTransfiniteConner(r);
                // Two statuses share one number: corners 2 and region 3 give 203. The region call
                // runs even after a corner failure, while the surface branch stops at once with
                // 100 * c.
                const int s = 100 * c + setTransfiniteRegion(r, r->transfiniteSize);
                if (s != 0)
                    return s;
            }
    } else {
        for (GFace* f : faces)
            if (f->transfiniteFlag) {
                if (const int c = setTransfiniteConner(f))
                    return 100 * c;
                if (const int r = setTransfiniteFace(f, f->transfiniteSize))
                    return r;
            }
    }
    // Restores the default floating-point environment, so that traps or a rounding mode set
    // earlier in the process do not act inside the mesher.
    std::fesetenv(FE_DFL_ENV);
    const int dimension = mesh_dimension(*this);
    try {
        gridova_detail::gmsh_generate(dimension);
        log.flush();
        if (!currentMesh)
            currentMesh = new UniMesh(this);
        if (currentMesh->readMeshFromGmshModel(getName(), -1, -1) != 0)
            build_failed();
        _associateMesh(false);
        gridova_detail::gmsh_finalize();
    } catch (...) {
        log.flush();
        terminateGmsh();
        build_failed();
    }
    return 0;
}

void GModel::terminateGmsh()
{
    if (gridova_detail::gmsh_is_initialized())
        gridova_detail::gmsh_finalize();
}

// Only the pointer is kept, and later runs use it, so the object must outlive them or be replaced
// first.
void GModel::setProgressHandler(ISolverProgress* progress)
{
    progbar_ = progress;
}

int GModel::buildMesh_ACISShape()
{
    return acisBody ? kAcisBody : 1;
}

int GModel::buildMesh_ACISShape_through_file()
{
    return kAcisBody;
}

int GModel::buildMesh_ACISShape_through_file2(int)
{
    return kAcisBody;
}

} // namespace shapel
