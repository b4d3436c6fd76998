// BLE_HE_PAIR_UTILS: halfedge point pairs of face blends. A pair records
// where a blend's boundary meets a halfedge on either face: both contact
// points, the ball centre and per side a type saying where the point lies
// and whether the boundary enters or leaves the face there.
//
// Pairs of one face pair form a doubly linked list; no walk here is longer
// than the bound below, so a damaged list cannot hang the blend. A filed
// pair is either at the head of its face pair's list, or the face pair's
// `current_pair` (single pairs), or merged into a coincident pair; a pair
// whose two points coincide is filed as an enter pair followed by its leave
// copy, both sides `BLE_term`.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/base/utl_print_tables.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds, checks, files and searches the contact pairs of a face pair. BLE__fill_he_pair drives
// the work: it fills a new pair, derives a tolerance, tests the pair against the special sides,
// looks for a coincident pair to merge into, then classifies the points against their faces and
// links the pair. The face pair holds the shared state, namely `first_pair`, `current_pair` and
// the `special`, `flip`, `sense` and `halfedge` settings of each side. Side indices are 0 and 1,
// so `1 - side` is the opposite side. Pair tolerances are compared against the session precision,
// and a null tolerance falls back to it.
constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_HE_PAIR_UTILS";
constexpr int list_limit = 1 << 20;

// The comparison tolerance of a pair: the session precision when half its
// tolerance (null counted) is within half the session precision.
double pair_tolerance(const BLE_he_point_pair* p)
{
    if (p->tolerance == NULL_DOUBLE || RES_is_within_half_precision(0.5 * p->tolerance)) return RES_session_linear();
    return p->tolerance;
}

bool entry_is_crossing(int e) { return e == BLE_enter || e == BLE_leave; }

// Merges the entry and count of one side of the new pair into the existing.
// True when the two entries differed.
bool merge_entries(BLE_he_type* b, const BLE_he_type* d)
{
    // An unset entry takes the new one whole, count included, and is not reported as a difference,
    // so the caller has nothing to copy to the other side.
    if (b->entry == BLE_unset) {
        b->entry = d->entry;
        b->count = d->count;
        return false;
    }
    if (d->entry == BLE_unset) return false;
    if (b->entry == d->entry) {
        b->count += d->count;
        return false;
    }
    // Touch gives way to whatever the new side holds. In the reverse case below, the existing
    // entry and count stay as they are, yet the result is still true.
    if (b->entry == BLE_touch) {
        b->entry = d->entry;
        b->count += d->count;
        return true;
    }
    if (d->entry == BLE_touch) return true;
    // Two different entries, neither unset nor touch, cancel by count. Enter with 2 against leave
    // with 1 stays enter with 1; 1 against 1 becomes touch with 0; enter with 1 against leave with
    // 2 gives -1, so the entry turns to leave and the count to 1.
    b->count -= d->count;
    if (b->count == 0) {
        b->entry = BLE_touch;
    } else if (b->count < 0) {
        b->entry = d->entry;
        b->count = -b->count;
    }
    return true;
}

char* print_he_type(char* out, const char*, const UTL_arg& value)
{
    const auto* t = static_cast<const BLE_he_type*>(value.pointer);
    out = UTL_sprintf(out, "BLE_he_type \n");
    // A null pointer prints the heading only, since the lines below read through it.
    if (t == nullptr) return out;
    out = UTL_sprintf(out, "position $BLE_he_position, entry $BLE_entry\n", t->position, t->entry);
    return UTL_sprintf(out, "coi $p, vx $p\n", static_cast<const void*>(t->coi), static_cast<const void*>(t->vx));
}

