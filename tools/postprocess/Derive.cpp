// The "derive" command. The canonical result (input/result.vtu), the
// supports and the series frames are read as the dataset descriptor names
// them; each view filter is one VTK pipeline written to
// output/postprocess/views/<id>.vtu (clip) or .vtp, each evaluation one value
// file output/values/%06d.json. The work folder's rules hold as for
// finalize-result: inputs are opened read-only without following a link,
// outputs are new files renamed into place.
#include "Derive.h"

#include "Expression.h"
#include "VtkMessages.h"
#include "WorkFolder.h"

#include <nlohmann/json.hpp>
#include <vtkCellData.h>
#include <vtkCellDataToPointData.h>
#include <vtkCellSizeFilter.h>
#include <vtkContourFilter.h>
#include <vtkCutter.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProbeFilter.h>
#include <vtkSmartPointer.h>
#include <vtkStreamTracer.h>
#include <vtkTableBasedClipDataSet.h>
#include <vtkTetra.h>
#include <vtkTriangle.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace pyvista_tool {

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// 64 shifted by 20 bits is 67,108,864 bytes, the limit for the recipe and for the descriptor.
constexpr std::size_t kMaxJSONBytes = std::size_t{64} << 20;
constexpr const char* kRecipeFile = "input/recipe.json";
constexpr const char* kDatasetFile = "input/dataset.json";
constexpr std::size_t kMaxFilters = 64;
constexpr std::size_t kMaxEvaluations = 256;
constexpr std::int64_t kDefaultLevels = 10;
constexpr std::int64_t kMaxLevels = 1000;
constexpr std::int64_t kDefaultSeeds = 64;
// All streamlines of one recipe together hold at most this many points.
constexpr double kStreamlinePointBudget = 1e6;
// The cell array whose rounded value is compared with the ids of a "top_domains" scope.
constexpr const char* kDomainArray = "mask";

// A missing file and malformed JSON both end in a ToolError that starts with the path, so callers
// need to handle one kind of failure.
json readJSON(const WorkFolder& work, const std::string& rel)
{
    const auto text = work.readInput(rel, kMaxJSONBytes);
    if (!text)
        throw ToolError(rel + ": missing");
    try {
        return json::parse(*text);
    } catch (const json::exception& e) {
        throw ToolError(rel + ": " + e.what());
    }
}

// An absent key, a value of another type and a j that is no object all give "". Callers therefore
// can't tell an absent text from an empty one and treat both as not given.
std::string text(const json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty result means "not given": it covers an absent key, a list of another length and one
// with an entry that isn't a number. [1, 2] and [1, "a", 3] both give it, and callers such as
// planeOf then use their default.
std::vector<double> vec3(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != 3)
        return {};
    std::vector<double> v;
    for (const json& x : *it) {
        if (!x.is_number())
            return {};
        v.push_back(x.get<double>());
    }
    return v;
}

std::optional<double> number(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// ---- datasets ----

vtkSmartPointer<vtkUnstructuredGrid> readGrid(const WorkFolder& work, const std::string& rel)
{
    // The reader opens the file through this descriptor's path, so file has to stay open until
    // Update has run.
    const std::optional<Fd> file = work.openInput(rel);
    if (!file)
        throw ToolError(rel + ": missing");
    // VTK reports trouble as messages and not as exceptions, so the collector is set up ahead of
    // the reader and checked after Update.
    VtkMessages messages;
    vtkSmartPointer<vtkUnstructuredGrid> grid;
    // The name decides the format: "input/result.vtu" goes to the XML reader and every other
    // ending to the legacy one.
    if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".vtu") == 0) {
        vtkNew<vtkXMLUnstructuredGridReader> reader;
        reader->SetFileName(file->procPath().c_str());
        reader->Update();
        grid = reader->GetOutput();
    } else {
        vtkNew<vtkUnstructuredGridReader> reader;
        reader->SetFileName(file->procPath().c_str());
        // By default the legacy reader keeps one scalar and one vector array; these switches make
        // it load all of them, so that fields can be found by name.
        reader->ReadAllScalarsOn();
        reader->ReadAllVectorsOn();
        reader->Update();
        grid = reader->GetOutput();
    }
    messages.check(rel);
    if (!grid || grid->GetNumberOfCells() == 0)
        throw ToolError(rel + ": no cells");
    return grid;
}

// The highest dimension found, 0 without cells. A mesh of tetrahedra that also stores its boundary
// triangles gives 3.
int cellDimension(vtkDataSet* data)
{
    int d = 0;
    for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c)
        d = std::max(d, data->GetCell(c)->GetCellDimension());
    return d;
}

// The cells that keep() accepts, with only the points they use and the
// point and cell data of both.
template <class Keep>
vtkSmartPointer<vtkUnstructuredGrid> subsetCells(vtkDataSet* in, const Keep& keep)
{
    auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
    // Maps an input point to its output point, with -1 for one not copied yet. Output points are
    // numbered by first use: if the first kept cell uses points 7, 2 and 9, they become 0, 1 and
    // 2, and later cells that share them reuse those numbers.
    std::vector<vtkIdType> newID(static_cast<std::size_t>(in->GetNumberOfPoints()), -1);
    vtkNew<vtkPoints> points;
    // vtkPoints stores single precision unless told otherwise, which would shift the coordinates.
    points->SetDataTypeToDouble();
    out->GetPointData()->CopyAllocate(in->GetPointData());
    out->GetCellData()->CopyAllocate(in->GetCellData());
    vtkNew<vtkIdList> ids, mapped;
    vtkIdType kept = 0;
    for (vtkIdType c = 0; c < in->GetNumberOfCells(); ++c) {
        if (!keep(c))
            continue;
        in->GetCellPoints(c, ids);
        mapped->SetNumberOfIds(ids->GetNumberOfIds());
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
            const vtkIdType p = ids->GetId(k);
            if (newID[p] < 0) {
                newID[p] = points->InsertNextPoint(in->GetPoint(p));
                out->GetPointData()->CopyData(in->GetPointData(), p, newID[p]);
            }
            mapped->SetId(k, newID[p]);
        }
        out->InsertNextCell(in->GetCellType(c), mapped);
        // kept counts the cells written so far, which keeps each row of cell data at the index of
        // its new cell. Using c here would misplace the data after the first skipped cell.
        out->GetCellData()->CopyData(in->GetCellData(), c, kept++);
    }
    out->SetPoints(points);
    // CopyAllocate reserves room on the scale of the whole input; this gives back what the subset
    // does not use.
    out->Squeeze();
    return out;
}

