/*
 * Turns the imported state of a CAD model into one JSON document and publishes it at the path the
 * caller gives. The function at the end drives the rest: it writes the header, source identity and
 * units, then one entry per definition, and each entry hands its children, bodies, faces, curves
 * and points to a small writer for that record type. They all append to the same JsonWriter in
 * document order, so keys, values and closing calls have to pair up across functions. Ids,
 * geometry and statistics are taken from the state as they stand, so they must be filled in
 * beforehand.
 */
#include "AssemblyManifest.h"

#include "BodyExtraction.h"
#include "JsonWriter.h"
#include "detail/published_file.h"

namespace formwright {

namespace {

// A name handed to the JsonWriter and to publishFile; where the file goes is decided by the
// caller's path alone.
constexpr const char* kFileName = "cad_assembly.json";

// Writes the key and its array together, so an object must be open, whereas writeVec3 and
// writeBounds are called after a separate key. An empty list becomes an empty array. A 0 in
// curveIds or pointIds marks an entity that idsIn did not find among the definition's own.
void writeIds(JsonWriter& writer, std::string_view name, const std::vector<std::int32_t>& ids)
{
    writer.key(name);
    writer.startArray();
    for (std::int32_t id : ids)
        writer.integer(id);
    writer.endArray();
}

// Like writeIds this includes the key. The components go out as plain numbers, so the default
// colour appears as [192, 208, 220].
void writeColor(JsonWriter& writer, const Rgb8& rgb)
{
    writer.key("colorRgb");
    writer.startArray();
    for (std::uint8_t c : rgb)
        writer.integer(c);
    writer.endArray();
}

void writeSource(JsonWriter& writer, const WorkerState& state)
{
    writer.key("source");
    writer.startObject();
    writer.stringMember("projectId", state.projectId);
    writer.stringMember("geometryItemId", state.geometryItemId);
    writer.stringMember("generationId", state.generationId);
    writer.stringMember("sourceSha256", state.sourceSha256);
    writer.stringMember("displayName", state.displayName);
    writer.unsignedMember("byteLength", state.byteLength);
    writer.stringMember("cadFormat", state.cadFormat);
    writer.endObject();
}

// The figures under sourceValidation are those readValidationProperties found on the definition's
// label, not values computed from the shape. One that was not found is left out rather than
// written as 0, so the object may be empty but is still present.
void writeProperties(JsonWriter& writer, const Definition& definition)
{
    writer.key("properties");
    writer.startObject();
    writer.stringMember("productId", definition.productId);
    writer.stringMember("productName", definition.name);
    writer.stringMember("productDescription", definition.productDescription);
    writer.key("layers");
    writeStringArray(writer, definition.layers);
    writer.key("validation");
    writer.startObject();
    writer.key("sourceValidation");
    writer.startObject();
    if (definition.areaMm2)
        writer.numberMember("areaMm2", *definition.areaMm2);
    if (definition.volumeMm3)
        writer.numberMember("volumeMm3", *definition.volumeMm3);
    if (definition.centroidMm) {
        writer.key("centroidMm");
        writeVec3(writer, *definition.centroidMm);
    }
    writer.endObject();
    writer.endObject();
    writer.key("cadUserProperties");
    writer.startArray();
    writer.endArray();
    // Written only when true; a reader has to take a missing member as false.
    if (definition.synthetic) {
        writer.key("synthetic");
        writer.boolean(true);
    }
    writer.endObject();
}

void writeOccurrence(JsonWriter& writer, const Occurrence& occurrence)
{
    writer.startObject();
    writer.stringMember("occurrenceId", occurrence.occurrenceId);
    writer.stringMember("definitionId", occurrence.definitionId);
    writer.key("localMatrix3x4");
    writeMatrix3x4(writer, occurrence.localMatrix3x4);
    writer.stringMember("name", occurrence.name);
    writer.key("properties");
    writer.startObject();
    writer.stringMember("occurrenceId", occurrence.occurrenceId);
    writer.stringMember("name", occurrence.name);
    writer.stringMember("referenceDesignator", occurrence.referenceDesignator);
    writer.endObject();
    // The key is written for every occurrence: null when it has no colour of its own, otherwise an
    // object holding colorRgb.
    writer.key("styleOverride");
    if (occurrence.colorRgb) {
        writer.startObject();
        writeColor(writer, *occurrence.colorRgb);
        writer.endObject();
    } else {
        writer.null();
    }
    writer.endObject();
}

void writeBody(JsonWriter& writer, const BodyInfo& body)
{
    writer.startObject();
    writer.integerMember("bodyId", body.bodyId);
    writer.stringMember("kind", body.kind);
    writeIds(writer, "faceIds", body.faceIds);
    writer.key("localBounds");
    writeBounds(writer, body.localBounds);
    // measureBody stores a volume for a solid and a surface area for anything else, so the member
    // name must follow the same test on kind. A sheet with measure 25 gets areaMm2 25 and no
    // volumeMm3.
    writer.numberMember(body.kind == "solid" ? "volumeMm3" : "areaMm2", body.measure);
    writer.key("centroidMm");
    writeVec3(writer, body.centroidMm);
    writer.endObject();
}

void writeFace(JsonWriter& writer, const FaceInfo& face)
{
    writer.startObject();
    writer.integerMember("faceId", face.faceId);
    writeIds(writer, "curveIds", face.curveIds);
    writer.key("localBounds");
    writeBounds(writer, face.localBounds);
    writer.key("centroidMm");
    writeVec3(writer, face.centroidMm);
    writer.numberMember("areaMm2", face.areaMm2);
    writeColor(writer, face.colorRgb);
    writer.stringMember("colorSource", face.colorSource);
    writer.stringMember("surfaceType", face.surfaceType);
    writer.key("layers");
    writeStringArray(writer, face.layers);
    writer.endObject();
}

void writeCurve(JsonWriter& writer, const CurveInfo& curve)
{
    writer.startObject();
    writer.integerMember("curveId", curve.curveId);
    writer.key("localBounds");
    writeBounds(writer, curve.localBounds);
    writer.key("centroidMm");
    writeVec3(writer, curve.centroidMm);
    writer.numberMember("lengthMm", curve.lengthMm);
    writeIds(writer, "pointIds", curve.pointIds);
    // A flat run of x, y, z triples, so two sampled points give six numbers. The array is empty
    // for degenerated edges and for edges the sampler could not handle.
    writer.key("polyline");
    writer.startArray();
    for (double v : curve.polyline)
        writer.number(v);
    writer.endArray();
    writer.endObject();
}

void writePoint(JsonWriter& writer, const PointInfo& point)
{
    writer.startObject();
    writer.integerMember("pointId", point.pointId);
    writer.key("position");
    writeVec3(writer, point.position);
    writer.endObject();
}

// Record is deduced from the vector and from the writer function, so a mismatched pair does not
// compile. Vector order is kept, and extraction numbers bodies, faces, curves and points from 1 in
// that order, which puts id 5 at array index 4.
template <typename Record>
void writeList(JsonWriter& writer, std::string_view name, const std::vector<Record>& records,
               void (*write)(JsonWriter&, const Record&))
{
    writer.key(name);
    writer.startArray();
    for (const Record& record : records)
        write(writer, record);
    writer.endArray();
}

void writeDefinition(JsonWriter& writer, const Definition& definition)
{
    writer.startObject();
    writer.stringMember("definitionId", definition.definitionId);
    // The first layer that yields a known tag decides and later ones are ignored: a plain layer
    // followed by one tagged copper and one tagged air gives copper. Without such a layer the
    // member is absent. Layers of single faces play no part here.
    for (const std::string& layer : definition.layers) {
        if (const std::string tag = layerAppearanceTag(layer); !tag.empty()) {
            writer.stringMember("appearance", tag);
            break;
        }
    }
    writer.stringMember("name", definition.name);
    writeProperties(writer, definition);
    writeList(writer, "children", definition.children, writeOccurrence);
    writeList(writer, "bodies", definition.bodies, writeBody);
    writeList(writer, "faces", definition.faces, writeFace);
    writeList(writer, "curves", definition.curves, writeCurve);
    writeList(writer, "points", definition.points, writePoint);
    writer.endObject();
}

// Copies the counts from the import statistics without recounting the definitions written above,
// so the statistics have to be final before the manifest is written.
void writeExpected(JsonWriter& writer, const ImportStatistics& s)
{
    writer.key("expected");
    writer.startObject();
    writer.unsignedMember("definitions", s.definitions);
    writer.unsignedMember("drawableDefinitions", s.drawable_definitions);
    writer.unsignedMember("emptyDefinitions", s.empty_definitions);
    writer.unsignedMember("definitionEdges", s.definition_edges);
    writer.unsignedMember("expandedNodes", s.expanded_nodes);
    writer.unsignedMember("leafInstances", s.leafInstances);
    writer.unsignedMember("bodies", s.bodies);
    writer.unsignedMember("faces", s.faces);
    writer.unsignedMember("meshVertices", s.mesh_vertices);
    writer.unsignedMember("meshTriangles", s.mesh_triangles);
    writer.key("faceColorSources");
    writer.startObject();
    // The keys are the source names themselves, such as face_surface or default, so a source that
    // was not counted has no member.
    for (const auto& [source, count] : s.faceColorSources)
        writer.unsignedMember(source, count);
    writer.endObject();
    writer.unsignedMember("definitionsWithLayers", s.definitions_with_layers);
    writer.unsignedMember("definitionsWithValidationProperties",
                          s.definitionsWithValidationProperties);
    writer.endObject();
}

} // namespace

void writeAssemblyManifest(const WorkerState& state, const std::filesystem::path& path)
{
    JsonWriter writer(kFileName);
    writer.startObject();
    writer.stringMember("format", "ombrelix-cad-assembly-v1");
    writer.stringMember("assemblyArtifactId", state.assemblyArtifactId);
    writeSource(writer, state);
    writer.key("units");
    writer.startObject();
    writer.stringMember("length", "mm");
    writer.stringMember("angle", "rad");
    writer.endObject();
    writer.stringMember("rootDefinitionId", state.rootDefinitionId);
    writer.key("definitions");
    writer.startObject();
    for (const auto& [id, definition] : state.definitions) {
        writer.key(id);
        writeDefinition(writer, definition);
    }
    writer.endObject();
    writeExpected(writer, state.statistics);
    writer.endObject();
    writer.lineFeed();
    // Publishing comes after the whole text is built, so an exception thrown while writing a
    // definition leaves the target path untouched by this function.
    detail::publishFile(path, writer.text(), kFileName);
}

} // namespace formwright
