// Result-file names by kind, error kind, formulation label, source flag,
// coupled code and VTK step; the checked opens.
#include "fem2d_RgstSolution.h"

#include "support/temp_dir.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using result_fixtures::TempDir;

TEST(ResultNaming, SolSuffixesByKind)
{
    // Entry kind + 1 belongs to a kind, because the kinds start at -1: kind 3 reads entry 4,
    // "_s_p_t". The 13 entries cover kinds -1 to 11, so the table and the loop bounds must change
    // together or the loop reads past the array.
    const char* expected[] = {
        "_s_p",      "_v_p",       "_one_f",          "_two_f",           "_s_p_t",
        "_v_p_t",    "_one_f_t",   "_two_f_t",        "_domain_energy_t", "_force_t",
        "_torque_t", "_current_t", "_reactionforce_t"};
    for (int kind = -1; kind <= 11; ++kind) {
        SCOPED_TRACE(kind);
        fem2d_RgstSolution r("case", kind);
        r.field_file_name();
        EXPECT_EQ(std::string(r.file_name), std::string("case") + expected[kind + 1] + ".sol");
    }
}

TEST(ResultNaming, ErrorSuffixesByKind)
{
    // Indexed the same way, with ten entries for kinds -1 to 8. Kinds -1 and 0 give the same names
    // as field_file_name; from kind 1 on the names differ, so kind 3 is "_s_p_energy_error" here
    // but "_s_p_t" there.
    const char* expected[] = {"_s_p",
                              "_v_p",
                              "_one_f_energy_error",
                              "_two_f_energy_error",
                              "_s_p_energy_error",
                              "_v_p_energy_error",
                              "_h_one_f_energy_error",
                              "_h_two_f_energy_error",
                              "_e_one_f_energy_error",
                              "_e_two_f_energy_error"};
    for (int kind = -1; kind <= 8; ++kind) {
        SCOPED_TRACE(kind);
        fem2d_RgstSolution r("case", kind);
        r.err_file_name();
        EXPECT_EQ(std::string(r.file_name), std::string("case") + expected[kind + 1] + ".sol");
    }
}

TEST(ResultNaming, KorresByLabelSourceAndCoupledCode)
{
    // One object serves all the calls below, so each of them must rebuild file_name from the base;
    // a call that appended to the previous name would fail at the next row.
    fem2d_RgstSolution r("run/case", -1);
    // Without the source flag, labels 0 and 1 are appended as a digit and label 2 adds nothing.
    // With the flag set, labels 1 and 5 give the same name.
    const struct {
        int label;
        bool source;
        const char* name;
    } cases[] = {{0, false, "run/case0.korres"},
                 {1, false, "run/case1.korres"},
                 {2, false, "run/case.korres"},
                 {1, true, "run/case.korsrc"},
                 {5, true, "run/case.korsrc"}};
    for (const auto& c : cases) {
        r.field_file_name_korres(c.label, c.source);
        EXPECT_STREQ(r.file_name, c.name);
    }
    // Index 0 or 1 picks a part of an "mp-" code, so "mp-qms-hcs" gives qms, then hcs. Some parts
    // are renamed: fvbr becomes elst, and the qms before it becomes ms. Index 2 adds no part, and
    // a code without "mp-" leaves the base bare, even without an extension.
    const struct {
        const char* code;
        int index;
        const char* name;
    } coupled[] = {
        {"mp-qms-hcs", 0, "run/caseqms.korres"},   {"mp-qms-hcs", 1, "run/casehcs.korres"},
        {"mp-ms-elst", 1, "run/caseelst.korres"},  {"mp-qms-fvbr", 0, "run/casems.korres"},
        {"mp-qms-fvbr", 1, "run/caseelst.korres"}, {"mp-ms-hcs", 0, "run/casems.korres"},
        {"mp-ms-hcs", 2, "run/case.korres"},       {"qms", 0, "run/case"},
        {"mp-qms-hct", 0, "run/caseqms.korres"},   {"mp-qms-hct", 1, "run/casehct.korres"},
        {"mp-qmst-hct", 0, "run/casems.korres"},   {"mp-qmst-hct", 1, "run/casehct.korres"}};
    for (const auto& c : coupled) {
        SCOPED_TRACE(c.code);
        r.field_file_name_korres_couple(0, nullptr, c.index, c.code);
        EXPECT_STREQ(r.file_name, c.name);
    }
    r.field_file_name_kormsh();
    EXPECT_STREQ(r.file_name, "run/case.kormsh");
    // Step -1 drops the step and also the "_mor" part, although the flag is true; with step 3 the
    // same flag gives "_mor_3".
    r.field_file_name_vtk(-1, true);
    EXPECT_STREQ(r.file_name, "run/case.vtk");
    r.field_file_name_vtk(12, false);
    EXPECT_STREQ(r.file_name, "run/case_12.vtk");
    r.field_file_name_vtk(3, true);
    EXPECT_STREQ(r.file_name, "run/case_mor_3.vtk");
}

