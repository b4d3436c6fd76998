// BLE_CORNER_END: where a face blend stops at a blend corner. The kind of
// the first interval of the corner's end boundary decides whether the blend
// runs on over its face (traced onward and closed against the face's loop),
// ends at a point between two bodies, or ends in a sheet edge; the point
// where it stops and the entity that stops it are recorded as a point value
// of the face blend.
//
// Kept true: a point value (flag 4) is pushed only with the result 2; the
// temporary arrays of the closed-loop test are freed on every exit; every
// walk over chains of records, intervals, loops and corners is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

constexpr int corner_walk_limit = 1 << 16;

bool is_set(double t) { return t != NULL_DOUBLE; }

double half_session() { return 0.5 * RES_session_linear(); }

node* surface_of(const FACE_s* f) { return f != nullptr ? f->surface : nullptr; }

FACE_s* face_across(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he->other) : nullptr; }

node* body_of(const FACE_s* f)
{
    return f != nullptr && f->shell != nullptr ? reinterpret_cast<node*>(f->shell->body) : nullptr;
}

// An array in work memory of the current frame, freed on every exit.
template <typename T>
class temp_array {
public:
    explicit temp_array(int n)
        : data_(n > 0 ? static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr)) : nullptr),
          scope_(data_)
    {
        for (int i = 0; i < n; ++i) data_[i] = T{};
    }
    T& operator[](int i) { return data_[i]; }
    T* data() { return data_; }

private:
    T* data_;
    DS_block_scope scope_;
};

// One end of the corner: the point pair it is taken at and what it yields.
struct corner_end {
    BLE_vertex_work_record* record;  // the record whose pair it is (moved along the chain)
    BLE_he_point_pair* pair;
    int index;   // the pair's index in the record
    int side;    // 0 or 1
    bool moved;
    HALFEDGE_s* he;
    vector point;
    // The end entity and whether the end is internal.
    node* entity;
    bool internal;
    bool open;
    double kept_distance;  // null unless a halfedge was found by coercion
};

int pair_position(const BLE_he_point_pair* p, int side)
{
    return p != nullptr && p->type[side] != nullptr ? p->type[side]->position : BLE_unset;
}

VERTEX_s* pair_vertex(const BLE_he_point_pair* p, int side)
{
    return p != nullptr && p->type[side] != nullptr ? p->type[side]->vx : nullptr;
}

// Moves the end on across neighbouring records while the face blend runs
// through and its pair lies outside; back to its start when the chain ends
// first. Then its halfedge and point.
void settle_end(corner_end* e, BLE_vertex_work_record* record, int index, int side, bool forward,
                const BLE_face_blend_data* data)
{
    e->record = record;
    e->index = index;
    e->side = side;
    e->pair = record->pairs[index];
    e->moved = false;
    e->kept_distance = NULL_DOUBLE;
    if (data->through != 0 && pair_position(e->pair, side) == BLE_outside) {
        BLE_vertex_work_record* r = record;
        int n = 0;
        while (n++ < corner_walk_limit) {
            r = forward ? r->next : r->previous;
            if (r == nullptr || r == record) break;
            if (pair_position(r->pairs[index], side) != BLE_outside) {
                e->record = r;
                e->pair = r->pairs[index];
                e->moved = true;
                break;
            }
        }
    }
    const BLE_junction_faces* faces = record->faces;
    e->he = e->pair != nullptr && e->pair->he[side] != nullptr ? e->pair->he[side]
            : faces != nullptr                                 ? faces->cliff[side]
                                                               : nullptr;
    e->point = e->pair != nullptr ? e->pair->pv[side] : null_vector;
}

// An open edge at the vertex: an edge there with a halfedge on one side only.
bool open_edge_at(VERTEX_s* v) { return v != nullptr && BLE_vertex_open_halfedge(v, nullptr) != nullptr; }

// Whether the end stays open: the face across its halfedge has no surface,
// or its classification vertex has an open edge.
bool stays_open(const corner_end& e)
{
    if (e.he != nullptr && surface_of(face_across(e.he)) == nullptr) return true;
    return open_edge_at(pair_vertex(e.pair, e.side));
}

// The entity of an end that does not stay open: its halfedge, else the face
// pair's face of its side.
node* end_entity(const corner_end& e, const BLE_junction_faces* faces)
{
    if (e.he != nullptr) return reinterpret_cast<node*>(e.he);
    return faces != nullptr ? reinterpret_cast<node*>(faces->face[e.side]) : nullptr;
}

bool is_halfedge(const node* n) { return n != nullptr && DS_node_type(n) == HALFEDGE_nt; }