// Entries that aren't integers are passed over. A scope without ids gives an empty set, which
// matches no cell and ends in cellsByMarker's error.
std::set<std::int64_t> idSet(const json& scope)
{
    std::set<std::int64_t> out;
    if (scope.contains("ids") && scope["ids"].is_array())
        for (const json& id : scope["ids"])
            if (id.is_number_integer())
                out.insert(id.get<std::int64_t>());
    return out;
}

vtkSmartPointer<vtkUnstructuredGrid> cellsByMarker(vtkDataSet* in, const char* marker,
                                                   const std::set<std::int64_t>& ids,
                                                   const std::string& what)
{
    vtkDataArray* refs = in->GetCellData()->GetArray(marker);
    if (!refs)
        throw ToolError(what + " has no cell array \"" + marker + "\"");
    auto out = subsetCells(in, [&](vtkIdType c) {
        // Markers may be stored as floating point, so they are rounded to the nearest integer:
        // 2.9999 counts as region 3.
        return ids.count(static_cast<std::int64_t>(std::llround(refs->GetComponent(c, 0)))) > 0;
    });
    // An empty selection is an error and not an empty dataset, so the reductions can count on at
    // least one cell.
    if (out->GetNumberOfCells() == 0)
        throw ToolError(what + " has no cell in the scope's regions");
    return out;
}

// The dataset an evaluation reads, its fields attached: the whole result,
// its domains, or the support cells with the result probed at their points.
struct Region {
    // The smart pointer shares the whole result with its other users, and keeps a subset or probed
    // set alive after the function that built it returns.
    vtkSmartPointer<vtkDataSet> data;
    bool probed = false; // every field became point data
};

// State shared by all evaluations of a run. The paths come from the descriptor, while the support
// meshes are read on first use and kept, so a series over many frames loads its boundary mesh
// once.
struct Inputs {
    WorkFolder* work = nullptr;
    json descriptor;
    std::map<std::string, std::string> supportPaths; // kind -> input-relative path
    std::map<std::string, json> series;              // id -> descriptor entry
    std::map<std::string, vtkSmartPointer<vtkUnstructuredGrid>> supports;

    vtkUnstructuredGrid* support(const std::string& kind)
    {
        auto it = supports.find(kind);
        if (it != supports.end())
            return it->second;
        const auto path = supportPaths.find(kind);
        if (path == supportPaths.end())
            throw ToolError("the dataset descriptor has no " + kind + " support");
        // The map owns the grid, so the raw pointer returned stays valid for as long as this
        // object keeps its entry.
        return supports.emplace(kind, readGrid(*work, "input/" + path->second)).first->second;
    }
};

// Samples source at target's points. The result has target's geometry and source's fields, with
// source's cell fields turned into point data as well. A point outside source gets a 0 in the
// "vtkValidPointMask" array.
vtkSmartPointer<vtkDataSet> probeOnto(vtkDataSet* target, vtkDataSet* source)
{
    VtkMessages messages;
    vtkNew<vtkProbeFilter> probe;
    probe->SetInputData(target);
    probe->SetSourceData(source);
    // Target's own arrays are left out, so the reference markers of a support mesh can't be
    // mistaken for fields of the result.
    probe->PassPointArraysOff();
    probe->PassCellArraysOff();
    probe->Update();
    messages.check("probe");
    // Takes a reference to the output, which would otherwise go away with the filter.
    vtkSmartPointer<vtkDataSet> out = probe->GetOutput();
    return out;
}

// base is the canonical result or one series frame. The support mesh is the same for all of them,
// but base is probed anew on each call, so every frame gets its own field values.
Region regionOf(const json& scope, vtkUnstructuredGrid* base, Inputs& in)
{
    const std::string kind = text(scope, "kind");
    if (kind == "all")
        return {base, false};
    const std::set<std::int64_t> ids = idSet(scope);
    if (kind == "top_domains")
        return {cellsByMarker(base, kDomainArray, ids, "the result"), false};
    const bool edges = kind == "edges";
    // An unknown kind is refused here, before a support file is read for it.
    if (!edges && kind != "boundaries")
        throw ToolError("scope kind \"" + kind + "\" is not known");
    vtkUnstructuredGrid* support = in.support(edges ? "edge" : "boundary");
    auto cells = cellsByMarker(support, edges ? "edge_refs" : "facet_refs", ids,
                               std::string("the ") + (edges ? "edge" : "boundary") + " support");
    // With probed set, fieldArray looks in the point data whatever association the recipe names.
    return {probeOnto(cells, base), true};
}

// ---- samples ----

struct Samples {
    // One value per cell or per point, at the index of that cell or point in the region.
    std::vector<double> values;
    bool cells = false; // cell data (else point data)
};

// A probed region has lost the difference between point and cell fields, so there the association
// counts for the error text only. Elsewhere "point" selects point data and any other text cell
// data.
vtkDataArray* fieldArray(const Region& r, const json& selection)
{
    const std::string name = text(selection, "name"), association = text(selection, "association");
    vtkFieldData* data = r.probed || association == "point"
                             ? static_cast<vtkFieldData*>(r.data->GetPointData())
                             : static_cast<vtkFieldData*>(r.data->GetCellData());
    vtkDataArray* a = data->GetArray(name.c_str());
    if (!a)
        throw ToolError("the dataset has no " + association + " field \"" + name + "\"");
    return a;
}

// Reduces a field to one number per tuple. symbol is used for the error text alone, to name the
// expression binding that asked for the component.
Samples selectedSamples(const Region& r, const json& selection, const std::string& symbol = "")
{
    vtkDataArray* a = fieldArray(r, selection);
    const std::string component = text(selection, "component");
    const int n = a->GetNumberOfComponents();
    // -1 stands for the magnitude; "scalar" and "x" both mean the first component.
    int index = -1;
    if (component == "x" || component == "scalar")
        index = 0;
    else if (component == "y")
        index = 1;
    else if (component == "z")
        index = 2;
    else if (component != "magnitude")
        throw ToolError(
            (symbol.empty() ? "the field selection" : "binding \"" + symbol + "\"") +
            " selects \"" + component +
            "\"; expressions and reductions take a scalar (x, y, z, scalar or magnitude)");
    // Catches for instance z on a field of two components. A magnitude passes with its -1 and
    // works for a field of any width.
    if (index >= n)
        throw ToolError("field \"" + text(selection, "name") + "\" has no " + component +
                        " component");
    Samples s;
    s.cells = !r.probed && text(selection, "association") == "cell";
    s.values.resize(static_cast<std::size_t>(a->GetNumberOfTuples()));
    for (vtkIdType t = 0; t < a->GetNumberOfTuples(); ++t) {
        if (index >= 0) {
            s.values[t] = a->GetComponent(t, index);
            continue;
        }
        // (3, 4) gives 5. For a field of one component this is the absolute value, so its sign is
        // lost.
        double squares = 0;
        for (int c = 0; c < n; ++c)
            squares += a->GetComponent(t, c) * a->GetComponent(t, c);
        s.values[t] = std::sqrt(squares);
    }
    return s;
}

