// A run of a problem through the run wrapper with its standard output
// captured, for the tests that compare runs: a refusal fails the case
// alone (rank 0 goes on through the cases the other ranks serve).
#pragma once

#include "CFem3dRunWrapper.h"
#include "yExceptionBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace voluna_test {

// wrapper's run of base's problem (code): its status, -1 after an exception
// (whose type, code and message are printed); its standard output into out.
inline int run_captured(CFem3dRunWrapper& wrapper, const std::string& base, const char* code,
                        std::string& out)
{
    int status = -1;
    testing::internal::CaptureStdout();
    try {
        status = wrapper.runFem3d(base.c_str(), code, nullptr, nullptr, nullptr, -1);
    } catch (const yExceptionBase& e) {
        std::printf("exception (%d, %d): %s\n", e.type, e.code, e.message.c_str());
    }
    out = testing::internal::GetCapturedStdout();
    return status;
}

} // namespace voluna_test
