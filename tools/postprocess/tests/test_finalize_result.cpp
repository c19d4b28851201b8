// The built tool on publication work folders laid out as the backend lays
// them out: the outputs of real runnex runs under input/solve with the
// solver's output manifest, and the boundary view that the backend makes
// from the mesh under input/solve/calculation. The report must pass the
// backend's strict reader and its checks, and result.vtu read back with VTK
// must hold what the report says.
#include "runnex_runs.h"
#include "tool_runs.h"

#include "Read.h"
#include "ResultManifest.h"
#include "ResultValidation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace runnex_test;
using nlohmann::json;
using pyvista_tool_test::run_tool;
namespace rp = kor::resultpublisher;

// The tests tell three failures apart by exit code: 1 when a well-formed command fails on its work
// folder, 2 when the command line itself is wrong, and 3 for a request that this build cannot
// serve.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotAvailable = 3;
// Compared as a part of the tool's error output, so the tool may print more around it.
constexpr const char* kResultNotAvailable = "solver tables are not available in this build";

// The capacitor of runnex_runs: plates 2 mm apart at 0 and 1 V, so the
// field is 500 V/m everywhere.
constexpr double kCapacitorField = 500.0;

// Returns text, not a json value, because most callers splice it behind a quoted key by string
// concatenation. For "es" and "Mag_E" the type is FieldQuantity, the physics es, and the name
// Mag_E sits one level down under FieldQuantity.
std::string fieldEntry(const std::string& physics, const std::string& quantity)
{
    return json{
        {"FieldQuantity", {{"name", quantity}}}, {"physics", physics}, {"type", "FieldQuantity"}}
        .dump();
}

// Paths come back relative to folder, with forward slashes and in sorted order, so two listings
// can be compared although directory iteration has no fixed order. Folders are not listed, and a
// folder that does not exist throws.
std::set<std::string> filesUnder(const fs::path& folder)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), folder).generic_string());
    return files;
}

