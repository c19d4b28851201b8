// The host's results record: the slots keep their order (the host and
// Planix address them as one plain record) and start empty.
#include "IMotorAppResults.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

TEST(MotorAppResults, SlotsKeepTheirOrderAndStartEmpty)
{
    using R = KOR::IMotorAppResults;
    static_assert(std::is_standard_layout_v<R>);
    const std::size_t slots[] = {offsetof(R, temperature),       offsetof(R, torque),
                                 offsetof(R, back_emf),          offsetof(R, host_slot_3),
                                 offsetof(R, current),           offsetof(R, ohmic_loss),
                                 offsetof(R, core_loss),         offsetof(R, host_slot_7),
                                 offsetof(R, vector_potential),  offsetof(R, flux_density),
                                 offsetof(R, current_amplitude), offsetof(R, current_setting)};
    for (std::size_t k = 1; k < std::size(slots); ++k)
        EXPECT_LT(slots[k - 1], slots[k]) << "slot " << k;

    const R r;
    EXPECT_EQ(r.temperature, nullptr);
    EXPECT_EQ(r.vector_potential.first, nullptr);
    EXPECT_EQ(r.flux_density.count, 0);
    EXPECT_EQ(r.current_amplitude, 0.0);
}
