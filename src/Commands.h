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
#include <optional>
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

// ---------------------------------------------------------------------------
// Dates and times

class Album;
class SavedSearch;
class Tag;

// Shifts one item's exposure time. Whether the item's time carries the shift is
// recorded: execute shifts only an item that does not, undo only one that does,
// and a failed file write leaves the record as it was.
class AdjustDateTimePhotoCommand : public SingleDataSourceCommand {
public:
    // The source must be a Dateable medium (otherwise a critical message, none).
    static std::shared_ptr<AdjustDateTimePhotoCommand> create(const std::shared_ptr<MediaSource> &dateable,
                                                              int64_t time_shift, bool modify_original);
    void execute() override;
    void undo() override;

private:
    AdjustDateTimePhotoCommand(const std::shared_ptr<MediaSource> &dateable, int64_t time_shift, bool modify_original);
    // False when the file could not be written ("Original photo could not be
    // adjusted." has been shown then).
    bool set_time(int64_t time);

    std::shared_ptr<MediaSource> dateable_;
    int64_t time_shift_;
    bool modify_original_;
    bool shifted_ = false;
};

// Shifts the exposure times of many items (keeping their distances), or gives
// them all the first item's shifted time; photos whose files could not be
// written are listed after the run.
class AdjustDateTimePhotosCommand : public MultipleDataSourceCommand {
public:
    static std::shared_ptr<AdjustDateTimePhotosCommand> create(const DataViewList &views, int64_t time_shift,
                                                               bool keep_relativity, bool modify_originals);
    void execute() override;
    void undo() override;

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    AdjustDateTimePhotosCommand(const DataViewList &views, int64_t time_shift, bool keep_relativity,
                                bool modify_originals);
    // False when the file could not be written (the item is then listed).
    bool set_time(const std::shared_ptr<DataSource> &item, int64_t time);

    int64_t time_shift_;
    bool keep_relativity_;
    bool modify_originals_;
    std::optional<int64_t> new_time_;
    std::unordered_map<DataSource *, int64_t> prev_times_;
    // The items whose times carry this command's change.
    std::set<DataSource *> changed_;
    std::vector<std::shared_ptr<DataObject>> error_list_;
};

// Sets given exposure times on photos; photos that had no event and get a time
// join events by it, and leave them again on undo.
class SetPhotoDatesCommand : public PageCommand {
public:
    // A different number of photos and times ends the program.
    static std::shared_ptr<SetPhotoDatesCommand> create(const std::vector<std::shared_ptr<LibraryPhoto>> &photos,
                                                        const std::vector<int64_t> &times);
    void execute() override;
    void undo() override;

private:
    SetPhotoDatesCommand(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, const std::vector<int64_t> &times);

    std::vector<std::shared_ptr<LibraryPhoto>> photos_;
    std::vector<int64_t> times_;
    std::unordered_map<LibraryPhoto *, int64_t> prev_times_;
    std::set<LibraryPhoto *> had_no_event_;
};

// ---------------------------------------------------------------------------
// Events

class RenameEventCommand : public SimpleProxyableCommand {
public:
    static std::shared_ptr<RenameEventCommand> create(const std::shared_ptr<Event> &event, const std::string &new_name);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    RenameEventCommand(const std::shared_ptr<Event> &event, const std::string &new_name);
    std::string new_name_;
    std::optional<std::string> old_name_;
};

class SetKeyPhotoCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<SetKeyPhotoCommand> create(const std::shared_ptr<Event> &event,
                                                      const std::shared_ptr<MediaSource> &media);
    void execute() override;
    void undo() override;

private:
    SetKeyPhotoCommand(const std::shared_ptr<Event> &event, const std::shared_ptr<MediaSource> &media);
    std::shared_ptr<MediaSource> new_primary_source_;
    std::shared_ptr<MediaSource> old_primary_source_;
};

// Moves the media of the views into a new event keyed on the first one.
class NewEventCommand : public MovePhotosCommand {
public:
    // An empty list of views ends the program.
    static std::shared_ptr<NewEventCommand> create(const DataViewList &views);

private:
    explicit NewEventCommand(const DataViewList &views);
};

// Moves the media of the views into the event.
class SetEventCommand : public MovePhotosCommand {
public:
    static std::shared_ptr<SetEventCommand> create(const DataViewList &views, const std::shared_ptr<Event> &event);

private:
    SetEventCommand(const DataViewList &views, const std::shared_ptr<Event> &event);
};

// Moves every medium of the events of the views into the first named event (or
// the first event when none has a name).
class MergeEventsCommand : public MovePhotosCommand {
public:
    // No event, or events without media, end the program.
    static std::shared_ptr<MergeEventsCommand> create(const DataViewList &views);

private:
    explicit MergeEventsCommand(const DataViewList &views);
};

// ---------------------------------------------------------------------------
// Tags

// Adds tags by name to media; undo takes each tag only off the media that did
// not have it before.
class AddTagsCommand : public PageCommand {
public:
    static std::shared_ptr<AddTagsCommand> create(const std::vector<std::string> &names,
                                                  const std::vector<std::shared_ptr<MediaSource>> &sources);
    void execute() override;
    void undo() override;

private:
    AddTagsCommand(const std::vector<std::string> &names, const std::vector<std::shared_ptr<MediaSource>> &sources);

    // In the order of the names.
    std::vector<std::pair<std::shared_ptr<SourceProxy>, std::vector<std::shared_ptr<MediaSource>>>> map_;
};

