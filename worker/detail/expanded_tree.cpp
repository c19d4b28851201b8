/*
 * Walks the definition graph depth first with its own stack, so deep assemblies can't exhaust the
 * call stack. Each finished definition leaves its totals in a memo and adds them to the parent
 * frame, and later placements reuse them.
 */
#include "detail/expanded_tree.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace formwright::detail {

namespace {

constexpr const char* kCycle = "ProductDefinition graph has a cycle";

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

const Definition& lookUp(const DefinitionTable& definitions, const std::string& id)
{
    const auto found = definitions.find(id);
    if (found == definitions.end())
        throw std::logic_error("definition table has no definition '" + id + "'");
    return found->second;
}

// One definition on the walk: the next child to visit and the sums so far.
struct Frame {
    const Definition* definition;
    std::size_t nextChild;
    TreeCount sum;
};

} // namespace

TreeCount countExpandedTree(const DefinitionTable& definitions, const std::string& rootId)
{
    std::unordered_map<const Definition*, TreeCount> memo;
    // Definitions on the current path, the same ones as on the stack.
    std::unordered_set<const Definition*> open;
    std::vector<Frame> stack;
    const Definition* root = &lookUp(definitions, rootId);
    open.insert(root);
    // The sum starts at one node, the definition itself, and no leaves.
    stack.push_back({root, 0, {1, 0}});
    while (true) {
        Frame& frame = stack.back();
        const std::vector<Occurrence>& children = frame.definition->children;
        if (frame.nextChild < children.size()) {
            // Advances nextChild before the push below, which may move the frames and leave this
            // reference dangling.
            const Definition* child =
                &lookUp(definitions, children[frame.nextChild++].definitionId);
            // Finished definitions are met here, so a failed insert below can only mean one still
            // on the path.
            if (const auto known = memo.find(child); known != memo.end()) {
                frame.sum.nodes = saturatingAdd(frame.sum.nodes, known->second.nodes);
                frame.sum.leaves = saturatingAdd(frame.sum.leaves, known->second.leaves);
                continue;
            }
            if (!open.insert(child).second)
                throw std::runtime_error(kCycle);
            stack.push_back({child, 0, {1, 0}});
            continue;
        }
        // If A places B twice and B holds a leaf C, C counts {1, 1}, B {2, 1} and A {5, 2}.
        const TreeCount count = children.empty() ? TreeCount{1, 1} : frame.sum;
        memo.emplace(frame.definition, count);
        open.erase(frame.definition);
        stack.pop_back();
        if (stack.empty())
            return count;
        Frame& parent = stack.back();
        parent.sum.nodes = saturatingAdd(parent.sum.nodes, count.nodes);
        parent.sum.leaves = saturatingAdd(parent.sum.leaves, count.leaves);
    }
}

} // namespace formwright::detail