Samples expressionSamples(const Region& r, const json& expression)
{
    // symbols, columns and constants have one entry per binding at the same index. A field binding
    // fills its column and gets a placeholder constant of 0; a constant binding leaves its column
    // empty, which is how the loop below tells them apart.
    std::vector<std::string> symbols;
    std::vector<Samples> columns;
    std::vector<double> constants;
    std::optional<bool> cells;
    const json bindings = expression.contains("bindings") && expression["bindings"].is_array()
                              ? expression["bindings"]
                              : json::array();
    for (const json& b : bindings) {
        const std::string symbol = text(b, "symbol");
        symbols.push_back(symbol);
        if (b.contains("field") && b["field"].is_object()) {
            columns.push_back(selectedSamples(r, b["field"], symbol));
            // Point and cell samples have different lengths and indexes, so they can't be combined
            // tuple by tuple. In a probed region all fields are point data, and this never
            // triggers there.
            if (cells && *cells != columns.back().cells)
                throw ToolError("expression \"" + text(expression, "text") +
                                "\" mixes point and cell fields");
            cells = columns.back().cells;
            constants.push_back(0);
        } else {
            columns.push_back({});
            constants.push_back(number(b["constant"], "value").value_or(NAN));
        }
    }
    // Built after the bindings are collected, because the parser needs the symbols. Their order
    // also fixes the order of the numbers handed to evaluate.
    const Expression parsed(text(expression, "text"), symbols);
    Samples out;
    // Constants alone are sampled per cell.
    out.cells = cells.value_or(true);
    const vtkIdType count = out.cells ? r.data->GetNumberOfCells() : r.data->GetNumberOfPoints();
    out.values.resize(static_cast<std::size_t>(count));
    std::vector<double> values(symbols.size());
    for (vtkIdType t = 0; t < count; ++t) {
        for (std::size_t k = 0; k < symbols.size(); ++k)
            values[k] = columns[k].values.empty() ? constants[k] : columns[k].values[t];
        out.values[t] = parsed.evaluate(values.data());
    }
    return out;
}

// ---- reductions ----

struct Cell {
    // count includes the non-finite samples and finite leaves them out; cellJSON reports the
    // difference.
    double value = 0;
    std::int64_t count = 0, finite = 0;
};

struct Integrals {
    double integral = 0, squares = 0, measure = 0;
};

// The names of the arrays that vtkCellSizeFilter writes. Dimensions other than 1 and 2 give
// "Volume".
const char* measureName(int dimension)
{
    return dimension == 1 ? "Length" : dimension == 2 ? "Area" : "Volume";
}

// The size of the simplex of `corners` points (a segment, a triangle or a
// tetrahedron) from `first` on: never negative, whichever way it turns.
double simplexSize(vtkPoints* points, vtkIdType first, int corners)
{
    // Room for the largest simplex, a tetrahedron; corners must not exceed 4.
    double p[4][3];
    for (int k = 0; k < corners; ++k)
        points->GetPoint(first + k, p[k]);
    switch (corners) {
    case 2:
        return std::sqrt(vtkMath::Distance2BetweenPoints(p[0], p[1]));
    case 3:
        return vtkTriangle::TriangleArea(p[0], p[1], p[2]);
    case 4:
        return std::fabs(vtkTetra::ComputeVolume(p[0], p[1], p[2], p[3]));
    default:
        return 0;
    }
}

// The integrals of the samples and of their squares over the region's
// cells of its highest dimension, and their measure. Each cell is cut into
// simplices (VTK's triangulation), each counted with its absolute size:
// the solvers' files may hold cells of either turn. Point samples are
// linear over a simplex (its size times their mean), a cell sample is
// constant over its cell. Cells that touch a non-finite sample are left out
// of the integrals and the measure.
Integrals integrate(vtkDataSet* region, const Samples& s)
{
    Integrals out;
    const int dimension = cellDimension(region);
    // A region of points alone has no size. Its integrals and measure stay 0, and reduce then
    // refuses an integral, average or rms.
    if (dimension == 0)
        return out;
    const int corners = dimension + 1;
    auto sample = [&](vtkIdType i) { return s.values[static_cast<std::size_t>(i)]; };
    vtkNew<vtkGenericCell> cell;
    vtkNew<vtkIdList> simplexIDs;
    vtkNew<vtkPoints> simplexPoints;
    for (vtkIdType c = 0; c < region->GetNumberOfCells(); ++c) {
        region->GetCell(c, cell);
        // Triangles stored next to tetrahedra are skipped, as adding areas to volumes would make
        // no sense.
        if (cell->GetCellDimension() != dimension)
            continue;
        // A cell sample is tested once. With point samples, every point of the cell is tested
        // until the first one that isn't finite.
        bool finite = !s.cells || std::isfinite(sample(c));
        for (vtkIdType k = 0; !s.cells && finite && k < cell->GetNumberOfPoints(); ++k)
            finite = std::isfinite(sample(cell->GetPointId(k)));
        if (!finite)
            continue;
        // Returns the corners in runs of dimension + 1 ids, which are still point numbers of the
        // region. A quadrilateral gives 6 ids, so the loop runs with first = 0 and first = 3.
        cell->Triangulate(0, simplexIDs, simplexPoints);
        for (vtkIdType first = 0; first + corners <= simplexIDs->GetNumberOfIds();
             first += corners) {
            const double size = simplexSize(simplexPoints, first, corners);
            double mean = 0, meanSquare = 0;
            if (s.cells) {
                mean = sample(c);
                meanSquare = mean * mean;
            } else {
                // Corner values 1, 2 and 6 give a mean of 3 and a mean square of 41/3. A triangle
                // of area 2 then adds 6 to the integral and 82/3 to the squares. The squares are
                // averaged at the corners and not taken from the mean.
                for (int k = 0; k < corners; ++k) {
                    const double x = sample(simplexIDs->GetId(first + k));
                    mean += x / corners;
                    meanSquare += x * x / corners;
                }
            }
            out.measure += size;
            out.integral += size * mean;
            out.squares += size * meanSquare;
        }
    }
    return out;
}

