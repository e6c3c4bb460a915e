// The command base classes and the photo and media-property commands over library
// photos in a real catalogue, executed through the window's command manager.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ColorTransformation.h"
#include "Commands.h"
#include "Event.h"
#include "Photo.h"
#include "Rating.h"
#include "commands/CommandTestSupport.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "db/CatalogueTestSupport.h"
#include "library/LibraryWindow.h"
#include "searches/SavedSearch.h"
#include "support/TestSupport.h"
#include "util/ui.h"

using commandtest::answer_next_dialog;
using commandtest::CommandTest;
using commandtest::open_progress_dialogs;
using commandtest::SeenDialog;

namespace {

// A many-source command that records its calls and what the progress window
// showed at each of them; it may cancel its own run at one source.
class RecordingCommand : public MultipleDataSourceCommand {
public:
    // The constructor is private, so make_shared could not reach it, and the pointer is built from
    // a plain new. The views are handed on to the base class, which takes the sources from them.
    static std::shared_ptr<RecordingCommand> create(const DataViewList &views) {
        return std::shared_ptr<RecordingCommand>(new RecordingCommand(views));
    }

    // Raw pointers serve here as identities in call order. Comparing the two lists therefore
    // checks both which sources an undo reached and in what order.
    std::vector<DataSource *> executed, undone;
    // Has one entry per call of execute_on_source, so index 0 tells whether an unclosed progress
    // window existed at the first source.
    std::vector<bool> had_dialog;
    // Runs parallel to had_dialog. An entry of -1.0 stands for no open window, which keeps it
    // apart from a bar that really shows 0.
    std::vector<double> fractions;
    // The number of the call, counted from 1, in which Cancel is pressed. The default of -1 never
    // matches, because the count is at least 1 when it is compared.
    int cancel_at = -1;
    // Set once any undo call sees an open window with a Cancel button, and not cleared again, so
    // one look after the undo covers the whole of it.
    bool cancel_button_on_undo = false;

protected:
    // The source is recorded and the window observed before Cancel is pressed. The source at which
    // the run is cancelled therefore counts as executed, and its entries show the window as the
    // run had left it.
    void execute_on_source(const std::shared_ptr<DataSource> &source) override {
        executed.push_back(source.get());
        observe();
        // The button is clicked from inside the running command, so the cancellation arrives in
        // the middle of a source. With cancel_at = 30 the click comes in the 30th call, after that
        // source has been recorded.
        if (static_cast<int>(executed.size()) == cancel_at)
            for (ProgressDialog *dialog : open_progress_dialogs())
                if (dialog->get_cancel_button() != nullptr)
                    dialog->get_cancel_button()->clicked();
    }
    // Looks at the progress windows during the undo itself, since a window of the undo can be gone
    // by the time the manager returns.
    void undo_on_source(const std::shared_ptr<DataSource> &source) override {
        undone.push_back(source.get());
        for (ProgressDialog *dialog : open_progress_dialogs())
            if (!dialog->is_closed() && dialog->has_cancel_button())
                cancel_button_on_undo = true;
    }

private:
    explicit RecordingCommand(const DataViewList &views)
        : MultipleDataSourceCommand(views, "Recording", "Unrecording", "Record", "") {}
    // Adds exactly one entry to each of the two lists, which keeps them as long as executed.
    // Windows that are listed but already closed are left out, otherwise one from an earlier run
    // could be taken for the current one. If several are open, the first gives the fraction.
    void observe() {
        std::vector<ProgressDialog *> dialogs;
        for (ProgressDialog *dialog : open_progress_dialogs())
            if (!dialog->is_closed())
                dialogs.push_back(dialog);
        had_dialog.push_back(!dialogs.empty());
        fractions.push_back(dialogs.empty() ? -1.0 : dialogs.front()->get_progress_bar().get_fraction());
    }
};

// The library's photos other than the given ones, in the collection's order.
std::vector<std::shared_ptr<LibraryPhoto>> photos_besides(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    std::vector<std::shared_ptr<LibraryPhoto>> others;
    // The collection hands out its members under a more general type, hence the cast. Photos are
    // compared by pointer, so a duplicate with equal contents still counts as another photo.
    for (const auto &object : library_photo_global->get_all()) {
        auto photo = std::dynamic_pointer_cast<LibraryPhoto>(object);
        if (std::find(photos.begin(), photos.end(), photo) == photos.end())
            others.push_back(photo);
    }
    return others;
}

// The ratings keep the order of the photos, so entry i of a list taken before a command can be
// held against photo i after it.
std::vector<Rating> ratings_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    std::vector<Rating> ratings;
    for (const auto &photo : photos)
        ratings.push_back(photo->get_rating());
    return ratings;
}

// The window's Undo and Redo stacks as counts of undo steps.
int undo_steps(CommandManager &manager) {
    // Undoes until the manager refuses, then redoes the same number of steps, so the commands end
    // up back on the Undo stack. The commands really run: the photos pass through their old states
    // and return, and checks made after this call also cover a full undo and redo.
    int steps = 0;
    while (manager.undo())
        steps++;
    for (int i = 0; i < steps; i++)
        manager.redo();
    return steps;
}

