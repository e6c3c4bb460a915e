// While one lives, photos that compute their search keywords take the names of
// their people from one query over all photos, read when it was made, instead of
// a query each (defined with the photos in src/Photo.cpp). Main thread only; one
// at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PeopleNamesPreload {
public:
    PeopleNamesPreload();
    ~PeopleNamesPreload();
    PeopleNamesPreload(const PeopleNamesPreload &) = delete;
    PeopleNamesPreload &operator=(const PeopleNamesPreload &) = delete;

    // The names of the photo's people, none when it has no named person.
    std::optional<std::string> find(int64_t photo_id) const;

private:
    // By photo id, ascending: a search over one block of ids touches far less
    // memory than a hash map's scattered nodes when every photo of a large
    // library asks in turn, most of them for a name that is not there.
    std::vector<int64_t> ids_;
    std::vector<std::string> names_;
};
