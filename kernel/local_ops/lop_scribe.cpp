// LOP_SCRIBE: scribing curves onto bodies, regions and faces as new edges
// without changing the faces' geometry. Onto a face, bounded pieces lying
// in its surface are imprinted into it and into every face split off from
// it so far. Onto a wire body or a region, each piece becomes wire edges
// between the existing vertices it passes through and its free ends.
//
// Kept true: `LOP_scribe` runs inside one temporary frame and one error
// trap, so every failure comes back as its result code and nothing of the
// frame outlives the call; while a body or region is scribed the body is
// general, and its type is settled before the call returns. A failure leaves
// the body as it was: the call runs under the local operations' restore
// point (lop_restore_point.h), which takes back the edges, faces and type
// change made so far, and the caller's lists with them.
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/lop_restore_point.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/check/gch.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_SCRIBE";
// Every chain or ring walk in this code stops after this many steps, so a damaged chain that loops
// back on itself ends the walk instead of hanging it. Entries beyond the limit are not visited.
constexpr int walk_limit = 100000;

}  // namespace

// Works in two passes: all pieces are checked against the surface first, so a curve off the
// surface is refused before any imprint is made. False means an imprint failed part way; edges and
// faces made until then stay in the lists, and the caller's restore point has to take them back.
bool LOP_scribe_bcurves_on_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces)
{
    const char* routine = "LOP_scribe_bcurves_on_face";
    // Needed before the next loop, which hands the surface to the coincidence test for each piece.
    if (face->surface == nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, 72, "Face does not have a surface");
    for (int i = 0; i < n; ++i)
        if (!COI_cvecs_surface_apprx(&pieces[i].start, &pieces[i].end, face->surface))
            ERR_report(module_name, file_label, routine, ERR_severe, 65,
                       "the curves must lie in the surface of the face");
    for (int i = 0; i < n; ++i) {
        // The targets are a snapshot taken afresh for each piece, because `faces` grows while they
        // are worked through. If piece 0 splits G off F, piece 0 itself ran on {F} only, while
        // piece 1 runs on {F, G}.
        std::vector<FACE_s*> targets{face};
        for (int k = 1; k <= LIS_length(faces); ++k) targets.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, k)));
        for (FACE_s* target : targets) {
            IFA_i* result = nullptr;
            const IFA_result_t got = IFA_face_x_curve(&result, target, &pieces[i].start, &pieces[i].end,
                                                      IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr, false,
                                                      NULL_DOUBLE, NULL_DOUBLE);
            // With any other answer there is nothing to imprint on this target, which is no error:
            // a piece may well miss one of the faces split off earlier.
            if (got != IFA_normal && got != IFA_inside_face) continue;
            std::vector<IFA_i*> chained;
            int k = 0;
            // A mere touch at a point, or a stretch that runs along an existing edge, would give
            // no new edge inside the face, so those intervals are left out.
            for (IFA_i* iv = result; iv != nullptr && ++k <= walk_limit; iv = iv->next)
                if (iv->type != IFA_point && iv->type != IFA_on_edge) chained.push_back(iv);
            if (chained.empty()) continue;
            // The imprint call below is given no intervals, only the face, so everything to be
            // imprinted has to be chained to the target before it.
            for (IFA_i* iv : chained) IFA_chain_interval(target, iv);
            LIST_s* covering = nullptr;
            // The covering list may have been made even though the imprint failed, so it is freed
            // on this path too.
            if (BLE_direct_imprint(&covering, target, 0, 0, nullptr, nullptr) != 0) {
                if (covering != nullptr) LIS_free(covering);
                return false;
            }
            // The intervals' results are read only after the imprint. An interval may have no
            // result, or one that is not an edge; just the edges are handed out.
            for (IFA_i* iv : chained)
                if (iv->result != nullptr && DS_node_type(iv->result) == EDGE_nt) LIS_append_pointer(new_edges, iv->result);
            if (covering != nullptr) {
                // Lists count from 1, and the first covering entry is not passed on as a new face.
                // A covering of three faces thus adds entries 2 and 3 to `faces`, where the next
                // piece finds them as targets.
                for (int m = 2; m <= LIS_length(covering); ++m) LIS_append_pointer(faces, LIS_pointer_at(covering, m));
                LIS_free(covering);
            }
        }
    }
    return true;
}

// The empty-list test comes before the answer is passed on, so a failed imprint that left no edge
// raises code 64 instead of returning false. `LOP_scribe` answers 6 in both cases.
bool scribe_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces)
{
    const bool done = LOP_scribe_bcurves_on_face(face, n, pieces, new_edges, faces);
    if (LIS_length(new_edges) == 0)
        ERR_report(module_name, file_label, "scribe_face", ERR_severe, 64, "no new edges will be formed");
    return done;
}

