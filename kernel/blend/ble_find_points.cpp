// BLE_FIND_POINTS: where a face pair's blend boundary meets the halfedges
// of its two faces. Each halfedge of either face is met against the blend:
// an exact rolling ball by intersecting the halfedge's curve with the
// boundary surface on its face (or, between two faces that are themselves
// blends of the radius, with spheres where their spines cross); the
// law-driven kinds by marching the halfedge; the second face of an
// isoparameter blend by intersecting with its isoparameter curve. Every
// crossing becomes a point pair of the face pair, and a halfedge that runs
// along the boundary gives two pairs coincident with it and is listed.
//
// Also the single pair through the request's guide point and the end of
// an exact rolling ball at a cliff halfedge.
//
// Invariants:
// - the entry of a crossing is reversed by the rules each branch names, in
//   the order S, C, E, F, D, K; a crossing kind the rolling-ball branch
//   does not name carries the unset entry;
// - a halfedge of neither face is the one report and stops the visit;
//   every other failure loses only its crossing;
// - temporary pairs and blend descriptions made here are freed before the
//   routine that made them returns.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FIND_POINTS";
// Upper limit on steps for the list walks below that have no smaller limit of their own, so a
// chain whose next pointers loop back still ends.
constexpr int list_walk_limit = 100000;

// Whether the side's ball lies against its face's normal: its sense byte
// differs from the face's reversal.
bool side_reversed(const BLE_face_pair* fp, int side)
{
    return (fp->sense[side] != 0) != BLE_face_reversed(fp->face[side]);
}

// The side's range carrying its direction, as the offset and section calls here expect it. With
// range 2.0, a set sense byte and a face that is not reversed, the result is -2.0; the same byte
// on a reversed face gives 2.0.
double signed_range(const BLE_face_pair* fp, const BLE_face_blend_data* d, int side)
{
    return side_reversed(fp, side) ? -d->range[side] : d->range[side];
}

// The vertex at the start (or end) of h's bounded curve.
VERTEX_s* curve_end_vertex(HALFEDGE_s* h, bool with, bool at_start)
{
    // The bounded curve may run against the halfedge, so "start" is a matter of the curve. With
    // both flags true the start is h's own start, which is the partner's vertex; with the curve
    // running against h, the curve's start is h's end and h->vertex is right. The far end of a
    // halfedge without partner has no vertex and gives null.
    const bool own = with != at_start;  // h's own vertex lies at h's end
    if (own) return h->vertex;
    return h->other != nullptr ? h->other->vertex : nullptr;
}

// The rules that reverse a crossing's entry.
struct entry_rules {
    const BLE_fp_search* search;
    // Index, 0 or 1, of the face the halfedge lies in; the rules mostly look at the opposite side,
    // 1 - pos.
    int pos;
    // True when the halfedge runs the same way as its bounded curve.
    bool with;
};

// Each letter of the string is a separate test, and each one that holds applies reverse_entry once
// more, so the outcome depends on how many hold. For "CE" at side 1 with equal senses and a
// halfedge against its curve, both hold and the entry is reversed twice.
int apply_rules(int entry, const char* rules, const entry_rules& r)
{
    const BLE_face_pair* fp = r.search->pair;
    const BLE_face_blend_data* d = r.search->context->data;
    const int other = 1 - r.pos;
    for (const char* c = rules; *c != '\0'; ++c) {
        bool reverse = false;
        switch (*c) {
        // Same test as side_reversed, made on the side opposite the halfedge.
        case 'S': reverse = (fp->sense[other] != 0) != BLE_face_reversed(fp->face[other]); break;
        // Crossings are classified along the curve; a halfedge that runs against the curve meets
        // them the other way round.
        case 'C': reverse = !r.with; break;
        case 'E': reverse = r.pos == 1 && d->sense[0] == d->sense[1]; break;
        case 'F': reverse = fp->special[other] == 3 && fp->flip[other] != 0; break;
        case 'D': reverse = d->sense[0] != d->sense[1]; break;
        case 'K': {
            // The cast relies on the search's caller being either null or a BLE_isoparm_caller
            // whenever a rule string holds K. Null leaves the entry as it is.
            const auto* caller = static_cast<const BLE_isoparm_caller*>(r.search->caller);
            reverse = caller != nullptr && caller->flag[0] != caller->flag[1];
            break;
        }
        default: break;
        }
        if (reverse) entry = reverse_entry(entry);
    }
    return entry;
}

