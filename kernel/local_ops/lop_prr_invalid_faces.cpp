// Removal of invalid faces and phase 5 of the post-replace repair (file
// label "LOP_PRR_INVALID_FACES"): faces whose loops stayed invalid are
// deleted with the faces they enclose and the gap healed by growing; faces
// split off during the repair are unslit when they collapsed, and turned
// over or deleted when they lie on the wrong side.
//
// Invariants: both steps work on a general body and give the body back its
// type on every way out; a deletion that does not answer 8 makes the step
// answer false, leaving what it did for the caller to roll back; an edge
// whose reversed curve cannot be attached again keeps the curve it had.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_INVALID_FACES";

// State shared by the whole program: when set, it replaces MOD_attach_geometry in
// fix_reversed_edge_curve. Null means the normal attach.
LOP_reattach_seam reattach_seam = nullptr;



// Gives null for a missing opposite halfedge, for one that is its own opposite and for one without
// a loop, so callers need a single test.
FACE_s* face_across(const HALFEDGE_s* h)
{
    return h->other != nullptr && h->other != h && h->other->loop != nullptr ? h->other->loop->face : nullptr;
}

// Lists each neighbour once and leaves out the face itself, even when an edge has the face on both
// sides. A face without edges gives an empty list.
std::vector<FACE_s*> neighbours_of(FACE_s* face)
{
    std::vector<FACE_s*> out;
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            if (h->edge == nullptr) continue;
            FACE_s* a = face_across(h);
            if (a != nullptr && a != face && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
        }
    return out;
}

bool in(const std::vector<FACE_s*>& faces, const FACE_s* f) { return std::find(faces.begin(), faces.end(), f) != faces.end(); }

LOP_split_face* split_record(FACE_s* face)
{
    LOP_split_face* r = nullptr;
    LOP__find_split_face(&r, LOP_as_node(face));
    return r;
}

// A face with a record may still be the original: it then has its own tag as root. If 10 split off
// 11, both have records with root 10, and only 11 counts as split off.
bool is_split_off(FACE_s* face)
{
    const LOP_split_face* r = split_record(face);
    return r != nullptr && r->root != DS_tag_of_node(face);
}

// A loop that is just a vertex has no edge and is not counted.
int loops_with_edges(FACE_s* face)
{
    int k = 0;
    for (LOOP_s* l : QTP__face_loops(face))
        if (l->halfedge != nullptr && l->halfedge->edge != nullptr) ++k;
    return k;
}

// A ring loop is a single edge without a vertex whose halfedge follows itself.
bool is_ring_loop(LOOP_s* l)
{
    return l->halfedge != nullptr && l->halfedge->edge != nullptr && l->halfedge->vertex == nullptr &&
           l->halfedge->forward == l->halfedge;
}

// Deletes the faces with the given healing; whether it answered 8.
bool delete_faces(const std::vector<FACE_s*>& faces, int heal)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
    // The guard frees the three lists however the function is left. The body and status lists are
    // needed for the call but not read.
    struct release {
        LIST_s* lists[3];
        ~release()
        {
            for (LIST_s* l : lists) LIS_free(l);
        }
    } lists{{list, bodies, statuses}};
    for (FACE_s* f : faces) LIS_append_pointer(list, f);
    return LOP_delete_faces(bodies, statuses, list, heal, nullptr, false) == 8;
}

}  // namespace

// Returns the seam that was set before, so that a caller can put it back afterwards.
LOP_reattach_seam LOP__set_reattach_seam(LOP_reattach_seam seam)
{
    LOP_reattach_seam old = reattach_seam;
    reattach_seam = seam;
    return old;
}

void LOP_fix_reversed_edge_curves(BODY_s* body)
{
    // The edges are gathered (by tag) before any is mended: a mend can
    // replace an edge's curve, and the walk is bounded.
    std::vector<int> edges;
    QTP_visit_body_edges(
        body,
        [](node* e, void* data) {
            static_cast<std::vector<int>*>(data)->push_back(DS_tag_of_node(e));
            return 0;
        },
        &edges);
    for (int t : edges) {
        // A tag that no longer names an edge is skipped, so an earlier mend cannot leave a stale
        // pointer here.
        node* n = DS_node_of_tag(t);
        if (n != nullptr && DS_node_type(n) == EDGE_nt) fix_reversed_edge_curve(reinterpret_cast<EDGE_s*>(n));
    }
}