// ---------------------------------------------------------------------------
// Scribing onto wire bodies, regions and faces
// ---------------------------------------------------------------------------

namespace {

// Takes away const as well as the type, since the data structure calls want a plain node pointer.
node* N(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// Ends the scribing with one of the codes that `result_of_code` turns into the caller's answer.
// The message goes through "%s" so that no character in it is read as a format.
[[noreturn]] void fail(const char* routine, int code, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code, "%s", message);
    throw;  // not reached: a severe report unwinds
}

// A null tolerance marks an entity without one of its own. At a session precision of 1e-8 it
// counts as 0.5e-8.
double tolerance_or_half_session(double tolerance)
{
    return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance;
}

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A vertex that has no edges yet, as in an acorn shell, gives an empty list.
std::vector<HALFEDGE_s*> halfedges_at(const VERTEX_s* v)
{
    std::vector<HALFEDGE_s*> out;
    int n = 0;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && ++n <= walk_limit; h = h->next_at_vx) out.push_back(h);
    return out;
}

// Counts distinct edges, not halfedges: an edge that starts and ends at this vertex has two
// halfedges here but counts once.
int edge_count_at(const VERTEX_s* v)
{
    std::vector<EDGE_s*> edges;
    for (HALFEDGE_s* h : halfedges_at(v))
        if (h->edge != nullptr && std::find(edges.begin(), edges.end(), h->edge) == edges.end())
            edges.push_back(h->edge);
    return static_cast<int>(edges.size());
}

// Goes through the shells of all the body's regions. The callback cannot stop the walk, so callers
// that want the first hit keep their own flag.
template <class Fn>
void for_each_shell(BODY_s* body, Fn&& fn)
{
    int regions = 0;
    for (REGION_s* r = body->region; r != nullptr && ++regions <= walk_limit; r = r->next) {
        int shells = 0;
        for (SHELL_s* s = r->shell; s != nullptr && ++shells <= walk_limit; s = s->next) fn(s);
    }
}

// A vertex record of the region scribing: an existing vertex (or none) and
// a cvec on the curve.
struct scribe_vx {
    // Null stands for a free end of the curve, for which `generate_edges` makes a new vertex.
    VERTEX_s* vertex;
    cvec point;
};

struct scribe_request {
    LOP_scribe_options options;
    bool no_general() const { return options.no_general != 0; }
};

// 1 inside, 2 outside, 3 on the boundary (`*boundary` the entity), or
// another answer of the shell containment test.
int point_in_region(node** boundary, vector p, REGION_s* region)
{
    int shells = 0;
    for (SHELL_s* s = region->shell; s != nullptr && ++shells <= walk_limit; s = s->next) {
        const int answer = QTP_point_in_shell(boundary, p, s, 5, true);
        // The first shell that does not answer "inside" decides, and `*boundary` is then what that
        // shell gave. A region without shells contains every point, as the loop then never runs.
        if (answer != 1) return answer;
    }
    return 1;
}

// True when no face around the vertex's edges parts two regions, so that any curve leaving the
// vertex starts out in the region. A lone vertex or one with only wire edges qualifies. False is
// no refusal: `pair_up_vertices` then tests the middle of the segment instead.
bool vertex_inside_region(const VERTEX_s* v)
{
    if (v == nullptr) return false;
    for (HALFEDGE_s* h : halfedges_at(v)) {
        if (h->edge == nullptr) return false;
        int n = 0;
        HALFEDGE_s* first = h->edge->halfedge;
        // Goes round the halfedges of one edge through `other`. The ring may also end in null, so
        // both ways of ending are handled.
        for (HALFEDGE_s* g = first; g != nullptr && ++n <= walk_limit;) {
            if (g->loop != nullptr && g->loop->face != nullptr) {
                const FACE_s* f = g->loop->face;
                const REGION_s* a = f->shell != nullptr ? f->shell->region : nullptr;
                const REGION_s* b = f->front_shell != nullptr ? f->front_shell->region : nullptr;
                // Different regions on the face's two sides make the vertex part of a boundary,
                // and a curve from there could leave into either region.
                if (a != b) return false;
            }
            g = g->other;
            if (g == first) break;
        }
    }
    return true;
}

// One point stands for the whole segment. That works because the vertices met on the way have
// already cut the curve, so the segment runs between neighbouring records.
bool mid_in_region(const scribe_vx& a, const scribe_vx& b, REGION_s* region)
{
    const char* routine = "mid_in_region";
    cvec middle{}, s = a.point, e = b.point;
    // Answers up to 2 still give a usable middle point; anything above ends the call with code 69.
    if (QCU_mid_cvec(&middle, &s, &e, 2) > 2) fail(routine, 69, "Completely failed");
    node* boundary = nullptr;
    switch (point_in_region(&boundary, middle.pvec, region)) {
        case 1: return true;
        case 2: return false;
        // A middle point on the boundary means the segment touches something other than at its
        // ends, which is an error, not a segment to be skipped. The kind of entity picks the code:
        // 62 for an edge, 63 for anything else.
        case 3:
            if (boundary != nullptr && DS_node_type(boundary) == EDGE_nt) fail(routine, 62, "Curve crosses edge");
            fail(routine, 63, "Curve crosses face");
        default: fail(routine, 69, "Completely failed");
    }
}

