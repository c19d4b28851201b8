// The edit commands: `evaluate` applies one edit request (source, operations,
// region bridge, exports, preview, result) and `edit-session` serves request
// lines on standard input, keeping the source it last read between them.
// Standard output carries only the session's answer lines; everything else
// written there goes to standard error.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <Standard_Failure.hxx>
#include <rapidjson/document.h>

#include "CommandFrame.h"
#include "EditExport.h"
#include "EditInspection.h"
#include "EditModel.h"
#include "EditOperations.h"
#include "EditPreview.h"
#include "EditSource.h"
#include "ImportDriver.h"
#include "ImportRequest.h"
#include "JsonWriter.h"
#include "WorkerProtocol.h"

namespace formwright {

namespace {

// Compared with the protocol member of each request and written back in a successful result.
constexpr std::string_view kEditProtocol = "ombrelix-cad-edit-v1";
constexpr std::string_view kDoneMarker = "KOR_CAD_DONE ";
// 1048576 bytes, not counting the line feed.
constexpr std::size_t kMaxRequestLine = 1 << 20;

// The source cache of an edit session.
struct SourceCache {
    bool sessionMode = false;
    std::string identity;
    BodyMap bodies;
    BodyMap references;

    // Drops the cached preview definitions together with the source, so previews built from the
    // old source are not reused for a new one. sessionMode is left alone because it belongs to the
    // process, not to a source.
    void clear()
    {
        identity.clear();
        bodies.clear();
        references.clear();
        clearPreviewDefinitionCache();
    }
};

// One cache for the life of the process. Outside a session its identity stays empty, so nothing is
// ever reused.
SourceCache& sourceCache()
{
    static SourceCache cache;
    return cache;
}

// Each mark records the time since the previous mark, or since construction for the first. Marks
// at 120 ms and 150 ms therefore give 120 and 30. Marking the same stage again replaces its value.
class StageClock {
public:
    void mark(const std::string& stage)
    {
        const auto now = std::chrono::steady_clock::now();
        timings_[stage] = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }
    const std::map<std::string, double>& timings() const { return timings_; }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::map<std::string, double> timings_;
};

// The working state of a single request. runEvaluate keeps it outside its try block so that the
// result path and the current operation id are still available when an exception has to be
// reported.
struct Evaluation {
    std::filesystem::path requestPath;
    std::filesystem::path resultPath;
    std::string operationId;
    BodyMap bodies;
    BodyMap references;
    bool reused = false;
    StageClock clock;
};

// Options come in pairs from index 2, after the program and command names. A repeated option
// overrides the earlier one, and a trailing option without a value is refused.
void readOptions(int argc, char** argv, Evaluation& evaluation)
{
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            throw std::runtime_error("missing command argument");
        const std::string_view option = argv[i];
        if (option == "--request")
            evaluation.requestPath = utf8Path(argv[i + 1]);
        else if (option == "--result")
            evaluation.resultPath = utf8Path(argv[i + 1]);
        else
            throw std::runtime_error("unknown evaluate argument");
    }
    if (evaluation.requestPath.empty() || evaluation.resultPath.empty())
        throw std::runtime_error("evaluate requires --request and --result");
}

// Strict JSON with an object at its root; a byte-order mark is refused
// (RapidJSON would skip it). The iterative parser keeps deep nesting off
// the stack.
bool parseObject(const std::string& text, rapidjson::Document& document)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return false;
    return !document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size())
                .HasParseError() &&
           document.IsObject();
}

// A file that cannot be opened and one that is not a JSON object give the same error. The protocol
// is checked before any other member is used.
rapidjson::Document readRequest(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    if (in)
        buffer << in.rdbuf();
    const std::string text = buffer.str();
    rapidjson::Document document;
    if (!in || !parseObject(text, document))
        throw std::runtime_error("invalid edit request JSON");
    if (requireString(document, "protocol") != kEditProtocol)
        throw std::runtime_error("unsupported edit protocol");
    return document;
}

// A path member that must be a non-empty string when present.
std::optional<std::filesystem::path> optionalPath(const rapidjson::Value& request, const char* name)
{
    if (!request.HasMember(name))
        return std::nullopt;
    return utf8Path(requireString(request, name));
}

