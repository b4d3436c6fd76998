// QTP_CHECK_FACE: the face check, its loop and vertex-order tests, and the
// trimming of a tolerant curve end into its vertex's tolerance.
//
// The face check clears the face's cached box and parameter marks, so that
// every service it calls computes afresh, and puts them back on every way
// out, an unwinding service included.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_FACE";
constexpr int vertex_walk_cap = 10000;
constexpr int chain_cap = 1 << 20;

template <class... Args>
void finding(bool print, const char* routine, const char* format, const Args&... args)
{
    if (print) ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, args...);
}

node* as_node(void* p) { return static_cast<node*>(p); }

bool in_face(const HALFEDGE_s* h, const FACE_s* f) { return h != nullptr && h->loop != nullptr && h->loop->face == f; }

node* surface_of(const HALFEDGE_s* h)
{
    return h->loop != nullptr && h->loop->face != nullptr ? h->loop->face->surface : nullptr;
}

bool wire_body_face(const FACE_s* f)
{
    if (f->shell == nullptr) return false;
    const BODY_s* body = EUL__body_of_face(f);
    return body != nullptr && body->body_type == 2;
}

// Puts the face's box, tightness and parameter marks back as they were.
class face_state_scope {
public:
    explicit face_state_scope(FACE_s* f) : face_(f), type_(f->type), u_(f->u_int), v_(f->v_int)
    {
        had_box_ = MOD_ask_box(as_node(f), &box_, &tightness_);
        MOD_unset_box(as_node(f));
        MOD_unset_face_marks(f);
    }
    ~face_state_scope()
    {
        if (had_box_ && tightness_ != '?') MOD_set_box(as_node(face_), box_, tightness_);
        else MOD_unset_box(as_node(face_));
        if (type_ != '?') MOD_mark_face(face_, type_, u_, v_);
        else MOD_unset_face_marks(face_);
    }
    face_state_scope(const face_state_scope&) = delete;
    face_state_scope& operator=(const face_state_scope&) = delete;

private:
    FACE_s* face_;
    box box_{};
    char tightness_ = '?';
    bool had_box_ = false;
    char type_;
    interval u_, v_;
};

// The face check's reading of misplaced geometry: every halfedge of the
// ring is looked at and the last verdict given holds.
bool misplaced_edge_geom(EDGE_s* e, bool print)
{
    const char* const routine = "misplaced_edge_geom";
    if (e->tolerance == NULL_DOUBLE) {
        if (e->curve != nullptr) return false;
        finding(print, routine, "Accurate $node has no curve", as_node(e));
        return true;
    }
    bool misplaced = false;
    for (HALFEDGE_s* h : QTP__edge_ring(e)) {
        const bool has_face = h->loop != nullptr && h->loop->face != nullptr;
        if (h->curve == nullptr && surface_of(h) != nullptr) {
            finding(print, routine, "$node on approximate $=node missing curve", as_node(h), as_node(e));
            misplaced = true;
        } else if (h->curve != nullptr && has_face && surface_of(h) == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "$node in rubber face on approximate $=node has curve geom", as_node(h), as_node(e));
            misplaced = false;
        }
    }
    return misplaced;
}

bool vertices_touch(HALFEDGE_s* a, HALFEDGE_s* b, bool print) { return QTP__vertices_touch(a, b, print, file_label); }

// The first pair (i, j), i < j, of the halfedges whose vertices touch, in
// the order of a walk over i and then over j; none when no pair touches.
// Touching vertices lie no farther apart in x than twice the widest vertex
// tolerance, so a sweep over the vertices sorted by x meets every such pair
// and a face of many loops is not tested pair by pair.
std::optional<std::pair<size_t, size_t>> first_touching_pair(const std::vector<HALFEDGE_s*>& all)
{
    std::vector<size_t> order;
    double widest = 0.0;
    for (size_t i = 0; i < all.size(); ++i) {
        const VERTEX_s* v = all[i]->vertex;
        if (v == nullptr || v->point == nullptr || !std::isfinite(v->point->pvec.x)) continue;
        order.push_back(i);
        widest = std::max(widest, QTP__effective_tolerance(v->tolerance));
    }
    const auto x = [&](size_t i) { return all[i]->vertex->point->pvec.x; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x(a) < x(b); });
    // Components below RES_small count as zero in the distance test.
    const double window = 2.0 * widest + RES_small;
    std::optional<std::pair<size_t, size_t>> first;
    for (size_t a = 0; a < order.size(); ++a)
        for (size_t b = a + 1; b < order.size() && x(order[b]) - x(order[a]) <= window; ++b) {
            const std::pair<size_t, size_t> pair = std::minmax(order[a], order[b]);
            if (first && *first <= pair) continue;
            if (QTP__vertices_touch(all[pair.first], all[pair.second], false, file_label)) first = pair;
        }
    return first;
}

