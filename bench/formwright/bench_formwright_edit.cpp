// formwright's edits: one `edit-session` on bench_formwright's STEP assembly
// (the first request reads the file and meshes every body, 20 following
// requests with the same source identity each move one body), a plate with
// 100 cylinders subtracted one "subtract" at a time and as one multi-tool
// "union" then "subtract", and an STL export of the assembly. The floor is
// OpenCASCADE's ReadFile + Transfer of the same file (bench_formwright
// --floor, a process of its own), measured in the same run.
//
//   bench_formwright_edit [--work DIR]    (DIR as bench_formwright's; the
//   assembly is written there by bench_formwright when it is missing)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

namespace {

// The steady clock is not moved by system time changes. Its epoch is arbitrary, so only the
// difference of two calls means anything.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file that cannot be opened gives an empty string rather than an error, so callers that need
// the content have to check it, as readJson does by parsing.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string loadAverage()
{
    // The first three fields of /proc/loadavg are the averages over 1, 5 and 15 minutes. The rest
    // of the line is not read.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

rapidjson::Document readJson(const std::filesystem::path& path)
{
    const std::string text = readText(path);
    rapidjson::Document document;
    // This Parse overload copies the strings it finds into the document, so the result stays valid
    // after text is gone.
    document.Parse(text.data(), text.size());
    // Empty text, which is what readText gives for a missing file, counts as a parse error and
    // throws here too.
    if (document.HasParseError() || !document.IsObject())
        throw std::runtime_error(path.string() + " does not parse");
    return document;
}

// Runs a program in folder to its end; its standard output, or a failure.
std::string run(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    // execv wants writable char pointers, so argv points into these copies. They must not be
    // resized or reassigned once the pointers are taken.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // Each call truncates the same file, so the output is read back before the next run. A file
    // also lets the parent wait first and read later, where a full pipe would block the child.
    const std::filesystem::path out = folder / "child-out.txt";
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // The output is opened before chdir, so a relative folder would still resolve from the
        // parent's directory.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0 || ::chdir(folder.c_str()) != 0)
            _exit(127);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and does not flush the
        // stdio buffers inherited from the parent, which would print pending lines twice. The
        // parent sees 127 and throws.
        _exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0)
        throw std::runtime_error("waitpid failed");
    // Death by a signal counts as failure just like a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
    return readText(out);
}

// Owns one long-lived child process and the parent's ends of two pipes. Requests are strictly
// serial: one JSON line goes to the child's standard input, and one answer line comes back on its
// standard output before the next may be sent.
class Session {
public:
    explicit Session(const std::filesystem::path& folder)
    {
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        // The pipes exist before the fork so that both processes inherit them. Each side then
        // closes the ends it does not use; a child still holding input[1] would never see end of
        // file on its own input.
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::chdir(folder.c_str()) != 0)
                _exit(127);
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::dup2(null, 2);
            ::close(input[1]);
            ::close(output[0]);
            // The elements of argv are non-const char pointers, so the texts are held in local
            // arrays instead of string literals.
            char program[] = FORMWRIGHT_PATH;
            char command[] = "edit-session";
            char* argv[] = {program, command, nullptr};
            ::execv(program, argv);
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        // The names take the child's view: the parent writes to in_ and reads from out_.
        in_ = input[1];
        out_ = output[0];
    }
    ~Session()
    {
        ::close(in_);
        ::close(out_);
        // Closing in_ above gives the child end of file on its input. The wait then blocks until
        // the child has exited and collects it, so no zombie is left.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // Sends one request line and waits for its answer; the wall seconds.
    double request(const std::string& requestFile, const std::string& resultFile)
    {
        // The file names go into the JSON unescaped, so they must hold no quotes or backslashes.
        // Relative names are meant for the child's working directory, the folder given to the
        // constructor.
        const std::string line =
            "{\"request\":\"" + requestFile + "\",\"result\":\"" + resultFile + "\"}\n";
        const double start = nowSeconds();
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("session write failed");
        std::string answer;
        char c = 0;
        // Reading one byte at a time never takes anything beyond the newline. End of file or a
        // read error also ends the loop, and the incomplete answer then fails the comparison
        // below.
        while (::read(out_, &c, 1) == 1 && c != '\n')
            answer += c;
        if (answer != "KOR_CAD_DONE 0")
            throw std::runtime_error("session answered \"" + answer + "\"");
        return nowSeconds() - start;
    }

    // VmRSS of the session process in MB.
    double residentMb() const
    {
        // The kernel gives VmRSS in kB, and atof skips the blanks after the colon and stops at the
        // unit: "VmRSS:  204800 kB" gives 200. Without such a line the result is 0.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atof(line.c_str() + 6) / 1024.0;
        return 0;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// members is either empty or a run of JSON members ending in a comma, since "operations" follows
// it directly. operations is a comma-separated list of objects without the brackets; empty text
// gives an empty array.
std::string editRequest(const std::string& members, const std::string& operations)
{
    return "{\"protocol\":\"ombrelix-cad-edit-v1\"," + members + "\"operations\":[" + operations +
           "],\"output_preview\":\"preview.json\"}";
}

// Nearest-rank pick without interpolation; values must not be empty. For 20 values, p = 0.5 gives
// 0.5 * 19 + 0.5 = 10, the 11th smallest, and p = 0.95 gives 18.55, cut to 18, the 19th smallest.
// The vector is taken by value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t k =
        static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[k];
}

void sessionFigures(const std::filesystem::path& work, const std::filesystem::path& step)
{
    const std::string source =
        "\"source_path\":\"" + step.string() + "\",\"source_identity\":\"bench\",";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the session is asked to read it.
    std::ofstream(work / "first.json") << editRequest(source, "");
    Session session(work);
    const double first = session.request("first.json", "first-result.json");
    const double firstMb = session.residentMb();
    std::printf("session first request (read, preview of every body): %.2f s, %.0f MB resident, %u "
                "bodies\n",
                first, firstMb, readJson(work / "first-result.json")["body_count"].GetUint());
    std::vector<double> following, resident;
    // Starting the minimum at the largest unsigned value lets the first result replace it.
    unsigned reusedMin = ~0u, reusedMax = 0;
    for (int k = 1; k <= 20; ++k) {
        const std::string name = "move-" + std::to_string(k) + ".json";
        // Request k shifts body source_k by k along z, so no two requests move the same body or
        // use the same offset.
        std::ofstream(work / name) << editRequest(
            source, "{\"id\":\"moved\",\"kind\":\"translate\",\"target\":\"source_" +
                        std::to_string(k) + "\",\"offset\":[0,0," + std::to_string(k) + "]}");
        following.push_back(session.request(name, "move-result.json"));
        resident.push_back(session.residentMb());
        // Every move writes the same result file, so it is read before the next request. This
        // happens after request() has returned and is not part of the measured time.
        const unsigned reused =
            readJson(work / "move-result.json")["reused_preview_definitions"].GetUint();
        reusedMin = std::min(reusedMin, reused);
        reusedMax = std::max(reusedMax, reused);
    }
    const double median = percentile(following, 0.5);
    std::printf("20 following requests moving one body: median %.2f s (%.0f %% of the first), 95th "
                "percentile %.2f s\n",
                median, 100 * median / first, percentile(following, 0.95));
    // These resident figures count the moves only: index 9 is the tenth move, and the first entry
    // is taken after move 1, not after the initial read.
    std::printf("reused_preview_definitions %u to %u; resident after request 1, 10, 20: %.0f, "
                "%.0f, %.0f MB\n",
                reusedMin, reusedMax, resident.front(), resident[9], resident.back());
}

void plateFigures(const std::filesystem::path& work)
{
    std::string cylinders, chained, tools;
    // The cylinders stand on a 10 by 10 grid with spacing 1, so radius 0.3 keeps them apart. They
    // span z from -0.5 to 1.5 and pass right through the plate, which spans 0 to 1. For k = 37 the
    // origin is x = 8, y = 4.
    for (int k = 0; k < 100; ++k) {
        const std::string id = "c" + std::to_string(k);
        cylinders += ",{\"id\":\"" + id +
                     "\",\"kind\":\"cylinder\",\"height\":2,\"radius\":0.3,\"axis\":[0,0,1]," +
                     "\"origin\":[" + std::to_string(1 + k % 10) + "," +
                     std::to_string(1 + k / 10) + ",-0.5]}";
        // Each subtract works on the result of the one before: s0 cuts c0 from plate, s1 cuts c1
        // from s0, and so on up to s99.
        chained += ",{\"id\":\"s" + std::to_string(k) + "\",\"kind\":\"subtract\",\"target\":\"" +
                   (k == 0 ? std::string("plate") : "s" + std::to_string(k - 1)) +
                   "\",\"tool\":\"" + id + "\"}";
        // c0 is left out because it is the target of the union; c1 to c99 are its tools.
        if (k > 0)
            tools += std::string(k > 1 ? "," : "") + "\"" + id + "\"";
    }
    const std::string plate =
        "{\"id\":\"plate\",\"kind\":\"box\",\"size\":[11,11,1],\"origin\":[0,0,0]}" + cylinders;
    // Each variant runs in a process of its own, so nothing carries over between them. The printed
    // times come from the result file and leave out process start.
    const auto timed = [&](const char* label, const std::string& operations) {
        std::ofstream(work / "plate.json") << editRequest("", operations);
        run({FORMWRIGHT_PATH, "evaluate", "--request", "plate.json", "--result",
             "plate-result.json"},
            work);
        const rapidjson::Document result = readJson(work / "plate-result.json");
        std::printf(
            "plate minus 100 cylinders, %s: apply_operations %.2f s, write_preview %.2f s\n", label,
            result["timings_ms"]["apply_operations"].GetDouble() / 1e3,
            result["timings_ms"]["write_preview"].GetDouble() / 1e3);
    };
    timed("one subtract at a time", plate + chained);
    timed("one union then one subtract",
          plate + ",{\"id\":\"all\",\"kind\":\"union\",\"target\":\"c0\",\"tools\":[" + tools +
              "]},{\"id\":\"s\",\"kind\":\"subtract\",\"target\":\"plate\",\"tool\":\"all\"}");
}

void stlFigures(const std::filesystem::path& work, const std::filesystem::path& step)
{
    std::ofstream(work / "stl.json")
        << editRequest("\"source_path\":\"" + step.string() +
                           "\",\"output_model\":\"assembly.stl\",\"export_format\":\"stl\","
                           "\"linear_deflection\":0.05,",
                       "");
    run({FORMWRIGHT_PATH, "evaluate", "--request", "stl.json", "--result", "stl-result.json"},
        work);
    const double seconds =
        readJson(work / "stl-result.json")["timings_ms"]["export_model"].GetDouble() / 1e3;
    const std::string stl = readText(work / "assembly.stl");
    // A binary STL has an 80-byte header, then the triangle count as a 4-byte integer. A file too
    // short to hold both reports 0 triangles.
    std::uint32_t triangles = 0;
    if (stl.size() >= 84)
        std::memcpy(&triangles, stl.data() + 80, 4);
    std::printf("STL export (linear deflection 0.05): %u triangles in %.2f s, %.0f triangles/s\n",
                triangles, seconds, triangles / seconds);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::filesystem::path work = std::filesystem::temp_directory_path() / "bench_formwright";
        // Options are read in pairs: unknown names are skipped with their value, a last name
        // without a value is ignored, and a repeated --work takes the last one.
        for (int i = 1; i + 1 < argc; i += 2)
            if (std::string(argv[i]) == "--work")
                work = argv[i + 1];
        // The children change into this folder and the STEP path is written into the requests, so
        // a relative path would no longer point to the same place.
        work = std::filesystem::absolute(work);
        std::filesystem::create_directories(work);
        const std::filesystem::path step = work / "bench_assembly.step";
        if (!std::filesystem::exists(step))
            run({BENCH_FORMWRIGHT_PATH, "--work", work.string(), "--repeat", "1"}, work);
        std::printf("input %s (%.1f MB), load average %s\n", step.c_str(),
                    std::filesystem::file_size(step) / 1e6, loadAverage().c_str());
        const double floorStart = nowSeconds();
        const std::string floor = run({BENCH_FORMWRIGHT_PATH, "--floor", step.string()}, work);
        // The child's own output ends the line, hence no newline in the format. The wall time
        // includes starting and ending the process.
        std::printf("floor (OpenCASCADE ReadFile + Transfer, own process): %.2f s wall, %s",
                    nowSeconds() - floorStart, floor.c_str());
        sessionFigures(work, step);
        plateFigures(work);
        stlFigures(work, step);
        std::printf("load average after %s\n", loadAverage().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_formwright_edit: %s\n", e.what());
        return 1;
    }
}
