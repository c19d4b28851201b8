/*
 * Checks the start values, flag setters and copy behaviour of fem_Domain and fem_Motion, plus the
 * way a region's flags follow its linked material. Each test builds its own objects on the stack
 * and reads them back through accessors or public fields, so no state passes between tests.
 * Ownership is the recurring theme: a region's name and a motion's velocity array must be
 * duplicated on copy and assignment, while materials and sources are only pointed to. The copy
 * tests destroy a copy in an inner scope and then read the original again, which shows that the
 * two share no storage.
 */
#include "fem_Domain.h"
#include "fem_Material.h"
#include "fem_Motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// Expects text followed by the zero bytes of a strlen + 4 buffer.
void expect_zero_filled(const char* stored, const std::string& text)
{
    // A fatal assertion returns from this helper only, not from the calling test. It is needed
    // because building a std::string from a null pointer is undefined.
    ASSERT_NE(stored, nullptr);
    // This comparison stops at the first zero byte, so the loop below checks the tail separately.
    // For "stator" it reads bytes 6 to 9, which are inside the buffer only while the allocation is
    // strlen + 4.
    EXPECT_EQ(std::string(stored), text);
    for (std::size_t k = text.size(); k < text.size() + 4; ++k)
        EXPECT_EQ(stored[k], '\0') << "byte " << k;
}

} // namespace

TEST(FemDomain, NewRegionHasTheStartValues)
{
    const fem_Domain d;
    EXPECT_TRUE(d.heat_computation());
    EXPECT_TRUE(d.energy_computation());
    // A failure prints just the position in this array, so the order is the key to the message:
    // flag 0 is is_conductor() and flag 14 is remesh().
    const bool others[] = {d.is_conductor(),
                           d.is_source(),
                           d.is_eddycurrent(),
                           d.is_coreloss(),
                           d.is_PMloss(),
                           d.is_displacementcurrent(),
                           d.is_nonlinear(),
                           d.force_computation(),
                           d.sensitivity_analysis(),
                           d.mortar_master(),
                           d.bem(),
                           d.lorenz(),
                           d.flux_computation(),
                           d.is_mv_band(),
                           d.remesh()};
    for (std::size_t k = 0; k < std::size(others); ++k)
        EXPECT_FALSE(others[k]) << "flag " << k;
    EXPECT_EQ(d.circuit_dir(), 1);
    EXPECT_EQ(d.source_dir(), 1);
    EXPECT_EQ(d.name(), nullptr);
    EXPECT_EQ(d.circuit(), nullptr);
    EXPECT_EQ(d.material, nullptr);
    EXPECT_EQ(d.motion, nullptr);
    EXPECT_EQ(d.next, nullptr);
    EXPECT_TRUE(d.sources.empty());
}

TEST(FemDomain, FlagOperationsSetAndClear)
{
    fem_Domain d;
    d.set_eddycurrent();
    d.set_coreloss(1);
    d.set_force();
    d.unset_heat();
    d.unset_energy();
    d.set_flux();
    d.set_mvband(true);
    EXPECT_TRUE(d.is_eddycurrent());
    EXPECT_TRUE(d.is_coreloss());
    EXPECT_TRUE(d.force_computation());
    EXPECT_FALSE(d.heat_computation());
    EXPECT_FALSE(d.energy_computation());
    EXPECT_TRUE(d.flux_computation());
    EXPECT_TRUE(d.is_mv_band());
    // Each setter is undone through its counterpart, which may be an unset call, a zero argument
    // or a bool, so both directions of a flag are covered.
    d.unset_eddycurrent();
    d.set_coreloss(0);
    d.force_computation_set(false);
    d.heat_computation_set(true);
    EXPECT_FALSE(d.is_eddycurrent());
    EXPECT_FALSE(d.is_coreloss());
    EXPECT_FALSE(d.force_computation());
    EXPECT_TRUE(d.heat_computation());
}

TEST(FemDomain, SetSourceAppendsOrStoresTheFlag)
{
    fem_Domain d;
    auto* const source =
        reinterpret_cast<fem_Source*>(0x10); // never dereferenced: the region does not own it
    d.set_source(source);
    EXPECT_EQ(d.sources.size(), 1u);
    EXPECT_EQ(d.sources[0], source);
    // The pointer overload only appends to the list and leaves the flag alone. The integer
    // overload below does the reverse, so the list still has one entry afterwards.
    EXPECT_FALSE(d.is_source());
    d.set_source(1);
    EXPECT_TRUE(d.is_source());
    EXPECT_EQ(d.sources.size(), 1u);
}

TEST(FemDomain, NameIsAZeroFilledCopyOfAnyLength)
{
    fem_Domain d;
    const std::string long_name(1000, 'r');
    d.set_name(long_name.c_str());
    expect_zero_filled(d.name(), long_name);
    char text[] = "stator";
    // A writable array rather than a literal, so that it can be altered after the call. The second
    // set_name also has to replace the 1000-character name with a much shorter one.
    d.set_name(text);
    text[0] = 'X'; // the region keeps its own copy
    expect_zero_filled(d.name(), "stator");
}

