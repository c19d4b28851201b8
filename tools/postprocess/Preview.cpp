// Domain surfaces: of a volume grid, each domain's closed surface (a face
// between two domains once for each); of a surface or line grid, its own cells.
// Referenced lines (boundary lines in 2-D, marked edges in 3-D) follow as
// line cells. Every cell carries "facet_refs" and "edge_refs" (0 where
// nothing is referenced) and the cell data of the cell it came from.
#include "Preview.h"

#include "PrbmshFormat.h"
#include "VtkMessages.h"
#include "WorkFolder.h"

#include <nlohmann/json.hpp>
#include <vtkAppendFilter.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellDataToPointData.h>
#include <vtkCellType.h>
#include <vtkCutter.h>
#include <vtkDataSetReader.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTableBasedClipDataSet.h>
#include <vtkThreshold.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace pyvista_tool {

namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// Both names are read as input cell arrays and written as output ones, so a .vtu that carries
// references on its own cells keeps them through the preview.
constexpr const char* kFacetRefs = "facet_refs";
constexpr const char* kEdgeRefs = "edge_refs";
constexpr const char* kMeshDomainArray = "domainID";
constexpr const char* kPreviewFolder = "preview";
// The 4 is widened before the shift because 4 << 30 (4294967296) does not fit a 32-bit int.
constexpr std::uintmax_t kMaxSourceBytes = std::uintmax_t{4} << 30;
// parsePreviewArgs accepts these words and vectorSamples acts on them. vectorSamples handles
// whatever is neither "point" nor "cell" as "smooth", so a mode added here needs its own branch
// there.
constexpr const char* kModes[] = {"point", "cell", "smooth"};

// Corner ids, sorted, -1 first where a face has three: a face whatever the
// cell's orientation and starting corner.
using FaceKey = std::array<vtkIdType, 4>;
using EdgeKey = std::array<vtkIdType, 2>;

// Builds the key by filling from the back and sorting: corners 7, 2, 5 give {-1, 2, 5, 7}, and 9,
// 7, 2, 5 give {2, 5, 7, 9}. The -1 cannot be a point id, so a triangle never equals a quad. n
// must not exceed 4, or the copy would start before the array.
FaceKey faceKey(const vtkIdType* p, int n)
{
    FaceKey k{-1, -1, -1, -1};
    std::copy(p, p + n, k.begin() + (4 - n));
    std::sort(k.begin(), k.end());
    return k;
}

// The smaller id goes first, so the edge 8-3 of one cell and 3-8 of its neighbour both become {3,
// 8} and meet in one map entry.
EdgeKey edgeKey(vtkIdType a, vtkIdType b)
{
    return {std::min(a, b), std::max(a, b)};
}

// Value of Mesh::EdgeRefs. Owner tells domainSurfaces which input cell to copy cell data from;
// with -1 the output line gets null data instead.
struct EdgeRef {
    std::int64_t Ref = 0;
    vtkIdType Owner = -1; // the input line cell, -1 for a solver mesh edge
};

