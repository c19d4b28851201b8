// The worker's JSON value forms and aligned binary blocks.
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "JsonWriter.h"

using formwright::JsonWriter;

namespace {
// Writes the number as the only element of an array and cuts off the brackets, so "[1.0]" gives
// "1.0".
std::string numberText(double value)
{
    JsonWriter writer("test.json");
    writer.startArray();
    writer.number(value);
    writer.endArray();
    const std::string text(writer.text());
    return text.substr(1, text.size() - 2);
}
} // namespace

TEST(JsonWriter, DoublesTakeTheShortestFormWithAFractionOrAnExponent)
{
    // Whole values keep ".0" and so still read as floating-point numbers, and negative zero keeps
    // its sign. Plain digits reach up to 1e20 and down to 1.5e-6; 1e21 and 1e-7 switch to an
    // exponent, which then needs no fraction.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},          {0.5, "0.5"},   {0.0, "0.0"},
        {-0.0, "-0.0"},        {1e21, "1e21"}, {1e20, "100000000000000000000.0"},
        {1.5e-6, "0.0000015"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"},
        {-2.25, "-2.25"},      {0.1, "0.1"},   {6000.0, "6000.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(JsonWriter, NonFiniteNumberFailsTheDocument)
{
    for (double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        // JSON has no form for infinity or NaN, so the writer throws instead of producing an
        // unreadable document. The name given to the constructor appears in the message and tells
        // which document was refused.
        JsonWriter writer("cad_assembly.json");
        writer.startArray();
        try {
            writer.number(bad);
            FAIL() << "no failure for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "non-finite number in cad_assembly.json");
        }
    }
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlsOnly)
{
    JsonWriter writer("test.json");
    writer.startObject();
    writer.key("layers");
    writer.startArray();
    writer.string("Ombrelix:\tlayer \"A\"");
    // The slash and the byte 0x7F need no escape in JSON and pass through as they are, as do the
    // UTF-8 bytes in the next string.
    writer.string("a\\b/c\x7f");
    writer.string("Wicklung \xC3\xBC \xE7\xBA\xBF");
    writer.string(std::string("\x01\x1f\b\n\f\r\0", 7));
    writer.endArray();
    writer.key("ids");
    writer.startArray();
    writer.integer(-7);
    // The largest 64-bit value, which does not fit a signed integer and would lose digits as a
    // double.
    writer.unsigned64(18446744073709551615ull);
    writer.boolean(true);
    writer.null();
    writer.endArray();
    writer.endObject();
    EXPECT_EQ(
        writer.text(),
        "{\"layers\":[\"Ombrelix:\\tlayer \\\"A\\\"\",\"a\\\\b/c\x7f\",\"Wicklung \xC3\xBC "
        "\xE7\xBA\xBF\","
        "\"\\u0001\\u001F\\b\\n\\f\\r\\u0000\"],\"ids\":[-7,18446744073709551615,true,null]}");
}

TEST(JsonWriter, ArrayFormsWriteTheirElementsInOrder)
{
    JsonWriter writer("test.json");
    writer.startObject();
    writer.key("c");
    formwright::writeVec3(writer, {1, -2.5, 0});
    writer.key("b");
    formwright::writeBounds(writer, {0, 0, 0, 10, 20, 30});
    writer.key("m");
    // The twelve values are written flat in the given order, three rows of four with the offsets
    // 5, 6 and 7 at the row ends.
    formwright::writeMatrix3x4(writer, {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7});
    writer.key("l");
    formwright::writeStringArray(writer, {"x", "y"});
    writer.endObject();
    EXPECT_EQ(writer.text(),
              "{\"c\":[1.0,-2.5,0.0],\"b\":[0.0,0.0,0.0,10.0,20.0,30.0],"
              "\"m\":[1.0,0.0,0.0,5.0,0.0,1.0,0.0,6.0,0.0,0.0,1.0,7.0],\"l\":[\"x\",\"y\"]}");
}

TEST(AlignedBlock, PadsToTheAlignmentFromTheStreamStart)
{
    std::ostringstream out(std::ios::binary);
    out.write("abcdef", 6);
    // The stream already holds 6 bytes, so two zero bytes bring the block to offset 8. The offset
    // is in bytes and the count in elements: 5 floats take 20 bytes and end at 28.
    const auto [offset, count] =
        formwright::writeAlignedBlock(out, std::vector<float>{1, 2, 3, 4, 5}, 4);
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(count, 5u);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 8u + 20u);
    EXPECT_EQ(bytes.substr(6, 2), std::string(2, '\0'));
    float third = 0;
    // The third float starts two elements into the block, at 8 + 2 * 4 = 16. Copying the bytes
    // avoids reading a float through a char pointer.
    std::memcpy(&third, bytes.data() + 8 + 8, 4);
    EXPECT_EQ(third, 3.0f);

    // Already aligned: no padding; an empty block writes nothing.
    const auto [indexOffset, indexCount] =
        formwright::writeAlignedBlock(out, std::vector<std::uint32_t>{7, 9}, 4);
    EXPECT_EQ(indexOffset, 28u);
    EXPECT_EQ(indexCount, 2u);
    // The two indices end at 36, and the next multiple of 16 is 48. The padding is written even
    // though the block has no elements, so the stream grows by 12 bytes.
    const auto [emptyOffset, emptyCount] =
        formwright::writeAlignedBlock(out, std::vector<std::uint32_t>{}, 16);
    EXPECT_EQ(emptyOffset, 48u);
    EXPECT_EQ(emptyCount, 0u);
    EXPECT_EQ(out.str().size(), 48u);
}

TEST(AlignedBlock, FailedStreamFailsTheBinary)
{
    std::ostringstream out(std::ios::binary);
    // The stream does not throw by itself, so a failed write shows only in its state, which the
    // function has to check.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(
        {
            try {
                formwright::writeAlignedBlock(out, std::vector<float>{1}, 4);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "failed while writing mesh binary");
                // Rethrown so that the outer check sees the exception type after the text has been
                // compared.
                throw;
            }
        },
        std::runtime_error);
}
