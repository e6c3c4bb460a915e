/*
 * Makes the square thumbnail that stands for a person. A request tries the cache first; on a miss
 * the photo of the face is fetched, a square is cut from its preview, scaled to two sizes and both
 * are cached. When the crop gives nothing, a grey placeholder is returned without being cached, so
 * a later request can still get the real crop. choose_cover picks a face that can be passed to
 * create, and the source keeps that face from then on.
 */
#include "people/PersonSource.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/icontheme.h>

#include <algorithm>
#include <cinttypes>

#include "Debug.h"
#include "Dimensions.h"
#include "Photo.h"
#include "ThumbnailCache.h"
#include "db/PersonTable.h"
#include "photos/PhotoFileFormat.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PersonSource";

std::shared_ptr<PeoplePersonSource> PeoplePersonSource::create(int64_t person_id,
                                                               const std::shared_ptr<FaceDetectionRow> &face) {
    return std::shared_ptr<PeoplePersonSource>(new PeoplePersonSource(person_id, face));
}

PeoplePersonSource::PeoplePersonSource(int64_t person_id, std::shared_ptr<FaceDetectionRow> face)
    : ThumbnailSource(person_id), person_id_(person_id), face_(std::move(face)) {}

std::string PeoplePersonSource::get_name() const {
    // The row is read on each call rather than kept, so a renamed person shows the new name
    // without a new source.
    std::shared_ptr<PersonRow> person = PersonTable::get_instance()->get_person(person_id_);
    if (!person || !person->name || person->name->empty())
        return _("Person");
    return *person->name;
}

std::string PeoplePersonSource::get_source_id() const {
    // Without a face the id ends in -1: person 7 gives "person-7-face--1", which stays apart from
    // the ids with a real face.
    return printf_text("person-%" PRId64 "-face-%" PRId64, person_id_, face_ ? face_->id : int64_t{-1});
}

PhotoFileFormat PeoplePersonSource::get_preferred_thumbnail_format() const {
    return PhotoFileFormat::JFIF;
}

Glib::RefPtr<Gdk::Pixbuf> PeoplePersonSource::get_thumbnail(int scale) {
    try {
        // An empty result falls through to the crop just as an error does.
        if (Glib::RefPtr<Gdk::Pixbuf> stored = ThumbnailCache::fetch(*this, scale))
            return stored;
    } catch (const Glib::Error &) {
        // Not stored yet (or unreadable): made again below.
    }
    return create_thumbnail(scale);
}

Glib::RefPtr<Gdk::Pixbuf> PeoplePersonSource::create_thumbnail(int scale) {
    if (Glib::RefPtr<Gdk::Pixbuf> crop = build_crop(scale))
        return crop;
    return create_placeholder(scale);
}

GdkRectangle PeoplePersonSource::crop_square(int width, int height, const FaceDetectionRow &face) {
    const double W = width;
    const double H = height;
    const double fx = W * face.x;
    const double fy = H * face.y;
    const double fw = W * face.w;
    const double fh = H * face.h;
    const double cx = fx + fw / 2;
    const double cy = fy + fh / 2;
    // On a 720 x 480 preview a face with x 0.9, y 0.25, w 0.1, h 0.2 is 72 x 96 pixels around
    // (684, 168). The side is 1.7 * 96 = 163.2, cut to 163. Left would be 602, but the last column
    // that fits is 720 - 163 = 557, so x becomes 557; top is 86 and stays.
    double side = std::max(1.0, 1.7 * std::max(fw, fh));
    // Without this cap a large face would ask for a square that no shift could fit inside the
    // preview.
    side = std::min(side, std::min(W, H));
    const int size = static_cast<int>(side);
    const int left = static_cast<int>(cx - side / 2);
    const int top = static_cast<int>(cy - side / 2);
    const int x = left > width - size ? width - size : std::max(left, 0);
    const int y = top > height - size ? height - size : std::max(top, 0);
    return GdkRectangle{x, y, size, size};
}

Glib::RefPtr<Gdk::Pixbuf> PeoplePersonSource::scale_square(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int side) {
    if (!pixbuf || (pixbuf->get_width() == side && pixbuf->get_height() == side))
        return pixbuf;
    Glib::RefPtr<Gdk::Pixbuf> scaled = pixbuf->scale_simple(side, side, Gdk::INTERP_BILINEAR);
    // The unscaled input may come back here, so a caller that needs the exact side has to check
    // it, as build_crop does.
    return scaled ? scaled : pixbuf;
}

