// The processes of a run and the MUMPS solves they share (fem_MpiTeam and
// the requests behind it). "MpiTeam" cases run in the one-process test run;
// "MpiTeamRanks" cases need several processes and are run by CTest under
// mpirun (they skip in a run of one process). Each solve is a manufactured
// one: x is chosen, rhs = A x, and the solve must give x back.
#include "Fem_Matrix.h"
#include "detail/mumps_requests.h"
#include "fem_MSolver.h"
#include "fem_MpiTeam.h"
#include "fem_MumpsSequence.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Complex = std::complex<double>;

// The five-point Laplacian of an m x m grid in symmetric storage (strict
// upper triangle in the rows, diagonal apart), plus shift on the diagonal's
// second set when complex, with rhs = A x for x_i = sin(i + 1).
struct Laplacian {
    Fem_Matrix m;
    std::vector<double> x;
    std::vector<Complex> z;

    Laplacian(int side, bool complex)
    {
        const int n = side * side;
        int upper = 0;
        for (int i = 0; i < n; ++i)
            upper += ((i + 1) % side != 0) + (i + side < n);
        m.initiation(n, upper);
        m.symmetric = true;
        if (complex)
            m.initiation2(n, upper);
        x.resize(n);
        for (int i = 0; i < n; ++i)
            x[i] = std::sin(i + 1.0);
        std::vector<double> ax(n, 0.0), ax2(n, 0.0);
        int k = 0;
        for (int i = 0; i < n; ++i) {
            m.row_start[i] = k;
            m.diagonal[i] = 4.0;
            ax[i] += 4.0 * x[i];
            if (complex) {
                m.diagonal2[i] = kShift;
                ax2[i] += kShift * x[i];
            }
            for (const int j : {(i + 1) % side != 0 ? i + 1 : -1, i + side < n ? i + side : -1}) {
                if (j < 0)
                    continue;
                m.col_index[k] = j;
                m.terms[k] = -1.0;
                if (complex)
                    m.terms2[k] = 0.0;
                ++k;
                ax[i] -= x[j];
                ax[j] -= x[i];
            }
        }
        m.row_start[n] = k;
        for (int i = 0; i < n; ++i) {
            m.rhs[i] = ax[i];
            if (complex)
                m.rhs2[i] = ax2[i];
        }
        z.assign(n, Complex(0.0));
    }
    ~Laplacian()
    {
        m.matrix2_clear();
        m.matrix_clear();
    }
    Laplacian(const Laplacian&) = delete;
    Laplacian& operator=(const Laplacian&) = delete;

    // Largest |x_i - y_i| over the solution.
    template <class V> double error(const std::vector<V>& y) const
    {
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::abs(Complex(y[i]) - x[i]));
        return worst;
    }

    static constexpr double kShift = 0.5;
};

// Orders on either side of the size from which rank 0 shares a solve:
// 10 x 10 unknowns stay on rank 0, 205 x 205 = 42 025 are shared.
constexpr int kAloneSide = 10;
constexpr int kSharedSide = 205;
// The Laplacian's condition number is below 1e5 at these orders: double
// solves are accurate to far better than 1e-9, single-precision ones to 1e-3.
constexpr double kDoubleTolerance = 1e-9;
constexpr double kSingleTolerance = 1e-3;

bool several_processes()
{
    return fem_MpiTeam::world_size() > 1;
}

bool rank_zero()
{
    return fem_MpiTeam::world_rank() == 0;
}

// Rank 0 runs solve inside a phase; the other ranks serve it and must see
// it end well.
template <class Solve> void run_served(Solve solve)
{
    if (rank_zero()) {
        const fem_MpiTeam::Phase phase;
        solve();
        return;
    }
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 0);
}

