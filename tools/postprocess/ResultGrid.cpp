// Field files of one run share the solver's mesh: every one must carry the
// same points and cells (by number and connectivity), and their arrays join
// on that grid. The coordinates are taken from the file with the largest
// ones: the solver writes them with six decimals, in the mesh's unit in the
// request files and scaled to metres in its own, so that file keeps the most
// digits. An array that several files carry (the domain mask) is kept once
// when the values agree. Supports come from the calculation meshes that the
// solve received, never from the solver's own files.
#include "ResultGrid.h"

#include "VtkMessages.h"
#include "WorkFolder.h"

#include "Read.h"

#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellTypes.h>
#include <vtkDataArray.h>
#include <vtkGenericCell.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

namespace pyvista_tool {

namespace {

// Cell array name that ties three places together: readSolverMesh renames its array to it,
// describeArrays marks it internal, and writeCanonicalResult reads DomainIDs from it.
constexpr const char* kDomainArray = "mask";
constexpr const char* kBoundaryMesh = "input/solve/calculation/mesh_boundary.vtk";
constexpr const char* kEdgeMesh = "input/solve/calculation/mesh_edge.vtk";
constexpr const char* kSolverMesh = "input/solve/Kor.prbmsh";
constexpr const char* kMeshDomainArray = "domainID"; // the mesh view's name of the domain numbers
// 4 GiB, the size limit handed to readInput. The shift is done in std::size_t because 4 << 30
// overflows a 32-bit int.
constexpr std::size_t kMaxMeshBytes = std::size_t{4} << 30;

// Takes the vtkFieldData base so that point and cell data share one check. Arrays are matched to
// points or cells by index alone, so a wrong tuple count has to stop the run here. Abstract arrays
// are looked at, which includes string arrays.
void checkArraySizes(vtkFieldData* data, vtkIdType expected, const std::string& rel)
{
    for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
        vtkAbstractArray* a = data->GetAbstractArray(i);
        if (a && a->GetNumberOfTuples() != expected)
            throw ToolError(rel + ": array \"" + (a->GetName() ? a->GetName() : "") + "\" has " +
                            std::to_string(a->GetNumberOfTuples()) + " tuples for " +
                            std::to_string(expected));
    }
}

// The domain view of the solver mesh, its domain numbers under the solver's
// own array name.
vtkSmartPointer<vtkUnstructuredGrid> readSolverMesh(const WorkFolder& work)
{
    // The mesh text is converted in memory to legacy VTK text, which the reader then parses from a
    // string.
    const auto text = work.readInput(kSolverMesh, kMaxMeshBytes);
    if (!text)
        throw ToolError("the solve left no field file and no solver mesh " +
                        std::string(kSolverMesh));
    const auto mesh = kor::msh2prbmsh::Read(*text);
    if (mesh.err)
        throw ToolError(std::string(kSolverMesh) + ": " + mesh.err.text());
    VtkMessages messages;
    vtkNew<vtkUnstructuredGridReader> reader;
    reader->ReadFromInputStringOn();
    reader->SetInputString(mesh.value.ResultVTK);
    reader->Update();
    messages.check(kSolverMesh);
    vtkSmartPointer<vtkUnstructuredGrid> grid = reader->GetOutput();
    // A non-null domains implies a non-null grid, which is why the next test may call grid once
    // domains has passed.
    vtkDataArray* domains = grid ? grid->GetCellData()->GetArray(kMeshDomainArray) : nullptr;
    if (!domains || grid->GetNumberOfPoints() == 0)
        throw ToolError(std::string(kSolverMesh) + ": no domain cells");
    // Renames the array inside the grid, so from here on it is found under kDomainArray and no
    // longer under kMeshDomainArray.
    domains->SetName(kDomainArray);
    return grid;
}

// The grid of a legacy VTK file, or null when the file holds another kind
// of dataset.
vtkSmartPointer<vtkUnstructuredGrid> readLegacyGrid(const WorkFolder& work, const std::string& rel)
{
    // file stays in scope to the end of the function because the reader uses its procPath() twice:
    // for the kind test and again in Update.
    const std::optional<Fd> file = work.openInput(rel);
    if (!file)
        throw ToolError(rel + ": missing");
    VtkMessages messages;
    vtkNew<vtkUnstructuredGridReader> reader;
    reader->SetFileName(file->procPath().c_str());
    const bool grid = reader->IsFileUnstructuredGrid();
    // Checked before the kind is used, so that a reported read error throws and does not pass for
    // "another kind of dataset".
    messages.check(rel);
    if (!grid)
        return nullptr;
    // By default the legacy reader keeps just one array of each attribute kind; these switches
    // make it load the others too.
    reader->ReadAllScalarsOn();
    reader->ReadAllVectorsOn();
    reader->ReadAllNormalsOn();
    reader->ReadAllTensorsOn();
    reader->ReadAllColorScalarsOn();
    reader->ReadAllTCoordsOn();
    reader->ReadAllFieldsOn();
    reader->Update();
    messages.check(rel);
    vtkSmartPointer<vtkUnstructuredGrid> out = reader->GetOutput();
    if (!out || out->GetNumberOfPoints() == 0)
        throw ToolError(rel + ": no points");
    checkArraySizes(out->GetPointData(), out->GetNumberOfPoints(), rel);
    checkArraySizes(out->GetCellData(), out->GetNumberOfCells(), rel);
    return out;
}

// Looks at the distinct cell types, not at each cell. Tetrahedra with triangles give 3, triangles
// with lines give 2, and a grid without cells gives -1, which is below every real dimension.
int highestCellDimension(vtkUnstructuredGrid& grid)
{
    vtkNew<vtkCellTypes> types;
    grid.GetCellTypes(types);
    int dimension = -1;
    for (vtkIdType i = 0; i < types->GetNumberOfTypes(); ++i) {
        vtkSmartPointer<vtkCell> cell;
        // InstantiateCell returns an object the caller owns, so the smart pointer adopts that
        // reference; plain assignment would add a second one and leak the cell. The result is null
        // for a type VTK has no class for.
        cell.TakeReference(vtkGenericCell::InstantiateCell(types->GetCellType(i)));
        if (cell)
            dimension = std::max(dimension, cell->GetCellDimension());
    }
    return dimension;
}

// Exact comparison without tolerance. Two nulls are equal, one null is not. The same numbers
// stored as float and as double differ, and so do 0.0 and -0.0, while NaNs with identical bits
// match.
bool sameBytes(vtkDataArray* a, vtkDataArray* b)
{
    if (!a || !b)
        return a == b;
    if (a->GetDataType() != b->GetDataType() || a->GetNumberOfTuples() != b->GetNumberOfTuples() ||
        a->GetNumberOfComponents() != b->GetNumberOfComponents())
        return false;
    const std::size_t bytes = static_cast<std::size_t>(a->GetNumberOfValues()) *
                              static_cast<std::size_t>(a->GetDataTypeSize());
    // An empty array may have no buffer, so memcmp is skipped for zero bytes.
    return bytes == 0 || std::memcmp(a->GetVoidPointer(0), b->GetVoidPointer(0), bytes) == 0;
}

// Coordinates are deliberately left out, since files of one run may differ in unit. Order counts:
// the same cells listed in another sequence do not match. Offsets are needed beside connectivity,
// because polygons over points 0 to 6 can split as 3+4 or 4+3 with identical connectivity.
bool sameTopology(vtkUnstructuredGrid& a, vtkUnstructuredGrid& b)
{
    if (a.GetNumberOfPoints() != b.GetNumberOfPoints() ||
        a.GetNumberOfCells() != b.GetNumberOfCells())
        return false;
    return sameBytes(a.GetCellTypesArray(), b.GetCellTypesArray()) &&
           sameBytes(a.GetCells()->GetOffsetsArray(), b.GetCells()->GetOffsetsArray()) &&
           sameBytes(a.GetCells()->GetConnectivityArray(), b.GetCells()->GetConnectivityArray());
}

// Adds the numeric arrays of from to into; origin remembers which file
// brought each name, for the message of a conflict.
void mergeArrays(vtkFieldData* into, vtkFieldData* from, const std::string& association,
                 const std::string& rel, std::map<std::string, std::string>& origin)
{
    for (int i = 0; i < from->GetNumberOfArrays(); ++i) {
        vtkDataArray* array = from->GetArray(i);
        // GetArray returns null for a non-numeric array; an unnamed one has no key to join on.
        if (!array || !array->GetName() || !*array->GetName())
            continue;
        const std::string name = array->GetName();
        if (vtkDataArray* have = into->GetArray(name.c_str())) {
            if (sameBytes(have, array))
                continue;
            // The association is part of the key because a point array and a cell array may share
            // a name. The entry exists, since into starts without arrays and is filled only
            // through this function.
            throw ToolError(rel + ": " + association + " array \"" + name +
                            "\" differs from the one of " + origin[association + "/" + name]);
        }
        // The array is shared by reference, not copied, so changing it later would show in both
        // grids.
        into->AddArray(array);
        origin[association + "/" + name] = rel;
    }
}

std::vector<std::int64_t> distinctValues(vtkDataArray& array, std::int64_t lowest)
{
    std::set<std::int64_t> values;
    for (vtkIdType t = 0; t < array.GetNumberOfTuples(); ++t) {
        const double v = array.GetComponent(t, 0);
        if (std::isfinite(v) && v >= static_cast<double>(lowest) && v == std::floor(v))
            values.insert(static_cast<std::int64_t>(v));
    }
    return {values.begin(), values.end()};
}

// The support of one calculation mesh, when the solve received it and it
// marks at least one region.
void addSupport(const WorkFolder& work, const char* rel, const char* kind, std::int64_t dimension,
                const char* marker, std::vector<SupportRecord>& supports)
{
    if (!work.openInput(rel))
        return;
    const vtkSmartPointer<vtkUnstructuredGrid> mesh = readLegacyGrid(work, rel);
    vtkDataArray* refs = mesh ? mesh->GetCellData()->GetArray(marker) : nullptr;
    if (!refs)
        throw ToolError(std::string(rel) + ": no \"" + marker + "\" cell array");
    // Zero does not count as a region: references 0, 0, 3, 1 give {1, 3}, and a mesh of zeros
    // alone adds no support.
    std::vector<std::int64_t> ids = distinctValues(*refs, 1);
    if (!ids.empty())
        supports.push_back({kind, dimension, marker, std::move(ids), rel});
}

// Expects numeric, named arrays, which mergeArrays guarantees for the merged grid; an entry of
// another kind would make GetArray return null here.
void describeArrays(vtkFieldData* data, const std::string& association,
                    std::vector<FieldRecord>& fields)
{
    for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
        const vtkDataArray* array = data->GetArray(i);
        const std::string name = data->GetArrayName(i);
        // rfind with position 0 tests for the prefix "vtk" without searching the rest of the name.
        const bool internal = name == kDomainArray || name.rfind("vtk", 0) == 0;
        fields.push_back(describeArray(*array, association, internal ? "internal" : "physical"));
    }
}

