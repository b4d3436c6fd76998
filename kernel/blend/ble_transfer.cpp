// Placing the loops that erasing kept into the faces that can take them:
// the transfer records and their candidates, scoring of the candidates by
// how near each face comes to its loop, placing by the face fitting of
// local operations, splitting a loop's neighbourhood when no candidate
// takes it, and the last-resort merge into a fallback face.
//
// Kept true: faces are named by tags while loops move, so a face that an
// operation kills drops out; a candidate only goes from valid to invalid;
// a record's status only leaves 0 (pending) for 1 (placed), 2 (not
// placed), 3 (not assessable) or 4 (fatal); every walk over a loop or a
// list is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

// DS_alloc hands back raw memory, so the start values are set by hand, and a field added to the
// record needs its own start value here. Null lists count as empty in length_of, and the null
// samples pointer tells loop_sample_points that there is nothing to free yet.
BLE_transfer_loop* BLE_create_transfer_loop(int halfedge_tag)
{
    auto* rec = static_cast<BLE_transfer_loop*>(DS_alloc(static_cast<int>(sizeof(BLE_transfer_loop)), 2, nullptr));
    rec->loop_tag = halfedge_tag;
    rec->first = nullptr;
    rec->second = nullptr;
    rec->kind = BLE_cvx_unknown;
    rec->status = BLE_transfer_pending;
    rec->n_samples = 0;
    rec->samples = nullptr;
    rec->fallback = NULL_INT;
    return rec;
}

// A candidate starts valid but unscored: point and distance hold null values until score_candidate
// or split_transfer_record fills them. Convexity left at unknown counts as a mismatch for a convex
// or concave loop.
BLE_transfer_face* BLE_create_transfer_face(int face_tag)
{
    auto* c = static_cast<BLE_transfer_face*>(DS_alloc(static_cast<int>(sizeof(BLE_transfer_face)), 2, nullptr));
    c->face_tag = face_tag;
    c->valid = true;
    c->tolerance = NULL_DOUBLE;
    c->convexity = BLE_cvx_unknown;
    c->point = null_vector;
    c->distance = NULL_DOUBLE;
    c->mismatch = false;
    return c;
}