// Cheap and exact settlements of the common cases of the vertex and edge
// tests below, tried before the general inversion onto the surface: a
// polynomial B-surface whose end knots are full passes through its four
// corner control points and along the rows and columns of its net's sides
// (each side is the B-curve of that row over that direction's knots); a
// polynomial B-curve lies within the largest distance of its control points
// from a plane or from a curve of the same degree and knots.

bool vertex_at_net_corner(vector p, node* surface, double tol)
{
    const NURBS_SURF_s* n = QTP__clamped_polynomial_net(surface);
    return n != nullptr && QTP__net_corner_at(*n, p, tol) >= 0;
}

// Whether every control point of the curve lies within `tol` of the plane.
bool curve_net_on_plane(const NURBS_CURVE_s& c, const PLANE_s* plane, double tol)
{
    const vector normal = plane->normal;
    const double length = std::sqrt(dot(normal, normal));
    if (!(length > 0.0)) return false;
    for (int k = 0; k < c.n_vertices; ++k) {
        const double* q = c.bspline_vertices->vertices + 3 * k;
        const vector d{q[0] - plane->pvec.x, q[1] - plane->pvec.y, q[2] - plane->pvec.z};
        if (!(std::fabs(dot(d, normal)) <= tol * length)) return false;
    }
    return true;
}

// Whether the accurate edge's curve lies on the surface within `tol` by
// the exact tests above.
bool edge_curve_plainly_on_surface(HALFEDGE_s* h, node* surface, double tol)
{
    if (h->edge == nullptr || h->edge->tolerance != NULL_DOUBLE || surface == nullptr) return false;
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_halfedge(&sense, h);
    const NURBS_CURVE_s* c = QTP__polynomial_curve(curve);
    if (c == nullptr) return false;
    if (DS_node_type(surface) == PLANE_nt) return curve_net_on_plane(*c, reinterpret_cast<PLANE_s*>(surface), tol);
    const NURBS_SURF_s* n = QTP__clamped_polynomial_net(surface);
    return n != nullptr && QTP__net_side_of_curve(curve, *n, tol) >= 0;
}

int check_vertex_on_surf(vector* result, HALFEDGE_s* h, bool print, LIST_s** faulty)
{
    node* const surface = surface_of(h);
    if (surface == nullptr) return 1;
    VERTEX_s* const v = h->vertex;
    if (v->point == nullptr) return 1;
    const vector p = v->point->pvec;
    const double vtol = QTP__effective_tolerance(v->tolerance);
    const double g = 0.5 * RES_session_linear();

    // The ends of tolerant curves that run into and out of the vertex.
    if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) {
        QTP__owned_tbc t;
        t.of_halfedge(h);
        if (t.valid && QTP__points_within((t.sense ? t.curve.end : t.curve.start)->pvec, p, g + vtol)) return 1;
    }
    HALFEDGE_s* const next = h->forward;
    if (h->edge != nullptr && next != nullptr && next->edge != nullptr && next->edge->tolerance != NULL_DOUBLE) {
        QTP__owned_tbc t;
        t.of_halfedge(next);
        if (t.valid && QTP__points_within((t.sense ? t.curve.start : t.curve.end)->pvec, p, g + vtol)) return 1;
    }
    if (vertex_at_net_corner(p, surface, g + vtol)) return 1;
    svec foot{};
    if (COI_pvec_surface_apprx(&foot, p, surface, g + vtol, false)) return 1;
    if (DS_node_type(surface) == BLENDED_EDGE_nt) {
        svec at{};
        at.surface = surface;
        at.pvec = p;
        at.u = at.v = NULL_DOUBLE;
        // Parameters are found for any point in the ball's wedge; the point
        // of the surface at them must be the vertex's own.
        svec on{};
        if (QSU_parameterise_svec(&at) == 0 &&
            QSU_svec_at_parms(&on, nullptr, 0, 0, at.u, at.v, surface, false, false) == 0 &&
            QTP__points_within(on.pvec, p, RES_linear()))
            return 1;
    }
    finding(print, "check_vertex_on_surf", "$=node: $node not within $f of $node", as_node(v), as_node(v->point),
            g + vtol, surface);
    *result = p;
    QTP__note_faulty(faulty, as_node(v));
    return 6;
}

