// Repair of twist vertices (file label "LOP_PRR_TWIST_VERTICES"): the
// neighbourhood of each vertex at which a face boundary was made to touch
// itself is put right in three passes over the repair's list of twist
// vertices: slivers left by two vertices that swapped places are unslit and
// the edge between them mended; faces that ought to meet along a new edge
// through the vertex are cut along their intersection; coincident edges at
// the vertex are glued into one.
//
// Invariants: every pass stops at its first failure; a record marked done
// is never looked at again; `LOP__clash_four_face_vertex` marks its record
// done on every way out; a pseudo record (vertex tag 0) names exactly two
// faces and no faces A and B.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_TWIST_VERTICES";

bool (*exact_mend_refused)() = nullptr;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

double null_tolerance() { return 0.5 * RES_session_linear(); }
double tolerance_of(const VERTEX_s* v) { return v == nullptr || v->tolerance == NULL_DOUBLE ? null_tolerance() : v->tolerance; }
double tolerance_of(const EDGE_s* e) { return e == nullptr || e->tolerance == NULL_DOUBLE ? null_tolerance() : e->tolerance; }
vector point_of(const VERTEX_s* v) { return v != nullptr && v->point != nullptr ? v->point->pvec : null_vector; }

double squared_distance(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0;
    return dot(d, d);
}

void report(const char* routine, int severity, const char* text)
{
    ERR_report(module_name, file_label, routine, severity, 0, text);
}

VERTEX_s* live_vertex(int tag)
{
    if (tag == 0) return nullptr;
    node* n = DS_node_of_tag(tag);
    return n != nullptr && DS_node_type(n) == VERTEX_nt ? reinterpret_cast<VERTEX_s*>(n) : nullptr;
}

bool is_live_face(const FACE_s* f) { return f != nullptr && DS_validate(as_node(f), FACE_nt); }

FACE_s* face_of_tag(int tag)
{
    node* n = tag != 0 ? DS_node_of_tag(tag) : nullptr;
    return n != nullptr && DS_node_type(n) == FACE_nt ? reinterpret_cast<FACE_s*>(n) : nullptr;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

std::vector<FACE_s*> record_faces(const LOP_twist_vertex* record)
{
    std::vector<FACE_s*> out;
    if (record->faces == nullptr) return out;
    const int n = LIS_length(record->faces);
    for (int i = 1; i <= n; ++i) out.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(record->faces, i)));
    return out;
}

bool same_faces(LIST_s* a, LIST_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    const int n = LIS_length(a);
    if (n != LIS_length(b)) return false;
    for (int i = 1; i <= n; ++i)
        if (!LIS_holds_pointer(b, LIS_pointer_at(a, i))) return false;
    return true;
}

// The twist-vertex record on the vertex at the far end of the edge from
// `vertex`, marked done when its face list equals the record's.
void mark_far_vertex_done(EDGE_s* edge, const VERTEX_s* vertex, const LOP_twist_vertex* record)
{
    if (edge == nullptr || edge->halfedge == nullptr) return;
    HALFEDGE_s* h = edge->halfedge;
    VERTEX_s* far = h->vertex != vertex ? h->vertex : (h->other != nullptr ? h->other->vertex : nullptr);
    if (far == nullptr || far == vertex) return;
    auto* tv = static_cast<LOP_twist_vertex*>(DS_find_ephemeral(far, LOP_eph_twist_vertex));
    if (tv != nullptr && same_faces(tv->faces, record->faces)) tv->done = 1;
}

// The vertex at the far end of the edge from `vertex`.
VERTEX_s* far_vertex(EDGE_s* edge, const VERTEX_s* vertex)
{
    HALFEDGE_s* h = edge->halfedge;
    return h->vertex != vertex ? h->vertex : (h->other != nullptr ? h->other->vertex : nullptr);
}