// The size of the region's cells: lengths, areas or volumes.
double regionMeasure(vtkDataSet* region)
{
    VtkMessages messages;
    vtkNew<vtkCellSizeFilter> sizes;
    sizes->SetInputData(region);
    sizes->Update();
    messages.check("cell sizes");
    vtkDataSet* out = vtkDataSet::SafeDownCast(sizes->GetOutputDataObject(0));
    // One array is summed, the one that belongs to the region's highest dimension.
    vtkDataArray* a =
        out ? out->GetCellData()->GetArray(measureName(cellDimension(region))) : nullptr;
    if (!a)
        throw ToolError("cell sizes: no result");
    // A cell's size is signed by the turn of its vertices; either turn counts.
    double total = 0;
    for (vtkIdType c = 0; c < a->GetNumberOfTuples(); ++c)
        total += std::fabs(a->GetComponent(c, 0));
    return total;
}

// ---- writing ----

void writeJSON(OutputFile& file, const ordered& doc)
{
    // commit comes last, so a write that throws never reaches it.
    file.write(doc.dump());
    file.commit();
}

// Shared by both XML writers, which are passed as vtkNew objects. The caller creates file
// beforehand, and it is committed here once VTK's messages and return value have both been
// checked.
template <class Writer>
void writeDataset(Writer& writer, vtkDataObject* data, OutputFile& file, const std::string& shown)
{
    VtkMessages messages;
    writer->SetInputData(data);
    writer->SetFileName(file.fd().procPath().c_str());
    // Field data goes into one raw binary block at the end of the file. The 64-bit headers allow
    // arrays beyond 4 GiB.
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOff();
    writer->SetHeaderTypeToUInt64();
    const int written = writer->Write();
    messages.check("write " + shown);
    if (written != 1)
        throw ToolError("write " + shown + ": failed");
    file.commit();
}

// Six digits with leading zeros, so that names sort in recipe order: 7 gives "000007.json".
std::string valueName(std::size_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.json", k);
    return name;
}

// ---- view filters ----

