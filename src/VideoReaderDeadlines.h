#pragma once

// How long the video reader waits: the preview helper's run (VideoReader's
// THUMBNAILER_KILL_MSEC) and the length pipeline's state change. The program
// keeps the defaults; tests shorten them to play a busy machine and lengthen
// them so that a loaded test machine still reads its clips.
struct VideoReaderDeadlines {
    int thumbnailer_msec;
    int length_wait_msec;
};

VideoReaderDeadlines default_video_reader_deadlines();
VideoReaderDeadlines get_video_reader_deadlines();
void set_video_reader_deadlines(const VideoReaderDeadlines &deadlines);