TEST(ResultFiles, OpenFailureNamesThePathAndWritesNothing)
{
    fem2d_RgstSolution r("/nonexistent-folder/case", 3);
    try {
        r.open_field_file();
        // FAIL returns from the test, so the checks after the catch block run only when the
        // exception was thrown.
        FAIL() << "expected an exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 4);
        EXPECT_NE(e.message.find("/nonexistent-folder/case_s_p_t.sol"), std::string::npos);
    }
    EXPECT_EQ(r.file, nullptr);
    EXPECT_THROW(r.write_header(), yException2D); // no file: an error, never a write through null
}

TEST(ResultFiles, ExistenceTestsAndTruncation)
{
    TempDir dir;
    const std::string base = dir.file("case");
    fem2d_RgstSolution r(base.c_str(), 3, 7);
    // Asking for a file that does not exist must return false and must not create it.
    EXPECT_FALSE(r.open_field_file_to_read());
    EXPECT_FALSE(std::filesystem::exists(base + "_s_p_t.sol"));
    r.open_field_file();
    // The open has already written the header, so this text lands after "TimeSteps 7".
    std::fputs("extra\n", r.file);
    // Closing flushes the buffered text; the file is read back only after that.
    r.close_field_file();
    EXPECT_EQ(result_fixtures::read_text(base + "_s_p_t.sol"), "TimeSteps 7\nextra\n");
    EXPECT_TRUE(r.open_field_file_to_read());
    // The call reports existence only and keeps no stream, so there is nothing to close after it.
    EXPECT_EQ(r.file, nullptr);
    r.open_field_file(); // truncates
    r.close_field_file();
    EXPECT_EQ(result_fixtures::read_text(base + "_s_p_t.sol"), "TimeSteps 7\n");

    fem2d_RgstSolution p(base.c_str(), 0);
    // This call opens the file as well as naming it, hence the close below. The 5 does not appear
    // in the name.
    p.field_file_name_prbmsh(5);
    EXPECT_STREQ(p.file_name, (base + ".prbmsh").c_str());
    ASSERT_NE(p.file, nullptr); // open for writing
    p.close_field_file();
}

TEST(ResultFiles, SolHeadersByKind)
{
    TempDir dir;
    const std::string base = dir.file("c");
    // Each head is a printf format whose %s takes the base path. Kind 4 has none, and kind 11 puts
    // the step count before its title.
    const struct {
        int kind;
        const char* head;
    } cases[] = {
        {0, "NodalSolution\nPrbFile %s\nQuantities 1 VectorPotential\nTimeSteps 1\n"},
        {5, "ElementSolution\nPrbFile %s\nQuantities 1 OneFormField\nTimeSteps 1\n"},
        {8, "ElementSolution\nPrbFile %s\nQuantities 1 TwoFormField\nTimeSteps 1\n"},
        {4, "TimeSteps 1\n"},
        {11, "TimeSteps 1\nReaction forces of constraints\nPrbFile %s\nstep | time\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fem2d_RgstSolution r(base.c_str(), c.kind);
        r.open_field_file();
        std::string name = r.file_name;
        r.close_field_file();
        char expected[512];
        // The formats use at most one %s, and printf ignores surplus arguments. A head longer than
        // 511 characters would be cut off and fail the comparison.
        std::snprintf(expected, sizeof expected, c.head, base.c_str(), base.c_str());
        EXPECT_EQ(result_fixtures::read_text(name), expected);
    }
}
