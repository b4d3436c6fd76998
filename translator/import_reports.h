// What an import tells its host as it goes, beside the scene builder's calls
// and the count of parts (translator/parts_received.h): the progress of the
// reading and of the part being faceted, each part refused for its
// geometry (left out, the file's other parts handed over all the same),
// each face the faceter could not facet (left out of the part, the rest of
// the part handed over all the same), how each part ended, and the
// kernel's own words for a failure a message box has just told of.
// Exported by the translator library with C linkage.
#pragma once

namespace translator {

struct ImportReportSink {
    // The file is being read: `done` of its `whole` (the file's bytes read,
    // then its parts checked) are done. Called as the reading goes, never
    // going back.
    void (*reading_progress)(int done, int whole, void* context) = nullptr;
    // Part `part` (from 1 in file order) is being faceted and handed over:
    // `done` of its `whole` are done, by the work its faces carry (a face of
    // many loops weighs more than a small one), then by its triangles handed
    // to the builder. Called before the first face (0 done) and as the work
    // goes, never going back within the part.
    void (*part_progress)(int part, int done, int whole, void* context) = nullptr;
    // A face of part `part` that the faceter could not facet, left out: its
    // tag, the kind of its surface ("plane", "offset surface") and the cause
    // in the kernel's words (empty when the kernel said nothing).
    void (*face_left_out)(int part, int face, const char* surface_kind, const char* cause, void* context) = nullptr;
    // Part `part` is handed over: whether it is a solid (its mesh is closed
    // when no face was left out) and how many of its faces were left out.
    void (*part_handed_over)(int part, int solid, int faces_left_out, void* context) = nullptr;
    // The kernel's words for the failure that the message box just shown told
    // of, on one line.
    void (*failure_cause)(const char* cause, void* context) = nullptr;
    // A gap in part `part` (from 1 in file order) that the receive healed
    // rather than refuse the part for it (an edge a hair off its face, made
    // tolerant over it), in the kernel's words on one line. Told after the
    // receive, before the part is faceted.
    void (*part_healed)(int part, const char* heal, void* context) = nullptr;
    // Part `part` (from 1 in file order) was refused by the check of the
    // received parts, its message box just shown: it is left out, and the
    // file's other parts are faceted and handed over. Told after the
    // receive, before any part is faceted. An import whose every part is
    // refused fails instead, telling none.
    void (*part_refused)(int part, void* context) = nullptr;
    void* context = nullptr;
};

} // namespace translator

// Sets the sink the next imports report to (copied; null: none). Not for use
// while an import runs.
extern "C" __attribute__((visibility("default"))) void translator_set_import_report_sink(
    const translator::ImportReportSink* sink);