// A grid with what it says about references beyond its cells' own arrays.
struct Mesh {
    vtkSmartPointer<vtkUnstructuredGrid> Grid;
    // Holds positive references only, so a face that is absent here counts as 0. It is filled by
    // readSolverMesh or gatherLowerRefs and must be complete before volumeFaces looks faces up.
    std::map<FaceKey, std::int64_t> FaceRefs;
    std::map<EdgeKey, EdgeRef> EdgeRefs; // 3-D: edge references; 2-D: boundary line references
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- reading ----

std::string readWhole(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        throw ToolError(path + ": " + ec.message());
    if (size > kMaxSourceBytes)
        throw ToolError(path + ": larger than 4 GiB");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that became shorter since its size was taken fails here, so a partly filled buffer is
    // never handed to the parser. An empty file passes and gives an empty string.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw ToolError(path + ": read failed");
    return text;
}

// Upper-cases the text's characters but not those of word, so word must be given in capitals. It
// matches anywhere in the text, also inside a longer word.
bool containsWord(const std::string& text, const char* word)
{
    const std::size_t n = std::strlen(word);
    return std::search(text.begin(), text.end(), word, word + n, [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

// Point i of the grid is node i of the mesh, which lets solverGrid use the cells' node numbers as
// point ids without a lookup. Coordinates are stored as double because vtkPoints defaults to
// float.
vtkSmartPointer<vtkPoints> solverPoints(const std::vector<kor::msh2prbmsh::node>& nodes)
{
    vtkNew<vtkPoints> points;
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(static_cast<vtkIdType>(nodes.size()));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        points->SetPoint(static_cast<vtkIdType>(i), nodes[i].X, nodes[i].Y, nodes[i].Z);
    return points;
}

// Serves both tetrahedra and triangles: the corner count comes from the cell's own Nodes and only
// the VTK type is passed in. Cell i of the grid is cell i of the mesh, and so is its domain value.
template <class Cell>
vtkSmartPointer<vtkUnstructuredGrid> solverGrid(const kor::msh2prbmsh::PrbmshMesh<Cell>& mesh,
                                                int type)
{
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(solverPoints(mesh.Nodes));
    grid->Allocate(static_cast<vtkIdType>(mesh.Cells.size()));
    vtkNew<vtkIntArray> domains;
    domains->SetName(kMeshDomainArray);
    domains->SetNumberOfTuples(static_cast<vtkIdType>(mesh.Cells.size()));
    for (std::size_t i = 0; i < mesh.Cells.size(); ++i) {
        const Cell& c = mesh.Cells[i];
        // Four places are enough for the larger of the two cell kinds; a triangle leaves the last
        // one unused and InsertNextCell is told to read three.
        std::array<vtkIdType, 4> ids{};
        std::copy(c.Nodes.begin(), c.Nodes.end(), ids.begin());
        grid->InsertNextCell(type, static_cast<vtkIdType>(c.Nodes.size()), ids.data());
        domains->SetValue(static_cast<vtkIdType>(i), static_cast<int>(c.Domain));
    }
    grid->GetCellData()->AddArray(domains);
    return grid;
}

// Drops references of 0 and below, so the presence of a key in EdgeRefs means a referenced edge.
// When several cells name the same edge, the last positive reference wins, and a later 0 does not
// erase it.
void keepEdgeRef(Mesh& mesh, EdgeKey key, std::int64_t ref, vtkIdType owner)
{
    if (ref > 0)
        mesh.EdgeRefs[key] = EdgeRef{ref, owner};
}

// Chooses the parser by the element word found in the text, builds the grid, then collects the
// face and edge references that the cells carry. The references go into the maps keyed by corner
// ids, since the grid itself has no cells for these faces and edges.
Mesh readSolverMesh(const std::string& path)
{
    namespace pm = kor::msh2prbmsh;
    const std::string text = readWhole(path);
    // Without TETLIN the text goes to the 2-D parser, which then reports a file that is neither
    // kind.
    const bool tet = containsWord(text, "TETLIN");
    if (tet && containsWord(text, "TRI3LIN"))
        throw ToolError(path + ": mixed TRI3LIN and TETLIN meshes are not supported");
    Mesh mesh;
    if (tet) {
        const auto parsed = pm::parsePrbmsh(text);
        if (parsed.err)
            throw ToolError(path + ": " + parsed.err.text());
        mesh.Grid = solverGrid(parsed.value, VTK_TETRA);
        // Faces 123, 124, 134, 234 and edges 12, 13, 23, 14, 24, 34.
        static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        // The position in this table is the index into EdgeRefs, so the order of the pairs is part
        // of the format. For example EdgeRefs[3] belongs to corners 0 and 3, that is edge 14.
        static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
        for (const pm::tetElem& c : parsed.value.Cells) {
            for (int f = 0; f < 4; ++f)
                if (c.FacetRefs[f] > 0) {
                    const vtkIdType p[3] = {c.Nodes[kFaces[f][0]], c.Nodes[kFaces[f][1]],
                                            c.Nodes[kFaces[f][2]]};
                    // A face shared by two tetrahedra reaches the same key from both sides, so a
                    // reference given on either side is enough. If both give one, the later cell's
                    // stays.
                    mesh.FaceRefs[faceKey(p, 3)] = c.FacetRefs[f];
                }
            for (int e = 0; e < 6; ++e)
                keepEdgeRef(mesh, edgeKey(c.Nodes[kEdges[e][0]], c.Nodes[kEdges[e][1]]),
                            c.EdgeRefs[e], -1);
        }
    } else {
        const auto parsed = pm::parsePrbmsh2D(text);
        if (parsed.err)
            throw ToolError(path + ": " + parsed.err.text());
        mesh.Grid = solverGrid(parsed.value, VTK_TRIANGLE);
        // The triangle's edges in the order of its EdgeRefs: 12, 13, 23. EdgeRefs[1] is therefore
        // edge 13, not the next edge when walking round the triangle.
        static constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const pm::triElem& c : parsed.value.Cells)
            for (int e = 0; e < 3; ++e)
                keepEdgeRef(mesh, edgeKey(c.Nodes[kEdges[e][0]], c.Nodes[kEdges[e][1]]),
                            c.EdgeRefs[e], -1);
    }
    if (mesh.Grid->GetNumberOfCells() == 0)
        throw ToolError(path + ": no cells");
    return mesh;
}

// Returns the data itself when it is already an unstructured grid and otherwise converts it. The
// smart pointer holds its own reference, so the result outlives the reader or filter that made it.
vtkSmartPointer<vtkUnstructuredGrid> asGrid(vtkDataSet* data, const std::string& path)
{
    if (!data)
        throw ToolError(path + ": no dataset");
    if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data))
        return grid;
    VtkMessages messages;
    // The append filter is used with a single input, just to turn poly data or a structured grid
    // into an unstructured one with its point and cell data.
    vtkNew<vtkAppendFilter> append;
    append->AddInputData(data);
    append->Update();
    messages.check(path);
    return append->GetOutput();
}

// extension must be lower case with its dot. Whatever is neither ".vtk" nor ".vtu" is read as XML
// poly data, so the caller has to admit only known extensions, as parsePreviewArgs does.
vtkSmartPointer<vtkUnstructuredGrid> readVtkFile(const std::string& path,
                                                 const std::string& extension)
{
    VtkMessages messages;
    vtkSmartPointer<vtkUnstructuredGrid> grid;
    if (extension == ".vtk") {
        vtkNew<vtkDataSetReader> reader;
        reader->SetFileName(path.c_str());
        // By default the legacy reader loads one array of each attribute kind. These switches make
        // it load the others too, so that reference, domain and vector arrays beyond the first are
        // found later.
        reader->ReadAllScalarsOn();
        reader->ReadAllVectorsOn();
        reader->ReadAllNormalsOn();
        reader->ReadAllTensorsOn();
        reader->ReadAllFieldsOn();
        reader->Update();
        messages.check(path);
        grid = asGrid(reader->GetOutput(), path);
    } else if (extension == ".vtu") {
        vtkNew<vtkXMLUnstructuredGridReader> reader;
        reader->SetFileName(path.c_str());
        reader->Update();
        messages.check(path);
        grid = asGrid(reader->GetOutput(), path);
    } else {
        vtkNew<vtkXMLPolyDataReader> reader;
        reader->SetFileName(path.c_str());
        reader->Update();
        messages.check(path);
        grid = asGrid(reader->GetOutput(), path);
    }
    if (!grid || grid->GetNumberOfPoints() == 0 || grid->GetNumberOfCells() == 0)
        throw ToolError(path + ": no cells");
    return grid;
}

// Maps a VTK cell type to its topological dimension and refuses types that the later steps have no
// corner handling for. A type added under 3 also needs a case in facesOf, whose default is the
// pyramid.
int cellDimension(int type)
{
    switch (type) {
    case VTK_VERTEX:
    case VTK_POLY_VERTEX:
        return 0;
    case VTK_LINE:
    case VTK_POLY_LINE:
    case VTK_QUADRATIC_EDGE:
        return 1;
    case VTK_TRIANGLE:
    case VTK_QUAD:
    case VTK_PIXEL:
    case VTK_POLYGON:
    case VTK_TRIANGLE_STRIP:
    case VTK_QUADRATIC_TRIANGLE:
    case VTK_QUADRATIC_QUAD:
        return 2;
    case VTK_TETRA:
    case VTK_VOXEL:
    case VTK_HEXAHEDRON:
    case VTK_WEDGE:
    case VTK_PYRAMID:
    case VTK_QUADRATIC_TETRA:
    case VTK_QUADRATIC_HEXAHEDRON:
        return 3;
    default:
        throw ToolError("cell type " + std::to_string(type) + " is not supported");
    }
}

// Since it visits each cell, it also rejects a grid with an unsupported type before any surface is
// built. A grid of tetrahedra with marked triangles and lines gives 3; the lower cells are then
// treated as reference carriers.
int topDimension(vtkUnstructuredGrid& grid)
{
    int top = 0;
    for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c)
        top = std::max(top, cellDimension(grid.GetCellType(c)));
    return top;
}

// Returns null both for a missing array and for one with several components, so a vector that
// happens to be called "domain" is not mistaken for domain numbers.
vtkDataArray* singleComponent(vtkFieldData* data, const char* name)
{
    vtkDataArray* a = data->GetArray(name);
    return a && a->GetNumberOfComponents() == 1 ? a : nullptr;
}

// A missing array reads as 0, which means no reference or, for domains, one common domain. Values
// are rounded because files may store them as floating point: 2.9999999 becomes 3, where a plain
// cast would give 2.
std::int64_t refAt(vtkDataArray* refs, vtkIdType cell)
{
    return refs ? static_cast<std::int64_t>(std::llround(refs->GetComponent(cell, 0))) : 0;
}

