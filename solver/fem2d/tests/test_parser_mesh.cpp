// Mesh files of the problem reader: the .prbmsh reader on the unit square
// and line by line (counts, braces, comments, shared sides, refused lines),
// the UNV reader with its error variants, B-H curve files, the domain list
// from the mesh and the legacy project modules.
#include "support/parser_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Parser.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Table.h"
#include "fem_TableList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace parser_fixtures;

namespace {

constexpr double kExact = 0.0; // coordinates written with 17 digits read back exactly

// References of the edges joining the point ids (a, b), keyed smaller first.
std::map<std::pair<int, int>, int> references(const Fem2d_Mesh& mesh)
{
    // The key takes p1 and p2 in the order the edge stores them, so lookups with the smaller id
    // first rely on the reader having put that point in p1. Two edges between the same points
    // would fold into one entry, with the later reference kept, so the edge count needs its own
    // check. The mesh must already have an edge list, because the pointer is followed unchecked.
    std::map<std::pair<int, int>, int> out;
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        out[{e->p1->id, e->p2->id}] = e->reference;
    return out;
}

// The counts are filled only after a successful read. A refusal leaves them at 0 even if the mesh
// still holds an earlier grid, so look at error_code before the counts.
struct MeshRead {
    std::optional<int> error_code; // set when the reader refused the text
    std::string message;
    int points = 0, triangles = 0, edges = 0;
};

// Reads text as a .prbmsh file into a fresh mesh.
MeshRead read_prbmsh_text(const std::string& text, Fem2d_Mesh& mesh)
{
    TempDir dir;
    const std::string path = dir.write("case.prbmsh", text);
    Fem2d_Sys system(0, "case");
    system.verbose = false;
    fem2d_Parser parser;
    parser.system = &system;
    MeshRead r;
    try {
        parser.read_prbmsh(&mesh, path.c_str());
    } catch (const yException2D& e) {
        r.error_code = e.code;
        r.message = e.message;
        return r;
    }
    // A mesh can have null list pointers, which count as 0 here instead of being followed.
    r.points = mesh.points ? mesh.points->count : 0;
    r.triangles = mesh.triangles ? mesh.triangles->count : 0;
    r.edges = mesh.edges ? mesh.edges->count : 0;
    return r;
}

// For callers that need only the counts or the refusal. The mesh ends with this call, so tests
// that look at points or edges pass their own.
MeshRead read_prbmsh_text(const std::string& text)
{
    Fem2d_Mesh mesh;
    return read_prbmsh_text(text, mesh);
}

const std::string kTriangleNodes = "Node 3\n0 0.0 0.0\n1 1.0 0.0\n2 0.0 1.0\n";

} // namespace

