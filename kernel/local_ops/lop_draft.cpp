// LOP_DRAFT: the draft (taper) of faces about their references: the entry
// `LOP_draft_faces`, which prepares trial geometry and hands the faces to
// the replacement of face surfaces; the merging of a drafted face into the
// face it names as its reference, the
// trial geometry of a reference edge once its face's draft surface exists,
// the test whether an edge still lies near its faces' new surfaces, and the
// orientation of a new periodic SP-curve along the curve it replaces.
//
// Invariants:
//  - a reference edge keeps its own curve as its trial curve while it is
//    exact and its draft surface passes through it; a tolerant edge (or one
//    without curve) gets the isoparameter line of the draft surface on its
//    halfedge in the drafted face, its partner keeping its own curve;
//  - a reference edge's smoothness mark says whether its two faces share
//    one surface node;
//  - the draft's temporary frame is cleared, and a sheet body taken back
//    out of manifold form, on every exit;
//  - a draft that fails, an error raised inside included, answers the
//    failure with the body as it was (see lop_restore_point.h) and the
//    caller's two lists as they were.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/lop_restore_point.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DRAFT";

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

node* surface_of(const HALFEDGE_s* h)
{
    const FACE_s* f = face_of(h);
    return f != nullptr ? f->surface : nullptr;
}

// The face's trial surface, else its own.
node* new_surface_of(FACE_s* f)
{
    if (f == nullptr) return nullptr;
    const LOP_trial_record* trial = LOP_get_trial_data(LOP_as_node(f));
    return trial != nullptr && trial->geometry != nullptr ? trial->geometry : f->surface;
}

bool exact(const EDGE_s* e) { return e->tolerance == NULL_DOUBLE; }

// The edge's curve replaced by `curve`, shared.
void give_curve(EDGE_s* edge, node* curve)
{
    if (curve == nullptr || edge->curve == curve) return;
    MOD_release_geometry(LOP_as_node(edge), true);
    MOD_attach_geometry(LOP_as_node(edge), curve, 3);
}

char surface_sense(node* surface)
{
    const int at = DS_field_offset(DS_node_type(surface), "sense");
    return at >= 0 ? *(reinterpret_cast<const char*>(surface) + at) : '+';
}

}  // namespace

void LOP_set_edge_smoothness(EDGE_s* edge, bool smooth)
{
    DS_free_any_ephemeral(edge, LOP_eph_smoothness);
    auto* mark = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *mark = smooth ? 1 : 0;
    DS_attach_ephemeral(edge, mark, LOP_eph_smoothness);
}

void kill_edge_and_vertices(HALFEDGE_s* h)
{
    constexpr const char* routine = "kill_edge_and_vertices";
    HALFEDGE_s* partner = h->other;
    // The Euler kill joins the loops of the two halfedges; with the partner
    // in no loop there is no face to merge, and nothing is changed.
    if (partner == nullptr || partner->loop == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Not implemented for split ring");
        return;
    }
    bool merge_curves = true;
    if (h->forward == h) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Not implemented for split ring");
        merge_curves = false;
    }
    if (merge_curves) {
        EDGE_s* r = h->forward->edge;
        EDGE_s* s = h->backward->edge;
        EDGE_s* a = partner->backward->edge;
        EDGE_s* b = partner->forward->edge;
        if (exact(r) != exact(a) || exact(s) != exact(b)) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Mixture of accurate and approximate edges: can't merge vx");
        } else if (r != s) {
            if (exact(r)) give_curve(r, a->curve);
            if (exact(s)) give_curve(s, b->curve);
        } else if (a == b) {
            if (exact(a)) give_curve(a, r->curve);
        } else {
            if (exact(a)) give_curve(a, r->curve);
            if (exact(b)) give_curve(b, r->curve);
        }
    }
    EUL_kill_edge_face(h);
}

bool edge_near_new_surfaces(EDGE_s* edge, double tolerance)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr) return true;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (curve.start == nullptr) return true;
    cvec s = *curve.start, e = *curve.end, mid{};
    if (QCU_mid_cvec(&mid, &s, &e, 0) == 4) return true;
    node* s1 = new_surface_of(face_of(h));
    node* s2 = new_surface_of(face_of(h->other));
    if (s1 == nullptr || s2 == nullptr) return true;
    svec a{}, b{};
    // No point on both new surfaces: nothing to measure against.
    if (!LOP__relax_to_surface_pair(&a, &b, s1, s2, &mid.pvec)) return true;
    return LOP_distance(mid.pvec, a.pvec) <= tolerance || LOP_distance(mid.pvec, b.pvec) <= tolerance;
}

