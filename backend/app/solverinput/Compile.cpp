// The compile pipeline: decode and check the authoring snapshot, project
// it, then compile the projection into the solver input, the
// post-processing request and the manifest. A forced compile turns the
// checks' errors into warnings and goes on where the stages allow it.
#include "Compile.h"

#include "AuthoringValidation.h"
#include "CompileValidation.h"
#include "CoordinateSystems.h"
#include "GlobalParameters.h"
#include "Ids.h"
#include "JsonText.h"
#include "Preparation.h"
#include "ProblemTypeNormalization.h"
#include "Sha256.h"
#include "detail/compile_steps.h"

namespace kor::solverinput {

namespace {

using detail::ParamsHeader;

// Problem codes that isCoupled compares by exact text, so case or surrounding blanks prevent a
// match.
const char* const kCoupledCodes[] = {"mp-ms-elst", "mp-qms-fvbr", "mp-sc-hct", "mp-qms-hct",
                                     "mp-qmst-hct"};

void demote(std::vector<Diagnostic>& diagnostics)
{
    for (Diagnostic& d : diagnostics)
        if (d.Severity == kSeverityError)
            d.Severity = kSeverityWarning;
}

// Takes the source by value: passing a named list copies it and leaves it usable, while std::move
// hands it over. Order is preserved.
void append(std::vector<Diagnostic>& to, std::vector<Diagnostic> from)
{
    for (Diagnostic& d : from)
        to.push_back(std::move(d));
}

// A "coupling" member that isn't null is enough, whatever the model says. A JSON null counts as
// absent, and the decision then falls to model.problem_type.
bool isCoupled(const json::Value& params)
{
    if (const json::Value* coupling = params.find("coupling"); coupling && !coupling->is_null())
        return true;
    const json::Value* model = params.find("model");
    const json::Value* type = model && model->is_object() ? model->find("problem_type") : nullptr;
    if (!type || !type->is_string())
        return false;
    for (const char* code : kCoupledCodes)
        if (type->text() == code)
            return true;
    return false;
}

// When err is set, only the diagnostics are meaningful and the projection must not be compiled.
struct Decoded {
    AuthoringProjection projection;
    std::vector<Diagnostic> diagnostics;
    Error err;
};

Decoded stop(std::vector<Diagnostic> diagnostics)
{
    return {{}, std::move(diagnostics), ErrValidationFailed()};
}

// Steps 2 to 12 of the decoding: the document, checked and prepared.
Decoded checkDocument(ParamsAuthoringDocumentV2& document, const CompileRequest& request,
                      const MeshBinding& binding, ParameterEvaluation& evaluation)
{
    const bool force = request.Force;
    // Handed back through the reference parameter, because decodeAuthoringV2 later needs the
    // evaluated values for the manifest.
    evaluation = resolveGlobalParameterReferences(document);
    std::vector<Diagnostic> g = evaluation.Diagnostics;
    if (!force && hasError(g))
        return stop(g);
    std::vector<Diagnostic> x = resolveComplexExcitations(document);
    if (!force && hasError(x))
        return stop(x);
    std::vector<Diagnostic> d = std::move(g);
    append(d, std::move(x));
    // The ownership and authoring checks both run before errors are examined, so one compile
    // reports the findings of both.
    append(d, validateSingleFieldOwnership(request.Snapshot.ResultControlJSON, document));
    append(d, validateParamsAuthoringV2(document, {request.AllowSteadyCurrentTime}));
    if (hasError(d)) {
        if (!force)
            return stop(d);
        // Under Force, d also carries the errors of the two earlier stages, so this one call
        // demotes all three groups.
        demote(d);
    }
    std::vector<Diagnostic> p = prepareElectrostaticPermittivity(document);
    append(p, validateExcitationEvidence(document));
    append(p, prepare2DCurrentDensity(document));
    std::vector<Diagnostic> m = prepare2DCylindricalMagnets(document, binding);
    // Errors here end the decoding even under Force; they are the only diagnostics in this
    // function that Force doesn't get past.
    if (hasError(m)) {
        append(d, std::move(m));
        return stop(d);
    }
    append(p, std::move(m));
    if (!force && hasError(p))
        return stop(p);
    // Under Force these may still be errors; they stay so until decodeAuthoringV2 demotes the
    // complete list.
    append(d, std::move(p));
    std::vector<Diagnostic> c = resolveMaterialCoordinates(document);
    append(c, resolveSourceCoordinates(document));
    append(c, validateMotionCoordinates(document));
    if (hasError(c)) {
        if (!force) {
            append(d, std::move(c));
            return stop(d);
        }
        demote(c);
    }
    append(d, std::move(c));
    return {{}, std::move(d), Error()};
}

Decoded decodeAuthoringV2(const CompileRequest& request)
{
    const MeshBinding binding = request.MeshBinding;
    auto decoded = json::parse(json::to_string(request.Snapshot.Params));
    Result<ParamsAuthoringDocumentV2> doc;
    if (decoded.err)
        doc.err = decoded.err;
    else
        doc = decodeParamsDocument(decoded.value);
    // A document that can't be decoded stops the compile whether or not Force is set, since there
    // is nothing to continue with.
    if (doc.err)
        return stop({authoringDecodeDiagnostic(doc.err)});
    ParamsAuthoringDocumentV2& document = doc.value;

    ParameterEvaluation evaluation;
    // The checks resolve and prepare the document in place, so the projection below must come
    // after them to pick up the results.
    Decoded out = checkDocument(document, request, binding, evaluation);
    if (out.err)
        return out;
    auto header = detail::projectParamsAuthoringV2(document);
    if (header.err)
        return {{}, {}, header.err};
    append(out.diagnostics, header.value.Diagnostics);

    AuthoringProjection& p = out.projection;
    // An empty text leaves ResultControl unset, and Compile then skips the result-control checks.
    if (!request.Snapshot.ResultControlJSON.empty()) {
        auto [catalog, diagnostics] = detail::projectResultControlAuthoringV2(
            request.Snapshot.ResultControlJSON, header.value.Parameters);
        p.ResultControl = std::move(catalog);
        append(out.diagnostics, std::move(diagnostics));
    }
    p.Mode = "mesh_bound";
    p.Params = std::move(header.value.Header);
    p.Binding = binding;
    // Follows the document's order, not the map's. A parameter without an evaluated value is left
    // out of the manifest snapshot.
    for (const GlobalParameter& g : document.GlobalParameters) {
        if (!evaluation.Values)
            break;
        const auto it = evaluation.Values->find(g.ID);
        if (it != evaluation.Values->end())
            p.GlobalParameters.push_back({g, it->second.Value, it->second.CanonicalValue});
    }
    auto [materials, materialDiagnostics] =
        detail::projectMaterialAssignmentsV2(document, header.value.Materials);
    p.Materials = std::move(materials);
    append(out.diagnostics, std::move(materialDiagnostics));
    const AuthoringAssignmentsV2& a = document.Assignments;
    p.BoundaryAssignments = detail::projectBoundaryAssignmentsV2(a.Boundaries);
    p.SourceAssignments = detail::projectSourceAssignmentsV2(a.Sources);
    p.PortAssignments = detail::projectPortAssignmentsV2(a.Ports);
    p.CircuitAssignments = detail::projectCircuitAssignmentsV2(a.Circuits);
    p.MotionAssignments = detail::projectMotionAssignmentsV2(
        a.Motions, document.Model.Dimension, document.CoordinateSystems, header.value.Parameters);
    p.InitialAssignments = detail::projectInitialAssignmentsV2(a.InitialValues);
    // Runs last because it judges the projection as a whole, once every assignment list has been
    // filled.
    append(out.diagnostics, validatePhysicsCapability(p));
    if (hasError(out.diagnostics)) {
        if (!request.Force) {
            out.err = ErrValidationFailed();
            return out;
        }
        demote(out.diagnostics);
    }
    return out;
}

std::string sha256Hex(const std::string& bytes)
{
    const auto d = Sha256::of(bytes);
    return hex_lower(d.data(), d.size());
}

// Compiles a checked projection into the solver input, post-processing request and manifest. Every
// failure path still returns r, so the caller can show the diagnostics gathered up to that point.
Result<CompileResult> compileProjectionForced(bool force, const AuthoringProjection& projection)
{
    CompileResult r;
    r.Manifest.GlobalParameters = projection.GlobalParameters;
    r.Manifest.SchemaVersion = 1;
    r.Manifest.Mode = projection.Mode;
    if (Error e = detail::populateCADBoundManifestIdentity(r.Manifest, projection))
        return {std::move(r), e};
    auto compiled = detail::compileCADBound(projection);
    if (compiled.err)
        return {std::move(r), compiled.err};
    append(r.Diagnostics, compiled.value.Diagnostics);
    // Read from the compiled params rather than the projection, because only the compiled copy has
    // been through the step that canonicalises the code.
    const json::Value* type = compiled.value.Params.find("ProblemType");
    const std::string code = type && type->is_string() ? type->text() : "";
    SolverPostprocessing post = compileSolverPostprocessing(code, projection);
    if (post.Err)
        return {std::move(r), post.Err};
    append(r.Diagnostics, post.Diagnostics);
    // Done once both compile stages have reported, so with Force the check below can't fail.
    if (force)
        demote(r.Diagnostics);
    // r is copied, not moved: braced initialisers are evaluated left to right, so a move would
    // empty the diagnostics before validationError reads them.
    if (hasError(r.Diagnostics))
        return {r, validationError(r.Diagnostics)};

    std::vector<CompilationTrace> traces = std::move(compiled.value.Traces);
    for (CompilationTrace& t : post.Traces)
        traces.push_back(std::move(t));
    // compileCADBound sorted its own traces, but the post-processing ones were just added at the
    // end.
    detail::sortTraces(traces);
    std::string solverInput;
    if (Error e = json::write(compiled.value.Params, solverInput))
        return {std::move(r), e};
    r.SolverInput = std::move(solverInput);
    r.Postprocessing = post.Request;
    r.Manifest.PostprocessingProjections = std::move(post.Projections);
    r.Manifest.Trace = std::move(traces);
    // Computed from the stored string, so the digest covers exactly the bytes handed out as solver
    // input.
    r.Manifest.KorSHA256 = sha256Hex(r.SolverInput);
    // Without a request the digest stays empty, and the manifest leaves its key out.
    if (r.Postprocessing)
        r.Manifest.PostprocessingSHA256 = sha256Hex(*r.Postprocessing);
    return {std::move(r), Error()};
}

} // namespace

// One shared instance that serves as the identity for is() tests, such as the one in Compile.
const Error& ErrValidationFailed()
{
    static const Error e = Error::make("solver input validation failed");
    return e;
}

// The text quotes just the first error, while the payload carries the whole list. One missing
// material gives "solver input validation failed: material.unassigned_domain at
// material_assignments: solver domain 3 has no material assignment".
Error validationError(std::vector<Diagnostic> diagnostics)
{
    std::string text = ErrValidationFailed().text();
    for (const Diagnostic& d : diagnostics)
        if (d.Severity == kSeverityError) {
            text += ": " + d.Code + " at " + d.Path + ": " + d.Message;
            break;
        }
    auto payload = std::make_shared<ValidationError>();
    payload->Diagnostics = std::move(diagnostics);
    return Error::withPayload(std::move(text), ErrValidationFailed(), std::move(payload));
}

Result<CompileResult> Compile(const CompileRequest& request)
{
    // Decided on the raw params, before any decoding, because the single-field path below isn't
    // meant for coupled documents.
    if (isCoupled(request.Snapshot.Params))
        return detail::compileCoupledFields(request);
    Decoded decoded = decodeAuthoringV2(request);
    if (decoded.err) {
        CompileResult r;
        r.Diagnostics = decoded.diagnostics;
        // Only a validation failure is wrapped with its diagnostics; other errors are passed on
        // unchanged.
        if (decoded.err.is(ErrValidationFailed()))
            return {std::move(r), validationError(std::move(decoded.diagnostics))};
        return {std::move(r), decoded.err};
    }
    AuthoringProjection& projection = decoded.projection;
    std::vector<Diagnostic> checks = validateCompileInput(projection);
    if (projection.ResultControl && projection.Binding) {
        append(checks, validateResultControlDimensionOptions(*projection.ResultControl,
                                                             projection.Binding->ModelDimension));
        append(checks,
               validateResultControlQuantities(*projection.ResultControl, *projection.Params,
                                               projection.Binding->ModelDimension));
        append(checks, validateResultControlParameterReferences(*projection.ResultControl,
                                                                *projection.Params));
    }
    // Must precede the copy into all and the hasError test, so that a forced compile reports these
    // as warnings and continues.
    if (request.Force)
        demote(checks);
    std::vector<Diagnostic> all = decoded.diagnostics;
    append(all, checks);
    // Testing checks alone is enough: decoding has either returned an error above or demoted its
    // own, so its list holds no errors here.
    if (hasError(checks)) {
        CompileResult r;
        r.Diagnostics = std::move(all);
        return {std::move(r), validationError(std::move(checks))};
    }
    // Changes the projection in place after the checks and before the compile, so the manifest
    // identity and the solver input both start from the normalised params.
    normalizeAuthoringParams(*projection.Params);
    auto compiled = compileProjectionForced(request.Force, projection);
    // Taken out first because the next line overwrites the list. The final order is decoding,
    // checks, then compile, and it applies to failed compiles too.
    std::vector<Diagnostic> own = std::move(compiled.value.Diagnostics);
    compiled.value.Diagnostics = std::move(all);
    append(compiled.value.Diagnostics, std::move(own));
    return compiled;
}

} // namespace kor::solverinput
