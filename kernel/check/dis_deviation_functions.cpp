// DIS_DEVIATION_FUNCTIONS: the deviation of two tolerant bounded curves.
//
// The common pieces of the two curves are found from their contacts: each
// used end of either curve that lies on the other curve (within the end's
// tolerance sphere, or relaxed onto it). The contacts are ordered along both
// curves and paired into pieces; every piece then gets a record of the
// chain, and one curve of each piece is walked (evenly or by a march) and
// every sample relaxed onto the other.
//
// Invariants:
//  - every record is one block of the caller's temporary frame that also
//    holds its four tol_cvecs, so that freeing a record frees its ends;
//  - a record's sample array is a separate block, grown 32 samples at a
//    time, and is freed whenever the record's status becomes 3;
//  - the answer is never null, and a chain of which any piece failed reads
//    as failed at its head.
//
// A record's status: 3 while made, 0 once sampling starts, then 1 (out of
// tolerance, sampling of that piece stopped) or 3 (failure, samples freed).
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "DIS";
constexpr const char* file_label = "DIS_DEVIATION_FUNCTIONS";

// Sample arrays grow by this many samples.
constexpr int sample_block = 32;
// At most this many contacts make pieces; more fail the match.
constexpr int max_contacts = 4;
// The march rejects a point at the end of the piece at most this many
// times in a row, and only during its first `early_steps` steps.
constexpr int max_end_retries = 4;
constexpr int early_steps = 5;
// The estimate status of an ordinary estimate (an earlier foot).
constexpr int ordinary_estimate = 2;

// The piece whose sample relaxations the test seam fails (0: none).
int failing_piece = 0;

// A record with storage for the four tol_cvecs it points at.
struct record_block {
    DIS_deviation record;
    tol_cvec ends[4];
};

double half_precision() { return 0.5 * RES_session_linear(); }

// The tolerance of a tol_cvec as this module uses it.
double tolerance_of(const tol_cvec* t)
{
    if (t->tol == NULL_DOUBLE || RES_is_within_half_precision(t->tol)) return half_precision();
    return t->tol;
}

vector position_of(const tol_cvec* t) { return vector_is_null(t->cntr) ? t->pvec : t->cntr; }

double distance(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return std::sqrt(dot(d, d));
}

cvec cvec_of(const tol_cvec* t) { return {t->curve, t->pvec, t->t}; }

// ------------------------------------------------------------ spheres and ends

// Two tol_cvecs touch when their positions are no farther apart than the
// sum of their tolerances.
bool DIS__tol_cvecs_touch(const tol_cvec* a, const tol_cvec* b)
{
    return QTP__points_within(position_of(a), position_of(b), tolerance_of(a) + tolerance_of(b));
}

// Two points within a tolerance (`RES_linear` when null).
bool DIS__pvecs_within(vector a, vector b, double tolerance)
{
    return QTP__points_within(a, b, tolerance == NULL_DOUBLE ? RES_linear() : tolerance);
}

enum class piece_end { start = 0, end = 1, neither = 2 };

// Whether the point lies at the start or the end of the piece from `start`
// to `end`: within the end's own sphere (widened to r), or, for an end with
// a centre, within a (half the precision when null) of the end's point.
piece_end DIS__end_of_tol_bcurve(vector point, const tol_cvec* start, const tol_cvec* end, double a, double r)
{
    const double half = half_precision();
    const double extra = r == NULL_DOUBLE ? 0.0 : r;
    const double along = a == NULL_DOUBLE ? half : a;
    auto at = [&](const tol_cvec* t) {
        if (DIS__pvecs_within(point, position_of(t), std::max(tolerance_of(t) + half, extra))) return true;
        return !vector_is_null(t->cntr) && DIS__pvecs_within(point, t->pvec, std::max(along + half, extra));
    };
    if (at(start)) return piece_end::start;
    if (at(end)) return piece_end::end;
    return piece_end::neither;
}

// ------------------------------------------------------------ the two curves

struct curve_data {
    const tol_bounded_curve* given;
    cvec start;
    cvec end;
    double mid_tol;
    bool periodic;
    bool closed;
    bool ends_used;
    bool full_loop() const { return periodic && closed; }
};

curve_data curve_data_of(const tol_bounded_curve* c, bool use_ends)
{
    curve_data d{c, cvec_of(c->start), cvec_of(c->end), c->mid_tol, false, false, true};
    d.periodic = QCU_classify_curve(d.start.curve) == QCU_periodic;
    d.closed = DIS__pvecs_within(d.start.pvec, d.end.pvec, NULL_DOUBLE);
    d.ends_used = !(d.periodic && d.closed && !use_ends);
    return d;
}