TEST(ParserPrbmsh, UnitSquareHasItsPointsTrianglesEdgesAndSides)
{
    Fem2d_Mesh mesh;
    const MeshRead r = read_prbmsh_text(data_text("square.prbmsh"), mesh);
    ASSERT_FALSE(r.error_code) << r.message;
    EXPECT_EQ(r.points, 9);
    EXPECT_EQ(r.triangles, 8);
    // The count shows that shared sides are stored once. Eight triangles have 24 sides; the 8 on
    // the boundary belong to one triangle and the 8 inside to two, and 8 + 2 * 8 = 24. Without
    // sharing the list would hold 24 edges.
    EXPECT_EQ(r.edges, 16); // 6 horizontal, 6 vertical, 4 diagonals
    EXPECT_EQ(mesh.triangles->array_size, 8);
    EXPECT_EQ(mesh.xmin(), 0.0);
    EXPECT_EQ(mesh.xmax(), 1.0);
    EXPECT_EQ(mesh.ymax(), 1.0);
    const auto refs = references(mesh);
    // The eight boundary edges carry references 1 to 4, two edges for each side of the square. The
    // last four entries are inner edges with reference 0; the other four inner edges are not
    // listed.
    const std::map<std::pair<int, int>, int> sides = {
        {{0, 1}, 1}, {{1, 2}, 1}, {{2, 5}, 2}, {{5, 8}, 2}, {{6, 7}, 3}, {{7, 8}, 3},
        {{0, 3}, 4}, {{3, 6}, 4}, {{0, 4}, 0}, {{1, 4}, 0}, {{4, 5}, 0}, {{4, 8}, 0}};
    for (const auto& [pair, reference] : sides) {
        SCOPED_TRACE(testing::Message() << "edge " << pair.first << "-" << pair.second);
        // Must come before the lookup, since at() throws for an absent pair and the trace would
        // then not say which check failed.
        ASSERT_EQ(refs.count(pair), 1u);
        EXPECT_EQ(refs.at(pair), reference);
    }
    // Vertices ascend, side slot k joins vertices (0,1), (0,2), (1,2), and
    // every point counts the triangles that use it. Centres are made on
    // demand only (each is a whole point record).
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        EXPECT_LT(t->points[0]->id, t->points[1]->id);
        EXPECT_LT(t->points[1]->id, t->points[2]->id);
        // Slot 2 joins vertices 1 and 2, and its edge must start at the smaller of them. This is
        // the order that references() builds its keys from.
        EXPECT_EQ(t->edges[2]->p1, t->points[1]);
        EXPECT_EQ(t->center, nullptr);
    }
    // The diagonal 0-4 starts in this corner and splits it between two triangles.
    EXPECT_EQ(mesh.points->head->panel_count, 2); // corner (0, 0)
    int centre_use = 0;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->id == 4)
            centre_use = p->panel_count;
    // Point 4 lies inside the square and has six edges, to points 0, 1, 3, 5, 7 and 8, so six
    // triangles meet there.
    EXPECT_EQ(centre_use, 6);
    EXPECT_EQ(mesh.points->tail->x, 1.0 + kExact);
}

