// Preview files and the mesh summary of uploaded solver meshes.
#include "MeshViews.h"

#include "JsonText.h"
#include "JsonValue.h"
#include "Read.h"

namespace kor::app {

namespace {

// Text of whitespace alone gives "". Otherwise the length is last - first + 1: for " ab\n" the
// ends are 1 and 2, so two characters are kept.
std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\n\r\v\f");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\n\r\v\f") - b + 1);
}

// Starts from an array value, so an empty vector is written as an empty list.
json::Value intArray(const std::vector<std::int64_t>& values)
{
    json::Value list = json::Value::array();
    for (const std::int64_t v : values)
        list.push_back(v);
    return list;
}

} // namespace

// The main result is present even for a mesh without cells; the boundary and edge files appear
// only when their counts are above zero, so callers must not expect all three keys.
std::map<std::string, std::string> previewFiles(const msh2prbmsh::ConversionResult& mesh)
{
    std::map<std::string, std::string> files;
    files["mesh_result.vtk"] = mesh.ResultVTK;
    if (mesh.BoundaryCellCount > 0)
        files["mesh_boundary.vtk"] = mesh.BoundaryVTK;
    if (mesh.EdgeCellCount > 0)
        files["mesh_edge.vtk"] = mesh.EdgeVTK;
    return files;
}

// A read failure yields the status "conversion_failed", the trimmed error text and no files.
PrbmshPreview convertPrbmshToVTK(std::string_view mesh)
{
    const auto read = msh2prbmsh::Read(mesh);
    if (read.err)
        return {"conversion_failed", Error::make(trimmed(read.err.text())), {}};
    return {"done", Error(), previewFiles(read.value)};
}

std::string simulationMeshInfo(const std::string& fileName, const std::string& sourceKind,
                               const std::string& generationID,
                               const msh2prbmsh::ConversionResult& mesh, std::int64_t fileSize)
{
    json::Value info = json::Value::map();
    // Only dimension 2 counts as flat. Any other value is reported as tetrahedra, and n_cells then
    // takes TetrahedronCount, so cell_types and n_cells stay in step.
    const bool flat = mesh.Dimension == 2;
    json::Value types = json::Value::array();
    types.push_back(flat ? "Triangle" : "Tetrahedron");
    info.set("cell_types", std::move(types));
    info.set("dimension", mesh.Dimension);
    info.set("domain_ids", intArray(mesh.DomainIDs));
    info.set("facet_refs", intArray(mesh.FacetRefs));
    info.set("file_name", fileName);
    info.set("file_size", fileSize);
    info.set("generation_id", generationID);
    info.set("n_cells", flat ? mesh.TriangleCount : mesh.TetrahedronCount);
    info.set("n_points", mesh.NodeCount);
    info.set("n_surface_faces", mesh.BoundaryCellCount);
    info.set("source_kind", sourceKind);
    return json::to_string(info);
}

} // namespace kor::app