// The references that cells below the top dimension carry: faces of a
// volume grid, lines of a surface grid (its boundary references) or of a
// volume grid (its edge references).
void gatherLowerRefs(Mesh& mesh, int top)
{
    vtkUnstructuredGrid& grid = *mesh.Grid;
    vtkDataArray* facet = singleComponent(grid.GetCellData(), kFacetRefs);
    vtkDataArray* edge = singleComponent(grid.GetCellData(), kEdgeRefs);
    // Lines in a surface grid are its boundary and carry "facet_refs"; lines in a volume grid are
    // edges and carry "edge_refs".
    vtkDataArray* lineRefs = top == 3 ? edge : facet;
    for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
        const int type = grid.GetCellType(c);
        vtkIdType n = 0;
        const vtkIdType* p = nullptr;
        grid.GetCellPoints(c, n, p);
        // A triangle or quad counts as a boundary face only below a volume; with top 2 the same
        // cell is part of the surface and ownCells takes it. Faces with reference 0 are left out,
        // as in FaceRefs generally.
        if (top == 3 && facet && (type == VTK_TRIANGLE || type == VTK_QUAD) && refAt(facet, c) > 0)
            mesh.FaceRefs[faceKey(p, static_cast<int>(n))] = refAt(facet, c);
        else if (top >= 2 && lineRefs && type == VTK_LINE)
            keepEdgeRef(mesh, edgeKey(p[0], p[1]), refAt(lineRefs, c), c);
    }
}

// ---- domain surfaces ----

// The linear faces of a volume cell, by corner position; 0 ends a list of
// three corners.
struct FaceTable {
    // Number of rows of Corners in use; the rows after it are zero-filled and must not be read.
    int Count;
    int Corners[6][4];
};

// Gives the corner positions of each face, walked round its rim. Quadratic cells share the linear
// tables because VTK lists their corners before the mid-edge points. Positions are local: a row
// {0, 1, 3, -1} on a tetrahedron with points 10, 11, 12, 13 is the triangle 10, 11, 13.
const FaceTable& facesOf(int type)
{
    static const FaceTable tet{4, {{0, 1, 3, -1}, {1, 2, 3, -1}, {2, 0, 3, -1}, {0, 2, 1, -1}}};
    static const FaceTable hex{
        6, {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}}};
    // A voxel numbers its corners by axis and not round the face, so it cannot use the
    // hexahedron's table: its bottom is 0, 2, 3, 1 where the hexahedron's is 0, 3, 2, 1.
    static const FaceTable voxel{
        6, {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
    static const FaceTable wedge{
        5, {{0, 1, 2, -1}, {3, 5, 4, -1}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}}};
    static const FaceTable pyramid{
        5, {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}}};
    switch (type) {
    case VTK_TETRA:
    case VTK_QUADRATIC_TETRA:
        return tet;
    case VTK_HEXAHEDRON:
    case VTK_QUADRATIC_HEXAHEDRON:
        return hex;
    case VTK_VOXEL:
        return voxel;
    case VTK_WEDGE:
        return wedge;
    // Callers pass only types for which cellDimension gives 3, and the pyramid is the one such
    // type not listed above.
    default:
        return pyramid;
    }
}

// Output cells in a flat connectivity with the input cell each came from.
struct CellList {
    // Always one entry longer than the cell count, starting with 0: after a triangle and a line it
    // is {0, 3, 5}. cellArray passes it to VTK in this form, and an empty list is still valid.
    std::vector<vtkIdType> Offsets{0};
    std::vector<vtkIdType> Connectivity;
    std::vector<vtkIdType> Owner;
    std::vector<std::int64_t> Facet, Edge;

    // Appends one cell to the parallel arrays, which must stay the same length. The points are
    // input point ids until domainSurfaces renumbers them. An owner of -1 marks a cell without a
    // source cell.
    void add(const vtkIdType* p, int n, vtkIdType owner, std::int64_t facet, std::int64_t edge)
    {
        Connectivity.insert(Connectivity.end(), p, p + n);
        Offsets.push_back(static_cast<vtkIdType>(Connectivity.size()));
        Owner.push_back(owner);
        Facet.push_back(facet);
        Edge.push_back(edge);
    }
    std::size_t size() const { return Owner.size(); }
};

// One face of one volume cell; sorted, the cells of one domain that share
// a face lie next to each other.
struct FaceRecord {
    FaceKey Key;
    std::int64_t Domain;
    vtkIdType Cell;
    // Row of the cell's FaceTable. It leads back to the corners in their walking order, which the
    // sorted Key has lost.
    int Face;
    bool operator<(const FaceRecord& o) const
    {
        // Key and Domain must come first, because volumeFaces looks for runs equal in both. Cell
        // is added so that the order does not depend on how the sort places equal faces.
        return std::tie(Key, Domain, Cell) < std::tie(o.Key, o.Domain, o.Cell);
    }
};

// The first name that exists with one component wins, so "mask" takes precedence over "domainID"
// and "domain". Null means that the grid is handled as one domain.
vtkDataArray* domainArray(vtkUnstructuredGrid& grid)
{
    for (const char* name : {"mask", kMeshDomainArray, "domain"})
        if (vtkDataArray* a = singleComponent(grid.GetCellData(), name))
            return a;
    return nullptr;
}

// A face lies on a domain's surface when exactly one cell of that domain
// has it: a face between two domains is kept once for each, turned outward
// from it and with its cell's data, so that every domain's surface is
// closed; a face between two cells of one domain is dropped.
void volumeFaces(Mesh& mesh, CellList& polys, bool splitDomains)
{
    vtkUnstructuredGrid& grid = *mesh.Grid;
    // With splitDomains false the array is null and refAt gives 0 for each cell. Faces between
    // domains then pair up and vanish like inner ones.
    vtkDataArray* domains = splitDomains ? domainArray(grid) : nullptr;
    std::vector<FaceRecord> records;
    // Four faces per cell is exact for tetrahedra; other cell types have more and let the vector
    // grow.
    records.reserve(static_cast<std::size_t>(grid.GetNumberOfCells()) * 4);
    for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
        const int type = grid.GetCellType(c);
        if (cellDimension(type) != 3)
            continue;
        vtkIdType n = 0;
        const vtkIdType* p = nullptr;
        grid.GetCellPoints(c, n, p);
        const std::int64_t domain = refAt(domains, c);
        const FaceTable& table = facesOf(type);
        for (int f = 0; f < table.Count; ++f) {
            const int* k = table.Corners[f];
            const int corners = k[3] < 0 ? 3 : 4;
            const vtkIdType ids[4] = {p[k[0]], p[k[1]], p[k[2]], corners == 4 ? p[k[3]] : -1};
            records.push_back({faceKey(ids, corners), domain, c, f});
        }
    }
    // Sorting brings equal faces together, so one linear pass finds the pairs without a hash map,
    // and the output order depends only on the grid.
    std::sort(records.begin(), records.end());
    for (std::size_t i = 0; i < records.size();) {
        const FaceRecord& r = records[i];
        std::size_t j = i + 1;
        while (j < records.size() && records[j].Key == r.Key && records[j].Domain == r.Domain)
            ++j;
        // Two tetrahedra sharing face {2, 5, 7} in domain 1 form a run of 2 and add nothing. If
        // they are in domains 1 and 2, they form two runs of 1 and the face is added twice, once
        // with each cell as owner.
        if (j - i == 1) {
            vtkIdType n = 0;
            const vtkIdType* p = nullptr;
            grid.GetCellPoints(r.Cell, n, p);
            const int* k = facesOf(grid.GetCellType(r.Cell)).Corners[r.Face];
            const int corners = k[3] < 0 ? 3 : 4;
            vtkIdType ids[4];
            // The corners are taken from the cell again because r.Key is sorted; using the key
            // would lose the face's orientation and could fold a quad over itself.
            for (int m = 0; m < corners; ++m)
                ids[m] = p[k[m]];
            const auto ref = mesh.FaceRefs.find(r.Key);
            polys.add(ids, corners, r.Cell, ref == mesh.FaceRefs.end() ? 0 : ref->second, 0);
        }
        // Jumps past the whole run, so a face found twice or more is judged once.
        i = j;
    }
}