TEST(ParserPrbmsh, LineCases)
{
    // An empty error_code means the text must be read and the three counts must match. With a code
    // set, the counts in the row are not compared.
    struct Case {
        const char* name;
        std::string text;
        std::optional<int> error_code;
        int points, triangles, edges;
    };
    // The fields are the element number, a type word, the domain, three point ids and three side
    // references. The type word may be TRI3LIN or just T, as the rows below show.
    const std::string element = "Element 1\n0 TRI3LIN 1 0 1 2 1 2 3\n";
    // After the six characters "0 0 0 " this makes a line of 266 characters. The row for the limit
    // itself pads "0 0 0" with 249 blanks, 5 + 249 = 254, and must still be read.
    const std::string long_word(260, '7');
    // Codes expected below: 1 for a count that is absent or negative, 2 for a node count of 0 or a
    // file ending inside the nodes, 3 for a line that is too long, 4 for node ids not running 0,
    // 1, 2, 5 for element lines that break the numbering or run out, 6 for a section out of place,
    // 7 for a point id outside the node list, 8 for an unreadable node line and 10 for an element
    // line with too few fields.
    const Case cases[] = {
        {"plain counts", kTriangleNodes + element, {}, 3, 1, 3},
        {"counts in braces",
         "Node {3}\n{ 0 0.0 0.0\n{1} 1.0 0.0\n2 0.0 1.0}\nElement {1}\n{ 0 TRI3LIN 1 0 1 2 0 0 0\n",
         {},
         3,
         1,
         3},
        {"keyword prefixes and a version line",
         "PRBMSH v2\nNodes 3\n0 0 0\n1 1 0\n2 0 1\nElements 1\n0 T 1 0 1 2 0 0 0\n",
         {},
         3,
         1,
         3},
        {"comment lines do not count",
         "Node 3\n;c\n0 0 0\n; another\n1 1 0\n2 0 1\n" + element,
         {},
         3,
         1,
         3},
        {"last line without a line end",
         kTriangleNodes + "Element 1\n0 TRI3LIN 1 0 1 2 1 2 3",
         {},
         3,
         1,
         3},
        {"Windows line ends",
         "Node 3\r\n0 0 0\r\n1 1 0\r\n2 0 1\r\nElement 1\r\n0 T 1 0 1 2 0 0 0\r\n",
         {},
         3,
         1,
         3},
        {"a line over 254 characters", "Node 3\n0 0 0 " + long_word + "\n1 1 0\n2 0 1\n" + element,
         3, 0, 0, 0},
        {"254 characters still fit",
         "Node 3\n0 0 0" + std::string(249, ' ') + "\n1 1 0\n2 0 1\n" + element,
         {},
         3,
         1,
         3},
        {"node count 0", "Node 0\n", 2, 0, 0, 0},
        {"node count missing", "Node\n", 1, 0, 0, 0},
        {"node ids from 1", "Node 3\n1 0 0\n2 1 0\n3 0 1\n", 4, 0, 0, 0},
        {"node ids with a gap", "Node 3\n0 0 0\n1 1 0\n3 0 1\n", 4, 0, 0, 0},
        {"node line without y", "Node 3\n0 0 0\n1 1\n2 0 1\n", 8, 0, 0, 0},
        {"node line with a word for x", "Node 3\n0 0 0\n1 abc 0\n2 0 1\n", 8, 0, 0, 0},
        {"file ends inside the nodes", "Node 3\n0 0 0\n", 2, 0, 0, 0},
        {"node reference out of range", kTriangleNodes + "Element 1\n0 T 1 0 1 3 0 0 0\n", 7, 0, 0,
         0},
        {"negative node reference", kTriangleNodes + "Element 1\n0 T 1 0 -1 2 0 0 0\n", 7, 0, 0, 0},
        {"element numbers out of order", kTriangleNodes + "Node 1\n", 6, 0, 0, 0},
        {"element numbers not consecutive",
         "Node 4\n0 0 0\n1 1 0\n2 0 1\n3 1 1\nElement 2\n0 T 1 0 1 2 0 0 0\n2 T 1 1 3 2 0 0 0\n", 5,
         0, 0, 0},
        {"element section before nodes", "Element 1\n0 T 1 0 1 2 0 0 0\n", 6, 0, 0, 0},
        {"element line without references", kTriangleNodes + "Element 1\n0 TRI3LIN 1 0 1 2 0 0\n",
         10, 0, 0, 0},
        {"negative element count", kTriangleNodes + "Element -2\n", 1, 0, 0, 0},
        {"element count beyond the file",
         kTriangleNodes + "Element 2000000000\n0 T 1 0 1 2 0 0 0\n", 5, 0, 0, 0},
        {"shortest element line last",
         kTriangleNodes + "Element 1\n0 T 1 0 1 2 0 0 0",
         {},
         3,
         1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshRead r = read_prbmsh_text(c.text);
        if (c.error_code) {
            // This has to stop the test, because the next line dereferences the optional, which is
            // undefined when it is empty.
            ASSERT_TRUE(r.error_code.has_value());
            EXPECT_EQ(*r.error_code, *c.error_code) << r.message;
            continue;
        }
        ASSERT_FALSE(r.error_code) << r.message;
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.triangles, c.triangles);
        EXPECT_EQ(r.edges, c.edges);
    }
}

TEST(ParserPrbmsh, RefusalsNameTheLine)
{
    const MeshRead gap = read_prbmsh_text("Node 3\n0 0 0\n; note\n1 1 0\n3 0 1\n");
    ASSERT_TRUE(gap.error_code);
    EXPECT_NE(gap.message.find("line 5"), std::string::npos) << gap.message;
    const MeshRead range = read_prbmsh_text(kTriangleNodes + "Element 1\n0 T 1 0 1 9 0 0 0\n");
    EXPECT_NE(range.message.find("line 6"), std::string::npos) << range.message;
    const MeshRead long_line = read_prbmsh_text("Node 3\n" + std::string(300, '1') + "\n");
    EXPECT_NE(long_line.message.find("line 2"), std::string::npos) << long_line.message;
}

