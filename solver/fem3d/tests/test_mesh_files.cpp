// Mesh files: the box read as .prbmsh and as UNV, units, prism and
// hexahedron lines of version 2, bad input refused with the reader's
// error, the connectivity read back from the mesh file and the writers.
#include "box_mesh.h"
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using voluna_test::read_prbmsh_text;

constexpr double kTol = 1e-12; // sums of a few hundred exact products

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison and not as an error here.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is complete on disk before a reader opens the path.
void spit(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Tallies facets by positive reference and passes over zero and negative ones. The result does not
// depend on facet order or ids, so meshes from different readers can be compared.
std::map<int, int> facet_refs(const Fem3d_Mesh& mesh)
{
    std::map<int, int> refs;
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next)
        if (f->ref > 0)
            ++refs[f->ref];
    return refs;
}

TEST(MeshFiles, BoxReadsTheSameAsPrbmshAndAsUnv)
{
    ombrelix_test::TempFolder folder;
    const std::string prbmsh = (folder.path() / "box.prbmsh").string();
    const std::string unv = (folder.path() / "box.unv").string();
    voluna_test::write_box_prbmsh(prbmsh, 2, 3.0);
    voluna_test::write_box_unv(unv, 2, 3.0);
    auto a = voluna_test::read_prbmsh_file(prbmsh);
    Fem3d_Mesh b;
    fem3d_Parser parser(nullptr, &b);
    // The UNV reader reports on stdout, and the capture has to start before the call for the Betti
    // number line to be found.
    testing::internal::CaptureStdout();
    ASSERT_EQ(parser.read_unvmsh(unv.c_str()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" Betti number = 0\n"), std::string::npos);
    // The two meshes are compared by counts, reference tallies and volume, none of which needs the
    // readers to number their entities alike.
    EXPECT_EQ(b.points->count, a->points->count);
    EXPECT_EQ(b.edges->count, a->edges->count);
    EXPECT_EQ(b.facets->count, a->facets->count);
    EXPECT_EQ(b.elements->count, a->elements->count);
    EXPECT_EQ(facet_refs(b), facet_refs(*a));
    EXPECT_NEAR(voluna_test::total_volume(b), 27.0, kTol);
    EXPECT_NEAR(voluna_test::total_volume(*a), 27.0, kTol);
    for (const fem3d_Element* el = b.elements->head; el; el = el->next)
        EXPECT_EQ(el->domain_id, 1); // physical property 2
    for (const fem3d_Facet* f = b.facets->head; f; f = f->next) {
        // A facet without a first element or without one of its three edges would mean the
        // connectivity was not completed; the assertion ends the test at the first such facet.
        ASSERT_NE(f->elem[0], nullptr) << f->id;
        for (int m = 0; m < 3; ++m)
            ASSERT_NE(f->edges[m], nullptr) << f->id;
    }
    // A file that cannot be found is reported by the return value 1, not by an exception.
    EXPECT_EQ(parser.read_unvmsh((folder.path() / "missing.unv").c_str()), 1);
}

TEST(MeshFiles, MetreCoordinatesAreTheMillimetreOnesTimesAThousandth)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 1, 5.0);
    // The same file is read twice, so both lists have equal length and order. The loop below
    // depends on this: it steps p and q together but tests only p.
    auto mm = voluna_test::read_prbmsh_file(path);
    auto m = voluna_test::read_prbmsh_file(path);
    mm->scaling_factor = 0.001;
    mm->unit = "mm";
    m->scaling_factor = 1.0;
    m->unit = "m";
    mm->scale_mesh();
    m->scale_mesh();
    for (const fem3d_Point *p = mm->points->head, *q = m->points->head; p;
         p = p->next, q = q->next) {
        EXPECT_DOUBLE_EQ(q->x, 0.001 * p->x);
        EXPECT_DOUBLE_EQ(q->y, 0.001 * p->y);
        EXPECT_DOUBLE_EQ(q->z, 0.001 * p->z);
    }
    // The box is written with side 5.0. It stays 5.0 under "mm" and becomes 0.005 under "m"; the
    // feature size of that cube equals its diagonal, 0.005 times sqrt(3).
    EXPECT_DOUBLE_EQ(mm->xmax(), 5.0);
    EXPECT_DOUBLE_EQ(m->xmax(), 0.005);
    EXPECT_NEAR(m->feature_size(), 0.005 * std::sqrt(3.0), 1e-15);
}