// Fills the bodies and references either from the cache or from the source file. On a match the
// source path is not even looked at, so the caller has to send a new source_identity whenever the
// content changes. A request without a source starts with no bodies.
void readSource(const rapidjson::Value& request, Evaluation& evaluation)
{
    SourceCache& cache = sourceCache();
    std::string identity;
    if (cache.sessionMode && request.HasMember("source_identity"))
        identity = requireString(request, "source_identity");
    if (!identity.empty() && identity == cache.identity) {
        evaluation.bodies = cache.bodies;
        evaluation.references = cache.references;
        evaluation.reused = true;
        return;
    }
    // Cleared before reading, so if the read throws, the cache is empty rather than holding an old
    // source under a wrong identity.
    cache.clear();
    const auto source = request.FindMember("source_path");
    if (source != request.MemberEnd() && source->value.IsString() &&
        source->value.GetStringLength() > 0)
        readEditSource(evaluation.bodies, utf8Path(source->value.GetString()),
                       evaluation.references);
    // Stored before applyOperations runs on the request's own maps, so the cache holds the entries
    // of the source and not those of an edited model.
    if (!identity.empty()) {
        cache.identity = identity;
        cache.bodies = evaluation.bodies;
        cache.references = evaluation.references;
    }
}

// Applies the operations in array order, each on the bodies the previous ones left. The first
// failure ends the request.
void applyOperations(const rapidjson::Value& request, Evaluation& evaluation)
{
    const rapidjson::Value& operations = requireMember(request, "operations");
    if (!operations.IsArray())
        throw std::runtime_error("operations must be an array");
    std::set<std::string> seen;
    for (const rapidjson::Value& operation : operations.GetArray()) {
        // Cleared first, so that an operation without a usable id is not reported under the id of
        // the one before it.
        evaluation.operationId.clear();
        evaluation.operationId = requireString(operation, "id");
        // A body id may not repeat a reference id either: the exports add
        // references only under free ids and would drop that reference.
        if (!seen.insert(evaluation.operationId).second ||
            evaluation.references.count(evaluation.operationId))
            throw std::runtime_error("duplicate operation id");
        applyOperation(evaluation.bodies, operation);
    }
    // Failures after this point, such as in an export, belong to no operation and must not be
    // blamed on the last one.
    evaluation.operationId.clear();
}

// Works on a copy, so the references join the exports but stay out of the body count, the region
// assembly and the preview model. emplace keeps an existing body when ids collide.
BodyMap withReferences(const Evaluation& evaluation)
{
    BodyMap all = evaluation.bodies;
    for (const auto& [id, reference] : evaluation.references)
        all.emplace(id, reference);
    return all;
}

// With no bodies left nothing is exported, even if references exist, and the output members are
// not checked.
void writeExports(const rapidjson::Value& request, const Evaluation& evaluation)
{
    if (evaluation.bodies.empty())
        return;
    if (const auto step = optionalPath(request, "output_step"))
        writeSTEP(withReferences(evaluation), *step);
    if (request.HasMember("output_model")) {
        // The value is not needed here; the call rejects a member that is not a usable string
        // before the combined map is built.
        requireString(request, "output_model");
        exportModel(withReferences(evaluation), request);
    }
}