// The unit tangent of a curve at a point; false when it has none.
bool unit_tangent(vector* out, const cvec* at)
{
    cvec c = *at;
    vector t{};
    if (QCU_tangent(&t, &c) != 0 || vector_is_null(t)) return false;
    const double length = std::sqrt(dot(t, t));
    if (!(length > 0.0)) return false;
    *out = (1.0 / length) * t;
    return true;
}

// ------------------------------------------------------------ contacts

// A meeting of the two curves: its point on each curve and its end code on
// each (0 start, 1 end, 2 between the ends). `owner` is the curve whose end
// made it.
struct contact {
    tol_cvec at[2];
    int code[2];
    int owner;
};

// Classifies the end `end` (end code `end_code`) of one curve against the
// other curve; the code on the other curve (3 off it) and the partner.
int DIS__classify_end(tol_cvec* partner, const tol_cvec* end, const curve_data& other, double tolerance)
{
    if (DIS__tol_cvecs_touch(end, other.given->start)) {
        *partner = *other.given->start;
        return 0;
    }
    if (DIS__tol_cvecs_touch(end, other.given->end)) {
        *partner = *other.given->end;
        return 1;
    }
    cvec foot{};
    int code = REL_b_cu_fail;
    if (!REL_to_bounded_curve(&foot, &code, &other.start, &other.end, end->pvec, REL_orthogonal, nullptr)) return 3;
    if (code > 2 && code != REL_b_cu_hit_boundary) return 3;
    const double gap = distance(foot.pvec, end->pvec);
    if (tolerance != NULL_DOUBLE && gap > tolerance) return 3;
    const double widened = tolerance == NULL_DOUBLE ? gap : NULL_DOUBLE;
    switch (DIS__end_of_tol_bcurve(foot.pvec, other.given->start, other.given->end, other.mid_tol, widened)) {
    case piece_end::start: *partner = *other.given->start; return 0;
    case piece_end::end: *partner = *other.given->end; return 1;
    case piece_end::neither: break;
    }
    QCU_set_tol_cvec(partner, foot.curve, foot.pvec, foot.t, other.mid_tol, null_vector);
    return 2;
}

// Two contacts are the same point on curve k.
bool same_point(const contact& a, const contact& b, int k, const curve_data& curve)
{
    if (a.code[k] != 2 && b.code[k] != 2) return a.code[k] == b.code[k];
    const double mid = curve.mid_tol == NULL_DOUBLE ? RES_session_linear() : curve.mid_tol;
    return DIS__pvecs_within(a.at[k].pvec, b.at[k].pvec, 2.0 * mid);
}

// Drops the contacts that the filters reject: a contact at an end of the
// other curve whose own contact there disagrees, then repeated meetings of
// two ends.
int filter_contacts(contact* contacts, int n)
{
    bool drop[2 * max_contacts] = {};
    for (int i = 0; i < n; ++i) {
        const contact& c = contacts[i];
        const int self = c.owner, other = 1 - c.owner;
        if (c.code[other] > 1) continue;
        for (int j = 0; j < n; ++j) {
            const contact& d = contacts[j];
            if (d.owner == other && d.code[other] == c.code[other] && d.code[self] != c.code[self]) drop[i] = true;
        }
    }
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (drop[i]) continue;
        const contact& c = contacts[i];
        bool repeat = false;
        if (c.code[0] <= 1 && c.code[1] <= 1)
            for (int j = 0; j < m && !repeat; ++j)
                repeat = contacts[j].code[0] == c.code[0] && contacts[j].code[1] == c.code[1];
        if (!repeat) contacts[m++] = c;
    }
    return m;
}

// Curve 1's start and end, when curve 1 is a full loop, are one point of
// it. When both meet curve 2 at one point between its ends, the end is
// dropped and the start alone stays: paired with each other they would
// make the whole loop against a point of curve 2, and the pieces on either
// side of that point would be lost. The start then joins the piece after
// it, and the last contact along the loop joins the start across it. When
// curve 2 is a full loop too, its own two ends are merged alike, so that
// two loops come down to the two meetings of their starts. Two ends that
// are the only contacts stay as they are: they make the whole loop.
int merge_loop_ends(contact* contacts, int n, const curve_data* curves)
{
    if (!curves[0].full_loop()) return n;
    for (int owner = 0; owner < 2; ++owner) {
        const int other = 1 - owner;
        if (!curves[owner].full_loop() || n <= 2) continue;
        int start = -1, end = -1;
        for (int i = 0; i < n; ++i)
            if (contacts[i].owner == owner && contacts[i].code[other] == 2)
                (contacts[i].code[owner] == 0 ? start : end) = i;
        if (start < 0 || end < 0 || !same_point(contacts[start], contacts[end], other, curves[other])) continue;
        for (int i = end; i + 1 < n; ++i) contacts[i] = contacts[i + 1];
        --n;
    }
    return n;
}

