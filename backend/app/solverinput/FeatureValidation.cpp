// Feature assignment checks: identity of every assignment across the six
// kinds, compiler-controlled property keys, the kind and codec of each
// assignment and the properties each feature needs, in the forms the solver
// reads.
#include "CompileValidation.h"

#include "JsonHelpers.h"
#include "QuotedText.h"

#include <algorithm>
#include <functional>
#include <set>

namespace kor::solverinput {

namespace {

using Predicate = std::function<bool(const json::Value*)>;

// Names are matched exactly, including case, and a source whose feature is not listed is refused
// by source(). Listing a name only admits it: "Charge" and "Coil", for example, have no branch in
// source(), so they get the identity and kind checks and no property rules. A new codec that needs
// properties must be added both here and there.
const std::vector<std::string> kSourceFeatures = {"Voltage",
                                                  "ChargeDensity",
                                                  "Charge",
                                                  "CurrentDensity",
                                                  "Current",
                                                  "PermanentMagnet",
                                                  "Heat_Source",
                                                  "HeatFlux",
                                                  "Force",
                                                  "Acceleration",
                                                  "SurfaceTraction",
                                                  "TotalForce",
                                                  "MagneticFieldIntensity",
                                                  "FluxDensity",
                                                  "Coil",
                                                  "Coil2d",
                                                  "SurfaceChargeDensity",
                                                  "SurfaceCharge",
                                                  "BoundaryCurrent",
                                                  "BoundaryCurrentDensity",
                                                  "ElectricFieldIntensity",
                                                  "MagneticFlux",
                                                  "MagnetoMotiveForce"};

bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Gives null both for an absent key and for properties that are not an object, so callers can look
// keys up without checking the shape first.
const json::Value* member(const json::Value& properties, const char* key)
{
    return properties.is_object() ? properties.find(key) : nullptr;
}

// Takes the result of member() directly, since a null pointer simply compares false. The type test
// has to come before text(), so that text is read only from a string. The comparison is exact,
// with no trimming or case folding.
bool isFeatureText(const json::Value* v, const char* text)
{
    return v && v->is_string() && v->text() == text;
}

// A problem type with no capability row counts as not mechanical, so dirichlet() then falls
// through to its plain value rule unless the type is "pzef".
bool isMechanical(const std::string& problemType)
{
    const physicsCapability* row = findPhysicsCapability(problemType);
    return row && row->Family == "mechanical";
}

// Collects findings for one validation run. Each kind has its own method, which calls identity()
// first and then adds its own checks; findings accumulate instead of stopping at the first. One
// instance must see all the kinds, because the set of used ids lives in it.
class FeatureCheck {
public:
    explicit FeatureCheck(const std::string& problemType) : problemType_(problemType) {}

    std::vector<Diagnostic> out;

    // Steps 1 to 5 for every assignment.
    void identity(const std::string& p, const std::string& id, const std::string& name,
                  const std::string& feature, const json::Value* properties)
    {
        // Ids are compared after trimming, so "a" and " a " collide. A blank id is never inserted,
        // so two blank ids give two missing_id findings and no duplicate. For a repeated id, the
        // first holder passes and each later one is reported.
        const std::string trimmed(trimUnicodeSpace(id));
        if (trimmed.empty())
            add("feature.missing_id", p + ".id", "feature assignment id is required");
        else if (!ids_.insert(trimmed).second)
            add("feature.duplicate_id", p + ".id", "assignment ids must be unique");
        if (trimUnicodeSpace(name).empty())
            add("feature.missing_name", p + ".name", "feature assignment name is required");
        if (trimUnicodeSpace(feature).empty())
            add("feature.missing_feature", p + ".feature", "feature codec name is required");
        // Ports pass null here because they have no properties to scan. Properties of another JSON
        // type are not reported at this point; where a kind has required keys, rule() later finds
        // them missing.
        if (!properties || !properties->is_object())
            return;
        for (const json::Value::Member& m : properties->members())
            if (m.first == "geo_type" || m.first == "name" || m.first == "num_mov_domains")
                add("feature.reserved_property", p + ".properties." + m.first,
                    "compiler-controlled target and identity fields cannot be authored as "
                    "properties");
        // The helper returns paths, which are appended to the properties prefix so that the
        // finding points at the offending entry.
        for (const std::string& path : findUnsupportedTargetPaths(*properties))
            add("feature.reserved_property", p + ".properties." + path,
                "compiler-controlled target fields cannot be authored as properties");
    }

