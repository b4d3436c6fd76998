// LOP_HOLE_CIRCUITS: cuts the circuit round a wound (the hole a rubber face
// fills) into segments, runs along which the neighbouring face or its
// surface stays the same, each with a copy of the surface that is to grow
// over the hole; keeps the segments while growing joins and removes them;
// orients a curve between two points.
//
// Invariants:
//  - a wound's segments are the class-16 halfedge sets of the wound, in
//    circuit order; each has two members (the first and last halfedge of its
//    run) or, when the whole circuit is one segment, one; the element class
//    of a segment's members is its segment number;
//  - the element class of the wound's member tag is its number of segments,
//    and its `surfaces` array holds one surface per segment;
//  - every segment surface is a new copy carrying, as its class-47
//    ephemeral, the tag of the surface it was copied from, and faces out of
//    the solid that its face bounds.
// Every walk round a circuit is bounded by the circuit's length.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_HOLE_CIRCUITS";

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

bool is_analytic(const node* surface)
{
    if (surface == nullptr) return false;
    const int t = DS_node_type(surface);
    return t >= PLANE_nt && t <= TORUS_nt;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h == nullptr || h->loop == nullptr ? nullptr : h->loop->face; }

// A severe report: it unwinds to the operation's handler.
void unable_to_grow(const char* routine, int code)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code, "Unable to grow from rubber faces");
}

HALFEDGE_s* halfedge_of(const SET_ELEMENT_TAG_s* tag) { return reinterpret_cast<HALFEDGE_s*>(tag->node); }

// The segments of a wound in ring order.
std::vector<HALFEDGE_SET_s*> segments_of(const FACE_SET_s* wound)
{
    return LOP_he_sets_of_class(wound, LOP_set_segment);
}

// The other wound that holds the linked circuit: among the face sets of the
// opposite wound class on the shell of the first face of the linked
// circuit's face set, the first whose circuit is the linked circuit.
FACE_SET_s* other_wound_of(const FACE_SET_s* wound, HALFEDGE_SET_s* linked)
{
    if (linked == nullptr || linked->fa_set == nullptr || linked->fa_set->tag == nullptr) return nullptr;
    const int wanted = (wound->class_ & LOP_set_parent_wound) != 0 ? LOP_set_child_wound : LOP_set_parent_wound;
    auto* face = reinterpret_cast<FACE_s*>(linked->fa_set->tag->node);
    if (face == nullptr || face->shell == nullptr) return nullptr;
    std::vector<FACE_SET_s*> seen;
    for (FACE_SET_s* s = LOP_find_fa_set_of_class(as_node(face->shell), wanted);
         s != nullptr && std::find(seen.begin(), seen.end(), s) == seen.end(); s = LOP_next_fa_set_of_class(s)) {
        if (LOP_wound_circuit(s) == linked) return s;
        seen.push_back(s);
    }
    return nullptr;
}

// A segment surface: the face's surface copied, reversed when the face's
// sense is "-", with a blend's spine copied too, and marked with the source
// surface's tag. A grown face takes its segment surface with sense "+", so
// the copy must face out of the solid the face bounds. That holds on either
// side walked: a copied face set keeps the orientation of its source body,
// so the source faces round it face out of the copy as they face out of the
// source.
node* segment_surface(FACE_s* face)
{
    node* source = face->surface;
    const bool plain = face->sense != EUL_minus;
    node* copy = plain ? GDS_plagiarize(source, DS_permanent) : GDS_reverse(source, true, DS_permanent);
    if (DS_node_type(copy) == BLENDED_EDGE_nt) {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(copy);
        node* spine = reinterpret_cast<BLENDED_EDGE_s*>(source)->spine;
        if (spine != nullptr) blend->spine = GDS_plagiarize(spine, DS_permanent);
    }
    auto* mark = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
    *mark = DS_tag_of_node(source);
    DS_attach_ephemeral(copy, mark, LOP_eph_coinc_mark);
    return copy;
}