// 1 when the vertex makes the configuration non-manifold.
int match_vertex_to_curve(std::vector<scribe_vx>& records, VERTEX_s* v, const LOP_cvec_pair& piece, bool open[2],
                          bool no_general)
{
    // A vertex without a point has no position to compare and cannot match.
    if (v->point == nullptr) return 0;
    const vector p = v->point->pvec;
    // Half the linear precision plus the vertex's own tolerance. With both precisions at 1e-8 and
    // a null tolerance, the reach is 0.5e-8 + 0.5e-8 = 1e-8.
    const double reach = RES_linear() / 2 + tolerance_or_half_session(v->tolerance);
    bool matched = false;
    const cvec* ends[2] = {&piece.start, &piece.end};
    for (int k = 0; k < 2; ++k) {
        // An end is taken by the first vertex within reach and then shut, so a second vertex close
        // by cannot claim it too.
        if (!open[k] || distance_between(p, ends[k]->pvec) > reach) continue;
        // The vertex already has two edges or more, and the new one would be at least the third,
        // which a manifold wire cannot have.
        if (no_general && edge_count_at(v) > 1) return 1;
        records.push_back(scribe_vx{v, *ends[k]});
        open[k] = false;
        matched = true;
    }
    // A vertex used as an end must not be recorded a second time as a point along the piece.
    if (matched) return 0;
    // A lone vertex away from the open ends does no harm here. For a closed piece both ends are
    // shut from the start, so the acorn vertex of a wire body goes unrecorded, and
    // `generate_edges` can turn it into a ring edge.
    if (no_general && v->halfedge == nullptr) return 0;
    cvec on{};
    bool on_piece = false;
    {
        // The coincidence test works to the current linear precision, so that is widened to the
        // vertex's reach for this one call and falls back when the block ends.
        RES_linear_scope widened(reach);
        // If the precision did not take the value asked for, the test would run to a wrong width,
        // so the vertex is counted as not on the piece.
        if (RES_linear() != reach) return 0;
        on_piece = COI_pvec_cvecs(&on, p, &piece.start, &piece.end, NULL_DOUBLE);
    }
    if (!on_piece) return 0;
    // The curve passes through a vertex that already has an edge. Cutting the piece there would
    // add two more, at least 1 + 2 = 3 in all.
    if (no_general) return 1;
    cvec c{};
    // The record gets a cvec on the curve, not the bare vertex position, since the records are
    // later ordered along the curve.
    QCU_set_cvec(&c, piece.start.curve, p, NULL_DOUBLE);
    records.push_back(scribe_vx{v, c});
    return 0;
}