namespace {

constexpr const char* transfer_module = "BLE";
constexpr const char* transfer_file = "BLE_EXTERNAL";
// Bounds the walks along forward and next pointers, so a ring that does not come back to its start
// ends here instead of hanging.
constexpr int transfer_walk_limit = 1000000;
// Distances that differ by no more than this are never exchanged.
constexpr double sort_tolerance = 1.5987211554602254e-14;

// Held per thread, so a fitting set on one thread leaves the others alone. Null stands for
// fit_by_offset_replacement, which transfer_loop_to_face picks at the point of use.
thread_local BLE_face_fitting face_fitting = nullptr;

// Adapts LOP_replace_face_offset to the BLE_face_fitting signature by fixing its last argument to
// false.
bool fit_by_offset_replacement(unsigned char* changed, LIST_s** new_face_tags, FACE_s* face, int n_loops,
                               LOOP_s** loops, unsigned char mismatch, double tolerance)
{
    return LOP_replace_face_offset(changed, new_face_tags, face, n_loops, loops, mismatch, tolerance, false);
}

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

template <class T>
T* entry_at(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

// A null list counts as empty, so loops over a record whose lists were not made simply run zero
// times.
int length_of(LIST_s* list) { return list != nullptr ? LIS_length(list) : 0; }

int integer_at(LIST_s* list, int i)
{
    // Preset to the null tag, so a read that stores nothing ends up as "no node" in live().
    int value = NULL_INT;
    LIS_get_entries(&value, list, i, 1);
    return value;
}

// The live node of a tag when it is of the given type, else null.
template <class T>
T* live(int tag, int type)
{
    if (tag == NULL_INT || tag == 0) return nullptr;
    node* n = DS_node_of_tag(tag);
    // The type is checked before the cast, so a tag that now names another kind of node gives null
    // rather than a wrongly typed pointer.
    return n != nullptr && DS_node_type(n) == type ? reinterpret_cast<T*>(n) : nullptr;
}
HALFEDGE_s* live_halfedge(int tag) { return live<HALFEDGE_s>(tag, HALFEDGE_nt); }
FACE_s* live_face(int tag) { return live<FACE_s>(tag, FACE_nt); }

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// Takes a snapshot of the ring in forward order, so callers can go on to change edges or faces
// without depending on the links they are walking. A null loop, or one without a halfedge, gives
// an empty result.
std::vector<HALFEDGE_s*> halfedges_of(LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> out;
    if (loop == nullptr || loop->halfedge == nullptr) return out;
    HALFEDGE_s* h = loop->halfedge;
    for (int k = 0; h != nullptr && k < transfer_walk_limit; ++k) {
        out.push_back(h);
        h = h->forward;
        if (h == loop->halfedge) break;
    }
    return out;
}

void raise(const char* routine, const char* text)
{
    ERR_report(transfer_module, transfer_file, routine, ERR_severe, 0, text);
}

// Both candidate lists of a record, first then second.
template <class Fn>
void for_each_candidate(BLE_transfer_loop* rec, Fn&& fn)
{
    // The order matters to callers: the first list comes before the second here, as it does in
    // placing, and that decides which face becomes the fallback and how a split record orders its
    // candidates.
    for (LIST_s* list : {rec->first, rec->second})
        for (int i = 1; i <= length_of(list); ++i) fn(entry_at<BLE_transfer_face>(list, i));
}

int count_valid(BLE_transfer_loop* rec)
{
    int n = 0;
    for_each_candidate(rec, [&](BLE_transfer_face* c) { n += c->valid ? 1 : 0; });
    return n;
}

// Brings a parameter into the box: a periodic direction first raised by
// one period when below it, then sent to the nearer end (the upper on a
// tie, distances also measured from one period below); a bounded
// direction clamped. `*raised` is the value after the raise.
double into_box(double* raised, double value, interval box, bool periodic, double period)
{
    if (!periodic) {
        *raised = value;
        return std::clamp(value, box.low, box.high);
    }
    // Example with the box 1 to 2 and period 6: 0.5 is raised to 6.5, still outside. Its distance
    // to the low end is 0.5, measured from 6.5 - 6, and to the high end 1.5, so the result is 1
    // while the raised value stays 6.5.
    double t = value;
    if (t < box.low) t += period;
    *raised = t;
    if (t >= box.low && t <= box.high) return t;
    const double to_low = std::min(std::fabs(t - box.low), std::fabs(t - period - box.low));
    const double to_high = std::min(std::fabs(t - box.high), std::fabs(t - period - box.high));
    return to_high <= to_low ? box.high : box.low;
}

// Scores one candidate for the record's centre.
void score_candidate(BLE_transfer_face* c, const BLE_transfer_loop* rec, vector centre)
{
    // A tangent loop suits either side and is not marked as a mismatch. A convex or concave loop
    // is a mismatch for a face of the other or of unknown convexity; such a face may still be
    // tried, but the flag is passed on to the fitting.
    c->mismatch = rec->kind != BLE_tangent && rec->kind != c->convexity;
    vector p{};
    // A dead face arrives as null and is refused by nearest_face_point, so it is ruled out in the
    // same branch as a failed projection.
    if (nearest_face_point(&p, live_face(c->face_tag), centre)) {
        c->point = p;
        c->distance = nearest_sample_distance(p, rec);
    } else {
        c->valid = false;
        c->point = null_vector;
        c->distance = RES_ten_size();
    }
}

// Gives the edge of a tolerant halfedge the partner's own curve and makes
// it exact; false when either step is refused. The edge takes a copy,
// reversed when the partner runs against the edge, attached before the
// partner's curve is released so that what the two share stays in use. An
// edge that kept a curve of its own keeps it and is only made exact.
bool make_edge_exact(HALFEDGE_s* h)
{
    EDGE_s* edge = h->edge;
    HALFEDGE_s* p = h->other;
    // Nothing to do counts as success: the edge is exact already, which a null tolerance means, or
    // there is no partner curve to take over.
    if (edge == nullptr || edge->tolerance == NULL_DOUBLE || p == nullptr || p->curve == nullptr) return true;
    if (edge->curve == nullptr) {
        // The edge's direction is that of its own first halfedge, so the partner's curve is copied
        // as it stands when the partner is that halfedge and reversed otherwise.
        node* curve = edge->halfedge == p ? GDS_plagiarize(p->curve, DS_permanent)
                                          : GDS_reverse(p->curve, true, DS_permanent);
        if (curve == nullptr || MOD_attach_geometry(as_node(edge), curve, 1) != 1) return false;
        MOD_release_geometry(as_node(p), true);
    }
    return MOD_set_edge_tol(nullptr, edge, NULL_DOUBLE, false, false, true) == 7;
}

// A new list of the same type next to `old`, so that it lives in old's
// frame.
LIST_s* list_beside(LIST_s* old, int type)
{
    LIST_s* made = LIS_create(type, LIS_temporary);
    if (old != nullptr) LIS_reincarnate(made, true, as_node(old));
    return made;
}

// Frees a list of lists, each inner list once however often it is named.
void free_list_of_lists(LIST_s* lists)
{
    if (lists == nullptr) return;
    // The same inner list can be named several times: twinning files one shared side list under
    // each loop of a vertex blend. Remembering the freed pointers prevents a double free.
    std::vector<LIST_s*> freed;
    for (int i = 1; i <= LIS_length(lists); ++i) {
        LIST_s* inner = entry_at<LIST_s>(lists, i);
        if (inner == nullptr || std::find(freed.begin(), freed.end(), inner) != freed.end()) continue;
        freed.push_back(inner);
        LIS_free(inner);
    }
    LIS_free(lists);
}

// Whether some record of the list has its loop at `loop`.
bool loop_has_record(LIST_s* transfers, const LOOP_s* loop)
{
    for (int i = 1; i <= length_of(transfers); ++i) {
        // Compared through the live halfedge and its present loop, since merging and splitting can
        // put a halfedge into another loop after its record was made.
        HALFEDGE_s* h = live_halfedge(entry_at<BLE_transfer_loop>(transfers, i)->loop_tag);
        if (h != nullptr && h->loop == loop) return true;
    }
    return false;
}

}  // namespace

// Returns the fitting that was set before, so a caller can put it back afterwards; passing null
// brings back the default.
BLE_face_fitting BLE_set_face_fitting(BLE_face_fitting fitting)
{
    const BLE_face_fitting previous = face_fitting;
    face_fitting = fitting;
    return previous;
}

// Refills the record's samples from the curves of the loop's partner halfedges and gives their
// plain average as the centre. On false the record holds no samples and the centre is the null
// vector, so neither may be used for scoring.
bool loop_sample_points(vector* centre, BLE_transfer_loop* rec)
{
    // The old samples go first and the fields are cleared at once, so an early return cannot leave
    // a freed pointer in the record.
    if (rec->samples != nullptr) DS_free(rec->samples);
    rec->samples = nullptr;
    rec->n_samples = 0;
    *centre = null_vector;
    HALFEDGE_s* he = live_halfedge(rec->loop_tag);
    const std::vector<HALFEDGE_s*> hes = halfedges_of(he != nullptr ? he->loop : nullptr);
    if (hes.empty()) return false;
    // Room for two points per halfedge, an end and a midpoint: a loop of four edges gives at most
    // eight samples. Skipped halfedges leave the tail unused, and n holds the true count.
    auto* samples = static_cast<vector*>(DS_alloc(static_cast<int>(2 * hes.size() * sizeof(vector)), 2, nullptr));
    int n = 0;
    for (HALFEDGE_s* h : hes) {
        if (h->other == nullptr) continue;
        bool sense = true;
        cvec start{}, end{};
        const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, h->other, true);
        if (bc.start == nullptr || bc.end == nullptr) continue;
        // One end per halfedge is enough, because its neighbour round the loop supplies the other;
        // taking both would weigh the corners double in the centre.
        samples[n++] = sense ? end.pvec : start.pvec;
        cvec mid{};
        if (QCU_mid_cvec(&mid, &start, &end, 2) != 4) samples[n++] = mid.pvec;
    }
    if (n == 0) {
        DS_free(samples);
        return false;
    }
    vector sum{0, 0, 0};
    for (int i = 0; i < n; ++i) sum = sum + samples[i];
    rec->samples = samples;
    rec->n_samples = n;
    *centre = (1.0 / n) * sum;
    return true;
}