void set_member_classes(HALFEDGE_SET_s* segment, int number)
{
    for (SET_ELEMENT_TAG_s* t : LOP_set_members(segment)) t->class_ = number;
}

// Renumbers segments whose surfaces coincide with the same orientation to
// the number of the first of them, keeping an analytic surface in the
// earlier entry of the array. A segment already given an earlier number is
// not taken as the head of a group of its own, so that a group of three or
// more keeps one number.
void merge_coincident_segments(FACE_SET_s* wound, FACE_SET_s* other_wound)
{
    const std::vector<HALFEDGE_SET_s*> segments = segments_of(wound);
    const std::vector<HALFEDGE_SET_s*> others =
        other_wound == nullptr ? std::vector<HALFEDGE_SET_s*>{} : segments_of(other_wound);
    auto** surfaces = reinterpret_cast<node**>(wound->surfaces);
    const int n = static_cast<int>(segments.size());
    if (surfaces == nullptr) return;
    std::vector<bool> merged(static_cast<std::size_t>(n), false);
    for (int i = 0; i + 1 < n; ++i) {
        if (merged[i]) continue;
        node* taken = surfaces[i];
        for (int k = i + 1; k < n; ++k) {
            if (merged[k] || COI_surface_surface(taken, surfaces[k]) != 0) continue;
            merged[k] = true;
            set_member_classes(segments[k], i);
            if (k < static_cast<int>(others.size())) set_member_classes(others[k], i);
            if (is_analytic(surfaces[k]) && !is_analytic(taken)) std::swap(surfaces[i], surfaces[k]);
        }
    }
}

}  // namespace

HALFEDGE_SET_s* LOP_wound_circuit(const FACE_SET_s* wound)
{
    const auto* block = static_cast<const LOP_he_set*>(DS_find_ephemeral(wound, LOP_eph_he_set));
    return block == nullptr ? nullptr : block->circuit;
}

void LOP_hang_wound_circuit(FACE_SET_s* wound, HALFEDGE_SET_s* circuit)
{
    auto* block = static_cast<LOP_he_set*>(DS_alloc(sizeof(LOP_he_set), 2, nullptr));
    block->circuit = circuit;
    DS_attach_ephemeral(wound, block, LOP_eph_he_set);
}

bool halfedges_in_same_segment(FACE_s** representative, HALFEDGE_s* first, HALFEDGE_s* second)
{
    FACE_s* a = face_of(first);
    FACE_s* b = face_of(second);
    if (a == b) {
        if (a != nullptr && a->surface != nullptr) {
            const bool keep = *representative != nullptr &&
                              (!is_analytic(a->surface) || is_analytic((*representative)->surface));
            if (!keep) *representative = a;
        }
        return true;
    }
    if (a == nullptr || b == nullptr || a->surface == nullptr || b->surface == nullptr) {
        const bool parent = a != nullptr && a->shell != nullptr &&
                            LOP_find_fa_set_of_class(as_node(a->shell), LOP_set_parent_wound) != nullptr;
        unable_to_grow("halfedges_in_same_segment", parent ? 50 : 52);
        return false;
    }
    const int coincidence = COI_surface_surface(a->surface, b->surface);
    if (coincidence == 0) {
        if (a->sense != b->sense) return false;
    } else if (coincidence == 1) {
        if (a->sense == b->sense) return false;
    } else {
        return false;
    }
    if (*representative != nullptr && is_analytic((*representative)->surface)) return true;
    if (is_analytic(a->surface))
        *representative = a;
    else if (is_analytic(b->surface))
        *representative = b;
    else if (*representative == nullptr)
        *representative = a;
    return true;
}

