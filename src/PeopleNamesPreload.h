// While one lives, photos that compute their search keywords take the names of
// their people from one query over all photos, read when it was made, instead of
// a query each (defined with the photos in src/Photo.cpp). Main thread only; one
// at a time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class PeopleNamesPreload {
public:
    PeopleNamesPreload();
    ~PeopleNamesPreload();
    PeopleNamesPreload(const PeopleNamesPreload &) = delete;
    PeopleNamesPreload &operator=(const PeopleNamesPreload &) = delete;

private:
    std::unordered_map<int64_t, std::string> names_;
};