void note_coincident(BLE_fp_search* s, HALFEDGE_s* h)
{
    // The list is optional, and the membership test keeps a halfedge that is found coincident more
    // than once, for example with several spheres, from being listed twice.
    if (s->coincident != nullptr && !LIS_holds_pointer(s->coincident, h)) LIS_append_pointer(s->coincident, h);
}

// A double-chamfer or curvature-continuous side: the other contact point
// and the centre moved onto that side's bounding curve.
// The section starts from the centre: its plane is that of the centre and
// the two contact points, or, when they do not span one (no other point,
// as at a sphere where two spines cross), the plane across the cliff curve
// at its point nearest the centre.
void correct_cliff_side(vector* other_point, vector* centre, const BLE_face_pair* fp, const BLE_face_blend_data* d,
                        int other, vector towards)
{
    // Sides with another special value pass through untouched, so callers can call this without
    // testing first. A null centre gives no place to start the section from.
    if (fp->special[other] != 2 || vector_is_null(*centre)) return;
    node* cliff = BLE__halfedge_curve(fp->halfedge[other]);
    vector across = null_vector;
    if (!vector_is_null(*other_point) && !vector_is_null(towards)) {
        const vector a = towards - *centre, b = *other_point - *centre;
        const vector n = MAT_snap_small_components(cross(a, b));
        // The squared length of the cross product is |a|²|b|² times the squared sine of the angle,
        // so this compares the sine with the angular tolerance whatever the lengths. If a or b has
        // no length the test reads 0 > 0 and fails, which leaves the plane to the curve tangent
        // below.
        if (dot(n, n) > RES_angular_squared() * dot(a, a) * dot(b, b)) across = MAT_normalise_scaled(n);
    }
    if (vector_is_null(across)) across = BLE__curve_tangent_near(cliff, *centre);
    if (vector_is_null(across)) return;
    vector point{}, ball_centre{};
    // Both outputs are replaced together and only on code 2; otherwise the caller keeps the
    // uncorrected point and centre, which still belong to one another.
    if (CNS_vrb_cliff_contact(&point, &ball_centre, *centre, across, cliff, fp->face[other]->surface,
                              signed_range(fp, d, other)) == 2) {
        *other_point = point;
        *centre = ball_centre;
    }
}

// ---------------------------------------------------------------------------
// Exact rolling ball
// ---------------------------------------------------------------------------

struct rb_surface {
    node* bound;
    node* sphere;  // set when the bound is that of a sphere where two spines cross
};

// Collects what the halfedge's curve has to be intersected with. If the opposite face does not
// match the blend's radius, that is the one bound the blend already holds for this side. If both
// faces match, it is one bound per crossing of their spines. An empty result means the halfedge
// gets no pairs.
std::vector<rb_surface> rolling_ball_surfaces(BLE_fp_search* s, int pos)
{
    BLE_face_pair* fp = s->pair;
    std::vector<rb_surface> out;
    const int other = 1 - pos;
    if (!BLE__side_radius_matches(s->context, fp, other)) {
        if (s->blend->bound[pos] != nullptr) out.push_back({s->blend->bound[pos], nullptr});
        return out;
    }
    if (!BLE__side_radius_matches(s->context, fp, pos)) return out;
    node* spines[2] = {CNS_spine(fp->face[0]->surface), CNS_spine(fp->face[1]->surface)};
    if (spines[0] == nullptr || spines[1] == nullptr) return out;
    cvec ends[4]{};
    const bounded_curve a = CNS_bound_whole_curve(&ends[0], &ends[1], spines[0]);
    const bounded_curve b = CNS_bound_whole_curve(&ends[2], &ends[3], spines[1]);
    ICC_result results{};
    // Only code 1 comes with a list of crossings to walk; any other outcome leaves the list of
    // surfaces empty.
    if (ICC_intersect_bcurves(&results, a, b, nullptr, s->blend->region, nullptr) != 1) return out;
    // The range is stripped of its sign because a sphere needs a positive radius; the side a ball
    // lies on is carried by the signed ranges elsewhere.
    const double radius = std::fabs(s->context->data->range[0]);
    int guard = 0;
    for (ICC_result* r = &results; r != nullptr && guard < list_walk_limit; r = r->next, ++guard) {
        if (r->cvec_1 == nullptr || r->cvec_2 == nullptr) continue;
        // The spines may meet only within tolerance, so the two curve points can differ slightly.
        // The ball is centred halfway: z values of 0 and 0.002 give 0.001.
        const vector middle = 0.5 * (r->cvec_1->pvec + r->cvec_2->pvec);
        node* sphere = reinterpret_cast<node*>(
            GDS_create_sphere(middle, radius, '+', DS_temporary, null_vector, null_vector));
        if (sphere == nullptr) continue;
        // Starts as failed, so a bound is accepted only if the call itself reports it as made or
        // unoriented.
        int status = CNS_blend_bound_failed;
        node* bound =
            CNS_blend_bound(&status, sphere, fp->face[other]->surface, fp->face[pos]->surface, nullptr, DS_temporary);
        if (bound != nullptr && (status == CNS_blend_bound_made || status == CNS_blend_bound_unoriented))
            out.push_back({bound, sphere});
    }
    return out;
}

