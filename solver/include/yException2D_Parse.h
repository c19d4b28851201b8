// Exception of the 2-D input reader: type 10, code and text as given.
#pragma once

#include "yException2D.h"

#include <string>
#include <utility>

class yException2D_Parse : public yException2D {
public:
    yException2D_Parse(int code_, std::string message_)
        : yException2D(kType, code_, std::move(message_))
    {
    }

private:
    static constexpr int kType = 10;
};