// A clock that stands still: no progress window ever passes its minimum.
void freeze_progress_clock() {
    ProgressDialog::set_clock([] { return uint64_t(1000); });
}

} // namespace

// ---------------------------------------------------------------------------
// Many sources

TEST_F(CommandTest, ProgressWindowFromFiveSourcesUpdatedEveryFiftiethOfTheRun) {
    freeze_progress_clock();
    // Four and five lie on either side of the limit: a run over four sources has no progress
    // window, a run over five has one from its first source on.
    for (int n : {4, 5}) {
        auto command = RecordingCommand::create(views_of(make_photos(n)));
        manager()->execute(command);
        ASSERT_EQ(command->had_dialog.size(), static_cast<size_t>(n));
        EXPECT_EQ(command->had_dialog[0], n >= 5) << n;
    }
    // A fiftieth of 120 is 2.4, and the bar moves at each second source, so the step is the whole
    // part, 2.
    auto command = RecordingCommand::create(views_of(make_photos(120)));
    manager()->execute(command);
    ASSERT_EQ(command->fractions.size(), 120u);
    // At call k (1-based) the bar shows the last even count before it.
    for (int k = 1; k <= 120; k++) {
        // The integer division rounds down to an even count of finished sources. Calls 1 and 2 see
        // 0, calls 3 and 4 see 2, and call 120 sees (119 / 2) * 2 = 118, so the bar stands at
        // 118/120 during the last source.
        const int shown = ((k - 1) / 2) * 2;
        EXPECT_NEAR(command->fractions[k - 1], shown / 120.0, 1e-9) << k;
    }
    // A finished run may leave its window in the list, but then it has to be closed.
    EXPECT_TRUE(open_progress_dialogs().empty() || open_progress_dialogs().front()->is_closed());
}

TEST_F(CommandTest, CancelledRunIsUndoneExactlyAsFarAsItGot) {
    freeze_progress_clock();
    auto photos = make_photos(100);
    auto command = RecordingCommand::create(views_of(photos));
    // Thirty of a hundred leaves a long rest, so a run that ignored the button would show clearly
    // in the count of executed sources.
    command->cancel_at = 30;
    manager()->execute(command);
    ASSERT_EQ(command->executed.size(), 30u);
    ASSERT_TRUE(manager()->undo());
    // The undo visits the thirty sources reached, in the order in which they were executed and not
    // backwards. The seventy others must not be touched, as nothing was done to them.
    EXPECT_EQ(command->undone, command->executed);
    EXPECT_FALSE(command->cancel_button_on_undo);
}

TEST_F(CommandTest, UndoOfARunThatReachedNothingDoesNothing) {
    auto photos = make_photos(3);
    // A command without views has no sources, yet the manager still puts it on the Undo stack: the
    // undo below returns true.
    auto command = RecordingCommand::create(DataViewList{});
    manager()->execute(command);
    // The trace starts after the execution, so it holds only the statements of the undo. An undo
    // with no sources must not even open a transaction.
    dbtest::StatementTrace trace(DatabaseTable::db);
    ASSERT_TRUE(manager()->undo());
    // Raising and lowering the busy state has to balance even when there is nothing to undo,
    // otherwise the window would go on looking busy.
    EXPECT_EQ(window_->get_busy_counter(), 0);
    EXPECT_TRUE(trace.sql.empty());
    EXPECT_TRUE(command->undone.empty());
}

TEST_F(CommandTest, NoUndoWhileACommandIsStillRunning) {
    freeze_progress_clock();
    auto photos = make_photos(100);
    // Taken before either command runs, so these are the ratings from before the whole test. For
    // photos[0] the undo at the end leads to a different value, the one from the first command.
    const std::vector<Rating> before = ratings_of(photos);
    // Both start at the value that a callback which never ran, or an undo that was accepted, would
    // leave behind, so the checks below cannot pass by accident.
    bool asked = false, answered = true;
    Glib::RefPtr<Gtk::Action> undo_action = window_->get_common_action("CommonUndo");
    bool sensitive_during_run = true;
    // A finished command below the running one, which an undo would reach.
    manager()->execute(SetRatingCommand::create(views_of({photos[0]}), Rating::ONE));
    const Rating first_after_one = photos[0]->get_rating();
    // The idle callback is queued before the long command starts and gets its turn when the
    // running command lets the main loop go round. That makes it an undo request in the middle of
    // a run, as from a user pressing the key.
    Glib::signal_idle().connect_once([&] {
        asked = true;
        sensitive_during_run = undo_action->is_sensitive();
        answered = manager()->undo();
    });
    manager()->execute(SetRatingCommand::create(views_of(photos), Rating::FOUR));
    // Without this check the test would prove nothing if the main loop had not turned during the
    // run.
    ASSERT_TRUE(asked);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(sensitive_during_run);
    // The refused undo has neither stopped the run nor taken back the earlier command: the hundred
    // photos carry the new rating.
    for (const auto &photo : photos)
        EXPECT_EQ(photo->get_rating(), Rating::FOUR);
    EXPECT_TRUE(undo_action->is_sensitive());

    ASSERT_TRUE(manager()->undo());
    // One undo takes back only the long command. photos[0] returns to what the first command gave
    // it, while the others, which that command did not touch, return to their original ratings.
    EXPECT_EQ(photos[0]->get_rating(), first_after_one);
    for (size_t i = 1; i < photos.size(); i++)
        EXPECT_EQ(photos[i]->get_rating(), before[i]);
}