// Projects the point onto the face's surface and then pulls the foot into the face's parameter
// box. The box is not the trimmed boundary, so the result can lie on the surface outside the
// face's loops; it serves as a measure of nearness, not as a point known to be in the face.
bool nearest_face_point(vector* out, FACE_s* face, vector point)
{
    if (face == nullptr || face->surface == nullptr) return false;
    node* surface = face->surface;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
    svec foot{};
    int status = 0;
    if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate)) return false;
    // Loose convergence is good enough for ranking candidates; other outcomes give no usable foot.
    if (status != REL_su_converged_normally && status != REL_su_converged_loosely) return false;
    if (foot.surface == nullptr) foot.surface = surface;
    if (QSU_parameterise_svec(&foot) != 0) return false;
    interval u_box{}, v_box{};
    if (QTP_parameter_box(&u_box, &v_box, as_node(face), 0, nullptr) != 1) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double u_raised = 0, v_raised = 0;
    const double u = into_box(&u_raised, foot.u, u_box, space.u_start == QSU_periodic, space.u.high - space.u.low);
    const double v = into_box(&v_raised, foot.v, v_box, space.v_start == QSU_periodic, space.v.high - space.v.low);
    // The comparison is with the raised value, not the original one, because a shift by a whole
    // period names the same point. The surface is evaluated again just when the box really moved
    // the foot.
    if (std::fabs(u - u_raised) > RES_angular() || std::fabs(v - v_raised) > RES_angular()) {
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) == 1) return false;
        foot.pvec = at.pvec;
    }
    *out = foot.pvec;
    return true;
}