void LOP__segment_circuit(FACE_SET_s* wound, int side, bool both)
{
    constexpr const char* routine = "LOP__segment_circuit";
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    const std::vector<SET_ELEMENT_TAG_s*> own = LOP_set_members(circuit);
    const int n = static_cast<int>(own.size());
    if (n == 0) return;
    const bool linked_side = side != 0 || both;
    HALFEDGE_SET_s* linked = linked_side ? circuit->co_he_set : nullptr;
    FACE_SET_s* other = nullptr;
    if (linked != nullptr) other = both ? other_wound_of(wound, linked) : linked->fa_set;
    // The linked circuit runs the other way: its members from its first one
    // backward stand beside the own circuit's from its first one forward.
    std::vector<SET_ELEMENT_TAG_s*> partner;
    if (linked != nullptr) {
        SET_ELEMENT_TAG_s* t = linked->tag;
        for (int i = 0; i < n && t != nullptr; ++i, t = t->backward) partner.push_back(t);
        if (static_cast<int>(partner.size()) != n) partner.clear();
    }
    const bool walk_linked = side != 0 && !partner.empty();
    auto walked = [&](int i) { return halfedge_of((walk_linked ? partner : own)[((i % n) + n) % n]); };

    // Find a segment start: the first member that is not in the segment of
    // the member before it.
    FACE_s* representative = nullptr;
    int start = 1;
    while (start <= n && halfedges_in_same_segment(&representative, walked(start - 1), walked(start))) ++start;

    std::vector<FACE_s*> faces;  // per segment: its representative or first face
    HALFEDGE_SET_s* last = nullptr;
    HALFEDGE_SET_s* last_other = nullptr;
    if (start > n) {
        HALFEDGE_SET_s* segment = LOP_create_he_set(wound, nullptr, LOP_set_segment, nullptr);
        LOP_add_to_he_set(segment, nullptr, nullptr, 0, as_node(halfedge_of(own[0])));
        wound->tag->class_ = 1;
        if (other != nullptr && !partner.empty()) {
            HALFEDGE_SET_s* match = LOP_create_he_set(other, nullptr, LOP_set_segment, nullptr);
            LOP_add_to_he_set(match, nullptr, nullptr, 0, as_node(halfedge_of(partner[0])));
            segment->co_he_set = match;
            if (other->tag != nullptr) other->tag->class_ = 1;
        }
        faces.push_back(representative != nullptr ? representative : face_of(walked(0)));
    } else {
        int index = 0;
        int i = start;
        do {
            representative = nullptr;
            const int first = i;
            int count = 0;
            while (count + 1 < n && halfedges_in_same_segment(&representative, walked(i), walked(i + 1))) {
                ++i;
                ++count;
            }
            const int end = i;
            HALFEDGE_SET_s* segment = LOP_create_he_set(wound, last, LOP_set_segment, nullptr);
            LOP_add_to_he_set(segment, nullptr, nullptr, index, as_node(halfedge_of(own[first % n])));
            LOP_add_to_he_set(segment, nullptr, nullptr, index, as_node(halfedge_of(own[end % n])));
            if (other != nullptr && !partner.empty()) {
                HALFEDGE_SET_s* match = LOP_create_he_set(other, last_other, LOP_set_segment, nullptr);
                LOP_add_to_he_set(match, nullptr, nullptr, index, as_node(halfedge_of(partner[first % n])));
                LOP_add_to_he_set(match, nullptr, nullptr, index, as_node(halfedge_of(partner[end % n])));
                segment->co_he_set = match;
                last_other = match;
            }
            last = segment;
            faces.push_back(representative != nullptr ? representative : face_of(walked(first)));
            ++index;
            i = end + 1;
        } while (i % n != start % n && index < n);
        wound->tag->class_ = index;
        if (both && other != nullptr && other->tag != nullptr) other->tag->class_ = index;
    }

    const int segments = static_cast<int>(faces.size());
    auto** surfaces = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * segments, 2, nullptr));
    for (int k = 0; k < segments; ++k) {
        FACE_s* face = faces[k];
        if (face == nullptr || face->surface == nullptr) {
            unable_to_grow(routine, 52);
            return;
        }
        surfaces[k] = segment_surface(face);
    }
    wound->surfaces = reinterpret_cast<node*>(surfaces);
    merge_coincident_segments(wound, both ? other : nullptr);
    if (both && other != nullptr) other->surfaces = wound->surfaces;
}