// The cells of a surface, line or point grid as they stand (corners only).
void ownCells(Mesh& mesh, int top, CellList& polys, CellList& lines, CellList& verts)
{
    vtkUnstructuredGrid& grid = *mesh.Grid;
    vtkDataArray* facet = singleComponent(grid.GetCellData(), kFacetRefs);
    vtkDataArray* edge = singleComponent(grid.GetCellData(), kEdgeRefs);
    for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
        const int type = grid.GetCellType(c);
        if (cellDimension(type) != top)
            continue;
        vtkIdType n = 0;
        const vtkIdType* p = nullptr;
        grid.GetCellPoints(c, n, p);
        const std::int64_t f = refAt(facet, c), e = refAt(edge, c);
        if (type == VTK_PIXEL) {
            // A pixel lists its points row by row, so the last two are swapped to walk round the
            // outline as a polygon must.
            const vtkIdType quad[4] = {p[0], p[1], p[3], p[2]};
            polys.add(quad, 4, c, f, e);
        } else if (type == VTK_QUADRATIC_TRIANGLE || type == VTK_QUADRATIC_QUAD) {
            // Corners come first in the point list, so the first 3 or 4 points form the outline
            // and the mid-edge points are left out.
            polys.add(p, type == VTK_QUADRATIC_TRIANGLE ? 3 : 4, c, f, e);
        } else if (type == VTK_TRIANGLE_STRIP) {
            for (vtkIdType k = 0; k + 2 < n; ++k) {
                // Every second triangle of a strip runs the other way, so its last two points are
                // swapped. The strip 0, 1, 2, 3 gives (0, 1, 2) and (1, 3, 2), both with the same
                // orientation, and each keeps the strip's references and owner.
                const vtkIdType tri[3] = {p[k], p[k % 2 ? k + 2 : k + 1], p[k % 2 ? k + 1 : k + 2]};
                polys.add(tri, 3, c, f, e);
            }
        } else if (top == 2) {
            polys.add(p, static_cast<int>(n), c, f, e);
        } else if (top == 0) {
            verts.add(p, static_cast<int>(n), c, f, e);
        } else if (type == VTK_QUADRATIC_EDGE) {
            // Only the two end points are kept; the third point of a quadratic edge lies in its
            // middle.
            lines.add(p, 2, c, f, e);
        } else {
            lines.add(p, static_cast<int>(n), c, f, e);
        }
    }
}

struct Surface {
    vtkSmartPointer<vtkPolyData> Poly;
    // Facet and Edge have one entry per cell of Poly, vertices and lines included, so an index
    // into them is the cell id.
    std::vector<std::int64_t> Facet, Edge; // per output cell, in cell id order
    std::size_t Verts = 0, Lines = 0, Polys = 0;
};

vtkSmartPointer<vtkCellArray> cellArray(const CellList& list)
{
    vtkNew<vtkIdTypeArray> offsets, connectivity;
    offsets->SetNumberOfTuples(static_cast<vtkIdType>(list.Offsets.size()));
    std::copy(list.Offsets.begin(), list.Offsets.end(), offsets->GetPointer(0));
    connectivity->SetNumberOfTuples(static_cast<vtkIdType>(list.Connectivity.size()));
    std::copy(list.Connectivity.begin(), list.Connectivity.end(), connectivity->GetPointer(0));
    vtkNew<vtkCellArray> cells;
    // The cell array keeps references to the two arrays, so they stay alive after the local
    // pointers go.
    cells->SetData(offsets, connectivity);
    return cells;
}

vtkSmartPointer<vtkIntArray> refArray(const char* name, const std::vector<std::int64_t>& values)
{
    vtkNew<vtkIntArray> a;
    a->SetName(name);
    a->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        a->SetValue(static_cast<vtkIdType>(i), static_cast<int>(values[i]));
    return a;
}

// splitDomains false: the outer boundary alone.
Surface domainSurfaces(Mesh& mesh, bool splitDomains = true)
{
    vtkUnstructuredGrid& grid = *mesh.Grid;
    const int top = topDimension(grid);
    gatherLowerRefs(mesh, top);
    CellList polys, lines, verts;
    if (top == 3)
        volumeFaces(mesh, polys, splitDomains);
    else
        ownCells(mesh, top, polys, lines, verts);
    // For a surface grid the reference goes into the facet column, since its lines are the
    // boundary; for a volume grid it goes into the edge column. The map is ordered, so the lines
    // come out sorted by their point ids.
    if (top >= 2)
        for (const auto& [key, ref] : mesh.EdgeRefs) {
            const vtkIdType ids[2] = {key[0], key[1]};
            lines.add(ids, 2, ref.Owner, top == 2 ? ref.Ref : 0, top == 3 ? ref.Ref : 0);
        }

    // Points in first use; vertices, then lines, then polygons (the poly data's cell order).
    std::vector<vtkIdType> renumber(static_cast<std::size_t>(grid.GetNumberOfPoints()), -1);
    vtkNew<vtkPoints> points;
    points->SetDataType(grid.GetPoints()->GetDataType());
    vtkPointData* inPoints = grid.GetPointData();
    vtkNew<vtkPointData> outPoints;
    outPoints->CopyAllocate(inPoints, grid.GetNumberOfPoints());
    // The connectivity is rewritten in place, so this must run before cellArray copies it. For
    // polygons (9, 4, 9, 7), ids 9, 4 and 7 become 0, 1 and 2, and the second 9 finds its entry
    // and adds no point.
    for (CellList* list : {&verts, &lines, &polys})
        for (vtkIdType& id : list->Connectivity) {
            vtkIdType& to = renumber[static_cast<std::size_t>(id)];
            if (to < 0) {
                to = points->InsertNextPoint(grid.GetPoint(id));
                outPoints->CopyData(inPoints, id, to);
            }
            id = to;
        }
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->GetPointData()->ShallowCopy(outPoints);
    poly->SetVerts(cellArray(verts));
    poly->SetLines(cellArray(lines));
    poly->SetPolys(cellArray(polys));

    Surface s;
    s.Verts = verts.size();
    s.Lines = lines.size();
    s.Polys = polys.size();
    vtkCellData* inCells = grid.GetCellData();
    vtkCellData* outCells = poly->GetCellData();
    // The copy flags decide which arrays CopyAllocate sets up, so they must be turned off before
    // it. The references are written from the lists below instead, as a face may have one that its
    // volume cell lacks.
    outCells->CopyFieldOff(kFacetRefs);
    outCells->CopyFieldOff(kEdgeRefs);
    const vtkIdType total = static_cast<vtkIdType>(s.Verts + s.Lines + s.Polys);
    outCells->CopyAllocate(inCells, total);
    // Runs on across the three lists and so equals the poly data's cell id. The order of the lists
    // must be the same as for the cells themselves, or the data would land on the wrong cells.
    vtkIdType out = 0;
    for (const CellList* list : {&verts, &lines, &polys})
        for (std::size_t i = 0; i < list->size(); ++i, ++out) {
            if (list->Owner[i] >= 0)
                outCells->CopyData(inCells, list->Owner[i], out);
            else
                outCells->NullData(out);
            s.Facet.push_back(list->Facet[i]);
            s.Edge.push_back(list->Edge[i]);
        }
    outCells->AddArray(refArray(kFacetRefs, s.Facet));
    outCells->AddArray(refArray(kEdgeRefs, s.Edge));
    s.Poly = poly;
    return s;
}