// The single loop of a face when it has exactly two halfedges, else null.
LOOP_s* sliver_loop(FACE_s* face)
{
    if (!is_live_face(face)) return nullptr;
    std::vector<LOOP_s*> loops = QTP__face_loops(face);
    if (loops.size() != 1 || loops[0]->halfedge == nullptr) return nullptr;
    return QTP__loop_ring(loops[0]).size() == 2 ? loops[0] : nullptr;
}

bool is_split_off(FACE_s* face)
{
    LOP_split_face* r = nullptr;
    return LOP__find_split_face(&r, as_node(face)) && r->root != DS_tag_of_node(face);
}

struct face_list {
    std::vector<FACE_s*> faces;
};

int collect_face(FACE_s* face, void* data)
{
    auto& faces = static_cast<face_list*>(data)->faces;
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
    return 1;
}

std::vector<FACE_s*> faces_round(VERTEX_s* v)
{
    face_list round;
    if (v != nullptr) MOD_for_faces_at_vertex(v, collect_face, &round);
    return round.faces;
}

bool in(const std::vector<FACE_s*>& faces, const FACE_s* f) { return std::find(faces.begin(), faces.end(), f) != faces.end(); }

// The point as an svec on the surface, with its parameters when found.
svec svec_on(node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) == 2) s.u = s.v = NULL_DOUBLE;
    return s;
}

// The point relaxed onto the intersection of the two surfaces.
bool relax_onto_both(svec* on_1, svec* on_2, node* surface_1, node* surface_2, vector point)
{
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, surface_1, point, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, surface_2, point, 0, NULL_DOUBLE) == nullptr)
        return false;
    *on_1 = svec_on(surface_1, point);
    *on_2 = svec_on(surface_2, point);
    int code = REL_two_su_fail;
    return REL_to_two_surfaces(on_1, on_2, &code, REL_orthogonal, &estimate);
}

// The end of a vertex on the intersection of the two surfaces: directly for
// an exact vertex, relaxed for a tolerant one.
bool end_on_both(svec* on_1, svec* on_2, node* surface_1, node* surface_2, const VERTEX_s* v)
{
    if (v->tolerance == NULL_DOUBLE) {
        *on_1 = svec_on(surface_1, point_of(v));
        *on_2 = svec_on(surface_2, point_of(v));
        return true;
    }
    return relax_onto_both(on_1, on_2, surface_1, surface_2, point_of(v));
}

}  // namespace

LOP_exact_mend_seam LOP__set_exact_mend_seam(LOP_exact_mend_seam seam)
{
    LOP_exact_mend_seam old = exact_mend_refused;
    exact_mend_refused = seam;
    return old;
}