void orient_periodic_sp_curve(node* curve, node* old)
{
    if (curve == nullptr || old == nullptr || DS_node_type(curve) != SP_CURVE_nt ||
        DS_node_type(old) != TRIMMED_CURVE_nt)
        return;
    if (!QCU_sp_curve_is_periodic(reinterpret_cast<SP_CURVE_s*>(curve))) return;
    const auto* trimmed = reinterpret_cast<const TRIMMED_CURVE_s*>(old);
    if (trimmed->parm_1 == NULL_DOUBLE) return;
    cvec at{};
    vector derivatives[2]{};
    if (QCU_cvec_at_parm(&at, derivatives, 1, trimmed->parm_1, trimmed->basis_curve) == 4) return;
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, curve, at.pvec) == nullptr) return;
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return;
    vector tangent{};
    if (QCU_tangent(&tangent, &on) != 0) return;
    if (dot(tangent, derivatives[1]) < 0) GDS_flip_sense(curve);
}

void set_ref_edge_geometry(EDGE_s* edge, bool made, double tolerance, FACE_s* face, double parameter,
                           bool direction_flag)
{
    HALFEDGE_s* h = edge->halfedge;
    node* f = surface_of(h);
    node* g = h != nullptr ? surface_of(h->other) : nullptr;
    if (exact(edge) && edge->curve != nullptr) {
        if (made || f == g || f == nullptr || g == nullptr)
            LOP_set_trial_cu_on_ed(edge, edge->curve);
        else if (!edge_near_new_surfaces(edge, tolerance))
            MOD_set_edge_tol(nullptr, edge, tolerance, true, true, false);
    }
    if (!exact(edge) || edge->curve == nullptr) {
        const LOP_trial_record* trial = LOP_get_trial_data(LOP_as_node(face));
        node* draft = trial != nullptr ? trial->geometry : nullptr;
        HALFEDGE_s* in_face = nullptr;
        for (HALFEDGE_s* k : EUL__ring_of(edge))
            if (face_of(k) == face) in_face = k;
        if (draft != nullptr && in_face != nullptr && parameter != NULL_DOUBLE) {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, draft);
            const interval across = direction_flag ? space.v : space.u;
            node* line = CNS_sp_curve_uv_line(draft, parameter, across.low, across.high, direction_flag, DS_temporary);
            if (line != nullptr) {
                if (surface_sense(draft) == '-') GDS_flip_sense(line);
                orient_periodic_sp_curve(line, in_face->curve != nullptr ? in_face->curve : edge->curve);
                LOP_set_trial_cu_on_he(in_face, trimmed_whole_curve(line));
                if (in_face->other != nullptr && in_face->other != in_face)
                    LOP_set_trial_cu_on_he(in_face->other, in_face->other->curve);
            }
        }
    }
    LOP_set_edge_smoothness(edge, f != nullptr && f == g);
}

namespace {

// A sheet body is in manifold form from the guard's making to its end, on
// every exit.
class manifold_sheet_scope {
public:
    explicit manifold_sheet_scope(BODY_s* body) : body_(body)
    {
        if (body_ != nullptr) EUL_make_body_manifold(body_);
    }
    ~manifold_sheet_scope()
    {
        if (body_ != nullptr) MOD_revert_manifold_body(body_);
    }
    manifold_sheet_scope(const manifold_sheet_scope&) = delete;
    manifold_sheet_scope& operator=(const manifold_sheet_scope&) = delete;

private:
    BODY_s* body_;
};

bool has_trial(const FACE_s* f)
{
    return LOP_get_trial_data(LOP_as_node(f)) != nullptr || LOP_find_trial_list(LOP_as_node(f)) != nullptr;
}

int node_type_of(node* n) { return n != nullptr ? DS_node_type(n) : 0; }

FACE_s* face_at(LIST_s* faces, int i) { return reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i)); }

void put_at(LIST_s* list, int i, const void* p) { LIS_put_entries(list, &p, i, 1, 2); }

// Gives every face, edge and vertex of the body its own tag as its
// original-tag record, unless the body's first face has one.
void note_original_tags(BODY_s* body)
{
    const std::vector<FACE_s*> faces = LOP_faces_of_body(body);
    if (faces.empty() || DS_find_ephemeral(faces.front(), LOP_eph_original_tag) != nullptr) return;
    for (FACE_s* f : faces) LOP_note_original_tag(LOP_as_node(f));
    int k = 0;
    for (REGION_s* r = body->region; r != nullptr && k < 100000; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && k < 100000; s = s->next, ++k)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next)
                if (DS_find_ephemeral(e, LOP_eph_original_tag) == nullptr) LOP_note_original_tag(LOP_as_node(e));
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (DS_find_ephemeral(e, LOP_eph_original_tag) == nullptr) LOP_note_original_tag(LOP_as_node(e));
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (DS_find_ephemeral(v, LOP_eph_original_tag) == nullptr) LOP_note_original_tag(LOP_as_node(v));
}