TEST_F(CommandTest, DestroyingASourceOfAPendingCommandEmptiesBothStacks) {
    auto photos = make_photos(6);
    manager()->execute(RecordingCommand::create(views_of({photos[0], photos[1]})));
    manager()->execute(RecordingCommand::create(views_of({photos[2], photos[3]})));
    // After this undo one command lies on each stack: the one over photos 0 and 1 can be undone,
    // the one over photos 2 and 3 can be redone.
    ASSERT_TRUE(manager()->undo());
    ASSERT_TRUE(manager()->can_undo() && manager()->can_redo());
    // An unrelated photo changes nothing.
    library_photo_global->destroy_marked(library_photo_global->mark(photos[5]), false);
    EXPECT_TRUE(manager()->can_undo());
    // photos[3] belongs to the command waiting on the Redo stack. Its loss empties the Undo stack
    // as well, although the command there has lost none of its sources.
    library_photo_global->destroy_marked(library_photo_global->mark(photos[3]), false);
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
}

TEST_F(CommandTest, EmptyingTheTrashOfASourceOfAPendingCommandEmptiesBothStacks) {
    auto photos = make_photos(3);
    // Three different kinds of command share the stack. photos[1] is a source of the rating and of
    // the trashing, while the favourite command holds just photos[0] and still goes when the
    // stacks are emptied.
    manager()->execute(SetRatingCommand::create(views_of(photos), Rating::TWO));
    manager()->execute(FlagUnflagCommand::create({photos[0]}, true));
    manager()->execute(TrashUntrashPhotosCommand::create({photos[1]}, true));
    ASSERT_TRUE(photos[1]->is_trashed());
    // The undo and redo bring the trashing back to the top, so its photo is again in the trash can
    // when it is removed, after the command has run both ways.
    ASSERT_TRUE(manager()->undo());
    ASSERT_TRUE(manager()->redo());
    // The trash can destroys its photos itself; the rating command hears it too.
    library_photo_global->remove_from_app({photos[1]}, false);
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
}

TEST_F(CommandTest, AtOnceCommandRunsInOneCatalogueTransaction) {
    auto photos = make_photos(4);
    // The iterators turn the list of photos into one of the general source type, which the
    // favourites command takes.
    DataSourceList sources(photos.begin(), photos.end());
    // Started after the photos are made, so the transactions that stored them are not counted.
    dbtest::StatementTrace trace(DatabaseTable::db);
    manager()->execute(FlagUnflagCommand::create(sources, true));
    // Four sources share a single transaction. One transaction per photo would give a count of
    // four here. The counts are read before the undo, which adds statements of its own.
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1u);
    EXPECT_EQ(trace.count("COMMIT TRANSACTION"), 1u);
    for (const auto &photo : photos)
        EXPECT_TRUE(photo->is_flagged());
    ASSERT_TRUE(manager()->undo());
    for (const auto &photo : photos)
        EXPECT_FALSE(photo->is_flagged());
}

TEST_F(CommandTest, AtOnceCommitFailureEndsThroughTheCatalogueErrorExit) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto photos = make_photos(2);
    DataSourceList sources(photos.begin(), photos.end());
    // A deferred foreign key that fails only at COMMIT.
    exec("CREATE TABLE Parent (id INTEGER PRIMARY KEY)");
    // The check of a deferred key waits for COMMIT, so the insert itself succeeds and the failure
    // falls on the commit and not on the UPDATE.
    exec("CREATE TABLE Child (pid INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)");
    exec("PRAGMA foreign_keys = ON");
    // Parent stays empty, so the row with 99 has no parent. Writing a title updates PhotoTable,
    // which fires the trigger and leaves the transaction with a violation that COMMIT has to
    // refuse.
    exec("CREATE TRIGGER orphan AFTER UPDATE ON PhotoTable BEGIN INSERT INTO Child VALUES (99); END");
    // The failing command ends its process, so it runs in the child, and the test reads the exit
    // status and the output from here.
    const orvtest::ChildResult result = dbtest::run_until_panic([&] {
        // The panic dialog, answered.
        answer_next_dialog(Gtk::RESPONSE_OK);
        manager()->execute(EditMultipleTitlesCommand::create({photos.begin(), photos.end()}, "new"));
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("A fatal error occurred when accessing Orvantello's library"), std::string::npos)
        << result.output;
}

namespace {
// A move into an event, as the event commands make them.
class MoveIntoEventCommand : public MovePhotosCommand {
public:
    MoveIntoEventCommand(const std::shared_ptr<Event> &event, const DataViewList &views)
        : MovePhotosCommand("Move Photos", "") {
        // The base constructor receives just the name and the explanation. The inherited
        // real_command does the moving and has to be set before the command is executed.
        real_command =
            MovePhotosCommandRealMovePhotosCommand::create(event, views, "Moving", "Undoing Move", "Move Photos", "");
    }
};
} // namespace

