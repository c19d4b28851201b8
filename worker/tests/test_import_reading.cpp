// The import's file checks and the reading of STEP, BREP and IGES files made
// here with OpenCASCADE's writers, through the built program, up to the
// result file; and hostile inputs, each failing in its stage.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include "cad_inputs.h"
#include "formwright_runs.h"
#include "temp_folder.h"

using namespace formwright_test;

namespace {

// The order matters twice: it is compared with the program's output, and the test removes the
// transfer stage by its position for formats that do not have it.
const std::vector<std::string> kStepStages = {
    "prepare_input",    "step_read",      "xcaf_transfer",  "assembly_graph",
    "semantic_extract", "topology_index", "assembly_write", "display_tessellation",
    "artifact_write"};

// The stages that completed, in order.
std::vector<std::string> completedStages(const ProgramRun& run)
{
    std::vector<std::string> stages;
    // A step reads "stage:state", so "step_read:completed" yields "step_read", while a step such
    // as "step_read:failed" is dropped.
    for (const std::string& step : stageTrail(run))
        if (step.ends_with(":completed"))
            stages.push_back(step.substr(0, step.find(':')));
    return stages;
}

// The motor file with the motor placed back inside its core (#5 is the
// motor's product definition and #10 its shape, #39 and #44 the core's, in
// the order OpenCASCADE writes them): a product graph with a cycle.
std::string withCycle(std::string step)
{
    // The usage occurrence #9005 names the core #39 as the parent and the motor #5 as the child,
    // which closes the loop. The other entities give that placement a shape relation, with #11 at
    // both ends of the transformation so that nothing is moved. The numbers from #9001 on must be
    // free in the written file, since STEP entity numbers are unique.
    const std::string cycle =
        "#9001 = CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#9002,#9004);\n"
        "#9002 = ( REPRESENTATION_RELATIONSHIP('','',#10,#44) "
        "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#9003) "
        "SHAPE_REPRESENTATION_RELATIONSHIP() );\n"
        "#9003 = ITEM_DEFINED_TRANSFORMATION('','',#11,#11);\n"
        "#9004 = PRODUCT_DEFINITION_SHAPE('Placement','Placement of an item',#9005);\n"
        "#9005 = NEXT_ASSEMBLY_USAGE_OCCURRENCE('5','cycle','',#39,#5,$);\n";
    // The entity numbers above are fixed in the text, so this notices a writer that numbers its
    // output differently, in which case the added lines would join the wrong entities.
    EXPECT_NE(step.find("#39 = PRODUCT_DEFINITION("), std::string::npos);
    // The header section ends with ENDSEC; too, so the search runs from the back: the new entities
    // must stand inside the data section, which is the last one.
    return step.insert(step.rfind("ENDSEC;"), cycle);
}

} // namespace