// Renames a tag; a refused rename shows why, and its undo does nothing.
class RenameTagCommand : public SimpleProxyableCommand {
public:
    static std::shared_ptr<RenameTagCommand> create(const std::shared_ptr<Tag> &tag, const std::string &new_name);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    RenameTagCommand(const std::shared_ptr<Tag> &tag, const std::string &new_name);
    std::string old_name_;
    std::string new_name_;
    bool renamed_ = false;
};

// Deletes a tag; undo brings it back with its media through its proxy.
class DeleteTagCommand : public SimpleProxyableCommand {
public:
    static std::shared_ptr<DeleteTagCommand> create(const std::shared_ptr<Tag> &tag);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    explicit DeleteTagCommand(const std::shared_ptr<Tag> &tag);
};

// Gives one medium a new set of tags.
class ModifyTagsCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<ModifyTagsCommand> create(const std::shared_ptr<MediaSource> &media,
                                                     const std::vector<std::shared_ptr<Tag>> &new_tag_list);
    void execute() override;
    void undo() override;

private:
    ModifyTagsCommand(const std::shared_ptr<MediaSource> &media, const std::vector<std::shared_ptr<Tag>> &new_tag_list);
    static std::shared_ptr<Tag> tag_of(const std::shared_ptr<SourceProxy> &proxy);

    std::shared_ptr<MediaSource> media_;
    std::vector<std::shared_ptr<SourceProxy>> to_add_;
    std::vector<std::shared_ptr<SourceProxy>> to_remove_;
};

// Puts one tag on many media, or takes it off them.
class TagUntagPhotosCommand : public SimpleProxyableCommand {
public:
    static std::shared_ptr<TagUntagPhotosCommand> create(const std::shared_ptr<Tag> &tag,
                                                         const std::vector<std::shared_ptr<MediaSource>> &sources,
                                                         int count, bool attach);

protected:
    void execute_on_source(const std::shared_ptr<DataSource> &source) override;
    void undo_on_source(const std::shared_ptr<DataSource> &source) override;

private:
    TagUntagPhotosCommand(const std::shared_ptr<Tag> &tag, const std::vector<std::shared_ptr<MediaSource>> &sources,
                          int count, bool attach);
    void apply(const std::shared_ptr<DataSource> &source, bool attach,
               const std::vector<std::shared_ptr<MediaSource>> &media);

    std::vector<std::shared_ptr<MediaSource>> sources_;
    bool attach_;
    // The sources whose tagging the last execution changed.
    std::vector<std::shared_ptr<MediaSource>> changed_;
};

// ---------------------------------------------------------------------------
// Albums and saved searches

// Creates an album; redo stores it again with the same id, members and time.
class NewAlbumCommand : public Command {
public:
    static std::shared_ptr<NewAlbumCommand> create(const std::string &name,
                                                   const std::optional<std::vector<std::string>> &source_ids);
    void execute() override;
    void undo() override;

    int64_t get_album_id() const { return album_id_; }

private:
    NewAlbumCommand(const std::string &name, const std::optional<std::vector<std::string>> &source_ids);
    std::string name_;
    std::vector<std::string> source_ids_;
    int64_t album_id_ = -1;
    int64_t time_created_ = -1;
};

class RenameAlbumCommand : public Command {
public:
    static std::shared_ptr<RenameAlbumCommand> create(const std::shared_ptr<Album> &album, const std::string &new_name);
    void execute() override;
    void undo() override;

private:
    RenameAlbumCommand(const std::shared_ptr<Album> &album, const std::string &new_name);
    int64_t album_id_;
    std::string old_name_;
    std::string new_name_;
};

class DeleteAlbumCommand : public Command {
public:
    static std::shared_ptr<DeleteAlbumCommand> create(const std::shared_ptr<Album> &album);
    void execute() override;
    void undo() override;

private:
    explicit DeleteAlbumCommand(const std::shared_ptr<Album> &album);
    int64_t album_id_;
    std::string name_;
    std::vector<std::string> source_ids_;
    int64_t time_created_;
};

// Adds media (by source id) to an album or removes them; only the ids that the
// command really changes are kept, so undo touches only those.
class AlbumAddRemoveSourcesCommand : public Command {
public:
    static std::shared_ptr<AlbumAddRemoveSourcesCommand> create(const std::shared_ptr<Album> &album,
                                                                const std::vector<std::string> &source_ids, bool add);
    void execute() override;
    void undo() override;

    const std::vector<std::string> &get_source_ids() const { return source_ids_; }

private:
    AlbumAddRemoveSourcesCommand(const std::shared_ptr<Album> &album, const std::vector<std::string> &source_ids,
                                 bool add);
    void apply(bool attach);

    int64_t album_id_;
    std::vector<std::string> source_ids_;
    bool add_;
};

// Renames a saved search; a refused rename shows why, and its undo does nothing.
class RenameSavedSearchCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<RenameSavedSearchCommand> create(const std::shared_ptr<SavedSearch> &search,
                                                            const std::string &new_name);
    void execute() override;
    void undo() override;

private:
    RenameSavedSearchCommand(const std::shared_ptr<SavedSearch> &search, const std::string &new_name);
    std::shared_ptr<SavedSearch> search_;
    std::string old_name_;
    std::string new_name_;
    bool renamed_ = false;
};

// Deletes a saved search; an undo that cannot store it again empties the history.
class DeleteSavedSearchCommand : public SingleDataSourceCommand {
public:
    static std::shared_ptr<DeleteSavedSearchCommand> create(const std::shared_ptr<SavedSearch> &search);
    void execute() override;
    void undo() override;

private:
    explicit DeleteSavedSearchCommand(const std::shared_ptr<SavedSearch> &search);
    std::shared_ptr<SavedSearch> search_;
};
