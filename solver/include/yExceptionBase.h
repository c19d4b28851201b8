// Base of the solver-side exception family: an error type, an error code
// and a message. Header-only: every library that includes it compiles its
// own copy, and exceptions are thrown by value and caught by reference.
#pragma once

#include <string>
#include <utility>

class yExceptionBase {
public:
    int type;
    int code;
    std::string message;

    yExceptionBase(int type_, int code_, std::string message_)
        : type(type_), code(code_), message(std::move(message_))
    {
    }
    yExceptionBase(const yExceptionBase& other) = default;

    // Writes the exception as one line on standard output.
    virtual void print() const = 0;

    // Not virtual: an exception is destroyed as the exact class thrown.
    ~yExceptionBase() = default;

protected:
    yExceptionBase& operator=(const yExceptionBase&) = default;
};
