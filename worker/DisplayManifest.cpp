/*
 * Writes the JSON document that tells a viewer where each definition's mesh data lies. It repeats
 * the artifact and source ids, records the tessellation settings, and gives each definition either
 * a mesh entry or null. A mesh entry names a binary file and describes the arrays in it by offset
 * and count, then lists which triangles belong to which body and face. The text is complete in
 * memory before it is published.
 */
#include "DisplayManifest.h"

#include "JsonWriter.h"
#include "detail/published_file.h"

namespace formwright {

namespace {

// Only offset and count are written; the element type and layout are not, so a reader has to know
// them for each array name.
void writeDescriptor(JsonWriter& writer, std::string_view name, const ArrayDescriptor& descriptor)
{
    writer.key(name);
    writer.startObject();
    writer.unsignedMember("byteOffset", descriptor.byteOffset);
    writer.unsignedMember("count", descriptor.count);
    writer.endObject();
}

void writeMesh(JsonWriter& writer, const DefinitionMesh& mesh)
{
    writer.startObject();
    writer.stringMember("uri", mesh.uri);
    writer.unsignedMember("byteLength", mesh.byteLength);
    writeDescriptor(writer, "positions", mesh.positions);
    writeDescriptor(writer, "normals", mesh.normals);
    writeDescriptor(writer, "indices", mesh.indices);
    writeDescriptor(writer, "colors", mesh.colors);
    writer.unsignedMember("vertexCount", mesh.vertexCount);
    writer.unsignedMember("triangleCount", mesh.triangleCount);
    writer.key("localBounds");
    writeBounds(writer, mesh.localBounds);
    writer.key("bodyRanges");
    writer.startArray();
    // The triangleCount here belongs to the single range, unlike the member of the same name
    // above, which covers the whole mesh.
    for (const BodyRange& range : mesh.bodyRanges) {
        writer.startObject();
        writer.unsignedMember("bodyId", range.bodyId);
        writer.unsignedMember("firstTriangle", range.firstTriangle);
        writer.unsignedMember("triangleCount", range.triangleCount);
        writer.endObject();
    }
    writer.endArray();
    writer.key("faceRanges");
    writer.startArray();
    for (const FaceRange& range : mesh.faceRanges) {
        writer.startObject();
        writer.unsignedMember("bodyId", range.bodyId);
        writer.unsignedMember("faceId", range.faceId);
        writer.unsignedMember("firstTriangle", range.firstTriangle);
        writer.unsignedMember("triangleCount", range.triangleCount);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
}

} // namespace

void writeDisplayManifest(const WorkerState& state, const std::filesystem::path& path)
{
    JsonWriter writer(path.filename().string());
    writer.startObject();
    writer.stringMember("format", "ombrelix-cad-display-v2");
    writer.stringMember("assemblyArtifactId", state.assemblyArtifactId);
    writer.stringMember("displayArtifactId", state.displayArtifactId);
    writer.key("source");
    writer.startObject();
    writer.stringMember("generationId", state.generationId);
    writer.stringMember("sourceSha256", state.sourceSha256);
    writer.endObject();
    writer.key("tessellation");
    writer.startObject();
    writer.stringMember("preset", state.preset);
    writer.numberMember("linearDeflectionMm", state.linearDeflection);
    writer.numberMember("angularDeflectionRad", state.angularDeflectionRad);
    writer.endObject();
    writer.key("definitions");
    writer.startObject();
    for (const auto& [id, definition] : state.definitions) {
        writer.key(id);
        writer.startObject();
        // The id is the map key, while the assembly manifest writes definition.definitionId inside
        // its entry. The two must agree for a reader to match entries across both files.
        writer.stringMember("definitionId", id);
        writer.key("mesh");
        // A definition without a mesh keeps its entry with null, so both manifests list the same
        // definitions.
        if (definition.mesh)
            writeMesh(writer, *definition.mesh);
        else
            writer.null();
        writer.endObject();
    }
    writer.endObject();
    // Taken from the same statistics as the counts in the assembly manifest, so the shared figures
    // agree only if nothing changes them between the two writes.
    const ImportStatistics& s = state.statistics;
    writer.key("expected");
    writer.startObject();
    writer.unsignedMember("definitions", s.definitions);
    writer.unsignedMember("drawableDefinitions", s.drawable_definitions);
    writer.unsignedMember("meshVertices", s.mesh_vertices);
    writer.unsignedMember("meshTriangles", s.mesh_triangles);
    writer.endObject();
    writer.endObject();
    writer.lineFeed();
    detail::publishFile(path, writer.text(), "cad_display.json");
}

} // namespace formwright
