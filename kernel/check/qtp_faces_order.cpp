// QTP_FACES_ORDER: the geometric order of the faces round an edge, and the
// check that an edge's ring of halfedges lists its faces in that order.
//
// The faces are looked at from the middle of the edge, in the plane normal
// to it: each face's point starts on the edge and is stepped into the face,
// and its angle about the edge orders it. Faces that cannot be told apart
// form a run that is stepped again, each time twice as far, until the
// faces separate, prove coincident (one group) or the passes run out.
//
// Invariants: group labels name the record that leads the group, and only
// leaders are compared and stepped; ties and classes are those of the
// current pass; the records live in temporary memory freed on every way
// out; `RES_linear` changed for a coincidence test is put back on every
// way out. Nothing here unwinds of its own.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_FACES_ORDER";

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double half_pi = 0.5 * std::numbers::pi;
constexpr double parameter_equal = 1.5987211554602254e-14;
constexpr int max_passes = 99;
// Faces up to this many need no allocated memory in the check.
constexpr int local_faces = 7;
constexpr int walk_cap = 1 << 20;

node* as_node(void* p) { return static_cast<node*>(p); }

template <class... Args>
void say(const char* routine, int error_class, const char* format, const Args&... args)
{
    ERR_report(module_name, file_label, routine, error_class, 0, format, args...);
}

struct face_record {
    FACE_s* face;
    svec point;
    svec start_point;
    bool normal_agrees;
    double direction[2];
    double angle;
    double distance;
    vector position;
    double scale;
    int group;
    int class_;
    int ties;
    double tolerance;
    bool unresolved;
    bool first_attempt;
};

struct edge_frame {
    vector P;  // the edge's mid point
    vector A;  // minus the unit tangent there
    vector X;
    vector Y;
    double origin;  // the angle origin
};

vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 && v.x != NULL_DOUBLE ? (1.0 / l) * v : vector{0.0, 0.0, 0.0};
}

// Temporary memory for n entries (none for n = 0), freed on every way out.
template <class T>
class temporary_array {
public:
    explicit temporary_array(int n)
        : data_(n > 0 ? static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr)) : nullptr)
    {
    }
    ~temporary_array()
    {
        if (data_ != nullptr) DS_free(data_);
    }
    temporary_array(const temporary_array&) = delete;
    temporary_array& operator=(const temporary_array&) = delete;
    T* get() const { return data_; }

private:
    T* data_;
};

void polar_vector(face_record& r, const svec& point, const edge_frame& frame)
{
    const vector d = point.pvec - frame.P;
    const double distance = std::sqrt(dot(d, d));
    bool found = false;
    if (distance > parameter_equal) {
        const vector u = (1.0 / distance) * d;
        const double x = dot(u, frame.X), y = dot(u, frame.Y);
        const double l = std::sqrt(x * x + y * y);
        if (l > parameter_equal) {
            r.direction[0] = x / l;
            r.direction[1] = y / l;
            double angle = std::atan2(x / l, y / l) - frame.origin;
            if (angle < 0.0) angle += two_pi;
            if (angle >= two_pi) angle -= two_pi;
            r.angle = angle;
            found = true;
        }
    }
    if (!found) {
        r.direction[0] = 0.0;
        r.direction[1] = 1.0;
        r.angle = -frame.origin;
        say("polar_vector", ERR_warning, "Zero distance.  Setting sensible values.");
    }
    r.position = point.pvec;
    r.distance = distance;
}

int leader(const face_record* records, int face) { return records[face].group; }

void merge_labels(face_record* records, int keep, int drop, int count, bool classes)
{
    const int from = classes ? records[drop].class_ : records[drop].group;
    const int to = classes ? records[keep].class_ : records[keep].group;
    for (int k = 0; k < count; ++k) {
        int& label = classes ? records[k].class_ : records[k].group;
        if (label == from) label = to;
    }
}

void rotate_order(int* order, int count)
{
    if (count < 2) return;
    const int last = order[count - 1];
    for (int k = count - 1; k > 0; --k) order[k] = order[k - 1];
    order[0] = last;
}

bool faces_coincide(const face_record& p, const face_record& s)
{
    const RES_linear_scope resolution(p.tolerance + s.tolerance);
    if (!resolution.accepted()) return false;
    const int c = COI_surface_surface(p.face->surface, s.face->surface);
    return (c == 0 && p.normal_agrees == s.normal_agrees) || (c == 1 && p.normal_agrees != s.normal_agrees);
}

