// Forcing the overlap of a single-segment blend at a vertex: when the face
// intersection of its fbb fails, a blend of one segment pair whose end is
// free may be reseated on its own face halfedge and cliff and its fbbs
// segmented again in the forcing modes, at the end (vertex types 14 and 21)
// or the start (10 and 19). Also the test whether a notch cut from the end
// of a blend's boundary along the neighbouring edge reaches the face's
// boundary.
//
// Kept true: the segment pair is saved before anything changes and, on
// every failure after the reseat, restored from that copy and linked alone
// into the blend record again; an unclassified start vertex is a warning
// and its own answer, 3.
//
// The overlap of an fbb across its face's loop (`BLE__overlap`): for one run
// of overflow intervals, where the boundary leaves the face at the exit
// interval and comes back at the entry interval, the blend meets the
// neighbouring blend, rolls over the crossed edges, runs along them as a
// cliff, or is cut back by a notch, in that order of preference and as the
// overflow options allow.
//
// Also the settling of a boundary that misses its face (the segment pair
// reseated over the crossed halfedge, or, for a ring blend of one segment,
// one pair per halfedge round the loop) and of a boundary that leaves its
// face at an end of the blend (a piece rolled or run as a cliff beyond that
// end, or the interval cut back for a notch).
//
// Kept true: rolling and cliffing each start from a saved copy of the
// segment pair and put it back when they fail (the settling routines too,
// on every failing path, linked between its own neighbours again), finding the exit and entry
// intervals again by their positions from the fbb's first interval; every
// walk over the stretch, a segment chain or an fbb is bounded by the number
// of nodes in the store; with the wrap flag the copy of the entry interval
// that the notch links to is unlinked again before returning.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_OVERLAP";

bool names_halfedge(const BLE_seg_end* end) { return end != nullptr && end->he != nullptr; }

// The halfedge's bounded curve ordered along its curve, with the cvec in
// place of its own start (`replace_start`) or end; false without curve.
bool halfedge_piece(cvec* a, cvec* b, HALFEDGE_s* h, const cvec* replacement, bool replace_start)
{
    bool sense = true;
    cvec s{}, e{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
    if (piece.start == nullptr || piece.end == nullptr) return false;
    *a = *piece.start;
    *b = *piece.end;
    if (replacement != nullptr) {
        cvec& own_start = sense ? *a : *b;
        cvec& own_end = sense ? *b : *a;
        (replace_start ? own_start : own_end) = *replacement;
    }
    return true;
}

}  // namespace

bool notch_reaches_edge(HALFEDGE_s* he, BLE_segment* seg, HALFEDGE_s* end_he, cvec* at, bool at_start)
{
    if ((at_start ? seg->previous : seg->next) != nullptr) return false;
    const FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || BLE__he_face(he) != face || seg->fbb == nullptr || end_he == nullptr) return false;
    const BLE_interval* iv = at_start ? seg->fbb->first : seg->fbb->last;
    if (iv == nullptr) return false;
    const vector boundary_end = at_start ? iv->start.pvec : iv->end.pvec;
    HALFEDGE_s* neighbour = at_start ? he->backward : he->forward;
    if (neighbour == nullptr) return false;
    double tol = seg->tolerance;
    if (tol == NULL_DOUBLE || tol <= RES_session_linear()) tol = RES_session_linear();

    bool sense = true;
    cvec ns{}, ne{};
    const bounded_curve along = QTP_bcurve_of_halfedge(&sense, &ns, &ne, neighbour, true);
    if (along.start == nullptr || along.end == nullptr || along.start->curve == nullptr) return false;
    cvec on{};
    if (!COI_pvec_curve_apprx(&on, boundary_end, along.start->curve, tol, true)) return false;
    // The notch runs away from the blend: to the neighbour's own start at
    // the blend's start, to its own end at the blend's end.
    const bool target_is_curve_start = at_start == sense;
    cvec notch[2] = {on, on};
    notch[target_is_curve_start ? 0 : 1] = target_is_curve_start ? *along.start : *along.end;

    const int limit = DS_highest_tag() + 2;
    HALFEDGE_s* x = end_he;
    for (int step = 0; x != nullptr && step < limit; ++step) {
        cvec a{}, b{};
        if (halfedge_piece(&a, &b, x, x == end_he ? at : nullptr, at_start)) {
            ICC_result hits{};
            const int found = ICC_intersect_bcurves(&hits, CNS_bcurve_of_cvecs(&notch[0], &notch[1]),
                                                    CNS_bcurve_of_cvecs(&a, &b), face->surface, null_box, nullptr);
            if (found == 1 || found == 2) return true;
        }
        x = at_start ? x->forward : x->backward;
        if (x == neighbour || x == end_he) break;
    }
    return false;
}

