/*
 * Compares files by the collation keys of their paths, and gives each sorting pass a number that
 * only its own thread sees.
 */
#include "SortedList.h"
#include "util/String.h"

#include <atomic>
#include <cstring>

int64_t file_comparator(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b) {
    // A null file counts as one without a local path.
    std::string path_a = a ? a->get_path() : std::string();
    std::string path_b = b ? b->get_path() : std::string();
    if (path_a.empty() && path_b.empty())
        return 0;
    if (path_a.empty())
        return 1;
    if (path_b.empty())
        return -1;
    return std::strcmp(utf8_collate_key_for_filename(path_a).c_str(), utf8_collate_key_for_filename(path_b).c_str());
}

namespace {

thread_local uint64_t sort_pass = 0;
std::atomic<uint64_t> last_sort_pass{0};

} // namespace

uint64_t current_sort_pass() {
    return sort_pass;
}

SortPassScope::SortPassScope() : previous_(sort_pass) {
    // The counter is shared by all threads, so passes on two threads get different numbers; the
    // first is 1, as 0 means no pass.
    sort_pass = last_sort_pass.fetch_add(1, std::memory_order_relaxed) + 1;
}

SortPassScope::~SortPassScope() {
    sort_pass = previous_;
}