// ---- vector samples ----

bool isVector(vtkDataArray* a)
{
    return a && a->GetName() &&
           (a->GetNumberOfComponents() == 2 || a->GetNumberOfComponents() == 3);
}

// One vertex per point, with the vector arrays of data (point data).
vtkSmartPointer<vtkPolyData> samplesAt(vtkPoints* points,
                                       std::initializer_list<vtkFieldData*> sources)
{
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    vtkNew<vtkCellArray> verts;
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
        verts->InsertNextCell(1, &i);
    poly->SetVerts(verts);
    for (vtkFieldData* data : sources)
        for (int k = 0; k < data->GetNumberOfArrays(); ++k)
            if (vtkDataArray* a = data->GetArray(k);
                isVector(a) && !poly->GetPointData()->GetArray(a->GetName()))
                poly->GetPointData()->AddArray(a);
    if (poly->GetPointData()->GetNumberOfArrays() == 0)
        throw ToolError("the source has no vector field");
    return poly;
}

// The mean over each cell's points of every point vector array.
vtkSmartPointer<vtkFieldData> pointVectorsPerCell(vtkUnstructuredGrid& grid)
{
    auto out = vtkSmartPointer<vtkFieldData>::New();
    vtkPointData* pd = grid.GetPointData();
    for (int k = 0; k < pd->GetNumberOfArrays(); ++k) {
        vtkDataArray* a = pd->GetArray(k);
        if (!isVector(a))
            continue;
        vtkNew<vtkDoubleArray> mean;
        mean->SetName(a->GetName());
        const int comps = a->GetNumberOfComponents();
        mean->SetNumberOfComponents(comps);
        mean->SetNumberOfTuples(grid.GetNumberOfCells());
        for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
            vtkIdType n = 0;
            const vtkIdType* p = nullptr;
            grid.GetCellPoints(c, n, p);
            for (int m = 0; m < comps; ++m) {
                double sum = 0;
                for (vtkIdType j = 0; j < n; ++j)
                    sum += a->GetComponent(p[j], m);
                // A cell without points gets 0 instead of a division by zero.
                mean->SetComponent(c, m, n ? sum / static_cast<double>(n) : 0.0);
            }
        }
        out->AddArray(mean);
    }
    return out;
}

// Returns points carrying vectors for one of three placements: the grid's points, the cell
// centres, or the grid's points with cell vectors averaged onto them. In each case the grid's
// native arrays are listed first and win over averaged ones of the same name.
vtkSmartPointer<vtkPolyData> vectorSamples(vtkUnstructuredGrid& grid, const std::string& mode)
{
    if (mode == "point")
        return samplesAt(grid.GetPoints(), {grid.GetPointData()});
    if (mode == "cell") {
        vtkNew<vtkPoints> centres;
        centres->SetDataTypeToDouble();
        centres->SetNumberOfPoints(grid.GetNumberOfCells());
        for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
            vtkIdType n = 0;
            const vtkIdType* p = nullptr;
            grid.GetCellPoints(c, n, p);
            double centre[3] = {0, 0, 0}, x[3];
            for (vtkIdType j = 0; j < n; ++j) {
                grid.GetPoint(p[j], x);
                // The centre is the mean of the cell's points, the same weighting that
                // pointVectorsPerCell uses. Each share is divided by n at once, so a triangle at x
                // = 0, 3, 6 gives 0 + 1 + 2 = 3. A cell without points stays at the origin.
                for (int m = 0; m < 3; ++m)
                    centre[m] += x[m] / static_cast<double>(n);
            }
            centres->SetPoint(c, centre);
        }
        const auto averaged = pointVectorsPerCell(grid);
        return samplesAt(centres, {grid.GetCellData(), averaged.Get()});
    }
    VtkMessages messages;
    vtkNew<vtkCellDataToPointData> toPoints;
    toPoints->SetInputData(&grid);
    toPoints->Update();
    messages.check("smooth vector samples");
    return samplesAt(grid.GetPoints(),
                     {grid.GetPointData(), toPoints->GetOutput()->GetPointData()});
}

// ---- threshold ----

struct ThresholdPlane {
    // "slice" or "clip", checked by parseThreshold. Invert is used by the clip alone; a slice has
    // no side to choose.
    std::string Kind;
    int Axis = 0;
    double Position = 0;
    bool Invert = false;
};

struct ThresholdSpec {
    // Left empty when the filter does not name a component; -1 asks for the magnitude.
    // thresholdValues treats the two differently for a scalar field.
    std::optional<int> Component;
    std::string Field, Association, Boundary, PointRule;
    double Min = 0, Max = 0;
    bool Invert = false;
    std::optional<ThresholdPlane> Plane;
};

// Returns 0 to 15, or -1 for a character that is not a hex digit, which unescapeQuery uses as its
// error sign.
int fromHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The query-component escape undone ("+" a blank, "%XX" a byte).
std::string unescapeQuery(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // The length test keeps both digits inside the text, and a bad first digit also makes
            // lo -1, so one test covers both. "%2F" gives 2 * 16 + 15 = 47, the slash; a text
            // ending in "%2" is refused.
            const int hi = i + 2 < text.size() ? fromHex(text[i + 1]) : -1;
            const int lo = hi >= 0 ? fromHex(text[i + 2]) : -1;
            if (lo < 0)
                throw ToolError("threshold filter: bad escape");
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop itself steps over the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Turns the JSON library's type exception into a ToolError that names the key, so the message is
// useful to whoever wrote the filter.
template <class T> T member(const nlohmann::json& doc, const char* key)
{
    const auto it = doc.find(key);
    if (it == doc.end())
        throw ToolError(std::string("threshold filter: \"") + key + "\" is missing");
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw ToolError(std::string("threshold filter: \"") + key + "\" has the wrong type");
    }
}

double finiteMember(const nlohmann::json& doc, const char* key)
{
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        throw ToolError(std::string("threshold filter: \"") + key + "\" must be a finite number");
    return it->get<double>();
}