// True means that the curve was turned. False covers both an edge that needs no mending and a
// failed attach, so it is not an error by itself.
bool fix_reversed_edge_curve(EDGE_s* edge)
{
    if (edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) return false;
    if (DS_node_type(edge->curve) == TRIMMED_CURVE_nt) return false;
    // Only the answer 4 from the edge check is mended here. Other answers leave the edge
    // untouched.
    if (QTP_check_edge(edge, false, false, nullptr) != 4) return false;
    node* curve = edge->curve;
    if (MOD_unattach_geometry(LOP_as_node(edge), true) != 1) return false;
    // A curve still held by another entity is copied for this edge.
    node* mine = curve;
    // The curve is copied when its owner is another live edge that still uses it. Flipping a
    // shared curve below would otherwise reverse that edge too.
    if (LOP_curve_owner(curve) != nullptr && LOP_curve_owner(curve) != LOP_as_node(edge) &&
        DS_validate(LOP_curve_owner(curve), EDGE_nt) && reinterpret_cast<EDGE_s*>(LOP_curve_owner(curve))->curve == curve)
        mine = DS_copy_node(curve, DS_permanent);
    const int attached = reattach_seam != nullptr ? reattach_seam(LOP_as_node(edge), mine)
                                                  : MOD_attach_geometry(LOP_as_node(edge), mine, 1);
    if (attached != 1) {
        // The edge keeps the curve it had.
        if (mine != curve) DS_free(mine);
        // The old curve is put back only if the failed attach left the edge with none.
        if (edge->curve == nullptr) MOD_affix_geometry(LOP_as_node(edge), curve, 1);
        return false;
    }
    // The flip comes after the attach has succeeded, so a failure leaves the original curve with
    // its old sense.
    GDS_flip_sense(mine);
    return true;
}

// Cuts an enclosed face along its intersection with the face beyond the surrounding rubber face.
// It answers true also when there is nothing to cut, and false when the surroundings do not fit or
// the imprint fails. The face pointer may be changed for the caller.
bool reimprint_enclosed_face(FACE_s** face, LIST_s* rubber_faces)
{
    FACE_s* f = *face;
    LOOP_s* first = nullptr;
    for (LOOP_s* l : QTP__face_loops(f))
        if (first == nullptr && l->halfedge != nullptr && l->halfedge->edge != nullptr) first = l;
    if (first == nullptr) return false;
    FACE_s* rubber = face_across(first->halfedge);
    if (rubber == nullptr || !LIS_holds_pointer(rubber_faces, rubber)) return false;
    // The rubber face's other loop with edges leads to the face beyond.
    LOOP_s* other = nullptr;
    int others = 0;
    for (LOOP_s* l : QTP__face_loops(rubber)) {
        if (l->halfedge == nullptr || l->halfedge->edge == nullptr || l == first->halfedge->other->loop) continue;
        other = l;
        ++others;
    }
    // Exactly one other loop is accepted. With none there is no face beyond, and with two it would
    // be unclear which to follow.
    if (others > 1 || other == nullptr) return false;
    FACE_s* beyond = face_across(other->halfedge);
    if (beyond == nullptr || beyond->surface == nullptr || f->surface == nullptr) return true;
    // The box of the face limits the surface intersection to its neighbourhood.
    box b = null_box;
    if (BOX_topol_item(&b, LOP_as_node(f), 0) != 0) return true;
    DS_temp_scope frame;
    ISS_segment found{};
    ISS_svec_pair *isolated = nullptr, *terminators = nullptr;
    if (ISS_intersect(&found, &isolated, &terminators, f->surface, beyond->surface, b, DS_temporary, nullptr, nullptr) != 0)
        return true;
    std::vector<double> points;
    int guard = 0;
    for (ISS_svec_pair* p = isolated; p != nullptr && ++guard < 100000; p = p->next)
        if (p->svec_1 != nullptr && p->side == 0) {
            points.push_back(p->svec_1->pvec.x);
            points.push_back(p->svec_1->pvec.y);
            points.push_back(p->svec_1->pvec.z);
        }
    const int n_points = points.empty() ? IFA_no_singular_points : static_cast<int>(points.size() / 3);
    bool any = false;
    for (ISS_segment* s = &found; s != nullptr && s->start != nullptr; s = s->next) {
        IFA_i* intervals = nullptr;
        // A curve is used only on the answer 2. Other answers pass on to the next curve without
        // failing the whole step.
        if (IFA_face_x_curve(&intervals, f, s->start, s->end, n_points, points.empty() ? nullptr : points.data(), 0,
                             nullptr, nullptr, false, 0, 0) != 2)
            continue;
        for (IFA_i* i = intervals; i != nullptr; i = i->next) {
            if (!IFA_chain_interval(f, i)) return false;
            any = true;
        }
    }
    if (!any) return true;
    LIST_s* faces = nullptr;
    if (BLE_direct_imprint(&faces, f, 0, 0, nullptr, nullptr) != 0) return false;
    if (faces != nullptr) LIS_free(faces);
    // The imprint may have handed the first loop to another face. The piece that now owns this
    // loop is the one the caller goes on with.
    if (first->face != nullptr) *face = first->face;
    return true;
}