// One prism and one hexahedron, version 2 lines with 9 and 12 edge
// references: counts and outward normals of their boundary facets.
TEST(MeshFiles, PrismAndHexahedronLinesOfVersionTwo)
{
    // The corners of the unit cube. The prism takes 0, 1, 3 and the nodes above them, which is
    // half the cube, and leaves nodes 2 and 6 unused.
    const std::string nodes = "Version {2}\nNode {8}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0 0 "
                              "1\n5 1 0 1\n6 1 1 1\n7 0 1 1\n";
    auto prism = read_prbmsh_text(
        nodes + "Element {1}\n 0 PSMLIN 1 0 1 3 4 5 7 1 2 3 4 5 9 9 9 9 9 9 9 9 9\n");
    // Three edges at the bottom, three at the top and three upright make 9; two triangles and
    // three quadrilaterals make 5 facets.
    EXPECT_EQ(prism->edges->count, 9);
    EXPECT_EQ(prism->facets->count, 5);
    auto hexa = read_prbmsh_text(nodes + "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 " +
                                 "8 8 8 8 8 8 8 8 8 8 8 8\n");
    EXPECT_EQ(hexa->edges->count, 12);
    EXPECT_EQ(hexa->facets->count, 6);
    for (Fem3d_Mesh* mesh : {prism.get(), hexa.get()}) {
        const fem3d_Element* el = mesh->elements->head;
        // The mean of the vertices lies inside a convex element, so the vector from it to any
        // point of a facet has a positive product with the outward normal. An inward normal would
        // turn the sign.
        double g[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < el->n_vertices; ++i) {
            g[0] += el->vertices[i]->x / el->n_vertices;
            g[1] += el->vertices[i]->y / el->n_vertices;
            g[2] += el->vertices[i]->z / el->n_vertices;
        }
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            const double d[3] = {f->points[0]->x - g[0], f->points[0]->y - g[1],
                                 f->points[0]->z - g[2]};
            // For unit normals the product is the distance from the mean to the facet plane: 0.5
            // in the cube, and in the prism 0.5, 1/3 or, at the slanted side, about 0.236. The
            // bound 0.1 stays below them all.
            EXPECT_GT(f->on[0] * d[0] + f->on[1] * d[1] + f->on[2] * d[2], 0.1) << f->id;
        }
    }
}

// A prism whose bottom triangle is listed out of id order: the reader sorts
// the bottom by id and moves each top node with the node below it, and
// every facet keeps the reference its file column gave it.
TEST(MeshFiles, PrismListedOutOfIdOrderKeepsItsShapeAndFacetReferences)
{
    // Bottom ids 0, 1, 2 at z = 0, tops 3, 4, 5 above them.
    const std::string nodes = "Node {6}\n0 1 0 0\n1 0 1 0\n2 0 0 0\n3 1 0 1\n4 0 1 1\n5 0 0 1\n";
    // Row f gives the corners of the facet in file column f, as positions in the element line and
    // not as node ids; -1 pads the two triangles.
    constexpr int kFacets[5][4] = {
        {0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 3, 4}, {0, 2, 3, 5}, {1, 2, 4, 5}};
    // These are all six orders of the three bottom nodes, the sorted one included.
    const int bottoms[][3] = {{2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}, {0, 1, 2}};
    for (const auto& bottom : bottoms) {
        const int listed[6] = {bottom[0],     bottom[1],     bottom[2],
                               bottom[0] + 3, bottom[1] + 3, bottom[2] + 3};
        std::string line = " 0 PSMLIN 1";
        for (int id : listed)
            line += " " + std::to_string(id);
        // Distinct references 11 to 15 make it possible to tell from a facet which file column it
        // came from.
        for (int f = 0; f < 5; ++f)
            line += " " + std::to_string(11 + f);
        SCOPED_TRACE(line);
        auto mesh = read_prbmsh_text(nodes + "Element {1}\n" + line + "\n");
        const fem3d_Element* el = mesh->elements->head;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(el->vertices[i]->id, i);
            EXPECT_EQ(el->vertices[i + 3]->x, el->vertices[i]->x);
            EXPECT_EQ(el->vertices[i + 3]->y, el->vertices[i]->y);
            EXPECT_EQ(el->vertices[i + 3]->z, 1.0);
        }
        for (int j = 0; j < el->n_facets; ++j) {
            const fem3d_Facet* f = el->facets[j];
            // The reference minus 11 is used as an index into kFacets below, so a value outside 11
            // to 15 has to stop the test first.
            ASSERT_GE(f->ref, 11);
            ASSERT_LE(f->ref, 15);
            // Sets are compared because the order of points within a facet is not at issue. For
            // the bottom 2, 0, 1 the line lists 2 0 1 5 3 4; reference 14 means row {0, 2, 3, 5},
            // so that facet must hold nodes 2, 1, 5 and 4.
            std::multiset<int> expected, actual;
            for (int k = 0; k < 4 && kFacets[f->ref - 11][k] >= 0; ++k)
                expected.insert(listed[kFacets[f->ref - 11][k]]);
            for (int k = 0; k < f->n_points; ++k)
                actual.insert(f->points[k]->id);
            EXPECT_EQ(actual, expected) << "facet reference " << f->ref;
        }
    }
}

