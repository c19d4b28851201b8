// A case's preset result package imported as a finished job of a new
// project: every preset file stored as an artifact, a project revision of
// one evidence document, the solve and publication recorded as succeeded
// attempts of the worker "case-import", the result manifest built from the
// package and published. No solver runs.
#include "ArtifactStore.h"
#include "JsonText.h"
#include "PresetResult.h"
#include "ProjectRevision.h"
#include "RegularFile.h"
#include "Repository.h"
#include "ResultFinalizer.h"
#include "ResultSetRepository.h"
#include "RevisionMemoryRepository.h"
#include "RevisionService.h"
#include "Server.h"
#include "Sha256.h"
#include "StoreFiles.h"

#include <cstdio>

namespace kor::app {

namespace rp = resultpublisher;

namespace {

// Turns a case's preset package into a finished job by replaying the run pipeline without a
// solver. Package files are copied into the artifact store and checked against their declared
// identity first, then a revision is submitted, and the store ids gathered on the way feed the
// solve attempt, the manifest and the publication. The order matters: the solve attempt is
// completed before the publish operation is created, and the manifest is stored before the result
// set that names it. A failure at any step returns at once and leaves the earlier steps in place.
constexpr const char* kWorker = "case-import";
constexpr const char* kSourceRole = "case-preset-source";
constexpr const char* kJobNamePrefix = "案例参考结果 · ";
constexpr const char* kRawResultRole = "raw/output/result.vtu";
// Passed with both claims, solve and publish. The package files are copied in before the first
// claim, so that copying does not use up lease time.
constexpr auto kLease = std::chrono::seconds(60);

// At most limit bytes of the reader.
class LimitedReader final : public Reader {
public:
    // Keeps a reference, so the inner reader must outlive this one.
    LimitedReader(Reader& inner, std::int64_t limit) : inner_(inner), left_(limit) {}
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        // A used-up allowance reads as zero bytes with no error, even if the inner reader still
        // has data.
        if (left_ <= 0)
            return {0, Error()};
        // The cast to an unsigned size is sound only because left_ is above zero here. With a
        // limit of 11 and a buffer of 8, the first call asks for 8 bytes, the next for 3, and
        // later ones return zero.
        auto got = inner_.read(buf, std::min<std::size_t>(n, static_cast<std::size_t>(left_)));
        left_ -= static_cast<std::int64_t>(got.value);
        return got;
    }

private:
    Reader& inner_;
    std::int64_t left_;
};

// Compiles the evidence into the solve input and the import's own record.
class casePresetRevisionCompiler final : public projectrevision::Compiler {
public:
    Result<projectrevision::Compilation> Compile(const Context&,
                                                 const projectrevision::Snapshot& snapshot) override
    {
        // The first document with the evidence role supplies both outputs, byte for byte the same
        // content under two names. Other documents are passed over.
        for (const projectrevision::Document& d : snapshot.Documents)
            if (d.Role == kSourceRole)
                return {{{{"solver-input", d.Content}, {"case-preset-import", d.Content}}},
                        Error()};
        // Chaining keeps errInvalidCaseCandidate as the cause while the text adds the detail.
        return {{},
                Error::chain(errInvalidCaseCandidate().text() +
                                 ": case preset source evidence is required",
                             errInvalidCaseCandidate())};
    }
};

// Identity and size as the store reported them, kept for the manifest and the publication.
struct importedArtifact {
    std::string id;
    std::int64_t size = 0;
};

// Index 3 with tail "values" gives "series/000003/values". Zero padding makes text order match
// numeric order up to index 999999. snprintf cuts a long tail to the buffer rather than writing
// past it.
std::string seriesRef(std::size_t series, const char* tail)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "series/%06zu/%s", series, tail);
    return buf;
}

} // namespace

