// The undoable commands of the pages, tools and windows, and the base classes
// they share: how a command brings back the page it was made on, notices that
// what its undo needs has gone (it then resets its manager: both stacks empty),
// acts on one source, on a proxy that survives the source, on many sources one by
// one with a progress window, or on many at once in one catalogue transaction, and
// how photo edits are snapshotted for undo and merged. Main thread only.
#pragma once

#include <sigc++/connection.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Box.h"
#include "CommandManager.h"
#include "EditingTools.h"
#include "Orientation.h"
#include "Rating.h"
#include "core/DataObject.h"

class DataSource;
class DataView;
class Event;
class LibraryPhoto;
class MediaSource;
class Page;
class Photo;
class PhotoTransformationState;
class PixelTransformationBundle;
class ProgressDialog;
class SourceCollection;
class SourceProxy;

using DataViewList = std::vector<std::shared_ptr<DataView>>;
using DataSourceList = std::vector<std::shared_ptr<DataSource>>;

// A command that remembers the page current when it was made (and, on the
// single-photo page, the photo shown and the page it was opened from) and brings
// that page back before every execute, undo and redo.
class PageCommand : public Command {
public:
    ~PageCommand() override;

    void prepare() override;
    void set_auto_return_to_page(bool auto_return) { auto_return_to_page_ = auto_return; }
    void return_to_page();

protected:
    PageCommand(const std::string &name, const std::string &explanation);

    // Keeps the connection until the command goes.
    void track(sigc::connection connection) { connections_.push_back(connection); }

private:
    void clear_photo_and_controller();

    Page *page_ = nullptr;
    bool auto_return_to_page_ = true;
    std::shared_ptr<Photo> photo_;
    Page *controller_ = nullptr;
    sigc::connection page_destroyed_;
    sigc::connection photo_destroyed_;
    sigc::connection controller_destroyed_;
    std::vector<sigc::connection> connections_;
};

// A command on one source; the source's destruction resets the manager.
class SingleDataSourceCommand : public PageCommand {
public:
    const std::shared_ptr<DataSource> &get_source() const { return source_; }

protected:
    SingleDataSourceCommand(const std::shared_ptr<DataSource> &source, const std::string &name,
                            const std::string &explanation);

private:
    std::shared_ptr<DataSource> source_;
};

// A command on a source reached through its proxy, which rebuilds a destroyed
// source; a broken proxy resets the manager.
class SimpleProxyableCommand : public PageCommand {
public:
    void execute() override;
    void undo() override;

protected:
    SimpleProxyableCommand(const std::shared_ptr<DataSource> &proxyable, const std::string &name,
                           const std::string &explanation);

    virtual void execute_on_source(const std::shared_ptr<DataSource> &source) = 0;
    virtual void undo_on_source(const std::shared_ptr<DataSource> &source) = 0;

private:
    std::shared_ptr<SourceProxy> proxy_;
};

// A photo edit undone by the state saved when the command was made.
class SinglePhotoTransformationCommand : public SingleDataSourceCommand {
public:
    void undo() override;

protected:
    SinglePhotoTransformationCommand(const std::shared_ptr<Photo> &photo, const std::string &name,
                                     const std::string &explanation);

private:
    std::shared_ptr<PhotoTransformationState> state_;
};

// A photo edit snapshotted right before and after each execution: undo loads the
// first, redo the second. Consecutive edits that can_compress accepts merge into
// one undo step.
class GenericPhotoTransformationCommand : public SingleDataSourceCommand {
public:
    void execute() override;
    void undo() override;
    void redo() override;
    bool compress(const std::shared_ptr<Command> &command) override;

    std::shared_ptr<Photo> get_photo() const;

protected:
    GenericPhotoTransformationCommand(const std::shared_ptr<Photo> &photo, const std::string &name,
                                      const std::string &explanation);

    virtual void execute_on_photo(const std::shared_ptr<Photo> &photo) = 0;
    virtual bool can_compress(const std::shared_ptr<Command> &command);

private:
    void watch_state(const std::shared_ptr<PhotoTransformationState> &state);

    std::shared_ptr<PhotoTransformationState> before_state_;
    std::shared_ptr<PhotoTransformationState> after_state_;
};

