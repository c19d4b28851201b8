// Conversion of gmsh MSH 2 output into the solver mesh and its views. The
// dimension follows the elements: tetrahedra make a 3-D mesh, triangles
// without tetrahedra a 2-D one. Physical tags carry the model's identities
// into the solver mesh (domains, facet, edge and point references).
#pragma once

#include "ConversionResult.h"
#include "Error.h"
#include "Msh2Reader.h"
#include "VtkViews.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

// The checks of a conversion; ConvertCADBound turns them all on.
struct ConvertChecks {
    bool RequireDomainTags = true;
    bool RequireBoundaryTags = true;
    bool RefuseDuplicateCells = true;
    bool RefuseInvertedTets = true;
};

Result<ConversionResult> ConvertCADBound(std::string_view msh2Text);
// Called with the solver mesh text as soon as it is written, before the
// views are: it may store the text and release it. Its error ends the
// conversion.
using SolverMeshSink = std::function<Error(std::string& prbmsh)>;

// The same on a text it owns, released once it is parsed.
Result<ConversionResult> ConvertCADBoundOwned(std::string msh2Text,
                                              const SolverMeshSink& sink = {});
Result<ConversionResult> convert(std::string_view msh2Text, const ConvertChecks& checks);
// Hands the heap pages that freed records leave back to the system, so that
// the many small blocks of a large mesh do not stay resident (glibc).
void returnFreedMemory();
// Consumes the parsed records: the gmsh elements are released once the
// cells are built.
Result<ConversionResult> convertParsed(msh2Mesh parsed, const ConvertChecks& checks,
                                       const SolverMeshSink& sink = {});

// An element's reference: its physical tag when positive, else its
// elementary entity.
std::int64_t elementRef(const element& e);

// Distinct values of one field, ascending. The domain lists keep every
// value; the reference lists only positive ones.
std::vector<std::int64_t> uniqueDomainIDs(const std::vector<tetElem>& cells);
std::vector<std::int64_t> uniqueFacetRefs(const std::vector<tetElem>& cells);
std::vector<std::int64_t> uniqueEdgeRefs(const std::vector<tetElem>& cells);
std::vector<std::int64_t> uniqueTriangleDomainIDs(const std::vector<triElem>& cells);
std::vector<std::int64_t> uniqueTriangleBoundaryRefs(const std::vector<triElem>& cells);

// Fill a result's views, counts and distinct lists from its cells and
// reference maps (DomainTags repeats DomainIDs); shared with Read.
void describeTetMesh(const std::vector<node>& nodes, const std::vector<tetElem>& cells,
                     const FaceMap& faces, const EdgeMap& edges, ConversionResult& out);
void describeTriMesh(const std::vector<node>& nodes, const std::vector<triElem>& cells,
                     const EdgeMap& edges, ConversionResult& out);

// Local faces and edges behind the reference slots (0-based node positions).
inline constexpr int kTetFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
inline constexpr int kTetEdges[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
inline constexpr int kTriEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};

} // namespace kor::msh2prbmsh
