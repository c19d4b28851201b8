/*
 * Writes result.json, the closing report of an import, for success and failure alike. It first
 * makes sure the target folder exists and looks for an assembly manifest in the staging folder,
 * then builds the whole document in memory from the worker state. Publishing is the last step, so
 * an exception while the text is built means that this call publishes nothing.
 */
#include "ResultFile.h"

#include <system_error>

#include "JsonWriter.h"
#include "WorkerProtocol.h"
#include "detail/published_file.h"

namespace formwright {

void writeResultFile(const std::filesystem::path& resultPath, const WorkerState& state,
                     bool succeeded, std::string_view failedStage, std::string_view message)
{
    const std::filesystem::path folder = resultPath.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);

    // Before the request is accepted the staging folder in the state is not used, so the flag
    // stays false.
    bool assemblyWritten = false;
    if (state.requestAccepted) {
        const std::filesystem::path assembly = state.stagingDir / "cad_assembly.json";
        std::error_code error;
        const auto status = std::filesystem::status(assembly, error);
        // A missing file is an ordinary answer here. Any other error is thrown, so that a file
        // that could not be examined is not reported as absent.
        if (error && error != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("status", assembly, error);
        assemblyWritten = std::filesystem::is_regular_file(status);
    }

    JsonWriter writer("result.json");
    writer.startObject();
    writer.stringMember("protocol_version", kProtocolId);
    writer.stringMember("outcome", succeeded ? "succeeded" : "failed");
    writer.key("source");
    writer.startObject();
    writer.stringMember("project_id", state.projectId);
    writer.stringMember("geometry_item_id", state.geometryItemId);
    writer.stringMember("generation_id", state.generationId);
    writer.stringMember("source_sha256", state.sourceSha256);
    writer.endObject();

    writer.key("artifacts");
    // Three outcomes are possible. Success lists both manifests, a failure after the assembly
    // manifest was written lists that one alone, and everything else gives null.
    if (state.requestAccepted && (succeeded || assemblyWritten)) {
        writer.startObject();
        writer.stringMember("assembly_artifact_id", state.assemblyArtifactId);
        writer.stringMember("assembly_manifest", "cad_assembly.json");
        if (succeeded) {
            writer.stringMember("display_artifact_id", state.displayArtifactId);
            writer.stringMember("display_manifest", "cad_display.json");
        }
        writer.endObject();
    } else {
        writer.null();
    }

    // Written for failures too, with whatever counts the state holds at that point.
    const ImportStatistics& s = state.statistics;
    writer.key("statistics");
    writer.startObject();
    writer.unsignedMember("definitions", s.definitions);
    writer.unsignedMember("occurrences", s.occurrences);
    writer.unsignedMember("drawable_definitions", s.drawable_definitions);
    writer.unsignedMember("empty_definitions", s.empty_definitions);
    writer.unsignedMember("bodies", s.bodies);
    writer.unsignedMember("faces", s.faces);
    writer.unsignedMember("mesh_vertices", s.mesh_vertices);
    writer.unsignedMember("mesh_triangles", s.mesh_triangles);
    writer.unsignedMember("working_set_bytes", s.working_set_bytes);
    writer.unsignedMember("peak_working_set_bytes", s.peak_working_set_bytes);
    writer.unsignedMember("private_bytes", s.private_bytes);
    writer.unsignedMember("peak_private_commit_bytes", s.peak_private_commit_bytes);
    writer.endObject();

    writer.key("timing_ms");
    writer.startObject();
    // Stage names become the keys, in the order in which the state iterates them. A non-finite
    // duration makes number() throw.
    for (const auto& [stage, duration] : state.timings) {
        writer.key(stage);
        writer.number(duration);
    }
    writer.endObject();

    // The error object exists only on failure; failedStage and message are ignored on success.
    if (!succeeded) {
        writer.key("error");
        writer.startObject();
        writer.stringMember("stage", failedStage);
        writer.stringMember("message", message);
        writer.endObject();
    }
    writer.endObject();

    writer.lineFeed();
    detail::publishFile(resultPath, writer.text(), "result.json");
}

} // namespace formwright