TEST_F(CommandTest, MovedMediaGoBackToTheirEventsAndTheirDestructionResets) {
    // The rows are written straight to the catalogue before start(), so the library finds the
    // photos and events already there when it loads.
    const PhotoRow first = stored(1300000000);
    const PhotoRow second = stored(1300000100);
    const EventID home = stored_event(first, std::string("Home"));
    // The event row and the photo's membership are stored separately: the photo counts as part of
    // the event through the event id in its own row.
    PhotoTable::get_instance()->set_event(first.photo_id, home);
    const EventID away = stored_event(second);
    PhotoTable::get_instance()->set_event(second.photo_id, away);
    // This photo gets no event, so the move covers both starting points: a photo that comes from
    // another event and one that comes from none.
    const PhotoRow third = stored(1300000200);
    start();
    auto photo = photo_of(first);
    auto other = photo_of(third);
    std::shared_ptr<Event> target = event_global->fetch(away);
    ASSERT_TRUE(photo && other && target);

    manager()->execute(std::make_shared<MoveIntoEventCommand>(target, views_of({photo, other})));
    EXPECT_EQ(photo->get_event(), target);
    EXPECT_EQ(other->get_event(), target);
    ASSERT_TRUE(manager()->undo());
    // The emptied event, destroyed meanwhile, comes back through its proxy.
    ASSERT_NE(photo->get_event(), nullptr);
    // Compared by name and not by pointer, because the event that comes back need not be the same
    // object as the one that was emptied.
    EXPECT_EQ(photo->get_event()->get_name(), "Home");
    // Undoing the move of a photo that had no event must leave it without one again.
    EXPECT_EQ(other->get_event(), nullptr);
    ASSERT_TRUE(manager()->redo());

    // The move has been redone, so it is on the Undo stack when one of its two photos is
    // destroyed. One lost source is enough to empty the stacks.
    library_photo_global->destroy_marked(library_photo_global->mark(other), false);
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
}

// ---------------------------------------------------------------------------
// Page return

namespace {
class ThumbnailPage : public Page {
public:
    ThumbnailPage() : Page("thumbnails") {}
};
} // namespace

TEST_F(CommandTest, UndoBringsBackThePhotoOnItsThumbnailPageWhileItIsThere) {
    // The library window instead of the test window.
    delete window_;
    // The fixture keeps this raw pointer, which would otherwise go on pointing at the deleted
    // window.
    window_ = nullptr;
    std::unique_ptr<LibraryWindow> library = LibraryWindow::create();
    auto photos = make_photos(3);
    std::unique_ptr<ThumbnailPage> thumbnails(Page::create<ThumbnailPage>());
    std::unique_ptr<ThumbnailPage> elsewhere(Page::create<ThumbnailPage>());
    // The view of a photo on this page is what lets the undo find its way back, so the page must
    // hold one for the photo being edited. The page called elsewhere stays empty.
    for (const auto &photo : photos)
        thumbnails->get_view()->add(ThumbnailView::create(photo));

    // Opens photos[1] on the photo page with the thumbnail page as the one it was reached from.
    // The rating command below is executed in that situation.
    library->switch_to_photo_page(thumbnails.get(), photos[1]);
    LibraryPhotoPage *photo_page = library->get_photo_page();
    ASSERT_EQ(library->get_current_page(), photo_page);
    // This local name hides the fixture's manager(), so the lines below speak to the command
    // manager of the library window.
    auto manager = AppWindow::get_command_manager();
    manager->execute(SetRatingSingleCommand::create(photos[1], Rating::THREE));

    // Leaving the photo page first makes the return visible: the undo has to bring back the page,
    // the photo and the thumbnail page behind it.
    library->set_current_page(elsewhere.get());
    ASSERT_TRUE(manager->undo());
    EXPECT_EQ(library->get_current_page(), photo_page);
    EXPECT_EQ(photo_page->get_photo(), photos[1]);
    EXPECT_EQ(photo_page->get_controller_page(), thumbnails.get());

    // Once the photo has left the thumbnail page's view, nothing switches.
    library->set_current_page(elsewhere.get());
    // Clearing the view removes the photo from the page but not from the library. The redo
    // therefore still sets the rating and merely stays on the current page.
    thumbnails->get_view()->clear();
    ASSERT_TRUE(manager->redo());
    EXPECT_EQ(library->get_current_page(), elsewhere.get());
    EXPECT_EQ(photos[1]->get_rating(), Rating::THREE);
    // The window was given plain pointers to the two pages, which this test owns. It lets go of
    // the current page first, then the pages are destroyed, and the window goes last.
    library->clear_current_page();
    thumbnails.reset();
    elsewhere.reset();
    library.reset();
}

// ---------------------------------------------------------------------------
// Photo edits

