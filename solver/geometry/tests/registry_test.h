// A test fixture that starts and ends with an empty model registry.
#pragma once

#include "GModel.h"

#include <gtest/gtest.h>

namespace shapel_test {

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        testing::internal::CaptureStdout();
        GModel::deleteModels();
        testing::internal::GetCapturedStdout();
        GModel::_current = -1;
    }
};

} // namespace shapel_test