bool mend_edge(EDGE_s* edge, double operation_tolerance)
{
    HALFEDGE_s* first = edge->halfedge;
    if (first == nullptr || first->other == nullptr || face_of(first) == nullptr || face_of(first->other) == nullptr)
        return false;
    FACE_s* f1 = face_of(first);
    FACE_s* f2 = face_of(first->other);
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    VERTEX_s* v_start = first->other->vertex;
    VERTEX_s* v_end = first->vertex;
    if (s1 == nullptr || s2 == nullptr || v_start == nullptr || v_end == nullptr) return false;
    svec start[2]{}, end[2]{};
    if (!end_on_both(&start[0], &start[1], s1, s2, v_start) || !end_on_both(&end[0], &end[1], s1, s2, v_end))
        return false;

    // The intersection must run the way the edge's first halfedge does.
    vector n1{}, n2{};
    if (QTP_face_normal_at_pvec(&n1, start[0].pvec, as_node(f1)) == 1 &&
        QTP_face_normal_at_pvec(&n2, start[1].pvec, as_node(f2)) == 1) {
        vector along = cross(n1, n2);
        const double length = std::sqrt(dot(along, along));
        bool sense = true;
        node* curve = QTP_unbounded_curve_of_halfedge(&sense, first);
        if (length > 0 && curve != nullptr) {
            cvec at{};
            QCU_set_cvec(&at, curve, start[0].pvec, NULL_DOUBLE);
            QCU_parameterise_cvec(&at, 1);
            vector tangent{};
            if (at.t != NULL_DOUBLE && QCU_tangent(&tangent, &at) == 0) {
                if (!sense) tangent = -tangent;
                if (dot((1.0 / length) * along, tangent) < -RES_linear()) std::swap(start, end);
            }
        }
    }

    const double old_tolerance = edge->tolerance;
    ISS_segment exact{};
    const bool refused = exact_mend_refused != nullptr && exact_mend_refused();
    if (!refused &&
        ISS_intersect_between_pvecs(&exact, &start[0], &start[1], &end[0], &end[1], nullptr, nullptr, 0,
                                    DS_permanent) == 0 &&
        exact.start != nullptr && exact.start->curve != nullptr) {
        if (old_tolerance != NULL_DOUBLE && MOD_set_edge_tol(nullptr, edge, NULL_DOUBLE, false, false, false) != MOD_tol_done)
            return false;
        MOD_unattach_geometry(as_node(edge), true);
        if (MOD_attach_geometry(as_node(edge), exact.start->curve, 1) != 1) return false;
        LOP__trim_edge(edge->halfedge);
        return true;
    }

    ISS_approx_result approx{};
    const double tol = tolerance_of(edge);
    const int status = ISS_intersect_approx(&approx, &start[0], &start[1], &end[0], &end[1], nullptr, nullptr, tol,
                                            operation_tolerance, 2, 1);
    if ((status != 0 && status != 1) || approx.flags[0] != 0 || approx.start_1 == nullptr || approx.start_2 == nullptr) {
        report("mend_edge", ERR_warning, "ISS approx failed to get new curve geom - failing");
        return false;
    }
    TRIMMED_CURVE_s *on_1 = nullptr, *on_2 = nullptr;
    if (QCU_make_trimmed_curve(&on_1, approx.start_1, approx.end_1, DS_permanent) != 0 || on_1 == nullptr ||
        QCU_make_trimmed_curve(&on_2, approx.start_2, approx.end_2, DS_permanent) != 0 || on_2 == nullptr)
        return false;
    if (old_tolerance == NULL_DOUBLE) {
        MOD_unattach_geometry(as_node(edge), true);
    } else {
        MOD_unattach_geometry(as_node(first), true);
        MOD_unattach_geometry(as_node(first->other), true);
    }
    if (MOD_attach_geometry(as_node(first), as_node(on_1), 1) != 1 ||
        MOD_attach_geometry(as_node(first->other), as_node(on_2), 1) != 1)
        return false;
    double new_tolerance = old_tolerance;
    if (status == 1 && operation_tolerance != NULL_DOUBLE) new_tolerance = operation_tolerance;
    else if (old_tolerance == NULL_DOUBLE) new_tolerance = null_tolerance();
    return MOD_set_edge_tol(nullptr, edge, new_tolerance, true, false, false) == MOD_tol_done;
}

// ---------------------------------------------------------------------------
// Swapped vertices
// ---------------------------------------------------------------------------