TEST_F(CommandTest, RotationAndMirrorAreUndone) {
    auto photos = make_photos(1, true);
    const auto &photo = photos[0];
    const Orientation before = photo->get_orientation();
    manager()->execute(RotateSingleCommand::create(photo, Rotation::CLOCKWISE, "Rotate Right", ""));
    EXPECT_NE(photo->get_orientation(), before);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photo->get_orientation(), before);
    // The same photo now goes through the command for many photos, and a mirror replaces the turn.
    // It begins from the restored orientation, so the value in before still serves for comparison.
    manager()->execute(RotateMultipleCommand::create(views_of(photos), Rotation::MIRROR, "Flip Horizontally", "",
                                                     "Flipping", "Undoing Flip"));
    EXPECT_NE(photo->get_orientation(), before);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photo->get_orientation(), before);
    ASSERT_TRUE(manager()->redo());
    EXPECT_NE(photo->get_orientation(), before);
}

TEST_F(CommandTest, EnhancingOnePhotoTwiceIsOneStep) {
    auto photos = make_photos(2, true);
    const auto &p = photos[0];
    const auto &q = photos[1];
    auto first = EnhanceSingleCommand::create(p);
    manager()->execute(first);
    ASSERT_TRUE(p->has_color_adjustments());
    auto second = EnhanceSingleCommand::create(p);
    manager()->execute(second);
    // The second enhancement was merged into the first command, which stays on top of the stack.
    // The pointer check shows that it is the same object and not an equal one.
    EXPECT_EQ(manager()->get_undo_description().get(), first.get());
    EXPECT_EQ(undo_steps(*manager()), 1);
    ASSERT_TRUE(manager()->undo());
    EXPECT_FALSE(p->has_color_adjustments());
    // The redo puts the enhancement of p back on the Undo stack. Without it, the command on q
    // below would be the only step and the count would be 1.
    ASSERT_TRUE(manager()->redo());

    manager()->execute(EnhanceSingleCommand::create(q));
    // Enhancements merge for the same photo only: the one on q becomes a second step above the one
    // on p.
    EXPECT_EQ(undo_steps(*manager()), 2);
}

TEST_F(CommandTest, ColourAdjustmentsMergeButACropDoesNot) {
    auto photos = make_photos(1, true);
    const auto &photo = photos[0];
    // Gives 0 when there is no bundle or no exposure in it, so an unadjusted photo reads as
    // neutral instead of failing on a null pointer.
    auto exposure_of = [](const std::shared_ptr<PixelTransformationBundle> &bundle) {
        auto exposure = std::dynamic_pointer_cast<ExposureTransformation>(
            bundle ? bundle->get_transformation(PixelTransformationType::EXPOSURE) : nullptr);
        return exposure ? exposure->get_parameter() : 0.0f;
    };
    for (float exposure : {0.2f, 0.4f, 0.6f}) {
        auto bundle = PixelTransformationBundle::create();
        // The bundle is made neutral first, so that the exposure is the one thing in it that
        // differs from no adjustment.
        bundle->set_to_identity();
        bundle->set(ExposureTransformation::create(exposure));
        manager()->execute(AdjustColorsCommand::create(photo, bundle, "Adjust", "Adjust the photo's color and tone"));
    }
    EXPECT_EQ(undo_steps(*manager()), 1);
    // undo_steps has just undone and redone the merged step, so 0.6 is also what its redo applies:
    // the last of the three values, not the first.
    EXPECT_FLOAT_EQ(exposure_of(photo->get_color_adjustments()), 0.6f);
    ASSERT_TRUE(manager()->undo());
    // One undo goes from 0.6 back to no adjustment, without stopping at 0.4 or 0.2.
    EXPECT_FALSE(photo->has_color_adjustments());
    ASSERT_TRUE(manager()->redo());
    EXPECT_FLOAT_EQ(exposure_of(photo->get_color_adjustments()), 0.6f);

    // A crop is a different kind of edit, so it must not disappear into the adjustment below it,
    // even though it concerns the same photo.
    manager()->execute(CropCommand::create(photo, Box(1, 1, 10, 8), "Crop", ""));
    EXPECT_EQ(undo_steps(*manager()), 2);
}

TEST_F(CommandTest, RevertOfManyPhotosUndoneAfterRedosRestoresTheirStates) {
    auto photos = make_photos(10, true);
    // The right edges run from 10 to 19, a different one for each photo, so states given back to
    // the wrong photo would be noticed.
    for (size_t i = 0; i < photos.size(); i++)
        photos[i]->set_crop(Box(0, 0, 10 + static_cast<int>(i), 10));
    // Gives the right edge of the crop, or -1 if the photo has none.
    auto crop_of = [](const std::shared_ptr<LibraryPhoto> &photo) {
        Box crop;
        return photo->get_crop(crop) ? crop.right : -1;
    };
    // Read back from the photos, so the comparison at the end is with what they report and not
    // with what was asked for.
    std::vector<int> crops;
    for (const auto &photo : photos)
        crops.push_back(crop_of(photo));
    manager()->execute(RevertMultipleCommand::create(views_of(photos)));
    for (const auto &photo : photos)
        EXPECT_EQ(crop_of(photo), -1);
    // Each redo reverts the photos again and has to remember states that fit them. States piled up
    // from earlier runs, or taken after the revert, would give wrong crops in the last undo.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(manager()->undo());
        ASSERT_TRUE(manager()->redo());
    }
    ASSERT_TRUE(manager()->undo());
    for (size_t i = 0; i < photos.size(); i++)
        EXPECT_EQ(crop_of(photos[i]), crops[i]) << i;
}