// The preview is the one output every request must name. Bodies go in as a model, whereas
// references are listed by name only.
void writePreview(const rapidjson::Value& request, const Evaluation& evaluation)
{
    const std::filesystem::path path = utf8Path(requireString(request, "output_preview"));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    JsonWriter writer("CAD preview");
    writer.startObject();
    writePreviewModel(writer, evaluation.bodies, sourceCache().sessionMode);
    // The inspection is optional and writes its members into the same open object, between the
    // model and the references.
    if (const auto inspection = request.FindMember("inspection"); inspection != request.MemberEnd())
        inspectBodies(writer, evaluation.bodies, inspection->value);
    writer.key("references");
    writer.startArray();
    for (const auto& [id, reference] : evaluation.references) {
        writer.startObject();
        writer.stringMember("name", reference.name);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    out << writer.text();
    out.flush();
    // Checked after the flush, so a failed open as well as a failed write is noticed here.
    if (!out)
        throw std::runtime_error("cannot write CAD preview");
}

bool writeSuccess(const Evaluation& evaluation)
{
    JsonWriter writer("result");
    writer.startObject();
    writer.stringMember("protocol", kEditProtocol);
    writer.stringMember("outcome", "ready");
    writer.unsignedMember("body_count", evaluation.bodies.size());
    writer.key("reused_source");
    writer.boolean(evaluation.reused);
    writer.unsignedMember("reused_preview_definitions", reusedPreviewDefinitions());
    writer.key("timings_ms");
    writer.startObject();
    for (const auto& [stage, ms] : evaluation.clock.timings())
        writer.numberMember(stage, ms);
    writer.endObject();
    writer.endObject();
    // The stream is closed before its state is read, so an error in the final write also makes the
    // function return false.
    std::ofstream out(evaluation.resultPath, std::ios::binary | std::ios::trunc);
    out << writer.text();
    out.close();
    return static_cast<bool>(out);
}

// Runs the stages in the order they depend on each other. Each mark is made even when its stage
// had nothing to do, so the timings always contain the same five names; an absent region assembly
// just shows a value near zero.
void evaluate(int argc, char** argv, Evaluation& evaluation)
{
    readOptions(argc, argv, evaluation);
    const rapidjson::Document request = readRequest(evaluation.requestPath);
    readSource(request, evaluation);
    evaluation.clock.mark("read_source");
    applyOperations(request, evaluation);
    evaluation.clock.mark("apply_operations");
    if (const auto bridge = optionalPath(request, "output_region_assembly"))
        writeRegionAssembly(*bridge, evaluation.bodies);
    evaluation.clock.mark("region_assembly");
    writeExports(request, evaluation);
    evaluation.clock.mark("export_model");
    writePreview(request, evaluation);
    evaluation.clock.mark("write_preview");
}

// One line of standard input without its line feed; false at the end of
// input. A line longer than the limit is refused (tooLong).
bool readRequestLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n')
            return true;
        // Tested before the byte is added, so a line of exactly the limit passes and one more byte
        // refuses it. The rest of an overlong line stays unread, which is why the session ends
        // instead of going on.
        if (line.size() >= kMaxRequestLine) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line feed still counts as a request, unless the input ended because of
    // a read error.
    return !line.empty() && !std::ferror(stdin);
}

} // namespace

// Handles one request from start to finish and returns the exit code. Failures in the request end
// up in the result file with the operation id, if one was active. When a successful result itself
// cannot be written, the code is 1.
int runEvaluate(int argc, char** argv)
{
    reserveStandardOutputForEvents();
    routeKernelMessagesToStandardError();
    Evaluation evaluation;
    std::string message;
    try {
        evaluate(argc, argv, evaluation);
        return writeSuccess(evaluation) ? 0 : 1;
    } catch (const Standard_Failure& failure) {
        const char* text = failure.GetMessageString();
        // The kernel may give no text or an empty one, so both are replaced by a fixed message.
        message = text && *text ? text : "OCCT operation failed";
    } catch (const std::exception& e) {
        message = e.what();
    }
    writeOperationFailure(evaluation.resultPath, evaluation.operationId, message);
    return 1;
}

// Answers each request line with one marker line. A malformed line, including an empty one, ends
// the session with 1, whereas a request that fails in runEvaluate only reports its code and the
// session goes on. The end of input gives 0.
int runEditSession()
{
    reserveStandardOutputForEvents();
    sourceCache().sessionMode = true;
    std::string line;
    bool tooLong = false;
    while (readRequestLine(line, tooLong)) {
        if (tooLong)
            return 1;
        rapidjson::Document document;
        if (!parseObject(line, document))
            return 1;
        std::string request, result;
        try {
            request = requireString(document, "request");
            result = requireString(document, "result");
        } catch (const std::exception&) {
            return 1;
        }
        // Named strings supply the writable character arrays that an argv needs, and they outlive
        // the call. The six entries match the layout readOptions expects, with options starting at
        // index 2.
        std::string program = "formwright", command = "evaluate", requestOption = "--request",
                    resultOption = "--result";
        char* arguments[] = {program.data(), command.data(),      requestOption.data(),
                             request.data(), resultOption.data(), result.data()};
        const int code = runEvaluate(6, arguments);
        // Sent only after runEvaluate has returned, so the result file is finished by then. A
        // successful request gives KOR_CAD_DONE 0.
        writeProtocolLine(std::string(kDoneMarker) + std::to_string(code));
    }
    return 0;
}

} // namespace formwright