// The special whole-curve case: four contacts, none between ends, each
// curve's two ends meet different ends of the other, and curve 1's end
// meets the end of curve 2 that curve 2's start meets on curve 1.
bool whole_curves_meet(const contact* contacts, int n)
{
    if (n != 4) return false;
    const contact* ends[2][2] = {};
    for (int i = 0; i < n; ++i) {
        if (contacts[i].code[0] == 2 || contacts[i].code[1] == 2) return false;
        ends[contacts[i].owner][contacts[i].code[contacts[i].owner]] = &contacts[i];
    }
    for (auto& e : ends)
        if (e[0] == nullptr || e[1] == nullptr) return false;
    return ends[0][0]->code[1] != ends[0][1]->code[1] && ends[1][0]->code[0] != ends[1][1]->code[0] &&
           ends[0][1]->code[1] == ends[1][0]->code[0];
}

// ------------------------------------------------------------ records

DIS_deviation* new_record()
{
    auto* block = static_cast<record_block*>(DS_alloc(static_cast<int>(sizeof(record_block)), 2, nullptr));
    return &block->record;
}

tol_cvec* storage_of(DIS_deviation* record) { return reinterpret_cast<record_block*>(record)->ends; }

void set_no_piece(DIS_deviation* r, int status)
{
    r->status = status;
    r->start_1 = r->start_2 = r->end_1 = r->end_2 = nullptr;
    r->reversed = false;
    r->piece_1 = {nullptr, nullptr, NULL_DOUBLE};
    r->piece_2 = {nullptr, nullptr, NULL_DOUBLE};
    r->kind_1 = r->kind_2 = DIS_piece_none;
    r->samples = nullptr;
    r->n_samples = r->capacity = 0;
}

// Fills a record for the piece from contact `from` to contact `to` (along
// curve 1); the pieces are built from the kinds and the reversed flag.
void fill_record(DIS_deviation* r, const contact& from, const contact& to, bool reversed, int kind_1, int kind_2,
                 const curve_data* curves)
{
    tol_cvec* ends = storage_of(r);
    ends[0] = from.at[0];
    ends[1] = from.at[1];
    ends[2] = to.at[0];
    ends[3] = to.at[1];
    r->status = DIS_dev_sampled;
    r->start_1 = &ends[0];
    r->start_2 = &ends[1];
    r->end_1 = &ends[2];
    r->end_2 = &ends[3];
    r->reversed = reversed;
    r->kind_1 = kind_1;
    r->kind_2 = kind_2;
    r->piece_1 = {r->start_1, kind_1 == DIS_piece_point ? r->start_1 : r->end_1, curves[0].mid_tol};
    tol_cvec* first_2 = reversed ? r->end_2 : r->start_2;
    tol_cvec* last_2 = reversed ? r->start_2 : r->end_2;
    r->piece_2 = {first_2, kind_2 == DIS_piece_point ? first_2 : last_2, curves[1].mid_tol};
    r->samples = nullptr;
    r->n_samples = r->capacity = 0;
}

// Whether the tangents of the two curves at the contact point against each
// other; false when either has none.
bool tangents_opposed(const contact& c)
{
    vector t1{}, t2{};
    const cvec a = cvec_of(&c.at[0]), b = cvec_of(&c.at[1]);
    if (!unit_tangent(&t1, &a) || !unit_tangent(&t2, &b)) return false;
    return dot(t1, t2) <= 0.0;
}

