// The physics capability check of a compile input: the problem code and
// dimension against the capability table, then every boundary, source,
// port, circuit, motion and initial-value assignment against the effective
// capability, together with the configurations whose numerics are not
// verified. Problem codes are compared in their canonical form.
#include "CompileValidation.h"

#include "JsonHelpers.h"
#include "QuotedText.h"

#include <charconv>

namespace kor::solverinput {

namespace {

// Gives a null pointer both for a value that is not an object and for a key that is absent. The
// text helpers below accept null, so lookups can be chained without separate checks.
const json::Value* member(const json::Value& object, const char* key)
{
    return object.is_object() ? object.find(key) : nullptr;
}

// False for a missing member and for one of another type, so a negated call also covers absent
// settings.
bool isCapabilityText(const json::Value* v, const char* text)
{
    return v && v->is_string() && v->text() == text;
}

// Missing or non-text values turn into an empty string, which lets the constructor read the
// problem type without first checking the params.
std::string capabilityTextOf(const json::Value* v)
{
    return v && v->is_string() ? v->text() : std::string();
}

// Holds the state of one check: the input, the problem code in two forms, the capability found for
// it, and the diagnostics gathered so far. run looks up the capability and then sends the
// assignments to the private methods, which append to out_ and do not stop at the first finding.
class CapabilityCheck {
public:
    // The code is kept as authored, apart from trimming, for messages and for finding the
    // problem's own block. The canonical form serves the capability lookup and the comparisons
    // with fixed codes.
    CapabilityCheck(const AuthoringProjection& input, const json::Value& params)
        : input_(input), code_(trimUnicodeSpace(capabilityTextOf(member(params, "ProblemType")))),
          canonical_(canonicalPhysicsProblemType(code_)), dim_(paramsModelDimension(&params).first)
    {
    }

    // Meant for one call per object, because the collected diagnostics are moved out at the end.
    std::vector<Diagnostic> run(const json::Value& params)
    {
        bool found = false;
        std::tie(cap_, found) = physicsCapabilityFor(canonical_, dim_);
        // Without a capability there is nothing to compare features against, so this one
        // diagnostic is returned and the remaining checks are skipped.
        if (!found)
            return {errorDiagnostic("physics.unsupported_problem_type", "params.ProblemType",
                                    "problem type " + quoted(code_) +
                                        " has no enabled CAD-bound capability")};
        if (const json::Value* c = member(params, "coupling"); c && c->is_bool() && c->as_bool())
            add("physics.multiphysics_unverified", "params.coupling",
                "multiphysics coupling has no verified CAD-bound projection");
        // The block is looked up under the trimmed authored code, not the canonical one, and the
        // same spelling goes into the reported path.
        if (const json::Value* block = member(params, code_.c_str()); block && block->is_object())
            for (const char* entry :
                 {"PortList", "Sensitive Parameter", "Bioelectromagnetic Configuration"})
                if (const json::Value* v = block->find(entry);
                    v && unverifiedBlockHasContent(entry, *v))
                    add("physics.unverified_authoring_block", "params." + code_ + "." + entry,
                        std::string(entry) + " has no verified CAD-bound codec");
        for (std::size_t i = 0; i < input_.BoundaryAssignments.size(); ++i)
            boundary(input_.BoundaryAssignments[i], at("boundary_assignments", i));
        for (std::size_t i = 0; i < input_.SourceAssignments.size(); ++i)
            source(input_.SourceAssignments[i], at("source_assignments", i));
        for (std::size_t i = 0; i < input_.PortAssignments.size(); ++i)
            port(input_.PortAssignments[i], at("port_assignments", i));
        for (std::size_t i = 0; i < input_.CircuitAssignments.size(); ++i)
            circuit(input_.CircuitAssignments[i], at("circuit_assignments", i));
        // Motion is judged as a whole: several assignments give a single diagnostic with no index
        // in its path. Initial values below work the same way.
        if (!input_.MotionAssignments.empty() && !cap_.Motion)
            add("physics.unsupported_motion", "motion_assignments",
                "motion is not enabled for " + code_);
        if (!input_.InitialAssignments.empty() && !cap_.InitialValues)
            add("physics.unsupported_initial_value", "initial_value_assignments",
                "initial values are not enabled for " + code_);
        return std::move(out_);
    }

private:
    // Indexes are zero-based, so the second port is reported as "port_assignments[1]".
    static std::string at(const char* prefix, std::size_t i)
    {
        return std::string(prefix) + "[" + std::to_string(i) + "]";
    }
    void add(const char* code, std::string path, std::string message)
    {
        out_.push_back(errorDiagnostic(code, std::move(path), std::move(message)));
    }
    std::string notEnabled(const std::string& feature) const
    {
        return feature + " is not enabled for " + code_ + " in " + std::to_string(dim_) + "D";
    }