// Called on every rank. Rank 0 gets the process ids of all ranks, by rank;
// the others a list as long. Empty on every rank when a rank runs on
// another machine than rank 0.
std::vector<int> serving_processes_on_this_machine()
{
    const int size = fem_MpiTeam::world_size();
    char name[MPI_MAX_PROCESSOR_NAME] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    std::vector<char> names(rank_zero() ? size * MPI_MAX_PROCESSOR_NAME : 0);
    MPI_Gather(name, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, names.data(), MPI_MAX_PROCESSOR_NAME,
               MPI_CHAR, 0, MPI_COMM_WORLD);
    int pid = ::getpid();
    std::vector<int> pids(size);
    MPI_Gather(&pid, 1, MPI_INT, pids.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int one_machine = 1;
    for (int rank = 1; rank_zero() && rank < size; ++rank)
        one_machine &=
            std::strncmp(name, &names[rank * MPI_MAX_PROCESSOR_NAME], MPI_MAX_PROCESSOR_NAME) == 0;
    MPI_Bcast(&one_machine, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return one_machine ? pids : std::vector<int>();
}

// The state letter of the main thread of process pid ('R', 'S', ...), or
// '?' when it cannot be read.
char thread_state(int pid)
{
    const std::string id = std::to_string(pid);
    std::ifstream stat("/proc/" + id + "/task/" + id + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ...": comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Polls the main threads of the serving ranks (pids by rank) until each
// has been seen asleep; the ranks not seen so within two minutes, which a
// sleeping wait never needs.
std::vector<int> ranks_never_seen_asleep(const std::vector<int>& pids)
{
    std::vector<int> awake;
    for (int rank = 1; rank < static_cast<int>(pids.size()); ++rank)
        awake.push_back(rank);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!awake.empty() && std::chrono::steady_clock::now() < limit) {
        std::erase_if(awake, [&](int rank) { return thread_state(pids[rank]) == 'S'; });
        std::this_thread::yield();
    }
    return awake;
}

// A message that only a serving rank whose serve returned sends (MpiTeamAbort).
constexpr int kServeReturnedTag = 7399;

struct SolveCase {
    const char* name;
    int side;
};
const SolveCase kSolveCases[] = {{"alone", kAloneSide}, {"shared", kSharedSide}};

} // namespace

TEST(MpiTeam, OneProcessHasNothingToServe)
{
    if (several_processes())
        GTEST_SKIP() << "a case of the one-process run";
    EXPECT_EQ(fem_MpiTeam::world_size(), 1);
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(true);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 0);
    testing::internal::CaptureStdout();
    {
        const fem_MpiTeam::Phase phase;
        EXPECT_FALSE(fem_MpiTeam::others_serve());
        fem_MpiTeam::note_single_rank("the iterative solvers");
        fem_MpiTeam::end_run(0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    int status = -1;
    EXPECT_FALSE(fem_MpiTeam::run_ended(status));
}

TEST(MpiTeamRanks, OneShotSolvesGiveTheManufacturedSolution)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    for (const SolveCase& c : kSolveCases) {
        SCOPED_TRACE(c.name);
        run_served([&] {
            fem_MSolver solver;
            Laplacian real(c.side, false);
            std::vector<double> x(real.x.size());
            EXPECT_EQ(solver.Mumpsolver(&real.m, x.data(), 0, nullptr), 0);
            EXPECT_LT(real.error(x), kDoubleTolerance);
            Laplacian complex(c.side, true);
            EXPECT_EQ(solver.Mumpsolver_Complex_Double(&complex.m, complex.z.data(), 0, nullptr),
                      0);
            EXPECT_LT(complex.error(complex.z), kDoubleTolerance);
            std::vector<Complex> single(complex.x.size());
            testing::internal::CaptureStdout(); // the single-complex form always prints statistics
            EXPECT_EQ(solver.Mumpsolver_Complex(&complex.m, single.data(), 0, nullptr), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_LT(complex.error(single), kSingleTolerance);
        });
    }
}

TEST(MpiTeamRanks, FactorOnceSolvesEachRightHandSide)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    for (const SolveCase& c : kSolveCases) {
        SCOPED_TRACE(c.name);
        run_served([&] {
            fem_MSolver solver;
            Laplacian real(c.side, false);
            const std::vector<double> b(real.m.rhs, real.m.rhs + real.m.dim);
            DMUMPS_STRUC_C s;
            solver.set_mumps_struc(&real.m, s);
            solver.mumps_compute(s); // solves in place in rhs
            EXPECT_LT(real.error(std::vector<double>(real.m.rhs, real.m.rhs + real.m.dim)),
                      kDoubleTolerance);
            for (int i = 0; i < real.m.dim; ++i)
                real.m.rhs[i] = 2.0 * b[i]; // the second right-hand side has the solution 2 x
            solver.mumps_compute(s);
            for (double& v : real.x)
                v *= 2.0;
            EXPECT_LT(real.error(std::vector<double>(real.m.rhs, real.m.rhs + real.m.dim)),
                      kDoubleTolerance);
            solver.mumps_end(s);

            Laplacian complex(c.side, true);
            CMUMPS_STRUC_C cs;
            solver.set_mumps_struc_complex(&complex.m, cs);
            solver.mumps_compute_complex(&complex.m, cs);
            std::vector<Complex> z(complex.m.dim);
            for (int i = 0; i < complex.m.dim; ++i)
                z[i] = {cs.rhs[i].r, cs.rhs[i].i};
            EXPECT_LT(complex.error(z), kSingleTolerance);
            solver.mumps_end_complex(cs);
        });
    }
}

// A sequence's second system keeps the analysis of the first: the other
// ranks join its refactorisation as well as its solves.
TEST(MpiTeamRanks, SequenceRefactorisesOnTheKeptAnalysis)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    for (const SolveCase& c : kSolveCases) {
        SCOPED_TRACE(c.name);
        run_served([&] {
            fem_MumpsSequence sequence;
            Laplacian a(c.side, false);
            std::vector<double> y(a.m.dim);
            EXPECT_EQ(sequence.solve(&a.m, y.data()), 0);
            EXPECT_LT(a.error(y), kDoubleTolerance);
            // 2A y = b gives x / 2 on the same pattern.
            for (int i = 0; i < a.m.dim; ++i)
                a.m.diagonal[i] *= 2.0;
            for (int k = 0; k < a.m.size; ++k)
                a.m.terms[k] *= 2.0;
            for (double& v : a.x)
                v *= 0.5;
            EXPECT_EQ(sequence.solve(&a.m, y.data()), 0);
            EXPECT_LT(a.error(y), kDoubleTolerance);
            EXPECT_EQ(sequence.analyses(), 1);
        });
    }
}

// The joining form of the operations: every rank calls the solve, rank 0
// with the matrix, the others with their own rank and no matrix data.
TEST(MpiTeamRanks, RanksCallingTheSolveJoinRankZero)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    for (const SolveCase& c : kSolveCases) {
        SCOPED_TRACE(c.name);
        fem_MSolver solver;
        if (rank_zero()) {
            Laplacian real(c.side, false);
            std::vector<double> x(real.x.size());
            solver.solver(&real.m, x.data(), nullptr, true, 0, nullptr, 0.0, 0, 0, 0, false);
            EXPECT_LT(real.error(x), kDoubleTolerance);
        } else {
            Fem_Matrix empty;
            testing::internal::CaptureStdout();
            solver.solver(&empty, nullptr, nullptr, true, 0, nullptr, 0.0, 0, 0,
                          fem_MpiTeam::world_rank(), false);
            EXPECT_EQ(testing::internal::GetCapturedStdout().find("Warning"), std::string::npos);
        }
    }
}