std::vector<double> boundsCenter(vtkDataSet* data)
{
    // The middle of the bounding box, which may lie outside the material, for instance in a hole.
    double b[6];
    data->GetBounds(b);
    return {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
}

double diagonal(vtkDataSet* data)
{
    // VTK's length of a dataset is the diagonal of its bounding box. The seed radius and the
    // streamline steps scale with it.
    return data->GetLength();
}

// Used by clip and slice. A vector that is absent or malformed falls back to its default: the
// middle of the bounds, or the x direction.
vtkSmartPointer<vtkPlane> planeOf(const json& filter, vtkDataSet* data)
{
    std::vector<double> origin = vec3(filter, "origin"), normal = vec3(filter, "normal");
    if (origin.empty())
        origin = boundsCenter(data);
    if (normal.empty())
        normal = {1, 0, 0};
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(origin.data());
    plane->SetNormal(normal.data());
    return plane;
}

// The field as point data on the grid (cell data is averaged to the points),
// as the contour and streamline filters need it.
vtkSmartPointer<vtkDataSet> withPointField(vtkUnstructuredGrid* grid, const std::string& name,
                                           int& components)
{
    // Point data is searched first, so it wins when a cell field has the same name. The grid
    // itself is returned in that case, and callers must not change it.
    vtkDataArray* a = grid->GetPointData()->GetArray(name.c_str());
    vtkSmartPointer<vtkDataSet> data = grid;
    if (!a) {
        if (!grid->GetCellData()->GetArray(name.c_str()))
            throw ToolError("the result has no field \"" + name + "\"");
        vtkNew<vtkCellDataToPointData> toPoints;
        toPoints->SetInputData(grid);
        toPoints->Update();
        data = toPoints->GetOutput();
        // The array is fetched again because the averaged field lives in the new dataset and not
        // in grid.
        a = data->GetPointData()->GetArray(name.c_str());
    }
    components = a->GetNumberOfComponents();
    return data;
}

// Contours follow the first component of the field. The range is taken from its finite samples, so
// a single infinity can't stretch the levels.
vtkSmartPointer<vtkPolyData> contour(const json& filter, vtkUnstructuredGrid* grid)
{
    const std::string name = text(filter, "field");
    int components = 0;
    vtkSmartPointer<vtkDataSet> data = withPointField(grid, name, components);
    const std::int64_t levels =
        filter.contains("levels") ? filter["levels"].get<std::int64_t>() : kDefaultLevels;
    if (levels < 1 || levels > kMaxLevels)
        throw ToolError("contour \"" + text(filter, "id") + "\": levels must be between 1 and " +
                        std::to_string(kMaxLevels) + " in this tool");
    vtkDataArray* a = data->GetPointData()->GetArray(name.c_str());
    double low = INFINITY, high = -INFINITY;
    for (vtkIdType t = 0; t < a->GetNumberOfTuples(); ++t) {
        const double x = a->GetComponent(t, 0);
        if (std::isfinite(x)) {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    VtkMessages messages;
    vtkNew<vtkContourFilter> filterVTK;
    filterVTK->SetInputData(data);
    filterVTK->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS,
                                      name.c_str());
    // Each level lies in the middle of one of equal bands: a range from 0 to 10 with 5 levels
    // gives 1, 3, 5, 7 and 9. No level falls on the minimum or maximum, where a contour shrinks to
    // points or patches. Without a finite sample low stays above high and the loop is skipped.
    if (low <= high)
        for (std::int64_t k = 0; k < levels; ++k)
            filterVTK->SetValue(static_cast<int>(k), low + (high - low) *
                                                               (static_cast<double>(k) + 0.5) /
                                                               static_cast<double>(levels));
    filterVTK->Update();
    messages.check("contour");
    return filterVTK->GetOutput();
}

// Orthonormal u, v across the normal n.
void planeBasis(std::vector<double> n, double u[3], double v[3])
{
    // n is a copy, so it can be normalised in place. It must not be the zero vector, as it is
    // divided by its length.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n)
        x /= len;
    // A helper axis that is not parallel to n: x normally, y once n leans to x by 0.9 or more.
    // Crossing n with a nearly parallel axis would give a vector close to zero and an unreliable
    // direction.
    const double a[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    u[0] = a[1] * n[2] - a[2] * n[1];
    u[1] = a[2] * n[0] - a[0] * n[2];
    u[2] = a[0] * n[1] - a[1] * n[0];
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int i = 0; i < 3; ++i)
        u[i] /= lu;
    // n and u are perpendicular unit vectors, so v has length 1 already. For n = (0, 0, 1) the
    // result is u = (0, -1, 0) and v = (1, 0, 0).
    v[0] = n[1] * u[2] - n[2] * u[1];
    v[1] = n[2] * u[0] - n[0] * u[2];
    v[2] = n[0] * u[1] - n[1] * u[0];
}

// Used both for placing the seeds and for the total in derive, so the point budget is divided by
// the number of seeds really placed.
std::int64_t seedCount(const json& filter)
{
    return filter.contains("n_points") ? filter["n_points"].get<std::int64_t>() : kDefaultSeeds;
}

// Seeds on a disc (a sunflower spiral) or a rectangle (a grid) across the
// seed normal; without a shape a disc across z around the seed centre or
// the middle of the result.
vtkSmartPointer<vtkPolyData> seeds(const json& filter, vtkDataSet* data)
{
    const std::int64_t n = seedCount(filter);
    std::vector<double> center = vec3(filter, "seed_center"), normal = vec3(filter, "seed_normal");
    if (center.empty())
        center = boundsCenter(data);
    if (normal.empty())
        normal = {0, 0, 1};
    double u[3], v[3];
    planeBasis(normal, u, v);
    vtkNew<vtkPoints> points;
    const std::string shape = text(filter, "seed_shape");
    if (shape == "rectangle") {
        const double w = number(filter, "seed_width").value_or(1),
                     h = number(filter, "seed_height").value_or(1);
        // Chooses the columns so that the grid's cells are about square. 64 seeds on a 2 x 1
        // rectangle give sqrt(128) = 11.3, so 11 columns and 6 rows, the last row holding 9 seeds.
        // At least one column is kept for a very narrow shape.
        const auto cols =
            std::max<std::int64_t>(1, std::llround(std::sqrt(static_cast<double>(n) * w / h)));
        const std::int64_t rows = (n + cols - 1) / cols;
        for (std::int64_t k = 0; k < n; ++k) {
            // Column and row centres, measured from the middle of the rectangle. With 11 columns
            // and width 2 the first seed lies at -0.909, so seeds stay off the border.
            const double a =
                ((static_cast<double>(k % cols) + 0.5) / static_cast<double>(cols) - 0.5) * w;
            const double b =
                ((static_cast<double>(k / cols) + 0.5) / static_cast<double>(rows) - 0.5) * h;
            points->InsertNextPoint(center[0] + a * u[0] + b * v[0],
                                    center[1] + a * u[1] + b * v[1],
                                    center[2] + a * u[2] + b * v[2]);
        }
    } else {
        // Every shape other than "rectangle" ends up here, an absent one included. The default
        // radius is a tenth of the diagonal.
        const double r = number(filter, "seed_radius").value_or(diagonal(data) / 10);
        // The golden angle, about 2.4 radians. Turning by it from seed to seed keeps them from
        // lining up in spokes.
        const double golden = M_PI * (3 - std::sqrt(5.0));
        for (std::int64_t k = 0; k < n; ++k) {
            // The square root gives each seed the same share of the disc's area; a linear radius
            // would crowd them at the centre. With 64 seeds the first lies at 0.088 r and the last
            // at 0.996 r.
            const double rho =
                r * std::sqrt((static_cast<double>(k) + 0.5) / static_cast<double>(n));
            const double c = rho * std::cos(golden * static_cast<double>(k)),
                         s = rho * std::sin(golden * static_cast<double>(k));
            points->InsertNextPoint(center[0] + c * u[0] + s * v[0],
                                    center[1] + c * u[1] + s * v[1],
                                    center[2] + c * u[2] + s * v[2]);
        }
    }
    auto out = vtkSmartPointer<vtkPolyData>::New();
    out->SetPoints(points);
    return out;
}

vtkSmartPointer<vtkPolyData> streamline(const json& filter, vtkUnstructuredGrid* grid,
                                        std::int64_t totalSeeds)
{
    const std::string name = text(filter, "field");
    int components = 0;
    vtkSmartPointer<vtkDataSet> data = withPointField(grid, name, components);
    // The array is checked after the field has been moved to the points, so point and cell vectors
    // are treated alike.
    if (components < 2)
        throw ToolError("streamline \"" + text(filter, "id") + "\": field \"" + name +
                        "\" is not a vector");
    // The tracer takes three components: a plane field gets z = 0.
    vtkDataArray* a = data->GetPointData()->GetArray(name.c_str());
    vtkNew<vtkDoubleArray> velocity;
    velocity->SetName("streamline_velocity");
    velocity->SetNumberOfComponents(3);
    velocity->SetNumberOfTuples(a->GetNumberOfTuples());
    for (vtkIdType t = 0; t < a->GetNumberOfTuples(); ++t)
        for (int c = 0; c < 3; ++c)
            velocity->SetComponent(t, c, c < components ? a->GetComponent(t, c) : 0.0);
    // The shallow copy shares the mesh and fields but has its own list of arrays. Without it the
    // velocity array would be added to the grid that the other views and the evaluations use.
    auto copy = vtkSmartPointer<vtkUnstructuredGrid>::New();
    copy->ShallowCopy(data);
    copy->GetPointData()->AddArray(velocity);
    VtkMessages messages;
    vtkNew<vtkStreamTracer> tracer;
    tracer->SetInputData(copy);
    vtkSmartPointer<vtkPolyData> source = seeds(filter, data);
    tracer->SetSourceData(source);
    tracer->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS,
                                   "streamline_velocity");
    // Steps in lengths of the result's diagonal: a step in cell lengths
    // stalls on a plane grid.
    const double length = diagonal(data);
    // Runge-Kutta 4/5 adapts its step to the local error, so the three step lengths are a start
    // value and the limits it may move between.
    tracer->SetIntegratorTypeToRungeKutta45();
    tracer->SetIntegrationDirectionToBoth();
    tracer->SetIntegrationStepUnit(vtkStreamTracer::LENGTH_UNIT);
    tracer->SetInitialIntegrationStep(length / 500);
    tracer->SetMinimumIntegrationStep(length / 1e5);
    tracer->SetMaximumIntegrationStep(length / 200);
    // Ends a line that would otherwise circle in a closed vortex.
    tracer->SetMaximumPropagation(2 * length);
    // Each seed is traced both ways, hence the factor 2. 64 seeds in all would allow 7812 steps
    // and are capped at 2000; 1000 seeds get 500 steps each way. At least one step is left however
    // many seeds there are.
    const double steps =
        kStreamlinePointBudget / (2.0 * static_cast<double>(std::max<std::int64_t>(1, totalSeeds)));
    tracer->SetMaximumNumberOfSteps(static_cast<vtkIdType>(std::max(1.0, std::min(2000.0, steps))));
    tracer->Update();
    messages.check("streamline");
    vtkSmartPointer<vtkPolyData> out = tracer->GetOutput();
    // The helper array has done its work. The original field is still on the lines under its own
    // name.
    out->GetPointData()->RemoveArray("streamline_velocity");
    return out;
}

// Changes an ASCII lower-case first letter and nothing else: "slice" becomes "Slice". It supplies
// the label of a view that has none.
std::string capitalised(std::string s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Runs one view from the filter's JSON to its file and returns its entry for the report. j is the
// filter's position in the recipe, and totalSeeds matters to streamlines alone.
ordered runFilter(WorkFolder& work, std::size_t j, const json& filter, vtkUnstructuredGrid* grid,
                  std::int64_t totalSeeds)
{
    const std::string id = text(filter, "id"), type = text(filter, "type");
    const bool clip = type == "clip";
    const std::string file = id + (clip ? ".vtu" : ".vtp");
    const std::string shown = "output/postprocess/views/" + file;
    if (!grid)
        throw ToolError("view " + id +
                        " needs the canonical result, which the descriptor does not name");
    // Created before the pipeline runs but committed inside writeDataset, so a filter that fails
    // or has an unknown type does not get as far as the commit.
    std::unique_ptr<OutputFile> out = work.createOutputIn("postprocess/views", file);
    if (clip) {
        VtkMessages messages;
        // Keeps the cells on the side the plane's normal points to and cuts those it crosses. The
        // cells keep their volume, hence the .vtu format here.
        vtkNew<vtkTableBasedClipDataSet> clipper;
        clipper->SetInputData(grid);
        vtkSmartPointer<vtkPlane> plane = planeOf(filter, grid);
        clipper->SetClipFunction(plane);
        clipper->Update();
        messages.check("clip " + id);
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        writeDataset(writer, clipper->GetOutput(), *out, shown);
    } else {
        vtkSmartPointer<vtkPolyData> poly;
        if (type == "slice") {
            VtkMessages messages;
            vtkNew<vtkCutter> cutter;
            cutter->SetInputData(grid);
            vtkSmartPointer<vtkPlane> plane = planeOf(filter, grid);
            cutter->SetCutFunction(plane);
            cutter->Update();
            messages.check("slice " + id);
            // The cutter ends with this block; poly keeps its output alive for the writer.
            poly = cutter->GetOutput();
        } else if (type == "contour") {
            poly = contour(filter, grid);
        } else if (type == "streamline") {
            poly = streamline(filter, grid, totalSeeds);
        } else {
            throw ToolError("view " + id + ": type \"" + type + "\" is not known");
        }
        vtkNew<vtkXMLPolyDataWriter> writer;
        writeDataset(writer, poly, *out, shown);
    }
    std::cout << "derive: view " << id << " (" << type << ") written to " << shown << std::endl;
    const std::string label = text(filter, "label");
    // spec repeats the filter as the recipe gave it. The dump and parse turn it from the sorted
    // JSON type into the ordered one.
    return ordered{{"index", j},
                   {"id", "view-" + id},
                   {"type", type},
                   {"kind", type},
                   {"label", label.empty() ? capitalised(type) : label},
                   {"source", "user_filter"},
                   {"filter_id", id},
                   {"spec", ordered::parse(filter.dump())},
                   {"path", shown},
                   {"file", shown}};
}

// ---- evaluations ----

struct Units {
    std::string coordinateUnit;
    // The key is association and name together, because a point field and a cell field may share a
    // name yet have different units.
    std::map<std::pair<std::string, std::string>, std::string> fieldUnits;
};

// "mm" gives "mm" for a length, "mm^2" for an area and "mm^3" for a volume. An unknown unit stays
// empty, and callers then leave the key out.
std::string measureUnit(const Units& c, int dimension)
{
    if (c.coordinateUnit.empty())
        return "";
    return dimension == 1 ? c.coordinateUnit : c.coordinateUnit + "^" + std::to_string(dimension);
}

ordered cellJSON(const Cell& c)
{
    return ordered{{"value", c.value},
                   {"value_count", c.count},
                   {"finite_value_count", c.finite},
                   {"non_finite_value_count", c.count - c.finite}};
}

// Turns the samples of one column into its value and counts, and hands the integrated size of the
// region back through measure.
Cell reduce(const std::string& op, vtkDataSet* region, const Samples& s, const std::string& id,
            double& measure)
{
    Cell cell;
    cell.count = static_cast<std::int64_t>(s.values.size());
    double low = INFINITY, high = -INFINITY;
    // The extremes look at every finite sample, also those of cells that integrate leaves out for
    // their lower dimension.
    for (double x : s.values)
        if (std::isfinite(x)) {
            ++cell.finite;
            low = std::min(low, x);
            high = std::max(high, x);
        }
    if (cell.finite == 0)
        throw ToolError("evaluation " + id + ": no finite sample in its region");
    // The row reports the measure for every operator; only the integrals
    // need one.
    const Integrals in = integrate(region, s);
    measure = in.measure;
    if (op == "minimum") {
        cell.value = low;
    } else if (op == "maximum") {
        cell.value = high;
    } else if (op == "integral" || op == "average" || op == "rms") {
        // Written as a negation so that a NaN measure is refused too. A minimum or maximum needs
        // no size and works on a region of measure 0.
        if (!(measure > 0))
            throw ToolError("evaluation " + id + ": its region has no size");
        // measure covers just the cells that entered the integral, so cells with non-finite
        // samples don't pull the average towards zero. An integral of 6 over a measure of 2 gives
        // an average of 3.
        cell.value = op == "integral"  ? in.integral
                     : op == "average" ? in.integral / measure
                                       : std::sqrt(std::max(0.0, in.squares / measure));
    } else {
        throw ToolError("evaluation " + id + ": operator \"" + op + "\" is not known");
    }
    return cell;
}

// A field comes before expressions, the same choice as in columnsOf. Both must keep that order,
// because the cells of a row are matched to the columns by position.
std::vector<Samples> samplesOf(const json& evaluation, const Region& region)
{
    std::vector<Samples> out;
    if (evaluation.contains("field") && evaluation["field"].is_object())
        out.push_back(selectedSamples(region, evaluation["field"]));
    else if (evaluation.contains("expressions") && evaluation["expressions"].is_array())
        for (const json& x : evaluation["expressions"])
            out.push_back(expressionSamples(region, x));
    return out;
}

// One row of an evaluation over one dataset (the result or a frame).
ordered evaluateRow(const json& evaluation, vtkUnstructuredGrid* base, Inputs& inputs,
                    const Units& ctx, const std::string& columnUnit, std::int64_t index)
{
    const std::string id = text(evaluation, "id"), kind = text(evaluation, "kind"),
                      support = text(evaluation, "support");
    ordered row{{"index", index}};
    ordered cells = ordered::array();
    // A distance depends on its two points alone, so it is answered before the scope is looked at:
    // (0, 0, 0) and (3, 4, 0) give 5.
    if (kind == "measurement" && support == "distance") {
        const json& points = evaluation["points"];
        double squares = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = points[1][c].get<double>() - points[0][c].get<double>();
            squares += d * d;
        }
        cells.push_back(cellJSON({std::sqrt(squares), 1, 1}));
        row["values"] = cells;
        return row;
    }
    const Region region = regionOf(evaluation["scope"], base, inputs);
    if (kind == "measurement") {
        // No field is sampled here. The counts in the cell are numbers of mesh cells, all taken as
        // finite.
        const double size = regionMeasure(region.data);
        if (!(size > 0))
            throw ToolError("evaluation " + id + ": its region has no size");
        cells.push_back(
            cellJSON({size, region.data->GetNumberOfCells(), region.data->GetNumberOfCells()}));
        row["values"] = cells;
        row["measure"] = ordered{{"value", size}};
        if (!columnUnit.empty())
            row["measure"]["unit"] = columnUnit;
        return row;
    }
    if (kind == "point") {
        // The point is wrapped in a dataset of its own, so that the same probe used for support
        // meshes interpolates the fields at it.
        const std::vector<double> p = vec3(evaluation, "point");
        vtkNew<vtkPoints> points;
        points->InsertNextPoint(p.data());
        vtkNew<vtkPolyData> at;
        at->SetPoints(points);
        vtkSmartPointer<vtkDataSet> probed = probeOnto(at, region.data);
        vtkDataArray* valid = probed->GetPointData()->GetArray("vtkValidPointMask");
        // The probe writes 0 for a point outside the region, which would look like a real value;
        // the mask tells the two apart.
        if (!valid || valid->GetComponent(0, 0) == 0)
            throw ToolError("evaluation " + id + ": the point lies outside its region");
        // Marked as probed because cell fields arrive as point data as well, and the recipe's
        // association would look in the wrong place.
        const Region atPoint{probed, true};
        for (const Samples& s : samplesOf(evaluation, atPoint)) {
            // An empty list of samples counts as NaN and is refused along with non-finite values.
            const double x = s.values.empty() ? NAN : s.values[0];
            if (!std::isfinite(x))
                throw ToolError("evaluation " + id + ": the value at the point is not finite");
            cells.push_back(cellJSON({x, 1, 1}));
        }
        row["values"] = cells;
        return row;
    }
    double measure = 0;
    for (const Samples& s : samplesOf(evaluation, region))
        cells.push_back(
            cellJSON(reduce(text(evaluation, "operator"), region.data, s, id, measure)));
    row["values"] = cells;
    row["measure"] = ordered{{"value", measure}};
    // The exponent follows the cells actually found in the region and not the support named in the
    // recipe.
    const std::string unit = measureUnit(ctx, cellDimension(region.data));
    if (!unit.empty())
        row["measure"]["unit"] = unit;
    return row;
}

// Describes the columns without reading a dataset. measureUnitText is set for measurements alone,
// and evaluateRow puts it on their measure; otherwise it stays as the caller passed it.
ordered columnsOf(const json& evaluation, const Units& ctx, std::string& measureUnitText)
{
    const std::string kind = text(evaluation, "kind"), support = text(evaluation, "support");
    ordered columns = ordered::array();
    if (kind == "measurement") {
        ordered c{{"id", "measure"},
                  {"label", text(evaluation, "label")},
                  {"expression", support == "distance" ? "distance" : "measure"}};
        // A distance and a line are lengths, a surface is an area, and every other support counts
        // as a volume.
        const int dimension = support == "distance" || support == "line" ? 1
                              : support == "surface"                     ? 2
                                                                         : 3;
        measureUnitText = measureUnit(ctx, dimension);
        if (!measureUnitText.empty())
            c["unit"] = measureUnitText;
        columns.push_back(c);
        return columns;
    }
    if (evaluation.contains("field") && evaluation["field"].is_object()) {
        const json& f = evaluation["field"];
        ordered c{{"id", "value"}, {"label", text(f, "name")}, {"expression", "value"}};
        // The unit is looked up by association and name; a field without one gets no "unit" key.
        // Expression columns below never carry one.
        const auto unit = ctx.fieldUnits.find({text(f, "association"), text(f, "name")});
        if (unit != ctx.fieldUnits.end() && !unit->second.empty())
            c["unit"] = unit->second;
        columns.push_back(c);
        return columns;
    }
    for (const json& x : evaluation["expressions"])
        columns.push_back(ordered{
            {"id", text(x, "id")}, {"label", text(x, "label")}, {"expression", text(x, "text")}});
    return columns;
}

// Evaluates over the canonical result, giving one row, or over the frames of a series, giving one
// row each. base may be null for a series, as it is not used there.
ordered runEvaluation(WorkFolder& work, std::size_t i, const json& evaluation,
                      vtkUnstructuredGrid* base, Inputs& inputs, const Units& ctx,
                      const std::string& resultSetID)
{
    const std::string id = text(evaluation, "id");
    std::string unit;
    // Has to come before the rows, since it also determines the unit they report.
    const ordered columns = columnsOf(evaluation, ctx, unit);
    const json& source = evaluation["source"];
    const bool series = text(source, "kind") == "field_series";
    ordered rows = ordered::array();
    json parameter;
    if (series) {
        const auto s = inputs.series.find(text(source, "series_id"));
        if (s == inputs.series.end())
            throw ToolError("evaluation " + id + ": the descriptor has no series \"" +
                            text(source, "series_id") + "\"");
        parameter = s->second["parameter"];
        for (const json& frame : s->second["frames"]) {
            // The grid lives for one turn of the loop, so a long series holds one frame in memory
            // at a time.
            vtkSmartPointer<vtkUnstructuredGrid> grid =
                readGrid(work, "input/" + text(frame, "path"));
            ordered row = evaluateRow(evaluation, grid, inputs, ctx, unit,
                                      frame["index"].get<std::int64_t>());
            // The row is rebuilt because the ordered JSON type keeps the order of insertion: this
            // puts the sample's identity right behind the index, ahead of values and measure.
            ordered withIdentity{{"index", row["index"]},
                                 {"sample_id", frame["sample_id"].get<std::int64_t>()},
                                 {"parameter_value", frame["parameter_value"].get<double>()}};
            for (auto it = row.begin(); it != row.end(); ++it)
                if (it.key() != "index")
                    withIdentity[it.key()] = it.value();
            rows.push_back(withIdentity);
        }
    } else {
        if (!base)
            throw ToolError("evaluation " + id +
                            " needs the canonical result, which the descriptor does not name");
        rows.push_back(evaluateRow(evaluation, base, inputs, ctx, unit, 0));
    }
    // One non-finite sample behind one cell of one row is enough to mark the whole evaluation as
    // partial.
    bool partial = false;
    for (const auto& row : rows)
        for (const auto& cell : row["values"])
            partial = partial || cell["non_finite_value_count"].get<std::int64_t>() > 0;
    // A series is a table even if it has a single frame and a single column.
    const std::string kind = columns.size() > 1 || series ? "table" : "scalar";
    ordered value{{"schema_version", 1},
                  {"id", id},
                  {"label", text(evaluation, "label")},
                  {"kind", kind},
                  {"evaluation_kind", text(evaluation, "kind")}};
    // Left out when the recipe gives none.
    if (!text(evaluation, "operator").empty())
        value["operator"] = text(evaluation, "operator");
    value["support"] = text(evaluation, "support");
    value["source"] = ordered::parse(evaluation["source"].dump());
    value["scope"] = ordered::parse(evaluation["scope"].dump());
    value["status"] = partial ? "partial" : "available";
    value["columns"] = columns;
    value["rows"] = rows;
    if (series)
        value["parameter"] = ordered::parse(parameter.dump());
    value["source_result_set_id"] = resultSetID;
    // The temporary that owns the output file lives to the end of this statement, which covers
    // both the write and the commit.
    writeJSON(*work.createOutputIn("values", valueName(i)), value);
    std::cout << "derive: value " << id << " written to output/values/" << valueName(i)
              << std::endl;
    return ordered{{"index", i},
                   {"id", id},
                   {"label", text(evaluation, "label")},
                   {"kind", kind},
                   {"status", value["status"]},
                   {"path", "output/values/" + valueName(i)},
                   {"type", "derived_value"}};
}

} // namespace

