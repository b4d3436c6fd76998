// Face loops: their class (`QTP_loop_type`), cached as one letter in the
// loop; the special cases that classify plane loops, loops round the sides
// of a B-surface's net and conic or intersection rings from their
// geometry; the refinement of simple classes on periodic surfaces;
// separability; and the loop data records (bounded curves with parameter
// boxes) that the parameter-space loop test reads.
//
// Invariants:
// - `LOOP.type` holds one of P N U + - S I W R or '?' (not yet known); a
//   byte outside that set is reset to '?' before use. Every store is
//   preceded by rollback logging of the loop.
// - 'R' is stored as soon as a vertex without point or an edge without
//   geometry is seen; such a loop is neither refined nor twinned.
// - A class without letter (12) stores '?', so the next enquiry tries again;
//   refined values (9, 10, 11) are returned only, never stored.
// - `QTP_make_loop_data` leaves no traversal mark on any halfedge, an
//   unwind included.
// - Rings of halfedges are received data: a walk that never closes is the
//   corrupt-file failure.
#include "kernel/geometry/qtp.h"

#include "kernel/base/pth.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_LOOP";

// More halfedges than this in one ring can only be a ring that never closes.
constexpr int ring_limit = 1 << 20;
// Lock held by loop_try_really_hard while it hangs polylines on halfedges, reads them and frees
// them again.
constexpr int polyline_lock = 35;

// Null gives 0, so callers can compare the type of a node that may be missing without testing it
// first.
int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }
node* as_node(void* p) { return static_cast<node*>(p); }
void log_loop(LOOP_s* loop) { DS_log_if_old(as_node(loop)); }

void store_letter(LOOP_s* loop, char letter)
{
    // An unchanged letter is neither logged nor written, so asking again about a known loop adds
    // nothing to the rollback log.
    if (loop->type == letter) return;
    log_loop(loop);
    loop->type = letter;
}

char sense_of(node* geometry)
{
    // The sense sits at a different offset in each node type, so it is looked up by field name. A
    // type without that field counts as running forward.
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<char*>(geometry) + offset);
}

double factor(char sense) { return sense == '+' ? 1.0 : -1.0; }

double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

// Clears rounding noise from each component, so that the difference of two nearly equal positions
// or parameters does not leave tiny values in later products.
vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// Compares the squared sine of the angle with the squared angular resolution, multiplied out to
// avoid a division. Opposite directions count as parallel, and so does a zero vector.
bool parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    const double ang = RES_angular();
    return dot(c, c) <= dot(a, a) * dot(b, b) * ang * ang;
}

// The position of a letter is the value of its loop class, from simple positive at 0 to rubber at
// 8. The order must stay in step with the enum and with the names in print_loop_type.
constexpr char letters[] = {'P', 'N', 'U', '+', '-', 'S', 'I', 'W', 'R'};

int value_of_letter(char letter)
{
    for (int i = 0; i < 9; ++i)
        if (letters[i] == letter) return i;
    // '?' and unknown bytes both end here; QTP_loop_type takes the negative value as a request to
    // classify the loop.
    return -1;
}

// Just the signed classes have an opposite. The rest mean the same from either side and come back
// unchanged.
char opposite_letter(char letter)
{
    switch (letter) {
    case 'P': return 'N';
    case 'N': return 'P';
    case '+': return '-';
    case '-': return '+';
    default: return letter;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

std::vector<HALFEDGE_s*> QTP__loop_ring(LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> ring;
    HALFEDGE_s* first = loop->halfedge;
    // The walk ends on return to the first halfedge or at a null link, so a broken chain gives the
    // halfedges up to the break and an empty loop gives an empty list.
    for (HALFEDGE_s* h = first; h != nullptr; h = h->forward) {
        ring.push_back(h);
        if (h->forward == first) break;
        // A chain that bends back to a halfedge other than the first never meets the test above,
        // so the size of the list is what stops it.
        if (static_cast<int>(ring.size()) > ring_limit) MOD__report_cycle("QTP__loop_ring", "halfedges of a loop");
    }
    return ring;
}

std::vector<HALFEDGE_s*> QTP__edge_ring(EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> ring;
    // An edge that is missing gives an empty list, so callers can walk the result without a test.
    if (edge == nullptr) return ring;
    HALFEDGE_s* first = edge->halfedge;
    for (HALFEDGE_s* h = first; h != nullptr; h = h->other) {
        ring.push_back(h);
        if (h->other == first) break;
        if (static_cast<int>(ring.size()) > ring_limit) MOD__report_cycle("QTP__edge_ring", "halfedges of an edge");
    }
    return ring;
}

std::vector<LOOP_s*> QTP__face_loops(FACE_s* face)
{
    std::vector<LOOP_s*> loops;
    // Unlike halfedges, the loops of a face form a list that ends in null, so there is no test for
    // returning to the first.
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        loops.push_back(l);
        if (static_cast<int>(loops.size()) > ring_limit) MOD__report_cycle("QTP__face_loops", "loops of a face");
    }
    return loops;
}

// Tells whether another halfedge of the same edge lies in the same face. With `other_loop` set,
// that halfedge must also be in a different loop. The seam of a cylinder side used twice by one
// loop gives true with it clear and false with it set.
bool QTP__shares_edge_in_face(HALFEDGE_s* h, bool other_loop)
{
    if (h->edge == nullptr || h->loop == nullptr) return false;
    for (HALFEDGE_s* g : QTP__edge_ring(h->edge)) {
        if (g == h || g->loop == nullptr || g->loop->face != h->loop->face) continue;
        if (!other_loop || g->loop != h->loop) return true;
    }
    return false;
}

char QTP__letter_of_loop_type(int type) { return type >= 0 && type <= 8 ? letters[type] : '?'; }

// ---------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------

int QTP_loop_type(LOOP_s* loop, bool refine)
{
    // Unrefined classes are settled once and then read from the letter; the work below is done for
    // '?' or for an unknown byte.
    int value = value_of_letter(loop->type);
    if (value < 0) {
        if (loop->type != '?') store_letter(loop, '?');
        bool tolerant = false;
        // Missing geometry must be found before classification starts, because the code that
        // follows reads curves and vertex points.
        if (!QTP__loop_geometry_ok(&tolerant, loop)) {
            store_letter(loop, 'R');
            return QTP_loop_rubber;
        }
        value = QTP__compute_loop_type(loop);
        log_loop(loop);
        loop->type = QTP__letter_of_loop_type(value);
        // Must come after the letter is stored, since it reads the class of this loop from the
        // letter.
        QTP__set_twin_loop_type(loop);
    }
    // Simple negative and simple unsigned are the classes that periodicity can split further. The
    // letter keeps the unrefined class, so a later call with `refine` clear still gets that one.
    if (refine && (value == QTP_loop_simple_negative || value == QTP_loop_simple_unsigned))
        QTP__refine_loop_type(&value, loop);
    return value;
}

// An exact edge must have its own curve, while a tolerant edge must have one on every halfedge of
// the loop. The walk stops at the first gap, so after a false answer `*tolerant` may not reflect
// the rest of the loop.
bool QTP__loop_geometry_ok(bool* tolerant, LOOP_s* loop)
{
    *tolerant = false;
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        if (VERTEX_s* v = h->vertex; v != nullptr) {
            if (v->tolerance != NULL_DOUBLE) *tolerant = true;
            if (v->point == nullptr) return false;
        }
        if (EDGE_s* e = h->edge; e != nullptr) {
            const bool edge_tolerant = e->tolerance != NULL_DOUBLE;
            if (edge_tolerant) *tolerant = true;
            if (!edge_tolerant && e->curve == nullptr) return false;
            if (edge_tolerant && h->curve == nullptr) return false;
        }
    }
    return true;
}

