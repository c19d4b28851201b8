// gmsh's tags for the shapes of a prepared geometry. gmsh's fusion of
// several bodies leaves tags that no fresh numbering of the saved BREP
// reproduces (gaps, another order), so the topology run's entity report
// travels beside the file: for each dimension the tags with their boxes,
// and the face-volume, face-curve and curve-point relations. Each shape is
// given the one reported entity of its dimension whose box agrees with its
// own and whose parents are the tags already given to the shape's parents.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ombrelix::inspector {

using Box = std::array<double, 6>;

struct GmshEntityReport {
    std::array<std::map<std::int64_t, Box>, 4> boxes; // by dimension: tag -> box
    std::array<std::map<std::int64_t, std::set<std::int64_t>>, 4>
        parents; // by dimension: tag -> parent tags
};

// Reads the report (the geometry information document of the topology run:
// "bounds" per dimension and "topology" relations); its error names the file.
kor::Result<GmshEntityReport> readGmshEntityReport(const std::string& path);

// The shapes of one dimension as numbered freshly: their boxes and, for
// each, the fresh numbers of their parents one dimension up.
struct FreshShapes {
    std::vector<Box> boxes;                      // index i is fresh number i + 1
    std::vector<std::set<std::int64_t>> parents; // fresh numbers one dimension up
};

// gmsh's tag for every fresh shape (0 for a shape gmsh does not report, such
// as a degenerated edge), dimension by dimension from volumes down; tol is
// the largest difference of a box coordinate. Fails when a shape has two
// candidates or a reported entity none.
kor::Result<std::array<std::vector<std::int64_t>, 4>>
assignGmshTags(const std::array<FreshShapes, 4>& fresh, const GmshEntityReport& report, double tol);

} // namespace ombrelix::inspector
