// QTP_CHECK_EDGE_FACE: the edge/face clash check. An edge clashes with a
// face when its curve meets the face anywhere but at the edge's own
// vertices where those lie on the face, or lies in the face.
//
// Invariants: the fault point is the null vector unless a clash sets it;
// what the check makes in temporary memory, the intersector's results
// included, goes before the answer returns; nothing here unwinds of its own.
#include "kernel/check/qtp.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_EDGE_FACE";
constexpr const char* routine = "QTP_check_edge_face";
constexpr int walk_cap = 1 << 20;
constexpr int result_cap = 100000;

node* as_node(void* p) { return static_cast<node*>(p); }

template <class... Args>
void finding(bool report, const char* format, const Args&... args)
{
    if (report) ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, args...);
}

bool in_face(const HALFEDGE_s* h, const FACE_s* f) { return h != nullptr && h->loop != nullptr && h->loop->face == f; }

// Calls fn(halfedge) on each halfedge of the loop while it answers true.
template <class Fn>
void each_halfedge_of_loop(LOOP_s* l, Fn&& fn)
{
    HALFEDGE_s* h = l->halfedge;
    if (h == nullptr) return;
    int steps = 0;
    do {
        if (!fn(h)) return;
        h = h->forward;
    } while (h != nullptr && h != l->halfedge && ++steps < walk_cap);
}

// Whether one of the face's loops has a halfedge at the vertex.
bool vertex_on_face(const VERTEX_s* v, FACE_s* f)
{
    bool found = false;
    int n = 0;
    for (LOOP_s* l = f->loop; l != nullptr && !found && n < walk_cap; l = l->next, ++n)
        each_halfedge_of_loop(l, [&](HALFEDGE_s* h) {
            found = h->vertex == v;
            return !found;
        });
    return found;
}

// One end of the edge as the check sees it.
struct edge_end {
    VERTEX_s* vertex = nullptr;
    bool on_face = false;
    bool touched = false;
    vector position{};
    double reach = 0.0;  // the touching distance

    void set(VERTEX_s* v, FACE_s* f)
    {
        vertex = v;
        if (v == nullptr || v->point == nullptr) return;
        on_face = vertex_on_face(v, f);
        position = v->point->pvec;
        reach = 0.5 * RES_linear() + QTP__effective_tolerance(v->tolerance);
    }

    bool accepts(vector p)
    {
        if (!on_face || !QTP__points_within(p, position, reach)) return false;
        touched = true;
        return true;
    }
};

// Whether another halfedge of the halfedge's edge lies in the same face.
bool edge_twice_in_face(const HALFEDGE_s* h)
{
    const FACE_s* f = h->loop->face;
    int n = 0;
    for (const HALFEDGE_s* g = h->other; g != nullptr && g != h && n < walk_cap; g = g->other, ++n)
        if (in_face(g, f)) return true;
    return false;
}

// The point's class against the face: 1 inside, 2 outside, 3 on its
// boundary, other values failure.
int classify(svec s, FACE_s* face)
{
    int where = 0;
    node* on = nullptr;
    QTP_point_in_face(&where, &on, &s, 1, face, nullptr);
    return where;
}

}  // namespace

int QTP_check_edge_face(vector* fault_point, EDGE_s* edge, FACE_s* face, bool report)
{
    vector local = null_vector;
    if (fault_point == nullptr) fault_point = &local;
    *fault_point = null_vector;
    const char* const meets = "Edge $=node and face $=node intersect at $v";

    edge_end ends[2];
    const bool ring = edge->halfedge == nullptr || edge->halfedge->vertex == nullptr;
    if (!ring) {
        ends[0].set(edge->halfedge->vertex, face);
        ends[1].set(edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr, face);
    }

    const DS_temp_scope frame;
    int result = 1;
    box edge_box = null_box, face_box = null_box, common = null_box;
    BOX_topol_item(&edge_box, as_node(edge), 0);
    BOX_topol_item(&face_box, as_node(face), 0);
    if (MAT_box_intersect(common, edge_box, face_box)) {
        bool sense = true;
        const bounded_curve curve = QTP_bcurve_of_edge(&sense, nullptr, nullptr, edge, true);
        if (curve.start == nullptr || curve.end == nullptr) return 0;
        cvec start = *curve.start, end = *curve.end;
        ICS_results hits{};
        const ICS_intersect_t code = ICS_intersect(&hits, &start, &end, face->surface, common, 0, 2, nullptr, nullptr,
                                                   1, nullptr);
        if (code == ICS_intersections) {
            int n = 0;
            for (ICS_results* r = &hits; r != nullptr && result == 1 && n < result_cap; r = r->next, ++n) {
                if (r->svec == nullptr) continue;
                svec s = *r->svec;
                s.surface = face->surface;
                const int where = classify(s, face);
                // A point that cannot be classified may be a clash: the
                // check could not complete.
                if (where < 1 || where > 3) return 0;
                if (where == 2) continue;
                if (!ring && (ends[0].accepts(s.pvec) || ends[1].accepts(s.pvec))) continue;
                result = 2;
                *fault_point = s.pvec;
                finding(report, meets, as_node(edge), as_node(face), s.pvec);
            }
            if (result == 2) return 2;
        } else if (code == ICS_coincidence) {
            int n = 0;
            for (LOOP_s* l = face->loop; l != nullptr && n < walk_cap; l = l->next, ++n)
                each_halfedge_of_loop(l, [&](HALFEDGE_s* h) {
                    if (h->edge == nullptr || (h->sense == '-' && edge_twice_in_face(h))) return true;
                    const int r = QTP_check_edge_edge(fault_point, edge, h->edge, face->surface, false, nullptr, nullptr);
                    if (r != 2 && r != 3) return true;
                    result = 2;
                    finding(report, meets, as_node(edge), as_node(face), *fault_point);
                    return false;
                });
            if (result == 2) return 2;
            cvec s = *curve.start, e = *curve.end, mid{};
            svec at{};
            if (QCU_mid_cvec(&mid, &s, &e, 2) != 4 && QCS_svec_from_cvec(&at, face->surface, &mid) <= 1) {
                at.surface = face->surface;
                if (classify(at, face) == 1) {
                    *fault_point = mid.pvec;
                    finding(report, "Edge $=node lies in face $=node ", as_node(edge), as_node(face));
                    return 3;
                }
            }
        } else if (code == ICS_failure) {
            finding(report, "ICS failed on $bounded_curve and $surface", static_cast<const void*>(&curve),
                    face->surface);
            return 0;
        } else if (code != ICS_nointersection) {
            finding(report, "ICS returned $d !! on $bounded_curve and $surface", code, static_cast<const void*>(&curve),
                    face->surface);
            return 0;
        }
    }
    for (const edge_end& end : ends)
        if (end.on_face && !end.touched) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Edge $=node and face $=node do not touch but should. But it doesn't matter", as_node(edge),
                       as_node(face));
            break;
        }
    return result;
}
