/*
 * Turns one CAD file into an assembly manifest, display meshes and a display manifest in the
 * staging folder, reporting its progress as stages. runImport reads the input into an XCAF
 * document, builds the table of definitions from it, adds geometry and layer data, and then writes
 * and tessellates. WorkerState carries the results from step to step, so each step relies on the
 * ones before it. Failures are thrown as exceptions and leave the current stage uncompleted. Two
 * helpers stand apart from that run: one redirects the kernel's messages, the other picks the text
 * encoding for STEP reading.
 */
#include "ImportDriver.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "AssemblyManifest.h"
#include "BodyExtraction.h"
#include "DisplayManifest.h"
#include "StepAssemblyGraph.h"
#include "TessellationPool.h"
#include "WorkerProtocol.h"

namespace formwright {

namespace {

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

void checkInputAndStaging(WorkerState& state)
{
    std::error_code error;
    const auto status = std::filesystem::status(state.inputPath, error);
    // A missing file is let through here on purpose of the next test, where it gets the same
    // message as a folder; other errors, such as denied access, keep their system error code.
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("status", state.inputPath, error);
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error("input.path is not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(state.inputPath);
    // The size must match the one the task announced, so a file that was cut short or has grown
    // since is refused before any parsing.
    if (size != state.byteLength)
        throw std::runtime_error("input.byte_length does not match the frozen CAD file");
    std::filesystem::create_directories(state.stagingDir / "mesh");
    completeStage(state, [&](JsonWriter& writer) {
        writer.key("task_id");
        writer.string(state.taskId);
        writer.key("input_bytes");
        writer.unsigned64(size);
    });
}

void readStep(WorkerState& state, const std::string& path, STEPCAFControl_Reader& reader,
              Handle(TDocStd_Document) & document)
{
    // The caller has already opened the step_read stage. This function completes it after
    // ReadFile, then opens and completes xcaf_transfer itself, so the caller must complete
    // neither.
    reader.SetNameMode(true);
    reader.SetColorMode(true);
    reader.SetLayerMode(true);
    reader.SetPropsMode(true);
    reader.SetSHUOMode(true);
    reader.SetMatMode(false);
    reader.SetGDTMode(false);
    reader.SetViewMode(false);
    Interface_Static::SetCVal("read.step.codepage", detectStepCodePage(state.inputPath));
    const IFSelect_ReturnStatus status = reader.ReadFile(path.c_str());
    if (status != IFSelect_RetDone)
        throw std::runtime_error("STEPCAFControl_Reader::ReadFile failed with status " +
                                 std::to_string(static_cast<int>(status)));
    completeStage(state, [](JsonWriter& writer) {
        writer.key("status");
        // Only IFSelect_RetDone gets this far, and 1 is its numeric value.
        writer.integer(1);
    });
    beginStage(state, "xcaf_transfer");
    if (!reader.Transfer(document))
        throw std::runtime_error("STEPCAFControl_Reader::Transfer returned false");
    completeStage(state);
}

// IGES and BREP input: one definition "shape_<k>" per free shape under the
// synthetic root "root".
std::string buildFreeShapeGraph(const Handle(XCAFDoc_ShapeTool) & shapeTool,
                                DefinitionTable& definitions, const std::string& displayName)
{
    Definition root;
    root.definitionId = "root";
    root.name = displayName;
    root.synthetic = true;
    TDF_LabelSequence freeShapes;
    shapeTool->GetFreeShapes(freeShapes);
    // Labels count from 1, and so do the ids. With display name "bracket", two free shapes become
    // shape_1 "bracket 1" and shape_2 "bracket 2", each with one occurrence of the same id under
    // the root. No free shapes leaves a root without children.
    for (int k = 1; k <= freeShapes.Length(); ++k) {
        Definition definition;
        definition.definitionId = "shape_" + std::to_string(k);
        definition.name = displayName + " " + std::to_string(k);
        definition.label = freeShapes.Value(k);
        definition.shape = XCAFDoc_ShapeTool::GetShape(definition.label);
        Occurrence occurrence;
        occurrence.occurrenceId = occurrence.definitionId = definition.definitionId;
        occurrence.name = definition.name;
        root.children.push_back(std::move(occurrence));
        definitions.emplace(definition.definitionId, std::move(definition));
    }
    definitions.emplace("root", std::move(root));
    return "root";
}

void buildAssemblyGraph(WorkerState& state, const Handle(TDocStd_Document) & document,
                        const STEPCAFControl_Reader* stepReader)
{
    const Handle(XCAFDoc_ShapeTool) shapeTool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const Handle(XCAFDoc_ColorTool) colorTool = XCAFDoc_DocumentTool::ColorTool(document->Main());
    beginStage(state, "assembly_graph");
    // A null reader selects the flat graph. The STEP route keeps using the reader, so it has to
    // outlive this call.
    if (stepReader) {
        StepGraphContext context{*stepReader, shapeTool, colorTool, state.definitions,
                                 state.displayName};
        state.rootDefinitionId = buildStepAssemblyGraph(context);
    } else {
        state.rootDefinitionId =
            buildFreeShapeGraph(shapeTool, state.definitions, state.displayName);
    }
    // Must run before completeStage, whose callback reads the counters. It is run again after
    // extraction and after tessellation, because face and mesh figures are filled in only by then.
    computeStatistics(state);
    completeStage(state, [&](JsonWriter& writer) {
        writer.unsignedMember("definitions", state.statistics.definitions);
        writer.unsignedMember("definition_edges", state.statistics.definition_edges);
        writer.unsignedMember("expanded_nodes", state.statistics.expanded_nodes);
    });
}

void extractSemantics(WorkerState& state, const Handle(TDocStd_Document) & document)
{
    const Handle(XCAFDoc_LayerTool) layerTool = XCAFDoc_DocumentTool::LayerTool(document->Main());
    beginStage(state, "semantic_extract");
    // The layer index is built once for the document and shared by the loop, which changes the
    // definitions in place.
    const LayerIndex layers = collectFaceLayers(layerTool);
    for (auto& [id, definition] : state.definitions)
        extractDefinitionGeometry(definition, layerTool, layers);
    computeStatistics(state);
    completeStage(state, [&](JsonWriter& writer) {
        writer.unsignedMember("faces", state.statistics.faces);
        writer.unsignedMember("definitions_with_layers", state.statistics.definitions_with_layers);
    });
    // This stage does no work between its two calls; it reports the face count that the previous
    // stage computed.
    beginStage(state, "topology_index");
    completeStage(state, [&](JsonWriter& writer) {
        writer.unsignedMember("face_entities", state.statistics.faces);
    });
}

// Opens a stage, writes its manifest into the staging folder and completes
// the stage with the file's size (the memory counters sampled first).
void writeManifestStage(WorkerState& state, const char* stage, const char* member,
                        const char* fileName,
                        void (*write)(const WorkerState&, const std::filesystem::path&))
{
    beginStage(state, stage);
    const std::filesystem::path path = state.stagingDir / fileName;
    write(state, path);
    // Measured after write has returned, and it throws if no file was produced, so a stage is not
    // completed without its manifest.
    const std::uintmax_t bytes = std::filesystem::file_size(path);
    sampleProcessMemory(state.statistics);
    completeStage(state, [&](JsonWriter& writer) {
        writer.stringMember(member, fileName);
        writer.unsignedMember("manifest_bytes", bytes);
    });
}

void tessellate(WorkerState& state)
{
    beginStage(state, "display_tessellation");
    const std::uint64_t threads = runDisplayTessellation(state);
    computeStatistics(state);
    completeStage(state, [&](JsonWriter& writer) {
        writer.unsignedMember("drawable_definitions", state.statistics.drawable_definitions);
        writer.unsignedMember("mesh_vertices", state.statistics.mesh_vertices);
        writer.unsignedMember("mesh_triangles", state.statistics.mesh_triangles);
        writer.unsignedMember("worker_threads", threads);
    });
}

} // namespace

void routeKernelMessagesToStandardError()
{
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    // Old stream printers go first; in the reverse order the new one, being of the same type,
    // would be removed with them. The default messenger is shared by the whole process, so this
    // affects all later kernel output, and standard output is left free of it.
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    const Handle(Message_PrinterOStream) printer = new Message_PrinterOStream("cerr", false);
    printer->SetToColorize(false);
    messenger->AddPrinter(printer);
}

const char* detectStepCodePage(const std::filesystem::path& inputPath)
{
    std::ifstream in(inputPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read STEP source encoding");
    // One ill-formed line settles it. The bytes D6 D0 give "GB", because D6 opens a two-byte
    // sequence and D0 is no continuation byte. Plain ASCII and empty files give "UTF8". Splitting
    // at line feeds cannot cut a UTF-8 character, as that byte never occurs inside one.
    for (std::string line; std::getline(in, line);)
        if (!isWellFormedUtf8(line))
            return "GB";
    return "UTF8";
}

void runImport(WorkerState& state)
{
    checkInputAndStaging(state);

    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    // Declared outside the STEP branch because buildAssemblyGraph still needs it after reading;
    // step records whether it was used.
    STEPCAFControl_Reader stepReader;
    bool step = false;

    beginStage(state, "step_read");
    const std::string path = state.inputPath.string();
    const std::string extension = lowerExtension(state.inputPath);
    if (extension == ".step" || extension == ".stp") {
        readStep(state, path, stepReader, document);
        step = true;
    } else if (extension == ".brep") {
        TopoDS_Shape shape;
        BRep_Builder builder;
        if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull())
            throw std::runtime_error("BRepTools::Read failed");
        // The false keeps a compound from being expanded into an assembly, so the whole BREP file
        // becomes one free shape and thus the single definition shape_1.
        XCAFDoc_DocumentTool::ShapeTool(document->Main())->AddShape(shape, false, true);
        completeStage(state);
    } else if (extension == ".iges" || extension == ".igs") {
        IGESCAFControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(document))
            throw std::runtime_error("IGESCAFControl_Reader import failed");
        completeStage(state);
    } else {
        throw std::runtime_error("unsupported CAD input extension: " + extension);
    }

    buildAssemblyGraph(state, document, step ? &stepReader : nullptr);
    extractSemantics(state, document);
    // Written after extractSemantics, which completes the definitions, but before tessellation, so
    // mesh data is not available to it. The display manifest follows tessellate for the opposite
    // reason.
    writeManifestStage(state, "assembly_write", "assembly_manifest", "cad_assembly.json",
                       writeAssemblyManifest);
    tessellate(state);
    writeManifestStage(state, "artifact_write", "display_manifest", "cad_display.json",
                       writeDisplayManifest);
}

} // namespace formwright
