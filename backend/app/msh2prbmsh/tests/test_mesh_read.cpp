// Reading stored solver meshes (views, counts, references), the legacy VTK
// views themselves, the MSH 2 reader and the conversion of a small gmsh
// output in 3-D and 2-D.
#include "Convert.h"
#include "Msh2Reader.h"
#include "Read.h"
#include "VtkViews.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kor::msh2prbmsh;
using Ints = std::vector<std::int64_t>;

namespace {

// Two tetrahedra sharing face 1 2 3 (nodes 0..4).
std::string twoTets(const std::string& cell0, const std::string& cell1)
{
    return "Version  {2}\nNode  {5}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n4 1 1 1\n\nElement  "
           "{2}\n" +
           cell0 + "\n" + cell1 + "\n";
}

// A unit square split into two triangles, domains 3 and 8, with boundary
// references on its outer edges.
const std::string kSquare2D =
    "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n\nElement  {2}\n"
    "0 TRI3LIN 3 0 1 2 1 0 0\n"
    "1 TRI3LIN 8 0 2 3 0 4 2\n";

} // namespace

// The three edge slots of a triangle stand for its edges 12, 13 and 23. Cell 1 has nodes 0 2 3 and
// references 0 4 2, so edge 0-3 gets 4 and edge 2-3 gets 2. Edge 1-2 and the diagonal 0-2 carry 0
// and stay out of the boundary view, which leaves three lines.
TEST(MeshRead, TwoDimensionalSquare)
{
    const auto r = Read(kSquare2D);
    ASSERT_FALSE(r.err) << r.err.text();
    const ConversionResult& m = r.value;
    EXPECT_EQ(m.Dimension, 2);
    EXPECT_EQ(m.NodeCount, 4);
    EXPECT_EQ(m.TriangleCount, 2);
    EXPECT_EQ(m.TetrahedronCount, 0);
    EXPECT_EQ(m.DomainIDs, (Ints{3, 8}));
    EXPECT_EQ(m.DomainTags, (Ints{3, 8}));
    EXPECT_EQ(m.FacetRefs, (Ints{1, 2, 4}));
    EXPECT_EQ(m.BoundaryCellCount, 3);
    EXPECT_TRUE(m.EdgeVTK.empty());
    // The text comes back byte for byte; it is not written anew from the parsed cells.
    EXPECT_EQ(m.Prbmsh, kSquare2D);
    // Boundary lines sorted by reference: 0-1 (1), 2-3 (2), 0-3 (4).
    EXPECT_NE(m.BoundaryVTK.find("KOR msh2prbmsh 2D boundary mesh\n"), std::string::npos);
    // The second number after CELLS counts all integers that follow: three lines of one length and
    // two nodes each make 9.
    EXPECT_NE(m.BoundaryVTK.find("CELLS 3 9\n2 0 1\n2 2 3\n2 0 3\n"), std::string::npos);
    EXPECT_NE(m.BoundaryVTK.find("SCALARS facet_refs int 1\nLOOKUP_TABLE default\n1\n2\n4\n"),
              std::string::npos);
    // Cell type 5 is the VTK triangle. Each row has a length and three nodes, hence 8 integers for
    // two cells.
    EXPECT_NE(m.ResultVTK.find("CELLS 2 8\n3 0 1 2\n3 0 2 3\nCELL_TYPES 2\n5\n5\n"),
              std::string::npos);
    EXPECT_NE(m.ResultVTK.find("SCALARS domainID int 1\nLOOKUP_TABLE default\n3\n8\n"),
              std::string::npos);
}

