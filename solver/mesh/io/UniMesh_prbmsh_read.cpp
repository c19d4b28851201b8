// Reading solver mesh text into a unified mesh. 2-D files go through
// Planix's reader and the import of its mesh; 3-D files through the parser
// below, which rebuilds edges and facets from the elements. A malformed
// file is refused as a whole (status 2, the mesh left empty) with a message
// naming the value and the section entry it came from.
#include "UniMesh.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/element_tables.h"
#include "detail/file_guard.h"
#include "detail/list_append.h"
#include "detail/text_lines.h"
#include "fem2d_Parser.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using gridova_detail::ElementTable;

namespace {
// Parses the sections of a mesh text into node and element lists, then derives edges and facets
// and puts the file's references on them. parse_prbmsh_file drives this; read_nodes and
// read_elements draw their lines from the same LineSource, which SourceScope shares through a
// thread-local pointer. References are held by slot and element number until the facets exist, so
// element_numbering_order must permute them along with the node slots before edges and facets are
// built. A list under construction replaces the mesh's own once its section has been read in full.
constexpr std::size_t kMaxLineLength = 255; // characters, the line feed included
constexpr long long kMaxElements = 10000000;
// Sized for the hexahedron, with 6 faces and 12 edges, the largest of the three element types.
constexpr int kMaxFacetSlots = 6;
constexpr int kMaxEdgeSlots = 12;
constexpr int kMalformed = 2;

constexpr const char* kVersionHeader = "Version\n";
constexpr const char* kNoInteger = "GetInteger error! No input read.\n";
constexpr const char* kNoPoints = "no points\n";
constexpr const char* kPointCount = " n_points =%d\n";
constexpr const char* kTetraCount = " n_tetras =%d\n";
constexpr const char* kTooManyElements = "Number of elements exceeds the limit.";
constexpr const char* kEdgeCount = " n_edges  =%d\n";
constexpr const char* kFacetCount = " n_facets =%d\n";
constexpr const char* kBetti = " Betti number = %d\n";
constexpr const char* kMaybeError = "Maybe mesh error.\n";
constexpr const char* kNoIdWord = "get_integer error! No input read.\n";
constexpr const char* kNoCoordinate = "get_double error! No input read.\n";
constexpr const char* kUnknownElement = "Error: Unknown element type\n";
constexpr const char* kPointOutOfRange = "Build_tetra_list error! Point out of range.\n";
constexpr const char* kLongLine = "Line %d of the mesh text is longer than 255 characters.\n";
constexpr const char* kShortFile = "The mesh text ends after %d of %d %s lines.\n";
constexpr const char* kWhere = "%s line %d of %d: ";
constexpr const char* kBadCount = "%s count %lld is not a count.\n";
constexpr const char* kElementIdOrder =
    "element id %lld at position %d: ids must run 0 .. n-1 in file order.\n";
constexpr const char* kNodePosition = "node position %lld is outside 0 .. %d.\n";
constexpr const char* kRepeatedSection = "A second %s section is not read.\n";
constexpr const char* kNoElements = "The mesh text holds no elements.\n";
constexpr const char* kBadDimension = "Mesh dimension %d is neither 2 nor 3.\n";
constexpr const char* kPlanixRefused = "The 2-D mesh text was refused: %s\n";

// An element line may name its type by word or by alias; table supplies the node, face and edge
// counts that set how many values follow.
struct ElementWord {
    std::string_view word;
    std::string_view alias;
    KORSM_EntityType type;
    const ElementTable* table;
};
constexpr ElementWord kElementWords[] = {
    {"TETLIN", "4", KORSM_LinearTetra, &gridova_detail::kTetraTable},
    {"PSMLIN", "6", KORSM_LinearPrism, &gridova_detail::kPrismTable},
    {"HEXLIN", "8", KORSM_LinearHexa, &gridova_detail::kHexaTable},
};

// Line source of one parse: whole lines, numbered, over-long ones refused.
class LineSource {
public:
    explicit LineSource(FILE* file) : file_(file) {}
    // The next line that is not a comment; false at end of file or on an
    // over-long line (then `failed`).
    bool next(std::string& line)
    {
        // Comment lines are counted too, so number_ keeps step with the lines read. An empty line
        // is returned, not skipped; between sections it matches no keyword and is passed over.
        while (gridova_detail::read_line(file_, line)) {
            ++number_;
            // The line feed adds one, so 254 characters pass and 255 are refused.
            if (line.size() + 1 > kMaxLineLength) {
                std::printf(kLongLine, number_);
                failed = true;
                return false;
            }
            if (line.empty() || line.front() != ';')
                return true;
        }
        return false;
    }
    // Tells an over-long line from a plain end of file, since next returns false for both.
    bool failed = false;

private:
    FILE* file_;
    int number_ = 0;
};

thread_local LineSource* current_source = nullptr;

// The lines of one parse come from one source; read_nodes and
// read_elements called on their own make their own.
struct SourceScope {
    // The outermost scope installs its own source; a nested one finds the pointer set and leaves
    // own unused, so line numbers run on from the section header.
    explicit SourceScope(FILE* file) : own(file), saved(current_source)
    {
        if (!current_source)
            current_source = &own;
    }
    // Puts back what was found, which is null for the outermost scope, so no pointer to a dead
    // source remains.
    ~SourceScope() { current_source = saved; }
    LineSource& source() const { return *current_source; }
    LineSource own;
    LineSource* saved;
};

// "{2}" -> 2: a leading "{" reads as the digit 0, a closing "}" ends the number.
bool header_count(gridova_detail::Words& words, long long& out)
{
    std::string_view word = words.next();
    if (word.empty()) {
        std::printf("%s", kNoInteger);
        return false;
    }
    if (word.front() == '{')
        word.remove_prefix(1);
    if (!word.empty() && word.back() == '}')
        word.remove_suffix(1);
    // A lone "{" or "{}" has nothing left here and counts as 0.
    if (word.empty())
        out = 0;
    else if (!gridova_detail::parse_int(word, out))
        return std::printf("%s", kNoInteger), false;
    return true;
}

bool starts_with(std::string_view word, std::string_view key)
{
    return word.substr(0, key.size()) == key;
}

// Skips a lone "{" standing as the first word.
std::string_view first_word(gridova_detail::Words& words)
{
    std::string_view w = words.next();
    return w == "{" ? words.next() : w;
}

// One row per slot, one column per element. Rows start at 0, which assign_facet_ref takes as no
// reference, so slots an element lacks have no effect: a tetrahedron fills 4 of the 6 facet rows.
// The pointer arrays look into the rows, so a copy of this struct would still point at the
// original's data.
struct RefArrays {
    std::vector<std::vector<int>> facet_rows, edge_rows;
    std::vector<int*> facet_ptrs, edge_ptrs;
    explicit RefArrays(int n)
        : facet_rows(kMaxFacetSlots, std::vector<int>(static_cast<std::size_t>(n))),
          edge_rows(kMaxEdgeSlots, std::vector<int>(static_cast<std::size_t>(n)))
    {
        for (auto& r : facet_rows)
            facet_ptrs.push_back(r.data());
        for (auto& r : edge_rows)
            edge_ptrs.push_back(r.data());
    }
};

// Bytes from the stream's position to its end; -1 when it cannot seek.
long long remaining_bytes(FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end - here;
}

// Shortest element line: a blank, id, word, domain, 4 nodes, 4 refs.
constexpr long long kMinElementLineBytes = 16;

bool int_in_range(long long v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// Reorders the refs of one element after its node slots were permuted (new
// slot s holds old slot perm[s]), so that each ref stays with its nodes.
void carry_refs(const ElementTable& t, const int* perm, int** facet_refs, int** edge_refs, int i,
                bool tetra_columns)
{
    bool moved = false;
    for (int s = 0; s < 8; ++s)
        moved = moved || perm[s] != s;
    if (!moved)
        return; // every slot keeps its nodes, so every ref stays put
    // Node-set masks of each slot, before (identity) and after the permutation.
    if (edge_refs) {
        // A mask has one bit per node slot. With perm 1, 0, 2, 3 the edge over slots 0 and 2 has
        // mask 5 before and 6 after, so it takes the reference of the edge whose mask was 6, the
        // one over slots 1 and 2.
        unsigned before[kMaxEdgeSlots];
        unsigned after[kMaxEdgeSlots];
        for (int k = 0; k < t.n_edges; ++k) {
            before[k] = (1u << t.edges[k][0]) | (1u << t.edges[k][1]);
            after[k] = (1u << perm[t.edges[k][0]]) | (1u << perm[t.edges[k][1]]);
        }
        int old_refs[kMaxEdgeSlots];
        // kTetraSlotOfColumn translates between the table's edge slots and the reference rows of a
        // tetrahedron; the same mapping serves reading and writing, so the rows keep their order.
        const auto column = [&](int slot) {
            return tetra_columns ? gridova_detail::kTetraSlotOfColumn[slot] : slot;
        };
        // The old values are copied first, since the loop below overwrites rows that later slots
        // still need.
        for (int k = 0; k < t.n_edges; ++k)
            old_refs[k] = edge_refs[column(k)][i];
        for (int k = 0; k < t.n_edges; ++k)
            for (int m = 0; m < t.n_edges; ++m)
                if (after[k] == before[m])
                    edge_refs[column(k)][i] = old_refs[m];
    }
    if (!facet_refs)
        return;
    unsigned before[kMaxFacetSlots];
    unsigned after[kMaxFacetSlots];
    for (int k = 0; k < t.n_faces; ++k) {
        before[k] = 0;
        after[k] = 0;
        for (int j = 0; j < t.face_sizes[k]; ++j) {
            before[k] |= 1u << t.faces[k][j];
            after[k] |= 1u << perm[t.faces[k][j]];
        }
    }
    int old_refs[kMaxFacetSlots];
    for (int k = 0; k < t.n_faces; ++k)
        old_refs[k] = facet_refs[k][i];
    for (int k = 0; k < t.n_faces; ++k)
        for (int m = 0; m < t.n_faces; ++m)
            if (after[k] == before[m])
                facet_refs[k][i] = old_refs[m];
}

// Selection sort of the first n slots by node id; perm[s] = old slot now at s.
void sort_slots(mesh_Point** points, int n, int* perm)
{
    // perm must come in as the identity. Ids 8, 3, 5 end as 3, 5, 8 with perm 1, 2, 0: slot 0 now
    // holds what was in slot 1.
    for (int j = 0; j < n; ++j) {
        int m = j;
        for (int k = j + 1; k < n; ++k)
            if (points[k]->id < points[m]->id)
                m = k;
        std::swap(points[j], points[m]);
        std::swap(perm[j], perm[m]);
    }
}
} // namespace

int UniMesh::readPrbmsh(const std::string& path, int dim, double)
{
    // A bad dimension or an unopened file returns before anything is cleared, so the mesh held
    // until then survives.
    if (dim != 2 && dim != 3) {
        std::printf(kBadDimension, dim);
        return kMalformed;
    }
    gridova_detail::FileGuard file(path, "r");
    if (!file)
        return 1;
    if (dim == 3) {
        const int status = parse_prbmsh_file(file.get());
        if (status == 0)
            Count();
        return status;
    }
    Fem2d_Mesh mesh2d;
    Fem2d_Sys system(0, "");
    fem2d_Parser parser;
    parser.system = &system;
    parser.mesh = &mesh2d;
    // A std::exception thrown by the reader ends here: its text is printed, the mesh is cleared
    // and kMalformed is returned.
    try {
        parser.read_prbmsh(file.get());
    } catch (const std::exception& e) {
        std::printf(kPlanixRefused, e.what());
        delete_mesh();
        return kMalformed;
    }
    const int status = import_fem2d_mesh(&mesh2d);
    if (status == 0)
        Count();
    return status;
}

int UniMesh::parse_prbmsh_file(FILE* file)
{
    delete_mesh();
    // Without a Version section this stays 0 and no edge references are expected; the section has
    // to precede the elements to take effect on them.
    version = 0;
    SourceScope scope(file);
    LineSource& lines = scope.source();
    std::string line;
    int status = 0;
    while (status == 0 && lines.next(line)) {
        gridova_detail::Words words(line);
        const std::string_view key = words.next();
        long long n = 0;
        if (starts_with(key, "Version")) {
            std::printf("%s", kVersionHeader);
            status = header_count(words, n) && int_in_range(n) ? (version = static_cast<int>(n), 0)
                                                               : kMalformed;
        } else if (starts_with(key, "Node")) {
            if (!header_count(words, n) || n < 0 || !int_in_range(n)) {
                std::printf(kBadCount, "Node", n);
                status = kMalformed;
            } else if (points) {
                std::printf(kRepeatedSection, "Node");
                status = kMalformed;
            } else {
                if (n == 0)
                    std::printf("%s", kNoPoints);
                status = read_nodes(file, static_cast<int>(n));
                std::printf(kPointCount, NbNodes());
            }
        } else if (starts_with(key, "Element")) {
            if (!header_count(words, n) || n < 0) {
                std::printf(kBadCount, "Element", n);
                status = kMalformed;
                break;
            }
            std::printf(kTetraCount, static_cast<int>(std::min<long long>(n, INT_MAX)));
            // Bounds n by what the rest of the file could hold: with 160 bytes left, at most 160 /
            // 16 + 1 = 11 elements are accepted. The test comes before RefArrays takes 18 ints per
            // element, and it is skipped when the stream cannot seek.
            const long long bytes = remaining_bytes(file);
            if (n > kMaxElements) {
                std::printf("%s\n", kTooManyElements);
                status = kMalformed;
            } else if (bytes >= 0 && n > bytes / kMinElementLineBytes + 1) {
                std::printf(kShortFile, 0, static_cast<int>(n), "Element");
                status = kMalformed;
            } else if (blocks) {
                std::printf(kRepeatedSection, "Element");
                status = kMalformed;
            } else {
                RefArrays refs(static_cast<int>(n));
                // A null edge_refs tells read_elements that the lines carry no edge references.
                int** edge_refs = version >= 2 ? refs.edge_ptrs.data() : nullptr;
                status =
                    read_elements(file, static_cast<int>(n), refs.facet_ptrs.data(), edge_refs);
                if (status == 0) {
                    // The order is fixed: references are permuted with the slots first,
                    // build_edge_list is then handed the permuted edge rows, and facet references
                    // wait until build_facet_list has run.
                    element_numbering_order(refs.facet_ptrs.data(), edge_refs, version);
                    edges = new mesh_EdgeList;
                    edges->build_edge_list(blocks, points, version, edge_refs);
                    std::printf(kEdgeCount, NbEdges());
                    facets = new mesh_FacetList;
                    facets->build_facet_list(blocks, points);
                    std::printf(kFacetCount, NbFaces());
                    assign_facet_ref(refs.facet_ptrs.data());
                    // For a single tetrahedron this is 4 + 4 - 6 - 1 - 1 = 0. Another value is
                    // reported but does not refuse the mesh; a solid with a hole through it also
                    // gives one.
                    const int betti = NbNodes() + NbFaces() - NbEdges() - static_cast<int>(n) - 1;
                    std::printf(kBetti, betti);
                    if (betti != 0)
                        std::printf("%s", kMaybeError);
                }
            }
        }
    }
    // The loop also ends on an over-long line, which must not pass for the end of the text.
    if (status == 0 && lines.failed)
        status = kMalformed;
    if (status == 0 && NbBlocks() == 0) {
        std::printf("%s", kNoElements);
        status = kMalformed;
    }
    if (status != 0)
        delete_mesh();
    return status;
}

// Reads n lines into a separate list and swaps it in at the end, so a refusal leaves points as it
// was; parse_prbmsh_file then clears the mesh.
int UniMesh::read_nodes(FILE* file, int n)
{
    SourceScope scope(file);
    auto list = std::make_unique<mesh_PointList>();
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!scope.source().next(line)) {
            std::printf(kShortFile, i, n, "Node");
            return kMalformed;
        }
        gridova_detail::Words words(line);
        long long id = 0;
        if (!gridova_detail::parse_int(first_word(words), id) || !int_in_range(id)) {
            std::printf(kWhere, "Node", i + 1, n);
            std::printf("%s", kNoIdWord);
            return kMalformed;
        }
        auto* p = new mesh_Point(static_cast<int>(id), 0, 0, 0);
        gridova_detail::append(*list, p);
        if (!words.next_double(p->x) || !words.next_double(p->y) || !words.next_double(p->z)) {
            std::printf(kWhere, "Node", i + 1, n);
            std::printf("%s", kNoCoordinate);
            return kMalformed;
        }
    }
    *list->count_ref = n;
    list->resetMinMaxid();
    delete points;
    points = list.release();
    return 0;
}