int force_overlap(HALFEDGE_s* he, BLE_segment* seg, bool start_not_free, bool end_not_free)
{
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    BLE_segment* partner = seg->other;
    const bool unsuitable = seg->cliff != nullptr || partner == nullptr || partner->cliff != nullptr ||
                            BLE_seg_face(seg) != BLE__he_face(he) || BLE_seg_face(partner) != BLE__he_face(he->other);

    int start_type = BLE_vxt_unset;
    const int status = BLE__get_vx_type(&start_type, he->other, false);
    if (status != 1) {
        ERR_report(module_name, file_label, "force_overlap", ERR_warning, 0, "failed to classify vertex error code st $d",
                   status);
        return 3;
    }
    int end_type = BLE_vxt_unset;
    BLE__get_vx_type(&end_type, he, false);

    if (unsuitable || seg->previous != nullptr || seg->next != nullptr) return BLE_fbb_ovlp_loop;

    const bool at_end = names_halfedge(seg->start) && !end_not_free && (end_type == 14 || end_type == 21);
    const bool at_start =
        !at_end && names_halfedge(seg->end) && !start_not_free && (start_type == 10 || start_type == 19);
    if (!at_end && !at_start) return BLE_fbb_ovlp_loop;

    BLE__reseat_segment_pair(seg, seg->face_he, seg->cliff);
    node* failure = nullptr;
    int result = BLE__segment_fbb(&failure, he, seg, names_halfedge(seg->start) ? 4 : 5);
    if (result == 1) result = BLE__segment_fbb(&failure, he->other, seg->other, 3);
    if (result == 1) return 1;

    BLE_copy_segment_pair(seg, saved);
    BLE_he_data* rec = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    if (rec != nullptr && rec->other != nullptr) {
        rec->first = rec->last = nullptr;
        rec->other->first = rec->other->last = nullptr;
        BLE_insert_segment_pair(seg, seg->other, rec, rec->other, nullptr, nullptr);
    }
    return result;
}

