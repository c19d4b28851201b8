// The document check of an authoring document: schema and mode, problem
// code against the capability table, units, formulation options, linear
// solver, frequency and time, collections, scopes and motions, in a fixed
// order that the diagnostics keep.
#include "AuthoringValidation.h"

#include "AuthoringCapabilities.h"
#include "CompileValidation.h"
#include "GlobalParameters.h"
#include "JsonHelpers.h"
#include "expression_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kor::solverinput {

namespace {

using TextList = std::vector<std::string>;

// Entries are compared exactly, so case and surrounding spaces count: "mm" passes, "MM" and "mm "
// do not.
const TextList kModelUnits = {"m", "cm", "mm"};
const TextList kTemperatureUnits = {"K", "degC"};
const TextList kTimeUnits = {"s", "ms", "us", "ns"};
const TextList kFrequencyUnits = {"Hz", "kHz", "MHz", "GHz"};
const TextList kAngleUnits = {"deg", "rad"};
// Also the fallback in formulation() when a capability entry names no formulations of its own.
const TextList kFormulations = {"primal", "dual", "both"};
const TextList kIterativeAlgorithms = {"dpcg", "ssorcg", "gmres", "bicgstab"};
const TextList kParameterKinds = {"frequency",     "time",         "angle",
                                  "angular_speed", "displacement", "custom"};
// In-plane axes only: two translations and the rotation about z. motion() uses this list when the
// dimension is 2 and kAxes3D otherwise.
const TextList kAxes2D = {"translation_x", "translation_y", "rotation_z"};
const TextList kAxes3D = {"translation_x", "translation_y", "translation_z",
                          "rotation_x",    "rotation_y",    "rotation_z"};

bool containsText(const TextList& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Text made only of Unicode spaces counts as missing, the same as an empty string.
bool blank(const std::string& s)
{
    return trimUnicodeSpace(s).empty();
}

// Builds a zero-based element path: at("params.materials", 2) gives "params.materials[2]".
std::string at(const std::string& prefix, std::size_t i)
{
    return prefix + "[" + std::to_string(i) + "]";
}

// "[primal dual both]"
std::string listText(const TextList& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i ? " " : "") + list[i];
    return out + "]";
}

// The names an expression of the solvers may use: a Dirichlet value of the
// 2-D solver binds t and pi, one of the 3-D solver t, x, y, z, pi, epsilon
// and inf; a source value (either dimension) t, x, y, z and pi.
enum class ExpressionNames { Dirichlet2D, Dirichlet3D, Source };

// Why the solver would not compile text with those names; empty when it
// compiles.
std::string expressionFailure(const std::string& text, ExpressionNames names)
{
    namespace engine = ombrelix::expression;
    // Compiling needs the names bound, not meaningful values. Nothing is evaluated here, so zeros
    // will do.
    double t = 0, x = 0, y = 0, z = 0;
    engine::SymbolTable* table = engine::make_symbol_table();
    engine::bind_variable(*table, "t", t);
    // With Dirichlet2D the coordinates stay unbound, so a text such as "2*x" is refused there
    // although it is accepted for a 3-D boundary or a source.
    if (names != ExpressionNames::Dirichlet2D) {
        engine::bind_variable(*table, "x", x);
        engine::bind_variable(*table, "y", y);
        engine::bind_variable(*table, "z", z);
    }
    if (names == ExpressionNames::Dirichlet3D)
        engine::add_constants(*table);
    else
        engine::add_pi(*table);
    engine::Expression* expression = engine::make_expression();
    engine::attach_table(*expression, *table);
    std::string diagnostic;
    const bool compiled = engine::compile(text, *expression, &diagnostic);
    // Both engine objects are released before the outcome is looked at, so success and failure
    // share one cleanup. The diagnostic is a string of its own and stays valid afterwards.
    engine::destroy(expression);
    engine::destroy(table);
    if (compiled)
        return {};
    // An empty result means success to the caller, so a failure for which the engine gives no
    // message needs a text of its own or it would pass as compiled.
    return diagnostic.empty() ? std::string("the expression does not compile") : diagnostic;
}

// Returns null both for an absent value and for one that is not a string. The pointer refers into
// the JSON value, so it is usable only while the document is alive and unchanged.
const std::string* textOf(const json::Value* v)
{
    return v && v->is_string() ? &v->text() : nullptr;
}

// Runs the check of one document and gathers its findings in out_. The steps only read the
// document and append, so no step relies on an earlier one having passed, and each one guards
// against absent collections itself.
class DocumentCheck {
public:
    // The problem type is trimmed once here, and the rules that use code_ see it without
    // surrounding spaces. The document is held by reference and must outlive this object.
    DocumentCheck(const ParamsAuthoringDocumentV2& d, bool allowSteadyTime)
        : d_(d), code_(trimUnicodeSpace(d.Model.ProblemType)), dim_(d.Model.Dimension),
          allowSteadyTime_(allowSteadyTime)
    {
    }

