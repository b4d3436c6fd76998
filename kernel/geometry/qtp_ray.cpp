// Rays against faces, shells and bodies: a ray is a bounded piece of a
// LINE from its start cvec to its end cvec; every place where it passes a
// face inside the face's boundary goes to the caller's hit callback with
// the crossing state, taken about the face normal (the surface normal,
// reversed for a face of sense '-').
//
// B-surface faces are fired at directly first; the hit adapter answers the
// firing 1 to go on and 2 to stop, and keeps a caller's failure in its
// record, so that every hit on the face is offered and a stop ends the face.
// Other faces (and B-surfaces the firing could not handle) go through the
// curve/surface intersector. Result items are freed before each return.
#include "kernel/geometry/qtp.h"

#include "kernel/geometry/box.h"
#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_RAY";

// The callback's verdicts.
constexpr int callback_stop = 2;
constexpr int callback_fail = 3;

box grown(box b, double by)
{
    if (interval_is_null(b.x)) return b;
    for (interval* i : {&b.x, &b.y, &b.z}) {
        i->low -= by;
        i->high += by;
    }
    return b;
}

bool inside(vector p, const box& b, double tolerance) { return COI_pvec_in_box(p, b, tolerance); }

// The state of a passage in the surface's own orientation (1 against its
// normal, 2 along it, anything else touching), turned to the face's side.
int state_of_passage(int direction, const FACE_s* face)
{
    const bool reversed = face->sense == '-';
    if (direction == 1) return reversed ? QTP_ray_back_to_front : QTP_ray_front_to_back;
    if (direction == 2) return reversed ? QTP_ray_front_to_back : QTP_ray_back_to_front;
    return QTP_ray_touching;
}

// The state of an intersector's crossing kind on the face.
int state_of_kind(ICS_crossing_t kind, const FACE_s* face)
{
    switch (kind) {
    case ICS_front_to_back:
    case ICS_start_to_back:
    case ICS_end_from_front: return state_of_passage(1, face);
    case ICS_back_to_front:
    case ICS_start_to_front:
    case ICS_end_from_back: return state_of_passage(2, face);
    default: return QTP_ray_touching;
    }
}

bool state_ignored(int state, const QTP_ray_options* options)
{
    if (options == nullptr) return false;
    switch (state) {
    case QTP_ray_front_to_back: return options->ignore_front_to_back != 0;
    case QTP_ray_back_to_front: return options->ignore_back_to_front != 0;
    case QTP_ray_touching: return options->ignore_touching != 0;
    default: return false;
    }
}

// The start tolerance of the firing.
double start_tolerance(const QTP_ray_options* options, double tolerance)
{
    if (options != nullptr && options->use_given_tolerance != 0 && tolerance != NULL_DOUBLE) return tolerance;
    return RES_linear();
}

bool at_start(vector hit, vector start, double tolerance)
{
    vector d = hit - start;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0;
    return std::sqrt(dot(d, d)) <= tolerance;
}

// The hit point against the face: the boundary entity when on it; false
// when the hit lies outside the face or could not be classified.
bool classify_on_face(node** entity, bool* failed, svec* hit, FACE_s* face)
{
    int result = 0;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, hit, 1, face, nullptr);
    *entity = nullptr;
    if (result == QTP_point_inside) return true;
    if (result == QTP_point_on_boundary) {
        *entity = topology;
        return true;
    }
    if (result == QTP_point_undetermined && failed != nullptr) *failed = true;
    return false;
}

// The firing's answer from a callback verdict; 0 goes on.
int verdict(int answer)
{
    if (answer == callback_stop) return 1;
    if (answer == callback_fail) return 2;
    return 0;
}

// --- The B-surface road ---

struct b_surface_adapter {
    const QTP_ray_hit_callback* user;
    FACE_s* face;
    bool failed;  // the user callback answered 3
};

int b_surface_hit(void* data, int side, int, int kind, const svec* point, double)
{
    auto* adapter = static_cast<b_surface_adapter*>(data);
    const int state = kind == 1 ? state_of_passage(side, adapter->face) : QTP_ray_touching;
    svec hit = *point;
    if (!COI_svec_valid_region(&hit)) return 1;
    node* entity = nullptr;
    if (!classify_on_face(&entity, nullptr, &hit, adapter->face)) return 1;
    const int answer = adapter->user->fn(adapter->user->data, hit.pvec, adapter->face, entity, state);
    if (answer == callback_stop) return 2;
    if (answer == callback_fail) {
        adapter->failed = true;
        return 2;
    }
    return 1;
}

