// The source, port and circuit sections of the solver input. Coils,
// terminal currents and voltages, tractions, heat sources and magnets have
// forms of their own; every other source is one generic item.
#include "AuthoringCapabilities.h"
#include "JsonHelpers.h"
#include "detail/compile_steps.h"

namespace kor::solverinput::detail {

namespace {

using json::Value;

std::string sourceBase(const char* list, std::size_t i)
{
    return std::string(list) + "[" + std::to_string(i) + "]";
}

Value oneKey(const std::string& key, Value body)
{
    Value item = Value::map();
    item.set(key, std::move(body));
    return item;
}

// Surface and boundary variants share the item key of the plain feature, so SurfaceCharge is
// written as Charge. The geo_type of the item, "p" or "d", tells which kind of region is meant.
std::string sourceItemKey(const std::string& feature)
{
    if (feature == "SurfaceCharge")
        return "Charge";
    if (feature == "BoundaryCurrent")
        return "Current";
    if (feature == "SurfaceChargeDensity")
        return "ChargeDensity";
    if (feature == "BoundaryCurrentDensity")
        return "CurrentDensity";
    return feature;
}

// Working state for one pass over the sources. It holds references to the caller's compile state
// and item list, so it must not outlive them. Each method either appends items with their traces
// or leaves a diagnostic and appends nothing.
struct SourceStep {
    FeatureCompile& fc;
    std::vector<Value>& items;
    std::int64_t dimension = 0;
    std::string code;

    void coil(const SourceAssignment& a, const std::string& path, Value body)
    {
        if (!a.Positive || !a.Negative) {
            fc.diagnostics.push_back(
                errorDiagnostic("feature.missing_paired_scope", path,
                                "Coil2d requires explicit positive and negative scopes"));
            return;
        }
        auto [pos, posOK] = fc.resolve(*a.Positive, "domain", path + ".positive");
        auto [neg, negOK] = fc.resolve(*a.Negative, "domain", path + ".negative");
        // Both scopes are resolved first, so errors on either side are reported together. One item
        // then holds the two lists, and its index is taken before the push for use in both traces.
        if (!posOK || !negOK)
            return;
        body.set("geo_id_pos", tagList(pos));
        body.set("geo_id_neg", tagList(neg));
        body.set("geo_type", "d");
        const std::size_t index = items.size();
        items.push_back(oneKey("Coil2d", std::move(body)));
        fc.trace(a.ID, "positive", "domain", {fc.itemPath("Source", index, "Coil2d", "geo_id_pos")},
                 *a.Positive, pos);
        fc.trace(a.ID, "negative", "domain", {fc.itemPath("Source", index, "Coil2d", "geo_id_neg")},
                 *a.Negative, neg);
    }

    // A source on one domain with its terminal faces (3-D); false when skipped.
    void terminal(const SourceAssignment& a, const std::string& path, Value body, const char* key,
                  const char* cardinality, bool checkAdjacency)
    {
        // Domain and Boundary are dereferenced without a test, so callers must have checked both.
        // The key names the item, and cardinality is the message shown when the domain scope does
        // not resolve to exactly one region.
        auto [domain, domainOK] = fc.resolve(*a.Domain, "domain", path + ".domain");
        if (!domainOK)
            return;
        if (domain.size() != 1) {
            fc.diagnostics.push_back(errorDiagnostic("feature.invalid_scope_cardinality",
                                                     path + ".domain", cardinality));
            return;
        }
        auto [faces, facesOK] = fc.resolve(*a.Boundary, "boundary", path + ".boundary");
        if (!facesOK)
            return;
        // Requested for Current but not for Voltage, whose caller passes false.
        if (checkAdjacency && !adjacent(faces, domain[0])) {
            fc.diagnostics.push_back(errorDiagnostic(
                "feature.current_domain_not_adjacent", path + ".domain",
                "Current domain must border every selected terminal face in the calculation mesh"));
            return;
        }
        body.set("dom_id", static_cast<long long>(domain[0]));
        body.set("geo_type", "p");
        body.set("geo_id", tagList(faces));
        const std::size_t index = items.size();
        items.push_back(oneKey(key, std::move(body)));
        fc.trace(a.ID, "domain", "domain", {fc.itemPath("Source", index, key, "dom_id")}, *a.Domain,
                 domain);
        fc.trace(a.ID, "boundary", "boundary", {fc.itemPath("Source", index, key, "geo_id")},
                 *a.Boundary, faces);
    }

