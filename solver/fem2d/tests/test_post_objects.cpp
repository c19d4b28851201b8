// Construction, copy and release of the energy evaluator and the error
// estimator, the two post-processing objects that own an element-matrix
// buffer.
#include "fem2d_Energy.h"
#include "fem2d_ErrorEstimation.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Fem2d_Sys* const kSys = reinterpret_cast<Fem2d_Sys*>(0x10); // never dereferenced
Fem2d_Mesh* const kMesh = reinterpret_cast<Fem2d_Mesh*>(0x20);

void fill(double** m, double base)
{
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            m[i][j] = base + 12 * i + j;
}

void expect_own_copy(double** copy, double** source)
{
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NE(copy[i], source[i]);
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(copy[i][j], source[i][j]);
    }
}

} // namespace

TEST(Energy, TwoAndThreeArgumentFormsAllocateTheBuffer)
{
    fem2d_Energy real(kSys, kMesh);
    EXPECT_EQ(real.sys, kSys);
    EXPECT_EQ(real.mesh, kMesh);
    ASSERT_NE(real.elm_mtx, nullptr);
    fill(real.elm_mtx, 0.0); // every row holds 12 values (the sanitizer run checks)
    EXPECT_FALSE(real.cmplx);
    EXPECT_EQ(real.phase_angle, 0.0);
    real.set_cmplx();
    EXPECT_TRUE(real.cmplx);

    const fem2d_Energy phased(kSys, kMesh, 0.75);
    EXPECT_NE(phased.elm_mtx, nullptr);
    EXPECT_TRUE(phased.cmplx);
    EXPECT_EQ(phased.phase_angle, 0.75);
}

TEST(Energy, UnknownKindPrintsTheFlagErrorAndAllocatesNothing)
{
    for (int kind : {2, -1, 7}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        testing::internal::CaptureStdout();
        std::string printed;
        {
            fem2d_Energy e(kSys, kMesh, kind, 0.5, true, nullptr);
            printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.elm_mtx, nullptr);
            EXPECT_EQ(e.element_type, kind);
            EXPECT_TRUE(e.cmplx);
            EXPECT_EQ(e.phase_angle, 0.5);
        } // destroying it frees nothing and does not fail
        EXPECT_EQ(printed, " Error:energy computation: flag error\n");
    }
}

// A member-wise copy would share the buffer and free it twice.
TEST(Energy, AssignmentGivesTheTargetABufferOfItsOwn)
{
    fem2d_Energy source(kSys, kMesh, 1.25);
    fill(source.elm_mtx, 1.0);
    source.stored_value = 4.5;
    source.stored_index = 3;

    fem2d_Energy target(nullptr, nullptr);
    target = source;
    EXPECT_EQ(target.sys, kSys);
    EXPECT_EQ(target.mesh, kMesh);
    EXPECT_TRUE(target.cmplx);
    EXPECT_EQ(target.phase_angle, 1.25);
    EXPECT_EQ(target.stored_value, 4.5);
    EXPECT_EQ(target.stored_index, 3);
    expect_own_copy(target.elm_mtx, source.elm_mtx);

    fem2d_Energy empty(kSys, kMesh, 5, 0.0, false, nullptr); // null buffer
    target = empty;
    EXPECT_EQ(target.elm_mtx, nullptr);
    const fem2d_Energy& same = target;
    target = same; // self-assignment keeps the state
    EXPECT_EQ(target.element_type, 5);
}

TEST(ErrorEstimation, ConstructorsStoreTheCaseAndAllocateTheBuffer)
{
    const char* base = "case/motor";
    const fem2d_ErrorEstimation one(base, 2);
    EXPECT_EQ(one.sys, nullptr);
    EXPECT_EQ(one.mesh, nullptr);
    EXPECT_EQ(one.kind, 2);
    EXPECT_EQ(one.num_steps, 1);
    EXPECT_EQ(one.base_name, base); // kept, not copied
    EXPECT_EQ(one.file_name, nullptr);
    EXPECT_EQ(one.file, nullptr);
    EXPECT_EQ(one.part, 1);
    EXPECT_FALSE(one.cmplx);
    EXPECT_NE(one.elm_mtx, nullptr);

    const fem2d_ErrorEstimation steps(base, 8, 40);
    EXPECT_EQ(steps.kind, 8);
    EXPECT_EQ(steps.num_steps, 40);
}

// A member-wise copy would share the file name and the buffer and free
// both twice; the file stream itself is shared (neither object closes it).
TEST(ErrorEstimation, AssignmentCopiesTheOwnedNameAndBuffer)
{
    fem2d_ErrorEstimation source("case", 7, 3);
    source.file_name = new char[16]{"case_e.sol"};
    source.file = stdout;
    source.part = 2;
    source.cmplx = true;
    fill(source.elm_mtx, 2.0);

    fem2d_ErrorEstimation target("other", 1);
    target.file_name = new char[8]{"old"}; // released by the assignment
    target = source;
    EXPECT_EQ(target.kind, 7);
    EXPECT_EQ(target.num_steps, 3);
    EXPECT_STREQ(target.base_name, "case");
    ASSERT_NE(target.file_name, nullptr);
    EXPECT_NE(target.file_name, source.file_name);
    EXPECT_STREQ(target.file_name, "case_e.sol");
    EXPECT_EQ(target.file, stdout);
    EXPECT_EQ(target.part, 2);
    EXPECT_TRUE(target.cmplx);
    expect_own_copy(target.elm_mtx, source.elm_mtx);
}
