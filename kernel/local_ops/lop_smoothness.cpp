// Smoothness of edges and vertices before a local operation moves faces
// (file label "LOP_OFFSET_UTILS"), the halfedges round a vertex that the
// passes over halfedge sets share, and the closest point on a whole curve.
//
// Invariants: an edge judged smooth by way of a new tolerance keeps the
// halfedge sets whole: every edge that the tolerance change splits off has
// its halfedges in the sets that hold the halfedges of the edge it came
// from, or the operation unwinds. Nothing here changes a vertex.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
// This label also goes to the vertex chain walk, besides the error report.
constexpr const char* file_label = "LOP_OFFSET_UTILS";

const node* as_cnode(const void* n) { return reinterpret_cast<const node*>(n); }

// An offset that may be unset.
struct offset {
    bool set;
    // Meaningful only while `set` is true; an unset offset carries 0.0 here as filler.
    double value;
};

offset face_offset(const FACE_s* face, int kind)
{
    // A distance recorded on the face wins. Without a record, kind 0 means the face stays put at
    // offset 0, while for other kinds the offset is unknown, which is not the same as zero.
    const auto* record = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(face, LOP_eph_surf_offset));
    if (record != nullptr) return {true, record->distance};
    if (kind == 0) return {true, 0.0};
    return {false, 0.0};
}

int sign_of_product(double d1, double d2)
{
    const double p = d1 * d2;
    // The product itself is held against the linear resolution, so a zero offset on either side
    // gives 0. Offsets 2 and -3 give -1.
    if (std::fabs(p) <= RES_linear()) return 0;
    return p > 0 ? 1 : -1;
}

bool is_type(const node* n, std::initializer_list<int> types)
{
    if (n == nullptr) return false;
    const int t = DS_node_type(n);
    for (int k : types)
        if (t == k) return true;
    return false;
}

bool smooth_by_test(double* gap, bool* same, HALFEDGE_s* he, offset d1)
{
    // An unset offset is passed as NULL_DOUBLE. Only the first face's offset is given, which is
    // enough because callers have checked that both offsets agree in size.
    return QTP_smooth_edge(gap, same, he, he->other, d1.set ? d1.value : NULL_DOUBLE, NULL_DOUBLE, false);
}

// The parallel-planes case of an exact line edge between two planes whose
// normals the tangency test would not accept: sets `same` from the normals.
bool parallel_planes(bool* same, const EDGE_s* edge, const FACE_s* f1, const FACE_s* f2, offset d1)
{
    if (edge->tolerance != NULL_DOUBLE) return false;
    if (!is_type(f1->surface, {PLANE_nt}) || !is_type(f2->surface, {PLANE_nt})) return false;
    if (!is_type(edge->curve, {LINE_nt})) return false;
    const vector n1 = reinterpret_cast<const PLANE_s*>(f1->surface)->normal;
    const vector n2 = reinterpret_cast<const PLANE_s*>(f2->surface)->normal;
    const vector c = cross(n1, n2);
    const double length = std::sqrt(dot(c, c));
    const double d = d1.set ? std::fabs(d1.value) : 0.0;
    // A small tilt between the planes grows with the offset distance, so the allowance shrinks
    // with it: an offset of 4 permits a quarter of the session precision, while offsets up to 1
    // permit all of it.
    const double limit = d > 1 ? RES_session_linear() / d : RES_session_linear();
    if (length > limit) return false;
    const vector along = reinterpret_cast<const LINE_s*>(edge->curve)->direction;
    // Exactly parallel normals have a zero cross product and no direction to compare, so 0 is
    // used, which avoids the division and passes the next test.
    const double along_c = length > 0 ? dot(along, (1.0 / length) * c) : 0.0;
    // With unit directions, the edge must lie more than 60 degrees away from the cross product of
    // the normals. Otherwise the case is refused and `same` is left unset.
    if (std::fabs(along_c) >= 0.5) return false;
    const double nn = dot(n1, n2);
    *same = nn > 0 && nn * nn > dot(n1, n1) * dot(n2, n2) * RES_angular_squared();
    // The normals belong to the surfaces, so faces that use them with opposite senses turn the
    // result round.
    if (f1->sense != f2->sense) *same = !*same;
    return true;
}