TEST(MeshFiles, HexahedraMeetingInOppositeOrderAreRefused)
{
    const std::string text =
        "Node {12}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0 0 1\n5 1 0 1\n6 1 1 1\n7 0 1 1\n"
        "8 2 0 0\n9 2 1 0\n10 2 0 1\n11 2 1 1\nElement {2}\n"
        " 0 HEXLIN 1 0 1 2 3 4 5 6 7 0 0 0 0 0 0\n"
        " 1 HEXLIN 1 1 8 9 2 5 10 11 6 0 0 0 0 0 0\n";
    // The second hexahedron presents the shared side (1, 2, 6, 5) as (5, 6, 2, 1) reversed.
    const std::string reversed =
        "Node {12}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0 0 1\n5 1 0 1\n6 1 1 1\n7 0 1 1\n"
        "8 2 0 0\n9 2 1 0\n10 2 0 1\n11 2 1 1\nElement {2}\n"
        " 0 HEXLIN 1 0 1 2 3 4 5 6 7 0 0 0 0 0 0\n"
        " 1 HEXLIN 1 5 10 11 6 1 8 9 2 0 0 0 0 0 0\n";
    auto two = read_prbmsh_text(text);
    // Two hexahedra have 6 facets each and share one, which must be registered once: 6 + 6 - 1 =
    // 11.
    EXPECT_EQ(two->facets->count, 11);
    // The second element has the same eight corners as in the accepted mesh, with its bottom and
    // top exchanged. Only the order differs, so the refusal comes from the way the shared side is
    // met.
    try {
        read_prbmsh_text(reversed);
        FAIL() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050019);
    }
}

// One input with the outcome expected of it: type and code are those of the yException3D the
// reader throws.
struct BadInput {
    const char* name;
    std::string text;
    int type, code; // type 0: read without error
};

const std::string kGoodNodes = "Node {4}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n";

TEST(MeshFiles, BadInputIsRefusedWithTheReadersError)
{
    // Ids start at 0 and must follow one another, so with four nodes 4 is already out of range.
    // Counts are binding: a header of 2 with one element line is refused. The over-long line is
    // refused even though its excess is only blanks. Among the accepted rows are a surface header
    // with nothing after it, an opening brace before a node line, and the number 4 in place of the
    // word TETLIN.
    const BadInput cases[] = {
        {"missing count", "Node\n 0 0 0 0\n", 3, 1050014},
        {"node count zero", "Node {0}\n", 1, 1},
        {"unknown word", kGoodNodes + "Element {1}\n 0 TETRA 1 0 1 2 3 0 0 0 0\n", 7, 1050013},
        {"node out of range", kGoodNodes + "Element {1}\n 0 TETLIN 1 0 1 2 4 0 0 0 0\n", 1, 1},
        {"negative node", kGoodNodes + "Element {1}\n 0 TETLIN 1 0 -1 2 3 0 0 0 0\n", 1, 1},
        {"non-consecutive nodes", "Node {4}\n 0 0 0 0\n 1 1 0 0\n 3 0 1 0\n 2 0 0 1\n", 3, 1050019},
        {"element before node", "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n" + kGoodNodes, 3,
         1050019},
        {"element count zero", kGoodNodes + "Element {0}\n", 3, 1050019},
        {"missing element line", kGoodNodes + "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n", 1, 1},
        {"missing coordinate", "Node {1}\n 0 0 0\n", 3, 1050018},
        {"over-long line",
         kGoodNodes + "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0" + std::string(300, ' ') + "\n", 3,
         1050015},
        {"empty surface part",
         kGoodNodes + "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\nSurfaceMesh\n", 0, 0},
        {"last line without newline", kGoodNodes + "Element {1}\n 0 TETLIN 1 0 1 2 3 0 0 0 0", 0,
         0},
        {"braced counts and comments",
         "Version {1}\nNode {4}\n; a comment\n { 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n"
         " 3 0 0 1\nElement {1}\n 0 4 1 0 1 2 3 0 0 0 0\n",
         0, 0},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto mesh = read_prbmsh_text(c.text);
            // Reaching this point means nothing was thrown, which is right only for type 0. The
            // counts are looked at for those rows alone: one tetrahedron with its 4 facets.
            EXPECT_EQ(c.type, 0) << "accepted";
            if (c.type == 0) {
                EXPECT_EQ(mesh->elements->count, 1);
                EXPECT_EQ(mesh->facets->count, 4);
            }
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type) << e.message;
            EXPECT_EQ(e.code, c.code) << e.message;
        }
    }
}