// The tolerance of the record's fbb IFA end at the first end (upper end of
// the last interval's IFA interval) or at the second (lower end of the
// first's); null without one.
IFA_e* fbb_ifa_end(BLE_vertex_work_record* w, int side, bool at_first_end)
{
    const BLE_boundary* b = w->side[side];
    if (b == nullptr) return nullptr;
    const BLE_interval* i = at_first_end ? b->last : b->first;
    if (i == nullptr || i->imp == nullptr) return nullptr;
    return at_first_end ? i->imp->upper : i->imp->lower;
}

// Pushes the end record (flag 4) onto the face blend's point values.
void push_end_record(BLE_face_blend* fb, node* reference, vector point)
{
    BLE_point_value* v = BLE__new_point_value();
    v->flag = 4;
    v->reference = reference;
    v->point = point;
    v->next = fb->point_values;
    fb->point_values = v;
}

// Chooses and pushes the end record from the two ends.
void record_end(BLE_face_blend* fb, const BLE_junction_faces* faces, const corner_end& a, const corner_end& b,
                int kind)
{
    const bool both_halfedges = is_halfedge(a.entity) && is_halfedge(b.entity);
    if ((kind == BLE_in_face_ext || kind == BLE_in_sheet_edge) && !(both_halfedges && !(a.internal && b.internal))) {
        FACE_s* candidates[2];
        const corner_end* ends[2] = {&a, &b};
        for (int k = 0; k < 2; ++k) {
            const corner_end& e = *ends[k];
            FACE_s* across = is_halfedge(e.entity) ? face_across(reinterpret_cast<HALFEDGE_s*>(e.entity)) : nullptr;
            candidates[k] = e.internal && surface_of(across) != nullptr ? across
                            : faces != nullptr                          ? faces->face[e.side]
                                                                        : nullptr;
        }
        const int which = face_too_curved(candidates, fb);
        if (which == 0 || which == 1) {
            push_end_record(fb, reinterpret_cast<node*>(candidates[which]), ends[which]->point);
            return;
        }
    }
    const auto edge_of = [](node* he) { return reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(he)->edge); };
    if (both_halfedges) {
        if (a.internal && !b.internal)
            push_end_record(fb, edge_of(b.entity), b.point);
        else
            push_end_record(fb, edge_of(a.entity), a.point);
    } else if (is_halfedge(a.entity)) {
        push_end_record(fb, edge_of(a.entity), a.point);
    } else if (is_halfedge(b.entity)) {
        push_end_record(fb, edge_of(b.entity), b.point);
    } else {
        push_end_record(fb, a.entity, a.point);
    }
}

// The end between two bodies (kind 6): 0 or 2.
int point_end(BLE_corner_record* corner, BLE_vertex_work_record* w, corner_end& a, corner_end& b, bool forward)
{
    const BLE_junction_faces* faces = w->faces;
    if (faces == nullptr || body_of(faces->face[0]) == body_of(faces->face[1])) return 0;
    int result = 0;
    if (!stays_open(a)) {
        result = 2;
        a.entity = end_entity(a, faces);
    }
    const bool second_open = stays_open(b);
    if (second_open && result != 2) return 0;
    if (!second_open) {
        result = 2;
        b.entity = end_entity(b, faces);
    }
    BLE_vertex_work_record* other_record = forward ? corner->second : corner->first;
    const BLE_boundary* other = other_record == nullptr ? nullptr : forward ? other_record->cap[1] : other_record->cap[0];
    if (other != nullptr && other->first != nullptr && other->first->type == BLE_pnt_face) {
        const BLE_he_point_pair* p1 = w->pairs[forward ? 2 : 0];
        const BLE_he_point_pair* p2 = w->pairs[forward ? 1 : 3];
        if (p1 != nullptr && p2 != nullptr && !vector_is_null(a.point) && !vector_is_null(b.point) &&
            BLE__coincide(a.point, p1->pv[a.side], RES_linear()) && BLE__coincide(b.point, p2->pv[b.side], RES_linear()))
            return 0;
    }
    return result;
}

