// The topology links check as a table of documents against a source with
// domains 1, 2, 4 and 5, and the geometry expansion of placed definitions
// against hand-computed boxes, centroids, ids and owners.
#include "detail/module_state.h"
#include "module_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace kor::cadassembly {
namespace {

using namespace fixture;

// The document identity that linksDoc writes comes from this source, so a change here moves both
// sides of the comparison. The dimension decides what an exact face mapping may name: with 3 its
// tags must be boundary faces of the body, with 2 they may be the body's own domains.
Source linkedSource(int dimension = 3)
{
    Source s = fixtureSource("/tmp");
    s.TopologyHash = "t1";
    s.ModelDimension = dimension;
    // Domain 5 is listed twice on purpose: the accepted rows still expect one orphan 5, so
    // duplicates must collapse before the comparison.
    s.DomainTags = {1, 2, 4, 5, 5};
    // Face 9 also names volume 99, which is not among the domains; it must not disturb the
    // boundary of domains 1 and 2, which stays 3, 7 and 9.
    s.FaceTags = {3, 7, 9, 11};
    // Faces 3 and 7 bound domain 1, faces 7 and 9 bound domain 2; 11 bounds 5.
    s.FaceVolumes = {{3, {1}}, {7, {1, 2}}, {9, {2, 99}}, {11, {5}}};
    return s;
}

// The validator receives only ids, never an assembly manifest, so definitions a and b need not
// exist anywhere.
const char* kA = "body-instance:@root/definition:a/body:1";
const char* kB = "body-instance:@root/definition:b/body:1";

// A document whose links and statistics the caller gives; identity fixed.
std::string linksDoc(const std::string& links, const std::string& statistics,
                     const std::string& format = "")
{
    // The identity is taken from the default source even for the row run with dimension 2. That
    // row is accepted, so the dimension must not take part in the identity comparison.
    const Source s = linkedSource();
    return R"({"format":")" +
           (format.empty() ? std::string("ombrelix-cad-topology-links-v1") : format) +
           R"(","identity":{"generation_id":"g-000001","source_sha256":")" + s.SHA256 +
           R"(","assembly_artifact_id":")" + detail::assemblyArtifactID(s) +
           R"(","topology_hash":"t1"},"links":[)" + links + R"(],"statistics":)" + statistics + "}";
}

std::string link(const char* id, const std::string& status, const std::string& targets,
                 const std::string& boundaries, const std::string& faces = "")
{
    // An empty faces argument leaves the member out altogether instead of writing an empty array,
    // so rows without faces also show that the member is optional.
    return std::string(R"({"body_instance":{"id":")") + id + R"("},"status":")" + status +
           R"(","target_source_tags":[)" + targets + R"(],"boundary_source_tags":[)" + boundaries +
           "]" + (faces.empty() ? "" : R"(,"faces":[)" + faces + "]") + "}";
}

std::string stats(int exact, int unmapped, int ambiguous, const std::string& orphans)
{
    // The body count is derived from the three others, so a row can shift a link from one status
    // to another while the total stays right: stats(1, 0, 1) still says 2 bodies.
    return R"({"body_instances":)" + std::to_string(exact + unmapped + ambiguous) +
           R"(,"topology_entities":4,"exact":)" + std::to_string(exact) + R"(,"unmapped":)" +
           std::to_string(unmapped) + R"(,"ambiguous":)" + std::to_string(ambiguous) +
           R"(,"non_separable":0,"orphan_target_source_tags":[)" + orphans + "]}";
}