// The other contact point and centre of the rolling ball through P on h's
// face; false when there is none.
bool rolling_ball_section_at(vector* other_point, vector* centre, BLE_fp_search* s, int pos, const rb_surface& surface,
                             vector P)
{
    BLE_face_pair* fp = s->pair;
    const BLE_face_blend_data* d = s->context->data;
    const int other = 1 - pos;
    if (surface.sphere != nullptr) {
        // Where two spines cross, the ball is fixed and its centre is already known, so P only has
        // to lie on the sphere. No second contact is worked out, and the null point left here
        // makes correct_cliff_side take its plane from the cliff curve's tangent.
        svec on{};
        if (!COI_pvec_surface(&on, P, surface.sphere)) return false;
        *centre = reinterpret_cast<SPHERE_s*>(surface.sphere)->centre;
        *other_point = null_vector;
    } else {
        cvec section[2]{};
        vector C = null_vector;
        if (!BLE_blend_section_at_point(section, &C, fp->face[pos], fp->face[other], P, signed_range(fp, d, pos),
                                        signed_range(fp, d, other), BLE__side_curve(fp, pos, nullptr),
                                        BLE__side_curve(fp, other, nullptr)))
            return false;
        *other_point = section[1].pvec;
        *centre = C;
    }
    // Has to come after both branches, since it starts from the centre they found and may replace
    // both results.
    correct_cliff_side(other_point, centre, fp, d, other, P);
    return !vector_is_null(*centre);
}

// Translates an intersection kind into an entry as seen along the curve, before any rule is
// applied. A crossing at a curve end counts like a full one: arriving from the front at the end,
// or leaving the start towards the back, is an enter just as front to back is.
int crossing_entry(int kind)
{
    switch (kind) {
    case ICS_touch_front:
    case ICS_touch_back: return BLE_touch;
    case ICS_front_to_back:
    case ICS_start_to_back:
    case ICS_end_from_front: return BLE_enter;
    case ICS_back_to_front:
    case ICS_start_to_front:
    case ICS_end_from_back: return BLE_leave;
    default: return BLE_unset;
    }
}

