// GMU: the kernel's own words (gmu_report_texts.cpp) and the progress of a
// faceting call (gmu_facet.cpp), for an application that shows them: why a
// call failed, why a face was left out, how far a part's faceting has come.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One report of the kernel in words: its class, module, routine and message
// with its escapes filled in, on one line (at most GMU_report_text_limit
// characters).
struct GMU_report_text {
    int sequence = 0;  // counts the reports heard since keeping began, from 1
    int error_class = 0;
    std::string module;
    std::string routine;
    std::string text;
};
inline constexpr std::size_t GMU_report_text_limit = 300;
inline constexpr std::size_t GMU_report_texts_kept = 256;

// Starts keeping the kernel's reports in words (the newest
// GMU_report_texts_kept of them; resignals and recovery notes are not kept),
// forgetting any kept before; or stops keeping them. Nothing changes what a
// report does.
void GMU_keep_report_texts(bool on);
// The reports kept, oldest first.
std::vector<GMU_report_text> GMU_kept_report_texts();
// The number of reports heard since keeping began.
int GMU_report_texts_heard();
// Whether the report is the earlier modeller's reader's note that the file
// it took over is in its layout: the reports after it say why that reader
// refused the file, those before it only that the current reader could not
// read it.
bool GMU_report_opens_earlier_reading(const GMU_report_text& report);

// The files the kernel's last read of a schema archive tried to open and
// could not, in the order tried, each as the path tried with the file
// open's answer (DS_archive_files_tried: 2 no file, 4 it ends within its
// header, 13 a read failed): for an application that says what stood where
// the archive's file should be (a folder or an empty file among them).
// Empty when no open of an archive failed.
struct GMU_archive_file_tried {
    std::string path;
    int status = 0;
};
std::vector<GMU_archive_file_tried> GMU_schema_archive_files_tried();

// Told, on the calling thread, as GM_PART_receive reads a transmit file and
// as GMU_check_received_part checks a received part: the bytes of the file
// read so far with its size (from the first read on, in steps of a 500th of
// it or more), then how much of the part's check is done (0 to 1, in steps
// of a 1000th or more, and 1 at its end).
class GMU_receive_listener {
public:
    virtual ~GMU_receive_listener() = default;
    virtual void bytes_read(long long read, long long size) = 0;
    virtual void part_checked(double fraction) = 0;
};
// Null: nobody is told.
void GMU_set_receive_listener(GMU_receive_listener* listener);

// Told of each GM_TOPOL_facet call on the calling thread as it runs: first
// how many faces it will facet (every face of its bodies and the faces
// given), then the tag of each face as it is done with, faceted or not;
// and, between, how much of the call's work is done: each face weighs by
// its loops and edges (the faceter's work grows with them), and moves the
// share on as its net, threads, imprint and triangulation go, not only when
// it is done with. The share never goes back and is 1 when every face is
// done with.
class GMU_facet_listener {
public:
    virtual ~GMU_facet_listener() = default;
    virtual void faces_to_facet(int n_faces) = 0;
    virtual void face_done(int face_tag) = 0;
    virtual void work_done(double fraction) {}
};
// Null: nobody is told.
void GMU_set_facet_listener(GMU_facet_listener* listener);

// The kind of a face's surface in words ("plane", "blended edge", "offset
// surface"), "no surface" for a face without one, "" when `face_tag` names no
// face.
std::string GMU_face_surface_kind(int face_tag);

// Whether `part_tag` names a solid body (body type 1).
bool GMU_part_is_solid(int part_tag);
