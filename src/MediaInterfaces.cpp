/*
 * Counts nested transaction levels, so that only the outermost begin and commit reach the
 * subclass's begin_impl and commit_impl. The batch helpers for flags, online state, master files
 * and timestamps each wrap their loop in one such level, so a caller that already holds a level
 * merely nests them. An exception from either hook ends in an error report through AppWindow and
 * does not reach the caller. A last function picks the time that stands for a media's date.
 */
#include "MediaInterfaces.h"

#include <exception>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "db/DatabaseTable.h"

namespace {

// The end of a transaction that could not be opened or closed.
[[noreturn]] void transaction_failed(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        // A plain Glib::Error in the database domain is rebuilt as a DatabaseError, so it takes
        // the same route as one caught by its own type.
        if (err.domain() == DatabaseError::quark())
            AppWindow::database_error(DatabaseError(static_cast<DatabaseError::Code>(err.code()), err.what()));
        AppWindow::panic(err.what());
    } catch (const std::exception &err) {
        AppWindow::panic(err.what());
    } catch (...) {
        AppWindow::panic("unknown error");
    }
}

} // namespace

TransactionController::~TransactionController() {
    ORV_ASSERT_TEXT(count_ == 0, "count == 0");
}

void TransactionController::begin() {
    // The lock is recursive, so the thread inside a hook can call begin or commit again. It is
    // held for this call only, not until the matching commit.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Two nested pairs move the count 0, 1, 2, 1, 0: begin_impl runs on the first step and
    // commit_impl on the last.
    if (count_++ != 0)
        return;
    try {
        begin_impl();
    } catch (...) {
        // The level never opened, so the count goes back to the zero that the destructor asserts.
        count_--;
        transaction_failed(std::current_exception());
    }
}

void TransactionController::commit() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ORV_ASSERT_TEXT(count_ > 0, "count > 0");
    if (--count_ != 0)
        return;
    try {
        commit_impl();
    } catch (...) {
        transaction_failed(std::current_exception());
    }
}

Flaggable::~Flaggable() = default;

void Flaggable::mark_many_flagged_unflagged(const std::vector<std::shared_ptr<Flaggable>> *flag,
                                            const std::vector<std::shared_ptr<Flaggable>> *unflag,
                                            const std::shared_ptr<TransactionController> &controller) {
    CHECK_OR_RETURN(controller != nullptr);
    controller->begin();
    // Either list may be null. Flagging goes first, so an object in both lists ends unflagged.
    if (flag != nullptr) {
        for (const auto &flaggable : *flag)
            flaggable->mark_flagged();
    }
    if (unflag != nullptr) {
        for (const auto &flaggable : *unflag)
            flaggable->mark_unflagged();
    }
    controller->commit();
}

Monitorable::~Monitorable() = default;

void Monitorable::mark_many_online_offline(const std::vector<std::shared_ptr<Monitorable>> *online,
                                           const std::vector<std::shared_ptr<Monitorable>> *offline,
                                           const std::shared_ptr<TransactionController> &controller) {
    CHECK_OR_RETURN(controller != nullptr);
    controller->begin();
    // An object in both lists ends offline, because that loop runs last.
    if (online != nullptr) {
        for (const auto &monitorable : *online)
            monitorable->mark_online();
    }
    if (offline != nullptr) {
        for (const auto &monitorable : *offline)
            monitorable->mark_offline();
    }
    controller->commit();
}

void Monitorable::set_many_master_file(const FileMap &map, const std::shared_ptr<TransactionController> &controller) {
    CHECK_OR_RETURN(controller != nullptr);
    controller->begin();
    for (const auto &[monitorable, file] : map)
        monitorable->set_master_file(file);
    controller->commit();
}

void Monitorable::set_many_master_timestamp(const FileInfoMap &map,
                                            const std::shared_ptr<TransactionController> &controller) {
    CHECK_OR_RETURN(controller != nullptr);
    controller->begin();
    for (const auto &[monitorable, info] : map)
        monitorable->set_master_timestamp(info);
    controller->commit();
}

Dateable::~Dateable() = default;

int64_t get_effective_exposure_time(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(media != nullptr, 0);
    int64_t exposure_time = media->get_exposure_time();
    // Zero alone means undated; a negative time, before 1970, is returned as it is.
    if (exposure_time != 0)
        return exposure_time;
    if (!Config::get_instance()->get_use_file_date_for_undated())
        return 0;
    int64_t timestamp = media->get_timestamp();
    // A file time of -1 becomes 0, so the fallback never yields a negative time.
    return timestamp < 0 ? 0 : timestamp;
}
