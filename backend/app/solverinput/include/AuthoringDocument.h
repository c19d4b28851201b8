// The authoring document, schema version 2 ("params.json"), and the
// authored result control ("result_control.json"): the engineer's
// description of one simulation and the results requested, as typed
// records. Decoding ignores unknown keys, reads null as unset and refuses a
// value of the wrong JSON type; optional values are std::optional, keys
// that "may be omitted" read as their zero value, required collections are
// optional lists so that an absent list and an empty one stay apart.
// Property objects stay untyped JSON.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "ScopeResolution.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::solverinput {

struct AuthoringModelV2 {
    std::int64_t Dimension = 0;
    std::string ProblemType;
    std::string Unit;
    std::optional<std::int64_t> NrSym;
    std::optional<double> Thickness;
};

struct AuthoringUnitPreferencesV2 {
    std::string Temperature, Time, Frequency, Angle;
};

struct AuthoringFormulationV2 {
    std::string Kind;
    std::optional<bool> Axisymmetric;
    std::optional<std::array<double, 4>> SymmetryAxisCoordinates;
    std::optional<bool> InplaneE;
    std::optional<bool> PlaneStrain;
    std::optional<bool> EpGauge;
};

struct AuthoringLinearSolverV2 {
    std::string Kind;
    std::string Algorithm;
    std::optional<std::int64_t> MaxIterations;
    std::optional<double> Tolerance;
    std::optional<std::int64_t> GmresRestart;
};

struct AuthoringFrequencyV2 {
    std::string Kind;
    std::optional<double> Value;
    std::string ParameterID;
};

struct AuthoringTimeV2 {
    double Dt = 0;
    std::int64_t Steps = 0;
    std::optional<double> InitialValue;
    bool SetFromMotion = false;
    std::optional<std::int64_t> PodBasedAcceleration;
};

struct AuthoringSolverV2 {
    bool BioelectromagneticEnabled = false;
    AuthoringFormulationV2 Formulation;
    AuthoringLinearSolverV2 Linear;
    std::optional<AuthoringFrequencyV2> Frequency;
    std::optional<AuthoringTimeV2> Time;
    std::optional<std::int64_t> ModalCount;
};

struct AuthoringParameterSamplingV2 {
    std::string Kind;
    std::array<double, 2> Range{};
    std::int64_t Samples = 0;
};

struct AuthoringParameterV2 {
    std::string ID, Name, Kind, Unit;
    AuthoringParameterSamplingV2 Sampling;
};

struct GlobalParameter {
    std::string ID, Name, Expression, Unit, Description;
};

struct AuthoringMaterialV2 {
    std::string ID, Name;
    json::Value Properties; // an object, or null when absent
};

struct AuthoringCoordinateSystem {
    std::string ID, Name;
    std::array<double, 3> Origin{};
    std::array<double, 3> Rotation{};
};

struct AuthoringMagneticForceV2 {
    std::string Kind;
    AuthoringSolverV2 Solver;
    std::optional<bool> Enabled;
};

struct ScanSampling {
    std::string Kind;
    double Start = 0, End = 0, Step = 0;
    std::vector<double> Increments;
};

struct ScanTarget {
    std::string Kind, ID, Property;
    std::optional<std::int64_t> Component;
};

struct ScanAxis {
    ScanTarget Target;
    std::vector<double> Values;
    bool HasValues = false; // "values" was given, even as an empty list
    std::optional<ScanSampling> Sampling;
};

struct AuthoringScan {
    std::string Mode;
    std::vector<ScanAxis> Axes;
    std::vector<std::vector<double>> Rows;
};

struct GeometryScanTarget {
    std::string ID, Property;
    std::optional<std::int64_t> Component;
};

struct GeometryScanAxis {
    GeometryScanTarget Target;
    std::vector<double> Values;
    std::optional<ScanSampling> Sampling;
};

struct GeometryScan {
    std::string GeometryID, Generation;
    std::uint64_t DocumentVersion = 0;
    std::string Mode;
    std::vector<GeometryScanAxis> Axes;
    std::vector<std::vector<double>> Rows;
};

struct AuthoringScopeV2 {
    std::string Kind;
    std::string EntityLevel;
    std::string MeshGenerationID;
    std::vector<MeshRegionMember> Members;
};

struct DomainFlags {
    bool IsCoreloss = false, IsEddycurrent = false, IsForce = false, IsStranded = false;
};

struct AuthoringMaterialAssignmentV2 {
    std::string CoordinateSystemID, ID, Name, MaterialID;
    AuthoringScopeV2 Scope;
    std::optional<DomainFlags> Flags; // "domain_flags"
};

struct AuthoringBoundaryAssignmentV2 {
    std::string Physics, ID, Name, Feature;
    std::optional<AuthoringScopeV2> Scope, Master, Slave;
    json::Value Properties;
};

