// A host progress object that ignores every call and is never cancelled:
// test doubles derive from it and override only the calls they watch.
#pragma once

#include "ISolverProgress.h"

namespace ombrelix_test {

class NullProgress : public ISolverProgress {
public:
    void setMessage(const char*) override {}
    void step() override {}
    bool isCanceled() override { return false; }
    void setRangeMaximum(int) override {}
    void setRangeMinimum(int) override {}
    void setPosition(int) override {}
    void setStatusText(const char*) override {}
    void logText(const char*) override {}
    void iterationInfo(int, double) override {}
};

} // namespace ombrelix_test