// Builds the chain from the ordered contacts; false when there are too
// many. `order[k]` lists the contacts along curve k.
bool build_records(DIS_deviation* head, contact* contacts, int n, int order[2][max_contacts],
                   const curve_data* curves)
{
    if (n > max_contacts) return false;
    if (n == 0) {
        set_no_piece(head, DIS_dev_no_piece);
        return true;
    }
    const bool both_loops = curves[0].full_loop() && curves[1].full_loop();
    if (n == 1) {
        const contact& c = contacts[0];
        if (both_loops)
            fill_record(head, c, c, tangents_opposed(c), DIS_piece_length, DIS_piece_length, curves);
        else
            fill_record(head, c, c, false, DIS_piece_point, DIS_piece_point, curves);
        return true;
    }
    if (n == 2) {
        // Along a full loop the order of two contacts only tells where the
        // loop's start lies, so it is taken from the other curve, turned
        // round when the curves run against each other: curve 2's from
        // curve 1's when curve 2 is a loop, else curve 1's from curve 2's.
        const bool opposed = tangents_opposed(contacts[order[0][0]]);
        if (curves[1].full_loop()) {
            order[1][0] = order[0][opposed ? 1 : 0];
            order[1][1] = order[0][opposed ? 0 : 1];
        } else if (curves[0].full_loop()) {
            order[0][0] = order[1][opposed ? 1 : 0];
            order[0][1] = order[1][opposed ? 0 : 1];
        }
        const contact& first = contacts[order[0][0]];
        const contact& second = contacts[order[0][1]];
        const bool reversed = order[0][0] != order[1][0];
        const bool closed_1 = DIS__pvecs_within(first.at[0].pvec, second.at[0].pvec, NULL_DOUBLE);
        const bool closed_2 = DIS__pvecs_within(first.at[1].pvec, second.at[1].pvec, NULL_DOUBLE);
        const int kind = same_point(first, second, 1, curves[1]) && !(closed_1 && closed_2) ? DIS_piece_point
                                                                                           : DIS_piece_length;
        fill_record(head, first, second, reversed, kind, kind, curves);
        if (both_loops && !closed_1 && !closed_2) {
            DIS_deviation* other_arc = new_record();
            fill_record(other_arc, second, first, reversed, DIS_piece_length, DIS_piece_length, curves);
            other_arc->next = nullptr;
            head->next = other_arc;
        }
        return true;
    }
    int place_2[max_contacts] = {};
    for (int k = 0; k < n; ++k) place_2[order[1][k]] = k;
    // A contact counts as used once a record joins it. Along a full loop
    // curve 1 the last contact still joins the first, even one already
    // joined to its follower; a first contact left alone at its turn keeps
    // its single-point place at the front of the chain until that wrap.
    struct planned {
        int from, to;
        bool reversed;
        int kind_1, kind_2;
    };
    planned plan[max_contacts] = {};
    int planned_count = 0;
    int first_alone = -1;
    bool joined[max_contacts] = {};
    const bool wraps = curves[0].full_loop();
    for (int k = 0; k < n; ++k) {
        const int i = order[0][k];
        if (joined[i]) continue;
        const int j = k + 1 < n ? order[0][k + 1] : wraps ? order[0][0] : -1;
        if (j >= 0 && j != i) {
            const int step = place_2[j] - place_2[i];
            const bool forward = step == 1 || (curves[1].periodic && step == -(n - 1));
            const bool backward = step == -1 || (curves[1].periodic && step == n - 1);
            if (forward || backward) {
                joined[i] = joined[j] = true;
                const int kind_1 = same_point(contacts[i], contacts[j], 0, curves[0]) ? DIS_piece_point
                                                                                     : DIS_piece_length;
                const int kind_2 = same_point(contacts[i], contacts[j], 1, curves[1]) ? DIS_piece_point
                                                                                     : DIS_piece_length;
                plan[planned_count++] = {i, j, !forward, kind_1, kind_2};
                continue;
            }
        }
        if (k == 0 && wraps) first_alone = planned_count;
        plan[planned_count++] = {i, i, false, DIS_piece_point, DIS_piece_point};
    }
    DIS_deviation* last = nullptr;
    for (int p = 0; p < planned_count; ++p) {
        if (p == first_alone && joined[plan[p].from]) continue;
        DIS_deviation* r = last == nullptr ? head : new_record();
        if (last != nullptr) last->next = r;
        r->next = nullptr;
        last = r;
        fill_record(r, contacts[plan[p].from], contacts[plan[p].to], plan[p].reversed, plan[p].kind_1, plan[p].kind_2,
                    curves);
    }
    return true;
}