    // No finding stops the run: a document with a wrong schema version still gets its motions
    // checked. The order of the calls is the order of the findings. The list is moved out at the
    // end, so an object serves for one run.
    std::vector<Diagnostic> run()
    {
        header();
        formulation();
        model();
        linearSolver();
        frequencyAndTime();
        collections();
        materialValues();
        scopes();
        boundaryExpressions();
        sourceExpressions();
        motions();
        return std::move(out_);
    }

private:
    void add(const char* code, std::string path, std::string message)
    {
        out_.push_back(errorDiagnostic(code, std::move(path), std::move(message)));
    }
    void addAll(std::vector<Diagnostic> more) { out_.insert(out_.end(), more.begin(), more.end()); }

    void header()
    {
        if (d_.SchemaVersion != 2)
            add("authoring_v2.unsupported_schema", "params.schema_version",
                "schema_version must be 2");
        if (d_.Mode != "mesh_bound")
            add("authoring_v2.invalid_mode", "params.mode", "mode must be mesh_bound");
        // A problem type missing from the table and a known one in a dimension it does not allow
        // give the same finding. The message carries both parts, as in "2/xyz" for dimension 2 and
        // type "xyz".
        const physicsCapability* entry = findPhysicsCapability(code_);
        if (!entry || !capabilityAllowsDimension(*entry, dim_))
            add("authoring_v2.unsupported_problem", "params.model",
                "unsupported dimension/problem_type combination " + std::to_string(dim_) + "/" +
                    code_);
        if (!containsText(kModelUnits, d_.Model.Unit))
            add("authoring_v2.invalid_unit", "params.model.unit", "unsupported model unit");
        // The whole block may be absent. Once present, all four units are checked, so a preference
        // left as empty text is reported too.
        if (const auto& u = d_.UnitPreferences) {
            const std::pair<const std::string*, const TextList*> prefs[] = {
                {&u->Temperature, &kTemperatureUnits},
                {&u->Time, &kTimeUnits},
                {&u->Frequency, &kFrequencyUnits},
                {&u->Angle, &kAngleUnits}};
            // Paired with prefs by index: entry k here names the field that prefs[k] points to, so
            // both arrays must keep the same order.
            const char* names[] = {"temperature", "time", "frequency", "angle"};
            for (std::size_t k = 0; k < 4; ++k)
                if (!containsText(*prefs[k].second, *prefs[k].first))
                    add("authoring_v2.invalid_unit_preference",
                        std::string("params.unit_preferences.") + names[k],
                        "unsupported unit preference");
        }
    }

    // Checks the kind twice: whether it is known at all, then whether this problem type accepts
    // it. An unknown kind can therefore give two findings at the same path.
    void formulation()
    {
        const AuthoringFormulationV2& f = d_.Solver.Formulation;
        if (!containsText(kFormulations, f.Kind))
            add("authoring_v2.invalid_formulation", "params.solver.formulation.kind",
                "unsupported formulation");
        // A type without a table entry has no list to compare with, so the second check is passed
        // over.
        if (const physicsCapability* entry = findPhysicsCapability(d_.Model.ProblemType)) {
            // An empty list in the table means no restriction, which is replaced by the three
            // general formulations. The message then lists what is accepted, for example "[primal
            // dual both]".
            const TextList& allowed =
                entry->Formulations.empty() ? kFormulations : entry->Formulations;
            if (!containsText(allowed, f.Kind))
                add("authoring_v2.unsupported_problem_formulation",
                    "params.solver.formulation.kind",
                    d_.Model.ProblemType + " requires formulation " + listText(allowed));
        }
        if (dim_ == 2 && f.EpGauge)
            add("authoring_v2.invalid_formulation", "params.solver.formulation.ep_gauge",
                "ep_gauge is only valid for 3D formulation");
        // For the optional options presence counts, not the value: an explicit axisymmetric false
        // in a 3-D model is reported just like true.
        if (dim_ != 2 &&
            (f.Axisymmetric || f.SymmetryAxisCoordinates || f.InplaneE || f.PlaneStrain))
            add("authoring_v2.invalid_formulation", "params.solver.formulation",
                "2D formulation options are not valid for a 3D model");
        // An absent axisymmetric flag is treated as false, so axis coordinates need it to be
        // present and true. This runs in every dimension, so a 3-D model with axis coordinates
        // alone gets this finding besides the one above.
        if (f.SymmetryAxisCoordinates && !f.Axisymmetric.value_or(false))
            add("authoring_v2.invalid_formulation",
                "params.solver.formulation.symmetry_axis_coordinates",
                "symmetry axis coordinates require axisymmetric formulation");
    }