// A command on the sources of many views, run one by one inside the media
// collections' transaction controllers, with a progress window from 5 sources on
// (cancellable while executing). The destruction of any of its sources resets the
// manager.
class MultipleDataSourceCommand : public PageCommand {
public:
    ~MultipleDataSourceCommand() override;

    void execute() override;
    void undo() override;

    const DataSourceList &get_sources() const { return source_list_; }
    int get_source_count() const { return static_cast<int>(source_list_.size()); }

protected:
    MultipleDataSourceCommand(const DataViewList &views, const std::string &progress_text,
                              const std::string &undo_progress_text, const std::string &name,
                              const std::string &explanation);

    virtual void execute_on_source(const std::shared_ptr<DataSource> &source) = 0;
    virtual void undo_on_source(const std::shared_ptr<DataSource> &source) = 0;

    // Watching the collections' item-destroyed, which resets the manager.
    void hook_collections();
    void unhook_collections();

private:
    void start_transaction();
    void commit_transaction();
    void execute_all(bool execute, bool can_cancel, const DataSourceList &sources, DataSourceList *completed);

    DataSourceList source_list_;
    std::string progress_text_;
    std::string undo_progress_text_;
    DataSourceList acted_upon_;
    std::vector<std::weak_ptr<SourceCollection>> hooked_collections_;
    std::vector<sigc::connection> hook_connections_;
};

// A command on many sources at once, inside one catalogue transaction with the
// media collections frozen; a failed commit ends the program through the
// catalogue-error exit.
class MultipleDataSourceAtOnceCommand : public PageCommand {
public:
    ~MultipleDataSourceAtOnceCommand() override;

    void execute() override;
    void undo() override;

protected:
    MultipleDataSourceAtOnceCommand(const DataSourceList &sources, const std::string &name,
                                    const std::string &explanation);

    virtual void execute_on_all(const DataSourceList &sources) = 0;
    virtual void undo_on_all(const DataSourceList &sources) = 0;

private:
    void run_at_once(bool execute);

    DataSourceList sources_;
    std::vector<sigc::connection> hook_connections_;
};

// Many photo edits undone, photo by photo, to the states saved when the command
// was made.
class MultiplePhotoTransformationCommand : public MultipleDataSourceCommand {
protected:
    MultiplePhotoTransformationCommand(const DataViewList &views, const std::string &progress_text,
                                       const std::string &undo_progress_text, const std::string &name,
                                       const std::string &explanation);

    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    std::unordered_map<DataSource *, std::shared_ptr<PhotoTransformationState>> map_states_;
};

// Moves media into an event; the events are held through proxies, so an event
// that emptied and was destroyed comes back on undo and redo.
class MovePhotosCommandRealMovePhotosCommand : public MultipleDataSourceCommand {
public:
    static std::shared_ptr<MovePhotosCommandRealMovePhotosCommand>
    create(const std::shared_ptr<Event> &new_event, const DataViewList &views, const std::string &progress_text,
           const std::string &undo_progress_text, const std::string &name, const std::string &explanation);

    void execute() override;

protected:
    MovePhotosCommandRealMovePhotosCommand(const std::shared_ptr<Event> &new_event, const DataViewList &views,
                                           const std::string &progress_text, const std::string &undo_progress_text,
                                           const std::string &name, const std::string &explanation);

    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    std::shared_ptr<SourceProxy> new_event_proxy_;
    std::unordered_map<DataSource *, std::shared_ptr<SourceProxy>> old_events_;
};

// The base of the event commands: forwards to the command that does the work.
class MovePhotosCommand : public Command {
public:
    void prepare() override;
    void execute() override;
    void undo() override;

protected:
    MovePhotosCommand(const std::string &name, const std::string &explanation);

    std::shared_ptr<MovePhotosCommandRealMovePhotosCommand> real_command;
};

// ---------------------------------------------------------------------------
// Photo edits

class RotateSingleCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<RotateSingleCommand> create(const std::shared_ptr<Photo> &photo, Rotation rotation,
                                                       const std::string &name, const std::string &explanation);
    void execute() override;
    void undo() override;

