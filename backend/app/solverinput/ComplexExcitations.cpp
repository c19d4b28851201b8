// Complex harmonic excitations rewritten as the magnitude and the phase in
// degrees that the solver libraries read.
#include "AuthoringValidation.h"

#include "AuthoringCapabilities.h"
#include "JsonHelpers.h"

#include <cmath>

namespace kor::solverinput {

namespace {

constexpr const char* kCode = "authoring_v2.invalid_complex_excitation";
constexpr const char* kNotFinite = "Complex amplitude is not finite";
constexpr const char* kRefused = "Complex input requires finite real/imaginary components and a "
                                 "harmonic phase-capable boundary or source";
constexpr double kPi = 3.141592653589793;

bool isPhaseCapableSource(const std::string& feature)
{
    return feature == "Current" || feature == "BoundaryCurrent" || feature == "Voltage" ||
           feature == "Coil2d";
}

// Replaces a complex value by its magnitude and phase in place and leaves properties of any other
// v_type alone. All checks come before the first set, so a refused excitation keeps its authored
// form.
void rewrite(json::Value& properties, bool allowed, const std::string& path,
             std::vector<Diagnostic>& out)
{
    const json::Value* vType = properties.is_object() ? properties.find("v_type") : nullptr;
    if (!vType || !vType->is_string() || vType->text() != "complex")
        return;
    const json::Value* value = properties.find("value");
    // The object must have exactly two members; with a third key beside real and imag neither
    // component is looked up.
    const bool shaped = value && value->is_object() && value->members().size() == 2;
    const auto [re, reOk] = contractFloat64(shaped ? value->find("real") : nullptr);
    const auto [im, imOk] = contractFloat64(shaped ? value->find("imag") : nullptr);
    if (!allowed || !reOk || !imOk) {
        out.push_back(errorDiagnostic(kCode, path, kRefused));
        return;
    }
    const double magnitude = std::hypot(re, im);
    // Two finite parts can still have an infinite magnitude: 1.5e308 for both would need about
    // 2.1e308, beyond the range of a double.
    if (!std::isfinite(magnitude)) {
        out.push_back(errorDiagnostic(kCode, path, kNotFinite));
        return;
    }
    // 3 + 4i becomes magnitude 5 and phase about 53.13, and -1 + 0i gives 180. Zero amplitude gets
    // phase 0 explicitly, since atan2 can return 180 degrees for signed zeros.
    const double phase = magnitude != 0 ? std::atan2(im, re) * 180 / kPi : 0;
    properties.set("v_type", "scalar const");
    properties.set("value", magnitude);
    properties.set("phase", phase);
}

} // namespace

// A complex value on an unsupported feature or in a non-harmonic problem is reported, not skipped.
// Absent lists are passed over.
std::vector<Diagnostic> resolveComplexExcitations(ParamsAuthoringDocumentV2& document)
{
    std::vector<Diagnostic> out;
    const bool harmonic = isHarmonicProblemType(document.Model.ProblemType);
    auto& a = document.Assignments;
    for (std::size_t i = 0; a.Boundaries && i < a.Boundaries->size(); ++i) {
        auto& b = (*a.Boundaries)[i];
        rewrite(b.Properties, harmonic && b.Feature == "Dirichlet",
                "params.assignments.boundaries[" + std::to_string(i) + "].properties", out);
    }
    for (std::size_t i = 0; a.Sources && i < a.Sources->size(); ++i) {
        auto& s = (*a.Sources)[i];
        rewrite(s.Properties, harmonic && isPhaseCapableSource(s.Feature),
                "params.assignments.sources[" + std::to_string(i) + "].properties", out);
    }
    return out;
}

} // namespace kor::solverinput
