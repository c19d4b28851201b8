// Cuts and link paths of the vector-potential formulations: link
// arithmetic, elimination of a dependent cut, the spanning-forest labels,
// and whole constructions on small fixture meshes worked by hand.
#include "support/mesh_fixtures.h"

#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Cut.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Link.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

using TermMap = std::map<int, double>;
// Direction factor of a triangle's three edges when it is walked round once: 0 and 2 run along the
// walk, 1 runs against it because it joins the first corner to the third.
constexpr double kSigma[3] = {1.0, -1.0, 1.0};

// Gives a link as a map from cut number to coefficient, so comparisons ignore the order of the
// terms. A null link gives an empty map, which lets callers treat an edge without a link as a sum
// of nothing.
TermMap terms(const fem2d_LinkObj* link)
{
    TermMap m;
    for (int k = 0; link && k < link->n_link; ++k)
        m[link->cut_ids[k]] = link->coefficients[k];
    return m;
}

TermMap edge_terms(const fem2d_Edge* e)
{
    return terms(e->link_obj);
}

// Builds the link through add_link_term itself, so a repeated id would be summed and terms that
// cancel would vanish. The caller owns the result; tests that place it on an edge hand it over
// with release() and set the edge's n_link by hand.
std::unique_ptr<fem2d_LinkObj> link_of(const std::vector<std::pair<int, double>>& t)
{
    auto link = std::make_unique<fem2d_LinkObj>();
    for (const auto& [id, c] : t)
        fem2d_Cut::add_link_term(link.get(), id, c);
    return link;
}

// Keeps the array order, which terms() loses, for tests where the position of a term matters. The
// link itself must not be null; one with no terms gives an empty vector.
std::vector<std::pair<int, double>> ordered_terms(const fem2d_LinkObj* link)
{
    std::vector<std::pair<int, double>> v;
    for (int k = 0; k < link->n_link; ++k)
        v.emplace_back(link->cut_ids[k], link->coefficients[k]);
    return v;
}

// Puts the process-wide counters back for the next test.
struct CounterGuard {
    ~CounterGuard()
    {
        // These are the values the tests count on at the start: a case that opens a new label tree
        // expects LABEL2D to go from 1 to 2, whatever ran before it.
        CUT2D = 0;
        LABEL2D = 1;
    }
};

// A problem on a fixture mesh: the system record, its boundary list and a
// conductor domain 1 (or the regions given) bound to the triangles.
struct Problem {
    // All triangles start in domain 1, the conductor. The binding comes last because it follows
    // the domain numbers just written, and put_in_domain_2 repeats it for the same reason.
    explicit Problem(std::unique_ptr<Fem2d_Mesh> m, int problem_type = 0) : mesh(std::move(m))
    {
        sys.problem_type = problem_type;
        add_domains(*mesh, {DomainSpec(1), DomainSpec(2)});
        mesh->domains->head->set_conductor(true);
        set_domain_range(*mesh, 0, mesh->triangles->count, 1);
        bind_domains(*mesh);
    }
    // The boundary records made by add_dirichlet belong to the list and are released here, so
    // tests keep the returned pointers only for looking and must not delete them.
    ~Problem() { list.delete_bndcd_list(); }

    void put_in_domain_2(int first, int last)
    {
        set_domain_range(*mesh, first, last, 2);
        bind_domains(*mesh);
    }
    // The one number serves as record id and as panel_ref, the edge reference that marks the
    // terminal's side. num_dirichlet is raised by hand here; the tests' outer border reference nD
    // + nF + 1 has to agree with it.
    fem2d_Dirichlet* add_dirichlet(int id)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = d->panel_ref = id;
        list.add_dirichlet(d);
        ++list.num_dirichlet;
        return d;
    }
    // Collects edges in list order by their link pointer, not by n_link. An edge whose link has
    // cancelled away has a null pointer and is left out.
    std::vector<fem2d_Edge*> linked_edges() const
    {
        std::vector<fem2d_Edge*> v;
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->link_obj)
                v.push_back(e);
        return v;
    }
    // Boundary edges with one of the references get reference r.
    void rereference(std::initializer_list<int> from, int r)
    {
        // An edge changed early in the inner loop can match a later entry of the list only if that
        // entry is r itself, and then it gets r again. The result therefore does not depend on the
        // order of the references.
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            for (int f : from)
                if (e->reference == f)
                    e->reference = r;
    }

    // Tests pass the addresses of sys, mesh and list to fem2d_Cut and fem2d_Link, so the Problem
    // has to be declared before those objects and outlive them.
    Fem2d_Sys sys{0, "/tmp/cut_case"};
    std::unique_ptr<Fem2d_Mesh> mesh;
    fem2d_BndcdList list;
    // Restores the counters when the Problem ends. Loops that make a new Problem for each case
    // thus start each case with fresh counters, even after a failed expectation.
    CounterGuard counters;
};