char* print_he_point_pair(char* out, const char*, const UTL_arg& value)
{
    const auto* p = static_cast<const BLE_he_point_pair*>(value.pointer);
    out = UTL_sprintf(out, "BLE_he_point_pair $p\n", value.pointer);
    if (p == nullptr) return out;
    out = UTL_sprintf(out, "next $p, previous $p \n", static_cast<const void*>(p->next),
                      static_cast<const void*>(p->previous));
    out = UTL_sprintf(out, "left pv $v\n", p->pv[0]);
    out = UTL_sprintf(out, "right pv $v\n", p->pv[1]);
    out = UTL_sprintf(out, "left halfedge $=node\n", p->he[0]);
    out = UTL_sprintf(out, "right halfedge $=node\n", p->he[1]);
    out = UTL_sprintf(out, "entry type $BLE_entry,  used $l, valid $l\n", p->entry, p->used, p->valid);
    out = UTL_sprintf(out, "  parameter $f\n", p->parameter);
    out = UTL_sprintf(out, "spine dir $BLE_sp_dir\n", p->spine_dir);
    // The type blocks are printed through the `BLE_he_type` escape, which leads back to
    // print_he_type. The argument has to be a plain pointer, as the table entry declares.
    out = UTL_sprintf(out, "left type $BLE_he_type", static_cast<const void*>(p->type[0]));
    return UTL_sprintf(out, "right type $BLE_he_type", static_cast<const void*>(p->type[1]));
}

constexpr int pointer_size = static_cast<int>(sizeof(void*));

// The names are what follows the dollar sign in a format string, so renaming an entry means
// changing the formats that use it.
constexpr UTL_escape_entry pair_printers[] = {
    {"BLE_he_type", &print_he_type, pointer_size, UTL_kind_pointer},
    {"BLE_he_point_pair", &print_he_point_pair, pointer_size, UTL_kind_pointer},
};

}  // namespace

void BLE__register_he_pair_printers() { UTL_printf_add_escapes(pair_printers); }

// Anything but enter or leave counts as touch here. Enter with touch gives enter, enter with leave
// gives touch, and `BLE_term` on both sides gives touch as well.
int combine_entries(int left, int right)
{
    const int a = entry_is_crossing(left) ? left : BLE_touch;
    const int b = entry_is_crossing(right) ? right : BLE_touch;
    if (a == b) return a;
    if (a == BLE_touch) return b;
    if (b == BLE_touch) return a;
    return BLE_touch;
}

// Entries other than enter and leave have no opposite and come back unchanged.
int reverse_entry(int entry)
{
    if (entry == BLE_enter) return BLE_leave;
    if (entry == BLE_leave) return BLE_enter;
    return entry;
}

int BLE__convert_special_type(int special)
{
    // The values 0 to 3 pass through unchanged. Any other value is reported as a mild error and
    // becomes 0, so the caller still gets a usable number.
    if (special >= 0 && special <= 3) return special;
    ERR_report(module_name, file_label, "BLE__convert_special_type", ERR_mild_internal, 0,
               "Unknown BLE_special_type $d - can't convert", special);
    return 0;
}

// Gives the largest absolute radius on one side, or null when the side, the data or the blend type
// offers none. Callers must test for null before doing arithmetic with it.
double BLE__max_side_radius(const BLE_face_blend* blend, int side)
{
    if (blend == nullptr || blend->data == nullptr || (side != 0 && side != 1)) return NULL_DOUBLE;
    const BLE_face_blend_data* d = blend->data;
    switch (d->type) {
    case BLE_exact_rb:
        return d->range[side] == NULL_DOUBLE ? NULL_DOUBLE : std::fabs(d->range[side]);
    case BLE_var_rad:
    case BLE_disc:
    case BLE_isoparameter: {
        if (d->law == nullptr) return NULL_DOUBLE;
        cvec start{};
        cvec end{};
        // The law is a curve whose x is the radius of side 0 and whose y is that of side 1. Boxing
        // the whole curve therefore bounds both radii at once, without sampling.
        CNS_bound_whole_curve(&start, &end, d->law);
        box b{};
        if (QCU_box(&b, &start, &end, false) != 0) return NULL_DOUBLE;
        const interval& i = side == 0 ? b.x : b.y;
        if (interval_is_null(i)) return NULL_DOUBLE;
        // Radii may be signed, so both ends of the range count: a range from -3 to 2 gives 3.
        return std::max(std::fabs(i.low), std::fabs(i.high));
    }
    default:
        return NULL_DOUBLE;
    }
}

