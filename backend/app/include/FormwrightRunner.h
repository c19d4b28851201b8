// The process runner of the formwright client: the child in a process
// group of its own that dies with the backend (the Linux form of a
// kill-on-close job object), standard output read line by line on the
// caller's thread, standard error kept whole, the group killed when the
// caller's context ends.
#pragma once

#include "FormwrightRecords.h"
#include "ProcessHandle.h"

namespace kor::app {

class formwrightProcessRunner final : public formwright::ProcessRunner {
public:
    // Children start through processes, which outlives the runner.
    explicit formwrightProcessRunner(const ProcessFactory& processes = systemProcesses())
        : processes_(processes)
    {
    }
    // The error only when the program could not start ("start geometry
    // worker: ...") or its output could not be read.
    Result<formwright::ProcessResult> Run(const Context& ctx,
                                          const formwright::ProcessSpec& spec) override;

private:
    const ProcessFactory& processes_;
};

} // namespace kor::app