TEST(FemDomain, CopiesOwnTheirName)
{
    fem_Domain original;
    original.id = 7;
    original.set_name("rotor");
    original.set_eddycurrent();
    original.set_circuit_dir(-1);
    {
        const fem_Domain copy(original);
        EXPECT_EQ(copy.id, 7);
        EXPECT_TRUE(copy.is_eddycurrent());
        EXPECT_EQ(copy.circuit_dir(), -1);
        // Compares addresses, whereas the next check compares the characters.
        EXPECT_NE(copy.name(), original.name());
        EXPECT_STREQ(copy.name(), "rotor");
    }
    fem_Domain assigned;
    // Gives the target a name of its own first, so the assignment has to replace an existing
    // buffer.
    assigned.set_name("old");
    assigned = original;
    const fem_Domain& same = assigned;
    assigned = same; // self-assignment
    EXPECT_STREQ(assigned.name(), "rotor");
    EXPECT_STREQ(original.name(), "rotor"); // still valid after the copy went
}

TEST(FemDomain, IdentificationsAskTheLinkedMaterial)
{
    fem_Material vacuum(2); // "SIGMA" 0, "EPSILON" the vacuum value
    fem_Domain d;
    d.set_material(&vacuum);
    // The flag starts as true so that conductor_identification() has to clear it for zero
    // conductivity, not merely leave it unset.
    d.set_conductor(true);
    d.conductor_identification();
    d.eddycurrent_identification();
    d.displacementcurrent_identification();
    d.nonlinear_identification();
    EXPECT_FALSE(d.is_conductor());
    EXPECT_FALSE(d.is_eddycurrent());
    EXPECT_TRUE(d.is_displacementcurrent());
    EXPECT_FALSE(d.is_nonlinear());

    fem_Material copper(2);
    copper.set_conduc(5.8e7);
    copper.set_bhnonlinear();
    d.set_material(&copper);
    d.conductor_identification();
    d.eddycurrent_identification();
    d.nonlinear_identification();
    EXPECT_TRUE(d.is_conductor());
    EXPECT_TRUE(d.is_eddycurrent());
    EXPECT_TRUE(d.is_nonlinear());

    fem_Material unknown(2);
    unknown.set_conduc(std::numeric_limits<double>::quiet_NaN()); // NaN does not compare equal to 0
    d.set_material(&unknown);
    // The flag is still true from copper, so this checks that a NaN conductivity does not clear
    // it.
    d.conductor_identification();
    EXPECT_TRUE(d.is_conductor());
}

TEST(FemMotion, NewMotionHasTheStartValues)
{
    const fem_Motion m;
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.velocity, nullptr);
    EXPECT_TRUE(m.item_list.empty());
    EXPECT_FALSE(m.is_rotation());
    EXPECT_FALSE(m.is_translation());
    EXPECT_FALSE(m.is_levitation());
    EXPECT_FALSE(m.force_computation());
    EXPECT_FALSE(m.remesh());
}

TEST(FemMotion, SetMotionCopiesTheGeometryAndClearsForce)
{
    fem_Motion m;
    // Three flags are raised before set_Motion to show which survive: force is cleared, while
    // levitation and remesh are kept.
    m.force_flag = true;
    m.set_levitation();
    m.set_remesh(true);
    const double origin[3] = {0.1, 0.2, 0.3};
    const double direction[3] = {0.0, 0.0, 1.0};
    m.set_Motion(2, true, false, origin, direction, 0.5);
    EXPECT_EQ(m.kind, 2);
    EXPECT_TRUE(m.is_rotation());
    EXPECT_FALSE(m.is_translation());
    EXPECT_FALSE(m.force_computation());
    EXPECT_TRUE(m.is_levitation());
    EXPECT_TRUE(m.remesh());
    // Exact comparison is valid because the coordinates are copied without arithmetic.
    EXPECT_EQ(m.origine(2), 0.3);
    EXPECT_EQ(m.direction(0), 0.0);
    EXPECT_EQ(m.direction(2), 1.0);
    EXPECT_EQ(m.step_delta(), 0.5);
    m.set_step_delta(0.25);
    EXPECT_EQ(m.step_delta(), 0.25);
}

TEST(FemMotion, CopiesOwnTheirVelocity)
{
    fem_Motion original;
    // The motion takes over this array, so the test has no delete for it. It must come from new[]
    // and hold three entries.
    original.velocity = new double[3]{1.0, 2.0, 0.0};
    original.item_list = {1, 2, 3};
    original.set_translation();
    {
        const fem_Motion copy(original);
        ASSERT_NE(copy.velocity, nullptr);
        EXPECT_NE(copy.velocity, original.velocity);
        EXPECT_EQ(copy.velocity[1], 2.0);
        EXPECT_EQ(copy.item_list, original.item_list);
        EXPECT_TRUE(copy.is_translation());
    }
    EXPECT_EQ(original.velocity[1], 2.0); // still the original's after the copy went

    fem_Motion assigned;
    assigned.velocity = new double[3]{9.0, 9.0, 9.0};
    assigned = original;
    const fem_Motion& same = assigned;
    assigned = same; // self-assignment
    EXPECT_EQ(assigned.velocity[0], 1.0);

    // Assigning from a motion without a velocity must leave null, not the three values held
    // before.
    fem_Motion without;
    assigned = without;
    EXPECT_EQ(assigned.velocity, nullptr);
}
