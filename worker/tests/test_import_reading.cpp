// The import's file checks and the reading of STEP, BREP and IGES files made
// here with OpenCASCADE's writers, through the built program.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "formwright_runs.h"
#include "temp_folder.h"

using formwright_test::parseJson;
using formwright_test::ProgramRun;
using formwright_test::readFile;
using formwright_test::runFormwright;
using formwright_test::writeFile;

namespace {

TopoDS_Shape box() { return BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(); }

void writeBrep(const std::filesystem::path& path) { ASSERT_TRUE(BRepTools::Write(box(), path.c_str())); }

void writeStep(const std::filesystem::path& path) {
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    const TDF_Label label = XCAFDoc_DocumentTool::ShapeTool(document->Main())->AddShape(box(), false);
    TDataStd_Name::Set(label, "Core");
    STEPCAFControl_Writer writer;
    ASSERT_TRUE(writer.Transfer(document));
    ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
}

void writeIges(const std::filesystem::path& path) {
    IGESControl_Controller::Init();
    IGESControl_Writer writer("MM", 1);
    writer.AddShape(box());
    writer.ComputeModel();
    ASSERT_TRUE(writer.Write(path.c_str()));
}

std::string request(const std::string& input, std::uint64_t byteLength) {
    return std::string(R"({"protocol_version":"ombrelix-formwright-v2","task_id":"t-9","operation":"import",)") +
           R"("input":{"path":")" + input + R"(","display_name":"Motor","byte_length":)" +
           std::to_string(byteLength) + R"(,"cad_format":"STEP"},"output":{"staging_dir":"staging/"},)" +
           R"("source":{"project_id":"p","geometry_item_id":"g","generation_id":"n","source_sha256":"s"},)" +
           R"("artifacts":{"assembly_artifact_id":"a","display_artifact_id":"d"},)" +
           R"("options":{"preset":"","linear_deflection":0.001,"angular_deflection_rad":0.5}})";
}

ProgramRun importFile(const ombrelix_test::TempFolder& folder, const std::string& input, std::uint64_t byteLength) {
    writeFile(folder.path() / "request.json", request(input, byteLength));
    return runFormwright({"import", "--request", "request.json", "--result", "result.json"}, folder.path());
}

std::uint64_t sizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// "stage:status" of every stdout line, each of which must be an event.
std::vector<std::string> stageTrail(const ProgramRun& run) {
    std::vector<std::string> trail;
    for (const std::string& line : run.outLines()) {
        const rapidjson::Document event = parseJson(line);
        if (!event.IsObject() || !event.HasMember("stage") || !event.HasMember("status")) {
            ADD_FAILURE() << "not a stage event: " << line;
            continue;
        }
        trail.push_back(std::string(event["stage"].GetString()) + ":" + event["status"].GetString());
    }
    return trail;
}

std::string failureMessage(const ProgramRun& run) {
    const rapidjson::Document last = parseJson(run.outLines().back());
    return last["details"]["message"].GetString();
}

}  // namespace