    void model()
    {
        // Absent is fine. When given, a value of 0 in 2D and a value of 4 in 3D are both refused
        // with the same finding.
        if (d_.Model.NrSym && (dim_ != 2 || *d_.Model.NrSym < 1))
            add("authoring_v2.invalid_nr_sym", "params.model.nr_sym",
                "nr_sym must be positive and is only valid in 2D");
        // Written as "not greater than 0" so that a NaN, for which each ordering comparison is
        // false, is refused along with zero and negative numbers.
        if (d_.Model.Thickness && (dim_ != 2 || !(*d_.Model.Thickness > 0)))
            add("authoring_v2.invalid_thickness", "params.model.thickness",
                "thickness must be positive and is only valid in 2D");
    }

    void linearSolver()
    {
        const AuthoringLinearSolverV2& l = d_.Solver.Linear;
        if (l.Kind == "direct") {
            // The mere presence of an iterative setting is refused here, whatever its value. One
            // finding covers all these cases.
            if (l.Algorithm != "mumps" || l.MaxIterations || l.Tolerance || l.GmresRestart)
                add("authoring_v2.invalid_linear_solver", "params.solver.linear",
                    "direct solver requires a supported algorithm and no iterative settings");
        } else if (l.Kind == "iterative") {
            // The presence tests come before the dereferences and short-circuit, so an absent
            // optional is never read. Both settings are mandatory for an iterative solver, and the
            // negated comparison also refuses a NaN tolerance.
            if (!containsText(kIterativeAlgorithms, l.Algorithm) || !l.MaxIterations ||
                *l.MaxIterations < 1 || !l.Tolerance || !(*l.Tolerance > 0))
                add("authoring_v2.invalid_linear_solver", "params.solver.linear",
                    "invalid iterative solver");
            // The restart is optional even for gmres. It is judged apart from the rule above: dpcg
            // with valid iterations and tolerance but a restart of 30 gives this finding only.
            if (l.GmresRestart && (l.Algorithm != "gmres" || *l.GmresRestart < 1))
                add("authoring_v2.invalid_gmres_restart", "params.solver.linear.gmres_restart",
                    "gmres_restart must be positive and is only valid for gmres");
        } else {
            add("authoring_v2.invalid_linear_solver", "params.solver.linear.kind",
                "solver kind must be iterative or direct");
        }
    }

