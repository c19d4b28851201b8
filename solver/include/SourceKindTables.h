// Constant tables of the system's numbering of source and field-quantity
// kinds, of value kinds ("v_type" words) and of circuit elements. Code that
// works with kinds compares ids and words directly; the tables document the
// numbering in one place. The core library historically carried an older
// copy without the magnetic flux and magnetomotive force kinds: each entry
// records whether that copy has it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kor_kinds {

// Which copy of the tables a lookup reads.
enum class Variant { Current, Corvex };

struct NameEntry {
    std::string_view name;
    int id;
    bool in_corvex;
};

struct CategoryEntry {
    int id;
    int category; // 0 lumped, 1 field intensity, 2 flux density / surface load, 3 volume density
    bool in_corvex;
};

// One row of a flag table: `count` flags (4 or 5), each 0 or 1.
struct FlagEntry {
    int id;
    std::array<int, 5> flags;
    bool in_corvex;
};

struct WordEntry {
    std::string_view word;
    int number;
};

// Kind name -> kind id. Ids 10, 11, 12 and 17 have no name.
inline constexpr NameEntry kKindNames[] = {
    {"Acceleration", 18, true},
    {"Charge", 3, true},
    {"ChargeDensity", 5, true},
    {"Coil", 1, true},
    {"Coil2d", 1, true},
    {"Current", 1, true},
    {"CurrentDensity", 4, true},
    {"ElectricFieldIntensity", 9, true},
    {"FluxDensity", 8, true},
    {"Force", 16, true},
    {"HeatFlux", 14, true},
    {"Heat_Source", 13, true},
    {"MagneticFieldIntensity", 7, true},
    {"MagneticFlux", 20, false},
    {"MagnetoMotiveForce", 21, false},
    {"PermanentMagnet", 6, true},
    {"SurfaceTraction", 15, true},
    {"TotalForce", 19, true},
    {"Voltage", 2, true},
};

// Kind id -> category.
inline constexpr CategoryEntry kKindCategories[] = {
    {1, 0, true},  {2, 0, true},   {3, 0, true},   {4, 2, true},  {5, 3, true},   {6, 1, true},
    {7, 1, true},  {8, 2, true},   {9, 1, true},   {10, 1, true}, {11, 0, true},  {12, 0, true},
    {13, 3, true}, {14, 2, true},  {15, 2, true},  {16, 3, true}, {17, 0, false}, {18, 3, true},
    {19, 0, true}, {20, 0, false}, {21, 0, false},
};

inline constexpr int kFirstFlagCount = 4;
inline constexpr int kSecondFlagCount = 4;
inline constexpr int kThirdFlagCount = 5;

// Kind id -> first applicability flags (4 per kind).
inline constexpr FlagEntry kFirstFlags[] = {
    {1, {0, 1, 1, 0}, true},  {2, {0, 1, 1, 0}, true},  {3, {0, 1, 1, 0}, true},
    {4, {0, 1, 1, 0}, true},  {5, {0, 1, 1, 0}, true},  {6, {0, 1, 0, 0}, true},
    {7, {0, 1, 0, 0}, true},  {8, {0, 1, 0, 0}, true},  {11, {1, 0, 0, 0}, true},
    {13, {0, 1, 0, 0}, true}, {14, {0, 0, 1, 0}, true}, {15, {0, 0, 1, 0}, true},
    {16, {0, 1, 0, 0}, true}, {18, {0, 1, 0, 0}, true}, {19, {0, 0, 1, 0}, true},
};

// Kind id -> second applicability flags (4 per kind).
inline constexpr FlagEntry kSecondFlags[] = {
    {1, {1, 1, 0, 0}, true},   {2, {1, 1, 0, 0}, true},  {3, {1, 1, 0, 0}, true},
    {4, {1, 1, 0, 0}, true},   {5, {1, 1, 0, 0}, true},  {6, {1, 0, 0, 0}, true},
    {7, {1, 0, 0, 0}, true},   {8, {1, 0, 0, 0}, true},  {9, {0, 1, 0, 0}, true},
    {10, {0, 1, 0, 0}, true},  {12, {1, 0, 0, 0}, true}, {13, {1, 0, 0, 0}, true},
    {14, {0, 1, 0, 0}, true},  {15, {0, 1, 0, 0}, true}, {16, {1, 0, 0, 0}, true},
    {18, {1, 0, 0, 0}, true},  {19, {0, 1, 0, 0}, true}, {20, {1, 1, 0, 0}, false},
    {21, {1, 1, 0, 0}, false},
};

// Kind id -> third applicability flags (5 per kind; the last is always 0).
inline constexpr FlagEntry kThirdFlags[] = {
    {1, {1, 1, 0, 0, 0}, true},   {2, {1, 1, 0, 0, 0}, true},   {3, {1, 1, 0, 0, 0}, true},
    {4, {1, 1, 0, 0, 0}, true},   {5, {1, 1, 0, 0, 0}, true},   {6, {0, 0, 1, 0, 0}, true},
    {13, {1, 0, 0, 0, 0}, true},  {14, {1, 0, 0, 0, 0}, true},  {15, {0, 0, 1, 1, 0}, true},
    {16, {0, 0, 1, 1, 0}, true},  {18, {0, 0, 1, 1, 0}, true},  {19, {0, 0, 1, 1, 0}, true},
    {20, {1, 1, 0, 0, 0}, false}, {21, {1, 1, 0, 0, 0}, false},
};

// Value kind word ("v_type") -> number.
inline constexpr WordEntry kValueKinds[] = {
    {"distribution", 5}, {"expression", 1},   {"scalar const", 0},
    {"table", 4},        {"vector const", 2}, {"vector expression", 3},
};

inline constexpr int kValueScalarConst = 0;
inline constexpr int kValueExpression = 1;
inline constexpr int kValueVectorConst = 2;
inline constexpr int kValueVectorExpression = 3;
inline constexpr int kValueTable = 4;
inline constexpr int kValueDistribution = 5;

// Circuit element word -> number.
inline constexpr WordEntry kCircuitElements[] = {{"RL", 1}};

// Lookups over one copy of the tables; empty when the copy has no entry.
constexpr std::optional<int> kind_id(std::string_view name, Variant variant = Variant::Current)
{
    for (const NameEntry& e : kKindNames)
        if (e.name == name && (variant == Variant::Current || e.in_corvex))
            return e.id;
    return std::nullopt;
}

constexpr std::optional<int> kind_category(int id, Variant variant = Variant::Current)
{
    for (const CategoryEntry& e : kKindCategories)
        if (e.id == id && (variant == Variant::Current || e.in_corvex))
            return e.category;
    return std::nullopt;
}

// The first `count` flags of kind `id` in `table`; empty when absent.
constexpr std::optional<std::span<const int>>
kind_flags(std::span<const FlagEntry> table, int count, int id, Variant variant = Variant::Current)
{
    for (const FlagEntry& e : table)
        if (e.id == id && (variant == Variant::Current || e.in_corvex))
            return std::span<const int>(e.flags.data(), static_cast<std::size_t>(count));
    return std::nullopt;
}

constexpr std::optional<int> word_number(std::span<const WordEntry> table, std::string_view word)
{
    for (const WordEntry& e : table)
        if (e.word == word)
            return e.number;
    return std::nullopt;
}

} // namespace kor_kinds
