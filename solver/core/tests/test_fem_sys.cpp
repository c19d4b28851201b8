// Problem system base: start values, the case names and run log that
// creat_files derives (in a temporary folder), its failures, the log lines
// and the ownership rules of assignment.
#include "Fem_Sys.h"
#include "detail/duration_line.h"
#include "fem_IterativeSettings.h"

#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFailure = "Unable to open the output file *.log !";

class FemSysFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "fem_sys_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
};

TEST(FemSys, StartValues)
{
    const Fem_Sys sys;
    EXPECT_EQ(sys.problem_type, -1);
    EXPECT_EQ(sys.tolerance, 1e-15);
    EXPECT_EQ(sys.max_iterations, 1000);
    EXPECT_EQ(sys.krylov_dimension, 1);
    EXPECT_EQ(sys.solver_method, 0);
    EXPECT_FALSE(sys.use_direct_solver);
    EXPECT_EQ(sys.log_file, nullptr);
    EXPECT_EQ(sys.time_points, nullptr);
    EXPECT_EQ(sys.sys_option, 1);
    EXPECT_EQ(sys.frequency, 0.0);
}

TEST_F(FemSysFiles, DerivesTheCaseNamesAndWritesTheLogHeader)
{
    fs::create_directory(dir_ + "/motor_prj");
    std::string backslashed = dir_;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {{"with the project extension", dir_ + "/motor.tarn"},
                          {"without an extension", dir_ + "/motor"},
                          {"with backslash separators", backslashed + "\\motor.tarn"}};
    const std::string folder = dir_ + "/motor_prj";
    const std::string case_name = folder + "/motor";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem_Sys sys;
        sys.creat_files(c.path.c_str());
        EXPECT_EQ(std::string(sys.input_path), c.path);
        EXPECT_EQ(std::string(sys.project_folder), folder);
        EXPECT_EQ(std::string(sys.case_name()), case_name);
        EXPECT_EQ(std::string(sys.log_path), case_name + ".log");
        EXPECT_EQ(std::string(sys.primal_solution_name), case_name + "_primal_solution");
        EXPECT_EQ(std::string(sys.dual_solution_name), case_name + "_dual_solution");
        ASSERT_NE(sys.log_file, nullptr);
        std::fflush(sys.log_file);
        EXPECT_EQ(read(case_name + ".log"),
                  "project path: " + folder + "\ncase name: " + case_name + "\n\n");
    }
}

// A path without any separator is relative to the working directory.
TEST_F(FemSysFiles, PathWithoutFolderIsRelative)
{
    fs::create_directory(dir_ + "/motor_prj");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    {
        Fem_Sys sys;
        sys.creat_files("motor.tarn");
        EXPECT_EQ(std::string(sys.project_folder), "motor_prj");
        EXPECT_EQ(std::string(sys.log_path), "motor_prj/motor.log");
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(dir_ + "/motor_prj/motor.log"));
}

TEST_F(FemSysFiles, MissingProjectFolderThrows)
{
    Fem_Sys sys;
    const std::string path = dir_ + "/motor.tarn";
    testing::internal::CaptureStdout();
    try {
        sys.creat_files(path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionLib& e) {
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052007);
        EXPECT_EQ(e.message, kLogFailure);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kLogFailure) + "\n");
    EXPECT_EQ(sys.log_file, nullptr);
    // The names derived before the open stay set; the solution names do not.
    EXPECT_EQ(std::string(sys.project_folder), dir_ + "/motor_prj");
    EXPECT_EQ(std::string(sys.primal_solution_name), "");
}

// The longest name is the primal solution's: dir/n_prj/n_primal_solution.
TEST_F(FemSysFiles, NamesUpTo255CharactersFitLongerOnesFailCleanly)
{
    const std::size_t fixed = dir_.size() + std::string("/_prj/_primal_solution").size();
    const std::size_t fitting = (255 - fixed) / 2;
    for (std::size_t n : {fitting, fitting + 1}) {
        const std::string name(n, 'm');
        fs::create_directory(dir_ + "/" + name + "_prj");
        const std::string path = dir_ + "/" + name;
        Fem_Sys sys;
        std::strcpy(sys.project_folder, "kept");
        testing::internal::CaptureStdout();
        if (n == fitting) {
            sys.creat_files(path.c_str());
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(std::string(sys.primal_solution_name),
                      path + "_prj/" + name + "_primal_solution");
            continue;
        }
        EXPECT_THROW(sys.creat_files(path.c_str()), yExceptionLib);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "Error: the case names derived from \"" + path +
                               "\" exceed 255 characters.\n" + kLogFailure + "\n");
        EXPECT_EQ(std::string(sys.project_folder), "kept");
        EXPECT_EQ(sys.log_file, nullptr);
    }
    Fem_Sys sys;
    testing::internal::CaptureStdout();
    EXPECT_THROW(sys.creat_files(std::string(400, 'p').c_str()), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(sys.input_path), "");
}

