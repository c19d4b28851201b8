// The four preparation steps of an authoring document. Values of the wrong
// JSON type are treated like missing values; no step stops early.
#include "Preparation.h"

#include "AuthoringCapabilities.h"
#include "JsonHelpers.h"
#include "ScopeResolution.h"

#include <cmath>
#include <map>

namespace kor::solverinput {

namespace {

// Reported by prepareElectrostaticPermittivity for a tensor that does not reduce to one scalar,
// and only where an assignment uses that material.
constexpr const char* kTensorPermittivity =
    "3D electrostatic tensor permittivity failed equation and D-field numerical verification; use "
    "a scalar permittivity";
constexpr const char* kInvalid2DCurrentDensity =
    "2D QMS/QMST current density requires a scalar Jz; only Cartesian [0,0,Jz] vectors can be "
    "converted without "
    "discarding components";
// The message for a cylindrical magnet without a finite relative_angle_deg. The old content of
// "value" is not read as an angle anywhere in these steps.
constexpr const char* kLegacyMagnet = "二维柱面永磁体需确认相对角度；旧分量不会自动解释为角度";

// Builds the path of a diagnostic: prefix "params.assignments.sources" with i = 2 gives
// "params.assignments.sources[2]". The index counts from zero in the authored list.
std::string at(const char* prefix, std::size_t i)
{
    return std::string(prefix) + "[" + std::to_string(i) + "]";
}

// Null stands both for a missing key and for a value that is not an object, so the result can go
// straight into isText. The pointer refers into the object and must not be used after that member
// is replaced or erased.
const json::Value* member(const json::Value& object, const char* key)
{
    return object.is_object() ? object.find(key) : nullptr;
}

bool isText(const json::Value* v, const char* text)
{
    return v && v->is_string() && v->text() == text;
}

// A number of any form, and its value.
std::pair<double, bool> number(const json::Value* v)
{
    return contractFloat64(v);
}

// out is written even when the result is false, for example with an infinity, so callers must go
// by the return value.
bool finiteNumber(const json::Value* v, double& out)
{
    const auto [x, ok] = number(v);
    out = x;
    return ok && std::isfinite(x);
}

// Gives resolveScope the compiled form of an authored scope. Generation and members are carried
// over for "direct" scopes only, so leftovers in a scope of another kind have no effect.
Scope compiledScope(const AuthoringScopeV2& s)
{
    Scope out;
    out.Kind = s.Kind;
    out.EntityLevel = s.EntityLevel.empty() ? "domain" : s.EntityLevel;
    if (s.Kind == "direct") {
        out.MeshGenerationID = s.MeshGenerationID;
        out.Members = s.Members;
    }
    return out;
}

// The solver tags of a scope at the domain level; none when it reports an error.
std::pair<std::vector<std::int64_t>, bool> domainTags(const AuthoringScopeV2& s,
                                                      const MeshBinding& binding)
{
    // The diagnostics are reduced to the flag and then dropped. A caller that wants the user to
    // see a scope error cannot get it from here.
    ResolvedScope r = resolveScope(compiledScope(s), "domain", binding, "");
    return {std::move(r.Tags), !hasError(r.Diagnostics)};
}

// Step 4: the new sources of one cylindrical magnet at position i.
void convertMagnet(const AuthoringSourceAssignmentV2& magnet, std::size_t i, double angle,
                   const std::map<std::int64_t, std::string>& regionMaterial,
                   const std::map<std::string, const AuthoringMaterialV2*>& materials,
                   const std::map<std::int64_t, const MeshBindingEntry*>& domains,
                   const MeshBinding& binding, std::vector<AuthoringSourceAssignmentV2>& out,
                   std::vector<Diagnostic>& diagnostics)
{
    // The optional scope is dereferenced unchecked, so the caller must have tested it, as
    // prepare2DCylindricalMagnets does.
    const auto [tags, ok] = domainTags(*magnet.Scope, binding);
    if (!ok)
        return;
    // The strength depends on the material of the region, so one magnet over several regions is
    // split into one source per region.
    for (const std::int64_t t : tags) {
        // Two lookups lead from the region's tag to its material. A gap in either one ends at
        // materials.end() and is reported below like a material without the needed properties.
        const auto region = regionMaterial.find(t);
        const auto material =
            region == regionMaterial.end() ? materials.end() : materials.find(region->second);
        double muR = 0, normBr = 0;
        // The iterator test has to come first because the later terms dereference it. Requiring
        // muR > 0 also keeps the division further down defined.
        const bool valid = material != materials.end() &&
                           finiteNumber(member(material->second->Properties, "mu_r"), muR) &&
                           finiteNumber(member(material->second->Properties, "Norm_Br"), normBr) &&
                           muR > 0 && normBr > 0;
        if (!valid) {
            diagnostics.push_back(errorDiagnostic(
                "physics.magnet_material_missing",
                at("params.assignments.sources", i) + ".properties.relative_angle_deg",
                "永磁体区域 " + std::to_string(t) + " 需要材料中的正数 mu_r 和 Norm_Br"));
            // Only this region is given up; the remaining regions of the same magnet are still
            // converted, and each bad one gets its own error.
            continue;
        }
        const auto domain = domains.find(t);
        if (domain == domains.end())
            continue;
        // Starting from a full copy keeps the feature and the other authored fields; the id, the
        // scope and the properties are then replaced.
        AuthoringSourceAssignmentV2 copy = magnet;
        // The split sources need distinct ids: "m1" over tags 4 and 7 becomes "m1@4" and "m1@7".
        // The number of resolved tags decides, so the suffix appears even if just one of those
        // regions has a usable material.
        if (tags.size() > 1)
            copy.ID = magnet.ID + "@" + std::to_string(t);
        // t is a solver tag, whereas a direct scope lists physical tags; the binding entry
        // translates between the two.
        copy.Scope = AuthoringScopeV2{
            "direct", "domain", binding.MeshGenerationID, {{domain->second->PhysicalTag}}};
        // The properties are rebuilt without the authored angle, which moves into the second
        // vector component. Other members survive, including coordinate_type "Cylindrical", which
        // tells how the vector is to be read.
        json::Value props = json::Value::map();
        for (const json::Value::Member& m : magnet.Properties.members())
            if (m.first != "relative_angle_deg")
                props.set(m.first, m.second);
        props.set("v_type", "vector const");
        json::Value value = json::Value::array();
        // The magnitude is Norm_Br / (μ0 · mu_r). With μ0 about 1.2566e-6, Norm_Br = 1.2 and mu_r
        // = 1.05 give about 9.09e5. The angle follows as authored, without conversion.
        value.push_back(normBr / (kVacuumPermeability * muR));
        value.push_back(angle);
        props.set("value", std::move(value));
        copy.Properties = std::move(props);
        out.push_back(std::move(copy));
    }
}

} // namespace

// Reads three entries as a diagonal and nine as a flattened 3x3 matrix. The flag is false for
// other lengths, for entries that are not numbers and for tensors with a direction dependence.
std::pair<double, bool> isotropicTensorScalar(const std::vector<json::Value>& list)
{
    if (list.size() != 3 && list.size() != 9)
        return {0, false};
    // The first entry is the reference for the whole diagonal; the length test above guarantees
    // that it exists.
    const auto [s, ok] = number(&list[0]);
    if (!ok)
        return {0, false};
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto [x, isNumber] = number(&list[k]);
        // In a flattened 3x3 matrix the diagonal sits at k = 0, 4 and 8. So [2,0,0,0,2,0,0,0,2]
        // yields 2, while [2,2,3] fails at its last entry.
        const double want = list.size() == 3 || k % 4 == 0 ? s : 0;
        // The comparison is exact, without a tolerance. Writing it as a negated equality also
        // rejects NaN.
        if (!isNumber || !(x == want))
            return {0, false};
    }
    return {s, true};
}