// Fires at a B-surface face: 0 or 1 a final answer of the face, -1 when the
// firing could not handle the surface.
int fire_at_b_surface(const QTP_ray_hit_callback* callback, const cvec* start, const cvec* end, FACE_s* face,
                      const QTP_ray_options* options, double tolerance)
{
    const auto* line = reinterpret_cast<const LINE_s*>(start->curve);
    const vector direction = line->sense == '-' ? -1.0 * line->direction : line->direction;
    QSU_ray_record ray{line->pvec, direction, dot(start->pvec - line->pvec, direction),
                       dot(end->pvec - line->pvec, direction)};
    const double linear = RES_linear();
    const bool given = options != nullptr && options->use_given_tolerance != 0 && tolerance != NULL_DOUBLE;
    QSU_ray_options firing{};
    box_of_topol(&firing.region, reinterpret_cast<node*>(face));
    firing.tolerance = given ? tolerance : 10 * linear;
    firing.box_tolerance = linear;
    firing.start_tolerance = given ? tolerance : linear;
    firing.end_tolerance = linear;
    if (options != nullptr) {
        // The firing works in the surface's own orientation.
        const bool reversed = face->sense == '-';
        firing.ignore_side_1 = (reversed ? options->ignore_back_to_front : options->ignore_front_to_back) != 0;
        firing.ignore_side_2 = (reversed ? options->ignore_front_to_back : options->ignore_back_to_front) != 0;
        firing.ignore_touching = options->ignore_touching != 0;
        firing.unsplittable_miss = options->ignore_coincidence != 0;
        firing.ignore_at_start = options->ignore_at_start != 0;
        firing.caller_byte = static_cast<char>(options->spare);
    }
    firing.allow_at_end = true;
    b_surface_adapter adapter{callback, face, false};
    const QSU_ray_hit_callback hit_callback{b_surface_hit, &adapter};
    const int answer = REL_to_surface_fallback(&hit_callback, &ray, face->surface, &firing);
    if (adapter.failed) return 2;
    if (answer == 0 || answer == 1) return 0;
    if (answer == 2) return 1;
    return -1;
}

// --- The general road ---

int fire_by_intersection(const QTP_ray_hit_callback* callback, const cvec* start, const cvec* end, FACE_s* face,
                         const QTP_ray_options* options, double tolerance, bool b_surface)
{
    box face_box;
    box_of_topol(&face_box, reinterpret_cast<node*>(face));
    if (COI_segment_box_clash(start->pvec, end->pvec, 0.0, face_box, NULL_DOUBLE) == 2) return 0;

    interval u = null_interval;
    interval v = null_interval;
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 0, nullptr) != 1) u = v = null_interval;
    cvec ray_start = *start;
    cvec ray_end = *end;
    box_ray(&ray_start, &ray_end, face_box);

    ICS_results first{};
    const ICS_intersect_t code =
        b_surface ? ICS_general(&first, &ray_start, &ray_end, face->surface, face_box, 2, u, v, 0)
                  : ICS_intersect(&first, &ray_start, &ray_end, face->surface, face_box, 0, 2,
                                  interval_is_null(u) ? nullptr : &u, interval_is_null(v) ? nullptr : &v, 0, nullptr);
    if (code == ICS_nointersection) return 0;
    if (code == ICS_coincidence) {
        if (options != nullptr && options->ignore_coincidence != 0) return 0;
        return verdict(callback->fn(callback->data, null_vector, face, nullptr, QTP_ray_in_surface));
    }
    if (code != ICS_intersections) {
        // A failed intersection is no miss: the caller must not read it as
        // one.
        ERR_report(module_name, file_label, "QTP_ray_x_face", ERR_mild_internal, 0,
                   "Intersection of ray with face failed");
        return 2;
    }

    const double tolerance_at_start = start_tolerance(options, tolerance);
    int result = 0;
    for (ICS_results* item = &first; item != nullptr && item->cvec != nullptr; item = item->next) {
        const int state = state_of_kind(item->kind, face);
        if (options != nullptr) {
            if (options->ignore_at_start != 0 && at_start(item->cvec->pvec, start->pvec, tolerance_at_start))
                continue;
            if (state_ignored(state, options)) continue;
        }
        svec hit = item->svec != nullptr ? *item->svec : svec{face->surface, item->cvec->pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (hit.surface == nullptr) hit.surface = face->surface;
        if (!COI_svec_valid_region(&hit)) continue;
        node* entity = nullptr;
        bool failed = false;
        if (!classify_on_face(&entity, &failed, &hit, face)) {
            if (failed) result = 2;
            continue;
        }
        const int answer = verdict(callback->fn(callback->data, item->cvec->pvec, face, entity, state));
        if (answer != 0) {
            result = answer;
            break;
        }
    }
    ICS__free_results(&first, &first);
    return result;
}

}  // namespace

void box_of_topol(box* out, node* entity)
{
    const int status = BOX_topol_item(out, entity, 0);
    if (status == 0 || status == 1 || status == 2) return;
    ERR_report(module_name, file_label, "box_of_topol", ERR_warning, 0, "Boxing failed on $=node; size box used.",
               entity);
    *out = RES_size_box();
}

