// The checks of the result-control catalog: its requests by themselves, the
// options only one solver library reads against the model dimension, and
// the samplings against the parameter items of the params document.
#include "CompileValidation.h"

#include "JsonHelpers.h"
#include "PostprocessingRequest.h"
#include "ResultQuantityCatalog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace kor::solverinput {

namespace {

// Turns a result-control catalog into a list of diagnostics through four independent entry points:
// one reads only the requests, one adds the model dimension, one compares quantity names with what
// the problem in params offers, and one looks up each sampling in params by id. They share no
// state and collect findings instead of stopping at the first, so one request can appear in
// several results. None relies on another having passed, which is why sizes and optionals are
// tested again before use. Diagnostics point at their item by zero-based index, as in
// result_control.items[2].parameters[0].id.
std::string resultControlAt(const std::string& prefix, std::size_t i)
{
    return prefix + "[" + std::to_string(i) + "]";
}

// A string made only of whitespace counts as missing, the same as an empty one.
bool blank(const std::string& s)
{
    return trimUnicodeSpace(s).empty();
}

// An absent value fails just like NaN or infinity, so a single !finite(x) covers both "not given"
// and "not usable".
bool finite(const std::optional<double>& x)
{
    return x && std::isfinite(*x);
}

void checkSampling(const ResultRequest& r, const ResultControlParameterSampling& s,
                   const std::string& q, std::set<std::int64_t>& ids, std::vector<Diagnostic>& out)
{
    // Only positive ids enter the set, so two samplings with id 0 are each reported as invalid and
    // not also as duplicates.
    if (s.ID <= 0)
        out.push_back(errorDiagnostic("result_control.invalid_parameter_id", q + ".id",
                                      "parameter id must be positive"));
    else if (!ids.insert(s.ID).second)
        out.push_back(errorDiagnostic("result_control.duplicate_parameter", q + ".id",
                                      "parameter id must be unique within the result request"));
    if (blank(s.Name))
        out.push_back(errorDiagnostic("result_control.missing_parameter_name", q + ".name",
                                      "parameter name is required"));
    // The two ways to name samples exclude each other: here single_sample_id must be at least 1
    // and sample_id must be empty. The return then leaves every_k_slice unread for single samples.
    if (!r.Sequence) {
        if (!s.SingleSampleID || *s.SingleSampleID < 1 || !s.SampleID.empty())
            out.push_back(
                errorDiagnostic("result_control.invalid_single_sample", q + ".single_sample_id",
                                "single-sample output requires one positive single_sample_id"));
        return;
    }
    // The length is tested first so that the || chain stops before indexing a list that does not
    // hold two values. A range such as [3,3] passes this check but fails the frame count below,
    // since 0 / 1 + 1 = 1.
    const bool pair = s.SampleID.size() == 2;
    if (s.SingleSampleID || !pair || s.SampleID[0] < 1 || s.SampleID[1] < s.SampleID[0])
        out.push_back(
            errorDiagnostic("result_control.invalid_sample_range", q + ".sample_id",
                            "sequence sample_id must be a one-based inclusive [start,end] range"));
    // A stride below one is reported here and skips the frame count, which would otherwise divide
    // by zero. With a valid stride, [1,10] and 4 give 9 / 4 + 1 = 3 frames (1, 5, 9), while [1,4]
    // and 5 give 3 / 5 + 1 = 1 and are refused.
    if (s.EveryKSlice < 1)
        out.push_back(errorDiagnostic("result_control.invalid_sample_stride", q + ".every_k_slice",
                                      "every_k_slice must be positive"));
    // (end - start) / stride + 1, truncated toward zero, in 128 bits.
    if (pair && s.EveryKSlice > 0 &&
        (static_cast<__int128>(s.SampleID[1]) - s.SampleID[0]) / s.EveryKSlice + 1 < 2)
        out.push_back(errorDiagnostic("result_control.insufficient_sequence_frames",
                                      q + ".sample_id",
                                      "sequence output requires at least two sampled frames"));
}

// A null pointer or a value that is not a string gives an empty result, so callers can pass the
// outcome of a lookup without testing it.
std::string lowerTrimmed(const json::Value* v)
{
    std::string out(v && v->is_string() ? trimUnicodeSpace(v->text()) : std::string_view());
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The problem type and formulation as the params header states them: the
// formulation is an object with "type" and "inplaneE" in 2-D, a text in 3-D.
QuantityModel quantityModel(const json::Value& params, std::int64_t dimension)
{
    QuantityModel m;
    m.Dimension = dimension;
    // If params is not an object, type stays null, and the lookups below then lead to an empty
    // problem type and formulation.
    const json::Value* type = params.is_object() ? params.find("ProblemType") : nullptr;
    m.ProblemType = lowerTrimmed(type);
    // The block is looked up under the problem type exactly as written; trimming and lowercasing
    // apply only to m.ProblemType. The key in params must therefore match the original text.
    const json::Value* block = type && type->is_string() ? params.find(type->text()) : nullptr;
    const json::Value* description =
        block && block->is_object() ? block->find("Problem Description") : nullptr;
    // Each level is tested before the next lookup, so a gap anywhere in the chain ends as a null f
    // and an empty formulation.
    const json::Value* f =
        description && description->is_object() ? description->find("Formulation") : nullptr;
    if (f && f->is_object()) {
        m.Formulation = lowerTrimmed(f->find("type"));
        const json::Value* inplane = f->find("inplaneE");
        // Only a JSON true sets the flag; a missing entry, a number or the text "true" counts as
        // false.
        m.InplaneE = inplane && inplane->is_bool() && inplane->as_bool();
    } else {
        m.Formulation = lowerTrimmed(f);
    }
    return m;
}

// The comparison is exact and case-sensitive, so it expects the name in the solver's spelling.
bool isCoreLossQuantity(const std::string& q)
{
    return q == "Core_Loss" || q == "Total_Core_Loss" || q == "Total_Core_Loss_BrBt";
}

} // namespace

// Needs nothing but the catalog itself. Each request is checked to the end even after a finding,
// so one call reports all the faults it can detect.
std::vector<Diagnostic> validateResultControlCatalog(std::int64_t schemaVersion,
                                                     const std::vector<ResultRequest>& items,
                                                     std::int64_t num)
{
    std::vector<Diagnostic> out;
    if (schemaVersion != 1)
        out.push_back(errorDiagnostic(
            "result_control.unsupported_schema", "result_control.schema_version",
            "unsupported result-control schema version " + std::to_string(schemaVersion)));
    // Zero switches the count check off. With two items, num 0 and num 2 pass, while num 3 is
    // reported.
    if (num != 0 && num != static_cast<std::int64_t>(items.size()))
        out.push_back(errorDiagnostic("result_control.count_mismatch", "result_control.num",
                                      "result-control num must equal the number of items"));
    // Ids are compared after trimming, so "a" and " a " collide. Blank ids never enter the set and
    // are reported only as missing.
    std::set<std::string> ids;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const ResultRequest& r = items[k];
        const std::string p = resultControlAt("result_control.items", k);
        if (blank(r.ID))
            out.push_back(errorDiagnostic("result_control.missing_id", p + ".id",
                                          "result request id is required"));
        else if (!ids.insert(std::string(trimUnicodeSpace(r.ID))).second)
            out.push_back(errorDiagnostic("result_control.duplicate_id", p + ".id",
                                          "result request id must be unique"));
        if (r.Type != "FieldQuantity" && r.Type != "GlobalQuantity")
            out.push_back(
                errorDiagnostic("result_control.unsupported_type", p + ".type",
                                "result request type must be FieldQuantity or GlobalQuantity"));
        if (blank(r.Quantity))
            out.push_back(errorDiagnostic("result_control.missing_quantity", p + ".quantity",
                                          "quantity is required"));
        // The two flags must differ. They are equal when all_domains comes with a scope and also
        // when neither is given, so one comparison catches both mistakes.
        if (r.AllDomains == r.Scope.has_value())
            out.push_back(errorDiagnostic("result_control.invalid_target", p,
                                          "exactly one of all_domains or scope must be provided"));
        // A sequence without samplings gets two diagnostics, this one and the axis check below,
        // because a size of 0 also differs from 1.
        if (r.Sequence && r.Parameters.empty())
            out.push_back(errorDiagnostic("result_control.missing_parameters", p + ".parameters",
                                          "sequence result requests require parameter sampling"));
        if (!r.Sequence && r.Parameters.size() > 1)
            out.push_back(
                errorDiagnostic("result_control.invalid_single_sample_axis", p + ".parameters",
                                "single-sample output requires exactly one parameter axis"));
        if (r.Sequence && r.Parameters.size() != 1)
            out.push_back(
                errorDiagnostic("result_control.invalid_sequence_axis", p + ".parameters",
                                "viewport sequence output requires exactly one parameter axis"));
        // The set starts empty for each request, so different requests may sample the same
        // parameter while one request may not name it twice.
        std::set<std::int64_t> samplingIDs;
        for (std::size_t j = 0; j < r.Parameters.size(); ++j)
            checkSampling(r, r.Parameters[j], resultControlAt(p + ".parameters", j), samplingIDs,
                          out);
    }
    return out;
}