    // Frequency and time blocks are tied to the class of the problem: required where it applies
    // and refused elsewhere, with one exception for time.
    void frequencyAndTime()
    {
        const auto& freq = d_.Solver.Frequency;
        const bool harmonic = isHarmonicProblemType(code_);
        if (harmonic && !freq)
            add("authoring_v2.missing_frequency", "params.solver.frequency",
                "harmonic problem requires frequency");
        if (!harmonic && freq)
            add("authoring_v2.unexpected_frequency", "params.solver.frequency",
                "frequency is only valid for harmonic problems");
        // The shape is checked even when the block itself was unexpected, so a malformed frequency
        // on a problem that is not harmonic gives two findings.
        if (freq) {
            if (freq->Kind == "constant") {
                // Value and parameter_id exclude each other, and the kind decides which one must
                // be there. A parameter_id of spaces counts as absent in both branches, so it does
                // no harm to a constant and does not satisfy a parameter.
                if (!freq->Value || !blank(freq->ParameterID))
                    add("authoring_v2.invalid_frequency", "params.solver.frequency",
                        "constant frequency requires value and must not contain parameter_id");
            } else if (freq->Kind == "parameter") {
                if (blank(freq->ParameterID) || freq->Value)
                    add("authoring_v2.invalid_frequency", "params.solver.frequency",
                        "parameter frequency requires parameter_id and must not contain value");
            } else {
                add("authoring_v2.invalid_frequency", "params.solver.frequency.kind",
                    "frequency kind must be constant or parameter");
            }
        }
        const auto& time = d_.Solver.Time;
        const bool transient = isTransientProblemType(code_);
        if (transient && !time)
            add("authoring_v2.missing_time", "params.solver.time",
                "transient problem requires time settings");
        // The caller's flag lifts the refusal for the code "sc" only. Time settings are then
        // permitted but not required, because the missing-time rule looks at transient problems
        // alone.
        if (!transient && time && !(code_ == "sc" && allowSteadyTime_))
            add("authoring_v2.unexpected_time", "params.solver.time",
                "time settings are only valid for transient problems");
        if (time && dim_ != 3 && (time->InitialValue || time->PodBasedAcceleration))
            add("authoring_v2.invalid_time", "params.solver.time",
                "initial_value and pod_based_acceleration are only valid in 3D");
        // The value arrives as a floating-point number, so 2.0 passes and 2.5 is reported. The
        // dimension is not considered here: 2.5 in a 2-D model gives this finding and the one
        // above.
        if (time && time->InitialValue && std::trunc(*time->InitialValue) != *time->InitialValue)
            add("authoring_v2.invalid_time", "params.solver.time.initial_value",
                "initial_value must be an integer");
        // Place and value are judged separately, so a count of 0 in a 2-D model gives two
        // findings.
        if (const auto& modal = d_.Solver.ModalCount) {
            if (dim_ != 3 || code_ != "ma")
                add("authoring_v2.unexpected_modal_count", "params.solver.modal_count",
                    "modal_count is only valid for 3D modal analysis");
            if (*modal < 1)
                add("authoring_v2.invalid_modal_count", "params.solver.modal_count",
                    "modal_count must be positive");
        }
    }

    // Absent and empty are different things here: an empty array is accepted, an absent one is
    // reported. Reporting does not stop the run, so later steps must still test each optional
    // collection before they walk it.
    void collections()
    {
        const auto& a = d_.Assignments;
        if (!d_.Parameters || !d_.Materials)
            add("authoring_v2.missing_collection", "params",
                "parameters and materials arrays are required");
        if (!a.Materials || !a.Boundaries || !a.Sources || !a.Ports || !a.Circuits || !a.Motions ||
            !a.InitialValues)
            add("authoring_v2.missing_collection", "params.assignments",
                "every assignment category array is required");
        // Only a null is caught here. An empty properties object passes.
        if (d_.Materials)
            for (std::size_t i = 0; i < d_.Materials->size(); ++i)
                if ((*d_.Materials)[i].Properties.is_null())
                    add("authoring_v2.missing_properties",
                        at("params.materials", i) + ".properties",
                        "material properties object is required");
        if (d_.Parameters)
            for (std::size_t i = 0; i < d_.Parameters->size(); ++i)
                if (!containsText(kParameterKinds, (*d_.Parameters)[i].Kind))
                    add("authoring_v2.invalid_parameter_kind", at("params.parameters", i) + ".kind",
                        "unsupported parameter kind");
    }

    // Constants no field equation takes: a permittivity, permeability or
    // thermal conductivity that is not positive, a negative conductivity.
    // Texts (expressions, parameter names) are checked once evaluated.
    void materialValues()
    {
        // One numeric limit of a material property: strict excludes zero, otherwise zero is
        // allowed.
        struct Bound {
            const char* key;
            bool strict; // > 0, else >= 0
        };
        // The order of this table is the order of the findings within one material. With mu_r 0
        // and sigma 0 only mu_r is reported, since zero is within the limit for sigma.
        static constexpr Bound kBounds[] = {
            {"eps_r", true}, {"mu_r", true}, {"k", true}, {"sigma", false}};
        for (std::size_t i = 0; d_.Materials && i < d_.Materials->size(); ++i) {
            const json::Value& properties = (*d_.Materials)[i].Properties;
            // Null properties were already reported by collections(), and the lookup by key below
            // is meant for an object.
            if (!properties.is_object())
                continue;
            for (const Bound& b : kBounds) {
                const json::Value* v = properties.find(b.key);
                // Stays empty when the key is absent, when the value is not a number or when it
                // has no double form. In each case there is nothing to compare and the key is
                // skipped.
                const auto x = v && v->is_number() ? v->as_double() : std::nullopt;
                if (!x || (b.strict ? *x > 0 : *x >= 0))
                    continue;
                add("authoring_v2.invalid_material_value",
                    at("params.materials", i) + ".properties." + b.key,
                    std::string(b.key) +
                        (b.strict ? " must be greater than 0" : " must not be negative"));
            }
        }
    }