bool point_in_face_box(const face_record& r)
{
    box b = null_box;
    if (BOX_topol_item(&b, as_node(r.face), 0) != 0) return true;
    return COI_pvec_in_box(r.position, b, NULL_DOUBLE);
}

bool interior_point_off_surface(FACE_s* face, node* surface, double tolerance)
{
    svec inside{};
    if (QTP_interior_point_of_face(&inside, face) != 1) return false;
    svec on{};
    return !COI_pvec_surface_apprx(&on, inside.pvec, surface, tolerance, false);
}

bool beyond(double t, int start_class, int end_class, interval range)
{
    const double a = RES_angular();
    if (t == NULL_DOUBLE) return false;
    return (start_class == QSU_bounded && range.low != NULL_DOUBLE && t < range.low - a) ||
           (end_class == QSU_bounded && range.high != NULL_DOUBLE && t > range.high + a);
}

bool point_off_face(const face_record& r)
{
    svec s = r.point;
    if (r.first_attempt) {
        node* surface = r.face->surface;
        if (s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) QSU_parameterise_svec(&s);
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        interval u{}, v{};
        QSU_extended_p_range(&u, &v, surface);
        if (!beyond(s.u, space.u_start, space.u_end, u) && !beyond(s.v, space.v_start, space.v_end, v)) return false;
        svec again{surface, s.pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&again) > 1 || beyond(again.u, space.u_start, space.u_end, u) ||
            beyond(again.v, space.v_start, space.v_end, v))
            return false;
        s = again;
    }
    int result = 0;
    node* on = nullptr;
    QTP_point_in_face(&result, &on, &s, 1, r.face, nullptr);
    return result == 2 || result == 3;
}

// 0 the new face lies after the existing one, 1 before it, 2 one group,
// 3 a tie with the new face after, 4 a tie with the new face before.
int compare(face_record* records, int existing, int added, int pass)
{
    face_record& p = records[existing];
    face_record& s = records[added];
    if (p.group == s.group) return 2;
    const double diff = s.angle - p.angle;
    int result = -1;
    if (diff >= half_pi && diff <= 3.0 * half_pi) {
        result = 0;
    } else if (diff >= -3.0 * half_pi && diff <= -half_pi) {
        result = 1;
    } else {
        const double separation = std::min(s.distance, p.distance) *
                                  std::fabs(s.direction[0] * p.direction[1] - s.direction[1] * p.direction[0]);
        if (separation > s.tolerance + p.tolerance) result = diff > 0.0 ? 0 : 1;
    }
    if (result < 0) {
        if (pass == 1 && faces_coincide(p, s)) return 2;
        if (p.distance > p.scale || s.distance > s.scale) return 2;
        if (point_in_face_box(p) && point_in_face_box(s)) return diff >= 0.0 ? 3 : 4;
        return 2;
    }
    if (pass < 2 || p.point.surface == s.point.surface) return result;
    const double tolerance = p.tolerance + s.tolerance;
    bool off_surface = false;
    if (point_off_face(p))
        off_surface = interior_point_off_surface(p.face, s.face->surface, tolerance);
    else if (point_off_face(s))
        off_surface = interior_point_off_surface(s.face, p.face->surface, tolerance);
    else
        return result;
    if (off_surface) {
        say("compare", ERR_warning, "Faces unexpectedly not coi");
        p.unresolved = s.unresolved = true;
    }
    return 2;
}

// The position among positions first to last at which the face goes;
// ties met on the way are counted on both leaders and join their classes.
int insert_position(int face, const int* order, int first, int last, int count, face_record* records, int pass)
{
    const int a = leader(records, face);
    for (int position = first; position <= last; ++position) {
        const int idx = leader(records, order[position]);
        const int r = compare(records, idx, a, pass);
        if (r == 1) return position;
        if (r == 2) {
            if (records[a].group != records[idx].group) merge_labels(records, idx, a, count, false);
            return position + 1;
        }
        if (r == 3 || r == 4) {
            ++records[idx].ties;
            ++records[a].ties;
            if (records[a].class_ != records[idx].class_) merge_labels(records, idx, a, count, true);
            if (r == 4) return position;
        }
    }
    return last + 1;
}