// The head record and its chain of the common pieces of the two curves.
DIS_deviation* DIS__match_curves(const tol_bounded_curve* curve_1, const tol_bounded_curve* curve_2,
                                 const DIS_deviation_options* options)
{
    DIS_deviation* head = new_record();
    set_no_piece(head, DIS_dev_failed);
    head->next = nullptr;
    curve_data curves[2] = {curve_data_of(curve_1, options->use_ends_1), curve_data_of(curve_2, options->use_ends_2)};
    if (!curves[0].ends_used && !curves[1].ends_used) curves[0].ends_used = true;

    contact contacts[2 * max_contacts];
    int n = 0;
    for (int owner = 0; owner < 2; ++owner) {
        if (!curves[owner].ends_used) continue;
        const int other = 1 - owner;
        const tol_cvec* ends[2] = {curves[owner].given->start, curves[owner].given->end};
        for (int e = 0; e < 2; ++e) {
            contact& c = contacts[n];
            c.owner = owner;
            c.at[owner] = *ends[e];
            c.code[owner] = e;
            c.code[other] = DIS__classify_end(&c.at[other], ends[e], curves[other], options->tolerance);
            if (c.code[other] != 3) ++n;
        }
    }

    if (whole_curves_meet(contacts, n)) {
        for (int e = 0; e < 2; ++e) {
            contact& c = contacts[e];
            c.at[0] = e == 0 ? *curve_1->start : *curve_1->end;
            c.at[1] = e == 0 ? *curve_2->start : *curve_2->end;
            c.code[0] = c.code[1] = e;
            c.owner = 0;
        }
        n = 2;
    } else {
        n = filter_contacts(contacts, n);
        n = merge_loop_ends(contacts, n, curves);
    }
    if (n > max_contacts) return head;

    int order[2][max_contacts] = {};
    for (int k = 0; k < 2 && n > 0; ++k) {
        cvec points[max_contacts];
        cvec* pointers[max_contacts];
        for (int i = 0; i < n; ++i) {
            points[i] = cvec_of(&contacts[i].at[k]);
            pointers[i] = &points[i];
        }
        cvec start = curves[k].start, end = curves[k].end;
        int ordered = 0;
        if (QCU_cvecs_order_on_b_curve(&ordered, order[k], &start, &end, pointers, n) != 0 || ordered < n)
            return head;
    }
    if (!build_records(head, contacts, n, order, curves)) set_no_piece(head, DIS_dev_failed);
    return head;
}

// ------------------------------------------------------------ sampling

struct sampling {
    cvec point;       // the current point on the walked curve
    cvec foot;        // its foot on the other curve
    bool have_foot;   // `foot` holds the foot of an earlier sample
    cvec starts[2];   // both pieces as bounded curves, by curve
    cvec ends[2];
    int walked;       // 0 curve 1, 1 curve 2
    DIS_deviation* record;
    int piece_index;  // 1 for the head
    bool maximum_only;
    bool test_tolerance;
    double tolerance;
    double max_step;
    int retries;
    double running_max;
};

void free_samples(DIS_deviation* r)
{
    if (r->capacity > 0 && r->samples != nullptr) DS_free(r->samples);
    r->samples = nullptr;
    r->n_samples = r->capacity = 0;
}

void fail_piece(sampling& s)
{
    free_samples(s.record);
    s.record->status = DIS_dev_failed;
}

void append_sample(DIS_deviation* r, const DIS_deviation_sample& sample)
{
    if (r->n_samples == r->capacity) {
        const int capacity = r->capacity + sample_block;
        auto* grown = static_cast<DIS_deviation_sample*>(
            DS_alloc(static_cast<int>(sizeof(DIS_deviation_sample)) * capacity, 2, nullptr));
        if (r->n_samples > 0) std::copy(r->samples, r->samples + r->n_samples, grown);
        if (r->samples != nullptr) DS_free(r->samples);
        r->samples = grown;
        r->capacity = capacity;
    }
    r->samples[r->n_samples++] = sample;
}

// Whether the sample beats every stored distance by more than `RES_linear`.
bool DIS__is_new_maximum(const DIS_deviation* r, double d)
{
    for (int i = 0; i < r->n_samples; ++i)
        if (!(d - r->samples[i].distance > RES_linear())) return false;
    return true;
}

// Stores the sample: always appended when every sample is kept; in
// maximum-only mode it replaces the others when it is a new maximum, or
// always when `forced` (an out-of-tolerance sample).
void store_sample(sampling& s, const DIS_deviation_sample& sample, bool forced)
{
    DIS_deviation* r = s.record;
    if (!s.maximum_only) {
        append_sample(r, sample);
        return;
    }
    if (!forced && !DIS__is_new_maximum(r, sample.distance)) return;
    r->n_samples = 0;
    append_sample(r, sample);
}