    // True when each face has a terminal side on the given domain. For faces 3 and 4 and domain 7,
    // the binding must list both 3 with 7 and 4 with 7; one missing pair is enough to fail. An
    // empty face list passes.
    bool adjacent(const std::vector<std::int64_t>& faces, std::int64_t domain) const
    {
        for (std::int64_t face : faces) {
            bool found = false;
            for (const TerminalSide& s : fc.projection.Binding->TerminalSides)
                found = found || (s.BoundaryID == face && s.DomainID == domain);
            if (!found)
                return false;
        }
        return true;
    }

    void voltage(const SourceAssignment& a, const std::string& path, Value body)
    {
        // Only 3-D qmst takes a domain with terminal faces. Other cases use the single Scope
        // through the generic form.
        if (dimension != 3 || code != "qmst")
            return compileGenericScopedSource(a, path, std::move(body));
        if (!a.Domain || !a.Boundary) {
            fc.diagnostics.push_back(
                errorDiagnostic("feature.missing_paired_scope", path,
                                "Voltage requires explicit domain and boundary scopes"));
            return;
        }
        terminal(a, path, std::move(body), "Voltage",
                 "Voltage requires exactly one conducting domain", false);
    }

    void domainSource(const SourceAssignment& a, const std::string& path, Value body)
    {
        if (!a.Scope) {
            fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".scope",
                                                     a.Feature + " requires a domain scope"));
            return;
        }
        auto [tags, ok] = fc.resolve(*a.Scope, "domain", path + ".scope");
        if (!ok)
            return;
        body.set("geo_type", "d");
        // All domains go into one item as a list, so a scope of three domains gives one source,
        // not three.
        body.set("geo_id", tagList(tags));
        const std::size_t index = items.size();
        items.push_back(oneKey(a.Feature, std::move(body)));
        fc.trace(a.ID, "scope", "domain", {fc.itemPath("Source", index, a.Feature, "geo_id")},
                 *a.Scope, tags);
    }

