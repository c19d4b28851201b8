// Lines and words of the reader's text formats (.prbmsh, UNV, B-H curve
// files), read from a text held in memory. A line is never cut or split: a
// line longer than the limit is refused, naming it. Every failure is a
// yException2D_Parse whose message names the line (1-based).
#pragma once

#include "detail/word_scan.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace planix_detail {

// Characters a line may hold before its line end (the 256-byte line buffer
// of the text formats, less the line end and the terminator).
inline constexpr std::size_t kMaxLineChars = 254;

// Reader's error codes beyond the ones of its messages.
inline constexpr int kLineTooLongCode = 3;
inline constexpr int kNodeOrderCode = 4;
inline constexpr int kElementOrderCode = 5;
inline constexpr int kSectionOrderCode = 6;
inline constexpr int kPointRangeCode = 7;
inline constexpr int kMissingDoubleCode = 8;
inline constexpr int kMissingIntegerCode = 10;

[[noreturn, gnu::format(printf, 2, 3)]] void parse_fail(int code, const char* format, ...);

// The rest of an open file.
std::string read_rest(FILE* file);

// One whole line of an open file (any length) without its "\n"; false at
// the end of the file.
bool read_whole_line(FILE* file, std::string& line);

// The rest of an open file as one text, mapped from a regular file (no
// copy) or read otherwise; the file is left at its end.
class FileText {
public:
    explicit FileText(FILE* file);
    ~FileText();
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    std::string_view view() const { return view_; }

private:
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    std::string copy_;
    std::string_view view_;
};

class TextLines {
public:
    // skip_comments: lines whose first character is ";" are skipped.
    TextLines(std::string_view text, bool skip_comments, std::size_t max_chars = kMaxLineChars);

    // The next line without its line end ("\n", "\r\n" or the end of the
    // text); false at the end of the text.
    bool next(std::string_view& line);
    int line_number() const { return line_number_; }
    // Characters of the text not yet read.
    std::size_t remaining() const { return text_.size() - pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_number_ = 0;
    bool skip_comments_;
    std::size_t max_chars_;
};

using ydetail::is_blank;
using ydetail::leading_integer;

// Words of one line, separated by white space.
class Words {
public:
    Words(std::string_view line, int line_number) : line_(line), line_number_(line_number) {}

    // The next word; false when none remains.
    bool next(std::string_view& word) { return ydetail::next_word(line_, pos_, word); }
    // Skips a word that is exactly "{".
    void skip_lone_brace();
    // The next word read as the reader's integer (a leading "{" reads as
    // the digit 0) or number (leading number; a trailing "}" ignored).
    // A missing word or one without a leading value throws, naming what
    // and the line.
    int integer(const char* what)
    {
        std::string_view word;
        int value = 0;
        if (!next(word) || !leading_integer(word, value))
            fail_integer(what, word);
        return value;
    }
    double number(const char* what);
    int line_number() const { return line_number_; }

private:
    [[noreturn]] void fail_integer(const char* what, std::string_view word) const;

    std::string_view line_;
    std::size_t pos_ = 0;
    int line_number_;
};

// The leading finite number of a word, or false.
bool leading_number(std::string_view word, double& value);

} // namespace planix_detail