// After the domain and four nodes, a TETLIN line has four face slots (123, 124, 134, 234) and six
// edge slots (12, 13, 23, 14, 24, 34). Face 1 2 3 is the last face slot of the first cell, with 0,
// and the first slot of the second cell, with 7; it counts once, as 7.
TEST(MeshRead, SharedFaceTakesTheLaterReferenceAndEdgesMustAgree)
{
    const std::string c0 = "0 TETLIN 1 0 1 2 3 3 0 0 0 4 0 0 0 0 0";
    const std::string c1 = "1 TETLIN 2 1 2 3 4 7 0 0 0 4 0 0 0 0 0";
    auto r = Read(twoTets(c0, c1));
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.Dimension, 3);
    EXPECT_EQ(r.value.FacetRefs, (Ints{3, 7}));
    EXPECT_EQ(r.value.BoundaryCellCount, 2); // face 0 1 2 (3) and face 1 2 3 (7)
    EXPECT_EQ(r.value.EdgeRefs, (Ints{4}));
    // Edge 1-2 is 0 in the first cell and 4 in the second. A zero beside a positive reference is
    // no conflict, and both edges share reference 4, so there are two cells but one distinct
    // value.
    EXPECT_EQ(r.value.EdgeCellCount, 2); // edges 0-1 and 1-2
    EXPECT_EQ(r.value.DomainIDs, (Ints{1, 2}));

    // Edge 1-2 is slot 1 of the second cell; give it 9 where the first cell's
    // slot 3 (edge 1-2) says 4.
    const std::string c0b = "0 TETLIN 1 0 1 2 3 0 0 0 0 0 0 4 0 0 0";
    const std::string c1b = "1 TETLIN 2 1 2 3 4 0 0 0 0 9 0 0 0 0 0";
    r = Read(twoTets(c0b, c1b));
    ASSERT_TRUE(r.err);
    // The message names the references in cell order: 4 from the first cell, then 9 from the
    // second.
    EXPECT_EQ(r.err.text(), "TETLIN edge has conflicting references 4 and 9");
}

TEST(MeshRead, ChoosesTheDimensionByTheElementWords)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message; // empty: accepted
    };
    const Case cases[] = {
        {"lower-case tetrahedra",
         twoTets("0 tetlin 1 0 1 2 3 0 0 0 0 0 0 0 0 0 0",
                 "1 tetlin 1 1 2 3 4 0 0 0 0 0 0 0 0 0 0"),
         ""},
        {"a TRI3LIN in an Edge block makes it mixed",
         twoTets("0 TETLIN 1 0 1 2 3 0 0 0 0 0 0 0 0 0 0",
                 "1 TETLIN 1 1 2 3 4 0 0 0 0 0 0 0 0 0 0") +
             "Edge {1}\n0 TRI3LIN\n",
         kMixedMesh},
        {"prisms only", twoTets("0 PSMLIN 1 0 1 2 3 0 0 0 0", "1 PSMLIN 1 0 1 2 3 0 0 0 0"),
         "line 10: unsupported prbmsh element type PSMLIN"},
    };
    for (const Case& c : cases) {
        // An accepted text has an empty error text, so one comparison serves both the accepted and
        // the refused cases.
        SCOPED_TRACE(c.name);
        const auto r = Read(c.text);
        EXPECT_EQ(r.err.text(), c.message);
    }
}

TEST(MeshRead, FileReadMatchesMemoryRead)
{
    // The process id keeps test processes running at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kor-read-" + std::to_string(::getpid()) + ".prbmsh");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << kSquare2D;
    const auto fromFile = ReadFile(path.string());
    // Removed before the first assertion, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(path);
    ASSERT_FALSE(fromFile.err) << fromFile.err.text();
    const auto fromMemory = Read(kSquare2D);
    EXPECT_TRUE(fromFile.value.Prbmsh.empty());
    EXPECT_EQ(fromFile.value.ResultVTK, fromMemory.value.ResultVTK);
    EXPECT_EQ(fromFile.value.BoundaryVTK, fromMemory.value.BoundaryVTK);
    EXPECT_EQ(fromFile.value.FacetRefs, fromMemory.value.FacetRefs);
}