ThresholdSpec parseThreshold(const std::string& argument)
{
    // The filter may come as plain JSON or escaped as in a query; a first character '{' tells them
    // apart, since the escaped form starts with "%7B". Plain JSON must not be unescaped, or a '+'
    // in a field name would become a blank.
    const std::string text =
        !argument.empty() && argument.front() == '{' ? argument : unescapeQuery(argument);
    // The last argument turns exceptions off: bad text yields a discarded value, which is not an
    // object and so fails the next test.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        throw ToolError("threshold filter: not a JSON object");
    ThresholdSpec s;
    if (doc.contains("component")) {
        s.Component = member<int>(doc, "component");
        if (*s.Component < -1 || *s.Component > 2)
            throw ToolError("threshold filter: \"component\" must be -1, 0, 1 or 2");
    }
    s.Field = member<std::string>(doc, "field");
    s.Association = member<std::string>(doc, "association");
    s.Min = finiteMember(doc, "min");
    s.Max = finiteMember(doc, "max");
    s.Invert = member<bool>(doc, "invert");
    s.Boundary = member<std::string>(doc, "boundary");
    s.PointRule = member<std::string>(doc, "point_rule");
    // Min equal to Max is allowed and selects a single value. Interpolated boundaries need a point
    // field, because the clip finds its cut by interpolating between point values and a cell value
    // is constant within the cell.
    if (s.Field.empty() || (s.Association != "point" && s.Association != "cell") || s.Min > s.Max ||
        (s.Boundary != "cells" && s.Boundary != "interpolated") ||
        (s.Boundary == "interpolated" && s.Association != "point") ||
        (s.PointRule != "all" && s.PointRule != "intersects"))
        throw ToolError("threshold filter: invalid");
    if (doc.contains("plane")) {
        const nlohmann::json& p = doc["plane"];
        if (!p.is_object())
            throw ToolError("threshold filter: \"plane\" is not an object");
        ThresholdPlane plane{member<std::string>(p, "kind"), member<int>(p, "axis"),
                             finiteMember(p, "position"), member<bool>(p, "invert")};
        if ((plane.Kind != "slice" && plane.Kind != "clip") || plane.Axis < 0 || plane.Axis > 2)
            throw ToolError("threshold filter: invalid plane");
        s.Plane = plane;
    }
    return s;
}

// Working arrays of the threshold. The value array is added to the points only for interpolated
// boundaries and is removed at the end; the keep array lives only within keptCells. "cell_id"
// stays in the result.
constexpr const char* kValueArray = "threshold_value";
constexpr const char* kKeepArray = "threshold_keep";
constexpr const char* kCellIdArray = "cell_id";

// The value the range is tested on: a component, the magnitude (-1, or no
// component of a field with several), or the scalar itself.
vtkSmartPointer<vtkDoubleArray> thresholdValues(vtkDataArray& field,
                                                const std::optional<int>& component)
{
    const int comps = field.GetNumberOfComponents();
    if (component && *component >= comps)
        throw ToolError("threshold filter: field \"" + std::string(field.GetName()) + "\" has " +
                        std::to_string(comps) + " component(s)");
    // An explicit -1 gives the magnitude even for a scalar, so -3 is tested as 3, while without a
    // component the scalar keeps its sign. A vector (3, 4) without a component is tested as 5.
    const bool magnitude = component ? *component < 0 : comps > 1;
    vtkNew<vtkDoubleArray> v;
    v->SetName(kValueArray);
    v->SetNumberOfTuples(field.GetNumberOfTuples());
    for (vtkIdType i = 0; i < field.GetNumberOfTuples(); ++i) {
        double value = 0;
        if (magnitude) {
            for (int m = 0; m < comps; ++m)
                value += field.GetComponent(i, m) * field.GetComponent(i, m);
            value = std::sqrt(value);
        } else {
            value = field.GetComponent(i, component ? *component : 0);
        }
        v->SetValue(i, value);
    }
    return v;
}

// Cuts cells at the level where the value array equals value and keeps the side at or above it, or
// at or below it when below is true. The input must already carry the value array on its points.
vtkSmartPointer<vtkUnstructuredGrid> clipAt(vtkDataSet* input, double value, bool below)
{
    VtkMessages messages;
    vtkNew<vtkTableBasedClipDataSet> clip;
    clip->SetInputData(input);
    clip->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, kValueArray);
    clip->SetValue(value);
    clip->SetInsideOut(below);
    clip->Update();
    messages.check("threshold clip");
    return clip->GetOutput();
}

// Has two ways to select: interpolated boundaries cut through cells, while the other way keeps or
// drops whole cells. It adds arrays to grid, so the caller passes a copy.
vtkSmartPointer<vtkUnstructuredGrid> keptCells(vtkUnstructuredGrid& grid, const ThresholdSpec& s)
{
    const bool point = s.Association == "point";
    vtkDataArray* field = point ? grid.GetPointData()->GetArray(s.Field.c_str())
                                : grid.GetCellData()->GetArray(s.Field.c_str());
    if (!field)
        throw ToolError("threshold filter: no " + s.Association + " field \"" + s.Field + "\"");
    const auto values = thresholdValues(*field, s.Component);
    const auto inRange = [&](double v) { return v >= s.Min && v <= s.Max; };
    if (s.Boundary == "interpolated") {
        grid.GetPointData()->AddArray(values);
        // The value array is interpolated onto the new points of the first clip, which lets the
        // second clip work on its result. With range 1 to 2, the first leaves values from 1 up and
        // the second removes those above 2.
        if (!s.Invert)
            return clipAt(clipAt(&grid, s.Min, false), s.Max, true);
        VtkMessages messages;
        vtkNew<vtkAppendFilter> both;
        // Outside the range means two separate parts, below Min and above Max, so they are clipped
        // from the same grid and joined.
        both->AddInputData(clipAt(&grid, s.Min, true));
        both->AddInputData(clipAt(&grid, s.Max, false));
        both->Update();
        messages.check("threshold clip");
        return both->GetOutput();
    }
    vtkNew<vtkIntArray> keep;
    keep->SetName(kKeepArray);
    keep->SetNumberOfTuples(grid.GetNumberOfCells());
    for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c) {
        bool in = false;
        if (!point) {
            in = inRange(values->GetValue(c));
        } else {
            vtkIdType n = 0;
            const vtkIdType* p = nullptr;
            grid.GetCellPoints(c, n, p);
            // Starting from the infinities makes the first point set both bounds.
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            // A cell without points fails both rules, so it is kept only when the selection is
            // inverted.
            bool all = n > 0;
            for (vtkIdType j = 0; j < n; ++j) {
                const double v = values->GetValue(p[j]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                all = all && inRange(v);
            }
            in = s.PointRule == "all" ? all : (n > 0 && lo <= s.Max && hi >= s.Min);
        }
        // Inversion applies to the rule's result, not to single points. With range 2 to 4 and
        // point values 1 and 5, "all" fails, but "intersects" holds because 1 <= 4 and 5 >= 2: the
        // field crosses the range inside the cell. Inverted, the "all" rule would keep this cell.
        keep->SetValue(c, in != s.Invert ? 1 : 0);
    }
    grid.GetCellData()->AddArray(keep);
    VtkMessages messages;
    vtkNew<vtkThreshold> threshold;
    threshold->SetInputData(&grid);
    threshold->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_CELLS, kKeepArray);
    // The flags are 0 or 1, so the limits lie midway and pick the ones without comparing floating
    // point values for equality.
    threshold->SetLowerThreshold(0.5);
    threshold->SetUpperThreshold(1.5);
    threshold->SetThresholdFunction(vtkThreshold::THRESHOLD_BETWEEN);
    threshold->Update();
    messages.check("threshold");
    vtkSmartPointer<vtkUnstructuredGrid> out = threshold->GetOutput();
    out->GetCellData()->RemoveArray(kKeepArray);
    return out;
}

