// Sources attached to domains and panels: a total force spread over its
// faces, current densities turned into currents, and magnet directions
// turned with a rotating part and brought back.
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"

#include <gtest/gtest.h>

#include <numbers>
#include <utility>

namespace {

// These numbers go straight into set_type and are compared with type(), so they have to agree with
// the kinds that the source list acts on.
constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
constexpr int kPermanentMagnet = 6;
constexpr int kTotalForce = 19;

// The caller keeps using the returned pointer after the list has taken the panel, to look at what
// the assignment did to it.
fem3d_Panel* add_panel(fem3d_PanelList& panels, int id, double area)
{
    auto* p = new fem3d_Panel;
    p->id = id;
    p->area = area;
    panels.add_panel(p);
    return p;
}

fem_Source* add_source(fem3d_SourceList& list, int kind)
{
    // Built with 3 for the components 0 to 2 that the force and magnet tests set and read.
    auto* s = new fem_Source(3);
    s->set_type(kind);
    list.sources.push_back(s);
    return s;
}

TEST(SourceList, TotalForceBecomesForcePerArea)
{
    fem3d_PanelList panels;
    add_panel(panels, 3, 0.5);
    add_panel(panels, 4, 1.5);
    // The force does not name this panel. If its area were counted, the result would be 10 / 9 and
    // not 10 / (0.5 + 1.5) = 5.
    add_panel(panels, 5, 7.0);
    fem3d_SourceList sources;
    fem_Source* force = add_source(sources, kTotalForce);
    force->set_value(2, 10.0);
    force->add_related_face(3);
    force->add_related_face(4);
    sources.assign_source_to_panel(&panels, 1.0);
    EXPECT_EQ(force->value(0), 0.0);
    EXPECT_EQ(force->value(1), 0.0);
    EXPECT_EQ(force->value(2), 5.0);
}

// The panel's area is in mesh units: the current takes it in m^2.
TEST(SourceList, CurrentDensityBecomesACurrentThroughItsFirstPanel)
{
    // The area scales with the square of the length factor: 4 * 2 * 1 = 8 and 4 * 2 * 1e-6 = 8e-6.
    for (const auto& [scale, current] : {std::pair{1.0, 8.0}, std::pair{1e-3, 8e-6}}) {
        SCOPED_TRACE(scale);
        fem3d_PanelList panels;
        fem3d_Panel* first = add_panel(panels, 1, 2.0);
        fem3d_Panel* second = add_panel(panels, 2, 3.0);
        fem3d_SourceList sources;
        fem_Source* density = add_source(sources, kCurrentDensity);
        density->set_value(4.0);
        density->add_related_face(1);
        density->add_related_face(2);
        // The area of panel 1 alone enters the current; with both panels it would be 4 * 5 = 20 at
        // scale 1. Both panels are still linked to the source, whose type changes from density to
        // current.
        sources.assign_source_to_panel(&panels, scale);
        EXPECT_EQ(density->type(), kCurrent);
        EXPECT_DOUBLE_EQ(density->s_value(), current);
        EXPECT_EQ(first->source, density);
        EXPECT_EQ(second->source, density);
    }
}

TEST(SourceList, MagnetTurnedAboutZIsRefreshedToItsFirstDirection)
{
    fem3d_DomainList domains;
    auto* magnet_domain = new fem3d_Domain;
    magnet_domain->id = 2;
    domains.add_domain(magnet_domain);
    fem3d_SourceList sources;
    fem_Source* magnet = add_source(sources, kPermanentMagnet);
    magnet->set_value(0, 1.0);
    magnet->set_value(1, 0.0);
    magnet->set_value(2, 0.5);
    // The rotation is given domains and not sources, so the magnet has to be attached to its
    // domain first.
    magnet_domain->set_source(magnet);
    fem3d_Point origin;
    double z_axis[3] = {0.0, 0.0, 1.0};
    // A quarter turn about z takes (1, 0, 0.5) to (0, 1, 0.5); the part along the axis stays.
    sources.rotate_magnet_sources(&domains, {magnet_domain}, std::numbers::pi / 2, &origin, z_axis);
    // Rounding of the rotation: a few ulp of the unit components.
    EXPECT_NEAR(magnet->value(0), 0.0, 1e-15);
    EXPECT_NEAR(magnet->value(1), 1.0, 1e-15);
    EXPECT_NEAR(magnet->value(2), 0.5, 1e-15);
    // The second turn starts from the values already turned, so the two add up to half a turn and
    // the x component becomes -1.
    sources.rotate_magnet_sources(&domains, {magnet_domain}, std::numbers::pi / 2, &origin, z_axis);
    EXPECT_NEAR(magnet->value(0), -1.0, 1e-15);
    // The comparisons after this are exact: the first values come back as they were set, which
    // turning back by the same angle would not ensure.
    sources.refresh_linked_values();
    EXPECT_EQ(magnet->value(0), 1.0);
    EXPECT_EQ(magnet->value(1), 0.0);
    EXPECT_EQ(magnet->value(2), 0.5);
}

TEST(SourceList, SourcesJoinTheDomainsTheyName)
{
    fem3d_DomainList domains;
    for (int id : {1, 2}) {
        auto* d = new fem3d_Domain;
        d->id = id;
        domains.add_domain(d);
    }
    fem3d_SourceList sources;
    fem_Source* current = add_source(sources, kCurrent);
    // The source names domain 2, so domain 1 must end up with an empty list.
    current->add_related_domain(2);
    sources.assign_source_to_domain(&domains);
    EXPECT_TRUE(domains.get_domain_by_id(1)->sources.empty());
    ASSERT_EQ(domains.get_domain_by_id(2)->sources.size(), 1u);
    EXPECT_EQ(domains.get_domain_by_id(2)->sources[0], current);
}

} // namespace
