// The compile input: the authoring document projected into solver-side
// assignment records with compiled scopes, the params document under
// construction, the mesh binding and the compiled result-control catalog.
// The checks and preparations of a compile read these records; the
// projection that builds them belongs to the compiler's entry.
#pragma once

#include "AuthoringDocument.h"
#include "JsonValue.h"
#include "MeshBinding.h"
#include "ScopeResolution.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::solverinput {

using CompiledScope = Scope;

struct GlobalParameterSnapshot {
    GlobalParameter Parameter;
    double Value = 0;
    double CanonicalValue = 0;
};

struct MaterialAssignment {
    std::string ID, Kind, Name;
    CompiledScope Scope;
    std::int64_t MaterialID = 0;
    DomainFlags Flags;
};

struct BoundaryAssignment {
    std::string ID, Kind, Name, Feature;
    std::optional<CompiledScope> Scope, Master, Slave;
    json::Value Properties; // an object, or null when not authored
};

struct SourceAssignment {
    std::string ID, Kind, Name, Feature;
    std::optional<CompiledScope> Scope, Positive, Negative, Domain, Boundary;
    json::Value Properties;
};

struct PortAssignment {
    std::string Role, ID, Kind, Name, Feature;
    CompiledScope Panel0;
    std::optional<CompiledScope> Panel1;
};

struct CircuitAssignment {
    std::string ID, Kind, Name, Feature;
    std::optional<CompiledScope> Positive, Negative;
    json::Value Properties;
};

struct MotionAssignment {
    std::string ID, Kind, Name;
    CompiledScope Scope;
    json::Value Properties;
};

struct InitialValueAssignment {
    std::string ID, Kind, Name;
    CompiledScope Scope;
    json::Value Properties;
};

struct ResultCoreLossCoefficients {
    std::optional<double> Kh, Kc, Ke, KcStein;
};

struct ResultControlParameterSampling {
    std::int64_t ID = 0;
    std::string Name;
    std::vector<std::int64_t> SampleID; // sequence: [start, end]
    std::optional<std::int64_t> SingleSampleID;
    std::int64_t EveryKSlice = 0;
};

struct ResultRequest {
    std::string ID, Name, Type, Quantity;
    std::optional<json::Value> Phase;
    std::optional<std::int64_t> CoreLossMethod;
    std::optional<ResultCoreLossCoefficients> CoreLossCoefficients;
    std::optional<std::int64_t> ModalOrder;
    bool AllDomains = false;
    std::optional<CompiledScope> Scope;
    bool Sequence = false;
    std::vector<ResultControlParameterSampling> Parameters;
};

struct ResultControlCatalog {
    std::int64_t SchemaVersion = 0;
    std::vector<ResultRequest> Items;
    std::int64_t Num = 0;
};

struct AuthoringProjection {
    std::vector<GlobalParameterSnapshot> GlobalParameters;
    std::string Mode;
    std::optional<json::Value> Params; // the params document under construction
    std::optional<MeshBinding> Binding;
    std::vector<MaterialAssignment> Materials;
    std::vector<BoundaryAssignment> BoundaryAssignments;
    std::vector<SourceAssignment> SourceAssignments;
    std::vector<PortAssignment> PortAssignments;
    std::vector<CircuitAssignment> CircuitAssignments;
    std::vector<MotionAssignment> MotionAssignments;
    std::vector<InitialValueAssignment> InitialAssignments;
    std::optional<ResultControlCatalog> ResultControl;
};

} // namespace kor::solverinput