// Returns the first pair in list order whose points both coincide with the given ones, side by
// side; swapped sides do not match. A null result means no match within the walk bound.
BLE_he_point_pair* BLE__find_he_pair(BLE_he_point_pair* head, const BLE_he_point_pair* pair)
{
    if (pair == nullptr) return nullptr;
    const double own = pair_tolerance(pair);
    int steps = 0;
    for (BLE_he_point_pair* q = head; q != nullptr && steps < list_limit; q = q->next, ++steps) {
        // The looser of the two tolerances decides, so a precise pair can still be matched by an
        // imprecise one.
        const double t = std::max(pair_tolerance(q), own);
        bool match = true;
        for (int i = 0; i < 2 && match; ++i) {
            // A null point matches nothing, not even another null point, so pairs with only one
            // known contact are never found here.
            if (vector_is_null(q->pv[i]) || vector_is_null(pair->pv[i])) match = false;
            else if (!BLE__coincide(q->pv[i], pair->pv[i], t)) match = false;
        }
        if (match) return q;
    }
    return nullptr;
}

// Folds N into E. E keeps its place in the list and N is only read, so N still belongs to the
// caller. Both pairs need their two type blocks.
void BLE__merge_he_pairs(BLE_he_point_pair* E, const BLE_he_point_pair* N, bool copy_entry)
{
    if (E == nullptr || N == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        BLE_he_type* e = E->type[i];
        const BLE_he_type* n = N->type[i];
        // When N's side carries a `coi`, only that is taken over, and E's halfedge, point and
        // position on that side stay. Otherwise N's halfedge and point replace E's together,
        // because the point has to lie on the halfedge recorded with it.
        if (n->coi != nullptr) {
            e->coi = n->coi;
        } else if (N->he[i] != nullptr) {
            E->he[i] = N->he[i];
            E->pv[i] = N->pv[i];
            // Only an unset, inside or outside position is replaced. More specific ones, such as
            // `BLE_limit` or `BLE_transition`, survive the merge.
            if (n->position != BLE_unset &&
                (e->position == BLE_unset || e->position == BLE_inside || e->position == BLE_outside))
                e->position = n->position;
        }
        // The merge must come first in this condition, as it has to run whether or not the entry
        // is copied. With copying on, a change on side 0 reaches side 1 before side 1 is merged:
        // if both are enter with 1 and N brings leave with 1 on side 0 only, both end as touch
        // with 0.
        if (merge_entries(e, n) && copy_entry) {
            E->type[1 - i]->entry = e->entry;
            E->type[1 - i]->count = e->count;
        }
        if (n->vx != nullptr) e->vx = n->vx;
    }
    // The tolerance can only grow, or go from null to whatever N holds, so points accepted under
    // the old value still fit.
    if (E->tolerance == NULL_DOUBLE || (N->tolerance != NULL_DOUBLE && N->tolerance > E->tolerance))
        E->tolerance = N->tolerance;
    // The overall entry follows from the sides, so it is worked out after both have been merged.
    E->entry = combine_entries(E->type[0]->entry, E->type[1]->entry);
    if (E->parameter == NULL_DOUBLE) E->parameter = N->parameter;
}

// Finds the pair whose point on one side is nearest to the given point and strictly closer than
// the limit. On equal distances the earlier pair in the list wins.
BLE_he_point_pair* BLE__nearest_he_pair(BLE_he_point_pair* first, vector point, int side, double limit)
{
    if (side != 0 && side != 1) return nullptr;
    BLE_he_point_pair* answer = nullptr;
    double smallest = 0;
    bool any = false;
    int steps = 0;
    for (BLE_he_point_pair* p = first; p != nullptr && steps < list_limit; p = p->next, ++steps) {
        if (vector_is_null(p->pv[side])) continue;
        const double d = BLE__snapped_length(p->pv[side] - point);
        // The smallest distance is tracked even beyond the limit, but only one below the limit
        // becomes the answer. With limit 1 and distances 5, 0.8 and 0.9, the first sets only the
        // distance, the second becomes the answer and the third is ignored.
        if (!any || d < smallest) {
            any = true;
            smallest = d;
            if (d < limit) answer = p;
        }
        // Nothing meaningfully closer can follow once the distance is within linear precision, so
        // the walk ends early.
        if (smallest <= RES_linear()) break;
    }
    return answer;
}

void BLE__set_pairs_used(BLE_vertex_work_record* holder, BLE_he_point_pair* pair)
{
    if (pair != nullptr) pair->used = true;
    if (holder == nullptr) return;
    for (BLE_he_point_pair* p : holder->pairs)
        if (p != nullptr) p->used = true;
}