// Finds an end halfedge of the face of the end's side by coercing the end
// point onto every halfedge's tolerant curve; the nearest is kept.
void nearest_face_halfedge(corner_end& e, FACE_s* face, double tolerance)
{
    if (face == nullptr || vector_is_null(e.point)) return;
    double best = NULL_DOUBLE;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && n < corner_walk_limit; l = l->next, ++n) {
        HALFEDGE_s* h = l->halfedge;
        for (int k = 0; h != nullptr && k < corner_walk_limit; ++k) {
            tol_cvec ts{}, te{};
            tol_bounded_curve piece{};
            bool sense = false;
            if (QTP_tol_bcurve_of_halfedge(&piece, &sense, &ts, &te, h, true) != nullptr && piece.start != nullptr &&
                piece.start->curve != nullptr) {
                cvec on{};
                if (COI_pvec_bcurve_apprx(&on, e.point, tolerance, &piece)) {
                    const double d = BLE__snapped_length(on.pvec - e.point);
                    if (!is_set(best) || d < best) {
                        best = d;
                        e.he = h;
                    }
                }
            }
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
    if (is_set(best)) {
        e.kept_distance = best;
        if (surface_of(face_across(e.he)) == nullptr) e.open = true;
    }
}

// The end in a sheet edge (kind 14): 0 or 2.
int sheet_edge_end(BLE_vertex_work_record* w, BLE_interval* E, corner_end& a, corner_end& b,
                   const BLE_face_blend_data* data)
{
    const BLE_junction_faces* faces = w->faces;
    int result = 0;
    corner_end* ends[2] = {&a, &b};
    IFA_e* records[2] = {fbb_ifa_end(w, a.side, true), fbb_ifa_end(w, b.side, false)};
    for (int k = 0; k < 2; ++k) {
        corner_end& e = *ends[k];
        e.open = stays_open(e);
        if (!e.open && e.he == nullptr && pair_vertex(e.pair, e.side) == nullptr && records[k] != nullptr &&
            is_set(data->tolerance)) {
            const double t = is_set(records[k]->tolerance) ? records[k]->tolerance : 0.0;
            if (t < data->tolerance - RES_linear())
                nearest_face_halfedge(e, faces != nullptr ? faces->face[e.side] : nullptr, data->tolerance);
        }
        if (!e.open) {
            result = 2;
            e.entity = end_entity(e, faces);
            e.internal = pair_position(e.pair, e.side) == BLE_internal && !e.moved && e.pair != nullptr &&
                         e.he == e.pair->he[e.side] && e.he != nullptr;
        }
    }
    if (result == 2) return 2;
    if (!is_set(a.kept_distance) && !is_set(b.kept_distance)) return 0;
    if (is_set(a.kept_distance) && records[0] != nullptr) records[0]->tolerance = a.kept_distance;
    if (is_set(b.kept_distance) && records[1] != nullptr) records[1]->tolerance = b.kept_distance;
    if (records[0] != nullptr && records[1] != nullptr && !vector_is_null(a.point) && !vector_is_null(b.point)) {
        const double t0 = is_set(records[0]->tolerance) ? records[0]->tolerance : 0.0;
        const double t1 = is_set(records[1]->tolerance) ? records[1]->tolerance : 0.0;
        if (BLE__coincide(a.point, b.point, t0 + t1)) E->type = BLE_pnt_face;
    }
    return 0;
}

}  // namespace

int face_too_curved(FACE_s* const faces[2], BLE_face_blend* fb)
{
    if (faces == nullptr || fb == nullptr || fb->data == nullptr) return -1;
    const BLE_face_blend_data* d = fb->data;
    double radius = NULL_DOUBLE;
    if (d->type == BLE_exact_rb) {
        if (is_set(d->range[0])) radius = std::fabs(d->range[0]);
    } else if (d->type == BLE_var_rad) {
        if (d->law == nullptr) return -1;
        cvec s{}, e{};
        CNS_bound_whole_curve(&s, &e, d->law);
        box b = null_box;
        if (s.curve == nullptr || QCU_box(&b, &s, &e, false) != 0) return -1;
        radius = ((b.x.high + b.y.high) / 2 + (b.x.low + b.y.low) / 2) / 2;
    } else {
        return -1;
    }
    if (!is_set(radius)) return -1;
    for (int k = 0; k < 2; ++k) {
        const FACE_s* f = faces[k];
        if (f == nullptr || f->surface == nullptr) continue;
        const bool sign_plus = (f->sense == '-') == (d->sense[k] != 0);
        const QSU_min_radii_t r = QSU_min_radii(f->surface, 0, nullptr, 0);
        const double limit = sign_plus ? r.concave_radius : r.convex_radius;
        if (is_set(limit) && radius > limit) return k;
    }
    return -1;
}

namespace {

// The tolerance of a halfedge's edge, half the session linear precision
// when null.
double edge_tolerance_or_half(const HALFEDGE_s* he)
{
    const double t = he != nullptr && he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE;
    return is_set(t) ? t : half_session();
}

double vertex_tolerance_or_half(const VERTEX_s* v)
{
    return v != nullptr && is_set(v->tolerance) ? v->tolerance : half_session();
}

// The cvec of a point relaxed onto a curve; false when relaxation fails.
bool relaxed_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = 0;
    return REL_to_curve(out, &code, 0, &estimate, 0) && code == 0;
}