void LOP__merge_segments(HALFEDGE_SET_s* first, HALFEDGE_SET_s* second)
{
    if (first == second || first == nullptr || second == nullptr) return;
    SET_ELEMENT_TAG_s* head = first->tag;
    if (head != nullptr && head->forward != head) LOP_kill_he_tag(head->forward);
    SET_ELEMENT_TAG_s* moved = second->tag == nullptr ? nullptr : second->tag->forward;
    if (moved != nullptr && head != nullptr) LOP_move_tag_to_set(moved, as_node(first), head, true);
    LOP_delete_he_set(second);
}

void LOP__remove_segment(HALFEDGE_SET_s* segment, HALFEDGE_s* start, HALFEDGE_s* end)
{
    FACE_SET_s* wound = segment->fa_set;
    HALFEDGE_SET_s* previous = segment->previous;
    HALFEDGE_SET_s* next = segment->next;
    auto drop_count = [wound] {
        if (wound != nullptr && wound->tag != nullptr) --wound->tag->class_;
    };
    const bool one_number = previous != segment && next != segment && previous->tag != nullptr &&
                            next->tag != nullptr && previous->tag->class_ == next->tag->class_;
    if (one_number) {
        LOP_delete_he_set(segment);
        drop_count();
        if (previous != next) {
            LOP__merge_segments(previous, next);
            drop_count();
        }
        return;
    }
    if (start != nullptr && previous != segment && previous->tag != nullptr)
        LOP_move_tag_to_node(previous->tag->forward, as_node(start));
    if (end != nullptr && next != segment && next->tag != nullptr) LOP_move_tag_to_node(next->tag, as_node(end));
    LOP_delete_he_set(segment);
    drop_count();
}

void LOP__orient_bcurve(cvec* start, cvec* end)
{
    node* curve = start->curve;
    if (curve == nullptr) return;
    const int sense_offset = DS_field_offset(DS_node_type(curve), "sense");
    const char sense = sense_offset < 0 ? EUL_plus : *(reinterpret_cast<const char*>(curve) + sense_offset);
    const double d = sense == EUL_plus ? 1.0 : -1.0;
    QCU_parameterise_b_curve(start, end);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    const double low = space.range.low;
    const double high = space.range.high;
    const int kind = QCU_classify_curve(curve);
    bool right;
    if (kind == QCU_periodic) {
        const double eps = RES_angular();
        auto near = [eps](double t, double at) { return std::abs(t - at) <= eps; };
        if (near(start->t, low) || near(start->t, high)) start->t = d > 0 ? low : high;
        if (near(end->t, low) || near(end->t, high)) end->t = d > 0 ? high : low;
        const double p = low != NULL_DOUBLE && high != NULL_DOUBLE ? std::abs(high - low) : 0.0;
        const bool whole = d > 0 ? start->t == low && end->t == high : start->t == high && end->t == low;
        if (whole || !(p > 0) || start->t == NULL_DOUBLE || end->t == NULL_DOUBLE) {
            right = (end->t - start->t) * d >= 0;
        } else {
            // Any run short of the whole period goes the shorter way round,
            // across the seam when that is shorter.
            const double a = d > 0 ? (end->t < start->t ? end->t + p : end->t) - start->t
                                   : (start->t < end->t ? start->t + p : start->t) - end->t;
            right = a < p - a;
        }
    } else if (kind == QCU_closed) {
        const double p = std::abs(high - low);
        const double a = sense == EUL_plus ? (end->t < start->t ? end->t + p : end->t) - start->t
                                           : (start->t < end->t ? start->t + p : start->t) - end->t;
        right = a < p - a;
    } else {
        right = (end->t - start->t) * d >= 0;
    }
    if (!right) LOP_log_curve_change(curve);
}

namespace {

// The surface of an SP-curve or of the SP-curve basis of a trimmed curve.
node* sp_surface_of(node* curve)
{
    node* basis = LOP_basis_curve(curve);
    return DS_node_type(basis) == SP_CURVE_nt ? reinterpret_cast<SP_CURVE_s*>(basis)->surface : nullptr;
}

double tolerance_or_default(double tolerance) { return tolerance == NULL_DOUBLE ? RES_session_linear() * 0.5 : tolerance; }

}  // namespace

