// Line source and word scanning of the 3-D mesh readers. A whole file is
// mapped when it is a regular file (no copy), else read into memory.
#include "detail/mesh_text.h"

#include "yException3D.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace voluna::detail {

// Turns an open file into checked lines and words. The constructor fixes the source, next()
// filters what next_raw() cuts, and Words then walks a line it returned. Lines are views: in whole
// mode they last as long as the MeshText, in stream mode only until the next read reuses the
// buffer. Errors go through mesh_fail, which prints the message, cut to 255 characters, and throws
// it.
void mesh_fail(int type, int code, const char* format, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s\n", text);
    throw yException3D(type, code, "%s", text);
}

MeshText::MeshText(FILE* file, Mode mode, bool skip_comments)
    : file_(file), mode_(mode), skip_comments_(skip_comments)
{
    if (mode_ == Mode::stream || file_ == nullptr)
        return;
    struct stat info {};
    const long start = std::ftell(file_);
    const int fd = fileno(file_);
    // A pipe fails the ftell test, and a file with nothing left after start is not mapped; both
    // take the fread path below.
    if (start >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > start) {
        void* map = mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            madvise(map, info.st_size, MADV_SEQUENTIAL);
            map_ = map;
            map_size_ = static_cast<std::size_t>(info.st_size);
            // The map begins at byte 0 because mmap needs a page-aligned offset, so start is
            // skipped here: from 100 in a 5000-byte file, 4900 bytes remain.
            text_ = std::string_view(static_cast<const char*>(map) + start, map_size_ - start);
            // Leaves the file at its end, as the fread path does.
            std::fseek(file_, 0, SEEK_END);
            return;
        }
    }
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        copy_.append(buffer, n);
    // Set only after the last append, which may move the string's storage.
    text_ = copy_;
}

MeshText::~MeshText()
{
    if (map_ != nullptr)
        munmap(map_, map_size_);
}

bool MeshText::next_raw(std::string_view& line)
{
    if (mode_ == Mode::whole) {
        if (pos_ >= text_.size())
            return false;
        const char* const start = text_.data() + pos_;
        const void* end = std::memchr(start, '\n', text_.size() - pos_);
        // For "ab\ncd" the first call gives length 2 and moves pos_ to 3, the second takes the
        // remaining 2 characters. A final newline adds no empty line.
        const std::size_t len = end ? static_cast<const char*>(end) - start : text_.size() - pos_;
        pos_ += len + (end ? 1 : 0);
        line = std::string_view(start, len);
    } else {
        if (!read_whole_line(file_, line_))
            return false;
        line = line_;
    }
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Counted before the length check so that the error names the offending line; comment lines
    // count too.
    ++line_number_;
    if (line.size() > kMaxLineChars)
        mesh_fail(kTextErrorType, kLineTooLongCode, "line %d: longer than %zu characters",
                  line_number_, kMaxLineChars);
    return true;
}

bool MeshText::next(std::string_view& line)
{
    // The empty test must precede front(), which is undefined on an empty view. Only a ';' in the
    // first column marks a comment.
    while (next_raw(line))
        if (!skip_comments_ || line.empty() || line.front() != ';')
            return true;
    at_end_ = true;
    return false;
}

void Words::skip_lone_brace()
{
    const std::size_t saved = pos_;
    std::string_view word;
    if (!next(word) || word != "{")
        pos_ = saved;
}

// strtod needs a terminator that a view lacks, hence the copy of at most 63 characters. "12abc"
// gives 12; "abc" returns false and sets value to 0.
bool leading_number(std::string_view word, double& value)
{
    char text[64];
    const std::size_t n = word.size() < sizeof text - 1 ? word.size() : sizeof text - 1;
    std::memcpy(text, word.data(), n);
    text[n] = '\0';
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text;
}

} // namespace voluna::detail