TEST(MpiTeamRanks, AFailedPhaseFailsTheServingRanks)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    if (rank_zero()) {
        try {
            const fem_MpiTeam::Phase phase;
            EXPECT_TRUE(fem_MpiTeam::others_serve());
            throw std::runtime_error("the formulation failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(fem_MpiTeam::others_serve());
        return;
    }
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 1);
}

// Solves that rank 0 runs alone say so, once per kind of solver.
TEST(MpiTeamRanks, SolvesOnRankZeroAloneSaySo)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    run_served([] {
        fem_MSolver solver;
        Laplacian real(kAloneSide, false);
        std::vector<double> x(real.x.size());
        testing::internal::CaptureStdout();
        solver.iterative_solver(&real.m, x.data(), 1e-12, 1000, 0, nullptr, 1, false, nullptr);
        solver.iterative_solver(&real.m, x.data(), 1e-12, 1000, 0, nullptr, 1, false, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string note = "Note: the iterative solvers run on rank 0 alone";
        const std::size_t first = out.find(note);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(note, first + 1), std::string::npos) << out;
    });
}

// A rank waiting for rank 0 sleeps rather than spins (OpenMPI's blocking
// calls keep polling): rank 0 holds its phase open until it has seen each
// serving rank's thread asleep in the kernel, state 'S' of
// /proc/<pid>/task/<pid>/stat, which a spinning wait never shows.
TEST(MpiTeamRanks, WaitingRanksSleep)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    const std::vector<int> pids = serving_processes_on_this_machine();
    if (pids.empty())
        GTEST_SKIP() << "rank 0 sees the states of ranks on its own machine only";
    if (rank_zero()) {
        const fem_MpiTeam::Phase phase;
        EXPECT_EQ(ranks_never_seen_asleep(pids), std::vector<int>()) << "ranks that never slept";
        return;
    }
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_FALSE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 0);
}

// Last of the cases: once rank 0 ends the run, every later serve returns
// its status at once.
TEST(MpiTeamRanks, TheEndOfTheRunReachesEveryRank)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    if (rank_zero()) {
        fem_MpiTeam::end_run(7);
        return;
    }
    const fem_MpiTeam::Outcome outcome = fem_MpiTeam::serve(false);
    EXPECT_TRUE(outcome.run_ended);
    EXPECT_EQ(outcome.status, 7);
    int status = 0;
    EXPECT_TRUE(fem_MpiTeam::run_ended(status));
    EXPECT_EQ(status, 7);
    EXPECT_EQ(fem_MpiTeam::serve(true).status, 7);
}

// Run alone under mpirun (CTest checks the printed line): a request that a
// serving rank cannot join ends the whole run instead of leaving rank 0
// waiting for ever.
TEST(MpiTeamAbort, ARequestThatCannotBeJoinedAbortsTheRun)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    if (rank_zero()) {
        const fem_MpiTeam::Phase phase;
        corvex_detail::Request unknown;
        unknown.kind = corvex_detail::RequestKind::solve_factorised_real;
        unknown.instance = 12345; // no such factorised instance
        corvex_detail::send_request(unknown);
        // The abort ends this process inside the receive; rank 1 sends only
        // when its serve returned instead.
        int returned = 0;
        MPI_Recv(&returned, 1, MPI_INT, 1, kServeReturnedTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        ADD_FAILURE() << "the run was not aborted";
        return;
    }
    fem_MpiTeam::serve(false);
    ADD_FAILURE() << "serve returned after a request it cannot join";
    if (fem_MpiTeam::world_rank() == 1) {
        const int returned = 1;
        MPI_Send(&returned, 1, MPI_INT, 0, kServeReturnedTag, MPI_COMM_WORLD);
    }
}
