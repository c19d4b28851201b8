// One checker run per distinct underlying shape; the per-face and per-edge
// verdicts are read from that run.
#include "EditInspection.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "EditOperations.h"
#include "EditRepairs.h"

namespace formwright {

namespace {

// The shape must be the analysed one or part of it. A missing record counts as valid, and
// otherwise a single status other than BRepCheck_NoError makes the sub-shape invalid.
bool subShapeValid(const BRepCheck_Analyzer& analyzer, const TopoDS_Shape& shape)
{
    const Handle(BRepCheck_Result)& result = analyzer.Result(shape);
    if (result.IsNull())
        return true;
    for (const BRepCheck_Status status : result->Status())
        if (status != BRepCheck_NoError)
            return false;
    return true;
}

// Free edges appear twice, as plain indices and again among the issues. An issue's value is the
// measured area or length for small_face and short_edge, and 0 for the other codes.
void writeEntry(JsonWriter& writer, const std::string& id, const InspectionResult& result)
{
    writer.startObject();
    writer.stringMember("body_id", id);
    writer.key("valid");
    writer.boolean(result.valid);
    writer.integerMember("solid_count", result.solidCount);
    writer.key("free_edges");
    writer.startArray();
    for (const int k : result.freeEdges)
        writer.integer(k);
    writer.endArray();
    writer.key("issues");
    writer.startArray();
    for (const InspectionIssue& issue : result.issues) {
        writer.startObject();
        writer.stringMember("code", issue.code);
        writer.stringMember("kind", issue.kind);
        writer.integerMember("entity_id", issue.entityId);
        writer.numberMember("value", issue.value);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
}

} // namespace

InspectionResult inspectShape(const TopoDS_Shape& shape, double shortEdge, double smallFace)
{
    // NaN has to be refused explicitly: comparisons with it are false, so it would pass the sign
    // tests and then silently report no small face or short edge.
    if (!std::isfinite(shortEdge) || !std::isfinite(smallFace) || shortEdge < 0 || smallFace < 0)
        throw std::runtime_error("inspection thresholds must be finite and nonnegative");
    const BRepCheck_Analyzer analyzer(shape, true, false);
    InspectionResult result;
    result.valid = analyzer.IsValid();
    // Counting through an indexed map counts a solid once even if the shape reaches it several
    // times.
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(shape, TopAbs_SOLID, solids);
    const TopTools_IndexedMapOfShape faces = faceMap(shape);
    const TopTools_IndexedMapOfShape edges = edgeMap(shape);
    result.solidCount = solids.Extent();
    result.freeEdges = freeEdgeIndices(shape);

    // The valid flag comes from the checker alone. Being a surface body, or having small faces or
    // free edges, adds issues but leaves it true.
    if (!result.valid)
        result.issues.push_back({"invalid_shape", "body", 0, 0});
    if (result.solidCount == 0)
        result.issues.push_back({"surface_body", "body", 0, 0});
    // The reported index is the position in faceMap, counted from 1, which is also how pushFace
    // resolves its face. One face can give both an invalid_face and a small_face entry.
    for (int i = 1; i <= faces.Extent(); ++i) {
        if (!subShapeValid(analyzer, faces(i)))
            result.issues.push_back({"invalid_face", "face", i, 0});
        GProp_GProps props;
        BRepGProp::SurfaceProperties(faces(i), props);
        // Mass without a density is the area here. The comparison is strict, so with a limit of
        // 0.01 a face of exactly 0.01 is not reported.
        if (props.Mass() < smallFace)
            result.issues.push_back({"small_face", "face", i, props.Mass()});
    }
    for (int i = 1; i <= edges.Extent(); ++i) {
        if (!subShapeValid(analyzer, edges(i)))
            result.issues.push_back({"invalid_edge", "edge", i, 0});
        // A degenerated edge, such as the pole of a sphere, has no length by design and would
        // always look short. Its validity is still checked above.
        if (BRep_Tool::Degenerated(TopoDS::Edge(edges(i))))
            continue;
        GProp_GProps props;
        BRepGProp::LinearProperties(edges(i), props);
        if (props.Mass() < shortEdge)
            result.issues.push_back({"short_edge", "edge", i, props.Mass()});
    }
    for (const int k : result.freeEdges)
        result.issues.push_back({"free_edge", "edge", k, 0});
    return result;
}

// An empty targets array selects every body. Entries are written in the order of the body map, not
// in the order requested, and a target named twice gives one entry.
void inspectBodies(JsonWriter& writer, const BodyMap& bodies, const rapidjson::Value& inspection)
{
    const double shortEdge = requireFiniteNumber(inspection, "short_edge");
    const double smallFace = requireFiniteNumber(inspection, "small_face");
    const rapidjson::Value& targets = requireMember(inspection, "targets");
    if (!targets.IsArray())
        throw std::runtime_error("inspection targets must be an array");
    std::set<std::string> selected;
    for (const rapidjson::Value& element : targets.GetArray()) {
        if (!element.IsString())
            throw std::runtime_error("invalid inspection target");
        const std::string id(element.GetString(), element.GetStringLength());
        // All ids are resolved before the writer is touched, so an unknown id cannot leave a
        // half-written inspection array.
        requireBody(bodies, id);
        selected.insert(id);
    }
    writer.key("inspection");
    writer.startArray();
    TopTools_IndexedMapOfShape shapes;
    std::vector<InspectionResult> results;
    for (const auto& [id, body] : bodies) {
        if (!selected.empty() && !selected.count(id))
            continue;
        // Add returns the existing index for a known shape and the next free one for a new shape.
        // Without the location, copies of a part at different places share one result, as moving a
        // shape changes neither area nor length.
        const int k = shapes.Add(body.shape.Located(TopLoc_Location()));
        // Keeps results in step with shapes, entry k - 1 belonging to shape k. For bodies A, a
        // copy of A, and B, k is 1, 1, 2, so the inspection runs for the first and third only.
        if (static_cast<std::size_t>(k) > results.size())
            results.push_back(inspectShape(shapes(k), shortEdge, smallFace));
        writeEntry(writer, id, results[static_cast<std::size_t>(k - 1)]);
    }
    writer.endArray();
}

} // namespace formwright