int check_edge_on_surf(HALFEDGE_s* h, bool print, LIST_s** faulty)
{
    const char* const routine = "check_edge_on_surf";
    node* const surface = surface_of(h);
    if (surface == nullptr) return 1;
    EDGE_s* const e = h->edge;
    const double g = 0.5 * RES_session_linear();
    const double etol = QTP__effective_tolerance(e->tolerance);
    auto fail = [&] {
        QTP__note_faulty(faulty, as_node(e));
        return 9;
    };
    if (e->tolerance != NULL_DOUBLE && h->curve != nullptr) {
        bool sense = true;
        node* basis = QTP_unbounded_curve_of_halfedge(&sense, h);
        if (basis != nullptr && DS_node_type(basis) == SP_CURVE_nt) {
            node* const own = reinterpret_cast<SP_CURVE_s*>(basis)->surface;
            if (own != surface) {
                finding(print, routine, "$=node referenced by SP-curve on $=node is not the same as face $=node", own,
                        as_node(h), surface);
                return fail();
            }
        }
    }
    QTP__owned_tbc t;
    t.of_halfedge(h);
    if (!t.valid) return fail();
    if (edge_curve_plainly_on_surface(h, surface, g)) return 1;
    if (COI_bcurve_surface_apprx(&t.curve, surface, g, 1)) return 1;
    if (e->halfedge == nullptr || e->halfedge->vertex == nullptr) {
        finding(print, routine, "$=tol_bounded_curve not within $f of $node", &t.curve, etol + g, surface);
        return fail();
    }
    bool moved = false;
    if (h->vertex != nullptr && h->vertex->tolerance != NULL_DOUBLE)
        moved = QTP__trim_tbc_to_vertex(&t.curve, t.sense ? 1 : 0, h) || moved;
    HALFEDGE_s* const partner = h->other;
    if (partner != nullptr && partner->vertex != nullptr && partner->vertex->tolerance != NULL_DOUBLE)
        moved = QTP__trim_tbc_to_vertex(&t.curve, t.sense ? 0 : 1, partner) || moved;
    if (moved && COI_bcurve_surface_apprx(&t.curve, surface, g, 0)) return 1;
    finding(print, routine, "$=tol_bounded_curve not within $f of $node", &t.curve, etol + g, surface);
    return fail();
}

int intersect_vertex_edge(vector* result, HALFEDGE_s* a, HALFEDGE_s* b, bool print)
{
    if ((a->edge == nullptr) == (b->edge == nullptr)) return 1;
    VERTEX_s* const v = a->edge == nullptr ? a->vertex : b->vertex;
    EDGE_s* const e = a->edge != nullptr ? a->edge : b->edge;
    if (v == nullptr || v->point == nullptr) return 1;
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_edge(&sense, nullptr, nullptr, e, true);
    if (bc.start == nullptr || bc.end == nullptr) return 1;
    const double tol = QTP__effective_tolerance(e->tolerance) + QTP__effective_tolerance(v->tolerance);
    cvec on{};
    if (!COI_pvec_cvecs_apprx(&on, v->point->pvec, bc.start, bc.end, tol)) return 1;
    finding(print, "intersect_vertex_edge", "$=node at $v is within $f of $bounded_curve of $node", as_node(v),
            v->point->pvec, tol, &bc, as_node(e));
    *result = v->point->pvec;
    return 10;
}

int check_singularities(vector* result, FACE_s* f, bool print)
{
    if (f->surface == nullptr) return 1;
    int count = 0;
    svec* points = QSU_singularities_and_degeneracies(&count, f->surface);
    for (int k = 0; k < count; ++k) {
        int cls = 0;
        node* where = nullptr;
        QTP_point_in_face(&cls, &where, &points[k], 1, f, nullptr);
        const bool away_from_vertex =
            cls == QTP_point_on_boundary && (where == nullptr || DS_node_type(where) != VERTEX_nt);
        if (cls == QTP_point_inside || away_from_vertex) {
            finding(print, "check_singularities", "singular $svec not at vertex of $node", &points[k], as_node(f));
            *result = points[k].pvec;
            return 16;
        }
    }
    return 1;
}

int face_status_of_edge(int edge_status)
{
    switch (edge_status) {
    case 1: return 1;
    case 3:
    case 15: return 5;
    case 4: return 7;
    case 5: return 8;
    case 8: return 18;
    default: return 0;
    }
}

int face_status_of_clash(int clash) { return clash == 0 ? 0 : clash == 2 ? 10 : 1; }

// The pairs (i, j), i < j, of the face's listed halfedges that the clash
// test must examine, in the order of i and then j. The edge/edge test
// passes at once a pair of edges whose boxes do not meet; such pairs are
// left out here by a sweep over the boxes sorted by their low x, so that a
// face of many loops (a plate of a thousand holes) is not examined pair by
// pair. A halfedge without edge (a vertex loop) or an edge whose box cannot
// be made is paired with every other.
std::vector<std::pair<size_t, size_t>> pairs_that_may_clash(const std::vector<HALFEDGE_s*>& listed)
{
    const size_t n = listed.size();
    std::vector<box> boxes(n);
    std::vector<size_t> boxed, unboxed;
    for (size_t k = 0; k < n; ++k) {
        EDGE_s* const e = listed[k]->edge;
        if (e != nullptr && BOX_topol_item(&boxes[k], as_node(e), 0) == 0 && boxes[k].x.low != NULL_DOUBLE &&
            boxes[k].x.high != NULL_DOUBLE)
            boxed.push_back(k);
        else
            unboxed.push_back(k);
    }
    std::vector<std::pair<size_t, size_t>> pairs;
    const auto add = [&pairs](size_t a, size_t b) { pairs.emplace_back(std::min(a, b), std::max(a, b)); };
    for (size_t u : unboxed)
        for (size_t k = 0; k < n; ++k)
            if (k != u && (k > u || std::find(unboxed.begin(), unboxed.end(), k) == unboxed.end())) add(u, k);
    std::sort(boxed.begin(), boxed.end(), [&](size_t a, size_t b) { return boxes[a].x.low < boxes[b].x.low; });
    // Boxes whose x intervals miss each other by no more than the linear
    // precision still meet.
    const double slack = RES_linear();
    for (size_t p = 0; p < boxed.size(); ++p)
        for (size_t q = p + 1; q < boxed.size(); ++q) {
            const box& a = boxes[boxed[p]];
            const box& b = boxes[boxed[q]];
            if (b.x.low > a.x.high + slack) break;
            box common{};
            if (MAT_box_intersect(common, a, b)) add(boxed[p], boxed[q]);
        }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

}  // namespace