// The halfedge of a split-off edge on the side of the face.
HALFEDGE_s* halfedge_on_face(const EDGE_s* edge, const FACE_s* face)
{
    HALFEDGE_s* h = edge->halfedge;
    // If the edge's first halfedge is not on the face, its partner is taken without a check of its
    // own. The result is null when the edge has no halfedge or no partner.
    if (h != nullptr && h->loop != nullptr && h->loop->face == face) return h;
    return h != nullptr ? h->other : nullptr;
}

// The first halfedge set of the face set, classes 4, 512 then 8 in turn,
// that holds the halfedge.
HALFEDGE_SET_s* he_set_holding(const FACE_SET_s* fa_set, const HALFEDGE_s* he)
{
    // Order matters when a halfedge is in several sets, since the first match wins. Sets within a
    // class are numbered from 1 until the lookup returns null.
    for (int set_class : {4, 512, 8})
        for (int k = 1; HALFEDGE_SET_s* s = LOP_nth_he_set_of_class(fa_set, k, set_class); ++k)
            if (LOP_is_in_he_set(reinterpret_cast<const node*>(he), s)) return s;
    return nullptr;
}

}  // namespace

std::vector<HALFEDGE_s*> LOP_halfedges_round_vertex(VERTEX_s* vx, bool with_edgeless)
{
    std::vector<HALFEDGE_s*> out;
    if (vx == nullptr) return out;
    for (HALFEDGE_s* h : EUL__vertex_chain(vx, file_label, "LOP_halfedges_round_vertex")) {
        if (h->edge == nullptr) {
            if (with_edgeless) out.push_back(h);
            continue;
        }
        // For a halfedge with an edge, the whole ring of that edge is searched, and those running
        // the same way as `h` are taken. An edge shared by more than two faces thus gives more
        // than one entry, and ring members without a loop are left out.
        const bool plus = h->sense == '+';
        for (HALFEDGE_s* g : EUL__ring_of(h->edge))
            if (g->loop != nullptr && (g->sense == '+') == plus) out.push_back(g);
    }
    return out;
}

