// Loop construction from an unordered wire. The walk takes a curve that
// touches the previous curve's signed end vertex; a seam (a curve present
// twice among the candidates) is preferred, so a loop runs it both ways,
// and up to two degenerate curves are put where they fit.
#include "GEdgeLoop.h"

#include "GEdge.h"
#include "GVertex.h"

#include <algorithm>
#include <cstdio>

// Turns an unordered list of curves into a sequence of signed curves in which each one starts
// where the one before it ends. The constructor sorts out degenerate curves, then repeatedly asks
// next_signed for a curve touching the current end vertex, until the work list is empty. The sign
// says whether the curve is run from its begin vertex (1) or from its end vertex (-1), and the
// begin and end queries of a signed curve follow it.
inline namespace shapel {

namespace {
constexpr const char* kTooManyDegenerate =
    "More than two degenerated edges in one model face of an OCC model";
constexpr const char* kNoSign = "no sign in wire of size=%d: aborting loop construction";

void remove_all(std::list<GEdge*>& wire, GEdge* e)
{
    wire.remove(e);
}

// A closed curve starts and ends at v, so it gets sign 1.
GEdgeSigned signed_from(GEdge* e, const GVertex* v)
{
    return GEdgeSigned(e->getBeginVertex() == v ? 1 : -1, e);
}

// The next signed curve after prev, taken out of the work list.
GEdgeSigned next_signed(const GEdgeSigned* prev, std::list<GEdge*>& wire)
{
    if (!prev) {
        GEdge* first = wire.front();
        wire.pop_front();
        return GEdgeSigned(1, first);
    }
    const GVertex* v = prev->getEndVertex();
    std::vector<GEdge*> candidates;
    for (GEdge* e : wire)
        if (e->getBeginVertex() == v || e->getEndVertex() == v)
            candidates.push_back(e);
    // A seam is in the work list twice. Both copies are removed and one is put back, to be run the
    // other way later. For circle B at vertex 1, circle T at vertex 2 and seam S from 1 to 2, the
    // wire B, S, T, S gives B, S, T, -S.
    for (GEdge* e : candidates)
        if (std::count(candidates.begin(), candidates.end(), e) > 1) {
            remove_all(wire, e);
            wire.push_back(e);
            return signed_from(e, v);
        }
    // The curve just run is passed over, so a seam does not turn straight back on itself.
    for (GEdge* e : candidates)
        if (e != prev->getEdge()) {
            remove_all(wire, e);
            return signed_from(e, v);
        }
    return GEdgeSigned(0, nullptr);
}
} // namespace

// Any sign but 1 reads as reversed, and the curve must not be null, which rules out the no-sign
// result of next_signed.
GVertex* GEdgeSigned::getBeginVertex() const
{
    return _sign == 1 ? ge->getBeginVertex() : ge->getEndVertex();
}

GVertex* GEdgeSigned::getEndVertex() const
{
    return _sign == 1 ? ge->getEndVertex() : ge->getBeginVertex();
}

void GEdgeSigned::print() const
{
    const GVertex* b = getBeginVertex();
    const GVertex* e = getEndVertex();
    if (b && e)
        std::printf("Curve %d sign %d, begin point %d, end point %d", ge->tag(), _sign, b->tag(),
                    e->tag());
    else
        std::printf("Curve %d sign %d, no begin or end points", ge->tag(), _sign);
}

GEdgeLoop::GEdgeLoop(const std::vector<GEdge*>& wire)
{
    std::list<GEdge*> work;
    std::vector<GEdge*> degenerate;
    for (GEdge* e : wire) {
        if (e->degenerate(0))
            degenerate.push_back(e);
        else
            work.push_back(e);
    }
    GEdge* pending = nullptr;
    if (degenerate.size() == 1) {
        // At the front of the list a degenerate curve becomes the start of the walk; a second one
        // waits until the walk reaches its begin vertex.
        work.push_front(degenerate[0]);
    } else if (degenerate.size() == 2) {
        work.push_front(degenerate[0]);
        pending = degenerate[1];
    } else if (degenerate.size() > 2) {
        std::printf("%s", kTooManyDegenerate);
    }
    const GEdgeSigned* prev = nullptr;
    while (!work.empty()) {
        if (prev && pending && prev->getEndVertex() == pending->getBeginVertex()) {
            loop.emplace_back(1, pending);
            pending = nullptr;
        } else {
            const GEdgeSigned next = next_signed(prev, work);
            if (next.getSign() == 0) {
                std::printf(kNoSign, static_cast<int>(work.size()));
                // Nothing was taken from the list, so the walk begins again with its first curve.
                // That removes one, which keeps the while loop finite.
                prev = nullptr;
                continue;
            }
            loop.push_back(next);
        }
        // Taken afresh after each append, so prev never refers to an element from before the
        // container grew.
        prev = &loop.back();
    }
}

// A seam run both ways counts 2.
int GEdgeLoop::count(GEdge* ge) const
{
    int n = 0;
    for (const GEdgeSigned& s : loop)
        if (s.getEdge() == ge)
            ++n;
    return n;
}

void GEdgeLoop::getEdges(std::vector<GEdge*>& edges) const
{
    edges.clear();
    for (const GEdgeSigned& s : loop)
        edges.push_back(s.getEdge());
}

void GEdgeLoop::getSigns(std::vector<int>& signs) const
{
    signs.clear();
    for (const GEdgeSigned& s : loop)
        signs.push_back(s.getSign());
}

void GEdgeLoop::print() const
{
    for (const GEdgeSigned& s : loop)
        s.print();
}

} // namespace shapel
