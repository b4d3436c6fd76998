// BLE_DRAW: the blend drawing data of edges as the box code reads it.
//
// A blended edge is drawn by the boundary blocks of its segments (and the
// sheet body hung on the edge, when one was made); an unblended edge that
// the drawing pre-process clipped or hid carries its visible pieces or a
// hidden mark (ephemeral class 30). An edge with neither has no drawing
// data: every edge of an imported body. Items are temporary blocks of the
// current frame, pushed at the head of the caller's list.
//
// Also the pre-process's services: the module list of sheet bodies made
// for drawing, the hiding and clipping of neighbouring edges (an edge's
// visible pieces are kept in order along its curve, within its ends) and
// the hatching attribute of a sheet face. A clip that fails takes off the
// drawing data it made, so that a failed clip never reads as a hidden edge.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

// Pushes the 'b' items of a boundary block of type `BLE_normal_bound`;
// false when the block is missing.
bool add_block(BLE_ren_curve_item** items, const BLE_boundary* block)
{
    if (block == nullptr) return false;
    if (block->type == BLE_normal_bound) BLE__draw_intervals(items, block->first);
    return true;
}

bool add_segment_blocks(BLE_ren_curve_item** items, const BLE_segment* seg)
{
    return seg != nullptr && add_block(items, seg->sbb) && add_block(items, seg->ebb) && add_block(items, seg->xbb);
}

}  // namespace

void BLE_ren_add_piece(BLE_ren_curve_item** items, const BLE_cvec* start, const BLE_cvec* end, char letter)
{
    ren_curve* curve = REN_make_curve(*start, *end, nullptr, nullptr, NULL_DOUBLE, nullptr, -1, nullptr);
    ren_cvec* first = nullptr;
    ren_cvec* second = nullptr;
    REN_end_cvecs(&first, &second, curve);
    auto* item = static_cast<BLE_ren_curve_item*>(DS_alloc(sizeof(BLE_ren_curve_item), 2, nullptr));
    item->letter = letter;
    item->start = first;
    item->end = second;
    item->next = *items;
    *items = item;
}

void BLE__draw_intervals(BLE_ren_curve_item** items, const BLE_interval* first)
{
    // The chain is the boundary block's own; a chain that comes back on
    // itself is broken and ends the walk at the interval met again.
    for (const BLE_interval* i = first; i != nullptr; i = i->next) {
        const auto type = static_cast<unsigned>(i->type);
        if (type < BLE_pnt_face || type > BLE_pnt_face_ext)
            BLE_ren_add_piece(items, &i->start, &i->end, BLE_ren_boundary_letter);
        if (i->next == first) break;
    }
}

bool BLE_ren_edge_pieces(node** drawing, BLE_ren_curve_item** items, EDGE_s* edge)
{
    *drawing = nullptr;
    *items = nullptr;
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    HALFEDGE_s* he = edge->halfedge;
    if (BLE_he_is_blended(he)) {
        const auto* rec = BLE__he_record(he);
        if (rec == nullptr) return false;
        for (const BLE_segment* seg = rec->first; seg != nullptr; seg = seg->next) {
            if (!add_segment_blocks(items, seg) || !add_segment_blocks(items, seg->other)) {
                *items = nullptr;
                return false;
            }
            if (seg->next == rec->first) break;
        }
        // The sheet body drawn for the blend, held in a one-word block.
        if (const auto* sheet = static_cast<node* const*>(DS_find_ephemeral(edge, BLE_he_data_ephemeral)))
            *drawing = *sheet;
        return true;
    }
    const auto* data = static_cast<const BLE_ren_edge_data*>(DS_find_ephemeral(edge, BLE_ren_edge_data_ephemeral));
    if (data == nullptr) return false;
    if (data->hidden) return true;
    for (const BLE_ren_piece* p = data->first; p != nullptr; p = p->next)
        BLE_ren_add_piece(items, &p->start, &p->end, BLE_ren_edge_letter);
    return true;
}

// ---------------------------------------------------------------------------
// Sheet bodies, hidden and clipped edges, hatching
// ---------------------------------------------------------------------------

