// The published assembly expanded into flat entity lists per dimension
// (points, curves, faces, solids), each entity placed in world space with
// its box, centroid, measure, lower-dimension adjacency and owning body
// instances. Every occurrence of a definition gets its own entities.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::cadassembly {

// Minimum x, y, z then maximum x, y, z; empty is +inf x3, -inf x3.
using Box = std::array<double, 6>;
// A 3 x 4 row-major affine matrix; the fourth column is the translation.
using Transform = std::array<double, 12>;

Box emptyBox();
inline constexpr Transform kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The box of the eight transformed corners of a local box.
Box cadBounds(const Box& local, const Transform& t);
// The point's image: ((x T[j][0] + y T[j][1]) + z T[j][2]) + T[j][3], no fused multiply-add.
std::array<double, 3> transformPoint(const std::array<double, 3>& p, const Transform& t);
// The world transform of a child: its local matrix first, then the parent's.
Transform compose(const Transform& parent, const Transform& local);

struct EntityRef {
    std::vector<std::string> OccurrencePath;
    std::string DefinitionID;
    int EntityDim = 0;
    std::uint64_t EntityID = 0;
};

struct Entity {
    std::int64_t ID = 0; // 1-based position in its dimension's list
    EntityRef Ref;
    Box Bounds{};
    std::array<double, 3> Centroid{};
    double Measure = 0;
    std::vector<std::int64_t> Children;
    std::vector<std::string> Owners; // body instance ids
};

struct Geometry {
    std::array<std::vector<Entity>, 4> Entities;
    Box Bounds = emptyBox();
    std::string Assembly; // the manifest's one JSON value, as given
};

// Expands an assembly manifest; fails with the first missing definition,
// adjacency or property, or "CAD geometry has no surfaces".
Result<Geometry> ExpandGeometry(std::string_view manifest);

} // namespace kor::cadassembly