// Reads and checks the recipe and descriptor, then runs the filters and the evaluations in recipe
// order and writes the report at the end. A failure anywhere throws and ends the run; results
// written before it stay behind without a report.
void derive(const std::string& workFolder)
{
    WorkFolder work(workFolder);
    // Both files are looked for first, so the message can name the pair instead of whichever is
    // read first.
    if (!work.openInput(kRecipeFile) || !work.openInput(kDatasetFile))
        throw ToolError("derive needs both input/recipe.json and input/dataset.json");
    const json manifest = readJSON(work, kRecipeFile);
    // is_object has to be tested first, because value() throws its own exception on anything else.
    // The manifest and the recipe inside it each carry a version.
    if (!manifest.is_object() || manifest.value("schema_version", 0) != 1 ||
        !manifest.contains("recipe") || !manifest["recipe"].is_object())
        throw ToolError("input/recipe.json is not a recipe manifest of schema version 1");
    const json& recipe = manifest["recipe"];
    if (recipe.value("schema_version", 0) != 1)
        throw ToolError("input/recipe.json: the recipe is not of schema version 1");
    // A recipe without filters or evaluations is valid: the lists are empty and the report still
    // gets written.
    const json filters = recipe.contains("view") && recipe["view"].contains("filters")
                             ? recipe["view"]["filters"]
                             : json::array();
    const json evaluations = recipe.contains("evaluations") ? recipe["evaluations"] : json::array();
    if (!filters.is_array() || !evaluations.is_array())
        throw ToolError("input/recipe.json: filters and evaluations must be lists");
    // Checked before a dataset is read, so an oversized recipe fails early.
    if (filters.size() > kMaxFilters || evaluations.size() > kMaxEvaluations)
        throw ToolError("input/recipe.json: more than " + std::to_string(kMaxFilters) +
                        " filters or " + std::to_string(kMaxEvaluations) + " evaluations");

    Inputs inputs;
    inputs.work = &work;
    inputs.descriptor = readJSON(work, kDatasetFile);
    const json& d = inputs.descriptor;
    if (!d.is_object() || d.value("schema_version", 0) != 2)
        throw ToolError("input/dataset.json is not a dataset descriptor of schema version 2");
    const std::string resultSetID = text(d, "result_set_id");
    Units ctx;
    ctx.coordinateUnit = text(d, "coordinate_unit");
    ordered available = ordered::array();
    for (const json& f : d.value("fields", json::array())) {
        // Every field's unit is kept for the columns, but only fields with the role "physical" are
        // listed in the report.
        ctx.fieldUnits[{text(f, "association"), text(f, "name")}] = text(f, "unit");
        if (text(f, "role") == "physical")
            available.push_back(text(f, "name"));
    }
    for (const json& s : d.value("supports", json::array()))
        inputs.supportPaths[text(s, "kind")] = text(s, "path");
    for (const json& s : d.value("series", json::array()))
        inputs.series[text(s, "id")] = s;

    // Stays null when the descriptor names no canonical result. Views and evaluations of that
    // result then fail with a message, while those over a series can still run.
    vtkSmartPointer<vtkUnstructuredGrid> base;
    std::string canonicalPath;
    if (d.contains("canonical") && d["canonical"].is_object()) {
        canonicalPath = "input/" + text(d["canonical"], "path");
        base = readGrid(work, canonicalPath);
        std::cout << "derive: read " << canonicalPath << " (" << base->GetNumberOfPoints()
                  << " points, " << base->GetNumberOfCells() << " cells)" << std::endl;
    }

    // Summed over all streamline views before the first one runs, because each view's step limit
    // depends on the total. Two views of 500 seeds get the same limit as one of 1000.
    std::int64_t totalSeeds = 0;
    for (const json& f : filters)
        if (text(f, "type") == "streamline")
            totalSeeds += seedCount(f);
    ordered views = ordered::array(), values = ordered::array();
    for (std::size_t j = 0; j < filters.size(); ++j)
        views.push_back(runFilter(work, j, filters[j], base, totalSeeds));
    for (std::size_t i = 0; i < evaluations.size(); ++i)
        values.push_back(runEvaluation(work, i, evaluations[i], base, inputs, ctx, resultSetID));

    // "done" and a missing count of 0 can be written as constants, since a view or value that
    // fails has already thrown by now. The source result is null when there is no canonical
    // dataset.
    ordered report{
        {"schema_version", 2},
        {"status", "done"},
        {"workspace_schema_version", 2},
        {"result_set_id", resultSetID},
        {"source", ordered{{"result", canonicalPath.empty() ? ordered() : ordered(canonicalPath)}}},
        {"available_fields", available},
        {"views", views},
        {"values", values},
        {"summary", ordered{{"artifact_count", views.size() + values.size()},
                            {"view_count", views.size()},
                            {"value_count", values.size()},
                            {"available_count", values.size()},
                            {"missing_count", 0}}}};
    // Written last, so a report in the output folder means that all the views and values it lists
    // are already there.
    OutputFile reportFile = work.createOutput("derivation_report.json");
    writeJSON(reportFile, report);
    std::cout << "derive: " << views.size() << " views and " << values.size() << " values written"
              << std::endl;
}

} // namespace pyvista_tool