// Widens the set of invalid faces to those that cannot stand without them, then deletes them and
// heals the gap. Faces split off during the repair go only when they touch a chosen one.
bool LOP__prr_delete_invalid_faces(LOP_prr_record* prr)
{
    LOP_general_body_scope general(prr);
    std::vector<FACE_s*> chosen;
    std::vector<FACE_s*> split_off;
    for (int t : LOP_tags_of(prr->invalid_loop_faces)) {
        FACE_s* f = LOP_live_face(t);
        if (f == nullptr || in(chosen, f) || in(split_off, f)) continue;
        (is_split_off(f) ? split_off : chosen).push_back(f);
    }
    // Repeated until a pass adds nothing, because a new member can bring in the next. With A
    // chosen, B next to A and C next to B alone, B joins first and C after it.
    for (bool added = true; added;) {
        added = false;
        for (FACE_s* f : split_off) {
            if (in(chosen, f)) continue;
            const std::vector<FACE_s*> around = neighbours_of(f);
            if (std::any_of(around.begin(), around.end(), [&](FACE_s* a) { return in(chosen, a); })) {
                chosen.push_back(f);
                added = true;
                break;
            }
        }
    }
    // If the invalid faces were all split off, none is chosen and the step succeeds without
    // touching the body.
    if (chosen.empty()) return true;
    prr->changed = 1;

    std::vector<FACE_s*> extended = chosen;
    std::vector<FACE_s*> enclosed;
    for (FACE_s* c : chosen) {
        for (FACE_s* a : neighbours_of(c)) {
            // Only neighbours with trial data can be drawn in, and only when they are surrounded
            // entirely by faces already going.
            if (in(extended, a) || in(enclosed, a) || LOP_get_trial_data(LOP_as_node(a)) == nullptr) continue;
            const std::vector<FACE_s*> around = neighbours_of(a);
            if (!std::all_of(around.begin(), around.end(), [&](FACE_s* b) { return in(extended, b); })) continue;
            (loops_with_edges(a) == 1 ? enclosed : extended).push_back(a);
        }
        // A face between two rings brings in the faces across them when
        // those are offsets of each other.
        std::vector<LOOP_s*> loops = QTP__face_loops(c);
        if (loops.size() == 2 && is_ring_loop(loops[0]) && is_ring_loop(loops[1])) {
            FACE_s* a = face_across(loops[0]->halfedge);
            FACE_s* b = face_across(loops[1]->halfedge);
            double offset = NULL_DOUBLE;
            bool reversed = false;
            if (a != nullptr && b != nullptr && a != b && a->surface != nullptr && b->surface != nullptr &&
                QTP__face_loops(a).size() >= 2 && QTP__face_loops(b).size() >= 2 &&
                QSU_surfaces_offset(&offset, &reversed, a->surface, b->surface))
                for (FACE_s* x : {a, b})
                    if (!in(extended, x)) extended.push_back(x);
        }
    }

    int surfaced = 0;
    for (FACE_s* f : LOP_faces_of_body(prr->body))
        if (f->surface != nullptr) ++surfaced;
    // At least one face with a surface must remain to grow into the gap. With six such faces and
    // six to delete the step gives up.
    if (static_cast<int>(extended.size()) >= surfaced) return false;
    // In a sheet body a neighbour without a surface has nothing to grow, so the healing is not
    // tried.
    if (prr->body_type == EUL_sheet_body)
        for (FACE_s* f : extended)
            for (FACE_s* a : neighbours_of(f))
                if (a->surface == nullptr) return false;

    if (enclosed.empty()) {
        if (!delete_faces(extended, 4)) return false;
    } else {
        // With enclosed faces the deletion takes two steps. Tags are kept because the first
        // deletion may remove the faces they name.
        std::vector<int> kept;
        for (FACE_s* f : extended) kept.push_back(DS_tag_of_node(f));
        if (!delete_faces(extended, 3)) return false;
        std::vector<FACE_s*> gathered;
        LIST_s* rubber = LIS_create(LIS_pointer_type, LIS_temporary);
        struct release {
            LIST_s* list;
            ~release() { LIS_free(list); }
        } hold{rubber};
        // Faces that outlived the first deletion but have lost their surface are the rubber faces
        // through which the enclosed ones are reached.
        for (int t : kept)
            if (FACE_s* f = LOP_live_face(t); f != nullptr && f->surface == nullptr && !in(gathered, f)) {
                gathered.push_back(f);
                LIS_append_pointer(rubber, f);
            }
        for (FACE_s* e : enclosed) {
            FACE_s* f = e;
            if (!LOP_is_live_face(f)) continue;
            if (!reimprint_enclosed_face(&f, rubber)) return false;
            if (!in(gathered, f)) gathered.push_back(f);
        }
        // Rubber faces and the cut enclosed faces go together, this time with the healing that
        // closes the gap.
        if (!delete_faces(gathered, 4)) return false;
    }
    LOP_fix_reversed_edge_curves(prr->body);
    return true;
}

