// The problem reader's mesh from the geometry library's current model.
// Voluna cannot link that library (which links Voluna), so the library sets
// itself as the source when it is loaded; without it the mesh comes from
// the files.
#pragma once

class Fem3d_Mesh;

namespace voluna_reader {

class ModelMeshSource {
public:
    virtual ~ModelMeshSource() = default;
    // When the geometry library holds a model whose current mesh exists:
    // fills `mesh` from it, sets box to the model's (xmin, ymin, zmin, xmax,
    // ymax, zmax) and answers true. False: the mesh comes from the files.
    virtual bool mesh_from_current_model(Fem3d_Mesh& mesh, double box[6]) = 0;
};

// The source set by the geometry library, or null.
ModelMeshSource* model_mesh_source();
// Sets the source (not owned); null: none.
void set_model_mesh_source(ModelMeshSource* source);

} // namespace voluna_reader
