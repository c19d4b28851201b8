// Helpers of the inspector's tests: a temporary folder, the built program
// and gmsh run on files in it, gmsh's own report of a model's entities, and
// CAD fixtures written by gmsh and by OpenCASCADE.
#pragma once

#include "JsonValue.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace ombrelix::inspector::fixture {

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

struct ToolRun {
    int exitCode = -1;
    std::string output; // standard output and error
};
// Runs the inspector with the arguments in the folder.
ToolRun runInspector(const std::vector<std::string>& args, const std::string& dir);
kor::json::Value readJSON(const std::string& path);

// One entity as gmsh reports it after merging the model and fusing several
// bodies ("Coherence"), as the backend's topology run does.
struct GmshEntity {
    int tag = 0;
    double measure = 0;
    std::array<double, 3> centroid{};
};
struct GmshReport {
    std::array<std::vector<GmshEntity>, 4> entities;
    std::map<int, std::vector<int>> faceVolumes; // face -> volumes
};
// Runs gmsh on model (a file name in dir): the report, the prepared
// geometry saved as "prepared.brep" in dir and, with writeTags, gmsh's
// entity report beside it as the backend writes it ("prepared.brep.tags.json":
// boxes in gmsh's six-digit form and the face-volume, face-curve and
// curve-point relations).
GmshReport gmshReport(const std::string& dir, const std::string& model, bool writeTags = true);

// A STEP file of the OpenCASCADE bodies of a gmsh script, written by gmsh.
void writeGmshStep(const std::string& dir, const std::string& geo, const std::string& step);
// A STEP assembly of a 10 x 10 x 1 plate and one pin part (radius 1,
// height 3) placed twice, standing on the plate at (3, 5) and (7, 5).
void writeRepeatedPartStep(const std::string& step);

} // namespace ombrelix::inspector::fixture