// Returns the squared distance, which ranks the same as the true one. Thresholds on it must be
// squared too. A record without samples gives NULL_DOUBLE.
double nearest_sample_distance(vector point, const BLE_transfer_loop* rec)
{
    double best = NULL_DOUBLE;
    for (int i = 0; i < rec->n_samples; ++i) {
        const vector d = rec->samples[i] - point;
        const double squared = dot(d, d);
        if (best == NULL_DOUBLE || squared < best) best = squared;
    }
    return best;
}

// Sorts ascending by squared distance with a gapped insertion sort. The candidate records stay
// where they are and only their pointers are reordered, so pointers to them held elsewhere remain
// good, while the old list itself is freed and replaced.
void sort_candidates_by_distance(LIST_s** candidates)
{
    LIST_s* old = *candidates;
    if (old == nullptr) return;
    std::vector<BLE_transfer_face*> v;
    for (int i = 1; i <= LIS_length(old); ++i) v.push_back(entry_at<BLE_transfer_face>(old, i));
    const int n = static_cast<int>(v.size());
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && v[j]->distance - v[j + gap]->distance > sort_tolerance; j -= gap)
                std::swap(v[j], v[j + gap]);
    // Built next to the old list before that is freed, since the old list is what tells in which
    // frame the new one belongs.
    LIST_s* sorted = list_beside(old, LIS_pointer_type);
    for (BLE_transfer_face* c : v) LIS_append_pointer(sorted, c);
    LIS_free(old);
    *candidates = sorted;
}

// Makes a record for the loop of he with its own copies of the parent's valid candidates. They all
// go on the second list in the parent's order and are not sorted again, so placing tries them in
// that order.
BLE_transfer_loop* split_transfer_record(BLE_transfer_loop* rec, HALFEDGE_s* he)
{
    BLE_transfer_loop* made = BLE_create_transfer_loop(DS_tag_of_node(he));
    made->kind = rec->kind;
    made->status = BLE_transfer_pending;
    made->first = LIS_create(LIS_pointer_type, LIS_temporary);
    made->second = LIS_create(LIS_pointer_type, LIS_temporary);
    made->fallback = rec->fallback;
    vector centre{};
    const bool sampled = loop_sample_points(&centre, made);
    if (!sampled) made->status = BLE_transfer_not_assessable;
    int kept = 0;
    for_each_candidate(rec, [&](BLE_transfer_face* c) {
        if (!c->valid) return;
        BLE_transfer_face* d = BLE_create_transfer_face(c->face_tag);
        d->tolerance = c->tolerance;
        d->convexity = c->convexity;
        // The point found for the parent's centre is kept; just its distance to the new loop's
        // samples is measured afresh.
        d->point = c->point;
        d->mismatch = c->mismatch;
        if (sampled) {
            d->distance = nearest_sample_distance(d->point, made);
            // The distances are squared, so the factor 4 allows twice the parent's distance. With
            // a parent value of 9, that is 3 units, a new value of 25 passes the limit of 36 and
            // one of 40 fails.
            d->valid = d->distance < 4.0 * c->distance;
            // Keeping the smaller value stops the limit from growing over repeated splits: in the
            // case of 25 against 9 the copy stores 9, so a further split is again held to 36 and
            // not to 100.
            if (d->valid) d->distance = std::min(d->distance, c->distance);
        } else {
            // Without samples there is nothing to measure, so the candidates are carried over
            // unjudged and the record stays not assessable, which leaves it to the fallback step.
            d->distance = NULL_DOUBLE;
            d->valid = true;
        }
        if (d->valid) {
            LIS_append_pointer(made->second, d);
            ++kept;
        }
    });
    if (kept == 0) made->status = BLE_transfer_not_placed;
    return made;
}