namespace {

// Translates the class found in parameter space into that of the loop. A reversed face sees the
// same ring the other way round, so positive and negative change places; unsigned classes are
// unaffected.
int class_of_qcs(QCS_loop_class c, bool reversed)
{
    switch (c) {
    case QCS_simple_positive: return reversed ? QTP_loop_simple_negative : QTP_loop_simple_positive;
    case QCS_simple_negative: return reversed ? QTP_loop_simple_positive : QTP_loop_simple_negative;
    case QCS_simple_unsigned:
    case QCS_non_manifold_wrap: return QTP_loop_simple_unsigned;
    case QCS_winding_positive: return reversed ? QTP_loop_winding_negative : QTP_loop_winding_positive;
    case QCS_winding_negative: return reversed ? QTP_loop_winding_positive : QTP_loop_winding_negative;
    case QCS_single_non_sep: return QTP_loop_single_non_sep;
    default: return QTP_loop_error;
    }
}

}  // namespace

// Tries to read the class straight from the geometry and falls back on the parameter-space test
// when that cannot decide. In the special cases QTP_loop_error means undecided, not failed.
int QTP__compute_loop_type(LOOP_s* loop)
{
    FACE_s* face = loop->face;
    node* surface = face->surface;
    const int surface_type = type_of(surface);
    HALFEDGE_s* first = loop->halfedge;

    if (first != nullptr && first->edge != nullptr) {
        // One halfedge that follows itself on an edge with a curve is a closed ring, which has no
        // corners to look at. It is judged by its curve, and other loops by the surface they lie
        // on.
        const bool single = first->forward == first && first->edge->curve != nullptr;
        int special = QTP_loop_error;
        if (!single) {
            if (surface_type == PLANE_nt)
                special = QTP__plane_loop_type(loop, face, reinterpret_cast<PLANE_s*>(surface));
            else if (surface_type == B_SURFACE_nt)
                special = QTP__net_side_loop_type(loop, face);
        } else {
            bool sense = true;
            node* curve = QTP_basis_curve_of_edge(&sense, first->edge);
            const int curve_type = type_of(curve);
            if (curve_type == CIRCLE_nt || curve_type == ELLIPSE_nt)
                special = QTP__conic_ring_type(loop, face, first, curve, surface, surface_type);
            else if (curve_type == INTERSECTION_nt && first->vertex == nullptr)
                special = QTP__intersection_ring_type(loop, face, first, reinterpret_cast<INTERSECTION_s*>(curve),
                                                      surface);
        }
        if (special != QTP_loop_error) return special;
    }
    return QTP__general_loop_type(loop);
}

int QTP__general_loop_type(LOOP_s* loop)
{
    FACE_s* face = loop->face;
    node* surface = face->surface;
    const int surface_type = type_of(surface);
    DS_temp_scope frame;
    // The parameter-space test knows the surface but not the face, so a reversed face is allowed
    // for when its result is translated.
    const bool reversed = face->sense == '-';
    LIST_s* list = QTP_make_loop_data(&loop, 1);
    int result = QTP_loop_error;
    QTP_loop_data* kept[2] = {nullptr, nullptr};
    int n_kept = 0;
    for (int i = 1; i <= list->list_length; ++i) {
        auto* record = reinterpret_cast<QTP_loop_data*>(LIS_pointer_at(list, i));
        // A record is empty when no halfedge was left to bound anything: either the loop is an
        // isolated vertex, or all its edges are wires used from both sides.
        if (record->count == 0) {
            HALFEDGE_s* h = record->loop->halfedge;
            result = h != nullptr && h->edge != nullptr ? QTP_loop_wire : QTP_loop_isolated_vr;
        } else if (surface_type == SPHERE_nt) {
            // On a sphere either side of a closed ring is a cap, so neither can be called the
            // inside without more information. QTP__refine_loop_type settles this later from the
            // poles.
            result = QTP_loop_simple_unsigned;
        } else {
            result = class_of_qcs(QCS_inside_loop_data(nullptr, nullptr, record, 0, surface, true, true), reversed);
            if (result == QTP_loop_error) return QTP_loop_error;
            if (result == QTP_loop_single_non_sep && n_kept < 2) kept[n_kept++] = record;
        }
    }
    if (n_kept == 2)
        return QCS_inside_loop_pair(nullptr, nullptr, 0, surface, kept[0], kept[1], true, true) == QCS_simple_unsigned
                   ? QTP_loop_single_non_sep
                   : QTP_loop_error;
    if (n_kept == 1) return QTP_loop_single_non_sep;
    return result;
}

// Saves classifying the loop on the other side of the same edges. If one loop on the same surface,
// with the same face sense, uses exactly these edges in reverse, it has the opposite class. A hole
// and the face that fills it are such a pair: P on one gives N on the other.
void QTP__set_twin_loop_type(LOOP_s* loop)
{
    const char letter = loop->type;
    if (letter != 'P' && letter != 'N' && letter != '+' && letter != '-') return;
    HALFEDGE_s* h0 = loop->halfedge;
    if (h0 == nullptr || h0->edge == nullptr) return;
    FACE_s* face = loop->face;
    LOOP_s* twin = nullptr;
    for (HALFEDGE_s* h : QTP__edge_ring(h0->edge)) {
        LOOP_s* l = h->loop;
        // A loop whose class is already known is never overwritten.
        if (l == nullptr || l == loop || l->type != '?' || l->face == nullptr) continue;
        if (l->face->surface != face->surface || h->sense == h0->sense || l->face->sense != face->sense) continue;
        twin = l;
        break;
    }
    if (twin == nullptr) return;
    int walked = 0;
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        // A tolerant edge has separate curves on its two sides, so the loops need not follow the
        // same path and no class is passed on.
        if (h->edge == nullptr || h->edge->tolerance != NULL_DOUBLE) return;
        bool found = false;
        for (HALFEDGE_s* g : QTP__edge_ring(h->edge))
            if (g->loop == twin) found = true;
        if (!found) return;
        ++walked;
    }
    // Every edge here was found in the twin, but the twin may have more. Four edges against five
    // means that the twin also bounds something else.
    if (static_cast<int>(QTP__loop_ring(twin).size()) != walked) return;
    store_letter(twin, opposite_letter(letter));
}

int QTP__surface_periodicity(node* surface) { return QSU_closure_type(surface); }