namespace {

constexpr const char* draw_module = "BLE";
constexpr const char* draw_file = "BLE_DRAW";
constexpr int hatching_type_id = 8003;

LIST_s* ren_bodies = nullptr;

BLE_ren_edge_data* edge_data(EDGE_s* edge)
{
    return static_cast<BLE_ren_edge_data*>(DS_find_ephemeral(edge, BLE_ren_edge_data_ephemeral));
}

BLE_ren_edge_data* new_edge_data(EDGE_s* edge, bool hidden)
{
    auto* data = static_cast<BLE_ren_edge_data*>(DS_alloc(sizeof(BLE_ren_edge_data), 2, nullptr));
    data->hidden = hidden;
    data->first = nullptr;
    DS_attach_ephemeral(edge, data, BLE_ren_edge_data_ephemeral);
    return data;
}

BLE_ren_piece* new_piece(const BLE_cvec& start, const BLE_cvec& end, BLE_ren_piece* next)
{
    auto* p = static_cast<BLE_ren_piece*>(DS_alloc(sizeof(BLE_ren_piece), 2, nullptr));
    p->start = start;
    p->end = end;
    p->next = next;
    return p;
}

bool contains(BLE_cvec point, BLE_cvec start, BLE_cvec end)
{
    return QCU_cvec_outside_bcurve(&point, &start, &end) == 0;
}

bool longer_than_res(const BLE_cvec& a, const BLE_cvec& b) { return !BLE__coincide(a.pvec, b.pvec, RES_linear()); }

}  // namespace

LIST_s* BLE_ren_open()
{
    ren_bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    return ren_bodies;
}

void BLE_ren_close()
{
    if (ren_bodies == nullptr) return;
    const int n = LIS_length(ren_bodies);
    if (n > 0) {
        auto* first = reinterpret_cast<BODY_s*>(LIS_pointer_at(ren_bodies, 1));
        for (int i = 2; i <= n; ++i) EUL_merge_bodies(first, reinterpret_cast<BODY_s*>(LIS_pointer_at(ren_bodies, i)));
        MOD_delete_body(first);
    }
    LIS_free(ren_bodies);
    ren_bodies = nullptr;
}

LIST_s* BLE_ren_bodies() { return ren_bodies; }

void BLE_ren_hide_edge(HALFEDGE_s* he)
{
    if (he == nullptr || he->edge == nullptr || edge_data(he->edge) != nullptr) return;
    new_edge_data(he->edge, true);
}

bool clip_halfedge(HALFEDGE_s* he, vector point)
{
    EDGE_s* edge = he != nullptr ? he->edge : nullptr;
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    BLE_ren_edge_data* data = edge_data(edge);
    const bool made = data == nullptr;
    if (made) data = new_edge_data(edge, false);
    const bool first_clip = made || data->hidden;
    // A failure takes off the data made here.
    const auto fail = [&] {
        if (made) DS_detach_any_ephemeral(edge, BLE_ren_edge_data_ephemeral);
        return false;
    };

    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, edge->halfedge) || s.curve == nullptr) {
        ERR_report(draw_module, draw_file, "clip_halfedge", ERR_mild_internal, 0, "failed to find ends of edge $d",
                   DS_tag_of_node(edge));
        return fail();
    }
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, s.curve, point);
    cvec P{};
    int code = 0;
    if (!REL_to_curve(&P, &code, 0, &estimate, 0)) return fail();

    const bool own = he == edge->halfedge;
    if (first_clip) {
        data->first = own ? new_piece(s, P, nullptr) : new_piece(P, e, nullptr);
    } else {
        bool placed = false;
        const int limit = DS_highest_tag() + 2;
        int n = 0;
        for (BLE_ren_piece* p = data->first; p != nullptr && n < limit; p = p->next, ++n) {
            if (!contains(P, p->start, p->end)) continue;
            (own ? p->end : p->start) = P;
            placed = true;
            break;
        }
        // The first gap (before, between or after the pieces) holding the point.
        BLE_ren_piece** link = &data->first;
        BLE_cvec gap_start = s;
        n = 0;
        while (!placed && n++ < limit) {
            BLE_ren_piece* after = *link;
            const BLE_cvec gap_end = after != nullptr ? after->start : e;
            if (longer_than_res(gap_start, gap_end) && contains(P, gap_start, gap_end)) {
                *link = own ? new_piece(gap_start, P, after) : new_piece(P, gap_end, after);
                placed = true;
                break;
            }
            if (after == nullptr) break;
            gap_start = after->end;
            link = &after->next;
        }
    }
    const BLE_ren_piece* only = data->first;
    data->hidden = only != nullptr && only->next == nullptr && !longer_than_res(only->start, only->end);
    return true;
}

