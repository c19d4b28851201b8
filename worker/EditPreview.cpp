/*
 * Turns a map of bodies into JSON, either as a preview model of meshes, sampled edges and
 * placements or as a region assembly written to a file. For the preview, bodies that share a shape
 * apart from placement share one numbered geometry; new geometries are copied and measured on
 * worker threads, then the geometries are written, followed by one entry per body that refers to
 * its geometry by key. A process-wide cache and a reuse counter carry state between preview calls
 * and take no lock, so calls must not overlap.
 */
#include "EditPreview.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>

#include "EditOperations.h"
#include "SketchProfile.h"
#include "detail/thread_start.h"

namespace formwright {

namespace {

// Geometry key text -> record; std::map's text order puts "10" before "2".
using GeometryMap = std::map<std::string, Body>;

// Index k in shapes belongs to records[k - 1], so both must grow together. The keys are the
// callers' unplaced shapes, while each record holds the private copy made from its key, with the
// measure.
struct PreviewCache {
    TopTools_IndexedMapOfShape shapes;
    std::vector<Body> records;
};

PreviewCache& previewCache()
{
    static PreviewCache cache;
    return cache;
}

// Counts geometries, not bodies: two bodies sharing one cached geometry add 1. Each
// writePreviewModel call starts again from zero.
std::uint64_t reusedCount = 0;

void writePoint(JsonWriter& writer, const gp_Pnt& p)
{
    writer.startArray();
    writer.number(p.X());
    writer.number(p.Y());
    writer.number(p.Z());
    writer.endArray();
}

void writeColor(JsonWriter& writer, const Quantity_Color& color)
{
    double r = 0, g = 0, b = 0;
    color.Values(r, g, b, Quantity_TOC_sRGB);
    writer.startArray();
    writer.number(r);
    writer.number(g);
    writer.number(b);
    writer.endArray();
}

// id is the face's 1-based number in faceMap, so colour id - 1 belongs to it. With three colours,
// face 4 throws instead of reading past the vector.
void writeFace(JsonWriter& writer, const Body& record, const TopoDS_Face& face, int id)
{
    writer.startObject();
    writer.integerMember("id", id);
    writer.key("planar");
    writer.boolean(BRepAdaptor_Surface(face, true).GetType() == GeomAbs_Plane);
    if (record.faceColors) {
        if (static_cast<std::size_t>(id) > record.faceColors->size())
            throw std::out_of_range("invalid vector subscript");
        writer.key("color");
        writeColor(writer, (*record.faceColors)[static_cast<std::size_t>(id - 1)]);
    }
    // Nodes are stored in the face's own frame; Triangulation fills in the location that brings
    // them into the geometry's frame.
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    writer.key("positions");
    writer.startArray();
    // A face without a mesh still gets empty positions and indices arrays, so both members are
    // present for each face.
    for (int i = 1; !triangulation.IsNull() && i <= triangulation->NbNodes(); ++i) {
        const gp_Pnt p = triangulation->Node(i).Transformed(location.Transformation());
        writer.number(p.X());
        writer.number(p.Y());
        writer.number(p.Z());
    }
    writer.endArray();
    writer.key("indices");
    writer.startArray();
    for (int i = 1; !triangulation.IsNull() && i <= triangulation->NbTriangles(); ++i) {
        int n1 = 0, n2 = 0, n3 = 0;
        triangulation->Triangle(i).Get(n1, n2, n3);
        // Triangles follow the surface, not the face, so a reversed face needs its winding
        // flipped. Nodes (1, 2, 3) then come out zero-based as 0, 2, 1.
        if (reversed)
            std::swap(n2, n3);
        writer.integer(n1 - 1);
        writer.integer(n2 - 1);
        writer.integer(n3 - 1);
    }
    writer.endArray();
    writer.endObject();
}

// Samples at equal parameter steps, not equal lengths: a line gives its 2 end points, other curves
// 49 points. On a full circle the step is 360 / 48 = 7.5 degrees.
void writeEdge(JsonWriter& writer, const TopoDS_Edge& edge, int id)
{
    const BRepAdaptor_Curve curve(edge);
    const int n = curve.GetType() == GeomAbs_Line ? 1 : 48;
    const double first = curve.FirstParameter();
    const double last = curve.LastParameter();
    writer.startObject();
    writer.integerMember("id", id);
    writer.key("points");
    writer.startArray();
    for (int j = 0; j <= n; ++j)
        writePoint(writer, curve.Value(first + j * (last - first) / n));
    writer.endArray();
    // Arcs take this branch too. The circle object describes the whole circle, and only the
    // sampled points show which part the edge covers.
    if (curve.GetType() == GeomAbs_Circle) {
        const gp_Circ circle = curve.Circle();
        writer.key("circle");
        writer.startObject();
        writer.key("center");
        writePoint(writer, circle.Location());
        writer.key("axis");
        writePoint(writer, gp_Pnt(circle.Axis().Direction().XYZ()));
        writer.numberMember("radius", circle.Radius());
        writer.endObject();
    }
    writer.endObject();
}

void writePreviewGeometries(JsonWriter& writer, const GeometryMap& geometries)
{
    writer.key("geometries");
    writer.startArray();
    for (const auto& [key, record] : geometries) {
        writer.startObject();
        writer.stringMember("id", key);
        writer.stringMember("name", record.name);
        const TopTools_IndexedMapOfShape faces = faceMap(record.shape);
        writer.key("faces");
        writer.startArray();
        for (int i = 1; i <= faces.Extent(); ++i)
            writeFace(writer, record, TopoDS::Face(faces(i)), i);
        writer.endArray();
        const TopTools_IndexedMapOfShape edges = edgeMap(record.shape);
        writer.key("edges");
        writer.startArray();
        // Degenerated edges have collapsed to a point and are skipped, but numbering does not
        // close up: if edge 2 is skipped, the ids run 1, 3, 4 and still match edgeMap.
        for (int i = 1; i <= edges.Extent(); ++i)
            if (!BRep_Tool::Degenerated(TopoDS::Edge(edges(i))))
                writeEdge(writer, TopoDS::Edge(edges(i)), i);
        writer.endArray();
        writer.endObject();
    }
    writer.endArray();
}

// Runs measureBody on every record on H - 2 threads (at least one); the
// first error is raised after all have joined.
void measureRecords(const std::vector<Body*>& records)
{
    if (records.empty())
        return;
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; that, like 1 or 2, gives one
    // thread. Eight gives six, and three records then use only three.
    const std::size_t pool = hardware > 2 ? hardware - 2 : 1;
    std::atomic<std::size_t> next{0};
    std::mutex errorLock;
    std::exception_ptr error;
    const auto worker = [&] {
        // fetch_add hands each index to one worker, so no two threads measure the same record. A
        // failed record does not stop the others from being measured.
        for (std::size_t i = next.fetch_add(1); i < records.size(); i = next.fetch_add(1)) {
            try {
                measureBody(*records[i]);
            } catch (...) {
                // Several workers can fail at once. The error kept is the first to get the lock,
                // not the one with the lowest index.
                const std::lock_guard<std::mutex> lock(errorLock);
                if (!error)
                    error = std::current_exception();
            }
        }
    };
    std::exception_ptr startError;
    detail::runOnThreads(std::min(records.size(), pool), worker, startError);
    // A measuring error takes precedence over a failure to start threads.
    if (error)
        std::rethrow_exception(error);
    if (startError)
        std::rethrow_exception(startError);
}

// Gives minimum x, y, z, then maximum x, y, z. A void box has no corners to ask for and yields six
// zeros.
std::array<double, 6> boxCorners(const Bnd_Box& box)
{
    std::array<double, 6> b{};
    if (!box.IsVoid())
        box.Get(b[0], b[1], b[2], b[3], b[4], b[5]);
    return b;
}

// Writes what differs per body; the measure belongs to the shared, unplaced geometry and is
// converted here by the body's own placement.
void writeBodyEntry(JsonWriter& writer, const std::string& id, const Body& body,
                    const std::string& key, const PreviewMeasure& measure)
{
    const gp_Trsf trsf = body.shape.Location().Transformation();
    const double s = trsf.ScaleFactor();
    writer.startObject();
    writer.stringMember("id", id);
    writer.stringMember("name", body.name);
    writer.stringMember("geometry", key);
    writer.key("matrix");
    writer.startArray();
    // This matrix leaves out the scale factor, so each entry is multiplied by s. Rows are written
    // with their translation last: a shift of 5 along x gives 1, 0, 0, 5, then 0, 1, 0, 0, then 0,
    // 0, 1, 0.
    const gp_Mat rotation = trsf.HVectorialPart();
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c)
            writer.number(s * rotation(r, c));
        writer.number(trsf.TranslationPart().Coord(r));
    }
    writer.endArray();
    // The measures are those of the geometry scaled by the placement.
    writer.numberMember("volume", measure.volume * s * s * s);
    writer.numberMember("area", measure.area * s * s);
    writer.key("solid_volumes");
    writer.startArray();
    for (const double v : measure.solidVolumes)
        writer.number(v * s * s * s);
    writer.endArray();
    // The box is transformed, not the shape, so a rotated body can get a loose box: one 2 wide and
    // 2 deep, turned 45 degrees about z, becomes about 2.83 each way.
    const std::array<double, 6> b =
        boxCorners(measure.bounds.IsVoid() ? measure.bounds : measure.bounds.Transformed(trsf));
    writer.key("bounds");
    writer.startArray();
    writeVec3(writer, {b[0], b[1], b[2]});
    writeVec3(writer, {b[3], b[4], b[5]});
    writer.endArray();
    if (!body.appearance.empty())
        writer.stringMember("appearance", body.appearance);
    if (body.color) {
        writer.key("color");
        writeColor(writer, *body.color);
    }
    writer.endObject();
}

} // namespace

