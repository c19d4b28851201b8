// The .prbmsh writers against golden bytes, and the parsers' refusals: the
// format's own faults and the forms that the solvers would read otherwise.
#include "PrbmshFormat.h"

#include <gtest/gtest.h>

#include <string>

using namespace kor::msh2prbmsh;

namespace {

// After the word come the domain, four nodes, four face references and six edge references, 17
// fields in all with the element number. The last node's z of 0.1 prints as 1.0000000000000001e-01
// because 17 significant digits are written.
const std::string kOneTet =
    "Version  {2}\n"
    "Node  {4}\n"
    "     0  0.0000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
    "     1  1.0000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
    "     2  0.0000000000000000e+00  1.0000000000000000e+00  0.0000000000000000e+00\n"
    "     3  0.0000000000000000e+00  0.0000000000000000e+00  1.0000000000000001e-01\n"
    "\n"
    "Element  {1}\n"
    "       0 TETLIN      1      0      1      2      3      5      0      0      0      0      0  "
    "    0      0      0"
    "      0\n";

// The first value of each node is its id, which equals its position in the vector; x, y and z
// follow.
std::vector<node> unitTetNodes()
{
    return {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 0.1}};
}

} // namespace

TEST(PrbmshWriter, OneTetrahedronMatchesGoldenBytes)
{
    tetElem t;
    t.Domain = 1;
    t.Nodes = {0, 1, 2, 3};
    // The 5 lands in the first field after the nodes. EdgeRefs is not set and must come out as six
    // zeros.
    t.FacetRefs = {5, 0, 0, 0};
    EXPECT_EQ(writePrbmsh(unitTetNodes(), {t}), kOneTet);
}

TEST(PrbmshWriter, OneTriangleMatchesGoldenBytes)
{
    // The fields after the word are nine characters wide here and seven in the tetrahedron line,
    // so the two layouts can't share one golden line format.
    triElem t;
    t.Domain = 0;
    t.Nodes = {0, 1, 2};
    t.EdgeRefs = {4, 0, 7};
    // The minus sign and the three-digit exponent each lengthen their line by one character: the
    // expected text keeps two blanks between fields and does not realign the columns.
    const std::vector<node> nodes = {{0, 0, 0, 0}, {1, -2.5, 0, 0}, {2, 0, 1e-300, 0}};
    EXPECT_EQ(writePrbmsh2D(nodes, {t}),
              "Version  {2}\n"
              "Node  {3}\n"
              "     0  0.0000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
              "     1  -2.5000000000000000e+00  0.0000000000000000e+00  0.0000000000000000e+00\n"
              "     2  0.0000000000000000e+00  1.0000000000000000e-300  0.0000000000000000e+00\n"
              "\n"
              "Element  {1}\n"
              "       0 TRI3LIN        0        0        1        2        4        0        7\n");
}

TEST(PrbmshParser, WrittenTextReadsBackExactly)
{
    const auto parsed = parsePrbmsh(kOneTet);
    ASSERT_FALSE(parsed.err) << parsed.err.text();
    ASSERT_EQ(parsed.value.Nodes.size(), 4u);
    EXPECT_EQ(parsed.value.Nodes[3].Z, 0.1); // 17 digits round-trip a double
    ASSERT_EQ(parsed.value.Cells.size(), 1u);
    EXPECT_EQ(parsed.value.Cells[0].FacetRefs[0], 5);
    EXPECT_EQ(parsed.value.Cells[0].Domain, 1);
}

TEST(PrbmshParser, AcceptsTheFormsEverySolverReads)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // None of these texts has a Version line. The padded line has 7 + 247 characters and a line
    // feed, 255 bytes, the longest accepted. The second case shows that 3 stands for TRI3LIN and
    // that the first element number need not be 0.
    const Case cases[] = {
        {"bare count and lower-case word",
         "Node 3\n0 0 0 0\n1 1 0 0\n2 0 1 0\nElement {1}\n0 tri3lin 4 0 1 2 0 0 0\n"},
        {"alias word, CRLF line ends",
         "Node {3}\r\n0 0 0 0\r\n1 1 0 0\r\n2 0 1 0\r\n\r\nElement {1}\r\n7 3 4 0 1 2 0 0 0\r\n"},
        {"line of 255 bytes with its line feed",
         "Node 3\n0 0 0 0" + std::string(247, ' ') +
             "\n1 1 0 0\n2 0 1 0\nElement {1}\n0 3 4 0 1 2 0 0 0\n"},
        {"Edge block after the elements is skipped",
         "Node {3}\n0 0 0 0\n1 1 0 0\n2 0 1 0\nElement {1}\n0 TRI3LIN 4 0 1 2 0 0 0\nEdge {1}\n\n0 "
         "SEG2LIN 3 0 1\n"},
    };
    // Every text describes one triangle in domain 4, so the same two checks fit all cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parsePrbmsh2D(c.text);
        // A fatal failure ends the whole test, so the cases after it are not tried.
        ASSERT_FALSE(parsed.err) << parsed.err.text();
        EXPECT_EQ(parsed.value.Cells.size(), 1u);
        EXPECT_EQ(parsed.value.Cells[0].Domain, 4);
    }
}

