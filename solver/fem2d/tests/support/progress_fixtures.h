// Host stand-ins for the solvers' progress and cancel path: an empty
// context, and a progress object that records the stage messages and
// positions it is sent and answers the cancel query with true from call
// number cancel_at on (counting from 1).
#pragma once

#include "ISolverContext.h"
#include "null_progress.h"

#include <string>
#include <vector>

namespace progress_fixtures {

class NoContext : public ISolverContext {};

class Progress : public ombrelix_test::NullProgress {
public:
    explicit Progress(int cancel_at_ = 1 << 30) : cancel_at(cancel_at_) {}
    void setMessage(const char* text) override { messages.emplace_back(text); }
    bool isCanceled() override { return ++queries >= cancel_at; }
    void setPosition(int p) override { positions.push_back(p); }
    int cancel_at;
    int queries = 0;
    std::vector<std::string> messages;
    std::vector<int> positions;
};

} // namespace progress_fixtures