TEST(VtkViews, EmptyMapAndPointOrder)
{
    // Node i lies at x = i, so a coordinate in the output tells which node was written.
    const std::vector<node> nodes = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0},
                                     {4, 4, 0, 0}, {5, 5, 0, 0}, {6, 6, 0, 0}, {7, 7, 0, 0},
                                     {8, 8, 0, 0}, {9, 9, 0, 0}};
    // The only face has reference 0 and is skipped. The view is still a complete file, with every
    // section present and its count at 0.
    const ViewText empty = writeBoundaryVTK(nodes, FaceMap{{makeFaceKey(0, 1, 2), 0}});
    EXPECT_EQ(empty.Cells, 0);
    EXPECT_EQ(empty.Text, "# vtk DataFile Version 3.0\nKOR msh2prbmsh boundary "
                          "mesh\nASCII\nDATASET UNSTRUCTURED_GRID\n"
                          "POINTS 0 double\nCELLS 0 0\nCELL_TYPES 0\nCELL_DATA 0\nSCALARS "
                          "facet_refs int 1\nLOOKUP_TABLE default\n");
    // Points ordered by tag (2 before 7); the array holds node indexes.
    const std::string points = writePointVTK(nodes, PointMap{{7, 3}, {2, 9}});
    // Tag 2 refers to node 9 and tag 7 to node 3, so x = 9 comes first although 3 is the smaller
    // node index.
    EXPECT_NE(points.find("POINTS 2 double\n9.0000000000000000e+00 0.0000000000000000e+00 "
                          "0.0000000000000000e+00\n"
                          "3.0000000000000000e+00"),
              std::string::npos);
    // Cells use the view's own point numbers 0 and 1, while the array below keeps the solver node
    // indexes 9 and 3. Type 1 is the VTK vertex.
    EXPECT_NE(points.find("CELLS 2 4\n1 0\n1 1\nCELL_TYPES 2\n1\n1\n"), std::string::npos);
    EXPECT_NE(points.find("SCALARS node_refs int 1\nLOOKUP_TABLE default\n9\n3\n"),
              std::string::npos);
    // Two faces sharing two nodes share their points.
    const ViewText shared =
        writeBoundaryVTK(nodes, FaceMap{{makeFaceKey(3, 1, 2), 5}, {makeFaceKey(2, 1, 4), 5}});
    // The keys sort to 1 2 3 and 1 2 4. Together they use nodes 1 to 4, which become points 0 to
    // 3, so the cells read 0 1 2 and 0 1 3.
    EXPECT_NE(shared.Text.find("POINTS 4 double\n"), std::string::npos);
    EXPECT_NE(shared.Text.find("CELLS 2 8\n3 0 1 2\n3 0 1 3\n"), std::string::npos);
}

TEST(Msh2Reader, LenientSectionsAndStrictLines)
{
    // Accepted here: carriage returns, tabs, trailing blanks, unknown sections, and an element
    // count of 99 for two elements. An element line holds its id, type, number of tags, the tags,
    // then the nodes: "1 15 3 5 2 0 10" has tags 5, 2 and 0 and the single node 10.
    const std::string text = "$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$PhysicalNames\n1\n3 1 "
                             "\"v\"\n$EndPhysicalNames\n"
                             "$Nodes\n  2 \n10\t0 0 0\n3 1 0 0  \n$EndNodes\n$Elements\n99\n1 15 3 "
                             "5 2 0 10\n2 4 0 10 3 10 3\n$EndElements\n"
                             "$Comments\nanything at all\n$EndComments\n";
    const auto m = parseMSH2(text);
    ASSERT_FALSE(m.err) << m.err.text();
    ASSERT_EQ(m.value.Nodes.size(), 2u);
    EXPECT_EQ(m.value.Nodes[0].ID, 10);
    ASSERT_EQ(m.value.Elements.size(), 2u);
    EXPECT_EQ(m.value.Elements[0].PhysicalTag, 5);
    EXPECT_EQ(m.value.Elements[0].ElementaryID, 2);
    EXPECT_EQ(m.value.Elements[0].Nodes.kept(), (Ints{10}));
    EXPECT_EQ(m.value.Elements[1].PhysicalTag, 0);
    // The tetrahedron repeats nodes 10 and 3. The reader lets that pass, as it checks only the
    // number of nodes.
    EXPECT_EQ(m.value.Elements[1].Nodes.kept(), (Ints{10, 3, 10, 3}));

    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // In the node block case the lines "1 3 1 3" and "1 3 0 1" pass as nodes of four fields and
    // the single numbers pass too, so the first fault is the line of three fields. In the triangle
    // case "7 2 2 1 1 1 1" spends two of its last four numbers on tags, leaving two nodes where
    // three are needed.
    const Case faults[] = {
        {"gmsh 4 node block", "$Nodes\n1 3 1 3\n1 3 0 1\n1\n2\n3\n0 0 0\n",
         "invalid node line: \"0 0 0\""},
        {"bad x", "$Nodes\n1 a 0 0\n",
         "invalid node x: strconv.ParseFloat: parsing \"a\": invalid syntax"},
        {"negative tag count", "$Nodes\n1 0 0 0\n$Elements\n1 2 -1 1 1 1\n",
         "element line too short: \"1 2 -1 1 1 1\""},
        {"triangle short of nodes", "$Nodes\n1 0 0 0\n$Elements\n7 2 2 1 1 1 1\n",
         "element 7 type 2 expected 3 nodes, got 2"},
        {"no nodes", "$Elements\n1 15 0 1\n", "msh2 has no nodes"},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMSH2(c.text).err.text(), c.message);
    }
}

