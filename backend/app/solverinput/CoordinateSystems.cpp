/*
 * Checks the coordinate systems of an authoring document and uses their rotation angles to turn
 * material tensors and source vectors from local into global axes. Materials, sources and motions
 * each find their system by id and build its matrix with coordinateRotation. The material step
 * also validates the systems themselves, while the source and motion steps only look them up.
 * Rotated materials are added as copies and source vectors are overwritten, but the coordinate
 * system ids stay set, so running a resolver twice on one document rotates its values twice.
 * Motions are only checked.
 */
#include "CoordinateSystems.h"

#include "JsonHelpers.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>
#include <string>

namespace kor::solverinput {

namespace {

using json::Value;

// Absorbs the rounding of sin and cos, which give about 1e-16 instead of 0 at multiples of 90
// degrees. The same bound is applied to the Z of a motion origin.
constexpr double kPlaneTolerance = 1e-12;

// The format must hold exactly one %zu. The longest path used here takes 71 characters with a
// 20-digit index, so it fits the buffer; a much longer format would be cut off by snprintf.
std::string indexed(const char* format, std::size_t i)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
}

// The systems by id; a later system of an id replaces an earlier one.
std::map<std::string, const AuthoringCoordinateSystem*>
systemsById(const ParamsAuthoringDocumentV2& d)
{
    // The map points into d.CoordinateSystems, so that list must not change while the map is in
    // use. The resolvers below alter only materials, assignments and sources.
    std::map<std::string, const AuthoringCoordinateSystem*> out;
    for (const AuthoringCoordinateSystem& cs : d.CoordinateSystems)
        out[cs.ID] = &cs;
    return out;
}

std::vector<Diagnostic> validateSystems(const ParamsAuthoringDocumentV2& d)
{
    std::vector<Diagnostic> out;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < d.CoordinateSystems.size(); ++i) {
        const AuthoringCoordinateSystem& cs = d.CoordinateSystems[i];
        const std::string path = indexed("params.coordinate_systems[%zu]", i);
        // Blankness is tested on the trimmed id, but uniqueness on the id as written, which is
        // also the form the lookups use. "a" and " a" are thus two different systems.
        if (trimUnicodeSpace(cs.ID).empty() || trimUnicodeSpace(cs.Name).empty() ||
            !seen.insert(cs.ID).second)
            out.push_back(
                errorDiagnostic("coordinates.invalid_identity", path,
                                "coordinate system id must be unique and name must be nonempty"));
        // Each non-finite component adds a diagnostic under the same path, so a rotation with two
        // NaN angles gives two.
        for (const auto* part : {&cs.Origin, &cs.Rotation})
            for (double x : *part)
                if (!std::isfinite(x))
                    out.push_back(errorDiagnostic("coordinates.invalid_value", path,
                                                  "coordinate components must be finite"));
    }
    return out;
}

// Appends underscores until no material has the id, which must end because the list is finite. If
// "__coordinate_material_2" is taken, assignment 2 gets "__coordinate_material_2_".
std::string freeMaterialId(const std::vector<AuthoringMaterialV2>& materials,
                           std::size_t assignment)
{
    std::string id = indexed("__coordinate_material_%zu", assignment);
    for (;;) {
        bool taken = false;
        for (const AuthoringMaterialV2& m : materials)
            taken = taken || m.ID == id;
        if (!taken)
            return id;
        id += "_";
    }
}

const Value* property(const Value& properties, const char* key)
{
    return properties.is_object() ? properties.find(key) : nullptr;
}

bool isText(const Value* v, const char* text)
{
    return v && v->is_string() && v->text() == text;
}

} // namespace

// Builds Rz * Ry * Rx from angles in degrees, so the turn about X acts first, then Y, then Z,
// about fixed axes. The columns are the local axes in global components: (0, 0, 90) takes local
// (1, 0, 0) to (0, 1, 0).
Rotation3 coordinateRotation(const std::array<double, 3>& rotationDeg)
{
    const double k = std::numbers::pi / 180.0;
    const double sa = std::sin(rotationDeg[0] * k), ca = std::cos(rotationDeg[0] * k);
    const double sb = std::sin(rotationDeg[1] * k), cb = std::cos(rotationDeg[1] * k);
    const double sc = std::sin(rotationDeg[2] * k), cc = std::cos(rotationDeg[2] * k);
    return {{{cc * cb, cc * sb * sa - ca * sc, cc * sb * ca + sc * sa},
             {sc * cb, cc * ca + sa * sc * sb, sc * sb * ca - cc * sa},
             {-sb, sa * cb, cb * ca}}};
}