// Moves the points of the group leaders at positions first to last into
// their faces: across the edge by a little more than the tolerances in the
// first pass, then by twice their distance from the edge.
bool step_into_faces(face_record* records, const int* order, int first, int last, const edge_frame& frame, int pass,
                     double edge_tolerance)
{
    for (int position = first; position <= last; ++position) {
        const int k = order[position];
        face_record& r = records[k];
        if (r.group != k) continue;
        svec at = r.point;
        vector n{};
        if (QSU_normal(&n, &at, true) != 0 || n.x == NULL_DOUBLE || dot(n, n) == 0.0) return false;
        const vector d = r.normal_agrees ? unit(cross(frame.A, n)) : unit(cross(n, frame.A));
        const double step = pass == 1 ? 1.2 * (edge_tolerance + r.tolerance) : 2.0 * r.distance;
        bool moved = false;
        for (int mode : {1, 0}) {
            REL_su_est_s estimate{};
            REL_est_parms_near_svec(&estimate, &r.point, step * d);
            svec relaxed{};
            int status = 0;
            if (REL_to_surface(&relaxed, &status, mode, &estimate)) {
                relaxed.surface = r.face->surface;
                r.point = relaxed;
                moved = true;
                break;
            }
        }
        if (!moved) return false;
        polar_vector(r, r.point, frame);
    }
    return true;
}

// Re-sorts positions first to last by insertion.
bool sort_run(int* order, int first, int last, int count, face_record* records, int pass)
{
    for (int position = first; position <= last; ++position) {
        face_record& r = records[order[position]];
        if (r.group != order[position]) continue;
        r.ties = 0;
        r.class_ = order[position];
    }
    for (int position = first + 1; position <= last; ++position) {
        const int face = order[position];
        int target = insert_position(face, order, first, position - 1, count, records, pass);
        if (target == 0 && position != 1) {
            // At the very front an angle near a whole turn may only wrap:
            // the face stays when it goes after its predecessor.
            if (insert_position(face, order, position - 1, position - 1, count, records, pass) == position)
                target = position;
        }
        if (target < first || target > position) return false;
        for (int k = position; k > target; --k) order[k] = order[k - 1];
        order[target] = face;
    }
    return true;
}

// Puts the angle origin in the middle of the widest gap between the group
// leaders' angles, rotating the order to start after that gap.
void set_angle_origin(int* order, int count, face_record* records, edge_frame& frame)
{
    if (count < 1) return;
    double widest = -1.0;
    int at = 0;
    for (int k = 0; k + 1 < count; ++k) {
        const double gap = records[leader(records, order[k + 1])].angle - records[leader(records, order[k])].angle;
        if (gap > widest) {
            widest = gap;
            at = k + 1;
        }
    }
    const double first_angle = records[leader(records, order[0])].angle;
    const double wrap = two_pi - records[leader(records, order[count - 1])].angle + first_angle;
    if (wrap > widest) {
        frame.origin = first_angle - 0.5 * wrap;
        if (frame.origin < 0.0) frame.origin += two_pi;
        return;
    }
    frame.origin = records[leader(records, order[at])].angle - 0.5 * widest;
    for (int k = 0; k < at; ++k) {
        const int front = order[0];
        for (int m = 0; m + 1 < count; ++m) order[m] = order[m + 1];
        order[count - 1] = front;
    }
}

// One sorting pass: 0 strict order, 1 some faces grouped, 2 ties remain, 3
// failure.
int order_pass(int* order, int count, face_record* records, edge_frame& frame, int pass, double edge_tolerance)
{
    if (pass == 2) set_angle_origin(order, count, records, frame);
    bool failed = false;
    int position = 0;
    while (position < count) {
        const int first_leader = leader(records, order[position]);
        if (records[first_leader].ties == 0) {
            ++position;
            continue;
        }
        int last = position;
        while (last + 1 < count && records[leader(records, order[last + 1])].class_ == records[first_leader].class_)
            ++last;
        if (last > position &&
            (!step_into_faces(records, order, position, last, frame, pass, edge_tolerance) ||
             !sort_run(order, position, last, count, records, pass)))
            failed = true;
        position = last + 1;
    }
    if (failed) return 3;
    bool ties = false, grouped = false;
    for (int k = 0; k < count; ++k) {
        if (records[k].group == k && records[k].ties > 0) ties = true;
        if (records[k].group != k) grouped = true;
    }
    return ties ? 2 : grouped ? 1 : 0;
}