// Tells whether the loop, alone or together with `other`, divides the surface into separate parts.
bool QTP_is_loop_separable(LOOP_s* loop, LOOP_s* other)
{
    // These letters settle the matter at once. 'S' is left to the test below, because a loop that
    // does not separate alone can do so together with `other`.
    switch (loop->type) {
    case '+': case '-': case 'I': case 'N': case 'P': case 'U': case 'W': return true;
    case 'R': return false;
    default: break;
    }
    bool tolerant = false;
    if (!QTP__loop_geometry_ok(&tolerant, loop) || (other != nullptr && !QTP__loop_geometry_ok(&tolerant, other))) {
        store_letter(loop, 'R');
        return false;
    }
    node* surface = loop->face->surface;
    // For any closure type but this one, the loop is taken to separate without building loop data.
    if (QTP__surface_periodicity(surface) != 5) return true;

    DS_temp_scope frame;
    LOOP_s* loops[2] = {loop, other};
    LIST_s* list = QTP_make_loop_data(loops, other != nullptr ? 2 : 1);
    bool answer = false;
    QTP_loop_data* kept[2] = {nullptr, nullptr};
    int n_kept = 0;
    for (int i = 1; i <= list->list_length; ++i) {
        auto* record = reinterpret_cast<QTP_loop_data*>(LIS_pointer_at(list, i));
        if (record->count == 0) {
            // An empty record holds no curve that could fail to separate the surface.
            answer = true;
            continue;
        }
        const QCS_loop_class c = QCS_inside_loop_data(nullptr, nullptr, record, 0, surface, false, true);
        if (c == QCS_separable) {
            answer = true;
        } else if (c == QCS_single_non_sep) {
            if (n_kept < 2) kept[n_kept++] = record;
        } else if (c == QCS_pair_non_sep) {
            answer = false;
        } else {
            return false;
        }
    }
    if (n_kept == 2) {
        // Two rings that each fail alone may still divide the surface between them: one ring round
        // the tube of a torus leaves it in one piece, while two cut it into two.
        const QCS_loop_class c = QCS_inside_loop_pair(nullptr, nullptr, 0, surface, kept[0], kept[1], false, true);
        return c == QCS_simple_unsigned || c == QCS_separable;
    }
    if (n_kept == 1) {
        // The finding holds for the loop by itself, so it is cached as its class and QTP_loop_type
        // need not work it out again.
        store_letter(loop, 'S');
        return false;
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Special cases
// ---------------------------------------------------------------------------

int QTP__conic_ring_type(LOOP_s*, FACE_s* face, HALFEDGE_s* halfedge, node* curve, node* surface, int surface_type)
{
    // The normal of the conic serves as the axis of rotation. Its direction against the plane's
    // normal, or the axis of the cylinder or cone, tells which way round the halfedge runs.
    vector curve_direction = type_of(curve) == CIRCLE_nt ? reinterpret_cast<CIRCLE_s*>(curve)->normal
                                                         : reinterpret_cast<ELLIPSE_s*>(curve)->normal;
    // The halfedge and its curve may each be reversed. Two reversals cancel, so the direction
    // turns only when the two senses differ.
    if ((halfedge->sense == '+') != (sense_of(curve) == '+')) curve_direction = -curve_direction;
    vector surface_direction{};
    switch (surface_type) {
    case PLANE_nt: surface_direction = reinterpret_cast<PLANE_s*>(surface)->normal; break;
    case CYLINDER_nt: surface_direction = reinterpret_cast<CYLINDER_s*>(surface)->axis; break;
    case CONE_nt: surface_direction = reinterpret_cast<CONE_s*>(surface)->axis; break;
    default: return QTP_loop_error;
    }
    // The same rule holds on the surface side: a '-' face on a '-' surface leaves the direction as
    // it is.
    if (face->sense != sense_of(surface)) surface_direction = -surface_direction;
    const double d = dot(curve_direction, surface_direction);
    switch (surface_type) {
    case PLANE_nt: return d > 0 ? QTP_loop_simple_positive : QTP_loop_simple_negative;
    case CYLINDER_nt: return d > 0 ? QTP_loop_winding_positive : QTP_loop_winding_negative;
    // A ring round a cone can shrink to the apex, so it is classed as simple where the same ring
    // on a cylinder is winding. The sign is the reverse of the plane case: d >= 0 gives simple
    // negative.
    default: return d >= 0 ? QTP_loop_simple_negative : QTP_loop_simple_positive;
    }
}

namespace {

// Gives null for a missing edge and for any curve other than a line, so one test covers both in
// the callers.
node* line_of(HALFEDGE_s* h)
{
    if (h == nullptr || h->edge == nullptr) return nullptr;
    bool sense = true;
    node* c = QTP_unbounded_curve_of_edge(&sense, h->edge);
    return type_of(c) == LINE_nt ? c : nullptr;
}

// Sets the svec by position on the plane and finds its parameters. When the vertex or its point is
// missing, the svec is still filled with a null position and the answer is false.
bool vertex_svec(svec* s, HALFEDGE_s* h, PLANE_s* plane)
{
    const vector p = h->vertex != nullptr && h->vertex->point != nullptr ? h->vertex->point->pvec : null_vector;
    QCU_set_svec(s, as_node(plane), p, NULL_DOUBLE, NULL_DOUBLE);
    if (vector_is_null(p)) return false;
    return QSU_parameterise_svec(s) == 0;
}

// Judges the loop by the turn at the corner where h1 meets h2. With n = (0, 0, 1), d1 = (1, 0, 0)
// and d2 = (0, 1, 0) the triple product is 1, a left turn, so the loop is simple positive. The
// result holds for the whole loop only at an outermost corner, which the callers must supply.
int corner_turn_type(FACE_s* face, PLANE_s* plane, HALFEDGE_s* h1, node* line1, HALFEDGE_s* h2, node* line2)
{
    vector n = plane->normal;
    if (face->sense != plane->sense) n = -n;
    vector d1 = reinterpret_cast<LINE_s*>(line1)->direction;
    if ((h1->sense == '+') != (sense_of(line1) == '+')) d1 = -d1;
    vector d2 = reinterpret_cast<LINE_s*>(line2)->direction;
    if ((h2->sense == '+') != (sense_of(line2) == '+')) d2 = -d2;
    const double t = dot(n, cross(d1, d2));
    // Directions this close to parallel give no reliable turn, so the corner is left undecided.
    if (std::fabs(t) > RES_linear()) return t > 0 ? QTP_loop_simple_positive : QTP_loop_simple_negative;
    return QTP_loop_error;
}

// A corner needs two lines that really turn. A vertex in the middle of a straight side joins
// parallel lines and says nothing about direction.
bool lines_usable(node* a, node* b)
{
    return a != nullptr && b != nullptr &&
           !parallel(reinterpret_cast<LINE_s*>(a)->direction, reinterpret_cast<LINE_s*>(b)->direction);
}

int plane_loop_type_by_pbox(LOOP_s* loop, interval u, interval v, FACE_s* face, PLANE_s* plane)
{
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        svec s{};
        if (!vertex_svec(&s, h, plane)) continue;
        node* a = line_of(h);
        node* b = line_of(h->forward);
        if (a == nullptr || b == nullptr) continue;
        // Position 1 puts the vertex on the border of the loop's parameter box. Nothing of the
        // loop lies beyond it, so its corner turns the same way as the loop. The vertex of `h` is
        // where `h` ends and `h->forward` begins.
        if (QTP__parm_position_in_box(&s, u.low, u.high, v.low, v.high) == 1 && lines_usable(a, b))
            return corner_turn_type(face, plane, h, a, h->forward, b);
    }
    return QTP_loop_error;
}

// Without a box, the vertex with the lowest u is taken as the outermost corner.
int plane_loop_type_by_leftmost(LOOP_s* loop, FACE_s* face, PLANE_s* plane)
{
    struct candidate {
        HALFEDGE_s* halfedge = nullptr;
        node* line = nullptr;
        node* next_line = nullptr;
        double u = 0;
        bool usable = false;
    } best;
    const double tol = RES_angular();
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        svec s{};
        // A vertex without parameters could be the leftmost one, so the search cannot go on
        // without it.
        if (!vertex_svec(&s, h, plane)) return QTP_loop_error;
        candidate c{h, line_of(h), line_of(h->forward), s.u, false};
        c.usable = lines_usable(c.line, c.next_line);
        // A clearly lower u wins. Among vertices level within the tolerance, a usable corner
        // replaces an unusable one, as on an upright left side with an extra vertex halfway up.
        if (best.halfedge == nullptr || c.u < best.u - tol || (std::fabs(c.u - best.u) <= tol && !best.usable && c.usable))
            best = c;
    }
    if (best.halfedge == nullptr || !best.usable) return QTP_loop_error;
    return corner_turn_type(face, plane, best.halfedge, best.line, best.halfedge->forward, best.next_line);
}

}  // namespace

// Classes a plane loop from a single straight corner, but just for exact loops whose edges are not
// used twice in the face. An edge used twice may be a wire, at which an outermost corner need not
// show the direction of the loop.
int QTP__plane_loop_type(LOOP_s* loop, FACE_s* face, PLANE_s* plane)
{
    bool all_lines = true;
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        if (QTP__shares_edge_in_face(h, false)) return QTP_loop_error;
        if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) return QTP_loop_error;
        if (h->vertex != nullptr && h->vertex->tolerance != NULL_DOUBLE) return QTP_loop_error;
        if (line_of(h) == nullptr) all_lines = false;
    }
    // With a box, curved edges do no harm, since any straight corner on its border is enough.
    if (loop->pbox != nullptr && !interval_is_null(loop->pbox->u_int))
        return plane_loop_type_by_pbox(loop, loop->pbox->u_int, loop->pbox->v_int, face, plane);
    // Without a box, all edges must be lines: an arc can bulge to a lower u than its vertices, and
    // the leftmost vertex would then not be the outermost point.
    if (!all_lines) return QTP_loop_error;
    return plane_loop_type_by_leftmost(loop, face, plane);
}

