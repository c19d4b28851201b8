// Solver mesh text, UNV and COMSOL files: round trips, known lines and
// refused hostile files.
#include "mesh_fixtures.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace gridova_test;

namespace {
// Writes meshes to a temporary folder, reads them back and compares counts, references, volumes or
// whole files, for the solver's text format and for UNV; the COMSOL writer is compared with a
// stored file. Input files for the readers are also composed as strings, so each column or defect
// is visible in the test itself. Readers and writers report through a status, where 0 is success
// and 1 a path that cannot be opened, and print their messages to standard output, which the tests
// capture when they need the text or want it kept out of the log.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read at once. Binary mode keeps the line feeds as given on every platform.
void spill(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Each block is measured as a tetrahedron, so this suits only meshes without prisms or hexahedra.
double total_volume(const UniMesh& mesh)
{
    double v = 0.0;
    for (mesh_Block* b = mesh.blocks->head_block; b; b = b->next)
        v += tetra_volume(b);
    return v;
}

// A box of six tetrahedra, then a prism and a hexahedron standing apart,
// with facet references and (for version 2) edge references.
std::unique_ptr<UniMesh> mixed_mesh(int version)
{
    // The box brings nodes 0 to 7 and six blocks; the six nodes added next are therefore 8 to 13
    // and the last eight 14 to 21, which are the indices used for the prism and the hexahedron.
    auto mesh = make_box(1);
    mesh->version = version;
    add_nodes(*mesh, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {3, 0, 1}, {2, 1, 1}});
    add_nodes(
        *mesh,
        {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}, {5, 0, 1}, {6, 0, 1}, {6, 1, 1}, {5, 1, 1}});
    add_block(*mesh, KORSM_LinearPrism, {8, 9, 10, 11, 12, 13}, 2);
    add_block(*mesh, KORSM_LinearHexa, {14, 15, 16, 17, 18, 19, 20, 21}, 3);
    // Has to follow the last add_block and precede the loops below, which walk the facets and
    // edges of the finished mesh.
    build_3d(*mesh);
    int k = 0;
    // A facet between two blocks gets 0 and an outer one 10 to 13. The counter also advances on
    // interior facets, so outer facet number 5 in the list gets 10 + 5 % 4 = 11.
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next, ++k)
        f->ref = f->block2 ? 0 : 10 + k % 4;
    if (version >= 2) {
        k = 0;
        // References cycle through 0, 1, 2, so edges without a reference are covered as well.
        for (mesh_Edge* e = mesh->edges->head_edge; e; e = e->next, ++k)
            e->ref = k % 3;
    }
    // Comes last because the references set above enter the counts.
    mesh->Count();
    return mesh;
}
} // namespace

TEST(PrbmshFiles, WriteReadWriteIsByteIdentical)
{
    ombrelix_test::TempFolder folder;
    for (int version : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        auto mesh = mixed_mesh(version);
        const auto first = folder.path() / "first.prbmsh";
        const auto second = folder.path() / "second.prbmsh";
        ASSERT_EQ(mesh->writePrbmsh(first.string(), 1.0, true), 0);
        UniMesh read;
        ASSERT_EQ(read.readPrbmsh(first.string(), 3, 0.0), 0);
        EXPECT_EQ(read.version, version);
        // Six tetrahedra, one prism and one hexahedron.
        EXPECT_EQ(read.NbBlocks(), 8);
        EXPECT_EQ(read.blocks->n_prisms, 1);
        EXPECT_EQ(read.blocks->n_hexas, 1);
        ASSERT_EQ(read.writePrbmsh(second.string(), 1.0, true), 0);
        // Comparing the two files covers whatever the format stores, including number formatting
        // and order, without listing the fields one by one.
        EXPECT_EQ(slurp(first), slurp(second));
    }
}