    // Passes the fields on to the public scope check, so a scope gets the same rules here as when
    // that function is called directly. The path is the prefix of the findings.
    void scope(const AuthoringScopeV2& s, const std::string& path)
    {
        addAll(
            validateAuthoringScopeV2(s.Kind, s.EntityLevel, s.MeshGenerationID, s.Members, path));
    }
    // Overload for optional scopes: an absent one gives no finding here. Whether a feature needs
    // it is not decided by this check.
    void scope(const std::optional<AuthoringScopeV2>& s, const std::string& path)
    {
        if (s)
            scope(*s, path);
    }

    // Visits the scopes of materials, boundaries, sources, ports and circuits. Those of motions
    // are left to motion(), which keeps them next to the other findings of the same motion.
    void scopes()
    {
        const auto& a = d_.Assignments;
        for (std::size_t i = 0; a.Materials && i < a.Materials->size(); ++i) {
            const std::string p = at("params.assignments.materials", i);
            // Presence alone is required. What the flags contain is not looked at here.
            if (!(*a.Materials)[i].Flags)
                add("authoring_v2.missing_domain_flags", p + ".domain_flags",
                    "material assignment domain_flags object is required");
            scope((*a.Materials)[i].Scope, p + ".scope");
        }
        for (std::size_t i = 0; a.Boundaries && i < a.Boundaries->size(); ++i) {
            const auto& b = (*a.Boundaries)[i];
            const std::string p = at("params.assignments.boundaries", i);
            scope(b.Scope, p + ".scope");
            scope(b.Master, p + ".master");
            scope(b.Slave, p + ".slave");
        }
        for (std::size_t i = 0; a.Sources && i < a.Sources->size(); ++i) {
            const auto& s = (*a.Sources)[i];
            const std::string p = at("params.assignments.sources", i);
            scope(s.Scope, p + ".scope");
            scope(s.Positive, p + ".positive");
            scope(s.Negative, p + ".negative");
            scope(s.Domain, p + ".domain");
            scope(s.Boundary, p + ".boundary");
        }
        for (std::size_t i = 0; a.Ports && i < a.Ports->size(); ++i) {
            const std::string p = at("params.assignments.ports", i);
            scope((*a.Ports)[i].Panel0, p + ".panel_0");
            scope((*a.Ports)[i].Panel1, p + ".panel_1");
        }
        for (std::size_t i = 0; a.Circuits && i < a.Circuits->size(); ++i) {
            const std::string p = at("params.assignments.circuits", i);
            scope((*a.Circuits)[i].Positive, p + ".positive");
            scope((*a.Circuits)[i].Negative, p + ".negative");
        }
    }

    void expression(const std::string& text, ExpressionNames names, const std::string& path,
                    const char* what)
    {
        if (blank(text))
            return; // the feature rules ask for a value
        // An empty answer means the text compiled. Otherwise the engine's reason is appended to
        // the message, with "what" naming the value concerned.
        const std::string failure = expressionFailure(text, names);
        if (!failure.empty())
            add("authoring_v2.invalid_expression", path,
                std::string(what) + " is not an expression the solver compiles: " + failure);
    }

    // A Dirichlet value given as text is an expression for the model's own
    // solver: it must compile with the names that solver binds. The solvers
    // read the coefficients of a Mixed boundary only as "scalar const"
    // numbers: another kind would drop them.
    void boundaryExpressions()
    {
        const auto& boundaries = d_.Assignments.Boundaries;
        // The set of names depends on the solver of the dimension, so with a dimension other than
        // 2 or 3 there is nothing to compile against and the loop does not start.
        for (std::size_t i = 0; boundaries && (dim_ == 2 || dim_ == 3) && i < boundaries->size();
             ++i) {
            const AuthoringBoundaryAssignmentV2& b = (*boundaries)[i];
            // An empty physics means the model's own. A boundary assigned to another physics is
            // left alone, because its texts are not meant for this model's solver.
            if ((!b.Physics.empty() && b.Physics != code_) || !b.Properties.is_object())
                continue;
            const std::string p = at("params.assignments.boundaries", i) + ".properties";
            if (b.Feature == "Dirichlet") {
                // Numbers and other values that are not text have nothing to compile and pass by.
                if (const std::string* text = textOf(b.Properties.find("value")))
                    expression(*text,
                               dim_ == 3 ? ExpressionNames::Dirichlet3D
                                         : ExpressionNames::Dirichlet2D,
                               p + ".value", "Dirichlet value");
            } else if (b.Feature == "Mixed") {
                const std::string* kind = textOf(b.Properties.find("v_type"));
                // A missing, blank or non-text v_type is not reported here. Any other text than
                // "scalar const" is, so "expression" on a Mixed boundary gives a finding.
                if (kind && !blank(*kind) && *kind != "scalar const")
                    add("feature.invalid_property", p + ".v_type", "Mixed supports scalar const");
            }
        }
    }