int UniMesh::read_elements(FILE* file, int n, int** facet_refs, int** edge_refs)
{
    SourceScope scope(file);
    // Element lines name nodes by position in the list, not by id: position 0 is the first node
    // even if its id is 1. With no nodes read, any position is refused.
    std::vector<mesh_Point*> nodes;
    for (mesh_Point* p = points ? points->head_point : nullptr; p; p = p->next)
        nodes.push_back(p);
    const int n_nodes = static_cast<int>(nodes.size());
    auto list = std::make_unique<mesh_BlockList>();
    std::string line;
    const auto refuse = [n](int i, const char* what) {
        std::printf(kWhere, "Element", i + 1, n);
        std::printf("%s", what);
        return kMalformed;
    };
    for (int i = 0; i < n; ++i) {
        if (!scope.source().next(line)) {
            std::printf(kShortFile, i, n, "Element");
            return kMalformed;
        }
        // The first character is dropped unread, so the id must not start in the first column.
        gridova_detail::Words words(std::string_view(line).substr(line.empty() ? 0 : 1));
        long long id = 0;
        if (!gridova_detail::parse_int(first_word(words), id))
            return refuse(i, kNoIdWord);
        // i is also the column of the reference rows, which later walks count along the block
        // list, so id and position must agree.
        if (id != i) {
            std::printf(kWhere, "Element", i + 1, n);
            std::printf(kElementIdOrder, id, i);
            return kMalformed;
        }
        const std::string_view word = words.next();
        const ElementWord* kind = nullptr;
        for (const ElementWord& w : kElementWords)
            if (word == w.word || word == w.alias)
                kind = &w;
        if (!kind)
            return refuse(i, kUnknownElement);
        auto* b = new mesh_Block;
        gridova_detail::append(*list, b);
        b->attach_shape(kind->type);
        b->id = i;
        long long value = 0;
        // References are stored one higher than in the file, domain 0 as 1; the range check is on
        // the sum, so INT_MAX is refused.
        if (!words.next_int(value) || !int_in_range(value + 1))
            return refuse(i, kNoIdWord);
        b->ref = static_cast<int>(value + 1);
        for (int k = 0; k < kind->table->n_nodes; ++k) {
            if (!words.next_int(value))
                return refuse(i, kNoIdWord);
            if (value < 0 || value >= n_nodes) {
                std::printf(kWhere, "Element", i + 1, n);
                std::printf(kNodePosition, value, n_nodes - 1);
                return refuse(i, kPointOutOfRange);
            }
            b->points[k] = nodes[static_cast<std::size_t>(value)];
        }
        for (int k = 0; k < kind->table->n_faces; ++k) {
            if (!words.next_int(value) || !int_in_range(value))
                return refuse(i, kNoIdWord);
            facet_refs[k][i] = static_cast<int>(value);
        }
        // With edge references, a tetrahedron line holds 4 node, 4 face and 6 edge values after
        // its domain.
        for (int k = 0; edge_refs && k < kind->table->n_edges; ++k) {
            if (!words.next_int(value) || !int_in_range(value))
                return refuse(i, kNoIdWord);
            edge_refs[k][i] = static_cast<int>(value);
        }
    }
    *list->count_ref = n;
    list->resetMinMaxid();
    delete blocks;
    blocks = list.release();
    return 0;
}