namespace {

int walk_limit() { return DS_highest_tag() + 2; }

// The position of the interval in the boundary from its first interval
// (0 for the first); -1 when it is not there.
int position_in(const BLE_boundary* boundary, const BLE_interval* interval)
{
    if (boundary == nullptr || interval == nullptr) return -1;
    const int limit = walk_limit();
    int n = 0;
    for (const BLE_interval* i = boundary->first; i != nullptr && n < limit; i = i->next, ++n)
        if (i == interval) return n;
    return -1;
}

BLE_interval* interval_at(const BLE_boundary* boundary, int position)
{
    if (boundary == nullptr || position < 0) return nullptr;
    BLE_interval* i = boundary->first;
    for (int n = 0; i != nullptr && n < position; ++n) i = i->next;
    return i;
}

// The stretch from the exit halfedge to the entry halfedge along backward
// links; empty when the entry halfedge is not met.
std::vector<HALFEDGE_s*> stretch_of(HALFEDGE_s* exit_he, HALFEDGE_s* entry_he)
{
    std::vector<HALFEDGE_s*> stretch;
    if (exit_he == nullptr || entry_he == nullptr) return stretch;
    const int limit = walk_limit();
    HALFEDGE_s* h = exit_he;
    for (int n = 0; h != nullptr && n < limit; ++n) {
        stretch.push_back(h);
        if (h == entry_he) return stretch;
        h = h->backward;
        if (h == exit_he) break;
    }
    stretch.clear();
    return stretch;
}

double vertex_tolerance_or_half_precision(const VERTEX_s* v)
{
    return v != nullptr && v->tolerance != NULL_DOUBLE ? v->tolerance : 0.5 * RES_session_linear();
}

vector vertex_point(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

BLE_segment* segment_after(BLE_segment* seg, BLE_he_data* record, bool wrap)
{
    if (wrap) return record != nullptr ? record->first : nullptr;
    return seg != nullptr ? seg->next : nullptr;
}

// The exit and entry of the run with the places to find them again.
struct overflow_run {
    BLE_interval* exit;
    BLE_interval* entry;
    int exit_position;
    int entry_position;
    vector exit_point;
    double exit_tolerance;
    vector entry_point;
    double entry_tolerance;
};

// One new segment pair per halfedge of the stretch, rolling onto the face
// beyond (cliff clear) or along the crossed edge as a cliff. True when
// every piece was built and every new fbb segmented; false after putting
// the saved pair back.
bool carry_across(BLE_segment** out_seg, BLE_interval** out_interval, node** error_entity, HALFEDGE_s* he,
                  BLE_segment* seg, BLE_he_data* record, overflow_run& run, const std::vector<HALFEDGE_s*>& stretch,
                  bool cliff, bool wrap)
{
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    BLE_segment* current = seg;
    bool built = true;
    for (size_t i = 0; i < stretch.size() && built; ++i) {
        HALFEDGE_s* h = stretch[i];
        const bool first = i == 0;
        const bool last = h == stretch.back();
        BLE_segment* following = wrap ? (record != nullptr ? record->first : nullptr) : current->next;
        BLE_overlap_segment_args args{};
        args.error_entity = error_entity;
        args.segment = current;
        args.following = following;
        args.he = he;
        args.exit = first ? run.exit : nullptr;
        args.entry = first ? run.entry
                           : (following != nullptr && following->fbb != nullptr ? following->fbb->first : nullptr);
        args.first = first;
        args.last = last;
        VERTEX_s* start_vertex = h->vertex;
        VERTEX_s* end_vertex = h->other != nullptr ? h->other->vertex : nullptr;
        args.start_point = first ? run.exit_point : vertex_point(start_vertex);
        args.start_tol = first ? run.exit_tolerance : vertex_tolerance_or_half_precision(start_vertex);
        args.end_point = last ? run.entry_point : vertex_point(end_vertex);
        args.end_tol = last ? run.entry_tolerance : vertex_tolerance_or_half_precision(end_vertex);
        args.face_he = cliff ? seg->face_he : h->other;
        args.cliff = cliff ? h : nullptr;
        args.wrap = wrap;
        args.keep = false;
        built = BLE__overlap_segment(&args);
        if (built) current = current->next;
        if (current == nullptr) built = built && last;
    }

    if (built) {
        BLE_segment* s = seg->next;
        for (size_t i = 0; i < stretch.size() && built; ++i) {
            if (s == nullptr) {
                built = false;
                break;
            }
            built = BLE__segment_fbb(error_entity, he, s, 2) == 1;
            if (built && i + 1 < stretch.size()) s = s->next;
        }
        if (built) {
            BLE_segment* resume = segment_after(s, record, wrap);
            *out_seg = resume;
            *out_interval = resume != nullptr && resume->fbb != nullptr ? resume->fbb->first : nullptr;
            return true;
        }
    }

    // Put the pair back as it was and find the run again.
    BLE_copy_segment_pair(seg, saved);
    BLE_he_data* partner_record = record != nullptr ? record->other : nullptr;
    if (record != nullptr && partner_record != nullptr && seg->other != nullptr)
        BLE_insert_segment_pair(seg, seg->other, record, partner_record, seg->previous, seg->next);
    run.exit = interval_at(seg->fbb, run.exit_position);
    if (run.entry_position >= 0) run.entry = interval_at(seg->fbb, run.entry_position);
    return false;
}

}  // namespace

bool BLE__overlap(BLE_segment** out_seg, BLE_interval** out_interval, node** error_edge, HALFEDGE_s* he,
                  BLE_segment* seg, BLE_interval* exit, BLE_interval* entry, IFA_i* exit_ifa, IFA_i* entry_ifa,
                  bool wrap)
{
    overflow_run run{exit, entry, position_in(seg->fbb, exit), position_in(seg->fbb, entry), null_vector, 0.0,
                     null_vector, 0.0};
    BLE_he_data* record = BLE__he_record(he);
    HALFEDGE_s* exit_he = exit_ifa != nullptr ? BLE__ifa_end_halfedge(exit_ifa, he, true) : nullptr;
    HALFEDGE_s* entry_he = entry_ifa != nullptr ? BLE__ifa_end_halfedge(entry_ifa, he, false) : nullptr;
    if (exit_he == nullptr) {
        // Nothing can be worked out across no halfedge.
        ERR_report(module_name, file_label, "BLE__overlap", ERR_exception, 0, "overlap halfedge is null");
        return false;
    }
    *error_edge = reinterpret_cast<node*>(exit_he->edge);

    cvec exit_cvec{}, entry_cvec{};
    if (exit_ifa->upper != nullptr) {
        exit_cvec = exit_ifa->upper->curve_cvec;
        run.exit_point = exit_cvec.pvec;
        run.exit_tolerance = exit_ifa->upper->tolerance;
    }
    if (entry_ifa != nullptr && entry_ifa->lower != nullptr) {
        entry_cvec = entry_ifa->lower->curve_cvec;
        run.entry_point = entry_cvec.pvec;
        run.entry_tolerance = entry_ifa->lower->tolerance;
    }

    bool options[9] = {};
    if (!BLE__overflow_options(options, exit_he, entry_he, &exit_cvec, &entry_cvec, seg, he, false, false, false))
        return false;
    const bool blend_met = options[0];
    const bool roll = options[1];
    const bool notch = options[3];
    const bool cliff = options[4];

    const std::vector<HALFEDGE_s*> stretch = stretch_of(exit_he, entry_he);

    if (blend_met) {
        if (stretch.empty()) return false;
        for (HALFEDGE_s* h : stretch)
            if (!BLE_he_is_blended(h)) return false;
        if (exit == nullptr || entry == nullptr || exit->next == nullptr) return false;
        BLE_interval* joining = exit->next;
        if (entry->previous == nullptr) {
            // The entry opens its fbb: the joining interval closes this one.
            joining->next = nullptr;
            if (seg->fbb != nullptr) seg->fbb->last = joining;
        } else {
            joining->next = entry;
            entry->previous = joining;
        }
        joining->type = BLE_in_blend;
        *out_seg = seg;
        *out_interval = entry;
        return true;
    }

    if (!stretch.empty()) {
        if (roll && carry_across(out_seg, out_interval, error_edge, he, seg, record, run, stretch, false, wrap))
            return true;
        if (cliff && carry_across(out_seg, out_interval, error_edge, he, seg, record, run, stretch, true, wrap))
            return true;
    }
    *error_edge = reinterpret_cast<node*>(exit_he->edge);
    if (!notch || run.exit == nullptr || run.entry == nullptr) return false;

    auto long_enough = [](const BLE_interval* i) { return !BLE__coincide(i->start.pvec, i->end.pvec, RES_linear()); };
    const bool lengths = long_enough(run.exit) && (wrap || long_enough(run.entry));
    BLE_interval* target = run.entry;
    if (wrap) {
        target = BLE_create_interval();
        *target = *run.entry;
        target->next = nullptr;
    }
    run.exit->next = target;
    target->previous = run.exit;
    bool result = false;
    if (lengths) result = BLE__notch_fbb(nullptr, he, seg, exit_he, entry_he, run.exit, target) == BLE_fbb_ok;
    BLE_interval* resume = run.entry;
    if (wrap) {
        BLE_interval* before_copy = target->previous;
        if (before_copy != nullptr) before_copy->next = nullptr;
        if (seg->fbb != nullptr) {
            seg->fbb->last = before_copy;
            resume = seg->fbb->first;
        }
        target->previous = nullptr;
    }
    if (result) {
        *out_seg = seg;
        *out_interval = resume;
    }
    return result;
}

// ---------------------------------------------------------------------------
// A boundary missing its face, and a boundary leaving it at a blend end
// ---------------------------------------------------------------------------

namespace {

// Puts the saved pair back onto seg and links it between its own
// neighbours again, its fields as they were saved.
void put_back(BLE_segment* seg, const BLE_segment* saved)
{
    BLE_copy_segment_pair(seg, saved);
    BLE__relink_segment(seg);
    if (seg->other != nullptr) BLE__relink_segment(seg->other);
}

// The one unblended halfedge of seg's face that the section from the middle
// of seg's boundary to the middle of the interval crosses: 1 with it, 9
// without a section, 12 when none or several cross.
int crossed_by_section(HALFEDGE_s** crossed, BLE_segment* seg, BLE_interval* iv)
{
    bounded_curve section{};
    if (!BLE__face_section_curve(&section, seg, iv, true, true)) return BLE_fbb_failure;
    FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr) return BLE_fbb_ovlp_loop;
    const int limit = walk_limit();
    int found = 0;
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && loops < limit; loop = loop->next, ++loops) {
        HALFEDGE_s* h = loop->halfedge;
        for (int n = 0; h != nullptr && n < limit; ++n) {
            if (h->edge != nullptr && !BLE_he_is_blended(h)) {
                BLE_cvec a{}, b{};
                ICC_result hits{};
                if (BLE_he_bcurve_ends(&a, &b, h) && a.curve != nullptr &&
                    ICC_intersect_bcurves(&hits, section, CNS_bcurve_of_cvecs(&a, &b), face->surface, null_box,
                                          nullptr) == 1 &&
                    hits.next == nullptr) {
                    ++found;
                    *crossed = h;
                }
            }
            h = h->forward;
            if (h == loop->halfedge) break;
        }
    }
    return found == 1 ? BLE_fbb_ok : BLE_fbb_ovlp_loop;
}

