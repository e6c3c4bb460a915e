/*
 * Calls the getters of one PhotoMetadata in a row and drops what they return, so a run shows
 * nothing but whether a call crashes or trips a sanitizer. The caller must have loaded the
 * metadata beforehand, as nothing is opened here.
 */
#include "MetadataFields.h"

#include "Orientation.h"
#include "Rating.h"

namespace orvfuzz {

void read_named_fields(PhotoMetadata &metadata) {
    metadata.get_modification_date_time();
    metadata.get_exposure_date_time();
    metadata.get_digitized_date_time();
    metadata.get_creation_date_time();
    metadata.get_pixel_dimensions();
    metadata.get_title();
    metadata.get_keywords();
    metadata.get_orientation();
    metadata.get_rating();

    double longitude = 0, latitude = 0, altitude = 0;
    std::optional<std::string> longitude_ref, latitude_ref;
    metadata.get_gps(longitude, longitude_ref, latitude, latitude_ref, altitude);

    // Scratch outputs shared by the numeric getters below; a value left by one call is never
    // looked at before the next.
    MetadataRational rational;
    int64_t number = 0;
    metadata.get_exposure(rational);
    metadata.get_exposure_string();
    metadata.get_iso(number);
    metadata.get_iso_string();
    metadata.get_aperture(rational);
    // Both values of the flag are passed, here and to flatten_exif, so that neither form goes
    // unexercised.
    metadata.get_aperture_string(false);
    metadata.get_aperture_string(true);
    metadata.get_camera_make();
    metadata.get_camera_model();
    metadata.get_flash(number);
    metadata.get_flash_string();
    metadata.get_focal_length(rational);
    metadata.get_focal_length_string();
    metadata.get_exposure_bias();
    metadata.get_artist();
    metadata.get_copyright();
    metadata.get_software();

    metadata.flatten_exif(true);
    metadata.flatten_exif(false);
    metadata.flatten_exif_preview();
}

} // namespace orvfuzz
