// Run folders, problem files and child processes for the runnex tests. A
// child runs in a process group of its own, so that a run under mpirun that
// passes its time limit is killed with every rank it started. Its standard
// output comes through a pipe, read as it is written; its end is noticed
// through a pidfd, and the files it writes through inotify.
#include "runnex_runs.h"

#include <cmath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace runnex_test {

namespace {

// One program to start and the conditions that end it early. argv[0] must be a path, since execv
// does not search PATH. The defaults mean no signal, no time limit and one thread.
struct Child {
    std::vector<std::string> argv;
    bool mpi = false;         // set what mpirun needs to run as root
    std::string signal_after; // SIGTERM once this text is printed
    fs::path signal_at_file;  // or once this file (in the run folder) is written and closed
    int limit_seconds = 0;    // 0: no limit
    // The thread variables' values (unset when empty); one thread when absent.
    std::optional<ThreadVariables> threads;
};

// No value removes the variable, which a program can tell apart from an empty one.
void set_or_unset(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Runs in the forked child and never returns. It leaves through _exit, so the test process's
// copied stdio buffers are not flushed a second time and its exit handlers do not run. A failed
// setup or exec reaches run_child as exit code 127.
[[noreturn]] void exec_child(const fs::path& folder, const Child& child, int out_fd,
                             const fs::path& err_file)
{
    ::setpgid(0, 0);
    // The folder change comes before err_file is opened and the program is started, so both paths
    // must be absolute. The copy on descriptor 1 stays open across exec, while out_fd itself
    // closes there.
    if (::chdir(folder.c_str()) != 0 || ::dup2(out_fd, 1) < 0)
        ::_exit(127);
    // Mode "w" empties the file, so a second run in the same folder does not show the first one's
    // errors.
    std::freopen(err_file.c_str(), "w", stderr);
    if (child.mpi) {
        ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }
    // One thread a process, alone or under mpirun: the threaded BLAS sums
    // in another order, so a one-process run on many threads and one of
    // several single-threaded ranks would differ in the last digits.
    const ThreadVariables one{"1", "1"};
    // Two levels of absence: without child.threads both variables become "1"; with it, an empty
    // member unsets its variable, so the program sees no count at all.
    set_or_unset("OMP_NUM_THREADS", child.threads.value_or(one).omp);
    set_or_unset("OPENBLAS_NUM_THREADS", child.threads.value_or(one).openblas);
    std::vector<char*> argv;
    // By reference, because the pointers must point into child's own strings, which live until
    // exec; a copy would be gone after each pass.
    for (const std::string& a : child.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Appends what the pipe holds to out; false at its end (every writer gone)
// or, with O_NONBLOCK, when it holds nothing more.
bool read_some(int fd, std::string& out)
{
    char buffer[65536];
    for (;;) {
        // At most one successful read per call: the pipe still blocks while run_child polls, and a
        // second read could wait for output that is not there, past the time limit.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes (the end), EAGAIN and any other error all give false.
        return false;
    }
}

// Milliseconds to the deadline for poll (-1: none), at least 0.
int poll_timeout(const Child& child, std::chrono::steady_clock::time_point deadline)
{
    if (child.limit_seconds <= 0)
        return -1;
    // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning with a timeout of 0 just
    // before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already passed must give 0: a negative count would make poll wait without limit.
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// A watch of the folder of file (in folder) for files written and closed, or
// -1 without a file.
int watch_for(const fs::path& folder, const fs::path& file)
{
    if (file.empty())
        return -1;
    // The folder is watched, not the file, which need not exist yet; the folder itself must.
    // Non-blocking, so that closed_after_writing can read until nothing is left.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 ||
        ::inotify_add_watch(watch, (folder / file).parent_path().c_str(), IN_CLOSE_WRITE) < 0)
        throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    return watch;
}

// Reads the watch's events: whether one of them closed the file named name.
bool closed_after_writing(int watch, const std::string& name)
{
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    // Reads until the queue is empty, even after a match; events left behind would wake the next
    // poll again.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            closed = closed || (event->len > 0 && name == event->name);
            // Events vary in length: the header is followed by len bytes of padded name. With a
            // 16-byte header and a len of 16, the next event starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return closed;
}

// Starts the child, then waits in one poll loop on three things: its end, its output and the
// watched file. Standard output is gathered as it comes; standard error goes to a file that is
// read once the child is gone. Failures of the setup itself throw; whatever the child does is told
// in the Outcome.
Outcome run_child(const fs::path& folder, const Child& child)
{
    const fs::path err_file = folder / "stderr.txt";
    // Set up before the fork, so that a file written at once by the child is not missed.
    const int watch = watch_for(folder, child.signal_at_file);
    const std::string watched = child.signal_at_file.filename().string();
    // Close-on-exec keeps the started program from holding extra pipe ends. The parent closes its
    // own write end after the fork, since the pipe reaches its end only when every writer has
    // closed.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0)
        exec_child(folder, child, out[1], err_file);
    ::close(out[1]);
    ::setpgid(pid, pid); // also here, so that the group exists before any kill
    // Becomes readable when the child ends, even if a descendant keeps the output pipe open. The
    // pid cannot pass to another process meanwhile, as the child has not been waited for.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended < 0) {
        // Kept before kill and waitpid, which may change errno.
        const std::string why = std::strerror(errno);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("pidfd_open: " + why);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(child.limit_seconds);
    Outcome o;
    bool signalled = false, timed_out = false;
    // Until the child ends: its output as it comes, and the limit.
    for (int reading = out[0];;) {
        // poll skips negative descriptors and leaves their revents 0, which covers both a run
        // without a watched file and a pipe that has ended.
        pollfd fds[3] = {{ended, POLLIN, 0}, {reading, POLLIN, 0}, {watch, POLLIN, 0}};
        const int rc = ::poll(fds, 3, poll_timeout(child, deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        // At the pipe's end the entry is switched off; a closed pipe stays ready, and the loop
        // would spin until the child ended.
        if (fds[1].revents && !read_some(reading, o.out))
            reading = -1;
        // Searched in all the output so far, since the text may arrive split between two reads.
        const bool printed =
            !child.signal_after.empty() && o.out.find(child.signal_after) != std::string::npos;
        const bool written = fds[2].revents && closed_after_writing(watch, watched);
        // SIGTERM goes once, and to the child alone, not to its group as the SIGKILL at the time
        // limit does.
        if (!signalled && (printed || written)) {
            ::kill(pid, SIGTERM);
            signalled = true;
        }
        // Tested after the output and before the timeout. Output still in the pipe is collected
        // after the loop.
        if (fds[0].revents)
            break;
        // poll returns 0 only when its timeout ran out, which cannot happen without a limit.
        if (rc == 0) {
            ::kill(-pid, SIGKILL);
            timed_out = true;
            break;
        }
    }
    int status = 0;
    // The child has ended or been killed by now, so this wait is short; it also removes the
    // zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What the child wrote before its end; a descendant may still hold the pipe.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    while (read_some(out[0], o.out)) {
    }
    ::close(out[0]);
    ::close(ended);
    if (watch >= 0)
        ::close(watch);
    // The timeout is asked first, because the SIGKILL it sent would otherwise show as
    // kKilledBySignal. A child that catches SIGTERM and exits by itself keeps its own code, such
    // as 128 + 15 = 143 from a cancelled runnex.
    o.exit_code = timed_out ? kTimedOut : WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal;
    o.err = read_file(err_file);
    return o;
}

} // namespace

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the last word separated by white space: "energy 2.5" gives 2.5. Empty text or a last word
// that does not start with a number gives 0.
double last_number(const std::string& text)
{
    std::istringstream in(text);
    std::string word, last;
    while (in >> word)
        last = word;
    return std::strtod(last.c_str(), nullptr);
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Must be called while a test runs, since the name is built from the current test. The process id
// keeps test programs running at the same time apart.
RunFolder::RunFolder()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    static int made = 0; // several folders in one test each get their own
    path_ = fs::temp_directory_path() /
            ("runnex_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(::getpid()) + "_" + std::to_string(made++));
    // An earlier process with the same id may have left a folder of this name.
    fs::remove_all(path_);
    fs::create_directories(path_ / "output");
}

RunFolder::~RunFolder()
{
    fs::remove_all(path_);
}

// Nodes are numbered row by row from the bottom left, and each cell is cut along its rising
// diagonal into two triangles. Outer sides are marked 1 bottom, 2 right, 3 top and 4 left; inner
// sides get 0.
std::string grid_prbmsh(int nx, int ny, double w, double h)
{
    std::ostringstream out;
    // 17 significant digits bring a double back unchanged when the text is read.
    out.precision(17);
    out << "; test grid\nPRBMSH v1.0\nNode  {" << (nx + 1) * (ny + 1) << "}\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            out << "  " << j * (nx + 1) + i << "  " << w * i / nx << "  " << h * j / ny << "  0\n";
    out << "Element  {" << 2 * nx * ny << "}\n";
    int k = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Corners run a, b along the bottom and d, c along the top. With nx = 2 and ny = 1,
            // cell i = 1 has a = 1, b = 2, c = 5, d = 4: triangle 1 2 5 with marks 1 0 2, and
            // triangle 1 4 5 with marks 0 0 3. Both list their nodes in rising order, which the
            // order of the marks relies on.
            const int a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            const int bottom = j == 0 ? 1 : 0, right = i == nx - 1 ? 2 : 0;
            const int top = j == ny - 1 ? 3 : 0, left = i == 0 ? 4 : 0;
            // sides of a sorted triangle: (n0,n1), (n0,n2), (n1,n2)
            out << "  " << k++ << " TRI3LIN 1  " << a << " " << b << " " << c << "  " << bottom
                << " 0 " << right << "\n";
            out << "  " << k++ << " TRI3LIN 1  " << a << " " << d << " " << c << "  " << left
                << " 0 " << top << "\n";
        }
    return out.str();
}

// Entries are numbered from 1 in the order given, and all share one phase. The type serves twice,
// as the value of "type" and as the key of the quantity, which is inserted as it stands and so
// must already be valid JSON.
std::string requests_at_phase(double theta, const std::vector<Request>& entries)
{
    std::ostringstream text;
    text.precision(17);
    text << "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text << (i ? ",\n" : "\n") << R"(  "postprocessing_)" << i + 1 << R"(": {"type": ")"
             << entries[i].type << R"(", "phase": )" << theta << R"(, ")" << entries[i].type
             << R"(": )" << entries[i].quantity << "}";
    text << "}";
    return text.str();
}

// The table takes the name of its first column, or an empty name without columns, and num_col
// follows from the list. Names are not escaped, so they must hold no quotes or backslashes.
std::string table_quantity(int row_parameter, const std::vector<std::string>& columns)
{
    std::string text = R"({"name": ")" + (columns.empty() ? std::string() : columns.front()) +
                       R"(", "row_parameter": )" + std::to_string(row_parameter) +
                       R"(, "num_col": )" + std::to_string(columns.size()) + R"(, "columns": [)";
    for (std::size_t i = 0; i < columns.size(); ++i)
        text += (i ? R"(, {"name": ")" : R"({"name": ")") + columns[i] + R"("})";
    return text + "]}";
}

std::string capacitor_json()
{
    // The geo_id values 1 and 3 are the marks grid_prbmsh gives the bottom and top sides, so the
    // two functions must change together.
    return R"({"title": "capacitor", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "vacuum", "id": 1, "eps_r": 1.0}]},
  "ProblemType": "es",
  "es": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "plate", "v_type": "scalar const", "value": 1.0}}]}}})";
}