// True when the face and its neighbours are planes and each neighbour's normal has a product with
// the face's normal within the linear resolution of zero. A curved or missing surface gives false.
bool faces_round_are_perpendicular_planes(FACE_s* face)
{
    if (face->surface == nullptr || DS_node_type(face->surface) != PLANE_nt) return false;
    const vector normal = reinterpret_cast<PLANE_s*>(face->surface)->normal;
    for (FACE_s* a : neighbours_of(face)) {
        if (a->surface == nullptr || DS_node_type(a->surface) != PLANE_nt) return false;
        const double d = dot(reinterpret_cast<PLANE_s*>(a->surface)->normal, normal);
        if (d > RES_linear() || d < -RES_linear()) return false;
    }
    return true;
}

// True means that the face stays as it is. False puts it on the list from which phase 5 turns or
// deletes faces.
bool keep_split_face(bool* phase_flag, FACE_s* face)
{
    const LOP_face_loop_data* data = LOP_find_face_loop_data(face);
    if (data == nullptr) return true;
    const bool first = !data->invalid_loop;
    if (!data->has_unsigned) return first;
    const LOP_split_face* r = split_record(face);
    FACE_s* old_face = r != nullptr ? LOP_live_face(r->old_face) : nullptr;
    // The record can name the face itself as the old one. There is then nothing to compare it
    // with, so the validity of its loops decides.
    if (old_face == face) return first;
    if (old_face != nullptr && face->surface != nullptr) {
        interval u = null_interval, v = null_interval;
        svec at{};
        // The probe is the middle of the old face's parameter box, evaluated on the new face's
        // surface: u from 0 to 2 and v from 0 to 4 give (1, 2). If it falls inside the new face,
        // the two cover the same area and the new one is not kept.
        if (QTP_parameter_box(&u, &v, LOP_as_node(old_face), 0, nullptr) == 1 &&
            QSU_svec_at_parms(&at, nullptr, 0, 0, 0.5 * (u.low + u.high), 0.5 * (v.low + v.high), face->surface, false,
                              false) == 0) {
            int result = 0;
            node* topology = nullptr;
            QTP_point_in_face(&result, &topology, &at, 1, face, nullptr);
            if (result == QTP_point_inside) return false;
            if (result == QTP_point_outside) return true;
        }
    }
    *phase_flag = false;
    return first;
}

