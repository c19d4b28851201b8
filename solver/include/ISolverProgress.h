// Progress, cancellation and log interface implemented by the solver host.
// The virtual operations sit in a fixed slot order (0 to 10) that the host
// relies on; the libraries never own or free the object. Slots 1 and 4 are
// never called by the libraries.
#pragma once

class ISolverProgress {
public:
    virtual void setMessage(const char* text) = 0;                  // slot 0
    virtual void reservedSlot1() {}                                 // slot 1
    virtual void step() = 0;                                        // slot 2: one unit of work done
    virtual bool isCanceled() = 0;                                  // slot 3: true stops the solve
    virtual void reservedSlot4() {}                                 // slot 4
    virtual void setRangeMaximum(int maximum) = 0;                  // slot 5 (the solvers pass 100)
    virtual void setRangeMinimum(int minimum) = 0;                  // slot 6 (the solvers pass 0)
    virtual void setPosition(int position) = 0;                     // slot 7, within the range
    virtual void setStatusText(const char* text) = 0;               // slot 8
    virtual void logText(const char* text) = 0;                     // slot 9
    virtual void iterationInfo(int iteration, double residual) = 0; // slot 10

protected:
    ISolverProgress() = default;
    ISolverProgress(const ISolverProgress&) = default;
    ISolverProgress& operator=(const ISolverProgress&) = default;
    ~ISolverProgress() = default;
};