struct AuthoringSourceAssignmentV2 {
    std::string Physics, CoordinateSystemID, ID, Name, Feature;
    std::optional<AuthoringScopeV2> Scope, Positive, Negative, Domain, Boundary;
    json::Value Properties;
};

struct AuthoringPortAssignmentV2 {
    std::string Role, ID, Name, Feature;
    AuthoringScopeV2 Panel0;
    std::optional<AuthoringScopeV2> Panel1;
};

struct AuthoringCircuitAssignmentV2 {
    std::string ID, Name, Feature;
    std::optional<AuthoringScopeV2> Positive, Negative;
    json::Value Properties;
};

struct AuthoringMotionPropertiesV2 {
    std::string Mode, SpeedParameterID, Axis;
    double Increment = 0;
    std::int64_t Steps = 0;
    std::array<double, 3> ReferencePoint{};
    std::optional<double> InitialPosition;
};

struct AuthoringMotionAssignmentV2 {
    std::string CoordinateSystemID, ID, Name;
    AuthoringScopeV2 Scope;
    AuthoringMotionPropertiesV2 Properties;
};

struct AuthoringScopedAssignmentV2 {
    std::string ID, Name, Feature;
    AuthoringScopeV2 Scope;
    json::Value Properties;
};

struct AuthoringAssignmentsV2 {
    std::optional<std::vector<AuthoringMaterialAssignmentV2>> Materials;
    std::optional<std::vector<AuthoringBoundaryAssignmentV2>> Boundaries;
    std::optional<std::vector<AuthoringSourceAssignmentV2>> Sources;
    std::optional<std::vector<AuthoringPortAssignmentV2>> Ports;
    std::optional<std::vector<AuthoringCircuitAssignmentV2>> Circuits;
    std::optional<std::vector<AuthoringMotionAssignmentV2>> Motions;
    std::optional<std::vector<AuthoringScopedAssignmentV2>> InitialValues;
};

struct ParamsAuthoringDocumentV2 {
    std::int64_t SchemaVersion = 0;
    std::string Mode;
    AuthoringModelV2 Model;
    std::optional<AuthoringUnitPreferencesV2> UnitPreferences;
    AuthoringSolverV2 Solver;
    std::optional<std::vector<AuthoringParameterV2>> Parameters;
    std::vector<GlobalParameter> GlobalParameters;
    std::optional<std::vector<AuthoringMaterialV2>> Materials;
    AuthoringAssignmentsV2 Assignments;
    std::vector<AuthoringCoordinateSystem> CoordinateSystems;
    std::optional<AuthoringMagneticForceV2> Coupling;
    std::optional<AuthoringScan> Scan;
    std::optional<GeometryScan> GeometryScan_; // "geometry_scan"
};

struct CoreLossCoefficients {
    std::optional<double> Kh, Kc, Ke;
    double KcStein = 0;
};

struct AuthoringResultTargetV2 {
    std::string Kind;
    std::optional<AuthoringScopeV2> Scope;
};

struct AuthoringResultSamplingV2 {
    std::string Kind;
    std::string ParameterID;
    std::optional<std::int64_t> Sample, Start, End, Stride;
};

struct AuthoringResultRequestV2 {
    std::string Physics, ID, Name, Kind, Quantity;
    AuthoringResultTargetV2 Target;
    AuthoringResultSamplingV2 Sampling;
    std::optional<json::Value> Phase;
    std::optional<std::int64_t> CoreLossMethod;
    std::optional<CoreLossCoefficients> CoreLossCoefficients_; // "core_loss_coefficients"
    std::optional<std::int64_t> ModalOrder;
};

struct ResultControlAuthoringDocumentV2 {
    std::int64_t SchemaVersion = 0;
    std::vector<AuthoringResultRequestV2> Requests;
};

Result<ParamsAuthoringDocumentV2> decodeParamsDocument(const json::Value& v);
// The member path below the document at which a decode error stopped
// ("model.dimension", "materials[1].properties"); empty for the document
// itself.
std::string decodeErrorPath(const Error& err);
// The "scan" member alone (null gives an empty scan); unknown keys are ignored.
Result<AuthoringScan> decodeAuthoringScan(const json::Value& v);
// {"kind", "id" (left out when empty), "property", "component" (when set)}.
json::Value encodeAuthoringScanTarget(const ScanTarget& t);
Result<ResultControlAuthoringDocumentV2> decodeResultControlDocument(const json::Value& v);
// Re-encoding writes the same keys, leaving out values that are not set.
json::Value encodeParamsDocument(const ParamsAuthoringDocumentV2& doc);
json::Value encodeResultControlDocument(const ResultControlAuthoringDocumentV2& doc);

} // namespace kor::solverinput
