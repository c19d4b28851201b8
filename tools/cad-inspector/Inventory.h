// The topology inventory of a CAD file: its points, curves, faces and
// volumes with gmsh's tags, each with its box, centroid and measure and its
// adjacency to the next lower dimension, plus the model's box and diagonal.
// The tags are those of gmsh's report of the file when one lies beside it
// (the topology run's entity report, "<file>.tags.json"); otherwise the
// numbering gmsh gives a loaded BREP, per dimension from 1.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrelix::inspector {

struct InventoryEntity {
    std::int64_t tag = 0;
    std::array<double, 6> bounds{}; // min x, y, z then max x, y, z
    std::array<double, 3> centroid{};
    double measure = 0;                 // 0, length, area or volume
    std::vector<std::int64_t> children; // tags one dimension lower
};

struct Inventory {
    std::array<std::vector<InventoryEntity>, 4> entities; // by dimension, ascending tags
    std::array<double, 6> bounds{};
    double diagonal = 0;
    int modelDimension = 0; // 3 with volumes, else 2

    // The entity of a tag; nullptr when there is none.
    const InventoryEntity* find(int dim, std::int64_t tag) const;
    kor::json::Value toJSON() const;
    static kor::Result<Inventory> fromJSON(const kor::json::Value& v);
};

// The suffix of the gmsh entity report beside a CAD file.
inline constexpr const char* kTagsSuffix = ".tags.json";

// Reads a STEP, IGES or BREP file (by its extension; BREP otherwise) and
// takes its inventory.
kor::Result<Inventory> inventoryOf(const std::string& path);

} // namespace ombrelix::inspector
