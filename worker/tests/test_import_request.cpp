// UTF-8 checks of the request's paths and texts.
#include <cerrno>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "ImportRequest.h"

TEST(Utf8, WellFormedTextPassesAndEveryIllFormedKindIsRefused)
{
    // The accepted rows cover sequences of one to four bytes. The limits are tight: F4 8F BF BF is
    // the last code point, and F4 90 80 80 would decode to 0x110000, one past it.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"", true},
        {"plain/model.step", true},
        {"Kern \xC3\xA4\xE7\xBA\xBF\xF0\x9F\x94\xA7", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC3", false},             // truncated
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // lone continuation
        {"ab\xE2\x82", false},       // truncated at the end
        {"\xE2\x28\xA1", false},     // bad continuation
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formwright::isWellFormedUtf8(c.text), c.ok) << c.text;
}

TEST(Utf8, IllFormedPathFailsWithTheInvalidCharacterText)
{
    try {
        formwright::utf8Path("bad\xFF.step");
        // Reached only when the path is accepted; it ends the test.
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(EILSEQ, std::generic_category()));
        // The text is the bare system message, with no prefix and without the offending path.
        EXPECT_EQ(std::string(e.what()), std::generic_category().message(EILSEQ));
    }
    // A well-formed path keeps its bytes unchanged, non-ASCII ones included.
    EXPECT_EQ(formwright::utf8Path("d\xC3\xA4/x.step").native(), "d\xC3\xA4/x.step");
}