bool LOP__smooth_edge(replace_data* rd, HALFEDGE_s* he)
{
    // The halfedge needs an edge, a loop and a partner with a loop, as none of these is tested.
    // Two stages follow: the first judges the edge with its present tolerance, and the second
    // tries the tolerance option.
    EDGE_s* edge = he->edge;
    FACE_s* f1 = he->loop->face;
    FACE_s* f2 = he->other->loop->face;
    const double half_precision = RES_session_linear() / 2;
    const double tol = edge->tolerance != NULL_DOUBLE ? edge->tolerance : half_precision;
    double gap = NULL_DOUBLE;
    bool same = false;

    offset d1 = face_offset(f1, rd->kind), d2 = face_offset(f2, rd->kind);
    // When just one face has an offset, the other counts as standing still. Offsets 5 and unset
    // become 5 and 0, which do not agree.
    if (d1.set != d2.set) {
        if (!d1.set) d1 = {true, 0.0};
        if (!d2.set) d2 = {true, 0.0};
    }
    // Only sizes are compared, so 2 and -2 agree but 2 and 3 do not. The signs are left to
    // `sign_test`.
    const bool agree =
        (!d1.set && !d2.set) || (d1.set && d2.set && std::fabs(std::fabs(d1.value) - std::fabs(d2.value)) <= RES_linear());
    // Offsets 2 and -2 with `same` true give sign -1, which passes only if the face senses differ.
    // A zero product passes either way, and two unset offsets always fail.
    const auto sign_test = [&](bool same_flag) {
        if (!(d1.set && d2.set && agree)) return false;
        int s = sign_of_product(d1.value, d2.value);
        if (!same_flag) s = -s;
        return f1->sense == f2->sense ? (s == 1 || s == 0) : (s == -1 || s == 0);
    };

    bool answer = false;
    if (agree) {
        bool judged = smooth_by_test(&gap, &same, he, d1);
        if (!judged) judged = parallel_planes(&same, edge, f1, f2, d1);
        if (judged && sign_test(same)) {
            answer = true;
            // A gap wider than the present tolerance is accepted only if the edge can be given
            // that gap as its tolerance. If that fails, the answer turns false and the second
            // stage gets its chance.
            if (gap != NULL_DOUBLE && gap > tol)
                answer = MOD_set_edge_tol(nullptr, edge, gap, true, true, true) == MOD_tol_done;
            if (answer) return true;
        }
    }

    const double option = LOP_tolerance_option(rd);
    // Without a tolerance option the first stage decides.
    if (option == NULL_DOUBLE) return answer;
    const bool was_tolerant = edge->tolerance != NULL_DOUBLE;
    if (was_tolerant) {
        // The option helps a tolerant edge only by widening it: with a tolerance of 0.01 and an
        // option of 0.005 the first answer stands.
        if (!(option > tol)) return answer;
    } else if (is_type(edge->curve, {LINE_nt, CIRCLE_nt, ELLIPSE_nt}) &&
               is_type(f1->surface, {PLANE_nt, CYLINDER_nt, CONE_nt, SPHERE_nt, TORUS_nt}) &&
               is_type(f2->surface, {PLANE_nt, CYLINDER_nt, CONE_nt, SPHERE_nt, TORUS_nt})) {
        // An exact edge on a line, circle or ellipse between two analytic faces is not made
        // tolerant, so its first answer is final.
        return answer;
    }
    if (!agree) return false;
    // The variable carries the permitted gap into the test and the measured one out, so it is
    // loaded with the option first and compared with it afterwards.
    gap = option;
    if (!smooth_by_test(&gap, &same, he, d1) || !sign_test(same)) return false;
    if (gap != NULL_DOUBLE && gap > option) return false;

    LIST_s* split_off = nullptr;
    answer = MOD_set_edge_tol(&split_off, edge, option, true, true, true) == MOD_tol_done;
    if (split_off != nullptr) {
        // Raising the tolerance may split the edge, and each piece must join the sets of the
        // original. This runs even when the tolerance call did not succeed, because pieces may
        // exist anyway.
        for (int i = 1; i <= split_off->list_length; ++i) {
            auto* piece = reinterpret_cast<EDGE_s*>(LIS_pointer_at(split_off, i));
            // `he` lies on `f1`, so the piece's halfedge on `f1` is its counterpart, and the
            // partners then match up as well.
            HALFEDGE_s* side = piece != nullptr ? halfedge_on_face(piece, f1) : nullptr;
            if (side == nullptr || !LOP__add_split_hes_to_sets(he, side)) {
                // The list is freed before the report, because a severe error unwinds the
                // operation and the later free would not be reached.
                LIS_free(split_off);
                ERR_report(module_name, file_label, "LOP__smooth_edge", ERR_severe, 0,
                           "Failed to insert halfedges resulting from splitting during smoothness tests");
            }
        }
        LIS_free(split_off);
    }
    // An edge that has just become tolerant is tested again, since its geometry is now judged by
    // different rules. One that was tolerant before needs no second look.
    if (!answer || was_tolerant) return answer;
    gap = NULL_DOUBLE;
    if (!smooth_by_test(&gap, &same, he, d1)) return false;
    return gap == NULL_DOUBLE || gap <= option;
}

bool vertex_smooth_test(replace_data* rd, VERTEX_s* vx, bool strict)
{
    (void)rd;
    if (vx == nullptr || vx->halfedge == nullptr) return false;
    const int n = LOP_n_edges_at_he_vertex(vx->halfedge);
    // A vertex with one edge or none is not smooth, and `strict` also rules out those with exactly
    // two.
    if (n <= 1 || (strict && n == 2)) return false;
    node** surfaces = LOP__number_surfs_at_vx(vx->halfedge, n);
    const double tol = vx->tolerance != NULL_DOUBLE ? vx->tolerance : RES_session_linear() / 2;
    POINT_s* moved = nullptr;
    int used = -1;
    bool answer = false;
    // The point is first moved using one face, whose index comes back in `used`. The other
    // surfaces are then fitted to that point within the vertex's tolerance.
    if (LOP_move_point_with_one_face(&moved, &used, vx, surfaces, n)) {
        const box size = RES_size_box();
        if (LOP__fit_surfaces_to_point(moved, surfaces, &size, used, 0, n, tol, true)) {
            // The smoothness test gets the distance the trial point travelled. The vertex keeps
            // its own point, and the trial point is freed whether or not the fit worked.
            const vector d = moved->pvec - vx->point->pvec;
            answer = QTP_smooth_vertex(vx, std::sqrt(dot(d, d)));
        }
        DS_free(moved);
    }
    if (surfaces != nullptr) DS_free(surfaces);
    return answer;
}

