// The overlap of an fbb across its face's loop (`BLE__overlap`): for one run
// of overflow intervals, where the boundary leaves the face at the exit
// interval and comes back at the entry interval, the blend meets the
// neighbouring blend, rolls over the crossed edges, runs along them as a
// cliff, or is cut back by a notch, in that order of preference and as the
// overflow options allow.
//
// Kept true: rolling and cliffing each start from a saved copy of the
// segment pair and put it back when they fail, finding the exit and entry
// intervals again by their positions from the fbb's first interval; every
// walk over the stretch, a segment chain or an fbb is bounded by the number
// of nodes in the store; with the wrap flag the copy of the entry interval
// that the notch links to is unlinked again before returning.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_OVERLAP";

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