DIS_deviation_sample make_sample(const sampling& s, const cvec& walked, const cvec& foot)
{
    DIS_deviation_sample sample{};
    sample.point_1 = s.walked == 0 ? walked : foot;
    sample.point_2 = s.walked == 0 ? foot : walked;
    sample.distance = distance(walked.pvec, foot.pvec);
    return sample;
}

// Both points lie at the ends of their own pieces, at the same end (or at
// opposite ends when the piece is reversed).
bool at_matching_ends(const sampling& s, const DIS_deviation_sample& sample)
{
    const DIS_deviation* r = s.record;
    const piece_end e1 = DIS__end_of_tol_bcurve(sample.point_1.pvec, r->piece_1.start, r->piece_1.end,
                                                r->piece_1.mid_tol, NULL_DOUBLE);
    const piece_end e2 = DIS__end_of_tol_bcurve(sample.point_2.pvec, r->piece_2.start, r->piece_2.end,
                                                r->piece_2.mid_tol, NULL_DOUBLE);
    if (e1 == piece_end::neither || e2 == piece_end::neither) return false;
    return r->reversed ? e1 != e2 : e1 == e2;
}

bool DIS__out_of_tolerance(const sampling& s, const DIS_deviation_sample& sample)
{
    if (!s.test_tolerance) return false;
    if (at_matching_ends(s, sample)) return false;
    return sample.distance - s.tolerance > RES_linear();
}

bool relax_onto_other(const sampling& s, cvec* foot, REL_cu_est_s* estimate)
{
    if (failing_piece != 0 && s.piece_index == failing_piece) return false;
    const int other = 1 - s.walked;
    int code = REL_b_cu_fail;
    return REL_to_bounded_curve(foot, &code, &s.starts[other], &s.ends[other], s.point.pvec, REL_orthogonal,
                                estimate);
}

// Handles the current sample point: 0 go on, 1 out of tolerance (stop), 3
// failure (samples freed).
int DIS__process_sample(sampling& s)
{
    cvec foot{};
    if (!relax_onto_other(s, &foot, nullptr)) {
        const int other = 1 - s.walked;
        const bounded_curve piece = CNS_bcurve_of_cvecs(&s.starts[other], &s.ends[other]);
        ERR_report(module_name, file_label, "DIS__process_sample", ERR_warning, 0,
                   "Failed to relax from $v to $=bounded_curve", s.point.pvec, static_cast<const void*>(&piece));
        fail_piece(s);
        return 3;
    }
    DIS_deviation_sample sample = make_sample(s, s.point, foot);
    if (DIS__out_of_tolerance(s, sample) && s.have_foot) {
        REL_cu_est_s estimate{};
        REL_init_cu_est(&estimate, s.foot.curve, nullptr, s.point.pvec, s.foot.pvec, s.foot.t, REL_no_chart_index,
                        nullptr, ordinary_estimate, false);
        cvec second{};
        if (relax_onto_other(s, &second, &estimate)) {
            foot = second;
            sample = make_sample(s, s.point, foot);
        }
    }
    s.foot = foot;
    s.have_foot = true;
    s.running_max = std::max(s.running_max, sample.distance);
    if (DIS__out_of_tolerance(s, sample)) {
        store_sample(s, sample, true);
        s.record->status = DIS_dev_out_of_tolerance;
        return 1;
    }
    store_sample(s, sample, false);
    s.record->status = DIS_dev_sampled;
    return 0;
}

// The single sample of a piece that is a point on the walked curve.
void DIS__sample_single(sampling& s)
{
    cvec points[2];
    const tol_cvec* starts[2] = {s.record->piece_1.start, s.record->piece_2.start};
    for (int k = 0; k < 2; ++k) {
        points[k] = cvec_of(starts[k]);
        points[k].t = NULL_DOUBLE;
        QCU_parameterise_cvec(&points[k], 1);
    }
    DIS_deviation_sample sample{points[0], points[1], distance(points[0].pvec, points[1].pvec)};
    s.running_max = std::max(s.running_max, sample.distance);
    const bool out = DIS__out_of_tolerance(s, sample);
    store_sample(s, sample, out);
    s.record->status = out ? DIS_dev_out_of_tolerance : DIS_dev_sampled;
}

int walked_kind(const sampling& s) { return s.walked == 0 ? s.record->kind_1 : s.record->kind_2; }