bool mid_point(cvec* out, cvec* start, cvec* end)
{
    const char* const routine = "QTP_faces_order";
    cvec s = *start, e = *end;
    if (QCU_mid_cvec(out, &s, &e, 1) != 4) return true;
    say(routine, ERR_warning, "QCU failed to find exact mid cvec.  Trying any.");
    s = *start, e = *end;
    if (QCU_mid_cvec(out, &s, &e, 2) != 4) return true;
    say(routine, ERR_mild_internal, "QCU failed to find any mid cvec.  Failure likely.");
    return false;
}

bool curve_on_surface(node* curve, node* surface)
{
    if (curve == nullptr) return false;
    if (DS_node_type(curve) == INTERSECTION_nt) {
        const auto* i = reinterpret_cast<INTERSECTION_s*>(curve);
        return i->surface[0] == surface || i->surface[1] == surface;
    }
    return DS_node_type(curve) == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(curve)->surface == surface;
}

// The first point of the face on its surface; false when none was found.
bool start_point(svec* out, cvec* mid, node* surface, double edge_tolerance)
{
    if (curve_on_surface(mid->curve, surface)) {
        svec s{};
        cvec m = *mid;
        if (QCS_svec_from_cvec(&s, surface, &m) <= 1) {
            s.surface = surface;
            *out = s;
            return true;
        }
    }
    if (RES_is_within_half_precision(edge_tolerance)) {
        *out = svec{surface, mid->pvec, NULL_DOUBLE, NULL_DOUBLE};
        return true;
    }
    return QTP__relax_onto_surface(out, mid->pvec, surface);
}

struct attempt_outcome {
    int last_pass_result;
    int passes;  // one more than the passes made
    bool any_mark;
    bool any_unresolved;
};

// One attempt from the mid point: false when it could not start.
bool attempt(attempt_outcome* out, int* order, bool* coincident, int count, face_record* records,
             FACE_s* const* faces, const bool* senses, cvec* mid, double edge_tolerance, const double* tolerances,
             bool first_attempt)
{
    edge_frame frame{};
    frame.P = mid->pvec;
    vector tangent{};
    cvec m = *mid;
    if (QCU_tangent(&tangent, &m) != 0 || tangent.x == NULL_DOUBLE || dot(tangent, tangent) == 0.0) return false;
    frame.A = -unit(tangent);
    frame.X = unit(MAT_perpendicular(frame.A));
    frame.Y = unit(cross(frame.X, frame.A));
    frame.origin = 0.0;
    for (int j = 0; j < count; ++j) {
        order[j] = j;
        face_record& r = records[j];
        r = face_record{};
        r.face = faces[j];
        r.normal_agrees = senses[j] == (faces[j]->sense == '+');
        r.tolerance = tolerances[j];
        r.group = j;
        r.class_ = 1;
        r.ties = count;
        r.first_attempt = first_attempt;
        node* surface = faces[j]->surface;
        int same = -1;
        for (int k = 0; k < j && same < 0; ++k)
            if (faces[k]->surface == surface) same = k;
        if (same >= 0) {
            r.point = records[same].start_point;
            r.scale = records[same].scale;
        } else {
            if (surface == nullptr || !start_point(&r.point, mid, surface, edge_tolerance)) {
                say("QTP_faces_order", ERR_mild_internal, "Could not get start svec on face surface $d $node", j,
                    surface);
                return false;
            }
            svec at = r.point;
            r.scale = 0.0;
            QSU_scale_at_svec(&r.scale, &at);
        }
        r.start_point = r.point;
        polar_vector(r, r.point, frame);
    }
    int pass = 1;
    int result = 2;
    while (result == 2 && pass <= max_passes) result = order_pass(order, count, records, frame, pass++, edge_tolerance);
    out->last_pass_result = result;
    out->passes = pass;
    out->any_mark = false;
    out->any_unresolved = false;
    for (int k = 0; k < count; ++k) {
        const int here = records[leader(records, order[k])].class_;
        const int next = records[leader(records, order[(k + 1) % count])].class_;
        coincident[k] = here == next;
        if (coincident[k]) out->any_mark = true;
        if (records[k].unresolved) out->any_unresolved = true;
    }
    return true;
}

}  // namespace