// Checks options whose meaning depends on the model dimension or on the quantity asked for. It
// does not check that the dimension itself is 2 or 3.
std::vector<Diagnostic> validateResultControlDimensionOptions(const ResultControlCatalog& catalog,
                                                              std::int64_t dimension)
{
    std::vector<Diagnostic> out;
    for (std::size_t k = 0; k < catalog.Items.size(); ++k) {
        const ResultRequest& r = catalog.Items[k];
        const std::string p = resultControlAt("result_control.items", k);
        // The core-loss tests below use the name solverQuantity returns, not the text in the
        // request.
        const std::string quantity = solverQuantity(r.Type, r.Quantity);
        // An absent phase and an explicit JSON null both pass; only a value that is present and
        // cannot be read as a float is reported.
        if (r.Phase && !r.Phase->is_null() && !postprocessingFloat(&*r.Phase).second)
            out.push_back(errorDiagnostic("result_control.invalid_phase", p + ".phase",
                                          "phase must be a finite number"));
        // Either option alone is enough to trigger this, and the request must also be global: a
        // FieldQuantity named Core_Loss with coefficients is still reported.
        if ((r.CoreLossMethod || r.CoreLossCoefficients) &&
            !(r.Type == "GlobalQuantity" && isCoreLossQuantity(quantity)))
            out.push_back(errorDiagnostic(
                "result_control.inapplicable_core_loss_options", p + ".core_loss_coefficients",
                "core-loss method and coefficients apply only to core-loss GlobalQuantity "
                "requests"));
        // validateResultControlQuantities skips this name in 3-D, so the same request is not
        // reported there a second time.
        if (dimension == 3 && quantity == "Total_Core_Loss_BrBt")
            out.push_back(
                errorDiagnostic("result_control.unsupported_quantity", p + ".quantity",
                                "Total_Core_Loss_BrBt is read only by the 2D postprocessor"));
        // The coefficients are checked whatever the quantity is. kh, kc and ke are needed in
        // either dimension; kc_stein must be finite in 3-D, while in 2-D its mere presence is
        // refused.
        if (const auto& c = r.CoreLossCoefficients) {
            if (!finite(c->Kh) || !finite(c->Kc) || !finite(c->Ke))
                out.push_back(errorDiagnostic(
                    "result_control.invalid_core_loss_coefficients", p + ".core_loss_coefficients",
                    "core-loss coefficients require finite kh, kc, and ke"));
            if (dimension == 3 && !finite(c->KcStein))
                out.push_back(errorDiagnostic("result_control.missing_kc_stein",
                                              p + ".core_loss_coefficients.kc_stein",
                                              "3D core-loss coefficients require finite kc_stein"));
            if (dimension == 2 && c->KcStein)
                out.push_back(errorDiagnostic("result_control.unsupported_kc_stein",
                                              p + ".core_loss_coefficients.kc_stein",
                                              "2D postprocessing does not read kcStein"));
        }
        if (r.ModalOrder && dimension != 3)
            out.push_back(errorDiagnostic("result_control.unsupported_modal_order",
                                          p + ".modal_order",
                                          "modal_order is read only by the 3D postprocessor"));
    }
    return out;
}