// Edits the document in place: an isotropic eps_r array is replaced by its scalar. A true tensor
// stays as it is and becomes an error only if a material assignment refers to it.
std::vector<Diagnostic> prepareElectrostaticPermittivity(ParamsAuthoringDocumentV2& doc)
{
    std::vector<Diagnostic> out;
    if (doc.Model.ProblemType != "es" || doc.Model.Dimension != 3 || !doc.Materials)
        return out;
    std::map<std::string, bool> tensor;
    for (AuthoringMaterialV2& m : *doc.Materials) {
        json::Value* eps = m.Properties.is_object() ? m.Properties.find("eps_r") : nullptr;
        // When two materials share an id, the entry of the later one counts.
        tensor[m.ID] = eps && eps->is_array();
        if (!tensor[m.ID])
            continue;
        if (const auto [s, isotropic] = isotropicTensorScalar(eps->items()); isotropic) {
            *eps = json::Value(s);
            // Clearing the mark keeps the assignment loop below from reporting a material that has
            // just been reduced.
            tensor[m.ID] = false;
        }
    }
    const auto& assignments = doc.Assignments.Materials;
    // The test of the optional list sits in the loop condition, so an absent list ends the loop at
    // once. Assignments naming an unknown material are passed over here.
    for (std::size_t i = 0; assignments && i < assignments->size(); ++i) {
        const auto it = tensor.find((*assignments)[i].MaterialID);
        if (it != tensor.end() && it->second)
            out.push_back(errorDiagnostic("physics.es_tensor_permittivity_unverified",
                                          at("params.assignments.materials", i) + ".material_id",
                                          kTensorPermittivity));
    }
    return out;
}

