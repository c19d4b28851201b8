// Error values: a singly linked chain of immutable nodes shared by copies.
#include "Error.h"

namespace kor {

Error Error::make(std::string text)
{
    return Error(std::make_shared<const Node>(Node{std::move(text), nullptr, nullptr}));
}

// No error in, no error out, so a call's result can be wrapped without a test first. Context "a"
// over inner "b" reads "a: b", and inner stays reachable through cause().
Error Error::wrap(std::string_view context, const Error& inner)
{
    if (!inner)
        return Error();
    std::string text(context);
    text += ": ";
    text += inner.text();
    return chain(std::move(text), inner);
}

Error Error::chain(std::string text, const Error& inner)
{
    return Error(std::make_shared<const Node>(Node{std::move(text), inner.node_, nullptr}));
}

Error Error::withPayload(std::string text, const Error& inner,
                         std::shared_ptr<const ErrorPayload> payload)
{
    return Error(
        std::make_shared<const Node>(Node{std::move(text), inner.node_, std::move(payload)}));
}

const std::string& Error::text() const
{
    static const std::string empty;
    return node_ ? node_->text : empty;
}

Error Error::cause() const
{
    return node_ ? Error(node_->inner) : Error();
}

// Compares node addresses along the chain, so two errors made from the same text do not match,
// while copies and wrapped errors do. An empty target matches only an empty error.
bool Error::is(const Error& target) const
{
    if (!target.node_)
        return !node_;
    for (const Node* n = node_.get(); n; n = n->inner.get())
        if (n == target.node_.get())
            return true;
    return false;
}

} // namespace kor
