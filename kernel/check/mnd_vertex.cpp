// MND_VERTEX: refits each vertex where its edges' curves meet: a spur on
// its one edge's curve, a vertex of two or more edges at the meeting of
// their curves, and the deferred vertex loops at the singular points of
// their faces' surfaces.
//
// Invariants:
//  - a point replaces a vertex's point only when it lies on the curve of
//    every edge at the vertex, and the trimmed curve ends at the vertex are
//    moved onto it (logged first);
//  - a failed vertex keeps its old point;
//  - a provisional point is deleted as soon as it is replaced, and loses
//    its mark when the vertex is found to fit.
#include "kernel/check/mnd.h"
#include "kernel/check/mnd_topology.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace mnd_topology;

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_VERTEX";
// Steps of the line search for a fitting point.
constexpr int line_search_steps = 10;

node* basis_of(node* curve)
{
    return type_of(curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve : curve;
}

// Coordinates equal outright, or of one sign and within the relative
// precision of each other. Coordinates of opposite signs are never equal:
// a point's mirror image is a different point.
bool same_coordinate(double a, double b)
{
    if (a == b) return true;
    if ((a < 0.0) != (b < 0.0)) return false;
    const double small = std::min(std::fabs(a), std::fabs(b));
    const double large = std::max(std::fabs(a), std::fabs(b));
    return 1.0 - small / large <= RES_relative;
}

bool same_point(vector a, vector b)
{
    return same_coordinate(a.x, b.x) && same_coordinate(a.y, b.y) && same_coordinate(a.z, b.z);
}

// The point at the vertex end of the curve of an edge, taken in the
// direction of the halfedge that ends at the vertex.
bool curve_end_at(vector* out, node* curve, bool at_end)
{
    if (curve == nullptr) return false;
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, curve);
    *out = at_end ? e.pvec : s.pvec;
    return out->x != NULL_DOUBLE;
}

// 1 every curve end at the vertex lies on its point, 3 one is off, -1 no
// edge at the vertex is tolerant; `*edges` the number of halfedges at the
// vertex with an edge.
int check_vertex_edges(int* edges, VERTEX_s* vertex)
{
    *edges = 0;
    bool tolerant = false;
    const std::vector<HALFEDGE_s*> ring = halfedges_at(vertex);
    for (HALFEDGE_s* h : ring) {
        if (h->edge == nullptr) continue;
        ++*edges;
        if (h->edge->tolerance != NULL_DOUBLE) tolerant = true;
    }
    if (!tolerant) return -1;
    const vector p = vertex->point->pvec;
    const double reach = 0.5 * RES_linear() + tolerance_or_default(vertex->tolerance);
    for (HALFEDGE_s* h : ring) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        if (e->tolerance == NULL_DOUBLE) {
            bool sense = true;
            cvec s{}, t{};
            const bounded_curve piece = QTP_bcurve_of_edge(&sense, &s, &t, e, true);
            if (piece.start == nullptr) return 3;
            // The halfedge ends at the vertex: the edge's end for a '+' one.
            const bool edge_end = h->sense == '+';
            const vector at = edge_end == sense ? piece.end->pvec : piece.start->pvec;
            if (length_of(at - p) > reach) return 3;
            continue;
        }
        for (HALFEDGE_s* g : halfedges_of(e)) {
            if (g->curve == nullptr) continue;
            vector at{};
            if (!curve_end_at(&at, g->curve, g->sense == h->sense) || length_of(at - p) > reach) return 3;
        }
    }
    return 1;
}

// Whether the point lies on the curve of every edge at the vertex; if so
// the trimmed curve ends at the vertex move onto it.
bool point_fits_vertex(vector point, VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> trimmed;
    for (HALFEDGE_s* h : halfedges_at(vertex)) {
        EDGE_s* e = h->edge;
        if (e == nullptr) continue;
        for (HALFEDGE_s* g : halfedges_of(e)) {
            if (g->loop == nullptr || g->sense != h->sense) continue;
            node* curve = e->curve;
            if (curve == nullptr) return false;
            if (type_of(curve) == TRIMMED_CURVE_nt) trimmed.push_back(g);
            cvec on{};
            if (!COI_pvec_curve(&on, point, basis_of(curve), NULL_DOUBLE)) return false;
        }
    }
    for (HALFEDGE_s* g : trimmed) {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(g->edge->curve);
        DS_log_if_old(as_node(t));
        if (g->sense == '+') {
            t->point_2 = point;
            t->parm_2 = NULL_DOUBLE;
            QCU_trimmed_curve_end_t(t);
        } else {
            t->point_1 = point;
            t->parm_1 = NULL_DOUBLE;
            QCU_trimmed_curve_start_t(t);
        }
    }
    return true;
}

