#include "ImportDriver.h"

#include "WorkerProtocol.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

namespace formwright {

namespace {

constexpr const char* kNotAvailable = "not available in this build";

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

void checkInputAndStaging(WorkerState& state) {
    std::error_code error;
    const auto status = std::filesystem::status(state.inputPath, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("status", state.inputPath, error);
    if (!std::filesystem::is_regular_file(status)) throw std::runtime_error("input.path is not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(state.inputPath);
    if (size != state.byteLength) throw std::runtime_error("input.byte_length does not match the frozen CAD file");
    std::filesystem::create_directories(state.stagingDir / "mesh");
    completeStage(state, [&](JsonWriter& writer) {
        writer.key("task_id");
        writer.string(state.taskId);
        writer.key("input_bytes");
        writer.unsigned64(size);
    });
}

void readStep(WorkerState& state, const std::string& path, Handle(TDocStd_Document)& document) {
    STEPCAFControl_Reader reader;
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
        writer.integer(1);
    });
    beginStage(state, "xcaf_transfer");
    if (!reader.Transfer(document)) throw std::runtime_error("STEPCAFControl_Reader::Transfer returned false");
    completeStage(state);
}

}  // namespace

void routeKernelMessagesToStandardError() {
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    const Handle(Message_PrinterOStream) printer = new Message_PrinterOStream("cerr", false);
    printer->SetToColorize(false);
    messenger->AddPrinter(printer);
}

const char* detectStepCodePage(const std::filesystem::path& inputPath) {
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read STEP source encoding");
    for (std::string line; std::getline(in, line);)
        if (!isWellFormedUtf8(line)) return "GB";
    return "UTF8";
}

void runImport(WorkerState& state) {
    checkInputAndStaging(state);

    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);

    beginStage(state, "step_read");
    const std::string path = state.inputPath.string();
    const std::string extension = lowerExtension(state.inputPath);
    if (extension == ".step" || extension == ".stp") {
        readStep(state, path, document);
    } else if (extension == ".brep") {
        TopoDS_Shape shape;
        BRep_Builder builder;
        if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull())
            throw std::runtime_error("BRepTools::Read failed");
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

    beginStage(state, "assembly_graph");
    throw std::runtime_error(kNotAvailable);
}

}  // namespace formwright