// Solves the problem files of folder/output; the new files, sorted.
std::vector<std::string> solve(const fs::path& folder, const std::string& code)
{
    // The listing has to be taken before the run, with the problem files already in place, or
    // these would count as results. A file that the solver only overwrites is not reported, so the
    // folder should hold no results of an earlier run.
    const std::set<std::string> before = filesUnder(folder / "output");
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    // After a failed run the list still comes back, perhaps empty.
    const Outcome o = run_runnex(folder, {"--quiet", "2d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    std::vector<std::string> added;
    for (const std::string& f : filesUnder(folder / "output"))
        if (!before.count(f))
            added.push_back(f);
    return added;
}

// The files are paths relative to input/solve. The assignment id comes from the key,
// "a-postprocessing_1" for postprocessing_1, and so differs from the "r-" id that projection()
// gives, which lets a test see which of the two documents an id was taken from.
json request(const std::string& key, const std::string& type, const std::string& quantity,
             const std::vector<std::string>& files)
{
    return {{"assignment_id", "a-" + key},
            {"compiled_key", key},
            {"type", type},
            {"quantity", quantity},
            {"files", files}};
}

// The mesh as the backend reads it, which begins at the node section (the
// solver also takes a title and a version line before it).
kor::Result<kor::msh2prbmsh::ConversionResult> readMesh(const fs::path& prbmsh)
{
    // The newline in the search ties the match to the start of a line, so a title with "Node" in
    // its middle does not match, and nodes + 1 then drops that newline. When nothing is found, as
    // in a file that already begins with the node section, the whole text is passed on.
    const std::string text = read_file(prbmsh);
    const std::size_t nodes = text.find("\nNode");
    return kor::msh2prbmsh::Read(nodes == std::string::npos ? text : text.substr(nodes + 1));
}

// Replaces a manifest that is already there, which is how the refusal cases swap in their own. The
// requests must be a json array, empty when the base files are all there is.
void writeManifest(const fs::path& work, const std::vector<std::string>& baseFiles,
                   const json& requests)
{
    write_file(work / "input/solve/solver_output_manifest.json",
               json{{"base_files", baseFiles}, {"requests", requests}}.dump());
}

// work/input/solve as the publication places it: the solve's output folder
// and the boundary view the backend derives from the mesh.
fs::path layOutWork(const fs::path& run, const std::vector<std::string>& baseFiles,
                    const json& requests)
{
    // The copy takes the contents of output and not the folder itself, so output/Kor.json becomes
    // input/solve/Kor.json and the manifest's paths hold from there.
    const fs::path work = run / "work";
    fs::create_directories(work / "input/solve/calculation");
    fs::copy(run / "output", work / "input/solve", fs::copy_options::recursive);
    const auto mesh = readMesh(run / "output/Kor.prbmsh");
    // An error object is true when something failed, so EXPECT_FALSE asks for success here and in
    // the other tests of errors.
    EXPECT_FALSE(mesh.err) << mesh.err.text();
    write_file(work / "input/solve/calculation/mesh_boundary.vtk", mesh.value.BoundaryVTK);
    writeManifest(work, baseFiles, requests);
    return work;
}

// Passes no judgement on the outcome, because the refusal cases want a failure. A caller that
// expects success has to look at exit_code before it reads anything under output.
Outcome finalize(const fs::path& work)
{
    return run_tool({"finalize-result", work.string()}, work.parent_path());
}

// The report through the backend's strict reader and the checks that the
// publication runs on it.
rp::Finalization checkedReport(const fs::path& work)
{
    const auto report =
        rp::decodeFinalizationReport(read_file(work / "output/result_finalize.json"));
    EXPECT_FALSE(report.err) << report.err.text();
    // Only a reference into the local report; the return by value copies it before the report goes
    // away.
    const rp::Finalization& f = report.value;
    EXPECT_FALSE(rp::ValidateFields(f.Fields)) << rp::ValidateFields(f.Fields).text();
    EXPECT_FALSE(rp::ValidateGlobals(f.Globals));
    std::vector<rp::ManifestSupport> supports;
    for (const rp::FinalizedSupport& s : f.Supports) {
        // A search with rfind from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(s.Path.rfind("input/solve/calculation/", 0), 0u) << s.Path;
        // The path has been dealt with above and is not handed on; the last member starts out
        // empty.
        supports.push_back({s.Kind, s.Dimension, s.Marker, s.IDs, {}});
    }
    const kor::Error supportError = rp::ValidateSupports(f.Dimension, supports);
    EXPECT_FALSE(supportError) << supportError.text();
    return f;
}

// Returns void so that ASSERT can be used. A failed ASSERT leaves only this function, and the
// caller's loop goes on with the next field.
void expectArrayAsReported(vtkUnstructuredGrid& grid, const rp::ManifestField& f)
{
    SCOPED_TRACE(f.Association + " " + f.Name);
    // The casts give both branches the common base type, which the conditional operator needs.
    // GetArray returns null for a name that is not there, hence the ASSERT before the first use.
    vtkFieldData* data = f.Association == "point" ? static_cast<vtkFieldData*>(grid.GetPointData())
                                                  : static_cast<vtkFieldData*>(grid.GetCellData());
    vtkDataArray* a = data->GetArray(f.Name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNumberOfComponents(), f.Components);
    EXPECT_EQ(a->GetNumberOfTuples(), f.TupleCount);
    EXPECT_EQ(f.TupleCount,
              f.Association == "point" ? grid.GetNumberOfPoints() : grid.GetNumberOfCells());
    // Values are counted per component: three-component vectors on 40 cells make 120 values.
    EXPECT_EQ(f.ValueCount, f.TupleCount * f.Components);
    // The inverted start lets the first value replace both ends. A NaN compares false and so
    // leaves both ends as they are, and an array without tuples keeps the infinities.
    double low = INFINITY, high = -INFINITY;
    for (vtkIdType t = 0; t < a->GetNumberOfTuples(); ++t) {
        // The range of a vector is that of its length, so (300, 400, 0) counts as 500. A scalar is
        // taken as it stands, because the root of its square would turn -2 into 2.
        double squares = 0;
        for (int c = 0; c < a->GetNumberOfComponents(); ++c)
            squares += a->GetComponent(t, c) * a->GetComponent(t, c);
        const double v =
            a->GetNumberOfComponents() == 1 ? a->GetComponent(t, 0) : std::sqrt(squares);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The size must be settled before the two ends are indexed.
    ASSERT_EQ(f.Range.size(), 2u);
    EXPECT_DOUBLE_EQ(f.Range[0], low);
    EXPECT_DOUBLE_EQ(f.Range[1], high);
}

// result.vtu holds exactly the reported arrays, with their counts and ranges.
vtkSmartPointer<vtkUnstructuredGrid> checkedCanonical(const fs::path& work,
                                                      const rp::Finalization& report)
{
    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName((work / "output/result.vtu").c_str());
    reader->Update();
    // The smart pointer takes its own reference to the grid, which therefore outlives the reader
    // when this function returns.
    vtkSmartPointer<vtkUnstructuredGrid> grid = reader->GetOutput();
    // The totals are compared because the loop below looks up only reported names and would not
    // notice an extra array in the file.
    EXPECT_EQ(static_cast<std::size_t>(grid->GetPointData()->GetNumberOfArrays() +
                                       grid->GetCellData()->GetNumberOfArrays()),
              report.Fields.size());
    for (const rp::ManifestField& f : report.Fields)
        expectArrayAsReported(*grid, f);
    return grid;
}

// Gives the first field of that name, point or cell alike, or null when there is none. The pointer
// leads into report.Fields and holds only as long as the report lives unchanged.
const rp::ManifestField* findField(const rp::Finalization& report, const std::string& name)
{
    for (const rp::ManifestField& f : report.Fields)
        if (f.Name == name)
            return &f;
    return nullptr;
}

// Maps each relative path to the file's whole text, so comparing two such maps shows added,
// removed and altered files. Empty folders and file permissions do not show.
std::map<std::string, std::string> contentsUnder(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const std::string& f : filesUnder(folder))
        out[f] = read_file(folder / f);
    return out;
}

TEST(FinalizeResult, MergesTheCapacitorsRequestsFromTheirPasses)
{
    // Two field requests, each solved in a pass folder of its own as the
    // backend's solver plan runs them, gathered under output/requests/.
    RunFolder run;
    write_capacitor(run);
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"postprocessing_1", "Mag_E"}, {"postprocessing_2", "E_Field"}};
    // all collects both entries under their own keys for the document that ends up in the work
    // folder, while each pass gets a document with just one entry.
    json all = json::object(), requests = json::array();
    for (const auto& [key, quantity] : entries) {
        all[key] = json::parse(fieldEntry("es", quantity));
        const fs::path pass = run.path() / "solver-passes" / key;
        fs::create_directories(pass / "output");
        for (const char* f : {"Kor.json", "Kor.prbmsh"})
            fs::copy_file(run.path() / "output" / f, pass / "output" / f);
        // The single entry is called postprocessing_1 in both passes, whatever the request's key,
        // so it is the folder under requests that tells whose file it is.
        write_file(pass / "output/postprocessing.json",
                   "{\"postprocessing_1\":" + fieldEntry("es", quantity) + "}");
        std::vector<std::string> files;
        // The paths from solve are relative to the pass's output folder and may contain
        // subfolders, so the parent of each target is created first.
        for (const std::string& f : solve(pass, "es")) {
            fs::create_directories((run.path() / "output/requests" / key / f).parent_path());
            fs::copy_file(pass / "output" / f, run.path() / "output/requests" / key / f);
            // Written relative to output, which layOutWork copies to input/solve, so the same path
            // resolves from there.
            files.push_back("requests/" + key + "/" + f);
        }
        requests.push_back(request(key, "FieldQuantity", quantity, files));
    }
    write_file(run.path() / "output/postprocessing.json", all.dump());
    // From here on the only copies of the results are those gathered under output/requests.
    fs::remove_all(run.path() / "solver-passes");
    // The first request's files are listed twice, as base files and under the request itself. The
    // count of three fields further down shows that this does not double an array.
    const fs::path work =
        layOutWork(run.path(), requests[0]["files"].get<std::vector<std::string>>(), requests);
    // Taken after the folder is complete and before the tool runs, so that any difference later is
    // the tool's doing.
    const auto inputs = contentsUnder(work / "input");

    const Outcome o = finalize(work);
    // Nothing below makes sense without a report, so a failed run ends the test here.
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const rp::Finalization report = checkedReport(work);
    const auto grid = checkedCanonical(work, report);
    EXPECT_EQ(contentsUnder(work / "input"), inputs) << "the tool changed its inputs";

    EXPECT_EQ(report.Dimension, 2);
    EXPECT_EQ(report.DomainIDs, std::vector<std::int64_t>{1});
    ASSERT_EQ(report.Supports.size(), 1u);
    EXPECT_EQ(report.Supports[0].Kind, "boundary");
    EXPECT_EQ(report.Supports[0].Dimension, 1);
    // The four sides of the rectangle, compared in this order.
    EXPECT_EQ(report.Supports[0].IDs, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(report.Supports[0].Path, "input/solve/calculation/mesh_boundary.vtk");
    EXPECT_TRUE(report.Globals.empty());
    EXPECT_TRUE(report.Series.empty());
    // 11 by 3 nodes make 33 points, and 20 rectangles of two cells each make 40 cells. Merging the
    // two passes must not add to either number.
    EXPECT_EQ(grid->GetNumberOfPoints(), 33); // the 10 x 2 grid of runnex_runs
    EXPECT_EQ(grid->GetNumberOfCells(), 40);

    // The uniform field, as a point scalar and as cell vectors; the outline
    // files of both passes stay out; the domain mask is kept once.
    struct Expected {
        const char* name;
        const char* association;
        int components;
        bool renderable;
    };
    for (const Expected& e :
         {Expected{"Mag_E", "point", 1, true}, Expected{"E_Field", "cell", 3, true},
          Expected{"mask", "cell", 1, false}}) {
        SCOPED_TRACE(e.name);
        const rp::ManifestField* f = findField(report, e.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Association, e.association);
        EXPECT_EQ(f->Components, e.components);
        EXPECT_EQ(f->Renderable, e.renderable);
        EXPECT_EQ(f->Role, e.renderable ? "physical" : "internal");
        // Equal counts mean that no value is NaN or infinite.
        EXPECT_EQ(f->FiniteValueCount, f->ValueCount);
        EXPECT_EQ(f->Dtype, e.renderable ? "float64" : "int32");
    }
    // With the three names found above, this total leaves no room for a second mask or for an
    // outline array.
    EXPECT_EQ(report.Fields.size(), 3u);
    // The solver prints the field with seven significant digits.
    for (const char* name : {"Mag_E", "E_Field"}) {
        // The null test in the loop above has already ended the test if either field is absent. At
        // 500 V/m the last of the seven printed digits is worth 1e-4, and the tolerance of 5e-4
        // leaves room for it.
        EXPECT_NEAR(findField(report, name)->Range[0], kCapacitorField, kCapacitorField * 1e-6)
            << name;
        EXPECT_NEAR(findField(report, name)->Range[1], kCapacitorField, kCapacitorField * 1e-6)
            << name;
    }
}

// A 20 x 10 mm steel plate (E = 200 GPa, nu = 0.3) on rollers at x = 0 and
// y = 0, pulled by 100 MPa at x = 20 mm: u = (5e-4 x, -1.5e-4 y), so its far
// corner moves by 1.0112e-5 m. The document is in unit, the mesh file's
// sides are given in meshSide (millimetres unless the document keeps its own
// unit).
void writePlate(const fs::path& run, const std::string& unit, const std::string& version,
                double meshSide)
{
    // meshSide is the height and twice that the width: 10 gives a sheet of 20 by 10, and 0.01
    // gives one of 0.02 by 0.01, in whatever unit the solver then takes the mesh to have.
    write_file(run / "output/Kor.prbmsh", grid_prbmsh(4, 2, 2 * meshSide, meshSide));
    // Sides 1 and 4 each fix only the displacement across them, which leaves the plate free to
    // shrink sideways. The strain along the pull is 1e8 / 2e11 = 5e-4 and across it -0.3 times
    // that, -1.5e-4. Over 0.02 m and 0.01 m this gives 1e-5 m and -1.5e-6 m, together 1.0112e-5 m.
    write_file(run / "output/Kor.json",
               R"({"title": "plate", "version": ")" + version + R"(", "Unit": ")" + unit + R"(",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "steel", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2e11, "PoissonsRatio": 0.3}]},
  "ProblemType": "elst",
  "elst": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "pull", "value": [1e8, 0.0], "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "s1", "v_type": "scalar const", "y": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "s4", "v_type": "scalar const", "x": 0.0}}]}}})");
    write_file(run / "output/postprocessing.json",
               "{\"postprocessing_1\":" + fieldEntry("elst", "Displacement_Field") + "}");
}

TEST(FinalizeResult, StatesTheUnitsOfAnElasticResult)
{
    // The planar solver writes its points in millimetres once it has scaled
    // the mesh to the document's unit, in that unit when it has not (the old
    // version); displacements always in metres. The deformed display scales
    // one by the other, so a wrong unit draws the plate 1000 times off.
    constexpr double kCorner = 1.0112e-5;
    // The first two cases write the 20 mm width as 20 in the mesh file, the third as 0.02. All
    // describe the same physical plate, so one kCorner serves them all.
    const struct {
        const char* unit;
        const char* version;
        double meshSide;
        const char* coordinates;
    } cases[] = {
        {"mm", "v1.1", 10.0, "mm"},
        {"m", "v1.1", 10.0, "mm"},
        {"m", "v1.0", 0.01, "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.version);
        // A new folder for each case, because solve finds its results by what was added to the
        // folder.
        RunFolder run;
        writePlate(run.path(), c.unit, c.version, c.meshSide);
        const std::vector<std::string> files = solve(run.path(), "elst");
        // No requests here: the solver's files go in as base files alone.
        const fs::path work = layOutWork(run.path(), files, json::array());
        const Outcome o = finalize(work);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const rp::Finalization report = checkedReport(work);
        const auto grid = checkedCanonical(work, report);
        EXPECT_EQ(report.CoordinateUnit, c.coordinates);
        // VTK orders the bounds as x min, x max, y min, y max, z min, z max, so bounds[1] is the
        // plate's width: 20 for coordinates in millimetres and 0.02 in metres. The tolerance
        // scales with the side to suit both.
        double bounds[6];
        grid->GetBounds(bounds);
        EXPECT_NEAR(bounds[1], 2 * c.meshSide, 1e-6 * c.meshSide);
        const rp::ManifestField* u = findField(report, "Displacement_Field");
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->Association, "point");
        EXPECT_EQ(u->Components, 3);
        EXPECT_EQ(u->Unit, "m");
        ASSERT_EQ(u->Range.size(), 2u);
        // The upper end of a vector's range is its greatest length, which the plate reaches at its
        // far corner.
        EXPECT_NEAR(u->Range[1], kCorner, 1e-3 * kCorner);
        // Looks for the name as a part, so an array with a longer name around Displacement_Field
        // must carry metres too. The other arrays must have an empty unit.
        for (const rp::ManifestField& f : report.Fields)
            EXPECT_EQ(f.Unit, f.Name.find("Displacement_Field") == std::string::npos ? "" : "m")
                << f.Name;
    }
}

TEST(FinalizeResult, KeepsTheMeshCoordinatesAndTheDomainsOfAMagnet)
{
    // The permanent magnet example (SI unit "m") in one run: the solver's
    // own Kor.vtk writes the points in metres, the request files in the
    // mesh's millimetres; the arrays of all three join on one grid.
    RunFolder run;
    // Only the model and the mesh are taken from the example; the requests are written below.
    for (const char* f : {"Kor.json", "Kor.prbmsh"})
        fs::copy_file(fs::path(OMBRELIX_EXAMPLES) / "permanent_magnet/output" / f,
                      run.path() / "output" / f);
    write_file(run.path() / "output/postprocessing.json",
               "{\"postprocessing_1\":" + fieldEntry("ms", "Mag_B") +
                   ",\"postprocessing_2\":" + fieldEntry("ms", "B_Field") + "}");
    const std::vector<std::string> files = solve(run.path(), "ms");
    const fs::path work = layOutWork(run.path(), files, json::array());

    const Outcome o = finalize(work);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const rp::Finalization report = checkedReport(work);
    const auto grid = checkedCanonical(work, report);
    EXPECT_EQ(report.DomainIDs, (std::vector<std::int64_t>{1, 2}));
    for (const char* name : {"A", "Mag_B", "B_Field", "mask"})
        EXPECT_NE(findField(report, name), nullptr) << name;

    // Read by the same function that made the boundary view in layOutWork, so the facet references
    // and the node count are what the report has to agree with.
    const auto mesh = readMesh(run.path() / "output/Kor.prbmsh");
    ASSERT_FALSE(mesh.err);
    ASSERT_EQ(report.Supports.size(), 1u);
    EXPECT_EQ(report.Supports[0].IDs, mesh.value.FacetRefs);
    // An equal count shows that joining the files neither repeated nor lost a point.
    EXPECT_EQ(grid->GetNumberOfPoints(), mesh.value.NodeCount);
    double bounds[6];
    grid->GetBounds(bounds);
    // The grid spans the mesh's own extent in millimetres, side by side: a
    // point mirrored or left in metres moves one of the four.
    double extent[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    std::istringstream nodes(read_file(run.path() / "output/Kor.prbmsh"));
    // Stops at the element section, whose rows also begin with numbers and would be taken for
    // coordinates.
    for (std::string line; std::getline(nodes, line) && line.rfind("Element", 0) != 0;) {
        std::istringstream fields(line);
        double id, x, y;
        // A line that does not start with three numbers, such as a title or a section heading,
        // fails to parse and is passed over.
        if (fields >> id >> x >> y) {
            extent[0] = std::min(extent[0], x);
            extent[1] = std::max(extent[1], x);
            extent[2] = std::min(extent[2], y);
            extent[3] = std::max(extent[3], y);
        }
    }
    // Had no node line been read, the extent would still be inverted and these two would fail
    // before the comparison.
    ASSERT_LT(extent[0], extent[1]);
    ASSERT_LT(extent[2], extent[3]);
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(bounds[k], extent[k]) << "bound " << k;
    EXPECT_EQ(report.CoordinateUnit, "mm");
}

// One capacitor solve, copied into a fresh work folder for every case.
class Refusals : public testing::Test {
protected:
    // Runs once before the first test of the fixture, so the solver runs only once. The tests
    // therefore work on copies of template_/work and leave the template as it is.
    static void SetUpTestSuite()
    {
        // The process id keeps two runs of this program at the same time out of each other's
        // folders.
        template_ =
            fs::temp_directory_path() / ("pyvista_tool_refusals_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since solve would not
        // report files that exist already.
        fs::remove_all(template_);
        fs::create_directories(template_ / "output");
        write_file(template_ / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
        write_file(template_ / "output/Kor.json", capacitor_json());
        write_file(template_ / "output/postprocessing.json",
                   "{\"postprocessing_1\":" + fieldEntry("es", "Mag_E") + "}");
        // Has to follow the three writes above, or the problem files would be listed as results.
        files_ = solve(template_, "es");
        // The returned path is dropped because it is known to be template_/work, which the tests
        // name directly.
        layOutWork(template_, files_,
                   json::array({request("postprocessing_1", "FieldQuantity", "Mag_E", files_)}));
    }
    static void TearDownTestSuite() { fs::remove_all(template_); }

    // Static because SetUpTestSuite is static and each test gets a fixture object of its own; the
    // definitions follow the class.
    static fs::path template_;
    static std::vector<std::string> files_;
};
fs::path Refusals::template_;
std::vector<std::string> Refusals::files_;

constexpr const char* kField = "input/solve/Kor_Mag_E_POST1_0.vtk";

// The compilation manifest's projection of one request: static, or a
// sequence of `samples` angles 0, 5, 10, ... degrees of the given kind.
json projection(const std::string& key, const std::string& type, const std::string& quantity,
                int samples, const char* kind = "global_values")
{
    // With samples at 0 the request is static: it has no parameter block, and kind is not used.
    json p = {{"assignment_id", "r-" + quantity},
              {"compiled_key", key},
              {"type", type},
              {"quantity", quantity},
              {"output_kind", samples > 0 ? kind : "static"}};
    if (samples > 0) {
        json ids = json::array(), values = json::array();
        // Ids count from 1 and values from 0: three samples give ids 1, 2, 3, values 0, 5, 10 and
        // a range from 0 to 10.
        for (int k = 0; k < samples; ++k) {
            ids.push_back(k + 1);
            values.push_back(5.0 * k);
        }
        p["parameter"] = {{"id", 1},
                          {"name", "angle"},
                          {"unit", "deg"},
                          {"sampling_type", "uniform"},
                          {"num_samples", samples},
                          {"range", {0.0, 5.0 * (samples - 1)}},
                          {"sample_ids", ids},
                          {"sample_values", values}};
    }
    return p;
}

// layOutWork writes no compilation manifest, so a copy of the template has none until this is
// called.
void writeProjections(const fs::path& w, const json& projections)
{
    write_file(w / "input/solve/compilation_manifest.json",
               json{{"postprocessing_projections", projections}}.dump());
}

// A torque request over the capacitor's field: its table (none when
// empty), and its projection, static or a sequence of `samples` angles.
void addTorque(const fs::path& w, const std::string& table, int samples, bool projected = true)
{
    // An empty table writes no file and leaves the request's file list empty. The POST2 in the
    // file name goes with the key postprocessing_2.
    std::vector<std::string> files;
    if (!table.empty()) {
        write_file(w / "input/solve/table_Torque_POST2.txt", table);
        files.push_back("table_Torque_POST2.txt");
    }
    // The capacitor's field stays as the base file, so that a failure in these cases comes from
    // the torque and not from an absent field.
    writeManifest(w, {"Kor_Mag_E_POST1_0.vtk"},
                  json::array({request("postprocessing_2", "GlobalQuantity", "Torque", files)}));
    if (projected)
        writeProjections(
            w, json::array({projection("postprocessing_2", "GlobalQuantity", "Torque", samples)}));
}

// damage alters a fresh copy of the work folder; outside is an empty folder beside it for files to
// be moved to or links to lead to. message need only occur somewhere in the error output.
struct Refusal {
    const char* name;
    std::function<void(const fs::path& work, const fs::path& outside)> damage;
    int exitCode;
    const char* message;
};

// Nearly all cases share exit code 1, so it is the message that shows the tool stopped for the
// intended reason. Each case starts from its own copy, and their order does not matter.
const Refusal kRefusals[] = {
    {"no field file",
     [](const fs::path& w, const fs::path&) { writeManifest(w, {"Kor0.korres"}, json::array()); },
     kExitFailed, "no field file"},
    {"only an outline",
     [](const fs::path& w, const fs::path&) {
         // An outline file does not count as a field file, even when it is the only one listed.
         writeManifest(w, {"Kor_Mag_E_POST1_0_Outline2D.vtk"}, json::array());
     },
     kExitFailed, "no field file"},
    {"no output manifest",
     [](const fs::path& w, const fs::path&) {
         fs::remove(w / "input/solve/solver_output_manifest.json");
     },
     kExitFailed, "solver_output_manifest.json: missing"},
    {"a global request without its projection",
     [](const fs::path& w, const fs::path&) { addTorque(w, "Torque\n1\n1.5\n", 0, false); },
     kExitFailed, "compilation_manifest.json: missing"},
    {"a global request without its table",
     [](const fs::path& w, const fs::path&) { addTorque(w, "", 0); }, kExitFailed,
     "the solve left no table_Torque_POST<n>.txt table"},
    {"a global value that is not finite",
     [](const fs::path& w, const fs::path&) { addTorque(w, "Torque\n1\nnan\n", 0); }, kExitFailed,
     "\"nan\" is not a finite number"},
    {"a series table short of the request's samples",
     [](const fs::path& w, const fs::path&) { addTorque(w, "angle Torque\n2 1\n0 1\n5 2\n", 3); },
     kExitFailed, "2 rows for the 3 samples of the request"},
    {"a series row at another parameter value",
     [](const fs::path& w, const fs::path&) {
         // The samples are at 0, 5 and 10 degrees, so the first two rows match and the third, at
         // 11, does not. The row count is right, which leaves the angle as the only ground.
         addTorque(w, "angle Torque\n3 1\n0 1\n5 2\n11 3\n", 3);
     },
     kExitFailed, "row 3 is at angle = 11"},
    {"a sequence of field frames short of a frame",
     [](const fs::path& w, const fs::path&) {
         // The template's solve was static and left frame 0 alone. Once the entry is marked as a
         // sequence and projected with two samples, frame 1 is the one not found.
         json doc = json::parse(read_file(w / "input/solve/postprocessing.json"));
         doc["postprocessing_1"]["sequence"] = true;
         write_file(w / "input/solve/postprocessing.json", doc.dump());
         writeProjections(w, json::array({projection("postprocessing_1", "FieldQuantity", "Mag_E",
                                                     2, "field_frames")}));
     },
     kExitFailed, "the solve left no frame Kor_Mag_E_POST<n>_1.vtk"},
    {"a problem document in no length unit",
     [](const fs::path& w, const fs::path&) {
         // The document remains valid JSON, so it is the unit's value that is refused.
         json doc = json::parse(read_file(w / "input/solve/Kor.json"));
         doc["Unit"] = "inch";
         write_file(w / "input/solve/Kor.json", doc.dump());
     },
     kExitFailed, "Kor.json: the \"Unit\" \"inch\" is no length unit"},
    {"a problem document that is not JSON",
     [](const fs::path& w, const fs::path&) { write_file(w / "input/solve/Kor.json", "{"); },
     kExitFailed, "Kor.json: not a JSON object"},
    {"a table request",
     [](const fs::path& w, const fs::path&) {
         // The one case with exit code 3: the request is well formed but asks for a solver table.
         write_file(w / "input/solve/postprocessing.json",
                    R"({"postprocessing_1":{"type":"Table","Table":{"name":"Torque"}}})");
     },
     kExitNotAvailable, kResultNotAvailable},
    {"a path that leaves the folder",
     [](const fs::path& w, const fs::path&) {
         // From input/solve this leads up to the work folder. No such file is created, so the
         // expected message shows that the path is refused as written and not for a file that is
         // not there.
         writeManifest(w, {"../../outside.vtk"}, json::array());
     },
     kExitFailed, "unsafe path"},
    {"an absolute path",
     [](const fs::path& w, const fs::path& outside) {
         writeManifest(w, {(outside / "field.vtk").string()}, json::array());
     },
     kExitFailed, "unsafe path"},
    {"a field file that is a link",
     [](const fs::path& w, const fs::path& outside) {
         // The real field file is moved and stays readable through the link, so its contents give
         // no ground for refusal; the link itself must.
         fs::rename(w / kField, outside / "field.vtk");
         fs::create_symlink(outside / "field.vtk", w / kField);
     },
     kExitFailed, "symbolic link"},
    {"a link on the way",
     [](const fs::path& w, const fs::path& outside) {
         // Here the field file is a regular file and the link is a folder above it, which a look
         // at the last part of the path alone would not notice.
         fs::rename(w / "input/solve", outside / "solve");
         fs::create_symlink(outside / "solve", w / "input/solve");
     },
     kExitFailed, "symbolic link"},
    {"a calculation mesh that is a link",
     [](const fs::path& w, const fs::path& outside) {
         // The boundary view is not in the output manifest, so this covers an input that the tool
         // finds by its fixed place.
         const fs::path boundary = w / "input/solve/calculation/mesh_boundary.vtk";
         fs::rename(boundary, outside / "boundary.vtk");
         fs::create_symlink(outside / "boundary.vtk", boundary);
     },
     kExitFailed, "symbolic link"},
    {"a field file that is a FIFO",
     [](const fs::path& w, const fs::path&) {
         // Opening a FIFO for reading normally blocks until a writer comes, so the tool has to
         // look at the file type first or this case would hang.
         fs::remove(w / kField);
         ASSERT_EQ(::mkfifo((w / kField).c_str(), 0644), 0);
     },
     kExitFailed, "not a regular file"},
    {"an output folder that is a link",
     [](const fs::path& w, const fs::path& outside) { fs::create_symlink(outside, w / "output"); },
     kExitFailed, "symbolic link"},
    {"field files on different grids",
     [](const fs::path& w, const fs::path&) {
         // A valid file with a single triangle on 3 points, against the 33 points of the field
         // file, so the reader accepts it and only the join can fail.
         write_file(w / "input/solve/other.vtk",
                    "# vtk DataFile Version 2.0\nother\nASCII\nDATASET UNSTRUCTURED_GRID\n"
                    "POINTS 3 double\n0 0 0\n1 0 0\n0 1 0\nCELLS 1 4\n3 0 1 2\n"
                    "CELL_TYPES 1\n5\n");
         writeManifest(w, {"Kor_Mag_E_POST1_0.vtk", "other.vtk"}, json::array());
     },
     kExitFailed, "grid differs"},
    {"one array name with two contents",
     [](const fs::path& w, const fs::path&) {
         // Finds the mask array first and then the table line after it, since arrays before the
         // mask may have such a line as well. One character of the first value becomes 7, which
         // leaves the grid equal and only the mask different.
         std::string text = read_file(w / kField);
         const std::size_t mask = text.find("LOOKUP_TABLE default\n", text.find("mask"));
         text[mask + std::string("LOOKUP_TABLE default\n").size()] = '7';
         write_file(w / "input/solve/copy.vtk", text);
         writeManifest(w, {"Kor_Mag_E_POST1_0.vtk", "copy.vtk"}, json::array());
     },
     kExitFailed, "differs from the one of"},
    {"a damaged field file",
     [](const fs::path& w, const fs::path&) {
         // A third of the text keeps the beginning of the file but breaks off before its end. Only
         // the file's name is expected in the message, whatever the reader says about the damage.
         const std::string text = read_file(w / kField);
         write_file(w / kField, text.substr(0, text.size() / 3));
     },
     kExitFailed, "Kor_Mag_E_POST1_0.vtk"},
    {"a manifest that is not JSON",
     [](const fs::path& w, const fs::path&) {
         write_file(w / "input/solve/solver_output_manifest.json", "{\"base_files\": [");
     },
     kExitFailed, "not a JSON object"},
};

TEST_F(Refusals, FailWithoutPublishingAnything)
{
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        // Lies beside the template and takes the process id from its name. It is removed before
        // and after each case, so nothing carries over from one to the next.
        const fs::path root = template_.parent_path() / (template_.filename().string() + "_case");
        fs::remove_all(root);
        // Must exist before the damage is done, because some cases move files into it.
        fs::create_directories(root / "outside");
        fs::copy(template_ / "work", root / "work", fs::copy_options::recursive);
        c.damage(root / "work", root / "outside");
        const Outcome o = finalize(root / "work");
        // EXPECT lets the remaining cases run after one has failed.
        EXPECT_EQ(o.exit_code, c.exitCode) << o.out << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Neither file may appear, not even one without the other.
        EXPECT_FALSE(fs::exists(root / "work/output/result.vtu"));
        EXPECT_FALSE(fs::exists(root / "work/output/result_finalize.json"));
        // For the case where work/output is a link to outside: a result written through the link
        // would turn up here.
        EXPECT_FALSE(fs::exists(root / "outside/result.vtu"));
        fs::remove_all(root);
    }
}

// Were the template itself refused, cases with a broad message could pass for the wrong reason.
TEST_F(Refusals, TheUndamagedFolderPublishes)
{
    // The control of the table above: the same copy without damage.
    const fs::path root = template_.parent_path() / (template_.filename().string() + "_control");
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(template_ / "work", root / "work", fs::copy_options::recursive);
    const Outcome o = finalize(root / "work");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    checkedCanonical(root / "work", checkedReport(root / "work"));
    fs::remove_all(root);
}

TEST_F(Refusals, GlobalsAndSeriesArePublishedBesideTheFields)
{
    // A torque series over three angles beside the field; the rows'
    // printed angles agree with the exact sample values to their digits.
    const fs::path root = template_.parent_path() / (template_.filename().string() + "_globals");
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(template_ / "work", root / "work", fs::copy_options::recursive);
    // The second line gives 3 rows and 1 value column. The last row's 1.000000e+01 is the third
    // sample, 5.0 * 2 = 10.
    addTorque(root / "work",
              "angle  Torque\n   3     1\n0.000000e+00  1.5e+00\n5.000000e+00  -2.5e+00\n"
              "1.000000e+01  3.5e+00\n",
              3);
    const Outcome o = finalize(root / "work");
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const rp::Finalization report = checkedReport(root / "work");
    EXPECT_NE(findField(report, "Mag_E"), nullptr);
    ASSERT_EQ(report.Series.size(), 1u);
    const rp::FinalizedSeries& s = report.Series[0];
    // The id is the projection's "r-" one, not the "a-postprocessing_2" of the output manifest.
    EXPECT_EQ(s.ID, "r-Torque");
    EXPECT_EQ(s.Kind, "global_values");
    EXPECT_EQ(s.ValuePath, "output/series/global_1.json");
    // ValidateSeries takes the manifest's form of a series, so the reported one is copied over
    // member by member. The values are matched by position, so their order has to follow the
    // members of ManifestSeries.
    rp::ManifestSeries sealed{s.ID,
                              s.Label,
                              s.Kind,
                              s.Quantity,
                              s.Components,
                              s.FieldName,
                              s.FieldAssociation,
                              s.FieldComponents,
                              s.FieldRange,
                              s.FieldUnit,
                              s.TopologyPolicy,
                              s.Parameter,
                              {},
                              s.Values,
                              std::nullopt};
    const kor::Error invalid = rp::ValidateSeries(sealed);
    EXPECT_FALSE(invalid) << invalid.text();
    const double expected[] = {1.5, -2.5, 3.5};
    ASSERT_EQ(s.Values.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.Values[k].SampleID, k + 1);
        // Compared exactly, since 0, 5 and 10 have exact doubles.
        EXPECT_EQ(s.Values[k].ParameterValue, 5.0 * k);
        EXPECT_EQ(s.Values[k].Value, std::vector<double>{expected[k]});
    }
    // ValuePath is relative to the work folder, not to output.
    const json values = json::parse(read_file(root / "work" / s.ValuePath));
    EXPECT_EQ(values["values"].size(), 3u);
    // In this file a value is a plain number, while the report holds it as a list of one.
    EXPECT_EQ(values["values"][2]["value"], 3.5);
    fs::remove_all(root);
}

TEST(ToolCommands, UsageErrorsAndFailures)
{
    const fs::path logs =
        fs::temp_directory_path() / ("pyvista_tool_commands_" + std::to_string(::getpid()));
    fs::create_directories(logs);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // A wrong word or number of arguments is a usage error with code 2, and finalise-result with
    // an s is simply an unknown command. A folder that does not exist is a failure with code 1,
    // because the command line itself is in order.
    const Case cases[] = {
        {{"derive"}, kExitUsage, "usage:"},
        {{"derive", "/nonexistent/work"}, kExitFailed, "work folder /nonexistent/work"},
        {{"preview", "--vector-mode", "in.vtu", "out.vtp"},
         kExitUsage,
         "--vector-mode must be point, cell or smooth"},
        {{}, kExitUsage, "usage: ombrelix-pyvista-tool finalize-result|derive <work folder>"},
        {{"finalize-result"}, kExitUsage, "usage:"},
        {{"finalize-result", "a", "b"}, kExitUsage, "usage:"},
        {{"finalise-result", "/tmp/work"}, kExitUsage, "usage:"},
        {{"finalize-result", "/nonexistent/work"}, kExitFailed, "work folder /nonexistent/work"},
    };
    for (const Case& c : cases) {
        // Prints the argument list with a failure, as the cases have no names.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome o = run_tool(c.args, logs);
        EXPECT_EQ(o.exit_code, c.exitCode);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    fs::remove_all(logs);
}

} // namespace
