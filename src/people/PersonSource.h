// A person as a thumbnail source: its thumbnail is a square crop around one of
// the person's faces (the key face), cut from the photo's preview and stored in
// the thumbnail cache under "person-<person id>-face-<face id>", so that another
// key face gives another crop and a later source of the same pair finds it again.
// Person sources belong to no collection; they live as long as what made them.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/ThumbnailSource.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"

class PeoplePersonSource : public ThumbnailSource {
public:
    static constexpr const char TYPENAME[] = "person";
    // The large thumbnail is cut from a preview of this longer side.
    static constexpr int PREVIEW_SIDE = 720;

    // The face may be null (no key face: the placeholder stands for the person).
    static std::shared_ptr<PeoplePersonSource> create(int64_t person_id, const std::shared_ptr<FaceDetectionRow> &face);

    int64_t get_person_id() const { return person_id_; }
    const std::shared_ptr<FaceDetectionRow> &get_face() const { return face_; }

    // The person's name as stored, or "Person" when unnamed or gone.
    std::string get_name() const override;
    std::string to_string() const override { return get_source_id(); }
    std::string get_typename() const override { return TYPENAME; }
    int64_t get_instance_id() const override { return person_id_; }
    std::string get_source_id() const override;
    // From the thumbnail cache, else made (and stored) by create_thumbnail.
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    PhotoFileFormat get_preferred_thumbnail_format() const override;

    // The square around a face box (fractions of the image) on a preview of
    // width x height: 1.7 times the larger side of the face, centred on it, at
    // most the preview's smaller side, pushed inside the edges.
    static GdkRectangle crop_square(int width, int height, const FaceDetectionRow &face);
    // Exactly side x side (bilinear); the input itself when it already is, or
    // when scaling gives nothing.
    static Glib::RefPtr<Gdk::Pixbuf> scale_square(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int side);
    // A dark grey square of scale x scale with the theme's "avatar-default" icon
    // at 60 % in the middle, or plain grey without the icon. Never stored.
    static Glib::RefPtr<Gdk::Pixbuf> create_placeholder(int scale);
    // The face that stands for a person among its faces (by id): its cover when
    // that is one of them, else the most confident, the earlier one on a tie;
    // none without faces.
    static std::shared_ptr<FaceDetectionRow> choose_cover(int64_t cover_face_id, const FaceDetectionRows &faces);
    // The same over the person's stored faces.
    static std::shared_ptr<FaceDetectionRow> choose_cover(const PersonRow &person);

private:
    PeoplePersonSource(int64_t person_id, std::shared_ptr<FaceDetectionRow> face);
    // The crop at 360 and 128, stored; none when there is nothing to crop.
    Glib::RefPtr<Gdk::Pixbuf> build_crop(int scale);

    int64_t person_id_;
    std::shared_ptr<FaceDetectionRow> face_;
};