// The writer must be inside an open object, since "geometries" and "bodies" are added as members.
// Without sessionMode the cache is neither read nor changed.
void writePreviewModel(JsonWriter& writer, const BodyMap& bodies, bool sessionMode)
{
    reusedCount = 0;
    PreviewCache& cache = previewCache();
    TopTools_IndexedMapOfShape shapes;
    GeometryMap geometries;
    std::vector<int> numbers;
    for (const auto& [id, body] : bodies) {
        // Dropping the placement lets instances of one shape compare equal, and Add returns the
        // existing number for them. Bodies A and B sharing a shape, then C, get 1, 1, 2.
        const int k = shapes.Add(body.shape.Located(TopLoc_Location()));
        numbers.push_back(k);
        const std::string key = std::to_string(k);
        if (geometries.count(key))
            continue;
        // The first body with a number supplies the geometry's name and face colours, even on a
        // cache hit, where only shape and measure come from the cache.
        Body record = body;
        const int cached = sessionMode ? cache.shapes.FindIndex(shapes(k)) : 0;
        if (cached > 0) {
            record.shape = cache.records[static_cast<std::size_t>(cached - 1)].shape;
            record.previewMeasure =
                cache.records[static_cast<std::size_t>(cached - 1)].previewMeasure;
            ++reusedCount;
        } else {
            // The copy has its own topology but shares the underlying curves and surfaces; the
            // source's mesh is not carried over.
            record.shape = BRepBuilderAPI_Copy(shapes(k), false, false).Shape();
            // The record began as a copy of the body, so a measure it brought along must go, or
            // measuring would be skipped for the new shape.
            record.previewMeasure.reset();
        }
        geometries.emplace(key, std::move(record));
    }
    // Pointers into the map stay valid because nothing is inserted or erased after this point.
    std::vector<Body*> unmeasured;
    for (auto& [key, record] : geometries)
        if (!record.previewMeasure)
            unmeasured.push_back(&record);
    measureRecords(unmeasured);
    // Runs after measuring, so an exception there leaves the old cache in place. The new cache
    // holds just this call's shapes, dropping those no longer used.
    if (sessionMode) {
        PreviewCache next;
        // Goes by number, not by map order, to keep shapes and records aligned once there are ten
        // or more.
        for (int k = 1; k <= shapes.Extent(); ++k) {
            next.shapes.Add(shapes(k));
            next.records.push_back(geometries.at(std::to_string(k)));
        }
        cache = std::move(next);
    }
    writePreviewGeometries(writer, geometries);
    writer.key("bodies");
    writer.startArray();
    std::size_t i = 0;
    for (const auto& [id, body] : bodies) {
        // numbers was filled in the same iteration order as this loop, which is what pairs each
        // body with its geometry.
        const std::string key = std::to_string(numbers[i++]);
        writeBodyEntry(writer, id, body, key, *geometries.at(key).previewMeasure);
    }
    writer.endArray();
}