TEST_F(FemSysFiles, DebugWritesToStandardOutputAndTheLog)
{
    fs::create_directory(dir_ + "/case_prj");
    Fem_Sys sys;
    sys.creat_files((dir_ + "/case").c_str());
    testing::internal::CaptureStdout();
    sys.debug("step 1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " step 1");
    std::fflush(sys.log_file);
    const std::string log = read(dir_ + "/case_prj/case.log");
    EXPECT_EQ(log.substr(log.size() - 8), " step 1\n");

    Fem_Sys without_log;
    testing::internal::CaptureStdout();
    without_log.debug("alone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " alone");
}

TEST(FemSys, DateLineCarriesTheCtimeText)
{
    testing::internal::CaptureStdout();
    Fem_Sys().date_time();
    const std::string line = testing::internal::GetCapturedStdout();
    const std::string prefix = "Date and Time: \t";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    // "Www Mmm dd hh:mm:ss yyyy\n" and the line's own end.
    EXPECT_EQ(line.size(), prefix.size() + 25 + 1);
    EXPECT_EQ(line.substr(line.size() - 2), "\n\n");
}

// The duration line turns std::clock ticks into seconds with two decimals;
// an unavailable clock reads as zero.
TEST(FemSys, DurationLineIsTicksInSecondsWithTwoDecimals)
{
    const struct {
        std::clock_t ticks;
        const char* line;
    } cases[] = {
        {0, "Total duration: \t0.00 seconds\n"},
        {CLOCKS_PER_SEC * 3 / 2, "Total duration: \t1.50 seconds\n"},
        {CLOCKS_PER_SEC * 1234 / 100, "Total duration: \t12.34 seconds\n"},
        {CLOCKS_PER_SEC * 600, "Total duration: \t600.00 seconds\n"},
        {static_cast<std::clock_t>(-1), "Total duration: \t0.00 seconds\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        corvex_detail::write_duration_line(stdout, c.ticks);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.ticks;
    }
    // end_time writes that line for the process's own clock.
    testing::internal::CaptureStdout();
    Fem_Sys().end_time();
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex("Total duration: \t[0-9]+\\.[0-9]{2} seconds\n")));
}

TEST_F(FemSysFiles, AssignmentCopiesSettingsButNotTheOwnedLogOrTimes)
{
    fs::create_directory(dir_ + "/a_prj");
    fs::create_directory(dir_ + "/b_prj");
    Fem_Sys source;
    source.creat_files((dir_ + "/a").c_str());
    source.time_points = new double[3]{0.0, 0.5, 1.0};
    source.problem_type = 4;
    source.tolerance = 1e-9;
    source.sys_flags[0] = true;
    {
        Fem_Sys target;
        target.creat_files((dir_ + "/b").c_str());
        target.time_points = new double[2]{1.0, 2.0};
        target = source;
        EXPECT_EQ(target.problem_type, 4);
        EXPECT_EQ(target.tolerance, 1e-9);
        EXPECT_TRUE(target.sys_flags[0]);
        EXPECT_EQ(std::string(target.case_name()), std::string(source.case_name()));
        EXPECT_EQ(target.log_file, nullptr);
        EXPECT_EQ(target.time_points, nullptr);
    }
    // The source still owns its log and times after the copy is gone.
    ASSERT_NE(source.log_file, nullptr);
    EXPECT_EQ(std::fputs("still open\n", source.log_file) >= 0, true);
    EXPECT_EQ(source.time_points[2], 1.0);
}

} // namespace

// A road that always solves iteratively gives a problem that asked for a
// direct solver settings a conjugate gradient reaches; a problem's own
// iterative settings stay.
TEST(FemSys, SwitchToIterativeKeepsGivenSettingsOnly)
{
    Fem_Sys asked_direct;
    asked_direct.use_direct_solver = true;
    fem_switch_to_iterative(asked_direct);
    EXPECT_FALSE(asked_direct.use_direct_solver);
    EXPECT_EQ(asked_direct.max_iterations, 10000);
    EXPECT_EQ(asked_direct.tolerance, 1e-12);
    EXPECT_EQ(asked_direct.solver_method, 0);

    Fem_Sys asked_iterative;
    fem_set_iterative_defaults(asked_iterative);
    asked_iterative.max_iterations = 300;
    asked_iterative.tolerance = 1e-8;
    asked_iterative.solver_method = 3;
    fem_switch_to_iterative(asked_iterative);
    EXPECT_EQ(asked_iterative.max_iterations, 300);
    EXPECT_EQ(asked_iterative.tolerance, 1e-8);
    EXPECT_EQ(asked_iterative.solver_method, 3);
    EXPECT_EQ(asked_iterative.krylov_dimension, 200);
}