void rolling_ball_points(BLE_fp_search* s, HALFEDGE_s* h, int pos, cvec start, cvec end, bool with)
{
    BLE_face_pair* fp = s->pair;
    const int other = 1 - pos;
    const entry_rules rules{s, pos, with};
    for (const rb_surface& surface : rolling_ball_surfaces(s, pos)) {
        ICS_results results{};
        // ICS_intersect is given pointers to its ends, so it gets copies; start and end must still
        // be as passed in for the coincident branch and for the next surface in the loop.
        cvec from = start, to = end;
        const ICS_intersect_t code =
            ICS_intersect(&results, &from, &to, surface.bound, s->blend->region, 0, 0, nullptr, nullptr, 0, nullptr);
        if (code == ICS_intersections) {
            int guard = 0;
            for (ICS_results* r = &results; r != nullptr && guard < list_walk_limit; r = r->next, ++guard) {
                if (r->cvec == nullptr) continue;
                int entry = crossing_entry(r->kind);
                // S is left out when the opposite side has special 1. There, at side 0 with a
                // halfedge against its curve, C alone applies and the entry is reversed once.
                entry = apply_rules(entry, fp->special[other] == 1 ? "CE" : "SCE", rules);
                VERTEX_s* vertex = nullptr;
                // A crossing at an end of the curve is tied to the vertex there; one inside the
                // curve keeps a null vertex.
                if (r->kind == ICS_start_to_front || r->kind == ICS_start_to_back)
                    vertex = curve_end_vertex(h, with, true);
                if (r->kind == ICS_end_from_front || r->kind == ICS_end_from_back)
                    vertex = curve_end_vertex(h, with, false);
                const vector P = r->cvec->pvec;
                vector Q = null_vector, C = null_vector;
                if (!rolling_ball_section_at(&Q, &C, s, pos, surface, P)) continue;
                BLE__fill_he_pair(h, P, Q, NULL_DOUBLE, entry, BLE_sp_dir_unset, pos, fp, s->context, 0, nullptr,
                                  vertex, C, true);
            }
        } else if (code == ICS_coincidence) {
            // This is the entry at the curve's start; the pair at the end gets its reverse. At
            // side 0 with the halfedge along its curve, the start is a leave, whatever the senses.
            int entry = pos == 1 && s->context->data->sense[0] == s->context->data->sense[1] ? BLE_enter : BLE_leave;
            if (!with) entry = reverse_entry(entry);
            vector Q[2], C[2];
            const vector P[2] = {start.pvec, end.pvec};
            bool ok = true;
            // Both sections are computed before anything is filled, so a coincident halfedge gets
            // two pairs from a surface or none, and is not listed on failure.
            for (int k = 0; k < 2 && ok; ++k) ok = rolling_ball_section_at(&Q[k], &C[k], s, pos, surface, P[k]);
            if (!ok) continue;
            // With no loop on the other side there is no neighbouring face, so the entry is
            // settled by the crossing direction at the start, with h standing in as this side's
            // cliff halfedge.
            if (h->other == nullptr || h->other->loop == nullptr) {
                HALFEDGE_s* kept_he = fp->halfedge[pos];
                const int kept_special = fp->special[pos];
                // The pair is shared state, changed just for the direction call. Both fields have
                // to be back in place before the pairs are filled below, because those calls read
                // fp too.
                fp->halfedge[pos] = h;
                fp->special[pos] = 1;
                const int direction = BLE__crossing_direction(P[0], Q[0], C[0], NULL_DOUBLE, fp, pos, s->context, nullptr);
                fp->halfedge[pos] = kept_he;
                fp->special[pos] = kept_special;
                // The end's entry is derived from this one, so reversing here turns both pairs and
                // keeps them opposite.
                if (direction != 1) entry = reverse_entry(entry);
            }
            BLE__fill_he_pair(h, P[0], Q[0], NULL_DOUBLE, entry, BLE_sp_dir_unset, pos, fp, s->context, 0, h,
                              curve_end_vertex(h, with, true), C[0], true);
            BLE__fill_he_pair(h, P[1], Q[1], NULL_DOUBLE, reverse_entry(entry), BLE_sp_dir_unset, pos, fp, s->context,
                              0, h, curve_end_vertex(h, with, false), C[1], true);
            note_coincident(s, h);
        }
    }
}

// ---------------------------------------------------------------------------
// Law-driven blends
// ---------------------------------------------------------------------------

void law_points(BLE_fp_search* s, HALFEDGE_s* h, int pos, bool with, const char* rules)
{
    BLE_face_pair* fp = s->pair;
    const int other = 1 - pos;
    BLE_vrb_crossing first{};
    // Code 2 means separate crossings and code 1 a halfedge along the boundary. The first record
    // lives on the stack and the others hang from it; a record with the unset entry ends the list,
    // so an unset first record means no crossings.
    const int code = BLE__get_vrb_intersections(&first, fp, h, s->context, &s->blend->region);
    // A halfedge that is its own successor closes on itself. If such a ring is coincident it has
    // no two distinct ends to pair, so it gets no pairs and is not listed.
    const bool ring = h->forward == h;
    const entry_rules r{s, pos, with};
    if (code == 2) {
        int guard = 0;
        for (BLE_vrb_crossing* c = &first; c != nullptr && c->entry != BLE_unset && guard < list_walk_limit;
             c = c->next, ++guard) {
            // Left points belong to face 0 and right points to face 1. P must be the point on the
            // halfedge's own face, so at side 1 the two change places.
            vector P = pos == 0 ? c->left_pv : c->right_pv;
            vector Q = pos == 0 ? c->right_pv : c->left_pv;
            vector C = c->spine_point;
            // Works on the local copies Q and C, so the record is unchanged, and must come before
            // the fill so that the stored pair has the corrected values.
            correct_cliff_side(&Q, &C, fp, s->context->data, other, P);
            BLE__fill_he_pair(h, P, Q, c->parameter, apply_rules(c->entry, rules, r), c->spine_dir, pos, fp,
                              s->context, 0, nullptr, nullptr, C, true);
        }
    } else if (code == 1 && !ring) {
        int k = 0;
        for (BLE_vrb_crossing* c = &first; c != nullptr && c->entry != BLE_unset && k < 2; c = c->next, ++k) {
            const vector P = pos == 0 ? c->left_pv : c->right_pv;
            const vector Q = pos == 0 ? c->right_pv : c->left_pv;
            // Coincident records keep the entry the march gave them; the rule string is not
            // applied. The first record is taken as the curve's start and the second as its end.
            BLE__fill_he_pair(h, P, Q, c->parameter, c->entry, c->spine_dir, pos, fp, s->context, 0, h,
                              curve_end_vertex(h, with, k == 0), c->spine_point, true);
        }
        note_coincident(s, h);
    }
}