// Selects cells, optionally applies the plane, and turns what is left into poly data. The order
// matters: the plane acts on the selected cells, so the cut faces it makes belong to the surface.
vtkSmartPointer<vtkPolyData> thresholdSurface(vtkUnstructuredGrid& source, const ThresholdSpec& s)
{
    vtkNew<vtkUnstructuredGrid> grid;
    // The copy shares the data but has its own array lists, so the arrays added here and in
    // keptCells do not appear in source.
    grid->ShallowCopy(&source);
    vtkNew<vtkIdTypeArray> ids;
    ids->SetName(kCellIdArray);
    ids->SetNumberOfTuples(grid->GetNumberOfCells());
    // Each cell is numbered before anything is removed, so a face of the final surface still names
    // the source cell it came from.
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c)
        ids->SetValue(c, c);
    grid->GetCellData()->AddArray(ids);
    vtkSmartPointer<vtkUnstructuredGrid> kept = keptCells(*grid, s);
    vtkSmartPointer<vtkPolyData> poly;
    VtkMessages messages;
    if (s.Plane) {
        vtkNew<vtkPlane> plane;
        double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
        // With a unit normal along the axis, the plane's function is the coordinate minus
        // Position. A clip therefore keeps the side with larger coordinates unless Invert is set.
        origin[s.Plane->Axis] = s.Plane->Position;
        normal[s.Plane->Axis] = 1;
        plane->SetOrigin(origin);
        plane->SetNormal(normal);
        if (s.Plane->Kind == "slice") {
            vtkNew<vtkCutter> cutter;
            cutter->SetInputData(kept);
            cutter->SetCutFunction(plane);
            cutter->Update();
            messages.check("threshold slice");
            poly = cutter->GetOutput();
        } else {
            vtkNew<vtkTableBasedClipDataSet> clip;
            clip->SetInputData(kept);
            clip->SetClipFunction(plane);
            clip->SetInsideOut(s.Plane->Invert);
            clip->Update();
            messages.check("threshold plane clip");
            kept = clip->GetOutput();
        }
    }
    // An empty selection gives an empty surface and not an error. It bypasses domainSurfaces,
    // which needs the grid's points.
    if (!poly && kept->GetNumberOfCells() == 0) {
        poly = vtkSmartPointer<vtkPolyData>::New();
    } else if (!poly) {
        Mesh boundary;
        boundary.Grid = kept;
        // Domains are not split here: the selection is shown as one body, and faces between its
        // domains would lie hidden inside.
        poly = domainSurfaces(boundary, false).Poly;
    }
    poly->GetPointData()->RemoveArray(kValueArray);
    vtkNew<vtkIdTypeArray> count;
    count->SetName("threshold_cell_count");
    // Counts the cells of kept, not those of the surface. After a clip these are the clipped
    // cells; after a slice they are still the selected cells before cutting.
    count->InsertNextValue(kept->GetNumberOfCells());
    poly->GetFieldData()->AddArray(count);
    return poly;
}

// ---- writing ----

class Folder {
public:
    // The folder is held open and later files are made relative to its descriptor, so they go to
    // the same folder even if its path is renamed meanwhile.
    explicit Folder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path_(path)
    {
        if (fd_.get() < 0)
            throw ToolError(path + ": " + std::strerror(errno));
    }
    // The folder name inside, made when missing and never entered through a link.
    Folder sub(const std::string& name) const
    {
        // EEXIST is accepted whatever the existing entry is; the open below then refuses it if it
        // is a file or a link.
        if (::mkdirat(fd_.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            throw ToolError(path_ + "/" + name + ": " + std::strerror(errno));
        Folder f(::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                 path_ + "/" + name);
        return f;
    }
    // A new file renamed over name once complete.
    void write(const std::string& name, const std::string& bytes) const
    {
        OutputFile file(fd_.get(), name);
        file.write(bytes);
        file.commit();
    }
    const std::string& path() const { return path_; }

private:
    Folder(int fd, std::string path) : fd_(fd), path_(std::move(path))
    {
        if (fd_.get() < 0)
            throw ToolError(path_ + ": " + std::strerror(errno));
    }
    Fd fd_;
    std::string path_;
};

// Serialises to memory, so that Folder::write can put the bytes in place as one complete file.
// shown only names the output in messages.
std::string polyBytes(vtkPolyData* poly, const std::string& shown)
{
    VtkMessages messages;
    vtkNew<vtkXMLPolyDataWriter> writer;
    writer->SetInputData(poly);
    writer->WriteToOutputStringOn();
    // Raw appended data avoids the growth and cost of base64, and 64-bit headers allow data blocks
    // whose byte size does not fit 32 bits.
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetHeaderTypeToUInt64();
    const int written = writer->Write();
    messages.check("write " + shown);
    if (written != 1)
        throw ToolError("write " + shown + ": failed");
    return writer->GetOutputString();
}

// Gives the used references in ascending order without repeats: {4, 0, 2, 4} becomes {2, 4}. Zero
// is left out because it means no reference.
std::vector<std::int64_t> distinctPositive(const std::vector<std::int64_t>& values)
{
    std::set<std::int64_t> kept;
    for (std::int64_t v : values)
        if (v > 0)
            kept.insert(v);
    return {kept.begin(), kept.end()};
}

ordered fieldRecords(vtkFieldData* data, const char* location)
{
    ordered list = ordered::array();
    for (int k = 0; k < data->GetNumberOfArrays(); ++k) {
        // GetArray returns null for an array that is not numeric, such as strings; these are
        // skipped together with unnamed arrays.
        vtkDataArray* a = data->GetArray(k);
        if (!a || !a->GetName())
            continue;
        ordered f = {{"name", a->GetName()},
                     {"arrayName", a->GetName()},
                     {"array_name", a->GetName()},
                     {"location", location},
                     {"components", a->GetNumberOfComponents()},
                     {"tupleCount", a->GetNumberOfTuples()}};
        if (a->GetNumberOfTuples() > 0) {
            double range[2];
            // Component 0 is the scalar itself and -1 asks VTK for the range of the magnitude, so
            // a vector field gets one pair of numbers. A range with a bound that is not finite is
            // left out, as JSON has no such number.
            a->GetRange(range, a->GetNumberOfComponents() == 1 ? 0 : -1);
            if (std::isfinite(range[0]) && std::isfinite(range[1]))
                f["range"] = {range[0], range[1]};
        }
        list.push_back(f);
    }
    return list;
}

// The mesh information side file: its fields (with both spellings of the
// array name) and counts, as the backend's mesh information and
// representation checks read them.
std::string sidecar(const Surface& s, vtkUnstructuredGrid& grid, int top,
                    const std::string& sourceName)
{
    ordered fields = fieldRecords(s.Poly->GetPointData(), "point");
    for (auto& f : fieldRecords(s.Poly->GetCellData(), "cell"))
        fields.push_back(f);
    ordered types = ordered::array();
    if (s.Verts)
        types.push_back("Vertex");
    if (s.Lines)
        types.push_back("Line");
    if (s.Polys)
        types.push_back("Polygon");
    vtkIdType volumeCells = 0;
    if (top == 3)
        for (vtkIdType c = 0; c < grid.GetNumberOfCells(); ++c)
            volumeCells += cellDimension(grid.GetCellType(c)) == 3;
    const ordered doc = {{"version", 1},
                         {"dimension", top},
                         {"cell_types", types},
                         {"fields", fields},
                         {"facet_refs", distinctPositive(s.Facet)},
                         {"edge_refs", distinctPositive(s.Edge)},
                         {"metadata",
                          {{"sourceFile", sourceName},
                           {"pointCount", s.Poly->GetNumberOfPoints()},
                           {"sourcePointCount", grid.GetNumberOfPoints()},
                           {"sourceCellCount", grid.GetNumberOfCells()},
                           {"volumeCellCount", volumeCells},
                           {"surfaceCellCount", s.Poly->GetNumberOfCells()},
                           {"lineCellCount", s.Lines},
                           {"polygonCellCount", s.Polys}}}};
    return doc.dump();
}

// The source's name relative to the working folder when it lies beneath
// it (the name the backend stored it under), else its last element.
std::string generatedFrom(const fs::path& source)
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    const fs::path abs = fs::absolute(source, ec).lexically_normal();
    // The second call resets ec, so a failure to get the working folder shows only as an empty cwd
    // and is tested separately.
    if (!ec && !cwd.empty()) {
        const fs::path rel = abs.lexically_relative(cwd.lexically_normal());
        // From /w, the source a/b.vtu gives "a/b.vtu". From /w/x, the source ../b.vtu becomes
        // "../b.vtu", which starts outside the folder, so the result falls back to "b.vtu".
        if (!rel.empty() && *rel.begin() != ".." && !rel.is_absolute())
            return rel.generic_string();
    }
    return source.filename().string();
}

// The position in "facet_refs" is the cell id in the written .vtp, so cells without a reference
// keep their place with a 0. "ids" lists the distinct positive values among them.
std::string facetRefsDocument(const Surface& s, const std::string& generatedFromName)
{
    const ordered doc = {{"version", 1},
                         {"generated_from", generatedFromName},
                         {"facet_refs", s.Facet},
                         {"ids", distinctPositive(s.Facet)},
                         {"n_surface_faces", s.Facet.size()}};
    return doc.dump();
}

// Moves i on to the value, so the caller's loop does not read it again as an option or source. The
// value is taken as it stands, even if it starts with "--".
std::string needValue(const std::vector<std::string>& args, std::size_t& i)
{
    if (i + 1 >= args.size())
        throw UsageError("preview: " + args[i] + " needs a value");
    return args[++i];
}

} // namespace