TEST(FormwrightReading, EachFormatIsImportedStageByStage)
{
    const auto stepBox = [](const std::filesystem::path& path) {
        CadDocument cad;
        cad.addPart(box(10.0, 20.0, 30.0), "Core");
        cad.writeStep(path);
    };
    // The definition doubles as the format flag: null means STEP, whose root id is read from the
    // result, and a name means BREP or IGES. The upper-case ".STP" shows that the extension is
    // matched without regard to case.
    const struct {
        const char* file;
        std::function<void(const std::filesystem::path&)> write;
        const char* definition; // of the box
    } cases[] = {
        {"model.step", stepBox, nullptr},
        {"Model.STP", stepBox, nullptr},
        {"shape.brep", [](const std::filesystem::path& p) { writeBrep(box(10.0, 20.0, 30.0), p); },
         "shape_1"},
        {"part.igs", [](const std::filesystem::path& p) { writeIges({box(10.0, 20.0, 30.0)}, p); },
         "shape_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder per format, so that the result and staging files read below can only come
        // from this run.
        ombrelix_test::TempFolder folder;
        c.write(folder.path() / c.file);
        const std::uint64_t size = std::filesystem::file_size(folder.path() / c.file);
        const ProgramRun run = importFile(folder.path(), c.file);
        // Stops the whole test, later formats included, because the checks below index into output
        // and files that a failed run may not have produced.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const bool step = c.definition == nullptr;
        std::vector<std::string> stages = kStepStages;
        // Removes "xcaf_transfer", the third entry, which leaves 8 stages for BREP and IGES
        // against 9 for STEP.
        if (!step)
            stages.erase(stages.begin() + 2);
        EXPECT_EQ(completedStages(run), stages);

        const std::vector<std::string> lines = run.outLines();
        // The lines are taken by position: index 1 as the report on the prepared input and index 3
        // as the report on the read. An extra output line before them would shift both.
        const rapidjson::Document prepared = parseJson(lines[1]);
        EXPECT_STREQ(prepared["details"]["task_id"].GetString(), "t-9");
        EXPECT_EQ(prepared["details"]["input_bytes"].GetUint64(), size);
        const rapidjson::Document read = parseJson(lines[3]);
        // Only the STEP reader reports details for this stage, so for the other formats the member
        // must be absent, not null.
        EXPECT_EQ(read.HasMember("details"), step);
        if (step) {
            EXPECT_EQ(read["details"]["status"].GetInt(), 1);
        }

        const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
        EXPECT_STREQ(result["outcome"].GetString(), "succeeded");
        EXPECT_FALSE(result.HasMember("error"));
        EXPECT_STREQ(result["artifacts"]["assembly_manifest"].GetString(), "cad_assembly.json");
        EXPECT_STREQ(result["artifacts"]["display_manifest"].GetString(), "cad_display.json");
        EXPECT_STREQ(result["artifacts"]["display_artifact_id"].GetString(), "d");
        // One timing per completed stage, so the expected number follows the format as well.
        EXPECT_EQ(result["timing_ms"].MemberCount(), stages.size());
        EXPECT_EQ(result["statistics"]["bodies"].GetUint64(), 1u);
        EXPECT_EQ(result["statistics"]["faces"].GetUint64(), 6u);
        EXPECT_EQ(result["statistics"]["drawable_definitions"].GetUint64(), 1u);

        const rapidjson::Document assembly =
            parseJson(readFile(folder.path() / "staging/cad_assembly.json"));
        const std::string root = assembly["rootDefinitionId"].GetString();
        // The STEP box is itself the root definition, so its body is looked up under the root id.
        // BREP and IGES have a root with the fixed id "root", and the body is found under the
        // separate definition "shape_1".
        const std::string id = step ? root : c.definition;
        EXPECT_EQ(root, step ? id : "root");
        const rapidjson::Value& body = assembly["definitions"][id.c_str()]["bodies"][0];
        EXPECT_STREQ(body["kind"].GetString(), "solid");
        // Exact geometry of a box: the volume is 6000 to rounding.
        EXPECT_NEAR(body["volumeMm3"].GetDouble(), 6000.0, 1e-9);
    }
}

TEST(FormwrightReading, HostileInputsFailInTheirStage)
{
    // The valid inputs are written once here and their contents copied, whole or altered, into
    // each case's own folder. The motor assembly is used because the cycle case needs a parent and
    // a child product.
    ombrelix_test::TempFolder shared;
    writeMotorStep(shared.path() / "good.step");
    const std::string step = readFile(shared.path() / "good.step");
    BRep_Builder builder;
    TopoDS_Compound empty;
    builder.MakeCompound(empty);
    writeBrep(empty, shared.path() / "empty.brep");
    const struct {
        const char* file;
        std::string content; // empty: no file; "/": a folder
        int lengthDelta;
        const char* stage;   // empty: the import succeeds
        // Only the start of the message is compared, since some messages go on with a status
        // number from the reader.
        std::string message; // a prefix of the failure message
    } cases[] = {
        {"absent.step", "", 0, "prepare_input", "input.path is not a regular file"},
        {"folder.step", "/", 0, "prepare_input", "input.path is not a regular file"},
        {"model.step", step, 1, "prepare_input",
         "input.byte_length does not match the frozen CAD file"},
        {"model.step.bak", step, 0, "step_read", "unsupported CAD input extension: .bak"},
        {"model", step, 0, "step_read", "unsupported CAD input extension: "},
        {"garbage.step", std::string("\x01\x02\xff binary garbage \x00\x7f", 22), 0, "step_read",
         "STEPCAFControl_Reader::ReadFile failed with status "},
        {"truncated.step", step.substr(0, step.size() / 3), 0, "step_read",
         "STEPCAFControl_Reader::ReadFile failed with status "},
        {"cycle.step", withCycle(step), 0, "xcaf_transfer",
         "STEPCAFControl_Reader::Transfer returned false"},
        {"garbage.brep", "not a brep file\n", 0, "step_read", "BRepTools::Read failed"},
        {"garbage.iges", "not an iges file\n", 0, "step_read",
         "IGESCAFControl_Reader import failed"},
        {"empty.brep", readFile(shared.path() / "empty.brep"), 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ombrelix_test::TempFolder folder;
        // A file with no content is not written at all, so the absent case runs against an empty
        // folder.
        if (c.content == "/")
            std::filesystem::create_directory(folder.path() / c.file);
        else if (!c.content.empty())
            writeFile(folder.path() / c.file, c.content);
        const ProgramRun run = importFile(folder.path(), c.file, c.lengthDelta);
        const std::vector<std::string> trail = stageTrail(run);
        // Calling back() on an empty trail below would be undefined.
        ASSERT_FALSE(trail.empty());
        const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
        // The empty compound is valid input: a model with nothing in it still runs through to the
        // last stage and succeeds.
        if (*c.stage == '\0') {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(trail.back(), "artifact_write:completed");
            EXPECT_STREQ(result["outcome"].GetString(), "succeeded");
            continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        // The failed stage must be the last step, so nothing runs after it.
        EXPECT_EQ(trail.back(), std::string(c.stage) + ":failed");
        const std::string message = failureMessage(run);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // The end of the error output is compared, not the whole, which leaves room for text
        // printed earlier. Together with the checks below, the step output, the error output and
        // the result file must carry the same message.
        EXPECT_TRUE(run.err.ends_with("formwright: " + message + "\n")) << run.err;
        EXPECT_STREQ(result["error"]["stage"].GetString(), c.stage);
        EXPECT_EQ(result["error"]["message"].GetString(), message);
    }
}