// Places a parameter point against the box: 0 inside, 1 on the border, 2 outside and 3 when
// parameters are missing. The border is as thick as the angular resolution on both sides.
int QTP__parm_position_in_box(const svec* s, double u_low, double u_high, double v_low, double v_high)
{
    const double tol = RES_angular();
    const double u = s->u, v = s->v;
    if (u == NULL_DOUBLE || v == NULL_DOUBLE || u_low == NULL_DOUBLE || u_high == NULL_DOUBLE || v_low == NULL_DOUBLE)
        return 3;
    // Used when u lies on the left or right side of the box. The callers have already ruled out v
    // above the top, so just the bottom is left to test.
    auto on_u_side = [&] { return v < v_low - tol ? 2 : 1; };
    if (u < u_low - tol) return 2;
    if (u > u_low + tol) {
        if (u > u_high + tol) return 2;
        // Strictly between the sides, v alone decides. In the box [0, 1] by [0, 1], the point
        // (0.5, 0.5) gives 0, (0.5, 1) gives 1 and (0.5, 1.5) gives 2.
        if (u < u_high - tol) {
            if (std::fabs(v - v_low) <= tol) return 1;
            if (v < v_low - tol) return 2;
            if (std::fabs(v - v_high) <= tol) return 1;
            if (v < v_high - tol) return 0;
            return 2;
        }
        if (v > v_high + tol) return 2;
        return on_u_side();
    }
    if (v > v_high + tol) return 2;
    return on_u_side();
}

// Tells whether b runs with a (1), against it (-1) or too nearly across it (0). Only a is scaled
// to unit length, so b must already be a unit vector for 0.2 to act as a cosine, which is an angle
// of about 78 degrees.
int QTP__tangent_sense(vector a, vector b)
{
    const double len = std::sqrt(dot(a, a));
    if (!(len > 0)) return 0;
    const double c = dot((1.0 / len) * a, b);
    return c > 0.2 ? 1 : c < -0.2 ? -1 : 0;
}

namespace {

int count_of(CHART_s* chart) { return QCU_chart_count(chart); }

// Gives a chart point with its parameters on surface k. Missing ones are worked out from the
// position and written back to the chart, so later passes over the same chart find them there.
bool chart_hvec_with_parms(hvec* out, node* surface, CHART_s* chart, int index, int k)
{
    hvec* h = &GDS_hvecs(chart->hvec)[index];
    *out = *h;
    if (out->u[k] != NULL_DOUBLE) return true;
    svec s{};
    QCU_set_svec(&s, surface, out->pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(&s) != 0 || s.u == NULL_DOUBLE) return false;
    // The chart belongs to the curve and may be older than the current rollback mark, so it is
    // logged before its points are filled in.
    DS_log_if_old(as_node(chart));
    h->u[k] = out->u[k] = s.u;
    h->v[k] = out->v[k] = s.v;
    return true;
}

bool within_range(double x, double a, double b) { return x >= std::min(a, b) && x <= std::max(a, b); }

double cross_z(double ex, double ey, double dx, double dy) { return ex * dy - ey * dx; }

// Whether segment c's ends lie on opposite sides of segment b's line in
// (u, v), by the product of the two cross products.
bool straddles(const hvec& b0, const hvec& b1, const hvec& c0, const hvec& c1, int k)
{
    double ex = b1.u[k] - b0.u[k], ey = b1.v[k] - b0.v[k];
    const double len = std::hypot(ex, ey);
    if (!(len > 0)) return false;
    // With a unit direction, the two products below are signed distances from the line of segment
    // b.
    ex /= len, ey /= len;
    const double p = cross_z(ex, ey, c0.u[k] - b0.u[k], c0.v[k] - b0.v[k]);
    const double q = cross_z(ex, ey, c1.u[k] - b0.u[k], c1.v[k] - b0.v[k]);
    // The limit is slightly above zero so that an end lying on the line also counts as a crossing.
    // Distances 0.5 and -0.2 give -0.1, which is below it.
    return p * q < RES_angular();
}

// Tells whether the chart, read as a closed polygon in (u, v), is free of crossings level with the
// extreme point x. The sense of the curve at an extreme shows the direction of the loop just when
// the polygon does not cross itself there.
bool chart_extreme_clear(node* surface, int x, bool along_v, CHART_s* chart, int count, int k)
{
    const double res = RES_linear();
    hvec X{};
    if (!chart_hvec_with_parms(&X, surface, chart, x, k)) return false;
    auto apart = [&](const hvec& a, const hvec& b) {
        const vector d = snapped(a.pvec - b.pvec);
        return dot(d, d) > res * res;
    };
    for (int b = 0; b < count; ++b) {
        const int b1 = (b + 1) % count;
        const int before = b == 0 ? count - 1 : b - 1;
        // Skips the two segments that meet at x and the one that starts at the point after it,
        // which lie next to the extreme by nature.
        if (b == x || b1 == x || before == x) continue;
        hvec B0{}, B1{};
        if (!chart_hvec_with_parms(&B0, surface, chart, b, k) || !chart_hvec_with_parms(&B1, surface, chart, b1, k))
            return false;
        const bool in_range = along_v ? within_range(X.v[k], B0.v[k], B1.v[k]) : within_range(X.u[k], B0.u[k], B1.u[k]);
        // A segment matters when it passes level with x, by v for an extreme in u and by u for an
        // extreme in v. A segment that ends on x itself is left out.
        if (!in_range || !apart(B0, X) || !apart(B1, X)) continue;
        for (int c = 0; c < count; ++c) {
            const int c1 = (c + 1) % count;
            // Segments next to each other share an end and would always seem to touch there.
            if (c == b || c1 == b || c == b1) continue;
            hvec C0{}, C1{};
            if (!chart_hvec_with_parms(&C0, surface, chart, c, k) || !chart_hvec_with_parms(&C1, surface, chart, c1, k))
                return false;
            // Comparing the parameter boxes first spares the crossing test for segments that lie
            // far apart.
            const bool overlap = std::max(std::min(B0.u[k], B1.u[k]), std::min(C0.u[k], C1.u[k])) <=
                                     std::min(std::max(B0.u[k], B1.u[k]), std::max(C0.u[k], C1.u[k])) &&
                                 std::max(std::min(B0.v[k], B1.v[k]), std::min(C0.v[k], C1.v[k])) <=
                                     std::min(std::max(B0.v[k], B1.v[k]), std::max(C0.v[k], C1.v[k]));
            if (!overlap) continue;
            if (!apart(B0, C0) || !apart(B0, C1) || !apart(B1, C0) || !apart(B1, C1)) continue;
            // Each segment must have its ends on both sides of the other's line; one way alone
            // would also catch segments that stop short of each other.
            if (straddles(B0, B1, C0, C1, k) && straddles(C0, C1, B0, B1, k)) return false;
        }
    }
    return true;
}

// Tells whether another part of the chart passes so near the extreme point that the chart is too
// coarse to tell them apart. This test works on positions in model space, which have no jump where
// the periodic parameter starts again.
bool chart_extreme_visible(vector axis, int x, CHART_s* chart, int count)
{
    const hvec* h = GDS_hvecs(chart->hvec);
    const vector X = h[x].pvec;
    vector n = cross(h[x].tangent, axis);
    const double len = std::sqrt(dot(n, n));
    // A tangent parallel to the axis leaves no direction to look along, so the extreme is refused.
    if (!(len > 0)) return false;
    n = (1.0 / len) * n;
    const double res = RES_linear();
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const int before = i == 0 ? count - 1 : i - 1;
        if (i == x || j == x || before == x) continue;
        const vector P = h[i].pvec, Q = h[j].pvec;
        const vector PQ = Q - P;
        const double len2 = dot(PQ, PQ);
        const double f = len2 > 0 ? dot(X - P, PQ) / len2 : 0.0;
        // The nearest point of segment PQ to X, held to the ends when the foot of the
        // perpendicular falls outside it.
        const vector C = f < 0 ? P : f > 1 ? Q : P + f * PQ;
        const vector CX = C - X;
        if (!(std::sqrt(dot(CX, CX)) < chart->chordal_error)) continue;
        const vector a = snapped(P - X), b = snapped(Q - X);
        if (std::sqrt(dot(a, a)) <= res || std::sqrt(dot(b, b)) <= res) continue;
        // The two cross products point opposite ways when P and Q lie on different sides of X as
        // seen along n. The segment then passes over or under the extreme.
        if (dot(cross(a, n), cross(b, n)) < res) return false;
    }
    return true;
}

