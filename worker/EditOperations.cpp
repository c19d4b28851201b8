// The dispatcher of edit operations and the member readers every handler
// uses. A handler reads its members, records what it consumes and returns
// the result shape; only this file changes the body map, after the result
// check, so a failing operation leaves the map as it was.
#include "EditOperations.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp.hxx>

#include "JsonWriter.h"
#include "detail/edit_operation.h"

namespace formwright {

namespace {

constexpr const char* kExpectedFinite = "expected finite number";
constexpr const char* kZeroNorm = "gp_Dir() - input vector has zero norm";

struct PresetStyle {
    const char* appearance;
    double red, green, blue;
};

// Every preset not named here falls through to the ferrite style. The colour values are sRGB, and
// applyOperation builds the colour that way.
PresetStyle presetStyle(const std::string& preset)
{
    if (preset == "annular_coil" || preset == "rectangular_coil")
        return {"copper", 0.72, 0.40, 0.20};
    if (preset == "air_box" || preset == "air_sphere")
        return {"air", 0.48, 0.76, 0.88};
    return {"ferrite", 0.22, 0.25, 0.29};
}

// One colour per face of the new shape, looked up in the source's list.
std::shared_ptr<std::vector<Quantity_Color>>
inheritedFaceColors(const Body& source, const TopoDS_Shape& shape, bool sameOrder)
{
    // The source must have a colour list; applyOperation checks this before calling.
    const std::vector<Quantity_Color>& colors = *source.faceColors;
    const TopTools_IndexedMapOfShape faces = faceMap(shape);
    // When the operation keeps face order, face i simply takes colour i. The source map is then
    // not needed and stays empty.
    const TopTools_IndexedMapOfShape sourceFaces =
        sameOrder ? TopTools_IndexedMapOfShape() : faceMap(source.shape);
    auto result = std::make_shared<std::vector<Quantity_Color>>();
    result->reserve(static_cast<std::size_t>(faces.Extent()));
    for (int i = 1; i <= faces.Extent(); ++i) {
        // FindIndex gives 0 for a face the source does not contain, such as a wall newly made by a
        // cut. Such a face, like one beyond the end of the list, takes the source's first colour.
        const int k = sameOrder ? i : sourceFaces.FindIndex(faces(i));
        const bool inRange = k >= 1 && static_cast<std::size_t>(k) <= colors.size();
        // With no colours there is no first one to fall back on, so the result stays empty.
        if (colors.empty())
            break;
        result->push_back(inRange ? colors[static_cast<std::size_t>(k - 1)] : colors.front());
    }
    return result;
}

// Families are asked in a fixed order and the first to return a handler wins, so a kind claimed by
// two families goes to the earlier one.
detail::Handler findHandler(const std::string& kind, const rapidjson::Value& operation)
{
    if (const detail::Handler h = detail::primitiveHandler(kind))
        return h;
    if (const detail::Handler h = detail::transformHandler(kind, operation))
        return h;
    if (const detail::Handler h = detail::featureHandler(kind))
        return h;
    if (const detail::Handler h = detail::repairHandler(kind))
        return h;
    throw std::runtime_error("unsupported edit operation: " + kind);
}

} // namespace

// The returned reference points into the given JSON value and lives no longer than it. The object
// test comes first because FindMember may only be called on an object.
const rapidjson::Value& requireMember(const rapidjson::Value& value, const char* name)
{
    if (!value.IsObject())
        throw std::runtime_error(std::string("missing ") + name);
    const auto member = value.FindMember(name);
    if (member == value.MemberEnd())
        throw std::runtime_error(std::string("missing ") + name);
    return member->value;
}

// An empty string is refused like a wrong type. Copying by length keeps text after an embedded
// null character.
std::string requireString(const rapidjson::Value& value, const char* name)
{
    const rapidjson::Value& member = requireMember(value, name);
    if (!member.IsString() || member.GetStringLength() == 0)
        throw std::runtime_error(std::string("invalid ") + name);
    return {member.GetString(), member.GetStringLength()};
}

double finiteValue(const rapidjson::Value& value)
{
    if (!value.IsNumber() || !std::isfinite(value.GetDouble()))
        throw std::runtime_error(kExpectedFinite);
    return value.GetDouble();
}

double requireFiniteNumber(const rapidjson::Value& value, const char* name)
{
    return finiteValue(requireMember(value, name));
}

double requirePositive(const rapidjson::Value& value, const char* name)
{
    const double number = requireFiniteNumber(value, name);
    if (!(number > kPositiveFloor))
        throw std::runtime_error(std::string(name) + " must be positive");
    return number;
}

std::array<double, 3> readPoint3(const rapidjson::Value& value)
{
    if (!value.IsArray() || value.Size() != 3)
        throw std::runtime_error("expected three coordinates");
    std::array<double, 3> point{};
    for (int i = 2; i >= 0; --i)
        point[static_cast<std::size_t>(i)] = finiteValue(value[static_cast<unsigned>(i)]);
    return point;
}

gp_Pnt requirePoint(const rapidjson::Value& value, const char* name)
{
    const std::array<double, 3> p = readPoint3(requireMember(value, name));
    return {p[0], p[1], p[2]};
}

// Building a gp_Dir divides by the vector's length, so a vector too short to have a direction is
// refused first. Any other length is fine: (0,0,5) becomes (0,0,1).
gp_Dir unitDirection(double x, double y, double z)
{
    if (std::sqrt(x * x + y * y + z * z) <= gp::Resolution())
        throw std::runtime_error(kZeroNorm);
    return {x, y, z};
}

gp_Dir requireDirection(const rapidjson::Value& value, const char* name)
{
    const std::array<double, 3> p = readPoint3(requireMember(value, name));
    return unitDirection(p[0], p[1], p[2]);
}

// Valid indices run from 1 to count, as in OCCT's indexed maps, so a shape with no such elements
// refuses every index. A number written as 2.0 is refused too, since the parser stores it as a
// double.
int requireTopologyIndex(const rapidjson::Value& value, int count)
{
    if (!value.IsInt() || value.GetInt() < 1 || value.GetInt() > count)
        throw std::runtime_error("topology reference is no longer available");
    return value.GetInt();
}

// The reference points into the map and is valid only until that body is erased.
const Body& requireBody(const BodyMap& bodies, const std::string& id)
{
    const auto found = bodies.find(id);
    if (found == bodies.end())
        throw std::runtime_error("body reference is no longer available: " + id);
    return found->second;
}

// Sets the face numbering that colours, inspection entries and topology references share:
// exploration order, counted from 1, each face once. Changing how it is built would shift all of
// them.
TopTools_IndexedMapOfShape faceMap(const TopoDS_Shape& shape)
{
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, TopAbs_FACE, map);
    return map;
}

