// A host progress object for the cancel tests: it keeps the messages and
// its cancel query answers true from the n-th question on.
#pragma once

#include "ISolverProgress.h"

#include <string>
#include <vector>

namespace voluna_test {

class CancellingProgress : public ISolverProgress {
public:
    explicit CancellingProgress(int n) : n_(n) {}
    void setMessage(const char* text) override { messages.push_back(text); }
    void step() override {}
    bool isCanceled() override { return ++asked_ >= n_; }
    void setRangeMaximum(int) override {}
    void setRangeMinimum(int) override {}
    void setPosition(int) override {}
    void setStatusText(const char*) override {}
    void logText(const char*) override {}
    void iterationInfo(int, double) override {}
    std::vector<std::string> messages;

private:
    int n_;
    int asked_ = 0;
};

} // namespace voluna_test
