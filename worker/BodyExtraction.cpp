// Every index here compares shapes by identity (same underlying shape and
// location, orientation ignored) and numbers them from 1 in insertion order;
// sub-shapes are visited in the order of TopExp::MapShapes.
#include "BodyExtraction.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFDoc_Area.hxx>
#include <XCAFDoc_Centroid.hxx>
#include <XCAFDoc_Volume.hxx>
#include <XCAFPrs.hxx>
#include <XCAFPrs_IndexedDataMapOfShapeStyle.hxx>
#include <XCAFPrs_Style.hxx>

namespace formwright {

namespace {

// Largest deviation, in model units, that the sampler aims for between an edge's curve and its
// polyline. A smaller value gives more points per curve and a larger manifest.
constexpr double kPolylineDeflectionMm = 0.05;
constexpr std::string_view kAppearancePrefix = "Ombrelix:appearance:";
// The tags layerAppearanceTag accepts after the prefix. They are compared exactly, including case,
// and end up in the manifest unchanged.
constexpr const char* kAppearanceTags[] = {"copper", "ferrite", "air"};
constexpr Rgb8 kDefaultColor{192, 208, 220};

using ShapeIndex = TopTools_IndexedMapOfShape;

// A null shape gives an empty index, so callers can loop over the result without a test of their
// own.
ShapeIndex subShapes(const TopoDS_Shape& shape, TopAbs_ShapeEnum type)
{
    ShapeIndex index;
    if (!shape.IsNull())
        TopExp::MapShapes(shape, type, index);
    return index;
}

// The solids, shells, faces, edges and vertices placed by child occurrences.
struct ChildEntities {
    ShapeIndex solids, shells, faces, edges, vertices;
};

// Location is part of shape identity, so each instanceShape has to carry the placement it has
// inside the parent's shape. The same part at another location would not match, and its entities
// would then be taken for the parent's own.
ChildEntities childEntities(const Definition& definition)
{
    ChildEntities child;
    for (const Occurrence& occurrence : definition.children) {
        const TopoDS_Shape& shape = occurrence.instanceShape;
        if (shape.IsNull())
            continue;
        TopExp::MapShapes(shape, TopAbs_SOLID, child.solids);
        TopExp::MapShapes(shape, TopAbs_SHELL, child.shells);
        TopExp::MapShapes(shape, TopAbs_FACE, child.faces);
        TopExp::MapShapes(shape, TopAbs_EDGE, child.edges);
        TopExp::MapShapes(shape, TopAbs_VERTEX, child.vertices);
    }
    return child;
}

// Solids, then free shells, then free faces, none of them a child's.
std::vector<BodyInfo> findBodies(const TopoDS_Shape& shape, const ChildEntities& child)
{
    std::vector<BodyInfo> bodies;
    // Shells and faces already covered by a body found earlier. They are why the search has to run
    // from solids down to faces: a box with one shell and six faces gives one solid body and no
    // sheets.
    ShapeIndex bodyShells, bodyFaces;
    auto add = [&](const TopoDS_Shape& body, const char* kind) {
        BodyInfo info;
        // The size is read before the push, so the first body gets id 1 and the id stays one above
        // the vector index.
        info.bodyId = static_cast<std::int32_t>(bodies.size() + 1);
        info.kind = kind;
        info.shape = body;
        bodies.push_back(std::move(info));
        TopExp::MapShapes(body, TopAbs_FACE, bodyFaces);
    };
    const ShapeIndex solids = subShapes(shape, TopAbs_SOLID);
    for (int i = 1; i <= solids.Extent(); ++i) {
        // The shells and faces of a skipped child solid need no entry in bodyShells or bodyFaces,
        // because childEntities has already mapped them from the same instance shape.
        if (child.solids.Contains(solids(i)))
            continue;
        add(solids(i), "solid");
        TopExp::MapShapes(solids(i), TopAbs_SHELL, bodyShells);
    }
    // A shell reaches add only if it belongs neither to a child nor to a solid taken above. Its
    // faces then enter bodyFaces, so the face loop below does not report them again.
    const ShapeIndex shells = subShapes(shape, TopAbs_SHELL);
    for (int i = 1; i <= shells.Extent(); ++i)
        if (!child.shells.Contains(shells(i)) && !bodyShells.Contains(shells(i)))
            add(shells(i), "sheet");
    const ShapeIndex faces = subShapes(shape, TopAbs_FACE);
    for (int i = 1; i <= faces.Extent(); ++i)
        if (!child.faces.Contains(faces(i)) && !bodyFaces.Contains(faces(i)))
            add(faces(i), "sheet");
    return bodies;
}

std::array<double, 3> xyz(const gp_Pnt& p)
{
    return {p.X(), p.Y(), p.Z()};
}

// False as soon as one coordinate is infinite or not a number.
bool finite(const std::array<double, 3>& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Fills bounds, measure and centroid of one body. The shape and the kind must be set already,
// since kind selects between volume and area. Bounds, measure or centroid that are not finite
// raise an error instead of reaching the manifest.
void measureBody(BodyInfo& body)
{
    body.localBounds = bodyBounds(body.shape);
    GProp_GProps properties;
    // The last flag is false in both calls, so the integration uses the exact geometry and not a
    // triangulation. The flag before it keeps shared faces counted each time they occur. For the
    // volume, the first false also admits shells that are not closed.
    if (body.kind == "solid")
        BRepGProp::VolumeProperties(body.shape, properties, false, false, false);
    else
        BRepGProp::SurfaceProperties(body.shape, properties, false, false);
    body.measure = properties.Mass();
    if (!std::isfinite(body.measure))
        throw std::runtime_error("CAD body has a non-finite measure");
    body.centroidMm = xyz(properties.CentreOfMass());
    if (!finite(body.centroidMm))
        throw std::runtime_error("CAD body has a non-finite centroid");
}

// Reads the area, volume and centroid attributes attached to the label. Each is independent of the
// others, and one that is missing leaves its optional unset, which writeProperties turns into an
// absent member.
void readValidationProperties(Definition& definition)
{
    if (definition.label.IsNull())
        return;
    double value = 0;
    if (XCAFDoc_Area::Get(definition.label, value))
        definition.areaMm2 = value;
    if (XCAFDoc_Volume::Get(definition.label, value))
        definition.volumeMm3 = value;
    gp_Pnt centroid;
    if (XCAFDoc_Centroid::Get(definition.label, centroid))
        definition.centroidMm = xyz(centroid);
}

// The definition's own entities of one type, numbered from 1.
ShapeIndex ownEntities(const TopoDS_Shape& shape, TopAbs_ShapeEnum type,
                       const ShapeIndex& childOnes)
{
    // Numbers are given after the child's entities are removed, so they have no gaps: with five
    // edges of which the second and third belong to a child, the first, fourth and fifth become 1,
    // 2 and 3.
    const ShapeIndex all = subShapes(shape, type);
    ShapeIndex own;
    for (int i = 1; i <= all.Extent(); ++i)
        if (!childOnes.Contains(all(i)))
            own.Add(all(i));
    return own;
}

// Index of each sub-shape of the given type in index, 0 when absent.
std::vector<std::int32_t> idsIn(const TopoDS_Shape& shape, TopAbs_ShapeEnum type,
                                const ShapeIndex& index)
{
    // The parts are themselves an identity index, so a part used twice is listed once. A full
    // circle whose edge starts and ends at the same vertex gets a single point id.
    const ShapeIndex parts = subShapes(shape, type);
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(parts.Extent()));
    for (int i = 1; i <= parts.Extent(); ++i)
        ids.push_back(index.FindIndex(parts(i)));
    return ids;
}

// Returns the points as consecutive x, y, z values. A degenerated edge has no curve in space to
// sample and yields an empty list, and so does an edge on which the sampler fails; neither case is
// treated as an error.
std::vector<double> samplePolyline(const TopoDS_Edge& edge)
{
    std::vector<double> polyline;
    if (BRep_Tool::Degenerated(edge))
        return polyline;
    const BRepAdaptor_Curve curve(edge);
    const GCPnts_QuasiUniformDeflection sampler(curve, kPolylineDeflectionMm, GeomAbs_C1);
    if (!sampler.IsDone())
        return polyline;
    polyline.reserve(3 * static_cast<std::size_t>(sampler.NbPoints()));
    for (int i = 1; i <= sampler.NbPoints(); ++i) {
        const gp_Pnt p = sampler.Value(i);
        polyline.insert(polyline.end(), {p.X(), p.Y(), p.Z()});
    }
    return polyline;
}

// Points come first because each curve refers to them through pointIndex. The edge index is handed
// back to the caller, since extractFaces needs the same numbering to fill in curveIds.
void extractPointsAndCurves(Definition& definition, const ChildEntities& child,
                            ShapeIndex& curveIndex)
{
    const ShapeIndex pointIndex = ownEntities(definition.shape, TopAbs_VERTEX, child.vertices);
    for (int i = 1; i <= pointIndex.Extent(); ++i)
        definition.points.push_back({i, xyz(BRep_Tool::Pnt(TopoDS::Vertex(pointIndex(i))))});

    curveIndex = ownEntities(definition.shape, TopAbs_EDGE, child.edges);
    for (int i = 1; i <= curveIndex.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(curveIndex(i));
        CurveInfo curve;
        curve.curveId = i;
        // Throws when the edge has no bounds, which abandons the extraction of the whole
        // definition.
        curve.localBounds = bodyBounds(edge);
        GProp_GProps properties;
        BRepGProp::LinearProperties(edge, properties, false, false);
        curve.lengthMm = properties.Mass();
        curve.centroidMm = xyz(properties.CentreOfMass());
        curve.pointIds = idsIn(edge, TopAbs_VERTEX, pointIndex);
        curve.polyline = samplePolyline(edge);
        definition.curves.push_back(std::move(curve));
    }
}

// Relies on faceShapes being complete and in faceIndex order. Position k then gives faceId k + 1,
// the same number that the bodies already hold in their faceIds.
void extractFaces(Definition& definition, const ShapeIndex& curveIndex, const LayerIndex& layers)
{
    const auto colors =
        resolveFaceColors(definition.label, definition.shape, definition.faceShapes);
    definition.faces.reserve(definition.faceShapes.size());
    for (std::size_t k = 0; k < definition.faceShapes.size(); ++k) {
        const TopoDS_Face& shape = definition.faceShapes[k];
        FaceInfo face;
        face.faceId = static_cast<std::int32_t>(k + 1);
        face.curveIds = idsIn(shape, TopAbs_EDGE, curveIndex);
        face.colorRgb = colors[k].first;
        face.colorSource = colors[k].second;
        face.surfaceType = surfaceTypeName(BRepAdaptor_Surface(shape, true).GetType());
        face.localBounds = bodyBounds(shape);
        GProp_GProps properties;
        BRepGProp::SurfaceProperties(shape, properties, false, false);
        face.areaMm2 = properties.Mass();
        face.centroidMm = xyz(properties.CentreOfMass());
        face.layers = layersOf(layers, shape);
        definition.faces.push_back(std::move(face));
    }
}

} // namespace

// Synthetic definitions and those without a shape are left as they are. For the rest the order is
// fixed: bodies first, then the face numbering they produce, then points and curves, and faces
// last because they refer to curves.
void extractDefinitionGeometry(Definition& definition, const Handle(XCAFDoc_LayerTool) & layerTool,
                               const LayerIndex& layers)
{
    if (definition.synthetic || definition.shape.IsNull())
        return;
    const ChildEntities child = childEntities(definition);
    definition.bodies = findBodies(definition.shape, child);
    definition.layers = labelLayerNames(layerTool, definition.label);

    ShapeIndex faceIndex;
    for (BodyInfo& body : definition.bodies) {
        measureBody(body);
        const ShapeIndex faces = subShapes(body.shape, TopAbs_FACE);
        // Add returns the existing number when the face is already known, so bodies that share a
        // face share its id. If a first box has faces 1 to 6 and a second box shares face 3, the
        // second lists 3 and the new ids 7 to 11.
        for (int i = 1; i <= faces.Extent(); ++i)
            body.faceIds.push_back(faceIndex.Add(faces(i)));
    }
    // Without any face there is nothing to draw, so points, curves and validation figures are
    // skipped too. The layer names set above remain.
    if (faceIndex.IsEmpty()) {
        definition.bodies.clear();
        return;
    }
    definition.faceShapes.reserve(static_cast<std::size_t>(faceIndex.Extent()));
    for (int k = 1; k <= faceIndex.Extent(); ++k)
        definition.faceShapes.push_back(TopoDS::Face(faceIndex(k)));

    readValidationProperties(definition);
    ShapeIndex curveIndex;
    extractPointsAndCurves(definition, child, curveIndex);
    extractFaces(definition, curveIndex, layers);
}

// Returns one colour and the name of its source per face, in the order of faceShapes. The faces
// must be distinct: a repeated one would get no new number in the index, and later numbers would
// no longer match vector positions.
std::vector<std::pair<Rgb8, std::string>>
resolveFaceColors(const TDF_Label& label, const TopoDS_Shape& shape,
                  const std::vector<TopoDS_Face>& faceShapes)
{
    ShapeIndex index;
    for (const TopoDS_Face& face : faceShapes)
        index.Add(face);
    using Entry = std::optional<std::pair<Rgb8, std::string>>;
    // Two separate levels let a colour set on the face itself win over one inherited from a larger
    // shape, whatever order the styles arrive in.
    std::vector<Entry> faceLevel(faceShapes.size()), shapeLevel(faceShapes.size());

    XCAFPrs_IndexedDataMapOfShapeStyle styles;
    if (!label.IsNull())
        XCAFPrs::CollectStyleSettings(label, TopLoc_Location(), styles);
    for (int i = 1; i <= styles.Extent(); ++i) {
        const XCAFPrs_Style& style = styles.FindFromIndex(i);
        // A style may carry only a curve colour or visibility; it says nothing about faces and
        // must not replace a surface colour.
        if (!style.IsSetColorSurf())
            continue;
        const Rgb8 rgb = colorToRgb8(style.GetColorSurf());
        const TopoDS_Shape& styled = styles.FindKey(i);
        // FindIndex gives 0 for a face outside faceShapes, for example one placed by a child. Such
        // a face goes on to the loop below, where its lookup fails again, so it has no effect.
        const int k = styled.ShapeType() == TopAbs_FACE ? index.FindIndex(styled) : 0;
        if (k > 0) {
            faceLevel[static_cast<std::size_t>(k - 1)] = {rgb, "face_surface"};
            continue;
        }
        const char* source = styled.IsSame(shape) ? "definition_surface" : "subshape_surface";
        // Spreads the colour over the faces inside the styled shape. When several styled shapes
        // contain the same face, the one that comes later in the style map replaces the earlier
        // one.
        for (TopExp_Explorer e(styled, TopAbs_FACE); e.More(); e.Next())
            if (const int f = index.FindIndex(e.Current()); f > 0)
                shapeLevel[static_cast<std::size_t>(f - 1)] = {rgb, source};
    }

    std::vector<std::pair<Rgb8, std::string>> colors;
    colors.reserve(faceShapes.size());
    for (std::size_t k = 0; k < faceShapes.size(); ++k) {
        if (faceLevel[k])
            colors.push_back(*faceLevel[k]);
        else if (shapeLevel[k])
            colors.push_back(*shapeLevel[k]);
        else
            colors.emplace_back(kDefaultColor, "default");
    }
    return colors;
}

// Gives the tag after the prefix, or an empty string when the prefix is missing or the tag is
// unknown. Ombrelix:appearance:ferrite gives ferrite, while Ombrelix:appearance:Ferrite gives
// nothing.
std::string layerAppearanceTag(std::string_view layerName)
{
    if (!layerName.starts_with(kAppearancePrefix))
        return {};
    const std::string_view tag = layerName.substr(kAppearancePrefix.size());
    for (const char* known : kAppearanceTags)
        if (tag == known)
            return known;
    return {};
}

// Returns the minimum x, y, z followed by the maximum x, y, z. It serves bodies, faces and edges
// alike. The true flag lets an existing triangulation be used, so the values can differ slightly
// depending on whether the shape has been meshed.
std::array<double, 6> bodyBounds(const TopoDS_Shape& shape)
{
    Bnd_Box box;
    BRepBndLib::Add(shape, box, true);
    // A void box holds no values to read, so this test has to come before Get.
    if (box.IsVoid())
        throw std::runtime_error("CAD body has no finite bounds");
    std::array<double, 6> bounds{};
    box.Get(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]);
    for (double v : bounds)
        if (!std::isfinite(v))
            throw std::runtime_error("CAD body has non-finite bounds");
    return bounds;
}

// These strings go straight into the manifest as surfaceType, so renaming one changes the output
// format. Kinds without a name of their own fall under other.
const char* surfaceTypeName(GeomAbs_SurfaceType type)
{
    switch (type) {
    case GeomAbs_Plane:
        return "plane";
    case GeomAbs_Cylinder:
        return "cylinder";
    case GeomAbs_Cone:
        return "cone";
    case GeomAbs_Sphere:
        return "sphere";
    case GeomAbs_Torus:
        return "torus";
    case GeomAbs_BezierSurface:
        return "bezier";
    case GeomAbs_BSplineSurface:
        return "bspline";
    case GeomAbs_SurfaceOfRevolution:
        return "revolution";
    case GeomAbs_SurfaceOfExtrusion:
        return "extrusion";
    case GeomAbs_OffsetSurface:
        return "offset";
    default:
        return "other";
    }
}

} // namespace formwright
