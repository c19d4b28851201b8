// Error values returned up the call chain. An error is a text plus the inner
// error it wraps; a default-constructed Error means "no error". Sentinels are
// made once and recognised by identity anywhere along a chain (`is`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kor {

// A value an error carries for callers that look for it (Error::find).
class ErrorPayload {
public:
    virtual ~ErrorPayload() = default;
};

class Error {
public:
    Error() = default;

    // A new error with the given text and nothing inside.
    static Error make(std::string text);
    // "context: <inner text>", keeping inner for `is`. A null inner gives no error.
    static Error wrap(std::string_view context, const Error& inner);
    // An error with a text of the caller's choosing that wraps inner (for
    // sentinel forms such as "<sentinel>: detail").
    static Error chain(std::string text, const Error& inner);

    explicit operator bool() const { return node_ != nullptr; }
    // As chain, with a payload that find<T>() returns anywhere along the chain.
    static Error withPayload(std::string text, const Error& inner,
                             std::shared_ptr<const ErrorPayload> payload);

    // The first payload of type T along the chain, or nullptr.
    template <class T> const T* find() const
    {
        for (const Node* n = node_.get(); n; n = n->inner.get())
            if (const T* p = dynamic_cast<const T*>(n->payload.get()))
                return p;
        return nullptr;
    }
    // The full text; empty when there is no error.
    const std::string& text() const;
    // The wrapped error, or no error.
    Error cause() const;
    // True when this error or one it wraps is target (identity, not text).
    bool is(const Error& target) const;

private:
    struct Node {
        std::string text;
        std::shared_ptr<const Node> inner;
        std::shared_ptr<const ErrorPayload> payload;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// A value or the error that prevented it.
template <class T> struct Result {
    T value{};
    Error err;
};

} // namespace kor
