// The surface part of a .prbmsh text for the boundary elements: after the
// "SurfaceMesh" line, a "Node" section and an "Element" section of
// triangles; every other line is skipped. Surface points and facets are
// chained through their boundary-element links and carry the file's
// numbers as their surface numbers (bem_id). A Node count of 0 or less and
// an Element section before the Node section are refused like the volume
// mesh's "no points"; so is a second section of either kind.
#include "fem3d_Parser.h"

#include "Fem3d_Sys.h"
#include "bem_Mesh.h"
#include "fem3d_Coupling.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "reader/detail/surface_mesh.h"
#include "reader/parser_words.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vd = voluna::detail;

namespace {

// read_surface_part walks the text line by line and passes the same MeshText on to
// read_surface_nodes or read_surface_facets, which consume their own data lines from it. Nodes
// come first because a facet line names its corners by place in the point chain. The two
// fem3d_Parser readers run the same functions for a single section of an open file, filling the
// parser's bem_mesh. The flag surface_mesh_handed_over_ tells who deletes that mesh: the parser
// until hand_over_surface_mesh has stored it in sys, and sys's side afterwards.
constexpr int kBadMeshTypeParserSurface = 1;
constexpr int kBadMeshCodeParserSurface = 1;
constexpr char kNoPointsParserSurface[] = "no points";
constexpr int kOutOfRangeType = 3;
constexpr int kOutOfRangeCode = 1050022;
// Used as the format of both the printf and the exception, so the four %d must keep matching the
// arguments nodes[j], n, k and j in that order.
constexpr char kPointOutOfRangeParserSurface[] =
    "Build_tetra_list error! Point out of range.point_id: %d, np: %d, i: %d,j: %d";

[[noreturn, gnu::format(printf, 1, 2)]] void refuse_structure(const char* format, ...);

void refuse_structure(const char* format, ...)
{
    // vsnprintf cuts a longer message to 199 characters and the terminator.
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s: %s\n", kNoPointsParserSurface, text);
    throw yException3D(kBadMeshTypeParserSurface, kBadMeshCodeParserSurface, "%s: %s",
                       kNoPointsParserSurface, text);
}

bool has_prefix(std::string_view word, std::string_view prefix)
{
    // substr clamps to the word's length, so a word shorter than the prefix compares unequal:
    // "Nodes" has the prefix "Node", "Nod" does not.
    return word.substr(0, prefix.size()) == prefix;
}

// A data line's words from its second character on, a lone "{" passed over.
vd::Words data_words(vd::MeshText& text)
{
    std::string_view line;
    // When the text ends inside a section the line becomes empty, which leaves the caller's first
    // line_integer to report the missing number.
    if (!text.next(line))
        line = std::string_view();
    vd::Words words(line);
    words.skip_first_char();
    words.skip_lone_brace();
    return words;
}

} // namespace

namespace voluna::detail {

void read_surface_part(bem_Mesh* mesh, MeshText& text)
{
    std::string_view line;
    while (text.next(line)) {
        Words words(line);
        std::string_view first;
        if (!words.next(first))
            continue;
        if (has_prefix(first, "Node")) {
            std::printf("Node\n");
            const int n = header_count(words);
            read_surface_nodes(mesh, text, n);
            std::printf(" n_points =%d\n", n);
        } else if (has_prefix(first, "Element")) {
            const int m = header_count(words);
            std::printf(" n_facets =%d\n", m);
            read_surface_facets(mesh, text, m);
        }
    }
}

void read_surface_nodes(bem_Mesh* mesh, MeshText& text, int count)
{
    // The list pointer doubles as the mark that a Node section has been seen, so it must stay null
    // until one is read.
    if (mesh->points != nullptr)
        refuse_structure("line %d: a second surface Node section", text.line_number());
    if (count <= 0)
        refuse_structure("line %d: surface Node count %d", text.line_number(), count);
    auto* points = new fem3d_PointList;
    // Attached before the first data line is read, so the points chained before a failing line
    // stay reachable from the mesh.
    mesh->points = points;
    mesh->n_points = count;
    for (int k = 0; k < count; ++k) {
        Words words = data_words(text);
        const int number = line_integer(words);
        const double x = line_double(words), y = line_double(words), z = line_double(words);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            mesh_fail(kNoDoubleType, kNoDoubleCode,
                      "surface node %d: its coordinates %g %g %g are not all finite numbers",
                      number, x, y, z);
        // Allocated after the four numbers have been read and checked, so a bad line leaves no
        // loose point behind.
        auto* p = new fem3d_Point;
        p->bem_id = number;
        p->set_coor(x, y, z);
        (points->tail ? points->tail->bem_next : points->head) = p;
        points->tail = p;
        // Follows the chain, while mesh->n_points holds the announced count from the start; after
        // a failure at the third node line the two are 2 and the full count.
        points->count = k + 1;
    }
}

// A count of 0 or less is accepted here, unlike for nodes: the loop is passed over and an empty
// facet list is attached.
void read_surface_facets(bem_Mesh* mesh, MeshText& text, int count)
{
    if (mesh->points == nullptr)
        refuse_structure("line %d: a surface Element section before the surface Node section",
                         text.line_number());
    if (mesh->facets != nullptr)
        refuse_structure("line %d: a second surface Element section", text.line_number());
    // Corners are positions in file order counted from 0, not the numbers kept in bem_id. With
    // nodes numbered 10, 20 and 30, a corner of 1 means the node numbered 20.
    std::vector<fem3d_Point*> positions;
    positions.reserve(mesh->points->count);
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->bem_next)
        positions.push_back(p);
    const int n = static_cast<int>(positions.size());
    auto* facets = new fem3d_FacetList;
    mesh->facets = facets;
    for (int k = 0; k < count; ++k) {
        Words words = data_words(text);
        // A facet line holds, in this order, its number, a type word that is read past, two side
        // tags, three corner positions and a reference.
        const int number = line_integer(words);
        std::string_view type_word;
        words.next(type_word);
        const int side1 = line_integer(words);
        const int side2 = line_integer(words);
        int nodes[3];
        for (int j = 0; j < 3; ++j) {
            nodes[j] = line_integer(words);
            if (nodes[j] < 0 || nodes[j] >= n) {
                std::printf(kPointOutOfRangeParserSurface, nodes[j], n, k, j);
                std::printf("\n");
                throw yException3D(kOutOfRangeType, kOutOfRangeCode, kPointOutOfRangeParserSurface,
                                   nodes[j], n, k, j);
            }
        }
        const int ref = line_integer(words);
        // Made once the whole line has been read and its corners are known to lie in 0 to n - 1,
        // so positions can be indexed below without another test.
        auto* f = new fem3d_Facet;
        f->make_triangle_storage();
        f->bem_id = number;
        f->panel_tag[0] = side1;
        f->panel_tag[1] = side2;
        f->ref = ref;
        for (int j = 0; j < 3; ++j)
            f->points[j] = positions[nodes[j]];
        (facets->tail ? facets->tail->bem_next : facets->head) = f;
        facets->tail = f;
        facets->count = k + 1;
        mesh->n_facets = k + 1;
    }
    // The edges come last because they are built from the complete facet chain.
    mesh->edges = new fem3d_EdgeList;
    mesh->build_surface_edges(facets, mesh->points);
}