// Whether the end halfedges' partners lie in one loop, and the halfedges
// of that loop from the first partner forward to the second, passing over
// halfedges whose own partner lies in the same loop.
bool loop_between(std::vector<HALFEDGE_s*>* out, HALFEDGE_s* from, HALFEDGE_s* to)
{
    if (from == nullptr || to == nullptr || from->loop == nullptr || from->loop != to->loop) return false;
    HALFEDGE_s* h = from;
    for (int n = 0; h != nullptr && n < corner_walk_limit; ++n, h = h->forward) {
        const bool inner = h->other != nullptr && h->other->loop == h->loop;
        if (!inner || h == from || h == to) out->push_back(h);
        if (h == to) return true;
    }
    return false;
}

// The closed-loop test of an end on face F: the end interval, the traced
// intervals and the partners' loop between the two end halfedges. 2 when
// the loop closes on the face's side, 0 otherwise.
int closed_loop_test(BLE_interval* E, BLE_boundary* traced, corner_end& a, corner_end& b, bool c_first, double T)
{
    FACE_s* F = E->face;
    node* surface = surface_of(F);
    if (surface == nullptr) return 0;
    if (traced != nullptr && traced->first != nullptr) {
        if (c_first) {
            IFA_i* imp = traced->first->imp;
            if (imp == nullptr || imp->lower == nullptr) return 2;
            HALFEDGE_s* h = imp->lower->vertex != nullptr ? BLE_vertex_open_halfedge(imp->lower->vertex, F)
                                                          : imp->lower->halfedge;
            if (h == nullptr || h->other == nullptr) return 2;
            b.he = h->other;
        } else {
            IFA_i* imp = traced->last->imp;
            if (imp == nullptr || imp->upper == nullptr) return 2;
            HALFEDGE_s* h = imp->upper->vertex != nullptr ? BLE_vertex_open_halfedge(imp->upper->vertex, F)
                                                          : imp->upper->halfedge;
            if (h != nullptr && imp->upper->vertex != nullptr) h = h->forward;
            if (h == nullptr || h->other == nullptr) return 2;
            a.he = h->other;
        }
    }
    if (a.he == nullptr || b.he == nullptr) return 2;
    std::vector<HALFEDGE_s*> loop;
    if (!loop_between(&loop, a.he->other, b.he->other)) return 2;

    std::vector<BLE_interval*> pieces;
    for (BLE_interval* i = traced != nullptr ? traced->first : nullptr;
         i != nullptr && static_cast<int>(pieces.size()) < corner_walk_limit; i = i->next)
        pieces.push_back(i);
    const int t = static_cast<int>(pieces.size());
    const int n = 1 + t + static_cast<int>(loop.size());
    temp_array<cvec> ends(2 * n);
    temp_array<bounded_curve> curves(n);
    temp_array<unsigned char> reversed(n);
    temp_array<interval> u(n), v(n);
    temp_array<double> tolerances(n), junctions(n);
    temp_array<HALFEDGE_s*> halfedge_at(n);
    temp_array<IFA_i*> imp_at(n);

    const auto set_entry = [&](int k, const cvec& s, const cvec& e, bool flag, double tol) {
        ends[2 * k] = s;
        ends[2 * k + 1] = e;
        curves[k] = bounded_curve{&ends[2 * k], &ends[2 * k + 1]};
        reversed[k] = flag ? 1 : 0;
        tolerances[k] = tol;
    };
    const int e_index = c_first ? 0 : t;
    set_entry(e_index, E->start, E->end, true, T);
    for (int k = 0; k < t; ++k) {
        const int at = c_first ? t - k : t - 1 - k;
        set_entry(at, pieces[static_cast<size_t>(k)]->start, pieces[static_cast<size_t>(k)]->end, false, T);
        imp_at[at] = pieces[static_cast<size_t>(k)]->imp;
    }
    for (int j = 0; j < static_cast<int>(loop.size()); ++j) {
        HALFEDGE_s* h = loop[static_cast<size_t>(j)];
        bool sense = false;
        cvec s{}, e{};
        QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
        if (s.curve == nullptr) return 0;
        const int at = n - 1 - j;
        set_entry(at, s, e, true, edge_tolerance_or_half(h));
        halfedge_at[at] = h;
    }
    // Parameter boxes and junction tolerances.
    for (int k = 0; k < n; ++k) {
        HALFEDGE_s* h = halfedge_at[k];
        if (h == nullptr || k == t + 1 || n == 2) {
            svec at{surface, ends[2 * k].pvec, NULL_DOUBLE, NULL_DOUBLE};
            bool exact = false;
            if (!QCS_bcurve_extremes(&u[k], &v[k], &exact, &at, &ends[2 * k], &ends[2 * k + 1], false)) return 0;
        } else if (QTP_parameter_box(&u[k], &v[k], reinterpret_cast<node*>(h), 0, nullptr) != 1) {
            return 0;
        }
        if (h != nullptr) {
            HALFEDGE_s* first = h->edge != nullptr ? h->edge->halfedge : nullptr;
            HALFEDGE_s* named = first != nullptr && h->sense == '+' ? first->other : first;
            junctions[k] = vertex_tolerance_or_half(named != nullptr ? named->vertex : nullptr);
        } else if (k != e_index) {
            IFA_i* imp = c_first ? (k >= 1 ? imp_at[k] : nullptr) : imp_at[k];
            IFA_e* end = imp == nullptr ? nullptr : c_first ? imp->upper : imp->lower;
            junctions[k] = end != nullptr && is_set(end->tolerance) ? end->tolerance : half_session();
        } else {
            junctions[k] = T;
        }
    }
    if (n > 1) junctions[t] = std::fmax(tolerances[0], tolerances[1]);
    junctions[n - 1] = std::fmax(tolerances[0], tolerances[n - 1]);

    // The loop's halfedges are joined to the end interval and the traced
    // boundary at their points.
    const bool tiny = RES_is_within_half_precision(T);
    const auto join = [&](int k, bool at_end, vector point) {
        cvec& c = ends[2 * k + (at_end ? 1 : 0)];
        if (tiny && RES_is_within_half_precision(tolerances[k])) {
            c = cvec{c.curve, point, NULL_DOUBLE};
            QCU_parameterise_cvec(&c, 0);
            return true;
        }
        cvec on{};
        if (!relaxed_onto_curve(&on, c.curve, point)) return false;
        c = on;
        return true;
    };
    if (n - 1 > t && !join(n - 1, true, reversed[0] != 0 ? ends[0].pvec : ends[1].pvec)) return 0;
    if (t + 1 < n && !join(t + 1, false, reversed[t] != 0 ? ends[2 * t + 1].pvec : ends[2 * t].pvec)) return 0;

    const QCS_loop_class answer =
        QCS_inside_bcurve_loop(nullptr, curves.data(), n, reversed.data(), u.data(), v.data(), surface, nullptr, 0,
                               true, tolerances.data(), junctions.data(), nullptr, true, QCS_flip_disallowed);
    const bool face_reversed = BLE_face_reversed(F);
    return (answer == 1 && !face_reversed) || (answer == 0 && face_reversed) ? 2 : 0;
}

