// The reader's model mesh source (see model_mesh.h).
#include "reader/detail/model_mesh.h"

namespace voluna_reader {

namespace {
ModelMeshSource* source = nullptr;
}

ModelMeshSource* model_mesh_source()
{
    return source;
}

void set_model_mesh_source(ModelMeshSource* s)
{
    source = s;
}

} // namespace voluna_reader
