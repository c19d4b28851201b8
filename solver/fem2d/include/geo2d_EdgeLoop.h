// One boundary loop of a face: its signed edges in loop order.
#pragma once

#include "geo2d_EdgeSigned.h"

#include <vector>

class geo2d_EdgeLoop {
public:
    using iterator = std::vector<geo2d_EdgeSigned>::iterator;
    using const_iterator = std::vector<geo2d_EdgeSigned>::const_iterator;

    std::vector<geo2d_EdgeSigned> edges;

    geo2d_EdgeLoop() = default;
    geo2d_EdgeLoop(const geo2d_EdgeLoop&) = default;
    geo2d_EdgeLoop(geo2d_EdgeLoop&&) = default;
    geo2d_EdgeLoop& operator=(const geo2d_EdgeLoop&) = default;
    geo2d_EdgeLoop& operator=(geo2d_EdgeLoop&&) = default;
    ~geo2d_EdgeLoop() = default;

    iterator begin() { return edges.begin(); }
    iterator end() { return edges.end(); }
    const_iterator begin() const { return edges.begin(); }
    const_iterator end() const { return edges.end(); }
    int count() const { return static_cast<int>(edges.size()); }
    // Removes the signed edge at it; the later ones move down by one.
    void erase(iterator it) { edges.erase(it); }
    // Replace out's contents with the loop's edges (signs) in loop order.
    void getEdges(std::vector<geo2d_Edge*>& out) const;
    void getSigns(std::vector<int>& out) const;
};
