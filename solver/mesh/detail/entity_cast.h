// Checked downcasts of the virtual assignment: a source of another class
// leaves the target unchanged.
#pragma once

namespace gridova_detail {

template <class T, class Base> const T* as(const Base& e)
{
    return dynamic_cast<const T*>(&e);
}

} // namespace gridova_detail