    // Takes no prepared body: each one is built here from v_type and value alone, so other
    // authored properties do not reach the item.
    void traction(const SourceAssignment& a, const std::string& path)
    {
        if (!a.Scope) {
            fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".scope",
                                                     "SurfaceTraction requires a boundary scope"));
            return;
        }
        auto [tags, ok] = fc.resolve(*a.Scope, "boundary", path + ".scope");
        if (!ok)
            return;
        const Value* vType = a.Properties.is_object() ? a.Properties.find("v_type") : nullptr;
        const Value* value = a.Properties.is_object() ? a.Properties.find("value") : nullptr;
        std::vector<std::string> paths;
        // Each boundary region gets its own item with the same value, and one trace lists all
        // their paths.
        for (std::int64_t tag : tags) {
            Value body = Value::map();
            body.set("geo_id", static_cast<long long>(tag));
            body.set("geo_type", "p");
            body.set("name", a.Name);
            body.set("phase", 0);
            // An absent or null type falls back to "vector const".
            body.set("v_type", vType && !vType->is_null() ? *vType : Value("vector const"));
            body.set("value", value ? *value : Value());
            paths.push_back(fc.itemPath("Source", items.size(), "SurfaceTraction", "geo_id"));
            items.push_back(oneKey("SurfaceTraction", std::move(body)));
        }
        fc.trace(a.ID, "scope", "boundary", std::move(paths), *a.Scope, tags);
    }

    // Accepts the integers 1 and -1. A number written with a decimal point, such as 1.0, is
    // refused even though its value is whole. The diagnostic is added here, so callers only
    // return.
    bool validDirection(const Value& body, const std::string& path)
    {
        const Value* direction = body.find("direction");
        const auto [n, ok] = contractInteger(direction);
        if (direction && ok && (n == 1 || n == -1) &&
            direction->text().find('.') == std::string::npos)
            return true;
        fc.diagnostics.push_back(errorDiagnostic("feature.invalid_current_direction",
                                                 path + ".properties.direction",
                                                 "Current direction must be 1 or -1"));
        return false;
    }

    void current2D(const SourceAssignment& a, const std::string& path, const Value& body)
    {
        const std::string level = sourceEntityLevel(a.Feature);
        if (!a.Scope) {
            fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".scope",
                                                     "2D current requires its matching scope"));
            return;
        }
        auto [tags, ok] = fc.resolve(*a.Scope, level, path + ".scope");
        if (!ok)
            return;
        std::vector<std::string> paths;
        // The body is copied for each region, because every item carries a single geo_id.
        for (std::int64_t tag : tags) {
            Value copy = body;
            copy.set("geo_type", level == "boundary" ? "p" : "d");
            copy.set("geo_id", static_cast<long long>(tag));
            // The key is Current for BoundaryCurrent as well; geo_type "p" or "d" keeps the
            // boundary and domain forms apart.
            paths.push_back(fc.itemPath("Source", items.size(), "Current", "geo_id"));
            items.push_back(oneKey("Current", std::move(copy)));
        }
        fc.trace(a.ID, "scope", level, std::move(paths), *a.Scope, tags);
    }

    // Chooses the form by dimension and problem code. 2-D comes first whatever the code, then 3-D
    // qms without a domain, then the 3-D form with domain and faces for ms, qms and qmst. The
    // rest, sc among them, takes the generic form.
    void current(const SourceAssignment& a, const std::string& path, Value body)
    {
        // Filled in before the choice of form, so each of them receives a phase. An authored phase
        // is kept.
        if (!body.find("phase"))
            body.set("phase", 0);
        if (dimension == 2)
            return current2D(a, path, body);
        // A qms current may name its terminal faces alone. Once it also names a domain it takes
        // the branch below, where the faces must border that domain.
        if (dimension == 3 && code == "qms" && !a.Domain) {
            if (!a.Boundary) {
                fc.diagnostics.push_back(
                    errorDiagnostic("feature.missing_scope", path + ".boundary",
                                    "3D QMS Current requires a terminal boundary"));
                return;
            }
            if (!validDirection(body, path))
                return;
            auto [faces, ok] = fc.resolve(*a.Boundary, "boundary", path + ".boundary");
            if (!ok)
                return;
            body.set("geo_type", "p");
            body.set("geo_id", tagList(faces));
            const std::size_t index = items.size();
            items.push_back(oneKey("Current", std::move(body)));
            fc.trace(a.ID, "boundary", "boundary",
                     {fc.itemPath("Source", index, "Current", "geo_id")}, *a.Boundary, faces);
            return;
        }
        if (dimension == 3 && (code == "ms" || code == "qms" || code == "qmst")) {
            if (!validDirection(body, path))
                return;
            if (!a.Boundary || !a.Domain) {
                fc.diagnostics.push_back(errorDiagnostic(
                    "feature.missing_scope", path,
                    "3D Current requires a terminal boundary and one adjacent domain"));
                return;
            }
            // The adjacency check is on: a current needs its domain next to each selected face.
            return terminal(a, path, std::move(body), "Current",
                            "Current requires exactly one adjacent domain", true);
        }
        compileGenericScopedSource(a, path, std::move(body));
    }

    // The one item of a feature without a rule of its own: its key, its
    // scope resolved at the feature's entity level.
    void compileGenericScopedSource(const SourceAssignment& a, const std::string& path, Value body)
    {
        std::string level = sourceEntityLevel(a.Feature);
        // These two pairs sit on faces in 3-D whatever level their feature has otherwise. The test
        // uses the problem type as written and the dimension of the mesh binding, not the code and
        // dimension members used by the other methods.
        if (fc.projection.Binding->ModelDimension == 3 &&
            ((fc.problemType == "sc" && a.Feature == "Current") ||
             (fc.problemType == "qms" && a.Feature == "Voltage")))
            level = "boundary";
        // Must come before the next test, which reads the scope's entity level.
        if (!a.Scope) {
            fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".scope",
                                                     a.Feature + " requires a scope"));
            return;
        }
        // CurrentDensity follows the author's choice: a scope given on boundaries is resolved
        // there instead of at the feature's usual level.
        if (a.Feature == "CurrentDensity" && a.Scope->EntityLevel == "boundary")
            level = "boundary";
        auto [tags, ok] = fc.resolve(*a.Scope, level, path + ".scope");
        if (!ok)
            return;
        body.set("geo_type", level == "boundary" ? "p" : "d");
        body.set("geo_id", tagList(tags));
        const std::string key = sourceItemKey(a.Feature);
        const std::size_t index = items.size();
        items.push_back(oneKey(key, std::move(body)));
        fc.trace(a.ID, "scope", level, {fc.itemPath("Source", index, key, "geo_id")}, *a.Scope,
                 tags);
    }
};