// Only reads the document. The conditions exclude each other, so a source gets at most one
// diagnostic, either the warning or one of the errors.
std::vector<Diagnostic> validateExcitationEvidence(const ParamsAuthoringDocumentV2& doc)
{
    std::vector<Diagnostic> out;
    const std::int64_t d = doc.Model.Dimension;
    const std::string& code = doc.Model.ProblemType;
    const AuthoringFormulationV2& f = doc.Solver.Formulation;
    // An absent flag counts as false, so a plain 2D document without either flag is treated as
    // planar.
    const bool flat = d == 2 && !f.Axisymmetric.value_or(false) && !f.InplaneE.value_or(false);
    const bool planarPrimal = flat && f.Kind == "primal";
    // Formulation "both" is matched for "qms" alone; "ms" and "qmst" reach the planar boundary
    // current error only with "primal".
    const bool planarBoth = flat && code == "qms" && f.Kind == "both";
    const auto& sources = doc.Assignments.Sources;
    for (std::size_t i = 0; sources && i < sources->size(); ++i) {
        const AuthoringSourceAssignmentV2& s = (*sources)[i];
        const std::string& ft = s.Feature;
        // Either the usual level of the feature or the level of the authored scope is enough to
        // make the source a boundary source.
        const bool boundary =
            sourceEntityLevel(ft) == "boundary" || (s.Scope && s.Scope->EntityLevel == "boundary");
        const std::string path = at("params.assignments.sources", i) + ".feature";
        if (d == 3 && boundary && ((code == "qms" && ft == "Voltage") || ft == "CurrentDensity"))
            out.push_back({kSeverityWarning, "physics.terminal_source_numerics_unverified", path,
                           "边界输入形状已与 KORbridge "
                           "对齐，但该激励尚未通过独立数值参考；正常退出或线性响应不代表幅值正确"});
        // A non-null code2 marks a match, and message is set together with it. The chain below
        // stops at its first match.
        const char* code2 = nullptr;
        const char* message = nullptr;
        if (d == 3 && f.Kind == "primal" && code == "sc" && ft == "Current" && boundary) {
            code2 = "physics.sc_terminal_amplitude_unverified";
            message = "三维边界电流已产生线性响应，但导体电阻基准的电势幅值与解析值不符；尚不能用于"
                      "正式计算";
        } else if (code == "es" && (d == 3 || planarPrimal) && ft == "SurfaceChargeDensity") {
            code2 = "physics.surface_charge_density_solver_failure";
            message = "表面电荷密度输入已与 KORbridge "
                      "对齐，但当前配置的求解结果未通过独立数值参考。请勿将此配置用于正式计算";
        } else if (planarPrimal && code == "sc" && ft == "BoundaryCurrent") {
            code2 = "physics.boundary_current_amplitude_unverified";
            message = "二维恒定电流平面基准中，边界电流从 1 改为 2 后端电势仍为 1 "
                      "V，尚无正确的电流幅值响应";
        } else if ((planarPrimal || planarBoth) &&
                   (code == "ms" || code == "qms" || code == "qmst") && boundary &&
                   (ft == "BoundaryCurrent" || ft == "BoundaryCurrentDensity" ||
                    ft == "CurrentDensity")) {
            // The boundary condition in this branch matters: a CurrentDensity that is not a
            // boundary source goes through and is left to prepare2DCurrentDensity.
            code2 = "physics.planar_boundary_current_unverified";
            message = "当前二维平面磁场 Solver "
                      "未对边界电流或边界电流密度产生场响应。若要设置导体截面的 Z "
                      "向电流，请选域电流或域 Jz；边界激励不能用域激励直接替代";
        } else if (planarPrimal && code == "hcs" && doc.Solver.Linear.Kind == "direct" &&
                   doc.Solver.Linear.Algorithm == "mumps" &&
                   (ft == "Heat_Source" || ft == "HeatFlux")) {
            code2 = "physics.thermal_direct_source_unverified";
            message =
                "二维稳态热场的 MUMPS 热源/热流基准报告 INFOG(1)=-22，输出零解；同输入使用 SSOR-CG "
                "已通过数值对照，请切换为迭代 SSOR-CG";
        }
        if (code2)
            out.push_back(errorDiagnostic(code2, path, message));
    }
    return out;
}