bool fix_swapped_verts(LOP_prr_record* prr, LOP_twist_vertex* record)
{
    FACE_s* face_a = record->face_a;
    const LOP_face_loop_data* data = is_live_face(face_a) ? LOP_find_face_loop_data(face_a) : nullptr;
    if (data == nullptr || data->loop_count != 1 || data->has_collapsed) return true;
    LOOP_s* loop = sliver_loop(face_a);
    if (loop == nullptr) return true;
    VERTEX_s* vertex = live_vertex(record->vertex);
    HALFEDGE_s* h0 = loop->halfedge;
    HALFEDGE_s* h1 = h0->forward;
    VERTEX_s* other = h0->vertex != vertex ? h0->vertex : h1->vertex;
    if (other == nullptr || other == vertex) return true;
    auto* other_record = static_cast<LOP_twist_vertex*>(DS_find_ephemeral(other, LOP_eph_twist_vertex));
    if (other_record == nullptr) return true;

    // The second sliver: the other record's face A, else its face B when
    // that was split off.
    FACE_s* second = nullptr;
    bool both_records = false;
    // A record naming this very sliver is no help: no edge of the sliver
    // borders itself, which is reported below.
    if (sliver_loop(other_record->face_a) != nullptr) {
        second = other_record->face_a;
        both_records = true;
    } else if (sliver_loop(other_record->face_b) != nullptr && is_split_off(other_record->face_b)) {
        second = other_record->face_b;
    }
    if (second == nullptr) return true;
    HALFEDGE_s* survivor_in_a = face_of(h0->other) == second ? h0 : face_of(h1->other) == second ? h1 : nullptr;
    if (survivor_in_a == nullptr) {
        report("fix_swapped_verts", ERR_mild_internal, "Failed to identify survive_ed");
        return true;
    }
    EDGE_s* survive = survivor_in_a->edge;
    HALFEDGE_s* dying_in_a = survivor_in_a->forward;
    HALFEDGE_s* survivor_in_second = survivor_in_a->other;
    HALFEDGE_s* dying_in_second = survivor_in_second->forward;

    // The surviving edge takes the larger tolerance of its neighbours.
    for (EDGE_s* neighbour : {dying_in_a->edge, dying_in_second->edge}) {
        const double t = tolerance_of(neighbour);
        if (t - tolerance_of(survive) > RES_linear() &&
            MOD_set_edge_tol(nullptr, survive, t, true, true, false) != MOD_tol_done)
            return false;
    }
    EUL_unslit_edge(dying_in_a);
    EUL_unslit_edge(dying_in_second);
    prr->changed = 1;
    if (!mend_edge(survive, prr->operation != nullptr ? LOP_tolerance_option(prr->operation) : NULL_DOUBLE)) return false;
    record->done = 1;
    if (both_records) other_record->done = 1;
    return true;
}

// ---------------------------------------------------------------------------
// Cutting two faces along their intersection
// ---------------------------------------------------------------------------

namespace {

// The first face of the face's split chain that is round the vertex (only
// splits of `kind` when it is not negative), or null.
FACE_s* piece_round_vertex(FACE_s* face, VERTEX_s* vertex, int kind)
{
    const std::vector<FACE_s*> round = faces_round(vertex);
    LOP_split_face* r = nullptr;
    LOP__find_split_face(&r, as_node(face));
    int guard = 0;
    for (; r != nullptr && ++guard < 100000; r = r->next) {
        if (kind >= 0 && r->kind != kind) continue;
        FACE_s* piece = face_of_tag(r->new_face);
        if (piece != nullptr && in(round, piece)) return piece;
    }
    return nullptr;
}

// Replaces each face not round the vertex by the piece of its split chain
// that is; false when a face has no such piece.
bool faces_round_vertex(FACE_s* faces[2], VERTEX_s* vertex, int kind)
{
    const std::vector<FACE_s*> round = faces_round(vertex);
    bool all = true;
    for (int i = 0; i < 2; ++i) {
        if (in(round, faces[i])) continue;
        LOP_split_face* r = nullptr;
        if (!LOP__find_split_face(&r, as_node(faces[i]))) continue;
        FACE_s* piece = piece_round_vertex(faces[i], vertex, kind);
        if (piece != nullptr) faces[i] = piece;
        else all = false;
    }
    return all;
}

bool on_list(LIST_s* tags, const FACE_s* face)
{
    if (tags == nullptr || face == nullptr) return false;
    const int tag = DS_tag_of_node(face);
    const int n = LIS_length(tags);
    for (int i = 1; i <= n; ++i) {
        int entry = 0;
        LIS_read_entries(&entry, tags, i, 1);
        if (entry == tag) return true;
    }
    return false;
}

int classify_on(FACE_s* face, const cvec* c)
{
    svec s = svec_on(face->surface, c->pvec);
    int result = QTP_point_failed;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &s, 1, face, nullptr);
    return result;
}

constexpr int anomalous = -1;