void compilePort(FeatureCompile& fc, const PortAssignment& port, const std::string& path,
                 std::vector<Value>& items)
{
    auto [panel0, ok] = fc.resolve(port.Panel0, "boundary", path + ".panel_0");
    if (!ok)
        return;
    const bool reference = port.Role == "reference";
    // Only C_Port claims its regions, and it does so before anything is written. Reference and
    // port are both exclusive kinds, but only a port may take over a region held by a Dirichlet
    // condition.
    if (port.Feature == "C_Port" &&
        !fc.claimConductorRegions(panel0, path + ".panel_0", reference ? "reference" : "port"))
        return;
    // A reference port is not written to PortList. It becomes one Dirichlet condition of value 0
    // for each region of its panel.
    if (reference) {
        Value* section = fc.block().find("Boundary Condition");
        std::vector<Value> grounded;
        // The boundary items already written are read back and extended, since the section is
        // rewritten as a whole below. Starting from an empty list would lose them.
        if (section && section->is_object())
            if (const Value* existing = section->find("items"); existing && existing->is_array())
                grounded = existing->items();
        std::vector<std::string> paths;
        for (std::int64_t tag : panel0) {
            Value body = Value::map();
            body.set("geo_type", "p");
            body.set("geo_id", static_cast<long long>(tag));
            body.set("name", port.Name);
            body.set("v_type", "scalar const");
            body.set("value", 0);
            // The index counts on from the existing items: with two conditions present, the first
            // grounded region is item 2.
            paths.push_back(
                fc.itemPath("Boundary Condition", grounded.size(), "Dirichlet", "geo_id"));
            grounded.push_back(oneKey("Dirichlet", std::move(body)));
        }
        writeSection(fc.block(), "Boundary Condition", std::move(grounded));
        fc.trace(port.ID, "panel_0", "boundary", std::move(paths), port.Panel0, panel0);
        return;
    }
    Value body = Value::map();
    body.set("domain_id_0", -1);
    body.set("domain_id_1", -1);
    body.set("geo_type", "p");
    body.set("name", port.Name);
    body.set("num_panel_0_id", static_cast<long long>(panel0.size()));
    body.set("panel_id_0", tagList(panel0));
    // Taken before the push and used by both panel traces, so they name the same item.
    const std::size_t index = items.size();
    if (port.Feature == "C_Port") {
        body.set("panel_id_1", -1);
        items.push_back(oneKey("C_Port", std::move(body)));
    } else {
        if (!port.Panel1) {
            fc.diagnostics.push_back(errorDiagnostic("feature.missing_scope", path + ".panel_1",
                                                     "L_Port requires panel_1"));
            return;
        }
        auto [panel1, ok1] = fc.resolve(*port.Panel1, "boundary", path + ".panel_1");
        // The item is pushed only once both panels have resolved, so a port with a faulty second
        // panel leaves no entry.
        if (!ok1)
            return;
        body.set("num_panel_1_id", static_cast<long long>(panel1.size()));
        body.set("panel_id_1", tagList(panel1));
        items.push_back(oneKey("L_Port", std::move(body)));
        fc.trace(port.ID, "panel_1", "boundary",
                 {fc.itemPath("PortList", index, "L_Port", "panel_id_1")}, *port.Panel1, panel1);
    }
    fc.trace(port.ID, "panel_0", "boundary",
             {fc.itemPath("PortList", index, port.Feature, "panel_id_0")}, port.Panel0, panel0);
}

} // namespace

