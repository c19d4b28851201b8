// Two values of one or two types: the two first derivatives of a surface.
#pragma once

inline namespace shapel {

template <class L, class R> class Pair {
public:
    L Left{};
    R Right{};

    Pair() = default;
    Pair(const L& left, const R& right) : Left(left), Right(right) {}

    const L& left() const { return Left; }
    const R& right() const { return Right; }
};

} // namespace shapel