// The intersection at a live vertex: the status of the intersector.
int intersect_at_vertex(ISS_segment* found, LOP_prr_record* prr, const LOP_twist_vertex* record, FACE_s* f,
                        FACE_s* g, VERTEX_s* vertex)
{
    svec on_f{}, on_g{};
    if (!relax_onto_both(&on_f, &on_g, f->surface, g->surface, point_of(vertex))) {
        if (prr->operation != nullptr && prr->operation->kind == 2 &&
            (on_list(prr->collapsed_loop_faces, record->face_a) || on_list(prr->collapsed_loop_faces, record->face_b)))
            return 5;
        return anomalous;
    }
    box b = null_box;
    BOX_topol_item(&b, as_node(f), 0);
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    return ISS_intersect_at_pvec(found, &isolated, &terminators, &on_f, &on_g, b, DS_temporary);
}

}  // namespace

bool LOP__clash_four_face_vertex(LOP_prr_record* prr, LOP_twist_vertex* record, bool* imprinted)
{
    *imprinted = false;
    record->done = 1;
    std::vector<FACE_s*> listed = record_faces(record);
    if (listed.size() < 2) return true;
    FACE_s* faces[2] = {listed[0], listed[1]};
    VERTEX_s* vertex = live_vertex(record->vertex);
    if (vertex != nullptr && !faces_round_vertex(faces, vertex, -1)) {
        // The first two distinct faces round the vertex on another surface
        // than face B's.
        node* b_surface = is_live_face(record->face_b) ? record->face_b->surface : nullptr;
        int k = 0;
        for (FACE_s* f : faces_round(vertex))
            if (k < 2 && f->surface != b_surface && (k == 0 || f != faces[0])) faces[k++] = f;
        if (k < 2) {
            report("LOP__clash_four_face_vertex", ERR_mild_internal, "Anomalous ISS returns");
            return false;
        }
    }
    for (FACE_s* f : faces)
        if (!is_live_face(f) || f->surface == nullptr) {
            report("LOP__clash_four_face_vertex", ERR_mild_internal, "Anomalous ISS returns");
            return false;
        }
    int status = 0;
    DS_temp_scope frame;
    std::vector<bounded_curve> curves;
    ISS_segment found{};
    if (!face_loops_valid(faces[0]) || !face_loops_valid(faces[1])) {
        status = 5;
    } else if (vertex != nullptr) {
        status = intersect_at_vertex(&found, prr, record, faces[0], faces[1], vertex);
        if (status == 5) {
            // Faces split by an imprint give way to their pieces round the
            // vertex, where they have them, and the intersection is tried
            // once more.
            faces_round_vertex(faces, vertex, 0);
            found = ISS_segment{};
            status = intersect_at_vertex(&found, prr, record, faces[0], faces[1], vertex);
        }
        if (status == 0 && found.start != nullptr)
            for (ISS_segment* s = &found; s != nullptr && s->start != nullptr; s = s->next)
                curves.push_back(bounded_curve{s->start, s->end});
    } else {
        interval u[2] = {null_interval, null_interval}, v[2] = {null_interval, null_interval};
        for (int i = 0; i < 2; ++i)
            if (QTP_parameter_box(&u[i], &v[i], as_node(faces[i]), 0, nullptr) != 1) u[i] = v[i] = null_interval;
        ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
        status = ISS_intersect_regions(&found, &isolated, &terminators, faces[0]->surface, faces[1]->surface, u[0],
                                       v[0], u[1], v[1], 0, null_box, DS_temporary, nullptr);
        if (status == 0 || status == 2) {
            // A curve whose middle lies outside both faces is passed over;
            // the imprint itself finds where the others cross the faces.
            for (ISS_segment* s = &found; s != nullptr && s->start != nullptr; s = s->next) {
                cvec middle{};
                const bool outside = QCU_mid_cvec(&middle, s->start, s->end, 0) != 4 &&
                                     classify_on(faces[0], &middle) == QTP_point_outside &&
                                     classify_on(faces[1], &middle) == QTP_point_outside;
                if (!outside) curves.push_back(bounded_curve{s->start, s->end});
            }
            status = curves.empty() ? 5 : 0;
        } else if (status == 1 || status == 3) {
            status = 5;
        }
    }
    if (status == 5) return true;
    if (status != 0 || status == anomalous) {
        report("LOP__clash_four_face_vertex", ERR_mild_internal, "Anomalous ISS returns");
        return false;
    }
    if (curves.empty()) return true;
    *imprinted = true;
    return imprint_and_glue(prr, record, 0, nullptr, faces[0], faces[1], static_cast<int>(curves.size()),
                            curves.data());
}

