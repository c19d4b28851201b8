// Interface of the run-wrapper objects that a solver host creates once and
// calls repeatedly (2-D: "zul.fem2d.solver", 3-D: "zul.fem3d.solver").
#pragma once

class ISolverWrapper {
public:
    virtual ~ISolverWrapper() {}                   // slot 0
    virtual const char* getSolverType() const = 0; // slot 1
    virtual int getDimension() const = 0;          // slot 2
};
