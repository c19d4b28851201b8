// Guttman's R-tree with the quadratic split over axis-aligned boxes. The
// size of a box, for branch choice and split, is the volume of the sphere
// that circumscribes it. Boxes that only touch overlap. A search walks the
// tree depth first, branch by branch in node order, so its order of hits is
// fixed by the order of insertions and removals.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

inline namespace shapel {

template <class Data, class Real = double, int Dims = 3, int MaxNodes = 8,
          int MinNodes = MaxNodes / 2>
class RTree {
    static_assert(MinNodes > 0 && MinNodes <= MaxNodes / 2,
                  "minimum fill must be at most half a node");

public:
    RTree() : root_(new Node) {}
    ~RTree() { freeNode(root_); }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const Real min[Dims], const Real max[Dims], const Data& data)
    {
        Rect r = makeRect(min, max);
        insertRect(r, data, nullptr, 0);
    }

    // Removes one entry holding data whose box overlaps the given one;
    // returns true when one was found.
    bool Remove(const Real min[Dims], const Real max[Dims], const Data& data)
    {
        Rect r = makeRect(min, max);
        std::vector<Node*> orphans;
        if (!removeRec(r, data, root_, orphans))
            return false;
        // Entries of the nodes that fell below the minimum go back in at their level.
        for (Node* n : orphans) {
            for (int i = 0; i < n->count; ++i)
                insertRect(n->branch[i].rect, n->branch[i].data, n->branch[i].child, n->level);
            delete n;
        }
        // A root left with one child is replaced by it.
        while (!root_->isLeaf() && root_->count == 1) {
            Node* child = root_->branch[0].child;
            delete root_;
            root_ = child;
        }
        return true;
    }

    // Calls visit(data) for every entry overlapping the box, depth first,
    // until it answers false. Returns the number of hits visited.
    template <class Visit>
    int Search(const Real min[Dims], const Real max[Dims], Visit&& visit) const
    {
        Rect r = makeRect(min, max);
        int hits = 0;
        searchRec(root_, r, hits, visit);
        return hits;
    }

    void RemoveAll()
    {
        freeNode(root_);
        root_ = new Node;
    }

    int Count() const { return countRec(root_); }

private:
    struct Rect {
        Real min[Dims];
        Real max[Dims];
    };
    struct Node;
    struct Branch {
        Rect rect;
        Node* child = nullptr; // internal nodes
        Data data{};           // leaves
    };
    struct Node {
        int count = 0;
        int level = 0; // 0 for a leaf
        Branch branch[MaxNodes];
        bool isLeaf() const { return level == 0; }
    };

    Node* root_;

    static Rect makeRect(const Real min[Dims], const Real max[Dims])
    {
        Rect r;
        for (int d = 0; d < Dims; ++d) {
            r.min[d] = min[d];
            r.max[d] = max[d];
        }
        return r;
    }

    static void freeNode(Node* n)
    {
        if (!n->isLeaf())
            for (int i = 0; i < n->count; ++i)
                freeNode(n->branch[i].child);
        delete n;
    }

    static int countRec(const Node* n)
    {
        if (n->isLeaf())
            return n->count;
        int c = 0;
        for (int i = 0; i < n->count; ++i)
            c += countRec(n->branch[i].child);
        return c;
    }

    static Rect combine(const Rect& a, const Rect& b)
    {
        Rect r;
        for (int d = 0; d < Dims; ++d) {
            r.min[d] = a.min[d] < b.min[d] ? a.min[d] : b.min[d];
            r.max[d] = a.max[d] > b.max[d] ? a.max[d] : b.max[d];
        }
        return r;
    }

    static bool overlap(const Rect& a, const Rect& b)
    {
        for (int d = 0; d < Dims; ++d)
            if (a.min[d] > b.max[d] || b.min[d] > a.max[d])
                return false;
        return true;
    }

    // Volume of the circumscribed sphere (the single-precision value of the
    // unit ball's volume, as the measure is defined).
    static Real sphericalVolume(const Rect& r)
    {
        static_assert(Dims == 3, "the unit-ball volume below is the 3-D one");
        constexpr Real kUnitSphereVolume = static_cast<Real>(4.188790f);
        Real sum = 0;
        for (int d = 0; d < Dims; ++d) {
            const Real half = (r.max[d] - r.min[d]) * static_cast<Real>(0.5);
            sum += half * half;
        }
        const Real radius = std::sqrt(sum);
        return radius * radius * radius * kUnitSphereVolume;
    }

    static Rect nodeCover(const Node* n)
    {
        Rect r = n->branch[0].rect;
        for (int i = 1; i < n->count; ++i)
            r = combine(r, n->branch[i].rect);
        return r;
    }

    // The branch whose box grows least to take r; ties go to the smaller box.
    static int pickBranch(const Rect& r, const Node* n)
    {
        int best = 0;
        Real bestGrowth = 0, bestArea = 0;
        for (int i = 0; i < n->count; ++i) {
            const Real area = sphericalVolume(n->branch[i].rect);
            const Real growth = sphericalVolume(combine(r, n->branch[i].rect)) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        return best;
    }

    // Adds b to n; when n is full, splits it and returns the new sibling.
    Node* addBranch(const Branch& b, Node* n)
    {
        if (n->count < MaxNodes) {
            n->branch[n->count++] = b;
            return nullptr;
        }
        return splitNode(n, b);
    }

    // Quadratic split of the full node's entries and b into n and a new node.
    Node* splitNode(Node* n, const Branch& extra)
    {
        constexpr int total = MaxNodes + 1;
        Branch all[total];
        for (int i = 0; i < MaxNodes; ++i)
            all[i] = n->branch[i];
        all[MaxNodes] = extra;
        Real area[total];
        for (int i = 0; i < total; ++i)
            area[i] = sphericalVolume(all[i].rect);

        int group[total];
        for (int& g : group)
            g = -1;
        // Seeds: the pair that wastes most when put together.
        int seed0 = 0, seed1 = 1;
        Real worst = 0;
        bool first = true;
        for (int i = 0; i < total - 1; ++i)
            for (int j = i + 1; j < total; ++j) {
                const Real waste =
                    sphericalVolume(combine(all[i].rect, all[j].rect)) - area[i] - area[j];
                if (first || waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                    first = false;
                }
            }
        Rect cover[2] = {all[seed0].rect, all[seed1].rect};
        Real coverArea[2] = {area[seed0], area[seed1]};
        int count[2] = {1, 1};
        group[seed0] = 0;
        group[seed1] = 1;
        auto assign = [&](int i, int g) {
            group[i] = g;
            cover[g] = combine(cover[g], all[i].rect);
            coverArea[g] = sphericalVolume(cover[g]);
            ++count[g];
        };
        // Next: the entry with the strongest preference for one group.
        while (count[0] + count[1] < total && count[0] < total - MinNodes &&
               count[1] < total - MinNodes) {
            int chosen = -1, chosenGroup = 0;
            Real biggest = -1;
            for (int i = 0; i < total; ++i) {
                if (group[i] != -1)
                    continue;
                const Real grow0 = sphericalVolume(combine(all[i].rect, cover[0])) - coverArea[0];
                const Real grow1 = sphericalVolume(combine(all[i].rect, cover[1])) - coverArea[1];
                Real diff = grow1 - grow0;
                int g = 0;
                if (diff < 0) {
                    diff = -diff;
                    g = 1;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = g;
                } else if (diff == biggest && count[g] < count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = g;
                }
            }
            assign(chosen, chosenGroup);
        }
        // The rest fill the group that needs them to reach the minimum.
        if (count[0] + count[1] < total) {
            const int g = count[0] >= total - MinNodes ? 1 : 0;
            for (int i = 0; i < total; ++i)
                if (group[i] == -1)
                    assign(i, g);
        }

        Node* sibling = new Node;
        sibling->level = n->level;
        n->count = 0;
        for (int i = 0; i < total; ++i) {
            Node* target = group[i] == 0 ? n : sibling;
            target->branch[target->count++] = all[i];
        }
        return sibling;
    }

    // Inserts the entry (data, or the subtree child) at the given level.
    void insertRect(const Rect& r, const Data& data, Node* child, int level)
    {
        Node* sibling = nullptr;
        if (insertRec(r, data, child, root_, sibling, level)) {
            Node* newRoot = new Node;
            newRoot->level = root_->level + 1;
            Branch b;
            b.rect = nodeCover(root_);
            b.child = root_;
            newRoot->branch[newRoot->count++] = b;
            b.rect = nodeCover(sibling);
            b.child = sibling;
            newRoot->branch[newRoot->count++] = b;
            root_ = newRoot;
        }
    }

    // True when n split; its new sibling is returned in split.
    bool insertRec(const Rect& r, const Data& data, Node* child, Node* n, Node*& split, int level)
    {
        if (n->level > level) {
            const int i = pickBranch(r, n);
            Node* lower = nullptr;
            if (!insertRec(r, data, child, n->branch[i].child, lower, level)) {
                n->branch[i].rect = combine(r, n->branch[i].rect);
                return false;
            }
            n->branch[i].rect = nodeCover(n->branch[i].child);
            Branch b;
            b.rect = nodeCover(lower);
            b.child = lower;
            split = addBranch(b, n);
            return split != nullptr;
        }
        Branch b;
        b.rect = r;
        b.child = child;
        b.data = data;
        split = addBranch(b, n);
        return split != nullptr;
    }

    static void disconnect(Node* n, int i)
    {
        n->branch[i] = n->branch[n->count - 1];
        --n->count;
    }

    bool removeRec(const Rect& r, const Data& data, Node* n, std::vector<Node*>& orphans)
    {
        if (n->isLeaf()) {
            for (int i = 0; i < n->count; ++i)
                if (n->branch[i].data == data) {
                    disconnect(n, i);
                    return true;
                }
            return false;
        }
        for (int i = 0; i < n->count; ++i) {
            if (!overlap(r, n->branch[i].rect))
                continue;
            Node* child = n->branch[i].child;
            if (!removeRec(r, data, child, orphans))
                continue;
            if (child->count >= MinNodes)
                n->branch[i].rect = nodeCover(child);
            else {
                orphans.push_back(child);
                disconnect(n, i);
            }
            return true;
        }
        return false;
    }

    template <class Visit>
    static bool searchRec(const Node* n, const Rect& r, int& hits, Visit& visit)
    {
        for (int i = 0; i < n->count; ++i) {
            if (!overlap(r, n->branch[i].rect))
                continue;
            if (n->isLeaf()) {
                ++hits;
                if (!visit(n->branch[i].data))
                    return false;
            } else if (!searchRec(n->branch[i].child, r, hits, visit))
                return false;
        }
        return true;
    }
};

} // namespace shapel