// The closed-loop test with the end halfedges as the ends' entities when
// it ends the blend (also when the loop cannot be built).
int closed_loop_end(BLE_interval* E, BLE_boundary* traced, corner_end& a, corner_end& b, bool c_first, double T)
{
    const int result = closed_loop_test(E, traced, a, b, c_first, T);
    if (result == 2) {
        a.entity = reinterpret_cast<node*>(a.he);
        b.entity = reinterpret_cast<node*>(b.he);
    }
    return result;
}

// The end at the point pairs: result 2 with the two end halfedges (none
// for an end without one; only the point and sheet-edge ends fall back on
// the face pair's face). An end is internal when its pair lies inside and
// its halfedge is the pair's own.
int end_at_point_pairs(corner_end& a, corner_end& b)
{
    for (corner_end* e : {&a, &b}) {
        e->entity = reinterpret_cast<node*>(e->he);
        e->internal = pair_position(e->pair, e->side) == BLE_internal && e->he != nullptr && e->pair != nullptr &&
                      e->he == e->pair->he[e->side];
    }
    return 2;
}

// Whether the two end intervals cross on the surface (a crossing of a kind
// other than a touch from one side, 3, counts).
bool end_intervals_cross(BLE_interval* E, BLE_interval* E2, node* surface)
{
    const double t1 = is_set(E->tolerance) ? E->tolerance : 0.0;
    const double t2 = is_set(E2->tolerance) ? E2->tolerance : 0.0;
    const double sum = t1 + t2;
    ICC_result crossings{};
    int found = 0;
    if (RES_is_within_half_precision(sum / 2)) {
        found = ICC_intersect_bcurves(&crossings, CNS_bcurve_of_cvecs(&E->start, &E->end),
                                      CNS_bcurve_of_cvecs(&E2->start, &E2->end), surface, null_box, nullptr);
    } else {
        tol_cvec e4[4];
        const cvec* given[4] = {&E->start, &E->end, &E2->start, &E2->end};
        for (int k = 0; k < 4; ++k)
            QCU_set_tol_cvec(&e4[k], given[k]->curve, given[k]->pvec, given[k]->t, sum, given[k]->pvec);
        found = ICC_intersect_tol_bcurves(&crossings, tol_bounded_curve{&e4[0], &e4[1], sum},
                                          tol_bounded_curve{&e4[2], &e4[3], sum}, surface, null_box, sum);
    }
    if (found != 1) return false;
    int k = 0;
    for (ICC_result* r = &crossings; r != nullptr && r->cvec_1 != nullptr && k < corner_walk_limit; r = r->next, ++k)
        if (r->crossing != 3) return true;
    return false;
}