namespace {

// A unit tetrahedron (gmsh ids 10, 3, 7, 4 in file order), a tagged face,
// a tagged edge without physical tag and a physical point.
const std::string kMsh3D = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n5\n10 0 0 0\n3 1 0 0\n7 "
                           "0 1 0\n4 0 0 1\n99 5 5 5\n$EndNodes\n"
                           "$Elements\n4\n1 15 2 11 1 7\n2 1 2 0 7 10 3\n3 2 2 9 1 10 3 7\n4 4 2 6 "
                           "1 10 3 7 4\n$EndElements\n";

} // namespace

// Follows gmsh ids through the renumbering: sorted, 3, 4, 7, 10 and 99 become 0 to 4, so the
// tetrahedron 10 3 7 4 is written as 3 0 2 1.
TEST(Conversion, ThreeDimensionalFixture)
{
    const auto r = ConvertCADBound(kMsh3D);
    ASSERT_FALSE(r.err) << r.err.text();
    const ConversionResult& m = r.value;
    EXPECT_EQ(m.Dimension, 3);
    EXPECT_EQ(m.NodeCount, 5); // the unused node 99 is written too
    EXPECT_EQ(m.TetrahedronCount, 1);
    EXPECT_EQ(m.DomainIDs, (Ints{6}));
    EXPECT_EQ(m.DomainTags, (Ints{6}));
    EXPECT_EQ(m.FacetRefs, (Ints{9}));
    // The line element has physical tag 0, so its reference is its second tag, the elementary
    // entity 7.
    EXPECT_EQ(m.EdgeRefs, (Ints{7}));
    EXPECT_EQ(m.BoundaryCellCount, 1);
    EXPECT_EQ(m.EdgeCellCount, 1);
    ASSERT_EQ(m.PointNodes.size(), 1u);
    EXPECT_EQ(m.PointNodes.at(11), 2); // gmsh ids 3, 4, 7, 10, 99: 7 is index 2
    // gmsh ids 3, 4, 7, 10 become 0..3; the cell keeps the mesher's order.
    EXPECT_NE(m.Prbmsh.find(
                  "TETLIN      6      3      0      2      1      9      0      0      0      7"),
              std::string::npos)
        << m.Prbmsh;
    // Reading the written text back must give the same view, which ties the writer and the parser
    // together.
    const auto back = Read(m.Prbmsh);
    ASSERT_FALSE(back.err) << back.err.text();
    EXPECT_EQ(back.value.ResultVTK, m.ResultVTK);
    EXPECT_EQ(back.value.FacetRefs, m.FacetRefs);
}

// The owned form hands the solver mesh to the sink before the views are
// written; the sink may release it, and its error ends the conversion.
TEST(Conversion, SolverMeshSinkTakesTheTextFirst)
{
    std::string seen;
    const auto r = ConvertCADBoundOwned(kMsh3D, [&](std::string& prbmsh) {
        // The swap leaves the conversion's string empty, so the result's Prbmsh is empty while the
        // views still match those of a plain conversion.
        seen.swap(prbmsh);
        return kor::Error();
    });
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_TRUE(r.value.Prbmsh.empty());
    EXPECT_EQ(seen, ConvertCADBound(kMsh3D).value.Prbmsh);
    EXPECT_EQ(r.value.ResultVTK, ConvertCADBound(kMsh3D).value.ResultVTK);
    EXPECT_EQ(r.value.BoundaryCellCount, 1);
    const auto refused =
        ConvertCADBoundOwned(kMsh3D, [](std::string&) { return kor::Error::make("disk full"); });
    // The sink's error comes through unchanged, with no prefix.
    EXPECT_EQ(refused.err.text(), "disk full");
}