namespace {

constexpr int walk_limit = 1 << 20;

double half_session() { return 0.5 * RES_session_linear(); }

// A null tolerance means the entity is precise and counts as half the session precision.
double tolerance_or_half(double t) { return t == NULL_DOUBLE ? half_session() : t; }

vector vertex_point(const VERTEX_s* v)
{
    if (v == nullptr || v->point == nullptr) return null_vector;
    return reinterpret_cast<const POINT_s*>(v->point)->pvec;
}

// Values within linear precision of zero give 0, so a point on the limit itself is neither inside
// nor outside.
int sign_of(double v)
{
    if (v > RES_linear()) return 1;
    if (v < -RES_linear()) return -1;
    return 0;
}

void free_pair(BLE_he_point_pair* p)
{
    // The type blocks belong to the pair and must go first, because their addresses are read from
    // it. The pair is not unlinked here, so a linked one must be taken out of its list beforehand.
    DS_free(p->type[0]);
    DS_free(p->type[1]);
    DS_free(p);
}

BLE_he_point_pair* copy_pair(const BLE_he_point_pair* p)
{
    BLE_he_point_pair* c = BLE__new_he_point_pair();
    // The new pair's own type blocks are remembered before the whole-record copy overwrites their
    // addresses with those of the source.
    BLE_he_type* t0 = c->type[0];
    BLE_he_type* t1 = c->type[1];
    *c = *p;
    *t0 = *p->type[0];
    *t1 = *p->type[1];
    // Restoring the addresses keeps the two pairs independent. Sharing blocks would let a change
    // to one pair alter the other, and freeing both would release the same blocks twice. The list
    // links are still the source's, so the copy must be relinked before use.
    c->type[0] = t0;
    c->type[1] = t1;
    return c;
}

void link_at_head(BLE_face_pair* fp, BLE_he_point_pair* p)
{
    // Both links are overwritten, so the pair must not already be in a list.
    p->previous = nullptr;
    p->next = fp->first_pair;
    if (fp->first_pair != nullptr) fp->first_pair->previous = p;
    fp->first_pair = p;
}

void link_after(BLE_he_point_pair* at, BLE_he_point_pair* p)
{
    p->previous = at;
    // The successor has to be read before `at->next` is changed, or the rest of the list would be
    // lost.
    p->next = at->next;
    if (at->next != nullptr) at->next->previous = p;
    at->next = p;
}

// The radius of a thl or exact side for the special-type-3 test; false
// gives up the pair.
bool bounded_side_radius(double* R, const BLE_he_point_pair* pair, int t, const BLE_face_pair* fp,
                         const BLE_face_blend_data* d)
{
    *R = NULL_DOUBLE;
    if (fp->type == BLE_exact_rb) {
        *R = std::fabs(d->range[t]);
        return true;
    }
    // A thl side succeeds with a null radius, which makes the caller skip its radius comparison.
    if (fp->type == BLE_thl) return true;
    if (fp->type != BLE_var_rad) return false;
    // Spine, law, interval and period are taken from the face pair's `vrb` when there is one and
    // from the blend otherwise. The four must come from the same source, as the law is evaluated
    // at a spine parameter.
    node* spine = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
    node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
    const interval range = fp->vrb != nullptr ? fp->vrb->spine_interval : d->spine_interval;
    const double period = fp->vrb != nullptr ? fp->vrb->spine_period : d->spine_period;
    if (spine == nullptr || law == nullptr) return false;
    // The pair's spine point is projected onto the spine to find the parameter at which the law
    // gives the radius. A failed projection, or a parameter outside the interval, gives up the
    // pair.
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, spine, pair->spine_point);
    cvec on_spine{};
    int code = 0;
    if (!REL_to_curve(&on_spine, &code, 0, &estimate, 0)) return false;
    if (on_spine.t == NULL_DOUBLE) QCU_parameterise_cvec(&on_spine, 0);
    double u = on_spine.t;
    if (!BLE__parm_in_interval(&u, on_spine.t, range.low, range.high, period)) return false;
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, u, law) > 3) return false;
    *R = std::fabs(t == 0 ? at.pvec.x : at.pvec.y);
    return true;
}