int draft_faces(replace_data* rd, BODY_s* body, LIST_s* faces, LIST_s* references, vector direction, double angle,
                int replace_mode, double tolerance, int check_flag)
{
    const DS_temp_scope frame;
    const bool sheet = body->body_type == EUL_sheet_body;
    if (LIS_length(faces) == 0) {
        rd->state = 0;
        return 0;
    }
    rd->state = 0;
    rd->kind = 1;
    rd->draft.direction = direction;
    rd->draft.angle = angle;
    rd->tolerance = tolerance;
    // The entry freed a list left from an earlier operation on this record.
    rd->stop_on_failure = 0;
    rd->max_failures = 0;
    rd->edge_pass = 0;
    LOP__set_check_level(replace_mode);
    const manifold_sheet_scope manifold(sheet ? body : nullptr);
    const auto state_ok = [rd] { return rd->state == 0 || rd->state == 15; };
    const int n = LIS_length(faces);

    // A face reference must name a drafted face.
    for (int i = 1; i <= n; ++i) {
        node* r = LIS_pointer_at(references, i);
        if (face_at(faces, i) == nullptr || node_type_of(r) != FACE_nt) continue;
        if (!LIS_holds_pointer(faces, r)) {
            LOP__add_err_topol(rd, r, 0);
            return 1;
        }
    }

    // Faces listed with several references are split first, each once, in
    // the order their repeats are met. The faces are read off the list
    // before any is split: a split puts pieces in the list in place of
    // their face, and a piece listed once is not split again (nor may its
    // answer replace its face's).
    int result = 0;
    LIST_s* surface_faces = nullptr;
    if (LIST_s* repeated = LIS_find_duplicates(faces)) {
        std::vector<FACE_s*> repeated_faces;
        for (int k = 1; k <= LIS_length(repeated); ++k) {
            int at = 0;
            LIS_get_entries(&at, repeated, k, 1);
            FACE_s* f = face_at(faces, at);
            if (f != nullptr && std::find(repeated_faces.begin(), repeated_faces.end(), f) == repeated_faces.end())
                repeated_faces.push_back(f);
        }
        for (FACE_s* f : repeated_faces) {
            LIST_s* own = LIS_create(LIS_pointer_type, LIS_temporary);
            LIST_s* positions = LIS_create(LIS_integer_type, LIS_temporary);
            node* reference_surface = nullptr;
            for (int i = 1; i <= n; ++i)
                if (face_at(faces, i) == f) {
                    node* r = LIS_pointer_at(references, i);
                    LIS_append_pointer(own, r);
                    LIS_append_integer(positions, i);
                    if (reference_surface == nullptr && r != nullptr && DS_validate(r, SURFACE_cl)) reference_surface = r;
                }
            if (LIS_length(own) > 1 && reference_surface != nullptr) {
                if (surface_faces == nullptr) surface_faces = LIS_create(LIS_pointer_type, LIS_temporary);
                result = preprocess_surface_references(rd, faces, references, surface_faces, reference_surface, f,
                                                       own, positions, direction, angle, tolerance);
            } else {
                result = preprocess_multiple_references(rd, faces, references, f, own, positions, direction, angle,
                                                        tolerance);
            }
        }
    }

    // A face naming a neighbour as its reference merges into it.
    for (int i = 1; result == 0 && i <= LIS_length(faces); ++i) {
        FACE_s* f = face_at(faces, i);
        node* r = LIS_pointer_at(references, i);
        if (f == nullptr || node_type_of(r) != FACE_nt) continue;
        auto* into = reinterpret_cast<FACE_s*>(r);
        // The first halfedge of the reference face across from the face; a
        // reference edge there keeps the two apart (merging through another
        // common edge would leave the listed edge inside one face).
        HALFEDGE_s* between = nullptr;
        for (LOOP_s* l = into->loop; l != nullptr && between == nullptr; l = l->next)
            for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                if (between == nullptr && h->other != nullptr && face_of(h->other) == f && h->edge != nullptr)
                    between = h;
        if (between == nullptr || LIS_holds_pointer(references, between->edge)) continue;
        if (between->vertex != nullptr)
            kill_edge_and_vertices(between);
        else
            EUL_kill_ring_face(between);
        LOP_merge_face(into);
        put_at(faces, i, nullptr);
        put_at(references, i, nullptr);
        for (int k = 1; k <= LIS_length(references); ++k)
            if (LIS_pointer_at(references, k) == LOP_as_node(f)) put_at(references, k, into);
    }

    note_original_tags(body);

    // Draft surfaces.
    for (int i = 1; i <= LIS_length(faces); ++i) {
        FACE_s* f = face_at(faces, i);
        if (f == nullptr || has_trial(f)) continue;
        node* r = LIS_pointer_at(references, i);
        char made = 0, flag = 0;
        node* surface = nullptr;
        double parameter = NULL_DOUBLE;
        if (get_draft_surface(&made, &surface, &parameter, &flag, rd, f, r, direction, angle, tolerance, nullptr,
                              false, nullptr, nullptr) != 0) {
            LOP__add_err_topol(rd, LOP_as_node(f), 3);
            continue;
        }
        if (surface == nullptr) continue;
        LOP_set_trial_su_on_fa(f, surface);
        if (node_type_of(r) == EDGE_nt) {
            set_ref_edge_geometry(reinterpret_cast<EDGE_s*>(r), made != 0, tolerance, f, parameter, flag != 0);
        } else if (r != nullptr && DS_validate(r, SURFACE_cl)) {
            std::vector<EDGE_s*> on;
            for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
                for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                    if (h->edge != nullptr && edge_on_surface(h->edge, r, nullptr)) on.push_back(h->edge);
            for (EDGE_s* e : on) set_ref_edge_geometry(e, made != 0, tolerance, f, parameter, flag != 0);
        }
        for (int k = 1; k <= LIS_length(faces); ++k)
            if (LIS_pointer_at(references, k) == LOP_as_node(f) && face_at(faces, k) != nullptr) {
                LOP_remove_trial_su_on_fa(face_at(faces, k));
                LOP_set_trial_su_on_fa(face_at(faces, k), surface);
            }
    }

    // Hinge vertices and parting lines.
    if (result == 0 && state_ok())
        for (int i = 1; i <= LIS_length(faces); ++i) {
            FACE_s* f = face_at(faces, i);
            node* r = LIS_pointer_at(references, i);
            if (f == nullptr || r == nullptr) continue;
            if (node_type_of(r) == EDGE_nt) {
                auto* e = reinterpret_cast<EDGE_s*>(r);
                if (e->halfedge == nullptr || e->halfedge->vertex == nullptr) continue;
                for (VERTEX_s* v : {e->halfedge->vertex, e->halfedge->other->vertex}) {
                    if (!vertex_is_hinge(v, faces, references, nullptr)) continue;
                    if (!LOP_has_trial_pt_on_vx(v) && v->point != nullptr)
                        LOP_set_trial_pt_on_vx(v, LOP_as_node(v->point));
                    if (surface_faces == nullptr) check_edges_at_vertex(v, direction, tolerance, faces, references, body);
                }
            } else if (DS_validate(r, SURFACE_cl)) {
                check_parting_vertices(r, f, direction, tolerance, body);
            }
        }

    // A failed split leaves the sheet's boundary alone too.
    if (result == 0 && state_ok() && sheet) LOP__draft_sheet_boundary(rd, faces, body);

    if (result == 0 && state_ok() &&
        LOP_replace_faces(rd, body, surface_faces != nullptr ? surface_faces : faces, replace_mode, tolerance,
                          check_flag != 0) == 1)
        result = 1;
    return result;
}

}  // namespace

int LOP_draft_faces(replace_data* rd, BODY_s* body, LIST_s* faces, LIST_s* references, vector direction, double angle,
                    int replace_mode, double tolerance, int check_flag)
{
    // Nothing to draft: the record keeps what it holds, its state aside.
    if (LIS_length(faces) == 0) {
        rd->state = 0;
        return 0;
    }
    std::vector<int> named;
    for (int i = 1; i <= LIS_length(faces); ++i)
        if (node* f = LIS_pointer_at(faces, i)) named.push_back(DS_tag_of_node(f));
    // A list left from an earlier operation on this record is the record's
    // own: freed before the restore point, so that an undo cannot bring it
    // back.
    if (rd->err_topol != nullptr) LIS_free(rd->err_topol);
    rd->err_topol = nullptr;
    const LOP_saved_lists lists({faces, references});
    return LOP_run_under_restore_point(
        rd, named,
        [&] { return draft_faces(rd, body, faces, references, direction, angle, replace_mode, tolerance, check_flag); },
        {}, [&] { lists.put_back(); });
}