// Called when no candidate took the loop. It strips the loop's face and the faces across its
// edges, erases borders that lead to no surface, and appends a new record for each loop found
// along the remaining border. The placing loop rereads the list's length and so reaches these
// records later.
void process_transfer_failure(LIST_s* transfers, BLE_transfer_loop* rec)
{
    rec->status = BLE_transfer_not_placed;
    for_each_candidate(rec, [](BLE_transfer_face* c) {
        if (c->valid && c->mismatch) c->valid = false;
    });
    // With no matching candidate left, a split would have nothing to offer its new records, so the
    // loop is left for its fallback face.
    if (count_valid(rec) == 0) return;
    HALFEDGE_s* he = live_halfedge(rec->loop_tag);
    if (he == nullptr || he->loop == nullptr) return;

    std::vector<FACE_s*> collected;
    auto collect = [&](FACE_s* f) {
        if (f != nullptr && std::find(collected.begin(), collected.end(), f) == collected.end())
            collected.push_back(f);
    };
    for (HALFEDGE_s* h : halfedges_of(he->loop)) collect(face_of(h->other));
    collect(he->loop->face);

    // Holds the outer partners of the border by tag, because the erasing below can kill halfedges
    // and their pointers could not be tested afterwards.
    std::vector<int> keep;
    LIST_s* erase = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : collected) {
        int loops = 0;
        for (LOOP_s* l = f->loop; l != nullptr && loops < transfer_walk_limit; l = l->next, ++loops) {
            if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
            for (HALFEDGE_s* h : halfedges_of(l)) {
                FACE_s* beyond = face_of(h->other);
                // An edge between two collected faces is inside the region and is neither kept nor
                // erased here. Null is not in collected, so an edge with no face beyond it goes on
                // to the erase list.
                if (std::find(collected.begin(), collected.end(), beyond) != collected.end()) continue;
                if (beyond != nullptr && beyond->surface != nullptr) keep.push_back(DS_tag_of_node(h->other));
                else LIS_append_pointer(erase, h);
            }
        }
    }
    if (!keep.empty() && !collected.empty()) {
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : collected) LIS_append_pointer(faces, f);
        LOP_strip_face_geometry(faces);
        LIS_free(faces);
        erase_edges(erase, true);
        // The loops to place are those of the stripped faces along the
        // kept border: the loop of each kept halfedge's partner.
        bool first = true;
        for (int tag : keep) {
            HALFEDGE_s* k = live_halfedge(tag);
            HALFEDGE_s* inner = k != nullptr ? k->other : nullptr;
            // Several kept halfedges can border the same loop. Since new records are appended as
            // the walk goes on, this test also finds those made a moment ago and gives such a loop
            // one record.
            if (inner == nullptr || inner->loop == nullptr || loop_has_record(transfers, inner->loop)) continue;
            LIS_append_pointer(transfers, split_transfer_record(rec, inner));
            // The first new loop stays in its face; later ones are moved out into faces of their
            // own so that they can be placed separately.
            if (first) {
                first = false;
                continue;
            }
            LOOP_s* loop = inner->loop;
            if (loop->face == nullptr) raise("process_transfer_failure", "failed to move loop out of face");
            // A loop that is already its face's only loop has a face of its
            // own; moving it out would leave that face without a loop.
            if (loop->face->loop == loop && loop->next == nullptr) continue;
            EUL_add_face_kill_loop(loop);
        }
    }
    LIS_free(erase);
}