// Step 6 of the filing: false gives up the pair.
bool valid_for_special_sides(BLE_he_point_pair* pair, int side, BLE_face_pair* fp, BLE_face_blend* fb, bool check)
{
    const int o = 1 - side;
    const BLE_face_blend_data* d = fb->data;
    const vector& P = pair->pv[side];
    const vector& Q = pair->pv[o];
    const vector& S = pair->spine_point;
    // The cases are tried in order and several return at once, so moving one changes which tests a
    // pair undergoes. In this one, special type 1 is tested only when `check` is set, type 2
    // regardless.
    if ((fp->special[o] == 1 || fp->special[o] == 2) && fp->halfedge[side] == nullptr && fp->type == BLE_exact_rb) {
        if ((check && fp->special[o] == 1) || fp->special[o] == 2)
            return BLE__check_he_pair_side(Q, P, S, NULL_DOUBLE, o, fp, fb, nullptr);
        return true;
    }
    // These two blend types test both sides whatever `check` says, each side against the point on
    // the other.
    if (fp->type == BLE_double_chl || fp->type == BLE_curv_cts) {
        for (int i = 0; i < 2; ++i)
            if (!BLE__check_he_pair_side(pair->pv[i], pair->pv[1 - i], S, pair->parameter, i, fp, fb, nullptr))
                return false;
        return true;
    }
    if (fp->type == BLE_var_rad && fp->special[0] == 2 && fp->special[1] == 2) {
        node* spine = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
        node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
        const interval range = fp->vrb != nullptr ? fp->vrb->spine_interval : d->spine_interval;
        const double period = fp->vrb != nullptr ? fp->vrb->spine_period : d->spine_period;
        const int from[2] = {side, o};
        for (int k = 0; k < 2; ++k) {
            const int at = from[k];
            svec X{};
            QCU_set_svec(&X, fp->face[at] != nullptr ? fp->face[at]->surface : nullptr, pair->pv[at], NULL_DOUBLE,
                         NULL_DOUBLE);
            double dist = 0, half_radius = 0, spine_parameter = 0;
            vector contact{}, centre = S;
            if (!BLE__vrb_distance(&dist, &half_radius, &contact, &centre, &spine_parameter, &X, 1 - at, fp, law,
                                   spine, range, period))
                return false;
            if ((sign_of(dist) == 1) != (fp->flip[k] != 0)) return false;
        }
        return true;
    }
    if (fp->special[0] == 3 || fp->special[1] == 3) {
        const int t = fp->special[0] == 3 ? 0 : 1;
        FACE_s* face = fp->face[t];
        if (face == nullptr || face->surface == nullptr) return false;
        svec X{};
        QCU_set_svec(&X, face->surface, pair->pv[t], NULL_DOUBLE, NULL_DOUBLE);
        vector n{};
        if (QSU_normal(&n, &X, false) != 0) {
            ERR_report(module_name, file_label, "BLE__fill_he_pair", ERR_mild_internal, 0, "Failed to find normal on thl!");
            return false;
        }
        // Turns the surface normal to the blend's side of the face. Sense 0 on a face that is not
        // reversed gives 1; changing either one gives -1, and changing both gives 1 again.
        const double g = (fp->sense[t] != 0) == BLE_face_reversed(face) ? 1.0 : -1.0;
        const double dist = dot(S - pair->pv[t], n) * g;
        double R = NULL_DOUBLE;
        if (!bounded_side_radius(&R, pair, t, fp, d)) return false;
        // The centre may not lie behind the face, but a distance within linear precision of zero
        // still passes.
        if (std::fabs(dist) > RES_linear() && dist <= 0) return false;
        if (R != NULL_DOUBLE) {
            // With `flip` set the centre must not be nearer than the radius; without it, not
            // farther. For a radius of 5, a distance of 4 passes only without `flip`, 6 only with
            // it, and 5 passes either way.
            const int s = sign_of(dist - R);
            if ((s == -1 && fp->flip[t] != 0) || (s == 1 && fp->flip[t] == 0)) return false;
        }
    }
    if (check && fp->special[o] == 1 && !BLE__check_he_pair_side(Q, P, S, NULL_DOUBLE, o, fp, fb, nullptr))
        return false;
    if (fp->special[o] == 2 && fp->type == BLE_var_rad &&
        !BLE__check_he_pair_side(Q, P, S, pair->parameter, o, fp, fb, nullptr))
        return false;
    return true;
}

}  // namespace