// The section of an isoparameter pair at a point of its iso curve; false
// when it cannot be had.
bool iso_section(vector points[3], int* spine_dir, BLE_fp_search* s, cvec* on_iso)
{
    // contact_points needs a parameter, so a missing one is computed here. It is written into the
    // caller's cvec, and iso_points afterwards stores that same value in the pair.
    if (on_iso->t == NULL_DOUBLE) QCU_parameterise_cvec(on_iso, 0);
    if (!contact_points(points, spine_dir, s->pair, s->context, on_iso->pvec, on_iso->t, BLE_isoparameter))
        return false;
    // The halfedge lies in face 1, so the side that may need moving is 0: points[0] is the contact
    // there and points[2] the centre.
    correct_cliff_side(&points[0], &points[2], s->pair, s->context->data, 0, on_iso->pvec);
    return true;
}

void iso_points(BLE_fp_search* s, HALFEDGE_s* h, bool with, cvec start, cvec end)
{
    BLE_face_pair* fp = s->pair;
    const auto* iso = static_cast<const BLE_iso_record*>(fp->iso);
    if (iso == nullptr || iso->curve.start == nullptr || iso->curve.end == nullptr || iso->curve.start->curve == nullptr)
        return;
    const double tolerance = s->context->data->tolerance;
    // The bounded curves below point into this array, so it has to live until the intersection
    // call is done. Entries 0 and 1 are the halfedge's ends, 2 and 3 those of the isoparameter
    // curve.
    tol_cvec ends[4] = {{start.curve, start.pvec, start.t, NULL_DOUBLE, null_vector},
                        {end.curve, end.pvec, end.t, NULL_DOUBLE, null_vector},
                        {iso->curve.start->curve, iso->curve.start->pvec, iso->curve.start->t, NULL_DOUBLE, null_vector},
                        {iso->curve.end->curve, iso->curve.end->pvec, iso->curve.end->t, NULL_DOUBLE, null_vector}};
    const tol_bounded_curve mine{&ends[0], &ends[1], NULL_DOUBLE};
    const tol_bounded_curve theirs{&ends[2], &ends[3], NULL_DOUBLE};
    ICC_result results{};
    const int code =
        ICC_intersect_tol_bcurves(&results, mine, theirs, fp->face[1]->surface, s->blend->region, tolerance);
    const entry_rules r{s, 1, with};
    if (code == 1) {
        int guard = 0;
        for (ICC_result* c = &results; c != nullptr && guard < list_walk_limit; c = c->next, ++guard) {
            if (c->cvec_1 == nullptr || c->cvec_2 == nullptr) continue;
            // Code 3 is an enter, 0 to 2 are leaves, and a value outside 0 to 3 stays unset.
            int entry = c->crossing == 3 ? BLE_enter : c->crossing >= 0 && c->crossing <= 2 ? BLE_leave : BLE_unset;
            entry = apply_rules(entry, "CDK", r);
            VERTEX_s* vertex = nullptr;
            // Position 3 is treated like 1 and takes the vertex at the curve's start.
            if (c->position_1 == 1 || c->position_1 == 3) vertex = curve_end_vertex(h, with, true);
            if (c->position_1 == 2) vertex = curve_end_vertex(h, with, false);
            vector points[3];
            int spine_dir = BLE_sp_dir_unset;
            // Copied because iso_section may fill in the parameter; the intersection result itself
            // stays as it was.
            cvec on_iso = *c->cvec_2;
            if (!iso_section(points, &spine_dir, s, &on_iso)) continue;
            BLE__fill_he_pair(h, c->cvec_1->pvec, points[0], on_iso.t, entry, spine_dir, 1, fp, s->context, 0,
                              nullptr, vertex, points[2], true);
        }
    } else if (code == 2) {
        const BLE_face_blend_data* d = s->context->data;
        // The choice already depends on whether the senses agree, which is what D tests, so the
        // rule string below is "CK" and not "CDK".
        int entry = d->sense[0] == d->sense[1] ? BLE_enter : BLE_leave;
        entry = apply_rules(entry, "CK", r);
        const vector P[2] = {start.pvec, end.pvec};
        for (int k = 0; k < 2; ++k) {
            cvec on_iso{};
            // Each end is projected onto the isoparameter curve by itself. If one end fails, the
            // other still gets its pair and the halfedge is still listed.
            if (!COI_pvec_curve_apprx(&on_iso, P[k], iso->curve.start->curve, tolerance, true)) continue;
            vector points[3];
            int spine_dir = BLE_sp_dir_unset;
            if (!iso_section(points, &spine_dir, s, &on_iso)) continue;
            BLE__fill_he_pair(h, P[k], points[0], on_iso.t, k == 0 ? entry : reverse_entry(entry), spine_dir, 1, fp,
                              s->context, 0, h, curve_end_vertex(h, with, k == 0), points[2], true);
        }
        note_coincident(s, h);
    }
}