// Moves the loops of the group into the target, makes their edges exact and fits the face to them
// in one go. Placed means done, pending means refused with the merged loops moved back out so
// another candidate can be tried, and fatal means the model was changed without a usable result.
int transfer_loop_to_face(LIST_s* relinked_tags, LIST_s* touched_tags, const std::vector<BLE_transfer_loop*>& group,
                          FACE_s* target, bool mismatch, double tolerance)
{
    // An unset tolerance, or one already within half precision, is replaced by half the session's
    // linear precision.
    if (tolerance == NULL_DOUBLE || RES_is_within_half_precision(tolerance)) tolerance = 0.5 * RES_session_linear();
    std::vector<LOOP_s*> loops;
    std::vector<int> moved_in;  // tags of the loops merged in, which go back out on failure
    for (BLE_transfer_loop* rec : group) {
        HALFEDGE_s* he = live_halfedge(rec->loop_tag);
        if (target == nullptr || he == nullptr || he->loop == nullptr || he->loop->face == nullptr)
            raise("transfer_loop_to_face", "failed to move loop into face");
        if (he->loop->face != target) {
            EUL_merge_faces(he->loop->face, target);
            moved_in.push_back(rec->loop_tag);
        }
        // The loop is read again after the merge, so a merge that did not take effect is reported
        // before the fitting gets a loop from elsewhere.
        if (he->loop == nullptr || he->loop->face != target)
            raise("transfer_loop_to_face", "failed to move loop into face");
        loops.push_back(he->loop);
    }
    for (LOOP_s* l : loops)
        for (HALFEDGE_s* h : halfedges_of(l))
            if (!make_edge_exact(h)) return BLE_transfer_fatal;

    BLE_face_fitting fit = face_fitting != nullptr ? face_fitting : fit_by_offset_replacement;
    unsigned char changed = 0;
    LIST_s* made = nullptr;
    const bool fitted =
        fit(&changed, &made, target, static_cast<int>(loops.size()), loops.data(), mismatch ? 1 : 0, tolerance);
    if (!fitted) {
        if (made != nullptr) LIS_free(made);
        // Once the fitting has changed the model, moving the loops back out would not restore it,
        // so the caller must stop instead of trying the next face.
        if (changed != 0) return BLE_transfer_fatal;
        for (int tag : moved_in) {
            HALFEDGE_s* he = live_halfedge(tag);
            if (he == nullptr || he->loop == nullptr || he->loop->face == nullptr)
                raise("transfer_loop_to_face", "failed to move loop back out of face");
            EUL_add_face_kill_loop(he->loop);
        }
        return BLE_transfer_pending;
    }
    const int own = DS_tag_of_node(target);
    for (int i = 1; i <= length_of(made); ++i) {
        const int tag = integer_at(made, i);
        // The target is known to the caller already; other faces the fitting made are recorded as
        // relinked, and as touched too when the convexities did not match.
        if (tag == own) continue;
        LIS_append_integer(relinked_tags, tag);
        if (mismatch) LIS_append_integer(touched_tags, tag);
    }
    if (made != nullptr) LIS_free(made);
    return BLE_transfer_placed;
}

LIST_s* faces_to_tags(LIST_s* faces)
{
    LIST_s* tags = LIS_create(LIS_integer_type, LIS_temporary);
    for (int i = 1; i <= length_of(faces); ++i) {
        node* f = LIS_pointer_at(faces, i);
        // A null entry becomes the null tag and keeps its place, so that the way back through
        // tags_to_faces gives a list with the same positions.
        LIS_append_integer(tags, f != nullptr ? DS_tag_of_node(f) : NULL_INT);
    }
    return tags;
}

LIST_s* face_lists_to_tags(LIST_s* lists)
{
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 1; i <= length_of(lists); ++i) LIS_append_pointer(out, faces_to_tags(entry_at<LIST_s>(lists, i)));
    return out;
}

// With drop_dead a dead face is left out and the list gets shorter. Without it the face becomes a
// null entry and clears all_alive, which keeps the list aligned with others read by position. An
// entry that was null from the start stays null and does not count as dead.
LIST_s* tags_to_faces(bool* all_alive, LIST_s* tags, bool drop_dead)
{
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 1; i <= length_of(tags); ++i) {
        const int tag = integer_at(tags, i);
        FACE_s* f = live_face(tag);
        if (f == nullptr && tag != NULL_INT) {
            if (drop_dead) continue;
            *all_alive = false;
        }
        LIS_append_pointer(faces, f);
    }
    return faces;
}

