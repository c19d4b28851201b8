// Buffer file layout: positions (3V float32), normals (3V float32), indices
// (3T uint32), colours (3V uint8), each 4-byte section at a multiple of 4,
// which this order gives without padding: 27V + 12T bytes in all.
#include "MeshBuffers.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IMeshTools_Parameters.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include "JsonWriter.h"
#include "detail/node_normal.h"

namespace formwright {

namespace {

// Vertex indices are stored as uint32. With at most this many vertices the highest index is one
// lower, so it always fits.
constexpr std::uint64_t kMaxVertices = std::numeric_limits<std::uint32_t>::max();

// Drops the triangulations of a shape's faces when the item ends, on every
// path, so that meshes do not outlive their item.
class TriangulationScope {
public:
    // The copied TopoDS_Shape shares its underlying faces with the original, so cleaning the copy
    // also clears the meshes seen through the bodies.
    explicit TriangulationScope(const TopoDS_Shape& shape) : shape_(shape) {}
    // A copy would clear the triangulations at its own end, while the first scope may still be in
    // use.
    TriangulationScope(const TriangulationScope&) = delete;
    TriangulationScope& operator=(const TriangulationScope&) = delete;
    ~TriangulationScope() { BRepTools::Clean(shape_, true); }

private:
    TopoDS_Shape shape_;
};

// The vertex arrays run in parallel: vertex v owns entries 3v to 3v + 2 of positions, normals and
// colors. Each three entries of indices form a triangle.
struct Buffers {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> colors;
    // Minimum x, y, z, then maximum x, y, z. The range starts inverted, so the first point sets
    // both ends: x = 2 gives min(inf, 2) = 2 and max(-inf, 2) = 2.
    std::array<double, 6> bounds{
        std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(),  -std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    std::uint64_t vertexCount() const { return positions.size() / 3; }
    std::uint64_t triangleCount() const { return indices.size() / 3; }
};

// The compound shares its faces with the bodies, so the mesher's triangulations can afterwards be
// read through each body.shape. The returned compound is also the handle for clearing them again.
TopoDS_Compound meshBodies(const Definition& definition, const WorkerState& state)
{
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (const BodyInfo& body : definition.bodies)
        builder.Add(compound, body.shape);
    // Earlier triangulations are dropped first, since the mesher may keep one that it finds good
    // enough, and the result would then not depend on these parameters alone.
    BRepTools::Clean(compound, true);
    IMeshTools_Parameters parameters;
    parameters.Deflection = state.linearDeflection;
    parameters.Angle = state.angularDeflectionRad;
    // With this set, Deflection is a proportion of edge size and not a length in model units.
    parameters.Relative = true;
    parameters.InParallel = false;
    BRepMesh_IncrementalMesh mesher(compound, parameters);
    return compound;
}

// Room for every face visit's nodes and triangles, reserved once.
void reserveBuffers(const Definition& definition, Buffers& buffers)
{
    std::size_t nodes = 0, triangles = 0;
    for (const BodyInfo& body : definition.bodies) {
        for (TopExp_Explorer e(body.shape, TopAbs_FACE); e.More(); e.Next()) {
            TopLoc_Location location;
            const Handle(Poly_Triangulation) t =
                BRep_Tool::Triangulation(TopoDS::Face(e.Current()), location);
            // The same test as in appendFace, so the reserved sizes match what is appended later.
            if (t.IsNull() || t->NbTriangles() == 0)
                continue;
            nodes += static_cast<std::size_t>(t->NbNodes());
            triangles += static_cast<std::size_t>(t->NbTriangles());
        }
    }
    buffers.positions.reserve(3 * nodes);
    buffers.normals.reserve(3 * nodes);
    buffers.colors.reserve(3 * nodes);
    buffers.indices.reserve(3 * triangles);
}

// Position, normal and colour are appended together to keep the arrays parallel.
void appendNode(Buffers& buffers, const gp_Pnt& p, const gp_Dir& n, const Rgb8& rgb)
{
    const double xyz[3] = {p.X(), p.Y(), p.Z()};
    for (int k = 0; k < 3; ++k) {
        const float f = static_cast<float>(xyz[k]);
        // Tested after narrowing, because a finite double such as 1e39 is too large for Float32.
        // The bounds below use the double values before rounding.
        if (!std::isfinite(f))
            throw std::runtime_error("definition contains a non-finite Float32 position");
        buffers.positions.push_back(f);
        buffers.bounds[static_cast<std::size_t>(k)] =
            std::min(buffers.bounds[static_cast<std::size_t>(k)], xyz[k]);
        buffers.bounds[static_cast<std::size_t>(k) + 3] =
            std::max(buffers.bounds[static_cast<std::size_t>(k) + 3], xyz[k]);
    }
    buffers.normals.insert(
        buffers.normals.end(),
        {static_cast<float>(n.X()), static_cast<float>(n.Y()), static_cast<float>(n.Z())});
    buffers.colors.insert(buffers.colors.end(), rgb.begin(), rgb.end());
}

// Appends one face visit; returns the triangles it added.
std::uint64_t appendFace(Buffers& buffers, const TopoDS_Face& face, const Rgb8& rgb)
{
    // The triangulation is stored in the face's local coordinates, and this location carries it
    // into those of the body.
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    if (triangulation.IsNull() || triangulation->NbTriangles() == 0)
        return 0;
    // Must come before nodeNormals reads the triangulation, and is skipped when normals are
    // already stored.
    if (!triangulation->HasNormals())
        StdPrs_ToolTriangulatedShape::ComputeNormals(face, triangulation);

    // Taken before any node is appended: it is the index that this face's first node will get.
    // Faces do not share vertices, even along a common edge.
    const std::uint64_t base = buffers.vertexCount();
    if (base + static_cast<std::uint64_t>(triangulation->NbNodes()) > kMaxVertices)
        throw std::runtime_error("definition mesh exceeds Uint32 vertex index range");
    // A reversed face has its outward side opposite to that of its surface. The normals are
    // flipped and the triangle winding is swapped, and both must change together or lighting and
    // front side would disagree.
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    const gp_Trsf& trsf = location.Transformation();
    const std::vector<gp_Dir> normals = detail::nodeNormals(*triangulation);
    for (int j = 1; j <= triangulation->NbNodes(); ++j) {
        gp_Dir n = normals[static_cast<std::size_t>(j - 1)].Transformed(trsf);
        if (reversed)
            n.Reverse();
        appendNode(buffers, triangulation->Node(j).Transformed(trsf), n, rgb);
    }
    for (int i = 1; i <= triangulation->NbTriangles(); ++i) {
        int a = 0, b = 0, c = 0;
        triangulation->Triangle(i).Get(a, b, c);
        if (reversed)
            std::swap(b, c);
        // Node numbers start at 1 within the face. With base 100, triangle (1, 2, 3) becomes 100,
        // 101, 102, or 100, 102, 101 when reversed.
        for (int node : {a, b, c})
            buffers.indices.push_back(static_cast<std::uint32_t>(base + node - 1));
    }
    return static_cast<std::uint64_t>(triangulation->NbTriangles());
}

// Visits faces body by body, so the triangles of a body lie in one unbroken run, split into
// consecutive runs for its faces.
void gather(const Definition& definition, Buffers& buffers, DefinitionMesh& mesh)
{
    // Map index k is used as position k - 1 in definition.faces. That holds while faceShapes has
    // the same order as faces and no duplicates, since a repeated face would not get a new index.
    // The map ignores orientation, so a face is found in either direction.
    TopTools_IndexedMapOfShape membership;
    for (const TopoDS_Face& face : definition.faceShapes)
        membership.Add(face);
    for (const BodyInfo& body : definition.bodies) {
        const std::uint64_t bodyFirst = buffers.triangleCount();
        for (TopExp_Explorer e(body.shape, TopAbs_FACE); e.More(); e.Next()) {
            const TopoDS_Face& face = TopoDS::Face(e.Current());
            const int k = membership.FindIndex(face);
            if (k == 0)
                throw std::runtime_error("CAD body face is missing from definition membership");
            const FaceInfo& record = definition.faces[static_cast<std::size_t>(k - 1)];
            // Ranges count triangles, not index entries. With first 12 and 4 added, the face
            // covers triangles 12 to 15, which are entries 36 to 47 of indices. A face without
            // triangles still gets a range, with count 0.
            const std::uint64_t first = buffers.triangleCount();
            const std::uint64_t added = appendFace(buffers, face, record.colorRgb);
            mesh.faceRanges.push_back({static_cast<std::uint32_t>(body.bodyId),
                                       static_cast<std::uint32_t>(record.faceId), first, added});
        }
        mesh.bodyRanges.push_back({static_cast<std::uint32_t>(body.bodyId), bodyFirst,
                                   buffers.triangleCount() - bodyFirst});
    }
}

void writeBuffers(const Buffers& buffers, const std::filesystem::path& meshPath,
                  DefinitionMesh& mesh)
{
    std::ofstream out(meshPath, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create mesh binary");
    auto descriptor = [](std::pair<std::uint64_t, std::uint64_t> block) {
        return ArrayDescriptor{block.first, block.second};
    };
    mesh.positions = descriptor(writeAlignedBlock(out, buffers.positions, 4));
    mesh.normals = descriptor(writeAlignedBlock(out, buffers.normals, 4));
    mesh.indices = descriptor(writeAlignedBlock(out, buffers.indices, 4));
    // Colours are single bytes and need no alignment, so they start right where the indices end.
    // The position must be read before the write moves it.
    mesh.colors = {static_cast<std::uint64_t>(out.tellp()), buffers.colors.size()};
    out.write(reinterpret_cast<const char*>(buffers.colors.data()),
              static_cast<std::streamsize>(buffers.colors.size()));
    // Closing flushes the stream, so a late write error shows in the test below, and file_size
    // then sees the complete file.
    out.close();
    if (!out)
        throw std::runtime_error("failed while writing mesh binary");
    mesh.byteLength = std::filesystem::file_size(meshPath);
}

} // namespace

DefinitionMesh tessellateDefinition(Definition& definition, const WorkerState& state,
                                    const std::filesystem::path& meshPath, const std::string& uri)
{
    const TopoDS_Compound compound = meshBodies(definition, state);
    // Must live until gather has read the triangulations. It clears them on return and when a
    // later step throws.
    const TriangulationScope scope(compound);
    Buffers buffers;
    reserveBuffers(definition, buffers);
    DefinitionMesh mesh;
    gather(definition, buffers, mesh);
    // A definition without triangles yields an empty result, its ranges are discarded and no mesh
    // file is created.
    if (buffers.indices.empty())
        return {};
    writeBuffers(buffers, meshPath, mesh);
    mesh.uri = uri;
    mesh.vertexCount = buffers.vertexCount();
    mesh.triangleCount = buffers.triangleCount();
    mesh.localBounds = buffers.bounds;
    return mesh;
}

} // namespace formwright