TEST(ParserPrbmsh, ReferencesFollowTheSortedVerticesAndTheLaterElementWins)
{
    // Nodes 12, 10, 11 of the element become 0, 1, 2 here: points listed as
    // 2 0 1 with references 0, 5, 7 end as 0 1 2 with side 0-1 = 7,
    // 0-2 = 0, 1-2 = 5. The second element shares side 0-1 with reference 9.
    Fem2d_Mesh mesh;
    // The k-th reference belongs to the listed points (0,1), (0,2) and (1,2). For the list 2 0 1
    // with 0 5 7 this gives 2-0 = 0, 2-1 = 5 and 0-1 = 7. Sorting the vertices must therefore move
    // the references along with them, or they would end up on the wrong sides.
    const MeshRead r = read_prbmsh_text(
        "Node 4\n0 0 0\n1 1 0\n2 0 1\n3 1 -1\nElement 2\n0 T 1 2 0 1 0 5 7\n1 T 1 0 1 3 9 0 0\n",
        mesh);
    ASSERT_FALSE(r.error_code) << r.message;
    const auto refs = references(mesh);
    // The first element had set this shared side to 7; the second one overwrites it with 9.
    EXPECT_EQ(refs.at({0, 1}), 9);
    EXPECT_EQ(refs.at({0, 2}), 0);
    EXPECT_EQ(refs.at({1, 2}), 5);
}

TEST(ParserPrbmsh, RefusedFileLeavesTheMeshAsItWas)
{
    Fem2d_Mesh mesh;
    ASSERT_FALSE(read_prbmsh_text(data_text("square.prbmsh"), mesh).error_code);
    fem2d_PointList* before = mesh.points;
    // The first node line is valid and the second has id 5 where 1 is due, so the refusal comes
    // after some points were already parsed. The reader must not have touched the mesh's lists by
    // then.
    EXPECT_TRUE(read_prbmsh_text("Node 2\n0 0 0\n5 1 1\n", mesh).error_code);
    // Comparing the pointer shows that the old list itself was kept, not replaced by an equal one.
    EXPECT_EQ(mesh.points, before);
    EXPECT_EQ(mesh.points->count, 9);
}

TEST(ParserPrbmsh, MissingFileThrowsTheNoMeshError)
{
    Fem2d_Sys system(0, "none");
    fem2d_Parser parser;
    parser.system = &system;
    Fem2d_Mesh mesh;
    try {
        parser.read_prbmsh(&mesh, "/nonexistent/planix/none.prbmsh");
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        // An absent file has its own type and a long code, apart from the small numbers used for
        // refused text.
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 1050031);
        EXPECT_EQ(e.message, "Error: No mesh file exist.");
    }
}

TEST(ParserTokens, WordReaders)
{
    fem2d_Parser parser;
    // Each reader starts at the index it is given and stores in next where it stopped, so the
    // calls walk along one line. Blanks and braces only separate words: "{12 1.5e+00}" gives 12
    // and 1.5, and "{x}" gives x.
    char line[256] = "  {12 1.5e+00} word {x}";
    int next = 0;
    EXPECT_EQ(parser.get_integer(line, 0, &next), 12);
    EXPECT_EQ(parser.get_double(line, next, &next), 1.5);
    char word[256];
    parser.get_char(line, next, &next, word);
    EXPECT_STREQ(word, "word");
    parser.get_char(line, next, &next, word);
    EXPECT_STREQ(word, "x");
    // After x only a closing brace is left, so there is no field to read and the call must throw
    // instead of returning a number.
    EXPECT_THROW(parser.get_integer(line, next, &next), yException2D);
    try {
        // The call without the third argument must fail in the same way. The handler takes the
        // derived parse exception, so any other type fails the test.
        parser.get_integer(line, next);
        FAIL();
    } catch (const yException2D_Parse& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "get integer field error");
    }
    char keyed[256] = "Node {5} rest";
    int pos = 0;
    char key[] = "Nod";
    // The key is only the beginning of the word: "Nod" matches "Node", and reading on from pos
    // still finds the 5 in braces.
    ASSERT_TRUE(parser.after_keyword(keyed, key, &pos));
    EXPECT_EQ(parser.get_integer(keyed, pos), 5);
}

