// Quoting of texts for messages.
#include "QuotedText.h"

namespace kor {

// Wraps a text in double quotes for a message and escapes what would break or blur it: quotes,
// backslashes and control bytes. The result stays on one line, since a line feed turns into a
// backslash and an n.
std::string quoted(std::string_view s)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        default:
            // Control bytes without a short form become two hex digits: 0x1b gives 1 and b, so
            // \x1b. Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable.
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace kor