// Collects the points at which the piece is to be cut: vertices of the region that it meets, then
// its ends that met none. The records come out in the order of the walk, so they must be sorted
// before they are paired. An empty result arises only for a closed piece that meets no vertex.
void find_coincident_vertices(std::vector<scribe_vx>& records, bool* fill, REGION_s* region,
                              const LOP_cvec_pair& piece, bool closed, const scribe_request& request)
{
    // A closed piece has no free ends, so neither is offered for matching nor added as a record
    // below.
    bool open[2] = {!closed, !closed};
    bool non_manifold = false;
    int n_shells = 0;
    {
        DS_traverse_scope marks;
        std::vector<node*> marked;
        auto test = [&](VERTEX_s* v) {
            // A vertex is reached once for each halfedge that leads to it, and the mark makes sure
            // it is tested once. Without it the same vertex could be recorded several times and
            // give edges of no length.
            if (v == nullptr || non_manifold || DS_traverse_is_set(N(v), marks.bit())) return;
            DS_traverse_set(N(v), marks.bit());
            marked.push_back(N(v));
            if (match_vertex_to_curve(records, v, piece, open, request.no_general()) == 1) non_manifold = true;
        };
        int shells = 0;
        for (SHELL_s* s = region->shell; s != nullptr && ++shells <= walk_limit; s = s->next) {
            ++n_shells;
            // An acorn shell consists of its vertex alone, so there are no faces or edges to walk.
            if (s->vertex != nullptr) {
                test(s->vertex);
                continue;
            }
            // A face with this shell on both sides hangs in both chains. The second walk leaves
            // out those already taken from the front chain, so each face comes up once.
            std::vector<FACE_s*> faces;
            int n = 0;
            for (FACE_s* f = s->front_face; f != nullptr && ++n <= walk_limit; f = f->next_front) faces.push_back(f);
            n = 0;
            for (FACE_s* f = s->face; f != nullptr && ++n <= walk_limit; f = f->next)
                if (f->front_shell != s) faces.push_back(f);
            for (FACE_s* f : faces) {
                int loops = 0;
                for (LOOP_s* l = f->loop; l != nullptr && ++loops <= walk_limit; l = l->next) {
                    int m = 0;
                    for (HALFEDGE_s* h = l->halfedge; h != nullptr && ++m <= walk_limit;) {
                        test(h->vertex);
                        h = h->forward;
                        if (h == l->halfedge) break;
                    }
                }
            }
            n = 0;
            for (EDGE_s* e = s->edge; e != nullptr && ++n <= walk_limit; e = e->next) {
                HALFEDGE_s* h = e->halfedge;
                if (h == nullptr) continue;
                test(h->vertex);
                if (h->other != nullptr) test(h->other->vertex);
            }
        }
        // The marks are taken off while their bit is still held by the scope, and before the
        // failure below is raised, so none is left behind on the vertices.
        for (node* v : marked) DS_traverse_unset(v, marks.bit());
    }
    if (non_manifold) fail("find_coincident_vertices", 70, "Non-manifold configuration found.");
    // No free end is left. With general bodies off and a single shell, the new edge closes a loop
    // in a wire, and `fill` asks for a face across it. With general bodies allowed the loop is
    // left open.
    if (!open[0] && !open[1]) {
        *fill = request.no_general() && n_shells == 1;
        return;
    }
    const cvec* ends[2] = {&piece.start, &piece.end};
    for (int k = 0; k < 2; ++k) {
        if (!open[k]) continue;
        cvec c = *ends[k];
        // A free end comes straight from the caller's position, so it is given a parameter on the
        // curve before it joins the records to be sorted.
        QCU_parameterise_cvec(&c, 1);
        records.push_back(scribe_vx{nullptr, c});
    }
}

// The ordering call fills in indices into the records, counted from 0: an order of 2, 0, 1 returns
// the third record, then the first, then the second. If the ordering fails, the records come back
// as they were.
std::vector<scribe_vx> sort_vertices_along_curve(const std::vector<scribe_vx>& records, const LOP_cvec_pair& piece)
{
    const int n = static_cast<int>(records.size());
    std::vector<cvec> points;
    for (const scribe_vx& r : records) points.push_back(r.point);
    std::vector<cvec*> pointers;
    for (cvec& c : points) pointers.push_back(&c);
    std::vector<int> order(n, 0);
    int count = 0;
    cvec s = piece.start, e = piece.end;
    if (QCU_cvecs_order_on_b_curve(&count, order.data(), &s, &e, pointers.data(), n) != 0) return records;
    std::vector<scribe_vx> out;
    // `count` can be smaller than the number of records; those the ordering leaves out are
    // dropped.
    for (int i = 0; i < count && i < n; ++i)
        if (order[i] >= 0 && order[i] < n) out.push_back(records[order[i]]);
    return out;
}

// Keeps the segments between neighbouring records that lie in the region. Three records give (0,1)
// and (1,2), and for a closed piece (2,0) as well. A closed piece with one record gives (0,0), an
// edge from a vertex back to itself. The records must already be in curve order.
std::vector<std::pair<scribe_vx, scribe_vx>> pair_up_vertices(const std::vector<scribe_vx>& recs, bool closed,
                                                              REGION_s* region)
{
    std::vector<std::pair<scribe_vx, scribe_vx>> segments;
    const int n = static_cast<int>(recs.size());
    const int last = closed ? n : n - 1;
    for (int i = 1; i <= last; ++i) {
        const scribe_vx& a = recs[i - 1];
        const scribe_vx& b = recs[i % n];
        // The cheap vertex tests come first; the middle point is worked out only when neither end
        // settles the matter. Segments outside the region are dropped quietly, while one on the
        // boundary raises an error.
        if (vertex_inside_region(a.vertex) || vertex_inside_region(b.vertex) || mid_in_region(a, b, region))
            segments.push_back({a, b});
    }
    if (segments.empty()) fail("pair_up_vertices", 69, "New edges not in region");
    return segments;
}

void give_point(VERTEX_s* v, vector p)
{
    MOD_attach_geometry(N(v), N(EUL_create_point(p, DS_permanent)), 1);
}

