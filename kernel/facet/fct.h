// FCT: the faceting core: its control record, its work lists of facet
// tables and the entries that make those lists.
//
// The faceting core is not built yet: each function below raises the
// kernel's "not available yet" failure until its module provides it. The
// records are the ones the facet interface fills and reads.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/base/err.h"

struct GM_facet_view_record;

// The control record of one faceting run. The facet interface fills the
// fields below, in this order, and sets no other; the faceting core reads
// them. Distances are metres, angles radians.
struct FCT_control {
    bool skip_refinement = false;   // match 20520 or 20523
    bool shape_first = false;       // shape 20502
    bool shape_second = false;      // shape 20500
    bool normals = false;           // table 7 (normals) wanted
    bool extra = false;             // table 13 wanted
    bool tol2_used = false;         // second tolerance group
    double tol2_dist = 0.0;         // the chord length
    double tol2_angle = 0.0;
    bool tol1_used = false;         // first tolerance group
    double tol1_dist = 0.0;
    double tol1_dist2 = 0.0;
    double tol1_angle = 0.0;
    int one = 1;                    // always 1
    int max_facet_sides = 3;        // at least 3
    double max_width = 0.0;
    bool tol3_used = false;         // third tolerance group
    double tol3_dist = 0.0;
    double tol3_angle = 0.0;
    bool matching = false;          // match 20522: shells faceted with shared threads
    int option_flag = 0;            // rendering only
    int option_value = 0;
    bool view_test = false;         // view_test 20561
    bool use_min_width = false;
    double min_width = 0.0;
    bool parameters = false;        // parameters wanted
    bool view = false;              // view-dependent refinement
    GM_facet_view_record* view_record = nullptr;
    bool derivatives = false;
    int derivative_order = 0;       // 1 or 2 when derivatives are wanted
    bool last_match = false;        // match 20523
};

// Number of facet tables, one list each.
inline constexpr int FCT_n_tables = 16;

// One merge candidate: a point index and the point. 32 bytes, the position
// at the record's second 8 bytes.
struct FCT_merge_candidate {
    int point;
    double position[3];
};
static_assert(sizeof(FCT_merge_candidate) == 32 && offsetof(FCT_merge_candidate, position) == 8,
              "a merge candidate is 32 bytes with its position at byte 8");

// The work record the facet interface reads after a faceting run: the
// counts, one list per chosen table (null when not chosen), and the
// auxiliary lists:
//  - open_fins: integer list of triples (fin, first point, second point) of
//    the fins whose neighbour is open; made with table 1;
//  - point_identities: integer list of pairs of point indices known to be
//    one point; made with table 1;
//  - merge_candidates: list of 32-byte FCT_merge_candidate entries, one per
//    point; made with table 6;
//  - body_marks: integer list, after each body the number of merge
//    candidates reached; made with table 6.
// Tables 0 to 5 and 11 to 15 are integer lists, 6 to 10 real lists.
struct FCT_work_lists {
    int n_facets = 0;
    int n_fins = 0;
    int n_data = 0;
    LIST_s* tables[FCT_n_tables] = {};
    LIST_s* open_fins = nullptr;
    LIST_s* point_identities = nullptr;
    LIST_s* merge_candidates = nullptr;
    LIST_s* body_marks = nullptr;
};

// Sets the counts to 0 and makes, in temporary memory, the work list of
// each table whose flag (16, 0 or 1) is set, with the auxiliary lists of
// tables 1 and 6.
void FCT_init_output_tables(const int flags[FCT_n_tables]);

// The work record of the last faceting run of the calling thread.
FCT_work_lists* FCT_ask_output_tables();
