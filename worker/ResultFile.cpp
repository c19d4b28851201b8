#include "ResultFile.h"

#include <system_error>

#include "JsonWriter.h"
#include "WorkerProtocol.h"
#include "detail/published_file.h"

namespace formwright {

namespace {
void member(JsonWriter& writer, std::string_view name, std::string_view value) {
    writer.key(name);
    writer.string(value);
}
void member(JsonWriter& writer, std::string_view name, std::uint64_t value) {
    writer.key(name);
    writer.unsigned64(value);
}
}  // namespace

void writeResultFile(const std::filesystem::path& resultPath, const WorkerState& state, bool succeeded,
                     std::string_view failedStage, std::string_view message) {
    const std::filesystem::path folder = resultPath.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);

    bool assemblyWritten = false;
    if (state.requestAccepted) {
        const std::filesystem::path assembly = state.stagingDir / "cad_assembly.json";
        std::error_code error;
        const auto status = std::filesystem::status(assembly, error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("status", assembly, error);
        assemblyWritten = std::filesystem::is_regular_file(status);
    }

    JsonWriter writer("result.json");
    writer.startObject();
    member(writer, "protocol_version", kProtocolId);
    member(writer, "outcome", succeeded ? "succeeded" : "failed");
    writer.key("source");
    writer.startObject();
    member(writer, "project_id", state.projectId);
    member(writer, "geometry_item_id", state.geometryItemId);
    member(writer, "generation_id", state.generationId);
    member(writer, "source_sha256", state.sourceSha256);
    writer.endObject();

    writer.key("artifacts");
    if (state.requestAccepted && (succeeded || assemblyWritten)) {
        writer.startObject();
        member(writer, "assembly_artifact_id", state.assemblyArtifactId);
        member(writer, "assembly_manifest", "cad_assembly.json");
        if (succeeded) {
            member(writer, "display_artifact_id", state.displayArtifactId);
            member(writer, "display_manifest", "cad_display.json");
        }
        writer.endObject();
    } else {
        writer.null();
    }

    const ImportStatistics& s = state.statistics;
    writer.key("statistics");
    writer.startObject();
    member(writer, "definitions", s.definitions);
    member(writer, "occurrences", s.occurrences);
    member(writer, "drawable_definitions", s.drawable_definitions);
    member(writer, "empty_definitions", s.empty_definitions);
    member(writer, "bodies", s.bodies);
    member(writer, "faces", s.faces);
    member(writer, "mesh_vertices", s.mesh_vertices);
    member(writer, "mesh_triangles", s.mesh_triangles);
    member(writer, "working_set_bytes", s.working_set_bytes);
    member(writer, "peak_working_set_bytes", s.peak_working_set_bytes);
    member(writer, "private_bytes", s.private_bytes);
    member(writer, "peak_private_commit_bytes", s.peak_private_commit_bytes);
    writer.endObject();

    writer.key("timing_ms");
    writer.startObject();
    for (const auto& [stage, duration] : state.timings) {
        writer.key(stage);
        writer.number(duration);
    }
    writer.endObject();

    if (!succeeded) {
        writer.key("error");
        writer.startObject();
        member(writer, "stage", failedStage);
        member(writer, "message", message);
        writer.endObject();
    }
    writer.endObject();

    std::string text(writer.text());
    text += '\n';
    detail::publishFile(resultPath, text, "result.json");
}

}  // namespace formwright