// Both files share the base output/Kor, the problem base to pass to runnex. The output folder
// already exists in a RunFolder.
void write_capacitor(const RunFolder& run, int nx, int ny)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(nx, ny, 10.0, 2.0));
    write_file(run.path() / "output/Kor.json", capacitor_json());
}

namespace {

Child runnex_child(const std::vector<std::string>& args)
{
    Child child;
    child.argv = {RUNNEX_PATH};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    return child;
}

} // namespace

// An empty signal_after_line sends no signal. There is no time limit here, so a run that hangs
// also holds up the test.
Outcome run_runnex(const fs::path& folder, const std::vector<std::string>& args,
                   const std::string& signal_after_line)
{
    Child child = runnex_child(args);
    child.signal_after = signal_after_line;
    return run_child(folder, child);
}

// The path is taken relative to folder, and its parent folder must exist before the run starts,
// since the watch is placed there first.
Outcome run_runnex_signalled_at_file(const fs::path& folder, const std::vector<std::string>& args,
                                     const fs::path& written)
{
    Child child = runnex_child(args);
    child.signal_at_file = written;
    return run_child(folder, child);
}

// mpirun_args holds mpirun's own options, then the program and its arguments. Oversubscribing lets
// a machine with few cores start more ranks than it has slots.
Outcome run_mpirun(const fs::path& folder, const std::vector<std::string>& mpirun_args,
                   int limit_seconds, const std::optional<ThreadVariables>& threads)
{
    Child child;
    child.argv = {MPIEXEC_PATH, "--oversubscribe"};
    child.argv.insert(child.argv.end(), mpirun_args.begin(), mpirun_args.end());
    child.mpi = true;
    child.limit_seconds = limit_seconds;
    child.threads = threads;
    return run_child(folder, child);
}