int accept_vertex_point(LIST_s* detached, VERTEX_s* vertex, POINT_s* point, bool force)
{
    if (point == nullptr) return MND_vertex_no_point;
    if (!point_fits_vertex(point->pvec, vertex)) return MND_vertex_no_point;
    if (!force && vertex->point != nullptr && same_point(point->pvec, vertex->point->pvec)) {
        MND__unmark_data(vertex->point);
        return MND_vertex_fits;
    }
    return MND__replace_geometry(detached, as_node(vertex), as_node(point)) ? MND_vertex_new_point
                                                                           : MND_vertex_failed;
}

POINT_s* new_point(vector p) { return p.x == NULL_DOUBLE ? nullptr : EUL_create_point(p, 3); }

int mend_spur_vertex(LIST_s* detached, VERTEX_s* vertex, bool force)
{
    HALFEDGE_s* h = vertex->halfedge;
    EDGE_s* e = h == nullptr ? nullptr : h->edge;
    node* curve = e == nullptr ? nullptr : basis_of(e->curve);
    if (curve == nullptr) return MND_vertex_failed;
    vector chosen = null_vector;
    if (h->forward == h) {
        QCU_p_space_class p{};
        QCU_classify_p_space(&p, curve);
        cvec at{};
        if ((p.start == 1 || p.start == 2) && p.range.low != NULL_DOUBLE &&
            QCU_cvec_at_parm(&at, nullptr, 0, p.range.low, curve) <= 2) {
            const int where = QCU_classify_pvec_at_ends(at.pvec, curve);
            if (where != 3 && where != 4) chosen = at.pvec;
        }
    }
    if (chosen.x == NULL_DOUBLE) {
        if (h->loop == nullptr && (h->other == nullptr || h->other->loop == nullptr))
            ERR_report(module_name, file_label, "mend_spur_vertex", ERR_severe, 0, "null loop");
        cvec foot{};
        if (vertex->point != nullptr && MND__point_on_curve(&foot, vertex->point->pvec, curve)) chosen = foot.pvec;
    }
    return accept_vertex_point(detached, vertex, new_point(chosen), force);
}

// The point nearest the reference among the hits.
void nearest_hit(std::vector<vector>& points, vector reference, const ICC_result* hits)
{
    double best = -1.0;
    vector at{};
    for (const ICC_result* r = hits; r != nullptr; r = r->next) {
        if (r->cvec_1 == nullptr) continue;
        const double d = length_of(r->cvec_1->pvec - reference);
        if (best < 0.0 || d < best) {
            best = d;
            at = r->cvec_1->pvec;
        }
    }
    if (best >= 0.0) points.push_back(at);
}

// The faces' surfaces of the edge.
std::vector<node*> surfaces_of(const EDGE_s* edge)
{
    std::vector<node*> out;
    for (HALFEDGE_s* g : halfedges_of(edge))
        if (g->loop != nullptr && g->loop->face != nullptr && g->loop->face->surface != nullptr)
            out.push_back(g->loop->face->surface);
    return out;
}

// The mean of the points where each curve meets the other edge's surfaces,
// each the one nearest the reference; false when none was found.
bool surface_meeting(vector* mean, vector reference, const EDGE_s* e1, const bounded_curve& b1, const EDGE_s* e2,
                     const bounded_curve& b2, const box& region)
{
    vector sum{0, 0, 0};
    int n = 0;
    const auto meet = [&](const bounded_curve& b, const EDGE_s* other) {
        for (node* surface : surfaces_of(other)) {
            ICS_results hits{};
            cvec s = *b.start, t = *b.end;
            if (ICS_intersect(&hits, &s, &t, surface, region, 0, 0, nullptr, nullptr, 0, nullptr) !=
                ICS_intersections)
                continue;
            double best = -1.0;
            vector at{};
            for (ICS_results* r = &hits; r != nullptr; r = r->next) {
                if (r->cvec == nullptr) continue;
                const double d = length_of(r->cvec->pvec - reference);
                if (best < 0.0 || d < best) {
                    best = d;
                    at = r->cvec->pvec;
                }
            }
            if (best >= 0.0) {
                sum = sum + at;
                ++n;
            }
        }
    };
    meet(b1, e2);
    meet(b2, e1);
    if (n == 0) return false;
    *mean = (1.0 / n) * sum;
    return true;
}