// An edge shared by two faces is listed once, so a box has 12 edges here, not 24.
TopTools_IndexedMapOfShape edgeMap(const TopoDS_Shape& shape)
{
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, TopAbs_EDGE, map);
    return map;
}

// The order of the shapes matters for subtract, which removes second from first. The algorithms
// are created empty because the options must be set before Build runs.
TopoDS_Shape booleanOperation(const std::string& operation, const TopoDS_Shape& first,
                              const TopoDS_Shape& second)
{
    std::unique_ptr<BRepAlgoAPI_BooleanOperation> algorithm;
    if (operation == "union")
        algorithm = std::make_unique<BRepAlgoAPI_Fuse>();
    else if (operation == "subtract")
        algorithm = std::make_unique<BRepAlgoAPI_Cut>();
    else if (operation == "intersect")
        algorithm = std::make_unique<BRepAlgoAPI_Common>();
    else
        throw std::runtime_error("unknown boolean operation");
    TopTools_ListOfShape arguments, tools;
    arguments.Append(first);
    tools.Append(second);
    algorithm->SetArguments(arguments);
    algorithm->SetTools(tools);
    // Keeps the algorithm from altering its inputs, for instance by raising tolerances. The inputs
    // share geometry with bodies still in the map, which must survive a failed operation.
    algorithm->SetNonDestructive(true);
    algorithm->Build();
    if (!algorithm->IsDone())
        throw std::runtime_error("boolean operation failed");
    return algorithm->Shape();
}

