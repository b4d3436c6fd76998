// Isolated vertices of a face at the singular points of its surface (file
// label "LOP_TRIAL_GEOM").
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

double coordinate_gap(double a, double b)
{
    // A difference strictly inside plus or minus RES_small counts as no difference, so rounding
    // noise on one axis adds nothing to the distance in `within`.
    const double d = a - b;
    return d < RES_small && d > -RES_small ? 0.0 : d;
}

// Whether the points lie within `reach` (squared, inclusive).
bool within(const vector& a, const vector& b, double reach)
{
    const double dx = coordinate_gap(a.x, b.x), dy = coordinate_gap(a.y, b.y), dz = coordinate_gap(a.z, b.z);
    return dx * dx + dy * dy + dz * dz <= reach * reach;
}

double tolerance_or_half_session(double tolerance)
{
    // An unset tolerance stands for an exact entity, which still gets a reach of half the
    // session's linear precision. A set tolerance is used as it is.
    return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance;
}

// The face's loops that are one isolated vertex.
std::vector<LOOP_s*> vertex_loops(const FACE_s* face)
{
    // The loops are copied into a vector so that callers can kill some of them while iterating.
    // Following `next` from a loop just killed would read a dead node.
    std::vector<LOOP_s*> out;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
        if (l->halfedge != nullptr && l->halfedge->edge == nullptr && l->halfedge->vertex != nullptr) out.push_back(l);
    return out;
}

void kill_vertex_loop(LOOP_s* loop)
{
    // Tags go first, while the loop still leads to its halfedge and vertex. After the loop is
    // killed neither can be reached through it.
    LOP_kill_he_tags(reinterpret_cast<node*>(loop->halfedge));
    LOP_kill_he_tags(reinterpret_cast<node*>(loop->halfedge->vertex));
    EUL_kill_vertex_loop(loop);
}

int classify(FACE_s* face, const svec& point)
{
    int result = 4;
    node* topology = nullptr;
    // The query takes a pointer it may write through, so it gets a copy and the caller's point
    // stays as it was.
    svec s = point;
    QTP_point_in_face(&result, &topology, &s, 1, face, nullptr);
    return result;
}

// Tests the point against the face's edges: true when it lay on one (split
// there, the new vertex appended) or at an edge's end.
bool settle_on_edges(FACE_s* face, const vector& point, LIST_s* made)
{
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        // The ring is walked from the loop's first halfedge back to itself, and a halfedge without
        // an edge, as in a vertex loop, is stepped over.
        if (h == nullptr) continue;
        do {
            EDGE_s* e = h->edge;
            if (e != nullptr) {
                VERTEX_s* at = nullptr;
                const int code = QTP_pvec_on_edge(&at, point, tolerance_or_half_session(e->tolerance), e);
                // A vertex already sits at the point, so nothing is made and nothing is added to
                // `made`.
                if (code == QTP_on_edge_vertex) return true;
                if (code == QTP_on_edge_interior) {
                    bool sense = true;
                    cvec start{}, end{};
                    QTP_bcurve_of_edge(&sense, &start, &end, e, true);
                    cvec foot{};
                    int status = 0;
                    // The split needs a point on the edge's own curve, so the given point is first
                    // projected between the edge's bounds. If there is no curve or the projection
                    // fails, no split happens.
                    if (start.curve != nullptr &&
                        REL_to_bounded_curve(&foot, &status, &start, &end, point, REL_orthogonal, nullptr)) {
                        EDGE_s* new_edge = nullptr;
                        VERTEX_s* new_vertex = nullptr;
                        MOD_split_edge_at_point(&new_edge, &new_vertex, e, true, foot);
                        if (new_vertex != nullptr) LIS_append_pointer(made, new_vertex);
                    }
                    // The walk ends here because a split changes the ring being followed. The
                    // point counts as settled even when no vertex was made, so the caller does not
                    // test it against the face's interior.
                    return true;
                }
            }
            h = h->forward;
        } while (h != l->halfedge);
    }
    return false;
}

}  // namespace

LIST_s* LOP_fix_singular_vertices(FACE_s* face)
{
    // Only vertices made by splitting edges enter this list. Vertex loops added further down are
    // not recorded in it, and the list is returned without being freed.
    LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
    std::vector<svec> points;
    // Without a surface there are no points to place, and the last pass kills nothing either, so
    // the face is left unchanged.
    if (face->surface != nullptr) {
        int count = 0;
        svec* found = QSU_singularities_and_degeneracies(&count, face->surface);
        for (int i = 0; i < count; ++i) points.push_back(found[i]);
    }
    // Edges are settled first, so that only points clear of every edge are classified against the
    // face.
    std::vector<svec> remaining;
    for (const svec& p : points)
        if (!settle_on_edges(face, p.pvec, made)) remaining.push_back(p);

    // This margin widens the match between a vertex and a singular point: a vertex of tolerance
    // 0.01 reaches 0.01 plus half of RES_linear().
    const double half_linear = 0.5 * RES_linear();
    for (const svec& p : remaining) {
        const int where = classify(face, p);
        // Answer 1 adds a vertex loop unless one is already within reach, so a repeated call does
        // not stack vertices. Answer 2 removes those within reach, and other answers change
        // nothing here.
        if (where == 1) {
            bool near = false;
            for (LOOP_s* l : vertex_loops(face)) {
                const VERTEX_s* v = l->halfedge->vertex;
                if (v->point != nullptr &&
                    within(v->point->pvec, p.pvec, half_linear + tolerance_or_half_session(v->tolerance)))
                    near = true;
            }
            if (!near) {
                LOOP_s* loop = EUL_make_vertex_loop(face);
                MOD_attach_geometry(reinterpret_cast<node*>(loop->halfedge->vertex),
                                    reinterpret_cast<node*>(EUL_create_point(p.pvec, DS_permanent)), 4);
            }
        } else if (where == 2) {
            for (LOOP_s* l : vertex_loops(face)) {
                const VERTEX_s* v = l->halfedge->vertex;
                if (v->point != nullptr &&
                    within(v->point->pvec, p.pvec, half_linear + tolerance_or_half_session(v->tolerance)))
                    kill_vertex_loop(l);
            }
        }
    }

    // The loops are read afresh, since the pass above may have added or killed some. A vertex
    // matching a remaining singular point is kept, here without the extra margin. The others are
    // killed only when their place on the face classifies as 3.
    for (LOOP_s* l : vertex_loops(face)) {
        const VERTEX_s* v = l->halfedge->vertex;
        if (v->point == nullptr) continue;
        bool kept = false;
        for (const svec& p : remaining)
            if (within(v->point->pvec, p.pvec, tolerance_or_half_session(v->tolerance))) kept = true;
        if (kept) continue;
        svec at{face->surface, v->point->pvec, NULL_DOUBLE, NULL_DOUBLE};
        // A tolerant vertex may sit off the surface by up to its tolerance, so its foot on the
        // surface is classified instead. If the projection fails, the vertex's own point is used.
        if (v->tolerance != NULL_DOUBLE && face->surface != nullptr) {
            REL_su_est_s estimate{};
            int status = 0;
            svec foot{};
            if (REL_est_parms_on_surface(&estimate, face->surface, v->point->pvec, 0, NULL_DOUBLE) != nullptr &&
                REL_to_surface(&foot, &status, REL_orthogonal, &estimate))
                at = foot;
        }
        if (face->surface != nullptr && classify(face, at) == 3) kill_vertex_loop(l);
    }
    return made;
}