    // A source value of the kind "expression" (or a text without a kind,
    // which the solvers read as one) and each text of a "vector expression"
    // are compiled by the solvers with t, x, y, z and pi.
    void sourceExpressions()
    {
        const auto& sources = d_.Assignments.Sources;
        for (std::size_t i = 0; sources && i < sources->size(); ++i) {
            const json::Value& properties = (*sources)[i].Properties;
            const json::Value* value = properties.is_object() ? properties.find("value") : nullptr;
            if (!value)
                continue;
            // The raw value and its text are kept apart on purpose: a v_type that is present but
            // not text leaves kind null while kindValue is set, and must not be mistaken for a
            // value without a kind.
            const json::Value* kindValue = properties.find("v_type");
            const std::string* kind = textOf(kindValue);
            const std::string p = at("params.assignments.sources", i) + ".properties.value";
            // Text is compiled when the kind is "expression" or v_type is absent. With "vector
            // expression" the value must be an array, and each text item is compiled under its own
            // path, for example "params.assignments.sources[0].properties.value[2]". Numeric items
            // are skipped, and other kinds are not compiled.
            if (const std::string* text = textOf(value);
                text && (kind ? *kind == "expression" : !kindValue))
                expression(*text, ExpressionNames::Source, p, "source value");
            else if (kind && *kind == "vector expression" && value->is_array())
                for (std::size_t k = 0; k < value->items().size(); ++k)
                    if (const std::string* component = textOf(&value->items()[k]))
                        expression(*component, ExpressionNames::Source, at(p, k), "source value");
        }
    }

    // The id alone is not enough: a parameter with the same id but another kind does not count.
    // Absent parameters give false.
    bool speedParameterExists(const std::string& id) const
    {
        if (d_.Parameters)
            for (const AuthoringParameterV2& p : *d_.Parameters)
                if (p.ID == id && p.Kind == "angular_speed")
                    return true;
        return false;
    }

    // Two modes with separate rules: a speed scan is judged by one combined condition, a
    // prescribed motion by its axis, increment, steps, reference point and initial position. The
    // scope is checked in both.
    void motion(const AuthoringMotionAssignmentV2& m, const std::string& path)
    {
        scope(m.Scope, path + ".scope");
        const AuthoringMotionPropertiesV2& p = m.Properties;
        // A speed scan takes its speed from a parameter, so the function returns before the
        // increment and step rules. The conditions share one finding, and a coordinate system id
        // must be empty.
        if (p.Mode == "speed_scan") {
            if (!(dim_ == 2 && d_.Model.ProblemType == "qms" && p.Axis == "rotation_z" &&
                  m.CoordinateSystemID.empty() && speedParameterExists(p.SpeedParameterID)))
                add("authoring_v2.invalid_speed_scan", path + ".properties.speed_parameter_id",
                    "speed scan requires 2D QMS global Z rotation and an angular_speed parameter");
            return;
        }
        // An empty mode stands for "prescribed". An unknown mode is reported but still goes
        // through the rules below.
        if (!p.Mode.empty() && p.Mode != "prescribed")
            add("authoring_v2.invalid_motion_mode", path + ".properties.mode",
                "unknown motion mode");
        // For example, "translation_z" is reported in 2D and accepted in 3D.
        if (!containsText(dim_ == 2 ? kAxes2D : kAxes3D, p.Axis))
            add("authoring_v2.invalid_motion_axis", path + ".properties.axis",
                p.Axis + " is not available in " + std::to_string(dim_) + "D");
        // Both tests are needed: zero is finite, and a NaN or an infinity is not equal to zero. A
        // negative increment is accepted.
        if (p.Increment == 0 || !std::isfinite(p.Increment))
            add("authoring_v2.invalid_motion_increment", path + ".properties.increment",
                "motion increment must be finite and non-zero");
        if (p.Steps < 1)
            add("authoring_v2.invalid_motion_steps", path + ".properties.steps",
                "motion steps must be positive");
        // Compared only when the solver has time settings. Zero motion steps against 10 time steps
        // give this finding as well as the one above.
        if (d_.Solver.Time && p.Steps != d_.Solver.Time->Steps)
            add("authoring_v2.motion_time_step_mismatch", path + ".properties.steps",
                "motion steps must equal transient solver time steps");
        // All three coordinates are checked, in 2D as well, and each bad one is reported at its
        // own index.
        for (std::size_t k = 0; k < 3; ++k)
            if (!std::isfinite(p.ReferencePoint[k]))
                add("authoring_v2.invalid_motion_reference_point",
                    at(path + ".properties.reference_point", k),
                    "motion reference point coordinates must be finite");
        // The branches exclude each other, so an initial position that does not belong here is
        // reported once and its value is not examined further.
        if (p.InitialPosition && (dim_ != 2 || !p.Axis.starts_with("rotation_")))
            add("authoring_v2.unexpected_motion_initial_position",
                path + ".properties.initial_position",
                "initial_position is only valid for 2D rotation");
        else if (p.InitialPosition && !std::isfinite(*p.InitialPosition))
            add("authoring_v2.invalid_motion_initial_position",
                path + ".properties.initial_position", "motion initial position must be finite");
    }