// Works through the faces split off during the repair in order: collapsed slivers are unslit,
// doubtful faces gathered, some of them turned over, and the rest deleted. Faces are held by tag
// between steps that can remove them.
bool LOP__prr_phase_5(LOP_prr_record* prr)
{
    LOP_general_body_scope general(prr);
    bool flag = true;
    std::vector<int> split_off;
    for (FACE_s* f : LOP_faces_of_body(prr->body))
        if (is_split_off(f)) split_off.push_back(DS_tag_of_node(f));

    // Slivers of one collapsed loop are unslit.
    for (int t : split_off) {
        FACE_s* f = LOP_live_face(t);
        const LOP_face_loop_data* d = f != nullptr ? LOP_find_face_loop_data(f) : nullptr;
        if (d == nullptr || d->loop_count != 1 || !d->has_collapsed || f->loop == nullptr) continue;
        HALFEDGE_s* h = f->loop->halfedge;
        if (h == nullptr || h->forward == nullptr || h->forward == h || h->edge == nullptr || h->forward->edge == nullptr)
            continue;
        // The two neighbouring halfedges of the collapsed loop are closed onto each other. This
        // comes before the faces are judged, so a sliver that vanishes is no longer looked up as
        // live.
        MOD_g_unslit_edge(h, h->forward);
        prr->changed = 1;
    }

    std::vector<FACE_s*> listed;
    for (int t : split_off)
        if (FACE_s* f = LOP_live_face(t); f != nullptr && !keep_split_face(&flag, f)) listed.push_back(f);

    const int kind = prr->operation != nullptr ? prr->operation->kind : 0;
    if (flag && kind != 0) {
        std::vector<FACE_s*> still;
        for (FACE_s* e : listed) {
            const LOP_split_face* r = split_record(e);
            auto* vertex = r != nullptr && r->split_vertex != 0 ? DS_node_of_tag(r->split_vertex) : nullptr;
            HALFEDGE_s* at = nullptr;
            // The halfedge sought ends at the twist vertex, so it and its successor are the two
            // that meet there. The faces across both are examined below.
            if (vertex != nullptr && DS_node_type(vertex) == VERTEX_nt && e->loop != nullptr)
                for (HALFEDGE_s* h : QTP__loop_ring(e->loop))
                    if (at == nullptr && h->vertex == reinterpret_cast<VERTEX_s*>(vertex)) at = h;
            if (at == nullptr) {
                ERR_report(module_name, file_label, "LOP__prr_phase_5", ERR_mild_internal, 0,
                           "New face does not have twist vertex");
                // Without a twist vertex the face cannot be judged for turning and stays on the
                // deletion list.
                still.push_back(e);
                continue;
            }
            FACE_s* across = face_across(at);
            FACE_s* next_across = at->forward != nullptr ? face_across(at->forward) : nullptr;
            // A face across without trial data on either side is enough to consider turning.
            bool turn = (across != nullptr && LOP_get_trial_data(LOP_as_node(across)) == nullptr) ||
                        (next_across != nullptr && LOP_get_trial_data(LOP_as_node(next_across)) == nullptr);
            if (turn && kind == 1) {
                vector normal{};
                const vector point = reinterpret_cast<VERTEX_s*>(vertex)->point != nullptr
                                         ? reinterpret_cast<VERTEX_s*>(vertex)->point->pvec
                                         : null_vector;
                if (QTP_face_normal_at_pvec(&normal, point, LOP_as_node(e)) != 1) {
                    turn = true;
                } else {
                    // The clamp keeps rounding from pushing the value outside what asin accepts. A
                    // unit normal directly against the draft direction gives s = 1 and an angle of
                    // pi / 2, which is then compared with the draft angle.
                    const double s = std::clamp(-dot(normal, prr->operation->draft.direction), -1.0, 1.0);
                    turn = std::asin(s) >= prr->operation->draft.angle || faces_round_are_perpendicular_planes(e);
                }
            }
            // A turned face is kept and leaves the list. The others remain for deletion.
            if (turn) MOD_invert_face_sense(e);
            else still.push_back(e);
        }
        listed = still;
    }
    if (!listed.empty()) {
        prr->changed = 1;
        // Split-off neighbours are noted before the deletion, since afterwards the listed faces
        // can no longer lead to them. They are checked again once the gap has healed.
        std::vector<int> noted;
        for (FACE_s* e : listed)
            for (FACE_s* a : neighbours_of(e))
                if (is_split_off(a) && !in(listed, a) &&
                    std::find(noted.begin(), noted.end(), DS_tag_of_node(a)) == noted.end())
                    noted.push_back(DS_tag_of_node(a));
        flag = delete_faces(listed, 4);
        if (flag && !noted.empty()) {
            std::vector<FACE_s*> failing;
            for (int t : noted) {
                FACE_s* f = LOP_live_face(t);
                if (f == nullptr) {
                    ERR_report(module_name, file_label, "LOP__prr_phase_5", ERR_warning, 0,
                               "This shouldnt happen - face has been deletedSuspect Fatal Corruption Of Body");
                    flag = false;
                    continue;
                }
                const QTP_check_tests all{1, 1, 1, 1, 0};
                if (QTP_check_face(nullptr, f, false, all, nullptr) != 1) failing.push_back(f);
            }
            // A face found deleted above has already failed the phase: the
            // deletion of the faces that fail their check does not undo that.
            if (!failing.empty()) {
                // The deletion is run first and combined with the flag afterwards, so it takes
                // place even when the phase has already failed.
                const bool deleted = delete_faces(failing, 4);
                flag = flag && deleted;
            }
        }
    }
    return flag;
}
