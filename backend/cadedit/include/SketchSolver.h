// The 2-D sketch solver: a damped Gauss-Newton (Levenberg) least-squares
// iteration on scaled coordinates that moves the points of a closed profile
// until every constraint holds, and reports the degrees of freedom left.
// Its messages are the Chinese texts shown to the user as they are.
#pragma once

#include "CadEditDocument.h"
#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::cadedit {

struct Point {
    double X = 0;
    double Y = 0;
};

struct SketchSegment {
    std::string Kind; // "arc": a three-point arc
    Point Start;
    Point End;
    std::optional<Point> Through;
};

struct Constraint {
    std::int64_t Arc = 0;
    std::string Kind;
    std::vector<std::int64_t> Points;
    double Value = 0;
    Point Position;
};

struct Sketch {
    std::vector<SketchSegment> Segments;
    std::vector<Point> Points;
    std::vector<Constraint> Constraints;

    // Reads the sketch shape; unknown members are ignored, a member of
    // another type fails with a message naming it.
    static Result<Sketch> fromJSON(const json::Value& v);
};

// Points beyond this make a sketch too large to solve on a request task.
inline constexpr std::size_t kMaxSketchPoints = 1000;

struct SketchSolution {
    std::vector<Point> Points;
    std::int64_t DegreesOfFreedom = 0;

    json::Value toJSON() const;
};

Result<SketchSolution> SolveSketch(const std::vector<SketchSegment>& segments,
                                   const std::vector<Point>& points,
                                   const std::vector<Constraint>& constraints);

// Solves the profile of every operation whose profile has "constraints" and
// writes every operation back as compact JSON with sorted keys.
Result<Draft> ResolveSketches(const Draft& operations);

json::Value pointToJSON(const Point& p);

} // namespace kor::cadedit