// Makes one wire edge for each segment, or a ring edge when there are none. All the edges share
// the piece's curve. A free end lies at an end of the piece and so belongs to a single segment,
// which is why its new vertex can be made on the spot without looking for an earlier one.
void generate_edges(LIST_s* new_edges, const std::vector<std::pair<scribe_vx, scribe_vx>>& segments, bool fill,
                    node* curve, REGION_s* region)
{
    auto finish = [&](EDGE_s* e) {
        MOD_attach_geometry(N(e), curve, 1);
        LIS_append_pointer(new_edges, e);
    };
    auto far_vertex = [](EDGE_s* e, VERTEX_s* near) {
        HALFEDGE_s* h = e->halfedge;
        // The new vertex may sit on either halfedge, so it is found as the one that is not the
        // known vertex.
        return h->vertex == near ? h->other->vertex : h->vertex;
    };
    for (const auto& [a, b] : segments) {
        EDGE_s* e = nullptr;
        if (a.vertex != nullptr && b.vertex != nullptr) {
            e = EUL_g_make_wf_edge(a.vertex, b.vertex, region);
        } else if (a.vertex != nullptr) {
            e = EUL_g_make_wf_edge_to_new_vertex(a.vertex, region);
            give_point(far_vertex(e, a.vertex), b.point.pvec);
        } else if (b.vertex != nullptr) {
            // Only the segment's end has a vertex, so the edge is grown from there and the new
            // vertex takes the position of the segment's start.
            e = EUL_g_make_wf_edge_to_new_vertex(b.vertex, region);
            give_point(far_vertex(e, b.vertex), a.point.pvec);
            EUL_g_note_edge_change(e);
        } else {
            // Neither end has a vertex to grow from, so an acorn shell supplies the first one;
            // both vertices then still need their points.
            SHELL_s* acorn = EUL_make_acorn_shell(region);
            VERTEX_s* first = acorn->vertex;
            e = EUL_g_make_wf_edge_to_new_vertex(first, region);
            give_point(first, a.point.pvec);
            give_point(far_vertex(e, first), b.point.pvec);
        }
        finish(e);
    }
    // From here on the curve is closed and meets no recorded vertex, so it becomes an edge without
    // vertices.
    if (!segments.empty()) return;
    // The wire body's lone vertex is used up: an edge is made from it to itself, then the vertex
    // is removed and a ring is left. This needs an acorn shell, otherwise the call ends with an
    // error that has no answer of its own in `result_of_code`.
    if (fill) {
        SHELL_s* shell = region->shell;
        if (shell == nullptr || shell->vertex == nullptr)
            ERR_report(module_name, file_label, "generate_edges", ERR_exception, 0,
                       "Making a ring edge on a manifold body but shell is not acorn");
        VERTEX_s* v = shell->vertex;
        EDGE_s* e = EUL_g_make_wf_edge(v, v, region);
        EUL_g_kill_vertex_make_ring(v);
        finish(e);
    } else {
        SHELL_s* shell = EUL_make_ring_edge_shell(region);
        finish(shell->edge);
    }
}

// Tests each new edge against the faces and wire edges of the region. It runs after the edges are
// in the model, so a failure here relies on the restore point to take them out again.
void check_result(LIST_s* new_edges, REGION_s* region)
{
    for (int i = 1; i <= LIS_length(new_edges); ++i) {
        auto* e = reinterpret_cast<EDGE_s*>(LIS_pointer_at(new_edges, i));
        int shells = 0;
        for (SHELL_s* s = region->shell; s != nullptr && ++shells <= walk_limit; s = s->next) {
            // An acorn shell has no face or edge that could be crossed.
            if (s->vertex != nullptr) continue;
            std::vector<FACE_s*> faces;
            int n = 0;
            for (FACE_s* f = s->front_face; f != nullptr && ++n <= walk_limit; f = f->next_front) faces.push_back(f);
            n = 0;
            for (FACE_s* f = s->face; f != nullptr && ++n <= walk_limit; f = f->next)
                if (f->front_shell != s) faces.push_back(f);
            for (FACE_s* f : faces) {
                vector fault{};
                if (QTP_check_edge_face(&fault, e, f, false) != 1)
                    fail("check_result", 63, "A new edge crosses a face illegally");
            }
            n = 0;
            for (EDGE_s* w = s->edge; w != nullptr && ++n <= walk_limit; w = w->next) {
                // The new edge now hangs in the shell's own edge chain and must not be tested
                // against itself.
                if (w == e) continue;
                vector fault{};
                if (QTP_check_edge_edge(&fault, e, w, nullptr, false, nullptr, nullptr) != 1)
                    fail("check_result", 62, "A new edge crosses an edge illegally");
            }
        }
    }
}