PreviewOptions parsePreviewArgs(const std::vector<std::string>& args)
{
    PreviewOptions o;
    bool haveSource = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--surface-only") {
            o.SurfaceOnly = true;
        } else if (a == "--vector-mode") {
            o.VectorMode = needValue(args, i);
            // An empty mode is refused here too, so an empty VectorMode afterwards means that the
            // option was not given; preview relies on this.
            if (std::find(std::begin(kModes), std::end(kModes), o.VectorMode) == std::end(kModes))
                throw UsageError("preview: --vector-mode must be point, cell or smooth");
        } else if (a == "--threshold") {
            o.Threshold = needValue(args, i);
            if (o.Threshold.empty())
                throw UsageError("preview: --threshold needs a filter");
        } else if (a.starts_with("--")) {
            throw UsageError("preview: unknown option " + a);
        } else if (haveSource) {
            throw UsageError("preview: more than one source file");
        } else {
            o.Source = a;
            haveSource = true;
        }
    }
    if (!haveSource || o.Source.empty())
        throw UsageError("preview: a source file is required");
    // Counts the requested kinds of output, since each writes a different file and preview follows
    // just one path.
    if (int{!o.VectorMode.empty()} + int{!o.Threshold.empty()} + int{o.SurfaceOnly} > 1)
        throw UsageError(
            "preview: --surface-only, --vector-mode and --threshold exclude each other");
    // The comparison ignores case, so "part.VTU" is accepted. preview lowers the extension again
    // before it picks a reader.
    const std::string ext = lower(fs::path(o.Source).extension().string());
    if (ext != ".vtk" && ext != ".vtu" && ext != ".vtp" && ext != ".prbmsh")
        throw UsageError("preview: the source must be a .vtk, .vtu, .vtp or .prbmsh file");
    return o;
}

// Reads the source into a Mesh and then takes one of three paths: vector samples, threshold
// surface, or the domain surface with its side files. The first two return early and write to the
// preview folder, while the last writes beside the source.
void preview(const PreviewOptions& o)
{
    const fs::path source(o.Source);
    const std::string ext = lower(source.extension().string());
    Mesh mesh;
    if (ext == ".prbmsh")
        mesh = readSolverMesh(o.Source);
    else
        mesh.Grid = readVtkFile(o.Source, ext);
    const std::string base = source.filename().string();
    // A bare file name has no parent path, so the current folder is opened in its place.
    const Folder folder(source.has_parent_path() ? source.parent_path().string() : ".");

    if (!o.VectorMode.empty()) {
        const std::string name = base + ".vectors-" + o.VectorMode + ".vtp";
        const auto samples = vectorSamples(*mesh.Grid, o.VectorMode);
        folder.sub(kPreviewFolder).write(name, polyBytes(samples, name));
        std::cout << "preview: " << samples->GetNumberOfPoints()
                  << " vector samples written to preview/" << name << std::endl;
        return;
    }
    if (!o.Threshold.empty()) {
        // The filter is parsed and applied before the preview folder is made, so a bad filter
        // leaves no empty folder behind.
        const ThresholdSpec spec = parseThreshold(o.Threshold);
        const std::string name = base + ".threshold.vtp";
        const auto surface = thresholdSurface(*mesh.Grid, spec);
        folder.sub(kPreviewFolder).write(name, polyBytes(surface, name));
        std::cout << "preview: threshold surface of " << surface->GetNumberOfCells()
                  << " cells written to preview/" << name << std::endl;
        return;
    }
    const int top = topDimension(*mesh.Grid);
    const Surface s = domainSurfaces(mesh);
    if (s.Poly->GetNumberOfCells() == 0)
        throw ToolError(o.Source + ": no domain surface");
    // The suffix is added to the full file name, so the source mesh.vtp yields mesh.vtp.vtp and is
    // not overwritten.
    folder.write(base + ".vtp", polyBytes(s.Poly, base + ".vtp"));
    if (!o.SurfaceOnly) {
        folder.write(base + ".kor_mesh.json", sidecar(s, *mesh.Grid, top, base));
        // This name does not contain the source's, so a folder holds one such file and the last
        // source previewed there replaces it; "generated_from" tells which source it belongs to.
        folder.write("facet_refs.json", facetRefsDocument(s, generatedFrom(source)));
    }
    std::cout << "preview: " << s.Polys << " surface and " << s.Lines << " line cells written to "
              << base << ".vtp" << std::endl;
}

} // namespace pyvista_tool