void BLE_ren_hatch_face(FACE_s* face, double spacing, EDGE_s* edge)
{
    if (face == nullptr || face->surface == nullptr || edge == nullptr) return;
    if (!(std::abs(spacing) > RES_linear())) {
        BLE_parameters parameters{};
        BLE_he_blend_parameters(&parameters, edge->halfedge);
        spacing = std::abs(parameters.ranges[0]) < std::abs(parameters.ranges[3]) ? parameters.ranges[0]
                                                                                   : parameters.ranges[3];
    }
    node* surface = face->surface;
    node* curve = edge->curve;
    const bool straight = curve != nullptr && DS_node_type(curve) == LINE_nt;
    double reals[4] = {0, 0, 0, 0};
    int kind = 2;
    switch (DS_node_type(surface)) {
    case PLANE_nt: {
        vector d{0, 0, 0};
        if (straight) {
            const auto* line = reinterpret_cast<const LINE_s*>(curve);
            d = line->sense == '-' ? -1.0 * line->direction : line->direction;
        } else {
            BLE_cvec s{}, e{};
            if (BLE_he_bcurve_ends(&s, &e, edge->halfedge) && s.curve != nullptr) QCU_handed_tangent(&d, &s, true);
        }
        reals[0] = d.x;
        reals[1] = d.y;
        reals[2] = d.z;
        reals[3] = spacing;
        kind = 3;
        break;
    }
    case CYLINDER_nt:
        if (straight) reals[1] = spacing;
        else reals[0] = AGA_asin(spacing / (2 * reinterpret_cast<const CYLINDER_s*>(surface)->radius));
        break;
    case CONE_nt: reals[0] = AGA_asin(spacing / (2 * reinterpret_cast<const CONE_s*>(surface)->radius)); break;
    case SPHERE_nt:
        reals[2] = 2 * AGA_asin(spacing / (2 * reinterpret_cast<const SPHERE_s*>(surface)->radius));
        break;
    case TORUS_nt:
    case BLENDED_EDGE_nt: reals[1] = spacing; break;
    default: return;
    }
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(hatching_type_id);
    if (definition == nullptr) return;
    ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
    ASS_set_field(attribute, 0, 4, reals);
    ASS_set_field(attribute, 1, 1, &kind);
    ASS_attach_attrib(reinterpret_cast<node*>(face), attribute);
}

namespace {

// The sheets of the edge's blend, merged into one body that `*made` holds
// as it grows: a caller catching an error still has the body made so far.
// A sheet joins that body as soon as it is made and is hatched after, so
// that an error while hatching does not lose it.
BODY_s* make_sheets_into(BODY_s** made, EDGE_s* edge, double spacing)
{
    HALFEDGE_s* h = edge != nullptr ? edge->halfedge : nullptr;
    BLE_he_data* rec = h != nullptr ? BLE__he_record(h) : nullptr;
    if (rec == nullptr) return nullptr;
    BODY_s*& result = *made;
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    for (BLE_segment* seg = rec->first; seg != nullptr && n < limit; seg = seg->next, ++n) {
        if (!BLE__not_processed(h, seg)) continue;
        BODY_s* sheet = BLE__make_sheet(nullptr, nullptr, edge, seg, true, true);
        if (sheet == nullptr) continue;
        FACE_s* first_face = nullptr;
        std::vector<FACE_s*> surfaced;
        int guard = 0;
        for (REGION_s* r = sheet->region; r != nullptr && guard < limit; r = r->next, ++guard)
            for (SHELL_s* sh = r->shell; sh != nullptr && guard < limit; sh = sh->next, ++guard)
                for (FACE_s* f = sh->face; f != nullptr && guard < limit; f = f->next, ++guard) {
                    if (first_face == nullptr) first_face = f;
                    if (f->surface != nullptr) surfaced.push_back(f);
                }
        if (surfaced.empty()) {
            // Taken apart: its one edge collapsed, the vertex left freed of
            // its point, the body killed.
            HALFEDGE_s* fin = first_face != nullptr && first_face->loop != nullptr ? first_face->loop->halfedge : nullptr;
            if (fin != nullptr && fin->edge != nullptr) {
                EDGE_s* e = fin->edge;
                VERTEX_s* noted = fin->sense == '+' ? e->halfedge->other->vertex : e->halfedge->vertex;
                EUL_collapse_edge(fin);
                if (noted != nullptr) MOD_release_geometry(reinterpret_cast<node*>(noted), true);
            }
            EUL_kill_body(sheet);
            continue;
        }
        if (result == nullptr) result = sheet;
        else EUL_merge_bodies(result, sheet);
        for (FACE_s* f : surfaced) BLE_ren_hatch_face(f, spacing, edge);
    }
    return result;
}

}  // namespace