// Whether any traced interval meets the face (its curve run backwards on a
// private copy when `reverse`, so the traced intervals keep their curves).
bool traced_meets_face(const BLE_boundary* traced, FACE_s* face, bool reverse)
{
    int m = 0;
    for (const BLE_interval* i = traced->first; i != nullptr && m < corner_walk_limit; i = i->next, ++m) {
        if (i->start.curve == nullptr) continue;
        cvec s = i->start, e = i->end;
        if (reverse) {
            node* copy = GDS_plagiarize(s.curve, DS_temporary);
            if (copy == nullptr) continue;
            cvec cs{copy, e.pvec, NULL_DOUBLE}, ce{copy, s.pvec, NULL_DOUBLE};
            GDS_flip_sense(copy);
            QCU_parameterise_cvec(&cs, 0);
            QCU_parameterise_cvec(&ce, 0);
            s = cs;
            e = ce;
        }
        IFA_i* list = nullptr;
        if (IFA_face_x_curve(&list, face, &s, &e, IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr, false, 0,
                             0) != IFA_no_intersection)
            return true;
    }
    return false;
}

// The in-face extension end (kind 5).
int extension_end(BLE_corner_record* corner, bool forward, BLE_face_blend* fb, BLE_vertex_work_record* w,
                  BLE_boundary* EB, BLE_interval* E, corner_end& a, corner_end& b)
{
    const BLE_face_blend_data* data = fb->data;
    const BLE_junction_faces* faces = w->faces;
    FACE_s* F = E->face;
    if (faces == nullptr || F == nullptr || surface_of(F) == nullptr) return 0;
    const double T = is_set(w->tolerance) && !RES_is_within_half_precision(w->tolerance) ? w->tolerance : half_session();
    const double record_tol = is_set(w->tolerance) && w->tolerance > RES_session_linear() ? w->tolerance
                                                                                        : RES_session_linear();
    const bool differ = faces->convex[0] != faces->convex[1];
    BLE_boundary* traced = BLE_create_boundary();
    LIST_s* visited = LIS_create(4, 0);
    const unsigned char orientation = (BLE_face_reversed(F) != differ) ? 1 : 0;

    // Both ends against one face: the closed loop decides at once.
    const auto same_face_across = [&](HALFEDGE_s* x, HALFEDGE_s* y) {
        FACE_s* f = face_across(x);
        return f != nullptr && f == face_across(y) && surface_of(f) != nullptr;
    };
    bool same = same_face_across(a.he, b.he);
    if (same && a.record != b.record) {
        const BLE_he_point_pair* pa = w->pairs[a.index];
        const BLE_he_point_pair* pb = w->pairs[b.index];
        same = pa != nullptr && pb != nullptr && same_face_across(pa->he[a.side], pb->he[b.side]);
    }
    const bool c_first = !same && surface_of(face_across(a.he)) != nullptr && face_across(a.he) == F;
    int result = 0;
    bool meeting = false;
    if (!same) {
        const int c = c_first ? a.side : b.side;
        const bool g = !c_first;
        const BLE_boundary* fbb = w->side[1 - c];
        if (fbb == nullptr || fbb->first == nullptr) return end_at_point_pairs(a, b);
        const vector P = g ? fbb->last->end.pvec : fbb->first->start.pvec;
        vector direction = null_vector;
        if (EB->first != nullptr) {
            cvec at = g ? EB->first->start : EB->last->end;
            vector tangent{};
            const int got = at.curve != nullptr ? QCU_handed_tangent(&tangent, &at, g) : 2;
            if ((got == 0 || got == 1) && !vector_is_null(tangent)) direction = g ? tangent : -1.0 * tangent;
        }

        // Another corner whose end interval lies on F (or on its surface).
        BLE_corner_record* other = nullptr;
        BLE_boundary* OEB = nullptr;
        BLE_interval* E2 = nullptr;
        int n = 0;
        for (BLE_corner_record* oc = fb->corners; oc != nullptr && n < corner_walk_limit; oc = oc->next, ++n) {
            if (oc->first == nullptr || oc->first->previous != nullptr) continue;
            BLE_boundary* end_b = forward ? (oc->second != nullptr ? oc->second->cap[1] : nullptr) : oc->first->cap[0];
            if (end_b == nullptr || end_b->first == nullptr || end_b->first != end_b->last ||
                end_b->first->type != BLE_in_face_ext || end_b->first->face == nullptr)
                continue;
            BLE_interval* candidate = end_b->first;
            bool accepted = candidate->face == F;
            if (!accepted) {
                const bool D = differ != (BLE_face_reversed(F) != BLE_face_reversed(candidate->face));
                const int coincide = COI_surface_surface(candidate->face->surface, F->surface);
                accepted = coincide == (D ? 1 : 0);
            }
            if (accepted) {
                other = oc;
                OEB = end_b;
                E2 = candidate;
                break;
            }
        }
        vector Q = null_vector;
        if (E2 != nullptr) {
            const bool on_F = E2->face == F;
            if (on_F) {
                const BLE_boundary* s1 = other->traced[forward ? 2 : 0];
                const BLE_boundary* s2 = other->traced[forward ? 3 : 1];
                if (!forward) {
                    if (s1 != nullptr && s1->first != nullptr) Q = s1->first->start.pvec;
                    else if (s2 != nullptr && s2->last != nullptr) Q = s2->last->end.pvec;
                } else {
                    if (s1 != nullptr && s1->last != nullptr) Q = s1->last->end.pvec;
                    else if (s2 != nullptr && s2->first != nullptr) Q = s2->first->start.pvec;
                }
            }
            if (vector_is_null(Q)) {
                BLE_vertex_work_record* r = forward ? other->second : other->first;
                const BLE_he_point_pair* p1 = r != nullptr ? r->pairs[forward ? 2 : 0] : nullptr;
                const BLE_he_point_pair* p2 = r != nullptr ? r->pairs[forward ? 1 : 3] : nullptr;
                HALFEDGE_s* h1 = p1 != nullptr ? p1->he[forward ? 1 : 0] : nullptr;
                HALFEDGE_s* h2 = p2 != nullptr ? p2->he[forward ? 0 : 1] : nullptr;
                if (surface_of(face_across(h1)) != nullptr && face_across(h1) == E->face)
                    Q = E2->start.pvec;
                else if (surface_of(face_across(h2)) != nullptr && face_across(h2) == E->face)
                    Q = E2->end.pvec;
            }
            if (!vector_is_null(Q)) {
                if (on_F) {
                    meeting = BLE__coincide(Q, P, T);
                } else {
                    const auto across_is = [&](HALFEDGE_s* h) {
                        return surface_of(face_across(h)) != nullptr && face_across(h) == E2->face;
                    };
                    meeting = meeting || across_is(a.he) || across_is(b.he);
                }
            }
            if (meeting) {
                E->meeting = OEB;
                E2->meeting = EB;
                // Meeting end intervals that cross end the blend here.
                if (end_intervals_cross(E, E2, F->surface)) {
                    a.entity = reinterpret_cast<node*>(a.he);
                    b.entity = reinterpret_cast<node*>(b.he);
                    return 2;
                }
                OEB = nullptr;
                E2 = nullptr;
                Q = null_vector;
            }
        }

        if (!meeting) {
            BLE_trace_request q{};
            q.boundary = &traced;
            q.visited = visited;
            q.met = nullptr;
            q.start_point = P;
            q.start_face = faces->face[1 - c];
            q.tolerance = T;
            q.record = w;
            q.forward = g;
            q.blend = F->surface;
            q.orientation = orientation;
            q.target_face = F;
            q.end_point = Q;
            q.end_tolerance = NULL_DOUBLE;
            q.corner_side = 0;
            q.start_he = nullptr;
            q.largest_tolerance = data->tolerance;
            const double r0 = BLE__max_side_radius(fb, 0);
            q.box_margin = is_set(r0) ? r0 + (is_set(BLE__max_side_radius(fb, 1)) ? BLE__max_side_radius(fb, 1) : 0.0)
                                      : NULL_DOUBLE;
            q.start_direction = direction;
            q.keep_imprint = false;
            int traced_result = BLE__trace_boundary(&q);
            corner_end& on_c = c_first ? a : b;
            if (traced_result == 6 && data->end_mode != 3 && on_c.he != nullptr && on_c.he->other != nullptr) {
                HALFEDGE_s* partner = on_c.he->other;
                const bool both = c_first == (c == 1 && differ);
                VERTEX_s* v = both ? (partner->other != nullptr ? partner->other->vertex : nullptr) : partner->vertex;
                if (v != nullptr && BLE_vertex_open_halfedge(v, nullptr) != nullptr) traced_result = 1;
            }
            if (traced_result == 1) {
                int m = 0;
                for (BLE_interval* i = traced->first; i != nullptr && m < corner_walk_limit; i = i->next, ++m) {
                    if (i->type == BLE_pnt_face || i->start.curve == nullptr) continue;
                    vector X = null_vector;
                    bool single = false;
                    cvec is = i->start, ie = i->end, es = E->start, ee = E->end;
                    if (BLE_bcurve_meet_bcurve(&X, &single, &is, &ie, &es, &ee, F->surface, record_tol, true, false,
                                               true, P) == 1 &&
                        !BLE__coincide(X, E->start.pvec, record_tol) && !BLE__coincide(X, E->end.pvec, record_tol)) {
                        traced_result = 0;
                        break;
                    }
                }
            }
            if (traced_result != 1) return end_at_point_pairs(a, b);

            // The traced boundary goes into its slot of the corner.
            corner->traced[forward ? (g ? 1 : 0) : (g ? 2 : 3)] = traced;
            if (OEB != nullptr && !vector_is_null(Q) && traced->first != nullptr) {
                const BLE_interval* far_interval = g ? traced->last : traced->first;
                const IFA_e* far = far_interval->imp == nullptr ? nullptr
                                   : g                          ? far_interval->imp->upper
                                                                : far_interval->imp->lower;
                const double far_tol = far != nullptr && is_set(far->tolerance) ? far->tolerance : 0.0;
                if (far != nullptr && BLE__coincide(far->curve_cvec.pvec, Q, half_session() + far_tol)) {
                    traced->first->meeting = OEB;
                    E2->meeting = traced;
                    if (body_of(faces->face[0]) != body_of(faces->face[1]) &&
                        traced_meets_face(traced, E2->face, faces->convex[0] == faces->convex[1])) {
                        a.entity = reinterpret_cast<node*>(a.he);
                        b.entity = reinterpret_cast<node*>(b.he);
                        return 2;
                    }
                }
            }
        }
        (void)other;
    }

    // The closed loop against the face's loop.
    if (E->meeting == nullptr && fb->corners != nullptr && fb->corners->next == nullptr && result == 0) {
        if (a.record != b.record) return 0;
        const BLE_boundary* second_side = w->side[b.side];
        const BLE_boundary* first_side = w->side[a.side];
        if ((second_side != nullptr && second_side->first != nullptr &&
             second_side->first->type == BLE_side_face_ext) ||
            (first_side != nullptr && first_side->last != nullptr && first_side->last->type == BLE_side_face_ext))
            return 0;
        result = closed_loop_end(E, traced, a, b, c_first, T);
    }
    return result;
}

}  // namespace