// Without tetrahedra the mesh is 2-D, and its domains are numbered by the rank of their tags: 5
// becomes 0 and 40 becomes 1. The first triangle has tag 40 and is therefore written with domain
// 1.
TEST(Conversion, TwoDimensionalRenumbersDomainsByRank)
{
    const std::string msh =
        "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$EndNodes\n$Elements\n4\n"
        "1 2 2 40 1 1 2 3\n2 2 2 5 1 1 3 4\n3 1 2 12 1 1 2\n4 1 2 12 1 3 4\n$EndElements\n";
    const auto r = ConvertCADBound(msh);
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.Dimension, 2);
    EXPECT_EQ(r.value.DomainIDs, (Ints{0, 1}));
    // DomainTags runs parallel to DomainIDs here, so position 1 links solver domain 1 to tag 40.
    EXPECT_EQ(r.value.DomainTags, (Ints{5, 40}));
    EXPECT_EQ(r.value.FacetRefs, (Ints{12}));
    // Both lines carry tag 12: one distinct reference, two boundary cells.
    EXPECT_EQ(r.value.BoundaryCellCount, 2);
    EXPECT_NE(r.value.Prbmsh.find(
                  "TRI3LIN        1        0        1        2       12        0        0"),
              std::string::npos)
        << r.value.Prbmsh;
}

TEST(Conversion, RefusesWithTheFirstFault)
{
    // With these nodes the order 1 2 3 4 has volume +1/6. One exchange of two nodes, as in 1 3 2
    // 4, turns the sign; two exchanges, as in 2 1 4 3, keep it, so such a copy passes the volume
    // check and is found as a duplicate.
    const std::string nodes = "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$EndNodes\n";
    struct Case {
        const char* name;
        std::string elements;
        std::string message;
    };
    // Each row pins which fault wins when several are present. Three copies in domains 3, 2 and 1
    // are reported as 3 and 2, in file order and not sorted.
    const Case cases[] = {
        {"inverted tetrahedron", "1 4 2 1 1 1 3 2 4\n",
         "non-positive tetrahedral cell 1 in physical domain 1 (signed volume: "
         "-0.16666666666666666)"},
        {"untagged tetrahedron", "1 4 0 1 2 3 4\n", "tet element 1 has physical tag 0"},
        {"inverted duplicate fails as inverted", "1 4 2 1 1 1 2 3 4\n2 4 2 2 1 2 1 3 4\n",
         "non-positive tetrahedral cell 2 in physical domain 2 (signed volume: "
         "-0.16666666666666666)"},
        {"duplicate in another order", "1 4 2 1 1 1 2 3 4\n2 4 2 2 1 2 1 4 3\n",
         "duplicate tetrahedral cell in physical domains 1 and 2"},
        {"three copies name the first two",
         "1 4 2 3 1 1 2 3 4\n2 4 2 2 1 2 1 4 3\n3 4 2 1 1 3 4 1 2\n",
         "duplicate tetrahedral cell in physical domains 3 and 2"},
        // Repeated cells are found once every cell passed its own checks.
        {"a later untagged cell before a duplicate",
         "1 4 2 1 1 1 2 3 4\n2 4 2 2 1 2 1 4 3\n3 4 0 1 2 3 4\n",
         "tet element 3 has physical tag 0"},
        {"unsupported type reported last", "1 3 2 1 1 1 2 3 4\n2 4 2 1 1 1 2 3 4\n",
         "unsupported gmsh element types: type_3"},
        {"no tetrahedra", "1 1 2 1 1 1 2\n", "msh2 has no tetrahedral volume elements"},
        {"unknown node", "1 4 2 1 1 1 2 3 8\n", "tet element 1 references unknown node 8"},
        {"point with two nodes", "1 15 2 4 1 1 2\n", "point element 1 must contain one node"},
        {"untagged face", "1 2 0 1 2 3\n2 4 2 1 1 1 2 3 4\n",
         "triangle element 1 has physical tag 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ConvertCADBound(nodes + "$Elements\n" + c.elements + "$EndElements\n");
        EXPECT_EQ(r.err.text(), c.message);
    }
    // This text has no elements either, yet the repeated node id is reported first.
    EXPECT_EQ(ConvertCADBound("$Nodes\n2\n1 0 0 0\n1 1 1 1\n").err.text(),
              "duplicate gmsh node id 1");
    // A fault from the reader gets the prefix "parse msh: "; the faults found by the conversion
    // itself, as above, have none.
    EXPECT_EQ(ConvertCADBound("nothing\n").err.text(), "parse msh: msh2 has no nodes");
}