    // The property rule.
    void rule(const json::Value& properties, const char* key, const std::string& p,
              const std::string& feature, const Predicate& predicate)
    {
        // Absent and JSON null both count as missing, so the predicate sees only a present,
        // non-null value and one call adds at most one finding. With p "source_assignments[2]" and
        // key "value", the path becomes "source_assignments[2].properties.value".
        const json::Value* v = member(properties, key);
        const std::string path = p + ".properties." + key;
        if (!v || v->is_null())
            add("feature.missing_property", path, feature + " requires property " + quoted(key));
        else if (!predicate(v))
            add("feature.invalid_property", path,
                feature + " property " + quoted(key) + " has an invalid value");
    }

    void boundary(const BoundaryAssignment& b, const std::string& p)
    {
        identity(p, b.ID, b.Name, b.Feature, &b.Properties);
        if (b.Kind != "boundary")
            add("feature.invalid_kind", p + ".kind", "boundary assignment kind must be boundary");
        const json::Value& props = b.Properties;
        // Properties that are not an object count as having no members, and the short circuit
        // keeps members() from being called on them. The bem and floating branches use this to
        // insist on no properties at all.
        const auto hasMembers = props.is_object() && !props.members().empty();
        if (b.Feature == "bem") {
            if (hasMembers)
                add("feature.bem_properties", p + ".properties",
                    "Open boundary symmetry is fixed to [0,0,0]");
        } else if (b.Feature == "floating") {
            if (hasMembers)
                add("feature.floating_value", p + ".properties",
                    "Neutral floating conductors have no prescribed potential or charge input");
        } else if (b.Feature == "Mixed") {
            rule(props, "v_type", p, b.Feature, isNonEmptyString);
            rule(props, "Mix:Dirichlet", p, b.Feature, isFiniteNumeric);
            rule(props, "Mix:Neumann", p, b.Feature, isFiniteNumeric);
        } else if (b.Feature == "Neumann") {
            rule(props, "v_type", p, b.Feature, isNonEmptyString);
            rule(props, "value", p, b.Feature, isFiniteNumeric);
        } else if (b.Feature == "Dirichlet") {
            rule(props, "v_type", p, b.Feature, isNonEmptyString);
            // The required keys depend on the problem type here, unlike in the other boundary
            // branches, so the choice is left to dirichlet().
            dirichlet(props, p, b.Feature);
        } else if (b.Feature == "matching_boundary") {
            rule(props, "sign", p, b.Feature, isFiniteNumeric);
        } else {
            add("feature.unsupported_codec", p + ".feature",
                "boundary feature codec is not enabled");
        }
    }

    void source(const SourceAssignment& s, const std::string& p)
    {
        identity(p, s.ID, s.Name, s.Feature, &s.Properties);
        // An unlisted feature returns before the kind check, so it yields this finding plus those
        // of identity(). Boundary, port and circuit assignments differ: they can report a wrong
        // kind and an unsupported codec together.
        if (!contains(kSourceFeatures, s.Feature)) {
            add("feature.unsupported_codec", p + ".feature", "source feature codec is not enabled");
            return;
        }
        if (s.Kind != "source")
            add("feature.invalid_kind", p + ".kind", "source assignment kind must be source");
        const json::Value& props = s.Properties;
        const std::string& f = s.Feature;
        if (f == "Voltage" || f == "Coil2d" || f == "Heat_Source") {
            rule(props, "v_type", p, f, isNonEmptyString);
            rule(props, "value", p, f, isScalarProperty);
        } else if (f == "Current" || f == "BoundaryCurrent") {
            rule(props, "v_type", p, f, isNonEmptyString);
            rule(props, "value", p, f, isScalarProperty);
            rule(props, "direction", p, f, isIntegerNumeric);
            rule(props, "num_turns", p, f, isIntegerNumeric);
        } else if (f == "Force" || f == "TotalForce" || f == "Acceleration") {
            rule(props, "v_type", p, f, isNonEmptyString);
            const json::Value* vType = member(props, "v_type");
            // Force accepts any non-empty v_type, while TotalForce and Acceleration need one of
            // the two vector forms. If v_type is absent for those two, both the missing_property
            // finding above and this one are added for the same path.
            if (f != "Force" && !isFeatureText(vType, "vector const") &&
                !isFeatureText(vType, "vector expression"))
                add("feature.invalid_property", p + ".properties.v_type",
                    f + " requires vector const or vector expression");
            rule(props, "value", p, f, vectorByVType(props));
        } else if (f == "SurfaceTraction") {
            // v_type is not required here, so the predicate may hand a null v_type to
            // loadVectorLength.
            rule(props, "value", p, f, vectorByVType(props));
        } else if (f == "CurrentDensity" || f == "BoundaryCurrentDensity" ||
                   f == "PermanentMagnet") {
            currentDensity(props, p, f);
        }
    }