// ---------------------------------------------------------------------------
// Media properties

TEST_F(CommandTest, TrashProgressWindowStepsByTheNumberOfSources) {
    // The expected steps fit a fifth of the number of sources, rounded down and held between 2 and
    // 10: 9 gives 1 and is raised to 2, 30 gives 6, 54 gives 10, and 55 gives 11 and is lowered to
    // 10. A zero stands for no window at all, as with 5 sources.
    const struct {
        int sources;
        int every;
    } cases[] = {{5, 0}, {6, 2}, {9, 2}, {10, 2}, {30, 6}, {54, 10}, {55, 10}};
    auto photos = make_photos(55);
    for (const auto &c : cases) {
        // The commands are created but not executed. No photo is trashed, so the same 55 photos
        // serve for each case.
        auto command = TrashUntrashPhotosCommand::create({photos.begin(), photos.begin() + c.sources}, true);
        std::shared_ptr<ProgressDialog> dialog = command->get_progress_dialog(true);
        if (c.every == 0) {
            EXPECT_EQ(dialog, nullptr) << c.sources;
            continue;
        }
        ASSERT_NE(dialog, nullptr) << c.sources;
        EXPECT_EQ(dialog->get_update_every(), c.every) << c.sources;
        EXPECT_FALSE(dialog->has_cancel_button());
        EXPECT_EQ(dialog->get_title(), "Moving Photos to Trash");
        dialog->close();
    }
}

TEST_F(CommandTest, UndoingATrashRestoresOnlyTheLiveSources) {
    const VideoRow video_row = stored_video(1300000000);
    auto photos = make_photos(4);
    std::shared_ptr<Video> video = video_of(video_row);
    ASSERT_NE(video, nullptr);
    // The list mixes photos and a video, which live in two different collections. The video is
    // last, at index 4.
    std::vector<std::shared_ptr<MediaSource>> sources(photos.begin(), photos.end());
    sources.push_back(video);
    auto command = TrashUntrashPhotosCommand::create(sources, true);
    EXPECT_EQ(command->get_name(), "Move Photos to Trash");
    manager()->execute(command);
    for (const auto &source : sources)
        ASSERT_TRUE(source->is_trashed());
    // Unlike the rating command in the test above, this command goes on living when it loses one
    // of several sources.
    library_photo_global->remove_from_app({photos[0]}, false);
    ASSERT_TRUE(manager()->undo());
    // Starts at 1 because photos[0] has left the library and can no longer be restored.
    for (size_t i = 1; i < sources.size(); i++)
        EXPECT_FALSE(sources[i]->is_trashed()) << i;
    ASSERT_TRUE(manager()->can_redo());
    // Once every source is gone, the stacks empty.
    ASSERT_TRUE(manager()->redo());
    library_photo_global->remove_from_app({photos.begin() + 1, photos.end()}, false);
    EXPECT_TRUE(manager()->can_undo()) << "the video is still there";
    // The video was the last live source, and it leaves through a collection of its own, so the
    // command has to listen to both.
    video_global->remove_from_app({video}, false);
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
}

// Moving many media to the trash and back commits a row for each: the commit, in
// a turn of the main loop, leaves copying the log into the catalogue file to a
// thread of its own, and the connection checkpoints by itself again afterwards.
TEST_F(CommandTest, TrashAndItsUndoCommitWithoutCheckpointingOnTheConnection) {
    // Reads the number of log pages after which SQLite checkpoints by itself. The setting belongs
    // to a connection, so it is asked through the one the library uses. Zero means switched off,
    // and -1 here means that no row came back.
    auto own_checkpoint_pages = [] {
        SqliteStatement stmt = DatabaseTable::prepare("PRAGMA wal_autocheckpoint");
        return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : -1;
    };
    const int usual = own_checkpoint_pages();
    // If the usual value were already 0, the zeros seen during the commit would prove nothing.
    ASSERT_GT(usual, 0);
    auto photos = make_photos(8);
    std::vector<int> seen;
    // The signal arrives while the command is at work, so this handler sees the setting in the
    // middle of it, which no check after execute() could do.
    sigc::connection altered = library_photo_global->signal_items_altered().connect(
        [&](const AlterationMap &) { seen.push_back(own_checkpoint_pages()); });
    manager()->execute(TrashUntrashPhotosCommand::create({photos.begin(), photos.end()}, true));
    for (const auto &photo : photos)
        ASSERT_TRUE(photo->is_trashed());
    // The setting has to be back after the run, and again after the undo, otherwise the log would
    // keep growing on later commits.
    EXPECT_EQ(own_checkpoint_pages(), usual);
    ASSERT_TRUE(manager()->undo());
    for (const auto &photo : photos)
        EXPECT_FALSE(photo->is_trashed());
    EXPECT_EQ(own_checkpoint_pages(), usual);
    // The handler refers to the local list, so it is cut off before the test ends.
    altered.disconnect();
    // An empty list would let the loop below pass without having checked anything.
    ASSERT_FALSE(seen.empty());
    for (const int pages : seen)
        EXPECT_EQ(pages, 0);
}