// Compares each requested name with the options of the one model that params describes. The lists
// depend on the model and not on the request, so they are built once before the loop.
std::vector<Diagnostic> validateResultControlQuantities(const ResultControlCatalog& catalog,
                                                        const json::Value& params,
                                                        std::int64_t dimension)
{
    std::vector<Diagnostic> out;
    // The option helpers treat a dimension other than 3 as 2-D, so without this exit an
    // unsupported dimension would be judged by the 2-D lists.
    if (dimension != 2 && dimension != 3)
        return out;
    const QuantityModel model = quantityModel(params, dimension);
    const std::vector<std::string> fields = fieldQuantityOptions(model);
    const std::vector<std::string> globals = globalQuantityOptions(dimension, model.ProblemType);
    for (std::size_t k = 0; k < catalog.Items.size(); ++k) {
        const ResultRequest& r = catalog.Items[k];
        // Normalizing lets "temp" match "Temperature". Apart from the few names it maps, case
        // still matters, so "flux" does not match "Flux".
        const std::string quantity = normalizeQuantity(r.Quantity);
        const bool global = r.Type == "GlobalQuantity";
        // Blank names, unknown types and the 2-D-only loss have their own checks.
        if (quantity.empty() || (!global && r.Type != "FieldQuantity") ||
            (dimension == 3 && quantity == "Total_Core_Loss_BrBt"))
            continue;
        // Both choices are named vectors of the same type, so the reference binds to one of them
        // without a copy.
        const std::vector<std::string>& offered = global ? globals : fields;
        if (std::find(offered.begin(), offered.end(), quantity) != offered.end())
            continue;
        // The message quotes the quantity as the request wrote it, not the normalized name. When
        // no problem type could be read, both lists are empty and each request that gets this far
        // is reported.
        out.push_back(errorDiagnostic("result_control.unsupported_quantity",
                                      resultControlAt("result_control.items", k) + ".quantity",
                                      "result request \"" + r.ID + "\" asks for the " +
                                          (global ? "global" : "field") + " quantity \"" +
                                          r.Quantity + "\", which a " + std::to_string(dimension) +
                                          "-D " + model.ProblemType + " problem does not offer"));
    }
    return out;
}

