// An authored result control ({"params": solver params, "result_control":
// authored document, "dimension": 2 or 3}) compiled into a catalog and run
// through the catalog checks and the post-processing request. Sample ranges
// and strides come from the input, so a sequence of 10^18 frames must be
// counted, not walked.
#include "CompileValidation.h"
#include "PostprocessingRequest.h"

#include "JsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace kor::solverinput;

// Copies one authored request into catalog form without judging it. A kind other than field or
// global leaves Type empty, so the checks run later get to see it.
ResultRequest compiled(const AuthoringResultRequestV2& a)
{
    ResultRequest r;
    r.ID = a.ID;
    r.Name = a.Name;
    r.Type = a.Kind == "field" ? "FieldQuantity" : a.Kind == "global" ? "GlobalQuantity" : "";
    r.Quantity = a.Quantity;
    r.Phase = a.Phase;
    r.CoreLossMethod = a.CoreLossMethod;
    if (a.CoreLossCoefficients_)
        r.CoreLossCoefficients = ResultCoreLossCoefficients{
            a.CoreLossCoefficients_->Kh, a.CoreLossCoefficients_->Kc, a.CoreLossCoefficients_->Ke,
            a.CoreLossCoefficients_->KcStein};
    r.ModalOrder = a.ModalOrder;
    r.AllDomains = a.Target.Kind == "all_domains";
    if (a.Target.Scope)
        r.Scope = CompiledScope{a.Target.Scope->Kind, a.Target.Scope->MeshGenerationID, "domain",
                                a.Target.Scope->Members};
    const AuthoringResultSamplingV2& s = a.Sampling;
    // Text without leading digits gives 0 and "12ab" gives 12; the authored text is stored beside
    // the number.
    const std::int64_t id = std::atoll(s.ParameterID.c_str());
    if (s.Kind == "single") {
        r.Parameters.push_back({id, s.ParameterID, {}, s.Sample, 0});
    } else if (s.Kind == "sequence") {
        r.Sequence = true;
        // A missing start, end or stride becomes 1, 10 or 1. The range stays as two ends and a
        // stride, so a huge sequence still takes one entry here.
        r.Parameters.push_back({id,
                                s.ParameterID,
                                {s.Start.value_or(1), s.End.value_or(10)},
                                {},
                                s.Stride.value_or(1)});
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed =
        kor::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.err || !parsed.value.is_object())
        return 0;
    const kor::json::Value* rc = parsed.value.find("result_control");
    if (!rc)
        return 0;
    const auto authored = decodeResultControlDocument(*rc);
    if (authored.err)
        return 0;
    AuthoringProjection p;
    p.Mode = "mesh_bound";
    if (const kor::json::Value* params = parsed.value.find("params"))
        p.Params = *params;
    MeshBinding binding;
    binding.MeshGenerationID = "g1";
    binding.ModelDimension = parsed.value.find("dimension") ? 3 : 2;
    binding.Entries = {{"domain", 1, 1, 0}, {"domain", 2, 2, 5}};
    p.Binding = binding;
    ResultControlCatalog catalog{authored.value.SchemaVersion, {}, 0};
    for (const auto& r : authored.value.Requests)
        catalog.Items.push_back(compiled(r));
    // Num starts at 0 and is set from the finished list, before the catalog is copied into the
    // projection; items added later would reach neither the count nor the copy.
    catalog.Num = static_cast<std::int64_t>(catalog.Items.size());
    p.ResultControl = catalog;
    // The results of these three checks are dropped: they are run only to see that they return on
    // such input.
    validateResultControlCatalog(catalog.SchemaVersion, catalog.Items, catalog.Num);
    validateResultControlDimensionOptions(catalog, binding.ModelDimension);
    // Without params in the input, the references are checked against a default-constructed value.
    validateResultControlParameterReferences(catalog, p.Params ? *p.Params : kor::json::Value());
    const SolverPostprocessing out = compileSolverPostprocessing("hct", p);
    // An outcome with neither an error nor a request is the one result treated as a finding.
    if (!out.Err && !out.Request)
        std::abort();
    return 0;
}