int QTP_check_face(vector* result, FACE_s* f, bool print, const QTP_check_tests& tests, LIST_s** faulty)
{
    vector local = null_vector;
    if (result == nullptr) result = &local;
    face_state_scope restore(f);
    DS_temp_scope temporary;
    int status = 1;

    const std::vector<LOOP_s*> loops = QTP__face_loops(f);
    std::vector<std::vector<HALFEDGE_s*>> rings;
    for (LOOP_s* loop : loops) rings.push_back(QTP__loop_ring(loop));

    if (tests.geometry) {
        for (const auto& ring : rings)
            for (HALFEDGE_s* h : ring) {
                if (status != 1) break;
                if (h->vertex != nullptr && h->vertex->point == nullptr) {
                    finding(print, "QTP_check_face", "Halfedge $=node has vertex $node with null point", as_node(h),
                            as_node(h->vertex));
                    status = 4;
                } else if (h->edge != nullptr && misplaced_edge_geom(h->edge, print)) {
                    status = 4;
                }
            }
        for (const auto& ring : rings)
            for (HALFEDGE_s* h : ring)
                if (status == 1 && h->vertex != nullptr) status = check_vertex_on_surf(result, h, print, faulty);
    }

    if (tests.clashes && status == 1) {
        std::vector<HALFEDGE_s*> all;
        for (const auto& ring : rings) all.insert(all.end(), ring.begin(), ring.end());
        if (const auto pair = first_touching_pair(all)) {
            vertices_touch(all[pair->first], all[pair->second], print);
            *result = all[pair->first]->vertex->point->pvec;
            status = 11;
        }
    }

    // Each edge of the face once.
    std::vector<HALFEDGE_s*> listed;
    if (tests.geometry || tests.edges || tests.clashes)
        for (const auto& ring : rings)
            for (HALFEDGE_s* h : ring)
                if (h->edge == nullptr || h->sense == '+' || !QTP__shares_edge_in_face(h, false)) listed.push_back(h);

    if (tests.edges)
        for (HALFEDGE_s* h : listed)
            if (status == 1 && h->edge != nullptr)
                status = face_status_of_edge(QTP__edge_geom_vs_topol(result, h->edge, print, tests.coincidence, faulty));

    if (tests.geometry && !tests.no_edges_on_surface && status == 1) {
        for (HALFEDGE_s* h : listed) {
            if (h->edge == nullptr) continue;
            if (status != 1 && faulty == nullptr) break;
            if (check_edge_on_surf(h, print, faulty) != 1) status = 9;
        }
    }

    if (tests.clashes && status == 1) {
        const bool edge_pairs = f->surface != nullptr || wire_body_face(f);
        for (const auto& [i, j] : pairs_that_may_clash(listed))
            if (status == 1) {
                HALFEDGE_s* const a = listed[i];
                HALFEDGE_s* const b = listed[j];
                if (a->edge == nullptr || b->edge == nullptr) status = intersect_vertex_edge(result, a, b, print);
                else if (edge_pairs)
                    status = face_status_of_clash(QTP_check_edge_edge(result, a->edge, b->edge, f->surface, print, a, b));
            }
    }

    if (tests.geometry && status == 1) {
        std::vector<VERTEX_s*> vertices;
        for (const auto& ring : rings)
            for (HALFEDGE_s* h : ring)
                if (h->vertex != nullptr && std::find(vertices.begin(), vertices.end(), h->vertex) == vertices.end())
                    vertices.push_back(h->vertex);
        for (VERTEX_s* v : vertices) {
            if (status != 1) break;
            if (!QTP_check_edges_at_vertex(v, f, print)) {
                if (v->point != nullptr) *result = v->point->pvec;
                status = 13;
            }
        }
    }

    if (tests.loops && status == 1) status = QTP_check_loops(f, print);
    if (tests.geometry && status == 1) status = check_singularities(result, f, print);
    if (status == 1) {
        if (wire_body_face(f)) status = 2;
        else if (f->surface == nullptr) status = 3;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

namespace {

// The distance of a point from the line through `base` along the unit
// vector `axis`.
double distance_from_axis(vector point, vector base, vector axis)
{
    const vector r{point.x - base.x, point.y - base.y, point.z - base.z};
    const vector c{axis.y * r.z - axis.z * r.y, axis.z * r.x - axis.x * r.z, axis.x * r.y - axis.y * r.x};
    return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
}

// Whether a face without loops may cover the whole surface: periodic both
// ways or periodic one way and closed at both poles, and also when each
// direction's two ends meet without the parameterisation being periodic
// (a spun surface whose profile is a closed, non-periodic curve is a
// closed ring; one whose profile runs from the axis to the axis is closed
// at its poles).
bool surface_closed(node* surface)
{
    const int type = QSU_closure_type(surface);
    if (type == 3 || type == 5) return true;
    if (DS_node_type(surface) == SPUN_SURF_nt) {
        // Turned a whole turn; closed along the profile when the profile
        // ends at the axis at both ends (the poles are set) or closes up.
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
        bool poles = spun->start.x != NULL_DOUBLE && spun->end.x != NULL_DOUBLE;
        const int profile = spun->profile != nullptr ? QCU_classify_curve(spun->profile) : -1;
        if (!poles && spun->profile != nullptr) {
            QCU_p_space_class space{};
            space.range = {NULL_DOUBLE, NULL_DOUBLE};
            QCU_classify_p_space(&space, spun->profile);
            poles = space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE;
            for (const double t : {space.range.low, space.range.high}) {
                if (!poles) break;
                cvec end{};
                vector d[1]{};
                poles = QCU_cvec_at_parm(&end, d, 0, t, spun->profile) <= 2 &&
                        distance_from_axis(d[0], spun->base, spun->axis) <= RES_linear();
            }
        }
        if (poles || profile == QCU_periodic || profile == QCU_closed) return true;
    }
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    const auto covered = [](bool closed, int start, int end) {
        return closed || (start == QSU_degenerate && end == QSU_degenerate);
    };
    return covered(info.u_closed, info.u_start, info.u_end) && covered(info.v_closed, info.v_start, info.v_end);
}

bool torus_radii_equal(node* surface)
{
    if (DS_node_type(surface) != TORUS_nt) return false;
    const auto* t = reinterpret_cast<const TORUS_s*>(surface);
    return std::fabs(t->major_radius - t->minor_radius) <= RES_linear();
}

// Whether every point classifies inside; the first that does not, when one
// does not.
int first_not_inside(const std::vector<int>& results)
{
    for (size_t k = 0; k < results.size(); ++k)
        if (results[k] != QTP_point_inside) return static_cast<int>(k);
    return -1;
}

// The test points of a face's loops, bucketed over the two axes along which
// they spread most, so that the points a hole's box can hold are found
// without visiting the others. Points with a coordinate that is not finite
// are handed to every query.
class test_point_buckets {
public:
    explicit test_point_buckets(const std::vector<svec>& points) : points_(points)
    {
        const int n = static_cast<int>(points.size());
        double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (int i = 0; i < n; ++i) {
            if (!finite(points[i].pvec)) {
                unplaced_.push_back(i);
                continue;
            }
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], coordinate(points[i].pvec, a));
                high[a] = std::max(high[a], coordinate(points[i].pvec, a));
            }
        }
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int a, int b) { return high[a] - low[a] > high[b] - low[b]; });
        const int placed = n - static_cast<int>(unplaced_.size());
        // About one point a cell, the cells shaped to the points' spread.
        const double wide = placed > 0 ? high[order[0]] - low[order[0]] : 0.0;
        const double narrow = placed > 0 ? high[order[1]] - low[order[1]] : 0.0;
        double along = std::sqrt(static_cast<double>(std::max(placed, 1)));
        if (wide > 0.0) along = narrow > 0.0 ? std::sqrt(placed * wide / narrow) : placed;
        cells_[0] = static_cast<int>(std::clamp(along, 1.0, static_cast<double>(std::max(placed, 1))));
        cells_[1] = std::max(1, std::max(placed, 1) / cells_[0]);
        for (int k = 0; k < 2; ++k) {
            axis_[k] = order[k];
            low_[k] = placed > 0 ? low[order[k]] : 0.0;
            const double extent = placed > 0 ? high[order[k]] - low[order[k]] : 0.0;
            step_[k] = extent > 0.0 ? extent / cells_[k] : 1.0;
        }
        start_.assign(static_cast<size_t>(cells_[0]) * cells_[1] + 1, 0);
        std::vector<int> cell_of(n, -1);
        for (int i = 0; i < n; ++i) {
            if (!finite(points[i].pvec)) continue;
            cell_of[i] = cell(cell_index(0, coordinate(points[i].pvec, axis_[0])),
                              cell_index(1, coordinate(points[i].pvec, axis_[1])));
            ++start_[cell_of[i] + 1];
        }
        for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        members_.resize(start_.back());
        std::vector<int> next(start_.begin(), start_.end() - 1);
        for (int i = 0; i < n; ++i)
            if (cell_of[i] >= 0) members_[next[cell_of[i]]++] = i;
    }

    // The indices of the points within `b`, in increasing order.
    std::vector<int> within(const box& b) const
    {
        std::vector<int> found(unplaced_);
        const interval range[2] = {side(b, axis_[0]), side(b, axis_[1])};
        if (!(std::isfinite(range[0].low) && std::isfinite(range[0].high) && std::isfinite(range[1].low) &&
              std::isfinite(range[1].high))) {
            found.resize(points_.size());
            for (size_t i = 0; i < found.size(); ++i) found[i] = static_cast<int>(i);
            return found;
        }
        const int first[2] = {cell_index(0, range[0].low), cell_index(1, range[1].low)};
        const int last[2] = {cell_index(0, range[0].high), cell_index(1, range[1].high)};
        for (int c0 = first[0]; c0 <= last[0]; ++c0)
            for (int c1 = first[1]; c1 <= last[1]; ++c1)
                for (int m = start_[cell(c0, c1)]; m < start_[cell(c0, c1) + 1]; ++m)
                    if (COI_pvec_in_box(points_[members_[m]].pvec, b, 0.0)) found.push_back(members_[m]);
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    static bool finite(vector p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
    static double coordinate(vector p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
    static interval side(const box& b, int axis) { return axis == 0 ? b.x : axis == 1 ? b.y : b.z; }
    int cell_index(int k, double value) const
    {
        const double at = std::floor((value - low_[k]) / step_[k]);
        return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(cells_[k] - 1)));
    }
    int cell(int c0, int c1) const { return c0 * cells_[1] + c1; }

    const std::vector<svec>& points_;
    std::vector<int> unplaced_;
    int axis_[2] = {0, 1};
    int cells_[2] = {1, 1};
    double low_[2] = {0.0, 0.0};
    double step_[2] = {1.0, 1.0};
    std::vector<int> start_;
    std::vector<int> members_;
};