void box_ray(cvec* start, cvec* end, box b)
{
    const double linear = RES_linear();
    const bool start_in = inside(start->pvec, b, linear);
    const bool end_in = inside(end->pvec, b, linear);
    if (start_in && end_in) return;
    cvec clipped_start{};
    cvec clipped_end{};
    const int code = CNS_boxed_curve({&clipped_start, &clipped_end, start->curve, grown(b, 100 * linear), nullptr, 0});
    // A line that misses the box keeps the ray as it is; a piece collapsed
    // to one point would shrink the ray to that point, so it is reported
    // and the ray kept too.
    const char* message = nullptr;
    switch (code) {
    case CNS_boxed_found: break;
    case CNS_boxed_missed: return;
    case CNS_boxed_reference_outside: message = "bizarre return: no help point since line"; break;
    case CNS_boxed_collapsed: message = "missed box - shouldn't have been called"; break;
    case CNS_boxed_failed: message = "boxing failed"; break;
    default: message = "unexpected enum"; break;
    }
    if (message != nullptr) {
        ERR_report(module_name, file_label, "box_ray", ERR_mild_internal, 0, message);
        return;
    }
    // The clipped piece runs in the line's direction; each end of the ray
    // takes the clipped end on its side.
    const vector along = end->pvec - start->pvec;
    const bool forward = dot(clipped_end.pvec - clipped_start.pvec, along) >= 0;
    const cvec& near_start = forward ? clipped_start : clipped_end;
    const cvec& near_end = forward ? clipped_end : clipped_start;
    if (!start_in && !inside(near_start.pvec, b, 0.0)) *start = near_start;
    if (!end_in && !inside(near_end.pvec, b, 0.0)) *end = near_end;
}

int QTP_ray_x_face(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, FACE_s* face,
                   const QTP_ray_options* options, double tolerance, bool ignore_tolerances)
{
    if (ignore_tolerances)
        ERR_report(module_name, file_label, "QTP_ray_x_face", ERR_severe, 0,
                   "Didn't think this function was called with ignore_tols true");
    const bool b_surface = face->surface != nullptr && DS_node_type(face->surface) == B_SURFACE_nt;
    if (b_surface) {
        const int answer = fire_at_b_surface(callback, start, end, face, options, tolerance);
        if (answer >= 0) return answer;
    }
    return fire_by_intersection(callback, start, end, face, options, tolerance, b_surface);
}

int QTP_ray_x_shell(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, SHELL_s* shell,
                    const QTP_ray_options* options)
{
    for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) {
        if (f->surface == nullptr) continue;
        if (const int answer = QTP_ray_x_face(callback, start, end, f, options, NULL_DOUBLE, false); answer != 0)
            return answer;
    }
    for (FACE_s* f = shell->face; f != nullptr; f = f->next) {
        if (f->surface == nullptr || (f->shell == shell && f->front_shell == shell)) continue;
        if (const int answer = QTP_ray_x_face(callback, start, end, f, options, NULL_DOUBLE, false); answer != 0)
            return answer;
    }
    return 0;
}

int QTP_ray_x_body(const QTP_ray_hit_callback* callback, cvec* start, cvec* end, BODY_s* body,
                   const QTP_ray_options* options)
{
    box body_box;
    box_of_topol(&body_box, reinterpret_cast<node*>(body));
    if (COI_segment_box_clash(start->pvec, end->pvec, 0.0, body_box, NULL_DOUBLE) == 2) return 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                if (f->surface == nullptr) continue;
                if (const int answer = QTP_ray_x_face(callback, start, end, f, options, NULL_DOUBLE, false);
                    answer != 0)
                    return answer;
            }
    return 0;
}

bool QTP__hit_on_face_boundary(node** entity, vector point, FACE_s* face)
{
    *entity = nullptr;
    const double linear = RES_linear();
    for (LOOP_s* loop : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            VERTEX_s* v = h->vertex;
            if (v == nullptr || v->point == nullptr) continue;
            const vector d = point - v->point->pvec;
            if (std::sqrt(dot(d, d)) <= linear) {
                *entity = reinterpret_cast<node*>(v);
                return true;
            }
        }
    for (LOOP_s* loop : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            EDGE_s* e = h->edge;
            if (e == nullptr) continue;
            box edge_box;
            const int status = BOX_topol_item(&edge_box, reinterpret_cast<node*>(e), 0);
            if (status > 2 || !COI_pvec_in_box(point, edge_box, NULL_DOUBLE)) continue;
            bool sense = true;
            cvec s{};
            cvec t{};
            const bounded_curve curve = QTP_bcurve_of_edge(&sense, &s, &t, e, true);
            if (curve.start == nullptr) continue;
            cvec on{};
            if (COI_pvec_cvecs(&on, point, curve.start, curve.end, NULL_DOUBLE)) {
                *entity = reinterpret_cast<node*>(e);
                return true;
            }
        }
    return false;
}
