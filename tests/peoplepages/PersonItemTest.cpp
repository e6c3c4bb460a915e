// The person tiles: their title markup, the ring and the round portrait painted
// onto image surfaces, the hidden look and the single fetch per exposure.
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "PeoplePagesTestSupport.h"
#include "core/ViewCollection.h"
#include "people/PersonItem.h"
#include "people/PersonSource.h"

using namespace peoplepagestest;

namespace {

// The row exists in memory alone and is not written to PersonTable, so the ids the tests pass need
// not belong to a stored person.
std::shared_ptr<PersonRow> person_row(int64_t id, std::optional<std::string> name, int faces, bool hidden) {
    auto row = PersonRow::create();
    row->id = id;
    row->name = std::move(name);
    row->face_count = faces;
    row->hidden = hidden;
    return row;
}

// The plain text of a markup, and whether Pango could read it.
std::optional<std::string> plain_text(const std::string &markup) {
    // Pango fills text only when the parse succeeds, so the failing path has nothing to free. On
    // success the string belongs to the caller and is copied before g_free.
    char *text = nullptr;
    if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr))
        return std::nullopt;
    std::string plain(text);
    g_free(text);
    return plain;
}

// The ARGB pixel of an image surface.
guint32 argb_at(const Cairo::RefPtr<Cairo::ImageSurface> &surface, int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    surface->flush();
    // An ARGB32 pixel is one native-endian 32-bit word with alpha in the top byte and
    // premultiplied colours. Rows lie stride bytes apart, which can be more than width * 4.
    return *reinterpret_cast<const guint32 *>(surface->get_data() + y * surface->get_stride() + x * 4);
}

class PersonItemTest : public PeoplePagesTest {};

TEST_F(PersonItemTest, TitleMarkup) {
    with_people_window([&](LibraryWindow &window) {
        // The muted colour depends on the running theme, so the expected markup is built from the
        // window's style instead of a constant.
        const Gdk::Color muted = window.get_style()->get_text(Gtk::STATE_INSENSITIVE);
        // Gdk::Color channels have 16 bits; the shift keeps the high byte, so 0x8080 is written as
        // 80.
        const std::string colour =
            printf_text("#%02x%02x%02x", muted.get_red() >> 8, muted.get_green() >> 8, muted.get_blue() >> 8);
        const std::string count1 = "\n<span foreground=\"" + colour + "\" size=\"small\">1 Photo</span>";
        const std::string count3 = "\n<span foreground=\"" + colour + "\" size=\"small\">3 Photos</span>";
        struct Case {
            const char *what;
            std::shared_ptr<PersonRow> person;
            bool hidden;
            std::string markup;
            std::string plain;
        };
        // The hidden case has to stay at index 3, because the check of the tile's own title below
        // reads cases[3].
        const Case cases[] = {
            {"named", person_row(1, "Ann", 1, false), false, "<b>Ann</b>" + count1, "Ann\n1 Photo"},
            {"unnamed", person_row(2, std::nullopt, 3, false), false, "<b>Add Name</b>" + count3, "Add Name\n3 Photos"},
            {"empty name", person_row(3, "", 1, false), false, "<b>Add Name</b>" + count1, "Add Name\n1 Photo"},
            {"hidden", person_row(4, "Ann", 1, true), true,
             "<span foreground=\"" + colour + "\"><b>Ann</b></span>" + count1, "Ann\n1 Photo"},
            {"markup in the name", person_row(5, "A & <B>", 1, false), false, "<b>A &amp; &lt;B&gt;</b>" + count1,
             "A & <B>\n1 Photo"},
        };
        // The exact markup and what Pango makes of it are checked separately: a name such as "A &
        // <B>" left unescaped would not parse and would show up as "(unreadable)".
        for (const Case &c : cases) {
            const std::string markup = PeoplePersonItem::format_title(*c.person, c.hidden);
            EXPECT_EQ(markup, c.markup) << c.what;
            EXPECT_EQ(plain_text(markup).value_or("(unreadable)"), c.plain) << c.what;
        }
        // The tile takes its look from the row.
        auto item = PeoplePersonItem::create(person_row(4, "Ann", 1, true), nullptr);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->is_hidden());
        EXPECT_EQ(item->get_title(), cases[3].markup);
        EXPECT_EQ(PeoplePersonItem::get_side(), 244);
    });
}