void scribe_in_region(REGION_s* region, const LOP_cvec_pair& piece, LIST_s* new_edges, LIST_s* new_faces,
                      const scribe_request& request)
{
    // Closed is judged by position alone: the piece's two ends lie within the linear precision of
    // each other.
    const bool closed = distance_between(piece.start.pvec, piece.end.pvec) <= RES_linear();
    std::vector<scribe_vx> records;
    bool fill = false;
    find_coincident_vertices(records, &fill, region, piece, closed, request);
    std::vector<std::pair<scribe_vx, scribe_vx>> segments;
    if (!records.empty()) {
        segments = pair_up_vertices(sort_vertices_along_curve(records, piece), closed, region);
    } else {
        // The closed curve meets no recorded vertex and was not cut, so one point of it decides
        // for the whole curve whether it lies in the region.
        cvec any{};
        QCU_any_cvec(&any, piece.start.curve);
        node* boundary = nullptr;
        const int where = point_in_region(&boundary, any.pvec, region);
        if (where == 3) {
            if (boundary != nullptr && DS_node_type(boundary) == EDGE_nt)
                fail("scribe_in_region", 62, "Curve crosses edge illegally");
            fail("scribe_in_region", 63, "Curve crosses face illegally");
        }
        if (where != 1) fail("scribe_in_region", 69, "Curve not in region");
    }
    // The list may hold edges from before this call, so its old length tells whether this piece
    // added any.
    const int before = LIS_length(new_edges);
    generate_edges(new_edges, segments, fill, piece.start.curve, region);
    if (request.options.check_new_edges != 0) check_result(new_edges, region);
    if (fill && LIS_length(new_edges) > before) {
        // The edge made last is the one that completes the loop, so the hole is filled from it. No
        // face may come of it, and then nothing is added.
        auto* last = reinterpret_cast<EDGE_s*>(LIS_pointer_at(new_edges, LIS_length(new_edges)));
        if (FACE_s* face = EUL_fill_manifold_hole(last, true, false); face != nullptr)
            LIS_append_pointer(new_faces, face);
    }
}

// A manifold wire has at most one shell in the body's first two regions, and no vertex with more
// than two edges. An open chain or a single loop passes, while three edges meeting in a T do not.
bool is_manifold_wire(BODY_s* body)
{
    const REGION_s* first = body->region;
    int shells = 0;
    for (const REGION_s* r : {first, first != nullptr ? static_cast<const REGION_s*>(first->next) : nullptr}) {
        int n = 0;
        for (const SHELL_s* s = r != nullptr ? r->shell : nullptr; s != nullptr && ++n <= walk_limit; s = s->next)
            ++shells;
    }
    if (shells > 1) return false;
    bool manifold = true;
    for_each_shell(body, [&](SHELL_s* s) {
        int n = 0;
        for (EDGE_s* e = s->edge; e != nullptr && ++n <= walk_limit && manifold; e = e->next)
            for (VERTEX_s* v : {e->halfedge->vertex, e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr})
                if (v != nullptr && edge_count_at(v) > 2) manifold = false;
    });
    return manifold;
}

// Edges may hang on the body itself or on its shells, so both places are looked at.
bool body_has_edge(BODY_s* body)
{
    bool any = body->edge != nullptr;
    for_each_shell(body, [&](SHELL_s* s) { any = any || s->edge != nullptr; });
    return any;
}

// A face may be known to a shell from either side, so both chains count.
bool some_shell_has_face(BODY_s* body)
{
    bool any = false;
    for_each_shell(body, [&](SHELL_s* s) { any = any || s->face != nullptr || s->front_face != nullptr; });
    return any;
}

// Meant for a body without edges: takes the body's own vertex if there is one, else the first
// acorn vertex found. Null when there is neither.
VERTEX_s* only_vertex(BODY_s* body)
{
    if (body->vertex != nullptr) return body->vertex;
    VERTEX_s* found = nullptr;
    for_each_shell(body, [&](SHELL_s* s) {
        if (found == nullptr && s->vertex != nullptr) found = s->vertex;
    });
    return found;
}

// The answer to an error of no code of the table: an unexpected internal
// state, answered as "Unexpected internal state: bad bounded curve" is.
constexpr int scribe_unexpected_state = 8;

// Turns the code of a raised error into the answer of `LOP_scribe`, for example 63 into 5. No code
// gives 0, so an error cannot pass for success; -1 tells the caller that the code is not in the
// table.
int result_of_code(int code)
{
    switch (code) {
        case 12: return 1;
        case 62: return 4;
        case 63: return 5;
        case 64: return 6;
        case 65: return 7;
        case 66: return 8;
        case 68: return 9;
        case 10: return 10;
        case 69: return 11;
        case 70: return 12;
        case 71: return 13;
        case 72: return 14;
        default: return -1;
    }
}