int vertex_from_edges(LIST_s* detached, VERTEX_s* vertex, const MND_options& options)
{
    std::vector<EDGE_s*> edges;
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (h->edge != nullptr && std::find(edges.begin(), edges.end(), h->edge) == edges.end())
            edges.push_back(h->edge);
    const vector reference = vertex->point->pvec;
    std::vector<cvec> ends(2 * edges.size());
    std::vector<bounded_curve> pieces;
    for (std::size_t i = 0; i < edges.size(); ++i)
        pieces.push_back(MND__bcurve_of_curve(&ends[2 * i], &ends[2 * i + 1], edges[i]->curve, options.mending_box));
    std::vector<vector> points;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            if (pieces[i].start == nullptr || pieces[j].start == nullptr) return MND_vertex_failed;
            const DS_temp_scope frame;
            ICC_result hits{};
            const int found = ICC_intersect_bcurves(&hits, pieces[i], pieces[j], nullptr, options.mending_box, nullptr);
            if (found == 1) {
                nearest_hit(points, reference, &hits);
            } else if (found == 0) {
                vector mean{};
                if (!surface_meeting(&mean, reference, edges[i], pieces[i], edges[j], pieces[j], options.mending_box))
                    return MND_vertex_no_point;
                points.push_back(mean);
            } else if (found == 2) {
                if (edges.size() == 2) return mend_spur_vertex(detached, vertex, options.force);
            } else {
                return MND_vertex_failed;
            }
        }
    }
    if (points.empty()) return MND_vertex_no_point;
    vector m{0, 0, 0};
    for (const vector& p : points) m = m + p;
    m = (1.0 / static_cast<double>(points.size())) * m;
    const auto farthest_from = [&](vector from) {
        vector far = points.front();
        double d = -1.0;
        for (const vector& p : points)
            if (length_of(p - from) > d) {
                d = length_of(p - from);
                far = p;
            }
        return far;
    };
    const vector a = farthest_from(m);
    const vector b = farthest_from(a);
    vector candidate = 0.5 * (a + b);
    if (!point_fits_vertex(candidate, vertex)) {
        vector foot_far = candidate;
        double reach = -1.0;
        for (EDGE_s* e : edges) {
            cvec foot{};
            if (MND__point_on_curve(&foot, candidate, e->curve) && length_of(foot.pvec - candidate) > reach) {
                reach = length_of(foot.pvec - candidate);
                foot_far = foot.pvec;
            }
        }
        vector found = null_vector;
        if (reach > 0.0) {
            const vector d = (1.0 / reach) * (foot_far - candidate);
            const double step = 0.1 * reach;
            for (int k = 1; k <= line_search_steps && found.x == NULL_DOUBLE; ++k) {
                const vector p = candidate + (k * step) * d;
                if (point_fits_vertex(p, vertex)) found = p;
            }
        }
        candidate = found;
    }
    return accept_vertex_point(detached, vertex, new_point(candidate), true);
}

// The face of a vertex loop.
FACE_s* face_of_vertex(const VERTEX_s* vertex)
{
    const HALFEDGE_s* h = vertex->halfedge;
    return h == nullptr || h->loop == nullptr ? nullptr : h->loop->face;
}

// The singular points of the face's surface that the face holds: strictly
// inside (1), or inside or on its boundary (1 or 3).
std::vector<vector> singular_points_in(FACE_s* face, bool on_boundary_too)
{
    std::vector<vector> out;
    if (face->surface == nullptr) return out;
    int count = 0;
    svec** points = QSU_singularities(&count, face->surface);
    for (int i = 0; i < count && points != nullptr; ++i) {
        if (points[i] == nullptr) continue;
        int result = 0;
        node* topology = nullptr;
        svec s = *points[i];
        QTP_point_in_face(&result, &topology, &s, 1, face, nullptr);
        if (result == 1 || (on_boundary_too && result == 3)) out.push_back(points[i]->pvec);
    }
    return out;
}

}  // namespace

int MND__vertex(LIST_s* detached, VERTEX_s* vertex, const MND_options& options)
{
    if (vertex->point == nullptr) return MND_vertex_failed;
    int edges = 0;
    const int ends = check_vertex_edges(&edges, vertex);
    if (ends == 1) {
        MND__unmark_data(vertex->point);
        return MND_vertex_fits;
    }
    if (ends == 3) return MND_vertex_ends_off;
    if (edges == 0) return MND_vertex_deferred;
    if (edges == 1) return mend_spur_vertex(detached, vertex, options.force);
    if (!options.force && point_fits_vertex(vertex->point->pvec, vertex)) {
        MND__unmark_data(vertex->point);
        return MND_vertex_fits;
    }
    return vertex_from_edges(detached, vertex, options);
}

