// The repair routines and their dispatcher handlers. Inputs are copied
// before healing and sewing, and the booleans are non-destructive, so the
// shapes of bodies that stay in the map are never modified. The gas-domain
// messages are the product's Chinese texts.
#include "EditRepairs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Defeaturing.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepLib.hxx>
#include <BRepOffsetAPI_MakeFilling.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <ShapeAnalysis_FreeBounds.hxx>
#include <ShapeFix_Shape.hxx>
#include <TColgp_HSequenceOfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_HSequenceOfShape.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Solid.hxx>

#include "EditOperations.h"
#include "detail/edit_operation.h"

namespace formwright {

namespace {

constexpr const char* kGasSelect = "请选择气体实体及需要保留的内部零件";
constexpr const char* kGasSolidsOnly = "气体域修复只支持实体，请先将曲面缝合为实体";
constexpr const char* kGasCutFailed = "无法扣除重叠实体，请检查几何有效性";
constexpr const char* kGasEmpty = "扣除后气体域为空，请改选包覆内部零件的气体实体";
constexpr const char* kGasNoOverlap = "未发现气体域与其他实体的体积重叠，无需修复";
constexpr const char* kGasToolsRequired = "请选择需要保留的内部实体";
constexpr const char* kGasDistinct = "气体域和内部实体必须各不相同";

// The finite test is needed for NaN, which would pass the comparison because NaN < x is false.
void checkTolerance(double tolerance)
{
    if (!std::isfinite(tolerance) || tolerance < kPositiveFloor)
        throw std::runtime_error("repair tolerance must be at least 0.0000001 mm");
}

// Null is tested first so the analyzer is not run on it. The check covers geometry as well as
// topology.
void requireValidRepair(const TopoDS_Shape& shape)
{
    if (shape.IsNull() || !BRepCheck_Analyzer(shape, true, false).IsValid())
        throw std::runtime_error(
            "repair did not produce valid geometry; adjust selection or tolerance");
}

// Negative for a solid oriented inside out. repairGasDomain relies on the sign and refuses volumes
// that are not positive.
double signedVolume(const TopoDS_Shape& shape)
{
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

// Copies curves and surfaces too, not just topology, so healing that alters geometry cannot reach
// the source body; the mesh is left out.
TopoDS_Shape copyOf(const TopoDS_Shape& shape)
{
    return BRepBuilderAPI_Copy(shape, true, false).Shape();
}

// Closed shells become solids, while open shells and loose faces stay as they are. A single piece
// is returned bare and several as a compound: one closed shell plus one loose face gives a
// compound of a solid and a face.
TopoDS_Shape solidifySewnShape(const TopoDS_Shape& sewn)
{
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    int count = 0;
    TopoDS_Shape last;
    for (TopExp_Explorer shells(sewn, TopAbs_SHELL); shells.More(); shells.Next(), ++count) {
        const TopoDS_Shell shell = TopoDS::Shell(shells.Current());
        last = shell;
        if (BRep_Tool::IsClosed(shell)) {
            TopoDS_Solid solid = BRepBuilderAPI_MakeSolid(shell).Solid();
            // A shell can close with its faces pointing inwards; this turns the solid so that it
            // encloses finite space.
            if (!BRepLib::OrientClosedSolid(solid))
                throw std::runtime_error("cannot orient sewn solid");
            last = solid;
        }
        builder.Add(compound, last);
    }
    // The third argument skips faces inside shells, which the loop above has already added.
    for (TopExp_Explorer faces(sewn, TopAbs_FACE, TopAbs_SHELL); faces.More();
         faces.Next(), ++count) {
        last = faces.Current();
        builder.Add(compound, last);
    }
    if (count == 0)
        throw std::runtime_error("sewing produced no faces");
    return count == 1 ? last : TopoDS_Shape(compound);
}

// Tries a flat face first; the flag forbids any other surface, so a boundary that is not planar
// falls through to the filling.
TopoDS_Shape patchFor(const TopoDS_Wire& wire)
{
    const BRepBuilderAPI_MakeFace planar(wire, true);
    if (planar.IsDone())
        return planar.Face();
    BRepOffsetAPI_MakeFilling filling(3, 15, 2, false, 0.00001, 0.0001, 0.01, 0.1, 8, 9);
    // C0 asks the patch only to meet the edges in position, so it need not be tangent to the
    // neighbouring faces.
    for (TopExp_Explorer edges(wire, TopAbs_EDGE); edges.More(); edges.Next())
        filling.Add(TopoDS::Edge(edges.Current()), GeomAbs_C0);
    filling.Build();
    if (!filling.IsDone())
        throw std::runtime_error("cannot construct a surface for this opening");
    return filling.Shape();
}

} // namespace

// Returns ascending 1-based numbers from edgeMap for edges that border one face only. The last
// test leaves out seams, such as the line where a cylinder's side face meets itself, which are no
// opening.
std::vector<int> freeEdgeIndices(const TopoDS_Shape& shape)
{
    const TopTools_IndexedMapOfShape edges = edgeMap(shape);
    TopTools_IndexedDataMapOfShapeListOfShape faces;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, faces);
    std::vector<int> free;
    for (int i = 1; i <= edges.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
        if (BRep_Tool::Degenerated(edge))
            continue;
        const TopTools_ListOfShape* adjacent = faces.Seek(edge);
        if (!adjacent || adjacent->Extent() != 1)
            continue;
        if (!BRep_Tool::IsClosed(edge, TopoDS::Face(adjacent->First())))
            free.push_back(i);
    }
    return free;
}

// The selection must form one closed loop. Since sewSurfaces does the joining, a shape that
// contains a solid is refused there, and a shell that the patch closes comes back as a solid.
TopoDS_Shape fillOpening(const TopoDS_Shape& shape, const std::vector<int>& edges, double tolerance)
{
    checkTolerance(tolerance);
    if (edges.empty())
        throw std::runtime_error("select all edges of one opening");
    const std::vector<int> free = freeEdgeIndices(shape);
    const TopTools_IndexedMapOfShape map = edgeMap(shape);
    Handle(TopTools_HSequenceOfShape) sequence = new TopTools_HSequenceOfShape;
    for (const int k : edges) {
        // Also guards the lookup below: a number out of range is never in the free list, so map(k)
        // is not reached with it.
        if (std::find(free.begin(), free.end(), k) == free.end())
            throw std::runtime_error("patch boundary must contain only free edges");
        sequence->Append(map(k));
    }
    Handle(TopTools_HSequenceOfShape) wires;
    // With false, edges are chained when their ends lie within tolerance, even if they share no
    // vertex.
    ShapeAnalysis_FreeBounds::ConnectEdgesToWires(sequence, tolerance, false, wires);
    if (wires.IsNull() || wires->Length() != 1 || !BRep_Tool::IsClosed(wires->Value(1)))
        throw std::runtime_error("select exactly one complete closed opening");
    const TopoDS_Shape patch = patchFor(TopoDS::Wire(wires->Value(1)));
    const TopoDS_Shape sewn = sewSurfaces({shape, patch}, tolerance);
    // Sewing can succeed without joining the patch, so the number of free edges must fall. A box
    // without its lid goes from 4 to 0; with two such openings, closing one gives 8 to 4.
    if (freeEdgeIndices(sewn).size() >= free.size())
        throw std::runtime_error("patch did not close the selected opening");
    return sewn;
}

TopoDS_Shape removeFeatures(const TopoDS_Shape& shape, const std::vector<int>& faces)
{
    if (faces.empty())
        throw std::runtime_error("select the faces of the feature to remove");
    const TopTools_IndexedMapOfShape map = faceMap(shape);
    if (!TopExp_Explorer(shape, TopAbs_SOLID).More())
        throw std::runtime_error("feature removal requires a solid; sew surfaces first");
    BRepAlgoAPI_Defeaturing defeaturing;
    defeaturing.SetShape(shape);
    // The IsDeleted checks after the build need this history.
    defeaturing.SetToFillHistory(true);
    for (const int k : faces) {
        if (k < 1 || k > map.Extent())
            throw std::runtime_error("selected face no longer exists");
        defeaturing.AddFaceToRemove(map(k));
    }
    defeaturing.Build();
    // Faces that cannot be removed are reported as warnings while the algorithm still counts as
    // done, so a warning is treated as failure.
    if (!defeaturing.IsDone() || defeaturing.HasWarnings())
        throw std::runtime_error("cannot remove all selected feature faces; select the complete "
                                 "hole, blend or protrusion");
    for (const int k : faces)
        if (!defeaturing.IsDeleted(map(k)))
            throw std::runtime_error("selected feature was not removed");
    requireValidRepair(defeaturing.Shape());
    return defeaturing.Shape();
}

// Heals a copy, with the tolerance used both as working precision and as the upper limit. If no
// solid results, the surfaces are sewn, which can still yield a solid when they close.
TopoDS_Shape repairShape(const TopoDS_Shape& shape, double tolerance)
{
    checkTolerance(tolerance);
    ShapeFix_Shape fix(copyOf(shape));
    fix.SetPrecision(tolerance);
    fix.SetMaxTolerance(tolerance);
    fix.Perform();
    TopoDS_Shape result = fix.Shape();
    if (!TopExp_Explorer(result, TopAbs_SOLID).More())
        result = sewSurfaces({result}, tolerance);
    requireValidRepair(result);
    return result;
}

// Takes the largest solid in gas as the domain and cuts the other solids in gas, plus the kept
// shapes, out of it.
TopoDS_Shape repairGasDomain(const TopoDS_Shape& gas, const std::vector<TopoDS_Shape>& kept)
{
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(gas, TopAbs_SOLID, solids);
    if (solids.IsEmpty())
        throw std::runtime_error(kGasSelect);
    // Volumes 5, 90 and 12 make solid 2 the domain, and 1 and 3 become tools. On a tie the earlier
    // solid wins.
    int largest = 1;
    double volume = signedVolume(solids(1));
    for (int i = 2; i <= solids.Extent(); ++i)
        if (const double v = signedVolume(solids(i)); v > volume)
            largest = i, volume = v;
    // A lone solid with nothing kept would leave the cut without tools.
    if (volume <= 0 || (kept.empty() && solids.Extent() == 1))
        throw std::runtime_error(kGasSelect);

    TopTools_ListOfShape arguments, tools;
    arguments.Append(solids(largest));
    for (int i = 1; i <= solids.Extent(); ++i)
        if (i != largest)
            tools.Append(solids(i));
    for (const TopoDS_Shape& shape : kept) {
        if (signedVolume(shape) <= 0)
            throw std::runtime_error(kGasSolidsOnly);
        tools.Append(shape);
    }
    BRepAlgoAPI_Cut cut;
    cut.SetArguments(arguments);
    cut.SetTools(tools);
    cut.SetRunParallel(true);
    // Keeps the cut from modifying its inputs, which belong to bodies that stay in use.
    cut.SetNonDestructive(true);
    cut.Build();
    if (!cut.IsDone() || cut.HasErrors())
        throw std::runtime_error(kGasCutFailed);
    const TopoDS_Shape result = cut.Shape();
    const double remaining = result.IsNull() ? 0.0 : signedVolume(result);
    // Both limits scale with the domain. At volume 1000000, 0.01 or less remaining counts as
    // empty, and 0.01 or less removed counts as no overlap.
    if (remaining <= volume * 1e-8)
        throw std::runtime_error(kGasEmpty);
    if (volume - remaining <= volume * 1e-8)
        throw std::runtime_error(kGasNoOverlap);
    requireValidRepair(result);
    const Handle(BRepTools_ReShape) reshape = new BRepTools_ReShape;
    // Swaps only the domain inside gas, so its other solids remain in the result. The cut and the
    // reassembled shape are validated separately.
    reshape->Replace(solids(largest), result);
    const TopoDS_Shape repaired = reshape->Apply(gas, TopAbs_SHAPE);
    requireValidRepair(repaired);
    return repaired;
}

// Sews copies of all shapes together and turns closed shells into solids. Solids are refused as
// input, which is why repairShape calls this only when healing left none.
TopoDS_Shape sewSurfaces(const std::vector<TopoDS_Shape>& shapes, double tolerance)
{
    checkTolerance(tolerance);
    BRepBuilderAPI_Sewing sewing(tolerance, true, true, true, false);
    for (const TopoDS_Shape& shape : shapes) {
        if (TopExp_Explorer(shape, TopAbs_SOLID).More())
            throw std::runtime_error("sewing accepts surface bodies; use boolean union for solids");
        sewing.Add(copyOf(shape));
    }
    sewing.Perform();
    if (sewing.SewedShape().IsNull())
        throw std::runtime_error("sewing produced no geometry");
    const TopoDS_Shape result = solidifySewnShape(sewing.SewedShape());
    requireValidRepair(result);
    return result;
}

namespace detail {

namespace {

// Accepts JSON integers from 1 up, without repeats; 2.0 is refused. The upper limit and an empty
// list are not checked here, because fillOpening and removeFeatures test those against the shape.
std::vector<int> topologySelection(const rapidjson::Value& operation, const char* member)
{
    const rapidjson::Value& selection = requireMember(operation, member);
    if (!selection.IsArray())
        throw std::runtime_error("select feature faces or opening edges");
    std::vector<int> numbers;
    for (const rapidjson::Value& element : selection.GetArray()) {
        if (!element.IsInt() || element.GetInt() < 1)
            throw std::runtime_error("invalid topology selection");
        if (std::find(numbers.begin(), numbers.end(), element.GetInt()) != numbers.end())
            throw std::runtime_error("duplicate topology selection");
        numbers.push_back(element.GetInt());
    }
    return numbers;
}

// The members are read before consumeId is called, so a malformed request throws first. The other
// handlers for a single target keep this order.
TopoDS_Shape fillOpeningOperation(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const std::vector<int> edges = topologySelection(context.operation, "edges");
    const double tolerance = requirePositive(context.operation, "tolerance");
    const Body& target = context.consumeId(id);
    return fillOpening(target.shape, edges, tolerance);
}

TopoDS_Shape removeFeaturesOperation(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const std::vector<int> faces = topologySelection(context.operation, "faces");
    const Body& target = context.consumeId(id);
    return removeFeatures(target.shape, faces);
}

TopoDS_Shape gasDomainOperation(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const rapidjson::Value& tools = requireMember(context.operation, "tools");
    if (!tools.IsArray())
        throw std::runtime_error(kGasToolsRequired);
    // Starting the list with the target means one search catches both a repeated tool and a tool
    // that is the target itself.
    std::vector<std::string> ids{id};
    std::vector<TopoDS_Shape> kept;
    for (const rapidjson::Value& element : tools.GetArray()) {
        const std::string keptId = element.IsString() ? element.GetString() : std::string();
        if (!element.IsString() || std::find(ids.begin(), ids.end(), keptId) != ids.end())
            throw std::runtime_error(kGasDistinct);
        ids.push_back(keptId);
        // Kept bodies are looked up but not consumed; only the target is.
        kept.push_back(requireBody(context.bodies, keptId).shape);
    }
    const Body& target = context.consumeId(id);
    return repairGasDomain(target.shape, kept);
}

TopoDS_Shape repairShapeOperation(OperationContext& context)
{
    const std::string id = requireString(context.operation, "target");
    const double tolerance = requirePositive(context.operation, "tolerance");
    const Body& target = context.consumeId(id);
    return repairShape(target.shape, tolerance);
}

// Sews the target and every tool into one result. An empty tools array is accepted, and the target
// is then sewn on its own.
TopoDS_Shape sewOperation(OperationContext& context)
{
    std::vector<std::string> ids{requireString(context.operation, "target")};
    const rapidjson::Value& tools = requireMember(context.operation, "tools");
    if (!tools.IsArray())
        throw std::runtime_error("select surfaces to sew");
    for (const rapidjson::Value& element : tools.GetArray()) {
        if (!element.IsString())
            throw std::runtime_error("invalid sewing target");
        const std::string toolId(element.GetString(), element.GetStringLength());
        if (std::find(ids.begin(), ids.end(), toolId) != ids.end())
            throw std::runtime_error("duplicate sewing target");
        ids.push_back(toolId);
    }
    std::vector<TopoDS_Shape> shapes;
    for (const std::string& sewnId : ids)
        shapes.push_back(requireBody(context.bodies, sewnId).shape);
    const double tolerance = requirePositive(context.operation, "tolerance");
    // Every input is replaced by the result, so all ids are consumed. This is set only after each
    // body was found and the tolerance read.
    context.consumed = ids;
    return sewSurfaces(shapes, tolerance);
}

} // namespace

// The three removal kinds differ in name only and share one handler. Other kinds give a null
// Handler, which the caller must test for.
Handler repairHandler(const std::string& kind)
{
    if (kind == "remove_hole" || kind == "remove_blend" || kind == "remove_faces")
        return removeFeaturesOperation;
    if (kind == "fill_opening")
        return fillOpeningOperation;
    if (kind == "repair_gas_domain")
        return gasDomainOperation;
    if (kind == "repair_shape")
        return repairShapeOperation;
    if (kind == "sew")
        return sewOperation;
    return nullptr;
}

} // namespace detail

} // namespace formwright