void writeGrid(vtkUnstructuredGrid* grid, OutputFile& vtu)
{
    VtkMessages messages;
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetInputData(grid);
    writer->SetFileName(vtu.fd().procPath().c_str());
    // Arrays go after the XML as raw bytes, avoiding the one-third growth of base64. The 64-bit
    // headers let a single block exceed 4 GiB.
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetHeaderTypeToUInt64();
    const int written = writer->Write();
    // Comes before the return value is tested, so a message from VTK is reported in preference to
    // the bare "failed".
    messages.check("write output/result.vtu");
    if (written != 1)
        throw ToolError("write output/result.vtu: failed");
}

// Bounds of -2..1, 0..0.5 and 0..0 give 2. The grid must have points, as the readers above ensure,
// for its bounds to mean anything.
double largestCoordinate(vtkUnstructuredGrid& grid)
{
    double bounds[6];
    grid.GetBounds(bounds);
    double largest = 0;
    for (const double b : bounds)
        largest = std::max(largest, std::abs(b));
    return largest;
}

// FNV-1a over the bytes of an array.
void hashBytes(vtkDataArray* a, std::uint64_t& h)
{
    if (!a)
        return;
    const auto* bytes = static_cast<const unsigned char*>(a->GetVoidPointer(0));
    const std::size_t n = static_cast<std::size_t>(a->GetNumberOfValues()) *
                          static_cast<std::size_t>(a->GetDataTypeSize());
    for (std::size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
}

// The mesh topology of a grid: its point count, cell types and connectivity.
std::string topologyHash(vtkUnstructuredGrid& grid)
{
    // h runs through all the steps below, so their order is part of the hash; changing it changes
    // every result.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const std::uint64_t points = static_cast<std::uint64_t>(grid.GetNumberOfPoints());
    // The count is mixed in byte by byte, lowest first. It is needed because a point that no cell
    // uses leaves no trace in the connectivity.
    for (int b = 0; b < 8; ++b) {
        h ^= (points >> (8 * b)) & 0xff;
        h *= 0x100000001b3ull;
    }
    hashBytes(grid.GetCellTypesArray(), h);
    hashBytes(grid.GetCells()->GetOffsetsArray(), h);
    hashBytes(grid.GetCells()->GetConnectivityArray(), h);
    // Sixteen hex digits and the terminator; a value of 255 becomes 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

// Reads the files, keeps the grids of the highest cell dimension, merges their arrays on one grid,
// writes it to vtu and then takes the inventory from that same merged grid. Any mismatch throws
// before writing starts.
FinalizedResult writeCanonicalResult(const WorkFolder& work,
                                     const std::vector<std::string>& vtkFiles, bool meshAlone,
                                     OutputFile& vtu)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, vtkSmartPointer<vtkUnstructuredGrid>>> grids;
    int dimension = -1;
    for (const std::string& rel : vtkFiles)
        if (vtkSmartPointer<vtkUnstructuredGrid> grid = readLegacyGrid(work, rel)) {
            dimension = std::max(dimension, highestCellDimension(*grid));
            grids.emplace_back(rel, grid);
        }
    // Grids of lines or points alone also lead here, not just an empty list. The solver mesh then
    // sets the dimension, and the filter below drops those lower grids.
    if (dimension < 2 && meshAlone) {
        grids.emplace_back(kSolverMesh, readSolverMesh(work));
        dimension = highestCellDimension(*grids.back().second);
    }
    if (dimension < 2)
        throw ToolError("the solve left no field file (no legacy VTK grid of 2-D or 3-D cells "
                        "among its outputs)");

    std::vector<std::pair<std::string, vtkSmartPointer<vtkUnstructuredGrid>>> fields;
    // With one file of tetrahedra and one of triangles, only the first stays. At least one grid
    // reaches the maximum, so fields is not empty and base can be dereferenced. Entries are moved
    // out, so grids must not be used afterwards.
    for (auto& entry : grids)
        if (highestCellDimension(*entry.second) ==
            dimension) // outlines and other lower views stay out
            fields.push_back(std::move(entry));
    // The same mesh reaching 250 in one file and 0.25 in another takes its points from the first.
    // On a tie the earliest file wins.
    const auto base =
        std::max_element(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
            return largestCoordinate(*a.second) < largestCoordinate(*b.second);
        });
    vtkNew<vtkUnstructuredGrid> merged;
    // Brings points and cells but no arrays, so the base file's own arrays join in the loop below
    // like those of the others.
    merged->CopyStructure(base->second);
    std::map<std::string, std::string> origin;
    for (const auto& [rel, grid] : fields) {
        if (!sameTopology(*merged, *grid))
            throw ToolError(rel + ": its grid differs from the one of " + base->first);
        mergeArrays(merged->GetPointData(), grid->GetPointData(), "point", rel, origin);
        mergeArrays(merged->GetCellData(), grid->GetCellData(), "cell", rel, origin);
        std::cout << "merged " << rel << "\n";
    }
    writeGrid(merged, vtu);

    FinalizedResult result;
    result.Dimension = dimension;
    result.TimingsMS["RESULT_STATIC"] = millisecondsSince(start);
    const auto inventory = std::chrono::steady_clock::now();
    // Domain 0 counts here, unlike region 0 in addSupport. Without the array DomainIDs stays
    // empty.
    if (vtkDataArray* domains = merged->GetCellData()->GetArray(kDomainArray))
        result.DomainIDs = distinctValues(*domains, 0);
    describeArrays(merged->GetPointData(), "point", result.Fields);
    describeArrays(merged->GetCellData(), "cell", result.Fields);
    // One below the cells: faces (2) for a 3-D result, lines (1) for a 2-D one. Separate edges are
    // therefore looked up in 3-D only.
    addSupport(work, kBoundaryMesh, "boundary", dimension - 1, "facet_refs", result.Supports);
    if (dimension == 3)
        addSupport(work, kEdgeMesh, "edge", 1, "edge_refs", result.Supports);
    result.TimingsMS["RESULT_INVENTORY"] = millisecondsSince(inventory);
    return result;
}

