// Host stand-ins for the solvers' progress and cancel path: an empty
// context, and a progress object that records the stage messages and
// positions it is sent and answers the cancel query with true from call
// number cancel_at on (counting from 1).
#pragma once

#include "ISolverContext.h"
#include "ISolverProgress.h"

#include <string>
#include <vector>

namespace progress_fixtures {

class NoContext : public ISolverContext {};

class Progress : public ISolverProgress {
public:
    explicit Progress(int cancel_at_ = 1 << 30) : cancel_at(cancel_at_) {}
    void setMessage(const char* text) override { messages.emplace_back(text); }
    void step() override {}
    bool isCanceled() override { return ++queries >= cancel_at; }
    void setRangeMaximum(int) override {}
    void setRangeMinimum(int) override {}
    void setPosition(int p) override { positions.push_back(p); }
    void setStatusText(const char*) override {}
    void logText(const char*) override {}
    void iterationInfo(int, double) override {}
    int cancel_at;
    int queries = 0;
    std::vector<std::string> messages;
    std::vector<int> positions;
};

} // namespace progress_fixtures