// The one side of an exact rolling ball that has special 1, whose cliff
// halfedge's partner lies in a face with a surface; -1 when none.
int cliff_side_of(const BLE_face_pair* fp)
{
    // Equal answers, both sides with special 1 or neither, give -1. Specials 0 and 1 give side 1.
    if ((fp->special[0] == 1) == (fp->special[1] == 1)) return -1;
    const int side = fp->special[0] == 1 ? 0 : 1;
    HALFEDGE_s* h = fp->halfedge[side];
    // The whole chain to the neighbouring surface is checked here because cliff_side_points goes
    // on to use the partner's face without testing it.
    if (h == nullptr || h->other == nullptr || h->other->loop == nullptr || h->other->loop->face == nullptr ||
        h->other->loop->face->surface == nullptr)
        return -1;
    return side;
}

}  // namespace

// Visits one halfedge and sends it to the method for the pair's blend type; the pairs it finds are
// added to the search's face pair. Returns 0 to carry on, also when nothing was found, and 2 only
// for a halfedge of neither face.
int find_points(node* halfedge, void* data)
{
    auto* s = static_cast<BLE_fp_search*>(data);
    auto* h = reinterpret_cast<HALFEDGE_s*>(halfedge);
    BLE_face_pair* fp = s->pair;
    bool with = true;
    cvec start{}, end{};
    if (h != nullptr && h->edge != nullptr) QTP_bcurve_of_halfedge(&with, &start, &end, h, true);
    FACE_s* face = h != nullptr && h->loop != nullptr ? h->loop->face : nullptr;
    // Face 0 is tested first, so if both sides hold the same face the halfedge counts as side 0. A
    // null face never matches, even if the pair has a null face.
    const int pos = face != nullptr && face == fp->face[0] ? 0 : face != nullptr && face == fp->face[1] ? 1 : -1;
    if (pos < 0) {
        ERR_report(module_name, file_label, "find_points", ERR_mild_internal, 0,
                   "halfedge does not lie in either face");
        return 2;
    }
    // A halfedge without an edge or curve has nothing to intersect and is passed over quietly.
    // This comes after the face test, so a foreign halfedge is reported even when it has no curve.
    if (h->edge == nullptr || start.curve == nullptr) return 0;
    const int other = 1 - pos;
    // Special 3 on the opposite side overrides the pair's own type, so even an exact rolling ball
    // is then marched.
    const int type = fp->special[other] == 3 ? BLE_thl : fp->type;
    switch (type) {
    case BLE_exact_rb: rolling_ball_points(s, h, pos, start, end, with); break;
    case BLE_var_rad:
    case BLE_disc:
    case BLE_thl: law_points(s, h, pos, with, "SCEF"); break;
    case BLE_isoparameter:
        // Face 0 of an isoparameter blend is marched like a law-driven one but with fewer rules;
        // face 1 is intersected with the isoparameter curve.
        if (pos == 0) law_points(s, h, pos, with, "CF");
        else iso_points(s, h, with, start, end);
        break;
    default: break;
    }
    return 0;
}

void BLE__free_face_pair_points(BLE_face_pair* fp)
{
    int guard = 0;
    for (BLE_he_point_pair* p = fp->first_pair; p != nullptr && guard < list_walk_limit; ++guard) {
        // The successor must be read before the pair is freed.
        BLE_he_point_pair* next = p->next;
        BLE__free_he_pair(p);
        p = next;
    }
    // The current pair is held apart from the list and freed by itself, so it must not also be a
    // member of the list.
    if (fp->current_pair != nullptr) BLE__free_he_pair(fp->current_pair);
    // Clearing both pointers makes a second call harmless and lets the face pair be filled afresh.
    fp->first_pair = fp->current_pair = nullptr;
}