// The expected text is compared whole, so the order of the checks is part of what is tested when a
// document has more than one fault.
TEST(ValidateLinks, AcceptsConsistentDocumentsAndNamesTheFirstFault)
{
    struct Case {
        const char* name;
        std::string doc;
        std::string expected;
        int dimension = 3;
    };
    // Valid although the boundary tags are unsorted and face 2 has no tags: boundaries compare as
    // sets, and only an exact face needs tags. The boundary is the union of the faces of domains 1
    // and 2, so face 7 between them belongs to it.
    const std::string exactA = link(
        kA, "exact", "1,2", "9,3,7",
        R"({"face_id":1,"status":"exact","source_tags":[3]},{"face_id":2,"status":"ambiguous","source_tags":[]})");
    // Rows that leave out the last member run with dimension 3. The first row maps a face of an
    // unmapped link to the unknown tag 77 and still passes, while an unknown domain in such a link
    // is refused. The format row also lacks a link for b, and the repeated row too, yet their own
    // errors must come first. A single link fails on coverage, whereas two links, one of them for
    // c, lead to the error that names b.
    const Case cases[] = {
        {"one exact link over two domains and one unmapped",
         linksDoc(
             exactA + "," +
                 link(kB, "unmapped", "", "", R"({"face_id":0,"status":"x","source_tags":[77]})"),
             stats(1, 1, 0, "4,5,4")),
         ""},
        {"a later format",
         linksDoc(exactA, stats(1, 0, 0, "4,5"), "ombrelix-cad-topology-links-v2"),
         "unsupported CAD topology links format \"ombrelix-cad-topology-links-v2\""},
        {"an unknown domain in an unmapped link",
         linksDoc(exactA + "," + link(kB, "unmapped", "8", ""), stats(1, 1, 0, "4,5")),
         "CAD topology link references unknown domain 8"},
        {"two owners of domain 2",
         linksDoc(exactA + "," + link(kB, "exact", "2", "7,9"), stats(2, 0, 0, "4,5")),
         "exact domain 2 is owned by more than one body instance"},
        {"a boundary set without the shared face",
         linksDoc(link(kA, "exact", "1,2", "3,9") + "," + link(kB, "unmapped", "", ""),
                  stats(1, 1, 0, "4,5")),
         "CAD topology link boundary adjacency differs for exact domains"},
        {"an exact face without tags",
         linksDoc(link(kA, "exact", "1,2", "3,7,9",
                       R"({"face_id":1,"status":"exact","source_tags":[]})") +
                      "," + link(kB, "unmapped", "", ""),
                  stats(1, 1, 0, "4,5")),
         "exact face mapping is empty"},
        {"a face mapped outside its body in 3-D",
         linksDoc(link(kA, "exact", "1,2", "3,7,9",
                       R"({"face_id":1,"status":"exact","source_tags":[1]})") +
                      "," + link(kB, "unmapped", "", ""),
                  stats(1, 1, 0, "4,5")),
         "face mapping is outside its body topology"},
        {"the same face mapped to a domain in 2-D",
         linksDoc(link(kA, "exact", "1,2", "3,7,9",
                       R"({"face_id":1,"status":"exact","source_tags":[1]})") +
                      "," + link(kB, "unmapped", "", ""),
                  stats(1, 1, 0, "4,5")),
         "", 2},
        {"a repeated body instance",
         linksDoc(exactA + "," + link(kA, "unmapped", "", ""), stats(1, 1, 0, "4,5")),
         "CAD topology links contain duplicate body instance "
         "body-instance:@root/definition:a/body:1"},
        {"a count that disagrees",
         linksDoc(exactA + "," + link(kB, "unmapped", "", ""), stats(1, 0, 1, "4,5")),
         "CAD topology link statistics do not match links"},
        {"an orphan list without 5",
         linksDoc(exactA + "," + link(kB, "unmapped", "", ""), stats(1, 1, 0, "4")),
         "CAD topology orphan domains do not match links"},
        {"another body instance",
         linksDoc(exactA + "," +
                      link("body-instance:@root/definition:c/body:1", "unmapped", "", ""),
                  stats(1, 1, 0, "4,5")),
         "CAD topology links are missing assembly body instance "
         "body-instance:@root/definition:b/body:1"},
        {"a link for a body the assembly lacks", linksDoc(exactA, stats(1, 0, 0, "4,5")),
         "CAD topology links do not cover all assembly body instances"},
        {"not JSON", "{", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Source s = linkedSource(c.dimension);
        const Error e = detail::validateLinks(c.doc, detail::assemblyArtifactID(s), {kA, kB}, s);
        // The parser's own message follows the prefix, so only the prefix is compared and the
        // row's empty expected text is not used.
        if (c.doc == "{")
            EXPECT_EQ(e.text().rfind("decode CAD topology links: ", 0), 0u) << e.text();
        else
            EXPECT_EQ(e.text(), c.expected);
    }
    // The document still carries hash t1 and is otherwise complete for the single body a, which
    // leaves the identity as the reason for refusal.
    Source other = linkedSource();
    other.TopologyHash = "t2";
    EXPECT_EQ(detail::validateLinks(linksDoc(exactA, stats(1, 0, 0, "4,5")),
                                    detail::assemblyArtifactID(other), {kA}, other)
                  .text(),
              "CAD topology link identities do not match current geometry");
}

// A part placed twice: once as it is, once turned 45 degrees about z.
std::string placedAssembly()
{
    // Seventeen significant digits let a double survive the trip through text; the stream's
    // default of six would put the rotated values far outside the 1e-15 tolerance of the test.
    std::ostringstream text;
    text << std::setprecision(17) << std::sqrt(0.5);
    const std::string rot = text.str();
    // The unit is cm, yet the expected boxes and measures keep the manifest's numbers: expansion
    // neither converts nor refuses units. Face 2 belongs to both bodies, and both faces share
    // curve 5 and through it point 9, which exercises the merging of owners.
    return R"({"rootDefinitionId":"asm","units":{"length":"cm"},"definitions":{
 "asm":{"children":[
   {"occurrenceId":"a","definitionId":"part","localMatrix3x4":[1,0,0,0, 0,1,0,0, 0,0,1,0]},
   {"occurrenceId":"b","definitionId":"part","localMatrix3x4":[)" +
           rot + ",-" + rot + ",0,0, " + rot + "," + rot +
           R"(,0,0, 0,0,1,0]}]},
 "part":{
   "bodies":[{"bodyId":1,"kind":"solid","faceIds":[1,2],"localBounds":[0,0,0,1,1,1],"centroidMm":[0.5,0.5,0.5],"volumeMm3":1},
             {"bodyId":2,"kind":"sheet","faceIds":[2],"localBounds":[0,0,1,1,1,1],"centroidMm":[0.5,0.5,1]}],
   "faces":[{"faceId":1,"curveIds":[5],"localBounds":[0,0,0,1,1,0],"centroidMm":[0.5,0.5,0],"areaMm2":1},
            {"faceId":2,"curveIds":[5],"localBounds":[0,0,1,1,1,1],"centroidMm":[0.5,0.5,1],"areaMm2":1}],
   "curves":[{"curveId":5,"pointIds":[9],"localBounds":[0,0,0,1,0,0],"centroidMm":[0.5,0,0],"lengthMm":1}],
   "points":[{"pointId":9,"position":[1,0,0]}]}}})";
}

TEST(ExpandGeometry, EachOccurrenceGetsItsOwnPlacedEntities)
{
    const auto g = ExpandGeometry("  " + placedAssembly() + "\n");
    ASSERT_FALSE(g.err) << g.err.text();
    EXPECT_EQ(g.value.Assembly, placedAssembly())
        << "the one JSON value, without the white space around it";
    ASSERT_EQ(g.value.Entities[3].size(), 2u) << "the sheet body adds no solid";
    // Two faces in each of two placements; face 2 counts once per placement although two bodies
    // use it.
    ASSERT_EQ(g.value.Entities[2].size(), 4u);
    ASSERT_EQ(g.value.Entities[0].size(), 2u);
    const Entity& solidB = g.value.Entities[3][1];
    EXPECT_EQ(solidB.ID, 2);
    EXPECT_EQ(solidB.Ref.OccurrencePath, std::vector<std::string>{"b"});
    EXPECT_EQ(solidB.Ref.EntityID, 1u);
    // Children hold list positions, not manifest ids: placement a takes face positions 1 and 2, so
    // b's faces are 3 and 4, while Ref.EntityID keeps the manifest's 1.
    EXPECT_EQ(solidB.Children, (std::vector<std::int64_t>{3, 4})) << "the second copy's faces";
    EXPECT_EQ(solidB.Measure, 1);
    // Corners (1,0) and (0,1) turned by 45 degrees: x from -sqrt(1/2) to sqrt(1/2), y up to
    // sqrt(2).
    const double c = std::sqrt(0.5);
    const double tol = 1e-15; // a few roundings of values below 2
    EXPECT_NEAR(solidB.Bounds[0], -c, tol);
    EXPECT_NEAR(solidB.Bounds[3], c, tol);
    EXPECT_NEAR(solidB.Bounds[1], 0, tol);
    EXPECT_NEAR(solidB.Bounds[4], 2 * c, tol);
    // The centre (0.5, 0.5) turns to x = 0.5c - 0.5c = 0 and y = 0.5c + 0.5c = c.
    EXPECT_NEAR(solidB.Centroid[0], 0, tol);
    EXPECT_NEAR(solidB.Centroid[1], c, tol);
    const Entity& sharedFace = g.value.Entities[2][1];
    EXPECT_EQ(sharedFace.Owners,
              (std::vector<std::string>{"body-instance:a/definition:part/body:1",
                                        "body-instance:a/definition:part/body:2"}))
        << "a face of two bodies has both owners in body order";
    // Point 9 is reached through both faces of body 1 and again through the sheet, three ways in
    // all, but has two owners.
    EXPECT_EQ(g.value.Entities[0][0].Owners.size(), 2u) << "down to the points, each body once";
    const Entity& point = g.value.Entities[0][0];
    EXPECT_EQ(point.Bounds[0], point.Bounds[3]);
    EXPECT_EQ(point.Measure, 0);
    EXPECT_TRUE(point.Children.empty());
    // The total box joins both placements: the minimum x comes from the turned copy, the maximum
    // from the unturned one, since c is about 0.707 and below 1.
    EXPECT_NEAR(g.value.Bounds[0], -c, tol);
    EXPECT_NEAR(g.value.Bounds[3], 1, tol);
}

TEST(ExpandGeometry, RefusesMissingPartsOfTheManifest)
{
    struct Case {
        const char* name;
        std::string from, to, expected;
    };
    // Each row edits the valid manifest in one place. Errors name an entity as definition,
    // dimension and id, so "part 1:6" is curve 6 of part. The last row moves the bodies under an
    // unused key and leaves the faces in place: faces count only when a body reaches them.
    const Case cases[] = {
        {"a face naming a missing curve", R"("curveIds":[5],"localBounds":[0,0,0,1,1,0])",
         R"("curveIds":[6],"localBounds":[0,0,0,1,1,0])", "missing CAD adjacency part 1:6"},
        {"a point without position", R"("position":[1,0,0])", R"("position":[1,0])",
         "missing CAD point position"},
        {"a solid without bounds", R"("localBounds":[0,0,0,1,1,1],"centroidMm":[0.5,0.5,0.5])",
         R"("centroidMm":[0.5,0.5,0.5])", "missing CAD entity properties part 3:1"},
        {"an occurrence of a missing definition", R"("occurrenceId":"a","definitionId":"part")",
         R"("occurrenceId":"a","definitionId":"gone")", "missing CAD definition gone"},
        {"no body anywhere", R"("bodies":[)", R"("bodies":[],"unused":[)",
         "CAD geometry has no surfaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc = placedAssembly();
        const auto at = doc.find(c.from);
        // Stops the test when the manifest text no longer contains the fragment; replace would
        // otherwise throw on the invalid position.
        ASSERT_NE(at, std::string::npos);
        doc.replace(at, c.from.size(), c.to);
        EXPECT_EQ(ExpandGeometry(doc).err.text(), c.expected);
    }
}

TEST(CadBounds, ComposesTheLocalMatrixFirst)
{
    const Transform shift = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
    const Transform scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    // The unit cube becomes 0 to 2, then 10 to 12 in x. In the opposite order x would run from 20
    // to 22.
    const Box b = cadBounds({0, 0, 0, 1, 1, 1}, compose(shift, scale));
    EXPECT_EQ(b, (Box{10, 0, 0, 12, 2, 2})) << "scaled, then shifted";
    // Comparisons with NaN are false, so a plain minimum or maximum could drop it depending on
    // operand order; the box must carry it through instead.
    const Box n = cadBounds({0, 0, 0, std::nan(""), 1, 1}, kIdentity);
    EXPECT_TRUE(std::isnan(n[3])) << "a NaN operand yields NaN";
}

} // namespace
} // namespace kor::cadassembly
