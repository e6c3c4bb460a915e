// Helpers of the face and person table tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "db/DatabaseTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceTable.h"

namespace peopletest {

inline std::shared_ptr<FaceDetectionRow> detection(std::vector<double> embedding, double x = 0.1,
                                                   FaceState state = FaceState::AUTO) {
    auto row = FaceDetectionRow::create();
    row->x = x;
    row->y = 0.2;
    row->w = 0.3;
    row->h = 0.4;
    row->confidence = 0.9;
    row->embedding = std::move(embedding);
    row->state = state;
    row->model_id = "face-model";
    return row;
}

inline std::shared_ptr<FaceRow> face(int32_t index, std::vector<double> embedding, double quality = 0.5,
                                     double confidence = 0.5) {
    auto row = FaceRow::create();
    row->face_index = index;
    row->x = 0.1;
    row->y = 0.2;
    row->width = 0.3;
    row->height = 0.4;
    row->confidence = confidence;
    row->quality = quality;
    row->embedding = std::move(embedding);
    row->model_id = "face-model";
    return row;
}

// Fails the test unless both hold as many values and each pair agrees to 1e-6.
inline void expect_near(const std::vector<double> &actual, const std::vector<double> &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "at " << i;
}

inline std::vector<double> normalised(std::vector<double> v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    for (double &x : v)
        x /= std::sqrt(sum);
    return v;
}

// How many virtual-machine instructions fn makes SQLite run on the catalogue
// connection (the progress handler is called after every one).
inline int count_vm_steps(const std::function<void()> &fn) {
    static int steps;
    steps = 0;
    sqlite3_progress_handler(
        DatabaseTable::db, 1,
        [](void *) -> int {
            steps++;
            return 0;
        },
        nullptr);
    fn();
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
    return steps;
}

inline void clear_interrupt() {
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
}

} // namespace peopletest