// Runs the same problem once alone and once on two ranks, in separate folders so that the results
// can be compared afterwards. The note must be missing from the first run and appear exactly notes
// times in the second. A failed expectation does not stop the function, so both outcomes are
// returned.
std::pair<Outcome, Outcome> expect_alone_and_shared(const fs::path& one, const fs::path& two,
                                                    const std::vector<std::string>& args,
                                                    int limit_seconds, std::size_t notes)
{
    constexpr const char* kSpreadNote = "assemble their own blocks";
    const Outcome alone = run_runnex(one, args);
    EXPECT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    EXPECT_EQ(count_of(alone.out, kSpreadNote), 0u) << alone.out;
    const Outcome o = run_runnex_ranks(two, 2, args, limit_seconds);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(count_of(o.out, kSpreadNote), notes) << o.out;
    return {alone, o};
}

Outcome run_runnex_ranks(const fs::path& folder, int ranks, const std::vector<std::string>& args,
                         int limit_seconds)
{
    std::vector<std::string> command = {"-n", std::to_string(ranks), RUNNEX_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return run_mpirun(folder, command, limit_seconds);
}

// Keeps the lines made up of numbers alone, of which at least one has a decimal point: "0 1.5 2"
// gives a row of three, while a title or a line of bare integers is passed over.
std::vector<std::vector<double>> table_rows(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('.') == std::string::npos)
            continue;
        std::istringstream words(line);
        std::vector<double> row;
        double v = 0.0;
        while (words >> v)
            row.push_back(v);
        // The end of the line is reached only if every word was read as a number; a word in
        // between stops the reading early and drops the row.
        if (!row.empty() && words.eof())
            rows.push_back(row);
    }
    return rows;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Blocks count from 0, or from the end when negative: of three blocks, -1 is index 2. A block that
