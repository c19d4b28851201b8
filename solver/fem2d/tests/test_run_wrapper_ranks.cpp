// The run wrapper and the electrostatic formulation held by every process
// of a run: rank 0 reads and solves, and the other ranks take part in its
// MUMPS solves. These cases need several processes: CTest runs them under
// mpirun, and they skip in the one-process run. The problem is the unit
// square of the reader tests: eps_r 4 between 0 and 10 V, 1 mm apart, so
// W' = eps V^2 / 2 = 1.770837e-9 J/m over its two domains.
#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Coupling.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_Parser.h"
#include "fem_MpiTeam.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDone = "The solving process is done.\n";
constexpr double kEnergy = 0.5 * 4.0 * 8.854187817e-12 * 10.0 * 10.0; // J/m, a 1 mm square
constexpr double kPrinted = 1e-6; // relative: energies are printed with 7 digits

bool several_processes()
{
    return fem_MpiTeam::world_size() > 1;
}

// Rank 0's copy of the square problem, its base path known on every rank;
// the folder goes once every rank is done with it.
class SharedProblem {
public:
    SharedProblem()
    {
        std::string base;
        if (fem_MpiTeam::world_rank() == 0) {
            folder_ = std::make_unique<ombrelix_test::TempFolder>();
            const fs::path data = PLANIX_TEST_DATA;
            fs::copy_file(data / "square_es.json", folder_->path() / "Kor.json");
            fs::copy_file(data / "square.prbmsh", folder_->path() / "Kor.prbmsh");
            base = (folder_->path() / "Kor").string();
        }
        int length = static_cast<int>(base.size());
        MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
        base.resize(length);
        MPI_Bcast(base.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
        base_ = base;
    }
    ~SharedProblem() { MPI_Barrier(MPI_COMM_WORLD); }
    SharedProblem(const SharedProblem&) = delete;
    SharedProblem& operator=(const SharedProblem&) = delete;
    const char* problem() const { return base_.c_str(); }

private:
    std::unique_ptr<ombrelix_test::TempFolder> folder_;
    std::string base_;
};

// The printed total " energy = W J" of the error estimate, or 0.
double printed_energy(const std::string& out)
{
    const std::size_t at = out.find("\n energy = ");
    return at == std::string::npos ? 0.0 : std::strtod(out.c_str() + at + 11, nullptr);
}

} // namespace

// Every rank holds a wrapper with its own rank: rank 0 parses and solves,
// the others serve until its formulation ends and then print the done line.
TEST(RunWrapperRanks, RankZeroSolvesWhileTheOthersServe)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    const SharedProblem p;
    const int rank = fem_MpiTeam::world_rank();
    CFem2dRunWrapper w(rank, fem_MpiTeam::world_size(), false);
    testing::internal::CaptureStdout();
    const int status = w.runFem2d(p.problem(), "es", nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(w.solved);
    EXPECT_NE(out.find(kDone), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning: the solver"), std::string::npos) << out;
    if (rank == 0) {
        EXPECT_NEAR(printed_energy(out), kEnergy, kPrinted * kEnergy) << out;
    } else {
        EXPECT_EQ(printed_energy(out), 0.0) << out;
    }
}

// A formulation that fails on rank 0 fails every other rank's run too,
// without the done line; a code without a row needs no serving at all.
TEST(RunWrapperRanks, RankZeroFailuresReachEveryRank)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    const SharedProblem p;
    const int rank = fem_MpiTeam::world_rank();
    CFem2dRunWrapper w(rank, fem_MpiTeam::world_size(), false);
    testing::internal::CaptureStdout();
    try {
        w.runFem2d(p.problem(), "mp-qms-hcs", nullptr, nullptr, nullptr);
        ADD_FAILURE() << "a coupled run without a coupling succeeded";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, rank == 0 ? 22 : 40) << e.message;
    }
    EXPECT_EQ(w.runFem2d(p.problem(), "fcc", nullptr, nullptr, nullptr), 1040001);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(kDone), std::string::npos) << out;
}

// The electrostatic formulation called on every rank, each with its rank
// and rank 0 alone with the problem: the others take part in the solve.
TEST(ElectrostaticRanks, RanksPassingTheirRankJoinTheSolve)
{
    if (!several_processes())
        GTEST_SKIP() << "needs several processes (run under mpirun)";
    const SharedProblem p;
    const int rank = fem_MpiTeam::world_rank();
    auto sys = std::make_unique<Fem2d_Sys>(0, p.problem());
    auto mesh = std::make_unique<Fem2d_Mesh>();
    sys->initiation_sys(p.problem(), false);
    testing::internal::CaptureStdout();
    if (rank == 0) {
        fem2d_Parser parser;
        parser.get_input_data(nullptr, sys.get(), mesh.get(), p.problem(), nullptr);
        delete parser.coupling;
        parser.coupling = nullptr;
    }
    fem2d_ElectroStatic es;
    EXPECT_EQ(es.fem2d_electrostatic(sys.get(), mesh.get(), rank), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Warning: the solver"), std::string::npos) << out;
    if (rank == 0) {
        EXPECT_NEAR(printed_energy(out), kEnergy, kPrinted * kEnergy) << out;
    }
    sys.reset(); // the system's solution records go before the mesh
}
