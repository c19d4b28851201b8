// Shared release of an array that a record exposes as a raw public pointer
// and frees with delete[]. Copies of the record share the array; it is
// released once, by the last record that still holds it. An array that a
// caller stored directly and never shared is released by its record alone.
#pragma once

#include <memory>

namespace corvex_detail {

template <class T> class SharedArray {
public:
    // In a copy: share ptr, which the copied record (owning `source`) holds.
    void share(const SharedArray& source, T* ptr)
    {
        if (ptr != nullptr && source.keep_.get() != ptr)
            source.keep_.reset(ptr, std::default_delete<T[]>());
        keep_ = ptr != nullptr ? source.keep_ : nullptr;
    }

    // Releases ptr for the record: at once when it was never shared, else
    // when the last holder lets go. Nulls ptr; harmless when called twice.
    void release(T*& ptr)
    {
        if (ptr != nullptr && keep_.get() != ptr)
            delete[] ptr;
        keep_.reset();
        ptr = nullptr;
    }

private:
    mutable std::shared_ptr<T> keep_;
};

} // namespace corvex_detail