// does not exist gives an empty result.
std::vector<double> korres_nodal_values(const std::string& korres, int block)
{
    const std::string header = "\nNODAL_REAL\n";
    std::vector<std::size_t> starts;
    for (std::size_t at = korres.find(header); at != std::string::npos;
         at = korres.find(header, at + 1))
        starts.push_back(at + header.size());
    const long index = block < 0 ? static_cast<long>(starts.size()) + block : block;
    std::vector<double> values;
    if (index < 0 || index >= static_cast<long>(starts.size()))
        return values;
    std::istringstream in(korres.substr(starts[static_cast<std::size_t>(index)]));
    std::string word;
    while (in >> word) {
        if (word == "\\")
            continue;
        char* end = nullptr;
        const long id = std::strtol(word.c_str(), &end, 10);
        double value = 0.0;
        // Ids must run 0, 1, 2 and so on; the first word that is not the next id ends the block,
        // so "0 1.5 1 2.5 LABEL" gives 1.5 and 2.5.
        if (*end != '\0' || id != static_cast<long>(values.size()) || !(in >> value))
            break;
        values.push_back(value);
    }
    return values;
}

std::vector<double> vtk_point_scalars(const std::string& vtk, const std::string& name)
{
    std::vector<double> values;
    // The space after the name keeps "u" from matching "ux".
    const std::size_t at = vtk.find("SCALARS  " + name + " ");
    if (at == std::string::npos)
        return values;
    // Reading starts after the LOOKUP_TABLE line and stops at the first word that is not a number.
    // A field without such a line makes substr throw.
    std::istringstream in(vtk.substr(vtk.find("LOOKUP_TABLE", at)));
    std::string table_line;
    std::getline(in, table_line);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

// One value for each place where key occurs, in the order printed. A number must follow every
// occurrence, with or without spaces before it, or std::stod throws.
std::vector<double> printed_after(const std::string& printed, const std::string& key)
{
    std::vector<double> values;
    for (std::size_t at = printed.find(key); at != std::string::npos;
         at = printed.find(key, at + 1))
        values.push_back(std::stod(printed.substr(at + key.size())));
    return values;
}

std::vector<std::complex<double>> korres_section(const std::string& text, const std::string& kind,
                                                 int label)
{
    std::vector<std::complex<double>> values;
    // The space after the number keeps label 1 from matching label 12. The search for kind then
    // runs from there to the end of the text, so the record must have a section of that kind.
    const std::size_t record = text.find("LABEL " + std::to_string(label) + " ");
    const std::size_t at =
        record == std::string::npos ? record : text.find("\n" + kind + "\n", record);
    if (at == std::string::npos)
        return values;
    std::string rest = text.substr(at + kind.size() + 2);
    // Brackets and backslashes become spaces, so that "3 ( 1.5 -2 )" reads as an id and two
    // numbers.
    std::replace_if(
        rest.begin(), rest.end(), [](char c) { return c == '(' || c == ')' || c == '\\'; }, ' ');
    std::istringstream in(rest);
    const bool complex = kind.ends_with("_COMPLEX");
    std::string id;
    double re = 0.0, im = 0.0;
    // An id has digits only, so the next heading ends the section. For a real kind no second
    // number is read and the imaginary part stays 0.
    while (in >> id && id.find_first_not_of("0123456789") == std::string::npos && in >> re &&
           (!complex || in >> im))
        values.emplace_back(re, im);
    return values;
}

// The largest difference, measured against the largest magnitude in a, not entry by entry, so
// values near zero do not dominate: {4, 0} against {4, 0.002} gives 0.0005. If a is all zero the
// plain difference is returned. b must be at least as long as a; entries beyond are ignored.
double relative_spread(const std::vector<std::complex<double>>& a,
                       const std::vector<std::complex<double>>& b)
{
    double largest = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(a[i]));
        spread = std::max(spread, std::abs(a[i] - b[i]));
    }
    return largest > 0.0 ? spread / largest : spread;
}