// Copies one package file into the artifact store and returns its store id and size. The result is
// given only when both agree with what the package declares, so later steps can use the pair
// without checking it again.
Result<std::pair<std::string, std::int64_t>>
Server::importPresetArtifact(const Context& ctx, const std::string& caseDir,
                             const presetResultArtifact& artifact)
{
    // The path must stay relative and lie under "preset/". The negative size is refused here,
    // before the size is used to compute a read limit.
    const auto rel = safeRelativeFilePath(artifact.Path);
    if (!rel || !rel->starts_with("preset/") || artifact.Size < 0)
        return {{},
                Error::chain(errInvalidCaseCandidate().text() + ": unsafe preset artifact",
                             errInvalidCaseCandidate())};
    auto opened = open_regular_file(caseDir, *rel);
    if (opened.err)
        return {{}, opened.err};
    // One byte more than declared is let through so that a longer file shows itself. For a
    // declared size of 10 and a file of 12 bytes, 11 bytes reach the store and 11 differs from 10;
    // a limit of exactly 10 would hide the surplus.
    LimitedReader limited(*opened.value, artifact.Size + 1);
    const auto put = artifacts->Put(ctx, limited);
    if (put.err)
        return {{}, put.err};
    // The comparison follows Put because the store reports the id and size only once it has read
    // the content. The declared SHA256 must be written in the same form as the store's ids.
    if (put.value.ID != artifact.SHA256 || put.value.Size != artifact.Size)
        return {{}, Error::make("artifact content does not match its identity")};
    return {{put.value.ID, put.value.Size}, Error()};
}

// Submits a project revision whose only document is the preset evidence, then builds the job
// summary from that submission. Returns both, since the importer needs the submission's operation
// and job ids as well as the summary.
Result<std::pair<projectrevision::Submission, Job>>
Server::submitPresetResultRevision(const Context& ctx, const std::string& projectID,
                                   const std::string& jobName, const presetResultPackage& package)
{
    const auto project = store->GetProject(projectID);
    if (project.err || !project.found)
        return {{}, project.err ? project.err : Error::make("project not found")};
    // One formatted string serves as both the head given to the in-memory repository and the
    // version the command expects; formatting them differently would make the two disagree.
    const std::string version = formatStoreTime(project.value.AuthoringVersion);
    // Set only when a memory repository is in use, and it must learn the project's head before
    // Submit runs.
    if (memoryRevisionRepo)
        memoryRevisionRepo->SetProjectHead(projectID, version);
    // The evidence holds just the schema version and the input fingerprint, so packages that agree
    // on these two give the same document whatever their files contain.
    json::Value evidence = json::Value::record();
    evidence.set("schema_version", kPresetSchemaVersion);
    evidence.set("input_fingerprint", package.InputFingerprint);
    // The service receives this local's address. Declared first, the compiler is destroyed after
    // the service.
    casePresetRevisionCompiler compiler;
    auto service = projectrevision::Service::New(artifacts.get(), &compiler, revisionRepo.get());
    if (service.err)
        return {{}, service.err};
    projectrevision::SubmitCommand cmd;
    cmd.ProjectID = projectID;
    cmd.ExpectedAuthoringVersion = version;
    cmd.Name = jobName;
    cmd.Documents = {{kSourceRole, json::to_string(evidence)}};
    auto submission = service.value->Submit(ctx, cmd);
    if (submission.err)
        return {{}, submission.err};
    // Must run before the return statement moves the submission out.
    auto job = materializeSubmittedRun(jobName, submission.value);
    return {{std::move(submission.value), std::move(job.value)}, job.err};
}