    // Makes two independent checks, so one assignment can receive both a flux diagnostic and an
    // unsupported feature diagnostic.
    void boundary(const BoundaryAssignment& b, const std::string& p)
    {
        // For these two codes a Neumann condition passes just as a constant scalar equal to zero.
        // An expression is reported even if its text is "0", because the value type is tested as
        // well as the value.
        if ((canonical_ == "hcs" || canonical_ == "hct") && b.Feature == "Neumann" &&
            !(isCapabilityText(member(b.Properties, "v_type"), "scalar const") &&
              isNumericZero(member(b.Properties, "value"))))
            add("physics.thermal_flux_unverified", p + ".properties.value",
                "Thermal Neumann currently supports insulation (zero heat flux); nonzero heat flux "
                "failed numerical "
                "verification");
        if (!cap_.Boundaries.count(b.Feature))
            add("physics.unsupported_boundary", p + ".feature", notEnabled(b.Feature));
    }

    // Checks a source for time dependence, for being enabled, and for the shape of its value. The
    // shape depends on where the source acts: a 3D current density on a boundary needs a scalar,
    // other loads need one component per dimension.
    void source(const SourceAssignment& s, const std::string& p)
    {
        const json::Value* vType = member(s.Properties, "v_type");
        const json::Value* value = member(s.Properties, "value");
        // All the conditions have to hold, so a constant heat source, or one whose expression does
        // not use time, passes this check.
        if (canonical_ == "hct" && dim_ == 3 && s.Feature == "Heat_Source" &&
            isCapabilityText(vType, "expression") && expressionUsesTime(capabilityTextOf(value)))
            add("physics.thermal_time_source_unverified", p + ".properties.value",
                "The current 3D thermal solver does not advance t in Heat_Source expressions in "
                "the verified "
                "time-ramp case");
        if (!cap_.Sources.count(s.Feature))
            add("physics.unsupported_source", p + ".feature", notEnabled(s.Feature));
        // A source without a scope does not count as a boundary source, and its 3D current density
        // is then checked as a vector.
        const bool boundaryDensity = s.Feature == "CurrentDensity" && dim_ == 3 && s.Scope &&
                                     s.Scope->EntityLevel == "boundary";
        if (boundaryDensity) {
            // A non-empty expression is accepted for this one code. Elsewhere the value has to be
            // a finite constant scalar.
            const bool exempt = canonical_ == "qmst" && isCapabilityText(vType, "expression") &&
                                isNonEmptyString(value);
            if (!exempt && !(isCapabilityText(vType, "scalar const") && isFiniteNumeric(value)))
                add("physics.invalid_boundary_current_density", p + ".properties.value",
                    "3D boundary current density requires a scalar; select its magnitude and "
                    "direction explicitly");
        }
        // Boundary current density is excluded here because it was checked as a scalar above; the
        // component count below would contradict that rule. In 2D, current density is not checked
        // for components at all.
        const bool load = s.Feature == "SurfaceTraction" || s.Feature == "Force" ||
                          s.Feature == "Acceleration" || s.Feature == "TotalForce" ||
                          (s.Feature == "CurrentDensity" && dim_ == 3 && !boundaryDensity);
        if (!load)
            return;
        // Past the return above, a current density is known to be 3D and not on a boundary, so the
        // message can name three components outright.
        if (s.Feature == "CurrentDensity" &&
            !(canonical_ == "qmst" && isCapabilityText(vType, "vector expression")) &&
            !isNumericVector(value))
            add("physics.invalid_source_vector_dimension", p + ".properties.value",
                "3D CurrentDensity requires three components");
        // A length that cannot be determined is passed over here. When it is known it has to match
        // the dimension: a "Force" with 3 components in a 2D model is told that it requires 2.
        const auto [n, ok] = loadVectorLength(value, vType);
        if (ok && n != dim_)
            add("physics.invalid_source_vector_dimension", p + ".properties.value",
                s.Feature + " requires " + std::to_string(dim_) + " components in " +
                    std::to_string(dim_) + "D");
    }