// Reseats the pair on the face halfedge and cliff and segments its fbb
// again after rolling or cliffing: true when that succeeds.
bool reseat_and_segment(node** error, HALFEDGE_s* he, BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff)
{
    BLE__reseat_segment_pair(seg, face_he, cliff);
    return BLE__segment_fbb(error, he, seg, 2) == BLE_fbb_ok;
}

// Whether two faces' surfaces relate as their senses say (the same face
// passes).
bool faces_agree(const FACE_s* a, const FACE_s* b)
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    const bool senses_differ = BLE_face_reversed(a) != BLE_face_reversed(b);
    return COI_surface_surface(a->surface, b->surface) == (senses_differ ? 1 : 0);
}

}  // namespace

int reseat_missing_segment(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv,
                           BLE_cvec* curve_start, BLE_cvec* curve_end, HALFEDGE_s* crossed)
{
    if (crossed == nullptr) {
        const int found = crossed_by_section(&crossed, seg, iv);
        if (found != BLE_fbb_ok) return found;
    }
    BLE_he_data* record = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    const bool single_ring = record != nullptr && record->first == seg && record->last == seg && seg->vxt == 22;
    HALFEDGE_s* last = single_ring ? BLE_next_he(crossed) : crossed;
    if (last == nullptr) last = crossed;

    bool options[9] = {};
    BLE__overflow_options(options, crossed, last, nullptr, nullptr, seg, he, single_ring, false, false);
    bool roll = options[1];
    const bool cliff = options[4];
    if (!roll && !cliff) return BLE_fbb_ovlp_loop;

    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    HALFEDGE_s* own_face_he = seg->face_he;

    // The halfedges round the loop from the crossed one, for a ring blend.
    std::vector<HALFEDGE_s*> round;
    round.push_back(crossed);
    if (single_ring && last != crossed) {
        const int limit = walk_limit();
        HALFEDGE_s* h = BLE_next_he(crossed);
        for (int n = 0; h != nullptr && h != crossed && n < limit; ++n, h = BLE_next_he(h)) round.push_back(h);
    }

    if (round.size() > 1) {
        // One copy of the pair per further halfedge, linked in front of seg.
        std::vector<BLE_segment*> segs{seg};
        for (size_t i = 1; i < round.size() && record != nullptr && record->other != nullptr; ++i) {
            BLE_segment* front = segs.back();
            BLE_segment* copy = BLE_copy_segment_pair(nullptr, seg);
            BLE_insert_segment_pair(copy, copy->other, record, record->other, front->previous, front);
            segs.push_back(copy);
        }
        bool mismatch = false;
        if (roll && segs.size() == round.size()) {
            std::vector<bool> done(segs.size(), false);
            for (size_t i = 0; i < segs.size(); ++i) BLE__reseat_segment_pair(segs[i], round[i]->other, nullptr);
            for (size_t i = 0; i < segs.size(); ++i) {
                done[i] = BLE__segment_fbb(error, he, segs[i], 2) == BLE_fbb_ok;
                if (!done[i]) BLE__reseat_segment_pair(segs[i], own_face_he, nullptr);
            }
            int last_done = -1;
            bool all = true;
            for (size_t i = 0; i < segs.size(); ++i) {
                all = all && done[i];
                if (done[i]) last_done = int(i);
                if (i + 1 < segs.size() && done[i] && done[i + 1]) {
                    const bool own = faces_agree(BLE_seg_face(segs[i]), BLE_seg_face(segs[i + 1]));
                    const bool across = faces_agree(BLE_seg_face(segs[i]->other), BLE_seg_face(segs[i + 1]->other));
                    mismatch = mismatch || !own || !across;
                }
            }
            if (all && !mismatch) {
                *out = seg->fbb != nullptr ? seg->fbb->first : nullptr;
                return BLE_fbb_ok;
            }
            if (!mismatch && last_done >= 0) {
                // Roll over the one halfedge beyond the last pair that held.
                HALFEDGE_s* beyond = segs[last_done]->face_he != nullptr ? segs[last_done]->face_he->other : nullptr;
                record->first = record->last = seg;
                record->other->first = record->other->last = seg->other;
                put_back(seg, saved);
                if (beyond != nullptr && reseat_and_segment(error, he, seg, beyond->other, nullptr)) {
                    *out = seg->fbb != nullptr ? seg->fbb->first : nullptr;
                    return BLE_fbb_ok;
                }
                put_back(seg, saved);
                return BLE_fbb_ovlp_loop;
            }
        }
        if (cliff && (!roll || mismatch) && segs.size() == round.size()) {
            bool all = true;
            for (size_t i = 0; i < segs.size() && all; ++i)
                all = reseat_and_segment(error, he, segs[i], own_face_he, round[i]);
            if (all) {
                *out = seg->fbb != nullptr ? seg->fbb->first : nullptr;
                return BLE_fbb_ok;
            }
        }
        if (record != nullptr && record->other != nullptr) {
            record->first = record->last = seg;
            record->other->first = record->other->last = seg->other;
        }
        put_back(seg, saved);
        return BLE_fbb_ovlp_loop;
    }

    if (roll && reseat_and_segment(error, he, seg, crossed->other, nullptr)) {
        *out = seg->fbb != nullptr ? seg->fbb->first : nullptr;
        return BLE_fbb_ok;
    }
    if (roll) put_back(seg, saved);
    if (cliff && reseat_and_segment(error, he, seg, own_face_he, crossed)) {
        *out = seg->fbb != nullptr ? seg->fbb->first : nullptr;
        return BLE_fbb_ok;
    }
    put_back(seg, saved);
    return BLE_fbb_ovlp_loop;
}

