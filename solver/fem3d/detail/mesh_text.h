// Lines and words of the 3-D mesh text forms (.prbmsh, UNV, keyword mesh),
// read from an open file either as a whole (mapped or read into memory, for
// the mesh readers) or line by line (for readers that must leave the file
// positioned after their section). Lines are never cut: a line longer than
// the 256-byte buffer of the text form allows throws, naming it.
#pragma once

#include "detail/word_scan.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace voluna::detail {

// Characters a line may hold before its line end (256-byte line buffer,
// less the line end and the terminator).
inline constexpr std::size_t kMaxLineChars = 254;

// Codes of the reader's errors beyond the ones its Parts name.
inline constexpr int kTextErrorType = 3;
inline constexpr int kLineTooLongCode = 1050015;
inline constexpr int kMeshStructureCode = 1050019;

[[noreturn, gnu::format(printf, 3, 4)]] void mesh_fail(int type, int code, const char* format, ...);

// A source of lines: the rest of a file, mapped or read at once (whole), or
// read one line at a time (stream).
class MeshText {
public:
    enum class Mode { whole, stream };
    MeshText(FILE* file, Mode mode, bool skip_comments);
    ~MeshText();
    MeshText(const MeshText&) = delete;
    MeshText& operator=(const MeshText&) = delete;

    // The next line without its line end ("\n" or "\r\n"); false at the end.
    // A line over kMaxLineChars throws (3, kLineTooLongCode).
    bool next(std::string_view& line);
    // 1-based number of the line returned last, counted from where reading
    // started.
    int line_number() const { return line_number_; }
    // True once next() found no line left.
    bool at_end() const { return at_end_; }

private:
    bool next_raw(std::string_view& line);

    FILE* file_;
    Mode mode_;
    bool skip_comments_;
    int line_number_ = 0;
    bool at_end_ = false;
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    std::string copy_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string line_;
};

using ydetail::is_blank;
using ydetail::leading_integer;
using ydetail::read_whole_line;

// Words of one line.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}

    bool next(std::string_view& word) { return ydetail::next_word(line_, pos_, word); }
    // Skips a word that is exactly "{".
    void skip_lone_brace();
    // Passes over the first character of the line.
    void skip_first_char()
    {
        if (pos_ == 0 && !line_.empty())
            pos_ = 1;
    }
    std::size_t position() const { return pos_; }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// The leading number of a word as strtod reads it; false when none.
bool leading_number(std::string_view word, double& value);

} // namespace voluna::detail
