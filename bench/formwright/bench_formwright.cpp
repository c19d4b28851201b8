// formwright's import of a generated STEP assembly against its floor.
//
// The assembly: 500 distinct filleted parts under one root "Bench" (250 boxes
// with all twelve edges rounded, 250 cylinders with both rims rounded, each a
// little larger than the one before), written by OpenCASCADE's XCAF STEP
// writer into the work folder (reused when it is already there).
// The floor: STEPCAFControl_Reader's ReadFile + Transfer of the same file,
// with formwright's reader modes, in a process of its own (this program
// started again with --floor). The import: the real build/bin/formwright.
// Each is run --repeat times, alternating; the medians are printed with the
// wall time and peak resident memory of each process (from wait4), the
// stage times and memory from result.json, the artifact sizes and the
// tessellation rate, and the load average before and after.
//
//   bench_formwright [--work DIR] [--repeat N] [--linear 0.001] [--angular 0.5]
#include "../support/sample_median.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <rapidjson/document.h>

namespace {

using ombrelix_bench::median;

// Even indices give boxes and odd ones cylinders, so 500 means 250 of each. At 25 parts per row
// they fill 20 rows, and the last part, 499, sits in column 24 of row 19.
constexpr int kParts = 500;

// The deflections reach only the import request, since the floor does no tessellation. An empty
// work folder means "not given" until parseOptions fills it in.
struct Options {
    std::filesystem::path work;
    int repeat = 3;
    double linear = 0.001;
    double angular = 0.5;
};

// The steady clock never runs backwards, but its zero point is arbitrary, so only the difference
// between two readings has a meaning.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first three fields of /proc/loadavg are the averages over 1, 5 and 15 minutes. If the file
// cannot be opened the fields stay empty and the result is just the two separating spaces.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A file that cannot be opened gives an empty string, not an error. The callers notice it later:
// an empty result.json fails to parse, and an empty floor output fails the sscanf in main.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The explorer reaches an edge through each face that uses it, so the 12 edges of a box come up 24
// times. The fillet builder ignores an edge it already holds, so no set of visited edges is
// needed.
TopoDS_Shape rounded(const TopoDS_Shape& solid, double radius)
{
    BRepFilletAPI_MakeFillet fillet(solid);
    for (TopExp_Explorer e(solid, TopAbs_EDGE); e.More(); e.Next())
        fillet.Add(radius, TopoDS::Edge(e.Current()));
    return fillet.Shape();
}

void writeAssembly(const std::filesystem::path& path)
{
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    // NewShape makes an empty assembly label. The parts are added to the document on their own and
    // then hung under this root as components.
    const TDF_Label root = shapes->NewShape();
    TDataStd_Name::Set(root, "Bench");
    for (int i = 0; i < kParts; ++i) {
        // The factor runs from 1.0 for part 0 to 1.499 for part 499. It stretches the box in x
        // only and the cylinder in its radius only, so no two parts have equal geometry.
        const double grow = 1.0 + 0.001 * i;
        const TopoDS_Shape solid =
            i % 2 ? rounded(BRepPrimAPI_MakeCylinder(0.5 * grow, 1.0).Shape(), 0.1)
                  : rounded(BRepPrimAPI_MakeBox(grow, 1.0, 1.0).Shape(), 0.1);
        // With false the shape is stored as one plain part, even if the fillet returns a compound.
        // The default would split a compound into an assembly of its own and change the part
        // count.
        const TDF_Label part = shapes->AddShape(solid, false);
        const std::string name = (i % 2 ? "Cylinder " : "Box ") + std::to_string(i);
        TDataStd_Name::Set(part, TCollection_ExtendedString(name.c_str()));
        gp_Trsf move;
        move.SetTranslation(gp_Vec(2.0 * (i % 25), 2.0 * (i / 25), 0.0));
        // The component is a reference to the part plus a location, so the part's own geometry
        // stays at the origin. Part 30, for example, is placed at x = 10, y = 2.
        shapes->AddComponent(root, part, TopLoc_Location(move));
    }
    // The root's compound shape has to be rebuilt from its components before the document is
    // transferred to the writer.
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    if (!writer.Transfer(document) || writer.Write(path.c_str()) != IFSelect_RetDone)
        throw std::runtime_error("cannot write " + path.string());
}

// The floor in this process: prints "read <s> transfer <s>".
int runFloor(const char* file)
{
    // The parent process parses this program's standard output, so OpenCASCADE's own messages must
    // not be printed in front of the "read" line.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    // These modes decide what Transfer carries into the document. Changing one changes the floor's
    // work, and with it every ratio that report prints.
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(true);
    reader.SetPropsMode(true);
    reader.SetSHUOMode(true);
    reader.SetMatMode(false);
    reader.SetGDTMode(false);
    reader.SetViewMode(false);
    // The document and the reader are set up before this reading, so their cost shows in the
    // process wall time but not in the read time.
    const double start = nowSeconds();
    if (reader.ReadFile(file) != IFSelect_RetDone)
        return 1;
    // One reading ends the read and starts the transfer, so the two times leave no gap between
    // them.
    const double read = nowSeconds();
    if (!reader.Transfer(document))
        return 1;
    // The wording must match the sscanf format in main, which expects exactly these two numbers.
    std::printf("read %.6f transfer %.6f\n", read - start, nowSeconds() - read);
    return 0;
}

struct ChildRun {
    double wallSeconds = 0;
    double peakMb = 0;
    std::string out;
};

// Runs a program in folder with its standard output in outFile; the wall
// time and peak resident memory of the process.
ChildRun runChild(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                  const std::filesystem::path& outFile)
{
    // execv wants writable char pointers, so they point into copies of the arguments. The copies
    // must not be resized or destroyed before the fork.
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before fork, so the wall time covers program loading and exit as well as the work
    // itself.
    const double start = nowSeconds();
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // outFile is opened before chdir, so a relative name would be resolved in the parent's folder,
    // while the program itself starts in the new one.
    if (child == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        if (out < 0 || err < 0 || ::chdir(folder.c_str()) != 0)
            _exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // inherited from the parent, which would otherwise be written twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, and the floor and the import could not be told apart.
    if (::wait4(child, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4 failed");
    ChildRun run;
    run.wallSeconds = nowSeconds() - start;
    run.peakMb = usage.ru_maxrss / 1024.0; // kB
    // Read before the status check, because the error message quotes the start of the output.
    run.out = readText(outFile);
    // A child ended by a signal fails the first test. A program that could not be started fails
    // the second, with status 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed: " + run.out.substr(0, 2000));
    return run;
}

// The input must already exist, since file_size throws otherwise. std::to_string writes six
// decimals, so the default linear deflection appears as 0.001000.
std::string request(const std::filesystem::path& input, const std::filesystem::path& staging,
                    const Options& o)
{
    return "{\"protocol_version\":\"ombrelix-formwright-v2\",\"task_id\":\"bench\",\"operation\":"
           "\"import\","
           "\"input\":{\"path\":\"" +
           input.string() + "\",\"display_name\":\"Bench\",\"byte_length\":" +
           std::to_string(std::filesystem::file_size(input)) +
           ",\"cad_format\":\"STEP\"},"
           "\"output\":{\"staging_dir\":\"" +
           staging.string() +
           "\"},"
           "\"source\":{\"project_id\":\"p\",\"geometry_item_id\":\"g\",\"generation_id\":\"n\","
           "\"source_sha256\":\"s\"},"
           "\"artifacts\":{\"assembly_artifact_id\":\"a\",\"display_artifact_id\":\"d\"},"
           "\"options\":{\"preset\":\"bench\",\"linear_deflection\":" +
           std::to_string(o.linear) + ",\"angular_deflection_rad\":" + std::to_string(o.angular) +
           "}}";
}

// The stage names are taken as they come from result.json, and the map keeps them in alphabetical
// order, which is also the order of the printed table. Sizes are in bytes.
struct ImportFigures {
    ChildRun run;
    std::map<std::string, double> stageSeconds;
    double peakWorkingSetMb = 0;
    std::uint64_t triangles = 0, workers = 0, assemblyBytes = 0, displayBytes = 0, meshBytes = 0;
};

ImportFigures runImport(const Options& o, const std::filesystem::path& input)
{
    const std::filesystem::path task = o.work / "task";
    // The folder is emptied before each run, so a result.json or mesh file of an earlier run can
    // never be counted for this one.
    std::filesystem::remove_all(task);
    std::filesystem::create_directories(task);
    const std::filesystem::path staging = task / "staging";
    {
        // The temporary stream is closed at the end of the statement, so the request is completely
        // written before the child starts.
        std::ofstream(task / "request.json") << request(input, staging, o);
    }
    ImportFigures f;
    // The bare file names work because runChild changes into the task folder first.
    f.run = runChild(
        {FORMWRIGHT_PATH, "import", "--request", "request.json", "--result", "result.json"}, task,
        task / "events.txt");
    rapidjson::Document result;
    const std::string text = readText(task / "result.json");
    result.Parse(text.data(), text.size());
    if (result.HasParseError() || !result.IsObject())
        throw std::runtime_error("result.json does not parse");
    // Milliseconds become seconds here, 250 giving 0.25, to match the floor's figures.
    for (const auto& m : result["timing_ms"].GetObject())
        f.stageSeconds[m.name.GetString()] = m.value.GetDouble() / 1e3;
    // Dividing by 1048576 gives the same unit as peakMb, which is kilobytes divided by 1024.
    f.peakWorkingSetMb =
        static_cast<double>(result["statistics"]["peak_working_set_bytes"].GetUint64()) / 1048576.0;
    f.triangles = result["statistics"]["mesh_triangles"].GetUint64();
    // The thread count is looked for only after the event that reports the finished tessellation.
    // If that event is absent, the second search starts at npos and finds nothing either.
    std::size_t at = f.run.out.find("\"display_tessellation\",\"status\":\"completed\"");
    at = f.run.out.find("\"worker_threads\":", at);
    // 17 is the length of the quoted key with its colon, and stoull stops at the first character
    // that is not a digit. Without a match the count stays 0.
    if (at != std::string::npos)
        f.workers = std::stoull(f.run.out.substr(at + 17));
    f.assemblyBytes = std::filesystem::file_size(staging / "cad_assembly.json");
    f.displayBytes = std::filesystem::file_size(staging / "cad_display.json");
    // Only files directly inside the mesh folder are added up, as the iterator does not descend.
    for (const auto& entry : std::filesystem::directory_iterator(staging / "mesh"))
        f.meshBytes += entry.file_size();
    return f;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    // Options are read as name and value pairs. The repeat count is raised to at least 1 because
    // report takes medians and the last element of the run lists.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--work")
            o.work = argv[i + 1];
        else if (name == "--repeat")
            o.repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--linear")
            o.linear = std::atof(argv[i + 1]);
        else if (name == "--angular")
            o.angular = std::atof(argv[i + 1]);
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (o.work.empty())
        o.work = std::filesystem::temp_directory_path() / "bench_formwright";
    // The children run in other folders, where a relative path would point somewhere else.
    o.work = std::filesystem::absolute(o.work);
    return o;
}

void report(const Options& o, const std::filesystem::path& input,
            const std::vector<ChildRun>& floors, const std::vector<ImportFigures>& imports,
            const std::vector<double>& floorRead, const std::vector<double>& floorTransfer)
{
    // Applies the getter to each run and takes the median of the results, so a sum inside the
    // getter is formed per run before the median.
    auto importMedian = [&](auto get) {
        std::vector<double> v;
        for (const ImportFigures& f : imports)
            v.push_back(get(f));
        return median(v);
    };
    std::vector<double> floorWall, floorPeak;
    for (const ChildRun& r : floors)
        floorWall.push_back(r.wallSeconds), floorPeak.push_back(r.peakMb);
    // The floor is the sum of two medians of times measured inside the child, so process start and
    // document setup are not part of it.
    const double floorTime = median(floorRead) + median(floorTransfer);
    const double readTransfer = importMedian([](const ImportFigures& f) {
        return f.stageSeconds.at("step_read") + f.stageSeconds.at("xcaf_transfer");
    });
    const double others = importMedian([](const ImportFigures& f) {
        double sum = 0;
        for (const auto& [stage, s] : f.stageSeconds)
            if (stage != "step_read" && stage != "xcaf_transfer")
                sum += s;
        return sum;
    });
    const double peak = importMedian([](const ImportFigures& f) { return f.run.peakMb; });
    // Triangles, threads and file sizes come from the last run alone, while times and peaks are
    // medians.
    const ImportFigures& last = imports.back();
    std::printf("input: %s, %.1f MB, %d parts; deflections %g (relative) and %g rad; %d runs each, "
                "medians\n",
                input.c_str(), std::filesystem::file_size(input) / 1e6, kParts, o.linear, o.angular,
                o.repeat);
    std::printf("floor (ReadFile + Transfer): %.2f s (read %.2f, transfer %.2f), process %.2f s, "
                "peak %.1f MB\n",
                floorTime, median(floorRead), median(floorTransfer), median(floorWall),
                median(floorPeak));
    std::printf("import: process %.2f s, peak %.1f MB (%.2fx the floor's; goal 3x); result.json "
                "peak working set %.1f MB\n",
                importMedian([](const ImportFigures& f) { return f.run.wallSeconds; }), peak,
                peak / median(floorPeak),
                importMedian([](const ImportFigures& f) { return f.peakWorkingSetMb; }));
    std::printf("  step_read + xcaf_transfer %.2f s: %.2fx the floor (goal 1.1x)\n", readTransfer,
                readTransfer / floorTime);
    std::printf("  all other stages %.2f s: %.2fx the floor (goal 1x)\n", others,
                others / floorTime);
    // The last run supplies the list of stages. Each must occur in every run, since at() throws
    // for a missing name.
    for (const auto& [stage, s] : last.stageSeconds) {
        const double m =
            importMedian([&](const ImportFigures& f) { return f.stageSeconds.at(stage); });
        std::printf("    %-22s %8.3f s\n", stage.c_str(), m);
    }
    const double tessellation = importMedian(
        [](const ImportFigures& f) { return f.stageSeconds.at("display_tessellation"); });
    // The rate divides the last run's triangles by the median stage time: 1,000,000 triangles in
    // 0.5 s would print as 2e+06.
    std::printf(
        "  display_tessellation: %llu triangles, %.3g triangles/s with %llu worker threads\n",
        static_cast<unsigned long long>(last.triangles), last.triangles / tessellation,
        static_cast<unsigned long long>(last.workers));
    // File sizes are in units of 10^6 bytes, unlike the memory peaks, which use 1048576.
    std::printf("  cad_assembly.json %.2f MB, cad_display.json %.2f MB, mesh binaries %.1f MB\n",
                last.assemblyBytes / 1e6, last.displayBytes / 1e6, last.meshBytes / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Must come before parseOptions, which would reject --floor as an unknown option.
        if (argc == 3 && std::string(argv[1]) == "--floor")
            return runFloor(argv[2]);
        const Options o = parseOptions(argc, argv);
        std::filesystem::create_directories(o.work);
        const std::filesystem::path input = o.work / "bench_assembly.step";
        // An existing file is taken as it is, so after a change to kParts or writeAssembly it has
        // to be deleted for the change to show.
        if (!std::filesystem::exists(input)) {
            std::printf("writing %s ...\n", input.c_str());
            std::fflush(stdout);
            Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
            writeAssembly(input);
        }
        const std::string loadBefore = loadAverage();
        std::vector<ChildRun> floors;
        std::vector<double> floorRead, floorTransfer;
        std::vector<ImportFigures> imports;
        // The resolved path of this executable stays valid after the child's chdir, which a
        // relative argv[0] would not.
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        // Floor and import take turns, so a slow drift in machine load affects both sides of the
        // ratios.
        for (int k = 0; k < o.repeat; ++k) {
            floors.push_back(
                runChild({self, "--floor", input.string()}, o.work, o.work / "floor.txt"));
            double read = 0, transfer = 0;
            if (std::sscanf(floors.back().out.c_str(), "read %lf transfer %lf", &read, &transfer) !=
                2)
                throw std::runtime_error("floor printed: " + floors.back().out);
            floorRead.push_back(read);
            floorTransfer.push_back(transfer);
            imports.push_back(runImport(o, input));
        }
        report(o, input, floors, imports, floorRead, floorTransfer);
        std::printf("load average before %s, after %s\n", loadBefore.c_str(),
                    loadAverage().c_str());
        return 0;
    } catch (const std::exception& e) {
        // Failures thrown by the helpers, such as a child with a non-zero exit status, end the
        // whole benchmark here, with no report from the runs already done.
        std::fprintf(stderr, "bench_formwright: %s\n", e.what());
        return 1;
    }
}