int QTP_faces_order(int* order, bool* coincident, int count, FACE_s* const* faces, const bool* senses,
                    cvec* curve_start, cvec* curve_end, double edge_tolerance, const double* tolerances)
{
    if (count < 1) return 0;
    cvec mid{};
    if (!mid_point(&mid, curve_start, curve_end)) return 3;
    temporary_array<face_record> records(count);
    attempt_outcome outcome{};
    if (!attempt(&outcome, order, coincident, count, records.get(), faces, senses, &mid, edge_tolerance, tolerances,
                 true))
        return 3;
    if (outcome.passes > 3 && !outcome.any_mark && !QTP__points_within(curve_start->pvec, mid.pvec, RES_linear())) {
        say("QTP_faces_order", ERR_warning, "Number of passes: $d; too many, trying again with quarter point",
            outcome.passes);
        cvec quarter{};
        cvec start = *curve_start;
        if (mid_point(&quarter, &start, &mid) &&
            !attempt(&outcome, order, coincident, count, records.get(), faces, senses, &quarter, edge_tolerance,
                     tolerances, false))
            return 3;
    }
    if (outcome.last_pass_result == 2 || outcome.last_pass_result == 3) return 3;
    if (outcome.any_unresolved) return 2;
    return outcome.any_mark ? 1 : 0;
}

int QTP_check_faces_order(EDGE_s* edge, bool report)
{
    const char* const routine = "QTP_check_faces_order";
    int count = 0;
    HALFEDGE_s* h = edge->halfedge;
    for (int n = 0; h != nullptr && n < walk_cap; ++n) {
        if (h->loop != nullptr) ++count;
        h = h->other;
        if (h == edge->halfedge) break;
    }
    if (count <= 2) return 0;
    // Whatever the check makes in temporary memory goes with it.
    const DS_temp_scope frame;

    FACE_s* local_face[local_faces];
    bool local_sense[local_faces];
    double local_tolerance[local_faces];
    int local_order[local_faces];
    bool local_coincident[local_faces];
    const bool small = count <= local_faces;
    const temporary_array<FACE_s*> more_faces(small ? 0 : count);
    const temporary_array<bool> more_senses(small ? 0 : count);
    const temporary_array<double> more_tolerances(small ? 0 : count);
    const temporary_array<int> more_order(small ? 0 : count);
    const temporary_array<bool> more_coincident(small ? 0 : count);
    FACE_s** faces = small ? local_face : more_faces.get();
    bool* senses = small ? local_sense : more_senses.get();
    double* tolerances = small ? local_tolerance : more_tolerances.get();
    int* order = small ? local_order : more_order.get();
    bool* coincident = small ? local_coincident : more_coincident.get();

    int j = 0;
    h = edge->halfedge;
    for (int n = 0; h != nullptr && n < walk_cap && j < count; ++n) {
        if (h->loop != nullptr) {
            faces[j] = h->loop->face;
            senses[j] = h->sense == '+';
            tolerances[j] = 0.5 * RES_linear();
            ++j;
        }
        h = h->other;
        if (h == edge->halfedge) break;
    }
    for (int k = 0; k < count; ++k)
        if (faces[k] == nullptr) return 2;

    bool along = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_simplest_bcurve_of_edge(&along, &start, &end, edge, true);
    if (curve.start == nullptr || curve.end == nullptr) return 2;
    cvec s = *curve.start, e = *curve.end;
    const double edge_tolerance = QTP__effective_tolerance(edge->tolerance);

    const int result = QTP_faces_order(order, coincident, count, faces, senses, &s, &e, edge_tolerance, tolerances);
    if (result == 2 || result == 3) return 2;
    if (result == 1) {
        if (report) say(routine, ERR_mild_internal, "Coincident faces around $node", as_node(edge));
        return 1;
    }
    for (int turns = 0; order[0] != 0 && turns < count; ++turns) rotate_order(order, count);
    for (int i = 1; i < count; ++i) {
        const int expected = along ? count - i : i;
        if (order[i] != expected) {
            if (report)
                say(routine, ERR_mild_internal, "Faces in wrong order around $node: posn $d is $d not $d",
                    as_node(edge), i, order[i], expected);
            return 1;
        }
    }
    return 0;
}