    void port(const PortAssignment& port, const std::string& p)
    {
        identity(p, port.ID, port.Name, port.Feature, nullptr);
        if (port.Kind != "port")
            add("feature.invalid_kind", p + ".kind", "port assignment kind must be port");
        if (port.Feature != "C_Port" && port.Feature != "L_Port")
            add("feature.unsupported_codec", p + ".feature", "port feature codec is not enabled");
    }

    void circuit(const CircuitAssignment& c, const std::string& p)
    {
        identity(p, c.ID, c.Name, c.Feature, &c.Properties);
        if (c.Kind != "circuit")
            add("feature.invalid_kind", p + ".kind", "circuit assignment kind must be circuit");
        if (c.Feature != "RL")
            add("feature.unsupported_codec", p + ".feature",
                "only the recovered 2D RL circuit codec is enabled");
        // One side is enough; the finding appears only when both are unset.
        if (!c.Positive && !c.Negative)
            add("feature.missing_scope", p,
                "RL circuit requires positive or negative domain scope");
        const json::Value& props = c.Properties;
        // These keys are optional: an absent one is skipped, and only a present one is tested,
        // which is why rule() is not used.
        for (const char* key :
             {"inductance", "resistance", "initial_current", "phase", "frequency"})
            if (const json::Value* v = member(props, key); v && !isFiniteNumeric(v))
                add("feature.invalid_property", p + ".properties." + key,
                    std::string(key) + " must be a finite number");
        for (const char* key :
             {"pole_num", "num_turns", "winding_linkmode", "voltage_connection_mode"})
            if (const json::Value* v = member(props, key); v && !isIntegerNumeric(v))
                add("feature.invalid_property", p + ".properties." + key,
                    std::string(key) + " must be an integer");
        // Tests presence only and works one way: frequency without phase is accepted.
        if (member(props, "phase") && !member(props, "frequency"))
            add("feature.missing_property", p + ".properties.frequency",
                "phase requires frequency");
        // Without v_type, value is not examined at all. With it, "scalar const" needs a finite
        // number and "expression" a non-empty string; any other v_type is reported on v_type
        // itself and value is left alone.
        if (const json::Value* vType = member(props, "v_type")) {
            const json::Value* value = member(props, "value");
            if (isFeatureText(vType, "scalar const") || isFeatureText(vType, "expression")) {
                // The missing-value test comes first, so the predicates after it never receive a
                // null pointer.
                const bool mismatch =
                    !value || (isFeatureText(vType, "scalar const") && !isFiniteNumeric(value)) ||
                    (isFeatureText(vType, "expression") && !isNonEmptyString(value));
                if (mismatch)
                    add("feature.invalid_property", p + ".properties.value",
                        "RL circuit value does not match v_type");
            } else {
                add("feature.invalid_property", p + ".properties.v_type",
                    "RL circuit supports scalar const or expression");
            }
        }
    }

    void motion(const MotionAssignment& m, const std::string& p)
    {
        // Motion assignments have no feature to choose, so a fixed label is passed and the
        // missing_feature check cannot fire.
        identity(p, m.ID, m.Name, "Motion", &m.Properties);
        // The id key is reserved for motions alone; the list in identity() does not include it, so
        // other kinds may carry it.
        if (member(m.Properties, "id"))
            add("feature.reserved_property", p + ".properties.id",
                "compiler-controlled motion id cannot be authored as a property");
        if (m.Kind != "motion")
            add("feature.invalid_kind", p + ".kind", "motion assignment kind must be motion");
    }

    void initialValue(const InitialValueAssignment& v, const std::string& p)
    {
        identity(p, v.ID, v.Name, "InitialValue", &v.Properties);
        if (v.Kind != "initial_value")
            add("feature.invalid_kind", p + ".kind",
                "initial value assignment kind must be initial_value");
        rule(v.Properties, "value", p, "InitialValue", isFiniteNumeric);
    }

private:
    void add(const char* code, std::string path, std::string message)
    {
        out.push_back(errorDiagnostic(code, std::move(path), std::move(message)));
    }

    // The v_type pointer is looked up once and captured raw, so the predicate must not outlive
    // props. Callers pass it straight to rule(), which runs it before returning. A value that
    // loads with length 1 is rejected, while 2 or 3 passes.
    static Predicate vectorByVType(const json::Value& props)
    {
        const json::Value* vType = member(props, "v_type");
        return [vType](const json::Value* v) {
            const auto [n, ok] = loadVectorLength(v, vType);
            return ok && n >= 2;
        };
    }