// ---------------------------------------------------------------------------
// Coincident edges at a new vertex
// ---------------------------------------------------------------------------

namespace {

std::vector<EDGE_s*> edges_at(VERTEX_s* vertex)
{
    std::vector<EDGE_s*> out;
    int guard = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && ++guard < 100000; h = h->next_at_vx)
        if (h->edge != nullptr && std::find(out.begin(), out.end(), h->edge) == out.end()) out.push_back(h->edge);
    return out;
}

// Whether the tolerant bounded curves of the two halfedges coincide.
bool halfedges_coincide(HALFEDGE_s* a, HALFEDGE_s* b)
{
    tol_bounded_curve ta{}, tb{};
    tol_cvec a1{}, a2{}, b1{}, b2{};
    bool sense = true;
    if (QTP_tol_bcurve_of_halfedge(&ta, &sense, &a1, &a2, a, true) == nullptr ||
        QTP_tol_bcurve_of_halfedge(&tb, &sense, &b1, &b2, b, true) == nullptr || ta.start == nullptr ||
        tb.start == nullptr)
        return false;
    // The shorter of two coincident pieces lies on the longer: each is
    // tried on the other.
    int answer = COI_bcurve_bcurve_apprx(&ta, &tb);
    if (answer != 0 && answer != 1) answer = COI_bcurve_bcurve_apprx(&tb, &ta);
    return answer == 0 || answer == 1;
}

bool edges_coincide(EDGE_s* a, EDGE_s* b) { return halfedges_coincide(a->halfedge, b->halfedge); }

// Whether either side of the edge is a loop of two halfedges.
bool borders_sliver(EDGE_s* e)
{
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (h != nullptr && h->loop != nullptr && QTP__loop_ring(h->loop).size() == 2) return true;
    return false;
}

// The start vertex of the edge (that of its first halfedge).
VERTEX_s* first_vertex_of(const EDGE_s* e) { return e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr; }

// Four faces round the vertex: coincident edges at it are glued, the longer
// split first at the shorter one's far vertex when their far ends differ.
bool glue_coincident_edges(LOP_twist_vertex* record, VERTEX_s* vertex)
{
    std::vector<EDGE_s*> edges = edges_at(vertex);
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            EDGE_s* a = edges[i];
            EDGE_s* b = edges[j];
            if (borders_sliver(a) || borders_sliver(b) || !edges_coincide(a, b)) continue;
            edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(j));
            mark_far_vertex_done(a, vertex, record);
            mark_far_vertex_done(b, vertex, record);
            VERTEX_s* far_a = far_vertex(a, vertex);
            VERTEX_s* far_b = far_vertex(b, vertex);
            if (far_a == nullptr || far_b == nullptr) return false;
            // The shorter edge's far vertex is laid onto the longer one.
            if (squared_distance(point_of(vertex), point_of(far_a)) > squared_distance(point_of(vertex), point_of(far_b))) {
                std::swap(a, b);
                std::swap(far_a, far_b);
            }
            const bool same = first_vertex_of(a) == vertex ? first_vertex_of(b) == vertex : first_vertex_of(b) != vertex;
            const double reach = tolerance_of(far_a) + tolerance_of(far_b);
            if (squared_distance(point_of(far_a), point_of(far_b)) <= reach * reach) {
                MOD_glue_edges(a, b, same, nullptr, nullptr);
            } else {
                bool sense = true;
                node* curve = QTP_unbounded_curve_of_edge(&sense, b);
                cvec on{};
                if (curve == nullptr ||
                    !COI_pvec_curve_apprx(&on, point_of(far_a), curve, tolerance_of(far_a) + tolerance_of(b), true))
                    return false;
                EDGE_s* piece = nullptr;
                VERTEX_s* made = nullptr;
                if (MOD_split_edge_at_point(&piece, &made, b, true, on) != MOD_tol_done || made == nullptr) return false;
                // Of the two pieces of b, the one at the vertex is glued.
                EDGE_s* near = nullptr;
                for (EDGE_s* e : {b, piece})
                    if (e != nullptr && (e->halfedge->vertex == vertex || first_vertex_of(e) == vertex)) near = e;
                if (near == nullptr) return false;
                const bool near_same =
                    first_vertex_of(a) == vertex ? first_vertex_of(near) == vertex : first_vertex_of(near) != vertex;
                MOD_glue_edges(a, near, near_same, nullptr, nullptr);
            }
            // The edge kept stands in the first one's place and is tried
            // against the later edges too.
            edges[i] = a;
            --j;
        }
    record->done = 1;
    return true;
}

