// The model a run takes its mesh from: "--geometry FILE.brep" reads the
// shape into a new geometry model, "--mesh-config FILE.json" (optional)
// gives its mesh configuration, and the model is meshed through gmsh before
// the run. The problem readers then find the model's current mesh and use it
// instead of the problem's mesh files. The object owns the shape, the model
// and its meshes.
#pragma once

#include <memory>
#include <string>

class ISolverProgress;

namespace runnex {

// A file that cannot be read or a configuration that is not one.
struct ModelInputError {
    std::string message;
};

class ModelMesh {
public:
    // Reads, imports and meshes; throws ModelInputError for the files and
    // the geometry library's exceptions for a failed build. An empty
    // configuration path: gmsh's default sizes.
    ModelMesh(const std::string& brep, const std::string& configuration, ISolverProgress* progress);
    ~ModelMesh();
    ModelMesh(const ModelMesh&) = delete;
    ModelMesh& operator=(const ModelMesh&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace runnex
