// A dynamic cast made once per kind of object. A cast is dear where it is asked
// of every member of a large collection (an index, a sort); within one dynamic
// type the object and the side cast to lie at one distance, so the cast is made
// for the first object of a type and the distance reused for the next objects of
// that type (one per thread: the last type seen). That record is reached at a
// fixed distance from the thread's own storage, without a call per cast: the core
// library is loaded with the program, and a module opened later that makes a cast
// of its own takes the record's few bytes from the room kept for such modules.
#pragma once

#include <cstddef>
#include <typeinfo>

template <typename To, typename From> To *cast_by_kind(From &object) {
    struct Kind {
        const std::type_info *type = nullptr;
        bool castable = false;
        std::ptrdiff_t offset = 0;
    };
    __attribute__((tls_model("initial-exec"))) static thread_local Kind last;
    const std::type_info &type = typeid(object);
    if (last.type == nullptr || (last.type != &type && *last.type != type)) {
        To *found = dynamic_cast<To *>(&object);
        last.type = &type;
        last.castable = found != nullptr;
        last.offset =
            found != nullptr ? reinterpret_cast<const char *>(found) - reinterpret_cast<const char *>(&object) : 0;
        return found;
    }
    return last.castable
               ? reinterpret_cast<To *>(const_cast<char *>(reinterpret_cast<const char *>(&object)) + last.offset)
               : nullptr;
}