bool LOP__add_split_hes_to_sets(HALFEDGE_s* old_he, HALFEDGE_s* new_he)
{
    // False means that at least one new halfedge found no set, and LOP__smooth_edge treats that as
    // a severe error.
    if (old_he == nullptr || new_he == nullptr || old_he->loop == nullptr) return false;
    const FACE_s* face = old_he->loop->face;
    const FACE_s* other_face = old_he->other != nullptr && old_he->other->loop != nullptr ? old_he->other->loop->face : nullptr;
    BODY_s* body = face->shell != nullptr ? face->shell->body : nullptr;
    if (body == nullptr) return false;
    // Slot 0 is the given halfedge and slot 1 its partner. A new halfedge without a partner has
    // nothing to place there, so the slot starts as done.
    bool placed[2] = {false, new_he->other == nullptr};
    HALFEDGE_s* olds[2] = {old_he, old_he->other};
    HALFEDGE_s* news[2] = {new_he, new_he->other};
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
            if (sh->face == nullptr && sh->front_face != nullptr) continue;
            auto* head = static_cast<FACE_SET_s*>(DS_find_ephemeral(sh, LOP_eph_face_sets));
            FACE_SET_s* fs = head;
            // The face sets may form a ring, so the walk ends at null or back at the head, and the
            // guard bounds a chain that does neither.
            for (int guard = 0; fs != nullptr && guard < 100000; ++guard) {
                // Only sets with an odd class are considered, and only if they hold one of the two
                // faces beside the old edge.
                if ((fs->class_ & 1) == 1 && (LOP_is_in_fa_set(as_cnode(face), fs) ||
                                              (other_face != nullptr && LOP_is_in_fa_set(as_cnode(other_face), fs)))) {
                    for (int k = 0; k < 2; ++k) {
                        // Each halfedge is placed once, in the first set found to hold its old
                        // counterpart, even if later face sets hold it too.
                        if (placed[k]) continue;
                        HALFEDGE_SET_s* set = he_set_holding(fs, olds[k]);
                        if (set == nullptr) continue;
                        SET_ELEMENT_TAG_s* tag = LOP_find_he_tag(as_cnode(olds[k]), set);
                        // The new halfedge takes over the old one's class within the set, or the
                        // class of the set itself when the old one has no tag there.
                        LOP_add_to_he_set(set, nullptr, nullptr, tag != nullptr ? tag->class_ : set->class_,
                                          reinterpret_cast<node*>(news[k]));
                        placed[k] = true;
                    }
                }
                if (placed[0] && placed[1]) return true;
                fs = fs->next;
                if (fs == head) break;
            }
        }
    return placed[0] && placed[1];
}

bool closest_cvec_on_curve(cvec* out, node* curve, vector point)
{
    cvec start{}, end{};
    // The search needs bounds, so the curve's full extent is used. A curve that cannot be bounded
    // gives false and leaves `out` untouched.
    CNS_bound_whole_curve(&start, &end, curve);
    if (start.curve == nullptr) return false;
    dis_curve_data data{};
    DIS_init_curve_data(&data, &start, &end, nullptr, false, DIS_nearest_mode, nullptr);
    dis_request request{};
    // The request asks for a single best result, which is why only the head of the list is read.
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    dis_list list{};
    bool found = false;
    if (DIS_pvec_curve_distance(&list, point, &data, &request) == DIS_found && list.head != nullptr &&
        list.head->side1.curve_point != nullptr) {
        const cvec* c = list.head->side1.curve_point;
        *out = {curve, c->pvec, c->t};
        found = true;
    }
    // The result's position and parameter were copied to `out` above, so the list can go now. It
    // is freed on the failure path too.
    DIS_free_entity_data(&list);
    return found;
}