std::vector<Diagnostic>
validateResultControlParameterReferences(const ResultControlCatalog& catalog,
                                         const json::Value& params)
{
    // out begins with the diagnostics that collecting the identities produced, and the sampling
    // checks below append to them.
    auto [identities, out] = collectParametricIdentities(params);
    for (std::size_t k = 0; k < catalog.Items.size(); ++k) {
        const ResultRequest& r = catalog.Items[k];
        for (std::size_t j = 0; j < r.Parameters.size(); ++j) {
            const ResultControlParameterSampling& s = r.Parameters[j];
            const std::string q =
                resultControlAt(resultControlAt("result_control.items", k) + ".parameters", j);
            // An unknown id leaves no name, metadata or sample count to compare with, so the
            // remaining checks are skipped for this sampling.
            const auto it = identities.find(s.ID);
            if (it == identities.end()) {
                out.push_back(
                    errorDiagnostic("result_control.parameter_not_found", q + ".id",
                                    "parameter sampling must reference params.Parametric by id"));
                continue;
            }
            const parametricIdentity& id = it->second;
            // Only the sampling's name is trimmed here; id.name is compared as it was collected.
            if (trimUnicodeSpace(s.Name) != id.name)
                out.push_back(errorDiagnostic(
                    "result_control.parameter_identity_mismatch", q + ".name",
                    "parameter sampling id and name must identify the same params.Parametric "
                    "item"));
            if (id.kind.empty() || id.unit.empty())
                out.push_back(
                    errorDiagnostic("result_control.parameter_metadata_missing", q,
                                    "referenced Parametric requires authored kind and unit"));
            // The size test guards the index, since this function can run on a catalog with
            // malformed ranges. Only the end is compared: with 10 samples, [1,10] passes and
            // [2,11] is refused. The order of start and end is checked in checkSampling.
            if (s.SampleID.size() == 2 && s.SampleID[1] > id.numSamples)
                out.push_back(
                    errorDiagnostic("result_control.sample_out_of_range", q + ".sample_id",
                                    "sample range exceeds the referenced parameter's num_samples"));
            if (s.SingleSampleID && *s.SingleSampleID > id.numSamples)
                out.push_back(errorDiagnostic(
                    "result_control.sample_out_of_range", q + ".single_sample_id",
                    "single sample exceeds the referenced parameter's num_samples"));
        }
    }
    return out;
}

} // namespace kor::solverinput
