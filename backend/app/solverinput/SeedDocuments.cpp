// The seed authoring document of a new project or simulation: a complete
// version-2 document for the problem code and dimension, built from the
// capability table (regime, family, initial values) and, for coupled
// codes, from the seed of the secondary physics.
#include "AuthoringCapabilities.h"

namespace kor::solverinput {

namespace {

using json::Value;

// Elements of an initializer_list are const, so each value is copied into the map. Nested calls
// therefore build the inner objects first and then copy them outward.
Value object(std::initializer_list<std::pair<const char*, Value>> members)
{
    Value v = Value::map();
    for (const auto& [k, x] : members)
        v.set(k, x);
    return v;
}

Value seedList(std::initializer_list<Value> items)
{
    Value v = Value::array();
    for (const Value& x : items)
        v.push_back(x);
    return v;
}

// The formulation and linear blocks are the same for each problem code; the regime adds
// "frequency" or "time". A regime that is neither harmonic nor transient gets just the two common
// blocks.
Value seedSolver(const physicsCapability& entry, std::int64_t dimension)
{
    Value solver = object({{"formulation", object({{"kind", "primal"}})},
                           {"linear", object({{"kind", "iterative"},
                                              {"algorithm", "ssorcg"},
                                              {"max_iterations", 1000},
                                              {"tolerance", 1e-12}})}});
    if (entry.Regime == "harmonic")
        solver.set("frequency", object({{"kind", "constant"}, {"value", 50}}));
    if (entry.Regime == "transient") {
        Value time = object({{"dt", 2}, {"steps", 10}});
        // The time block carries an initial value in 3D seeds only; a 2D seed has no such key.
        if (dimension == 3)
            time.set("initial_value", 0);
        solver.set("time", std::move(time));
    }
    return solver;
}

Value seedParameters(const physicsCapability& entry)
{
    if (entry.Regime != "transient")
        return Value::array();
    // These numbers agree with the time block in seedSolver: dt 2 times 10 steps ends at 20, the
    // top of the range, and 11 uniform samples from 0 to 20 with both ends counted lie 2 apart.
    // Change them together.
    const Value sampling =
        object({{"kind", "uniform"}, {"range", seedList({0, 20})}, {"samples", 11}});
    return seedList({object({{"id", "time"},
                             {"name", "time"},
                             {"kind", "time"},
                             {"unit", "s"},
                             {"sampling", sampling}})});
}

Value seedInitialValues(const physicsCapability& entry)
{
    // Both conditions must hold: a thermal entry whose table row has no initial values still gets
    // an empty list.
    if (entry.Family != "thermal" || !entry.InitialValues)
        return Value::array();
    return seedList({object({{"id", "initial-1"},
                             {"name", "Initial Value"},
                             {"scope", object({{"kind", "all"}})},
                             {"properties", object({{"value", 300}})}})});
}

// Builds the single-field document that NewProjectParams returns directly for uncoupled codes and
// extends for coupled ones. It is also run for the secondary code, whose solver block is then
// lifted out.
Result<Value> baseSeed(const std::string& code, std::int64_t dimension)
{
    const physicsCapability* entry = findPhysicsCapability(code);
    // The null test must come first, because the dimension check dereferences the entry. An
    // unknown code and an unsupported dimension give the same error text.
    if (!entry || !capabilityAllowsDimension(*entry, dimension))
        return {{},
                Error::make("unsupported problem type and dimension: " + code + " / " +
                            std::to_string(dimension) + "D")};
    Value assignments = Value::map();
    // The lists are created even when empty, so the seed has the same set of assignment keys for
    // each problem code.
    for (const char* k : {"materials", "boundaries", "sources", "ports", "circuits", "motions"})
        assignments.set(k, Value::array());
    assignments.set("initial_values", seedInitialValues(*entry));
    Value doc = object({
        {"schema_version", 2},
        {"mode", "mesh_bound"},
        {"model", object({{"dimension", dimension}, {"problem_type", code}, {"unit", "mm"}})},
        {"unit_preferences",
         object({{"temperature", "K"}, {"time", "s"}, {"frequency", "Hz"}, {"angle", "deg"}})},
        {"solver", seedSolver(*entry, dimension)},
        {"parameters", seedParameters(*entry)},
        {"materials", Value::array()},
        {"assignments", assignments},
    });
    return {std::move(doc), Error()};
}

// Adds the coupling of a coupled code from the seed of its secondary code.
Error addCoupling(Value& doc, const char* kind, const std::string& secondary,
                  std::int64_t dimension)
{
    // The secondary physics is seeded in the primary's dimension, so a code that does not allow
    // that dimension fails here although the primary passed.
    const auto second = baseSeed(secondary, dimension);
    if (second.err)
        return second.err;
    // The find result can be dereferenced because baseSeed puts "solver" into each document it
    // returns. The solver is copied, as the secondary seed ends with this function.
    doc.set("coupling", object({{"kind", kind}, {"solver", *second.value.find("solver")}}));
    return Error();
}

} // namespace

// The primary seed is made first, so an unsupported code or dimension returns before any coupling
// work. A code that matches none of the branches below is returned as baseSeed built it.
Result<json::Value> NewProjectParams(const std::string& problemType, std::int64_t dimension)
{
    auto seed = baseSeed(problemType, dimension);
    if (seed.err)
        return seed;
    Value& doc = seed.value;
    Error err;
    if (problemType == "mp-ms-elst") {
        err = addCoupling(doc, "magnetic_force", "elst", dimension);
    } else if (problemType == "mp-qms-fvbr") {
        // Replaces the whole formulation block of the primary solver, so "primal" from the base
        // seed becomes "both". The secondary solver under "coupling" keeps its own.
        doc.find("solver")->set("formulation", object({{"kind", "both"}}));
        err = addCoupling(doc, "magnetic_force", "fvbr", dimension);
    } else if (problemType == "mp-sc-hct" || problemType == "mp-qms-hct" ||
               problemType == "mp-qmst-hct") {
        // The thermal side is always seeded in 3D, whatever dimension was asked for; the dimension
        // argument shapes the primary part alone.
        const auto thermal = baseSeed("hct", 3);
        if (thermal.err)
            return thermal;
        doc.set("coupling",
                object({{"kind", "joule_heating"}, {"solver", *thermal.value.find("solver")}}));
        // Only this code takes over the thermal parameters. The other two joule-heating codes keep
        // the parameter list that their own seed produced.
        if (problemType == "mp-qms-hct")
            doc.set("parameters", *thermal.value.find("parameters"));
        // The coupled document has one initial_values list, and the thermal one replaces whatever
        // the primary seed put there.
        doc.find("assignments")
            ->set("initial_values", *thermal.value.find("assignments")->find("initial_values"));
    }
    if (err)
        return {{}, err};
    return seed;
}

} // namespace kor::solverinput
