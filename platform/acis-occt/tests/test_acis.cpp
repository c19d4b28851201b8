// The ACIS calls over OpenCASCADE shapes: counts, stable records, loops,
// cells, periodic splitting and the refusal of SAT text.
#include "acis_occ.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Wraps OpenCASCADE primitives in bodies and checks what the ACIS calls report about them. Each
// body sits in a unique_ptr whose deleter goes through api_del_entity, so it is released even when
// an ASSERT leaves the test early. The lists hold plain pointers and own nothing, so a body has to
// outlive the records queried from it. Cells belong to the caller and are deleted by hand.
struct BodyDeleter {
    void operator()(BODY* b) const { api_del_entity(b); }
};
using Body = std::unique_ptr<BODY, BodyDeleter>;
} // namespace

TEST(AcisLayer, BoxBodyHasItsEntitiesOnceEach)
{
    Body box(acis_make_body(BRepPrimAPI_MakeBox(2, 3, 4).Shape()));
    ENTITY_LIST vertices, edges, faces, again;
    ASSERT_TRUE(api_get_vertices(box.get(), vertices).ok());
    ASSERT_TRUE(api_get_edges(box.get(), edges).ok());
    ASSERT_TRUE(api_get_faces(box.get(), faces).ok());
    EXPECT_EQ(vertices.count(), 8);
    EXPECT_EQ(edges.count(), 12);
    EXPECT_EQ(faces.count(), 6);
    api_get_edges(box.get(), again);
    // Compares pointers, so both queries must give the same records in the same order. A shorter
    // second list yields null from operator[] and fails here.
    for (int i = 0; i < edges.count(); ++i)
        EXPECT_EQ(again[i], edges[i]); // one record per sub-shape
    EXPECT_TRUE(is_closed_solid_body(box.get()));
    EXPECT_TRUE(is_BODY(box.get()));
    EXPECT_FALSE(is_BODY(faces[0]));

    // A face's single loop walks four coedges on edges of the body.
    auto* face = static_cast<FACE*>(faces[0]);
    EXPECT_EQ(face->surface_type(), "plane");
    ASSERT_NE(face->loop(), nullptr);
    EXPECT_EQ(face->loop()->next(), nullptr);
    int n = 0;
    for (COEDGE* c = face->loop()->start(); c; c = c->next(), ++n) {
        EXPECT_EQ(c->loop(), face->loop());
        EXPECT_NE(c->edge(), nullptr);
        EXPECT_EQ(c->edge()->curve_type(), "straight");
    }
    EXPECT_EQ(n, 4);
    SPApar_box par;
    ASSERT_TRUE(sg_get_face_par_box(face, par).ok());
    // The sides are 2, 3 and 4 and a plane's parameters are lengths, so the span is at least 2
    // whichever face comes first.
    EXPECT_GT(par.u.high - par.u.low, 1.0);

    ENTITY_LIST bodies, cells;
    bodies.add(box.get());
    ASSERT_TRUE(api_ct_attach(bodies).ok());
    ASSERT_TRUE(api_ct_get_all_cells(bodies, cells).ok());
    ASSERT_EQ(cells.count(), 1);
    EXPECT_TRUE(is_CELL3D(cells[0]));
    ENTITY_LIST cellFaces, one;
    one.add(cells[0]);
    api_get_faces_from_all_entities(one, cellFaces);
    EXPECT_EQ(cellFaces.count(), 6);
    // Going through the cell must reach the body's own face record, not a second one for the same
    // face.
    EXPECT_EQ(cellFaces[0], faces[0]);
    SPAposition lo, hi;
    ASSERT_TRUE(api_get_entity_box(one, lo, hi).ok());
    EXPECT_NEAR(hi.z - lo.z, 4.0, 1e-6);
    api_del_entity(cells[0]);
}

TEST(AcisLayer, PeriodicFacesAreSplitAndEvaluated)
{
    Body cylinder(acis_make_body(BRepPrimAPI_MakeCylinder(1, 2).Shape()));
    // Splitting replaces the body's shape, so the faces are queried afterwards.
    ASSERT_TRUE(api_split_periodic_faces(cylinder.get()).ok());
    ENTITY_LIST faces;
    api_get_faces(cylinder.get(), faces);
    int sides = 0;
    for (int i = 0; i < faces.count(); ++i) {
        auto* f = static_cast<FACE*>(faces[i]);
        if (f->surface_type() != "cylinder")
            continue;
        ++sides;
        // A piece covers part of the turn, but its surface is still the full cylinder with period
        // 2 pi.
        EXPECT_TRUE(f->periodic_u());
        EXPECT_NEAR(f->period_u(), 2 * M_PI, 1e-12);
        SPAposition foot;
        SPApar_pos uv;
        // The point is 3 from the axis and the radius is 1, so the foot is (1, 0, 1).
        ASSERT_TRUE(f->point_perp(SPAposition{3, 0, 1}, foot, uv));
        EXPECT_NEAR(foot.x, 1.0, 1e-9);
        EXPECT_TRUE(f->test_point(SPAposition{0, 1, 0.5}));
        EXPECT_FALSE(f->test_point(SPAposition{0, 2, 0.5}));
    }
    // The single side face became two; the flat caps were skipped above.
    EXPECT_EQ(sides, 2);
}

TEST(AcisLayer, ModellerCountsItsUsersAndSatIsNotRead)
{
    // Counts are compared with the value on entry, so users started elsewhere in the process do
    // not matter.
    const int before = acis_modeller_users();
    ASSERT_TRUE(api_start_modeller(0).ok());
    ASSERT_TRUE(api_start_modeller(0).ok());
    EXPECT_EQ(acis_modeller_users(), before + 2);
    EXPECT_TRUE(api_stop_modeller().ok());
    EXPECT_TRUE(api_stop_modeller().ok());
    EXPECT_EQ(acis_modeller_users(), before);
    ENTITY_LIST list;
    EXPECT_FALSE(api_restore_entity_list(nullptr, true, list).ok());
    EXPECT_EQ(list.count(), 0);
}