int BLE__face_blend_corner_end(BLE_corner_record* corner, bool forward, BLE_face_blend* fb)
{
    if (corner == nullptr || corner->first == nullptr || fb == nullptr || fb->data == nullptr) return 0;
    if (corner->first->previous != nullptr) return 0;
    BLE_vertex_work_record* w = forward ? corner->first : corner->second;
    if (w == nullptr) return 0;
    BLE_boundary* EB = forward ? w->cap[0] : w->cap[1];
    if (EB == nullptr || EB->first == nullptr) return 0;
    BLE_interval* E = EB->first;
    const int kind = E->type;
    if (kind == BLE_in_face) return 0;
    if (kind != BLE_in_face_ext && kind != BLE_pnt_face && kind != BLE_in_sheet_edge) return 3;

    corner_end a{}, b{};
    if (forward) {
        settle_end(&a, w, 3, 1, forward, fb->data);
        settle_end(&b, w, 0, 0, forward, fb->data);
    } else {
        settle_end(&a, w, 1, 0, forward, fb->data);
        settle_end(&b, w, 2, 1, forward, fb->data);
    }
    int result = 0;
    if (kind == BLE_in_face_ext)
        result = extension_end(corner, forward, fb, w, EB, E, a, b);
    else if (kind == BLE_pnt_face)
        result = point_end(corner, w, a, b, forward);
    else
        result = sheet_edge_end(w, E, a, b, fb->data);
    if (result == 2) record_end(fb, w->faces, a, b, kind);
    return result;
}