BODY_s* BLE_ren_make_sheets(EDGE_s* edge, double spacing)
{
    BODY_s* made = nullptr;
    return make_sheets_into(&made, edge, spacing);
}

bool BLE_ren_pre_process(EDGE_s* edge, int mode, double a, double b)
{
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    BLE_parameters parameters{};
    const int status = BLE_he_blend_parameters(&parameters, edge->halfedge);
    if (status == BLE_fp_no_blend) return true;
    if (status != BLE_fp_ok && status != BLE_fp_variable) return false;
    if (!BLE_ren_clip_neighbours(edge)) return false;
    const bool sheets = mode == 3 || (mode == 1 && parameters.rib);
    if (!sheets) return true;
    const double spacing = mode == 3 ? a : parameters.ribspace;
    BODY_s* body = nullptr;
    BODY_s* so_far = nullptr;
    const bool result = ERR_protect(
        [&] {
            body = make_sheets_into(&so_far, edge, spacing);
            return true;
        },
        [&](const ERR_record& r) {
            body = nullptr;
            if (r.code == 152) {
                // The sheet code's own failure leaves no body: what was made
                // before it goes.
                if (so_far != nullptr) MOD_delete_body(so_far);
            } else {
                // The body made before the error is kept for the caller.
                if (so_far != nullptr && ren_bodies != nullptr) LIS_append_pointer(ren_bodies, so_far);
                ERR_report(draw_module, draw_file, "BLE_ren_pre_process", ERR_resignal, r.code, "");
            }
            return false;
        });
    if (body != nullptr) {
        if (ren_bodies != nullptr) LIS_append_pointer(ren_bodies, body);
        if (result) {
            auto* block = static_cast<node**>(DS_alloc(sizeof(node*), 2, nullptr));
            *block = reinterpret_cast<node*>(body);
            DS_attach_ephemeral(edge, block, BLE_he_data_ephemeral);
        }
    }
    return result;
}