TEST(PrbmshParser, RefusesFaultsWithTheirLineAndMessage)
{
    const std::string nodes3 = "Node {3}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"version 0", "Version {0}\n" + nodes3, "line 1: invalid prbmsh version 0"},
        {"node lines short of the count",
         "Node {3}\n0 0 0 0\n1 1 0 0\nElement {1}\n0 TRI3LIN 1 0 1 1 0 0 0\n",
         "line 4: Node section declared 3 nodes, got 2"},
        {"element lines short of the count",
         nodes3 + "Element {5}\n0 3 1 0 1 2 0 0 0\n1 3 1 0 1 2 0 0 0\n",
         "Element section declared 5 elements, got 2"},
        {"header without count", "Node\n", "line 1: Node header missing count"},
        {"count not a number", "Node {x}\n", "line 1: invalid Node count \"{x}\""},
        {"count zero", "Node {0}\n", "line 1: Node count must be positive"},
        {"surface mesh", "SurfaceMesh\n", "line 1: SurfaceMesh is not supported"},
        {"comment line", "; comment\n" + nodes3, "line 1: unexpected content \"; comment\""},
        {"bad y", "Node {1}\n0 0 q 0\n", "line 2: invalid node y"},
        {"prism word", nodes3 + "Element {1}\n0 PSMLIN 1 0 1 2 0 0 0\n",
         "line 6: unsupported prbmsh element type PSMLIN"},
        {"unknown node", nodes3 + "Element {1}\n0 3 1 0 1 9 0 0 0\n",
         "element 0 references unknown node 9"},
        {"missing elements", nodes3, "missing Element section"},
        // Forms that the solvers read differently from the backend.
        {"node ids not from 0", "Node {3}\n10 0 0 0\n11 1 0 0\n12 0 1 0\n",
         "line 2: node id 10 out of order, want 0 (node ids run 0, 1, 2, ... in file order)"},
        {"node ids out of order", "Node {3}\n0 0 0 0\n2 1 0 0\n1 0 1 0\n",
         "line 3: node id 2 out of order, want 1 (node ids run 0, 1, 2, ... in file order)"},
        {"empty line inside the node block", "Node {3}\n0 0 0 0\n\n1 1 0 0\n2 0 1 0\n",
         "line 3: empty line inside the Node block"},
        {"empty line inside the element block",
         nodes3 + "Element {2}\n0 3 1 0 1 2 0 0 0\n\n1 3 1 0 1 2 0 0 0\n",
         "line 7: empty line inside the Element block"},
        {"blanks inside the braces", "Node { 3 }\n",
         "line 1: invalid Node count \"{ 3 }\": the count must be one field, without blanks"},
        {"line of 256 bytes", "Node {1}\n0 0 0 0" + std::string(248, ' ') + "\n",
         "line 2: line is 256 bytes long; solver mesh lines must be shorter than 256 bytes"},
        {"version 1 triangle without edge references", nodes3 + "Element {1}\n0 3 1 0 1 2\n",
         "line 6: TRI3LIN line has 6 fields, want 9"},
        {"element numbers not consecutive",
         nodes3 + "Element {2}\n0 3 1 0 1 2 0 0 0\n5 3 1 0 1 2 0 0 0\n",
         "line 7: element number 5 does not follow 0 (element numbers run consecutively)"},
        {"second node section", nodes3 + "Node {3}\n", "line 5: second Node section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parsePrbmsh2D(c.text);
        ASSERT_TRUE(parsed.err);
        // The whole text is compared, so any change of wording or line number in the parser has to
        // be repeated in the table.
        EXPECT_EQ(parsed.err.text(), c.message);
        // No partial mesh comes back, even where the node block was read completely before the
        // fault.
        EXPECT_TRUE(parsed.value.Nodes.empty());
    }
}

TEST(PrbmshParser, TetrahedronLineVersions)
{
    const std::string nodes = "Node {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n";
    // Version 1 (no Version line): 11 fields suffice; 17 are read with edges.
    auto p = parsePrbmsh(nodes + "Element {1}\n0 TETLIN 1 0 1 2 3 0 0 0 0\n");
    // The 11 fields are number, word, domain, four nodes and four face references; the six edge
    // references make it 17.
    ASSERT_FALSE(p.err) << p.err.text();
    // The 9 is the twelfth field, the first after the face references, so it must arrive in
    // EdgeRefs[0]. The word 4 stands for TETLIN.
    p = parsePrbmsh(nodes + "Element {1}\n0 4 1 0 1 2 3 0 0 0 0 9 0 0 0 0 0\n");
    ASSERT_FALSE(p.err) << p.err.text();
    EXPECT_EQ(p.value.Cells[0].EdgeRefs[0], 9);
    // The same 11 fields that passed above are refused once the text declares version 2, where the
    // edge references are required.
    p = parsePrbmsh("Version {2}\n" + nodes + "Element {1}\n0 TETLIN 1 0 1 2 3 0 0 0 0\n");
    ASSERT_TRUE(p.err);
    EXPECT_EQ(p.err.text(), "line 8: TETLIN line has 11 fields, want 17");
}

TEST(PrbmshParser, HugeDeclaredCountsReserveNothing)
{
    // A header of 10^12 nodes with one node line fails at the end, without
    // sizing anything by the declared count.
    const auto p = parsePrbmsh("Node {1000000000000}\n0 0 0 0\n");
    // The count is also beyond 32 bits, and the message must repeat it undamaged. The text ends
    // inside the node block, so the error names no line.
    ASSERT_TRUE(p.err);
    EXPECT_EQ(p.err.text(), "Node section declared 1000000000000 nodes, got 1");
}
