// The tool's access to the work folder it is given. The inputs under
// input/solve are hard links of stored blobs, so they are opened read-only,
// one name at a time from the work folder down and never through a symbolic
// link; the tool writes nothing but new files under output/, renamed into
// place once complete. Libraries that want a path (VTK) get the magic link
// /proc/self/fd/<n> of a file opened here, so they reach exactly that file.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pyvista_tool {

// A failure of finalization: the message goes to the log, the exit code is 1.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path with "." parts and repeated separators dropped and a name
// followed by ".." dropped with it; throws ToolError for an empty path, an
// absolute one or one that leaves its folder.
std::string cleanRelativePath(const std::string& path);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release();
    // The path by which another library opens this very file.
    std::string procPath() const;

private:
    int fd_ = -1;
};

// A new file under output/ that becomes visible under its name on commit.
class OutputFile {
public:
    OutputFile(int outputDir, std::string name);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    const Fd& fd() const { return fd_; }
    void write(const std::string& bytes);
    // Checks the close and renames the file over output/<name>.
    void commit();

private:
    int dir_;
    std::string name_, temp_;
    Fd fd_;
    bool committed_ = false;
};

class WorkFolder {
public:
    // Opens the folder itself; its own path is trusted as given.
    explicit WorkFolder(const std::string& path);

    // Opens rel (relative, "/"-separated) read-only: no symbolic link on the
    // way, a regular file at the end. No entry gives nullopt; anything else
    // that is wrong throws ToolError naming rel.
    std::optional<Fd> openInput(const std::string& rel) const;
    // The whole content of rel, refused when larger than limit bytes.
    std::optional<std::string> readInput(const std::string& rel, std::size_t limit) const;
    // A new temporary file in output/ (created when missing, never a link).
    OutputFile createOutput(const std::string& name);
    // The same in output/series/, where the series files of the report lie.
    std::unique_ptr<OutputFile> createSeriesOutput(const std::string& name);
    // The same in output/<folder> ("/"-separated), its folders created when
    // missing and never entered through a link.
    std::unique_ptr<OutputFile> createOutputIn(const std::string& folder, const std::string& name);

private:
    Fd root_;
    Fd output_;
    Fd series_;
    std::map<std::string, Fd> folders_;
};

} // namespace pyvista_tool
