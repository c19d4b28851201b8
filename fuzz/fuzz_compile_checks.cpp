// An authoring document with a mesh binding ({"params": ..., "binding": ...})
// through the decoding steps of a compile: global parameters, complex
// excitations, ownership, the document check, the four preparations and,
// on the compile input made from the prepared document, the compile input
// checks. Every finding is a diagnostic; nothing may crash or hang.
#include "AuthoringValidation.h"
#include "CompileValidation.h"
#include "GlobalParameters.h"
#include "Preparation.h"

#include "JsonText.h"

#include <cstdint>
#include <string_view>

namespace {

using namespace kor::solverinput;

// The scope's own entity level wins; the given level only fills in an empty one. With "domain" as
// the default, an empty level becomes "domain", while a scope that says "boundary" keeps it.
CompiledScope compiled(const AuthoringScopeV2& s, const char* level)
{
    return {s.Kind, s.MeshGenerationID, s.EntityLevel.empty() ? level : s.EntityLevel, s.Members};
}

// An absent scope stays absent rather than turning into an empty scope that carries a default
// level.
std::optional<CompiledScope> compiled(const std::optional<AuthoringScopeV2>& s, const char* level)
{
    return s ? std::optional(compiled(*s, level)) : std::nullopt;
}

// Copies the assignments of the document into a compile input, giving each scope the default level
// of its role. It reads the document as it stands at the call, so later changes to the document do
// not reach the result.
AuthoringProjection projection(const ParamsAuthoringDocumentV2& doc, const MeshBinding& binding)
{
    AuthoringProjection p;
    p.Mode = "mesh_bound";
    // The map has to be in place before the two set calls, which reach it through Params.
    p.Params = kor::json::Value::map();
    p.Params->set("ProblemType", doc.Model.ProblemType);
    p.Params->set("Dimension", doc.Model.Dimension);
    p.Binding = binding;
    const auto& a = doc.Assignments;
    // Each assignment list is optional; a missing one leaves its list in the projection empty.
    if (a.Materials)
        for (const auto& m : *a.Materials)
            p.Materials.push_back({m.ID, "material", m.Name, compiled(m.Scope, "domain"), 1, {}});
    if (a.Boundaries)
        for (const auto& b : *a.Boundaries)
            p.BoundaryAssignments.push_back(
                {b.ID, "boundary", b.Name, b.Feature, compiled(b.Scope, "boundary"),
                 compiled(b.Master, "boundary"), compiled(b.Slave, "boundary"), b.Properties});
    // One source can mix levels: its scope, terminals and domain default to "domain", its boundary
    // to "boundary".
    if (a.Sources)
        for (const auto& s : *a.Sources)
            p.SourceAssignments.push_back(
                {s.ID, "source", s.Name, s.Feature, compiled(s.Scope, "domain"),
                 compiled(s.Positive, "domain"), compiled(s.Negative, "domain"),
                 compiled(s.Domain, "domain"), compiled(s.Boundary, "boundary"), s.Properties});
    if (a.Ports)
        for (const auto& port : *a.Ports)
            p.PortAssignments.push_back({port.Role, port.ID, "port", port.Name, port.Feature,
                                         compiled(port.Panel0, "boundary"),
                                         compiled(port.Panel1, "boundary")});
    // Circuit terminals default to "domain", unlike the port panels above, which default to
    // "boundary".
    if (a.Circuits)
        for (const auto& c : *a.Circuits)
            p.CircuitAssignments.push_back({c.ID, "circuit", c.Name, c.Feature,
                                            compiled(c.Positive, "domain"),
                                            compiled(c.Negative, "domain"), c.Properties});
    if (a.InitialValues)
        for (const auto& v : *a.InitialValues)
            p.InitialAssignments.push_back(
                {v.ID, "initial_value", v.Name, compiled(v.Scope, "domain"), v.Properties});
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed =
        kor::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.err || !parsed.value.is_object())
        return 0;
    const kor::json::Value* params = parsed.value.find("params");
    const kor::json::Value* bindingJSON = parsed.value.find("binding");
    // Params are required, whereas a missing binding still lets the run go on.
    if (!params)
        return 0;
    auto doc = decodeParamsDocument(*params);
    if (doc.err)
        return 0;
    MeshBinding binding;
    // A binding that fails to decode is dropped and the default one used, so the document still
    // goes through every step.
    if (bindingJSON)
        if (auto b = decodeMeshBinding(*bindingJSON); !b.err)
            binding = b.value;
    // All steps below share this one document through the reference, so a change made by one is
    // seen by those after it. Their results are not looked at, and a finding in one does not keep
    // the next from running.
    ParamsAuthoringDocumentV2& d = doc.value;
    resolveGlobalParameterReferences(d);
    resolveComplexExcitations(d);
    validateSingleFieldOwnership("", d);
    validateParamsAuthoringV2(d, {true});
    prepareElectrostaticPermittivity(d);
    validateExcitationEvidence(d);
    prepare2DCurrentDensity(d);
    prepare2DCylindricalMagnets(d, binding);
    // Built only after the last preparation, because it copies from the document: taken earlier,
    // it would lack what the preparations changed.
    const AuthoringProjection p = projection(d, binding);
    validatePhysicsCapability(p);
    validateCompileInput(p);
    validateMeshBinding(binding);
    return 0;
}