void checkOperationResult(const TopoDS_Shape& shape)
{
    if (shape.IsNull() || !BRepCheck_Analyzer(shape, true).IsValid())
        throw std::runtime_error("operation did not produce valid geometry");
    // Validity alone is not enough: intersecting two separate solids can give an empty compound
    // that passes the checker but has no faces.
    if (!TopExp_Explorer(shape, TopAbs_FACE).More())
        throw std::runtime_error("operation produced an empty result");
}

// Remembers the id as well as returning it, so a handler that only reads its target can still name
// it as the source to inherit from.
std::string detail::OperationContext::requireTarget(const char* member)
{
    lastId = requireString(operation, member);
    return lastId;
}

const Body& detail::OperationContext::target(const char* member)
{
    return requireBody(bodies, requireTarget(member));
}

// The body is looked up first, so only existing ids are recorded. Nothing is erased yet;
// applyOperation does that after the handler returns, so the reference stays usable inside the
// handler.
const Body& detail::OperationContext::consumeId(const std::string& id)
{
    const Body& body = requireBody(bodies, id);
    consumed.push_back(id);
    return body;
}

void applyOperation(BodyMap& bodies, const rapidjson::Value& operation)
{
    const std::string id = requireString(operation, "id");
    const std::string kind = requireString(operation, "kind");
    const auto nameMember = operation.FindMember("name");
    const bool named = nameMember != operation.MemberEnd();
    // A name that is missing, empty or not a string is replaced by the kind.
    const std::string name =
        named && nameMember->value.IsString() && nameMember->value.GetStringLength() > 0
            ? std::string(nameMember->value.GetString(), nameMember->value.GetStringLength())
            : kind;
    if (bodies.count(id))
        throw std::runtime_error("duplicate operation id");

    // Deleting produces no shape, so it returns before the handler lookup and the result check.
    // The operation's id is not stored as a body.
    if (kind == "delete_body") {
        const std::string target = requireString(operation, "target");
        requireBody(bodies, target);
        bodies.erase(target);
        return;
    }
    detail::OperationContext context{operation, bodies, {}, {}, {}};
    const TopoDS_Shape result = findHandler(kind, operation)(context);
    checkOperationResult(result);

    Body body;
    body.shape = result;
    body.name = name;
    if (kind == "preset") {
        const PresetStyle style = presetStyle(requireString(operation, "preset"));
        body.appearance = style.appearance;
        body.color = Quantity_Color(style.red, style.green, style.blue, Quantity_TOC_sRGB);
    }
    // The first consumed body is the one to inherit from, so consuming a and then b takes path,
    // colour and name from a. The fallback counts only when nothing was consumed.
    const std::string& sourceId =
        context.consumed.empty() ? context.fallbackSource : context.consumed.front();
    if (!sourceId.empty()) {
        const Body& source = requireBody(bodies, sourceId);
        body.assemblyPath = source.assemblyPath;
        // Only a given name that differs from the kind replaces the source's name. A fillet named
        // "fillet" is treated as unnamed and keeps the name of the body it changed.
        if (!(named && name != kind))
            body.name = source.name;
        body.color = source.color;
        body.appearance = source.appearance;
        if (source.faceColors)
            body.faceColors = inheritedFaceColors(source, result, detail::keepsFaceOrder(kind));
    }
    // Erasing has to wait until here, because source above refers to a body in the map. Ids
    // consumed twice do no harm, as erasing a missing key does nothing.
    for (const std::string& consumed : context.consumed)
        bodies.erase(consumed);
    bodies.insert_or_assign(id, std::move(body));
}

// An empty path means no result file is wanted. Otherwise any earlier content is replaced, and
// binary mode keeps the bytes of the JSON text unchanged.
void writeOperationFailure(const std::filesystem::path& resultPath, const std::string& operationId,
                           const std::string& message)
{
    if (resultPath.empty())
        return;
    JsonWriter writer("result");
    writer.startObject();
    writer.stringMember("outcome", "failed");
    writer.stringMember("operation_id", operationId);
    writer.stringMember("message", message);
    writer.endObject();
    std::ofstream out(resultPath, std::ios::binary | std::ios::trunc);
    out << writer.text();
}

} // namespace formwright