// Compares the curve's tangent with the surface derivative in u or in v. A point that cannot be
// evaluated gives 0, which the callers treat as undecided.
int sense_at(node* surface, const hvec& point, int k, bool u_derivative)
{
    svec s{};
    vector d[4]{};
    if (QSU_svec_at_parms(&s, d, 1, 1, point.u[k], point.v[k], surface, false, false) != 0) return 0;
    return QTP__tangent_sense(u_derivative ? d[1] : d[2], point.tangent);
}

}  // namespace

int QTP__intersection_ring_type(LOOP_s*, FACE_s* face, HALFEDGE_s* halfedge, INTERSECTION_s* curve, node* surface)
{
    // Finds which of the curve's two surfaces carries the face; the same index picks the (u, v)
    // pair in each chart point. The match is by node, so an equal surface in another node does not
    // count.
    int k = -1;
    if (surface == curve->surface[0]) k = 0;
    else if (surface == curve->surface[1]) k = 1;
    if (k < 0) return QTP_loop_error;
    // Gathers all reversals into one sign. A single '-' among the four gives -1 and two cancel to
    // 1, so the senses read from the chart can be used directly afterwards.
    const double s = factor(face->sense) * factor(halfedge->sense) * factor(sense_of(surface)) *
                     factor(sense_of(as_node(curve)));
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const bool u_periodic = space.u_start == QSU_periodic, v_periodic = space.v_start == QSU_periodic;
    if (u_periodic && v_periodic) return QTP_loop_error;
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return QTP_loop_error;
    const int count = count_of(chart);
    // A chart this coarse is left to the general test.
    if (count < 10) return QTP_loop_error;
    // E is the difference of two senses and runs from -2 to 2. Just 2 and -2 mean that both ends
    // were clear and opposed; with one end at 0 the difference is at most 1 and nothing is
    // decided.
    auto decide = [&](int E) {
        if (E * s == 2) return int(QTP_loop_simple_positive);
        if (E * s == -2) return int(QTP_loop_simple_negative);
        return int(QTP_loop_error);
    };

    if (!u_periodic && !v_periodic) {
        // Extremes along one parameter, compared along the other.
        auto extremes = [&](bool in_u, int* low, int* high) {
            double lo = 0, hi = 0;
            for (int i = 0; i < count; ++i) {
                hvec h{};
                if (!chart_hvec_with_parms(&h, surface, chart, i, k)) return false;
                const double x = in_u ? h.u[k] : h.v[k];
                // The strict comparisons keep the first of several equal extremes.
                if (i == 0 || x < lo) lo = x, *low = i;
                if (i == 0 || x > hi) hi = x, *high = i;
            }
            return true;
        };
        int low = 0, high = 0;
        if (extremes(true, &low, &high) && chart_extreme_clear(surface, low, true, chart, count, k) &&
            chart_extreme_clear(surface, high, true, chart, count, k)) {
            const hvec* h = GDS_hvecs(chart->hvec);
            // A ring that runs anticlockwise in (u, v) goes up in v at its highest u and down at
            // its lowest, so E = 1 - (-1) = 2 and, with s = 1, the class is simple positive.
            const int E = sense_at(surface, h[high], k, false) - sense_at(surface, h[low], k, false);
            const int r = decide(E);
            if (r != QTP_loop_error) return r;
        }
        if (!extremes(false, &low, &high)) return QTP_loop_error;
        if (!chart_extreme_clear(surface, low, false, chart, count, k) ||
            !chart_extreme_clear(surface, high, false, chart, count, k))
            return QTP_loop_error;
        const hvec* h = GDS_hvecs(chart->hvec);
        // In v the order of the two ends is swapped: the anticlockwise ring runs with u at its
        // lowest v and against u at its highest, so low minus high again gives 2.
        return decide(sense_at(surface, h[low], k, true) - sense_at(surface, h[high], k, true));
    }

    vector axis{}, second{};
    int kind = 0;
    // From here on the surface is periodic in one parameter, and the method works just when that
    // is u and the surface is of this kind.
    if (QSU_plane_of_surface(&axis, &second, &kind, surface) != 0 || kind != 1 || !u_periodic) return QTP_loop_error;
    int low = 0, high = 0;
    double lo = 0, hi = 0;
    for (int i = 0; i < count; ++i) {
        hvec h{};
        if (!chart_hvec_with_parms(&h, surface, chart, i, k)) return QTP_loop_error;
        if (i == 0 || h.v[k] < lo) lo = h.v[k], low = i;
        if (i == 0 || h.v[k] > hi) hi = h.v[k], high = i;
    }
    if (!chart_extreme_visible(axis, low, chart, count) || !chart_extreme_visible(axis, high, chart, count))
        return QTP_loop_error;
    const hvec* h = GDS_hvecs(chart->hvec);
    const int K = sense_at(surface, h[low], k, true), M = sense_at(surface, h[high], k, true);
    if (K == 0 || M == 0) return QTP_loop_error;
    // Running the same way round at the lowest and highest v means that the ring goes round the
    // axis, so it winds. Opposite ways mean that it turns back and is simple: K = 1, M = -1 and s
    // = 1 give simple positive.
    if (K * s == M * s) return K * s > 0 ? QTP_loop_winding_positive : QTP_loop_winding_negative;
    return K * s < 0 ? QTP_loop_simple_negative : QTP_loop_simple_positive;
}

// ---------------------------------------------------------------------------
// Refinement on periodic surfaces
// ---------------------------------------------------------------------------