// n samples evenly spaced in parameter along the walked piece. Always 0:
// the record's status tells the outcome.
int DIS__sample_evenly(sampling& s, int n)
{
    const int w = s.walked;
    s.point = s.starts[w];
    if (DIS__process_sample(s) != 0 || walked_kind(s) == DIS_piece_point) return 0;
    cvec start = s.starts[w], end = s.ends[w];
    const interval range = QCU_parameterise_b_curve(&start, &end);
    if (interval_is_null(range)) {
        fail_piece(s);
        return 0;
    }
    const bool forward = MAR__sense_of(start.curve) > 0;
    const double t0 = forward ? range.low : range.high;
    const double t1 = forward ? range.high : range.low;
    const double step = (t1 - t0) / (n - 1);
    for (int i = 1; i <= n - 2; ++i) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t0 + i * step, start.curve) > 3) {
            fail_piece(s);
            return 0;
        }
        s.point = at;
        if (DIS__process_sample(s) != 0) return 0;
    }
    s.point = s.ends[w];
    DIS__process_sample(s);
    return 0;
}

// The next maximum step of the march at the current point and its foot.
double next_step(const sampling& s, const MAR_step* step)
{
    const double precision = RES_session_linear();
    const double d = s.running_max < precision ? 5.0 * precision : distance(s.point.pvec, s.foot.pvec);
    vector walked_tangent{}, foot_tangent{};
    const double length = vector_is_null(step->tangent) ? 0.0 : std::sqrt(dot(step->tangent, step->tangent));
    if (!(length > 0.0) || !unit_tangent(&foot_tangent, &s.foot)) {
        ERR_report(module_name, file_label, "DIS__sample_march_external", ERR_mild_internal, 0,
                   "Failed to compute tangent to one of the curves");
        return 2.0 * RES_linear();
    }
    walked_tangent = (1.0 / length) * step->tangent;
    const vector c = cross(walked_tangent, foot_tangent);
    const double sine = std::sqrt(dot(c, c));
    double next = sine < RES_angular() ? RES_size() : std::fabs(0.2 * d / sine);
    next = std::min(std::max(next, 3.0 * precision), RES_size());
    if (step->index < early_steps) next = std::min(next, s.max_step);
    return next;
}

// The step control of the march: 1 accept, 2 halve, 0 stop.
int DIS__sample_march_external(MAR_controls* controls, MAR_step** ring, void* data)
{
    sampling& s = *static_cast<sampling*>(data);
    const MAR_step* step = ring[0];
    const int w = s.walked;
    if (step->index > 0 && step->index < early_steps && s.retries < max_end_retries &&
        DIS__pvecs_within(step->cvec->pvec, s.ends[w].pvec, NULL_DOUBLE)) {
        ++s.retries;
        return MAR_halve;
    }
    s.point = *step->cvec;
    if (DIS__process_sample(s) != 0) return MAR_stop;
    if (step->index > 0 && controls != nullptr) {
        controls->max_step = next_step(s, step);
        controls->changed = 1;
    }
    s.retries = 0;
    return MAR_accept;
}