// Brings the current densities of 2D "qms" and "qmst" problems to one form, a "scalar const"
// number without coordinate_type. A source that cannot be converted keeps its properties and is
// reported.
std::vector<Diagnostic> prepare2DCurrentDensity(ParamsAuthoringDocumentV2& doc)
{
    std::vector<Diagnostic> out;
    const std::string& code = doc.Model.ProblemType;
    auto& sources = doc.Assignments.Sources;
    if (doc.Model.Dimension != 2 || (code != "qms" && code != "qmst") || !sources)
        return out;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        AuthoringSourceAssignmentV2& s = (*sources)[i];
        if (s.Feature != "CurrentDensity" && s.Feature != "BoundaryCurrentDensity")
            continue;
        json::Value& props = s.Properties;
        // Both pointers refer into props, so everything needed from them is read into jz before
        // the first set or erase.
        const json::Value* vType = member(props, "v_type");
        const json::Value* value = member(props, "value");
        // Only "qmst" may keep an expression. The same expression in "qms" matches neither form
        // below and ends in the error.
        if (code == "qmst" && isText(vType, "expression") && isNonEmptyString(value)) {
            props.erase("coordinate_type");
            continue;
        }
        double jz = 0;
        bool found = false;
        if (isText(vType, "scalar const") && value && value->is_number()) {
            found = finiteNumber(value, jz);
        } else if (isText(vType, "vector const") &&
                   isText(member(props, "coordinate_type"), "Cartesian") && value &&
                   value->is_array() && value->items().size() == 3) {
            const auto [x, xOk] = number(&value->items()[0]);
            const auto [y, yOk] = number(&value->items()[1]);
            // The x and y components must be exactly zero, since dropping any other value would
            // change the excitation: [0,0,5] becomes 5, but [1,0,5] is refused.
            found = xOk && yOk && x == 0 && y == 0 && finiteNumber(&value->items()[2], jz);
        }
        if (!found) {
            out.push_back(errorDiagnostic("physics.invalid_2d_current_density",
                                          at("params.assignments.sources", i) + ".properties.value",
                                          kInvalid2DCurrentDensity));
            continue;
        }
        props.set("value", jz);
        props.set("v_type", "scalar const");
        props.erase("coordinate_type");
    }
    return out;
}

// Run this once per document. Converted sources remain cylindrical permanent magnets but no longer
// have relative_angle_deg, so a second run would report them as legacy magnets and drop them.
std::vector<Diagnostic> prepare2DCylindricalMagnets(ParamsAuthoringDocumentV2& doc,
                                                    const MeshBinding& binding)
{
    std::vector<Diagnostic> out;
    auto& sources = doc.Assignments.Sources;
    if (doc.Model.Dimension != 2 || !sources)
        return out;
    // The pointers refer into doc.Materials, which must stay unchanged until the loop over the
    // sources is done. With duplicate ids the last material counts.
    std::map<std::string, const AuthoringMaterialV2*> materials;
    if (doc.Materials)
        for (const AuthoringMaterialV2& m : *doc.Materials)
            materials[m.ID] = &m;
    // Where assignments overlap, the later one takes the region. An assignment whose scope does
    // not resolve contributes no regions.
    std::map<std::int64_t, std::string> regionMaterial;
    if (doc.Assignments.Materials)
        for (const AuthoringMaterialAssignmentV2& a : *doc.Assignments.Materials)
            if (const auto [tags, ok] = domainTags(a.Scope, binding); ok)
                for (const std::int64_t t : tags)
                    regionMaterial[t] = a.MaterialID;
    std::map<std::int64_t, const MeshBindingEntry*> domains;
    for (const MeshBindingEntry& e : binding.Entries)
        if (e.EntityLevel == "domain")
            domains[e.SolverTag] = &e;
    // A separate list is needed because one magnet can turn into several sources or none. The loop
    // index remains the authored position, which keeps the diagnostic paths right.
    std::vector<AuthoringSourceAssignmentV2> next;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        const AuthoringSourceAssignmentV2& s = (*sources)[i];
        if (s.Feature != "PermanentMagnet" ||
            !isText(member(s.Properties, "coordinate_type"), "Cylindrical")) {
            next.push_back(s);
            continue;
        }
        double angle = 0;
        if (!finiteNumber(member(s.Properties, "relative_angle_deg"), angle)) {
            out.push_back(errorDiagnostic("physics.legacy_2d_cylindrical_magnet",
                                          at("params.assignments.sources", i) +
                                              ".properties.relative_angle_deg",
                                          kLegacyMagnet));
            // The legacy magnet is left out of the new list; the error is all that remains of it.
            continue;
        }
        if (s.Scope)
            convertMagnet(s, i, angle, regionMaterial, materials, domains, binding, next, out);
    }
    *sources = std::move(next);
    return out;
}

} // namespace kor::solverinput