namespace {

struct pspace_polygon {
    std::vector<vector> points;
    double u_low = 1000, u_high = -1000, v_low = 1000, v_high = -1000;
};

int polyline_points(const REAL_VALUES_s* polyline)
{
    // A polyline holds seven values a point and may end early at a null first value. A length of
    // 20 has room for two whole points, since a third would need 21.
    const int length = DS_variable_length(polyline);
    int n = 0;
    while ((n + 1) * 7 <= length && polyline->values[n * 7] != NULL_DOUBLE) ++n;
    return n;
}

// Joins the polylines of the halfedges into one polygon in the (u, v) plane and notes its extent.
// A single halfedge without a polyline would leave a gap, so it makes the whole attempt fail.
bool loop_pspace_polygon(pspace_polygon* out, LOOP_s* loop)
{
    const std::vector<HALFEDGE_s*> ring = QTP__loop_ring(loop);
    for (HALFEDGE_s* h : ring)
        if (h->polyline == nullptr) return false;
    bool first_halfedge = true;
    for (HALFEDGE_s* h : ring) {
        const int n = polyline_points(h->polyline);
        std::vector<vector> part;
        for (int i = 0; i < n; ++i) {
            // A '-' halfedge runs against its stored points, so these are read from the back to
            // keep the polygon in the direction of the loop.
            const int j = h->sense == '+' ? i : n - 1 - i;
            part.push_back({h->polyline->values[7 * j + 3], h->polyline->values[7 * j + 4], 0.0});
        }
        if (!first_halfedge && !part.empty() && !out->points.empty()) {
            // Moves each part to start where the one before it ended, which removes jumps of a
            // whole period. If the last part ended at u = 6.28 and this one starts at 0, all its
            // points move up by 6.28.
            const vector shift = out->points.back() - part.front();
            for (vector& p : part) p = p + shift;
        }
        first_halfedge = false;
        out->points.insert(out->points.end(), part.begin(), part.end());
    }
    for (const vector& p : out->points) {
        out->u_low = std::min(out->u_low, p.x), out->u_high = std::max(out->u_high, p.x);
        out->v_low = std::min(out->v_low, p.y), out->v_high = std::max(out->v_high, p.y);
    }
    const double res = RES_linear();
    for (std::size_t i = 1; i < out->points.size();) {
        const vector d = snapped(out->points[i] - out->points[i - 1]);
        if (dot(d, d) <= res * res) {
            out->points.erase(out->points.begin() + static_cast<long>(i));
            ++i;  // the scan goes on at the next position
        } else {
            ++i;
        }
    }
    return true;
}

// Finds a point within the polygon on the level line halfway up its extent. The line enters the
// polygon at its leftmost crossing and leaves at the next, so the middle of these two lies inside:
// crossings at u = 1, 4 and 6 give 2.5.
vector polygon_test_point(const pspace_polygon& poly)
{
    const double v_mid = 0.5 * (poly.v_low + poly.v_high);
    const double u_floor = poly.u_low - 1.0;
    const double res = RES_linear();
    vector best[2] = {null_vector, null_vector};
    // Keeps the two lowest crossings found so far, in order, with null for places not yet filled.
    auto keep = [&](vector c) {
        if (vector_is_null(best[0]) || c.x < best[0].x) {
            best[1] = best[0];
            best[0] = c;
        } else if (vector_is_null(best[1]) || c.x < best[1].x) {
            best[1] = c;
        }
    };
    const auto& p = poly.points;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const vector a = p[i], b = p[i + 1];
        const bool a_on = std::fabs(a.y - v_mid) <= res && a.x > u_floor;
        if (!a_on) {
            if (a.y == b.y) continue;
            const double t = (v_mid - b.y) / (a.y - b.y);
            // Excluding both ends stops a vertex on the line from being counted by the two
            // segments that meet there. It is taken once, by the segment that starts at it.
            if (!(t > 0 && t < 1)) continue;
            const vector c = b + t * (a - b);
            if (c.x > u_floor) keep(c);
        } else {
            const bool b_on = std::fabs(b.y - v_mid) <= res && b.x > u_floor;
            // A segment that lies along the line is represented by its middle.
            keep(b_on ? 0.5 * (a + b) : a);
        }
    }
    if (vector_is_null(best[0])) return null_vector;
    if (vector_is_null(best[1])) return best[0];
    return 0.5 * (best[0] + best[1]);
}

// Adds up the signed angles under which the segments are seen from q. The caller needs just the
// sign of the sum, which is the direction of the loop, and whether it is near zero.
double polygon_winding_angle(LOOP_s* loop, const pspace_polygon& poly, vector q)
{
    const double res = RES_linear();
    double sum = 0;
    const auto& p = poly.points;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const vector a = snapped(p[i] - q), b = snapped(p[i + 1] - q);
        const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
        // A segment with an end at q has no angle there and is left out, which also avoids
        // dividing by zero.
        if (la <= res || lb <= res) continue;
        const double s = std::asin(std::clamp((a.x * b.y - a.y * b.x) / (la * lb), -1.0, 1.0));
        sum += s;
        // The arcsine cannot tell an obtuse angle from an acute one. A negative dot product shows
        // that the angle is obtuse, and a further quarter turn is then added in the same
        // direction.
        if (dot(a, b) < 0 && std::fabs(s) > res) sum += std::numbers::pi / 2 * (s > 0 ? 1 : -1);
    }
    FACE_s* face = loop->face;
    // The polygon follows the surface's parameters, so the sign turns for a face that runs against
    // its surface.
    if (face->sense != sense_of(face->surface)) sum = -sum;
    return sum;
}

// Removes every polyline found on the loop, including one that was there before the attempt. The
// halfedge is logged before its pointer is cleared.
void free_polylines(LOOP_s* loop)
{
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        if (h->polyline == nullptr) continue;
        DS_log_if_old(as_node(h));
        DS_free(h->polyline);
        h->polyline = nullptr;
    }
}

int loop_try_really_hard(LOOP_s* loop)
{
    // Declared before the guard below so that it is released after it: the polylines are gone
    // before another thread can take the lock, on every return and on an unwind.
    PTH_lock_scope lock(polyline_lock, module_name, "loop_try_really_hard");
    struct polylines_freed {
        LOOP_s* loop;
        ~polylines_freed() { free_polylines(loop); }
    } freed{loop};
    QTP_loop_polyline(loop);
    pspace_polygon poly;
    if (!loop_pspace_polygon(&poly, loop)) return QTP_loop_error;
    const vector q = polygon_test_point(poly);
    if (vector_is_null(q)) return QTP_loop_error;
    const double angle = polygon_winding_angle(loop, poly, q);
    // A sum near zero means that the test point was not enclosed after all, so the class is left
    // as an error rather than guessed.
    if (std::fabs(angle) > RES_linear()) return angle > 0 ? 10 : 9;
    return QTP_loop_error;
}

// The class of a surface point at (u, v) against the loop; 0 when the
// surface cannot be evaluated there.
int point_against_loop(LOOP_s* loop, double u, double v)
{
    svec s{};
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, loop->face->surface, false, false) != 0) return 0;
    int result = 0;
    node* topology = nullptr;
    QTP_svecs_in_loop(&result, &topology, &s, 1, loop, nullptr);
    return result;
}

}  // namespace

// Splits the simple classes further on a surface that is periodic in one or both parameters. When
// neither is periodic, the value stays as it was.
void QTP__refine_loop_type(int* value, LOOP_s* loop)
{
    FACE_s* face = loop->face;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, face->surface);
    const bool u_periodic = space.u_start == QSU_periodic, v_periodic = space.v_start == QSU_periodic;
    if (!u_periodic && !v_periodic) return;
    if (u_periodic && v_periodic) {
        for (LOOP_s* l : QTP__face_loops(face)) {
            // Asking with `refine` clear keeps this from calling itself for the other loops,
            // though it may classify them and store their letters.
            if (QTP_loop_type(l, false) == QTP_loop_single_non_sep) {
                *value = 9;
                return;
            }
        }
        *value = loop_try_really_hard(loop);
        return;
    }
    // With one periodic parameter, it is the ends of the other one that may close to a point, such
    // as the poles of a sphere or the apex of a cone.
    const int start = u_periodic ? space.v_start : space.u_start;
    const int end = u_periodic ? space.v_end : space.u_end;
    const int degenerate = (start == QSU_degenerate) + (end == QSU_degenerate);
    if (degenerate == 2) {
        // All values of the periodic parameter meet in one point at a degenerate end, so any value
        // of it serves and the corners of the range can be used.
        const int a = point_against_loop(loop, space.u.low, space.v.low);
        const int b = point_against_loop(loop, space.u.high, space.v.high);
        // Both poles outside and both inside are the two clear cases. If the loop parts them, or
        // one cannot be evaluated, neither side stands out and the loop stays unsigned.
        if (a == QTP_point_outside && b == QTP_point_outside) *value = 10;
        else if (a == QTP_point_inside && b == QTP_point_inside) *value = 9;
        else *value = QTP_loop_simple_unsigned;
    } else if (degenerate == 1) {
        // Picks the corner at the degenerate end. The periodic parameter is never degenerate
        // itself and simply takes its high value.
        const double u = space.u_start == QSU_degenerate ? space.u.low : space.u.high;
        const double v = space.v_start == QSU_degenerate ? space.v.low : space.v.high;
        *value = point_against_loop(loop, u, v) == QTP_point_inside ? QTP_loop_simple_negative : 11;
    }
}