// Computes R * T * transpose(R). The flag is false, with a null value, for any shape other than a
// number or an array of 3 or 9 numbers.
std::pair<Value, bool> rotateMaterialTensor(const Value& value, const Rotation3& R)
{
    // A scalar is the same in all directions, so rotation leaves it unchanged and it stays a
    // scalar.
    if (contractNumber(&value))
        return {value, true};
    if (!value.is_array() || (value.items().size() != 3 && value.items().size() != 9))
        return {Value(), false};
    const std::vector<Value>& items = value.items();
    double T[3][3] = {};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!contractNumber(&items[i]))
            return {Value(), false};
        const double x = contractFloat64(&items[i]).first;
        // Three items are the diagonal and nine are the full tensor row by row, so item 5 of nine
        // goes to T[1][2].
        if (items.size() == 3)
            T[i][i] = x;
        else
            T[i / 3][i % 3] = x;
    }
    // The result always has nine items, even for a diagonal input, because a general rotation
    // fills the other places. The diagonal 1, 2, 3 turned 90 degrees about Z becomes a tensor with
    // diagonal 2, 1, 3, up to rounding.
    Value out = Value::array();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    s += R[i][k] * T[k][l] * R[j][l];
            out.push_back(s);
        }
    return {std::move(out), true};
}

// Gives each assignment with a coordinate system its own rotated copy of the material and points
// the assignment to it. The authored material stays as it is, because other assignments may use it
// without a system or with another one.
std::vector<Diagnostic> resolveMaterialCoordinates(ParamsAuthoringDocumentV2& document)
{
    std::vector<Diagnostic> out = validateSystems(document);
    if (!document.Assignments.Materials)
        return out;
    const auto systems = systemsById(document);
    if (!document.Materials)
        document.Materials.emplace();
    std::vector<AuthoringMaterialV2>& materials = *document.Materials;
    // The authored materials by id (a later one replaces an earlier one),
    // taken before any copy is appended.
    std::map<std::string, std::size_t> authored;
    for (std::size_t k = 0; k < materials.size(); ++k)
        authored[materials[k].ID] = k;
    std::vector<AuthoringMaterialAssignmentV2>& assignments = *document.Assignments.Materials;
    for (std::size_t j = 0; j < assignments.size(); ++j) {
        AuthoringMaterialAssignmentV2& a = assignments[j];
        if (a.CoordinateSystemID.empty())
            continue;
        const std::string path =
            indexed("params.assignments.materials[%zu].coordinate_system_id", j);
        const auto system = systems.find(a.CoordinateSystemID);
        if (system == systems.end()) {
            out.push_back(
                errorDiagnostic("coordinates.not_found", path,
                                "material assignment references an unknown coordinate system"));
            continue;
        }
        const auto found = authored.find(a.MaterialID);
        if (found == authored.end())
            continue;
        // This reference points into the vector that grows at the end of the loop body, so it must
        // not be used after the push_back, which may move the elements.
        const AuthoringMaterialV2& material = materials[found->second];
        Value properties = Value::map();
        if (!material.Properties.is_null()) {
            auto copy = cloneJSONMap(material.Properties);
            if (copy.err)
                continue;
            properties = std::move(copy.value);
        }
        const Rotation3 R = coordinateRotation(system->second->Rotation);
        for (const char* key : {"eps_r", "mu_r", "sigma"}) {
            Value* v = properties.is_object() ? properties.find(key) : nullptr;
            if (!v)
                continue;
            auto [rotated, ok] = rotateMaterialTensor(*v, R);
            // A value that cannot be rotated is reported and stays unrotated in the copy; the
            // other keys are still processed and the copy is still added.
            if (ok)
                *v = std::move(rotated);
            else
                out.push_back(errorDiagnostic("coordinates.material_value_unsupported", path,
                                              "local material coordinates require numeric scalar, "
                                              "diagonal or tensor eps_r, mu_r and sigma"));
        }
        AuthoringMaterialV2 copy{freeMaterialId(materials, j), material.Name,
                                 std::move(properties)};
        // The id has to be read before the move below empties copy.
        a.MaterialID = copy.ID;
        materials.push_back(std::move(copy));
    }
    return out;
}