void BLE__free_he_pair(BLE_he_point_pair* pair) { free_pair(pair); }

BLE_he_point_pair* BLE__copy_he_pair(const BLE_he_point_pair* pair) { return copy_pair(pair); }

// Tells whether the face on this side has the signed radius of the blend there, so that the blend
// fits the face itself. Only the first halfedge of the face's first loop is consulted.
bool BLE__side_radius_matches(const BLE_face_blend* fb, const BLE_face_pair* fp, int side)
{
    if (fb == nullptr || fb->data == nullptr || fp == nullptr || (side != 0 && side != 1)) return false;
    if (fp->special[side] == 1) return false;
    const FACE_s* face = fp->face[side];
    if (face == nullptr || face->loop == nullptr || face->loop->halfedge == nullptr) return false;
    double radius = 0;
    if (!BLE_he_face_radius(&radius, face->loop->halfedge)) return false;
    // The sign is turned once outright, once more for a reversed face and once more for a set
    // sense. A radius of 5 on a face that is not reversed with sense 0 becomes -5, which matches a
    // blend range of -5.
    radius = -radius;
    if (BLE_face_reversed(face)) radius = -radius;
    if (fp->sense[side] != 0) radius = -radius;
    return std::fabs(radius - fb->data->range[side]) <= RES_linear();
}

// Sets position, halfedge and vertex of one side from where the point lies in that side's face. It
// may also take over the other side's entry, so the order of calls for the two sides matters.
void classify_side_point(BLE_he_point_pair* pair, vector point, int side, BLE_face_pair* fp, BLE_face_blend* fb)
{
    BLE_he_type* type = pair->type[side];
    FACE_s* face = fp->face[side];
    if (face == nullptr || face->surface == nullptr || vector_is_null(point)) {
        type->position = BLE_outside;
        pair->he[side] = nullptr;
        return;
    }
    svec X{};
    QCU_set_svec(&X, face->surface, point, NULL_DOUBLE, NULL_DOUBLE);
    int result = 0;
    node* e = nullptr;
    QTP_point_in_face(&result, &e, &X, 1, face, nullptr);
    HALFEDGE_s* h = fp->halfedge[side];
    if (result == QTP_point_inside) {
        // When the face pair has a halfedge on this side, contact is expected on that halfedge, so
        // a point in the interior of the face counts as outside.
        type->position = h != nullptr ? BLE_outside : BLE_inside;
        pair->he[side] = nullptr;
        return;
    }
    if (result != QTP_point_on_boundary || e == nullptr) {
        type->position = BLE_outside;
        pair->he[side] = nullptr;
        return;
    }
    HALFEDGE_s* found = nullptr;
    bool on_h_edge = false;
    const bool at_vertex = DS_node_type(e) == VERTEX_nt;
    if (at_vertex) {
        auto* v = reinterpret_cast<VERTEX_s*>(e);
        if (h == nullptr) {
            // The last halfedge of this face among those of the edges at v.
            HALFEDGE_s* start = v->halfedge;
            int steps = 0;
            // Each edge at the vertex is tried with both of its halfedges, since either may border
            // this face. The walk ends at a null link, on returning to the start or at the bound.
            for (HALFEDGE_s* k = start; k != nullptr && steps < walk_limit; ++steps) {
                for (HALFEDGE_s* c : {k, k->other})
                    if (c != nullptr && c->loop != nullptr && c->loop->face == face) found = c;
                k = k->next_at_vx;
                if (k == start) break;
            }
        } else if (v == h->vertex) {
            // At an end of the given halfedge the boundary continues onto the neighbour: the next
            // halfedge at its own vertex, the previous one at its partner's vertex. Any other
            // vertex leaves nothing found and ends as outside.
            found = h->forward;
        } else if (h->other != nullptr && v == h->other->vertex) {
            found = h->backward;
        }
    } else if (DS_node_type(e) == EDGE_nt) {
        auto* edge = reinterpret_cast<EDGE_s*>(e);
        if (h == nullptr) {
            for (HALFEDGE_s* c : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr})
                if (c != nullptr && c->loop != nullptr && c->loop->face == face) found = c;
        } else {
            // A point within the given halfedge's own edge is no crossing to another halfedge. It
            // is remembered here and becomes inside below, with no halfedge recorded.
            on_h_edge = edge == h->edge;
        }
    }
    pair->he[side] = found;
    if (found != nullptr) {
        type->position = BLE_he_unset;
        type->vx = at_vertex ? reinterpret_cast<VERTEX_s*>(e) : nullptr;
    } else if (on_h_edge) {
        type->position = BLE_inside;
        type->vx = nullptr;
    } else {
        type->position = BLE_outside;
        return;
    }
    // When the blend on the other side fits that side's face, this side takes the entry the other
    // side holds at this moment. Points off the boundary have returned before this.
    if (BLE__side_radius_matches(fb, fp, 1 - side)) {
        type->entry = pair->type[1 - side]->entry;
    }
}

