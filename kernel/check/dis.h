// DIS: deviation of two tolerant bounded curves, and the summary of the
// deviation of two edges.
//
// `DIS_curve_deviation` finds the common pieces of two tolerant bounded
// curves (where the ends of each lie on the other) and samples each piece:
// it walks one curve, relaxes each sample point onto the other and records
// the distance. The answer is a chain of `DIS_deviation` records, one per
// common piece, each holding its samples; the chain is freed with
// `DIS_free_deviation`. Callers treat a chain as usable only when the head's
// status is `DIS_dev_sampled` and its kind on curve 1 is `DIS_piece_length`.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"

struct EDGE_s;

// Statuses of a deviation record.
inline constexpr int DIS_dev_sampled = 0;          // sampled; within tolerance, or none given
inline constexpr int DIS_dev_out_of_tolerance = 1;  // a sample beyond the tolerance stopped sampling
inline constexpr int DIS_dev_no_piece = 2;          // the curves have no common piece
inline constexpr int DIS_dev_failed = 3;            // failure (also the status of a record being made)

// Kinds of a piece on either curve.
inline constexpr int DIS_piece_length = 0;  // a piece of length
inline constexpr int DIS_piece_point = 1;   // a single point
inline constexpr int DIS_piece_none = 2;    // no piece

// The caller's options. Sample count 0: adaptive sampling by marching, every
// sample stored; 1: adaptive sampling, only the largest deviation stored;
// n >= 2: n samples evenly spaced in parameter. A tolerance (null: none)
// stops the sampling of a piece at its first sample beyond it. The chordal
// tolerance (null allowed) is the march's chordal control. The end-use flag
// of a curve whose bounded piece is a full loop of a periodic curve lets its
// ends count as contacts.
struct DIS_deviation_options {
    int sample_count;
    double tolerance;
    double chordal_tolerance;
    bool use_ends_1;
    bool use_ends_2;
};

// One sample: the point on curve 1 (whichever curve was walked), the point
// on curve 2 and their distance.
struct DIS_deviation_sample {
    cvec point_1;
    cvec point_2;
    double distance;
};

// One common piece of the two curves. `start_2` and `end_2` are the partners
// on curve 2 of the piece's start and end on curve 1. `piece_1` runs from
// `start_1` to `end_1` (to `start_1` again when it is a single point);
// `piece_2` runs in curve 2's own direction: `start_2` to `end_2`, or `end_2`
// to `start_2` when reversed. A record with no piece has null tol_cvecs and
// mid tolerances, kinds `DIS_piece_none`, reversed false and no samples.
// Records live in the caller's temporary frame; the sample array is a
// separate block grown 32 samples at a time.
struct DIS_deviation {
    int status;
    tol_cvec* start_1;
    tol_cvec* start_2;
    tol_cvec* end_1;
    tol_cvec* end_2;
    bool reversed;
    tol_bounded_curve piece_1;
    tol_bounded_curve piece_2;
    int kind_1;
    int kind_2;
    DIS_deviation_sample* samples;
    int n_samples;
    int capacity;
    DIS_deviation* next;
};

// The deviation chain of two tolerant bounded curves under the options;
// never null. A curve without both ends on one curve node: a no-piece head
// with status 3. No common piece: head status 2, kinds 2. Five or more
// contacts, a failed ordering, a failed march, or a failed relaxation while
// marching: a no-piece head with status 3. A failed relaxation warns
// "Failed to relax from $v to $=bounded_curve"; a record that ends in
// status 3 under even sampling leaves the head at status 3 too, so that the
// chain never reads as sound with a piece unmeasured.
DIS_deviation* DIS_curve_deviation(const tol_bounded_curve* curve_1, const tol_bounded_curve* curve_2,
                                   const DIS_deviation_options* options);

// Frees the sample array of every record of the chain (count and capacity
// set to 0) and every record but the head, which stays until its temporary
// frame is cleared. Answers true.
bool DIS_free_deviation(DIS_deviation* head);

// ---------------------------------------------------------------------------
// Deviation of two edges (dis_edge_deviation.cpp)
// ---------------------------------------------------------------------------

// A summary record: the items of a deviation record with a copy of its
// samples, and the two end-use flags the deviation ran with. The status is
// 0, 1, 2 or 3 (any failure).
struct DIS_edge_deviation_record {
    int status;
    tol_cvec* start_1;
    tol_cvec* start_2;
    tol_cvec* end_1;
    tol_cvec* end_2;
    bool reversed;
    tol_bounded_curve piece_1;
    tol_bounded_curve piece_2;
    int kind_1;
    int kind_2;
    DIS_deviation_sample* samples;
    int n_samples;
    bool use_ends_1;
    bool use_ends_2;
    DIS_edge_deviation_record* next;
};

// The deviation of the tolerant bounded curves of two edges (chordal
// tolerance 0); an edge's end-use flag is set only when `closed_ends` is
// given and both its ends are at one vertex. The head record of the chain,
// and the second when there is one, are copied into summary records in the
// current temporary frame (the head first, the second linked behind it);
// the chain and every temporary made for it are released. Never null.
DIS_edge_deviation_record* DIS_edge_deviation(EDGE_s* edge_1, EDGE_s* edge_2, int sample_count, double tolerance,
                                              bool closed_ends);

// Frees the sample copies of every summary record and every record after
// the first. Answers true.
bool DIS_free_edge_deviation(DIS_edge_deviation_record* head);

// The names the boolean imprint repair calls them by.
inline constexpr auto& LOP_edge_deviation = DIS_edge_deviation;
inline constexpr auto& LOP_free_edge_deviation = DIS_free_edge_deviation;

// ---------------------------------------------------------------------------
// Test seam
// ---------------------------------------------------------------------------

// Makes every sample relaxation of the piece at `piece_index` (1 the head)
// fail as a relaxation failure does; 0 turns it off. For tests only.
void DIS__fail_relaxation_of_piece(int piece_index);