    void dirichlet(const json::Value& props, const std::string& p, const std::string& f)
    {
        const bool piezo = problemType_ == "pzef";
        if (piezo || isMechanical(problemType_)) {
            bool any = false;
            for (const char* key : {"e", "x", "y", "z"}) {
                // The "e" key counts only for "pzef". A mechanical problem that gives only "e"
                // therefore ends with nothing selected and gets displacement_components.
                if ((!piezo && key[0] == 'e') || !member(props, key))
                    continue;
                // Set before the value is checked, so a component with a bad value draws only the
                // finding from rule() and not the empty-selection one as well.
                any = true;
                rule(props, key, p, f, isFiniteNumeric);
            }
            if (!any && piezo)
                add("feature.piezo_constraint_components", p + ".properties",
                    "select electric potential or at least one constrained displacement component");
            else if (!any)
                add("feature.displacement_components", p + ".properties",
                    "select at least one constrained displacement component");
        } else {
            rule(props, "value", p, f, isBoundaryValueProperty);
        }
    }

    void currentDensity(const json::Value& props, const std::string& p, const std::string& f)
    {
        // The v_type chooses the shape of value. "scalar const" takes a number and, for "qmst",
        // "expression" takes a string; both return early and so need no coordinate_type.
        // Everything else, including a missing v_type and every PermanentMagnet, goes on to the
        // vector form, which requires coordinate_type.
        rule(props, "v_type", p, f, isNonEmptyString);
        const json::Value* vType = member(props, "v_type");
        if (f != "PermanentMagnet") {
            if (isFeatureText(vType, "scalar const")) {
                rule(props, "value", p, f, isFiniteNumeric);
                return;
            }
            if (problemType_ == "qmst" && isFeatureText(vType, "expression")) {
                rule(props, "value", p, f, isNonEmptyString);
                return;
            }
        }
        rule(props, "coordinate_type", p, f, isNonEmptyString);
        // Only this combination accepts a vector expression, and it needs exactly 3 components.
        // BoundaryCurrentDensity with the same v_type still has to supply a numeric vector.
        if (problemType_ == "qmst" && f == "CurrentDensity" &&
            isFeatureText(vType, "vector expression"))
            rule(props, "value", p, f, [](const json::Value* v) {
                // Rebuilds the v_type already matched above, so the lambda captures nothing and
                // still tells loadVectorLength how to read the value.
                json::Value expression("vector expression");
                const auto [n, ok] = loadVectorLength(v, &expression);
                return ok && n == 3;
            });
        else
            rule(props, "value", p, f, isNumericVector);
    }

    // Held by reference, so the string given to the constructor must outlive this object.
    const std::string& problemType_;
    // Trimmed ids seen so far, shared by all six kinds, so a port and a source cannot use the same
    // id.
    std::set<std::string> ids_;
};

std::string featureAt(const char* prefix, std::size_t i)
{
    return std::string(prefix) + "[" + std::to_string(i) + "]";
}

} // namespace

std::vector<Diagnostic> validateFeatureAssignments(
    const std::vector<BoundaryAssignment>& boundaries, const std::vector<SourceAssignment>& sources,
    const std::vector<PortAssignment>& ports, const std::vector<CircuitAssignment>& circuits,
    const std::vector<MotionAssignment>& motions,
    const std::vector<InitialValueAssignment>& initialValues, const std::string& problemType)
{
    FeatureCheck check(problemType);
    // Reported once against the whole list, ahead of all other findings. The individual entries
    // are still checked below.
    if (initialValues.size() > 1)
        check.out.push_back(
            errorDiagnostic("feature.multiple_initial_values", "initial_value_assignments",
                            "the bundled solver reads one global InitialValue only"));
    // The order of these loops sets the order of the findings and decides which holder of a shared
    // id is blamed: an id used by a boundary and a motion is reported on the motion.
    for (std::size_t i = 0; i < boundaries.size(); ++i)
        check.boundary(boundaries[i], featureAt("boundary_assignments", i));
    for (std::size_t i = 0; i < sources.size(); ++i)
        check.source(sources[i], featureAt("source_assignments", i));
    for (std::size_t i = 0; i < ports.size(); ++i)
        check.port(ports[i], featureAt("port_assignments", i));
    for (std::size_t i = 0; i < circuits.size(); ++i)
        check.circuit(circuits[i], featureAt("circuit_assignments", i));
    for (std::size_t i = 0; i < motions.size(); ++i)
        check.motion(motions[i], featureAt("motion_assignments", i));
    for (std::size_t i = 0; i < initialValues.size(); ++i)
        check.initialValue(initialValues[i], featureAt("initial_value_assignments", i));
    // The result is a member of a local object, which a plain return would copy, so the move is
    // written out.
    return std::move(check.out);
}

} // namespace kor::solverinput