// Makes the pair at the section nearest the guide point G. An exact rolling ball finds its centre
// where the two offset surfaces meet near G; the spine kinds find the parameter of G on the spine.
// Either result then goes to contact_points, and the finished pair is left in current_pair.
bool guide_point_pair(BLE_face_pair* fp, BLE_face_blend* fb, vector G, const box& region)
{
    const BLE_face_blend_data* d = fb->data;
    // Special 3 on either side turns the type into one that has neither offsets nor a spine here,
    // so the next test returns false.
    const int type = fp->special[0] == 3 || fp->special[1] == 3 ? BLE_thl : fp->type;
    const bool offsets = type == BLE_exact_rb;
    const bool spine = type == BLE_var_rad || type == BLE_disc || type == BLE_isoparameter;
    if (!offsets && !spine) return false;
    if (!COI_pvec_in_box(G, region, RES_linear())) return false;
    // A face that already has the blend's radius is turned down before its offset is attempted.
    if (BLE__side_radius_matches(fb, fp, 0) || BLE__side_radius_matches(fb, fp, 1)) return false;

    vector estimate = null_vector;
    double parameter = NULL_DOUBLE;
    if (offsets) {
        node* offset[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k)
            if (CNS_offset_surface(&offset[k], fp->face[k]->surface, signed_range(fp, d, k), DS_temporary, 0, 0) !=
                    CNS_offset_done ||
                offset[k] == nullptr)
                return false;
        // The centre of a ball touching both faces is at its range from each, so it lies on both
        // offsets. Both searches start at G, to favour the meeting point near it.
        REL_two_su_est_s start{};
        REL_est_parms_on_surface(&start.first, offset[0], G, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&start.second, offset[1], G, 0, NULL_DOUBLE);
        svec a{}, b{};
        int status = 0;
        if (!REL_to_two_surfaces(&a, &b, &status, 0, &start)) return false;
        const vector gap = a.pvec - G;
        // Rejects a solution that wandered off to a distant branch. Ranges 2 and 3 give a reach of
        // 10, so a centre 10 or more from G fails; the negated test also rejects a distance that
        // is not a number.
        const double reach = 2.0 * (std::fabs(d->range[0]) + std::fabs(d->range[1]));
        if (!(std::sqrt(dot(gap, gap)) < reach)) return false;
        estimate = 0.5 * (a.pvec + b.pvec);
    } else {
        // The pair's own variable-radius data wins over the blend's. Spine, interval and period
        // must come from the same source, which is why the same test is repeated below.
        node* curve = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
        if (curve == nullptr) return false;
        REL_cu_est_s start{};
        REL_est_parm_on_curve(&start, curve, G);
        cvec on{};
        int code = 0;
        if (!REL_to_curve(&on, &code, 0, &start, 0)) return false;
        if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
        const interval window = fp->vrb != nullptr ? fp->vrb->spine_interval : d->spine_interval;
        const double period = fp->vrb != nullptr ? fp->vrb->spine_period : d->spine_period;
        // Parameters outside the spine's interval are refused, with the period taken into account.
        // For these kinds the estimate stays null and the parameter alone fixes the section.
        if (!BLE__parm_in_interval(&parameter, on.t, window.low, window.high, period)) return false;
    }
    vector points[3];
    int spine_dir = BLE_sp_dir_unset;
    if (!contact_points(points, &spine_dir, fp, fb, estimate, parameter, type)) return false;
    if (type == BLE_var_rad && spine_dir == BLE_sp_dir_unset) return false;
    if (fp->special[0] != 0 &&
        !BLE__check_he_pair_side(points[0], points[1], points[2], parameter, 0, fp, fb, nullptr))
        return false;
    // No halfedge, vertex or entry goes with this pair. Unlike the crossings above, it is looked
    // for in current_pair and not on the list.
    BLE__fill_he_pair(nullptr, points[0], points[1], parameter, BLE_unset, spine_dir, 0, fp, fb, 1, nullptr, nullptr,
                      points[2], true);
    return fp->current_pair != nullptr;
}

