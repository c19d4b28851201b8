// The text-table reader against a table of small files, and the token
// helpers that read numbers from text buffers and comment-skipping files.
#include "KORTable.h"
#include "TokenHelpers.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of fixture files, removed with the fixture.
class TextFiles : public testing::Test {
protected:
    void SetUp() override { dir_ = folder_.path(); }

    std::string write(const std::string& file_name, const std::string& content) const
    {
        const fs::path path = dir_ / file_name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    ombrelix_test::TempFolder folder_; // one per test: tests run in parallel
    fs::path dir_;
};

const std::string kHeader = "time A B\n2 3\n";

struct TableCase {
    const char* label;
    std::string content;
    int result;
    int rows;      // row()
    int cols;      // col()
    int rows_held; // rows actually read
};

const TableCase kTables[] = {
    {"good", kHeader + "0 1 2\n1 3 4\n", 0, 2, 3, 2},
    {"last row without line feed", kHeader + "0 1 2\n1 3 4", 0, 2, 3, 2},
    {"CRLF line ends and tabs", "time\tA  B\r\n2 3\r\n0\t1 2\r\n1 3   4\r\n", 0, 2, 3, 2},
    {"non-numeric cells read as 0 or their numeric start", kHeader + "0 x 2\n1 3 4x\n", 0, 2, 3, 2},
    {"wrong column count", "time A B\n2 4\n0 1 2\n1 3 4\n", 1, 2, 3, 0},
    {"three counts on line 2", "time A B\n2 3 1\n0 1 2\n1 3 4\n", 1, 0, 3, 0},
    {"a row short", kHeader + "0 1\n1 3 4\n", 1, 2, 3, 0},
    {"only one row", kHeader + "0 1 2\n", 1, 2, 3, 1},
    {"an extra row", kHeader + "0 1 2\n1 3 4\n2 5 6\n", 1, 2, 3, 3},
    {"an extra empty line", kHeader + "0 1 2\n1 3 4\n\n", 1, 2, 3, 2},
    {"no columns, no rows", "\n0 0\n", 0, 0, 0, 0},
    {"empty file", "", 1, 0, 0, 0},
};

TEST_F(TextFiles, TableLoadChecksTheCountsOfTokensAndLines)
{
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.label);
        const std::string path = write("table.txt", c.content);
        KORTable table;
        testing::internal::CaptureStdout();
        const int result = table.load_file(path.c_str());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, c.result == 0 ? "" : "Format is wrong!");
        EXPECT_EQ(table.row(), c.rows);
        EXPECT_EQ(table.col(), c.cols);
        EXPECT_EQ(table.table_rows.size(), static_cast<std::size_t>(c.rows_held));
        EXPECT_EQ(table.name(), nullptr);
    }
}

TEST_F(TextFiles, GoodTableHoldsNamesAndValuesInFileOrder)
{
    const std::string path = write("table.txt", "time A B\n2 3\n0 1 2\n1 3 4x\n");
    KORTable table;
    ASSERT_EQ(table.load_file(path.c_str()), 0);
    EXPECT_EQ(table.col_names, (std::vector<std::string>{"time", "A", "B"}));
    EXPECT_EQ(table.row_values(0), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(table.row_values(1), (std::vector<double>{1, 3, 4}));

    const KORTable copy = table;
    EXPECT_EQ(copy.table_rows, table.table_rows);
    EXPECT_EQ(copy.col_names, table.col_names);
}

TEST_F(TextFiles, RowsOutsideTheTableAreEmpty)
{
    const std::string path = write("table.txt", kHeader + "0 1 2\n1 3 4\n");
    KORTable table;
    ASSERT_EQ(table.load_file(path.c_str()), 0);
    EXPECT_TRUE(table.row_values(-1).empty());
    EXPECT_TRUE(table.row_values(2).empty());
    // A write through the empty result never becomes row data.
    table.row_values(5).push_back(9.0);
    EXPECT_TRUE(table.row_values(5).empty());
}

TEST_F(TextFiles, MissingFileFailsSilentlyAndLeavesTableEmpty)
{
    KORTable table;
    testing::internal::CaptureStdout();
    EXPECT_EQ(table.load_file((dir_ / "absent.txt").string().c_str()), 1);
    EXPECT_EQ(table.load_file(nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(table.row(), 0);
    EXPECT_EQ(table.col(), 0);
    EXPECT_TRUE(table.col_names.empty());
}

TEST(TableTokenizers, AppendAfterWhatTheVectorHolds)
{
    std::vector<int> ints{7};
    KORTable::simple_tokenizer_int("  12\t-3 4.9 x ", ints);
    EXPECT_EQ(ints, (std::vector<int>{7, 12, -3, 4, 0}));

    std::vector<double> doubles{1.0};
    KORTable::simple_tokenizer_double("2.5e1 -0.5 abc", doubles);
    EXPECT_EQ(doubles, (std::vector<double>{1.0, 25.0, -0.5, 0.0}));

    std::vector<std::string> names{"first"};
    KORTable::simple_tokenizer_string("", names);
    KORTable::simple_tokenizer_string(" a \tbc ", names);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "a", "bc"}));
}

TEST(TokenHelpers, IntegerTokensAdvanceThePosition)
{
    char text[] = "  42 x";
    int out = -1;
    EXPECT_EQ(get_integer(text, 0, &out), 42);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(get_integer(text, 4, &out), 0);
    EXPECT_EQ(out, 6);

    char braced[] = "{7 {";
    EXPECT_EQ(get_integer(braced, 0, &out), 7);
    EXPECT_EQ(get_integer(braced, out, &out), 0);
    EXPECT_EQ(out, 4);

    char reals[] = " -1.5e2\t3";
    EXPECT_DOUBLE_EQ(get_double(reals, 0, &out), -150.0);
    EXPECT_EQ(out, 7);
    EXPECT_DOUBLE_EQ(get_double(reals, out, &out), 3.0);
}

TEST(TokenHelpers, NoTokenLeftPrintsAndKeepsThePosition)
{
    char blanks[] = "  ";
    int out = -1;
    testing::internal::CaptureStdout();
    get_integer(blanks, 0, &out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "get_integer error! No input read.\n");
    EXPECT_EQ(out, 0);

    testing::internal::CaptureStdout();
    get_double(blanks, 1, &out);
    // A start beyond the end of the text reads nothing either.
    get_double(blanks, 50, &out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "get_double error! No input read.\nget_double error! No input read.\n");
    EXPECT_EQ(out, 50);
}

TEST_F(TextFiles, GetStringSkipsCommentLinesAndEndsEmpty)
{
    const std::string long_line(300, 'z');
    const std::string path = write("input.txt", ";comment\nabc\r\n;another\n" + long_line + "\n");
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char dst[256];
    get_string(file, dst);
    EXPECT_STREQ(dst, "abc");
    get_string(file, dst);
    EXPECT_EQ(std::string(dst), std::string(255, 'z'));
    get_string(file, dst);
    EXPECT_EQ(std::string(dst), std::string(45, 'z'));
    get_string(file, dst);
    EXPECT_STREQ(dst, "");
    std::fclose(file);
}

TEST(TokenHelpers, StringInitialZeroesOnlyPositiveLengths)
{
    char buffer[4] = {'a', 'b', 'c', 'd'};
    string_initial(buffer, 0);
    string_initial(buffer, -3);
    EXPECT_EQ(buffer[0], 'a');
    string_initial(buffer, 2);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
    EXPECT_EQ(buffer[2], 'c');
}

} // namespace