void MND__mend_deferred_vertices(const MND_outputs& out, LIST_s* deferred, bool force)
{
    const int n = deferred == nullptr ? 0 : deferred->list_length;
    std::vector<VERTEX_s*> vertices;
    for (int i = 1; i <= n; ++i) vertices.push_back(reinterpret_cast<VERTEX_s*>(LIS_pointer_at(deferred, i)));
    std::vector<int> codes(vertices.size(), MND_vertex_fits);
    std::vector<LIST_s*> detached(vertices.size(), nullptr);
    std::vector<bool> done(vertices.size(), false);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (done[i]) continue;
        FACE_s* face = face_of_vertex(vertices[i]);
        std::vector<std::size_t> group;
        for (std::size_t j = i; j < vertices.size(); ++j)
            if (!done[j] && face_of_vertex(vertices[j]) == face) {
                group.push_back(j);
                done[j] = true;
            }
        if (face == nullptr || face->surface == nullptr) continue;
        std::vector<vector> singular = singular_points_in(face, true);
        std::vector<bool> taken(singular.size(), false);
        for (std::size_t j : group) {
            VERTEX_s* v = vertices[j];
            detached[j] = LIS_create(LIS_pointer_type, LIS_temporary);
            const vector at = v->point == nullptr ? null_vector : v->point->pvec;
            int nearest = -1;
            for (std::size_t k = 0; k < singular.size(); ++k) {
                if (taken[k]) continue;
                if (nearest < 0 || (at.x != NULL_DOUBLE &&
                                    length_of(singular[k] - at) < length_of(singular[static_cast<std::size_t>(nearest)] - at)))
                    nearest = static_cast<int>(k);
            }
            if (nearest >= 0) {
                taken[static_cast<std::size_t>(nearest)] = true;
                const vector s = singular[static_cast<std::size_t>(nearest)];
                if (!force && at.x != NULL_DOUBLE && length_of(s - at) <= RES_linear()) {
                    MND__unmark_data(v->point);
                    codes[j] = MND_vertex_fits;
                } else {
                    codes[j] = MND__replace_geometry(detached[j], as_node(v), as_node(new_point(s)))
                                   ? MND_vertex_new_point
                                   : MND_vertex_failed;
                }
            } else if (force) {
                if (v->point != nullptr) MOD_release_geometry(as_node(v), true);
                EUL_kill_vertex_loop(v->halfedge->loop);
                vertices[j] = nullptr;
                codes[j] = MND_vertex_fits;
            } else {
                svec foot{};
                if (at.x == NULL_DOUBLE || !MND__point_on_surface(&foot, at, face->surface)) {
                    codes[j] = MND_vertex_failed;
                } else if (length_of(foot.pvec - at) <= RES_linear()) {
                    codes[j] = MND_vertex_fits;
                } else {
                    codes[j] = MND__replace_geometry(detached[j], as_node(v), as_node(new_point(foot.pvec)))
                                   ? MND_vertex_new_point
                                   : MND_vertex_failed;
                }
            }
        }
    }
    // A vertex still without a point is handed back as mended, whatever
    // its code, for the caller to see it among the mended vertices.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i] != nullptr && vertices[i]->point == nullptr) codes[i] = MND_vertex_new_point;
    // Of two deferred vertices at one point, the later goes.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        for (std::size_t j = i + 1; j < vertices.size(); ++j) {
            VERTEX_s* a = vertices[i];
            VERTEX_s* b = vertices[j];
            if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) continue;
            if (length_of(a->point->pvec - b->point->pvec) > RES_linear()) continue;
            MOD_release_geometry(as_node(b), true);
            EUL_kill_vertex_loop(b->halfedge->loop);
            vertices[j] = nullptr;
            codes[j] = MND_vertex_fits;
            if (detached[j] != nullptr) LIS_clear(detached[j]);
        }
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (vertices[i] != nullptr || codes[i] != MND_vertex_fits)
            MND__record_vertex(out, vertices[i], codes[i], detached[i]);
        if (detached[i] != nullptr) LIS_free(detached[i]);
    }
}

void MND__add_singular_vertices(BODY_s* body)
{
    // The chains are walked bounded: a damaged body's chain that comes back
    // on itself ends in the corrupt-file failure.
    for (FACE_s* face : faces_of(body, "MND__add_singular_vertices")) {
        for (const vector& p : singular_points_in(face, false)) {
            LOOP_s* loop = EUL_make_vertex_loop(face);
            if (loop == nullptr || loop->halfedge == nullptr || loop->halfedge->vertex == nullptr) continue;
            MOD_attach_geometry(as_node(loop->halfedge->vertex), as_node(EUL_create_point(p, 2)), 3);
        }
    }
}