TEST_F(PersonItemTest, RingAndRoundPortrait) {
    with_people_window([&](LibraryWindow &) {
        // Painted at (20, 20), the 100 pixel square covers 20 to 119, so its circle has the centre
        // (70, 70) and radius 50, with a margin of 20 around it on the surface.
        Glib::RefPtr<Gdk::Pixbuf> red = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 100, 100);
        red->fill(0xff0000ff);
        for (bool hidden : {false, true}) {
            auto item = PeoplePersonItem::create(person_row(1, "Ann", 1, hidden), nullptr);
            auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 140, 140);
            auto ctx = Cairo::Context::create(surface);
            item->paint_image(ctx, red, GdkPoint{20, 20});
            // A hidden person is painted at about 45 percent opacity: 0.45 * 255 = 114.75. The
            // tolerance of 1 below allows for rounding.
            const guint32 alpha = hidden ? 115 : 255;
            // Premultiplied: the red channel equals the alpha.
            const guint32 centre = argb_at(surface, 70, 70);
            EXPECT_NEAR(int(centre >> 24), int(alpha), 1) << "hidden " << hidden;
            EXPECT_NEAR(int((centre >> 16) & 0xff), int(alpha), 1) << "hidden " << hidden;
            EXPECT_EQ(argb_at(surface, 22, 22), 0u) << "a corner of the square lies outside the circle";
            EXPECT_NE(argb_at(surface, 70, 22), 0u) << "the top of the circle";
            EXPECT_EQ(argb_at(surface, 10, 70), 0u) << "outside the portrait";
        }
        // The ring: a circle around the portrait in the context's colour, the
        // middle untouched.
        auto item = PeoplePersonItem::create(person_row(1, "Ann", 1, false), nullptr);
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 140, 140);
        auto ctx = Cairo::Context::create(surface);
        // The ring takes the context's current source, so the colour must be set before
        // paint_border is called.
        ctx->set_source_rgb(0, 0, 1);
        item->paint_border(ctx, Dimensions(100, 100), GdkPoint{20, 20}, 4);
        // A ring 4 wide around radius 50 reaches from 50 to 54, with its middle at 52: 70 - 52 =
        // 18 and 70 + 52 = 122. The box corner is about 71 from the centre, well outside.
        EXPECT_EQ(argb_at(surface, 70, 18), 0xff0000ffu) << "radius 52 above the centre";
        EXPECT_EQ(argb_at(surface, 122, 70), 0xff0000ffu) << "radius 52 right of the centre";
        EXPECT_EQ(argb_at(surface, 70, 70), 0u);
        EXPECT_EQ(argb_at(surface, 20, 20), 0u) << "the corner of the box is not the ring";
    });
}

TEST_F(PersonItemTest, HiddenFlagAndExposure) {
    // The photo is stored before the window opens, since with_people_window makes thumbnails for
    // the photos the library holds at that point.
    const int64_t ann = person_with_faces("Ann");
    with_people_window([&](LibraryWindow &) {
        std::shared_ptr<PersonRow> row = PersonTable::get_instance()->get_person(ann);
        auto item = PeoplePersonItem::create(row, PeoplePersonSource::choose_cover(*row));
        ASSERT_TRUE(item);
        int altered = 0;
        item->signal_view_altered().connect([&] { altered++; });
        const std::string title = item->get_title();
        item->set_hidden(false);
        EXPECT_EQ(altered, 0) << "the same value emits nothing";
        EXPECT_EQ(item->get_title(), title);
        item->set_hidden(true);
        // One change may emit more than once, so only a lower bound is checked.
        EXPECT_GE(altered, 1);
        EXPECT_NE(item->get_title(), title);
        EXPECT_FALSE(row->hidden) << "the row stays as read";

        EXPECT_FALSE(item->has_image());
        item->exposed();
        ASSERT_TRUE(item->has_image());
        Glib::RefPtr<Gdk::Pixbuf> first = item->get_image();
        EXPECT_EQ(first->get_width(), 244);
        EXPECT_EQ(first->get_height(), 244);
        // The source photo's face is 144 x 192 and the crop 1.7 * 192 = 326 wide. Scaled to 244,
        // the red band runs from about 68 to 176, so the middle pixel is well inside it.
        EXPECT_TRUE(near(rgb_at(first, 122, 122), 0xff0000));
        // A second exposure fetches nothing: even with the stored crop gone the
        // image stays the one shown.
        ThumbnailCache::remove(*item->get_person_source());
        item->exposed();
        // Comparing addresses is sound because first still holds a reference, so a new pixbuf
        // could not reuse the same memory.
        EXPECT_EQ(item->get_image().get(), first.get());
        item->unexposed();
        EXPECT_FALSE(item->has_image());
        // Dropping the image leaves the tile's reported size as it was.
        EXPECT_EQ(item->get_pixbuf_dim().width, 244);
    });
}

} // namespace