// The " index value" entries of the first block of a lumped-solution file.
std::vector<double> lumped_entries(const std::string& text)
{
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::vector<double> values;
    std::string word;
    while (in >> word && word.find("Lumped") == std::string::npos) {
        if (word == "\\")
            continue;
        // Read as a word because std::stod accepts "nan" and "inf", which reading a double from
        // the stream does not. The index before it is dropped, so values keep the file's order.
        std::string value;
        in >> value;
        values.push_back(std::stod(value));
    }
    return values;
}

// The " id value" pairs after "NodalSolution1" of a solution dump, by id.
std::map<int, double> dump_values(const std::string& text, const std::string& block)
{
    std::map<int, double> values;
    const std::size_t at = text.find(block);
    if (at == std::string::npos)
        return values;
    std::istringstream in(text.substr(text.find('\n', at) + 1));
    std::string word;
    while (in >> word) {
        if (word == "\\")
            continue;
        char* end = nullptr;
        const long id = std::strtol(word.c_str(), &end, 10);
        std::string value;
        // The first word that is not a whole number, such as the next heading, ends the block. Ids
        // may skip or come in any order, and a repeated id keeps its last value.
        if (*end != '\0' || !(in >> value))
            break;
        values[static_cast<int>(id)] = std::stod(value);
    }
    return values;
}

std::vector<std::string> files_but_the_log(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename() != "Kor.log")
            names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorting lets a test compare the names with a fixed
    // list. Subfolders are named but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

// A sixth of the determinant of the three edges from corner 0. The absolute value makes the order
// of the corners irrelevant; flat corners give 0, and the corner of a unit cube gives 1/6.
double tetrahedron_volume(const double (&x)[4][3])
{
    double e[3][3];
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d)
            e[k][d] = x[k + 1][d] - x[0][d];
    return std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                     e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                     e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) /
           6.0;
}

} // namespace runnex_test