// ---------------------------------------------------------------------------
// Loop data
// ---------------------------------------------------------------------------

namespace {

// The first halfedge of the edge other than h in a loop of h's face.
HALFEDGE_s* partner_of(HALFEDGE_s* h)
{
    if (h->edge == nullptr || h->loop == nullptr) return nullptr;
    for (HALFEDGE_s* g : QTP__edge_ring(h->edge))
        if (g != h && g->loop != nullptr && g->loop->face == h->loop->face) return g;
    return nullptr;
}

void halfedge_wire_pbox(interval* u, interval* v, const box& model_box, node* surface, HALFEDGE_s* h)
{
    *u = *v = null_interval;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, h, false);
    const bool sp = bc.start != nullptr && type_of(bc.start->curve) == SP_CURVE_nt;
    // An SP-curve lies in the surface's parameters, and a halfedge with a box already has its
    // answer, so both are asked directly. Anything else is estimated below or left null.
    if (sp || h->pbox != nullptr) {
        if (QTP_parameter_box(u, v, as_node(h), 1, nullptr) != 1) *u = *v = null_interval;
        return;
    }
    if (type_of(surface) == PLANE_nt) {
        auto* plane = reinterpret_cast<PLANE_s*>(surface);
        // The plane's parameters are measured from its origin, so the box is moved there before
        // being projected on the axes. An origin at x = 5 turns the x range [3, 9] into [-2, 4].
        box moved = model_box;
        moved.x.low -= plane->pvec.x, moved.x.high -= plane->pvec.x;
        moved.y.low -= plane->pvec.y, moved.y.high -= plane->pvec.y;
        moved.z.low -= plane->pvec.z, moved.z.high -= plane->pvec.z;
        *u = AGA_box_dot_vector(moved, plane->x_axis);
        *v = AGA_box_dot_vector(moved, cross(plane->normal, plane->x_axis));
    }
}

}  // namespace

// Tells whether the edge bounds nothing for the given loops because the face lies on both sides of
// it. The face must use the edge twice, and both uses must be within the set of loops.
bool ignoreable_wire(HALFEDGE_s* halfedge, LOOP_s** loops, int count, bool quick)
{
    HALFEDGE_s* g = partner_of(halfedge);
    if (g == nullptr) return false;
    // The two uses belong to different loops. They cancel just when the other loop is in the set;
    // otherwise the edge still bounds this one.
    if (g->loop != halfedge->loop) {
        for (int i = 0; i < count; ++i)
            if (loops[i] == g->loop) return true;
        return false;
    }
    // The quick answer treats any edge used twice by one loop as a wire, without telling it from a
    // seam.
    if (quick) return true;
    node* surface = halfedge->loop->face->surface;
    interval u1, v1, u2, v2;
    halfedge_wire_pbox(&u1, &v1, RES_size_box(), surface, halfedge);
    halfedge_wire_pbox(&u2, &v2, RES_size_box(), surface, g);
    interval u_out, v_out;
    // A seam is also used twice by one loop, but its two halfedges lie a period apart in parameter
    // space. Boxes that do not meet show this, and the edge is then kept as a boundary. Without
    // both boxes it is taken as a wire.
    if (!interval_is_null(u1) && !interval_is_null(u2) && !MAT_uvbox_intersect(u_out, v_out, u1, v1, u2, v2)) {
        ERR_report(module_name, file_label, "ignoreable_wire", ERR_warning, 0,
                   "Not ignoring wire $=node since halfedges distinct in p-space", halfedge->edge);
        return false;
    }
    return true;
}

// Makes one record for each loop, holding the halfedges that really bound it with their curves,
// tolerances and boxes. Wires are left out, and the walk crosses them to the halfedges on the far
// side.
LIST_s* QTP_make_loop_data(LOOP_s** loops, int count)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    std::vector<HALFEDGE_s*> all;
    for (int i = 0; i < count; ++i) {
        const std::vector<HALFEDGE_s*> ring = QTP__loop_ring(loops[i]);
        all.insert(all.end(), ring.begin(), ring.end());
    }
    DS_traverse_scope traversal;
    const int bit = traversal.bit();
    // Clears the marks when the function ends in any way. Declared after the traversal scope, it
    // runs first, while the bit still belongs to this walk.
    struct marks_cleared {
        std::vector<HALFEDGE_s*>& all;
        int bit;
        ~marks_cleared()
        {
            for (HALFEDGE_s* h : all) DS_traverse_unset(as_node(h), bit);
        }
    } cleared{all, bit};
    auto marked = [&](HALFEDGE_s* h) { return DS_traverse_is_set(as_node(h), bit); };
    auto mark = [&](HALFEDGE_s* h) { DS_traverse_set(as_node(h), bit); };
    // Every halfedge is marked about once and a walk takes few steps beyond that, so twice their
    // number is exceeded just by a run that goes round without closing.
    const int step_limit = 2 * static_cast<int>(all.size()) + 2;

    for (int i = 0; i < count; ++i) {
        LOOP_s* loop = loops[i];
        // The count is set further down just for a record with halfedges, yet readers test it for
        // 0, so the memory must come back zeroed.
        auto* record = static_cast<QTP_loop_data*>(DS_alloc(sizeof(QTP_loop_data), 2, nullptr));
        record->loop = loop;
        HALFEDGE_s* start = nullptr;
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            // A halfedge already marked was taken into the record of an earlier loop, joined to
            // this one by a shared wire.
            if (!marked(h) && !ignoreable_wire(h, loops, count, true)) {
                start = h;
                break;
            }
        }
        std::vector<HALFEDGE_s*> ordered;
        if (start != nullptr) {
            // The stack holds the places where a run must start again after a wire was crossed, so
            // that both sides of the wire are visited.
            std::vector<HALFEDGE_s*> stack{start};
            int steps = 0;
            while (!stack.empty()) {
                HALFEDGE_s* t = stack.back();
                stack.pop_back();
                // A halfedge can be marked after it was pushed, by a run that reached it another
                // way.
                if (t == nullptr || marked(t) || t->edge == nullptr) continue;
                if (!ignoreable_wire(t, loops, count, false)) {
                    HALFEDGE_s* current = t;
                    do {
                        if (++steps > step_limit) MOD__report_cycle("QTP_make_loop_data", "run of halfedges");
                        mark(current);
                        if (!ignoreable_wire(current, loops, count, false)) {
                            ordered.push_back(current);
                            current = current->forward;
                        } else {
                            // Crosses the wire by going on after its partner and leaves its own
                            // successor for later. In a loop a, w, i, w', c, where w and w' share
                            // a wire, the first run takes a and c, and a second run takes i and
                            // closes on itself.
                            HALFEDGE_s* partner = partner_of(current);
                            // A partner in another loop is marked as well, so that loop does not
                            // start its own run from this wire.
                            if (partner != nullptr && partner->loop != current->loop) mark(partner);
                            if (current->forward != nullptr && !marked(current->forward))
                                stack.push_back(current->forward);
                            current = partner != nullptr ? partner->forward : nullptr;
                        }
                    } while (current != nullptr && current != t);
                } else {
                    // The stacked halfedge is itself a wire, as happens when several follow one
                    // another. It is passed over and the one after it is stacked.
                    mark(t);
                    HALFEDGE_s* partner = partner_of(t);
                    if (partner != nullptr && partner->loop != t->loop && !marked(partner)) mark(partner);
                    if (t->forward != nullptr && !marked(t->forward)) stack.push_back(t->forward);
                }
                if (++steps > step_limit) MOD__report_cycle("QTP_make_loop_data", "run of halfedges");
            }
        }
        const int n = static_cast<int>(ordered.size());
        if (n > 0) {
            auto alloc = [&](std::size_t bytes) { return DS_alloc(static_cast<int>(bytes) * n, 2, nullptr); };
            record->count = n;
            record->bcurves = static_cast<bounded_curve*>(alloc(sizeof(bounded_curve)));
            record->start_cvecs = static_cast<cvec*>(alloc(sizeof(cvec)));
            record->end_cvecs = static_cast<cvec*>(alloc(sizeof(cvec)));
            record->senses = static_cast<unsigned char*>(alloc(1));
            record->u_intervals = static_cast<interval*>(alloc(sizeof(interval)));
            record->v_intervals = static_cast<interval*>(alloc(sizeof(interval)));
            record->edge_tolerances = static_cast<double*>(alloc(sizeof(double)));
            record->vertex_tolerances = static_cast<double*>(alloc(sizeof(double)));
            record->halfedges = static_cast<HALFEDGE_s**>(alloc(sizeof(HALFEDGE_s*)));
            record->polylines = static_cast<REAL_VALUES_s**>(alloc(sizeof(REAL_VALUES_s*)));
            bool any_polyline = false, all_boxes = true;
            for (int k = 0; k < n; ++k) {
                HALFEDGE_s* h = ordered[k];
                record->halfedges[k] = h;
                record->edge_tolerances[k] = tolerance_or_default(h->edge->tolerance);
                record->vertex_tolerances[k] =
                    h->vertex == nullptr ? NULL_DOUBLE : tolerance_or_default(h->vertex->tolerance);
                if (h->edge->tolerance != NULL_DOUBLE ||
                    (h->vertex != nullptr && h->vertex->tolerance != NULL_DOUBLE))
                    record->tolerant = 1;
                record->polylines[k] = h->polyline;
                any_polyline = any_polyline || h->polyline != nullptr;
                bool sense = true;
                // A bounded curve holds pointers to its end cvecs, so these are placed in the
                // record's own arrays, which last as long as the record does.
                record->bcurves[k] =
                    QTP_bcurve_of_halfedge(&sense, &record->start_cvecs[k], &record->end_cvecs[k], h, false);
                record->senses[k] = sense ? 1 : 0;
                // Set to null first so that a halfedge without a box is left with null intervals.
                record->u_intervals[k] = record->v_intervals[k] = null_interval;
                if (QTP_parameter_box(&record->u_intervals[k], &record->v_intervals[k], as_node(h), 1, nullptr) != 1)
                    all_boxes = false;
            }
            if (all_boxes) {
                interval u = null_interval, v = null_interval;
                QTP_parameter_box(&u, &v, as_node(loop), 1, nullptr);
            }
            // A null array tells readers that no halfedge has a polyline, so they need not look
            // through the entries.
            if (!any_polyline) {
                DS_free(record->polylines);
                record->polylines = nullptr;
            }
        }
        // Empty records are added too, which keeps the list in step with the loops passed in.
        LIS_append_pointer(list, record);
    }
    return list;
}