bool overflow_at_end(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, IFA_i* r,
                     bool at_start)
{
    IFA_e* e = r != nullptr ? (at_start ? r->lower : r->upper) : nullptr;
    HALFEDGE_s* crossed = r != nullptr ? BLE__ifa_end_halfedge(r, he, !at_start) : nullptr;
    if (e == nullptr || crossed == nullptr) {
        if (crossed != nullptr) *error = reinterpret_cast<node*>(crossed->edge);
        return false;
    }
    cvec at_edge = e->edge_cvec;
    bool options[9] = {};
    BLE__overflow_options(options, crossed, crossed, at_start ? nullptr : &at_edge, at_start ? &at_edge : nullptr, seg,
                          he, false, false, false);
    const bool roll = options[1];
    const bool notch = options[3];
    const bool cliff = options[4];

    const int position = position_in(seg->fbb, iv);
    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    const double edge_tol = e->tolerance;

    // Carries the blend over (face halfedge, cliff) beyond this end.
    auto carry = [&](HALFEDGE_s* face_he, HALFEDGE_s* cliff_he) {
        BLE_overlap_segment_args args{};
        args.error_entity = error;
        args.he = he;
        args.face_he = face_he;
        args.cliff = cliff_he;
        args.start_point = args.end_point = null_vector;
        args.start_tol = args.end_tol = NULL_DOUBLE;
        if (at_start) {
            args.segment = seg->previous;
            args.following = seg;
            args.entry = iv;
            args.last = true;
            args.end_point = e->curve_cvec.pvec;
            args.end_tol = edge_tol;
        } else {
            args.segment = seg;
            args.following = seg->next;
            args.exit = iv;
            args.first = true;
            args.start_point = e->curve_cvec.pvec;
            args.start_tol = edge_tol;
        }
        bool done = BLE__overlap_segment(&args);
        BLE_segment* fresh = at_start ? seg->previous : seg->next;
        if (done) done = fresh != nullptr && BLE__segment_fbb(error, he, fresh, 2) == BLE_fbb_ok;
        if (done) {
            *out = seg->fbb != nullptr ? (at_start ? seg->fbb->first : seg->fbb->last) : nullptr;
            return true;
        }
        put_back(seg, saved);
        iv = interval_at(seg->fbb, position);
        return false;
    };
    if (roll && carry(crossed->other, nullptr)) return true;
    if (cliff && carry(seg->face_he, crossed)) return true;

    if (notch && iv != nullptr && notch_reaches_edge(he, seg, crossed, &at_edge, at_start)) {
        const double tol = seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0;
        BLE_interval* after = BLE__split_interval(iv, e->curve_cvec.pvec, tol);
        if (after != nullptr) {
            const int limit = walk_limit();
            if (at_start) {
                int n = 0;
                for (BLE_interval* x = after->previous; x != nullptr && n < limit; x = x->previous, ++n) {
                    x->type = BLE_in_overflow;
                    x->imp = nullptr;
                }
                after->imp = r;
                *out = after;
            } else {
                int n = 0;
                for (BLE_interval* x = after; x != nullptr && n < limit; x = x->next, ++n) {
                    x->type = BLE_in_overflow;
                    x->imp = nullptr;
                }
                iv->imp = r;
                *out = iv;
            }
            return true;
        }
    }
    *error = reinterpret_cast<node*>(crossed->edge);
    return false;
}
