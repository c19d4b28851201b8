// Case candidates: the request of POST .../export-case with its checks, the
// cover image checks, the metadata the archive carries, and the seed of a
// project solved at project level (its folder's files, active geometry and
// active mesh). The seed of a simulation's solved revision and the export
// itself are members of Server.
#pragma once

#include "CaseLibrary.h"
#include "Error.h"

#include <string>
#include <string_view>

namespace kor::app {

// "preset result does not match the current project", recognised through
// any wrapping: the preset job solved inputs that are no longer current.
const Error& errPresetResultMismatch();

struct caseCandidateRequest {
    std::string Path;
    caseMetadataFile Metadata;
    std::string PreviewPath;
    std::string PresetJobID;
};

// Decodes the body strictly (unknown keys refused at every level).
Result<caseCandidateRequest> decodeCaseCandidateRequest(const json::Value& body);
// The checks of the request; refusals wrap errInvalidCaseCandidate.
Error validateCaseCandidateRequest(const caseCandidateRequest& request);
// Reads at most 16 bytes of the cover and checks them against its extension.
Error validateCandidatePreview(const std::string& path);
Error validateCandidatePreviewHeader(std::string_view head, std::string_view extension);
// The metadata as the archive carries it, for a cover of that extension.
caseMetadataFile normalizeCandidateMetadata(std::string_view coverExtension,
                                            caseMetadataFile metadata);

// The project seed of a project-level preset job, from its folder.
Error exportCaseProjectSeed(const std::string& projectDir, const std::string& seedDir);
Error exportActiveGeometry(const std::string& projectDir, const std::string& seedDir);
Error exportActiveMesh(const std::string& projectDir, const std::string& seedDir);

} // namespace kor::app