// Whether two faces' surfaces coincide.
bool surfaces_coincide(FACE_s* a, FACE_s* b)
{
    if (a == b) return true;
    if (a->surface == nullptr || b->surface == nullptr) return false;
    if (a->surface == b->surface) return true;
    const int answer = COI_surface_surface(a->surface, b->surface);
    return answer == 0 || answer == 1;
}

// Whether the face is `face` or a face split off from it.
bool is_or_split_from(FACE_s* candidate, FACE_s* face)
{
    if (candidate == face) return true;
    LOP_split_face* r = nullptr;
    return LOP__find_split_face(&r, as_node(candidate)) && r->old_face == DS_tag_of_node(face);
}

}  // namespace

bool find_common_edge(EDGE_s** edge, FACE_s** face, LOP_twist_vertex* record)
{
    *edge = nullptr;
    *face = nullptr;
    std::vector<FACE_s*> three = record_faces(record);
    if (three.size() != 3) return false;
    int pair[2] = {-1, -1};
    for (int i = 0; i < 3 && pair[0] < 0; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (surfaces_coincide(three[i], three[j])) {
                pair[0] = i, pair[1] = j;
                break;
            }
    if (pair[0] < 0) {
        report("find_common_edge", ERR_mild_internal, "Could not find coi faces at vertex");
        return false;
    }
    const int third = 3 - pair[0] - pair[1];
    VERTEX_s* vertex = live_vertex(record->vertex);
    const std::vector<FACE_s*> round = faces_round(vertex);
    VERTEX_s* partner = live_vertex(record->partner);
    for (int i = 0; i < 3; ++i) {
        if (in(round, three[i])) continue;
        LOP_split_face* r = nullptr;
        LOP__find_split_face(&r, as_node(three[i]));
        int guard = 0;
        for (; r != nullptr && ++guard < 100000; r = r->next) {
            if (i == third ? r->kind != 0 : (partner == nullptr || r->split_vertex != DS_tag_of_node(partner))) continue;
            FACE_s* piece = face_of_tag(r->new_face);
            if (piece != nullptr && in(round, piece)) {
                three[i] = piece;
                break;
            }
        }
    }
    if (vertex != nullptr)
        for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx) {
            HALFEDGE_s* at = nullptr;
            // Halfedges of the third face that meet the vertex: ending there
            // or starting there.
            if (face_of(h) == three[third]) at = h;
            else if (h->forward != nullptr && face_of(h->forward) == three[third]) at = h->forward;
            if (at == nullptr || at->edge == nullptr || at->other == nullptr) continue;
            FACE_s* across = face_of(at->other);
            for (int k = 0; k < 2; ++k) {
                FACE_s* coincident = three[pair[k]];
                if (across != nullptr && is_or_split_from(across, coincident)) {
                    *edge = at->edge;
                    *face = three[pair[1 - k]];
                    return true;
                }
            }
        }
    report("find_common_edge", ERR_mild_internal, "Failed to find common edge");
    return false;
}