void compileSourceAssignments(FeatureCompile& fc)
{
    const auto& sources = fc.projection.SourceAssignments;
    // With no sources the section is left to writeEmptySections, which runs after all the steps.
    // The port and circuit steps do the same.
    if (sources.empty())
        return;
    std::vector<Value> items;
    SourceStep step{fc, items, paramsModelDimension(&fc.params).first,
                    canonicalPhysicsProblemType(fc.problemType)};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SourceAssignment& a = sources[i];
        const std::string path = sourceBase("source_assignments", i);
        // Properties are copied first and the name is set over them. The steps then add geometry
        // keys to this body, except traction, which builds its own.
        Value body = propertyCopy(a.Properties);
        body.set("name", a.Name);
        const std::string& f = a.Feature;
        if (f == "Coil2d")
            step.coil(a, path, std::move(body));
        else if (f == "Voltage")
            step.voltage(a, path, std::move(body));
        else if (f == "Heat_Source" || f == "PermanentMagnet")
            step.domainSource(a, path, std::move(body));
        else if (f == "SurfaceTraction")
            step.traction(a, path);
        else if (f == "Current" || f == "BoundaryCurrent")
            step.current(a, path, std::move(body));
        else
            step.compileGenericScopedSource(a, path, std::move(body));
    }
    writeSection(fc.block(), "Source", std::move(items));
}

void compilePortAssignments(FeatureCompile& fc)
{
    const auto& ports = fc.projection.PortAssignments;
    if (ports.empty())
        return;
    std::vector<Value> items;
    for (std::size_t i = 0; i < ports.size(); ++i)
        compilePort(fc, ports[i], sourceBase("port_assignments", i), items);
    // Reference ports add nothing to items, so a list made up only of them produces an empty
    // PortList here.
    writeSection(fc.block(), "PortList", std::move(items));
}

// Writes one RL item per circuit. Both poles are optional: a missing one leaves its key out, while
// one that fails to resolve drops the circuit.
void compileCircuitAssignments(FeatureCompile& fc)
{
    const auto& circuits = fc.projection.CircuitAssignments;
    if (circuits.empty())
        return;
    std::vector<Value> items;
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        const CircuitAssignment& c = circuits[i];
        const std::string path = sourceBase("circuit_assignments", i);
        Value body = propertyCopy(c.Properties);
        body.set("circuit_type", "RL");
        body.set("pole_name", c.Name);
        bool ok = true;
        // Each tuple pairs a pole with its item key and its name in the document. The pole is a
        // pointer to an optional, hence one star to test for presence and two to reach the scope.
        for (const auto& [pole, key, slot] : {std::tuple{&c.Positive, "geo_id_pos", "positive"},
                                              std::tuple{&c.Negative, "geo_id_neg", "negative"}}) {
            if (!ok || !*pole)
                continue;
            auto [tags, resolved] = fc.resolve(**pole, "domain", path + "." + slot);
            ok = resolved;
            if (!ok)
                break;
            body.set(key, tagList(tags));
            // The item is pushed after both poles, so the current size is already its index. For
            // the first circuit of a qms problem the positive path is
            // qms.Circuits.items[0].RL.geo_id_pos.
            fc.trace(c.ID, slot, "domain", {fc.itemPath("Circuits", items.size(), "RL", key)},
                     **pole, tags);
        }
        if (ok)
            items.push_back(oneKey("RL", std::move(body)));
    }
    writeSection(fc.block(), "Circuits", std::move(items));
}

} // namespace kor::solverinput::detail