// Does the work in a fixed order: check the input, settle the sharing of curves, make the body
// general, scribe, refit vertices, settle the body type. Answers 0 when done, and 1 or 6 for two
// failures that it returns itself; the others are raised as codes.
int scribe(node* entity, int n, node* const* curves, const vector* starts, const vector* ends, LIST_s* new_edges,
           LIST_s* new_faces, const scribe_request& request, LOP_scribe_copy copy)
{
    const char* routine = "LOP_scribe";
    LOP_cvec_pair local[5];
    auto* pieces = n <= 5 ? local
                          : static_cast<LOP_cvec_pair*>(DS_alloc(static_cast<int>(sizeof(LOP_cvec_pair)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) {
        // The ends are set from positions only, with a null parameter. Whether they lie on the
        // curve and in the right order is checked further down.
        QCU_set_cvec(&pieces[i].start, curves[i], starts[i], NULL_DOUBLE);
        QCU_set_cvec(&pieces[i].end, curves[i], ends[i], NULL_DOUBLE);
    }
    for (int i = 0; i < n; ++i)
        if (DS_node_type(curves[i]) == TRIMMED_CURVE_nt) {
            // The mild report does not unwind, so the failure has to be returned here.
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Expected non-trimmed curve not $node",
                       curves[i]);
            return 1;
        }

    BODY_s* body = nullptr;
    REGION_s* region = nullptr;
    const int type = DS_node_type(entity);
    if (type == BODY_nt) {
        body = reinterpret_cast<BODY_s*>(entity);
        // A body is accepted only if it is a wire. Solid, sheet and general bodies are scribed
        // through one of their regions or faces.
        if (body->body_type != EUL_wire_body) fail(routine, 12, "Body is not wire");
        region = body->region;
    } else if (type == FACE_nt) {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        body = face->shell->region->body;
    } else if (type == REGION_nt) {
        region = reinterpret_cast<REGION_s*>(entity);
        body = region->body;
    } else {
        fail(routine, 12, "Entity is not wire body, region or face");
    }
    // Only the face path works through several pieces; the region path takes the first piece
    // alone.
    if (type != FACE_nt && n != 1) fail(routine, 12, "scribing more than one curve on region or body");

    for (int i = 0; i < n; ++i) {
        // The check's fault code is handed back instead of raised, so it can be turned into this
        // operation's own codes. Faults not listed below do not stop the scribing.
        const int fault = GCH_check_handler(module_name, routine, [&] {
            return GCH_check_bounded_curve(pieces[i].start, pieces[i].end);
        });
        switch (fault) {
            case 49: fail(routine, 66, "Can't scribe zero length curve");
            case 52: fail(routine, 68, "Start or end point not on curve");
            case 53: fail(routine, 66, "Start and end points in wrong order w.r.t curve");
            case 54: fail(routine, 66, "Unexpected internal state: bad bounded curve");
            default: break;
        }
    }

    std::vector<node*> geometry(curves, curves + n);
    const int can = MOD_can_attach_geometry(nullptr, EDGE_nt, body, geometry.data(), n);
    if (can != MOD_done) {
        // A single curve that may not be shared is replaced by a permanent copy if the caller
        // allows it. Both ends must be moved to the copy, because the edges take their curve from
        // the piece and not from `curves`.
        if (can == MOD_not_legal && n == 1 && copy.copy_shared != 0) {
            node* c = GDS_copy_with_dependents(curves[0], DS_permanent);
            pieces[0].start.curve = c;
            pieces[0].end.curve = c;
        } else {
            fail(routine, 10, "Invalid geometry sharing would result");
        }
    }

    // Remembered before the body is made general, since the type to settle on at the end depends
    // on it.
    const int type_before = body->body_type;
    if (type != FACE_nt) {
        switch (type_before) {
            case EUL_solid_body:
            case EUL_sheet_body:
                if (request.no_general()) fail(routine, 70, "Construction of general bodies not enabled");
                break;
            case EUL_wire_body:
                // The wire body is a single point so far. It is moved to the start of the curve so
                // that an open piece finds it as its first vertex. The point is logged before it
                // is written, as the undo needs its old position.
                if (!body_has_edge(body)) {
                    if (VERTEX_s* v = only_vertex(body); v != nullptr && v->point != nullptr) {
                        DS__log(N(v->point));
                        v->point->pvec = pieces[0].start.pvec;
                    }
                }
                break;
            case EUL_general_body:
                if (request.no_general()) fail(routine, 71, "Processing of general bodies is not enabled");
                break;
            default: fail(routine, 12, "Unsupported type of body");
        }
        // New edges may leave the body in a mixture that no narrower type allows, so it stays
        // general until the scribing is over. Scribing on a face leaves the type alone.
        EUL_set_body_type(body, EUL_general_body);
    }

    bool scribed = true;
    auto scribe_pieces = [&](const LOP_cvec_pair* p, int count) {
        if (type == FACE_nt) {
            // The split-off faces are gathered in a list of their own, because its entries become
            // targets for the following pieces. Faces already in the caller's `new_faces` must not
            // be scribed on.
            LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
            if (!scribe_face(reinterpret_cast<FACE_s*>(entity), count, p, new_edges, faces)) scribed = false;
            for (int k = 1; k <= LIS_length(faces); ++k) LIS_append_pointer(new_faces, LIS_pointer_at(faces, k));
            LIS_free(faces);
        } else {
            scribe_in_region(region != nullptr ? region : body->region, p[0], new_edges, new_faces, request);
        }
    };
    bool all_smooth = true;
    for (int i = 0; i < n; ++i) all_smooth = all_smooth && GCH_curve_is_smooth(pieces[i].start.curve);
    // If all curves are smooth the pieces go in one call. Otherwise they go one at a time in the
    // same order, and a curve that is not smooth is first divided into parts that can be attached
    // to edges.
    if (all_smooth) {
        scribe_pieces(pieces, n);
    } else {
        for (int i = 0; i < n && scribed; ++i) {
            if (GCH_curve_is_smooth(pieces[i].start.curve)) {
                scribe_pieces(&pieces[i], 1);
                continue;
            }
            int count = 0;
            LOP_cvec_pair* parts = nullptr;
            // Only a piece that could not be given parameters on its curve
            // has no attachable pieces; it passed the bounded-curve check.
            if (!LOP__make_attachable_b_curves(&count, &parts, &pieces[i].start, &pieces[i].end))
                fail(routine, 66, "Unexpected internal state: bad bounded curve");
            for (int k = 0; k < count && scribed; ++k) scribe_pieces(&parts[k], 1);
        }
    }
    // An imprint failed without raising an error; the answer is the same as for code 64, no new
    // edges.
    if (!scribed) return 6;

    for (int i = 1; i <= LIS_length(new_edges); ++i) {
        auto* e = reinterpret_cast<EDGE_s*>(LIS_pointer_at(new_edges, i));
        // Only edges with a tolerance of their own need their vertices refitted, and an edge
        // without halfedges has no vertices to reach.
        if (e->tolerance == NULL_DOUBLE || e->halfedge == nullptr) continue;
        VERTEX_s* first = e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr;
        VERTEX_s* second = e->halfedge->vertex;
        auto refit = [&](VERTEX_s* v) {
            // A vertex that cannot be refitted gives a warning only; the scribing still counts as
            // done.
            if (v != nullptr && CNS_fit_vertex(v) != 0)
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to compute point/tol for $=node",
                           N(v));
        };
        refit(first);
        // An edge that closes on itself has one vertex, which is refitted once. A null vertex is
        // passed over.
        if (second != first) refit(second);
    }

    if (type != FACE_nt) {
        switch (type_before) {
            // Scribed solids and sheets stay general, which `no_general` has already ruled out
            // above.
            case EUL_solid_body:
            case EUL_sheet_body: break;
            case EUL_wire_body:
                // Faces are tested first: a wire whose closed loop was filled has become a sheet.
                // Without faces an unbranched wire gets its type back, and a branched one stays
                // general or, where that is not enabled, fails and is undone.
                if (some_shell_has_face(body))
                    EUL_set_body_type(body, EUL_sheet_body);
                else if (is_manifold_wire(body))
                    EUL_set_body_type(body, EUL_wire_body);
                else if (request.no_general())
                    fail(routine, 70, "Wire body has become general");
                break;
            case EUL_general_body:
                // A general body can turn out to be a plain wire, and then takes the narrower
                // type.
                if (!some_shell_has_face(body) && is_manifold_wire(body)) EUL_set_body_type(body, EUL_wire_body);
                break;
            default:
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Withdrawn or unknown body type");
        }
    }
    return 0;
}

}  // namespace