// Runs a test body in a fresh temporary working directory.
class InTemporaryDirectory {
public:
    // The old directory is stored before anything changes. mkdtemp overwrites the X characters in
    // place, so it needs the writable buffer of a string rather than a literal.
    InTemporaryDirectory() : previous_(std::filesystem::current_path())
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "planix_cut_XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        std::filesystem::current_path(dir_);
    }
    ~InTemporaryDirectory()
    {
        // Step out first, then delete: the process should not be left standing in a directory that
        // no longer exists, and later tests need the old one back.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    // A file that was never written reads as an empty string, so the comparison in the test fails
    // instead of this helper throwing.
    std::string read(const char* name) const
    {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

// The links of a closed set of paths add up to nothing around every
// triangle: sum over its edges of sigma_j sign(t) times the coefficient.
void expect_closed_around_every_triangle(const Fem2d_Mesh& mesh, int cut)
{
    // Example from the one-cell strip, where the left, right and diagonal edges all carry +1.
    // Triangle (0,1,3) turns counter-clockwise: -1 from the diagonal and +1 from the right edge
    // give 0. Triangle (0,2,3) turns clockwise: -1 from the left edge and +1 from the diagonal
    // give 0.
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        // The sign is computed here because sign() is read in the sum below; the check then does
        // not depend on the construction having set it.
        t->set_sign();
        double circulation = 0.0;
        for (int j = 0; j < 3; ++j) {
            const TermMap m = edge_terms(t->edges[j]);
            const auto it = m.find(cut);
            // An edge without this cut adds nothing. Coefficients on the tested meshes are +1 or
            // -1, so the sum is exact and can be compared with 0.0.
            if (it != m.end())
                circulation += kSigma[j] * t->sign() * it->second;
        }
        EXPECT_EQ(circulation, 0.0) << "triangle " << t->id;
    }
}

} // namespace

