/*
 * Streams the text into a sibling file and renames it over the target, turning stream and rename
 * failures into exceptions that carry the caller's label.
 */
#include "detail/published_file.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace formwright::detail {

void publishFile(const std::filesystem::path& path, std::string_view text, const std::string& label)
{
    std::filesystem::path partial = path;
    // The process id keeps processes publishing the same path apart; within one process, such
    // calls must not overlap.
    partial += ".partial-" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot create " + label);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes buffered bytes, so a late write error still reaches the check below.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error("failed while writing " + label);
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw std::runtime_error("failed while writing " + label);
    }
}

} // namespace formwright::detail