// Files one contact according to `mode`: 0 for a contact on a known halfedge, 1 for a single pair
// kept as `current_pair`, 2 for a limit and 3 for a transition. It returns nothing, so a caller
// sees the outcome only in the face pair.
void BLE__fill_he_pair(HALFEDGE_s* he, vector this_point, vector other_point, double parameter, int entry,
                       int spine_dir, int side, BLE_face_pair* fp, BLE_face_blend* fb, int mode, HALFEDGE_s* coi,
                       VERTEX_s* vertex, vector spine_point, bool check)
{
    BLE_he_point_pair* pair = BLE__new_he_point_pair();
    if (vector_is_null(spine_point)) {
        ERR_report(module_name, file_label, "BLE__fill_he_pair", ERR_mild_internal, 0,
                   "GIVEN A NULL SPINE_POINT : NOT ALLOWED ANYMORE");
        return;
    }
    if (fp == nullptr || fb == nullptr || fb->data == nullptr || (side != 0 && side != 1)) return;
    const int o = 1 - side;
    pair->pv[side] = this_point;
    pair->pv[o] = other_point;
    pair->parameter = parameter;
    pair->spine_dir = spine_dir;
    pair->spine_point = spine_point;

    // Without a given vertex, the ends of the halfedge are tried by position. The null test on the
    // point comes first because it also covers a null vertex, whose tolerance could not be read.
    // If both ends match, the later one stands.
    if (he != nullptr && vertex == nullptr) {
        for (VERTEX_s* v : {he->vertex, he->other != nullptr ? he->other->vertex : nullptr}) {
            const vector at = vertex_point(v);
            if (!vector_is_null(at) && BLE__coincide(at, this_point, tolerance_or_half(v->tolerance) + half_session()))
                vertex = v;
        }
    }
    BLE_he_type* mine = pair->type[side];
    mine->coi = coi;
    mine->vx = vertex;
    mine->entry = entry;
    // On a closed edge both ends are the same vertex, so one crossing there counts twice.
    if (vertex != nullptr && (entry == BLE_enter || entry == BLE_leave))
        mine->count = he != nullptr && he->other != nullptr && he->vertex == he->other->vertex ? 2 : 1;

    // The pair takes the loosest tolerance of its edge, its vertex and the halfedges of special
    // sides, since the contact is no more exact than the least exact of them.
    double tolerance = 0;
    if (he != nullptr && he->edge != nullptr) tolerance = tolerance_or_half(he->edge->tolerance);
    if (vertex != nullptr) tolerance = std::max(tolerance, tolerance_or_half(vertex->tolerance));
    for (int k = 0; k < 2; ++k)
        if (fp->special[k] != 0 && fp->halfedge[k] != nullptr && fp->halfedge[k]->edge != nullptr)
            tolerance = std::max(tolerance, tolerance_or_half(fp->halfedge[k]->edge->tolerance));
    // A tolerance within half precision is stored as 0, and comparisons then use the session
    // precision in its place.
    pair->tolerance = RES_is_within_half_precision(tolerance) ? 0 : tolerance;

    if (!valid_for_special_sides(pair, side, fp, fb, check)) return;

    if (mode != 1) {
        // The halfedge has to be set before the search, because a merge carries over the point
        // only along with a halfedge. Mode 1 skips both steps, so its pair is never merged.
        pair->he[side] = he;
        if (BLE_he_point_pair* found = BLE__find_he_pair(fp->first_pair, pair); found != nullptr) {
            // Limits and transitions add nothing to a pair already there, and a `BLE_term` pair is
            // complete with its leave copy, so the new pair is dropped.
            if (mode == 2 || mode == 3 || found->type[side]->entry == BLE_term) {
                free_pair(pair);
                return;
            }
            // A changed entry may spread to the other side only if the found pair's sides agree so
            // far and the blend fits the face on this side alone.
            const bool copy_entry = found->type[0]->entry == found->type[1]->entry &&
                                    BLE__side_radius_matches(fb, fp, side) && !BLE__side_radius_matches(fb, fp, o);
            if (mode == 0) mine->position = BLE_he_unset;
            BLE__merge_he_pairs(found, pair, copy_entry);
            return;
        }
    }

    const double t = RES_is_within_half_precision(pair->tolerance) ? RES_session_linear() : pair->tolerance;
    const bool coincident = !vector_is_null(pair->pv[0]) && !vector_is_null(pair->pv[1]) &&
                            BLE__coincide(pair->pv[0], pair->pv[1], t);
    if (fp->type == BLE_disc && coincident) {
        double r[2];
        for (int k = 0; k < 2; ++k) {
            // The distance to the centre gets a sign from the face's orientation and sense, so
            // that a step along the surface normal leads back to the centre. A distance of 3 stays
            // 3 when reversal and sense agree and becomes -3 otherwise.
            r[k] = BLE__snapped_length(pair->pv[k] - spine_point);
            if (fp->face[k] == nullptr || BLE_face_reversed(fp->face[k]) != (fp->sense[k] != 0)) r[k] = -r[k];
        }
        // If the centre coincides with the contact too, the radius has vanished and there is
        // nothing to compare. Otherwise the centres computed from the two faces must agree, or the
        // pair is dropped.
        if (!BLE__coincide(spine_point, pair->pv[0], t)) {
            vector centre[2];
            for (int k = 0; k < 2; ++k) {
                svec X{};
                vector n{};
                if (fp->face[k] == nullptr ||
                    QSU_normal(&n, QCU_set_svec(&X, fp->face[k]->surface, pair->pv[k], NULL_DOUBLE, NULL_DOUBLE),
                               false) != 0) {
                    free_pair(pair);
                    return;
                }
                centre[k] = pair->pv[k] + r[k] * n;
            }
            if (!BLE__coincide(centre[0], centre[1], t)) {
                free_pair(pair);
                return;
            }
        }
    }

    pair->entry = entry;
    switch (mode) {
    case 0:
        mine->position = BLE_he_unset;
        if (!vector_is_null(other_point)) classify_side_point(pair, other_point, o, fp, fb);
        break;
    case 1:
        classify_side_point(pair, this_point, side, fp, fb);
        if (!vector_is_null(other_point)) classify_side_point(pair, other_point, o, fp, fb);
        fp->current_pair = pair;
        break;
    case 2:
        classify_side_point(pair, this_point, side, fp, fb);
        // Set after the classification, which writes a position of its own; the halfedge and
        // vertex it found are kept.
        mine->position = BLE_limit;
        if (!vector_is_null(other_point)) classify_side_point(pair, other_point, o, fp, fb);
        pair->type[o]->position = BLE_limit;
        break;
    case 3:
        mine->position = BLE_transition;
        pair->type[o]->position = BLE_transition;
        break;
    default:
        break;
    }
    if (mode != 1) link_at_head(fp, pair);

    if (coincident) {
        // A limit mark would hide where the points lie, so a coincident pair is classified again
        // to get real positions.
        for (int k = 0; k < 2; ++k)
            if (pair->type[k]->position == BLE_limit) classify_side_point(pair, pair->pv[k], k, fp, fb);
        pair->type[0]->entry = BLE_term;
        pair->type[1]->entry = BLE_term;
        // The copy is taken once both sides are `BLE_term`, so the two differ only in their
        // overall entry and links. It has its own type blocks and must be freed separately.
        BLE_he_point_pair* copy = copy_pair(pair);
        pair->entry = BLE_enter;
        copy->entry = BLE_leave;
        // A single pair stays out of the list, its leave copy after it.
        link_after(pair, copy);
    }
}