// Tetrahedra get their four node slots in ascending id order, prisms their
// bottom triangle (the top follows, so that the prism stays a prism), each
// reference moving with its face or edge; tetrahedra then get `flip`.
void UniMesh::element_numbering_order(int** facet_refs, int** edge_refs, int version_)
{
    // i must advance with every block, hexahedra included, since it selects the column of the
    // reference rows.
    int i = 0;
    int** edge_rows = version_ > 1 ? edge_refs : nullptr;
    for (mesh_Block* b = blocks ? blocks->head_block : nullptr; b; b = b->next, ++i) {
        int perm[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        if (b->tetra) {
            sort_slots(b->points, 4, perm);
            carry_refs(gridova_detail::kTetraTable, perm, facet_refs, edge_rows, i, true);
            b->set_flip();
        } else if (b->prism) {
            sort_slots(b->points, 3, perm);
            // The top nodes are copied because slots 3 to 5 are overwritten. Each goes with its
            // bottom node: perm 1, 2, 0 puts the old slots 4, 5, 3 into slots 3, 4, 5.
            mesh_Point* top[3] = {b->points[3], b->points[4], b->points[5]};
            for (int s = 0; s < 3; ++s) {
                b->points[3 + s] = top[perm[s]];
                perm[3 + s] = 3 + perm[s];
            }
            carry_refs(gridova_detail::kPrismTable, perm, facet_refs, edge_rows, i, false);
        }
    }
}

void UniMesh::assign_facet_ref(int** facet_refs)
{
    int i = 0;
    for (mesh_Block* b = blocks ? blocks->head_block : nullptr; b; b = b->next, ++i) {
        const ElementTable* t = gridova_detail::table_of(*b);
        // A facet between two elements is visited from both sides. A 0 leaves the reference alone,
        // so 0 from one side and 7 from the other gives 7; of two nonzero values the later block's
        // stays.
        for (int k = 0; t && k < t->n_faces; ++k)
            if (facet_refs[k][i] != 0 && b->facets[k])
                b->facets[k]->ref = facet_refs[k][i];
    }
}
