// x-y tables (interpolation, periodic continuation, scaling), the owning
// table list and the multi-column result table (derivatives, text output).
#include "fem_Table.h"
#include "fem_TableList.h"
#include "fem_Table_Multicol.h"

#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// (0, 0), (1, 10), (2, 20)
fem_Table* new_ramp(bool periodic)
{
    auto* table = new fem_Table;
    table->set_name("ramp");
    table->ftable_allocate(3);
    for (int i = 0; i < 3; ++i) {
        table->x_set_value(i, i);
        table->y_set_value(i, 10.0 * i);
    }
    table->periodic = periodic;
    return table;
}

// Runs f and returns the exception it throws, with its printed line swallowed.
template <class F> yExceptionLib thrown_by(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (const yExceptionLib& e) {
        testing::internal::GetCapturedStdout();
        return e;
    }
    testing::internal::GetCapturedStdout();
    ADD_FAILURE() << "no exception";
    return yExceptionLib(0, 0, "none");
}

struct InterpolationCase {
    bool periodic;
    double t, expected;
};

// The values are sums of a few exact binary fractions times 10; 1e-12
// covers the rounding of the shift by whole periods.
TEST(FemTable, InterpolatesLinearlyAndContinuesOutsideTheRange)
{
    const InterpolationCase cases[] = {
        {false, 1.5, 15}, {false, -1, 0},     {false, 3, 20},       {false, 0, 0},
        {false, 2, 20},   {false, 0.25, 2.5}, {true, -0.5, 15},     {true, 2.5, 5},
        {true, 4, 20},    {true, -2, 0},      {true, 1e6 + 0.5, 5}, {true, -1e6 - 0.5, 15},
        {true, 1.0, 10},
    };
    for (const InterpolationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.periodic ? "periodic" : "plain") << " t=" << c.t);
        fem_Table* table = new_ramp(c.periodic);
        EXPECT_NEAR(table->interpolation(c.t), c.expected, 1e-12 * (1 + std::abs(c.t)));
        delete table;
    }
}

TEST(FemTable, RefusesTablesItCannotInterpolate)
{
    fem_Table empty;
    EXPECT_EQ(thrown_by([&] { empty.interpolation(0.0); }).code, 1052003);

    fem_Table* flat = new_ramp(true);
    flat->x_set_value(2, 0.0); // period x[2] - x[0] = 0 would loop for ever
    const yExceptionLib e = thrown_by([&] { flat->interpolation(-1.0); });
    EXPECT_EQ(e.type, 21);
    EXPECT_NE(e.message.find("period"), std::string::npos) << e.message;
    flat->x_set_value(2, -1.0); // negative period
    thrown_by([&] { flat->interpolation(5.0); });
    delete flat;

    fem_Table* unordered = new_ramp(false);
    unordered->x_set_value(1, NAN); // 1.5 then lies in no interval
    thrown_by([&] { unordered->interpolation(1.5); });
    EXPECT_TRUE(std::isnan(unordered->interpolation(NAN)));
    delete unordered;
}

TEST(FemTable, ProductAndScaleMultiplyTheOrdinates)
{
    fem_Table* table = new_ramp(false);
    table->product(0.5);
    EXPECT_EQ(table->y_value(2), 10.0);
    table->scale(3.0, 2);
    EXPECT_EQ(table->y_value(2), 90.0);
    table->scale(2.0, -1);
    EXPECT_EQ(table->y_value(1), 22.5);
    delete table;
}

TEST(FemTable, IndicesOutsideTheTableThrowTheRangeError)
{
    fem_Table* table = new_ramp(false);
    EXPECT_EQ(thrown_by([&] { table->x_set_value(3, 1.0); }).type, 3);
    EXPECT_EQ(thrown_by([&] { table->y_value(-1); }).code, 1050031);
    delete table;
}

