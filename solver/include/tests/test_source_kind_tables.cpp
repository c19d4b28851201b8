// The kind tables against the system's numbering, and the core library's
// older copy that lacks the magnetic flux and magnetomotive force kinds.
#include "SourceKindTables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kor_kinds::Variant;

// Checks the kor_kinds lookups against expected values written out by hand: names to ids, ids to
// categories, ids to flag rows, and words to numbers. The case tables kNames and kFlags drive
// loops that ask for both variants, so the answers the two copies share and the ones they do not
// are tested side by side. Table sizes are pinned too, so an entry added to one of those tables
// fails here until its expectation is updated. A missing entry is expected as nullopt or as an
// empty vector.
struct NameCase {
    const char* name;
    std::optional<int> current;
    std::optional<int> corvex;
};

const NameCase kNames[] = {
    {"Current", 1, 1},
    {"Coil", 1, 1},
    {"Coil2d", 1, 1},
    {"Voltage", 2, 2},
    {"Charge", 3, 3},
    {"CurrentDensity", 4, 4},
    {"ChargeDensity", 5, 5},
    {"PermanentMagnet", 6, 6},
    {"MagneticFieldIntensity", 7, 7},
    {"FluxDensity", 8, 8},
    {"ElectricFieldIntensity", 9, 9},
    {"Heat_Source", 13, 13},
    {"HeatFlux", 14, 14},
    {"SurfaceTraction", 15, 15},
    {"Force", 16, 16},
    {"Acceleration", 18, 18},
    {"TotalForce", 19, 19},
    {"MagneticFlux", 20, std::nullopt},
    {"MagnetoMotiveForce", 21, std::nullopt},
    {"current", std::nullopt, std::nullopt}, // names are case-sensitive
    {"", std::nullopt, std::nullopt},
};

TEST(SourceKindTables, NamesMapToKindIdsInBothCopies)
{
    // The 19 rows of kNames that carry an id cover the whole table. They give 17 distinct kinds,
    // because Current, Coil and Coil2d share id 1; ids 10, 11, 12 and 17 have no name.
    EXPECT_EQ(std::size(kor_kinds::kKindNames), 19u);
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        // No variant is passed, so this also holds the default argument to the Current answers.
        EXPECT_EQ(kor_kinds::kind_id(c.name), c.current);
        EXPECT_EQ(kor_kinds::kind_id(c.name, Variant::Corvex), c.corvex);
    }
}

TEST(SourceKindTables, CategoriesGroupLumpedFieldFluxAndVolumeKinds)
{
    // The position in the outer vector is the category number. The lists hold 9 + 4 + 4 + 4 = 21
    // ids, so 1 to 21 occur once each.
    const std::vector<std::vector<int>> by_category = {
        {1, 2, 3, 11, 12, 17, 19, 20, 21}, {6, 7, 9, 10}, {4, 8, 14, 15}, {5, 13, 16, 18}};
    for (int category = 0; category < 4; ++category)
        for (int id : by_category[category]) {
            SCOPED_TRACE(testing::Message() << "kind " << id);
            EXPECT_EQ(kor_kinds::kind_category(id), category);
            const bool corvex_lacks = id == 17 || id == 20 || id == 21;
            // For Corvex only the presence of an entry is compared, not its category.
            EXPECT_EQ(kor_kinds::kind_category(id, Variant::Corvex).has_value(), !corvex_lacks);
        }
    EXPECT_EQ(std::size(kor_kinds::kKindCategories), 21u);
    // 0 and 22 lie just outside the id range on either side.
    EXPECT_FALSE(kor_kinds::kind_category(0).has_value());
    EXPECT_FALSE(kor_kinds::kind_category(22).has_value());
}

struct FlagCase {
    int id;
    std::vector<int> first, second, third; // empty: no entry
};

// Eleven sample kinds, not the full tables. Kind 17 is the case of a valid id without a row in any
// of the three tables.
const FlagCase kFlags[] = {
    {1, {0, 1, 1, 0}, {1, 1, 0, 0}, {1, 1, 0, 0, 0}},
    {6, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0, 0}},
    {7, {0, 1, 0, 0}, {1, 0, 0, 0}, {}},
    {9, {}, {0, 1, 0, 0}, {}},
    {11, {1, 0, 0, 0}, {}, {}},
    {12, {}, {1, 0, 0, 0}, {}},
    {14, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0, 0}},
    {19, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1, 1, 0}},
    {20, {}, {1, 1, 0, 0}, {1, 1, 0, 0, 0}},
    {21, {}, {1, 1, 0, 0}, {1, 1, 0, 0, 0}},
    {17, {}, {}, {}},
};

std::vector<int> flags_of(std::span<const kor_kinds::FlagEntry> table, int count, int id,
                          Variant variant)
{
    // A row of zeros still yields count elements, so an empty result means a missing entry and
    // matches the empty vectors of FlagCase.
    const auto flags = kor_kinds::kind_flags(table, count, id, variant);
    return flags ? std::vector<int>(flags->begin(), flags->end()) : std::vector<int>{};
}

TEST(SourceKindTables, FlagTablesHoldTheirEntriesAndCorvexLacksKinds20And21)
{
    EXPECT_EQ(std::size(kor_kinds::kFirstFlags), 15u);
    EXPECT_EQ(std::size(kor_kinds::kSecondFlags), 19u);
    EXPECT_EQ(std::size(kor_kinds::kThirdFlags), 14u);
    for (const FlagCase& c : kFlags) {
        SCOPED_TRACE(testing::Message() << "kind " << c.id);
        EXPECT_EQ(flags_of(kor_kinds::kFirstFlags, 4, c.id, Variant::Current), c.first);
        EXPECT_EQ(flags_of(kor_kinds::kSecondFlags, 4, c.id, Variant::Current), c.second);
        EXPECT_EQ(flags_of(kor_kinds::kThirdFlags, 5, c.id, Variant::Current), c.third);
        // Kind 17 needs no exception here because its expectations are already empty.
        const bool new_kind = c.id == 20 || c.id == 21;
        EXPECT_EQ(flags_of(kor_kinds::kFirstFlags, 4, c.id, Variant::Corvex), c.first);
        EXPECT_EQ(flags_of(kor_kinds::kSecondFlags, 4, c.id, Variant::Corvex),
                  new_kind ? std::vector<int>{} : c.second);
        EXPECT_EQ(flags_of(kor_kinds::kThirdFlags, 5, c.id, Variant::Corvex),
                  new_kind ? std::vector<int>{} : c.third);
    }
    // The fifth flag exists only in the third table's rows as read here, and it is zero
    // throughout.
    for (const auto& e : kor_kinds::kThirdFlags)
        EXPECT_EQ(e.flags[4], 0) << "kind " << e.id;
}

TEST(SourceKindTables, ValueKindAndCircuitElementWords)
{
    const std::pair<const char*, int> words[] = {{"scalar const", 0}, {"expression", 1},
                                                 {"vector const", 2}, {"vector expression", 3},
                                                 {"table", 4},        {"distribution", 5}};
    for (const auto& [word, number] : words)
        EXPECT_EQ(kor_kinds::word_number(kor_kinds::kValueKinds, word), number) << word;
    // "scalar" is only the beginning of "scalar const": a word has to match in full.
    EXPECT_FALSE(kor_kinds::word_number(kor_kinds::kValueKinds, "scalar").has_value());
    EXPECT_EQ(kor_kinds::word_number(kor_kinds::kCircuitElements, "RL"), 1);
    EXPECT_FALSE(kor_kinds::word_number(kor_kinds::kCircuitElements, "RC").has_value());
}

} // namespace
