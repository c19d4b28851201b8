// The header of the solver input: the top-level members, the problem block
// with its solver settings, the "Parametric" and "Material" sections.
// Numeric ids of parameters and materials are their 1-based positions in the
// authored lists; a rejected entry keeps its position unused.
#include "ProblemTypeNormalization.h"
#include "detail/compile_steps.h"

#include "JsonText.h"

namespace kor::solverinput::detail {

namespace {

using json::Value;

// This text sums up the acceptance test in writeParameters, so the two have to change together.
constexpr const char* kInvalidParameter =
    "parameter requires id, name, uniform sampling, and an increasing range";
constexpr const char* kDuplicateParameter = "parameter id must be unique";
constexpr const char* kInvalidFrequency = "frequency must be positive";
constexpr const char* kFrequencyParameterMissing = "frequency parameter does not exist";
constexpr const char* kInvalidFrequencyKind = "frequency kind must be constant or parameter";
constexpr const char* kInvalidTime = "time dt and steps must be positive";
constexpr const char* kInvalidMaterial = "material id and name are required";
constexpr const char* kDuplicateMaterial = "material id must be unique";

// Builds a diagnostic path from the zero-based index. The first parameter is reported as
// "params.parameters[0]" although its numeric id in the header is 1.
std::string indexed(const char* list, std::size_t i)
{
    return std::string(list) + "[" + std::to_string(i) + "]";
}

// Returns one of two shapes depending on the dimension. In 3D the formulation is a bare string
// holding the kind. In other dimensions it is an object in which each unset setting is left out.
Value formulationJSON(const AuthoringFormulationV2& f, std::int64_t dimension)
{
    // The 3D form returns early, so the axisymmetric, in-plane and plane strain settings have no
    // effect there. The gauge is a 3D setting too, but the caller writes it beside the
    // formulation.
    if (dimension == 3)
        return Value(f.Kind);
    Value v = Value::map();
    if (!f.Kind.empty())
        v.set("type", f.Kind);
    // This tests whether a value was authored, not whether it is true: an explicit false is
    // written out, while an unset value adds no member.
    if (f.Axisymmetric)
        v.set("axisymmetric", *f.Axisymmetric);
    if (f.SymmetryAxisCoordinates) {
        Value list = Value::array();
        for (double x : *f.SymmetryAxisCoordinates)
            list.push_back(x);
        v.set("symmetry_axis_coor", std::move(list));
    }
    if (f.InplaneE)
        v.set("inplaneE", *f.InplaneE);
    if (f.PlaneStrain)
        v.set("plane strain", *f.PlaneStrain);
    return v;
}

// Replaces the linear solver choice inside the seeded solver object and leaves that object's other
// members alone. The kind is written as the solver's "type", and the algorithm as the "type" of
// the nested settings block.
void writeLinearSolver(const AuthoringSolverV2& s, Value& solver)
{
    const AuthoringLinearSolverV2& l = s.Linear;
    solver.set("type", l.Kind);
    // Both blocks are removed before one is written back. Without this, settings seeded for the
    // other kind could remain next to the authored ones and contradict "type".
    solver.erase("iterative");
    solver.erase("direct");
    Value settings = Value::map();
    settings.set("type", l.Algorithm);
    if (l.Kind == "iterative") {
        // A forced compile may lack the limits; the seed's defaults stand in.
        settings.set("max_iter", static_cast<long long>(l.MaxIterations.value_or(1000)));
        settings.set("tolerance", l.Tolerance.value_or(1e-12));
        // The restart length has no fallback, unlike the two limits above: when it is not
        // authored, the member is absent.
        if (l.GmresRestart)
            settings.set("gmres_restart", static_cast<long long>(*l.GmresRestart));
        solver.set("iterative", std::move(settings));
    } else {
        // Any kind other than "iterative" ends up here, and its block carries the algorithm alone,
        // without limits.
        solver.set("direct", std::move(settings));
    }
    if (s.ModalCount)
        solver.set("num_modal", static_cast<long long>(*s.ModalCount));
}

// Checks the authored parameters, writes the accepted ones to the header and records them in
// out.Parameters under their trimmed id. writeFrequency resolves its reference through that map,
// so this has to run first.
void writeParameters(const ParamsAuthoringDocumentV2& d, Value& header, ParamsHeader& out)
{
    if (!d.Parameters)
        return;
    std::vector<Value> items;
    const auto& list = *d.Parameters;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const AuthoringParameterV2& p = list[i];
        const std::string id = trimmed(p.ID), name = trimmed(p.Name);
        const auto& s = p.Sampling;
        // The range test is negated on purpose: a NaN bound makes the comparison false and is
        // rejected along with equal or reversed bounds. A range of 1 to 1 fails, 1 to 2 passes.
        if (id.empty() || name.empty() || s.Kind != "uniform" || s.Samples < 1 ||
            !(s.Range[0] < s.Range[1])) {
            out.Diagnostics.push_back(errorDiagnostic("authoring_v2.invalid_parameter",
                                                      indexed("params.parameters", i),
                                                      kInvalidParameter));
            continue;
        }
        // The first accepted entry keeps the id. An entry rejected by the test above was not
        // recorded, so a later valid entry may still use the same id.
        if (out.Parameters.count(id)) {
            out.Diagnostics.push_back(errorDiagnostic("authoring_v2.duplicate_parameter",
                                                      indexed("params.parameters", i) + ".id",
                                                      kDuplicateParameter));
            continue;
        }
        // The number comes from the loop index, not from the count of accepted items. With three
        // entries of which the second is rejected, the written ids are 1 and 3.
        const auto numeric = static_cast<std::int64_t>(i + 1);
        out.Parameters[id] = {numeric, name, s.Samples};
        Value item = Value::map();
        item.set("id", static_cast<long long>(numeric));
        item.set("name", name);
        item.set("kind", p.Kind);
        item.set("unit", p.Unit);
        item.set("sampling_type", "uniform");
        item.set("num_samples", static_cast<long long>(s.Samples));
        Value range = Value::array();
        range.push_back(s.Range[0]);
        range.push_back(s.Range[1]);
        item.set("range", std::move(range));
        items.push_back(std::move(item));
    }
    // When nothing was accepted the section is not written here, in contrast to "Material", which
    // is written even when empty.
    if (!items.empty())
        writeSection(header, "Parametric", std::move(items));
}

// Writes the frequency in one of two shapes: a plain number for a constant, or an object with the
// numeric id of a parameter. On any failure a diagnostic is added and the solver object keeps
// whatever "Frequency" it already had.
void writeFrequency(const AuthoringSolverV2& s, Value& solver, ParamsHeader& out)
{
    if (!s.Frequency)
        return;
    const AuthoringFrequencyV2& f = *s.Frequency;
    if (f.Kind == "constant") {
        // A missing value, zero, a negative number and NaN all fail this test and share one
        // diagnostic.
        if (f.Value && *f.Value > 0)
            solver.set("Frequency", *f.Value);
        else
            out.Diagnostics.push_back(errorDiagnostic("authoring_v2.invalid_frequency",
                                                      "params.solver.frequency.value",
                                                      kInvalidFrequency));
    } else if (f.Kind == "parameter") {
        // The map holds accepted parameters alone, so a reference to an entry that writeParameters
        // rejected is reported as not found, in addition to the diagnostic for the entry itself.
        const auto it = out.Parameters.find(f.ParameterID);
        if (it != out.Parameters.end()) {
            Value ref = Value::map();
            ref.set("param", static_cast<long long>(it->second.NumericID));
            solver.set("Frequency", std::move(ref));
        } else {
            out.Diagnostics.push_back(errorDiagnostic("authoring_v2.parameter_not_found",
                                                      "params.solver.frequency.parameter_id",
                                                      kFrequencyParameterMissing));
        }
    } else {
        out.Diagnostics.push_back(errorDiagnostic("authoring_v2.invalid_frequency",
                                                  "params.solver.frequency.kind",
                                                  kInvalidFrequencyKind));
    }
}

// Writes the time stepping block as a whole or not at all; invalid input leaves the solver object
// unchanged.
void writeTime(const AuthoringSolverV2& s, Value& solver, ParamsHeader& out)
{
    if (!s.Time)
        return;
    const AuthoringTimeV2& t = *s.Time;
    // Negating the comparison makes a NaN step size fail as well, which a plain "less than or
    // equal to zero" test would let through.
    if (!(t.Dt > 0) || t.Steps < 1) {
        out.Diagnostics.push_back(
            errorDiagnostic("authoring_v2.invalid_time", "params.solver.time", kInvalidTime));
        return;
    }
    Value time = Value::map();
    time.set("apply", true);
    time.set("dt", t.Dt);
    time.set("steps", static_cast<long long>(t.Steps));
    time.set("set_from_motion", t.SetFromMotion);
    if (t.InitialValue)
        time.set("initial value", *t.InitialValue);
    if (t.PodBasedAcceleration)
        time.set("POD based acceleration", static_cast<long long>(*t.PodBasedAcceleration));
    solver.set("time", std::move(time));
}

// Reports bad entries in two ways. A missing id or name, or a duplicate id, becomes a diagnostic
// and the loop goes on. A property copy that is not an object returns an Error, which ends the
// whole projection.
Error writeMaterials(const ParamsAuthoringDocumentV2& d, Value& header, ParamsHeader& out)
{
    std::vector<Value> items;
    // The empty list stands in for an absent one and has to outlive the loop, because "list" is a
    // reference to it.
    const std::vector<AuthoringMaterialV2> none;
    const auto& list = d.Materials ? *d.Materials : none;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string id = trimmed(list[i].ID), name = trimmed(list[i].Name);
        if (id.empty() || name.empty()) {
            out.Diagnostics.push_back(errorDiagnostic(
                "authoring_v2.invalid_material", indexed("params.materials", i), kInvalidMaterial));
            continue;
        }
        if (out.Materials.count(id)) {
            out.Diagnostics.push_back(errorDiagnostic("authoring_v2.duplicate_material",
                                                      indexed("params.materials", i) + ".id",
                                                      kDuplicateMaterial));
            continue;
        }
        const auto numeric = static_cast<std::int64_t>(i + 1);
        // Records the step from the authored text id to the number that the header uses for this
        // material.
        out.Materials[id] = numeric;
        Value item = propertyCopy(list[i].Properties);
        // The check comes before id and name are set, since those members need an object to go
        // into. The id is already recorded in out.Materials here, but the caller discards "out" on
        // an Error.
        if (!item.is_object())
            return Error::make("copy material properties: not an object");
        item.set("id", static_cast<long long>(numeric));
        item.set("name", name);
        items.push_back(std::move(item));
    }
    // Runs even without accepted materials, so the header gets a "Material" section in that case
    // too.
    writeSection(header, "Material", std::move(items));
    return Error();
}

} // namespace