namespace {

// An empty error_code means that the reader did not throw. Its return value is checked inside
// read_unv_text and not kept here.
struct UnvRead {
    std::optional<int> error_code;
    std::string message;
};

UnvRead read_unv_text(const std::string& text, Fem2d_Mesh& mesh)
{
    TempDir dir;
    const std::string path = dir.write("case.unv", text);
    fem2d_Parser parser;
    Fem2d_Sys system(0, "case");
    parser.system = &system;
    // The UNV reader takes its target from the parser's mesh member, while read_prbmsh gets the
    // mesh as an argument.
    parser.mesh = &mesh;
    UnvRead r;
    try {
        EXPECT_EQ(parser.read_unvmsh(path.c_str()), 0);
    } catch (const yException2D& e) {
        r.error_code = e.code;
        r.message = e.message;
    }
    return r;
}

// Changes the first occurrence only. If the pattern is not found, the check fails and the text
// comes back unchanged, so an edited sample file cannot silently turn an error case into a plain
// read.
std::string replace(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(ParserUnv, MinimalFileGivesPointsTrianglesAndReferencedEdges)
{
    Fem2d_Mesh mesh;
    const UnvRead r = read_unv_text(data_text("minimal.unv"), mesh);
    ASSERT_FALSE(r.error_code) << r.message;
    EXPECT_EQ(mesh.points->count, 4);
    EXPECT_EQ(mesh.triangles->count, 2);
    // Two triangles have six sides, and the one they share is stored once, which leaves five.
    EXPECT_EQ(mesh.edges->count, 5);
    EXPECT_EQ(mesh.points->head->id, 0);
    EXPECT_EQ(mesh.points->tail->x, 1.5); // 1.5D+00
    EXPECT_EQ(mesh.xmax(), 1.5);
    // The reference keeps the property number as written, unlike the domain index of a triangle,
    // which is the property minus one: 3 gives 2 below.
    EXPECT_EQ(mesh.edges->head->reference, 3); // the beam's physical property
    EXPECT_EQ(mesh.edges->head->id, 0);
    EXPECT_EQ(mesh.edges->head->triangle1, mesh.triangles->head);
    EXPECT_EQ(mesh.triangles->head->domain_index, 2); // property 3
    EXPECT_EQ(mesh.triangles->tail->domain_index, 1);
    // Ids count the triangles alone from 0. The beam comes first in the element section but does
    // not shift them.
    EXPECT_EQ(mesh.triangles->tail->id, 1);
    // The shared side 2-3 (ids 1-2) has both triangles.
    const auto refs = references(mesh);
    EXPECT_EQ(refs.size(), 5u);
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        if (e->p1->id == 1 && e->p2->id == 2) {
            EXPECT_NE(e->triangle2, nullptr);
        }
}

TEST(ParserUnv, FileWithoutBeamsStillGetsItsEdges)
{
    std::string text = data_text("minimal.unv");
    // Removes the three lines of the beam record: its header, the extra line that beams have, and
    // its two nodes. A triangle record has only two lines.
    text = replace(text,
                   "         1        21         3         1         7         2\n         0       "
                   "  1         1\n"
                   "         1         2\n",
                   "");
    Fem2d_Mesh mesh;
    const UnvRead r = read_unv_text(text, mesh);
    ASSERT_FALSE(r.error_code) << r.message;
    // Still five, because the beam lies on a side of a triangle and the sides are made from the
    // triangles as well.
    EXPECT_EQ(mesh.edges->count, 5);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (const fem2d_Edge* e : t->edges)
            EXPECT_NE(e, nullptr);
}

TEST(ParserUnv, ErrorVariants)
{
    const std::string base = data_text("minimal.unv");
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    // Code 7 covers broken records, labels and section order, code 9 an element type that is not
    // accepted. Type and node count must be judged separately: type 40 with 1003 nodes gives 40 *
    // 1000 + 1003 = 41003, the same as 41 * 1000 + 3 for a triangle. The repeated beam here comes
    // in a further element section and gives 7; one repeated within the section gives 8 in the
    // test after this.
    const Case cases[] = {
        {"node record without four integers",
         replace(base, "         4         1         1        11", "         4         1"), 7},
        {"coordinates missing",
         replace(base,
                 "   1.5000000000000000D+00   1.0000000000000000D+00   0.0000000000000000D+00",
                 "   1.5"),
         7},
        {"labels not ascending",
         replace(base, "         4         1         1        11",
                 "         2         1         1        11"),
         7},
        {"element naming an unknown node",
         replace(base, "         2         4         3", "         2         9         3"), 7},
        {"repeated beam",
         replace(base, "    -1\n", "    -1\n") +
             "    -1\n  2412\n         9        21         3         1         7         2\n"
             "         0         1         1\n         1         2\n    -1\n",
         7},
        {"quadrilateral",
         replace(base,
                 "         3        41         2         1         7         3\n         2         "
                 "4         3",
                 "         3        44         2         1         7         4\n         2         "
                 "4         3         1"),
         9},
        {"element type beyond int",
         replace(base,
                 "         3        41         2         1         7         3\n         2         "
                 "4         3",
                 "         3   9551615         2         1         7         3\n         2         "
                 "4         3"),
         9},
        {"type and node count adding up to a triangle's",
         replace(base,
                 "         3        41         2         1         7         3\n         2         "
                 "4         3",
                 "         3        40         2         1         7      1003\n         2         "
                 "4         3         1         2         4"),
         9},
        {"elements before nodes",
         "    -1\n  2412\n         1        41         3         1         7         3\n"
         "         1         2         3\n    -1\n",
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem2d_Mesh mesh;
        const UnvRead r = read_unv_text(c.text, mesh);
        ASSERT_TRUE(r.error_code.has_value());
        EXPECT_EQ(*r.error_code, c.code) << r.message;
        EXPECT_EQ(mesh.points, nullptr); // a refused file leaves the mesh alone
    }
    Fem2d_Mesh mesh;
    // Index 5 is the quadrilateral row, so a row inserted before it means changing the index. The
    // number in the message is type * 1000 + node count: 44 * 1000 + 4 = 44004.
    const UnvRead quad = read_unv_text(cases[5].text, mesh);
    EXPECT_EQ(quad.message, "Invalid element type44004");
}

TEST(ParserUnv, RepeatedBeamIsRefused)
{
    const std::string base = data_text("minimal.unv");
    // The new beam goes in before triangle 2 and joins nodes 2 and 1, the reverse of the first
    // beam's 1 and 2. An edge is thus the same edge in either direction.
    const std::string twice =
        replace(base, "         2        41         3",
                "         9        21         3         1         7         2\n"
                "         0         1         1\n         2         1\n"
                "         2        41         3");
    Fem2d_Mesh mesh;
    const UnvRead r = read_unv_text(twice, mesh);
    ASSERT_TRUE(r.error_code);
    EXPECT_EQ(*r.error_code, 8);
    EXPECT_EQ(r.message, "Repeat edge!\n");
}

TEST(ParserUnv, UnopenableFileReturnsOneAndLeavesTheMesh)
{
    fem2d_Parser parser;
    Fem2d_Mesh mesh;
    parser.mesh = &mesh;
    // This reader reports a file it cannot open through its return value, whereas read_prbmsh
    // throws.
    EXPECT_EQ(parser.read_unvmsh("/nonexistent/planix/case.unv"), 1);
    EXPECT_EQ(mesh.points, nullptr);
}

namespace {

// Runs f with the working directory two folders below dir, where the fixed
// B-H paths "../../bh_curves/..." lead into dir.
template <class F> void in_curve_folder(const TempDir& dir, F f)
{
    // From run/case the path "../../bh_curves/bh-curve.txt" resolves to bh_curves/bh-curve.txt
    // directly inside dir.
    const auto below = dir.path() / "run" / "case";
    std::filesystem::create_directories(below);
    // The working directory belongs to the whole process. It has to be put back on both ways out,
    // or the tests that follow would run inside this test's temporary folder.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(below);
    try {
        f();
    } catch (...) {
        // Restored before the exception goes on, so that the caller's handlers already see the old
        // directory.
        std::filesystem::current_path(saved);
        throw;
    }
    std::filesystem::current_path(saved);
}

} // namespace

TEST(ParserBhCurve, PointsGoToTheirNumbersWithCommentsAndBraces)
{
    TempDir dir;
    // The columns are point number, H and B, and the lines are out of order on purpose. Number 3
    // goes to index 2, so "3 300 1.2" gives h[2] = 300 and b[2] = 1.2. The call takes the arrays
    // the other way round, b before h.
    dir.write("bh_curves/bh-curve.txt",
              "header\nNumberPoints {3}\n; a comment\n3 300 1.2\n{ 1 0 0.0}\n2 100 0.8\n");
    double b[100] = {}, h[100] = {};
    int n = 0;
    in_curve_folder(dir, [&] {
        fem2d_Parser parser;
        parser.read_BHcurve(b, h, &n);
    });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(h[0], 0.0);
    EXPECT_EQ(h[1], 100.0);
    EXPECT_EQ(h[2], 300.0);
    EXPECT_EQ(b[1], 0.8);
    EXPECT_EQ(b[2], 1.2);
}

TEST(ParserBhCurve, OutOfRangeNumbersAndMissingFilesAreRefused)
{
    // The arrays hold 100 entries and number n is stored at n - 1, so 0 and 101 would both fall
    // outside them. A count of 101 is refused although no point line follows.
    const std::pair<const char*, const char*> files[] = {
        {"point number 101", "NumberPoints 1\n101 1 1\n"},
        {"point number 0", "NumberPoints 1\n0 1 1\n"},
        {"more points than room", "NumberPoints 101\n"},
        {"missing count", "NumberPoints\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("bh_curves/bh-curve.txt", text);
        double b[100] = {}, h[100] = {};
        int n = 0;
        in_curve_folder(dir, [&] {
            fem2d_Parser parser;
            // The exception is caught inside the lambda, so in_curve_folder returns normally and
            // the loop goes on to the next file.
            EXPECT_THROW(parser.read_BHcurve(b, h, &n), yException2D_Parse);
        });
    }
    // Nothing is written to this folder, so the curve file cannot be opened. That must throw the
    // parse exception too, not return with n = 0.
    TempDir empty;
    double b[100] = {}, h[100] = {};
    int n = 0;
    in_curve_folder(empty, [&] {
        fem2d_Parser parser;
        EXPECT_THROW(parser.read_BHcurve2(b, h, &n), yException2D_Parse);
    });
}

TEST(ParserDomains, DomainListFromTheTriangles)
{
    Fem2d_Mesh mesh;
    // The third field of the element lines gives the domains 2, 0, 2, 1 in file order.
    ASSERT_FALSE(read_prbmsh_text("Node 5\n0 0 0\n1 1 0\n2 0 1\n3 1 1\n4 2 1\nElement 4\n0 T 2 0 1 "
                                  "2 0 0 0\n1 T 0 1 3 2 0 0 0\n"
                                  "2 T 2 1 4 3 0 0 0\n3 T 1 0 1 4 0 0 0\n",
                                  mesh)
                     .error_code);
    fem2d_Parser parser;
    parser.mesh = &mesh;
    parser.build_domain_list();
    std::vector<int> ids;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next) {
        ids.push_back(d->id);
        // A domain built from the mesh alone gets its own id as material number and a fixed
        // placeholder name.
        EXPECT_EQ(d->material_id, d->id);
        EXPECT_STREQ(d->name(), "tmp");
    }
    // Domains are listed in the order they first appear, neither sorted nor repeated: 2, 0, 2, 1
    // becomes 2, 0, 1.
    EXPECT_EQ(ids, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(mesh.domains->count, 3);
    EXPECT_EQ(mesh.domains->tail->next, nullptr);
}

TEST(ParserLegacy, MaterialSolverAndTableModules)
{
    TempDir dir;
    // The backslash continues TensorValue on the next line, which gives nine numbers row by row
    // with 1, 2 and 3 on the diagonal. Some entries disagree on purpose: a scalar value beside
    // Isotropic = false, three x values for NumPoints = 2, and a second table with nothing but a
    // name.
    const std::string path = dir.write(
        "case.tarn",
        "[BG] MaterialModule\n"
        "[BG] DomainMaterial\nName = iron\nID = 7\n"
        "[BG] Permeability\nIsotropic = false\nScalarValue = 500\nTensorValue = 1 0 0 \\\n0 2 0 0 "
        "0 3\n[ED] Permeability\n"
        "[BG] BHCurve\nXColumn = 0 100\nYColumn = 0 1\n[ED] BHCurve\n"
        "[BG] PermanentMagnet\nPermnantMagnetMu = 0\nPermnantMagnetBr = 0.1 0.2 0.3\n[ED] "
        "PermanentMagnet\n"
        "[ED] DomainMaterial\n[ED] MaterialModule\n"
        "[BG] SolverModule\n[BG] SolverSetup\nPrimalFormulation = true\nDualFormulation = "
        "true\nSolverType = Direct\n"
        "Frequency = 50\n[ED] SolverSetup\n[ED] SolverModule\n"
        "[BG] DataTableModule\n[BG] DataTable1\nName = curve\nNumPoints = 2\nXColumn = 1 2 "
        "3\nYColumn = 4 5\n"
        "[ED] DataTable1\n[BG] DataTable2\nName = none\n[ED] DataTable2\n[ED] DataTableModule\n");
    Fem2d_Sys system(0, "case");
    fem2d_Parser parser;
    parser.system = &system;
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The three readers share one open file and are called in the order in which their modules
    // stand in it.
    parser.read_tarn_material(file);
    parser.read_tarn_solver_setup(file);
    parser.read_tarn_table(file);
    std::fclose(file);

    ASSERT_NE(system.material_list, nullptr);
    ASSERT_EQ(system.material_list->count, 1);
    fem_Material* m = system.material_list->head;
    EXPECT_STREQ(m->get_name(), "iron");
    EXPECT_EQ(m->id, 7);
    EXPECT_EQ(m->bh_count, 0); // two points give no table
    // The scalar line was ignored (not isotropic); the tensor was read.
    const double mu0 = 1.2566370614359e-6;
    // The file gives relative permeability and the material returns it multiplied by mu0, hence
    // the division. A result of 500 would mean that the scalar line had been used.
    EXPECT_NEAR(m->get_material(2, 1) / mu0, 2.0, 1e-12);
    EXPECT_NEAR(m->get_perm_mag(2), 0.3, 1e-7); // single precision in the format
    // Both PrimalFormulation and DualFormulation are true in the file, and that combination is
    // stored as 2.
    EXPECT_EQ(system.formulation, 2);
    EXPECT_TRUE(system.use_direct_solver);
    EXPECT_EQ(system.frequency, 50.0);
    ASSERT_NE(system.table_list, nullptr);
    // DataTable2 has no points and adds no entry to the list.
    ASSERT_EQ(system.table_list->count, 1);
    // The third x value, 3, has no partner in YColumn and lies beyond NumPoints, so it is dropped.
    EXPECT_EQ(system.table_list->tables[0]->n_item(), 2);
    EXPECT_STREQ(system.table_list->tables[0]->name(), "curve");
}
