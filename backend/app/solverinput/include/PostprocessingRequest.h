// The solver post-processing request ("postprocessing.json"): one entry per
// result request of the compiled result-control catalog, keyed
// "postprocessing_%d" from 1, compact JSON with keys in byte order; the
// projection records that tie each entry to its request, and the trace of
// the requests that name domains. Also the number readers and the parameter
// identities of the params document that the result-control checks share.
#pragma once

#include "CompileInput.h"
#include "Diagnostic.h"
#include "Error.h"
#include "ScopeResolution.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::solverinput {

// A sequence lists at most this many frames in its projection; a longer one
// is reported ("result_control.too_many_frames") and projected without axis.
inline constexpr std::int64_t kMaxProjectedFrames = 100000;

struct parametricIdentity {
    std::string name, kind, unit, physicsReference, samplingType;
    std::int64_t numSamples = 0;
    std::array<double, 2> rangeValues{};
};
using ParametricIdentities = std::map<std::int64_t, parametricIdentity>;

struct PostprocessingProjectionAxis {
    std::int64_t ID = 0;
    std::string Name, Kind, Unit, PhysicsReference, SamplingType;
    std::int64_t NumSamples = 0;
    std::array<double, 2> Range{};
    std::string Mode; // "sequence" or "single_sample"
    std::vector<std::int64_t> SampleIDs;
    std::vector<double> SampleValues;

    json::Value toJSON() const;
};

struct PostprocessingProjection {
    std::string AssignmentID, AssignmentName, CompiledKey, OutputKind, Type, Quantity, Physics;
    std::optional<PostprocessingProjectionAxis> Parameter;

    json::Value toJSON() const;
};

struct SolverPostprocessing {
    std::optional<std::string> Request; // absent without a catalog
    std::vector<CompilationTrace> Traces;
    std::vector<PostprocessingProjection> Projections;
    std::vector<Diagnostic> Diagnostics;
    Error Err;
};

SolverPostprocessing compileSolverPostprocessing(const std::string& physics,
                                                 const AuthoringProjection& projection);
std::pair<ParametricIdentities, std::vector<Diagnostic>>
collectParametricIdentities(const json::Value& params);
PostprocessingProjectionAxis projectionAxis(const ResultControlParameterSampling& sampling,
                                            bool sequence, const parametricIdentity& identity);
// The number of frames of a sequence from start to end by stride (0 when
// start exceeds end), counted without stepping through the range.
std::int64_t sequenceFrameCount(std::int64_t start, std::int64_t end, std::int64_t stride);

std::pair<std::int64_t, bool> postprocessingInteger(const json::Value* v);
std::pair<double, bool> postprocessingFloat(const json::Value* v);
std::pair<std::array<double, 2>, bool> postprocessingRange(const json::Value* v);
// The solver's name of a quantity ("Loss" of a field is "Ohmic_Loss", ...).
std::string solverQuantity(const std::string& type, const std::string& quantity);

} // namespace kor::solverinput