std::uint64_t reusedPreviewDefinitions()
{
    return reusedCount;
}

// Leaves the reuse counter alone; the next session call finds nothing cached and copies and
// measures every geometry.
void clearPreviewDefinitionCache()
{
    previewCache() = PreviewCache();
}

// Adds members to an object the caller has opened. Bounds come from exact geometry, without mesh
// or shape tolerance, and solid decides between volume and area for both the centroid and the last
// member.
void writeShapeMeasures(JsonWriter& writer, const TopoDS_Shape& shape, bool solid)
{
    Bnd_Box box;
    BRepBndLib::AddOptimal(shape, box, false, false);
    writer.key("localBounds");
    writeBounds(writer, boxCorners(box));
    GProp_GProps props;
    if (solid)
        BRepGProp::VolumeProperties(shape, props, false, false, false);
    else
        BRepGProp::SurfaceProperties(shape, props, false, false);
    const gp_Pnt centroid = props.CentreOfMass();
    writer.key("centroidMm");
    writePoint(writer, centroid);
    writer.numberMember(solid ? "volumeMm3" : "areaMm2", props.Mass());
}

// Each body becomes a definition under its own id and a child of "@regions". The child matrix is
// the identity because the shapes are measured with their placement already applied.
void writeRegionAssembly(const std::filesystem::path& path, const BodyMap& bodies)
{
    constexpr const char* kCannotWrite = "cannot write geometry region bridge";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    JsonWriter writer("region assembly");
    writer.startObject();
    writer.stringMember("rootDefinitionId", "@regions");
    writer.key("definitions");
    writer.startObject();
    writer.key("@regions");
    writer.startObject();
    writer.key("children");
    writer.startArray();
    for (const auto& [id, body] : bodies) {
        writer.startObject();
        writer.stringMember("occurrenceId", id);
        writer.stringMember("definitionId", id);
        writer.key("localMatrix3x4");
        writeMatrix3x4(writer, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    for (const auto& [id, body] : bodies) {
        const TopTools_IndexedMapOfShape faces = faceMap(body.shape);
        const bool solid = TopExp_Explorer(body.shape, TopAbs_SOLID).More();
        writer.key(id);
        writer.startObject();
        writer.key("bodies");
        writer.startArray();
        writer.startObject();
        writer.integerMember("bodyId", 1);
        writer.stringMember("kind", solid ? "solid" : "shell");
        writeShapeMeasures(writer, body.shape, solid);
        writer.key("faceIds");
        writer.startArray();
        for (int i = 1; i <= faces.Extent(); ++i)
            writer.integer(i);
        writer.endArray();
        writer.endObject();
        writer.endArray();
        writer.key("faces");
        writer.startArray();
        // Uses the same face map as the faceIds list above, so a number means the same face in
        // both.
        for (int i = 1; i <= faces.Extent(); ++i) {
            writer.startObject();
            writer.integerMember("faceId", i);
            writeShapeMeasures(writer, faces(i), false);
            writer.endObject();
        }
        writer.endArray();
        writer.endObject();
    }
    writer.endObject();
    writer.endObject();
    out << writer.text();
    // Closing flushes the buffer before the state is tested, so a failed open, write or flush all
    // end in the same error.
    out.close();
    if (!out)
        throw std::runtime_error(kCannotWrite);
}

} // namespace formwright