// Fills the fixed members first, then builds the problem block from its default and overlays the
// authored solver settings. Diagnostics do not stop the work: the header is still returned with
// them, and an Error from writeMaterials alone yields an empty result.
Result<ParamsHeader> projectParamsAuthoringV2(const ParamsAuthoringDocumentV2& d)
{
    ParamsHeader out;
    Value header = Value::map();
    const std::string& code = d.Model.ProblemType;
    header.set("#", "KORbridge");
    header.set("title", "Kor");
    header.set("version", "v1.2");
    header.set("demo", false);
    header.set("mode", 1);
    header.set("coupling", false);
    // The dimension goes out as text, so 3 becomes "3".
    header.set("Dimension", std::to_string(d.Model.Dimension));
    header.set("ProblemType", code);
    header.set("Unit", d.Model.Unit);
    header.set("Domain", emptySection());
    header.set("Motion", emptySection());
    // Written in every dimension, with false for an unset value. The formulation's own member
    // appears outside 3D and just when authored.
    header.set("axissymmetric", d.Solver.Formulation.Axisymmetric.value_or(false));
    if (d.Model.NrSym)
        header.set("nr_sym", static_cast<long long>(*d.Model.NrSym));
    if (d.Model.Thickness)
        header.set("thickness", *d.Model.Thickness);

    Value block = defaultProblemTypeBlock(code);
    // The three members written here are exactly the form that
    // isVerifiedEmptyVirtualCoilConfiguration accepts. Adding a member or changing a value would
    // make the capability check report this block as unverified.
    if (d.Model.Dimension == 3 && d.Solver.BioelectromagneticEnabled) {
        Value bio = Value::map();
        bio.set("coil type", "virtual coil");
        bio.set("items", Value::array());
        bio.set("num", 0);
        block.set("Bioelectromagnetic Configuration", std::move(bio));
    }
    // The default block must contain "Problem Description" and, inside it, "Solver". The reference
    // is taken after the last insertion into the block, since adding a member may move the stored
    // ones.
    Value& description = *block.find("Problem Description");
    description.set("Formulation", formulationJSON(d.Solver.Formulation, d.Model.Dimension));
    if (d.Model.Dimension == 3 && d.Solver.Formulation.EpGauge)
        description.set("EPGauge", *d.Solver.Formulation.EpGauge);
    // Taken after the formulation and gauge are set, for the same reason: the writers below work
    // through this reference.
    Value& solver = *description.find("Solver");
    writeLinearSolver(d.Solver, solver);
    // Parameters go before the frequency, which looks up numeric ids in the map filled here.
    writeParameters(d, header, out);
    writeFrequency(d.Solver, solver, out);
    writeTime(d.Solver, solver, out);
    if (Error e = writeMaterials(d, header, out))
        return {{}, e};
    // The block is moved in last because "description" and "solver" refer to its contents and must
    // not be used afterwards.
    header.set(code, std::move(block));
    out.Header = std::move(header);
    return {std::move(out), Error()};
}

} // namespace kor::solverinput::detail
