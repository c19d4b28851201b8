// A host progress object for the cancel tests: it keeps the messages and
// its cancel query answers true from the n-th question on.
#pragma once

#include "null_progress.h"

#include <string>
#include <vector>

namespace voluna_test {

class CancellingProgress : public ombrelix_test::NullProgress {
public:
    explicit CancellingProgress(int n) : n_(n) {}
    void setMessage(const char* text) override { messages.push_back(text); }
    bool isCanceled() override { return ++asked_ >= n_; }
    std::vector<std::string> messages;

private:
    int n_;
    int asked_ = 0;
};

} // namespace voluna_test