TEST(MeshFiles, OriginalConnectivityIsReadBackWithItsRowsChecked)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "two.prbmsh").string();
    // The first element lists its nodes as 3 1 2 0 on purpose, so that a table filled from sorted
    // vertices would not pass for one filled in file order.
    const std::string body =
        "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\nElement {2}\n"
        " 0 TETLIN 7 3 1 2 0 0 0 0 0\n 1 TETLIN 7 1 2 3 4 0 0 0 0\n";
    spit(path, body);
    auto mesh = voluna_test::read_prbmsh_file(path);
    Fem3d_Sys sys(0);
    std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s", path.c_str());
    // read_original_mesh finds the file through sys->mesh_file. The mesh only borrows this local
    // object, which is destroyed before the mesh, so the pointer is reset to null further down.
    mesh->sys = &sys;
    int rows[2][8] = {};
    // The table is an array of row pointers supplied by the caller, one row per element of the
    // mesh.
    int* table[2] = {rows[0], rows[1]};
    testing::internal::CaptureStdout();
    mesh->read_original_mesh(table);
    testing::internal::GetCapturedStdout();
    const int expected[2][4] = {{3, 1, 2, 0},
                                {1, 2, 3, 4}}; // as in the file, after the one domain number
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[r][k], expected[r][k]) << r << " " << k;
    // Both limits are exclusive: with 5 points the highest vertex id is 4, and with 2 rows the
    // highest element id is 1.
    const BadInput refused[] = {
        {"vertex equal to the point count",
         " 0 TETLIN 7 3 1 2 5 0 0 0 0\n 1 TETLIN 7 1 2 3 4 0 0 0 0\n", 1, 1},
        {"element outside the rows", " 0 TETLIN 7 3 1 2 0 0 0 0 0\n 2 TETLIN 7 1 2 3 4 0 0 0 0\n",
         3, 1050019},
    };
    for (const BadInput& c : refused) {
        SCOPED_TRACE(c.name);
        // Only the file changes. The mesh in memory keeps its 5 points and 2 elements, and the
        // rows are checked against those.
        spit(path,
             "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\nElement {2}\n" + c.text);
        testing::internal::CaptureStdout();
        try {
            mesh->read_original_mesh(table);
            ADD_FAILURE() << "accepted";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
        }
        // Reached after a throw as well as after an unexpected success. GoogleTest allows one
        // stdout capture at a time, so this one must end before the next round starts another.
        testing::internal::GetCapturedStdout();
    }
    std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s",
                  (folder.path() / "gone.prbmsh").c_str());
    // Here a file that is gone leads to an exception, unlike read_unvmsh, which returns 1.
    EXPECT_THROW(mesh->read_original_mesh(table), yException3D);
    mesh->sys = nullptr;

    // A row holds four ids: a prism's and a brick's further corners are
    // read and checked but not stored past the row.
    const std::string cube = "Node {8}\n 0 0 0 0\n 1 1 0 0\n 2 1 1 0\n 3 0 1 0\n 4 0 0 1\n 5 1 0 "
                             "1\n 6 1 1 1\n 7 0 1 1\n";
    const struct {
        const char* line;
        int first_four[4];
    } solids[] = {
        {" 0 PSMLIN 1 2 0 1 6 4 5 0 0 0 0 0\n", {2, 0, 1, 6}},
        {" 0 HEXLIN 1 0 1 2 3 4 5 6 7 0 0 0 0 0 0\n", {0, 1, 2, 3}},
    };
    for (const auto& c : solids) {
        SCOPED_TRACE(c.line);
        const std::string solid = (folder.path() / "solid.prbmsh").string();
        spit(solid, cube + "Element {1}\n" + c.line);
        auto one = voluna_test::read_prbmsh_file(solid);
        std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s", solid.c_str());
        one->sys = &sys;
        int guarded[6];
        // The row proper is the first four places; the two behind it hold -7 to show a write past
        // the end. For the prism 2 0 1 6 4 5 the ids 4 and 5 would land exactly there.
        std::fill(guarded, guarded + 6, -7);
        int* solid_table[1] = {guarded};
        testing::internal::CaptureStdout();
        one->read_original_mesh(solid_table);
        testing::internal::GetCapturedStdout();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(guarded[k], c.first_four[k]) << k;
        EXPECT_EQ(guarded[4], -7);
        EXPECT_EQ(guarded[5], -7);
        one->sys = nullptr;
    }
}

