// Runs fem_MSolver::Mumpsolver_testparallel with standard output sent to a
// temporary file, so that the printed solution can be compared with the
// known one.
#include "mumps_check.h"

#include "fem_MSolver.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// [3 1 0; 1 5 1; 1 0 7] x = (1, 2, 3) has x = (24, 27, 39) / 99.
constexpr const char* kKnownSolution = "sol: 0.242424, 0.272727, 0.393939\n";

// Standard output of f, or nothing when it cannot be redirected.
template <class F> bool capture_stdout(F f, int& result, std::string& text)
{
    std::FILE* capture = std::tmpfile();
    if (capture == nullptr)
        return false;
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(capture), STDOUT_FILENO) < 0) {
        std::fclose(capture);
        return false;
    }
    result = f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(capture);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, capture) != nullptr)
        text += buffer;
    std::fclose(capture);
    return true;
}

} // namespace

bool mumps_solves_known_system()
{
    fem_MSolver solver;
    int status = -1;
    std::string printed;
    const bool captured =
        capture_stdout([&] { return solver.Mumpsolver_testparallel(nullptr, nullptr, 0, nullptr); },
                       status, printed);
    std::printf("%s", printed.c_str());
    const bool ok = captured && status == 0 && printed == kKnownSolution;
    std::printf("%-8s MUMPS self-test %s\n", "corvex", ok ? "passed" : "FAILED");
    return ok;
}