void LOP__purge_sps(FACE_s* face)
{
    constexpr const char* routine = "LOP__purge_sps";
    if (face->loop == nullptr) return;
    for (HALFEDGE_s* fin : EUL__fins_of_loop(face->loop)) {
        if (fin->curve != nullptr) MOD_release_geometry(as_node(fin), true);
        HALFEDGE_s* opposite = fin->other;
        if (opposite == nullptr || opposite == fin || opposite->curve == nullptr) continue;
        node* sp_surface = sp_surface_of(opposite->curve);
        const bool same_surface = face->surface == nullptr ||
                                  (sp_surface != nullptr && (sp_surface == face->surface ||
                                                             COI_duplicate_surface(face->surface, sp_surface, NULL_DOUBLE)));
        if (same_surface) {
            node* copy = GDS_reverse(opposite->curve, true, DS_permanent);
            node* basis = LOP_basis_curve(copy);
            if (face->surface != nullptr && face->surface != sp_surface && DS_node_type(basis) == SP_CURVE_nt)
                reinterpret_cast<SP_CURVE_s*>(basis)->surface = face->surface;
            if (MOD_attach_geometry(as_node(fin), copy, 1) != MOD_done)
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Failed to attach $node to $node basis is $node, face surface $node", copy, fin, basis,
                           face->surface);
        } else if (fin->edge != nullptr) {
            MOD_set_edge_tol(nullptr, fin->edge, tolerance_or_default(fin->edge->tolerance), true, true, false);
        }
    }
}

void LOP__trim_edge_curve(EDGE_s* edge)
{
    constexpr const char* routine = "LOP__trim_edge_curve";
    node* curve = edge->curve;
    if (curve == nullptr || edge->halfedge == nullptr) return;
    node* basis = LOP_basis_curve(curve);
    const bool trimmed = DS_node_type(curve) == TRIMMED_CURVE_nt;
    VERTEX_s* far = edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
    VERTEX_s* own = edge->halfedge->vertex;
    if (far != nullptr && own != nullptr && (far->tolerance != NULL_DOUBLE || own->tolerance != NULL_DOUBLE)) {
        cvec ends[2]{};
        VERTEX_s* const vertices[2] = {far, own};
        for (int i = 0; i < 2; ++i) {
            VERTEX_s* v = vertices[i];
            const double within = RES_linear() * 0.5 + tolerance_or_default(v->tolerance);
            if (v->point == nullptr || !COI_pvec_curve_apprx(&ends[i], v->point->pvec, basis, within, true)) {
                if (v->point != nullptr)
                    ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to relax $v to $=node",
                               v->point->pvec, basis);
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "$=node left untrimmed", edge);
                return;
            }
        }
        TRIMMED_CURVE_s* piece = nullptr;
        if (QCU_make_trimmed_curve(&piece, &ends[0], &ends[1], DS_permanent) != 0 || piece == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "$=node left untrimmed", edge);
            return;
        }
        MOD_unattach_geometry(as_node(edge), true);
        if (MOD_attach_geometry(as_node(edge), as_node(piece), 1) != MOD_done) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to attach $=node to $=node",
                       piece, edge);
            MOD_affix_geometry(as_node(edge), curve, 1);
            return;
        }
        if (trimmed) MOD_delete_unowned_geom(curve);
        return;
    }
    const bool no_tolerance = (far == nullptr || far->tolerance == NULL_DOUBLE) &&
                              (own == nullptr || own->tolerance == NULL_DOUBLE) && edge->tolerance == NULL_DOUBLE;
    if (no_tolerance && trimmed) {
        MOD_unattach_geometry(as_node(edge), true);
        MOD_attach_geometry(as_node(edge), basis, 1);
        MOD_delete_unowned_geom(curve);
    }
}