LIST_s* tag_lists_to_face_lists(bool* all_alive, LIST_s* lists)
{
    LIST_s* out = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 1; i <= length_of(lists); ++i) {
        LIST_s* faces = tags_to_faces(all_alive, entry_at<LIST_s>(lists, i), false);
        // Each inner list is moved into the frame of the outer one, so that they live equally
        // long.
        LIS_reincarnate(faces, false, as_node(out));
        LIS_append_pointer(out, faces);
    }
    return out;
}

// Scores the candidates, places the loops, sends what is left to the fallback faces and rebuilds
// the four face lists. The lists are replaced on failure as well, so the caller must not keep the
// old list pointers whatever the result.
bool transfer_loops_to_faces(unsigned char* redo, LIST_s** blend_faces, LIST_s** side_face_lists,
                             LIST_s** relinked_faces, LIST_s** touched_faces, LIST_s* transfers)
{
    *redo = 0;
    // The faces are turned into tags before anything is changed, because fitting and merging can
    // kill faces and would leave the pointers in these lists dangling.
    LIST_s* blend_tags = faces_to_tags(*blend_faces);
    LIST_s* side_tags = face_lists_to_tags(*side_face_lists);
    LIST_s* relinked_tags = faces_to_tags(*relinked_faces);
    LIST_s* touched_tags = faces_to_tags(*touched_faces);
    bool result = true;

    // Scoring.
    for (int i = 1; i <= length_of(transfers); ++i) {
        auto* rec = entry_at<BLE_transfer_loop>(transfers, i);
        vector centre{};
        const bool kind_known = rec->kind == BLE_convex || rec->kind == BLE_concave || rec->kind == BLE_tangent;
        // A loop of unknown kind is not sampled at all, since without a kind no mismatch can be
        // judged.
        rec->status = kind_known && loop_sample_points(&centre, rec) ? BLE_transfer_pending : BLE_transfer_not_assessable;
        if (rec->status != BLE_transfer_pending) continue;
        for_each_candidate(rec, [&](BLE_transfer_face* c) {
            if (!c->valid) return;
            score_candidate(c, rec, centre);
            // The fallback is the first candidate that was valid on entry, taken before sorting
            // and even if scoring has just ruled it out. A fallback set earlier is kept.
            if (rec->fallback == NULL_INT) rec->fallback = c->face_tag;
        });
        sort_candidates_by_distance(&rec->first);
        sort_candidates_by_distance(&rec->second);
    }

    // Placing; failures may append records split off a loop's neighbourhood.
    for (int i = 1; result && i <= length_of(transfers) && i < transfer_walk_limit; ++i) {
        auto* rec = entry_at<BLE_transfer_loop>(transfers, i);
        if (live_halfedge(rec->loop_tag) == nullptr) rec->status = BLE_transfer_not_placed;
        if (rec->status != BLE_transfer_pending) continue;
        // With a single face left to go to, the pending loops bound for that same face are
        // gathered, so that one fitting can take them together rather than fit the face to one
        // loop while it ignores the others.
        if (count_valid(rec) == 1) {
            BLE_transfer_face* only = nullptr;
            for_each_candidate(rec, [&](BLE_transfer_face* c) {
                if (c->valid) only = c;
            });
            std::vector<BLE_transfer_loop*> group;
            for (int j = 1; j <= length_of(transfers); ++j) {
                auto* q = entry_at<BLE_transfer_loop>(transfers, j);
                if (q->status != BLE_transfer_pending || live_halfedge(q->loop_tag) == nullptr) continue;
                bool same = true;
                for_each_candidate(q, [&](BLE_transfer_face* c) {
                    if (c->valid && (c->face_tag != only->face_tag || c->mismatch != only->mismatch)) same = false;
                });
                if (same) group.push_back(q);
            }
            if (group.size() > 1) {
                const int status = transfer_loop_to_face(relinked_tags, touched_tags, group, live_face(only->face_tag),
                                                         only->mismatch, only->tolerance);
                // The group shares one outcome. If it is pending, the merges were undone and this
                // record is tried alone just below.
                for (BLE_transfer_loop* q : group) q->status = status;
            }
        }
        if (rec->status == BLE_transfer_pending) {
            // Each list is sorted by itself, so a distant face on the first list is tried before a
            // near one on the second.
            for (LIST_s* list : {rec->first, rec->second}) {
                for (int j = 1; j <= length_of(list) && rec->status == BLE_transfer_pending; ++j) {
                    BLE_transfer_face* c = entry_at<BLE_transfer_face>(list, j);
                    if (!c->valid) continue;
                    FACE_s* target = live_face(c->face_tag);
                    if (target == nullptr) {
                        // A face an earlier fitting removed takes nothing.
                        c->valid = false;
                        continue;
                    }
                    rec->status = transfer_loop_to_face(relinked_tags, touched_tags, {rec}, target, c->mismatch,
                                                        c->tolerance);
                }
                if (rec->status != BLE_transfer_pending) break;
            }
            if (rec->status == BLE_transfer_pending) process_transfer_failure(transfers, rec);
        }
        if (rec->status == BLE_transfer_fatal) result = false;
        for (int j = 1; j <= length_of(transfers); ++j)
            if (entry_at<BLE_transfer_loop>(transfers, j)->status == BLE_transfer_fatal) result = false;
    }

    // Fallback: loops left over merge into their fallback faces and what
    // lies round them is erased.
    if (result) {
        LIST_s* erase_round = LIS_create(LIS_pointer_type, LIS_temporary);
        std::vector<int> remove;
        for (int i = 1; i <= length_of(transfers); ++i) {
            auto* rec = entry_at<BLE_transfer_loop>(transfers, i);
            // Asks for a redo even if the loop is then merged into its fallback face, because its
            // placing was not judged by distance.
            if (rec->status == BLE_transfer_not_assessable) *redo = 1;
            HALFEDGE_s* he = live_halfedge(rec->loop_tag);
            if (he == nullptr || he->loop == nullptr ||
                (rec->status != BLE_transfer_not_placed && rec->status != BLE_transfer_not_assessable))
                continue;
            FACE_s* fallback = live_face(rec->fallback);
            // A missing fallback fails the transfer, but the walk goes on so that the redo flag
            // still covers the remaining records.
            if (fallback == nullptr) {
                result = false;
                continue;
            }
            if (he->loop->face != fallback) EUL_merge_faces(he->loop->face, fallback);
            for (HALFEDGE_s* h : halfedges_of(he->loop)) {
                LIS_append_pointer(erase_round, h);
                // Noted by tag as well, because BLE__erase may kill some of these halfedges; those
                // still alive afterwards are looked up again and erased.
                remove.push_back(DS_tag_of_node(h));
            }
        }
        if (result && LIS_length(erase_round) > 0) {
            LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
            if (BLE__erase(slit, nullptr, erase_round, false)) {
                LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
                for (int tag : remove)
                    if (HALFEDGE_s* h = live_halfedge(tag)) LIS_append_pointer(edges, h);
                erase_edges(edges, true);
                LIS_free(edges);
            } else {
                result = false;
            }
            LIS_free(slit);
        }
        LIS_free(erase_round);
    }

    // The lists handed back: a dead blend or side face fails the transfer,
    // dead relinked or touched faces drop out.
    bool alive = true;
    // Blend faces and side lists belong together by position, so dead entries stay as nulls here
    // instead of being dropped, and clear the alive flag.
    LIST_s* new_blend = tags_to_faces(&alive, blend_tags, false);
    LIST_s* new_sides = tag_lists_to_face_lists(&alive, side_tags);
    LIST_s* new_relinked = tags_to_faces(&alive, relinked_tags, true);
    LIST_s* new_touched = tags_to_faces(&alive, touched_tags, true);
    if (!alive) result = false;
    auto replace = [](LIST_s** slot, LIST_s* made, bool of_lists) {
        LIST_s* old = *slot;
        if (old != nullptr) {
            // The new list is moved into the old one's frame before the old one is freed, since
            // the old list is needed to find that frame.
            LIS_reincarnate(made, true, as_node(old));
            if (of_lists) free_list_of_lists(old);
            else LIS_free(old);
        }
        *slot = made;
    };
    replace(blend_faces, new_blend, false);
    replace(side_face_lists, new_sides, true);
    replace(relinked_faces, new_relinked, false);
    replace(touched_faces, new_touched, false);
    LIS_free(blend_tags);
    free_list_of_lists(side_tags);
    LIS_free(relinked_tags);
    LIS_free(touched_tags);
    return result;
}