// Runs the whole import for a package already read by readPresetResultPackage. Canonical and
// Fields are dereferenced without a test, relying on validatePackage having refused a package that
// lacks either.
Error Server::importPresetResultPackage(const Context& ctx, const std::string& caseDir,
                                        const std::string& projectID,
                                        const std::string& projectName,
                                        const presetResultPackage& package)
{
    // Reports through runModulesErr instead of a return value, so that must be read before the
    // repositories and the store are used.
    ensureRunModules();
    if (runModulesErr)
        return runModulesErr;
    auto canonical = importPresetArtifact(ctx, caseDir, *package.Canonical);
    if (canonical.err)
        return canonical.err;
    // Both lists run parallel to package.Series: frames[k][l] belongs to Series[k].Frames[l], and
    // values[k] stays empty for a series with no value artifact. The loops further down index them
    // by position, so no entry may be skipped.
    std::vector<std::vector<importedArtifact>> frames(package.Series.size());
    std::vector<std::optional<importedArtifact>> values(package.Series.size());
    for (std::size_t k = 0; k < package.Series.size(); ++k) {
        for (const presetResultFrame& f : package.Series[k].Frames) {
            auto a = importPresetArtifact(ctx, caseDir, f.Artifact);
            if (a.err)
                return a.err;
            frames[k].push_back({a.value.first, a.value.second});
        }
        if (package.Series[k].ValueArtifact) {
            auto a = importPresetArtifact(ctx, caseDir, *package.Series[k].ValueArtifact);
            if (a.err)
                return a.err;
            values[k] = importedArtifact{a.value.first, a.value.second};
        }
    }
    // Parallel to package.Supports, index for index.
    std::vector<importedArtifact> supports;
    for (const presetResultSupport& s : package.Supports) {
        auto a = importPresetArtifact(ctx, caseDir, s.Artifact);
        if (a.err)
            return a.err;
        supports.push_back({a.value.first, a.value.second});
    }
    // Submitted only after every package file has been stored and matched, so a bad file stops the
    // import before a revision or job exists.
    auto submitted =
        submitPresetResultRevision(ctx, projectID, kJobNamePrefix + projectName, package);
    if (submitted.err)
        return submitted.err;
    const projectrevision::Submission& sub = submitted.value.first;

    // The id returned by the claim names the attempt from here on: it starts and completes it, and
    // the manifest later cites it as the source attempt.
    auto solve = runtimeRepo->ClaimOperation(ctx, {sub.SolveOperation.ID, kWorker, kLease});
    if (solve.err)
        return solve.err;
    if (auto s = runtimeRepo->StartAttempt(ctx, {solve.value.ID, kWorker, kWorker}); s.err)
        return s.err;
    runtime::CompleteAttemptCommand solved{solve.value.ID, kWorker, "SUCCEEDED", 0, "", "",
                                           false,          {},      {}};
    // The canonical file also stands in as the solve's raw output, under its own role. The
    // manifest's RawEvidence repeats the same triple and has to stay in step with it.
    solved.Artifacts = {{kRawResultRole, canonical.value.first, canonical.value.second}};
    if (auto c = runtimeRepo->CompleteAttempt(ctx, solved); c.err)
        return c.err;

    // Built from the fingerprint and the canonical id alone, so a change to labels, series or
    // supports leaves this digest as it was.
    const std::string digest =
        Sha256::hex_of("case-preset/v2:" + package.InputFingerprint + ":" + canonical.value.first);
    auto view =
        runtimeRepo->CreateOperation(ctx, {sub.Job.ID, runtime::kKindPublishResult, digest});
    if (view.err)
        return view.err;
    // The call hands back a view of the job's operations, not the new one by itself, so it is
    // picked out by kind.
    const auto publishOp =
        std::find_if(view.value.Operations.begin(), view.value.Operations.end(),
                     [](const auto& op) { return op.Kind == runtime::kKindPublishResult; });
    if (publishOp == view.value.Operations.end())
        return Error::make("case preset publication operation was not created");
    auto publish = runtimeRepo->ClaimOperation(ctx, {publishOp->ID, kWorker, kLease});
    if (publish.err)
        return publish.err;
    if (auto s = runtimeRepo->StartAttempt(ctx, {publish.value.ID, kWorker, kWorker}); s.err)
        return s.err;

    rp::Manifest m;
    m.SchemaVersion = rp::kManifestSchemaVersion;
    m.JobID = sub.Job.ID;
    m.SourceAttemptID = solve.value.ID;
    m.ToolIdentity = package.ToolIdentity;
    m.Dimension = package.Dimension;
    m.CoordinateUnit = package.CoordinateUnit;
    m.DomainIDs = package.DomainIDs;
    for (std::size_t i = 0; i < package.Supports.size(); ++i) {
        const presetResultSupport& s = package.Supports[i];
        // Role comes from the package, id and size from the store; supports[i] matches
        // package.Supports[i] by construction.
        m.Supports.push_back({s.Kind,
                              s.Dimension,
                              s.Marker,
                              s.IDs,
                              {s.Artifact.Role, supports[i].id, supports[i].size}});
    }
    m.Canonical = {"canonical", canonical.value.first, canonical.value.second};
    m.Globals = package.Globals;
    m.Fields = *package.Fields;
    for (std::size_t k = 0; k < package.Series.size(); ++k) {
        const presetResultSeries& s = package.Series[k];
        // Positional initialisation, so the values must follow the field order of ManifestSeries.
        // The two empty entries, frames and value artifact, are filled below.
        rp::ManifestSeries out{s.ID,
                               s.Label,
                               s.Kind,
                               s.Quantity,
                               s.Components,
                               s.FieldName,
                               s.FieldAssociation,
                               s.FieldComponents,
                               s.FieldRange,
                               s.FieldUnit,
                               s.TopologyPolicy,
                               s.Parameter,
                               {},
                               s.Values,
                               {}};
        for (std::size_t l = 0; l < s.Frames.size(); ++l) {
            const presetResultFrame& f = s.Frames[l];
            // Frames refer to their files by store id. The package's relative path is not carried
            // into the manifest.
            out.Frames.push_back({f.Index, f.SampleID, f.ParameterValue, f.TopologyHash,
                                  f.FieldRange, frames[k][l].id, frames[k][l].size,
                                  f.Artifact.Role});
        }
        if (values[k])
            out.ValueArtifact =
                rp::ManifestArtifact{s.ValueArtifact->Role, values[k]->id, values[k]->size};
        m.Series.push_back(std::move(out));
    }
    m.RawEvidence = {{kRawResultRole, canonical.value.first, canonical.value.second}};
    const auto encoded = rp::encodeManifest(m);
    if (encoded.err)
        return encoded.err;
    // The encoded manifest becomes an artifact itself, because the result set is identified by its
    // store id.
    StringReader manifestReader(encoded.value);
    const auto manifestArtifact = artifacts->Put(ctx, manifestReader);
    if (manifestArtifact.err)
        return manifestArtifact.err;

    rp::PublishCommand cmd;
    // The manifest's id fills both the first and the fourth place: it names the set and points to
    // the manifest artifact.
    cmd.Set = {manifestArtifact.value.ID,
               sub.Job.ID,
               solve.value.ID,
               manifestArtifact.value.ID,
               canonical.value.first,
               canonical.value.second,
               {}};
    // Artifacts and References grow together, one reference for each artifact entry, and the two
    // lists should be extended in pairs.
    cmd.Artifacts = {{manifestArtifact.value.ID, manifestArtifact.value.Size},
                     {canonical.value.first, canonical.value.second}};
    cmd.References = {{"manifest", manifestArtifact.value.ID},
                      {"canonical", canonical.value.first}};
    for (std::size_t k = 0; k < package.Series.size(); ++k) {
        for (std::size_t l = 0; l < frames[k].size(); ++l) {
            char ref[64];
            // Series 0, frame 12 becomes "series/000000/000012", which cannot clash with the
            // "values" name of the same series.
            std::snprintf(ref, sizeof ref, "series/%06zu/%06zu", k, l);
            cmd.Artifacts.push_back({frames[k][l].id, frames[k][l].size});
            cmd.References.push_back({ref, frames[k][l].id});
        }
        if (values[k]) {
            cmd.Artifacts.push_back({values[k]->id, values[k]->size});
            cmd.References.push_back({seriesRef(k, "values"), values[k]->id});
        }
    }
    for (std::size_t i = 0; i < supports.size(); ++i) {
        cmd.Artifacts.push_back({supports[i].id, supports[i].size});
        // Named after the support's kind, not its position as frames are.
        cmd.References.push_back({"supports/" + package.Supports[i].Kind, supports[i].id});
    }
    // Publish receives the completion of its own attempt, so there is no separate CompleteAttempt
    // call as there was for the solve.
    cmd.Completion = {publish.value.ID, kWorker, "SUCCEEDED", 0, "", "", false, {}, {}};
    const auto published = resultRepo->Publish(ctx, cmd);
    if (published.err)
        return published.err;
    // Told only after Publish has succeeded, with the in-memory manifest that was encoded above.
    appResultObserver(*store, *artifacts, logger)
        .ResultPublished(ctx, published.value.View, published.value.Set, m);
    if (submitted.value.second.JobID.empty())
        return Error::make("case preset job summary was not created");
    return Error();
}

} // namespace kor::app
