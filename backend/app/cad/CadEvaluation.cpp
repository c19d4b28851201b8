// evaluateCadDocument: the edit request file, the edit session's run, and
// the checks of what formwright wrote.
#include "CadEvaluation.h"

#include "CadAssemblyAdapters.h"
#include "ConfigEnv.h"
#include "FileStore.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "Server.h"
#include "SketchSolver.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kor::app {

namespace {

// Turns a list of CAD operations into a checked result by running an external worker on files in a
// temporary folder. evaluateCadDocument locates the active model's source, writes request.json,
// lets cadWorker run the command and then reads result.json, the preview and, if asked for, the
// region assembly. Until the last step the folder belongs to the local TempFolder; on success it
// passes to the caller through Evaluation.Directory, and the caller must remove it. The active
// model and its document are looked up by two small functions that callers elsewhere share.
std::string lowerExtension(const std::string& name)
{
    const std::string base =
        name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const auto dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Written for the owner only: the request names the project's files.
Error writePrivateFile(const std::string& path, const std::string& bytes)
{
    // Mode 0600 takes effect only when the call creates the file; an existing one keeps its mode.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::make("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done: if 4096 of 10000
    // bytes are taken, the next call offers the remaining 5904. An interrupted call is repeated
    // without advancing.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close can overwrite errno, so the cause of the failed write is saved first.
            const int saved = errno;
            ::close(fd);
            return Error::make("write " + path + ": " + std::strerror(saved));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some write errors show up only at close, so its result counts as part of the write.
    if (::close(fd) != 0)
        return Error::make("close " + path + ": " + std::strerror(errno));
    return Error();
}

// The SHA-256 of the source file's stored entry: the model and its retained
// resources, in library order, last match wins.
std::string sourceSHA256(const geometryLibrary& library, const std::string& generation,
                         const std::string& name)
{
    std::string sha;
    auto consider = [&](const geometryItem& item) {
        // The same file name can occur in several generations with different content, so the
        // generation must match as well.
        if (item.Generation.empty() || item.Generation != generation)
            return;
        for (const assetFileEntry& f : item.Files)
            if (f.Name == name && !f.SHA256.empty())
                sha = f.SHA256;
    };
    for (const geometryItem& item : library.Items) {
        if (!item.Generation.empty())
            consider(item);
        // The document's source may belong to an earlier generation than the model's current one,
        // and its entry is then found among the retained resources. A resource that does not
        // decode is skipped.
        if (item.CADResources.is_array())
            for (const json::Value& r : item.CADResources.items()) {
                auto resource = geometryItem::fromJSON(r);
                if (!resource.err)
                    consider(resource.value);
            }
    }
    // Empty when no entry matches; the caller then leaves "source_identity" out of the request.
    return sha;
}

} // namespace

const geometryItem* activeModel(const geometryLibrary& library)
{
    return library.activeItem();
}

Result<cadedit::Document> activeCadDocument(const geometryLibrary& library)
{
    const geometryItem* model = activeModel(library);
    // Without an active model the document starts fresh with an empty model id, so editing can
    // begin in an empty library. A model that has no document yet gets a fresh one under its own
    // id.
    if (!model)
        return {cadedit::Document::fresh("", 3), Error()};
    if (model->CADDocument.is_null())
        return {cadedit::Document::fresh(model->ID, 3), Error()};
    return cadedit::Document::fromJSON(model->CADDocument);
}

cadEvaluationResult Server::evaluateCadDocument(const Context& ctx, const std::string& projectID,
                                                const cadedit::Draft& operations,
                                                const geometryLibrary& library,
                                                const cadOutput& output,
                                                const cadedit::InspectionOptions* inspection)
{
    cadEvaluationResult out;
    detail::TempFolder work;
    if (Error e = work.make("ombrelix-cad-edit-*"))
        return {{}, {}, e};

    std::string sourceName, sourceGeneration;
    if (const geometryItem* model = activeModel(library)) {
        // The operations apply to the source the document names, which can differ from the model's
        // own file and generation. Only a model without a document is its own source.
        if (!model->CADDocument.is_null()) {
            auto doc = cadedit::Document::fromJSON(model->CADDocument);
            if (doc.err)
                return {{}, {}, doc.err};
            sourceName = doc.value.SourceName;
            sourceGeneration = doc.value.SourceGeneration;
        } else {
            sourceName = model->SourceName;
            sourceGeneration = model->Generation;
        }
    }
    // An empty name is valid and means that the operations build the model from nothing;
    // "source_path" is then sent as "".
    if (!sourceName.empty()) {
        const std::string ext = lowerExtension(sourceName);
        if (ext != ".step" && ext != ".stp" && ext != ".brep")
            return {{}, {}, Error::make("CAD editing requires STEP or BREP input")};
        // The worker opens the source by path, and of the stores only fileStore is asked for a
        // directory on disk.
        auto* files = dynamic_cast<fileStore*>(store.get());
        if (!files)
            return {{}, {}, Error::make("CAD editing requires persistent project storage")};
        out.SourcePath = files->generationDir(projectID, kAssetKindGeometry, sourceGeneration) +
                         "/" + sourceName;
    }

    auto resolved = cadedit::ResolveSketches(operations);
    if (resolved.err)
        return {{}, {}, resolved.err};

    json::Value request = json::Value::record();
    request.set("protocol", "ombrelix-cad-edit-v1");
    request.set("source_path",
                out.SourcePath.empty() ? std::string() : cadToolFilePath(out.SourcePath));
    json::Value ops = json::Value::array();
    // Each operation is already JSON text and is embedded as it stands, in order, since later
    // operations may build on earlier ones.
    for (const std::string& op : resolved.value)
        ops.push_back(json::Value::raw(op));
    request.set("operations", std::move(ops));
    request.set("output_preview", cadToolFilePath(work.file("preview.json")));
    if (!sourceName.empty()) {
        const std::string sha = sourceSHA256(library, sourceGeneration, sourceName);
        // Built from project, model, extension and content hash, for example "p1:m2:.step:ab12".
        // The generation is not part of it, so the same content keeps its identity when it is
        // stored under a new generation.
        if (!sha.empty())
            request.set("source_identity", projectID + ":" + library.ActiveID + ":" +
                                               lowerExtension(sourceName) + ":" + sha);
    }
    if (inspection)
        request.set("inspection", inspection->toJSON());
    if (output.Format == "step")
        request.set("output_step", cadToolFilePath(work.file("edited.step")));
    if (output.RegionAssembly)
        request.set("output_region_assembly", cadToolFilePath(work.file("region_assembly.json")));
    // STEP has its own request key above. Other formats share "output_model", and only they pass
    // the linear deflection on.
    if (!output.Format.empty() && output.Format != "step") {
        request.set("output_model", cadToolFilePath(work.file("edited." + output.Format)));
        request.set("export_format", output.Format);
        request.set("linear_deflection", output.LinearDeflection);
    }
    std::string requestText;
    if (Error e = json::write(request, requestText))
        return {{}, {}, e};
    if (Error e = writePrivateFile(work.file("request.json"), requestText))
        return {{}, {}, e};

    const std::string command = trimSpace(cfg.FormwrightCommand);
    if (command.empty())
        return {{}, {}, Error::make("CAD geometry worker is unavailable")};
    auto code = cadWorker->Run(ctx, command, cfg.FormwrightArgs, work.file("request.json"),
                               work.file("result.json"));
    if (code.err)
        return {{}, {}, code.err};

    // Read before the exit code is looked at, so that a failed run can still be reported with the
    // worker's own operation id and message.
    auto resultBytes = readFileBytes(work.file("result.json"));
    if (resultBytes.err)
        return {{}, {}, Error::wrap("CAD worker did not return a result", resultBytes.err)};
    auto result = json::parse(resultBytes.value);
    if (result.err)
        return {{}, {}, result.err};
    std::string outcome, operationID, message;
    std::int64_t bodyCount = 0;
    json::Fields f(result.value, "result");
    f.text("outcome", outcome);
    f.text("operation_id", operationID);
    f.text("message", message);
    f.integer("body_count", bodyCount);
    if (f.error())
        return {{}, {}, f.error()};
    // Both signs must agree: exit code 0 with another outcome fails, and so does "ready" with a
    // nonzero code.
    if (code.value != 0 || outcome != "ready")
        return {{}, {}, Error::make("CAD operation " + operationID + ": " + message)};

    auto preview = readFileBytes(work.file("preview.json"));
    if (preview.err)
        return {{}, {}, preview.err};
    // Parsed only to check that it is JSON. The text itself is handed on, and callers embed it in
    // their answers.
    if (json::parse(preview.value).err)
        return {{}, {}, Error::make("CAD preview is invalid")};
    out.Evaluation.Preview = std::move(preview.value);
    if (output.RegionAssembly) {
        auto assembly = readFileBytes(work.file("region_assembly.json"));
        if (assembly.err)
            return {{}, {}, assembly.err};
        out.Evaluation.RegionAssembly = std::move(assembly.value);
    }
    out.Evaluation.BodyCount = bodyCount;
    // Released last, so that no earlier error return leaves a folder without an owner. The caller
    // finds the model file in it, for example "edited.step".
    out.Evaluation.Directory = work.release();
    return out;
}

} // namespace kor::app