// Gives a point of the loop as an svec on the surface of its face, or null when it has none. The
// loop must have a halfedge, as this is not tested. The position comes from the first halfedge's
// curve or vertex, with the parameters left null.
svec* QTP_loop_test_svec(svec* out, LOOP_s* loop)
{
    HALFEDGE_s* h = loop->halfedge;
    node* surface = loop->face->surface;
    vector point = null_vector;
    if (h->edge != nullptr) {
        EDGE_s* edge = h->edge;
        const bool edge_tolerant = edge->tolerance != NULL_DOUBLE;
        // A tolerant edge may run at some distance from its vertices, so the point is taken from
        // the halfedge's own curve, at the end where the halfedge starts.
        if (edge_tolerant && h->curve != nullptr) {
            bool sense = true;
            cvec start{}, end{};
            const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, h, false);
            if (bc.start != nullptr) point = sense ? bc.start->pvec : bc.end->pvec;
        } else if (h->vertex != nullptr) {
            // A rubber vertex has no point: the loop then has no test point
            // (answered below) rather than one read from a missing node.
            if (h->vertex->point != nullptr) point = h->vertex->point->pvec;
            // The trimmed end is read only from a curve that is a trimmed
            // curve: any other curve has no trimmed-curve fields, and the
            // vertex's own point stands.
            if (h->vertex->point != nullptr && h->vertex->tolerance != NULL_DOUBLE && !edge_tolerant &&
                edge->curve != nullptr && type_of(edge->curve) == TRIMMED_CURVE_nt)
                QCU_trimmed_curve_end(&point, reinterpret_cast<TRIMMED_CURVE_s*>(edge->curve));
        } else if (!edge_tolerant && edge->curve != nullptr) {
            node* curve = edge->curve;
            switch (type_of(curve)) {
            case CIRCLE_nt: {
                auto* c = reinterpret_cast<CIRCLE_s*>(curve);
                // The centre does not lie on the curve, so the point where the x axis meets the
                // circle is used. The ellipse is treated alike with its major radius.
                point = c->centre + c->radius * c->x_axis;
                break;
            }
            case ELLIPSE_nt: {
                auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
                point = e->centre + e->major_radius * e->x_axis;
                break;
            }
            case TRIMMED_CURVE_nt:
                QCU_trimmed_curve_start(&point, reinterpret_cast<TRIMMED_CURVE_s*>(curve));
                break;
            default: {
                cvec any{};
                QCU_any_cvec(&any, curve);
                point = any.pvec;
                break;
            }
            }
        }
        // No point (a tolerant edge whose bounded curve cannot be made, a
        // rubber vertex, a tolerant ring edge, an edge without a curve): the
        // out svec keeps the null point, and the answer says that there is
        // none.
        QCU_set_svec(out, surface, point, NULL_DOUBLE, NULL_DOUBLE);
        return vector_is_null(point) ? nullptr : out;
    }
    VERTEX_s* vertex = h->vertex;
    if (vertex == nullptr || vertex->point == nullptr) {
        QCU_set_svec(out, surface, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        return nullptr;
    }
    point = vertex->point->pvec;
    // A tolerant vertex may lie off the surface. A nearby surface point is sought within its
    // tolerance plus half the session resolution, and if none is found the vertex's own position
    // is used.
    if (vertex->tolerance != NULL_DOUBLE &&
        COI_pvec_surface_apprx(out, point, surface, vertex->tolerance + 0.5 * RES_session_linear(), true))
        return out;
    return QCU_set_svec(out, surface, point, NULL_DOUBLE, NULL_DOUBLE);
}

// ---------------------------------------------------------------------------
// Print escape
// ---------------------------------------------------------------------------

namespace {

char* print_loop_type(char* out, const char*, const UTL_arg& value)
{
    // The names stand in the order of the class values, like the letters above. The refined values
    // 9, 10 and 11 have no name and print as a bad enum.
    static constexpr const char* names[] = {
        "QTP_loop_simple_positive", "QTP_loop_simple_negative", "QTP_loop_simple_unsigned",
        "QTP_loop_winding_positive", "QTP_loop_winding_negative", "QTP_loop_single_non_sep",
        "QTP_loop_isolated_vr", "QTP_loop_wire", "QTP_loop_rubber"};
    const int type = static_cast<int>(value.integer);
    if (type >= 0 && type <= 8) return UTL_sprintf(out, "$s", names[type]);
    if (type == QTP_loop_error) return UTL_sprintf(out, "$s", "QTP_loop_error");
    return UTL_sprintf(out, ">Bad QTP_loop_status_t enum: %d<", type);
}

}  // namespace

void QTP_register_print_escapes() { UTL_printf_add_escape("QTP_loop_type", print_loop_type, 4, UTL_kind_integer); }