TEST(FemTableList, CopiesOwnTheirTablesAndTheListFreesThem)
{
    auto list = std::make_unique<fem_TableList>();
    list->tables.push_back(new_ramp(false));
    list->tables.push_back(nullptr);
    list->count = 2;
    fem_TableList copy(*list);
    list.reset(); // frees the originals; the copy must still be whole
    ASSERT_EQ(copy.tables.size(), 2u);
    EXPECT_STREQ(copy.tables[0]->name(), "ramp");
    EXPECT_EQ(copy.tables[0]->interpolation(1.5), 15.0);
    EXPECT_EQ(copy.tables[1], nullptr);
}

fem_Table_Multicol two_column_table()
{
    fem_Table_Multicol table(2);
    table.set_label_x("time");
    table.set_label_y(0, "A");
    table.set_label_y(1, "B");
    table.ftable_allocate(2);
    const double values[2][3] = {{0, 1.5, -3}, {1, 2, 4e-7}};
    for (int r = 0; r < 2; ++r) {
        table.x_set_value(r, values[r][0]);
        table.y_set_value(0, r, values[r][1]);
        table.y_set_value(1, r, values[r][2]);
    }
    return table;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FemTableMulticol, PrintWritesTheTextTable)
{
    const std::string path = testing::TempDir() + "table_torque.txt";
    two_column_table().print(path.c_str());
    EXPECT_EQ(file_text(path), "time  A  B  \n"
                               "    2     2\n"
                               "0.000000e+00  1.500000e+00  -3.000000e+00  \n"
                               "1.000000e+00  2.000000e+00  4.000000e-07  \n");

    fem_Table_Multicol unlabelled(1); // labels never set print as empty texts
    unlabelled.print(path.c_str());
    EXPECT_EQ(file_text(path), "    \n    0     1\n");
}

TEST(FemTableMulticol, PrintToAnUnwritablePathThrows)
{
    const yExceptionLib e =
        thrown_by([] { two_column_table().print("/nonexistent-folder/table_dt.txt"); });
    EXPECT_EQ(e.type, 21);
    EXPECT_EQ(e.code, 1052007);
}

// Differences of squares with dx = 0.5 are exact in binary.
TEST(FemTableMulticol, DerivativeUsesOneSidedAndCentralDifferences)
{
    fem_Table_Multicol table(1);
    table.ftable_allocate(4);
    for (int r = 0; r < 4; ++r) {
        table.x_set_value(r, 0.5 * r);
        table.y_set_value(0, r, r * r);
    }
    table.changeValuetoDirivative(0.5);
    const double expected[] = {2, 4, 8, 10};
    for (short r = 0; r < 4; ++r) {
        EXPECT_EQ(table.y_value(0, r), expected[r]) << r;
        EXPECT_EQ(table.x_value(r), 0.5 * r) << r;
    }

    fem_Table_Multicol single(1);
    single.ftable_allocate(1);
    thrown_by([&] { single.changeValuetoDirivative(0.5); });
}

TEST(FemTableMulticol, RefusesRowsAndIndicesOutsideItsLimits)
{
    fem_Table_Multicol table = two_column_table();
    thrown_by([&] { table.ftable_allocate(32768); });
    EXPECT_EQ(table.n_item(), 2); // a refused allocation keeps the old rows
    EXPECT_EQ(table.y_value(1, 1), 4e-7);
    EXPECT_EQ(thrown_by([&] { table.y_value(2, 0); }).type, 3);
    EXPECT_EQ(thrown_by([&] { table.y_set_value(0, 2, 1.0); }).type, 3);
    EXPECT_EQ(thrown_by([&] { table.set_label_y(-1, "C"); }).type, 3);
}

TEST(FemTableMulticol, CopiesOwnTheirColumnsAndLabels)
{
    fem_Table_Multicol copy(0);
    {
        fem_Table_Multicol original = two_column_table();
        copy = original;
        original.y_set_value(0, 0, 99.0);
        original.set_label_y(0, "changed");
    }
    EXPECT_EQ(copy.n_col(), 2);
    EXPECT_EQ(copy.y_value(0, 0), 1.5);
    EXPECT_STREQ(copy.labels[0], "A");
}

} // namespace