bool cliff_side_points(vector* point, vector* centre, int side, BLE_cliff_end_record* end, BLE_face_blend* fb)
{
    BLE_face_pair* fp = end->pair;
    HALFEDGE_s* cliff = fp->halfedge[side];
    if (cliff == nullptr || cliff->other == nullptr || cliff->other->loop == nullptr) return false;
    const int other = 1 - side;
    auto* temporary = static_cast<BLE_face_pair*>(DS_alloc(sizeof(BLE_face_pair), 2, nullptr));
    *temporary = BLE_face_pair{};
    temporary->type = fp->type;
    temporary->face[side] = cliff->other->loop->face;
    temporary->face[other] = fp->face[other];
    temporary->sense[0] = fp->sense[0];
    temporary->sense[1] = fp->sense[1];
    // Only the opposite side's halfedge, special and flip are carried over. The cliff side keeps
    // its cleared values, so the neighbouring face is treated as a plain contact face.
    temporary->halfedge[other] = fp->halfedge[other];
    temporary->special[other] = fp->special[other];
    temporary->flip[other] = fp->flip[other];
    temporary->vrb = fp->vrb;
    temporary->iso = fp->iso;
    auto* blend = static_cast<BLE_fp_blend*>(DS_alloc(sizeof(BLE_fp_blend), 2, nullptr));
    bool found = false;
    if (face_pair_blend(blend, temporary, fb)) {
        // No coincident list and no caller: nothing is listed during this search, and the K rule
        // has no effect.
        BLE_fp_search search{temporary, blend, fb, nullptr, nullptr};
        if (find_points(reinterpret_cast<node*>(cliff->other), &search) != 2 && temporary->first_pair != nullptr) {
            *point = temporary->first_pair->pv[side];
            *centre = temporary->first_pair->spine_point;
            found = !vector_is_null(*point);
        }
    }
    BLE__free_face_pair_points(temporary);
    DS_free(blend);
    DS_free(temporary);
    return found;
}

// Confirms that the ball found through the neighbouring face is also the ball of the original
// pair. The section is rebuilt at the same point on the original faces, and its centre must agree
// with the earlier one within linear tolerance.
bool thl_cliff_refine(BLE_cliff_section* section, BLE_cliff_end_record* end, BLE_face_blend* fb)
{
    BLE_face_pair* fp = end->pair;
    const BLE_face_blend_data* d = fb->data;
    const int side = section->side, other = 1 - side;
    cvec cut[2]{};
    vector C = null_vector;
    if (!BLE_blend_section_at_point(cut, &C, fp->face[side], fp->face[other], section->point,
                                    signed_range(fp, d, side), signed_range(fp, d, other),
                                    BLE__side_curve(fp, side, nullptr), BLE__side_curve(fp, other, nullptr)))
        return false;
    if (!BLE__check_he_pair_side(cut[0].pvec, cut[1].pvec, C, NULL_DOUBLE, side, fp, fb, nullptr)) return false;
    const vector gap = C - section->centre;
    if (std::sqrt(dot(gap, gap)) > RES_linear()) return false;
    // Written only on success. The order follows the cliff side and not the face index: 0 is the
    // contact on section->side, 1 the one opposite and 2 the centre. The fill in thl_cliff_end
    // relies on this by passing side as its position.
    section->points[0] = cut[0].pvec;
    section->points[1] = cut[1].pvec;
    section->points[2] = C;
    return true;
}

// Order matters here: the cliff side is chosen, the ball is found through the neighbouring face,
// the section is checked against the original faces, and only then is a pair added to fp. A
// failure in the earlier steps leaves fp's list as it was.
bool thl_cliff_end(BLE_he_point_pair** pair, BLE_cliff_end_record* end, BLE_face_blend* fb)
{
    *pair = nullptr;
    BLE_face_pair* fp = end->pair;
    if (end->type != BLE_exact_rb || fp == nullptr || end->curve == nullptr) return false;
    const int side = cliff_side_of(fp);
    if (side < 0) return false;
    BLE_cliff_section section{};
    section.side = side;
    if (!cliff_side_points(&section.point, &section.centre, side, end, fb)) return false;
    if (!thl_cliff_refine(&section, end, fb)) return false;
    REL_cu_est_s start{};
    // The stored parameter is that of the ball's centre on the end's curve, not that of a contact
    // point.
    REL_est_parm_on_curve(&start, end->curve, section.points[2]);
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &start, 0)) return false;
    if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
    BLE__fill_he_pair(fp->halfedge[side], section.points[0], section.points[1], on.t, BLE_unset, BLE_sp_dir_unset,
                      side, fp, fb, 3, nullptr, nullptr, section.points[2], true);
    BLE_he_point_pair* first = fp->first_pair;
    // The head of fp's list is handed back only if its position on the cliff side is a transition.
    // It remains on that list and is released with the other points of fp, so the caller must not
    // free it separately.
    if (first == nullptr || first->type[side] == nullptr || first->type[side]->position != BLE_transition) return false;
    *pair = first;
    return true;
}
