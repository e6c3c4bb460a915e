// The grid tile of a person on the People page: a round portrait (the person's
// key-face crop) with the name in bold and the count of photos in small muted
// text below, dimmed when the person is hidden.
#pragma once

#include <memory>
#include <string>

#include "CheckerboardLayout.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"

class PeoplePersonSource;

class PeoplePersonItem : public CheckerboardItem {
public:
    // The face may be null; a null person is refused.
    static std::shared_ptr<PeoplePersonItem> create(const std::shared_ptr<PersonRow> &person,
                                                    const std::shared_ptr<FaceDetectionRow> &cover_face);

    // 244: halfway between the two thumbnail sizes.
    static int get_side();
    // The title's markup: the name (or "Add Name") in bold, muted for a hidden
    // person, over the muted count of photos. Every text is escaped.
    static std::string format_title(const PersonRow &person, bool hidden);

    const std::shared_ptr<PersonRow> &get_person() const { return person_; }
    const std::shared_ptr<PeoplePersonSource> &get_person_source() const { return source_; }
    bool is_hidden() const { return hidden_; }
    // Redraws the title and announces the change; the same value does nothing.
    // The person's row is left as it is.
    void set_hidden(bool hidden);

    // The grid paints through these; public so that a tile can be painted alone.
    // A ring around the portrait in the context's colour.
    void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                      const GdkPoint &object_origin, int border_width) override;
    // The image clipped to its inscribed circle, at 45 % for a hidden person.
    void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                     const GdkPoint &origin) override;

protected:
    void on_exposed() override;
    void on_unexposed() override;

private:
    PeoplePersonItem(const std::shared_ptr<PersonRow> &person, const std::shared_ptr<PeoplePersonSource> &source);

    std::shared_ptr<PersonRow> person_;
    std::shared_ptr<PeoplePersonSource> source_;
    bool hidden_ = false;
};