// Rotates constant source vectors in place. A source that fails a check is reported and left
// unchanged, and the loop goes on with the next one.
std::vector<Diagnostic> resolveSourceCoordinates(ParamsAuthoringDocumentV2& document)
{
    std::vector<Diagnostic> out;
    if (!document.Assignments.Sources)
        return out;
    const auto systems = systemsById(document);
    const bool plane = document.Model.Dimension == 2;
    std::vector<AuthoringSourceAssignmentV2>& sources = *document.Assignments.Sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        AuthoringSourceAssignmentV2& s = sources[i];
        if (s.CoordinateSystemID.empty())
            continue;
        const std::string path = indexed("params.assignments.sources[%zu].coordinate_system_id", i);
        const auto system = systems.find(s.CoordinateSystemID);
        if (system == systems.end()) {
            out.push_back(errorDiagnostic("coordinates.not_found", path,
                                          "source references an unknown coordinate system"));
            continue;
        }
        const bool mechanical = s.Feature == "Force" || s.Feature == "SurfaceTraction";
        // In 2D only the mechanical features have two components; FluxDensity and PermanentMagnet
        // need three there as well.
        const std::size_t n = plane && mechanical ? 2 : 3;
        const Value* value = property(s.Properties, "value");
        // SurfaceTraction is accepted without looking at its v_type. A PermanentMagnet with
        // cylindrical components is refused, because the matrix applies only to Cartesian ones.
        const bool eligible =
            (mechanical || s.Feature == "FluxDensity" || s.Feature == "PermanentMagnet") && value &&
            value->is_array() && value->items().size() == n &&
            (s.Feature == "SurfaceTraction" ||
             isText(property(s.Properties, "v_type"), "vector const")) &&
            !(s.Feature == "PermanentMagnet" &&
              isText(property(s.Properties, "coordinate_type"), "Cylindrical"));
        if (!eligible) {
            out.push_back(
                errorDiagnostic("coordinates.source_value_unsupported", path,
                                "local source coordinates require a constant Cartesian vector"));
            continue;
        }
        // The third component stays 0 for a two-component vector, so the Z column adds nothing to
        // the products below.
        double v[3] = {0, 0, 0};
        bool numeric = true;
        for (std::size_t k = 0; k < n; ++k) {
            numeric = numeric && contractNumber(&value->items()[k]);
            if (numeric)
                v[k] = contractFloat64(&value->items()[k]).first;
        }
        if (!numeric) {
            out.push_back(errorDiagnostic("coordinates.source_value_unsupported", path,
                                          "local source components must be numeric"));
            continue;
        }
        const Rotation3 R = coordinateRotation(system->second->Rotation);
        // These entries carry X and Y into Z, which a two-component result could not hold. A
        // rotation of (30, 0, 0) has R[2][1] = 0.5 and is refused, while (0, 0, 30) passes, and so
        // does (180, 0, 0), which only flips Y.
        if (n == 2 &&
            (std::abs(R[2][0]) > kPlaneTolerance || std::abs(R[2][1]) > kPlaneTolerance)) {
            out.push_back(errorDiagnostic("coordinates.source_plane", path,
                                          "2D source coordinates must preserve the XY plane"));
            continue;
        }
        Value rotated = Value::array();
        // Only the rotation is applied, not the origin, since a constant vector has a direction
        // but no position.
        for (std::size_t r = 0; r < n; ++r)
            rotated.push_back(R[r][0] * v[0] + R[r][1] * v[1] + R[r][2] * v[2]);
        s.Properties.set("value", std::move(rotated));
    }
    return out;
}

std::vector<Diagnostic> validateMotionCoordinates(const ParamsAuthoringDocumentV2& document)
{
    std::vector<Diagnostic> out;
    if (!document.Assignments.Motions)
        return out;
    const auto systems = systemsById(document);
    const std::vector<AuthoringMotionAssignmentV2>& motions = *document.Assignments.Motions;
    for (std::size_t i = 0; i < motions.size(); ++i) {
        const AuthoringMotionAssignmentV2& m = motions[i];
        if (m.CoordinateSystemID.empty())
            continue;
        const std::string path = indexed("params.assignments.motions[%zu].coordinate_system_id", i);
        const auto system = systems.find(m.CoordinateSystemID);
        if (system == systems.end()) {
            out.push_back(errorDiagnostic("coordinates.not_found", path,
                                          "motion references an unknown coordinate system"));
            continue;
        }
        // Outside 2D any orientation and origin is accepted once the system is found.
        if (document.Model.Dimension != 2)
            continue;
        const Rotation3 R = coordinateRotation(system->second->Rotation);
        // Stricter than the source check: R[2][2] must be 1, so (180, 0, 0), which keeps the plane
        // but turns Z to -1, is refused here. The origin must also lie in the plane Z = 0.
        if (std::abs(R[2][2] - 1) > kPlaneTolerance ||
            std::abs(system->second->Origin[2]) > kPlaneTolerance)
            out.push_back(errorDiagnostic(
                "coordinates.motion_plane", path,
                "2D motion coordinates must preserve the XY plane and positive Z axis"));
    }
    return out;
}

} // namespace kor::solverinput