void scale_surface(bem_Mesh& mesh, double factor)
{
    // Scales in place, so calls compound: a factor of 0.001 applied twice gives 0.000001. A mesh
    // without points is left as it is.
    for (fem3d_Point* p = mesh.points ? mesh.points->head : nullptr; p != nullptr; p = p->bem_next)
        p->set_coor(p->x * factor, p->y * factor, p->z * factor);
}

// The diagonal of the axis-parallel box around the points: corners (0, 0, 0) and (3, 4, 12) give
// 13. No points or a single point give 0.
double surface_extent(const bem_Mesh& mesh)
{
    const fem3d_Point* first = mesh.points ? mesh.points->head : nullptr;
    if (first == nullptr)
        return 0.0;
    double low[3] = {first->x, first->y, first->z}, high[3] = {first->x, first->y, first->z};
    for (const fem3d_Point* p = first; p != nullptr; p = p->bem_next) {
        const double xyz[3] = {p->x, p->y, p->z};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], xyz[axis]);
            high[axis] = std::max(high[axis], xyz[axis]);
        }
    }
    return std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
}

} // namespace voluna::detail

void fem3d_Parser::read_nodes_bem(FILE* file, int count)
{
    // Keeps a mesh that is already there, so a call for the nodes and a later one for the facets
    // fill the same bem_mesh.
    new_surface_mesh(false);
    vd::MeshText text(file, vd::MeshText::Mode::stream, true);
    vd::read_surface_nodes(bem_mesh, text, count);
}

void fem3d_Parser::read_facets_bem(FILE* file, int count)
{
    new_surface_mesh(false);
    vd::MeshText text(file, vd::MeshText::Mode::stream, true);
    vd::read_surface_facets(bem_mesh, text, count);
}

void fem3d_Parser::new_surface_mesh(bool replace)
{
    if (bem_mesh != nullptr && !replace)
        return;
    // A mesh that was handed over belongs to sys and must not be deleted here; the new one is the
    // parser's again, hence the flag's reset below.
    if (!surface_mesh_handed_over_)
        delete bem_mesh;
    bem_mesh = new bem_Mesh;
    bem_mesh->owns_entities_ = true;
    surface_mesh_handed_over_ = false;
}

void fem3d_Parser::hand_over_surface_mesh()
{
    // The flag makes a repeated call do nothing. Without it the delete below would destroy the
    // very mesh that the first call stored.
    if (sys == nullptr || bem_mesh == nullptr || surface_mesh_handed_over_)
        return;
    sys->bem_mesh = bem_mesh;
    delete sys->owned_surface_mesh_;
    sys->owned_surface_mesh_ = bem_mesh;
    surface_mesh_handed_over_ = true;
}

fem3d_Parser::~fem3d_Parser()
{
    if (!surface_mesh_handed_over_)
        delete bem_mesh;
    delete coupling;
}
