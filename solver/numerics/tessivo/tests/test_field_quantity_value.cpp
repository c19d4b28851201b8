// Construction, sizing and release of the field-quantity result record.
#include "FieldQuantityValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

using KOR::FieldQuantityValue;

TEST(FieldQuantityValue, NewRecordIsEmptyWithKindOne)
{
    const FieldQuantityValue q;
    EXPECT_EQ(q.m, 0);
    EXPECT_EQ(q.n, 0);
    EXPECT_EQ(q.values, nullptr);
    EXPECT_EQ(q.name[0], '\0');
    EXPECT_EQ(q.kind, 1);
    EXPECT_EQ(q.reserved, nullptr);
}

TEST(FieldQuantityValue, InitGivesZerosInColumnMajorBlock)
{
    FieldQuantityValue q;
    q.Init(3, 2);
    EXPECT_EQ(q.m, 3);
    EXPECT_EQ(q.n, 2);
    ASSERT_NE(q.values, nullptr);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(q.values[k], 0.0) << "entry " << k;
    // Entry (i, j) lives at i + j*m: the last entry is (2, 1).
    q.values[2 + 1 * q.m] = 7.5;
    EXPECT_EQ(q.values[5], 7.5);
}

// Sanitizer builds catch a double release here.
TEST(FieldQuantityValue, ClearIsHarmlessRepeatedAndKeepsShapeNameAndKind)
{
    FieldQuantityValue fresh;
    fresh.clear();
    fresh.clear();
    EXPECT_EQ(fresh.values, nullptr);

    FieldQuantityValue q;
    q.Init(4, 1);
    std::strcpy(q.name, "Torque");
    q.kind = 3;
    q.clear();
    q.clear();
    EXPECT_EQ(q.values, nullptr);
    EXPECT_EQ(q.m, 4);
    EXPECT_EQ(q.n, 1);
    EXPECT_STREQ(q.name, "Torque");
    EXPECT_EQ(q.kind, 3);
}

TEST(FieldQuantityValue, DestroyingAfterClearReleasesNothingMore)
{
    auto* q = new FieldQuantityValue;
    q->Init(2, 2);
    q->clear();
    delete q;
}

TEST(FieldQuantityValue, ReshapeAfterClearGivesFreshZeros)
{
    FieldQuantityValue q;
    q.Init(2, 2);
    q.values[0] = 1.0;
    q.clear();
    q.Init(1, 5);
    EXPECT_EQ(q.m, 1);
    EXPECT_EQ(q.n, 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(q.values[k], 0.0);
}

// A bad shape is refused by the allocation error path, and the record keeps
// the sizes that match its array.
TEST(FieldQuantityValue, RefusedShapeLeavesRecordAsItWas)
{
    struct Shape {
        int m, n;
    };
    const Shape bad[] = {{0, 3}, {3, 0}, {-2, 4}, {INT_MAX, 2}, {65536, 65536}};
    for (const Shape& s : bad) {
        SCOPED_TRACE(testing::Message() << s.m << " x " << s.n);
        FieldQuantityValue q;
        q.Init(2, 3);
        double* const before = q.values;
        EXPECT_THROW(q.Init(s.m, s.n), std::bad_alloc);
        EXPECT_EQ(q.m, 2);
        EXPECT_EQ(q.n, 3);
        EXPECT_EQ(q.values, before);
    }
}

} // namespace