// Converts each frame to .vtu and fills in its range and hash. frame.Path is the input on entry
// and the output on return, so a series goes through here once.
void writeFieldFrames(WorkFolder& work, SeriesRecord& series, const std::string& stem,
                      std::vector<std::unique_ptr<OutputFile>>& outputs)
{
    std::set<std::string> hashes;
    for (FrameRecord& frame : series.Frames) {
        const vtkSmartPointer<vtkUnstructuredGrid> grid = readLegacyGrid(work, frame.Path);
        if (!grid)
            throw ToolError(frame.Path + ": not an unstructured grid");
        const char* name = series.FieldName.c_str();
        vtkDataArray* point = grid->GetPointData()->GetArray(name);
        // Point data wins when both kinds carry the name.
        vtkDataArray* array = point ? point : grid->GetCellData()->GetArray(name);
        if (!array)
            throw ToolError(frame.Path + ": no array \"" + series.FieldName + "\"");
        const FieldRecord f = describeArray(*array, point ? "point" : "cell", "physical");
        // The frame with index 0 must come first: it sets the association and component count that
        // later frames are held to.
        if (frame.Index > 0 &&
            (f.Association != series.FieldAssociation || f.Components != series.FieldComponents))
            throw ToolError(frame.Path + ": \"" + series.FieldName + "\" is a " + f.Association +
                            " array of " + std::to_string(f.Components) +
                            " components, unlike the series' first frame");
        series.FieldAssociation = f.Association;
        series.FieldComponents = f.Components;
        frame.FieldRange = f.Range;
        // An empty range leaves the series range alone. Otherwise it widens: [0, 5] followed by
        // [-1, 3] gives [-1, 5].
        if (!f.Range.empty())
            series.FieldRange =
                series.FieldRange.empty()
                    ? f.Range
                    : std::vector<double>{std::min(series.FieldRange[0], f.Range[0]),
                                          std::max(series.FieldRange[1], f.Range[1])};
        frame.TopologyHash = topologyHash(*grid);
        hashes.insert(frame.TopologyHash);
        // Stem "p" and index 3 give p_3.vtu, so indices must be unique within a series and stems
        // between series.
        const std::string file = stem + "_" + std::to_string(frame.Index) + ".vtu";
        outputs.push_back(work.createSeriesOutput(file));
        writeGrid(grid, *outputs.back());
        frame.Path = "output/series/" + file;
    }
    // Coordinates are not hashed, so a mesh that only moves stays "fixed", as does a series
    // without frames.
    series.TopologyPolicy = hashes.size() <= 1 ? "fixed" : "per_frame";
}

} // namespace pyvista_tool