// The model box of a hole of a planar face, grown by its edges' and
// vertices' tolerances and a margin of the linear resolution: the part of
// the plane the hole cuts out lies within it, so a point on the plane
// outside it is on the face's side of the hole. Null when the hole's
// geometry is not sound (the full test then says so).
std::optional<box> planar_hole_reach(LOOP_s* hole)
{
    bool tolerant = false;
    if (!QTP__loop_geometry_ok(&tolerant, hole)) return std::nullopt;
    box b{};
    get_loops_boxes(&b, 1, &hole);
    double grow = 10.0 * RES_linear();
    for (HALFEDGE_s* h : QTP__loop_ring(hole)) {
        if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) grow = std::max(grow, 10.0 * h->edge->tolerance);
        if (h->vertex != nullptr && h->vertex->tolerance != NULL_DOUBLE)
            grow = std::max(grow, 10.0 * h->vertex->tolerance);
    }
    for (interval* side : {&b.x, &b.y, &b.z}) {
        if (!(side->low <= side->high)) return std::nullopt;
        side->low -= grow;
        side->high += grow;
    }
    return b;
}

}  // namespace

int QTP_check_loops(FACE_s* f, bool print)
{
    const char* const routine = "QTP_check_loops";
    if (f->surface == nullptr) return 1;
    const std::vector<LOOP_s*> loops = QTP__face_loops(f);
    if (loops.empty()) {
        if (surface_closed(f->surface)) return 1;
        finding(print, routine, "Zero loops on non-closed surface for $node", as_node(f));
        return 14;
    }

    struct kept_loop {
        LOOP_s* loop;
        int type;
    };
    std::vector<kept_loop> kept;
    LOOP_s* pair[2] = {nullptr, nullptr};
    const bool equal_torus = torus_radii_equal(f->surface);
    for (LOOP_s* loop : loops) {
        const int type = QTP_loop_type(loop, false);
        if (type == QTP_loop_rubber) return 4;
        if (type == QTP_loop_error) return 14;
        if (type == QTP_loop_isolated_vr && equal_torus) continue;
        if (type == QTP_loop_single_non_sep) {
            if (pair[0] == nullptr) pair[0] = loop;
            else if (pair[1] == nullptr) pair[1] = loop;
        }
        kept.push_back({loop, type});
    }
    int c[9] = {};
    for (const kept_loop& k : kept)
        if (k.type >= 0 && k.type <= 8) ++c[k.type];

    int result = 1;
    const bool acceptable = (c[3] == 1 && c[4] == 1) || (c[2] > 0 && c[5] != 1) || c[0] == 1;
    if (!acceptable) {
        if (c[6] == 0 && c[7] == 0) {
            if (c[5] == 2) {
                if (!QTP_is_loop_separable(pair[0], pair[1])) {
                    finding(print, routine, "Non-separable loop pair is the wrong way round");
                    result = 14;
                }
            } else {
                finding(print, routine, "Invalid loop combination for $node", as_node(f));
                return 14;
            }
        } else if (!(c[0] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 0 && surface_closed(f->surface))) {
            result = 14;
        }
    }

    if (kept.size() > 1) {
        std::vector<svec> tests(kept.size());
        for (size_t k = 0; k < kept.size(); ++k) QTP_loop_test_svec(&tests[k], kept[k].loop);
        // On a plane a hole need only be tried with the points its box
        // holds: every other point is on the face's side of it.
        const bool planar = DS_node_type(f->surface) == PLANE_nt;
        std::unique_ptr<test_point_buckets> buckets;
        if (planar) buckets = std::make_unique<test_point_buckets>(tests);
        for (size_t l = 0; l < kept.size(); ++l) {
            const int type = kept[l].type;
            if (type == QTP_loop_single_non_sep || type == QTP_loop_isolated_vr || type == QTP_loop_wire) continue;
            std::vector<svec> others;
            const std::optional<box> reach =
                planar && type == QTP_loop_simple_negative ? planar_hole_reach(kept[l].loop) : std::nullopt;
            if (reach) {
                for (const int k : buckets->within(*reach))
                    if (static_cast<size_t>(k) != l) others.push_back(tests[k]);
                if (others.empty()) continue;
            } else {
                for (size_t k = 0; k < kept.size(); ++k)
                    if (k != l) others.push_back(tests[k]);
            }
            std::vector<int> results(others.size(), 0);
            std::vector<node*> where(others.size(), nullptr);
            QTP_svecs_in_loop(results.data(), where.data(), others.data(), static_cast<int>(others.size()),
                              kept[l].loop, nullptr);
            const int bad = first_not_inside(results);
            if (bad >= 0) {
                finding(print, routine, "Loop containment failure for $node with $svec", as_node(kept[l].loop),
                        &others[bad]);
                return 14;
            }
        }
        if (pair[1] != nullptr && kept.size() > 2) {
            std::vector<svec> others;
            for (size_t k = 0; k < kept.size(); ++k)
                if (kept[k].loop != pair[0] && kept[k].loop != pair[1]) others.push_back(tests[k]);
            std::vector<int> results(others.size(), 0);
            std::vector<node*> where(others.size(), nullptr);
            QTP_svecs_in_loop_pair(results.data(), where.data(), others.data(), static_cast<int>(others.size()),
                                   pair[0], pair[1], nullptr);
            const int bad = first_not_inside(results);
            if (bad >= 0) {
                finding(print, routine, "Containment failure non-seps $node, $node with $svec", as_node(pair[0]),
                        as_node(pair[1]), &others[bad]);
                return 14;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Edges at a vertex
// ---------------------------------------------------------------------------

namespace {

// The first other halfedge of h's edge on the face, preferring h's loop
// (`same_loop`) or another loop.
HALFEDGE_s* partner_on_face(HALFEDGE_s* h, FACE_s* f, int which)
{
    if (h->edge == nullptr) return nullptr;
    for (HALFEDGE_s* y : QTP__edge_ring(h->edge)) {
        if (y == h || !in_face(y, f)) continue;
        if (which == 0 || (which == 1 && y->loop == h->loop) || (which == 2 && y->loop != h->loop)) return y;
    }
    return nullptr;
}

bool edge_touches(const EDGE_s* e, const VERTEX_s* v)
{
    const HALFEDGE_s* h = e->halfedge;
    if (h == nullptr) return false;
    return h->vertex == v || (h->other != nullptr && h->other->vertex == v);
}

}  // namespace

bool QTP_check_edges_at_vertex(VERTEX_s* v, FACE_s* f, bool print)
{
    const char* const routine = "QTP_check_edges_at_vertex";
    if (f->surface == nullptr) return true;

    std::vector<HALFEDGE_s*> at_vertex;
    {
        HALFEDGE_s* const first = v->halfedge;
        HALFEDGE_s* h = first;
        int steps = 0;
        while (h != nullptr && ++steps < chain_cap) {
            at_vertex.push_back(h);
            h = h->next_at_vx;
            if (h == first) break;
        }
    }
    for (HALFEDGE_s* h : at_vertex)
        if (h->edge == nullptr && in_face(h, f)) return true;

    int n = 0;
    std::vector<LOOP_s*> noted;
    for (HALFEDGE_s* h : at_vertex) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* x : QTP__edge_ring(h->edge)) {
            if (!in_face(x, f) || !edge_touches(x->edge, v)) continue;
            if (std::find(noted.begin(), noted.end(), x->loop) == noted.end()) noted.push_back(x->loop);
            if (!(x->sense == '-' && QTP__shares_edge_in_face(x, false))) ++n;
        }
    }
    if (noted.empty()) return true;
    if (noted.size() >= 3) {
        finding(print, routine, "$=node part of too many loops ($d) in $=node", as_node(v), static_cast<int>(noted.size()),
                as_node(f));
        return false;
    }
    if (n <= 2) return true;

    int total = 0;
    bool skip_next = false;
    for (LOOP_s* loop : noted) {
        if (skip_next) {
            skip_next = false;
            continue;
        }
        std::vector<bounded_curve> curves;
        std::vector<unsigned char> into;
        std::vector<double> tolerances;
        auto record = [&](HALFEDGE_s* h, bool runs_in) {
            bool sense = true;
            curves.push_back(QTP_bcurve_of_halfedge(&sense, nullptr, nullptr, h, true));
            into.push_back(runs_in ? sense : !sense);
            tolerances.push_back(QTP__effective_tolerance(h->edge != nullptr ? h->edge->tolerance : NULL_DOUBLE));
        };
        auto too_many = [&] {
            finding(print, routine, "More curves ($d) than expected ($d) at vertex", static_cast<int>(curves.size()), n);
            return false;
        };

        HALFEDGE_s* h0 = nullptr;
        for (HALFEDGE_s* h : QTP__loop_ring(loop))
            if (h->vertex == v) {
                h0 = h;
                break;
            }
        HALFEDGE_s* crossing = nullptr;
        HALFEDGE_s* h = h0;
        int steps = 0;
        while (h != nullptr) {
            if (++steps > vertex_walk_cap) {
                finding(print, routine, "Potential infinite loop while checking halfedges");
                return false;
            }
            HALFEDGE_s* next = nullptr;
            bool by_forward = true;
            if (h->vertex == v) {
                if (static_cast<int>(curves.size()) >= n) return too_many();
                record(h, true);
                HALFEDGE_s* const g = h->forward;
                if (g == nullptr) break;
                if (g->edge == nullptr || !QTP__shares_edge_in_face(g, false)) {
                    if (static_cast<int>(curves.size()) >= n) return too_many();
                    record(g, false);
                }
                HALFEDGE_s* x = partner_on_face(g, f, 1);
                if (x != nullptr) {
                    next = x;
                    by_forward = false;
                } else if ((x = partner_on_face(g, f, 2)) != nullptr) {
                    next = x;
                    by_forward = false;
                    skip_next = true;
                    crossing = crossing == nullptr ? x : nullptr;
                } else {
                    next = g;
                }
            } else {
                next = h->forward;
            }
            if (by_forward && crossing != nullptr && next == crossing) {
                next = partner_on_face(crossing, f, 0);
                crossing = nullptr;
            }
            if (next == nullptr || next == h0) break;
            h = next;
        }

        const int count = static_cast<int>(curves.size());
        if (count > 2) {
            std::vector<int> order(count, 0);
            std::unique_ptr<bool[]> into_flags(new bool[count]);
            for (int k = 0; k < count; ++k) into_flags[k] = into[k] != 0;
            const double vtol = QTP__effective_tolerance(v->tolerance);
            const vector point = v->point != nullptr ? v->point->pvec : null_vector;
            if (QCU_curves_order(order.data(), count, curves.data(), into_flags.get(), point, f->surface, tolerances.data(),
                                 vtol, v->tolerance != NULL_DOUBLE, nullptr) != 0)
                return true;
            for (int k = 1; k < count; ++k) {
                const int expected = f->sense == '+' ? count - k : k;
                if (order[k] != expected) {
                    finding(print, routine, "Edges in wrong order at $node $node:posn $d is $d not $d", as_node(f),
                            as_node(v), k, order[k], expected);
                    return false;
                }
            }
        }
        total += count;
    }
    if (total != n) {
        finding(print, routine, "Different no. of curves ($d) than expected ($d)", total, n);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tolerant curve ends
// ---------------------------------------------------------------------------

bool QTP__trim_tbc_to_vertex(tol_bounded_curve* curve, int at_end, HALFEDGE_s* halfedge)
{
    if (curve == nullptr || halfedge == nullptr || halfedge->vertex == nullptr || halfedge->vertex->point == nullptr)
        return false;
    auto* end = const_cast<tol_cvec*>(at_end != 0 ? curve->end : curve->start);
    if (end == nullptr) return false;
    const vector p = halfedge->vertex->point->pvec;
    const double vtol = QTP__effective_tolerance(halfedge->vertex->tolerance);
    const double etol = QTP__effective_tolerance(halfedge->edge != nullptr ? halfedge->edge->tolerance : NULL_DOUBLE);

    cvec at{end->curve, end->pvec, end->t};
    vector tangent{};
    if (QCU_tangent(&tangent, &at) != 0 || vector_is_null(tangent)) return false;
    const double step = at_end != 0 ? -vtol : vtol;
    const vector target = p + step * MAT_normalise_scaled(tangent);
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, end->curve, target);
    cvec relaxed{};
    int code = REL_cu_fail;
    if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) return false;
    if (relaxed.t == NULL_DOUBLE) {
        relaxed.curve = end->curve;
        QCU_parameterise_cvec(&relaxed, 0);
    }
    end->pvec = relaxed.pvec;
    end->t = relaxed.t;
    end->tol = etol;
    end->cntr = null_vector;
    return true;
}