    void motions()
    {
        const auto& list = d_.Assignments.Motions;
        if (!list)
            return;
        // None or one is accepted. With more, each motion is still checked below, so its own
        // findings appear after this one.
        if (list->size() > 1)
            add("authoring_v2.multiple_motions_unsupported", "params.assignments.motions",
                "the recovered solver contract supports one prescribed motion direction per model");
        for (std::size_t i = 0; i < list->size(); ++i)
            motion((*list)[i], at("params.assignments.motions", i));
    }

    const ParamsAuthoringDocumentV2& d_;
    const std::string code_;
    const std::int64_t dim_;
    const bool allowSteadyTime_;
    std::vector<Diagnostic> out_;
};

} // namespace

// Entry point for a decoded document. The vector acts as an optional argument: when it is empty
// the steady time exception is off, otherwise its first element decides and further elements are
// ignored.
std::vector<Diagnostic> validateParamsAuthoringV2(const ParamsAuthoringDocumentV2& document,
                                                  const std::vector<bool>& allowSteadyCurrentTime)
{
    const bool allow = !allowSteadyCurrentTime.empty() && allowSteadyCurrentTime[0];
    return DocumentCheck(document, allow).run();
}

namespace {

// The property rules of the model's own boundaries, as a run applies them
// once the document's expressions are resolved, at their document paths.
std::vector<Diagnostic> boundaryValuesAtSave(ParamsAuthoringDocumentV2 document)
{
    // This works on the by-value copy, so the caller's document keeps its authored form.
    // Resolution comes before the boundaries are read below, since the property rules expect
    // resolved values.
    resolveGlobalParameterReferences(document);
    resolveComplexExcitations(document);
    const auto& authored = document.Assignments.Boundaries;
    std::vector<BoundaryAssignment> boundaries;
    // Maps a position in the filtered list back to the document. If boundaries 0 and 2 of three
    // are kept, index is {0, 2} and a finding on boundary_assignments[1] belongs to
    // params.assignments.boundaries[2].
    std::vector<std::size_t> index;
    for (std::size_t i = 0; authored && i < authored->size(); ++i) {
        const AuthoringBoundaryAssignmentV2& b = (*authored)[i];
        if (!b.Physics.empty() && b.Physics != document.Model.ProblemType)
            continue;
        // Only identity, feature and properties are filled in, with the feature standing in for an
        // empty name. The three fields left empty are not taken from the document, which is why
        // findings outside the properties are dropped below.
        boundaries.push_back({b.ID,
                              "boundary",
                              b.Name.empty() ? b.Feature : b.Name,
                              b.Feature,
                              {},
                              {},
                              {},
                              b.Properties});
        index.push_back(i);
    }
    std::vector<Diagnostic> out;
    for (Diagnostic& d :
         validateFeatureAssignments(boundaries, {}, {}, {}, {}, {}, document.Model.ProblemType)) {
        // "boundary_assignments[k].properties..." of the k-th checked boundary.
        const std::size_t open = d.Path.find('['), close = d.Path.find(']');
        // Keeps only findings whose path starts with the boundary prefix and goes on with
        // ".properties" right after the bracket. The 11 is the length of that text. The test for a
        // closing bracket comes first, so the positions used afterwards exist.
        if (d.Path.rfind("boundary_assignments[", 0) != 0 || close == std::string::npos ||
            d.Path.compare(close + 1, 11, ".properties") != 0)
            continue;
        // The number between the brackets counts the filtered boundaries, not those of the
        // document, so it must go through index. The rest of the path, from ".properties" on, is
        // kept unchanged.
        const std::size_t k = std::stoul(d.Path.substr(open + 1, close - open - 1));
        d.Path = at("params.assignments.boundaries", index[k]) + d.Path.substr(close + 1);
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace

// The first member of the result tells whether the document could be decoded. A decode failure
// returns that single diagnostic, since there is no document to check. Otherwise the result is
// true even when there are findings, and the caller must look at the list.
AuthoringSaveCheck checkAuthoringAtSave(const json::Value& params)
{
    auto doc = decodeParamsDocument(params);
    if (doc.err)
        return {false, {authoringDecodeDiagnostic(doc.err)}};
    std::vector<Diagnostic> findings = validateParamsAuthoringV2(doc.value);
    // The boundary property findings follow those of the document check. They come from a resolved
    // copy, but their paths were rewritten to point into the authored document.
    for (Diagnostic& d : boundaryValuesAtSave(doc.value))
        findings.push_back(std::move(d));
    return {true, std::move(findings)};
}

// Turns a decode error into a finding rooted at "params". A path "solver.linear" becomes
// "params.solver.linear", one starting with a bracket such as "[0]" is joined without a dot to
// "params[0]", and an empty one leaves "params".
Diagnostic authoringDecodeDiagnostic(const Error& err)
{
    const std::string below = decodeErrorPath(err);
    return errorDiagnostic("authoring_v2.invalid_document",
                           below.empty()
                               ? std::string("params")
                               : "params" + std::string(below[0] == '[' ? "" : ".") + below,
                           err.text());
}

std::vector<Diagnostic> validateAuthoringScopeV2(const std::string& kind,
                                                 const std::string& entityLevel,
                                                 const std::string& meshGenerationID,
                                                 const std::vector<MeshRegionMember>& members,
                                                 const std::string& path)
{
    (void)entityLevel; // compared with the mesh binding by the scope resolution
    std::vector<Diagnostic> out;
    // The branches exclude each other, so a direct scope without a mesh generation id gets this
    // finding alone and its members are not examined. For "all" the id is not looked at.
    if (kind == "direct" && blank(meshGenerationID)) {
        out.push_back(errorDiagnostic("scope.missing_mesh_generation", path + ".mesh_generation_id",
                                      "mesh generation id is required"));
    } else if (kind == "all") {
        if (!members.empty())
            out.push_back(errorDiagnostic("authoring_v2.invalid_scope", path + ".members",
                                          "all scope must not contain members"));
    } else if (kind == "direct" && members.empty()) {
        out.push_back(errorDiagnostic("authoring_v2.empty_scope", path + ".members",
                                      "direct scope requires at least one member"));
    } else if (kind == "direct") {
        // Tags are unique within this one scope only; another scope may use the same tag. Tags 5,
        // 0, 5 give an invalid tag at members[1] and a duplicate at members[2], so the first
        // occurrence is never the one reported as duplicate.
        std::set<std::int64_t> seen;
        for (std::size_t j = 0; j < members.size(); ++j) {
            const std::int64_t tag = members[j].RegionTag;
            const std::string p = at(path + ".members", j) + ".region_tag";
            // Tested before the duplicate rule, so a repeated 0 is reported as not positive each
            // time and never as a duplicate.
            if (tag <= 0)
                out.push_back(errorDiagnostic("authoring_v2.invalid_region_tag", p,
                                              "region_tag must be positive"));
            else if (seen.count(tag))
                out.push_back(errorDiagnostic("authoring_v2.duplicate_region_tag", p,
                                              "region_tag must be unique within a scope"));
            seen.insert(tag);
        }
    } else {
        out.push_back(errorDiagnostic("authoring_v2.invalid_scope", path + ".kind",
                                      "scope kind must be all or direct"));
    }
    return out;
}

} // namespace kor::solverinput