TEST(MeshFiles, WordAndLineReaders)
{
    int next = 0;
    // Blanks and an opening brace are skipped before the digits. The text has two blanks, the
    // brace at index 2 and the digits at 3 and 4, so reading can go on at index 5.
    EXPECT_EQ(Fem3d_Mesh::get_integer("  {12 x", 0, &next), 12);
    EXPECT_EQ(next, 5);
    testing::internal::CaptureStdout();
    // Starting at index 3 leaves only blanks, and a number that is not there is an error rather
    // than a zero.
    EXPECT_THROW(Fem3d_Mesh::get_integer("abc   ", 3, &next), yException3D);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "get_integer error! No input read.\n");
    std::string text = "; comment\nlast";
    // The stream reads directly from the string's buffer, so text must stay alive and unchanged
    // until fclose.
    FILE* f = fmemopen(text.data(), text.size(), "r");
    char line[256];
    Fem3d_Mesh::get_string(f, line);
    EXPECT_STREQ(line, "last"); // the last line keeps its last character
    std::fclose(f);
    char word[256] = "unchanged";
    fem3d_Parser::get_char("  {name}", 0, word);
    EXPECT_STREQ(word, "name");
    // With no word to read, the buffer is left alone and still holds the previous one. A caller
    // cannot tell the two results apart by the word, and has to initialise the buffer itself.
    fem3d_Parser::get_char("   ", 0, word);
    EXPECT_STREQ(word, "name");
}

TEST(MeshFiles, MshWriterSwapsTheLastVerticesOfANegativeTetrahedron)
{
    // The second tetrahedron, 0 2 3 4, has node 4 at x = -1 and a triple product of -1. The writer
    // exchanges its last two vertices and writes 0 2 4 3, which makes the product +1; the first is
    // already positive and keeps its order.
    auto mesh =
        read_prbmsh_text("Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 -1 0 0\n"
                         "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 0 2 3 4 0 0 0 0\n");
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "case").string();
    mesh->write_msh(base.c_str());
    // The comparison is by exact text, so column widths, the number of decimals and the blank at
    // the end of each element line are part of the format being held fixed.
    const std::string golden = "5     3\n"
                               "     0    0.000000e+00    0.000000e+00    0.000000e+00\n"
                               "     1    1.000000e+00    0.000000e+00    0.000000e+00\n"
                               "     2    0.000000e+00    1.000000e+00    0.000000e+00\n"
                               "     3    0.000000e+00    0.000000e+00    1.000000e+00\n"
                               "     4   -1.000000e+00    0.000000e+00    0.000000e+00\n"
                               "2\n"
                               "       0   4   1   0      0      1      2      3 \n"
                               "       1   4   1   0      0      2      4      3 \n";
    EXPECT_EQ(slurp(base + "_new.msh"), golden);
    // A path that cannot be opened must throw, so that a lost output does not go unnoticed.
    EXPECT_THROW(mesh->write_msh((folder.path() / "no/such/folder/case").c_str()), yException3D);
}

} // namespace
