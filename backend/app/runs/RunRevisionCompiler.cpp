// The run revision compiler: the documents of a run snapshot handed to the
// solver input compiler, and its three documents handed back to the
// revision service.
#include "RunSubmission.h"

#include "Compile.h"
#include "JsonText.h"
#include "MeshBinding.h"

namespace kor::app {

namespace {

using projectrevision::Document;
using projectrevision::Snapshot;

// If a role occurs twice, the first document wins. The pointer leads into the snapshot's own list,
// so it is valid only while that list is neither changed nor destroyed.
const Document* findDocument(const Snapshot& snapshot, const std::string& role)
{
    for (const Document& d : snapshot.Documents)
        if (d.Role == role)
            return &d;
    return nullptr;
}

// Numbers of the params document are read as doubles, so 2 and 2.0 compile
// alike and are written in their shortest form.
void readNumbersAsDoubles(json::Value& v)
{
    // A number that as_double cannot give as a double is left as it was. Numbers have no children,
    // so the walk ends here; for other values it goes down through items and members, changing
    // values but never keys.
    if (v.is_number()) {
        if (const auto x = v.as_double())
            v = json::Value(*x);
        return;
    }
    for (json::Value& item : v.items())
        readNumbersAsDoubles(item);
    for (auto& member : v.members())
        readNumbersAsDoubles(member.second);
}

// The first document of the role decoded as JSON; found false when absent.
Result<std::optional<json::Value>> decodeOptionalRunDocument(const Snapshot& snapshot,
                                                             const std::string& role)
{
    // Absence is not an error here, because each caller judges it differently: Compile requires
    // "params" and "mesh-binding" but accepts a snapshot without "scan-point". A parse failure
    // names the role, as in "decode params".
    const Document* d = findDocument(snapshot, role);
    if (!d)
        return {std::nullopt, Error()};
    auto v = json::parse(d->Content);
    if (v.err)
        return {std::nullopt, Error::wrap("decode " + role, v.err)};
    return {std::move(v.value), Error()};
}

} // namespace

// Each failure returns an empty compilation, so the caller never gets a partial set of documents.
Result<projectrevision::Compilation> runRevisionCompiler::Compile(const Context&,
                                                                  const Snapshot& snapshot)
{
    auto params = decodeOptionalRunDocument(snapshot, "params");
    if (params.err)
        return {{}, params.err};
    // A missing document is chained to ErrValidationFailed, so it can be told apart from a
    // document that is there but malformed, which gives a plain decode error.
    if (!params.value)
        return {
            {},
            Error::chain(solverinput::ErrValidationFailed().text() + ": missing params document",
                         solverinput::ErrValidationFailed())};
    if (!params.value->is_object())
        return {{}, Error::make("decode params: params document is not an object")};
    auto bindingDoc = decodeOptionalRunDocument(snapshot, "mesh-binding");
    if (bindingDoc.err)
        return {{}, bindingDoc.err};
    if (!bindingDoc.value)
        return {{},
                Error::chain(solverinput::ErrValidationFailed().text() +
                                 ": active mesh has no mesh region binding",
                             solverinput::ErrValidationFailed())};
    auto binding = solverinput::decodeMeshBinding(*bindingDoc.value);
    if (binding.err)
        return {{}, Error::wrap("decode mesh-binding", binding.err)};

    solverinput::CompileRequest request;
    request.Snapshot.Params = std::move(*params.value);
    // Has to happen before the compile call, which reads the request. The snapshot's own "params"
    // document keeps its text, since only the decoded value is changed.
    readNumbersAsDoubles(request.Snapshot.Params);
    // Handed on as raw text, without the number conversion the params get. Without this document
    // the request keeps its default.
    if (const Document* rc = findDocument(snapshot, "result-control"))
        request.Snapshot.ResultControlJSON = rc->Content;
    request.MeshBinding = std::move(binding.value);
    request.Force = snapshot.Force;
    auto compiled = solverinput::Compile(request);
    if (compiled.err)
        return {{}, compiled.err};

    // The scan point does not influence the compile: addRunParams has already applied it to
    // "params". It is only recorded in the manifest, and so must be set before the manifest is
    // serialised below.
    auto scanPoint = decodeOptionalRunDocument(snapshot, "scan-point");
    if (scanPoint.err)
        return {{}, scanPoint.err};
    compiled.value.Manifest.ScanPoint = std::move(scanPoint.value);
    std::string manifest;
    if (Error e = json::write(compiled.value.Manifest.toJSON(), manifest))
        return {{}, e};
    projectrevision::Compilation out;
    out.Documents.push_back({"solver-input", std::move(compiled.value.SolverInput)});
    out.Documents.push_back({"compilation-manifest", std::move(manifest)});
    // The third document is added only when the compile produced one, so a compilation holds two
    // or three documents.
    if (compiled.value.Postprocessing)
        out.Documents.push_back(
            {"solver-postprocessing", std::move(*compiled.value.Postprocessing)});
    return {std::move(out), Error()};
}

} // namespace kor::app