bool deal_with_new_vertex(LOP_prr_record* prr, LOP_twist_vertex* record)
{
    VERTEX_s* vertex = live_vertex(record->vertex);
    if (vertex == nullptr) {
        record->done = 1;
        return true;
    }
    for (EDGE_s* e : edges_at(vertex)) {
        if (!DS_validate(as_node(e), EDGE_nt) || e->halfedge == nullptr) continue;
        HALFEDGE_s* h = e->halfedge->loop != nullptr ? e->halfedge : e->halfedge->other;
        if (h != nullptr && h->loop != nullptr) LOP__offer_edge_for_collapse(prr, h->loop->face, h);
    }
    vertex = live_vertex(record->vertex);
    if (vertex == nullptr) {
        record->done = 1;
        return true;
    }
    const std::vector<FACE_s*> faces = record_faces(record);
    if (faces.size() == 4) return glue_coincident_edges(record, vertex);
    if (faces.size() != 3) {
        report("deal_with_new_vertex", ERR_mild_internal, "Cannot handle twist vertex configuration");
        return false;
    }
    // Coincident halfedges of the first face on an open surface are glued.
    FACE_s* open = nullptr;
    for (FACE_s* f : faces) {
        if (open != nullptr || !is_live_face(f) || f->surface == nullptr) continue;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, f->surface);
        if (space.u_start == 0 || space.v_start == 0) open = f;
    }
    if (open != nullptr) {
        std::vector<HALFEDGE_s*> halfedges;
        for (LOOP_s* l : QTP__face_loops(open))
            if (l->halfedge != nullptr && l->halfedge->edge != nullptr)
                for (HALFEDGE_s* h : QTP__loop_ring(l)) halfedges.push_back(h);
        for (std::size_t i = 0; i < halfedges.size(); ++i)
            for (std::size_t j = i + 1; j < halfedges.size(); ++j) {
                HALFEDGE_s* a = halfedges[i];
                HALFEDGE_s* b = halfedges[j];
                if (a->edge == b->edge || !halfedges_coincide(a, b)) continue;
                EDGE_s* ea = a->edge;
                EDGE_s* eb = b->edge;
                const bool same =
                    ea->halfedge->vertex == eb->halfedge->vertex || first_vertex_of(ea) == first_vertex_of(eb);
                mark_far_vertex_done(ea, vertex, record);
                MOD_glue_edges(ea, eb, same, nullptr, nullptr);
                record->done = 1;
                return true;
            }
    }
    EDGE_s* common = nullptr;
    FACE_s* target = nullptr;
    if (!find_common_edge(&common, &target, record)) return false;
    HALFEDGE_s* from_vertex = nullptr;
    for (HALFEDGE_s* h : {common->halfedge, common->halfedge->other})
        if (h != nullptr && h->other != nullptr && h->other->vertex == vertex) from_vertex = h;
    if (from_vertex == nullptr) from_vertex = common->halfedge;
    const bool ok = imprint_edge_and_glue(prr, from_vertex, target, record);
    record->done = 1;
    return ok;
}

bool LOP__process_twist_vertices(LOP_prr_record* prr, LOP_twist_vertex* first)
{
    constexpr int limit = 1000000;
    int guard = 0;
    for (LOP_twist_vertex* r = first; r != nullptr && ++guard < limit; r = r->next)
        if (!r->done && r->face_a != nullptr && !fix_swapped_verts(prr, r)) return false;
    guard = 0;
    for (LOP_twist_vertex* r = first; r != nullptr && ++guard < limit; r = r->next) {
        if (r->done || r->faces == nullptr || LIS_length(r->faces) != 2) continue;
        bool imprinted = false;
        if (!LOP__clash_four_face_vertex(prr, r, &imprinted)) return false;
    }
    guard = 0;
    for (LOP_twist_vertex* r = first; r != nullptr && ++guard < limit; r = r->next)
        if (!r->done && !deal_with_new_vertex(prr, r)) return false;
    return true;
}