TEST_F(CommandTest, UndoingAStepRestoresTheRecordedRating) {
    auto photos = make_photos(3);
    photos[0]->set_rating(Rating::FIVE);
    photos[1]->set_rating(Rating::FIVE);
    photos[2]->set_rating(Rating::TWO);
    auto single = SetRatingSingleCommand::create_inc_dec(photos[0], true);
    EXPECT_EQ(single->get_name(), "Increase Rating");
    manager()->execute(single);
    // Five is the top of the scale, so the increase changes nothing. The command still counts as a
    // step that can be undone.
    EXPECT_EQ(photos[0]->get_rating(), Rating::FIVE);
    // Changes the rating behind the command's back. An undo that merely took one step down would
    // start from here and miss FIVE, so this shows that the recorded value is put back.
    photos[0]->set_rating(Rating::ONE);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photos[0]->get_rating(), Rating::FIVE);

    auto many = SetRatingCommand::create_inc_dec(views_of({photos[1], photos[2]}), true);
    manager()->execute(many);
    // One rating is stopped at the top while the other goes from TWO to THREE. A plain decrease on
    // undo would wrongly turn the first into FOUR.
    EXPECT_EQ(ratings_of({photos[1], photos[2]}), (std::vector<Rating>{Rating::FIVE, Rating::THREE}));
    photos[1]->set_rating(Rating::UNRATED);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(ratings_of({photos[1], photos[2]}), (std::vector<Rating>{Rating::FIVE, Rating::TWO}));

    auto set = SetRatingCommand::create(views_of(photos), Rating::REJECTED);
    EXPECT_EQ(set->get_name(), "Rate Rejected");
}

TEST_F(CommandTest, DuplicationReportsFailuresOnceAndUndoRemovesTheDuplicates) {
    auto photos = make_photos(3, true);
    {
        // With its file gone, the second photo cannot be copied, while the first and third still
        // can.
        ASSERT_EQ(g_unlink(photos[1]->get_master_filepath().c_str()), 0);
        const int before = library_photo_global->get_count();
        SeenDialog seen;
        int answered = 0;
        // The answer is arranged before the command runs, because the dialog opens from inside it.
        // The counter shows how often a dialog was answered.
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        orvtest::LogCapture log;
        manager()->execute(DuplicateMultiplePhotosCommand::create(views_of(photos)));
        // Lets the main loop run on for a moment, so that a late dialog has the chance to appear
        // before the count is checked.
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\nUnable to duplicate one photo due to a file error");
        EXPECT_TRUE(log.contains("Unable to duplicate file " + photos[1]->get_master_filepath(), G_LOG_LEVEL_CRITICAL));
        ASSERT_EQ(library_photo_global->get_count(), before + 2);
        // The paths are noted while the duplicates still exist, since the undo takes the photos
        // out of the collection and their files have to be looked for afterwards.
        std::vector<std::string> duplicate_files;
        for (const auto &photo : photos_besides(photos))
            duplicate_files.push_back(photo->get_master_filepath());
        ASSERT_EQ(duplicate_files.size(), 2u);
        for (const auto &file : duplicate_files)
            EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) << file;

        ASSERT_TRUE(manager()->undo());
        EXPECT_EQ(library_photo_global->get_count(), before);
        for (const auto &file : duplicate_files)
            EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) << file;
        EXPECT_TRUE(manager()->can_redo()) << "its own removal does not reset the stacks";

        // Redone, it makes new duplicates; removing one elsewhere empties the stacks.
        answer_next_dialog(Gtk::RESPONSE_OK);
        // The missing file makes the redo fail for the second photo again, which is why another
        // answer was arranged for its dialog.
        ASSERT_TRUE(manager()->redo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        const std::vector<std::shared_ptr<LibraryPhoto>> duplicates = photos_besides(photos);
        ASSERT_FALSE(duplicates.empty());
        const std::shared_ptr<LibraryPhoto> duplicate = duplicates.back();
        ASSERT_TRUE(manager()->can_undo());
        library_photo_global->destroy_marked(library_photo_global->mark(duplicate), true);
        EXPECT_FALSE(manager()->can_undo());
        EXPECT_FALSE(manager()->can_redo());
    }
}

TEST_F(CommandTest, UndoingADuplicationWhoseDuplicatesWaitOnTheRedoStackEmptiesBoth) {
    auto photos = make_photos(2, true);
    manager()->execute(DuplicateMultiplePhotosCommand::create(views_of(photos)));
    const std::vector<std::shared_ptr<LibraryPhoto>> duplicates = photos_besides(photos);
    ASSERT_EQ(duplicates.size(), 2u);
    // This command has the duplicates as its sources. Once undone, it waits on the Redo stack
    // above a duplication that is still on the Undo stack.
    manager()->execute(SetRatingCommand::create(views_of(duplicates), Rating::FOUR));
    ASSERT_TRUE(manager()->undo());
    ASSERT_TRUE(manager()->can_redo());
    // The duplication's undo destroys the rating's sources: the reset comes from
    // inside that undo, which still completes.
    ASSERT_TRUE(manager()->undo());
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
    // The count shows that the undo ran to its end: both duplicates are gone and the two originals
    // remain.
    EXPECT_EQ(library_photo_global->get_count(), 2);
}