int LOP_scribe(node* entity, int n, node* const* curves, const vector* starts, const vector* ends, LIST_s* new_edges,
               LIST_s* new_faces, LOP_scribe_options options, LOP_scribe_copy copy, LIST_s** err_topol)
{
    if (err_topol != nullptr) *err_topol = nullptr;
    const scribe_request request{options};
    std::vector<int> named;
    if (entity != nullptr) named.push_back(DS_tag_of_node(entity));
    const auto scribe_in_frame = [&]() -> int {
        // The frame ends when this lambda is left, by an answer or by an error passing through,
        // and so before the restore point's own handling runs.
        const DS_temp_scope frame;
        return ERR_protect(
            [&]() -> int { return scribe(entity, n, curves, starts, ends, new_edges, new_faces, request, copy); },
            [&](const ERR_record& failure) -> int {
                // Known codes become ordinary answers here. The enclosing entry treats every
                // answer other than 0 as a failure and undoes the changes.
                const int result = result_of_code(failure.code);
                if (result >= 0) return result;
                // Passed on as it came to the restore point's trap, which
                // answers it as an unexpected internal state once the body
                // is back.
                ERR_report(failure.module, failure.file, failure.routine, ERR_resignal, failure.code, "");
                // Gives the lambda a value to return; the resignalled error leaves before this, so
                // 0 is not answered for a failure.
                return 0;
            });
    };
    // Both output lists are handed over so that a failure cuts them back to what the caller passed
    // in, matching the body after the undo.
    return LOP_run_coded_entry(err_topol, named, {new_edges, new_faces}, 0, scribe_unexpected_state, scribe_in_frame);
}