namespace {

// The interval before (`backward`) or after `from` that is not inside
// another blend; null when none.
BLE_interval* next_clip_interval(BLE_interval* from, bool backward)
{
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    BLE_interval* i = from != nullptr ? (backward ? from->previous : from->next) : nullptr;
    for (; i != nullptr && n < limit; i = backward ? i->previous : i->next, ++n)
        if (i->type != BLE_in_blend) return i;
    return nullptr;
}

// Clips x at the point, then turns round towards hh (forward from the
// blend's start, backward from its end) while the halfedges stay in hh's
// loop: the edges passed are hidden, and past a vertex of more than two
// edges the next halfedge is clipped at the next interval of the block.
bool clip_and_turn(HALFEDGE_s* hh, HALFEDGE_s* x, vector P, BLE_interval* iv, bool at_start, bool faces_differ_only)
{
    bool ok = clip_halfedge(x, P);
    const int limit = DS_highest_tag() + 2;
    HALFEDGE_s* cur = x;
    for (int n = 0; cur != nullptr && n < limit; ++n) {
        HALFEDGE_s* nxt = at_start ? cur->forward : cur->backward;
        if (nxt == nullptr || nxt == hh || nxt == x || nxt->loop != hh->loop) break;
        const bool many = BLE_n_edges_at_he_vertex(at_start ? cur : nxt) > 2;
        if (many) {
            iv = next_clip_interval(iv, at_start);
            if (iv == nullptr) break;
            ok = clip_halfedge(nxt, at_start ? iv->start.pvec : iv->end.pvec) && ok;
            break;
        }
        if (!faces_differ_only || BLE__he_face(nxt) != BLE__he_face(hh)) BLE_ren_hide_edge(nxt);
        cur = nxt;
    }
    return ok;
}

// Clips the neighbours of the segments of hh's chain (start and end vertex
// types as seen along hh).
bool clip_chain(HALFEDGE_s* hh, int start_type, int end_type)
{
    BLE_he_data* rec = BLE__he_record(hh);
    if (rec == nullptr) return true;
    FACE_s* face = BLE__he_face(hh);
    bool ok = true;
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    for (BLE_segment* seg = rec->first; seg != nullptr && n < limit; seg = seg->next, ++n) {
        if (seg->type == BLE_unblended) continue;
        if (seg->previous == nullptr) {
            const BLE_boundary* ebb = seg->other != nullptr ? seg->other->ebb : nullptr;
            BLE_interval* iv = ebb != nullptr ? ebb->last : nullptr;
            vector P = null_vector;
            if (iv != nullptr) P = iv->start.pvec;
            else if (seg->fbb != nullptr && seg->fbb->first != nullptr) P = seg->fbb->first->start.pvec;
            HALFEDGE_s* x = seg->start != nullptr ? seg->start->he : nullptr;
            const bool passed_over = (start_type == 15 || start_type == 25) && iv != nullptr && iv->face == face;
            if (!vector_is_null(P)) {
                if (start_type == 10) {
                    if (iv != nullptr && hh->backward != nullptr) ok = clip_halfedge(hh->backward, iv->end.pvec) && ok;
                } else if (x != nullptr && !passed_over) {
                    ok = clip_and_turn(hh, x, P, iv, true, false) && ok;
                }
            }
        }
        if (seg->next == nullptr) {
            const BLE_boundary* ebb = seg->ebb;
            BLE_interval* iv = ebb != nullptr ? ebb->first : nullptr;
            vector P = null_vector;
            if (iv != nullptr) P = iv->start.pvec;
            else if (seg->fbb != nullptr && seg->fbb->last != nullptr) P = seg->fbb->last->end.pvec;
            HALFEDGE_s* x = seg->end != nullptr ? seg->end->he : nullptr;
            const bool passed_over = (end_type == 12 || end_type == 25) && iv != nullptr && iv->face == face;
            if (!vector_is_null(P)) {
                if (end_type == 14) {
                    if (iv != nullptr && hh->forward != nullptr && hh->forward->other != nullptr)
                        ok = clip_halfedge(hh->forward->other, iv->start.pvec) && ok;
                } else if (x != nullptr && !passed_over) {
                    ok = clip_and_turn(hh, x, P, iv, false, false) && ok;
                }
            }
        } else if (seg->ebb != nullptr && seg->ebb->type != BLE_no_bound && seg->end != nullptr &&
                   seg->end->he != nullptr && seg->end->he->other != nullptr && seg->fbb != nullptr &&
                   seg->fbb->last != nullptr) {
            ok = clip_and_turn(hh, seg->end->he->other, seg->fbb->last->end.pvec, nullptr, false, true) && ok;
        }
    }
    return ok;
}

}  // namespace

bool BLE_ren_clip_neighbours(EDGE_s* edge)
{
    if (edge == nullptr || edge->halfedge == nullptr || edge->halfedge->other == nullptr) return false;
    HALFEDGE_s* h = edge->halfedge;
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    int end_type = BLE_vxt_unset;
    int start_type = BLE_vxt_unset;
    const int end_status = BLE__get_vx_type(&end_type, h, false);
    const int start_status = BLE__get_vx_type(&start_type, h->other, false);
    BLE_reset_error_list();
    const bool in_order =
        end_status == BLE_vxe_ok && start_status == BLE_vxe_ok && BLE_check_edge_boundaries(list, edge);
    bool clipped = true;
    if (in_order) {
        clipped = clip_chain(h, start_type, end_type);
        clipped = clip_chain(h->other, end_type, start_type) && clipped;
    }
    for (int i = 1; i <= LIS_length(list); ++i)
        BLE_remove_blend_attrib(reinterpret_cast<EDGE_s*>(LIS_pointer_at(list, i)));
    return in_order && clipped;
}
