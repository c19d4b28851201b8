// An oriented loop of curves built from an unordered wire: each curve with
// the sign that makes consecutive curves meet end to begin.
#pragma once

#include "GEdgeSigned.h"

#include <list>
#include <vector>

inline namespace shapel {

class GEdgeLoop {
public:
    using iter = std::list<GEdgeSigned>::iterator;
    using citer = std::list<GEdgeSigned>::const_iterator;

    std::list<GEdgeSigned> loop;

    GEdgeLoop() = default;
    explicit GEdgeLoop(const std::vector<GEdge*>& wire);
    GEdgeLoop(const GEdgeLoop&) = default;
    GEdgeLoop(GEdgeLoop&&) = default;
    GEdgeLoop& operator=(const GEdgeLoop&) = default;
    GEdgeLoop& operator=(GEdgeLoop&&) = default;

    iter begin() { return loop.begin(); }
    iter end() { return loop.end(); }
    citer begin() const { return loop.begin(); }
    citer end() const { return loop.end(); }
    iter erase(iter it) { return loop.erase(it); }
    int count() const { return static_cast<int>(loop.size()); }
    int count(GEdge* ge) const;
    void getEdges(std::vector<GEdge*>& edges) const;
    void getSigns(std::vector<int>& signs) const;
    void print() const;
};

} // namespace shapel
