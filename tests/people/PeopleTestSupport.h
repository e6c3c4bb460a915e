// The catalogue fixture of the people suites: detections of chosen vectors, one
// per photo, with a person, state, model and stored suggestion.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "db/CatalogueTestSupport.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/PeopleTestSupport.h"
#include "db/PersonTable.h"
#include "people/PeopleClustering.h"

namespace peopletest {

// A unit vector at the cosine c to (1, 0).
inline std::vector<double> at(double c) {
    return {c, std::sqrt(1 - c * c)};
}

// The unit vector along axis i of a space of n dimensions.
inline std::vector<double> axis(size_t i, size_t n) {
    std::vector<double> v(n, 0.0);
    v[i] = 1.0;
    return v;
}

inline std::vector<double> scaled(std::vector<double> v, double factor) {
    for (double &x : v)
        x *= factor;
    return v;
}

class PeopleCatalogueTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        detections = FaceDetectionTable::get_instance();
        persons = PersonTable::get_instance();
        constraints = FaceConstraintTable::get_instance();
    }

    struct Face {
        std::vector<double> embedding;
        int64_t person = -1;
        FaceState state = FaceState::AUTO;
        std::string model = "face-model";
        int64_t suggested = -1;
    };

    // Stores one detection on a photo of its own; returns its id.
    int64_t add(const Face &face) {
        auto row = FaceDetectionRow::create();
        row->x = 0.1;
        row->y = 0.2;
        row->w = 0.3;
        row->h = 0.4;
        row->confidence = 0.9;
        row->embedding = face.embedding;
        row->model_id = face.model;
        const PhotoID photo(next_photo_++);
        detections->replace_auto_for_photo(photo, {row});
        const int64_t id = detections->get_for_photo(photo).at(0)->id;
        if (face.person >= 0 || face.state != FaceState::AUTO)
            detections->set_person(id, face.person, face.state);
        if (face.suggested >= 0)
            detections->set_suggestion(id, face.suggested, 0.4);
        return id;
    }
    int64_t add(std::vector<double> embedding, int64_t person = -1, FaceState state = FaceState::AUTO) {
        return add(Face{std::move(embedding), person, state});
    }

    int64_t person_of(int64_t face) { return detections->get(face)->person_id; }
    FaceState state_of(int64_t face) { return detections->get(face)->state; }
    int64_t suggestion_of(int64_t face) { return detections->get(face)->suggested_person_id; }
    int person_count() { return std::stoi(query("SELECT COUNT(*) FROM PersonTable")); }

    FaceDetectionTable *detections = nullptr;
    PersonTable *persons = nullptr;
    FaceConstraintTable *constraints = nullptr;

private:
    int64_t next_photo_ = 1;
};

// The plan as text with every detection id replaced by its index in ids (or
// "?id" when not there), so that plans over different catalogues compare.
inline std::string plan_text(const PeopleClusteringPlan &plan, const std::vector<int64_t> &ids) {
    auto name = [&](int64_t id) {
        for (size_t i = 0; i < ids.size(); i++)
            if (ids[i] == id)
                return std::to_string(i);
        return "?" + std::to_string(id);
    };
    std::string text;
    for (const auto &a : plan.assignments) {
        text += "assign p" + std::to_string(a.person_id) + ":";
        for (int64_t f : a.face_ids)
            text += " " + name(f);
        text += "; ";
    }
    for (const auto &g : plan.new_groups) {
        text += "group:";
        for (int64_t f : g.face_ids)
            text += " " + name(f);
        text += "; ";
    }
    for (const auto &s : plan.suggestions) {
        char score[32];
        g_snprintf(score, sizeof score, "%.4f", s.score);
        text += "suggest " + name(s.face_id) + " p" + std::to_string(s.person_id) + " " + score + "; ";
    }
    for (int64_t f : plan.cleared_suggestions)
        text += "clear " + name(f) + "; ";
    return text;
}

} // namespace peopletest