Glib::RefPtr<Gdk::Pixbuf> PeoplePersonSource::build_crop(int scale) {
    const ThumbnailCacheSize best = thumbnail_cache_size::get_best_size(scale);
    if (!face_ || !library_photo_global)
        return {};
    std::shared_ptr<LibraryPhoto> photo = library_photo_global->fetch(PhotoID(face_->photo_id));
    if (!photo)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> preview;
    try {
        preview = photo->get_preview_pixbuf(Scaling::for_best_fit(PREVIEW_SIDE, true));
    } catch (const Glib::Error &) {
        return {};
    }
    if (!preview || preview->get_width() < 1 || preview->get_height() < 1)
        return {};
    const GdkRectangle square = crop_square(preview->get_width(), preview->get_height(), *face_);
    if (square.width < 1)
        return {};
    // A subpixbuf shares the preview's pixels and must lie wholly inside them, which crop_square
    // ensures.
    Glib::RefPtr<Gdk::Pixbuf> crop =
        Gdk::Pixbuf::create_subpixbuf(preview, square.x, square.y, square.width, square.height);
    const int big_side = thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG);
    Glib::RefPtr<Gdk::Pixbuf> big = scale_square(crop, big_side);
    if (!big || big->get_width() != big_side)
        return {};
    // The smaller size is scaled from the big one, not from the crop.
    Glib::RefPtr<Gdk::Pixbuf> small = scale_square(big, thumbnail_cache_size::get_scale(ThumbnailCacheSize::MEDIUM));
    std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
    thumbnails->set(ThumbnailCacheSize::BIG, big);
    thumbnails->set(ThumbnailCacheSize::MEDIUM, small);
    // A failed store is only logged: the crop is still good for this request, and the next one may
    // have to build it again.
    try {
        ThumbnailCache::import_thumbnails(*this, *thumbnails, false);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to cache person thumbnail: %s", err.what().c_str());
    }
    return best == ThumbnailCacheSize::BIG ? big : small;
}

Glib::RefPtr<Gdk::Pixbuf> PeoplePersonSource::create_placeholder(int scale) {
    Glib::RefPtr<Gdk::Pixbuf> square = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, scale, scale);
    square->fill(0x404040ff);
    Glib::RefPtr<Gdk::Pixbuf> icon;
    try {
        icon = Gtk::IconTheme::get_default()->load_icon("avatar-default", static_cast<int>(0.6 * scale),
                                                        static_cast<Gtk::IconLookupFlags>(0));
    } catch (const Glib::Error &) {
        return square;
    }
    if (!icon)
        return square;
    // Centred by the size the icon really has, which may differ from the one asked for. With scale
    // 128 the request is for 76 pixels, and an icon of 76 starts at (128 - 76) / 2 = 26.
    const int x = (scale - icon->get_width()) / 2;
    const int y = (scale - icon->get_height()) / 2;
    const int width = std::min(icon->get_width(), scale - std::max(x, 0));
    const int height = std::min(icon->get_height(), scale - std::max(y, 0));
    // An icon at least two pixels larger than the square gets a negative offset and is left out,
    // so the square stays plain.
    if (width > 0 && height > 0 && x >= 0 && y >= 0)
        icon->composite(square, x, y, width, height, x, y, 1.0, 1.0, Gdk::INTERP_BILINEAR, 255);
    return square;
}

std::shared_ptr<FaceDetectionRow> PeoplePersonSource::choose_cover(int64_t cover_face_id,
                                                                   const FaceDetectionRows &faces) {
    if (faces.empty())
        return nullptr;
    // A negative id means that no cover is set. An id that matches none of the faces falls through
    // to the choice by confidence.
    if (cover_face_id >= 0)
        for (const auto &face : faces)
            if (face->id == cover_face_id)
                return face;
    std::shared_ptr<FaceDetectionRow> best = faces.front();
    // The strict comparison keeps the earlier face on a tie.
    for (const auto &face : faces)
        if (face->confidence > best->confidence)
            best = face;
    return best;
}

std::shared_ptr<FaceDetectionRow> PeoplePersonSource::choose_cover(const PersonRow &person) {
    return choose_cover(person.cover_face_id, FaceDetectionTable::get_instance()->get_for_person(person.id));
}