// Adaptive sampling by a march along the walked piece: the record's status,
// or 3 when the march failed.
int DIS__march_piece(sampling& s, const DIS_deviation_options* options)
{
    const int w = s.walked;
    cvec start = s.starts[w], end = s.ends[w];
    box b = null_box;
    MAT_box_add_point(b, start.pvec);
    MAT_box_add_point(b, end.pvec);
    cvec middle{};
    cvec ms = start, me = end;
    if (QCU_mid_cvec(&middle, &ms, &me, 0) != 4) MAT_box_add_point(b, middle.pvec);
    const vector diagonal{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    s.max_step = 0.1 * std::sqrt(dot(diagonal, diagonal));
    if (s.test_tolerance) s.max_step = std::max(s.max_step, s.tolerance);
    // A piece shorter than a few precisions still needs a step the march
    // accepts as a control.
    s.max_step = std::max(s.max_step, 3.0 * RES_session_linear());

    MAR_controls controls{};
    controls.chordal_tol = options->chordal_tolerance;
    controls.angular_tol = 0.0;
    controls.max_step = s.max_step;
    controls.changed = 0;
    MAR_step_request request{};
    request.tangent = 1;
    request.history = 0;
    request.parameter = 1;
    MAR_result result{};
    MAR_control(&result, &start, &end, &controls, nullptr, &request, DIS__sample_march_external, &s);
    if (result.status == MAR_stopped_at_end || result.status == MAR_stopped_by_external ||
        result.status == MAR_too_many_steps)
        return s.record->status;
    fail_piece(s);
    return DIS_dev_failed;
}

bool piece_is_full_loop(const cvec& start, const cvec& end)
{
    return QCU_classify_curve(start.curve) == QCU_periodic && DIS__pvecs_within(start.pvec, end.pvec, NULL_DOUBLE);
}

// Which curve of the record to walk: 0 curve 1, 1 curve 2.
int DIS__choose_marched_curve(const sampling& s)
{
    const DIS_deviation* r = s.record;
    if (r->kind_1 == DIS_piece_point) return 1;
    if (r->kind_2 == DIS_piece_point) return 0;
    const bool loop_1 = piece_is_full_loop(s.starts[0], s.ends[0]);
    const bool loop_2 = piece_is_full_loop(s.starts[1], s.ends[1]);
    if (loop_1 != loop_2) return loop_1 ? 1 : 0;
    if (DS_node_type(s.starts[0].curve) == SILHOUETTE_nt) return 0;
    if (DS_node_type(s.starts[1].curve) == SILHOUETTE_nt) return 1;
    const double scale_1 = QSU_curve_global_scale(s.starts[0].curve);
    const double scale_2 = QSU_curve_global_scale(s.starts[1].curve);
    if (scale_1 == NULL_DOUBLE || scale_2 == NULL_DOUBLE) return 0;
    return scale_1 < scale_2 + RES_linear() ? 0 : 1;
}

// Samples one piece: 0 or 1 as the record's status, 3 after a failure that
// ends the whole deviation.
int DIS__sample_piece(DIS_deviation* record, int piece_index, int n, const DIS_deviation_options* options)
{
    sampling s{};
    s.record = record;
    s.piece_index = piece_index;
    s.starts[0] = cvec_of(record->piece_1.start);
    s.ends[0] = cvec_of(record->piece_1.end);
    s.starts[1] = cvec_of(record->piece_2.start);
    s.ends[1] = cvec_of(record->piece_2.end);
    s.maximum_only = n == 1;
    s.test_tolerance = options->tolerance != NULL_DOUBLE;
    s.tolerance = options->tolerance;
    s.walked = DIS__choose_marched_curve(s);
    if (walked_kind(s) == DIS_piece_point) {
        DIS__sample_single(s);
        return record->status;
    }
    if (n <= 1) return DIS__march_piece(s, options);
    return DIS__sample_evenly(s, n);
}

// Both ends are given, on one curve node.
bool usable(const tol_bounded_curve* c)
{
    return c != nullptr && c->start != nullptr && c->end != nullptr && c->start->curve != nullptr &&
           c->start->curve == c->end->curve;
}

}  // namespace

DIS_deviation* DIS_curve_deviation(const tol_bounded_curve* curve_1, const tol_bounded_curve* curve_2,
                                   const DIS_deviation_options* options)
{
    if (!usable(curve_1) || !usable(curve_2) || options == nullptr) {
        DIS_deviation* head = new_record();
        set_no_piece(head, DIS_dev_failed);
        head->next = nullptr;
        return head;
    }
    DIS_deviation* head = DIS__match_curves(curve_1, curve_2, options);
    if (head->status != DIS_dev_sampled) return head;
    int pieces = 0;
    for (const DIS_deviation* r = head; r != nullptr; r = r->next) ++pieces;
    int n = options->sample_count;
    // ceil(n / 2) without the overflow of n + 1 at the largest count
    if (pieces > 1 && n > 1) n = std::max(2, n - n / 2);
    int index = 0;
    for (DIS_deviation* r = head; r != nullptr; r = r->next) {
        const int result = DIS__sample_piece(r, ++index, n, options);
        if (result != DIS_dev_sampled && result != DIS_dev_out_of_tolerance) {
            DIS_free_deviation(head);
            set_no_piece(head, DIS_dev_failed);
            head->next = nullptr;
            return head;
        }
    }
    // A piece whose sampling failed leaves the whole chain failed: callers
    // read the head alone, and an unmeasured piece must not pass as sound.
    for (const DIS_deviation* r = head; r != nullptr; r = r->next)
        if (r->status == DIS_dev_failed) head->status = DIS_dev_failed;
    return head;
}

bool DIS_free_deviation(DIS_deviation* head)
{
    DIS_deviation* r = head;
    // Chains are made here and are short; the bound guards a corrupted link.
    for (int guard = 0; r != nullptr && guard < 1000; ++guard) {
        DIS_deviation* next = r->next;
        free_samples(r);
        if (r != head) DS_free(r);
        r = next;
    }
    if (head != nullptr) head->next = nullptr;
    return true;
}

void DIS__fail_relaxation_of_piece(int piece_index) { failing_piece = piece_index; }