TEST(LinkArithmetic, AddLinkTermMergesRemovesAndAppends)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> start;
        int id;
        double c;
        std::vector<std::pair<int, double>> expected; // in array order
    };
    // The expected lists fix the order as well as the values. Removing cut 2 from 1, 2, 3 must
    // leave 1, 3 in that order, and a sum of exactly zero, such as 2.0 - 2.0, must remove the term
    // rather than store a zero.
    const Case cases[] = {
        {"cancelling the only term", {{3, 2.0}}, 3, -2.0, {}},
        {"new id appended", {{3, 2.0}}, 4, 1.0, {{3, 2.0}, {4, 1.0}}},
        {"empty link gets the term", {}, 5, 1.5, {{5, 1.5}}},
        {"existing id summed", {{1, 1.0}}, 1, 0.5, {{1, 1.5}}},
        {"middle term removed, later ones move up",
         {{1, 1.0}, {2, 2.0}, {3, 3.0}},
         2,
         -2.0,
         {{1, 1.0}, {3, 3.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto link = link_of(c.start);
        fem2d_Cut::add_link_term(link.get(), c.id, c.c);
        EXPECT_EQ(ordered_terms(link.get()), c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(link->cut_ids, nullptr) << "an emptied link releases its arrays";
            EXPECT_EQ(link->coefficients, nullptr);
        }
    }
}

TEST(LinkArithmetic, ScaleAndCombineMakeNewLinks)
{
    const auto a = link_of({{1, 1.0}, {2, 2.0}});
    const auto b = link_of({{2, 1.0}, {3, 4.0}});

    // scale_link and combine_links return a new link that the caller must delete, hence the
    // unique_ptr around each result that is kept.
    const std::unique_ptr<fem2d_LinkObj> scaled(fem2d_Cut::scale_link(a.get(), -3.0));
    EXPECT_EQ(terms(scaled.get()), (TermMap{{1, -3.0}, {2, -6.0}}));
    EXPECT_EQ(terms(a.get()), (TermMap{{1, 1.0}, {2, 2.0}})) << "the source stays";

    // 0.5 (2 A - 4 B): cut 2 cancels exactly.
    const std::unique_ptr<fem2d_LinkObj> combined(
        fem2d_Cut::combine_links(a.get(), 2.0, b.get(), -4.0, 0.5));
    ASSERT_NE(combined, nullptr);
    // Cut 1 gets 0.5 * 2 * 1 = 1, cut 2 gets 0.5 * (2 * 2 - 4 * 1) = 0 and disappears, and cut 3
    // gets 0.5 * (-4 * 4) = -8.
    EXPECT_EQ(terms(combined.get()), (TermMap{{1, 1.0}, {3, -8.0}}));

    // When every term cancels the result is null, not an empty link, so callers have to test for
    // it. A null operand, as in the next call, counts as a link without terms.
    EXPECT_EQ(fem2d_Cut::combine_links(a.get(), 1.0, a.get(), -1.0, 1.0), nullptr);
    const std::unique_ptr<fem2d_LinkObj> only_b(
        fem2d_Cut::combine_links(nullptr, 1.0, b.get(), 2.0, 1.0));
    EXPECT_EQ(terms(only_b.get()), (TermMap{{2, 2.0}, {3, 8.0}}));
}

// The edge form differs from fem2d_Cut::add_link_term: a second term with a known id is ignored,
// not summed. Adding -1 to cut 1 here leaves +1, where the other form would have removed the term.
// The first call also creates the record on an edge that has none.
TEST(LinkArithmetic, EdgeFormKeepsTheFirstCoefficientOfAnId)
{
    fem2d_Edge e;
    fem2d_Link::add_link_term(&e, 1, 1.0);
    ASSERT_NE(e.link_obj, nullptr);
    EXPECT_EQ(e.n_link, 1);
    fem2d_Link::add_link_term(&e, 1, -1.0);
    fem2d_Link::add_link_term(&e, 2, -1.0);
    EXPECT_EQ(e.n_link, 2);
    EXPECT_EQ(ordered_terms(e.link_obj),
              (std::vector<std::pair<int, double>>{{1, 1.0}, {2, -1.0}}));
    const fem2d_LinkObj copy(*e.link_obj);
    EXPECT_EQ(copy.n_link, 2) << "the record counts its own terms, so copies keep them";
    delete e.link_obj;
}

TEST(CutConstruction, RemoveCutEliminatesAndRenumbers)
{
    // R = 2 cut2 + 4 cut5 becomes cut2 + 2 cut5; cut2 := -2 cut5 on every
    // link; then cuts above 2 move down by one.
    Problem problem(make_rectangle(1, 1));
    fem2d_Edge* source = edge_between(*problem.mesh, 0, 1);
    fem2d_Edge* other = edge_between(*problem.mesh, 0, 3);
    fem2d_Edge* untouched = edge_between(*problem.mesh, 2, 3);
    source->link_obj = link_of({{2, 2.0}, {5, 4.0}}).release();
    source->n_link = 2;
    other->link_obj = link_of({{2, 1.0}, {7, 1.0}}).release();
    other->n_link = 2;
    untouched->link_obj = link_of({{9, 3.0}}).release();
    untouched->n_link = 1;
    // The highest cut number in use on the three edges; remove_cut lowers it by one along with the
    // renumbering.
    CUT2D = 9;

    fem2d_Cut cut(&problem.sys, problem.mesh.get(), &problem.list);
    // The residue is a copy because the elimination also rewrites the source edge's own link,
    // which vanishes while the residue is still needed.
    fem2d_LinkObj residue(*source->link_obj);
    cut.remove_cut(&residue);

    EXPECT_EQ(source->link_obj, nullptr) << "its own link vanishes";
    EXPECT_EQ(source->n_link, 0);
    // cut2 + cut7 becomes -2 cut5 + cut7 by the substitution, and then 5 moves to 4 and 7 to 6.
    // Renumbering before substituting would mix up old and new numbers.
    EXPECT_EQ(edge_terms(other), (TermMap{{4, -2.0}, {6, 1.0}}));
    EXPECT_EQ(other->n_link, 2);
    EXPECT_EQ(edge_terms(untouched), (TermMap{{8, 3.0}}));
    EXPECT_EQ(CUT2D, 8);
}

TEST(CutConstruction, LabelEdgePointsGrowsAndMergesTheForest)
{
    struct Case {
        const char* what;
        // Label 0 means a point in no tree yet. Point 3 is not on the edge; it shows whether a
        // merge relabels the rest of the tree as well.
        int a, b, other; // labels of points 0, 1 and of point 3
        // 0 when the edge would close a loop, 1 when it joins the forest.
        int result;
        int label2d_after;
        int a_after, b_after, other_after;
    };
    // LABEL2D starts at 1 and is raised before use, so the first new tree gets label 2. In the
    // merge, point 3 carries label 3 like the second end point and must change to 2 with it;
    // otherwise the joined tree would be left with two labels.
    const Case cases[] = {
        {"same tree closes a loop", 5, 5, 0, 0, 1, 5, 5, 0},
        {"two new points start a tree", 0, 0, 0, 1, 2, 2, 2, 0},
        {"first point joins", 0, 3, 0, 1, 1, 3, 3, 0},
        {"second point joins", 4, 0, 0, 1, 1, 4, 4, 0},
        {"two trees merge into the first", 2, 3, 3, 1, 1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem problem(make_rectangle(1, 1));
        fem2d_Edge* e = edge_between(*problem.mesh, 0, 1);
        e->p1->label = c.a;
        e->p2->label = c.b;
        point_by_id(*problem.mesh, 3)->label = c.other;
        fem2d_Cut cut(&problem.sys, problem.mesh.get(), &problem.list);
        EXPECT_EQ(cut.label_edge_points(e), c.result);
        EXPECT_EQ(LABEL2D, c.label2d_after);
        EXPECT_EQ(e->p1->label, c.a_after);
        EXPECT_EQ(e->p2->label, c.b_after);
        EXPECT_EQ(point_by_id(*problem.mesh, 3)->label, c.other_after);
    }
}

TEST(CutConstruction, ConductorGetsOneCutPerConnectedPartAndCountersStartAfresh)
{
    // An annulus: one connected conductor. A 3 x 1 strip whose middle column
    // is an excluded non-conductor: two parts of one conductor domain.
    struct Case {
        const char* what;
        bool split;
        int cuts;
    };
    for (const Case& c : {Case{"annulus", false, 1}, Case{"split strip", true, 2}}) {
        SCOPED_TRACE(c.what);
        Problem problem(c.split ? make_rectangle(3, 1) : make_annulus(2, 12, 1.0, 2.0));
        if (c.split) {
            // The strip has two triangles per column, numbered from the left, so 2 and 3 are the
            // middle column. With them excluded, triangles 0 and 1 no longer touch 4 and 5.
            problem.put_in_domain_2(2, 3);
            triangle_by_id(*problem.mesh, 2)->excluded = true;
            triangle_by_id(*problem.mesh, 3)->excluded = true;
        }
        fem2d_Cut cut(&problem.sys, problem.mesh.get(), &problem.list);
        // The second call runs on a mesh that already carries links. It has to replace them and
        // number from 1 again, not add to them or count on.
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call);
            EXPECT_EQ(cut.build_cuts(), c.cuts);
            EXPECT_EQ(problem.mesh->edges->cut_count, c.cuts);
            EXPECT_EQ(CUT2D, 0);
            EXPECT_EQ(LABEL2D, 1);
            std::set<int> ids;
            for (const fem2d_Edge* e : problem.linked_edges()) {
                EXPECT_EQ(e->conductor_mark, 1) << "cuts start on the conductor boundary";
                ASSERT_EQ(e->n_link, 1);
                EXPECT_EQ(e->link_obj->coefficients[0], 1.0);
                // Many edges share one cut number, so a set is collected: it must hold exactly 1
                // up to the number of cuts, without gaps.
                ids.insert(e->link_obj->cut_ids[0]);
            }
            std::set<int> expected;
            for (int k = 1; k <= c.cuts; ++k)
                expected.insert(k);
            EXPECT_EQ(ids, expected) << "numbers start again from 1";
        }
    }
}

TEST(CutConstruction, DirectCurrentStripWithTwoTerminalsHasOneCut)
{
    // One cell, points 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1); triangles
    // (0,1,3) and (0,2,3). Terminals on the left (4) and right (2) sides
    // get cuts 1 and 2; the diagonal takes +cut2 from (0,1,3), then
    // (0,2,3) finds cut1 - cut2 dependent: cut 1 goes, cut 2 becomes cut 1.
    Problem problem(make_rectangle(1, 1), 1);
    fem2d_Dirichlet* left = problem.add_dirichlet(kLeft);
    fem2d_Dirichlet* right = problem.add_dirichlet(kRight);
    fem2d_Cut cut(&problem.sys, problem.mesh.get(), &problem.list);

    EXPECT_EQ(cut.build_cuts(), 1);
    fem2d_Edge* left_edge = edge_between(*problem.mesh, 0, 2);
    fem2d_Edge* right_edge = edge_between(*problem.mesh, 1, 3);
    fem2d_Edge* diagonal = edge_between(*problem.mesh, 0, 3);
    // The dependent relation cut1 - cut2 = 0 turns the left edge's cut 1 into cut 2, and the
    // renumbering then makes it cut 1 on all three edges. Bottom and top stay without a link.
    for (const fem2d_Edge* e : {left_edge, right_edge, diagonal})
        EXPECT_EQ(edge_terms(e), (TermMap{{1, 1.0}})) << "edge " << e->id;
    EXPECT_EQ(problem.linked_edges().size(), 3u);
    EXPECT_TRUE(left->is_terminal);
    EXPECT_TRUE(right->is_terminal);
    EXPECT_EQ(left->cut_edge, left_edge);
    EXPECT_EQ(right->cut_edge, right_edge);
    EXPECT_EQ(left->cut_orientation, 1.0);
    expect_closed_around_every_triangle(*problem.mesh, 1);
}

TEST(LinkPaths, TwoTerminalsOnAStripGiveOnePath)
{
    // Three cells; the path from the left cell's upper triangle (0,4,5) to
    // the right cell's lower triangle (2,3,7) crosses 0-5, 1-5, 1-6, 2-6, 2-7.
    Problem problem(make_rectangle(3, 1));
    fem2d_Dirichlet* left = problem.add_dirichlet(kLeft);
    fem2d_Dirichlet* right = problem.add_dirichlet(kRight);
    const int outer = 3; // nD + nF + 1, the reference of the rest of the border
    problem.rereference({kBottom, kTop}, outer);
    // build_link_edges writes q_CUT.post.msh into the working directory, so the directory must be
    // in place before the call.
    const InTemporaryDirectory dir;

    fem2d_Link link(&problem.sys, problem.mesh.get(), &problem.list);
    testing::internal::CaptureStdout();
    link.build_link_edges();
    // Text still held in the C output buffer would miss the capture, and an error line could go
    // unnoticed.
    std::fflush(stdout);
    // The terminals' border edges carry the path with their one triangle: no error.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("ERROR"), std::string::npos);

    std::set<std::pair<int, int>> linked;
    for (const fem2d_Edge* e : problem.linked_edges()) {
        linked.insert({e->p1->id, e->p2->id});
        const TermMap m = edge_terms(e);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(std::abs(m.at(1)), 1.0);
    }
    // The five crossed inner edges plus the two terminal edges 0-4 and 3-7, which close the path
    // at the border. Each pair is written with the lower point id first, as the edges store it.
    const std::set<std::pair<int, int>> path = {{0, 4}, {0, 5}, {1, 5}, {1, 6},
                                                {2, 6}, {2, 7}, {3, 7}};
    EXPECT_EQ(linked, path);
    expect_closed_around_every_triangle(*problem.mesh, 1);
    EXPECT_EQ(problem.mesh->edges->cut_count, 1);
    EXPECT_EQ(left->cut_edge, edge_between(*problem.mesh, 0, 4));
    EXPECT_EQ(right->cut_edge, edge_between(*problem.mesh, 3, 7));
    // (0,4,5) turns clockwise: -sigma_0 * (-1); (2,3,7) counter-clockwise: -sigma_2 * (+1).
    EXPECT_EQ(left->cut_orientation, 1.0);
    EXPECT_EQ(right->cut_orientation, -1.0);
    EXPECT_EQ(edge_terms(right->cut_edge).at(1), right->cut_orientation);
    EXPECT_NE(dir.read("q_CUT.post.msh").find("end elements\n"), std::string::npos);
}

TEST(LinkPaths, SingleTerminalMakesNoLinkAndWritesThePlainMesh)
{
    Problem problem(make_rectangle(1, 1));
    fem2d_Dirichlet* left = problem.add_dirichlet(kLeft);
    problem.rereference({kBottom, kRight, kTop}, 2); // nD + nF + 1
    // A value the construction would not produce, so an unwanted write to cut_count shows up.
    problem.mesh->edges->cut_count = -7;
    const InTemporaryDirectory dir;

    fem2d_Link link(&problem.sys, problem.mesh.get(), &problem.list);
    link.build_link_edges();

    EXPECT_TRUE(problem.linked_edges().empty());
    EXPECT_EQ(problem.mesh->edges->cut_count, -7) << "no path, no count";
    EXPECT_EQ(left->cut_edge, edge_between(*problem.mesh, 0, 2));
    EXPECT_EQ(left->cut_orientation, 1.0); // -sigma_0 * sign of the clockwise (0,2,3)
    // The file counts from 1: point 0 is written as node 1, and triangle (0,1,3) as element 1 with
    // nodes 1 2 4. The comparison covers the spacing and number format too.
    const std::string expected = "# \n\n"
                                 "MESH \"q_CUT\" DIMENSION 2 ELEMTYPE Triangle NNODE 3\n"
                                 "\n"
                                 "coordinates\n"
                                 "   1    0.00000000e+00   0.00000000e+00\n"
                                 "   2    1.00000000e+00   0.00000000e+00\n"
                                 "   3    0.00000000e+00   1.00000000e+00\n"
                                 "   4    1.00000000e+00   1.00000000e+00\n"
                                 "end coordinates\n"
                                 "\n"
                                 "elements\n"
                                 "#el_num node_1 node_2 node_3 optional_material_number\n"
                                 "\n"
                                 "   1  1  2  4  2\n"
                                 "   2  1  3  4  2\n"
                                 "end elements\n";
    EXPECT_EQ(dir.read("q_CUT.post.msh"), expected);
}

TEST(LinkPaths, MissingOrUnreachableTerminalsThrow)
{
    struct Case {
        const char* what;
        // A negative value means no second terminal; the first one then gets a reference that no
        // edge has, so the search already fails at the start triangle. 99 likewise matches no
        // edge, but there the left terminal is found first.
        int second_terminal;
        bool cut_middle; // exclude the middle column of the strip
        int code;
    };
    const Case cases[] = {
        {"no start triangle", -1, false, 9},
        {"no end triangle", 99, false, 8},
        {"separated by excluded triangles", kRight, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem problem(make_rectangle(3, 1));
        problem.add_dirichlet(c.second_terminal < 0 ? 98 : kLeft);
        if (c.second_terminal >= 0)
            problem.add_dirichlet(c.second_terminal);
        problem.rereference({kBottom, kTop}, 3);
        if (c.cut_middle) {
            // The path from triangle 1 on the left to triangle 4 on the right has to pass through
            // 2 and 3, so both terminals exist but no path joins them.
            triangle_by_id(*problem.mesh, 2)->excluded = true;
            triangle_by_id(*problem.mesh, 3)->excluded = true;
        }
        const InTemporaryDirectory dir;
        fem2d_Link link(&problem.sys, problem.mesh.get(), &problem.list);
        try {
            link.build_link_edges();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, c.code);
            if (c.code == 10) {
                EXPECT_EQ(e.message,
                          "fem2d_Link error, terminal 2 cannot be reached from terminal 4!");
            }
        }
    }
}

TEST(CutConstruction, GenerateLinkRejectsAFixedEdgeThatCarriesALink)
{
    Problem problem(make_rectangle(1, 1), 1);
    fem2d_Triangle* t = triangle_by_id(*problem.mesh, 0); // (0, 1, 3)
    fem2d_Edge* bottom = edge_between(*problem.mesh, 0, 1);
    // The label marks the edge as fixed. generate_link is called directly here, without
    // build_cuts, so the test sets up the label, the link and the count itself.
    bottom->label = 1;
    bottom->link_obj = link_of({{1, 1.0}}).release();
    bottom->n_link = 1;
    fem2d_Cut cut(&problem.sys, problem.mesh.get(), &problem.list);
    try {
        cut.generate_link(t);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 11);
        EXPECT_EQ(e.message, "Link generation error! 0");
    }
    // The conflict must be reported without touching the edge: neither the coefficient nor the cut
    // number may change before the exception.
    EXPECT_EQ(edge_terms(bottom), (TermMap{{1, 1.0}})) << "the link stays";
}