TEST(PrbmshFiles, TetrahedronLineSortsNodesAndCarriesReferences)
{
    ombrelix_test::TempFolder folder;
    const auto path = folder.path() / "one.prbmsh";
    // Node positions 3 1 2 0; facet refs by face (opposite node 3, 2, 1, 0 of the
    // line) 5 6 7 8; edge columns (0,1) (0,2) (1,2) (0,3) (1,3) (2,3) of the line.
    spill(path, "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n\nElement  {1}\n"
                " 0 4 0 3 1 2 0 5 6 7 8 31 30 12 30 10 20\n");
    UniMesh mesh;
    testing::internal::CaptureStdout();
    ASSERT_EQ(mesh.readPrbmsh(path.string(), 3, 0.0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Betti number = 0\n"), std::string::npos);
    mesh_Block* b = mesh.blocks->head_block;
    // The file holds 0 in the domain column and the block gets 1: domains count from 0 in the file
    // and from 1 in the mesh.
    EXPECT_EQ(b->ref, 1);
    // The nodes 3, 1, 2, 0 of the line are stored in ascending order, so the facet and edge
    // references have to be moved to the slots of the sorted nodes.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(b->points[k]->id, k);
    // Each edge keeps the reference written for its two nodes (file columns
    // (3,1) (3,2) (1,2) (3,0) (1,0) (2,0) in node ids).
    const auto edge_ref = [&](int a, int c) {
        // Node ids equal list positions in this file, so an id can be passed to get_point
        // directly.
        return mesh.get_edge_by_points(mesh.points->get_point(a), mesh.points->get_point(c))->ref;
    };
    EXPECT_EQ(edge_ref(3, 1), 31);
    EXPECT_EQ(edge_ref(3, 2), 30);
    EXPECT_EQ(edge_ref(1, 2), 12);
    EXPECT_EQ(edge_ref(3, 0), 30);
    EXPECT_EQ(edge_ref(1, 0), 10);
    EXPECT_EQ(edge_ref(2, 0), 20);
    // The file's face (3,1,2) carried 5 and its face (1,2,0) 8.
    EXPECT_EQ(b->facets[3]->ref, 5);
    // After sorting, facet slot 0 holds nodes 0, 1, 2 and slot 3 holds nodes 1, 2, 3. The first
    // reference column of the line thus lands in the last slot and the last column in the first.
    EXPECT_EQ(b->facets[0]->ref, 8);
}

TEST(PrbmshFiles, VersionTwoEdgeColumnsReachTheirSlots)
{
    ombrelix_test::TempFolder folder;
    const auto path = folder.path() / "cols.prbmsh";
    spill(path, "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n\nElement  {1}\n"
                " 0 TETLIN 0 0 1 2 3 0 0 0 0 1 2 3 4 5 6"); // no line feed at the end
    UniMesh mesh;
    ASSERT_EQ(mesh.readPrbmsh(path.string(), 3, 0.0), 0);
    mesh_Block* b = mesh.blocks->head_block;
    // The file orders its edge columns (0,1) (0,2) (1,2) (0,3) (1,3) (2,3), while the slots run
    // (0,1) (0,2) (0,3) (1,2) (1,3) (2,3). The third and fourth therefore change places: slot 2
    // gets 4 and slot 3 gets 3.
    const int expected[6] = {1, 2, 4, 3, 5, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(b->edges[k]->ref, expected[k]) << "slot " << k;
}

TEST(PrbmshFiles, HostileFilesAreRefused)
{
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Four nodes make 0 to 3 the valid indices, so the first case, with node 4, is just one past
    // the end.
    const std::string nodes = "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n";
    const std::string tet = " 0 TETLIN 0 0 1 2 3 0 0 0 0 0 0 0 0 0 0\n";
    // Each text breaks one rule of the format, and the message ties the refusal to that rule;
    // status 2 alone would also accept a file turned down for another reason.
    const Case cases[] = {
        {"node out of range", nodes + "Element  {1}\n 0 TETLIN 0 0 1 2 4 0 0 0 0 0 0 0 0 0 0\n",
         "Point out of range"},
        {"negative node", nodes + "Element  {1}\n 0 TETLIN 0 0 1 -2 3 0 0 0 0 0 0 0 0 0 0\n",
         "Point out of range"},
        {"over-long line",
         nodes + "Element  {1}\n 0 TETLIN 0 0 1 2 3" + std::string(300, ' ') +
             "0 0 0 0 0 0 0 0 0 0\n",
         "longer than 255"},
        {"missing count", nodes + "Element\n" + tet, "GetInteger error"},
        {"empty mesh", "Version  {2}\nNode  {0}\n\nElement  {0}\n", "holds no elements"},
        {"element before node",
         "Version  {2}\nElement  {1}\n" + tet + "Node  {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n",
         "Point out of range"},
        {"ids not from 0", nodes + "Element  {1}\n 5 TETLIN 0 0 1 2 3 0 0 0 0 0 0 0 0 0 0\n",
         "ids must run"},
        {"too many elements", nodes + "Element  {20000000}\n" + tet, "exceeds the limit"},
        {"count beyond the file", nodes + "Element  {90000}\n" + tet, "ends after"},
        {"unknown word", nodes + "Element  {1}\n 0 PYRLIN 0 0 1 2 3 0 0 0 0 0 0 0 0 0 0\n",
         "Unknown element type"},
        {"short element line", nodes + "Element  {1}\n 0 TETLIN 0 0 1 2 3 0 0\n",
         "get_integer error"},
        {"missing coordinate", "Version  {2}\nNode  {1}\n0 0 0\n", "get_double error"},
        {"second node section", nodes + "Node  {1}\n0 0 0 0\n", "second Node section"},
    };
    ombrelix_test::TempFolder folder;
    const auto path = folder.path() / "bad.prbmsh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spill(path, c.text);
        UniMesh mesh;
        testing::internal::CaptureStdout();
        const int status = mesh.readPrbmsh(path.string(), 3, 0.0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 2);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Many of these files fail after their nodes have been read, so a refusal must also
        // discard what was already built, not just return a status.
        EXPECT_EQ(mesh.points, nullptr);
        EXPECT_EQ(mesh.blocks, nullptr);
        EXPECT_TRUE(mesh.point_map.empty());
    }
    UniMesh mesh;
    // A file that cannot be opened gives 1, which keeps it apart from the 2 of refused content.
    EXPECT_EQ(mesh.readPrbmsh((folder.path() / "missing.prbmsh").string(), 3, 0.0), 1);
}

TEST(PrbmshFiles, LargeReferencesAreCounted)
{
    ombrelix_test::TempFolder folder;
    const auto path = folder.path() / "refs.prbmsh";
    spill(path, "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n3 0 0 1\n\nElement  {1}\n"
                " 0 TETLIN 1999999 0 1 2 3 2000000 0 0 0 0 0 0 0 0 0\n");
    UniMesh mesh;
    ASSERT_EQ(mesh.readPrbmsh(path.string(), 3, 0.0), 0);
    // The domain column 1999999 is stored as 2000000, one higher, whereas the facet column 2000000
    // is kept as it stands. Both need a histogram of 2000001 slots.
    ASSERT_EQ(mesh.blocks->ref_histogram.size(), 2000001u);
    EXPECT_EQ(mesh.blocks->ref_histogram[2000000], 1);
    EXPECT_EQ(mesh.facets->ref_histogram[2000000], 1);
}

TEST(PrbmshFiles, WriterRefusesWhatWouldNotReadBack)
{
    ombrelix_test::TempFolder folder;
    const auto path = (folder.path() / "out.prbmsh").string();
    auto renumbered = make_box(1);
    // The reader requires ids 0 to n-1, so a single id of -1 is enough for the writer to refuse
    // the mesh.
    renumbered->points->head_point->id = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(renumbered->writePrbmsh(path, 1.0, false), 3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("must run 0 .. n-1"), std::string::npos);

    UniMesh quads;
    add_nodes(quads, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    add_facet(quads, KORSM_LinearQuadrangle, {0, 1, 2, 3}, 1);
    testing::internal::CaptureStdout();
    // A flat mesh made of a quadrangle gets the same status 3 as the wrong numbering.
    EXPECT_EQ(quads.writePrbmsh(path, 1.0, false), 3);
    testing::internal::GetCapturedStdout();

    UniMesh empty;
    EXPECT_EQ(empty.writePrbmsh(path, 1.0, false), 2);
    testing::internal::CaptureStdout();
    // The mesh is still empty, yet the result is 1 and not 2: failing to open the path takes
    // precedence over having nothing to write.
    EXPECT_EQ(empty.writePrbmsh((folder.path() / "no" / "such.prbmsh").string(), 1.0, false), 1);
    testing::internal::GetCapturedStdout();
}

TEST(PrbmshFiles, TwoDimensionalFileKeepsItsDomains)
{
    ombrelix_test::TempFolder folder;
    const auto path = (folder.path() / "square.prbmsh").string();
    auto mesh = make_two_domain_square();
    ASSERT_EQ(mesh->writePrbmsh(path, 1.0, false), 0);
    UniMesh read;
    testing::internal::CaptureStdout();
    ASSERT_EQ(read.readPrbmsh(path, 2, 0.0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read.NbFaces(), 4);
    EXPECT_EQ(read.NbNodes(), 6);
    // A multiset ignores the order of the facets but still counts repeats, so losing one of two
    // equal references is noticed.
    std::multiset<int> refs;
    for (mesh_Facet* f = read.facets->head_facet; f; f = f->next)
        refs.insert(f->ref);
    EXPECT_EQ(refs, (std::multiset<int>{1, 1, 2, 2}));
    EXPECT_EQ(read.dimension, 2);
}

TEST(UnvFiles, CubeRoundTripKeepsCountsReferencesAndVolume)
{
    ombrelix_test::TempFolder folder;
    const auto path = (folder.path() / "cube.unv").string();
    auto mesh = make_box(2);
    ASSERT_EQ(mesh->writeUNV(path, 1.0), 0);

    // Element labels of one file never repeat.
    std::ifstream in(path);
    std::string line;
    std::set<int> labels;
    int records = 0;
    bool in_elements = false;
    // Sections end with a line of -1, but the loop stops only at the one that follows 2412;
    // earlier ones close other sections and are passed over.
    while (std::getline(in, line)) {
        if (line == "  2412") {
            in_elements = true;
            continue;
        }
        if (in_elements && line == "    -1")
            break;
        int r[6];
        // Six integers mark the header line of an element, and the first of them is its label.
        if (in_elements && std::sscanf(line.c_str(), "%d %d %d %d %d %d", &r[0], &r[1], &r[2],
                                       &r[3], &r[4], &r[5]) == 6) {
            labels.insert(r[0]);
            ++records;
            // Takes the node line that belongs to the same element, so the next pass starts at a
            // new header or at the end of the section.
            std::getline(in, line);
        }
    }
    EXPECT_EQ(records, 48 + 48); // boundary facets and tetrahedra
    // A set drops repeats, so equal sizes prove that facets and tetrahedra share one numbering
    // without collisions.
    EXPECT_EQ(static_cast<int>(labels.size()), records);

    UniMesh read;
    testing::internal::CaptureStdout();
    ASSERT_EQ(read.readUnvFile(path, 3), 0);
    testing::internal::GetCapturedStdout();
    // Two cells per side give 3 x 3 x 3 = 27 nodes.
    EXPECT_EQ(read.NbNodes(), 27);
    EXPECT_EQ(read.NbBlocks(), 48);
    // Only the 48 boundary facets come back, since interior ones are not in the file; the edges
    // are nevertheless complete.
    EXPECT_EQ(read.NbFaces(), 48);
    EXPECT_EQ(read.NbEdges(), mesh->NbEdges());
    EXPECT_NEAR(total_volume(read), 1.0, 1e-14); // 48 exact volumes of 1/48
    std::multiset<int> read_refs, written_refs;
    for (mesh_Facet* f = read.facets->head_facet; f; f = f->next) {
        read_refs.insert(f->ref);
        ASSERT_NE(f->block1, nullptr);
        ASSERT_NE(f->edges[0], nullptr);
    }
    // Interior facets have reference 0 and are not written, so they are left out of the
    // comparison.
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
        if (f->ref > 0)
            written_refs.insert(f->ref);
    EXPECT_EQ(read_refs, written_refs);
}

TEST(UnvFiles, FortranExponentsAndHostileLabels)
{
    struct Case {
        const char* name;
        const char* node_lines;
        const char* element_lines;
        int status;
    };
    // Bad labels give status 2, unreadable coordinates 3, and an element naming a node that was
    // not defined 5.
    const Case cases[] = {
        {"D exponents", "         1         1         1        11\n  1.0D+00  0.0D+00  0.0D+00\n",
         "         1        21         0         0         7         2\n         0         0       "
         "  0\n         1         2\n",
         0},
        {"negative label", "        -5         1         1        11\n  1.0 0.0 0.0\n", "", 2},
        {"label beyond 10^8", " 200000000         1         1        11\n  1.0 0.0 0.0\n", "", 2},
        {"unknown node label", "",
         "         1        21         0         0         7         2\n         0         0       "
         "  0\n         1         9\n",
         5},
        {"bad coordinates", "         1         1         1        11\n  x y z\n", "", 3},
    };
    ombrelix_test::TempFolder folder;
    const auto path = (folder.path() / "case.unv").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "    -1\n  2411\n";
        text += c.node_lines;
        // Node 2 is present in every case, so the edge from 1 to 2 is complete once the first node
        // is accepted.
        text += "         2         1         1        11\n  0.0 0.0 0.0\n";
        text += "    -1\n    -1\n  2412\n";
        text += c.element_lines;
        text += "    -1\n";
        spill(path, text);
        UniMesh mesh;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mesh.readUnvFile(path, 2), c.status);
        testing::internal::GetCapturedStdout();
        if (c.status == 0) {
            // The coordinate was written as 1.0D+00, so the D must be taken as an exponent mark.
            EXPECT_DOUBLE_EQ(mesh.points->head_point->x, 1.0);
            EXPECT_EQ(mesh.NbEdges(), 1);
        } else {
            EXPECT_EQ(mesh.points, nullptr);
        }
    }
    UniMesh mesh;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.readUnvFile((folder.path() / "missing.unv").string(), 3), 1);
    EXPECT_EQ(mesh.writeUNV((folder.path() / "no" / "such.unv").string(), 1.0), 1);
    testing::internal::GetCapturedStdout();
}

TEST(ComsolFiles, TwoTetrahedraMatchTheGoldenFile)
{
    UniMesh mesh;
    add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
    add_block(mesh, KORSM_LinearTetra, {0, 1, 2, 3}, 1);
    // The edge vectors from node 1 have the triple product -2, so this block is turned the other
    // way from the first one.
    mesh_Block* flipped = add_block(mesh, KORSM_LinearTetra, {1, 3, 2, 4}, 2);
    flipped->set_flip();
    build_3d(mesh);
    int k = 0;
    // The facet shared by the two blocks keeps 0, and the outer ones alternate between 1 and 2.
    for (mesh_Facet* f = mesh.facets->head_facet; f; f = f->next, ++k)
        f->ref = f->block2 ? 0 : 1 + k % 2;
    mesh.edges->head_edge->ref = 4;
    // No Count after the refs changed: the counts come from what is written.
    ombrelix_test::TempFolder folder;
    const auto path = folder.path() / "two.mphtxt";
    ASSERT_EQ(mesh.writeCOMSOLMesh(path.string(), 0.0), 0);
    EXPECT_EQ(slurp(path),
              slurp(std::filesystem::path(GRIDOVA_TEST_DATA) / "two_tetrahedra.mphtxt"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.writeCOMSOLMesh((folder.path() / "no" / "such.mphtxt").string(), 0.0), 1);
    testing::internal::GetCapturedStdout();
}
