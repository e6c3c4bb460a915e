// Shared objects whose constructors are not public (they are made through a
// create() of their own): the object and its reference count in one allocation,
// as std::make_shared gives only for public constructors.
#pragma once

#include <memory>
#include <utility>

template <typename T, typename... Args> std::shared_ptr<T> make_shared_protected(Args &&...args) {
    struct Made : T {
        explicit Made(Args &&...made_args) : T(std::forward<Args>(made_args)...) {}
    };
    return std::make_shared<Made>(std::forward<Args>(args)...);
}