// A duplicate that left the collection without being destroyed (its file went
// missing, or it was trashed by something that is not on the undo stack) is
// still the duplication's to take back: undo removes it from where it is.
TEST_F(CommandTest, UndoingADuplicationRemovesDuplicatesFromTheOfflineBinAndTheTrash) {
    struct Case {
        const char *name;
        // Returns nothing, as the ASSERT macros inside the two functions require. A failed one
        // leaves just that function and not the test, so the count is checked again after the
        // call.
        std::function<void(const std::shared_ptr<LibraryPhoto> &)> leave;
    };
    const Case cases[] = {
        {"offline",
         [](const std::shared_ptr<LibraryPhoto> &duplicate) {
             // The file is really removed first, so that the photo is offline in fact as well as
             // by its mark.
             ASSERT_EQ(g_unlink(duplicate->get_master_filepath().c_str()), 0);
             duplicate->mark_offline();
             ASSERT_TRUE(library_photo_global->get_offline_bin()->contains(duplicate));
         }},
        {"trashed",
         [](const std::shared_ptr<LibraryPhoto> &duplicate) {
             // Trashed directly and not through the command manager, so the duplication stays the
             // topmost step to undo.
             duplicate->trash();
             ASSERT_TRUE(library_photo_global->get_trashcan()->contains(duplicate));
         }},
    };
    auto photos = make_photos(2, true);
    const int before = library_photo_global->get_count();
    // Case i duplicates photos[i], so there must be at least as many photos as cases.
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        manager()->execute(DuplicateMultiplePhotosCommand::create(views_of({photos[i]})));
        const std::vector<std::shared_ptr<LibraryPhoto>> duplicates = photos_besides(photos);
        ASSERT_EQ(duplicates.size(), 1u);
        const std::shared_ptr<LibraryPhoto> duplicate = duplicates[0];
        const std::string file = duplicate->get_master_filepath();
        // The path and the id are read beforehand, because the checks after the undo look for
        // traces of the duplicate on disk and in the table.
        const std::string id = std::to_string(duplicate->get_photo_id().id);
        c.leave(duplicate);
        ASSERT_EQ(library_photo_global->get_count(), before);

        ASSERT_TRUE(manager()->undo());
        EXPECT_FALSE(library_photo_global->get_offline_bin()->contains(duplicate));
        EXPECT_FALSE(library_photo_global->get_trashcan()->contains(duplicate));
        // Leaving the bins is not enough: the row must be gone too, or the duplicate would come
        // back when the catalogue is next loaded.
        EXPECT_EQ(dbtest::query("SELECT COUNT(*) FROM PhotoTable WHERE id=" + id), "0");
        EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) << file;
        EXPECT_EQ(library_photo_global->get_count(), before);
        EXPECT_TRUE(library_photo_global->contains(photos[i]));
        EXPECT_TRUE(manager()->can_redo()) << "its own removal does not reset the stacks";
    }
}

TEST_F(CommandTest, FavouritesPassOverSourcesThatCannotBeFlagged) {
    auto photos = make_photos(1);
    // A saved search is a data source like a photo but has no flag, so it can stand in the list
    // without the command being able to act on it.
    auto search = SavedSearch::create(SavedSearchRow{SavedSearchID(7), "not flaggable", SearchOperator::ANY, nullptr});
    // The library's monitor begins its look a second after the start, which a busy
    // machine reaches inside this case: its folder is there, so it has nothing to say.
    g_mkdir_with_parents((orvtest::TempHome::current()->path() + "/Pictures").c_str(), 0755);
    orvtest::LogCapture log;
    auto command = FlagUnflagCommand::create({photos[0], search}, true);
    EXPECT_EQ(command->get_name(), "Add to Favorites");
    EXPECT_EQ(command->get_explanation(), "Add the selected photos to Favorites");
    manager()->execute(command);
    EXPECT_TRUE(photos[0]->is_flagged());
    ASSERT_TRUE(manager()->undo());
    EXPECT_FALSE(photos[0]->is_flagged());
    // The search is passed over silently, both when the flag is set and when it is undone. That is
    // why the capture covers the whole run.
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(CommandTest, TitlesAreSetAndRestored) {
    auto photos = make_photos(2);
    photos[0]->set_title(std::string("old"));
    manager()->execute(EditTitleCommand::create(photos[0], "new"));
    EXPECT_EQ(photos[0]->get_title(), std::optional<std::string>("new"));
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photos[0]->get_title(), std::optional<std::string>("old"));

    // The photos start out differently, one with a title and one without, so the undo has to
    // remember a state for each of them.
    manager()->execute(EditMultipleTitlesCommand::create({photos.begin(), photos.end()}, "both"));
    EXPECT_EQ(photos[1]->get_title(), std::optional<std::string>("both"));
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photos[0]->get_title(), std::optional<std::string>("old"));
    // A photo that had no title gets none back, which is not the same as an empty title.
    EXPECT_EQ(photos[1]->get_title(), std::nullopt);
}