    // Checks the role, the feature and the panels separately, so one port can collect several
    // diagnostics. An empty role is allowed and counts as an excitation in the search below.
    void port(const PortAssignment& port, const std::string& p)
    {
        if (!port.Role.empty() && port.Role != "excited" && port.Role != "reference")
            add("physics.invalid_port_role", p + ".role", "Port role must be excited or reference");
        if (port.Role == "reference") {
            if (!(canonical_ == "es" && dim_ == 3 && port.Feature == "C_Port"))
                add("physics.unsupported_reference_port", p + ".role",
                    "Reference ports are verified for 3D ES C_Port only");
            bool excited = false;
            // Scans the whole list, since the excitation may come before or after the reference
            // port. A C_Port qualifies with any role but "reference"; ports of other features do
            // not help.
            for (const PortAssignment& other : input_.PortAssignments)
                excited = excited || (other.Feature == "C_Port" && other.Role != "reference");
            // The path names the list rather than one port because the problem concerns the set.
            // The test runs for each reference port, so two of them without an excitation give two
            // such diagnostics.
            if (!excited)
                add("physics.missing_excited_port", "port_assignments",
                    "A reference port requires at least one excitation port");
        }
        if (!cap_.Ports.count(port.Feature))
            add("physics.unsupported_port", p + ".feature", notEnabled(port.Feature));
        // The first panel is required by its type, while the second is tested just when present.
        // Whether it should be present depends on the feature and is decided below.
        if (port.Panel0.EntityLevel != "boundary" ||
            (port.Panel1 && port.Panel1->EntityLevel != "boundary"))
            add("physics.invalid_port_scope", p, "port panels require boundary scopes");
        if (port.Feature == "L_Port" && !port.Panel1)
            add("physics.missing_port_panel", p + ".panel_1",
                "L_Port requires panel_0 and panel_1");
        if (port.Feature == "C_Port" && port.Panel1)
            add("physics.unexpected_port_panel", p + ".panel_1",
                "verified C_Port authoring is single-ended");
    }

    void circuit(const CircuitAssignment& c, const std::string& p)
    {
        if (!cap_.Circuits.count(c.Feature))
            add("physics.unsupported_circuit", p + ".feature", notEnabled(c.Feature));
        // A side that is absent is accepted; a side that is given has to refer to domains.
        if ((c.Positive && c.Positive->EntityLevel != "domain") ||
            (c.Negative && c.Negative->EntityLevel != "domain"))
            add("physics.invalid_circuit_scope", p, "RL circuit polarity requires domain scopes");
    }

    // Held by reference, so the projection has to outlive the check.
    const AuthoringProjection& input_;
    // Declaration order matters: members are initialised in this order, and canonical_ is computed
    // from code_.
    const std::string code_, canonical_;
    const std::int64_t dim_;
    // Empty until run fills it, so the private checks have to be called after that lookup.
    authoringCapability cap_;
    std::vector<Diagnostic> out_;
};

} // namespace

// Gives false both for an unknown problem type and for a known one in a dimension its row does not
// allow. The first member of the pair is then empty and carries no meaning.
std::pair<authoringCapability, bool> physicsCapabilityFor(const std::string& problemType,
                                                          std::int64_t dimension)
{
    const physicsCapability* row = findPhysicsCapability(problemType);
    if (!row || !capabilityAllowsDimension(*row, dimension))
        return {{}, false};
    return {effectiveAuthoringCapability(dimension, *row), true};
}

std::vector<Diagnostic> validatePhysicsCapability(const AuthoringProjection& input)
{
    // Static, so the reference below stays valid when the input has no params. The check then
    // continues with an empty problem type.
    static const json::Value kNoParams;
    const json::Value& params = input.Params ? *input.Params : kNoParams;
    return CapabilityCheck(input, params).run(params);
}

// Tells a block that says something from one that is just an empty shell. For example {"items":
// [], "num": 0} has no content, while {"items": [], "enabled": false} does, because false is
// neither null nor an empty string.
bool unverifiedBlockHasContent(const std::string& entry, const json::Value& value)
{
    if (!value.is_object())
        return false;
    // This exception has to come before the loop, where the non-empty "coil type" text would count
    // as content.
    if (entry == "Bioelectromagnetic Configuration" &&
        isVerifiedEmptyVirtualCoilConfiguration(value))
        return false;
    if (const json::Value* items = value.find("items");
        items && items->is_array() && !items->items().empty())
        return true;
    for (const json::Value::Member& m : value.members()) {
        // A filled list has already returned true above, and "num" by itself is not taken as
        // content.
        if (m.first == "items" || m.first == "num")
            continue;
        if (!m.second.is_null() && !(m.second.is_string() && m.second.text().empty()))
            return true;
    }
    return false;
}

// Accepts one exact form: three members, namely the coil type, an empty list and a zero count.
// projectParamsAuthoringV2 writes this form for 3D models.
bool isVerifiedEmptyVirtualCoilConfiguration(const json::Value& value)
{
    // The member count rules out extra settings, which the lookups below would not notice.
    if (!value.is_object() || value.members().size() != 3)
        return false;
    const json::Value* items = value.find("items");
    return isCapabilityText(value.find("coil type"), "virtual coil") && items &&
           items->is_array() && items->items().empty() && isNumericZero(value.find("num"));
}

// A value that cannot be read as a number is not zero, so a check for zero flux fails on it.
bool isNumericZero(const json::Value* value)
{
    const auto [x, ok] = contractFloat64(value);
    return ok && x == 0;
}

} // namespace kor::solverinput