private:
    RotateSingleCommand(const std::shared_ptr<Photo> &photo, Rotation rotation, const std::string &name,
                        const std::string &explanation);
    Rotation rotation_;
};

class RotateMultipleCommand : public MultipleDataSourceCommand {
public:
    static std::shared_ptr<RotateMultipleCommand> create(const DataViewList &views, Rotation rotation,
                                                         const std::string &name, const std::string &explanation,
                                                         const std::string &progress_text,
                                                         const std::string &undo_progress_text);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    RotateMultipleCommand(const DataViewList &views, Rotation rotation, const std::string &name,
                          const std::string &explanation, const std::string &progress_text,
                          const std::string &undo_progress_text);
    Rotation rotation_;
};

class RevertSingleCommand : public GenericPhotoTransformationCommand {
public:
    static std::shared_ptr<RevertSingleCommand> create(const std::shared_ptr<Photo> &photo);
    // A second revert of the same photo right after is dropped unrun.
    bool compress(const std::shared_ptr<Command> &command) override;

protected:
    void execute_on_photo(const std::shared_ptr<Photo> &photo) override;

private:
    explicit RevertSingleCommand(const std::shared_ptr<Photo> &photo);
};

class RevertMultipleCommand : public MultiplePhotoTransformationCommand {
public:
    static std::shared_ptr<RevertMultipleCommand> create(const DataViewList &views);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    explicit RevertMultipleCommand(const DataViewList &views);
};

class EnhanceSingleCommand : public GenericPhotoTransformationCommand {
public:
    static std::shared_ptr<EnhanceSingleCommand> create(const std::shared_ptr<Photo> &photo);
    // A second enhancement of the same photo right after is dropped unrun.
    bool compress(const std::shared_ptr<Command> &command) override;

protected:
    void execute_on_photo(const std::shared_ptr<Photo> &photo) override;

private:
    explicit EnhanceSingleCommand(const std::shared_ptr<Photo> &photo);
};

class EnhanceMultipleCommand : public MultiplePhotoTransformationCommand {
public:
    static std::shared_ptr<EnhanceMultipleCommand> create(const DataViewList &views);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    explicit EnhanceMultipleCommand(const DataViewList &views);
};

class CropCommand : public GenericPhotoTransformationCommand {
public:
    static std::shared_ptr<CropCommand> create(const std::shared_ptr<Photo> &photo, const Box &crop,
                                               const std::string &name, const std::string &explanation);

protected:
    void execute_on_photo(const std::shared_ptr<Photo> &photo) override;

private:
    CropCommand(const std::shared_ptr<Photo> &photo, const Box &crop, const std::string &name,
                const std::string &explanation);
    Box crop_;
};

class AdjustColorsCommand : public GenericPhotoTransformationCommand {
public:
    static std::shared_ptr<AdjustColorsCommand>
    create(const std::shared_ptr<Photo> &photo, const std::shared_ptr<PixelTransformationBundle> &transformations,
           const std::string &name, const std::string &explanation);

protected:
    void execute_on_photo(const std::shared_ptr<Photo> &photo) override;
    // A run of colour adjustments of one photo is one undo step.
    bool can_compress(const std::shared_ptr<Command> &command) override;

private:
    AdjustColorsCommand(const std::shared_ptr<Photo> &photo,
                        const std::shared_ptr<PixelTransformationBundle> &transformations, const std::string &name,
                        const std::string &explanation);
    std::shared_ptr<PixelTransformationBundle> transformations_;
};

class RedeyeCommand : public GenericPhotoTransformationCommand {
public:
    static std::shared_ptr<RedeyeCommand> create(const std::shared_ptr<Photo> &photo,
                                                 const RedeyeInstance &redeye_instance, const std::string &name,
                                                 const std::string &explanation);

protected:
    void execute_on_photo(const std::shared_ptr<Photo> &photo) override;

private:
    RedeyeCommand(const std::shared_ptr<Photo> &photo, const RedeyeInstance &redeye_instance, const std::string &name,
                  const std::string &explanation);
    RedeyeInstance redeye_instance_;
};

// ---------------------------------------------------------------------------
// Media properties

class EditTitleCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<EditTitleCommand> create(const std::shared_ptr<MediaSource> &source,
                                                    const std::string &new_title);
    void execute() override;
    void undo() override;

private:
    EditTitleCommand(const std::shared_ptr<MediaSource> &source, const std::string &new_title);
    std::string new_title_;
    std::optional<std::string> old_title_;
};

class EditMultipleTitlesCommand : public MultipleDataSourceAtOnceCommand {
public:
    static std::shared_ptr<EditMultipleTitlesCommand> create(const std::vector<std::shared_ptr<MediaSource>> &sources,
                                                             const std::string &new_title);

protected:
    void execute_on_all(const DataSourceList &sources) override;
    void undo_on_all(const DataSourceList &sources) override;

private:
    EditMultipleTitlesCommand(const std::vector<std::shared_ptr<MediaSource>> &sources, const std::string &new_title);
    std::string new_title_;
    std::unordered_map<DataSource *, std::optional<std::string>> old_titles_;
};

class SetRatingSingleCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<SetRatingSingleCommand> create(const std::shared_ptr<MediaSource> &source, Rating rating);
    static std::shared_ptr<SetRatingSingleCommand> create_inc_dec(const std::shared_ptr<MediaSource> &source,
                                                                  bool incrementing);
    void execute() override;
    void undo() override;

private:
    SetRatingSingleCommand(const std::shared_ptr<MediaSource> &source, const std::string &name, Rating new_rating,
                           bool set_rating, bool incrementing);
    Rating last_rating_;
    Rating new_rating_;
    bool set_rating_;
    bool incrementing_;
};

class SetRatingCommand : public MultipleDataSourceCommand {
public:
    static std::shared_ptr<SetRatingCommand> create(const DataViewList &views, Rating rating);
    static std::shared_ptr<SetRatingCommand> create_inc_dec(const DataViewList &views, bool incrementing);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    SetRatingCommand(const DataViewList &views, const std::string &progress_text, const std::string &undo_progress_text,
                     const std::string &name, Rating new_rating, bool set_rating, bool incrementing);
    void save_source_states();

    std::unordered_map<DataSource *, Rating> last_rating_map_;
    Rating new_rating_;
    bool set_rating_;
    bool incrementing_;
};

class FlagUnflagCommand : public MultipleDataSourceAtOnceCommand {
public:
    static std::shared_ptr<FlagUnflagCommand> create(const DataSourceList &sources, bool flag);

protected:
    void execute_on_all(const DataSourceList &sources) override;
    void undo_on_all(const DataSourceList &sources) override;

private:
    FlagUnflagCommand(const DataSourceList &sources, bool flag);
    // Sources that cannot be flagged are passed over silently.
    static void flag_unflag(const std::shared_ptr<DataSource> &source, bool flag);
    bool flag_;
};

class TrashUntrashPhotosCommand : public PageCommand {
public:
    static std::shared_ptr<TrashUntrashPhotosCommand> create(const std::vector<std::shared_ptr<MediaSource>> &sources,
                                                             bool to_trash);
    ~TrashUntrashPhotosCommand() override;

    void execute() override;
    void undo() override;

    // The progress window for a run over the sources (none for fewer than 6).
    std::shared_ptr<ProgressDialog> get_progress_dialog(bool trashing);

private:
    TrashUntrashPhotosCommand(const std::vector<std::shared_ptr<MediaSource>> &sources, bool to_trash);
    void on_source_destroyed(const DataSource *source);
    void run(bool trashing);

    std::vector<std::shared_ptr<MediaSource>> sources_;
    bool to_trash_;
    std::vector<sigc::connection> hook_connections_;
};

class DuplicateMultiplePhotosCommand : public MultipleDataSourceCommand {
public:
    static std::shared_ptr<DuplicateMultiplePhotosCommand> create(const DataViewList &views);
    ~DuplicateMultiplePhotosCommand() override;

    void execute() override;
    void undo() override;

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    explicit DuplicateMultiplePhotosCommand(const DataViewList &views);
    void watch_duplicates();

    std::unordered_map<DataSource *, std::shared_ptr<LibraryPhoto>> dupes_;
    int failed_ = 0;
    sigc::connection photo_destroyed_;
};
