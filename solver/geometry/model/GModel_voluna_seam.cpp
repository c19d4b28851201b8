// Voluna's problem reader takes the current model's mesh: loading this
// library makes it the reader's model mesh source.
#include "GModel.h"
#include "UniMesh.h"

#include "Fem3d_Mesh.h"
#include "model_mesh.h"
#include "yException3D.h"

namespace {

constexpr int kMeshType = 3;
constexpr int kMeshCode = 1050017; // the reader's "no mesh" code

class ModelMesh final : public voluna_reader::ModelMeshSource {
public:
    // The result false means that there is no model or no current mesh, with mesh and box left
    // untouched. A mesh that fails to convert throws instead. On success box holds the minimum x,
    // y, z and then the maximum x, y, z.
    bool mesh_from_current_model(Fem3d_Mesh& mesh, double box[6]) override
    {
        GModel* m = GModel::list.empty() ? nullptr : GModel::current(-1);
        if (!m || !m->currentMesh)
            return false;
        if (const int status = m->currentMesh->setup_fem_mesh(&mesh); status != 0)
            throw yException3D(kMeshType, kMeshCode,
                               "Error: the geometry model's mesh gives no solver mesh (status %d)",
                               status);
        const SBoundingBox3d b = m->bounds(false);
        box[0] = b.min().x();
        box[1] = b.min().y();
        box[2] = b.min().z();
        box[3] = b.max().x();
        box[4] = b.max().y();
        box[5] = b.max().z();
        return true;
    }
};

ModelMesh source;

struct Installer {
    Installer() { voluna_reader::set_model_mesh_source(&source); }
    ~Installer() { voluna_reader::set_model_mesh_source(nullptr); }
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;
};

// Defined after source on purpose: statics of one file are built in order and destroyed in
// reverse, so the pointer is withdrawn before source itself is gone.
const Installer installer;

} // namespace
