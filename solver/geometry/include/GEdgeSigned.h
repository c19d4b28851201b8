// A curve taken with an orientation in a loop; sign 0 marks "no curve found".
#pragma once

inline namespace shapel {

class GEdge;
class GVertex;

class GEdgeSigned {
public:
    int _sign = 0;
    GEdge* ge = nullptr;

    GEdgeSigned(int sign, GEdge* edge) : _sign(sign), ge(edge) {}
    GEdgeSigned(const GEdgeSigned&) = default;
    GEdgeSigned(GEdgeSigned&&) = default;
    GEdgeSigned& operator=(const GEdgeSigned&) = default;
    GEdgeSigned& operator=(GEdgeSigned&&) = default;

    int getSign() const { return _sign; }
    GEdge* getEdge() const { return ge; }
    // The curve's begin vertex for sign 1, else its end vertex.
    GVertex* getBeginVertex() const;
    GVertex* getEndVertex() const;
    void print() const;
};

} // namespace shapel
