// Message formatting, the length cut and the printed line of the exception
// family, caught through the base class as the host catches them.
#include "yException2D.h"
#include "yException2D_Parse.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Taking the base by reference keeps the thrown object whole, so the tests check what print()
// writes when reached through yExceptionBase.
std::string printed(const yExceptionBase& e)
{
    // GoogleTest allows one stdout capture at a time; GetCapturedStdout ends this one, so calls
    // may follow each other but not nest.
    testing::internal::CaptureStdout();
    e.print();
    return testing::internal::GetCapturedStdout();
}

TEST(ExceptionFamily, LibraryExceptionFormatsAndPrintsThroughTheBase)
{
    try {
        throw yExceptionLib(21, 1052006, "Matrix is singular 2,. k=%d\n", 7);
    } catch (const yExceptionBase& e) {
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052006);
        EXPECT_EQ(e.message, "Matrix is singular 2,. k=7\n");
        // The message keeps its own newline and print() adds another, hence the two at the end.
        EXPECT_EQ(printed(e), "Exception type 21 code 1052006 msg Matrix is singular 2,. k=7\n\n");
    }
}

TEST(ExceptionFamily, TwoDimensionalExceptionsPrintTheirOwnTypeAndCode)
{
    try {
        throw yException2D(11, 1050033, " matching boundary error!");
    } catch (const yExceptionBase& e) {
        EXPECT_EQ(printed(e), "Exception type 11 code 1050033 msg  matching boundary error!\n");
    }
    try {
        // No type is passed here: the 10 expected below comes from the class itself.
        throw yException2D_Parse(1050031, "mesh file not found");
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(printed(e), "Exception type 10 code 1050031 msg mesh file not found\n");
    }
}

// Both classes format into 255 bytes including the terminator.
TEST(ExceptionFamily, LongMessagesAreCutTo254Characters)
{
    const std::string long_text(300, 'x');
    // The longest text that fits: 254 characters plus the terminator fill the 255 bytes, so it
    // must come back uncut, while the 300 above lose their last 46.
    const std::string exact_text(254, 'y');
    EXPECT_EQ(yExceptionLib(21, 1, "%s", long_text.c_str()).message, std::string(254, 'x'));
    EXPECT_EQ(yException2D(11, 1, "%s", long_text.c_str()).message, std::string(254, 'x'));
    EXPECT_EQ(yException2D(11, 1, "%s", exact_text.c_str()).message, exact_text);
    EXPECT_EQ(yException3D(11, 1, "%s", long_text.c_str()).message, std::string(254, 'x'));
    // The unformatted constructor keeps a message as it is.
    EXPECT_EQ(yException2D_Parse(3, long_text).message, long_text);
}

TEST(ExceptionFamily, EmptyFormatGivesEmptyMessage)
{
    const char* empty = "";
    const yException2D e(1, 2, empty, 0);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(printed(e), "Exception type 1 code 2 msg \n");
}

TEST(ExceptionFamily, RethrowKeepsTheSameObject)
{
    const yException2D* thrown = nullptr;
    try {
        try {
            throw yException2D(4, 1050040, "motion %s", "m1");
        } catch (yException2D& e) {
            // Only the address is kept, to be compared in the outer handler; a bare throw passes
            // on this very object, whereas "throw e;" would throw a copy.
            thrown = &e;
            throw;
        }
    } catch (yException2D& e) {
        EXPECT_EQ(&e, thrown);
        EXPECT_EQ(e.message, "motion m1");
    }
}

TEST(ExceptionFamily, ThreeDimensionalExceptionKeepsItsClassWhenCopied)
{
    try {
        const yException3D original(3, 1050026, "%s", "x");
        // The local original is destroyed during unwinding, before the handler prints, so the copy
        // must hold a message that outlives it.
        throw yException3D(original);
    } catch (const yException3D& e) {
        EXPECT_EQ(printed(e), "Exception type 3 code 1050026 msg x\n");
    } catch (...) {
        ADD_FAILURE() << "the copy lost its class";
    }
}

} // namespace