TEST(FormwrightReading, EachFormatIsReadAndReportedStageByStage) {
    const struct {
        const char* file;
        void (*write)(const std::filesystem::path&);
        std::vector<std::string> trail;
    } cases[] = {
        {"model.step", writeStep,
         {"prepare_input:running", "prepare_input:completed", "step_read:running", "step_read:completed",
          "xcaf_transfer:running", "xcaf_transfer:completed", "assembly_graph:running", "assembly_graph:failed"}},
        {"Model.STP", writeStep,
         {"prepare_input:running", "prepare_input:completed", "step_read:running", "step_read:completed",
          "xcaf_transfer:running", "xcaf_transfer:completed", "assembly_graph:running", "assembly_graph:failed"}},
        {"shape.brep", writeBrep,
         {"prepare_input:running", "prepare_input:completed", "step_read:running", "step_read:completed",
          "assembly_graph:running", "assembly_graph:failed"}},
        {"part.igs", writeIges,
         {"prepare_input:running", "prepare_input:completed", "step_read:running", "step_read:completed",
          "assembly_graph:running", "assembly_graph:failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ombrelix_test::TempFolder folder;
        c.write(folder.path() / c.file);
        const std::uint64_t size = sizeOf(folder.path() / c.file);
        ASSERT_GT(size, 0u);
        const ProgramRun run = importFile(folder, c.file, size);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(stageTrail(run), c.trail) << run.out;
        EXPECT_EQ(failureMessage(run), "not available in this build");
        // The readers' own messages go to standard error, before the failure.
        EXPECT_TRUE(run.err.ends_with("formwright: not available in this build\n")) << run.err;

        const std::vector<std::string> lines = run.outLines();
        const rapidjson::Document prepared = parseJson(lines[1]);
        EXPECT_STREQ(prepared["details"]["task_id"].GetString(), "t-9");
        EXPECT_EQ(prepared["details"]["input_bytes"].GetUint64(), size);
        const rapidjson::Document read = parseJson(lines[3]);
        const bool step = std::string(c.file).find(".st") != std::string::npos ||
                          std::string(c.file).find(".ST") != std::string::npos;
        EXPECT_EQ(read.HasMember("details"), step);
        if (step) EXPECT_EQ(read["details"]["status"].GetInt(), 1);
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "staging" / "mesh"));

        const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
        EXPECT_STREQ(result["error"]["stage"].GetString(), "assembly_graph");
        EXPECT_EQ(result["timing_ms"].HasMember("xcaf_transfer"), step);
        EXPECT_TRUE(result["timing_ms"].HasMember("step_read"));
        EXPECT_TRUE(result["timing_ms"].HasMember("assembly_graph"));
        EXPECT_TRUE(result["artifacts"].IsNull());
    }
}

TEST(FormwrightReading, HostileInputsFailInTheirStage) {
    ombrelix_test::TempFolder shared;
    writeStep(shared.path() / "good.step");
    const std::string step = readFile(shared.path() / "good.step");
    const struct {
        const char* file;
        std::string content;  // empty: no file; "/": a folder
        int lengthDelta;
        const char* stage;
        std::string message;  // a prefix of the failure message
    } cases[] = {
        {"absent.step", "", 0, "prepare_input", "input.path is not a regular file"},
        {"folder.step", "/", 0, "prepare_input", "input.path is not a regular file"},
        {"model.step", step, 1, "prepare_input", "input.byte_length does not match the frozen CAD file"},
        {"model.step.bak", step, 0, "step_read", "unsupported CAD input extension: .bak"},
        {"model", step, 0, "step_read", "unsupported CAD input extension: "},
        {"garbage.step", std::string("\x01\x02\xff binary garbage \x00\x7f", 22), 0, "step_read",
         "STEPCAFControl_Reader::ReadFile failed with status "},
        {"truncated.step", step.substr(0, step.size() / 3), 0, "step_read",
         "STEPCAFControl_Reader::ReadFile failed with status "},
        {"garbage.brep", "not a brep file\n", 0, "step_read", "BRepTools::Read failed"},
        {"garbage.iges", "not an iges file\n", 0, "step_read", "IGESCAFControl_Reader import failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ombrelix_test::TempFolder folder;
        std::uint64_t size = 0;
        if (c.content == "/") {
            std::filesystem::create_directory(folder.path() / c.file);
        } else if (!c.content.empty()) {
            writeFile(folder.path() / c.file, c.content);
            size = c.content.size();
        }
        const ProgramRun run = importFile(folder, c.file, size + c.lengthDelta);
        EXPECT_EQ(run.exitStatus, 1);
        const std::vector<std::string> trail = stageTrail(run);
        ASSERT_FALSE(trail.empty());
        EXPECT_EQ(trail.back(), std::string(c.stage) + ":failed");
        const std::string message = failureMessage(run);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_TRUE(run.err.ends_with("formwright: " + message + "\n")) << run.err;
        const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
        EXPECT_STREQ(result["error"]["stage"].GetString(), c.stage);
    }
}
